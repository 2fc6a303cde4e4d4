// The layer and frame panels in the main window, offscreen: the lists filled from the active
// image window, a show click and a frame switch through the mouse with their undo, a layer
// dragged out into a new image, also after its window was closed, the panel buttons and the
// row menu with their menus, Paste Layer, and the thumbnails renewed after strokes.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QDrag>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "commands/qt/brightsqt.h"
#include "commands/qt/drawstateqt.h"
#include "commands/qt/effectsqt.h"
#include "commands/qt/filldlg.h"
#include "commands/qt/framecmdsqt.h"
#include "commands/qt/layercmdsqt.h"
#include "commands/qt/livepreviewqt.h"
#include "commands/qt/panelevents.h"
#include "commands/qt/maincmds.h"
#include "commands/qt/newimagedlg.h"
#include "commands/qt/scrollsqt.h"
#include "commands/qt/undocmdsqt.h"
#include "document/cgs.h"
#include "document/cgs_clip.h"
#include "editor/qt/edits.h"
#include "editor/qt/framestrip.h"
#include "editor/qt/layerlist.h"
#include "editor/qt/pntbox.h"
#include "platform/classes.h"
#include "platform/clipboard.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/document/doc_fixtures.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/menu_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"
#include "tests/uibase/desktop_standin.h"

using namespace kv;
using namespace kvtest;

namespace {

// The names of a menu's actions in their order, separators left out.
std::string ActionNames(const QMenu& Menu)
{
    std::string out;
    for (const QAction* a : Menu.actions())
        if (!a->isSeparator())
            out += (out.empty() ? "" : " ") + a->objectName().toStdString();
    return out;
}

// Three frames of 8 x 6 at 24 bits: frame 0 "Back", "Ink"; frame 1 "Ink", "Back", "Top";
// frame 2 "Back".
std::unique_ptr<TFrameList> MakeDoc()
{
    auto d = std::make_unique<TFrameList>();
    d->AddFrame(false)->Layers->SetSize(8, 6, 24);
    d->AddFrame(false);
    d->AddFrame(false);
    const std::vector<std::vector<std::string>> names = {{"Back", "Ink"}, {"Ink", "Back", "Top"}, {"Back"}};
    for (int f = 0; f < 3; ++f) {
        TFastLayerList& s = *d->GetFrame(f)->Layers;
        while (s.GetRealCount() < int(names[size_t(f)].size()))
            s.AddLayer(true, false);
        for (int n = 0; n < s.GetRealCount(); ++n) {
            s.GetRealLayer(n)->Name = names[size_t(f)][size_t(n)];
            s.GetRealLayer(n)->GetSurface()->FillRect(TRect{0, 0, 8, 6}, uint32_t(0x203040 * (f + 1) + n * 0x30));
        }
        s.UpdateComposite();
    }
    return d;
}

class PanelsInMainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        StartProgramFolders(tmp);
        form = std::make_unique<TFormMain>();
        drawState = &InstallMainCommands(*form);
        form->resize(900, 700);
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        form.reset();
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    TFormEdit* OpenDoc()
    {
        TFormEdit* e = CreateEditWindow(*form);
        e->SetDocument(MakeDoc());
        e->Life.RememberedLayer = -1;  // the top layer, as a new document has it
        form->SetPreviewChild(nullptr);
        form->SetPreviewChild(e);
        QApplication::processEvents();
        form->UpdateActions();
        return e;
    }
    void Trigger(const char* Name)
    {
        TriggerAction(*form, Name);
    }
    bool Enabled(const char* Name)
    {
        form->UpdateActions();
        QAction* a = form->FindAction(Name);
        return a && a->isEnabled();
    }
    // The tool window floats near the screen's top-left corner, so that menus fit below.
    void FloatAtTop(QDockWidget* Window)
    {
        Window->setFloating(true);
        Window->move(40, 40);
        QApplication::processEvents();
    }
    TMvLayerListBox& Layers() { return *PanelsOf(*form)->LayerListBox; }
    TMvFrameListBox& Frames() { return *PanelsOf(*form)->FrameListBox; }
    QPoint RowPart(int Row, TRect TMvLayerBtn::*Which)
    {
        const TMvLayerBtn& r = *Layers().Model.GetButton(Row);
        const TRect& p = r.*Which;
        return QPoint(r.Bounds.Left + p.Left + p.Width() / 2,
                      r.Bounds.Top + p.Top + p.Height() / 2 - Layers().Model.GetScrollPos());
    }

    TTempFolder tmp;
    std::unique_ptr<TFormMain> form;
    TMainDrawState* drawState = nullptr;
    kvtest::TStandInDesktop desktop;
};

}  // namespace

TEST_F(PanelsInMainWindow, ListsShowTheActiveWindow)
{
    TFormEdit* e = OpenDoc();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(PanelsOf(*form)->GetEdit(), e);
    EXPECT_EQ(Frames().Model.GetCount(), 3);
    ASSERT_EQ(Layers().Model.GetCount(), 2);
    EXPECT_EQ(Layers().Model.GetButton(0)->GetCaption(), "Back");
    EXPECT_EQ(Layers().Model.GetButton(1)->GetCaption(), "Ink");
    // The top layer is current; the context reads it as a list index.
    EXPECT_EQ(Layers().Model.GetActiveIndex(), 1);
    EXPECT_EQ(form->Context.CurLayerIndex, e->GetCurrentLayers()->IndexOfRealLayer(1));
    // The row's thumbnail is the layer's colour.
    TDIBSurface& thumb = Layers().Model.GetButton(1)->GetThumbnail();
    EXPECT_EQ(thumb.GetPixel(3, 3), e->Document->GetFrame(0)->Layers->GetRealLayer(1)->GetSurface()->GetPixel(0, 0));
    // Both lists sit in their tool windows.
    EXPECT_TRUE(form->ToolWindows[0]->isAncestorOf(&Layers()));
    EXPECT_TRUE(form->ToolWindows[1]->isAncestorOf(&Frames()));
}

