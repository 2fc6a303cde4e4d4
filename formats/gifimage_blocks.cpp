// GIF block tree: colour tables, the header, frames, extensions and their registries, and
// the block sequence as it is read and written.
#include <algorithm>
#include <cstring>

#include "formats/gifimage.h"
#include "formats/gifimage_private.h"
#include "platform/lebytes.h"

namespace kv {

// ---------------------------------------------------------------------------
// Colour tables.

void TGIFColorMap::Assign(const TPersistent* Source)
{
    if (auto* src = dynamic_cast<const TGIFColorMap*>(Source)) {
        entries_ = src->entries_;
        count_ = src->count_;
        capacity_ = src->capacity_;
        // NotifyChanged is called directly because Changed would clear the sorted flag, and the
        // copy is meant to keep the flag of its source.
        NotifyChanged();
        sorted_ = src->sorted_;
        return;
    }
    TPersistent::Assign(Source);
}

// Common tail of the edits: a new or moved colour may break the order by usage, so the sorted flag
// falls before the owner is told. Code that keeps the order calls NotifyChanged instead.
void TGIFColorMap::Changed()
{
    sorted_ = false;
    NotifyChanged();
}

// Only the capacity figure grows here; the entries themselves sit in storage that is copied as a
// whole. Up to 16 colours give 16, above that the figure rounds up to a multiple of 32 and stops
// at 256: 17 gives (17 + 31) / 32 * 32 = 32, and 33 gives 64. It never shrinks.
void TGIFColorMap::Reserve(int N)
{
    if (N <= capacity_)
        return;
    capacity_ = N <= 16 ? 16 : std::min(256, (N + 31) / 32 * 32);
}

// Returns the index of the new entry. The colour holds red in its low byte, then green, then blue.
// A full table of 256 raises an error, because pixels are single bytes and could not address a
// further entry.
int TGIFColorMap::AppendColor(TGIFColor Color)
{
    if (count_ >= 256)
        RaiseGIFError("Color table overflow");
    Reserve(count_ + 1);
    entries_[size_t(count_)] = TGIFRGB{uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)};
    ++count_;
    Changed();
    return count_ - 1;
}

// Reuses an equal colour if there is one, so the overflow error of AppendColor can only come up
// for a colour the table lacks.
int TGIFColorMap::FindOrAppendColor(TGIFColor Color)
{
    const int i = FindColor(Color);
    return i >= 0 ? i : AppendColor(Color);
}

int TGIFColorMap::FindColor(TGIFColor Color) const
{
    const TGIFRGB c{uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)};
    // The direction matters only when a colour occurs twice: a sorted table yields the lowest
    // index, which is the more used one, and an unsorted table yields the highest, which is the
    // latest added.
    if (sorted_) {
        for (int i = 0; i < count_; ++i)
            if (entries_[size_t(i)] == c)
                return i;
    } else {
        for (int i = count_ - 1; i >= 0; --i)
            if (entries_[size_t(i)] == c)
                return i;
    }
    return -1;
}

// The entries above Index move down by one. Pixels and transparent indexes are not touched here,
// so a caller whose frames use the table has to renumber them itself.
void TGIFColorMap::RemoveEntry(int Index)
{
    if (Index < 0 || Index >= count_)
        RaiseGIFError("Invalid color index");
    std::copy(entries_.begin() + Index + 1, entries_.begin() + count_, entries_.begin() + Index);
    --count_;
    Changed();
}

TGIFColor TGIFColorMap::EntryColor(int Index)
{
    if (count_ == 0)
        RaiseGIFError("Color table is empty");
    // Reading is lenient where SetEntry and RemoveEntry are strict: a bad index gives a warning
    // and the first colour. Only an empty table raises, since it has no first colour to fall back
    // on.
    if (Index < 0 || Index >= count_) {
        ReportWarning("Invalid color index");
        Index = 0;
    }
    const TGIFRGB& e = entries_[size_t(Index)];
    return MakeGIFColor(e.Red, e.Green, e.Blue);
}

void TGIFColorMap::SetEntry(int Index, TGIFColor Color)
{
    if (Index < 0 || Index >= count_)
        RaiseGIFError("Invalid color index");
    entries_[size_t(Index)] = TGIFRGB{uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)};
    Changed();
}

void TGIFColorMap::Reset()
{
    count_ = 0;
    Changed();
}

