// What a widget shows on the screen: its part of its window as last painted, not a fresh paint
// of the widget.
#pragma once

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

namespace kvtest {

// The widget's pixels as its window shows them once the pending events ran, in RGB32.
inline QImage ShownOnScreen(QWidget& W)
{
    QApplication::processEvents();
    const QPoint o = W.mapTo(W.window(), QPoint(0, 0));
    return W.screen()
        ->grabWindow(W.window()->winId(), o.x(), o.y(), W.width(), W.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace kvtest
