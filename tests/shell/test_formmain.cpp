// The main window offscreen: what its creation and its end leave in the config folder, the
// actions and their states, the command context over image windows, the status bar, and a
// second start's hand-over through the instance socket.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolBar>

#include "platform/inifiles.h"
#include "platform/msgbox.h"
#include "shell/gridsets.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "services/mvsysutils.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "shell/qt/instanceserver.h"
#include "shell/qt/menubarwidth.h"
#include "shell/startup.h"
#include "tests/msgbox_recorder.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/edit_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;
namespace fs = std::filesystem;

namespace {

// An image window as the main window sees it.
class TFakeEditWidget : public QWidget, public TFakeEdit {
public:
    TFakeEditWidget() = default;
};

// Gives a test its own program folders inside a new temporary folder, so the files one main window
// leaves cannot reach the next test. Settings and language manager are globals that outlive a
// window; TearDown clears them.
class FormMainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitShellDisplay();
    }
    void SetUp() override
    {
        StartProgramFolders(tmp);
    }
    void TearDown() override
    {
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    std::string Setting() const { return ConfigDir + "setting.ini"; }
    // One run of the main window: created, shown, closed and freed.
    void Run(const std::function<void(TFormMain&)>& During = {})
    {
        // The window is closed before it is freed because closing is what writes setting.ini.
        // During runs in between, while the window is shown; an empty function is skipped.
        auto form = std::make_unique<TFormMain>();
        form->show();
        if (During)
            During(*form);
        form->close();
        form.reset();
    }

    // A member, so it is destroyed after TearDown has run and the folders are still there for
    // CleanupWorkFolders.
    TTempFolder tmp;
};

}  // namespace

TEST_F(FormMainTest, FirstStartWritesItsFilesOnlyAtTheEnd)
{
    ASSERT_FALSE(fs::exists(Setting()));
    auto form = std::make_unique<TFormMain>();
    EXPECT_TRUE(form->StartupDone);
    EXPECT_EQ(form->windowTitle().toStdString(), "Korvelle Portable ver." + GetAppVersionText());
    form->show();
    // Nothing is written while the program runs.
    EXPECT_FALSE(fs::exists(Setting()));
    EXPECT_FALSE(fs::exists(ConfigDir + "default.pal"));
    EXPECT_TRUE(fs::is_directory(WorkDir));
    // Without "grid.xml" the four built-in grid sets stand in; the file is not made.
    ASSERT_EQ(form->GridSets->GetCount(), 4);
    // The built-in sets have fixed values, so the first one can be known by its main grid's width
    // of 8.
    EXPECT_EQ(form->GridSets->GetItem(0)->Main.X, 8);
    form->close();
    // Checked between close and reset: closing alone has written the settings, before the
    // destructor runs.
    EXPECT_TRUE(fs::exists(Setting()));
    form.reset();
    EXPECT_FALSE(fs::exists(ConfigDir + "grid.xml"));
    TMemIniFile ini(Setting());
    EXPECT_TRUE(ini.SectionExists("Common"));
    EXPECT_FALSE(ini.ReadString("Toolbar", "State", "").empty());
    EXPECT_TRUE(ini.SectionExists("WinPlaceFormMain"));
    // The default of 0 differs from the expected 1, so a missing key fails too. The same holds
    // below: without the keys both sides would be 0 and the strict comparison would fail.
    EXPECT_EQ(ini.ReadInteger("WinPlaceFormMain", "ShowCmd", 0), 1);
    EXPECT_GT(ini.ReadInteger("WinPlaceFormMain", "NormRight", 0), ini.ReadInteger("WinPlaceFormMain", "NormLeft", 0));
    const std::string pal = ReadFile(ConfigDir + "default.pal");
    // The 20 bytes are "JASC-PAL" with its line end (10), "0100" with its line end (6) and "256"
    // with the first half of its line end (4). That pins the header, the entry count and the CR LF
    // line ends.
    EXPECT_EQ(pal.substr(0, 20), "JASC-PAL\r\n0100\r\n256\r");
}

TEST_F(FormMainTest, TheBackupFolderNoticeNamesTheFolder)
{
    // Backups asked for without a folder: the start picks one and says which.
    std::ofstream(Setting(), std::ios::binary) << "[Common]\r\nBackupGenerations=3\r\n";
    // Locals go in reverse order of declaration, so the recorder goes first although the form is
    // created after it. The form has to be declared here and filled in later for that.
    std::unique_ptr<TFormMain> form;  // closed after the recorder has gone
    kvtest::TRecordingBoxes recorder;
    form = std::make_unique<TFormMain>();
    // Stops the test on an empty name: searching for an empty string succeeds at position 0, and
    // the check on the notice's text would pass without proving anything.
    ASSERT_FALSE(BackupFolder.empty());
    ASSERT_EQ(recorder.Texts.size(), 1u);
    EXPECT_NE(recorder.Texts[0].find(BackupFolder), std::string::npos) << recorder.Texts[0];
    EXPECT_NE(recorder.Texts[0].find(LangManager->GetText("Backup", "InitializeBackupFolder")), std::string::npos);
}

