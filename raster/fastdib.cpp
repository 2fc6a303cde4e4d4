// TFastDIB: the plain top-down raster buffers the depth converter and the quantisers use.
#include "raster/fastdib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "platform/sysutils.h"
#include "raster/pixeltraits.h"

namespace kv {

namespace {

// Splits a format code into red, green and blue bit counts; false when it names no layout
// that fits BitCount.
bool DecodeFormat(int32_t FormatCode, int32_t BitCount, int& R, int& G, int& B)
{
    // Each decimal digit is one channel's bit count. 565 gives 5, 6 and 5, which fit 16 bits,
    // while 888 needs 24 and is refused there. The limits of 1 to 8 and the sum test keep the
    // shifts in SetFormat from going negative.
    if (FormatCode < 100 || FormatCode > 999)
        return false;
    R = FormatCode / 100;
    G = FormatCode / 10 % 10;
    B = FormatCode % 10;
    if (R < 1 || R > 8 || G < 1 || G > 8 || B < 1 || B > 8)
        return false;
    return R + G + B <= BitCount;
}

void StoreMask(TRGBQuad& Q, uint32_t Mask)
{
    // The low byte goes to blue, the first byte of the entry, and MaskAt reassembles it in the
    // same order. The 565 red mask 0xF800 is stored as green 0xF8 with the other bytes zero.
    Q.rgbBlue = uint8_t(Mask);
    Q.rgbGreen = uint8_t(Mask >> 8);
    Q.rgbRed = uint8_t(Mask >> 16);
    Q.rgbReserved = uint8_t(Mask >> 24);
}

}  // namespace

int32_t ScreenHighColorFormat()
{
    // RGB(0, 100, 0) written to and read back from a pixel of the screen's layout: the
    // screen is 32 bits deep, so green 100 comes back unchanged, which means 565.
    static_assert(ScreenBitsPerPixel == 32);
    return 565;
}

TFastDIB::TFastDIB()
{
    // Zeroing gives width 0 and no bit fields, so the getters work before the first SetSize.
    Header = TFastDIBInfo{};
    Header.bmiHeader.biSize = 40;
    Header.bmiHeader.biPlanes = 1;
    // This points into the object itself, so a member-wise copy would refer to the other object's
    // palette. Copying is deleted.
    ColorTable = Header.bmiColors.data();
}

TFastDIB::~TFastDIB()
{
    // A view has no Memory and its rows are left alone. The blocks of a tall buffer free
    // themselves through blocks_.
    if (Memory) {
        GlobalUnlock(Memory);
        Memory = GlobalFree(Memory);
    }
}

uint32_t TFastDIB::MaskAt(int i) const
{
    // Without bit fields the first three entries are palette colours or unused, not masks.
    if (Header.bmiHeader.biCompression != BI_BITFIELDS)
        return 0;
    const TRGBQuad& Q = Header.bmiColors[i];
    return uint32_t(Q.rgbBlue) | (uint32_t(Q.rgbGreen) << 8) | (uint32_t(Q.rgbRed) << 16) |
           (uint32_t(Q.rgbReserved) << 24);
}

// Only fills in the layout and checks nothing: callers pass values that CheckFormat has settled.
// Pixels and Rows are set by the caller.
void TFastDIB::SetFormat(int32_t Width, int32_t NewHeight, int32_t NewFormat, int32_t BitCount)
{
    TBitmapInfoHeader& H = Header.bmiHeader;
    // Read before biCompression is overwritten, since it decides below whether the old masks must
    // be wiped.
    const bool hadMasks = H.biCompression == BI_BITFIELDS;
    H.biSize = 40;
    H.biPlanes = 1;
    H.biWidth = Width;
    // A negative height marks a DIB as top-down, matching Rows[0] as the top row. Height keeps the
    // positive value.
    H.biHeight = -NewHeight;
    H.biBitCount = uint16_t(BitCount);
    FormatCode = NewFormat;
    Height = NewHeight;
    // Rows are padded to whole 32-bit units. Five pixels at 24 bits take 15 bytes: (120 + 31) / 32
    // * 4 = 16, which leaves a RowGap of 1.
    RowBytes = int32_t((int64_t(BitCount) * Width + 31) / 32 * 4);
    if (BitCount < 8)
        RowGap = RowBytes - Width / (8 / BitCount);
    else if (BitCount == 8)
        RowGap = RowBytes - Width;
    else
        RowGap = RowBytes - BitCount / 8 * Width;

    BlueExpand = GreenExpand = RedExpand = GreenShift = RedShift = 0;
    if (BitCount == 16 || BitCount == 32) {
        const int r = NewFormat / 100, g = NewFormat / 10 % 10, b = NewFormat % 10;
        const uint32_t all = BitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        // Blue takes the lowest bits, then green, then red; each mask is a run of ones minus the
        // masks below it. For 565 this gives 0x001F, 0x07E0 and 0xF800.
        const uint32_t blue = all >> (BitCount - b);
        const uint32_t green = (all >> (BitCount - b - g)) - blue;
        const uint32_t red = (all >> (BitCount - b - g - r)) - blue - green;
        H.biCompression = BI_BITFIELDS;
        StoreMask(Header.bmiColors[0], red);
        StoreMask(Header.bmiColors[1], green);
        StoreMask(Header.bmiColors[2], blue);
        // Expand is how many bits a channel lacks of 8, and Shift is the position of its lowest
        // bit. 565 gives Expand 3, 2, 3 for blue, green, red, GreenShift 5 and RedShift 11.
        BlueExpand = uint8_t(8 - b);
        GreenExpand = uint8_t(8 - g);
        RedExpand = uint8_t(8 - r);
        GreenShift = uint8_t(b);
        RedShift = uint8_t(b + g);
    } else {
        H.biCompression = BI_RGB;
        // The masks shared storage with palette entries 0 to 2 and would otherwise show up as
        // colours. When there were no masks the palette is kept.
        if (hadMasks)
            for (int i = 0; i < 3; ++i)
                Header.bmiColors[i] = TRGBQuad{};
        if (BitCount == 24) {
            GreenShift = 8;
            RedShift = 16;
        }
    }
    H.biSizeImage = uint32_t(int64_t(RowBytes) * NewHeight);
}

int64_t TFastDIB::CheckFormat(int32_t Width, int32_t NewHeight, int32_t& NewFormat, int32_t& BitCount, bool View)
{
    // NewFormat and BitCount are references, so the defaults settled here reach the caller. This
    // has to come before the checks, which would refuse a depth of 0.
    if (BitCount == 0)
        BitCount = ScreenBitsPerPixel;
    if (!IsPixelBitCount(BitCount))
        throw EInvalidGraphicOperation(Format("Invalid bit count %d", BitCount));
    if (BitCount == 16 || BitCount == 32) {
        if (NewFormat == 0)
            NewFormat = BitCount == 16 ? ScreenHighColorFormat() : 888;
        int r, g, b;
        if (!DecodeFormat(NewFormat, BitCount, r, g, b))
            throw EInvalidGraphicOperation(Format("Invalid pixel format %d", NewFormat));
    } else {
        // Other depths have no channel layout. Forcing 0 lets SetSize recognise an unchanged
        // buffer whatever code was passed.
        NewFormat = 0;
    }
    if (Width < 0 || NewHeight < 0 || Width > MaxImageSide || (NewHeight > MaxImageSide && !View))
        throw EInvalidGraphicOperation(Format("Invalid image size %d x %d", Width, NewHeight));
    // The product is taken in 64 bits so that it can be compared with the store limit before any
    // narrowing.
    const int64_t rowBytes = (int64_t(BitCount) * Width + 31) / 32 * 4;
    if (rowBytes * NewHeight > MaxStoreBytes && !View)
        throw EInvalidGraphicOperation(Format("Image too large: %d x %d", Width, NewHeight));
    return rowBytes;
}

void TFastDIB::SetSize(int32_t Width, int32_t NewHeight, int32_t NewFormat, int32_t BitCount)
{
    const int64_t rowBytes = CheckFormat(Width, NewHeight, NewFormat, BitCount);
    // Compared after the defaults are settled, so a request for 0, 0 matches an existing 32-bit
    // 888 buffer. The old pixels are then kept, not cleared. A view has no Memory and therefore
    // goes on to get a block of its own.
    if (Memory && Width == GetWidth() && NewHeight == Height && NewFormat == FormatCode &&
        BitCount == GetBitCount())
        return;
    const int64_t total = rowBytes * NewHeight;

    // Allocate first so that a failure leaves the buffer as it was.
    HGLOBAL mem = GlobalAlloc(GHND, size_t(total));
    if (!mem)
        throw EOutOfMemory("Can not alloc memory");
    uint8_t* bits = nullptr;
    // With no bytes to hold there is nothing to lock: bits stays null and so does each row
    // pointer.
    if (total > 0) {
        bits = static_cast<uint8_t*>(GlobalLock(mem));
        if (!bits) {
            GlobalFree(mem);
            throw EOutOfMemory("Can not alloc memory");
        }
    }
    std::vector<uint8_t*> rows;
    // The row table is built before the old block is released. If it fails, the new block is
    // unlocked and freed, and the buffer is still as it was.
    try {
        rows.resize(size_t(NewHeight));
    } catch (...) {
        if (bits)
            GlobalUnlock(mem);
        GlobalFree(mem);
        throw EOutOfMemory("Can not alloc memory");
    }
    for (int32_t y = 0; y < NewHeight; ++y)
        rows[size_t(y)] = bits ? bits + int64_t(y) * rowBytes : nullptr;

    // Everything that can fail is done, so the old block can go and the new state be put in place.
    if (Memory) {
        GlobalUnlock(Memory);
        GlobalFree(Memory);
    }
    Memory = mem;
    Pixels = bits;
    Rows = std::move(rows);
    // Blocks left from an earlier tall size are freed only now, when Rows no longer points into
    // them.
    blocks_.clear();
    SetFormat(Width, NewHeight, NewFormat, BitCount);
}

void TFastDIB::SetTallSize(int32_t Width, int32_t NewHeight, int32_t NewFormat, int32_t BitCount)
{
    if (NewHeight <= MaxImageSide) {
        SetSize(Width, NewHeight, NewFormat, BitCount);
        return;
    }
    // Settles the default depth and format once, so the blocks and the view over them share one
    // layout.
    CheckFormat(Width, NewHeight, NewFormat, BitCount, true);
    std::vector<std::unique_ptr<TFastDIB>> blocks;
    std::vector<uint8_t*> rows;
    rows.reserve(size_t(NewHeight));
    // A height of 2 x MaxImageSide + 10 gives three blocks, the last of 10 rows. SetSize still
    // applies the store limit to each block.
    for (int32_t top = 0; top < NewHeight; top += MaxImageSide) {
        auto block = std::make_unique<TFastDIB>();
        block->SetSize(Width, std::min(MaxImageSide, NewHeight - top), NewFormat, BitCount);
        rows.insert(rows.end(), block->Rows.begin(), block->Rows.end());
        blocks.push_back(std::move(block));
    }
    SetView(Width, NewHeight, NewFormat, BitCount, std::move(rows));
    // Must follow SetView, which clears blocks_ and would free blocks handed over earlier. Moving
    // the vector leaves the blocks themselves in place, so the row pointers stay valid.
    blocks_ = std::move(blocks);
}

void TFastDIB::SetView(int32_t Width, int32_t NewHeight, int32_t NewFormat, int32_t BitCount,
                       std::vector<uint8_t*> ARows)
{
    // Both checks come before the release below, so a refused view leaves the buffer as it was.
    CheckFormat(Width, NewHeight, NewFormat, BitCount, true);
    if (ARows.size() != size_t(NewHeight))
        throw EInvalidGraphicOperation(Format("A view of %d rows given %d", NewHeight, int(ARows.size())));
    // ARows must not point into this buffer's own block or its tall blocks, as both are released
    // here. GlobalFree returns null on success, which marks the buffer as having no block.
    if (Memory) {
        GlobalUnlock(Memory);
        Memory = GlobalFree(Memory);
    }
    // A view has no block of its own; Pixels names its top row, so that it counts as holding
    // pixels.
    Pixels = ARows.empty() ? nullptr : ARows[0];
    Rows = std::move(ARows);
    blocks_.clear();
    SetFormat(Width, NewHeight, NewFormat, BitCount);
}

int32_t TFastDIB::GetPixelIndex(const uint8_t* Row, int32_t X) const
{
    return GetBitCount() <= 8 ? int32_t(GetPixelOf(GetBitCount(), Row, X)) : 0;
}

int32_t TFastDIB::CountColors() const
{
    const int32_t w = GetWidth();
    const int32_t bc = GetBitCount();
    // Answered before the test for an empty image, so a 1-bit buffer gives 2 even without pixels.
    if (bc == 1)
        return 2;
    if (w == 0 || Height == 0)
        return 0;
    if (bc == 4 || bc == 8) {
        // Each value sets its flag to 1 however often it occurs, so the sum of the flags is the
        // number of distinct values.
        std::array<uint8_t, 256> seen{};
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* row = Rows[size_t(y)];
            if (bc == 8)
                for (int32_t x = 0; x < w; ++x)
                    seen[row[x]] = 1;
            else
                for (int32_t x = 0; x < w; ++x)
                    seen[size_t(GetPixelIndex(row, x))] = 1;
        }
        int32_t n = 0;
        for (uint8_t s : seen)
            n += s;
        return n;
    }
    if (bc == 16) {
        // One flag for each possible 16-bit value, compared whole rather than split into channels.
        std::vector<uint8_t> seen(65536);
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* row = Rows[size_t(y)];
            for (int32_t x = 0; x < w; ++x)
                seen[TPixelTraits<16>::Get(row, x)] = 1;
        }
        int32_t n = 0;
        for (uint8_t s : seen)
            n += s;
        return n;
    }
    if (bc == 24 || bc == 32) {
        // One bit per 24-bit colour: byte red x 8192 + green x 32 + blue div 8, bit blue and 7.
        std::vector<uint64_t> bitsWords(2097152 / 8);
        uint8_t* bitset = reinterpret_cast<uint8_t*>(bitsWords.data());
        const int step = bc / 8;
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* p = Rows[size_t(y)];
            // Stepping by 4 at 32 bits skips the fourth byte.
            for (int32_t x = 0; x < w; ++x, p += step) {
                const uint32_t b = p[0], g = p[1], r = p[2];
                // Red 1, green 2, blue 10 sets bit 2 of byte 8192 + 64 + 1 = 8257. White lands in
                // bit 7 of the last byte, 2097151.
                bitset[r * 8192 + g * 32 + (b >> 3)] |= uint8_t(1u << (b & 7));
            }
        }
        // Byte order within a word does not matter, as only the number of set bits counts. The
        // largest total, 16777216, fits the result type.
        int64_t n = 0;
        for (uint64_t word : bitsWords)
            n += std::popcount(word);
        return int32_t(n);
    }
    return 0;
}

}  // namespace kv
