// The widgets of the image window's view: the big scroll box (two bars and the grip over a
// virtual content, its arithmetic in editor/pntbox.h) and the paint box that shows the view
// surface with the overlays drawn on the way to the screen.
#pragma once

#include <functional>

#include <QWidget>

#include "editor/pntbox.h"
#include "raster/dibsfc.h"

class QScrollBar;
class QPainter;

namespace kv {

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
    QWidget* grip_ = nullptr;
    bool applying_ = false;
};

class TDXPaintBoxEx : public QWidget {
    Q_OBJECT
public:
    explicit TDXPaintBoxEx(QWidget* Parent = nullptr);

    // The rendered view; the widget never changes it.
    TDIBSurface OverlaySurface;
    // Draws the overlays on the way to the screen (over the copy, never into OverlaySurface).
    std::function<void(QPainter&)> OnOverlayPaint;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

}  // namespace kv
