// The frame commands on documents.
#include "commands/framecmds.h"

#include <algorithm>

#include "commands/panelevents.h"
#include "document/cgs.h"
#include "document/cgs_undos.h"
#include "services/kvheader.h"
#include "services/kvsettings.h"

namespace kv {

namespace {

// The marks as the strip gives them, checked: ascending, each once, each a frame.
bool ValidMarks(const TFrameList& Document, const std::vector<int>& Marked)
{
    // Strictly ascending marks make front() and back() the lowest and highest frame and size() the
    // number of distinct frames, which the delete and reverse checks count on. An empty list is
    // refused too.
    for (size_t i = 0; i < Marked.size(); ++i)
        if (Marked[i] < 0 || Marked[i] >= Document.GetCount() || (i > 0 && Marked[i] <= Marked[i - 1]))
            return false;
    return !Marked.empty();
}

}  // namespace

TNewFrameValues NewFrameValues(TFrameList& Document, int CurFrame, bool Duplicate)
{
    TNewFrameValues v;
    if (Duplicate) {
        if (const TFrame* f = Document.PeekFrame(CurFrame)) {
            v.Name = HasFrameNumberPlaceholder(f->Name) ? f->Name : "Copy_" + f->Name;
            v.Delay = f->Delay;
            v.TransColor = f->TransColor;
            v.Disposal = f->Disposal;
        }
        // When CurFrame names no frame, v keeps the struct's defaults with an empty name.
        return v;
    }
    v.Name = DefFrameName;
    v.Delay = DefDelay;
    return v;
}

int NewFrameIndex(const TFrameList& Document, int CurFrame, TFrameInsert Where)
{
    switch (Where) {
    case TFrameInsert::Left: return CurFrame;
    // The result is not range-checked here; InsertNewFrame does that against the document.
    case TFrameInsert::Right: return CurFrame + 1;
    default: return Document.GetCount();
    }
}

bool InsertNewFrame(TFrameList& Document, int CurFrame, int Index, bool Duplicate, const TNewFrameValues& Values)
{
    // Index may equal the frame count, which appends; a document without frames is refused even
    // for index 0.
    if (Index < 0 || Index > Document.GetCount() || Document.GetCount() == 0)
        return false;
    if (Duplicate) {
        if (!Document.PeekFrame(CurFrame))
            return false;
        PushAndRedo(Document, std::make_unique<TFrameDupliUndo>(&Document, Index, CurFrame, Values.Name,
                                                                 Values.TransColor, Values.Delay, Values.Disposal));
    } else {
        PushAndRedo(Document, std::make_unique<TFrameAddUndo>(&Document, Index, Values.Name, Values.TransColor,
                                                               Values.Delay, Values.Disposal));
    }
    return true;
}

bool FramesDeletable(const TFrameList& Document, const std::vector<int>& Marked)
{
    return Document.GetCount() > 1 && int(Marked.size()) < Document.GetCount();
}

int DeleteMarkedFrames(TFrameList& Document, const std::vector<int>& Marked, int CurFrame)
{
    // FramesDeletable alone accepts an empty or out-of-range mark list, so ValidMarks has to pass
    // as well.
    if (!ValidMarks(Document, Marked) || !FramesDeletable(Document, Marked))
        return -1;
    auto step = std::make_unique<TFrameDelUndo>(&Document, std::vector<int32_t>(Marked.begin(), Marked.end()));
    PushAndRedo(Document, std::move(step));
    // The count is read after the deletion: with 5 frames, marks 3 and 4 and CurFrame 4, 3 frames
    // remain and frame 2 becomes current.
    const int current = std::min(Document.GetCount() - 1, std::max(0, CurFrame));
    Document.SetActiveIndex(current);
    return current;
}

bool CanReverseFrames(const TFrameList& Document, const std::vector<int>& Marked, int& First, int& Last)
{
    First = Last = 0;
    if (!ValidMarks(Document, Marked))
        return false;
    First = Marked.front();
    Last = Marked.back();
    // The marks are ascending and unique here, so the span equals their number only without gaps:
    // 2, 3, 4 gives 3 = 3, while 2, 4 gives 3 against 2. First and Last stay set even when this is
    // false.
    return First < Last && Last - First + 1 == int(Marked.size());
}

bool ReverseMarkedFrames(TFrameList& Document, const std::vector<int>& Marked)
{
    int first = 0, last = 0;
    if (!CanReverseFrames(Document, Marked, first, last))
        return false;
    PushAndRedo(Document, std::make_unique<TFrameReverseUndo>(&Document, first, last));
    return true;
}

int StepFrameIndex(const TFrameList& Document, int CurFrame, bool Next, bool Loop)
{
    const int count = Document.GetCount();
    if (CurFrame < 0 || CurFrame >= count)
        return -1;
    // Adding count before the modulo keeps the left side from going negative: from frame 0 of 4,
    // previous is (0 + 4 - 1) % 4 = 3. A single frame has nowhere to go, even in a loop.
    if (Loop)
        return count > 1 ? (Next ? (CurFrame + 1) % count : (CurFrame + count - 1) % count) : -1;
    if (Next)
        return CurFrame < count - 1 ? CurFrame + 1 : -1;
    return CurFrame > 0 ? CurFrame - 1 : -1;
}

bool PasteClipboardFrames(TFrameList& Document, int Kind, const std::string& Caption, int& Index, int& Count)
{
    Index = Count = 0;
    TFrameListHeader header{};
    int w = 0, h = 0, bpp = 0;
    // The trial run passes -1 as the index and decides before the undo step is pushed, so a
    // refused paste leaves no step behind.
    const int trial = Kind == 2 ? Document.PasteFramesOver(-1, w, h, bpp) : Document.PasteFrames(-1, header, false, false);
    if (trial <= 0)
        return false;
    Document.AddUndo(std::make_unique<TFrameAllUndo>(&Document, Caption));
    // Kept to recognise this step again if the paste throws.
    TCustomUndo* step = Document.GetLastUndo();
    // Only Kind 1 starts after the active frame; the clamp turns a negative active index into a
    // valid position.
    Index = std::clamp(Document.GetActiveIndex() + (Kind == 1 ? 1 : 0), 0, Document.GetCount());
    const int before = Document.GetCount();
    try {
        const int pasted =
            Kind == 2 ? Document.PasteFramesOver(Index, w, h, bpp) : Document.PasteFrames(Index, header, false, false);
        // Merge counts by the document's growth, so 5 frames becoming 7 gives 2; the other kinds
        // use the returned number, with a negative one taken as 0.
        Count = Kind == 2 ? Document.GetCount() - before : std::max(0, pasted);
    } catch (...) {
        // The step is dropped only while it is still the last, so that no other step is removed in
        // its place; the exception then goes on to the caller.
        if (Document.GetLastUndo() == step)
            Document.DeleteLastUndo();
        throw;
    }
    return true;
}

}  // namespace kv
