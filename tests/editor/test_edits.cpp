// The image window in the main window, offscreen: a file opened into a sub-window, every image
// pixel an 8 x 8 block of its colour on the screen at 800 %, a one-pixel repaint, and the zoom,
// swap, fit, grid and arrangement commands reaching the active window through the actions.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>

#include "commands/qt/viewcmdsqt.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/pntbox.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

// A distinct colour per pixel, as 0x00RRGGBB.
uint32_t Colour(int X, int Y) { return 0x010000u * uint32_t(X * 20 + 10) + 0x000100u * uint32_t(Y * 30 + 5) + 0x99; }

class EditWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        StartProgramFolders(tmp);
        // A 6 x 5 24-bit picture, written by the raster core's own BMP writer.
        TDIBSurface s;
        s.SetSize(6, 5, 24);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                s.SetPixel(x, y, Colour(x, y));
        picture = tmp.Path() + "/six.bmp";
        s.SaveToFile(picture);
        form = std::make_unique<TFormMain>();
        InstallEditWindows(*form);
        InstallViewCommands(*form);
        form->resize(900, 700);
        form->show();
    }
    void TearDown() override
    {
        form.reset();
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    TFormEdit* Open()
    {
        EXPECT_TRUE(OpenEditWindow(*form, picture));
        QApplication::processEvents();
        form->UpdateActions();
        auto* edit = dynamic_cast<TFormEdit*>(form->GetEditableChild());
        // Opening fits the window to the 6 x 5 picture; the tests look at a window of the
        // design's size.
        if (edit)
            edit->parentWidget()->resize(390 + 16, 271 + 32);
        QApplication::processEvents();
        return edit;
    }
    void Trigger(const char* Name)
    {
        TriggerAction(*form, Name);
    }

    TTempFolder tmp;
    std::string picture;
    std::unique_ptr<TFormMain> form;
};

}  // namespace

TEST_F(EditWindowTest, At800PercentEveryPixelIsAnEightByEightBlockOnTheScreen)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    edit->SetZoom(800);
    QApplication::processEvents();
    ASSERT_EQ(edit->PaintBox->size(), QSize(48, 40));
    const QImage shot = edit->PaintBox->grab().toImage();
    ASSERT_EQ(shot.width(), 48);
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) != Colour(x / 8, y / 8) && ++wrong < 5)
                ADD_FAILURE() << x << "," << y << ": " << std::hex << shot.pixel(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST_F(EditWindowTest, AOnePixelChangeReachesTheScreen)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    edit->SetZoom(300);
    TFastLayerList& layers = *edit->GetCurrentLayers();
    static_cast<TFastLayer*>(layers.GetLayer(0))->Surface->SetPixel(2, 1, 0x00FF00);
    layers.Composite(Rect(2, 1, 3, 2), -1);
    edit->RefreshRect(Rect(2, 1, 3, 2), true);
    EXPECT_TRUE(edit->View.DirtyScreenRect.IsEmpty());
    const QImage shot = edit->PaintBox->grab().toImage();
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 18; ++x) {
            const uint32_t want = x / 3 == 2 && y / 3 == 1 ? 0x00FF00u : Colour(x / 3, y / 3);
            ASSERT_EQ(shot.pixel(x, y) & 0xFFFFFF, want) << x << "," << y;
        }
}

TEST_F(EditWindowTest, ZoomCommandsReachTheActiveWindow)
{
    form->UpdateActions();
    EXPECT_FALSE(form->FindAction("actViewZoomin")->isEnabled());  // no window yet
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->View.Zoom, 100);
    Trigger("actViewZoomin");
    EXPECT_EQ(edit->View.Zoom, 200);
    Trigger("actViewZoomin");
    EXPECT_EQ(edit->View.Zoom, 300);
    Trigger("actViewZoomOut");
    EXPECT_EQ(edit->View.Zoom, 200);
    Trigger("actViewActual");
    EXPECT_EQ(edit->View.Zoom, 100);
    Trigger("actViewZoomSwap");
    EXPECT_EQ(edit->View.Zoom, 200);  // the last zoom other than 100
    Trigger("actViewZoomSwap");
    EXPECT_EQ(edit->View.Zoom, 100);

    // Pixel grid: the switch, the check mark and the setting follow each other.
    QAction* grid = form->FindAction("actViewGrid");
    const bool before = GridEnabled;
    Trigger("actViewGrid");
    form->UpdateActions();
    EXPECT_EQ(edit->View.PixelGrid != 0, !before);
    EXPECT_EQ(GridEnabled, !before);
    EXPECT_EQ(grid->isChecked(), !before);
}

TEST_F(EditWindowTest, FitMakesTheClientAreaTheZoomedImage)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    // Large enough to lie above the frame's minimum size.
    edit->SetZoom(4000);
    Trigger("actWinFit");
    EXPECT_EQ(edit->size(), QSize(240, 200));
    QApplication::processEvents();
    EXPECT_EQ(edit->PaintBox->geometry(), QRect(0, 0, 240, 200));
}

