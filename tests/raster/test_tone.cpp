// Tone table builders, chaining, the saturation record and their application to surfaces
// of every depth.
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>

#include "platform/sysutils.h"
#include "raster/fastfx.h"
#include "tests/raster/copy_fixtures.h"

using namespace kvtest;

namespace {

// Checks lookup tables that remap 8-bit colour channels, and the saturation record that mixes a
// colour with its grey. The first tests compare single table entries with values worked out by
// hand, including extreme amounts that must clamp. The later ones build the same tables, apply
// them to small surfaces and read back pixels or palette entries. Expected surface values
// therefore rest on the table rules fixed earlier, so a change in a builder's rounding can fail
// both groups. Helpers return tables by value, so each test works on its own copies.
struct TEntry {
    int Amount, Index, Expected;
};

TToneTable Identity()
{
    TToneTable t;
    MakeIdentityTable(t);
    return t;
}

TToneTable Brightness(int A)
{
    TToneTable t;
    MakeBrightnessTable(A, t);
    return t;
}

TToneTable Lightness(int A)
{
    TToneTable t;
    MakeLightnessTable(A, t);
    return t;
}

TToneTable Contrast(int A)
{
    TToneTable t;
    MakeContrastTable(A, t);
    return t;
}

}  // namespace

// An entry moves away from the midpoint 128 by (i - 128) * amount div 256 and is then clamped to
// 0..255. For amount 128, index 64 gives 64 - 32 = 32 and index 192 gives 192 + 32 = 224. Index
// 128 has offset zero, so even INT_MAX leaves it at 128. The extreme amounts also need the product
// to keep its sign, although it does not fit in 32 bits.
TEST(ToneTables, Contrast)
{
    // Truncation toward zero shows at negative amounts: (-1 * 128) div 256 is 0, not -1.
    const TEntry cases[] = {
        {128, 0, 0},     {128, 64, 32},   {128, 126, 125}, {128, 127, 127}, {128, 128, 128},
        {128, 192, 224}, {128, 255, 255}, {0, 37, 37},     {0, 200, 200},   {-128, 0, 64},
        {-128, 64, 96},  {-128, 255, 192}, {-1, 0, 0},     {-1, 255, 255},  {1000, 100, 0},
        {1000, 200, 255}, {INT_MAX, 0, 0}, {INT_MAX, 128, 128}, {INT_MAX, 255, 255}, {INT_MIN, 0, 255},
        {INT_MIN, 255, 0},
    };
    for (const TEntry& c : cases)
        EXPECT_EQ(Contrast(c.Amount)[size_t(c.Index)], c.Expected) << c.Amount << " at " << c.Index;
    EXPECT_EQ(Contrast(0), Identity());
}

// Positive amounts close part of the gap to 255, (255 - i) * amount div 256; negative ones remove
// the same share of i itself. So 100 at 128 adds 12700 div 256 = 49 and gives 177, while -100 at
// 128 takes off 50 and gives 78. Full effect needs 256, not 255: amount 255 lifts index 0 only to
// 254.
TEST(ToneTables, Lightness)
{
    const TEntry cases[] = {
        {255, 0, 254},  {255, 255, 255}, {100, 0, 99},   {100, 128, 177}, {-100, 255, 156}, {-100, 1, 1},
        {-100, 128, 78}, {256, 0, 255},  {1000, 3, 255}, {INT_MAX, 0, 255}, {INT_MIN, 255, 0},
    };
    for (const TEntry& c : cases)
        EXPECT_EQ(Lightness(c.Amount)[size_t(c.Index)], c.Expected) << c.Amount << " at " << c.Index;
    EXPECT_EQ(Lightness(0), Identity());
    // At -256 the share removed is the whole of i, so the table is zero throughout. The surface
    // tests use it to blank the blue channel.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Lightness(-256)[size_t(i)], 0) << i;
}

