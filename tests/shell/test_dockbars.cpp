// The main window's bars offscreen: the Dockable and Lock entries of every bar's menu, the
// layout written at the end and read back at the next start (also when it is damaged or names
// bars that are gone), and auto-hide and keep-away driven by a fake clock and cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMenu>
#include <QTest>
#include <QToolBar>

#include "platform/inifiles.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

class DockBarsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        StartProgramFolders(tmp);
        Start();
    }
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
        form->show();
        QApplication::processEvents();
        Bars().Clock = [this] { return now; };
        Bars().CursorPos = [this] { return cursor; };
        Bars().ButtonsHeld = [this] { return held; };
        Bars().CtrlHeld = [this] { return ctrl; };
    }
    // Closes and frees the window, then starts a new one.
    void Restart()
    {
        form->close();
        form.reset();
        ResetSettings();
        Start();
    }
    TDockBars& Bars() { return GetDockBars(*form); }
    QDockWidget* Palette() { return form->ToolWindows[size_t(TToolWindowId::Palette)]; }
    void Float(QDockWidget* W, QPoint At)
    {
        W->show();
        W->setFloating(true);
        W->move(At);
        QApplication::processEvents();
    }
    // Opens the bar's menu the way a right click does and runs its entry Name.
    void RunEntry(QWidget* Bar, const char* Name)
    {
        QMenu* m = Bars().GetBarMenu(Bar);
        ASSERT_NE(m, nullptr);
        Bars().RefreshBarEntries(*m, Bar);
        QAction* a = m->findChild<QAction*>(Name, Qt::FindDirectChildrenOnly);
        ASSERT_NE(a, nullptr) << Name;
        ASSERT_TRUE(a->isVisible()) << Name;
        a->trigger();
        QApplication::processEvents();
    }
    QPoint Centre(QWidget* W) { return W->frameGeometry().center(); }

    TTempFolder tmp;
    std::unique_ptr<TFormMain> form;
    int64_t now = 0;
    QPoint cursor{5000, 5000};
    bool held = false;
    bool ctrl = false;
};

}  // namespace

TEST_F(DockBarsTest, EveryToolWindowTakesDockableAndLockFromItsMenu)
{
    for (size_t i = 0; i < form->ToolWindows.size(); ++i) {
        QDockWidget* w = form->ToolWindows[i];
        SCOPED_TRACE(w->objectName().toStdString());
        // Docked: Lock takes the window's moving away, and gives it back.
        w->show();
        w->setFloating(false);
        QApplication::processEvents();
        RunEntry(w, "BarLock");
        EXPECT_FALSE(w->features() & QDockWidget::DockWidgetMovable);
        RunEntry(w, "BarLock");
        EXPECT_TRUE(w->features() & QDockWidget::DockWidgetMovable);
        // Floating: not dockable docks nowhere, dockable docks everywhere again.
        Float(w, QPoint(60, 60));
        RunEntry(w, "BarDockable");
        EXPECT_EQ(w->allowedAreas(), Qt::NoDockWidgetArea);
        EXPECT_TRUE(w->isFloating());
        RunEntry(w, "BarDockable");
        EXPECT_EQ(w->allowedAreas(), Qt::AllDockWidgetAreas);
    }
    // The switches are settings.
    EXPECT_TRUE(DockablePalette);
    EXPECT_FALSE(LockableHist);
    // The menus show Dockable and Auto hide while floating, Lock while docked.
    QMenu* m = Bars().GetBarMenu(Palette());
    Bars().RefreshBarEntries(*m, Palette());
    EXPECT_TRUE(m->findChild<QAction*>("BarAutoHide")->isVisible());
    EXPECT_FALSE(m->findChild<QAction*>("BarLock")->isVisible());
    EXPECT_EQ(m->objectName().toStdString(), "PopupPalette");
    // The preview and the loupe keep away instead of hiding.
    QMenu* p = Bars().GetBarMenu(form->ToolWindows[size_t(TToolWindowId::Preview)]);
    EXPECT_EQ(p->findChild<QAction*>("BarAutoHide"), nullptr);
    EXPECT_NE(p->findChild<QAction*>("BarKeepAway"), nullptr);
}

