// Scaled copies, rotated drawing and the layer composite: golden tables at integer and
// fractional ratios, exact right-angle rotations, supersampled turns and the single-precision
// composite with alpha planes on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "tests/raster/copy_fixtures.h"

using namespace kv;

namespace {

using kvtest::AllDepths;
using kvtest::Make;
using kvtest::MaxValue;
using kvtest::Pixels;

// A distinct value for each index at a depth (1 bit: alternating).
uint32_t ValueOf(int Depth, int I)
{
    // Indexes 0, 1, 2 give 0, 1, 0 here; the general formula would start at 1, because of the one
    // it adds.
    if (Depth == 1)
        return uint32_t(I & 1);
    // The multiplier is odd, so under a mask of n low bits 2^n consecutive indexes stay distinct.
    // With 8 bits, indexes 0, 1 and 2 give 1, 8 and 15, and the added one keeps index 0 apart from
    // a destination cleared to 0.
    return (uint32_t(I) * 0x01030507u + 1) & MaxValue(Depth);
}

std::vector<uint32_t> Row(TDIBSurface& S, int Y)
{
    // Built through GetPixel, left to right, so the vector has one entry per pixel of the
    // surface's width and a comparison with a literal list also checks that width.
    std::vector<uint32_t> r;
    for (int x = 0; x < S.Width; ++x)
        r.push_back(S.GetPixel(x, Y));
    return r;
}

std::vector<uint32_t> Column(TDIBSurface& S, int X)
{
    // The same idea as Row, read from top to bottom; the length equals the surface's height.
    std::vector<uint32_t> c;
    for (int y = 0; y < S.Height; ++y)
        c.push_back(S.GetPixel(X, y));
    return c;
}

// The composite of one channel, written out as the formula reads, in single precision.
int Composite(int As, int Ad, int Cs, int Cd, int* OutAlpha = nullptr)
{
    // Precondition: the two alphas must not both be 0, since out would then be 0 and the return
    // line divides by it. Callers that meet a source alpha of 0 settle that case themselves.
    const float s = float(As) / 255.0f, t = float(Ad) / 255.0f;
    const float out = s + (1.0f - s) * t;
    // The three weights cover both opaque, source alone and destination alone, and add up to out;
    // dividing by out therefore turns the weighted sum back into a plain colour. With Ad = 0 only
    // snt is left, so the result is Cs whatever Cd holds.
    const float st = s * t, snt = s * (1.0f - t), nst = (1.0f - s) * t;
    // The alpha depends on As and Ad alone, so callers that loop over channels may pass the same
    // pointer each time and get the same value stored.
    if (OutAlpha)
        *OutAlpha = int(std::nearbyint(out * 255.0f));
    return int(std::nearbyint((st * float(Cs) + snt * float(Cs) + nst * float(Cd)) / out));
}

// Where a destination pixel of a turn lands in the source grid of doubled resolution, as
// the rule reads: extended precision, rounding halves to even.
struct TGridCell {
    // Cell indexes in a grid of 2 * W by 2 * H, two cells per source pixel in each direction, so U
    // >> 1 and V >> 1 name the source pixel. They can be negative or past the end until InGrid has
    // accepted them.
    int64_t U, V;
};

// Works backwards, from destination to source: the pixel's offset from the centre of D is turned
// by the opposite angle, scaled to the doubled grid and moved to the grid's centre. ScaledW and
// ScaledH are the size of the picture before turning; D supplies only the centre, so it must be
// the unclipped rectangle.
TGridCell TurnCell(const TRect& D, int ScaledW, int ScaledH, int W, int H, double Angle, int X, int Y)
{
    // The constant is pi / 180, so Angle is in degrees. The minus sign undoes the turn: at 90,
    // destination (1, 0) of a 2 x 3 rectangle comes from source (0, 0) of a 3 x 2 picture.
    const long double theta = -static_cast<long double>(Angle) * 0.017453292519943295769L;
    // Pixel centres sit on whole coordinates, hence the half subtracted: a rectangle from 0 to 4
    // has its centre at 1.5, midway between pixels 1 and 2.
    const long double cx = D.Left - 0.5L + static_cast<long double>(D.Right - D.Left) / 2;
    const long double cy = D.Top - 0.5L + static_cast<long double>(D.Bottom - D.Top) / 2;
    const long double kx = 2.0L * W / ScaledW, ky = 2.0L * H / ScaledH;
    const long double dx = X - cx, dy = Y - cy;
    const long double u = (dx * std::cos(theta) - dy * std::sin(theta)) * kx + W - 0.5L;
    const long double v = (dx * std::sin(theta) + dy * std::cos(theta)) * ky + H - 0.5L;
    // Halves to even matter at scale one, where u comes out as 2 * x + 0.5. It rounds to 2 * x,
    // the first cell of source pixel x, so the cells u and u + 1 both belong to that pixel.
    return {int64_t(std::nearbyint(u)), int64_t(std::nearbyint(v))};
}

// Must be asked before a cell is halved to a pixel: cell -1 shifted right stays -1, and 2 * W is
// the first column past the grid.
bool InGrid(int64_t U, int64_t V, int W, int H) { return U >= 0 && V >= 0 && U < 2 * W && V < 2 * H; }

// A source whose every pixel differs from its neighbours in each channel.
uint32_t Varied(int X, int Y) { return uint32_t(((X * 37 + Y * 11) & 0xFF) << 16 | ((X * 5 + Y * 53) & 0xFF) << 8 | ((X * 71 + Y * 29 + 3) & 0xFF)); }

}  // namespace

// ---------------------------------------------------------------------------
// Scaled copies.

TEST(Scaled, StretchMapsColumnsByFixedPointSteps)
{
    // Columns holds, for each destination pixel in order, the source index it must show. The
    // vertical half of the test reads the same numbers as rows.
    struct Case {
        int SrcW, DstW;
        bool Flip;
        std::vector<int> Columns;
    };
    // Without a flip, entry k is k * SrcW / DstW rounded down: for 5 onto 3 that is 0, 1, 3. A
    // flip mirrors the source index, not the finished row, so the flipped case is 4, 3, 1 and not
    // 3, 1, 0. For 3 onto 9, a truncated step of 21845 would put k = 3 at 65535 shr 16 = 0 instead
    // of 1.
    const Case cases[] = {
        {2, 4, false, {0, 0, 1, 1}},
        {2, 4, true, {1, 1, 0, 0}},
        {3, 9, false, {0, 0, 0, 1, 1, 1, 2, 2, 2}},  // a truncated 16.16 step would drift here
        {3, 9, true, {2, 2, 2, 1, 1, 1, 0, 0, 0}},
        {7, 21, false, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}},
        {7, 21, true, {6, 6, 6, 5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0}},
        {2, 8, true, {1, 1, 1, 1, 0, 0, 0, 0}},
        {7, 2, true, {6, 3}},
        {3, 7, false, {0, 0, 0, 1, 1, 2, 2}},
        {3, 7, true, {2, 2, 2, 1, 1, 0, 0}},
        {5, 3, false, {0, 1, 3}},
        {5, 3, true, {4, 3, 1}},
        {4, 4, false, {0, 1, 2, 3}},
        {4, 4, true, {3, 2, 1, 0}},
        {7, 2, false, {0, 3}},
    };
    for (int depth : AllDepths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " " << c.SrcW << "->" << c.DstW << " flip "
                                            << c.Flip);
            TDIBSurface src, dst;
            Make(src, depth, c.SrcW, 1, [&](int x, int) { return ValueOf(depth, x); });
            Make(dst, depth, c.DstW, 1, [](int, int) { return 0u; });
            dst.StretchDraw(TRect{0, 0, c.DstW, 1}, src, TRect{0, 0, c.SrcW, 1}, c.Flip, false, 255);
            std::vector<uint32_t> want;
            for (int col : c.Columns)
                want.push_back(ValueOf(depth, col));
            EXPECT_EQ(Row(dst, 0), want);
            // The same along the rows, flipped vertically.
            TDIBSurface vs, vd;
            // Transposes the case: one column wide, with the lengths used as heights and the flip
            // passed in the second flag, so rows must follow the same mapping and the same
            // expected list applies.
            Make(vs, depth, 1, c.SrcW, [&](int, int y) { return ValueOf(depth, y); });
            Make(vd, depth, 1, c.DstW, [](int, int) { return 0u; });
            vd.StretchDraw(TRect{0, 0, 1, c.DstW}, vs, TRect{0, 0, 1, c.SrcW}, false, c.Flip, 255);
            EXPECT_EQ(Column(vd, 0), want);
        }
    }
}

