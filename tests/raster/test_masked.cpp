// Masked copies, alpha-plane painting with the per-stroke done mask, fills, tiles and
// colour replacement.
#include "tests/raster/copy_fixtures.h"

#include "platform/sysutils.h"

using namespace kvtest;

namespace {

// Irregular mask pattern with period 7 in both directions. Row 0 is set at x = 0, 3, 5 and 7: x =
// 3 gives 9 % 7 = 2, while x = 1 gives 3 and is clear. For negative sums C++'s % yields zero or
// less, which would count as set, so callers must reject coordinates outside the mask before
// asking.
bool Checker(int x, int y) { return ((x * 3 + y * 5) % 7) < 3; }

void AlphaAll(TDIBSurface& S, uint32_t A)
{
    // The plane has to exist before the next line dereferences it.
    S.CreateAlphaPlane();
    FillValue(*S.GetAlphaPlane(), A);
}

uint32_t AlphaAt(const TDIBSurface& S, int X, int Y) { return Px(*S.GetAlphaPlane(), X, Y); }

}  // namespace

TEST(MaskedDrawing, MaskedCopyAtEveryDepthWithOffsets)
{
    // X, Y is the place in the destination, SR the part of the source, and MX, MY the mask pixel
    // that belongs to SR's top left corner.
    struct Case {
        int X, Y;
        TRect SR;
        int MX, MY;
    };
    // The rows cover no offset, a source rectangle with a mask offset, a position left of and
    // above the image, and a negative mask offset on a copy that overruns the right and bottom
    // edges. In the last row source columns 0 to 2 fall before the mask, so the first column that
    // can be written is x = 8.
    const Case cases[] = {{0, 0, {0, 0, 9, 6}, 0, 0}, {3, 1, {1, 2, 9, 6}, 2, 0}, {-2, -1, {0, 0, 9, 6}, 1, 3},
                          {5, 4, {0, 0, 9, 6}, -3, -2}};
    for (int depth : AllDepths)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " at " << c.X << "," << c.Y);
            TDIBSurface s, d, m;
            MakeSurface(s, 9, 6, depth, 61);
            MakeSurface(d, 10, 8, depth, 62);
            // One column narrower than the 9-pixel source, so unoffset copies also reach past the
            // mask's right edge.
            MakeMask(m, 8, 7, Checker);
            // Starts as the untouched destination, so each pixel skipped below is expected to keep
            // its old value.
            auto expected = Pixels(d);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 10; ++x) {
                    // Walks back from the destination pixel to its source and mask pixels. In the
                    // second case destination (4, 1) comes from source (2, 2) and mask (3, 0),
                    // which is set, so it is copied.
                    const int sx = x - c.X + c.SR.Left, sy = y - c.Y + c.SR.Top;
                    const int mx = c.MX + sx - c.SR.Left, my = c.MY + sy - c.SR.Top;
                    if (sx < c.SR.Left || sx >= c.SR.Right || sy < c.SR.Top || sy >= c.SR.Bottom)
                        continue;
                    // Beyond the mask counts as clear. The bounds tests stand before Checker
                    // because of its behaviour on negative coordinates.
                    if (mx < 0 || my < 0 || mx >= 8 || my >= 7 || !Checker(mx, my))
                        continue;
                    expected[size_t(y * 10 + x)] = Px(s, sx, sy);
                }
            d.DrawMaskedRect(c.X, c.Y, s, c.SR, m, c.MX, c.MY);
            EXPECT_EQ(Pixels(d), expected);
        }
}

// Each row uses surfaces of a single colour and alpha, so one expected pixel and one expected
// alpha describe all painted positions. In the comments of the table D is the coverage, opacity x
// source alpha div 255, or the opacity alone when there is no source alpha.
TEST(MaskedDrawing, StrokePaintingWithCoverageAndDoneMask)
{
    struct Case {
        int Depth;
        uint32_t D, S;
        int OldAlpha, SrcAlpha;  // SrcAlpha -1: no source alpha
        int Opacity;
        // When set, the alpha plane stays as it is and D itself serves as the blend weight or, on
        // palette surfaces, as the value compared with 128.
        bool KeepAlpha;
        uint32_t ExpectedPixel;
        int ExpectedAlpha;
    };
    // Divisions truncate, so the expected values depend on the order of the operations. An old
    // alpha of 10 with D = 128 becomes 10 + 31360 div 255 = 132. In the 15-bit row each channel is
    // 31 x 128 div 255 = 15, which packs to 0x3DEF.
    const Case cases[] = {
        // Palette layer, alpha 0: alpha becomes 100 and the share 255 writes the colour.
        {8, 3, 9, 0, -1, 100, false, 9, 100},
        // Share 100 x 255 div 221 = 115 < 128: colour kept.
        {8, 3, 9, 200, -1, 100, false, 3, 221},
        {4, 3, 9, 0, -1, 100, true, 3, 0},    // kept alpha: D = 100 < 128
        {1, 0, 1, 0, -1, 200, true, 1, 0},
        // 24 bits, alpha 200: 200 + 100 x 55 div 255 = 221, colour blended by 100.
        {24, 0x000000, 0xFFFFFF, 200, -1, 100, false, 0x646464, 221},
        // Alpha 0 on the layer: the colour is written as it is.
        {24, 0x000000, 0xFFFFFF, 0, -1, 100, false, 0xFFFFFF, 100},
        // Kept alpha blends by D even where the alpha is 0.
        {24, 0x000000, 0xFFFFFF, 0, -1, 100, true, 0x646464, 0},
        // Source alpha 128 at opacity 255: D = 128.
        {24, 0x000000, 0xFFFFFF, 10, 128, 255, false, 0x808080, 10 + 128 * 245 / 255},
        // 16 bits blend only below opacity 255.
        {16, 0x0000, 0xFFFF, 10, 128, 255, false, 0xFFFF, 10 + 128 * 245 / 255},
        {15, 0x0000, 0x7FFF, 10, -1, 128, false, 0x3DEF, 10 + 128 * 245 / 255},
        // The 16-bit blend divides by 255: 247 x 31 div 255 = 30.
        {16, 0x0000, 0x001F, 10, -1, 247, false, 0x001E, 10 + 247 * 245 / 255},
        // Source alpha 255 at opacity 255: D = 255 x 255 div 255 = 255, a plain write.
        {24, 0x000000, 0xFFFFFF, 10, 255, 255, false, 0xFFFFFF, 255},
        // 32 bits: the 24-bit rule on the colour bytes, fourth byte kept.
        {32, 0xAA000000u, 0x55FFFFFFu, 200, -1, 100, false, 0xAA646464u, 221},
        {32, 0xAA000000u, 0x55FFFFFFu, 0, -1, 100, false, 0x55FFFFFFu, 100},
        // Source alpha 1 at opacity 100: D = 0, nothing, done bit stays clear.
        {24, 0x123456, 0xFFFFFF, 50, 1, 100, false, 0x123456, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.Depth << " opacity " << c.Opacity);
        TDIBSurface s, d, m, done, sa;
        MakeSurface(s, 3, 2, c.Depth);
        FillValue(s, c.S);
        MakeSurface(d, 3, 2, c.Depth);
        FillValue(d, c.D);
        AlphaAll(d, uint32_t(c.OldAlpha));
        // Column 1 is the control: it must keep its colour, alpha and clear done bit.
        MakeMask(m, 3, 2, [](int x, int) { return x != 1; });
        // Must start clear, because a set bit keeps the pixel from being painted.
        MakeMask(done, 3, 2, [](int, int) { return false; });
        // Stays null for rows without source alpha; the coverage is then the opacity alone.
        const TDIBSurface* alpha = nullptr;
        if (c.SrcAlpha >= 0) {
            MakeSurface(sa, 3, 2, 8);
            FillValue(sa, uint32_t(c.SrcAlpha));
            alpha = &sa;
        }
        d.DrawMaskedAlpha(0, 0, s, alpha, TRect{0, 0, 3, 2}, m, done, 0, 0, c.Opacity, c.KeepAlpha);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const bool in = x != 1;
                EXPECT_EQ(Px(d, x, y), in ? c.ExpectedPixel : c.D) << x;
                EXPECT_EQ(AlphaAt(d, x, y), uint32_t(in ? c.ExpectedAlpha : c.OldAlpha)) << x;
                // The done bit follows the coverage, not a visible change. The 4-bit row with kept
                // alpha leaves both colour and alpha alone, yet D = 100 still marks the pixel.
                // With source alpha 1 at opacity 100, D = 100 div 255 = 0 and the bit stays clear.
                const bool painted = in && !(c.SrcAlpha >= 0 && c.Opacity * c.SrcAlpha / 255 == 0);
                EXPECT_EQ(Px(done, x, y), painted ? 1u : 0u) << x;
            }
        // A second dab of the same stroke changes nothing.
        const auto pixels = Pixels(d), alphas = Pixels(*d.GetAlphaPlane());
        // With source alpha 1 no done bit was set, so a repeat would show nothing about the done
        // mask.
        if (c.SrcAlpha != 1) {
            // The done mask from the first dab is passed again on purpose. Without it an alpha of
            // 221 would climb to 221 + 100 x 34 div 255 = 234.
            d.DrawMaskedAlpha(0, 0, s, alpha, TRect{0, 0, 3, 2}, m, done, 0, 0, c.Opacity, c.KeepAlpha);
            EXPECT_EQ(Pixels(d), pixels);
            EXPECT_EQ(Pixels(*d.GetAlphaPlane()), alphas);
        }
    }
}

