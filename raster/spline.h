// TSpline: the curve of the spline-curve tool and of the selection shapes that follow
// points. An ordered list of integer points through which either a smooth curve or a
// straight polyline is walked pixel step by pixel step; each step goes to a callback
// that draws it, and the bounding rectangle of every point visited is returned.
#pragma once

#include <vector>

#include "platform/types.h"

namespace kv {

// One step of a walk, from one point to the next. Control and Data are the caller's.
using TSplineStepProc = void (*)(void* Control, void* Data, const TPoint& From, const TPoint& To);

class TSpline {
public:
    TSpline() = default;

    void Clear() { Points.clear(); }
    void AddPoint(const TPoint& P) { Points.push_back(P); }
    // Nothing when there are no points.
    void DeleteLast();
    int GetCount() const { return int(Points.size()); }
    // Raise EInvalidArgument for an index outside the list.
    TPoint GetPoint(int N) const;
    void SetPoint(int N, const TPoint& P);

    // Bounds is the union of the 1 x 1 rectangles of every point visited, (0, 0, 0, 0)
    // when none is; a null Callback only computes it.

    // The smooth curve: one step for exactly two points; from three on, cubic Bezier
    // segments between neighbours (end points doubled) walked in as many steps as each
    // segment's larger extent. Each segment stops one step short of its end, where the
    // next segment starts; the curve's last point is reached by no step.
    void DrawCurve(void* Control, void* Data, TRect& Bounds, TSplineStepProc Callback) const;
    // Straight steps from point to point; Closed adds one back to the first point when
    // there are more than two points and a callback.
    void DrawPolyline(void* Control, void* Data, bool Closed, TRect& Bounds, TSplineStepProc Callback) const;

    // Length of the Bezier handles as a share of the segment's length.
    double Tension = 0.3;

private:
    std::vector<TPoint> Points;
};

}  // namespace kv
