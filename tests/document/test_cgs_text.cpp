// The text layer: drawn over the stack's composite with its measured size and the selection's
// floating rectangle following the text, an empty text measured as one blank, smoothing off
// while dragged, and the opacity that marks the stack dirty. Glyphs come from an engine of
// boxes whose figures are exact.
#include <algorithm>

#include "tests/document/box_font.h"
#include "tests/document/layer_fixtures.h"

using namespace kvtest;

namespace {

class TextLayer : public ::testing::Test {
protected:
    TBoxFont Engine;
    TFontEngine* Previous = nullptr;
    TFakeStack Stack;
    TFastLayer Below{&Stack};
    TSelectLayer Sel{&Stack};
    TTextLayer Text{&Stack};

    void SetUp() override
    {
        Previous = SetFontEngine(&Engine);
        Stack.Base.SetAllowSwap(false);
        Stack.Base.SetSize(40, 30, 24);
        Stack.Base.FillRect(TRect{0, 0, 40, 30}, 0);
        Stack.Layers = {&Below, &Text};
        Stack.Selection = &Sel;
        Stack.CanvasWidth = 40;
        Stack.CanvasHeight = 30;
        Sel.SetSize(40, 30, 1);
        MakeLayerSurface(*Below.Surface, 40, 30, 24);
        Text.Font.Name = "Box";
        Text.Font.Height = -8;  // boxes 4 x 8
        Text.Font.Color = 0x00FF00;
        Text.Font.BorderColor = -1;
        Text.SetLeft(10);
        Text.SetTop(5);
    }
    void TearDown() override { SetFontEngine(Previous); }

    // The bounding box of the base pixels equal to V.
    TRect Covered(uint32_t V)
    {
        TRect r{40, 30, 0, 0};
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if (Stack.Base.GetPixel(x, y) == V)
                    r = TRect{std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
        return r;
    }
};

TEST_F(TextLayer, DrawsOverTheCompositeAndMeasuresItself)
{
    EXPECT_TRUE(Text.Temporary);
    Text.Text = "ab\ncde";
    Text.Draw(false, nullptr);
    // Glyph boxes are twice the advance wide and, the face being in the font list, the cell
    // plus the underline high: 4 + 4 + 8 = 16 wide for "cde", two lines of 9.
    EXPECT_EQ(Text.MeasuredWidth, 16);
    EXPECT_EQ(Text.MeasuredHeight, 18);
    EXPECT_EQ(Text.GetWidth(), 16);
    EXPECT_EQ(Text.GetHeight(), 18);
    EXPECT_EQ(Sel.Bounds, (TRect{10, 5, 26, 23}));
    // The boxes themselves: three of 4 x 8, the second line 9 lower.
    EXPECT_EQ(Covered(0x00FF00), (TRect{10, 5, 22, 22}));
    EXPECT_EQ(Stack.Base.GetPixel(18, 5), 0u);  // the first line has two boxes only

    // The layer's own size goes with the text it drew last.
    Text.Text = "a";
    Text.Draw(false, nullptr);
    EXPECT_EQ(Text.GetWidth(), 8);
    EXPECT_EQ(Text.GetHeight(), 9);
}

TEST_F(TextLayer, EmptyTextIsMeasuredAsOneBlank)
{
    Text.Draw(false, nullptr);
    EXPECT_EQ(Text.MeasuredWidth, 8);
    EXPECT_EQ(Text.MeasuredHeight, 9);
    EXPECT_EQ(Sel.Bounds, (TRect{10, 5, 18, 14}));
    EXPECT_EQ(Covered(0x00FF00), (TRect{40, 30, 0, 0}));
}

TEST_F(TextLayer, SmoothingIsOffWhileDragged)
{
    Text.Text = "a";
    Text.Font.Antialias = true;
    Stack.Dragging = true;
    Text.Draw(false, nullptr);
    for (const int h : Engine.Heights)
        EXPECT_EQ(h, 8);
    Engine.Heights.clear();
    Stack.Dragging = false;
    Text.Draw(false, nullptr);
    // Smoothed glyphs are drawn at the supersampled size.
    EXPECT_NE(std::find(Engine.Heights.begin(), Engine.Heights.end(), 8 * TextSupersampling), Engine.Heights.end());
    EXPECT_TRUE(Text.Font.Antialias);  // the layer's own font keeps its switch
}

TEST_F(TextLayer, OpacityMarksTheStackDirtyAndAlphaFollowsTheLayerBelow)
{
    const int dirty = Stack.DirtyCount;
    Text.SetAlpha(100);
    EXPECT_EQ(Text.GetAlpha(), 100);
    EXPECT_EQ(Text.Opacity, 100);
    EXPECT_GT(Stack.DirtyCount, dirty);

    EXPECT_FALSE(Text.HasAlpha());
    Below.Surface->CreateAlphaPlane();
    Below.SetAlphaOn(true);
    EXPECT_TRUE(Text.HasAlpha());

    auto made = Text.Create(&Stack);
    ASSERT_NE(dynamic_cast<TTextLayer*>(made.get()), nullptr);
    EXPECT_TRUE(made->Temporary);
}

TEST_F(TextLayer, DrawsIntoAGivenTarget)
{
    TDIBSurface target;
    target.SetAllowSwap(false);
    target.SetSize(20, 20, 24);
    target.FillRect(TRect{0, 0, 20, 20}, 0);
    Text.Text = "a";
    Text.SetLeft(2);
    Text.SetTop(3);
    Text.Draw(true, &target);
    EXPECT_EQ(target.GetPixel(2, 3), 0x00FF00u);
    EXPECT_EQ(target.GetPixel(5, 10), 0x00FF00u);
    EXPECT_EQ(target.GetPixel(6, 3), 0u);
    EXPECT_EQ(Covered(0x00FF00), (TRect{40, 30, 0, 0}));
}

}  // namespace
