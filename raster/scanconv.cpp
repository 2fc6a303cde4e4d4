// The scan converter: polygons by an active-edge table sampled at pixel centres, lines by
// the nearest pixel per step of the longer axis, ellipses by rows of their inscribed curve.
#include "raster/scanconv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/pixeltraits.h"

namespace kv {

namespace {

// Vertex in long double, the common form into which integer and floating points are converted so
// that one FillPolygon serves both.
struct TLPoint {
    long double X = 0, Y = 0;
};

// One polygon edge with its upper end first; rows FirstRow .. EndRow - 1 sample it.
struct TEdge {
    long double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    // 1 when the polygon runs down this edge, -1 when it runs up; kept because the ends are
    // swapped to put the upper one first.
    int Dir = 0;
    int32_t FirstRow = 0, EndRow = 0;
};

// Row or column index of the first pixel whose centre is at or beyond V, kept within
// Lo .. Hi (so huge coordinates never overflow).
int32_t FirstCentreAtOrAfter(long double V, int32_t Lo, int32_t Hi)
{
    // A centre exactly at V counts: 2.5 gives column 2, while 2.6 gives 3. The comparisons below
    // are made in long double, and the cast follows only once the value is known to lie between Lo
    // and Hi.
    const long double c = std::ceil(V - 0.5L);
    if (c <= Lo)
        return Lo;
    if (c >= Hi)
        return Hi;
    return int32_t(c);
}

// Sorts spans by row and column and joins those that overlap or touch.
void Normalise(std::vector<TSpan>& Spans)
{
    std::sort(Spans.begin(), Spans.end(),
              [](const TSpan& a, const TSpan& b) { return a.Y != b.Y ? a.Y < b.Y : a.Left < b.Left; });
    // Compacts in place: n counts the spans kept and cannot pass the one being read, so no unread
    // span is overwritten.
    size_t n = 0;
    for (const TSpan& s : Spans) {
        if (s.Left >= s.Right)
            continue;
        if (n > 0 && Spans[n - 1].Y == s.Y && s.Left <= Spans[n - 1].Right) {
            // The sort orders by Left only, so a later span may end before the kept one; max stops
            // it from shortening the run.
            Spans[n - 1].Right = std::max(Spans[n - 1].Right, s.Right);
            continue;
        }
        Spans[n++] = s;
    }
    Spans.resize(n);
}

// Walks the rows from top to bottom, keeping the edges that cross the current row, and turns their
// sorted crossings into spans. It appends to Out and may extend Out's last span, so callers pass
// in an empty list.
void FillPolygon(const std::vector<TLPoint>& P, const TRect& Clip, std::vector<TSpan>& Out, TFillRule Rule)
{
    if (P.size() < 3 || Clip.IsEmpty())
        return;
    std::vector<TEdge> edges;
    edges.reserve(P.size());
    for (size_t i = 0; i < P.size(); ++i) {
        const TLPoint& a = P[i];
        const TLPoint& b = P[(i + 1) % P.size()];
        // A horizontal edge crosses no row centre, and its zero height would be a divisor below.
        if (a.Y == b.Y)
            continue;
        TEdge e;
        e.Dir = a.Y < b.Y ? 1 : -1;
        const TLPoint& up = a.Y < b.Y ? a : b;
        const TLPoint& lo = a.Y < b.Y ? b : a;
        e.X0 = up.X;
        e.Y0 = up.Y;
        e.X1 = lo.X;
        e.Y1 = lo.Y;
        // Rows whose centre y + 0.5 satisfies Y0 <= y + 0.5 < Y1.
        e.FirstRow = FirstCentreAtOrAfter(up.Y, Clip.Top, Clip.Bottom);
        // The end row is exclusive, so where one edge ends and the next goes on downwards, the
        // shared vertex is counted once, not twice.
        e.EndRow = FirstCentreAtOrAfter(lo.Y, Clip.Top, Clip.Bottom);
        if (e.FirstRow < e.EndRow)
            edges.push_back(e);
    }
    if (edges.empty())
        return;
    std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.FirstRow < b.FirstRow; });

