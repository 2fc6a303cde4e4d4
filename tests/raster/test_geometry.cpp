// Whole-image geometry: flips, resampling (nearest, area average, bilinear, colour spreading
// and the alpha plane along), canvas placement at every anchor, scrolling with wrap-around
// and skewing, and the refusal of parameters that cannot work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "tests/raster/command_fixtures.h"
#include "tests/raster/copy_fixtures.h"

using namespace kv;

namespace {

using kvtest::AllDepths;
using kvtest::Make;
using kvtest::Shell;
using kvtest::TempDir;

uint32_t Hash(int X, int Y)
{
    uint32_t h = uint32_t(X) * 0x9E3779B1u ^ uint32_t(Y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

std::vector<uint32_t> Pixels(TDIBSurface& S)
{
    std::vector<uint32_t> v;
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            v.push_back(S.GetPixel(x, y));
    return v;
}

void Grey(TDIBSurface& S, int W, int H, const std::function<int(int, int)>& F)
{
    S.SetSize(W, H, 24);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            S.SetPixel(x, y, uint32_t(F(x, y)) * 0x010101u);
}

}  // namespace

// ---------------------------------------------------------------------------
// Flips.

TEST(Geometry, FlipsMirrorEveryDepth)
{
    for (int depth : AllDepths) {
        for (int w : {1, 7, 13}) {
            SCOPED_TRACE(testing::Message() << depth << " " << w);
            TDIBSurface s, orig;
            Make(s, depth, w, 5, Hash);
            Make(orig, depth, w, 5, Hash);
            s.FlipHorizontal();
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(s.GetPixel(x, y), orig.GetPixel(w - 1 - x, y));
            s.FlipHorizontal();
            s.FlipVertical();
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(s.GetPixel(x, y), orig.GetPixel(x, 4 - y));
        }
    }
    // The alpha plane is not touched.
    TDIBSurface s;
    Make(s, 24, 2, 1, Hash);
    s.CreateAlphaPlane();
    s.GetAlphaPlane()->SetPixel(0, 0, 10);
    s.GetAlphaPlane()->SetPixel(1, 0, 20);
    s.FlipHorizontal();
    EXPECT_EQ(s.GetAlphaPlane()->GetPixel(0, 0), 10u);
}

// ---------------------------------------------------------------------------
// Resampling.

TEST(Geometry, NearestResizeKeepsDepthAndPaletteAndRepeatsWholePixels)
{
    for (int depth : AllDepths) {
        SCOPED_TRACE(depth);
        TDIBSurface s;
        Make(s, depth, 3, 2, Hash);
        TDIBSurface orig;
        orig.AssignSurface(s);
        s.Resize(9, 4, false, false, NoPixelValue);
        EXPECT_EQ(s.GetColorDepth(), depth);
        EXPECT_EQ(s.ColorTable, orig.ColorTable);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(s.GetPixel(x, y), orig.GetPixel(x / 3, y / 2));
        s.Resize(3, 1, false, false, NoPixelValue);  // drops whole pixels
        EXPECT_EQ(s.GetPixel(1, 0), orig.GetPixel(1, 0));
    }
}

TEST(Geometry, AreaAverageKeepsTheKeyOut)
{
    // 2 x 2 blocks halved: weights 1, 0.999999, 0.999999 and their product over an area of 4.
    struct Case {
        int P[4];  // top-left, top-right, bottom-left, bottom-right; -1 is the key
        int Want;  // -1: the key colour
    };
    const Case cases[] = {
        {{100, 200, 40, 80}, 105},
        {{100, 200, 40, -1}, 110},   // the key counts as the dominant (top-left) colour
        {{-1, 200, 40, 60}, 125},    // dominant: the top-right one, the first of the largest weights
        {{-1, 200, -1, 60}, -1},     // two key pixels: 2 >= 4 div 2
        {{-1, -1, -1, -1}, -1},
        {{255, 255, 255, 255}, 255},
    };
    const uint32_t key = 0x00FF00;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.P[0] << " " << c.P[1] << " " << c.P[2] << " " << c.P[3]);
        TDIBSurface s;
        s.SetSize(2, 2, 24);
        for (int i = 0; i < 4; ++i)
            s.SetPixel(i & 1, i >> 1, c.P[i] < 0 ? key : uint32_t(c.P[i]) * 0x010101u);
        auto out = s.ResampleAreaAverage(1, 1, key);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->BitCount, 24);
        EXPECT_EQ(out->GetPixel(0, 0), c.Want < 0 ? key : uint32_t(c.Want) * 0x010101u);
    }
    // Without a key every pixel counts; a fractional reduction weighs partial pixels:
    // 3 -> 2 gives columns 0 + half of 1, half of 1 + 2 over an area of 1.5.
    TDIBSurface s;
    Grey(s, 3, 1, [](int x, int) { return x * 90; });
    auto out = s.ResampleAreaAverage(2, 1, NoPixelValue);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetPixel(0, 0), 30u * 0x010101u);   // (0 + 0.5 * 90) / 1.5
    EXPECT_EQ(out->GetPixel(1, 0), 150u * 0x010101u);  // (0.5 * 90 + 0.999999 * 180) / 1.5
}

