// The pattern fill of the selection: every content kind and every arrangement on small
// canvases, the expected pixels worked out from the pattern's own coordinates.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "document/cgs_clip.h"
#include "layer_fixtures.h"
#include "platform/clipboard.h"
#include "tests/report_recorder.h"

using namespace kv;
using namespace kvtest;

namespace {

constexpr uint32_t Bg = 0x010101;

// A 24-bit pattern whose pixel (x, y) is 0x100000 * (x + 1) + 0x10 * (y + 1).
uint32_t Pat(int X, int Y) { return 0x100000u * uint32_t(X + 1) + 0x10u * uint32_t(Y + 1); }

struct PatternFill : ::testing::Test {
    TMemoryClipboard board;
    TClipboard* old = nullptr;
    TFastLayer layer;
    TDIBSurface mask, done;
    TRect box{2, 1, 12, 7};
    void SetUp() override
    {
        old = SetClipboard(&board);
        layer.Surface->SetAllowSwap(false);
        layer.Surface->SetSize(14, 9, 24);
        Fill(*layer.Surface, [](int, int) { return Bg; });
        MaskFrom(mask, 14, 9, [&](int x, int y) { return x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom; });
        MakeMask(done, 14, 9, false);
    }
    void TearDown() override { SetClipboard(old); }

    void PutPattern(int W, int H, TPixelKey Trans = NoPixelValue)
    {
        TFastLayer p;
        p.Surface->SetSize(W, H, 24);
        Fill(*p.Surface, [](int x, int y) { return Pat(x, y); });
        p.SetTransColor(Trans);
        CopyLayerWithMask(p, nullptr);
    }
    void Run(uint8_t Arrange, int SpaceX = 0, int SpaceY = 0, int OffsetX = 0, int OffsetY = 0, bool Clip = true,
             double Amount = 100, uint8_t SnapPos = 0, TPoint Snap = {4, 4}, bool EmptyOnly = false,
             uint8_t Tiled = 1, TSliceBorders B = {}, uint8_t Kind = 2, const std::string& File = {})
    {
        layer.FillSelection(mask, Kind, nullptr, done, File, Arrange, SpaceX, SpaceY, OffsetX, OffsetY, Amount, Clip,
                            255, false, SnapPos, Snap, EmptyOnly, Tiled, B, [](int) { return 0; });
    }
    uint32_t At(int X, int Y) { return layer.Surface->GetPixel(X, Y); }
    // Every pixel of the box against F; outside the box the background.
    void ExpectBox(const std::function<uint32_t(int, int)>& F)
    {
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 14; ++x) {
                const bool in = x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom;
                EXPECT_EQ(At(x, y), in ? F(x - box.Left, y - box.Top) : Bg) << x << "," << y;
            }
    }
};

}  // namespace

TEST_F(PatternFill, TileRepeatsFromTheBoxWithOffsetsAndSpacing)
{
    PutPattern(3, 2);
    Run(0);
    ExpectBox([](int u, int v) { return Pat(u % 3, v % 2); });

    // OffsetX 4: 4 mod 3 = 1, minus 3 gives -2, so the box starts at pattern column 2.
    SetUp();
    Run(0, 0, 0, 4, 0);
    ExpectBox([](int u, int v) { return Pat((u + 2) % 3, v % 2); });

    // A spacing of one column between copies leaves every fourth column as it was.
    SetUp();
    Run(0, 1, 0);
    ExpectBox([](int u, int v) { return u % 4 == 3 ? Bg : Pat(u % 4, v % 2); });

    // SpaceX -20 becomes 1 - 3: copies one pixel apart, each pixel shows column 0 last.
    SetUp();
    Run(0, -20, 0);
    ExpectBox([](int, int v) { return Pat(0, v % 2); });
}

TEST_F(PatternFill, WithoutClipCopiesCutByTheBoxAreNotDrawn)
{
    PutPattern(3, 4);
    Run(0, 0, 0, 0, 0, false);
    // Box 10 x 6: copies at columns 0, 3, 6 fit, 9 is cut; rows 0 fits, 4 is cut.
    ExpectBox([](int u, int v) { return (u < 9 && v < 4) ? Pat(u % 3, v) : Bg; });
}

TEST_F(PatternFill, ClipCutsCopiesByTheSelectionMask)
{
    PutPattern(3, 2);
    MaskFrom(mask, 14, 9, [&](int x, int y) { return x >= 2 && x < 12 && y >= 1 && y < 7 && x != 5; });
    Run(0);
    ExpectBox([](int u, int v) { return u == 3 ? Bg : Pat(u % 3, v % 2); });
}

TEST_F(PatternFill, BrickShiftsEveryOtherRowByHalfAPattern)
{
    PutPattern(4, 2);
    Run(1);
    // Row 1 of copies starts at -(4 div 2) = -2.
    ExpectBox([](int u, int v) { return (v / 2) % 2 == 0 ? Pat(u % 4, v % 2) : Pat((u + 2) % 4, v % 2); });
}

