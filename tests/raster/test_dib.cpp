// Tests of the bitmap: channel formats, colour tables, sizes and pixel access.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sysutils.h"
#include "raster/dib.h"
#include "raster/dibshared.h"

using namespace kv;

namespace {

// Reads four bytes as a little-endian number, whatever the host order or the alignment of p. The
// bytes 28 00 00 00 (hex) give 40. Only the top byte is widened first: promoted to a plain int, a
// value of 0x80 or more shifted by 24 would reach the sign bit.
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Writes a pattern that differs by row and by byte, modulo 256: seed 1, row 2, byte 3 gives 1 + 14
// + 3 = 18. It covers WidthBytes, so padding is filled too, and it goes through GetScanLine, a
// write access that splits a shared store.
void FillRows(TDIB& D, uint8_t Seed)
{
    for (int y = 0; y < D.Height; ++y) {
        uint8_t* row = D.GetScanLine(y);
        for (int64_t i = 0; i < D.WidthBytes; ++i)
            row[i] = static_cast<uint8_t>(Seed + y * 7 + i);
    }
}

// Counterpart of FillRows. It reads through GetScanLineReadOnly so that checking an uncompressed
// bitmap does not end its sharing, which the pointer and RefCount checks depend on. Padding bytes
// are compared as well, and a bitmap with no rows passes.
bool RowsAre(const TDIB& D, uint8_t Seed)
{
    for (int y = 0; y < D.Height; ++y) {
        const uint8_t* row = D.GetScanLineReadOnly(y);
        for (int64_t i = 0; i < D.WidthBytes; ++i)
            if (row[i] != static_cast<uint8_t>(Seed + y * 7 + i))
                return false;
    }
    return true;
}

}  // namespace

TEST(ChannelFormat, RecordsOfTheThreeFormats)
{
    TChannelFormat f555 = ChannelFormat555(), f565 = ChannelFormat565(), f888 = ChannelFormat888();
    // After the masks and the bit counts, the last six numbers agree with shifts: red left 7,
    // green left 2 and blue right 3 to pack, then the 3 low bits each channel loses. Red 0x80 << 7
    // is 0x4000, the top bit of mask 0x7C00.
    EXPECT_EQ(f555, (TChannelFormat{0x7C00, 0x3E0, 0x1F, 5, 5, 5, 7, 2, 3, 3, 3, 3}));
    EXPECT_EQ(f565, (TChannelFormat{0xF800, 0x7E0, 0x1F, 5, 6, 5, 8, 3, 3, 3, 2, 3}));
    EXPECT_EQ(f888, (TChannelFormat{0xFF0000, 0xFF00, 0xFF, 8, 8, 8, 16, 8, 0, 0, 0, 0}));
    // A default-constructed record is the 8-8-8 format, not a zeroed one.
    EXPECT_EQ(f888, TChannelFormat{});
}

