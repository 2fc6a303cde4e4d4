// The copy engine: clipping, plain, keyed, opacity, alpha-plane and converting copies.
#include "tests/raster/copy_fixtures.h"

#include "platform/sysutils.h"

using namespace kvtest;

namespace {

// The plain-copy model: every destination pixel inside the clip whose source pixel lies in
// SourceRect and in the source gets it, unless it equals Key.
std::vector<uint32_t> ModelCopy(const TDIBSurface& D, const std::vector<uint32_t>& Old, const std::vector<uint32_t>& Src,
                                int SrcW, int SrcH, int X, int Y, const TRect& SR, int64_t Key = -1)
{
    // Starting from the old pixels means that anything the loop skips, whether by clip, by source
    // bounds or by key, is expected to stay as it was. Because Old and Src are separate snapshots,
    // the same vector can be passed for both to model a surface copied onto itself.
    std::vector<uint32_t> out = Old;
    // The loops index the result without a bounds check, so this rectangle has to lie inside the
    // image even when ClipRect reaches past it.
    const TRect clip = EffectiveClip(D.ClipRect, D.Width, D.Height);
    for (int y = clip.Top; y < clip.Bottom; ++y)
        for (int x = clip.Left; x < clip.Right; ++x) {
            // Position and rectangle are tied at their top-left corners. With X = -2, Y = -3 and
            // SR starting at 0, 0, destination pixel 0, 0 reads source pixel 2, 3. The 64-bit
            // arithmetic keeps extreme positions and rectangles from overflowing before the range
            // checks below.
            const int64_t sx = int64_t(x) - X + SR.Left, sy = int64_t(y) - Y + SR.Top;
            if (sx < SR.Left || sx >= SR.Right || sy < SR.Top || sy >= SR.Bottom || sx < 0 || sy < 0 || sx >= SrcW ||
                sy >= SrcH)
                continue;
            const uint32_t v = Src[size_t(sy * SrcW + sx)];
            // A negative Key means no key. The pixel is widened to 64 bits before the comparison,
            // so 0xFFFFFFFF becomes 4294967295 and cannot be mistaken for -1.
            if (Key >= 0 && int64_t(v) == Key)
                continue;
            out[size_t(y * D.Width + x)] = v;
        }
    return out;
}

// The opacity rules written apart from the library. 32 bits: red and blue as one word, green
// alone, each (d × (255 − a) + s × a) shr 8; the fourth byte becomes 0.
uint32_t RuleOpacity32(uint32_t D, uint32_t S, uint32_t A)
{
    uint32_t out = 0;
    // Two channels fit in one multiplication because the weights add up to 255: a channel reaches
    // at most 255 x 255 = 0xFE01, which does not carry into the one 16 bits above. After the
    // shift, low bits of red land between the channels, and the final mask removes them. A channel
    // going from 0 to 255 at A = 128 gives 32640 shr 8 = 127.
    for (uint32_t m : {0x00FF00FFu, 0x0000FF00u})
        out |= (((D & m) * (255 - A) + (S & m) * A) >> 8) & m;
    return out;
}

// 24 bits: each byte ((255 − a) × d + a × s) div 255.
uint32_t RuleOpacity24(uint32_t D, uint32_t S, uint32_t A)
{
    uint32_t out = 0;
    // Dividing by 255 makes the end points exact, unlike the 32-bit shift: 0 towards 255 at A =
    // 128 gives 32640 div 255 = 128, where the shift gives 127. The loop stops at bit 24, so the
    // top byte of the result is 0.
    for (int k = 0; k < 24; k += 8)
        out |= (((255 - A) * ((D >> k) & 255) + A * ((S >> k) & 255)) / 255) << k;
    return out;
}

// One placement shared by the plain and keyed tests: where the copy goes, which part of the source
// it takes, and the ClipRect of the destination. The source there is 13 x 7 and the destination 11
// x 9, and an empty Clip stands for no restriction beyond the image.
struct CopyCase {
    int X, Y;
    TRect SR;
    TRect Clip;
};

// The placements run over the right edge, fit exactly, start above and left of the image, are cut
// by an inner clip, and use a clip larger than the image. The last starts its rectangle outside
// the source: from -4, -2 drawn at 2, 5, the first real source pixel lands at 6, 7.
const CopyCase CopyCases[] = {
    {0, 0, {0, 0, 13, 7}, {}},       {3, 2, {1, 1, 9, 6}, {}},       {-2, -3, {0, 0, 13, 7}, {}},
    {5, 4, {3, 2, 13, 7}, {}},        {1, 1, {0, 0, 13, 7}, {2, 2, 7, 6}}, {7, 0, {5, 0, 12, 7}, {0, 0, 40, 40}},
    {2, 5, {-4, -2, 6, 5}, {}},
};

}  // namespace

TEST(ClipCopy, FollowsTheClipAndStaysInsideTheImage)
{
    TDIBSurface d;
    MakeSurface(d, 10, 8, 8);
    // EX, EY and ER are the position and source rectangle expected after clipping, and Any is the
    // expected return value, which tells whether something is left to copy.
    struct Case {
        TRect Clip;
        int X, Y;
        TRect SR;
        bool Any;
        int EX, EY;
        TRect ER;
    };
    // Cutting the left or top moves the position and the source corner by the same amount: at x =
    // -3 three columns go, so x becomes 0 and r.Left becomes 3. In the fourth case the clip starts
    // at 2, so the source starts at 1 + 2 = 3 and ends four pixels later at 7. The case at x = 10
    // is wholly to the right and ends with a rectangle of zero width.
    const Case cases[] = {
        {{}, -3, 2, {0, 0, 5, 5}, true, 0, 2, {3, 0, 5, 5}},
        {{}, 8, 6, {0, 0, 5, 5}, true, 8, 6, {0, 0, 2, 2}},
        {{}, 10, 0, {0, 0, 5, 5}, false, 10, 0, {0, 0, 0, 5}},
        {{2, 2, 6, 6}, 0, 0, {1, 1, 9, 9}, true, 2, 2, {3, 3, 7, 7}},
        // A clip reaching past the image is taken inside it.
        {{-5, -5, 50, 50}, -2, -2, {0, 0, 20, 20}, true, 0, 0, {2, 2, 12, 10}},
    };
    for (const Case& c : cases) {
        d.ClipRect = c.Clip;
        // ClipCopy rewrites its arguments in place, so each case works on local copies and the
        // table can stay const.
        int x = c.X, y = c.Y;
        TRect r = c.SR;
        EXPECT_EQ(d.ClipCopy(x, y, r), c.Any);
        EXPECT_EQ(x, c.EX);
        EXPECT_EQ(y, c.EY);
        EXPECT_EQ(r, c.ER);
    }
}

TEST(CopyEngine, PlainCopyAtEveryDepth)
{
    for (int depth : AllDepths)
        for (const CopyCase& c : CopyCases) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " at " << c.X << "," << c.Y);
            TDIBSurface s, d;
            MakeSurface(s, 13, 7, depth, 1);
            MakeSurface(d, 11, 9, depth, 2);
            d.ClipRect = c.Clip;
            // The expectation has to be taken before the draw, because the model needs the old
            // destination pixels wherever the copy does not reach.
            const auto expected = ModelCopy(d, Pixels(d), Pixels(s), 13, 7, c.X, c.Y, c.SR);
            d.DrawDIBRect(c.X, c.Y, s, c.SR);
            EXPECT_EQ(Pixels(d), expected);
        }
}