    struct TCross {
        long double X;
        int Dir;
    };
    // These point into edges, which therefore must not be sorted or grown from here on.
    std::vector<const TEdge*> active;
    std::vector<TCross> cross;
    size_t next = 0;
    int32_t last = 0;
    for (const TEdge& e : edges)
        last = std::max(last, e.EndRow);
    for (int32_t y = edges.front().FirstRow; y < last; ++y) {
        while (next < edges.size() && edges[next].FirstRow <= y)
            active.push_back(&edges[next++]);
        // Finished edges leave before the crossings are taken; otherwise they would be extended
        // past their lower end and upset the winding count.
        active.erase(std::remove_if(active.begin(), active.end(), [&](const TEdge* e) { return e->EndRow <= y; }),
                     active.end());
        if (active.empty()) {
            if (next < edges.size())
                y = edges[next].FirstRow - 1;
            continue;
        }
        const long double yc = y + 0.5L;
        cross.clear();
        // X on the edge at the row's centre line. For an edge from (0, 0) to (4, 8), row 2 has yc
        // = 2.5 and X = 2.5 * 4 / 8 = 1.25.
        for (const TEdge* e : active)
            cross.push_back({e->X0 + (yc - e->Y0) * (e->X1 - e->X0) / (e->Y1 - e->Y0), e->Dir});
        std::sort(cross.begin(), cross.end(), [](const TCross& a, const TCross& b) { return a.X < b.X; });
        // Take crossings at 0, 2, 4, 6 with directions -1, -1, 1, 1. Winding counts -1, -2, -1, 0
        // and gives one run from 0 to 6; Alternate counts 1, 2, 3, 4 and gives two, 0 to 2 and 4
        // to 6.
        int wind = 0;
        long double start = 0;
        for (const TCross& c : cross) {
            const bool wasIn = Rule == TFillRule::Winding ? wind != 0 : (wind & 1) != 0;
            wind += Rule == TFillRule::Winding ? c.Dir : 1;
            const bool isIn = Rule == TFillRule::Winding ? wind != 0 : (wind & 1) != 0;
            if (!wasIn && isIn) {
                start = c.X;
            } else if (wasIn && !isIn) {
                const int32_t l = FirstCentreAtOrAfter(start, Clip.Left, Clip.Right);
                const int32_t r = FirstCentreAtOrAfter(c.X, Clip.Left, Clip.Right);
                // A sliver that holds no centre vanishes: from 1.6 to 2.4 both ends round to 2.
                if (l < r) {
                    // Runs that meet after rounding are joined here, since PolygonSpans does not
                    // call Normalise.
                    if (!Out.empty() && Out.back().Y == y && Out.back().Right >= l)
                        Out.back().Right = std::max(Out.back().Right, r);
                    else
                        Out.push_back({y, l, r});
                }
            }
        }
    }
}

// Appends the pixels of a line, one span per pixel (joined later).
void AppendLine(int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, const TRect& Clip, std::vector<TSpan>& Out)
{
    if (Clip.IsEmpty())
        return;
    // The 64-bit parameters keep the differences of far apart int coordinates from overflowing.
    const int64_t dx = X1 - X0, dy = Y1 - Y0;
    auto put = [&](int64_t x, int64_t y) {
        if (x >= Clip.Left && x < Clip.Right && y >= Clip.Top && y < Clip.Bottom)
            Out.push_back({int32_t(y), int32_t(x), int32_t(x + 1)});
    };
    // A single point would otherwise reach the column branch and divide by zero.
    if (dx == 0 && dy == 0) {
        put(X0, Y0);
        return;
    }
    if ((dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy)) {
        // One pixel per column: y = round(exact y), halves up.
        const int64_t lo = std::max<int64_t>(std::min(X0, X1), Clip.Left);
        const int64_t hi = std::min<int64_t>(std::max(X0, X1), int64_t(Clip.Right) - 1);
        for (int64_t x = lo; x <= hi; ++x) {
            const long double y = std::floor(Y0 + (long double)(x - X0) * dy / dx + 0.5L);
            if (y >= Clip.Top && y < Clip.Bottom)
                put(x, int64_t(y));
        }
    } else {
        const int64_t lo = std::max<int64_t>(std::min(Y0, Y1), Clip.Top);
        const int64_t hi = std::min<int64_t>(std::max(Y0, Y1), int64_t(Clip.Bottom) - 1);
        for (int64_t y = lo; y <= hi; ++y) {
            const long double x = std::floor(X0 + (long double)(y - Y0) * dx / dy + 0.5L);
            if (x >= Clip.Left && x < Clip.Right)
                put(int64_t(x), y);
        }
    }
}