TEST_F(PanelsInMainWindow, ShowButtonWithUndo)
{
    TFormEdit* e = OpenDoc();
    const std::string before = kvtest::NativeBytes(*e->Document);
    QTest::mouseClick(&Layers(), Qt::LeftButton, {}, RowPart(0, &TMvLayerBtn::ShowRect));
    EXPECT_FALSE(e->Document->GetFrame(0)->Layers->GetRealLayer(0)->Visible);
    EXPECT_FALSE(Layers().Model.GetButton(0)->GetShowState());
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    TUndoChanges changes = 0;
    e->Document->Undo(changes);
    EXPECT_EQ(kvtest::NativeBytes(*e->Document), before);
}

TEST_F(PanelsInMainWindow, FrameSwitchKeepsTheSameNamedLayer)
{
    TFormEdit* e = OpenDoc();
    // "Ink" is current in frame 0 (row 1); in frame 1 it is row 0.
    QWidget* panel = Frames().GetPanel();
    const QPoint cell1(Frames().Model.GetButton(1)->GetRect().Left + 30, 36);
    QTest::mouseClick(panel, Qt::LeftButton, {}, cell1);
    EXPECT_EQ(e->Life.RememberedFrame, 1);
    EXPECT_EQ(e->Document->GetActiveIndex(), 1);
    ASSERT_EQ(Layers().Model.GetCount(), 3);
    EXPECT_EQ(Layers().Model.GetActiveIndex(), 0);
    EXPECT_EQ(Layers().Model.GetActiveButton()->GetCaption(), "Ink");
    // No such name in frame 2: the same index limited to its one layer.
    const QPoint cell2(Frames().Model.GetButton(2)->GetRect().Left + 30, 36);
    QTest::mouseClick(panel, Qt::LeftButton, {}, cell2);
    EXPECT_EQ(Layers().Model.GetActiveIndex(), 0);
    EXPECT_EQ(form->GetStatusText().substr(form->GetStatusText().size() - 4), ":3/3");
}

TEST_F(PanelsInMainWindow, LayerDraggedOutOpensANewImage)
{
    TFormEdit* e = OpenDoc();
    const int before = int(form->GetMdiArea()->subWindowList().size());
    std::unique_ptr<TPanelMimeData> kept;
    desktop.OnDrag = [&](QDrag& Drag) {
        const TPanelMimeData* d = PanelDragData(Drag.mimeData());
        EXPECT_TRUE(d && form->PanelDrop(d, false));
        // Keep a copy of what the drag carried for the second drop.
        kept = std::make_unique<TPanelMimeData>();
        kept->Kind = d->Kind;
        kept->Owner = d->Owner;
        kept->FrameIndex = d->FrameIndex;
        kept->Index = d->Index;
        EXPECT_TRUE(form->PanelDrop(d, true));
        return Qt::CopyAction;
    };
    const QPoint from = RowPart(1, &TMvLayerBtn::NameRect);
    QTest::mousePress(&Layers(), Qt::LeftButton, {}, from);
    QTest::mouseMove(&Layers(), from + QPoint(0, 30));
    QTest::mouseRelease(&Layers(), Qt::LeftButton, {}, from + QPoint(0, 30));
    QApplication::processEvents();
    ASSERT_EQ(int(form->GetMdiArea()->subWindowList().size()), before + 1);
    auto* created = dynamic_cast<TFormEdit*>(form->GetMdiArea()->activeSubWindow()->widget());
    ASSERT_NE(created, nullptr);
    ASSERT_NE(created, e);
    ASSERT_EQ(created->Document->GetCount(), 1);
    TFastLayerList& s = *created->Document->GetFrame(0)->Layers;
    ASSERT_EQ(s.GetRealCount(), 1);
    EXPECT_EQ(s.GetRealLayer(0)->Name, "Ink");
    EXPECT_EQ(s.GetRealLayer(0)->GetSurface()->GetPixel(2, 2),
              e->Document->GetFrame(0)->Layers->GetRealLayer(1)->GetSurface()->GetPixel(2, 2));
    // The source window closed: a drop of its row does nothing.
    ASSERT_TRUE(kept);
    for (QMdiSubWindow* sub : form->GetMdiArea()->subWindowList())
        if (sub->widget() == e) {
            sub->setAttribute(Qt::WA_DeleteOnClose);
            e->Document->Modified = false;
            sub->close();
        }
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(kept->Owner.isNull());
    const int count = int(form->GetMdiArea()->subWindowList().size());
    form->PanelDrop(kept.get(), true);
    QApplication::processEvents();
    EXPECT_EQ(int(form->GetMdiArea()->subWindowList().size()), count);
}