TEST(CopyEngine, OverlappingCopyWithinOneSurfaceReadsTheOldPixels)
{
    for (int depth : AllDepths) {
        SCOPED_TRACE(depth);
        TDIBSurface d;
        MakeSurface(d, 12, 9, depth, 3);
        const auto old = Pixels(d);
        // The 9 x 7 block moves by 2, 1, so source and destination share most of their area. Pixel
        // 3, 2 is overwritten with the value of 1, 1 and is itself the source for 5, 3. A copy
        // that simply ran forwards in place would spread the new value, while the model reads both
        // roles from the same snapshot.
        const auto expected = ModelCopy(d, old, old, 12, 9, 3, 2, TRect{1, 1, 10, 8});
        d.DrawDIBRect(3, 2, d, TRect{1, 1, 10, 8});
        EXPECT_EQ(Pixels(d), expected);
    }
}

TEST(CopyEngine, TransparentCopySkipsTheKey)
{
    for (int depth : AllDepths)
        for (const CopyCase& c : CopyCases) {
            SCOPED_TRACE(testing::Message() << "depth " << depth);
            TDIBSurface s, d;
            MakeSurface(s, 13, 7, depth, 4);
            MakeSurface(d, 11, 9, depth, 5);
            d.ClipRect = c.Clip;
            // The key is read from the source itself, so it is a raw value of the current depth
            // and at least one source pixel is known to carry it.
            const int64_t key = Px(s, 2, 1);
            const auto expected = ModelCopy(d, Pixels(d), Pixels(s), 13, 7, c.X, c.Y, c.SR, key);
            d.DrawTransparent(c.X, c.Y, s, c.SR, key);
            EXPECT_EQ(Pixels(d), expected);
            // No key copies everything.
            MakeSurface(d, 11, 9, depth, 5);
            // Making the destination again with seed 5 restores the same starting pixels, so the
            // unkeyed copy does not build on the keyed result.
            d.ClipRect = c.Clip;
            d.DrawTransparent(c.X, c.Y, s, c.SR, NoPixelValue);
            EXPECT_EQ(Pixels(d), ModelCopy(d, Pixels(d), Pixels(s), 13, 7, c.X, c.Y, c.SR));
        }
}

TEST(CopyEngine, KeysAtOneAndThirtyTwoBits)
{
    // 1 bit: key 1 copies only the 0 bits, no key both.
    TDIBSurface s, d;
    MakeSurface(s, 8, 1, 1);
    SetPx(s, 0, 0, 1);
    SetPx(s, 2, 0, 1);
    MakeSurface(d, 8, 1, 1);
    FillValue(d, 1);
    // The source has 1 in pixels 0 and 2. Pixel 0 of the destination is cleared while pixel 2
    // stays 1, so the expected row shows skipped pixels keeping either value, and the remaining
    // pixels turning from 1 to 0.
    SetPx(d, 0, 0, 0);
    d.DrawTransparent(0, 0, s, TRect{0, 0, 8, 1}, 1);
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0, 0, 1, 0, 0, 0, 0, 0}));
    FillValue(d, 0);
    // The opposite key: only the set source bits are written, so a cleared destination ends up
    // with 1 at pixels 0 and 2.
    d.DrawTransparent(0, 0, s, TRect{0, 0, 8, 1}, 0);
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{1, 0, 1, 0, 0, 0, 0, 0}));

    // 32 bits: 0xFFFFFFFF is a real pixel; NoPixelValue still copies it.
    TDIBSurface s32, d32;
    MakeSurface(s32, 2, 1, 32);
    SetPx(s32, 0, 0, 0xFFFFFFFFu);
    SetPx(s32, 1, 0, 0x00FFFFFFu);
    MakeSurface(d32, 2, 1, 32);
    // The key is passed as a positive 64-bit number. Narrowed to 32 bits it would have the same
    // bits as -1, and a key of 0xFFFFFFFF could no longer be told from no key.
    d32.DrawTransparent(0, 0, s32, TRect{0, 0, 2, 1}, 0xFFFFFFFFll);
    EXPECT_EQ(Pixels(d32), (std::vector<uint32_t>{0, 0x00FFFFFFu}));
    d32.DrawTransparent(0, 0, s32, TRect{0, 0, 2, 1}, NoPixelValue);
    EXPECT_EQ(Pixels(d32), (std::vector<uint32_t>{0xFFFFFFFFu, 0x00FFFFFFu}));

    // 24 bits compare the low three bytes of the key.
    TDIBSurface s24, d24;
    MakeSurface(s24, 2, 1, 24);
    SetPx(s24, 0, 0, 0x123456);
    SetPx(s24, 1, 0, 0x654321);
    MakeSurface(d24, 2, 1, 24);
    // The top byte 0x7F cannot occur in a 24-bit pixel. With it ignored the key is 0x123456, so
    // the first pixel is skipped and stays 0.
    d24.DrawTransparent(0, 0, s24, TRect{0, 0, 2, 1}, 0x7F123456ll);
    EXPECT_EQ(Pixels(d24), (std::vector<uint32_t>{0, 0x654321}));
}

TEST(CopyEngine, OpacityDitherCellsAtPaletteDepths)
{
    // The values sit on both sides of the level steps: 15 div 16 is 0, 16 and 31 both give 1, and
    // 239 gives 14. From 240 on the dither is dropped and each pixel is written.
    const int opacities[] = {1, 15, 16, 31, 100, 239, 240, 254};
    for (int depth : {1, 4, 8})
        for (int o : opacities) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " opacity " << o);
            TDIBSurface s, d;
            MakeSurface(s, 9, 9, depth);
            // With the source at the highest value and the destination at 0, a written pixel can
            // be told from an untouched one by value alone.
            FillValue(s, MaxValue(depth));
            MakeSurface(d, 10, 11, depth);
            // Drawn at 1, 2: the cells follow the destination grid.
            d.DrawOpacity(1, 2, s, TRect{0, 0, 9, 9}, NoPixelValue, o);
            const int level = o / 16;
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 10; ++x) {
                    const bool inside = x >= 1 && x < 10 && y >= 2 && y < 11;
                    // The matrix is indexed by destination coordinates, not by the offset into the
                    // source. As the copy starts at 1, 2, a pattern anchored at the source corner
                    // would be shifted and would fail here.
                    const bool cell = o >= 240 || BayerMatrix4[y % 4][x % 4] <= level;
                    EXPECT_EQ(Px(d, x, y), inside && cell ? MaxValue(depth) : 0u) << x << "," << y;
                }
        }
    // Level 0 writes only the cells with x mod 4 = 0 and y mod 4 = 0.
    TDIBSurface s, d;
    MakeSurface(s, 8, 8, 8);
    FillValue(s, 7);
    MakeSurface(d, 8, 8, 8);
    // Opacity 15 still gives level 0, which is not the same as opacity 0: one cell in each 4 x 4
    // block is written, so the four blocks of an 8 x 8 image give four pixels.
    d.DrawOpacity(0, 0, s, TRect{0, 0, 8, 8}, NoPixelValue, 15);
    int n = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (Px(d, x, y)) {
                ++n;
                EXPECT_TRUE(x % 4 == 0 && y % 4 == 0);
            }
    EXPECT_EQ(n, 4);
}