TEST(ChannelFormat, FromMasks)
{
    const struct { uint32_t r, g, b; TChannelFormat want; } cases[] = {
        {0x7C00, 0x3E0, 0x1F, ChannelFormat555()},
        {0xF800, 0x7E0, 0x1F, ChannelFormat565()},
        {0xFF0000, 0xFF00, 0xFF, ChannelFormat888()},
        // Positions are not kept: the masks are rebuilt packed red-high.
        {0x1F, 0x3E0, 0x7C00, ChannelFormat555()},
        {0xFF, 0xFF00, 0xFF0000, ChannelFormat888()},
    };
    for (const auto& c : cases) {
        TChannelFormat f;
        // The width of each mask decides the result. 0x1F, 0x3E0 and 0x7C00 are five bits each, so
        // they yield the 5-5-5 record even though red came in at the low end.
        BuildPixelFormatFromMasks(f, c.r, c.g, c.b);
        EXPECT_EQ(f, c.want) << std::hex << c.r << " " << c.g << " " << c.b;
    }
    // The run starts at the lowest set bit and stops at the first clear bit.
    EXPECT_EQ(CountMaskBits(0), 0);
    // Three bits are set here, but bit 2 is clear, so the run from bit 0 has length 2.
    EXPECT_EQ(CountMaskBits(0b1011), 2);
    // The run covers bits 12 to 15; the second group at bits 20 to 23 is not counted.
    EXPECT_EQ(CountMaskBits(0x00F0F000), 4);
    EXPECT_EQ(CountMaskBits(0xFFFFFFFF), 32);
    TChannelFormat z;
    BuildPixelFormatFromMasks(z, 0, 0, 0);
    EXPECT_EQ(z.RedMask | z.GreenMask | z.BlueMask, 0);
    EXPECT_EQ(PackPixel(z, 255, 255, 255), 0u);  // odd records never shift out of range
    TChannelFormat wide;
    // A full-width mask is the edge case for building masks from a bit count, since shifting a
    // 32-bit one by 32 is undefined in C++. The cast below makes the comparison unsigned.
    BuildPixelFormatFromMasks(wide, 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(uint32_t(wide.RedMask), 0xFFFFFFFFu);
}

TEST(ChannelFormat, PackAndUnpackTruncate)
{
    // Each row holds the input channels, the packed value and what unpacking returns. In 5-5-5, 8,
    // 16 and 24 lose three bits to become 1, 2 and 3, packed as 1024 + 64 + 3 = 1091. Green in
    // 5-6-5 loses only two bits, so 4 survives while 3 becomes 0.
    const struct { TChannelFormat f; uint32_t r, g, b, packed; uint8_t ur, ug, ub; } cases[] = {
        {ChannelFormat555(), 255, 255, 255, 0x7FFF, 248, 248, 248},
        {ChannelFormat555(), 7, 7, 7, 0x0000, 0, 0, 0},
        {ChannelFormat555(), 8, 16, 24, (1 << 10) | (2 << 5) | 3, 8, 16, 24},
        {ChannelFormat555(), 0x80, 0, 0xFF, 0x401F, 0x80, 0, 248},
        {ChannelFormat565(), 255, 255, 255, 0xFFFF, 248, 252, 248},
        {ChannelFormat565(), 0, 4, 0, 1 << 5, 0, 4, 0},
        {ChannelFormat565(), 0, 3, 0, 0, 0, 0, 0},
        {ChannelFormat888(), 0x12, 0x34, 0x56, 0x123456, 0x12, 0x34, 0x56},
        {ChannelFormat888(), 255, 0, 1, 0xFF0001, 255, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackPixel(c.f, c.r, c.g, c.b), c.packed) << c.r << " " << c.g << " " << c.b;
        uint8_t r, g, b;
        // Unpacks the expected value from the table, not the result of PackPixel, so a matching
        // mistake in both directions cannot cancel out.
        UnpackPixel(c.f, c.packed, r, g, b);
        EXPECT_EQ(r, c.ur);
        EXPECT_EQ(g, c.ug);
        EXPECT_EQ(b, c.ub);
    }
    uint8_t r, g, b;
    UnpackPixel(ChannelFormat555(), 0x1F, r, g, b);  // a 5-bit 31 gives 248, not 255
    EXPECT_EQ(b, 248);
    UnpackPixel(ChannelFormat888(), 0xAB123456, r, g, b);  // the fourth byte is not a channel
    EXPECT_EQ(r, 0x12);
}

TEST(ColorTables, QuadsAndPaletteEntries)
{
    // A quad is stored blue, green, red, and a palette entry red, green, blue, so conversion swaps
    // the outer two. The nonzero fourth byte, 9, shows that it is dropped: the round trip below
    // returns 0 there.
    TRGBQuad q[2] = {{1, 2, 3, 9}, {10, 20, 30, 0}};
    TPaletteEntry e[2];
    QuadsToPaletteEntries(q, e, 2);
    EXPECT_EQ(e[0], (TPaletteEntry{3, 2, 1, 0}));
    EXPECT_EQ(e[1], (TPaletteEntry{30, 20, 10, 0}));
    TRGBQuad back[2];
    PaletteEntriesToQuads(e, back, 2);
    EXPECT_EQ(back[0], (TRGBQuad{1, 2, 3, 0}));
    // The value has red in the high byte: 30, 20, 10 is 0x1E, 0x14, 0x0A.
    EXPECT_EQ(RGBQuadValue(q[1]), 0x1E140Au);
    TColorTable t;
    FillGreyRamp(t);
    EXPECT_EQ(t[0], (TRGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(t[200], (TRGBQuad{200, 200, 200, 0}));
}

TEST(DIB, NewBitmapSharesTheEmptyImage)
{
    TDIB d;
    EXPECT_TRUE(d.GetEmpty());
    EXPECT_EQ(d.GetImage(), GetEmptyImage());
    EXPECT_EQ(d.BitCount, 0);
    EXPECT_EQ(d.Size, 0);
    EXPECT_TRUE(d.GetAllowSwap());
    // The bitmap reports true while the empty store's own flag is false, so GetAllowSwap on an
    // empty bitmap is not a plain read of that flag.
    EXPECT_FALSE(GetEmptyImage()->AllowSwap);
    EXPECT_EQ(d.ColorTable[77], (TRGBQuad{77, 77, 77, 0}));
    EXPECT_EQ(d.ChannelFormat, ChannelFormat888());
    EXPECT_EQ(d.GetBits(), nullptr);
    EXPECT_EQ(d.GetTopLineReadOnly(), nullptr);
    // Write access normally makes a store unique. Here it has to fail first, and the next check
    // confirms that the bitmap still points at the common empty image.
    EXPECT_THROW(d.GetScanLine(0), EInvalidGraphicOperation);
    EXPECT_EQ(d.GetImage(), GetEmptyImage());
}

TEST(DIB, RowLayoutAtEveryBitCount)
{
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, rounded up to 128,
    // or 16 bytes. The info size is the 40-byte header plus four bytes per colour (40 + 4 * 16 =
    // 104 at 4 bits), or plus three 4-byte masks (52) where compression is 3, BI_BITFIELDS.
    const struct { int bits, width; int64_t widthBytes; int infoSize; uint32_t compression; } cases[] = {
        {1, 1, 4, 48, 0},     {1, 32, 4, 48, 0},   {1, 33, 8, 48, 0},    {4, 1, 4, 104, 0},
        {4, 9, 8, 104, 0},    {8, 5, 8, 1064, 0},  {8, 4, 4, 1064, 0},   {16, 1, 4, 52, 3},
        {16, 3, 8, 52, 3},    {24, 1, 4, 40, 0},   {24, 5, 16, 40, 0},   {24, 7, 24, 40, 0},
        {32, 3, 12, 52, 3},   {32, 1, 4, 52, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        TDIB d;
        // The format has to be in place before SetSize, which checks it against the bit count; 16
        // bits would be refused with the default 8-8-8 record.
        d.ChannelFormat = c.bits == 16 ? ChannelFormat565() : ChannelFormat888();
        d.SetSize(c.width, 3, c.bits);
        EXPECT_EQ(d.WidthBytes, c.widthBytes);
        EXPECT_EQ(d.WidthBytes, DIBWidthBytes(c.width, c.bits));
        EXPECT_EQ(d.RowStep, -c.widthBytes);
        EXPECT_EQ(d.Size, 3 * c.widthBytes);
        EXPECT_EQ(d.GetColorCount(), c.bits <= 8 ? 1 << c.bits : 0);
        uint8_t* bits = d.GetBits();
        ASSERT_NE(bits, nullptr);
        // With three rows stored bottom-up, the top image row lies two rows into the buffer, and
        // the negative RowStep walks back towards its start.
        EXPECT_EQ(d.GetTopLine(), bits + 2 * c.widthBytes);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(d.GetScanLine(y), d.GetTopLine() + y * d.RowStep);
        EXPECT_EQ(d.GetScanLine(2), bits);  // bottom-up: the last image row is stored first
        ASSERT_EQ(d.GetBitmapInfoSize(), c.infoSize);
        const uint8_t* h = d.GetBitmapInfo();
        EXPECT_EQ(LE32(h), 40u);
        EXPECT_EQ(LE32(h + 4), uint32_t(c.width));
        EXPECT_EQ(LE32(h + 8), 3u);
        EXPECT_EQ(h[12] | (h[13] << 8), 1);
        EXPECT_EQ(h[14] | (h[15] << 8), c.bits);
        EXPECT_EQ(LE32(h + 16), c.compression);
        EXPECT_EQ(LE32(h + 20), uint32_t(d.Size));
        if (c.compression == 3) {
            // The masks follow the 40-byte header in the order red, green, blue, at offsets 40, 44
            // and 48. The sum in the next check picks the blue mask by bit count, as one of its
            // two terms is zero.
            EXPECT_EQ(LE32(h + 40), uint32_t(d.ImageChannelFormat.RedMask));
            EXPECT_EQ(LE32(h + 48), 0x1Fu * (c.bits == 16) + 0xFFu * (c.bits == 32));
        }
        if (c.bits <= 8) {  // the grey ramp of the new bitmap follows the header
            // Entry 1 starts at offset 44 and holds the bytes 1, 1, 1, 0.
            EXPECT_EQ(LE32(h + 40 + 4 * 1), 0x010101u);
        }
    }
}

TEST(DIB, NewPixelsAreZero)
{
    // A first allocation may happen to be zero already. The second round can get back the block
    // dirtied by the first, so it shows whether the store is really cleared. A row is 111 pixel
    // bytes plus one of padding, and Size takes in both.
    for (int round = 0; round < 2; ++round) {
        TDIB d;
        d.SetSize(37, 11, 24);
        const uint8_t* p = d.GetBitsReadOnly();
        for (int64_t i = 0; i < d.Size; ++i)
            ASSERT_EQ(p[i], 0) << i;
        FillRows(d, 0xA5);  // dirty the heap for the second round
    }
}

TEST(DIB, ScanLineOutsideRaisesTheFixedText)
{
    TDIB d;
    d.SetSize(2, 3, 8);
    // Valid rows are 0 to 2, so -1 and 3 are the nearest indexes on either side. The message has
    // to carry the index that was asked for.
    for (int y : {-1, 3, 1000}) {
        try {
            d.GetScanLine(y);
            ADD_FAILURE() << y;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), "スキャンラインのインデックスが範囲を越えました (" + std::to_string(y) + ")");
        }
        EXPECT_THROW(d.GetScanLineReadOnly(y), EInvalidGraphicOperation);
    }
}

TEST(DIB, CopySharesAndTheFirstWriteMakesItUnique)
{
    // The four routes by which a bitmap can come to change its store. Each is tried on a fresh
    // shared pair, because the first write ends the sharing.
    enum Access { Bits, ScanLine, TopLine, ColorTable };
    for (Access a : {Bits, ScanLine, TopLine, ColorTable}) {
        SCOPED_TRACE(a);
        TDIB first;
        first.SetSize(5, 4, 8);
        FillRows(first, 1);
        TDIB copy;
        copy.Assign(&first);
        EXPECT_EQ(copy.GetImage(), first.GetImage());
        EXPECT_EQ(copy.GetImage()->RefCount, 2);
        // Read-only access keeps the sharing and returns the shared bytes.
        EXPECT_EQ(copy.GetBitsReadOnly(), first.GetBitsReadOnly());
        EXPECT_EQ(copy.GetTopLineReadOnly(), first.GetTopLineReadOnly());
        EXPECT_EQ(copy.GetScanLineReadOnly(1), first.GetScanLineReadOnly(1));
        EXPECT_EQ(copy.GetImage(), first.GetImage());

        // The three pixel routes hit the same byte: row 3 is the bottom row and is stored first,
        // so its first byte is also byte 0 of the buffer. That lets one set of checks below serve
        // them all.
        switch (a) {
        case Bits: copy.GetBits()[0] ^= 0xFF; break;
        case ScanLine: copy.GetScanLine(3)[0] ^= 0xFF; break;
        case TopLine: copy.GetTopLine()[3 * copy.RowStep] ^= 0xFF; break;  // the bottom row
        case ColorTable:
            // This edits the bitmap's own table only. ApplyColorTable is the step that carries it
            // into a store, and so the one that has to split the pair.
            copy.ColorTable[3] = TRGBQuad{9, 9, 9, 0};
            copy.ApplyColorTable();
            break;
        }
        EXPECT_NE(copy.GetImage(), first.GetImage());
        EXPECT_EQ(first.GetImage()->RefCount, 1);
        EXPECT_EQ(copy.GetImage()->RefCount, 1);
        EXPECT_TRUE(RowsAre(first, 1));
        EXPECT_EQ(first.ColorTable[3], (TRGBQuad{3, 3, 3, 0}));
        if (a == ColorTable) {
            EXPECT_TRUE(RowsAre(copy, 1));
            EXPECT_EQ(copy.GetImage()->ColorTable[3], (TRGBQuad{9, 9, 9, 0}));
            // Entry 3 of the colour table in the header: 40 bytes of header plus 3 * 4.
            EXPECT_EQ(LE32(copy.GetBitmapInfo() + 40 + 12), 0x090909u);
            EXPECT_TRUE(copy.PaletteModified);
        } else {
            // Only the byte written differs: the bottom row's first byte.
            EXPECT_EQ(copy.GetBitsReadOnly()[0], uint8_t(~first.GetBitsReadOnly()[0]));
            // Width 5 at 8 bits pads to 8 bytes, so Size is 32 and the remaining 31 bytes must
            // match the source.
            EXPECT_EQ(std::memcmp(copy.GetBitsReadOnly() + 1, first.GetBitsReadOnly() + 1, size_t(first.Size - 1)),
                      0);
        }
        // A unique store stays where it is on the next write.
        TDIBSharedImage* own = copy.GetImage();
        copy.GetScanLine(0);
        EXPECT_EQ(copy.GetImage(), own);
    }
}

TEST(DIB, ApplyColorTableUnchangedKeepsTheSharing)
{
    TDIB a;
    a.SetSize(2, 2, 4);
    TDIB b;
    b.Assign(&a);
    // The table equals the one in the store, so there is nothing to write and no reason to split
    // the pair.
    b.ApplyColorTable();
    EXPECT_EQ(a.GetImage(), b.GetImage());
    // On an empty bitmap the table goes into a store of its own, never into the empty image.
    TDIB e;
    e.ColorTable[0] = TRGBQuad{1, 2, 3, 0};
    e.ApplyColorTable();
    EXPECT_NE(e.GetImage(), GetEmptyImage());
    EXPECT_EQ(GetEmptyImage()->ColorTable[0], (TRGBQuad{0, 0, 0, 0}));
    // An unapplied edit is lost when the store changes.
    TDIB c;
    c.SetSize(2, 2, 8);
    c.ColorTable[5] = TRGBQuad{0, 0, 0xFF, 0};
    // The new width forces a new store, which is built with the bitmap's current table, so the
    // edit survives without ApplyColorTable. Clear, further down, brings back the grey ramp and
    // the pending edit to entry 6 goes with it.
    c.SetSize(3, 2, 8);
    EXPECT_EQ(c.ColorTable[5], (TRGBQuad{0, 0, 0xFF, 0}));  // taken into the new store
    c.ColorTable[6] = TRGBQuad{0, 0, 0xFF, 0};
    c.Clear();
    EXPECT_EQ(c.ColorTable[6], (TRGBQuad{6, 6, 6, 0}));
}

TEST(DIB, SetSizeKeepsOrMakesStores)
{
    TDIB d;
    d.ChannelFormat = ChannelFormat555();
    d.SetSize(4, 4, 16);
    TDIBSharedImage* s = d.GetImage();
    EXPECT_TRUE(d.PaletteModified);
    // Both formats have a BitCount of 16; the depth function tells them apart by their masks,
    // giving 15 for 5-5-5 and 16 for 5-6-5.
    EXPECT_EQ(GetDIBColorDepth(d), 15);
    d.SetSize(4, 4, 16);
    EXPECT_EQ(d.GetImage(), s);  // all equal: kept
    d.ChannelFormat = ChannelFormat565();
    d.SetSize(4, 4, 16);
    EXPECT_NE(d.GetImage(), s);  // only the masks changed: a new store
    EXPECT_EQ(d.ImageChannelFormat, ChannelFormat565());
    EXPECT_EQ(GetDIBColorDepth(d), 16);
    s = d.GetImage();
    d.SetSize(4, 5, 16);
    EXPECT_NE(d.GetImage(), s);
    EXPECT_EQ(d.Height, 5);
    // A shared store is never resized in place.
    TDIB other;
    // From here the 4 x 5 store has two holders, so d has to move to a new one while other keeps
    // its width, both in its own field and in the store.
    other.Assign(&d);
    d.SetSize(6, 5, 16);
    EXPECT_EQ(other.Width, 4);
    EXPECT_EQ(other.GetImage()->Width, 4);
    // A zero or negative side is a request for an empty bitmap, not an error, and it drops the
    // pixels already held.
    for (auto wh : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 2}}) {
        TDIB c;
        c.SetSize(3, 3, 8);
        c.SetSize(wh.first, wh.second, 8);
        EXPECT_EQ(c.GetImage(), GetEmptyImage());
    }
}

