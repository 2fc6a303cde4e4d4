// TDIBSurface: scaled copies (16.16 fixed-point steps), rotated and scaled drawing through a
// source grid of twice the source's resolution, and the layer composite with alpha planes
// on both sides (single precision).
#include <algorithm>
#include <cmath>
#include <cstring>


#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"
#include "raster/scanconv.h"

namespace kv {

namespace {

using TBit = TPixelTraits<1>;


// A source made ready for a destination: the same stored format, pixel (u, v) of the
// original at (u - OffX, v - OffY) of Src. A converted source keeps its key as a mask of the
// pixels that are not the key (the raw values are gone after the conversion).
struct TPreparedSource {
    const TDIB* Src = nullptr;
    const TDIBSurface* Alpha = nullptr;
    int OffX = 0, OffY = 0;
    TDepthKey Key;
    std::unique_ptr<TDIBSurface> Temp;
    std::unique_ptr<TDIBSurface> NotKey;

    // False when nothing of Part lies inside the source.
    bool Prepare(const TDIBSurface& Dest, const TDIB& Source, const TRect& Part, TPixelKey RawKey)
    {
        const auto* surface = dynamic_cast<const TDIBSurface*>(&Source);
        if (SameStoredFormat(Dest, Source)) {
            Src = &Source;
            Alpha = surface ? surface->GetAlphaPlane() : nullptr;
            Key = MakeDepthKey(RawKey, Source.BitCount);
            return true;
        }
        const TRect part = IntersectRect(Part, TRect{0, 0, Source.Width, Source.Height});
        if (part.IsEmpty())
            return false;
        int x = 0, y = 0;
        TRect r = part;
        Temp = detail::ConvertedSource(Dest, Source, x, y, r);
        if (!Temp)
            return false;
        Src = Temp.get();
        Alpha = Temp->GetAlphaPlane();
        OffX = part.Left;
        OffY = part.Top;
        const TDepthKey key = MakeDepthKey(RawKey, Source.BitCount);
        if (key.Active) {
            NotKey = std::make_unique<TDIBSurface>();
            NotKey->SetAllowSwap(false);
            NotKey->SetSize(part.Width(), part.Height(), 1);
            const TRowPtr m = WritableRows(*NotKey);
            const TRowPtr s = ReadRows(Source);
            DispatchBitCount(Source.BitCount, [&](auto bits) {
                using P = TPixelTraits<decltype(bits)::value>;
                for (int j = 0; j < part.Height(); ++j) {
                    const uint8_t* srow = s.Row(part.Top + j);
                    uint8_t* mrow = m.Row(j);
                    for (int i = 0; i < part.Width(); ++i)
                        TBit::Set(mrow, i, P::Get(srow, part.Left + i) != key.Value);
                }
            });
        }
        return true;
    }
    // Whether pixel (u, v) of the original may be drawn as far as the key goes.
    bool PassesKey(const TBitView& NotKeyView, uint32_t Value, int64_t U, int64_t V) const
    {
        if (NotKey)
            return NotKeyView.Get(U - OffX, V - OffY);
        return !(Key.Active && Value == Key.Value);
    }
};

// Raw channels of a pixel of B (palette depths: its colour-table entry).
void ChannelsOf(const TDIB& B, uint32_t V, int& R, int& G, int& Bl)
{
    if (B.BitCount <= 8) {
        const TRGBQuad& q = B.ColorTable[V & 255];
        R = q.rgbRed;
        G = q.rgbGreen;
        Bl = q.rgbBlue;
        return;
    }
    SplitFields(GetDIBColorDepth(B), V, R, G, Bl);
}

// The pixel of Dest nearest to raw channels (palette depths: the nearest entry).
uint32_t PixelOfChannels(const TDIB& Dest, int R, int G, int B)
{
    if (Dest.BitCount <= 8)
        return uint32_t(GetNearestPaletteIndex(Dest.ColorTable.data(), 1 << Dest.BitCount, uint8_t(R), uint8_t(G),
                                               uint8_t(B)));
    return JoinFields(GetDIBColorDepth(Dest), R, G, B);
}

// Writes V into Dest's pixel (X, Y) with an opacity: palette depths by the ordered dither
// at the destination position, 16 bits per channel mask, 24 bits per byte (div 255),
// 32 bits the colour bytes (the fourth byte becomes 0), as DrawOpacity does.
template <int B>
struct TOpacityWrite {
    int Opacity = 255;
    int Level = 15;
    TChannelMasks Masks;

