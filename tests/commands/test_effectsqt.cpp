// The effects dialog offscreen: its ranges on a small image, the OK rule, the synchronized
// mosaic sizes, the preview that computes the part in view as the whole effect does, the light
// moved and sized with the mouse, the values remembered between dialogs; and in the main
// window, Image > Effects and the alpha channel commands through their actions.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "commands/qt/alphacmdsqt.h"
#include "commands/qt/effectsqt.h"
#include "document/cgs.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/shell/qt_app.h"

using namespace kv;
using namespace kvtest;

namespace {

// Red changes by 7 from column to column and green by 5 from row to row, so a preview computed one
// pixel off doesn't pass for the right one.
void MakePicture(TDIBSurface& S, int W, int H)
{
    S.SetAllowSwap(false);
    S.SetSize(W, H, 24);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            S.SetPixel(x, y, uint32_t((x * 7) % 256) << 16 | uint32_t((y * 5) % 256) << 8 | uint32_t((x ^ y) & 255));
}

// Runs the dialog's steps with the remembered values put back afterwards.
struct TRememberedGuard {
    // RememberedEffect gives a reference to values that all dialogs share, so they are copied here
    // and written back at the end. The tests declare the guard before the dialog; being destroyed
    // in reverse order, the dialog is gone when the values return.
    TEffectParams Saved = RememberedEffect();
    ~TRememberedGuard() { RememberedEffect() = Saved; }
};

}  // namespace

TEST(EffectDialog, ASmallImageGivesSmallRanges)
{
    TRememberedGuard guard;
    TDIBSurface s;
    MakePicture(s, 3, 3);
    TFormEffect d;
    d.SetSurface(s);
    EXPECT_EQ(d.MosaicX->maximum(), 2);
    EXPECT_EQ(d.MosaicY->maximum(), 2);
    EXPECT_EQ(d.SpinBorder->maximum(), 1);
    EXPECT_EQ(d.SpinLightSize->maximum(), 30);
    EXPECT_EQ(d.SpinLightX->minimum(), -30);
    EXPECT_EQ(d.SpinLightY->maximum(), 30);
    // The spin box covers the full range of the depth, while the slider beside it ends at 100.
    EXPECT_EQ(d.SpinDepth->maximum(), 255);
    EXPECT_EQ(d.ScrollDepth->maximum(), 100);
}

TEST(EffectDialog, OkNeedsAnEffectAndAMosaicBlockAboveOnePixel)
{
    TRememberedGuard guard;
    // Starts from the defaults, whatever an earlier dialog left behind, so the list begins at
    // Original and OK is off.
    RememberedEffect() = TEffectParams{};
    TDIBSurface s;
    MakePicture(s, 40, 30);
    TFormEffect d;
    d.SetSurface(s);
    EXPECT_FALSE(d.btnOk->isEnabled());
    // The dialog isn't shown in this test, so isVisible would be false in any case; isVisibleTo
    // tells whether the pages would appear along with it.
    EXPECT_FALSE(d.PageControl->isVisibleTo(&d));
    d.ListBox->setCurrentRow(int(TEffectKind::Mosaic));
    EXPECT_TRUE(d.PageControl->isVisibleTo(&d));
    EXPECT_TRUE(d.PageControl->isTabVisible(1));
    EXPECT_FALSE(d.PageControl->isTabVisible(0));
    EXPECT_TRUE(d.btnOk->isEnabled());
    d.CheckSync->setChecked(true);
    // The synchronized height follows to 1, which makes the block a single pixel and turns OK off
    // again.
    d.SpinMosaicX->setValue(1);
    EXPECT_EQ(d.SpinMosaicY->value(), 1);
    EXPECT_FALSE(d.btnOk->isEnabled());
}

