// Tests of the bitmap's pixel services at every depth.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "platform/sysutils.h"
#include "raster/dib.h"
#include "raster/dibshared.h"
#include "raster/dibsfc.h"
#include "raster/rows.h"
#include "tests/raster/rowsets.h"

using namespace kv;

namespace {

// The format is stored before SetSize so that the new image is laid out with it; 16-bit tests
// depend on this order. A failed ASSERT here returns from this helper only, so the calling test
// carries on with an empty bitmap.
void MakeImage(TDIB& D, int W, int H, int Bits, const TChannelFormat& Format = ChannelFormat888())
{
    D.ChannelFormat = Format;
    D.SetSize(W, H, Bits);
    ASSERT_FALSE(D.GetEmpty());
}

// The reference answer for the lookups under test: it scans every entry and compares squared
// distances. The strict comparison keeps the lowest index on a tie, and the reserved byte takes no
// part. A Count of 0 gives 0. The largest possible distance is 3 * 255 * 255 = 195075, far below
// the starting 1 << 30, so entry 0 is always accepted first.
int BruteNearest(const TRGBQuad* T, int Count, int R, int G, int B)
{
    int best = 0, bestD = 1 << 30;
    for (int i = 0; i < Count; ++i) {
        const int dr = R - T[i].rgbRed, dg = G - T[i].rgbGreen, db = B - T[i].rgbBlue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// Holds copies of the rectangle and message, because the handler receives both by reference and
// the tests look at them after the call has returned.
struct TEvent {
    TProgressStage Stage;
    int Percent;
    bool Redraw;
    TRect R;
    std::string Msg;
};

// The handler keeps a reference to Events, so the vector must outlive every later progress call of
// D. Calls are appended and nothing is cleared here; a test that reuses one vector for several
// bitmaps has to clear it between them.
void Record(TDIB& D, std::vector<TEvent>& Events)
{
    D.OnProgress = [&Events](TProgressStage S, int P, bool Redraw, const TRect& R, const std::string& M) {
        Events.push_back({S, P, Redraw, R, M});
    };
}

}  // namespace

// ---------------------------------------------------------------------------
// Pixels

TEST(DIBPixels, OutsideTheImageReadsZeroAndWritesNothingButUnshares)
{
    TDIB a;
    MakeImage(a, 4, 3, 8);
    // The pixels get 1 to 12, all different and none of them 0, so a 0 read later can't have come
    // from a pixel inside the image, and a stray write would show up.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            a.SetPixel(x, y, uint32_t(1 + x + 4 * y));
    // The first four points miss the 4 x 3 image by exactly one step on each side; the last two
    // miss it on both axes at once.
    const struct { int X, Y; } outside[] = {{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {-5, -5}, {1000, 1000}};
    for (auto p : outside) {
        EXPECT_EQ(a.GetPixel(p.X, p.Y), 0u) << p.X << "," << p.Y;
        EXPECT_EQ(a.GetPixelFast(p.X, p.Y), 0u) << p.X << "," << p.Y;
    }

    TDIB b;
    b.Assign(&a);
    ASSERT_EQ(b.GetImage(), a.GetImage());
    for (auto p : outside) {
        // The writes are dropped, yet they still give b a store of its own: the check after the
        // loop wants different images, and the loop after that wants equal pixels in both.
        b.SetPixel(p.X, p.Y, 0xFF);
        b.SetPixelFast(p.X, p.Y, 0xFF);
    }
    EXPECT_NE(b.GetImage(), a.GetImage());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(a.GetPixel(x, y), uint32_t(1 + x + 4 * y));
            EXPECT_EQ(b.GetPixel(x, y), uint32_t(1 + x + 4 * y));
        }

    TDIB empty;
    EXPECT_EQ(empty.GetPixel(0, 0), 0u);
    // Writing to an empty bitmap must not bring an image into being.
    empty.SetPixel(0, 0, 1);
    EXPECT_TRUE(empty.GetEmpty());
}

TEST(DIBPixels, SetAndGetAtEveryBitCount)
{
    // Value is wider than the pixel in most rows, and Stored is what remains of its low bits: at 4
    // bits 0x1F & 0xF = 15, at 8 bits 0x1AB & 0xFF = 0xAB, and at 24 bits the top byte 0xAA is
    // lost.
    const struct {
        int Bits;
        TChannelFormat Format;
        uint32_t Value, Stored;
    } cases[] = {
        {1, ChannelFormat888(), 3, 1},
        {4, ChannelFormat888(), 0x1F, 15},
        {8, ChannelFormat888(), 0x1AB, 0xAB},
        {16, ChannelFormat555(), 0x12345, 0x2345},
        {16, ChannelFormat565(), 0xFFFF, 0xFFFF},
        {24, ChannelFormat888(), 0xAABBCCDD, 0xBBCCDD},
        {32, ChannelFormat888(), 0xAABBCCDD, 0xAABBCCDD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bits);
        TDIB d;
        MakeImage(d, 13, 3, c.Bits, c.Format);
        // Columns 0 and 1 share a byte at 1 and 4 bits, 7 and 8 lie on either side of a byte
        // border at 1 bit, and 12 is the last column of the 13.
        const int xs[] = {0, 1, 7, 8, 12};
        for (int x : xs) {
            d.SetPixel(x, 1, c.Value);
            EXPECT_EQ(d.GetPixel(x, 1), c.Stored) << x;
            EXPECT_EQ(d.GetPixelFast(x, 1), c.Stored) << x;
            EXPECT_EQ(d.GetPixel(x, 0), 0u);
            EXPECT_EQ(d.GetPixel(x, 2), 0u);
        }
        // Reading the whole row again after all the writes shows whether a write in a packed byte
        // disturbed a pixel beside it.
        for (int x = 0; x < 13; ++x) {
            const bool set = x == 0 || x == 1 || x == 7 || x == 8 || x == 12;
            EXPECT_EQ(d.GetPixel(x, 1), set ? c.Stored : 0u) << x;
        }
        // Clearing one pixel leaves its neighbours.
        d.SetPixelFast(7, 1, 0);
        EXPECT_EQ(d.GetPixel(7, 1), 0u);
        EXPECT_EQ(d.GetPixel(8, 1), c.Stored);
    }
}

TEST(DIBPixels, RowLayoutOfPackedDepths)
{
    TDIB d4;
    MakeImage(d4, 4, 1, 4);
    // At 4 bits the even column is the high nibble: 0xA in column 0 makes the byte 0xA0, and the
    // 15 kept from 0x1F in column 1 makes it 0xAF.
    d4.SetPixel(0, 0, 0xA);
    d4.SetPixel(1, 0, 0x1F);
    EXPECT_EQ(d4.GetScanLineReadOnly(0)[0], 0xAF);  // 15 in the low nibble, high nibble kept
    // Only the low four bits of 0x13 count, so the high nibble goes from A to 3 while the F of
    // column 1 stays.
    d4.SetPixel(0, 0, 0x13);
    EXPECT_EQ(d4.GetScanLineReadOnly(0)[0], 0x3F);

    TDIB d1;
    MakeImage(d1, 10, 1, 1);
    d1.SetPixel(0, 0, 1);
    d1.SetPixel(9, 0, 1);
    // At 1 bit the leftmost pixel is the highest bit: column 0 is bit 7 of byte 0 (0x80), and
    // column 9 is bit 6 of byte 1 (0x40).
    EXPECT_EQ(d1.GetScanLineReadOnly(0)[0], 0x80);
    EXPECT_EQ(d1.GetScanLineReadOnly(0)[1], 0x40);

    TDIB d24;
    MakeImage(d24, 2, 2, 24);
    d24.SetPixel(1, 0, 0x112233);
    const uint8_t* row = d24.GetScanLineReadOnly(0);
    // Column 1 begins at byte 3 of the row, and the bytes lie in the order blue, green, red, so
    // 0x112233 is stored as 33 22 11.
    EXPECT_EQ(row[3], 0x33);
    EXPECT_EQ(row[4], 0x22);
    EXPECT_EQ(row[5], 0x11);
    // Row 0 is the top row, stored last.
    EXPECT_EQ(d24.GetBitsReadOnly() + d24.WidthBytes, row);
}

TEST(DIBPixels, CopyOnWriteThroughSetPixel)
{
    TDIB a;
    MakeImage(a, 3, 3, 24);
    a.SetPixel(1, 1, 0x123456);
    TDIB b;
    b.Assign(&a);
    ASSERT_EQ(a.GetImage(), b.GetImage());
    EXPECT_EQ(b.GetPixel(1, 1), 0x123456u);  // reading keeps the sharing
    EXPECT_EQ(a.GetImage(), b.GetImage());
    // The first write is what separates the two bitmaps: b moves to its own store and a must keep
    // the old value.
    b.SetPixel(1, 1, 0xABCDEF);
    EXPECT_NE(a.GetImage(), b.GetImage());
    EXPECT_EQ(a.GetPixel(1, 1), 0x123456u);
    EXPECT_EQ(b.GetPixel(1, 1), 0xABCDEFu);
}

namespace {

// A 4 x 2 RLE8 BMP file: top row 1, 2, 3, 3; bottom row 7, 7, 7, 7.
std::vector<uint8_t> Rle8Bmp()
{
    // Read in pairs: 4,7 is a run of four 7s, 0,0 ends the line, 1,1 and 1,2 and 2,3 give 1, 2, 3,
    // 3, and 0,1 ends the bitmap. The bottom row comes first because the rows run upwards.
    const uint8_t rle[] = {4, 7, 0, 0, 1, 1, 1, 2, 2, 3, 0, 1};
    std::vector<uint8_t> f;
    // BMP fields are little-endian, so the low byte goes first; u32 is built from two u16 calls,
    // low half first.
    auto u16 = [&](uint32_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    // The pixel data follows the 14-byte file header, the 40-byte info header and 256 table
    // entries of 4 bytes: 14 + 40 + 1024 = 1078. The whole file is 1078 + 12 = 1090 bytes.
    const uint32_t offset = 14 + 40 + 256 * 4;
    f.push_back('B');
    f.push_back('M');
    u32(offset + sizeof(rle));
    u32(0);
    u32(offset);
    // The info header in order: its size, width 4, height 2 (positive, so bottom-up), 1 plane, 8
    // bits, compression 1 for RLE8 and the data size. The zero for colours used stands for the
    // full table of 256.
    u32(40); u32(4); u32(2); u16(1); u16(8); u32(1); u32(sizeof(rle)); u32(0); u32(0); u32(0); u32(0);
    // Entry i is the grey with i in all three channels, so an index can be read straight off the
    // colour after a conversion to 24 bits.
    for (int i = 0; i < 256; ++i)
        u32(uint32_t(i) * 0x010101u);
    f.insert(f.end(), rle, rle + sizeof(rle));
    return f;
}

}  // namespace

TEST(DIBPixels, ReadingCompressedDataExpandsItWithoutUnsharing)
{
    const std::vector<uint8_t> file = Rle8Bmp();
    TBytesStream in(file.data(), int64_t(file.size()));
    TDIB a;
    a.LoadFromStream(in);
    ASSERT_TRUE(a.GetImage()->Compressed);
    TDIB b;
    b.Assign(&a);
    // The fast reader falls back on compressed data.
    EXPECT_EQ(b.GetPixelFast(1, 0), 2u);
    // The expanded pixels go into a store that b takes for itself. Had the shared store been
    // expanded in place, a would no longer report compressed data on the next line.
    EXPECT_FALSE(b.GetImage()->Compressed);
    EXPECT_TRUE(a.GetImage()->Compressed);
    const uint32_t want[2][4] = {{1, 2, 3, 3}, {7, 7, 7, 7}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(a.GetPixel(x, y), want[y][x]) << x << "," << y;
    // Reading a expands a in turn, so GetImage must be asked again after a read: a pointer kept
    // from before may no longer be the bitmap's store.
    EXPECT_FALSE(a.GetImage()->Compressed);
    EXPECT_EQ(a.GetPixel(4, 0), 0u);
}

// ---------------------------------------------------------------------------
// Bit count

TEST(DIBBitCount, FourToEightKeepsIndexesAndColours)
{
    TDIB d;
    MakeImage(d, 5, 4, 4);
    for (int i = 0; i < 16; ++i)
        d.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i * 3), uint8_t(i * 7), uint8_t(i * 11), 0};
    // The table is edited in the bitmap's member first; ApplyColorTable then carries the edits to
    // the image's own table.
    d.ApplyColorTable();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            d.SetPixel(x, y, uint32_t((x + 5 * y) % 16));
    // A copy is needed because the depth change may rewrite the member table that the loop below
    // compares with.
    const TColorTable before = d.ColorTable;
    d.SetBitCount(8);
    ASSERT_EQ(d.BitCount, 8);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(d.ColorTable[size_t(i)], before[size_t(i)]) << i;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(d.GetPixel(x, y), uint32_t((x + 5 * y) % 16));
    // And on to 32 bits through the same table.
    d.SetBitCount(32);
    // Pixel (3, 2) holds index (3 + 5 * 2) % 16 = 13, whose entry has blue 39, green 91 and red
    // 143, so the 32-bit value is 0x8F5B27.
    EXPECT_EQ(d.GetPixel(3, 2), RGBQuadValue(before[13]));
}

TEST(DIBBitCount, DirectColourToEightBitsUsesTheCubeAndTheNearestEntry)
{
    const uint32_t colors[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF, 0x00FF00, 0x808080, 0xF00A0A, 0x123456,
                               0x7F7F7F, 0x3A9B2C, 0xFEDCBA, 0x010203, 0x24496D, 0xDB9200, 0x92FF55, 0x6D6D6D};
    const int n = int(std::size(colors));
    TDIB d;
    MakeImage(d, n, 2, 24);
    for (int i = 0; i < n; ++i) {
        d.SetPixel(i, 0, colors[i]);
        d.SetPixel(i, 1, colors[n - 1 - i]);
    }
    TDIB keep;
    // The copy is made before the conversion and shares the 24-bit store, so it supplies the
    // source colours for the comparison below and shows that the conversion leaves a sharer alone.
    keep.Assign(&d);
    d.SetBitCount(8);
    ASSERT_EQ(d.BitCount, 8);
    EXPECT_EQ(RGBQuadValue(d.ColorTable[0]), 0x000000u);
    EXPECT_EQ(RGBQuadValue(d.ColorTable[255]), 0xFFFFFFu);
    // The cube's index has three bits of red, three of green and two of blue from the top down:
    // 224 is 11100000, full red; 3 is full blue; 0x1C is 00011100, full green.
    EXPECT_EQ(RGBQuadValue(d.ColorTable[224]), 0xFF0000u);
    EXPECT_EQ(RGBQuadValue(d.ColorTable[3]), 0x0000FFu);
    EXPECT_EQ(RGBQuadValue(d.ColorTable[0x1C]), 0x00FF00u);
    EXPECT_EQ(d.GetImage()->ColorTable, d.ColorTable);  // applied
    EXPECT_EQ(d.GetPixel(2, 0), 224u);
    // Column 6 holds 0xF00A0A, which is not in the cube. Its squared distance to pure red is 15 *
    // 15 + 10 * 10 + 10 * 10 = 425, and that entry wins.
    EXPECT_EQ(d.GetPixel(6, 0), 224u);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < n; ++i) {
            const uint32_t c = keep.GetPixel(i, y);
            EXPECT_EQ(d.GetPixel(i, y), uint32_t(BruteNearest(d.ColorTable.data(), 256, int(c >> 16),
                                                              int((c >> 8) & 0xFF), int(c & 0xFF))))
                << std::hex << c;
        }
    // The kept copy still has the original pixels.
    EXPECT_EQ(keep.BitCount, 24);
    EXPECT_EQ(keep.GetPixel(2, 0), 0xFF0000u);
}

TEST(DIBBitCount, ReductionsToSmallerPalettes)
{
    // 24 -> 1: black and white, nearest entry.
    TDIB d;
    MakeImage(d, 3, 1, 24);
    d.SetPixel(0, 0, 0xC8C8C8);
    d.SetPixel(1, 0, 0x323232);
    d.SetPixel(2, 0, 0x808080);  // nearer to white by one step
    d.SetBitCount(1);
    ASSERT_EQ(d.BitCount, 1);
    EXPECT_EQ(RGBQuadValue(d.ColorTable[0]), 0u);
    EXPECT_EQ(RGBQuadValue(d.ColorTable[1]), 0xFFFFFFu);
    EXPECT_EQ(d.GetPixel(0, 0), 1u);
    EXPECT_EQ(d.GetPixel(1, 0), 0u);
    EXPECT_EQ(d.GetPixel(2, 0), 1u);

    // 8 -> 4: the 1-2-1 cube.
    TDIB e;
    MakeImage(e, 3, 1, 8);
    e.ColorTable[0] = TRGBQuad{0, 0, 250, 0};   // red
    e.ColorTable[1] = TRGBQuad{0, 90, 0, 0};    // green 85
    e.ColorTable[2] = TRGBQuad{255, 255, 255, 0};
    e.ApplyColorTable();
    for (int x = 0; x < 3; ++x)
        e.SetPixel(x, 0, uint32_t(x));
    e.SetBitCount(4);
    ASSERT_EQ(e.BitCount, 4);
    // The index of the 16-entry cube is one bit of red, two of green and one of blue: 8 is 1000,
    // full red, and 2 is 0010, the first green step, 85 or 0x55. The source colours are slightly
    // off, with red 250 and green 90, so they have to be matched to 255 and 85.
    EXPECT_EQ(RGBQuadValue(e.ColorTable[8]), 0xFF0000u);
    EXPECT_EQ(RGBQuadValue(e.ColorTable[2]), 0x005500u);
    EXPECT_EQ(RGBQuadValue(e.ColorTable[15]), 0xFFFFFFu);
    EXPECT_EQ(e.GetPixel(0, 0), 8u);
    EXPECT_EQ(e.GetPixel(1, 0), 2u);
    EXPECT_EQ(e.GetPixel(2, 0), 15u);
}

TEST(DIBBitCount, DirectColourConversions)
{
    // 5-5-5 -> 24: channels come out with low bits 0.
    TDIB d;
    MakeImage(d, 2, 1, 16, ChannelFormat555());
    d.SetPixel(0, 0, 0x7FFF);
    d.SetPixel(1, 0, 0x7C00);
    // The member names the format wanted for the result. The pixels already stored must still be
    // read as 5-5-5, so that a channel of 31 becomes 31 * 8 = 0xF8 and not 0xFF.
    d.ChannelFormat = ChannelFormat888();
    d.SetBitCount(24);
    ASSERT_EQ(d.BitCount, 24);
    EXPECT_EQ(d.GetPixel(0, 0), 0xF8F8F8u);
    EXPECT_EQ(d.GetPixel(1, 0), 0xF80000u);

    // 24 -> 32: the fourth byte is 0; 32 -> 5-6-5 packs by truncation.
    d.SetBitCount(32);
    EXPECT_EQ(d.GetPixel(0, 0), 0x00F8F8F8u);
    // The fourth byte must have no effect on the packed word. Red 4 >> 3 is 0, green 8 >> 2 is 2
    // and blue 255 >> 3 is 31, giving 2 << 5 | 31 = 0x5F.
    d.SetPixel(1, 0, 0xFF0408FF);
    d.ChannelFormat = ChannelFormat565();
    d.SetBitCount(16);
    EXPECT_EQ(d.GetPixel(1, 0), PackPixel(ChannelFormat565(), 0x04, 0x08, 0xFF));
    EXPECT_EQ(d.GetPixel(1, 0), 0x005Fu);

    // A plain bitmap left at 5-6-5 cannot become 24 bits.
    EXPECT_THROW(d.SetBitCount(24), EInvalidGraphicOperation);
    EXPECT_EQ(d.BitCount, 16);
}

TEST(DIBBitCount, SurfaceDepthsPickTheirChannelFormat)
{
    // A surface's SetSize sets the format from the depth: 15 is 5-5-5 in 16-bit words.
    const struct {
        // Each conversion goes through 8-bit channels, which drops low bits. From 15 to 16, green
        // 31 becomes 248 and then 248 >> 2 = 62, so the result is 0x07C0 and not 0x07E0. From 8 to
        // 15, entry 9 is grey 0x48; 0x48 >> 3 = 9 in each channel gives 0x2529.
        int From, To;
        uint32_t Pixel, Want;
    } cases[] = {
        {24, 15, 0xFF0000, 0x7C00}, {24, 15, 0xFFFFFF, 0x7FFF}, {24, 16, 0x00FF00, 0x07E0},
        {16, 15, 0xF800, 0x7C00},   {15, 16, 0x03E0, 0x07C0},   {15, 24, 0x7FFF, 0xF8F8F8},
        {15, 32, 0x7C1F, 0x00F800F8}, {32, 15, 0xFF0000FF, 0x001F}, {8, 15, 9, 0x2529},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.From << " -> " << c.To);
        TDIBSurface s;
        // The entry is set before SetSize, so the new image takes it along and no ApplyColorTable
        // is needed. Only the case that starts at 8 bits uses it.
        s.ColorTable[9] = TRGBQuad{0x48, 0x48, 0x48, 0};
        s.SetSize(3, 2, c.From);
        s.SetPixel(1, 1, c.Pixel);
        s.SetBitCount(c.To);
        // Depths 15 and 16 both use 16-bit words, so the pixel size alone can't tell them apart;
        // GetColorDepth has to.
        EXPECT_EQ(s.GetColorDepth(), c.To);
        EXPECT_EQ(s.GetPixel(1, 1), c.Want);
        EXPECT_EQ(s.GetPixel(0, 0), 0u);
    }
}