TEST(DIB, SetSizeRefusesBadBitCountsAndFormats)
{
    // 16 bits takes 5-5-5 or 5-6-5, and the other depths need 8-8-8. A value of 15 is refused
    // although GetDIBColorDepth reports it: 5-5-5 is asked for as 16 bits plus its format.
    const struct { int bits; TChannelFormat format; std::string text; } cases[] = {
        {0, ChannelFormat888(), "不正なビット数です (0)"},
        {7, ChannelFormat888(), "不正なビット数です (7)"},
        {15, ChannelFormat555(), "不正なビット数です (15)"},
        {16, ChannelFormat888(), "不正なピクセルフォーマットです"},
        {24, ChannelFormat555(), "不正なピクセルフォーマットです"},
        {8, ChannelFormat565(), "不正なピクセルフォーマットです"},
        {32, ChannelFormat565(), "不正なピクセルフォーマットです"},
    };
    for (const auto& c : cases) {
        TDIB d;
        d.SetSize(3, 3, 24);
        FillRows(d, 4);
        TDIBSharedImage* before = d.GetImage();
        d.ChannelFormat = c.format;
        try {
            d.SetSize(2, 2, c.bits);
            ADD_FAILURE() << c.bits;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), c.text);
        }
        // A refused call must leave the bitmap as it was: same store, same size, same bytes. The
        // checks therefore have to come before any state changes.
        EXPECT_EQ(d.GetImage(), before);
        EXPECT_EQ(d.Width, 3);
        EXPECT_TRUE(RowsAre(d, 4));
    }
}

