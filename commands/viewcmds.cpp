// The rules of the View and Window commands over an image window's view.
#include "commands/viewcmds.h"

#include <algorithm>

#include "document/cgs.h"
#include "editor/doclife.h"

namespace kv {

// Computes what the zoom, onion-skin, fitting, tiling and icon commands should do, mostly as plain
// values the caller applies. Only three functions change anything: this one sets the view's
// LastPoint, and the two for duplicating end the source's selection and then fill the new
// document. EndSelectionForDuplicate has to run before DuplicateDocument, or the copy would take
// the selection along.
void PrepareZoomCommand(TEditView& View, bool ZoomIn, bool ZoomAtMouse, bool CursorInPaintBox)
{
    if (ZoomAtMouse && (CursorInPaintBox || !ZoomIn))
        return;
    View.LastPoint = View.ClientToImage(View.ZoomCenter(View.NextZoom(ZoomIn)));
}

int ZoomSwapTarget(const TEditView& View)
{
    if (View.Zoom != 100)
        return 100;
    return View.LastZoom != 0 && View.LastZoom != 100 ? View.LastZoom : 0;
}

int ToggledOnionMode(int Mode) { return Mode == 0 ? 1 : -Mode; }

TPoint FitWindowSize(const TFitInput& In)
{
    const int64_t bw = In.BorderWidth, bh = In.BorderHeight;
    int64_t cw = In.ContentWidth, ch = In.ContentHeight;
    auto cutWidth = [&] {
        // Content that just reaches the edge is kept; a cut leaves half a border free. With
        // FreeWidth 1000, WindowLeft 100, border 8 and content 950, the width becomes 888 and the
        // window ends at 996.
        if (In.WindowLeft + cw + bw > In.FreeWidth)
            cw = In.FreeWidth - In.WindowLeft - bw - bw / 2;
    };
    auto cutHeight = [&] {
        if (In.WindowTop + ch + bh > In.FreeHeight)
            ch = In.FreeHeight - In.WindowTop - bh - bw / 2;
    };
    cutWidth();
    cutHeight();
    if (ch < In.ContentHeight) {  // a vertical bar will show
        // Widening for the bar can cross the edge again, so the cut is repeated: 888 + 16 = 904
        // goes back to 888.
        cw += 16;
        cutWidth();
    } else if (cw < In.ContentWidth) {
        ch += 16;
        cutHeight();
    }
    // A window placed beyond the free area gives a negative size here, which becomes 1.
    auto clamp = [](int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, 1, MaxViewExtent)); };
    return TPoint{clamp(cw + bw), clamp(ch + bh)};
}

std::vector<TRect> TileRects(int Width, int Height, int Count, bool Horizontal)
{
    std::vector<TRect> rects;
    for (int i = 0; i < Count; ++i) {
        // Each part ends where the next begins: a width of 100 in 3 columns gives 0-33, 33-66 and
        // 66-100. The 64-bit product cannot overflow, and a Count of 0 never reaches the division.
        const int from = int(int64_t(Horizontal ? Height : Width) * i / Count);
        const int to = int(int64_t(Horizontal ? Height : Width) * (i + 1) / Count);
        rects.push_back(Horizontal ? TRect{0, from, Width, to} : TRect{from, 0, to, Height});
    }
    return rects;
}

std::vector<TPoint> IconPositions(int Width, int Height, const std::vector<TPoint>& Sizes)
{
    std::vector<TPoint> corners;
    int x = 0, y = Height, rowHeight = 0;
    for (const TPoint& size : Sizes) {
        if (x > 0 && x + size.X > Width) {
            x = 0;
            y -= rowHeight;
            rowHeight = 0;
        }
        rowHeight = std::max(rowHeight, size.Y);
        corners.push_back(TPoint{x, y - size.Y});
        x += size.X;
    }
    return corners;
}

bool EndSelectionForDuplicate(TFastLayerList* Layers)
{
    if (!Layers || !Layers->SelectionActive)
        return false;
    Layers->SetSelectionActive(false);
    Layers->UpdateComposite();
    return true;
}

void DuplicateDocument(TDocLife& Life, const TFrameList& Source, int SourceFrame)
{
    Life.NewFromFrameList(Source);
    // The inner max keeps the upper bound at 0 for an empty document, as std::clamp needs bounds
    // in order.
    Life.RememberedFrame = std::clamp(SourceFrame, 0, std::max(Life.Document->GetCount() - 1, 0));
}

}  // namespace kv
