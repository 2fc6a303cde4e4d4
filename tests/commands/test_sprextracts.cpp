// Sprite detection: against the plain flood of the design on small sheets, against another
// tool's connected components on sheets with touching, nested, one-pixel and edge sprites, the
// size rule, abort and progress, every depth, and the reading order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "commands/sprextracts.h"
#include "platform/sysutils.h"
#include "document/cgs.h"
#include "tests/raster/command_fixtures.h"

namespace kv {
namespace {

// Collected output of one detection run. Detect and ReferenceFlood both fill it, so a test can
// compare the two directly. Images runs parallel to Rects when pixels were handed over; otherwise
// it stays empty while Rects is still filled.
struct TFound {
    std::vector<TRect> Rects;
    std::vector<TSpriteImage> Images;
};

// Runs DetectSprites and copies every rectangle and image out of the callback, so the results
// outlive the call. The index passed in must equal the number of rectangles seen so far, which
// checks that numbering starts at 0 and has no gaps, even when small areas are dropped.
TFound Detect(const TSpriteSheet& Sheet, const TSpriteDetectArgs& Args)
{
    TFound f;
    DetectSprites(Sheet, Args, [&](int Index, const TRect& R, const TSpriteImage* Image) {
        EXPECT_EQ(Index, int(f.Rects.size()));
        f.Rects.push_back(R);
        if (Image)
            f.Images.push_back(*Image);
    });
    return f;
}

// The flood the design describes, literally: a visited map, a last-in-first-out stack and the
// neighbourhood of (2d + 1)^2 - 1 pixels, areas in the order of their first pixel.
TFound ReferenceFlood(const TSpriteSheet& S, const TSpriteDetectArgs& A)
{
    TFound f;
    const int w = S.Width, h = S.Height, d = A.Distance;
    // Alpha mode reads the alpha plane and falls back to the top byte of the pixel value when the
    // sheet has no plane. Otherwise both sides are masked, so key bits outside the mask cannot
    // prevent a match.
    auto background = [&](int x, int y) {
        if (A.Key.ByAlpha)
            return S.Alpha.empty() ? ((S.Pixel(x, y) & 0xFF000000u) == 0) : S.Alpha[size_t(y) * w + x] == 0;
        return (S.Pixel(x, y) & A.Key.Mask) == (A.Key.Value & A.Key.Mask);
    };
    std::vector<uint8_t> visited(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (visited[size_t(y) * w + x])
                continue;
            visited[size_t(y) * w + x] = 1;
            if (background(x, y))
                continue;
            // The stack holds pixels still to be expanded, while points keeps every pixel of the
            // area for the copy below. The seed goes into both, or an area of one pixel would have
            // a box but no content.
            std::vector<std::pair<int, int>> stack{{x, y}}, points{{x, y}};
            int l = x, t = y, r = x, b = y;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                l = std::min(l, px), r = std::max(r, px), t = std::min(t, py), b = std::max(b, py);
                // At distance 0 these loops visit only the pixel itself, which is skipped, so each
                // pixel becomes its own area. At distance 2 they visit the 24 pixels around it.
                for (int dy = -d; dy <= d; ++dy)
                    for (int dx = -d; dx <= d; ++dx) {
                        const int qx = px + dx, qy = py + dy;
                        if ((dx == 0 && dy == 0) || qx < 0 || qy < 0 || qx >= w || qy >= h ||
                            visited[size_t(qy) * w + qx] || background(qx, qy))
                            continue;
                        // Marked when pushed, not when popped: a pixel with several neighbours in
                        // the area would otherwise enter the stack and points more than once.
                        visited[size_t(qy) * w + qx] = 1;
                        stack.push_back({qx, qy});
                        points.push_back({qx, qy});
                    }
            }
            // An area is dropped only when both sides are too short. With a minimum of 8 x 8, a 10
            // x 1 line stays because 10 reaches 8, while a 5 x 5 square goes.
            if (r - l + 1 < A.MinWidth && b - t + 1 < A.MinHeight)
                continue;
            // l, t, r and b are inclusive pixel positions, while the rectangle's right and bottom
            // are exclusive, hence the + 1. Pixels 0 to 9 in row 1 give Rect(0, 1, 10, 2).
            f.Rects.push_back(Rect(l, t, r + 1, b + 1));
            TSpriteImage img;
            img.Width = r - l + 1, img.Height = b - t + 1, img.Bytes = S.Bytes;
            img.Data.resize(size_t(img.Width) * img.Height * S.Bytes);
            // Starts the image as pure background by repeating the key's low bytes, lowest first.
            // The key 0x112233 with three bytes per pixel gives 33 22 11, 33 22 11 and so on. The
            // key is used here without its mask.
            for (size_t i = 0; i < img.Data.size(); ++i)
                img.Data[i] = uint8_t(A.Key.Value >> (8 * (i % S.Bytes)));
            // Alpha starts at 0, so pixels in the box that are not part of this area end up
            // transparent. A sheet without alpha gives an image without it.
            img.Alpha.assign(S.Alpha.empty() ? 0 : size_t(img.Width) * img.Height, 0);
            for (auto [px, py] : points) {
                // Only the area's own points are copied, from sheet coordinates to coordinates
                // relative to the box. Pixels of another area that lie inside the same box
                // therefore stay at the key value.
                const size_t to = size_t(py - t) * img.Width + (px - l), from = size_t(py) * w + px;
                for (int k = 0; k < S.Bytes; ++k)
                    img.Data[to * S.Bytes + k] = S.Data[from * S.Bytes + k];
                if (!img.Alpha.empty())
                    img.Alpha[to] = S.Alpha[from];
            }
            f.Images.push_back(std::move(img));
        }
    return f;
}

// A sheet of Bytes-byte pixels from rows of text: '.' background (0), any other letter its
// code as value.
TSpriteSheet SheetOf(const std::vector<std::string>& Rows, int Bytes = 1)
{
    // The width comes from the first row, so there must be at least one row and all rows must be
    // equally long. Only the lowest byte of a pixel is set: 'a' in a three-byte sheet is stored as
    // 'a', 0, 0.
    TSpriteSheet s;
    s.Height = int(Rows.size());
    s.Width = int(Rows[0].size());
    s.Bytes = Bytes;
    s.Data.assign(size_t(s.Width) * s.Height * Bytes, 0);
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            if (Rows[y][x] != '.')
                s.Data[(size_t(y) * s.Width + x) * Bytes] = uint8_t(Rows[y][x]);
    return s;
}

// Arguments for a sheet whose background is 0, as SheetOf makes it. The default minimum of 1 x 1
// drops nothing, and pixels are requested so that Detect can collect images. The key's mask and
// alpha flag keep their defaults.
TSpriteDetectArgs ArgsOf(int Distance, int MinWidth = 1, int MinHeight = 1)
{
    TSpriteDetectArgs a;
    a.Key.Value = 0;
    a.Distance = Distance;
    a.MinWidth = MinWidth;
    a.MinHeight = MinHeight;
    a.WantPixels = true;
    return a;
}

// Random blobs of several sizes on a background, with noise: the shapes that join and split.
TSpriteSheet RandomSheet(std::mt19937& Rng, int W, int H, int Bytes, bool WithAlpha)
{
    TSpriteSheet s;
    s.Width = W, s.Height = H, s.Bytes = Bytes;
    s.Data.assign(size_t(W) * H * Bytes, 0);
    if (WithAlpha)
        s.Alpha.assign(size_t(W) * H, 0);
    std::uniform_int_distribution<int> coin(0, 99);
    // The density is drawn once per sheet, as the percentage of pixels that are set. Sparse sheets
    // give many separate areas, and dense ones give large areas that merge.
    const int density = std::uniform_int_distribution<int>(2, 45)(Rng);
    for (size_t i = 0; i < size_t(W) * H; ++i) {
        if (coin(Rng) >= density)
            continue;
        // Values run from 1 to 100 and never 0, so a set pixel can't be mistaken for the zero
        // background. The alpha below follows the same rule, so both ways of keying see the same
        // pixels as sprites.
        for (int k = 0; k < Bytes; ++k)
            s.Data[i * Bytes + k] = uint8_t(1 + coin(Rng));
        if (WithAlpha)
            s.Alpha[i] = uint8_t(1 + coin(Rng));
    }
    return s;
}

TEST(SpriteDetection, GivesTheFloodsAreasInItsOrderWithTheirPixelsOnRandomSheets)
{
    // The fixed seed repeats the same sequence on each run, so the round number in the trace is
    // enough to find a failing sheet again.
    std::mt19937 rng(561);
    for (int round = 0; round < 300; ++round) {
        // Sizes start at 1 x 1, so single rows, single columns and sheets narrower than the search
        // distance also occur. Distances below run from 0 to 5 and minimum sides from 1 to 4.
        const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 30), bytes = 1 + int(rng() % 4);
        const bool alpha = rng() % 3 == 0;
        const TSpriteSheet s = RandomSheet(rng, w, h, bytes, alpha);
        TSpriteDetectArgs a = ArgsOf(int(rng() % 6), 1 + int(rng() % 4), 1 + int(rng() % 4));
        // Alpha keying is used exactly when the sheet has an alpha plane, so the reference's
        // fallback to the top byte of the pixel is not reached from this test.
        a.Key.ByAlpha = alpha;
        if (!alpha && rng() % 2)  // the key of a corner pixel under a full mask
            a.Key.Value = s.Pixel(0, 0);
        SCOPED_TRACE(testing::Message() << "round " << round << " d " << a.Distance);
        const TFound want = ReferenceFlood(s, a), got = Detect(s, a);
        // The lists are compared unsorted, because the order of the areas is part of what is
        // tested. A mismatch ends the test here, since the loop below pairs the images by index.
        ASSERT_EQ(got.Rects, want.Rects);
        ASSERT_EQ(got.Images.size(), want.Images.size());
        for (size_t i = 0; i < want.Images.size(); ++i) {
            EXPECT_EQ(got.Images[i].Data, want.Images[i].Data) << i;
            EXPECT_EQ(got.Images[i].Alpha, want.Images[i].Alpha) << i;
        }
    }
}