TEST(DIB, LimitsAreRefusedBeforeAllocation)
{
    // The first two cases pass the side limit of 32767 by one. In the others both sides are
    // allowed and the byte count is too large: 32767 * 4 * 17000 is 2,228,156,000, more than a
    // signed 32-bit number can hold.
    const struct { int w, h, bits; } cases[] = {
        {32768, 1, 1}, {1, 32768, 8}, {30000, 30000, 24}, {32767, 32767, 32}, {32767, 17000, 32},
    };
    for (const auto& c : cases) {
        TDIB d;
        d.SetSize(2, 2, 8);
        TDIBSharedImage* before = d.GetImage();
        EXPECT_THROW(d.SetSize(c.w, c.h, c.bits), EInvalidGraphicOperation) << c.w << "x" << c.h;
        EXPECT_EQ(d.GetImage(), before);
    }
    TDIBSharedImage s;
    // The store has its own guard, apart from the one in SetSize. Negative sizes are refused too,
    // and StoreSize stays 0 after a failure.
    EXPECT_THROW(s.AllocStore(MaxStoreBytes + 1), EOutOfMemory);
    EXPECT_THROW(s.AllocStore(-1), EOutOfMemory);
    EXPECT_EQ(s.StoreSize, 0);
    // The largest side is accepted.
    TDIB d;
    d.SetSize(32767, 1, 1);
    // 32767 bits round up to 32768, which is 4096 bytes.
    EXPECT_EQ(d.WidthBytes, 4096);
}

