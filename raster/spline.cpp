// TSpline: smooth curve and polyline walks through a list of points.
#include "raster/spline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/pascal.h"
#include "platform/sysutils.h"

namespace kv {

namespace {

struct TPointD {
    double X = 0, Y = 0;
};

constexpr int32_t ClampInt32(int64_t V)
{
    return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
}

// Bounds grows by the 1 x 1 rectangle of P; an empty Bounds becomes that rectangle.
void AddToBounds(TRect& Bounds, const TPoint& P)
{
    const TRect R{P.X, P.Y, ClampInt32(int64_t(P.X) + 1), ClampInt32(int64_t(P.Y) + 1)};
    if (Bounds.IsEmpty()) {
        Bounds = R;
        return;
    }
    Bounds.Left = std::min(Bounds.Left, R.Left);
    Bounds.Top = std::min(Bounds.Top, R.Top);
    Bounds.Right = std::max(Bounds.Right, R.Right);
    Bounds.Bottom = std::max(Bounds.Bottom, R.Bottom);
}

long double Distance(const TPointD& A, const TPointD& B)
{
    const long double DX = (long double)A.X - B.X, DY = (long double)A.Y - B.Y;
    return std::sqrt(DX * DX + DY * DY);
}

TPoint RoundPoint(long double X, long double Y) { return TPoint{ClampInt32(Round(X)), ClampInt32(Round(Y))}; }

// The point at T of the cubic Bezier curve B0..B3, rounded half to even.
TPoint CurvePoint(const TPointD (&B)[4], long double T)
{
    const long double U = 1 - T;
    const long double W0 = U * U * U, W1 = 3 * T * U * U, W2 = 3 * T * T * U, W3 = T * T * T;
    return RoundPoint(W0 * B[0].X + W1 * B[1].X + W2 * B[2].X + W3 * B[3].X,
                      W0 * B[0].Y + W1 * B[1].Y + W2 * B[2].Y + W3 * B[3].Y);
}

// A handle of the segment end Start: Start moved by M in the direction from Away to
// Toward, or Start itself when Toward and Away coincide.
TPointD Handle(const TPointD& Start, const TPointD& Toward, const TPointD& Away, long double M)
{
    const long double Len = Distance(Toward, Away);
    if (Len == 0)
        return Start;
    return TPointD{double(Start.X + ((long double)Toward.X - Away.X) * M / Len),
                   double(Start.Y + ((long double)Toward.Y - Away.Y) * M / Len)};
}

}  // namespace

void TSpline::DeleteLast()
{
    if (!Points.empty())
        Points.pop_back();
}

TPoint TSpline::GetPoint(int N) const
{
    if (N < 0 || N >= GetCount())
        throw EInvalidArgument(Format("List index out of bounds (%d)", N));
    return Points[size_t(N)];
}

void TSpline::SetPoint(int N, const TPoint& P)
{
    if (N < 0 || N >= GetCount())
        throw EInvalidArgument(Format("List index out of bounds (%d)", N));
    Points[size_t(N)] = P;
}

void TSpline::DrawCurve(void* Control, void* Data, TRect& Bounds, TSplineStepProc Callback) const
{
    Bounds = TRect{};
    const size_t N = Points.size();
    if (N < 2)
        return;
    if (N == 2) {
        AddToBounds(Bounds, Points[0]);
        AddToBounds(Bounds, Points[1]);
        if (Callback)
            Callback(Control, Data, Points[0], Points[1]);
        return;
    }

    // The points with both ends doubled, so every segment has a neighbour on each side.
    std::vector<TPointD> Q;
    Q.reserve(N + 2);
    Q.push_back(TPointD{double(Points[0].X), double(Points[0].Y)});
    for (const TPoint& P : Points)
        Q.push_back(TPointD{double(P.X), double(P.Y)});
    Q.push_back(Q.back());

    for (size_t K = 1; K < N; ++K) {
        const long double M = Tension * Distance(Q[K + 1], Q[K]);
        const TPointD B[4] = {Q[K], Handle(Q[K], Q[K + 1], Q[K - 1], M), Handle(Q[K + 1], Q[K], Q[K + 2], M),
                              Q[K + 1]};
        const TPoint S = RoundPoint(B[0].X, B[0].Y);
        AddToBounds(Bounds, S);
        const TPoint E = CurvePoint(B, 1);
        const int64_t Steps =
            std::max(std::llabs(int64_t(E.X) - S.X), std::llabs(int64_t(E.Y) - S.Y));
        TPoint Prev = S;
        for (int64_t J = 1; J < Steps; ++J) {
            const TPoint P = CurvePoint(B, (long double)J / (long double)Steps);
            if (Callback)
                Callback(Control, Data, Prev, P);
            AddToBounds(Bounds, P);
            Prev = P;
        }
    }
}

void TSpline::DrawPolyline(void* Control, void* Data, bool Closed, TRect& Bounds, TSplineStepProc Callback) const
{
    Bounds = TRect{};
    const size_t N = Points.size();
    if (N < 2)
        return;
    AddToBounds(Bounds, Points[0]);
    for (size_t I = 1; I < N; ++I) {
        AddToBounds(Bounds, Points[I]);
        if (Callback)
            Callback(Control, Data, Points[I - 1], Points[I]);
    }
    if (Closed && N > 2 && Callback)
        Callback(Control, Data, Points[N - 1], Points[0]);
}

}  // namespace kv
