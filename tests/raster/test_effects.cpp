// Image effects: 5 x 5 kernels, noise, mosaic, light and spot light, bevel; parameters that
// would divide by zero are refused.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>

#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/fastfx.h"
#include "tests/raster/copy_fixtures.h"

using namespace kvtest;

namespace {

// A kernel with the given weight at (dx, dy) and 0 elsewhere.
TFilterKernel Single(int DX, int DY, int32_t Weight, int32_t Divisor, int32_t Bias)
{
    // The braces zero all 25 weights, so the chosen one alone shapes the result. DX and DY must
    // lie in -2..2 to stay inside the table: (2, -2) lands at 4 * 5 + 0 = 20, the centre at 12.
    TFilterKernel k{};
    k.Weights[(DX + 2) * 5 + (DY + 2)] = Weight;
    k.Divisor = Divisor;
    k.Bias = Bias;
    return k;
}

// Rows of the picture as letters, one per pixel, from a value-to-letter function.
template <class F>
std::vector<std::string> Picture(const TDIBSurface& S, F&& Letter)
{
    // One string per image row, top row first, so the result can be compared directly with a
    // vector of literals and a mismatch prints as a readable picture. Letter receives the raw
    // pixel value, which is the palette index on palette images.
    std::vector<std::string> rows;
    for (int y = 0; y < S.Height; ++y) {
        std::string r;
        for (int x = 0; x < S.Width; ++x)
            r += Letter(Px(S, x, y));
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

// ---------------------------------------------------------------------------
// Kernels.

TEST(Filter5x5, BuiltInKernelsInTheirOrder)
{
    // Weight of (dx, dy) at (dx + 2) * 5 + (dy + 2): emboss reads its left and right
    // neighbours, find edges 2 the rows above and below.
    const TFilterKernel& emboss = FilterKernel(TFilterKind::Emboss);
    // Index 7 is (-1, 0) and 17 is (1, 0). The two weights cancel on equal neighbours, which
    // leaves just the bias of 128.
    EXPECT_EQ(emboss.Weights[7], -2);
    EXPECT_EQ(emboss.Weights[17], 2);
    EXPECT_EQ(emboss.Divisor, 4);
    EXPECT_EQ(emboss.Bias, 128);
    EXPECT_EQ(FilterKernels[1].Divisor, 25);
    EXPECT_EQ(FilterKernels[3].Weights[17], 4);
    // Indices 6 and 8 are (-1, -1) and (-1, 1), two corners of the inner 3 x 3 square; index 12 in
    // the next check is the centre.
    EXPECT_EQ(FilterKernels[5].Weights[6], -1);
    EXPECT_EQ(FilterKernels[5].Weights[8], 1);
    EXPECT_EQ(FilterKernels[7].Weights[12], 10);
    // The sum of the weights over the divisor is the gain on a flat area. 25 over 25 keeps the
    // brightness, while a sum of 0 cancels the image and leaves the bias alone.
    const int sums[8] = {9, 25, 0, 0, 0, 0, 2, 2};
    for (int k = 0; k < 8; ++k) {
        int sum = 0;
        for (int w : FilterKernels[size_t(k)].Weights)
            sum += w;
        EXPECT_EQ(sum, sums[k]) << k;
    }
}

TEST(Filter5x5, FlatImagesStayFlatAtEveryDepth)
{
    for (int depth : AllDepths) {
        TDIBSurface s;
        MakeSurface(s, 6, 5, depth);
        if (depth <= 8)
            SetPalette(s, {Rgb(0, 0, 0), Rgb(200, 10, 90), Rgb(255, 255, 255)});
        // The value must come back bit for bit. At 32 bits the fourth byte 0x80 has to survive the
        // filter too; up to 8 bits the value is index 1, whose colour is the same (200, 10, 90).
        const uint32_t v = depth == 32 ? 0x80000000u | Rgb(200, 10, 90) : (depth <= 8 ? 1 : s.RGBToPixel(200, 10, 90));
        FillValue(s, v);
        // These three kernels have weights that add up to their divisor, so a flat colour is a
        // fixed point and they can run one after another on the same surface.
        for (TFilterKind kind : {TFilterKind::Blur, TFilterKind::BlurMore, TFilterKind::Sharpen})
            s.ApplyFilter5x5(FilterKernel(kind));
        for (uint32_t p : Pixels(s))
            ASSERT_EQ(p, v) << depth;
    }
    // Emboss on a flat image gives grey 128.
    TDIBSurface s;
    MakeSurface(s, 5, 5, 24);
    FillValue(s, Rgb(10, 200, 77));
    s.ApplyFilter5x5(FilterKernel(TFilterKind::Emboss));
    for (uint32_t p : Pixels(s))
        ASSERT_EQ(p, Rgb(128, 128, 128));
}

TEST(Filter5x5, BlurOfOneBrightPixel)
{
    TDIBSurface s;
    MakeSurface(s, 5, 5, 24);
    // Three different channel values show that each channel is divided on its own; the 9 is the
    // smallest value that still leaves 1 after the division by 9.
    SetPx(s, 2, 2, Rgb(255, 90, 9));
    s.ApplyFilter5x5(FilterKernel(TFilterKind::Blur));
    // 255 div 9 = 28, 90 div 9 = 10, 9 div 9 = 1 inside the 3 x 3 square.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool in = x >= 1 && x <= 3 && y >= 1 && y <= 3;
            EXPECT_EQ(Px(s, x, y), in ? Rgb(28, 10, 1) : 0u) << x << "," << y;
        }
    // Sharpen: 6 * 255 div 2 at the centre, -255 div 2 (clamped) beside it.
    MakeSurface(s, 5, 5, 24);
    // Grey 40 keeps the centre below the upper limit: 6 * 40 div 2 = 120. The pixel above it gets
    // -40 div 2 = -20, which is clamped to 0.
    SetPx(s, 2, 2, Rgb(40, 40, 40));
    s.ApplyFilter5x5(FilterKernel(TFilterKind::Sharpen));
    EXPECT_EQ(Px(s, 2, 2), Rgb(120, 120, 120));
    EXPECT_EQ(Px(s, 2, 1), 0u);
    EXPECT_EQ(Px(s, 1, 1), 0u);
}

TEST(Filter5x5, NeighboursAlongXFirstWithReplicatedEdges)
{
    struct Case {
        int DX, DY;
    };
    // Offsets with unequal parts expose a swap of dx and dy in the weight index: (-2, 0) and (0,
    // -2) would then trade places.
    const Case cases[] = {{-2, 0}, {2, 2}, {1, -1}, {0, -2}, {-1, 2}, {2, -2}};
    TDIBSurface original;
    MakeSurface(original, 4, 3, 24, 5);
    for (const Case& c : cases) {
        TDIBSurface s;
        s.AssignSurface(original);
        // A single weight of 1 with divisor 1 and bias 0 turns the filter into a plain shifted
        // copy, so the expected pixel can be read from the original. For (2, 2) at x = 3, y = 2,
        // both coordinates clamp back to the last column and row.
        s.ApplyFilter5x5(Single(c.DX, c.DY, 1, 1, 0));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(Px(s, x, y), Px(original, std::clamp(x + c.DX, 0, 3), std::clamp(y + c.DY, 0, 2)))
                    << c.DX << "," << c.DY << " at " << x << "," << y;
    }
}

TEST(Filter5x5, DivisionTruncatesAndSumsNeverOverflow)
{
    struct Case {
        int32_t Weight, Divisor, Bias;
        int Value, Expected;
    };
    // The extreme rows need more than 32 bits along the way. INT32_MIN * 1 div -1 is 2147483648,
    // which no int32_t holds, and adding the bias INT32_MIN then gives exactly 0. INT32_MAX * 255
    // with bias INT32_MIN stays far above 255 and is clamped.
    const Case cases[] = {
        {-1, 2, 100, 3, 99},          // -3 div 2 = -1, not -2
        {1, -2, 100, 3, 99},          // 3 div -2 = -1
        {1, 1, -10, 5, 0},            {1, 1, 300, 5, 255},
        {1000, 1000, 0, 77, 77},      {2000, 2000, 0, 77, 77},
        {-2000, -2000, 0, 77, 77},    {INT32_MAX, INT32_MAX, 0, 77, 77},
        {INT32_MIN, INT32_MIN, 0, 77, 77}, {INT32_MAX, 1, INT32_MIN, 255, 255},
        {1, 1, INT32_MIN, 255, 0},          {INT32_MIN, -1, INT32_MIN, 1, 0},
        {0, 7, 42, 200, 42},
    };
    for (const Case& c : cases) {
        TDIBSurface s;
        MakeSurface(s, 3, 3, 24);
        // On a flat image the centre weight gives the same result at the edges as inside, so one
        // expected value covers all nine pixels.
        FillValue(s, Rgb(c.Value, c.Value, c.Value));
        s.ApplyFilter5x5(Single(0, 0, c.Weight, c.Divisor, c.Bias));
        const int e = c.Expected;
        for (uint32_t p : Pixels(s))
            ASSERT_EQ(p, Rgb(e, e, e)) << c.Weight << " / " << c.Divisor << " + " << c.Bias;
    }
    // Many large weights at once.
    TFilterKernel big{};
    // All 25 weights times the blue value 3 add up to 75 * INT32_MAX, about 1.6e11, so the sum has
    // to be kept in 64 bits. The division then brings back 25 times each channel.
    for (int32_t& w : big.Weights)
        w = INT32_MAX;
    big.Divisor = INT32_MAX;
    TDIBSurface s;
    MakeSurface(s, 3, 3, 24);
    FillValue(s, Rgb(1, 2, 3));
    s.ApplyFilter5x5(big);
    EXPECT_EQ(Px(s, 1, 1), Rgb(25, 50, 75));
}

TEST(Filter5x5, EveryRowPathMatchesThePlainSum)
{
    // Widths whose rows end in whole vector blocks and in leftovers; kernels whose sums fit
    // 16, 32 or 64 bits, with divisors of both signs and beyond the exact single range.
    const int32_t divisors[] = {1, -1, 3, -7, 25, 255, 1 << 24, -(1 << 24) - 1, INT32_MIN};
    const int32_t scales[] = {1, 3, 10, 200, 70000, 1 << 27};
    TNoiseRandom random(77);
    // The width is also the seed of the picture, so the widths differ in content as well. Width 1
    // makes all five columns of the kernel read the same clamped column.
    for (int width : {1, 5, 11, 19, 32}) {
        TDIBSurface original;
        MakeSurface(original, width, 4, 24, uint32_t(width));
        for (int32_t scale : scales)
            for (int32_t divisor : divisors) {
                TFilterKernel k{};
                // With m = min(scale, 2^20), Next(2 * m + 1) gives 0..2m and the subtraction moves
                // this to -m..m. For scale 3 that is 0..6 minus 3, so -3..3.
                for (int32_t& w : k.Weights)
                    w = int32_t(random.Next(2 * uint32_t(std::min(scale, 1 << 20)) + 1)) - std::min(scale, 1 << 20);
                // The centre gets the full scale after the random fill, which is what pushes the
                // sums past 32 bits: 2^27 * 255 is 34225520640, while the other weights stop at
                // 2^20.
                k.Weights[12] = scale;
                k.Divisor = divisor;
                k.Bias = int32_t(random.Next(600)) - 300;
                TDIBSurface s;
                s.AssignSurface(original);
                s.ApplyFilter5x5(k);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < 3; ++c) {
                            // This is the reference: 25 products added in 64 bits with no
                            // shortcuts, one channel at a time. It reads from the untouched
                            // original, because s already holds the filtered pixels.
                            int64_t sum = 0;
                            for (int dx = -2; dx <= 2; ++dx)
                                for (int dy = -2; dy <= 2; ++dy) {
                                    const uint32_t v = Px(original, std::clamp(x + dx, 0, width - 1), std::clamp(y + dy, 0, 3));
                                    sum += int64_t(k.Weights[(dx + 2) * 5 + dy + 2]) * ((v >> (8 * c)) & 0xFF);
                                }
                            // The bias is added after the division and is not divided itself; the
                            // clamp comes last, so a negative quotient can still be lifted into
                            // range by the bias. C++ division truncates toward zero, as the filter
                            // must.
                            const int64_t e = std::clamp<int64_t>(sum / divisor + k.Bias, 0, 255);
                            ASSERT_EQ((Px(s, x, y) >> (8 * c)) & 0xFF, uint32_t(e))
                                << width << " " << scale << " " << divisor << " at " << x << "," << y << "," << c;
                        }
            }
    }
}

TEST(Filter5x5, PaletteImagesTakeNearestEntriesOfFilteredColours)
{
    TDIBSurface s;
    MakeSurface(s, 3, 3, 8);
    // Pure blue and pure green are in the palette to catch mixed channels: a red and blue swap
    // would make entry 2 the nearest one instead of entry 1.
    SetPalette(s, {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(0, 255, 0)});
    SetPx(s, 1, 1, 1);
    s.ApplyFilter5x5(FilterKernel(TFilterKind::FindEdges));
    // The four neighbours of the red pixel see +255 red; the centre -4 * 255.
    EXPECT_EQ(Pixels(s), (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0}));
    // The filter may change indices but not the palette, so the colour of entry 1 must still be
    // red afterwards.
    EXPECT_EQ(RGBQuadValue(s.ColorTable[1]), Rgb(255, 0, 0));
    // 1-bit and 4-bit images go the same way.
    for (int depth : {1, 4}) {
        TDIBSurface m;
        MakeSurface(m, 3, 3, depth);
        SetPalette(m, {Rgb(0, 0, 0), Rgb(255, 255, 255)});
        SetPx(m, 1, 1, 1);
        m.ApplyFilter5x5(FilterKernel(TFilterKind::FindEdges));
        EXPECT_EQ(Pixels(m), (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0})) << depth;
    }
}