TEST(DIB, SetWidthAndSetHeight)
{
    TDIB d;
    // On an empty bitmap one side alone is not enough to make an image, so the other becomes 1 and
    // the depth 8 bits. SetHeight does the same below.
    d.SetWidth(5);
    EXPECT_EQ(d.Width, 5);
    EXPECT_EQ(d.Height, 1);
    EXPECT_EQ(d.BitCount, 8);
    d.SetWidth(0);
    EXPECT_TRUE(d.GetEmpty());
    EXPECT_EQ(d.GetImage(), GetEmptyImage());
    d.SetHeight(3);
    EXPECT_EQ(d.Width, 1);
    EXPECT_EQ(d.Height, 3);
    d.SetSize(4, 4, 24);
    // With an image present, the other side and the bit count are kept.
    d.SetWidth(7);
    EXPECT_EQ(d.Width, 7);
    EXPECT_EQ(d.Height, 4);
    EXPECT_EQ(d.BitCount, 24);
    d.SetHeight(-1);
    EXPECT_TRUE(d.GetEmpty());
}

TEST(DIB, AssignClearAndSelf)
{
    TDIB a;
    a.SetSize(3, 3, 1);
    // Self-assignment must leave the count at 1. Releasing the old store before taking the new
    // reference would destroy the very store being assigned.
    a.Assign(&a);
    EXPECT_EQ(a.GetImage()->RefCount, 1);
    TDIB b;
    b.Assign(&a);
    EXPECT_EQ(b.Width, 3);
    EXPECT_EQ(b.BitCount, 1);
    // Assigning null empties the bitmap and gives up its reference, which brings a's store from
    // two holders back to one.
    b.Assign(nullptr);
    EXPECT_TRUE(b.GetEmpty());
    EXPECT_EQ(a.GetImage()->RefCount, 1);
}