TEST(DIBBitCount, SameBitCountOfCompressedDataKeepsTheStore)
{
    const std::vector<uint8_t> file = Rle8Bmp();
    TBytesStream in(file.data(), int64_t(file.size()));
    TDIB a;
    a.LoadFromStream(in);
    ASSERT_TRUE(a.GetImage()->Compressed);
    const TDIBSharedImage* store = a.GetImage();
    a.SetBitCount(8);
    EXPECT_EQ(a.GetImage(), store);
    // A real change of depth has to expand the data first. The indexes 3 at (2, 0) and 7 at (0, 1)
    // then go through the file's grey table.
    a.SetBitCount(24);
    EXPECT_EQ(a.GetPixel(2, 0), 0x030303u);
    EXPECT_EQ(a.GetPixel(0, 1), 0x070707u);
}

TEST(DIBBitCount, EmptyZeroAndUnchanged)
{
    TDIB d;
    // On an empty bitmap a depth other than 0 creates a 1 x 1 image, and a depth of 0 empties the
    // bitmap again.
    d.SetBitCount(8);
    EXPECT_EQ(d.Width, 1);
    EXPECT_EQ(d.Height, 1);
    EXPECT_EQ(d.BitCount, 8);
    d.SetBitCount(0);
    EXPECT_TRUE(d.GetEmpty());

    TDIB e;
    MakeImage(e, 2, 2, 8);
    e.SetPixel(1, 1, 77);
    const TDIBSharedImage* store = e.GetImage();
    e.SetBitCount(8);
    EXPECT_EQ(e.GetImage(), store);
    EXPECT_EQ(e.GetPixel(1, 1), 77u);
    // An unsupported depth throws, and the store must be the very same object afterwards, so
    // nothing may be replaced before the depth is checked.
    EXPECT_THROW(e.SetBitCount(7), EInvalidGraphicOperation);
    EXPECT_EQ(e.GetImage(), store);
}