// Puts the most used colours first, renumbers the pixels to match and drops unused entries from
// the end. With usage 5, 0, 9 for entries 0, 1, 2 the order becomes 2, 0, 1, the map sends 2 to 0,
// 0 to 1 and 1 to 2, and the count falls to 2. The result is false only for a table of fewer than
// two colours, which is left alone.
bool TGIFColorMap::SortByUsage()
{
    if (count_ < 2)
        return false;
    sorted_ = true;
    std::vector<std::pair<int64_t, int>> usage;
    CountUsage(usage);
    // The stable sort keeps equally used colours in their present order, so a table already in
    // order is recognised below and nothing is rewritten.
    std::stable_sort(usage.begin(), usage.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
    bool same = true;
    for (int i = 0; i < int(usage.size()); ++i)
        same = same && usage[size_t(i)].second == i;
    // This exit also covers a table none of whose colours are used: all counts are zero, the order
    // stays, and the table is kept whole instead of being cut to nothing. Unused entries at the
    // end also stay in this case.
    if (same)
        return true;
    std::array<uint8_t, 256> map{};
    // The map starts as the identity so that pixel values beyond the table pass through unchanged.
    for (int i = 0; i < 256; ++i)
        map[size_t(i)] = uint8_t(i);
    for (int i = 0; i < int(usage.size()); ++i)
        map[size_t(usage[size_t(i)].second)] = uint8_t(i);
    RemapPixels(map);
    // Entries are rewritten in place, so the permutation has to read from a copy; otherwise an
    // early write would destroy a colour still needed later.
    const std::array<TGIFRGB, 256> old = entries_;
    int used = count_;
    for (int i = 0; i < int(usage.size()); ++i) {
        entries_[size_t(i)] = old[size_t(usage[size_t(i)].second)];
        // Counts descend, so the first zero marks where the unused tail starts. The test against
        // count_ makes sure only that first position is taken.
        if (usage[size_t(i)].first == 0 && used == count_)
            used = i;
    }
    count_ = used;
    NotifyChanged();
    // Set once more after the owner was told, so the table ends up marked as sorted whatever the
    // notification did to the flag.
    sorted_ = true;
    return true;
}

void TGIFColorMap::ReadEntries(TStream& Stream, int EntryCount)
{
    // Clamping keeps the read within the 768-byte buffer, which is 256 entries of three bytes.
    EntryCount = std::clamp(EntryCount, 0, 256);
    std::array<uint8_t, 768> raw{};
    ReadExact(Stream, raw.data(), int64_t(EntryCount) * 3);
    Reserve(EntryCount);
    for (int i = 0; i < EntryCount; ++i)
        entries_[size_t(i)] = TGIFRGB{raw[size_t(3 * i)], raw[size_t(3 * i + 1)], raw[size_t(3 * i + 2)]};
    count_ = EntryCount;
    Changed();
}

void TGIFColorMap::WriteEntries(TStream& Stream) const
{
    // The file format allows only table sizes that are powers of two, so the rest of the buffer
    // stays zero and is written as black entries. Five colours at 3 bits give 3 << 3 = 24 bytes,
    // or eight entries. BitsNeeded must be large enough for count_ entries to fit, and the size
    // bits written by the header or the frame must announce the same length.
    std::vector<uint8_t> raw(size_t(3) << BitsNeeded(), 0);
    for (int i = 0; i < count_; ++i) {
        raw[size_t(3 * i)] = entries_[size_t(i)].Red;
        raw[size_t(3 * i + 1)] = entries_[size_t(i)].Green;
        raw[size_t(3 * i + 2)] = entries_[size_t(i)].Blue;
    }
    // An empty table writes nothing, so callers may call this without a test as long as their
    // flags say there is no table.
    if (count_ > 0)
        Stream.WriteBuffer(raw.data(), int64_t(raw.size()));
}

void TGIFColorMap::FromPalette(const TLogPalette& Palette)
{
    // Entries past 256 are ignored, as the table cannot hold them.
    const int n = std::min<int>(Palette.palNumEntries, 256);
    Reserve(n);
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry& e = Palette.palPalEntry[size_t(i)];
        entries_[size_t(i)] = TGIFRGB{e.peRed, e.peGreen, e.peBlue};
    }
    count_ = n;
    Changed();
}

// Quads store blue first, so the channels are picked by name and not copied as raw bytes. Quads
// must point to at least N entries after N is clamped to 0..256.
void TGIFColorMap::FromQuadTable(const TRGBQuad* Quads, int N)
{
    N = std::clamp(N, 0, 256);
    Reserve(N);
    for (int i = 0; i < N; ++i)
        entries_[size_t(i)] = TGIFRGB{Quads[i].rgbRed, Quads[i].rgbGreen, Quads[i].rgbBlue};
    count_ = N;
    Changed();
}

void TGIFColorMap::FromDeviceColorTable(const kv::TDIB& Bitmap)
{
    FromQuadTable(Bitmap.ColorTable.data(), std::min(Bitmap.GetColorCount(), 256));
}

// Triples holds red, green and blue in that order, and must cover 3 * N bytes after the clamp.
void TGIFColorMap::FromTripleArray(const uint8_t* Triples, int N)
{
    N = std::clamp(N, 0, 256);
    Reserve(N);
    for (int i = 0; i < N; ++i)
        entries_[size_t(i)] = TGIFRGB{Triples[3 * i], Triples[3 * i + 1], Triples[3 * i + 2]};
    count_ = N;
    Changed();
}

TLogPalette TGIFColorMap::ToPalette() const
{
    TLogPalette p;
    p.palNumEntries = uint16_t(count_);
    for (int i = 0; i < count_; ++i)
        p.palPalEntry[size_t(i)] = TPaletteEntry{entries_[size_t(i)].Red, entries_[size_t(i)].Green,
                                                 entries_[size_t(i)].Blue, 4};
    return p;
}

namespace {

// Frames whose pixels a table serves: the global table every frame without a local one.
template <class F>
void ForFramesOfGlobal(TGIFImage* Owner, F&& Fn)
{
    if (!Owner)
        return;
    for (int i = 0; i < Owner->Images.GetCount(); ++i) {
        TGIFSubImage* f = Owner->Images.GetImage(i);
        // Tables are compared by address, not by content: a frame whose local table equals the
        // global one is still passed over. When the global table is empty EffectiveTable gives the
        // local one, so no frame is visited.
        if (&f->EffectiveTable() == &Owner->GlobalTable())
            Fn(*f);
    }
}

// Adds to Usage, so the global table can sum over several frames. Usage must still be in index
// order with at least EntryCount items; pixel values beyond the table are not counted.
void CountFrame(const TGIFSubImage& F, int EntryCount, std::vector<std::pair<int64_t, int>>& Usage)
{
    for (const uint8_t v : F.Data)
        if (v < EntryCount)
            ++Usage[v].first;
}

void RemapFrame(TGIFSubImage& F, const std::array<uint8_t, 256>& Map)
{
    for (uint8_t& v : F.Data)
        v = Map[v];
    // The transparent index names a colour of the same table, so it has to move together with the
    // pixels, or another colour would turn transparent.
    for (int i = 0; i < F.Extensions.GetCount(); ++i)
        if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(F.Extensions.GetExtension(i)))
            gce->Block[4] = Map[gce->Block[4]];
}

// Each item carries its own index, so that after sorting by count it still tells which entry it
// came from.
std::vector<std::pair<int64_t, int>> EmptyUsage(int N)
{
    std::vector<std::pair<int64_t, int>> u(static_cast<size_t>(N));
    for (int i = 0; i < N; ++i)
        u[size_t(i)] = {0, i};
    return u;
}

}  // namespace

void TGIFGlobalColorMap::ReportWarning(const std::string& Text)
{
    if (header_)
        header_->ReportWarning(Text);
}

