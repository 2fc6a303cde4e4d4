// Combining layers: the rules, the frames' parts and the recorded step.
#include "commands/combinelayers.h"

#include <algorithm>

#include "document/cgs.h"
#include "document/cgs_undos.h"

namespace kv {

namespace {

int VisibleCount(const TFastLayerList& Stack)
{
    int n = 0;
    for (int i = 0; i < Stack.GetRealCount(); ++i)
        n += Stack.GetRealLayer(i)->Visible ? 1 : 0;
    return n;
}

}  // namespace

bool CanCombineVisible(const TFastLayerList* Stack)
{
    return Stack && !Stack->SelectionActive && VisibleCount(*Stack) >= 2;
}

bool CanCombineDown(const TFastLayerList* Stack, int CurRow, int MarkedCount)
{
    // Row 0 is refused because it has no layer below it to combine with.
    if (!Stack || Stack->SelectionActive || CurRow <= 0 || CurRow >= Stack->GetRealCount() || MarkedCount != 1)
        return false;
    return Stack->GetRealLayer(CurRow)->Visible && Stack->GetRealLayer(CurRow - 1)->Visible;
}

std::unique_ptr<TLayerCombineUndo> MakeCombineStep(TFrameList& Document, int CurFrame, int CurRow,
                                                   const std::vector<int>& Marked, bool Down,
                                                   const TCombineOptions& Options)
{
    TFrame* cur = Document.PeekFrame(CurFrame);
    const TCustomLayer* layer = cur ? cur->Layers->GetRealLayer(CurRow) : nullptr;
    if (!layer)
        return nullptr;
    // A single marked frame counts like none: the current frame is taken, even if the mark is on
    // another.
    const std::vector<int> frames = Marked.size() >= 2 ? Marked : std::vector<int>{CurFrame};
    // Frames must be in range and strictly ascending, so duplicates are refused as well: 1, 3, 3
    // gives no step.
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i] < 0 || frames[i] >= Document.GetCount() || (i > 0 && frames[i] <= frames[i - 1]))
            return nullptr;
    if (Down && (frames.size() != 1 || !CanCombineDown(cur->Layers.get(), CurRow, 1)))
        return nullptr;
    // The step works with indexes into the whole stack, temporary layers included, so the row is
    // converted first.
    const int curIndex = cur->Layers->IndexOfRealLayer(CurRow);
    const bool alpha = Options.MakeAlpha && Document.GetBpp() > 8;
    std::unique_ptr<TLayerCombineUndo> step = Down ? std::make_unique<TLayerCombineDownUndo>(&Document, alpha)
                                                   : std::make_unique<TLayerCombineUndo>(&Document, alpha);
    for (const int f : frames) {
        const TFastLayerList& s = *Document.PeekFrame(f)->Layers;
        if (Down) {
            TCombineLayerData& d = step->AddFrame(f);
            d.Index = curIndex;
            d.Indexes = {curIndex - 1, curIndex};
            continue;
        }
        // An unsuitable frame is passed over without refusing the others; only when no frame is
        // left is there no step.
        if (s.SelectionActive || VisibleCount(s) < 2)
            continue;
        TCombineLayerData& d = step->AddFrame(f);
        // The target is the layer of the same name nearest to the current index, or 0 when there
        // is none. If that layer is hidden, the lowest visible one replaces it: with 1 and 3
        // visible and the name found at 2, Index becomes 1 and Indexes 1, 3.
        d.Index = std::max(0, s.IndexOfNameNearest(layer->Name, curIndex));
        if (!s.GetLayer(d.Index)->Visible)
            for (int i = 0; i < s.GetCount(); ++i)
                if (!s.GetLayer(i)->Temporary && s.GetLayer(i)->Visible) {
                    d.Index = i;
                    break;
                }
        for (int i = 0; i < s.GetCount(); ++i)
            if (!s.GetLayer(i)->Temporary && s.GetLayer(i)->Visible)
                d.Indexes.push_back(i);
    }
    if (step->Frames.empty())
        return nullptr;
    // The originals are saved while they are still in the stack, before CombineLayers runs the
    // step.
    if (Options.DeleteOriginals)
        step->SaveCombinedLayers();
    return step;
}

int CombineLayers(TFrameList& Document, int CurFrame, int CurRow, const std::vector<int>& Marked, bool Down,
                  const TCombineOptions& Options)
{
    std::unique_ptr<TLayerCombineUndo> step = MakeCombineStep(Document, CurFrame, CurRow, Marked, Down, Options);
    if (!step)
        return -1;
    // The name is copied before the step runs, since the layer it comes from may be gone
    // afterwards. It then serves to find the result.
    const std::string name =
        Options.DeleteOriginals ? Document.PeekFrame(CurFrame)->Layers->GetRealLayer(CurRow)->Name : "Combined";
    PushAndRedo(Document, std::move(step));
    const TFastLayerList& s = *Document.PeekFrame(CurFrame)->Layers;
    const int index = s.IndexOfName(name);
    // The stack index is turned back into a row. A name that is not found gives row 0, as -1
    // already means that nothing was combined.
    return index >= 0 ? std::max(0, s.RealIndexOf(s.GetLayer(index))) : 0;
}

}  // namespace kv