    TOpacityWrite(const TDIB& Dest, int AOpacity)
        : Opacity(AOpacity < 0 || AOpacity > 255 ? 255 : AOpacity), Level(DitherLevel(Opacity)),
          Masks(MasksOf(Dest.ImageChannelFormat))
    {
    }
    bool Plain() const { return Opacity >= 255 || (B <= 8 && Level > 14); }
    void operator()(uint8_t* Row, int X, int Y, uint32_t V) const
    {
        using P = TPixelTraits<B>;
        if (Plain()) {
            P::Set(Row, X, V);
        } else if constexpr (B <= 8) {
            if (DitherCell(Level, X, Y))
                P::Set(Row, X, V);
        } else if constexpr (B == 16) {
            P::Set(Row, X, BlendMasked255(P::Get(Row, X), V, uint32_t(Opacity), Masks));
        } else if constexpr (B == 24) {
            P::Set(Row, X, Blend24By255(P::Get(Row, X), V, uint32_t(Opacity)));
        } else {
            const uint32_t d = P::Get(Row, X);
            const uint32_t na = 255 - uint32_t(Opacity), a = uint32_t(Opacity);
            const uint32_t rb = (((d & 0x00FF00FFu) * na + (V & 0x00FF00FFu) * a) >> 8) & 0x00FF00FFu;
            const uint32_t g = (((d & 0x0000FF00u) * na + (V & 0x0000FF00u) * a) >> 8) & 0x0000FF00u;
            P::Set(Row, X, rb | g);
        }
    }
};

// ---------------------------------------------------------------------------
// Scaled copies.

// Source index of every destination pixel of one axis, over the clipped destination range
// Lo .. Hi - 1 of the unclipped range Start .. Start + DestLen - 1; -1 where the source
// falls outside 0 .. SourceLimit - 1.
void AxisMap(int64_t Start, int64_t DestLen, int64_t SrcStart, int64_t SrcLen, int64_t SourceLimit, bool Flip,
             int64_t Lo, int64_t Hi, std::vector<int32_t>& Out)
{
    // The exact step (k * SrcLen div DestLen): a 16.16 step truncated to whole units
    // drifts, so that 3 x or 7 x enlargements would not repeat whole pixels.
    Out.resize(size_t(std::max<int64_t>(Hi - Lo, 0)));
    for (int64_t d = Lo; d < Hi; ++d) {
        const int64_t k = d - Start;
        const int64_t off = int64_t(static_cast<__int128>(k) * SrcLen / DestLen);
        const int64_t s = Flip ? SrcStart + SrcLen - 1 - off : SrcStart + off;
        Out[size_t(d - Lo)] = s >= 0 && s < SourceLimit ? int32_t(s) : -1;
    }
}

// A planned scaled copy: destination box and the source row and column of each of its
// rows and columns.
struct TStretchPlan {
    int L = 0, T = 0, R = 0, B = 0;
    std::vector<int32_t> Cols, Rows;
};

bool PlanStretch(const TRect& Clip, const TRect& DR, const TRect& SR, int SrcW, int SrcH, bool FlipH, bool FlipV,
                 TStretchPlan& P)
{
    const int64_t dw = int64_t(DR.Right) - DR.Left, dh = int64_t(DR.Bottom) - DR.Top;
    const int64_t sw = int64_t(SR.Right) - SR.Left, sh = int64_t(SR.Bottom) - SR.Top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || Clip.IsEmpty())
        return false;
    const int64_t l = std::max<int64_t>(DR.Left, Clip.Left), r = std::min<int64_t>(DR.Right, Clip.Right);
    const int64_t t = std::max<int64_t>(DR.Top, Clip.Top), b = std::min<int64_t>(DR.Bottom, Clip.Bottom);
    if (l >= r || t >= b)
        return false;
    P.L = int(l);
    P.R = int(r);
    P.T = int(t);
    P.B = int(b);
    AxisMap(DR.Left, dw, SR.Left, sw, SrcW, FlipH, l, r, P.Cols);
    AxisMap(DR.Top, dh, SR.Top, sh, SrcH, FlipV, t, b, P.Rows);
    return true;
}

// Runs Op(dest row, x, y, source row, source x, source y) over a plan.
template <class Op>
void ForStretch(TRowPtr D, TRowPtr S, const TStretchPlan& P, Op&& F)
{
    ForRowsInMemoryOrder(D.Step, P.B - P.T, [&](int k) {
        const int y = P.T + k;
        const int32_t sy = P.Rows[size_t(y - P.T)];
        if (sy < 0)
            return;
        uint8_t* d = D.Row(y);
        const uint8_t* s = S.Row(sy);
        for (int x = P.L; x < P.R; ++x) {
            const int32_t sx = P.Cols[size_t(x - P.L)];
            if (sx >= 0)
                F(d, x, y, s, sx, sy);
        }
    });
}

// Plain scaled copy of whole pixels.
template <int B>
void StretchCopyRows(TRowPtr D, TRowPtr S, const TStretchPlan& P)
{
    using Px = TPixelTraits<B>;
    if constexpr (B == 32 || B == 24) {
        // Rows that map to the same source row repeat the row just written.
        int32_t lastSy = -1;
        int lastY = -1;
        const bool allCols = std::all_of(P.Cols.begin(), P.Cols.end(), [](int32_t c) { return c >= 0; });
        ForRowsInMemoryOrder(D.Step, P.B - P.T, [&](int k) {
            const int y = P.T + k;
            const int32_t sy = P.Rows[size_t(y - P.T)];
            if (sy < 0)
                return;
            uint8_t* d = D.Row(y);
            if (sy == lastSy && allCols) {
                std::memcpy(d + size_t(P.L) * (B / 8), D.Row(lastY) + size_t(P.L) * (B / 8),
                            size_t(P.R - P.L) * (B / 8));
                return;
            }
            const uint8_t* s = S.Row(sy);
            if constexpr (B == 32) {
                auto* dp = reinterpret_cast<uint32_t*>(d) + P.L;
                const auto* sp = reinterpret_cast<const uint32_t*>(s);
                const int32_t* cols = P.Cols.data();
                const int n = P.R - P.L;
                for (int i = 0; i < n; ++i)
                    if (cols[i] >= 0)
                        dp[i] = sp[cols[i]];
            } else {
                for (int x = P.L; x < P.R; ++x) {
                    const int32_t sx = P.Cols[size_t(x - P.L)];
                    if (sx >= 0) {
                        uint8_t* dp = d + size_t(x) * 3;
                        const uint8_t* sp = s + size_t(sx) * 3;
                        dp[0] = sp[0];
                        dp[1] = sp[1];
                        dp[2] = sp[2];
                    }
                }
            }
            lastSy = sy;
            lastY = y;
        });
    } else {
        ForStretch(D, S, P, [](uint8_t* d, int x, int, const uint8_t* s, int sx, int) { Px::Set(d, x, Px::Get(s, sx)); });
    }
}

// Source pixel value fetched through the traits of its depth.
template <int B>
uint32_t GetPx(const uint8_t* Row, int X) { return TPixelTraits<B>::Get(Row, X); }

// The scaled copy with opacity of StretchDraw over a plan (Src of Dest's stored format):
// only 24-bit destinations blend, (Opacity x s + (255 - Opacity) x d) shr 8 per byte; every
// other depth copies whole pixels whatever the opacity.
void StretchOpacity(TDIB& Dest, const TDIB& Src, const TStretchPlan& P, int Opacity)
{
    const TRowPtr d = WritableRows(Dest);
    TSourceRows s(Dest, Src, 0, Src.Height);
    if (Dest.BitCount == 24 && Opacity >= 0 && Opacity < 255) {
        const uint32_t o = uint32_t(Opacity);
        ForStretch(d, s.P, P, [&](uint8_t* dr, int x, int, const uint8_t* sr, int sx, int) {
            uint8_t* dp = dr + size_t(x) * 3;
            const uint8_t* sp = sr + size_t(sx) * 3;
            for (int k = 0; k < 3; ++k)
                dp[k] = uint8_t((o * sp[k] + (255 - o) * dp[k]) >> 8);
        });
        return;
    }
    DispatchBitCount(Dest.BitCount, [&](auto bits) { StretchCopyRows<decltype(bits)::value>(d, s.P, P); });
}

// Shifts a plan's source indexes from the original source to a prepared one.
void ShiftPlan(TStretchPlan& P, int OffX, int OffY, int W, int H)
{
    for (int32_t& c : P.Cols)
        c = c >= 0 && c - OffX >= 0 && c - OffX < W ? c - OffX : -1;
    for (int32_t& r : P.Rows)
        r = r >= 0 && r - OffY >= 0 && r - OffY < H ? r - OffY : -1;
}

// ---------------------------------------------------------------------------
// Layer composite.

// Round half to even of a non-negative float below 2^22: adding and taking away 2^23 leaves
// the nearest integer (ties to even) in single precision.
inline int RoundFloat(float V)
{
    const float m = 8388608.0f;
    return int((V + m) - m);
}

// s, t and the weights of one pair of alpha values, in single precision.
struct TCompositeWeights {
    float ST = 0, SNT = 0, NST = 0, Out = 1;
    int OutAlpha = 255;
};

TCompositeWeights WeightsOf(int As, int Ad)
{
    const float s = float(As) / 255.0f, t = float(Ad) / 255.0f;
    TCompositeWeights w;
    w.Out = s + (1.0f - s) * t;
    w.ST = s * t;
    w.SNT = s * (1.0f - t);
    w.NST = (1.0f - s) * t;
    w.OutAlpha = RoundFloat(w.Out * 255.0f);
    return w;
}

inline int CompositeChannel(const TCompositeWeights& W, int Cs, int Cd)
{
    const float fs = float(Cs), fd = float(Cd);
    const float v = (W.ST * fs + W.SNT * fs + W.NST * fd) / W.Out;
    return RoundFloat(v);
}

// Weights of every pair (source alpha, destination alpha), made once.
class TWeightTable {
public:
    const TCompositeWeights& Get(int As, int Ad) const { return Table()[size_t(As) * 256 + size_t(Ad)]; }

private:
    static const std::vector<TCompositeWeights>& Table()
    {
        static const std::vector<TCompositeWeights> table = [] {
            std::vector<TCompositeWeights> t(65536);
            for (int a = 0; a < 256; ++a)
                for (int b = 0; b < 256; ++b)
                    t[size_t(a) * 256 + size_t(b)] = WeightsOf(a, b);
            return t;
        }();
        return table;
    }
};

// Composites colour Sv (raw value of Src's format) with alpha As over Dest's pixel (X of
// Row), whose alpha is Ad; returns the new destination alpha.
template <int B>
int CompositePixel(const TDIB& Dest, const TDIB& Src, uint8_t* Row, int X, uint32_t Sv, int As, int Ad,
                   const TWeightTable& Weights)
{
    using Px = TPixelTraits<B>;
    const TCompositeWeights& w = Weights.Get(As, Ad);
    const uint32_t dv = Px::Get(Row, X);
    if constexpr (B == 24 || B == 32) {
        const int r = CompositeChannel(w, int((Sv >> 16) & 255), int((dv >> 16) & 255));
        const int g = CompositeChannel(w, int((Sv >> 8) & 255), int((dv >> 8) & 255));
        const int b = CompositeChannel(w, int(Sv & 255), int(dv & 255));
        const uint32_t c = (uint32_t(ClampByte(r)) << 16) | (uint32_t(ClampByte(g)) << 8) | uint32_t(ClampByte(b));
        Px::Set(Row, X, B == 32 ? (dv & 0xFF000000u) | c : c);
    } else {
        int sr, sg, sb, dr, dg, db;
        ChannelsOf(Src, Sv, sr, sg, sb);
        ChannelsOf(Dest, dv, dr, dg, db);
        Px::Set(Row, X, PixelOfChannels(Dest, CompositeChannel(w, sr, dr), CompositeChannel(w, sg, dg),
                                        CompositeChannel(w, sb, db)));
    }
    return w.OutAlpha;
}

// One row of the composite on 24- or 32-bit pixels, in passes that run on several pixels
// at once; the arithmetic of each pixel is that of CompositeChannel. Mask (or null) is read
// from bit MaskBit on; A and DA (or null) are the alpha bytes of the row's first pixel.
struct TCompositeRow {
    std::vector<float> As, Ad, Cs[3], Cd[3], Res[3], OutAlpha;
    std::vector<uint8_t> Kind;
    void Reserve(size_t N)
    {
        for (auto* v : {&As, &Ad, &Cs[0], &Cs[1], &Cs[2], &Cd[0], &Cd[1], &Cd[2], &Res[0], &Res[1], &Res[2], &OutAlpha})
            v->resize(N);
        Kind.resize(N);
    }
};

// The blend of N pixels, one lane each; ties of the rounding go to even.
__attribute__((noinline)) void CompositeKernel(const float* __restrict fa, const float* __restrict fd,
                                               const float* __restrict cs0, const float* __restrict cs1,
                                               const float* __restrict cs2, const float* __restrict cd0,
                                               const float* __restrict cd1, const float* __restrict cd2,
                                               float* __restrict r0, float* __restrict r1, float* __restrict r2,
                                               float* __restrict oa, int N)
{
    const float m = 8388608.0f;
    for (int i = 0; i < N; ++i) {
        const float s = fa[i] / 255.0f, t = fd[i] / 255.0f;
        const float out = s + (1.0f - s) * t;
        const float st = s * t, snt = s * (1.0f - t), nst = (1.0f - s) * t;
        r0[i] = ((st * cs0[i] + snt * cs0[i] + nst * cd0[i]) / out + m) - m;
        r1[i] = ((st * cs1[i] + snt * cs1[i] + nst * cd1[i]) / out + m) - m;
        r2[i] = ((st * cs2[i] + snt * cs2[i] + nst * cd2[i]) / out + m) - m;
        oa[i] = (out * 255.0f + m) - m;
    }
}

#if KV_X86_AVX2
// Eight bits of a 1-bit row from bit Bit on, the first in bit 7 (bytes past the eighth
// pixel are not read).
inline uint32_t MaskByte(const uint8_t* Mask, int64_t Bit)
{
    const uint8_t* p = Mask + (Bit >> 3);
    const int sh = int(Bit & 7);
    return sh ? ((uint32_t(p[0]) << 8 | p[1]) >> (8 - sh)) & 0xFFu : p[0];
}

// The composite of eight pixels at a time in single-precision lanes, each lane computing
// exactly what WeightsOf and CompositeChannel compute (the same operations in the same
// order; IEEE single arithmetic gives the same bits in a lane as in a scalar register).
// Returns the number of pixels done, a multiple of 8; the caller finishes the row.
template <int B>
__attribute__((target("avx2"))) int CompositeRowAVX2(uint8_t* D, const uint8_t* S, const uint8_t* A, uint8_t* DA,
                                                     const uint8_t* Mask, int64_t MaskBit, int N)
{
    constexpr size_t bpp = B / 8;
    const __m256 c255 = _mm256_set1_ps(255.0f), one = _mm256_set1_ps(1.0f), m = _mm256_set1_ps(8388608.0f);
    const __m256i byte = _mm256_set1_epi32(0xFF), max255 = _mm256_set1_epi32(255);
    const __m256i bitOf = _mm256_setr_epi32(128, 64, 32, 16, 8, 4, 2, 1);
    // 24 bits: four 3-byte pixels of each 16-byte half into the low bytes of four lanes
    // (the first half read at 0, the second at byte 8), and back.
    const __m256i unpack24 = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                              4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i pack24 = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join24 = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                              0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i join8 = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
    auto load = [&](const uint8_t* P) __attribute__((target("avx2"))) {
        if constexpr (B == 32)
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
        const __m256i v =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(P + 8), reinterpret_cast<const __m128i*>(P));
        return _mm256_shuffle_epi8(v, unpack24);
    };
    auto channel = [&](__m256i Sv, __m256i Dv, int Shift, __m256 ST, __m256 SNT, __m256 NST, __m256 Out)
        __attribute__((target("avx2"))) {
        const __m256 cs = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(Sv, Shift), byte));
        const __m256 cd = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(Dv, Shift), byte));
        const __m256 num =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ST, cs), _mm256_mul_ps(SNT, cs)), _mm256_mul_ps(NST, cd));
        const __m256 v = _mm256_sub_ps(_mm256_add_ps(_mm256_div_ps(num, Out), m), m);
        return _mm256_slli_epi32(_mm256_min_epi32(_mm256_cvttps_epi32(v), max255), Shift);
    };
    int i = 0;
    for (; i + 8 <= N; i += 8) {
        const __m256i sv = load(S + size_t(i) * bpp), dv = load(D + size_t(i) * bpp);
        const __m256i as = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(A + i)));
        const __m256i ad =
            DA ? _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(DA + i))) : max255;
        __m256i skip = _mm256_cmpeq_epi32(as, _mm256_setzero_si256());
        if (Mask) {
            const __m256i bits = _mm256_and_si256(_mm256_set1_epi32(int(MaskByte(Mask, MaskBit + i))), bitOf);
            skip = _mm256_or_si256(skip, _mm256_cmpeq_epi32(bits, _mm256_setzero_si256()));
        }
        const __m256i copy = _mm256_andnot_si256(skip, _mm256_cmpeq_epi32(as, max255));
        // t is exactly 1 without a destination plane.
        const __m256 s = _mm256_div_ps(_mm256_cvtepi32_ps(as), c255);
        const __m256 t = DA ? _mm256_div_ps(_mm256_cvtepi32_ps(ad), c255) : one;
        const __m256 ns = _mm256_sub_ps(one, s), nt = _mm256_sub_ps(one, t);
        const __m256 out = _mm256_add_ps(s, _mm256_mul_ps(ns, t));
        const __m256 st = _mm256_mul_ps(s, t), snt = _mm256_mul_ps(s, nt), nst = _mm256_mul_ps(ns, t);
        __m256i res = _mm256_or_si256(channel(sv, dv, 16, st, snt, nst, out), channel(sv, dv, 8, st, snt, nst, out));
        res = _mm256_or_si256(res, channel(sv, dv, 0, st, snt, nst, out));
        if constexpr (B == 32)
            res = _mm256_or_si256(res, _mm256_and_si256(dv, _mm256_set1_epi32(int(0xFF000000u))));
        res = _mm256_blendv_epi8(_mm256_blendv_epi8(res, dv, skip), sv, copy);
        if constexpr (B == 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + size_t(i) * 4), res);
        } else {
            const __m256i p = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(res, pack24), join24);
            uint8_t* d = D + size_t(i) * 3;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(p));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(p, 1));
        }
        if (DA) {
            const __m256 oa = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(out, c255), m), m);
            __m256i a = _mm256_min_epi32(_mm256_cvttps_epi32(oa), max255);
            a = _mm256_blendv_epi8(_mm256_blendv_epi8(a, ad, skip), max255, copy);
            a = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(a, lowBytes), join8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(DA + i), _mm256_castsi256_si128(a));
        }
    }
    return i;
}
#endif

