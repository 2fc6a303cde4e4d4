// The desktop clipboard.
#include "uibase/qtclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <limits>

#include "platform/classes.h"
#include "platform/clipboard.h"
#include "raster/dibsfc.h"

namespace kv {

namespace {

// Keeps a map of format name to bytes for what this program copied and hands the desktop a fresh
// TOwnMimeData over that map on each set. Qt calls retrieveData on it when a reader asks, and only
// then is the bitmap decoded into an image. Reading tries this program's own bytes first, then the
// format as offered, then converts a foreign image to a BMP. lastData_ remembers the object the
// clipboard reported after the last set, which is how a takeover by another program is noticed.
QClipboard* Board() { return QGuiApplication::clipboard(); }

bool IsBitmapFormat(const std::string& Format) { return Format == ClipNameDIB; }

// An image of another program as a BMP file: 32 bits when it has alpha, else 24.
std::vector<uint8_t> ImageToBmp(const QImage& Image)
{
    if (Image.isNull() || Image.width() > MaxImageSide || Image.height() > MaxImageSide)
        return {};
    // Asked before the conversion, because ARGB32 has an alpha channel whatever the source had.
    const bool alpha = Image.hasAlphaChannel();
    const QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
    TDIBSurface dib;
    dib.SetAllowSwap(false);
    dib.SetSize(argb.width(), argb.height(), alpha ? 32 : 24);
    for (int y = 0; y < argb.height(); ++y) {
        // ARGB32 rows hold one 0xAARRGGBB value per pixel, so a row reads as QRgb; without alpha
        // the top byte is dropped, 0xFF102030 becoming 0x102030.
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            dib.SetPixel(x, y, alpha ? uint32_t(row[x]) : uint32_t(row[x]) & 0xFFFFFF);
    }
    TMemoryStream stream;
    dib.SaveToStream(stream);
    return std::move(stream.Bytes());
}

// Qt's name of the image of a clipboard: other programs are offered it in the image formats
// they ask for (PNG among them).
const QString ImageMimeType = QStringLiteral("application/x-qt-image");

// What this program put on the clipboard: the bytes of each format as the program handed
// them over. A reader's request copies them out; the standard bitmap becomes an image on the
// first request for one.
class TOwnMimeData : public QMimeData {
public:
    explicit TOwnMimeData(std::map<std::string, TClipData> Formats) : formats_(std::move(Formats)) {}

    const TClipData* Find(const std::string& Format) const
    {
        auto it = formats_.find(Format);
        return it == formats_.end() ? nullptr : &it->second;
    }
    QStringList formats() const override
    {
        QStringList names;
        for (const auto& entry : formats_) {
            names << QString::fromStdString(entry.first);
            // The bitmap is listed under two names, so a reader that wants an image finds it
            // without asking for a BMP file.
            if (IsBitmapFormat(entry.first))
                names << ImageMimeType;
        }
        return names;
    }
    bool hasFormat(const QString& MimeType) const override { return formats().contains(MimeType); }

protected:
    QVariant retrieveData(const QString& MimeType, QMetaType Type) const override
    {
        if (MimeType == ImageMimeType)
            return BitmapImage();
        const TClipData* data = Find(MimeType.toStdString());
        if (!data)
            return QMimeData::retrieveData(MimeType, Type);
        // This constructor makes a deep copy, so the reader's bytes can outlive this object.
        return QByteArray(reinterpret_cast<const char*>(data->Bytes()), qsizetype(data->Size));
    }

private:
    QVariant BitmapImage() const
    {
        if (!imageRead_) {
            // Set before decoding, so a bitmap that fails to decode is tried once and later
            // requests get an empty variant.
            imageRead_ = true;
            const TClipData* bmp = Find(std::string(ClipNameDIB));
            if (bmp && bmp->Size <= size_t(std::numeric_limits<int>::max()))
                image_ = QImage::fromData(bmp->Bytes(), int(bmp->Size), "BMP");
        }
        return image_.isNull() ? QVariant() : QVariant(image_);
    }

    std::map<std::string, TClipData> formats_;
    mutable QImage image_;
    mutable bool imageRead_ = false;
};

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
    return SetSharedData(Format, TClipData::Take(Data));
}

bool TQtClipboard::SetSharedData(const std::string& Format, const TClipData& Data)
{
    QClipboard* board = Board();
    if (!board)
        return false;
    if (board->mimeData() != lastData_)
        own_.clear();  // another program has taken the clipboard since
    own_[Format] = Data;
    // The clipboard takes ownership of the object and drops the former one whole, so it gets all
    // formats gathered so far: after a text and then a bitmap are set, both are offered.
    board->setMimeData(new TOwnMimeData(own_));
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
    // Own data comes back byte for byte, without a round trip through QImage.
    if (const auto* own = dynamic_cast<const TOwnMimeData*>(mime))
        if (const TClipData* data = own->Find(Format))
            return data->ToVector();
    const QString name = QString::fromStdString(Format);
    if (mime->hasFormat(name)) {
        const QByteArray bytes = mime->data(name);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // Reached for a foreign image offered without image/bmp, for example only as PNG.
    if (IsBitmapFormat(Format) && mime->hasImage())
        return ImageToBmp(qvariant_cast<QImage>(mime->imageData()));
    return {};
}

void InstallDesktopClipboard()
{
    // Static, since SetClipboard gets its address and the object must outlive this call.
    static TQtClipboard desktop;
    SetClipboard(&desktop);
}

}  // namespace kv
