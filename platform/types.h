// Small value types shared by every layer and their helpers: points, rectangles (tests, unions,
// intersections), colours and the swaps of their red and blue bytes.
#pragma once

#include <cstdint>

namespace kv {

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A position in image coordinates between pixels (the image window's mouse positions).
struct TDoublePoint {
    double X = 0;
    double Y = 0;
    friend bool operator==(const TDoublePoint&, const TDoublePoint&) = default;
};
constexpr TDoublePoint MakeDoublePoint(double X, double Y) { return TDoublePoint{X, Y}; }

// Right and bottom are exclusive. Empty when Left >= Right or Top >= Bottom.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    constexpr int32_t Width() const { return Right - Left; }
    constexpr int32_t Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return Left >= Right || Top >= Bottom; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }

// True when the two rectangles share at least one pixel.
constexpr bool RectsOverlap(const TRect& A, const TRect& B)
{
    return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

// Whether the pixel (X, Y) lies in R (right and bottom exclusive).
constexpr bool PointInRect(int32_t X, int32_t Y, const TRect& R)
{
    return R.Left <= X && X < R.Right && R.Top <= Y && Y < R.Bottom;
}

// The smallest rectangle holding both; empty rectangles count like any other (their corners
// widen the result).
constexpr TRect UnionRects(const TRect& A, const TRect& B)
{
    return TRect{A.Left < B.Left ? A.Left : B.Left, A.Top < B.Top ? A.Top : B.Top,
                 A.Right > B.Right ? A.Right : B.Right, A.Bottom > B.Bottom ? A.Bottom : B.Bottom};
}

// The smallest rectangle holding both, an empty one left out (both empty: B).
constexpr TRect UnionNonEmptyRects(const TRect& A, const TRect& B)
{
    if (A.IsEmpty())
        return B;
    if (B.IsEmpty())
        return A;
    return UnionRects(A, B);
}

// Intersection of two rectangles; empty (all zero) when they do not meet.
constexpr TRect IntersectRect(const TRect& a, const TRect& b)
{
    TRect r{a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top,
            a.Right < b.Right ? a.Right : b.Right, a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
    if (r.IsEmpty())
        return TRect{};
    return r;
}

// A colour with red in the low byte: 0x00BBGGRR.
using TColor = int32_t;

// The first and third bytes swapped (0x00BBGGRR <-> 0x00RRGGBB), the others kept.
constexpr uint32_t SwapRedBlue(uint32_t V) { return (V & 0xFF00FF00u) | ((V & 0xFFu) << 16) | ((V >> 16) & 0xFFu); }
// The same swap with the fourth byte of the result 0: a colour-table entry's value as a colour
// and back.
constexpr uint32_t RGBQuadToColor(uint32_t Value) { return SwapRedBlue(Value) & 0xFFFFFFu; }
constexpr uint32_t ColorToRGBQuad(uint32_t Value) { return RGBQuadToColor(Value); }

// A colour-table entry in BMP byte order (blue, green, red, reserved).
struct TRGBQuad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};
static_assert(sizeof(TRGBQuad) == 4);

// An entry of a logical palette (red, green, blue, flags).
struct TPaletteEntry {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};
static_assert(sizeof(TPaletteEntry) == 4);

}  // namespace kv