TEST(MaskedDrawing, MaskedAlphaWithoutPlaneOrOpacity)
{
    TDIBSurface s, d, m, done;
    MakeSurface(s, 4, 1, 24);
    FillValue(s, 0xFFFFFF);
    MakeSurface(d, 4, 1, 24);
    MakeMask(m, 4, 1, [](int x, int) { return x < 2; });
    MakeMask(done, 4, 1, [](int, int) { return false; });
    // Opacity 0 paints nothing, even where the mask is set.
    d.DrawMaskedAlpha(0, 0, s, nullptr, TRect{0, 0, 4, 1}, m, done, 0, 0, 0, false);
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0, 0, 0, 0}));
    // Without an alpha plane: the plain masked copy, no done bits.
    d.DrawMaskedAlpha(0, 0, s, nullptr, TRect{0, 0, 4, 1}, m, done, 0, 0, 10, false);
    // The opacity of 10 plays no part here: masked pixels become full white instead of a faint
    // blend.
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF, 0, 0}));
    EXPECT_EQ(Pixels(done), (std::vector<uint32_t>{0, 0, 0, 0}));
    // A source alpha of another depth is refused, not taken as full coverage.
    TDIBSurface bad;
    MakeSurface(bad, 4, 1, 24);
    // Made anew so that the white pixels from the copy above are gone and a write by the refused
    // call would show.
    MakeSurface(d, 4, 1, 24);
    AlphaAll(d, 0);
    EXPECT_THROW(d.DrawMaskedAlpha(0, 0, s, &bad, TRect{0, 0, 4, 1}, m, done, 0, 0, 100, false),
                 EInvalidGraphicOperation);
    // The refusal has to come before any pixel or alpha is written.
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(Pixels(*d.GetAlphaPlane()), (std::vector<uint32_t>{0, 0, 0, 0}));
}

// One alpha plane runs through all the steps, so the numbers of each step build on the one before.
// Changing an early value shifts the expectations after it.
TEST(AlphaPainting, EraseSetAndAdd)
{
    TDIBSurface d, m, done;
    MakeSurface(d, 4, 2, 24);
    AlphaAll(d, 255);
    MakeMask(m, 4, 2, [](int x, int) { return x >= 1; });
    MakeMask(done, 4, 2, [](int, int) { return false; });
    d.EraseAlphaMasked(0, 0, 4, 2, &m, done, 0, 0, 128);  // 255 x 127 shr 8
    // Column 0 is outside the mask and keeps its full alpha.
    EXPECT_EQ(AlphaAt(d, 0, 0), 255u);
    EXPECT_EQ(AlphaAt(d, 1, 0), 126u);
    // Erasing again without the done mask would give 126 x 127 shr 8 = 62.
    d.EraseAlphaMasked(0, 0, 4, 2, &m, done, 0, 0, 128);  // done: once per stroke
    EXPECT_EQ(AlphaAt(d, 1, 1), 126u);
    // A cleared done mask stands for a new stroke; with the old one the next erase would skip
    // columns 1 to 3.
    MakeMask(done, 4, 2, [](int, int) { return false; });
    // A null mask covers the whole rectangle, and strength 255 leaves the factor 255 - 255 = 0, so
    // the plane ends at zero.
    d.EraseAlphaMasked(0, 0, 4, 2, nullptr, done, 0, 0, 255);
    EXPECT_EQ(Pixels(*d.GetAlphaPlane()), (std::vector<uint32_t>(8, 0)));
    MakeMask(done, 4, 2, [](int, int) { return false; });
    // Strength 0 must not use up the stroke: the pixels stay free for a later dab.
    d.EraseAlphaMasked(0, 0, 4, 2, nullptr, done, 0, 0, 0);
    EXPECT_EQ(Pixels(done), (std::vector<uint32_t>(8, 0)));

    d.SetAlphaMasked(1, 0, 3, 2, &m, 0, 0, 77);  // mask at offset 0: mask x = dest x - 1
    // Mask column 0 is clear and lands on x = 1, so 77 appears from x = 2 on. Column 0 lies
    // outside the rectangle.
    EXPECT_EQ(Pixels(*d.GetAlphaPlane()), (std::vector<uint32_t>{0, 0, 77, 77, 0, 0, 77, 77}));
    d.AddAlphaMasked(0, 0, 4, 2, nullptr, 0, 0, 100);  // A + 100 x (255 - A) div 255
    EXPECT_EQ(AlphaAt(d, 0, 0), 100u);
    // 17800 div 255 = 69, so the alpha becomes 146.
    EXPECT_EQ(AlphaAt(d, 2, 0), 77u + 100u * 178u / 255u);
    // A negative amount is ignored; it does not lower the alpha.
    d.AddAlphaMasked(0, 0, 4, 2, nullptr, 0, 0, -50);
    EXPECT_EQ(AlphaAt(d, 0, 0), 100u);
}