// Whether byte ranges [P, P + N) and [Q, Q + M) share a byte.
inline bool Overlap(const uint8_t* P, size_t N, const uint8_t* Q, size_t M)
{
    const auto p = reinterpret_cast<uintptr_t>(P), q = reinterpret_cast<uintptr_t>(Q);
    return p < q + M && q < p + N;
}

template <int B>
void CompositeRowDirect(uint8_t* D, const uint8_t* S, const uint8_t* A, uint8_t* DA, const uint8_t* Mask,
                        int64_t MaskBit, int N)
{
    constexpr size_t bpp = B / 8;
#if KV_X86_AVX2
    // Blocks of eight pixels read and write their own pixels only, which keeps the result of
    // reading the whole row first as long as the source and the destination do not overlap.
    const size_t n = size_t(N);
    if (HasAVX2() && !Overlap(D, n * bpp, S, n * bpp) && !Overlap(D, n * bpp, A, n) &&
        !(DA && (Overlap(DA, n, A, n) || Overlap(DA, n, S, n * bpp)))) {
        const int done = CompositeRowAVX2<B>(D, S, A, DA, Mask, MaskBit, N);
        if (done == N)
            return;
        D += size_t(done) * bpp;
        S += size_t(done) * bpp;
        A += done;
        if (DA)
            DA += done;
        MaskBit += done;
        N -= done;
    }
#endif
    static thread_local TCompositeRow T;
    T.Reserve(size_t(N));
    uint8_t* __restrict kind = T.Kind.data();
    float* __restrict fa = T.As.data();
    float* __restrict fd = T.Ad.data();
    float* __restrict cs[3] = {T.Cs[0].data(), T.Cs[1].data(), T.Cs[2].data()};
    float* __restrict cd[3] = {T.Cd[0].data(), T.Cd[1].data(), T.Cd[2].data()};
    const float* __restrict res[3] = {T.Res[0].data(), T.Res[1].data(), T.Res[2].data()};
    const float* __restrict oa = T.OutAlpha.data();
    for (int i = 0; i < N; ++i) {
        const int as = A[i];
        uint8_t k = as == 0 ? 0 : as == 255 ? 1 : 2;
        if (Mask && !TBit::Get(Mask, int(MaskBit + i)))
            k = 0;
        kind[i] = k;
        // Pixels that are not blended get harmless weights (no division by 0).
        fa[i] = float(k == 2 ? as : 128);
    }
    if (DA) {
        for (int i = 0; i < N; ++i)
            fd[i] = float(DA[i]);
    } else {
        for (int i = 0; i < N; ++i)
            fd[i] = 255.0f;
    }
    for (int c = 0; c < 3; ++c) {
        float* __restrict a = cs[c];
        float* __restrict b = cd[c];
        for (int i = 0; i < N; ++i) {
            a[i] = float(S[size_t(i) * bpp + size_t(c)]);
            b[i] = float(D[size_t(i) * bpp + size_t(c)]);
        }
    }
    // The weights and channels exactly as WeightsOf and CompositeChannel compute them.
    CompositeKernel(fa, fd, cs[0], cs[1], cs[2], cd[0], cd[1], cd[2], T.Res[0].data(), T.Res[1].data(),
                    T.Res[2].data(), T.OutAlpha.data(), N);
    for (int i = 0; i < N; ++i) {
        const uint8_t k = kind[i];
        if (k == 0)
            continue;
        uint8_t* dp = D + size_t(i) * bpp;
        if (k == 1) {
            std::memcpy(dp, S + size_t(i) * bpp, bpp);
            if (DA)
                DA[i] = 255;
            continue;
        }
        dp[0] = uint8_t(std::min(255, int(res[0][i])));
        dp[1] = uint8_t(std::min(255, int(res[1][i])));
        dp[2] = uint8_t(std::min(255, int(res[2][i])));
        if (DA)
            DA[i] = uint8_t(std::min(255, int(oa[i])));
    }
}

