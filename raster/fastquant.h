// The direct depth converter: moves pixels between two TFastDIB buffers of any depth
// (1, 4, 8, 16, 24, 32 bits), counting colours, reducing them with a box splitter over a
// 32 x 64 x 32 presence grid and diffusing the error where asked.
//
// Every function takes a destination that is already sized (width and height of the
// source) with the wanted bit count and format code, and raises EInvalidGraphicOperation
// when the two buffers do not fit together. 32-bit buffers hold 8-8-8 pixels; 16-bit
// buffers any layout their format code gives. Error diffusion scans rows in serpentine
// order (row 0 left to right, the next right to left, ...), with colours held in
// sixteenths and weights 7, 3, 5, 1.
#pragma once

#include <cstdint>

#include "raster/fastdib.h"

namespace kv {

// One box of the box quantiser: lowest and highest red (0-31), green (0-63) and blue
// (0-31) cell.
struct TQuantBox {
    uint8_t RedLow, RedHigh, GreenLow, GreenHigh, BlueLow, BlueHigh;
};

// Cell of a colour in the presence grid: (red shr 3) x 2048 + (green shr 2) x 32 + blue shr 3.
constexpr int32_t QuantCellOf(uint32_t R, uint32_t G, uint32_t B) { return int32_t((R >> 3) << 11 | (G >> 2) << 5 | (B >> 3)); }

// Fills Dest from Source, choosing the steps by the destination's depth, the number of
// distinct source values and MaxIndex, the highest palette index a paletted result may use
// (taken within 1 .. 2^depth - 1 there; ignored above 8 bits).
void FastQuantConvert(TFastDIB& Dest, const TFastDIB& Source, bool Dither, int32_t MaxIndex);

// The box quantiser into an 8-bit Dest, at most MaxIndex + 1 boxes (MaxIndex taken within
// 1 .. 255); the palette is the boxes' centres, the entries after the last box black.
// QuantizeBoxes8 reads an 8-bit source through its colour table, QuantizeBoxes24 and
// QuantizeBoxes32 direct colours.
void QuantizeBoxes8(TFastDIB& Dest, const TFastDIB& Source, bool Dither, int32_t MaxIndex);
void QuantizeBoxes24(TFastDIB& Dest, const TFastDIB& Source, bool Dither, int32_t MaxIndex);
void QuantizeBoxes32(TFastDIB& Dest, const TFastDIB& Source, bool Dither, int32_t MaxIndex);

// Direct conversions into a Dest of the named depth from a source of any depth. Palette
// indexes are expanded through the source's colour table; colours that become palette
// entries are numbered by first appearance (rows top to bottom, left to right).
// From 4 and 8 bits ConvertTo1 keeps entries 0 and 1 and gives index 0 to index 0 and 1 to
// every other index; a source that uses at most two indexes, one of them above 1, gets
// those two (lower first) as its entries instead, so that no colour is lost.
// ConvertTo4 and ConvertTo8 from direct colours hold at most 16 or 256 colours; any
// further colour takes its nearest entry.
void ConvertTo1(TFastDIB& Dest, const TFastDIB& Source);
void ConvertTo4(TFastDIB& Dest, const TFastDIB& Source);
void ConvertTo8(TFastDIB& Dest, const TFastDIB& Source);
void ConvertTo16(TFastDIB& Dest, const TFastDIB& Source);
void ConvertTo24(TFastDIB& Dest, const TFastDIB& Source);
// 24-bit sources leave the fourth byte as it was in Dest.
void ConvertTo32(TFastDIB& Dest, const TFastDIB& Source);

// Dithered reduction of 24- and 32-bit sources to a 16-bit Dest: each channel rounds to its
// nearest level (halves up, capped at the top) and the error is diffused.
void DitherTo16From24(TFastDIB& Dest, const TFastDIB& Source);
void DitherTo16From32(TFastDIB& Dest, const TFastDIB& Source);

}  // namespace kv