TEST(Filter5x5, ProgressReportsRowsThenZeroAlsoOnFailure)
{
    TDIBSurface s;
    MakeSurface(s, 4, 3, 24, 9);
    std::vector<int> seen;
    s.ApplyFilter5x5(FilterKernel(TFilterKind::Blur), [&](int P) { seen.push_back(P); });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
    seen.clear();
    EXPECT_THROW(s.ApplyFilter5x5(FilterKernel(TFilterKind::Blur),
                                  [&](int P) {
                                      seen.push_back(P);
                                      // The closing 0 reaches this same callback while the
                                      // exception is on its way out, so it throws at row 1 and
                                      // accepts the 0. The 2 missing from the list shows that the
                                      // last row was not reported.
                                      if (P == 1)
                                          throw EInvalidGraphicOperation("stop");
                                  }),
                 EInvalidGraphicOperation);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 0}));
}

TEST(Filter5x5, ZeroDivisorIsRefused)
{
    TDIBSurface s;
    MakeSurface(s, 4, 3, 24, 9);
    const auto before = Pixels(s);
    // A copy of the built-in kernel, so that setting its divisor to 0 does not touch the shared
    // table used by the other tests.
    TFilterKernel k = FilterKernel(TFilterKind::Blur);
    k.Divisor = 0;
    std::vector<int> seen;
    EXPECT_THROW(s.ApplyFilter5x5(k, [&](int P) { seen.push_back(P); }), EInvalidArgument);
    EXPECT_EQ(Pixels(s), before);
    EXPECT_EQ(seen, (std::vector<int>{0}));  // the progress is reset on this failure too
    // The divisor is checked even when there are no pixels to filter; with a valid kernel the call
    // on an empty surface returns quietly and leaves it empty.
    TDIBSurface empty;
    EXPECT_THROW(empty.ApplyFilter5x5(k), EInvalidArgument);
    empty.ApplyFilter5x5(FilterKernel(TFilterKind::Blur));
    EXPECT_TRUE(empty.GetEmpty());
}