// Composites a colour given as raw channels of Dest's layout (the mean of a smooth block).
int CompositeChannels(const TDIB& Dest, uint8_t* Row, int X, int R, int G, int B, int As, int Ad,
                      const TWeightTable& Weights)
{
    const TCompositeWeights& w = Weights.Get(As, Ad);
    int dr, dg, db;
    uint32_t dv = 0;
    DispatchBitCount(Dest.BitCount, [&](auto bits) { dv = TPixelTraits<decltype(bits)::value>::Get(Row, X); });
    ChannelsOf(Dest, dv, dr, dg, db);
    uint32_t v = PixelOfChannels(Dest, ClampByte(CompositeChannel(w, R, dr)), ClampByte(CompositeChannel(w, G, dg)),
                                 ClampByte(CompositeChannel(w, B, db)));
    if (Dest.BitCount == 32)
        v |= dv & 0xFF000000u;
    DispatchBitCount(Dest.BitCount, [&](auto bits) { TPixelTraits<decltype(bits)::value>::Set(Row, X, v); });
    return w.OutAlpha;
}

// ---------------------------------------------------------------------------
// Rotation.

constexpr long double DegToRad = 0.017453292519943295769L;

// The mapping of destination pixels into the doubled source grid G.
struct TRotation {
    long double Cos = 1, Sin = 0, Kx = 1, Ky = 1, Cx = 0, Cy = 0;
    int W = 0, H = 0;  // source size; G is 2W x 2H

    // Angle in degrees, clockwise on the screen; exact at multiples of 90.
    void Setup(const TRect& DR, int ScaledW, int ScaledH, int SrcW, int SrcH, double Angle)
    {
        if (!std::isfinite(Angle))
            throw EInvalidArgument("rotation angle must be finite");
        const double a = std::fmod(Angle, 360.0);
        if (std::fmod(a, 90.0) == 0.0) {
            // theta = -a degrees: cos and sin of the four right angles exactly.
            const int n = (int(a / 90.0) % 4 + 4) % 4;
            static const long double cs[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
            Cos = cs[n][0];
            Sin = cs[n][1];
        } else {
            const long double theta = -(long double)a * DegToRad;
            Cos = std::cos(theta);
            Sin = std::sin(theta);
        }
        W = SrcW;
        H = SrcH;
        Kx = 2.0L * W / ScaledW;
        Ky = 2.0L * H / ScaledH;
        Cx = DR.Left - 0.5L + (int64_t(DR.Right) - DR.Left) / 2.0L;
        Cy = DR.Top - 0.5L + (int64_t(DR.Bottom) - DR.Top) / 2.0L;
    }

    // Destination spans (within Clip) of the pixels that can map into G or next to it,
    // from the footprint of G turned back into the destination, widened by two pixels.
    void Footprint(const TRect& Clip, std::vector<TSpan>& Spans) const
    {
        const long double mu = 2 * Kx + 1, mv = 2 * Ky + 1;
        const long double ulo = -1.5L - mu, uhi = 2.0L * W - 0.5L + mu;
        const long double vlo = -1.5L - mv, vhi = 2.0L * H - 0.5L + mv;
        const long double us[4] = {ulo, uhi, uhi, ulo}, vs[4] = {vlo, vlo, vhi, vhi};
        TFloatPoint pts[4];
        for (int i = 0; i < 4; ++i) {
            const long double p = (us[i] - W + 0.5L) / Kx, q = (vs[i] - H + 0.5L) / Ky;
            const long double dx = Cos * p + Sin * q, dy = -Sin * p + Cos * q;
            pts[i] = {double(Cx + dx + 0.5L), double(Cy + dy + 0.5L)};
        }
        PolygonSpans(pts, Clip, Spans, TFillRule::Winding);
    }
    // The value in G of pixel x of a row before rounding (Dys, Dyc: dy sin and dy cos of
    // the row), in extended precision and in the order the formula reads.
    long double UAt(int X, long double Dys) const { return ((X - Cx) * Cos - Dys) * Kx + W - 0.5L; }
    long double VAt(int X, long double Dyc) const { return ((X - Cx) * Sin + Dyc) * Ky + H - 0.5L; }
};

// The rounded mapping of whole rows in double precision.
//
// Pixel x0 + i of a row takes a = double(U(x0)) + i * b, with U the extended value above
// and b = double(cos * kx) (v alike with sin * ky). Let u = 2^-53 and M bound |dx cos kx| +
// |dy sin kx| + W + 1 over the footprint (and the same for v), so that |t| <= M for the
// exact real t of every pixel and |i cos kx| <= 2M (both ends of a row lie within max |dx|
// of the centre). Then:
// - the extended evaluation (six roundings of 2^-64) is within 6 * 2^-64 * M of t;
// - double(U(x0)) adds u M, the error of b times i adds 2u * 2M, the product i * b adds
//   u * 2M and the sum u M, as t(x0 + i) = t(x0) + i cos kx exactly;
// so a lies within 9uM of the extended value. Where a is more than Tol = 16uM away from
// every half integer, both round to the same integer, halves to even or not; elsewhere the
// extended value is computed and rounded. Used while M < 2^29: the results then fit 32 bits
// and Tol stays far below 1/2.
struct TRotationRows {
    double Bu = 0, Bv = 0, Limit = 0;  // Limit = 1/2 - Tol

    bool Setup(const TRotation& Rot, const std::vector<TSpan>& Spans)
    {
        long double mx = 0, my = 0;
        for (const TSpan& s : Spans) {
            mx = std::max({mx, std::fabs(s.Left - Rot.Cx), std::fabs(s.Right - 1 - Rot.Cx)});
            my = std::max(my, std::fabs(s.Y - Rot.Cy));
        }
        const long double c = std::fabs(Rot.Cos), s = std::fabs(Rot.Sin);
        const long double m = std::max((mx * c + my * s) * Rot.Kx + Rot.W, (mx * s + my * c) * Rot.Ky + Rot.H) + 1;
        if (!(m < 536870912.0L))
            return false;
        Bu = double(Rot.Cos * Rot.Kx);
        Bv = double(Rot.Sin * Rot.Ky);
        Limit = 0.5 - 16 * 0x1p-53 * double(m) * (1 + 0x1p-40);
        // Right angles with scales that are multiples of 2^-20: dx and dy are multiples of 1/2,
        // so every value on either path is a multiple of 2^-21, and those scaled by kx or ky
        // stay below 2^30: nothing is rounded before the final rounding, halves come out alike
        // and no value needs the extended path.
        auto dyadic = [](long double K) { return std::floor(K * 0x1p20L) == K * 0x1p20L; };
        auto unit = [](long double C) { return C == 0 || C == 1 || C == -1; };
        if (unit(Rot.Cos) && unit(Rot.Sin) && dyadic(Rot.Kx) && dyadic(Rot.Ky))
            Limit = HUGE_VAL;
        return true;
    }

