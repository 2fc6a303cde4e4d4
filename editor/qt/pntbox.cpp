// The big scroll box and the paint box of the image window's view.
#include "editor/qt/pntbox.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace kv {

TBigScrollBox::TBigScrollBox(TBigScrollBoxModel& AModel, QWidget* Parent) : QWidget(Parent), Model(AModel)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    horz_ = new QScrollBar(Qt::Horizontal, this);
    vert_ = new QScrollBar(Qt::Vertical, this);
    grip_ = new QWidget(this);
    for (QWidget* w : {static_cast<QWidget*>(horz_), static_cast<QWidget*>(vert_), grip_}) {
        w->setFocusPolicy(Qt::NoFocus);
        w->hide();
    }
    grip_->setAutoFillBackground(true);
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
    grip_->raise();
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

TDXPaintBoxEx::TDXPaintBoxEx(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TDXPaintBoxEx::paintEvent(QPaintEvent* Event)
{
    if (OverlaySurface.GetEmpty() || OverlaySurface.BitCount != 24)
        return;
    const int w = OverlaySurface.Width;
    const int h = OverlaySurface.Height;
    // The rows lie bottom-up: the lowest address holds the last row. The image wraps the store
    // as it lies (upside down) and is drawn mirrored back; one view pixel is one device pixel.
    const uint8_t* bits = OverlaySurface.GetBitsReadOnly();
    const QImage rows(bits, w, h, qsizetype(OverlaySurface.WidthBytes), QImage::Format_BGR888);
    QPainter p(this);
    const QRect r = Event->rect().intersected(QRect(0, 0, w, h));
    if (!r.isEmpty()) {
        p.save();
        p.translate(0, h);
        p.scale(1, -1);
        const QRect source(r.left(), h - r.bottom() - 1, r.width(), r.height());
        p.drawImage(source.topLeft(), rows, source);
        p.restore();
    }
    if (OnOverlayPaint)
        OnOverlayPaint(p);
}

}  // namespace kv
