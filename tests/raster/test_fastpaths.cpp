// The vectorised and table-driven loops of the layer composite, the bilinear resampler and
// the rotations against plain per-pixel evaluations of their formulas, on pseudo-random
// fixtures: odd widths, clipped and offset rectangles, masks at any bit offset, alpha values
// of every kind, integer and fractional ratios, turns of every kind, with and without a
// transparent value; the keyed copy rows of every instruction set against the pixel-by-pixel
// copy, with keys in runs, scattered and absent; the grey rows and the greyscale of surfaces
// under every set against the weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/pascal.h"
#include "raster/dibsfc.h"
#include "raster/rows.h"
#include "tests/raster/copy_fixtures.h"
#include "tests/raster/rowsets.h"

using namespace kv;

namespace {

using kvtest::MakeMask;
using kvtest::MakeSurface;
using kvtest::Pattern;
using kvtest::Px;
using kvtest::TRowSetScope;

// Single-precision composite of one channel, in the order the formula reads.
int CompositeChannel(int As, int Ad, int Cs, int Cd)
{
    const float s = float(As) / 255.0f, t = float(Ad) / 255.0f;
    const float out = s + (1.0f - s) * t;
    const float st = s * t, snt = s * (1.0f - t), nst = (1.0f - s) * t;
    return std::min(255, int(std::nearbyint((st * float(Cs) + snt * float(Cs) + nst * float(Cd)) / out)));
}

int CompositeAlpha(int As, int Ad)
{
    const float s = float(As) / 255.0f, t = float(Ad) / 255.0f;
    return std::min(255, int(std::nearbyint((s + (1.0f - s) * t) * 255.0f)));
}

// An alpha value that is 0 or 255 often and anything else otherwise.
uint8_t AlphaOf(uint32_t H)
{
    switch (H % 7) {
    case 0: return 0;
    case 1: return 255;
    default: return uint8_t(H >> 8);
    }
}

struct TLayerCase {
    int Depth, SW, SH, DW, DH, X, Y;
    TRect SR;
};

TEST(FastPaths, LayerCompositeMatchesThePixelFormula)
{
    const TLayerCase cases[] = {
        {24, 37, 5, 41, 6, 0, 0, {0, 0, 37, 5}},     {32, 37, 5, 41, 6, 0, 0, {0, 0, 37, 5}},
        {24, 64, 3, 64, 3, 0, 0, {0, 0, 64, 3}},     {32, 64, 3, 64, 3, 0, 0, {0, 0, 64, 3}},
        {24, 29, 7, 23, 9, 3, 1, {2, 1, 27, 7}},     {32, 29, 7, 23, 9, 3, 1, {2, 1, 27, 7}},
        {24, 50, 4, 33, 4, -7, -1, {5, 0, 49, 4}},   {32, 50, 4, 33, 4, -7, -1, {5, 0, 49, 4}},
        {24, 19, 3, 40, 5, 30, 2, {1, 0, 19, 3}},    {32, 19, 3, 40, 5, 30, 2, {1, 0, 19, 3}},
        {24, 1, 1, 3, 3, 1, 1, {0, 0, 1, 1}},        {32, 9, 2, 9, 2, 0, 0, {3, 0, 9, 2}},
        {24, 131, 2, 140, 2, 4, 0, {0, 0, 131, 2}},  {32, 131, 2, 140, 2, -3, 0, {0, 0, 131, 2}},
    };
    int n = 0;
    for (const TLayerCase& c : cases)
        for (int variant = 0; variant < 8; ++variant) {
            const bool merge = variant & 1, masked = variant & 2, plain = variant & 4;  // plain: no source plane
            SCOPED_TRACE(testing::Message() << "case " << n << " variant " << variant);
            const uint32_t seed = uint32_t(n * 8 + variant + 1);
            TDIBSurface src, dst, before, mask;
            MakeSurface(src, c.SW, c.SH, c.Depth, seed);
            MakeSurface(dst, c.DW, c.DH, c.Depth, seed + 1000);
            if (!plain) {
                src.CreateAlphaPlane();
                for (int y = 0; y < c.SH; ++y)
                    for (int x = 0; x < c.SW; ++x)
                        src.GetAlphaPlane()->GetScanLine(y)[x] = AlphaOf(Pattern(32, x, y, seed + 7));
            }
            dst.CreateAlphaPlane();
            for (int y = 0; y < c.DH; ++y)
                for (int x = 0; x < c.DW; ++x)
                    dst.GetAlphaPlane()->GetScanLine(y)[x] = AlphaOf(Pattern(32, x, y, seed + 9));
            MakeMask(mask, c.SW, c.SH, [&](int x, int y) { return (Pattern(32, x, y, seed + 11) & 3) != 0; });
            before.AssignSurface(dst);
            dst.DrawLayer(c.X, c.Y, src, c.SR, masked ? &mask : nullptr, merge);
            for (int y = 0; y < c.DH; ++y)
                for (int x = 0; x < c.DW; ++x) {
                    const int u = x - c.X + c.SR.Left, v = y - c.Y + c.SR.Top;
                    const uint32_t dv = Px(before, x, y);
                    const int ad0 = before.GetAlphaPlane()->GetScanLine(y)[x];
                    uint32_t want = dv;
                    int wantA = ad0;
                    const bool inside = u >= c.SR.Left && u < c.SR.Right && v >= c.SR.Top && v < c.SR.Bottom;
                    if (inside && (!masked || Px(mask, u, v))) {
                        const int as = plain ? 255 : src.GetAlphaPlane()->GetScanLine(v)[u];
                        const uint32_t sv = Px(src, u, v);
                        const int ad = merge ? ad0 : 255;
                        if (as == 255) {
                            want = sv;
                            wantA = merge ? 255 : ad0;
                        } else if (as > 0) {
                            want = c.Depth == 32 ? dv & 0xFF000000u : 0;
                            for (int sh : {16, 8, 0})
                                want |= uint32_t(CompositeChannel(as, ad, int((sv >> sh) & 255), int((dv >> sh) & 255)))
                                        << sh;
                            wantA = merge ? CompositeAlpha(as, ad) : ad0;
                        }
                    }
                    ASSERT_EQ(Px(dst, x, y), want) << x << "," << y;
                    ASSERT_EQ(int(dst.GetAlphaPlane()->GetScanLine(y)[x]), wantA) << x << "," << y;
                }
            ++n;
        }
}

TEST(FastPaths, LayerCompositeWithoutDestinationPlaneForEveryTriple)
{
    // Every (source alpha, source channel, destination channel): the source holds s across,
    // the destination d down, in all three channels; 32 bits keep or take the fourth byte.
    for (int depth : {24, 32}) {
        const size_t bpp = size_t(depth / 8);
        TDIBSurface src, before, dst;
        src.SetSize(256, 256, depth);
        before.SetSize(256, 256, depth);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                kvtest::SetPx(src, x, y, 0xA1000000u * (depth == 32) | uint32_t(x) * 0x010101u);
                kvtest::SetPx(before, x, y, 0x5E000000u * (depth == 32) | uint32_t(y) * 0x010101u);
            }
        src.CreateAlphaPlane();
        for (int a = 0; a < 256; ++a) {
            SCOPED_TRACE(testing::Message() << depth << " bits, alpha " << a);
            src.GetAlphaPlane()->FillRect(TRect{0, 0, 256, 256}, uint32_t(a));
            dst.AssignSurface(before);
            dst.DrawLayer(0, 0, src, TRect{0, 0, 256, 256}, nullptr, false);
            for (int y = 0; y < 256; ++y) {
                const uint8_t* row = dst.GetScanLineReadOnly(y);
                for (int x = 0; x < 256; ++x) {
                    const int c = a == 255 ? x : a == 0 ? y : CompositeChannel(a, 255, x, y);
                    const uint8_t* p = row + size_t(x) * bpp;
                    ASSERT_TRUE(p[0] == c && p[1] == c && p[2] == c) << x << "," << y << ": " << int(p[0]) << " not " << c;
                    if (depth == 32) {
                        ASSERT_EQ(p[3], a == 255 ? 0xA1 : 0x5E) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Bilinear resampling written out per pixel: taps, key replacement and the channel formula
// in extended precision.
std::vector<uint32_t> BilinearReference(const TDIBSurface& S, int NW, int NH, TPixelKey Key)
{
    struct TTap {
        int I0, I1;
        long double F;
    };
    auto tap = [](int X, int SrcLen, int DestLen) {
        const long double s = (X + 0.5L) * SrcLen / DestLen - 0.5L;
        const long double i = std::floor(s);
        const int ii = int(i);
        return TTap{std::max(0, std::min(ii, SrcLen - 1)), std::max(0, std::min(ii + 1, SrcLen - 1)), s - i};
    };
    std::vector<uint32_t> out;
    for (int y = 0; y < NH; ++y) {
        const TTap ty = tap(y, S.Height, NH);
        for (int x = 0; x < NW; ++x) {
            const TTap tx = tap(x, S.Width, NW);
            uint32_t p[4] = {Px(S, tx.I0, ty.I0), Px(S, tx.I1, ty.I0), Px(S, tx.I0, ty.I1), Px(S, tx.I1, ty.I1)};
            if (Key >= 0) {
                bool k[4];
                for (int i = 0; i < 4; ++i)
                    k[i] = p[i] == uint32_t(Key);
                if (k[0] && k[1] && k[2] && k[3]) {
                    out.push_back(uint32_t(Key));
                    continue;
                }
                static const int order[4][3] = {{2, 1, 3}, {0, 2, 3}, {0, 1, 3}, {0, 2, 1}};
                uint32_t q[4] = {p[0], p[1], p[2], p[3]};
                for (int i = 0; i < 4; ++i)
                    if (k[i])
                        for (int j : order[i])
                            if (!k[j]) {
                                q[i] = p[j];
                                break;
                            }
                std::memcpy(p, q, sizeof p);
            }
            const long double fx = tx.F, fy = ty.F, fxy = fx * fy;
            uint32_t v = 0;
            for (int sh : {16, 8, 0}) {
                const int p00 = int((p[0] >> sh) & 255), p10 = int((p[1] >> sh) & 255);
                const int p01 = int((p[2] >> sh) & 255), p11 = int((p[3] >> sh) & 255);
                const long double c = fx * (p10 - p00) + fxy * (p00 + p11 - p10 - p01) + fy * (p01 - p00) + p00;
                v |= uint32_t(ClampByte(int(std::nearbyint(c)))) << sh;
            }
            out.push_back(v);
        }
    }
    return out;
}

TEST(FastPaths, BilinearMatchesThePixelFormula)
{
    struct TCase {
        int W, H, NW, NH;
    };
    const TCase cases[] = {
        {5, 3, 10, 6},   {7, 1, 28, 3},  {13, 9, 26, 36}, {16, 16, 24, 24}, {3, 5, 64, 7},  {33, 17, 66, 34},
        {1, 1, 8, 8},    {4, 4, 4, 9},   {9, 9, 4, 18},   {10, 6, 17, 13},  {31, 2, 62, 4}, {6, 6, 48, 12},
        {20, 3, 25, 3},  {2, 7, 33, 29}, {12, 5, 96, 5},  {97, 13, 203, 29}, {6, 4, 250, 10}, {64, 8, 128, 16},
        {40, 9, 80, 14}, {9, 40, 14, 80}, {255, 3, 256, 4},  {120, 40, 347, 97}, {4, 4, 150, 150},
        // Lines at least four times the source rows: rows mixed from the source rows' passes.
        {12, 3, 301, 40}, {48, 4, 500, 300}, {5, 2, 17, 97}, {3, 1, 50, 7}, {3, 2, 5, 9}, {16, 8, 33, 200},
    };
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowSetScope scope(set);
        if (!scope.Active)
            continue;
        for (const TCase& c : cases)
            for (bool keyed : {false, true}) {
                SCOPED_TRACE(testing::Message() << "set " << int(set) << " " << c.W << "x" << c.H << " -> " << c.NW
                                                << "x" << c.NH << " key " << keyed);
                TDIBSurface s;
                MakeSurface(s, c.W, c.H, 24, uint32_t(c.W * 131 + c.NW));
                const uint32_t key = 0x123456;
                if (keyed)
                    for (int y = 0; y < c.H; ++y)
                        for (int x = 0; x < c.W; ++x)
                            if (Pattern(32, x, y, 77) % 3 == 0)
                                kvtest::SetPx(s, x, y, key);
                const TPixelKey k = keyed ? TPixelKey(key) : NoPixelValue;
                const std::vector<uint32_t> want = BilinearReference(s, c.NW, c.NH, k);
                auto out = s.ResampleBilinear(c.NW, c.NH, k);
                ASSERT_EQ(out->Width, c.NW);
                ASSERT_EQ(out->Height, c.NH);
                for (int y = 0; y < c.NH; ++y)
                    for (int x = 0; x < c.NW; ++x)
                        ASSERT_EQ(Px(*out, x, y), want[size_t(y) * size_t(c.NW) + size_t(x)]) << x << "," << y;
                // The same lines a few at a time.
                for (int band : {1, 7}) {
                    int next = 0;
                    s.ResampleBilinearBands(c.NW, c.NH, k, band, [&](const TDIB& Band, int FirstLine) {
                        ASSERT_EQ(FirstLine, next);
                        ASSERT_EQ(Band.Width, c.NW);
                        ASSERT_EQ(Band.Height, std::min(band, c.NH - FirstLine));
                        ASSERT_EQ(Band.BitCount, 24);
                        for (int j = 0; j < Band.Height; ++j)
                            for (int x = 0; x < c.NW; ++x)
                                ASSERT_EQ(Px(Band, x, j),
                                          want[size_t(FirstLine + j) * size_t(c.NW) + size_t(x)])
                                    << "band " << band << ": " << x << "," << FirstLine + j;
                        next = FirstLine + Band.Height;
                    });
                    EXPECT_EQ(next, c.NH) << "band " << band;
                }
                // The same pixels written into a larger 24-bit image and into a 32-bit one, with
                // the fourth bytes given, at (3, 2); the pixels around them stay.
                for (int depth : {24, 32}) {
                    TDIBSurface dest;
                    MakeSurface(dest, c.NW + 5, c.NH + 3, depth, 99);
                    TDIBSurface before;
                    before.AssignSurface(dest);
                    s.ResampleBilinearAt(dest, 3, 2, c.NW, c.NH, k, 0xA7);
                    for (int y = 0; y < dest.Height; ++y)
                        for (int x = 0; x < dest.Width; ++x) {
                            const bool inside = x >= 3 && x < 3 + c.NW && y >= 2 && y < 2 + c.NH;
                            uint32_t expected = Px(before, x, y);
                            if (inside) {
                                expected = want[size_t(y - 2) * size_t(c.NW) + size_t(x - 3)];
                                if (depth == 32)
                                    expected |= 0xA7000000u;
                            }
                            ASSERT_EQ(Px(dest, x, y), expected) << "depth " << depth << ": " << x << "," << y;
                        }
                }
            }
    }
    TDIBSurface s;
    MakeSurface(s, 4, 4, 24, 5);
    EXPECT_THROW(s.ResampleBilinearBands(8, 8, NoPixelValue, 0, [](const TDIB&, int) {}), EInvalidArgument);
}

// The rotations' mapping written out per pixel in extended precision: destination pixel
// (x, y) to cell (u, v) of the source grid of twice the source's resolution.
struct TRotationReference {
    long double Cos = 1, Sin = 0, Kx = 1, Ky = 1, Cx = 0, Cy = 0;
    int W = 0, H = 0;

    TRotationReference(const TRect& DR, int ScaledW, int ScaledH, int SW, int SH, double Angle) : W(SW), H(SH)
    {
        const double a = std::fmod(Angle, 360.0);
        if (std::fmod(a, 90.0) == 0.0) {
            static const int cs[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
            const int n = (int(a / 90.0) % 4 + 4) % 4;
            Cos = cs[n][0];
            Sin = cs[n][1];
        } else {
            const long double theta = -(long double)a * 0.017453292519943295769L;
            Cos = std::cos(theta);
            Sin = std::sin(theta);
        }
        Kx = 2.0L * W / ScaledW;
        Ky = 2.0L * H / ScaledH;
        Cx = DR.Left - 0.5L + (int64_t(DR.Right) - DR.Left) / 2.0L;
        Cy = DR.Top - 0.5L + (int64_t(DR.Bottom) - DR.Top) / 2.0L;
    }
    void Map(int X, int Y, int64_t& U, int64_t& V) const
    {
        const long double dx = X - Cx, dy = Y - Cy;
        U = std::llrint((dx * Cos - dy * Sin) * Kx + W - 0.5L);
        V = std::llrint((dx * Sin + dy * Cos) * Ky + H - 0.5L);
    }
};

struct TRotationCase {
    int SW, SH, DW, DH;
    TRect DR;
    int ScaledW, ScaledH;
};

// Scale 1, enlarged, reduced, a single pixel, a wide strip, destination rectangles larger
// than the image and off its centre, heavy clipping, and even sizes whose cells fall on
// halves at right angles.
const TRotationCase RotationCases[] = {
    {13, 7, 23, 19, {0, 0, 23, 19}, 13, 7},       {31, 17, 40, 40, {-5, 3, 37, 45}, 45, 23},
    {50, 50, 37, 41, {2, -3, 35, 40}, 24, 31},    {1, 1, 9, 9, {0, 0, 9, 9}, 5, 5},
    {64, 3, 66, 40, {0, -13, 66, 53}, 64, 3},      {20, 20, 30, 30, {-40, -10, 60, 50}, 37, 13},
    {9, 33, 45, 45, {10, 10, 44, 44}, 90, 99},    {30, 20, 44, 34, {0, 0, 44, 34}, 30, 20},
};

// Right angles (also beyond 360 and negative), tiny turns, angles next to 45 and to the
// right angles, and arbitrary ones.
const double RotationAngles[] = {0,     90,          180,         270,          -90,    450,
                                 30,    45,          44.99999999, 45.00000001,  1e-9,   -1e-13,
                                 17.25, 123.456789,  213.7,       301.123,      -71.55, 359.9999999,
                                 89.9999999};

TEST(FastPaths, RotationMatchesThePixelFormula)
{
    int n = 0, m = 0;
    for (const TRotationCase& c : RotationCases)
        for (double angle : RotationAngles)
            for (int depth : {1, 4, 8, 16, 24, 32}) {
                // The depths without a direct path on every third geometry and angle.
                if (depth < 24 && ++m % 3 != 0)
                    continue;
                for (bool smooth : {false, true}) {
                        // Plain, masked or keyed in turn.
                        const bool masked = n % 3 == 1, keyed = n % 3 == 2;
                    SCOPED_TRACE(testing::Message() << "case " << (&c - RotationCases) << " angle " << angle
                                                    << " depth " << depth << " smooth " << smooth << " masked "
                                                    << masked << " keyed " << keyed);
                        const uint32_t seed = uint32_t(++n);
                        TDIBSurface src, dst, mask;
                        MakeSurface(src, c.SW, c.SH, depth, seed);
                        MakeSurface(dst, c.DW, c.DH, depth, seed + 5000);
                        if (depth <= 8) {
                            for (int i = 0; i < 256; ++i)
                                src.ColorTable[size_t(i)] = dst.ColorTable[size_t(i)] =
                                    TRGBQuad{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
                            src.ApplyColorTable();
                            dst.ApplyColorTable();
                        }
                        if (masked)
                            MakeMask(mask, c.SW, c.SH,
                                     [&](int x, int y) { return (Pattern(32, x, y, seed + 3) & 3) != 0; });
                        const uint32_t key = Px(src, c.SW / 2, c.SH / 3);
                        const std::vector<uint32_t> sp = kvtest::Pixels(src), bp = kvtest::Pixels(dst);
                        const std::vector<uint32_t> mp = masked ? kvtest::Pixels(mask) : std::vector<uint32_t>{};
                        dst.DrawRotated(c.DR, c.ScaledW, c.ScaledH, src, masked ? &mask : nullptr,
                                        keyed ? TPixelKey(key) : NoPixelValue, angle, 255, smooth);
                        const TRotationReference rot(c.DR, c.ScaledW, c.ScaledH, c.SW, c.SH, angle);
                        const bool avg = smooth && angle != 90 && angle != 180 && angle != 270;
                        const int64_t gw = 2 * c.SW, gh = 2 * c.SH;
                        // Source pixel of cell (u, v) when it is inside and may be drawn.
                        auto fetch = [&](int64_t u, int64_t v, uint32_t& Val) {
                            if (u < 0 || v < 0 || u >= gw || v >= gh)
                                return false;
                            const size_t i = size_t(v >> 1) * size_t(c.SW) + size_t(u >> 1);
                            if (masked && !mp[i])
                                return false;
                            Val = sp[i];
                            return !(keyed && Val == key);
                        };
                        const std::vector<uint32_t> out = kvtest::Pixels(dst);
                        for (int y = 0; y < c.DH; ++y)
                            for (int x = 0; x < c.DW; ++x) {
                                const size_t at = size_t(y) * size_t(c.DW) + size_t(x);
                                uint32_t want = bp[at];
                                if (x >= c.DR.Left && x < c.DR.Right && y >= c.DR.Top && y < c.DR.Bottom) {
                                    int64_t u, v;
                                    rot.Map(x, y, u, v);
                                    uint32_t val;
                                    if (!avg) {
                                        if (fetch(u, v, val))
                                            want = val;
                                    } else {
                                        int sr = 0, sg = 0, sb = 0, s4 = 0, k = 0;
                                        for (int i = 0; i < 4; ++i)
                                            if (fetch(u + (i & 1), v + (i >> 1), val)) {
                                                int r, g, b;
                                                src.GetPixelChannelsInt(val, r, g, b);
                                                sr += r;
                                                sg += g;
                                                sb += b;
                                                s4 += int(val >> 24);
                                                ++k;
                                            }
                                        if (k > 0)
                                            want = dst.PixelFromChannels(sr / k, sg / k, sb / k) |
                                                   (depth == 32 ? uint32_t(s4 / k) << 24 : 0);
                                    }
                                }
                                ASSERT_EQ(out[at], want) << x << "," << y;
                            }
                }
            }
}

// The alpha-weighted rotation maps its cells alike: without smoothing, source alpha 255
// writes the source pixel and 0 leaves the destination.
TEST(FastPaths, AlphaRotationMatchesThePixelFormula)
{
    int n = 0;
    for (const TRotationCase& c : RotationCases)
        for (double angle : RotationAngles)
            for (int depth : {8, 16, 24, 32}) {
                SCOPED_TRACE(testing::Message() << "case " << (&c - RotationCases) << " angle " << angle << " depth "
                                                << depth);
                const uint32_t seed = uint32_t(++n);
                TDIBSurface src, dst;
                MakeSurface(src, c.SW, c.SH, depth, seed);
                MakeSurface(dst, c.DW, c.DH, depth, seed + 5000);
                src.CreateAlphaPlane();
                for (int y = 0; y < c.SH; ++y)
                    for (int x = 0; x < c.SW; ++x)
                        src.GetAlphaPlane()->GetScanLine(y)[x] = (Pattern(32, x, y, seed + 1) & 1) ? 255 : 0;
                const std::vector<uint32_t> sp = kvtest::Pixels(src), bp = kvtest::Pixels(dst);
                dst.DrawRotatedAlpha(c.DR, c.ScaledW, c.ScaledH, src, nullptr, angle, false, nullptr, false);
                const TRotationReference rot(c.DR, c.ScaledW, c.ScaledH, c.SW, c.SH, angle);
                const std::vector<uint32_t> out = kvtest::Pixels(dst);
                for (int y = 0; y < c.DH; ++y)
                    for (int x = 0; x < c.DW; ++x) {
                        const size_t at = size_t(y) * size_t(c.DW) + size_t(x);
                        uint32_t want = bp[at];
                        int64_t u, v;
                        rot.Map(x, y, u, v);
                        if (x >= c.DR.Left && x < c.DR.Right && y >= c.DR.Top && y < c.DR.Bottom && u >= 0 &&
                            v >= 0 && u < 2 * c.SW && v < 2 * c.SH &&
                            src.GetAlphaPlane()->GetScanLine(int(v >> 1))[u >> 1] == 255)
                            want = sp[size_t(v >> 1) * size_t(c.SW) + size_t(u >> 1)];
                        ASSERT_EQ(out[at], want) << x << "," << y;
                    }
            }
}

// Unturned drawing at scale 1 into a rectangle of the source's size copies rows; the same
// mapping through a rectangle one pixel larger on every side (whose centre and scale are the
// same) goes the turning way. Both must give the same bytes: every depth, smoothing on and
// off, masks in runs, scattered and smaller than the source, keys, converted sources, an
// opacity, and rectangles cut by every edge of the destination at odd offsets.
TEST(FastPaths, UnturnedRotationAtScaleOneMatchesTheTurningPath)
{
    struct TCase {
        int SW, SH, DW, DH, X, Y;
    };
    const TCase cases[] = {
        {13, 7, 23, 19, 0, 0},  {13, 7, 23, 19, 5, 3},    {40, 9, 37, 11, -3, -2}, {40, 9, 37, 11, 6, 5},
        {17, 17, 9, 9, -5, -7}, {1, 1, 3, 3, 2, 2},       {70, 3, 80, 5, 1, 1},    {9, 9, 20, 20, 19, 19},
        {9, 9, 20, 20, -8, 11}, {33, 5, 33, 5, 0, 0},
    };
    int n = 0;
    for (const TCase& c : cases)
        for (int depth : {1, 4, 8, 16, 24, 32})
            for (int variant = 0; variant < 12; ++variant) {
                // Masked (whole mask or a smaller one), keyed, converted from another depth,
                // below full opacity and smoothed, in turn.
                const int maskKind = variant % 3;  // none, the source's size, smaller
                const bool keyed = variant % 4 == 1 || variant % 4 == 2;
                const bool converted = variant % 5 == 3;
                const int opacity = variant % 6 == 5 ? 100 : 255;
                const bool smooth = variant >= 6;
                const double angle = variant % 2 ? 360.0 : (variant % 3 ? -720.0 : 0.0);
                SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << " depth " << depth << " variant "
                                                << variant);
                const uint32_t seed = uint32_t(++n);
                const int srcDepth = converted ? (depth == 24 ? 32 : 24) : depth;
                TDIBSurface src, mask, fast, turning;
                MakeSurface(src, c.SW, c.SH, srcDepth, seed);
                MakeSurface(fast, c.DW, c.DH, depth, seed + 5000);
                if (depth <= 8) {
                    for (int i = 0; i < 256; ++i)
                        fast.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
                    fast.ApplyColorTable();
                    if (srcDepth <= 8) {
                        src.ColorTable = fast.ColorTable;
                        src.ApplyColorTable();
                    }
                }
                turning.AssignDIB(fast);
                if (maskKind) {
                    const int mw = maskKind == 1 ? c.SW : std::max(1, c.SW - 5), mh = maskKind == 1 ? c.SH : std::max(1, c.SH - 2);
                    MakeMask(mask, mw, mh, [&](int x, int y) {
                        switch ((x / 8 + y) % 3) {
                        case 0: return true;
                        case 1: return false;
                        default: return (Pattern(32, x, y, seed + 3) & 3) != 0;
                        }
                    });
                }
                const uint32_t key = Px(src, c.SW / 2, c.SH / 3);
                const TPixelKey k = keyed ? TPixelKey(key) : NoPixelValue;
                const TRect dr{c.X, c.Y, c.X + c.SW, c.Y + c.SH};
                const TDIBSurface* m = maskKind ? &mask : nullptr;
                fast.DrawRotated(dr, c.SW, c.SH, src, m, k, angle, opacity, smooth);
                turning.DrawRotated(TRect{dr.Left - 1, dr.Top - 1, dr.Right + 1, dr.Bottom + 1}, c.SW, c.SH, src, m, k,
                                    angle, opacity, smooth);
                ASSERT_EQ(kvtest::Pixels(fast), kvtest::Pixels(turning));
                if (converted || opacity != 255 || (smooth && depth < 24))
                    continue;
                // Plain copies written out: the source pixel at the same offset where the mask
                // is set and the pixel is not the key (the smoothing's mean of four equal cells
                // is that pixel at the depths it is drawn with directly).
                TDIBSurface before;
                MakeSurface(before, c.DW, c.DH, depth, seed + 5000);
                for (int y = 0; y < c.DH; ++y)
                    for (int x = 0; x < c.DW; ++x) {
                        const int u = x - c.X, v = y - c.Y;
                        uint32_t want = Px(before, x, y);
                        if (u >= 0 && v >= 0 && u < c.SW && v < c.SH &&
                            (!m || (u < m->Width && v < m->Height && Px(*m, u, v))) && !(keyed && Px(src, u, v) == key))
                            want = Px(src, u, v);
                        ASSERT_EQ(Px(fast, x, y), want) << x << "," << y;
                    }
            }
}

// Key pixels of a keyed fixture: runs of 70 pixels of nothing but the key, runs without it
// and runs where about one pixel in three is the key, so that every kind of block occurs.
bool KeyAt(int X, int Y, uint32_t Seed)
{
    switch ((X + 23 * Y) / 70 % 3) {
    case 0: return true;
    case 1: return false;
    default: return Pattern(32, X, Y, Seed) % 3 == 0;
    }
}

TEST(FastPaths, KeyedCopyRowsMatchThePixelCopy)
{
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows)
            continue;
        for (int bits : {8, 16, 24, 32})
            for (int w : {0, 1, 15, 16, 17, 31, 33, 47, 48, 50, 97, 300}) {
                const int bytes = bits / 8;
                for (int offset : {0, 1, 3}) {
                    for (bool keyed : {true, false}) {
                        SCOPED_TRACE(testing::Message() << "set " << int(set) << " bits " << bits << " width " << w
                                                        << " offset " << offset << " keyed " << keyed);
                        const uint32_t seed = uint32_t(bits * 1000 + w * 10 + offset);
                        const uint32_t max = bits == 32 ? 0xFFFFFFFFu : (uint32_t(1) << bits) - 1;
                        const uint32_t key = Pattern(32, 5, 5, seed) & max;
                        std::vector<uint8_t> src(size_t(w + offset) * bytes), dst(src.size() + 5 * bytes);
                        for (int i = 0; i < w + offset; ++i) {
                            uint32_t v = Pattern(32, i, 1, seed) & max;
                            if (keyed && KeyAt(i, 0, seed))
                                v = key;
                            else if (v == key)
                                v ^= 1;
                            std::memcpy(src.data() + size_t(i) * bytes, &v, size_t(bytes));
                        }
                        for (size_t b = 0; b < dst.size(); ++b)
                            dst[b] = uint8_t(Pattern(32, int(b), 2, seed));
                        std::vector<uint8_t> want = dst;
                        for (int i = 0; i < w; ++i) {
                            const uint8_t* sp = src.data() + size_t(i + offset) * bytes;
                            uint32_t v = 0;
                            std::memcpy(&v, sp, size_t(bytes));
                            if (v != key)
                                std::memcpy(want.data() + size_t(i + 2) * bytes, sp, size_t(bytes));
                        }
                        rows->KeyedCopy(dst.data() + 2 * bytes, src.data() + size_t(offset) * bytes, w, bits, key);
                        ASSERT_EQ(dst, want);
                    }
                }
            }
    }
}

// Pixel I of a row of 1- or 4-bit pixels, the first in the most significant bits.
uint32_t GetPacked(const uint8_t* Row, int Bits, int I)
{
    const int shift = 8 - Bits - (I * Bits) % 8;
    return (Row[I * Bits / 8] >> shift) & ((1u << Bits) - 1);
}

void SetPacked(uint8_t* Row, int Bits, int I, uint32_t V)
{
    const int shift = 8 - Bits - (I * Bits) % 8;
    uint8_t& b = Row[I * Bits / 8];
    b = uint8_t((b & ~(((1u << Bits) - 1) << shift)) | (V << shift));
}

TEST(FastPaths, KeyedPackedRowsMatchThePixelCopy)
{
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows)
            continue;
        for (int bits : {1, 4})
            for (uint32_t key : {0u, 1u, 9u, 15u}) {
                if (key >= (1u << bits))
                    continue;
                for (int n : {0, 1, 15, 16, 17, 32, 33, 70}) {
                    SCOPED_TRACE(testing::Message()
                                 << "set " << int(set) << " bits " << bits << " key " << key << " bytes " << n);
                    const uint32_t seed = uint32_t(bits * 100 + key * 10 + n);
                    const int perByte = 8 / bits;
                    std::vector<uint8_t> src(static_cast<size_t>(n)), dst(static_cast<size_t>(n) + 3);
                    for (int i = 0; i < n * perByte; ++i) {
                        const uint32_t v = KeyAt(i, 0, seed) ? key : Pattern(bits, i, 1, seed);
                        SetPacked(src.data(), bits, i, v);
                    }
                    for (size_t b = 0; b < dst.size(); ++b)
                        dst[b] = uint8_t(Pattern(32, int(b), 2, seed));
                    std::vector<uint8_t> want = dst;
                    for (int i = 0; i < n * perByte; ++i) {
                        const uint32_t v = GetPacked(src.data(), bits, i);
                        if (v != key)
                            SetPacked(want.data() + 1, bits, i, v);
                    }
                    rows->KeyedCopyPacked(dst.data() + 1, src.data(), size_t(n), bits, key);
                    ASSERT_EQ(dst, want);
                }
            }
    }
}

// The keyed copy of whole surfaces through each set: clipped, offset and bottom-up placements
// of wide rows at every depth give the pixels of the per-pixel copy.
TEST(FastPaths, KeyedCopyOfSurfacesUnderEverySet)
{
    struct TCase {
        int X, Y;
        TRect SR;
    };
    const TCase cases[] = {{0, 0, {0, 0, 131, 6}}, {3, 1, {5, 0, 120, 5}}, {-9, -2, {1, 1, 131, 6}},
                           {70, 2, {0, 0, 64, 3}}, {11, 0, {3, 0, 131, 6}}};
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowSetScope scope(set);
        if (!scope.Active)
            continue;
        for (int depth : kvtest::AllDepths)
            for (const TCase& c : cases) {
                SCOPED_TRACE(testing::Message() << "set " << int(set) << " depth " << depth << " at " << c.X << ","
                                                << c.Y);
                const uint32_t seed = uint32_t(depth * 7 + c.X + 50);
                TDIBSurface src, dst, before;
                MakeSurface(src, 131, 6, depth, seed);
                MakeSurface(dst, 150, 7, depth, seed + 1);
                const uint32_t key = Px(src, 3, 3);
                for (int y = 0; y < 6; ++y)
                    for (int x = 0; x < 131; ++x)
                        if (KeyAt(x, y, seed))
                            kvtest::SetPx(src, x, y, key);
                before.AssignSurface(dst);
                dst.DrawTransparent(c.X, c.Y, src, c.SR, key);
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 150; ++x) {
                        const int u = x - c.X + c.SR.Left, v = y - c.Y + c.SR.Top;
                        uint32_t want = Px(before, x, y);
                        if (u >= c.SR.Left && u < c.SR.Right && v >= c.SR.Top && v < c.SR.Bottom &&
                            Px(src, u, v) != key)
                            want = Px(src, u, v);
                        ASSERT_EQ(Px(dst, x, y), want) << x << "," << y;
                    }
            }
    }
}

