// Undo steps of the frame and layer structure and of frame and layer properties.
#include <algorithm>

#include "document/cgs_undos.h"
#include "services/kvsettings.h"
#include "services/langs.h"

namespace kv {

namespace {

// RequireFrame checks the index before the stack is reached. The caller gets a reference to the
// frame's own stack, so edits through it change the document directly.
TFastLayerList& StackAt(TFrameList& Document, int FrameIndex) { return *RequireFrame(Document, FrameIndex).Layers; }

// Undo for steps whose redo adds a layer with AddLayer. No index is stored, so it works only while
// the added layer is still the top one, meaning that later changes to the stack were undone first.
void DeleteTopLayer(TFastLayerList& Stack)
{
    // An empty stack would otherwise pass index -1 to DeleteLayer.
    if (Stack.GetCount() == 0)
        throw EInvalidGraphicOperation("The layer of the undo step is missing");
    Stack.DeleteLayer(Stack.GetCount() - 1);
}

// What a new layer gets after it was added: the fill value, transparency and properties.
void SetUpNewLayer(TCustomLayer& Layer, int64_t FillValue, bool Transparent, const std::string& Name,
                   TPixelKey TransColor, int Alpha)
{
    // The value is 64 bits wide so that -1 can mean "no fill" while any 32-bit pixel value remains
    // usable. Steps that copy a layer pass -1 and false, which keeps the copied pixels.
    if (FillValue >= 0)
        Layer.FillRect(0, 0, Layer.GetWidth(), Layer.GetHeight(), uint32_t(FillValue));
    // Runs after the fill, so when both are asked for, clearing has the last word.
    if (Transparent)
        Layer.ClearToTransparent();
    Layer.Name = Name;
    Layer.SetTransColor(TransColor);
    Layer.SetAlpha(Alpha);
}

// Deletes the layer at each entry, in entry order.
void DeleteEntryLayers(TFrameList& Document, const TDynamicFrameLayerIndex& Entries)
{
    // Each index is taken as the stack stands at that moment. After layer 2 of a frame is deleted,
    // a later entry for the same frame finds the layers above it one place lower.
    for (const TFrameLayerIndex& e : Entries) {
        TFastLayerList& s = StackAt(Document, e.FrameIndex);
        RequireListLayer(s, e.LayerIndex);
        s.DeleteLayer(e.LayerIndex);
    }
}

// Unlike a check for an existing item, this accepts Index == Count, which means adding at the end.
// With three items 0 to 3 pass, while -1 and 4 throw.
void CheckInsertIndex(int Index, int Count)
{
    if (Index < 0 || Index > Count)
        throw EInvalidGraphicOperation(Format("The index of the undo step (%d) is out of range", Index));
}

}  // namespace

// ---- Frame steps ------------------------------------------------------------------------------

TFrameAddUndo::TFrameAddUndo(TFrameList* ADocument, int AIndex, const std::string& AName, TPixelKey ATransColor,
                             int ADelay, int ADisposal)
    : TCustomUndo(ADocument), Index(AIndex), Name(AName), TransColor(ATransColor), Delay(ADelay),
      Disposal(ADisposal), LayerAlpha(kv::LayerAlpha)
{
}

std::string TFrameAddUndo::GetCaption() const { return CachedCaption(ucFrameAdd); }

// The frame is found by its position alone, so every later change to the frame order must have
// been undone before this runs.
void TFrameAddUndo::Undo()
{
    RequireFrame(*Document, Index);
    Document->DeleteFrame(Index);
}

void TFrameAddUndo::Redo()
{
    CheckInsertIndex(Index, Document->GetCount());
    TFrame& f = *Document->InsertFrame(Index, true);
    // This is the member, copied from the global setting of the same name when the step was
    // created. A redo therefore builds the same kind of frame even if the setting has changed
    // since.
    if (LayerAlpha)
        if (TCustomLayer* l = f.Layers->GetLayer(0))
            l->ClearToTransparent();
    f.Name = Name;
    f.TransColor = TransColor;
    f.SetDelay(Delay);
    f.SetDisposal(Disposal);
    // Composed last, after the first layer may have been cleared and the frame's transparent
    // colour set.
    f.Layers->UpdateComposite();
}

// The position of the copy is handed to the base as Index, the place TFrameAddUndo::Undo deletes
// from. Source is the position of the original before the copy goes in.
TFrameDupliUndo::TFrameDupliUndo(TFrameList* ADocument, int ANewIndex, int ASource, const std::string& AName,
                                 TPixelKey ATransColor, int ADelay, int ADisposal)
    : TFrameAddUndo(ADocument, ANewIndex, AName, ATransColor, ADelay, ADisposal), Source(ASource)
{
}

std::string TFrameDupliUndo::GetCaption() const { return CachedCaption(ucFrameDuplicate); }

void TFrameDupliUndo::Redo()
{
    // The source is taken before the insertion, which moves it when it lies at or above Index.
    const TFrame& source = RequireFrame(*Document, Source);
    CheckInsertIndex(Index, Document->GetCount());
    // The source reference stays good across the insertion because only the frame's position
    // changes: with Source 2 and Index 2 the original ends up at 3, yet the reference still means
    // the same frame.
    TFrame& f = *Document->InsertFrame(Index, false);
    f.Assign(source);
    // The step's own values must follow Assign, which would otherwise overwrite them with those of
    // the source.
    f.Name = Name;
    f.TransColor = TransColor;
    f.SetDelay(Delay);
    f.SetDisposal(Disposal);
}

TFrameMoveUndo::TFrameMoveUndo(TFrameList* ADocument, int ATarget) : TCustomUndo(ADocument), Target(ATarget) {}

std::string TFrameMoveUndo::GetCaption() const { return CachedCaption(ucFrameMove); }

// Takes the moved frames out and puts them back as one run beside the target. Moved must be in
// ascending order. Example with frames 0 to 5, Target 4 and Moved {1, 2}: after extraction the
// target is at 2, the frames go in at 3, and the order becomes 0, 3, 4, 1, 2, 5.
void TFrameMoveUndo::Redo()
{
    // Besides having nothing to do, an empty list would make the Moved.back() calls below invalid.
    if (Moved.empty())
        return;
    // Held by address, since the target's index changes as frames are taken out before it.
    const TFrame* target = &RequireFrame(*Document, Target);
    for (int i : Moved)
        if (i == Target)
            throw EInvalidGraphicOperation("The target frame of the move is one of the moved frames");
    const TFrame* active = Document->PeekFrame(Document->ActiveIndex);
    std::vector<std::unique_ptr<TFrame>> frames(Moved.size());
    // From the last to the first, so that an extraction does not shift the positions still to be
    // read from Moved.
    for (size_t k = Moved.size(); k-- > 0;) {
        RequireFrame(*Document, Moved[k]);
        frames[k] = Document->ExtractFrame(Moved[k]);
    }
    const int a = Document->IndexOf(target);
    // The last moved frame decides the side. If it came from before the target the run goes after
    // it, otherwise before it. Moved {0, 3} with Target 2 gives 1, 0, 3, 2.
    const int at = Moved.back() < Target ? a + 1 : a;
    // All insertions use the same position, each pushing the earlier ones up, so going backwards
    // leaves the run in its original order.
    for (size_t k = frames.size(); k-- > 0;)
        Document->InsertExistingFrame(at, std::move(frames[k]));
    // Undo needs this position to find the run again, so Redo has to run before Undo.
    NewTargetIndex = Document->IndexOf(target);
    // The active frame stays the active one wherever it went.
    if (active)
        Document->ActiveIndex = Document->IndexOf(active);
}

void TFrameMoveUndo::Undo()
{
    if (Moved.empty())
        return;
    // The moved frames went in as one run right after the target when the last of them came
    // from before it, else right before it; they may have come from both sides.
    const int count = int(Moved.size());
    // For Target 4 and Moved {1, 2}, NewTargetIndex is 2 and the run starts at 3. For Target 1 and
    // Moved {3, 4}, the target ends at 3 and the run starts at 3 - 2 = 1.
    const int first = Moved.back() < Target ? NewTargetIndex + 1 : NewTargetIndex - count;
    // Checking both ends covers the whole run before any frame is taken out.
    RequireFrame(*Document, first);
    RequireFrame(*Document, first + count - 1);
    const TFrame* active = Document->PeekFrame(Document->ActiveIndex);
    std::vector<std::unique_ptr<TFrame>> frames(Moved.size());
    for (int k = count; k-- > 0;)
        frames[size_t(k)] = Document->ExtractFrame(first + k);
    // Ascending order matters: once the lower frames are back, each stored index again means the
    // place the frame had before the move.
    for (size_t k = 0; k < frames.size(); ++k) {
        CheckInsertIndex(Moved[k], Document->GetCount());
        Document->InsertExistingFrame(Moved[k], std::move(frames[k]));
    }
    if (active)
        Document->ActiveIndex = Document->IndexOf(active);
}

TFrameReverseUndo::TFrameReverseUndo(TFrameList* ADocument, int AFirst, int ALast)
    : TCustomUndo(ADocument), First(AFirst), Last(ALast)
{
}

std::string TFrameReverseUndo::GetCaption() const { return CachedCaption(ucFrameReverse); }

// Swaps the frames in pairs from both ends towards the middle. This is its own inverse, so running
// it again on the same range brings back the earlier order. For First 2 and Last 5 it swaps 2 with
// 5 and 3 with 4; with an odd count the middle frame stays.
void TFrameReverseUndo::Undo()
{
    if (Last <= First)
        return;
    RequireFrame(*Document, First);
    RequireFrame(*Document, Last);
    // Remembered by address because the swap may carry the active frame to another index.
    const TFrame* active = Document->PeekFrame(Document->ActiveIndex);
    for (int k = 0; k < (Last - First + 1) / 2; ++k)
        std::swap(Document->Items[size_t(First + k)], Document->Items[size_t(Last - k)]);
    if (active)
        Document->ActiveIndex = Document->IndexOf(active);
}

// Gives the new delay from the old one: scaled, increased, or replaced by Value in any other mode.
// The result lies between 0 and MaxPropertyDelay. The test is written as !(v > 0) so that a value
// that is not a number also gives 0.
int32_t PropertyDelay(int32_t Delay, int DelayMode, long double Value)
{
    const long double v = DelayMode == DelayMultiply ? Delay * Value : DelayMode == DelayAdd ? Delay + Value : Value;
    // Clamped before rounding: a huge factor or amount gives the longest delay, not an overflow.
    if (!(v > 0))
        return 0;
    if (v >= MaxPropertyDelay)
        return MaxPropertyDelay;
    // Only scaling rounds to the nearest value; the other modes drop the fraction. A delay of 7
    // times 1.1 is 7.7 and gives 8, while 7 plus 0.7 gives 7.
    return int32_t(DelayMode == DelayMultiply ? Round(v) : Trunc(v));
}

TFramePropUndo::TFramePropUndo(TFrameList* ADocument, int AMask, int ADelayMode)
    : TCustomUndo(ADocument), Mask(AMask), DelayMode(ADelayMode)
{
}

std::string TFramePropUndo::GetCaption() const { return CachedCaption(ucFrameProperties); }

// Must be called before the frame is changed, as it records the values Undo restores. The records
// also serve as the list of frames Redo works on, so a frame not added here is left alone.
void TFramePropUndo::AddFrame(int AFrameIndex)
{
    const TFrame& f = RequireFrame(*Document, AFrameIndex);
    Olds.push_back(TOldValues{AFrameIndex, f.Name, f.TransColor, f.Delay, f.Disposal});
}

void TFramePropUndo::Undo()
{
    for (const TOldValues& o : Olds) {
        TFrame& f = RequireFrame(*Document, o.FrameIndex);
        // All old values are recorded whatever the mask, but only the masked ones are written
        // back, so the other properties keep their present values.
        if (Mask & FramePropName)
            f.Name = o.Name;
        if (Mask & FramePropTransColor)
            f.TransColor = o.TransColor;
        if (Mask & FramePropDelay)
            f.SetDelay(o.Delay);
        if (Mask & FramePropDisposal)
            f.SetDisposal(o.Disposal);
        f.Layers->SetDirty();
    }
}

void TFramePropUndo::Redo()
{
    for (const TOldValues& o : Olds) {
        TFrame& f = RequireFrame(*Document, o.FrameIndex);
        if (Mask & FramePropName)
            f.Name = Name;
        if (Mask & FramePropTransColor)
            f.TransColor = TransColor;
        // Computed from the frame's present delay, not the recorded one. Redo must therefore start
        // from the undone state: doubling 50 gives 100, and a second run without Undo between them
        // would give 200.
        if (Mask & FramePropDelay)
            f.SetDelay(PropertyDelay(f.Delay, DelayMode, DelayValue));
        if (Mask & FramePropDisposal)
            f.SetDisposal(Disposal);
        f.Layers->SetDirty();
    }
}

// ---- Layer steps in one frame ----------------------------------------------------------------

TLayerAddUndo::TLayerAddUndo(TFrameList* ADocument, const TFrame& Frame, const std::string& AName,
                             TPixelKey ATransColor, int AAlpha, bool ATransparent)
    : TCustomUndo(ADocument), Name(AName), TransColor(ATransColor), Alpha(AAlpha), Transparent(ATransparent)
{
    SetFrame(Frame);
}

std::string TLayerAddUndo::GetCaption() const { return CachedCaption(ucLayerAdd); }

void TLayerAddUndo::Undo() { DeleteTopLayer(StackAt(*Document, FrameIndex)); }

void TLayerAddUndo::Redo()
{
    TFastLayerList& s = StackAt(*Document, FrameIndex);
    // AddLayer returns the list index of the new layer, which Undo later expects to find on top.
    TCustomLayer& l = *s.GetLayer(s.AddLayer(true, true));
    SetUpNewLayer(l, FillValue, Transparent, Name, TransColor, Alpha);
}

TLayerMoveUndo::TLayerMoveUndo(TFrameList* ADocument, const TFrame& Frame, int AFrom, int ATo)
    : TCustomUndo(ADocument), From(AFrom), To(ATo)
{
    SetFrame(Frame);
}

std::string TLayerMoveUndo::GetCaption() const { return CachedCaption(ucLayerMove); }

void TLayerMoveUndo::Undo()
{
    TFastLayerList& s = StackAt(*Document, FrameIndex);
    RequireListLayer(s, From);
    RequireListLayer(s, To);
    // The same move with its ends exchanged. Both positions are checked first, so a step that no
    // longer fits the stack is stopped before the layers are reordered.
    s.MoveLayer(To, From);
}

void TLayerMoveUndo::Redo()
{
    TFastLayerList& s = StackAt(*Document, FrameIndex);
    RequireListLayer(s, From);
    RequireListLayer(s, To);
    s.MoveLayer(From, To);
}

TLayerDupliUndo::TLayerDupliUndo(TFrameList* ADocument, const TFrame& Frame, int ASource, const std::string& AName,
                                 TPixelKey ATransColor, int AAlpha)
    : TCustomUndo(ADocument), Source(ASource), Name(AName), TransColor(ATransColor), Alpha(AAlpha)
{
    SetFrame(Frame);
}

std::string TLayerDupliUndo::GetCaption() const { return CachedCaption(ucLayerDuplicate); }

void TLayerDupliUndo::Undo() { DeleteTopLayer(StackAt(*Document, FrameIndex)); }

void TLayerDupliUndo::Redo()
{
    TFastLayerList& s = StackAt(*Document, FrameIndex);
    const TCustomLayer& source = RequireListLayer(s, Source);
    // The source was looked up before this, and its reference remains usable because adding a
    // layer does not replace the existing layer objects.
    TCustomLayer& l = *s.GetLayer(s.AddLayer(true, false));
    l.Assign(source);
    // Follows Assign so that the copy gets its own name, transparent colour and alpha. The -1 and
    // false leave the copied pixels untouched.
    SetUpNewLayer(l, -1, false, Name, TransColor, Alpha);
}

TLayerToFrameUndo::TLayerToFrameUndo(TFrameList* ADocument, const TCustomLayer& Layer, int ATargetFrame)
    : TCustomUndo(ADocument), TargetFrame(ATargetFrame)
{
    SetLayer(Layer);
}

std::string TLayerToFrameUndo::GetCaption() const { return CachedCaption(ucLayerCopy); }

void TLayerToFrameUndo::Undo()
{
    TFastLayerList& s = StackAt(*Document, TargetFrame);
    DeleteTopLayer(s);
    s.UpdateComposite();
}

void TLayerToFrameUndo::Redo()
{
    // The source is addressed by its real layer index in its own frame, while the copy goes on top
    // of the target frame's stack. Redo reads the source anew each time, so it must again have the
    // content it had when the step was first done.
    const TCustomLayer& source = RequireRealLayer(*Document, FrameIndex, LayerIndex);
    TFastLayerList& s = StackAt(*Document, TargetFrame);
    s.GetLayer(s.AddLayer(true, false))->Assign(source);
    s.UpdateComposite();
}

// ---- Layer steps over several frames -----------------------------------------------------------

TLayerAddMultiUndo::TLayerAddMultiUndo(TFrameList* ADocument, const TDynamicFrameLayerIndex& AEntries,
                                       const std::string& AName, TPixelKey ATransColor, int AAlpha, bool ATransparent)
    : TCustomUndo(ADocument), Entries(AEntries), Name(AName), TransColor(ATransColor), Alpha(AAlpha),
      Transparent(ATransparent)
{
}

std::string TLayerAddMultiUndo::GetCaption() const { return CachedCaption(ucLayerAdd); }

void TLayerAddMultiUndo::Undo()
{
    DeleteEntryLayers(*Document, Entries);
}

void TLayerAddMultiUndo::Redo()
{
    // Indexes are used in entry order against the stack as it then is, so an insertion counts for
    // later entries of the same frame. Undo visits the entries in this same order.
    for (const TFrameLayerIndex& e : Entries) {
        TFastLayerList& s = StackAt(*Document, e.FrameIndex);
        CheckInsertIndex(e.LayerIndex, s.GetCount());
        TCustomLayer& l = *s.GetLayer(s.InsertLayer(e.LayerIndex, true, true));
        SetUpNewLayer(l, FillValue, Transparent, Name, TransColor, Alpha);
    }
}

TLayerMoveMultiUndo::TLayerMoveMultiUndo(TFrameList* ADocument, const TDynamicFrameLayerIndex& AEntries,
                                         int ADirection)
    : TCustomUndo(ADocument), Entries(AEntries), Direction(ADirection)
{
}

std::string TLayerMoveMultiUndo::GetCaption() const
{
    // Zero counts as down, as only a positive direction gets the other caption.
    return CachedCaption(Direction <= 0 ? ucLayerMoveDown : ucLayerMoveUp);
}

// Serves both directions. Going back, each layer is looked for where the first move left it, at
// LayerIndex + Direction. Entries of one frame must be in ascending order. With entries 1 and 2
// and Direction 1, redo moves 2 to 3 and then 1 to 2; undo moves 2 to 1 and then 3 to 2.
void TLayerMoveMultiUndo::Move(bool Back)
{
    // Layers moving up go from the top entry down, layers moving down from the bottom up,
    // so that no layer passes over another entry's layer.
    const int step = Back ? -Direction : Direction;
    auto one = [&](const TFrameLayerIndex& E) {
        TFastLayerList& s = StackAt(*Document, E.FrameIndex);
        const int from = Back ? E.LayerIndex + Direction : E.LayerIndex;
        RequireListLayer(s, from);
        RequireListLayer(s, from + step);
        s.MoveLayer(from, from + step);
    };
    if (step < 0)
        std::for_each(Entries.begin(), Entries.end(), one);
    else
        std::for_each(Entries.rbegin(), Entries.rend(), one);
}

void TLayerMoveMultiUndo::Undo() { Move(true); }
void TLayerMoveMultiUndo::Redo() { Move(false); }

TLayerDupliMultiUndo::TLayerDupliMultiUndo(TFrameList* ADocument, const TDynamicFrameLayerIndex& AEntries,
                                           int ASourceIndex, const std::string& ASourceName,
                                           const std::string& ANewName, TPixelKey ATransColor, int AAlpha)
    : TCustomUndo(ADocument), Entries(AEntries), SourceIndex(ASourceIndex), SourceName(ASourceName),
      NewName(ANewName), TransColor(ATransColor), Alpha(AAlpha)
{
}

std::string TLayerDupliMultiUndo::GetCaption() const { return CachedCaption(ucLayerDuplicate); }

// Picks the layer with the given name that lies closest to Index. On a tie the lower one wins,
// since only a smaller distance replaces the best: matches at 1 and 5 for Index 3 give 1.
int FindCopySource(const TFastLayerList& Stack, const std::string& Name, int Index)
{
    int best = -1;
    int bestDistance = 0;
    // An exact hit ends the search. Testing best as well is needed because bestDistance starts at
    // 0 before anything is found.
    for (int i = 0; i < Stack.GetCount() && !(best >= 0 && bestDistance == 0); ++i) {
        if (Stack.GetLayer(i)->Name != Name)
            continue;
        const int d = std::abs(i - Index);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    // Without a match the position decides, limited to the top layer: Index 4 in a stack of three
    // gives 2. An empty stack gives -1, which is left to the caller's check.
    return best >= 0 ? best : std::min(Index, Stack.GetCount() - 1);
}

void TLayerDupliMultiUndo::Undo()
{
    DeleteEntryLayers(*Document, Entries);
}

void TLayerDupliMultiUndo::Redo()
{
    // The source is searched separately in each frame, so the frames may hold the named layer at
    // different positions.
    for (const TFrameLayerIndex& e : Entries) {
        TFastLayerList& s = StackAt(*Document, e.FrameIndex);
        // The source is found before the insertion, which may move it up by one.
        const TCustomLayer& source = RequireListLayer(s, FindCopySource(s, SourceName, SourceIndex));
        CheckInsertIndex(e.LayerIndex, s.GetCount());
        TCustomLayer& l = *s.GetLayer(s.InsertLayer(e.LayerIndex, true, false));
        l.Assign(source);
        SetUpNewLayer(l, -1, false, NewName, TransColor, Alpha);
    }
}

// ---- Combining layers -------------------------------------------------------------------------

TLayerCombineUndo::TLayerCombineUndo(TFrameList* ADocument, bool AWithAlpha)
    : TCustomUndo(ADocument), WithAlpha(AWithAlpha)
{
}

std::string TLayerCombineUndo::GetCaption() const { return CachedCaption(ucLayerCombine); }
std::string TLayerCombineDownUndo::GetCaption() const { return CachedCaption(ucLayerCombineDown); }

// Starts a frame with Index -1, meaning no receiving layer, and no layers to combine. The caller
// fills in the returned entry, and should do so before the next AddFrame, which may move the
// entries.
TCombineLayerData& TLayerCombineUndo::AddFrame(int AFrameIndex)
{
    Frames.push_back(TCombineLayerData{AFrameIndex, -1, {}});
    // Received runs parallel to Frames and is read with the same subscript, so both must grow
    // together.
    Received.emplace_back();
    return Frames.back();
}

// Prepares the deletion of the originals; without this call Combined stays empty and Redo keeps
// them. The receiving layer is left out because Redo deletes it through its own step in Received,
// which frees its place for the result.
void TLayerCombineUndo::SaveCombinedLayers()
{
    // Ascending within each frame, so that deleting from the last entry keeps the others' places.
    TDynamicFrameLayerIndex entries;
    for (const TCombineLayerData& d : Frames) {
        std::vector<int32_t> indexes = d.Indexes;
        std::sort(indexes.begin(), indexes.end());
        for (int32_t i : indexes)
            if (i != d.Index)
                entries.push_back(TFrameLayerIndex{d.FrameIndex, i});
    }
    // The deleted layers stay in the step as they are: nothing is written, and undo gives the
    // same layers back. The frames are composed once, by this step.
    Combined.reset();
    Combined = std::make_unique<TLayerDelMultiUndo>(Document, entries, true);
    Combined->Recomposite = false;
}

namespace {

// Whether no layer above the list index shows.
bool NoneShownAbove(const TFastLayerList& Stack, int Index)
{
    for (int i = Index + 1; i < Stack.GetCount(); ++i)
        if (Stack.GetLayer(i)->Visible)
            return false;
    return true;
}

}  // namespace

// For each frame, builds the result on top of the stack, moves it just above d.Index and, if the
// originals go, deletes the receiving layer so that the result takes its place. Example with
// layers 0 to 3, Index 1 and Indexes {0, 1, 2}: the result moves to 2, then drops to 1 when the
// old 1 goes. Layers 0 and 2 still have their recorded positions when Combined deletes them.
void TLayerCombineUndo::Redo()
{
    for (size_t k = 0; k < Frames.size(); ++k) {
        const TCombineLayerData& d = Frames[k];
        TFastLayerList& s = StackAt(*Document, d.FrameIndex);
        // -1 is allowed and puts the result at the bottom, at position 0.
        if (d.Index >= s.GetCount() || d.Index < -1)
            throw EInvalidGraphicOperation(Format("The layer of the undo step (%d) is missing", d.Index));
        std::vector<TCustomLayer*> hidden;
        // Leaves only the receiving layer and the one below it visible while the result is made:
        // for Index 3 these are 3 and 2. Only layers that were visible are noted, so those already
        // hidden stay hidden afterwards.
        if (DownOnly())
            for (int i = 0; i < s.GetCount(); ++i)
                if (TCustomLayer* l = s.GetLayer(i); l->Visible && i != d.Index && i != d.Index - 1) {
                    l->SetVisible(false);
                    hidden.push_back(l);
                }
        int top;
        if (WithAlpha) {
            top = s.AddLayer(true, false);
        } else {
            // The result is the composite of the layers it takes, which with the others hidden
            // is composed for it, else is the stack's own composite once that is current; the
            // layer shares its pixels.
            if (hidden.empty())
                s.MakeCompositeCurrent();
            else
                s.UpdateComposite();
            // Created only after the composite is up to date and appended after sharing it, so the
            // result is not part of its own picture.
            auto layer = std::make_unique<TFastLayer>(&s);
            layer->Surface->SetAllowSwap(true);
            ShareSurface(*layer->Surface, *s.GetBaseSurface());
            top = s.AppendLayer(std::move(layer));
        }
        auto* combined = dynamic_cast<TFastLayer*>(s.GetLayer(top));
        TDIBSurface& target = *combined->Surface;
        if (WithAlpha) {
            // The plane is made and cleared and the background laid down before any drawing, as
            // the layers are then drawn onto it from the bottom up. The loop stops before top,
            // which is the result itself.
            target.CreateAlphaPlane();
            target.ClearAlphaPlane();
            target.FillRect(TRect{0, 0, target.Width, target.Height}, s.BackgroundPixel(target));
            for (int i = 0; i < top; ++i)
                if (TCustomLayer* l = s.GetLayer(i); l->Visible)
                    l->DrawAlphaTo(target);
            combined->SetTransColor(NoPixelValue);
            combined->SetAlphaOn(true);
        } else {
            // The result is still on top here, so d.Index still means the receiving layer. After
            // the move and deletion below, its colour and name could no longer be read this way.
            combined->SetTransColor(d.Index >= 0 ? s.GetLayer(d.Index)->GetTransColor() : NoPixelValue);
        }
        combined->Name = d.Index >= 0 && Combined ? s.GetLayer(d.Index)->Name : std::string("Combined");
        // Must come before the deletions, so that the layers kept by the deletion steps have their
        // original visibility when Undo brings them back.
        for (TCustomLayer* l : hidden)
            l->SetVisible(true);
        s.MoveLayer(top, d.Index + 1);
        if (Combined && d.Index >= 0) {
            // Made anew on each Redo and run at once. It keeps the receiving layer for Undo, and
            // composing is turned off because the frame is composed later in this method.
            Received[k] = std::make_unique<TLayerDelMultiUndo>(
                Document, TDynamicFrameLayerIndex{TFrameLayerIndex{d.FrameIndex, d.Index}}, true);
            Received[k]->Recomposite = false;
            Received[k]->Redo();
        }
        // With the originals deleted the frame is composed once they are gone. Kept, a result
        // of the whole composite with nothing shown above it leaves the composite as it was:
        // where its pixels are its transparent colour, the same composite shows through.
        if (!Combined) {
            // The result sits at d.Index + 1 at this point, so the search for shown layers starts
            // above that.
            if (!WithAlpha && hidden.empty() && NoneShownAbove(s, d.Index + 1))
                s.KeepComposite();
            else
                s.UpdateComposite();
        }
    }
    if (Combined) {
        // Runs only after all frames have their result, since one step deletes the originals of
        // every frame. The frames are composed afterwards, as that step leaves it out.
        Combined->Redo();
        for (const TCombineLayerData& d : Frames)
            StackAt(*Document, d.FrameIndex).UpdateComposite();
    }
}

// Takes the parts of Redo back in reverse: first the other originals, then the receiving layer,
// and last the result is deleted. Restoring the receiving layer at d.Index pushes the result up to
// d.Index + 1. If the originals were kept it never left that place, so one index serves both
// cases.
void TLayerCombineUndo::Undo()
{
    if (Combined)
        Combined->Undo();
    for (size_t k = 0; k < Frames.size(); ++k) {
        const TCombineLayerData& d = Frames[k];
        TFastLayerList& s = StackAt(*Document, d.FrameIndex);
        if (Received[k])
            Received[k]->Undo();
        RequireListLayer(s, d.Index + 1);
        s.DeleteLayer(d.Index + 1);
        s.UpdateComposite();
    }
}

// ---- Layer properties and visibility -----------------------------------------------------------

TLayerPropUndo::TLayerPropUndo(TFrameList* ADocument, int AMask) : TCustomUndo(ADocument), Mask(AMask) {}

TLayerPropUndo::TLayerPropUndo(TFrameList* ADocument, const TCustomLayer& Layer, int AMask)
    : TLayerPropUndo(ADocument, AMask)
{
    SetLayer(Layer);
    AddLayer(Layer);
}

std::unique_ptr<TLayerPropUndo> TLayerPropUndo::CreateMulti(TFrameList* ADocument, int AMask)
{
    return std::unique_ptr<TLayerPropUndo>(new TLayerPropUndo(ADocument, AMask));
}

std::string TLayerPropUndo::GetCaption() const
{
    // Compares the whole mask, so a step gets a specific caption only when it changes that one
    // property. A mask of several bits falls through to the general one.
    switch (Mask) {
    case LayerPropVisible: return CachedCaption(ucLayerVisible);
    case LayerPropAlphaOn: return CachedCaption(ucLayerAlpha);
    case LayerPropLock: return CachedCaption(ucLayerLock);
    default: return CachedCaption(ucLayerProperties);
    }
}

// Records position and present values, so it must be called before the layer changes. Positions
// are stored instead of pointers, which lets the step find the layer again after other steps have
// deleted and recreated it.
void TLayerPropUndo::AddLayer(const TCustomLayer& Layer)
{
    // A temporary step used only to turn the layer into its frame and layer index, leaving this
    // step's own indexes unchanged.
    TCustomUndo where(Document);
    where.SetLayer(Layer);
    if (where.FrameIndex < 0)
        throw EInvalidGraphicOperation("The layer of the undo step belongs to no frame of the document");
    Layers.push_back(TEntry{where.FrameIndex, where.LayerIndex,
                            TValues{Layer.Visible, Layer.GetTransColor(), Layer.GetAlpha(), Layer.HasAlpha(),
                                    Layer.Name, Layer.Lock}});
}

// True only for a step with the same mask and the same layers in the same order. The values are
// not compared. The cast gives null for a null pointer or another kind of step, so both yield
// false.
bool TLayerPropUndo::SameTarget(const TCustomUndo* Other) const
{
    const auto* o = dynamic_cast<const TLayerPropUndo*>(Other);
    if (!o || o->Mask != Mask || o->Layers.size() != Layers.size())
        return false;
    for (size_t i = 0; i < Layers.size(); ++i)
        if (o->Layers[i].FrameIndex != Layers[i].FrameIndex || o->Layers[i].LayerIndex != Layers[i].LayerIndex)
            return false;
    return true;
}

// Writes the masked values to one layer. Undo passes SkipMissing, so a layer that is gone is
// passed over and the others are still restored; Redo does not, and a missing layer goes to
// RequireRealLayer. Restoring tells the alpha handling that old values are being put back.
void TLayerPropUndo::Apply(const TValues& Values, const TEntry& Entry, bool SkipMissing, bool Restoring)
{
    TFrame* f = Document->GetFrame(Entry.FrameIndex);
    TCustomLayer* l = f ? f->Layers->GetRealLayer(Entry.LayerIndex) : nullptr;
    if (!l) {
        if (SkipMissing)
            return;
        l = &RequireRealLayer(*Document, Entry.FrameIndex, Entry.LayerIndex);
    }
    if (Mask & LayerPropVisible)
        l->SetVisible(Values.Visible);
    if (Mask & LayerPropTransColor)
        l->SetTransColor(Values.TransColor);
    // Switching alpha on resets the opacity, so the switch goes first; taking the switch
    // back also gives back the opacity that switching it on replaced.
    if (Mask & LayerPropAlphaOn)
        l->SetAlphaOn(Values.AlphaOn);
    if ((Mask & LayerPropAlpha) || ((Mask & LayerPropAlphaOn) && Restoring))
        l->SetAlpha(Values.Alpha);
    if (Mask & LayerPropName)
        l->Name = Values.Name;
    if (Mask & LayerPropLock)
        l->SetLock(Values.Lock);
    l->SetDirty();
    f->Layers->UpdateComposite();
}

void TLayerPropUndo::Undo()
{
    for (const TEntry& e : Layers)
        Apply(e.Old, e, true, true);
}

void TLayerPropUndo::Redo()
{
    // Every layer gets the same New values, while Undo gives each one its own recorded values.
    for (const TEntry& e : Layers)
        Apply(New, e, false, false);
}

std::string TLayerToggleVisibleUndo::GetCaption() const { return CachedCaption(ucLayerReverseVisibility); }

// Flips every real layer of every frame. No old state is stored, because flipping twice gives the
// starting state, provided the layers have not changed in between.
void TLayerToggleVisibleUndo::Undo()
{
    for (int f = 0; f < Document->GetCount(); ++f) {
        TFastLayerList& s = *Document->GetFrame(f)->Layers;
        for (int i = 0; i < s.GetRealCount(); ++i) {
            TCustomLayer& l = *s.GetRealLayer(i);
            l.SetVisible(!l.Visible);
        }
        s.UpdateComposite();
    }
}

std::string TLayerToggleVisibleSameNameUndo::GetCaption() const
{
    return CachedCaption(ucLayerReverseVisibilityWithSameName);
}

void TLayerToggleVisibleSameNameUndo::Undo()
{
    const TCustomLayer& own = RequireRealLayer(*Document, FrameIndex, LayerIndex);
    // Name and new state are copied before the loop because the layer itself is among those
    // changed. Reading own.Visible inside the loop would give the opposite answer once that layer
    // had been set.
    const std::string name = own.Name;
    const bool visible = !own.Visible;
    for (int f = 0; f < Document->GetCount(); ++f) {
        TFastLayerList& s = *Document->GetFrame(f)->Layers;
        // The comparison is by exact name, and the layers found are set to one common state, not
        // flipped one by one.
        for (int i = 0; i < s.GetRealCount(); ++i)
            if (TCustomLayer& l = *s.GetRealLayer(i); l.Name == name)
                l.SetVisible(visible);
        s.UpdateComposite();
    }
}

}  // namespace kv