    // u and v of pixels Left .. Left + N - 1 of row Y.
    void Row(const TRotation& Rot, int Y, int Left, int N, int32_t* U, int32_t* V) const
    {
        const long double dy = Y - Rot.Cy, dys = dy * Rot.Sin, dyc = dy * Rot.Cos;
        const double au = double(Rot.UAt(Left, dys)), av = double(Rot.VAt(Left, dyc));
        // Adding and taking away 1.5 * 2^52 rounds to the nearest integer, halves to even.
        const double big = 6755399441055744.0;
        int near = 0, i = 0;
#if KV_X86_AVX2
        if (HasAVX2())
            i = RowAVX2(au, av, N, U, V, near);
#endif
        for (; i < N; ++i) {
            const double fu = au + double(i) * Bu, fv = av + double(i) * Bv;
            const double ru = (fu + big) - big, rv = (fv + big) - big;
            near |= int(!(std::fabs(fu - ru) < Limit)) | int(!(std::fabs(fv - rv) < Limit));
            U[i] = int32_t(ru);
            V[i] = int32_t(rv);
        }
        if (!near)
            return;
        for (i = 0; i < N; ++i) {
            const double fu = au + double(i) * Bu, fv = av + double(i) * Bv;
            if (!(std::fabs(fu - ((fu + big) - big)) < Limit))
                U[i] = int32_t(RoundSmall(Rot.UAt(Left + i, dys)));
            if (!(std::fabs(fv - ((fv + big) - big)) < Limit))
                V[i] = int32_t(RoundSmall(Rot.VAt(Left + i, dyc)));
        }
    }

#if KV_X86_AVX2
    // The first loop of Row four pixels at a time, with the same operations (no fused
    // multiply-add); returns the number of pixels done.
    __attribute__((target("avx2"))) int RowAVX2(double Au, double Av, int N, int32_t* U, int32_t* V,
                                                int& Near) const
    {
        const __m256d au = _mm256_set1_pd(Au), av = _mm256_set1_pd(Av), bu = _mm256_set1_pd(Bu),
                      bv = _mm256_set1_pd(Bv), lim = _mm256_set1_pd(Limit), four = _mm256_set1_pd(4);
        const __m256d abs = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        __m256d idx = _mm256_setr_pd(0, 1, 2, 3);
        int near = 0, i = 0;
        for (; i + 4 <= N; i += 4) {
            const __m256d fu = _mm256_add_pd(au, _mm256_mul_pd(idx, bu));
            const __m256d fv = _mm256_add_pd(av, _mm256_mul_pd(idx, bv));
            const __m256d ru = _mm256_round_pd(fu, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const __m256d rv = _mm256_round_pd(fv, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(fu, ru), abs), lim, _CMP_LT_OQ),
                                             _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(fv, rv), abs), lim, _CMP_LT_OQ));
            near |= _mm256_movemask_pd(ok) ^ 15;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(U + i), _mm256_cvtpd_epi32(ru));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(V + i), _mm256_cvtpd_epi32(rv));
            idx = _mm256_add_pd(idx, four);
        }
        Near = near;
        return i;
    }
#endif
};

// Runs over every destination pixel of the footprint: Row(y, left, n, u, v) for whole spans
// when the double-precision mapping applies, else Pixel(x, y, u, v) per pixel.
template <class RowOp, class PixelOp>
void ForRotated(const TRotation& Rot, const TRect& Clip, RowOp&& Row, PixelOp&& Pixel)
{
    std::vector<TSpan> spans;
    Rot.Footprint(Clip, spans);
    if (spans.empty())
        return;
    TRotationRows rows;
    if (rows.Setup(Rot, spans)) {
        int width = 0;
        for (const TSpan& s : spans)
            width = std::max(width, s.Right - s.Left);
        std::vector<int32_t> u(static_cast<size_t>(width)), v(static_cast<size_t>(width));
        for (const TSpan& s : spans) {
            rows.Row(Rot, s.Y, s.Left, s.Right - s.Left, u.data(), v.data());
            Row(s.Y, s.Left, s.Right - s.Left, u.data(), v.data());
        }
        return;
    }
    for (const TSpan& s : spans) {
        const long double dy = s.Y - Rot.Cy, dys = dy * Rot.Sin, dyc = dy * Rot.Cos;
        for (int x = s.Left; x < s.Right; ++x)
            Pixel(x, s.Y, RoundSmall(Rot.UAt(x, dys)), RoundSmall(Rot.VAt(x, dyc)));
    }
}

// ForRotated with the same operation per pixel on either path.
template <class PixelOp>
void ForRotated(const TRotation& Rot, const TRect& Clip, PixelOp&& Pixel)
{
    ForRotated(
        Rot, Clip,
        [&](int y, int left, int n, const int32_t* U, const int32_t* V) {
            for (int i = 0; i < n; ++i)
                Pixel(left + i, y, int64_t(U[i]), int64_t(V[i]));
        },
        Pixel);
}

// The destination area of a rotation: DestRect inside the image.
TRect RotationClip(const TDIB& Dest, const TRect& DR) { return IntersectRect(DR, TRect{0, 0, Dest.Width, Dest.Height}); }

#if KV_X86_AVX2
// Plain rotated 32-bit rows (no mask, no key, full opacity), eight destination pixels at a
// time: source pixels are gathered by byte offsets from source row 0 (Step the signed
// distance of rows; the caller makes sure that every offset into the source fits 32 bits).

// Nearest: pixels whose cell lies inside G take its source pixel. Returns the number of
// pixels done, a multiple of 8.
__attribute__((target("avx2"))) int RotateNearestRow32(uint32_t* D, const uint8_t* S0, int32_t Step,
                                                       const int32_t* U, const int32_t* V, int N, int32_t GW,
                                                       int32_t GH)
{
    const __m256i step = _mm256_set1_epi32(Step), neg = _mm256_set1_epi32(-1);
    const __m256i gw = _mm256_set1_epi32(GW), gh = _mm256_set1_epi32(GH);
    int i = 0;
    for (; i + 8 <= N; i += 8) {
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(U + i));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(V + i));
        const __m256i in = _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(u, neg), _mm256_cmpgt_epi32(gw, u)),
                                            _mm256_and_si256(_mm256_cmpgt_epi32(v, neg), _mm256_cmpgt_epi32(gh, v)));
        if (_mm256_testz_si256(in, in))
            continue;
        const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(v, 1), step),
                                             _mm256_slli_epi32(_mm256_srai_epi32(u, 1), 2));
        __m256i* dp = reinterpret_cast<__m256i*>(D + i);
        const __m256i d = _mm256_loadu_si256(dp);
        _mm256_storeu_si256(dp, _mm256_mask_i32gather_epi32(d, reinterpret_cast<const int*>(S0), off, in, 1));
    }
    return i;
}

// Smooth: blocks whose four cells all lie inside G take the mean of their four source
// pixels, byte by byte (each sum shifted by 2 is its division by the count 4); every other
// pixel i goes to Edge(i).
template <class EdgeOp>
__attribute__((target("avx2"))) void RotateSmoothRow32(uint32_t* D, const uint8_t* S0, int32_t Step,
                                                       const int32_t* U, const int32_t* V, int N, int32_t GW,
                                                       int32_t GH, EdgeOp&& Edge)
{
    const __m256i step = _mm256_set1_epi32(Step), neg = _mm256_set1_epi32(-1), one = _mm256_set1_epi32(1);
    const __m256i gw1 = _mm256_set1_epi32(GW - 1), gh1 = _mm256_set1_epi32(GH - 1), zero = _mm256_setzero_si256();
    const int* base = reinterpret_cast<const int*>(S0);
    int i = 0;
    for (; i + 8 <= N; i += 8) {
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(U + i));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(V + i));
        const __m256i in = _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(u, neg), _mm256_cmpgt_epi32(gw1, u)),
                                            _mm256_and_si256(_mm256_cmpgt_epi32(v, neg), _mm256_cmpgt_epi32(gh1, v)));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(in)) != 0xFF) {
            for (int k = 0; k < 8; ++k)
                Edge(i + k);
            continue;
        }
        const __m256i c0 = _mm256_slli_epi32(_mm256_srai_epi32(u, 1), 2);
        const __m256i c1 = _mm256_slli_epi32(_mm256_srai_epi32(_mm256_add_epi32(u, one), 1), 2);
        const __m256i r0 = _mm256_mullo_epi32(_mm256_srai_epi32(v, 1), step);
        const __m256i r1 = _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_add_epi32(v, one), 1), step);
        const __m256i p00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, c0), 1);
        const __m256i p10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, c1), 1);
        const __m256i p01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, c0), 1);
        const __m256i p11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, c1), 1);
        const __m256i lo = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_unpacklo_epi8(p00, zero), _mm256_unpacklo_epi8(p10, zero)),
            _mm256_add_epi16(_mm256_unpacklo_epi8(p01, zero), _mm256_unpacklo_epi8(p11, zero)));
        const __m256i hi = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_unpackhi_epi8(p00, zero), _mm256_unpackhi_epi8(p10, zero)),
            _mm256_add_epi16(_mm256_unpackhi_epi8(p01, zero), _mm256_unpackhi_epi8(p11, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i),
                            _mm256_packus_epi16(_mm256_srli_epi16(lo, 2), _mm256_srli_epi16(hi, 2)));
    }
    for (; i < N; ++i)
        Edge(i);
}
#endif

}  // namespace

