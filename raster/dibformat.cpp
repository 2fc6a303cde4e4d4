// The size-limit check, channel formats and colour-table helpers shared by bitmap and store.
#include "raster/dibformat.h"

#include <algorithm>
#include <atomic>

#include "platform/sysutils.h"

namespace kv {

namespace {
// Atomic so that the limit can be read while another thread sets it. Relaxed order is enough
// because no other data is published through it.
std::atomic<int64_t> readerPixelLimit{MaxReaderPixels};
}

int64_t ReaderPixelLimit() { return readerPixelLimit.load(std::memory_order_relaxed); }

void SetReaderPixelLimit(int64_t Pixels) { readerPixelLimit.store(Pixels, std::memory_order_relaxed); }

void CheckReaderPixels(int64_t Width, int64_t Height) {
    const int64_t limit = ReaderPixelLimit();
    // Dividing avoids the overflow a product of two huge sides could have, and the rounded-down
    // quotient still gives an exact test. With a limit of 2^28 and a height of 16384 the quotient
    // is 16384, so that width passes and 16385 raises. A side of 0 or less passes, which also
    // keeps the division from dividing by zero.
    if (Width > 0 && Height > 0 && Width > limit / Height)
        throw EInvalidGraphic(Format("Image too large: %lld x %lld pixels (at most %lld)",
                                     (long long)Width, (long long)Height, (long long)limit));
}

// ---------------------------------------------------------------------------
// Channel formats.

namespace {

// (2^Bits - 1) shifted left by Shift, as the 32-bit pattern of a mask field.
int32_t FieldMask(int Bits, int Shift)
{
    if (Bits <= 0 || Shift >= 32)
        return 0;
    // Computed in 64 bits because 32 bits shifted by up to 31 need 63; the cast below drops what
    // lies above bit 31. 5 bits at shift 10 give 0x7C00.
    uint64_t m = ((uint64_t(1) << std::min(Bits, 32)) - 1) << Shift;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

// Shifts left by a positive and right by a negative count.
inline uint32_t ShiftBy(uint32_t V, int32_t N)
{
    // C++ leaves a shift of a 32-bit value by 32 or more undefined.
    if (N >= 32 || N <= -32)
        return 0;
    return N >= 0 ? V << N : V >> -N;
}

}  // namespace

void BuildPixelFormat(TChannelFormat& Format, int RedBits, int GreenBits, int BlueBits)
{
    RedBits = std::clamp(RedBits, 0, 32);
    GreenBits = std::clamp(GreenBits, 0, 32);
    BlueBits = std::clamp(BlueBits, 0, 32);
    Format.RedMask = FieldMask(RedBits, GreenBits + BlueBits);
    Format.GreenMask = FieldMask(GreenBits, BlueBits);
    Format.BlueMask = FieldMask(BlueBits, 0);
    Format.RedBits = RedBits;
    Format.GreenBits = GreenBits;
    Format.BlueBits = BlueBits;
    // Red and green shifts count left from an 8-bit channel, but the blue shift counts right, so
    // its sign is opposite. 5-6-5 gives 8, 3 and 3.
    Format.RedShift = RedBits + GreenBits + BlueBits - 8;
    Format.GreenShift = GreenBits + BlueBits - 8;
    Format.BlueShift = 8 - BlueBits;
    Format.RedLoss = 8 - RedBits;
    Format.GreenLoss = 8 - GreenBits;
    Format.BlueLoss = 8 - BlueBits;
}

int CountMaskBits(uint32_t Mask)
{
    // The loop below would never end on a zero mask.
    if (Mask == 0)
        return 0;
    while (!(Mask & 1))
        Mask >>= 1;
    int n = 0;
    while (Mask & 1) {
        Mask >>= 1;
        ++n;
    }
    return n;
}

void BuildPixelFormatFromMasks(TChannelFormat& Format, uint32_t RedMask, uint32_t GreenMask, uint32_t BlueMask)
{
    // Only the run lengths survive, not the positions, so ReadFromStream compares the file's masks
    // with the rebuilt ones to see whether pixels must be moved.
    BuildPixelFormat(Format, CountMaskBits(RedMask), CountMaskBits(GreenMask), CountMaskBits(BlueMask));
}

TChannelFormat ChannelFormat555()
{
    TChannelFormat f;
    BuildPixelFormat(f, 5, 5, 5);
    return f;
}

TChannelFormat ChannelFormat565()
{
    TChannelFormat f;
    BuildPixelFormat(f, 5, 6, 5);
    return f;
}

TChannelFormat ChannelFormat888()
{
    TChannelFormat f;
    BuildPixelFormat(f, 8, 8, 8);
    return f;
}

bool SameChannelMasks(const TChannelFormat& A, const TChannelFormat& B)
{
    return A.RedMask == B.RedMask && A.GreenMask == B.GreenMask && A.BlueMask == B.BlueMask;
}

uint32_t PackPixel(const TChannelFormat& Format, uint32_t Red, uint32_t Green, uint32_t Blue)
{
    // Masking after the shift cuts the low bits that would spill into the next field: in 5-6-5,
    // green 255 becomes 0x7F8, then 0x7E0.
    return (ShiftBy(Red, Format.RedShift) & uint32_t(Format.RedMask)) |
           (ShiftBy(Green, Format.GreenShift) & uint32_t(Format.GreenMask)) |
           (ShiftBy(Blue, -Format.BlueShift) & uint32_t(Format.BlueMask));
}

void UnpackPixel(const TChannelFormat& Format, uint32_t Pixel, uint8_t& Red, uint8_t& Green, uint8_t& Blue)
{
    // Masked before the shift, so no neighbouring channel leaks in.
    Red = static_cast<uint8_t>(ShiftBy(Pixel & uint32_t(Format.RedMask), -Format.RedShift));
    Green = static_cast<uint8_t>(ShiftBy(Pixel & uint32_t(Format.GreenMask), -Format.GreenShift));
    Blue = static_cast<uint8_t>(ShiftBy(Pixel & uint32_t(Format.BlueMask), Format.BlueShift));
}

void QuadsToPaletteEntries(const TRGBQuad* Quads, TPaletteEntry* Entries, int Count)
{
    for (int i = 0; i < Count; ++i)
        Entries[i] = TPaletteEntry{Quads[i].rgbRed, Quads[i].rgbGreen, Quads[i].rgbBlue, 0};
}

void PaletteEntriesToQuads(const TPaletteEntry* Entries, TRGBQuad* Quads, int Count)
{
    // Quads are filled blue first, palette entries red first.
    for (int i = 0; i < Count; ++i)
        Quads[i] = TRGBQuad{Entries[i].peBlue, Entries[i].peGreen, Entries[i].peRed, 0};
}

void FillGreyRamp(TColorTable& Table)
{
    // The counter is an int because a uint8_t would wrap before reaching 256.
    for (int i = 0; i < 256; ++i) {
        uint8_t v = static_cast<uint8_t>(i);
        Table[static_cast<size_t>(i)] = TRGBQuad{v, v, v, 0};
    }
}

}  // namespace kv