// ---------------------------------------------------------------------------
// Noise.

TEST(Noise, SeededNoiseFollowsTheGeneratorBlueGreenRed)
{
    TDIBSurface original;
    MakeSurface(original, 5, 4, 24, 3);
    for (int amount : {1, 2, 7, 300}) {
        TDIBSurface s;
        s.AssignSurface(original);
        // Two generators with one seed give the same sequence: AddNoise uses up the first and the
        // loops below replay the second. This works only while the noise draws once per channel,
        // row by row from the top and left to right.
        TNoiseRandom random(1234), replay(1234);
        s.AddNoise(amount, random);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint32_t v = Px(original, x, y);
                uint32_t e = 0;
                for (int c = 0; c < 3; ++c) {
                    // The offset is the draw minus amount div 2, so odd amounts are symmetric and
                    // even ones lean down: 7 gives -3..3, 2 gives -1..0 and 300 gives -150..149.
                    // Amount 1 adds 0 but still takes part in the replay.
                    const int n = int((v >> (8 * c)) & 0xFF) + int(replay.Next(uint32_t(amount))) - amount / 2;
                    e |= uint32_t(ClampByte(n)) << (8 * c);
                }
                ASSERT_EQ(Px(s, x, y), e) << amount << " at " << x << "," << y;
            }
    }
    // Amount 2: each channel is v - 1 or v.
    TDIBSurface s;
    MakeSurface(s, 8, 8, 24);
    FillValue(s, Rgb(100, 100, 100));
    // The fixed seed makes the run repeatable, so the demand below that both 99 and 100 occur
    // among the 192 channel bytes cannot fail by chance.
    TNoiseRandom random(99);
    s.AddNoise(2, random);
    bool lower = false, same = false;
    for (uint32_t p : Pixels(s))
        for (int c = 0; c < 3; ++c) {
            const uint32_t b = (p >> (8 * c)) & 0xFF;
            ASSERT_TRUE(b == 99 || b == 100) << b;
            (b == 99 ? lower : same) = true;
        }
    EXPECT_TRUE(lower && same);
}