// ---------------------------------------------------------------------------
// Greyscale and inversion

TEST(DIBGreyscale, WhiteBecomes253AtEveryDepth)
{
    // White gives 253 because each weighted channel is cut to a whole number before the sum: 255 *
    // 0.3588 gives 91, 255 * 0.402 gives 102 and 255 * 0.2392 gives 60. At 1 and 4 bits that grey
    // still lands on the last index, 1 or 15.
    const struct {
        int N;
        TChannelFormat Format;
        uint32_t White, Black;
    } cases[] = {
        {1, ChannelFormat888(), 1, 0},
        {4, ChannelFormat888(), 15, 0},
        {8, ChannelFormat888(), 253, 0},
        {16, ChannelFormat565(), PackPixel(ChannelFormat565(), 253, 253, 253), 0},
        {24, ChannelFormat888(), 0xFDFDFD, 0},
        {32, ChannelFormat888(), 0x00FDFDFD, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.N);
        TDIB d;
        MakeImage(d, 3, 2, 32);
        d.SetPixel(0, 0, 0xFFFFFFFF);  // the fourth byte does not count
        d.SetPixel(1, 0, 0x00FF0000);
        // The format is set before the call because Greyscale changes the depth and packs its
        // result with the member's format; the 32-bit source needs 8-8-8 when it is made.
        d.ChannelFormat = c.Format;
        d.Greyscale(c.N);
        ASSERT_EQ(d.BitCount, c.N);
        EXPECT_EQ(d.GetPixel(0, 0), c.White);
        EXPECT_EQ(d.GetPixel(2, 1), c.Black);
        if (c.N == 8) {
            // Pure red leaves only its own share, int(255 * 0.3588) = 91, and at 8 bits the grey
            // value is itself the index.
            EXPECT_EQ(d.GetPixel(1, 0), 91u);
            EXPECT_EQ(RGBQuadValue(d.ColorTable[253]), 0xFDFDFDu);
            EXPECT_EQ(d.GetImage()->ColorTable, d.ColorTable);
        }
    }
}

