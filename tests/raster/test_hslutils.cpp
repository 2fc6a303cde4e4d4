// Colour models (HSL, YIQ) and the similar-colour test and mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "raster/dibsfc.h"
#include "raster/hslutils.h"
#include "tests/raster/copy_fixtures.h"

namespace kv {
namespace {

// A colour with red in the low byte.
constexpr TColor Col(int R, int G, int B) { return TColor(R | (G << 8) | (B << 16)); }
// A 24- or 32-bit pixel value.
constexpr uint32_t Pix(int R, int G, int B, int Fourth = 0)
{
    // Blue sits in the low byte here and red in bits 16 to 23, the reverse of Col: pure red is
    // 0x00FF0000 from Pix but 0x000000FF from Col. Raw pixels take Pix; palette entries and the
    // colour model calls take Col. The casts to uint32_t keep a Fourth of 0x80 or more from
    // shifting into a sign bit.
    return uint32_t(B) | (uint32_t(G) << 8) | (uint32_t(R) << 16) | (uint32_t(Fourth) << 24);
}

// ---------------------------------------------------------------------------
// HSL

struct THSLCase {
    const char* Name;
    double H, S, L;
    TColor Color;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failing case is shown as a dump of the struct's bytes instead of its
// name.
void PrintTo(const THSLCase& C, std::ostream* Os) { *Os << C.Name; }

class HSLToRGBCases : public ::testing::TestWithParam<THSLCase> {};

TEST_P(HSLToRGBCases, Color)
{
    const THSLCase& C = GetParam();
    // The comparison is exact, so rounding to the nearest channel value is under test as well as
    // the formula.
    EXPECT_EQ(HSLToRGB(C.H, C.S, C.L), C.Color);
}

// Hue is a fraction of a full turn, and saturation and lightness normally run from 0 to 1. Pastel
// worked through: m2 = 0.75 + 0.5 - 0.375 = 0.875 and m1 = 2 * 0.75 - 0.875 = 0.625, which times
// 255 are 223.125 and 159.375, so 223 and 159. Orange is the same triple that RGBToHSLTable
// expects for (200, 100, 50), so the two tables check each other.
const THSLCase HSLCases[] = {
    {"GreyHalfGoesToEven", 0, 0, 0.5, Col(128, 128, 128)},  // 127.5
    {"Black", 0.7, 0, 0, Col(0, 0, 0)},
    {"White", 0.2, 0, 1, Col(255, 255, 255)},
    {"Red", 0, 1, 0.5, Col(255, 0, 0)},
    {"Yellow", 1.0 / 6, 1, 0.5, Col(255, 255, 0)},
    {"Green", 1.0 / 3, 1, 0.5, Col(0, 255, 0)},
    {"Cyan", 0.5, 1, 0.5, Col(0, 255, 255)},
    {"Blue", 2.0 / 3, 1, 0.5, Col(0, 0, 255)},
    {"FullTurnIsRed", 1, 1, 0.5, Col(255, 0, 0)},
    {"DarkRedHalf", 0, 1, 0.25, Col(128, 0, 0)},  // 127.5 again, lightness below 0.5
    {"Pastel", 0, 0.5, 0.75, Col(223, 159, 159)},  // m2 = L + S - L S above 0.5
    {"Orange", 1.0 / 18, 0.6, 125.0 / 255, Col(200, 100, 50)},
    // Components outside 0..1 keep every channel to 0..255 instead of spilling.
    {"LightnessAboveOne", 0, 0, 2, Col(255, 255, 255)},
    {"LightnessBelowZero", 0, 0, -1, Col(0, 0, 0)},
    {"SaturatedAboveOne", 0, 1, 1.5, Col(255, 255, 255)},
};

// The lambda turns Name into the test name, so names must be unique within a table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HSLToRGBCases, ::testing::ValuesIn(HSLCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(HSLUtils, HueToChannel)
{
    // The position is brought into 0..1 by one turn, then read off the four pieces.
    EXPECT_DOUBLE_EQ(double(HueToChannel(0.2L, 0.8L, 0.1L)), 0.2 + 0.6 * 0.6);
    EXPECT_DOUBLE_EQ(double(HueToChannel(0.2L, 0.8L, 0.3L)), 0.8);
    EXPECT_DOUBLE_EQ(double(HueToChannel(0.2L, 0.8L, 0.6L)), 0.2 + 0.6 * (2.0 / 3 - 0.6) * 6);
    EXPECT_DOUBLE_EQ(double(HueToChannel(0.2L, 0.8L, 0.9L)), 0.2);
    // -0.7 becomes 0.3 and 1.1 becomes 0.1, so these two must repeat the results for those
    // positions.
    EXPECT_DOUBLE_EQ(double(HueToChannel(0.2L, 0.8L, -0.7L)), 0.8);
    EXPECT_DOUBLE_EQ(double(HueToChannel(0.2L, 0.8L, 1.1L)), 0.2 + 0.6 * 0.6);
}

struct TRGBToHSLCase {
    const char* Name;
    TColor Color;
    double H, S, L;
};

void PrintTo(const TRGBToHSLCase& C, std::ostream* Os) { *Os << C.Name; }

class RGBToHSLCases : public ::testing::TestWithParam<TRGBToHSLCase> {};

TEST_P(RGBToHSLCases, Components)
{
    const TRGBToHSLCase& C = GetParam();
    // No case expects a negative component, so an output that the call leaves unwritten fails the
    // checks below.
    double H = -1, S = -1, L = -1;
    RGBToHSL(C.Color, H, S, L);
    // 1e-15 is only a few rounding steps of a double near 1, so a calculation in single precision
    // would not pass.
    EXPECT_NEAR(H, C.H, 1e-15);
    EXPECT_NEAR(S, C.S, 1e-15);
    EXPECT_NEAR(L, C.L, 1e-15);
}

// Light worked through: the extremes 250 and 150 add up to 400, so L = 400 / 510 = 200 / 255. That
// is above 0.5, so S divides the spread by 510 - 400, giving 100 / 110, and H = (200 - 150) / 100
// / 6 = 1 / 12. Greys have no spread to divide by, and their hue and saturation are expected to be
// exactly 0.
const TRGBToHSLCase RGBToHSLTable[] = {
    {"Red", Col(255, 0, 0), 0, 1, 0.5},
    {"Green", Col(0, 255, 0), 1.0 / 3, 1, 0.5},
    {"Blue", Col(0, 0, 255), 2.0 / 3, 1, 0.5},
    {"Magenta", Col(255, 0, 255), 5.0 / 6, 1, 0.5},  // negative hue turned once
    {"Grey128", Col(128, 128, 128), 0, 0, 128.0 / 255},
    {"Black", Col(0, 0, 0), 0, 0, 0},
    {"White", Col(255, 255, 255), 0, 0, 1},
    {"Orange", Col(200, 100, 50), 1.0 / 18, 0.6, 125.0 / 255},       // lightness below 0.5
    {"Light", Col(250, 200, 150), 1.0 / 12, 100.0 / 110, 200.0 / 255},  // above 0.5
    {"FourthByteIgnored", TColor(0x7F0000FF), 0, 1, 0.5},
};

INSTANTIATE_TEST_SUITE_P(Cases, RGBToHSLCases, ::testing::ValuesIn(RGBToHSLTable),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(HSLUtils, RoundTripKeepsColours)
{
    // The steps 17, 15 and 51 all divide 255, so each channel reaches both of its ends. That makes
    // 16 * 18 * 6 = 1728 colours.
    for (int R = 0; R < 256; R += 17)
        for (int G = 0; G < 256; G += 15)
            for (int B = 0; B < 256; B += 51) {
                double H, S, L;
                RGBToHSL(Col(R, G, B), H, S, L);
                EXPECT_GE(H, 0);
                // Hue is half open: a full turn has to come back as 0, not 1.
                EXPECT_LT(H, 1);
                // ASSERT ends the test at the first colour that does not survive, which keeps one
                // mistake from printing hundreds of failures.
                ASSERT_EQ(HSLToRGB(H, S, L), Col(R, G, B)) << R << " " << G << " " << B;
            }
}

// ---------------------------------------------------------------------------
// YIQ

struct TYIQCase {
    const char* Name;
    TColor Color;
    double Y, I, Q;
};

void PrintTo(const TYIQCase& C, std::ostream* Os) { *Os << C.Name; }

class RGBToYIQCases : public ::testing::TestWithParam<TYIQCase> {};

TEST_P(RGBToYIQCases, Components)
{
    const TYIQCase& C = GetParam();
    double Y, I, Q;
    RGBToYIQ(C.Color, Y, I, Q);
    EXPECT_NEAR(Y, C.Y, 1e-12);
    EXPECT_NEAR(I, C.I, 1e-12);
    EXPECT_NEAR(Q, C.Q, 1e-12);
}

const TYIQCase YIQTable[] = {
    // The blue weight of Y is 0.224, so white reaches 283.05.
    {"White", Col(255, 255, 255), 283.05, 0, -0.255},
    {"Black", Col(0, 0, 0), 0, 0, 0},
    {"Red", Col(255, 0, 0), 76.245, 151.98, 53.805},
    {"Green", Col(0, 255, 0), 149.685, -69.87, -133.365},
    {"Blue", Col(0, 0, 255), 57.12, -82.11, 79.305},
    {"Mixed", Col(10, 20, 30), 0.299 * 10 + 0.587 * 20 + 0.224 * 30, 0.596 * 10 - 0.274 * 20 - 0.322 * 30,
     0.211 * 10 - 0.523 * 20 + 0.311 * 30},
    {"FourthByteIgnored", TColor(int32_t(0xFF0000FFu)), 76.245, 151.98, 53.805},
};

INSTANTIATE_TEST_SUITE_P(Cases, RGBToYIQCases, ::testing::ValuesIn(YIQTable),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// Fixtures for the similarity test

using kvtest::MakeImage;

// Fills the alpha plane row by row, starting the list again when it runs out, so {C.Alpha} sets
// every pixel alike. S must already have its size, and Alpha must not be empty because its size is
// the divisor.
void SetAlphaBytes(TDIBSurface& S, const std::vector<int>& Alpha)
{
    S.CreateAlphaPlane();
    TDIBSurface& A = *S.GetAlphaPlane();
    for (int Y = 0; Y < S.Height; ++Y)
        for (int X = 0; X < S.Width; ++X)
            A.SetPixel(X, Y, uint32_t(Alpha[size_t(Y * S.Width + X) % Alpha.size()]));
}

void SetPalette(TDIBSurface& S, const std::vector<TColor>& Colors)
{
    for (size_t I = 0; I < Colors.size(); ++I) {
        const uint32_t C = uint32_t(Colors[I]);
        // The quad is filled blue first while a TColor has red lowest, so the bytes are taken from
        // the top down: Col(0, 0, 255) is 0xFF0000 and becomes {255, 0, 0, 0}. Entries past the
        // end of Colors are not written.
        S.ColorTable[I] = TRGBQuad{uint8_t(C >> 16), uint8_t(C >> 8), uint8_t(C), 0};
    }
    // Called after the loop, so that all the new entries are in the table by then.
    S.ApplyColorTable();
}

// The mask bits of the first row as '0' and '1'.
std::string MaskRow(TDIBSurface& M, int Y = 0)
{
    // Y selects the row, the first by default. A string makes a failed comparison show which
    // pixels differ.
    std::string S;
    for (int X = 0; X < M.Width; ++X)
        S += M.GetPixel(X, Y) ? '1' : '0';
    return S;
}

// ---------------------------------------------------------------------------
// One pixel

struct TSimilarCase {
    const char* Name;
    int Depth;
    // Ref and Pixel are raw values in the format of Depth, not TColor: at 15 bits 0x0421 is 1 in
    // each channel.
    uint32_t Ref;
    int RefAlpha;
    uint32_t Pixel;
    int Alpha;
    bool UseAlpha;
    // Both limits are exclusive unless 0, which asks for equality. The alpha tolerance is a
    // fraction of 255; the colour tolerance is squared before the summed YIQ differences are held
    // against it.
    double AlphaTolerance, ColorTolerance;
    bool Similar;
};

void PrintTo(const TSimilarCase& C, std::ostream* Os) { *Os << C.Name; }

class ColorSimilarCases : public ::testing::TestWithParam<TSimilarCase> {};

constexpr uint32_t Base = Pix(100, 100, 100);

// Every case is also run through the mask on a one-pixel image, at the case's depth.
TEST_P(ColorSimilarCases, PixelAndMask)
{
    const TSimilarCase& C = GetParam();
    TDIBSurface Src;
    MakeImage(Src, C.Depth, 1, 1, {C.Pixel});
    // Alphas are passed in here, so the plane is not needed yet. Src is passed along because the
    // meaning of a raw value depends on its format.
    EXPECT_EQ(ColorSimilar(C.Ref, C.RefAlpha, C.Pixel, C.Alpha, Src, C.UseAlpha, C.AlphaTolerance, C.ColorTolerance),
              C.Similar);

    // SelectSimilar reads pixel alphas from the plane. Without one it tests colour only, and
    // AlphaExactOneApart would wrongly be selected.
    SetAlphaBytes(Src, {C.Alpha});
    TDIBSurface Mask;
    // The reference comes last here, alpha before colour, whereas ColorSimilar takes it first,
    // colour before alpha. Both are integers, so swapped arguments would still compile.
    Mask.SelectSimilar(Src, C.UseAlpha, C.AlphaTolerance, C.ColorTolerance, C.RefAlpha, C.Ref);
    ASSERT_EQ(Mask.BitCount, 1);
    EXPECT_EQ(MaskRow(Mask), C.Similar ? "1" : "0");
}

// Sum12_9Inside differs by +10 in green and -4 in blue: Y 4.974, I -1.452, Q -6.474, in absolute
// terms 12.9. At 15 bits, 15 against 23 in all channels gives 8 * 1.111 = 8.888, inside, and 0
// against 15 gives 16.665, outside. The 16-bit green cases use tolerance 3.0, limit 9, because 0
// against 7 is 7 * 1.384 = 9.688, which 3.6 would let in; 7 against 11 is 5.536.
const TSimilarCase SimilarTable[] = {
    // Colour tolerance 3.6: the summed absolute YIQ differences must stay below 12.96.
    {"Sum12_9Inside", 24, Base, 0, Pix(100, 110, 96), 0, false, 0, 3.6, true},
    {"Sum13_0Outside", 24, Base, 0, Pix(102, 110, 92), 0, false, 0, 3.6, false},
    {"Sum12_959JustInside", 24, Base, 0, Pix(105, 94, 91), 0, false, 0, 3.6, true},
    {"Sum12_962JustOutside", 24, Base, 0, Pix(110, 95, 104), 0, false, 0, 3.6, false},
    {"SameColour", 24, Base, 0, Base, 0, false, 0, 3.6, true},
    // Tolerance 0 compares raw values: one step apart is not similar.
    {"ExactEqual", 24, Base, 0, Base, 0, false, 0, 0, true},
    {"ExactOneApart", 24, Base, 0, Pix(100, 100, 101), 0, false, 0, 0, false},
    // At 32 bits colours drop the fourth byte, raw values keep it.
    {"FourthByteIgnoredByColour", 32, Base, 0, Pix(100, 100, 100, 0x80), 0, false, 0, 3.6, true},
    {"FourthByteCountsWhenExact", 32, Base, 0, Pix(100, 100, 100, 0x80), 0, false, 0, 0, false},
    // Two fully transparent pixels are similar whatever their colours.
    {"BothTransparent", 24, Base, 0, Pix(255, 0, 0), 0, true, 0, 3.6, true},
    {"BothTransparentExact", 24, Base, 0, Pix(255, 0, 0), 0, true, 0, 0, true},
    {"TransparentRefOpaquePixel", 24, Base, 0, Base, 1, true, 0, 3.6, false},
    {"TransparentNeedsUseAlpha", 24, Base, 0, Pix(255, 0, 0), 0, false, 0, 3.6, false},
    // Alpha: tolerance 0 needs equal bytes.
    {"AlphaExactEqual", 24, Base, 200, Base, 200, true, 0, 3.6, true},
    {"AlphaExactOneApart", 24, Base, 200, Base, 201, true, 0, 3.6, false},
    // |dA| / 255 < 0.5: 127 inside, 128 outside.
    {"Alpha127Inside", 24, Base, 255, Base, 128, true, 0.5, 3.6, true},
    {"Alpha128Outside", 24, Base, 255, Base, 127, true, 0.5, 3.6, false},
    // In double precision 51 / 255 is the double 0.2 itself, so not below it; 50 / 255 is.
    {"Alpha50InsideOfPoint2", 24, Base, 100, Base, 150, true, 0.2, 3.6, true},
    {"Alpha51OnPoint2", 24, Base, 100, Base, 151, true, 0.2, 3.6, false},
    {"Alpha52OutsideOfPoint2", 24, Base, 100, Base, 152, true, 0.2, 3.6, false},
    {"AlphaIgnoredWithoutUseAlpha", 24, Base, 0, Base, 255, false, 0, 3.6, true},
    // Alpha is only asked once the colours match.
    {"AlphaMatchColourMiss", 24, Base, 200, Pix(0, 0, 0), 200, true, 0.5, 3.6, false},
    // 15 bits: channels with filled low bits, so 1 is 15 and 2 is 23 while 0 stays 0.
    {"Depth15OneAndTwo", 15, 0x0421, 0, 0x0842, 0, false, 0, 3.6, true},
    {"Depth15ZeroAndOne", 15, 0x0000, 0, 0x0421, 0, false, 0, 3.6, false},
    // 16 bits: the 6-bit green 1 is 7 and 2 is 11.
    {"Depth16GreenOneAndTwo", 16, 0x0020, 0, 0x0040, 0, false, 0, 3.0, true},
    {"Depth16GreenZeroAndOne", 16, 0x0000, 0, 0x0020, 0, false, 0, 3.0, false},
    {"Depth16Exact", 16, 0x0020, 0, 0x0020, 0, false, 0, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ColorSimilarCases, ::testing::ValuesIn(SimilarTable),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// Masks

TEST(SelectSimilar, MaskFormat)
{
    TDIBSurface Src;
    // The two colours alternate through the whole image, not per row. With an odd width of 13 the
    // second row therefore starts on the other colour.
    MakeImage(Src, 24, 13, 3, {Base, Pix(0, 0, 0)});
    TDIBSurface Mask;
    MakeImage(Mask, 8, 2, 2, {7});  // any earlier content is replaced
    Mask.SelectSimilar(Src, false, 0, 3.6, 0, Base);
    EXPECT_EQ(Mask.Width, 13);
    EXPECT_EQ(Mask.Height, 3);
    EXPECT_EQ(Mask.BitCount, 1);
    EXPECT_EQ(Mask.ColorTable[0], (TRGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(Mask.ColorTable[1], (TRGBQuad{255, 255, 255, 0}));
    EXPECT_EQ(MaskRow(Mask, 0), "1010101010101");
    EXPECT_EQ(MaskRow(Mask, 1), "0101010101010");
    // The bits past the last pixel of each row stay 0.
    for (int Y = 0; Y < 3; ++Y) {
        const uint8_t* Row = Mask.GetScanLineReadOnly(Y);
        // Thirteen pixels fill byte 0 and the upper five bits of byte 1, as the leftmost pixel is
        // the highest bit. 0x07 covers the three left over, and the bytes from 2 on are row
        // padding.
        EXPECT_EQ(Row[1] & 0x07, 0);
        for (int I = 2; I < Mask.WidthBytes; ++I)
            EXPECT_EQ(Row[I], 0);
    }
}

TEST(SelectSimilar, PaletteExactSelectsTheIndexOnly)
{
    // Entries 0 and 1 hold the same colour, 2 a colour 12.9 away, 3 a far one.
    const std::vector<TColor> Palette = {Col(100, 100, 100), Col(100, 100, 100), Col(100, 110, 96), Col(0, 0, 255)};
    for (int Depth : {4, 8}) {
        TDIBSurface Src;
        // Pixel X holds index X, so each position in the mask string stands for one palette entry.
        MakeImage(Src, Depth, 4, 1, {0, 1, 2, 3});
        SetPalette(Src, Palette);
        TDIBSurface Mask;
        // On palette images the reference is an index. Tolerance 0 compares indexes, so entry 1
        // stays out although its colour equals entry 0; any positive tolerance compares the
        // colours behind them.
        Mask.SelectSimilar(Src, false, 0, 0, 0, 0);
        EXPECT_EQ(MaskRow(Mask), "1000") << Depth;
        Mask.SelectSimilar(Src, false, 0, 3.6, 0, 0);
        EXPECT_EQ(MaskRow(Mask), "1110") << Depth;
        // sqrt(12.9) = 3.59165...
        Mask.SelectSimilar(Src, false, 0, 3.5917, 0, 1);
        EXPECT_EQ(MaskRow(Mask), "1110") << Depth;
        // 3.5917 squared is about 12.9003, just above the distance of 12.9, while 3.5916 squared
        // is about 12.8996, just below. Entry 2 drops out between the two.
        Mask.SelectSimilar(Src, false, 0, 3.5916, 0, 1);
        EXPECT_EQ(MaskRow(Mask), "1100") << Depth;
    }
}

TEST(SelectSimilar, OneBitThroughTheColourTable)
{
    TDIBSurface Src;
    MakeImage(Src, 1, 10, 1, {0, 1, 1, 0});
    // Equal colours in both entries separate the two kinds of comparison: the exact one still
    // tells 0 from 1, the tolerant one sees a distance of 0 and selects everything.
    SetPalette(Src, {Col(50, 50, 50), Col(50, 50, 50)});
    TDIBSurface Mask;
    Mask.SelectSimilar(Src, false, 0, 0, 0, 1);
    EXPECT_EQ(MaskRow(Mask), "0110011001");
    Mask.SelectSimilar(Src, false, 0, 1, 0, 1);
    EXPECT_EQ(MaskRow(Mask), "1111111111");
    SetPalette(Src, {Col(0, 0, 0), Col(255, 255, 255)});
    Mask.SelectSimilar(Src, false, 0, 3.6, 0, 0);
    EXPECT_EQ(MaskRow(Mask), "1001100110");
}

TEST(SelectSimilar, TransparentReferenceSelectsEveryTransparentPixel)
{
    TDIBSurface Src;
    // The fourth byte 9 of the fifth pixel is not its alpha; that comes from the plane, where it
    // is 0.
    MakeImage(Src, 32, 6, 1, {Pix(255, 0, 0), Pix(0, 255, 0), Base, Base, Pix(0, 0, 255, 9), Base});
    SetAlphaBytes(Src, {0, 0, 0, 255, 0, 1});
    TDIBSurface Mask;
    // Only the fourth pixel fails: its colour matches, but its alpha is 255 / 255 = 1 away. The
    // last one is 1 / 255 away, which is below 0.5.
    Mask.SelectSimilar(Src, true, 0.5, 3.6, 0, Base);
    EXPECT_EQ(MaskRow(Mask), "111011");
    // With alpha tolerance 0 the last pixel fails too, since 1 is not 0. The transparent ones
    // still pass, although exact colour comparison alone would reject them.
    Mask.SelectSimilar(Src, true, 0, 0, 0, Base);
    EXPECT_EQ(MaskRow(Mask), "111010");
}

TEST(SelectSimilar, UseAlphaWithoutPlaneTestsColourOnly)
{
    TDIBSurface Src;
    MakeImage(Src, 24, 3, 1, {Base, Pix(255, 0, 0), Base});
    // The test means nothing if the image already has an alpha plane, so this is checked first.
    ASSERT_FALSE(Src.HasAlphaPlane());
    TDIBSurface Mask;
    // Reference alpha 0 would match every transparent pixel; there are none to read.
    Mask.SelectSimilar(Src, true, 0, 3.6, 0, Base);
    EXPECT_EQ(MaskRow(Mask), "101");
    Mask.SelectSimilar(Src, true, 0, 3.6, 200, Base);
    EXPECT_EQ(MaskRow(Mask), "101");
}

TEST(SelectSimilar, SourceMayBeTheMaskItself)
{
    TDIBSurface S;
    MakeImage(S, 24, 5, 2, {Base, Pix(0, 0, 0), Pix(100, 110, 96)});
    // The 24-bit pixels have to be read before the 1-bit result replaces them. The three colours
    // run on across the row end, so row 1 starts with the third, which is 12.9 away and inside
    // 12.96.
    S.SelectSimilar(S, false, 0, 3.6, 0, Base);
    EXPECT_EQ(S.BitCount, 1);
    EXPECT_EQ(MaskRow(S, 0), "10110");
    EXPECT_EQ(MaskRow(S, 1), "11011");
}

TEST(SelectSimilar, EmptySourceGivesEmptyMask)
{
    TDIBSurface Src;
    TDIBSurface Mask;
    // The mask starts with content, so it can only end up empty if the call clears it.
    MakeImage(Mask, 1, 4, 4, {1});
    Mask.SelectSimilar(Src, false, 0, 3.6, 0, 0);
    EXPECT_TRUE(Mask.GetEmpty());
}

// The mask agrees with the one-pixel test everywhere, at every depth, for exact and
// tolerant colours, with and without alpha.
TEST(SelectSimilar, AgreesWithColorSimilarAtEveryDepth)
{
    // The fixed seed repeats the same data on every run of a build, so a failure can be
    // reproduced.
    std::mt19937 Rng(12345);
    const int H = 5;
    // Rows of whole mask bytes and rows ending in a part byte.
    for (int W : {19, 16})
        for (int Depth : {1, 4, 8, 15, 16, 24, 32}) {
            TDIBSurface Src;
            Src.SetAllowSwap(false);
            Src.SetSize(W, H, Depth);
            const int Bits = Src.BitCount;
            if (Depth <= 8) {
                // Few distinct colours, some entries repeated.
                std::vector<TColor> Palette;
                // Channels are 90 to 110 in steps of 5, which allows 125 colours, so 256 entries
                // must contain repeats. Two green steps differ by 10 * 1.384 = 13.84: outside
                // tolerance 3.6 (12.96) but inside 4.5 (20.25), so both limits have work to do.
                for (int I = 0; I < (1 << Bits); ++I)
                    Palette.push_back(Col(90 + 5 * int(Rng() % 5), 90 + 5 * int(Rng() % 5), 90 + 5 * int(Rng() % 5)));
                SetPalette(Src, Palette);
            }
            std::vector<uint32_t> Pixels;
            for (int I = 0; I < W * H; ++I) {
                // Indexes stay below 1 << Bits, so each one has a palette entry. At 15 bits the
                // first term moves all channels together and the second moves green alone; the
                // largest sum is 0x0CA3, which leaves the top bit clear. At 32 bits the fourth
                // byte is 0 or 1, which only an exact comparison may notice.
                uint32_t V;
                if (Depth <= 8)
                    V = Rng() % (1u << Bits);
                else if (Depth <= 16)
                    V = (Rng() % 4) * 0x0421 + (Rng() % 3) * 0x20;
                else
                    V = Pix(96 + int(Rng() % 9), 96 + int(Rng() % 9), 96 + int(Rng() % 9),
                            Depth == 32 ? int(Rng() % 2) : 0);
                Pixels.push_back(V);
            }
            MakeImage(Src, Depth, W, H, Pixels);
            std::vector<int> Alpha;
            // Gives 0, 85, 170 or 255, or one less, with max holding 0 - 1 at 0. Neighbouring
            // levels are at most 86 apart, 86 / 255 = 0.337, so they pass the 0.34 tolerance while
            // levels two steps apart do not.
            for (int I = 0; I < W * H; ++I)
                Alpha.push_back(std::max(int(Rng() % 4) * 85 - int(Rng() % 2), 0));
            SetAlphaBytes(Src, Alpha);

            for (bool UseAlpha : {false, true})
                for (double ColorTol : {0.0, 3.6, 4.5})
                    for (double AlphaTol : {0.0, 0.34})
                        for (int RefAt : {0, 37}) {
                            // Position 37 exists in both sizes, as the smaller image has 16 * 5 =
                            // 80 pixels. Taking the reference from the image ensures at least one
                            // match.
                            const uint32_t Ref = Pixels[size_t(RefAt)];
                            const int RefAlpha = UseAlpha ? Alpha[size_t(RefAt)] : 0;
                            TDIBSurface Mask;
                            Mask.SelectSimilar(Src, UseAlpha, AlphaTol, ColorTol, RefAlpha, Ref);
                            ASSERT_EQ(Mask.Width, W);
                            ASSERT_EQ(Mask.Height, H);
                            // Counts the pixels ColorSimilar accepts. Without it, a mask of zeros
                            // and a ColorSimilar that refuses everything would agree and pass.
                            int Set = 0;
                            for (int Y = 0; Y < H; ++Y)
                                for (int X = 0; X < W; ++X) {
                                    const size_t I = size_t(Y * W + X);
                                    const bool Expected = ColorSimilar(Ref, RefAlpha, Pixels[I],
                                                                       UseAlpha ? Alpha[I] : 0, Src, UseAlpha,
                                                                       AlphaTol, ColorTol);
                                    Set += Expected;
                                    ASSERT_EQ(Mask.GetPixel(X, Y) != 0, Expected)
                                        << "width " << W << " depth " << Depth << " at " << X << "," << Y
                                        << " tol " << ColorTol << " alpha " << UseAlpha << " " << AlphaTol;
                                }
                            EXPECT_GT(Set, 0);  // the reference itself
                        }
        }
}

}  // namespace
}  // namespace kv
