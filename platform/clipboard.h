// Clipboard: data held as bytes per format name (a MIME type such as "image/gif"). The
// in-memory clipboard serves the tests and the command-line tools; the desktop one comes
// from the Qt side.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kv {

class TClipboard {
public:
    virtual ~TClipboard() = default;
    virtual void Clear() = 0;
    // Adds (or replaces) the data of one format; false when the clipboard refuses it.
    virtual bool SetData(const std::string& Format, const std::vector<uint8_t>& Data) = 0;
    virtual bool HasFormat(const std::string& Format) const = 0;
    // The data of a format; empty when the clipboard has none.
    virtual std::vector<uint8_t> GetData(const std::string& Format) const = 0;
};

class TMemoryClipboard : public TClipboard {
public:
    void Clear() override { Formats.clear(); }
    bool SetData(const std::string& Format, const std::vector<uint8_t>& Data) override;
    bool HasFormat(const std::string& Format) const override { return Formats.count(Format) != 0; }
    std::vector<uint8_t> GetData(const std::string& Format) const override;

private:
    std::map<std::string, std::vector<uint8_t>> Formats;
};

}  // namespace kv
