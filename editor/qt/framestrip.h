// TMvFrameListBox: the frame strip widget of the main window, a panel of cells painted from
// its model (editor/framestrip.h) above a horizontal scroll bar. The host draws the visible
// cells' thumbnails through the model's OnDraw; cells are dragged with the panels' MIME type;
// while something is dragged over the strip a timer of the window's thread scrolls it near
// either end.
#pragma once

#include <functional>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "editor/framestrip.h"

class QScrollBar;

namespace kv {

class TMvFrameListBox;

class TMvFramePanel : public QWidget {
    Q_OBJECT
public:
    explicit TMvFramePanel(TMvFrameListBox* AOwner);
    TMvFrameListBox* Owner = nullptr;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dragLeaveEvent(QDragLeaveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void StartDrag();
    TDIBSurface scratch_;
};

class TMvFrameListBox : public QWidget {
    Q_OBJECT
public:
    explicit TMvFrameListBox(QWidget* Parent = nullptr);
    ~TMvFrameListBox() override;

    TMvFrameListBoxModel Model;
    TMvFramePanel* GetPanel() const { return panel_; }
    QScrollBar* GetScrollBar() const { return bar_; }
    QTimer* GetScrollTimer() const { return scrollTimer_; }
    // The image window whose frames the cells show, for drags.
    QPointer<QWidget> DragOwner;
    // The cursor in panel coordinates for the auto-scroll (the tests set it).
    std::function<QPoint()> CursorPos;
    QSize sizeHint() const override;
    // One cell over the scroll bar.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    friend class TMvFramePanel;
    void SyncBar();
    void ScrollTick();

    TMvFramePanel* panel_ = nullptr;
    QScrollBar* bar_ = nullptr;
    QTimer* scrollTimer_ = nullptr;
    TMvFrameScrollTimer scroll_;
    bool syncing_ = false;
};

}  // namespace kv
