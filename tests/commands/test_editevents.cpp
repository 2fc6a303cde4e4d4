// The image window's events besides the mouse: the tablet's eraser end, the subtract key's
// release noticed without its key event or on the program's activation, Alt kept from the menu
// bar when the tools take it, a right click on the caption, the guide lines on deactivation,
// the wheel over the layer list and the size notices to the main window.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>

#include "commands/qt/drawstateqt.h"
#include "document/cgs.h"
#include "editor/qt/layerlist.h"
#include "editor/qt/pntbox.h"
#include "editor/toolinput.h"
#include "services/kvsettings.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/shell/qt_app.h"

using namespace kv;

namespace {

// Fixture with one 8 x 8 image open in the main window. Most tests send Qt events straight to a
// widget with sendEvent, which delivers them at once and to that widget, and then read the state
// in edit->ToolInput or in the main window.
class EditEventsTest : public kvtest::TMainWindowTest {
protected:
    void SetUp() override
    {
        // The base class has to run first: form and tmp, used right below, are its members.
        kvtest::TMainWindowTest::SetUp();
        TDIBSurface s;
        s.SetSize(8, 8, 24);
        const std::string f = tmp.Path() + "pic.bmp";
        s.SaveToFile(f);
        ASSERT_TRUE(OpenEditWindow(*form, f));
        QApplication::processEvents();
        edit = Edits().front();
    }
    void Tablet(QPointingDevice::PointerType Type)
    {
        // Qt reads the pointer type from the device and not from the event, so an eraser needs a
        // device of its own. The device may live on the stack because sendEvent returns only after
        // the event was handled.
        QPointingDevice device("pen", 7, QInputDevice::DeviceType::Stylus, Type, QInputDevice::Capability::Position,
                               1, 2);
        QTabletEvent e(QEvent::TabletPress, &device, QPointF(2, 2), edit->PaintBox->mapToGlobal(QPointF(2, 2)), 0.5, 0,
                       0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
        QApplication::sendEvent(edit->PaintBox, &e);
    }
    kv::TFormEdit* edit = nullptr;
};

TEST_F(EditEventsTest, TheTabletsEraserEndIsNotedWhileTheTabletIsUsed)
{
    const TToolWindowHooks& h = edit->ToolInput->Hooks;
    ASSERT_TRUE(h.TabletEraser);
    EXPECT_FALSE(h.TabletEraser());
    Tablet(QPointingDevice::PointerType::Eraser);
    EXPECT_TRUE(h.TabletEraser());
    Tablet(QPointingDevice::PointerType::Pen);
    EXPECT_FALSE(h.TabletEraser());
    // The last press was with the pen end, so the flag is already false here; the eraser press
    // that follows must leave it so while the setting is off.
    UseWacomTablet = false;
    Tablet(QPointingDevice::PointerType::Eraser);
    EXPECT_FALSE(h.TabletEraser());
}

TEST_F(EditEventsTest, TheSubtractModeEndsSoonAfterItsKeyIsNoLongerDown)
{
    DrawStateOf(*form)->SelectTool(ToolRectSelection);
    TFastLayerList& s = *edit->GetCurrentLayers();
    // Alt means subtract only with a selection tool and a selection to subtract from, so both are
    // prepared before the key is sent.
    s.Selection->SelectRect(TRect{1, 1, 4, 4});
    s.SetSelectionActive(true);
    edit->ScrollBox->setFocus();
    // The press reaches the window; its release goes elsewhere.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(edit->ScrollBox, &press);
    // 2 is the subtract mode. The ASSERT keeps the wait below from passing just because the mode
    // was not entered.
    ASSERT_EQ(edit->ToolInput->SelectionModifier, 2);
    QElapsedTimer clock;
    clock.start();
    // qWait runs the event loop, so the window can notice by itself that the key is up. The loop
    // ends as soon as the mode is gone, and 5 seconds only bound a failing run.
    while (edit->ToolInput->SelectionModifier != 0 && clock.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_EQ(edit->ToolInput->SelectionModifier, 0);
}

TEST_F(EditEventsTest, ARightClickOnTheCaptionOpensTheViewPopup)
{
    int popups = 0;
    // A counter takes the place of the action's handler, so the popup is counted instead of
    // opened.
    form->SetActionHandler("actViewPopup", [&popups](QAction&) { ++popups; });
    auto* sub = qobject_cast<QWidget*>(edit->parentWidget());
    ASSERT_NE(sub, nullptr);
    // The click below is at y = 2 of the subwindow, which is on the caption only if the image
    // window starts further down.
    ASSERT_GT(edit->geometry().top(), 2);
    const QPointF caption(20, 2);
    QMouseEvent right(QEvent::MouseButtonPress, caption, sub->mapToGlobal(caption), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(sub, &right);
    EXPECT_EQ(popups, 1);
    // A right click on the picture is the tools' own.
    const QPointF inside(20, edit->geometry().top() + 10);
    QMouseEvent client(QEvent::MouseButtonPress, inside, sub->mapToGlobal(inside), Qt::RightButton, Qt::RightButton,
                       Qt::NoModifier);
    QApplication::sendEvent(sub, &client);
    EXPECT_EQ(popups, 1);
}

TEST_F(EditEventsTest, AltThatTheToolsTakeNeverOpensTheMenuBar)
{
    // For each case: the tool, whether Alt picks a colour, whether a selection is active, and
    // whether Alt should then reach the menu bar.
    const struct {
        int Tool;
        bool AltPick, Selection, MenuBar;
    } cases[] = {
        {ToolPen, true, false, false},          // the pick mode
        {ToolPen, false, false, true},          // the usual menu key
        {ToolRectSelection, false, true, false},  // the subtract mode over a selection
        {ToolRectSelection, false, false, true},  // no selection to subtract from
    };
    QMenuBar* bar = form->menuBar();
    ASSERT_NE(bar, nullptr);
    for (const auto& c : cases) {
        PickColorAltClick = c.AltPick;
        DrawStateOf(*form)->SelectTool(c.Tool);
        TFastLayerList& s = *edit->GetCurrentLayers();
        if (c.Selection) {
            s.Selection->SelectRect(TRect{1, 1, 4, 4});
            s.SetSelectionActive(true);
        } else {
            s.SetSelectionActive(false);
        }
        form->activateWindow();
        edit->ScrollBox->setFocus();
        QApplication::processEvents();
        // A menu bar in Qt takes the keyboard when Alt is released with no other key in between,
        // so the press and the release are both sent.
        QTest::keyPress(edit->ScrollBox, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(edit->ScrollBox, Qt::Key_Alt, Qt::NoModifier);
        QApplication::processEvents();
        EXPECT_EQ(bar->activeAction() != nullptr, c.MenuBar) << c.Tool << " " << c.AltPick << " " << c.Selection;
        // The menu bar is left again, so that the next case starts with no active item.
        if (bar->activeAction()) {
            QTest::keyClick(bar, Qt::Key_Escape);
            QTest::keyClick(bar, Qt::Key_Escape);
            bar->setActiveAction(nullptr);
        }
        // Ends a subtract mode the case may have entered, and the lines after it end a pick mode;
        // left on, either would carry over into the next case.
        edit->ToolInput->ModifierKeyReleased();
        if (edit->ToolInput->PickMode)
            edit->ToolInput->SetColorPickMode(false);
    }
    PickColorAltClick = false;
}

TEST_F(EditEventsTest, TheProgramsActivationEndsTheSubtractMode)
{
    DrawStateOf(*form)->SelectTool(ToolRectSelection);
    edit->ToolInput->SelectionModifier = 2;
    QEvent activate(QEvent::ApplicationActivate);
    QApplication::sendEvent(qApp, &activate);
    EXPECT_EQ(edit->ToolInput->SelectionModifier, 0);
    // The other modifier stays.
    edit->ToolInput->SelectionModifier = 1;
    QApplication::sendEvent(qApp, &activate);
    EXPECT_EQ(edit->ToolInput->SelectionModifier, 1);
}

TEST_F(EditEventsTest, DeactivationTakesTheGuideLinesAwayFromTheCurrentWindow)
{
    // The rectangle is kept twice, in the tool input and in the window that draws the lines. Both
    // are set here because the deactivation has to clear both.
    edit->ToolInput->GuideRect = TRect{1, 1, 3, 3};
    edit->SetGuideRect(TRect{1, 1, 3, 3});
    ASSERT_FALSE(edit->GuideLines.empty());
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(edit, &deactivate);
    EXPECT_TRUE(edit->GuideLines.empty());
    EXPECT_EQ(edit->GuideRect, NoGuideRect);
    EXPECT_EQ(edit->ToolInput->GuideRect, NoGuideRect);
}

TEST_F(EditEventsTest, TheWheelOverTheLayerListScrollsIt36PixelsANotch)
{
    auto* list = form->findChild<TMvLayerListBox*>();
    ASSERT_NE(list, nullptr);
    // Enough rows to scroll.
    for (int i = 0; i < 12; ++i)
        edit->GetCurrentLayers()->AddLayer(true, false);
    // The layers were added directly to the document's list, so the layer list box has to be told
    // before it has enough rows to scroll.
    edit->RebuildMainLists();
    list->show();
    QApplication::processEvents();
    list->Model.SetScrollPos(100);
    // Read back and not assumed to be 100, since the position may be limited to the range the rows
    // allow.
    const int start = list->Model.GetScrollPos();
    ASSERT_GT(start, 36);
    // The event is sent to the image window although the point lies over the list, so the window
    // has to go by the global position and pass the wheel on.
    const QPointF over = list->mapToGlobal(QPointF(list->width() / 2, list->height() / 2));
    const QPointF local = edit->mapFromGlobal(over);
    const double zoom = edit->View.Zoom;
    // An angle of -120 is one notch towards the user and moves the list 36 pixels down; the
    // opposite notch must lead back to the start exactly.
    QWheelEvent down(local, over, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &down);
    EXPECT_EQ(list->Model.GetScrollPos(), start + 36);
    QWheelEvent up(local, over, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &up);
    EXPECT_EQ(list->Model.GetScrollPos(), start);
    // Over the image itself the wheel could change the zoom, so an unchanged value shows the event
    // was used for the list alone.
    EXPECT_EQ(edit->View.Zoom, zoom);
}

TEST_F(EditEventsTest, SizeChangesTellTheMainWindowWhichFollowsTheEditableWindow)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(edit->parentWidget());
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(form->PreviewChild, edit);
    // A minimised window is no document to edit: the lists and the preview let it go a turn
    // of the loop later, and take it again when it is restored or maximised.
    sub->showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(form->PreviewChild, nullptr);
    EXPECT_FALSE(Enabled("actEditFill"));
    sub->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(form->PreviewChild, edit);
    EXPECT_TRUE(Enabled("actEditFill"));
    // Minimised a second time, because going straight from minimised to maximised is a separate
    // change of state from the restore above.
    sub->showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(form->PreviewChild, nullptr);
    sub->showMaximized();
    QApplication::processEvents();
    EXPECT_EQ(form->PreviewChild, edit);
    EXPECT_TRUE(Enabled("actEditFill"));
}

TEST(ToolInputKeys, TheReleaseOfTheModifierEndsOnlyTheSubtractMode)
{
    // No window is needed here: the rule sits in TToolInput itself, which runs on a bare view.
    // Mode 1 survives the release and mode 2 falls back to 0.
    TEditView view;
    TToolInput in(view);
    in.SelectionModifier = 1;
    in.ModifierKeyReleased();
    EXPECT_EQ(in.SelectionModifier, 1);
    in.SelectionModifier = 2;
    in.ModifierKeyReleased();
    EXPECT_EQ(in.SelectionModifier, 0);
}

}  // namespace