TEST_F(DockBarsTest, LockedToolbarLosesItsHandleAndGetsItBack)
{
    RunEntry(form->ToolbarTool, "BarLock");
    EXPECT_FALSE(form->ToolbarTool->isMovable());
    EXPECT_TRUE(LockableBarTool);
    RunEntry(form->ToolbarTool, "BarLock");
    EXPECT_TRUE(form->ToolbarTool->isMovable());
}

TEST_F(DockBarsTest, ARightClickOnAToolbarOrTheHistoryOpensItsMenuMadeThen)
{
    QDockWidget* history = form->ToolWindows[size_t(TToolWindowId::History)];
    history->show();
    QApplication::processEvents();
    // A start makes none of these menus.
    for (const char* name : {"PopupDockBarMain", "PopupDockBarTool", "PopupDockBarFrame", "PopupDockBarLayer", "PopupHist"})
        EXPECT_EQ(form->findChild<QMenu*>(name), nullptr) << name;
    struct Case {
        QWidget* Bar;
        const char* Menu;
    };
    for (const Case& c : {Case{form->ToolbarMain, "PopupDockBarMain"}, Case{form->ToolbarTool, "PopupDockBarTool"},
                          Case{history, "PopupHist"}}) {
        SCOPED_TRACE(c.Menu);
        ASSERT_EQ(c.Bar->contextMenuPolicy(), Qt::CustomContextMenu);
        for (int i = 0; i < 2; ++i) {
            emit c.Bar->customContextMenuRequested(QPoint(4, 4));
            QApplication::processEvents();
            QMenu* m = form->findChild<QMenu*>(c.Menu);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(form->findChildren<QMenu*>(c.Menu).size(), 1);
            EXPECT_TRUE(m->isVisible());
            // Docked: Lock shows, checked as the setting is.
            QAction* lock = m->findChild<QAction*>("BarLock", Qt::FindDirectChildrenOnly);
            ASSERT_NE(lock, nullptr);
            EXPECT_TRUE(lock->isVisible());
            EXPECT_FALSE(lock->isChecked());
            m->hide();
        }
    }
    // The menu opened by the click works: Lock locks the bar.
    RunEntry(form->ToolbarMain, "BarLock");
    EXPECT_FALSE(form->ToolbarMain->isMovable());
}

TEST_F(DockBarsTest, TheLayoutComesBackAfterARestart)
{
    Float(Palette(), QPoint(300, 200));
    Palette()->resize(180, 220);
    form->ToolWindows[size_t(TToolWindowId::History)]->show();
    QApplication::processEvents();
    const QRect where = Palette()->geometry();
    Restart();
    EXPECT_TRUE(Palette()->isFloating());
    EXPECT_EQ(Palette()->geometry(), where);
    EXPECT_TRUE(form->ToolWindows[size_t(TToolWindowId::History)]->isVisible());
    // Nothing moved: the stored form is the same byte for byte.
    const std::string first = TMemIniFile(ConfigDir + "setting.ini").ReadString("Toolbar", "State", "");
    Restart();
    EXPECT_EQ(TMemIniFile(ConfigDir + "setting.ini").ReadString("Toolbar", "State", ""), first);
}

TEST_F(DockBarsTest, DamagedOrForeignLayoutsLeaveTheDesignLayout)
{
    const std::string design = form->saveState().toBase64().toStdString();
    form->close();
    form.reset();
    for (const char* state : {"not base64 at all!", "AAAA", "AAD/DQAAAAD9AAAAAQ=="}) {
        SCOPED_TRACE(state);
        TMemIniFile ini(ConfigDir + "setting.ini");
        ini.WriteString("Toolbar", "State", state);
        ini.UpdateFile();
        ResetSettings();
        Start();
        EXPECT_FALSE(Palette()->isFloating());
        EXPECT_TRUE(form->ToolbarMain->isVisible());
        form.reset();  // freed without closing: the damaged layout stays for the next case
    }
    // A layout that names a window this program does not have: the rest still loads.
    ResetSettings();
    Start();
    auto* gone = new QDockWidget(form.get());
    gone->setObjectName("TBWinGone");
    form->addDockWidget(Qt::LeftDockWidgetArea, gone);
    Float(Palette(), QPoint(320, 210));
    const QRect where = Palette()->geometry();
    {
        TMemIniFile ini(ConfigDir + "setting.ini");
        ini.WriteString("Toolbar", "State", form->saveState().toBase64().toStdString());
        ini.UpdateFile();
    }
    form.reset();
    ResetSettings();
    Start();
    EXPECT_TRUE(Palette()->isFloating());
    EXPECT_EQ(Palette()->geometry(), where);
    EXPECT_NE(design, form->saveState().toBase64().toStdString());
}

