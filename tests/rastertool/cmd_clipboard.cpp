// clipboard-png: writes the desktop clipboard's "image/png" data to a file, as another
// program pasting an image would take it.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <cstdio>

#include "platform/sysutils.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

int ClipboardPng(const Args& args)
{
    if (args.size() != 1)
        throw kv::EInvalidArgument("usage: clipboard-png OUT");
    static int argc = 1;
    static char name[] = "rastertool";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QByteArray png;
    QElapsedTimer clock;
    clock.start();
    // The owner answers through the event loop; ask again until it did or ten seconds passed.
    while (png.isEmpty() && clock.elapsed() < 10000) {
        QGuiApplication::processEvents();
        if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData())
            png = mime->data("image/png");
        if (png.isEmpty())
            QThread::msleep(100);
    }
    if (png.isEmpty()) {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        const QString formats = mime ? mime->formats().join(", ") : QString("nothing");
        throw kv::Exception("the clipboard holds no image/png, only: " + formats.toStdString());
    }
    std::FILE* f = std::fopen(args[0].c_str(), "wb");
    if (!f || std::fwrite(png.constData(), 1, size_t(png.size()), f) != size_t(png.size()))
        throw kv::Exception("cannot write " + args[0]);
    std::fclose(f);
    return 0;
}

const Registrar reg("clipboard-png", "OUT", ClipboardPng);

}  // namespace
}  // namespace rastertool