TEST(AlphaPainting, PixelCoverage)
{
    struct Case {
        int Depth;
        uint32_t D, V;
        int OldAlpha, Coverage;
        uint32_t ExpectedPixel;
        int ExpectedAlpha;
    };
    // Coverage first raises the alpha, then the colour is blended by the share, coverage x 255 div
    // new alpha. From alpha 0 the share is 255 and the colour is written whole; on alpha 255 it
    // equals the coverage. Coverage 0 changes nothing and 400 acts as 255. In the 32-bit row the
    // fourth byte ends as 0 and not as the old 0x77, unlike the blended stroke rows, which keep
    // theirs.
    const Case cases[] = {
        {8, 3, 9, 0, 100, 9, 100},                // share 255
        {8, 3, 9, 200, 100, 3, 221},              // share 115
        {24, 0x000000, 0xFFFFFF, 0, 100, 0xFFFFFF, 100},
        {24, 0x000000, 0xFFFFFF, 255, 100, 0x646464, 255},  // share 100
        {24, 0x000000, 0xFFFFFF, 255, 255, 0xFFFFFF, 255},
        {32, 0x77000000u, 0x00FFFFFFu, 255, 100, 0x00646464u, 255},
        {16, 0x0000, 0xFFFF, 255, 128, 0x7BEF, 255},
        {16, 0x0000, 0x001F, 255, 247, 0x001E, 255},  // share 247: 247 x 31 div 255
        {24, 0x000000, 0xFFFFFF, 50, 0, 0x000000, 50},
        {24, 0x000000, 0xFFFFFF, 50, 400, 0xFFFFFF, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.Depth << " coverage " << c.Coverage);
        TDIBSurface d;
        MakeSurface(d, 2, 2, c.Depth);
        FillValue(d, c.D);
        AlphaAll(d, uint32_t(c.OldAlpha));
        d.PaintPixelCoverage(1, 1, c.V, c.Coverage);
        EXPECT_EQ(Px(d, 1, 1), c.ExpectedPixel);
        EXPECT_EQ(AlphaAt(d, 1, 1), uint32_t(c.ExpectedAlpha));
        // A neighbour must keep its colour, since the call paints a single pixel.
        EXPECT_EQ(Px(d, 0, 0), c.D);
    }
    TDIBSurface d;
    MakeSurface(d, 2, 2, 24);
    AlphaAll(d, 200);
    d.EraseAlphaPixel(0, 0, 128);
    // 25400 div 256 = 99; for these unsigned values the division equals a shift right by 8.
    EXPECT_EQ(AlphaAt(d, 0, 0), 200u * 127u / 256u);
    d.SetAlphaPixel(1, 0, 9);
    EXPECT_EQ(AlphaAt(d, 1, 0), 9u);
    // The clip rectangle plays no part: pixels outside it are painted all the same.
    MakeSurface(d, 3, 3, 24);
    FillValue(d, 0);
    AlphaAll(d, 200);
    // Only pixel (0, 0) is inside this clip, so the three calls that follow all aim outside it.
    d.ClipRect = TRect{0, 0, 1, 1};
    d.PaintPixelCoverage(2, 2, 0xFFFFFF, 255);
    d.EraseAlphaPixel(1, 2, 128);
    d.SetAlphaPixel(2, 0, 7);
    EXPECT_EQ(Px(d, 2, 2), 0xFFFFFFu);
    EXPECT_EQ(AlphaAt(d, 2, 2), 255u);
    EXPECT_EQ(AlphaAt(d, 1, 2), 200u * 127u / 256u);
    EXPECT_EQ(AlphaAt(d, 2, 0), 7u);
    // Also outside the clip but addressed by none of the calls, so it shows that they touched
    // nothing else here.
    EXPECT_EQ(AlphaAt(d, 1, 1), 200u);
    // Outside the image nothing happens (no scan-line error, no stray write).
    const auto before = Pixels(d), beforeAlpha = Pixels(*d.GetAlphaPlane());
    for (int p : OddPositions) {
        // Positions 0 to 2 are inside the 3 x 3 image and would really be painted. For the rest,
        // each call below has at least one coordinate outside.
        if (p >= 0 && p < 3)
            continue;
        d.PaintPixelCoverage(p, 0, 0, 100);
        d.PaintPixelCoverage(0, p, 0, 100);
        d.EraseAlphaPixel(0, p, 100);
        d.EraseAlphaPixel(p, 1, 100);
        d.SetAlphaPixel(p, p, 1);
        d.SetAlphaPixel(1, p, 1);
    }
    EXPECT_EQ(Pixels(d), before);
    EXPECT_EQ(Pixels(*d.GetAlphaPlane()), beforeAlpha);
}

TEST(Fills, PlainFillAtEveryDepth)
{
    for (int depth : AllDepths) {
        SCOPED_TRACE(depth);
        TDIBSurface d;
        MakeSurface(d, 19, 5, depth, 71);
        // The fill reaches to the image's edges even though ClipRect is smaller.
        d.ClipRect = TRect{2, 0, 16, 4};
        // The value is fitted to the depth, so it can be compared directly with what is read back.
        const uint32_t v = Pattern(depth, 99, 99, 72);
        auto expected = Pixels(d);
        for (int y = 1; y < 5; ++y)
            for (int x = 3; x < 19; ++x)
                expected[size_t(y * 19 + x)] = depth == 15 ? (v & 0x7FFF) : v;
        // At 15 bits the unused top bit is set in the argument but expected clear in the image.
        // The rectangle runs past the 19 x 5 surface on the right and below and must be cut there.
        d.FillRect(TRect{3, 1, 40, 9}, v | (depth == 15 ? 0x8000 : 0));
        EXPECT_EQ(Pixels(d), expected);
    }
    // 4 bits from x = 3 to 8: low nibble of byte 1, whole bytes 2 and 3, nothing else.
    TDIBSurface d;
    MakeSurface(d, 12, 1, 4);
    // Two pixels share a byte, the left one in the high nibble. Pixel 3 is therefore the low half
    // of byte 1, and since the right edge is exclusive, pixel 7 ends byte 3.
    d.FillRect(TRect{3, 0, 8, 1}, 0xA);
    const uint8_t* row = d.GetScanLineReadOnly(0);
    EXPECT_EQ(row[0], 0x00);
    EXPECT_EQ(row[1], 0x0A);
    EXPECT_EQ(row[2], 0xAA);
    EXPECT_EQ(row[3], 0xAA);
    EXPECT_EQ(row[4], 0x00);
    // 1 bit across partial bytes.
    TDIBSurface b;
    MakeSurface(b, 24, 1, 1);
    // The leftmost pixel is a byte's top bit. Pixels 5 to 7 give 0x07, 8 to 15 fill byte 1, and 16
    // to 18 give 0xE0, so the fill must keep the other bits of both end bytes.
    b.FillRect(TRect{5, 0, 19, 1}, 1);
    row = b.GetScanLineReadOnly(0);
    EXPECT_EQ(row[0], 0x07);
    EXPECT_EQ(row[1], 0xFF);
    EXPECT_EQ(row[2], 0xE0);
}