// The area average written out per pixel: the steps are doubles, the ends, weights and
// sums extended, the area single.
std::vector<uint32_t> AreaAverageReference(TDIBSurface& S, int NW, int NH, TPixelKey Key)
{
    const int W = S.Width, H = S.Height;
    const double sx = double(W) / NW, sy = double(H) / NH;
    const float area = float((long double)(W * H) / NW / NH);
    std::vector<uint32_t> out;
    for (int y = 0; y < NH; ++y)
        for (int x = 0; x < NW; ++x) {
            const long double x0 = x * (long double)sx, x1 = (x + 1) * (long double)sx - 0.000001L;
            const long double y0 = y * (long double)sy, y1 = (y + 1) * (long double)sy - 0.000001L;
            const int fx0 = int(std::floor(x0)), fx1 = int(std::floor(x1));
            const int fy0 = int(std::floor(y0)), fy1 = int(std::floor(y1));
            const int count = std::max(1, (fy1 - fy0 + 1) * (fx1 - fx0 + 1));
            auto weight = [](int j, long double a, long double b) -> long double {
                if (a < j)
                    return j + 1 < b ? 1.0L : b - j;
                return j + 1 >= b ? b - a : j + 1 - a;
            };
            long double sum[3] = {0, 0, 0}, best = -1;
            uint32_t dominant = 0;
            std::vector<long double> keys;
            for (int i = fy0; i <= fy1; ++i)
                for (int j = fx0; j <= fx1; ++j) {
                    const long double w = weight(j, x0, x1) * weight(i, y0, y1);
                    const uint32_t v = S.GetPixel(j, i);
                    if (Key >= 0 && v == uint32_t(Key)) {
                        keys.push_back(w);
                        continue;
                    }
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * ((v >> (16 - 8 * c)) & 255);
                    if (w > best) {
                        best = w;
                        dominant = v;
                    }
                }
            const int k = int(keys.size());
            if (k >= count / 2) {
                out.push_back(uint32_t(Key));
                continue;
            }
            uint32_t p = 0;
            for (int c = 0; c < 3; ++c) {
                for (long double w : keys)
                    sum[c] += w * ((dominant >> (16 - 8 * c)) & 255);
                p = p << 8 | uint32_t(std::min<long double>(255, std::nearbyint(sum[c] / area)));
            }
            out.push_back(p);
        }
    return out;
}

TEST(Geometry, AreaAverageMatchesThePixelFormula)
{
    // Ratios whose column ends fall a hair short of whole numbers in extended precision
    // (34 -> 28: 14 * (34 / 28) lies just below 17, so column 16 takes part) beside plain ones.
    struct Case {
        int W, H, NW, NH;
    };
    const Case cases[] = {{34, 3, 28, 2}, {3, 46, 1, 28}, {38, 30, 12, 25}, {30, 7, 25, 7}, {9, 9, 4, 4}, {17, 5, 3, 1}};
    const uint32_t key = 0x00FF00;
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        for (TPixelKey k : {NoPixelValue, TPixelKey(key)}) {
            SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " -> " << c.NW << "x" << c.NH << " key " << k);
            TDIBSurface s;
            s.SetSize(c.W, c.H, 24);
            for (int y = 0; y < c.H; ++y)
                for (int x = 0; x < c.W; ++x)
                    s.SetPixel(x, y, rng() % 3 == 0 ? key : rng() & 0xFFFFFF);
            auto out = s.ResampleAreaAverage(c.NW, c.NH, k);
            ASSERT_TRUE(out);
            TDIBSurface got;
            got.Assign(out.get());
            ASSERT_EQ(Pixels(got), AreaAverageReference(s, c.NW, c.NH, k));
        }
    }
    // Channels of 0 to 3 with whole zero rows and columns between: many block sums fall on
    // or a hair beside a half (the 0.999999 end weights decide), at whole and fractional ratios.
    const Case ties[] = {{64, 64, 32, 32}, {64, 48, 16, 12}, {60, 45, 40, 30}, {96, 8, 7, 3}};
    for (const Case& c : ties) {
        SCOPED_TRACE(testing::Message() << "ties " << c.W << "x" << c.H << " -> " << c.NW << "x" << c.NH);
        TDIBSurface s;
        s.SetSize(c.W, c.H, 24);
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                const bool zero = (x % 4 == 3 && rng() % 2 == 0) || (y % 2 == 1 && rng() % 2 == 0);
                s.SetPixel(x, y, zero ? 0 : (rng() % 4) | (rng() % 4) << 8 | (rng() % 4) << 16);
            }
        auto out = s.ResampleAreaAverage(c.NW, c.NH, NoPixelValue);
        ASSERT_TRUE(out);
        TDIBSurface got;
        got.Assign(out.get());
        ASSERT_EQ(Pixels(got), AreaAverageReference(s, c.NW, c.NH, NoPixelValue));
    }
    // The pixel just before a whole-number end counts as a key pixel: 34 -> 28 in one row,
    // destination column 14 covers source columns 16 (a weight near 1e-16), 17 and 18.
    TDIBSurface s;
    Grey(s, 34, 1, [](int, int) { return 100; });
    s.SetPixel(16, 0, key);
    auto out = s.ResampleAreaAverage(28, 1, key);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetPixel(14, 0), key);  // one key pixel of three: 1 >= 3 div 2
    EXPECT_EQ(out->GetPixel(12, 0), 0x646464u);  // columns 14 and 15
}

