// Colour-depth conversion: the four routes of TDIBSurface::ConvertDepth (palette kept,
// exact palette, quantiser, direct conversion) across the depths, the alpha plane, exact
// round trips through 8 bits, error diffusion, MaxIndex limits, pieces of the direct
// converter, and `rastertool depth` checked with ImageMagick's colour count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/fastdib.h"
#include "raster/fastquant.h"
#include "raster/mediancut.h"
#include "raster/octree.h"
#include "raster/pixeltraits.h"
#include "raster/staticerrdef.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;

namespace {

// Palette entry i of the test images: distinct colours (red = i).
TRGBQuad Pal(int I) { return TRGBQuad{uint8_t((I * 37) & 255), uint8_t(255 - I), uint8_t(I), 0}; }

// A distinct raw pixel value of the depth for every K (below 2^depth for palettes, below
// 32768 at 15 bits, ...): odd multipliers are bijections modulo powers of two.
uint32_t RawOf(int Depth, uint32_t K)
{
    // The multipliers 5, 40503 and 2654435761 are odd, so different K stay different after the
    // mask as long as K stays within the depth's range. At 1 bit K = 0 and 1 give 1 and 0; from K
    // = 2 on the values repeat, which tests that ask for more colours than a palette holds rely
    // on.
    switch (Depth) {
    // At 4 bits K = 0, 1, 2 give the indexes 1, 6, 11; at 8 bits they give 17, 22, 27. The used
    // indexes are thus neither consecutive nor starting at 0, so a conversion that renumbers them
    // can be told from one that keeps them.
    case 1: case 4: case 8: return (K * 5 + 17) & ((1u << Depth) - 1);
    case 15: return (K * 40503u) & 0x7FFF;
    case 16: return (K * 40503u) & 0xFFFF;
    case 24: return (K * 2654435761u) & 0xFFFFFF;
    // The low 24 bits already make the value distinct. The top byte varies too (K = 1 gives 7, K =
    // 2 gives 14), so a 32-bit source does not come with the 255 that the opacity checks look for
    // in the result.
    default: return ((K * 2654435761u) & 0xFFFFFF) | (((K * 7) & 255) << 24);
    }
}

// Pixel(X, Y) returns the raw value for SetPixel: an index at 8 bits and below, a packed colour
// above.
template <typename F>
void Make(TDIBSurface& S, int Depth, int W, int H, F&& Pixel)
{
    S.SetSize(W, H, Depth);
    // All 256 entries are filled even at 1 and 4 bits. A test can therefore notice entries beyond
    // the old depth that a conversion fails to clear.
    if (Depth <= 8) {
        for (int I = 0; I < 256; ++I)
            S.ColorTable[size_t(I)] = Pal(I);
        // Comes after the loop, so that the complete table is applied once, before a pixel is set.
        S.ApplyColorTable();
    }
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            S.SetPixel(X, Y, Pixel(X, Y));
}

// W x H pixels cycling through K distinct values.
void MakeColours(TDIBSurface& S, int Depth, int W, int H, uint32_t K)
{
    // The values come in row order, so K is first seen in the order 0, 1, 2, ... and palette
    // checks can predict the order of first appearance. W * H must be at least K for all of them
    // to occur: 23 x 17 = 391 pixels are enough for 256 colours, for example.
    Make(S, Depth, W, H, [&](int X, int Y) { return RawOf(Depth, uint32_t(X + Y * W) % K); });
}

// Smooth gradients plus seeded noise: a photograph in miniature.
void MakePhoto(TDIBSurface& S, int Depth, int W, int H, unsigned Seed = 7)
{
    // std::mt19937 gives the same sequence for a seed on every platform, so the picture is the
    // same in each run. Every channel draws its noise in a statement of its own, which fixes the
    // order of the draws: red, green, blue.
    std::mt19937 Rng(Seed);
    TDIBSurface T;
    Make(T, 24, W, H, [&](int X, int Y) {
        // Red rises from left to right with noise of 0 to 23 on top. At W = 31, X = 30 the
        // gradient gives 246 and the noise may reach 269, hence the limit of 255; without it the
        // excess would spill out of the channel's eight bits.
        const uint32_t R = uint32_t(std::min(255, X * 255 / W + int(Rng() % 24)));
        const uint32_t G = uint32_t(std::min(255, Y * 255 / H + int(Rng() % 24)));
        // Blue runs along the diagonal and stays darker: the gradient is at most 127 and the noise
        // at most 39, so 166 is its highest value.
        const uint32_t B = uint32_t(std::min(255, (X + Y) * 128 / (W + H) + int(Rng() % 40)));
        return (R << 16) | (G << 8) | B;
    });
    // The picture is built at 24 bits whatever the depth asked for, so the same size and seed give
    // the same scene at each depth, up to the rounding of RGBToPixel.
    if (Depth == 24) {
        S.AssignDIB(T);
        return;
    }
    // No colour table is set here, so this path is for 15, 16 and 32 bits, the depths the callers
    // pass besides 24.
    S.SetSize(W, H, Depth);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            const uint32_t C = T.GetPixel(X, Y);
            S.SetPixel(X, Y, S.RGBToPixel(uint8_t(C >> 16), uint8_t(C >> 8), uint8_t(C)));
        }
}

// The colour of a pixel as 0x00RRGGBB, channels as stored (no low-bit filling).
uint32_t ColorAt(TDIBSurface& S, int X, int Y)
{
    // Going through PixelToRGB resolves palette indexes to their colours, which lets images of
    // different depths be compared pixel by pixel.
    uint8_t R, G, B;
    S.PixelToRGB(S.GetPixel(X, Y), R, G, B);
    return (uint32_t(R) << 16) | (uint32_t(G) << 8) | B;
}

// Row by row from the top, so pixel (X, Y) is element Y * Width + X. The tests take this list
// before converting, because ConvertDepth changes the surface in place.
std::vector<uint32_t> Colors(TDIBSurface& S)
{
    std::vector<uint32_t> V;
    for (int Y = 0; Y < S.Height; ++Y)
        for (int X = 0; X < S.Width; ++X)
            V.push_back(ColorAt(S, X, Y));
    return V;
}

// Raw values in the same order as Colors: indexes at palette depths, and at 32 bits including the
// top byte that ColorAt drops. Use it where the index or that byte is what matters.
std::vector<uint32_t> Pixels(TDIBSurface& S)
{
    std::vector<uint32_t> V;
    for (int Y = 0; Y < S.Height; ++Y)
        for (int X = 0; X < S.Width; ++X)
            V.push_back(S.GetPixel(X, Y));
    return V;
}

// Counts colours, not indexes: two palette entries of the same colour count once, and entries no
// pixel uses do not count.
size_t Distinct(TDIBSurface& S)
{
    const std::vector<uint32_t> V = Colors(S);
    return std::set<uint32_t>(V.begin(), V.end()).size();
}

void Copy(TDIBSurface& Dest, const TDIBSurface& Source) { Dest.AssignSurface(Source); }

// A colour as a channel of the given depth keeps it: palettes and 24/32 bits keep every
// bit, 5-5-5 and 5-6-5 truncate.
uint32_t Truncated(uint32_t C, int Depth)
{
    // Five bits per channel survive: 0x0F becomes 0x08. At 16 bits green keeps six, so a green of
    // 0x0F becomes 0x0C while red and blue become 0x08.
    if (Depth == 15)
        return C & 0xF8F8F8;
    if (Depth == 16)
        return C & 0xF8FCF8;
    return C;
}

// The surface's colours as a 24-bit buffer, as the quantiser route sees them.
std::unique_ptr<TFastDIB> RGBBuffer(TDIBSurface& S)
{
    // Call it before ConvertDepth, while S still holds the source colours. The result owns its
    // pixels and stays valid after S has changed.
    auto B = std::make_unique<TFastDIB>();
    B->SetSize(S.Width, S.Height, 0, 24);
    for (int Y = 0; Y < S.Height; ++Y)
        for (int X = 0; X < S.Width; ++X) {
            const uint32_t C = ColorAt(S, X, Y);
            uint8_t* P = B->Rows[size_t(Y)] + 3 * X;
            // A 24-bit row stores blue, green, red, the reverse of reading 0x00RRGGBB from the
            // left.
            P[0] = uint8_t(C);
            P[1] = uint8_t(C >> 8);
            P[2] = uint8_t(C >> 16);
        }
    return B;
}

