// The big scroll box, its size grip and the paint box of the image window's view.
#include "editor/qt/pntbox.h"

#include <QImage>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace kv {

// These widgets show the image view, scroll it and size its window. Scroll bar moves go to the
// model, whose OnScroll runs ApplyBars to copy its state back into the bars and then calls the
// owner; applying_ stops that copy from returning to the model as user input. The grip turns a
// drag into a new size for the enclosing window. The paint box wraps its surface's rows in an
// image and draws the exposed part, with overlays on a temporary copy. PaintGuides inverts pixels
// under guide lines and an ellipse, using a pattern such as MakeGuidePattern builds.
TBigScrollBox::TBigScrollBox(TBigScrollBoxModel& AModel, QWidget* Parent) : QWidget(Parent), Model(AModel)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    horz_ = new QScrollBar(Qt::Horizontal, this);
    vert_ = new QScrollBar(Qt::Vertical, this);
    grip_ = new TGripPanel(this);
    for (QWidget* w : {static_cast<QWidget*>(horz_), static_cast<QWidget*>(vert_), static_cast<QWidget*>(grip_)}) {
        w->setFocusPolicy(Qt::NoFocus);
        w->hide();
    }
    // The style's bar thickness goes into the model first, as ApplyBars reads it back to size the
    // grip.
    Model.SetBarSize(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    Model.OnScroll = [this] {
        ApplyBars();
        if (OnScroll)
            OnScroll();
    };
    connect(horz_, &QScrollBar::valueChanged, this, [this](int V) {
        if (!applying_)
            Model.SetHorzPosition(V);
    });
    connect(vert_, &QScrollBar::valueChanged, this, [this](int V) {
        if (!applying_)
            Model.SetVertPosition(V);
    });
}

void TBigScrollBox::ApplyBars()
{
    applying_ = true;
    auto apply = [](QScrollBar* Bar, const TScrollBarState& S) {
        Bar->setVisible(S.Visible);
        Bar->setGeometry(S.Bounds.Left, S.Bounds.Top, S.Bounds.Width(), S.Bounds.Height());
        // The range must precede the value, or setValue would clamp to the old maximum. With the
        // bar at 500 and a new Max of 200, setRange itself moves the value to 200 and emits
        // valueChanged, which applying_ keeps from the model.
        Bar->setRange(0, S.Max);
        Bar->setSingleStep(S.SmallChange);
        Bar->setPageStep(S.LargeChange);
        Bar->setValue(S.Position);
        Bar->raise();
    };
    apply(horz_, Model.HorzBar);
    apply(vert_, Model.VertBar);
    const int s = Model.GetBarSize();
    grip_->setGeometry(width() - s, height() - s, s, s);
    grip_->setVisible(Model.GripShown);
    grip_->GripActive = Model.GripActive;
    grip_->raise();
    grip_->update();
    applying_ = false;
}

void TBigScrollBox::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    Model.SetBounds(width(), height());
    ApplyBars();
    if (OnResize)
        OnResize();
}

// ---- The size grip ----

TGripPanel::TGripPanel(QWidget* Parent) : QWidget(Parent)
{
    setObjectName("Grip");
    setAutoFillBackground(true);
    setCursor(Qt::SizeFDiagCursor);
}

// Climbs from the parent to the nearest MDI subwindow or top-level window; null when the grip has
// no parent.
QWidget* TGripPanel::SizedWindow() const
{
    QWidget* w = parentWidget();
    while (w && !qobject_cast<QMdiSubWindow*>(w) && !w->isWindow())
        w = w->parentWidget();
    return w;
}

void TGripPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QWidget* w = SizedWindow();
    if (!GripActive || !w || w->isMaximized() || w->isMinimized())
        return;
    // Three diagonal ridges in the bottom-right corner.
    const int s = std::min(width(), height());
    // With s = 16 the ridges cut the corner at d = 4, 8 and 12, each a light line with a dark one
    // a pixel nearer the corner.
    for (int k = 1; k <= 3; ++k) {
        const int d = k * s / 4;
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(width() - d, height() - 1, width() - 1, height() - d);
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(width() - d + 1, height() - 1, width() - 1, height() - d + 1);
    }
}

