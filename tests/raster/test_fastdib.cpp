// Tests of TFastDIB, the depth converter's raster buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sysutils.h"
#include "raster/fastdib.h"

using namespace kv;

// Checks the state before the first SetSize. biSize is the 40 bytes of a BITMAPINFOHEADER. Width
// and depth of 0 with a null Memory mean no buffer yet.
TEST(FastDIB, CreateFillsOnlyHeaderSizeAndPlanes)
{
    TFastDIB d;
    EXPECT_EQ(d.Header.bmiHeader.biSize, 40u);
    EXPECT_EQ(d.Header.bmiHeader.biPlanes, 1);
    EXPECT_EQ(d.GetWidth(), 0);
    EXPECT_EQ(d.GetBitCount(), 0);
    // ColorTable points into the object's own header, so palette entries written through it land
    // in the bitmap info itself.
    EXPECT_EQ(d.ColorTable, d.Header.bmiColors.data());
    for (const TRGBQuad& q : d.Header.bmiColors)
        EXPECT_EQ(q, TRGBQuad{});
    EXPECT_EQ(d.Memory, nullptr);
}

TEST(FastDIB, SetSizeLayoutPerDepth)
{
    // The first four fields are the SetSize arguments, the rest the layout expected from them.
    // Each Expand value is 8 minus the channel's bits, or 0 at the depths without masks; each
    // shift is the number of bits below the channel.
    struct Case {
        int32_t w, h, format, bits;
        int32_t bitsOut, formatOut, rowBytes, rowGap;
        uint32_t compression, red, green, blue;
        uint8_t redExp, greenExp, blueExp, greenShift, redShift;
    };
    // Rows are padded to 4 bytes, and RowGap is RowBytes minus the whole bytes of pixels, so a
    // partly used byte counts as gap: 17 pixels at 1 bit give 4 - 17 / 8 = 2. Compression 3
    // (BI_BITFIELDS) goes with the masks at 16 and 32 bits. At 24 bits the format code ends as 0
    // even when 888 is asked for, and a bit count of 0 gives the screen's 32.
    const Case cases[] = {
        {5, 3, 0, 1, 1, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {17, 2, 0, 1, 1, 0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {9, 2, 0, 4, 4, 0, 8, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {3, 1, 0, 8, 8, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {3, 1, 555, 16, 16, 555, 8, 2, 3, 0x7C00, 0x3E0, 0x1F, 3, 3, 3, 5, 10},
        // Format 0 at 16 bits takes the screen's layout: 5-6-5 on a 32-bit screen.
        {3, 1, 0, 16, 16, 565, 8, 2, 3, 0xF800, 0x7E0, 0x1F, 3, 2, 3, 5, 11},
        {3, 2, 0, 24, 24, 0, 12, 3, 0, 0, 0, 0, 0, 0, 0, 8, 16},
        {3, 2, 888, 24, 24, 0, 12, 3, 0, 0, 0, 0, 0, 0, 0, 8, 16},
        {3, 1, 0, 32, 32, 888, 12, 0, 3, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 8, 16},
        {3, 1, 0, 0, 32, 888, 12, 0, 3, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 8, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << c.format << " bits " << c.bits);
        TFastDIB d;
        d.SetSize(c.w, c.h, c.format, c.bits);
        EXPECT_EQ(d.GetWidth(), c.w);
        EXPECT_EQ(d.Height, c.h);
        // A negative biHeight marks a top-down bitmap, which is why row 0 starts at Pixels in the
        // loop below.
        EXPECT_EQ(d.Header.bmiHeader.biHeight, -c.h);
        EXPECT_EQ(d.GetBitCount(), c.bitsOut);
        EXPECT_EQ(d.FormatCode, c.formatOut);
        EXPECT_EQ(d.RowBytes, c.rowBytes);
        EXPECT_EQ(d.RowGap, c.rowGap);
        EXPECT_EQ(d.Header.bmiHeader.biCompression, c.compression);
        EXPECT_EQ(d.GetRedMask(), c.red);
        EXPECT_EQ(d.GetGreenMask(), c.green);
        EXPECT_EQ(d.GetBlueMask(), c.blue);
        EXPECT_EQ(d.RedExpand, c.redExp);
        EXPECT_EQ(d.GreenExpand, c.greenExp);
        EXPECT_EQ(d.BlueExpand, c.blueExp);
        EXPECT_EQ(d.GreenShift, c.greenShift);
        EXPECT_EQ(d.RedShift, c.redShift);
        ASSERT_EQ(d.Rows.size(), size_t(c.h));
        for (int32_t y = 0; y < c.h; ++y)
            EXPECT_EQ(d.Rows[size_t(y)], d.Pixels + int64_t(y) * c.rowBytes);
        EXPECT_EQ(GlobalSize(d.Memory), size_t(c.rowBytes) * size_t(c.h));
        for (int64_t i = 0; i < int64_t(c.rowBytes) * c.h; ++i)
            ASSERT_EQ(d.Pixels[i], 0) << "pixels start zeroed";
    }
}

TEST(FastDIB, SameSizeKeepsPixelsNewSizeReallocates)
{
    TFastDIB d;
    d.SetSize(4, 4, 0, 16);
    uint8_t* p = d.Pixels;
    // A marker in the last byte of pixel 1 of row 1 shows whether later calls keep or clear the
    // buffer.
    d.Rows[1][3] = 0x5A;
    d.SetSize(4, 4, 565, 16);  // the screen's 16-bit layout is 565: nothing changes
    EXPECT_EQ(d.Pixels, p);
    EXPECT_EQ(d.Rows[1][3], 0x5A);
    // 555 needs the same 8 bytes per row as 565, so the changed format alone must force the new
    // buffer. The cleared marker proves it; the address would not, as an allocator may hand out
    // the same one again.
    d.SetSize(4, 4, 555, 16);
    EXPECT_EQ(d.FormatCode, 555);
    EXPECT_EQ(d.Rows[1][3], 0);
}

// With BI_BITFIELDS the three channel masks occupy the first three bmiColors entries, the place of
// palette colours 0 to 2. Masks left behind after the drop to 8 bits would show up as colours.
TEST(FastDIB, MasksLeaveTheColourTableWhenTheDepthDropsToPaletted)
{
    TFastDIB d;
    d.SetSize(2, 2, 0, 32);
    d.SetSize(2, 2, 0, 8);
    EXPECT_EQ(d.Header.bmiHeader.biCompression, 0u);
    EXPECT_EQ(d.ColorTable[0], TRGBQuad{});
    EXPECT_EQ(d.ColorTable[1], TRGBQuad{});
    EXPECT_EQ(d.ColorTable[2], TRGBQuad{});
}

TEST(FastDIB, EmptyBuffers)
{
    // A side of 0 is valid, unlike a negative one. 0 x 5 still has five row entries, though its
    // rows hold no bytes, and counting colours must cope with that.
    const int32_t sizes[][2] = {{0, 0}, {0, 5}, {5, 0}};
    for (auto s : sizes) {
        TFastDIB d;
        d.SetSize(s[0], s[1], 0, 24);
        EXPECT_EQ(d.Rows.size(), size_t(s[1]));
        EXPECT_EQ(d.CountColors(), 0);
    }
}

TEST(FastDIB, RejectsImpossibleRequestsAndKeepsItsState)
{
    struct Case { int32_t w, h, format, bits; };
    // A format code's decimal digits are the bits of red, green and blue, so 505 has no green and
    // 5 has neither red nor green. 32767 x 32767 passes the limit on each side and fails only on
    // the product: 131068 bytes per row times 32767 rows.
    const Case bad[] = {
        {4, 4, 0, 2},          // no such depth
        {4, 4, 0, 15},         // 15 is a format code matter, not a bit count
        {4, 4, 0, 64},
        {-1, 4, 0, 8},
        {4, -1, 0, 8},
        {32768, 1, 0, 8},      // a side above 32767
        {1, 32768, 0, 8},
        {32767, 32767, 0, 32}, // 4 GB: above 2^31 - 1 bytes
        {4, 4, 666, 16},       // 18 bits do not fit 16
        {4, 4, 505, 16},       // a channel without bits
        {4, 4, 9999, 32},
        {4, 4, 5, 16},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << c.format << " bits " << c.bits);
        TFastDIB d;
        // A valid buffer with a marked pixel comes first, so that a SetSize that changes or frees
        // anything before it has checked its arguments is caught.
        d.SetSize(2, 2, 0, 8);
        d.Rows[1][1] = 7;
        EXPECT_THROW(d.SetSize(c.w, c.h, c.format, c.bits), EInvalidGraphicOperation);
        EXPECT_EQ(d.GetWidth(), 2);
        EXPECT_EQ(d.GetBitCount(), 8);
        EXPECT_EQ(d.Rows[1][1], 7);
    }
}

// Packed pixels are read from the most significant bits down: pixel 9 at 1 bit is bit 6 of the
// second byte, and pixel 0 at 4 bits is the high nibble.
TEST(FastDIB, GetPixelIndex)
{
    TFastDIB d1;
    d1.SetSize(10, 1, 0, 1);
    d1.Rows[0][0] = 0xA1;  // 1010 0001
    d1.Rows[0][1] = 0x40;  // 0100 0000
    const int bits[10] = {1, 0, 1, 0, 0, 0, 0, 1, 0, 1};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(d1.GetPixelIndex(d1.Rows[0], x), bits[x]) << x;

    TFastDIB d4;
    d4.SetSize(3, 1, 0, 4);
    d4.Rows[0][0] = 0xAB;
    d4.Rows[0][1] = 0xC0;
    EXPECT_EQ(d4.GetPixelIndex(d4.Rows[0], 0), 0xA);
    EXPECT_EQ(d4.GetPixelIndex(d4.Rows[0], 1), 0xB);
    EXPECT_EQ(d4.GetPixelIndex(d4.Rows[0], 2), 0xC);

    TFastDIB d8;
    d8.SetSize(2, 1, 0, 8);
    d8.Rows[0][1] = 200;
    EXPECT_EQ(d8.GetPixelIndex(d8.Rows[0], 1), 200);

    TFastDIB d24;
    d24.SetSize(2, 1, 0, 24);
    // Above 8 bits a pixel has no palette index, so the result is 0 although the byte holds 9.
    d24.Rows[0][0] = 9;
    EXPECT_EQ(d24.GetPixelIndex(d24.Rows[0], 0), 0);
}

TEST(FastDIB, CountColors)
{
    {
        TFastDIB d;  // 1 bit: the palette's two entries, whatever the pixels
        d.SetSize(8, 2, 0, 1);
        EXPECT_EQ(d.CountColors(), 2);
    }
    {
        TFastDIB d;  // 4 bits, odd width: the last pixel of each row counts
        d.SetSize(3, 2, 0, 4);
        d.Rows[0][0] = 0x11;
        // The pixels are 1, 1, 7 and 1, 1, 1, hence two colours; counting the padding nibble would
        // add 0 as a third.
        d.Rows[0][1] = 0x70;  // pixel 2 = 7, the padding nibble is 0
        d.Rows[1][0] = 0x11;
        d.Rows[1][1] = 0x10;
        EXPECT_EQ(d.CountColors(), 2);
        // Row 1's last pixel becomes 9, so the set is 1, 7 and 9.
        d.Rows[1][1] = 0x90;
        EXPECT_EQ(d.CountColors(), 3);
    }
    {
        TFastDIB d;
        d.SetSize(3, 1, 0, 8);
        d.Rows[0][0] = 4;
        d.Rows[0][1] = 255;
        d.Rows[0][2] = 4;
        EXPECT_EQ(d.CountColors(), 2);
    }
    {
        TFastDIB d;
        d.SetSize(3, 1, 555, 16);
        const uint16_t v[3] = {0x7FFF, 0x0001, 0x7FFF};
        std::memcpy(d.Rows[0], v, sizeof v);
        EXPECT_EQ(d.CountColors(), 2);
    }
    {
        TFastDIB d;  // 24 bits: every bit of blue counts
        d.SetSize(4, 1, 0, 24);
        // Bytes run blue, green, red. The first three pixels differ only in the low three bits of
        // blue (0, 1, 7), so a count that dropped those bits would merge them and miss the
        // expected 4.
        const uint8_t px[12] = {0, 0, 0, 1, 0, 0, 7, 0, 0, 0, 0, 255};
        std::memcpy(d.Rows[0], px, sizeof px);
        EXPECT_EQ(d.CountColors(), 4);
    }
    {
        TFastDIB d;  // 32 bits: the fourth byte is ignored
        d.SetSize(3, 1, 0, 32);
        // The first two pixels differ only in the fourth byte and count as one.
        const uint8_t px[12] = {1, 2, 3, 0, 1, 2, 3, 255, 255, 255, 255, 9};
        std::memcpy(d.Rows[0], px, sizeof px);
        EXPECT_EQ(d.CountColors(), 2);
    }
}

TEST(FastDIB, AViewUsesRowsKeptElsewhereAndFreesNothing)
{
    // Each vector is one row of four 24-bit pixels, 4 x 3 = 12 bytes, with no padding needed.
    std::vector<uint8_t> a(12, 1), b(12, 2);
    {
        TFastDIB v;
        v.SetSize(3, 2, 0, 24);  // a block of its own first, freed by the view
        // The rows are separate allocations given in the order b, a. Pixels is only the first
        // row's address here, so stepping from it by RowBytes does not reach row 1; go through
        // Rows.
        v.SetView(4, 2, 0, 24, {b.data(), a.data()});
        EXPECT_EQ(v.Memory, nullptr);
        EXPECT_EQ(v.GetWidth(), 4);
        EXPECT_EQ(v.Height, 2);
        EXPECT_EQ(v.RowBytes, 12);
        EXPECT_EQ(v.Pixels, b.data());
        ASSERT_EQ(v.Rows.size(), 2u);
        EXPECT_EQ(v.Rows[0], b.data());
        EXPECT_EQ(v.Rows[1], a.data());
        // Writes straight into a, which the check after the block relies on.
        v.Rows[1][0] = 9;
        // A row count other than the height, or a layout SetSize refuses, leaves it as it was.
        EXPECT_THROW(v.SetView(4, 3, 0, 24, {a.data()}), EInvalidGraphicOperation);
        // 12 is not a supported depth. The row count is right this time, so the layout check alone
        // must refuse it.
        EXPECT_THROW(v.SetView(4, 2, 0, 12, {a.data(), b.data()}), EInvalidGraphicOperation);
        EXPECT_EQ(v.Rows[0], b.data());
        TFastDIB m;
        // A view resolves format 0 as SetSize does, to the screen's 565 at 16 bits.
        m.SetView(2, 1, 0, 16, {a.data()});
        EXPECT_EQ(m.FormatCode, 565);
        EXPECT_EQ(m.GetGreenMask(), 0x07E0u);
    }
    // Both views are destroyed by now. The vectors still own their memory, a keeps the 9 written
    // through the view, and b is unchanged.
    EXPECT_EQ(a[0], 9);
    EXPECT_EQ(b[0], 2);
}