TEST(Scaled, IntegerUpscalesRepeatWholePixelsEvenWhenClipped)
{
    TDIBSurface src, dst;
    // The factors run from 1 to 4 and the largest channel is 0x30 * 4 = 0xC0, so no channel
    // carries into the next and the four pixels differ.
    Make(src, 24, 2, 2, [](int x, int y) { return uint32_t(0x102030 * (1 + x + 2 * y)); });
    Make(dst, 24, 4, 4, [](int, int) { return 0u; });
    dst.StretchDraw(TRect{0, 0, 4, 4}, src, TRect{0, 0, 2, 2}, false, false, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.GetPixel(x, y), src.GetPixel(x / 2, y / 2));
    // Placed one pixel off the left and top edges: the visible pixels keep their source
    // (the half source pixel cut off is not lost), at every depth and mirrored alike.
    for (int depth : AllDepths)
        for (int flip = 0; flip < 4; ++flip) {
            // Bit 0 of flip mirrors the columns and bit 1 the rows, so the four values cover no
            // mirror, each one alone and both together.
            SCOPED_TRACE(testing::Message() << "depth " << depth << " flip " << flip);
            TDIBSurface s, d;
            Make(s, depth, 2, 2, [&](int x, int y) { return ValueOf(depth, x + 2 * y + 1); });
            Make(d, depth, 4, 4, [](int, int) { return 0u; });
            d.StretchDraw(TRect{-1, -1, 3, 3}, s, TRect{0, 0, 2, 2}, flip & 1, flip & 2, 255);
            // Destination pixels 0 .. 2 are k = 1 .. 3 of the unclipped 4-pixel row.
            const int want[3] = {0, 1, 1};
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    // The rectangle's right and bottom edges are 3 and exclusive, so column 3 and
                    // row 3 must keep the cleared value.
                    if (x == 3 || y == 3) {
                        EXPECT_EQ(d.GetPixel(x, y), 0u) << x << "," << y;
                        continue;
                    }
                    // The unclipped mirrored row reads 1, 1, 0, 0, and the visible part starts at
                    // its second entry: 1, 0, 0. That is 1 - want[x] for 0, 1, 1, which holds only
                    // if clipping is applied to the unclipped mapping.
                    const int sx = (flip & 1) ? 1 - want[x] : want[x];
                    const int sy = (flip & 2) ? 1 - want[y] : want[y];
                    EXPECT_EQ(d.GetPixel(x, y), s.GetPixel(sx, sy)) << x << "," << y;
                }
        }
    // An empty or inverted rectangle draws nothing.
    Make(dst, 24, 4, 4, [](int, int) { return 7u; });
    // Left 3 lies right of Right 1. Pixel (2, 2), checked below, would be covered if the edges
    // were swapped into order, so the value 7 shows that the rectangle is ignored and not
    // normalised.
    dst.StretchDraw(TRect{3, 0, 1, 4}, src, TRect{0, 0, 2, 2}, false, false, 255);
    dst.StretchDraw(TRect{0, 0, 4, 4}, src, TRect{0, 0, 0, 2}, false, false, 255);
    EXPECT_EQ(dst.GetPixel(2, 2), 7u);
}

