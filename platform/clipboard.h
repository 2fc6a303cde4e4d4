// The clipboard: data held as bytes per format name (a MIME type such as "image/gif"), the
// format names the program puts on it and the process clipboard every copy and paste goes
// through. The in-memory clipboard serves the tests and the command-line tools; the desktop one
// comes from the Qt side. Our private formats are MIME types of our own; the standard bitmap is
// a BMP file under "image/bmp", which the desktop clipboard also offers (and takes) as an image
// of other programs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The bytes of one format as a part of a buffer that the clipboard shares with whoever made it
// (and with other formats cut from the same buffer), so that nothing is copied to put it there.
// The bytes never change once handed over.
struct TClipData {
    std::shared_ptr<const uint8_t[]> Buffer;
    size_t Size = 0;

    const uint8_t* Bytes() const { return Buffer.get(); }
    std::vector<uint8_t> ToVector() const { return Size ? std::vector<uint8_t>(Bytes(), Bytes() + Size) : std::vector<uint8_t>{}; }
    // Size bytes at Offset of this one, sharing its buffer; raises when they run past its end.
    TClipData Part(size_t Offset, size_t PartSize) const;
    // A buffer of Size bytes, not initialised, for the maker to fill before handing it over.
    static std::shared_ptr<uint8_t[]> NewBuffer(size_t Size);
    // Takes Data over without copying it.
    static TClipData Take(std::vector<uint8_t> Data);
};

class TClipboard {
public:
    virtual ~TClipboard() = default;
    virtual void Clear() = 0;
    // Adds (or replaces) the data of one format; false when the clipboard refuses it.
    virtual bool SetData(const std::string& Format, const std::vector<uint8_t>& Data) = 0;
    // The same for bytes the clipboard keeps by sharing them; by default they are copied.
    virtual bool SetSharedData(const std::string& Format, const TClipData& Data)
    {
        return SetData(Format, Data.ToVector());
    }
    virtual bool HasFormat(const std::string& Format) const = 0;
    // The data of a format; empty when the clipboard has none.
    virtual std::vector<uint8_t> GetData(const std::string& Format) const = 0;
};

class TMemoryClipboard : public TClipboard {
public:
    void Clear() override { formats_.clear(); }
    bool SetData(const std::string& Format, const std::vector<uint8_t>& Data) override;
    bool SetSharedData(const std::string& Format, const TClipData& Data) override;
    bool HasFormat(const std::string& Format) const override { return formats_.count(Format) != 0; }
    std::vector<uint8_t> GetData(const std::string& Format) const override;

private:
    std::map<std::string, TClipData> formats_;
};

// "KorvelleClipFormat": frames of a document.
inline constexpr std::string_view ClipNameDoc = "application/x-korvelle-clip";
// "KorvelleDIBClipFormat": one layer with its mask and properties.
inline constexpr std::string_view ClipNameLayer = "application/x-korvelle-dib";
// "KorvelleRGBClipFormat": a list of colours.
inline constexpr std::string_view ClipNameRGB = "application/x-korvelle-rgb";
// The standard bitmap (CF_DIB).
inline constexpr std::string_view ClipNameDIB = "image/bmp";
// A GIF image as its file.
inline constexpr std::string_view ClipNameGIF = "image/gif";
// Plain text (CF_TEXT), UTF-8.
inline constexpr std::string_view ClipNameText = "text/plain";

// The clipboard every copy and paste goes through: an in-memory one until the program
// installs the desktop clipboard.
TClipboard& Clipboard();
// Installs Value (not owned; null goes back to the in-memory clipboard) and returns the
// one installed before.
TClipboard* SetClipboard(TClipboard* Value);

}  // namespace kv