// An ASSERT that fails in here ends this helper, not the test that called it; the caller goes on
// with its next statement and the test still counts as failed.
void ExpectSameImage(TDIBSurface& A, TDIBSurface& B)
{
    ASSERT_EQ(A.GetColorDepth(), B.GetColorDepth());
    ASSERT_EQ(A.Width, B.Width);
    ASSERT_EQ(A.Height, B.Height);
    // Compares just the entries the depth can address: 2 at 1 bit, 16 at 4 bits. What lies beyond
    // them in the table is not part of the result.
    if (A.BitCount <= 8) {
        for (int I = 0; I < (1 << A.BitCount); ++I)
            EXPECT_EQ(A.ColorTable[size_t(I)], B.ColorTable[size_t(I)]) << "entry " << I;
    }
    EXPECT_EQ(Pixels(A), Pixels(B));
}

}  // namespace

// ---- Route 1: palette kept ---------------------------------------------------------------

TEST(ConvertDepth, PaletteIsKeptWhenItGrows)
{
    // In every case the new depth is at least the old one and MaxIndex is at least 1 << Old. The
    // triples 1, 1, 2 and 4, 4, 16 and 8, 8, 256 sit exactly on that limit. With MaxIndex one
    // lower the same depths belong to the next test, which builds a new palette from the used
    // colours.
    struct { int Old, New, MaxIndex; } Cases[] = {
        {1, 4, 15}, {1, 8, 255}, {4, 8, 255}, {1, 1, 2}, {4, 4, 16}, {8, 8, 256}, {1, 4, 2}, {4, 8, 16},
    };
    for (auto C : Cases)
        for (int Method : {0, 1, 3})
            for (bool Dither : {false, true}) {
                SCOPED_TRACE(testing::Message() << C.Old << " -> " << C.New << " max " << C.MaxIndex << " method "
                                                << Method << " dither " << Dither);
                TDIBSurface S;
                // The mask keeps the value inside the old palette; at 4 bits X = 12, Y = 4 gives
                // 40 & 15 = 8.
                Make(S, C.Old, 13, 5, [&](int X, int Y) { return uint32_t(X * 3 + Y) & ((1u << C.Old) - 1); });
                const std::vector<uint32_t> Before = Pixels(S);
                S.ConvertDepth(Method, C.New, C.MaxIndex, Dither);
                ASSERT_EQ(S.GetColorDepth(), C.New);
                // Old entries keep their places and the added ones are zero. Make had put Pal
                // colours into the whole table, so stale entries above the old depth would show
                // here.
                for (int I = 0; I < (1 << C.New); ++I)
                    EXPECT_EQ(S.ColorTable[size_t(I)], I < (1 << C.Old) ? Pal(I) : TRGBQuad{}) << "entry " << I;
                // Raw indexes are compared, which is stricter than colours: on this route not even
                // a renumbering is allowed.
                EXPECT_EQ(Pixels(S), Before);
            }
}

// ---- Route 2: exact palette ----------------------------------------------------------------

TEST(ConvertDepth, ExactPaletteOfTheUsedColours)
{
    // K never exceeds MaxIndex or 1 << New, and where the source is a palette no deeper than the
    // target, MaxIndex is below 1 << Old, which keeps the palette from being taken over whole. The
    // MaxIndex of 256 and 1000 at 8 bits show that a limit above the depth's top index does no
    // harm here.
    struct { int Old, New; uint32_t K; int MaxIndex; } Cases[] = {
        {8, 8, 200, 255}, {24, 8, 3, 255}, {24, 4, 10, 15}, {24, 1, 1, 1}, {15, 8, 40, 255}, {16, 4, 7, 15},
        {32, 8, 100, 255}, {8, 4, 12, 15}, {8, 1, 1, 1},   {4, 1, 1, 1},   {4, 4, 5, 15},   {1, 1, 1, 1},
        {16, 8, 255, 255}, {24, 8, 255, 1000}, {24, 8, 256, 256}, {32, 4, 16, 16}, {15, 1, 1, 1},
        {16, 1, 1, 1},     {32, 1, 1, 1},      {1, 4, 1, 1},      {1, 8, 1, 1},    {4, 8, 3, 4},
        {15, 4, 15, 15},
    };
    for (auto C : Cases)
        for (int Method : {0, 1, 2, 3})
            for (bool Dither : {false, true}) {
                SCOPED_TRACE(testing::Message() << C.Old << " -> " << C.New << " colours " << C.K << " method "
                                                << Method << " dither " << Dither);
                TDIBSurface S;
                MakeColours(S, C.Old, 23, 17, C.K);
                std::vector<uint32_t> Used;
                // Checks the fixture as well: if two values of K fell together, the test would run
                // with fewer colours than the case says. The order of Used is also the order
                // expected in the new palette.
                ASSERT_EQ(S.GetUsedColors(Used), int(C.K));
                const std::vector<uint32_t> Before = Colors(S);
                S.ConvertDepth(Method, C.New, C.MaxIndex, Dither);
                ASSERT_EQ(S.GetColorDepth(), C.New);
                for (int I = 0; I < (1 << C.New); ++I) {
                    // Used colours have blue in the lowest byte, the first field of TRGBQuad.
                    // Entries after the last used colour must be zero: with K = 3 at 8 bits that
                    // is entries 3 to 255.
                    const uint32_t E = size_t(I) < Used.size() ? Used[size_t(I)] : 0;
                    EXPECT_EQ(S.ColorTable[size_t(I)],
                              (TRGBQuad{uint8_t(E), uint8_t(E >> 8), uint8_t(E >> 16), uint8_t(E >> 24)}))
                        << "entry " << I;
                }
                // Colours are compared, not indexes, since the pixels are renumbered. The same
                // must hold with dithering on: each colour has an exact entry, so there is no
                // error to spread.
                EXPECT_EQ(Colors(S), Before);
            }
}

TEST(ConvertDepth, ExactPaletteOnlyWhenTheColoursFitTheNewDepth)
{
    // 20 colours asked for 4 bits with a MaxIndex beyond 15: the direct converter or the
    // quantiser reduces them, no colour table of 20 entries is cut short.
    TDIBSurface S;
    // The 20 pixels of a row hold the indexes 17, 22, ... 112, and as red equals the index in Pal,
    // these are 20 different colours. MaxIndex 255 alone would let them through; the 16 places of
    // 4 bits do not.
    MakeColours(S, 8, 20, 9, 20);
    TDIBSurface Direct, Median;
    Copy(Direct, S);
    Copy(Median, S);
    Direct.ConvertDepth(0, 4, 255, false);
    EXPECT_EQ(Direct.GetColorDepth(), 4);
    EXPECT_LE(Distinct(Direct), 16u);

    const auto RGB = RGBBuffer(S);
    // The expected result comes from calling the quantiser itself on the same colours, so the test
    // fixes which quantiser method 2 uses and not how that quantiser chooses colours.
    const TQuantizedImage Q = MedianCutQuantize(*RGB, 4);
    Median.ConvertDepth(2, 4, 255, false);
    ASSERT_EQ(Median.GetColorDepth(), 4);
    for (int Y = 0; Y < S.Height; ++Y)
        for (int X = 0; X < S.Width; ++X)
            EXPECT_EQ(Median.GetPixel(X, Y), Q.Image->Rows[size_t(Y)][X]);
}

// ---- Route 3: quantisers ---------------------------------------------------------------------