TEST(Fills, OpacityFill)
{
    struct Case {
        int Depth;
        uint32_t D, V;
        int Opacity;
        uint32_t Expected;
    };
    // Each channel is ((255 - o) x old + o x new) div 255, so white over black at 128 gives 0x80,
    // and filling with the colour already there loses nothing to rounding. At 32 bits a blend
    // keeps the fourth byte 0xAB, but opacity 255 is a plain write and takes the whole word.
    const Case cases[] = {
        {24, 0x000000, 0xFFFFFF, 128, 0x808080}, {24, 0x204060, 0x204060, 77, 0x204060},
        {15, 0x0000, 0x7FFF, 128, 0x3DEF},       {16, 0x0000, 0xFFFF, 128, 0x7BEF},
        {32, 0xAB000000u, 0x00FFFFFFu, 128, 0xAB808080u}, {24, 0x123456, 0xFFFFFF, 0, 0x123456},
        {32, 0xAB123456u, 0xFFFFFF, 255, 0x00FFFFFFu},
        {16, 0x0000, 0x001F, 247, 0x001E},  // 247 x 31 div 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.Depth << " opacity " << c.Opacity);
        TDIBSurface d;
        MakeSurface(d, 3, 2, c.Depth);
        FillValue(d, c.D);
        d.ClipRect = TRect{1, 0, 2, 1};  // not used by the fills
        // The rectangle overlaps the 3 x 2 image on all sides, so after cutting, all six pixels
        // must hold the expected value.
        d.FillRectOpacity(TRect{-1, -1, 5, 5}, c.V, c.Opacity);
        for (uint32_t v : Pixels(d))
            EXPECT_EQ(v, c.Expected);
    }
    // Palette indices cannot be mixed like colours, so even opacity 1 writes the index.
    for (int depth : {1, 4, 8})
        for (int o : {1, 16, 100, 240}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " opacity " << o);
            TDIBSurface d;
            MakeSurface(d, 8, 8, depth);
            d.FillRectOpacity(TRect{0, 0, 8, 8}, 1, o);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    EXPECT_EQ(Px(d, x, y), 1u);  // palette images fill plainly
        }
}

TEST(Tiles, FillTiledWithPhase)
{
    for (int depth : AllDepths) {
        SCOPED_TRACE(depth);
        TDIBSurface tile, d;
        MakeSurface(tile, 4, 3, depth, 81);
        MakeSurface(d, 11, 8, depth);
        const TRect r{1, 2, 10, 8};
        // The phase is the tile position shown at the rectangle's top left corner, wrapped into
        // the tile: -1 becomes column 3 of 4 and 5 becomes row 2 of 3. Negative phases need real
        // wrapping, as -1 % 4 is -1 in C++.
        d.FillTiled(r, tile, -1, 5);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 11; ++x) {
                const bool in = x >= 1 && x < 10 && y >= 2;
                // Tile column 3 at the left edge (phase -1), row 2 at the top (phase 5).
                const uint32_t e = in ? Px(tile, (x - 1 + 3) % 4, (y - 2 + 2) % 3) : 0;
                EXPECT_EQ(Px(d, x, y), e) << x << "," << y;
            }
        // A clip cutting the rectangle keeps the phase of the uncut one.
        TDIBSurface c;
        MakeSurface(c, 11, 8, depth);
        // At the clip's left edge x = 4 the tile column must be (4 - 1 + 3) % 4 = 2. Starting the
        // pattern afresh at the clip would put column 3 there.
        c.ClipRect = TRect{4, 3, 9, 7};
        c.FillTiled(r, tile, -1, 5);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 11; ++x) {
                const bool in = x >= 4 && x < 9 && y >= 3 && y < 7;
                // Compared with the unclipped result above, so d must keep its content until here.
                EXPECT_EQ(Px(c, x, y), in ? Px(d, x, y) : 0u) << x << "," << y;
            }
    }
    // A tile of another depth is converted.
    TDIBSurface t8, d24;
    MakeSurface(t8, 2, 1, 8);
    // The quad holds blue, green, red in that order, hence 0x102030 as the 24-bit value.
    t8.ColorTable[1] = TRGBQuad{0x30, 0x20, 0x10, 0};
    t8.ApplyColorTable();
    SetPx(t8, 1, 0, 1);
    MakeSurface(d24, 4, 1, 24);
    d24.FillTiled(TRect{0, 0, 4, 1}, t8, 0, 0);
    EXPECT_EQ(Pixels(d24), (std::vector<uint32_t>{0, 0x102030, 0, 0x102030}));
}

TEST(Tiles, DevicePiecesAndCanvasTiling)
{
    TDIBSurface tile;
    MakeSurface(tile, 4, 3, 8, 91);
    // The blit callback records position, source part and raster operation, so the test checks the
    // pieces without a real device.
    std::vector<std::tuple<int, int, TRect, uint32_t>> pieces;
    auto blit = [&](int x, int y, const TRect& r, uint32_t op) { pieces.emplace_back(x, y, r, op); };
    // The rectangle starts at x = 2, so the first piece takes tile columns 2 and 3. The next
    // starts at x = 4 and is cut to three columns by the limit 7. Rows 1 and 2 come first, then
    // row 0 for y = 3. The origin 100, 200 is added to the positions only and does not shift the
    // pattern.
    TileDIBToDC(tile, blit, 100, 200, 7, 100, TRect{2, 1, 9, 4});
    // Phase from the rectangle's own position: column 2, row 1; cut at LimitX 7.
    const std::vector<std::tuple<int, int, TRect, uint32_t>> expected = {
        {102, 201, TRect{2, 1, 4, 3}, TDIBSurface::SRCCOPY}, {104, 201, TRect{0, 1, 3, 3}, TDIBSurface::SRCCOPY},
        {102, 203, TRect{2, 0, 4, 1}, TDIBSurface::SRCCOPY}, {104, 203, TRect{0, 0, 3, 1}, TDIBSurface::SRCCOPY}};
    // Comparing vectors fixes the order too: left to right, then down.
    EXPECT_EQ(pieces, expected);
    pieces.clear();
    // Here phase -1 puts tile column 3 first. The next row of pieces would start at y = 3, beyond
    // the limit 2, so it is left out, while the row already begun keeps its full height of 3.
    tile.TileToDC(blit, 100, 2, TRect{0, 0, 5, 9}, 0x660046, -1, 0);
    const std::vector<std::tuple<int, int, TRect, uint32_t>> expected2 = {
        {0, 0, TRect{3, 0, 4, 3}, 0x660046u}, {1, 0, TRect{0, 0, 4, 3}, 0x660046u}};
    EXPECT_EQ(pieces, expected2);
    // No device, or a tile without pixels, draws nothing.
    const auto before = Pixels(tile);
    tile.TileToDC(nullptr, 100, 100, TRect{0, 0, 5, 9}, 0, 0, 0);
    EXPECT_EQ(Pixels(tile), before);
    pieces.clear();
    TDIBSurface none;
    none.TileToDC(blit, 100, 100, TRect{0, 0, 5, 9}, 0, 0, 0);
    EXPECT_TRUE(pieces.empty());

    // Canvas tiling anchors at the destination's origin and converts depths.
    TDIBSurface d;
    MakeSurface(d, 9, 5, 24);
    // The rectangle starts at (1, 1), but the tile's first pixel belongs to (0, 0), so pixel (1,
    // 1) shows tile pixel (1, 1). The overhang on the right and below is cut.
    TileDIBWithCanvas(tile, d, TRect{1, 1, 20, 20});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            // The 8-bit tile holds indices; the expected 24-bit value comes from its colour table.
            const TRGBQuad& q = tile.ColorTable[Px(tile, x % 4, y % 3)];
            const uint32_t e = (x >= 1 && y >= 1) ? RGBQuadValue(q) : 0;
            EXPECT_EQ(Px(d, x, y), e) << x << "," << y;
        }
}