TEST(DIB, MemoryImageFlag)
{
    TDIB a;
    a.SetSize(6, 2, 32);
    FillRows(a, 50);
    EXPECT_TRUE(a.GetImage()->MemoryImage);
    // The store already has a single holder, yet the flag still has to change, and the pixels must
    // come through intact.
    a.MakeUnique(false);  // a store that is not flagged as a memory image
    EXPECT_FALSE(a.GetImage()->MemoryImage);
    EXPECT_TRUE(RowsAre(a, 50));
    a.SetSize(6, 3, 32);  // the flag carries over to the next store
    EXPECT_FALSE(a.GetImage()->MemoryImage);
    FillRows(a, 60);
    TDIBSharedImage* before = a.GetImage();
    a.UseMemoryImage();
    EXPECT_NE(a.GetImage(), before);
    EXPECT_TRUE(a.GetImage()->MemoryImage);
    EXPECT_TRUE(RowsAre(a, 60));
    before = a.GetImage();
    // The flag is already set, so the second call keeps the store and pointers into it are not
    // disturbed.
    a.UseMemoryImage();
    EXPECT_EQ(a.GetImage(), before);
}

namespace {

// A 2 x 2 8-bit store holding RLE8 data: stored row 0 (the bottom) 5 5, stored row 1 7 7.
TDIBSharedImage* MakeRLE8Store()
{
    // Pairs of count and value: 2, 5 is two pixels of 5, and 2, 7 two of 7. A zero count is an
    // escape: 0, 0 ends the row and 0, 1 ends the bitmap.
    static const uint8_t rle[] = {2, 5, 0, 0, 2, 7, 0, 1};
    auto* s = new TDIBSharedImage;
    TColorTable t;
    FillGreyRamp(t);
    // The first flag asks for compression and the second for no memory image; the second is
    // overruled, as the checks show.
    s->CreateImage(2, 2, true, false, t, ChannelFormat888(), 8);
    EXPECT_TRUE(s->Compressed);
    EXPECT_TRUE(s->MemoryImage);  // compressed data is always a memory image
    EXPECT_EQ(LE32(s->BitmapInfo.data() + 16), 1u);
    EXPECT_EQ(s->StoreSize, 0);   // the reader allocates once it knows the byte count
    // The order matters: Size is set by hand because the length of compressed data does not follow
    // from width and height, then the block is allocated, and Bits is filled only after MapStore
    // succeeds.
    s->Size = sizeof rle;
    s->AllocStore(s->Size);
    EXPECT_TRUE(s->MapStore());
    EXPECT_EQ(s->TopLine, nullptr);  // compressed bytes have no rows
    std::memcpy(s->Bits, rle, sizeof rle);
    return s;
}

}  // namespace