// The grey of a colour by the weights, worked out the plain way.
uint32_t WeightedGrey(uint32_t Red, uint32_t Green, uint32_t Blue)
{
    return uint32_t(int(Red * 0.3588) + int(Green * 0.402) + int(Blue * 0.2392));
}

// The grey rows of every set over rows of every length about the vector steps, from unaligned
// starts: each pixel's colour bytes take the weighted grey of its colour (a 32-bit pixel's
// fourth byte 0), and nothing before or after the row changes.
TEST(FastPaths, GreyRowsOfEverySetMatchTheWeights)
{
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows)
            continue;
        for (int bytes : {3, 4})
            for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 100, 1001})
                for (int offset : {0, 1, 3}) {
                    SCOPED_TRACE(testing::Message()
                                 << "set " << int(set) << " bytes " << bytes << " pixels " << n << " offset " << offset);
                    std::vector<uint8_t> row(size_t(offset) + size_t(n) * size_t(bytes) + 40);
                    for (size_t b = 0; b < row.size(); ++b)
                        row[b] = uint8_t(Pattern(32, int(b), n, uint32_t(bytes * 7 + offset)));
                    std::vector<uint8_t> want = row;
                    for (int i = 0; i < n; ++i) {
                        uint8_t* p = want.data() + offset + size_t(i) * size_t(bytes);
                        const uint8_t g = uint8_t(WeightedGrey(p[2], p[1], p[0]));
                        p[0] = p[1] = p[2] = g;
                        if (bytes == 4)
                            p[3] = 0;
                    }
                    (bytes == 3 ? rows->Grey24 : rows->Grey32)(row.data() + offset, size_t(n));
                    ASSERT_EQ(row, want);
                }
        // Every value of each channel alone, and all three at once.
        for (int bytes : {3, 4}) {
            std::vector<uint8_t> row(size_t(256) * 4 * size_t(bytes));
            for (uint32_t c = 0; c < 4; ++c)
                for (uint32_t v = 0; v < 256; ++v)
                    for (uint32_t k = 0; k < 3; ++k)
                        row[size_t(c * 256 + v) * size_t(bytes) + k] = uint8_t(c == 3 || c == k ? v : 0);
            (bytes == 3 ? rows->Grey24 : rows->Grey32)(row.data(), 1024);
            const double weights[3] = {0.2392, 0.402, 0.3588};  // blue, green, red
            for (uint32_t c = 0; c < 4; ++c)
                for (uint32_t v = 0; v < 256; ++v) {
                    const uint32_t g = c == 3 ? WeightedGrey(v, v, v) : uint32_t(int(v * weights[c]));
                    ASSERT_EQ(row[size_t(c * 256 + v) * size_t(bytes)], g) << int(set) << " " << c << " " << v;
                }
        }
    }
}