TEST_F(DockBarsTest, AutoHideCollapsesAfterTheDelayAndGrowsWhenTheCursorEnters)
{
    AutoHideDelay = 500;
    Float(Palette(), QPoint(300, 200));
    Palette()->resize(180, 220);
    QApplication::processEvents();
    const QRect full = Palette()->geometry();
    // Nothing is collapsed and keep-away is off: no timer runs.
    EXPECT_FALSE(Bars().WatchRunning());
    EXPECT_FALSE(Bars().HideRunning());
    EXPECT_FALSE(Bars().KeepAwayRunning());

    // Turning auto-hide on collapses the bar to its strip at once.
    RunEntry(Palette(), "BarAutoHide");
    const int i = Bars().BarToIndex(Palette());
    ASSERT_EQ(i, 4);
    EXPECT_TRUE(AutoHide[size_t(i)]);
    EXPECT_TRUE(Bars().IsCollapsed(i));
    EXPECT_FALSE(Palette()->widget()->isVisible());
    EXPECT_EQ(Palette()->geometry().topLeft(), full.topLeft());
    EXPECT_LE(Palette()->geometry().width(), std::max(AutoHideWidth, Palette()->minimumSizeHint().width()));
    EXPECT_TRUE(Bars().WatchRunning());
    EXPECT_FALSE(Bars().HideRunning());

    // Ctrl held as the cursor enters the strip: it stays collapsed.
    cursor = Palette()->frameGeometry().topLeft() + QPoint(5, 1);
    ctrl = true;
    Bars().PollWatch();
    EXPECT_TRUE(Bars().IsCollapsed(i));
    ctrl = false;
    Bars().PollWatch();  // the bar was just "expanded": skipped once
    Bars().PollWatch();
    EXPECT_FALSE(Bars().IsCollapsed(i));
    EXPECT_EQ(Palette()->geometry(), full);
    EXPECT_TRUE(Palette()->widget()->isVisible());
    EXPECT_TRUE(Bars().HideRunning());
    EXPECT_FALSE(Bars().WatchRunning());  // nothing collapsed is left to watch

    // The cursor stays inside: no collapse however long.
    cursor = Centre(Palette());
    for (now = 0; now <= 2000; now += 50)
        Bars().PollHide();
    EXPECT_FALSE(Bars().IsCollapsed(i));
    // Outside with a button held (a drag, a menu, a dialog): still none.
    cursor = QPoint(5000, 5000);
    held = true;
    for (; now <= 4000; now += 50)
        Bars().PollHide();
    EXPECT_FALSE(Bars().IsCollapsed(i));
    // Released: it collapses once the delay has passed, not before.
    held = false;
    Bars().PollHide();
    const int64_t left = now;
    for (now += 50; now < left + 500; now += 50)
        Bars().PollHide();
    EXPECT_FALSE(Bars().IsCollapsed(i));
    now = left + 500;
    Bars().PollHide();
    EXPECT_TRUE(Bars().IsCollapsed(i));
    EXPECT_FALSE(Bars().HideRunning());
    EXPECT_TRUE(Bars().WatchRunning());

    // Closing expands it, so the saved layout holds it at full size; the next start collapses
    // it again from there.
    Restart();
    QApplication::processEvents();
    EXPECT_TRUE(AutoHide[size_t(i)]);
    EXPECT_TRUE(Bars().IsCollapsed(i));
    Bars().ExpandAll();
    EXPECT_EQ(Palette()->geometry(), full);
}

TEST_F(DockBarsTest, ADockedBarShowsFullSizeAndNeverCollapses)
{
    Float(Palette(), QPoint(300, 200));
    RunEntry(Palette(), "BarAutoHide");
    const int i = Bars().BarToIndex(Palette());
    ASSERT_TRUE(Bars().IsCollapsed(i));
    Palette()->setFloating(false);
    QApplication::processEvents();
    EXPECT_FALSE(Bars().IsCollapsed(i));
    EXPECT_TRUE(Palette()->widget()->isVisible());
    EXPECT_FALSE(Bars().WatchRunning());
    EXPECT_FALSE(Bars().HideRunning());
    Bars().CollapseBar(Palette());
    EXPECT_FALSE(Bars().IsCollapsed(i));
}

