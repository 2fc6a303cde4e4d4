// The Resample and Enlarge Canvas dialogs' arithmetic and the crop rectangle.
#include "commands/canvassize.h"

#include <gtest/gtest.h>

#include "raster/dibsfc.h"
#include "platform/sysutils.h"

using namespace kv;

namespace {

// Builds the state a freshly opened dialog has for an image of the given size. KeepAspect is set
// before SetCurrentSize, so the aspect rule is already in force when the sizes are filled in, and
// each test then plays the user's edits on the result.
TResampleState Dialog(int Width, int Height, bool KeepAspect = true)
{
    TResampleState s;
    s.KeepAspect = KeepAspect;
    s.SetCurrentSize(Width, Height);
    return s;
}

// The four linked edits as one value, so a single comparison catches an edit that updated one
// field and left another stale.
struct TSizes {
    int Width, Height, PercentWidth, PercentHeight;
    friend bool operator==(const TSizes&, const TSizes&) = default;
};

TSizes Sizes(const TResampleState& S) { return {S.Width, S.Height, S.PercentWidth, S.PercentHeight}; }

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TSizes. A failure then reads "33 x 16 (33% x 32%)" instead of raw bytes.
void PrintTo(const TSizes& S, std::ostream* Out)
{
    *Out << S.Width << " x " << S.Height << " (" << S.PercentWidth << "% x " << S.PercentHeight << "%)";
}

}  // namespace

// An exact half goes to the even neighbour: 33 / 2 = 16.5 gives 16, but 35 / 2 = 17.5 gives 18.
// The slightest excess decides normally, so 1650 / 100 gives 16 and 1651 / 100 gives 17. Negative
// values mirror this, with -16.5 becoming -16.
TEST(CanvasSizeRound, QuotientsRoundHalvesToTheEvenNeighbour)
{
    struct TCase {
        int64_t X, Y, Expected;
    };
    const TCase cases[] = {{33, 2, 16}, {35, 2, 18}, {1650, 100, 16}, {1651, 100, 17}, {1649, 100, 16},
                           {5, 10, 0},  {15, 10, 2}, {-33, 2, -16},  {-35, 2, -18},   {7, 1, 7},
                           {2, 3, 1},   {1, 3, 0}};
    for (const TCase& c : cases)
        EXPECT_EQ(RoundQuotient(c.X, c.Y), c.Expected) << c.X << " / " << c.Y;
}

TEST(ResampleDialog, EachEditKeepsTheOthersInStep)
{
    struct TCase {
        const char* What;
        int CurWidth, CurHeight;
        bool KeepAspect;
        // The edit handler under test, held as a member pointer so that one table covers all four
        // edits.
        void (TResampleState::*Change)(int);
        int Value;
        TSizes Expected;
    };
    const TCase cases[] = {
        // 16.5 rounds to 16, and 16 of 50 is 32 %.
        {"width 33 of 100 x 50", 100, 50, true, &TResampleState::WidthChanged, 33, {33, 16, 33, 32}},
        {"width percent 150", 100, 50, true, &TResampleState::PercentWidthChanged, 150, {150, 75, 150, 150}},
        {"height 25 of 100 x 50", 100, 50, true, &TResampleState::HeightChanged, 25, {50, 25, 50, 50}},
        {"height percent 10", 100, 50, true, &TResampleState::PercentHeightChanged, 10, {10, 5, 10, 10}},
        {"width without aspect", 100, 50, false, &TResampleState::WidthChanged, 200, {200, 50, 200, 100}},
        {"height percent without aspect", 100, 50, false, &TResampleState::PercentHeightChanged, 50,
         {100, 25, 100, 50}},
        // Clamped by the edits' ranges: the percent edits to 10000, the pixel ones to 20000.
        {"width beyond the range", 1, 100, true, &TResampleState::WidthChanged, 30000, {20000, 20000, 10000, 10000}},
        {"percent beyond the range", 100, 100, true, &TResampleState::PercentWidthChanged, 20000,
         {10000, 10000, 10000, 10000}},
        {"width 0", 100, 50, true, &TResampleState::WidthChanged, 0, {1, 1, 1, 2}},
        // A 1-pixel-high result never becomes 0 pixels.
        {"tiny percent", 3, 3, true, &TResampleState::PercentWidthChanged, 1, {1, 1, 1, 1}},
    };
    // Each case starts from a new state, because an edit also rewrites the other fields. For
    // "width beyond the range", 30000 is cut to 20000 pixels, which is 2000000 % of 1 and is cut
    // to 10000. For "width 0" the width becomes 1, the height 50 * 1 / 100 = 0.5 rounds to 0 and
    // is raised to 1, and 1 of 50 is 2 %.
    for (const TCase& c : cases) {
        TResampleState s = Dialog(c.CurWidth, c.CurHeight, c.KeepAspect);
        (s.*c.Change)(c.Value);
        EXPECT_EQ(Sizes(s), c.Expected) << c.What;
    }
}

