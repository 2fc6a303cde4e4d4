// The desktop clipboard over QClipboard. Formats are MIME types; the standard bitmap
// ("image/bmp", a BMP file) is also offered as an image other programs can paste, and an
// image another program copied is read back as a BMP file. What the program puts there is
// shared, not copied, and turned into what a reader asks for only when it asks.
#pragma once

#include <map>

#include "platform/clipboard.h"

class QMimeData;

namespace kv {

class TQtClipboard : public TClipboard {
public:
    void Clear() override;
    bool SetData(const std::string& Format, const std::vector<uint8_t>& Data) override;
    bool SetSharedData(const std::string& Format, const TClipData& Data) override;
    bool HasFormat(const std::string& Format) const override;
    std::vector<uint8_t> GetData(const std::string& Format) const override;

private:
    // What this program put on the clipboard since the last Clear; formats are added to it
    // until another program takes the clipboard over.
    std::map<std::string, TClipData> own_;
    const QMimeData* lastData_ = nullptr;
};

// Every copy and paste of the program goes through the desktop clipboard from now on.
void InstallDesktopClipboard();

}  // namespace kv
