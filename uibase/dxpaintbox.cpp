// The paint box that shows a TDIB at its own size, stretched, fitted or centred.
#include "uibase/dxpaintbox.h"

#include <QPainter>

#include <algorithm>
#include <exception>

#include "platform/pascal.h"
#include "raster/dib.h"
#include "raster/dibshared.h"
#include "raster/pixeltraits.h"

namespace kv {

// Shows a TDIB in a widget. GetDrawRect works out size and place from the switches, the view size
// and the current client area, and Paint converts the bitmap with DIBToQImage and draws it into
// that rectangle. No converted image is kept, so a change of the bitmap or the widget's size takes
// effect at the next paint. The setters only store their value and ask for a repaint.
QImage DIBToQImage(TDIB& Bitmap)
{
    Bitmap.Expand();
    const int w = Bitmap.Width, h = Bitmap.Height;
    if (Bitmap.GetEmpty() || w <= 0 || h <= 0)
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return image;

    // The store's colour table comes first; the bitmap's own field serves only when there is no
    // store.
    const TDIBSharedImage* store = Bitmap.GetImage();
    uint32_t lut[256];
    ColorTableValues(store ? store->ColorTable : Bitmap.ColorTable, lut);
    const TRowFormat format = MakeRowFormat(Bitmap.BitCount, Bitmap.ImageChannelFormat, lut);

    for (int y = 0; y < h; ++y) {
        const uint8_t* row = Bitmap.GetScanLineReadOnly(y);
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // A row that cannot be had becomes black, and the remaining rows are still converted.
        if (row == nullptr)
            std::fill(out, out + w, 0u);
        else
            DecodeRowAt(row, w, format, out);
        // Format_RGB32 expects 0xFF in the top byte, so a decoded 0x123456 has to become
        // 0xFF123456.
        for (int x = 0; x < w; ++x)
            out[x] |= 0xFF000000u;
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
    // Clamped before the comparison, so -3 on a box already at 0 causes no repaint.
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
    dib_.Assign(Value);
    update();
}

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
        // The smaller ratio wins, so both sides fit. For 10 x 5 in 25 x 25 it is min(2.5, 5) =
        // 2.5, giving 25 and 12.5, which rounds to the even 12.
        const float s = std::min(float(cw) / float(iw), float(ch) / float(ih));
        w = int(Round(double(iw) * double(s)));
        h = int(Round(double(ih) * double(s)));
    };

    // The view size goes before AutoStretch, and AutoStretch before Stretch. KeepAspect matters
    // only together with Stretch.
    if (viewWidth_ > 0 || viewHeight_ > 0) {
        w = viewWidth_ > 0 ? viewWidth_ : iw;
        h = viewHeight_ > 0 ? viewHeight_ : ih;
    } else if (autoStretch_) {
        // AutoStretch only shrinks: an image that fits in both directions keeps its size.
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
        // An image larger than the client area gets a negative offset, (20 - 30) / 2 = -5, and is
        // cut off evenly on both sides.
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
    if (r.IsEmpty())
        return;
    const QImage image = DIBToQImage(dib_);
    if (image.isNull())
        return;
    // The painter is opened only after the conversion, so an exception or a null image leaves
    // before any painting has begun.
    QPainter painter(this);
    // At equal size the image is drawn from its corner point, without scaling.
    if (r.Width() == image.width() && r.Height() == image.height())
        painter.drawImage(QPoint(r.Left, r.Top), image);
    else
        painter.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
}

}  // namespace kv