void TGIFGlobalColorMap::CountUsage(std::vector<std::pair<int64_t, int>>& Usage)
{
    Usage = EmptyUsage(count_);
    // A colour counts as used if any frame drawn with the global table uses it; frames with a
    // local table have no say.
    ForFramesOfGlobal(header_->GetImage(), [&](TGIFSubImage& F) { CountFrame(F, count_, Usage); });
}

void TGIFGlobalColorMap::RemapPixels(const std::array<uint8_t, 256>& Map)
{
    ForFramesOfGlobal(header_->GetImage(), [&](TGIFSubImage& F) { RemapFrame(F, Map); });
}

void TGIFGlobalColorMap::Tidy()
{
    TGIFImage* img = header_->GetImage();
    // Without frames there is no usage to sort by, and the table stays as the caller filled it.
    if (img && img->Images.GetCount() > 0)
        SortByUsage();
}

// A table can change while its header has no image, in which case there is nobody to tell.
void TGIFGlobalColorMap::NotifyChanged()
{
    if (header_ && header_->GetImage())
        header_->GetImage()->GlobalTableChanged();
}

void TGIFLocalColorMap::ReportWarning(const std::string& Text) { frame_->ReportWarning(Text); }

void TGIFLocalColorMap::CountUsage(std::vector<std::pair<int64_t, int>>& Usage)
{
    Usage = EmptyUsage(count_);
    CountFrame(*frame_, count_, Usage);
}

void TGIFLocalColorMap::RemapPixels(const std::array<uint8_t, 256>& Map) { RemapFrame(*frame_, Map); }

void TGIFLocalColorMap::Tidy() { SortByUsage(); }

// The frame's palette handle is cleared at each change, so it does not go on standing for the
// former colours.
void TGIFLocalColorMap::NotifyChanged()
{
    frame_->SetPaletteHandle(nullptr);
}

// ---------------------------------------------------------------------------
// Items.

void TGIFItem::ReportWarning(const std::string& Text)
{
    if (image_)
        image_->ReportWarning(Text);
}

void TGIFItem::WriteToFile(const std::string& FileName)
{
    // The item is written through a callback, so SaveFileSafely decides which stream receives the
    // data.
    SaveFileSafely(FileName, [&](TStream& S) { SaveToStream(S); });
}

void TGIFItem::ReadFromFile(const std::string& FileName)
{
    TFileStream f(FileName, TFileMode::fmOpenRead);
    LoadFromStream(f);
}

template <class T>
void TGIFList<T>::ReportWarning(const std::string& Text)
{
    if (image_)
        image_->ReportWarning(Text);
}

// ---------------------------------------------------------------------------
// Header.

TGIFHeader::TGIFHeader(TGIFImage* Image) : TGIFItem(Image), ColorMap(this) {}

void TGIFHeader::Assign(const TPersistent* Source)
{
    if (auto* h = dynamic_cast<const TGIFHeader*>(Source)) {
        ColorMap.Assign(&h->ColorMap);
        Screen = h->Screen;
        return;
    }
    // A bare colour table makes a fresh header: the screen fields, width and height included, go
    // to zero before the colours are taken.
    if (auto* m = dynamic_cast<const TGIFColorMap*>(Source)) {
        Reset();
        ColorMap.Assign(m);
        return;
    }
    TGIFItem::Assign(Source);
}

void TGIFHeader::Reset()
{
    ColorMap.Reset();
    Screen.fill(0);
}

// Raises when the table is empty; an index past its end gives a warning and the first colour.
TGIFColor TGIFHeader::BackgroundColor() { return ColorMap.EntryColor(BackgroundIndex()); }

// May add the colour to the global table, and so raises when the table is full and lacks it.
void TGIFHeader::SetBackgroundColor(TGIFColor Color) { SetBackgroundIndex(ColorMap.FindOrAppendColor(Color)); }

void TGIFHeader::SetBackgroundIndex(int Index)
{
    // With an empty table there is no range to test against, so the index is stored as given, cut
    // to one byte. This lets it be set before the colours are known.
    if (ColorMap.GetCount() > 0 && (Index < 0 || Index >= ColorMap.GetCount())) {
        ReportWarning("Invalid color index");
        Index = 0;
    }
    Screen[5] = uint8_t(Index);
}

// Screen keeps the seven bytes of the logical screen descriptor as they stand in the file: width
// in bytes 0 and 1, height in 2 and 3, the packed flags in 4 and the background index in 5.
void TGIFHeader::SetWidth(int Value) { PokeU16LE(Screen.data(), uint16_t(Value)); }
void TGIFHeader::SetHeight(int Value) { PokeU16LE(Screen.data() + 2, uint16_t(Value)); }

void TGIFHeader::LoadFromStream(TStream& Stream)
{
    const int64_t start = Stream.GetPosition();
    auto isGIF = [](const uint8_t* S) {
        // Masking with 0xDF clears the bit that marks lower case, so "gif" passes as well. The
        // three version characters are read but not tested.
        return (S[0] & 0xDF) == 'G' && (S[1] & 0xDF) == 'I' && (S[2] & 0xDF) == 'F';
    };
    uint8_t sig[6] = {};
    const int64_t got = Stream.Read(sig, 6);
    if (got < 6 || !isGIF(sig)) {
        // A 4-byte prefix in front of the signature is accepted.
        Stream.SetPosition(start + 4);
        if (Stream.Read(sig, 6) < 6 || !isGIF(sig)) {
            if (got >= 3 && isGIF(sig))
                RaiseGIFError("Premature end of data");
            RaiseGIFError("Invalid GIF signature");
        }
    }
    // The low three bits of the packed byte give the table size as a power of two: 0 means 2 << 0
    // = 2 colours and 7 means 2 << 7 = 256. Bit 7 tells whether a table follows at all; without
    // it, colours from an earlier load are cleared.
    ReadExact(Stream, Screen.data(), 7);
    if (Screen[4] & 0x80)
        ColorMap.ReadEntries(Stream, 2 << (Screen[4] & 7));
    else
        ColorMap.Reset();
}