TEST(Scaled, ClipStretchMovesTheSourceRectangle)
{
    // 10 source pixels onto 20 destination pixels, 4 cut off at the left and 6 at the right.
    TRect d{-4, 0, 26, 10}, s{0, 0, 10, 5};
    // Both rectangles are changed in place, and the result tells whether anything is left to draw.
    // With an empty first rectangle the limit is the 20 x 10 area given by the next two arguments.
    EXPECT_TRUE(TDIBSurface::ClipStretchRect(TRect{}, 20, 10, d, s));
    EXPECT_EQ(d, (TRect{0, 0, 20, 10}));
    // sx = (10 shl 16) div 30 = 21845: 4 pixels cut move the source by 1; the right edge
    // is measured from the moved left edges: (21845 * 20) shr 16 + 1.
    EXPECT_EQ(s.Left, 1);
    // (21845 * 20) shr 16 is 6, and the moved left edge adds 1. The exact ratio would put the end
    // at 24 / 3 = 8, so this value pins the truncating 16.16 arithmetic.
    EXPECT_EQ(s.Right, 7);
    // The destination starts at 30, past the width of 20, so no part is visible and the call
    // reports false.
    TRect d2{30, 0, 40, 10}, s2{0, 0, 10, 10};
    EXPECT_FALSE(TDIBSurface::ClipStretchRect(TRect{}, 20, 10, d2, s2));
    // Extreme rectangles neither overflow nor take long.
    TRect d3{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, s3{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // The width here is 2^32 - 1, which does not fit a signed 32-bit integer, so the function has
    // to measure and scale in something wider.
    EXPECT_TRUE(TDIBSurface::ClipStretchRect(TRect{}, 20, 10, d3, s3));
    EXPECT_EQ(d3, (TRect{0, 0, 20, 10}));
    TDIBSurface src, dst;
    Make(src, 24, 4, 4, [](int x, int y) { return uint32_t(x + 4 * y + 1); });
    Make(dst, 24, 8, 8, [](int, int) { return 0u; });
    dst.StretchDraw(TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, src, TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                    false, false, 255);
    // The top destination row maps to source row INT32_MIN, far outside the four-row picture, so
    // this call leaves the pixel (0, 0) written by the previous one, which the check below reads.
    dst.StretchDrawMasked(TRect{INT32_MIN, 0, INT32_MAX, 8}, src, TRect{0, INT32_MIN, 4, INT32_MAX}, nullptr, 0, 0, 3);
    // The middle of both huge rectangles is source pixel (0, 0) at destination (0, 0).
    EXPECT_EQ(dst.GetPixel(0, 0), 1u);
}

TEST(Scaled, StretchBlendsWithOpacity)
{
    TDIBSurface white, dst;
    Make(white, 24, 1, 1, [](int, int) { return 0xFFFFFFu; });
    Make(dst, 24, 2, 2, [](int, int) { return 0u; });
    dst.StretchDraw(TRect{0, 0, 2, 2}, white, TRect{0, 0, 1, 1}, false, false, 128);
    EXPECT_EQ(dst.GetPixel(1, 1), 0x7F7F7Fu);  // (128 * 255 + 127 * 0) shr 8
    // The destination is deliberately not refilled: the grey left by the previous draw is what
    // shows that this call changed nothing.
    dst.StretchDraw(TRect{0, 0, 2, 2}, white, TRect{0, 0, 1, 1}, false, false, 0);
    EXPECT_EQ(dst.GetPixel(1, 1), 0x7F7F7Fu);  // opacity 0 draws nothing
    // Other depths copy whole pixels whatever the opacity.
    for (int depth : AllDepths) {
        // Of the depths tried, 24 bits is the one where StretchDraw blends by opacity, and it has
        // been checked above.
        if (depth == 24)
            continue;
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        TDIBSurface s, d;
        Make(s, depth, 1, 1, [&](int, int) { return MaxValue(depth); });
        Make(d, depth, 8, 8, [](int, int) { return 0u; });
        // A half blend over the cleared destination could not reach the source's full value, so
        // finding MaxValue in all 64 pixels shows a plain copy.
        d.StretchDraw(TRect{0, 0, 8, 8}, s, TRect{0, 0, 1, 1}, false, false, 128);
        for (int y = 0; y < 8; ++y)
            EXPECT_EQ(Row(d, y), std::vector<uint32_t>(8, MaxValue(depth)));
    }
}

TEST(Scaled, StretchConvertsOtherFormats)
{
    TDIBSurface src, dst;
    Make(src, 8, 2, 1, [](int x, int) { return uint32_t(x + 10); });
    Make(dst, 24, 4, 1, [](int, int) { return 0u; });
    dst.StretchDraw(TRect{0, 0, 4, 1}, src, TRect{0, 0, 2, 1}, false, false, 255);
    // Pixels 1 and 2 stand on either side of the border between the two source pixels. Each index
    // must be looked up in the source's colour table, because the 24-bit destination stores
    // colours.
    EXPECT_EQ(dst.GetPixel(1, 0), RGBQuadValue(src.ColorTable[10]));
    EXPECT_EQ(dst.GetPixel(2, 0), RGBQuadValue(src.ColorTable[11]));
}

TEST(Scaled, MaskedStretchSkipsKeyAndHonoursTheMask)
{
    TDIBSurface src, dst, mask;
    Make(src, 8, 2, 2, [](int x, int y) { return uint32_t(1 + x + 2 * y); });
    // The mask is 3 wide because the one-pixel offset moves the two source columns onto mask
    // columns 1 and 2. Its single clear pixel is (2, 1).
    Make(mask, 1, 3, 3, [](int x, int y) { return uint32_t(!(x == 2 && y == 1)); });
    Make(dst, 8, 4, 4, [](int, int) { return 0u; });
    // Mask offset (1, 0): source pixel (1,1) meets mask pixel (2, 1), which is clear.
    dst.StretchDrawMasked(TRect{0, 0, 4, 4}, src, TRect{0, 0, 2, 2}, &mask, 1, 0, 2);
    // Source values are 1, 2 over 3, 4. Key 2 removes the top right pixel and the mask the bottom
    // right one, so the right half keeps 0 while 1 and 3 are doubled on the left.
    const uint32_t want[4][4] = {{1, 1, 0, 0}, {1, 1, 0, 0}, {3, 3, 0, 0}, {3, 3, 0, 0}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.GetPixel(x, y), want[y][x]) << x << "," << y;
    // A 32-bit source with no key copies white pixels whose fourth byte is 255.
    TDIBSurface w32, d32;
    Make(w32, 32, 1, 1, [](int, int) { return 0xFFFFFFFFu; });
    Make(d32, 32, 2, 2, [](int, int) { return 0u; });
    // The pixel has all 32 bits set, so the marker for "no key" has to be distinguishable from
    // each 32-bit pixel value; otherwise this pixel would count as the key and be skipped.
    d32.StretchDrawMasked(TRect{0, 0, 2, 2}, w32, TRect{0, 0, 1, 1}, nullptr, 0, 0, NoPixelValue);
    EXPECT_EQ(d32.GetPixel(1, 1), 0xFFFFFFFFu);
    // Same size with a mask and no key is a masked copy.
    Make(dst, 8, 2, 2, [](int, int) { return 0u; });
    Make(mask, 1, 2, 2, [](int x, int y) { return uint32_t(x == y); });
    dst.StretchDrawMasked(TRect{0, 0, 2, 2}, src, TRect{0, 0, 2, 2}, &mask, 0, 0, NoPixelValue);
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(Row(dst, 1), (std::vector<uint32_t>{0, 4}));
    // A keyed copy from another format keeps the key out.
    TDIBSurface d24;
    Make(d24, 24, 2, 2, [](int, int) { return 0x123456u; });
    // The key 4 is a source index and has to be compared before the conversion to a colour. Source
    // pixel (1, 1) holds it, so that destination pixel keeps 0x123456.
    d24.StretchDrawMasked(TRect{0, 0, 2, 2}, src, TRect{0, 0, 2, 2}, nullptr, 0, 0, 4);
    EXPECT_EQ(d24.GetPixel(1, 1), 0x123456u);
    EXPECT_EQ(d24.GetPixel(0, 0), RGBQuadValue(src.ColorTable[1]));
}

TEST(Scaled, AlphaStretchBlendsThroughTheSourcePlane)
{
    TDIBSurface src, dst;
    Make(src, 24, 2, 1, [](int x, int) { return x ? 0xFFFFFFu : 0x808080u; });
    src.CreateAlphaPlane();
    // Source pixel 0 is grey but fully transparent, pixel 1 white at half alpha; a draw that
    // ignored the plane would leave 0x808080 in the first half.
    src.GetAlphaPlane()->SetPixel(0, 0, 0);
    src.GetAlphaPlane()->SetPixel(1, 0, 128);
    Make(dst, 24, 4, 1, [](int, int) { return 0u; });
    dst.StretchDrawAlpha(TRect{0, 0, 4, 1}, src, TRect{0, 0, 2, 1}, false, false, 255);
    // alpha 0 leaves; 128: (255 * 128 + 0 * 127) shr 8 = 127.
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{0, 0, 0x7F7F7F, 0x7F7F7F}));
    Make(dst, 24, 4, 1, [](int, int) { return 0u; });
    // The flip has to mirror the alpha together with the colours: the first two pixels now come
    // from source pixel 1, white at alpha 128, and the last two from the transparent one.
    dst.StretchDrawAlpha(TRect{0, 0, 4, 1}, src, TRect{0, 0, 2, 1}, true, false, 255);
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{0x7F7F7F, 0x7F7F7F, 0, 0}));
    // Opacity 200: e = 200 * 128 div 256 = 100; (100 * 255 + 155 * 0) shr 8 = 99.
    Make(dst, 24, 4, 1, [](int, int) { return 0u; });
    // Opacity scales the source alpha before the blend, so both factors round down in turn; 99 is
    // the 0x63 checked in each channel.
    dst.StretchDrawAlpha(TRect{0, 0, 4, 1}, src, TRect{0, 0, 2, 1}, false, false, 200);
    EXPECT_EQ(dst.GetPixel(3, 0), 0x636363u);
    // Other destination depths: the plain stretch at full opacity, flips kept, the alpha
    // plane and the opacity playing no part.
    for (int depth : AllDepths) {
        if (depth == 24)
            continue;
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        TDIBSurface p, pd;
        Make(p, depth, 2, 1, [&](int x, int) { return ValueOf(depth, x + 1); });
        p.CreateAlphaPlane();
        p.GetAlphaPlane()->SetPixel(0, 0, 0);
        p.GetAlphaPlane()->SetPixel(1, 0, 128);
        Make(pd, depth, 4, 1, [](int, int) { return 0u; });
        // Source pixel 0 has alpha 0 and the opacity is only 100, yet both values must arrive
        // whole. The flip still applies, so b, from source pixel 1, comes first.
        pd.StretchDrawAlpha(TRect{0, 0, 4, 1}, p, TRect{0, 0, 2, 1}, true, false, 100);
        const uint32_t a = ValueOf(depth, 1), b = ValueOf(depth, 2);
        EXPECT_EQ(Row(pd, 0), (std::vector<uint32_t>{b, b, a, a}));
    }
}