TEST_F(PatternFill, RandomAmountZeroStillPlacesOneCopy)
{
    PutPattern(3, 2);
    Run(2, 0, 0, 0, 0, true, 0);
    // The generator gives 0: px = Left - Round(1.5) = Left - 2, py = Top - Round(1.0) = Top - 1.
    ExpectBox([](int u, int v) { return (u == 0 && v == 0) ? Pat(2, 1) : Bg; });

    SetUp();
    Run(2, 0, 0, 0, 0, false, 0);
    ExpectBox([](int u, int v) { return (u < 3 && v < 2) ? Pat(u, v) : Bg; });
}

TEST_F(PatternFill, RandomPlacementsDoNotCrowdAndReportProgress)
{
    PutPattern(2, 2);
    kvtest::TRecordingReports recorder;
    const std::vector<int>& reports = recorder.Layer;
    int next = 0;
    layer.FillSelection(mask, 2, nullptr, done, {}, 2, 0, 0, 0, 0, 100, false, 255, false, 0, {4, 4}, false, 1, {},
                        [&](int N) { return (next++ * 7) % N; });
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 0);
    for (int p : reports)
        EXPECT_TRUE(p >= 0 && p < 100);
    int painted = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 14; ++x)
            painted += At(x, y) != Bg;
    EXPECT_GT(painted, 0);
    EXPECT_EQ(painted % 4, 0);  // whole copies only: none overlaps another
}

// A new position's spot is shifted by half a pattern, the earlier positions' spots are not:
// 2 x 2 copies over the 10 x 6 box give 15 placements with 2 x 2 spots. The first copy goes
// to (2, 1), spot (2, 1)-(4, 3); the second at (3, 1) has the spot (4, 2)-(6, 4), which does
// not meet it, so it is placed; every later try at (2, 1) meets the first spot.
TEST_F(PatternFill, RandomSpotsOfNewPositionsAreShiftedByHalfAPattern)
{
    PutPattern(2, 2);
    const std::vector<int> script{0, 0, 1, 0};
    size_t call = 0;
    layer.FillSelection(mask, 2, nullptr, done, {}, 2, 0, 0, 0, 0, 100, false, 255, false, 0, {4, 4}, false, 1, {},
                        [&](int) { return call < script.size() ? script[call++] : 0; });
    ExpectBox([](int u, int v) {
        if (v >= 2 || u >= 3)
            return Bg;
        return u == 0 ? Pat(0, v) : Pat(u - 1, v);
    });
}

TEST_F(PatternFill, SnappedPlacementPicksCellsAndSkipsFilledOnes)
{
    PutPattern(3, 2);
    // Amount 0 picks one cell: the first, pattern centred (SnapPos 5) in a 4 x 4 cell.
    Run(2, 0, 0, 0, 0, true, 0, 5);
    ExpectBox([](int u, int v) { return (u < 3 && v >= 1 && v < 3) ? Pat(u, v - 1) : Bg; });

    // With EmptyOnly a cell holding content is not a candidate: the second cell is first.
    SetUp();
    layer.SetTransColor(Bg);
    layer.Surface->SetPixel(3, 2, 0xABCDEF);
    Run(2, 0, 0, 0, 0, true, 0, 1, {4, 4}, true);
    EXPECT_EQ(At(3, 2), 0xABCDEFu);
    EXPECT_EQ(At(6, 1), Pat(0, 0));
    EXPECT_EQ(At(2, 1), Bg);
}

TEST_F(PatternFill, NineSlicesKeepCornersAndRepeatOrStretchTheRest)
{
    // 3 x 3 pattern, borders 1: the corners go to the box's corners, edges and centre fill.
    auto expect = [](int u, int v) {
        const int cx = u == 0 ? 0 : u == 9 ? 2 : 1, cy = v == 0 ? 0 : v == 5 ? 2 : 1;
        return Pat(cx, cy);
    };
    for (uint8_t tiled : {1, 0}) {
        SetUp();
        PutPattern(3, 3);
        Run(3, 0, 0, 0, 0, true, 100, 0, {}, false, tiled, {1, 1, 1, 1});
        ExpectBox(expect);
    }
    // Tiled edges repeat a two-pixel middle: 4 x 4 pattern, borders 1.
    SetUp();
    PutPattern(4, 4);
    Run(3, 0, 0, 0, 0, true, 100, 0, {}, false, 1, {1, 1, 1, 1});
    ExpectBox([](int u, int v) {
        const int cx = u == 0 ? 0 : u == 9 ? 3 : 1 + (u - 1) % 2, cy = v == 0 ? 0 : v == 5 ? 3 : 1 + (v - 1) % 2;
        return Pat(cx, cy);
    });
}

TEST_F(PatternFill, NineSliceBordersWiderThanThePatternAreClamped)
{
    PutPattern(3, 3);
    Run(3, 0, 0, 0, 0, true, 100, 0, {}, false, 1, {5, 5, 9, -3});
    // Left takes the whole width and top the whole height: the corner piece alone.
    ExpectBox([](int u, int v) { return (u < 3 && v < 3) ? Pat(u, v) : Bg; });
}

