// The images of a whole icon or cursor file, and the hook of the icon save dialog.
#include <cstring>
#include <utility>

#include "formats/icos.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"

namespace kv {

// Holds the images of an icon or cursor file, loads and saves them, and passes the list to an
// installed dialog. Loading reads the directory, then decodes each entry; PNG entries and those
// that fail to decode also keep their bytes and directory entry. Saving writes such kept bytes
// back unchanged and encodes the other images anew. The size and depth getters follow the same
// split, using the kept entry only while the decoded image is empty.
int TIcoData::GetBitCount() const
{
    if (Image->GetEmpty() && !RawData.empty())
        return RawEntry.BitCount ? RawEntry.BitCount : 32;
    return Image->BitCount;
}

int TIcoData::GetWidth() const
{
    // A directory entry stores each side in one byte, so 0 stands for 256.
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

// The list keeps ownership: the pointer holds while other items are added, but dies when its own
// item is deleted or the list is cleared or reloaded.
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
    // Called only for its range check, which throws before erase could get a bad iterator.
    GetItem(Index);
    items_.erase(items_.begin() + Index);
}

void TIcoList::Clear() { items_.clear(); }

// Hands ownership of every item to the caller and leaves this list empty.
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
    // The directory first, then each entry into one buffer in turn.
    const int64_t start = Stream.GetPosition();
    const int64_t fileSize = Stream.GetSize() - start;
    uint8_t header[TIconHeader::ByteSize] = {};
    if (fileSize < int64_t(sizeof(header)))
        throw EIconError(UnknownFormatText);
    Stream.ReadBuffer(header, sizeof(header));
    // The count at byte 4 sizes the whole directory: 3 images give 6 + 3 * 16 = 54 bytes.
    std::vector<uint8_t> dirBytes(TIconHeader::ByteSize + TIconDirEntry::ByteSize * size_t(PeekU16LE(header + 4)));
    std::memcpy(dirBytes.data(), header, sizeof(header));
    if (int64_t(dirBytes.size()) > fileSize)
        throw EIconError(UnknownFormatText);
    Stream.ReadBuffer(dirBytes.data() + sizeof(header), int64_t(dirBytes.size() - sizeof(header)));
    const TIconDirectory dir = ReadIconDirectory(dirBytes.data(), dirBytes.size(), uint64_t(fileSize));
    FileType = dir.Header.Type;
    // Filled apart from items_, so an exception part way leaves the list empty rather than half
    // loaded.
    std::vector<std::unique_ptr<TIcoData>> items;
    std::vector<uint8_t> entry;
    for (const TIconDirEntry& e : dir.Entries) {
        auto item = std::make_unique<TIcoData>();
        if (dir.Header.Type == 2)
            item->HotSpot = TPoint{e.Planes, e.BitCount};
        entry.resize(e.BytesInRes);
        // Entry offsets count from where the icon data began, which need not be the stream's
        // start.
        Stream.SetPosition(start + e.ImageOffset);
        Stream.ReadBuffer(entry.data(), e.BytesInRes);
        bool raw = false;
        try {
            raw = GetEntryImageInfo(entry.data(), entry.size()).Png;
            TPixelKey transparent = NoPixelValue;
            DecodeIconEntry(*item->Image, entry.data(), entry.size(), transparent, true, &item->Alpha32);
        } catch (const EOutOfMemory&) {
            // Lack of memory says nothing about the entry, so it ends the load instead of marking
            // the entry as undecodable.
            throw;
        } catch (const Exception&) {
            // An entry this program cannot decode is kept as its bytes.
            item->Image->Clear();
            // Nothing half decoded may remain, since the getters turn to RawEntry only when the
            // image is empty.
            item->Image->FreeAlphaPlane();
            raw = true;
        }
        if (raw) {
            // Entries other than DIBs go back into a file as they came.
            item->RawEntry = e;
            // A copy, because the next entry reuses the buffer.
            item->RawData = entry;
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
    // The data follows the directory: two images start at 6 + 2 * 16 = 38, and if the first takes
    // 100 bytes the second starts at 138.
    uint64_t offset = TIconHeader::ByteSize + uint64_t(TIconDirEntry::ByteSize) * items_.size();
    for (const auto& item : items_) {
        TIconDirEntry e;
        if (!item->RawData.empty()) {
            e = item->RawEntry;
            e.BytesInRes = uint32_t(item->RawData.size());
            // In a cursor's directory these two fields carry the hot spot.
            if (Cursor) {
                e.Planes = uint16_t(item->HotSpot.X);
                e.BitCount = uint16_t(item->HotSpot.Y);
            }
            data.push_back(item->RawData);
        } else {
            TMemoryStream one;
            SaveIconToStream(*item->Image, one, Cursor, NoPixelValue, item->Image->GetAlphaPlane(), item->Alpha32,
                             &item->HotSpot);
            // The offset read here fits only the one-image file and is replaced below.
            e = ReadIconDirEntry(one.Memory() + TIconHeader::ByteSize, TIconDirEntry::ByteSize);
            const size_t start = TIconHeader::ByteSize + TIconDirEntry::ByteSize;
            data.emplace_back(one.Memory() + start, one.Memory() + one.Size());
        }
        e.ImageOffset = uint32_t(offset);
        offset += data.back().size();
        // Tested after adding the size, so the end of the last image is covered too; the 64-bit
        // sum cannot wrap first.
        if (offset > 0xFFFFFFFFu)
            throw EIconError("An icon file is at most 4 GB");
        entries.push_back(e);
    }
    // Writing starts only now, so an image that fails to encode leaves the stream untouched.
    const std::vector<uint8_t> head = IconDirectoryBytes(Cursor, entries);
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
    // Built on first use, so a dialog can be installed even during static initialisation.
    static TIcoListDialog dialog;
    return dialog;
}
}  // namespace

bool TIcoList::Execute(const std::string& Ext) { return ExecuteIcoList(*this, Ext); }

void SetIcoListDialog(TIcoListDialog Dialog) { InstalledDialog() = std::move(Dialog); }

bool ExecuteIcoList(TIcoList& List, const std::string& Ext)
{
    // Without a dialog the list counts as accepted, unchanged.
    if (!InstalledDialog())
        return true;
    return InstalledDialog()(List, Ext);
}

}  // namespace kv