TEST(CopyEngine, OpacityBlendValuesAboveEightBits)
{
    struct Case {
        int Depth;
        uint32_t D, S;
        int Opacity;
        int64_t Key;
        uint32_t Expected;
    };
    // At 15, 16 and 24 bits each channel is divided by 255; at 32 bits it is shifted by 8. For
    // white over black at 128, a 5-bit channel gives 31 x 128 div 255 = 15 and the 6-bit green 63
    // x 128 div 255 = 31, hence 0x3DEF and 0x7BEF. Opacity 1 still shows at 24 bits (255 div 255 =
    // 1) but vanishes at 32 (255 shr 8 = 0). Key and opacity 0 leave the pixel whole, including
    // its fourth byte, and a negative opacity copies it whole.
    const Case cases[] = {
        {24, 0x000000, 0xFFFFFF, 128, -1, 0x808080},        // (128 x 255) div 255
        {32, 0xFF000000u, 0xFFFFFFFFu, 128, -1, 0x007F7F7F},  // shr 8, fourth byte 0
        {15, 0x0000, 0x7FFF, 128, -1, 0x3DEF},
        {16, 0x0000, 0xFFFF, 128, -1, 0x7BEF},
        {24, 0x000000, 0xFFFFFF, 1, -1, 0x010101},
        {32, 0x00000000, 0x00FFFFFF, 1, -1, 0x00000000},
        {24, 0x102030, 0x405060, 200, 0x405060, 0x102030},   // key skipped
        {32, 0x11102030, 0x00405060, 200, 0x00405060, 0x11102030},
        {16, 0x1234, 0x4321, 77, 0x4321, 0x1234},
        {16, 0x0000, 0x001F, 247, -1, 0x001E},                 // 247 x 31 div 255 = 30 (shr 8: 29)
        {15, 0x0000, 0x001F, 247, -1, 0x001E},
        {24, 0x123456, 0xABCDEF, 0, -1, 0x123456},             // opacity 0 draws nothing
        {32, 0x12345678, 0xABCDEF01u, 0, -1, 0x12345678},
        {24, 0x123456, 0xABCDEF, 255, -1, 0xABCDEF},
        {32, 0x12345678, 0xABCDEF01u, -5, -1, 0xABCDEF01u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.Depth << " opacity " << c.Opacity);
        TDIBSurface s, d;
        MakeSurface(s, 5, 3, c.Depth);
        FillValue(s, c.S);
        MakeSurface(d, 5, 3, c.Depth);
        FillValue(d, c.D);
        d.DrawOpacity(0, 0, s, TRect{0, 0, 5, 3}, c.Key, c.Opacity);
        // Both surfaces hold a single colour, so one expected value serves the whole image,
        // including the ends of the rows.
        for (uint32_t v : Pixels(d))
            EXPECT_EQ(v, c.Expected);
    }
    // 24 bits on a whole row of mixed bytes: each byte by the rule.
    TDIBSurface s, d;
    MakeSurface(s, 7, 2, 24, 11);
    MakeSurface(d, 7, 2, 24, 12);
    // Both snapshots are taken before the draw, since the rule needs the destination values that
    // the blend overwrites.
    const auto sv = Pixels(s), dv = Pixels(d);
    d.DrawOpacity(0, 0, s, TRect{0, 0, 7, 2}, NoPixelValue, 77);
    const auto out = Pixels(d);
    for (size_t i = 0; i < out.size(); ++i)
        for (int k = 0; k < 24; k += 8) {
            const uint32_t a = (dv[i] >> k) & 255, b = (sv[i] >> k) & 255;
            EXPECT_EQ((out[i] >> k) & 255, ((255 - 77) * a + 77 * b) / 255);
        }
}

TEST(CopyEngine, OpacityZeroAndFullAtEveryDepth)
{
    for (int depth : AllDepths) {
        SCOPED_TRACE(depth);
        TDIBSurface s, d, e;
        MakeSurface(s, 9, 6, depth, 21);
        MakeSurface(d, 9, 6, depth, 22);
        const auto old = Pixels(d);
        d.DrawOpacity(1, 1, s, TRect{0, 0, 9, 6}, NoPixelValue, 0);
        EXPECT_EQ(Pixels(d), old);
        const int64_t key = Px(s, 0, 0);
        // Opacities of 255 and above, and negative ones, all count as fully opaque. The result
        // then has to equal the keyed copy at each depth, with no dither and no rounding from a
        // blend.
        for (int o : {255, 300, -1}) {
            // Both surfaces are rebuilt from the same seed on each pass, so d and e differ only in
            // the routine that draws on them.
            MakeSurface(d, 9, 6, depth, 22);
            MakeSurface(e, 9, 6, depth, 22);
            d.DrawOpacity(1, 1, s, TRect{0, 0, 9, 6}, key, o);
            e.DrawTransparent(1, 1, s, TRect{0, 0, 9, 6}, key);
            EXPECT_EQ(Pixels(d), Pixels(e));
        }
    }
}

TEST(CopyEngine, CopyThroughTheSourceAlphaPlane)
{
    struct Case {
        int Depth;
        uint32_t D, S;
        int Alpha, Opacity;
        uint32_t Expected;
    };
    // At palette depths the plane is a threshold: alpha 128 writes the pixel, 127 does not. At 24
    // bits the weight is (alpha x opacity) shr 8, so 255 with opacity 254 gives 253, and white
    // over black then gives 255 x 253 shr 8 = 252 = 0xFC. The rows at the other depths take the
    // weight from the plane alone: 15 bits at alpha 247 gives 0x1D even with opacity 100.
    const Case cases[] = {
        {8, 3, 9, 128, 255, 9},   {8, 3, 9, 127, 255, 3},   {4, 3, 9, 200, 10, 9},
        {1, 0, 1, 128, 255, 1},   {1, 1, 0, 50, 255, 1},
        {24, 0x000000, 0xFFFFFF, 255, 255, 0xFFFFFF},
        {24, 0x000000, 0xFFFFFF, 255, 254, 0xFCFCFC},      // e = 253: never a plain copy
        {24, 0x000000, 0xFFFFFF, 128, 255, 0x7F7F7F},      // (255 x 128) shr 8
        {24, 0x102030, 0xFFFFFF, 0, 255, 0x102030},
        {24, 0x102030, 0xFFFFFF, 1, 128, 0x102030},        // e = 0
        {32, 0xFF000000u, 0xFFFFFFFFu, 128, 255, 0x007F7F7F},
        {32, 0x00000000, 0xAABBCCDDu, 255, 10, 0xAABBCCDDu},  // all four bytes
        {32, 0x12345678, 0xAABBCCDDu, 0, 255, 0x12345678},
        {15, 0x0000, 0x7FFF, 128, 255, 0x3DEF},
        {16, 0x0000, 0xFFFF, 255, 255, 0xFFFF},
        {16, 0x1234, 0xFFFF, 0, 255, 0x1234},
        {16, 0x0000, 0x001F, 247, 255, 0x001D},            // 247 x 31 shr 8 = 29 (div 255: 30)
        {15, 0x0000, 0x001F, 247, 100, 0x001D},
        {24, 0x123456, 0xFFFFFF, 255, 0, 0x123456},        // opacity 0 draws nothing
        {8, 3, 9, 255, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.Depth << " alpha " << c.Alpha << " opacity " << c.Opacity);
        TDIBSurface s, d;
        MakeSurface(s, 4, 3, c.Depth);
        FillValue(s, c.S);
        // The plane has to exist before the next line, which dereferences the pointer to it.
        s.CreateAlphaPlane();
        FillValue(*s.GetAlphaPlane(), uint32_t(c.Alpha));
        MakeSurface(d, 4, 3, c.Depth);
        FillValue(d, c.D);
        d.DrawAlpha(0, 0, s, TRect{0, 0, 4, 3}, c.Opacity);
        for (uint32_t v : Pixels(d))
            EXPECT_EQ(v, c.Expected);
    }
}

