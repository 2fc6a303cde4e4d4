// TFastLayerList, the layer stack of a frame: structure, real-layer indexing, palettes and
// the composite of the visible layers into the base layer.
#include <algorithm>
#include <cstdlib>

#include "document/cgs.h"

namespace kv {

namespace {

// The palette of a true-colour screen: its twenty static colours, the rest black.
TColorTable SystemPalette()
{
    // Each entry is written blue, green, red, reserved, the byte order of a DIB colour table.
    static const TRGBQuad low[10] = {{0, 0, 0, 0},       {0, 0, 0x80, 0},       {0, 0x80, 0, 0},
                                     {0, 0x80, 0x80, 0}, {0x80, 0, 0, 0},       {0x80, 0, 0x80, 0},
                                     {0x80, 0x80, 0, 0}, {0xC0, 0xC0, 0xC0, 0}, {0xC0, 0xDC, 0xC0, 0},
                                     {0xF0, 0xCA, 0xA6, 0}};
    static const TRGBQuad high[10] = {{0xF0, 0xFB, 0xFF, 0}, {0xA4, 0xA0, 0xA0, 0}, {0x80, 0x80, 0x80, 0},
                                      {0, 0, 0xFF, 0},       {0, 0xFF, 0, 0},       {0, 0xFF, 0xFF, 0},
                                      {0xFF, 0, 0, 0},       {0xFF, 0, 0xFF, 0},    {0xFF, 0xFF, 0, 0},
                                      {0xFF, 0xFF, 0xFF, 0}};
    // The braces zero all 256 entries, so 10 to 245, which neither copy below touches, stay black.
    TColorTable t{};
    std::copy(std::begin(low), std::end(low), t.begin());
    // The second ten end the table: 246 + 10 = 256, so the last of them lands on index 255.
    std::copy(std::begin(high), std::end(high), t.begin() + 246);
    return t;
}

// Only the first Count entries are replaced; the rest keep what Bitmap had. Count must not exceed
// 256. ApplyColorTable follows the copy so that the bitmap takes up the edited table.
void SetTable(TDIB& Bitmap, const TColorTable& Table, int Count)
{
    std::copy_n(Table.begin(), Count, Bitmap.ColorTable.begin());
    Bitmap.ApplyColorTable();
}

}  // namespace

void MakeHatch(TDIBSurface& Hatch)
{
    // The tile starts white and the loops only clear pixels. Row 0 is black at x = 0 to 3, row 1
    // at 0 to 2 and 7: the band moves one pixel left per row, which makes diagonal stripes that
    // join when the 8 x 8 tile is repeated.
    MakeMask(Hatch, 8, 8, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if ((x + y) % 8 < 4)
                Hatch.SetPixel(x, y, 0);
}

// ---- Life cycle and structure -------------------------------------------------------

TFastLayerList::TFastLayerList(TFrameList* ADocument)
    : Document(ADocument),
      Base(std::make_unique<TFastLayer>(this)),
      Selection(std::make_unique<TSelectLayer>(this)),
      Hatch(std::make_unique<TDIBSurface>())
{
    Hatch->SetAllowSwap(false);
    MakeHatch(*Hatch);
}

TFastLayerList::~TFastLayerList()
{
    // Base goes first and the listed layers last. From here GetWidth, GetHeight and GetBpp answer
    // 0 and GetBaseSurface null, so a layer that asks its stack for the canvas while it is being
    // destroyed must cope with those values.
    Base.reset();
    Selection.reset();
    Overlay.reset();
    Hatch.reset();
    Clear();
}

void TFastLayerList::Clear() { Items.clear(); }

TCustomLayer* TFastLayerList::GetLayer(int Index) const
{
    return Index >= 0 && Index < GetCount() ? Items[size_t(Index)].get() : nullptr;
}

int TFastLayerList::IndexOf(const TCustomLayer* Layer) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].get() == Layer)
            return int(i);
    return -1;
}