TEST_F(FormMainTest, TwoStartsWithoutChangesLeaveTheSettingsAsTheyWere)
{
    // The first run makes the files from the defaults. The second reads them and must write the
    // same bytes, and the third shows that nothing drifts from run to run, such as a window
    // placement that moves a little each time.
    Run();
    const std::string first = ReadFile(Setting());
    const std::string pal = ReadFile(ConfigDir + "default.pal");
    Run();
    EXPECT_EQ(ReadFile(Setting()), first);
    EXPECT_EQ(ReadFile(ConfigDir + "default.pal"), pal);
    Run();
    EXPECT_EQ(ReadFile(Setting()), first);
}

TEST_F(FormMainTest, FailedCreationSavesNothing)
{
    const std::string before = "[Common]\r\nGridEnabled=1\r\n\r\n";
    WriteFile(Setting(), before);
    // The creation is broken off at five different steps, from an early one to a late one, so the
    // close has to cope with windows that are built to different degrees.
    for (int failing : {2, 16, 22, 32, 37}) {
        SCOPED_TRACE(failing);
        // Throws out of StepDone once the chosen step is reported. The constructor catches the
        // exception itself: make_unique still returns a window, with StartupDone false and the
        // message on the error output.
        struct TFailingStep : TCreateStepObserver {
            int Failing = 0;
            void StepDone(int Step) override
            {
                if (Step == Failing)
                    throw Exception("step failed");
            }
        } steps;
        steps.Failing = failing;
        testing::internal::CaptureStderr();
        auto form = std::make_unique<TFormMain>(nullptr, &steps);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(form->StartupDone);
        EXPECT_EQ(err, "Korvelle: step failed\n");
        // The unfinished window is still shown, closed and freed like a complete one. Its close
        // must not save, since it would put half-read settings over the user's file; the file is
        // therefore compared byte for byte.
        form->show();
        form->close();
        form.reset();
        EXPECT_EQ(ReadFile(Setting()), before);
        EXPECT_FALSE(fs::exists(ConfigDir + "default.pal"));
    }
}

TEST_F(FormMainTest, RecentFilesPlacementAndPaletteComeFromTheLastRun)
{
    WriteFile(Setting(),
              "[History]\r\nH1=/pics/b.png\r\nH2=/pics/a.png\r\n\r\n[WinPlaceFormMain]\r\nNormLeft=50\r\nNormTop=60\r\n"
              "NormRight=850\r\nNormBottom=660\r\n\r\n");
    WriteFile(ConfigDir + "default.pal", "JASC-PAL\r\n0100\r\n1\r\n10 20 30\r\n");
    auto form = std::make_unique<TFormMain>();
    // H1 is the newest file, and the list keeps that order.
    EXPECT_EQ(form->MRUList.GetItems(), (std::vector<std::string>{"/pics/b.png", "/pics/a.png"}));
    // The file stores edges and the window has a size: 850 - 50 = 800 wide and 660 - 60 = 600
    // high.
    EXPECT_EQ(form->geometry(), QRect(50, 60, 800, 600));
    // A palette line gives red, green, blue, while TRGBQuad starts with blue, so "10 20 30"
    // becomes {30, 20, 10, 0}. The file holds one colour; entry 255, which it does not give, is
    // white.
    EXPECT_EQ(form->HighColorTable[0], (TRGBQuad{30, 20, 10, 0}));
    EXPECT_EQ(form->HighColorTable[255], (TRGBQuad{255, 255, 255, 0}));
    // The recent files are the last entries of the File menu, shown but not runnable without
    // the image window.
    auto* recent = form->findChild<QAction*>("MRUList1");
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->text(), "&1 /pics/b.png");
    EXPECT_FALSE(recent->isEnabled());
    form->show();
    form->close();
    form.reset();
    // The same values must come back out at the end. The defaults given here differ from them, so
    // a key that was not written fails the check.
    TMemIniFile ini(Setting());
    EXPECT_EQ(ini.ReadString("History", "H1", ""), "/pics/b.png");
    EXPECT_EQ(ini.ReadInteger("WinPlaceFormMain", "NormLeft", 0), 50);
    EXPECT_EQ(ini.ReadInteger("WinPlaceFormMain", "NormBottom", 0), 660);
}