TEST(Noise, AmountZeroLeavesTheImageAndNegativeIsRefused)
{
    for (int depth : AllDepths) {
        TDIBSurface s;
        MakeSurface(s, 5, 3, depth, 8);
        // The raw values are saved so that both calls can be checked against them: amount 0 must
        // change nothing at any depth, and the refusal of -1 must come before a pixel is written.
        const auto before = Pixels(s);
        s.AddNoise(0);
        EXPECT_EQ(Pixels(s), before) << depth;
        EXPECT_THROW(s.AddNoise(-1), EInvalidArgument);
        EXPECT_EQ(Pixels(s), before) << depth;
    }
    // 32 bits: the noisy 24-bit copy drawn back gives a fourth byte of 0, each colour byte
    // clamp(v + r - 5 div 2) with r the generator's draws in blue, green, red order;
    // palette images get nearest entries.
    TDIBSurface s;
    MakeSurface(s, 3, 3, 32);
    FillValue(s, 0x5A000000u | Rgb(7, 8, 250));
    TNoiseRandom r32(31), draws(31);
    s.AddNoise(5, r32);
    bool changed = false;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t v[3] = {250, 8, 7};  // blue, green, red
            // Starting from 0 and filling three bytes leaves the top byte at 0, so the 0x5A put in
            // above is expected to be gone.
            uint32_t e = 0;
            for (int c = 0; c < 3; ++c) {
                const uint32_t r = draws.Next(5);
                ASSERT_LT(r, 5u);
                e |= uint32_t(std::clamp(int(v[c]) + int(r) - 2, 0, 255)) << (8 * c);
            }
            EXPECT_EQ(Px(s, x, y), e) << x << "," << y;
            // Guards against an empty success: if all nine expected pixels equalled the input, the
            // comparison would also pass with noise that does nothing.
            changed = changed || e != Rgb(7, 8, 250);
        }
    EXPECT_TRUE(changed);
    TDIBSurface p;
    MakeSurface(p, 4, 4, 8);
    SetPalette(p, {Rgb(100, 100, 100), Rgb(0, 0, 0), Rgb(255, 255, 255)});
    TNoiseRandom random(5);
    p.AddNoise(9, random);  // at most 4 away from grey 100: entry 0 stays nearest
    for (uint32_t v : Pixels(p))
        EXPECT_EQ(v, 0u);
}

TEST(Noise, GeneratorRange)
{
    TNoiseRandom a(42), b(42);
    EXPECT_EQ(a.Next64(), b.Next64());
    // A bound of 0 must return 0 instead of dividing by zero, and a bound of 1 leaves 0 as the
    // only possible value.
    EXPECT_EQ(a.Next(0), 0u);
    EXPECT_EQ(a.Next(1), 0u);
    // Range alone would also hold for a generator stuck on one value, so 200 draws must reach each
    // of 0..4 at least once.
    bool seen[5] = {};
    for (int i = 0; i < 200; ++i) {
        const uint32_t v = a.Next(5);
        ASSERT_LT(v, 5u);
        seen[v] = true;
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
    // The largest bound checks that the limit itself is excluded even where bound + 1 would wrap
    // to 0.
    EXPECT_LT(a.Next(UINT32_MAX), UINT32_MAX);
}

// ---------------------------------------------------------------------------
// Mosaic.

TEST(Mosaic, BlocksTakeTheirSamplePixel)
{
    TDIBSurface original;
    MakeSurface(original, 6, 5, 24, 17);
    TDIBSurface s;
    s.AssignSurface(original);
    s.Mosaic(4, 4);
    // Block (0, 0) takes pixel (2, 2); the cut block at the right pixel (5, 2) (6 clamped);
    // the bottom blocks row 4 (6 clamped).
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const int sx = x < 4 ? 2 : 5, sy = y < 4 ? 2 : 4;
            EXPECT_EQ(Px(s, x, y), Px(original, sx, sy)) << x << "," << y;
        }
    struct Case {
        int W, H;
    };
    const Case cases[] = {{1, 1}, {1, 5}, {2, 1}, {3, 3}, {5, 2}, {100, 100}};
    for (int depth : AllDepths)
        for (const Case& c : cases) {
            TDIBSurface o, m;
            MakeSurface(o, 6, 5, depth, 23);
            m.AssignSurface(o);
            m.Mosaic(c.W, c.H);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) {
                    // The sample lies half a block, rounded up, from the block's left edge and is
                    // then clamped to the image. Width 3 gives 1 + 1 = 2, so columns 0..2 take
                    // column 2 and columns 3..5 take column 5; width 100 gives 50, clamped to 5.
                    const int sx = std::min(x - x % c.W + c.W / 2 + c.W % 2, 5);
                    const int sy = std::min(y - y % c.H + c.H / 2 + c.H % 2, 4);
                    ASSERT_EQ(Px(m, x, y), Px(o, sx, sy)) << depth << " " << c.W << "x" << c.H << " at " << x << ","
                                                          << y;
                }
        }
    // Width 1: every pixel the colour of its right-hand neighbour, the last column its own.
    MakeSurface(s, 4, 1, 8);
    for (int x = 0; x < 4; ++x)
        SetPx(s, x, 0, uint32_t(10 + x));
    // The image is one row high, so the sample row 0 + 1 clamps back to row 0 and the horizontal
    // step alone is visible.
    s.Mosaic(1, 1);
    EXPECT_EQ(Pixels(s), (std::vector<uint32_t>{11, 12, 13, 13}));
}

TEST(Mosaic, BlocksBelowOneAreRefused)
{
    TDIBSurface s;
    MakeSurface(s, 4, 4, 24, 2);
    const auto before = Pixels(s);
    // Width and height are tested one at a time, so a check of just one of them would be noticed.
    // All the refusals must leave the pixels as they were.
    EXPECT_THROW(s.Mosaic(0, 4), EInvalidArgument);
    EXPECT_THROW(s.Mosaic(4, 0), EInvalidArgument);
    EXPECT_THROW(s.Mosaic(-3, 2), EInvalidArgument);
    EXPECT_THROW(s.Mosaic(INT_MIN, INT_MIN), EInvalidArgument);
    EXPECT_EQ(Pixels(s), before);
    // Half of INT_MAX rounded up is 2^30, which clamps to the last column and row, so pixel (3, 3)
    // fills the image.
    s.Mosaic(INT_MAX, INT_MAX);  // one block, the last pixel's colour
    for (uint32_t p : Pixels(s))
        EXPECT_EQ(p, before.back());
}

