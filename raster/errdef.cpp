#include "raster/errdef.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/pascal.h"
#include "platform/sysutils.h"

namespace kv {

namespace {

constexpr int FilterRows = 11;    // rows Y - 5 .. Y + 5
constexpr int FilterCentre = 5;
constexpr int GuardBytes = 15;    // five pixels on either side of a row

}  // namespace

std::unique_ptr<TFastDIB> FilterBitmap24(const TFastDIB& Image, TFilterCallback Callback, void* Data)
{
    if (Image.GetBitCount() != 24)
        throw Exception("BitmapFiletr accepts only 24Bit DIB");
    auto out = std::make_unique<TFastDIB>();
    out->SetSize(Image.GetWidth(), Image.Height, 0, 24);
    const size_t rowLen = size_t(Image.GetWidth()) * 3;
    FilterRows24(Image, Callback, Data,
                 [&](int32_t Y, const uint8_t* Row) { std::memcpy(out->Rows[size_t(Y)], Row, rowLen); });
    return out;
}

void FilterRows24(const TFastDIB& Image, TFilterCallback Callback, void* Data, const TFilteredRowSink& Sink)
{
    if (Image.GetBitCount() != 24)
        throw Exception("BitmapFiletr accepts only 24Bit DIB");
    const int32_t w = Image.GetWidth();
    const int32_t h = Image.Height;
    if (w == 0 || h == 0)
        return;

    const size_t rowLen = size_t(w) * 3;
    const size_t bufLen = rowLen + 2 * GuardBytes;
    std::vector<uint8_t> storage(bufLen * FilterRows);
    // buf[k] holds image row y - 5 + k; the oldest buffer is reused for each new row.
    std::array<uint8_t*, FilterRows> buf;
    for (int k = 0; k < FilterRows; ++k)
        buf[size_t(k)] = storage.data() + size_t(k) * bufLen;
    auto load = [&](uint8_t* b, int32_t y) {
        std::memset(b, 0, bufLen);
        if (y >= 0 && y < h)
            std::memcpy(b + GuardBytes, Image.Rows[size_t(y)], rowLen);
    };
    for (int k = 0; k < FilterRows; ++k)
        load(buf[size_t(k)], k - FilterCentre);

    std::array<uint8_t*, FilterRows> rows;
    std::vector<uint8_t> result(rowLen);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* dst = result.data();
        for (int32_t x = 0; x < w; ++x) {
            for (int k = 0; k < FilterRows; ++k)
                rows[size_t(k)] = buf[size_t(k)] + size_t(x) * 3;
            Callback(x, y, rows.data(), dst + size_t(x) * 3, Data);
        }
        Sink(y, dst);
        uint8_t* oldest = buf[0];
        for (int k = 0; k + 1 < FilterRows; ++k)
            buf[size_t(k)] = buf[size_t(k) + 1];
        buf[FilterRows - 1] = oldest;
        load(oldest, y + 1 + FilterCentre);
    }
}

namespace {

inline void Spread(uint8_t* p, int e, int weight)
{
    *p = uint8_t(ClampByte(int(*p) - Div(e * weight, 16)));
}

void FloydSteinberg(int32_t, int32_t, uint8_t* const* Rows, uint8_t* Pixel, void* Data)
{
    auto* q = static_cast<TQuantizeColor*>(Data);
    const uint8_t* cur = Rows[FilterCentre] + GuardBytes;
    const uint32_t color = (uint32_t(cur[2]) << 16) | (uint32_t(cur[1]) << 8) | cur[0];
    q->Quantize(Pixel, color);
    uint8_t* here = Rows[FilterCentre];
    uint8_t* below = Rows[FilterCentre + 1];
    for (int c = 0; c < 3; ++c) {
        const int e = int(Pixel[c]) - int(cur[c]);
        Spread(here + GuardBytes + 3 + c, e, 7);
        Spread(below + GuardBytes - 3 + c, e, 3);
        Spread(below + GuardBytes + c, e, 5);
        Spread(below + GuardBytes + 3 + c, e, 1);
    }
}

}  // namespace

std::unique_ptr<TFastDIB> ErrorDiffuse(const TFastDIB& Image, TQuantizeColor& Quantizer)
{
    return FilterBitmap24(Image, FloydSteinberg, &Quantizer);
}

void ErrorDiffuseRows(const TFastDIB& Image, TQuantizeColor& Quantizer, const TFilteredRowSink& Sink)
{
    FilterRows24(Image, FloydSteinberg, &Quantizer, Sink);
}

}  // namespace kv