void RequireFinite(double V)
{
    // A NaN would fail both range comparisons in FirstCentreAtOrAfter and reach its integer cast.
    if (!std::isfinite(V))
        throw EInvalidArgument("polygon coordinates must be finite");
}

}  // namespace

void PolygonSpans(std::span<const TPoint> Points, const TRect& Clip, std::vector<TSpan>& Spans, TFillRule Rule)
{
    Spans.clear();
    std::vector<TLPoint> p;
    p.reserve(Points.size());
    for (const TPoint& q : Points)
        p.push_back({(long double)q.X, (long double)q.Y});
    FillPolygon(p, Clip, Spans, Rule);
}

void PolygonSpans(std::span<const TFloatPoint> Points, const TRect& Clip, std::vector<TSpan>& Spans,
                  TFillRule Rule)
{
    // Emptied before the check, so a refused coordinate leaves the caller with no spans instead of
    // old ones.
    Spans.clear();
    std::vector<TLPoint> p;
    p.reserve(Points.size());
    for (const TFloatPoint& q : Points) {
        RequireFinite(q.X);
        RequireFinite(q.Y);
        p.push_back({(long double)q.X, (long double)q.Y});
    }
    FillPolygon(p, Clip, Spans, Rule);
}

void FilledPolygonSpans(std::span<const TPoint> Points, const TRect& Clip, std::vector<TSpan>& Spans,
                        TFillRule Rule)
{
    // The points name pixels here: the fill is that of the polygon through their centres,
    // so no pixel between the outline and the inside is left out.
    Spans.clear();
    std::vector<TLPoint> p;
    p.reserve(Points.size());
    for (const TPoint& q : Points)
        p.push_back({q.X + 0.5L, q.Y + 0.5L});
    // The fill must come before the outline: FillPolygon may merge into the last span of its
    // output, and a stray outline pixel there would swallow a run lying to its left. The square
    // (0, 0), (4, 0), (4, 4), (0, 4) fills 4 x 4 pixels, and the outline adds column 4 and row 4,
    // giving 5 x 5.
    FillPolygon(p, Clip, Spans, Rule);
    const size_t n = Points.size();
    for (size_t i = 0; i < n; ++i) {
        const TPoint& a = Points[i];
        const TPoint& b = Points[(i + 1) % n];
        AppendLine(a.X, a.Y, b.X, b.Y, Clip, Spans);
        // With two points the closing edge would only retrace the same line. One point pairs with
        // itself and yields one pixel.
        if (n == 2)
            break;
    }
    Normalise(Spans);
}

void LineSpans(int X0, int Y0, int X1, int Y1, const TRect& Clip, std::vector<TSpan>& Spans)
{
    Spans.clear();
    AppendLine(X0, Y0, X1, Y1, Clip, Spans);
    // Joins the single pixels of a flat line into runs and puts the rows of a rising line in
    // order.
    Normalise(Spans);
}