TEST(Tiles, TileThroughMasks)
{
    TDIBSurface tile, d, m, done, ta;
    MakeSurface(tile, 2, 2, 24, 101);
    MakeSurface(d, 6, 4, 24);
    MakeMask(m, 4, 3, Checker);
    // The tile is anchored at the mask's top left corner, not at the destination's origin:
    // destination (1, 1) shows tile pixel (0, 0).
    d.DrawTileMasked(1, 1, m, tile);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const int mx = x - 1, my = y - 1;
            const bool in = mx >= 0 && my >= 0 && mx < 4 && my < 3 && Checker(mx, my);
            EXPECT_EQ(Px(d, x, y), in ? Px(tile, mx % 2, my % 2) : 0u);
        }
    // With coverage and a tile alpha.
    MakeSurface(d, 6, 4, 24);
    AlphaAll(d, 0);
    MakeMask(done, 6, 4, [](int, int) { return false; });
    // The tile alpha is one row high while the tile has two. It repeats by its own size, so its
    // single row serves each mask row.
    MakeSurface(ta, 2, 1, 8);
    SetPx(ta, 0, 0, 255);
    SetPx(ta, 1, 0, 0);
    d.DrawTileMaskedAlpha(0, 0, m, tile, &ta, done, 255, false);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Odd columns meet tile alpha 0. Their coverage is 0, so colour, alpha and done bit
            // all stay as they were.
            const bool in = Checker(x, y) && x % 2 == 0;
            EXPECT_EQ(Px(d, x, y), in ? Px(tile, x % 2, y % 2) : 0u);
            EXPECT_EQ(AlphaAt(d, x, y), in ? 255u : 0u);
            EXPECT_EQ(Px(done, x, y), in ? 1u : 0u);
        }
    TDIBSurface bad;
    MakeSurface(bad, 2, 2, 24);
    // The 24-bit tile alpha is refused just as a source alpha of the wrong depth is.
    EXPECT_THROW(d.DrawTileMaskedAlpha(0, 0, m, tile, &bad, done, 255, false), EInvalidGraphicOperation);
}

TEST(ReplaceColor, InsideTheMaskOnly)
{
    for (int depth : AllDepths) {
        SCOPED_TRACE(depth);
        TDIBSurface d, m;
        MakeSurface(d, 7, 5, depth);
        // The & applies to the last branch only and cuts the constant down to the bits of the
        // depth. At 1 bit the two values have to be 1 and 0, as 2 would not fit.
        const uint32_t oldV = depth == 1 ? 1 : MaxValue(depth) & 0x00ABCDEF;
        const uint32_t newV = depth == 1 ? 0 : 2;
        FillValue(d, oldV);
        // This pixel falls on mask pixel (1, 1), which is set, but already holds the new value. It
        // must survive the first call and be turned back by the second.
        SetPx(d, 3, 2, newV);
        MakeMask(m, 4, 3, Checker);
        d.ReplaceColor(2, 1, &m, oldV, newV);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const int mx = x - 2, my = y - 1;
                const bool in = mx >= 0 && my >= 0 && mx < 4 && my < 3 && Checker(mx, my);
                const uint32_t before = (x == 3 && y == 2) ? newV : oldV;
                // A 1-bit surface is left unchanged.
                EXPECT_EQ(Px(d, x, y), depth != 1 && in ? newV : before) << x << "," << y;
            }
        // With a null mask the whole image is searched, so the pixel that started with the new
        // value changes as well and all 7 x 5 pixels end at the old value.
        d.ReplaceColor(0, 0, nullptr, newV, oldV);
        if (depth != 1) {
            EXPECT_EQ(Pixels(d), std::vector<uint32_t>(35, oldV));
        }
    }
    // 24 bits compare the three bytes with bits 0-23 of the old value; 32 bits the whole word.
    TDIBSurface d24, d32;
    MakeSurface(d24, 2, 1, 24);
    SetPx(d24, 0, 0, 0x123456);
    d24.ReplaceColor(0, 0, nullptr, 0xFF123456u, 0x654321);
    EXPECT_EQ(Pixels(d24), (std::vector<uint32_t>{0x654321, 0}));
    MakeSurface(d32, 2, 1, 32);
    SetPx(d32, 0, 0, 0x00123456);
    // The fourth bytes differ, 0x00 against 0xFF, so nothing matches and the pixel stays.
    d32.ReplaceColor(0, 0, nullptr, 0xFF123456u, 7);
    EXPECT_EQ(Pixels(d32), (std::vector<uint32_t>{0x00123456, 0}));
}