// ---------------------------------------------------------------------------
// Light and spot light.

TEST(SpotLight, AdditiveAndLightByDistance)
{
    // TColor keeps red in its lowest byte, while the pixel values built by Rgb keep blue there, so
    // the effect has to swap the two ends.
    const TColor color = 0x000064C8;  // red 200, green 100, blue 0
    TDIBSurface s;
    MakeSurface(s, 5, 5, 24);
    FillValue(s, Rgb(100, 100, 100));
    s.SpotLight(2, 2, 2, color, true);
    // d = 0 adds the colour; d = 1 half of it; d = sqrt 2: Round(200 - 141.42) = 59,
    // Round(100 - 70.71) = 29; d = 2 nothing.
    EXPECT_EQ(Px(s, 2, 2), Rgb(255, 200, 100));
    EXPECT_EQ(Px(s, 3, 2), Rgb(200, 150, 100));
    EXPECT_EQ(Px(s, 2, 1), Rgb(200, 150, 100));
    EXPECT_EQ(Px(s, 3, 3), Rgb(159, 129, 100));
    EXPECT_EQ(Px(s, 4, 2), Rgb(100, 100, 100));
    EXPECT_EQ(Px(s, 4, 3), Rgb(100, 100, 100));
    EXPECT_EQ(Px(s, 0, 0), Rgb(100, 100, 100));

    // Light: add * channel div 256.
    FillValue(s, Rgb(100, 100, 100));
    s.SpotLight(2, 2, 2, color, false);
    // Red is 100 + 200 * 100 div 256 = 178 and green 100 + 100 * 100 div 256 = 139. The added
    // light scales with the channel itself, so black stays black in this mode.
    EXPECT_EQ(Px(s, 2, 2), Rgb(178, 139, 100));
    EXPECT_EQ(Px(s, 1, 2), Rgb(139, 119, 100));
    EXPECT_EQ(Px(s, 0, 2), Rgb(100, 100, 100));
}

TEST(SpotLight, HalvesRoundToEvenAndBlueGoesToByteZero)
{
    TDIBSurface s;
    MakeSurface(s, 5, 5, 24);
    s.SpotLight(2, 2, 2, 0x00FD00FF, true);  // red 255, blue 253
    EXPECT_EQ(Px(s, 2, 2), Rgb(255, 0, 253));
    EXPECT_EQ(Px(s, 3, 2), Rgb(128, 0, 126));  // 127.5 -> 128, 126.5 -> 126
    EXPECT_EQ(Px(s, 3, 3), Rgb(75, 0, 74));
    // Checks the memory layout without the pixel helper: at 3 bytes per pixel, byte 9 of row 2 is
    // the first byte of pixel 3, and it holds the blue 126.
    EXPECT_EQ(s.GetScanLineReadOnly(2)[3 * 3], 126);
}

