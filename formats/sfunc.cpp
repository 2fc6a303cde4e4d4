// Small palette and row routines of the PNG codec.
#include "formats/sfunc.h"

#include <algorithm>

#include "raster/dib.h"

namespace kv {

// Computes row sizes, looks up and builds palettes, and maps bit counts to pixel formats. The
// functions that read a palette handle copy its entries into a local array of 256 through
// PaletteManager() and work on that copy. A TColor has red in its low byte while a quad lists blue
// first, so the conversions here reorder the channels. Row sizes round up twice, to bytes and then
// to 4: 5 pixels of 24 bits take 15 bytes, stored as 16.
int64_t GetRowBytes(int64_t Width, int Bits) { return ((Width * Bits + 7) / 8 + 3) / 4 * 4; }

int NearestPaletteIndexOf(const TPaletteEntry* Entries, TColor Color, int Count)
{
    TRGBQuad quads[256];
    // Keeps the loop inside quads; a negative count becomes an empty list.
    const int n = std::clamp(Count, 0, 256);
    for (int i = 0; i < n; ++i)
        quads[i] = TRGBQuad{Entries[i].peBlue, Entries[i].peGreen, Entries[i].peRed, 0};
    return GetNearestPaletteIndex(quads, n, uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16));
}

int GetNearestPaletteColorIndex(HPALETTE Palette, TColor Color)
{
    TPaletteEntry entries[256];
    const int n = PaletteManager().GetEntries(Palette, entries, 256);
    // Needed because the search below answers 0 for an empty list, which would look like a real
    // entry.
    if (n <= 0)
        return -1;
    return NearestPaletteIndexOf(entries, Color, n);
}

HPALETTE CreatePaletteFromQuads(const TRGBQuad* Quads, int Count)
{
    if (Count > 256)
        Count = 256;
    return PaletteManager().Acquire(Quads, Count < 0 ? 0 : Count);
}

TColor GetPaletteColor(HPALETTE Palette, int Index)
{
    TPaletteEntry entries[256];
    const int n = PaletteManager().GetEntries(Palette, entries, 256);
    // Also covers a handle that yields no entries, since no index is below 0 and at the same time
    // at least 0.
    if (Index < 0 || Index >= n)
        return -1;
    const TPaletteEntry& e = entries[Index];
    // Red 0x11, green 0x22, blue 0x33 give 0x332211.
    return TColor(e.peRed | (e.peGreen << 8) | (e.peBlue << 16));
}

int GetPaletteQuads(HPALETTE Palette, TRGBQuad* Quads)
{
    TPaletteEntry entries[256];
    const int n = PaletteManager().GetEntries(Palette, entries, 256);
    if (n <= 0)
        return 0;
    PaletteEntriesToQuads(entries, Quads, n);
    return n;
}

int MakeGrayRamp(TRGBQuad* Quads, int Bits)
{
    int count = 256, step = 1;
    // Each step is 255 / (count - 1), so the last grey is full white: 3 * 85 and 15 * 17 are both
    // 255.
    switch (Bits) {
    case 1:
        count = 2, step = 255;
        break;
    case 2:
        count = 4, step = 85;
        break;
    case 4:
        count = 16, step = 17;
        break;
    }
    for (int i = 0; i < count; ++i) {
        const auto v = uint8_t(i * step);
        Quads[i] = TRGBQuad{v, v, v, 0};
    }
    return count;
}

TPixelFormat PixelFormatOfBitCount(int Bits)
{
    switch (Bits) {
    case 1:
        return TPixelFormat::pf1bit;
    case 4:
        return TPixelFormat::pf4bit;
    case 8:
        return TPixelFormat::pf8bit;
    case 15:
        return TPixelFormat::pf15bit;
    case 16:
        return TPixelFormat::pf16bit;
    case 32:
        return TPixelFormat::pf32bit;
    }
    return TPixelFormat::pf24bit;
}

int BitCountOfPixelFormat(TPixelFormat Format)
{
    switch (Format) {
    case TPixelFormat::pf1bit:
        return 1;
    case TPixelFormat::pf4bit:
        return 4;
    case TPixelFormat::pf8bit:
        return 8;
    case TPixelFormat::pf15bit:
    // Shares 15 with pf15bit, so pfCustom does not survive a round trip: PixelFormatOfBitCount(15)
    // gives pf15bit.
    case TPixelFormat::pfCustom:
        return 15;
    case TPixelFormat::pf16bit:
        return 16;
    case TPixelFormat::pf32bit:
        return 32;
    default:
        return 24;
    }
}

}  // namespace kv
