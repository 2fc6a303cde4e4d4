// What the selection tools do to the selection and to the floating selection.
#include "editor/selecttools.h"

#include <cmath>
#include <cstdlib>

#include "document/cgs.h"
#include "platform/pascal.h"
#include "services/kvsettings.h"

namespace kv {

namespace {

// Turns the selection tools' presses, drags and releases into changes of the selection and of the
// floating content. Connect hooks the object into the tool input; then Make serves single presses,
// Drag acts on each move by its state, and End completes the gesture. Moving, resizing and
// rotating share one pattern: work out the target, lift the selected pixels only if nothing floats
// yet and the target differs, then update the floating content and refresh. The freehand path and
// the dash flags carry over between calls, and Drag advances Input.DragStart along the lasso.
bool LeftEdge(TSelectionHit H)
{
    return H == TSelectionHit::TopLeft || H == TSelectionHit::BottomLeft || H == TSelectionHit::Left;
}
bool RightEdge(TSelectionHit H)
{
    return H == TSelectionHit::TopRight || H == TSelectionHit::BottomRight || H == TSelectionHit::Right;
}
bool TopEdge(TSelectionHit H)
{
    return H == TSelectionHit::TopLeft || H == TSelectionHit::TopRight || H == TSelectionHit::Top;
}
bool BottomEdge(TSelectionHit H)
{
    return H == TSelectionHit::BottomLeft || H == TSelectionHit::BottomRight || H == TSelectionHit::Bottom;
}

}  // namespace

TRect FitCornerToAspect(const TRect& R, TSelectionHit Corner, int W, int H)
{
    if (W <= 0 || H <= 0)
        return R;
    int64_t w = int64_t(R.Right) - R.Left, h = int64_t(R.Bottom) - R.Top;
    // Equal sides need no scaling: the result is a square on the shorter side.
    if (W == H)
        w = h = std::min(w, h);
    else {
        // Scales are 16.16 fixed point in 64 bits, and the smaller one wins, so the result stays
        // inside R. For 100 x 60 and an aspect of 200 x 100, sx = 32768 and sy = 39321, so the
        // height becomes 100 * 32768 / 65536 = 50.
        const int64_t sx = w * 65536 / W, sy = h * 65536 / H;
        if (sx < sy)
            h = H * sx / 65536;
        else
            w = W * sy / 65536;
    }
    TRect r = R;
    // The edge opposite the dragged one stays as the anchor. In that example with Top 0 and Bottom
    // 60, dragging the top-left corner moves Top to 10, while dragging the bottom-right one moves
    // Bottom to 50.
    if (LeftEdge(Corner))
        r.Left = int(r.Right - w);
    else
        r.Right = int(r.Left + w);
    if (TopEdge(Corner))
        r.Top = int(r.Bottom - h);
    else
        r.Bottom = int(r.Top + h);
    return r;
}

double SelectionAngle(const TPoint& P, const TPoint& C, double Offset, bool Snap)
{
    // X comes first in atan2, so with Y growing downwards a pointer straight below C gives 0
    // degrees and one to its right gives 90. Offset is in radians and must be added before the
    // conversion.
    double a = (std::atan2(double(P.X - C.X), double(P.Y - C.Y)) + Offset) * 57.295779513082320877;
    if (a < 0)
        a += 360;
    // Whole-number division drops the remainder, so 100 and 134 both snap to 90.
    if (Snap)
        a = double(Round(a) / 45 * 45);
    return a;
}

void TSelectionTools::Connect()
{
    TToolWindowHooks& h = Input.Hooks;
    h.MakeSelection = [this](int Tool, const TPoint& P) { Make(Tool, P); };
    h.DragSelection = [this](uint8_t State, const TPoint& P, unsigned Shift) { Drag(State, P, Shift); };
    h.EndSelection = [this](uint8_t State, int Tool, const TPoint& P) { End(State, Tool, P); };
    h.FinishFloating = [this] { FinishFloating(true, true); };
    Input.Tools.LassoBand = [this](TOverLayer& Over) { DrawVertexBand(Over); };
}

void TSelectionTools::StampDashDot(TCustomLayer& Layer, int X, int Y)
{
    // A skipped point does not flip the colour, so the alternation runs on unbroken across the
    // joint of two segments.
    if (DashSkip) {
        DashSkip = false;
        return;
    }
    const bool white = DashWhite;
    // The colour flips even for points off the surface, so clipping does not shift the dashes that
    // remain visible.
    DashWhite = !DashWhite;
    if (TDIBSurface* s = Layer.GetSurface(); s && X >= 0 && Y >= 0 && X < s->Width && Y < s->Height)
        s->SetPixel(X, Y, white ? s->RGBToPixel(255, 255, 255) : s->RGBToPixel(0, 0, 0));
    // The check keeps X + 1 and Y + 1 from overflowing.
    if (X < INT32_MAX && Y < INT32_MAX)
        Input.Tools.StampRect = UnionNonEmptyRects(Input.Tools.StampRect, TRect{X, Y, X + 1, Y + 1});
}

void TSelectionTools::DrawVertexBand(TCustomLayer& Over)
{
    const TSpline& v = Input.Tools.Vertices;
    const int n = v.GetCount();
    DashWhite = true;
    DashSkip = false;
    if (n == 0)
        return;
    if (n == 1) {
        StampDashDot(Over, v.GetPoint(0).X, v.GetPoint(0).Y);
        return;
    }
    // Every pixel once: each segment after the first skips its first point, the closing one
    // its last as well (the first vertex).
    const TPoint first = v.GetPoint(0);
    // Two vertices make one line, since a closing segment would only retrace it. Three make three
    // segments, the last from point 2 back to point 3 % 3 = 0.
    const int segments = n > 2 ? n : 1;
    for (int i = 0; i < segments; ++i) {
        const TPoint a = v.GetPoint(i), b = v.GetPoint((i + 1) % n);
        const bool closing = n > 2 && i == n - 1;
        DashSkip = i > 0;
        Over.PlotLine(nullptr,
                      [this, closing, first](void*, TCustomLayer& L, int X, int Y) {
                          if (!(closing && X == first.X && Y == first.Y))
                              StampDashDot(L, X, Y);
                      },
                      a.X, a.Y, b.X, b.Y);
    }
    // If the last vertex lies on the first, the closing segment may stamp nothing and leave the
    // skip pending; it must not swallow a point of the next drawing.
    DashSkip = false;
}

// With no active selection there is nothing to subtract from, so the answer is true whatever the
// modifier.
bool TSelectionTools::AddSwitch() const
{
    return !Input.Layers || !Input.Layers->SelectionActive || Input.SelectionModifier == 1;
}

bool TSelectionTools::floating() const { return Input.Layers && Input.Layers->IndexOfFloating(0) >= 0; }

void TSelectionTools::refresh() const
{
    if (Input.Hooks.RefreshView)
        Input.Hooks.RefreshView();
}

void TSelectionTools::clearGuides()
{
    Input.GuideRect = NoGuideRect;
    if (Input.Hooks.GuidesChanged)
        Input.Hooks.GuidesChanged();
}

void TSelectionTools::restoreToolCursor()
{
    Input.PaintBoxCursor = Input.GetHost().GetToolCursor();
    if (Input.Hooks.SetPaintBoxCursor)
        Input.Hooks.SetPaintBoxCursor(Input.PaintBoxCursor);
}

// Works on the current layer and does nothing without one; AddSwitch decides whether the area
// found is added or removed.
void TSelectionTools::Make(int Tool, const TPoint& P)
{
    TFastLayerList* list = Input.Layers;
    TCustomLayer* layer = list ? list->GetLayer(Input.LayerIndex) : nullptr;
    if (!layer)
        return;
    if (Tool == ToolMagicWand)
        layer->SelectArea(P.X, P.Y, AddSwitch());
    else if (Tool == ToolSelectionByColor)
        layer->SelectColor(P.X, P.Y, AddSwitch());
    refresh();
}

void TSelectionTools::lift()
{
    // The layer stack records the move's undo step before it cuts anything out; the settings
    // choose the hole's colour and whether the original pixels stay.
    const int64_t second = Input.GetHost().GetSecondColor();
    Input.Layers->LiftSelection(Input.LayerIndex, UseSecondColor, uint32_t(second), DupliSelection, true);
}

// Moves the floating content, or the selection's bounds if nothing floats yet, keeping its size.
// Drag has already checked that Layers and Selection exist.
void TSelectionTools::move(const TPoint& P, unsigned Shift)
{
    TFastLayerList& list = *Input.Layers;
    TRect r{};
    if (!list.GetFloatingRect(r))
        r = list.Selection->Bounds;
    TPoint p = P;
    // Shift locks the axis with the smaller travel. From (10, 10) to (30, 14) the point becomes
    // (30, 10); equal travel locks Y.
    if (Shift & ssShift) {
        if (std::abs(p.X - Input.DragStart.X) < std::abs(p.Y - Input.DragStart.Y))
            p.X = Input.DragStart.X;
        else
            p.Y = Input.DragStart.Y;
    }
    // Only the top-left corner is snapped; the far corner is derived from it, so snapping cannot
    // change the size.
    TPoint tl{p.X + Input.MoveOffset.X, p.Y + Input.MoveOffset.Y};
    Input.SnapStartPoint(tl);
    const TRect n{tl.X, tl.Y, tl.X + r.Right - r.Left, tl.Y + r.Bottom - r.Top};
    // Lifting waits for a real change, so a press and release on the spot cuts nothing out.
    if (!floating() && n != r)
        lift();
    // Asked again because the lift above may just have created the floating content.
    if (floating() && list.SetFloatingRect(n))
        refresh();
}

void TSelectionTools::resize(uint8_t State, const TPoint& P, unsigned Shift)
{
    TFastLayerList& list = *Input.Layers;
    TRect old{};
    if (!list.GetFloatingRect(old))
        old = list.Selection->Bounds;
    TRect r = old;
    const TSelectionHit handle = DraggedHandle(State);
    // The dragged edge stops one pixel short of the opposite one, so the frame can't flip or
    // become empty. With Right at 50 and the pointer at 80, Left becomes 49.
    if (LeftEdge(handle))
        r.Left = std::min(P.X, r.Right - 1);
    if (RightEdge(handle))
        r.Right = std::max(P.X, r.Left + 1);
    if (TopEdge(handle))
        r.Top = std::min(P.Y, r.Bottom - 1);
    if (BottomEdge(handle))
        r.Bottom = std::max(P.Y, r.Top + 1);
    if ((Shift & ssShift) && IsCornerHandle(handle)) {
        int w = old.Right - old.Left, h = old.Bottom - old.Top;
        // The floating layer's own surface gives the aspect where there is one, so a frame already
        // stretched returns to its pixels' proportions; otherwise the frame before this step does.
        if (const int i = list.IndexOfFloating(0); i >= 0) {
            if (const TDIBSurface* s = list.GetLayer(i)->GetSurface()) {
                w = s->Width;
                h = s->Height;
            }
        }
        r = FitCornerToAspect(r, handle, w, h);
    }
    if (!floating() && r != old)
        lift();
    if (floating() && list.SetFloatingRect(r))
        refresh();
}

void TSelectionTools::rotate(const TPoint& P, unsigned Shift)
{
    TFastLayerList& list = *Input.Layers;
    const TPoint c = list.Selection->GetRotateHandlePos(Input.View.Zoom);
    const double a = SelectionAngle(P, c, Input.RotateOffset, (Shift & ssShift) != 0);
    // An angle of 0 lifts nothing, but once content floats it is accepted, so the content can be
    // turned back.
    if (!floating() && a != 0)
        lift();
    if (floating() && list.GetFloatingAngle() != a && list.SetFloatingAngle(a))
        refresh();
}

void TSelectionTools::Drag(uint8_t State, const TPoint& P, unsigned Shift)
{
    if (!Input.Layers || !Input.Layers->Selection)
        return;
    if (State == dsIdle) {
        // The lasso by vertices: the rubber band follows the mouse.
        if (Input.HasVertices()) {
            TRect measure;
            Input.Tools.DrawRubberBand(ToolLasso, P, measure);
        }
    } else if (State == dsTool) {
        // The freehand lasso: the path from the press point on, its segments drawn in dashes
        // that carry on from one segment to the next.
        if (P == Input.DragStart)
            return;
        // The press point is stored only on the first move, as DragStart advances with every
        // segment.
        if (Freehand.empty())
            Freehand.push_back(Input.DragStart);
        Freehand.push_back(P);
        TOverLayer* over = Input.Layers->GetOverLayer();
        Input.Tools.StampRect = TRect{};
        // Each segment skips its starting point, which the previous segment already stamped; the
        // first therefore leaves the press point unstamped.
        DashSkip = true;
        over->PlotLine(nullptr, [this](void*, TCustomLayer& L, int X, int Y) { StampDashDot(L, X, Y); },
                       Input.DragStart.X, Input.DragStart.Y, P.X, P.Y);
        DashSkip = false;
        Input.DragStart = P;
        refresh();
    } else if (State == dsMove)
        move(P, Shift);
    else if (State >= dsHandleFirst && State <= dsHandleLast)
        resize(State, P, Shift);
    else if (State == dsRotate)
        rotate(P, Shift);
}

void TSelectionTools::End(uint8_t State, int Tool, const TPoint& P)
{
    (void)P;
    TFastLayerList* list = Input.Layers;
    if (!list || !list->Selection)
        return;
    TSelectLayer& sel = *list->Selection;
    // A move ends here whatever the tool, so its release can't also reach the tool branches below
    // and alter the selection.
    if (State == dsMove) {
        TRect r{};
        const TRect canvas{0, 0, list->GetWidth(), list->GetHeight()};
        // Content dropped wholly outside the canvas ends the selection: on a canvas 100 wide, a
        // rectangle from 120 to 150 has no intersection. Partly visible content keeps floating.
        if (list->GetFloatingRect(r) && IntersectRect(r, canvas).IsEmpty()) {
            list->SetSelectionActive(false);
            clearGuides();
            refresh();
            restoreToolCursor();
        }
        if (Input.Hooks.LayerChanged)
            Input.Hooks.LayerChanged();
        return;
    }
    if (State == dsRight) {
        if (Tool == ToolLasso) {
            // Three vertices are the least that enclose an area; with fewer the selection stays as
            // it is. The vertices are cleared either way.
            if (Input.Tools.Vertices.GetCount() > 2) {
                sel.SelectSpline(Input.Tools.Vertices, AddSwitch());
                list->SetDirty();
            }
            Input.ClearVertices();
            refresh();
        }
        return;
    }
    if (Tool == ToolRectSelection || Tool == ToolOvalSelection) {
        Input.GetHost().SetRightDragging(false);
        // Copied before clearGuides resets it. An unset or empty rectangle changes no selection
        // but still clears the guides.
        const TRect g = Input.GuideRect;
        if (g != NoGuideRect && !g.IsEmpty()) {
            const bool oval = Tool == ToolOvalSelection;
            if (!list->SelectionActive)
                oval ? sel.AddEllipse(g) : sel.SelectRect(g);
            else if (Input.SelectionModifier == 1)
                oval ? sel.AddEllipse(g) : sel.AddRect(g);
            else
                oval ? sel.SubtractEllipse(g) : sel.SubtractRect(g);
        }
        clearGuides();
        refresh();
    } else if (Tool == ToolLasso && Input.VertexMode == 1 && Freehand.empty()) {
        // A click adds a vertex; the first click two: the fixed one and the one following
        // the mouse.
        TSpline& v = Input.Tools.Vertices;
        // The first click takes the count from 0 to 2, both points at DragStart; each later click
        // adds one at LastPoint.
        if (v.GetCount() == 0)
            v.AddPoint(Input.DragStart);
        v.AddPoint(v.GetCount() == 1 ? Input.DragStart : Input.LastPoint);
    } else if (Tool == ToolLasso && !Freehand.empty()) {
        // A path ending exactly where it began holds its first point twice, so the duplicate goes.
        // If one point remains, nothing is selected.
        if (Freehand.size() > 1 && Freehand.back() == Freehand.front())
            Freehand.pop_back();
        if (Freehand.size() > 1) {
            sel.SelectPolygon(Freehand, AddSwitch());
            list->SetDirty();
        }
        // Drag and the vertex branch above both test for an empty path; a leftover one would join
        // the next lasso and block vertex clicks.
        Freehand.clear();
        refresh();
    }
}

void TSelectionTools::FinishFloating(bool Accept, bool CloseDialog)
{
    TFastLayerList* list = Input.Layers;
    if (!list)
        return;
    // The text must be emptied before the selection is deactivated, which merges the floating
    // content. Content that is not a text layer is not emptied.
    if (!Accept)
        if (auto* text = dynamic_cast<TTextLayer*>(list->GetLayer(list->IndexOfFloating(0))))
            text->Text.clear();
    list->SetSelectionActive(false);
    clearGuides();
    refresh();
    restoreToolCursor();
    // The font window closes last, once the selection and cursor are settled, and only if the hook
    // reports it open.
    if (CloseDialog && CloseFontDialog && Input.Hooks.FontDialogOpen && Input.Hooks.FontDialogOpen())
        CloseFontDialog(Accept);
}

}  // namespace kv
