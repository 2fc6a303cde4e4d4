// The paint box: a control that shows a TDIB, at its own size, stretched, fitted or
// centred. Used by dialogs for previews.
#pragma once

#include <QImage>
#include <QWidget>

#include "raster/dib.h"

namespace kv {

// The image's rows as a 32-bit RGB image (palette images through the colour table of the
// store, 16- and 32-bit images through their channel format). Null for an empty bitmap.
QImage DIBToQImage(TDIB& Bitmap);

class TCustomDXPaintBox : public QWidget {
    Q_OBJECT

public:
    explicit TCustomDXPaintBox(QWidget* Owner = nullptr);
    ~TCustomDXPaintBox() override;

    bool GetAutoStretch() const { return autoStretch_; }
    void SetAutoStretch(bool Value);
    bool GetCenter() const { return center_; }
    void SetCenter(bool Value);
    bool GetKeepAspect() const { return keepAspect_; }
    void SetKeepAspect(bool Value);
    bool GetStretch() const { return stretch_; }
    void SetStretch(bool Value);
    int GetViewWidth() const { return viewWidth_; }
    void SetViewWidth(int Value);   // negative values become 0
    int GetViewHeight() const { return viewHeight_; }
    void SetViewHeight(int Value);  // negative values become 0

    // The own bitmap; SetDIB shares the given bitmap's store.
    TDIB& GetDIB() { return dib_; }
    void SetDIB(const TDIB* Value);

    // The palette of the bitmap (0 above 8 bits).
    HPALETTE GetPalette() { return dib_.GetPalette(); }

    // Where and how large the image is drawn in the current client area (empty for an
    // empty bitmap).
    TRect GetDrawRect() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    virtual void Paint();

private:
    TDIB dib_;
    bool autoStretch_ = false;
    bool center_ = false;
    bool keepAspect_ = false;
    bool stretch_ = false;
    int viewWidth_ = 0;
    int viewHeight_ = 0;
};

class TDXPaintBox : public TCustomDXPaintBox {
    Q_OBJECT
    Q_PROPERTY(bool AutoStretch READ GetAutoStretch WRITE SetAutoStretch)
    Q_PROPERTY(bool Center READ GetCenter WRITE SetCenter)
    Q_PROPERTY(bool KeepAspect READ GetKeepAspect WRITE SetKeepAspect)
    Q_PROPERTY(bool Stretch READ GetStretch WRITE SetStretch)
    Q_PROPERTY(int ViewWidth READ GetViewWidth WRITE SetViewWidth)
    Q_PROPERTY(int ViewHeight READ GetViewHeight WRITE SetViewHeight)

public:
    using TCustomDXPaintBox::TCustomDXPaintBox;
};

}  // namespace kv
