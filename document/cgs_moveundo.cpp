// The undo steps of floating-selection moves: the lifted area before the lift and the area
// the floating content was merged into.
#include "document/cgs.h"
#include "services/kvcommands.h"
#include "services/langs.h"

namespace kv {

namespace {

std::string MoveCaption()
{
    return LangManager ? LangManager->GetTextWithCategory("ActionName", "EditPasteMove", ccEdit) : "EditPasteMove";
}

}  // namespace

// Must be made before the area is lifted, as Before is taken here. An empty R leaves Before null,
// and undo and redo then skip that part.
TMoveUndo::TMoveUndo(TFrameList* ADocument, const TCustomLayer& Layer, const TRect& R) : TCustomUndo(ADocument)
{
    SetLayer(Layer);
    if (!R.IsEmpty())
        Before = std::make_unique<TDrawUndo>(ADocument, Layer, R, std::string());
}

std::string TMoveUndo::GetCaption() const { return MoveCaption(); }

// Takes the steps back in reverse. Where the two areas overlap, the lifted area's earlier pixels
// must be the last ones restored.
void TMoveUndo::Undo()
{
    if (After)
        After->Undo();
    if (Before)
        Before->Undo();
}

void TMoveUndo::Redo()
{
    if (Before)
        Before->Redo();
    if (After)
        After->Redo();
}

void TMoveUndo::SetTarget(const TRect& R)
{
    TCustomLayer* layer = GetLayer();
    if (!layer)
        return;
    // Only the part on the layer is kept: on a 100 x 80 layer, 90, 70 to 120, 100 becomes 90, 70
    // to 100, 80. With nothing left, After stays as it was.
    const TRect clipped = IntersectRect(R, TRect{0, 0, layer->GetWidth(), layer->GetHeight()});
    if (!clipped.IsEmpty())
        After = std::make_unique<TDrawUndo>(Document, *layer, clipped, std::string());
}

TMoveAllUndo::TMoveAllUndo(TFrameList* ADocument, const TFrame& Frame, const TRect& R) : TCustomUndo(ADocument)
{
    SetFrame(Frame);
    const TFastLayerList& stack = *Frame.Layers;
    for (int i = 0; i < stack.GetCount(); ++i) {
        const TCustomLayer& layer = *stack.GetLayer(i);
        // Hidden layers take part only when LayerEditInvisibleLayer is 1.
        if (!layer.Temporary && (layer.Visible || LayerEditInvisibleLayer == 1))
            Steps.push_back(std::make_unique<TMoveUndo>(ADocument, layer, R));
    }
}

std::string TMoveAllUndo::GetCaption() const { return MoveCaption(); }

// Two passes, so that every target area is undone before any lifted area, as in TMoveUndo::Undo
// but across the whole stack.
void TMoveAllUndo::Undo()
{
    for (auto& s : Steps)
        if (s->After)
            s->After->Undo();
    for (auto& s : Steps)
        if (s->Before)
            s->Before->Undo();
}

void TMoveAllUndo::Redo()
{
    for (auto& s : Steps)
        if (s->Before)
            s->Before->Redo();
    for (auto& s : Steps)
        if (s->After)
            s->After->Redo();
}

void TMoveAllUndo::SetTarget(const TRect& R)
{
    if (Steps.empty())
        return;
    const TCustomLayer* first = Steps.front()->GetLayer();
    if (!first)
        return;
    // The first step's layer stands for the size of them all; SetTarget of each step clips again
    // to its own layer.
    const TRect clipped = IntersectRect(R, TRect{0, 0, first->GetWidth(), first->GetHeight()});
    if (clipped.IsEmpty())
        return;
    for (auto& s : Steps)
        s->SetTarget(clipped);
}

}  // namespace kv