void TGripPanel::mousePressEvent(QMouseEvent* Event)
{
    QWidget* w = SizedWindow();
    // The same conditions hide the ridges in paintEvent, so a grip without ridges starts no drag.
    if (Event->button() != Qt::LeftButton || !GripActive || !w || w->isMaximized() || w->isMinimized()) {
        QWidget::mousePressEvent(Event);
        return;
    }
    dragging_ = true;
    start_ = Event->globalPosition().toPoint();
    startSize_ = w->size();
}

void TGripPanel::mouseMoveEvent(QMouseEvent* Event)
{
    QWidget* w = SizedWindow();
    if (!dragging_ || !w)
        return;
    // Global coordinates are needed because the grip moves with the window it sizes. The offset
    // counts from the press, so stopping at the minimum size builds up no error.
    const QPoint d = Event->globalPosition().toPoint() - start_;
    w->resize(std::max(w->minimumWidth(), startSize_.width() + d.x()),
              std::max(w->minimumHeight(), startSize_.height() + d.y()));
}

void TGripPanel::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

// ---- The paint box ----

TDXPaintBoxEx::TDXPaintBoxEx(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

QImage TDXPaintBoxEx::ViewImage() const
{
    // Only 24-bit rows with a positive step match the image format below. The image borrows the
    // surface's memory, so it must not outlive or span a change of that store.
    if (OverlaySurface.GetEmpty() || OverlaySurface.BitCount != 24 || OverlaySurface.RowStep <= 0)
        return QImage();
    // The rows lie top-down: the image is the store itself, one view pixel one device pixel.
    return QImage(OverlaySurface.GetTopLineReadOnly(), OverlaySurface.Width, OverlaySurface.Height,
                  qsizetype(OverlaySurface.RowStep), QImage::Format_BGR888);
}

void TDXPaintBoxEx::paintEvent(QPaintEvent* Event)
{
    const QImage rows = ViewImage();
    if (rows.isNull())
        return;
    QPainter p(this);
    const QRect r = Event->rect().intersected(rows.rect());
    if (r.isEmpty())
        return;
    // With OnOverlayPaint set and no HasOverlay, overlays are assumed to exist.
    if (!OnOverlayPaint || (HasOverlay && !HasOverlay())) {
        p.drawImage(r.topLeft(), rows, r);
        return;
    }
    // The overlays go on a copy of the exposed part.
    QImage copy = rows.copy(r).convertToFormat(QImage::Format_RGB32);
    {
        // The copy begins at r's corner, so the shift lets overlays draw in view coordinates: with
        // r at (100, 50), that view pixel lands on (0, 0). The block ends this painter before the
        // copy is drawn.
        QPainter o(&copy);
        o.translate(-r.topLeft());
        OnOverlayPaint(o);
    }
    p.drawImage(r.topLeft(), copy);
}

QImage MakeGuidePattern()
{
    // 32 is a multiple of 4, so the diagonals continue unbroken from tile to tile.
    QImage pattern(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            pattern.setPixel(x, y, (x - y) % 4 == 0 ? 0xFF000000u : 0xFFFFFFFFu);
    return pattern;
}

void PaintGuides(QPainter& Painter, const std::vector<TRect>& Lines, const TRect& Ellipse, const QImage& Pattern,
                 const QRect& Limit)
{
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setClipRect(Limit, Qt::IntersectClip);
    // XOR with black leaves a pixel and with white inverts it. Lines share one pattern origin, so
    // where two overlap they cancel out.
    Painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QBrush brush(Pattern);
    for (const TRect& l : Lines)
        Painter.fillRect(QRect(l.Left, l.Top, l.Width(), l.Height()), brush);
    if (!Ellipse.IsEmpty()) {
        // This mode ignores the source colour; the white pen only decides which pixels are
        // inverted.
        Painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        QPen pen(Qt::white);
        pen.setWidth(0);
        pen.setCosmetic(true);
        Painter.setPen(pen);
        Painter.setBrush(Qt::NoBrush);
        Painter.drawEllipse(QRect(Ellipse.Left, Ellipse.Top, Ellipse.Width(), Ellipse.Height()));
    }
    Painter.restore();
}

}  // namespace kv
