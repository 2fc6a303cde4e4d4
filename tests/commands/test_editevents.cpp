// The image window's events besides the mouse: the tablet's eraser end, the subtract key's
// release noticed without its key event, and a right click on the caption.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>

#include "commands/qt/drawstateqt.h"
#include "document/cgs.h"
#include "editor/qt/pntbox.h"
#include "editor/toolinput.h"
#include "services/kvsettings.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/shell/qt_app.h"

using namespace kv;

namespace {

class EditEventsTest : public kvtest::TMainWindowTest {
protected:
    void SetUp() override
    {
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
    UseWacomTablet = false;
    Tablet(QPointingDevice::PointerType::Eraser);
    EXPECT_FALSE(h.TabletEraser());
}

TEST_F(EditEventsTest, TheSubtractModeEndsSoonAfterItsKeyIsNoLongerDown)
{
    DrawStateOf(*form)->SelectTool(ToolRectSelection);
    TFastLayerList& s = *edit->GetCurrentLayers();
    s.Selection->SelectRect(TRect{1, 1, 4, 4});
    s.SetSelectionActive(true);
    edit->ScrollBox->setFocus();
    // The press reaches the window; its release goes elsewhere.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(edit->ScrollBox, &press);
    ASSERT_EQ(edit->ToolInput->SelectionModifier, 2);
    QElapsedTimer clock;
    clock.start();
    while (edit->ToolInput->SelectionModifier != 0 && clock.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_EQ(edit->ToolInput->SelectionModifier, 0);
}

TEST_F(EditEventsTest, ARightClickOnTheCaptionOpensTheViewPopup)
{
    int popups = 0;
    form->SetActionHandler("actViewPopup", [&popups](QAction&) { ++popups; });
    auto* sub = qobject_cast<QWidget*>(edit->parentWidget());
    ASSERT_NE(sub, nullptr);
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

TEST(ToolInputKeys, TheReleaseOfTheModifierEndsOnlyTheSubtractMode)
{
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
