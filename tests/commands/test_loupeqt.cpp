// The loupe window in the main window, offscreen: it follows the active window's mouse point
// with the coordinate label, turning the coordinates off hides the label and lets the loupe
// grow, and the pop-up's zoom and grid items set their settings and are checked from them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFrame>
#include <QLabel>
#include <QMenu>

#include "commands/qt/loupeqt.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "services/kvsettings.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/shell/qt_app.h"

using namespace kv;
using namespace kvtest;

namespace {

// Drives the loupe window through a live main window that holds one edit window. SetUp opens a 32
// x 32 image, plain but for one red pixel at (5, 6), and makes it the preview; MoveTo then feeds
// in points as the pointer would. The tests read the results from MainLoupe: its label, its
// geometry, a grab of its pixels and its menu. LoupeZoom, LoupeGrid and LoupeShowPos are shared
// settings outside the fixture, so a test sets the ones it relies on.
class LoupeInMainWindow : public TMainWindowTest {
protected:
    void SetUp() override
    {
        TMainWindowTest::SetUp();
        form->ToolWindows[3]->show();
        edit = CreateEditWindow(*form);
        auto d = std::make_unique<TFrameList>();
        TFrame* f = d->AddFrame(false);
        f->Layers->SetSize(32, 32, 24);
        f->Layers->GetRealLayer(0)->GetSurface()->FillRect(TRect{0, 0, 32, 32}, 0x336699);
        f->Layers->GetRealLayer(0)->GetSurface()->SetPixel(5, 6, 0xFF0000);
        f->Layers->UpdateComposite();
        edit->SetDocument(std::move(d));
        // Going through null makes the next call a real change of preview, whatever was the
        // preview before.
        form->SetPreviewChild(nullptr);
        form->SetPreviewChild(edit);
        QApplication::processEvents();
    }
    void MoveTo(TPoint P)
    {
        // No mouse event is sent, so the point is stored in ToolInput as well as passed to
        // PointerMoved.
        edit->ToolInput->LastPoint = P;
        edit->PointerMoved(P);
        QApplication::processEvents();
    }
    TFormEdit* edit = nullptr;
};

}  // namespace

TEST_F(LoupeInMainWindow, FollowsTheMousePointWithItsCoordinates)
{
    ASSERT_NE(MainLoupe, nullptr);
    LoupeZoom = 8;
    LoupeGrid = false;
    MoveTo(TPoint{5, 6});
    EXPECT_EQ(MainLoupe->LabelLoupe->text(), "X:5 Y:6");
    const QImage shot = MainLoupe->PaintLoupe->grab().toImage();
    const TLoupeGeometry& g = MainLoupe->Geometry;
    // The red pixel under the cursor, inside its frames.
    const int cx = (5 - g.SrcLeft) * 8 + g.DestLeft, cy = (6 - g.SrcTop) * 8 + g.DestTop;
    // (cx, cy) is the top left of the cursor's cell. With SrcLeft 0 and DestLeft 8, cx would be 5
    // * 8 + 8 = 48, and cx + 4 the middle of the cell, clear of the frame.
    EXPECT_EQ(shot.pixel(cx + 4, cy + 4) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(cx, cy + 4) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shot.pixel(cx - 1, cy + 4) & 0xFFFFFF, 0u);
    EXPECT_EQ(shot.pixel(cx - 2, cy + 4) & 0xFFFFFF, 0x336699u);
}

TEST_F(LoupeInMainWindow, CoordinatesOffHidesTheLabelAndTheLoupeGrows)
{
    LoupeShowPos = true;
    // The setting was written directly, so the label has to be told, and the layout has to settle
    // before the height is measured.
    MainLoupe->UpdateLoupeLabel();
    QApplication::processEvents();
    const int before = MainLoupe->PaintLoupe->height();
    EXPECT_TRUE(MainLoupe->LabelLoupe->isVisible());
    MainLoupe->popLoupePosClick();
    QApplication::processEvents();
    EXPECT_FALSE(LoupeShowPos);
    EXPECT_FALSE(MainLoupe->LabelLoupe->isVisible());
    EXPECT_FALSE(MainLoupe->BevelLoupe->isVisible());
    EXPECT_GT(MainLoupe->PaintLoupe->height(), before);
    EXPECT_EQ(MainLoupe->PaintLoupe->height(), MainLoupe->Body->height());
}

TEST_F(LoupeInMainWindow, ThePopupSetsAndChecksZoomAndGrid)
{
    QMenu& m = *MainLoupe->PopupLoupe;
    m.findChild<QAction*>("popLoupeZoom24")->trigger();
    EXPECT_EQ(LoupeZoom, 24);
    const bool grid = LoupeGrid;
    m.findChild<QAction*>("popLoupeGrid")->trigger();
    EXPECT_NE(LoupeGrid, grid);
    // The menu is never opened on screen, so its handler is called by hand to renew the check
    // marks.
    MainLoupe->PopupLoupePopup();
    EXPECT_TRUE(m.findChild<QAction*>("popLoupeZoom24")->isChecked());
    EXPECT_FALSE(m.findChild<QAction*>("popLoupeZoom16")->isChecked());
    EXPECT_EQ(m.findChild<QAction*>("popLoupeGrid")->isChecked(), LoupeGrid);
    form->ToolWindows[3]->setFloating(false);
    MainLoupe->PopupLoupePopup();
    // The lock item is looked at with the window docked; an action's visible flag can be read
    // without showing the menu.
    EXPECT_TRUE(m.findChild<QAction*>("BarLock")->isVisible());
}