TEST(ConvertDepth, QuantiserRouteKeepsTheQuantisersPaletteAndIndexes)
{
    // Method 7 is there because a method above 3 behaves as 3: the choice below has its last
    // branch for anything but 1 and 2. Method 1 with dithering appears only with 8 bits, as its
    // fixed palette has too many colours for less; the next test covers the smaller depths.
    struct { int Old, New, Method; bool Dither; } Cases[] = {
        {24, 8, 1, false}, {24, 8, 1, true}, {24, 8, 2, false}, {24, 8, 2, true}, {24, 8, 3, false},
        {24, 8, 3, true},  {24, 4, 1, false}, {24, 4, 2, false}, {24, 4, 3, true}, {24, 1, 1, false},
        {24, 1, 2, true},  {24, 1, 3, false}, {32, 8, 2, false}, {32, 4, 1, false}, {16, 8, 3, false},
        {15, 4, 2, true},  {8, 8, 1, false},  {8, 4, 3, false},  {8, 1, 2, false},  {4, 1, 1, false},
        {24, 8, 7, false}, {16, 1, 1, false}, {32, 1, 3, true}, {15, 8, 1, true},
        {16, 4, 2, false},
    };
    for (auto C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Old << " -> " << C.New << " method " << C.Method << " dither "
                                        << C.Dither);
        TDIBSurface S;
        // 31 x 19 = 589 pixels are enough to show all 256 indexes of an 8-bit source.
        if (C.Old <= 8)
            MakeColours(S, C.Old, 31, 19, 1u << C.Old);  // every index used: no exact palette
        else
            MakePhoto(S, C.Old, 31, 19);
        const auto RGB = RGBBuffer(S);
        TQuantizedImage Q;
        // The octree takes a number of colours, the median cut functions take bits: for 4 bits
        // that is 16 against 4. StaticQuantize takes neither, as its palette is fixed.
        if (C.Method == 1)
            Q = C.Dither ? StaticQuantize(*RGB) : OctreeQuantize(*RGB, 1 << C.New);
        else if (C.Method == 2)
            Q = C.Dither ? MedianCutQuantizeDither(*RGB, C.New) : MedianCutQuantize(*RGB, C.New);
        else
            Q = C.Dither ? MedianCutQuantizeVarianceDither(*RGB, C.New) : MedianCutQuantizeVariance(*RGB, C.New);
        // A larger palette would go unnoticed below, where the loop stops at 1 << New entries.
        ASSERT_LE(int(Q.Palette.palNumEntries), 1 << C.New);

        S.ConvertDepth(C.Method, C.New, 255, C.Dither);
        ASSERT_EQ(S.GetColorDepth(), C.New);
        for (int I = 0; I < (1 << C.New); ++I) {
            // The quantiser's entries are named by channel and TRGBQuad starts with blue, so the
            // fields are reordered one by one. Entries from palNumEntries on must be zero.
            const TPaletteEntry E = I < Q.Palette.palNumEntries ? Q.Palette.palPalEntry[size_t(I)] : TPaletteEntry{};
            EXPECT_EQ(S.ColorTable[size_t(I)], (TRGBQuad{E.peBlue, E.peGreen, E.peRed, 0})) << "entry " << I;
        }
        for (int Y = 0; Y < S.Height; ++Y)
            for (int X = 0; X < S.Width; ++X)
                ASSERT_EQ(S.GetPixel(X, Y), Q.Image->Rows[size_t(Y)][X]) << X << ", " << Y;
    }
}

TEST(ConvertDepth, FixedPaletteBelowEightBitsGoesThroughTheFixedTable)
{
    // Octree with dithering diffuses onto the 210 fixed colours; below 8 bits they do not
    // fit, and the 8-bit result is reduced as SetBitCount reduces it: the fixed table of
    // the depth, each colour at its nearest entry.
    for (int Old : {24, 16, 8})
        for (int New : {1, 4}) {
            SCOPED_TRACE(testing::Message() << Old << " -> " << New);
            TDIBSurface S;
            if (Old == 8)
                MakeColours(S, Old, 33, 21, 256);
            else
                MakePhoto(S, Old, 33, 21);
            // The temporary buffer lives until the end of this statement, and Q is used long after
            // it. The call comes before S is converted, as S then loses its original colours.
            const TQuantizedImage Q = StaticQuantize(*RGBBuffer(S));
            // The expected image is put together by hand in the two steps the route must take: the
            // fixed palette and its indexes at 8 bits, then SetBitCount down to the target depth.
            TDIBSurface Expected;
            Expected.SetSize(S.Width, S.Height, 8);
            for (int I = 0; I < 256; ++I) {
                const TPaletteEntry E = I < Q.Palette.palNumEntries ? Q.Palette.palPalEntry[size_t(I)] : TPaletteEntry{};
                Expected.ColorTable[size_t(I)] = TRGBQuad{E.peBlue, E.peGreen, E.peRed, 0};
            }
            Expected.ApplyColorTable();
            for (int Y = 0; Y < S.Height; ++Y)
                for (int X = 0; X < S.Width; ++X)
                    Expected.SetPixel(X, Y, Q.Image->Rows[size_t(Y)][X]);
            Expected.SetBitCount(New);

            S.ConvertDepth(1, New, 255, true);
            ASSERT_EQ(S.GetColorDepth(), New);
            ExpectSameImage(S, Expected);
            for (int I = 0; I < (1 << New); ++I) {
                // 1 bit: black and white; 4 bits: 1 red, 2 green and 1 blue bit.
                const uint8_t R = New == 1 ? uint8_t(I * 255) : uint8_t((I >> 3) * 255);
                // Entry 13 is 1101 in binary: red bit 1 gives 255, green bits 10 give 2 * 85 =
                // 170, blue bit 1 gives 255.
                const uint8_t G = New == 1 ? uint8_t(I * 255) : uint8_t(((I >> 1) & 3) * 85);
                const uint8_t B = New == 1 ? uint8_t(I * 255) : uint8_t((I & 1) * 255);
                EXPECT_EQ(S.ColorTable[size_t(I)], (TRGBQuad{B, G, R, 0})) << "entry " << I;
            }
            // Keeps the comparison above from passing on two images that are both a single flat
            // colour.
            EXPECT_GE(Distinct(S), 2u);
        }
}

TEST(ConvertDepth, QuantiserRouteIgnoresMaxIndex)
{
    TDIBSurface A, B;
    MakePhoto(A, 24, 40, 30);
    Copy(B, A);
    A.ConvertDepth(2, 8, 255, false);
    // The two calls differ in MaxIndex alone. On the direct route 15 would allow 16 entries at
    // most; here palette and pixels must come out the same as with 255.
    B.ConvertDepth(2, 8, 15, false);
    ExpectSameImage(A, B);
}

// ---- Route 4: direct conversion ----------------------------------------------------------

TEST(ConvertDepth, DirectConversionToDirectColours)
{
    for (int Old : {1, 4, 8, 15, 16, 24, 32})
        for (int New : {15, 16, 24, 32})
            for (int Method : {0, 2}) {
                SCOPED_TRACE(testing::Message() << Old << " -> " << New << " method " << Method);
                TDIBSurface S;
                // 29 x 11 = 319 pixels, enough for all 300 values. At 1, 4 and 8 bits the depth
                // has fewer values than that, so RawOf repeats itself and the whole palette is in
                // use.
                MakeColours(S, Old, 29, 11, 300);
                const std::vector<uint32_t> Before = Colors(S);
                S.ConvertDepth(Method, New, 255, false);
                ASSERT_EQ(S.GetColorDepth(), New);
                const std::vector<uint32_t> After = Colors(S);
                // Going deeper adds nothing to a channel: a full 5-bit blue reads as 0xF8 and must
                // still be 0xF8 at 24 bits, not 0xFF. Going to 15 or 16 bits without dithering
                // cuts the low bits off and does not round.
                for (size_t I = 0; I < Before.size(); ++I)
                    ASSERT_EQ(After[I], Truncated(Before[I], New)) << "pixel " << I;
                if (New == 32) {
                    // ColorAt leaves the top byte out, so the comparison above cannot see it; the
                    // raw pixels are needed here.
                    for (uint32_t P : Pixels(S))
                        ASSERT_EQ(P >> 24, 255u);
                }
            }
}

TEST(ConvertDepth, FiveSixFiveToFiveFiveFiveDropsTheLowGreenBit)
{
    TDIBSurface S;
    // 0x8811 holds red 17 and blue 17 with the six green bits clear, so X goes into green
    // unchanged.
    Make(S, 16, 64, 1, [](int X, int) { return uint32_t(X) << 5 | 0x8811; });  // every green level
    S.ConvertDepth(0, 15, 255, false);
    ASSERT_EQ(S.GetColorDepth(), 15);
    for (int X = 0; X < 64; ++X) {
        const uint32_t Old = uint32_t(X) << 5 | 0x8811;
        // For X = 3 green becomes 3 >> 1 = 1 and the pixel (17 << 10) | (1 << 5) | 17 = 0x4431; X
        // = 2 gives the same value.
        const uint32_t Expected = ((Old >> 11) << 10) | (((Old >> 5) & 63) >> 1) << 5 | (Old & 31);
        EXPECT_EQ(S.GetPixel(X, 0), Expected) << X;
    }
}