TEST_F(FormMainTest, ToolWindowsTakeTheirDockableAndLockSettings)
{
    // One setting for each of two tool windows, so that the two effects are seen apart: the first
    // loses its dock areas but keeps its features, the second keeps its areas but loses the
    // movable feature.
    WriteFile(Setting(), "[Common]\r\nDockableLayer=0\r\nLockableFrame=1\r\n\r\n");
    auto form = std::make_unique<TFormMain>();
    // Not dockable: it floats and may dock nowhere, but it can still be moved.
    QDockWidget* layer = form->ToolWindows[0];
    EXPECT_TRUE(layer->isFloating());
    EXPECT_EQ(layer->allowedAreas(), Qt::NoDockWidgetArea);
    EXPECT_TRUE(layer->features() & QDockWidget::DockWidgetFloatable);
    EXPECT_TRUE(layer->features() & QDockWidget::DockWidgetMovable);
    // Locked: it stays docked and cannot be moved.
    QDockWidget* frame = form->ToolWindows[1];
    EXPECT_FALSE(frame->isFloating());
    EXPECT_EQ(frame->allowedAreas(), Qt::AllDockWidgetAreas);
    EXPECT_FALSE(frame->features() & QDockWidget::DockWidgetMovable);
}

TEST_F(FormMainTest, EveryActionIsListedAndOnlyBuiltHandlersRun)
{
    // The number after "Key" is the action's number, 77 for actFileExit, as the dump below shows.
    // The value is 16384 for Ctrl plus 81, the code of Q: 16384 + 81 = 16465.
    WriteFile(Setting(), "[Keys]\r\nKey77=16465\r\n\r\n");  // Ctrl+Q on File > Exit
    auto form = std::make_unique<TFormMain>();
    ASSERT_EQ(form->Actions.size(), size_t(ActionCount));
    for (size_t i = 0; i < form->Actions.size(); ++i) {
        // Actions and MainActions run in parallel, and an action's object name is its name in the
        // table. Code that looks an action up by name depends on this.
        const QAction* a = form->findChild<QAction*>(MainActions[i].Name);
        ASSERT_NE(a, nullptr) << MainActions[i].Name;
        // The shell itself builds File > Exit and the capture hot-key setup.
        const std::string name = MainActions[i].Name;
        EXPECT_EQ(a->isEnabled(), name == "actFileExit" || name == "actCapHotkey") << name;
    }
    // CommandActions holds the same pointers as the start of Actions, so a command's number is
    // also its index there. Reordering the table's first CommandCount entries would break that.
    for (int c = 0; c < CommandCount; ++c)
        EXPECT_EQ(form->CommandActions[size_t(c)], form->Actions[size_t(c)]);
    EXPECT_EQ(form->FindAction("actEditUndo")->shortcut().toString().toStdString(), "Ctrl+Z");
    EXPECT_EQ(form->FindAction("actEditDel")->shortcut().toString().toStdString(), "Del");
    EXPECT_EQ(form->FindAction("actFileExit")->shortcut().toString().toStdString(), "Ctrl+Q");
    EXPECT_EQ(form->FindAction("actFileNew")->text().toStdString(), "&New...");
    EXPECT_EQ(form->FindAction("actFileNew")->statusTip().isEmpty(), false);
    // Menus by category: the File menu lists New first and Exit last.
    QMenu* file = form->findChild<QMenu*>("MenuFile");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->title().toStdString(), "&File");
    EXPECT_EQ(file->actions().front()->objectName().toStdString(), "actFileNew");
    EXPECT_EQ(file->actions().back()->objectName().toStdString(), "actFileExit");
    EXPECT_EQ(form->menuBar()->actions().size(), MenuCount);
    // The dump: one line per action.
    const std::string dump = form->DumpActions();
    // A dump line holds the name, the number, the text, the shortcut and 1 or 0 for enabled,
    // parted by tabs. Empty fields keep their tabs, as in the line of actPalSwap, which has
    // neither text nor shortcut.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), ActionCount);
    EXPECT_NE(dump.find("actFileExit\t77\tExit\tCtrl+Q\t1\n"), std::string::npos);
    EXPECT_NE(dump.find("actEditUndo\t50\tUndo\tCtrl+Z\t0\n"), std::string::npos);
    EXPECT_NE(dump.find("actEditDel\t-1\tDelete\tDel\t0\n"), std::string::npos);
    EXPECT_NE(dump.find("actPalSwap\t32\t\t\t0\n"), std::string::npos);
    // File > Exit closes the main window, from its menu and from its key.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->FindAction("actFileExit")->trigger();
    EXPECT_FALSE(form->isVisible());
    // Closing only hides the window, as the unique_ptr still owns it, so it can be shown again for
    // the second way out. Qt matches shortcuts in the active window, hence the wait for activation
    // before the key is sent.
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
}

