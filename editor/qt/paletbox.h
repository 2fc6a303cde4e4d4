// TPaletBox: the palette grid widget over the grid's model (editor/paletbox.h): it paints the
// model's picture 1 : 1, hands presses and moves to it and tells its owner of a cell dragged
// onto another. TNoPaintPanel: a panel that paints
// nothing itself, so its owner draws everything.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "editor/paletbox.h"

namespace kv {

class TPaletBox : public QWidget {
    Q_OBJECT
    // Before Grid, which may refer to it.
    std::unique_ptr<TPaletBoxGrid> own_;

public:
    // Grid is the owner's when given (it outlives the widget); else the widget keeps its own.
    explicit TPaletBox(QWidget* Parent = nullptr, TPaletBoxGrid* Grid = nullptr);
    ~TPaletBox() override;

    TPaletBoxGrid& Grid;
    // The widget takes the model's size and picture again (after the owner changed it).
    void ApplyGrid();
    std::function<void(int X, int Y)> OnMouseMove;
    std::function<void()> OnMouseLeave;
    // A drag with the left button from a cell, begun 4 pixels away from the press (only while
    // OnCellDrop is set): OnCellDrag on every move with the cell under the pointer (-1 for
    // none) and the keys held, then OnCellDrop with the cell under the release. The pointer's
    // moves during a drag do not reach OnMouseMove.
    std::function<void(int From, int Over, Qt::KeyboardModifiers Keys)> OnCellDrag;
    std::function<void(int From, int To, Qt::KeyboardModifiers Keys)> OnCellDrop;
    bool IsDraggingCell() const { return dragging_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    // The cell a drag may start from, and where the press was.
    int dragFrom_ = -1;
    QPoint pressAt_;
    bool dragging_ = false;
};

class TNoPaintPanel : public QWidget {
    Q_OBJECT
public:
    explicit TNoPaintPanel(QWidget* Parent = nullptr);
    std::function<void(QPainter& Painter)> OnPaint;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

}  // namespace kv