// ---------------------------------------------------------------------------
// Clipping of scaled copies.

bool TDIBSurface::ClipStretchRect(const TRect& Clip, int Width, int Height, TRect& DestRect, TRect& SourceRect)
{
    const TRect clip = EffectiveClip(Clip, Width, Height);
    const int64_t dw = std::max<int64_t>(1, int64_t(DestRect.Right) - DestRect.Left);
    const int64_t dh = std::max<int64_t>(1, int64_t(DestRect.Bottom) - DestRect.Top);
    // 64-bit steps; the products below are taken in 128 bits, so that no rectangle overflows.
    using wide = __int128;
    const wide sx = wide((int64_t(SourceRect.Right) - SourceRect.Left) * 65536) / dw;
    const wide sy = wide((int64_t(SourceRect.Bottom) - SourceRect.Top) * 65536) / dh;
    int64_t dl = DestRect.Left, dt = DestRect.Top, dr = DestRect.Right, db = DestRect.Bottom;
    int64_t sl = SourceRect.Left, st = SourceRect.Top, sr = SourceRect.Right, sb = SourceRect.Bottom;
    auto fit64 = [](wide v) { return int64_t(v < INT64_MIN / 2 ? INT64_MIN / 2 : v > INT64_MAX / 2 ? INT64_MAX / 2 : v); };
    if (dl < clip.Left) {
        const wide m = sx * (clip.Left - dl);
        sl = fit64(sl + ((m < 0 ? -m : m) >> 16));
        dl = clip.Left;
    }
    if (clip.Right < dr) {
        sr = fit64(((sx * (clip.Right - dl)) >> 16) + sl);
        dr = clip.Right;
    }
    if (dt < clip.Top) {
        const wide m = sy * (clip.Top - dt);
        st = fit64(st + ((m < 0 ? -m : m) >> 16));
        dt = clip.Top;
    }
    if (clip.Bottom < db) {
        sb = fit64(((sy * (clip.Bottom - dt)) >> 16) + st);
        db = clip.Bottom;
    }
    auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    DestRect = TRect{fit(dl), fit(dt), fit(dr), fit(db)};
    SourceRect = TRect{fit(sl), fit(st), fit(sr), fit(sb)};
    return dl < dr && dt < db;
}

bool TDIBSurface::ClipStretch(TRect& DestRect, TRect& SourceRect) const
{
    return ClipStretchRect(ClipRect, Width, Height, DestRect, SourceRect);
}

// ---------------------------------------------------------------------------
// Scaled copies.

void TDIBSurface::StretchDraw(const TRect& DestRect, const TDIB& Source, const TRect& SourceRect, bool FlipHorizontal,
                              bool FlipVertical, int Opacity)
{
    if (Opacity == 0 || !HasDrawablePixels(*this) || !HasDrawablePixels(Source))
        return;
    TStretchPlan plan;
    if (!PlanStretch(EffectiveClip(ClipRect, Width, Height), DestRect, SourceRect, Source.Width, Source.Height,
                     FlipHorizontal, FlipVertical, plan))
        return;
    TPreparedSource src;
    if (!src.Prepare(*this, Source, SourceRect, NoPixelValue))
        return;
    if (src.Temp)
        ShiftPlan(plan, src.OffX, src.OffY, src.Src->Width, src.Src->Height);
    StretchOpacity(*this, *src.Src, plan, Opacity);
}

void TDIBSurface::StretchDrawMasked(const TRect& DestRect, const TDIB& Source, const TRect& SourceRect,
                                    const TDIBSurface* Mask, int MaskX, int MaskY, TPixelKey Key)
{
    if (!HasDrawablePixels(*this) || !HasDrawablePixels(Source))
        return;
    if (Mask && !IsMask(Mask))
        Mask = nullptr;
    const int64_t dw = int64_t(DestRect.Right) - DestRect.Left, dh = int64_t(DestRect.Bottom) - DestRect.Top;
    if (Mask && Key < 0 && dw == int64_t(SourceRect.Right) - SourceRect.Left &&
        dh == int64_t(SourceRect.Bottom) - SourceRect.Top) {
        DrawMaskedRect(DestRect.Left, DestRect.Top, Source, SourceRect, *Mask, MaskX, MaskY);
        return;
    }
    TStretchPlan plan;
    if (!PlanStretch(EffectiveClip(ClipRect, Width, Height), DestRect, SourceRect, Source.Width, Source.Height, false,
                     false, plan))
        return;
    TPreparedSource src;
    if (!src.Prepare(*this, Source, SourceRect, Key))
        return;
    const TBitView mask(Mask), notKey(src.NotKey.get());
    const int64_t mox = int64_t(MaskX) - SourceRect.Left, moy = int64_t(MaskY) - SourceRect.Top;
    const TRowPtr d = WritableRows(*this);
    TSourceRows s(*this, *src.Src, 0, src.Src->Height);
    const int sw = src.Src->Width, sh = src.Src->Height;
    DispatchBitCount(BitCount, [&](auto bits) {
        using Px = TPixelTraits<decltype(bits)::value>;
        for (int y = plan.T; y < plan.B; ++y) {
            const int32_t v = plan.Rows[size_t(y - plan.T)];
            const int64_t pv = int64_t(v) - src.OffY;
            if (v < 0 || pv < 0 || pv >= sh)
                continue;
            uint8_t* dr = d.Row(y);
            const uint8_t* sr = s.P.Row(pv);
            for (int x = plan.L; x < plan.R; ++x) {
                const int32_t u = plan.Cols[size_t(x - plan.L)];
                const int64_t pu = int64_t(u) - src.OffX;
                if (u < 0 || pu < 0 || pu >= sw || !mask.Get(u + mox, v + moy))
                    continue;
                const uint32_t val = Px::Get(sr, int(pu));
                if (src.PassesKey(notKey, val, u, v))
                    Px::Set(dr, x, val);
            }
        }
    });
}

void TDIBSurface::StretchDrawAlpha(const TRect& DestRect, const TDIBSurface& Source, const TRect& SourceRect,
                                   bool FlipHorizontal, bool FlipVertical, int Opacity)
{
    if (DestRect.IsEmpty() || Opacity == 0 || !HasDrawablePixels(*this) || !HasDrawablePixels(Source))
        return;
    if (Opacity < 0 || Opacity > 255)
        Opacity = 255;
    const int64_t dw = int64_t(DestRect.Right) - DestRect.Left, dh = int64_t(DestRect.Bottom) - DestRect.Top;
    if (!FlipHorizontal && !FlipVertical && dw == int64_t(SourceRect.Right) - SourceRect.Left &&
        dh == int64_t(SourceRect.Bottom) - SourceRect.Top) {
        DrawAlpha(DestRect.Left, DestRect.Top, Source, SourceRect, Opacity);
        return;
    }
    if (!Source.HasAlphaPlane()) {
        StretchDraw(DestRect, Source, SourceRect, FlipHorizontal, FlipVertical, Opacity);
        return;
    }
    // Only 24-bit destinations blend through the plane; other depths copy at full opacity.
    if (BitCount != 24) {
        StretchDraw(DestRect, Source, SourceRect, FlipHorizontal, FlipVertical, 255);
        return;
    }
    TStretchPlan plan;
    if (!PlanStretch(EffectiveClip(ClipRect, Width, Height), DestRect, SourceRect, Source.Width, Source.Height,
                     FlipHorizontal, FlipVertical, plan))
        return;
    TPreparedSource src;
    if (!src.Prepare(*this, Source, SourceRect, NoPixelValue))
        return;
    if (src.Temp)
        ShiftPlan(plan, src.OffX, src.OffY, src.Src->Width, src.Src->Height);
    const TByteView alpha(src.Alpha, 255);
    const TRowPtr d = WritableRows(*this);
    TSourceRows s(*this, *src.Src, 0, src.Src->Height);
    const uint32_t o = uint32_t(Opacity);
    ForStretch(d, s.P, plan, [&](uint8_t* dr, int x, int, const uint8_t* sr, int sx, int sy) {
        const uint32_t a = alpha.Get(sx, sy);
        if (a == 0)
            return;
        uint8_t* dp = dr + size_t(x) * 3;
        const uint8_t* sp = sr + size_t(sx) * 3;
        if (o >= 255) {
            for (int k = 0; k < 3; ++k)
                dp[k] = a == 255 ? sp[k] : uint8_t((sp[k] * a + dp[k] * (255 - a)) >> 8);
        } else {
            const uint32_t e = o * a / 256;
            for (int k = 0; k < 3; ++k)
                dp[k] = uint8_t((e * sp[k] + (255 - e) * dp[k]) >> 8);
        }
    });
}

