// The clipboard: the in-memory clipboard and the process clipboard.
#include "platform/clipboard.h"

#include "platform/sysutils.h"

namespace kv {

// Keeps clipboard data as shared read-only buffers under format names and hands out the clipboard
// in use. SetData wraps a copy of its bytes with Take and passes it to SetSharedData, which stores
// only the handle; GetData copies the bytes out again. Clipboard() returns the installed
// clipboard, or a process-wide in-memory one while none is installed.
TClipData TClipData::Part(size_t Offset, size_t PartSize) const
{
    // Subtracting avoids overflow in Offset + PartSize: with Size 10 and Offset 4, PartSize may be
    // at most 6.
    if (Offset > Size || PartSize > Size - Offset)
        throw EInvalidArgument("The clipboard data part runs past the end of its buffer");
    return TClipData{std::shared_ptr<const uint8_t[]>(Buffer, Bytes() + Offset), PartSize};
}

std::shared_ptr<uint8_t[]> TClipData::NewBuffer(size_t Size)
{
    return std::shared_ptr<uint8_t[]>(new uint8_t[Size > 0 ? Size : 1]);
}

TClipData TClipData::Take(std::vector<uint8_t> Data)
{
    auto owner = std::make_shared<std::vector<uint8_t>>(std::move(Data));
    const size_t size = owner->size();
    // Points at the bytes but shares ownership of the vector, which keeps them alive.
    return TClipData{std::shared_ptr<const uint8_t[]>(owner, owner->data()), size};
}

bool TMemoryClipboard::SetData(const std::string& Format, const std::vector<uint8_t>& Data)
{
    return SetSharedData(Format, TClipData::Take(Data));
}

bool TMemoryClipboard::SetSharedData(const std::string& Format, const TClipData& Data)
{
    formats_[Format] = Data;
    return true;
}

std::vector<uint8_t> TMemoryClipboard::GetData(const std::string& Format) const
{
    auto it = formats_.find(Format);
    return it == formats_.end() ? std::vector<uint8_t>{} : it->second.ToVector();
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
