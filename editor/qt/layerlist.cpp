// The layer list widget: painting the rows, scrolling, the mouse and the drags of rows.
#include "editor/qt/layerlist.h"

#include <QApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include "services/kvmodules.h"
#include "uibase/desktop.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

// Paints a scrolled list of layer rows and passes mouse, wheel and drag events to a model that
// decides what they mean. The model answers through OnChanged, which readjusts the scroll bar and
// repaints, and through OnPopup, which opens the menu. Row bounds and the drop marker are in
// content coordinates, so painting subtracts the scroll position, while mouse and drop points are
// handed over in widget coordinates. When MouseMove returns a row, StartDrag sends it off as
// TPanelMimeData, and the drop handlers accept it back only from this same widget.
const TPanelMimeData* PanelDragData(const QMimeData* Data) { return qobject_cast<const TPanelMimeData*>(Data); }

namespace {

// A flat glyph button: the face colour, a sunken edge while pressed, the glyph centred.
void PaintButton(QPainter& P, const QRect& R, int Glyph, bool Pressed)
{
    // An empty rectangle means there is no button to draw.
    if (R.isEmpty())
        return;
    P.fillRect(R, QColorFromRRGGBB(ButtonFaceColor));
    if (Pressed) {
        P.setPen(QColor(128, 128, 128));
        P.drawLine(R.topLeft(), R.topRight());
        P.drawLine(R.topLeft(), R.bottomLeft());
        P.setPen(Qt::white);
        P.drawLine(R.bottomLeft(), R.bottomRight());
        P.drawLine(R.topRight(), R.bottomRight());
    }
    const QPixmap& g = PanelGlyph(Glyph);
    // A glyph larger than the button is scaled down to it. A 16 pixel glyph in a button 20 pixels
    // wide starts 2 pixels in, or 3 while pressed.
    const QSize gs = g.size().boundedTo(R.size());
    P.drawPixmap(QRect(R.left() + (R.width() - gs.width()) / 2 + (Pressed ? 1 : 0),
                       R.top() + (R.height() - gs.height()) / 2 + (Pressed ? 1 : 0), gs.width(), gs.height()),
                 g);
}

}  // namespace

const QPixmap& PanelGlyph(int Index)
{
    static std::array<QPixmap, GlyphCount> glyphs;
    static int size = 0;
    const int i = std::clamp(Index, 0, GlyphCount - 1);
    // The glyphs are shared by all callers and loaded again when the glyph size changes. The size
    // starts at 0 so that the first call loads them. References handed out earlier stay valid but
    // then show the new picture.
    if (size != GetGlyphSize()) {
        size = GetGlyphSize();
        for (int g = 0; g < GlyphCount; ++g) {
            const QString name = QString(":/images/%1%2.png").arg(LayerGlyphNames[g]).arg(size);
            glyphs[size_t(g)] = QPixmap(name);
        }
    }
    return glyphs[size_t(i)];
}

TMvLayerListBox::TMvLayerListBox(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAcceptDrops(true);
    // Without tracking, moves arrive only while a button is held.
    setMouseTracking(false);
    bar_ = new QScrollBar(Qt::Vertical, this);
    // Needed before the first resize event, which places the scroll bar by this width.
    Model.ScrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    Model.OnChanged = [this] {
        UpdateBar();
        update();
    };
    Model.OnPopup = [this](int X, int Y) {
        if (RClickMenu)
            RClickMenu->popup(mapToGlobal(QPoint(X, Y)));
    };
    connect(bar_, &QScrollBar::valueChanged, this, [this](int V) {
        if (!syncing_)
            Model.SetScrollPos(V);
    });
    resize(Model.GetDefaultWidth(), ScaleByDpi(120));
}

TMvLayerListBox::~TMvLayerListBox()
{
    // The model is a member and outlives this destructor's body, so its callbacks are cut off
    // before they could reach a widget already partly destroyed.
    Model.OnChanged = nullptr;
    Model.OnPopup = nullptr;
}

QSize TMvLayerListBox::sizeHint() const { return QSize(Model.GetDefaultWidth(), ScaleByDpi(160)); }

QSize TMvLayerListBox::minimumSizeHint() const
{
    return QSize(Model.GetDefaultWidth(), ScaleByDpi(Model.ButtonHeight));
}

