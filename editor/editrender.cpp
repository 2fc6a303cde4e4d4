// Rendering an image window's view surface from its layer stack.
#include "editor/editrender.h"

#include "document/cgs.h"
#include "raster/dibsfc.h"

namespace kv {

bool PrepareViewSurface(TDIBSurface& View, const TEditView& State)
{
    // A view without area gives up its old pixels, and the false result stops the callers from
    // drawing.
    if (State.ViewWidth <= 0 || State.ViewHeight <= 0) {
        if (!View.GetEmpty())
            View.Clear();
        return false;
    }
    // A surface that already fits is left alone with its contents, which lets RefreshRect redraw
    // one part and keep the rest. A negative row step counts as a mismatch because the rows must
    // run top-down.
    if (View.Width != State.ViewWidth || View.Height != State.ViewHeight || View.BitCount != 24 ||
        View.RowStep < 0) {
        View.SetAllowSwap(false);
        View.TopDownRows = true;
        View.SetSize(State.ViewWidth, State.ViewHeight, 24);
    }
    return true;
}

void HatchRect(TDIBSurface& View, const TRect& R)
{
    if (View.GetEmpty() || View.BitCount != 24)
        return;
    const TRect r = IntersectRect(R, Rect(0, 0, View.Width, View.Height));
    for (int y = r.Top; y < r.Bottom; ++y) {
        uint8_t* row = View.GetScanLine(y);
        for (int x = r.Left; x < r.Right; ++x) {
            // Both diagonals are tested: (3, 3) has difference 0 and (3, 4) has sum 7, so both are
            // lines, while (5, 3) is background.
            const uint32_t c = OnMarginHatch(x, y) ? MarginHatchColor : MarginBackColor;
            // The bytes are stored lowest first. Both hatch colours have three equal bytes, so the
            // channel order does not show.
            row[3 * x] = uint8_t(c);
            row[3 * x + 1] = uint8_t(c >> 8);
            row[3 * x + 2] = uint8_t(c >> 16);
        }
    }
}

TRect PaintMargins(TDIBSurface& View, const TEditView& State)
{
    if (View.GetEmpty() || View.BitCount != 24)
        return TRect{};
    const TRect bounds = Rect(0, 0, View.Width, View.Height);
    TRect done;
    // Collects the clipped strips into done. Where strips overlap the second pass writes the same
    // pixels again, as the pattern depends only on the position.
    auto hatch = [&](const TRect& M) {
        const TRect r = IntersectRect(M, bounds);
        if (r.IsEmpty())
            return;
        HatchRect(View, r);
        done = done.IsEmpty() ? r : UnionNonEmptyRects(done, r);
    };
    const TRect right = State.ScrollBox.GetRightMargin();
    if (!right.IsEmpty() && right.Left < State.PaintBoxBounds.Width())
        hatch(right);
    const TRect bottom = State.ScrollBox.GetBottomMargin();
    if (!bottom.IsEmpty() && bottom.Top < State.PaintBoxBounds.Height())
        hatch(bottom);
    return done;
}

namespace {

// Shared by the full and the partial render, so both pass the same grids and zoom and differ only
// in their rectangles.
void Draw(TFastLayerList& Layers, TDIBSurface& View, const TEditView& State, const TViewGrids& Grids,
          const TRenderRects& R)
{
    Layers.DrawView(View, R.Dest.Left, R.Dest.Top, R.Dest.Width(), R.Dest.Height(), R.Source.Left, R.Source.Top,
                    R.Source.Width(), R.Source.Height(), Grids.GridMode, Grids.GridSet, State.Zoom, false);
}

}  // namespace

void RenderView(TFastLayerList& Layers, TDIBSurface& View, TEditView& State, const TViewGrids& Grids)
{
    // The surface is prepared last, so it is neither resized nor cleared while a relayout or a
    // zoom is in progress.
    if (State.Relayouting || State.Zooming || Layers.GetWidth() <= 0 || !PrepareViewSurface(View, State))
        return;
    const TRenderRects r = State.GetRenderRects();
    if (r.IsEmpty())
        return;
    Draw(Layers, View, State, Grids, r);
    // The whole surface is marked, including any part the picture does not reach.
    State.AddDirty(Rect(0, 0, View.Width, View.Height));
}

TRect RefreshRect(TFastLayerList& Layers, TDIBSurface& View, TEditView& State, const TViewGrids& Grids,
                  const TRect& R, bool& FullRender)
{
    // This call also decides FullRender, so the flag must be read after it and its value on entry
    // does not matter if the call sets it.
    const TRenderRects r = State.GetRefreshRects(R, FullRender);
    if (FullRender) {
        RenderView(Layers, View, State, Grids);
        // The accumulated dirty area is returned, which may include parts that were waiting from
        // earlier calls.
        return State.DirtyScreenRect;
    }
    if (r.IsEmpty() || State.Relayouting || State.Zooming || !PrepareViewSurface(View, State))
        return TRect{};
    Draw(Layers, View, State, Grids, r);
    State.AddDirty(r.Dest);
    return r.Dest;
}

}  // namespace kv