TEST_F(PanelsInMainWindow, FrameCommandsThroughTheActions)
{
    FrameNoDialog = true;
    NotAskDelFrame = true;
    TFormEdit* e = OpenDoc();
    const std::string before = kvtest::NativeBytes(*e->Document);
    // Duplicate to the left of the current frame 0: the copy at 0, active; the source at 1.
    Trigger("actFrameDupliL");
    ASSERT_EQ(e->Document->GetCount(), 4);
    EXPECT_EQ(Frames().Model.GetCount(), 4);
    EXPECT_EQ(Frames().Model.GetActiveIndex(), 0);
    EXPECT_EQ(e->Life.RememberedFrame, 0);
    // With every frame marked Delete is disabled; with two of four it deletes them.
    QWidget* panel = Frames().GetPanel();
    QTest::mouseClick(panel, Qt::LeftButton, Qt::ShiftModifier, QPoint(Frames().Model.GetButton(3)->GetRect().Left + 30, 36));
    EXPECT_FALSE(Enabled("actFrameDel"));
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(Frames().Model.GetButton(0)->GetRect().Left + 30, 36));
    QTest::mouseClick(panel, Qt::LeftButton, Qt::ControlModifier, QPoint(Frames().Model.GetButton(2)->GetRect().Left + 30, 36));
    Trigger("actFrameDel");
    EXPECT_EQ(e->Document->GetCount(), 2);
    EXPECT_EQ(Frames().Model.GetCount(), 2);
    EXPECT_EQ(Frames().Model.GetActiveIndex(), 0);
    // Next wraps with "FrameLoop".
    FrameLoop = true;
    Trigger("actFrameNext");
    Trigger("actFrameNext");
    EXPECT_EQ(Frames().Model.GetActiveIndex(), 0);
    // Both steps undone give the document back.
    TUndoChanges changes = 0;
    e->Document->Undo(changes);
    e->Document->Undo(changes);
    EXPECT_EQ(kvtest::NativeBytes(*e->Document), before);
}

TEST_F(PanelsInMainWindow, LayerCommandsThroughTheActions)
{
    LayerNoDialog = true;
    NotAskDelLayer = true;
    TFormEdit* e = OpenDoc();
    const std::string before = kvtest::NativeBytes(*e->Document);
    Trigger("actLayerAdd");
    ASSERT_EQ(Layers().Model.GetCount(), 3);
    EXPECT_EQ(Layers().Model.GetActiveIndex(), 2);
    EXPECT_EQ(Layers().Model.GetButton(2)->GetCaption(), "Layer3");
    // The new top layer cannot move up; down it goes, and the row follows.
    EXPECT_FALSE(Enabled("actLayerMoveUp"));
    Trigger("actLayerMoveDown");
    EXPECT_EQ(Layers().Model.GetActiveIndex(), 1);
    EXPECT_EQ(Layers().Model.GetButton(1)->GetCaption(), "Layer3");
    Trigger("actLayerDel");
    ASSERT_EQ(Layers().Model.GetCount(), 2);
    EXPECT_EQ(Layers().Model.GetButton(1)->GetCaption(), "Ink");
    TUndoChanges changes = 0;
    for (int i = 0; i < 3; ++i)
        e->Document->Undo(changes);
    EXPECT_EQ(kvtest::NativeBytes(*e->Document), before);
}

TEST_F(PanelsInMainWindow, UndoThroughTheActionRebuildsTheLists)
{
    LayerNoDialog = true;
    FrameNoDialog = true;
    TFormEdit* e = OpenDoc();
    Trigger("actLayerAdd");
    ASSERT_EQ(Layers().Model.GetCount(), 3);
    Trigger("actEditUndo");
    EXPECT_EQ(e->GetCurrentLayers()->GetRealCount(), 2);
    EXPECT_EQ(Layers().Model.GetCount(), 2);
    Trigger("actFrameAdd");
    ASSERT_EQ(Frames().Model.GetCount(), 4);
    Trigger("actEditUndo");
    EXPECT_EQ(e->Document->GetCount(), 3);
    EXPECT_EQ(Frames().Model.GetCount(), 3);
}

TEST_F(PanelsInMainWindow, LayerEditButtonPopsUpTheLayerMenuWithItsLockMenus)
{
    TFormEdit* e = OpenDoc();
    FloatAtTop(form->ToolWindows[0]);
    QToolButton* button = PanelsOf(*form)->BtnLayerEdit;
    ASSERT_TRUE(button->isVisible());
    EXPECT_TRUE(form->ToolWindows[0]->isAncestorOf(button));
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu& menu = *PanelsOf(*form)->PopupLayers;
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), button->mapToGlobal(QPoint(0, button->height())));
    // The Layer menu's commands in its order, each lock family in its sub-menu; the window
    // floats, so its bar entries are "Dockable" and "Auto hide".
    EXPECT_EQ(MenuEntries(menu),
              "actLayerAdd actLayerDupli actLayerDel actLayerCombineDown actLayerCombine actLayerNext actLayerPrev "
              "actLayerProp actLayerPropAll actLayerReverseVisible actLayerShowName "
              "[Lock Layers in All Frames: actLayerAllLayerLockNot actLayerAllLayerLockAll actLayerAllLayerLockTrans] "
              "[Lock Layers in Current Frame: actLayerAllFrameLockNot actLayerAllFrameLockAll "
              "actLayerAllFrameLockTrans] "
              "[Lock Layers with Same Name: actLayerSameLockNot actLayerSameLock actLayerSameLockTrans] "
              "actLayerMoveUp actLayerMoveDown - BarDockable BarAutoHide");
    menu.hide();
    // The sub-menus hold the commands themselves: every layer of every frame gets locked.
    QMenu* allFrames = menu.findChild<QMenu*>("MenuLockAllFrames");
    ASSERT_NE(allFrames, nullptr);
    allFrames->actions()[1]->trigger();
    for (int f = 0; f < 3; ++f)
        for (int n = 0; n < e->Document->GetFrame(f)->Layers->GetRealCount(); ++n)
            EXPECT_EQ(e->Document->GetFrame(f)->Layers->GetRealLayer(n)->Lock, LockAll) << f << " " << n;
    EXPECT_EQ(Layers().Model.GetButton(0)->GetLockState(), LockAll);

    // Near the bottom of the work area the menu opens above the button.
    const QRect work = button->screen()->availableGeometry();
    QDockWidget* window = form->ToolWindows[0];
    window->move(40, work.bottom() - window->frameGeometry().height() + 1);
    QApplication::processEvents();
    ASSERT_GT(button->mapToGlobal(QPoint(0, button->height())).y() + 100, work.bottom());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(menu.isVisible());
    EXPECT_LT(menu.pos().y(), button->mapToGlobal(QPoint(0, 0)).y());
    menu.hide();
}

