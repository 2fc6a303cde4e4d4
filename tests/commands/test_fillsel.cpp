// Edit > Fill: the gradients, the other contents through the layer's pattern fill, the live
// limit of snapped random fills, the refusal of fills too large, and the command's preview,
// Cancel and OK in the main window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>

#include "commands/fillsel.h"
#include "commands/qt/filldlg.h"
#include "commands/qt/livepreviewqt.h"
#include "document/cgs.h"
#include "raster/dibformat.h"
#include "raster/dibsfc.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/document/doc_fixtures.h"
#include "tests/shell/qt_app.h"

using namespace kv;

namespace {

struct TOneLayer {
    TFrameList Doc;
    TFastLayerList* Stack;
    TFastLayer* Layer;
    TOneLayer(int W, int H, int Bits)
    {
        Stack = Doc.AddFrame(false)->Layers.get();
        Stack->SetSize(W, H, Bits);
        Layer = static_cast<TFastLayer*>(Stack->GetLayer(0));
    }
    TDIBSurface& S() { return *Layer->Surface; }
};

TEST(FillGradient, TopToBottomRowsAreRoundedHalvesToEven)
{
    TOneLayer l(3, 5, 24);
    TFillParams p;
    p.Contents = FillGradient;
    p.Color1 = 0;
    p.Color2 = 0xFFFFFF;
    DrawFillGradient(*l.Layer, p);
    const uint32_t want[5] = {0, 64, 128, 191, 255};
    for (int y = 0; y < 5; ++y) {
        uint8_t r, g, b;
        l.S().PixelToRGB(l.S().GetPixel(1, y), r, g, b);
        EXPECT_EQ(r, want[y]) << y;
        EXPECT_EQ(g, want[y]);
        EXPECT_EQ(b, want[y]);
    }
}

TEST(FillGradient, OtherDirectionsAndASingleLine)
{
    const struct {
        int Type, W, H, X, Y;
        uint8_t Grey;
    } cases[] = {{1, 1, 3, 0, 0, 255}, {1, 1, 3, 0, 2, 0}, {2, 3, 1, 0, 0, 0}, {3, 3, 1, 0, 0, 255},
                 {0, 2, 1, 1, 0, 0}};
    for (const auto& c : cases) {
        TOneLayer l(c.W, c.H, 24);
        TFillParams p;
        p.GradientType = c.Type;
        p.Color2 = 0xFFFFFF;
        DrawFillGradient(*l.Layer, p);
        uint8_t r, g, b;
        l.S().PixelToRGB(l.S().GetPixel(c.X, c.Y), r, g, b);
        EXPECT_EQ(r, c.Grey) << c.Type << " " << c.X << "," << c.Y;
    }
}

TEST(FillGradient, APaletteLayerNeverGetsItsTransparentIndex)
{
    for (int type : {0, 4, 5}) {
        TOneLayer l(16, 16, 8);
        TDIBSurface& s = l.S();
        // Entry 0 (transparent) is black and only black is near the gradient's dark end.
        for (int i = 0; i < 256; ++i)
            s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i == 0 ? 0 : 40 + i % 200), uint8_t(i == 0 ? 0 : 40),
                                               uint8_t(i == 0 ? 0 : 40), 0};
        s.ApplyColorTable();
        s.FillRect(TRect{0, 0, 16, 16}, 5);
        l.Layer->SetTransColor(0);
        TFillParams p;
        p.GradientType = type;
        p.Color1 = 0;
        p.Color2 = 0xFFFFFF;
        DrawFillGradient(*l.Layer, p);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_NE(s.GetPixel(x, y), 0u) << type << ": " << x << "," << y;
    }
}

