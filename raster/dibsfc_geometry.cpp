// TDIBSurface: whole-image geometry: mirroring, resampling (nearest, area average,
// bilinear, with the transparent value kept out of the mixing and the alpha plane along),
// canvas size, scrolling with wrap-around and skewing. Operations that can fail build their
// result apart and take it over only when it is complete.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>


#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"
#include "raster/rows.h"

namespace kv {

namespace {


void RequireSize(int W, int H)
{
    if (W <= 0 || H <= 0 || W > MaxImageSide || H > MaxImageSide)
        throw EInvalidArgument(Format("invalid image size %d x %d", W, H));
}

// A 24-bit (8-8-8) surface with the colours of Source, swapping off; it may share Source's
// store until it is written.
void MakeCopy24(const TDIB& Source, TDIBSurface& Out)
{
    Out.SetAllowSwap(false);
    Out.Assign(&Source);
    if (Out.BitCount != 24 || !SameChannelMasks(Out.ImageChannelFormat, ChannelFormat888()))
        Out.SetBitCount(24);
}

// Rows of a 24-bit image, collected once.
std::vector<const uint8_t*> RowsOf(const TDIB& B)
{
    std::vector<const uint8_t*> rows(static_cast<size_t>(B.Height));
    const TRowPtr p = ReadRows(B);
    for (int y = 0; y < B.Height; ++y)
        rows[size_t(y)] = p.Row(y);
    return rows;
}

std::unique_ptr<TDIB> NewImage24(int W, int H, bool AllowSwap)
{
    auto out = std::make_unique<TDIB>();
    out->SetAllowSwap(AllowSwap);
    out->ChannelFormat = ChannelFormat888();
    out->SetSize(W, H, 24);
    out->UseMemoryImage();
    return out;
}

// Bytes as extended values, read from a table rather than converted one by one.
const std::array<long double, 256> ByteValue = [] {
    std::array<long double, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = i;
    return t;
}();

inline void Put24(uint8_t* P, int R, int G, int B)
{
    P[0] = uint8_t(B);
    P[1] = uint8_t(G);
    P[2] = uint8_t(R);
}

// The horizontal (or vertical) weights of one destination pixel of the area average.
struct TAreaSpan {
    int First = 0, Last = 0;        // source pixels First .. Last
    std::vector<long double> Weight;
};

std::vector<TAreaSpan> AreaSpans(int SrcLen, int DestLen)
{
    // The step is a double; the ends are worked out from it in extended precision, where
    // x * s may fall just short of a whole number that double precision would reach (and
    // the pixel before it then takes part with a tiny weight, counting for the key).
    const long double s = double(SrcLen) / DestLen;
    std::vector<TAreaSpan> out(static_cast<size_t>(DestLen));
    for (int x = 0; x < DestLen; ++x) {
        const long double x0 = x * s, x1 = (x + 1) * s - 0.000001L;
        TAreaSpan& a = out[size_t(x)];
        a.First = std::clamp(int(std::floor(x0)), 0, SrcLen - 1);
        a.Last = std::clamp(int(std::floor(x1)), a.First, SrcLen - 1);
        for (int j = a.First; j <= a.Last; ++j) {
            long double w;
            if (x0 < j)
                w = j + 1 < x1 ? 1.0L : x1 - j;
            else
                w = j + 1 >= x1 ? x1 - x0 : j + 1 - x0;
            a.Weight.push_back(w);
        }
    }
    return out;
}

// The area average without a key in two passes: the whole-weight rows of a destination row
// are summed as integers, the one or two end rows apart; each sum is then taken across the
// columns, whole-weight columns again as integers. Every destination pixel is the value of
// the extended per-pixel sum rounded to nearest: the double sums here differ from it by far
// less than Margin, so a value farther than that from a half rounds alike; the rare one that
// is not (an exact or near tie) goes to FormulaPixel(x, y). False when some span has inner
// weights other than 1 (nothing is written then).
template <class FormulaF>
bool SeparableAreaAverage(const std::vector<const uint8_t*>& Rows, int Width, const std::vector<TAreaSpan>& Cols,
                          const std::vector<TAreaSpan>& Lines, float Area, const TRowPtr& Out, FormulaF&& FormulaPixel)
{
    auto innerWhole = [](const TAreaSpan& s) {
        for (size_t k = 1; k + 1 < s.Weight.size(); ++k)
            if (s.Weight[k] != 1.0L)
                return false;
        return true;
    };
    for (const TAreaSpan& s : Cols)
        if (!innerWhole(s))
            return false;
    for (const TAreaSpan& s : Lines)
        if (!innerWhole(s))
            return false;
    const int newWidth = int(Cols.size()), newHeight = int(Lines.size());
    const size_t rowValues = size_t(Width) * 3;
    std::vector<uint32_t> inner(rowValues);
    std::vector<double> first(size_t(newWidth) * 3), last(size_t(newWidth) * 3), middle(size_t(newWidth) * 3);
    // Across the columns of one row of values (bytes or inner-row sums).
    auto across = [&](const auto* Row, double* Sums) {
        for (int x = 0; x < newWidth; ++x) {
            const TAreaSpan& c = Cols[size_t(x)];
            const auto* a = Row + size_t(c.First) * 3;
            const double wf = double(c.Weight.front());
            if (c.Last == c.First) {
                for (int ch = 0; ch < 3; ++ch)
                    Sums[size_t(x) * 3 + size_t(ch)] = wf * double(a[ch]);
                continue;
            }
            const double wl = double(c.Weight.back());
            const auto* b = Row + size_t(c.Last) * 3;
            uint64_t whole[3] = {0, 0, 0};
            for (const auto* p = a + 3; p < b; p += 3) {
                whole[0] += p[0];
                whole[1] += p[1];
                whole[2] += p[2];
            }
            for (int ch = 0; ch < 3; ++ch)
                Sums[size_t(x) * 3 + size_t(ch)] = (wf * double(a[ch]) + double(whole[ch])) + wl * double(b[ch]);
        }
    };
    const double area = Area;
    for (int y = 0; y < newHeight; ++y) {
        const TAreaSpan& l = Lines[size_t(y)];
        const int ny = l.Last - l.First + 1;
        const double wf = double(l.Weight.front()), wl = double(l.Weight.back());
        across(Rows[size_t(l.First)], first.data());
        if (ny > 1)
            across(Rows[size_t(l.Last)], last.data());
        if (ny > 2) {
            std::fill(inner.begin(), inner.end(), 0u);
            for (int i = l.First + 1; i < l.Last; ++i) {
                const uint8_t* r = Rows[size_t(i)];
                for (size_t k = 0; k < rowValues; ++k)
                    inner[k] += r[k];
            }
            across(inner.data(), middle.data());
        }
        uint8_t* orow = Out.Row(y);
        for (int x = 0; x < newWidth; ++x) {
            const TAreaSpan& c = Cols[size_t(x)];
            const int nx = c.Last - c.First + 1;
            // Both sums lie within 0 .. 255 x nx x ny; their rounding errors within a few
            // dozen units of the last place of that, for the doubles and the extended alike.
            const double bound = 255.0 * nx * ny;
            const double margin = (bound * (64.0 + double(nx) * ny / 1024.0) * 0x1p-53) / area + 0x1p-40;
            bool exact = true;
            uint8_t v[3];
            for (int ch = 0; ch < 3; ++ch) {
                const size_t k = size_t(x) * 3 + size_t(ch);
                double sum = wf * first[k];
                if (ny > 2)
                    sum += middle[k];
                if (ny > 1)
                    sum += wl * last[k];
                const double q = sum / area;
                const double whole = std::floor(q), frac = q - whole;
                if (std::fabs(frac - 0.5) <= margin) {
                    exact = false;
                    break;
                }
                v[ch] = uint8_t(std::min(255.0, frac < 0.5 ? whole : whole + 1));
            }
            if (!exact) {
                FormulaPixel(x, y);
                continue;
            }
            orow[size_t(x) * 3] = v[0];
            orow[size_t(x) * 3 + 1] = v[1];
            orow[size_t(x) * 3 + 2] = v[2];
        }
    }
    return true;
}

// Whole-pixel stretch of Source (any format) onto the whole of Dest (its format).
void NearestInto(TDIBSurface& Dest, const TDIBSurface& Source)
{
    Dest.StretchDraw(TRect{0, 0, Dest.Width, Dest.Height}, Source, TRect{0, 0, Source.Width, Source.Height}, false,
                     false, 255);
}

// Index of the first set bit of a 1-bit row at or after X (Limit when none before it).
int NextSetBit(const uint8_t* Row, int X, int Limit)
{
    while (X < Limit) {
        if ((X & 7) == 0) {
            while (X + 8 <= Limit && Row[X >> 3] == 0)
                X += 8;
            if (X >= Limit)
                break;
        }
        if (TBit::Get(Row, X))
            return X;
        ++X;
    }
    return Limit;
}

std::vector<TBilinearTap> BilinearTaps(int SrcLen, int DestLen)
{
    std::vector<TBilinearTap> t(static_cast<size_t>(DestLen));
    for (int x = 0; x < DestLen; ++x) {
        const long double s = (x + 0.5L) * SrcLen / DestLen - 0.5L;
        const long double i = std::floor(s);
        TBilinearTap& a = t[size_t(x)];
        a.F = s - i;
        const int ii = int(i);
        a.I0 = ii < 0 ? 0 : std::min(ii, SrcLen - 1);
        a.I1 = std::min(ii + 1, SrcLen - 1);
        if (a.I1 < 0)
            a.I1 = 0;
    }
    return t;
}

// Whether every fraction is a multiple of 1/64. Then every product and sum of the channel
// formula is a multiple of 2^-12 below 2^11 in magnitude, which single precision holds
// exactly, as extended precision does: both compute the exact value and round it alike.
bool SixBitFractions(const std::vector<TBilinearTap>& Taps)
{
    return std::all_of(Taps.begin(), Taps.end(), [](const TBilinearTap& t) {
        const long double f = t.F * 64;
        return f == std::floor(f);
    });
}

// The lane groups of the leading Count columns of the bilinear rows (see TBilinearGroup).
std::vector<TBilinearGroup> BilinearGroups(const std::vector<TBilinearTap>& Cols, int Count, int64_t RowBytes)
{
    std::vector<TBilinearGroup> groups(size_t(Count / 8));
    for (size_t g = 0; g < groups.size(); ++g) {
        TBilinearGroup& t = groups[g];
        const TBilinearTap* c = Cols.data() + g * 8;
        const int b0 = c[0].I0 * 3, b1 = c[4].I0 * 3;
        if ((c[3].I1 - c[0].I0) * 3 + 3 > 16 || (c[7].I1 - c[4].I0) * 3 + 3 > 16 || b0 + 16 > RowBytes ||
            b1 + 16 > RowBytes)
            continue;
        t.Base[0] = b0;
        t.Base[1] = b1;
        for (int k = 0; k < 8; ++k) {
            const int base = k < 4 ? b0 : b1;
            for (int b = 0; b < 4; ++b) {
                t.Shuffle0[k * 4 + b] = int8_t(b < 3 ? c[k].I0 * 3 - base + b : -1);
                t.Shuffle1[k * 4 + b] = int8_t(b < 3 ? c[k].I1 * 3 - base + b : -1);
            }
        }
    }
    return groups;
}

// BilinearPixel for fractions of A / 64 and B / 64: the formula's exact value in whole
// numbers, rounded to nearest with ties to even.
inline void ExactBilinearPixel(const uint8_t* const P[4], int A, int B, uint8_t* Out)
{
    for (int c = 0; c < 3; ++c) {
        const int v = (64 - B) * ((64 - A) * P[0][c] + A * P[1][c]) + B * ((64 - A) * P[2][c] + A * P[3][c]);
        Out[c] = uint8_t((v + 2047 + ((v >> 12) & 1)) >> 12);
    }
}

// For each group of eight columns with six-bit fractions a (in 64ths), the byte pairs
// (64 - a, a) of every channel in the order the row kernel interleaves its pixels: columns
// 0, 1 | 4, 5 and then 2, 3 | 6, 7, four channel slots each.
std::vector<int8_t> ExactBilinearWeights(const std::vector<TBilinearTap>& Cols, int Count)
{
    std::vector<int8_t> w(size_t(Count / 8) * 64);
    static const int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (size_t g = 0; g < size_t(Count / 8); ++g)
        for (int k = 0; k < 8; ++k) {
            const int a = int(Cols[g * 8 + size_t(order[k])].F * 64);
            int8_t* pair = w.data() + g * 64 + size_t(k) * 8;
            for (int c = 0; c < 4; ++c) {
                pair[2 * c] = int8_t(64 - a);
                pair[2 * c + 1] = int8_t(a);
            }
        }
    return w;
}


}  // namespace

// ---------------------------------------------------------------------------
// Mirroring.

void TDIBSurface::FlipHorizontal()
{
    if (!HasDrawablePixels(*this))
        return;
    const TRowPtr d = WritableRows(*this);
    std::vector<uint8_t> buf(static_cast<size_t>(WidthBytes));
    const int w = Width;
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        using P = TPixelTraits<B>;
        for (int y = 0; y < Height; ++y) {
            uint8_t* row = d.Row(y);
            std::memcpy(buf.data(), row, buf.size());
            if constexpr (B >= 8) {
                constexpr size_t n = B / 8;
                for (int x = 0; x < w; ++x)
                    std::memcpy(row + size_t(x) * n, buf.data() + size_t(w - 1 - x) * n, n);
            } else {
                for (int x = 0; x < w; ++x)
                    P::Set(row, x, P::Get(buf.data(), w - 1 - x));
            }
        }
    });
}

