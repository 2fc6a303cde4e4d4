// TFrame and TFrameList: the frames of a document, their display names, the resident-frame
// cache, palettes, the document-wide switches and the whole-document rotation.
#include <algorithm>
#include <limits>
#include <unordered_set>

#include "document/cgs.h"

namespace kv {

uint32_t FileCode = 0;
// A percentage that GetPreviewDelay applies: 100 leaves a delay as it is, 200 doubles it, and zero
// or less turns every delay into 0.
int32_t PreviewSpeed = 100;

// The product is formed in 64 bits, since a delay near the int32 limit times the percentage would
// overflow 32. The division truncates: a delay of 15 at 50 gives 7.
int64_t GetPreviewDelay(int32_t Delay)
{
    return int64_t(std::max(Delay, 0)) * std::max(PreviewSpeed, 0) / 100;
}

namespace {

// What must not be empty, as an empty string matches at every position and the loop would not end.
void ReplaceAll(std::string& Text, const std::string& What, const std::string& With)
{
    // The search resumes behind the inserted text, so a replacement that contains What is not
    // expanded again.
    for (size_t p = Text.find(What); p != std::string::npos; p = Text.find(What, p + With.size()))
        Text.replace(p, What.size(), With);
}

int DecimalDigits(int64_t N) { return int(std::to_string(N).size()); }

}  // namespace

// ---- TFrame ---------------------------------------------------------------------------

TFrame::TFrame(TFrameList* ADocument, bool Fill)
    : Name(DefFrameName), Layers(std::make_unique<TFastLayerList>(ADocument)), Document(ADocument)
{
    SetDelay(DefDelay);
    // A new frame starts with one layer. PasteFramesOver counts the layers before it reads a
    // record so that this one is not merged along with the record's own.
    Layers->AddLayer(true, Fill);
}

TFrame::~TFrame() = default;

// Copies the content but not Document, so the frame stays with its own list. The shape check comes
// before the first assignment, and a refused source leaves this frame as it was. A document's only
// frame skips the check and may take on a new size and depth.
void TFrame::Assign(const TFrame& Source)
{
    if (&Source == this)
        return;
    // Among other frames this one must keep the document's size and depth.
    if (Document && Document->GetCount() > 1)
        Document->CheckFrameShape(*Source.Layers);
    Name = Source.Name;
    TransColor = Source.TransColor;
    Delay = Source.Delay;
    Disposal = Source.Disposal;
    Layers->Assign(*Source.Layers);
}

int TFrame::GetIndex() const { return Document ? Document->IndexOf(this) : -1; }

// Expands the placeholders on each call, so a name that holds them follows the frame when it
// moves. The padded forms are as wide as the largest value in the document: the fifth of 10 frames
// gives index "4" (the highest is 9) but number "05" (the highest is 10). A frame outside a list
// counts as the first.
std::string TFrame::GetDisplayName() const
{
    const int64_t n = Document ? Document->GetCount() : 1;
    const int64_t i = std::max(GetIndex(), 0);
    std::string s = Name;
    ReplaceAll(s, "%frameindex%", std::to_string(i));
    ReplaceAll(s, "%frameindex_zero%", Format("%.*lld", DecimalDigits(n - 1), static_cast<long long>(i)));
    ReplaceAll(s, "%framenumber%", std::to_string(i + 1));
    ReplaceAll(s, "%framenumber_zero%", Format("%.*lld", DecimalDigits(n), static_cast<long long>(i + 1)));
    return s;
}

// A negative TransColor means that no colour is keyed out, and the layers' own alpha is rendered.
// Otherwise the composite in Base is copied as it stands and its alpha derived from that one
// colour.
void TFrame::RenderTo(TDIBSurface& Surface)
{
    if (TransColor < 0) {
        Layers->RenderWithAlpha(Surface);
        return;
    }
    Surface.AssignDIB(*Layers->Base->Surface);
    Surface.AlphaFromTransparent(TransColor);
}

void TFrame::ConvertTransColor(bool ToRGB, bool ToGray)
{
    TransColor = ConvertTransparentColor(Layers->Base->Surface.get(), TransColor, ToRGB, ToGray);
}

void TFrame::SetDelay(int64_t Value)
{
    // Clamped while still 64 bits wide: narrowing first would turn 4294967296 into 0 instead of
    // the int32 maximum.
    Delay = int32_t(std::clamp<int64_t>(Value, 0, std::numeric_limits<int32_t>::max()));
}

// Clamped as an int before the cast, as 256 would otherwise wrap to 0 in the byte.
void TFrame::SetDisposal(int Value) { Disposal = uint8_t(std::clamp(Value, 0, int(DisposalPrevious))); }

// ---- TFrameList: life and frames ----------------------------------------------------

TFrameList::TFrameList()
    : ResidentFrames(std::make_unique<std::vector<TFrame*>>()), OnionMode(kv::OnionMode), NotFillBG(kv::NotFillBG)
{
    // These surfaces start without a size; PrepareWorkSurfaces gives them one once the document
    // has a frame.
    for (auto& s : WorkSurfaces) {
        s = std::make_unique<TDIBSurface>();
        s->SetAllowSwap(false);
    }
}

TFrameList::~TFrameList()
{
    // With the cache gone TouchFrame returns at once, so nothing that runs during the teardown can
    // put a frame pointer back into it.
    ResidentFrames.reset();
    ClearUndo();
    UndoList.clear();
    for (auto& s : WorkSurfaces)
        s.reset();
    Items.clear();
}

void TFrameList::Clear()
{
    // The cache holds plain pointers to frames that Items owns, so it is emptied before they are
    // destroyed.
    if (ResidentFrames)
        ResidentFrames->clear();
    Items.clear();
    ActiveIndex = 0;
}

// Null for an index out of range, and no effect on the resident cache, which makes it the choice
// for looking at a frame without marking it as used.
TFrame* TFrameList::PeekFrame(int Index) const
{
    return Index >= 0 && Index < GetCount() ? Items[size_t(Index)].get() : nullptr;
}

// Like PeekFrame, but marks the frame as the latest used, which may push the oldest one out of the
// cache.
TFrame* TFrameList::GetFrame(int Index)
{
    TFrame* f = PeekFrame(Index);
    if (f)
        TouchFrame(f);
    return f;
}

int TFrameList::IndexOf(const TFrame* Frame) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].get() == Frame)
            return int(i);
    return -1;
}

