// TDIBSurface: 1-bit masks from pixel values, growing and shrinking masks, bounding
// rectangles of content and of differences, palette index exchange and colour-table
// comparison.
//
// Every routine clips the rectangles it is given against the images and masks it
// touches, so no row is read or written outside its bytes whatever the caller passes.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"

namespace kv {

namespace {

inline void SetMaskBit(uint8_t* Row, int X, bool On)
{
    const uint8_t m = uint8_t(0x80u >> (X & 7));
    if (On)
        Row[X >> 3] |= m;
    else
        Row[X >> 3] &= uint8_t(~m);
}

// Sets or clears the bits Left .. Right - 1 of a 1-bit row.
void FillMaskBits(uint8_t* Row, int Left, int Right, bool On)
{
    if (Left >= Right)
        return;
    int x = Left;
    for (; x < Right && (x & 7); ++x)
        SetMaskBit(Row, x, On);
    const int fullEnd = Right & ~7;
    if (x < fullEnd) {
        std::memset(Row + (x >> 3), On ? 0xFF : 0x00, size_t((fullEnd - x) >> 3));
        x = fullEnd;
    }
    for (; x < Right; ++x)
        SetMaskBit(Row, x, On);
}

TRect ImageRect(const TDIB& Bitmap) { return TRect{0, 0, Bitmap.Width, Bitmap.Height}; }

// ---------------------------------------------------------------------------
// Bounding rectangle of the positions of R where Differs(x, y) holds; (0, 0, 0, 0)
// when there are none. Rows are scanned from the top and from the bottom, then the
// rows in between from the sides inward, each scan stopping at its first hit.

template <class F>
TRect BoundsWhere(const TRect& R, F&& Differs)
{
    auto rowHas = [&](int Y) {
        for (int x = R.Left; x < R.Right; ++x)
            if (Differs(x, Y))
                return true;
        return false;
    };
    int top = R.Top;
    while (top < R.Bottom && !rowHas(top))
        ++top;
    if (top >= R.Bottom)
        return TRect{};
    int bottom = R.Bottom;
    while (bottom - 1 > top && !rowHas(bottom - 1))
        --bottom;
    int left = R.Right;
    for (int y = top; y < bottom && left > R.Left; ++y)
        for (int x = R.Left; x < left; ++x)
            if (Differs(x, y)) {
                left = x;
                break;
            }
    int right = left + 1;
    for (int y = top; y < bottom && right < R.Right; ++y)
        for (int x = R.Right - 1; x >= right; --x)
            if (Differs(x, y)) {
                right = x + 1;
                break;
            }
    return TRect{left, top, right, bottom};
}

// ---------------------------------------------------------------------------
// Bit planes for the mask morphology: one row of 64-bit words per image row, pixel x
// at bit 63 - (x mod 64) of word x div 64 (the stored order of 1-bit rows).

class TBitPlane {
public:
    TBitPlane(int Width, int Height)
        : height_(Height), words_((int64_t(Width) + 63) / 64),
          data_(size_t(words_ * Height), 0)
    {
    }

    uint64_t* Row(int Y) { return data_.data() + Y * words_; }
    int64_t Words() const { return words_; }
    int Height() const { return height_; }

    // Bits 0 .. Count - 1 of a stored 1-bit row.
    void Load(int Y, const uint8_t* Src, int Count)
    {
        uint64_t* d = Row(Y);
        const int64_t bytes = (int64_t(Count) + 7) / 8;
        for (int64_t i = 0; i < bytes; ++i)
            d[i >> 3] |= uint64_t(Src[i]) << (56 - 8 * (i & 7));
        ClearFrom(Y, Count);
    }

    // Clears the bits from position Count to the end of the row.
    void ClearFrom(int Y, int Count)
    {
        uint64_t* d = Row(Y);
        int64_t w = Count / 64;
        if (w >= words_)
            return;
        if (Count % 64) {
            d[w] &= ~(~uint64_t(0) >> (Count % 64));
            ++w;
        }
        for (; w < words_; ++w)
            d[w] = 0;
    }