namespace {

// The accelerator letter of a caption, in upper case; 0 without one.
char AcceleratorOf(const QString& Caption)
{
    const std::string text = Caption.toStdString();
    const size_t at = AcceleratorMarkAt(text);
    // The mark's position is that of the "&", and the letter follows it: "Move Selection(&G)"
    // gives G. The cast is needed because toupper is undefined for negative values, which the
    // bytes of non-ASCII text can be where char is signed.
    return at == std::string::npos ? 0 : char(std::toupper(static_cast<unsigned char>(text[at + 1])));
}

std::vector<std::string> ActionNames(const QMenu& Menu)
{
    // A sub-menu stands in its parent as an action of its own; the name is taken from the menu
    // behind it. Commands and sub-menus can thus be compared in one list, in menu order.
    std::vector<std::string> names;
    for (const QAction* a : Menu.actions())
        names.push_back(a->menu() ? a->menu()->objectName().toStdString() : a->objectName().toStdString());
    return names;
}

}  // namespace

TEST_F(FormMainTest, SubMenusHoldTheirCommandsAndZoomOutKeepsItsLetter)
{
    auto form = std::make_unique<TFormMain>();
    struct Case {
        const char* Menu;
        const char* SubMenu;
        const char* Caption;
        std::vector<std::string> Actions;
    };
    const Case cases[] = {
        {"MenuEdit", "MenuEditModifySelection", "Modif&y Selection", {"actEditSelExpand", "actEditSelContract"}},
        {"MenuEdit", "MenuEditMoveSelection", "Move Selection(&G)",
         {"actEditSelMoveLeft", "actEditSelMoveHCenter", "actEditSelMoveRight", "actEditSelMoveTop",
          "actEditSelMoveVCenter", "actEditSelMoveBottom", "actEditLeft", "actEditRight", "actEditUp", "actEditDown"}},
        {"MenuView", "MenuViewOnionSkin", "O&nion Skin",
         {"actViewOnion", "actViewOnionBack", "actViewOnionForward", "actViewOnionBoth"}},
        {"MenuView", "MenuViewToolbar", "&Toolbar",
         {"actViewToolMain", "actViewToolTool", "actViewToolFrame", "actViewToolLayer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.SubMenu);
        QMenu* menu = form->findChild<QMenu*>(c.Menu);
        ASSERT_NE(menu, nullptr);
        QMenu* sub = menu->findChild<QMenu*>(c.SubMenu);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->title().toStdString(), c.Caption);
        EXPECT_EQ(ActionNames(*sub), c.Actions);
        const std::vector<std::string> inMenu = ActionNames(*menu);
        EXPECT_NE(std::find(inMenu.begin(), inMenu.end(), c.SubMenu), inMenu.end());
        // A command that moved into a sub-menu must not be left in the parent menu as well.
        for (const std::string& a : c.Actions)
            EXPECT_EQ(std::find(inMenu.begin(), inMenu.end(), a), inMenu.end()) << a;
    }
    // The sub-menus stand where their first command stood: after Invert Selection, after
    // Snap.
    const std::vector<std::string> edit = ActionNames(*form->findChild<QMenu*>("MenuEdit"));
    const auto invert = std::find(edit.begin(), edit.end(), "actEditInvert");
    ASSERT_NE(invert, edit.end());
    // Makes sure that two entries follow Invert Selection before they are read by index.
    ASSERT_LT(invert + 2, edit.end());
    EXPECT_EQ(invert[1], "MenuEditModifySelection");
    EXPECT_EQ(invert[2], "MenuEditMoveSelection");
    // In each sub-menu a letter leads to one item, and in the View menu no item takes the
    // letter of Zoom Out.
    auto letters = [](const QMenu& Menu) {
        // A multiset keeps repeated letters, so it is larger than the set made from it as soon as
        // two items share one: B, F, B are 3 against 2. Items without an accelerator give 0 and
        // are left out.
        std::multiset<char> taken;
        for (const QAction* a : Menu.actions())
            if (const char letter = AcceleratorOf(a->text()))
                taken.insert(letter);
        return taken;
    };
    for (const Case& c : cases) {
        const std::multiset<char> taken = letters(*form->findChild<QMenu*>(c.SubMenu));
        EXPECT_EQ(std::set<char>(taken.begin(), taken.end()).size(), taken.size()) << c.SubMenu;
    }
    const char zoomOut = AcceleratorOf(form->FindAction("actViewZoomOut")->text());
    EXPECT_EQ(zoomOut, 'O');
    // The one O counted is that of Zoom Out itself; "O&nion Skin" marks its n for this reason.
    EXPECT_EQ(letters(*form->findChild<QMenu*>("MenuView")).count(zoomOut), 1u);
}

// The width the menu bar needs is where Qt lays every menu out on the bar: the Japanese bar,
// wider than the window's design width, shows all its menus at that width and not at one pixel
// less; the English bar fits the design width.
TEST_F(FormMainTest, TheMenuBarsNaturalWidthShowsEveryMenu)
{
    for (const int id : {1, 0}) {
        SCOPED_TRACE(id);
        // Id 1 is Japanese and 0 English. The language is applied before the window is built, so
        // the menus are made with its captions.
        ASSERT_TRUE(LangManager->LoadLanguage(id));
        LangManager->ApplyLanguage();
        auto form = std::make_unique<TFormMain>();
        QMenuBar* bar = form->menuBar();
        const int natural = MenuBarNaturalWidth(*bar);
        if (id == 1) {
            EXPECT_GT(natural, 1000);
        } else {
            EXPECT_LT(natural, 1000);
        }
        auto shown = [&](int Width) {
            // Out of the window, no layout of the main window sets the bar's size, and it can be
            // given an exact width. Taking the parent away hides the bar, so it has to be shown
            // again.
            bar->setParent(nullptr);
            bar->resize(Width, bar->sizeHint().height());
            bar->show();
            QApplication::processEvents();
            bool all = true;
            for (QAction* a : bar->actions()) {
                const QRect r = bar->actionGeometry(a);
                // Qt gives an action that does not fit an empty rectangle. right() is the last
                // pixel inside the rectangle, so it must stay below the width.
                all = all && !r.isEmpty() && r.right() < bar->width();
            }
            return all;
        };
        EXPECT_TRUE(shown(natural));
        EXPECT_FALSE(shown(natural - 1));
        bar->hide();
        // Hands the bar back to the window, which then owns it again; without a parent it would
        // not be freed with the form.
        form->setMenuBar(bar);
    }
}

TEST_F(FormMainTest, TheContextFollowsTheCurrentImageWindow)
{
    auto form = std::make_unique<TFormMain>();
    form->show();
    // The context is cached, and UpdateActions is what refreshes it, so the test calls it after
    // the changes it makes to the windows.
    form->UpdateActions();
    EXPECT_EQ(form->Context.ActiveEdit, nullptr);
    EXPECT_TRUE(form->Context.NotSpline);
    auto* child = new TFakeEditWidget;
    // The sub-window takes ownership of the widget, so the test never deletes it.
    QMdiSubWindow* sub = form->GetMdiArea()->addSubWindow(child);
    sub->show();
    form->GetMdiArea()->setActiveSubWindow(sub);
    form->UpdateActions();
    EXPECT_EQ(form->Context.ActiveEdit, static_cast<TEditChild*>(child));
    EXPECT_EQ(form->GetActiveFrameList(), &child->Doc);
    EXPECT_EQ(form->GetActiveLayers(), &child->Layers());
    // The guards work on the cached context.
    child->Layers().GetLayer(0)->Lock = LockAll;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(form->CheckLayerLocked(true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Korvelle: The layer is locked.\n");
    // A minimised window is not editable.
    sub->showMinimized();
    form->UpdateActions();
    EXPECT_EQ(form->Context.ActiveEdit, nullptr);
    sub->showNormal();
    // The window is made active explicitly rather than relying on showNormal to do so.
    form->GetMdiArea()->setActiveSubWindow(sub);
    form->UpdateActions();
    EXPECT_NE(form->Context.ActiveEdit, nullptr);
    // Status: the cursor information of the reporting window.
    TCursorInfo info;
    info.X = 1;
    info.Y = 2;
    info.Color = 0xABCDEF;
    info.Pixel = 0xABCDEF;
    form->ShowCursorInfo(child, info, TCursorGrid{});
    // The colour is read as 0xRRGGBB: AB is 171, CD is 205 and EF is 239.
    EXPECT_EQ(form->GetStatusText(), "( 1,2 ) R:171 G:205 B:239  [ABCDEFh]  Frame:1/1");
    form->GetMdiArea()->closeAllSubWindows();
    // No UpdateActions follows here: EditClosed itself must drop the pointer to the window that
    // has gone.
    form->EditClosed();
    EXPECT_EQ(form->Context.ActiveEdit, nullptr);
    form->close();
}

TEST_F(FormMainTest, StatusBarPanels)
{
    auto form = std::make_unique<TFormMain>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->SetHintText("Pick a colour");
    EXPECT_EQ(form->GetHintText(), "Pick a colour");
    // Qt sends this event when the mouse is over a menu item. It ends in the same panel as
    // SetHintText, and as sendEvent returns after it is handled, the text can be read straight
    // away.
    QStatusTipEvent tip("Makes a new image");
    QApplication::sendEvent(form.get(), &tip);
    EXPECT_EQ(form->GetHintText(), "Makes a new image");
    form->SetStatusText("Loading...");
    EXPECT_EQ(form->GetStatusText(), "Loading...");
    // Progress: the left part blue, the rest in the bar's colour.
    QWidget* panel = form->GetProgressPanel();
    const int w = panel->width();
    // Keeps the sample points apart: with a few pixels only, w / 2 - 2 and w / 2 + 2 would fall on
    // or outside the edges.
    ASSERT_GT(w, 10);
    form->SetProgress(50);
    // At 50 the blue part ends near w / 2. The points two pixels to either side leave room for
    // rounding; for a width of 100 they are 48, blue, and 52, not blue. grab paints the panel
    // itself, so no paint event has to be awaited.
    QImage shot = panel->grab().toImage();
    EXPECT_EQ(shot.pixelColor(1, shot.height() / 2), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(w / 2 - 2, shot.height() / 2), QColor(0, 0, 255));
    EXPECT_NE(shot.pixelColor(w / 2 + 2, shot.height() / 2), QColor(0, 0, 255));
    form->SetProgress(0);
    shot = panel->grab().toImage();
    EXPECT_NE(shot.pixelColor(1, shot.height() / 2), QColor(0, 0, 255));
    // The hint panel follows the window's width.
    for (auto [width, panelWidth] : {std::pair{900, 500}, {1200, 600}, {1500, 600}, {950, 550}}) {
        form->resize(width, 500);
        QApplication::processEvents();
        EXPECT_EQ(form->GetHintPanelWidth(), panelWidth) << width;
    }
    form->close();
}

TEST_F(FormMainTest, TheCursorInformationChangesWithoutLayingOutTheBar)
{
    auto form = std::make_unique<TFormMain>();
    form->resize(900, 500);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Lets the layouts left from showing the window finish, so that they are neither measured nor
    // counted below.
    QApplication::processEvents();
    QStatusBar* bar = form->statusBar();
    auto* info = bar->findChild<QLabel*>("StatusInfo");
    ASSERT_NE(info, nullptr);
    // The label takes what the hint and progress panels leave of the bar.
    auto place = [&] { return QRect(info->mapTo(bar, QPoint(0, 0)), info->size()); };
    const QRect before = place();
    const int rightGap = bar->width() - before.right();
    EXPECT_GE(before.left(), form->GetHintPanelWidth() + form->GetProgressPanel()->width());
    EXPECT_GT(before.width(), 100);
    EXPECT_LT(rightGap, 40);
    // Counts the requests for a new layout and returns false, so that they still reach their
    // receiver. It watches both the bar and the window, since a request may go on from one to the
    // other.
    struct TLayoutCount : QObject {
        int Count = 0;
        bool eventFilter(QObject*, QEvent* Event) override
        {
            Count += Event->type() == QEvent::LayoutRequest;
            return false;
        }
    } layouts;
    bar->installEventFilter(&layouts);
    form->installEventFilter(&layouts);
    // Short, long and short again: a label whose size followed its text would ask for a layout in
    // both directions. The events are processed after each text because Qt posts such requests
    // instead of sending them at once.
    for (const char* text : {"( 1,2 )", "( 100,200 ) R:171 G:205 B:239  [ABCDEFh]  Frame:1/1", "x"}) {
        form->SetStatusText(text);
        QApplication::processEvents();
        EXPECT_EQ(form->GetStatusText(), text);
        EXPECT_EQ(place(), before) << text;
    }
    EXPECT_EQ(layouts.Count, 0);
    // In a wider window the label still reaches as far right.
    form->resize(1400, 500);
    QApplication::processEvents();
    EXPECT_GT(place().width(), before.width());
    EXPECT_EQ(bar->width() - place().right(), rightGap);
    bar->removeEventFilter(&layouts);
    form->removeEventFilter(&layouts);
    form->close();
}

TEST_F(FormMainTest, SecondStartHandsItsFilesOver)
{
    const std::string a = tmp.Path() + "a.png", b = tmp.Path() + "b.png";
    WriteFile(a, "x");
    WriteFile(b, "y");
    auto form = std::make_unique<TFormMain>();
    form->show();
    TInstanceServer server;
    const QString socket = QString::fromStdString(tmp.Path() + "i.sock");
    ASSERT_TRUE(server.Listen(socket));
    QObject::connect(&server, &TInstanceServer::filesReceived, form.get(), &TFormMain::ReceiveFiles);
    QSignalSpy opened(form.get(), &TFormMain::documentRequested);
    std::vector<std::string> dropped;
    // Of the four names, a and b are opened, none.png is reported by the receiver, and
    // relative.png leads to neither an opening nor a box.
    const std::string text = BuildHandOverText({a, "relative.png", tmp.Path() + "none.png", b}, dropped);
    bool answered = false;
    TRecordingBoxes boxes;
    // The sender blocks until it is answered, and the answer comes from this thread's event loop.
    // It therefore needs a thread of its own, while qWaitFor below keeps the loop running.
    std::thread sender([&] { answered = SendHandOver(socket.toStdString(), text, HandOverTimeoutMs); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.count() == 2; }, 5000));
    // The thread writes answered without a lock, so the value may be read only after the join.
    sender.join();
    EXPECT_TRUE(answered);
    // The file that is not there is reported.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, tmp.Path() + "none.png\r\nThe file was not found.");
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened[0][0].toString().toStdString(), a);
    EXPECT_EQ(opened[1][0].toString().toStdString(), b);
    // The files open in the order a, b, and each goes to the front of the list, so the last one
    // opened stands first.
    EXPECT_EQ(form->MRUList.GetItems(), (std::vector<std::string>{b, a}));
    form->close();
}

TEST_F(FormMainTest, ReceiverDropsASenderThatStalls)
{
    TInstanceServer server;
    const std::string socket = tmp.Path() + "i.sock";
    ASSERT_TRUE(server.Listen(QString::fromStdString(socket)));
    QSignalSpy received(&server, &TInstanceServer::filesReceived);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::send(fd, "\x10\0", 2, 0), 2);  // half a length, then nothing
    // The connection is closed after the time-out and nothing is opened.
    QTest::qWait(HandOverTimeoutMs + 500);
    char c;
    // A result of 0 means that the other end has closed. On a connection still open the call would
    // give -1 at once, because MSG_DONTWAIT keeps it from blocking the test.
    EXPECT_EQ(::recv(fd, &c, 1, MSG_DONTWAIT), 0);
    EXPECT_EQ(received.count(), 0);
    ::close(fd);
    // A length past the limit is refused at once.
    const int fd2 = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd2, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::send(fd2, "\xff\xff\xff\x7f", 4, 0), 4);
    // The four bytes are a complete length, so the refusal does not depend on the time-out and a
    // short wait is enough.
    QTest::qWait(200);
    EXPECT_EQ(::recv(fd2, &c, 1, MSG_DONTWAIT), 0);
    EXPECT_EQ(received.count(), 0);
    ::close(fd2);
}

