// The pixel format names the bitmap and its store share: the size limits, the colour
// table, the channel format of 16- and 32-bit pixels, and the row width.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace kv {

// Project-wide limits: checked before anything is allocated.
constexpr int64_t MaxStoreBytes = 0x7FFFFFFF;  // bytes in one pixel store
constexpr int32_t MaxImageSide = 32767;        // pixels on each side
// Pixels one image read from outside data may declare (BMP, PNG, GIF, native ...): a small
// damaged or hostile file cannot make a reader allocate or expand more than this.
constexpr int64_t MaxReaderPixels = int64_t(1) << 28;

// The pixels readers take: MaxReaderPixels unless a test harness lowered it (the fuzzers do,
// so that a small file declaring a large valid picture does not stand for a hang).
int64_t ReaderPixelLimit();
void SetReaderPixelLimit(int64_t Pixels);

// Raises EInvalidGraphic when a reader's image of Width x Height pixels (each side
// already positive) exceeds ReaderPixelLimit(). Readers call it before allocating.
void CheckReaderPixels(int64_t Width, int64_t Height);

using TColorTable = std::array<TRGBQuad, 256>;

// ---------------------------------------------------------------------------
// Channel format of 16- and 32-bit pixels.

struct TChannelFormat {
    int32_t RedMask = 0xFF0000;
    int32_t GreenMask = 0xFF00;
    int32_t BlueMask = 0xFF;
    int32_t RedBits = 8;
    int32_t GreenBits = 8;
    int32_t BlueBits = 8;
    int32_t RedShift = 16;
    int32_t GreenShift = 8;
    int32_t BlueShift = 0;
    int32_t RedLoss = 0;
    int32_t GreenLoss = 0;
    int32_t BlueLoss = 0;
    friend bool operator==(const TChannelFormat&, const TChannelFormat&) = default;
};

// Fills the record from three bit counts.
void BuildPixelFormat(TChannelFormat& Format, int RedBits, int GreenBits, int BlueBits);
// Fills the record from three masks: each count is the run of set bits starting at the
// mask's lowest set bit; the masks are rebuilt packed red-high.
void BuildPixelFormatFromMasks(TChannelFormat& Format, uint32_t RedMask, uint32_t GreenMask, uint32_t BlueMask);
int CountMaskBits(uint32_t Mask);
TChannelFormat ChannelFormat555();
TChannelFormat ChannelFormat565();
TChannelFormat ChannelFormat888();
// True when a 16-bit layout is 5-6-5 (green mask 0x7E0); a 16-bit store is 5-5-5 otherwise.
inline bool IsGreen6(const TChannelFormat& F) { return F.GreenMask == 0x7E0; }
// True when the three masks of both records are equal.
bool SameChannelMasks(const TChannelFormat& A, const TChannelFormat& B);

// 8-bit channels to a 16- or 32-bit pixel; channels are truncated to their fields.
uint32_t PackPixel(const TChannelFormat& Format, uint32_t Red, uint32_t Green, uint32_t Blue);
// The reverse; the low bits of each channel come out 0 (a 5-bit 31 gives 248).
void UnpackPixel(const TChannelFormat& Format, uint32_t Pixel, uint8_t& Red, uint8_t& Green, uint8_t& Blue);

// A colour-table entry as 0x00RRGGBB.
constexpr uint32_t RGBQuadValue(const TRGBQuad& Q)
{
    return (uint32_t(Q.rgbRed) << 16) | (uint32_t(Q.rgbGreen) << 8) | Q.rgbBlue;
}
void QuadsToPaletteEntries(const TRGBQuad* Quads, TPaletteEntry* Entries, int Count);
void PaletteEntriesToQuads(const TPaletteEntry* Entries, TRGBQuad* Quads, int Count);
// Entry i = (i, i, i).
void FillGreyRamp(TColorTable& Table);
// The colour table of every 1-bit mask surface: black, white.
constexpr std::array<TRGBQuad, 2> MaskColorTable = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
// Entries 0 and 1 of Table become MaskColorTable's.
constexpr void SetMaskColors(TColorTable& Table)
{
    Table[0] = MaskColorTable[0];
    Table[1] = MaskColorTable[1];
}

// Row width in bytes: ((BitCount * Width + 31) div 32) * 4, in 64 bits.
constexpr int64_t DIBWidthBytes(int64_t Width, int BitCount) { return ((BitCount * Width + 31) / 32) * 4; }

}  // namespace kv
