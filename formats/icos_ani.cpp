// Animated cursors: RIFF "ACON" forms read chunk by chunk and written frame by frame.
#include <algorithm>
#include <cstring>

#include "formats/icos.h"
#include "formats/riffwrite.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/dibformat.h"
#include "services/kvheader.h"
#include "services/kvsettings.h"

namespace kv {

namespace {

[[noreturn]] void RaiseUnknownFormat() { throw EIconError(UnknownFormatText); }

// Lists (and the RIFF form) nest at most this deep; each level is the list and its type.
constexpr int MaxListDepth = 4;
constexpr int MaxDepth = 2 * MaxListDepth;

bool IdIs(const uint8_t* Id, const char* Name) { return std::memcmp(Id, Name, 4) == 0; }

// The fields of "anih" in file order, for the reader and the writer.
template <class Io, class H>
void AniHeaderFields(Io& io, H& h)
{
    io.Field(h.HeaderSize);
    io.Field(h.Frames);
    io.Field(h.Steps);
    io.Field(h.Width);
    io.Field(h.Height);
    io.Field(h.BitCount);
    io.Field(h.Planes);
    io.Field(h.DefaultRate);
    io.Field(h.Flags);
}

TAniHeader ReadAniHeader(const uint8_t (&Raw)[TAniHeader::ByteSize])
{
    TLEReader r(Raw, sizeof(Raw));
    TAniHeader h;
    AniHeaderFields(r, h);
    return h;
}

void WriteAniHeader(const TAniHeader& H, uint8_t (&Raw)[TAniHeader::ByteSize])
{
    TLEWriter w(Raw, sizeof(Raw));
    AniHeaderFields(w, H);
}

}  // namespace

// Reads the chunks of a file held in memory. Each call reads one chunk within the byte
// budget of the container it stands in; reading ends for good at the first chunk of a type
// it does not know.
struct TAniList::TReader {
    TAniList& List;
    const uint8_t* Data;
    size_t Size;
    size_t Pos = 0;
    bool Stopped = false;
    int64_t Pixels = 0;

    size_t Remaining() const { return Size - Pos; }

    uint32_t U32()
    {
        const uint32_t v = GetU32LE(Data, Size, Pos);
        Pos += 4;
        return v;
    }
    // The bytes of a chunk's data; the pad byte of an odd size may be missing at the end.
    const uint8_t* Take(int64_t Count)
    {
        if (Count < 0 || uint64_t(Count) > Remaining())
            RaiseUnknownFormat();
        const uint8_t* p = Data + Pos;
        Pos += size_t(Count);
        return p;
    }
    void SkipPad(uint32_t Size)
    {
        if ((Size & 1) && Remaining() > 0)
            ++Pos;
    }
    static int64_t Padded(uint32_t Size) { return int64_t(Size) + (Size & 1); }

    void ReadChunks(int64_t& Budget, int Depth)
    {
        if (Stopped)
            return;
        if (Budget < 5 || Remaining() < 4) {
            Budget = 0;
            return;
        }
        const uint8_t* id = Take(4);
        Budget -= 4;
        const bool container = IdIs(id, "RIFF") || IdIs(id, "LIST") || IdIs(id, "ACON") || IdIs(id, "INFO") ||
                               IdIs(id, "fram");
        if (container && Depth >= MaxDepth)
            RaiseUnknownFormat();
        if (IdIs(id, "RIFF")) {
            Budget = Padded(U32());
            while (Budget > 0 && !Stopped)
                ReadChunks(Budget, Depth + 1);
        } else if (IdIs(id, "ACON") || IdIs(id, "INFO") || IdIs(id, "fram")) {
            while (Budget > 0 && !Stopped)
                ReadChunks(Budget, Depth + 1);
        } else if (IdIs(id, "LIST")) {
            int64_t inner = Padded(U32());
            Budget -= inner + 4;
            while (inner > 0 && !Stopped)
                ReadChunks(inner, Depth + 1);
        } else if (IdIs(id, "JUNK")) {
            const uint32_t size = U32();
            Budget -= Padded(size) + 4;
            const uint8_t* p = Take(size);
            List.Junk.assign(p, p + size);
            SkipPad(size);
        } else if (IdIs(id, "INAM") || IdIs(id, "IART") || IdIs(id, "ICOP")) {
            const uint32_t size = U32();
            Budget -= Padded(size) + 4;
            const uint8_t* p = Take(size);
            SkipPad(size);
            const std::string text(reinterpret_cast<const char*>(p),
                                   size_t(std::find(p, p + size, uint8_t(0)) - p));
            (IdIs(id, "INAM") ? List.Title : IdIs(id, "IART") ? List.Artist : List.Copyright) = text;
        } else if (IdIs(id, "anih")) {
            ReadHeader(Budget);
        } else if (IdIs(id, "seq ") || IdIs(id, "rate")) {
            ReadArray(Budget, IdIs(id, "seq ") ? List.Sequence : List.Rates);
        } else if (IdIs(id, "icon")) {
            ReadIcon(Budget);
        } else {
            Budget = 0;
            Stopped = true;
        }
    }