TEST_F(FormMainTest, ReceiverOutlivesASenderThatLeavesAtAnyMoment)
{
    // Each sender writes its bytes and closes before the busy receiver reads anything.
    const std::string file = tmp.Path() + "a.png";
    WriteFile(file, "x");
    const std::string frame = FrameHandOver(file);
    TInstanceServer server;
    const std::string socket = tmp.Path() + "i.sock";
    ASSERT_TRUE(server.Listen(QString::fromStdString(socket)));
    QSignalSpy received(&server, &TInstanceServer::filesReceived);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    // The cuts are the whole frame, all but its last byte, the length alone, half of the length
    // and nothing at all.
    for (const size_t sent : {frame.size(), frame.size() - 1, size_t(4), size_t(2), size_t(0)}) {
        SCOPED_TRACE(sent);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(::send(fd, frame.data(), sent, 0), ssize_t(sent));
        ::close(fd);
        // The server lives in this thread, so it first runs here, when the sender has already
        // closed its end.
        QTest::qWait(300);
        // Nobody got an answer: nothing is opened.
        EXPECT_EQ(received.count(), 0);
    }
    // The receiver still answers a sender that waits for it.
    bool answered = false;
    // SendHandOver takes the bare text, where the raw sockets above send a finished frame. The
    // earlier senders must not have left the server unable to accept this one.
    std::thread sender([&] { answered = SendHandOver(socket, file, HandOverTimeoutMs); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    sender.join();
    EXPECT_TRUE(answered);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].toStringList(), QStringList{QString::fromStdString(file)});
}