void TDIBSurface::StretchToDIB(TDIB& Dest, const TRect& DestRect, const TRect& SourceRect) const
{
    if (!HasDrawablePixels(*this) || !HasDrawablePixels(Dest))
        return;
    const auto* destSurface = dynamic_cast<const TDIBSurface*>(&Dest);
    const TRect clip = EffectiveClip(destSurface ? destSurface->ClipRect : TRect{}, Dest.Width, Dest.Height);
    TStretchPlan plan;
    if (!PlanStretch(clip, DestRect, SourceRect, Width, Height, false, false, plan))
        return;
    // A converted copy of the source rectangle when the formats differ.
    std::unique_ptr<TDIBSurface> temp;
    const TDIB* src = this;
    if (!SameStoredFormat(Dest, *this) || (Dest.BitCount <= 8 && Dest.ColorTable != ColorTable)) {
        const TRect part = IntersectRect(SourceRect, TRect{0, 0, Width, Height});
        if (part.IsEmpty())
            return;
        temp = TemporaryLike(Dest, part.Width(), part.Height());
        detail::ConvertedCopy(*temp, TRect{}, 0, 0, *this, part, NoPixelValue);
        ShiftPlan(plan, part.Left, part.Top, part.Width(), part.Height());
        src = temp.get();
    }
    const TRowPtr d = WritableRows(Dest);
    TSourceRows s(Dest, *src, 0, src->Height);
    DispatchBitCount(Dest.BitCount, [&](auto bits) { StretchCopyRows<decltype(bits)::value>(d, s.P, plan); });
}

// ---------------------------------------------------------------------------
// Rotated drawing.

void TDIBSurface::DrawRotated(const TRect& DestRect, int ScaledWidth, int ScaledHeight, const TDIB& Source,
                              const TDIBSurface* Mask, TPixelKey Key, double Angle, int Opacity, bool Smooth)
{
    if (!std::isfinite(Angle))
        throw EInvalidArgument("rotation angle must be finite");
    if (Opacity == 0 || ScaledWidth <= 0 || ScaledHeight <= 0 || !HasDrawablePixels(*this) || !HasDrawablePixels(Source))
        return;
    if (Angle == 90 || Angle == 180 || Angle == 270)
        Smooth = false;
    const TRect clip = RotationClip(*this, DestRect);
    if (clip.IsEmpty())
        return;
    if (Mask && !IsMask(Mask))
        Mask = nullptr;
    TPreparedSource src;
    if (!src.Prepare(*this, Source, TRect{0, 0, Source.Width, Source.Height}, Key))
        return;
    TRotation rot;
    rot.Setup(DestRect, ScaledWidth, ScaledHeight, Source.Width, Source.Height, Angle);
    const TBitView mask(Mask), notKey(src.NotKey.get());
    const TRowPtr d = WritableRows(*this);
    TSourceRows s(*this, *src.Src, 0, src.Src->Height);
    const int64_t gw = 2 * int64_t(rot.W), gh = 2 * int64_t(rot.H);
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        using Px = TPixelTraits<B>;
        const TOpacityWrite<B> write(*this, Opacity);
        // Source pixel (pu, pv) when it may be drawn.
        auto fetch = [&](int64_t pu, int64_t pv, uint32_t& Val) {
            if (!mask.Get(pu, pv))
                return false;
            Val = Px::Get(s.P.Row(pv), int(pu));
            return src.PassesKey(notKey, Val, pu, pv);
        };
        auto nearest = [&](int x, int y, int64_t u, int64_t v) {
            if (u < 0 || v < 0 || u >= gw || v >= gh)
                return;
            uint32_t val;
            if (fetch(u >> 1, v >> 1, val))
                write(d.Row(y), x, y, val);
        };
        auto smooth = [&](int x, int y, int64_t u, int64_t v) {
            if (u < -1 || v < -1 || u >= gw || v >= gh)
                return;
            int sr = 0, sg = 0, sb = 0, s4 = 0, n = 0;
            for (int k = 0; k < 4; ++k) {
                const int64_t cu = u + (k & 1), cv = v + (k >> 1);
                if (cu < 0 || cv < 0 || cu >= gw || cv >= gh)
                    continue;
                uint32_t val;
                if (!fetch(cu >> 1, cv >> 1, val))
                    continue;
                int r, g, b;
                ChannelsOf(*src.Src, val, r, g, b);
                sr += r;
                sg += g;
                sb += b;
                s4 += int(val >> 24);
                ++n;
            }
            if (n == 0)
                return;
            uint32_t mean = PixelOfChannels(*this, sr / n, sg / n, sb / n);
            if constexpr (B == 32)
                mean |= uint32_t(s4 / n) << 24;  // the fourth byte is averaged alike
            write(d.Row(y), x, y, mean);
        };
#if KV_X86_AVX2
        if constexpr (B == 32) {
            // Gathers take 32-bit offsets from source row 0.
            const int64_t step = s.P.Step, reach = (step < 0 ? -step : step) * int64_t(rot.H) + 4 * int64_t(rot.W);
            if (HasAVX2() && !mask.Present && !src.NotKey && !src.Key.Active && write.Plain() && reach < INT32_MAX) {
                const uint8_t* s0 = s.P.Row(0);
                const int32_t gw32 = int32_t(gw), gh32 = int32_t(gh);
                ForRotated(
                    rot, clip,
                    [&](int y, int left, int n, const int32_t* U, const int32_t* V) {
                        uint32_t* dr = reinterpret_cast<uint32_t*>(d.Row(y)) + left;
                        if (!Smooth) {
                            for (int i = RotateNearestRow32(dr, s0, int32_t(step), U, V, n, gw32, gh32); i < n; ++i)
                                nearest(left + i, y, U[i], V[i]);
                            return;
                        }
                        RotateSmoothRow32(dr, s0, int32_t(step), U, V, n, gw32, gh32,
                                          [&](int i) { smooth(left + i, y, U[i], V[i]); });
                    },
                    [&](int x, int y, int64_t u, int64_t v) { Smooth ? smooth(x, y, u, v) : nearest(x, y, u, v); });
                return;
            }
        }
#endif
        if (Smooth)
            ForRotated(rot, clip, smooth);
        else
            ForRotated(rot, clip, nearest);
    });
}

// ---------------------------------------------------------------------------
// Layer composite.

