// PLACEHOLDER, to be removed when the shell's settings library is merged: local stand-ins
// for the shell's settings globals and shared helpers that the layers read. Each keeps the
// built-in default of its setting.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/pascal.h"
#include "platform/types.h"

namespace kv {

// Holds mutable defaults for drawing layers, a byte swap for colours, a list of rectangles with a
// hit test, and the geometry of a rotated frame. The globals are inline, so every source file that
// includes them shares one copy. GetRotatedHandles uses GetRotatedBounds for quarter turns, and
// both send slanted angles through RotatePoint and BoundsOf. Both may overwrite the rectangle
// passed in, so a caller that still needs the unrotated one must keep a copy. Angles go in as
// degrees.
inline int32_t LayerCol4 = 15;
inline int32_t LayerCol8 = 255;
inline int32_t LayerCol24 = 0xFFFFFF;
inline bool LayerTrans4 = true;
inline bool LayerTrans8 = true;
inline bool LayerTrans24 = true;
inline bool NotFillBG = true;
inline bool UseSecondColor = false;

// Swaps the lowest and third bytes and drops the top one: 0xFF112233 becomes 0x00332211.
constexpr uint32_t RGBQuadToColor(uint32_t V) { return ((V & 0xFFu) << 16) | (V & 0xFF00u) | ((V >> 16) & 0xFFu); }

struct TPosSize {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    friend bool operator==(const TPosSize&, const TPosSize&) = default;
};

class TPosSizeList {
public:
    void Clear() { Items.clear(); }
    // The returned index stays valid until Clear or Assign, as single items are never removed.
    int Add(int X, int Y, int W, int H)
    {
        Items.push_back({X, Y, W, H});
        return int(Items.size()) - 1;
    }
    // The check comes before the copy, so Item is unchanged when this throws.
    void GetItem(int Index, TPosSize& Item) const
    {
        if (Index < 0 || Index >= int(Items.size()))
            throw std::out_of_range("Invalid Index");
        Item = Items[size_t(Index)];
    }
    // Where rectangles overlap, the lowest index wins. Right and bottom edges are outside: X = 10
    // with Width = 5 covers 10 to 14, and a zero width matches nothing.
    int IndexOfPoint(int X, int Y) const
    {
        for (size_t i = 0; i < Items.size(); ++i) {
            const TPosSize& p = Items[i];
            if (X >= p.X && X < p.X + p.Width && Y >= p.Y && Y < p.Y + p.Height)
                return int(i);
        }
        return -1;
    }
    void Assign(const TPosSizeList& Other) { Items = Other.Items; }
    void SetWidth(int Index, int W) { Items[size_t(Index)].Width = W; }
    void SetHeight(int Index, int H) { Items[size_t(Index)].Height = H; }
    int GetCount() const { return int(Items.size()); }

private:
    std::vector<TPosSize> Items;
};

struct TRotatedFrame {
    // Ordered left-top, right-top, left-bottom, right-bottom, so joining them in index order does
    // not trace the outline.
    TPoint Corners[4];
    TPoint Handle;
    TPoint Centre;
};

namespace pending_detail {
inline TPoint RotatePoint(double X, double Y, double Cx, double Cy, double Angle)
{
    const long double t = Angle * 0.017453292519943295769L;
    const long double c = std::cos(t), s = std::sin(t);
    return TPoint{int32_t(Round(c * (X - Cx) - s * (Y - Cy) + Cx)), int32_t(Round(Cy + s * (X - Cx) + c * (Y - Cy)))};
}
// Needs at least one point. Right and Bottom lie one past the largest coordinate: X values 3 and 7
// give Left 3 and Right 8.
inline TRect BoundsOf(const TPoint* P, int N)
{
    TRect r{P[0].X, P[0].Y, P[0].X + 1, P[0].Y + 1};
    for (int i = 1; i < N; ++i) {
        if (P[i].X < r.Left) r.Left = P[i].X; else if (P[i].X >= r.Right) r.Right = P[i].X + 1;
        if (P[i].Y < r.Top) r.Top = P[i].Y; else if (P[i].Y >= r.Bottom) r.Bottom = P[i].Y + 1;
    }
    return r;
}
}  // namespace pending_detail

inline void GetRotatedBounds(TRect& R, double Angle)
{
    if (Angle == 0 || std::isnan(Angle) || Angle == 180)
        return;
    const int w = R.Right - R.Left, h = R.Bottom - R.Top;
    // Angles are compared exactly, so -90 or 450 takes the general path below. Here the sides swap
    // about the whole-pixel centre: {0, 0, 10, 4} becomes {3, -3, 7, 7}.
    if (Angle == 90 || Angle == 270) {
        const int icx = R.Left + w / 2, icy = R.Top + h / 2;
        R = TRect{icx - h / 2, icy - w / 2, icx - h / 2 + h, icy - w / 2 + w};
        return;
    }
    const double cx = R.Left + w / 2.0, cy = R.Top + h / 2.0;
    TPoint p[4] = {pending_detail::RotatePoint(R.Left, R.Top, cx, cy, Angle),
                   pending_detail::RotatePoint(R.Right, R.Top, cx, cy, Angle),
                   pending_detail::RotatePoint(R.Left, R.Bottom, cx, cy, Angle),
                   pending_detail::RotatePoint(R.Right, R.Bottom, cx, cy, Angle)};
    R = pending_detail::BoundsOf(p, 4);
}

inline void GetRotatedHandles(TRect& R, TRotatedFrame& F, double& HandleAngle, double Zoom, int Limit, double Angle)
{
    int d = std::max(1, (R.Right - R.Left) / 3);
    HandleAngle = 0;
    const int icx = R.Left + (R.Right - R.Left) / 2, icy = R.Top + (R.Bottom - R.Top) / 2;
    if (Limit > 0) {
        // Zoom must not be zero here. A handle within 20 zoomed units of the right edge moves to
        // 20 beyond it: at Zoom 2 with R from 0 to 30, d goes from 10 to 25, putting the handle at
        // 40.
        if (std::fabs(Zoom * (icx + d - R.Right)) < 20)
            d = int(Round((Zoom * R.Right + 20 - Zoom * icx) / Zoom));
        // Tests the final d, before any rotation; a handle reaching Limit flips to the left side,
        // reported as pi radians.
        if (icx + d >= Limit) {
            d = -d;
            HandleAngle = 3.14159265358979323846;
        }
    }
    F.Centre = {icx, icy};
    if (Angle == 0 || Angle == 180 || Angle == 90 || Angle == 270) {
        const int s = Angle == 180 ? -1 : 1;
        if (Angle == 90 || Angle == 270) {
            GetRotatedBounds(R, Angle);
            const int cx = R.Left + (R.Right - R.Left) / 2, cy = R.Top + (R.Bottom - R.Top) / 2;
            F.Centre = {cx, cy};
            F.Handle = {cx, Angle == 90 ? cy - d : cy + d};
        } else
            F.Handle = {icx + s * d, icy};
        F.Corners[0] = {R.Left, R.Top};
        F.Corners[1] = {R.Right - 1, R.Top};
        F.Corners[2] = {R.Left, R.Bottom - 1};
        F.Corners[3] = {R.Right - 1, R.Bottom - 1};
        return;
    }
    // The centre keeps its half pixel for odd sizes, unlike icx and icy.
    const double cx = R.Left + (R.Right - R.Left) / 2.0, cy = R.Top + (R.Bottom - R.Top) / 2.0;
    F.Corners[0] = pending_detail::RotatePoint(R.Left, R.Top, cx, cy, Angle);
    F.Corners[1] = pending_detail::RotatePoint(R.Right, R.Top, cx, cy, Angle);
    F.Corners[2] = pending_detail::RotatePoint(R.Left, R.Bottom, cx, cy, Angle);
    F.Corners[3] = pending_detail::RotatePoint(R.Right, R.Bottom, cx, cy, Angle);
    F.Handle = pending_detail::RotatePoint(icx + d, icy, cx, cy, Angle);
    // R is replaced last because the corners and the handle are computed from the unrotated
    // rectangle.
    R = pending_detail::BoundsOf(F.Corners, 4);
}

}  // namespace kv