// The amount is added to the index and the sum clamped to 0..255. With INT_MAX the plain sum would
// overflow an int from index 1 on, so the limit has to take effect before or without that
// addition.
TEST(ToneTables, Brightness)
{
    const TEntry cases[] = {
        {10, 0, 10}, {10, 250, 255}, {-10, 5, 0}, {-10, 100, 90}, {300, 0, 255}, {INT_MAX, 0, 255}, {INT_MIN, 255, 0},
    };
    for (const TEntry& c : cases)
        EXPECT_EQ(Brightness(c.Amount)[size_t(c.Index)], c.Expected) << c.Amount << " at " << c.Index;
    // Any amount of -255 or lower already takes the highest index, 255, down to 0, so these two
    // tables must be equal.
    EXPECT_EQ(Brightness(-300), Brightness(-255));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Brightness(-300)[size_t(i)], 0);
}

TEST(ToneTables, Gamma)
{
    struct Case {
        long double Gamma;
        int Index, Expected;
    };
    // 255 * (i / 255) ^ (1 / gamma): sqrt(64 * 255) = 127.75, sqrt(255) = 15.97,
    // 128^2 / 255 = 64.25, 16^2 / 255 = 1.004, 8^2 / 255 = 0.25.
    const Case cases[] = {{2.0L, 64, 128}, {2.0L, 1, 16},  {2.0L, 255, 255}, {0.5L, 128, 64}, {0.5L, 16, 1},
                          {0.5L, 8, 0},    {0.5L, 0, 0},   {-1.0L, 128, 255}, {-1.0L, 0, 0},  {1e-30L, 254, 0},
                          {1e-30L, 255, 255}};
    for (const Case& c : cases) {
        TToneTable t;
        MakeGammaTable(t, c.Gamma);
        EXPECT_EQ(t[size_t(c.Index)], c.Expected) << double(c.Gamma) << " at " << c.Index;
    }
    TToneTable t;
    MakeGammaTable(t, 1.0L);
    EXPECT_EQ(t, Identity());
    t.fill(7);
    // Zero has no reciprocal to use as the exponent and a NaN gives no usable one, so both are
    // refused with an exception, whereas negative gammas are accepted.
    EXPECT_THROW(MakeGammaTable(t, 0.0L), EInvalidArgument);
    EXPECT_THROW(MakeGammaTable(t, std::nanl("")), EInvalidArgument);
}

TEST(ToneTables, ChainAppliesTablesInOrder)
{
    const TToneTable b = Brightness(10), c = Contrast(128);
    TToneTable r;
    ChainTables({&b, &c}, r);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(r[size_t(i)], c[b[size_t(i)]]) << i;
    EXPECT_EQ(r[54], 32);  // 54 + 10 = 64, contrast 128 gives 32
    // The reverse order gives a different table: contrast takes 64 to 32 first, then brightness
    // adds 10, giving 42.
    ChainTables({&c, &b}, r);
    EXPECT_EQ(r[64], 42);
    // The result may be one of the tables; no tables give the identity.
    TToneTable x = Brightness(10);
    // Three passes of +10 take index 0 through 10 and 20 to 30.
    ChainTables({&x, &x, &x}, x);
    EXPECT_EQ(x[0], 30);
    ChainTables(std::span<const TToneTable* const>{}, r);
    EXPECT_EQ(r, Identity());
    EXPECT_THROW(ChainTables({&b, nullptr}, r), EInvalidArgument);
}

// Scale[i] holds (i + 1) * amount shifted right by 8, cut to 16 bits. Grey has three slots per
// grey level, so it can be indexed by the plain sum of three channels, and holds level -
// Scale[level]. Adding Grey[sum] and Scale[channel] then gives the new channel value.
TEST(ToneTables, SaturationRecord)
{
    TSaturationTable s;
    MakeSaturationTable(256, s);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(s.Scale[i], i + 1);
    // At amount 256 Scale is one too high for each channel, and this -1 cancels it, which makes
    // the record neutral.
    for (int i = 0; i < 768; ++i)
        EXPECT_EQ(s.Grey[i], -1);
    MakeSaturationTable(0, s);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(s.Scale[i], 0);
        EXPECT_EQ(s.Grey[3 * i], i);
        EXPECT_EQ(s.Grey[3 * i + 2], i);
    }
    // A negative product shifted as unsigned 32 bits and kept to 16: -(i + 1) shr 8 is
    // 0xFFFFFF, stored as 0xFFFF.
    MakeSaturationTable(-1, s);
    EXPECT_EQ(s.Scale[0], 0xFFFF);
    EXPECT_EQ(s.Scale[255], 0xFFFF);
    // Slot 300 belongs to level 100, whose scale is also 0xFFFF here. The difference is negative,
    // so Grey must be signed and wider than 16 bits.
    EXPECT_EQ(s.Grey[300], 100 - 0xFFFF);
    MakeSaturationTable(-256, s);
    EXPECT_EQ(s.Scale[0], 0xFFFF);
    EXPECT_EQ(s.Scale[100], 0xFFFF - 100);
    EXPECT_EQ(s.Grey[0], -0xFFFF);
    MakeSaturationTable(INT_MAX, s);  // wraps as 32-bit arithmetic does, without faults
    EXPECT_EQ(s.Scale[0], uint16_t(0x7FFFFF));
}