// A percentage is a quotient by the current size, so with a size of 0 there is nothing to divide
// by. The width edit leaves the percentage at 100, and the percent edit leaves the height at its
// lower bound of 1.
TEST(ResampleDialog, NothingFollowsWhileTheCurrentSizeIsZero)
{
    TResampleState s = Dialog(0, 0);
    s.WidthChanged(40);
    s.PercentHeightChanged(300);
    EXPECT_EQ(s.PercentWidth, 100);
    EXPECT_EQ(s.Height, 1);
}

// Switching the option on keeps the width and recomputes the height from it, discarding what was
// typed as height: 40 becomes 16 here, half of 33 rounded to even.
TEST(ResampleDialog, SwitchingKeepAspectOnMakesTheHeightFollow)
{
    TResampleState byPixel = Dialog(100, 50, false);
    byPixel.WidthChanged(33);
    byPixel.HeightChanged(40);
    byPixel.SetKeepAspect(true);
    EXPECT_EQ(Sizes(byPixel), (TSizes{33, 16, 33, 32}));

    TResampleState byPercent = Dialog(100, 50, false);
    // In percent mode the width percentage is the source, so 150 replaces the 20 typed for the
    // height and 50 pixels become 75.
    byPercent.ByPercent = true;
    byPercent.PercentWidthChanged(150);
    byPercent.PercentHeightChanged(20);
    byPercent.SetKeepAspect(true);
    EXPECT_EQ(Sizes(byPercent), (TSizes{150, 75, 150, 150}));

    // Switching the option off recomputes nothing; the sizes stay as the last linked edit left
    // them.
    TResampleState off = Dialog(100, 50, true);
    off.WidthChanged(10);
    off.SetKeepAspect(false);
    EXPECT_EQ(Sizes(off), (TSizes{10, 5, 10, 10}));
}

// The test is whether the size differs from the current one, not whether something was edited:
// going to 101 % and back to 100 % disables OK again.
TEST(ResampleDialog, OkNeedsANewSize)
{
    TResampleState s = Dialog(100, 50);
    EXPECT_FALSE(s.CanApply());
    s.PercentWidthChanged(101);
    EXPECT_TRUE(s.CanApply());
    s.PercentWidthChanged(100);
    EXPECT_FALSE(s.CanApply());
    // With the aspect released, the height edit leaves the width at 100, which shows that a change
    // of one side is enough.
    s.KeepAspect = false;
    s.HeightChanged(51);
    EXPECT_TRUE(s.CanApply());
}