TEST(DIBGreyscale, SurfaceAtDepth15PacksFiveFiveFive)
{
    TDIBSurface s;
    s.SetSize(2, 1, 24);
    s.SetPixel(0, 0, 0xFFFFFF);
    s.SetPixel(1, 0, 0x0000FF);
    s.Greyscale(15);
    EXPECT_EQ(s.GetColorDepth(), 15);
    EXPECT_EQ(s.GetPixel(0, 0), PackPixel(ChannelFormat555(), 253, 253, 253));
    EXPECT_EQ(s.GetPixel(0, 0), 0x7FFFu);
    // Pure blue gives the grey 60, and 60 >> 3 = 7 in each channel makes the word 0x1CE7.
    EXPECT_EQ(s.GetPixel(1, 0), PackPixel(ChannelFormat555(), 60, 60, 60));
}

TEST(DIBGreyscale, RampsAndInPlaceConversionOfAPaletteImage)
{
    // The two greys at 1 bit are 0 and 192, not 0 and 255; at 4 bits entry i is 17 * i. Entries
    // past the ramp must be zeroed, as the second loop checks, although the table had 256 entries
    // before.
    const struct { int N; std::vector<uint8_t> Ramp; } ramps[] = {
        {1, {0, 192}},
        {4, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
    };
    for (const auto& r : ramps) {
        TDIB d;
        MakeImage(d, 1, 1, 8);
        d.Greyscale(r.N);
        for (size_t i = 0; i < r.Ramp.size(); ++i)
            EXPECT_EQ(d.ColorTable[i], (TRGBQuad{r.Ramp[i], r.Ramp[i], r.Ramp[i], 0})) << r.N << " " << i;
        for (size_t i = r.Ramp.size(); i < 256; ++i)
            EXPECT_EQ(d.ColorTable[i], TRGBQuad{}) << i;
    }

    // No 2-bit bitmaps: the size change refuses before anything changes.
    TDIB g;
    MakeImage(g, 2, 2, 24);
    const TDIBSharedImage* kept = g.GetImage();
    std::vector<TEvent> events;
    Record(g, events);
    EXPECT_THROW(g.Greyscale(2), EInvalidGraphicOperation);
    EXPECT_EQ(g.GetImage(), kept);
    EXPECT_EQ(g.BitCount, 24);
    // No start event may go out before the refusal, since a handler that saw one would never get
    // the matching end.
    EXPECT_TRUE(events.empty());

    // 8 -> 8 keeps the store's size and format: the greys come from the old table.
    TDIB d;
    MakeImage(d, 2, 1, 8);
    d.ColorTable[5] = TRGBQuad{255, 255, 255, 0};
    d.ColorTable[6] = TRGBQuad{0, 0, 255, 0};
    d.ApplyColorTable();
    d.SetPixel(0, 0, 5);
    d.SetPixel(1, 0, 6);
    TDIB keep;
    keep.Assign(&d);
    // The old table has to be used up before the grey ramp replaces it. Looked up in the ramp,
    // index 5 would be grey 5 and come out as 1 + 2 + 1 = 4 instead of 253.
    d.Greyscale(8);
    EXPECT_EQ(d.GetPixel(0, 0), 253u);
    EXPECT_EQ(d.GetPixel(1, 0), 91u);
    EXPECT_EQ(keep.GetPixel(0, 0), 5u);
    EXPECT_EQ(RGBQuadValue(keep.ColorTable[6]), 0xFF0000u);
}

TEST(DIBGreyscale, TwentyFourAndThirtyTwoBitsAtTheirOwnDepthMatchTheWeights)
{
    // Odd widths leave row padding; a copy sharing the store keeps its pixels.
    for (const int n : {24, 32}) {
        SCOPED_TRACE(n);
        TDIB d;
        MakeImage(d, 7, 5, n);
        uint32_t seed = 12345;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // A fixed generator gives the same pixels on every run, and its unsigned
                // arithmetic may wrap. At 32 bits the fourth byte is filled too, and the expected
                // result shows that it has to end as 0.
                seed = seed * 1103515245u + 12345u;
                d.SetPixel(x, y, n == 32 ? seed : seed & 0xFFFFFF);
            }
        TDIB keep;
        keep.Assign(&d);
        d.Greyscale(n);
        ASSERT_EQ(d.BitCount, n);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                const uint32_t c = keep.GetPixel(x, y);
                // The three products are cut one by one and then added. Adding first and cutting
                // once could give up to 2 more, so a faster version must keep this order to match.
                const uint32_t g = uint32_t(int(((c >> 16) & 0xFF) * 0.3588) + int(((c >> 8) & 0xFF) * 0.402) +
                                            int((c & 0xFF) * 0.2392));
                ASSERT_EQ(d.GetPixel(x, y), g * 0x010101u) << x << "," << y;
            }
            const uint8_t* row = d.GetScanLineReadOnly(y);
            // At 24 bits the pixels fill 7 * 24 / 8 = 21 bytes and the row is padded to 24, so
            // three bytes are checked. At 32 bits the 28 bytes end on a boundary and the loop has
            // nothing to do.
            for (int i = 7 * n / 8; i < d.WidthBytes; ++i)
                EXPECT_EQ(row[i], 0) << "padding of row " << y;
        }
        EXPECT_NE(keep.GetPixel(0, 0), d.GetPixel(0, 0));

        // Every value of each channel alone.
        TDIB ramps;
        MakeImage(ramps, 256, 3, n);
        // Shifting by 8 * c puts v in blue for row 0, green for row 1 and red for row 2, the same
        // order as the weights below. With the other channels at 0, a wrong rounding in one
        // channel can't be hidden by another.
        for (int c = 0; c < 3; ++c)
            for (uint32_t v = 0; v < 256; ++v)
                ramps.SetPixel(int(v), c, v << (8 * c));
        ramps.Greyscale(n);
        const double weights[3] = {0.2392, 0.402, 0.3588};  // blue, green, red
        for (int c = 0; c < 3; ++c)
            for (uint32_t v = 0; v < 256; ++v)
                ASSERT_EQ(ramps.GetPixel(int(v), c), uint32_t(int(v * weights[c])) * 0x010101u) << c << " " << v;
    }
}

