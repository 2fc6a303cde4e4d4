// The PNG row filters, and the zlib streams the PNG chunk streams use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/zlibstreams.h"

namespace kv {

enum TPNGFilter : uint8_t { pfNone = 0, pfSub = 1, pfUp = 2, pfAverage = 3, pfPaeth = 4 };

// Undoes filter Type (0..4) on Count bytes of Row in place, Prev being the unfiltered
// previous row (all zero before the first), Bpp the whole-pixel byte distance (>= 1).
void UnfilterRow(int Type, uint8_t* Row, const uint8_t* Prev, int64_t Count, int Bpp);
// Filters Count bytes of Raw with Type into Out[1..Count] and puts Type into Out[0].
void FilterRow(int Type, const uint8_t* Raw, const uint8_t* Prev, uint8_t* Out, int64_t Count, int Bpp);
// How well a filtered row (its filter-type byte first, N bytes in all) is expected to
// compress: -1 for rows of at most 8 distinct byte values or one value in 90 % of the
// bytes, else higher for better; BitsPerPixel is the PNG row's.
int ScoreFilteredRow(const uint8_t* Row, int64_t N, int BitsPerPixel);

// The inflater and deflater of the chunk streams are the program's one pair of zlib loops.
using TGLDZInflater = TZInflater;
using TGLDZDeflater = TZDeflater;

}  // namespace kv