TEST(SpotLight, ClippedAndRefused)
{
    TDIBSurface s;
    MakeSurface(s, 4, 4, 32);
    FillValue(s, 0x11000000u);
    s.SpotLight(-1, 1, 2, 0x00FFFFFF, true);  // centre off the image
    // Distance 1 from the centre at (-1, 1) gives 127.5, rounded to 128. The fourth byte 0x11 is
    // kept here, unlike with noise, which makes it 0.
    EXPECT_EQ(Px(s, 0, 1), 0x11000000u | Rgb(128, 128, 128));
    EXPECT_EQ(Px(s, 1, 1), 0x11000000u);
    EXPECT_EQ(Px(s, 0, 0), 0x11000000u | Rgb(75, 75, 75));
    const auto before = Pixels(s);
    EXPECT_THROW(s.SpotLight(1, 1, 0, 0xFFFFFF, true), EInvalidArgument);
    EXPECT_THROW(s.SpotLight(1, 1, -5, 0xFFFFFF, false), EInvalidArgument);
    // Distances from such centres do not fit an int: 0 - INT_MIN is already 2147483648, and its
    // square needs far more. The three calls must still return without an exception.
    s.SpotLight(INT_MIN, INT_MIN, 3, 0xFFFFFF, true);
    s.SpotLight(INT_MAX, INT_MAX, INT_MAX, 0xFFFFFF, true);
    s.SpotLight(INT_MIN, INT_MAX, INT_MAX, 0, true);
    EXPECT_EQ(Pixels(s).size(), before.size());
    // Other depths: 16 bits split and packed, palette images nearest entries.
    TDIBSurface w;
    MakeSurface(w, 3, 3, 16);
    w.SpotLight(1, 1, 1, 0x00FFFFFF, true);
    // White added to black sets all 16 bits at the centre. The corner at distance sqrt 2 is beyond
    // radius 1 and stays 0.
    EXPECT_EQ(Px(w, 1, 1), 0xFFFFu);
    EXPECT_EQ(Px(w, 0, 0), 0u);
    TDIBSurface p;
    MakeSurface(p, 3, 3, 4);
    SetPalette(p, {Rgb(0, 0, 0), Rgb(255, 255, 255)});
    p.SpotLight(1, 1, 1, 0x00FFFFFF, true);
    EXPECT_EQ(Pixels(p), (std::vector<uint32_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

namespace {

// The raw value a pixel of S (a copy from before the change) gets when its colour becomes
// Change(r, g, b): bytes at 24 and 32 bits (the fourth byte kept or made 0), split and packed
// at 16 bits, the nearest palette entry up to 8 bits.
uint32_t Changed(const TDIBSurface& S, int X, int Y, bool KeepFourth,
                 const std::function<void(int&, int&, int&)>& Change)
{
    const uint32_t v = Px(S, X, Y);
    int r, g, b;
    // The same flag goes to Unpack16 and Pack16, so both use one layout of the 16 bits and an
    // unchanged colour can be packed back the way it was split.
    const bool green6 = IsGreen6(S.ImageChannelFormat);
    if (S.BitCount >= 24) {
        r = int(v >> 16 & 255), g = int(v >> 8 & 255), b = int(v & 255);
    } else if (S.BitCount == 16) {
        uint8_t r8, g8, b8;
        Unpack16(v, green6, false, r8, g8, b8);
        r = r8, g = g8, b = b8;
    } else {
        // On palette images the raw value is an index, so the colour comes from the table of the
        // copy and goes back through a nearest-entry search at the end.
        const TRGBQuad& q = S.ColorTable[v];
        r = q.rgbRed, g = q.rgbGreen, b = q.rgbBlue;
    }
    // Change must leave all three values in 0..255. They are shifted and combined below without a
    // clamp, so a blue of 256 would spill into green.
    Change(r, g, b);
    if (S.BitCount >= 24)
        return (KeepFourth ? v & 0xFF000000u : 0u) | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    if (S.BitCount == 16)
        return Pack16(green6, uint32_t(r), uint32_t(g), uint32_t(b));
    // The search covers the whole table for the depth, for example 1 << 4 = 16 entries, including
    // those the picture does not use.
    return uint32_t(GetNearestPaletteIndex(S.ColorTable.data(), 1 << S.BitCount, uint8_t(r), uint8_t(g), uint8_t(b)));
}

// Every pixel of Got against Expected(x, y), with the first difference named.
void ExpectPixels(const TDIBSurface& Got, const std::function<uint32_t(int, int)>& Expected)
{
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // case. The SCOPED_TRACE text set by the callers tells which case a failure belongs to.
    for (int y = 0; y < Got.Height; ++y)
        for (int x = 0; x < Got.Width; ++x)
            ASSERT_EQ(Px(Got, x, y), Expected(x, y)) << "at " << x << "," << y;
}

}  // namespace

TEST(SpotLight, EveryPixelFollowsTheFormulaAtEveryDepth)
{
    struct TCase {
        int X, Y, Radius;
        TColor Color;
        bool Additive;
    };
    // The centres lie inside, on a corner and outside the 37 x 23 image: from (-70, 11) a radius
    // of 90 still reaches column 20. Radius 400000 squared is 1.6e11, beyond 32 bits, and colour 0
    // must add nothing.
    const TCase cases[] = {
        {18, 11, 9, 0x00FFE0C0, false}, {18, 11, 9, 0x00FFE0C0, true},   {0, 0, 1, 0x00FFFFFF, true},
        {5, 30, 14, 0x003080FF, false}, {-4, -3, 25, 0x00010203, true},  {40, 12, 7, 0x00FF00FF, false},
        {20, 10, 1000, 0x00C0C0C0, true}, {20, 10, 1000, 0x00FFFFFF, false}, {12, 8, 3, 0, true},
        {36, 22, 36, 0x00808080, false}, {17, 11, 400000, 0x00FFFFFF, true}, {-70, 11, 90, 0x00FF8040, true},
    };
    for (int depth : {4, 8, 16, 24, 32})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::to_string(depth) + " bits, light at " + std::to_string(c.X) + "," +
                         std::to_string(c.Y) + " radius " + std::to_string(c.Radius));
            TDIBSurface before, s;
            Make(before, depth, 37, 23, [](int x, int y) { return Pattern(32, x, y, 77); });
            s.AssignSurface(before);
            s.SpotLight(c.X, c.Y, c.Radius, c.Color, c.Additive);
            // Red, green, blue from the low byte up, the same order as the channel pointers below,
            // so index k means one channel in both arrays.
            const int colour[3] = {int(c.Color & 255), int(c.Color >> 8 & 255), int(c.Color >> 16 & 255)};
            ExpectPixels(s, [&](int x, int y) {
                const long double dx = (long double)x - c.X, dy = (long double)y - c.Y;
                const long double d = std::sqrt(dx * dx + dy * dy);
                // Pixels beyond the radius keep their raw value and skip the palette search and
                // 16-bit packing. At exactly the radius the amount is 0, but the pixel still goes
                // through Changed.
                if (d > c.Radius)
                    return Px(before, x, y);
                return Changed(before, x, y, true, [&](int& R, int& G, int& B) {
                    int* channel[3] = {&R, &G, &B};
                    for (int k = 0; k < 3; ++k) {
                        // The amount falls linearly from the full colour at the centre to 0 at the
                        // radius. In the first case red is 192, so at (21, 11), distance 3 of 9,
                        // it is 192 - 64 = 128. The clamp guards against rounding errors at both
                        // ends.
                        const int add = int(std::clamp<int64_t>(
                            Round((long double)colour[k] - d * colour[k] / (long double)c.Radius), 0, colour[k]));
                        int& v = *channel[k];
                        // The amount is never negative, so an upper limit is enough. With an
                        // amount of 128, additive light gives v + 128 and the other mode v + v div
                        // 2.
                        v = std::min(255, c.Additive ? v + add : v + add * v / 256);
                    }
                });
            });
        }
}

// ---------------------------------------------------------------------------
// Bevel.

namespace {

// Letters of the grey levels a bevel of border 2 and depth 0 gives on grey 100: lighter
// by 20 (L, 112), darker by 20 (R, 93), lighter by 40 (T, 124), darker by 40 (B, 85).
char BevelLetter(uint32_t V)
{
    // The low byte alone is looked up; the test below checks separately that all three channels
    // agree. The levels follow from the shift: 100 + (20 * 155 >> 8) = 112 and 100 - (40 * 100 >>
    // 8) = 85. Any other level becomes '?', which matches no expected picture.
    switch (V & 0xFF) {
        case 100: return '.';
        case 112: return 'L';
        case 93: return 'R';
        case 124: return 'T';
        case 85: return 'B';
        default: return '?';
    }
}

// In the outermost rows the side bands own one pixel and in the next rows two, which draws the
// 45-degree corners. The same picture serves the 24-bit and the palette test.
const std::vector<std::string> RaisedBevel = {
    "LTTTTTTR", "LLTTTTRR", "LL....RR", "LL....RR", "LL....RR", "LL....RR", "LLBBBBRR", "LBBBBBBR",
};

}  // namespace

TEST(Bevel, RaisedAndPressedBands)
{
    TDIBSurface s;
    MakeSurface(s, 8, 8, 24);
    FillValue(s, Rgb(100, 100, 100));
    s.Bevel(2, 0, false);
    EXPECT_EQ(Picture(s, BevelLetter), RaisedBevel);
    for (uint32_t p : Pixels(s))
        ASSERT_TRUE(p == Rgb(p & 0xFF, p & 0xFF, p & 0xFF));

    // Pressed reverses all four bands.
    FillValue(s, Rgb(100, 100, 100));
    // The bevel works in place, so the grey is filled in again before this second call; otherwise
    // the levels would build on the first result.
    s.Bevel(2, 0, true);
    const std::vector<std::string> pressed = {
        "RBBBBBBL", "RRBBBBLL", "RR....LL", "RR....LL", "RR....LL", "RR....LL", "RRTTTTLL", "RTTTTTTL",
    };
    EXPECT_EQ(Picture(s, BevelLetter), pressed);

    // Depth -20 makes every amount 0: nothing changes.
    MakeSurface(s, 8, 8, 24, 4);
    const auto before = Pixels(s);
    // The side amount is -20 + 20 = 0 and the top and bottom amount 2 * -20 + 40 = 0, so the bands
    // exist but leave the 24-bit colours alone.
    s.Bevel(3, -20, false);
    EXPECT_EQ(Pixels(s), before);
}

TEST(Bevel, PaletteImagesTakeNearestEntries)
{
    TDIBSurface s;
    MakeSurface(s, 8, 8, 8);
    // The entries stand in the order of the letters ".LRTB" below, so an index can be used
    // directly as a letter position. They are exactly the five levels the bevel gives on grey 100,
    // the colour of index 0 that fills the new surface.
    SetPalette(s, {Rgb(100, 100, 100), Rgb(112, 112, 112), Rgb(93, 93, 93), Rgb(124, 124, 124), Rgb(85, 85, 85)});
    s.Bevel(2, 0, false);
    const char letters[] = ".LRTB";
    EXPECT_EQ(Picture(s, [&](uint32_t v) { return v < 5 ? letters[v] : '?'; }), RaisedBevel);
}

TEST(Bevel, BorderIsLimitedToHalfTheImage)
{
    TDIBSurface a, b, c;
    MakeSurface(a, 6, 8, 24, 6);
    b.AssignSurface(a);
    c.AssignSurface(a);
    // On a 6 x 8 image the border is cut to min(10, 3, 4) = 3, so borders 10 and 3 must agree.
    // Border 2 must differ, which shows that the comparison can tell borders apart.
    a.Bevel(10, 5, false);
    b.Bevel(3, 5, false);
    c.Bevel(2, 5, false);
    EXPECT_EQ(Pixels(a), Pixels(b));
    EXPECT_NE(Pixels(a), Pixels(c));
    // Border 0 or negative, or images too small for a band: nothing changes.
    for (int border : {0, -4, INT_MIN}) {
        TDIBSurface d;
        MakeSurface(d, 5, 5, 24, 6);
        const auto before = Pixels(d);
        d.Bevel(border, INT_MAX, true);
        EXPECT_EQ(Pixels(d), before);
    }
    TDIBSurface thin;
    // One row gives a height div 2 of 0, so the border is cut to 0 and not even the side bands are
    // drawn.
    MakeSurface(thin, 9, 1, 24, 6);
    const auto before = Pixels(thin);
    thin.Bevel(4, 0, false);
    EXPECT_EQ(Pixels(thin), before);
    // Extreme depths saturate to white and black.
    TDIBSurface e;
    MakeSurface(e, 4, 4, 24, 6);
    // Twice INT_MAX plus 40 does not fit an int, so the amounts have to be widened or limited
    // first. An overflow would flip the sign and turn the white left band black.
    e.Bevel(2, INT_MAX, false);
    EXPECT_EQ(Px(e, 0, 1), Rgb(255, 255, 255));
    EXPECT_EQ(Px(e, 3, 1), 0u);
    e.Bevel(2, INT_MIN, false);
    EXPECT_EQ(Px(e, 0, 1), 0u);
}

namespace {

// Lightness by Amount: toward white by Amount * (255 - v) shr 8, or toward black by
// -Amount * v shr 8, clamped; the amount is kept within +-65536.
int Lighter(int V, int64_t Amount)
{
    // The limit loses nothing: 65536 * 1 >> 8 is 256, so the smallest nonzero distance from white
    // or black is already covered in full. It also keeps the products small for extreme depths.
    const int64_t a = std::clamp<int64_t>(Amount, -65536, 65536);
    // Both branches shift a non-negative product, so both round toward no change. For V = 100 and
    // amount -20 this is 100 - (2000 >> 8) = 93; shifting -2000 directly would give -8 and so 92.
    const int64_t v = a < 0 ? V - ((-a * V) >> 8) : V + ((a * (255 - V)) >> 8);
    return int(std::clamp<int64_t>(v, 0, 255));
}

// The bevel of an image of W x H at pixel (X, Y): the amount of its band, 0 outside them.
// The left and right bands are b wide and end in 45-degree corners toward the top and
// bottom bands.
int64_t BevelAmount(int W, int H, int X, int Y, int BorderWidth, int Depth, bool Pressed)
{
    // Cutting the border to half of the width and height keeps opposite bands from overlapping,
    // and a size of 1 in either direction removes them all.
    const int b = std::min({BorderWidth, W / 2, H / 2});
    if (b < 1)
        return 0;
    const int64_t sign = Pressed ? -1 : 1;
    // Widened before the arithmetic because depths up to INT_MAX are tested. The top and bottom
    // amounts are twice the side amounts, and pressing flips the sign of all four.
    const int64_t side = sign * (int64_t(Depth) + 20), topBottom = sign * (2 * int64_t(Depth) + 40);
    const int edge = std::min(Y, H - 1 - Y);
    // The sides are tested before the top and bottom, and this order decides the corners. With b =
    // 2, pixel (1, 1) has edge 1 and belongs to the left band, while (1, 0) has edge 0 and falls
    // through to the top band.
    if (X < b && X <= edge)
        return side;
    if (X >= W - b && W - 1 - X <= edge)
        return -side;
    if (Y < b)
        return topBottom;
    if (Y >= H - b)
        return -topBottom;
    return 0;
}

uint32_t Beveled(const TDIBSurface& Before, int W, int H, int X, int Y, int BorderWidth, int Depth, bool Pressed,
                 int Left = 0, int Top = 0)
{
    const int b = std::min({BorderWidth, W / 2, H / 2});
    // X and Y count within the picture at hand, which may be a part; x and y are the same pixel in
    // the whole W x H image. Pixels are read with the first pair, bands are found with the second.
    const int x = X + Left, y = Y + Top, edge = std::min(y, H - 1 - y);
    // Kept apart from the amount because 0 is ambiguous: outside the bands a pixel keeps its raw
    // value, while inside them an amount of 0 still clears the fourth byte at 32 bits and repeats
    // the palette search.
    const bool inBand = b >= 1 && ((x < b && x <= edge) || (x >= W - b && W - 1 - x <= edge) || y < b || y >= H - b);
    if (!inBand)
        return Px(Before, X, Y);
    // Inside a band even an amount of 0 goes through the tables.
    const int64_t a = BevelAmount(W, H, x, y, BorderWidth, Depth, Pressed);
    return Changed(Before, X, Y, false, [a](int& R, int& G, int& B) {
        R = Lighter(R, a);
        G = Lighter(G, a);
        B = Lighter(B, a);
    });
}

}  // namespace

TEST(Bevel, EveryPixelFollowsTheBandsAtEverySize)
{
    // All sizes from 1 x 1 to 18 x 18 cover odd and even sides and images too small for a band.
    // Border 100 is always cut to half the shorter side, so the corner diagonals meet.
    for (int w = 1; w <= 18; ++w)
        for (int h = 1; h <= 18; ++h)
            for (int border : {1, 2, 3, 5, 8, 100})
                for (bool pressed : {false, true}) {
                    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " border " + std::to_string(border) +
                                 (pressed ? " pressed" : ""));
                    TDIBSurface before, s;
                    MakeSurface(before, w, h, 24, 5);
                    s.AssignSurface(before);
                    const int depth = 17 + w;
                    s.Bevel(border, depth, pressed);
                    ExpectPixels(s, [&](int x, int y) { return Beveled(before, w, h, x, y, border, depth, pressed); });
                }
}