TEST(DIBGreyscale, ReportsProgress)
{
    TDIB d;
    MakeImage(d, 2, 4, 24);
    std::vector<TEvent> events;
    Record(d, events);
    d.Greyscale(8);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().Stage, TProgressStage::psStarting);
    EXPECT_EQ(events.front().Msg, "Greyscale");
    EXPECT_EQ(events.back().Stage, TProgressStage::psEnding);
    EXPECT_EQ(events.back().Percent, 100);

    TDIB empty;
    Record(empty, events);
    // The vector still holds the events of d, so it is emptied before the call; after that, a
    // single event from the empty bitmap would fail the test.
    events.clear();
    empty.Greyscale(8);
    EXPECT_TRUE(empty.GetEmpty());
    EXPECT_TRUE(events.empty());
}

TEST(DIBInvert, PaletteImagesInvertTheTableDirectImagesTheBytes)
{
    TDIB p;
    MakeImage(p, 2, 1, 8);
    p.ColorTable[1] = TRGBQuad{0x10, 0x20, 0x30, 0x40};
    p.ApplyColorTable();
    p.SetPixel(1, 0, 1);
    TDIB keep;
    keep.Assign(&p);
    p.InvertColors();
    EXPECT_EQ(p.GetPixel(0, 0), 0u);
    EXPECT_EQ(p.GetPixel(1, 0), 1u);
    // Each colour byte becomes 255 minus itself, 0x10 to 0xEF for example, while the reserved 0x40
    // stays. The pixels keep their indexes, since changing both would undo part of the effect.
    EXPECT_EQ(p.ColorTable[1], (TRGBQuad{0xEF, 0xDF, 0xCF, 0x40}));
    EXPECT_EQ(RGBQuadValue(p.ColorTable[255]), 0x000000u);
    EXPECT_EQ(p.GetImage()->ColorTable, p.ColorTable);
    EXPECT_EQ(keep.ColorTable[1], (TRGBQuad{0x10, 0x20, 0x30, 0x40}));

    TDIB d;
    MakeImage(d, 1, 2, 24);
    d.SetPixel(0, 1, 0x123456);
    TDIB keep24;
    keep24.Assign(&d);
    d.InvertColors();
    EXPECT_EQ(d.GetPixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(d.GetPixel(0, 1), 0xEDCBA9u);
    // One 24-bit pixel takes three bytes of a four-byte row, so byte 3 is the filler; direct
    // images are inverted over the whole row without regard to pixels.
    EXPECT_EQ(d.GetScanLineReadOnly(0)[3], 0xFF);  // the row's filler byte too
    EXPECT_EQ(keep24.GetPixel(0, 0), 0u);

    TDIB q;
    MakeImage(q, 1, 1, 32);
    q.SetPixel(0, 0, 0x01000000);
    q.InvertColors();
    // At 32 bits the fourth byte is inverted like the others, 0x01 to 0xFE, unlike the reserved
    // byte of a table entry.
    EXPECT_EQ(q.GetPixel(0, 0), 0xFEFFFFFFu);

    TDIB empty;
    empty.InvertColors();
    EXPECT_TRUE(empty.GetEmpty());
}

// ---------------------------------------------------------------------------
// Progress pacing

TEST(DIBProgress, PercentEventsAndRectangles)
{
    TDIB d;
    // With 200 rows each percent is two rows, so rows 0 and 1 are 0 %, and rows 2 and 3 are 1 %.
    // The calls below walk over these steps.
    MakeImage(d, 7, 200, 8);
    std::vector<TEvent> events;
    Record(d, events);
    d.StartProgress("Work");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Stage, TProgressStage::psStarting);
    EXPECT_EQ(events[0].Percent, 0);
    EXPECT_FALSE(events[0].Redraw);
    EXPECT_EQ(events[0].R, Rect(0, 0, 7, 200));
    EXPECT_EQ(events[0].Msg, "Work");
    events.clear();
    d.UpdateProgress(0);
    d.UpdateProgress(1);
    EXPECT_TRUE(events.empty());  // still 0 %
    d.UpdateProgress(2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Stage, TProgressStage::psRunning);
    EXPECT_EQ(events[0].Percent, 1);
    EXPECT_EQ(events[0].R, Rect(0, 0, 7, 2));
    // Row 3 is still 1 %, and an event goes out only when the percentage has changed, so the count
    // stays at one.
    d.UpdateProgress(3);
    EXPECT_EQ(events.size(), 1u);
    // No partial redraw has happened, so the closing event has to cover the whole image.
    d.EndProgress();
    EXPECT_EQ(events.back().Stage, TProgressStage::psEnding);
    EXPECT_EQ(events.back().Percent, 100);
    EXPECT_TRUE(events.back().Redraw);
    EXPECT_EQ(events.back().R, Rect(0, 0, 7, 200));
    EXPECT_EQ(events.back().Msg, "Work");
}

TEST(DIBProgress, PartialRedrawsAfter200msAnd32Rows)
{
    // A long job: after the pause the first row past 32 redraws.
    TDIB d;
    MakeImage(d, 5, 200, 8);
    std::vector<TEvent> events;
    Record(d, events);
    d.StartProgress("Long");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Row 33 is the first more than 32 rows from the top, so the first redraw covers rows 0 to 32
    // and reports 33 * 100 / 200 = 16 %. Rows 34 to 39 are too near to it for another.
    for (int y = 0; y < 40; ++y)
        d.UpdateProgress(y);
    // Running events without a redraw come earlier, so the search takes the first one with Redraw
    // set; -1 means that there was none.
    int first = -1;
    for (size_t i = 0; i < events.size() && first < 0; ++i)
        if (events[i].Redraw)
            first = int(i);
    ASSERT_GE(first, 0);
    EXPECT_EQ(events[size_t(first)].R, Rect(0, 0, 5, 33));
    EXPECT_EQ(events[size_t(first)].Percent, 16);
    d.EndProgress();
    // The end redraws only what is left, starting at the bottom of the last partial rectangle.
    EXPECT_EQ(events.back().R, Rect(0, 33, 5, 200));

    // Once one partial redraw happened, later ones come past the first third too.
    TDIB m;
    MakeImage(m, 5, 120, 8);
    events.clear();
    Record(m, events);
    m.StartProgress("Again");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // A third of 120 rows is 40, so the first redraw at row 33 comes just within it. That one is
    // what allows the redraw at row 66 later.
    for (int y = 0; y < 41; ++y)
        m.UpdateProgress(y);
    // The waiting time counts from the last redraw, so a second pause is needed. The next redraw
    // then comes at row 66, the first more than 32 rows past 33.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (int y = 41; y < 70; ++y)
        m.UpdateProgress(y);
    std::vector<TRect> redraws;
    for (const auto& e : events)
        if (e.Redraw)
            redraws.push_back(e.R);
    ASSERT_EQ(redraws.size(), 2u);
    EXPECT_EQ(redraws[0], Rect(0, 0, 5, 33));
    EXPECT_EQ(redraws[1], Rect(0, 33, 5, 66));  // row 66 is past 120 div 3

    // A short job never gets past 32 rows within its first third: no partial redraws.
    TDIB s;
    // A third of 60 rows is 20, and row 33 lies beyond it, so the first redraw never becomes due
    // however long the job takes. EndProgress isn't called here because its own event has Redraw
    // set.
    MakeImage(s, 5, 60, 8);
    events.clear();
    Record(s, events);
    s.StartProgress("Short");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (int y = 0; y < 60; ++y)
        s.UpdateProgress(y);
    for (const auto& e : events)
        EXPECT_FALSE(e.Redraw);
}