// Only a pixel layer gets a surface; for a plain one the size and AllowSwap are ignored. The layer
// is not in Items yet, so neither Dirty nor StructureChanged is set until AppendLayer takes it.
std::unique_ptr<TCustomLayer> TFastLayerList::CreateLayer(bool Pixel, int AWidth, int AHeight, bool AllowSwap)
{
    if (!Pixel)
        return std::make_unique<TCustomLayer>(this);
    auto layer = std::make_unique<TFastLayer>(this);
    TDIBSurface& s = *layer->Surface;
    s.SetAllowSwap(AllowSwap);
    int depth = GetBpp();
    // With no usable size the layer follows the first frame of a document that has more than one,
    // in size and depth. AddLayer comes here when this stack's canvas is still empty, as it passes
    // 0 x 0. Without such a frame all three values become 0 and the surface stays unsized.
    if (AWidth < 1 || AHeight < 1) {
        const TFrame* first = Document && Document->GetCount() > 1 ? Document->PeekFrame(0) : nullptr;
        AWidth = first ? first->Layers->GetWidth() : 0;
        AHeight = first ? first->Layers->GetHeight() : 0;
        depth = first ? first->Layers->GetBpp() : 0;
    }
    if (AWidth >= 1 && AHeight >= 1 && depth > 0) {
        s.SetSize(AWidth, AHeight, depth);
        if (s.BitCount == 32)
            s.SetOpaqueAlphaByte();
    }
    // Pixel indexes mean the same colour in a layer and in the base only while their tables agree,
    // so a new indexed layer takes the base's entries: 2 at 1 bit, 16 at 4, 256 at 8.
    if (depth > 0 && depth <= 8)
        SetTable(s, Base->Surface->ColorTable, 1 << depth);
    return layer;
}

// The layer may come from another stack, so its owner is set to this one, which it will ask for
// canvas and document settings. Nothing is composed here; the flags make the next UpdateComposite
// do it and report a structural change.
int TFastLayerList::AppendLayer(std::unique_ptr<TCustomLayer> Layer)
{
    Layer->Owner = this;
    Items.push_back(std::move(Layer));
    Dirty = true;
    StructureChanged = true;
    return GetCount() - 1;
}

int TFastLayerList::AddLayer(bool Pixel, bool Fill)
{
    const int index = AppendLayer(CreateLayer(Pixel, GetWidth(), GetHeight(), true));
    TCustomLayer& layer = *Items.back();
    if (Pixel) {
        // The count already includes the new layer, so the first one is "Layer1". Temporary layers
        // count too, and names can repeat: after Layer1 is deleted from three layers, the next one
        // added is "Layer3" again. Code that looks layers up by name must allow for duplicates.
        layer.Name = Format("Layer%d", GetCount());
        if (Fill)
            layer.ClearToNewLayerColor();
    }
    return index;
}

int TFastLayerList::InsertLayer(int NewIndex, bool Pixel, bool Fill)
{
    const int index = AddLayer(Pixel, Fill);
    // The new layer is on top at index, the highest valid position, so a NewIndex past the end
    // means the top and a negative one the bottom. With three layers, NewIndex 9 becomes 3 and the
    // move does nothing. The clamped value is what the caller gets back.
    NewIndex = std::clamp(NewIndex, 0, index);
    MoveLayer(index, NewIndex);
    return NewIndex;
}

void TFastLayerList::MoveLayer(int CurIndex, int NewIndex)
{
    // Both indexes are checked before anything moves, so a throw leaves the list as it was. The
    // message names CurIndex when that one is bad, otherwise NewIndex.
    if (!GetLayer(CurIndex) || !GetLayer(NewIndex))
        throw EInvalidArgument(Format("List index out of bounds (%d)", GetLayer(CurIndex) ? NewIndex : CurIndex));
    if (CurIndex == NewIndex)
        return;
    auto layer = std::move(Items[size_t(CurIndex)]);
    Items.erase(Items.begin() + CurIndex);
    // NewIndex is the final position, counted after the removal: moving 0 to 2 in A B C D leaves B
    // C D, then gives B C A D. The highest index inserts at the end of the shortened list.
    Items.insert(Items.begin() + NewIndex, std::move(layer));
    Dirty = true;
    StructureChanged = true;
}

std::unique_ptr<TCustomLayer> TFastLayerList::ExtractLayer(int Index)
{
    if (!GetLayer(Index))
        throw EInvalidArgument(Format("List index out of bounds (%d)", Index));
    auto layer = std::move(Items[size_t(Index)]);
    Items.erase(Items.begin() + Index);
    // The layer may outlive this stack, so it must not keep a pointer to it. AppendLayer sets the
    // owner again when the layer joins a stack.
    layer->Owner = nullptr;
    Dirty = true;
    StructureChanged = true;
    return layer;
}

