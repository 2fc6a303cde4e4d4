// The palette grid's model: layout sizes, the picture of cells, crossed-out cells and marks,
// hover and click positions, picks and their events, the colour count's resets, the nearest
// colour, exact colour search and the gradient.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/paletbox.h"

using namespace kv;

namespace {

std::vector<TRGBQuad> Ramp(int N)
{
    std::vector<TRGBQuad> t;
    t.resize(size_t(N));
    for (int i = 0; i < N; ++i)
        t[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(2 * i), uint8_t(255 - i), 0};
    return t;
}

uint32_t At(const TPaletBoxGrid& G, const std::vector<uint32_t>& P, int X, int Y)
{
    return P[size_t(Y) * size_t(G.Width) + size_t(X)];
}

// Records the events in order.
struct TEvents {
    explicit TEvents(TPaletBoxGrid& G)
    {
        G.OnChangeIndex = [this](int C) { Log += "change" + std::to_string(C) + " "; };
        G.OnSelFirst = [this] { Log += "first "; };
        G.OnSelSecond = [this] { Log += "second "; };
        G.OnSelBack = [this] { Log += "back "; };
    }
    std::string Log;
};

}  // namespace

TEST(PaletBoxGrid, LayoutSizes)
{
    struct TCase {
        int Count, Cols, Tip;
        bool Grid;
        int Rows;
        int W, H;
    };
    const TCase cases[] = {
        {16, 16, 10, true, 0, 161, 11},
        {256, 16, 12, false, 0, 192, 192},
        {20, 16, 12, false, 0, 192, 24},
        {2, 2, 12, false, 0, 24, 12},
        {256, 16, 12, true, 4, 193, 49},
        {256, 16, 3, false, 0, 64, 64},  // the cell size is at least 4
    };
    for (const TCase& c : cases) {
        TPaletBoxGrid g;
        g.SetColorCount(c.Count);
        g.SetColCount(c.Cols);
        g.SetTipSize(c.Tip);
        g.SetGrid(c.Grid);
        g.SetVisibleRowCount(c.Rows);
        EXPECT_EQ(g.Width, c.W) << c.Count << " " << c.Tip;
        EXPECT_EQ(g.Height, c.H) << c.Count << " " << c.Tip;
        EXPECT_EQ(g.Image.size(), size_t(c.W) * size_t(c.H));
    }
}

TEST(PaletBoxGrid, ColumnCountLimits)
{
    TPaletBoxGrid g;
    g.SetColorCount(16);
    g.SetColCount(40);
    EXPECT_EQ(g.GetColCount(), 16);
    g.SetColCount(0);
    EXPECT_EQ(g.GetColCount(), 1);
    g.SetColCount(-3);
    EXPECT_EQ(g.GetColCount(), 1);
}

TEST(PaletBoxGrid, CellsAndCrossedOutCells)
{
    TPaletBoxGrid g;
    const auto ramp = Ramp(20);
    g.SetColorCount(20);
    g.SetColors(0, 20, ramp.data());
    g.SetHideSelected(true);
    const std::vector<uint32_t> p = g.Picture();
    // Entry 17 is the second row's second cell: (12..23, 12..23), colour 0x00RRGGBB.
    const uint32_t e17 = uint32_t(255 - 17) << 16 | uint32_t(34) << 8 | 17;
    EXPECT_EQ(At(g, p, 12, 12), e17);
    EXPECT_EQ(At(g, p, 23, 23), e17);
    // The second row holds 4 colours and 12 silver cells crossed by grey diagonals.
    const int x = 12 * 4, y = 12;
    EXPECT_EQ(At(g, p, x, y), 0xC0C0C0u);
    EXPECT_EQ(At(g, p, x + 1, y + 1), 0x808080u);
    EXPECT_EQ(At(g, p, x + 11, y + 1), 0x808080u);
    EXPECT_EQ(At(g, p, x + 1, y + 11), 0x808080u);
    EXPECT_EQ(At(g, p, x + 5, y + 2), 0xC0C0C0u);
    for (int cell = 4; cell < 16; ++cell)
        EXPECT_EQ(At(g, p, 12 * cell + 6, 18), 0x808080u) << cell;
}

TEST(PaletBoxGrid, GridLinesBetweenCells)
{
    TPaletBoxGrid g;
    const auto ramp = Ramp(16);
    g.SetColorCount(16);
    g.SetColors(0, 16, ramp.data());
    g.SetTipSize(10);
    g.SetGrid(true);
    g.SetGridColor(0x0000FF);  // red, red in the low byte
    g.SetHideSelected(true);
    const std::vector<uint32_t> p = g.Picture();
    for (int col = 0; col <= 16; ++col)
        EXPECT_EQ(At(g, p, col * 10, 5), 0xFF0000u) << col;
    EXPECT_EQ(At(g, p, 5, 0), 0xFF0000u);
    EXPECT_EQ(At(g, p, 5, 10), 0xFF0000u);
    const uint32_t e3 = uint32_t(252) << 16 | uint32_t(6) << 8 | 3;
    EXPECT_EQ(At(g, p, 31, 1), e3);
    EXPECT_EQ(At(g, p, 39, 9), e3);
}