void TMvLayerListBox::UpdateBar()
{
    // Changing the range or value makes the bar emit valueChanged. With the bar at 300 and a new
    // range of 200, setRange alone would send 200 back to the model; the flag stops that.
    syncing_ = true;
    // Content of 500 in a client height of 200 can scroll by 300; content that fits gives 0 and
    // disables the bar.
    const int range = std::max(0, Model.GetContentHeight() - Model.GetClientHeight());
    bar_->setRange(0, range);
    bar_->setPageStep(std::max(1, Model.GetClientHeight()));
    bar_->setSingleStep(ScaleByDpi(Model.ButtonHeight) / 2 + 1);
    bar_->setValue(Model.GetScrollPos());
    bar_->setEnabled(range > 0);
    syncing_ = false;
}

void TMvLayerListBox::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    const int w = Model.ScrollBarWidth;
    bar_->setGeometry(width() - w, 0, w, height());
    // The model must know the new client height before UpdateBar computes the range from it.
    Model.SetClientSize(width(), height());
    UpdateBar();
}

void TMvLayerListBox::PaintRow(QPainter& P, const TMvLayerBtn& Row, int Index)
{
    const QRect b = ToQRect(Row.Bounds).translated(0, -Model.GetScrollPos());
    P.fillRect(b, QColorFromRRGGBB(Row.GetColor()));
    // The raised panel edge.
    P.setPen(Qt::white);
    P.drawLine(b.topLeft(), b.topRight());
    P.drawLine(b.topLeft(), b.bottomLeft());
    P.setPen(QColor(128, 128, 128));
    P.drawLine(b.bottomLeft(), b.bottomRight());
    P.drawLine(b.topRight(), b.bottomRight());
    P.save();
    // The button, name and thumbnail rectangles are relative to the row's corner. The restore at
    // the end undoes this shift for the next row.
    P.translate(b.topLeft());
    bool inside = false;
    const TLayerRowPart pressed = Model.GetPressedPart(&inside);
    // A button looks pressed only while the pointer is inside the part that was pressed, so
    // sliding off it raises it again.
    const bool mine = Model.GetPressedRow() == Index && inside;
    PaintButton(P, ToQRect(Row.ShowRect), Row.GetShowGlyph(), mine && pressed == TLayerRowPart::Show);
    PaintButton(P, ToQRect(Row.LockRect), Row.GetLockGlyph(), mine && pressed == TLayerRowPart::Lock);
    PaintButton(P, ToQRect(Row.AlphaRect), Row.GetAlphaGlyph(), mine && pressed == TLayerRowPart::Alpha);
    PaintButton(P, ToQRect(Row.ConfigRect), GlyphConfig, mine && pressed == TLayerRowPart::Config);
    QFont f = font();
    f.setPixelSize(ScaleByDpi(12));
    P.setFont(f);
    P.setPen(QColorFromRRGGBB(Row.GetTextColor()));
    const QRect name = ToQRect(Row.NameRect);
    // Clipping keeps a long caption from running over the other parts of the row.
    P.setClipRect(name);
    P.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(Row.GetCaption()));
    P.setClipping(false);
    // The thumbnail centred in its place.
    TDIB& thumb = const_cast<TMvLayerBtn&>(Row).GetThumbnail();
    const QImage image = DIBToQImage(thumb);
    if (!image.isNull()) {
        const QRect t = ToQRect(Row.ThumbRect);
        P.drawImage(QPoint(t.left() + (t.width() - image.width()) / 2, t.top() + (t.height() - image.height()) / 2),
                    image);
    }
    P.restore();
}

void TMvLayerListBox::paintEvent(QPaintEvent* Event)
{
    QPainter p(this);
    const QRect clip = Event->rect();
    if (Model.GetErasedBkGnd())
        p.fillRect(clip, palette().window());
    const int scroll = Model.GetScrollPos();
    for (int i = 0; i < Model.GetCount(); ++i) {
        const TMvLayerBtn& r = *Model.GetButton(i);
        // Rows outside the area to be repainted are skipped.
        if (ToQRect(r.Bounds).translated(0, -scroll).intersects(clip))
            PaintRow(p, r, i);
    }
    const TRect m = Model.GetDropMarker();
    if (!m.IsEmpty()) {
        p.setPen(QPen(Qt::red, 1));
        p.setBrush(Qt::NoBrush);
        // drawRect with a one pixel pen reaches one pixel past the width and height, hence the -1.
        p.drawRect(ToQRect(m).translated(0, -scroll).adjusted(0, 0, -1, -1));
    }
}

