// Clipboard: the in-memory clipboard.
#include "platform/clipboard.h"

namespace kv {

bool TMemoryClipboard::SetData(const std::string& Format, const std::vector<uint8_t>& Data)
{
    Formats[Format] = Data;
    return true;
}

std::vector<uint8_t> TMemoryClipboard::GetData(const std::string& Format) const
{
    auto it = Formats.find(Format);
    return it == Formats.end() ? std::vector<uint8_t>{} : it->second;
}

}  // namespace kv