// Greyscale of wide palette, 24- and 32-bit surfaces to every depth under every set, greyed
// in place at their own depth or converted: every pixel is the weighted grey of its colour
// at the target depth (1 bit: above 127; 4 bits: the top four bits; 15 and 16 bits: packed),
// and every byte after a row's pixels is 0.
TEST(FastPaths, GreyscaleOfSurfacesUnderEverySetMatchesTheWeights)
{
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowSetScope scope(set);
        if (!scope.Active)
            continue;
        for (int from : {8, 24, 32})
            for (int to : kvtest::AllDepths)
                for (int w : {37, 67}) {
                    SCOPED_TRACE(testing::Message() << "set " << int(set) << " from " << from << " to " << to << " width "
                                                    << w);
                    TDIBSurface s;
                    MakeSurface(s, w, 3, from, uint32_t(from * 100 + to + w));
                    if (from == 8) {
                        for (int i = 0; i < 256; ++i) {
                            const uint32_t c = Pattern(24, i, 0, 99);
                            s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
                        }
                        s.ApplyColorTable();
                    }
                    std::vector<uint32_t> greys;
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < w; ++x) {
                            const uint32_t v = Px(s, x, y);
                            const uint32_t c = from == 8 ? RGBQuadValue(s.ColorTable[v]) : v & 0xFFFFFF;
                            greys.push_back(WeightedGrey(c >> 16, (c >> 8) & 0xFF, c & 0xFF));
                        }
                    s.Greyscale(to);
                    ASSERT_EQ(GetDIBColorDepth(s), to);
                    for (int y = 0; y < 3; ++y) {
                        for (int x = 0; x < w; ++x) {
                            const uint32_t g = greys[size_t(y * w + x)];
                            uint32_t want = g * 0x010101u;
                            switch (to) {
                            case 1: want = g > 127 ? 1 : 0; break;
                            case 4: want = g >> 4; break;
                            case 8: want = g; break;
                            case 15: want = PackPixel(ChannelFormat555(), g, g, g); break;
                            case 16: want = PackPixel(ChannelFormat565(), g, g, g); break;
                            default: break;
                            }
                            ASSERT_EQ(Px(s, x, y), want) << x << "," << y;
                        }
                        const uint8_t* row = s.GetScanLineReadOnly(y);
                        for (int b = (w * s.BitCount + 7) / 8; b < s.WidthBytes; ++b)
                            ASSERT_EQ(row[b], 0) << "row " << y << " byte " << b;
                    }
                }
    }
}