    void ReadHeader(int64_t& Budget)
    {
        const uint32_t size = U32();
        Budget -= int64_t(size) + 4;
        // A header of another size: its first 36 bytes at most, the rest skipped.
        const uint32_t used = std::min<uint32_t>(size, TAniHeader::ByteSize);
        uint8_t raw[TAniHeader::ByteSize] = {};
        std::memcpy(raw, Take(used), used);
        Take(int64_t(size) - used);
        SkipPad(size);
        TAniHeader& h = List.Header;
        h = ReadAniHeader(raw);
        if (!(h.Flags & 1) || h.Frames == 0 || h.Steps == 0)
            RaiseUnknownFormat();
        // Steps cost memory without file bytes: no more than the file has bytes.
        if (h.Steps > Size)
            RaiseUnknownFormat();
        if (List.Sequence.empty()) {
            List.Sequence.resize(h.Steps);
            for (uint32_t i = 0; i < h.Steps; ++i)
                List.Sequence[i] = int32_t(i % h.Frames);
        }
        if (List.Rates.empty())
            List.Rates.assign(h.Steps, int32_t(h.DefaultRate));
    }

    void ReadArray(int64_t& Budget, std::vector<int32_t>& Array)
    {
        const uint32_t size = U32();
        Budget -= int64_t(size) + 4;
        if (size > Remaining())
            RaiseUnknownFormat();
        const size_t n = size / 4;
        if (Array.empty())
            Array.resize(n);
        if (Array.size() != n) {
            // An array of another length than the header's steps ends the reading here.
            Budget = 0;
            Stopped = true;
            return;
        }
        const uint8_t* p = Take(size);
        for (size_t i = 0; i < n; ++i)
            Array[i] = PeekI32LE(p + 4 * i);
        SkipPad(size);
    }