TEST(CopyEngine, AlphaCopyWithoutPlaneIsTheOpacityCopy)
{
    for (int depth : AllDepths) {
        SCOPED_TRACE(depth);
        TDIBSurface s, d, e;
        MakeSurface(s, 9, 7, depth, 31);
        MakeSurface(d, 10, 8, depth, 32);
        MakeSurface(e, 10, 8, depth, 32);
        // Both destinations need the same clip as well as the same seed, as the comparison covers
        // the whole image and not just the drawn part.
        d.ClipRect = e.ClipRect = TRect{2, 1, 9, 7};
        d.DrawAlpha(-1, 0, s, TRect{1, 1, 9, 7}, 100);
        e.DrawOpacity(-1, 0, s, TRect{1, 1, 9, 7}, NoPixelValue, 100);
        EXPECT_EQ(Pixels(d), Pixels(e));
    }
}

TEST(CopyEngine, AlphaCopyPerPixelAt32Bits)
{
    TDIBSurface s, d;
    MakeSurface(s, 4, 1, 32);
    s.CreateAlphaPlane();
    // The two ends are special cases and the two middle values are blended. For alpha 1 the red
    // byte is (0x20 x 254 + 0xFF) shr 8 = 0x20 and the blue (0x80 x 254 + 0x10) shr 8 = 0x7F. For
    // alpha 254 the red is (0x20 + 0xFF x 254) shr 8 = 0xFD.
    const uint8_t alphas[] = {0, 1, 254, 255};
    for (int x = 0; x < 4; ++x) {
        SetPx(s, x, 0, 0x80FF4010u);
        SetPx(*s.GetAlphaPlane(), x, 0, alphas[x]);
    }
    MakeSurface(d, 4, 1, 32);
    FillValue(d, 0x11204080u);
    d.DrawAlpha(0, 0, s, TRect{0, 0, 4, 1}, 255);
    for (int x = 0; x < 4; ++x) {
        const uint32_t a = alphas[x];
        // Unchanged, blended (fourth byte 0) and copied whole.
        const uint32_t expected[] = {0x11204080u, 0x00203F7Fu, 0x00FD3F10u, 0x80FF4010u};
        EXPECT_EQ(Px(d, x, 0), expected[x]) << int(a);
    }
}

namespace {

// Sets the first entries of the colour table from 0xRRGGBB values; entries beyond the end of
// Colours keep what they had. Colours must not be longer than the table, as the loop does not
// check.
void SetTable(TDIB& B, const std::vector<uint32_t>& Colours)
{
    // TRGBQuad stores blue first, so the lowest byte of the value goes into the first field:
    // 0x102030 becomes blue 0x30, green 0x20, red 0x10.
    for (size_t i = 0; i < Colours.size(); ++i)
        B.ColorTable[i] = TRGBQuad{uint8_t(Colours[i]), uint8_t(Colours[i] >> 8), uint8_t(Colours[i] >> 16), 0};
    // Called once after the loop, so that the entries are all in place when the table is applied.
    B.ApplyColorTable();
}

}  // namespace

TEST(CopyEngine, ConvertedFourBitIntoEightBitMapsEveryColour)
{
    TDIBSurface s, d;
    MakeSurface(s, 16, 2, 4);
    std::vector<uint32_t> src(16), dst(256, 0x000000);
    // The red and blue parts both grow with i, so the sixteen colours differ from each other:
    // entry 0 is 0x000100 and entry 15 is 0xE101F0. Each one therefore has a single exact match in
    // the destination table.
    for (int i = 0; i < 16; ++i)
        src[size_t(i)] = uint32_t(i * 0x0F0000 + 0x10 * i + 0x0100);
    for (int i = 0; i < 16; ++i)
        dst[size_t(200 - i * 3)] = src[size_t(i)];  // the same colours at other indices
    // Index 0 is the background of the destination. Making it grey keeps it away from the source
    // colours, so a 0 in the result means the pixel was skipped.
    dst[0] = 0x808080;
    SetTable(s, src);
    MakeSurface(d, 16, 2, 8);
    SetTable(d, dst);
    FillValue(d, 0);
    for (int x = 0; x < 16; ++x) {
        // The second row runs backwards, which puts each colour at two different columns and the
        // key at columns 5 and 10.
        SetPx(s, x, 0, uint32_t(x));
        SetPx(s, x, 1, uint32_t(15 - x));
    }
    // The key is compared before the mapping. Source value 5 would become index 200 - 15 = 185;
    // that pixel has to stay 0 instead.
    d.DrawConverted(0, 0, s, 5);  // key: raw source value 5
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(Px(d, x, 0), x == 5 ? 0u : uint32_t(200 - x * 3)) << x;
        EXPECT_EQ(Px(d, x, 1), 15 - x == 5 ? 0u : uint32_t(200 - (15 - x) * 3)) << x;
    }
}

