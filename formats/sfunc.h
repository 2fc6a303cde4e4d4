// Small palette and row routines shared by the PNG codec and the document, palette and
// export code: row sizes, nearest palette entries, palettes from colour quads, grey ramps
// and the mapping between bit counts and pixel formats.
#pragma once

#include <cstdint>

#include "platform/classes.h"
#include "platform/types.h"

namespace kv {

// Pixel formats of a bitmap as the codec names them; pfCustom is 16-bit 5-5-5.
enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// (Width x Bits + 7) / 8 rounded up to a multiple of 4, in 64 bits.
int64_t GetRowBytes(int64_t Width, int Bits);

inline int IntMin(int A, int B) { return A < B ? A : B; }
inline int IntMax(int A, int B) { return A > B ? A : B; }

// Index of the entry nearest to Color (red in the low byte) by the system's one rule
// (GetNearestPaletteIndex, raster/dib.h: smallest squared distance, the first of equal
// distances); an empty list gives 0.
int NearestPaletteIndexOf(const TPaletteEntry* Entries, TColor Color, int Count);
// The same over up to 256 entries of a palette handle; -1 when it yields none.
int GetNearestPaletteColorIndex(HPALETTE Palette, TColor Color);
// A palette handle (from the palette cache) made from Count colour quads, flags 0;
// the caller releases it through PaletteManager().Release.
HPALETTE CreatePaletteFromQuads(const TRGBQuad* Quads, int Count);
// The colour (red in the low byte) of one entry; -1 when it cannot be read.
TColor GetPaletteColor(HPALETTE Palette, int Index);
// Copies up to 256 entries into Quads; returns the count.
int GetPaletteQuads(HPALETTE Palette, TRGBQuad* Quads);
// Evenly spaced greys: 1 bit 2 entries, 2 bits 4, 4 bits 16, anything else 256; returns
// the count. Quads must hold 256 entries.
int MakeGrayRamp(TRGBQuad* Quads, int Bits);

TPixelFormat PixelFormatOfBitCount(int Bits);
int BitCountOfPixelFormat(TPixelFormat Format);

}  // namespace kv