TEST(DIB, CompressedStoresCopyAsTheyAreAndExpandOnRowAccess)
{
    TDIBSharedImage* rle = MakeRLE8Store();
    TDIBSharedImage copy;
    // Copying with compression kept duplicates the encoded bytes and records their length, 8, in
    // the header's image size at offset 20.
    copy.CopyFrom(*rle, true);
    EXPECT_TRUE(copy.Compressed);
    EXPECT_EQ(copy.Size, rle->Size);
    EXPECT_EQ(LE32(copy.BitmapInfo.data() + 20), uint32_t(rle->Size));
    ASSERT_TRUE(copy.MapStore());
    EXPECT_EQ(std::memcmp(copy.Bits, rle->Bits, size_t(rle->Size)), 0);

    TDIB a;
    a.SetImage(rle);
    TDIB b;
    b.Assign(&a);
    // The raw bytes are handed out as they are.
    EXPECT_EQ(b.GetBitsReadOnly(), rle->Bits);
    // Read-only rows expand into a store of b's own; a keeps the compressed one.
    const uint8_t* top = b.GetScanLineReadOnly(0);
    // The flag is what shows the expansion. The size cannot: two padded rows of 4 bytes make 8,
    // which happens to equal the length of the encoded data.
    EXPECT_FALSE(b.GetImage()->Compressed);
    EXPECT_EQ(a.GetImage(), rle);
    EXPECT_EQ(top[0], 7);
    EXPECT_EQ(b.GetScanLineReadOnly(1)[1], 5);
    EXPECT_EQ(b.Size, 8);
    // A write access on a compressed store gives an expanded, unique one.
    a.GetScanLine(1)[0] = 9;
    EXPECT_FALSE(a.GetImage()->Compressed);
    // The neighbouring pixel still holds the decoded 5, so the row was expanded before the 9 was
    // written into it. The check on b shows that the two expanded stores are separate.
    EXPECT_EQ(a.GetScanLineReadOnly(1)[1], 5);
    EXPECT_EQ(b.GetScanLineReadOnly(1)[0], 5);
}

TEST(DIB, DiscardPixelsLeavesASharedStoreToItsOtherHoldersWithoutCopyingIt)
{
    struct TCase {
        int Bits;
        TChannelFormat Format;
        bool TopDown;
    };
    for (const TCase& c : {TCase{1, ChannelFormat888(), false}, TCase{4, ChannelFormat888(), false},
                           TCase{8, ChannelFormat888(), false}, TCase{16, ChannelFormat555(), false},
                           TCase{16, ChannelFormat565(), false}, TCase{24, ChannelFormat888(), false},
                           TCase{24, ChannelFormat888(), true}, TCase{32, ChannelFormat888(), false}}) {
        SCOPED_TRACE(testing::Message() << c.Bits << " bits, top-down " << c.TopDown);
        TDIB first;
        first.ChannelFormat = c.Format;
        // Row direction, like the channel format, is set before SetSize so that the store is built
        // with it. The top-down case checks that the replacement store keeps the same RowStep.
        first.TopDownRows = c.TopDown;
        first.SetSize(7, 5, c.Bits);
        if (c.Bits <= 8) {
            // One entry off the grey ramp, so that a replacement store given a default table would
            // be noticed.
            first.ColorTable[1] = TRGBQuad{10, 20, 30, 0};
            first.ApplyColorTable();
        }
        FillRows(first, 3);
        TDIB second, third;
        second.Assign(&first);
        third.Assign(&first);
        TDIBSharedImage* shared = first.GetImage();
        ASSERT_EQ(shared->RefCount, 3);

        // For a caller about to overwrite the whole image: the bitmap leaves the shared store and
        // gets one of the same shape, without the cost of copying pixels that will not be used.
        second.DiscardPixels();
        // The others keep the store and its bytes; the new one has the same shape and zeros.
        EXPECT_EQ(first.GetImage(), shared);
        EXPECT_EQ(third.GetImage(), shared);
        EXPECT_EQ(shared->RefCount, 2);
        EXPECT_NE(second.GetImage(), shared);
        EXPECT_EQ(second.GetImage()->RefCount, 1);
        EXPECT_TRUE(RowsAre(first, 3));
        EXPECT_EQ(second.Width, 7);
        EXPECT_EQ(second.Height, 5);
        EXPECT_EQ(second.BitCount, c.Bits);
        EXPECT_EQ(second.RowStep, first.RowStep);
        EXPECT_EQ(second.WidthBytes, first.WidthBytes);
        EXPECT_TRUE(SameChannelMasks(second.ImageChannelFormat, first.ImageChannelFormat));
        EXPECT_EQ(second.ColorTable, first.ColorTable);
        EXPECT_EQ(second.GetBitmapInfoSize(), first.GetBitmapInfoSize());
        // The whole header block has to match byte for byte, including the masks or colour table
        // that follow the first 40 bytes.
        EXPECT_EQ(std::memcmp(second.GetBitmapInfo(), first.GetBitmapInfo(), size_t(first.GetBitmapInfoSize())), 0);
        for (int64_t i = 0; i < second.Size; ++i)
            ASSERT_EQ(second.GetBitsReadOnly()[i], 0) << i;
        // Writing it leaves the others alone, and a store of its own is kept with its bytes.
        FillRows(second, 90);
        EXPECT_TRUE(RowsAre(first, 3));
        EXPECT_TRUE(RowsAre(third, 3));
        TDIBSharedImage* own = second.GetImage();
        // With a single holder there is nothing to split, so the call keeps the store and its old
        // bytes. Zeros after DiscardPixels are therefore not a promise; callers have to write each
        // pixel they need.
        second.DiscardPixels();
        EXPECT_EQ(second.GetImage(), own);
        EXPECT_TRUE(RowsAre(second, 90));
    }
    // A bitmap without pixels stays without them.
    TDIB empty;
    empty.DiscardPixels();
    EXPECT_EQ(empty.GetImage(), GetEmptyImage());
}