// At amount 128 the sum 300 selects Grey = 100 - 50 = 50, and red 200 has Scale 201 * 128 shr 8 =
// 100, giving 150. At 512 red comes to 402 - 102 = 300 and blue to 2 - 102 = -100, so both ends
// need clamping. The colour (1, 1, 0) shows that the grey is sum div 3, rounded down: 2 div 3 is
// 0.
TEST(ToneTables, SaturationOfOneColour)
{
    struct Case {
        int Amount;
        uint32_t In, Out;
    };
    // (200, 100, 0) has grey 100.
    const Case cases[] = {
        {256, Rgb(200, 100, 0), Rgb(200, 100, 0)}, {0, Rgb(200, 100, 0), Rgb(100, 100, 100)},
        {0, Rgb(1, 1, 0), Rgb(0, 0, 0)},           {128, Rgb(200, 100, 0), Rgb(150, 100, 50)},
        {512, Rgb(200, 100, 0), Rgb(255, 100, 0)}, {-256, Rgb(200, 100, 0), Rgb(0, 100, 200)},
        {256, Rgb(255, 255, 255), Rgb(255, 255, 255)}, {256, Rgb(0, 0, 0), Rgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        TSaturationTable s;
        MakeSaturationTable(c.Amount, s);
        uint8_t r = uint8_t(c.In >> 16), g = uint8_t(c.In >> 8), b = uint8_t(c.In);
        SaturateColor(s, r, g, b);
        EXPECT_EQ(Rgb(r, g, b), c.Out) << c.Amount << " " << std::hex << c.In;
    }
}

TEST(ToneSurface, ChannelTablesChangeOnlyTheColourTableOfPaletteImages)
{
    TDIBSurface s;
    MakeSurface(s, 5, 3, 8, 11);
    SetPalette(s, {Rgb(10, 20, 30), Rgb(250, 128, 5)});
    const auto before = Pixels(s);
    // Each channel gets a different table, so a swap of red and blue would show in the entries
    // below.
    const TToneTable red = Brightness(10), green = Identity(), blue = Lightness(-256);
    s.ApplyChannelTables(red, green, blue);
    EXPECT_EQ(Pixels(s), before);
    EXPECT_EQ(RGBQuadValue(s.ColorTable[0]), Rgb(20, 20, 0));
    EXPECT_EQ(RGBQuadValue(s.ColorTable[1]), Rgb(255, 128, 0));
    // The store's colour table follows.
    TDIBSurface copy;
    copy.AssignDIB(s);
    EXPECT_EQ(RGBQuadValue(copy.ColorTable[1]), Rgb(255, 128, 0));
}

// Packed pixels are widened by shifting, mapped, then cut back: in 16 bits red 0 becomes 10, 10
// shr 3 is 1, and 1 shl 11 is 0x0800. In 15 bits the same 1 lands at 0x0400.
TEST(ToneSurface, ChannelTablesOnDirectColours)
{
    const TToneTable red = Brightness(10), green = Contrast(128), blue = Lightness(-256);
    struct Case {
        int Depth;
        uint32_t In, Out;
    };
    const Case cases[] = {
        {24, Rgb(100, 64, 77), Rgb(110, 32, 0)},
        {32, 0xAA000000u | Rgb(100, 192, 77), Rgb(110, 224, 0)},  // the fourth byte becomes 0
        {16, 0x0000, 0x0800},  // 10, 0, 0 packed by truncation
        {15, 0x0000, 0x0400},
        {16, 0xFFFF, 0xFFE0},  // 248 + 10, contrast of 252, blue 0
        {15, 0x7FFF, 0x7FE0},
    };
    // Large 16-bit images go through a table of all words: the same results.
    for (const Case& c : cases)
        for (int side : {3, 300}) {
            TDIBSurface s;
            MakeSurface(s, side, 2 + side / 3, c.Depth);
            FillValue(s, c.In);
            s.ApplyChannelTables(red, green, blue);
            for (uint32_t v : Pixels(s))
                ASSERT_EQ(v, c.Out) << c.Depth << " " << std::hex << c.In;
        }
}

TEST(ToneSurface, SaturationAndTables)
{
    TSaturationTable grey, same;
    MakeSaturationTable(0, grey);
    MakeSaturationTable(256, same);
    const TToneTable red = Brightness(10), ident = Identity(), blue = Brightness(-10);
    {
        // Red table on byte 2, blue table on byte 0.
        TDIBSurface s;
        MakeSurface(s, 2, 2, 24);
        FillValue(s, Rgb(200, 100, 30));
        s.ApplySaturationAndTables(same, red, ident, blue);
        EXPECT_EQ(Px(s, 1, 1), Rgb(210, 100, 20));
        // This works on the previous result (210, 100, 20), whose sum 330 gives grey 110. The
        // tables run after the saturation, so red ends at 120 and blue at 100.
        s.ApplySaturationAndTables(grey, red, ident, blue);
        EXPECT_EQ(Px(s, 0, 0), Rgb(120, 110, 100));
    }
    {
        TDIBSurface s;
        MakeSurface(s, 2, 1, 32);
        FillValue(s, 0x7F000000u | Rgb(200, 100, 30));
        TDIBSurface t;
        // The copy is taken before the first change, so both paths start from the same pixels,
        // including the fourth byte 0x7F.
        t.AssignSurface(s);
        s.ApplySaturation(grey);  // bytes in place: the fourth byte stays
        EXPECT_EQ(Px(s, 0, 0), 0x7F000000u | Rgb(110, 110, 110));
        t.ApplySaturationAndTables(grey, ident, ident, ident);  // split and packed
        EXPECT_EQ(Px(t, 1, 0), Rgb(110, 110, 110));
    }
    {
        TDIBSurface s;
        MakeSurface(s, 2, 1, 16);
        FillValue(s, 0xF800);  // 248, 0, 0 -> grey 82 -> 0x528A
        s.ApplySaturation(grey);
        EXPECT_EQ(Px(s, 0, 0), 0x528Au);
    }
    {
        TDIBSurface s;
        MakeSurface(s, 4, 1, 4, 3);
        SetPalette(s, {Rgb(200, 100, 30), Rgb(0, 0, 255)});
        const auto before = Pixels(s);
        s.ApplySaturation(grey);
        EXPECT_EQ(Pixels(s), before);
        EXPECT_EQ(RGBQuadValue(s.ColorTable[0]), Rgb(110, 110, 110));
        EXPECT_EQ(RGBQuadValue(s.ColorTable[1]), Rgb(85, 85, 85));
    }
}

// The area changed is where the rectangle, the surface and the mask overlap. The rectangle's right
// edge of 100 is cut to x < 6 by the mask's width, although the surface has 7 columns, and its
// bottom edge is exclusive.
TEST(ToneSurface, MaskedTablesTouchOnlyMaskedPixelsOfTheRectangle)
{
    const TToneTable up = Brightness(50), ident = Identity();
    TDIBSurface mask;
    MakeMask(mask, 6, 4, [](int x, int y) { return (x + y) % 2 == 0; });
    for (int depth : {15, 16, 24, 32}) {
        TDIBSurface s;
        MakeSurface(s, 7, 5, depth);
        const uint32_t v = s.RGBToPixel(100, 100, 100) | (depth == 32 ? 0x55000000u : 0);
        FillValue(s, v);
        s.ApplyChannelTablesMasked(TRect{1, 1, 100, 3}, up, ident, ident, mask);
        // Built without the 0x55 byte, so 32-bit pixels that are mapped lose their fourth byte
        // while the others keep it. In 15 and 16 bits, red 100 is stored as 96; 96 + 50 = 146
        // falls in the same 5-bit step as 150, so one expected value serves every depth.
        const uint32_t changed = s.RGBToPixel(150, 100, 100);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool in = x >= 1 && x < 6 && y >= 1 && y < 3 && (x + y) % 2 == 0;
                EXPECT_EQ(Px(s, x, y), in ? changed : v) << depth << " at " << x << "," << y;
            }
    }
    // Palette images: the nearest entry of the mapped colour; the table stays.
    TDIBSurface s;
    MakeSurface(s, 4, 2, 8);
    SetPalette(s, {Rgb(100, 100, 100), Rgb(0, 0, 200), Rgb(140, 100, 100), Rgb(255, 255, 255)});
    // Entry 0 maps to (150, 100, 100), which has no exact match; entry 2 at red 140 is the
    // nearest, so masked pixels change from 0 to 2.
    s.ApplyChannelTablesMasked(TRect{0, 0, 4, 2}, up, ident, ident, mask);
    EXPECT_EQ(Pixels(s), (std::vector<uint32_t>{2, 0, 2, 0, 0, 2, 0, 2}));
    EXPECT_EQ(RGBQuadValue(s.ColorTable[0]), Rgb(100, 100, 100));
    // A mask that is not 1-bit, or an empty rectangle, changes nothing.
    TDIBSurface grey;
    MakeSurface(grey, 4, 2, 8);
    FillValue(grey, 1);
    const auto before = Pixels(s);
    s.ApplyChannelTablesMasked(TRect{0, 0, 4, 2}, up, ident, ident, grey);
    // Left 3 lies beyond right 1, so this rectangle is inverted and counts as empty.
    s.ApplyChannelTablesMasked(TRect{3, 0, 1, 2}, up, ident, ident, mask);
    // The width of this rectangle does not fit in 32 bits, so it must be clipped before sizes are
    // computed. Identity tables map each palette colour to itself, which leaves the pixels
    // unchanged even where the mask is set.
    s.ApplyChannelTablesMasked(TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, ident, ident, ident, mask);
    EXPECT_EQ(Pixels(s), before);
}

