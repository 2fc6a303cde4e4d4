// The platform's screen grab through the toolkit's screen.
#include "uibase/screengrab.h"

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include "raster/dibsfc.h"

namespace kv {

namespace {

// The rectangle of the window that has the keyboard focus on the X display (its top-level
// frame, in screen coordinates); false off X or without one.
bool ForegroundWindowRect(QRect& R)
{
    // nativeInterface gives null when the application runs on a platform other than X11, and
    // GrabScreen then falls back to this program's own active window.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!focus)
        return false;
    xcb_window_t w = focus->focus;
    free(focus);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The focus can be nobody's, follow the pointer or rest on the root; none of these names a
    // window with a frame.
    if (w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == root)
        return false;
    // Up to the child of the root: the frame the window manager put around the window.
    for (int depth = 0; depth < 64; ++depth) {
        // With root > frame > client > field and the focus on the field, w climbs to the client,
        // then to the frame, and stops there since its parent is the root. The cap of 64 bounds
        // the round trips to the server.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree)
            return false;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root || parent == XCB_NONE)
            break;
        w = parent;
    }
    xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!geo)
        return false;
    // X reports the size without the border, which lies on both sides: 800 wide with a border of 2
    // gives 804.
    const int width = geo->width + 2 * geo->border_width, height = geo->height + 2 * geo->border_width;
    free(geo);
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    if (!at)
        return false;
    R = QRect(at->dst_x, at->dst_y, width, height);
    free(at);
    return width > 0 && height > 0;
}

}  // namespace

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
    if (ActiveWindow) {
        QRect fore;
        // Cut to the primary screen: a window 800 wide that starts 100 left of its edge leaves
        // 700. One wholly on another screen leaves nothing, and the grab fails.
        if (ForegroundWindowRect(fore))
            r = fore.intersected(screen->geometry());
        else if (const QWidget* w = QApplication::activeWindow())
            r = w->frameGeometry().intersected(screen->geometry());
        if (r.isEmpty())
            return false;
    }
    // grabWindow counts from the screen's own corner, while r is in desktop coordinates: with the
    // screen starting at 1920, x 2000 becomes 80.
    const QImage image =
        screen->grabWindow(0, r.x() - screen->geometry().x(), r.y() - screen->geometry().y(), r.width(), r.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return false;
    const int depth = Depth == 24 ? 24 : 32;
    // Sized from the image and not from r, because on a scaled screen the grab can have more
    // pixels than r has units.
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
                // Bytes go blue, green, red: 0x112233 is stored as 33 22 11.
                row[3 * x] = uint8_t(p);
                row[3 * x + 1] = uint8_t(p >> 8);
                row[3 * x + 2] = uint8_t(p >> 16);
            }
        }
    }
    return true;
}

}  // namespace kv
