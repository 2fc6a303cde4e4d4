// The frame strip widget: painting the cells, the scroll bar, the mouse, drags and auto-scroll.
#include "editor/qt/framestrip.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "editor/qt/layerlist.h"
#include "services/kvmodules.h"
#include "uibase/desktop.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

const QColor Grey(128, 128, 128);

}  // namespace

// ---- The panel ----------------------------------------------------------------------------

TMvFramePanel::TMvFramePanel(TMvFrameListBox* AOwner) : QWidget(AOwner), Owner(AOwner)
{
    // Qt does not erase an opaque widget before painting, so paintEvent has to cover the whole
    // clip itself: cells, the rest of the row, and the area below it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
}

// Asks the model only for the cells that meet the clip's horizontal span and paints each in
// layers: background, caption, config button, thumbnail, then the frame, so that the edge lines
// end up on top. With no cells it fills the clip with the window colour and stops.
void TMvFramePanel::paintEvent(QPaintEvent* Event)
{
    TMvFrameListBoxModel& m = Owner->Model;
    QPainter p(this);
    const QRect clip = Event->rect();
    if (m.GetCount() == 0) {
        p.fillRect(clip, palette().window());
        return;
    }
    QFont f = font();
    f.setPixelSize(ScaleByDpi(10));
    p.setFont(f);
    const QPixmap& glyph = PanelGlyph(GlyphConfig);
    for (const TFrameCellPaint& c : m.CellsToPaint(clip.left(), clip.right())) {
        TMvFrameBtn& cell = *m.GetButton(c.Index);
        const QRect r = ToQRect(c.Cell);
        p.fillRect(r, QColorFromRRGGBB(cell.BackColor));
        p.setPen(QColorFromRRGGBB(cell.TextColor));
        // Keeps a long caption inside its own cell; clipping goes off again right after it.
        // drawText takes a baseline, so the font's ascent is added to the caption's top.
        p.setClipRect(r);
        p.drawText(QPoint(c.Caption.X, c.Caption.Y + p.fontMetrics().ascent()), QString::fromStdString(cell.GetCaption()));
        p.setClipping(false);
        if (!c.ConfigButton.IsEmpty()) {
            const QRect b = ToQRect(c.ConfigButton);
            // Swapping the two pens turns the bevel round: white on the top and left looks raised,
            // grey there looks pressed.
            const bool down = cell.ConfigPressed;
            p.fillRect(b.adjusted(1, 1, -1, -1), QColorFromRRGGBB(RowColorNormal));
            p.setPen(down ? Grey : Qt::white);
            p.drawLine(b.topLeft(), b.topRight());
            p.drawLine(b.topLeft(), b.bottomLeft());
            p.setPen(down ? Qt::white : Grey);
            p.drawLine(b.bottomLeft(), b.bottomRight());
            p.drawLine(b.topRight(), b.bottomRight());
            const QRect inner = b.adjusted(1, 1, -1, -1);
            p.drawPixmap(inner, glyph);
        }
        if (c.ThumbnailVisible && m.OnDraw) {
            const int w = c.Thumbnail.Width(), h = c.Thumbnail.Height();
            // One scratch surface serves all the cells and is set up anew only when the thumbnail
            // size or depth differs from the last one drawn.
            if (scratch_.Width != w || scratch_.Height != h || scratch_.BitCount != 24)
                scratch_.SetSize(w, h, 24);
            // The surface still holds the previously drawn cell's pixels, so it is cleared to this
            // cell's background before the host draws on it.
            scratch_.FillRect(TRect{0, 0, w, h}, cell.BackColor);
            m.OnDraw(cell, c.Thumbnail, scratch_);
            const QImage image = DIBToQImage(scratch_);
            if (!image.isNull())
                p.drawImage(ToQRect(c.Thumbnail).topLeft(), image);
        }
        // The red pen is two pixels wide and spreads one to either side of its line, so the
        // rectangle is inset by one to stay inside the cell. It replaces the usual white and grey
        // edges.
        if (cell.DropTarget) {
            p.setPen(QPen(Qt::red, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(1, 1, -1, -1));
        } else {
            p.setPen(Qt::white);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(Grey);
            p.drawLine(QPoint(r.left(), r.bottom()), r.bottomRight());
            p.drawLine(QPoint(r.right(), r.top()), r.bottomRight());
        }
    }
    const QRect fill = ToQRect(m.GetFillRect()).intersected(clip);
    if (!fill.isEmpty())
        p.fillRect(fill, palette().window());
    const QRect below(0, m.CellHeight, width(), height() - m.CellHeight);
    if (below.intersects(clip))
        p.fillRect(below.intersected(clip), palette().window());
}

void TMvFramePanel::mousePressEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    Owner->Model.MouseDown(p.x(), p.y());
}

