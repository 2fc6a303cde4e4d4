// The widgets of the image window's view: the big scroll box (two bars and the grip over a
// virtual content, its arithmetic in editor/pntbox.h) and the paint box that shows the view
// surface with the overlays drawn on the way to the screen.
#pragma once

#include <functional>
#include <vector>

#include <QImage>
#include <QWidget>

#include "editor/pntbox.h"
#include "raster/dibsfc.h"

class QScrollBar;
class QPainter;

namespace kv {

class TGripPanel;

class TBigScrollBox : public QWidget {
    Q_OBJECT
public:
    // Model is the owner's (it outlives the widget).
    explicit TBigScrollBox(TBigScrollBoxModel& AModel, QWidget* Parent = nullptr);

    TBigScrollBoxModel& Model;
    // Shows the model's bars, grip and positions.
    void ApplyBars();
    // A bar moved (by the user or the model).
    std::function<void()> OnScroll;
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    QScrollBar* horz_ = nullptr;
    QScrollBar* vert_ = nullptr;
    TGripPanel* grip_ = nullptr;
    bool applying_ = false;
};

class TDXPaintBoxEx : public QWidget {
    Q_OBJECT
public:
    explicit TDXPaintBoxEx(QWidget* Parent = nullptr);

    // The rendered view (rows top-down); the widget never changes it.
    TDIBSurface OverlaySurface;
    // Draws the overlays on the way to the screen, on a copy of the exposed part, never into
    // OverlaySurface; HasOverlay says whether there is any (without, the view is shown as it lies).
    std::function<void(QPainter&)> OnOverlayPaint;
    std::function<bool()> HasOverlay;
    // The view's rows as a display image (no copy); null when the surface is empty.
    QImage ViewImage() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

// The guide pattern: 32 x 32, black where (x - y) is a multiple of 4, else white.
QImage MakeGuidePattern();
// Guide lines XORed with the pattern tiled from the paint box's origin, and an ellipse outline
// that inverts what lies under it (cosmetic one-pixel pen, no antialiasing), within Limit.
void PaintGuides(QPainter& Painter, const std::vector<TRect>& Lines, const TRect& Ellipse, const QImage& Pattern,
                 const QRect& Limit);

// The size grip at the corner of the two bars: a left drag sizes the image window from its
// bottom-right corner while Active and the window is in its normal state.
class TGripPanel : public QWidget {
public:
    explicit TGripPanel(QWidget* Parent);
    bool GripActive = false;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    QWidget* SizedWindow() const;
    bool dragging_ = false;
    QPoint start_;
    QSize startSize_;
};

}  // namespace kv