TEST(Scaled, StretchToDIBConvertsIntoAnyBitmap)
{
    TDIBSurface src;
    Make(src, 24, 2, 2, [](int x, int y) { return (x ^ y) ? 0xFFFFFFu : 0u; });
    TDIB bmp;
    // With black in entry 0 and white in entry 1, the index expected at a pixel equals its checker
    // value: 0 where x / 2 and y / 2 agree, 1 where they differ.
    bmp.ColorTable[0] = TRGBQuad{0, 0, 0, 0};
    bmp.ColorTable[1] = TRGBQuad{255, 255, 255, 0};
    bmp.SetSize(4, 4, 1);
    // Clears the rows before the draw, so that each set bit found afterwards was put there by
    // StretchToDIB.
    std::memset(bmp.GetBits(), 0, size_t(bmp.Size));
    src.StretchToDIB(bmp, TRect{0, 0, 4, 4}, TRect{0, 0, 2, 2});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(bmp.GetPixel(x, y), uint32_t((x / 2) ^ (y / 2))) << x << "," << y;
}

TEST(Scaled, StretchToDIBFrom32BitsPicksWholePixelsIntoEitherRowOrder)
{
    // A 7 x 5 32-bit source whose fourth byte is set, into 24-bit views of both row orders:
    // shrunk, one to one, enlarged by whole and by uneven factors, and half outside the source
    // (the view keeps its pixels there).
    TDIBSurface src;
    // The low part peaks at 6 * 0x151F + 4 * 0x2C0003 + 0x40 = 0xB07F06, so it does not reach the
    // fourth byte, which stays 0xAB in all pixels and must be dropped in the 24-bit result.
    Make(src, 32, 7, 5, [](int x, int y) { return 0xAB000000u | uint32_t(x * 0x151F + y * 0x2C0003 + 0x40); });
    struct Case {
        TRect Dest, Source;
    };
    const Case cases[] = {
        {TRect{0, 0, 3, 2}, TRect{0, 0, 7, 5}},   {TRect{0, 0, 7, 5}, TRect{0, 0, 7, 5}},
        {TRect{1, 2, 15, 12}, TRect{0, 0, 7, 5}}, {TRect{0, 0, 16, 11}, TRect{2, 1, 7, 5}},
        {TRect{2, 1, 16, 12}, TRect{-2, -1, 5, 4}},
    };
    // The source's third byte is 0, 0x2C, 0x58, 0x84 or 0xB0, so a copied pixel can't be mistaken
    // for this fill.
    constexpr uint32_t Kept = 0x5A5A5A;
    for (bool topDown : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "top-down " << topDown << " dest " << c.Dest.Left << "," << c.Dest.Top
                                            << " source " << c.Source.Left << "," << c.Source.Top);
            TDIBSurface view;
            // The row order is chosen before SetSize lays out the rows; the assertion below then
            // checks that a positive RowStep goes with top-down storage.
            view.TopDownRows = topDown;
            view.SetSize(17, 13, 24);
            ASSERT_EQ(view.RowStep > 0, topDown);
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 17; ++x)
                    view.SetPixel(x, y, Kept);
            src.StretchToDIB(view, c.Dest, c.Source);
            const int dw = c.Dest.Width(), dh = c.Dest.Height(), sw = c.Source.Width(), sh = c.Source.Height();
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 17; ++x) {
                    uint32_t want = Kept;
                    if (PointInRect(x, y, c.Dest)) {
                        // x - Dest.Left is not negative inside the rectangle, so the division
                        // rounds down. For 7 onto 3 the columns are 0, 2, 4. With the source
                        // starting at -2 and 7 columns spread over 14, destination column 6 is the
                        // first to reach source column 0.
                        const int sx = c.Source.Left + (x - c.Dest.Left) * sw / dw;
                        const int sy = c.Source.Top + (y - c.Dest.Top) * sh / dh;
                        // Coordinates outside the 7 x 5 picture are not clamped to its border;
                        // those view pixels must keep the fill.
                        if (sx >= 0 && sy >= 0 && sx < 7 && sy < 5)
                            want = src.GetPixel(sx, sy) & 0xFFFFFF;
                    }
                    ASSERT_EQ(view.GetPixel(x, y), want) << x << "," << y;
                }
        }
}

// ---------------------------------------------------------------------------
// Rotation.

TEST(Rotated, RightAnglesAtScaleOneAreExact)
{
    struct Case {
        double Angle;
        // Source pixel of destination (x, y) for a W x H source.
        std::function<std::pair<int, int>(int, int, int, int)> From;
        // True for quarter turns, where the destination is H wide and W high.
        bool Swap;
    };
    // The angle counts clockwise in degrees and need not lie between 0 and 360: -90 shares its
    // mapping with 270, and 450 with 90.
    const Case cases[] = {
        {0, [](int x, int y, int, int) { return std::pair{x, y}; }, false},
        {90, [](int x, int y, int, int H) { return std::pair{y, H - 1 - x}; }, true},
        {180, [](int x, int y, int W, int H) { return std::pair{W - 1 - x, H - 1 - y}; }, false},
        {270, [](int x, int y, int W, int) { return std::pair{W - 1 - y, x}; }, true},
        {-90, [](int x, int y, int W, int) { return std::pair{W - 1 - y, x}; }, true},
        {450, [](int x, int y, int, int H) { return std::pair{y, H - 1 - x}; }, true},
    };
    for (int depth : AllDepths) {
        for (const Case& c : cases) {
            // Smoothing must change nothing here. At scale one the four cells averaged for a
            // destination pixel, columns 2 * x and 2 * x + 1 and likewise for rows, lie in a
            // single source pixel, so the mean is that pixel.
            for (bool smooth : {false, true}) {
                for (auto [W, H] : {std::pair{5, 3}, std::pair{4, 6}, std::pair{1, 1}}) {
                    SCOPED_TRACE(testing::Message() << "depth " << depth << " angle " << c.Angle << " smooth "
                                                    << smooth << " " << W << "x" << H);
                    TDIBSurface src, dst;
                    Make(src, depth, W, H, [&](int x, int y) { return ValueOf(depth, x + W * y); });
                    const int DW = c.Swap ? H : W, DH = c.Swap ? W : H;
                    Make(dst, depth, DW, DH, [](int, int) { return 0u; });
                    // The rectangle has the turned size DW x DH, while the two numbers after it
                    // give the picture's size before the turn, so they stay W, H even when the
                    // sides are swapped.
                    dst.DrawRotated(TRect{0, 0, DW, DH}, W, H, src, nullptr, NoPixelValue, c.Angle, 255, smooth);
                    for (int y = 0; y < DH; ++y)
                        for (int x = 0; x < DW; ++x) {
                            auto [sx, sy] = c.From(x, y, W, H);
                            ASSERT_EQ(dst.GetPixel(x, y), src.GetPixel(sx, sy)) << x << "," << y;
                        }
                }
            }
        }
    }
}