TEST(SpriteDetection, TheDesignsEdgeCases)
{
    // Rows uses the text form of SheetOf, and Want lists the boxes in detection order, by the
    // first pixel met when scanning rows from the top.
    struct Case {
        const char* Name;
        std::vector<std::string> Rows;
        int Distance, MinWidth, MinHeight;
        std::vector<TRect> Want;
    };
    // The size cases show that one long side is enough. In the last case the minimum is 2 x 3: the
    // column is 1 wide but 3 high and stays, while the single 'b' falls short on both sides and
    // goes.
    const std::vector<Case> cases = {
        {"a 10 x 1 line reaches the minimum width",
         {"..........", "aaaaaaaaaa", ".........."}, 1, 8, 8, {Rect(0, 1, 10, 2)}},
        {"a 5 x 5 square is dropped", {".......", ".aaaaa.", ".aaaaa.", ".aaaaa.", ".aaaaa.", ".aaaaa."}, 1, 8, 8, {}},
        {"two dots two apart join at distance 2", {"a.a"}, 2, 1, 1, {Rect(0, 0, 3, 1)}},
        {"and stay apart at distance 1", {"a.a"}, 1, 1, 1, {Rect(0, 0, 1, 1), Rect(2, 0, 3, 1)}},
        {"diagonal neighbours touch at distance 1", {"a..", ".b.", "..c"}, 1, 1, 1, {Rect(0, 0, 3, 3)}},
        {"distance 0 makes every pixel an area", {"aa", ".a"}, 0, 1, 1,
         {Rect(0, 0, 1, 1), Rect(1, 0, 2, 1), Rect(1, 1, 2, 2)}},
        {"edge sprites of one pixel in the corners", {"a...b", ".....", "c...d"}, 1, 1, 1,
         {Rect(0, 0, 1, 1), Rect(4, 0, 5, 1), Rect(0, 2, 1, 3), Rect(4, 2, 5, 3)}},
        {"an area started lower but further left comes after the one that starts first",
         {"....a", "....a", "b...a"}, 1, 1, 1, {Rect(4, 0, 5, 3), Rect(0, 2, 1, 3)}},
        {"a U joined at its bottom is one area, ordered by its first pixel",
         {"a...b", "a...b", "aaaaa"}, 1, 1, 1, {Rect(0, 0, 5, 3)}},
        {"the minimum height keeps a column", {"a.", "a.", "a.", "..", ".b"}, 1, 2, 3, {Rect(0, 0, 1, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSpriteSheet s = SheetOf(c.Rows);
        const TSpriteDetectArgs a = ArgsOf(c.Distance, c.MinWidth, c.MinHeight);
        EXPECT_EQ(Detect(s, a).Rects, c.Want);
        // The reference has to meet the same hand-written results. Without this, an error shared
        // by the flood and the detector would go unnoticed in the random comparison.
        EXPECT_EQ(ReferenceFlood(s, a).Rects, c.Want);
    }
}

TEST(SpriteDetection, AnAreaInsideAnotherAreasRectangleIsNotCopiedIntoIt)
{
    // The 'b' at column 3, row 2 is two rows below the top bar and three columns from the left
    // one. At distance 1 nothing joins them, although the box of the 'a' shape covers it.
    const TSpriteSheet s = SheetOf({
        "aaaaaa",
        "a.....",
        "a..b..",
        "a.....",
        "a.....",
    });
    const TFound f = Detect(s, ArgsOf(1));
    ASSERT_EQ(f.Rects, (std::vector<TRect>{Rect(0, 0, 6, 5), Rect(3, 2, 4, 3)}));
    ASSERT_EQ(f.Images.size(), 2u);
    const TSpriteImage& l = f.Images[0];
    EXPECT_EQ(l.Data[size_t(2) * l.Width + 3], 0) << "the enclosed pixel stays at the key value";
    EXPECT_EQ(l.Data[0], 'a');
    EXPECT_EQ(f.Images[1].Data, std::vector<uint8_t>{'b'});
}

TEST(SpriteDetection, TheScratchIsFilledWithTheKeysLowBytes)
{
    TSpriteSheet s = SheetOf({"xa", "ax"}, 3);
    for (int i : {0, 3})  // the two 'x' pixels become the key 0x112233... low three bytes
        s.Data[size_t(i) * 3] = 0x33, s.Data[size_t(i) * 3 + 1] = 0x22, s.Data[size_t(i) * 3 + 2] = 0x11;
    // The key has 0x44 in its fourth byte, while a three-byte pixel reads as 0x00112233. The mask
    // removes that byte from the comparison; with all 32 bits compared, no pixel would count as
    // background.
    TSpriteDetectArgs a = ArgsOf(0);
    a.Key.Value = 0x44112233;  // a bit above the pixel's bytes: only the mask's bits compare
    a.Key.Mask = 0x00FFFFFF;
    // Distance 1 joins the two 'a' pixels, which touch only at a corner, into one 2 x 2 area. Its
    // other two cells are background and must show the key's bytes.
    a.Distance = 1;
    const TFound f = Detect(s, a);
    ASSERT_EQ(f.Rects, (std::vector<TRect>{Rect(0, 0, 2, 2)}));
    EXPECT_EQ(f.Images[0].Data, (std::vector<uint8_t>{0x33, 0x22, 0x11, 'a', 0, 0, 'a', 0, 0, 0x33, 0x22, 0x11}));
}

TEST(SpriteDetection, ProgressRunsToOneHundredAndAnAbortEndsAtOnce)
{
    const TSpriteSheet s = SheetOf({"a...", "....", "..b.", "....", "...c"});
    std::vector<int> percents;
    int sprites = 0;
    DetectSprites(s, ArgsOf(1), [&](int, const TRect&, const TSpriteImage*) { ++sprites; },
                  [&](int Percent, bool&) { percents.push_back(Percent); });
    // The sheet has five rows. Progress is reported before each one as its share of the height, 0
    // to 80 in steps of 20, and once more with 100 at the end.
    EXPECT_EQ(percents, (std::vector<int>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(sprites, 3);

    percents.clear();
    sprites = 0;
    DetectSprites(s, ArgsOf(1), [&](int, const TRect&, const TSpriteImage*) { ++sprites; },
                  [&](int Percent, bool& Abort) {
                      percents.push_back(Percent);
                      Abort = true;
                  });
    // Setting Abort in the first call stops the run before any row is scanned: no sprite is
    // reported, and the closing 100 is not sent either.
    EXPECT_EQ(percents, std::vector<int>{0});
    EXPECT_EQ(sprites, 0);

    // An abort before row 4 has reported the areas that are complete: the first two.
    std::vector<TRect> found;
    // 80 percent is the report before row 4, which holds the 'c'. The 'b' in row 2 is already
    // complete by then, because row 3 is empty and at distance 1 nothing lower can join it.
    DetectSprites(s, ArgsOf(1), [&](int, const TRect& R, const TSpriteImage*) { found.push_back(R); },
                  [&](int Percent, bool& Abort) { Abort = Percent == 80; });
    EXPECT_EQ(found, (std::vector<TRect>{Rect(0, 0, 1, 1), Rect(2, 2, 3, 3)}));
}

TEST(SpriteDetection, NothingIsDoneWithoutACallbackOrOnAnEmptySheet)
{
    // One counter serves both callbacks, so it also shows that progress stays silent when there is
    // nothing to scan or nobody to receive the sprites.
    int calls = 0;
    DetectSprites(TSpriteSheet{}, ArgsOf(1), [&](int, const TRect&, const TSpriteImage*) { ++calls; },
                  [&](int, bool&) { ++calls; });
    DetectSprites(SheetOf({"a"}), ArgsOf(1), nullptr, [&](int, bool&) { ++calls; });
    EXPECT_EQ(calls, 0);
    // The sheet claims 2 x 1 pixels of one byte but holds only one byte. This mismatch between the
    // size fields and the data must raise an exception, unlike the empty sheet above, which is
    // simply ignored.
    TSpriteSheet bad = SheetOf({"ab"});
    bad.Data.pop_back();
    EXPECT_THROW(DetectSprites(bad, ArgsOf(1), [](int, const TRect&, const TSpriteImage*) {}), EInvalidArgument);
}

// Surfaces of every depth become sheets whose pixel values are the surface's own.
TEST(SpriteDetection, SurfacesOfEveryDepthBecomeSheetsOfTheirPixelValues)
{
    for (int depth : {1, 4, 8, 15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        TDIBSurface s;
        s.SetSize(13, 3, depth);
        // A value that fits the depth and uses its high bits, so a lost or shifted bit shows up.
        // At 32 bits the top byte is set as well and must survive.
        const uint32_t top = depth == 1 ? 1 : depth == 4 ? 9 : depth == 8 ? 0xC3 : depth <= 16 ? 0x7C1F : depth == 24 ? 0xA0B0C0 : 0x80A0B0C0;
        // Sets columns 0, 3, 6, 9 and 12. The two empty columns between them keep the pixels apart
        // at distance 1, which gives the five areas expected below.
        for (int x = 0; x < 13; x += 3)
            s.SetPixel(x, 1, top);
        const TSpriteSheet sheet = SpriteSheetOf(s);
        // Depths 1 and 4 are widened to one byte per pixel. Depth 15 needs its own case because 15
        // / 8 would give 1, while its pixels take 2 bytes.
        EXPECT_EQ(sheet.Bytes, depth < 8 ? 1 : depth == 15 ? 2 : depth / 8);
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(sheet.Pixel(x, 1), x % 3 == 0 ? top : 0u) << x;
        EXPECT_EQ(SpriteKeyOf(sheet, 1).Value, 0u);
        const TFound f = Detect(sheet, ArgsOf(1));
        EXPECT_EQ(f.Rects.size(), 5u);
        TDIBSurface back;
        SpriteImageToSurface(f.Images[0], depth, s.ColorTable, back);
        EXPECT_EQ(back.GetColorDepth(), SpriteSheetDepth(depth));
        EXPECT_EQ(back.GetPixel(0, 0), top);
    }
}

// A sheet made a few rows at a time, in uneven steps, holds every pixel and alpha byte of the
// surface, as one made at once does.
TEST(SpriteDetection, ASheetMadeInStepsHoldsTheSurfacesPixels)
{
    for (int depth : {1, 4, 8, 16, 24, 32})
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(std::to_string(depth) + (alpha ? " with alpha" : ""));
            TDIBSurface s;
            s.SetSize(21, 17, depth);
            // Depth 32 is handled separately because shifting a 32-bit value by 32 is undefined.
            // For the others the mask keeps values within the depth: 1 for one bit, 15 for four
            // bits.
            const uint32_t mask = depth == 32 ? 0xFFFFFFFFu : (1u << std::min(depth, 24)) - 1;
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 21; ++x)
                    s.SetPixel(x, y, (uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u)) & mask);
            if (alpha) {
                s.CreateAlphaPlane();
                // The alpha differs from column to column and row to row, so a misplaced row would
                // be noticed. The last pixel gives 20 * 12 + 16 = 256, which wraps to 0; the check
                // below uses the same cast.
                for (int y = 0; y < 17; ++y)
                    for (int x = 0; x < 21; ++x)
                        s.GetAlphaPlane()->GetScanLine(y)[x] = uint8_t(x * 12 + y);
            }
            TSpriteSheet sheet = StartSpriteSheet(s);
            EXPECT_EQ(SpriteSheetRowsDone(sheet), 0);
            // The row count goes 0, 1, 4, 11, 12, 12, 17, 17. A negative or zero step copies
            // nothing, a step past the end stops at the last row, and a call on a finished sheet
            // changes nothing.
            for (int rows : {-3, 1, 3, 7, 1, 0, 99, 5}) {
                const int before = SpriteSheetRowsDone(sheet);
                CopySpriteSheetRows(s, sheet, rows);
                EXPECT_EQ(SpriteSheetRowsDone(sheet), std::clamp(before + rows, before, 17));
            }
            ASSERT_EQ(sheet.Width, 21);
            ASSERT_EQ(sheet.Height, 17);
            ASSERT_EQ(sheet.Data.size(), size_t(21 * 17 * sheet.Bytes));
            ASSERT_EQ(sheet.Alpha.size(), alpha ? size_t(21 * 17) : size_t(0));
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 21; ++x) {
                    ASSERT_EQ(sheet.Pixel(x, y), s.GetPixel(x, y)) << x << "," << y;
                    if (alpha) {
                        ASSERT_EQ(sheet.Alpha[size_t(y) * 21 + size_t(x)], uint8_t(x * 12 + y));
                    }
                }
            EXPECT_EQ(sheet.Alpha.empty(), !alpha);
            EXPECT_EQ(sheet.Data, SpriteSheetOf(s).Data);
        }
}

TEST(SpriteDetection, TheKeyOfEachSource)
{
    // Each corner has its own letter, so the four corner sources can be told apart: 1 is top left,
    // 2 top right, 3 bottom left and 4 bottom right. Source 0 keys by alpha and is the default
    // once a surface has an alpha plane.
    TSpriteSheet s = SheetOf({"ab", "cd"});
    EXPECT_TRUE(SpriteKeyOf(s, 0).ByAlpha);
    EXPECT_EQ(SpriteKeyOf(s, 1).Value, uint32_t('a'));
    EXPECT_EQ(SpriteKeyOf(s, 2).Value, uint32_t('b'));
    EXPECT_EQ(SpriteKeyOf(s, 3).Value, uint32_t('c'));
    EXPECT_EQ(SpriteKeyOf(s, 4).Value, uint32_t('d'));
    TDIBSurface plain;
    plain.SetSize(2, 2, 24);
    EXPECT_EQ(DefaultSpriteKeySource(plain), 1);
    plain.CreateAlphaPlane();
    EXPECT_EQ(DefaultSpriteKeySource(plain), 0);
    EXPECT_FALSE(SpriteSheetOf(plain).Alpha.empty());
}

TEST(SpriteDetection, ReadingOrderPutsOverlappingRowsLeftToRight)
{
    const std::vector<TRect> rects = {
        Rect(50, 12, 60, 20),  // in the first row band, right
        Rect(0, 30, 10, 40),   // second band
        Rect(10, 0, 20, 15),   // first band, left
        Rect(30, 5, 40, 10),   // first band, middle
    };
    // The result holds indexes into rects, not rectangles. Rectangle 2 shares rows with 3 and 0
    // and lies left of both. Rectangles 3 and 0 share no row, so 3 goes first because it is
    // higher. Rectangle 1 is below them all.
    EXPECT_EQ(SortReadingOrder(rects), (std::vector<int>{2, 3, 0, 1}));
    EXPECT_FALSE(CompareReadingOrder(rects[0], rects[0]));
    // A comparison that is not transitive still sorts inside the range.
    std::mt19937 rng(7);
    // Sharing rows does not carry over from one pair to the next. Take A at rows 0-5 and left 20,
    // B at rows 4-12 and left 10, C at rows 10-15 and left 0: B precedes A, C precedes B, yet A
    // precedes C. std::sort needs a consistent ordering, so such a rule can't simply be handed to
    // it.
    std::vector<TRect> many;
    for (int i = 0; i < 2000; ++i) {
        const int x = int(rng() % 500), y = int(rng() % 500);
        many.push_back(Rect(x, y, x + 1 + int(rng() % 60), y + 1 + int(rng() % 60)));
    }
    // No particular order is expected for these. Sorting the indexes must give 0 to 1999, which
    // proves that each rectangle occurs exactly once.
    std::vector<int> order = SortReadingOrder(many);
    std::sort(order.begin(), order.end());
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(order[i], i);
}

// ---- against ImageMagick's connected components

// The sheet's non-background pixels as a white-on-black PGM with Pad black pixels on the right
// and at the bottom.
void WriteMaskPgm(const std::string& Path, const std::vector<std::string>& Rows, int Pad)
{
    // The padding leaves room for the dilation, which grows shapes to the right and down. Without
    // it, a sprite on those edges would be cut off by the image border, and taking off the growth
    // afterwards would make its box too small.
    const int w = int(Rows[0].size()) + Pad, h = int(Rows.size()) + Pad;
    std::ofstream out(Path, std::ios::binary);
    out << "P5\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.put(char(y < int(Rows.size()) && x < int(Rows[0].size()) && Rows[y][x] != '.' ? 255 : 0));
}

// The bounding boxes of the white objects ("gray(255)") in ImageMagick's verbose list of
// connected components.
std::vector<TRect> WhiteObjects(const std::string& Verbose)
{
    std::vector<TRect> rects;
    std::istringstream lines(Verbose);
    std::string line;
    while (std::getline(lines, line)) {
        // Six values must be read for a line to count, which skips the heading; the two fields
        // marked %*s are passed over and not counted. The width of 63 leaves space for the
        // terminating zero in color.
        int id, w, h, x, y;
        char color[64] = {};
        if (std::sscanf(line.c_str(), " %d: %dx%d+%d+%d %*s %*s %63s", &id, &w, &h, &x, &y, color) == 6 &&
            std::string(color).find("255") != std::string::npos)
            rects.push_back(Rect(x, y, x + w, y + h));
    }
    return rects;
}

// The bounding boxes of the white objects of ImageMagick's 8-connected components after a
// dilation by a Distance x Distance square anchored at its top-left pixel: two pixels end up in
// one object exactly when a chain of steps of at most Distance columns and rows joins them.
// Every box then reaches Distance - 1 pixels further right and down, which is taken off.
std::vector<TRect> ImageMagickComponents(const std::vector<std::string>& Rows, int Distance)
{
    kvtest::TempDir dir("sprites");
    const std::string in = dir.File("mask.pgm");
    WriteMaskPgm(in, Rows, Distance);
    // At distance 2, pixels in columns 0 and 2 grow to cover 0-1 and 2-3 and now touch. Their
    // joint box is 4 wide, and taking off 1 gives the 3 that the detector reports. Distance 1
    // needs no dilation, since 8-connected components already join direct neighbours.
    std::string dilate;
    if (Distance > 1)
        dilate = " -morphology Dilate Rectangle:" + std::to_string(Distance) + "x" + std::to_string(Distance) + "+0+0";
    int status = -1;
    // Error output is merged into the normal output, so a failed run shows its message in the
    // check below. The area threshold of 0 keeps one-pixel objects from being merged into their
    // surroundings.
    const std::string out = kvtest::RunCommand("convert " + kvtest::Quote(in) + dilate +
                                                   " -define connected-components:verbose=true"
                                                   " -define connected-components:area-threshold=0"
                                                   " -connected-components 8 null: 2>&1",
                                               &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<TRect> rects = WhiteObjects(out);
    for (TRect& r : rects)
        r.Right -= Distance - 1, r.Bottom -= Distance - 1;
    return rects;
}

// Puts boxes into one fixed order so that lists from two tools can be compared as sets. All four
// sides take part, so only identical boxes tie. It works on a copy, and the caller's list keeps
// its own order.
std::vector<TRect> Sorted(std::vector<TRect> R)
{
    std::sort(R.begin(), R.end(), [](const TRect& A, const TRect& B) {
        return std::tie(A.Top, A.Left, A.Bottom, A.Right) < std::tie(B.Top, B.Left, B.Bottom, B.Right);
    });
    return R;
}

// The letters only help the reader: with key 0, anything but '.' is sprite, so the touching a and
// b form one area. Keep all rows equally long, because SheetOf and WriteMaskPgm take the width
// from the first.
std::vector<std::string> Sheet32()
{
    // Touching sprites (a and b share a corner), a sprite nested in a frame, single pixels, sprites
    // on every edge and a thin diagonal that joins only at distance 1.
    return {
        "aaa............................z",
        "aaa...........ffffffffff........",
        "...bb.........f........f.....q..",
        "...bb.........f..ggg...f........",
        "..............f..g.g...f........",
        "..k...........f..ggg...f..r.r.r.",
        "..............f........f........",
        "..............ffffffffff........",
        "....m...m.......................",
        ".....m.m.........s..........uuu.",
        "......m..........s..........u.u.",
        ".....m.m.......................u",
        "....m...m...........t.t.t.t.....",
        "...................t.t.t.t......",
        "p..............................y",
        "pppp......x..x..x..x..........yy",
    };
}

TEST(SpriteDetection, MatchesAnotherToolsConnectedComponentsAtEveryDistance)
{
    if (!kvtest::HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick is not installed";
    std::vector<std::vector<std::string>> sheets = {Sheet32()};
    std::mt19937 rng(56);
    // Adds four random sheets of 40 x 24 with about 12, 18, 24 and 30 percent of the pixels set,
    // from scattered dots to shapes that join widely.
    for (int i = 0; i < 4; ++i) {
        std::vector<std::string> rows(24, std::string(40, '.'));
        for (auto& row : rows)
            for (char& c : row)
                c = int(rng() % 100) < 12 + 6 * i ? 'a' : '.';
        sheets.push_back(rows);
    }
    for (size_t n = 0; n < sheets.size(); ++n)
        for (int d : {1, 2, 3, 5, 8}) {
            SCOPED_TRACE(testing::Message() << "sheet " << n << " distance " << d);
            const std::vector<TRect> oracle = ImageMagickComponents(sheets[n], d);
            // Stops here if no box could be read from the other tool's output, so that a parsing
            // problem is not mistaken for a detection error.
            ASSERT_FALSE(oracle.empty());
            TSpriteDetectArgs a = ArgsOf(d);
            a.WantPixels = false;
            const std::vector<TRect> got = Detect(SheetOf(sheets[n]), a).Rects;
            EXPECT_EQ(Sorted(got), Sorted(oracle));
            // The minimum size keeps the oracle's boxes that reach either side.
            a.MinWidth = 3, a.MinHeight = 4;
            // This is the reference's drop rule turned round: dropped when both sides are short
            // means kept when either is long enough. A 2 x 4 box stays and a 2 x 3 box goes.
            std::vector<TRect> kept;
            for (const TRect& r : oracle)
                if (r.Width() >= 3 || r.Height() >= 4)
                    kept.push_back(r);
            EXPECT_EQ(Sorted(Detect(SheetOf(sheets[n]), a).Rects), Sorted(kept));
        }
}

// The tool's subcommand on a PNG with an alpha channel against the components of that channel.
TEST(SpriteDetection, TheToolListsTheSpritesOfAFilesAlphaChannel)
{
    if (!kvtest::HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick is not installed";
    kvtest::TempDir dir("spritetool");
    const std::string png = dir.File("sheet.png");
    // The background has a colour of its own but alpha 0, so only the alpha channel separates it
    // from the sprites. The half-transparent points must count as sprites too.
    ASSERT_EQ(kvtest::Shell("convert -size 60x40 xc:'rgba(10,200,30,0)' -fill 'rgba(250,0,0,1)'"
                            " -draw 'rectangle 2,3 11,9' -draw 'point 59,39' -draw 'rectangle 12,10 15,12'"
                            " -draw 'circle 40,20 44,24' -fill 'rgba(0,0,255,0.5)' -draw 'point 30,0'"
                            " -draw 'point 31,1' -draw 'point 33,1' " + kvtest::Quote(png)),
              "");
    const std::string alpha = dir.File("alpha.pgm");
    // Turns every alpha above 0 white. Without the threshold the half-transparent points would be
    // grey, and WhiteObjects would pass over them.
    ASSERT_EQ(kvtest::Shell("convert " + kvtest::Quote(png) + " -alpha extract -threshold 0 " + kvtest::Quote(alpha)), "");
    const std::string oracle = kvtest::Shell("convert " + kvtest::Quote(alpha) +
                                             " -define connected-components:verbose=true -connected-components 8 null:");
    const std::vector<TRect> want = WhiteObjects(oracle);
    // The two rectangles touch at the corner from (11, 9) to (12, 10) and count as one, as do the
    // points (30, 0) and (31, 1). With the circle, the point (33, 1) and the one at (59, 39), that
    // makes five.
    ASSERT_EQ(want.size(), 5u) << oracle;
    std::vector<TRect> got;
    std::istringstream out(kvtest::Shell(std::string(KORVELLE_RASTERTOOL) + " sprites " + kvtest::Quote(png) + " 1 1 1"));
    int x, y, w, h;
    // The tool prints left, top, width and height for each sprite, which become exclusive right
    // and bottom edges here. Reading ends at the first thing that is not a number.
    while (out >> x >> y >> w >> h)
        got.push_back(Rect(x, y, x + w, y + h));
    EXPECT_EQ(Sorted(got), Sorted(want));
    // Detection order: by the first pixel, rows top-down.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), Rect(30, 0, 32, 2));
    EXPECT_EQ(got.back(), Rect(59, 39, 60, 40));
}

// ---- The extraction window's rules

// A 24-bit sprite of W x H in one colour at R's corner.
TSprite SolidSprite(int X, int Y, int W, int H, uint32_t Colour, bool Checked = true)
{
    // Rect is the place on the sheet, while the surface has its own origin at 0, 0. The sprite
    // owns its surface through a unique_ptr, so sprites have to be moved into a vector and can't
    // be copied.
    TSprite s;
    s.Rect = Rect(X, Y, X + W, Y + H);
    s.Surface = std::make_unique<TDIBSurface>();
    s.Surface->SetSize(W, H, 24);
    s.Surface->FillRect(Rect(0, 0, W, H), Colour);
    s.Checked = Checked;
    return s;
}

TEST(SpriteExtraction, OneNewImageHasTheLargestSidesAndCentresEachSprite)
{
    std::vector<TSprite> sprites;
    sprites.push_back(SolidSprite(0, 0, 10, 20, 0xFF0000));
    sprites.push_back(SolidSprite(40, 0, 30, 5, 0x00FF00));
    sprites.push_back(SolidSprite(80, 0, 50, 50, 0x0000FF, false));  // unchecked: left out
    TFrameList doc;
    // The index -1 takes every checked sprite, one frame each. The size comes from the widest and
    // the highest of them separately: 30 from the second, 20 from the first. The unchecked 50 x 50
    // sprite affects neither size nor count.
    FillSpriteDocument(doc, sprites, -1, 1, 1, 0x123456, false, 0xFFFFFF);
    ASSERT_EQ(doc.GetCount(), 2);
    EXPECT_EQ(doc.GetWidth(), 30);
    EXPECT_EQ(doc.GetHeight(), 20);
    // Centring the 10-wide sprite in 30 leaves (30 - 10) / 2 = 10 columns on each side, so it
    // covers columns 10 to 19 over the full height.
    TDIBSurface& a = *doc.GetFrame(0)->Layers->GetRealLayer(0)->GetSurface();
    EXPECT_EQ(a.GetPixel(9, 0), 0x123456u);
    EXPECT_EQ(a.GetPixel(10, 0), 0xFF0000u);
    EXPECT_EQ(a.GetPixel(19, 19), 0xFF0000u);
    EXPECT_EQ(a.GetPixel(20, 0), 0x123456u);
    // Here 20 - 5 = 15 rows are left over. Half of that is rounded down to 7, so the sprite covers
    // rows 7 to 11, with one more empty row below than above.
    TDIBSurface& b = *doc.GetFrame(1)->Layers->GetRealLayer(0)->GetSurface();
    EXPECT_EQ(b.GetPixel(0, 6), 0x123456u);
    EXPECT_EQ(b.GetPixel(0, 7), 0x00FF00u);
    EXPECT_EQ(b.GetPixel(29, 11), 0x00FF00u);
    EXPECT_EQ(b.GetPixel(0, 12), 0x123456u);
    EXPECT_EQ(doc.GetFrame(1)->TransColor, 0x123456);
    // One sprite alone, aligned right and bottom on its own size.
    FillSpriteDocument(doc, sprites, 1, 2, 2, 0x123456, false, 0xFFFFFF);
    // Filling the same document again replaces its frames instead of adding to them.
    ASSERT_EQ(doc.GetCount(), 1);
    EXPECT_EQ(doc.GetWidth(), 30);
    EXPECT_EQ(doc.GetHeight(), 5);
}

TEST(SpriteExtraction, SpritesWithAlphaKeepItInTheirFrames)
{
    std::vector<TSprite> sprites;
    sprites.push_back(SolidSprite(0, 0, 4, 4, 0x00FF00));
    sprites[0].Surface->CreateAlphaPlane();
    sprites[0].Surface->GetAlphaPlane()->FillRect(Rect(0, 0, 4, 4), 200);
    sprites[0].Surface->GetAlphaPlane()->SetPixel(0, 0, 0);
    TFrameList doc;
    FillSpriteDocument(doc, sprites, -1, 0, 0, 0, true, 0xFFFFFF);
    TCustomLayer& l = *doc.GetFrame(0)->Layers->GetRealLayer(0);
    // Has to hold before the alpha plane is read below. The corner at 0 and the rest at 200 show
    // that alpha values are copied as they are, and the full green shows that the colour is not
    // blended with them.
    ASSERT_TRUE(l.GetSurface()->HasAlphaPlane());
    EXPECT_TRUE(l.AlphaOn);
    EXPECT_EQ(l.GetSurface()->GetAlphaPlane()->GetPixel(0, 0), 0u);
    EXPECT_EQ(l.GetSurface()->GetAlphaPlane()->GetPixel(1, 1), 200u);
    EXPECT_EQ(l.GetSurface()->GetPixel(1, 1), 0x00FF00u);
}

TEST(SpriteExtraction, MergingTwoOverlappingSpritesGivesTheirUnion)
{
    std::vector<TSprite> sprites;
    sprites.push_back(SolidSprite(0, 0, 2, 2, 0xAA0000));
    sprites.push_back(SolidSprite(10, 10, 4, 4, 0x00BB00));
    sprites.push_back(SolidSprite(12, 12, 4, 2, 0x0000CC));
    sprites.push_back(SolidSprite(30, 30, 1, 1, 0x111111));
    // The union of (10, 10, 14, 14) and (12, 12, 16, 14) is 6 x 4. The result takes the place of
    // the first selected sprite, whose index is returned, and later sprites move up by one.
    const int target = MergeSprites(sprites, {1, 2}, 0);
    EXPECT_EQ(target, 1);
    ASSERT_EQ(sprites.size(), 3u) << "the merged sprite's place is taken by the next one";
    EXPECT_EQ(sprites[1].Rect, Rect(10, 10, 16, 14));
    EXPECT_EQ(sprites[2].Rect, Rect(30, 30, 31, 31));
    const TDIBSurface& m = *sprites[1].Surface;
    EXPECT_EQ(m.Width, 6);
    EXPECT_EQ(m.Height, 4);
    // The surface itself is not const, only the reference m is, so casting that away is allowed.
    TDIBSurface& mm = const_cast<TDIBSurface&>(m);
    EXPECT_EQ(mm.GetPixel(0, 0), 0x00BB00u);
    EXPECT_EQ(mm.GetPixel(5, 3), 0x0000CCu);
    EXPECT_EQ(mm.GetPixel(3, 3), 0x00BB00u) << "the first selected is drawn last, over the others";
    EXPECT_EQ(mm.GetPixel(5, 0), 0u) << "outside both at the key";
    // An unchecked selected sprite takes no part; one sprite alone merges nothing.
    sprites[0].Checked = false;
    // Sprite 0 is now unchecked, which leaves a single sprite to merge. The answer is -1 and the
    // list stays as it was.
    EXPECT_EQ(MergeSprites(sprites, {0, 1}, 0), -1);
    EXPECT_EQ(sprites.size(), 3u);
}

TEST(SpriteExtraction, FileNamesAndPrefixes)
{
    struct Case {
        int64_t Number;
        int Digits;
        const char* Want;
    };
    // Digits is a minimum width: 1 with three digits becomes 001, while 1234 is not cut. The
    // folder must bring its trailing slash and the extension its dot, because the parts are joined
    // as given.
    for (const Case& c : {Case{1, 3, "out/spr001.png"}, Case{2, 3, "out/spr002.png"}, Case{1, 1, "out/spr1.png"},
                          Case{7, 0, "out/spr7.png"}, Case{1234, 3, "out/spr1234.png"},
                          Case{int64_t(999999999) + 5, 2, "out/spr1000000004.png"}})
        EXPECT_EQ(SpriteFileName("out/", "spr", c.Number, c.Digits, ".png"), c.Want);
    // Both kinds of slash are refused, and so is a double dot anywhere, even inside a name such as
    // x..y. A single dot and an empty prefix are accepted.
    for (const char* bad : {"a/b", "../up", "..", "a\\b", "x..y", "/abs"})
        EXPECT_FALSE(SpritePrefixValid(bad)) << bad;
    for (const char* good : {"", "sprite_", "a.b", "n-1"})
        EXPECT_TRUE(SpritePrefixValid(good)) << good;
}

TEST(SpriteExtraction, ExportWritesEachCheckedSpriteNumberedInTheFolderOnly)
{
    kvtest::TempDir dir("sprexport");
    std::vector<TSprite> sprites;
    sprites.push_back(SolidSprite(0, 0, 3, 2, 0xFF0000));
    sprites.push_back(SolidSprite(5, 0, 2, 2, 0x00FF00, false));
    sprites.push_back(SolidSprite(9, 0, 1, 4, 0x0000FF));
    TSpriteExportArgs a;
    a.Folder = dir.Path.string() + "/";
    a.Prefix = "s";
    a.Ext = ".png";
    a.Digits = 3;
    a.StartNumber = 1;
    a.Key = 0;
    const TSpriteExportResult r = ExportSprites(sprites, a);
    EXPECT_EQ(r.Error, "");
    // Numbers count the files written, not the positions in the list. The unchecked second sprite
    // uses none, so the third becomes s002; its size of 1 x 4 confirms this after loading.
    EXPECT_EQ(r.Files, (std::vector<std::string>{a.Folder + "s001.png", a.Folder + "s002.png"}));
    TDIBSurface back;
    LoadSpriteSourceFile(a.Folder + "s002.png", back);
    EXPECT_EQ(back.Width, 1);
    EXPECT_EQ(back.Height, 4);
    EXPECT_EQ(back.GetPixel(0, 3) & 0xFFFFFF, 0x0000FFu);
    // A prefix that leaves the folder writes nothing.
    for (const char* bad : {"../s", "sub/s"}) {
        a.Prefix = bad;
        const TSpriteExportResult refused = ExportSprites(sprites, a);
        EXPECT_TRUE(refused.Files.empty());
        EXPECT_FALSE(refused.Error.empty());
    }
    // With the prefix "../s" the first file would have been s001.png in the parent folder, and
    // "sub/s" would have needed a new folder. Neither may exist after the refusal.
    EXPECT_FALSE(std::filesystem::exists(dir.Path.parent_path() / "s001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path / "sub"));
}

TEST(SpriteExtraction, TheWorkerListsInReadingOrderAndStopsAtTerminate)
{
    TExtractRequest r;
    r.Sheet = SheetOf({
        "......b.",
        "a.....b.",
        "a.......",
        "........",
        "...c....",
    });
    r.Depth = 8;
    r.MinWidth = r.MinHeight = 1;
    r.Source = 1;
    // Atomic because the callback may run on the worker's thread. It is declared outside the
    // blocks below, so it outlives every thread object that refers to it.
    std::atomic<int> done{0};
    {
        TExtractThread t(r, nullptr, [&] { ++done; });
        // The results are taken straight after the thread is created and must already be complete,
        // so this call has to wait for the worker.
        const std::vector<TExtractedSprite> found = t.TakeResults();
        ASSERT_EQ(found.size(), 3u);
        // Detection meets 'b' first, in row 0. Both share row 1, however, so reading order puts
        // 'a' first because it lies further left.
        EXPECT_EQ(found[0].Rect, Rect(0, 1, 1, 3)) << "a and b share rows: the one further left first";
        EXPECT_EQ(found[1].Rect, Rect(6, 0, 7, 2));
        EXPECT_EQ(found[2].Rect, Rect(3, 4, 4, 5));
        // The mask is 48 wide, so this index is the centre, at row 24 and column 24. There 0 means
        // that the sprite shows, while the 1 in the corner marks empty background.
        EXPECT_EQ(found[0].Thumb.Mask[size_t(24) * 48 + 24], 0) << "the thumbnail shows the sprite";
        EXPECT_EQ(found[0].Thumb.Mask[0], 1);
    }
    EXPECT_EQ(done, 1);
    // A large sheet terminated at once, and one destroyed while it runs.
    TExtractRequest big;
    // About 600,000 of the four million pixels are set, enough work that the worker should still
    // be busy when it is stopped.
    big.Sheet.Width = big.Sheet.Height = 2048;
    big.Sheet.Bytes = 1;
    big.Sheet.Data.assign(size_t(2048) * 2048, 0);
    for (size_t i = 0; i < big.Sheet.Data.size(); i += 7)
        big.Sheet.Data[i] = 1;
    big.Depth = 8;
    big.MinWidth = big.MinHeight = 1;
    {
        // Declared before the thread, so it is destroyed after it and the callback can't write to
        // a dead variable. It counts calls, not percentages.
        std::atomic<int> progress{0};
        TExtractThread t(big, [&](int) { ++progress; }, [&] { ++done; });
        t.Terminate();
        // Called even though the results are not used: it waits for the worker, so progress no
        // longer changes when it is checked.
        t.TakeResults();
        EXPECT_LT(progress, 100);
    }
    // A terminated run still calls the completion callback, and exactly once.
    EXPECT_EQ(done, 2);
    {
        // Nothing waits for the results here, so the destructor alone must end the run. The
        // completion callback has to have been called by the time it returns, because done is
        // checked right after the block.
        TExtractThread t(big, nullptr, [&] { ++done; });
    }
    EXPECT_EQ(done, 3);
}

}  // namespace
}  // namespace kv
