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
    const uint8_t M = uint8_t(0x80u >> (X & 7));
    if (On)
        Row[X >> 3] |= M;
    else
        Row[X >> 3] &= uint8_t(~M);
}

// Sets or clears the bits Left .. Right - 1 of a 1-bit row.
void FillMaskBits(uint8_t* Row, int Left, int Right, bool On)
{
    if (Left >= Right)
        return;
    int X = Left;
    for (; X < Right && (X & 7); ++X)
        SetMaskBit(Row, X, On);
    const int FullEnd = Right & ~7;
    if (X < FullEnd) {
        std::memset(Row + (X >> 3), On ? 0xFF : 0x00, size_t((FullEnd - X) >> 3));
        X = FullEnd;
    }
    for (; X < Right; ++X)
        SetMaskBit(Row, X, On);
}

TRect ImageRect(const TDIB& Bitmap) { return TRect{0, 0, Bitmap.Width, Bitmap.Height}; }

// ---------------------------------------------------------------------------
// Bounding rectangle of the positions of R where Differs(x, y) holds; (0, 0, 0, 0)
// when there are none. Rows are scanned from the top and from the bottom, then the
// rows in between from the sides inward, each scan stopping at its first hit.

template <class F>
TRect BoundsWhere(const TRect& R, F&& Differs)
{
    auto RowHas = [&](int Y) {
        for (int X = R.Left; X < R.Right; ++X)
            if (Differs(X, Y))
                return true;
        return false;
    };
    int Top = R.Top;
    while (Top < R.Bottom && !RowHas(Top))
        ++Top;
    if (Top >= R.Bottom)
        return TRect{};
    int Bottom = R.Bottom;
    while (Bottom - 1 > Top && !RowHas(Bottom - 1))
        --Bottom;
    int Left = R.Right;
    for (int Y = Top; Y < Bottom && Left > R.Left; ++Y)
        for (int X = R.Left; X < Left; ++X)
            if (Differs(X, Y)) {
                Left = X;
                break;
            }
    int Right = Left + 1;
    for (int Y = Top; Y < Bottom && Right < R.Right; ++Y)
        for (int X = R.Right - 1; X >= Right; --X)
            if (Differs(X, Y)) {
                Right = X + 1;
                break;
            }
    return TRect{Left, Top, Right, Bottom};
}

// ---------------------------------------------------------------------------
// Bit planes for the mask morphology: one row of 64-bit words per image row, pixel x
// at bit 63 - (x mod 64) of word x div 64 (the stored order of 1-bit rows).

class TBitPlane {
public:
    TBitPlane(int Width, int Height)
        : Height_(Height), Words_((int64_t(Width) + 63) / 64),
          Data_(size_t(Words_ * Height), 0)
    {
    }

    uint64_t* Row(int Y) { return Data_.data() + Y * Words_; }
    int64_t Words() const { return Words_; }
    int Height() const { return Height_; }

    // Bits 0 .. Count - 1 of a stored 1-bit row.
    void Load(int Y, const uint8_t* Src, int Count)
    {
        uint64_t* D = Row(Y);
        const int64_t Bytes = (int64_t(Count) + 7) / 8;
        for (int64_t I = 0; I < Bytes; ++I)
            D[I >> 3] |= uint64_t(Src[I]) << (56 - 8 * (I & 7));
        ClearFrom(Y, Count);
    }

    // Clears the bits from position Count to the end of the row.
    void ClearFrom(int Y, int Count)
    {
        uint64_t* D = Row(Y);
        int64_t W = Count / 64;
        if (W >= Words_)
            return;
        if (Count % 64) {
            D[W] &= ~(~uint64_t(0) >> (Count % 64));
            ++W;
        }
        for (; W < Words_; ++W)
            D[W] = 0;
    }

    // Byte I (pixels 8I .. 8I + 7) of row Y.
    uint8_t Byte(int Y, int64_t I) { return uint8_t(Row(Y)[I >> 3] >> (56 - 8 * (I & 7))); }

private:
    int Height_;
    int64_t Words_;
    std::vector<uint64_t> Data_;
};

// Dst[x] = Src[x - K] (toward higher x), zeros shifted in.
void ShiftTowardHigher(const uint64_t* Src, uint64_t* Dst, int64_t Words, int64_t K)
{
    const int64_t Q = K / 64;
    const int S = int(K % 64);
    for (int64_t W = Words - 1; W >= 0; --W) {
        uint64_t V = 0;
        if (W - Q >= 0)
            V = Src[W - Q] >> S;
        if (S && W - Q - 1 >= 0)
            V |= Src[W - Q - 1] << (64 - S);
        Dst[W] = V;
    }
}