TEST(Geometry, BilinearInterpolatesAndRepeatsTheEdges)
{
    TDIBSurface s;
    Grey(s, 2, 1, [](int x, int) { return x * 200; });
    auto out = s.ResampleBilinear(4, 1, NoPixelValue);
    ASSERT_TRUE(out);
    std::vector<uint32_t> got;
    for (int x = 0; x < 4; ++x)
        got.push_back(out->GetPixel(x, 0) & 0xFF);
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 50, 150, 200}));
    // 2 x 2 to 4 x 4: the centre taps mix all four.
    Grey(s, 2, 2, [](int x, int y) { return x * 100 + y * 40; });
    out = s.ResampleBilinear(4, 4, NoPixelValue);
    EXPECT_EQ(out->GetPixel(1, 1) & 0xFF, 35u);   // 0.25 * 100 + 0.25 * 40
    EXPECT_EQ(out->GetPixel(3, 3) & 0xFF, 140u);
    // A key pixel takes the colour of its first non-key neighbour; all key gives the key.
    const uint32_t key = 0xFF00FF;
    s.SetSize(2, 1, 24);
    s.SetPixel(0, 0, 0x646464);
    s.SetPixel(1, 0, key);
    out = s.ResampleBilinear(4, 1, key);
    EXPECT_EQ(out->GetPixel(1, 0), 0x646464u);
    EXPECT_EQ(out->GetPixel(2, 0), 0x646464u);
    EXPECT_EQ(out->GetPixel(3, 0), key);
}

TEST(Geometry, SmoothResizePicksTheMethodAndRestoresTheDepth)
{
    // Doubling interpolates.
    TDIBSurface s;
    Grey(s, 2, 1, [](int x, int) { return x * 200; });
    s.Resize(4, 1, false, true, NoPixelValue);
    EXPECT_EQ(s.GetPixel(1, 0), 50u * 0x010101u);
    // Palette images come back with their palette, every pixel one of its entries.
    TDIBSurface p;
    p.SetSize(6, 6, 8);
    for (int i = 0; i < 256; ++i)
        p.ColorTable[size_t(i)] = TRGBQuad{0, 0, 0, 0};
    p.ColorTable[1] = TRGBQuad{255, 255, 255, 0};
    p.ColorTable[2] = TRGBQuad{0, 0, 200, 0};
    p.ColorTable[3] = TRGBQuad{0, 200, 0, 0};
    p.ApplyColorTable();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            p.SetPixel(x, y, uint32_t(Hash(x, y) % 4));
    const TColorTable table = p.ColorTable;
    p.Resize(4, 5, false, true, NoPixelValue);
    EXPECT_EQ(p.GetColorDepth(), 8);
    EXPECT_EQ(p.ColorTable, table);
    for (uint32_t v : Pixels(p))
        EXPECT_LT(v, 4u);
    // 15 and 16 bits return to their layout; 32 bits keep their fourth bytes, resampled.
    for (int depth : {15, 16}) {
        TDIBSurface d;
        Make(d, depth, 4, 4, [](int, int) { return 0x7FFFu; });
        d.Resize(2, 2, false, true, NoPixelValue);
        EXPECT_EQ(d.GetColorDepth(), depth);
        EXPECT_EQ(d.GetPixel(1, 1), 0x7FFFu);
        // The 24-bit result goes back by truncation: blue 8 and 16 average to 12, which is
        // blue 1 again, not 2.
        Make(d, depth, 2, 1, [](int x, int) { return x == 0 ? 1u : 2u; });
        d.Resize(1, 1, false, true, NoPixelValue);
        EXPECT_EQ(d.GetPixel(0, 0), 1u);
    }
    TDIBSurface q;
    Make(q, 32, 4, 2, [](int x, int) { return x < 2 ? 0x10203040u : 0x90203040u; });
    q.Resize(2, 1, false, true, NoPixelValue);
    EXPECT_EQ(q.BitCount, 32);
    EXPECT_EQ(q.GetPixel(0, 0), 0x10203040u);
    EXPECT_EQ(q.GetPixel(1, 0), 0x90203040u);
}