// The known-bytes blocks of every set that has them, for sets of every kind and rows with one
// value outside the set at several places (or none): the bytes passed over all lie in the set,
// and the call stops at the first block of 32 that holds the outsider. The byte table lookup
// with the same test maps exactly the bytes passed over and leaves the rest as they were.
TEST(FastPaths, KnownBytesBlocksStopAtTheFirstBlockWithAnotherValue)
{
    struct TSetCase {
        const char* Name;
        std::function<bool(int)> Has;
    };
    const TSetCase sets[] = {
        {"prefix of 200", [](int V) { return V < 200; }},
        {"odd values", [](int V) { return V % 2 == 1; }},
        {"all but 0", [](int V) { return V != 0; }},
        {"all but 127", [](int V) { return V != 127; }},
        {"all but 128", [](int V) { return V != 128; }},
        {"all but 255", [](int V) { return V != 255; }},
        {"scattered", [](int V) { return Pattern(32, V, 0, 3) % 3 != 0; }},
        {"one value", [](int V) { return V == 77; }},
    };
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = uint8_t(v * 151 + 29);
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows || !rows->KnownBytesBlocks)
            continue;
        for (const TSetCase& c : sets) {
            uint8_t layout[32] = {};
            std::vector<uint8_t> inside, outside;
            for (int v = 0; v < 256; ++v) {
                if (c.Has(v)) {
                    layout[(v >> 7) * 16 + (v & 15)] |= uint8_t(1 << ((v >> 4) & 7));
                    inside.push_back(uint8_t(v));
                } else {
                    outside.push_back(uint8_t(v));
                }
            }
            for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(64), size_t(100),
                             size_t(1000)})
                for (size_t at : {size_t(0), size_t(5), size_t(31), size_t(32), size_t(63), size_t(64), size_t(99),
                                  size_t(999), size_t(5000)}) {
                    SCOPED_TRACE(testing::Message()
                                 << "set " << int(set) << " " << c.Name << " bytes " << n << " outsider at " << at);
                    // From an unaligned start, and the byte after the row outside the set.
                    std::vector<uint8_t> row(n + 2);
                    for (size_t i = 0; i < row.size(); ++i)
                        row[i] = inside[Pattern(32, int(i), int(n), 11) % inside.size()];
                    uint8_t* p = row.data() + 1;
                    p[n] = outside.back();
                    if (at < n)
                        p[at] = outside[at % outside.size()];
                    size_t want = n / 32 * 32;
                    if (at < n)
                        want = std::min(want, at / 32 * 32);
                    EXPECT_EQ(rows->KnownBytesBlocks(p, n, layout), want);
                    // The lookup with the same test maps those bytes alone.
                    if (!rows->MapKnownBytesBlocks)
                        continue;
                    const std::vector<uint8_t> before = row;
                    EXPECT_EQ(rows->MapKnownBytesBlocks(p, n, table, layout), want);
                    for (size_t i = 0; i < row.size(); ++i)
                        ASSERT_EQ(row[i], i >= 1 && i < 1 + want ? table[before[i]] : before[i]) << i;
                }
        }
    }
}

