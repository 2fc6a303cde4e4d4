// Floyd-Steinberg error diffusion of 24-bit images.
#include "raster/errdef.h"

#include <array>
#include <vector>

#include "platform/sysutils.h"

namespace kv {

namespace {

// Each callback sees eleven zero-padded working rows rather than the image itself, so it can
// change pixels still to come while the source stays untouched.
constexpr int FilterRows = 11;    // rows Y - 5 .. Y + 5
constexpr int FilterCentre = 5;
constexpr int GuardBytes = 15;    // five pixels on either side of a row

}  // namespace

void CheckFilterBitCount(const TFastDIB& Image)
{
    if (Image.GetBitCount() != 24)
        throw Exception("BitmapFiletr accepts only 24Bit DIB");
}

std::unique_ptr<TFastDIB> FilterBitmap24(const TFastDIB& Image, TFilterCallback Callback, void* Data)
{
    // Checked before anything is allocated, because each offset below steps three bytes per pixel.
    CheckFilterBitCount(Image);
    const int32_t w = Image.GetWidth();
    const int32_t h = Image.Height;
    auto out = std::make_unique<TFastDIB>();
    out->SetSize(w, h, 0, 24);
    if (w == 0 || h == 0)
        return out;

    const size_t rowLen = size_t(w) * 3;
    const size_t bufLen = rowLen + 2 * GuardBytes;
    std::vector<uint8_t> storage(bufLen * FilterRows);
    // buf[k] holds image row y - 5 + k; the oldest buffer is reused for each new row.
    std::array<uint8_t*, FilterRows> buf;
    for (int k = 0; k < FilterRows; ++k)
        buf[size_t(k)] = storage.data() + size_t(k) * bufLen;
    // Clearing the whole buffer first removes the previous row and any changes the callback made,
    // guard bytes included. Rows outside the image stay zero.
    auto load = [&](uint8_t* b, int32_t y) {
        std::memset(b, 0, bufLen);
        if (y >= 0 && y < h)
            std::memcpy(b + GuardBytes, Image.Rows[size_t(y)], rowLen);
    };
    // For y = 0, buffers 0 to 4 are zero rows, buffer 5 holds row 0 and buffer 10 holds row 5 if
    // there is one.
    for (int k = 0; k < FilterRows; ++k)
        load(buf[size_t(k)], k - FilterCentre);

    std::array<uint8_t*, FilterRows> rows;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* dst = out->Rows[size_t(y)];
        for (int32_t x = 0; x < w; ++x) {
            // The guard is not skipped here, so Rows[k] + 0 is pixel x - 5 and Rows[k] + 30 is
            // pixel x + 5. At x = w - 1 the latter ends exactly at bufLen.
            for (int k = 0; k < FilterRows; ++k)
                rows[size_t(k)] = buf[size_t(k)] + size_t(x) * 3;
            Callback(x, y, rows.data(), dst + size_t(x) * 3, Data);
        }
        // Only pointers move, so the callback's changes to the rows below survive. After y = 0 the
        // freed buffer receives row 6.
        uint8_t* oldest = buf[0];
        for (int k = 0; k + 1 < FilterRows; ++k)
            buf[size_t(k)] = buf[size_t(k) + 1];
        buf[FilterRows - 1] = oldest;
        load(oldest, y + 1 + FilterCentre);
    }
    return out;
}

std::unique_ptr<TFastDIB> ErrorDiffuse(const TFastDIB& Image, TQuantizeColor& Quantizer)
{
    CheckFilterBitCount(Image);
    auto out = std::make_unique<TFastDIB>();
    out->SetSize(Image.GetWidth(), Image.Height, 0, 24);
    const size_t rowLen = size_t(Image.GetWidth()) * 3;
    // Row is reused once the sink returns, so its bytes are copied out here.
    DiffuseRows(Image, Quantizer, [&](int32_t Y, const uint8_t* Row) { std::memcpy(out->Rows[size_t(Y)], Row, rowLen); });
    return out;
}

}  // namespace kv