TEST(MaskedDrawing, OnionSkinBlend)
{
    TDIBSurface s, d, m;
    MakeSurface(s, 4, 2, 24);
    FillValue(s, 0xFFFFFF);
    MakeSurface(d, 4, 2, 24);
    FillValue(d, 0x000000);
    MakeMask(m, 4, 2, [](int x, int) { return x >= 2; });
    // Called on the source, with the destination as an argument, the reverse of the other masked
    // copies in these tests. White over black at 128 gives 255 x 128 shr 8 = 127, or 0x7F.
    s.DrawMaskedOpacity24(0, 0, d, m, TRect{0, 0, 4, 2}, 128);
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0, 0, 0x7F7F7F, 0x7F7F7F, 0, 0, 0x7F7F7F, 0x7F7F7F}));
    // The shift formula applied at opacity 0 would turn 127 into 127 x 255 shr 8 = 126, so zero
    // has to leave early.
    s.DrawMaskedOpacity24(0, 0, d, m, TRect{0, 0, 4, 2}, 0);  // opacity 0: no darkening
    EXPECT_EQ(Px(d, 2, 0), 0x7F7F7Fu);
    // Placed one pixel right: the mask is read at source coordinates, the rule per byte is
    // (o x s + (255 - o) x d) shr 8.
    FillValue(d, 0x102030);
    SetPx(s, 1, 0, 0x80C0F0);
    MakeMask(m, 4, 2, [](int x, int y) { return x == 1 && y == 0; });
    // Source pixel (1, 0) lands on destination (2, 0). Reading the mask at destination coordinates
    // would pick source pixel (0, 0) instead.
    s.DrawMaskedOpacity24(1, 0, d, m, TRect{0, 0, 4, 2}, 200);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t e = 0x102030;
            if (x == 2 && y == 0) {
                e = 0;
                // Byte by byte: blue is (200 x 240 + 55 x 48) shr 8 = 197, green 156 and red 103,
                // so the pixel becomes 0x679CC5.
                for (int k = 0; k < 24; k += 8)
                    e |= ((200 * ((0x80C0F0u >> k) & 255) + 55 * ((0x102030u >> k) & 255)) >> 8) << k;
            }
            EXPECT_EQ(Px(d, x, y), e) << x << "," << y;
        }
    // At 255 and above the source is copied exactly, as by the other opacity copies (the
    // blend's shift by 8 would turn white into 254); only masked pixels change.
    for (int o : {255, 256, 1000}) {
        SCOPED_TRACE(o);
        SetPx(s, 0, 0, 0xFF8001);
        SetPx(s, 1, 0, 0x00FF7F);
        FillValue(d, 0x5A5A5A);
        MakeMask(m, 4, 2, [](int x, int y) { return x < 2 && y == 0; });
        s.DrawMaskedOpacity24(0, 0, d, m, TRect{0, 0, 4, 2}, o);
        EXPECT_EQ(Px(d, 0, 0), 0xFF8001u);
        EXPECT_EQ(Px(d, 1, 0), 0x00FF7Fu);
        EXPECT_EQ(Px(d, 2, 0), 0x5A5A5Au);
        EXPECT_EQ(Px(d, 0, 1), 0x5A5A5Au);
    }
}

// Every routine of this group with rectangles, positions and offsets partly or wholly
// outside the images, masks smaller than the copy, and a clip past the image.
TEST(MaskedDrawing, RectanglesOutsideTheImagesStayClean)
{
    for (int depth : AllDepths) {
        TDIBSurface s, m, sa, tile;
        MakeSurface(s, 7, 5, depth, 111);
        MakeMask(m, 3, 4, Checker);
        MakeSurface(sa, 5, 3, 8, 112);
        MakeSurface(tile, 3, 2, depth, 113);
        for (const TRect& r : OddRects)
            for (int p : OddPositions) {
                // Negating INT32_MIN overflows, which is undefined for signed integers, so the
                // largest value stands in for it.
                const int q = p == INT32_MIN ? INT32_MAX : -p;
                TDIBSurface d, done;
                MakeSurface(d, 6, 4, depth, 114);
                AlphaAll(d, 40);
                MakeMask(done, 5, 3, [](int, int) { return false; });
                // Inside the 6 x 4 image this leaves columns 1 to 5 and rows 0 to 2. Column 0 and
                // row 3 are the pixels checked afterwards.
                d.ClipRect = TRect{1, -10, 50, 3};
                const auto old = Pixels(d);
                // All calls work on the same surface, and their combined result inside the clip is
                // not compared. What counts is that extreme arguments neither fail nor write
                // pixels outside the clip.
                d.DrawMaskedRect(p, 1, s, r, m, p, q);
                d.DrawMasked(1, p, s, m);
                // The source alpha is 5 x 3, smaller than the 7 x 5 source, and the mask and done
                // mask are small too, so the copy runs past each of them at some point.
                d.DrawMaskedAlpha(p, 0, s, &sa, r, m, done, 1, p, 200, false);
                d.DrawMaskedAlpha(0, p, s, nullptr, r, m, done, p, 0, 90, true);
                d.EraseAlphaMasked(p, 0, r.Right, r.Bottom, &m, done, p, 1, 100);
                d.SetAlphaMasked(r.Left, r.Top, r.Right, r.Bottom, &m, p, p, 3);
                d.AddAlphaMasked(p, p, r.Right, 9, nullptr, 0, 0, 10);
                d.FillTiled(r, tile, p, q);
                d.DrawTileMasked(p, 2, m, tile);
                d.DrawTileMaskedAlpha(1, p, m, tile, &sa, done, 70, false);
                d.ReplaceColor(p, p, &m, 1, 0);
                d.ReplaceColor(p, 0, nullptr, 0, 1);
                TileDIBWithCanvas(tile, d, r);
                // The blend is written for 24-bit surfaces only; it too must respect the
                // destination's clip.
                if (depth == 24)
                    s.DrawMaskedOpacity24(p, 1, d, m, r, 100);
                const auto now = Pixels(d);
                for (int yy = 0; yy < 4; ++yy)
                    for (int xx = 0; xx < 6; ++xx)
                        if (xx < 1 || yy >= 3) {
                            // ASSERT leaves the test at the first stray pixel instead of reporting
                            // one for each combination of the nested loops.
                            ASSERT_EQ(now[size_t(yy * 6 + xx)], old[size_t(yy * 6 + xx)]);
                        }
                // The fills ignore ClipRect: they change the part of r inside the image only.
                TDIBSurface f;
                MakeSurface(f, 6, 4, depth, 115);
                f.ClipRect = d.ClipRect;
                const auto before = Pixels(f);
                f.FillRect(r, 1);
                f.FillRectOpacity(r, 0, 100);
                // When r misses the image, no pixel lies inside this rectangle and the whole
                // surface must be unchanged.
                const TRect in = IntersectRect(r, TRect{0, 0, 6, 4});
                const auto after = Pixels(f);
                for (int yy = 0; yy < 4; ++yy)
                    for (int xx = 0; xx < 6; ++xx)
                        if (xx < in.Left || xx >= in.Right || yy < in.Top || yy >= in.Bottom) {
                            ASSERT_EQ(after[size_t(yy * 6 + xx)], before[size_t(yy * 6 + xx)]);
                        }
            }
    }
}