TEST(Geometry, SmoothResizeWithoutRestoringTheDepthEndsAt24Bits)
{
    // Grey entries 0 and 200 doubled: the bilinear greys at 24 bits, not palette entries; the
    // alpha plane is resampled alongside and stays an 8-bit plane.
    TDIBSurface p;
    p.SetSize(2, 1, 8);
    p.ColorTable[1] = TRGBQuad{200, 200, 200, 0};
    p.ApplyColorTable();
    p.SetPixel(1, 0, 1);
    p.CreateAlphaPlane();
    p.GetAlphaPlane()->SetPixel(0, 0, 0);
    p.GetAlphaPlane()->SetPixel(1, 0, 200);
    p.ResizeEx(4, 1, false, true, NoPixelValue, false, false);
    EXPECT_EQ(p.BitCount, 24);
    EXPECT_EQ(Pixels(p), (std::vector<uint32_t>{0, 0x323232, 0x969696, 0xC8C8C8}));
    ASSERT_TRUE(p.HasAlphaPlane());
    EXPECT_EQ(p.GetAlphaPlane()->BitCount, 8);
    EXPECT_EQ(Pixels(*p.GetAlphaPlane()), (std::vector<uint32_t>{0, 50, 150, 200}));
    // A reduction keeps the area averages of the palette colours.
    TDIBSurface q, copy;
    q.SetSize(6, 4, 8);
    for (int i = 0; i < 4; ++i)
        q.ColorTable[size_t(i)] = TRGBQuad{uint8_t(60 * i), uint8_t(250 - 40 * i), uint8_t(i * i * 20), 0};
    q.ApplyColorTable();
    copy.SetSize(6, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint32_t i = Hash(x, y) % 4;
            q.SetPixel(x, y, i);
            copy.SetPixel(x, y, RGBQuadValue(q.ColorTable[i]));
        }
    q.ResizeEx(4, 3, false, true, NoPixelValue, false, false);
    EXPECT_EQ(q.BitCount, 24);
    EXPECT_EQ(Pixels(q), AreaAverageReference(copy, 4, 3, NoPixelValue));
    // 16 bits (5-6-5, taken without filling the low bits) and 32 bits (fourth bytes dropped).
    TDIBSurface h;
    Make(h, 16, 2, 1, [](int x, int) { return x ? 0xFFFFu : 0u; });
    h.ResizeEx(4, 1, false, true, NoPixelValue, false, false);
    EXPECT_EQ(h.BitCount, 24);
    EXPECT_EQ(Pixels(h), (std::vector<uint32_t>{0, 0x3E3F3E, 0xBABDBA, 0xF8FCF8}));
    TDIBSurface w;
    Make(w, 32, 2, 1, [](int x, int) { return x ? 0x80405060u : 0x80102030u; });
    w.ResizeEx(4, 1, false, true, NoPixelValue, false, false);
    EXPECT_EQ(w.BitCount, 24);
    EXPECT_EQ(Pixels(w), (std::vector<uint32_t>{0x102030, 0x1C2C3C, 0x344454, 0x405060}));
}