TEST_F(PanelsInMainWindow, RightClickOnARowMakesItCurrentAndOpensTheRowMenu)
{
    TFormEdit* e = OpenDoc();
    FloatAtTop(form->ToolWindows[0]);
    ASSERT_EQ(Layers().Model.GetActiveIndex(), 1);
    ASSERT_EQ(Layers().RClickMenu, PanelsOf(*form)->PopupLayer);
    const QPoint name = RowPart(0, &TMvLayerBtn::NameRect);
    QTest::mousePress(&Layers(), Qt::RightButton, {}, name);
    EXPECT_EQ(Layers().Model.GetActiveIndex(), 0);
    EXPECT_EQ(form->Context.CurLayerIndex, e->GetCurrentLayers()->IndexOfRealLayer(0));
    QMenu& menu = *PanelsOf(*form)->PopupLayer;
    ASSERT_TRUE(menu.isVisible());
    // At half the row's width, 20 pixels below its top.
    const TMvLayerBtn& row = *Layers().Model.GetButton(0);
    EXPECT_EQ(menu.pos(), Layers().mapToGlobal(QPoint(row.Bounds.Left + row.Bounds.Width() / 2,
                                                      row.Bounds.Top + 20 - Layers().Model.GetScrollPos())));
    EXPECT_EQ(MenuEntries(menu), "actLayerProp actLayerPropAll - actLayerDupli actLayerDel actLayerCombineDown - "
                             "actLayerMoveUp actLayerMoveDown - actLayerShowName "
                             "[Lock Layers with Same Name: actLayerSameLockNot actLayerSameLock actLayerSameLockTrans]");
    menu.hide();
    QTest::mouseRelease(&Layers(), Qt::RightButton, {}, name);
    // Its lock entry acts on the layers named like the clicked row's ("Back").
    menu.findChild<QMenu*>("MenuLockSameName")->actions()[2]->trigger();
    EXPECT_EQ(e->Document->GetFrame(0)->Layers->GetRealLayer(0)->Lock, LockTransparent);
    EXPECT_EQ(e->Document->GetFrame(1)->Layers->GetRealLayer(1)->Lock, LockTransparent);
    EXPECT_EQ(e->Document->GetFrame(2)->Layers->GetRealLayer(0)->Lock, LockTransparent);
    EXPECT_EQ(e->Document->GetFrame(0)->Layers->GetRealLayer(1)->Lock, LockNone);
}

TEST_F(PanelsInMainWindow, FrameEditButtonPopsUpTheFrameMenu)
{
    OpenDoc();
    QToolButton* button = PanelsOf(*form)->btnFrameEdit;
    ASSERT_TRUE(button->isVisible());
    EXPECT_TRUE(form->ToolWindows[1]->isAncestorOf(button));
    ASSERT_FALSE(form->ToolWindows[1]->isFloating());
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu& menu = *PanelsOf(*form)->PopupFrame;
    ASSERT_TRUE(menu.isVisible());
    // The Frame menu's commands; the window is docked, so its bar entry is "Lock".
    const QMenu* frameMenu = form->findChild<QMenu*>("MenuFrame");
    ASSERT_NE(frameMenu, nullptr);
    EXPECT_EQ(MenuEntries(menu), ActionNames(*frameMenu) + " - BarLock");
    EXPECT_NE(ActionNames(*frameMenu).find("actFrameDupliL"), std::string::npos);
    // Lock: the window can no longer be moved, and the entry shows it checked next time.
    QAction* lock = menu.findChild<QAction*>("BarLock");
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->isChecked());
    menu.hide();
    lock->trigger();
    EXPECT_TRUE(LockableFrame);
    EXPECT_FALSE(form->ToolWindows[1]->features() & QDockWidget::DockWidgetMovable);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(lock->isChecked());
    menu.hide();
    // A right click on the strip opens the same menu; over a layer row only the row menu opens,
    // elsewhere in the layer window the layer window's menu.
    QWidget* panel = Frames().GetPanel();
    QContextMenuEvent onStrip(QContextMenuEvent::Mouse, QPoint(10, 10), panel->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(panel, &onStrip);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    const QPoint row = RowPart(0, &TMvLayerBtn::NameRect);
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, row, Layers().mapToGlobal(row));
    QApplication::sendEvent(&Layers(), &onRow);
    EXPECT_FALSE(PanelsOf(*form)->PopupLayers->isVisible());
    const QPoint below(5, Layers().height() - 3);
    ASSERT_LT(Layers().Model.RowAt(below.x(), below.y()), 0);
    QContextMenuEvent offRow(QContextMenuEvent::Mouse, below, Layers().mapToGlobal(below));
    QApplication::sendEvent(&Layers(), &offRow);
    EXPECT_TRUE(PanelsOf(*form)->PopupLayers->isVisible());
    PanelsOf(*form)->PopupLayers->hide();
    // The entries are the commands themselves.
    FrameNoDialog = true;
    for (QAction* a : menu.actions())
        if (a->objectName() == "actFrameAdd")
            a->trigger();
    EXPECT_EQ(Frames().Model.GetCount(), 4);
}

