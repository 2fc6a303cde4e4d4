// Masks from pixel values, mask growing and shrinking, content and difference bounds,
// palette index exchange and colour-table comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "raster/dibsfc.h"
#include "tests/raster/copy_fixtures.h"

namespace kv {
namespace {

// ---------------------------------------------------------------------------
// Fixtures

using kvtest::MakeImage;

// The list holds a single value, and MakeImage repeats its list over the image, so every pixel
// gets Value. The bounds tests rely on this for a uniform background before they draw single
// pixels.
void FillImage(TDIBSurface& S, int Depth, int W, int H, uint32_t Value) { MakeImage(S, Depth, W, H, {Value}); }

// A 1-bit mask from a string of '0' and '1', one row after the other.
void MakeMask(TDIBSurface& M, int W, int H, const std::string& Bits)
{
    // Bits needs at least W * H characters, because the index Y * W + X is not checked. With W = 4
    // the pixel (1, 2) comes from character 9.
    M.SetAllowSwap(false);
    M.SetSize(W, H, 1);
    for (int Y = 0; Y < H; ++Y) {
        // Clears the whole stored row, filler included, so RowTails starts from known zeros and
        // SetPixel is left to set the pixel bits.
        std::fill(M.GetScanLine(Y), M.GetScanLine(Y) + M.WidthBytes, uint8_t(0));
        for (int X = 0; X < W; ++X)
            M.SetPixel(X, Y, Bits[size_t(Y * W + X)] == '1' ? 1 : 0);
    }
}

// The inverse of MakeMask. It goes through GetPixel, so filler bits never enter the string, and a
// failed comparison prints the mask row after row.
std::string MaskBits(TDIBSurface& M)
{
    std::string S;
    for (int Y = 0; Y < M.Height; ++Y)
        for (int X = 0; X < M.Width; ++X)
            S += M.GetPixel(X, Y) ? '1' : '0';
    return S;
}

// Draws one number per character, so what a test gets depends on the seed and on the order of all
// earlier draws. PercentSet 0 gives no ones and 100 gives only ones.
std::string RandomBits(std::mt19937& Rng, int Count, int PercentSet)
{
    std::string S(size_t(Count), '0');
    for (auto& C : S)
        C = int(Rng() % 100) < PercentSet ? '1' : '0';
    return S;
}

// The filler bits and bytes at the row ends, to see that nothing writes past a row.
std::vector<uint8_t> RowTails(TDIB& B)
{
    std::vector<uint8_t> T;
    // Used is the number of bytes that carry pixel bits, rounded up. A 1-bit row of 13 pixels
    // gives (13 + 7) / 8 = 2 bytes, of which 16 - 13 = 3 bits are spare. The product is taken in
    // 64 bits so that wide rows cannot overflow it.
    const int64_t Used = (int64_t(B.Width) * B.BitCount + 7) / 8;
    for (int Y = 0; Y < B.Height; ++Y) {
        const uint8_t* Row = B.GetScanLineReadOnly(Y);
        const int Spare = int(Used * 8 - int64_t(B.Width) * B.BitCount);
        // The leftmost pixel sits in the highest bit, so the spare bits are the low ones: 3 spare
        // bits give the mask 7. A 0 is stored when there are none, which keeps the same number of
        // entries for every row and never touches Row[-1] at width 0.
        T.push_back(Spare ? uint8_t(Row[Used - 1] & ((1u << Spare) - 1)) : 0);
        for (int64_t I = Used; I < B.WidthBytes; ++I)
            T.push_back(Row[I]);
    }
    return T;
}

// Writes exactly the bits and bytes that RowTails reads and keeps the pixels. Call it after
// MakeMask, which zeroes the filler again.
void SetRowTails(TDIB& B, uint8_t Value)
{
    const int64_t Used = (int64_t(B.Width) * B.BitCount + 7) / 8;
    for (int Y = 0; Y < B.Height; ++Y) {
        uint8_t* Row = B.GetScanLine(Y);
        const int Spare = int(Used * 8 - int64_t(B.Width) * B.BitCount);
        // Only the low Spare bits of the last used byte change. Value 0xA5 with 3 spare bits
        // stores 5 there and leaves the upper five bits, which are pixels, as they were.
        if (Spare)
            Row[Used - 1] = uint8_t((Row[Used - 1] & ~((1u << Spare) - 1)) | (Value & ((1u << Spare) - 1)));
        for (int64_t I = Used; I < B.WidthBytes; ++I)
            Row[I] = Value;
    }
}

// ---------------------------------------------------------------------------
// Reference definitions of growing and shrinking, pixel by pixel.

std::string NaiveGrow(const std::string& Src, int Ws, int Hs, const std::string& Tgt, int Wt, int Ht, int N)
{
    // Growing starts from the target's own bits and only ever adds ones, so what was set in the
    // target before the call stays set.
    std::string Out = Tgt;
    // Only source pixels inside the area both masks share count, but their squares may spread over
    // the whole target. From 13 x 11 into 8 x 14, a set pixel on row 10 with N = 3 reaches row 13,
    // which the source does not have.
    const int Wc = std::min(Ws, Wt), Hc = std::min(Hs, Ht);
    for (int Y = 0; Y < Hc; ++Y)
        for (int X = 0; X < Wc; ++X) {
            if (Src[size_t(Y * Ws + X)] != '1')
                continue;
            // The square clipped to the target.
            for (int YY = std::max(Y - N, 0); YY <= std::min(Y + N, Ht - 1); ++YY)
                for (int XX = std::max(X - N, 0); XX <= std::min(X + N, Wt - 1); ++XX)
                    Out[size_t(YY * Wt + XX)] = '1';
        }
    return Out;
}

std::string NaiveShrink(const std::string& Src, int Ws, int Hs, const std::string& Tgt, int Wt, int Ht, int N)
{
    // Shrinking only clears bits of the target. A set source pixel never sets anything, so a
    // target bit that was 0 stays 0.
    std::string Out = Tgt;
    const int Wc = std::min(Ws, Wt), Hc = std::min(Hs, Ht);
    // The loops run one pixel past the shared area on each side. That ring counts as unset, which
    // is what eats N rows and columns off a mask touching the edge. One ring is enough, because
    // pixels further out reach less far in.
    for (int Y = -1; Y <= Hc; ++Y)
        for (int X = -1; X <= Wc; ++X) {
            const bool InTarget = X >= 0 && Y >= 0 && X < Wt && Y < Ht;
            const bool InSource = X >= 0 && Y >= 0 && X < Ws && Y < Hs;
            const bool Set = InSource && Src[size_t(Y * Ws + X)] == '1';
            // A pixel spares its surroundings only if it is set and inside the target too. Where
            // the source is wider than the target, the column at X == Wc is therefore treated as
            // unset whatever the source holds there.
            if (InTarget && Set)
                continue;
            // The square without its corners, clipped to the shared area.
            for (int DY = std::max(-N, -Y); DY <= std::min(N, Hc - 1 - Y); ++DY)
                for (int DX = std::max(-N, -X); DX <= std::min(N, Wc - 1 - X); ++DX) {
                    // With N = 1 this leaves a plus shape of the pixel and its four neighbours.
                    // With N = 0 the only offset is (0, 0), which counts as a corner, so nothing
                    // is cleared at all.
                    if (std::abs(DX) == N && std::abs(DY) == N)
                        continue;
                    // Both loop ranges keep Y + DY and X + DX inside the shared area, so the index
                    // is valid even when X or Y is -1 or one past the end.
                    Out[size_t((Y + DY) * Wt + X + DX)] = '0';
                }
        }
    return Out;
}

// ---------------------------------------------------------------------------
// MakeColorMask

struct TColorMaskCase {
    int Depth;
    std::vector<uint32_t> Pixels;  // one row of 6
    // May hold more bits than a pixel of this depth has; the cases fix which part of it takes part
    // in the comparison.
    TPixelKey Value;
    const char* Equal;             // expected equality per pixel
};

// The key is cut down to the depth before comparing: 0x103 matches 3 at 4 bits, and 0x1F800
// matches 0xF800 at 16 bits. At 4 bits the whole low byte counts, so 0x13 matches nothing, not
// even 3. MakeTransparentMask below has the opposite rule.
const TColorMaskCase ColorMaskCases[] = {
    {1, {0, 1, 1, 0, 1, 0}, 1, "011010"},
    {1, {0, 1, 1, 0, 1, 0}, 7, "011010"},  // any non-zero value matches set bits
    {1, {0, 1, 1, 0, 1, 0}, 0, "100101"},
    {4, {0, 3, 15, 3, 0, 3}, 0x103, "010101"},  // low byte
    {4, {0, 3, 15, 3, 0, 3}, 0x13, "000000"},
    {8, {0, 5, 255, 5, 6, 5}, 0x105, "010101"},
    {8, {0, 5, 255, 5, 6, 5}, 255, "001000"},
    {15, {0x7C00, 0x03E0, 0x7C00, 0x7FFF, 0, 0x7C00}, 0x7C00, "101001"},
    {16, {0xF800, 0x07E0, 0xF800, 0xFFFF, 0, 0x001F}, 0x1F800, "101000"},  // low word
    {24, {0x00FF00, 0x00FE00, 0x00FF00, 0x0000FF, 0x00FF01, 0x00FF00}, 0xFF00, "101001"},
    {32, {0xFFFFFFFF, 0x00FFFFFF, 0xFFFFFFFF, 0x80FFFFFF, 0, 0xFFFFFFFF}, 0xFFFFFFFF, "101001"},
    {32, {0x0000FF00, 0x0100FF00, 0x0000FF00, 0, 0, 0}, 0xFF00, "101000"},  // fourth byte counts
};

TEST(MakeColorMask, ComparesPixelsPerDepth)
{
    for (const auto& C : ColorMaskCases) {
        SCOPED_TRACE("depth " + std::to_string(C.Depth) + " value " + std::to_string(C.Value));
        TDIBSurface Src, Mask;
        MakeImage(Src, C.Depth, 6, 2, C.Pixels);
        for (bool SetWhereEqual : {true, false}) {
            // The first row starts as all ones and the second as all zeros. A call that only set
            // bits would leave ones where zeros belong, and one that ran past the rectangle would
            // show in the second row.
            MakeMask(Mask, 6, 2, "111111000000");
            MakeColorMask(Src, Mask, Rect(0, 0, 6, 1), SetWhereEqual, C.Value);
            std::string Want;
            // Equal describes the mask for SetWhereEqual = true; for false each digit is inverted,
            // so "011010" becomes "100101".
            for (const char* P = C.Equal; *P; ++P)
                Want += ((*P == '1') == SetWhereEqual) ? '1' : '0';
            EXPECT_EQ(MaskBits(Mask), Want + "000000");  // the second row is outside the rectangle
        }
    }
}

TEST(MakeColorMask, NoPixelValueFillsTheRectangle)
{
    TDIBSurface Src, Mask;
    MakeImage(Src, 24, 4, 3, {0xFF00});
    MakeMask(Mask, 4, 3, "1001" "1001" "1001");
    // No pixel equals NoPixelValue, so this call writes zeros into columns 1 and 2 of rows 1 and
    // 2. They were zero already, and the ones in columns 0 and 3 show that the neighbours are
    // kept.
    MakeColorMask(Src, Mask, Rect(1, 1, 3, 3), true, NoPixelValue);
    EXPECT_EQ(MaskBits(Mask), "1001" "1001" "1001");
    // With the sense reversed every pixel of the rectangle counts as different and is set, which
    // turns rows 1 and 2 into "1111" and leaves row 0 alone.
    MakeColorMask(Src, Mask, Rect(1, 1, 3, 3), false, NoPixelValue);
    EXPECT_EQ(MaskBits(Mask), "1001" "1111" "1111");
}

TEST(MakeColorMask, ClipsToTheSourceAndTheMask)
{
    // The rectangle is cut to the source and to the mask. In the 12 x 4 case the 10 x 3 source
    // allows columns 0 to 9 and rows 1 to 2, so the last two columns and the last row stay 0. An
    // area that comes out empty writes nothing.
    struct Case {
        int MaskW, MaskH;
        TRect R;
        const char* Want;
    } Cases[] = {
        {4, 2, Rect(-100, -100, 1000, 1000), "1111" "1111"},  // source 10 x 3, mask smaller
        {12, 4, Rect(-5, 1, 1000, 1000), "000000000000" "111111111100" "111111111100" "000000000000"},
        {4, 2, Rect(4, 0, 9, 2), "0000" "0000"},               // beyond the mask
        {4, 2, Rect(-9, -9, -1, -1), "0000" "0000"},            // off both
        {4, 2, Rect(3, 1, 1, 0), "0000" "0000"},                // inverted
    };
    for (const auto& C : Cases) {
        TDIBSurface Src, Mask;
        MakeImage(Src, 24, 10, 3, {0xFF00});
        MakeMask(Mask, C.MaskW, C.MaskH, std::string(size_t(C.MaskW * C.MaskH), '0'));
        // Both keys must set the whole clipped rectangle: 0xFF00 because every source pixel equals
        // it, NoPixelValue because none does and the sense is reversed. One Want therefore serves
        // a comparing call and a plain fill.
        for (TPixelKey V : {TPixelKey(0xFF00), NoPixelValue}) {
            MakeMask(Mask, C.MaskW, C.MaskH, std::string(size_t(C.MaskW * C.MaskH), '0'));
            SetRowTails(Mask, 0);
            MakeColorMask(Src, Mask, C.R, V == NoPixelValue ? false : true, V);
            EXPECT_EQ(MaskBits(Mask), C.Want);
            // The source is wider than the 4-pixel mask, so a row written in whole bytes would
            // spill into the low four bits. The zeros laid down before the call make such a spill
            // visible.
            for (uint8_t T : RowTails(Mask))
                EXPECT_EQ(T, 0);
        }
    }
}

// The target has 8 bits per pixel, so the call must return without writing. Any write of a 0 or 1
// would replace the 7.
TEST(MakeColorMask, LeavesAMaskThatIsNotOneBit)
{
    TDIBSurface Src, NotMask;
    MakeImage(Src, 8, 4, 4, {1});
    MakeImage(NotMask, 8, 4, 4, {7});
    MakeColorMask(Src, NotMask, Rect(0, 0, 4, 4), true, 1);
    EXPECT_EQ(NotMask.GetPixel(2, 2), 7u);
}

// ---------------------------------------------------------------------------
// MakeTransparentMask

TEST(MakeTransparentMask, MarksPixelsThatDiffer)
{
    // The polarity is the reverse of MakeColorMask with SetWhereEqual = true: a 1 marks a pixel
    // that is not the key. The key is not cut down here, so 0x105 matches no 8-bit pixel and the
    // mask is all ones.
    struct Case {
        int Depth;
        std::vector<uint32_t> Pixels;
        TPixelKey Value;
        const char* Want;
    } Cases[] = {
        {1, {0, 1, 1, 0}, 1, "1001"},
        {1, {0, 1, 1, 0}, NoPixelValue, "1111"},
        {4, {0, 9, 15, 9}, 9, "1010"},
        {8, {0, 5, 255, 5}, 255, "1101"},
        {8, {0, 5, 255, 5}, 0x105, "1111"},  // the comparison is exact
        {15, {0x7C00, 0x03E0, 0x7C00, 0}, 0x7C00, "0101"},
        {16, {0xF800, 0x07E0, 0xF800, 0}, 0x07E0, "1011"},
        {24, {0xFF00, 0xFF01, 0, 0xFF00}, 0xFF00, "0110"},
        {32, {0xFFFFFFFF, 0x00FFFFFF, 0, 0xFFFFFFFF}, 0xFFFFFFFF, "0110"},
        {32, {0xFFFFFFFF, 0x00FFFFFF, 0, 0xFFFFFFFF}, NoPixelValue, "1111"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE("depth " + std::to_string(C.Depth));
        // Mask is left unsized on purpose, as MakeTransparentMask has to give it the source's size
        // and one bit per pixel itself.
        TDIBSurface Src, Mask;
        MakeImage(Src, C.Depth, 4, 3, C.Pixels);
        MakeTransparentMask(Src, Mask, C.Value);
        ASSERT_EQ(Mask.BitCount, 1);
        ASSERT_EQ(Mask.Width, 4);
        ASSERT_EQ(Mask.Height, 3);
        EXPECT_EQ(MaskBits(Mask), std::string(C.Want) + C.Want + C.Want);
        EXPECT_EQ(Mask.ColorTable[0], (TRGBQuad{0, 0, 0, 0}));
        EXPECT_EQ(Mask.ColorTable[1], (TRGBQuad{255, 255, 255, 0}));
    }
}

TEST(MakeTransparentMask, MaskAsItsOwnSource)
{
    TDIBSurface M;
    MakeMask(M, 5, 1, "10110");
    // Source and result are one object, so the pixels have to be read before the mask is set up
    // anew. With key 1 the outcome is the inverted mask.
    MakeTransparentMask(M, M, 1);
    EXPECT_EQ(MaskBits(M), "01001");
}

// ---------------------------------------------------------------------------
// GrowMask and ShrinkMask

TEST(GrowMask, SinglePixelGivesASquare)
{
    TDIBSurface M;
    // The 24 zeros on each side put the one at index 24 = 3 * 7 + 3, the centre (3, 3). N = 2 then
    // covers columns and rows 1 to 5.
    MakeMask(M, 7, 7, std::string(24, '0') + "1" + std::string(24, '0'));
    M.GrowMask(2);
    EXPECT_EQ(MaskBits(M), "0000000"
                           "0111110"
                           "0111110"
                           "0111110"
                           "0111110"
                           "0111110"
                           "0000000");
    MakeMask(M, 5, 4, "10000" "00000" "00000" "00000");
    M.GrowMask(2);
    EXPECT_EQ(MaskBits(M), "11100" "11100" "11100" "00000");  // clipped at the edge
}

TEST(ShrinkMask, SquaresLoseTheirRing)
{
    struct Case {
        int W, H, N;
        const char* In;
        const char* Want;
    } Cases[] = {
        {7, 7, 1,
         "0000000" "0111110" "0111110" "0111110" "0111110" "0111110" "0000000",
         "0000000" "0000000" "0011100" "0011100" "0011100" "0000000" "0000000"},
        {5, 5, 1, "00000" "01110" "01110" "01110" "00000", "00000" "00000" "00100" "00000" "00000"},
        // Touching the edge: the edge row and column go too.
        {5, 5, 1, "11100" "11100" "11100" "00000" "00000", "00000" "01000" "00000" "00000" "00000"},
        // A full image keeps what lies N away from its border.
        {3, 3, 1, "111" "111" "111", "000" "010" "000"},
        {6, 6, 2, "111111" "111111" "111111" "111111" "111111" "111111",
         "000000" "000000" "001100" "001100" "000000" "000000"},
        {4, 4, 0, "1011" "1111" "0111" "1111", "1011" "1111" "0111" "1111"},  // nothing for 0
    };
    // Each expected mask is written by hand and checked against both ShrinkMask and NaiveShrink,
    // so the definition used by the random tests below is itself tested.
    for (const auto& C : Cases) {
        TDIBSurface M;
        MakeMask(M, C.W, C.H, C.In);
        M.ShrinkMask(C.N);
        EXPECT_EQ(MaskBits(M), C.Want) << C.In << " N=" << C.N;
        EXPECT_EQ(NaiveShrink(C.In, C.W, C.H, C.In, C.W, C.H, C.N), C.Want);
    }
}

// Random masks against the pixel-by-pixel definitions: sizes that cross the 64-bit
// words of the row passes, targets smaller and larger than the mask, many N.
TEST(GrowShrinkMask, MatchTheDefinitionOnRandomMasks)
{
    struct Size {
        int W, H;
    };
    // Each pair is the mask's size, then the target's. Widths of 64, 65, 128 and 130 lie on or
    // just past word limits, and unequal sizes make the shared area smaller than one of the two.
    const std::pair<Size, Size> Pairs[] = {
        {{1, 1}, {1, 1}},     {{9, 7}, {9, 7}},     {{70, 5}, {70, 5}},  {{13, 11}, {8, 14}},
        {{65, 9}, {130, 3}},  {{130, 6}, {64, 9}},  {{3, 40}, {5, 37}},  {{128, 4}, {128, 4}},
    };
    std::mt19937 Rng(12345);
    // N runs from 0, which changes nothing in shrinking and merely copies ones in growing, to 200,
    // which is more than any width or height in the list.
    for (const auto& [S, T] : Pairs)
        for (int N : {0, 1, 2, 3, 4, 7, 9, 33, 64, 65, 200}) {
            for (int Density : {8, 50, 92}) {
                const std::string Src = RandomBits(Rng, S.W * S.H, Density);
                // A half-filled target shows that growing keeps its ones and shrinking keeps its
                // zeros. A blank one would hide a call that overwrites.
                const std::string Tgt = RandomBits(Rng, T.W * T.H, 50);
                for (bool Grow : {true, false}) {
                    SCOPED_TRACE(std::string(Grow ? "grow " : "shrink ") + std::to_string(S.W) + "x" +
                                 std::to_string(S.H) + " into " + std::to_string(T.W) + "x" +
                                 std::to_string(T.H) + " N=" + std::to_string(N) +
                                 " density=" + std::to_string(Density));
                    TDIBSurface M, Target;
                    MakeMask(M, S.W, S.H, Src);
                    MakeMask(Target, T.W, T.H, Tgt);
                    // 0xA5 mixes ones and zeros, so both stray setting and stray clearing of
                    // filler bits change the tails recorded next.
                    SetRowTails(Target, 0xA5);
                    const std::vector<uint8_t> Tails = RowTails(Target);
                    if (Grow) {
                        M.GrowMask(N, &Target);
                        EXPECT_EQ(MaskBits(Target), NaiveGrow(Src, S.W, S.H, Tgt, T.W, T.H, N));
                    } else {
                        M.ShrinkMask(N, &Target);
                        EXPECT_EQ(MaskBits(Target), NaiveShrink(Src, S.W, S.H, Tgt, T.W, T.H, N));
                    }
                    EXPECT_EQ(RowTails(Target), Tails);
                    EXPECT_EQ(MaskBits(M), Src);  // the source mask is unchanged
                }
            }
        }
}

TEST(GrowShrinkMask, InPlaceMatchesTheDefinition)
{
    std::mt19937 Rng(777);
    for (int N : {1, 2, 5, 40}) {
        const std::string Src = RandomBits(Rng, 67 * 13, 60);
        TDIBSurface M;
        MakeMask(M, 67, 13, Src);
        M.GrowMask(N);
        // In place the mask is its own target, so the definition gets the same string twice. The
        // second half rebuilds M, because GrowMask has replaced its content.
        EXPECT_EQ(MaskBits(M), NaiveGrow(Src, 67, 13, Src, 67, 13, N));
        MakeMask(M, 67, 13, Src);
        M.ShrinkMask(N);
        EXPECT_EQ(MaskBits(M), NaiveShrink(Src, 67, 13, Src, 67, 13, N));
    }
}

TEST(GrowShrinkMask, ExtremeAndRefusedArguments)
{
    TDIBSurface M, Big, NotMask, Empty;
    MakeMask(M, 3, 2, "000" "010");
    MakeMask(Big, 40, 30, std::string(1200, '0'));
    // Twice this N is already past the largest int, so a span of 2 * N + 1 computed in 32 bits
    // would overflow.
    M.GrowMask(1 << 30, &Big);  // huge N: everything the target holds
    EXPECT_EQ(MaskBits(Big), std::string(1200, '1'));
    // Big is all ones from the call before. Every pixel lies within N of the border, so the shrink
    // clears them all.
    Big.ShrinkMask(1 << 30);
    EXPECT_EQ(MaskBits(Big), std::string(1200, '0'));
    M.GrowMask(-3);
    M.ShrinkMask(-3);
    EXPECT_EQ(MaskBits(M), "000" "010");

    // The five calls below each have an 8-bit or an empty image as source or target. None may
    // change its target, and an empty target must not be given a size either.
    MakeImage(NotMask, 8, 3, 2, {9});
    M.GrowMask(1, &NotMask);
    NotMask.GrowMask(1, &M);
    M.ShrinkMask(1, &NotMask);
    M.GrowMask(1, &Empty);
    Empty.ShrinkMask(1, &M);
    EXPECT_EQ(NotMask.GetPixel(1, 1), 9u);
    EXPECT_EQ(MaskBits(M), "000" "010");
    EXPECT_TRUE(Empty.GetEmpty());
}

// ---------------------------------------------------------------------------
// Content bounds

const int AllDepths[] = {1, 4, 8, 15, 16, 24, 32};

// At 32 bits the two values differ in the fourth byte alone, so a search that looked at three
// bytes would find nothing. The 1 and 0 used elsewhere fit even a 1-bit image.
uint32_t Background(int Depth) { return Depth == 32 ? 0xFFFFFFFFu : 1u; }
uint32_t Drawn(int Depth) { return Depth == 32 ? 0x00FFFFFFu : 0u; }

TEST(GetContentRect, PerDepth)
{
    for (int D : AllDepths) {
        SCOPED_TRACE("depth " + std::to_string(D));
        TDIBSurface S;
        FillImage(S, D, 9, 7, Background(D));
        TRect R;
        S.GetContentRect(Background(D), R);
        EXPECT_EQ(R, TRect{});
        // With NoPixelValue no pixel can be background, so the whole image is content although
        // nothing has been drawn yet.
        S.GetContentRect(NoPixelValue, R);
        EXPECT_EQ(R, Rect(0, 0, 9, 7));
        S.SetPixel(3, 4, Drawn(D));
        S.GetContentRect(Background(D), R);
        EXPECT_EQ(R, Rect(3, 4, 4, 5));
        // These two corners stretch the box over the full 9 x 7, which needs the first and last
        // column and row to be searched.
        S.SetPixel(8, 0, Drawn(D));
        S.SetPixel(0, 6, Drawn(D));
        S.GetContentRect(Background(D), R);
        EXPECT_EQ(R, Rect(0, 0, 9, 7));
    }
}

TEST(GetContentRectIn, AreasAgainstTheImage)
{
    TDIBSurface S;
    FillImage(S, 8, 10, 8, 0);
    S.SetPixel(2, 1, 4);
    S.SetPixel(7, 6, 4);
    S.SetPixel(5, 3, 4);
    // Right and bottom are exclusive: the area (3, 2, 7, 6) leaves out the pixel (7, 6) and finds
    // only (5, 3). An area that misses the image gives the whole image, while one that lies on it
    // but holds nothing drawn gives an empty rectangle.
    struct Case {
        TRect Area, Want;
    } Cases[] = {
        {Rect(0, 0, 10, 8), Rect(2, 1, 8, 7)},
        {Rect(-50, -50, 50, 50), Rect(2, 1, 8, 7)},
        {Rect(3, 2, 10, 8), Rect(5, 3, 8, 7)},
        {Rect(3, 2, 7, 6), Rect(5, 3, 6, 4)},
        {Rect(0, 4, 5, 8), TRect{}},              // nothing drawn there
        {Rect(20, 20, 30, 30), Rect(0, 0, 10, 8)},  // off the image: the whole image
        {Rect(5, 5, 2, 2), Rect(0, 0, 10, 8)},      // inverted area
    };
    for (const auto& C : Cases) {
        TRect R;
        S.GetContentRectIn(0, C.Area, R);
        EXPECT_EQ(R, C.Want) << C.Area.Left << "," << C.Area.Top << "," << C.Area.Right << "," << C.Area.Bottom;
    }
}

TEST(GetContentRect, RandomImagesAgainstTheBoundingBox)
{
    std::mt19937 Rng(99);
    for (int D : AllDepths)
        for (int Trial = 0; Trial < 12; ++Trial) {
            const int W = 1 + int(Rng() % 40), H = 1 + int(Rng() % 12);
            TDIBSurface S;
            FillImage(S, D, W, H, Background(D));
            TRect Want{};
            const int Count = int(Rng() % 4);
            for (int I = 0; I < Count; ++I) {
                const int X = int(Rng() % unsigned(W)), Y = int(Rng() % unsigned(H));
                S.SetPixel(X, Y, Drawn(D));
                // The first pixel replaces the empty start value; a union with it would drag the
                // box to (0, 0). Drawing the same pixel twice does no harm.
                Want = Want.IsEmpty() ? Rect(X, Y, X + 1, Y + 1)
                                      : Rect(std::min(Want.Left, X), std::min(Want.Top, Y),
                                             std::max(Want.Right, X + 1), std::max(Want.Bottom, Y + 1));
            }
            TRect R;
            S.GetContentRect(Background(D), R);
            EXPECT_EQ(R, Want) << "depth " << D;
        }
}

TEST(GetAlphaContentRectIn, PlaneBytes)
{
    TDIBSurface S;
    FillImage(S, 24, 8, 6, 0);
    // Starts with odd values so that the check shows the call has written an empty result.
    TRect R{1, 1, 1, 1};
    S.GetAlphaContentRect(0, R);
    EXPECT_EQ(R, TRect{});  // no plane
    S.CreateAlphaPlane();
    S.ClearAlphaPlane();
    S.GetAlphaContentRect(0, R);
    EXPECT_EQ(R, TRect{});
    S.GetAlphaPlane()->SetPixel(6, 2, 200);
    S.GetAlphaPlane()->SetPixel(1, 4, 1);
    S.GetAlphaContentRect(0, R);
    EXPECT_EQ(R, Rect(1, 2, 7, 5));
    // The area begins at column 2 and so drops the byte at (1, 4); its negative top and far right
    // are cut to the plane.
    S.GetAlphaContentRectIn(0, Rect(2, -3, 100, 100), R);
    EXPECT_EQ(R, Rect(6, 2, 7, 3));
    S.GetAlphaContentRectIn(0, Rect(20, 20, 30, 30), R);
    EXPECT_EQ(R, TRect{});  // off the image: empty, unlike the pixel version
    S.GetAlphaContentRect(300, R);
    EXPECT_EQ(R, Rect(0, 0, 8, 6));  // no byte equals a value past 255
}

// ---------------------------------------------------------------------------
// Difference bounds

TEST(GetDifferenceRect, Cases)
{
    // Two pixels match if their values are equal and neither is its image's transparent value, or
    // if both are transparent. In "one transparent" both hold 7 at (2, 2), yet 7 is transparent
    // only in B, so they differ. The result covers A's area: B's pixel (6, 6) beyond the 4 x 3
    // image A is ignored.
    struct Case {
        const char* Name;
        int Depth, WA, HA, WB, HB;
        uint32_t FillA, FillB;
        std::vector<std::pair<TPoint, uint32_t>> SetA, SetB;
        TPixelKey TA, TB;
        TRect Want;
    } Cases[] = {
        {"identical", 8, 6, 5, 6, 5, 3, 3, {}, {}, NoPixelValue, NoPixelValue, TRect{}},
        {"one pixel", 8, 6, 5, 6, 5, 3, 3, {{{4, 1}, 9}}, {}, NoPixelValue, NoPixelValue, Rect(4, 1, 5, 2)},
        {"two pixels", 24, 6, 5, 6, 5, 0, 0, {{{1, 3}, 9}}, {{{4, 0}, 2}}, NoPixelValue, NoPixelValue,
         Rect(1, 0, 5, 4)},
        {"both transparent", 8, 6, 5, 6, 5, 3, 7, {}, {}, 3, 7, TRect{}},
        {"one transparent", 8, 6, 5, 6, 5, 3, 7, {{{2, 2}, 7}}, {}, 3, 7, Rect(2, 2, 3, 3)},
        {"32-bit fourth byte", 32, 6, 5, 6, 5, 0xFFFFFFFF, 0xFFFFFFFF, {{{5, 4}, 0x00FFFFFF}}, {}, NoPixelValue,
         NoPixelValue, Rect(5, 4, 6, 5)},
        {"key 0xFFFFFFFF", 32, 6, 5, 6, 5, 0xFFFFFFFF, 0, {}, {}, 0xFFFFFFFF, 0, TRect{}},
        {"B smaller reads 0", 8, 6, 5, 3, 2, 0, 0, {}, {}, NoPixelValue, NoPixelValue, TRect{}},
        {"B smaller, not 0", 8, 6, 5, 3, 2, 1, 1, {}, {}, NoPixelValue, NoPixelValue, Rect(0, 0, 6, 5)},
        {"B smaller, B transparent 0", 8, 6, 5, 3, 2, 5, 0, {}, {}, 5, 0, TRect{}},
        {"B larger", 4, 4, 3, 9, 9, 5, 5, {}, {{{6, 6}, 1}}, NoPixelValue, NoPixelValue, TRect{}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TDIBSurface A, B;
        FillImage(A, C.Depth, C.WA, C.HA, C.FillA);
        FillImage(B, C.Depth, C.WB, C.HB, C.FillB);
        for (const auto& [P, V] : C.SetA)
            A.SetPixel(P.X, P.Y, V);
        for (const auto& [P, V] : C.SetB)
            B.SetPixel(P.X, P.Y, V);
        TRect R{9, 9, 9, 9};
        // The rectangle stands between the two keys in the argument list, A's key before it and
        // B's after it.
        GetDifferenceRect(A, B, C.TA, R, C.TB);
        EXPECT_EQ(R, C.Want);
    }
}

// Every depth, pixels at odd and even columns so that bit and nibble positions count.
TEST(GetDifferenceRect, PerDepth)
{
    struct Case {
        const char* Name;
        bool DrawA, DrawB;    // A's (2, 3) and B's (7, 1) drawn
        bool BDrawnEverywhere;  // B filled with the drawn value instead
        bool KeyA, KeyB;      // the background of A, the drawn value of B is transparent
        TRect Want;
    } Cases[] = {
        {"both drawn", true, true, false, false, false, Rect(2, 1, 8, 4)},
        {"only A drawn", true, false, false, false, false, Rect(2, 3, 3, 4)},
        {"only B drawn", false, true, false, false, false, Rect(7, 1, 8, 2)},
        {"none drawn", false, false, false, false, false, TRect{}},
        // A all transparent background, B all its own transparent value: equal.
        {"transparent both sides", false, false, true, true, true, TRect{}},
        {"transparent on A only", false, false, true, true, false, Rect(0, 0, 9, 5)},
        // A's drawn pixel is not A's transparent value, B's is B's.
        {"drawn over transparent", true, false, true, true, true, Rect(2, 3, 3, 4)},
    };
    for (int D : AllDepths)
        for (const auto& C : Cases) {
            SCOPED_TRACE("depth " + std::to_string(D) + " " + C.Name);
            TDIBSurface A, B;
            FillImage(A, D, 9, 5, Background(D));
            FillImage(B, D, 9, 5, C.BDrawnEverywhere ? Drawn(D) : Background(D));
            if (C.DrawA)
                A.SetPixel(2, 3, Drawn(D));
            if (C.DrawB)
                B.SetPixel(7, 1, Drawn(D));
            TRect R{9, 9, 9, 9};
            // The keys are deliberately different values, A's background and B's drawn value. At
            // 32 bits A's key is 0xFFFFFFFF, which must not be taken for NoPixelValue.
            GetDifferenceRect(A, B, C.KeyA ? TPixelKey(Background(D)) : NoPixelValue, R,
                              C.KeyB ? TPixelKey(Drawn(D)) : NoPixelValue);
            EXPECT_EQ(R, C.Want);
        }
}

TEST(GetDifferenceRect, EmptyImages)
{
    TDIBSurface A, B;
    TRect R{1, 2, 3, 4};
    GetDifferenceRect(A, B, NoPixelValue, R, NoPixelValue);
    EXPECT_EQ(R, TRect{});
    FillImage(A, 8, 3, 3, 1);
    GetDifferenceRect(A, B, NoPixelValue, R, NoPixelValue);  // an empty B reads 0 everywhere
    EXPECT_EQ(R, Rect(0, 0, 3, 3));
}

TEST(GetAlphaDifferenceRect, Planes)
{
    TDIBSurface A, B;
    FillImage(A, 24, 7, 5, 0);
    FillImage(B, 24, 7, 5, 0);
    TRect R{1, 1, 2, 2};
    A.GetAlphaDifferenceRect(B, R);
    EXPECT_EQ(R, TRect{});  // no planes
    A.CreateAlphaPlane();
    B.CreateAlphaPlane();
    A.FillAlphaPlane();
    B.FillAlphaPlane();
    A.GetAlphaDifferenceRect(B, R);
    EXPECT_EQ(R, TRect{});
    // A's plane stays as filled, because it is compared once more with C's further down.
    B.GetAlphaPlane()->SetPixel(2, 3, 0);
    B.GetAlphaPlane()->SetPixel(5, 1, 7);
    A.GetAlphaDifferenceRect(B, R);
    EXPECT_EQ(R, Rect(2, 1, 6, 4));
    // A smaller plane on the other side: its missing bytes read 0.
    TDIBSurface C;
    FillImage(C, 24, 4, 5, 0);
    C.CreateAlphaPlane();
    C.FillAlphaPlane();
    // C covers columns 0 to 3, so the filled bytes of A in columns 4 to 6 meet zeros over all five
    // rows.
    A.GetAlphaDifferenceRect(C, R);
    EXPECT_EQ(R, Rect(4, 0, 7, 5));
}

// ---------------------------------------------------------------------------
// Palette indexes

TEST(SwapPaletteIndices, PerDepth)
{
    struct Case {
        int Depth, I, J;
        std::vector<uint32_t> In, Want;
    } Cases[] = {
        {8, 2, 5, {2, 5, 0, 7, 5, 255, 2}, {5, 2, 0, 7, 2, 255, 5}},
        {8, 5, 2, {2, 5, 0, 7, 5, 255, 2}, {5, 2, 0, 7, 2, 255, 5}},
        {8, 2, 2, {2, 5, 0, 7, 5, 255, 2}, {2, 5, 0, 7, 5, 255, 2}},
        {8, 2, 256, {2, 5, 0, 7, 5, 255, 2}, {2, 5, 0, 7, 5, 255, 2}},  // no such index
        {8, -1, 2, {2, 5, 0, 7, 5, 255, 2}, {2, 5, 0, 7, 5, 255, 2}},
        {4, 15, 0, {0, 15, 3, 0, 15, 1, 8}, {15, 0, 3, 15, 0, 1, 8}},
        {4, 3, 16, {0, 15, 3, 0, 15, 1, 8}, {0, 15, 3, 0, 15, 1, 8}},
        {1, 0, 1, {0, 1, 1, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 1}},
        {1, 1, 0, {0, 1, 1, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 1}},
        {1, 0, 3, {0, 1, 1, 0, 0, 1, 0}, {0, 1, 1, 0, 0, 1, 0}},        // 3 cannot occur
        {24, 0, 1, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}},
        {16, 0, 1, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE("depth " + std::to_string(C.Depth) + " " + std::to_string(C.I) + "<->" + std::to_string(C.J));
        TDIBSurface S;
        MakeImage(S, C.Depth, 7, 2, C.In);
        SwapPaletteIndices(S, C.I, C.J);
        for (int X = 0; X < 7; ++X)
            for (int Y = 0; Y < 2; ++Y)
                EXPECT_EQ(S.GetPixel(X, Y), C.Want[size_t(X)]) << "x " << X;
    }
}

TEST(SwapPaletteIndices, FillerBytesFollowTheMapping)
{
    TDIBSurface S;
    MakeImage(S, 8, 3, 2, {1, 2, 3});
    S.GetScanLine(0)[3] = 2;  // the filler byte of a 3-pixel row
    S.GetScanLine(1)[3] = 9;
    // Whole rows are mapped, filler included, unlike the mask calls above, which must keep their
    // row tails.
    SwapPaletteIndices(S, 2, 9);
    EXPECT_EQ(S.GetScanLine(0)[3], 9);
    EXPECT_EQ(S.GetScanLine(1)[3], 2);
    EXPECT_EQ(S.GetPixel(1, 0), 9u);
}

TEST(SwapPaletteIndices, WritesOnlyItsOwnCopy)
{
    TDIBSurface S;
    MakeImage(S, 8, 4, 4, {2});
    TDIB Shared;
    // Shared takes S's image before the swap and must still read 2 after it, so the swap may not
    // write into storage the two have in common.
    Shared.Assign(&S);
    SwapPaletteIndices(S, 2, 5);
    EXPECT_EQ(S.GetPixel(0, 0), 5u);
    EXPECT_EQ(Shared.GetPixel(0, 0), 2u);
}

TEST(ColorTablesEqual, AsFarAsTheFirstUsesThem)
{
    // A's depth decides how many entries count: 256 at 8 bits, 16 at 4, 2 at 1, and none above 8.
    // Entry 15 therefore matters at 4 bits and entry 16 does not. B has 8 bits throughout.
    struct Case {
        int DepthA;
        int DiffEntry;  // -1 none
        bool Want;
    } Cases[] = {
        {24, 0, true}, {32, 5, true}, {16, 0, true}, {15, 0, true}, {8, -1, true}, {8, 255, false},
        {4, 15, false}, {4, 16, true}, {1, 1, false}, {1, 2, true}, {8, 0, false},
    };
    for (const auto& C : Cases) {
        TDIBSurface A, B;
        A.SetSize(2, 2, C.DepthA);
        B.SetSize(2, 2, 8);
        for (int I = 0; I < 256; ++I)
            A.ColorTable[size_t(I)] = B.ColorTable[size_t(I)] = TRGBQuad{uint8_t(I), uint8_t(I / 2), 3, 0};
        // Flipping one bit changes the entry whatever it held before.
        if (C.DiffEntry >= 0)
            B.ColorTable[size_t(C.DiffEntry)].rgbRed ^= 0x40;
        EXPECT_EQ(ColorTablesEqual(A, B), C.Want) << "depth " << C.DepthA << " entry " << C.DiffEntry;
    }
}

}  // namespace
}  // namespace kv