void TFastLayerList::DeleteLayer(int Index) { ExtractLayer(Index).reset(); }

// Base, selection mask and layers, temporary ones included, are resized together because they must
// share the canvas size; the mask stays at 1 bit whatever Bpp is. Selection mode is then switched
// off. The composite is only marked stale, not rebuilt.
void TFastLayerList::SetSize(int AWidth, int AHeight, int Bpp)
{
    Base->SetSize(AWidth, AHeight, Bpp);
    Selection->SetSize(AWidth, AHeight, 1);
    for (auto& layer : Items)
        layer->SetSize(AWidth, AHeight, Bpp);
    Dirty = true;
    SetSelectionActive(false);
}

void TFastLayerList::Assign(const TFastLayerList& Source)
{
    // The list is emptied before Source is read, so Source must be a different stack.
    Clear();
    Base->SetSize(Source.GetWidth(), Source.GetHeight(), Source.GetBpp());
    Selection->SetSize(Source.GetWidth(), Source.GetHeight(), 1);
    for (const auto& layer : Source.Items) {
        if (layer->Temporary)
            continue;
        // Each copy is made as a TFastLayer, whatever class the source layer has.
        auto copy = std::make_unique<TFastLayer>(this);
        copy->Assign(*layer);
        AppendLayer(std::move(copy));
    }
    // The base palette comes from the lowest real layer just copied. It must be in place before
    // UpdateComposite, which looks up the background colour in the base's table when the canvas is
    // indexed.
    if (const TDIBSurface* s = GetRealLayer(0) ? GetRealLayer(0)->GetSurface() : nullptr)
        SetTable(*Base->Surface, s->ColorTable, 256);
    Dirty = true;
    UpdateComposite();
}

void TFastLayerList::AssignSurface(const TDIBSurface& Surface)
{
    // This frees the current layers before Surface is read, so Surface must not belong to one of
    // them.
    Clear();
    auto layer = std::make_unique<TFastLayer>(this);
    layer->Name = "Layer1";
    layer->Surface->AssignDIB(Surface);
    if (Surface.HasAlphaPlane())
        layer->AlphaOn = true;
    Base->SetSize(Surface.Width, Surface.Height, GetDIBColorDepth(Surface));
    Selection->SetSize(Surface.Width, Surface.Height, 1);
    if (Surface.BitCount <= 8)
        SetTable(*Base->Surface, Surface.ColorTable, 256);
    // AppendLayer leaves the stack dirty, so the composite shows the new picture only after the
    // next UpdateComposite or MakeCompositeCurrent.
    AppendLayer(std::move(layer));
    SetSelectionActive(false);
}

void TFastLayerList::CombineVisible(bool Merge, int NameFrom)
{
    const auto visible = std::count_if(Items.begin(), Items.end(), [](const auto& L) { return L->Visible; });
    if (visible < 2)
        return;
    // The composite must be brought up to date before the new layer is added, since its pixels
    // become that layer's content.
    UpdateComposite();
    // The name is copied now because the layer it comes from may be deleted below. NameFrom is a
    // list index; a bad one falls back to "Combined".
    const std::string name = Merge && GetLayer(NameFrom) ? GetLayer(NameFrom)->Name : std::string("Combined");
    // No fill is asked for, as the composite replaces the pixels at once. A pixel layer from
    // CreateLayer is a TFastLayer, which the cast below relies on.
    const int index = AddLayer(true, false);
    auto& combined = static_cast<TFastLayer&>(*Items[size_t(index)]);
    combined.Surface->AssignDIB(*Base->Surface);
    combined.Name = name;
    // Going down from index - 1 spares the combined layer and keeps the indexes still to be
    // visited valid after each deletion. With layers 0 and 2 visible and 1 hidden, index is 3; 2
    // and 0 are deleted, leaving the hidden layer below the combined one.
    if (Merge)
        for (int i = index - 1; i >= 0; --i)
            if (Items[size_t(i)]->Visible)
                DeleteLayer(i);
}

// ---- Queries ------------------------------------------------------------------------

int TFastLayerList::GetWidth() const { return Base ? Base->Surface->Width : 0; }
int TFastLayerList::GetHeight() const { return Base ? Base->Surface->Height : 0; }
// 0 means there is no canvas, which the palette setters test for separately from depths above 8.
int TFastLayerList::GetBpp() const { return Base && !Base->Surface->GetEmpty() ? GetDIBColorDepth(*Base->Surface) : 0; }