// Keeps the cache in order of use, oldest in front. With room for three and A B C inside, touching
// A gives B C A, and touching D then drops B. A dropped frame stays in the document; just its
// surfaces are told to use their memory image.
void TFrameList::TouchFrame(TFrame* Frame)
{
    if (!ResidentFrames || !Frame)
        return;
    auto& cache = *ResidentFrames;
    auto it = std::find(cache.begin(), cache.end(), Frame);
    // A frame that is already last needs no change, which keeps repeated access to the same frame
    // cheap.
    if (it == cache.end())
        cache.push_back(Frame);
    else if (it + 1 != cache.end()) {
        cache.erase(it);
        cache.push_back(Frame);
    }
    while (cache.size() > size_t(MaxResidentFrames)) {
        // Frames leave the cache when they leave the document, so the oldest is one of its
        // frames: no search for it (a load touches every frame in turn).
        TFrame* oldest = cache.front();
        {
            TFastLayerList& s = *oldest->Layers;
            s.Base->Surface->UseMemoryImage();
            s.Selection->Surface->UseMemoryImage();
            // Temporary layers and layers of other classes are passed over.
            for (auto& layer : s.Items)
                if (!layer->Temporary)
                    if (auto* f = dynamic_cast<TFastLayer*>(layer.get()))
                        f->Surface->UseMemoryImage();
        }
        cache.erase(cache.begin());
    }
}

