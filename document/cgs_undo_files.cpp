// Undo steps that keep documents, frames or layers in their temporary files: whole-document
// snapshots, palette replacements with remapping, and the deletion of frames and layers.
#include <algorithm>
#include <bitset>

#include "document/cgs_native.h"
#include "document/cgs_undos.h"
#include "platform/classes.h"
#include "services/langs.h"

namespace kv {

namespace {

// Reads a whole native document from a file into Fresh; a damaged file raises. The file is
// read as the load goes, not into memory first: the load holds the blocks of a few frames.
void ReadDocument(TFrameList& Fresh, const std::string& FileName)
{
    TFileStream file(FileName, TFileMode::fmOpenRead);
    int compType = 0, compLevel = 0, count = 0;
    Fresh.LoadFromStream(file, compType, nullptr, compLevel, count, false);
    if (Fresh.LoadDamaged || Fresh.GetCount() == 0)
        RaiseFileBroken();
}

// Target's frames and switches become Source's; the history and the active index (kept
// within the frames) stay.
void AdoptDocument(TFrameList& Target, TFrameList& Source)
{
    const int active = Target.ActiveIndex;
    Target.Clear();
    while (Source.GetCount() > 0)
        Target.InsertExistingFrame(Target.GetCount(), Source.ExtractFrame(0));
    Target.SyncPal = Source.SyncPal;
    Target.BGColor = Source.BGColor;
    Target.NotFillBG = Source.NotFillBG;
    Target.ActiveIndex = std::clamp(active, 0, Target.GetCount() - 1);
    Target.InvalidateAll();
}

// The header record of the undo files of deleted frames and layers.
TFrameListHeader RecordHeader(const TFrameList& Document, int Width, int Height, int Count)
{
    TFrameListHeader h;
    h.Version = NativeVersion;
    h.Width = Width;
    h.Height = Height;
    h.Bpp = Document.GetBpp();
    h.Count = Count;
    return h;
}

void WriteHeader(TStream& Stream, const TFrameListHeader& Header)
{
    uint8_t bytes[FrameListHeaderSize];
    WriteFrameListHeader(Header, bytes);
    Stream.WriteBuffer(bytes, FrameListHeaderSize);
}

TFrameListHeader ReadHeader(TStream& Stream)
{
    uint8_t bytes[FrameListHeaderSize];
    if (Stream.Read(bytes, FrameListHeaderSize) != FrameListHeaderSize)
        RaiseFileBroken();
    TFrameListHeader h = ReadFrameListHeader(bytes, FrameListHeaderSize);
    if (h.Version != NativeVersion)
        RaiseFileBroken();
    return h;
}

// A frame read from a binary frame record, not yet in the document.
std::unique_ptr<TFrame> ReadFrameRecord(TFrameList& Document, TStream& Stream, const TFrameListHeader& Header)
{
    TNativeLoadScope budget;
    auto frame = std::make_unique<TFrame>(&Document, false);
    frame->ReadBinary(Stream, Header);
    frame->Layers->UpdateComposite();
    return frame;
}

}  // namespace

void SaveDocumentFile(TCustomUndo& Step)
{
    Step.WriteTempFile([&](TStream& File) { Step.Document->SaveToStream(File); });
}

void LoadDocumentFile(TCustomUndo& Step)
{
    TFrameList fresh;
    ReadDocument(fresh, Step.GetTempFileName());
    AdoptDocument(*Step.Document, fresh);
}

// ---- Whole-document snapshots ------------------------------------------------------------------

TDrawAllUndo::TDrawAllUndo(TFrameList* ADocument, const std::string& ACaption)
    : TCustomUndo(ADocument), Caption(ACaption), ActiveIndex(ADocument->GetActiveIndex())
{
    SaveDocumentFile(*this);
}

TUndoChanges TDrawAllUndo::GetChanges() const
{
    const TUndoChanges c = TUndoChange::ucPalette | TUndoChange::ucRebind | TUndoChange::ucRedraw;
    return Resized ? TUndoChanges(c | TUndoChange::ucSize) : c;
}

void TDrawAllUndo::Undo()
{
    // Nothing changes until the saved document was read and the current one written: the
    // file is replaced only once the current document is whole in its new one.
    TFrameList fresh;
    ReadDocument(fresh, GetTempFileName());
    WriteTempFile([&](TStream& File) { Document->SaveToStream(File); });
    const int active = Document->GetActiveIndex();
    AdoptDocument(*Document, fresh);
    Document->SetActiveIndex(ActiveIndex);
    ActiveIndex = active;
}

void TFrameList::AddDrawAllUndo(const std::string& Caption, bool Resized)
{
    auto step = std::make_unique<TDrawAllUndo>(this, Caption);
    step->Resized = Resized;
    AddUndo(std::move(step));
}

// ---- Palette replacement ---------------------------------------------------------------------

TReplacePixelsUndo::TReplacePixelsUndo(TFrameList* ADocument, const TFrame& Frame, const TColorTable& ANewTable,
                                       bool AAllFrames, const std::string& ACaption)
    : TCustomUndo(ADocument), NewTable(ANewTable), AllFrames(AAllFrames), Caption(ACaption)
{
    SetFrame(Frame);
    if (AllFrames)
        SaveDocumentFile(*this);
    else {
        TFrameListHeader h;
        ADocument->GetHeader(h, true);
        WriteTempFile([&](TStream& File) { const_cast<TFrame&>(Frame).WriteBinary(File, h); });
    }
}

std::vector<TFrame*> TReplacePixelsUndo::Concerned()
{
    std::vector<TFrame*> frames;
    if (AllFrames)
        for (int i = 0; i < Document->GetCount(); ++i)
            frames.push_back(Document->GetFrame(i));
    else
        frames.push_back(&RequireFrame(*Document, FrameIndex));
    return frames;
}

void TReplacePixelsUndo::Undo()
{
    if (AllFrames) {
        LoadDocumentFile(*this);
        return;
    }
    TFrame& frame = RequireFrame(*Document, FrameIndex);
    TMemoryStream m;
    m.LoadFromFile(GetTempFileName());
    TFrameListHeader h;
    Document->GetHeader(h, true);
    std::unique_ptr<TFrame> saved = ReadFrameRecord(*Document, m, h);
    frame.Assign(*saved);
}

namespace {

int NearestEntry(const TColorTable& Table, int Count, const TRGBQuad& Q)
{
    return GetNearestPaletteIndex(Table.data(), Count, Q.rgbRed, Q.rgbGreen, Q.rgbBlue);
}

// Every layer of the frame redrawn into Table, each pixel taking the nearest colour; the
// layers' and the frame's transparent colours take the entry nearest to their old colour.
void RedrawIntoTable(TFrame& Frame, const TColorTable& Table)
{
    TFastLayerList& stack = *Frame.Layers;
    const int n = 1 << stack.GetBpp();
    const TColorTable old = stack.Base->Surface->ColorTable;
    auto mapKey = [&](TPixelKey K) {
        return K >= 0 && K < n ? TPixelKey(NearestEntry(Table, n, old[size_t(K)])) : K;
    };
    for (int i = 0; i < stack.GetCount(); ++i) {
        TCustomLayer& l = *stack.GetLayer(i);
        if (TDIBSurface* s = l.GetSurface(); s && !s->GetEmpty()) {
            TDIBSurface copy;
            copy.SetAllowSwap(false);
            copy.AssignDIB(*s);
            s->ColorTable = Table;
            s->ApplyColorTable();
            s->DrawConverted(0, 0, copy, NoPixelValue);
        }
        l.SetTransColor(mapKey(l.GetTransColor()));
        l.SetDirty();
    }
    stack.Base->Surface->ColorTable = Table;
    stack.Base->Surface->ApplyColorTable();
    Frame.TransColor = mapKey(Frame.TransColor);
    stack.UpdateComposite();
}

// Every layer of the frame takes Table with its pixels and transparent colours remapped
// (the pixels of a layer for which PixelsStay is true keep their values under Map as they are).
void RemapFrame(TFrame& Frame, const TColorTable& Table, const std::array<uint8_t, 256>& Map,
                const std::function<bool(int)>& PixelsStay = nullptr)
{
    TFastLayerList& stack = *Frame.Layers;
    const int n = 1 << stack.GetBpp();
    auto mapKey = [&](TPixelKey K) { return K >= 0 && K < n ? TPixelKey(Map[size_t(K)]) : K; };
    stack.Base->Surface->ColorTable = Table;
    stack.Base->Surface->ApplyColorTable();
    stack.SyncLayerPalettes();
    RemapFrameLayers(Frame, Map, mapKey, PixelsStay);
    stack.UpdateComposite();
}

TRGBQuad ColorQuad(TColor Color)
{
    const uint32_t v = ColorToRGBQuad(uint32_t(Color));
    return TRGBQuad{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0};
}

void CheckPaletteDepth(const TFrameList& Document)
{
    const int bpp = Document.GetBpp();
    if (bpp < 1 || bpp > 8)
        throw EInvalidGraphicOperation("The document has no palette");
}

}  // namespace

void TReplacePixelsUndo::Redo()
{
    CheckPaletteDepth(*Document);
    // Each frame's transparent colours are matched by the colours of its own table.
    for (TFrame* f : Concerned())
        RedrawIntoTable(*f, NewTable);
}

TRemoveUnusedColorUndo::TRemoveUnusedColorUndo(TFrameList* ADocument, const TFrame& Frame, TColor AFillColor,
                                               bool AAllFrames)
    : TReplacePixelsUndo(ADocument, Frame, TColorTable{}, AAllFrames, std::string()), FillColor(AFillColor)
{
}

std::string TRemoveUnusedColorUndo::GetCaption() const { return CachedCaption(ucPaletteDeleteUnused); }

void TRemoveUnusedColorUndo::Redo()
{
    CheckPaletteDepth(*Document);
    const int n = 1 << Document->GetBpp();
    const std::vector<TFrame*> frames = Concerned();
    std::vector<bool> used(size_t(n), false);
    int known = 0;  // the entries marked used
    std::vector<uint32_t> list;
    // A transparent colour counts as used: it keeps pointing at its colour.
    auto useKey = [&](TPixelKey K) {
        if (K >= 0 && K < n && !used[size_t(K)]) {
            used[size_t(K)] = true;
            ++known;
        }
    };
    // The indexes each layer uses, kept to leave the pixels of a layer alone where the map
    // keeps every one of them; the scan stops once every entry is used.
    std::vector<std::vector<std::bitset<256>>> layerUses(frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        TFrame* f = frames[k];
        useKey(f->TransColor);
        for (int i = 0; i < f->Layers->GetCount(); ++i)
            useKey(f->Layers->GetLayer(i)->GetTransColor());
        for (int i = 0; i < f->Layers->GetCount() && known < n; ++i) {
            TDIBSurface* s = f->Layers->GetLayer(i)->GetSurface();
            list.clear();
            if (s)
                s->GetUsedIndices(list);
            std::bitset<256>& uses = layerUses[k].emplace_back();
            for (uint32_t v : list) {
                uses.set(v);
                if (v < uint32_t(n) && !used[v]) {
                    used[v] = true;
                    ++known;
                }
            }
        }
    }
    TColorTable old = RequireFrame(*Document, FrameIndex).Layers->Base->Surface->ColorTable;
    std::array<uint8_t, 256> map{};
    int front = 0, back = n - 1;
    for (int i = 0; i < n; ++i) {
        if (used[size_t(i)])
            map[size_t(i)] = uint8_t(front++);
        else {
            old[size_t(i)] = ColorQuad(FillColor);
            map[size_t(i)] = uint8_t(back--);
        }
    }
    TColorTable table = old;
    for (int i = 0; i < n; ++i)
        table[map[size_t(i)]] = old[size_t(i)];
    // With every entry used the map keeps them all, scanned layers or not.
    const bool allKept = known >= n;
    for (size_t k = 0; k < frames.size(); ++k)
        RemapFrame(*frames[k], table, map, [&](int I) {
            if (allKept)
                return true;
            if (size_t(I) >= layerUses[k].size())
                return false;
            const std::bitset<256>& uses = layerUses[k][size_t(I)];
            for (int v = 0; v < n; ++v)
                if (uses.test(size_t(v)) && map[size_t(v)] != v)
                    return false;
            return true;
        });
}

std::string TUniteDuplicateColorUndo::GetCaption() const { return CachedCaption(ucPaletteUniteDupli); }

void TUniteDuplicateColorUndo::Redo()
{
    CheckPaletteDepth(*Document);
    const int n = 1 << Document->GetBpp();
    const TColorTable old = RequireFrame(*Document, FrameIndex).Layers->Base->Surface->ColorTable;
    // Each entry goes to the place of the first entry of its colour: one pass over the pixels,
    // and every transparent colour keeps pointing at its colour.
    auto same = [](const TRGBQuad& A, const TRGBQuad& B) {
        return A.rgbRed == B.rgbRed && A.rgbGreen == B.rgbGreen && A.rgbBlue == B.rgbBlue;
    };
    std::array<uint8_t, 256> map{};
    TColorTable table{};
    int next = 0;
    for (int i = 0; i < n; ++i) {
        int first = i;
        for (int k = 0; k < i; ++k)
            if (same(old[size_t(k)], old[size_t(i)])) {
                first = k;
                break;
            }
        if (first == i) {
            map[size_t(i)] = uint8_t(next);
            table[size_t(next++)] = old[size_t(i)];
        } else {
            map[size_t(i)] = map[size_t(first)];
        }
    }
    for (int i = n - 1; i >= next; --i)
        table[size_t(i)] = ColorQuad(FillColor);
    for (TFrame* f : Concerned())
        RemapFrame(*f, table, map);
}

// ---- Deleting frames ---------------------------------------------------------------------------

TFrameDelUndo::TFrameDelUndo(TFrameList* ADocument, const std::vector<int32_t>& AIndexes)
    : TCustomUndo(ADocument), ActiveIndex(ADocument->GetActiveIndex()), Indexes(AIndexes)
{
    std::sort(Indexes.begin(), Indexes.end());
    Indexes.erase(std::unique(Indexes.begin(), Indexes.end()), Indexes.end());
    const TFrameListHeader h = RecordHeader(*ADocument, ADocument->GetWidth(), ADocument->GetHeight(), 1);
    for (int32_t i : Indexes) {
        TFrame& f = RequireFrame(*ADocument, i);
        WriteTempFile(
            [&](TStream& File) {
                WriteHeader(File, h);
                f.WriteBinary(File, h);
            },
            i);
    }
}

std::string TFrameDelUndo::GetCaption() const { return CachedCaption(ucFrameDelete); }

void TFrameDelUndo::Undo()
{
    // Every frame is read before the first goes back, so a damaged file changes nothing.
    std::vector<std::unique_ptr<TFrame>> frames;
    for (int32_t i : Indexes) {
        TMemoryStream m;
        m.LoadFromFile(GetTempFileName(i));
        const TFrameListHeader h = ReadHeader(m);
        if (h.Width != Document->GetWidth() || h.Height != Document->GetHeight() || h.Bpp != Document->GetBpp())
            RaiseFileBroken();
        frames.push_back(ReadFrameRecord(*Document, m, h));
    }
    int count = Document->GetCount();
    for (int32_t i : Indexes)
        if (i < 0 || i > count++)
            throw EInvalidGraphicOperation(Format("The frame of the undo step (%d) is out of range", i));
    for (size_t k = 0; k < frames.size(); ++k)
        Document->InsertExistingFrame(Indexes[k], std::move(frames[k]));
    Document->SetActiveIndex(ActiveIndex);
}

void TFrameDelUndo::Redo()
{
    for (int32_t i : Indexes)
        RequireFrame(*Document, i);
    if (int(Indexes.size()) >= Document->GetCount())
        throw EInvalidGraphicOperation("A document keeps at least one frame");
    for (size_t k = Indexes.size(); k-- > 0;)
        Document->DeleteFrame(Indexes[k]);
    Document->SetActiveIndex(std::min(Document->GetCount() - 1, int(ActiveIndex)));
}

// ---- Deleting layers ---------------------------------------------------------------------------

namespace {

// Layer records of the layers in order, behind one header.
void WriteLayerRecords(TCustomUndo& Step, const std::vector<TCustomLayer*>& Layers)
{
    if (Layers.empty())
        return;
    const TFrameListHeader h =
        RecordHeader(*Step.Document, Layers.front()->GetWidth(), Layers.front()->GetHeight(), int(Layers.size()));
    Step.WriteTempFile([&](TStream& File) {
        WriteHeader(File, h);
        for (TCustomLayer* l : Layers)
            l->SaveToStream(File, h);
    });
}

// The layer records of the step's file, each read into a layer of the stack of its entry
// (owned by that stack, not yet in its list).
std::vector<std::unique_ptr<TCustomLayer>> ReadLayerRecords(TCustomUndo& Step, const TDynamicFrameLayerIndex& Entries)
{
    TMemoryStream m;
    m.LoadFromFile(Step.GetTempFileName());
    const TFrameListHeader h = ReadHeader(m);
    if (h.Count != int(Entries.size()) || h.Bpp != Step.Document->GetBpp())
        RaiseFileBroken();
    TNativeLoadScope budget;
    std::vector<std::unique_ptr<TCustomLayer>> layers;
    for (const TFrameLayerIndex& e : Entries) {
        TFastLayerList& s = *RequireFrame(*Step.Document, e.FrameIndex).Layers;
        auto layer = s.CreateLayer(true, s.GetWidth(), s.GetHeight(), true);
        layer->LoadFromStream(m, h);
        layers.push_back(std::move(layer));
    }
    return layers;
}

// Composes each frame of the entries once.
void ComposeEntryFrames(TFrameList& Document, const TDynamicFrameLayerIndex& Entries)
{
    std::vector<int32_t> done;
    for (const TFrameLayerIndex& e : Entries)
        if (std::find(done.begin(), done.end(), e.FrameIndex) == done.end()) {
            done.push_back(e.FrameIndex);
            RequireFrame(Document, e.FrameIndex).Layers->UpdateComposite();
        }
}

// Puts layers back at their entries' indexes, in entry order; every frame is checked before
// the first layer goes in. The frames are composed once when Recomposite.
void InsertLayers(TFrameList& Document, const TDynamicFrameLayerIndex& Entries,
                  std::vector<std::unique_ptr<TCustomLayer>> Layers, bool Recomposite = true)
{
    if (Layers.size() != Entries.size())
        RaiseFileBroken();
    for (const TFrameLayerIndex& e : Entries)
        RequireFrame(Document, e.FrameIndex);
    for (size_t k = 0; k < Entries.size(); ++k) {
        TFastLayerList& s = *RequireFrame(Document, Entries[k].FrameIndex).Layers;
        const int at = std::clamp(int(Entries[k].LayerIndex), 0, s.GetCount());
        s.MoveLayer(s.AppendLayer(std::move(Layers[k])), at);
    }
    if (Recomposite)
        ComposeEntryFrames(Document, Entries);
}

}  // namespace

std::unique_ptr<TLayerDelUndo> CreateLayerDelUndo(TFrameList* ADocument, const TCustomLayer& Layer)
{
    auto step = std::make_unique<TLayerDelUndo>(ADocument);
    step->SaveLayer(Layer);
    return step;
}

void TLayerDelUndo::SaveLayer(const TCustomLayer& Layer)
{
    SetLayer(Layer);
    WriteLayerRecords(*this, {const_cast<TCustomLayer*>(&Layer)});
}

std::string TLayerDelUndo::GetCaption() const { return CachedCaption(ucLayerDelete); }

void TLayerDelUndo::Undo()
{
    const TDynamicFrameLayerIndex entry{{FrameIndex, LayerIndex}};
    TFastLayerList& s = *RequireFrame(*Document, FrameIndex).Layers;
    if (LayerIndex < 0 || LayerIndex > s.GetRealCount())
        throw EInvalidGraphicOperation(Format("The layer of the undo step (%d) is out of range", LayerIndex));
    InsertLayers(*Document, entry, ReadLayerRecords(*this, entry));
}

void TLayerDelUndo::Redo()
{
    TFastLayerList& s = *RequireFrame(*Document, FrameIndex).Layers;
    RequireRealLayer(*Document, FrameIndex, LayerIndex);
    s.DeleteLayer(s.IndexOfRealLayer(LayerIndex));
    s.UpdateComposite();
}

TLayerDelMultiUndo::TLayerDelMultiUndo(TFrameList* ADocument, const TDynamicFrameLayerIndex& AEntries,
                                       bool AKeepLayers)
    : TCustomUndo(ADocument), Entries(AEntries), KeepLayers(AKeepLayers)
{
    std::vector<TCustomLayer*> layers;
    for (const TFrameLayerIndex& e : Entries)
        layers.push_back(&RequireListLayer(*RequireFrame(*ADocument, e.FrameIndex).Layers, e.LayerIndex));
    if (!KeepLayers)
        WriteLayerRecords(*this, layers);
}

std::string TLayerDelMultiUndo::GetCaption() const { return CachedCaption(ucLayerDelete); }

void TLayerDelMultiUndo::Undo()
{
    if (Entries.empty())
        return;
    if (KeepLayers) {
        if (kept_.size() != Entries.size())
            throw EInvalidGraphicOperation("The layers of the undo step are missing");
        InsertLayers(*Document, Entries, std::move(kept_), Recomposite);
        kept_.clear();
    } else
        InsertLayers(*Document, Entries, ReadLayerRecords(*this, Entries), Recomposite);
}

void TLayerDelMultiUndo::Redo()
{
    for (const TFrameLayerIndex& e : Entries)
        RequireListLayer(*RequireFrame(*Document, e.FrameIndex).Layers, e.LayerIndex);
    std::vector<std::unique_ptr<TCustomLayer>> taken(KeepLayers ? Entries.size() : 0);
    for (size_t k = Entries.size(); k-- > 0;) {
        TFastLayerList& s = *RequireFrame(*Document, Entries[k].FrameIndex).Layers;
        if (KeepLayers)
            taken[k] = s.ExtractLayer(Entries[k].LayerIndex);
        else
            s.DeleteLayer(Entries[k].LayerIndex);
    }
    if (KeepLayers)
        kept_ = std::move(taken);
    if (Recomposite)
        ComposeEntryFrames(*Document, Entries);
}

}  // namespace kv