// Dst[x] = Src[x + K] (toward lower x), zeros shifted in.
void ShiftTowardLower(const uint64_t* Src, uint64_t* Dst, int64_t Words, int64_t K)
{
    const int64_t Q = K / 64;
    const int S = int(K % 64);
    for (int64_t W = 0; W < Words; ++W) {
        uint64_t V = 0;
        if (W + Q < Words)
            V = Src[W + Q] << S;
        if (S && W + Q + 1 < Words)
            V |= Src[W + Q + 1] >> (64 - S);
        Dst[W] = V;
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
    int64_t R = 0;
    while (R < N) {
        const int64_t K = std::min(R + 1, N - R);
        Fn(K);
        R += K;
    }
}

// Dilation (OR) or erosion (AND) of every row over the horizontal window -N .. +N.
template <bool Dilate>
void MorphRows(TBitPlane& P, int64_t N)
{
    if (N <= 0)
        return;
    const int64_t Words = P.Words();
    std::vector<uint64_t> A(static_cast<size_t>(Words)), B(static_cast<size_t>(Words));
    for (int Y = 0; Y < P.Height(); ++Y) {
        uint64_t* Row = P.Row(Y);
        ForEachRadiusStep(N, [&](int64_t K) {
            ShiftTowardHigher(Row, A.data(), Words, K);
            ShiftTowardLower(Row, B.data(), Words, K);
            for (int64_t W = 0; W < Words; ++W)
                Row[W] = Dilate ? (Row[W] | A[W] | B[W]) : (Row[W] & A[W] & B[W]);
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
    const int64_t Words = P.Words();
    const int H = P.Height();
    ForEachRadiusStep(N, [&](int64_t K) {
        for (int64_t Y = 0; Y < H; ++Y) {
            uint64_t* Row = P.Row(int(Y));
            if (Y + K < H) {
                const uint64_t* Other = P.Row(int(Y + K));
                for (int64_t W = 0; W < Words; ++W)
                    Row[W] = Dilate ? (Row[W] | Other[W]) : (Row[W] & Other[W]);
            } else if (!Dilate) {
                std::fill(Row, Row + Words, uint64_t(0));
            }
        }
        for (int64_t Y = H - 1; Y >= 0; --Y) {
            uint64_t* Row = P.Row(int(Y));
            if (Y - K >= 0) {
                const uint64_t* Other = P.Row(int(Y - K));
                for (int64_t W = 0; W < Words; ++W)
                    Row[W] = Dilate ? (Row[W] | Other[W]) : (Row[W] & Other[W]);
            } else if (!Dilate) {
                std::fill(Row, Row + Words, uint64_t(0));
            }
        }
    });
}

// The set bits of Mask's area 0 .. Width - 1, 0 .. Height - 1 in a plane of
// PlaneWidth x PlaneHeight (both at least as large).
TBitPlane LoadMask(TDIB& Mask, int Width, int Height, int PlaneWidth, int PlaneHeight)
{
    TBitPlane P(PlaneWidth, PlaneHeight);
    for (int Y = 0; Y < Height; ++Y)
        P.Load(Y, Mask.GetScanLineReadOnly(Y), Width);
    return P;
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
    for (int Y = R.Top; Y < R.Bottom; ++Y) {
        const uint8_t* Src = Source.GetScanLine(Y);
        uint8_t* Dst = Mask.GetScanLine(Y);
        for (int X = R.Left; X < R.Right; ++X)
            SetMaskBit(Dst, X, (int64_t(TPixelTraits<Bits>::Get(Src, X)) == Key) == SetWhereEqual);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Masks from pixel values

void MakeColorMask(TDIB& Source, TDIBSurface& Mask, const TRect& Rect, bool SetWhereEqual, TPixelKey Value)
{
    if (!IsMask(Mask))
        return;
    const TRect R = IntersectRect(IntersectRect(Rect, ImageRect(Source)), ImageRect(Mask));
    if (R.IsEmpty())
        return;
    if (Value < 0) {
        for (int Y = R.Top; Y < R.Bottom; ++Y)
            FillMaskBits(Mask.GetScanLine(Y), R.Left, R.Right, !SetWhereEqual);
        return;
    }
    const int Bits = Source.BitCount;
    const int64_t Key = KeyForBitCount(Value, Bits);
    DispatchBitCount(Bits, [&](auto B) { ColorMaskRows<decltype(B)::value>(Source, Mask, R, SetWhereEqual, Key); });
}

void MakeTransparentMask(TDIB& Source, TDIBSurface& Mask, TPixelKey Value)
{
    if (static_cast<TDIB*>(&Mask) == &Source) {
        // Keep the pixels alive through a second reference while the mask is rebuilt.
        TDIB Copy;
        Copy.Assign(&Source);
        MakeTransparentMask(Copy, Mask, Value);
        return;
    }
    const int W = Source.Width;
    const int H = Source.Height;
    Mask.SetSize(W, H, 1);
    SetMaskColors(Mask.ColorTable);
    if (Mask.GetEmpty())
        return;
    Mask.ApplyColorTable();
    if (!IsMask(Mask) || Mask.Width != W || Mask.Height != H)
        return;
    const TRect R = ImageRect(Source);
    // The comparison is exact: a key the depth cannot hold equals no pixel, so
    // NoPixelValue gives a mask that is all 1.
    const bool Known = DispatchBitCount(Source.BitCount, [&](auto B) {
        ColorMaskRows<decltype(B)::value>(Source, Mask, R, false, Value < 0 ? -1 : Value);
    });
    if (!Known)
        for (int Y = 0; Y < H; ++Y)
            FillMaskBits(Mask.GetScanLine(Y), 0, W, true);
}

// ---------------------------------------------------------------------------
// Growing and shrinking masks

void TDIBSurface::GrowMask(int N, TDIBSurface* Target)
{
    TDIBSurface& T = Target ? *Target : *this;
    if (N < 0 || !IsMask(*this) || !IsMask(T))
        return;
    const int Wc = std::min(Width, T.Width);
    const int Hc = std::min(Height, T.Height);
    const int Wt = T.Width;
    const int Ht = T.Height;
    // No square reaches further than the target's larger side.
    const int64_t Radius = std::min<int64_t>(N, std::max(Wt, Ht));

    // Union of the squares = a row dilation followed by a column dilation.
    TBitPlane P = LoadMask(*this, Wc, Hc, Wt, Ht);
    MorphRows<true>(P, Radius);
    MorphColumns<true>(P, Radius);

    const int64_t Bytes = (int64_t(Wt) + 7) / 8;
    for (int Y = 0; Y < Ht; ++Y) {
        P.ClearFrom(Y, Wt);
        uint8_t* Dst = T.GetScanLine(Y);
        for (int64_t I = 0; I < Bytes; ++I)
            Dst[I] |= P.Byte(Y, I);
    }
}

void TDIBSurface::ShrinkMask(int N, TDIBSurface* Target)
{
    TDIBSurface& T = Target ? *Target : *this;
    // A square of side 1 is its own corner: nothing is cleared for N = 0.
    if (N < 1 || !IsMask(*this) || !IsMask(T))
        return;
    const int Wc = std::min(Width, T.Width);
    const int Hc = std::min(Height, T.Height);
    // Beyond this every pixel of the shared area lies near its outside.
    const int64_t Radius = std::min<int64_t>(N, int64_t(std::max(Wc, Hc)) + 1);

    // The square without its corners is the union of a (2N + 1) x (2N - 1) and a
    // (2N - 1) x (2N + 1) rectangle: a pixel stays when both rectangle erosions keep it.
    // Everything outside the shared area counts as unset.
    TBitPlane Tall = LoadMask(*this, Wc, Hc, Wc, Hc);
    MorphRows<false>(Tall, Radius - 1);
    TBitPlane Wide = Tall;
    MorphRows<false>(Wide, 1);
    MorphColumns<false>(Wide, Radius - 1);
    MorphColumns<false>(Tall, Radius);

    const int64_t FullBytes = Wc / 8;
    const int Rest = Wc % 8;
    for (int Y = 0; Y < Hc; ++Y) {
        uint8_t* Dst = T.GetScanLine(Y);
        for (int64_t I = 0; I < FullBytes; ++I)
            Dst[I] &= uint8_t(Tall.Byte(Y, I) & Wide.Byte(Y, I));
        if (Rest) {
            const uint8_t Keep = uint8_t(Tall.Byte(Y, FullBytes) & Wide.Byte(Y, FullBytes));
            const uint8_t Outside = uint8_t(0xFFu >> Rest);
            Dst[FullBytes] &= uint8_t(Keep | Outside);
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
    const TRect R = IntersectRect(Area, Result);
    if (R.IsEmpty())
        return;
    const uint8_t* Top = GetTopLine();
    const int64_t Step = RowStep;
    const bool Known = DispatchBitCount(BitCount, [&](auto B) {
        using Px = TPixelTraits<decltype(B)::value>;
        Result = BoundsWhere(R, [&](int X, int Y) { return int64_t(Px::Get(Top + Y * Step, X)) != Value; });
    });
    if (!Known)
        Result = ImageRect(*this);
}

void TDIBSurface::GetContentRect(TPixelKey Value, TRect& Result)
{
    GetContentRectIn(Value, ImageRect(*this), Result);
}

void TDIBSurface::GetAlphaContentRectIn(int Value, const TRect& Area, TRect& Result)
{
    Result = TRect{};
    TDIBSurface* Plane = AlphaPlane.get();
    if (!Plane || Plane->BitCount != 8 || Plane->GetEmpty())
        return;
    const TRect R = IntersectRect(IntersectRect(Area, ImageRect(*this)), ImageRect(*Plane));
    if (R.IsEmpty())
        return;
    const uint8_t* Top = Plane->GetTopLineReadOnly();
    const int64_t Step = Plane->RowStep;
    Result = BoundsWhere(R, [&](int X, int Y) { return int(Top[Y * Step + X]) != Value; });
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
    const uint8_t* TopA = A.GetTopLineReadOnly();
    const int64_t StepA = A.RowStep;
    const uint8_t* TopB = B.GetEmpty() ? nullptr : B.GetTopLineReadOnly();
    const int64_t StepB = B.RowStep;
    const int WB = TopB ? B.Width : 0;
    const int HB = TopB ? B.Height : 0;
    return BoundsWhere(ImageRect(A), [&](int X, int Y) {
        int64_t PA = TPixelTraits<BitsA>::Get(TopA + Y * StepA, X);
        int64_t PB = (X < WB && Y < HB) ? int64_t(TPixelTraits<BitsB>::Get(TopB + Y * StepB, X)) : 0;
        if (PA == TransparentA)
            PA = -1;
        if (PB == TransparentB)
            PB = -1;
        return PA != PB;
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
    const int BitsB = B.GetEmpty() ? A.BitCount : B.BitCount;
    DispatchBitCount(A.BitCount, [&](auto PA) {
        DispatchBitCount(BitsB, [&](auto PB) {
            Result = DifferenceBounds<decltype(PA)::value, decltype(PB)::value>(A, B, TransparentA, TransparentB);
        });
    });
}

void TDIBSurface::GetAlphaDifferenceRect(TDIBSurface& Other, TRect& Result)
{
    Result = TRect{};
    TDIBSurface* Mine = AlphaPlane.get();
    TDIBSurface* Theirs = Other.AlphaPlane.get();
    if (!Mine || !Theirs || Mine->BitCount != 8 || Theirs->BitCount != 8 || Mine->GetEmpty())
        return;
    const uint8_t* TopA = Mine->GetTopLineReadOnly();
    const int64_t StepA = Mine->RowStep;
    const uint8_t* TopB = Theirs->GetEmpty() ? nullptr : Theirs->GetTopLineReadOnly();
    const int64_t StepB = Theirs->RowStep;
    const int WB = TopB ? Theirs->Width : 0;
    const int HB = TopB ? Theirs->Height : 0;
    Result = BoundsWhere(ImageRect(*Mine), [&](int X, int Y) {
        const uint8_t B = (X < WB && Y < HB) ? TopB[Y * StepB + X] : 0;
        return TopA[Y * StepA + X] != B;
    });
}

// ---------------------------------------------------------------------------
// Palette index operations

void SwapPaletteIndices(TDIB& Bitmap, int I, int J)
{
    const int Bits = Bitmap.BitCount;
    if (I == J || Bits > 8 || Bits < 1 || Bitmap.GetEmpty())
        return;
    const int Count = 1 << Bits;
    if (I < 0 || J < 0 || I >= Count || J >= Count)
        return;
    uint8_t Map[256];
    if (Bits == 1) {
        // I and J are 0 and 1: every bit flips.
        for (int V = 0; V < 256; ++V)
            Map[V] = uint8_t(~V);
    } else if (Bits == 4) {
        uint8_t Nibble[16];
        for (int V = 0; V < 16; ++V)
            Nibble[V] = uint8_t(V);
        std::swap(Nibble[I], Nibble[J]);
        for (int V = 0; V < 256; ++V)
            Map[V] = uint8_t((Nibble[V >> 4] << 4) | Nibble[V & 0x0F]);
    } else if (Bits == 8) {
        for (int V = 0; V < 256; ++V)
            Map[V] = uint8_t(V);
        std::swap(Map[I], Map[J]);
    } else {
        return;  // 2 bits is no stored depth of the system
    }
    const int64_t RowBytes = Bitmap.WidthBytes;
    for (int Y = 0; Y < Bitmap.Height; ++Y) {
        uint8_t* Row = Bitmap.GetScanLine(Y);
        for (int64_t X = 0; X < RowBytes; ++X)
            Row[X] = Map[Row[X]];
    }
}

bool ColorTablesEqual(const TDIB& A, const TDIB& B)
{
    if (A.BitCount > 8)
        return true;
    const int Count = 1 << std::max(A.BitCount, 0);
    return std::memcmp(A.ColorTable.data(), B.ColorTable.data(), size_t(Count) * sizeof(TRGBQuad)) == 0;
}

}  // namespace kv