void TMvFramePanel::mouseMoveEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    // The model decides when a pressed cell's movement has become a drag; until it returns true,
    // moves only update the model.
    if (Owner->Model.MouseMove(p.x(), p.y()))
        StartDrag();
}

void TMvFramePanel::mouseReleaseEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    const Qt::KeyboardModifiers m = Event->modifiers();
    Owner->Model.MouseUp(p.x(), p.y(), m & Qt::ControlModifier, m & Qt::ShiftModifier);
}

void TMvFramePanel::StartDrag()
{
    TMvFrameListBoxModel& m = Owner->Model;
    auto* data = new TPanelMimeData;
    data->Kind = TDragSource::FrameCell;
    data->Source = this;
    data->Owner = Owner->DragOwner;
    data->FrameIndex = m.GetPressedIndex();
    data->Index = m.GetPressedIndex();
    // Shift is read as the drag begins, not at the drop, and a move needs at least two cells.
    data->MoveWanted = (QApplication::keyboardModifiers() & Qt::ShiftModifier) && m.GetCount() > 1;
    data->setData(PanelMimeType, QByteArray("frame ") + QByteArray::number(data->Index));
    // The panel may be destroyed by the time ExecDrag returns. The reference m points into its
    // owner, so the model is touched again only if this guarded pointer is still set.
    QPointer<TMvFramePanel> self(this);
    // The toolkit deletes the drag object when it is done with it, which may be after exec.
    auto* drag = new QDrag(this);
    // The drag object takes ownership of the data, so it is not deleted here.
    drag->setMimeData(data);
    Desktop().ExecDrag(*drag);
    if (self)
        m.EndDrag();
}

namespace {

// What the strip takes: its own cells, and layer rows of the image window it shows.
TDragSource AcceptedSource(const TMvFramePanel& Panel, const QMimeData* Data)
{
    const TPanelMimeData* d = PanelDragData(Data);
    if (!d)
        return TDragSource::None;
    // The source pointer must be this very panel: cells dragged from another strip are refused.
    if (d->Kind == TDragSource::FrameCell && d->Source == &Panel)
        return TDragSource::FrameCell;
    // The test for a set owner matters: without it, a row with no owner would match a strip whose
    // DragOwner is null.
    if (d->Kind == TDragSource::LayerRow && d->Owner && d->Owner == Panel.Owner->DragOwner)
        return TDragSource::LayerRow;
    return TDragSource::None;
}

}  // namespace