// The picture depends on where a button lies relative to the anchor. Picture 4 is the anchor
// itself, and one column or row away changes the index by 1 or 3. With anchor 0, button 1 shows 5
// and button 3 shows 7, while button 2 is two columns away and shows nothing.
TEST(EnlargeCanvasDialog, AnchorButtonsShowTheCentreMarkAndArrowsAwayFromIt)
{
    // Rows of the nine buttons; -1 is a button without a picture.
    const int centre[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const int topLeft[9] = {4, 5, -1, 7, 8, -1, -1, -1, -1};
    const int bottomRight[9] = {-1, -1, -1, -1, 0, 1, -1, 3, 4};
    const int top[9] = {3, 4, 5, 6, 7, 8, -1, -1, -1};
    for (int b = 0; b < 9; ++b) {
        EXPECT_EQ(AnchorButtonImage(b, CanvasAnchorCentre), centre[b]) << b;
        EXPECT_EQ(AnchorButtonImage(b, 0), topLeft[b]) << b;
        EXPECT_EQ(AnchorButtonImage(b, 8), bottomRight[b]) << b;
        EXPECT_EQ(AnchorButtonImage(b, 1), top[b]) << b;
    }
}

// The lower bound is the current side and the upper one is 20000, unless the current side is
// already larger: a 25000 pixel side stays at 25000 instead of being cut down.
TEST(EnlargeCanvasDialog, TheCanvasOnlyGrowsAndOkNeedsANewSize)
{
    EXPECT_EQ(ClampCanvasSide(5, 10), 10);
    EXPECT_EQ(ClampCanvasSide(13, 10), 13);
    EXPECT_EQ(ClampCanvasSide(30000, 10), 20000);
    EXPECT_EQ(ClampCanvasSide(30000, 25000), 25000);
    EXPECT_FALSE(CanEnlargeCanvas(10, 10, 10, 10));
    EXPECT_TRUE(CanEnlargeCanvas(10, 11, 10, 10));
    EXPECT_TRUE(CanEnlargeCanvas(11, 10, 10, 10));
}

// The anchor's column and row choose none, half or all of the growth. Growing 10 to 13 adds 3, so
// the offsets across are 0, 1 and 3; the half is rounded down and the odd pixel falls on the right
// or bottom.
TEST(EnlargeCanvasDialog, TheOldImageIsPlacedByTheAnchor)
{
    // 10 x 10 grown to 13 x 14 at each anchor, row by row from the top-left.
    const TPoint expected[9] = {{0, 0}, {1, 0}, {3, 0}, {0, 2}, {1, 2}, {3, 2}, {0, 4}, {1, 4}, {3, 4}};
    for (int a = 0; a < 9; ++a)
        EXPECT_EQ(CanvasAnchorOffset(a, 10, 10, 13, 14), expected[a]) << a;
    EXPECT_EQ(CanvasAnchorOffset(CanvasAnchorCentre, 10, 10, 13, 13), (TPoint{1, 1}));
    EXPECT_EQ(CanvasAnchorOffset(8, 10, 10, 13, 13), (TPoint{3, 3}));
    // Only 0 to 8 name an anchor; the indexes just outside on both sides must throw.
    EXPECT_THROW(CanvasAnchorOffset(9, 10, 10, 13, 13), EInvalidArgument);
    EXPECT_THROW(CanvasAnchorOffset(-1, 10, 10, 13, 13), EInvalidArgument);
}

TEST(EnlargeCanvasDialog, TheSurfacePutsItsPixelsWhereTheAnchorSays)
{
    // A 2 x 2 8-bit image of values 1..4 on a 5 x 4 canvas filled with 9, at each anchor.
    for (int a = 0; a < 9; ++a) {
        TDIBSurface s;
        s.SetSize(2, 2, 8);
        // The four pixels get distinct values, none equal to the fill 9, so a shifted, swapped or
        // lost pixel shows up.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                s.SetPixel(x, y, static_cast<uint32_t>(1 + y * 2 + x));
        s.ResizeCanvas(5, 4, a, 9);
        const TPoint o = CanvasAnchorOffset(a, 2, 2, 5, 4);
        // The offsets are worked out here independently: the growth is 3 across and 2 down, giving
        // 0, 1, 3 and 0, 1, 2.
        const int ox = a % 3 == 0 ? 0 : a % 3 == 1 ? 1 : 3, oy = a / 3 == 0 ? 0 : a / 3 == 1 ? 1 : 2;
        ASSERT_EQ(o, (TPoint{ox, oy})) << a;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool inside = x >= ox && x < ox + 2 && y >= oy && y < oy + 2;
                const uint32_t want = inside ? static_cast<uint32_t>(1 + (y - oy) * 2 + (x - ox)) : 9u;
                EXPECT_EQ(s.GetPixel(x, y), want) << "anchor " << a << " at " << x << ", " << y;
            }
    }
}

// Right and bottom are exclusive. A selection starting at column 20 of a 20 wide canvas is
// therefore already outside, and it gives the same empty rectangle as a selection without width.
TEST(CropToSelection, TheRectangleIsTheSelectionInsideTheCanvas)
{
    struct TCase {
        TRect Selection, Expected;
    };
    const TCase cases[] = {{{2, 3, 8, 9}, {2, 3, 8, 9}},
                           {{-5, -5, 4, 4}, {0, 0, 4, 4}},
                           {{6, 8, 40, 40}, {6, 8, 20, 10}},
                           {{20, 0, 30, 5}, {}},
                           {{5, 5, 5, 9}, {}}};
    for (const TCase& c : cases)
        EXPECT_EQ(CropRectangle(c.Selection, 20, 10), c.Expected)
            << c.Selection.Left << "," << c.Selection.Top << "," << c.Selection.Right << "," << c.Selection.Bottom;
}

// The selection is judged after clipping to the canvas: the larger one covers everything, so there
// is nothing to crop, and the outside one leaves nothing to keep.
TEST(CropToSelection, EnabledInSelectionModeWithAnUnchangedFloatAndAPartOfTheCanvas)
{
    const TRect part{1, 1, 5, 5}, whole{0, 0, 20, 10}, larger{-1, -1, 30, 30}, outside{25, 0, 30, 5};
    EXPECT_TRUE(CanCropToSelection(true, true, part, 20, 10));
    EXPECT_FALSE(CanCropToSelection(false, true, part, 20, 10));
    EXPECT_FALSE(CanCropToSelection(true, false, part, 20, 10));
    EXPECT_FALSE(CanCropToSelection(true, true, whole, 20, 10));
    EXPECT_FALSE(CanCropToSelection(true, true, larger, 20, 10));
    EXPECT_FALSE(CanCropToSelection(true, true, outside, 20, 10));
}