TEST_F(PatternFill, TransparentPatternPixelsLeaveTheLayerAndPreserveKeepsItsHoles)
{
    PutPattern(3, 2, Pat(1, 0));
    Run(0);
    ExpectBox([](int u, int v) { return (u % 3 == 1 && v % 2 == 0) ? Bg : Pat(u % 3, v % 2); });

    // Preserve: pixels of the layer's transparent colour stay.
    SetUp();
    PutPattern(3, 2);
    layer.SetTransColor(0x777777);
    layer.Surface->SetPixel(4, 3, 0x777777);
    layer.FillSelection(mask, 2, nullptr, done, {}, 0, 0, 0, 0, 0, 100, true, 255, true, 0, {}, false, 1, {});
    EXPECT_EQ(At(4, 3), 0x777777u);
    EXPECT_EQ(At(5, 3), Pat(0, 0));
}

TEST_F(PatternFill, StandardBitmapPatternIntoAnAlphaLayerUsesOpacity)
{
    TDIBSurface p;
    p.SetAllowSwap(false);
    p.SetSize(2, 2, 24);
    Fill(p, [](int x, int y) { return Pat(x, y); });
    PutClipboardDIB(board, p);
    layer.Surface->CreateAlphaPlane();
    layer.Surface->ClearAlphaPlane();
    layer.SetAlphaOn(true);
    layer.FillSelection(mask, 2, nullptr, done, {}, 0, 0, 0, 0, 0, 100, true, 255, false, 0, {}, false, 1, {});
    EXPECT_EQ(At(3, 2), Pat(1, 1));
    EXPECT_EQ(AlphaAt(*layer.Surface, 3, 2), 255u);
    EXPECT_EQ(AlphaAt(*layer.Surface, 1, 1), 0u);
}

TEST_F(PatternFill, FilePatternAndMissingOrBrokenSources)
{
    TDIBSurface p;
    p.SetAllowSwap(false);
    p.SetSize(3, 2, 24);
    Fill(p, [](int x, int y) { return Pat(x, y); });
    const std::string name = (std::filesystem::temp_directory_path() / "kv_pattern_fill.bmp").string();
    {
        TMemoryStream s;
        p.SaveToStream(s);
        s.SaveToFile(name);
    }
    Run(0, 0, 0, 0, 0, true, 100, 0, {}, false, 1, {}, 1, name);
    ExpectBox([](int u, int v) { return Pat(u % 3, v % 2); });

    SetUp();
    Run(0, 0, 0, 0, 0, true, 100, 0, {}, false, 1, {}, 1, name + ".missing");
    ExpectBox([](int, int) { return Bg; });
    {
        FILE* f = std::fopen(name.c_str(), "wb");
        std::fputs("not a bitmap", f);
        std::fclose(f);
    }
    Run(0, 0, 0, 0, 0, true, 100, 0, {}, false, 1, {}, 1, name);
    ExpectBox([](int, int) { return Bg; });
    std::filesystem::remove(name);
    // A damaged clipboard block draws nothing either.
    board.SetData(std::string(ClipNameLayer), {9, 0, 0, 0, 1});
    Run(0);
    ExpectBox([](int, int) { return Bg; });
}

TEST_F(PatternFill, CurrentColourTileAndClear)
{
    TTileDIB tile;
    tile.SetAllowSwap(false);
    tile.SetSize(2, 2, 24);
    Fill(tile, [](int x, int y) { return x == y ? 0xFF0000u : 0x00FF00u; });
    tile.CreateMask();
    MaskFrom(*tile.Mask, 2, 2, [](int x, int y) { return !(x == 1 && y == 0); });
    layer.FillSelection(mask, 0, &tile, done, {}, 0, 0, 0, 0, 0, 100, true, 255, false, 0, {}, false, 1, {});
    // The tile lies on the canvas from (0, 0); its mask keeps (1, 0) of every cell.
    ExpectBox([&](int u, int v) {
        const int x = u + box.Left, y = v + box.Top;
        if (x % 2 == 1 && y % 2 == 0)
            return Bg;
        return x % 2 == y % 2 ? 0xFF0000u : 0x00FF00u;
    });

    // Clear: nothing without alpha in effect; with it the alpha drops by the opacity.
    SetUp();
    TDIBSurface before;
    before.AssignSurface(*layer.Surface);
    layer.FillSelection(mask, 3, &tile, done, {}, 0, 0, 0, 0, 0, 100, true, 255, false, 0, {}, false, 1, {});
    EXPECT_EQ(Pixels(*layer.Surface), Pixels(before));
    layer.Surface->CreateAlphaPlane();
    layer.Surface->FillAlphaPlane();
    layer.SetAlphaOn(true);
    layer.FillSelection(mask, 3, &tile, done, {}, 0, 0, 0, 0, 0, 100, true, 100, false, 0, {}, false, 1, {});
    EXPECT_EQ(AlphaAt(*layer.Surface, 3, 3), 255u * 155 / 256);  // (A x (255 - 100)) shr 8
    EXPECT_EQ(AlphaAt(*layer.Surface, 0, 0), 255u);
}