TEST_F(PanelsInMainWindow, PasteLayerThroughTheAction)
{
    TMemoryClipboard board;
    TClipboard* old = SetClipboard(&board);
    TFormEdit* e = OpenDoc();
    EXPECT_FALSE(Enabled("actEditPasteLayer"));  // nothing on the clipboard
    // Damaged layer data: the error is shown, the document stays as it was.
    board.SetData(std::string(ClipNameLayer), {200, 0, 0, 0, 'B', 'M'});
    const std::string before = kvtest::NativeBytes(*e->Document);
    Trigger("actEditPasteLayer");
    EXPECT_EQ(kvtest::NativeBytes(*e->Document), before);
    EXPECT_EQ(e->Document->GetUndoCount(), 0);
    EXPECT_EQ(Layers().Model.GetCount(), 2);
    // A bitmap: a new top row, current, with the image floating over its layer.
    board.Clear();
    TDIBSurface image;
    image.SetSize(5, 4, 24);
    image.FillRect(TRect{0, 0, 5, 4}, 0x00FF00);
    image.SetPixel(2, 2, 0x0000FF);
    PutClipboardDIB(board, image);
    Trigger("actEditPasteLayer");
    TFastLayerList& s = *e->GetCurrentLayers();
    ASSERT_EQ(s.GetRealCount(), 3);
    ASSERT_EQ(Layers().Model.GetCount(), 3);
    EXPECT_EQ(Layers().Model.GetActiveIndex(), 2);
    EXPECT_EQ(Layers().Model.GetButton(2)->GetCaption(), "Layer3");
    EXPECT_GE(s.IndexOfFloating(0), 0);
    EXPECT_TRUE(s.SelectionActive);
    // With two marked frames it is disabled.
    s.SetSelectionActive(false);
    QTest::mouseClick(Frames().GetPanel(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(Frames().Model.GetButton(2)->GetRect().Left + 30, 36));
    EXPECT_FALSE(Enabled("actEditPasteLayer"));
    SetClipboard(old);
}

TEST_F(PanelsInMainWindow, StrokesUndoAndRedoRenewTheRowThumbnail)
{
    TMainDrawState& state = *drawState;
    TFormEdit* e = OpenDoc();
    e->parentWidget()->resize(300, 300);
    QApplication::processEvents();
    e->SetZoom(800);
    QApplication::processEvents();
    state.State.SetFirstColor(0x0000FF);
    // The thumbnail's pixels of the first colour.
    auto inked = [&] {
        TDIBSurface& t = Layers().Model.GetActiveButton()->GetThumbnail();
        int n = 0;
        for (int y = 0; y < t.Height; ++y)
            for (int x = 0; x < t.Width; ++x)
                n += t.GetPixel(x, y) == 0x0000FFu;
        return n;
    };
    // Image pixel (X, Y) at 800 %.
    auto at = [](int X, int Y) { return QPoint(8 * X + 4, 8 * Y + 4); };
    const struct {
        const char* Tool;
        QPoint From, To;
    } tools[] = {
        {"actToolPen", at(0, 1), at(2, 1)},       {"actToolLine", at(1, 1), at(6, 4)},
        {"actToolRect", at(1, 1), at(6, 4)},      {"actToolFillRect", at(1, 1), at(6, 4)},
        {"actToolCircle", at(0, 0), at(7, 5)},    {"actToolFillCircle", at(1, 1), at(6, 4)},
        {"actToolFill", at(3, 3), at(3, 3)},
    };
    // The cells whose thumbnails the strip draws.
    std::vector<int> drawn;
    auto draw = Frames().Model.OnDraw;
    Frames().Model.OnDraw = [&](TMvFrameBtn& Cell, const TRect& R, TDIBSurface& Target) {
        drawn.push_back(Cell.GetIndex());
        draw(Cell, R, Target);
    };
    QWidget* box = e->PaintBox;
    for (const auto& t : tools) {
        ASSERT_EQ(inked(), 0) << t.Tool;
        Trigger(t.Tool);
        QApplication::processEvents();
        drawn.clear();
        QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, t.From);
        QTest::mouseMove(box, (t.From + t.To) / 2);
        QTest::mouseMove(box, t.To);
        QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, t.To);
        QApplication::processEvents();
        EXPECT_GT(inked(), 0) << t.Tool;
        // Of the three cells in view only the current frame's is drawn again.
        EXPECT_EQ(drawn, std::vector<int>{0}) << t.Tool;
        // Undo and redo renew it too.
        Trigger("actEditUndo");
        EXPECT_EQ(inked(), 0) << t.Tool;
        Trigger("actEditRedo");
        EXPECT_GT(inked(), 0) << t.Tool;
        Trigger("actEditUndo");
        EXPECT_EQ(inked(), 0) << t.Tool;
    }
}