TEST_F(FormMainTest, TheHostOpensTheFilesAndTakesThePanelDragsItIsAskedFor)
{
    // A host that records what it is asked and takes only drags of its own format.
    struct THost : TMainWindowHost {
        std::vector<std::string> Opened;
        std::vector<bool> Drops;
        std::vector<const TFormMain*> Asked;
        bool OpenDocument(TFormMain&, const std::string& FileName) override
        {
            Opened.push_back(FileName);
            return true;
        }
        bool PanelDrop(TFormMain& Form, const QMimeData* Data, bool Drop) override
        {
            Asked.push_back(&Form);
            // The call is recorded before the format is looked at, so drags that are refused show
            // up as well.
            Drops.push_back(Drop);
            return Data->hasFormat("application/x-test-panel");
        }
    } host;
    const std::string a = tmp.Path() + "a.png";
    WriteFile(a, "x");
    auto form = std::make_unique<TFormMain>();
    QMimeData panel, other;
    panel.setData("application/x-test-panel", "1");
    other.setText("text");
    // Without a host nothing opens and no drag is taken.
    form->ReceiveFiles({QString::fromStdString(a)});
    EXPECT_FALSE(form->PanelDrop(&panel, false));
    EXPECT_FALSE(form->findChild<QAction*>("MRUList1")->isEnabled());

    form->Host = &host;
    form->ReceiveFiles({QString::fromStdString(a)});
    EXPECT_EQ(host.Opened, (std::vector<std::string>{a}));
    // The recent entry now runs and opens through the host.
    QAction* recent = form->findChild<QAction*>("MRUList1");
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(recent->isEnabled());
    recent->trigger();
    // The first entry comes from ReceiveFiles, the second from the recent file's action.
    EXPECT_EQ(host.Opened, (std::vector<std::string>{a, a}));
    EXPECT_TRUE(form->PanelDrop(&panel, false));
    EXPECT_TRUE(form->PanelDrop(&panel, true));
    EXPECT_FALSE(form->PanelDrop(&other, true));
    // Three calls: the one made before the host was set is missing, and the refused drag of plain
    // text is the last. The flag is passed on as it was given: false, true, true.
    EXPECT_EQ(host.Drops, (std::vector<bool>{false, true, true}));
    // The host is told which window asks.
    EXPECT_EQ(host.Asked, (std::vector<const TFormMain*>(3, form.get())));
    // Takes the host away before the close, so the window's end asks it nothing.
    form->Host = nullptr;
    form->close();
}