// ---------------------------------------------------------------------------
// Palette cache

TEST(PaletteCache, SameTableSharesOneHandleUntilTheLastRelease)
{
    TRGBQuad table[16];
    // In the member order blue, green, red, entry 3 is 3, 197, 51. A palette entry starts with red
    // instead, hence the 51, 197, 3 expected below.
    for (int i = 0; i < 16; ++i)
        table[i] = TRGBQuad{uint8_t(i), uint8_t(200 - i), uint8_t(17 * i), 0};
    TPaletteManager& m = PaletteManager();
    HPALETTE h1 = m.Acquire(table, 16);
    HPALETTE h2 = m.Acquire(table, 16);
    ASSERT_NE(h1, 0u);
    EXPECT_EQ(h1, h2);

    TPaletteEntry e[16];
    ASSERT_EQ(m.GetEntries(h1, e, 16), 16);
    // With no buffer and a count of 0 the call returns the number of entries in the palette.
    EXPECT_EQ(m.GetEntries(h1, nullptr, 0), 16);
    EXPECT_EQ(e[3], (TPaletteEntry{51, 197, 3, 0}));

    // Same key (sums), other colours: another palette. Fewer entries: another one too.
    TRGBQuad swapped[16];
    std::copy(table, table + 16, swapped);
    // Entry 1 has blue 1 and red 17; exchanging them leaves the sums as they were, so only a
    // comparison of the entries themselves can tell the two tables apart.
    std::swap(swapped[1].rgbRed, swapped[1].rgbBlue);
    HPALETTE h3 = m.Acquire(swapped, 16);
    HPALETTE h4 = m.Acquire(table, 15);
    EXPECT_NE(h3, h1);
    EXPECT_NE(h4, h1);
    EXPECT_NE(h4, h3);

    // Release takes the handle variable by reference and sets it to 0 when it knows the handle. h1
    // and h2 name the same palette with two references, so h2 goes on working.
    m.Release(h1);
    EXPECT_EQ(h1, 0u);
    EXPECT_EQ(m.GetEntries(h2, e, 16), 16);  // one reference left
    // The value is copied first because the next call sets h2 to 0, and the checks below need the
    // old number.
    HPALETTE again = h2;
    m.Release(h2);
    EXPECT_EQ(h2, 0u);
    EXPECT_EQ(m.GetEntries(again, e, 16), 0);  // freed
    HPALETTE stale = again;
    m.Release(stale);
    EXPECT_EQ(stale, again);  // unknown handles are left alone
    HPALETTE fresh = m.Acquire(table, 16);
    EXPECT_NE(fresh, again);  // handles are not reused
    // The manager is shared by everything that calls PaletteManager, so the palettes still held
    // are given back here.
    m.Release(fresh);
    m.Release(h3);
    m.Release(h4);
    // No entries means no palette: the result is 0, and there is nothing to release.
    EXPECT_EQ(m.Acquire(table, 0), 0u);
}

TEST(PaletteCache, BitmapPaletteFollowsItsTable)
{
    TDIB a;
    MakeImage(a, 2, 2, 4);
    HPALETTE h = a.GetPalette();
    ASSERT_NE(h, 0u);
    TDIB b;
    MakeImage(b, 3, 3, 4);
    EXPECT_EQ(b.GetPalette(), h);  // same grey ramp, same handle
    b.ColorTable[0] = TRGBQuad{1, 2, 3, 0};
    b.ApplyColorTable();
    const HPALETTE hb = b.GetPalette();
    EXPECT_NE(hb, h);
    TPaletteEntry e[16];
    ASSERT_EQ(PaletteManager().GetEntries(hb, e, 16), 16);
    // The table entry is blue 1, green 2, red 3; the palette entry lists them from red on.
    EXPECT_EQ(e[0], (TPaletteEntry{3, 2, 1, 0}));
    TDIB c;
    MakeImage(c, 1, 1, 24);
    EXPECT_EQ(c.GetPalette(), 0u);
}

// ---------------------------------------------------------------------------
// Nearest palette index

