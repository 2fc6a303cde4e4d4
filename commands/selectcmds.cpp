// The selection and area commands of the Edit menu.
#include "commands/selectcmds.h"

#include <array>

#include "editor/toolhost.h"
#include "services/kvsettings.h"
#include "shell/context.h"

namespace kv {

namespace {

// Selection mode ends when the selection became empty.
void EndWhenEmpty(TFastLayerList& L, TImageCommandHost& Host)
{
    if (L.Selection->Bounds.IsEmpty()) {
        L.SetSelectionActive(false);
        Host.ClearGuideLines();
    }
}

// The -1 in place of a layer index lifts from every layer, where LiftForCommand lifts from the
// current one.
bool LiftAll(TFastLayerList& L, TImageCommandHost& Host)
{
    return L.LiftSelection(-1, UseSecondColor, Host.GetSecondColor(), DupliSelection, true);
}

}  // namespace

bool SelectAll(const TCommandContext& C, TImageCommandHost& Host)
{
    TFastLayerList* L = C.ActiveLayers;
    if (!L || L->GetRealCount() == 0)
        return false;
    // The old selection and its floating content are settled before the new rectangle is set, so
    // nothing of them mixes with it.
    Host.ClearGuideLines();
    L->SetSelectionActive(false);
    L->CancelFloating();
    Host.BeginSelection();
    // The canvas size is read from the bottom real layer, which is why an empty stack is refused
    // above.
    const TCustomLayer& bottom = *L->GetRealLayer(0);
    L->Selection->SelectRect(TRect{0, 0, bottom.GetWidth(), bottom.GetHeight()});
    Host.RefreshView();
    return true;
}

bool SelectAllLayers(const TCommandContext& C, TImageCommandHost& Host)
{
    TFastLayerList* L = C.ActiveLayers;
    TFrameList* D = C.ActiveFrames;
    const TCustomLayer* cur = L ? L->GetLayer(C.CurLayerIndex) : nullptr;
    if (!cur || !D)
        return false;
    const int tool = Host.GetCurrentTool();
    // These four selection tools stay chosen; with any other tool BeginSelection is called.
    if (tool != ToolOvalSelection && tool != ToolLasso && tool != ToolMagicWand && tool != ToolSelectionByColor)
        Host.BeginSelection();
    // Three cases: without a selection the current layer's bounds are added, with floating content
    // the lift is undone, and a selection that does not float yet is used as it is.
    if (!L->SelectionActive) {
        L->Selection->AddRect(cur->GetBounds());
    } else if (L->IndexOfFloating(0) >= 0) {
        // The pending lift is taken back, so that every layer is lifted from where it was.
        if (TCustomUndo* step = D->GetLastUndo()) {
            // Undo puts the pixels back and deleting the step keeps it from being redone. This
            // expects the newest step to be the lift's own.
            step->Undo();
            D->DeleteLastUndo();
        }
        L->RemoveTemporaryLayers();
    }
    const bool done = LiftAll(*L, Host);
    Host.RefreshView();
    return done;
}

bool InvertSelection(const TCommandContext& C, TImageCommandHost& Host)
{
    TFastLayerList* L = C.ActiveLayers;
    if (!L || !L->SelectionActive)
        return false;
    // Remembered before DropFloating, because afterwards nothing floats and the choice to lift
    // again could not be made.
    const bool floated = L->IndexOfFloating(0) >= 0;
    L->DropFloating(floated);
    L->Selection->Invert();
    // Inverting a selection of the whole canvas leaves nothing, and an empty mask must not be
    // lifted.
    if (L->Selection->Bounds.IsEmpty())
        EndWhenEmpty(*L, Host);
    else if (floated)
        LiftAll(*L, Host);
    Host.RefreshView();
    return true;
}

bool ExpandSelection(const TCommandContext& C, TImageCommandHost& Host, bool Contract, int Pixels)
{
    TFastLayerList* L = C.ActiveLayers;
    // Only the mask is resized here, so the command is refused while content floats, as its pixels
    // would not follow.
    if (!L || !L->SelectionActive || L->IndexOfFloating(0) >= 0 || Pixels < 1)
        return false;
    // Larger amounts are cut, not refused: 5000 acts as 1000.
    Pixels = std::min(Pixels, 1000);
    if (Contract)
        L->Selection->Shrink(Pixels);
    else
        L->Selection->Expand(Pixels);
    EndWhenEmpty(*L, Host);
    Host.RefreshView();
    return true;
}

// The wide return type keeps -1 apart from every raw 32-bit pixel, 0xFFFFFFFF included.
int64_t PickColorAt(const TCommandContext& C, TPoint P, bool FromLayer)
{
    TFastLayerList* L = C.ActiveLayers;
    if (!L || P.X < 0 || P.Y < 0 || P.X >= L->GetWidth() || P.Y >= L->GetHeight())
        return -1;
    // Turns the canvas point into the layer's own coordinates, so with Left 10 a P.X of 25 reads
    // column 15; false when the layer does not cover the point.
    auto pixelOf = [&](const TCustomLayer& Layer, uint32_t& Value) {
        TDIBSurface* s = Layer.GetSurface();
        const int x = P.X - Layer.Left, y = P.Y - Layer.Top;
        if (!s || x < 0 || y < 0 || x >= s->Width || y >= s->Height)
            return false;
        Value = s->GetPixel(x, y);
        return true;
    };
    uint32_t value = 0;
    if (FromLayer) {
        const TCustomLayer* cur = L->GetLayer(C.CurLayerIndex);
        return cur && pixelOf(*cur, value) ? int64_t(value) : -1;
    }
    // Runs from the top layer down. Each visible layer covering the point overwrites value, which
    // leaves the lowest one's pixel if all are transparent there, or 0 if none covers it.
    for (int n = L->GetRealCount() - 1; n >= 0; --n) {
        const TCustomLayer& layer = *L->GetRealLayer(n);
        if (!layer.Visible || !pixelOf(layer, value))
            continue;
        if (layer.HasAlpha()) {
            TDIBSurface* a = layer.GetSurface()->GetAlphaPlane();
            // Any alpha other than 0 counts as visible, however faint.
            if (a && a->GetPixel(P.X - layer.Left, P.Y - layer.Top) != 0)
                return value;
        } else if (TPixelKey(value) != layer.GetTransColor())
            return value;
    }
    return value;
}

int MoveCommandOfTag(int Tag)
{
    // The tag is the index: 0..3 give the one-pixel moves and 4..9 the alignments, so tag 4 gives
    // 188.
    static constexpr std::array<uint8_t, 10> commands = {4, 5, 6, 7, 188, 189, 190, 191, 192, 193};
    return Tag >= 0 && Tag < int(commands.size()) ? commands[size_t(Tag)] : -1;
}

bool MoveSelection(const TCommandContext& C, TImageCommandHost& Host, int Command, TRect& Moved)
{
    TFastLayerList* L = C.ActiveLayers;
    if (!L || !L->SelectionActive)
        return false;
    if (!LiftForCommand(C, Host) || CheckLayerLocked(C, true))
        return false;
    TRect r;
    if (!L->GetFloatingRect(r))
        return false;
    const int w = r.Width(), h = r.Height(), cw = L->GetWidth(), ch = L->GetHeight();
    // Starts from the present corner, so each command changes one coordinate and keeps the other.
    TPoint to{r.Left, r.Top};
    switch (Command) {
    case 4: --to.X; break;
    case 5: ++to.X; break;
    case 6: --to.Y; break;
    case 7: ++to.Y; break;
    case 188: to.X = 0; break;
    // Integer division drops the half pixel toward zero: canvas 100 and width 35 give 32, and
    // width 131 gives -15.
    case 189: to.X = (cw - w) / 2; break;
    case 190: to.X = cw - w; break;
    case 191: to.Y = 0; break;
    case 192: to.Y = (ch - h) / 2; break;
    case 193: to.Y = ch - h; break;
    default: return false;
    }
    const TRect next{to.X, to.Y, to.X + w, to.Y + h};
    // One pixel at a time the selection may go to the edge, not off the canvas altogether.
    if (Command <= 7 && IntersectRect(next, TRect{0, 0, cw, ch}).IsEmpty())
        return false;
    if (!L->SetFloatingRect(next))
        return false;
    // Moved is written only on success; after a false return it still holds the caller's value.
    Moved = next;
    Host.RefreshView();
    return true;
}

}  // namespace kv