TEST(Bevel, EveryPixelFollowsTheBandsAtEveryDepth)
{
    struct TCase {
        int W, H, Border, Depth;
        bool Pressed;
    };
    // Border 4 is exactly half of height 9 rounded down, 30 is cut to 4 by width 9, and 32 fills a
    // 64 x 64 image completely, there with amounts of 0. The last case carries the largest depth
    // into each pixel format.
    const TCase cases[] = {{61, 47, 6, 50, false}, {61, 47, 6, 50, true}, {40, 9, 4, 255, false},
                           {9, 40, 30, 1, true},   {64, 64, 32, -20, false}, {33, 70, 2, INT_MAX, true}};
    for (int depth : {1, 4, 8, 16, 24, 32})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(c.W) + " x " + std::to_string(c.H));
            TDIBSurface before, s;
            Make(before, depth, c.W, c.H, [](int x, int y) { return Pattern(32, x, y, 31); });
            s.AssignSurface(before);
            s.Bevel(c.Border, c.Depth, c.Pressed);
            ExpectPixels(s, [&](int x, int y) { return Beveled(before, c.W, c.H, x, y, c.Border, c.Depth, c.Pressed); });
        }
}

TEST(Bevel, APartGetsThePartOfTheWholeImagesBands)
{
    const int w = 61, h = 47;
    // Right and bottom are exclusive: the first part is the whole image. The second lies inside
    // the 6-pixel border and must stay unchanged; the others cut the left and bottom bands, the
    // lower right corner and a strip of the top band.
    const TRect parts[] = {{0, 0, 61, 47}, {10, 7, 30, 29}, {0, 20, 5, 47}, {55, 40, 61, 47}, {3, 0, 58, 4}};
    for (int depth : {8, 16, 24, 32})
        for (const TRect& part : parts) {
            SCOPED_TRACE(std::to_string(depth) + " bits, part at " + std::to_string(part.Left) + "," +
                         std::to_string(part.Top));
            TDIBSurface whole, before, s;
            Make(whole, depth, w, h, [](int x, int y) { return Pattern(32, x, y, 8); });
            before.AssignRect(whole, part, false);
            s.AssignSurface(before);
            // The part is passed with the size of the whole image and its own offset, so corners
            // are placed by the whole. Treating the part as an image of its own would draw bands
            // along its cut edges.
            s.BevelPart(6, 40, false, w, h, part.Left, part.Top);
            ExpectPixels(s, [&](int x, int y) { return Beveled(before, w, h, x, y, 6, 40, false, part.Left, part.Top); });
        }
}

// ---------------------------------------------------------------------------
// The alpha plane.

TEST(Effects, AlphaPlaneIsLeftAsItIs)
{
    const std::vector<std::function<void(TDIBSurface&)>> effects = {
        [](TDIBSurface& S) { S.ApplyFilter5x5(FilterKernel(TFilterKind::SharpenMore)); },
        [](TDIBSurface& S) {
            // The generator is created inside the function, so each call starts again from seed 3
            // and adds the same noise, however often the effect is run.
            TNoiseRandom random(3);
            S.AddNoise(40, random);
        },
        [](TDIBSurface& S) { S.Mosaic(3, 2); },
        [](TDIBSurface& S) { S.SpotLight(3, 2, 4, 0x00FFFFFF, false); },
        [](TDIBSurface& S) { S.Bevel(2, 10, true); },
    };
    ExpectAlphaPlaneLeftAlone(effects);
}