// The column lookup blocks of every set that has them: 16 rows apart in memory, from unaligned
// starts, whose columns take their own tables, runs of one table of several lengths, or a few
// tables in turn: the leading whole blocks of 32 columns are mapped, each byte through its
// column's table, and the rest of each row and the byte after it stay as they were.
TEST(FastPaths, MapColumnsBlocksMapEveryColumnThroughItsOwnTable)
{
    constexpr int tables = 40;
    std::vector<uint8_t> table(size_t(tables) * 256);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint8_t(Pattern(32, int(i), 7, 13));
    const struct {
        const char* Name;
        std::function<uint32_t(int)> Table;
    } layouts[] = {
        {"a table each", [](int X) { return uint32_t(X % tables); }},
        {"runs of 6", [](int X) { return uint32_t(X / 6 % tables); }},
        {"runs of 16", [](int X) { return uint32_t(X / 16 % tables); }},
        {"runs of 17", [](int X) { return uint32_t(X / 17 % tables); }},
        {"three in turn", [](int X) { return uint32_t(X % 3 * 11); }},
        {"one table", [](int) { return uint32_t(5); }},
    };
    bool tested = false;
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows || !rows->MapColumnsBlocks)
            continue;
        tested = true;
        for (const auto& layout : layouts)
            for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(64), size_t(100),
                             size_t(257)}) {
                SCOPED_TRACE(testing::Message() << "set " << int(set) << " " << layout.Name << " columns " << n);
                std::vector<uint32_t> offsets(n);
                for (size_t x = 0; x < n; ++x)
                    offsets[x] = layout.Table(int(x)) * 256;
                std::vector<std::vector<uint8_t>> store(MapColumnRows);
                uint8_t* at[MapColumnRows];
                for (int r = 0; r < MapColumnRows; ++r) {
                    store[size_t(r)].resize(n + 2 + size_t(r));
                    for (size_t i = 0; i < store[size_t(r)].size(); ++i)
                        store[size_t(r)][i] = uint8_t(Pattern(32, int(i), r, 5) * 37 + r);
                    at[r] = store[size_t(r)].data() + 1 + r;
                }
                const std::vector<std::vector<uint8_t>> before = store;
                const size_t want = n / 32 * 32;
                EXPECT_EQ(rows->MapColumnsBlocks(at, n, table.data(), offsets.data()), want);
                for (int r = 0; r < MapColumnRows; ++r)
                    for (size_t i = 0; i < store[size_t(r)].size(); ++i) {
                        const size_t x = i - size_t(1 + r);
                        const uint8_t was = before[size_t(r)][i];
                        const bool mapped = i >= size_t(1 + r) && x < want;
                        ASSERT_EQ(store[size_t(r)][i], mapped ? table[offsets[x] + was] : was) << r << ", " << i;
                    }
            }
    }
    if (RowFunctions(TRowSet::AVX2)) {
        EXPECT_TRUE(tested);
    }
}