TEST(CopyEngine, ConvertedBetweenDirectDepths)
{
    // Without a key the channels are unpacked as the depth changes of the surface do (a
    // 5-bit 31 gives 248); with a key (here one that matches nothing) the low bits of
    // non-zero channels are filled (31 gives 255, 1 gives 15).
    struct Case {
        int SD, DD;
        uint32_t S;
        int64_t Key;
        uint32_t Expected;
    };
    // Channels go through 8 bits on the way. Green 31 at 15 bits becomes 248 without a key, and
    // 248 shr 2 = 62 gives 0x07C0 at 16 bits; with a key it becomes 255 and gives 63, hence
    // 0x07E0. Likewise 0x0821 has 1 in each channel and gives 8, 4, 8 unfilled and 15, 7, 15
    // filled. Zero channels stay 0 in both modes. The fourth byte survives only in the 32 to 32
    // row.
    const Case cases[] = {
        {15, 24, 0x7FFF, -1, 0xF8F8F8},        {15, 24, 0x0421, -1, 0x080808},
        {16, 24, 0xFFFF, -1, 0xF8FCF8},        {15, 24, 0x7FFF, 0, 0xFFFFFF},
        {15, 24, 0x0421, 0, 0x0F0F0F},         {16, 24, 0xFFFF, 0, 0xFFFFFF},
        {16, 15, 0xF800, -1, 0x7C00},          {24, 15, 0xFF0000, -1, 0x7C00},
        {24, 16, 0x00FF00, -1, 0x07E0},        {24, 32, 0x123456, -1, 0x123456},
        {32, 24, 0xAB123456u, -1, 0x123456},   {32, 32, 0xAB123456u, -1, 0xAB123456u},
        {15, 32, 0x001F, -1, 0x0000F8},        {15, 32, 0x001F, 0, 0x0000FF},
        {15, 16, 0x03E0, -1, 0x07C0},          {15, 16, 0x03E0, 0, 0x07E0},
        {16, 32, 0x0821, 0, 0x0F070F},         {16, 32, 0x0821, -1, 0x080408},
        {32, 16, 0xFF0000FFu, 0, 0x001F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.SD << " -> " << c.DD << " key " << c.Key);
        TDIBSurface s, d;
        MakeSurface(s, 3, 2, c.SD);
        FillValue(s, c.S);
        MakeSurface(d, 3, 2, c.DD);
        d.DrawConverted(0, 0, s, c.Key);
        for (uint32_t v : Pixels(d))
            EXPECT_EQ(v, c.Expected);
    }
    // A plain copy of another format converts as the unkeyed converting copy.
    TDIBSurface s, d;
    MakeSurface(s, 2, 1, 16);
    FillValue(s, 0xFFFF);
    MakeSurface(d, 2, 1, 32);
    // No key is involved, so the low bits stay unfilled: 31 gives 0xF8 and the 6-bit 63 gives
    // 0xFC.
    d.DrawDIB(0, 0, s);
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0xF8FCF8, 0xF8FCF8}));
}

TEST(CopyEngine, ConvertedIntoAndOutOfPalettes)
{
    // 8 bits into 24: the palette entries.
    TDIBSurface s8, d24;
    MakeSurface(s8, 3, 1, 8);
    SetTable(s8, {0x102030, 0x405060, 0xA0B0C0});
    SetPx(s8, 0, 0, 0);
    SetPx(s8, 1, 0, 1);
    SetPx(s8, 2, 0, 2);
    MakeSurface(d24, 3, 1, 24);
    d24.DrawConverted(0, 0, s8, NoPixelValue);
    EXPECT_EQ(Pixels(d24), (std::vector<uint32_t>{0x102030, 0x405060, 0xA0B0C0}));
    // A plain copy of another depth converts too instead of reading the rows wrongly.
    MakeSurface(d24, 3, 1, 24);
    d24.DrawDIB(0, 0, s8);
    EXPECT_EQ(Pixels(d24), (std::vector<uint32_t>{0x102030, 0x405060, 0xA0B0C0}));

    // 15 bits into a palette: channels without low-bit filling, nearest entry.
    TDIBSurface s15, d4;
    MakeSurface(s15, 2, 1, 15);
    SetPx(s15, 0, 0, 0x7C00);  // 248, 0, 0
    SetPx(s15, 1, 0, 0x001F);  // 0, 0, 248
    MakeSurface(d4, 2, 1, 4);
    std::vector<uint32_t> pal(16, 0x808080);
    pal[3] = 0xFF0000;  // nearer to 248 than the grey
    pal[9] = 0x0000F8;
    pal[10] = 0x0000FF;  // 248 matches 9 exactly
    SetTable(d4, pal);
    // This tells the two ways of unpacking apart. Blue 31 becomes 248 and matches entry 9; with
    // the low bits filled it would be 255 and match entry 10.
    d4.DrawConverted(0, 0, s15, NoPixelValue);
    EXPECT_EQ(Pixels(d4), (std::vector<uint32_t>{3, 9}));

    // Same depth and table: raw indices; other table: mapped.
    TDIBSurface a, b;
    MakeSurface(a, 2, 1, 8);
    MakeSurface(b, 2, 1, 8);
    // Green sits at index 4 in the first table and at 7 in the second, whose index 4 is blue. A
    // raw copy of index 4 and a mapped one therefore give different results once the tables
    // differ.
    std::vector<uint32_t> t1(256, 0), t2(256, 0);
    t1[4] = 0x00FF00;
    t2[4] = 0x0000FF;
    t2[7] = 0x00FF00;
    SetTable(a, t1);
    SetTable(b, t1);
    SetPx(a, 0, 0, 4);
    b.DrawConverted(0, 0, a, NoPixelValue);
    EXPECT_EQ(Px(b, 0, 0), 4u);
    SetTable(b, t2);
    // Only the table of b has changed since the previous call, yet the same source pixel now has
    // to arrive as 7, where b holds its colour.
    b.DrawConverted(0, 0, a, NoPixelValue);
    EXPECT_EQ(Px(b, 0, 0), 7u);
    // The plain copy keeps raw indices whatever the tables.
    b.DrawDIB(0, 0, a);
    EXPECT_EQ(Px(b, 0, 0), 4u);
}

TEST(CopyEngine, OpacityAndAlphaCopiesConvertAnotherDepth)
{
    TDIBSurface s, d;
    MakeSurface(s, 2, 1, 15);
    FillValue(s, 0x7FFF);
    MakeSurface(d, 2, 1, 24);
    d.DrawOpacity(0, 0, s, TRect{0, 0, 2, 1}, NoPixelValue, 128);
    EXPECT_EQ(Px(d, 0, 0), 0x7C7C7Cu);  // 248 x 128 div 255
    // A key cannot be combined with an opacity copy from another depth: the call raises instead of
    // ignoring the key or comparing it with converted pixels.
    EXPECT_THROW(d.DrawOpacity(0, 0, s, TRect{0, 0, 2, 1}, 0x7FFF, 128), EInvalidGraphicOperation);
    s.CreateAlphaPlane();
    FillValue(*s.GetAlphaPlane(), 255);
    MakeSurface(d, 2, 1, 24);
    // The source is converted first and the plane applied afterwards. At alpha 255 the converted
    // pixel arrives unblended, again with 248 rather than 255 per channel.
    d.DrawAlpha(0, 0, s, TRect{0, 0, 2, 1}, 255);
    EXPECT_EQ(Px(d, 1, 0), 0xF8F8F8u);
}

