// Floyd-Steinberg error diffusion over a neighbourhood filter driver for 24-bit images.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/pascal.h"
#include "raster/fastdib.h"

namespace kv {

// Per-pixel callback of FilterBitmap24. Rows[0..10] hold image rows Y - 5 .. Y + 5, each
// advanced by 3 x X, so Rows[k] + 15 is pixel X of that row (Rows[5] the current row,
// Rows[6] the next); pixels outside the image read as zero. The callback writes the output
// pixel (blue, green, red) to Pixel and may change the buffered rows for later pixels.
using TFilterCallback = void (*)(int32_t X, int32_t Y, uint8_t* const* Rows, uint8_t* Pixel, void* Data);

// Runs Callback over every pixel of a 24-bit image (rows top to bottom, pixels left to
// right) and returns the new 24-bit image of its results. Raises Exception
// "BitmapFiletr accepts only 24Bit DIB" for any other depth.
std::unique_ptr<TFastDIB> FilterBitmap24(const TFastDIB& Image, TFilterCallback Callback, void* Data);

// Raises the error of FilterBitmap24 unless Image is 24-bit.
void CheckFilterBitCount(const TFastDIB& Image);

// The colour an input colour (0x00RRGGBB) is replaced by, written as blue, green, red.
class TQuantizeColor {
public:
    virtual ~TQuantizeColor() = default;
    virtual void Quantize(uint8_t* Pixel, uint32_t Color) = 0;
};

// Floyd-Steinberg diffusion (7, 3, 5, 1 sixteenths, rows left to right) of a 24-bit image
// onto the colours Quantizer chooses; returns the 24-bit image of the chosen colours.
std::unique_ptr<TFastDIB> ErrorDiffuse(const TFastDIB& Image, TQuantizeColor& Quantizer);

namespace errdef_detail {

// A channel value after losing Weight sixteenths of Error.
inline int Spread(int Value, int Error, int Weight)
{
    return ClampByte(Value - Div(Error * Weight, 16));
}

// Diffuses one row. Cur is the row with the errors of the row above already spread in,
// Next the row below, which gathers this row's errors; both hold a guard pixel before the
// row and two after it, whose contents are never used. Out receives the chosen colours.
// The current pixel and the three pixels below it that are still gathering stay in
// registers, so each pixel waits only on the one before it.
template <typename TQuantizer>
void DiffuseRow(TQuantizer& Quantizer, const uint8_t* Cur, uint8_t* Next, uint8_t* Out, int32_t Width)
{
    int here[3], left[3], below[3], right[3];
    for (int c = 0; c < 3; ++c) {
        here[c] = Cur[c];
        left[c] = 0;
        below[c] = Next[c];
        right[c] = Next[3 + c];
    }
    for (int32_t x = 0; x < Width; ++x) {
        uint8_t chosen[3] = {};
        Quantizer.Quantize(chosen, uint32_t(here[2]) << 16 | uint32_t(here[1]) << 8 | uint32_t(here[0]));
        const uint8_t* ahead = Cur + size_t(x) * 3 + 3;
        uint8_t* done = Next + size_t(x) * 3 - 3;
        const uint8_t* coming = Next + size_t(x) * 3 + 6;
        for (int c = 0; c < 3; ++c) {
            const int e = int(chosen[c]) - here[c];
            Out[size_t(x) * 3 + size_t(c)] = chosen[c];
            here[c] = Spread(ahead[c], e, 7);
            done[c] = uint8_t(Spread(left[c], e, 3));
            left[c] = Spread(below[c], e, 5);
            below[c] = Spread(right[c], e, 1);
            right[c] = coming[c];
        }
    }
    uint8_t* last = Next + size_t(Width) * 3 - 3;
    for (int c = 0; c < 3; ++c)
        last[c] = uint8_t(left[c]);
}

}  // namespace errdef_detail

// ErrorDiffuse handing each row of chosen colours to Sink(Y, Row) (blue, green, red;
// 3 x width bytes, valid until Sink returns) instead of keeping a whole image: only the
// current row, the row below and the output row are held. Quantizer's own type is used
// for its lookup, so a final quantiser class is called directly and inlined into the
// row loop.
template <typename TQuantizer, typename TSink>
void DiffuseRows(const TFastDIB& Image, TQuantizer& Quantizer, TSink&& Sink)
{
    CheckFilterBitCount(Image);
    const int32_t w = Image.GetWidth();
    const int32_t h = Image.Height;
    if (w == 0 || h == 0)
        return;
    const size_t rowLen = size_t(w) * 3;
    const size_t bufLen = rowLen + 9;  // a guard pixel before the row, two after it
    const auto storage = std::make_unique<uint8_t[]>(bufLen * 2 + rowLen);
    uint8_t* cur = storage.get() + 3;
    uint8_t* next = cur + bufLen;
    uint8_t* out = storage.get() + 2 * bufLen;
    std::memcpy(cur, Image.Rows[0], rowLen);
    for (int32_t y = 0; y < h; ++y) {
        // Below the last row the errors go to a row of zeros and are dropped.
        if (y + 1 < h)
            std::memcpy(next, Image.Rows[size_t(y) + 1], rowLen);
        else
            std::memset(next, 0, rowLen);
        errdef_detail::DiffuseRow(Quantizer, cur, next, out, w);
        Sink(y, static_cast<const uint8_t*>(out));
        std::swap(cur, next);
    }
}

}  // namespace kv
