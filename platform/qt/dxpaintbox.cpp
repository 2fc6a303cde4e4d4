/*
 * Turns a DIB into a 32-bit QImage and paints it in a widget, placed and scaled by the widget's
 * options. The setters only store a value and ask for a repaint with update(); the work happens
 * when Qt delivers the paint event. Paint then takes the target from GetDrawRect, converts the
 * bitmap afresh and lets QPainter scale it when the sizes differ. No converted image is kept
 * between paints, so every repaint costs a full conversion.
 */
#include "platform/qt/dxpaintbox.h"

#include <QPainter>

#include <algorithm>
#include <exception>

#include "platform/pascal.h"
#include "raster/dib.h"
#include "raster/dibshared.h"

namespace kv {

QImage DIBToQImage(TDIB& Bitmap)
{
    Bitmap.Expand();
    const int w = Bitmap.Width, h = Bitmap.Height;
    if (Bitmap.GetEmpty() || w <= 0 || h <= 0)
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return image;

    const TDIBSharedImage* store = Bitmap.GetImage();
    const TColorTable& table = store ? store->ColorTable : Bitmap.ColorTable;
    // Sized for every value a byte can hold, so an 8-bit index needs no range check; 1-bit and
    // 4-bit pixels use the first 2 or 16 entries. The top byte is set because Format_RGB32 expects
    // 0xFFRRGGBB.
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = 0xFF000000u | RGBQuadValue(table[size_t(i)]);
    const TChannelFormat& format = Bitmap.ImageChannelFormat;
    const int bits = Bitmap.BitCount;

    for (int y = 0; y < h; ++y) {
        const uint8_t* row = Bitmap.GetScanLineReadOnly(y);
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // A row that cannot be had is painted black, as QImage leaves new pixels uninitialised.
        if (row == nullptr) {
            std::fill(out, out + w, 0xFF000000u);
            continue;
        }
        uint8_t r, g, b;
        switch (bits) {
        case 1:
            // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 shifted right by
            // 5.
            for (int x = 0; x < w; ++x)
                out[x] = lut[(row[x >> 3] >> (7 - (x & 7))) & 1u];
            break;
        case 4:
            // Even x takes the high half of the byte, odd x the low half.
            for (int x = 0; x < w; ++x)
                out[x] = lut[(x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4)];
            break;
        case 8:
            for (int x = 0; x < w; ++x)
                out[x] = lut[row[x]];
            break;
        case 16:
            for (int x = 0; x < w; ++x) {
                // Low byte first: the bytes 0x34 0x12 make the pixel value 0x1234.
                UnpackPixel(format, uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8), r, g, b);
                out[x] = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
            }
            break;
        case 24:
            for (int x = 0; x < w; ++x) {
                // The bytes lie blue, green, red. The offset is computed in 64 bits so that x * 3
                // cannot overflow an int.
                const uint8_t* p = row + int64_t(x) * 3;
                out[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            }
            break;
        case 32:
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = row + int64_t(x) * 4;
                UnpackPixel(format,
                            uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24),
                            r, g, b);
                out[x] = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
            }
            break;
        default:
            std::fill(out, out + w, 0xFF000000u);
            break;
        }
    }
    return image;
}

// ---------------------------------------------------------------------------

TCustomDXPaintBox::TCustomDXPaintBox(QWidget* Owner) : QWidget(Owner)
{
    resize(105, 105);
}

TCustomDXPaintBox::~TCustomDXPaintBox() = default;

void TCustomDXPaintBox::SetAutoStretch(bool Value)
{
    if (autoStretch_ != Value) {
        autoStretch_ = Value;
        update();
    }
}

void TCustomDXPaintBox::SetCenter(bool Value)
{
    if (center_ != Value) {
        center_ = Value;
        update();
    }
}

void TCustomDXPaintBox::SetKeepAspect(bool Value)
{
    if (keepAspect_ != Value) {
        keepAspect_ = Value;
        update();
    }
}

void TCustomDXPaintBox::SetStretch(bool Value)
{
    if (stretch_ != Value) {
        stretch_ = Value;
        update();
    }
}

void TCustomDXPaintBox::SetViewWidth(int Value)
{
    // A negative size becomes 0, which GetDrawRect reads as "not set".
    Value = std::max(Value, 0);
    if (viewWidth_ != Value) {
        viewWidth_ = Value;
        update();
    }
}

void TCustomDXPaintBox::SetViewHeight(int Value)
{
    Value = std::max(Value, 0);
    if (viewHeight_ != Value) {
        viewHeight_ = Value;
        update();
    }
}

void TCustomDXPaintBox::SetDIB(const TDIB* Value)
{
    // Nothing is compared here: a repaint is asked for even when the same DIB is set again, as its
    // pixels may differ.
    dib_.Assign(Value);
    update();
}

// The first rule that applies decides the size: a view width or height, then autoStretch_, then
// stretch_, else the image's own size. Centring comes last because it needs the final size.
TRect TCustomDXPaintBox::GetDrawRect() const
{
    if (dib_.GetEmpty())
        return TRect{};
    const int iw = dib_.Width, ih = dib_.Height;
    const int cw = width(), ch = height();
    int w = iw, h = ih;

    // The image scaled to fit the client area, keeping its aspect (enlarging too). The
    // scale is a single; the products with it are exact, not rounded to single again.
    auto fit = [&] {
        // The smaller ratio makes both sides fit: a 400x300 image in a 200x200 widget gets s = 0.5
        // and becomes 200x150.
        const float s = std::min(float(cw) / float(iw), float(ch) / float(ih));
        w = int(Round(double(iw) * double(s)));
        h = int(Round(double(ih) * double(s)));
    };

    if (viewWidth_ > 0 || viewHeight_ > 0) {
        // A side that is not set keeps the image's own length, so setting just one changes the
        // aspect.
        w = viewWidth_ > 0 ? viewWidth_ : iw;
        h = viewHeight_ > 0 ? viewHeight_ : ih;
    } else if (autoStretch_) {
        // Runs only when a side is too long for the widget, so this mode shrinks and never
        // enlarges.
        if (cw < iw || ch < ih)
            fit();
    } else if (stretch_) {
        if (keepAspect_)
            fit();
        else {
            w = cw;
            h = ch;
        }
    }

    int x = 0, y = 0;
    if (center_) {
        // Negative when the image is larger than the widget, which crops both edges about equally:
        // a difference of -5 gives -2.
        x = Div(cw - w, 2);
        y = Div(ch - h, 2);
    }
    return TRect{x, y, x + w, y + h};
}

void TCustomDXPaintBox::paintEvent(QPaintEvent*)
{
    // Nothing may leave an event handler: a bitmap whose rows cannot be had draws nothing.
    try {
        Paint();
    } catch (const std::exception&) {
    }
}

void TCustomDXPaintBox::Paint()
{
    const TRect r = GetDrawRect();
    // Also met by very thin images: 1000x1 fitted into 100x100 has a height of 0.1, rounded to 0.
    if (r.IsEmpty())
        return;
    const QImage image = DIBToQImage(dib_);
    if (image.isNull())
        return;
    QPainter painter(this);
    if (r.Width() == image.width() && r.Height() == image.height())
        painter.drawImage(QPoint(r.Left, r.Top), image);
    else
        painter.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
}

}  // namespace kv