TEST(ConvertDepth, DirectConversionToPalettes)
{
    // 256 colours fit 8 bits exactly, in order of first appearance.
    TDIBSurface S;
    // 32 x 9 = 288 pixels, so both 256 and 257 different colours fit into the image.
    MakeColours(S, 24, 32, 9, 256);
    const std::vector<uint32_t> Before = Colors(S);
    S.ConvertDepth(0, 8, 255, false);
    ASSERT_EQ(S.GetColorDepth(), 8);
    EXPECT_EQ(Colors(S), Before);
    // The first 256 pixels run through K in order, so numbering by first appearance puts colour K
    // at entry K.
    for (uint32_t K = 0; K < 256; ++K)
        EXPECT_EQ(RGBQuadValue(S.ColorTable[K]), RawOf(24, K));

    // 257 colours: the box quantiser, whose entries are box centres.
    TDIBSurface T;
    // One colour more than 8 bits can hold, which is the smallest step that forces the converter
    // to merge colours.
    MakeColours(T, 24, 32, 9, 257);
    T.ConvertDepth(0, 8, 255, false);
    EXPECT_LE(Distinct(T), 256u);
    // Red and blue cells are 8 wide and green cells 4 wide, so the middle of a box lies on a
    // multiple of 4, or of 2 for green. Entries the quantiser left unused are zero and pass as
    // well.
    for (const TRGBQuad& Q : T.ColorTable) {
        EXPECT_EQ(Q.rgbRed % 4, 0);
        EXPECT_EQ(Q.rgbGreen % 2, 0);
        EXPECT_EQ(Q.rgbBlue % 4, 0);
    }

    // Limit is MaxIndex + 1 in every row, since MaxIndex is the highest index and not a count: 5
    // allows six colours, 99 allows a hundred.
    struct { int Old, New; int MaxIndex; bool Dither; size_t Limit; } Cases[] = {
        {24, 1, 1, false, 2},  {24, 1, 1, true, 2},   {32, 1, 1, false, 2}, {16, 1, 1, true, 2},
        {8, 1, 1, false, 2},   {24, 4, 15, false, 16}, {24, 4, 15, true, 16}, {24, 4, 5, false, 6},
        {8, 4, 15, false, 16}, {15, 4, 15, true, 16},  {24, 8, 63, false, 64}, {24, 8, 255, true, 256},
        {4, 1, 1, false, 2},   {16, 8, 99, false, 100},
    };
    for (auto C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Old << " -> " << C.New << " max " << C.MaxIndex << " dither "
                                        << C.Dither);
        TDIBSurface P;
        if (C.Old <= 8)
            MakeColours(P, C.Old, 40, 20, 1u << C.Old);
        else
            MakePhoto(P, C.Old, 40, 20);
        P.ConvertDepth(0, C.New, C.MaxIndex, C.Dither);
        ASSERT_EQ(P.GetColorDepth(), C.New);
        EXPECT_LE(Distinct(P), C.Limit);
        // The upper limit alone would also accept an image reduced to one colour.
        EXPECT_GE(Distinct(P), 2u);
    }
}

TEST(ConvertDepth, DirectRouteGivesWhatTheConverterGivesOnCopiedBuffers)
{
    // The reference: the surface's rows copied into a buffer of their own, converted into a
    // second buffer, whose rows and colours become the result.
    const int depths[] = {1, 4, 8, 15, 16, 24, 32};
    for (const int from : depths)
        for (const int to : depths)
            for (const bool dither : {false, true}) {
                SCOPED_TRACE(testing::Message() << from << " -> " << to << " dither " << dither);
                TDIBSurface S;
                if (from <= 8)
                    MakeColours(S, from, 31, 7, 1u << from);
                else
                    MakePhoto(S, from, 31, 7);
                // For palettes the highest index of the target depth, so the limit does not cut
                // below what the depth can hold.
                const int maxIndex = to <= 8 ? (1 << to) - 1 : 255;
                if (to <= 8 && from <= 8 && to >= from)
                    continue;  // the palette is kept: not this route
                TFastDIB source, dest;
                const int sourceFormat = from == 15 ? 555 : from == 16 ? 565 : from == 24 ? 0 : 888;
                source.SetSize(31, 7, sourceFormat, S.BitCount);
                if (from <= 8)
                    std::copy_n(S.ColorTable.begin(), 1 << from, source.ColorTable);
                // The surface and the buffer may pad their rows differently, so the shorter of the
                // two lengths is copied and neither row is overrun.
                for (int y = 0; y < 7; ++y)
                    std::memcpy(source.Rows[size_t(y)], S.GetScanLineReadOnly(y),
                                size_t(std::min<int64_t>(source.RowBytes, S.WidthBytes)));
                // A source of 8 bits or more reaches 1 bit in two steps, with a 4-bit image of up
                // to 16 colours in between. The first conversion must be finished before source is
                // resized, since it still reads source; then source takes over the rows and the
                // table of temp and feeds the second step. A 4-bit source goes to 1 bit directly.
                if (to == 1 && from >= 8) {
                    TFastDIB temp;
                    temp.SetSize(31, 7, 0, 4);
                    FastQuantConvert(temp, source, dither, 15);
                    source.SetSize(31, 7, 0, 4);
                    for (int y = 0; y < 7; ++y)
                        std::memcpy(source.Rows[size_t(y)], temp.Rows[size_t(y)], size_t(temp.RowBytes));
                    std::copy_n(temp.ColorTable, 16, source.ColorTable);
                }
                // 15 bits are stored as 16-bit pixels, and the format 555 is what separates them
                // from 565.
                dest.SetSize(31, 7, to == 15 ? 555 : to == 16 ? 565 : 0, to == 15 ? 16 : to);
                FastQuantConvert(dest, source, dither, maxIndex);
                // Counted while S still has its source pixels. 31 x 7 pixels hold at most 217
                // colours, so with an 8-bit target the round ends here, and the comparison below
                // runs for the other targets.
                const size_t colours = S.CountColors();
                if (to <= 8 && colours <= size_t(1 << to))
                    continue;  // an exact palette: not this route
                S.ConvertDepth(0, to, maxIndex, dither);
                ASSERT_EQ(S.GetColorDepth(), to);
                if (to <= 8) {
                    for (int i = 0; i < (1 << to); ++i)
                        EXPECT_EQ(S.ColorTable[size_t(i)], dest.ColorTable[i]) << "entry " << i;
                }
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 31; ++x) {
                        uint32_t want = GetPixelOf(dest.GetBitCount(), dest.Rows[size_t(y)], x);
                        // The converter's own top byte may be something else, for example the
                        // fourth byte of a palette entry, while the surface sets it to 255. Only
                        // the three colour bytes are therefore taken from the reference.
                        if (to == 32)
                            want |= 0xFF000000u;
                        ASSERT_EQ(S.GetPixel(x, y), want) << x << ", " << y;
                    }
            }
}

TEST(ConvertDepth, TwoColoursAtHighIndexesReachOneBitUnchanged)
{
    // A 4-bit image using only entries 3 and 9 keeps both colours at 1 bit.
    TDIBSurface S;
    // Pixel (0, 0) has the index 9, yet the checks below expect entry 3 first. The new table
    // follows the order of the old indexes here, unlike the conversion from 24 bits, which numbers
    // colours by first appearance.
    Make(S, 4, 11, 3, [](int X, int Y) { return (X + Y) % 3 ? 3u : 9u; });
    const std::vector<uint32_t> Before = Colors(S);
    S.ConvertDepth(0, 1, 1, false);
    ASSERT_EQ(S.GetColorDepth(), 1);
    EXPECT_EQ(Colors(S), Before);
    EXPECT_EQ(S.ColorTable[0], Pal(3));
    EXPECT_EQ(S.ColorTable[1], Pal(9));
}

