// The layer list's and frame strip's event handlers on documents, and the rows' contents.
#include "commands/panelevents.h"

#include <algorithm>

#include "document/cgs.h"
#include "document/cgs_undos.h"
#include "editor/doclife.h"
#include "platform/msgbox.h"
#include "services/kvsettings.h"
#include "services/langs.h"

namespace kv {

namespace {

// Carries out clicks and drags in the layer list and the frame strip as edits of the document, and
// supplies the rows' states and thumbnails. A click finds its layer by row, builds an undo step
// and runs it; property clicks go through MergeOrPush, so repeated ones share a step. Active
// selections and floating layers shape much of the behaviour: they block some drags, and are
// committed or carried along when the active layer or frame changes. Dragging out has two halves:
// the Take functions copy a layer or frame, and the NewImage functions build a document from that
// copy.
TFastLayerList* StackOf(TFrameList& Document, int FrameIndex)
{
    TFrame* f = Document.PeekFrame(FrameIndex);
    return f ? f->Layers.get() : nullptr;
}

// The argument counts from 0: 0 asks for the first floating layer, and 1 below asks for a second.
bool HasFloating(const TFastLayerList& Stack) { return Stack.IndexOfFloating(0) >= 0; }

// Floating layers lifted from several layers.
bool HasSeveralFloating(const TFastLayerList& Stack) { return Stack.IndexOfFloating(1) >= 0; }

// A click right after one on the same layers and property writes its value into that step,
// which keeps one entry for the run; else the step is pushed. Only the newest step merges,
// never one with undone steps after it.
void MergeOrPush(TFrameList& Document, std::unique_ptr<TLayerPropUndo> Step)
{
    auto* last = dynamic_cast<TLayerPropUndo*>(Document.GetLastUndo());
    if (last && Document.UndoPosition == Document.GetUndoCount() && Step->SameTarget(last)) {
        // Kept so that a failing Redo can be reversed: the old values go back, are applied again,
        // and the exception travels on to the caller.
        const TLayerPropUndo::TValues before = last->New;
        last->New = Step->New;
        try {
            last->Redo();
        } catch (...) {
            last->New = before;
            last->Redo();
            throw;
        }
        // No step is pushed on this path, so the document has to be marked here.
        Document.Modified = true;
        return;
    }
    PushAndRedo(Document, std::move(Step));
}

std::unique_ptr<TLayerPropUndo> PropStep(TFrameList& Document, const TCustomLayer& Layer, int Mask, bool SameName)
{
    if (!SameName)
        return std::make_unique<TLayerPropUndo>(&Document, Layer, Mask);
    // The step starts without layers and collects them by name, which includes the clicked layer
    // when it is among the document's real ones. The caller then sets New once for the whole
    // group.
    auto step = TLayerPropUndo::CreateMulti(&Document, Mask);
    AddSameNamedLayers(*step, Document, Layer.Name);
    return step;
}

bool HasAlphaPlane(const TCustomLayer& Layer)
{
    const TDIBSurface* s = Layer.GetSurface();
    return s && s->HasAlphaPlane();
}

// The floating layers lifted from Layer, bottom first: each lies right above the layer it was
// lifted from. A floating text is left out: it becomes the layer's only when it is accepted.
std::vector<TCustomLayer*> FloatingLayersOf(const TCustomLayer& Layer)
{
    std::vector<TCustomLayer*> floating;
    const TLayerOwner* stack = Layer.Owner;
    // A layer without a stack, or one that is itself floating, gives -1, and the loop below never
    // starts.
    const int at = stack && !Layer.Temporary ? stack->IndexOf(&Layer) : -1;
    // Since at does not change, the loop ends only by its break. With the layer at 2, floating
    // ones at 3 and 4 and a normal one at 5, it collects 3 and 4.
    for (int i = at + 1; at >= 0; ++i) {
        TCustomLayer* l = stack->GetLayer(i);
        if (!l || !l->Temporary)
            break;
        // Text is skipped without ending the run, so floating layers above it are still found.
        if (!l->IsTextLayer())
            floating.push_back(l);
    }
    return floating;
}

}  // namespace

// Opens PropStep to other units. The caller fills in the step's New values before handing it to
// MergeOrPushLayerProp.
std::unique_ptr<TLayerPropUndo> LayerPropStep(TFrameList& Document, const TCustomLayer& Layer, int Mask, bool SameName)
{
    return PropStep(Document, Layer, Mask, SameName);
}

// Takes ownership of Step: its values either go into the newest step and it is discarded, or it is
// pushed itself.
void MergeOrPushLayerProp(TFrameList& Document, std::unique_ptr<TLayerPropUndo> Step)
{
    MergeOrPush(Document, std::move(Step));
}


void AddSameNamedLayers(TLayerPropUndo& Step, TFrameList& Document, const std::string& Name)
{
    for (int f = 0; f < Document.GetCount(); ++f) {
        const TFastLayerList& s = *Document.PeekFrame(f)->Layers;
        // Only real layers are compared, not floating ones. The match is exact, so case counts,
        // and an empty name gathers each unnamed layer.
        for (int n = 0; n < s.GetRealCount(); ++n)
            if (s.GetRealLayer(n)->Name == Name)
                Step.AddLayer(*s.GetRealLayer(n));
    }
}

// ---- Rows and thumbnails ----------------------------------------------------------------------

bool GetAlphaMark(const TCustomLayer& Layer)
{
    const int a = Layer.GetAlpha();
    // Alpha 0 and 255 show no mark, nor do negative values, which LayerAlphaClick uses for a
    // strength that is switched off.
    return Layer.HasAlpha() || (a > 0 && a < 255);
}

TLayerRowState GetLayerRowState(const TCustomLayer& Layer)
{
    return TLayerRowState{Layer.Name, Layer.Visible, Layer.Lock, GetAlphaMark(Layer)};
}

void DrawLayerThumbnail(const TCustomLayer& Layer, TDIBSurface& Thumbnail)
{
    const TDIBSurface* s = Layer.GetSurface();
    if (Thumbnail.GetEmpty())
        return;
    if (!s || s->GetEmpty()) {
        // A layer without pixels gets a plain white thumbnail, so no earlier picture stays in the
        // row.
        Thumbnail.FillRect(TRect{0, 0, Thumbnail.Width, Thumbnail.Height}, 0xFFFFFF);
        return;
    }
    const TRect all{0, 0, Thumbnail.Width, Thumbnail.Height};
    const std::vector<TCustomLayer*> floating = FloatingLayersOf(Layer);
    if (floating.empty()) {
        s->StretchToDIB(Thumbnail, all, TRect{0, 0, s->Width, s->Height});
        return;
    }
    // A selection lifted from the layer is the layer's until it is dropped: the row shows it
    // over the layer where the window does, as the composite draws it.
    TDIBSurface shown;
    shown.SetAllowSwap(false);
    // Drawing goes onto a copy, since drawing into the layer's own surface would drop the
    // selection for good.
    shown.AssignDIB(*s);
    // The list runs bottom first, so upper pieces cover lower ones.
    for (TCustomLayer* f : floating)
        f->Draw(false, &shown);
    shown.StretchToDIB(Thumbnail, all, TRect{0, 0, shown.Width, shown.Height});
}

bool DrawFrameThumbnail(TFrameList& Document, int FrameIndex, TDIBSurface& Target)
{
    TFrame* f = Document.PeekFrame(FrameIndex);
    if (!f || Target.GetEmpty())
        return false;
    TFastLayerList& s = *f->Layers;
    // Rebuilt only when marked dirty, which keeps redrawing the strip cheap; this is why the
    // document is not const.
    if (s.Dirty)
        s.UpdateComposite();
    const TDIBSurface* c = s.Base ? s.Base->Surface.get() : nullptr;
    if (!c || c->GetEmpty())
        return false;
    c->StretchToDIB(Target, TRect{0, 0, Target.Width, Target.Height}, TRect{0, 0, c->Width, c->Height});
    return true;
}

int ChooseRowAfterFrameSwitch(const TFastLayerList& Stack, const std::string& Name, int Remembered)
{
    const int count = Stack.GetRealCount();
    if (count == 0)
        return -1;
    // The name wins over the remembered row, so a layer is followed across frames even at another
    // height. Among equal names the lowest row is taken.
    if (!Name.empty())
        for (int n = 0; n < count; ++n)
            if (Stack.GetRealLayer(n)->Name == Name)
                return n;
    // A remembered row 7 in a stack of 3 becomes 2, and -1 becomes 0.
    return std::clamp(Remembered, 0, count - 1);
}

// ---- The layer list ---------------------------------------------------------------------------

bool LayerActiveChangeAllowed(const TFastLayerList* Stack, int Target)
{
    if (!Stack)
        return true;
    // Several floating layers do not block the change, because LayerActiveChanged leaves them
    // floating. Without an active selection nothing is pending either.
    if (HasSeveralFloating(*Stack) || !Stack->SelectionActive)
        return true;
    // From here the target matters only if the selection has floating or changed content; a plain
    // selection may go to any row.
    const bool floating = Stack->HasNewFloating() || !Stack->IsFloatingUnchanged() || HasFloating(*Stack);
    if (!floating)
        return true;
    const TCustomLayer* target = Stack->GetRealLayer(Target);
    if (!target)
        return false;
    // A hidden target is refused unless the setting is 1; a fully locked one is refused in either
    // case.
    if (!target->Visible && LayerEditInvisibleLayer != 1)
        return false;
    return target->Lock != LockAll;
}

bool LayerActiveChanged(TFrameList& Document, int FrameIndex, int NewRow, TPanelHost& Host)
{
    TFastLayerList* s = StackOf(Document, FrameIndex);
    if (!s)
        return false;
    if (s->HasTextLayer()) {
        TRect r{};
        // The rectangle is read before FinishText, which ends the text it belongs to. New text
        // then starts at the same corner, provided the new row has a layer.
        s->GetFloatingRect(r);
        Host.FinishText();
        if (s->GetRealLayer(NewRow))
            Host.PlaceText(TPoint{r.Left, r.Top});
        return false;
    }
    if (HasSeveralFloating(*s))
        return false;
    if (HasFloating(*s) && dynamic_cast<TMoveUndo*>(Document.GetLastUndo())) {
        // Copied before CommitFloating, so the selected area can be restored on the new layer
        // after a move.
        const TRect kept = s->Selection->Bounds;
        s->CommitFloating();
        if (const TCustomLayer* target = s->GetRealLayer(NewRow)) {
            // The area is cut to the new layer: 10 to 50 on a layer that spans 0 to 30 becomes 10
            // to 30. If nothing overlaps, no new area is selected.
            const TRect r = IntersectRect(kept, target->GetBounds());
            if (!r.IsEmpty())
                s->Selection->SelectRect(r);
        }
        s->SetDirty();
        s->UpdateComposite();
        return true;
    }
    // Other pending content is committed without selecting an area again. True tells the caller
    // that the composite was rebuilt.
    if (s->SelectionActive && (s->HasNewFloating() || !s->IsFloatingUnchanged() || HasFloating(*s))) {
        s->CommitFloating();
        s->UpdateComposite();
        return true;
    }
    return false;
}

bool LayerOrderChange(TFrameList& Document, int FrameIndex, int OldRow, int NewRow)
{
    TFrame* f = Document.PeekFrame(FrameIndex);
    if (!f || f->Layers->SelectionActive)
        return false;
    // List rows count real layers only, while the move step needs stack indexes. Equal indexes are
    // refused, so a drop in place leaves no undo step.
    const int from = f->Layers->IndexOfRealLayer(OldRow), to = f->Layers->IndexOfRealLayer(NewRow);
    if (from < 0 || to < 0 || from == to)
        return false;
    PushAndRedo(Document, std::make_unique<TLayerMoveUndo>(&Document, *f, from, to));
    return true;
}

bool LayerShowClick(TFrameList& Document, int FrameIndex, int Row, int CurRow, bool RowShown, bool Ctrl)
{
    TFastLayerList* s = StackOf(Document, FrameIndex);
    const TCustomLayer* layer = s ? s->GetRealLayer(Row) : nullptr;
    // The current row is refused while something floats; other rows can still be shown or hidden.
    if (!layer || HasSeveralFloating(*s) || (HasFloating(*s) && Row == CurRow))
        return false;
    auto step = PropStep(Document, *layer, LayerPropVisible, Ctrl);
    // The new value comes from what the row displayed. With Ctrl, same-named layers therefore all
    // end up alike instead of each being flipped.
    step->New.Visible = !RowShown;
    MergeOrPush(Document, std::move(step));
    return true;
}

bool LayerAlphaClick(TFrameList& Document, int FrameIndex, int Row, bool RowAlphaMark)
{
    TFastLayerList* s = StackOf(Document, FrameIndex);
    const TCustomLayer* layer = s ? s->GetRealLayer(Row) : nullptr;
    if (!layer)
        return false;
    if (layer->Lock == LockAll) {
        ShowMessageBox(TMessageBoxRequest{MessageText("LayerLocked"),
                                          "Korvelle", TMsgDlgType::Information, mbOK, mrOk});
        return false;
    }
    const bool plane = HasAlphaPlane(*layer);
    const int alpha = layer->GetAlpha();
    // Without an alpha plane, a strength of 0 or 255 leaves nothing to switch on, so no step is
    // made.
    if (!RowAlphaMark && !plane && (alpha == 0 || alpha == 255))
        return false;
    std::unique_ptr<TLayerPropUndo> step;
    // A plane is switched by its flag. Without one the sign of the strength is turned: 128 becomes
    // -128 and a second click brings 128 back, so the value survives.
    if (plane) {
        step = PropStep(Document, *layer, LayerPropAlphaOn, false);
        step->New.AlphaOn = !RowAlphaMark;
    } else {
        step = PropStep(Document, *layer, LayerPropAlpha, false);
        step->New.Alpha = -alpha;
    }
    MergeOrPush(Document, std::move(step));
    return true;
}

bool LayerLockClick(TFrameList& Document, int FrameIndex, int Row, int NewState, bool Ctrl)
{
    TFastLayerList* s = StackOf(Document, FrameIndex);
    const TCustomLayer* layer = s ? s->GetRealLayer(Row) : nullptr;
    // A fully locked layer is accepted here, unlike in LayerAlphaClick, since otherwise this click
    // could not unlock it.
    if (!layer || NewState < LockNone || NewState > LockTransparent)
        return false;
    auto step = PropStep(Document, *layer, LayerPropLock, Ctrl);
    step->New.Lock = NewState;
    MergeOrPush(Document, std::move(step));
    return true;
}

bool LayerDustAccepts(TFrameList* Document, int FrameIndex, int Row, int RowCount)
{
    TFastLayerList* s = Document ? StackOf(*Document, FrameIndex) : nullptr;
    const TCustomLayer* layer = s ? s->GetRealLayer(Row) : nullptr;
    // More than one row is required, so the last layer cannot be thrown away; fully locked layers
    // and active selections are refused too.
    return layer && RowCount > 1 && !s->SelectionActive && layer->Lock != LockAll;
}

// ---- The frame strip --------------------------------------------------------------------------

void FrameActiveChange(TFrameList& Document, int CurFrame, int NewFrame, TPanelHost& Host, TRect& CarryOver)
{
    // Reset first, so an empty rectangle tells the caller that no text was being edited.
    CarryOver = TRect{};
    TFastLayerList* s = StackOf(Document, CurFrame);
    if (!s)
        return;
    if (s->HasTextLayer()) {
        s->GetFloatingRect(CarryOver);
        Host.FinishText();
    } else if (HasFloating(*s)) {
        s->CommitFloating();
    }
    // The frame being left is the source, so its palette reaches the others before the new frame
    // is shown.
    if (Document.SyncPal)
        Document.CopyPaletteToAll(CurFrame);
    TFastLayerList* next = StackOf(Document, NewFrame);
    // The selection moves rather than being duplicated: the new frame gets the mask and the active
    // flag, then the old one loses the flag. Without the test for the same stack, choosing the
    // current frame again would clear its selection.
    if (s->SelectionActive && next && next != s) {
        next->Selection->Assign(*s->Selection);
        next->SetSelectionActive(true);
        s->SetSelectionActive(false);
    }
    s->SetDirty();
    s->UpdateComposite();
}

bool FrameOrderAllowed(const TFrameList& Document, int CurFrame, const std::vector<int>& Marked, int Target)
{
    const TFrame* f = Document.PeekFrame(CurFrame);
    if (!f || f->Layers->SelectionActive || Target < 0 || Target >= Document.GetCount())
        return false;
    // Marked must be ascending, since only its ends are read. With 2, 3 and 5 marked, target 4 is
    // refused and 6 is allowed.
    if (Marked.size() >= 2)
        return Target < Marked.front() || Target > Marked.back();
    return true;
}

bool FrameOrderChanged(TFrameList& Document, const std::vector<int>& Marked, int Target, int& Active,
                       std::vector<int>& NewMarked)
{
    const int count = Document.GetCount();
    if (Marked.empty() || Target < 0 || Target >= count)
        return false;
    // Marks must be in range, strictly ascending, which also rules out duplicates, and must not
    // include the target. The whole list is checked before anything moves.
    for (size_t i = 0; i < Marked.size(); ++i)
        if (Marked[i] < 0 || Marked[i] >= count || Marked[i] == Target || (i > 0 && Marked[i] <= Marked[i - 1]))
            return false;
    // Frames are remembered by pointer because the move shifts their indexes; IndexOf finds the
    // new places afterwards.
    const TFrame* active = Document.PeekFrame(Active);
    std::vector<const TFrame*> marked;
    for (int i : Marked)
        marked.push_back(Document.PeekFrame(i));
    auto step = std::make_unique<TFrameMoveUndo>(&Document, Target);
    step->Moved.assign(Marked.begin(), Marked.end());
    PushAndRedo(Document, std::move(step));
    Active = active ? Document.IndexOf(active) : -1;
    NewMarked.clear();
    for (const TFrame* f : marked)
        NewMarked.push_back(Document.IndexOf(f));
    // Sorted again because this function and the drag checks expect ascending marks next time.
    std::sort(NewMarked.begin(), NewMarked.end());
    return true;
}

bool FrameDropLayer(TFrameList& Document, int SourceFrame, int Row, int Target)
{
    TFastLayerList* s = StackOf(Document, SourceFrame);
    const TCustomLayer* layer = s ? s->GetRealLayer(Row) : nullptr;
    // A drop on the layer's own frame, or on an index without a frame, changes nothing.
    if (!layer || s->SelectionActive || !Document.PeekFrame(Target) || Target == SourceFrame)
        return false;
    PushAndRedo(Document, std::make_unique<TLayerToFrameUndo>(&Document, *layer, Target));
    return true;
}

bool FrameDustAccepts(TFrameList* Document, bool NotImageSelected, int CellCount)
{
    // The last frame cannot be thrown away, as more than one cell is required.
    return Document && NotImageSelected && CellCount > 1;
}

bool FrameStripDragAllowed(const TFrameList& Document, int CurFrame, TDragSource Source, const std::vector<int>& Marked,
                           int At)
{
    const TFrame* f = Document.PeekFrame(CurFrame);
    if (!f || f->Layers->SelectionActive)
        return false;
    // Marks limit only a dragged frame cell; a layer row may go to a frame between them.
    if (Source == TDragSource::FrameCell && Marked.size() >= 2)
        return At < Marked.front() || At > Marked.back();
    return true;
}

bool SwitchFrame(TFrameList& Document, TFastLayerList* Left, int Index, const std::string& RowName, int Remembered,
                 int& Row)
{
    // Done before the lookup, so the stack being left is tidied even when Index has no frame.
    if (Left)
        Left->FreeOverLayer();
    TFrame* f = Document.PeekFrame(Index);
    if (!f)
        return false;
    Document.SetActiveIndex(Index);
    Row = f->Layers ? ChooseRowAfterFrameSwitch(*f->Layers, RowName, Remembered) : -1;
    return true;
}

TDragOut DragOutResult(TDragSource Kind, bool SameWindow, int DragFrame, int CurFrame, int DragRow, int CurRow)
{
    // A drag counts only if it ends in the window it began in and its frame is still the current
    // one.
    if (!SameWindow || DragFrame != CurFrame)
        return TDragOut::Nothing;
    if (Kind == TDragSource::FrameCell)
        return TDragOut::FrameToImage;
    // A layer row must also still be the current row, which a frame cell does not need.
    if (Kind == TDragSource::LayerRow && DragRow == CurRow)
        return TDragOut::LayerToImage;
    return TDragOut::Nothing;
}

// ---- Dragging out into a new image ------------------------------------------------------------

bool TakeLayerToImage(const TFrameList& Document, const TFastLayerList& Stack, int Row, TLayerToImage& Out)
{
    const TCustomLayer* layer = Stack.GetRealLayer(Row);
    if (!layer)
        return false;
    Out.Background = Document.BGColor;
    // The transparent colour belongs to the frame, so it travels beside the layer; a stack without
    // a frame gives NoPixelValue.
    Out.TransColor = Stack.GetFrame() ? Stack.GetFrame()->TransColor : NoPixelValue;
    Out.Layer.Assign(*layer);
    return true;
}

bool TakeFrameToImage(TFrameList& Document, int Index, TFrameToImage& Out)
{
    const TFrame* source = Document.GetFrame(Index);
    if (!source)
        return false;
    Out.Background = Document.BGColor;
    // The copy's stack takes the source's size and depth before the frame is assigned into it.
    Out.Frame.Layers->SetSize(source->Layers->GetWidth(), source->Layers->GetHeight(), source->Layers->GetBpp());
    Out.Frame.Assign(*source);
    return true;
}

void NewImageFromLayer(TDocLife& Life, const TLayerToImage& Copy)
{
    Life.Document->BGColor = Copy.Background;
    Life.NewFromLayer(Copy.Layer);
    // Set last, because it belongs to the frame found at index 0 once NewFromLayer has built the
    // image.
    if (TFrame* f = Life.Document->GetFrame(0))
        f->TransColor = Copy.TransColor;
}

void NewImageFromFrame(TDocLife& Life, const TFrameToImage& Copy)
{
    // The background belongs to the document, not the frame, so it is set apart, and before the
    // image is built.
    Life.Document->BGColor = Copy.Background;
    Life.NewFromFrame(Copy.Frame);
}

}  // namespace kv