TEST_F(PanelsInMainWindow, UndoAndRedoOfAFrameMoveTheStripsCellAndTheStatus)
{
    FrameNoDialog = true;
    TFormEdit* e = OpenDoc();
    Trigger("actFrameAdd");
    ASSERT_EQ(Frames().Model.GetActiveIndex(), 3);
    EXPECT_EQ(form->GetStatusText().substr(form->GetStatusText().size() - 4), ":4/4");
    Trigger("actEditUndo");
    ASSERT_EQ(e->Document->GetCount(), 3);
    EXPECT_EQ(Frames().Model.GetActiveIndex(), e->Document->GetActiveIndex());
    EXPECT_EQ(form->GetStatusText().substr(form->GetStatusText().size() - 2), "/3");
    Trigger("actEditRedo");
    ASSERT_EQ(e->Document->GetCount(), 4);
    EXPECT_EQ(Frames().Model.GetActiveIndex(), e->Document->GetActiveIndex());
    EXPECT_EQ(e->Life.RememberedFrame, e->Document->GetActiveIndex());
    EXPECT_EQ(form->GetStatusText().substr(form->GetStatusText().size() - 4),
              ":" + std::to_string(e->Document->GetActiveIndex() + 1) + "/4");
}

TEST_F(PanelsInMainWindow, ReverseFramesKeepsEveryMarkedCellMarkedOnTheScreen)
{
    // The run of marked cells First .. Last with one of them active.
    struct Case {
        int First, Last, Active;
    };
    for (const Case c : {Case{0, 2, 1}, Case{0, 2, 0}, Case{0, 2, 2}, Case{1, 2, 2}, Case{1, 2, 1}, Case{0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.First << ".." << c.Last << " active " << c.Active);
        TFormEdit* e = OpenDoc();
        QWidget* panel = Frames().GetPanel();
        auto click = [&](int Cell, Qt::KeyboardModifiers Keys) {
            QTest::mouseClick(panel, Qt::LeftButton, Keys,
                              QPoint(Frames().Model.GetButton(Cell)->GetRect().Left + 30, 36));
        };
        // Shift marks from the active cell to the clicked one, Ctrl adds single cells.
        click(c.Active, {});
        click(c.Active == c.First ? c.Last : c.First, Qt::ShiftModifier);
        for (int i = c.First; i <= c.Last; ++i)
            if (i != c.Active && !Frames().Model.GetButton(i)->GetSelected())
                click(i, Qt::ControlModifier);
        std::vector<int> run;
        for (int i = c.First; i <= c.Last; ++i)
            run.push_back(i);
        ASSERT_EQ(Frames().Model.GetSelectedIndexes(), run);
        ASSERT_EQ(Frames().Model.GetActiveIndex(), c.Active);
        const TFrame* activeFrame = e->Document->GetFrame(c.Active);
        // The marks alone enable the command, as the menu shows it.
        QApplication::processEvents();
        ASSERT_TRUE(form->FindAction("actFrameReverse")->isEnabled());
        Trigger("actFrameReverse");
        const int moved = c.First + c.Last - c.Active;
        EXPECT_EQ(e->Document->GetFrame(moved), activeFrame);
        EXPECT_EQ(Frames().Model.GetActiveIndex(), moved);  // the active cell follows its frame
        EXPECT_EQ(Frames().Model.GetSelectedIndexes(), run);
        // Each cell of the run is shown marked, the others not: what the window shows, not a
        // fresh paint.
        QApplication::processEvents();
        const QPoint at = panel->mapTo(panel->window(), QPoint(0, 0));
        const QImage shot =
            panel->screen()->grabWindow(panel->window()->winId(), at.x(), at.y(), panel->width(), panel->height()).toImage();
        for (int i = 0; i < 3; ++i) {
            const TRect r = Frames().Model.GetButton(i)->GetRect();
            const bool marked = i >= c.First && i <= c.Last;
            EXPECT_EQ((shot.pixel(r.Left + 3, r.Bottom - 3) & 0xFFFFFF) == 0x000080u, marked) << i;
        }
        e->parentWidget()->close();
        QApplication::processEvents();
    }
}

TEST_F(PanelsInMainWindow, TheStatusBarShowsTheFramesOfTheWindowSwitchedTo)
{
    TFormEdit* three = OpenDoc();
    QTest::mouseClick(Frames().GetPanel(), Qt::LeftButton, {},
                      QPoint(Frames().Model.GetButton(2)->GetRect().Left + 30, 36));
    EXPECT_EQ(form->GetStatusText(), "Frame:3/3");
    // Another window at its first frame: its own position.
    TFormEdit* other = OpenDoc();
    EXPECT_EQ(form->GetStatusText(), "Frame:1/3");
    form->GetMdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(three->parentWidget()));
    QApplication::processEvents();
    EXPECT_EQ(form->GetStatusText(), "Frame:3/3");
    // No window, no frames.
    other->parentWidget()->close();
    three->parentWidget()->close();
    QApplication::processEvents();
    EXPECT_EQ(form->GetStatusText(), "");
}