TEST(EffectDialog, SynchronizedMosaicTakesTheSmallerMaximum)
{
    TRememberedGuard guard;
    TDIBSurface s;
    MakePicture(s, 10, 40);
    TFormEffect d;
    d.SetSurface(s);
    d.ListBox->setCurrentRow(int(TEffectKind::Mosaic));
    d.CheckSync->setChecked(true);
    // 7 is within the height's own maximum of 20, but the width allows 5. Both parameters and the
    // controls of both sizes have to show the 5.
    d.SpinMosaicY->setValue(7);
    EXPECT_EQ(d.GetParams().MosaicWidth, 5);
    EXPECT_EQ(d.GetParams().MosaicHeight, 5);
    EXPECT_EQ(d.SpinMosaicX->value(), 5);
    EXPECT_EQ(d.MosaicY->value(), 5);
}

TEST(EffectDialog, ThePreviewComputesThePartInViewAsTheWholeEffectDoes)
{
    TRememberedGuard guard;
    TDIBSurface s;
    MakePicture(s, 600, 500);
    TFormEffect d;
    d.SetSurface(s);
    d.ListBox->setCurrentRow(int(TEffectKind::Emboss));
    // Has the pending preview computed now, so the working copy can be read without waiting for
    // it.
    d.FlushPreview();
    TDIBSurface whole;
    whole.AssignSurface(s);
    ApplyEffect(whole, d.GetParams());
    auto check = [&](const char* What) {
        const TRect v = d.VisibleArea();
        // The const_cast is there because GetPixel isn't a const method; nothing is written.
        TDIBSurface& work = const_cast<TDIBSurface&>(d.GetWorkingCopy());
        for (int y = v.Top; y < v.Bottom; y += 7)
            for (int x = v.Left; x < v.Right; x += 5)
                ASSERT_EQ(work.GetPixel(x, y), whole.GetPixel(x, y)) << What << " " << x << "," << y;
    };
    check("at the start");
    // The view's size, 365 x 341, is what the scroll limits below are derived from.
    EXPECT_EQ(d.VisibleArea(), (TRect{0, 0, 365, 341}));
    // Outside the view nothing was computed.
    EXPECT_EQ(const_cast<TDIBSurface&>(d.GetWorkingCopy()).GetPixel(500, 450), s.GetPixel(500, 450));
    // A pan with the mouse brings the rest into view.
    QTest::mousePress(d.PaintBox, Qt::LeftButton, {}, QPoint(300, 300));
    // Dragging 200 to the left and 200 up scrolls by the same amounts. Across, the limit is 600 -
    // 365 = 235, so 200 stands; down, it is cut to 159.
    QTest::mouseMove(d.PaintBox, QPoint(100, 100));
    QTest::mouseRelease(d.PaintBox, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(d.GetScroll().X, 200);
    EXPECT_EQ(d.GetScroll().Y, 159);  // 500 - 341 at most
    d.FlushPreview();
    check("after the pan");
    // The result is the whole effect.
    EXPECT_EQ(const_cast<TDIBSurface&>(d.GetResult()).GetPixel(500, 450), whole.GetPixel(500, 450));
}

TEST(EffectDialog, TheLightsRightHandleSizesTheLightOnRelease)
{
    TRememberedGuard guard;
    RememberedEffect() = TEffectParams{};
    // A known light to begin with: centre (50, 40) and radius 20, which puts the right handle at x
    // = 70.
    RememberedEffect().Light = TLightParams{50, 40, 20, 0xFFFFFF};
    TDIBSurface s;
    MakePicture(s, 120, 100);
    TFormEffect d;
    d.SetSurface(s);
    d.ListBox->setCurrentRow(int(TEffectKind::Light));
    // This test shows the dialog for real and waits for the window before it sends any mouse
    // events.
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.FlushPreview();
    // The right handle is at (70, 40); the view starts at the image's corner.
    QTest::mouseMove(d.PaintBox, QPoint(70, 40));
    EXPECT_EQ(d.GetMouseMode(), TPreviewMode::RightHandle);
    QTest::mouseMove(d.PaintBox, QPoint(50, 40));
    EXPECT_EQ(d.GetMouseMode(), TPreviewMode::MoveLight);
    // Back onto the handle before the press, because the last move left the mouse over the centre,
    // in the mode that moves the light.
    QTest::mouseMove(d.PaintBox, QPoint(70, 40));
    QTest::mousePress(d.PaintBox, Qt::LeftButton, {}, QPoint(70, 40));
    // The new radius is the distance from the centre, 82 - 50 = 32.
    QTest::mouseMove(d.PaintBox, QPoint(82, 40));
    EXPECT_EQ(d.SpinLightSize->value(), 20) << "the controls follow on release";
    QTest::mouseRelease(d.PaintBox, Qt::LeftButton, {}, QPoint(82, 40));
    EXPECT_EQ(d.SpinLightSize->value(), 32);
    EXPECT_EQ(RememberedEffect().Light.Radius, 32);
    d.FlushPreview();
    TDIBSurface whole;
    whole.AssignSurface(s);
    // The reference is drawn with the radius from the drag; false selects the form of the plain
    // light, not of the spotlight.
    whole.SpotLight(50, 40, 32, 0xFFFFFF, false);
    TDIBSurface& work = const_cast<TDIBSurface&>(d.GetWorkingCopy());
    // Row 40 runs through the centre, so the samples cover the disc from 18 to 82 as well as the
    // untouched pixels on both sides.
    for (int x = 0; x < 120; x += 3)
        ASSERT_EQ(work.GetPixel(x, 40), whole.GetPixel(x, 40)) << x;
}

TEST(EffectDialog, ParametersAreRememberedAndTheEffectOnlyWithOk)
{
    TRememberedGuard guard;
    RememberedEffect() = TEffectParams{};
    TDIBSurface s;
    MakePicture(s, 40, 30);
    {
        TFormEffect d;
        d.SetSurface(s);
        d.ListBox->setCurrentRow(int(TEffectKind::Noise));
        d.SpinNoise->setValue(33);
        // Cancelling still keeps the noise amount, but not the choice of the effect, so the next
        // dialog opens at Original.
        d.done(QDialog::Rejected);
    }
    EXPECT_EQ(RememberedEffect().NoiseAmount, 33);
    EXPECT_EQ(RememberedEffect().Effect, TEffectKind::Original);
    {
        TFormEffect d;
        d.SetSurface(s);
        EXPECT_EQ(d.ListBox->currentRow(), 0);
        d.ListBox->setCurrentRow(int(TEffectKind::Noise));
        EXPECT_EQ(d.NoiseAmount->value(), 33);
        d.done(QDialog::Accepted);
    }
    EXPECT_EQ(RememberedEffect().Effect, TEffectKind::Noise);
    // A remembered value outside the next image's range is shown clamped.
    RememberedEffect().MosaicWidth = 50;
    TDIBSurface small;
    MakePicture(small, 6, 6);
    TFormEffect d;
    d.SetSurface(small);
    // Half of 6 is 3, so the remembered 50 comes out as 3.
    EXPECT_EQ(d.GetParams().MosaicWidth, 3);
}

namespace {

class EffectWindowTest : public TMainWindowTest {
protected:
    EffectWindowTest() : TMainWindowTest(true) {}
    void SetUp() override
    {
        TMainWindowTest::SetUp();
        TDIBSurface s;
        MakePicture(s, 24, 16);
        // The picture goes through a file, so the document is opened by the main window in the
        // usual way.
        const std::string f = tmp.Path() + "pic.bmp";
        s.SaveToFile(f);
        ASSERT_TRUE(OpenEditWindow(*form, f));
        edit = Edits().back();
    }
    // Looked up again at each call, so the tests needn't keep a layer across commands.
    TCustomLayer& Layer() const { return *edit->Document->GetFrame(0)->Layers->GetRealLayer(0); }
    // Copied when the fixture is constructed, before SetUp or a test can change the remembered
    // values.
    TEffectParams saved = RememberedEffect();
    void TearDown() override
    {
        RememberedEffect() = saved;
        TMainWindowTest::TearDown();
    }
    kv::TFormEdit* edit = nullptr;
};

}  // namespace

TEST_F(EffectWindowTest, EffectsWithBlurAndOkIsOneStep)
{
    ASSERT_TRUE(Enabled("actImgFilter"));
    TDIBSurface expected;
    // Copied before the command runs, while the layer still has its original pixels.
    expected.AssignSurface(*Layer().GetSurface());
    TEffectParams blur;
    blur.Effect = TEffectKind::Blur;
    ApplyEffect(expected, blur);
    // Set up before the trigger, because the dialog is open during Trigger and has to be operated
    // from inside it.
    WhenShown<TFormEffect>([](TFormEffect& D) {
        D.ListBox->setCurrentRow(int(TEffectKind::Blur));
        D.btnOk->click();
    });
    Trigger("actImgFilter");
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
    TDIBSurface& now = *Layer().GetSurface();
    // The mask keeps the 24 colour bits of the layer's pixel, so a higher byte can't spoil the
    // comparison.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(now.GetPixel(x, y) & 0xFFFFFF, expected.GetPixel(x, y)) << x << "," << y;
    // A second run that is cancelled has to leave the count at the one step from before.
    WhenShown<TFormEffect>([](TFormEffect& D) { D.btnCancel->click(); });
    Trigger("actImgFilter");
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
}

TEST_F(EffectWindowTest, AlphaCommandsThroughTheirActions)
{
    EXPECT_FALSE(Enabled("actAlphaDel"));
    EXPECT_TRUE(Enabled("actAlphaAdd"));
    ASSERT_TRUE(Enabled("actAlphaAddDef"));
    Trigger("actAlphaAddDef");
    ASSERT_TRUE(Layer().GetSurface()->HasAlphaPlane());
    EXPECT_FALSE(Enabled("actAlphaAddDef"));
    EXPECT_TRUE(Enabled("actAlphaInvert"));
    Trigger("actAlphaInvert");
    // Inverting gives 0, so the plane added by default was at its maximum, 255.
    EXPECT_EQ(Layer().GetSurface()->GetAlphaPlane()->GetPixel(3, 3), 0u);
    Trigger("actAlphaCopy");
    ASSERT_EQ(Edits().size(), 2u);
    TFormEdit* copy = Edits().back();
    // The copied channel arrives as a document of its own, 8 bits deep and as large as the layer,
    // with the inverted plane's 0 as its pixels.
    TDIBSurface& c = *copy->Document->GetFrame(0)->Layers->GetRealLayer(0)->GetSurface();
    EXPECT_EQ(c.Width, 24);
    EXPECT_EQ(c.Height, 16);
    EXPECT_EQ(c.BitCount, 8);
    EXPECT_EQ(c.GetPixel(5, 5), 0u);
    // The copy's window is the active one now. The commands work on the active window, so the
    // first one is activated again, and the events are processed for the change to take effect.
    form->GetMdiArea()->setActiveSubWindow(form->GetMdiArea()->subWindowList(QMdiArea::CreationOrder).front());
    QApplication::processEvents();
    // Make Alpha Channel from the luminance of the current image, inverted.
    WhenShown<TFormAlphaAdd>([](TFormAlphaAdd& D) {
        D.ComboMethod->setCurrentIndex(2);
        // Qt emits activated for a choice by the user but not for setCurrentIndex, so the test
        // sends it itself.
        emit D.ComboMethod->activated(2);
        D.CheckLayer->setChecked(true);
        D.CheckInvert->setChecked(false);
        D.btnOk->click();
    });
    Trigger("actAlphaAdd");
    EXPECT_EQ(AlphaMethod, 2);
    TDIBSurface& s = *Layer().GetSurface();
    uint8_t r, g, b;
    s.PixelToRGB(s.GetPixel(4, 2), r, g, b);
    const int grey = s.GetAlphaPlane()->GetPixel(4, 2);
    // The picture has 28, 10 and 6 at (4, 2), with a mean of 14; the tolerance of 2 leaves room
    // for rounding in the conversion to grey.
    EXPECT_LE(std::abs(grey - (int(r) + g + b) / 3), 2);
    Trigger("actAlphaDel");
    EXPECT_FALSE(Layer().GetSurface()->HasAlphaPlane());
    // The deletion is a step of its own, so a single undo brings the plane back.
    Trigger("actEditUndo");
    EXPECT_TRUE(Layer().GetSurface()->HasAlphaPlane());
}
