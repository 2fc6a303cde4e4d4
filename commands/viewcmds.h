// The rules of the View and Window commands over an image window's view: where a zoom command
// centres, what the zoom swap goes to, and the size that fits a window to its image.
#pragma once

#include "editor/editview.h"
#include "platform/types.h"

namespace kv {

// Before a zoom command's step: unless it zooms at the mouse (ZoomAtMouse, and for zooming in
// the cursor over the paint box), LastPoint becomes the image point under the view's centre
// for the next level.
void PrepareZoomCommand(TEditView& View, bool ZoomIn, bool ZoomAtMouse, bool CursorInPaintBox);

// The zoom the swap command goes to: 100 from any other zoom, the last other zoom from 100;
// 0 when there is nothing to swap with.
int ZoomSwapTarget(const TEditView& View);

// The onion-skin switch: on and off alternate and the kind (1 back, 2 forward, 3 both) survives
// as the mode's sign. A mode of 0 holds no kind; it turns on as back frame.
int ToggledOnionMode(int Mode);

// The window size that shows the content (ContentWidth x ContentHeight) whole when it fits in
// the free area right of and below the window's position, else cut at the free area's edges
// with room for the scroll bar the cut brings on the other axis (16 pixels). BorderWidth and
// BorderHeight are the window's frame around its client area.
struct TFitInput {
    int WindowLeft = 0, WindowTop = 0;
    int BorderWidth = 0, BorderHeight = 0;
    int64_t ContentWidth = 0, ContentHeight = 0;
    int FreeWidth = 0, FreeHeight = 0;
};
TPoint FitWindowSize(const TFitInput& In);

}  // namespace kv