namespace {

TMouseKey KeyOf(Qt::MouseButton B)
{
    // Any button other than right and middle counts as the left one.
    return B == Qt::RightButton ? TMouseKey::Right : B == Qt::MiddleButton ? TMouseKey::Middle : TMouseKey::Left;
}

}  // namespace

void TMvLayerListBox::mousePressEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    Model.MouseDown(p.x(), p.y(), KeyOf(Event->button()));
}

void TMvLayerListBox::mouseMoveEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    const int row = Model.MouseMove(p.x(), p.y());
    if (row >= 0)
        StartDrag(row);
}

void TMvLayerListBox::mouseReleaseEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    const Qt::KeyboardModifiers m = Event->modifiers();
    Model.MouseUp(p.x(), p.y(), KeyOf(Event->button()), m & Qt::ControlModifier, m & Qt::ShiftModifier);
}

void TMvLayerListBox::wheelEvent(QWheelEvent* Event)
{
    // A usual wheel notch reports 120, which scrolls by 30 pixels; turning the wheel up lowers the
    // position.
    Model.SetScrollPos(Model.GetScrollPos() - Event->angleDelta().y() / 4);
    Event->accept();
}

void TMvLayerListBox::StartDrag(int Row)
{
    auto* data = new TPanelMimeData;
    data->Kind = TDragSource::LayerRow;
    data->Source = this;
    data->Owner = DragOwner;
    data->FrameIndex = DragFrame;
    data->Index = Row;
    // Shift is read once, as the drag starts, so pressing it later does not change this value.
    data->MoveWanted = (QApplication::keyboardModifiers() & Qt::ShiftModifier) && Model.GetCount() > 1;
    data->setData(PanelMimeType, QByteArray("layer ") + QByteArray::number(Row));
    // Events handled during the drag may delete this widget. The guarded pointer then turns null
    // and the model is left untouched.
    QPointer<TMvLayerListBox> self(this);
    // The toolkit deletes the drag object when it is done with it, which may be after exec.
    auto* drag = new QDrag(this);
    // The drag object takes ownership of the data.
    drag->setMimeData(data);
    Desktop().ExecDrag(*drag);
    if (self)
        Model.EndDrag();
}

void TMvLayerListBox::dragEnterEvent(QDragEnterEvent* Event)
{
    const TPanelMimeData* d = PanelDragData(Event->mimeData());
    if (d && d->Kind == TDragSource::LayerRow && d->Source == this)
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TMvLayerListBox::dragMoveEvent(QDragMoveEvent* Event)
{
    const TPanelMimeData* d = PanelDragData(Event->mimeData());
    const QPoint p = Event->position().toPoint();
    // DragOver comes last in the condition, so drags from elsewhere do not reach the model.
    if (d && d->Kind == TDragSource::LayerRow && d->Source == this && Model.DragOver(d->Index, p.x(), p.y()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TMvLayerListBox::dragLeaveEvent(QDragLeaveEvent* Event)
{
    // Row -1 at a point outside the list tells the model that no row hovers over it any longer.
    Model.DragOver(-1, -1, -1);
    QWidget::dragLeaveEvent(Event);
}

void TMvLayerListBox::dropEvent(QDropEvent* Event)
{
    const TPanelMimeData* d = PanelDragData(Event->mimeData());
    const QPoint p = Event->position().toPoint();
    if (!d || d->Kind != TDragSource::LayerRow || d->Source != this) {
        Event->ignore();
        return;
    }
    // The row is copied out before the drop changes the model.
    const int source = d->Index;
    Event->acceptProposedAction();
    Model.DragDrop(source, p.x(), p.y());
    Model.DragOver(-1, -1, -1);
}

bool TMvLayerListBox::event(QEvent* Event)
{
    if (Event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(Event);
        TLayerRowPart part;
        const int row = Model.RowAt(help->pos().x(), help->pos().y(), &part);
        const TMvLayerBtn* r = Model.GetButton(row);
        // The part is used only when a row was found; otherwise the hint stays empty and an open
        // tip is hidden.
        const std::string hint = r ? Model.GetHint(part, r->GetLockState()) : std::string();
        if (hint.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), QString::fromStdString(hint), this);
        return true;
    }
    return QWidget::event(Event);
}

}  // namespace kv