TEST(FillRules, SnappedRandomFillsRenderLiveUpTo500Placements)
{
    TFillParams p;
    p.Arrange = ArrangeRandom;
    p.SnapPos = 5;
    p.SnapWidth = p.SnapHeight = 8;
    p.RandomAmount = 100;
    EXPECT_FALSE(RandomChangeRenders(p, 320, 240));  // 1200 cells
    p.RandomAmount = 40;
    EXPECT_TRUE(RandomChangeRenders(p, 320, 240));   // 480
    p.RandomAmount = 100;
    p.SnapPos = 0;
    EXPECT_TRUE(RandomChangeRenders(p, 320, 240));
    p.SnapPos = 5;
    p.Arrange = ArrangeTile;
    EXPECT_TRUE(RandomChangeRenders(p, 320, 240));
}

TEST(FillRender, ColourContentsFillFromTheSavedCopyEachTime)
{
    TOneLayer l(6, 4, 24);
    l.S().FillRect(TRect{0, 0, 6, 4}, 0x112233);
    TDIBSurface saved;
    saved.AssignSurface(l.S());
    TTileDIB tile;
    tile.SetSize(1, 1, 24);
    tile.SetPixel(0, 0, 0xFF0000);
    TFillParams p;
    RenderFill(*l.Layer, saved, &tile, p);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(l.S().GetPixel(x, y), 0xFF0000u);
    // A render that draws nothing (a missing pattern file) leaves the saved picture.
    p.Contents = FillPatternFile;
    p.FileName = "/nonexistent/pattern.png";
    RenderFill(*l.Layer, saved, &tile, p);
    EXPECT_EQ(l.S().GetPixel(2, 2), 0x112233u);
}

TEST(FillRender, HugeRandomAndNineSliceFillsAreRefused)
{
    const int64_t old = ReaderPixelLimit();
    SetReaderPixelLimit(100);
    for (int arrange : {ArrangeRandom, ArrangeNineSlice}) {
        TOneLayer l(20, 20, 24);
        l.S().FillRect(TRect{0, 0, 20, 20}, 0x445566);
        TDIBSurface saved;
        saved.AssignSurface(l.S());
        TTileDIB tile;
        tile.SetSize(1, 1, 24);
        TFillParams p;
        p.Contents = FillPatternClipboard;
        p.Arrange = arrange;
        EXPECT_THROW(RenderFill(*l.Layer, saved, &tile, p), EInvalidArgument);
        EXPECT_EQ(l.S().GetPixel(3, 3), 0x445566u);
    }
    SetReaderPixelLimit(old);
}

class FillCommandTest : public kvtest::TMainWindowTest {
protected:
    FillCommandTest() : kvtest::TMainWindowTest(true) {}
    void SetUp() override
    {
        kvtest::TMainWindowTest::SetUp();
        FillSettings = TFillParams{};
        TDIBSurface s;
        s.SetSize(8, 6, 24);
        s.FillRect(TRect{0, 0, 8, 6}, 0x336699);
        const std::string f = tmp.Path() + "pic.bmp";
        s.SaveToFile(f);
        ASSERT_TRUE(OpenEditWindow(*form, f));
        QApplication::processEvents();
        edit = Edits().front();
    }
    void TearDown() override
    {
        FillSettings = TFillParams{};
        kvtest::TMainWindowTest::TearDown();
    }
    TDIBSurface& Surface() { return *static_cast<TFastLayer*>(edit->GetCurrentLayers()->GetLayer(0))->Surface; }
    kv::TFormEdit* edit = nullptr;
};

TEST_F(FillCommandTest, CancelAfterThePreviewLeavesTheLayerAndNoStep)
{
    ASSERT_TRUE(Enabled("actEditFill"));
    bool previewed = false;
    kvtest::WhenShown<TFormFillSel>([this, &previewed](TFormFillSel& D) {
        // The preview is in the layer while the dialog shows.
        previewed = Surface().GetPixel(0, 0) != 0x336699;
        D.reject();
    });
    Trigger("actEditFill");
    EXPECT_TRUE(previewed);
    EXPECT_EQ(Surface().GetPixel(0, 0), 0x336699u);
    EXPECT_EQ(edit->Document->GetUndoCount(), 0);
}