    void ReadIcon(int64_t& Budget)
    {
        const uint32_t size = U32();
        Budget -= Padded(size) + 4;
        const uint8_t* p = Take(size);
        SkipPad(size);
        // The frames together stay within what one image read may declare.
        const TIconDirectory dir = ReadIconDirectory(p, size);
        const TIconImageInfo info = GetIconImageInfo(p, size, dir.Entries[0]);
        const TIconDirEntry& e = dir.Entries[0];
        Pixels += int64_t(std::max(info.Width, 0)) * std::max(info.Height, 0);
        if (Pixels > ReaderPixelLimit())
            throw EInvalidGraphic("Image too large");
        TAniIcon* icon = List.AddIcon();
        icon->TransparentColor = IcoTransColor;
        if (dir.Header.Type == 2)
            icon->HotSpot = TPoint{e.Planes, e.BitCount};
        DecodeIconEntry(*icon->Image, p + e.ImageOffset, e.BytesInRes, icon->TransparentColor, IcoTrans == 1,
                        &icon->Alpha32);
    }
};

TAniIcon* TAniList::GetItem(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        throw EInvalidArgument(Format("List index out of bounds (%d)", Index));
    return items_[size_t(Index)].get();
}

TAniIcon* TAniList::AddIcon()
{
    items_.push_back(std::make_unique<TAniIcon>());
    return items_.back().get();
}

void TAniList::Clear()
{
    items_.clear();
    Header = TAniHeader{};
    Sequence.clear();
    Rates.clear();
    Copyright.clear();
    Title.clear();
    Artist.clear();
    Junk.clear();
}

void TAniList::LoadFromFile(const std::string& FileName)
{
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

void TAniList::LoadFromStream(TStream& Stream)
{
    const std::vector<uint8_t> bytes = ReadIconStreamBytes(Stream);
    LoadFromBytes(bytes.data(), bytes.size());
}

void TAniList::LoadFromBytes(const uint8_t* Data, size_t Size)
{
    Clear();
    try {
        TReader reader{*this, Data, Size};
        int64_t budget = int64_t(Size);
        reader.ReadChunks(budget, 0);
        // Without images there are no steps to take; with images every step names one.
        if (items_.empty()) {
            Sequence.clear();
            Rates.clear();
        }
        for (int32_t index : Sequence)
            if (index < 0 || index >= GetCount())
                RaiseUnknownFormat();
        // One rate per step, whatever the file held: every image once without a header or
        // sequence, and the default rate for steps the rates do not reach.
        if (Sequence.empty())
            for (int i = 0; i < GetCount(); ++i)
                Sequence.push_back(i);
        Rates.resize(Sequence.size(), int32_t(Header.DefaultRate));
    } catch (...) {
        Clear();
        throw;
    }
}

bool TAniList::HasSequence() const
{
    if (int(Sequence.size()) != GetCount())
        return true;
    // A sequence in another order than the images' own must be written too.
    for (size_t i = 0; i < Sequence.size(); ++i)
        if (Sequence[i] != int32_t(i))
            return true;
    return false;
}

bool TAniList::HasRates() const
{
    if (Rates.empty())
        return false;
    if (int(Rates.size()) != GetCount())
        return true;
    return std::any_of(Rates.begin(), Rates.end(), [&](int32_t r) { return r != Rates[0]; });
}

bool TAniList::SameImageFormats() const
{
    for (int i = 1; i < GetCount(); ++i)
        if (!SamePalette(*items_[0]->Image, *items_[size_t(i)]->Image))
            return false;
    return true;
}

namespace {

// A text chunk: the text, a zero byte, and zeros up to an even size (which the size counts).
void PutText(TRiffWriter& W, const char (&Id)[5], const std::string& Text)
{
    std::vector<uint8_t> body((Text.size() + 1 + 1) & ~size_t(1), 0);
    std::copy(Text.begin(), Text.end(), body.begin());
    W.Chunk(MakeFourCC(Id), body.data(), body.size());
}

void PutValues(TRiffWriter& W, const char (&Id)[5], const std::vector<int32_t>& Values)
{
    W.ChunkHead(MakeFourCC(Id), uint32_t(4 * Values.size()));
    for (int32_t v : Values)
        W.I32(v);
}

}  // namespace

void TAniList::SaveToStream(TStream& Stream) const
{
    if (items_.empty())
        throw EIconError("An animated cursor needs at least one image");
    // The steps: the sequence, else every image once; the rates fill missing steps.
    std::vector<int32_t> sequence = Sequence;
    if (sequence.empty())
        for (int i = 0; i < GetCount(); ++i)
            sequence.push_back(i);
    for (int32_t index : sequence)
        if (index < 0 || index >= GetCount())
            throw EIconError(Format("Step image %d is not in the list", index));
    const int32_t firstRate = Rates.empty() ? int32_t(Header.DefaultRate) : Rates[0];
    std::vector<int32_t> rates(sequence.size(), firstRate);
    std::copy_n(Rates.begin(), std::min(Rates.size(), rates.size()), rates.begin());

    // Built in memory, so that a failure writes nothing.
    TMemoryStream out;
    TRiffWriter w(out);
    const int64_t riff = w.OpenList(MakeFourCC("RIFF"), MakeFourCC("ACON"));
    if (!Title.empty() || !Artist.empty() || !Copyright.empty()) {
        const int64_t info = w.OpenList(MakeFourCC("LIST"), MakeFourCC("INFO"));
        if (!Title.empty())
            PutText(w, "INAM", Title);
        if (!Artist.empty())
            PutText(w, "IART", Artist);
        if (!Copyright.empty())
            PutText(w, "ICOP", Copyright);
        w.CloseList(info);
    }
    const bool withSequence = HasSequence();
    // Width, height, bit count and planes stay 0: the images carry their own.
    TAniHeader h;
    h.Frames = uint32_t(GetCount());
    h.Steps = uint32_t(sequence.size());
    h.DefaultRate = uint32_t(firstRate);
    h.Flags = withSequence ? 3 : 1;
    uint8_t head[TAniHeader::ByteSize];
    WriteAniHeader(h, head);
    w.Chunk(MakeFourCC("anih"), head, sizeof(head));
    if (HasRates())
        PutValues(w, "rate", rates);
    if (withSequence)
        PutValues(w, "seq ", sequence);
    const int64_t fram = w.OpenList(MakeFourCC("LIST"), MakeFourCC("fram"));
    for (const auto& item : items_) {
        TMemoryStream one;
        SaveIconToStream(*item->Image, one, true, NoPixelValue, item->Image->GetAlphaPlane(), item->Alpha32,
                         &item->HotSpot);
        w.Chunk(MakeFourCC("icon"), one.Memory(), size_t(one.Size()));
    }
    w.CloseList(fram);
    w.CloseList(riff);
    Stream.WriteBuffer(out.Memory(), out.Size());
}

void TAniList::SaveToFile(const std::string& FileName) const
{
    SaveFileSafely(FileName, [&](TStream& Stream) { SaveToStream(Stream); });
}

}  // namespace kv