namespace {

// One channel blend by div 255 for every mask m of the depth (bytes at 24 and 32 bits).
uint32_t BlendModel(int Depth, uint32_t D, uint32_t S, uint32_t W)
{
    // The channels are blended in place, without shifting them down. The final & m drops the
    // fraction that the division pushes into lower bits: red 0xF800 over 0 at weight 128 gives
    // 0x7C7C, masked to 0x7800, which is 31 x 128 div 255 = 15. W must not exceed 255, or 255 - W
    // wraps; within that range even the byte at bits 16-23 fits 32-bit arithmetic.
    std::vector<uint32_t> masks;
    if (Depth == 15)
        masks = {0x7C00, 0x03E0, 0x001F};
    else if (Depth == 16)
        masks = {0xF800, 0x07E0, 0x001F};
    else
        masks = {0xFF0000, 0x00FF00, 0x0000FF};
    uint32_t out = 0;
    for (uint32_t m : masks)
        out |= (((255 - W) * (D & m) + W * (S & m)) / 255) & m;
    return out;
}

}  // namespace

// Stroke painting with source rectangles, mask offsets, positions left of and above the
// image and a clip: every destination pixel against the per-pixel rule, the done mask
// (partly set before) and the source alpha read at the source pixel.
TEST(MaskedDrawing, StrokePaintingFollowsOffsetsAgainstTheRule)
{
    struct Case {
        int X, Y;
        TRect SR;
        int MX, MY;
        TRect Clip;
        int Opacity;
        bool Keep, WithAlpha;
    };
    // An empty clip means no clipping. Opacity 255 with source alpha reaches both plain writes and
    // blends, 254 stays just below a plain write, and the negative positions and mask offsets
    // shift the three coordinate systems against each other.
    const Case cases[] = {
        {0, 0, {0, 0, 9, 6}, 0, 0, {}, 200, false, true},
        {2, 1, {1, 2, 9, 6}, 3, 1, {}, 255, false, true},
        {-3, -2, {0, 0, 9, 6}, 1, 2, {}, 130, true, true},
        {4, 3, {2, 1, 8, 5}, -1, 0, {1, 0, 8, 6}, 90, false, false},
        {1, -1, {0, 1, 9, 6}, 0, -2, {0, 2, 10, 8}, 254, false, true},
    };
    for (int depth : {1, 4, 8, 15, 16, 24, 32})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " at " << c.X << "," << c.Y);
            TDIBSurface s, sa, d, m, done;
            MakeSurface(s, 9, 6, depth, 121);
            MakeSurface(sa, 9, 6, 8, 122);
            // Row 3 of the source alpha is forced to its extremes: 0 must skip the pixel entirely,
            // and 255 passes the opacity through unchanged.
            for (int x = 0; x < 9; ++x)
                SetPx(sa, x, 3, x % 3 == 0 ? 0 : 255);
            MakeSurface(d, 10, 8, depth, 123);
            d.CreateAlphaPlane();
            MakeSurface(*d.GetAlphaPlane(), 10, 8, 8, 124);
            // A row of zero alpha makes sure that the case where colour is written unblended
            // occurs.
            for (int x = 0; x < 10; ++x)
                SetPx(*d.GetAlphaPlane(), x, 4, 0);
            MakeMask(m, 8, 7, Checker);
            // Set bits stand for pixels painted by an earlier dab.
            MakeMask(done, 10, 8, [](int x, int y) { return (x + y) % 5 == 0; });
            d.ClipRect = c.Clip;
            // The model works on copies taken before the call and replays the rule on them, so the
            // real routine has to run after the loops.
            auto pixels = Pixels(d), alphas = Pixels(*d.GetAlphaPlane()), dones = Pixels(done);
            const TRect clip = c.Clip.IsEmpty() ? TRect{0, 0, 10, 8} : c.Clip;
            for (int y = clip.Top; y < clip.Bottom; ++y)
                for (int x = clip.Left; x < clip.Right; ++x) {
                    const int sx = x - c.X + c.SR.Left, sy = y - c.Y + c.SR.Top;
                    if (sx < c.SR.Left || sx >= c.SR.Right || sy < c.SR.Top || sy >= c.SR.Bottom || sx < 0 ||
                        sy < 0 || sx >= 9 || sy >= 6)
                        continue;
                    const int mx = c.MX + sx - c.SR.Left, my = c.MY + sy - c.SR.Top;
                    const size_t i = size_t(y * 10 + x);
                    // The done mask is indexed by destination pixel, whereas the paint mask
                    // follows its own offset from the source rectangle.
                    if (mx < 0 || my < 0 || mx >= 8 || my >= 7 || !Checker(mx, my) || dones[i])
                        continue;
                    const uint32_t cov = c.WithAlpha ? uint32_t(c.Opacity) * Px(sa, sx, sy) / 255 : uint32_t(c.Opacity);
                    if (cov == 0)
                        continue;
                    const uint32_t oldA = alphas[i];
                    // The old alpha is kept in its own variable because the blend decision below
                    // depends on the alpha before this dab.
                    const uint32_t newA = c.Keep ? oldA : oldA + cov * (255 - oldA) / 255;
                    alphas[i] = newA;
                    const uint32_t sv = Px(s, sx, sy);
                    if (depth <= 8) {
                        // Indices are replaced or kept, never mixed. Coverage 100 on alpha 200
                        // gives alpha 221 and share 115, so the index stays, though alpha and done
                        // bit still change.
                        const uint32_t share = c.Keep ? cov : (newA == 0 ? 255 : cov * 255 / newA);
                        if (share >= 128)
                            pixels[i] = sv;
                    } else {
                        // A pixel is written whole at full coverage, or where the layer was empty
                        // and its alpha is not kept. At 15 and 16 bits the opacity itself decides
                        // as well: at 255 they write whole even if the source alpha lowers the
                        // coverage to 128.
                        const bool blend = cov < 255 && (c.Keep || oldA > 0) && (depth > 16 || c.Opacity < 255);
                        if (!blend)
                            pixels[i] = sv;
                        else if (depth == 32)
                            pixels[i] = (pixels[i] & 0xFF000000u) | BlendModel(24, pixels[i], sv, cov);
                        else
                            pixels[i] = BlendModel(depth, pixels[i], sv, cov);
                    }
                    dones[i] = 1;
                }
            d.DrawMaskedAlpha(c.X, c.Y, s, c.WithAlpha ? &sa : nullptr, c.SR, m, done, c.MX, c.MY, c.Opacity, c.Keep);
            EXPECT_EQ(Pixels(d), pixels);
            EXPECT_EQ(Pixels(*d.GetAlphaPlane()), alphas);
            EXPECT_EQ(Pixels(done), dones);
        }
}

