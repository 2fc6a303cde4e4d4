// The status bar's texts and sizes: the cursor information, the hint panel's width, the
// progress bar and the long part of a hint.
#include <gtest/gtest.h>

#include "shell/statusinfo.h"

using namespace kv;

// Compares the status bar's text and size helpers with fixed strings and numbers. The cursor text
// is assembled from a position, a grid, a colour depth and a frame index, and parts without data
// are left out. The size and hint helpers take plain values, and the two tests share no state.
TEST(CursorInfo, Texts)
{
    const TCursorGrid noGrid;
    TCursorGrid grid16;
    grid16.CellWidth = grid16.CellHeight = 16;
    TCursorGrid snap16 = grid16;
    // Snap adds the rectangle in cells: 32x8 pixels at (16,32) become 2x0 cells at (1,2), because
    // 8 / 16 is cut to 0.
    snap16.Snap = true;
    // A raw value of -1 drops the colour part; otherwise the depth sets the number of hex digits,
    // such as four at 15 bits and six at 24. Frame is zero-based, so 1 of 3 reads 2/3. With
    // 16-pixel cells, x 35 lies in column 2, and x -3 shows as *.
    struct TCase {
        TCursorInfo Info;
        TCursorGrid Grid;
        int Bpp;
        int Frame, Frames;
        const char* Text;
    } cases[] = {
        {{3, 4, {}, 0, 0x102030, 5, -1}, noGrid, 8, 0, 1, "( 3,4 ) R:016 G:032 B:048  [005 (05h)]  Frame:1/1"},
        {{-1, 7, {}, 0, 0, -1, -1}, noGrid, 24, 0, 1, "( -1,7 )  Frame:1/1"},
        {{35, 0, {}, 0, 0, -1, -1}, grid16, 24, 1, 3, "( 35,0 [2,0] )  Frame:2/3"},
        {{-3, 20, {}, 0, 0, -1, -1}, grid16, 24, 0, 1, "( -3,20 [*,1] )  Frame:1/1"},
        {{1, 2, {}, 0, 0xFF8000, 0x7C00, -1}, noGrid, 15, 0, 1, "( 1,2 ) R:255 G:128 B:000  [7C00h]  Frame:1/1"},
        {{1, 2, {}, 0, 0xABCDEF, 0xABCDEF, -1}, noGrid, 24, 0, 1, "( 1,2 ) R:171 G:205 B:239  [ABCDEFh]  Frame:1/1"},
        {{1, 2, {}, 0, 0x010203, 0x80010203, 128}, noGrid, 32, 0, 1,
         "( 1,2 ) R:001 G:002 B:003 A:128  [80010203h]  Frame:1/1"},
        {{0, 0, {2, 3, 10, 1}, 1, 0, -1, -1}, noGrid, 24, 0, 1, "( 0,0 )  x:2 y:3  Length:10  Stair-step:1  Frame:1/1"},
        {{0, 0, {2, 3, 10, 0}, 1, 0, -1, -1}, noGrid, 24, 0, 1, "( 0,0 )  x:2 y:3  Length:10  Frame:1/1"},
        {{0, 0, {16, 32, 48, 40}, 0, 0, -1, -1}, grid16, 24, 0, 1, "( 0,0 [0,0] )  (16,32) 32x8  Frame:1/1"},
        {{0, 0, {16, 32, 48, 40}, 0, 0, -1, -1}, snap16, 24, 0, 1,
         "( 0,0 [0,0] )  (16,32) 32x8 [(1,2) 2x0]  Frame:1/1"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FormatCursorInfo(c.Info, c.Grid, c.Bpp, "Frame", c.Frame, c.Frames), c.Text);
}

TEST(StatusBar, PanelSizes)
{
    EXPECT_EQ(HintPanelWidth(900), 500);
    EXPECT_EQ(HintPanelWidth(300), 100);
    EXPECT_EQ(HintPanelWidth(1200), 600);
    // The percentage comes first, then the full width: 33 percent of 50 is 16.5, cut to 16.
    EXPECT_EQ(ProgressBarWidth(50, 100), 50);
    EXPECT_EQ(ProgressBarWidth(0, 100), 0);
    EXPECT_EQ(ProgressBarWidth(-4, 100), 0);
    EXPECT_EQ(ProgressBarWidth(33, 50), 16);
    EXPECT_EQ(ProgressBarWidth(100, 77), 77);
    EXPECT_EQ(LongHint("New|Makes a new image"), "Makes a new image");
    EXPECT_EQ(LongHint("Just one"), "Just one");
}
