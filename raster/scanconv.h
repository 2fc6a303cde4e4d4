// The scan converter of the raster core: filled polygons and ellipses as runs of pixels
// (spans), or written straight into a surface such as a 1-bit mask.
//
// Coordinates are pixel-corner coordinates: pixel (x, y) is the unit square from (x, y) to
// (x + 1, y + 1) with its centre at (x + 0.5, y + 0.5). A filled polygon covers the pixels
// whose centres lie inside it; a centre exactly on an edge belongs to the pixel when the
// inside lies to its right (left edges) or below it (top edges), so polygons that share an
// edge never share a pixel. The square (0, 0), (4, 0), (4, 4), (0, 4) covers 4 x 4 pixels.
//
// Every routine takes a clip rectangle in pixels and produces nothing outside it; work is
// bounded by the clip, whatever the coordinates. Non-finite coordinates are refused with
// EInvalidArgument.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/types.h"

namespace kv {

class TDIBSurface;

// Pixels Left .. Right - 1 of row Y.
struct TSpan {
    int32_t Y = 0;
    int32_t Left = 0;
    int32_t Right = 0;
    friend bool operator==(const TSpan&, const TSpan&) = default;
};

// A vertex with fractional coordinates (the same corner coordinates as TPoint).
struct TFloatPoint {
    double X = 0;
    double Y = 0;
};

// Winding: inside where the edges wind around the centre a non-zero number of times
// (self-overlapping parts are filled). Alternate: inside where a ray crosses the outline
// an odd number of times.
enum class TFillRule { Winding, Alternate };

// Spans of the polygon through Points (closed from the last point back to the first),
// within Clip, in rows from top to bottom and left to right, never overlapping or
// touching within a row. Spans is replaced. Fewer than three points give nothing.
void PolygonSpans(std::span<const TPoint> Points, const TRect& Clip, std::vector<TSpan>& Spans,
                  TFillRule Rule = TFillRule::Winding);
void PolygonSpans(std::span<const TFloatPoint> Points, const TRect& Clip, std::vector<TSpan>& Spans,
                  TFillRule Rule = TFillRule::Winding);

// The polygon as drawn filled with a one-pixel pen, its points naming pixels: the pixels
// of its closed outline, where each edge runs from pixel (x0, y0) to pixel (x1, y1) with
// both ends included (the pixel nearest to the exact line in every step of the longer
// axis, halves rounded up), together with the fill of the polygon through the points'
// pixel centres, so the inside has no holes. One or two points give their outline alone.
void FilledPolygonSpans(std::span<const TPoint> Points, const TRect& Clip, std::vector<TSpan>& Spans,
                        TFillRule Rule = TFillRule::Winding);

// The pixels of a straight line from pixel (X0, Y0) to pixel (X1, Y1), both included, by
// the rule of FilledPolygonSpans' outline. Spans is replaced.
void LineSpans(int X0, int Y0, int X1, int Y1, const TRect& Clip, std::vector<TSpan>& Spans);

// The filled ellipse inscribed in Box (right and bottom exclusive), inclusive of its
// outline: pixels whose centres lie inside the ellipse that touches Box's four sides,
// together with the full middle row(s) and column(s), so that the ellipse reaches every
// side of the box (a flat box of 10 x 2 is filled whole). Symmetric left to right and top
// to bottom. An empty box gives nothing.
void EllipseSpans(const TRect& Box, const TRect& Clip, std::vector<TSpan>& Spans);

// Writes Value into every pixel of the spans moved by (OffsetX, OffsetY), clipped to
// Target's image (not its ClipRect). Any depth: Value is a raw pixel value (1 bit: its low
// bit, 24 bits 0x00RRGGBB, 32 bits the whole double word).
void FillSpans(TDIBSurface& Target, std::span<const TSpan> Spans, uint32_t Value, int OffsetX = 0, int OffsetY = 0);

// Sets (Value true) or clears the bits of a polygon or an ellipse in a 1-bit mask, in the
// mask's own coordinates; other depths are left alone.
void FillPolygonMask(TDIBSurface& Mask, std::span<const TPoint> Points, bool Value = true,
                     TFillRule Rule = TFillRule::Winding, bool WithOutline = false);
void FillEllipseMask(TDIBSurface& Mask, const TRect& Box, bool Value = true);

}  // namespace kv
