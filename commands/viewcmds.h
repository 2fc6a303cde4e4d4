// The rules of the View and Window commands over an image window's view: where a zoom command
// centres, what the zoom swap goes to, the size that fits a window to its image, where tiling
// and Arrange Icons put the windows, and the copy Duplicate Window makes.
#pragma once

#include <vector>

#include "editor/editview.h"
#include "platform/types.h"

namespace kv {

class TDocLife;
class TFastLayerList;
class TFrameList;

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

// The rectangles of Count windows tiled over an area of Width x Height: rows one above the other
// (Horizontal) or columns side by side, the area's pixels shared out so that the parts meet and
// end at its edge.
std::vector<TRect> TileRects(int Width, int Height, int Count, bool Horizontal);

// The top-left corners of minimised windows of the given sizes (X width, Y height), in their
// order, lined up in rows from the bottom-left corner of an area Width x Height: a window that
// would cross the right edge starts the next row up, above the tallest of the row below; the
// first of a row stays even when it is wider than the area.
std::vector<TPoint> IconPositions(int Width, int Height, const std::vector<TPoint>& Sizes);

// Duplicate Window: the active selection of the source's current stack (may be null) is ended
// first, so that the copy starts without one; true when it was, and the source is to be
// redrawn.
bool EndSelectionForDuplicate(TFastLayerList* Layers);
// The copy's document: a new one of its own (named "Image%d" as every new image) holding the
// whole of Source, showing the source's frame SourceFrame, or the last one it has.
void DuplicateDocument(TDocLife& Life, const TFrameList& Source, int SourceFrame);

}  // namespace kv