// An empty document accepts any shape, so its first frame sets the size and depth that later ones
// must match.
void TFrameList::CheckFrameShape(const TFastLayerList& Stack) const
{
    if (GetCount() == 0 || (Stack.GetWidth() == GetWidth() && Stack.GetHeight() == GetHeight() && Stack.GetBpp() == GetBpp()))
        return;
    throw EInvalidGraphicOperation(Format("A frame of %d x %d at %d bits does not fit a document of %d x %d at %d bits",
                                          Stack.GetWidth(), Stack.GetHeight(), Stack.GetBpp(), GetWidth(), GetHeight(),
                                          GetBpp()));
}

// Takes ownership; Index may equal the count, which appends. Both checks come before the list
// changes, so on an exception the document is untouched and the frame is destroyed with the
// parameter. The frame enters the resident cache when GetFrame first asks for it.
TFrame* TFrameList::InsertExistingFrame(int Index, std::unique_ptr<TFrame> Frame)
{
    if (Index < 0 || Index > GetCount())
        throw EInvalidArgument(Format("List index out of bounds (%d)", Index));
    CheckFrameShape(*Frame->Layers);
    // The frame may have been made without a document, so the owner, the stack's owner and the
    // change handler are all set here.
    Frame->Document = this;
    Frame->Layers->Document = this;
    Frame->Layers->OnChange = OnLayerChange;
    TFrame* f = Frame.get();
    Items.insert(Items.begin() + Index, std::move(Frame));
    return f;
}

// Builds a frame that is not yet in the list. It takes the size, depth and palette of frame 0, so
// the shape check on insertion passes; in an empty document it stays unsized.
std::unique_ptr<TFrame> TFrameList::MakeFrame(bool Fill, bool WithLayer)
{
    // Made outside the document, the layer the frame starts with is never sized; it is then cleared away.
    auto frame = std::make_unique<TFrame>(WithLayer ? this : nullptr, false);
    if (!WithLayer) {
        frame->Document = this;
        frame->Layers->Document = this;
        frame->Layers->Clear();
    }
    if (const TFrame* first = PeekFrame(0)) {
        frame->Layers->SetSize(first->Layers->GetWidth(), first->Layers->GetHeight(), first->Layers->GetBpp());
        frame->Layers->CopyPaletteFrom(*first->Layers);
    }
    // Filled after the sizing, when the layer has its final dimensions. Without a layer there is
    // nothing to fill.
    if (Fill)
        if (TCustomLayer* l = frame->Layers->GetLayer(0))
            l->ClearToNewLayerColor();
    return frame;
}

TFrame* TFrameList::AddFrame(bool Fill) { return InsertExistingFrame(GetCount(), MakeFrame(Fill)); }

TFrame* TFrameList::InsertFrame(int Index, bool Fill)
{
    auto frame = MakeFrame(Fill);
    // Fixed text counted from 1: index 2 gives "Frame3", and the name stays so when the frame
    // moves later.
    frame->Name = Format("Frame%d", Index + 1);
    return InsertExistingFrame(Index, std::move(frame));
}

// Hands the frame to the caller, its Document pointer still set to this list. With the active
// index at 3, taking out frame 1 makes it 2; taking out frame 3 of five leaves it at 3, now the
// following frame; taking out frame 3 of four makes it 2.
std::unique_ptr<TFrame> TFrameList::ExtractFrame(int Index)
{
    if (!PeekFrame(Index))
        throw EInvalidArgument(Format("List index out of bounds (%d)", Index));
    TFrame* f = Items[size_t(Index)].get();
    // TouchFrame uses its oldest entry without looking it up, so a frame has to leave the cache
    // before it leaves the list.
    if (ResidentFrames)
        std::erase(*ResidentFrames, f);
    auto frame = std::move(Items[size_t(Index)]);
    Items.erase(Items.begin() + Index);
    // The active frame stays a frame of the document while there are frames.
    if (Index < ActiveIndex || ActiveIndex >= GetCount())
        ActiveIndex = std::max(ActiveIndex - 1, 0);
    return frame;
}

void TFrameList::DeleteFrame(int Index) { ExtractFrame(Index).reset(); }

