// Floyd-Steinberg error diffusion over a neighbourhood filter driver for 24-bit images.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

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

// Receives row Y of a filter's results (3 x width bytes), valid until the call returns.
using TFilteredRowSink = std::function<void(int32_t Y, const uint8_t* Row)>;

// FilterBitmap24 handing each finished row to Sink instead of keeping a whole image.
void FilterRows24(const TFastDIB& Image, TFilterCallback Callback, void* Data, const TFilteredRowSink& Sink);

// The colour an input colour (0x00RRGGBB) is replaced by, written as blue, green, red.
class TQuantizeColor {
public:
    virtual ~TQuantizeColor() = default;
    virtual void Quantize(uint8_t* Pixel, uint32_t Color) = 0;
};

// Floyd-Steinberg diffusion (7, 3, 5, 1 sixteenths, rows left to right) of a 24-bit image
// onto the colours Quantizer chooses; returns the 24-bit image of the chosen colours.
std::unique_ptr<TFastDIB> ErrorDiffuse(const TFastDIB& Image, TQuantizeColor& Quantizer);
// ErrorDiffuse handing each row of chosen colours to Sink.
void ErrorDiffuseRows(const TFastDIB& Image, TQuantizeColor& Quantizer, const TFilteredRowSink& Sink);

}  // namespace kv