int TFastLayerList::IndexOfRealLayer(int N) const
{
    if (N < 0)
        return -1;
    // N counts down on real layers only, because the test before && keeps temporary ones from
    // reaching the decrement. For real, temporary, real and N = 1, the first layer takes N to 0,
    // the second is passed over and the third returns index 2.
    for (size_t i = 0; i < Items.size(); ++i)
        if (!Items[i]->Temporary && N-- == 0)
            return int(i);
    return -1;
}

int TFastLayerList::IndexOfFloating(int N) const
{
    if (N < 0)
        return -1;
    // The same countdown over temporary layers, so N = 0 finds the lowest floating one.
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i]->Temporary && N-- == 0)
            return int(i);
    return -1;
}

// The inverse of IndexOfRealLayer: the position of Layer among real layers. A temporary layer
// gives -1 just as one from outside the list does.
int TFastLayerList::RealIndexOf(const TCustomLayer* Layer) const
{
    int n = 0;
    for (const auto& layer : Items) {
        if (layer->Temporary)
            continue;
        if (layer.get() == Layer)
            return n;
        ++n;
    }
    return -1;
}

// A position out of range becomes -1, which GetLayer turns into null.
TCustomLayer* TFastLayerList::GetRealLayer(int N) const { return GetLayer(IndexOfRealLayer(N)); }

int TFastLayerList::GetRealCount() const
{
    return int(std::count_if(Items.begin(), Items.end(), [](const auto& L) { return !L->Temporary; }));
}

int TFastLayerList::IndexOfName(const std::string& AName) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i]->Name == AName)
            return int(i);
    return -1;
}