// NewIndex is the position the frame has afterwards: moving 0 to 2 in A B C D gives B C A D.
void TFrameList::MoveFrame(int CurIndex, int NewIndex)
{
    if (!PeekFrame(CurIndex) || !PeekFrame(NewIndex))
        throw EInvalidArgument(Format("List index out of bounds (%d)", PeekFrame(CurIndex) ? NewIndex : CurIndex));
    // The active frame is remembered by address, because the move can shift its index even when
    // another frame is the one moved.
    const TFrame* active = PeekFrame(ActiveIndex);
    auto frame = std::move(Items[size_t(CurIndex)]);
    Items.erase(Items.begin() + CurIndex);
    Items.insert(Items.begin() + NewIndex, std::move(frame));
    if (active)
        ActiveIndex = IndexOf(active);
}

void TFrameList::SetActiveIndex(int Index)
{
    // Without frames any index from 0 up is kept, as there is no last frame to limit it.
    ActiveIndex = GetCount() > 0 ? std::clamp(Index, 0, GetCount() - 1) : std::max(Index, 0);
    FullRedraw = true;
}

// Describes the document by its first frame and throws when there is none. Count is that of the
// whole document; CopyFramesToClipboard replaces it with the number of frames it writes.
void TFrameList::GetHeader(TFrameListHeader& Header, bool Current) const
{
    const TFrame* first = PeekFrame(0);
    if (!first)
        throw EInvalidGraphicOperation("The document has no frames");
    Header = TFrameListHeader{};
    Header.Version = Current ? NativeVersion : NativeOldVersion;
    Header.Width = first->Layers->GetWidth();
    Header.Height = first->Layers->GetHeight();
    Header.Bpp = first->Layers->GetBpp();
    Header.Count = GetCount();
    Header.SyncPal = SyncPal ? 1 : 0;
    Header.BGColor = BGColor;
    Header.NotFillBG = NotFillBG ? 1 : 0;
}

// The document stores no size of its own: frame 0 speaks for all, and an empty document reports 0.
int TFrameList::GetWidth() const { return GetCount() > 0 ? Items[0]->Layers->GetWidth() : 0; }
int TFrameList::GetHeight() const { return GetCount() > 0 ? Items[0]->Layers->GetHeight() : 0; }
int TFrameList::GetBpp() const { return GetCount() > 0 ? Items[0]->Layers->GetBpp() : 0; }

void TFrameList::SetBpp(int Bpp)
{
    if (Bpp != GetBpp())
        SetSize(GetWidth(), GetHeight(), Bpp);
}

void TFrameList::SetSize(int AWidth, int AHeight, int Bpp)
{
    for (auto& f : Items)
        f->Layers->SetSize(AWidth, AHeight, Bpp);
}

// ---- Palettes ---------------------------------------------------------------------------

void TFrameList::SetSyncPal(bool Value)
{
    SyncPal = Value;
    // Turning the switch on overwrites the other frames' palettes with that of frame 0; turning it
    // off does not bring them back.
    if (Value && GetCount() > 0 && GetBpp() <= 8)
        CopyPaletteToAll(0);
}

const TColorTable& TFrameList::GetPalette(int Index)
{
    // Static, so that the returned reference stays valid when there is no such frame.
    static const TColorTable none{};
    const TFrame* f = PeekFrame(SyncPal ? 0 : Index);
    return f ? f->Layers->Base->Surface->ColorTable : none;
}

void TFrameList::CopyPaletteToAll(int Source)
{
    const TFrame* source = PeekFrame(Source);
    if (!source)
        return;
    for (auto& f : Items) {
        if (f.get() == source)
            continue;
        const TCustomLayer* first = f->Layers->GetLayer(0);
        const TDIBSurface* s = first ? first->GetSurface() : nullptr;
        // Without pixels of its own in the first layer, the frame gets the colours in its
        // composite alone; otherwise the whole stack takes the palette.
        if (!s || s->GetEmpty() || s == f->Layers->Base->Surface.get()) {
            TDIBSurface& base = *f->Layers->Base->Surface;
            base.ColorTable = source->Layers->Base->Surface->ColorTable;
            base.ApplyColorTable();
        } else
            f->Layers->CopyPaletteFrom(*source->Layers);
    }
}

