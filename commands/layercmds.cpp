// The layer commands on documents.
#include "commands/layercmds.h"

#include <algorithm>

#include "commands/panelevents.h"
#include "document/cgs.h"
#include "document/cgs_clip.h"
#include "document/cgs_undos.h"
#include "platform/clipboard.h"
#include "services/hash.h"
#include "services/kvsettings.h"

namespace kv {

namespace {

// Carries out layer commands given as frame, row and mark indexes. Most of them look up the stack
// with StackAt, test the marks with CheckMarks, collect the target layers and give an undo step to
// PushAndRedo, which makes the change. Fewer than two marks mean the current frame alone. Rows
// count real layers while the steps take stack indexes, so a row goes through IndexOfRealLayer
// first. Pasting takes two calls: ReadPastedLayer converts the clipboard into a TPastedLayer, and
// PasteLayer adds that to the document.
TFastLayerList* StackAt(TFrameList& Document, int Frame)
{
    TFrame* f = Document.PeekFrame(Frame);
    return f ? f->Layers.get() : nullptr;
}

// The marks checked: ascending, each once, each a frame; the current frame when none.
bool CheckMarks(const TFrameList& Document, const std::vector<int>& Marked)
{
    // An empty list passes, {1, 3} passes, {3, 1} and {2, 2} fail. Callers rely on this test when
    // they use StackAt for a mark without checking for null.
    for (size_t i = 0; i < Marked.size(); ++i)
        if (Marked[i] < 0 || Marked[i] >= Document.GetCount() || (i > 0 && Marked[i] <= Marked[i - 1]))
            return false;
    return true;
}

// A single mark counts like none: the commands that ask this then use CurFrame, even if the mark
// names another frame.
bool Several(const std::vector<int>& Marked) { return Marked.size() >= 2; }

}  // namespace

TPixelKey GetNewLayerTransColor(const TFastLayerList& Stack)
{
    switch (Stack.GetBpp()) {
    case 1: return NoPixelValue;
    case 4: return LayerTrans4 ? TPixelKey(LayerCol4) : NoPixelValue;
    case 8: return LayerTrans8 ? TPixelKey(LayerCol8) : NoPixelValue;
    default:
        // Above 8 bits the key is a pixel value that depends on the depth, so the base surface has
        // to convert the colour. Without a base there is no key.
        if (!LayerTrans24 || !Stack.Base)
            return NoPixelValue;
        // LayerCol24 holds blue in its high byte (0x00BBGGRR).
        return TPixelKey(Stack.Base->Surface->RGBToPixel(uint8_t(LayerCol24 & 0xFF), uint8_t((LayerCol24 >> 8) & 0xFF),
                                                          uint8_t((LayerCol24 >> 16) & 0xFF)));
    }
}

// The result follows the order of Marked and holds the current frame only if that is marked too.
// It is empty for a bad index as well as when no layer matches.
TDynamicFrameLayerIndex SameNameTargets(TFrameList& Document, const std::vector<int>& Marked, int CurFrame, int CurRow)
{
    TDynamicFrameLayerIndex out;
    TFastLayerList* cur = StackAt(Document, CurFrame);
    const TCustomLayer* layer = cur ? cur->GetRealLayer(CurRow) : nullptr;
    if (!layer || !CheckMarks(Document, Marked))
        return out;
    const int index = cur->IndexOfRealLayer(CurRow);
    for (int f : Marked) {
        // The current frame contributes exactly the layer of CurRow. A search by name could pick
        // another layer with the same name.
        if (f == CurFrame) {
            out.push_back(TFrameLayerIndex{f, index});
            continue;
        }
        const int i = StackAt(Document, f)->IndexOfNameNearest(layer->Name, index);
        if (i >= 0 && !StackAt(Document, f)->GetLayer(i)->Temporary)
            out.push_back(TFrameLayerIndex{f, i});
    }
    return out;
}

bool AddLayer(TFrameList& Document, int CurFrame, const std::vector<int>& Marked, const std::string& Name,
              TPixelKey TransColor, int Alpha, bool AlphaOn)
{
    TFrame* f = Document.PeekFrame(CurFrame);
    if (!f || !CheckMarks(Document, Marked))
        return false;
    if (!Several(Marked)) {
        PushAndRedo(Document, std::make_unique<TLayerAddUndo>(&Document, *f, Name, TransColor, Alpha, AlphaOn));
        return true;
    }
    TDynamicFrameLayerIndex entries;
    // GetCount() is the index just past the topmost layer, so each new layer lands on top of its
    // own frame's stack, whatever the heights of the others.
    for (int m : Marked)
        entries.push_back(TFrameLayerIndex{m, StackAt(Document, m)->GetCount()});
    PushAndRedo(Document, std::make_unique<TLayerAddMultiUndo>(&Document, entries, Name, TransColor, Alpha, AlphaOn));
    return true;
}

bool DuplicateLayer(TFrameList& Document, int CurFrame, int CurRow, const std::vector<int>& Marked)
{
    TFrame* f = Document.PeekFrame(CurFrame);
    const TCustomLayer* layer = f ? f->Layers->GetRealLayer(CurRow) : nullptr;
    if (!layer || !CheckMarks(Document, Marked))
        return false;
    const std::string name = "Copy_" + layer->Name;
    const int index = f->Layers->IndexOfRealLayer(CurRow);
    if (!Several(Marked)) {
        PushAndRedo(Document, std::make_unique<TLayerDupliUndo>(&Document, *f, index, name, layer->GetTransColor(),
                                                                 layer->GetAlpha()));
        return true;
    }
    TDynamicFrameLayerIndex entries;
    // Frames without a layer of that name are skipped, and the current frame takes part only if
    // marked. The step also gets index, to choose among several layers of the name.
    for (int m : Marked)
        if (StackAt(Document, m)->IndexOfName(layer->Name) >= 0)
            entries.push_back(TFrameLayerIndex{m, StackAt(Document, m)->GetCount()});
    if (entries.empty())
        return false;
    PushAndRedo(Document, std::make_unique<TLayerDupliMultiUndo>(&Document, entries, index, layer->Name, name,
                                                                  layer->GetTransColor(), layer->GetAlpha()));
    return true;
}

bool CanPasteLayer(const TClipboard& Board, bool HasStack, bool NotSpline, int MarkedCount)
{
    // The limit of one mark agrees with PasteLayer, which refuses two or more.
    return HasStack && NotSpline && MarkedCount <= 1 &&
           (Board.HasFormat(std::string(ClipNameLayer)) || Board.HasFormat(std::string(ClipNameDIB)));
}

bool ReadPastedLayer(const TClipboard& Board, const TFastLayerList& Stack, int CurRow, TPastedLayer& Out)
{
    const TCustomLayer* cur = Stack.GetRealLayer(CurRow);
    if (!cur || !cur->GetSurface())
        return false;
    // Two keys are kept for one colour: trans in the stack's pixel values and sourceKey in those
    // of the clipboard image, as the depths and palettes of the two can differ.
    TPixelKey trans = GetNewLayerTransColor(Stack);
    TPixelKey sourceKey = NoPixelValue;
    bool alphaOn = LayerAlpha;
    bool layerFormat = false;
    TLayerClipParts parts;
    parts.Image.SetAllowSwap(false);
    if (Board.HasFormat(std::string(ClipNameLayer))) {
        ReadLayerClipBlock(Board.GetData(std::string(ClipNameLayer)), parts);
        THashIniFile ini;
        ini.SetText(parts.Properties);
        ini.SetDirty(false);
        // The colour is 0x00BBGGRR; the name and the opacity stay the new layer's own.
        const int color = ini.ReadInteger("Layer", "TransColor", -1);
        // A missing entry falls back to LayerAlpha. An empty text or "0" switches alpha off, and
        // any other text switches it on.
        const std::string on = ini.ReadString("Layer", "AlphaOn", alphaOn ? "1" : "0");
        alphaOn = !on.empty() && on != "0";
        // With -1, which also stands for a missing entry, trans stays the new layer's default and
        // sourceKey stays unset.
        if (color >= 0) {
            const uint8_t r = uint8_t(color & 0xFF), g = uint8_t((color >> 8) & 0xFF), b = uint8_t((color >> 16) & 0xFF);
            trans = TPixelKey(Stack.Base->Surface->RGBToPixel(r, g, b));
            sourceKey = TPixelKey(parts.Image.RGBToPixel(r, g, b));
        }
        layerFormat = true;
    } else if (!GetClipboardDIB(Board, parts.Image)) {
        return false;
    }
    const TDIBSurface& clip = parts.Image;
    if (clip.GetEmpty())
        return false;

    TDIBSurface& image = Out.Image;
    image.SetSize(clip.Width, clip.Height, Stack.GetBpp());
    // Up to 8 bits a pixel is a palette index, so the current layer's table has to be in place
    // before the clipboard's colours are converted to it.
    if (image.BitCount <= 8) {
        image.ColorTable = cur->GetSurface()->ColorTable;
        image.ApplyColorTable();
    }
    // The fill comes before the drawing, so that places where the clipboard image is transparent
    // keep the layer's own transparent colour. A negative trans fills with 0.
    image.FillRect(TRect{0, 0, image.Width, image.Height}, trans >= 0 ? uint32_t(trans) : 0);
    image.DrawConverted(0, 0, clip, sourceKey);
    // Alpha exists at 15 bits and more; an image without fourth bytes is opaque.
    Out.AlphaOn = alphaOn && image.BitCount >= 15;
    // A 32-bit clipboard image brings its own alpha; for other depths a filled plane is made
    // first. Both ways end in the merge to 32 bits.
    if (Out.AlphaOn) {
        if (clip.BitCount == 32)
            image.AlphaFromDIB32(clip);
        else {
            image.CreateAlphaPlane();
            image.FillAlphaPlane();
        }
        image.MergeAlphaTo32();
        // Alpha now carries the transparency, so the colour key is dropped; otherwise opaque
        // pixels of that colour would vanish as well.
        trans = NoPixelValue;
    } else if (LayerSetTransInPaste != 0 && !layerFormat) {
        // Reached only for a plain bitmap without alpha. The corner is read from the converted
        // image, so the key is already in the stack's pixel values. A setting of 0 keeps the new
        // layer's default key.
        const int right = image.Width - 1, bottom = image.Height - 1;
        switch (LayerSetTransInPaste) {
        case 1: trans = image.GetPixel(0, 0); break;
        case 2: trans = image.GetPixel(right, 0); break;
        case 3: trans = image.GetPixel(0, bottom); break;
        default: trans = image.GetPixel(right, bottom); break;
        }
    }
    Out.TransColor = trans;
    // Out may still hold the mask of an earlier read, so it is cleared when the clipboard brings
    // none.
    if (parts.HasMask)
        Out.Mask.AssignSurface(parts.Mask);
    else
        Out.Mask.Clear();
    return true;
}

bool PasteLayer(TFrameList& Document, int CurFrame, const std::vector<int>& Marked, const std::string& Name,
                const TPastedLayer& Layer)
{
    TFrame* f = Document.PeekFrame(CurFrame);
    if (!f || Several(Marked) || !CheckMarks(Document, Marked) || Layer.Image.GetEmpty())
        return false;
    TFastLayerList& s = *f->Layers;
    // An active selection is ended before the step is made, because the pasted image becomes a
    // floating selection of its own further down.
    if (s.SelectionActive)
        s.SetSelectionActive(false);
    auto step = std::make_unique<TLayerAddUndo>(&Document, *f, Name, Layer.TransColor, 255, Layer.AlphaOn);
    // Has to be set before PushAndRedo, which creates the layer. Filled with its transparent
    // colour, the layer shows nothing but the pasted image.
    step->FillValue = Layer.TransColor;
    PushAndRedo(Document, std::move(step));
    // After the step has run, the new layer is the topmost real one, so GetRealCount() - 1 is its
    // row. With a single real layer before the paste, that is row 1.
    s.PasteImageAsFloating(s.IndexOfRealLayer(s.GetRealCount() - 1), 0, 0, Layer.Image,
                           Layer.Mask.GetEmpty() ? nullptr : &Layer.Mask, Layer.TransColor);
    s.UpdateComposite();
    return true;
}

bool DeleteLayer(TFrameList& Document, int CurFrame, int CurRow, const std::vector<int>& Marked)
{
    TFastLayerList* s = StackAt(Document, CurFrame);
    const TCustomLayer* layer = s ? s->GetRealLayer(CurRow) : nullptr;
    // Only LockAll prevents deletion; the other lock states let the layer go.
    if (!layer || layer->Lock == LockAll || !CheckMarks(Document, Marked))
        return false;
    if (Several(Marked)) {
        TDynamicFrameLayerIndex entries;
        // Frames with a single real layer drop out, so that none is left without a layer. The
        // remaining marked frames are still handled.
        for (const TFrameLayerIndex& e : SameNameTargets(Document, Marked, CurFrame, CurRow))
            if (StackAt(Document, e.FrameIndex)->GetRealCount() > 1)
                entries.push_back(e);
        if (entries.empty())
            return false;
        PushAndRedo(Document, std::make_unique<TLayerDelMultiUndo>(&Document, entries));
        return true;
    }
    if (s->GetRealCount() < 2)
        return false;
    if (s->SelectionActive)
        s->SetSelectionActive(false);
    // The index is taken after the selection has ended, as a floating layer counts in stack
    // indexes but not in rows.
    const int index = s->IndexOfRealLayer(CurRow);
    // This path does not use PushAndRedo: the step is built from the layer while it still exists,
    // and only then is the layer deleted and the composite updated.
    Document.AddUndo(CreateLayerDelUndo(&Document, *s->GetLayer(index)));
    s->DeleteLayer(index);
    s->UpdateComposite();
    return true;
}

bool CanMoveLayer(TFrameList& Document, int CurFrame, int CurRow, const std::vector<int>& Marked, int Direction)
{
    TFastLayerList* cur = StackAt(Document, CurFrame);
    // While a layer floats, its place in the stack would count as a neighbour to change places
    // with, so moving is refused.
    if (!cur || cur->IndexOfFloating(0) >= 0 || (Direction != 1 && Direction != -1))
        return false;
    const std::vector<int> marks = Several(Marked) ? Marked : std::vector<int>{CurFrame};
    const TDynamicFrameLayerIndex targets = SameNameTargets(Document, marks, CurFrame, CurRow);
    if (targets.empty())
        return false;
    for (const TFrameLayerIndex& e : targets) {
        const TFastLayerList& s = *StackAt(Document, e.FrameIndex);
        // One target at the end of its stack refuses the move for all frames, so none moves alone.
        // In a stack of 3, index 2 going up would become 3 and is refused.
        const int to = e.LayerIndex + Direction;
        if (to < 0 || to >= s.GetCount())
            return false;
    }
    return true;
}

bool MoveLayer(TFrameList& Document, int CurFrame, int CurRow, const std::vector<int>& Marked, int Direction)
{
    if (!CanMoveLayer(Document, CurFrame, CurRow, Marked, Direction))
        return false;
    const std::vector<int> marks = Several(Marked) ? Marked : std::vector<int>{CurFrame};
    // The targets are collected from the same marks as in CanMoveLayer, so the layers moved are
    // the ones that were checked.
    PushAndRedo(Document, std::make_unique<TLayerMoveMultiUndo>(
                              &Document, SameNameTargets(Document, marks, CurFrame, CurRow), Direction));
    return true;
}

int StepLayerRow(int RowCount, int CurRow, bool Next, bool Loop)
{
    // Also covers an empty list, where no row is valid, so the remainders below are not taken with
    // a RowCount of 0.
    if (CurRow < 0 || CurRow >= RowCount)
        return -1;
    // Adding RowCount - 1 steps back without going negative: from row 0 of 4, Previous gives 3 % 4
    // = 3. A single row gives -1, as there is nowhere to go.
    if (Loop)
        return RowCount > 1 ? (Next ? (CurRow + 1) % RowCount : (CurRow + RowCount - 1) % RowCount) : -1;
    if (Next)
        return CurRow < RowCount - 1 ? CurRow + 1 : -1;
    return CurRow > 0 ? CurRow - 1 : -1;
}

bool ReverseVisible(TFrameList& Document)
{
    if (Document.GetCount() == 0)
        return false;
    PushAndRedo(Document, std::make_unique<TLayerToggleVisibleUndo>(&Document));
    return true;
}

bool ReverseVisibleSameName(TFrameList& Document, int CurFrame, int CurRow)
{
    TFastLayerList* s = StackAt(Document, CurFrame);
    const TCustomLayer* layer = s ? s->GetRealLayer(CurRow) : nullptr;
    if (!layer)
        return false;
    // A property step keeps each layer's own old visibility, so that undo gives back layers
    // that differed before; the toggle step would make them all equal again.
    auto step = TLayerPropUndo::CreateMulti(&Document, LayerPropVisible);
    step->New.Visible = !layer->Visible;
    AddSameNamedLayers(*step, Document, layer->Name);
    PushAndRedo(Document, std::move(step));
    return true;
}

bool LockVisibleLayers(TFrameList& Document, int CurFrame, int Tag)
{
    // The size of Tag gives the state and its sign the range: 3 means state 2 in all frames, -3
    // the same state in the current frame only.
    const int state = std::abs(Tag) - 1;
    if (state < LockNone || state > LockTransparent || !Document.PeekFrame(CurFrame))
        return false;
    auto step = TLayerPropUndo::CreateMulti(&Document, LayerPropLock);
    step->New.Lock = state;
    // For a negative Tag both ends are CurFrame and the loop runs once. CurFrame must exist for a
    // positive Tag too, as tested above.
    const int from = Tag > 0 ? 0 : CurFrame, to = Tag > 0 ? Document.GetCount() - 1 : CurFrame;
    for (int f = from; f <= to; ++f) {
        const TFastLayerList& s = *StackAt(Document, f);
        for (int n = 0; n < s.GetRealCount(); ++n)
            if (s.GetRealLayer(n)->Visible)
                step->AddLayer(*s.GetRealLayer(n));
    }
    // With no visible layer found, the step is discarded here, so no empty entry reaches the undo
    // list.
    if (step->Layers.empty())
        return false;
    PushAndRedo(Document, std::move(step));
    return true;
}

bool LockSameNameLayers(TFrameList& Document, int CurFrame, int CurRow, int State)
{
    TFastLayerList* cur = StackAt(Document, CurFrame);
    const TCustomLayer* layer = cur ? cur->GetRealLayer(CurRow) : nullptr;
    if (!layer || State < LockNone || State > LockTransparent)
        return false;
    auto step = TLayerPropUndo::CreateMulti(&Document, LayerPropLock);
    step->New.Lock = State;
    // The frame marks play no part in this command; the name is looked up in the whole document.
    AddSameNamedLayers(*step, Document, layer->Name);
    PushAndRedo(Document, std::move(step));
    return true;
}

}  // namespace kv