TEST_F(FillCommandTest, ChangesShowOnThePreviewTickAndPreviewOffPutsTheLayerBack)
{
    const std::string before = kvtest::NativeBytes(*edit->Document);
    struct {
        uint32_t Shown, BeforeTick, Top, Bottom, Off, Again;
    } seen{};
    kvtest::WhenShown<TFormFillSel>([this, &seen](TFormFillSel& D) {
        seen.Shown = Surface().GetPixel(3, 5);
        D.ComboMode->setCurrentIndex(FillGradient);
        // The change waits for the timer's tick.
        seen.BeforeTick = Surface().GetPixel(3, 5);
        D.GetPreviewTimer().Tick();
        seen.Top = Surface().GetPixel(3, 0);
        seen.Bottom = Surface().GetPixel(3, 5);
        D.CheckPreview->setChecked(false);
        seen.Off = Surface().GetPixel(3, 5);
        D.CheckPreview->setChecked(true);
        seen.Again = Surface().GetPixel(3, 5);
        D.reject();
    });
    Trigger("actEditFill");
    EXPECT_NE(seen.Shown, 0x336699u);
    EXPECT_EQ(seen.BeforeTick, seen.Shown);
    EXPECT_EQ(seen.Top, 0u);
    EXPECT_EQ(seen.Bottom, 0xFFFFFFu);
    EXPECT_EQ(seen.Off, 0x336699u);
    EXPECT_EQ(seen.Again, 0xFFFFFFu);
    EXPECT_EQ(kvtest::NativeBytes(*edit->Document), before);
    EXPECT_EQ(edit->Document->GetUndoCount(), 0);
}

TEST_F(FillCommandTest, PreviewsThenOkEqualTheLastValuesAppliedOnceWithOneStep)
{
    const std::string before = kvtest::NativeBytes(*edit->Document);
    kvtest::WhenShown<TFormFillSel>([](TFormFillSel& D) {
        D.ComboMode->setCurrentIndex(FillGradient);
        D.GetPreviewTimer().Tick();
        D.ComboType->setCurrentIndex(2);
        D.GetPreviewTimer().Tick();
        D.ComboType->setCurrentIndex(3);
        D.accept();
    });
    Trigger("actEditFill");
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
    // Right to left: the last column is the first colour.
    EXPECT_EQ(Surface().GetPixel(7, 2), 0u);
    EXPECT_EQ(Surface().GetPixel(0, 2), 0xFFFFFFu);
    kvtest::ExpectUndoThenRedo(*edit->Document, before, "fill");
}

TEST_F(FillCommandTest, OkGivesOneStepAndAGradientWhenChosen)
{
    kvtest::WhenShown<TFormFillSel>([](TFormFillSel& D) {
        D.ComboMode->setCurrentIndex(FillGradient);
        D.accept();
    });
    Trigger("actEditFill");
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
    EXPECT_EQ(Surface().GetPixel(3, 0), 0u);
    EXPECT_EQ(Surface().GetPixel(3, 5), 0xFFFFFFu);
    EXPECT_EQ(FillSettings.Contents, FillGradient);
    TUndoChanges changes;
    edit->Document->Undo(changes);
    EXPECT_EQ(Surface().GetPixel(3, 5), 0x336699u);
}

TEST_F(FillCommandTest, OnASelectionOnlyTheSelectionIsFilled)
{
    TFastLayerList& s = *edit->GetCurrentLayers();
    s.Selection->SelectRect(TRect{2, 1, 5, 4});
    s.SetSelectionActive(true);
    kvtest::WhenShown<TFormFillSel>([](TFormFillSel& D) { D.accept(); });
    Trigger("actEditFill");
    edit->FinishFloating(true, true);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
            EXPECT_EQ(Surface().GetPixel(x, y) != 0x336699, inside) << x << "," << y;
        }
}

}  // namespace