bool TFrameList::PalettesEqual() const
{
    const int bpp = GetBpp();
    if (bpp == 0 || bpp > 8)
        return false;
    const TColorTable& first = Items[0]->Layers->Base->Surface->ColorTable;
    // Just the entries the depth can address are compared, 16 at 4 bits; differences beyond them
    // do not count.
    const size_t n = size_t(1) << bpp;
    return std::all_of(Items.begin(), Items.end(), [&](const auto& F) {
        return std::equal(first.begin(), first.begin() + n, F->Layers->Base->Surface->ColorTable.begin(),
                          [](const TRGBQuad& A, const TRGBQuad& B) {
                              return A.rgbBlue == B.rgbBlue && A.rgbGreen == B.rgbGreen && A.rgbRed == B.rgbRed &&
                                     A.rgbReserved == B.rgbReserved;
                          });
    });
}

// Gathers the distinct colours of all composites, in the order they are first met.
int TFrameList::GetUsedPaletteColors(std::vector<TRGBQuad>& Colors)
{
    Colors.clear();
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> used;
    for (int i = 0; i < GetCount(); ++i) {
        TFastLayerList& s = *GetFrame(i)->Layers;
        // The colours are read from the composite, which must first reflect pending layer changes.
        if (s.Dirty)
            s.UpdateComposite();
        used.clear();
        s.Base->Surface->GetUsedColors(used);
        for (uint32_t c : used) {
            // The top byte is dropped before the lookup, so values that differ only there count as
            // one colour. 0x112233 is stored as blue 0x33, green 0x22, red 0x11.
            c &= 0xFFFFFF;
            if (seen.insert(c).second)
                Colors.push_back(TRGBQuad{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
        }
    }
    return int(Colors.size());
}

// ---- Switches and views ---------------------------------------------------------------

void TFrameList::MarkAllDirty()
{
    // Only sets the flags; composing is left to whoever next needs the composite, as in
    // GetUsedPaletteColors.
    for (auto& f : Items)
        f->Layers->Dirty = true;
}

void TFrameList::SetBGColor(TColor Color)
{
    if (Color == BGColor)
        return;
    BGColor = Color;
    MarkAllDirty();
}

void TFrameList::SetNotFillBG(bool Value)
{
    if (Value == NotFillBG)
        return;
    NotFillBG = Value;
    MarkAllDirty();
}

void TFrameList::SetOnionSkin(int Mode)
{
    OnionMode = Mode;
    FullRedraw = true;
    DirtyRect = TRect{0, 0, GetWidth(), GetHeight()};
    TDIBSurface& mask = *WorkSurfaces[3];
    // The mask is empty until PrepareWorkSurfaces has sized it.
    if (!mask.GetEmpty())
        mask.FillRect(TRect{0, 0, mask.Width, mask.Height}, 0);
}

// Unlike MarkAllDirty, composes every frame at once, and touches each in the cache on the way.
void TFrameList::InvalidateAll()
{
    for (int i = 0; i < GetCount(); ++i) {
        TFastLayerList& s = *GetFrame(i)->Layers;
        s.Dirty = true;
        s.UpdateComposite();
    }
    FullRedraw = true;
    DirtyRect = TRect{0, 0, GetWidth(), GetHeight()};
}

void TFrameList::PrepareWorkSurfaces()
{
    const int w = GetWidth(), h = GetHeight();
    // The surfaces are sized together, so the first one's size stands for all.
    if (w <= 0 || h <= 0 || (WorkSurfaces[0]->Width == w && WorkSurfaces[0]->Height == h))
        return;
    for (size_t i = 0; i < WorkSurfaces.size(); ++i) {
        if (i == 0 || i == 4 || i == 5)
            WorkSurfaces[i]->SetSize(w, h, 24);
        else
            MakeMask(*WorkSurfaces[i], w, h, false);
    }
}

int TFrameList::IndexOfLayerList(const TFastLayerList* Stack) const
{
    // The last frame first: a load asks for the frame it is reading, always the last, for
    // every layer and block, which a search from the front would make quadratic.
    if (!Items.empty() && Items.back()->Layers.get() == Stack)
        return int(Items.size() - 1);
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i]->Layers.get() == Stack)
            return int(i);
    return -1;
}

