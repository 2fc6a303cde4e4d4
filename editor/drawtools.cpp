// The drawing tools of the image window: strokes, lines and curves, shapes and the flood fill.
#include "editor/drawtools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "document/cgs.h"
#include "platform/pascal.h"
#include "services/kvsettings.h"

namespace kv {

namespace {

// The rectangle of a segment's stamps: 15 pixels before and 17 after its extreme points.
constexpr int SegmentBefore = 15;
constexpr int SegmentAfter = 17;

// Coordinates are computed in 64 bits and pinned here, so a sum past the 32-bit range stays at its
// end instead of wrapping to the opposite side and turning a rectangle inside out.
int32_t Clamp32(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// V modulo M in 0 .. M, negative values wrapping to M + (V mod M), so that the pattern stays
// fixed to image coordinates.
int WrapMod(int V, int M)
{
    // The remainder takes the sign of V in C++: V = -3 with M = 8 gives r = -3 and the result 5. V
    // = -8 gives 8, one whole period, so the upper bound is inclusive.
    const int r = V % M;
    return V < 0 ? M + r : r;
}

}  // namespace

// From (0, 0) to (7, 3) the inclusive extents are 8 and 4, the length is the rounded root of 80,
// which is 9, and the ratio is 8 / 4 = 2. From (0, 0) to (5, 0) one extent is 1, so the ratio is
// 0.
TRect LineMeasure(const TPoint& A, const TPoint& B)
{
    // The subtraction is done in 64 bits because the difference of two 32-bit coordinates may not
    // fit in 32.
    const int64_t dx = int64_t(B.X) - A.X, dy = int64_t(B.Y) - A.Y;
    const int64_t c = std::llabs(dx) + 1, d = std::llabs(dy) + 1;
    const int64_t length = Round(std::sqrt((long double)(c * c + d * d)));
    const int64_t mx = std::max(c, d), mn = std::min(c, d);
    const int64_t ratio = c > 1 && d > 1 && mx % mn == 0 ? mx / mn : 0;
    return TRect{Clamp32(dx), Clamp32(dy), Clamp32(length), Clamp32(ratio)};
}

// The result refers either to Pen or to Scratch. In the second case it holds only until the next
// call with the same Scratch, so it must be used at once and not kept.
const TDIBSurface& GetPatternTile(int X, int Y, const TDIBSurface& Pen, const TDIBSurface* TileMask,
                                  TDIBSurface& Scratch)
{
    if (!TileMask || TileMask->GetEmpty() || Pen.GetEmpty())
        return Pen;
    // A third of the mask is taken as one period of the pattern, which leaves room to read on from
    // an offset inside the first period. The lower bound of 1 keeps the modulo from dividing by
    // zero when the mask is narrower than 3 pixels.
    const int tw = std::max(TileMask->Width / 3, 1), th = std::max(TileMask->Height / 3, 1);
    // With a mask 24 pixels wide the period is 8: a pen at X = 10 starts reading at mask column 2,
    // and one at X = 11 at column 3. The pattern thus stays put while the pen moves over it.
    const int ox = WrapMod(X, tw), oy = WrapMod(Y, th);
    if (Scratch.Width != Pen.Width || Scratch.Height != Pen.Height || Scratch.BitCount != 1) {
        Scratch.SetAllowSwap(false);
        MakeMask(Scratch, Pen.Width, Pen.Height, false);
    }
    for (int y = 0; y < Pen.Height; ++y) {
        // Each row starts as a copy of the pen and then only loses bits, so a pixel survives where
        // both the pen and the tile mask have it set. The copy also wipes what the previous call
        // left in Scratch.
        std::memcpy(Scratch.GetScanLine(y), Pen.GetScanLineReadOnly(y), size_t(Pen.WidthBytes));
        for (int x = 0; x < Pen.Width; ++x)
            if (GetMaskBit(Pen, x, y) && !GetMaskBit(*TileMask, ox + x, oy + y))
                SetMaskBits(Scratch, TRect{x, y, x + 1, y + 1}, false);
    }
    return Scratch;
}

TDrawTools::TDrawTools()
{
    StrokeMask.SetAllowSwap(false);
    patternScratch_.SetAllowSwap(false);
}

TCustomLayer* TDrawTools::GetLayer() const { return Layers ? Layers->GetLayer(LayerIndex) : nullptr; }

int TDrawTools::GetImageWidth() const { return Layers ? Layers->GetWidth() : 0; }

int TDrawTools::GetImageHeight() const { return Layers ? Layers->GetHeight() : 0; }

void TDrawTools::EnsureStrokeMask()
{
    const int w = GetImageWidth(), h = GetImageHeight();
    // A mask that already fits keeps its bits. Whoever stamps through it must therefore clear the
    // area afterwards, or later drawing would find those pixels already covered.
    if (w > 0 && h > 0 && (StrokeMask.Width != w || StrokeMask.Height != h || StrokeMask.BitCount != 1))
        MakeMask(StrokeMask, w, h, false);
}

// Pen and Tile are borrowed from the host and not freed here. Among the methods of this class only
// BeginStroke calls this; the line, figure and shape methods work with whatever was fetched last.
// Without a host the old values stay.
void TDrawTools::FetchPen()
{
    if (!Host)
        return;
    Pen = Host->GetPenDIB();
    PenOffset = Host->GetPenOffset();
    PenSize = Host->GetPenSize();
    Tile = Host->GetTileDIB();
}

void TDrawTools::TakePaintMode()
{
    if (!Host)
        return;
    PaintMode = Host->GetPaintMode();
    Opacity = Host->GetOpacity();
}

// One usable colour is enough to pass. The colour replacer needs both and tests that itself for
// each stamp.
bool TDrawTools::NoColor() const { return !Host || (Host->GetFirstColor() < 0 && Host->GetSecondColor() < 0); }

// A stamp at (10, 10) with offset (-2, -2) and size 5 x 5 gives 8 to 13 on both axes, the right
// and bottom edges being exclusive.
TRect TDrawTools::StampSegmentRect(const TPoint& P) const
{
    const int64_t l = int64_t(P.X) + PenOffset.X, t = int64_t(P.Y) + PenOffset.Y;
    return IntersectRect(TRect{Clamp32(l), Clamp32(t), Clamp32(l + PenSize.X), Clamp32(t + PenSize.Y)}, ImageRect());
}

// From (100, 50) to (120, 40) this gives left 85, top 25, right 137 and bottom 67 before clipping.
// The margins are fixed and do not follow PenSize, while undo areas, refreshes and mask clearing
// are all bounded by the result, so a pen reaching further from its point would need wider
// margins.
TRect TDrawTools::SegmentRect(const TPoint& Start, const TPoint& P) const
{
    const TRect r{Clamp32(int64_t(std::min(Start.X, P.X)) - SegmentBefore),
                  Clamp32(int64_t(std::min(Start.Y, P.Y)) - SegmentBefore),
                  Clamp32(int64_t(std::max(Start.X, P.X)) + SegmentAfter),
                  Clamp32(int64_t(std::max(Start.Y, P.Y)) + SegmentAfter)};
    return IntersectRect(r, ImageRect());
}

// ---- Per-point callbacks --------------------------------------------------------------------

void TDrawTools::StampPen(TCustomLayer& Layer, int X, int Y)
{
    if (!Pen || !Tile)
        return;
    // The mask must match the image before DrawPen gets it, as this callback also serves previews
    // that have not gone through BeginStroke.
    EnsureStrokeMask();
    const int x = Clamp32(int64_t(X) + PenOffset.X), y = Clamp32(int64_t(Y) + PenOffset.Y);
    // The pattern is looked up at the pen's top left corner, after the offset, because that is
    // where the shape's own pixel (0, 0) lands.
    const TDIBSurface& shape = GetPatternTile(x, y, *Pen, Tile->Mask.get(), patternScratch_);
    Layer.DrawPen(x, y, shape, *Tile, StrokeMask, PaintMode, Opacity, false);
    // StampRect grows by the pen's full box and is not clipped here. Code that reads it after a
    // walk empties it before the walk and does its own clipping where needed.
    StampRect = UnionNonEmptyRects(StampRect, TRect{x, y, Clamp32(int64_t(x) + Pen->Width),
                                                    Clamp32(int64_t(y) + Pen->Height)});
}

void TDrawTools::StampColorReplace(TCustomLayer& Layer, int X, int Y)
{
    TDIBSurface* s = Layer.GetSurface();
    if (!Pen || !Host || !s)
        return;
    // Pixels of the second colour under the pen take the first colour. With the eraser the roles
    // swap, so the same movement turns the first colour back into the second.
    int64_t from = Host->GetSecondColor(), to = Host->GetFirstColor();
    if (Eraser)
        std::swap(from, to);
    // Leaving here also leaves StampRect as it was, so a stroke that can replace nothing triggers
    // no refresh.
    if (from < 0 || to < 0)
        return;
    const int x = Clamp32(int64_t(X) + PenOffset.X), y = Clamp32(int64_t(Y) + PenOffset.Y);
    s->ReplaceColor(x, y, Pen, uint32_t(from), uint32_t(to));
    Layer.SetDirty();
    StampRect = UnionNonEmptyRects(StampRect, TRect{x, y, Clamp32(int64_t(x) + Pen->Width),
                                                    Clamp32(int64_t(y) + Pen->Height)});
}

// The layer is ignored: only the pen's shape is added to the preview mask, without the tile
// pattern cut out of it. StampRect grows even when there is no mask.
void TDrawTools::StampMaskOnly(TCustomLayer&, int X, int Y)
{
    TDIBSurface* mask = PreviewMask();
    if (!Pen)
        return;
    const int x = Clamp32(int64_t(X) + PenOffset.X), y = Clamp32(int64_t(Y) + PenOffset.Y);
    if (mask)
        OrMask(*mask, x, y, *Pen);
    StampRect = UnionNonEmptyRects(StampRect, TRect{x, y, Clamp32(int64_t(x) + Pen->Width),
                                                    Clamp32(int64_t(y) + Pen->Height)});
}

// Changes no pixels and grows StampRect by the same box as StampPen does. A walk with this
// callback therefore tells the area of a figure before it is painted.
void TDrawTools::StampMeasure(TCustomLayer&, int X, int Y)
{
    if (!Pen)
        return;
    const int x = Clamp32(int64_t(X) + PenOffset.X), y = Clamp32(int64_t(Y) + PenOffset.Y);
    StampRect = UnionNonEmptyRects(StampRect, TRect{x, y, Clamp32(int64_t(x) + Pen->Width),
                                                    Clamp32(int64_t(y) + Pen->Height)});
}

TDIBSurface* TDrawTools::PreviewMask() const
{
    if (!Document || Document->GetCount() == 0)
        return nullptr;
    // The work surfaces are prepared before one is picked, on each call, so the pointer is taken
    // fresh and not stored.
    Document->PrepareWorkSurfaces();
    TDIBSurface* m = Document->WorkSurfaces[3].get();
    return m && m->BitCount == 1 && !m->GetEmpty() ? m : nullptr;
}

void TDrawTools::ClearPreviewMask()
{
    if (TDIBSurface* m = PreviewMask())
        SetMaskBits(*m, TRect{0, 0, m->Width, m->Height}, false);
}

// Must run before the layer is changed, since the step has to hold the old pixels. Without a
// document or a layer nothing is recorded and the drawing itself can still go on.
void TDrawTools::RecordUndo(const TRect& R, int Tool)
{
    TCustomLayer* layer = GetLayer();
    if (Document && layer)
        Document->AddDrawUndo(R, *layer, Caption(Tool));
}

std::string TDrawTools::Caption(int Tool) const { return Host ? Host->GetToolCaption(Tool) : std::string(); }

// ---- Strokes ------------------------------------------------------------------------------

void TDrawTools::BeginStroke()
{
    StrokeRect = TRect{};
    // The step is only announced here. It is recorded by the first segment that reaches the image,
    // so a press and release outside leaves nothing to undo.
    UndoPending = true;
    FetchPen();
    EnsureStrokeMask();
}

bool TDrawTools::StrokeSegment(bool Replacer, int Tool, const TPoint& Start, const TPoint& P)
{
    TCustomLayer* layer = GetLayer();
    if (!layer)
        return false;
    TakePaintMode();
    // A single point uses the pen's real placement, which is tighter than the fixed margins. This
    // is the usual case of the first stamp at the press.
    const TRect r = Start.X == P.X && Start.Y == P.Y ? StampSegmentRect(P) : SegmentRect(Start, P);
    if (r.IsEmpty())
        return false;
    // How far the stroke will go is unknown at this point, hence the full image. Later segments
    // find the flag cleared and share the one step.
    if (UndoPending) {
        // The whole layer is saved before its first pixel changes; EndStroke crops it.
        RecordUndo(ImageRect(), Tool);
        UndoPending = false;
    }
    // The stack was up to date unless something else had marked it.
    const bool wasDirty = Layers->Dirty;
    StampRect = TRect{};
    if (Replacer)
        layer->PlotLine(nullptr, [this](void*, TCustomLayer& L, int X, int Y) { StampColorReplace(L, X, Y); }, Start.X,
                        Start.Y, P.X, P.Y);
    else
        layer->PlotLine(nullptr, [this](void*, TCustomLayer& L, int X, int Y) { StampPen(L, X, Y); }, Start.X, Start.Y,
                        P.X, P.Y);
    // Only the stamps' pixels can differ: they alone are recomposited and shown.
    const TRect touched = IntersectRect(StampRect, r);
    if (!touched.IsEmpty()) {
        Layers->Composite(touched, -1);
        // The composite is current again: the view's render must not recomposite it all.
        Layers->Dirty = wasDirty;
        if (OnRefreshRect)
            OnRefreshRect(touched, true);
    }
    // The segment's whole rectangle is added, not just the stamped part. In a 200 x 200 image,
    // segments (10, 10) to (20, 10) and on to (20, 30) give 0, 0, 37, 27 and 5, 0, 37, 47, which
    // unite to 0, 0, 37, 47.
    StrokeRect = UnionNonEmptyRects(StrokeRect, r);
    return true;
}

void TDrawTools::EndStroke()
{
    // An empty StrokeRect means that no segment recorded a step. The last undo step then belongs
    // to an earlier action and must not be cropped.
    if (!StrokeRect.IsEmpty() && Document) {
        if (auto* step = dynamic_cast<TDrawUndo*>(Document->GetLastUndo()))
            step->Crop(StrokeRect);
        if (OnLayerChanged)
            OnLayerChanged();
        // The covered pixels are released so that the next stroke can paint them again.
        SetMaskBits(StrokeMask, StrokeRect, false);
    }
    if (Eraser && Host)
        Tile = Host->BuildTileDIB(Host->GetFirstColor(), Host->GetSecondColor(), true);
    UndoPending = false;
}

// ---- Lines and curves ---------------------------------------------------------------------

void TDrawTools::PreviewLine(const TPoint& Start, const TPoint& P)
{
    if (!Layers || !GetLayer())
        return;
    TOverLayer* over = Layers->GetOverLayer();
    TakePaintMode();
    StampRect = TRect{};
    over->PlotLine(nullptr, [this](void*, TCustomLayer& L, int X, int Y) { StampPen(L, X, Y); }, Start.X, Start.Y, P.X,
                   P.Y);
    over->PendingRect = IntersectRect(StampRect, ImageRect());
    // Stamps only add bits to the mask, so without clearing it the line's earlier positions would
    // stay in the preview.
    ClearPreviewMask();
    over->PlotLine(nullptr, [this](void*, TCustomLayer& L, int X, int Y) { StampMaskOnly(L, X, Y); }, Start.X, Start.Y,
                   P.X, P.Y);
    if (Document)
        Document->PreviewMaskOn = true;
    if (OnRefreshView)
        OnRefreshView();
}

void TDrawTools::CommitLine(const TPoint& Start, const TPoint& P, bool Replacer)
{
    TCustomLayer* layer = GetLayer();
    if (!layer || NoColor())
        return;
    StampRect = TRect{};
    // The area comes from the end points alone, so no measuring walk is needed before painting.
    // The caption is that of the connected line even when the colour replacer started it.
    RecordUndo(SegmentRect(Start, P), ToolConnectLine);
    TakePaintMode();
    if (Replacer)
        layer->PlotLine(nullptr, [this](void*, TCustomLayer& L, int X, int Y) { StampColorReplace(L, X, Y); }, Start.X,
                        Start.Y, P.X, P.Y);
    else
        layer->PlotLine(nullptr, [this](void*, TCustomLayer& L, int X, int Y) { StampPen(L, X, Y); }, Start.X, Start.Y,
                        P.X, P.Y);
    Layers->SetDirty();
    if (OnLayerChanged)
        OnLayerChanged();
    SetMaskBits(StrokeMask, StampRect, false);
}

namespace {

// Carries the tools, the target layer and the chosen stamp through the untyped data pointer of the
// spline's walk. It lives on the stack of WalkFigure and is valid only during that call.
struct TWalk {
    TDrawTools* Tools;
    TCustomLayer* Layer;
    void (TDrawTools::*Stamp)(TCustomLayer&, int, int);
};

// Each piece between two points of the figure is plotted as a line, so the stamps follow the path
// between the points and do not fall on the points alone.
void WalkStep(void*, void* Data, const TPoint& From, const TPoint& To)
{
    auto& w = *static_cast<TWalk*>(Data);
    w.Layer->PlotLine(nullptr, [&w](void*, TCustomLayer& L, int X, int Y) { (w.Tools->*w.Stamp)(L, X, Y); }, From.X,
                      From.Y, To.X, To.Y);
}

}  // namespace

// Tools other than the spline curve are walked as a polyline through the vertices. The bounds the
// spline reports are dropped, because callers use StampRect, which includes the pen's extent.
void TDrawTools::WalkFigure(int Tool, TCustomLayer& Layer, void (TDrawTools::*Stamp)(TCustomLayer&, int, int))
{
    TWalk walk{this, &Layer, Stamp};
    TRect bounds;
    if (Tool == ToolSplineCurve)
        Vertices.DrawCurve(this, &walk, bounds, WalkStep);
    else
        Vertices.DrawPolyline(this, &walk, false, bounds, WalkStep);
}

void TDrawTools::DrawRubberBand(int Tool, const TPoint& P, TRect& Measure)
{
    const int n = Vertices.GetCount();
    if (n == 0 || !Layers || !GetLayer())
        return;
    // The last vertex is the moving one and is overwritten on each call, so a click has to append
    // a new vertex to make the previous one stay.
    Vertices.SetPoint(n - 1, P);
    Measure = n >= 2 ? LineMeasure(Vertices.GetPoint(n - 2), Vertices.GetPoint(n - 1)) : TRect{};
    TOverLayer* over = Layers->GetOverLayer();
    StampRect = TRect{};
    // The lasso has its own drawing and leaves before the pen walks, so neither the paint mode nor
    // the preview mask is touched.
    if (Tool == ToolLasso && LassoBand) {
        LassoBand(*over);
        over->PendingRect = IntersectRect(StampRect, ImageRect());
        if (OnRefreshView)
            OnRefreshView();
        return;
    }
    TakePaintMode();
    WalkFigure(Tool, *over, &TDrawTools::StampPen);
    over->PendingRect = IntersectRect(StampRect, ImageRect());
    ClearPreviewMask();
    WalkFigure(Tool, *over, &TDrawTools::StampMaskOnly);
    if (Document)
        Document->PreviewMaskOn = true;
    if (OnRefreshView)
        OnRefreshView();
}

// The figure is walked twice over the same vertices: first to measure, so that the undo step saves
// only the area about to change, then to paint. The vertices and the overlay are dropped even if
// nothing could be painted.
void TDrawTools::CommitFigure(int Tool)
{
    TCustomLayer* layer = GetLayer();
    TRect r{};
    if (layer && !NoColor()) {
        StampRect = TRect{};
        WalkFigure(Tool, *layer, &TDrawTools::StampMeasure);
        r = IntersectRect(StampRect, ImageRect());
        RecordUndo(r, Tool);
        TakePaintMode();
        WalkFigure(Tool, *layer, &TDrawTools::StampPen);
        Layers->SetDirty();
        if (OnLayerChanged)
            OnLayerChanged();
    }
    Vertices.Clear();
    if (Layers)
        Layers->FreeOverLayer();
    // When nothing was painted r is still empty and no bits are cleared.
    SetMaskBits(StrokeMask, r, false);
}

bool TDrawTools::CancelLastVertex(int Tool, const TPoint& P, bool& Cleared)
{
    Cleared = false;
    const int n = Vertices.GetCount();
    if (n == 0)
        return false;
    // With two vertices one is placed and the other follows the mouse. Taking back the placed one
    // leaves no figure, so all of it is dropped and Cleared tells the caller.
    if (n <= 2) {
        ClearVertices();
        Cleared = true;
        return true;
    }
    // The figure as it is marks the overlay's area to restore before it is drawn again.
    if (Layers && Layers->PeekOverLayer()) {
        TOverLayer* over = Layers->PeekOverLayer();
        StampRect = TRect{};
        WalkFigure(Tool, *over, &TDrawTools::StampMeasure);
        over->PendingRect = UnionNonEmptyRects(over->PendingRect, IntersectRect(StampRect, ImageRect()));
    }
    // With vertices A, B, C and the moving M, M is deleted and C becomes the moving vertex at P.
    // The effect is that the last click, C, is taken back while the band stays under the mouse.
    Vertices.DeleteLast();
    Vertices.SetPoint(Vertices.GetCount() - 1, P);
    TRect measure;
    DrawRubberBand(Tool, P, measure);
    return true;
}

void TDrawTools::ClearVertices()
{
    Vertices.Clear();
    if (Layers)
        Layers->FreeOverLayer();
    if (OnRefreshView)
        OnRefreshView();
}

// ---- Shapes and the flood fill ------------------------------------------------------------

bool TDrawTools::CommitShape(int Tool, const TPoint& Start, const TPoint& P)
{
    TCustomLayer* layer = GetLayer();
    // The corners are put in order, so a drag in any direction works: (40, 10) to (20, 30) becomes
    // 20, 10, 40, 30. A drag without width or height is empty and draws nothing.
    const TRect shape{std::min(Start.X, P.X), std::min(Start.Y, P.Y), std::max(Start.X, P.X), std::max(Start.Y, P.Y)};
    if (!layer || shape.IsEmpty() || NoColor() || !Tile)
        return false;
    EnsureStrokeMask();
    // This equals SegmentRect(Start, P). It covers the outline together with the pen's overhang,
    // and is used to clear the stroke mask after stamped outlines.
    const TRect widened = IntersectRect(TRect{Clamp32(int64_t(shape.Left) - SegmentBefore),
                                              Clamp32(int64_t(shape.Top) - SegmentBefore),
                                              Clamp32(int64_t(shape.Right) + SegmentAfter),
                                              Clamp32(int64_t(shape.Bottom) + SegmentAfter)},
                                        ImageRect());
    switch (Tool) {
    case ToolRectangle:
        RecordUndo(SegmentRect(Start, P), Tool);
        TakePaintMode();
        layer->PlotRectangle(nullptr, [this](void*, TCustomLayer& L, int X, int Y) { StampPen(L, X, Y); }, shape.Left,
                             shape.Top, shape.Width(), shape.Height());
        SetMaskBits(StrokeMask, widened, false);
        break;
    case ToolFilledRectangle: {
        // The fill is clipped first, and a rectangle wholly off the image leaves before an undo
        // step is recorded.
        const TRect r = IntersectRect(shape, ImageRect());
        if (r.IsEmpty())
            return false;
        RecordUndo(SegmentRect(Start, P), Tool);
        TakePaintMode();
        layer->FillRectPattern(r.Left, r.Top, r.Width(), r.Height(), *Tile, nullptr, StrokeMask, Opacity, PaintMode,
                               false);
        SetMaskBits(StrokeMask, r, false);
        break;
    }
    case ToolOval:
        TakePaintMode();
        RecordUndo(SegmentRect(Start, P), Tool);
        layer->PlotEllipse(nullptr, [this](void*, TCustomLayer& L, int X, int Y) { StampPen(L, X, Y); }, shape);
        SetMaskBits(StrokeMask, widened, false);
        break;
    case ToolFilledOval:
        RecordUndo(SegmentRect(Start, P), Tool);
        TakePaintMode();
        // The ellipse gets its unclipped box, since cutting the box at the image edge would change
        // the curve. Only the clearing of the mask is clipped.
        layer->FillEllipsePattern(shape.Left, shape.Top, shape.Width(), shape.Height(), *Tile, StrokeMask, Opacity,
                                  PaintMode);
        SetMaskBits(StrokeMask, IntersectRect(shape, ImageRect()), false);
        break;
    default:
        return false;
    }
    Layers->SetDirty();
    if (OnLayerChanged)
        OnLayerChanged();
    return true;
}

// The tests run in order: the point must lie in the image before the layer is asked about it, and
// a missing colour is reported ahead of protection. A refused fill records no undo step.
TDrawTools::TFillResult TDrawTools::FloodFillAt(const TPoint& P)
{
    TCustomLayer* layer = GetLayer();
    if (!layer || !PointInRect(P.X, P.Y, ImageRect()))
        return TFillResult::Outside;
    if (NoColor() || !Tile)
        return TFillResult::NoColor;
    if (layer->IsProtected(P.X, P.Y))
        return TFillResult::Protected;
    TakePaintMode();
    // The setting is converted before dividing so that fractions survive: 25 gives a colour
    // tolerance of 2.5 and an alpha tolerance of 0.25.
    const double colorTolerance = double(FillVal) / 10, alphaTolerance = double(FillVal) / 100;
    TRect r{};
    // A plain fill keeps only the mask of what it filled; any other saves the layer first.
    if (std::unique_ptr<TFillUndo> plain = Document ? CreatePlainFillUndo(Document, *layer, P.X, P.Y, Tile,
                                                                          colorTolerance, alphaTolerance,
                                                                          Caption(ToolFloodFill))
                                                    : nullptr) {
        // The reference is taken before ownership moves to the document, because plain is null
        // after the move while the step is still needed to do the fill.
        TFillUndo& step = *plain;
        Document->AddUndo(std::move(plain));
        step.Fill(P.X, P.Y, *Tile, alphaTolerance, r);
    } else {
        // The extent of the fill is known only afterwards, so the whole layer is saved and the
        // step is then cropped to the filled rectangle.
        RecordUndo(ImageRect(), ToolFloodFill);
        layer->FloodFill(P.X, P.Y, Tile, colorTolerance, alphaTolerance, Opacity, PaintMode, r);
        if (Document)
            if (auto* step = dynamic_cast<TDrawUndo*>(Document->GetLastUndo()))
                step->Crop(r);
    }
    // The filled area replaces the last stroke's rectangle and stays readable after the call.
    StrokeRect = r;
    Layers->SetDirty();
    if (OnLayerChanged)
        OnLayerChanged();
    if (OnRefreshView)
        OnRefreshView();
    return TFillResult::Filled;
}

}  // namespace kv