void TGIFHeader::SaveToStream(TStream& Stream)
{
    uint8_t packed = 0;
    // Bits are stored less one, so a table of 8 bits is written as 7. The figure from the image
    // goes into bits 4 to 6 as colour resolution, and also into the size bits when there is no
    // global table.
    const int maxBits = image_ ? image_->TableBitsForSave() : TableBits();
    if (ColorMap.GetCount() > 0) {
        packed |= 0x80;
        if (ColorMap.GetSorted())
            packed |= 0x08;
        packed |= uint8_t((TableBits() - 1) & 7);
    } else {
        packed |= uint8_t((maxBits - 1) & 7);
    }
    packed |= uint8_t(((maxBits - 1) & 7) << 4);
    // The packed byte is rebuilt from the table on each save and kept in Screen, so what was
    // loaded there does not survive.
    Screen[4] = packed;
    // The version is always written as 89a, whatever the loaded file claimed.
    Stream.WriteBuffer("GIF89a", 6);
    Stream.WriteBuffer(Screen.data(), 7);
    ColorMap.WriteEntries(Stream);
}

// ---------------------------------------------------------------------------
// Extensions and their registries.

namespace {

template <class T>
std::unique_ptr<TGIFExtension> CreateExt(TGIFSubImage* Frame)
{
    return std::make_unique<T>(Frame);
}

// The answer of a kind that has nothing more specific to offer; returning Self is what ends the
// search in FindExtensionClass.
const TGIFExtensionClass* ResolveSelf(const TGIFExtensionClass* Self, TStream&) { return Self; }

// Entries are held by pointer in the registry, so the address of Class stays valid when the vector
// grows. FindExtensionClass hands out such addresses.
struct TAppEntry {
    std::string Identifier;
    TGIFExtensionClass Class;
};

std::vector<const TGIFExtensionClass*>& ExtensionRegistry();
std::vector<std::unique_ptr<TAppEntry>>& AppExtensionRegistry();

const TGIFExtensionClass UnknownAppClass{0xFF, CreateExt<TGIFUnknownAppExtension>, ResolveSelf};

// Expects the stream just after the label and tells the kind by the identifier and code, eleven
// bytes in all. Bytes read here are not put back; FindExtensionClass restores the position. At the
// end of the stream the size is negative and falls under the test for less than 11.
const TGIFExtensionClass* ResolveApp(const TGIFExtensionClass* Self, TStream& Stream)
{
    const int size = ReadStreamByte(Stream);
    // A block of ten bytes is too short for a full identifier and code, so it can match no
    // registered kind and goes to the one that keeps its sub-blocks.
    if (size == 10) {
        uint8_t id[10];
        return Stream.Read(id, 10) == 10 ? &UnknownAppClass : Self;
    }
    // A block longer than 11 bytes still starts with the identifier and code: its kind is
    // known by them, so that what is written back (with size 11) reads as the same kind.
    if (size < 11)
        return Self;
    uint8_t id[11];
    if (Stream.Read(id, 11) != 11)
        return Self;
    const std::string key(reinterpret_cast<const char*>(id), 11);
    auto& reg = AppExtensionRegistry();
    // Searching from the back lets a later registration replace an earlier one with the same
    // identifier, the built-in loop kinds included.
    for (auto it = reg.rbegin(); it != reg.rend(); ++it)
        if ((*it)->Identifier == key)
            return &(*it)->Class;
    return &UnknownAppClass;
}

// An application extension whose kind cannot be told (a block size below 10 or a block cut
// short) is made as one that keeps its sub-blocks; its reading then refuses it or takes it.
const TGIFExtensionClass GraphicControlClass{0xF9, CreateExt<TGIFGraphicControlExtension>, ResolveSelf};
const TGIFExtensionClass TextClass{0x01, CreateExt<TGIFTextExtension>, ResolveSelf};
const TGIFExtensionClass CommentClass{0xFE, CreateExt<TGIFCommentExtension>, ResolveSelf};
const TGIFExtensionClass ApplicationClass{0xFF, CreateExt<TGIFUnknownAppExtension>, ResolveApp};

// The list lives inside the function so that it is built at first use; a registration made during
// static initialisation elsewhere then finds it ready.
std::vector<const TGIFExtensionClass*>& ExtensionRegistry()
{
    static std::vector<const TGIFExtensionClass*> reg{&TextClass, &GraphicControlClass, &CommentClass,
                                                       &ApplicationClass};
    return reg;
}

std::vector<std::unique_ptr<TAppEntry>>& AppExtensionRegistry()
{
    static std::vector<std::unique_ptr<TAppEntry>> reg = [] {
        std::vector<std::unique_ptr<TAppEntry>> r;
        for (const char* id : {"NETSCAPE2.0", "ANIMEXTS1.0"})
            r.push_back(std::make_unique<TAppEntry>(
                TAppEntry{id, TGIFExtensionClass{0xFF, CreateExt<TGIFAppExtNSLoop>, ResolveSelf}}));
        return r;
    }();
    return reg;
}

}  // namespace

// Only the pointer is kept, so Class must live as long as extensions may be read. The latest
// registration for a label wins.
void RegisterExtension(const TGIFExtensionClass* Class) { ExtensionRegistry().push_back(Class); }

// The identifier must be exactly eleven characters, the name followed by the code, because it is
// compared as a whole with the eleven bytes of the file.
void RegisterAppExtension(const std::string& Identifier11, std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage*))
{
    AppExtensionRegistry().push_back(
        std::make_unique<TAppEntry>(TAppEntry{Identifier11, TGIFExtensionClass{0xFF, Create, ResolveSelf}}));
}

// Expects the stream at the label byte, just past the '!', and leaves it there on success, so that
// the caller can step back by one and let the extension read itself from its introducer.
const TGIFExtensionClass* FindExtensionClass(TStream& Stream)
{
    const int64_t pos = Stream.GetPosition();
    const int label = ReadStreamByte(Stream);
    if (label < 0)
        RaiseGIFError("Premature end of data");
    const TGIFExtensionClass* cls = nullptr;
    auto& reg = ExtensionRegistry();
    for (auto it = reg.rbegin(); it != reg.rend() && !cls; ++it)
        if ((*it)->Label == label)
            cls = *it;
    if (!cls) {
        Stream.SetPosition(pos);
        RaiseGIFError("Unknown extension type");
    }
    // Each kind may name a more specific one from the bytes that follow; a kind that
    // answers itself ends the search.
    for (int depth = 0; depth < 8; ++depth) {
        // Each kind reads on from where the one before it stopped. The limit of eight steps ends
        // the search even if registered kinds name one another in a circle.
        const TGIFExtensionClass* next = cls->ResolveClass(cls, Stream);
        if (next == cls)
            break;
        cls = next;
    }
    Stream.SetPosition(pos);
    return cls;
}