void TDIBSurface::FlipVertical()
{
    if (!HasDrawablePixels(*this))
        return;
    const TRowPtr d = WritableRows(*this);
    std::vector<uint8_t> buf(static_cast<size_t>(WidthBytes));
    for (int i = 0; i < Height / 2; ++i) {
        uint8_t* a = d.Row(i);
        uint8_t* b = d.Row(Height - 1 - i);
        std::memcpy(buf.data(), a, buf.size());
        std::memcpy(a, b, buf.size());
        std::memcpy(b, buf.data(), buf.size());
    }
}

// ---------------------------------------------------------------------------
// Resampling.

bool TDIBSurface::HasZeroByte() const
{
    if (GetEmpty())
        return false;
    const TRowPtr p = ReadRows(*this);
    // The bytes that hold pixels (below 8 bits the whole ones), never the row padding.
    const size_t n = BitCount >= 8 ? size_t(Width) * size_t(BitCount / 8) : size_t(Width) * size_t(BitCount) / 8;
    for (int y = 0; y < Height; ++y)
        if (std::memchr(p.Row(y), 0, n))
            return true;
    return false;
}

void TDIBSurface::SpreadColours(const TDIBSurface& Mask, int Radius)
{
    if (BitCount != 24 || GetEmpty())
        return;
    if (Mask.BitCount != 1 || Mask.Width != Width || Mask.Height != Height)
        throw EInvalidArgument("the mask must be 1 bit and of the image's size");
    const int W = Width, H = Height;
    const int R = std::clamp(Radius, 0, std::max(W, H));
    const int C = R + 1;  // distances are kept up to C, which stands for "farther than R"
    const TRowPtr img = WritableRows(*this);
    const TRowPtr msk = ReadRows(Mask);

    // The nearest visible pixel by chessboard distance d; among those at d the topmost row,
    // then the leftmost column. Rows: h = horizontal distance to the nearest visible pixel
    // of the row (capped at C); a column then looks for the smallest d for which the window
    // of rows p - d .. p + d holds a row with h <= d, by a range-minimum table.
    constexpr int Strip = 512;
    std::vector<uint16_t> h(size_t(H) * Strip);
    int levels = 1;
    while ((1 << levels) < H)
        ++levels;
    std::vector<uint16_t> table(static_cast<size_t>(levels + 1) * static_cast<size_t>(H));
    std::vector<int> last(static_cast<size_t>(Strip + 2 * C + 2));
    auto rmq = [&](int a, int b) {  // min of f over a .. b
        int k = 0;
        while ((2 << k) <= b - a + 1)
            ++k;
        return std::min(table[size_t(k) * H + size_t(a)], table[size_t(k) * H + size_t(b - (1 << k) + 1)]);
    };
    for (int x0 = 0; x0 < W; x0 += Strip) {
        const int x1 = std::min(W, x0 + Strip);
        // Horizontal distances of the strip's columns, row by row.
        for (int y = 0; y < H; ++y) {
            const uint8_t* m = msk.Row(y);
            const int lo = std::max(0, x0 - C), hi = std::min(W, x1 + C);
            int prev = -1000000;
            for (int x = lo; x < hi; ++x) {
                if (TBit::Get(m, x))
                    prev = x;
                if (x >= x0 && x < x1)
                    last[size_t(x - x0)] = x - prev;
            }
            int nxt = 1000000;
            for (int x = hi - 1; x >= x0; --x) {
                if (TBit::Get(m, x))
                    nxt = x;
                if (x < x1)
                    h[size_t(y) * Strip + size_t(x - x0)] = uint16_t(std::min({last[size_t(x - x0)], nxt - x, C}));
            }
        }
        for (int x = x0; x < x1; ++x) {
            uint16_t* t0 = table.data();
            for (int y = 0; y < H; ++y)
                t0[y] = h[size_t(y) * Strip + size_t(x - x0)];
            for (int k = 1; k <= levels; ++k) {
                const uint16_t* a = table.data() + size_t(k - 1) * H;
                uint16_t* b = table.data() + size_t(k) * H;
                for (int y = 0; y + (1 << k) <= H; ++y)
                    b[y] = std::min(a[y], a[y + (1 << (k - 1))]);
            }
            auto within = [&](int p, int d) { return int(rmq(std::max(0, p - d), std::min(H - 1, p + d))) <= d; };
            int d = 0;
            while (d < C && !within(0, d))
                ++d;
            for (int p = 0; p < H; ++p) {
                if (p > 0) {
                    // The distance changes by at most one from row to row.
                    const int lo = std::max(0, d - 1);
                    if (lo < C && within(p, lo))
                        d = lo;
                    else if (d < C && within(p, d))
                        ;
                    else
                        d = std::min(C, d + 1);
                    if (d < C && !within(p, d))
                        d = C;
                }
                uint8_t* out = img.Row(p) + size_t(x) * 3;
                if (d == 0)
                    continue;  // visible: keeps its colour
                if (d > R) {
                    out[0] = out[1] = out[2] = 0;
                    continue;
                }
                // Topmost row of the window with a visible pixel within d of x.
                int q = std::max(0, p - d);
                const int qEnd = std::min(H - 1, p + d);
                for (int k = levels; k >= 0; --k) {
                    if (q + (1 << k) - 1 <= qEnd && int(table[size_t(k) * H + size_t(q)]) > d)
                        q += 1 << k;
                }
                const int qx = NextSetBit(msk.Row(q), std::max(0, x - d), std::min(W, x + d + 1));
                const uint8_t* in = img.Row(q) + size_t(qx) * 3;
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
        }
    }
}

namespace {

// The area average of Source into Out, a 24-bit image of the new size.
void AreaAverageInto(const TDIBSurface& Source, TDIB& Out, TPixelKey Key)
{
    const int Width = Source.Width, Height = Source.Height, NewWidth = Out.Width, NewHeight = Out.Height;
    TDIBSurface src;
    MakeCopy24(Source, src);
    const std::vector<const uint8_t*> rows = RowsOf(src);
    const std::vector<TAreaSpan> cols = AreaSpans(Width, NewWidth), lines = AreaSpans(Height, NewHeight);
    const float area = float((long double)(int64_t(Width) * Height) / NewWidth / NewHeight);
    const bool keyed = Key >= 0;
    const uint32_t key = uint32_t(Key) & 0xFFFFFF;
    const int kr = int((key >> 16) & 255), kg = int((key >> 8) & 255), kb = int(key & 255);
    std::vector<long double> keyWeights;
    const TRowPtr o = WritableRows(Out);
    // One destination pixel by the formula itself: every weight and sum extended.
    auto formulaPixel = [&](int x, int y) {
        const TAreaSpan& ly = lines[size_t(y)];
        const TAreaSpan& cx = cols[size_t(x)];
        const int count = std::max(1, (ly.Last - ly.First + 1) * (cx.Last - cx.First + 1));
        long double sr = 0, sg = 0, sb = 0, best = -1;
        uint32_t dominant = 0;
        keyWeights.clear();
        const long double* wx = cx.Weight.data();
        const int nx = cx.Last - cx.First + 1;
        for (int i = ly.First; i <= ly.Last; ++i) {
            const long double wy = ly.Weight[size_t(i - ly.First)];
            const uint8_t* s = rows[size_t(i)] + size_t(cx.First) * 3;
            if (!keyed) {
                for (int j = 0; j < nx; ++j, s += 3) {
                    const long double w = wx[j] * wy;
                    sb += w * ByteValue[s[0]];
                    sg += w * ByteValue[s[1]];
                    sr += w * ByteValue[s[2]];
                }
                continue;
            }
            for (int j = cx.First; j <= cx.Last; ++j, s += 3) {
                const long double w = cx.Weight[size_t(j - cx.First)] * wy;
                const uint32_t v = uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16);
                if (keyed && v == key) {
                    keyWeights.push_back(w);
                    continue;
                }
                sb += w * s[0];
                sg += w * s[1];
                sr += w * s[2];
                if (keyed && w > best) {
                    best = w;
                    dominant = v;
                }
            }
        }
        const int k = int(keyWeights.size());
        uint8_t* p = o.Row(y) + size_t(x) * 3;
        if (k >= count / 2 && keyed && k > 0) {
            Put24(p, kr, kg, kb);
            return;
        }
        if (k > 0) {
            const long double dr = (dominant >> 16) & 255, dg = (dominant >> 8) & 255, db = dominant & 255;
            for (long double w : keyWeights) {
                sr += w * dr;
                sg += w * dg;
                sb += w * db;
            }
        }
        if (!(area > 0)) {
            Put24(p, kr, kg, kb);
            return;
        }
        auto channel = [&](long double sum) { return int(std::min<int64_t>(255, RoundSmall(sum / area))); };
        Put24(p, channel(sr), channel(sg), channel(sb));
    };
    if (keyed || !(area > 0) || !SeparableAreaAverage(rows, Width, cols, lines, area, o, formulaPixel)) {
        for (int y = 0; y < NewHeight; ++y)
            for (int x = 0; x < NewWidth; ++x)
                formulaPixel(x, y);
    }
}

}  // namespace

