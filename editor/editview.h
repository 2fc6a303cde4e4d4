// The image window's view without the display: the zoom levels and zoom steps, the layout of
// the paint box in the scroll box, the mapping between paint-box client points and image
// points, the source and destination rectangles of a render, the dirty-rectangle bookkeeping
// and the guide lines. All products are taken in 64 bits and clamped to the toolkit's extents.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "editor/pntbox.h"
#include "platform/types.h"
#include "services/kvsettings.h"

namespace kv {

// The one rounding of these views: Numerator / Denominator to the nearest integer, halves to
// even (Denominator > 0).
int64_t RoundRatio(int64_t Numerator, int64_t Denominator);

// The largest level not above Percent; the first level below all, the last above all.
int ZoomLevelFor(const std::vector<int>& Levels, int Percent);
// The level one step in or out of Zoom (from the first level when Zoom is not in the list);
// Zoom itself when the step leaves the list.
int NextZoomLevel(const std::vector<int>& Levels, int Zoom, bool ZoomIn);

// The zoom that shows an image of ImageWidth x ImageHeight in a free area: the largest fit,
// rounded down by size (4000 at most, multiples of 500 from 1000, of 100 from 100, of 10 below,
// at least 10), then bounded by the settings' minimum and maximum.
int AutoZoomPercent(int64_t FreeWidth, int64_t FreeHeight, int ImageWidth, int ImageHeight, int MinSetting,
                    int MaxSetting);

// A client point's image position with the fraction of the pixel (negative left of or above
// the image).
struct TImagePointFrac {
    TPoint Point;
    double FracX = 0;
    double FracY = 0;
};

// What a render draws: the image rectangle Source into the view-surface rectangle Dest.
struct TRenderRects {
    TRect Source;
    TRect Dest;
    bool IsEmpty() const { return Source.IsEmpty() || Dest.IsEmpty(); }
};

class TEditView {
public:
    // The zoom levels in use (ascending, percent): the settings' [Zoom] list, which zoom in, zoom
    // out and the zoom drop-down all step through. A test may point it at a list of its own.
    const std::vector<int32_t>* ZoomLevels = &ZoomList;
    int Zoom = 100;
    int LastZoom = 0;      // the last requested zoom other than 100 (0: none yet)
    bool Zooming = false;
    bool Relayouting = false;
    int PixelGrid = 0;
    TPoint LastPoint;      // the image point of the last mouse move

    TBigScrollBoxModel ScrollBox;
    // Where the paint box lies in the scroll box's client area, and the view surface's size.
    TRect PaintBoxBounds;
    int32_t ViewWidth = 0;
    int32_t ViewHeight = 0;
    // The view-surface area rendered but not yet copied to the screen.
    TRect DirtyScreenRect;

    // Called by the zoom operations: the "Fit" setting's window fit, the render of the view,
    // the zoom indicator.
    bool FitOnZoom = false;
    std::function<void()> OnFit;
    std::function<void()> OnRefresh;
    std::function<void()> OnZoomChanged;

    void SetImageSize(int AWidth, int AHeight);
    int GetImageWidth() const { return imageWidth_; }
    int GetImageHeight() const { return imageHeight_; }

    // Zoom to the largest level not above Percent, keeping the view's centre in place.
    void SetZoom(int Percent);
    // One level in or out; the image point LastPoint stays under the cursor, which lies
    // CursorOffset (screen pixels) from the scroll box's centre. False when the step leaves
    // the list (nothing changes).
    bool ZoomStep(bool ZoomIn, bool Fit, TPoint CursorOffset);
    int NextZoom(bool ZoomIn) const { return NextZoomLevel(*ZoomLevels, Zoom, ZoomIn); }
    // Content size from the zoom, optional centring on a content point (both >= 0), the paint
    // box's placement and the view surface's size.
    void Relayout(int64_t CenterX, int64_t CenterY);

    // The centre of the view in paint-box client coordinates for a zoom to Percent.
    TPoint ZoomCenter(int Percent) const;

    TPoint ClientToImage(TPoint P) const;
    TImagePointFrac ClientToImageFrac(TPoint P) const;
    // The pixel boundary nearest a client point (rectangle and oval corners): the image point
    // plus its rounded fraction, halves to even.
    TPoint ClientToImageCorner(TPoint P) const;
    // The client point of an image point's top-left screen pixel.
    TPoint ImageToClient(TPoint P) const;

    // The whole visible part: what the full render draws.
    TRenderRects GetRenderRects() const;
    // The part a re-render of the image rectangle R draws; empty when none of it shows.
    // Below 100 % a full render is used instead (FullRender set).
    TRenderRects GetRefreshRects(const TRect& R, bool& FullRender) const;
    // DirtyScreenRect grows by R; TakeDirty returns it and empties it.
    void AddDirty(const TRect& R);
    TRect TakeDirty();

    // The pixel-grid mode the render draws: PixelGrid from GridMinZoom on, else 0.
    int GetGridMode(int GridMinZoom) const { return Zoom >= GridMinZoom ? PixelGrid : 0; }

    // The guide lines of an image rectangle in paint-box coordinates ((-1, -1, -1, -1): none;
    // negative right or bottom: a crosshair at left, top). Thick when the zoom is 400 or more
    // and a grid is drawn. Oval sets the guide ellipse too.
    void BuildGuideLines(const TRect& GuideRect, bool Oval, bool GridShown, std::vector<TRect>& Lines,
                         TRect& Ellipse) const;

private:
    int imageWidth_ = 0;
    int imageHeight_ = 0;
    void ApplyZoomUnits();
};

}  // namespace kv
