// Rendering an image window's view surface from its layer stack.
#include "editor/editrender.h"

#include "document/cgs.h"
#include "raster/dibsfc.h"

namespace kv {

bool PrepareViewSurface(TDIBSurface& View, const TEditView& State)
{
    if (State.ViewWidth <= 0 || State.ViewHeight <= 0) {
        if (!View.GetEmpty())
            View.Clear();
        return false;
    }
    if (View.Width != State.ViewWidth || View.Height != State.ViewHeight || View.BitCount != 24) {
        View.SetAllowSwap(false);
        View.SetSize(State.ViewWidth, State.ViewHeight, 24);
    }
    return true;
}

namespace {

void Draw(TFastLayerList& Layers, TDIBSurface& View, const TEditView& State, const TViewGrids& Grids,
          const TRenderRects& R)
{
    Layers.DrawView(View, R.Dest.Left, R.Dest.Top, R.Dest.Width(), R.Dest.Height(), R.Source.Left, R.Source.Top,
                    R.Source.Width(), R.Source.Height(), Grids.GridMode, Grids.GridSet, State.Zoom, false);
}

}  // namespace

void RenderView(TFastLayerList& Layers, TDIBSurface& View, TEditView& State, const TViewGrids& Grids)
{
    if (State.Relayouting || State.Zooming || Layers.GetWidth() <= 0 || !PrepareViewSurface(View, State))
        return;
    const TRenderRects r = State.GetRenderRects();
    if (r.IsEmpty())
        return;
    Draw(Layers, View, State, Grids, r);
    State.AddDirty(Rect(0, 0, View.Width, View.Height));
}

TRect RefreshRect(TFastLayerList& Layers, TDIBSurface& View, TEditView& State, const TViewGrids& Grids,
                  const TRect& R, bool& FullRender)
{
    const TRenderRects r = State.GetRefreshRects(R, FullRender);
    if (FullRender) {
        RenderView(Layers, View, State, Grids);
        return State.DirtyScreenRect;
    }
    if (r.IsEmpty() || State.Relayouting || State.Zooming || !PrepareViewSurface(View, State))
        return TRect{};
    Draw(Layers, View, State, Grids, r);
    State.AddDirty(r.Dest);
    return r.Dest;
}

}  // namespace kv