TEST(CopyEngine, AssignRectAndCrop)
{
    TDIBSurface s, d;
    MakeSurface(s, 6, 5, 15, 41);
    s.CreateAlphaPlane();
    // Replaces the plane's contents with random bytes at the same size and depth, so that a
    // shifted plane would show.
    MakeSurface(*s.GetAlphaPlane(), 6, 5, 8, 42);
    // The result takes its depth from the source and its size from the rectangle: 5 - 1 = 4 wide
    // and 5 - 2 = 3 high. The sizes are asserted before the loops because these read pixels by
    // coordinate.
    d.AssignRect(s, TRect{1, 2, 5, 5}, true);
    EXPECT_EQ(d.GetColorDepth(), 15);
    ASSERT_EQ(d.Width, 4);
    ASSERT_EQ(d.Height, 3);
    ASSERT_TRUE(d.HasAlphaPlane());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(Px(d, x, y), Px(s, x + 1, y + 2));
            EXPECT_EQ(Px(*d.GetAlphaPlane(), x, y), Px(*s.GetAlphaPlane(), x + 1, y + 2));
        }
    // Without alpha the old plane goes: it would hold stale bytes.
    d.AssignRect(s, TRect{0, 0, 3, 3}, false);
    EXPECT_FALSE(d.HasAlphaPlane());
    // Parts of the rectangle outside the source are 0.
    d.AssignRect(s, TRect{-2, -1, 2, 1}, true);
    ASSERT_EQ(d.Width, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool in = x >= 2 && y >= 1;
            EXPECT_EQ(Px(d, x, y), in ? Px(s, x - 2, y - 1) : 0u);
            EXPECT_EQ(Px(*d.GetAlphaPlane(), x, y), in ? Px(*s.GetAlphaPlane(), x - 2, y - 1) : 0u);
        }
    // An empty source gives an empty surface.
    TDIBSurface empty;
    // The rectangle asks for 3 x 3, but with no source pixels the result is empty rather than a
    // surface of zeros, and the earlier plane is dropped too.
    d.AssignRect(empty, TRect{0, 0, 3, 3}, true);
    EXPECT_TRUE(d.GetEmpty());
    EXPECT_FALSE(d.HasAlphaPlane());
    // Crop keeps the plane.
    TDIBSurface c;
    MakeSurface(c, 6, 5, 24, 43);
    c.CreateAlphaPlane();
    MakeSurface(*c.GetAlphaPlane(), 6, 5, 8, 44);
    // Read before the crop, because Crop works in place and pixel 3, 2 then becomes pixel 0, 0.
    const uint32_t p = Px(c, 3, 2), a = Px(*c.GetAlphaPlane(), 3, 2);
    c.Crop(TRect{3, 2, 6, 5});
    EXPECT_EQ(c.Width, 3);
    EXPECT_EQ(c.Height, 3);
    EXPECT_EQ(Px(c, 0, 0), p);
    ASSERT_TRUE(c.HasAlphaPlane());
    EXPECT_EQ(Px(*c.GetAlphaPlane(), 0, 0), a);
}

// Every copy routine with rectangles and positions partly or wholly outside both images
// and a clip past the image: nothing outside the clip changes (and ASan sees no stray access).
TEST(CopyEngine, RectanglesOutsideTheImagesStayClean)
{
    using Op = std::function<void(TDIBSurface&, TDIBSurface&, int, int, const TRect&)>;
    // All entries share one signature so that one loop can drive them. The opacity copy appears
    // without and with a key, and the alpha copy with partial and full opacity.
    const Op ops[] = {
        [](TDIBSurface& d, TDIBSurface& s, int x, int y, const TRect& r) { d.DrawDIBRect(x, y, s, r); },
        [](TDIBSurface& d, TDIBSurface& s, int x, int y, const TRect& r) { d.DrawTransparent(x, y, s, r, 1); },
        [](TDIBSurface& d, TDIBSurface& s, int x, int y, const TRect& r) { d.DrawOpacity(x, y, s, r, -1, 100); },
        [](TDIBSurface& d, TDIBSurface& s, int x, int y, const TRect& r) { d.DrawOpacity(x, y, s, r, 1, 20); },
        [](TDIBSurface& d, TDIBSurface& s, int x, int y, const TRect& r) { d.DrawAlpha(x, y, s, r, 200); },
        [](TDIBSurface& d, TDIBSurface& s, int x, int y, const TRect& r) { d.DrawAlpha(x, y, s, r, 255); },
        [](TDIBSurface& d, TDIBSurface& s, int x, int y, const TRect& r) { BlitDIBRect(d, x, y, s, r); },
        [](TDIBSurface& d, TDIBSurface& s, int x, int y, const TRect& r) {
            // ClipCopy changes what it is given, and the rectangle arrives as a const reference,
            // so it gets copies. This entry draws nothing; it runs the clipping on its own with
            // the same odd input.
            int xx = x, yy = y;
            TRect rr = r;
            d.ClipCopy(xx, yy, rr);
            (void)s;
        },
    };
    for (int depth : AllDepths) {
        TDIBSurface s;
        MakeSurface(s, 7, 5, depth, 51);
        s.CreateAlphaPlane();
        MakeSurface(*s.GetAlphaPlane(), 7, 5, 8, 52);
        for (const TRect& r : OddRects)
            for (int x : OddPositions)
                for (const Op& op : ops) {
                    TDIBSurface d;
                    MakeSurface(d, 6, 4, depth, 53);
                    d.ClipRect = TRect{1, -10, 50, 3};  // past the image on three sides
                    const auto old = Pixels(d);
                    // The odd value serves once as the horizontal and once as the vertical
                    // position, so both axes are exercised on the same destination.
                    op(d, s, x, -1, r);
                    op(d, s, 2, x, r);
                    const auto now = Pixels(d);
                    // Cut to the 6 x 4 image, the clip covers columns 1 to 5 and rows 0 to 2.
                    // Column 0 and row 3 are therefore what must not change.
                    for (int yy = 0; yy < 4; ++yy)
                        for (int xx = 0; xx < 6; ++xx)
                            if (xx < 1 || yy >= 3) {
                                ASSERT_EQ(now[size_t(yy * 6 + xx)], old[size_t(yy * 6 + xx)]);
                            }
                }
        // The converting copy keeps to ClipRect only as a plain copy of a palette image;
        // otherwise it covers the whole image.
        for (int x : OddPositions) {
            TDIBSurface d, e;
            MakeSurface(d, 6, 4, depth, 53);
            d.ClipRect = TRect{1, -10, 50, 3};
            // Here e only supplies size and clip to the model; the starting pixels come from d. An
            // empty clip makes the model cover the whole image, as the converting copy does above
            // 8 bits.
            e.ClipRect = depth <= 8 ? d.ClipRect : TRect{};
            MakeSurface(e, 6, 4, depth, 53);
            auto expected = ModelCopy(e, Pixels(d), Pixels(s), 7, 5, x, -1, TRect{0, 0, 7, 5});
            // The second model step starts from the result of the first, because both draws below
            // go onto the same surface.
            expected = ModelCopy(e, expected, Pixels(s), 7, 5, 2, x, TRect{0, 0, 7, 5});
            d.DrawConverted(x, -1, s, -1);
            d.DrawConverted(2, x, s, -1);
            ASSERT_EQ(Pixels(d), expected) << x;
        }
        // AssignRect and Crop with such rectangles: the rectangle's size, its pixels and alpha
        // where it meets the source and 0 elsewhere; an empty rectangle gives an empty surface.
        auto expectRect = [&](const TDIBSurface& got, const std::vector<uint32_t>& px,
                              const std::vector<uint32_t>& alpha, const TRect& r) {
            // Widened before subtracting, since the difference of two extreme int coordinates
            // would overflow.
            const int64_t w = int64_t(r.Right) - r.Left, h = int64_t(r.Bottom) - r.Top;
            if (w <= 0 || h <= 0) {
                EXPECT_TRUE(got.GetEmpty());
                EXPECT_FALSE(got.HasAlphaPlane());
                return;
            }
            ASSERT_EQ(got.Width, w);
            ASSERT_EQ(got.Height, h);
            EXPECT_EQ(GetDIBColorDepth(got), depth);
            ASSERT_TRUE(got.HasAlphaPlane());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int64_t sx = r.Left + int64_t(x), sy = r.Top + int64_t(y);
                    const bool in = sx >= 0 && sx < 7 && sy >= 0 && sy < 5;
                    // Outside the source the index is set to 0 so that a negative coordinate is
                    // not turned into a huge size_t. The element is not read then, because the
                    // checks below pick 0 instead.
                    const size_t i = in ? size_t(sy * 7 + sx) : 0;
                    // ASSERT leaves only this lambda, not the test, and for that the lambda has to
                    // return void. One bad pixel thus ends this comparison without a flood of
                    // messages, and the next rectangle still runs.
                    ASSERT_EQ(Px(got, x, y), in ? px[i] : 0u) << x << "," << y;
                    ASSERT_EQ(Px(*got.GetAlphaPlane(), x, y), in ? alpha[i] : 0u) << x << "," << y;
                }
        };
        for (const TRect& r : OddRects) {
            SCOPED_TRACE(testing::Message() << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom);
            const int64_t w = int64_t(r.Right) - r.Left, h = int64_t(r.Bottom) - r.Top;
            if (w > 64 || h > 64)
                continue;  // sizes past the limits raise; covered by the bitmap tests
            TDIBSurface d;
            d.AssignRect(s, r, true);
            expectRect(d, Pixels(s), Pixels(*s.GetAlphaPlane()), r);
            TDIBSurface c;
            MakeSurface(c, 7, 5, depth, 54);
            c.CreateAlphaPlane();
            MakeSurface(*c.GetAlphaPlane(), 7, 5, 8, 55);
            // Crop replaces the surface it is called on, so the pixels and alpha to compare with
            // are saved first.
            const auto cp = Pixels(c), ca = Pixels(*c.GetAlphaPlane());
            c.Crop(r);
            expectRect(c, cp, ca, r);
        }
    }
}