// The pattern compare blocks of every set that has them: rows of pixels of 1 to 4 bytes that
// repeat the pattern, with one byte changed at several places (or none), from unaligned
// starts: the call passes over whole blocks of 96 bytes up to the block that holds the
// changed byte, and never reads past the row (the byte after it differs too).
TEST(FastPaths, PatternBytesBlocksStopAtTheFirstBlockWithAnotherByte)
{
    ASSERT_EQ(PatternBlockBytes, 96u);
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows || !rows->PatternBytesBlocks)
            continue;
        for (const int pixelBytes : {1, 2, 3, 4}) {
            uint8_t pixel[4];
            for (int b = 0; b < pixelBytes; ++b)
                pixel[b] = uint8_t(0x5A + 0x31 * b);
            uint8_t pattern[96];
            for (size_t i = 0; i < 96; ++i)
                pattern[i] = pixel[i % size_t(pixelBytes)];
            for (size_t n : {size_t(0), size_t(1), size_t(95), size_t(96), size_t(97), size_t(191), size_t(192),
                             size_t(300), size_t(4800)})
                for (size_t at : {size_t(0), size_t(1), size_t(2), size_t(95), size_t(96), size_t(97), size_t(130),
                                  size_t(191), size_t(250), size_t(4799), size_t(9999)})
                    for (const uint8_t flip : {uint8_t(1), uint8_t(0x80)}) {
                        SCOPED_TRACE(testing::Message() << "set " << int(set) << " pixel bytes " << pixelBytes
                                                        << " bytes " << n << " changed at " << at);
                        std::vector<uint8_t> row(n + 3);
                        uint8_t* p = row.data() + 1;
                        for (size_t i = 0; i < n + 1; ++i)
                            p[i] = pixel[i % size_t(pixelBytes)];
                        p[n] ^= 0xFF;
                        if (at < n)
                            p[at] ^= flip;
                        size_t want = n / 96 * 96;
                        if (at < n)
                            want = std::min(want, at / 96 * 96);
                        EXPECT_EQ(rows->PatternBytesBlocks(p, n, pattern), want);
                    }
        }
    }
}

// The pattern rows under every set: each byte takes its place in the repeated pattern, for
// periods below and above a cache line, phases at both ends, lengths about the line and
// destinations at every offset in a line; the bytes around the row stay as they were, and a
// set's stored lines are the whole lines of the row.
TEST(FastPaths, StreamedPatternRowsRepeatThePatternFromItsPhase)
{
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowSetScope scope(set);
        if (!scope.Active)
            continue;
        for (const size_t period : {size_t(3), size_t(6), size_t(64), size_t(100), size_t(4095)}) {
            std::vector<uint8_t> pattern(period + 64);
            for (size_t i = 0; i < pattern.size(); ++i)
                pattern[i] = uint8_t(Pattern(32, int(i % period), 1, 5));
            for (const size_t phase : {size_t(0), size_t(1), period - 1})
                for (const size_t n : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(129),
                                       size_t(1000), size_t(10000)})
                    for (const size_t offset : {size_t(0), size_t(1), size_t(17), size_t(32), size_t(63)})
                        for (const bool stream : {false, true}) {
                            SCOPED_TRACE(testing::Message() << "set " << int(set) << " period " << period << " phase "
                                                            << phase << " bytes " << n << " offset " << offset
                                                            << (stream ? " streamed" : ""));
                            std::vector<uint8_t> buffer(n + 256, 0xA5);
                            uint8_t* line =
                                buffer.data() + ((64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64);
                            uint8_t* d = line + 64 + offset;
                            (stream ? StreamPattern : CopyPattern)(d, n, pattern.data(), period, phase);
                            for (uint8_t* q = buffer.data(); q < d; ++q)
                                ASSERT_EQ(*q, 0xA5);
                            for (size_t i = 0; i < n; ++i)
                                ASSERT_EQ(d[i], pattern[(phase + i) % period]) << i;
                            for (uint8_t* q = d + n; q < buffer.data() + buffer.size(); ++q)
                                ASSERT_EQ(*q, 0xA5);
                            if (const auto blocks = Rows().StreamPatternBlocks; blocks && offset == 0) {
                                std::fill(buffer.begin(), buffer.end(), uint8_t(0xA5));
                                EXPECT_EQ(blocks(d, n, pattern.data(), period, phase), n / 64 * 64);
                                for (size_t i = 0; i < n; ++i)
                                    ASSERT_EQ(d[i], i < n / 64 * 64 ? pattern[(phase + i) % period] : 0xA5) << i;
                            }
                        }
        }
    }
}

}  // namespace

// The checksum rows of every set against zlib's: lengths about the vector step and the
// reduction block, bytes of 255 (the largest sums), unaligned starts and a running checksum.
TEST(FastPaths, Adler32OfEverySetMatchesZlib)
{
    std::vector<uint8_t> bytes(200003);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 23);
    }
    std::vector<uint8_t> full(70000, 0xFF);
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows)
            continue;
        SCOPED_TRACE(int(set));
        for (std::vector<uint8_t>* data : {&bytes, &full})
            for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(5551), size_t(5552),
                             size_t(5553), size_t(5584), size_t(65537)})
                for (size_t offset : {size_t(0), size_t(3)}) {
                    const uint8_t* p = data->data() + offset;
                    for (uint32_t start : {1u, 0xFFF0FFF0u, uint32_t(adler32(1, p, 7))}) {
                        const uint32_t s = start % 65521 | (start >> 16) % 65521 << 16;
                        EXPECT_EQ(rows->Adler32(s, p, n), uint32_t(adler32(s, p, uInt(n)))) << n << " " << offset;
                    }
                }
        EXPECT_EQ(rows->Adler32(1, bytes.data(), bytes.size()), uint32_t(adler32(1, bytes.data(), uInt(bytes.size()))));
    }
}

TEST(FastPaths, ColourBytesOf32BitPixelsMatchTheBytesAndStayInTheirRow)
{
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows || !rows->Colours32To24Blocks)
            continue;
        SCOPED_TRACE(int(set));
        for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 33, 64, 101}) {
            SCOPED_TRACE(n);
            std::vector<uint8_t> src(size_t(n) * 4 + 1);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = uint8_t(Pattern(32, int(i), n, 7));
            // Guard bytes after the row: nothing past 3 x N may change.
            std::vector<uint8_t> dst(size_t(n) * 3 + 32, 0xEE);
            const int done = rows->Colours32To24Blocks(dst.data(), src.data(), n);
            ASSERT_GE(done, 0);
            ASSERT_LE(done, n);
            for (int i = 0; i < done; ++i)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(dst[size_t(i) * 3 + size_t(k)], src[size_t(i) * 4 + size_t(k)]) << i << "/" << k;
            for (size_t j = size_t(done) * 3; j < dst.size(); ++j)
                ASSERT_EQ(dst[j], 0xEE) << j;
        }
    }
}