TEST_F(DockBarsTest, ACollapsedToolbarGivesUpItsButtonsButNotItsCommands)
{
    QToolBar* bar = form->ToolbarMain;
    const QList<QAction*> before = bar->actions();
    ASSERT_FALSE(before.isEmpty());
    Bars().ShowAutoHideBar(bar, false);
    EXPECT_TRUE(bar->actions().isEmpty());
    EXPECT_TRUE(Bars().IsCollapsed(0));
    EXPECT_NE(form->FindAction("actFileNew"), nullptr);
    Bars().ShowAutoHideBar(bar, true);
    EXPECT_EQ(bar->actions(), before);
}

TEST_F(DockBarsTest, MovingWithCtrlMovesOnlyTheStrip)
{
    Float(Palette(), QPoint(300, 200));
    Palette()->resize(180, 220);
    QApplication::processEvents();
    const int i = Bars().BarToIndex(Palette());
    const QSize size = Palette()->geometry().size();
    Palette()->move(400, 250);
    QApplication::processEvents();
    const TAutoHidePlaces& p = Bars().GetPlaces(i);
    const QPoint at = Palette()->geometry().topLeft();
    EXPECT_EQ(p.Expanded, (TRect{at.x(), at.y(), at.x() + size.width(), at.y() + size.height()}));
    EXPECT_EQ(p.Collapsed, (TRect{at.x(), at.y(), at.x() + AutoHideWidth, at.y() + 1}));
    ctrl = true;
    Palette()->move(100, 100);
    QApplication::processEvents();
    const QPoint strip = Palette()->geometry().topLeft();
    EXPECT_EQ(p.Collapsed.Left, strip.x());
    EXPECT_EQ(p.Expanded.Left, at.x());
    EXPECT_EQ(AutoHideRects[size_t(i)], p.Collapsed);
}

TEST_F(DockBarsTest, KeepAwayMovesThePreviewToTheOtherSideUnlessCtrlIsHeld)
{
    QDockWidget* preview = form->ToolWindows[size_t(TToolWindowId::Preview)];
    QMdiArea* area = form->GetMdiArea();
    const int a = area->mapToGlobal(QPoint(0, 0)).x();
    const int b = a + area->width();
    Float(preview, QPoint(a + 10, 200));
    EXPECT_FALSE(Bars().KeepAwayRunning());
    RunEntry(preview, "BarKeepAway");  // the notice goes to stderr under the tests
    EXPECT_TRUE(PrevKeepAway);
    EXPECT_TRUE(Bars().KeepAwayRunning());
    cursor = Centre(preview);
    ctrl = true;
    Bars().PollKeepAway();
    EXPECT_EQ(preview->frameGeometry().left(), a + 10);
    ctrl = false;
    Bars().PollKeepAway();
    QApplication::processEvents();
    EXPECT_EQ(preview->frameGeometry().left(), b - preview->frameGeometry().width());
    // Far from it: it stays.
    cursor = QPoint(a + 5, 5000);
    Bars().PollKeepAway();
    EXPECT_EQ(preview->frameGeometry().left(), b - preview->frameGeometry().width());
    RunEntry(preview, "BarKeepAway");
    EXPECT_FALSE(Bars().KeepAwayRunning());
}

TEST_F(DockBarsTest, DockSidesMenuSwitchesWhereBarsMayGo)
{
    const QRect c = form->centralWidget()->geometry();
    EXPECT_EQ(Bars().DockSideAt(c.center()), -1);
    EXPECT_EQ(Bars().DockSideAt(QPoint(c.center().x(), c.top() - 1)), 0);
    EXPECT_EQ(Bars().DockSideAt(QPoint(c.left() - 1, c.center().y())), 2);
    QMenu* left = Bars().GetDockMenu(2);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->objectName().toStdString(), "PopupDockL");
    left->findChild<QAction*>("DockFloatable")->trigger();
    EXPECT_FALSE(FloatableLeft);
    EXPECT_FALSE(form->ToolbarMain->isAreaAllowed(Qt::LeftToolBarArea));
    EXPECT_TRUE(form->ToolbarMain->isAreaAllowed(Qt::TopToolBarArea));
    EXPECT_FALSE(Palette()->isAreaAllowed(Qt::LeftDockWidgetArea));
}
