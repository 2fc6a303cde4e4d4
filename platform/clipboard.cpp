// The clipboard: the in-memory clipboard and the process clipboard.
#include "platform/clipboard.h"

namespace kv {

bool TMemoryClipboard::SetData(const std::string& Format, const std::vector<uint8_t>& Data)
{
    formats_[Format] = Data;
    return true;
}

std::vector<uint8_t> TMemoryClipboard::GetData(const std::string& Format) const
{
    auto it = formats_.find(Format);
    return it == formats_.end() ? std::vector<uint8_t>{} : it->second;
}

namespace {
TMemoryClipboard& ProcessMemoryClipboard()
{
    static TMemoryClipboard clipboard;
    return clipboard;
}
TClipboard* installed = nullptr;
}  // namespace

TClipboard& Clipboard() { return installed ? *installed : ProcessMemoryClipboard(); }

TClipboard* SetClipboard(TClipboard* Value)
{
    TClipboard* old = installed;
    installed = Value;
    return old;
}

}  // namespace kv