TEST(PaletBoxGrid, SelectionMarks)
{
    TPaletBoxGrid g;
    g.SetColorCount(32);
    g.SetItemIndex(1);
    g.SetSecondIndex(18);
    const std::vector<uint32_t> p = g.Picture();
    // First: black frame of side 13 at (12, 0), white frame of side 11 inside.
    EXPECT_EQ(At(g, p, 12, 0), 0u);
    EXPECT_EQ(At(g, p, 24, 12), 0u);
    EXPECT_EQ(At(g, p, 13, 1), 0xFFFFFFu);
    EXPECT_EQ(At(g, p, 23, 11), 0xFFFFFFu);
    // Second: white diagonal from (x + 1, y + 1), black one just below it; cell (24, 12).
    EXPECT_EQ(At(g, p, 25, 13), 0xFFFFFFu);
    EXPECT_EQ(At(g, p, 35, 23), 0xFFFFFFu);
    EXPECT_EQ(At(g, p, 25, 14), 0u);
    EXPECT_EQ(At(g, p, 34, 23), 0u);
    g.SetHideSelected(true);
    EXPECT_EQ(g.Picture(), g.Image);
}

TEST(PaletBoxGrid, HoverIndex)
{
    TPaletBoxGrid g;  // 256 entries, 16 columns, 12 pixels: 192 x 192
    struct TCase {
        int X, Y, Index;
    };
    const TCase cases[] = {
        {0, 0, 0}, {11, 11, 0}, {12, 0, 1}, {0, 12, 16}, {191, 191, 255}, {500, 500, 255},
        {-5, 0, 0}, {-13, 0, -1}, {0, -13, -16},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(g.IndexAt(c.X, c.Y), c.Index) << c.X << "," << c.Y;
}

TEST(PaletBoxGrid, ClicksPickAndRaise)
{
    TPaletBoxGrid g;
    g.SetColorCount(20);
    TEvents e(g);
    g.MouseDown(false, false, 30, 14);  // cell 2 + 16
    EXPECT_EQ(g.GetItemIndex(), 18);
    g.MouseDown(true, false, 5, 5);
    EXPECT_EQ(g.GetSecondIndex(), 0);
    // Ctrl without the background switch picks the first colour; with it, the background.
    g.MouseDown(false, true, 13, 1);
    EXPECT_EQ(g.GetItemIndex(), 1);
    g.BackEnabled = true;
    g.MouseDown(false, true, 40, 1);
    EXPECT_EQ(g.BackIndex, 3);
    EXPECT_EQ(g.GetItemIndex(), 1);
    // The same cell again still raises; cells after the last entry do nothing.
    g.MouseDown(false, false, 13, 1);
    g.MouseDown(false, false, 12 * 5, 13);
    EXPECT_EQ(g.GetItemIndex(), 1);
    EXPECT_EQ(e.Log, "change1 first change2 second change1 first change4 back change1 first ");
    // Right clicks with the second colour switched off: nothing.
    g.SetSecondEnabled(false);
    EXPECT_EQ(g.GetSecondIndex(), -1);
    e.Log.clear();
    g.MouseDown(true, false, 5, 5);
    EXPECT_EQ(g.GetSecondIndex(), -1);
    EXPECT_EQ(e.Log, "");
}

TEST(PaletBoxGrid, ClicksCountTheShownRows)
{
    TPaletBoxGrid g;
    g.SetVisibleRowCount(2);
    g.SetVisibleRowIndex(3);
    EXPECT_EQ(g.GetVisibleRowIndex(), 3);
    g.MouseDown(false, false, 0, 12);
    EXPECT_EQ(g.GetItemIndex(), 64);
    EXPECT_EQ(g.CellAt(12, 0), 49);
    g.SetVisibleRowCount(0);
    EXPECT_EQ(g.GetVisibleRowIndex(), 0);
}

TEST(PaletBoxGrid, FewerColoursResetIndexes)
{
    TPaletBoxGrid g;
    TEvents e(g);
    g.SetItemIndex(200);
    g.SetSecondIndex(3);
    g.SetColorCount(16);
    EXPECT_EQ(g.GetItemIndex(), 0);
    EXPECT_EQ(g.GetSecondIndex(), 3);
    EXPECT_EQ(g.GetColCount(), 16);
    EXPECT_EQ(e.Log, "change7 first ");
    // Only the second reset: its event follows.
    e.Log.clear();
    g.SetSecondIndex(10);
    g.SetColorCount(4);
    EXPECT_EQ(e.Log, "change7 second ");
    EXPECT_EQ(g.GetColCount(), 4);
    // None reset, or the same count: no event.
    e.Log.clear();
    g.SetColorCount(4);
    g.SetColorCount(200);
    EXPECT_EQ(e.Log, "");
}

TEST(PaletBoxGrid, NearestIndexAgainstAHandMadePalette)
{
    // Black, white, red, green, blue, grey, and a dark red.
    const TRGBQuad table[7] = {{0, 0, 0, 0},   {255, 255, 255, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},
                               {255, 0, 0, 0}, {128, 128, 128, 0}, {0, 0, 100, 0}};
    TPaletBoxGrid g;
    g.SetColors(0, 7, table);
    g.SetColorCount(7);
    struct TCase {
        TColor Color;  // red low
        int Index;
    };
    const TCase cases[] = {
        {0x000000, 0}, {0xFFFFFF, 1}, {0x0000F0, 2}, {0x00E010, 3}, {0xFF0000, 4},
        {0x7F7F7F, 5}, {0x000060, 6}, {0x000032, 0},  // red 50: as far from black as from red 100
        {0x000033, 6}, {0xB0B0B0, 5}, {0xC0C0C0, 1}, {0xD0D0D0, 1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(g.NearestIndex(c.Color), c.Index) << std::hex << c.Color;
    // Entries beyond the colour count are never the answer.
    g.SetColorCount(4);
    EXPECT_EQ(g.NearestIndex(0xFF0000), 0);
    EXPECT_EQ(g.NearestIndex(0x7F7F7F), 0);
    EXPECT_EQ(g.NearestIndex(0x808080), 1);
}

TEST(PaletBoxGrid, NearestIndexTieGoesToTheLowerEntry)
{
    const TRGBQuad table[3] = {{0, 0, 10, 0}, {0, 0, 30, 0}, {0, 0, 20, 0}};
    TPaletBoxGrid g;
    g.SetColors(0, 3, table);
    g.SetColorCount(3);
    EXPECT_EQ(g.NearestIndex(0x000019), 1);  // 25: 30 and 20 are both 5 away
    EXPECT_EQ(g.NearestIndex(0x00000F), 0);  // 15: 10 and 20 are both 5 away
}

TEST(PaletBoxGrid, IndexOfColorIgnoresReservedByteAndHiddenEntries)
{
    TPaletBoxGrid g;
    const TRGBQuad table[4] = {{1, 2, 3, 9}, {4, 5, 6, 0}, {7, 8, 9, 0}, {4, 5, 6, 0}};
    g.SetColors(0, 4, table);
    g.SetColorCount(3);
    EXPECT_EQ(g.IndexOfColor(0x030201), 0);
    EXPECT_EQ(g.IndexOfColor(0x77030201), 0);
    EXPECT_EQ(g.IndexOfColor(0x060504), 1);
    EXPECT_EQ(g.IndexOfColor(0x090807), 2);
    g.SetColorCount(2);
    EXPECT_EQ(g.IndexOfColor(0x090807), -1);
}

TEST(PaletBoxGrid, Gradient)
{
    TPaletBoxGrid g;
    g.SetColor(0, 0x000000);
    g.SetColor(3, 0xFF0000);  // red 255
    g.SetItemIndex(3);
    g.SetSecondIndex(0);
    g.Gradate();
    EXPECT_EQ(g.GetColor(1), 85u << 16);
    EXPECT_EQ(g.GetColor(2), 170u << 16);
    EXPECT_EQ(g.GetColor(3), 0xFF0000u);
    // Falling channels truncate toward zero: 200 to 0 over 3 steps gives 134 and 67.
    g.SetColor(10, 0x0000C8);
    g.SetColor(13, 0x000000);
    g.SetItemIndex(10);
    g.SetSecondIndex(13);
    g.Gradate();
    EXPECT_EQ(g.GetColor(11), 134u);
    EXPECT_EQ(g.GetColor(12), 67u);
    // Neighbours: nothing changes.
    g.SetColor(20, 0x123456);
    g.SetItemIndex(19);
    g.SetSecondIndex(21);
    g.SetColor(19, 0);
    g.SetColor(21, 0x246800);
    g.SetItemIndex(20);
    g.Gradate();
    EXPECT_EQ(g.GetColor(20), 0x123456u);
}

TEST(PaletBoxGrid, GetColorsCopiesTheUsedEntriesOnly)
{
    TPaletBoxGrid g;
    const auto ramp = Ramp(256);
    g.SetColors(0, 256, ramp.data());
    g.SetColorCount(16);
    TColorTable t;
    t.fill(TRGBQuad{1, 1, 1, 1});
    g.GetColors(t);
    EXPECT_EQ(t[15], ramp[15]);
    EXPECT_EQ(t[16], TRGBQuad{});
    EXPECT_EQ(t[255], TRGBQuad{});
}
