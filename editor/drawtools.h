// TDrawTools: what the drawing tools of an image window do to its current layer once a press
// has been accepted: pen and colour-replacer strokes stamped point by point, the connected line
// and the spline curve with their vertices and previews, the rectangle and oval outlines and
// fills, and the flood fill. Every change records its undo step before the first pixel changes;
// strokes save the whole layer once and crop the saved copy to the touched rectangle at the end.
#pragma once

#include <functional>
#include <string>

#include "document/cgs_layer.h"
#include "editor/toolhost.h"
#include "platform/types.h"
#include "raster/dibsfc.h"
#include "raster/spline.h"

namespace kv {

class TFastLayerList;
class TFrameList;

// The line measure of the status report: Left dx, Top dy (first to second point), Right the
// length in pixels counted inclusively, Bottom the stair ratio (0: not a 1:n stair).
TRect LineMeasure(const TPoint& A, const TPoint& B);

// The pen shape Pen cut by the tile pattern's mask at image position (X, Y) into Scratch;
// returns Pen itself without a tile mask.
const TDIBSurface& GetPatternTile(int X, int Y, const TDIBSurface& Pen, const TDIBSurface* TileMask,
                                  TDIBSurface& Scratch);

class TDrawTools {
public:
    TDrawTools();

    // ---- What the window gives before each call --------------------------------------
    TFrameList* Document = nullptr;
    TFastLayerList* Layers = nullptr;
    // The current layer's list index.
    int LayerIndex = 0;
    TToolHost* Host = nullptr;
    // The tablet's eraser end draws (the pen paints the transparent colour, the colour
    // replacer swaps its colours).
    bool Eraser = false;
    // Re-renders an image rectangle of the view (CopyNow: to the screen at once).
    std::function<void(const TRect& R, bool CopyNow)> OnRefreshRect;
    std::function<void()> OnRefreshView;
    // The current layer's pixels changed: its thumbnail and the animation preview are stale.
    std::function<void()> OnLayerChanged;
    // Draws the lasso's rubber band on the overlay instead of the pen (the selection tools
    // put it in place); its pixels go into StampRect.
    std::function<void(TOverLayer& Over)> LassoBand;

    // ---- State ---------------------------------------------------------------------------
    // A 1-bit surface of the image size: each pixel is covered once per stroke.
    TDIBSurface StrokeMask;
    TRect StampRect{};
    TRect StrokeRect{};
    bool UndoPending = false;
    // The click vertices of the connected line and the spline curve; the last one follows
    // the mouse.
    TSpline Vertices;
    // Fetched for each press (FetchPen) and each drawing call (TakePaintMode).
    const TDIBSurface* Pen = nullptr;
    TPoint PenOffset{};
    TPoint PenSize{};
    const TTileDIB* Tile = nullptr;
    int PaintMode = PaintNormal;
    int Opacity = 255;

    TCustomLayer* GetLayer() const;
    int GetImageWidth() const;
    int GetImageHeight() const;
    TRect ImageRect() const { return TRect{0, 0, GetImageWidth(), GetImageHeight()}; }
    // Sizes StrokeMask to the image and clears it when the size differs.
    void EnsureStrokeMask();
    // The pen surface, its placement and the tile of the host, for the coming stroke.
    void FetchPen();
    void TakePaintMode();
    // Both colours are -1 (nothing can be painted).
    bool NoColor() const;

    // The rectangle of one stamp at P, and (min(Start, P) - 15, max(Start, P) + 17) on both
    // axes; both clipped to the image.
    TRect StampSegmentRect(const TPoint& P) const;
    TRect SegmentRect(const TPoint& Start, const TPoint& P) const;

    // ---- Per-point callbacks -------------------------------------------------------------
    void StampPen(TCustomLayer& Layer, int X, int Y);
    void StampColorReplace(TCustomLayer& Layer, int X, int Y);
    void StampMaskOnly(TCustomLayer& Layer, int X, int Y);
    void StampMeasure(TCustomLayer& Layer, int X, int Y);

    // ---- Pen and colour replacer strokes ---------------------------------------------------
    // The press: StrokeRect empty, the undo step pending, pen and tile fetched.
    void BeginStroke();
    // One segment from Start to P with the tool's callback (Replacer: the colour replacer);
    // false (nothing drawn, no step) when its rectangle lies outside the image.
    bool StrokeSegment(bool Replacer, int Tool, const TPoint& Start, const TPoint& P);
    // The release: crops the saved copy to StrokeRect and clears StrokeMask over it; with the
    // eraser the tile is rebuilt with the real colours.
    void EndStroke();

    // ---- Connected line and spline curve ---------------------------------------------------
    // The freehand line's preview into the overlay layer and the preview mask.
    void PreviewLine(const TPoint& Start, const TPoint& P);
    // Commits the freehand line (Replacer: started from the colour replacer).
    void CommitLine(const TPoint& Start, const TPoint& P, bool Replacer);
    // Redraws the figure's preview with its last vertex at P; Measure is the measure of the
    // last two vertices.
    void DrawRubberBand(int Tool, const TPoint& P, TRect& Measure);
    // Draws the figure into the current layer (one undo step) and clears the vertices.
    void CommitFigure(int Tool);
    // Esc: false when there were no vertices; Cleared is set when the figure was dropped.
    bool CancelLastVertex(int Tool, const TPoint& P, bool& Cleared);
    void ClearVertices();

    // ---- Shapes and the flood fill ---------------------------------------------------------
    // The shape of tools 8..11 over the guide rectangle from Start to P (corners on pixel
    // boundaries); false when nothing was drawn.
    bool CommitShape(int Tool, const TPoint& Start, const TPoint& P);
    // The flood fill at P; false when refused or nothing to paint.
    enum class TFillResult { Outside, NoColor, Protected, Filled };
    TFillResult FloodFillAt(const TPoint& P);

private:
    TDIBSurface patternScratch_;
    // The preview mask of the document (a work surface), or null.
    TDIBSurface* PreviewMask() const;
    void ClearPreviewMask();
    // Walks the figure of Tool with a per-point callback on Layer.
    void WalkFigure(int Tool, TCustomLayer& Layer, void (TDrawTools::*Stamp)(TCustomLayer&, int, int));
    void RecordUndo(const TRect& R, int Tool);
    std::string Caption(int Tool) const;
};

}  // namespace kv
