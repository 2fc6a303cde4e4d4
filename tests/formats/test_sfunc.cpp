// Palette and row routines of the PNG codec: row sizes, nearest entries with their ties,
// palettes from quads and back, grey ramps and the pixel-format mapping.
#include <gtest/gtest.h>

#include "formats/sfunc.h"
#include "raster/dib.h"

using namespace kv;

TEST(SFunc, RowBytesAreWholeBytesRoundedToFour)
{
    const struct {
        int64_t Width;
        int Bits;
        int64_t Bytes;
    } cases[] = {{1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {9, 4, 8}, {3, 8, 4}, {5, 8, 8}, {3, 24, 12}, {32767, 32, 131068}};
    for (const auto& c : cases)
        EXPECT_EQ(GetRowBytes(c.Width, c.Bits), c.Bytes) << c.Width << " x " << c.Bits;
}

TEST(SFunc, NearestEntryBySquaredDistance)
{
    const TPaletteEntry e[4] = {{10, 10, 10, 0}, {0, 0, 30, 0}, {20, 0, 0, 0}, {0, 20, 0, 0}};
    // (10, 0, 0): entry 0 is 20 away, entry 2 10 and entry 3 30: entry 2.
    EXPECT_EQ(NearestPaletteIndexOf(e, 0x00000A, 4), 2);
    // (0, 0, 10): entries 0 and 1 are both 20 away: the first wins.
    EXPECT_EQ(NearestPaletteIndexOf(e, 0x0A0000, 4), 0);
    EXPECT_EQ(NearestPaletteIndexOf(e, 0x1E0000, 4), 1);  // exact
    EXPECT_EQ(NearestPaletteIndexOf(e, 0x123456, 0), 0);
    // Black between (20, 0, 0) and (12, 12, 0): the sum of differences would take the first
    // (20 against 24), the squared distance takes the second (288 against 400), as every other
    // nearest-entry lookup of the system does.
    const TPaletteEntry f[2] = {{20, 0, 0, 0}, {12, 12, 0, 0}};
    EXPECT_EQ(NearestPaletteIndexOf(f, 0x000000, 2), 1);

    TRGBQuad quads[3] = {{0, 0, 255, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}};  // red, blue, green
    HPALETTE pal = CreatePaletteFromQuads(quads, 3);
    EXPECT_EQ(GetNearestPaletteColorIndex(pal, 0xF00000), 1);  // blue
    EXPECT_EQ(GetPaletteColor(pal, 2), 0x00FF00);
    EXPECT_EQ(GetPaletteColor(pal, 0), 0x0000FF);
    EXPECT_EQ(GetPaletteColor(pal, 3), -1);
    TRGBQuad back[256];
    ASSERT_EQ(GetPaletteQuads(pal, back), 3);
    EXPECT_EQ(back[1], quads[1]);
    PaletteManager().Release(pal);
    EXPECT_EQ(GetNearestPaletteColorIndex(0, 0), -1);
}

TEST(SFunc, GreyRampsAndPixelFormats)
{
    const struct {
        int Bits, Count, Step;
    } ramps[] = {{1, 2, 255}, {2, 4, 85}, {4, 16, 17}, {8, 256, 1}, {16, 256, 1}};
    for (const auto& r : ramps) {
        TRGBQuad q[256];
        ASSERT_EQ(MakeGrayRamp(q, r.Bits), r.Count);
        EXPECT_EQ(q[r.Count - 1], (TRGBQuad{255, 255, 255, 0}));
        EXPECT_EQ(q[1].rgbGreen, r.Step);
    }
    for (int bits : {1, 4, 8, 15, 16, 24, 32})
        EXPECT_EQ(BitCountOfPixelFormat(PixelFormatOfBitCount(bits)), bits);
    EXPECT_EQ(PixelFormatOfBitCount(2), TPixelFormat::pf24bit);
    EXPECT_EQ(BitCountOfPixelFormat(TPixelFormat::pfCustom), 15);
    EXPECT_EQ(BitCountOfPixelFormat(TPixelFormat::pfDevice), 24);
}
