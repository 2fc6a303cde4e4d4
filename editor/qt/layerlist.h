// TMvLayerListBox: the layer list widget of the main window. It paints the rows its model
// (editor/layerlist.h) holds, with their buttons, names and the thumbnails the host drew,
// scrolls them, and forwards the mouse and drags to the model. Rows are dragged with the
// private MIME type of the panels (TPanelMimeData), which the frame strip and the main
// window's drop handler read.
#pragma once

#include <array>
#include <functional>

#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "editor/framestrip.h"
#include "editor/layerlist.h"

class QMenu;
class QScrollBar;

namespace kv {

// The MIME type of a layer row or frame cell dragged from the panels.
inline constexpr char PanelMimeType[] = "application/x-korvelle-panel-item";

// What a drag of a row or cell carries: where it came from, the image window whose document
// it shows (null once that window is gone) and the indexes in that document.
class TPanelMimeData : public QMimeData {
    Q_OBJECT
public:
    TDragSource Kind = TDragSource::None;
    QPointer<QObject> Source;
    QPointer<QWidget> Owner;
    int FrameIndex = -1;
    int Index = -1;
    // Shift was held and the source list had more than one entry: the item moves.
    bool MoveWanted = false;
};

// The panel data of a drag, or null for anything else.
const TPanelMimeData* PanelDragData(const QMimeData* Data);

// The glyphs of the rows and cells: the resource images ":/images/<name><size>.png".
const QPixmap& PanelGlyph(int Index);

class TMvLayerListBox : public QWidget {
    Q_OBJECT
public:
    explicit TMvLayerListBox(QWidget* Parent = nullptr);
    ~TMvLayerListBox() override;

    TMvLayerListBoxModel Model;
    // Opened by a right click on a row.
    QMenu* RClickMenu = nullptr;
    // The image window whose layers the rows show, and its current frame, for drags.
    QPointer<QWidget> DragOwner;
    int DragFrame = -1;

    QScrollBar* GetScrollBar() const { return bar_; }
    QSize sizeHint() const override;
    // The list's default width and one row.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dragLeaveEvent(QDragLeaveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    void UpdateBar();
    void StartDrag(int Row);
    void PaintRow(class QPainter& P, const TMvLayerBtn& Row, int Index);

    QScrollBar* bar_ = nullptr;
    bool syncing_ = false;
};

}  // namespace kv