// Erasing, setting and raising the alpha plane through a mask placed by an offset, with a
// clip and a done mask that is partly set already.
TEST(AlphaPainting, MaskedAlphaChangesFollowTheOffsets)
{
    struct Case {
        int X, Y, W, H, MX, MY;
        TRect Clip;
        bool WithMask;
    };
    // The fourth row has a negative mask offset, so its first mask pixel (0, 0) belongs to
    // destination (5, 3). The last has no mask and a 20 x 20 area that only the clip holds back.
    const Case cases[] = {
        {0, 0, 10, 8, 0, 0, {}, true},      {2, 1, 6, 5, 1, 2, {}, true},   {-3, -2, 9, 7, 0, 0, {}, true},
        {3, 2, 7, 6, -2, -1, {1, 1, 9, 7}, true}, {-1, 2, 20, 20, 0, 0, {2, 0, 7, 8}, false},
    };
    enum Kind { Erase, Set, Add };
    for (Kind kind : {Erase, Set, Add})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " at " << c.X << "," << c.Y);
            TDIBSurface d, m, done;
            MakeSurface(d, 10, 8, 24, 131);
            d.CreateAlphaPlane();
            MakeSurface(*d.GetAlphaPlane(), 10, 8, 8, 132);
            MakeMask(m, 8, 7, Checker);
            MakeMask(done, 10, 8, [](int x, int y) { return (x * 2 + y) % 7 == 0; });
            d.ClipRect = c.Clip;
            auto alphas = Pixels(*d.GetAlphaPlane()), dones = Pixels(done);
            const TRect clip = c.Clip.IsEmpty() ? TRect{0, 0, 10, 8} : c.Clip;
            // The area walked is the overlap of clip and rectangle, which also keeps the index
            // into the 10 x 8 vectors in range.
            for (int y = std::max(clip.Top, c.Y); y < std::min(clip.Bottom, c.Y + c.H); ++y)
                for (int x = std::max(clip.Left, c.X); x < std::min(clip.Right, c.X + c.W); ++x) {
                    const int mx = c.MX + x - c.X, my = c.MY + y - c.Y;
                    // Without a mask each pixel of the rectangle counts as set.
                    if (c.WithMask && (mx < 0 || my < 0 || mx >= 8 || my >= 7 || !Checker(mx, my)))
                        continue;
                    const size_t i = size_t(y * 10 + x);
                    // A reference, so the changes below go straight into the expected plane.
                    uint32_t& a = alphas[i];
                    if (kind == Erase) {
                        // Only erasing consults the done mask; setting and adding take none and
                        // change masked pixels on each call.
                        if (dones[i])
                            continue;
                        // Erasing multiplies by the remainder and shifts: 255 x 155 shr 8 = 154.
                        a = (a * (255 - 100)) >> 8;
                        dones[i] = 1;
                    } else if (kind == Set) {
                        a = 33;
                    } else {
                        // Adding closes part of the gap to 255, so 0 becomes 70, 255 stays, and
                        // the sum cannot overflow a byte.
                        a = a + 70 * (255 - a) / 255;
                    }
                }
            const TDIBSurface* mask = c.WithMask ? &m : nullptr;
            if (kind == Erase)
                d.EraseAlphaMasked(c.X, c.Y, c.W, c.H, mask, done, c.MX, c.MY, 100);
            else if (kind == Set)
                d.SetAlphaMasked(c.X, c.Y, c.W, c.H, mask, c.MX, c.MY, 33);
            else
                d.AddAlphaMasked(c.X, c.Y, c.W, c.H, mask, c.MX, c.MY, 70);
            EXPECT_EQ(Pixels(*d.GetAlphaPlane()), alphas);
            // Checked for all three kinds: setting and adding must leave the done mask as it was.
            EXPECT_EQ(Pixels(done), dones);
        }
}

// A source of another depth paints as its converted copy does, source alpha and mask
// offsets following a source rectangle that reaches outside the source.
TEST(MaskedDrawing, StrokePaintingFromAnotherDepthAsItsConvertedCopy)
{
    // The second rectangle starts before the source and the third ends beyond it. Cutting them
    // must move source alpha and mask along with the colour, in the converting path as in the
    // direct one.
    const TRect rects[] = {{0, 0, 9, 6}, {-2, -1, 7, 6}, {3, 2, 12, 9}};
    for (const TRect& r : rects)
        for (int x : {-2, 0, 3}) {
            SCOPED_TRACE(testing::Message() << r.Left << "," << r.Top << " at " << x);
            TDIBSurface s15, s24, sa, m;
            MakeSurface(s15, 9, 6, 15, 141);
            MakeSurface(s24, 9, 6, 24);
            // Builds the reference by converting the whole source first, so the 24-bit call below
            // needs no conversion.
            s24.DrawConverted(0, 0, s15, NoPixelValue);
            MakeSurface(sa, 9, 6, 8, 142);
            MakeMask(m, 8, 7, Checker);
            TDIBSurface d[2], done[2];
            for (int k = 0; k < 2; ++k) {
                // Both destinations and their alpha planes use the same seeds, so they start equal
                // and a difference can come only from the source's depth.
                MakeSurface(d[k], 10, 8, 24, 143);
                d[k].CreateAlphaPlane();
                MakeSurface(*d[k].GetAlphaPlane(), 10, 8, 8, 144);
                MakeMask(done[k], 10, 8, [](int, int) { return false; });
            }
            d[0].DrawMaskedAlpha(x, 1, s15, &sa, r, m, done[0], 1, 0, 180, false);
            d[1].DrawMaskedAlpha(x, 1, s24, &sa, r, m, done[1], 1, 0, 180, false);
            EXPECT_EQ(Pixels(d[0]), Pixels(d[1]));
            EXPECT_EQ(Pixels(*d[0].GetAlphaPlane()), Pixels(*d[1].GetAlphaPlane()));
            EXPECT_EQ(Pixels(done[0]), Pixels(done[1]));
        }
}

// Rectangles that start left of or above the origin keep the pattern anchored there: the
// phase is never negative.
TEST(Tiles, NegativeRectanglesKeepTheOriginAnchor)
{
    TDIBSurface tile;
    MakeSurface(tile, 4, 3, 8, 151);
    std::vector<std::tuple<int, int, TRect>> pieces;
    auto blit = [&](int x, int y, const TRect& r, uint32_t) { pieces.emplace_back(x, y, r); };
    // Plain % would give -3 and -1 here; wrapped properly, x = -3 is tile column 1 and y = -1 is
    // row 2. The first piece is three columns wide and ends at x = 0, where the pattern starts
    // again at column 0. The limits 2 and 1 cut the last pieces, though the rectangle reaches to
    // 5.
    TileDIBToDC(tile, blit, 0, 0, 2, 1, TRect{-3, -1, 5, 5});
    const std::vector<std::tuple<int, int, TRect>> expected = {
        {-3, -1, TRect{1, 2, 4, 3}}, {0, -1, TRect{0, 2, 2, 3}}, {-3, 0, TRect{1, 0, 4, 1}}, {0, 0, TRect{0, 0, 2, 1}}};
    EXPECT_EQ(pieces, expected);
    TDIBSurface d;
    MakeSurface(d, 6, 4, 8);
    // Only the part from (0, 0) is visible, and it must begin with tile pixel (0, 0) although the
    // rectangle starts at (-5, -2).
    TileDIBWithCanvas(tile, d, TRect{-5, -2, 4, 3});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(Px(d, x, y), (x < 4 && y < 3) ? Px(tile, x % 4, y % 3) : 0u) << x << "," << y;
}