void TMvFramePanel::dragEnterEvent(QDragEnterEvent* Event)
{
    // Entry is judged by the source alone; dragMoveEvent then asks the model about each position.
    if (AcceptedSource(*this, Event->mimeData()) != TDragSource::None)
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TMvFramePanel::dragMoveEvent(QDragMoveEvent* Event)
{
    const TDragSource s = AcceptedSource(*this, Event->mimeData());
    const QPoint p = Event->position().toPoint();
    if (s != TDragSource::None && Owner->Model.DragOver(s, p.x(), p.y()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TMvFramePanel::dragLeaveEvent(QDragLeaveEvent* Event)
{
    // The timer keeps running while the drag lasts: leaving the panel near an end scrolls on.
    Owner->Model.SetDropTarget(nullptr);
    QWidget::dragLeaveEvent(Event);
}

void TMvFramePanel::dropEvent(QDropEvent* Event)
{
    const TDragSource s = AcceptedSource(*this, Event->mimeData());
    const TPanelMimeData* d = PanelDragData(Event->mimeData());
    if (s == TDragSource::None || !d) {
        Event->ignore();
        return;
    }
    const int row = d->Index;
    const QPoint p = Event->position().toPoint();
    Event->acceptProposedAction();
    Owner->Model.DragDrop(s, p.x(), p.y(), row);
    // A layer row's drag began outside this panel, so it is ended here. For the strip's own cells
    // StartDrag calls EndDrag once ExecDrag returns.
    if (s == TDragSource::LayerRow)
        Owner->Model.EndDrag();
}

// ---- The strip ----------------------------------------------------------------------------

TMvFrameListBox::TMvFrameListBox(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    panel_ = new TMvFramePanel(this);
    bar_ = new QScrollBar(Qt::Horizontal, this);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setMinimum(0);
    bar_->setSingleStep(1);
    Model.ScrollBarHeight = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    Model.ScrollArrowWidth = Model.ScrollBarHeight;
    // With Now set the panel repaints before the call returns; otherwise update queues the paint,
    // and Qt merges repeated requests.
    Model.OnInvalidate = [this](bool Now) {
        if (Now)
            panel_->repaint();
        else
            panel_->update();
    };
    Model.OnScrollBarChanged = [this] { SyncBar(); };
    Model.OnAutoScroll = [this](bool Start) {
        if (Start) {
            // Each auto-scroll starts from a fresh state, with nothing left over from the drag
            // before.
            scroll_.Reset();
            scrollTimer_->start();
        } else {
            scrollTimer_->stop();
        }
    };
    scrollTimer_ = new QTimer(this);
    scrollTimer_->setInterval(TMvFrameScrollTimer::TickPeriod);
    connect(scrollTimer_, &QTimer::timeout, this, [this] { ScrollTick(); });
    // Passes on the user's scrolling only; changes made by SyncBar are held back by syncing_ so
    // they do not return to the model.
    connect(bar_, &QScrollBar::valueChanged, this, [this](int V) {
        if (!syncing_)
            Model.ScrollBarChanged(V);
    });
    CursorPos = [this] { return panel_->mapFromGlobal(QCursor::pos()); };
    resize(ScaleByDpi(200), Model.CellHeight + Model.ScrollBarHeight);
}

TMvFrameListBox::~TMvFrameListBox()
{
    // The callbacks capture this widget and use its children, so they are cut before the members
    // and child widgets are torn down.
    Model.OnInvalidate = nullptr;
    Model.OnScrollBarChanged = nullptr;
    Model.OnAutoScroll = nullptr;
}

QSize TMvFrameListBox::sizeHint() const
{
    return QSize(ScaleByDpi(200), Model.CellHeight + Model.ScrollBarHeight);
}

QSize TMvFrameListBox::minimumSizeHint() const
{
    return QSize(Model.CellWidth, Model.CellHeight + Model.ScrollBarHeight);
}

void TMvFrameListBox::SyncBar()
{
    const TFrameScrollBar& b = Model.GetScrollBar();
    syncing_ = true;
    // The toolkit's maximum is the last position: the page size is taken off the design's.
    bar_->setPageStep(std::max(1, b.PageSize > 0 ? b.PageSize : b.LargeChange));
    // With Max 9 and PageSize 4 the last position is 6, which shows 6 to 9. The maximum is set
    // before the value, since the bar would clamp a new position to the old range.
    bar_->setMaximum(b.PageSize > 0 ? b.Max - b.PageSize + 1 : b.Max);
    bar_->setValue(b.Position);
    bar_->setEnabled(b.Enabled);
    syncing_ = false;
}

void TMvFrameListBox::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    panel_->setGeometry(0, 0, width(), Model.GetPanelHeight());
    bar_->setGeometry(0, Model.CellHeight, width(), Model.ScrollBarHeight);
    // The panel's height comes from the model and may reach past the cells, so the bar is raised
    // to stay visible over it.
    bar_->raise();
    Model.SetPanelWidth(width());
}

void TMvFrameListBox::paintEvent(QPaintEvent* Event)
{
    // Only the area below the scroll bar, in the strip's own colour.
    const int top = Model.CellHeight + Model.ScrollBarHeight;
    const QRect below = QRect(0, top, width(), height() - top).intersected(Event->rect());
    if (below.isEmpty())
        return;
    QPainter p(this);
    p.fillRect(below, palette().window());
}

void TMvFrameListBox::ScrollTick()
{
    // The cursor is polled on each tick because a still pointer, or one outside the panel, sends
    // no move events. The signed step shifts the first visible cell: from 5, a step of -1 asks for
    // 4.
    const QPoint c = CursorPos();
    const int step = scroll_.Tick(c.x(), c.y(), panel_->width(), panel_->height());
    if (step != 0)
        Model.SetTopIndex(Model.GetTopIndex() + step);
}

}  // namespace kv