TEST(Geometry, SmoothResizeKeepsThePaletteKeyOutOfTheMixing)
{
    TDIBSurface p;
    p.SetSize(2, 2, 8);
    p.ColorTable[0] = TRGBQuad{0, 0, 0, 0};
    p.ColorTable[1] = TRGBQuad{255, 255, 255, 0};
    p.ColorTable[5] = TRGBQuad{0, 255, 0, 0};  // the transparent colour
    p.ApplyColorTable();
    p.SetPixel(0, 0, 1);
    p.SetPixel(1, 0, 1);
    p.SetPixel(0, 1, 1);
    p.SetPixel(1, 1, 5);
    p.Resize(1, 1, false, true, 5);
    EXPECT_EQ(p.GetPixel(0, 0), 1u);  // white, not a mix with green
    // 15 and 16 bits: the key is compared as its colour without low-bit filling.
    for (auto [depth, white, key] : {std::tuple{15, 0x7FFFu, 0x001Fu}, std::tuple{16, 0xFFFFu, 0x07E0u}}) {
        SCOPED_TRACE(depth);
        TDIBSurface d;
        Make(d, depth, 2, 2, [&](int x, int y) { return x + y == 2 ? key : white; });
        d.Resize(1, 1, false, true, TPixelKey(key));
        EXPECT_EQ(d.GetPixel(0, 0), white);
    }
}

TEST(Geometry, SpreadingMatchesTheRingDefinition)
{
    // The rings: for i = R down to 1 every offset of ring i in row order draws the copy
    // through the mask, then the copy itself at (0, 0).
    auto rings = [](const TDIBSurface& Source, const TDIBSurface& Mask, int R, TDIBSurface& Out) {
        TDIBSurface copy;
        copy.AssignSurface(Source);
        Out.SetSize(Source.Width, Source.Height, 24);
        std::memset(Out.GetBits(), 0, size_t(Out.Size));
        for (int i = R; i >= 1; --i)
            for (int dy = -i; dy <= i; ++dy)
                for (int dx = -i; dx <= i; ++dx)
                    if (std::abs(dx) == i || std::abs(dy) == i)
                        Out.DrawMaskedRect(dx, dy, copy, TRect{0, 0, copy.Width, copy.Height}, Mask, 0, 0);
        Out.DrawMaskedRect(0, 0, copy, TRect{0, 0, copy.Width, copy.Height}, Mask, 0, 0);
    };
    std::mt19937 rng(11);
    for (int n = 0; n < 60; ++n) {
        const int W = 1 + int(rng() % 23), H = 1 + int(rng() % 19), R = int(rng() % 6);
        const unsigned density = 1 + rng() % 12;
        SCOPED_TRACE(testing::Message() << W << "x" << H << " R " << R << " density " << density);
        TDIBSurface img, mask, want;
        img.SetSize(W, H, 24);
        mask.SetSize(W, H, 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                img.SetPixel(x, y, rng() & 0xFFFFFF);
                mask.SetPixel(x, y, rng() % density == 0);
            }
        rings(img, mask, R, want);
        img.SpreadColours(mask, R);
        ASSERT_EQ(Pixels(img), Pixels(want));
    }
}