TEST(Rotated, AnyAngleFollowsTheMappingPixelByPixel)
{
    struct Case {
        double Angle;
        TRect Dest;
        int ScaledW, ScaledH;
    };
    const Case cases[] = {
        {30, {0, 0, 9, 8}, 7, 5},    {45, {1, -1, 10, 9}, 7, 5}, {-20, {-2, 0, 8, 7}, 9, 4},
        {137.5, {0, 0, 9, 8}, 5, 6}, {200, {2, 1, 7, 6}, 7, 5},  {12.25, {0, 0, 9, 8}, 14, 10},
    };
    const int W = 7, H = 5;
    // Taken from a pixel of the source itself, so the keyed runs are certain to meet the key; it
    // is masked to the depth further down, just as the source pixels are.
    const uint32_t key = Varied(3, 2);
    for (int depth : {1, 8, 16, 24, 32})
        for (const Case& c : cases)
            for (bool withKey : {false, true}) {
                SCOPED_TRACE(testing::Message() << "depth " << depth << " angle " << c.Angle << " key " << withKey);
                const uint32_t max = MaxValue(depth);
                TDIBSurface src, dst, mask;
                Make(src, depth, W, H, [&](int x, int y) { return Varied(x, y) & max; });
                Make(mask, 1, W, H, [](int x, int y) { return uint32_t((x + y) % 5 != 0); });
                Make(dst, depth, 8, 7, [](int x, int y) { return uint32_t(x * 8 + y + 1); });
                // The expectation starts from pixels read back after filling, not from the fill
                // formula, whose values run up to 63 and do not fit a 1-bit surface.
                const auto before = Pixels(dst);
                const TPixelKey k = withKey ? TPixelKey(key & max) : NoPixelValue;
                dst.DrawRotated(c.Dest, c.ScaledW, c.ScaledH, src, withKey ? &mask : nullptr, k, c.Angle, 255, false);
                int drawn = 0;
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 8; ++x) {
                        uint32_t e = before[size_t(y * 8 + x)];
                        // The loop visits the whole 8 x 7 image although several rectangles reach
                        // past its edges, so pixels outside the rectangle are checked as unchanged
                        // too.
                        if (x >= c.Dest.Left && x < c.Dest.Right && y >= c.Dest.Top && y < c.Dest.Bottom) {
                            // Uses the rectangle as given to DrawRotated. Clipping it to the image
                            // first would shift its centre and turn the picture about another
                            // point.
                            const TGridCell g = TurnCell(c.Dest, c.ScaledW, c.ScaledH, W, H, c.Angle, x, y);
                            if (InGrid(g.U, g.V, W, H)) {
                                const int sx = int(g.U >> 1), sy = int(g.V >> 1);
                                const uint32_t v = Varied(sx, sy) & max;
                                // Repeats the mask's formula at the source position: the mask
                                // belongs to the source and turns with it.
                                const bool masked = withKey && (sx + sy) % 5 == 0;
                                if (!masked && !(withKey && v == (key & max))) {
                                    e = v;
                                    ++drawn;
                                }
                            }
                        }
                        ASSERT_EQ(dst.GetPixel(x, y), e) << x << "," << y;
                    }
                // Guards against an empty check: if almost no pixel were drawn, the comparison
                // above would mostly match the old contents with themselves.
                EXPECT_GT(drawn, 4);
            }
}

TEST(Rotated, SmoothTurnsAverageTheCellsOfEachBlock)
{
    // At 24 bits: the block of cells (u, v) .. (u + 1, v + 1) inside the grid, each cell its
    // source pixel's channels unless masked or Key; the integer mean of those, else unchanged.
    const int W = 6, H = 5;
    for (double angle : {30.0, 45.0, 100.0, -33.0})
        for (auto [sw, sh] : {std::pair{6, 5}, std::pair{9, 7}, std::pair{4, 4}})
            for (bool withKey : {false, true}) {
                SCOPED_TRACE(testing::Message() << angle << " " << sw << "x" << sh << " key " << withKey);
                const TRect dest{0, 0, 10, 9};
                const uint32_t key = Varied(2, 2);
                TDIBSurface src, dst, mask;
                Make(src, 24, W, H, Varied);
                Make(mask, 1, W, H, [](int x, int y) { return uint32_t(!(x == 4 && y == 1)); });
                Make(dst, 24, 10, 9, [](int x, int y) { return uint32_t(0x010101 * (x + 10 * y)); });
                const auto before = Pixels(dst);
                dst.DrawRotated(dest, sw, sh, src, withKey ? &mask : nullptr, withKey ? TPixelKey(key) : NoPixelValue,
                                angle, 255, true);
                // Counts destination pixels whose block met at least two different colours;
                // without any, a draw that took a single cell would pass as well.
                int mixed = 0;
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 10; ++x) {
                        const TGridCell g = TurnCell(dest, sw, sh, W, H, angle, x, y);
                        uint32_t sum[3] = {0, 0, 0};
                        uint32_t n = 0;
                        std::vector<uint32_t> seen;
                        for (int64_t dv = 0; dv < 2; ++dv)
                            for (int64_t du = 0; du < 2; ++du) {
                                // Each cell is tested on its own, not the block as a whole: a
                                // block starting at column -1 still draws from its cells in column
                                // 0, which is what softens the edges.
                                if (!InGrid(g.U + du, g.V + dv, W, H))
                                    continue;
                                // A block may straddle pixels: with U = 3, cells 3 and 4 belong to
                                // source columns 1 and 2.
                                const int sx = int((g.U + du) >> 1), sy = int((g.V + dv) >> 1);
                                const uint32_t v = Varied(sx, sy);
                                // A masked or keyed cell also drops out of the divisor, so it does
                                // not darken the mean; two of four cells skipped leaves the sum
                                // divided by 2.
                                if (withKey && ((sx == 4 && sy == 1) || v == key))
                                    continue;
                                for (int c = 0; c < 3; ++c)
                                    sum[c] += (v >> (8 * c)) & 0xFF;
                                ++n;
                                if (std::find(seen.begin(), seen.end(), v) == seen.end())
                                    seen.push_back(v);
                            }
                        uint32_t e = before[size_t(y * 10 + x)];
                        // With no usable cell the destination pixel stays as it was, which also
                        // avoids a division by zero.
                        if (n > 0) {
                            e = 0;
                            for (int c = 0; c < 3; ++c)
                                e |= (sum[c] / n) << (8 * c);
                            mixed += seen.size() > 1;
                        }
                        ASSERT_EQ(dst.GetPixel(x, y), e) << x << "," << y;
                    }
                EXPECT_GT(mixed, 0);
            }
}

TEST(Rotated, NinetyDegreesPutsTheTopLeftPixelTopRight)
{
    TDIBSurface src, dst;
    Make(src, 24, 3, 2, [](int x, int y) { return uint32_t(x == 0 && y == 0 ? 0xFF0000 : 0x000010); });
    Make(dst, 24, 2, 3, [](int, int) { return 0u; });
    // The picture is 3 x 2 and turns clockwise into a 2 x 3 rectangle, so the single red pixel
    // ends in column 1 of row 0.
    dst.DrawRotated(TRect{0, 0, 2, 3}, 3, 2, src, nullptr, NoPixelValue, 90, 255, false);
    EXPECT_EQ(dst.GetPixel(1, 0), 0xFF0000u);
}