// The image comes from the frame, so an extension made without a frame has neither, and its
// methods have to allow for that.
TGIFExtension::TGIFExtension(TGIFSubImage* Frame) : TGIFItem(Frame ? Frame->GetImage() : nullptr), frame_(Frame)
{
}

void TGIFExtension::ReadIntroducer(TStream& Stream)
{
    if (ReadStreamByte(Stream) != '!')
        RaiseGIFError("Invalid extension introducer");
    if (ReadStreamByte(Stream) != Label())
        RaiseGIFError("Internal error: Extension Instance does not match Extension Label");
}

void TGIFExtension::WriteIntroducer(TStream& Stream)
{
    const uint8_t b[2] = {'!', Label()};
    Stream.WriteBuffer(b, 2);
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* AFrame) : TGIFExtension(AFrame)
{
    // The first graphic control of a frame is the one the frame refers to; later ones are kept in
    // the list without replacing it.
    if (frame_ && !frame_->graphicControl_)
        frame_->graphicControl_ = this;
}

// Undoes what construction and loading left in the frame, so this must run while the frame's
// members are still alive.
TGIFGraphicControlExtension::~TGIFGraphicControlExtension()
{
    if (!frame_)
        return;
    if (TransparentFlag())
        frame_->transparent_ = false;
    if (frame_->graphicControl_ == this)
        frame_->graphicControl_ = nullptr;
    const int i = frame_->Extensions.IndexOf(this);
    // The object is already being destroyed, so the list has to give up ownership without deleting
    // it; otherwise the destructor would run twice.
    if (i >= 0)
        frame_->Extensions.Detach(i).release();
}

// Transparency is held twice, as bit 0 of the flags and as a field of the frame. Change it through
// here so the two agree.
void TGIFGraphicControlExtension::SetTransparentFlag(bool Value)
{
    Block[1] = uint8_t(Value ? Block[1] | 1 : Block[1] & ~1);
    if (frame_)
        frame_->transparent_ = Value;
}

void TGIFGraphicControlExtension::SetTransparentIndex(int Index)
{
    if (frame_) {
        TGIFColorMap& t = frame_->EffectiveTable();
        // The index is tested against the table the frame really uses, local or global. An empty
        // table accepts any value, cut to a byte, so the index may be set before the colours.
        if (t.GetCount() > 0 && (Index < 0 || Index >= t.GetCount())) {
            ReportWarning("Invalid color index");
            Index = 0;
        }
    }
    Block[4] = uint8_t(Index);
}

void TGIFGraphicControlExtension::SetDelayTime(int Value)
{
    // Bytes 2 and 3 hold the delay in hundredths of a second. Clamping stops a large value from
    // wrapping: 70000 becomes 65535, not 4464.
    PokeU16LE(Block.data() + 2, uint16_t(std::clamp(Value, 0, 65535)));
}

void TGIFGraphicControlExtension::SetDisposalMethod(int Value)
{
    // The method occupies bits 2 to 4: method 2 sets 0x08, and the transparent and user input bits
    // stay as they were. Higher bits of Value are dropped.
    Block[1] = uint8_t((Block[1] & ~0x1C) | ((Value & 7) << 2));
}

void TGIFGraphicControlExtension::SetUserInputFlag(bool Value)
{
    Block[1] = uint8_t(Value ? Block[1] | 2 : Block[1] & ~2);
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& Stream)
{
    ReadIntroducer(Stream);
    // Clearing first means that a block cut short leaves zeros in the missing bytes; this is only
    // a warning, and the frame can still load.
    Block.fill(0);
    if (Stream.Read(Block.data(), 6) < 6)
        ReportWarning("Premature end of data");
    // The frame's field is only raised here, never lowered, so a second control without the flag
    // does not cancel the first.
    if (TransparentFlag() && frame_)
        frame_->transparent_ = true;
}

void TGIFGraphicControlExtension::SaveToStream(TStream& Stream)
{
    WriteIntroducer(Stream);
    // The six bytes include the size byte in front and the terminator at the end, so both must be
    // right in Block itself.
    Stream.WriteBuffer(Block.data(), 6);
}

TGIFTextExtension::TGIFTextExtension(TGIFSubImage* AFrame) : TGIFExtension(AFrame) {}

void TGIFTextExtension::LoadFromStream(TStream& Stream)
{
    ReadIntroducer(Stream);
    // Thirteen bytes are the size byte and the twelve it announces; the text follows as
    // sub-blocks.
    ReadExact(Stream, Block.data(), 13);
    ReadTextBlocks(Stream, Text);
    // The length of the text is charged to the image, which thereby gets a say in how much block
    // data one file may bring.
    if (image_)
        image_->ChargeBlocks(int64_t(Text.size()));
}

void TGIFTextExtension::SaveToStream(TStream& Stream)
{
    WriteIntroducer(Stream);
    Stream.WriteBuffer(Block.data(), 13);
    WriteTextBlocks(Stream, Text);
}

void TGIFCommentExtension::LoadFromStream(TStream& Stream)
{
    ReadIntroducer(Stream);
    ReadTextBlocks(Stream, Text);
    if (image_)
        image_->ChargeBlocks(int64_t(Text.size()));
}

void TGIFCommentExtension::SaveToStream(TStream& Stream)
{
    WriteIntroducer(Stream);
    WriteTextBlocks(Stream, Text);
}

std::string TGIFApplicationExtension::Identifier() const
{
    // Only the first eight of the eleven bytes are the identifier; the last three are the
    // authentication code.
    return std::string(reinterpret_cast<const char*>(Ident.data()), 8);
}

