// The desktop clipboard.
#include "uibase/qtclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/classes.h"
#include "platform/clipboard.h"
#include "raster/dibsfc.h"

namespace kv {

namespace {

QClipboard* Board() { return QGuiApplication::clipboard(); }

bool IsBitmapFormat(const std::string& Format) { return Format == ClipNameDIB; }

// An image of another program as a BMP file: 32 bits when it has alpha, else 24.
std::vector<uint8_t> ImageToBmp(const QImage& Image)
{
    if (Image.isNull() || Image.width() > MaxImageSide || Image.height() > MaxImageSide)
        return {};
    const bool alpha = Image.hasAlphaChannel();
    const QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
    TDIBSurface dib;
    dib.SetAllowSwap(false);
    dib.SetSize(argb.width(), argb.height(), alpha ? 32 : 24);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            dib.SetPixel(x, y, alpha ? uint32_t(row[x]) : uint32_t(row[x]) & 0xFFFFFF);
    }
    TMemoryStream stream;
    dib.SaveToStream(stream);
    return std::move(stream.Bytes());
}

}  // namespace

void TQtClipboard::Clear()
{
    own_.clear();
    if (QClipboard* board = Board())
        board->clear();
    lastData_ = nullptr;
}

bool TQtClipboard::SetData(const std::string& Format, const std::vector<uint8_t>& Data)
{
    QClipboard* board = Board();
    if (!board)
        return false;
    if (board->mimeData() != lastData_)
        own_.clear();  // another program has taken the clipboard since
    own_[Format] = QByteArray(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
    auto* mime = new QMimeData;
    for (const auto& [name, bytes] : own_) {
        mime->setData(QString::fromStdString(name), bytes);
        if (IsBitmapFormat(name)) {
            const QImage image = QImage::fromData(bytes, "BMP");
            if (!image.isNull())
                mime->setImageData(image);
        }
    }
    board->setMimeData(mime);
    lastData_ = board->mimeData();
    return true;
}

bool TQtClipboard::HasFormat(const std::string& Format) const
{
    const QMimeData* mime = Board() ? Board()->mimeData() : nullptr;
    if (!mime)
        return false;
    return mime->hasFormat(QString::fromStdString(Format)) || (IsBitmapFormat(Format) && mime->hasImage());
}

std::vector<uint8_t> TQtClipboard::GetData(const std::string& Format) const
{
    const QMimeData* mime = Board() ? Board()->mimeData() : nullptr;
    if (!mime)
        return {};
    const QString name = QString::fromStdString(Format);
    if (mime->hasFormat(name)) {
        const QByteArray bytes = mime->data(name);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    if (IsBitmapFormat(Format) && mime->hasImage())
        return ImageToBmp(qvariant_cast<QImage>(mime->imageData()));
    return {};
}

void InstallDesktopClipboard()
{
    static TQtClipboard desktop;
    SetClipboard(&desktop);
}

}  // namespace kv