TEST(Rotated, ScalingRepeatsAndSupersamplingAverages)
{
    // Doubling without a turn: every source pixel becomes a 2 x 2 block.
    TDIBSurface src, dst;
    Make(src, 24, 2, 2, [](int x, int y) { return uint32_t(0x400000 * (1 + x) + 0x40 * (1 + y)); });
    Make(dst, 24, 4, 4, [](int, int) { return 0u; });
    // Here kx = 2 * 2 / 4 = 1 and the centre is 1.5, so destination columns 0 to 3 fall on cells 0
    // to 3, which halve to source columns 0, 0, 1, 1.
    dst.DrawRotated(TRect{0, 0, 4, 4}, 4, 4, src, nullptr, NoPixelValue, 0, 255, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.GetPixel(x, y), src.GetPixel(x / 2, y / 2));
    // At 45 degrees a smooth turn means up to four cells of a one-pixel checker of 0 and 200:
    // every value is the integer mean of one to four of them, and some are mixed; without
    // smoothing only the two colours occur.
    TDIBSurface chk, out, plain;
    Make(chk, 24, 4, 4, [](int x, int y) { return ((x ^ y) & 1) ? 0xC8C8C8u : 0u; });
    Make(out, 24, 6, 6, [](int, int) { return 0x010203u; });
    Make(plain, 24, 6, 6, [](int, int) { return 0x010203u; });
    out.DrawRotated(TRect{0, 0, 6, 6}, 4, 4, chk, nullptr, NoPixelValue, 45, 255, true);
    plain.DrawRotated(TRect{0, 0, 6, 6}, 4, 4, chk, nullptr, NoPixelValue, 45, 255, false);
    // These are 200 * k / n rounded down for k of n cells light, n from 1 to 4: 1/4 gives 50, 1/3
    // gives 66, 2/3 gives 133 and 3/4 gives 150.
    const uint32_t means[] = {0, 50, 66, 100, 133, 150, 200};
    int mixed = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint32_t c = out.GetPixel(x, y), p = plain.GetPixel(x, y);
            EXPECT_TRUE(p == 0x010203u || p == 0 || p == 0xC8C8C8u) << x << "," << y;
            // The fill has three different channel values, so it can't be confused with a mean,
            // whose channels are equal for this grey checker.
            if (c == 0x010203u)
                continue;
            EXPECT_EQ(c, (c & 0xFF) * 0x010101u);
            EXPECT_NE(std::find(std::begin(means), std::end(means), c & 0xFF), std::end(means)) << (c & 0xFF);
            mixed += (c & 0xFF) != 0 && (c & 0xFF) != 200;
        }
    EXPECT_GT(mixed, 0);
    // The corner is 2.5 * 1.41 = 3.5 pixels from the centre along the diagonal, which a 45 degree
    // turn lays on a source axis, where the picture ends after 2.
    EXPECT_EQ(out.GetPixel(0, 0), 0x010203u);  // the corners lie outside the turned square
}

TEST(Rotated, SmoothMeansAreIntegerMeansOfRawChannels)
{
    // 2 x 1 pixels scaled to 5 x 1 at angle 0: kx = 4 / 5 puts the block of destination
    // pixel 1 on cells 1 and 2, one in each source pixel.
    TDIBSurface src, dst;
    Make(src, 16, 2, 1, [](int x, int) { return x ? 0xFFFFu : 0x0000u; });  // 5-6-5
    Make(dst, 16, 5, 1, [](int, int) { return 0x1234u; });
    // The centre is 2, so u = (x - 2) * 0.8 + 1.5 gives -0.1, 0.7, 1.5, 2.3 and 3.1, rounded to
    // cells 0, 1, 2, 2, 3. Only pixel 1 averages across the border; pixel 4 has cell 4 outside the
    // grid and takes the mean of what remains.
    dst.DrawRotated(TRect{0, 0, 5, 1}, 5, 1, src, nullptr, NoPixelValue, 0, 255, true);
    // The mean of the raw fields (0 and 31, 0 and 63, twice each) rounds down.
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{0, uint32_t((15 << 11) | (31 << 5) | 15), 0xFFFF, 0xFFFF, 0xFFFF}));
}

TEST(Rotated, KeyAndMaskAreSkipped)
{
    TDIBSurface src, dst, mask;
    Make(src, 8, 2, 2, [](int x, int y) { return uint32_t(1 + x + 2 * y); });
    Make(mask, 1, 2, 2, [](int x, int y) { return uint32_t(!(x == 1 && y == 1)); });
    Make(dst, 8, 2, 2, [](int, int) { return 9u; });
    // Key 2 is source pixel (1, 0) and the mask clears (1, 1), so the right column must keep 9
    // while 1 and 3 are drawn on the left.
    dst.DrawRotated(TRect{0, 0, 2, 2}, 2, 2, src, &mask, 2, 0, 255, false);
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{1, 9}));
    EXPECT_EQ(Row(dst, 1), (std::vector<uint32_t>{3, 9}));
}

TEST(Rotated, BadParametersDrawNothingOrAreRefused)
{
    TDIBSurface src, dst;
    Make(src, 24, 2, 2, [](int, int) { return 0xFFFFFFu; });
    Make(dst, 24, 2, 2, [](int, int) { return 5u; });
    // The scaled size divides in the mapping, so a zero or negative one has to be turned away
    // before any arithmetic. These calls return quietly; an angle that is not finite raises
    // EInvalidArgument instead.
    dst.DrawRotated(TRect{0, 0, 2, 2}, 0, 2, src, nullptr, NoPixelValue, 30, 255, true);
    dst.DrawRotated(TRect{0, 0, 2, 2}, 2, -3, src, nullptr, NoPixelValue, 30, 255, true);
    dst.DrawRotatedAlpha(TRect{0, 0, 2, 2}, 0, 0, src, nullptr, 30, true, nullptr, false);
    EXPECT_EQ(dst.GetPixel(0, 0), 5u);
    EXPECT_THROW(dst.DrawRotated(TRect{0, 0, 2, 2}, 2, 2, src, nullptr, NoPixelValue,
                                 std::numeric_limits<double>::quiet_NaN(), 255, true),
                 EInvalidArgument);
    EXPECT_THROW(dst.DrawRotatedAlpha(TRect{0, 0, 2, 2}, 2, 2, src, nullptr, std::numeric_limits<double>::infinity(),
                                      true, nullptr, false),
                 EInvalidArgument);
    // A huge destination rectangle is bounded by the image: its centre is (-0.5, -0.5),
    // where the turned source covers pixel (0, 0).
    dst.DrawRotated(TRect{-2000000000, -2000000000, 2000000000, 2000000000}, 3, 3, src, nullptr, NoPixelValue, 17, 255,
                    true);
    EXPECT_EQ(dst.GetPixel(0, 0), 0xFFFFFFu);
    // This pixel is 1.5 from the centre in both directions. After the turn of 17 degrees u is
    // about 1.5 * (0.956 + 0.292) * 4 / 3 + 1.5, which rounds to 4, while the grid's last column
    // is 3, so it keeps 5.
    EXPECT_EQ(dst.GetPixel(1, 1), 5u);
}

// ---------------------------------------------------------------------------
// Layer composite.

TEST(Layer, CompositeFollowsTheSinglePrecisionFormula)
{
    struct Case {
        int As, Ad, Cs, Cd;
        bool Merge;
    };
    // Worked example, 100 over 50 with 10 and 240: the weights are 0.392 and 0.119, out is 0.511,
    // so the alpha is 130 and the colour (3.92 + 28.60) / 0.511, rounded to 64.
    const Case cases[] = {
        {128, 255, 255, 0, false}, {128, 255, 200, 100, false}, {128, 0, 200, 100, true},
        {1, 255, 255, 0, false},   {254, 255, 0, 255, false},   {100, 50, 10, 240, true},
        {200, 128, 77, 99, true},  {30, 250, 255, 255, true},   {255, 0, 12, 34, true},
        {0, 200, 12, 34, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.As << " over " << c.Ad << " " << c.Cs << "/" << c.Cd);
        TDIBSurface src, dst;
        // Grey pixels put the same value in all three channels, so one call of Composite gives the
        // whole expected pixel.
        Make(src, 24, 1, 1, [&](int, int) { return uint32_t(c.Cs * 0x010101); });
        Make(dst, 24, 1, 1, [&](int, int) { return uint32_t(c.Cd * 0x010101); });
        src.CreateAlphaPlane();
        src.GetAlphaPlane()->SetPixel(0, 0, uint32_t(c.As));
        dst.CreateAlphaPlane();
        dst.GetAlphaPlane()->SetPixel(0, 0, uint32_t(c.Ad));
        dst.DrawLayer(0, 0, src, TRect{0, 0, 1, 1}, nullptr, c.Merge);
        int outAlpha = 0;
        // The ends are settled without the formula: 255 copies the source and 0 leaves the
        // destination. Without merging, the destination counts as opaque whatever its plane says,
        // hence the 255 in place of Ad.
        int want = c.As == 255 ? c.Cs : c.As == 0 ? c.Cd : Composite(c.As, c.Merge ? c.Ad : 255, c.Cs, c.Cd, &outAlpha);
        if (c.As == 255)
            outAlpha = 255;
        EXPECT_EQ(dst.GetPixel(0, 0), uint32_t(want * 0x010101));
        // The destination's plane changes only when merging and only where the source alpha is
        // above 0; in the other cases it must still hold Ad.
        EXPECT_EQ(dst.GetAlphaPlane()->GetPixel(0, 0), uint32_t(c.Merge && c.As ? outAlpha : c.Ad));
    }
    // The documented cases: 128 over an opaque pixel, and over a transparent one with merging.
    EXPECT_EQ(Composite(128, 255, 255, 0), 128);
    int a = 0;
    // Over a fully transparent pixel the source colour comes through undiluted: 200, not a mix
    // with 100, and the source alpha becomes the result's alpha.
    EXPECT_EQ(Composite(128, 0, 200, 100, &a), 200);
    EXPECT_EQ(a, 128);
}