TEST(ConvertDepth, ThirtyTwoBitResultsAreOpaque)
{
    // 9 x 9 pixels with 81 colours, one pixel for each. The 32-bit source brings top bytes of 0,
    // 7, 14 and so on, so the conversion has to replace them even though the depth stays the same.
    for (int Old : {8, 24, 32}) {
        TDIBSurface S;
        MakeColours(S, Old, 9, 9, 81);
        S.ConvertDepth(0, 32, 255, false);
        for (uint32_t P : Pixels(S))
            EXPECT_EQ(P >> 24, 255u) << Old;
    }
}

// ---- Every route ---------------------------------------------------------------------------

TEST(ConvertDepth, AlphaPlaneIsUntouched)
{
    // The rows cover all four routes: palettes kept (8 to 8 with 256, 4 to 8), an exact palette
    // for 5 colours, quantisers for 600 colours, and direct conversion to palettes and to deeper
    // pixels. 30 x 21 = 630 pixels have room for the 600 colours.
    struct { int Old, New, Method, MaxIndex; bool Dither; uint32_t K; } Cases[] = {
        {8, 8, 0, 256, false, 256}, {4, 8, 2, 255, false, 16},  {24, 8, 3, 255, false, 5},
        {24, 8, 2, 255, true, 600}, {24, 8, 0, 255, true, 600}, {24, 16, 0, 255, true, 600},
        {8, 32, 1, 255, false, 256}, {32, 1, 0, 1, false, 600}, {15, 4, 1, 15, false, 600},
    };
    for (auto C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Old << " -> " << C.New << " method " << C.Method);
        TDIBSurface S;
        MakeColours(S, C.Old, 30, 21, C.K);
        S.CreateAlphaPlane();
        // The pointer is kept to check afterwards that the plane is still the same object, not a
        // new one with equal content.
        TDIBSurface* Plane = S.GetAlphaPlane();
        std::mt19937 Rng(3);
        for (int Y = 0; Y < S.Height; ++Y)
            for (int X = 0; X < S.Width; ++X)
                Plane->SetPixel(X, Y, Rng() & 255);
        // A copy of the contents is needed as well, because the pointer alone would not show
        // pixels changed in place.
        TDIBSurface Before;
        Copy(Before, *Plane);
        S.ConvertDepth(C.Method, C.New, C.MaxIndex, C.Dither);
        ASSERT_EQ(S.GetColorDepth(), C.New);
        ASSERT_EQ(S.GetAlphaPlane(), Plane);
        ExpectSameImage(*Plane, Before);
    }
}

TEST(ConvertDepth, FewColoursRoundTripExactlyThroughEightBits)
{
    for (int Depth : {24, 32, 16, 15, 8, 4})
        for (uint32_t K : {1u, 2u, 16u, 255u, 256u})
            for (int Method : {0, 1, 2, 3})
                for (bool Dither : {false, true}) {
                    // A 4-bit source has no more than 16 values. With 256 colours and MaxIndex 255
                    // the methods above 0 go to a quantiser, which may alter colours.
                    if ((Depth == 4 && K > 16) || (K == 256 && Method != 0))
                        continue;  // 256 colours are exact on the direct route only
                    SCOPED_TRACE(testing::Message() << Depth << " colours " << K << " method " << Method
                                                    << " dither " << Dither);
                    TDIBSurface S;
                    MakeColours(S, Depth, 37, 13, K);
                    const std::vector<uint32_t> Before = Colors(S);
                    S.ConvertDepth(Method, 8, 255, Dither);
                    ASSERT_EQ(S.GetColorDepth(), 8);
                    EXPECT_EQ(Colors(S), Before);
                    // The way back loses nothing, even at 15 and 16 bits: every colour came from
                    // that depth, so the bits that are cut off are already zero.
                    S.ConvertDepth(0, Depth, 255, false);
                    ASSERT_EQ(S.GetColorDepth(), Depth);
                    EXPECT_EQ(Colors(S), Before);
                }
}

TEST(ConvertDepth, ClipRectDoesNotLimitTheConversion)
{
    TDIBSurface S;
    MakeColours(S, 24, 20, 10, 12);
    // A small clip inside the image: a conversion that drew through it would get just the 3 x 3
    // pixels from (2, 2) right. The rectangle itself must survive the change of depth too.
    S.ClipRect = TRect{2, 2, 5, 5};
    const std::vector<uint32_t> Before = Colors(S);
    S.ConvertDepth(0, 8, 255, false);
    EXPECT_EQ(Colors(S), Before);
    EXPECT_EQ(S.ClipRect, (TRect{2, 2, 5, 5}));
}

// ---- Error diffusion -----------------------------------------------------------------------

