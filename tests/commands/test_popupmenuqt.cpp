// The canvas pop-up menu in the main window offscreen: the built-in menu at the first start,
// a popup.ini with a sub-menu, own captions and a line of another version, the pop-up key over
// an image window, a right click on its caption, popup.ini written at the end, and the zoom
// list setup rebuilding the zoom drop-down.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "commands/qt/maincmds.h"
#include "commands/qt/popupmenuqt.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/menu_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

class CanvasPopup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override { StartProgramFolders(tmp); }
    void TearDown() override
    {
        form.reset();
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    void Start()
    {
        form = std::make_unique<TFormMain>();
        InstallMainCommands(*form);
        form->resize(900, 700);
        form->show();
        QApplication::processEvents();
    }
    void WritePopupIni(const std::string& Text)
    {
        std::ofstream(ConfigDir + "popup.ini", std::ios::binary) << Text;
    }
    std::string ReadPopupIni()
    {
        std::ifstream in(ConfigDir + "popup.ini", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    QMenu& Menu() { return *GetCanvasPopup(*form)->PopupMenu; }
    TFormEdit* OpenImage()
    {
        TFormEdit* e = CreateEditWindow(*form);
        auto d = std::make_unique<TFrameList>();
        d->AddFrame(false)->Layers->SetSize(16, 16, 24);
        e->SetDocument(std::move(d));
        form->SetPreviewChild(e);
        QApplication::processEvents();
        form->UpdateActions();
        return e;
    }

    TTempFolder tmp;
    std::unique_ptr<TFormMain> form;
};

}  // namespace

TEST_F(CanvasPopup, FirstStartShowsTheBuiltInMenuAndWritesItAtTheEnd)
{
    Start();
    EXPECT_EQ(MenuEntries(Menu()),
              "actEditCut actEditCopy actEditPaste - actEditUndo actEditRedo - actToolZoom actToolMove "
              "actToolSelRect actToolSelCircle actToolSelPoly actToolMagicWand actToolColorWand actToolPen "
              "actToolLine actToolSpline actToolRect actToolFillRect actToolCircle actToolFillCircle actToolFill "
              "actToolReplace actToolText - actToolAnti actToolTrans");
    // The entries are the commands themselves, with their captions and states.
    EXPECT_EQ(Menu().actions().front(), form->FindAction("actEditCut"));
    form->close();
    form.reset();
    const std::string text = ReadPopupIni();
    EXPECT_EQ(text.substr(0, 35), "actEditCut,\"\",0\r\nactEditCopy,\"\",0\r\n");
    EXPECT_NE(text.find("\r\n\"\",-,0\r\nactEditUndo"), std::string::npos);
}

TEST_F(CanvasPopup, SubMenusOwnCaptionsAndLinesOfAnotherVersion)
{
    WritePopupIni(",View,2\r\nactViewZoomin,\"Bigger\",0\r\nactViewZoomOut,,0\r\nactGoneInThisVersion,,0\r\n"
                  "actEditUndo\r\n,-,0\r\nactEditCopy,,0\r\n");
    Start();
    EXPECT_EQ(MenuEntries(Menu()), "[View: actViewZoomin actViewZoomOut] - actEditCopy");
    QMenu* view = Menu().actions().front()->menu();
    QAction* bigger = view->actions().front();
    EXPECT_EQ(bigger->text().toStdString(), "Bigger");
    EXPECT_NE(bigger, form->FindAction("actViewZoomin"));  // its own entry, running the command
    EXPECT_EQ(view->actions()[1], form->FindAction("actViewZoomOut"));
    // It follows the command's state.
    form->FindAction("actViewZoomin")->setEnabled(false);
    EXPECT_FALSE(bigger->isEnabled());
    form->FindAction("actViewZoomin")->setEnabled(true);
    EXPECT_TRUE(bigger->isEnabled());
    int runs = 0;
    QObject::connect(form->FindAction("actViewZoomin"), &QAction::triggered, [&runs] { ++runs; });
    bigger->trigger();
    EXPECT_EQ(runs, 1);
    // The lines dropped at reading are gone from the file written at the end.
    form->close();
    form.reset();
    EXPECT_EQ(ReadPopupIni(),
              "\"\",View,2\r\nactViewZoomin,Bigger,0\r\nactViewZoomOut,\"\",0\r\n\"\",-,0\r\nactEditCopy,\"\",0\r\n");
}

TEST_F(CanvasPopup, ThePopupKeyAndTheCaptionOpenItOverAnImageWindow)
{
    Start();
    QAction* popup = form->FindAction("actViewPopup");
    form->UpdateActions();
    EXPECT_FALSE(popup->isEnabled());  // no image window
    TFormEdit* e = OpenImage();
    ASSERT_TRUE(popup->isEnabled());
    // Space over the image window (the "Popup" setting 0).
    QTest::keyClick(e, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_TRUE(Menu().isVisible());
    Menu().hide();
    // A right click on the caption.
    QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(e->parentWidget());
    ASSERT_NE(sub, nullptr);
    ASSERT_GT(sub->widget()->geometry().top(), 2);
    const QPoint caption(sub->width() / 2, 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, caption, sub->mapToGlobal(caption));
    QApplication::sendEvent(sub, &click);
    EXPECT_TRUE(Menu().isVisible());
    EXPECT_EQ(Menu().pos(), sub->mapToGlobal(caption));
    Menu().hide();
    // A right click on the picture is the tools' own.
    const QPoint inside = sub->widget()->geometry().center();
    QContextMenuEvent pictureClick(QContextMenuEvent::Mouse, inside, sub->mapToGlobal(inside));
    QApplication::sendEvent(sub, &pictureClick);
    EXPECT_FALSE(Menu().isVisible());
}

TEST_F(CanvasPopup, ZoomSetupRebuildsTheZoomDropDown)
{
    Start();
    ZoomList = {100, 300};
    auto* zoom = form->findChild<QToolButton*>("ToolBtnViewZoom");
    ASSERT_NE(zoom, nullptr);
    // The dialog has no Cancel: closing keeps the list; here it is closed at once.
    QTimer::singleShot(0, [] {
        if (QWidget* d = QApplication::activeModalWidget())
            d->close();
    });
    TriggerAction(*form, "actViewZoomSetup");
    std::string items;
    for (const QAction* a : zoom->menu()->actions())
        if (!a->isSeparator())
            items += a->text().toStdString() + " ";
    EXPECT_EQ(items.substr(0, 10), "100% 300% ");
}