TEST(Layer, WholeRowsMatchTheFormulaPixelByPixel)
{
    for (int depth : {24, 32}) {
        for (bool merge : {false, true}) {
            for (bool masked : {false, true}) {
                SCOPED_TRACE(testing::Message() << depth << " merge " << merge << " mask " << masked);
                // 67 is no multiple of 4, 8 or 16, so a loop that worked in blocks of such a size
                // would still have single pixels to finish in each row.
                const int W = 67, H = 3;
                TDIBSurface src, dst, want, mask;
                // Repeatable noise from wrapping unsigned products; k separates the streams for
                // colours, alphas and mask. Results can have 25 bits, so the expectations below
                // read pixels back and do not call this again.
                auto rnd = [](int x, int y, int k) { return uint32_t((x * 2654435761u) ^ (y * 40503u) ^ (k * 97u)) >> 7; };
                Make(src, depth, W, H, [&](int x, int y) { return rnd(x, y, 1); });
                Make(dst, depth, W, H, [&](int x, int y) { return rnd(x, y, 2); });
                Make(mask, 1, W, H, [&](int x, int y) { return rnd(x, y, 5) & 1; });
                src.CreateAlphaPlane();
                dst.CreateAlphaPlane();
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        // Every kind: 0, 255 and blends.
                        const uint32_t a = x % 5 == 0 ? 0 : x % 7 == 0 ? 255 : rnd(x, y, 3) & 255;
                        // The multiple of 5 is tested first, so columns 0 and 35 get alpha 0
                        // although they are multiples of 7 as well.
                        src.GetAlphaPlane()->SetPixel(x, y, a);
                        dst.GetAlphaPlane()->SetPixel(x, y, rnd(x, y, 4) & 255);
                    }
                // Taken before the draw, together with the alpha plane: the expected values need
                // the old destination, which DrawLayer overwrites.
                want.AssignSurface(dst);
                dst.DrawLayer(0, 0, src, TRect{0, 0, W, H}, masked ? &mask : nullptr, merge);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const int as = int(src.GetAlphaPlane()->GetPixel(x, y));
                        const int ad0 = int(want.GetAlphaPlane()->GetPixel(x, y)), ad = merge ? ad0 : 255;
                        const uint32_t sv = src.GetPixel(x, y), dv = want.GetPixel(x, y);
                        uint32_t wantV = dv;
                        int wantA = ad0;
                        if ((!masked || mask.GetPixel(x, y)) && as > 0) {
                            if (as == 255) {
                                // An opaque source pixel replaces the whole value, so at 32 bits
                                // its fourth byte is copied too, unlike the blended case below,
                                // where the destination's fourth byte stays.
                                wantV = sv;
                                wantA = merge ? 255 : ad0;
                            } else {
                                int oa = 0;
                                uint32_t c = 0;
                                for (int sh : {16, 8, 0})
                                    c |= uint32_t(Composite(as, ad, int((sv >> sh) & 255), int((dv >> sh) & 255), &oa))
                                         << sh;
                                // Only the three colour bytes are blended; at 32 bits the top byte
                                // is put back from the old destination.
                                wantV = (depth == 32 ? (dv & 0xFF000000u) : 0) | c;
                                wantA = merge ? oa : ad0;
                            }
                        }
                        ASSERT_EQ(dst.GetPixel(x, y), wantV) << x << "," << y;
                        ASSERT_EQ(int(dst.GetAlphaPlane()->GetPixel(x, y)), wantA) << x << "," << y;
                    }
            }
        }
    }
}

TEST(Layer, EveryDepthCompositesItsChannels)
{
    for (int depth : {8, 15, 16, 32}) {
        SCOPED_TRACE(depth);
        TDIBSurface src, dst;
        // Pure red, or colour index 3, goes over pure blue, or index 4. At 32 bits the two fourth
        // bytes differ, 0x11 and 0xAB, so the result shows which one survived.
        const uint32_t sv = depth == 8 ? 3 : depth == 15 ? (31u << 10) : depth == 16 ? (31u << 11) : 0x11FF0000u;
        const uint32_t dv = depth == 8 ? 4 : depth == 15 ? 31u : depth == 16 ? 31u : 0xAB0000FFu;
        Make(src, depth, 1, 1, [&](int, int) { return sv; });
        Make(dst, depth, 1, 1, [&](int, int) { return dv; });
        src.CreateAlphaPlane();
        src.GetAlphaPlane()->SetPixel(0, 0, 128);
        dst.DrawLayer(0, 0, src, TRect{0, 0, 1, 1}, nullptr, false);
        const uint32_t got = dst.GetPixel(0, 0);
        // Indexes can't be blended as numbers: both are turned into channels through their own
        // surfaces, composited, and mapped back to an index by the destination.
        if (depth == 8) {
            int r, g, b;
            src.GetPixelChannelsInt(3, r, g, b);
            int dr, dg, dbl;
            dst.GetPixelChannelsInt(4, dr, dg, dbl);
            EXPECT_EQ(got, dst.PixelFromChannels(Composite(128, 255, r, dr), Composite(128, 255, g, dg),
                                                 Composite(128, 255, b, dbl)));
        } else if (depth == 15) {
            // The 5-bit fields are composited as they are, without widening to 8 bits: 31 over 0
            // gives 15.56, rounded to 16, and 0 over 31 gives 15.44, rounded to 15.
            EXPECT_EQ(got, uint32_t((Composite(128, 255, 31, 0) << 10) | Composite(128, 255, 0, 31)));
        } else if (depth == 16) {
            EXPECT_EQ(got, uint32_t((Composite(128, 255, 31, 0) << 11) | Composite(128, 255, 0, 31)));
        } else {
            // 32 bits: colour bytes as at 24 bits, the destination's fourth byte kept.
            EXPECT_EQ(got, 0xAB000000u | uint32_t(Composite(128, 255, 255, 0) << 16) | uint32_t(Composite(128, 255, 0, 255)));
        }
    }
}

TEST(Layer, MaskLimitsTheCompositeAndSourcesWithoutPlaneAreOpaque)
{
    TDIBSurface src, dst, mask;
    Make(src, 8, 3, 1, [](int, int) { return 7u; });
    Make(dst, 8, 4, 1, [](int, int) { return 1u; });
    Make(mask, 1, 3, 1, [](int x, int) { return uint32_t(x != 1); });
    // Source columns 0, 1, 2 land on destination columns 1, 2, 3, and the clear mask pixel 1
    // leaves destination column 2 alone. Neither surface had an alpha plane created, although
    // merging is asked for.
    dst.DrawLayer(1, 0, src, TRect{0, 0, 3, 1}, &mask, true);
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{1, 7, 1, 7}));
    // Clipping at the left edge moves the mask with the source.
    Make(dst, 8, 4, 1, [](int, int) { return 1u; });
    // Source column 0 falls off the left edge, so columns 1 and 2 land on 0 and 1. The mask has to
    // skip its first column too: column 1 is clear, which leaves the 1 in front.
    dst.DrawLayer(-1, 0, src, TRect{0, 0, 3, 1}, &mask, false);
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{1, 7, 1, 1}));
}