TEST_F(FormMainTest, DroppedFilesOpenInTheirOrder)
{
    const std::string a = tmp.Path() + "a.png", b = tmp.Path() + "b.png", c = tmp.Path() + "c.png";
    for (const std::string& f : {a, b, c})
        WriteFile(f, "x");
    // A link is followed to what it points at.
    ASSERT_EQ(symlink(c.c_str(), (tmp.Path() + "link.png").c_str()), 0);
    auto form = std::make_unique<TFormMain>();
    form->show();
    QSignalSpy opened(form.get(), &TFormMain::documentRequested);
    // The names are not in alphabetical order, so a receiver that sorted them would fail.
    form->FileDropFileDrop({QString::fromStdString(b), QString::fromStdString(a), QString::fromStdString(tmp.Path() + "link.png")});
    ASSERT_EQ(opened.count(), 3);
    EXPECT_EQ(opened[0][0].toString().toStdString(), b);
    EXPECT_EQ(opened[1][0].toString().toStdString(), a);
    EXPECT_EQ(opened[2][0].toString().toStdString(), c);
    // The recent list also holds the link's target and not the link, so a file opened both ways is
    // one entry.
    EXPECT_EQ(form->MRUList.GetItems().front(), c);
    form->close();
}

// The window's end is sent once as it is destroyed, while its image windows' area still exists,
// so that what goes with its widgets can stop asking it.
TEST_F(FormMainTest, ItsEndIsSentOnceBeforeItsWidgetsGo)
{
    auto form = std::make_unique<TFormMain>();
    // A QPointer turns null when its object is destroyed, so the area can be asked about both
    // during and after the window's end.
    QPointer<QMdiArea> area(form->GetMdiArea());
    ASSERT_FALSE(area.isNull());
    int sent = 0;
    bool areaThere = false;
    QObject::connect(form.get(), &TFormMain::ending, [&] {
        ++sent;
        areaThere = !area.isNull();
    });
    // The window was never shown or closed, so the signal comes from its destruction alone. The
    // handler notes the area's state at that moment; afterwards the area has gone with its window.
    form.reset();
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(areaThere);
    EXPECT_TRUE(area.isNull());
}