// The layer window keeps a client width of 157 pixels and the frame window a client height of
// 64, docked, floating, not dockable and when the main window grows; inside them the list, the
// strip, the edit buttons and the trash lie whole within the window, none over another. A strip
// whose cells need more height gets it.
TEST_F(PanelsInMainWindow, TheLayerAndFrameWindowsKeepTheirSizesWithTheirContentsWhole)
{
    OpenDoc();
    TMainPanels& p = *PanelsOf(*form);
    QDockWidget* layer = form->ToolWindows[size_t(TToolWindowId::Layer)];
    QDockWidget* frame = form->ToolWindows[size_t(TToolWindowId::Frame)];
    ASSERT_EQ(layer->widget(), Layers().parentWidget());
    ASSERT_EQ(frame->widget(), Frames().parentWidget());
    // Each part lies inside the body at no less than its least size, and the parts do not overlap.
    auto whole = [](QWidget* Body, std::initializer_list<QWidget*> Parts) {
        std::vector<QRect> seen;
        for (QWidget* w : Parts) {
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_TRUE(Body->rect().contains(w->geometry())) << w->x() << "," << w->y() << " " << w->width() << "x" << w->height();
            const QSize least = w->minimumSizeHint().isValid() ? w->minimumSizeHint() : w->sizeHint();
            EXPECT_GE(w->width(), least.width());
            EXPECT_GE(w->height(), least.height());
            for (const QRect& r : seen)
                EXPECT_FALSE(r.intersects(w->geometry()));
            seen.push_back(w->geometry());
        }
    };
    auto check = [&](const char* State) {
        SCOPED_TRACE(State);
        QApplication::processEvents();
        EXPECT_EQ(layer->widget()->width(), 157);
        EXPECT_EQ(frame->widget()->height(), 64);
        whole(layer->widget(), {&Layers(), p.BtnLayerEdit, p.LayerDust});
        whole(frame->widget(), {&Frames(), p.btnFrameEdit, p.FrameDust});
        EXPECT_GE(Frames().height(), Frames().Model.CellHeight + Frames().Model.ScrollBarHeight);
    };
    check("docked");
    form->resize(1300, 950);
    check("in a larger main window");
    // The history window docked in the layer window's column leaves it its width.
    QDockWidget* history = form->ToolWindows[size_t(TToolWindowId::History)];
    form->addDockWidget(Qt::RightDockWidgetArea, history);
    history->show();
    check("with the history window below");
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->x(), layer->x());
    layer->setFloating(true);
    frame->setFloating(true);
    check("floating");
    layer->setFloating(false);
    frame->setFloating(false);
    check("docked again");
    TFormMain::SetToolWindowDockable(layer, false);
    TFormMain::SetToolWindowDockable(frame, false);
    check("not dockable");

    Frames().Model.CellHeight = 70;
    Frames().updateGeometry();
    GetDockBars(*form).FixPanelWindowSizes();
    QApplication::processEvents();
    EXPECT_EQ(frame->widget()->height(), 70 + Frames().Model.ScrollBarHeight);
    whole(frame->widget(), {&Frames(), p.btnFrameEdit, p.FrameDust});
}

namespace {

// The main window with its dialogs shown, for the steps a user takes through them.
class PanelsThroughDialogs : public TMainWindowTest {
protected:
    PanelsThroughDialogs() : TMainWindowTest(true) {}
    TMainPanels& Panels() { return *PanelsOf(*form); }
    TMvLayerListBox& Layers() { return *Panels().LayerListBox; }
    TMvFrameListBox& Frames() { return *Panels().FrameListBox; }
    std::vector<int> drawn;
};

// The pixels a widget shows in R (its own coordinates), 0xRRGGBB row by row.
std::vector<uint32_t> ShownPixels(QWidget& Widget, const TRect& R)
{
    const QImage image = Widget.grab().toImage();
    std::vector<uint32_t> out;
    for (int y = R.Top; y < R.Bottom; ++y)
        for (int x = R.Left; x < R.Right; ++x)
            out.push_back(image.pixel(x, y) & 0xFFFFFFu);
    return out;
}

// Picture stretched to W x H at 24 bits by the nearest pixel, 0xRRGGBB row by row.
std::vector<uint32_t> StretchedPixels(const TDIBSurface& Picture, int W, int H)
{
    TDIBSurface t;
    t.SetSize(W, H, 24);
    Picture.StretchToDIB(t, TRect{0, 0, W, H}, TRect{0, 0, Picture.Width, Picture.Height});
    std::vector<uint32_t> out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            out.push_back(t.GetPixel(x, y));
    return out;
}

// The number of pixels in which two pictures of one size differ.
int DifferentPixels(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B)
{
    if (A.size() != B.size())
        return -1;
    int n = 0;
    for (size_t i = 0; i < A.size(); ++i)
        n += A[i] != B[i] ? 1 : 0;
    return n;
}

// What the current layer of Stack holds as the user sees it: its pixels, and over them, while
// a selection lifted from it floats (the temporary layers right above it, unturned here), every
// pixel of the selection's mask that the document's transparency does not key out.
void LayerAsShown(TFastLayerList& Stack, int Index, bool Transparent, TDIBSurface& Picture)
{
    TDIBSurface& picture = Picture;
    picture.AssignDIB(*Stack.GetLayer(Index)->GetSurface());
    for (int i = Index + 1; i < Stack.GetCount() && Stack.GetLayer(i)->Temporary; ++i) {
        TCustomLayer& f = *Stack.GetLayer(i);
        TDIBSurface& s = *f.GetSurface();
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Width; ++x) {
                const uint32_t v = s.GetPixel(x, y);
                const int px = f.Left + x, py = f.Top + y;
                if (px >= 0 && px < picture.Width && py >= 0 && py < picture.Height && f.FloatMask->GetPixel(x, y) != 0 &&
                    !(Transparent && TPixelKey(v) == f.GetTransColor()))
                    picture.SetPixel(px, py, v);
            }
    }
}

}  // namespace