TEST(Layer, RotatedAlphaAtAngleZeroEqualsTheComposite)
{
    TDIBSurface src, a, b, back;
    Make(src, 24, 3, 2, [](int x, int y) { return uint32_t(0x203040 * (1 + x + y)); });
    src.CreateAlphaPlane();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            src.GetAlphaPlane()->SetPixel(x, y, uint32_t(x * 100 + y * 27));
    // Both destinations start with the same colours and the same alpha of 90, so a difference at
    // the end can come only from the two drawing calls.
    for (TDIBSurface* d : {&a, &b}) {
        Make(*d, 24, 5, 4, [](int x, int y) { return uint32_t(0x0A0B0C * (x + y)); });
        d->CreateAlphaPlane();
        d->GetAlphaPlane()->FillRect(TRect{0, 0, 5, 4}, 90);
    }
    // The rectangle is the source's own size placed at (1, 1), matching the DrawLayer call.
    // Smoothing is on but has no effect at scale one and angle 0, since each block lies within one
    // source pixel.
    a.DrawRotatedAlpha(TRect{1, 1, 4, 3}, 3, 2, src, nullptr, 0, true, nullptr, true);
    b.DrawLayer(1, 1, src, TRect{0, 0, 3, 2}, nullptr, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(a.GetPixel(x, y), b.GetPixel(x, y));
            EXPECT_EQ(a.GetAlphaPlane()->GetPixel(x, y), b.GetAlphaPlane()->GetPixel(x, y));
        }
}

TEST(Layer, RotatedAlphaAtAnyAngleCompositesEachMappedPixel)
{
    // Not smooth, merging: each destination pixel of the rectangle whose cell lies in the grid
    // takes its source pixel by the source alpha: 0 skips, 255 writes, others composite.
    const int W = 6, H = 5;
    const uint8_t alphas[] = {0, 255, 128, 40, 255, 200, 1};
    for (double angle : {30.0, -62.5, 151.0}) {
        SCOPED_TRACE(angle);
        const TRect dest{-1, 0, 9, 8};
        TDIBSurface src, dst;
        Make(src, 24, W, H, Varied);
        src.CreateAlphaPlane();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                src.GetAlphaPlane()->SetPixel(x, y, alphas[(x + 2 * y) % 7]);
        Make(dst, 24, 8, 8, [](int x, int y) { return uint32_t(0x030507 * (x + 8 * y)) & 0xFFFFFF; });
        dst.CreateAlphaPlane();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                dst.GetAlphaPlane()->SetPixel(x, y, uint32_t((x * 31 + y * 17) & 0xFF));
        // Colour and alpha are both saved before the draw, because the composite reads the old
        // value of each.
        const auto before = Pixels(dst), beforeAlpha = Pixels(*dst.GetAlphaPlane());
        dst.DrawRotatedAlpha(dest, W, H, src, nullptr, angle, false, nullptr, true);
        int blended = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint32_t e = before[size_t(y * 8 + x)], ea = beforeAlpha[size_t(y * 8 + x)];
                const TGridCell g = TurnCell(dest, W, H, W, H, angle, x, y);
                // The right and bottom edges need no test: the rectangle ends at 9 and 8, at or
                // past the 8 x 8 image.
                if (x >= dest.Left && InGrid(g.U, g.V, W, H)) {
                    const int sx = int(g.U >> 1), sy = int(g.V >> 1);
                    const int as = alphas[(sx + 2 * sy) % 7];
                    const uint32_t cs = Varied(sx, sy);
                    if (as == 255) {
                        e = cs;
                        ea = 255;
                    } else if (as > 0) {
                        int outA = 0;
                        // Collected apart from e and ea, since each channel still needs the old
                        // colour and the old alpha; storing early would feed a blended value into
                        // the next channel.
                        uint32_t mixed = 0;
                        for (int c = 0; c < 3; ++c)
                            mixed |= uint32_t(Composite(as, int(ea), int((cs >> (8 * c)) & 0xFF), int((e >> (8 * c)) & 0xFF),
                                                        &outA)) << (8 * c);
                        e = mixed;
                        ea = uint32_t(outA);
                        ++blended;
                    }
                }
                ASSERT_EQ(dst.GetPixel(x, y), e) << x << "," << y;
                ASSERT_EQ(dst.GetAlphaPlane()->GetPixel(x, y), ea) << x << "," << y;
            }
        // Requires several partly transparent pixels at each angle, so that the test does not pass
        // on skipped and copied ones alone.
        EXPECT_GT(blended, 5);
    }
}

TEST(Layer, RotatedAlphaTurnsExactlyAndMixesWithTheBackground)
{
    TDIBSurface src, dst, back;
    Make(src, 24, 3, 2, [](int x, int y) { return uint32_t(0x112233 * (1 + x + 3 * y)) & 0xFFFFFF; });
    src.CreateAlphaPlane();
    src.GetAlphaPlane()->FillRect(TRect{0, 0, 3, 2}, 255);
    Make(dst, 24, 2, 3, [](int, int) { return 0u; });
    dst.CreateAlphaPlane();
    // Starting from alpha 0, the 255 expected below can only have been written by the merge.
    dst.ClearAlphaPlane();
    dst.DrawRotatedAlpha(TRect{0, 0, 2, 3}, 3, 2, src, nullptr, 90, false, nullptr, true);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            // The same mapping as for a quarter turn without alpha: (y, H - 1 - x) with H = 2.
            EXPECT_EQ(dst.GetPixel(x, y), src.GetPixel(y, 1 - x));
            EXPECT_EQ(dst.GetAlphaPlane()->GetPixel(x, y), 255u);
        }
    // Smooth at the edge of a turned source: cells outside take the background's colour and
    // alpha 0, so the edge pixels are part transparent.
    TDIBSurface white;
    Make(white, 24, 4, 4, [](int, int) { return 0xFFFFFFu; });
    white.CreateAlphaPlane();
    white.GetAlphaPlane()->FillRect(TRect{0, 0, 4, 4}, 255);
    Make(dst, 24, 6, 6, [](int, int) { return 0u; });
    Make(back, 24, 6, 6, [](int, int) { return 0xFFFFFFu; });
    dst.CreateAlphaPlane();
    dst.ClearAlphaPlane();
    dst.DrawRotatedAlpha(TRect{0, 0, 6, 6}, 4, 4, white, nullptr, 30, true, &back, true);
    EXPECT_EQ(dst.GetPixel(3, 3), 0xFFFFFFu);
    // The centre of the 4 x 4 picture lies well inside it, so the block there has no outside cell
    // and stays fully opaque.
    EXPECT_EQ(dst.GetAlphaPlane()->GetPixel(3, 3), 255u);
    // At 30 degrees the corner's u is about -3.3, so both of its cell columns lie left of the
    // grid; nothing is drawn and the alpha stays 0.
    EXPECT_EQ(dst.GetAlphaPlane()->GetPixel(0, 0), 0u);
    int partial = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint32_t al = dst.GetAlphaPlane()->GetPixel(x, y);
            if (al > 0 && al < 255) {
                ++partial;
                // The destination was black but transparent, and a composite over alpha 0 gives
                // the source colour unmixed. A darker value here would mean that the hidden black
                // had leaked in.
                EXPECT_EQ(dst.GetPixel(x, y), 0xFFFFFFu);  // white source over a white background
            }
        }
    EXPECT_GT(partial, 0);
}
