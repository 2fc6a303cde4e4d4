// The platform's screen grab through the toolkit's screen.
#include "uibase/screengrab.h"

#include <cstring>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "raster/dibsfc.h"

namespace kv {

int ScreenColorDepth()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->depth() : 0;
}

bool GrabScreen(TDIBSurface& Out, bool ActiveWindow, int Depth)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    QRect r = screen->geometry();
    if (ActiveWindow)
        if (const QWidget* w = QApplication::activeWindow())
            r = w->frameGeometry().intersected(screen->geometry());
    const QImage image =
        screen->grabWindow(0, r.x() - screen->geometry().x(), r.y() - screen->geometry().y(), r.width(), r.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return false;
    const int depth = Depth == 24 ? 24 : 32;
    Out.SetSize(image.width(), image.height(), depth);
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        uint8_t* row = Out.GetScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t p = in[x];
            if (depth == 32) {
                const uint32_t v = p | 0xFF000000u;
                std::memcpy(row + 4 * x, &v, 4);
            } else {
                row[3 * x] = uint8_t(p);
                row[3 * x + 1] = uint8_t(p >> 8);
                row[3 * x + 2] = uint8_t(p >> 16);
            }
        }
    }
    return true;
}

}  // namespace kv