// The row blends on random pixels over widths that leave every kind of tail, against the
// per-pixel rules.
TEST(CopyEngine, BlendRowsMatchTheRulesOnRandomPixels)
{
    for (int w : {1, 3, 4, 5, 7, 8, 15, 16, 17, 33, 70}) {
        SCOPED_TRACE(w);
        for (int o : {1, 77, 128, 254}) {
            TDIBSurface s32, d32, s24, d24;
            MakeSurface(s32, w, 3, 32, 201 + o);
            MakeSurface(d32, w, 3, 32, 202 + o);
            MakeSurface(s24, w, 3, 24, 203 + o);
            MakeSurface(d24, w, 3, 24, 204 + o);
            // Taking the key from the middle of the second row makes sure that at least one pixel
            // of the 32-bit blend is skipped, even at width 1.
            const int64_t key = Px(s32, w / 2, 1);
            const auto sv32 = Pixels(s32), dv32 = Pixels(d32), sv24 = Pixels(s24), dv24 = Pixels(d24);
            d32.DrawOpacity(0, 0, s32, TRect{0, 0, w, 3}, key, o);
            d24.DrawOpacity(0, 0, s24, TRect{0, 0, w, 3}, NoPixelValue, o);
            const auto out32 = Pixels(d32), out24 = Pixels(d24);
            for (size_t i = 0; i < out32.size(); ++i) {
                // A skipped pixel keeps its fourth byte while a blended one gets 0 there, so the
                // key case cannot be expressed as a blend with weight 0.
                EXPECT_EQ(out32[i], int64_t(sv32[i]) == key ? dv32[i] : RuleOpacity32(dv32[i], sv32[i], uint32_t(o)));
                EXPECT_EQ(out24[i], RuleOpacity24(dv24[i], sv24[i], uint32_t(o)));
            }
        }
        TDIBSurface s, d;
        MakeSurface(s, w, 3, 32, 205);
        MakeSurface(d, w, 3, 32, 206);
        s.CreateAlphaPlane();
        MakeSurface(*s.GetAlphaPlane(), w, 3, 8, 207);
        // Runs of 0 and 255 alpha, as brush edges give.
        for (int x = 0; x < w; ++x) {
            // Row 0 starts each group of nine with four transparent pixels, and row 1 each group
            // of eleven with five opaque ones. The remaining bytes, and all of row 2, stay random,
            // so runs and mixed values meet at changing offsets.
            if (x % 9 < 4)
                SetPx(*s.GetAlphaPlane(), x, 0, 0);
            if (x % 11 < 5)
                SetPx(*s.GetAlphaPlane(), x, 1, 255);
        }
        const auto sv = Pixels(s), dv = Pixels(d), av = Pixels(*s.GetAlphaPlane());
        d.DrawAlpha(0, 0, s, TRect{0, 0, w, 3}, 255);
        const auto out = Pixels(d);
        for (size_t i = 0; i < out.size(); ++i) {
            const uint32_t a = av[i];
            // The two end values need their own branch. The rule at 255 would turn a 255 byte into
            // 255 x 255 shr 8 = 254 and clear the fourth byte, whereas the copy has to be exact.
            EXPECT_EQ(out[i], a == 0 ? dv[i] : (a == 255 ? sv[i] : RuleOpacity32(dv[i], sv[i], a)));
        }
    }
}

TEST(CopyEngine, AlphaRows24MatchTheRulesOnRandomPixels)
{
    for (int w : {1, 7, 15, 16, 17, 31, 33, 48, 70})
        for (int o : {255, 254, 100, 1}) {
            SCOPED_TRACE(testing::Message() << w << " opacity " << o);
            TDIBSurface s, d;
            MakeSurface(s, w, 4, 24, 301);
            MakeSurface(d, w, 4, 24, 302);
            s.CreateAlphaPlane();
            MakeSurface(*s.GetAlphaPlane(), w, 4, 8, 303);
            for (int x = 0; x < w; ++x) {
                // Each row has its own pattern: long runs of 0 and 255, single opaque pixels every
                // fifth column, single transparent ones every seventh, and a last row left random.
                SetPx(*s.GetAlphaPlane(), x, 0, x % 19 < 9 ? 0 : 255);  // runs
                if (x % 5 == 0)
                    SetPx(*s.GetAlphaPlane(), x, 1, 255);
                if (x % 7 == 0)
                    SetPx(*s.GetAlphaPlane(), x, 2, 0);
            }
            const auto sv = Pixels(s), dv = Pixels(d), av = Pixels(*s.GetAlphaPlane());
            d.DrawAlpha(0, 0, s, TRect{0, 0, w, 4}, o);
            const auto out = Pixels(d);
            for (size_t i = 0; i < out.size(); ++i) {
                const uint32_t a = av[i];
                uint32_t e = dv[i];
                // Below full opacity both factors are folded into one weight. With opacity 1 even
                // alpha 255 gives 255 shr 8 = 0, so that pass must leave the whole destination
                // unchanged.
                const uint32_t wgt = o >= 255 ? a : (a * uint32_t(o)) >> 8;
                // A plain copy needs full opacity as well as alpha 255. At opacity 254 the same
                // alpha gives weight 253 and is blended like the others.
                if (o >= 255 && a == 255)
                    e = sv[i];
                else if (wgt != 0) {
                    e = 0;
                    for (int k = 0; k < 24; k += 8)
                        e |= ((((sv[i] >> k) & 255) * wgt + ((dv[i] >> k) & 255) * (255 - wgt)) >> 8) << k;
                }
                EXPECT_EQ(out[i], e) << i;
            }
        }
}