TEST(ConvertDepth, ErrorDiffusionOfTwoByTwoToFiveSixFive)
{
    // Red 3 3 / 3 4, green and blue 0. Row 0 from the left: 3 stays 0 (error 3, 7/16 to the
    // right gives 69/16 = 4), 4 rounds up to level 1 (error -4). Row 1 runs from the right:
    // 64 - 20 + 3 = 47 sixteenths give 2 (level 0, error 2, + 14 to the left), then
    // 48 + 15 - 12 + 14 = 65 give 4, level 1. Scanning row 1 from the left instead would
    // put level 1 at (1, 1).
    TDIBSurface S;
    Make(S, 24, 2, 2, [](int X, int Y) { return uint32_t(X == 1 && Y == 1 ? 4 : 3) << 16; });
    TDIBSurface Plain;
    Copy(Plain, S);
    S.ConvertDepth(0, 16, 255, true);
    ASSERT_EQ(S.GetColorDepth(), 16);
    EXPECT_EQ(S.GetPixel(0, 0), 0u);
    // 0x0800 is bit 11, the lowest bit of red at 5-6-5, so it stands for red level 1.
    EXPECT_EQ(S.GetPixel(1, 0), 0x0800u);
    EXPECT_EQ(S.GetPixel(0, 1), 0x0800u);
    EXPECT_EQ(S.GetPixel(1, 1), 0u);
    // Without diffusion the low bits are cut, so 3 and 4 both give 4 >> 3 = 0 and 3 >> 3 = 0. The
    // level 1 pixels above come from rounding and carried error alone.
    Plain.ConvertDepth(0, 16, 255, false);
    EXPECT_EQ(Pixels(Plain), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST(ConvertDepth, DitheredHighColourKeepsWhiteAndBlack)
{
    // With rounding to the nearest level, 255 would give (255 + 4) >> 3 = 32, one above the
    // highest 5-bit level. The result must stop at 31 in each channel, which is 0x7FFF, and black
    // must stay 0 without picking up stray error.
    for (uint32_t C : {0xFFFFFFu, 0u}) {
        TDIBSurface S;
        Make(S, 24, 9, 7, [&](int, int) { return C; });
        S.ConvertDepth(0, 15, 255, true);
        for (uint32_t P : Pixels(S))
            EXPECT_EQ(P, C ? 0x7FFFu : 0u);
    }
}

TEST(ConvertDepth, BoxQuantiserDitherMixesEntriesOnFlatAreas)
{
    // Rows 0-1: black and white; rows 2-17: flat grey 128, between the two boxes' centres
    // (0, 0, 0) and (188, 190, 188).
    auto Pixel = [](int X, int Y) { return Y < 2 ? ((X + Y) & 1 ? 0xFFFFFFu : 0u) : 0x808080u; };
    for (bool Dither : {false, true}) {
        TDIBSurface S;
        Make(S, 24, 16, 18, Pixel);
        // MaxIndex 1 leaves two entries although the target has 8 bits, so the index of every
        // pixel is 0 or 1.
        S.ConvertDepth(0, 8, 1, Dither);
        ASSERT_EQ(RGBQuadValue(S.ColorTable[0]), 0u);
        // Grey 128 and white share this box. Their red cells are 16 and 31, giving (16 + 31) * 4 =
        // 188; their green cells are 32 and 63, giving (32 + 63) * 2 = 190. Black is alone in the
        // other box.
        ASSERT_EQ(RGBQuadValue(S.ColorTable[1]), 0xBCBEBCu);
        std::set<uint32_t> Grey;
        long Sum = 0;
        for (int Y = 2; Y < 18; ++Y)
            for (int X = 0; X < 16; ++X) {
                Grey.insert(S.GetPixel(X, Y));
                Sum += S.ColorTable[S.GetPixel(X, Y)].rgbRed;
            }
        if (!Dither) {
            // Without dithering each grey pixel takes the entry of its own box, so the area
            // becomes a uniform 188 in red.
            EXPECT_EQ(Grey, (std::set<uint32_t>{1}));
        } else {
            EXPECT_EQ(Grey, (std::set<uint32_t>{0, 1}));
            // The flat area has 16 x 16 = 256 pixels. To average 128 from 0 and 188, about 174 of
            // them must take entry 1; the tolerance of 12 allows some 16 pixels either way, for
            // error lost at the edges and carried in from the rows above.
            EXPECT_NEAR(double(Sum) / 256, 128.0, 12.0);
        }
    }
}

// ---- MaxIndex ------------------------------------------------------------------------------

TEST(ConvertDepth, MaxIndexIsClampedToTheNewDepth)
{
    // The limit is held between 1 and the top index of the depth: 0 and negative values act as 1,
    // so two entries remain available. 259 and 1000 must act as 255; reduced to a byte they would
    // be 3 and 232.
    struct { int New, MaxIndex, Same; } Cases[] = {
        {4, 255, 15}, {4, 16, 15}, {8, 259, 255}, {8, 1000, 255}, {8, 0, 1}, {8, -7, 1},
        {1, 0, 1},    {1, 255, 1}, {4, -1, 1},
    };
    TDIBSurface Photo;
    MakePhoto(Photo, 24, 45, 33);
    for (auto C : Cases)
        for (bool Dither : {false, true}) {
            SCOPED_TRACE(testing::Message() << C.New << " max " << C.MaxIndex << " dither " << Dither);
            TDIBSurface A, B;
            Copy(A, Photo);
            Copy(B, Photo);
            A.ConvertDepth(0, C.New, C.MaxIndex, Dither);
            B.ConvertDepth(0, C.New, C.Same, Dither);
            ExpectSameImage(A, B);
            EXPECT_LE(Distinct(A), size_t(C.Same) + 1);
        }

    // The converter itself takes MaxIndex whole and clamps it.
    TFastDIB Source, A, B;
    Source.SetSize(45, 33, 0, 24);
    for (int Y = 0; Y < 33; ++Y)
        for (int X = 0; X < 45; ++X) {
            const uint32_t C = Photo.GetPixel(X, Y);
            // Copies the low three bytes of C, which on a little-endian machine are blue, green
            // and red, the order of a 24-bit row.
            std::memcpy(Source.Rows[size_t(Y)] + 3 * X, &C, 3);
        }
    A.SetSize(45, 33, 0, 8);
    B.SetSize(45, 33, 0, 8);
    // 256 + 3 would turn into 3, a palette of four colours, if the argument were narrowed to a
    // byte on the way in.
    FastQuantConvert(A, Source, false, 256 + 3);
    FastQuantConvert(B, Source, false, 255);
    for (int Y = 0; Y < 33; ++Y)
        EXPECT_EQ(std::memcmp(A.Rows[size_t(Y)], B.Rows[size_t(Y)], 45), 0);
    EXPECT_EQ(std::memcmp(A.ColorTable, B.ColorTable, 256 * 4), 0);
}

// ---- Arguments -----------------------------------------------------------------------------

TEST(ConvertDepth, RejectsBadArgumentsAndLeavesTheSurface)
{
    TDIBSurface S;
    MakeColours(S, 24, 7, 5, 9);
    const std::vector<uint32_t> Before = Pixels(S);
    // 2 and -8 are in the list to show that a depth must be one of the supported values, not
    // merely a small or a signed multiple of one.
    for (int Depth : {0, 2, 7, 12, 33, -8})
        EXPECT_THROW(S.ConvertDepth(0, Depth, 255, false), EInvalidArgument) << Depth;
    // A negative method is refused, while numbers above 3 are accepted, as the quantiser test
    // shows with 7.
    EXPECT_THROW(S.ConvertDepth(-1, 8, 255, false), EInvalidArgument);
    EXPECT_EQ(S.GetColorDepth(), 24);
    EXPECT_EQ(Pixels(S), Before);

    // A surface without a size is not an error: the call returns quietly and the surface stays
    // empty.
    TDIBSurface Empty;
    Empty.ConvertDepth(0, 8, 255, false);
    EXPECT_TRUE(Empty.GetEmpty());
}

// ---- Pieces of the direct converter ------------------------------------------------------

namespace {

// A w x 1 24-bit buffer of the given colours (0x00RRGGBB).
void Buffer24(TFastDIB& B, const std::vector<uint32_t>& Colours)
{
    B.SetSize(int32_t(Colours.size()), 1, 0, 24);
    // The three low bytes of a colour are blue, green and red in memory on a little-endian
    // machine, which is how the row stores them.
    for (size_t X = 0; X < Colours.size(); ++X)
        std::memcpy(B.Rows[0] + 3 * X, &Colours[X], 3);
}

}  // namespace

TEST(FastQuant, BoxQuantiserSplitsTheLongestAxisFirst)
{
    // Red and blue: red and blue extents are both 31; red comes first and wins.
    TFastDIB S, D;
    Buffer24(S, {0xFF0000, 0x0000FF, 0xFF0000});
    D.SetSize(3, 1, 0, 8);
    // MaxIndex 1 allows a single split. It cuts along red, so entry 0 is the side with low red,
    // the blue pixel, and entry 1 the red ones.
    QuantizeBoxes24(D, S, false, 1);
    // Full blue lies in cell 31, whose entry is 31 * 8 = 248 = 0xF8 and not 255.
    EXPECT_EQ(RGBQuadValue(D.ColorTable[0]), 0x0000F8u);
    EXPECT_EQ(RGBQuadValue(D.ColorTable[1]), 0xF80000u);
    EXPECT_EQ(RGBQuadValue(D.ColorTable[2]), 0u);
    EXPECT_EQ(D.Rows[0][0], 1);
    EXPECT_EQ(D.Rows[0][1], 0);
    EXPECT_EQ(D.Rows[0][2], 1);
}

TEST(FastQuant, BoxesOfExtentOneStayWhole)
{
    // Red cells 0 and 1: an extent of 1 is never split, whatever MaxIndex allows.
    TFastDIB S, D;
    Buffer24(S, {0x000000, 0x080000, 0x0F0000});
    D.SetSize(3, 1, 0, 8);
    QuantizeBoxes24(D, S, false, 255);
    // 0x08 and 0x0F share red cell 1 and 0x00 is in cell 0, so the middle of the box is (0 + 1) *
    // 8 / 2 = 4. The three pixels end up in this one entry.
    EXPECT_EQ(RGBQuadValue(D.ColorTable[0]), 0x040000u);
    EXPECT_EQ(RGBQuadValue(D.ColorTable[1]), 0u);
    EXPECT_EQ(D.Rows[0][0], 0);
    EXPECT_EQ(D.Rows[0][1], 0);
    EXPECT_EQ(D.Rows[0][2], 0);
}

TEST(FastQuant, ColoursAreNumberedByFirstAppearance)
{
    TFastDIB S, D8, D4;
    Buffer24(S, {0x102030, 0xFFFFFF, 0x102030, 0x000001});
    D8.SetSize(4, 1, 0, 8);
    D4.SetSize(4, 1, 0, 4);
    ConvertTo8(D8, S);
    ConvertTo4(D4, S);
    // The third pixel repeats the first colour and must reuse index 0, so the fourth pixel gets 2
    // and entry 3 stays unused.
    const uint8_t Want[] = {0, 1, 0, 2};
    for (int X = 0; X < 4; ++X) {
        EXPECT_EQ(D8.Rows[0][X], Want[X]);
        // Two pixels share a byte at 4 bits, so the index is read through GetPixelIndex and not
        // from the row directly.
        EXPECT_EQ(D4.GetPixelIndex(D4.Rows[0], X), Want[X]);
    }
    for (const TFastDIB* D : {&D8, &D4}) {
        EXPECT_EQ(D->ColorTable[0], (TRGBQuad{0x30, 0x20, 0x10, 0}));
        EXPECT_EQ(D->ColorTable[1], (TRGBQuad{0xFF, 0xFF, 0xFF, 0}));
        EXPECT_EQ(D->ColorTable[2], (TRGBQuad{0x01, 0x00, 0x00, 0}));
        EXPECT_EQ(D->ColorTable[3], TRGBQuad{});
    }
}

TEST(FastQuant, PaletteEntriesReachThirtyTwoBitsWhole)
{
    TFastDIB S, D;
    S.SetSize(2, 1, 0, 8);
    // The fourth byte is set to 4 and 8 to see it arrive in the pixel. ConvertTo32 copies it as it
    // is; the 255 in surfaces converted to 32 bits belongs to ConvertDepth.
    S.ColorTable[0] = TRGBQuad{1, 2, 3, 4};
    S.ColorTable[7] = TRGBQuad{5, 6, 7, 8};
    S.Rows[0][0] = 7;
    S.Rows[0][1] = 0;
    D.SetSize(2, 1, 0, 32);
    ConvertTo32(D, S);
    const uint8_t Want[] = {5, 6, 7, 8, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(D.Rows[0], Want, 8), 0);
}

TEST(FastQuant, RejectsBuffersThatDoNotFit)
{
    TFastDIB S, D, Unsized;
    S.SetSize(4, 4, 0, 24);
    // One row fewer than the source. The sizes must match exactly before any pixel is written.
    D.SetSize(4, 3, 0, 8);
    EXPECT_THROW(FastQuantConvert(D, S, false, 255), EInvalidGraphicOperation);
    EXPECT_THROW(FastQuantConvert(Unsized, S, false, 255), EInvalidGraphicOperation);
    D.SetSize(4, 4, 0, 8);
    // From here on the sizes agree, but each routine named for a particular depth must refuse
    // buffers of another: D has 8 bits and S has 24.
    EXPECT_THROW(ConvertTo4(D, S), EInvalidGraphicOperation);
    EXPECT_THROW(QuantizeBoxes8(D, S, false, 255), EInvalidGraphicOperation);
    EXPECT_THROW(DitherTo16From32(D, S), EInvalidGraphicOperation);
    TFastDIB Odd;
    // A 5-5-5 layout in 32-bit pixels: size and depth are in order, the combination of format and
    // depth is not.
    Odd.SetSize(4, 4, 555, 32);
    EXPECT_THROW(ConvertTo8(D, Odd), EInvalidGraphicOperation);
    // The same pair of buffers works with the general entry point, so the refusals above were
    // about the routine chosen.
    EXPECT_NO_THROW(FastQuantConvert(D, S, true, 255));
}

// ---- rastertool depth ----------------------------------------------------------------------

namespace {

using kvtest::Shell;
using kvtest::TempDir;

std::string Save(TDIBSurface& S, const TempDir& Dir, const std::string& Name)
{
    // The stream is a local of this function and is gone when the caller passes the returned name
    // to the tool.
    const std::string File = (Dir.Path / Name).string();
    TFileStream Out(File, TFileMode::fmCreate);
    S.SaveToStream(Out);
    return File;
}

std::string Depth(const std::string& Operands, const std::string& In, const std::string& Out)
{
    // The quotes keep paths with spaces together. Error output is dropped, so the returned text is
    // what the tool prints normally: nothing on success, a line starting with "failed" otherwise.
    return Shell(std::string(KORVELLE_RASTERTOOL) + " depth " + Operands + " '" + In + "' '" + Out + "' 2>/dev/null");
}

}  // namespace

TEST(RastertoolDepth, ColourCountNeverExceedsTheRequest)
{
    if (!kvtest::HaveCommands({"identify"}))
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    TempDir Dir("depth");
    TDIBSurface Photo, Paletted, Deep;
    MakePhoto(Photo, 24, 64, 48);
    MakeColours(Paletted, 8, 40, 30, 256);
    MakePhoto(Deep, 32, 50, 20, 11);
    const std::string Inputs[] = {Save(Photo, Dir, "photo.bmp"), Save(Paletted, Dir, "pal.bmp"),
                                  Save(Deep, Dir, "deep.bmp")};
    // The quantisers fill the whole depth whatever the count asked for, so they are asked
    // for all of it; the direct route takes any count.
    struct { int Bpp; const char* Method; int Colours; } Cases[] = {
        {8, "0", 256},        {8, "direct", 16},  {8, "direct", 2},    {4, "0", 16},        {4, "direct", 5},
        {1, "direct", 2},     {8, "octree", 256}, {4, "octree", 16},   {1, "octree", 2},    {8, "mediancut", 256},
        {4, "2", 16},         {1, "range", 2},    {8, "variance", 256}, {4, "3", 16},       {1, "9", 2},
        {8, "direct", 255},   {4, "direct", 300},
    };
    // Gives each conversion an output file of its own, so a run that wrote nothing cannot be
    // mistaken for success because of an earlier file.
    int N = 0;
    for (const std::string& In : Inputs)
        for (auto C : Cases)
            for (int Dither : {0, 1}) {
                SCOPED_TRACE(testing::Message() << In << " " << C.Bpp << " " << C.Method << " " << C.Colours << " "
                                                << Dither);
                const std::string Out = (Dir.Path / ("out" + std::to_string(N++) + ".bmp")).string();
                const std::string Ops = std::to_string(C.Bpp) + " " + C.Method + " " + std::to_string(C.Colours) +
                                        " " + std::to_string(Dither);
                ASSERT_EQ(Depth(Ops, In, Out), "");
                const std::string Count = Shell("identify -format %k '" + Out + "'");
                // Catches a message from identify in place of a number and shows it, before
                // std::stol tries to read it.
                ASSERT_EQ(Count.find_first_not_of("0123456789"), std::string::npos) << Count;
                // A request above the depth is limited by the depth: 300 colours at 4 bits may
                // give 16 at most.
                EXPECT_LE(std::stol(Count), std::min(C.Colours, 1 << C.Bpp));
                // Reading the file back shows that the tool wrote the depth asked for, which a
                // count of colours cannot tell.
                TDIB Back;
                TFileStream Stream(Out, TFileMode::fmOpenRead);
                Back.LoadFromStream(Stream);
                EXPECT_EQ(Back.BitCount, C.Bpp);
            }
    // Direct colour results: ImageMagick counts the colours this process counts.
    for (int Bpp : {15, 16, 24, 32}) {
        const std::string Out = (Dir.Path / ("direct" + std::to_string(Bpp) + ".bmp")).string();
        ASSERT_EQ(Depth(std::to_string(Bpp) + " 0 256 0", Inputs[1], Out), "");
        TDIBSurface Here;
        Copy(Here, Paletted);
        // The tool is given a number of colours and ConvertDepth the highest index, so 256 there
        // corresponds to 255 here.
        Here.ConvertDepth(0, Bpp, 255, false);
        EXPECT_EQ(Shell("identify -format %k '" + Out + "'"), std::to_string(Distinct(Here))) << Bpp;
    }
}

TEST(RastertoolDepth, RejectsBadArguments)
{
    TempDir Dir("depth");
    TDIBSurface S;
    MakeColours(S, 24, 8, 8, 10);
    const std::string In = Save(S, Dir, "in.bmp"), Out = (Dir.Path / "out.bmp").string();
    // In turn: a depth that does not exist, an unknown method name, fewer than two colours, a
    // dither flag other than 0 or 1, a negative method, trailing text after a number, no number at
    // all, and a missing operand, which moves the input path into the place of the dither flag.
    for (const char* Ops : {"7 0 16 0", "8 fancy 16 0", "8 0 1 0", "8 0 16 2", "8 -1 16 0", "8 0 16x 0", "x 0 16 0",
                            "8 0 16"}) {
        const std::string R = Depth(Ops, In, Out);
        // rfind with position 0 tests whether the text starts with "failed"; any other beginning
        // yields a value other than 0.
        EXPECT_EQ(R.rfind("failed", 0), 0u) << Ops << ": " << R;
    }
    EXPECT_EQ(Depth("8 0 16 0", In + ".none", Out).rfind("failed", 0), 0u);
    {
        // The block ends the life of the stream before the tool opens the file. The contents start
        // with the letters of a bitmap header, so a check of those two alone would let them pass.
        TFileStream Bad((Dir.Path / "bad.bmp").string(), TFileMode::fmCreate);
        const char Junk[] = "BM not really a bitmap";
        Bad.WriteBuffer(Junk, sizeof Junk);
    }
    EXPECT_EQ(Depth("8 0 16 0", (Dir.Path / "bad.bmp").string(), Out).rfind("failed", 0), 0u);
    // The same input with valid operands succeeds, so the failures above were not caused by the
    // input file.
    EXPECT_EQ(Depth("8 0 16 0", In, Out), "");
}

TEST(FastQuant, BuffersWithoutPixelsConvertToNothing)
{
    for (int32_t SB : {1, 4, 8, 16, 24, 32})
        for (int32_t DB : {1, 4, 8, 16, 24, 32})
            for (bool Dither : {false, true})
                for (auto [W, H] : {std::pair{0, 3}, std::pair{3, 0}}) {
                    SCOPED_TRACE(testing::Message() << SB << " -> " << DB << " " << W << " x " << H);
                    TFastDIB S, D;
                    S.SetSize(W, H, 0, SB);
                    D.SetSize(W, H, 0, DB);
                    EXPECT_NO_THROW(FastQuantConvert(D, S, Dither, 255));
                }
}

namespace {

// Parts of one picture: Count surfaces of W x H, part k holding rows k x H .. k x H + H - 1
// of Whole.
std::vector<TDIBSurface> PartsOf(TDIBSurface& Whole, int Count)
{
    // Rows left over by the division would belong to no part, so Height should be a multiple of
    // Count; the caller cuts 12 rows into three parts of 4.
    const int h = Whole.Height / Count;
    std::vector<TDIBSurface> parts(static_cast<size_t>(Count));
    for (int k = 0; k < Count; ++k) {
        TDIBSurface& p = parts[size_t(k)];
        p.SetSize(Whole.Width, h, Whole.GetColorDepth());
        if (Whole.BitCount <= 8) {
            // The parts take the table of Whole before the pixels are drawn, so that source and
            // destination share a palette. Parts with differing palettes would be refused by
            // ConvertDepthTogether.
            p.ColorTable = Whole.ColorTable;
            p.ApplyColorTable();
        }
        p.DrawDIBRect(0, 0, Whole, TRect{0, k * h, Whole.Width, k * h + h});
    }
    return parts;
}

std::vector<TDIBSurface*> Pointers(std::vector<TDIBSurface>& Parts)
{
    // The pointers lead into the vector's own elements and hold only as long as Parts is neither
    // resized nor destroyed.
    std::vector<TDIBSurface*> out;
    for (TDIBSurface& p : Parts)
        out.push_back(&p);
    return out;
}

}  // namespace

// Surfaces converted together get what the one picture of all of them stacked gets: the same
// palette, and each pixel the index it has there, on every route.
TEST(ConvertDepthTogether, GivesWhatThePictureOfAllPartsGets)
{
    struct TCase {
        int From, Method, To, MaxIndex;
        bool Dither;
    } cases[] = {
        {4, 0, 8, 255, false},  {8, 0, 8, 255, false},  {8, 0, 4, 15, true},   {24, 0, 8, 255, false},
        {24, 0, 8, 15, true},   {24, 0, 4, 15, false},  {24, 0, 1, 1, true},   {16, 0, 8, 255, false},
        {15, 0, 4, 15, true},   {32, 0, 8, 63, false},  {24, 1, 8, 255, false}, {24, 1, 8, 255, true},
        {16, 2, 8, 255, false}, {24, 2, 8, 255, true},  {32, 3, 8, 255, false}, {24, 3, 4, 15, true},
        {8, 2, 8, 255, false},  {24, 0, 16, 0, true},   {8, 0, 24, 0, false},
    };
    for (const TCase& c : cases) {
        TDIBSurface whole;
        if (c.From <= 8)
            MakeColours(whole, c.From, 9, 12, 1u << c.From);
        else
            MakePhoto(whole, c.From, 9, 12);
        // The parts are cut before whole is converted, as they need its original pixels.
        std::vector<TDIBSurface> parts = PartsOf(whole, 3);
        whole.ConvertDepth(c.Method, c.To, c.MaxIndex, c.Dither);
        ConvertDepthTogether(Pointers(parts), c.Method, c.To, c.MaxIndex, c.Dither);
        for (int k = 0; k < 3; ++k) {
            TDIBSurface& p = parts[size_t(k)];
            ASSERT_EQ(p.GetColorDepth(), whole.GetColorDepth()) << c.From << " to " << c.To;
            if (c.To <= 8) {
                // One palette for all parts, and the same one the whole picture gets: a colour
                // found in one part takes up an entry in the tables of the others too.
                EXPECT_TRUE(ColorTablesEqual(p, whole)) << c.From << " method " << c.Method << " to " << c.To;
            }
            if (c.Dither && c.To > 8)
                continue;  // the error diffusion of deeper targets runs within each part
            // Each part has 12 / 3 = 4 rows, so row y of part k is row k * 4 + y of the whole. For
            // palette targets this also holds with dithering, which means the error is carried
            // across the edges between parts.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 9; ++x)
                    ASSERT_EQ(p.GetPixel(x, y), whole.GetPixel(x, k * 4 + y))
                        << c.From << " method " << c.Method << " to " << c.To << ", part " << k << " at " << x
                        << "," << y;
        }
    }
}

// Parts whose rows together are far more than an image may hold still share one palette,
// also on the routes that need buffers of the whole (the direct route to 4 bits from 16).
TEST(ConvertDepthTogether, PartsTallerTogetherThanAnImage)
{
    for (int method : {0, 2})
        for (int from : {16, 24}) {
            std::vector<TDIBSurface> parts(3);
            // A different seed for each part gives different noise, so palettes made part by part
            // would not be expected to agree.
            for (int k = 0; k < 3; ++k)
                MakePhoto(parts[size_t(k)], from, 3, 12000, unsigned(k + 1));
            // The same colour at the same place of every part.
            for (TDIBSurface& p : parts)
                p.SetPixel(1, 5, p.RGBToPixel(10, 200, 30));
            // Method 0 goes to 4 bits with dithering, method 2 to 8 bits without. The 15 matters
            // to the first alone, as the quantiser route ignores MaxIndex.
            ASSERT_NO_THROW(ConvertDepthTogether(Pointers(parts), method, method == 0 ? 4 : 8, 15, method == 0));
            for (TDIBSurface& p : parts) {
                EXPECT_TRUE(ColorTablesEqual(p, parts[0]));
                EXPECT_EQ(p.BitCount, method == 0 ? 4 : 8);
            }
            // Without dithering an index depends on the colour alone, so the pixel planted at (1,
            // 5) must get the same one in every part. With dithering the error from its neighbours
            // could change it.
            if (method != 0) {
                EXPECT_EQ(parts[1].GetPixel(1, 5), parts[0].GetPixel(1, 5));
                EXPECT_EQ(parts[2].GetPixel(1, 5), parts[0].GetPixel(1, 5));
            }
        }
}

TEST(ConvertDepthTogether, PartsThatDoNotMatchAreRefusedBeforeAnyChange)
{
    TDIBSurface a, b, c;
    MakeColours(a, 8, 4, 3, 20);
    MakeColours(b, 8, 4, 3, 20);
    MakeColours(c, 8, 5, 3, 20);
    // These two differ in width, 4 against 5, with the same palette.
    std::vector<TDIBSurface*> sizes{&a, &c};
    EXPECT_THROW(ConvertDepthTogether(sizes, 2, 8, 255, false), EInvalidArgument);
    // The 12 pixels use the indexes 17 to 72, so no pixel refers to entry 3. The parts are still
    // refused: the tables must agree as a whole, not just in the colours that occur.
    b.ColorTable[3] = TRGBQuad{1, 2, 3, 0};
    b.ApplyColorTable();
    std::vector<TDIBSurface*> palettes{&a, &b};
    EXPECT_THROW(ConvertDepthTogether(palettes, 0, 4, 15, false), EInvalidArgument);
    // Neither surface may have been converted when the call throws, so the check has to run over
    // all parts before the first one is touched.
    EXPECT_EQ(a.BitCount, 8);
    EXPECT_EQ(b.BitCount, 8);
}