TEST(NearestPaletteIndex, TiesGoToTheLowestIndex)
{
    // The last three entries differ only in red, 0, 2 and 4. Red 1 is one step from both entry 2
    // and entry 3, so 2 is expected; red 3 ties entries 3 and 4 and gives 3. With a Count of 4 the
    // last entry is out of reach, and red 5 falls back to 3.
    const TRGBQuad t[] = {{10, 10, 10, 0}, {10, 10, 10, 0}, {0, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 4, 0}};
    const struct { int Count; uint8_t R, G, B; int Index; } cases[] = {
        {5, 10, 10, 10, 0}, {5, 1, 0, 0, 2}, {5, 3, 0, 0, 3},      {5, 5, 0, 0, 4},
        {4, 5, 0, 0, 3},    {5, 0, 10, 10, 0}, {1, 255, 255, 255, 0}, {0, 1, 2, 3, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(GetNearestPaletteIndex(t + 0, c.Count, c.R, c.G, c.B), c.Index)
            << c.Count << " " << int(c.R) << "," << int(c.G) << "," << int(c.B);
}

// The memo slot of a colour, as the row functions' table defines it.
uint32_t MemoSlotOf(uint32_t Colour) { return (Colour * NearestMemoHash) >> (32 - NearestMemoBits); }

// A row of Count colours in runs of 1 to 12, channels drawn from Values; with OneChannel each
// run's colour differs from the run's before in one channel only.
std::vector<uint32_t> RunsOf(std::mt19937& Rng, size_t Count, const std::vector<uint8_t>& Values,
                             bool OneChannel = false)
{
    std::vector<uint32_t> row;
    uint32_t c = 0;
    while (row.size() < Count) {
        if (OneChannel && !row.empty()) {
            const int shift = 8 * int(Rng() % 3);
            const uint32_t was = c;
            // The draw is repeated until the channel really changes. Values therefore needs at
            // least two different members, or this loop never ends.
            while (c == was)
                c = (c & ~(0xFFu << shift)) | uint32_t(Values[Rng() % Values.size()]) << shift;
        } else {
            c = uint32_t(Values[Rng() % Values.size()]) << 16 | uint32_t(Values[Rng() % Values.size()]) << 8 |
                Values[Rng() % Values.size()];
        }
        // The last run is cut short at Count, so the row has exactly the length asked for. Without
        // OneChannel two runs in a row may happen to share a colour and merge.
        for (size_t n = 1 + Rng() % 12; n > 0 && row.size() < Count; --n)
            row.push_back(c);
    }
    return row;
}

// The memo row of every set against its definition: a pixel of its left neighbour's colour
// takes that neighbour's entry, the first of each run its slot's entry, and exactly the first
// pixels of runs whose colour the memo lacks are listed; nothing past the row is read (the
// pixels end their buffer) or written.
TEST(NearestPaletteIndex, MemoRowsOfEverySetTakeTheMemosEntriesAndListWhatItLacks)
{
    std::mt19937 rng(2053);
    std::vector<uint32_t> memo(NearestMemoSlots, 0);
    // Known colours with entries of their own; colour 0 is known at slot 0 with entry 0.
    std::vector<uint8_t> values;
    // This gives 16 values, 0, 17 and so on to 255, and so 4096 colours. About two thirds are put
    // in the memo, and a later colour in an occupied slot replaces the earlier one.
    for (int v = 0; v < 256; v += 17)
        values.push_back(uint8_t(v));
    for (uint8_t r : values)
        for (uint8_t g : values)
            for (uint8_t b : values) {
                const uint32_t c = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
                // A slot holds the colour in its upper 24 bits and the palette index in the low 8.
                if (rng() % 3 != 0)
                    memo[MemoSlotOf(c)] = c << 8 | (c * 7 + 3) % 251;
            }
    // The stored colour has to be compared as well, since many colours fall in one slot. A slot
    // still at zero reads as colour 0, so it can't pass for any other colour.
    auto known = [&](uint32_t C) { return (memo[MemoSlotOf(C)] >> 8) == C; };
    for (const TRowFunctions* rows : {RowFunctions(TRowSet::Scalar), RowFunctions(TRowSet::SSE2),
                                      RowFunctions(TRowSet::AVX2)}) {
        // A row set may be absent, or may have no memo function; both are skipped without failing.
        if (!rows || !rows->NearestMemoBlocks)
            continue;
        SCOPED_TRACE(int(rows->Set));
        for (int bytes : {3, 4})
            for (int n : {0, 1, 63, 64, 65, 95, 96, 97, 128, 129, 200, 333, 1000, 1000}) {
                SCOPED_TRACE(testing::Message() << bytes << " bytes, " << n << " pixels");
                std::vector<uint32_t> colours = RunsOf(rng, size_t(n), values, n >= 200);
                // 0x12 is no multiple of 17, so this colour can't be in the memo. Pixels 40 and 41
                // form one run and are listed once, as 40; pixel 70 is listed again, because the
                // function only reports what is lacking and does not fill the memo. The limit on n
                // keeps index 70 inside the row.
                if (n > 70)
                    colours[40] = colours[41] = colours[70] = 0x123456;  // unknown, twice
                std::vector<uint8_t> pixels(size_t(n) * size_t(bytes));
                // With four bytes per pixel the last one is random and must not influence the
                // match. The buffer holds exactly n * bytes bytes, so there is no slack behind the
                // last pixel.
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < bytes; ++k)
                        pixels[size_t(i * bytes + k)] = k < 3 ? uint8_t(colours[size_t(i)] >> (8 * k)) : uint8_t(rng());
                // The 40 extra bytes of 0xEE show a write past the row, as a vector store of a
                // full block would make.
                std::vector<uint8_t> out(size_t(n) + 40, 0xEE);
                std::vector<int32_t> misses(size_t(n) + 1, -1);
                int missCount = -1;
                // The function may stop early and return how many pixels it has done. Only those
                // are compared below, while the guard bytes from n on are checked in any case.
                const int done = rows->NearestMemoBlocks(pixels.data(), bytes, n, memo.data(), out.data(),
                                                         misses.data(), missCount);
                ASSERT_GE(done, 0);
                ASSERT_LE(done, n);
                std::vector<int32_t> want;
                int start = 0;
                for (int i = 0; i < done; ++i) {
                    const uint32_t c = colours[size_t(i)];
                    if (i == 0 || c != colours[size_t(i - 1)]) {
                        start = i;
                        if (!known(c))
                            want.push_back(i);
                    }
                    // A run whose colour the memo lacks has no final entry yet, so its output is
                    // not compared; only its first pixel must be in the miss list.
                    if (known(colours[size_t(start)])) {
                        ASSERT_EQ(out[size_t(i)], memo[MemoSlotOf(c)] & 0xFF) << i;
                    }
                }
                ASSERT_EQ(missCount, int(want.size()));
                for (size_t k = 0; k < want.size(); ++k)
                    ASSERT_EQ(misses[k], want[k]) << k;
                for (size_t j = size_t(n); j < out.size(); ++j)
                    ASSERT_EQ(out[j], 0xEE) << j;
            }
    }
}

// The row lookups of every set and single lookups against a full scan, on palettes made to
// catch wrong bounds: entries at and about the cells' borders in a shuffled order with ties at
// equal distance, entries repeated, entries all alike, one entry, the fixed colour cube; the
// colours about the cells' borders, in runs, rows of all-new colours (which the memo is left
// out for) and colours that share a memo slot, each row looked up twice (the second time from
// the memo).
TEST(NearestPaletteIndex, RowsOfEverySetMatchAFullScanOnPalettesMadeToCatchWrongBounds)
{
    std::mt19937 rng(53);
    std::vector<uint8_t> borders;  // 8k - 1, 8k, 8k + 1, and 4 on either side of 8k
    for (int k = 0; k <= 32; ++k)
        for (int d : {-4, -1, 0, 1, 4})
            if (8 * k + d >= 0 && 8 * k + d <= 255)
                borders.push_back(uint8_t(8 * k + d));
    using TTable = std::vector<TRGBQuad>;
    // The table is taken by value, so the original keeps its order and can be shuffled again for
    // the next palette.
    auto shuffled = [&](TTable T) {
        std::shuffle(T.begin(), T.end(), rng);
        return T;
    };
    TTable lattice, repeated, cube, clustered;
    for (int i = 0; i < 256; ++i) {
        // Entries 16 apart about the borders: the colours between two lie at equal distance.
        lattice.push_back(TRGBQuad{uint8_t(16 * (i % 8) + 4), uint8_t(16 * (i / 8 % 8) + 4), uint8_t(48 * (i / 64) + 4), 0});
        // The three patterns repeat together after 5 * 3 * 4 = 60 entries, so entry i returns at i
        // + 60, and the lower of the equal entries has to win.
        repeated.push_back(TRGBQuad{uint8_t(40 * (i % 5)), uint8_t(8 * (i % 3) + 7), uint8_t(255 - 64 * (i % 4)), 0});
        // All 256 entries differ here, since 9 * 7 * 5 = 315, but they lie within a few steps of
        // one another, so bounds that are slightly off would drop the right one.
        clustered.push_back(TRGBQuad{uint8_t(100 + i % 9), uint8_t(99 + i % 7), uint8_t(101 + i % 5), 0});
    }
    TDIB fixed;
    fixed.SetSize(1, 1, 24);
    // Reducing a direct-colour bitmap to 8 bits fills its table with the cube, which is then
    // copied from there rather than built a second time.
    fixed.SetBitCount(8);
    cube.assign(fixed.ColorTable.begin(), fixed.ColorTable.end());
    TTable random(256);
    for (auto& q : random)
        q = TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    // Count may be smaller than the table: in "lattice of 200" the entries from 200 on must never
    // be returned. In "tie below" both entries are 7 away from (15, 7, 7) in every channel, 3 * 49
    // = 147, so index 0 has to win.
    const struct {
        const char* Name;
        TTable Table;
        int Count;
    } palettes[] = {
        {"lattice", shuffled(lattice), 256}, {"lattice of 200", shuffled(lattice), 200},
        {"repeated", repeated, 256},         {"alike", TTable(256, TRGBQuad{8, 7, 9, 0}), 256},
        {"one", random, 1},                  {"cube", cube, 256},
        {"clustered", clustered, 256},       {"random", random, 256},
        {"two", TTable{{0, 0, 0, 0}, {16, 16, 16, 0}}, 2},
        // Ties at a cell's corner where the lower index lies exactly as far from the cell as
        // the other's farthest distance in it: (15, 7, 7) and (16, 16, 16).
        {"tie below", TTable{{14, 14, 22, 0}, {0, 0, 8, 0}}, 2},
        {"tie above", TTable{{9, 9, 9, 0}, {23, 23, 23, 0}}, 2},
    };
    for (const auto& p : palettes) {
        SCOPED_TRACE(p.Name);
        // Rows: runs about the borders, colours all new (twice as long as the memo is left
        // out for), runs again, and two colours of one slot in turn.
        std::vector<std::vector<uint32_t>> rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back(RunsOf(rng, size_t(97 + 211 * i), borders));
        // All 8 * 8 * 8 = 512 combinations of the first and last values of the four lowest cells,
        // each colour appearing once.
        std::vector<uint32_t> corners;
        for (uint32_t r : {0, 7, 8, 15, 16, 23, 24, 31})
            for (uint32_t g : {0, 7, 8, 15, 16, 23, 24, 31})
                for (uint32_t b : {0, 7, 8, 15, 16, 23, 24, 31})
                    corners.push_back(r << 16 | g << 8 | b);
        rows.push_back(corners);
        for (int i = 0; i < 34; ++i) {
            std::vector<uint32_t> row(64);
            for (auto& c : row)
                c = rng() & 0xFFFFFF;
            rows.push_back(row);
        }
        rows.push_back(RunsOf(rng, 1500, borders, true));
        // The search goes upwards from a until another colour has the same slot. In the row below,
        // three pixels of a and two of b take turns, so each run meets a slot that the other
        // colour may have taken over.
        uint32_t a = 0x7F7F80, b = a + 1;
        while (MemoSlotOf(b) != MemoSlotOf(a))
            ++b;
        std::vector<uint32_t> shared;
        for (int i = 0; i < 300; ++i)
            shared.push_back(i % 5 < 3 ? a : b);
        rows.push_back(shared);
        std::vector<std::vector<uint8_t>> want;
        // The expected indexes are worked out once per palette and serve all row sets and both
        // passes. Only the first Count entries are scanned.
        for (const auto& row : rows) {
            want.emplace_back();
            for (uint32_t c : row)
                want.back().push_back(
                    uint8_t(BruteNearest(p.Table.data(), p.Count, int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF))));
        }
        // The vector sets first, while the memo is still empty.
        for (TRowSet set : {TRowSet::AVX2, TRowSet::SSE2, TRowSet::Scalar}) {
            // The lookups have to stay inside this block, because the chosen set holds for the
            // life of the scope object. A set that can't be made active is skipped.
            const kvtest::TRowSetScope scope(set);
            if (!scope.Active)
                continue;
            SCOPED_TRACE(int(set));
            for (int pass = 0; pass < 2; ++pass)
                for (size_t r = 0; r < rows.size(); ++r) {
                    const std::vector<uint32_t>& row = rows[r];
                    const int n = int(row.size());
                    // Each buffer is one byte longer than the row, so the last 0xEE shows a write
                    // past its end. The same colours are looked up as 32-bit values and as packed
                    // 24-bit pixels, and both must agree with the full scan.
                    std::vector<uint8_t> got(row.size() + 1, 0xEE), got24(row.size() + 1, 0xEE);
                    NearestIndexRow(p.Table.data(), p.Count, row.data(), n, got.data());
                    std::vector<uint8_t> pixels;
                    for (uint32_t c : row)
                        pixels.insert(pixels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
                    NearestIndexRow(p.Table.data(), p.Count, pixels.data(), 3, n, got24.data());
                    for (size_t i = 0; i < row.size(); ++i) {
                        ASSERT_EQ(got[i], want[r][i]) << "row " << r << " pixel " << i << " colour " << std::hex << row[i];
                        ASSERT_EQ(got24[i], want[r][i]) << "row " << r << " pixel " << i << " colour " << std::hex << row[i];
                    }
                    ASSERT_EQ(got.back(), 0xEE);
                    ASSERT_EQ(got24.back(), 0xEE);
                }
        }
        for (uint8_t r : borders)
            for (uint8_t g : {uint8_t(0), uint8_t(7), uint8_t(8), uint8_t(255)})
                for (uint8_t b : {uint8_t(4), uint8_t(15), uint8_t(16)})
                    ASSERT_EQ(GetNearestPaletteIndex(p.Table.data(), p.Count, r, g, b),
                              BruteNearest(p.Table.data(), p.Count, r, g, b))
                        << int(r) << "," << int(g) << "," << int(b);
    }
}

TEST(NearestPaletteIndex, MatchesAFullScanAndFollowsTheTableContent)
{
    std::mt19937 rng(12345);
    std::vector<TRGBQuad> table(256);
    const int counts[] = {256, 16, 2, 255};
    for (int count : counts) {
        for (auto& q : table)
            q = TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        // Here the table repeats every 7 * 5 * 3 = 105 entries, and with a Count of 255 the last
        // of the 256 entries lies just out of range.
        if (count == 255)  // clustered entries and duplicates
            for (int i = 0; i < 256; ++i)
                table[size_t(i)] = TRGBQuad{uint8_t(100 + i % 7), uint8_t(100 + i % 5), uint8_t(100 + i % 3), 0};
        for (int k = 0; k < 4000; ++k) {
            const uint8_t r = uint8_t(rng()), g = uint8_t(rng()), b = uint8_t(rng());
            const int want = BruteNearest(table.data(), count, r, g, b);
            const int got = GetNearestPaletteIndex(table.data(), count, r, g, b);
            // One wrong colour is reported per table and then the loop is left, so a broken lookup
            // doesn't print thousands of lines; the other counts are still tried.
            if (got != want) {
                ADD_FAILURE() << count << ": " << int(r) << "," << int(g) << "," << int(b) << " got " << got
                              << " want " << want;
                break;
            }
        }
    }
    // A row of colours at once, runs of one colour and fourth bytes among them, and a table of
    // one entry or none.
    for (int count : counts) {
        for (auto& q : table)
            q = TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
        std::vector<uint32_t> colors(300);
        // Every fourth value repeats the one before it with the top byte flipped. It is the same
        // colour, so it must get the same index even though the two 32-bit values differ.
        for (size_t i = 0; i < colors.size(); ++i)
            colors[i] = i % 4 == 3 ? colors[i - 1] ^ 0xFF000000u : uint32_t(rng());
        std::vector<uint8_t> got(colors.size() + 1, 0xEE);
        NearestIndexRow(table.data(), count, colors.data(), int(colors.size()), got.data());
        for (size_t i = 0; i < colors.size(); ++i) {
            const uint32_t c = colors[i];
            ASSERT_EQ(got[i], BruteNearest(table.data(), count, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)))
                << count << ": " << i;
        }
        EXPECT_EQ(got.back(), 0xEE);
    }
    uint8_t one[3] = {7, 7, 7};
    const uint32_t three[3] = {0x102030, 0x405060, 0x708090};
    NearestIndexRow(table.data(), 1, three, 3, one);
    // The buffer starts with 7s, so an OR of 0 proves that all three were written, each with index
    // 0.
    EXPECT_EQ(one[0] | one[1] | one[2], 0);
    // The same memory with other colours gives other answers.
    TRGBQuad t[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    EXPECT_EQ(GetNearestPaletteIndex(t, 2, 250, 250, 250), 1);
    // The table is changed where it lies, so a result cached by address and count would still say
    // 1. The lookup has to notice the new content, in which white is entry 0.
    t[1] = TRGBQuad{0, 0, 1, 0};
    t[0] = TRGBQuad{255, 255, 255, 0};
    EXPECT_EQ(GetNearestPaletteIndex(t, 2, 250, 250, 250), 0);
    // The reserved byte does not matter.
    t[0].rgbReserved = 9;
    EXPECT_EQ(GetNearestPaletteIndex(t, 2, 250, 250, 250), 0);
}