bool TFrameList::HasLockState(int State) const
{
    return std::any_of(Items.begin(), Items.end(), [State](const auto& F) { return F->Layers->HasLockState(State); });
}

double TFrameList::GetTotalDuration() const
{
    double total = 0;
    for (const auto& f : Items)
        total += f->Delay / 1000.0;
    return total;
}

// ---- Whole-document operations ----------------------------------------------------------

void TFrameList::RotateAll(bool AAntialias, bool FillSwitch, double Angle, uint32_t FillValue, bool AllLayers)
{
    TRect r{0, 0, GetWidth(), GetHeight()};
    if (r.IsEmpty())
        return;
    GetRotatedBounds(r, Angle);
    // Taken once before the loop: the getters read frame 0, which the first pass resizes.
    const int w = r.Width(), h = r.Height(), bpp = GetBpp();
    for (int i = 0; i < GetCount(); ++i) {
        TFastLayerList& s = *GetFrame(i)->Layers;
        s.Base->SetSize(w, h, bpp);
        s.Selection->SetSize(w, h, 1);
        for (int k = 0; k < s.GetCount(); ++k) {
            auto* layer = dynamic_cast<TFastLayer*>(s.GetLayer(k));
            if (!layer || layer->Surface->GetEmpty())
                continue;
            // Hidden layers, unless AllLayers is set, and fully locked ones are not turned, but
            // their canvas must still grow or shrink with the document.
            if ((AllLayers || layer->Visible) && layer->Lock != LockAll) {
                // Base is passed to the rotation below, so it is first composed from the layers
                // under this one, which this loop has already dealt with.
                if (AAntialias)
                    s.CompositeUpTo(k - 1);
                layer->RotateAndResize(AAntialias, w, Angle, h, s.Base->Surface.get(), FillSwitch, FillValue);
            } else {
                TDIBSurface& ls = *layer->Surface;
                // The alpha plane is copied out, resized by itself with 0 in the new border, and
                // loaded again once the pixels have their new size.
                std::unique_ptr<TDIBSurface> alpha;
                if (ls.HasAlphaPlane()) {
                    alpha = std::make_unique<TDIBSurface>();
                    alpha->SetAllowSwap(false);
                    alpha->AssignDIB(*ls.GetAlphaPlane());
                    alpha->ResizeCanvas(w, h, 4, 0);
                }
                // The new border is the second colour with the switch, else the layer's own
                // transparent colour, as for the turned layers.
                ls.ResizeCanvas(w, h, 4, FillSwitch ? FillValue : uint32_t(layer->GetTransColor()));
                if (alpha) {
                    ls.CreateAlphaPlane();
                    ls.LoadAlphaPlane(*alpha);
                }
                layer->SetDirty();
            }
        }
        // The selection mask was resized but not turned, so it no longer matches the picture and
        // is switched off.
        s.SetSelectionActive(false);
        s.Dirty = true;
    }
}

void TFrameList::MergeVisibleLayers(bool DeleteMerged)
{
    for (int i = 0; i < GetCount(); ++i)
        GetFrame(i)->Layers->CombineVisible(DeleteMerged, -1);
}

// Without WithFrames the document ends up empty, with just the settings taken over.
void TFrameList::Assign(const TFrameList& Source, bool WithFrames)
{
    if (&Source == this)
        return;
    Clear();
    Antialias = Source.Antialias;
    Transparent = Source.Transparent;
    SyncPal = Source.SyncPal;
    // The first frame is alone when assigned, so it skips the shape check and brings in the
    // source's size; the following ones are made in that shape and pass.
    if (WithFrames)
        for (const auto& f : Source.Items)
            AddFrame(false)->Assign(*f);
    BGColor = Source.BGColor;
    NotFillBG = Source.NotFillBG;
}

}  // namespace kv