void EllipseSpans(const TRect& Box, const TRect& Clip, std::vector<TSpan>& Spans)
{
    Spans.clear();
    if (Box.IsEmpty() || Clip.IsEmpty())
        return;
    const int64_t L = Box.Left, T = Box.Top, R = Box.Right, B = Box.Bottom;
    const long double a = (R - L) / 2.0L, b = (B - T) / 2.0L;
    const long double cx = L + a, cy = T + b;
    // Middle columns: those whose band holds the centre line (one for odd widths, two for
    // even ones); every row reaches them.
    const int64_t midLo = (L + R - 1) / 2 - ((L + R - 1) < 0 && (L + R - 1) % 2 ? 1 : 0);
    const int64_t midHi = L + R - 1 - midLo;
    const int64_t y0 = std::max<int64_t>(T, Clip.Top), y1 = std::min<int64_t>(B, Clip.Bottom);
    for (int64_t y = y0; y < y1; ++y) {
        int64_t xl, xr;  // inclusive
        // True for one row when the height is odd and for two when it is even: with rows 0 to 3,
        // cy is 2 and rows 1 and 2 match.
        if (y <= cy && cy <= y + 1) {
            xl = L;
            xr = R - 1;
        } else {
            // In a 6 x 6 box at the origin, row 0 has dy = -2.5 and half about 1.66, so first is 1
            // and the mirrored right end is 4.
            const long double dy = y + 0.5L - cy;
            const long double t = 1 - (dy / b) * (dy / b);
            const long double half = t > 0 ? a * std::sqrt(t) : 0;
            // Pixels with |x + 0.5 - cx| <= half; the right end mirrors the left one.
            const long double first = std::ceil(cx - half - 0.5L);
            xl = first < L ? L : int64_t(first);
            // Keeps thin tips from vanishing. In a box 2 wide and 20 high, row 0 gives first = 1,
            // whose mirror is 0, an empty row; midLo and midHi restore columns 0 and 1.
            xl = std::min(xl, midLo);
            xr = L + R - 1 - xl;
            xr = std::max(xr, midHi);
        }
        // Clipping comes last, so the clip cuts the ellipse without changing its shape; the + 1
        // turns the inclusive right end into an exclusive one.
        const int64_t l = std::max<int64_t>(xl, Clip.Left), r = std::min<int64_t>(xr + 1, Clip.Right);
        if (l < r)
            Spans.push_back({int32_t(y), int32_t(l), int32_t(r)});
    }
}

// Spans may come in any order and may overlap, as each is clipped and written on its own with the
// same value.
void FillSpans(TDIBSurface& Target, std::span<const TSpan> Spans, uint32_t Value, int OffsetX, int OffsetY)
{
    if (Target.GetEmpty())
        return;
    const int bits = Target.BitCount;
    if (!IsPixelBitCount(bits))
        return;
    uint8_t* top = Target.GetTopLine();
    const int64_t step = Target.RowStep;
    for (const TSpan& s : Spans) {
        const int64_t y = int64_t(s.Y) + OffsetY;
        if (y < 0 || y >= Target.Height)
            continue;
        // The sum is formed in 64 bits, then cut to the image: columns 2 to 7 moved by -5 leave 0
        // to 2.
        const int64_t l = std::max<int64_t>(int64_t(s.Left) + OffsetX, 0);
        const int64_t r = std::min<int64_t>(int64_t(s.Right) + OffsetX, Target.Width);
        if (l >= r)
            continue;
        uint8_t* row = top + y * step;
        // Turns the run-time depth into a compile-time constant, carried by the type of b, which
        // selects the FillPixels instance.
        DispatchBitCount(bits, [&](auto b) { FillPixels<decltype(b)::value>(row, l, r, Value); });
    }
}

void FillPolygonMask(TDIBSurface& Mask, std::span<const TPoint> Points, bool Value, TFillRule Rule, bool WithOutline)
{
    if (Mask.BitCount != 1 || Mask.GetEmpty())
        return;
    std::vector<TSpan> spans;
    const TRect clip{0, 0, Mask.Width, Mask.Height};
    // The flag also changes how Points is read: as pixels with it, as pixel corners without it.
    if (WithOutline)
        FilledPolygonSpans(Points, clip, spans, Rule);
    else
        PolygonSpans(Points, clip, spans, Rule);
    FillSpans(Mask, spans, Value ? 1u : 0u);
}

void FillEllipseMask(TDIBSurface& Mask, const TRect& Box, bool Value)
{
    if (Mask.BitCount != 1 || Mask.GetEmpty())
        return;
    std::vector<TSpan> spans;
    // The clip is the whole mask, so the spans are already in mask coordinates and need no offset.
    // Box may reach beyond the mask; pixels outside the ellipse keep their bits.
    EllipseSpans(Box, TRect{0, 0, Mask.Width, Mask.Height}, spans);
    FillSpans(Mask, spans, Value ? 1u : 0u);
}

}  // namespace kv