TEST_F(EditWindowTest, ZoomInAndResizeWindowFitsTheWindowToTheZoomedImage)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    const QSize before = edit->size();
    edit->SetZoom(3000);
    EXPECT_EQ(edit->size(), before);  // "Fit" is off: a plain zoom keeps the size
    Trigger("actViewZoomInFit");
    EXPECT_EQ(edit->View.Zoom, 3500);
    EXPECT_EQ(edit->size(), QSize(210, 175));
    Trigger("actViewZoomInFit");
    EXPECT_EQ(edit->size(), QSize(240, 200));
    Trigger("actViewZoomOutFit");
    EXPECT_EQ(edit->View.Zoom, 3500);
    EXPECT_EQ(edit->size(), QSize(210, 175));
}

TEST_F(EditWindowTest, TheFitSettingFitsTheWindowOnEveryZoom)
{
    Fit = true;
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    const QSize before = edit->size();
    Trigger("actViewZoomSwap");  // no zoom but 100 yet: nothing
    EXPECT_EQ(edit->size(), before);
    edit->SetZoom(4000);  // as the zoom drop-down does
    EXPECT_EQ(edit->size(), QSize(240, 200));
    Trigger("actViewZoomSwap");
    EXPECT_EQ(edit->View.Zoom, 100);
    EXPECT_LT(edit->width(), 240);
    Trigger("actViewZoomSwap");
    EXPECT_EQ(edit->View.Zoom, 4000);
    EXPECT_EQ(edit->size(), QSize(240, 200));
    // Zoom Out without its resize flag keeps the size, whatever the setting.
    Trigger("actViewZoomOut");
    EXPECT_EQ(edit->View.Zoom, 3500);
    EXPECT_EQ(edit->size(), QSize(240, 200));
}

TEST_F(EditWindowTest, ASmallPictureOpensInAWindowThatShowsItsWholeCaptionAndNoScrollBars)
{
    ASSERT_TRUE(OpenEditWindow(*form, picture));
    QApplication::processEvents();
    auto* edit = dynamic_cast<TFormEdit*>(form->GetEditableChild());
    ASSERT_NE(edit, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(edit->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->windowTitle().left(7).toStdString(), "six.bmp");
    // The caption in the title bar's bold font, beside the icon and three buttons at least as
    // wide as the bar is high.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int bar = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
    EXPECT_GE(sub->width(), QFontMetrics(font).horizontalAdvance(sub->windowTitle()) + 3 * bar);
    EXPECT_FALSE(edit->View.ScrollBox.HorzBar.Visible);
    EXPECT_FALSE(edit->View.ScrollBox.VertBar.Visible);
    EXPECT_EQ(edit->PaintBox->size(), QSize(6, 5));
}

TEST_F(EditWindowTest, ArrangementsAndCloseAll)
{
    TFormEdit* first = Open();
    TFormEdit* second = Open();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Trigger("actWinTileV");
    const QList<QMdiSubWindow*> subs = form->GetMdiArea()->subWindowList();
    ASSERT_EQ(subs.size(), 2);
    EXPECT_EQ(subs[0]->y(), subs[1]->y());
    EXPECT_NE(subs[0]->x(), subs[1]->x());
    Trigger("actWinTileH");
    EXPECT_EQ(subs[0]->x(), subs[1]->x());
    EXPECT_NE(subs[0]->y(), subs[1]->y());
    Trigger("actWinCascade");
    Trigger("actWinClose");
    QApplication::processEvents();
    EXPECT_TRUE(form->GetMdiArea()->subWindowList().isEmpty());
}

TEST_F(EditWindowTest, GridSnapAndOnionSwitches)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    QAction* custom = form->FindAction("actViewCustomGrid");
    const bool shown = edit->CustomGridVisible;
    Trigger("actViewCustomGrid");
    form->UpdateActions();
    EXPECT_EQ(edit->CustomGridVisible, !shown);
    EXPECT_EQ(CustomGridVisible, !shown);
    EXPECT_EQ(custom->isChecked(), !shown);
    EXPECT_EQ(edit->GetCustomGrid() != nullptr, !shown);

    EXPECT_FALSE(edit->SnapEnabled);
    Trigger("actViewSnap");
    EXPECT_TRUE(edit->SnapEnabled);
    Trigger("actViewSnap");
    EXPECT_FALSE(edit->SnapEnabled);

    // Forward frame stores -2; toggling off and on returns to forward frame.
    Trigger("actViewOnionForward");
    EXPECT_EQ(edit->Document->OnionMode, 2);
    EXPECT_EQ(OnionMode, -2);
    form->UpdateActions();
    EXPECT_TRUE(form->FindAction("actViewOnionForward")->isChecked());
    EXPECT_FALSE(form->FindAction("actViewOnionBack")->isChecked());
    EXPECT_TRUE(form->FindAction("actViewOnion")->isChecked());
    Trigger("actViewOnion");
    EXPECT_EQ(edit->Document->OnionMode, -2);
    form->UpdateActions();
    EXPECT_FALSE(form->FindAction("actViewOnion")->isChecked());
    Trigger("actViewOnion");
    EXPECT_EQ(edit->Document->OnionMode, 2);

    // The selection outline switch needs selection mode.
    form->UpdateActions();
    EXPECT_FALSE(form->FindAction("actViewSelLine")->isEnabled());
}