TEST(DIB, DiscardPixelsOfACompressedStoreGivesAnExpandedOneAndLeavesTheDataToItsHolders)
{
    TDIBSharedImage* rle = MakeRLE8Store();
    TDIB a;
    a.SetImage(rle);
    TDIB b;
    b.Assign(&a);
    a.DiscardPixels();
    EXPECT_FALSE(a.GetImage()->Compressed);
    EXPECT_EQ(a.Width, 2);
    EXPECT_EQ(a.Height, 2);
    EXPECT_EQ(a.Size, 8);
    EXPECT_EQ(b.GetImage(), rle);
    // rle is read here while b still holds it. The row access that follows moves b to an expanded
    // store, so the raw pointer should not be used after that.
    EXPECT_TRUE(rle->Compressed);
    EXPECT_EQ(b.GetScanLineReadOnly(1)[1], 5);
    // Even unshared, compressed data has no rows to keep: it becomes an expanded store.
    TDIB c;
    // The bitmap is the sole holder here. An uncompressed store would be kept in this state, but
    // this one has to be replaced before rows can be written.
    c.SetImage(MakeRLE8Store());
    c.DiscardPixels();
    EXPECT_FALSE(c.GetImage()->Compressed);
    EXPECT_EQ(c.GetImage()->RefCount, 1);
    c.GetScanLine(0)[0] = 4;
    EXPECT_EQ(c.GetScanLineReadOnly(0)[0], 4);
}

TEST(DIB, PaletteHandleFollowsTheColourTable)
{
    TDIB d;
    d.SetSize(2, 2, 4);
    HPALETTE h = d.GetPalette();
    ASSERT_NE(h, HPALETTE(0));
    // Asking again without a table change returns the same handle.
    EXPECT_EQ(d.GetPalette(), h);
    TPaletteEntry e[16];
    EXPECT_EQ(PaletteManager().GetEntries(h, e, 16), 16);
    EXPECT_EQ(e[3], (TPaletteEntry{3, 3, 3, 0}));
    d.ColorTable[3] = TRGBQuad{1, 2, 3, 0};
    // The edit has to be applied before the palette is asked for again; the new handle then shows
    // entry 3 with red and blue swapped, as palette entries start with red.
    d.ApplyColorTable();
    HPALETTE h2 = d.GetPalette();
    ASSERT_NE(h2, HPALETTE(0));
    PaletteManager().GetEntries(h2, e, 16);
    EXPECT_EQ(e[3], (TPaletteEntry{3, 2, 1, 0}));
    // SetPalette takes the entries (red and blue swapped into quads) and applies them.
    TDIB other;
    other.SetSize(2, 2, 4);
    // Both the bitmap's table and the store's are updated, so no separate ApplyColorTable is
    // needed. The caller's handle is read and not consumed.
    other.SetPalette(h2);
    EXPECT_EQ(other.ColorTable[3], (TRGBQuad{1, 2, 3, 0}));
    EXPECT_EQ(other.GetImage()->ColorTable[3], (TRGBQuad{1, 2, 3, 0}));
    EXPECT_EQ(PaletteManager().GetEntries(h2, e, 16), 16);  // the handle stays valid
    // A handle the cache does not know, or none, changes neither the table nor the store.
    TDIBSharedImage* store = other.GetImage();
    other.SetPalette(0);
    other.SetPalette(HPALETTE(0x7FFF1234));
    EXPECT_EQ(other.GetImage(), store);
    EXPECT_EQ(other.ColorTable[3], (TRGBQuad{1, 2, 3, 0}));
    EXPECT_EQ(other.ColorTable[4], (TRGBQuad{4, 4, 4, 0}));
    // Images above 8 bits have no palette handle.
    TDIB t;
    t.SetSize(2, 2, 24);
    EXPECT_EQ(t.GetPalette(), HPALETTE(0));
}

TEST(DIB, AssigningSomethingElseRaises)
{
    // Derives from the same base as the bitmap but is not one, so there is nothing to share.
    // Unlike null, which empties the target, a foreign object is an error.
    struct TOther : TPersistent {};
    TOther o;
    TDIB d;
    EXPECT_THROW(d.Assign(&o), EConvertError);
}
