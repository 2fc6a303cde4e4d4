// Rendering an image window's view surface from its layer stack: the whole visible part, or
// only an image rectangle, whose destination joins the view's dirty area. The view surface is
// 24 bits per pixel, its rows top-down so that a display image wraps them as they lie; each
// zoomed image pixel covers whole view pixels.
#pragma once

#include "editor/editview.h"
#include "platform/types.h"

namespace kv {

class TDIBSurface;
class TFastLayerList;
class TGridDataSet;

// What a render draws besides the picture: the pixel-grid mode (TEditView::GetGridMode) and the
// custom grid (null: none).
struct TViewGrids {
    int GridMode = 0;
    const TGridDataSet* GridSet = nullptr;
};

// Gives the view surface the view's size at 24 bits, rows top-down, when it differs; false when
// it is empty.
bool PrepareViewSurface(TDIBSurface& View, const TEditView& State);
// The colours of the hatch over the margins: light grey lines on white.
constexpr uint32_t MarginHatchColor = 0xC0C0C0;
constexpr uint32_t MarginBackColor = 0xFFFFFF;
// Whether view pixel (X, Y) lies on the margins' diagonal cross hatch (8 x 8 cells).
inline bool OnMarginHatch(int X, int Y) { return ((X - Y) & 7) == 0 || ((X + Y) & 7) == 7; }
// Hatches R (clipped) of a 24-bit surface with the margins' hatch; the pattern is fixed to the
// surface's origin.
void HatchRect(TDIBSurface& View, const TRect& R);
// Hatches the strips of the view surface right of and below the content (the scroll box's
// margins that start inside the paint box); returns their union (empty: none).
TRect PaintMargins(TDIBSurface& View, const TEditView& State);
// The whole visible part into the view surface from (0, 0); the whole of it is dirty.
void RenderView(TFastLayerList& Layers, TDIBSurface& View, TEditView& State, const TViewGrids& Grids);
// Only the image rectangle R; returns the view-surface rectangle drawn (empty: none), which
// joins State.DirtyScreenRect. Below 100 % the whole view is rendered (FullRender set).
TRect RefreshRect(TFastLayerList& Layers, TDIBSurface& View, TEditView& State, const TViewGrids& Grids,
                  const TRect& R, bool& FullRender);

}  // namespace kv