TEST(Geometry, SpreadingDoesNotDarkenBordersAndIsFastOnLargeReductions)
{
    // Alpha 0 on the first three columns (black there), 255 on the rest (white): without
    // spreading the left pixel would average in black. The radius is Round(8 / 2 / 2 + 1).
    TDIBSurface s;
    Grey(s, 8, 2, [](int x, int) { return x < 3 ? 0 : 255; });
    s.CreateAlphaPlane();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            s.GetAlphaPlane()->SetPixel(x, y, x < 3 ? 0 : 255);
    TDIBSurface unspread;
    unspread.AssignSurface(s);
    s.Resize(2, 1, true, true, NoPixelValue);
    EXPECT_EQ(s.GetPixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(s.GetPixel(1, 0), 0xFFFFFFu);
    unspread.Resize(2, 1, false, true, NoPixelValue);
    EXPECT_EQ(unspread.GetPixel(0, 0), 0x404040u);
    // The alpha plane itself is averaged without spreading: 255 * 0.999999 * 1.999999 / 8.
    EXPECT_EQ(s.GetAlphaPlane()->GetPixel(0, 0), 64u);
    EXPECT_EQ(s.GetAlphaPlane()->GetPixel(1, 0), 255u);
    // A plane that no longer matches the image (resized through its pointer) spreads
    // nothing and is resampled on its own.
    TDIBSurface odd;
    Grey(odd, 8, 4, [](int x, int) { return x * 30; });
    odd.CreateAlphaPlane();
    odd.GetAlphaPlane()->SetSize(3, 2, 8);
    odd.GetAlphaPlane()->FillRect(TRect{0, 0, 3, 2}, 0);
    TDIBSurface plain;
    Grey(plain, 8, 4, [](int x, int) { return x * 30; });
    odd.Resize(4, 2, true, true, NoPixelValue);
    plain.Resize(4, 2, true, true, NoPixelValue);
    EXPECT_EQ(Pixels(odd), Pixels(plain));
    // 4000 to 10 pixels: a radius of 201; the spreading finishes (the test's time limit
    // catches a spreading that does not).
    TDIBSurface big;
    Grey(big, 4000, 3, [](int x, int) { return x % 256; });
    big.CreateAlphaPlane();
    big.GetAlphaPlane()->FillRect(TRect{0, 0, 4000, 3}, 255);
    big.GetAlphaPlane()->FillRect(TRect{1000, 0, 3000, 3}, 0);
    big.Resize(10, 1, true, true, NoPixelValue);
    EXPECT_EQ(big.Width, 10);
}

TEST(Geometry, ResizeRefusesBadSizesAndLeavesTheSurfaceOnFailure)
{
    TDIBSurface s;
    Make(s, 24, 4, 3, Hash);
    s.CreateAlphaPlane();
    s.GetAlphaPlane()->FillRect(TRect{0, 0, 4, 3}, 77);
    const std::vector<uint32_t> before = Pixels(s);
    for (auto [w, h] : {std::pair{0, 3}, std::pair{4, 0}, std::pair{-1, -1}, std::pair{MaxImageSide + 1, 2}}) {
        EXPECT_THROW(s.Resize(w, h, true, true, NoPixelValue), EInvalidArgument);
        EXPECT_THROW(s.Resize(w, h, false, false, NoPixelValue), EInvalidArgument);
    }
    // Too many pixels for one store: refused before anything changes, at either method.
    for (bool smooth : {false, true}) {
        EXPECT_ANY_THROW(s.Resize(MaxImageSide, MaxImageSide, true, smooth, NoPixelValue));
        EXPECT_EQ(s.Width, 4);
        EXPECT_EQ(s.GetColorDepth(), 24);
        EXPECT_EQ(Pixels(s), before);
        ASSERT_TRUE(s.HasAlphaPlane());
        EXPECT_EQ(s.GetAlphaPlane()->Width, 4);
        EXPECT_EQ(s.GetAlphaPlane()->GetPixel(2, 2), 77u);
    }
    // An unchanged size does nothing, the alpha plane included.
    s.Resize(4, 3, true, true, NoPixelValue);
    EXPECT_EQ(Pixels(s), before);
    TDIBSurface empty;
    EXPECT_THROW(empty.Resize(3, 3, false, false, NoPixelValue), EInvalidArgument);
    EXPECT_THROW(s.ResampleBilinear(0, 1, NoPixelValue), EInvalidArgument);
    EXPECT_THROW(s.ResampleAreaAverage(1, 0, NoPixelValue), EInvalidArgument);
}

TEST(Geometry, ResizeTakesTheAlphaPlaneAlong)
{
    TDIBSurface s;
    Make(s, 24, 2, 2, Hash);
    s.CreateAlphaPlane();
    s.GetAlphaPlane()->FillRect(TRect{0, 0, 1, 2}, 0);
    s.GetAlphaPlane()->FillRect(TRect{1, 0, 2, 2}, 200);
    s.Resize(4, 2, false, false, NoPixelValue);
    ASSERT_TRUE(s.HasAlphaPlane());
    EXPECT_EQ(s.GetAlphaPlane()->Width, 4);
    EXPECT_EQ(s.GetAlphaPlane()->GetPixel(1, 0), 0u);
    EXPECT_EQ(s.GetAlphaPlane()->GetPixel(2, 0), 200u);
    s.Resize(8, 2, false, true, NoPixelValue);
    ASSERT_TRUE(s.HasAlphaPlane());
    EXPECT_EQ(s.GetAlphaPlane()->GetPixel(0, 0), 0u);
    EXPECT_EQ(s.GetAlphaPlane()->GetPixel(7, 1), 200u);
    const uint32_t mid = s.GetAlphaPlane()->GetPixel(4, 0);
    EXPECT_GT(mid, 0u);
    EXPECT_LT(mid, 200u);
    // A plane emptied through its pointer is kept, not dropped.
    for (bool smooth : {false, true}) {
        s.GetAlphaPlane()->Clear();
        s.Resize(s.Width + 1, 2, false, smooth, NoPixelValue);
        EXPECT_TRUE(s.HasAlphaPlane());
    }
}

TEST(Geometry, HasZeroByte)
{
    TDIBSurface a;
    a.SetSize(3, 2, 8);
    a.FillRect(TRect{0, 0, 3, 2}, 5);
    EXPECT_FALSE(a.HasZeroByte());
    a.SetPixel(2, 1, 0);
    EXPECT_TRUE(a.HasZeroByte());
}

// ---------------------------------------------------------------------------
// Canvas, scrolling, skewing.

TEST(Geometry, CanvasPlacesTheImageAtEveryAnchor)
{
    struct Case {
        int Anchor, X, Y;
    };
    // 4 x 3 into 7 x 6 (growth 3, 3: centre offsets 1) and into 2 x 2 (shrink: -1 centred).
    const Case grow[] = {{0, 0, 0}, {1, 1, 0}, {2, 3, 0}, {3, 0, 1}, {4, 1, 1},
                         {5, 3, 1}, {6, 0, 3}, {7, 1, 3}, {8, 3, 3}};
    const Case shrink[] = {{0, 0, 0}, {1, -1, 0}, {2, -2, 0}, {3, 0, 0}, {4, -1, 0},
                           {5, -2, 0}, {6, 0, -1}, {7, -1, -1}, {8, -2, -1}};
    for (int depth : AllDepths) {
        for (auto [cases, W, H] : {std::tuple{grow, 7, 6}, std::tuple{shrink, 2, 2}}) {
            for (int i = 0; i < 9; ++i) {
                const Case& c = cases[i];
                SCOPED_TRACE(testing::Message() << "depth " << depth << " anchor " << c.Anchor << " " << W << "x" << H);
                TDIBSurface s, orig;
                Make(s, depth, 4, 3, [](int x, int y) { return Hash(x, y) | 1; });
                orig.AssignSurface(s);
                s.CreateAlphaPlane();
                s.GetAlphaPlane()->FillRect(TRect{0, 0, 4, 3}, 99);
                const uint32_t fill = depth == 1 ? 0 : 2;
                s.ResizeCanvas(W, H, c.Anchor, fill);
                ASSERT_EQ(s.Width, W);
                ASSERT_EQ(s.Height, H);
                EXPECT_EQ(s.GetColorDepth(), depth);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const int sx = x - c.X, sy = y - c.Y;
                        const bool inside = sx >= 0 && sy >= 0 && sx < 4 && sy < 3;
                        ASSERT_EQ(s.GetPixel(x, y), inside ? orig.GetPixel(sx, sy) : fill) << x << "," << y;
                        ASSERT_EQ(s.GetAlphaPlane()->GetPixel(x, y), inside ? 99u : 0u);
                    }
            }
        }
    }
    TDIBSurface s;
    Make(s, 24, 10, 10, [](int x, int y) { return uint32_t(x == 0 && y == 0 ? 0xFF : 0x10); });
    s.ResizeCanvas(15, 15, 4, 0);
    EXPECT_EQ(s.GetPixel(2, 2), 0xFFu);
    EXPECT_THROW(s.ResizeCanvas(15, 15, 9, 0), EInvalidArgument);
    EXPECT_THROW(s.ResizeCanvas(0, 15, 4, 0), EInvalidArgument);
    EXPECT_EQ(s.Width, 15);
}