std::unique_ptr<TDIB> TDIBSurface::ResampleAreaAverage(int NewWidth, int NewHeight, TPixelKey Key) const
{
    RequireSize(NewWidth, NewHeight);
    if (GetEmpty())
        throw EInvalidArgument("cannot resample an empty image");
    try {
        auto out = NewImage24(NewWidth, NewHeight, false);
        AreaAverageInto(*this, *out, Key);
        return out;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::unique_ptr<TDIB> TDIBSurface::ResampleBilinear(int NewWidth, int NewHeight, TPixelKey Key) const
{
    RequireSize(NewWidth, NewHeight);
    if (GetEmpty())
        throw EInvalidArgument("cannot resample an empty image");
    auto out = NewImage24(NewWidth, NewHeight, false);
    ResampleBilinearInto(*out, Key);
    return out;
}

void TDIBSurface::ResampleBilinearInto(TDIB& Dest, TPixelKey Key) const
{
    ResampleBilinearAt(Dest, 0, 0, Dest.Width, Dest.Height, Key);
}

void TDIBSurface::ResampleBilinearAt(TDIB& Dest, int X, int Y, int NewWidth, int NewHeight, TPixelKey Key,
                                     uint8_t Fourth) const
{
    if (!(Dest.BitCount == 24 && SameChannelMasks(Dest.ImageChannelFormat, ChannelFormat888())) &&
        Dest.BitCount != 32)
        throw EInvalidArgument("the bilinear resampler writes 24-bit images of 8-8-8 channels or 32-bit images");
    RequireSize(NewWidth, NewHeight);
    if (X < 0 || Y < 0 || int64_t(X) + NewWidth > Dest.Width || int64_t(Y) + NewHeight > Dest.Height)
        throw EInvalidArgument("the resampled rectangle lies outside the image");
    ResampleBilinearLines(NewWidth, NewHeight, Key, Dest.BitCount / 8, Fourth,
                          [&](const TBilinearLineWriter& Write) { Write(Dest, X, Y, 0, NewHeight); });
}

void TDIBSurface::ResampleBilinearBands(int NewWidth, int NewHeight, TPixelKey Key, int BandLines,
                                        const std::function<void(const TDIB& Band, int FirstLine)>& Take) const
{
    RequireSize(NewWidth, NewHeight);
    if (BandLines < 1)
        throw EInvalidArgument("a band of resampled lines holds at least one line");
    ResampleBilinearLines(NewWidth, NewHeight, Key, 3, 0, [&](const TBilinearLineWriter& Write) {
        TDIB band;
        band.SetAllowSwap(false);
        for (int first = 0; first < NewHeight; first += BandLines) {
            const int n = std::min(BandLines, NewHeight - first);
            band.SetSize(NewWidth, n, 24);
            Write(band, 0, 0, first, n);
            Take(band, first);
        }
    });
}

void TDIBSurface::ResampleBilinearLines(int NewWidth, int NewHeight, TPixelKey Key, int PixelBytes, uint8_t Fourth,
                                        const std::function<void(const TBilinearLineWriter& Write)>& Chunks) const
{
    if (GetEmpty())
        throw EInvalidArgument("cannot resample an empty image");
    TDIBSurface src, wide;
    MakeCopy24(*this, src);
    std::vector<const uint8_t*> rows = RowsOf(src);
    const std::vector<TBilinearTap> cols = BilinearTaps(Width, NewWidth), lines = BilinearTaps(Height, NewHeight);
    const bool keyed = Key >= 0;
    const uint32_t key = uint32_t(Key) & 0xFFFFFF;
    // Unkeyed rows: the leading columns whose taps can be read as four bytes (all of them
    // when the rows have padding) go in lanes.
    const auto bilinearBlocks = Rows().BilinearBlocks;
    int laneCols = 0;
    std::vector<int32_t> off0, off1;
    std::vector<float> fx;
    std::vector<TBilinearGroup> groups;
    std::vector<int8_t> weights;
    bool exact = false;
    if (!keyed && bilinearBlocks) {
        bool padded = src.WidthBytes > int64_t(Width) * 3;
        while (laneCols < NewWidth && (padded || cols[size_t(laneCols)].I1 < Width - 1))
            ++laneCols;
        // Rows without padding leave the columns that read the last pixel out of the lanes:
        // with many of them (a small source stretched wide) the rows are read from a copy one
        // pixel wider, its last pixel repeated, so that every column goes in lanes.
        if (!padded && NewWidth - laneCols >= 8 && int64_t(Width + 1) * Height <= int64_t(NewWidth) * NewHeight) {
            wide.SetAllowSwap(false);
            wide.SetSize(Width + 1, Height, 24);
            const TRowPtr w = WritableRows(wide);
            for (int y = 0; y < Height; ++y) {
                uint8_t* d = w.Row(y);
                std::memcpy(d, rows[size_t(y)], size_t(Width) * 3);
                std::memcpy(d + size_t(Width) * 3, d + size_t(Width - 1) * 3, 3);
                rows[size_t(y)] = d;
            }
            padded = true;
            laneCols = NewWidth;
        }
        off0.resize(size_t(laneCols));
        off1.resize(size_t(laneCols));
        fx.resize(size_t(laneCols));
        for (int x = 0; x < laneCols; ++x) {
            off0[size_t(x)] = cols[size_t(x)].I0 * 3;
            off1[size_t(x)] = cols[size_t(x)].I1 * 3;
            fx[size_t(x)] = float(cols[size_t(x)].F);
        }
        exact = SixBitFractions(cols) && SixBitFractions(lines);
        groups = BilinearGroups(cols, laneCols, wide.GetEmpty() ? src.WidthBytes : wide.WidthBytes);
        if (exact)
            weights = ExactBilinearWeights(cols, laneCols);
    }
    // A few source rows stretched over many lines: the horizontal pass of each source row is
    // worked out once, a float per byte (p0 + fx (p1 - p0), fx the column's fraction as a
    // float), and each line is the mix of two passes, H0 + fy (H1 - H0) rounded, the difference
    // of the passes worked out once for all the lines between the same two rows. With values
    // below 256 every rounding is at most 2^-17 and the fractions differ from the taps' by at
    // most 2^-25, so a byte differs from the formula's value by less than 1.1e-4: one farther
    // than 2^-12 (2.4e-4) from every half rounds as the extended formula does, and the pixels
    // of nearer ones are worked out again in extended precision.
    const auto lerpBlocks = Rows().BilinearLerpBlocks;
    const bool lerp = !keyed && !exact && lerpBlocks && int64_t(NewHeight) >= 4 * int64_t(Height);
    // The passes hold a float per byte of the lines written: at 32 bits the fourth, Fourth in
    // both rows, mixes to itself and is never near a half.
    const size_t ps = size_t(PixelBytes), lineBytes = size_t(NewWidth) * ps;
    std::vector<float> pass[2], diff, fxAll;
    int passRow[2] = {-1, -1}, diffRows[2] = {-1, -1};
    std::vector<int32_t> nearBytes;
    if (lerp) {
        pass[0].resize(lineBytes);
        pass[1].resize(lineBytes);
        diff.resize(lineBytes);
        nearBytes.resize(lineBytes);
        fxAll.resize(size_t(NewWidth));
        for (int x = 0; x < NewWidth; ++x)
            fxAll[size_t(x)] = float(cols[size_t(x)].F);
    }
    // The pass of source row R, worked out unless held; the slot of row Keep stays.
    auto passOf = [&](int R, int Keep) -> const float* {
        for (int k = 0; k < 2; ++k)
            if (passRow[k] == R)
                return pass[k].data();
        const int k = passRow[0] == Keep ? 1 : 0;
        const uint8_t* row = rows[size_t(R)];
        float* h = pass[k].data();
        for (int x = 0; x < NewWidth; ++x) {
            const uint8_t* p0 = row + size_t(cols[size_t(x)].I0) * 3;
            const uint8_t* p1 = row + size_t(cols[size_t(x)].I1) * 3;
            const float f = fxAll[size_t(x)];
            for (int c = 0; c < 3; ++c) {
                const float t = f * float(int(p1[c]) - int(p0[c]));
                h[size_t(x) * ps + size_t(c)] = float(p0[c]) + t;
            }
            if (ps == 4)
                h[size_t(x) * 4 + 3] = float(Fourth);
        }
        passRow[k] = R;
        return h;
    };
    // The difference of the passes of source rows R1 and R0, kept while lines mix the same two.
    auto diffOf = [&](int R0, int R1) -> const float* {
        if (diffRows[0] != R0 || diffRows[1] != R1) {
            const float* h0 = passOf(R0, -1);
            const float* h1 = passOf(R1, R0);
            float* d = diff.data();
            for (size_t i = 0; i < lineBytes; ++i)
                d[i] = h1[i] - h0[i];
            diffRows[0] = R0;
            diffRows[1] = R1;
        }
        return diff.data();
    };
    // Lines of the unkeyed and keyed loops below are worked out at 24 bits; at 32 bits through
    // this line, then given their fourth bytes.
    std::vector<uint8_t> line24(ps == 4 ? size_t(NewWidth) * 3 : 0);
    // Output rows are independent: written in memory order.
    const TBilinearLineWriter write = [&](TDIB& Dest, int X, int Y, int FirstLine, int Lines) {
        const TRowPtr o = WritableRows(Dest);
        ForRowsInMemoryOrder(o.Step, Lines, [&](int j) {
            const TBilinearTap& ty = lines[size_t(FirstLine + j)];
            const uint8_t* r0 = rows[size_t(ty.I0)];
            const uint8_t* r1 = rows[size_t(ty.I1)];
            const long double fy = ty.F;
            uint8_t* const dest = o.Row(int64_t(Y) + j) + size_t(X) * ps;
            if (lerp) {
                const float* d = diffOf(ty.I0, ty.I1);
                const float* h0 = passOf(ty.I0, ty.I1);
                int nearCount = 0;
                const int done = lerpBlocks(h0, d, float(fy), dest, int(lineBytes), nearBytes.data(), nearCount);
                auto extended = [&](int X0) {
                    const TBilinearTap& tx = cols[size_t(X0)];
                    const uint8_t* p[4] = {r0 + size_t(tx.I0) * 3, r0 + size_t(tx.I1) * 3, r1 + size_t(tx.I0) * 3,
                                           r1 + size_t(tx.I1) * 3};
                    uint8_t* out = dest + size_t(X0) * ps;
                    BilinearPixel(p, tx.F, fy, out);
                    if (ps == 4)
                        out[3] = Fourth;
                };
                int last = -1;
                for (int k = 0; k < nearCount; ++k)
                    if (const int px = int(size_t(nearBytes[size_t(k)]) / ps); px != last) {
                        extended(px);
                        last = px;
                    }
                for (int px = int(size_t(done) / ps); px < NewWidth; ++px)
                    extended(px);
                return;
            }
            uint8_t* const orow = ps == 4 ? line24.data() : dest;
            auto finish = [&] {
                if (ps != 4)
                    return;
                for (int x = 0; x < NewWidth; ++x) {
                    uint8_t* out = dest + size_t(x) * 4;
                    out[0] = orow[size_t(x) * 3];
                    out[1] = orow[size_t(x) * 3 + 1];
                    out[2] = orow[size_t(x) * 3 + 2];
                    out[3] = Fourth;
                }
            };
            int x = 0;
            if (laneCols > 0)
                x = bilinearBlocks(r0, r1, off0.data(), off1.data(), groups.data(), fx.data(), cols.data(), fy, exact,
                                   weights.data(), orow, laneCols);
            for (; x < NewWidth; ++x) {
                const TBilinearTap& tx = cols[size_t(x)];
                // P00, P10, P01, P11.
                const uint8_t* p[4] = {r0 + size_t(tx.I0) * 3, r0 + size_t(tx.I1) * 3, r1 + size_t(tx.I0) * 3,
                                       r1 + size_t(tx.I1) * 3};
                uint8_t* out3 = orow + size_t(x) * 3;
                if (keyed) {
                    bool isKey[4];
                    for (int k = 0; k < 4; ++k)
                        isKey[k] = (uint32_t(p[k][0]) | (uint32_t(p[k][1]) << 8) | (uint32_t(p[k][2]) << 16)) == key;
                    if (isKey[0] && isKey[1] && isKey[2] && isKey[3]) {
                        Put24(out3, int((key >> 16) & 255), int((key >> 8) & 255), int(key & 255));
                        continue;
                    }
                    // Each key pixel takes the first non-key one of its neighbours, in a fixed order
                    // (indexes into P00, P10, P01, P11), from the unreplaced pixels.
                    static const int order[4][3] = {{2, 1, 3}, {0, 2, 3}, {0, 1, 3}, {0, 2, 1}};
                    const uint8_t* q[4] = {p[0], p[1], p[2], p[3]};
                    for (int k = 0; k < 4; ++k) {
                        if (!isKey[k])
                            continue;
                        for (int n : order[k]) {
                            if (!isKey[n]) {
                                q[k] = p[n];
                                break;
                            }
                        }
                    }
                    for (int k = 0; k < 4; ++k)
                        p[k] = q[k];
                }
                if (exact)
                    ExactBilinearPixel(p, int(tx.F * 64), int(fy * 64), out3);
                else
                    BilinearPixel(p, tx.F, fy, out3);
            }
            finish();
        });
    };
    Chunks(write);
}

void TDIBSurface::Resize(int NewWidth, int NewHeight, bool SpreadColours, bool Smooth, TPixelKey Key)
{
    ResizeEx(NewWidth, NewHeight, SpreadColours, Smooth, Key, true, false);
}

void TDIBSurface::ResizeEx(int NewWidth, int NewHeight, bool SpreadColours, bool Smooth, TPixelKey Key,
                           bool RestoreDepth, bool IsAlphaPlane)
{
    RequireSize(NewWidth, NewHeight);
    if (NewWidth == Width && NewHeight == Height)
        return;
    if (!HasDrawablePixels(*this))
        throw EInvalidArgument("cannot resample an empty image");
    const int depth = GetColorDepth();
    // An alpha plane is resampled as grey levels, whatever its colour table says.
    TColorTable table = ColorTable;
    if (IsAlphaPlane && BitCount == 8)
        FillGreyRamp(table);

    TDIBSurface result;
    result.SetAllowSwap(GetAllowSwap());
    if (!Smooth) {
        result.SetSize(NewWidth, NewHeight, depth);
        result.ColorTable = ColorTable;
        result.ApplyColorTable();
        NearestInto(result, *this);
    } else {
        TDIBSurface work;
        work.SetAllowSwap(false);
        work.Assign(this);
        if (work.BitCount <= 8 && work.ColorTable != table) {
            work.ColorTable = table;
            work.ApplyColorTable();
        }
        MakeCopy24(work, work);
        // Only a plane that covers the image byte for byte can tell the visible pixels.
        if (SpreadColours && !IsAlphaPlane && AlphaPlane && AlphaPlane->BitCount == 8 &&
            AlphaPlane->Width == Width && AlphaPlane->Height == Height && AlphaPlane->HasZeroByte()) {
            TDIBSurface mask;
            mask.SetAllowSwap(false);
            mask.SetSize(Width, Height, 1);
            const TRowPtr m = WritableRows(mask);
            const TRowPtr a = ReadRows(*AlphaPlane);
            for (int y = 0; y < Height; ++y) {
                const uint8_t* ar = a.Row(y);
                uint8_t* mr = m.Row(y);
                for (int x = 0; x < Width; ++x)
                    TBit::Set(mr, x, ar[x] != 0);
            }
            const int64_t rx = std::min<int64_t>(Width - 1, Round((long double)Width / NewWidth / 2 + 1));
            const int64_t ry = std::min<int64_t>(Height - 1, Round((long double)Height / NewHeight / 2 + 1));
            work.SpreadColours(mask, int(std::max<int64_t>({1, rx, ry})));
        }
        // The key as a 24-bit colour: palette images give the colour of the index.
        TPixelKey key = NoPixelValue;
        if (Key >= 0) {
            if (depth <= 8) {
                if (Key < (TPixelKey(1) << depth))
                    key = RGBQuadValue(table[size_t(Key)]);
            } else if (depth <= 16) {
                uint8_t r, g, b;
                PixelToRGB(uint32_t(Key), r, g, b, false);
                key = (TPixelKey(r) << 16) | (TPixelKey(g) << 8) | b;
            } else {
                key = Key & 0xFFFFFF;
            }
        }
        // The result is taken over as it is at 24 bits: it is made where this surface's
        // pixels would go. Otherwise it is only drawn from, in plain memory.
        std::unique_ptr<TDIB> res =
            NewImage24(NewWidth, NewHeight, GetAllowSwap() && (!RestoreDepth || depth == 24));
        if (Width < NewWidth || Height < NewHeight) {
            work.ResampleBilinearInto(*res, key);
        } else {
            try {
                AreaAverageInto(work, *res, key);
            } catch (const std::exception&) {
                throw EOutOfMemory("the image could not be resampled");
            }
        }
        if (!RestoreDepth || depth == 24) {
            result.Assign(res.get());
        } else {
            result.SetSize(NewWidth, NewHeight, depth);
            result.ColorTable = table;
            result.ApplyColorTable();
            result.DrawConverted(0, 0, *res, NoPixelValue);
            if (depth == 32) {
                // The fourth bytes are resampled alike, as a plane of their own.
                TDIBSurface fourth;
                fourth.SetAllowSwap(false);
                fourth.SetSize(Width, Height, 8);
                const TRowPtr f = WritableRows(fourth);
                const TRowPtr s = ReadRows(*this);
                for (int y = 0; y < Height; ++y)
                    for (int x = 0; x < Width; ++x)
                        f.Row(y)[x] = s.Row(y)[size_t(x) * 4 + 3];
                fourth.ResizeEx(NewWidth, NewHeight, false, true, NoPixelValue, true, true);
                const TRowPtr r = WritableRows(result);
                const TRowPtr g = ReadRows(fourth);
                for (int y = 0; y < NewHeight; ++y)
                    for (int x = 0; x < NewWidth; ++x)
                        r.Row(y)[size_t(x) * 4 + 3] = g.Row(y)[x];
            }
        }
    }
    std::unique_ptr<TDIBSurface> alpha;
    if (AlphaPlane && HasDrawablePixels(*AlphaPlane)) {
        alpha = std::make_unique<TDIBSurface>();
        alpha->SetAllowSwap(AlphaPlane->GetAllowSwap());
        alpha->Assign(AlphaPlane.get());
        alpha->ResizeEx(NewWidth, NewHeight, false, Smooth, NoPixelValue, true, true);
        alpha->UseMemoryImage();
    }
    result.UseMemoryImage();
    // Everything is ready: take it over (shares the stores, cannot fail). A plane without
    // pixels stays as it was.
    TDIB::Assign(&result);
    if (alpha)
        AlphaPlane = std::move(alpha);
}

// ---------------------------------------------------------------------------
// Canvas, scrolling and skewing.

void TDIBSurface::ResizeCanvas(int NewWidth, int NewHeight, int Anchor, uint32_t FillValue)
{
    RequireSize(NewWidth, NewHeight);
    if (Anchor < 0 || Anchor > 8)
        throw EInvalidArgument(Format("invalid anchor %d", Anchor));
    const int col = Anchor % 3, row = Anchor / 3;
    const int ox = col == 1 ? (NewWidth - Width) / 2 : col == 2 ? NewWidth - Width : 0;
    const int oy = row == 1 ? (NewHeight - Height) / 2 : row == 2 ? NewHeight - Height : 0;
    const int depth = GetEmpty() ? 24 : GetColorDepth();
    TDIBSurface result;
    result.SetAllowSwap(GetAllowSwap());
    result.SetSize(NewWidth, NewHeight, depth);
    result.ColorTable = ColorTable;
    result.ApplyColorTable();
    result.FillRect(TRect{0, 0, NewWidth, NewHeight}, FillValue);
    if (!GetEmpty())
        result.DrawDIB(ox, oy, *this);
    std::unique_ptr<TDIBSurface> alpha;
    if (AlphaPlane) {
        alpha = std::make_unique<TDIBSurface>();
        alpha->SetAllowSwap(AlphaPlane->GetAllowSwap());
        alpha->SetSize(NewWidth, NewHeight, 8);
        alpha->ColorTable = AlphaPlane->ColorTable;
        alpha->ApplyColorTable();
        alpha->FillRect(TRect{0, 0, NewWidth, NewHeight}, 0);
        if (!AlphaPlane->GetEmpty())
            alpha->DrawDIB(ox, oy, *AlphaPlane);
    }
    TDIB::Assign(&result);
    if (AlphaPlane)
        AlphaPlane = std::move(alpha);
}

void TDIBSurface::ScrollWrap(int DX, int DY)
{
    if (!HasDrawablePixels(*this) || Width <= 0 || Height <= 0)
        return;
    int dx = DX % Width, dy = DY % Height;
    if (dx < 0)
        dx += Width;
    if (dy < 0)
        dy += Height;
    if (dx == 0 && dy == 0)
        return;
    const TRowPtr d = WritableRows(*this);
    if (dx != 0) {
        std::vector<uint8_t> buf(static_cast<size_t>(WidthBytes));
        const int w = Width;
        DispatchBitCount(BitCount, [&](auto bits) {
            constexpr int B = decltype(bits)::value;
            using P = TPixelTraits<B>;
            for (int y = 0; y < Height; ++y) {
                uint8_t* row = d.Row(y);
                if constexpr (B >= 8) {
                    constexpr size_t n = B / 8;
                    std::rotate(row, row + size_t(w - dx) * n, row + size_t(w) * n);
                } else {
                    std::memcpy(buf.data(), row, buf.size());
                    for (int x = 0; x < w; ++x)
                        P::Set(row, (x + dx) % w, P::Get(buf.data(), x));
                }
            }
        });
    }
    if (dy != 0) {
        // The rows lie in one block; bottom-up storage runs against the image's rows.
        const bool bottomUp = RowStep < 0;
        uint8_t* base = bottomUp ? d.Row(Height - 1) : d.Row(0);
        const size_t wb = size_t(WidthBytes);
        const size_t mid = size_t(bottomUp ? dy : Height - dy) * wb;
        std::rotate(base, base + mid, base + size_t(Height) * wb);
    }
}

void TDIBSurface::Slope(bool Vertical, double Step)
{
    if (!std::isfinite(Step))
        throw EInvalidArgument("the slope step must be finite");
    if (!HasDrawablePixels(*this) || Width <= 0 || Height <= 0)
        return;
    const int extent = Vertical ? Height : Width;
    const int count = Vertical ? Width : Height;
    // The shift of every column (row).
    std::vector<int> shift(static_cast<size_t>(count));
    double o = 0.0;
    for (int i = 0; i < count; ++i) {
        shift[size_t(i)] = int(Trunc(o));
        o += Step;
        if (o >= extent || o < 0) {
            o = std::fmod(o, double(extent));
            if (o < 0)
                o += extent;
            if (o >= extent)
                o -= extent;
        }
    }
    // A copy of the rows is read while the surface is written.
    const TRowPtr d = WritableRows(*this);
    const size_t wb = size_t(WidthBytes);
    std::vector<uint8_t> copy(wb * size_t(Height));
    for (int y = 0; y < Height; ++y)
        std::memcpy(copy.data() + size_t(y) * wb, d.Row(y), wb);
    const TRowPtr c{copy.data(), int64_t(wb)};
    DispatchBitCount(BitCount, [&](auto bits) {
        using P = TPixelTraits<decltype(bits)::value>;
        for (int y = 0; y < Height; ++y) {
            uint8_t* row = d.Row(y);
            if (Vertical) {
                for (int x = 0; x < Width; ++x) {
                    int sy = y - shift[size_t(x)];
                    if (sy < 0)
                        sy += Height;
                    P::Set(row, x, P::Get(c.Row(sy), x));
                }
            } else {
                const int w = shift[size_t(y)];
                const uint8_t* src = c.Row(y);
                for (int x = 0; x < Width; ++x) {
                    int dxp = x + w;
                    if (dxp >= Width)
                        dxp -= Width;
                    P::Set(row, dxp, P::Get(src, x));
                }
            }
        }
    });
}

}  // namespace kv