// Reads the fixed part, then leaves the sub-blocks to the derived class, which must consume them
// up to the terminator. Sizes other than 11 are tolerated from 10 upwards.
void TGIFApplicationExtension::LoadFromStream(TStream& Stream)
{
    ReadIntroducer(Stream);
    const int size = ReadStreamByte(Stream);
    if (size < 0)
        RaiseGIFError("Premature end of data");
    if (size < 10)
        RaiseGIFError("Unsupported Application Extension block size");
    ReadExact(Stream, Ident.data(), 11);
    if (size == 10) {
        // The 11th byte belongs to the sub-blocks, which are read from their start.
        Stream.Seek(-1, TSeekOrigin::soCurrent);
    } else if (size > 11) {
        // The surplus of a long block is skipped, 3 bytes for a size of 14. The remaining length
        // is tested first, so that the seek cannot land past the end of the data.
        if (Stream.Remaining() < size - 11)
            RaiseGIFError("Premature end of data");
        Stream.Seek(size - 11, TSeekOrigin::soCurrent);
    }
    ReadSubBlocks(Stream);
}

void TGIFApplicationExtension::SaveToStream(TStream& Stream)
{
    WriteIntroducer(Stream);
    // The size is written as 11 whatever was read, matching the eleven bytes that follow.
    WriteStreamByte(Stream, 11);
    Stream.WriteBuffer(Ident.data(), 11);
    WriteSubBlocks(Stream);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* AFrame) : TGIFApplicationExtension(AFrame)
{
    std::memcpy(Ident.data(), "NETSCAPE2.0", 11);
}

void TGIFAppExtNSLoop::ReadSubBlocks(TStream& Stream)
{
    uint8_t buf[255];
    while (const int n = ReadSubBlock(Stream, buf)) {
        // The low three bits of the first byte name the sub-block: 1 carries the loop count in the
        // next two bytes and 2 a buffer size in the next four. Data 1, 5, 0 gives Loops = 5. Other
        // kinds are passed over, and a repeated one overwrites the value before it.
        const int id = buf[0] & 7;
        if (id == 1) {
            // The length is tested before the value is taken, because buf keeps bytes of an
            // earlier sub-block, or none at all, beyond n.
            if (n < 3)
                RaiseGIFError("Invalid GIF data");
            Loops = PeekU16LE(buf + 1);
        } else if (id == 2) {
            if (n < 5)
                RaiseGIFError("Invalid GIF data");
            BufferSize = PeekU32LE(buf + 1);
        }
    }
}

void TGIFAppExtNSLoop::SaveToStream(TStream& Stream)
{
    // Every loop extension goes out under the one identifier all readers know.
    std::memcpy(Ident.data(), "NETSCAPE2.0", 11);
    TGIFApplicationExtension::SaveToStream(Stream);
}

void TGIFAppExtNSLoop::WriteSubBlocks(TStream& Stream)
{
    // Three data bytes follow the size: the kind 1 and the count, low byte first. The loop
    // sub-block is written even for a count of zero, while the buffer size is left out when it is
    // zero.
    uint8_t loop[4] = {3, 1, 0, 0};
    PokeU16LE(loop + 2, Loops);
    Stream.WriteBuffer(loop, 4);
    if (BufferSize != 0) {
        uint8_t buf[6] = {5, 2};
        PokeU32LE(buf + 2, BufferSize);
        Stream.WriteBuffer(buf, 6);
    }
    WriteStreamByte(Stream, 0);
}

void TGIFUnknownAppExtension::ReadSubBlocks(TStream& Stream)
{
    Blocks.clear();
    uint8_t buf[255];
    while (const int n = ReadSubBlock(Stream, buf)) {
        // Each sub-block is kept as its own item, so the same division is written back. A size
        // byte cannot exceed 255, which bounds buf.
        Blocks.push_back(TGIFBlock{std::vector<uint8_t>(buf, buf + n)});
        if (image_)
            image_->ChargeBlocks(1);
    }
}

void TGIFUnknownAppExtension::WriteSubBlocks(TStream& Stream)
{
    for (const TGIFBlock& b : Blocks) {
        // Each block must hold 1 to 255 bytes: the size is one byte, and a zero there would read
        // as the terminator and cut off the blocks behind it.
        WriteStreamByte(Stream, uint8_t(b.Data.size()));
        Stream.WriteBuffer(b.Data.data(), int64_t(b.Data.size()));
    }
    WriteStreamByte(Stream, 0);
}

// Reads extensions until something else comes. The byte that ends the run is put back for the
// caller; at the end of the stream there is none to put back.
void TGIFExtensionList::LoadFromStream(TStream& Stream)
{
    for (;;) {
        const int b = ReadStreamByte(Stream);
        if (b < 0)
            break;
        if (b == ',' || b == ';') {
            Stream.Seek(-1, TSeekOrigin::soCurrent);
            break;
        }
        if (b != '!') {
            // An unexpected byte ends the list with a warning but no error, so the extensions read
            // so far are kept.
            ReportWarning("Invalid extension introducer");
            Stream.Seek(-1, TSeekOrigin::soCurrent);
            break;
        }
        const TGIFExtensionClass* cls = FindExtensionClass(Stream);
        // The lookup leaves the stream at the label; one step back puts it on the '!' that
        // ReadIntroducer expects.
        Stream.Seek(-1, TSeekOrigin::soCurrent);
        // The charge comes before the object is made, so a refusal by the image costs no
        // allocation.
        if (image_)
            image_->ChargeBlocks(1);
        std::unique_ptr<TGIFExtension> ext = cls->Create(frame_);
        ext->LoadFromStream(Stream);
        // An extension joins the list only once it has loaded. If loading raises, it is destroyed
        // here, and a graphic control then takes itself out of the frame.
        Append(std::move(ext));
    }
}

// ---------------------------------------------------------------------------
// Frames.

TGIFSubImage::TGIFSubImage(TGIFImage* Image) : TGIFItem(Image), ColorMap(this), Extensions(Image, this) {}

// Extensions are freed in the body, while the other members still exist, because the destructor of
// a graphic control writes to the frame and searches its list.
TGIFSubImage::~TGIFSubImage() { Extensions.FreeAll(); }