    // Byte I (pixels 8I .. 8I + 7) of row Y.
    uint8_t Byte(int Y, int64_t I) { return uint8_t(Row(Y)[I >> 3] >> (56 - 8 * (I & 7))); }

private:
    int height_;
    int64_t words_;
    std::vector<uint64_t> data_;
};

// Dst[x] = Src[x - K] (toward higher x), zeros shifted in.
void ShiftTowardHigher(const uint64_t* Src, uint64_t* Dst, int64_t Words, int64_t K)
{
    const int64_t q = K / 64;
    const int s = int(K % 64);
    for (int64_t w = Words - 1; w >= 0; --w) {
        uint64_t v = 0;
        if (w - q >= 0)
            v = Src[w - q] >> s;
        if (s && w - q - 1 >= 0)
            v |= Src[w - q - 1] << (64 - s);
        Dst[w] = v;
    }
}

// Dst[x] = Src[x + K] (toward lower x), zeros shifted in.
void ShiftTowardLower(const uint64_t* Src, uint64_t* Dst, int64_t Words, int64_t K)
{
    const int64_t q = K / 64;
    const int s = int(K % 64);
    for (int64_t w = 0; w < Words; ++w) {
        uint64_t v = 0;
        if (w + q < Words)
            v = Src[w + q] << s;
        if (s && w + q + 1 < Words)
            v |= Src[w + q + 1] >> (64 - s);
        Dst[w] = v;
    }
}

// Radius steps that build a window of radius N by doubling: applying the window
// {-K, 0, +K} to a window of radius R gives radius R + K as long as K <= R + 1, so the
// radius grows 0, 1, 3, 7, ... and the last step makes it exactly N. The bits outside
// the plane are taken as 0: for a dilation they are 0 in the source and every step stays
// within the covered run, for an erosion the outside is empty by definition.
template <class Step>
void ForEachRadiusStep(int64_t N, Step&& Fn)
{
    int64_t r = 0;
    while (r < N) {
        const int64_t k = std::min(r + 1, N - r);
        Fn(k);
        r += k;
    }
}

// Dilation (OR) or erosion (AND) of every row over the horizontal window -N .. +N.
template <bool Dilate>
void MorphRows(TBitPlane& P, int64_t N)
{
    if (N <= 0)
        return;
    const int64_t words = P.Words();
    std::vector<uint64_t> higher(static_cast<size_t>(words)), lower(static_cast<size_t>(words));
    for (int y = 0; y < P.Height(); ++y) {
        uint64_t* row = P.Row(y);
        ForEachRadiusStep(N, [&](int64_t K) {
            ShiftTowardHigher(row, higher.data(), words, K);
            ShiftTowardLower(row, lower.data(), words, K);
            for (int64_t w = 0; w < words; ++w)
                row[w] = Dilate ? (row[w] | higher[w] | lower[w]) : (row[w] & higher[w] & lower[w]);
        });
    }
}

// Dilation (OR) or erosion (AND) of every column over the vertical window -N .. +N, in
// place: a pass downward combines row y with row y + K, a pass upward row y with the
// already combined row y - K, giving rows y - K, y and y + K together.
template <bool Dilate>
void MorphColumns(TBitPlane& P, int64_t N)
{
    if (N <= 0)
        return;
    const int64_t words = P.Words();
    const int h = P.Height();
    ForEachRadiusStep(N, [&](int64_t K) {
        for (int64_t y = 0; y < h; ++y) {
            uint64_t* row = P.Row(int(y));
            if (y + K < h) {
                const uint64_t* other = P.Row(int(y + K));
                for (int64_t w = 0; w < words; ++w)
                    row[w] = Dilate ? (row[w] | other[w]) : (row[w] & other[w]);
            } else if (!Dilate) {
                std::fill(row, row + words, uint64_t(0));
            }
        }
        for (int64_t y = h - 1; y >= 0; --y) {
            uint64_t* row = P.Row(int(y));
            if (y - K >= 0) {
                const uint64_t* other = P.Row(int(y - K));
                for (int64_t w = 0; w < words; ++w)
                    row[w] = Dilate ? (row[w] | other[w]) : (row[w] & other[w]);
            } else if (!Dilate) {
                std::fill(row, row + words, uint64_t(0));
            }
        }
    });
}

// The set bits of Mask's area 0 .. Width - 1, 0 .. Height - 1 in a plane of
// PlaneWidth x PlaneHeight (both at least as large).
TBitPlane LoadMask(TDIB& Mask, int Width, int Height, int PlaneWidth, int PlaneHeight)
{
    TBitPlane p(PlaneWidth, PlaneHeight);
    for (int y = 0; y < Height; ++y)
        p.Load(y, Mask.GetScanLineReadOnly(y), Width);
    return p;
}

// Low bits of a pixel key taken to a bit count, for the comparisons of MakeColorMask.
int64_t KeyForBitCount(TPixelKey Value, int BitCount)
{
    switch (BitCount) {
    case 1: return Value != 0 ? 1 : 0;
    case 4:
    case 8: return Value & 0xFF;
    case 16: return Value & 0xFFFF;
    case 24: return Value & 0xFFFFFF;
    default: return Value;
    }
}

// Mask bits of R from Source's pixels: bit = (pixel == Key) == SetWhereEqual.
template <int Bits>
void ColorMaskRows(TDIB& Source, TDIBSurface& Mask, const TRect& R, bool SetWhereEqual, int64_t Key)
{
    for (int y = R.Top; y < R.Bottom; ++y) {
        const uint8_t* src = Source.GetScanLine(y);
        uint8_t* dst = Mask.GetScanLine(y);
        for (int x = R.Left; x < R.Right; ++x)
            SetMaskBit(dst, x, (int64_t(TPixelTraits<Bits>::Get(src, x)) == Key) == SetWhereEqual);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Masks from pixel values

void MakeColorMask(TDIB& Source, TDIBSurface& Mask, const TRect& Rect, bool SetWhereEqual, TPixelKey Value)
{
    if (!IsMask(Mask))
        return;
    const TRect r = IntersectRect(IntersectRect(Rect, ImageRect(Source)), ImageRect(Mask));
    if (r.IsEmpty())
        return;
    if (Value < 0) {
        for (int y = r.Top; y < r.Bottom; ++y)
            FillMaskBits(Mask.GetScanLine(y), r.Left, r.Right, !SetWhereEqual);
        return;
    }
    const int bits = Source.BitCount;
    const int64_t key = KeyForBitCount(Value, bits);
    DispatchBitCount(bits, [&](auto B) { ColorMaskRows<decltype(B)::value>(Source, Mask, r, SetWhereEqual, key); });
}

void MakeTransparentMask(TDIB& Source, TDIBSurface& Mask, TPixelKey Value)
{
    if (static_cast<TDIB*>(&Mask) == &Source) {
        // Keep the pixels alive through a second reference while the mask is rebuilt.
        TDIB copy;
        copy.Assign(&Source);
        MakeTransparentMask(copy, Mask, Value);
        return;
    }
    const int w = Source.Width;
    const int h = Source.Height;
    Mask.SetSize(w, h, 1);
    SetMaskColors(Mask.ColorTable);
    if (Mask.GetEmpty())
        return;
    Mask.ApplyColorTable();
    if (!IsMask(Mask) || Mask.Width != w || Mask.Height != h)
        return;
    const TRect r = ImageRect(Source);
    // The comparison is exact: a key the depth cannot hold equals no pixel, so
    // NoPixelValue gives a mask that is all 1.
    const bool known = DispatchBitCount(Source.BitCount, [&](auto B) {
        ColorMaskRows<decltype(B)::value>(Source, Mask, r, false, Value < 0 ? -1 : Value);
    });
    if (!known)
        for (int y = 0; y < h; ++y)
            FillMaskBits(Mask.GetScanLine(y), 0, w, true);
}

// ---------------------------------------------------------------------------
// Growing and shrinking masks

void TDIBSurface::GrowMask(int N, TDIBSurface* Target)
{
    TDIBSurface& t = Target ? *Target : *this;
    if (N < 0 || !IsMask(*this) || !IsMask(t))
        return;
    const int wc = std::min(Width, t.Width);
    const int hc = std::min(Height, t.Height);
    const int wt = t.Width;
    const int ht = t.Height;
    // No square reaches further than the target's larger side.
    const int64_t radius = std::min<int64_t>(N, std::max(wt, ht));

    // Union of the squares = a row dilation followed by a column dilation.
    TBitPlane p = LoadMask(*this, wc, hc, wt, ht);
    MorphRows<true>(p, radius);
    MorphColumns<true>(p, radius);

    const int64_t bytes = (int64_t(wt) + 7) / 8;
    for (int y = 0; y < ht; ++y) {
        p.ClearFrom(y, wt);
        uint8_t* dst = t.GetScanLine(y);
        for (int64_t i = 0; i < bytes; ++i)
            dst[i] |= p.Byte(y, i);
    }
}

void TDIBSurface::ShrinkMask(int N, TDIBSurface* Target)
{
    TDIBSurface& t = Target ? *Target : *this;
    // A square of side 1 is its own corner: nothing is cleared for N = 0.
    if (N < 1 || !IsMask(*this) || !IsMask(t))
        return;
    const int wc = std::min(Width, t.Width);
    const int hc = std::min(Height, t.Height);
    // Beyond this every pixel of the shared area lies near its outside.
    const int64_t radius = std::min<int64_t>(N, int64_t(std::max(wc, hc)) + 1);

    // The square without its corners is the union of a (2N + 1) x (2N - 1) and a
    // (2N - 1) x (2N + 1) rectangle: a pixel stays when both rectangle erosions keep it.
    // Everything outside the shared area counts as unset.
    TBitPlane tall = LoadMask(*this, wc, hc, wc, hc);
    MorphRows<false>(tall, radius - 1);
    TBitPlane wide = tall;
    MorphRows<false>(wide, 1);
    MorphColumns<false>(wide, radius - 1);
    MorphColumns<false>(tall, radius);

    const int64_t fullBytes = wc / 8;
    const int rest = wc % 8;
    for (int y = 0; y < hc; ++y) {
        uint8_t* dst = t.GetScanLine(y);
        for (int64_t i = 0; i < fullBytes; ++i)
            dst[i] &= uint8_t(tall.Byte(y, i) & wide.Byte(y, i));
        if (rest) {
            const uint8_t keep = uint8_t(tall.Byte(y, fullBytes) & wide.Byte(y, fullBytes));
            const uint8_t outside = uint8_t(0xFFu >> rest);
            dst[fullBytes] &= uint8_t(keep | outside);
        }
    }
}

// ---------------------------------------------------------------------------
// Content bounds

void TDIBSurface::GetContentRectIn(TPixelKey Value, const TRect& Area, TRect& Result)
{
    Result = ImageRect(*this);
    if (Value < 0 || GetEmpty())
        return;
    const TRect r = IntersectRect(Area, Result);
    if (r.IsEmpty())
        return;
    const uint8_t* top = GetTopLine();
    const int64_t step = RowStep;
    const bool known = DispatchBitCount(BitCount, [&](auto B) {
        using Px = TPixelTraits<decltype(B)::value>;
        Result = BoundsWhere(r, [&](int X, int Y) { return int64_t(Px::Get(top + Y * step, X)) != Value; });
    });
    if (!known)
        Result = ImageRect(*this);
}

void TDIBSurface::GetContentRect(TPixelKey Value, TRect& Result)
{
    GetContentRectIn(Value, ImageRect(*this), Result);
}

void TDIBSurface::GetAlphaContentRectIn(int Value, const TRect& Area, TRect& Result)
{
    Result = TRect{};
    TDIBSurface* plane = AlphaPlane.get();
    if (!plane || plane->BitCount != 8 || plane->GetEmpty())
        return;
    const TRect r = IntersectRect(IntersectRect(Area, ImageRect(*this)), ImageRect(*plane));
    if (r.IsEmpty())
        return;
    const uint8_t* top = plane->GetTopLineReadOnly();
    const int64_t step = plane->RowStep;
    Result = BoundsWhere(r, [&](int X, int Y) { return int(top[Y * step + X]) != Value; });
}

void TDIBSurface::GetAlphaContentRect(int Value, TRect& Result)
{
    GetAlphaContentRectIn(Value, ImageRect(*this), Result);
}

// ---------------------------------------------------------------------------
// Difference bounds

namespace {

template <int BitsA, int BitsB>
TRect DifferenceBounds(TDIB& A, TDIB& B, TPixelKey TransparentA, TPixelKey TransparentB)
{
    const uint8_t* topA = A.GetTopLineReadOnly();
    const int64_t stepA = A.RowStep;
    const uint8_t* topB = B.GetEmpty() ? nullptr : B.GetTopLineReadOnly();
    const int64_t stepB = B.RowStep;
    const int widthB = topB ? B.Width : 0;
    const int heightB = topB ? B.Height : 0;
    return BoundsWhere(ImageRect(A), [&](int X, int Y) {
        int64_t pa = TPixelTraits<BitsA>::Get(topA + Y * stepA, X);
        int64_t pb = (X < widthB && Y < heightB) ? int64_t(TPixelTraits<BitsB>::Get(topB + Y * stepB, X)) : 0;
        if (pa == TransparentA)
            pa = -1;
        if (pb == TransparentB)
            pb = -1;
        return pa != pb;
    });
}

}  // namespace

void GetDifferenceRect(TDIB& A, TDIB& B, TPixelKey TransparentA, TRect& Result, TPixelKey TransparentB)
{
    Result = TRect{};
    if (A.GetEmpty())
        return;
    // Compressed data is expanded first; the stores stay shared.
    A.Expand();
    B.Expand();
    // A key of -1 (or any negative) matches no pixel; a raw value is never negative.
    const int bitsB = B.GetEmpty() ? A.BitCount : B.BitCount;
    DispatchBitCount(A.BitCount, [&](auto PA) {
        DispatchBitCount(bitsB, [&](auto PB) {
            Result = DifferenceBounds<decltype(PA)::value, decltype(PB)::value>(A, B, TransparentA, TransparentB);
        });
    });
}

void TDIBSurface::GetAlphaDifferenceRect(TDIBSurface& Other, TRect& Result)
{
    Result = TRect{};
    TDIBSurface* mine = AlphaPlane.get();
    TDIBSurface* theirs = Other.AlphaPlane.get();
    if (!mine || !theirs || mine->BitCount != 8 || theirs->BitCount != 8 || mine->GetEmpty())
        return;
    const uint8_t* topA = mine->GetTopLineReadOnly();
    const int64_t stepA = mine->RowStep;
    const uint8_t* topB = theirs->GetEmpty() ? nullptr : theirs->GetTopLineReadOnly();
    const int64_t stepB = theirs->RowStep;
    const int widthB = topB ? theirs->Width : 0;
    const int heightB = topB ? theirs->Height : 0;
    Result = BoundsWhere(ImageRect(*mine), [&](int X, int Y) {
        const uint8_t b = (X < widthB && Y < heightB) ? topB[Y * stepB + X] : 0;
        return topA[Y * stepA + X] != b;
    });
}

// ---------------------------------------------------------------------------
// Palette index operations

void SwapPaletteIndices(TDIB& Bitmap, int I, int J)
{
    const int bits = Bitmap.BitCount;
    if (I == J || bits > 8 || bits < 1 || Bitmap.GetEmpty())
        return;
    const int count = 1 << bits;
    if (I < 0 || J < 0 || I >= count || J >= count)
        return;
    uint8_t map[256];
    if (bits == 1) {
        // I and J are 0 and 1: every bit flips.
        for (int v = 0; v < 256; ++v)
            map[v] = uint8_t(~v);
    } else if (bits == 4) {
        uint8_t nibble[16];
        for (int v = 0; v < 16; ++v)
            nibble[v] = uint8_t(v);
        std::swap(nibble[I], nibble[J]);
        for (int v = 0; v < 256; ++v)
            map[v] = uint8_t((nibble[v >> 4] << 4) | nibble[v & 0x0F]);
    } else if (bits == 8) {
        for (int v = 0; v < 256; ++v)
            map[v] = uint8_t(v);
        std::swap(map[I], map[J]);
    } else {
        return;  // 2 bits is no stored depth of the system
    }
    const int64_t rowBytes = Bitmap.WidthBytes;
    for (int y = 0; y < Bitmap.Height; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        for (int64_t x = 0; x < rowBytes; ++x)
            row[x] = map[row[x]];
    }
}

bool ColorTablesEqual(const TDIB& A, const TDIB& B)
{
    if (A.BitCount > 8)
        return true;
    const int count = 1 << std::max(A.BitCount, 0);
    return std::memcmp(A.ColorTable.data(), B.ColorTable.data(), size_t(count) * sizeof(TRGBQuad)) == 0;
}

}  // namespace kv