int TFastLayerList::IndexOfNameNearest(const std::string& AName, int Index) const
{
    int best = -1;
    int64_t bestDistance = 0;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (Items[i]->Name != AName)
            continue;
        if (int(i) == Index)
            return Index;
        // The subtraction is done in 64 bits so that an extreme Index cannot overflow it.
        const int64_t d = std::llabs(int64_t(i) - Index);
        // The strict comparison lets the lower index win a tie: with the name at 1 and 5, Index 3
        // is two away from both and gives 1, while Index 4 gives 5.
        if (best < 0 || d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

bool TFastLayerList::HasTextLayer() const { return GetTextLayer() != nullptr; }

TCustomLayer* TFastLayerList::GetTextLayer() const
{
    for (const auto& layer : Items)
        if (layer->IsTextLayer())
            return layer.get();
    return nullptr;
}

bool TFastLayerList::HasLockState(int Value) const
{
    return std::any_of(Items.begin(), Items.end(), [Value](const auto& L) { return L->Lock == Value; });
}

bool TFastLayerList::HasFloatingAlpha() const
{
    return std::any_of(Items.begin(), Items.end(), [](const auto& L) { return L->Temporary && L->HasAlpha(); });
}

// A text layer counts as new floating content only while selection mode is on; FloatNew counts on
// its own.
bool TFastLayerList::HasNewFloating() const { return FloatNew || (SelectionActive && HasTextLayer()); }

TCustomLayer* TFastLayerList::GetFirstVisibleLayer() const
{
    // The search starts above the bottom layer. Layer 0 is the fallback and is returned even when
    // hidden; an empty list gives null.
    for (size_t i = 1; i < Items.size(); ++i)
        if (Items[i]->Visible && !Items[i]->Temporary)
            return Items[i].get();
    return GetLayer(0);
}

bool TFastLayerList::GetAntialias() const { return Document && Document->Antialias; }

bool TFastLayerList::GetDraftRender() const { return Document && Document->DraftRender; }

TFrame* TFastLayerList::GetFrame() const
{
    return Document ? Document->GetFrame(Document->IndexOfLayerList(this)) : nullptr;
}

// A stack without a document uses its own NotFillBG.
bool TFastLayerList::GetDocNotFillBG() const { return Document ? Document->NotFillBG : NotFillBG; }
bool TFastLayerList::GetDocTransparent() const { return Document && Document->Transparent; }

bool TFastLayerList::GetFloatingRect(TRect& R) const
{
    // Only the lowest floating layer is measured, at its scaled size. R is written in both cases,
    // as an empty rectangle when nothing floats.
    const TCustomLayer* layer = GetLayer(IndexOfFloating(0));
    if (!layer) {
        R = TRect{};
        return false;
    }
    R = TRect{layer->Left, layer->Top, layer->Left + layer->GetScaledWidth(), layer->Top + layer->GetScaledHeight()};
    return true;
}

void TFastLayerList::SelectionChanged()
{
    if (Document && Document->OnSelectionChange)
        Document->OnSelectionChange(Document);
}

void TFastLayerList::SetDirty() { Dirty = true; }

TDIBSurface* TFastLayerList::GetBaseSurface() { return Base ? Base->Surface.get() : nullptr; }

// ---- Palette --------------------------------------------------------------------------

TColor TFastLayerList::GetPaletteColor(int Index) const
{
    if (GetBpp() > 8 || Index < 0 || Index > 255)
        return 0;
    return TColor(RGBQuadToColor(RGBQuadValue(Base->Surface->ColorTable[size_t(Index)])));
}

void TFastLayerList::SetPaletteColor(int Index, TColor Color)
{
    const int bpp = GetBpp();
    if (bpp == 0 || bpp > 8 || Index < 0 || Index > 255)
        return;
    const uint32_t v = ColorToRGBQuad(uint32_t(Color));
    const TRGBQuad q{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0};
    auto put = [&](TDIB& B) {
        B.ColorTable[size_t(Index)] = q;
        B.ApplyColorTable();
    };
    // The base and each pixel layer, temporary ones included, get the same entry, so an index
    // keeps one meaning throughout the stack. Layers that are not TFastLayer are passed over.
    put(*Base->Surface);
    for (auto& layer : Items)
        if (auto* f = dynamic_cast<TFastLayer*>(layer.get()))
            put(*f->Surface);
    Dirty = true;
}

void TFastLayerList::CopyPaletteFrom(const TFastLayerList& Other)
{
    const int bpp = GetBpp();
    if (bpp == 0 || bpp > 8)
        return;
    const TColorTable table = Other.Base->Surface->ColorTable;
    // Only the entries this stack's depth can address are taken, 16 at 4 bits for example; the
    // rest of each table is left alone.
    SetTable(*Base->Surface, table, 1 << bpp);
    for (auto& layer : Items)
        if (auto* f = dynamic_cast<TFastLayer*>(layer.get()))
            SetTable(*f->Surface, table, 1 << bpp);
    Dirty = true;
}

void TFastLayerList::SyncLayerPalettes()
{
    // The base is the master here: its whole table is copied whatever the depth, so callers change
    // the base first and then call this, as SetSystemPalette does.
    for (auto& layer : Items)
        if (auto* f = dynamic_cast<TFastLayer*>(layer.get()))
            SetTable(*f->Surface, Base->Surface->ColorTable, 256);
    Dirty = true;
}

void TFastLayerList::SetSystemPalette()
{
    const int bpp = GetBpp();
    if (bpp == 0 || bpp > 8)
        return;
    const TColorTable system = SystemPalette();
    // Starting from the present table keeps the entries that the 1-bit and 4-bit cases do not set.
    TColorTable t = Base->Surface->ColorTable;
    if (bpp == 1) {
        t[0] = TRGBQuad{0, 0, 0, 0};
        t[1] = TRGBQuad{255, 255, 255, 0};
    } else if (bpp == 4) {
        // Sixteen entries are drawn from both ends of the system palette: 0 to 7 stay in place and
        // 248 to 255 move to 8 to 15.
        std::copy_n(system.begin(), 8, t.begin());
        std::copy_n(system.begin() + 248, 8, t.begin() + 8);
    } else
        t = system;
    SetTable(*Base->Surface, t, 256);
    SyncLayerPalettes();
}

void TFastLayerList::Grayscale()
{
    Base->Grayscale(false, false, NoPixelValue);
    for (auto& layer : Items)
        layer->Grayscale(false, false, NoPixelValue);
    Dirty = true;
}

// ---- Compositing and rendering --------------------------------------------------------

uint32_t TFastLayerList::BackgroundPixel(const TDIBSurface& Target) const
{
    // The low byte of the colour is red, then green, then blue.
    const uint32_t c = uint32_t(Document ? Document->BGColor : 0xFFFFFF);
    const uint8_t r = uint8_t(c), g = uint8_t(c >> 8), b = uint8_t(c >> 16);
    // On an indexed target the result is an index into that target's own table, so it must not be
    // reused for a bitmap with another palette or after the table changes.
    return Target.BitCount <= 8 ? uint32_t(GetNearestPaletteIndex(Target.ColorTable.data(), 1 << Target.BitCount, r, g, b))
                                : Target.RGBToPixel(r, g, b);
}

void TFastLayerList::FillBackground(const TRect& R) { Base->Surface->FillRect(R, BackgroundPixel(*Base->Surface)); }

// Null means that the layers have to be drawn one by one. Hidden layers do not count, so a single
// visible layer among several hidden ones can still qualify. UpTo must be below the layer count;
// -1 gives null.
TFastLayer* TFastLayerList::SoleCopiedLayer(int UpTo)
{
    const TDIBSurface& b = *Base->Surface;
    TFastLayer* sole = nullptr;
    for (int i = 0; i <= UpTo; ++i) {
        TCustomLayer& layer = *Items[size_t(i)];
        if (!layer.Visible)
            continue;
        if (sole)
            return nullptr;
        sole = dynamic_cast<TFastLayer*>(&layer);
        // Such a layer needs more than a copy of its pixels. Translucency matters only with a
        // document, since Composite paints a background beneath the layers only then.
        if (!sole || layer.Temporary || layer.FloatMask || (Document && layer.IsTranslucent()))
            return nullptr;
    }
    // A layer moved off the origin would need clipping and would leave part of the canvas
    // uncovered.
    if (!sole || sole->Left != 0 || sole->Top != 0)
        return nullptr;
    const TDIBSurface& s = *sole->Surface;
    // Indexed pixels keep the base's own colour table.
    if (s.GetEmpty() || s.Width != b.Width || s.Height != b.Height || s.BitCount <= 8 ||
        GetDIBColorDepth(s) != GetDIBColorDepth(b))
        return nullptr;
    return sole;
}

TSharedCompositeRelease::TSharedCompositeRelease(TCustomLayer& Layer)
{
    auto* stack = dynamic_cast<TFastLayerList*>(Layer.Owner);
    auto* layer = dynamic_cast<TFastLayer*>(&Layer);
    // There is nothing to release when the layer has no stack, has no pixels or is the base
    // itself. composite_ then stays null and the destructor does nothing.
    if (!stack || !stack->Base || !layer || layer == stack->Base.get() || !layer->Surface)
        return;
    TDIBSurface& b = *stack->Base->Surface;
    // Comparing the images tells whether the two share one store now; a composite with its own
    // pixels is left as it is.
    if (b.GetEmpty() || b.GetImage() != layer->Surface->GetImage())
        return;
    composite_ = &b;
    // This is a plain pointer that the destructor reads, so the layer, its surface object and the
    // stack must outlive this object.
    layer_ = layer->Surface.get();
    b.TDIB::Clear();  // the store only: the composite keeps its other parts
}

TSharedCompositeRelease::~TSharedCompositeRelease()
{
    if (composite_)
        composite_->Assign(layer_);
}

void TFastLayerList::Composite(const TRect& Rect, int UpTo)
{
    TDIBSurface& b = *Base->Surface;
    if (b.GetEmpty())
        return;
    const TRect r = Rect.IsEmpty() ? TRect{0, 0, b.Width, b.Height} : Rect;
    // An index outside the list means all layers. With an empty list UpTo becomes -1, no layer is
    // drawn and the background fill at the end does the work.
    if (UpTo < 0 || UpTo >= GetCount())
        UpTo = GetCount() - 1;
    // When all layers are composed, the brush stamp is forgotten only if r covers it whole. A
    // stamp of (10, 10, 20, 20) goes with r = (0, 0, 50, 50), but stays recorded with r = (0, 0,
    // 15, 15), where part of it is still in the composite.
    if (UpTo < GetCount() - 1)
        Dirty = true;  // the layers above are left out
    else if (IntersectRect(r, StampRect) == StampRect)
        StampRect = TRect{};
    if (TFastLayer* sole = SoleCopiedLayer(UpTo)) {
        // The composite is the layer's pixels as they are: the whole canvas shares the layer's
        // store (which the first change of either side copies); a part is drawn only when the
        // two no longer share.
        if (Rect.IsEmpty())
            b.Assign(sole->Surface.get());
        else if (b.GetImage() != sole->Surface->GetImage())
            sole->DrawRect(r, true, &b);
        // Only a partial composition reports its area here; for a whole one UpdateComposite sets
        // the document's DirtyRect through KeepComposite.
        if (!Rect.IsEmpty() && Document)
            Document->DirtyRect = Rect;
        return;
    }
    // True until something has been painted in this pass; it tells the layer being drawn that
    // nothing lies beneath it.
    bool first = true;
    for (int i = 0; i <= UpTo; ++i) {
        TCustomLayer& layer = *Items[size_t(i)];
        if (!layer.Visible)
            continue;
        // The background is painted only when the lowest visible layer can let it show. Above an
        // opaque one the fill would be wasted work, so that layer is drawn with first still true.
        if (first && Document && (layer.Temporary || layer.IsTranslucent())) {
            FillBackground(r);
            first = false;
        }
        if (layer.Temporary)
            layer.Draw(first, nullptr);
        else
            layer.DrawRect(r, first, nullptr);
        first = false;
    }
    // No layer was visible, so the canvas becomes plain background. Without a document the
    // composite keeps its former pixels.
    if (first && Document)
        FillBackground(r);
    if (!Rect.IsEmpty() && Document)
        Document->DirtyRect = Rect;
}

void TFastLayerList::CompositeUpTo(int Index)
{
    // Index -1 (nothing below the bottom layer) leaves only the background.
    if (Index < 0) {
        // Composite reads a negative index as all layers, so this case cannot be passed on to it.
        // Dirty is set by hand because the layers are missing from the result.
        if (Document && !Base->Surface->GetEmpty()) {
            FillBackground(TRect{0, 0, GetWidth(), GetHeight()});
            Dirty = true;
        }
        return;
    }
    Composite(TRect{}, Index);
}

// The order matters: KeepComposite declares the stack clean and calls OnChange, whose handler may
// read the composite at once.
void TFastLayerList::UpdateComposite()
{
    Composite(TRect{}, -1);
    KeepComposite();
}

void TFastLayerList::MakeCompositeCurrent()
{
    // A dirty stack is composed whole, which replaces the stamp too, and tells its listener.
    // Removing just the stamp does not call OnChange, since the layers have not changed.
    if (Dirty)
        UpdateComposite();
    else if (!StampRect.IsEmpty())
        Composite(StampRect, -1);
}

void TFastLayerList::KeepComposite()
{
    // Dirty is cleared before OnChange runs, so a handler that calls MakeCompositeCurrent does not
    // start another composition.
    Dirty = false;
    if (Document)
        Document->DirtyRect = TRect{0, 0, GetWidth(), GetHeight()};
    if (OnChange)
        OnChange(this, StructureChanged);
    StructureChanged = false;
}

void TFastLayerList::RenderWithAlpha(TDIBSurface& Target)
{
    // This copy supplies the size, depth and colour table; its picture is then painted over, so
    // the composite need not be current.
    Target.AssignDIB(*Base->Surface);
    if (Target.GetEmpty())
        return;
    Target.CreateAlphaPlane();
    // Alpha starts at zero throughout and the visible layers, drawn bottom first, build it up over
    // the background colour.
    Target.ClearAlphaPlane();
    Target.FillRect(TRect{0, 0, Target.Width, Target.Height}, BackgroundPixel(Target));
    for (auto& layer : Items)
        if (layer->Visible)
            layer->DrawAlphaTo(Target);
    // The conversion comes last because background and layers are drawn at the canvas depth, with
    // its palette. A result of 24 or 32 bits stays as it is.
    if (Target.BitCount < 24)
        Target.SetBitCount(24);
}

TOverLayer* TFastLayerList::GetOverLayer()
{
    // The overlay is made on first use as a full copy of the composite. Later calls repair only
    // PendingRect from the base, so a small tool preview does not cost a copy of the canvas. The
    // composite is used as it stands; a caller that needs it current must see to that first.
    if (!Overlay) {
        Overlay = std::make_unique<TOverLayer>(this);
        Overlay->Surface->AssignDIB(*Base->Surface);
    } else if (!Overlay->PendingRect.IsEmpty()) {
        // p refers to the field itself, so the field may be emptied only after the drawing.
        const TRect& p = Overlay->PendingRect;
        Overlay->Surface->DrawDIBRect(p.Left, p.Top, *Base->Surface, p);
        Overlay->PendingRect = TRect{};
    }
    return Overlay.get();
}

// The next GetOverLayer starts again from a full copy of the composite.
void TFastLayerList::FreeOverLayer() { Overlay.reset(); }

}  // namespace kv
