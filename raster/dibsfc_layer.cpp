// TDIBSurface: the layer composite with alpha planes on both sides (single precision),
// straight and rotated.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"

namespace kv {

namespace {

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

}  // namespace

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