// The position and the packed flags of the descriptor stay; a width and height of zero are what
// mark the frame as empty.
void TGIFSubImage::Reset()
{
    Extensions.FreeAll();
    ColorMap.Reset();
    Data.clear();
    Data.shrink_to_fit();
    Descriptor.Width = 0;
    Descriptor.Height = 0;
    transparent_ = false;
    graphicControl_ = nullptr;
}

void TGIFSubImage::Assign(const TPersistent* Source)
{
    auto* src = dynamic_cast<const TGIFSubImage*>(Source);
    if (!src) {
        if (auto* bmp = dynamic_cast<const kv::TDIB*>(Source)) {
            AssignBitmap(*bmp);
            return;
        }
        TGIFItem::Assign(Source);
        return;
    }
    Reset();
    // A source without pixels leaves this frame empty, and its extensions are not taken over.
    if (src->HasNoPixels())
        return;
    Descriptor = src->Descriptor;
    Data = src->Data;
    ColorMap.Assign(&src->ColorMap);
    // The extensions go through a stream so that the copies belong to this frame.
    TMemoryStream m;
    for (int i = 0; i < src->Extensions.GetCount(); ++i)
        src->Extensions.GetExtension(i)->SaveToStream(m);
    // The stream holds nothing but extensions, so the list loader stops at its end without a
    // terminator.
    m.SetPosition(0);
    Extensions.LoadFromStream(m);
    // Set last, because loading the extensions may raise the flag, and the source's own value is
    // to hold.
    transparent_ = src->transparent_;
}

// Selectors 1 to 4 mean left, top, width and height, as in SetDescriptorField; any other reads as
// 0 there and is ignored when set.
int TGIFSubImage::DescriptorField(int Selector) const
{
    switch (Selector) {
    case 1: return Descriptor.Left;
    case 2: return Descriptor.Top;
    case 3: return Descriptor.Width;
    case 4: return Descriptor.Height;
    default: return 0;
    }
}

void TGIFSubImage::SetDescriptorField(int Selector, int Value)
{
    int l = Descriptor.Left, t = Descriptor.Top, w = Descriptor.Width, h = Descriptor.Height;
    switch (Selector) {
    case 1: l = Value; break;
    case 2: t = Value; break;
    case 3: w = Value; break;
    case 4: h = Value; break;
    default: return;
    }
    // All four values go through Place, so changing one of them is subject to the same limits and
    // may also resize the pixels or move the frame.
    Place(l, t, w, h);
}

void TGIFSubImage::Place(int Left, int Top, int Width, int Height)
{
    // Everything is tested before anything changes, so a refused call leaves the frame as it was.
    if (Width < 0 || Height < 0 || Width > GIFMaxFrameSide || Height > GIFMaxFrameSide || Left < 0 ||
        Left > 65535 || Top < 0 || Top > 65535)
        RaiseGIFError("Invalid image dimensions");
    // A new size discards the pixels and fills the frame with index 0; a mere move keeps them.
    if (Width != Descriptor.Width || Height != Descriptor.Height) {
        Data.clear();
        Descriptor.Width = uint16_t(Width);
        Descriptor.Height = uint16_t(Height);
        Data.assign(size_t(int64_t(Width) * Height), 0);
    }
    Descriptor.Left = uint16_t(Left);
    Descriptor.Top = uint16_t(Top);
    // Only the size is compared, not the position plus the size. On a screen of 100 by 50, a frame
    // of 120 by 40 at (10, 5) goes to (0, 0) and the screen becomes 120 by 50.
    if (image_ && (Width > image_->GetWidth() || Height > image_->GetHeight())) {
        // The frame moves to the corner and the screen grows to hold it; a side that is
        // large enough stays, so no other frame is cut.
        Descriptor.Left = 0;
        Descriptor.Top = 0;
        image_->SetWidth(std::max(Width, image_->GetWidth()));
        image_->SetHeight(std::max(Height, image_->GetHeight()));
        ReportWarning("Image exceeds Logical Screen size");
    }
}

TRect TGIFSubImage::FrameRect() const
{
    return TRect{Descriptor.Left, Descriptor.Top, Descriptor.Left + Descriptor.Width,
                 Descriptor.Top + Descriptor.Height};
}

// Changes only the flag; the pixels in Data are not reordered.
void TGIFSubImage::SetInterlaceFlag(bool Value)
{
    Descriptor.Packed = uint8_t(Value ? Descriptor.Packed | 0x40 : Descriptor.Packed & ~0x40);
}

// The local table wins if it has colours, then the global one. If both are empty the local table
// is returned, so colours added through this reference make a local table. The choice can change
// when either table does, so do not keep the reference.
TGIFColorMap& TGIFSubImage::EffectiveTable()
{
    if (ColorMap.GetCount() > 0 || !image_ || image_->GlobalTable().GetCount() == 0)
        return ColorMap;
    return image_->GlobalTable();
}

uint8_t* TGIFSubImage::Row(int Y)
{
    if (Descriptor.Width == 0 || Descriptor.Height == 0)
        RaiseGIFError("Image is empty");
    if (Y < 0 || Y >= Descriptor.Height)
        RaiseGIFError("Invalid pixel coordinates");
    // Pixels may be missing after ReleasePixels; they are then made anew as index 0. The pointer
    // returned is valid only until the pixels are next resized or released.
    EnsurePixels();
    return Data.data() + int64_t(Y) * Descriptor.Width;
}

int TGIFSubImage::IndexAt(int X, int Y)
{
    // Row comes first because it also refuses an empty frame and a bad Y.
    uint8_t* row = Row(Y);
    if (X < 0 || X >= Descriptor.Width)
        RaiseGIFError("Invalid pixel coordinates");
    return row[X];
}

// The product is taken in 64 bits, since two 16-bit sides can exceed the range of int.
void TGIFSubImage::AllocatePixels() { Data.assign(size_t(int64_t(Descriptor.Width) * Descriptor.Height), 0); }

void TGIFSubImage::ReleasePixels()
{
    Data.clear();
    // Clearing alone would keep the memory; shrinking asks for it to be given back.
    Data.shrink_to_fit();
}