TEST(FastPaths, RedAndBlueOf24BitPixelsChangePlacesAndStayInTheirRow)
{
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows || !rows->SwapRB24Blocks)
            continue;
        SCOPED_TRACE(int(set));
        for (int n : {0, 1, 7, 8, 9, 10, 11, 15, 16, 17, 19, 33, 64, 101}) {
            SCOPED_TRACE(n);
            // The source exactly 3 x N bytes, so that a read past it shows under the sanitizer.
            std::vector<uint8_t> src(size_t(n) * 3);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = uint8_t(Pattern(24, int(i), n, 5));
            // Guard bytes after the row: nothing past 3 x N may change.
            std::vector<uint8_t> dst(size_t(n) * 3 + 32, 0xEE);
            const int done = rows->SwapRB24Blocks(dst.data(), src.data(), n);
            ASSERT_GE(done, 0);
            ASSERT_LE(done, n);
            if (n >= 11) {
                EXPECT_GT(done, 0);
            }
            for (int i = 0; i < done; ++i)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(dst[size_t(i) * 3 + size_t(k)], src[size_t(i) * 3 + size_t(2 - k)]) << i << "/" << k;
            for (size_t j = size_t(done) * 3; j < dst.size(); ++j)
                ASSERT_EQ(dst[j], 0xEE) << j;
        }
    }
}

// Fills at 15, 16, 24 and 32 bits, of values whose bytes are all equal (filled as bytes) and
// of others, over clipped and offset rectangles: every pixel inside takes the value as the
// pixel setter stores it, every byte outside the rectangle (row ends included) stays.
TEST(FastPaths, FillsOfEqualBytesMatchThePixelSetter)
{
    const uint32_t values[] = {0, 0xFFFFFFFF, 0x00FFFFFF, 0x7F7F7F7F, 0x00808080, 0x12345678, 0xFF00FF00, 0x7FFF};
    const TRect rects[] = {{0, 0, 13, 5}, {1, 1, 12, 4}, {-3, 2, 7, 9}, {5, 0, 6, 5}};
    for (int depth : {15, 16, 24, 32})
        for (uint32_t value : values)
            for (const TRect& r : rects) {
                SCOPED_TRACE(std::to_string(depth) + " bits, value " + std::to_string(value) + ", rect from " +
                             std::to_string(r.Left));
                TDIBSurface s;
                s.SetAllowSwap(false);
                s.SetSize(13, 5, depth);
                uint8_t* store = s.GetBits();
                for (int64_t i = 0; i < s.Size; ++i)
                    store[i] = uint8_t(i * 37 + 11);
                TDIBSurface expected;
                expected.SetAllowSwap(false);
                expected.SetSize(13, 5, depth);
                std::memcpy(expected.GetBits(), s.GetBitsReadOnly(), size_t(s.Size));
                const uint32_t stored = depth == 15 ? value & 0x7FFF : value;
                for (int y = std::max(0, int(r.Top)); y < std::min(5, int(r.Bottom)); ++y)
                    for (int x = std::max(0, int(r.Left)); x < std::min(13, int(r.Right)); ++x)
                        expected.SetPixel(x, y, stored);
                s.FillRect(r, value);
                EXPECT_EQ(std::memcmp(s.GetBitsReadOnly(), expected.GetBitsReadOnly(), size_t(s.Size)), 0);
            }
}

// The byte blend with a weight per byte under every set against the formula, weights 0 and 255
// among them, over lengths about each set's step and from unaligned starts.
TEST(FastPaths, WeightedByteBlendsOfEverySetMatchTheFormula)
{
    std::vector<uint8_t> d0(300), s(300), a(300);
    for (size_t i = 0; i < d0.size(); ++i) {
        d0[i] = uint8_t(Pattern(8, int(i), 1, 3));
        s[i] = uint8_t(Pattern(8, int(i), 2, 5));
        a[i] = i % 7 == 0 ? 0 : i % 11 == 0 ? 255 : uint8_t(Pattern(8, int(i), 3, 9));
    }
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows)
            continue;
        SCOPED_TRACE(int(set));
        for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(31), size_t(32),
                         size_t(33), size_t(63), size_t(64), size_t(65), size_t(250)})
            for (size_t offset : {size_t(0), size_t(5)}) {
                std::vector<uint8_t> d = d0;
                rows->BlendBytesWeighted255(d.data() + offset, s.data() + offset, a.data() + offset, n);
                for (size_t i = 0; i < d.size(); ++i) {
                    const bool in = i >= offset && i < offset + n;
                    const uint32_t want = in ? ((255u - a[i]) * d0[i] + uint32_t(a[i]) * s[i]) / 255 : d0[i];
                    ASSERT_EQ(d[i], want) << n << " " << offset << ": " << i;
                }
            }
    }
}

// The byte table lookup under every set against the table itself: every byte value, lengths
// about each set's step from unaligned starts, the bytes around the range unchanged.
TEST(FastPaths, ByteTableLookupsOfEverySetMatchTheTable)
{
    std::vector<uint8_t> table(256), p0(600);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint8_t(Pattern(8, int(i), 7, 13) ^ (i * 37));
    for (size_t i = 0; i < p0.size(); ++i)
        p0[i] = i < 256 ? uint8_t(255 - i) : uint8_t(Pattern(8, int(i), 4, 11));
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        const TRowFunctions* rows = RowFunctions(set);
        if (!rows)
            continue;
        SCOPED_TRACE(int(set));
        for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(63), size_t(64),
                         size_t(65), size_t(95), size_t(96), size_t(97), size_t(256), size_t(550)})
            for (size_t offset : {size_t(0), size_t(3), size_t(32)}) {
                std::vector<uint8_t> p = p0;
                rows->MapBytes(p.data() + offset, n, table.data());
                for (size_t i = 0; i < p.size(); ++i) {
                    const bool in = i >= offset && i < offset + n;
                    ASSERT_EQ(p[i], in ? table[p0[i]] : p0[i]) << n << " " << offset << ": " << i;
                }
            }
    }
}

namespace {

// A row of Count words as the outline's rows take it: a word of 0 before, five after.
struct TWordRow {
    std::vector<uint64_t> Buf;
    explicit TWordRow(int Count) : Buf(size_t(Count) + 6, 0) {}
    uint64_t* Words() { return Buf.data() + 1; }
    bool Pixel(int P) const { return P >= 0 && (Buf[size_t(P / 64) + 1] >> (63 - P % 64) & 1) != 0; }
};

}  // namespace

TEST(FastPaths, MaskRowWordsOfEverySetTurnTheBytesAndMarkTheWordsThatDiffer)
{
    std::mt19937 rng{7};
    for (const int width : {1, 63, 64, 65, 255, 256, 257, 320, 1000, 4096, 4097, 32767}) {
        const int count = (width + 63) / 64;
        for (const int64_t bytes : {int64_t(width + 7) / 8, int64_t(width + 31) / 32 * 4, int64_t(count) * 8}) {
            std::vector<uint8_t> row(static_cast<size_t>(bytes));
            for (uint8_t& b : row)
                b = uint8_t(rng());
            // The words by their definition, and a row before that agrees with some of them.
            std::vector<uint64_t> expected(static_cast<size_t>(count), 0), before(static_cast<size_t>(count));
            for (int p = 0; p < width; ++p)
                if (row[size_t(p / 8)] >> (7 - p % 8) & 1)
                    expected[size_t(p / 64)] |= uint64_t(1) << (63 - p % 64);
            for (size_t i = 0; i < before.size(); ++i)
                before[i] = rng() % 3 == 0 ? expected[i] ^ (uint64_t(1) << (rng() % 64)) : rng() % 2 ? expected[i] : 0;
            for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
                const TRowFunctions* rows = RowFunctions(set);
                if (!rows)
                    continue;
                SCOPED_TRACE(testing::Message() << int(set) << " " << width << " " << bytes);
                std::vector<uint64_t> words(size_t(count) + 2, 0x5A5A5A5A5A5A5A5A);
                std::vector<uint64_t> differ(size_t(count + 63) / 64 + 1, ~uint64_t(0));
                rows->MaskRowWords(row.data(), bytes, width, words.data(), count, before.data(), differ.data());
                EXPECT_EQ(std::vector<uint64_t>(words.begin(), words.begin() + count), expected);
                EXPECT_EQ(words[size_t(count)], 0x5A5A5A5A5A5A5A5A);
                for (int i = 0; i < (count + 63) / 64 * 64; ++i)
                    ASSERT_EQ(differ[size_t(i / 64)] >> (i % 64) & 1,
                              uint64_t(i < count && expected[size_t(i)] != before[size_t(i)]))
                        << i;
                EXPECT_EQ(differ.back(), ~uint64_t(0));
            }
        }
    }
}

