// The undo history of a document: the step base class with its temporary files, the
// history rules of TFrameList, and the drawing and alpha-plane steps.
#include <atomic>
#include <unistd.h>

#include "document/cgs.h"
#include "platform/classes.h"
#include "services/kvmodules.h"

namespace kv {

namespace {

// Keeps a document's history as one list and a position: steps below UndoPosition can be undone,
// those from it on can be redone, and adding a step discards the latter. Undo and Redo run the
// step next to the position, move the position, then refresh the flags and notify. Steps look up
// their frame and layer by index when they run, so they depend on being run in history order. The
// pixel and alpha steps hold the other version of the data and exchange it with the layer's, so
// one routine serves both directions.
std::atomic<uint64_t> nextUndoIdentity{0};

// The layer stack a layer belongs to, or null.
TFastLayerList* StackOf(const TCustomLayer& Layer) { return dynamic_cast<TFastLayerList*>(Layer.Owner); }

}  // namespace

// ---- TCustomUndo ------------------------------------------------------------------------

TCustomUndo::TCustomUndo(TFrameList* ADocument) : Document(ADocument), Identity(++nextUndoIdentity) {}

// Only files that WriteTempFile finished are listed, so dropping a step from the history also
// removes its files from disk.
TCustomUndo::~TCustomUndo()
{
    for (const std::string& name : tempFiles_)
        ::unlink(name.c_str());
}

std::string TCustomUndo::GetCaption() const { return std::string(); }
void TCustomUndo::Undo() {}
void TCustomUndo::Redo() {}
TUndoChanges TCustomUndo::GetChanges() const { return 0; }

TFrame* TCustomUndo::GetFrame() const { return Document ? Document->GetFrame(FrameIndex) : nullptr; }

void TCustomUndo::SetFrame(const TFrame& Frame) { FrameIndex = Document ? Document->IndexOf(&Frame) : -1; }

// Resolved anew at each call instead of keeping a pointer: undoing a deletion can put a newly
// created layer object in the old one's place.
TCustomLayer* TCustomUndo::GetLayer() const
{
    const TFrame* f = GetFrame();
    return f ? f->Layers->GetRealLayer(LayerIndex) : nullptr;
}

void TCustomUndo::SetLayer(const TCustomLayer& Layer)
{
    const TFastLayerList* s = StackOf(Layer);
    FrameIndex = s && Document ? Document->IndexOfLayerList(s) : -1;
    LayerIndex = 0;
    if (!s)
        return;
    // Temporary layers are not counted, so the index stays right when they come and go. In a stack
    // of real, temporary, real, the third layer has stack index 2 but LayerIndex 1.
    const int index = s->IndexOf(&Layer);
    for (int i = 0; i < index; ++i)
        if (!s->GetLayer(i)->Temporary)
            ++LayerIndex;
}

std::string TCustomUndo::GetTempFileName(int Index) const
{
    // Identity 26 gives "1A.und", or "1A_3.und" with Index 3. WorkDir is prefixed as it is, with
    // no separator added.
    const std::string id = Format("%llX", static_cast<unsigned long long>(Identity));
    return Index < 0 ? WorkDir + id + ".und" : WorkDir + id + Format("_%d.und", Index);
}

void TCustomUndo::WriteTempFile(const std::function<void(TStream&)>& Write, int Index)
{
    if (WorkDir.empty())
        throw EWriteError("No work folder for the undo files");
    ForcePrivateFolder(WorkDir);
    const std::string name = GetTempFileName(Index);
    // A link planted under the step's name is replaced, never followed.
    SaveFileSafely(name, Write, 0600, TLinkMode::Replace);
    // Reached only when the save succeeded; a step that rewrites its file at each undo still lists
    // the name once.
    if (std::find(tempFiles_.begin(), tempFiles_.end(), name) == tempFiles_.end())
        tempFiles_.push_back(name);
}

std::unique_ptr<TStream> TCustomUndo::OpenTempFile(int Index) const
{
    return std::make_unique<TFileStream>(GetTempFileName(Index), TFileMode::fmOpenRead);
}

// ---- The history of TFrameList ------------------------------------------------------------

void TFrameList::FreeStep(size_t Index)
{
    // The handler runs while the step is still alive and in the list. UndoPosition is left to the
    // caller to adjust.
    if (OnUndoDelete)
        OnUndoDelete(this, UndoList[Index].get());
    UndoList.erase(UndoList.begin() + std::ptrdiff_t(Index));
}

void TFrameList::AddUndo(std::unique_ptr<TCustomUndo> Step)
{
    if (!Step)
        return;
    // Frees the redoable steps from the back, so the remaining indexes stay valid: with 5 steps
    // and position 3, indexes 4 and 3 go.
    for (size_t i = UndoList.size(); i > size_t(UndoPosition); --i)
        FreeStep(i - 1);
    TCustomUndo* step = Step.get();
    UndoList.push_back(std::move(Step));
    UndoPosition = GetUndoCount();
    Modified = true;
    ++ChangeCount;
    // At least the step just pushed stays, whatever the limit says.
    if (GetUndoCount() > std::max(UndoMax, 1)) {
        // The oldest step goes, so the later ones move down by one and the position with them. The
        // document's first state is now out of reach, which is why HistoryTruncated keeps Modified
        // true even at position 0.
        FreeStep(0);
        --UndoPosition;
        HistoryTruncated = true;
    }
    if (OnUndoAdd)
        OnUndoAdd(this, step);
}

void TFrameList::AddLayerUndo(std::unique_ptr<TCustomUndo> Step, const TCustomLayer& Layer)
{
    Step->SetLayer(Layer);
    AddUndo(std::move(Step));
}

// Call this before the pixels change, since the step takes them from the layer here. A rectangle
// wholly outside the layer adds no step.
void TFrameList::AddDrawUndo(const TRect& R, const TCustomLayer& Layer, const std::string& Caption)
{
    const TRect clipped = IntersectRect(R, TRect{0, 0, Layer.GetWidth(), Layer.GetHeight()});
    if (!clipped.IsEmpty())
        AddUndo(std::make_unique<TDrawUndo>(this, Layer, clipped, Caption));
}

void TFrameList::AfterStep()
{
    if (TFrame* f = PeekFrame(ActiveIndex))
        f->Layers->Dirty = true;
    Modified = HistoryTruncated || UndoPosition > 0;
}

void TFrameList::Undo(TUndoChanges& Changes)
{
    Changes = 0;
    if (UndoPosition <= 0 || UndoPosition > GetUndoCount())
        return;
    TCustomUndo& step = *UndoList[size_t(UndoPosition - 1)];
    // The position moves only once the step has succeeded, so a failed step can be retried.
    step.Undo();
    --UndoPosition;
    Changes = step.GetChanges();
    AfterStep();
    if (OnUndo)
        OnUndo(this, UndoPosition);
}

void TFrameList::Redo(TUndoChanges& Changes)
{
    Changes = 0;
    if (UndoPosition < 0 || UndoPosition >= GetUndoCount())
        return;
    // The position is also the index of the next step to redo: at position 2, Undo runs step 1 and
    // Redo runs step 2.
    TCustomUndo& step = *UndoList[size_t(UndoPosition)];
    step.Redo();
    Changes = step.GetChanges();
    ++UndoPosition;
    AfterStep();
    if (OnRedo)
        OnRedo(this, UndoPosition);
}

void TFrameList::UndoGroup(TUndoChanges& Changes)
{
    Changes = 0;
    const TCustomUndo* last = GetLastUndo();
    if (!last)
        return;
    // A run of neighbouring steps with equal captions counts as one action. With captions A, B, B
    // and position 3, two steps are undone and the position ends at 1.
    const std::string caption = last->GetCaption();
    do
        Undo(Changes);
    while (UndoPosition > 0 && UndoList[size_t(UndoPosition - 1)]->GetCaption() == caption);
}

void TFrameList::RedoGroup(TUndoChanges& Changes)
{
    Changes = 0;
    if (UndoPosition >= GetUndoCount())
        return;
    const std::string caption = UndoList[size_t(UndoPosition)]->GetCaption();
    do
        Redo(Changes);
    while (UndoPosition < GetUndoCount() && UndoList[size_t(UndoPosition)]->GetCaption() == caption);
}

bool TFrameList::CanUndo() const
{
    const TFrame* f = PeekFrame(ActiveIndex);
    if (!f)
        return UndoPosition > 0;
    // While a selection is active in the current frame, neither undo nor redo is offered.
    return !f->Layers->SelectionActive && UndoPosition >= 1;
}

bool TFrameList::CanRedo() const
{
    const TFrame* f = PeekFrame(ActiveIndex);
    if (!f)
        return UndoPosition < GetUndoCount();
    return !f->Layers->SelectionActive && UndoPosition < GetUndoCount();
}

// Drops the step before the position without running it, so the document keeps its present
// content.
void TFrameList::DeleteLastUndo()
{
    if (UndoPosition <= 0 || UndoPosition > GetUndoCount())
        return;
    --UndoPosition;
    FreeStep(size_t(UndoPosition));
    Modified = HistoryTruncated || !UndoList.empty();
    --ChangeCount;
}

void TFrameList::ClearUndo()
{
    // The steps go without OnUndoDelete being called, and Modified keeps its value.
    UndoList.clear();
    UndoPosition = 0;
    HistoryTruncated = false;
    ChangeCount = 0;
}

TCustomUndo* TFrameList::GetUndo(int Index) const
{
    return Index >= 0 && Index < GetUndoCount() ? UndoList[size_t(Index)].get() : nullptr;
}

TCustomUndo* TFrameList::GetLastUndo() const { return GetUndo(UndoPosition - 1); }

int TFrameList::IndexOfUndo(const TCustomUndo* Step) const
{
    for (size_t i = 0; i < UndoList.size(); ++i)
        if (UndoList[i].get() == Step)
            return int(i);
    return -1;
}

// ---- Pixel steps -----------------------------------------------------------------------

namespace {

// The layer of a step with its surface; raises when the document no longer has it.
TDIBSurface& StepSurface(const TCustomUndo& Step, TCustomLayer*& Layer)
{
    // Checked before the callers touch any pixels, so a missing layer leaves both the document and
    // the step as they were.
    Layer = Step.GetLayer();
    TDIBSurface* s = Layer ? Layer->GetSurface() : nullptr;
    if (!s)
        throw EInvalidGraphicOperation(
            Format("The layer of the undo step (frame %d, layer %d) is missing", Step.FrameIndex, Step.LayerIndex));
    return *s;
}

// The same size and row layout, so that one's store can stand in for the other's pixels.
bool SameLayout(const TDIB& A, const TDIB& B)
{
    return A.Width == B.Width && A.Height == B.Height && A.BitCount == B.BitCount && A.RowStep == B.RowStep &&
           A.ImageChannelFormat == B.ImageChannelFormat && A.ColorTable == B.ColorTable;
}

}  // namespace

TDrawUndo::TDrawUndo(TFrameList* ADocument, const TCustomLayer& Layer, const TRect& R, const std::string& ACaption)
    : TCustomUndo(ADocument), Saved(std::make_unique<TDIBSurface>()), SavedLeft(R.Left), SavedTop(R.Top),
      Caption(ACaption)
{
    SetLayer(Layer);
    const TDIBSurface* s = Layer.GetSurface();
    if (!s)
        return;
    if (R == TRect{0, 0, s->Width, s->Height} && !s->GetEmpty()) {
        // The whole layer: the step shares its pixels, which the layer's first change copies.
        ShareSurface(*Saved, *s);
        return;
    }
    Saved->AssignRect(*s, R, true);
}

void TDrawUndo::Crop(const TRect& R)
{
    // Worked in layer coordinates, then shifted into those of Saved. With 10,10..50,50 saved and R
    // 30,0..100,40, keep is 30,10..50,40, copied from 20,0..40,30 of Saved.
    const TRect saved{SavedLeft, SavedTop, SavedLeft + Saved->Width, SavedTop + Saved->Height};
    const TRect keep = IntersectRect(R, saved);
    // An empty Saved turns Undo and Redo into no-ops for this step.
    if (keep.IsEmpty()) {
        Saved->Clear();
        SavedLeft = R.Left;
        SavedTop = R.Top;
        return;
    }
    if (keep == saved)
        return;
    auto cropped = std::make_unique<TDIBSurface>();
    cropped->SetAllowSwap(Saved->GetAllowSwap());
    cropped->AssignRect(*Saved,
                        TRect{keep.Left - SavedLeft, keep.Top - SavedTop, keep.Right - SavedLeft, keep.Bottom - SavedTop},
                        true);
    Saved = std::move(cropped);
    SavedLeft = keep.Left;
    SavedTop = keep.Top;
}

void TDrawUndo::Undo()
{
    TCustomLayer* layer = nullptr;
    TDIBSurface& s = StepSurface(*this, layer);
    if (Saved->GetEmpty())
        return;
    auto current = std::make_unique<TDIBSurface>();
    current->SetAllowSwap(false);
    if (SavedLeft == 0 && SavedTop == 0 && SameLayout(*Saved, s)) {
        // The whole layer in the same layout: the two exchange their pixel stores.
        ShareSurface(*current, s);
        s.Assign(Saved.get());
    } else {
        // The layer's present pixels must be taken before the saved ones are drawn over them; they
        // become the redo data.
        current->AssignRect(s, TRect{SavedLeft, SavedTop, SavedLeft + Saved->Width, SavedTop + Saved->Height}, true);
        s.DrawDIB(SavedLeft, SavedTop, *Saved);
    }
    if (Saved->HasAlphaPlane() && s.HasAlphaPlane())
        s.GetAlphaPlane()->DrawDIB(SavedLeft, SavedTop, *Saved->GetAlphaPlane());
    layer->SetDirty();
    if (TFastLayerList* stack = StackOf(*layer))
        stack->UpdateComposite();
    // Replaced last, so an exception in the lines above leaves the saved pixels in the step.
    Saved = std::move(current);
}

TAlphaUndo::TAlphaUndo(TFrameList* ADocument, const TCustomLayer& Layer, const std::string& ACaption)
    : TCustomUndo(ADocument), Caption(ACaption)
{
    SetLayer(Layer);
    // A null SavedAlpha is a state of its own: the layer had no alpha plane, and undo removes the
    // one it finds.
    if (const TDIBSurface* s = Layer.GetSurface(); s && s->HasAlphaPlane()) {
        SavedAlpha = std::make_unique<TDIB>();
        s->CopyAlphaPlaneTo(*SavedAlpha);
    }
}

void TAlphaUndo::Undo()
{
    TCustomLayer* layer = nullptr;
    TDIBSurface& s = StepSurface(*this, layer);
    std::unique_ptr<TDIB> current;
    if (s.HasAlphaPlane()) {
        current = std::make_unique<TDIB>();
        s.CopyAlphaPlaneTo(*current);
    }
    if (SavedAlpha) {
        // The layer may have no plane at this point, so one is made before the saved values are
        // loaded.
        s.CreateAlphaPlane();
        s.LoadAlphaPlane(*SavedAlpha);
    } else
        s.FreeAlphaPlane();
    SavedAlpha = std::move(current);
    layer->SetDirty();
}

}  // namespace kv