void TGIFSubImage::EnsurePixels()
{
    // Pixels of a size that does not fit the descriptor are replaced by zeros, not padded or cut.
    if (int64_t(Data.size()) != int64_t(Descriptor.Width) * Descriptor.Height)
        AllocatePixels();
}

namespace {

// The image descriptor's 10 bytes and its fields in file order, for the reader and the writer.
constexpr int DescriptorBytes = 10;

// One list of fields serves both directions, so reading and writing cannot drift apart. The order
// is that of the file, and the widths must add up to DescriptorBytes: 1 + 2 + 2 + 2 + 2 + 1 = 10.
template <class Io, class D>
void DescriptorFields(Io& F, D& R)
{
    F.Field(R.Separator);
    F.Field(R.Left);
    F.Field(R.Top);
    F.Field(R.Width);
    F.Field(R.Height);
    F.Field(R.Packed);
}

}  // namespace

void TGIFSubImage::LoadFromStream(TStream& Stream)
{
    Reset();
    // In the file, extensions stand before the image they apply to, so they are read first and
    // belong to this frame.
    Extensions.LoadFromStream(Stream);
    const int b = ReadStreamByte(Stream);
    if (b < 0)
        return;
    Stream.Seek(-1, TSeekOrigin::soCurrent);
    // Extensions may be followed by the trailer or by a zero byte instead of an image. The frame
    // then keeps its extensions and has no pixels; the byte stays in the stream for the image
    // list.
    if (b == ';' || b == 0)
        return;
    uint8_t d[DescriptorBytes];
    ReadExact(Stream, d, DescriptorBytes);
    TLEReader r(d, DescriptorBytes);
    DescriptorFields(r, Descriptor);
    // A side of zero makes the frame take both sides from the screen: 0 by 30 on a 100 by 50
    // screen becomes 100 by 50. Without an image both end up zero.
    if (Descriptor.Width == 0 || Descriptor.Height == 0) {
        Descriptor.Width = uint16_t(image_ ? image_->GetWidth() : 0);
        Descriptor.Height = uint16_t(image_ ? image_->GetHeight() : 0);
        ReportWarning("Image exceeds Logical Screen size");
    }
    if (Descriptor.Packed & 0x80)
        ColorMap.ReadEntries(Stream, 2 << (Descriptor.Packed & 7));
    // Decoding comes last, since the image data follows the local table in the file and the final
    // size is known only now.
    DecodeImageData(Stream);
}

void TGIFSubImage::SaveToStream(TStream& Stream)
{
    Extensions.SaveToStream(Stream);
    // A frame that holds only extensions ends here, which mirrors how such a frame is loaded.
    if (HasNoPixels())
        return;
    uint8_t packed;
    // The flags are rebuilt from the table as it is now. With a local table the interlace bit is
    // kept and the table, sort and size bits are set; without one, those bits are cleared so that
    // no reader expects a table. The size bits must match the padded length that WriteEntries
    // produces.
    if (ColorMap.GetCount() > 0)
        packed = uint8_t((Descriptor.Packed & 0x40) | 0x80 | (ColorMap.GetSorted() ? 0x20 : 0) |
                         (ResolutionBits() & 7));
    else
        packed = uint8_t(Descriptor.Packed & (0x40 | 0x18));
    Descriptor.Packed = packed;
    TGIFImageDescriptor out = Descriptor;
    // The separator is set in the copy because a frame that was not loaded from a file need not
    // have one.
    out.Separator = ',';
    uint8_t d[DescriptorBytes];
    TLEWriter w(d, DescriptorBytes);
    DescriptorFields(w, out);
    Stream.WriteBuffer(d, DescriptorBytes);
    // Writes nothing when the local table is empty, in line with the cleared table bit.
    ColorMap.WriteEntries(Stream);
    EncodeImageData(Stream);
}

// ---------------------------------------------------------------------------
// The block sequence.

namespace {
// Zero bytes between blocks are passed over.
void SkipZeros(TStream& Stream)
{
    for (;;) {
        const int b = ReadStreamByte(Stream);
        if (b < 0)
            return;
        if (b != 0) {
            Stream.Seek(-1, TSeekOrigin::soCurrent);
            return;
        }
    }
}
}  // namespace

void TGIFImageList::LoadFromStream(TStream& Stream)
{
    SkipZeros(Stream);
    for (;;) {
        const int b = ReadStreamByte(Stream);
        if (b < 0)
            break;
        Stream.Seek(-1, TSeekOrigin::soCurrent);
        // The trailer is put back and left for TGIFTrailer to read.
        if (b == ';')
            break;
        // An unknown block ends the sequence with a warning, so the frames before it remain
        // usable.
        if (b != '!' && b != ',') {
            ReportWarning("Unknown GIF block type");
            break;
        }
        // Tested before the next frame is made, so the list never grows past GIFMaxFrames while
        // loading.
        if (GetCount() >= GIFMaxFrames)
            RaiseGIFError("Too many frames");
        auto frame = std::make_unique<TGIFSubImage>(image_);
        frame->LoadFromStream(Stream);
        // A frame is added only after it has loaded in full; if loading raises, it is dropped and
        // the earlier frames stay in the list.
        Append(std::move(frame));
        if (image_)
            image_->LoadProgress(Stream);
        SkipZeros(Stream);
    }
}

void TGIFImageList::SaveToStream(TStream& Stream)
{
    for (int i = 0; i < GetCount(); ++i) {
        // Each frame writes its own extensions ahead of its image, so the order of the list is the
        // order of the file.
        GetImage(i)->SaveToStream(Stream);
        if (image_)
            image_->SaveProgress(i);
    }
}

void TGIFTrailer::LoadFromStream(TStream& Stream)
{
    const int b = ReadStreamByte(Stream);
    // A missing trailer is accepted in silence and a wrong byte only brings a warning, as the
    // frames are already loaded by then.
    if (b >= 0 && b != ';')
        ReportWarning("Invalid Image trailer");
}

void TGIFTrailer::SaveToStream(TStream& Stream) { WriteStreamByte(Stream, ';'); }

}  // namespace kv