// The surface is never given a size, so each operation has to return without touching pixels or
// creating any.
TEST(ToneSurface, EmptySurfacesAreLeftAlone)
{
    TDIBSurface s;
    TSaturationTable sat;
    MakeSaturationTable(100, sat);
    const TToneTable t = Brightness(10);
    s.ApplyChannelTables(t, t, t);
    s.ApplySaturation(sat);
    s.ApplySaturationAndTables(sat, t, t, t);
    TDIBSurface mask;
    MakeMask(mask, 2, 2, [](int, int) { return true; });
    s.ApplyChannelTablesMasked(TRect{0, 0, 2, 2}, t, t, t, mask);
    EXPECT_TRUE(s.GetEmpty());
}

TEST(ToneSurface, AlphaPlaneIsLeftAsItIs)
{
    TSaturationTable sat;
    MakeSaturationTable(100, sat);
    const TToneTable up = Brightness(40), down = Lightness(-90);
    TDIBSurface mask;
    MakeMask(mask, 7, 5, [](int x, int y) { return x > y; });
    // The lambdas hold the tables and the mask by reference, so those locals must outlive the call
    // below. The list covers all four tone operations; a new one needs its own entry here to be
    // checked.
    const std::vector<std::function<void(TDIBSurface&)>> changes = {
        [&](TDIBSurface& S) { S.ApplyChannelTables(up, down, up); },
        [&](TDIBSurface& S) { S.ApplyChannelTablesMasked(TRect{0, 0, 7, 5}, up, down, up, mask); },
        [&](TDIBSurface& S) { S.ApplySaturationAndTables(sat, up, down, up); },
        [&](TDIBSurface& S) { S.ApplySaturation(sat); },
    };
    ExpectAlphaPlaneLeftAlone(changes);
}