TEST(Geometry, ScrollWrapsAround)
{
    const std::pair<int, int> moves[] = {{-1, 0}, {1, 0}, {0, 1}, {0, -2}, {3, 2}, {-7, -5}, {100, -33}, {0, 0}};
    for (int depth : AllDepths) {
        for (auto [dx, dy] : moves) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " by " << dx << "," << dy);
            const int W = 11, H = 5;
            TDIBSurface s, orig;
            Make(s, depth, W, H, Hash);
            orig.AssignSurface(s);
            s.ScrollWrap(dx, dy);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const int nx = ((x + dx) % W + W) % W, ny = ((y + dy) % H + H) % H;
                    ASSERT_EQ(s.GetPixel(nx, ny), orig.GetPixel(x, y));
                }
        }
    }
    // Column 0 goes to the last column.
    TDIBSurface s;
    Make(s, 1, 9, 1, [](int x, int) { return uint32_t(x == 0); });
    s.ScrollWrap(-1, 0);
    EXPECT_EQ(s.GetPixel(8, 0), 1u);
    EXPECT_EQ(s.GetPixel(0, 0), 0u);
    // Nothing to scroll in an empty surface.
    TDIBSurface empty;
    empty.ScrollWrap(3, 4);
    EXPECT_TRUE(empty.GetEmpty());
}