// A selection lifted from the layer (by the first step of a dialog that previews on the layer,
// as by any image command on a selection) floats over the layer until it is dropped: the layer's
// row shows it there, with the dialog's preview while it is open, after a Cancel, a Negative of
// it, a move by the keys and the drop, and the frame's cell shows the picture too.
TEST_F(PanelsThroughDialogs, TheLayersRowFollowsItsLiftedSelectionThroughACancelledPreviewAndTheDrop)
{
    // Each dialog opens with the selection lifted; those that preview on the layer show their
    // preview in the row while they are open (During runs then), and Cancel gives it back.
    using TDuring = std::function<void()>;
    struct TDialogCase {
        const char* Name;
        const char* Action;
        bool Previews;
        std::function<void(TDuring)> Cancel;
    };
    const TDialogCase dialogs[] = {
        {"Edit > Fill", "actEditFill", true,
         [](TDuring During) {
             WhenShown<TFormFillSel>([During](TFormFillSel& D) {
                 During();
                 D.reject();
             });
         }},
        {"Image > Adjust Color", "actColBright", true,
         [](TDuring During) {
             WhenShown<TFormBright>([During](TFormBright& D) {
                 D.ScrollBright->setValue(160);
                 D.GetPreviewTimer().Tick();
                 During();
                 D.reject();
             });
         }},
        {"Image > Scroll", "actImgScroll", true,
         [](TDuring During) {
             WhenShown<TFormScroll>([During](TFormScroll& D) {
                 D.ScrollX->setValue(40);
                 D.GetPreviewTimer().Tick();
                 During();
                 D.reject();
             });
         }},
        {"Image > Effects", "actImgFilter", false,
         [](TDuring During) {
             WhenShown<TFormEffect>([During](TFormEffect& D) {
                 During();
                 D.btnCancel->click();
             });
         }},
    };
    // The cells the strip draws: a cell is drawn when it is painted, so the one that shows a
    // change must be drawn after it.
    Frames().Model.OnDraw = [this, draw = Frames().Model.OnDraw](TMvFrameBtn& Cell, const TRect& R,
                                                                 TDIBSurface& Target) {
        drawn.push_back(Cell.GetIndex());
        draw(Cell, R, Target);
    };
    for (const TDialogCase& c : dialogs) {
        SCOPED_TRACE(c.Name);
        drawn.clear();
        // File > New, Enter.
        WhenShown<TFormNewImg>([](TFormNewImg& D) { D.accept(); });
        Trigger("actFileNew");
        TFormEdit* e = Edits().back();
        ASSERT_EQ(Panels().GetEdit(), e);
        e->parentWidget()->resize(700, 560);
        QApplication::processEvents();
        TFrameList& doc = *e->Document;
        TFastLayerList& stack = *e->GetCurrentLayers();
        const int layer = stack.IndexOfRealLayer(Layers().Model.GetActiveIndex());
        // The row's thumbnail and the frame's cell as the widgets show them.
        TMvLayerBtn& row = *Layers().Model.GetActiveButton();
        const int top = row.Bounds.Top - Layers().Model.GetScrollPos();
        const TRect rowThumb{row.Bounds.Left + row.ThumbRect.Left, top + row.ThumbRect.Top,
                             row.Bounds.Left + row.ThumbRect.Right, top + row.ThumbRect.Bottom};
        TRect cellThumb{};
        for (const TFrameCellPaint& p : Frames().Model.CellsToPaint(0, Frames().GetPanel()->width()))
            if (p.Index == 0)
                cellThumb = p.Thumbnail;
        ASSERT_FALSE(cellThumb.IsEmpty());
        std::vector<uint32_t> last;
        auto check = [&](const char* Step, bool Changed) {
            SCOPED_TRACE(Step);
            QApplication::processEvents();
            if (Changed) {
                EXPECT_NE(std::find(drawn.begin(), drawn.end(), 0), drawn.end()) << "the frame's cell is drawn again";
            }
            TDIBSurface shown;
            LayerAsShown(stack, layer, doc.Transparent, shown);
            const std::vector<uint32_t> expected = StretchedPixels(shown, rowThumb.Width(), rowThumb.Height());
            EXPECT_EQ(DifferentPixels(ShownPixels(Layers(), rowThumb), expected), 0) << "the layer's row";
            // A single opaque layer: the frame shows what the layer shows.
            EXPECT_EQ(DifferentPixels(ShownPixels(*Frames().GetPanel(), cellThumb),
                                      StretchedPixels(shown, cellThumb.Width(), cellThumb.Height())),
                      0)
                << "the frame's cell";
            EXPECT_EQ(expected != last, Changed) << "the step changes what the layer shows";
            last = expected;
            drawn.clear();
        };
        check("new", true);
        // A pen stroke of several lines, black on the white picture.
        Trigger("actToolPen");
        QWidget* box = e->PaintBox;
        for (int k = 0; k < 40; k += 2) {
            QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40 + k));
            for (int i = 1; i <= 10; ++i)
                QTest::mouseMove(box, QPoint(40 + 30 * i, 40 + k + 20 * i));
            QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(340, 240 + k));
        }
        check("stroke", true);
        Trigger("actEditSelAll");
        check("select all", false);
        c.Cancel([&] { check("the dialog open", c.Previews); });
        Trigger(c.Action);
        ASSERT_GE(stack.IndexOfFloating(0), 0) << "the selection floats";
        check("the dialog cancelled", c.Previews);
        Trigger("actColNega");
        check("negative", true);
        // Moved by the keys: the lifted part moves over the hole it left.
        for (int i = 0; i < 3; ++i)
            Trigger("actEditRight");
        Trigger("actEditDown");
        ASSERT_EQ(stack.GetLayer(stack.IndexOfFloating(0))->Left, 3);
        check("moved by the keys", true);
        Trigger("actEditDeselect");
        ASSERT_LT(stack.IndexOfFloating(0), 0);
        check("deselect", false);
        Trigger("actColNega");
        check("negative again", true);
    }
}
