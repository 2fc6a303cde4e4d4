// The images of a whole icon or cursor file, and the hook of the icon save dialog.
#include <cstring>
#include <utility>

#include "formats/icos.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"

namespace kv {

int TIcoData::GetBitCount() const
{
    if (Image->GetEmpty() && !RawData.empty())
        return RawEntry.BitCount ? RawEntry.BitCount : 32;
    return Image->BitCount;
}

int TIcoData::GetWidth() const
{
    if (Image->GetEmpty() && !RawData.empty())
        return RawEntry.Width ? RawEntry.Width : 256;
    return Image->Width;
}

int TIcoData::GetHeight() const
{
    if (Image->GetEmpty() && !RawData.empty())
        return RawEntry.Height ? RawEntry.Height : 256;
    return Image->Height;
}

TIcoData* TIcoList::GetItem(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        throw EInvalidArgument(Format("List index out of bounds (%d)", Index));
    return items_[size_t(Index)].get();
}

TIcoData* TIcoList::Add()
{
    items_.push_back(std::make_unique<TIcoData>());
    return items_.back().get();
}

void TIcoList::Delete(int Index)
{
    GetItem(Index);
    items_.erase(items_.begin() + Index);
}

void TIcoList::Clear() { items_.clear(); }

std::vector<std::unique_ptr<TIcoData>> TIcoList::Release() { return std::exchange(items_, {}); }

void TIcoList::Adopt(std::unique_ptr<TIcoData> Item) { items_.push_back(std::move(Item)); }

void TIcoList::LoadFromFile(const std::string& FileName)
{
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

void TIcoList::LoadFromStream(TStream& Stream)
{
    Clear();
    const int64_t n = Stream.Remaining();
    if (n < 0 || n > MaxStoreBytes)
        throw EIconError(UnknownFormatText);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    Stream.ReadBuffer(bytes.data(), n);
    const TIconDirectory dir = ReadIconDirectory(bytes.data(), bytes.size());
    FileType = dir.Header.Type;
    std::vector<std::unique_ptr<TIcoData>> items;
    for (size_t i = 0; i < dir.Entries.size(); ++i) {
        const TIconDirEntry& e = dir.Entries[i];
        auto item = std::make_unique<TIcoData>();
        if (dir.Header.Type == 2)
            item->HotSpot = TPoint{e.Planes, e.BitCount};
        bool png = false;
        try {
            png = GetIconImageInfo(bytes.data(), bytes.size(), e).Png;
            TPixelKey transparent = NoPixelValue;
            LoadIconFromBytes(*item->Image, bytes.data(), bytes.size(), int(i), transparent, true, &item->Alpha32,
                              nullptr);
        } catch (const EOutOfMemory&) {
            throw;
        } catch (const Exception&) {
            // An entry this program cannot decode is kept as its bytes.
            item->Image->Clear();
            item->Image->FreeAlphaPlane();
            png = true;
        }
        if (png) {
            // Entries other than DIBs go back into a file as they came.
            item->RawEntry = e;
            item->RawData.assign(bytes.begin() + e.ImageOffset, bytes.begin() + e.ImageOffset + e.BytesInRes);
        }
        items.push_back(std::move(item));
    }
    items_ = std::move(items);
    MarkedIndex = 0;
}

void TIcoList::SaveToStream(TStream& Stream, bool Cursor) const
{
    if (items_.empty())
        throw EIconError("An icon file needs at least one image");
    if (items_.size() > 0xFFFF)
        throw EIconError("An icon file holds at most 65535 images");
    // Each image as a one-image file, then the directory with the running offsets.
    std::vector<TIconDirEntry> entries;
    std::vector<std::vector<uint8_t>> data;
    uint64_t offset = TIconHeader::ByteSize + uint64_t(TIconDirEntry::ByteSize) * items_.size();
    for (const auto& item : items_) {
        TIconDirEntry e;
        if (!item->RawData.empty()) {
            e = item->RawEntry;
            e.BytesInRes = uint32_t(item->RawData.size());
            if (Cursor) {
                e.Planes = uint16_t(item->HotSpot.X);
                e.BitCount = uint16_t(item->HotSpot.Y);
            }
            data.push_back(item->RawData);
        } else {
            TMemoryStream one;
            SaveIconToStream(*item->Image, one, Cursor, NoPixelValue, item->Image->GetAlphaPlane(), item->Alpha32,
                             &item->HotSpot);
            e = ReadIconDirEntry(one.Memory() + TIconHeader::ByteSize, TIconDirEntry::ByteSize);
            const size_t start = TIconHeader::ByteSize + TIconDirEntry::ByteSize;
            data.emplace_back(one.Memory() + start, one.Memory() + one.Size());
        }
        e.ImageOffset = uint32_t(offset);
        offset += data.back().size();
        if (offset > 0xFFFFFFFFu)
            throw EIconError("An icon file is at most 4 GB");
        entries.push_back(e);
    }
    std::vector<uint8_t> head(TIconHeader::ByteSize + TIconDirEntry::ByteSize * entries.size());
    PokeU16LE(head.data(), 0);
    PokeU16LE(head.data() + 2, Cursor ? 2 : 1);
    PokeU16LE(head.data() + 4, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        WriteIconDirEntry(entries[i], head.data() + TIconHeader::ByteSize + i * TIconDirEntry::ByteSize,
                          TIconDirEntry::ByteSize);
    Stream.WriteBuffer(head.data(), int64_t(head.size()));
    for (const auto& d : data)
        Stream.WriteBuffer(d.data(), int64_t(d.size()));
}

void TIcoList::SaveToFile(const std::string& FileName) const
{
    const bool cursor = IsCursorExt(ExtractFileExt(FileName));
    SaveFileSafely(FileName, [&](TStream& Stream) { SaveToStream(Stream, cursor); });
}

namespace {
TIcoListDialog& InstalledDialog()
{
    static TIcoListDialog dialog;
    return dialog;
}
}  // namespace

void SetIcoListDialog(TIcoListDialog Dialog) { InstalledDialog() = std::move(Dialog); }

bool ExecuteIcoList(TIcoList& List, const std::string& Ext)
{
    if (!InstalledDialog())
        return true;
    return InstalledDialog()(List, Ext);
}

}  // namespace kv
