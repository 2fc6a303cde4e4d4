// Undo steps that change pixels, palettes and document properties without changing the
// frame and layer structure.
#include <algorithm>
#include <cmath>

#include "document/cgs_undos.h"
#include "services/kvcommands.h"
#include "services/langs.h"

namespace kv {

// ---- Shared helpers --------------------------------------------------------------------

TFrame& RequireFrame(TFrameList& Document, int Index)
{
    // Every step finds its frame by index at the moment it runs, so it keeps no pointer that a
    // replaced frame object would leave dangling.
    TFrame* f = Document.GetFrame(Index);
    if (!f)
        throw EInvalidGraphicOperation(Format("The frame of the undo step (%d) is missing", Index));
    return *f;
}

TCustomLayer& RequireRealLayer(TFrameList& Document, int FrameIndex, int N)
{
    // The frame is checked first, so a missing frame raises the message of RequireFrame and only a
    // missing layer raises the one below. N is the real-layer numbering, which RequireListLayer
    // does not use.
    TCustomLayer* l = RequireFrame(Document, FrameIndex).Layers->GetRealLayer(N);
    if (!l)
        throw EInvalidGraphicOperation(
            Format("The layer of the undo step (frame %d, layer %d) is missing", FrameIndex, N));
    return *l;
}

TCustomLayer& RequireListLayer(TFastLayerList& Stack, int Index)
{
    TCustomLayer* l = Stack.GetLayer(Index);
    if (!l)
        throw EInvalidGraphicOperation(Format("The layer of the undo step (%d) is missing", Index));
    return *l;
}

std::string CachedCaption(int Caption)
{
    // Both ends are tested before the cast to size_t; without the lower test an index of -1 would
    // become a huge one. Such an index gives an empty caption.
    return Caption >= 0 && Caption < UndoCaptionCount ? UndoCaptions[size_t(Caption)] : std::string();
}

namespace {

TCustomLayer& StepLayer(const TCustomUndo& Step)
{
    return RequireRealLayer(*Step.Document, Step.FrameIndex, Step.LayerIndex);
}

TFrame& StepFrame(const TCustomUndo& Step) { return RequireFrame(*Step.Document, Step.FrameIndex); }

// The base layer and its surface are used without a check, so the frame passed in must have both.
TDIBSurface& BaseOf(TFrame& Frame) { return *Frame.Layers->Base->Surface; }

// The frame's base colour table applied and handed to every layer of the frame.
void ApplyBaseTable(TFrame& Frame)
{
    // Code that writes straight into ColorTable, as the palette steps do, has to call this
    // afterwards, or the surface and the other layers go on with the previous colours.
    BaseOf(Frame).ApplyColorTable();
    Frame.Layers->SyncLayerPalettes();
}

// Scrolls a layer's pixels, and its alpha plane too when WithAlpha.
void ScrollLayer(TCustomLayer& Layer, int Dx, int Dy, bool WithAlpha)
{
    // A layer without a surface has nothing to scroll and is only marked dirty.
    if (TDIBSurface* s = Layer.GetSurface()) {
        s->ScrollWrap(Dx, Dy);
        if (WithAlpha && s->HasAlphaPlane())
            s->GetAlphaPlane()->ScrollWrap(Dx, Dy);
    }
    Layer.SetDirty();
}

bool SameRGB(const TRGBQuad& A, const TRGBQuad& B)
{
    // The fourth byte of the entry is ignored, so two entries that differ only there count as one
    // colour.
    return A.rgbRed == B.rgbRed && A.rgbGreen == B.rgbGreen && A.rgbBlue == B.rgbBlue;
}

int NearestIndex(const TColorTable& Table, int Count, const TRGBQuad& Q)
{
    return GetNearestPaletteIndex(Table.data(), Count, Q.rgbRed, Q.rgbGreen, Q.rgbBlue);
}

}  // namespace

// Works in place on the packed rows; an empty surface or one of another depth is left unchanged.
// Example at 4 bits: with Map[1] = 3 and Map[2] = 5 the byte 0x12, holding pixels 1 and 2, becomes
// 0x35.
void RemapPixels(TDIBSurface& Surface, const std::array<uint8_t, 256>& Map)
{
    const int bits = Surface.BitCount;
    if (Surface.GetEmpty() || (bits != 1 && bits != 4 && bits != 8))
        return;
    // A byte holds 8 / bits pixels, the first in its high bits: one table maps a whole byte,
    // so every row is one lookup per byte. The unused low bits of a row's last byte stay.
    const int perByte = 8 / bits;
    const uint32_t valueMask = (1u << bits) - 1;
    std::array<uint8_t, 256> byteMap{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t out = 0;
        for (int k = 0; k < perByte; ++k) {
            const int shift = 8 - bits * (k + 1);
            // The mapped value is masked as well, so a Map entry too large for the depth cannot
            // spill into the neighbouring pixel: at 4 bits an entry of 255 is stored as 15.
            out |= (Map[(b >> shift) & valueMask] & valueMask) << shift;
        }
        byteMap[b] = uint8_t(out);
    }
    const int64_t rowBits = int64_t(Surface.Width) * bits;
    const int64_t fullBytes = rowBits / 8;
    const int tailBits = int(rowBits % 8);
    // Ones over the bits of the last byte that belong to pixels. A 1-bit row of 5 pixels has no
    // full byte and 5 tail bits: 0xFF00 >> 5 is 0x7F8, whose low byte 0xF8 covers the five high
    // bits.
    const uint8_t tailMask = uint8_t(0xFF00u >> tailBits);
    // Lives until the function returns, so it covers the whole time the raw row pointers below are
    // in use.
    TRowsInUse pin(Surface);
    uint8_t* top = Surface.GetTopLine();
    for (int y = 0; y < Surface.Height; ++y) {
        uint8_t* row = top + y * Surface.RowStep;
        // The row four ahead is fetched early: the processor's own prefetch stops at page
        // ends, and bottom-up rows run down through memory.
        if (y + 4 < Surface.Height)
            for (int64_t i = 0; i < fullBytes; i += 64)
                __builtin_prefetch(row + 4 * Surface.RowStep + i, 1);
        for (int64_t i = 0; i < fullBytes; ++i)
            row[i] = byteMap[row[i]];
        if (tailBits != 0) {
            uint8_t& b = row[fullBytes];
            b = uint8_t((byteMap[b] & tailMask) | (b & ~tailMask));
        }
    }
}

void RemapFrameLayers(TFrame& Frame, const std::array<uint8_t, 256>& Map,
                      const std::function<TPixelKey(TPixelKey)>& MapKey, const std::function<bool(int)>& PixelsStay)
{
    // Keys go through MapKey and not through Map, because a key may be a value that names no
    // palette entry. MapKey receives such values too and has to return them unchanged.
    Frame.TransColor = MapKey(Frame.TransColor);
    for (int i = 0; i < Frame.Layers->GetCount(); ++i) {
        TCustomLayer& l = *Frame.Layers->GetLayer(i);
        l.SetTransColor(MapKey(l.GetTransColor()));
        // An empty PixelsStay tests false, so by default every layer with a surface is remapped. A
        // layer whose pixels stay still had its transparent colour mapped above.
        if (TDIBSurface* s = l.GetSurface(); s && !(PixelsStay && PixelsStay(i)))
            RemapPixels(*s, Map);
        l.SetDirty();
    }
}

// ---- Steps on one layer -----------------------------------------------------------------

std::string TFlipHUndo::GetCaption() const { return CachedCaption(ucImageFlipHorizontal); }
// Mirroring twice gives the first picture back, so Redo can call this too. WithAlpha must keep its
// value between the two runs, or only one of them would flip the alpha plane.
void TFlipHUndo::Undo() { StepLayer(*this).FlipHorizontal(WithAlpha); }

std::string TFlipVUndo::GetCaption() const { return CachedCaption(ucImageFlipVertical); }
// The inherited Redo calls Undo as a virtual method, so overriding Undo alone makes redo flip
// vertically as well.
void TFlipVUndo::Undo() { StepLayer(*this).FlipVertical(WithAlpha); }

// The negative's title is not among the cached captions; it is fetched by command name.
std::string TNegaUndo::GetCaption() const
{
    // The command index is looked up on the first call only and kept. The title is fetched on each
    // call, so it follows the language manager; without a manager or with an unknown command the
    // caption is empty.
    static const int command = CommandIndexOf("ImageNegative");
    return LangManager && command >= 0 ? LangManager->GetCommandTitle(command) : std::string();
}

TNegaUndo::TNegaUndo(TFrameList* ADocument, const TCustomLayer& Layer)
    : TCustomUndo(ADocument), Protect(Layer.Lock == LockTransparent), ByAlpha(Layer.HasAlpha()),
      Key(Layer.GetTransColor())
{
    SetLayer(Layer);
    TDIBSurface* s = const_cast<TCustomLayer&>(Layer).GetSurface();
    // The mask is needed only where the transparent colour alone protects pixels. With white as
    // that colour, a black pixel turns white in the negative; a second protected negative would
    // take it for a transparent one and leave it white. In the other cases Undo runs without a
    // mask.
    if (Protect && !ByAlpha && Key >= 0 && s && !s->GetEmpty()) {
        keyPixels_ = std::make_unique<TDIBSurface>();
        MakeMask(*keyPixels_, s->Width, s->Height, false);
        MakeColorMask(*s, *keyPixels_, TRect{0, 0, s->Width, s->Height}, true, Key);
    }
}

void TNegaUndo::Undo()
{
    TCustomLayer& l = StepLayer(*this);
    if (!keyPixels_) {
        // Uses the protection stored when the step was made, not the layer's present lock or
        // transparent colour, so later changes of those properties do not alter what is reverted.
        l.Negate(Protect, ByAlpha, Key);
        return;
    }
    // Every pixel is negated, then the protected ones get the transparent colour again: the
    // others were negated once before, whatever colour that gave them.
    TDIBSurface* s = l.GetSurface();
    // The mask is read at the layer's coordinates below, so both must have the same size. The test
    // comes before the first pixel is changed.
    if (!s || s->Width != keyPixels_->Width || s->Height != keyPixels_->Height)
        throw EInvalidGraphicOperation("The layer of the undo step no longer matches it");
    // Works in both directions: the masked pixels hold Key before and after the step, and the
    // others are simply negated once more.
    l.Negate(false, false, NoPixelValue);
    for (int y = 0; y < s->Height; ++y)
        for (int x = 0; x < s->Width; ++x)
            if (GetMaskBit(*keyPixels_, x, y))
                s->SetPixel(x, y, uint32_t(Key));
    l.SetDirty();
}

TScrollUndo::TScrollUndo(TFrameList* ADocument, const TCustomLayer& Layer, int ADx, int ADy)
    : TCustomUndo(ADocument), Dx(ADx), Dy(ADy), WithAlpha(Layer.HasAlpha())
{
    SetLayer(Layer);
}

std::string TScrollUndo::GetCaption() const { return CachedCaption(ucImageScroll); }
// Wrapping loses no pixels, so the opposite offset restores the layer exactly. At width 10 and Dx
// = 3, column 8 moves to column 1, and scrolling by -3 takes it back to 8.
void TScrollUndo::Undo() { ScrollLayer(StepLayer(*this), -Dx, -Dy, WithAlpha); }
void TScrollUndo::Redo() { ScrollLayer(StepLayer(*this), Dx, Dy, WithAlpha); }

// ---- Steps on every layer of every frame -----------------------------------------------

TFlipHAllUndo::TFlipHAllUndo(TFrameList* ADocument, bool AllLayers) : TCustomUndo(ADocument)
{
    for (int f = 0; f < ADocument->GetCount(); ++f) {
        const TFastLayerList& s = *ADocument->GetFrame(f)->Layers;
        for (int i = 0; i < s.GetRealCount(); ++i) {
            const TCustomLayer& l = *s.GetRealLayer(i);
            // Layers that take no part get an entry too, so that a position in Parts is simply the
            // running number of the layer. A layer with LockAll stays out even with AllLayers. The
            // choice is stored, so showing or hiding layers later does not change what undo
            // touches.
            Parts.push_back(TLayerPart{(AllLayers || l.Visible) && l.Lock != LockAll, l.HasAlpha()});
        }
    }
}

void TFlipHAllUndo::ForEachPart(const std::function<void(TCustomLayer& Layer, const TLayerPart& Part)>& Action)
{
    // The layers are counted in a pass of their own, so a mismatch raises before any layer has
    // been changed.
    size_t total = 0;
    for (int f = 0; f < Document->GetCount(); ++f)
        total += size_t(Document->PeekFrame(f)->Layers->GetRealCount());
    if (total != Parts.size())
        throw EInvalidGraphicOperation("The layers of the undo step no longer match the document");
    size_t n = 0;
    for (int f = 0; f < Document->GetCount(); ++f) {
        TFastLayerList& s = *Document->GetFrame(f)->Layers;
        // n advances for skipped layers as well, which keeps it in step with the order the
        // constructor filled Parts in.
        for (int i = 0; i < s.GetRealCount(); ++i, ++n)
            if (Parts[n].TakesPart)
                Action(*s.GetRealLayer(i), Parts[n]);
    }
}

std::string TFlipHAllUndo::GetCaption() const { return CachedCaption(ucAllFramesFlipHorizontal); }

void TFlipHAllUndo::Undo()
{
    ForEachPart([](TCustomLayer& L, const TLayerPart& P) { L.FlipHorizontal(P.WithAlpha); });
}

std::string TFlipVAllUndo::GetCaption() const { return CachedCaption(ucAllFramesFlipVertical); }

void TFlipVAllUndo::Undo()
{
    ForEachPart([](TCustomLayer& L, const TLayerPart& P) { L.FlipVertical(P.WithAlpha); });
}

TScrollAllUndo::TScrollAllUndo(TFrameList* ADocument, int ADx, int ADy, bool AllLayers)
    : TFlipHAllUndo(ADocument, AllLayers), Dx(ADx), Dy(ADy)
{
    // A layer whose transparent pixels are protected keeps its alpha plane where it is.
    size_t i = 0;
    for (int f = 0; f < ADocument->GetCount(); ++f) {
        const TFastLayerList& s = *ADocument->GetFrame(f)->Layers;
        // Walks the layers in the order of the base constructor, so i reaches the entry of the
        // same layer: with two layers in the first frame, the second frame starts at Parts[2].
        for (int n = 0; n < s.GetRealCount() && i < Parts.size(); ++n, ++i)
            if (s.GetRealLayer(n)->Lock == LockTransparent)
                Parts[i].WithAlpha = false;
    }
}

std::string TScrollAllUndo::GetCaption() const { return CachedCaption(ucAllFramesScroll); }

void TScrollAllUndo::Scroll(int X, int Y)
{
    // The offsets come as arguments and the alpha choice from Parts, so undo and redo move the
    // same planes and differ only in sign.
    ForEachPart([X, Y](TCustomLayer& L, const TLayerPart& P) { ScrollLayer(L, X, Y, P.WithAlpha); });
}

void TScrollAllUndo::Undo() { Scroll(-Dx, -Dy); }
void TScrollAllUndo::Redo() { Scroll(Dx, Dy); }

// ---- Palette steps on one frame -------------------------------------------------------

TPaletteUndo::TPaletteUndo(TFrameList* ADocument, const TFrame& Frame, const std::string& ACaption)
    : TCustomUndo(ADocument), Table(Frame.Layers->Base->Surface->ColorTable), SyncPal(ADocument->SyncPal),
      Caption(ACaption)
{
    // The table was copied in the initializer list, so the step has to be made before the palette
    // is changed.
    SetFrame(Frame);
}

void TPaletteUndo::Undo()
{
    TFrame& f = StepFrame(*this);
    // After the swap Table holds the colours just replaced, which the next call puts back. This
    // relies on undo and redo alternating.
    std::swap(Table, BaseOf(f).ColorTable);
    ApplyBaseTable(f);
    // Follows the SyncPal stored with the step, not the document's present setting, so undo
    // reaches the same frames as the change did.
    if (SyncPal)
        Document->CopyPaletteToAll(FrameIndex);
}

TPaletteAllUndo::TPaletteAllUndo(TFrameList* ADocument, const std::string& ACaption)
    : TCustomUndo(ADocument), Caption(ACaption)
{
    for (int f = 0; f < ADocument->GetCount(); ++f)
        Tables.push_back(BaseOf(*ADocument->GetFrame(f)).ColorTable);
}

void TPaletteAllUndo::Undo()
{
    // Checked before the first swap, so a document with another number of frames is left
    // unchanged.
    if (Document->GetCount() != int(Tables.size()))
        throw EInvalidGraphicOperation("The frames of the undo step no longer match the document");
    for (int f = 0; f < Document->GetCount(); ++f) {
        TFrame& frame = *Document->GetFrame(f);
        // Each frame gets its own table back. Copying one palette to all frames here would lose
        // the differences between them.
        std::swap(Tables[size_t(f)], BaseOf(frame).ColorTable);
        ApplyBaseTable(frame);
    }
}

TPaletteColorUndo::TPaletteColorUndo(TFrameList* ADocument, const TFrame& Frame, int AIndex, TColor ANewColor)
    : TCustomUndo(ADocument), Index(AIndex), NewColor(ANewColor), OldColor(Frame.Layers->GetPaletteColor(AIndex))
{
    SetFrame(Frame);
}

std::string TPaletteColorUndo::GetCaption() const { return CachedCaption(ucPaletteRGB); }

void TPaletteColorUndo::Put(TColor Color)
{
    // Writes a fixed colour instead of swapping, so repeating an undo or a redo gives the same
    // result. Here the document's present SyncPal decides about the other frames.
    StepFrame(*this).Layers->SetPaletteColor(Index, Color);
    if (Document->SyncPal)
        Document->CopyPaletteToAll(FrameIndex);
}

void TPaletteColorUndo::Undo() { Put(OldColor); }
void TPaletteColorUndo::Redo() { Put(NewColor); }

TPaletteCopyUndo::TPaletteCopyUndo(TFrameList* ADocument, const TFrame& Frame, int AIndex, const TRGBQuad& AColor)
    : TCustomUndo(ADocument), Index(AIndex), NewColor(AColor), SyncPal(ADocument->SyncPal)
{
    // Index goes unchecked into the 256-entry table, here and in Undo, so a bad one is refused
    // before the step exists.
    if (Index < 0 || Index > 255)
        throw EInvalidArgument(Format("Palette index out of bounds (%d)", Index));
    SetFrame(Frame);
    // The entry as it is now, which the first undo puts back.
    Color = Frame.Layers->Base->Surface->ColorTable[size_t(Index)];
}

std::string TPaletteCopyUndo::GetCaption() const { return CachedCaption(ucPaletteCopy); }

void TPaletteCopyUndo::Undo()
{
    TFrame& f = StepFrame(*this);
    // If the entry was red and the command wrote blue, the first undo puts red back and leaves
    // blue in Color for redo. NewColor is not read here.
    std::swap(Color, BaseOf(f).ColorTable[size_t(Index)]);
    ApplyBaseTable(f);
    if (SyncPal)
        Document->CopyPaletteToAll(FrameIndex);
}

TSwapPixelAllUndo::TSwapPixelAllUndo(TFrameList* ADocument, const TFrame& Frame, bool ASwapPixels, int AIndexA,
                                     int AIndexB, bool AAllFrames)
    : TCustomUndo(ADocument), IndexA(AIndexA), IndexB(AIndexB), AllFrames(AAllFrames), SwapPixels(ASwapPixels)
{
    // The limit is the size of the colour table, not the number of colours at the document's
    // depth.
    if (IndexA < 0 || IndexA > 255 || IndexB < 0 || IndexB > 255)
        throw EInvalidArgument(Format("Palette index out of bounds (%d, %d)", IndexA, IndexB));
    SetFrame(Frame);
}

std::string TSwapPixelAllUndo::GetCaption() const { return CachedCaption(ucPaletteMove); }

void TSwapPixelAllUndo::Undo()
{
    TFrame& frame = StepFrame(*this);
    TColorTable& table = BaseOf(frame).ColorTable;
    // Swapping the entries together with the pixel values keeps the picture's look: with 3 and 7,
    // a pixel of value 3 becomes 7, and entry 7 now holds the colour that 3 had. Without
    // SwapPixels the pixels keep their values and show the exchanged colours.
    std::swap(table[size_t(IndexA)], table[size_t(IndexB)]);
    ApplyBaseTable(frame);
    if (AllFrames)
        Document->CopyPaletteToAll(FrameIndex);
    if (!SwapPixels)
        return;
    // Keys other than the two indexes pass through unchanged: with 3 and 7, key 3 becomes 7, 7
    // becomes 3 and 5 stays 5.
    auto swapKey = [this](TPixelKey K) { return K == IndexA ? IndexB : K == IndexB ? IndexA : K; };
    auto swapFrame = [&](TFrame& F) {
        F.TransColor = swapKey(F.TransColor);
        TFastLayerList& s = *F.Layers;
        // Uses the list numbering, not the real-layer numbering that the flip and scroll steps
        // use.
        for (int i = 0; i < s.GetCount(); ++i) {
            TCustomLayer& l = *s.GetLayer(i);
            l.SetTransColor(swapKey(l.GetTransColor()));
            if (TDIBSurface* surface = l.GetSurface())
                SwapPaletteIndices(*surface, IndexA, IndexB);
            l.SetDirty();
        }
    };
    if (AllFrames)
        for (int f = 0; f < Document->GetCount(); ++f)
            swapFrame(*Document->GetFrame(f));
    else
        swapFrame(frame);
}

// ---- Document properties ------------------------------------------------------------------

TPropertyUndo::TPropertyUndo(TFrameList* ADocument, bool ANewSyncPal, int APaletteMode, int ASourceFrame,
                             TColor ANewBGColor, bool ANewNotFillBG)
    : TCustomUndo(ADocument), NewSyncPal(ANewSyncPal), OldSyncPal(ADocument->SyncPal), NewBGColor(ANewBGColor),
      OldBGColor(ADocument->BGColor), NewNotFillBG(ANewNotFillBG), OldNotFillBG(ADocument->NotFillBG),
      PaletteMode(APaletteMode), SourceFrame(ASourceFrame)
{
    const int bpp = ADocument->GetBpp();
    // Only switching SyncPal from off to on in a palette document changes pixels and tables in a
    // way the stored properties cannot revert. The file is written here, while the document is
    // still unchanged; if writing raises, no step comes into being.
    if (bpp > 0 && bpp <= 8 && !OldSyncPal && NewSyncPal) {
        SaveDocumentFile(*this);
        Snapshot = true;
    }
}

std::string TPropertyUndo::GetCaption() const
{
    return LangStripped("Common", "Properties");
}

TUndoChanges TPropertyUndo::GetChanges() const
{
    if (IsSnapshot())
        return TUndoChange::ucPalette | TUndoChange::ucFrameList | TUndoChange::ucRedraw;
    return NewNotFillBG == OldNotFillBG ? TUndoChanges(0) : TUndoChange::ucFrameList | TUndoChange::ucRedraw;
}

void TPropertyUndo::Undo()
{
    // The document is read back first, so the property values set below are the ones that remain.
    // If reading raises, the properties are not touched.
    if (IsSnapshot())
        LoadDocumentFile(*this);
    Document->SyncPal = OldSyncPal;
    Document->SetBGColor(OldBGColor);
    Document->SetNotFillBG(OldNotFillBG);
}

void TPropertyUndo::UnifyPalettes()
{
    // Runs only for a snapshot step, so the depth was 1 to 8 when the step was made and n is at
    // most 256. Merge gathers the used colours of all frames, Map moves the other frames' pixels
    // to the nearest colours of the source frame, and the remaining mode replaces the table and
    // leaves the pixel values alone. In each case the result ends up in frame 0's table.
    const int bpp = Document->GetBpp();
    const int n = 1 << bpp;
    TFrame& first = RequireFrame(*Document, 0);
    if (PaletteMode == PaletteModeMerge && !Document->PalettesEqual()) {
        // The colours of every layer, hidden ones included, so that no pixel loses its colour.
        std::vector<TRGBQuad> colors;
        std::vector<uint32_t> used;
        for (int f = 0; f < Document->GetCount(); ++f) {
            TFrame& frame = *Document->GetFrame(f);
            const TColorTable& table = BaseOf(frame).ColorTable;
            for (int i = 0; i < frame.Layers->GetCount(); ++i) {
                TDIBSurface* s = frame.Layers->GetLayer(i)->GetSurface();
                used.clear();
                if (s)
                    s->GetUsedIndices(used);
                for (uint32_t index : used) {
                    const TRGBQuad q = table[index & 0xFF];
                    // Colours are kept in the order they are first met. If frame 0 uses red and
                    // blue and frame 1 uses blue and green, the list is red, blue, green, and
                    // frame 1's pixels become 1 and 2.
                    if (std::none_of(colors.begin(), colors.end(), [&](const TRGBQuad& C) { return SameRGB(C, q); }))
                        colors.push_back(TRGBQuad{q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
                }
            }
        }
        // So far the document has only been read, so raising here leaves it unchanged. At 4 bits
        // the seventeenth distinct colour is one too many.
        if (int(colors.size()) > n)
            throw EInvalidGraphicOperation("Colors are too many!");
        TColorTable merged{};
        std::copy(colors.begin(), colors.end(), merged.begin());
        for (int f = 0; f < Document->GetCount(); ++f) {
            TFrame& frame = *Document->GetFrame(f);
            const TColorTable& table = BaseOf(frame).ColorTable;
            std::array<uint8_t, 256> map{};
            for (int i = 0; i < n; ++i) {
                auto it = std::find_if(colors.begin(), colors.end(),
                                       [&](const TRGBQuad& C) { return SameRGB(C, table[size_t(i)]); });
                // A colour missing from the list belongs to an entry that no pixel uses, so the
                // 255 is only a filler for the byte table. A position in the list fits a byte
                // because the list has at most 256 colours.
                map[size_t(i)] = it == colors.end() ? 255 : uint8_t(it - colors.begin());
            }
            // A transparent colour that no pixel uses takes the nearest merged colour.
            auto mapKey = [&](TPixelKey K) -> TPixelKey {
                if (K < 0 || K >= n)
                    return K;
                auto it = std::find_if(colors.begin(), colors.end(),
                                       [&](const TRGBQuad& C) { return SameRGB(C, table[size_t(K)]); });
                return it != colors.end() ? TPixelKey(it - colors.begin())
                                          : TPixelKey(NearestIndex(merged, n, table[size_t(K)]));
            };
            RemapFrameLayers(frame, map, mapKey);
        }
        // Written only after the loop, because frame 0's own pixels had to be mapped through its
        // old table.
        BaseOf(first).ColorTable = merged;
        ApplyBaseTable(first);
    } else if (PaletteMode == PaletteModeMap && !Document->PalettesEqual()) {
        TFrame& source = RequireFrame(*Document, SourceFrame);
        // The source frame's palette is the target, so its own pixels and keys need no mapping and
        // the loop passes over it.
        const TColorTable target = BaseOf(source).ColorTable;
        for (int f = 0; f < Document->GetCount(); ++f) {
            if (f == SourceFrame)
                continue;
            TFrame& frame = *Document->GetFrame(f);
            const TColorTable& table = BaseOf(frame).ColorTable;
            std::array<uint8_t, 256> map{};
            // If this frame has (255, 0, 0) at 1 and the nearest colour in the target is (250, 0,
            // 0) at 4, its pixels of value 1 become 4. Several entries may land on the same one,
            // which cannot be undone by a reverse map.
            for (int i = 0; i < n; ++i)
                map[size_t(i)] = uint8_t(NearestIndex(target, n, table[size_t(i)]));
            // Keys use the same map as the pixels, so the pixels that matched the transparent
            // colour still match it.
            auto mapKey = [&](TPixelKey K) { return K >= 0 && K < n ? TPixelKey(map[size_t(K)]) : K; };
            RemapFrameLayers(frame, map, mapKey);
        }
    }
    // After a merge frame 0 already has its table, or all palettes were equal; with source frame 0
    // there is nothing to copy. A missing source frame raises here in the mode that only takes the
    // table, before anything has changed.
    if (PaletteMode != PaletteModeMerge && SourceFrame != 0) {
        BaseOf(first).ColorTable = BaseOf(RequireFrame(*Document, SourceFrame)).ColorTable;
        ApplyBaseTable(first);
    }
}

void PushAndRedo(TFrameList& Document, std::unique_ptr<TCustomUndo> Step)
{
    // Ownership passes to the document in the next line, so the plain pointer is what remains for
    // calling Redo and for recognising the step afterwards.
    TCustomUndo* step = Step.get();
    Document.AddUndo(std::move(Step));
    try {
        step->Redo();
    } catch (...) {
        // The last step is removed only if it is still this one, so a failure cannot take another
        // step off the history. The pointer is just compared here, not followed.
        if (Document.GetLastUndo() == step)
            Document.DeleteLastUndo();
        throw;
    }
}

void PushPropertyUndo(TFrameList& Document, std::unique_ptr<TPropertyUndo> Step) { PushAndRedo(Document, std::move(Step)); }

void TPropertyUndo::Redo()
{
    // Has to come before SetSyncPal: it leaves the shared table in frame 0 only, while the other
    // frames' pixels may already be numbered for it. An error raised here leaves the three
    // properties at their old values.
    if (IsSnapshot())
        UnifyPalettes();
    Document->SetSyncPal(NewSyncPal);
    Document->SetBGColor(NewBGColor);
    Document->SetNotFillBG(NewNotFillBG);
}

}  // namespace kv
