// The palette grid widget and the panel that paints nothing itself.
#include "editor/qt/paletbox.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace kv {

namespace {

// Shows a palette grid by painting the picture it composes, and passes it the left and right
// clicks. The grid calls back for a repaint or a new size, and the box keeps its own size fixed to
// the grid's. A left press can also grow into a drag between cells, reported through OnCellDrag
// and, on release, OnCellDrop. The grid may be the caller's or one the box makes and owns. A
// second, plain widget leaves its painting to a callback.
TPaletBoxGrid& GridOf(std::unique_ptr<TPaletBoxGrid>& Own, TPaletBoxGrid* Given)
{
    if (Given)
        return *Given;
    Own = std::make_unique<TPaletBoxGrid>();
    return *Own;
}

}  // namespace

// GridOf may store into own_, so own_ must be constructed before Grid. A given grid must outlive
// the box, whose destructor still writes to it.
TPaletBox::TPaletBox(QWidget* Parent, TPaletBoxGrid* AGrid) : QWidget(Parent), Grid(GridOf(own_, AGrid))
{
    setObjectName("PaletBox");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    Grid.OnRepaint = [this] { update(); };
    Grid.OnResize = [this] { ApplyGrid(); };
    ApplyGrid();
}

TPaletBox::~TPaletBox()
{
    // A given grid lives on after the box, and these callbacks hold a pointer to the box.
    Grid.OnRepaint = nullptr;
    Grid.OnResize = nullptr;
}

void TPaletBox::ApplyGrid()
{
    setFixedSize(Grid.Width, Grid.Height);
    update();
}

QSize TPaletBox::sizeHint() const { return QSize(Grid.Width, Grid.Height); }

void TPaletBox::paintEvent(QPaintEvent*)
{
    const std::vector<uint32_t> picture = Grid.Picture();
    if (picture.empty())
        return;
    // The image uses the vector's memory without copying it, so the picture must live until it is
    // drawn.
    const QImage image(reinterpret_cast<const uchar*>(picture.data()), Grid.Width, Grid.Height,
                       Grid.Width * 4, QImage::Format_RGB32);
    QPainter p(this);
    p.drawImage(0, 0, image);
}

void TPaletBox::mousePressEvent(QMouseEvent* Event)
{
    const QPoint pos = Event->position().toPoint();
    dragging_ = false;
    dragFrom_ = -1;
    // Without a drop handler no drag can start.
    if (Event->button() == Qt::LeftButton && OnCellDrop) {
        pressAt_ = pos;
        dragFrom_ = Grid.CellAt(pos.x(), pos.y());
    }
    if (Event->button() == Qt::LeftButton || Event->button() == Qt::RightButton)
        Grid.MouseDown(Event->button() == Qt::RightButton, (Event->modifiers() & Qt::ControlModifier) != 0, pos.x(),
                       pos.y());
}

void TPaletBox::mouseMoveEvent(QMouseEvent* Event)
{
    const QPoint pos = Event->position().toPoint();
    constexpr int dragStart = 4;
    // Distance is counted as across plus down: 2 and 2 start a drag, 3 and 0 do not.
    if (dragFrom_ >= 0 && !dragging_ && (Event->buttons() & Qt::LeftButton) &&
        (pos - pressAt_).manhattanLength() >= dragStart)
        dragging_ = true;
    if (dragging_) {
        if (OnCellDrag)
            OnCellDrag(dragFrom_, Grid.CellAt(pos.x(), pos.y()), Event->modifiers());
        return;
    }
    if (OnMouseMove)
        OnMouseMove(pos.x(), pos.y());
}

void TPaletBox::mouseReleaseEvent(QMouseEvent* Event)
{
    // The drag state is read, then cleared before the handler runs, so the handler finds no drag
    // in progress.
    const bool dropped = dragging_ && Event->button() == Qt::LeftButton;
    const int from = dragFrom_;
    dragging_ = false;
    dragFrom_ = -1;
    if (!dropped)
        return;
    unsetCursor();
    const QPoint pos = Event->position().toPoint();
    if (OnCellDrop)
        OnCellDrop(from, Grid.CellAt(pos.x(), pos.y()), Event->modifiers());
}

void TPaletBox::leaveEvent(QEvent*)
{
    if (OnMouseLeave)
        OnMouseLeave();
}

TNoPaintPanel::TNoPaintPanel(QWidget* Parent) : QWidget(Parent)
{
    resize(100, 100);
    // Qt does not erase the background for this widget, so OnPaint has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TNoPaintPanel::paintEvent(QPaintEvent*)
{
    if (!OnPaint)
        return;
    QPainter p(this);
    OnPaint(p);
}

}  // namespace kv