TEST(FastPaths, OutlineRowChangesOfEverySetListTheWordsWhereEachEdgeChanges)
{
    // Lower rows of runs of random lengths (long ones give whole words set or clear), upper
    // rows that agree with them in most words and differ in a few, and rows whose last pixel
    // is set; each list against the changes worked out pixel by pixel.
    std::mt19937 rng{11};
    for (const int count : {1, 2, 3, 4, 5, 7, 8, 9, 31, 32, 33, 63, 64, 65, 128, 129, 512}) {
        for (int round = 0; round < 12; ++round) {
            const int width = count * 64 - (round % 3 == 0 ? int(rng() % 64) : 0);
            TWordRow a(count), c(count);
            // The lower row in runs, the upper one from it with a few words changed.
            for (int p = 0, set = int(rng() % 2); p < width; set ^= 1) {
                const int run = 1 + int(rng() % (round % 2 ? 300 : 9));
                for (int q = p; q < std::min(width, p + run); ++q)
                    if (set)
                        c.Words()[q / 64] |= uint64_t(1) << (63 - q % 64);
                p += run;
            }
            for (int i = 0; i < count; ++i)
                a.Words()[i] = rng() % 4 == 0 ? rng() | uint64_t(rng()) << 32 : c.Words()[i];
            if (round % 4 == 1)
                a.Words()[count - 1] = c.Words()[count - 1] ^ 1;
            if (width % 64 != 0)
                a.Words()[count - 1] &= ~uint64_t(0) << (64 - width % 64);
            if (round % 4 == 1 && width % 64 == 0)
                c.Words()[count - 1] |= 1;
            if (round % 4 == 3)
                std::swap(a, c);
            // The edges' changes pixel by pixel: left and right of the lower row against the
            // upper one, the top edges of the lower row and the bottom edges of the upper one
            // against the pixel before, up to the pixel past the row.
            auto leftEdge = [](const TWordRow& R, int P) { return R.Pixel(P) && !R.Pixel(P - 1); };
            auto rightEdge = [](const TWordRow& R, int P) { return R.Pixel(P) && !R.Pixel(P + 1); };
            auto topEdge = [&](int P) { return P >= 0 && c.Pixel(P) && !a.Pixel(P); };
            auto bottomEdge = [&](int P) { return P >= 0 && a.Pixel(P) && !c.Pixel(P); };
            const uint32_t tag = uint32_t(round + 1) << 16;
            std::vector<std::pair<uint64_t, uint32_t>> expected[4];
            for (int i = 0; i <= count; ++i) {
                uint64_t bits[4] = {0, 0, 0, 0};
                for (int p = 64 * i; p < 64 * i + 64; ++p) {
                    const uint64_t bit = uint64_t(1) << (63 - p % 64);
                    if (leftEdge(c, p) != leftEdge(a, p))
                        bits[0] |= bit;
                    if (rightEdge(c, p) != rightEdge(a, p))
                        bits[1] |= bit;
                    if (topEdge(p) != topEdge(p - 1))
                        bits[2] |= bit;
                    if (bottomEdge(p) != bottomEdge(p - 1))
                        bits[3] |= bit;
                }
                for (int e = 0; e < 4; ++e)
                    if (bits[e] != 0)
                        expected[e].push_back({bits[e], (e == 3 ? tag - 0x10000 : tag) + uint32_t(i) * 64});
            }
            const int masks = (count + 63) / 64;
            std::vector<uint64_t> differ(size_t(masks), 0);
            for (int i = 0; i < count; ++i)
                differ[size_t(i / 64)] |= uint64_t(c.Buf[size_t(i) + 1] != a.Buf[size_t(i) + 1]) << (i % 64);
            for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2})
                for (const bool withDiffer : {true, false}) {
                    const TRowFunctions* fns = RowFunctions(set);
                    if (!fns)
                        continue;
                    SCOPED_TRACE(testing::Message() << int(set) << " " << count << " " << round << " " << withDiffer);
                    // Each list's room starts at an offset of its own, a word written as
                    // anything in front of it.
                    const size_t room = size_t(count) + 4;
                    std::vector<uint64_t> listBits(room * 4 + 1, 0x5A5A5A5A5A5A5A5A);
                    std::vector<uint32_t> listTags(room * 4 + 1, 0x5A5A5A5A);
                    TOutlineChanges out{listBits.data(), listTags.data(), {1, room + 1, room * 2 + 1, room * 3 + 1}};
                    fns->OutlineRowChanges(a.Buf.data() + 1, c.Buf.data() + 1, count, tag,
                                           withDiffer ? differ.data() : nullptr, out);
                    for (size_t e = 0; e < 4; ++e) {
                        std::vector<std::pair<uint64_t, uint32_t>> got;
                        for (size_t k = room * e + 1; k < out.At[e]; ++k)
                            got.push_back({listBits[k], listTags[k]});
                        EXPECT_EQ(got, expected[e]) << e;
                    }
                    EXPECT_EQ(listBits[0], 0x5A5A5A5A5A5A5A5A);
                    EXPECT_EQ(listTags[0], 0x5A5A5A5Au);
                }
        }
    }
}

TEST(FastPaths, OutlineRowsOfEverySetListEveryRowsChangesInTurn)
{
    // Masks of random runs, some rows the same as the row before, set bits in the rows'
    // padding (no pixels), stored top down and bottom up; read in blocks of rows of every size
    // against the row function of the changes applied row by row.
    std::mt19937 rng{5};
    struct TCase {
        int W, H;
    };
    for (const TCase c : {TCase{1, 1}, TCase{63, 5}, TCase{64, 7}, TCase{65, 3}, TCase{200, 9}, TCase{256, 40},
                          TCase{700, 17}}) {
        const int count = (c.W + 63) / 64;
        const int64_t bytes = (c.W + 31) / 32 * 4;
        std::vector<uint8_t> mask(size_t(bytes) * size_t(c.H));
        for (int y = 0; y < c.H; ++y) {
            uint8_t* row = mask.data() + bytes * y;
            if (y > 0 && rng() % 3 == 0) {
                std::copy(row - bytes, row, row);
                continue;
            }
            for (int p = 0, set = int(rng() % 2); p < bytes * 8; set ^= 1) {
                const int run = 1 + int(rng() % 40);
                for (int q = p; q < std::min<int64_t>(bytes * 8, p + run); ++q)
                    if (set || q >= c.W)
                        row[q / 8] |= uint8_t(0x80 >> (q % 8));
                p += run;
            }
        }
        // The reference: each row's words by their definition and the changes row by row.
        std::vector<uint64_t> words(size_t(count + 6) * size_t(c.H + 3), 0);
        auto rowWords = [&](int Y) { return words.data() + size_t(count + 6) * size_t(Y + 1) + 1; };
        for (int y = 0; y < c.H; ++y)
            for (int p = 0; p < c.W; ++p)
                if (mask[size_t(bytes * y + p / 8)] >> (7 - p % 8) & 1)
                    rowWords(y)[p / 64] |= uint64_t(1) << (63 - p % 64);
        const size_t room = size_t(c.H + 1) * size_t(count + 1) + 4;
        std::vector<uint64_t> refBits(room * 4);
        std::vector<uint32_t> refTags(room * 4);
        TOutlineChanges ref{refBits.data(), refTags.data(), {0, room, room * 2, room * 3}};
        for (int y = 0; y <= c.H; ++y)
            ScalarRowFunctions().OutlineRowChanges(rowWords(y - 1), rowWords(y), count, uint32_t(y) << 16, nullptr, ref);
        std::vector<std::pair<uint64_t, uint32_t>> expected[4];
        for (size_t e = 0; e < 4; ++e)
            for (size_t k = room * e; k < ref.At[e]; ++k)
                expected[e].push_back({refBits[k], refTags[k]});
        EXPECT_FALSE(expected[0].empty());
        for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2})
            for (const bool bottomUp : {false, true})
                for (const int block : {1, 4, c.H + 1}) {
                    const TRowFunctions* fns = RowFunctions(set);
                    if (!fns)
                        continue;
                    SCOPED_TRACE(testing::Message() << int(set) << " " << c.W << " " << bottomUp << " " << block);
                    // Bottom up, the same rows lie in the opposite order.
                    std::vector<uint8_t> stored(mask.size());
                    for (int y = 0; y < c.H; ++y)
                        std::copy_n(mask.data() + bytes * y, bytes,
                                    stored.data() + bytes * (bottomUp ? c.H - 1 - y : y));
                    std::vector<uint64_t> scanWords(size_t(count + 6) * 2, 0), scanDiffer(size_t(count + 63) / 64, 0);
                    TOutlineScan scan{stored.data() + (bottomUp ? bytes * (c.H - 1) : 0), bottomUp ? -bytes : bytes,
                                      bytes, c.W, c.H, scanWords.data(), scanDiffer.data()};
                    const size_t blockRoom = size_t(block) * size_t(count + 1) + 3;
                    std::vector<uint64_t> bits(blockRoom * 4);
                    std::vector<uint32_t> tags(blockRoom * 4);
                    std::vector<std::pair<uint64_t, uint32_t>> got[4];
                    while (scan.Y <= c.H) {
                        TOutlineChanges out{bits.data(), tags.data(), {0, blockRoom, blockRoom * 2, blockRoom * 3}};
                        fns->OutlineRows(scan, std::min(block, c.H + 1 - scan.Y), out);
                        for (size_t e = 0; e < 4; ++e)
                            for (size_t k = blockRoom * e; k < out.At[e]; ++k)
                                got[e].push_back({bits[k], tags[k]});
                    }
                    EXPECT_EQ(scan.Y, c.H + 1);
                    for (size_t e = 0; e < 4; ++e)
                        EXPECT_EQ(got[e], expected[e]) << e;
                }
    }
}