void TDIBSurface::DrawLayer(int X, int Y, const TDIBSurface& Source, const TRect& SourceRect, const TDIBSurface* Mask,
                            bool MergeAlpha)
{
    if (!HasDrawablePixels(*this) || !HasDrawablePixels(Source))
        return;
    if (Mask && !IsMask(Mask))
        Mask = nullptr;
    int x = X, y = Y;
    TRect sr = SourceRect;
    if (!ClipCopy(x, y, sr))
        return;
    TPreparedSource src;
    if (!src.Prepare(*this, Source, SourceRect, NoPixelValue))
        return;
    const bool merge = MergeAlpha && AlphaPlane && AlphaPlane->BitCount == 8 && AlphaPlane->Size > 0;
    // Destination box: the clipped copy, inside the image, the source and the planes.
    TClipBox box{x, y, x + (int64_t(sr.Right) - sr.Left), y + (int64_t(sr.Bottom) - sr.Top)};
    box.Limit(0, 0, Width, Height);
    const int64_t ox = int64_t(sr.Left) - x, oy = int64_t(sr.Top) - y;  // source = dest + o
    box.LimitPlane(ox, oy, Source.Width, Source.Height);
    if (merge)
        box.LimitPlane(0, 0, AlphaPlane->Width, AlphaPlane->Height);
    if (box.Empty())
        return;
    const TBitView mask(Mask);
    const TByteView salpha(src.Alpha, 255);
    const TRowPtr d = WritableRows(*this);
    const TRowPtr da = merge ? WritableRows(*AlphaPlane) : TRowPtr{};
    TSourceRows s(*this, *src.Src, 0, src.Src->Height);
    const TWeightTable weights;
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        using Px = TPixelTraits<B>;
        auto row = [&](int64_t j) {
            const int64_t v = j + oy;
            uint8_t* dr = d.Row(j);
            uint8_t* ar = merge ? da.Row(j) : nullptr;
            const uint8_t* srow = s.P.Row(v - src.OffY);
            if constexpr (B == 24 || B == 32) {
                // Whole rows when the planes cover them (they follow the image's size).
                const int64_t u0 = box.L + ox;
                const bool maskRow = !mask.Present || (v >= 0 && v < mask.H && u0 >= 0 && box.R + ox <= mask.W);
                const bool alphaRow = salpha.Present && u0 - src.OffX >= 0 && box.R + ox - src.OffX <= salpha.W &&
                                      v - src.OffY < salpha.H;
                if (maskRow && alphaRow) {
                    CompositeRowDirect<B>(dr + size_t(box.L) * (B / 8), srow + size_t(u0 - src.OffX) * (B / 8),
                                          salpha.P.Row(v - src.OffY) + (u0 - src.OffX), ar ? ar + box.L : nullptr,
                                          mask.Present ? mask.P.Row(v) : nullptr, u0, box.Width());
                    return;
                }
            }
            for (int64_t i = box.L; i < box.R; ++i) {
                const int64_t u = i + ox;
                if (!mask.Get(u, v))
                    continue;
                const int as = salpha.Get(u - src.OffX, v - src.OffY);
                if (as == 0)
                    continue;
                const uint32_t sv = Px::Get(srow, int(u - src.OffX));
                if (as == 255) {
                    Px::Set(dr, int(i), sv);
                    if (ar)
                        ar[i] = 255;
                    continue;
                }
                const int ad = ar ? ar[i] : 255;
                const int out = CompositePixel<B>(*this, *src.Src, dr, int(i), sv, as, ad, weights);
                if (ar)
                    ar[i] = uint8_t(ClampByte(out));
            }
        };
        // Rows are independent: walk them in memory order.
        ForRowsInMemoryOrder(d.Step, int(box.B - box.T), [&](int r) { row(box.T + r); });
    });
}

void TDIBSurface::DrawRotatedAlpha(const TRect& DestRect, int ScaledWidth, int ScaledHeight, const TDIBSurface& Source,
                                   const TDIBSurface* Mask, double Angle, bool Smooth, const TDIBSurface* Background,
                                   bool MergeAlpha)
{
    if (!std::isfinite(Angle))
        throw EInvalidArgument("rotation angle must be finite");
    if (ScaledWidth <= 0 || ScaledHeight <= 0 || !HasDrawablePixels(*this) || !HasDrawablePixels(Source))
        return;
    if (int64_t(DestRect.Right) - DestRect.Left == Source.Width &&
        int64_t(DestRect.Bottom) - DestRect.Top == Source.Height && ScaledWidth == Source.Width &&
        ScaledHeight == Source.Height && Angle == 0) {
        DrawLayer(DestRect.Left, DestRect.Top, Source, TRect{0, 0, Source.Width, Source.Height}, Mask, MergeAlpha);
        return;
    }
    const TRect clip = RotationClip(*this, DestRect);
    if (clip.IsEmpty())
        return;
    if (Mask && !IsMask(Mask))
        Mask = nullptr;
    TPreparedSource src;
    if (!src.Prepare(*this, Source, TRect{0, 0, Source.Width, Source.Height}, NoPixelValue))
        return;
    // The background as pixels of this surface's format (itself when none is given).
    const TDIB* back = Background && HasDrawablePixels(*Background) ? Background : nullptr;
    std::unique_ptr<TDIBSurface> backTemp;
    if (back && (!SameStoredFormat(*this, *back) || back == this)) {
        backTemp = TemporaryLike(*this, back->Width, back->Height);
        detail::ConvertedCopy(*backTemp, TRect{}, 0, 0, *back, TRect{0, 0, back->Width, back->Height}, NoPixelValue);
        back = backTemp.get();
    }
    TRotation rot;
    rot.Setup(DestRect, ScaledWidth, ScaledHeight, Source.Width, Source.Height, Angle);
    const bool merge = MergeAlpha && AlphaPlane && AlphaPlane->BitCount == 8 && AlphaPlane->Size > 0;
    const TBitView mask(Mask);
    const TByteView salpha(src.Alpha, 255);
    const TRowPtr d = WritableRows(*this);
    const TRowPtr da = merge ? WritableRows(*AlphaPlane) : TRowPtr{};
    const int aw = merge ? AlphaPlane->Width : 0, ah = merge ? AlphaPlane->Height : 0;
    TSourceRows s(*this, *src.Src, 0, src.Src->Height);
    const TRowPtr bk = back ? ReadRows(*back) : TRowPtr{};
    const int64_t gw = 2 * int64_t(rot.W), gh = 2 * int64_t(rot.H);
    const TWeightTable weights;
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        using Px = TPixelTraits<B>;
        auto alphaAt = [&](int x, int y) -> uint8_t* {
            return merge && x < aw && y < ah ? da.Row(y) + x : nullptr;
        };
        if (!Smooth) {
            ForRotated(rot, clip, [&](int x, int y, int64_t u, int64_t v) {
                if (u < 0 || v < 0 || u >= gw || v >= gh)
                    return;
                const int64_t pu = u >> 1, pv = v >> 1;
                if (!mask.Get(pu, pv))
                    return;
                const int as = salpha.Get(pu, pv);
                if (as == 0)
                    return;
                uint8_t* dr = d.Row(y);
                uint8_t* ap = alphaAt(x, y);
                const uint32_t sv = Px::Get(s.P.Row(pv), int(pu));
                if (as == 255) {
                    Px::Set(dr, x, sv);
                    if (ap)
                        *ap = 255;
                } else if constexpr (B <= 8) {
                    if (as >= 128) {
                        Px::Set(dr, x, sv);
                        if (ap)
                            *ap = uint8_t(as);
                    }
                } else {
                    const int out = CompositePixel<B>(*this, *src.Src, dr, x, sv, as, ap ? *ap : 255, weights);
                    if (ap)
                        *ap = uint8_t(ClampByte(out));
                }
            });
            return;
        }
        ForRotated(rot, clip, [&](int x, int y, int64_t u, int64_t v) {
            if (u < -1 || v < -1 || u >= gw || v >= gh)
                return;
            uint8_t* dr = d.Row(y);
            int sr = 0, sg = 0, sb = 0, sa = 0;
            for (int k = 0; k < 4; ++k) {
                const int64_t cu = u + (k & 1), cv = v + (k >> 1);
                int r, g, b;
                if (cu >= 0 && cv >= 0 && cu < gw && cv < gh && mask.Get(cu >> 1, cv >> 1)) {
                    ChannelsOf(*src.Src, Px::Get(s.P.Row(cv >> 1), int(cu >> 1)), r, g, b);
                    sa += salpha.Get(cu >> 1, cv >> 1);
                } else {
                    const bool inBack = back && x < back->Width && y < back->Height;
                    ChannelsOf(*this, inBack ? Px::Get(bk.Row(y), x) : Px::Get(dr, x), r, g, b);
                }
                sr += r;
                sg += g;
                sb += b;
            }
            const int ma = sa / 4;
            if (ma == 0)
                return;
            uint8_t* ap = alphaAt(x, y);
            if (ma == 255) {
                uint32_t v32 = PixelOfChannels(*this, sr / 4, sg / 4, sb / 4);
                if constexpr (B == 32)
                    v32 |= Px::Get(dr, x) & 0xFF000000u;
                Px::Set(dr, x, v32);
                if (ap)
                    *ap = 255;
                return;
            }
            const int out = CompositeChannels(*this, dr, x, sr / 4, sg / 4, sb / 4, ma, ap ? *ap : 255, weights);
            if (ap)
                *ap = uint8_t(ClampByte(out));
        });
    });
}

}  // namespace kv