TEST(CopyEngine, ConvertedCopyClipsToTheImageNotTheClipRect)
{
    // Another depth: the whole image, whatever ClipRect says.
    TDIBSurface s15, d;
    MakeSurface(s15, 4, 3, 15);
    FillValue(s15, 0x7FFF);
    MakeSurface(d, 4, 3, 24);
    // This clip stays set for both copies into d, so both have to fill the twelve pixels in spite
    // of it.
    d.ClipRect = TRect{1, 1, 3, 2};
    d.DrawConverted(0, 0, s15, NoPixelValue);
    EXPECT_EQ(Pixels(d), std::vector<uint32_t>(12, 0xF8F8F8));
    // The same format above 8 bits with a key: still the image.
    TDIBSurface s24;
    MakeSurface(s24, 4, 3, 24);
    FillValue(s24, 0x123456);
    // Key 0 matches no pixel of the source. It only selects the keyed path, which ignores ClipRect
    // even though the formats are equal.
    d.DrawConverted(0, 0, s24, 0);
    EXPECT_EQ(Pixels(d), std::vector<uint32_t>(12, 0x123456));
    // A palette source of the same depth and table is a plain copy and keeps to ClipRect.
    TDIBSurface p, q;
    MakeSurface(p, 4, 3, 8);
    FillValue(p, 7);
    MakeSurface(q, 4, 3, 8);
    q.ClipRect = TRect{1, 1, 3, 2};
    // Neither table has been touched since the two surfaces were made, so indices pass through
    // raw. Only columns 1 and 2 of row 1 lie inside the clip.
    q.DrawConverted(0, 0, p, NoPixelValue);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Px(q, x, y), (x >= 1 && x < 3 && y == 1) ? 7u : 0u) << x << "," << y;
    // Another table: mapped over the whole image.
    p.ColorTable[7] = TRGBQuad{1, 2, 3, 0};
    p.ApplyColorTable();
    MakeSurface(q, 4, 3, 8);
    q.ClipRect = TRect{1, 1, 3, 2};
    q.ColorTable[9] = TRGBQuad{1, 2, 3, 0};
    q.ApplyColorTable();
    // Entry 7 of p and entry 9 of q now hold the same colour, so index 7 has to arrive as 9. The
    // differing tables alone turn the clipped plain copy above into a mapped one over the whole
    // image.
    q.DrawConverted(0, 0, p, NoPixelValue);
    EXPECT_EQ(Pixels(q), std::vector<uint32_t>(12, 9u));
}

namespace {

// Gives a surface a plane with one value throughout. The plane is created first because the fill
// dereferences the pointer to it.
void AlphaAll(TDIBSurface& S, uint32_t A)
{
    S.CreateAlphaPlane();
    FillValue(*S.GetAlphaPlane(), A);
}

}  // namespace

// An alpha plane smaller than its surface: the pixels it does not cover are left alone by
// the alpha copy, whether or not the source has to be converted, and an assigned plane is 0
// there.
TEST(CopyEngine, AlphaPlaneSmallerThanItsSurface)
{
    for (int depth : {15, 24}) {
        SCOPED_TRACE(depth);
        TDIBSurface s, d;
        MakeSurface(s, 4, 2, depth);
        FillValue(s, MaxValue(depth));
        s.CreateAlphaPlane();
        // The plane now covers only the first two pixels of the top row of a 4 x 2 image, so six
        // pixels have no alpha of their own.
        s.GetAlphaPlane()->SetSize(2, 1, 8);
        FillValue(*s.GetAlphaPlane(), 255);
        MakeSurface(d, 4, 2, 24);
        d.DrawAlpha(0, 0, s, TRect{0, 0, 4, 2}, 255);
        // The 15-bit source has to be converted to reach the 24-bit destination and gives 248 per
        // channel; the 24-bit one needs no conversion. Both must stop at the edge of the plane.
        const uint32_t w = depth == 15 ? 0xF8F8F8 : 0xFFFFFF;
        EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{w, w, 0, 0, 0, 0, 0, 0}));
    }
    TDIBSurface s, d;
    MakeSurface(s, 4, 2, 24, 5);
    s.CreateAlphaPlane();
    s.GetAlphaPlane()->SetSize(2, 2, 8);
    FillValue(*s.GetAlphaPlane(), 200);
    MakeSurface(d, 4, 2, 24);
    AlphaAll(d, 77);  // a plane of the right size is kept: its old bytes must not stay
    d.AssignRect(s, TRect{0, 0, 4, 2}, true);
    ASSERT_TRUE(d.HasAlphaPlane());
    // The 2 x 2 plane fills the left half of each row, and the right half must be 0 rather than
    // the 77 written before.
    EXPECT_EQ(Pixels(*d.GetAlphaPlane()), (std::vector<uint32_t>{200, 200, 0, 0, 200, 200, 0, 0}));
}

// Keyed opacity copies at palette depths: a cell of the dither is written unless the source
// pixel is the key (at 1 bit key 0 keeps the cleared bits, key 1 the set ones), on random
// pixels drawn at a position off the grid and from inside the source.
TEST(CopyEngine, KeyedDitherAtPaletteDepths)
{
    // The opacities give levels 0, 6 and 14. Key 300 lies above the largest 8-bit value and so
    // matches nothing at these depths, and key 3 matches nothing at 1 bit; both then have to
    // behave like a copy without a key.
    for (int depth : {1, 4, 8})
        for (int o : {7, 100, 239})
            for (int64_t key : {int64_t(0), int64_t(1), int64_t(3), int64_t(300)}) {
                SCOPED_TRACE(testing::Message() << "depth " << depth << " opacity " << o << " key " << key);
                TDIBSurface s, d;
                MakeSurface(s, 9, 7, depth, 61);
                MakeSurface(d, 10, 9, depth, 62);
                const auto sv = Pixels(s);
                auto expected = Pixels(d);
                const TRect sr{1, 2, 9, 7};
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 10; ++x) {
                        // The copy starts at 3, 1 with the source corner at 1, 2, so destination
                        // pixel 3, 1 reads source pixel 1, 2. Source and destination thus stand at
                        // different places in the 4 x 4 pattern.
                        const int sx = x - 3 + sr.Left, sy = y - 1 + sr.Top;
                        if (sx < sr.Left || sx >= sr.Right || sy < sr.Top || sy >= sr.Bottom)
                            continue;
                        const uint32_t v = sv[size_t(sy * 9 + sx)];
                        // The cell is chosen by the destination coordinates and the key by the
                        // source value, and a pixel is written only if both allow it.
                        if (BayerMatrix4[y % 4][x % 4] <= o / 16 && int64_t(v) != key)
                            expected[size_t(y * 10 + x)] = v;
                    }
                d.DrawOpacity(3, 1, s, sr, key, o);
                EXPECT_EQ(Pixels(d), expected);
            }
}