TEST(Geometry, SlopeSkewsWithWrapAround)
{
    // Step 0.5 on 4 x 4: columns shift down by 0, 0, 1, 1.
    TDIBSurface s, orig;
    Make(s, 8, 4, 4, [](int x, int y) { return uint32_t(1 + x + 4 * y); });
    orig.AssignSurface(s);
    s.Slope(true, 0.5);
    const int shifts[] = {0, 0, 1, 1};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(s.GetPixel(x, (y + shifts[x]) % 4), orig.GetPixel(x, y));
    // Rows: step 1.5 on a 3-wide image: 0, 1.5, 3 -> 0, then 1.5 again.
    struct Case {
        double Step;
        std::vector<int> Shift;
    };
    const Case cases[] = {
        {1.5, {0, 1, 0, 1, 0}},
        {-1, {0, 2, 1, 0, 2}},
        {3, {0, 0, 0, 0, 0}},
        {7.25, {0, 1, 2, 0, 2}},
    };
    for (int depth : AllDepths) {
        for (const Case& c : cases) {
            for (bool vertical : {false, true}) {
                SCOPED_TRACE(testing::Message() << "depth " << depth << " step " << c.Step << " vertical " << vertical);
                // Rows of 3 pixels, or columns of 3 pixels, one shift per line.
                const int W = vertical ? 5 : 3, H = vertical ? 3 : 5;
                TDIBSurface r, o;
                Make(r, depth, W, H, Hash);
                o.AssignSurface(r);
                r.Slope(vertical, c.Step);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const int line = vertical ? x : y, along = vertical ? y : x;
                        const int moved = (along + c.Shift[size_t(line)]) % 3;
                        ASSERT_EQ(vertical ? r.GetPixel(x, moved) : r.GetPixel(moved, y), o.GetPixel(x, y))
                            << x << "," << y;
                    }
            }
        }
    }
    // A huge step ends at once; the first row never moves.
    TDIBSurface h, ho;
    Make(h, 24, 5, 300, Hash);
    ho.AssignSurface(h);
    h.Slope(false, 1e300);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(h.GetPixel(x, 0), ho.GetPixel(x, 0));
    EXPECT_THROW(s.Slope(false, std::numeric_limits<double>::quiet_NaN()), EInvalidArgument);
    EXPECT_THROW(s.Slope(true, std::numeric_limits<double>::infinity()), EInvalidArgument);
    TDIBSurface empty;
    empty.Slope(true, 0.5);
}

// ---------------------------------------------------------------------------
// rastertool beside ImageMagick on the exact cases.

TEST(Geometry, RastertoolAgreesWithImageMagick)
{
    if (!kvtest::HaveCommands({"convert", "compare"}))
        GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir("geometry");
    struct Case {
        std::string Ours, Theirs;
    };
    const Case cases[] = {
        {"flip h", "-flop"},
        {"flip v", "-flip"},
        {"rotate 90", "-rotate 90"},
        {"rotate 180", "-rotate 180"},
        {"rotate 270", "-rotate 270"},
        {"rotate -90", "-rotate -90"},
        {"roll 3 -2", "-roll +3-2"},
        {"roll -20 9", "-roll -20+9"},
        {"scale 26 14 nearest", "-sample 26x14!"},
        {"scale 39 7 nearest", "-sample 39x7!"},
        {"scale 13 21 nearest", "-sample 13x21!"},
    };
    int n = 0;
    for (int depth : {24, 8}) {
        TDIBSurface s;
        Make(s, depth, 13, 7, Hash);
        const std::string in = (dir.Path / ("in" + std::to_string(depth) + ".bmp")).string();
        {
            TFileStream out(in, TFileMode::fmCreate);
            s.SaveToStream(out);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << depth << " " << c.Ours);
            const std::string a = (dir.Path / ("a" + std::to_string(n) + ".bmp")).string();
            const std::string b = (dir.Path / ("b" + std::to_string(n++) + ".bmp")).string();
            ASSERT_EQ(Shell(std::string(KORVELLE_RASTERTOOL) + " " + c.Ours + " '" + in + "' '" + a + "'"), "");
            ASSERT_EQ(Shell("convert '" + in + "' " + c.Theirs + " 'BMP3:" + b + "'"), "");
            EXPECT_EQ(Shell("compare -metric AE '" + a + "' '" + b + "' null: 2>&1"), "0");
        }
    }
    // Bad operands and damaged files are refused.
    const std::string bad = (dir.Path / "bad.bmp").string();
    {
        TFileStream out(bad, TFileMode::fmCreate);
        const char junk[] = "BM not a bitmap at all";
        out.WriteBuffer(junk, sizeof junk);
    }
    const std::string tool = std::string(KORVELLE_RASTERTOOL);
    for (const std::string& args : {"flip x '" + bad + "' /dev/null", "rotate 90 '" + bad + "' '" + bad + ".out'",
                                    "scale 0 5 nearest '" + bad + "' x.bmp", "roll 1 '" + bad + "' x.bmp",
                                    "rotate nan '" + bad + "' x.bmp"})
        EXPECT_EQ(Shell(tool + " " + args + " 2>/dev/null").rfind("failed", 0), 0u) << args;
}
