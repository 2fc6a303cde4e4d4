// The AVX2 rows (compiled with -mavx2): the arithmetic of the scalar rows, or of the caller's
// own loop for the block rows, in 256-bit lanes. A whole row finishes through the SSE2 rows.
#include "raster/rows.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

namespace kv {

namespace {

void BlendBytes255Row(uint8_t* __restrict D, const uint8_t* __restrict S, size_t N, uint32_t A)
{
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
    const __m256i va = _mm256_set1_epi16(int16_t(A)), vna = _mm256_set1_epi16(int16_t(255 - A));
    auto half = [&](__m256i dv, __m256i sv) {
        const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(dv, vna), _mm256_mullo_epi16(sv, va));
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)), 8);
    };
    size_t i = 0;
    for (; i + 32 <= N; i += 32) {
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + i));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i));
        const __m256i lo = half(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero));
        const __m256i hi = half(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i), _mm256_packus_epi16(lo, hi));
    }
    if (i < N)
        SSE2RowFunctions().BlendBytes255(D + i, S + i, N - i, A);
}

void BlendBytesWeighted255Row(uint8_t* __restrict D, const uint8_t* __restrict S, const uint8_t* __restrict A,
                              size_t N)
{
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1), full = _mm256_set1_epi16(255);
    auto half = [&](__m256i dv, __m256i sv, __m256i av) {
        const __m256i x =
            _mm256_add_epi16(_mm256_mullo_epi16(dv, _mm256_sub_epi16(full, av)), _mm256_mullo_epi16(sv, av));
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)), 8);
    };
    size_t i = 0;
    for (; i + 32 <= N; i += 32) {
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + i));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i));
        const __m256i av = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(A + i));
        const __m256i lo = half(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero),
                                _mm256_unpacklo_epi8(av, zero));
        const __m256i hi = half(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero),
                                _mm256_unpackhi_epi8(av, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i), _mm256_packus_epi16(lo, hi));
    }
    if (i < N)
        SSE2RowFunctions().BlendBytesWeighted255(D + i, S + i, A + i, N - i);
}

inline __m256i Blend32x8(__m256i D, __m256i S, __m256i WDLo, __m256i WSLo, __m256i WDHi, __m256i WSHi)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(D, zero), WDLo),
                                                          _mm256_mullo_epi16(_mm256_unpacklo_epi8(S, zero), WSLo)),
                                         8);
    const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(D, zero), WDHi),
                                                          _mm256_mullo_epi16(_mm256_unpackhi_epi8(S, zero), WSHi)),
                                         8);
    return _mm256_and_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(0x00FFFFFF));
}

void Opacity32Row(uint32_t* __restrict D, const uint32_t* __restrict S, int W, bool KeyActive, uint32_t Key,
                  uint32_t A)
{
    const __m256i wd = _mm256_set1_epi16(int16_t(255 - A)), ws = _mm256_set1_epi16(int16_t(A));
    const __m256i key = _mm256_set1_epi32(int32_t(Key));
    int i = 0;
    for (; i + 8 <= W; i += 8) {
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + i));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i));
        __m256i r = Blend32x8(dv, sv, wd, ws, wd, ws);
        if (KeyActive)
            r = _mm256_blendv_epi8(r, dv, _mm256_cmpeq_epi32(sv, key));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i), r);
    }
    if (i < W)
        SSE2RowFunctions().Opacity32(D + i, S + i, W - i, KeyActive, Key, A);
}

void Alpha32Row(uint32_t* __restrict D, const uint32_t* __restrict S, const uint8_t* __restrict A, int W)
{
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255), c255 = _mm256_set1_epi16(255);
    int i = 0;
    for (; i + 8 <= W; i += 8) {
        uint64_t a8;
        std::memcpy(&a8, A + i, 8);
        if (a8 == 0)
            continue;
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i));
        if (a8 == ~uint64_t(0)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + i));
        const __m256i a32 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(a8)));
        const __m256i a2 = _mm256_or_si256(a32, _mm256_slli_epi32(a32, 16));
        const __m256i wsLo = _mm256_unpacklo_epi32(a2, a2), wsHi = _mm256_unpackhi_epi32(a2, a2);
        const __m256i r =
            Blend32x8(dv, sv, _mm256_sub_epi16(c255, wsLo), wsLo, _mm256_sub_epi16(c255, wsHi), wsHi);
        __m256i out = _mm256_blendv_epi8(r, sv, _mm256_cmpeq_epi32(a32, full));
        out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi32(a32, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i), out);
    }
    if (i < W)
        SSE2RowFunctions().Alpha32(D + i, S + i, A + i, W - i);
}

// Byte shuffles that spread 16 bytes, one per pixel, over the 48 bytes of 16 24-bit pixels.
alignas(16) const uint8_t Spread24[3][16] = {
    {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
    {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
    {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15},
};

// 24-bit alpha-plane row, 16 pixels (48 bytes) a step: the weight of each byte is its
// pixel's alpha (or e = alpha x Opacity shr 8 below full opacity), spread by a byte shuffle.
// Returns the pixels done.
int Alpha24Blocks(uint8_t* D, const uint8_t* S, const uint8_t* A, int W, int Opacity)
{
    const auto& spread = Spread24;
    const bool full = Opacity >= 255;
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1), c255 = _mm_set1_epi16(255);
    const __m128i op = _mm_set1_epi16(int16_t(Opacity));
    int i = 0;
    for (; i + 16 <= W; i += 16) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + i));
        if (!full) {
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(w, zero), op), 8);
            const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(w, zero), op), 8);
            w = _mm_packus_epi16(lo, hi);
        }
        const int isZero = _mm_movemask_epi8(_mm_cmpeq_epi8(w, zero));
        if (isZero == 0xFFFF)
            continue;
        uint8_t* dp = D + size_t(i) * 3;
        const uint8_t* sp = S + size_t(i) * 3;
        if (full && _mm_movemask_epi8(_mm_cmpeq_epi8(w, ones)) == 0xFFFF) {
            std::memcpy(dp, sp, 48);
            continue;
        }
        for (int v = 0; v < 3; ++v) {
            const __m128i wv = _mm_shuffle_epi8(w, _mm_load_si128(reinterpret_cast<const __m128i*>(spread[v])));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + v * 16));
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + v * 16));
            const __m128i wlo = _mm_unpacklo_epi8(wv, zero), whi = _mm_unpackhi_epi8(wv, zero);
            const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), wlo),
                                                            _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero),
                                                                            _mm_sub_epi16(c255, wlo))),
                                              8);
            const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), whi),
                                                            _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero),
                                                                            _mm_sub_epi16(c255, whi))),
                                              8);
            __m128i r = _mm_packus_epi16(lo, hi);
            if (full)
                r = _mm_blendv_epi8(r, sv, _mm_cmpeq_epi8(wv, ones));
            r = _mm_blendv_epi8(r, dv, _mm_cmpeq_epi8(wv, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + v * 16), r);
        }
    }
    return i;
}

void FilterRow16Row(const uint8_t* const* Source, const int32_t* Weights, int Count, int N, int32_t Divisor,
                    int32_t Bias, uint8_t* __restrict Out)
{
    __m256i weight[25];
    for (int k = 0; k < Count; ++k)
        weight[k] = _mm256_set1_epi16(int16_t(Weights[k]));
    const __m256i bias = _mm256_set1_epi32(Bias < -65536 ? -65536 : (Bias > 65536 ? 65536 : Bias));
    const __m256 divisor = _mm256_set1_ps(float(Divisor));
    auto quotient = [&](__m128i Sums16) {
        const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(Sums16)), divisor);
        const __m256i v = _mm256_add_epi32(_mm256_cvttps_epi32(q), bias);
        return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    };
    int j = 0;
    for (; j + 32 <= N; j += 32) {
        __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
        for (int k = 0; k < Count; ++k) {
            const uint8_t* s = Source[k] + j;
            const __m256i va = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
            const __m256i vb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)));
            a = _mm256_add_epi16(a, _mm256_mullo_epi16(va, weight[k]));
            b = _mm256_add_epi16(b, _mm256_mullo_epi16(vb, weight[k]));
        }
        const __m128i a16 = _mm_packus_epi16(quotient(_mm256_castsi256_si128(a)), quotient(_mm256_extracti128_si256(a, 1)));
        const __m128i b16 = _mm_packus_epi16(quotient(_mm256_castsi256_si128(b)), quotient(_mm256_extracti128_si256(b, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + j), a16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + j + 16), b16);
    }
    if (j < N) {
        const uint8_t* rest[25];
        for (int k = 0; k < Count; ++k)
            rest[k] = Source[k] + j;
        SSE2RowFunctions().FilterRow16(rest, Weights, Count, N - j, Divisor, Bias, Out + j);
    }
}

// Eight bits of a 1-bit row from bit Bit on, the first in bit 7 (bytes past the eighth
// pixel are not read).
inline uint32_t MaskByte(const uint8_t* Mask, int64_t Bit)
{
    const uint8_t* p = Mask + (Bit >> 3);
    const int sh = int(Bit & 7);
    return sh ? ((uint32_t(p[0]) << 8 | p[1]) >> (8 - sh)) & 0xFFu : p[0];
}

// The composite without a destination plane, eight pixels at a time in whole numbers. With
// a destination alpha of 255 the single-precision formula gives, for every source alpha a
// and channels s and d (checked for all of them), (a s + (255 - a) d + 127) div 255; that
// also keeps d at a = 0 and gives s at 255. The fourth byte of 32-bit pixels is the
// source's at 255 and stays otherwise: it blends with weight 255 or 0. Pixels outside the
// mask blend with weight 0. Returns the number of pixels done, a multiple of 8.
template <int B>
int CompositeOpaqueBlocks(uint8_t* D, const uint8_t* S, const uint8_t* A, const uint8_t* Mask, int64_t MaskBit, int N)
{
    constexpr size_t bpp = B / 8;
    const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi16(255), c127 = _mm256_set1_epi16(127);
    const __m256i div255 = _mm256_set1_epi16(int16_t(0x8081));
    const __m128i bitOf = _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    // Each pixel's alpha onto its bytes: four of them at 32 bits, three at 24 (the last 8 of
    // 32 bytes unused).
    const __m256i spread = B == 32 ? _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,  //
                                                      4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7)
                                   : _mm256_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,  //
                                                      5, 5, 6, 6, 6, 7, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i fourth = _mm256_set1_epi32(int(0xFF000000u));
    auto load = [&](const uint8_t* P) {
        if constexpr (B == 32)
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P))),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P + 16)), 1);
    };
    auto blend = [&](__m256i Sv, __m256i Dv, __m256i W) {
        const __m256i x = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(Sv, W), _mm256_mullo_epi16(Dv, _mm256_sub_epi16(c255, W))), c127);
        return _mm256_srli_epi16(_mm256_mulhi_epu16(x, div255), 7);
    };
    int i = 0;
    for (; i + 8 <= N; i += 8) {
        __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(A + i));
        if (Mask) {
            const __m128i bits = _mm_and_si128(_mm_set1_epi8(char(MaskByte(Mask, MaskBit + i))), bitOf);
            a = _mm_and_si128(a, _mm_cmpeq_epi8(bits, bitOf));
        }
        __m256i w = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(a), spread);
        if constexpr (B == 32) {
            const __m256i full = _mm256_cmpeq_epi8(w, _mm256_set1_epi8(-1));
            w = _mm256_blendv_epi8(w, full, fourth);
        }
        const __m256i sv = load(S + size_t(i) * bpp), dv = load(D + size_t(i) * bpp);
        const __m256i lo = blend(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero),
                                 _mm256_unpacklo_epi8(w, zero));
        const __m256i hi = blend(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero),
                                 _mm256_unpackhi_epi8(w, zero));
        const __m256i res = _mm256_packus_epi16(lo, hi);
        uint8_t* d = D + size_t(i) * bpp;
        if constexpr (B == 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), res);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(res));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(res, 1));
        }
    }
    return i;
}

// The composite of eight pixels at a time in single-precision lanes, each lane computing
// exactly what WeightsOf and CompositeChannel compute (the same operations in the same
// order; IEEE single arithmetic gives the same bits in a lane as in a scalar register).
// Returns the number of pixels done, a multiple of 8; the caller finishes the row.
template <int B>
int CompositeBlocks(uint8_t* D, const uint8_t* S, const uint8_t* A, uint8_t* DA, const uint8_t* Mask, int64_t MaskBit,
                    int N)
{
    if (!DA)
        return CompositeOpaqueBlocks<B>(D, S, A, Mask, MaskBit, N);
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
    auto load = [&](const uint8_t* P) {
        if constexpr (B == 32)
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
        const __m256i v =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(P + 8), reinterpret_cast<const __m128i*>(P));
        return _mm256_shuffle_epi8(v, unpack24);
    };
    auto channel = [&](__m256i Sv, __m256i Dv, int Shift, __m256 ST, __m256 SNT, __m256 NST, __m256 Out)
        {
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

// Eight destination pixels at a time of one unkeyed row in single-precision lanes (the
// formula's operations in its order). Exact: the fractions have six bits (SixBitFractions),
// so the lanes give the extended result. Otherwise a lane's value differs from the extended
// one by less than 4e-4 (at most about 6200 units of 2^-24 over the seven roundings, with
// values below 1300), so a value farther than 2^-10 from every half rounds as the extended
// one does; the pixels of nearer values are done again in extended precision. Off0 and Off1
// are the byte offsets of the columns' taps, each readable as four bytes. With Exact the
// lanes work in whole numbers from the byte-pair Weights instead. Returns the number of
// pixels done.
int BilinearBlocks(const uint8_t* R0, const uint8_t* R1, const int32_t* Off0, const int32_t* Off1,
                   const TBilinearGroup* Groups, const float* Fx, const TBilinearTap* Cols, long double Fy, bool Exact,
                   const int8_t* Weights, uint8_t* Out, int N)
{
    const __m256 fy = _mm256_set1_ps(float(Fy));
    const __m256 near = _mm256_set1_ps(0.5f - 1.0f / 1024.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i byte = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256(), max255 = _mm256_set1_epi32(255);
    const __m256i pack24 = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join24 = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const int b = int(Fy * 64);
    const __m256i wy = _mm256_set1_epi32(int32_t(uint32_t(b) << 16 | uint32_t(64 - b)));
    const __m256i one = _mm256_set1_epi32(1), half = _mm256_set1_epi32(2047);
    const auto* r0 = reinterpret_cast<const int*>(R0);
    const auto* r1 = reinterpret_cast<const int*>(R1);
    int x = 0;
    for (; x + 8 <= N; x += 8) {
        __m256i q00, q10, q01, q11;
        const TBilinearGroup& g = Groups[x / 8];
        if (g.Base[0] >= 0) {
            // The taps of each half within 16 bytes: one read per half and row, spread to the
            // lanes by shuffles.
            auto read = [&](const uint8_t* R) {
                return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(R + g.Base[1]),
                                           reinterpret_cast<const __m128i*>(R + g.Base[0]));
            };
            const __m256i a = read(R0), b = read(R1);
            const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.Shuffle0));
            const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.Shuffle1));
            q00 = _mm256_shuffle_epi8(a, s0);
            q10 = _mm256_shuffle_epi8(a, s1);
            q01 = _mm256_shuffle_epi8(b, s0);
            q11 = _mm256_shuffle_epi8(b, s1);
        } else {
            const __m256i o0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Off0 + x));
            const __m256i o1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Off1 + x));
            q00 = _mm256_i32gather_epi32(r0, o0, 1);
            q10 = _mm256_i32gather_epi32(r0, o1, 1);
            q01 = _mm256_i32gather_epi32(r1, o0, 1);
            q11 = _mm256_i32gather_epi32(r1, o1, 1);
        }
        if (Exact) {
            // Whole numbers: each channel is ((64 - b) H0 + b H1) / 4096 with H = (64 - a) P0
            // + a P1 along each row (a, b the fractions in 64ths), the formula's exact value,
            // rounded to nearest with ties to even.
            const __m256i* w = reinterpret_cast<const __m256i*>(Weights) + size_t(x / 8) * 2;
            const __m256i wlo = _mm256_loadu_si256(w), whi = _mm256_loadu_si256(w + 1);
            const __m256i h0lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(q00, q10), wlo);
            const __m256i h0hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(q00, q10), whi);
            const __m256i h1lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(q01, q11), wlo);
            const __m256i h1hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(q01, q11), whi);
            auto round = [&](__m256i V) {
                const __m256i odd = _mm256_and_si256(_mm256_srli_epi32(V, 12), one);
                return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(V, half), odd), 12);
            };
            const __m256i v0 = round(_mm256_madd_epi16(_mm256_unpacklo_epi16(h0lo, h1lo), wy));
            const __m256i v1 = round(_mm256_madd_epi16(_mm256_unpackhi_epi16(h0lo, h1lo), wy));
            const __m256i v2 = round(_mm256_madd_epi16(_mm256_unpacklo_epi16(h0hi, h1hi), wy));
            const __m256i v3 = round(_mm256_madd_epi16(_mm256_unpackhi_epi16(h0hi, h1hi), wy));
            const __m256i res = _mm256_packus_epi16(_mm256_packus_epi32(v0, v1), _mm256_packus_epi32(v2, v3));
            const __m256i p = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(res, pack24), join24);
            uint8_t* d = Out + size_t(x) * 3;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(p));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(p, 1));
            continue;
        }
        const __m256 fx = _mm256_loadu_ps(Fx + x);
        const __m256 fxy = _mm256_mul_ps(fx, fy);
        __m256i res = zero;
        __m256 close = _mm256_setzero_ps();
        for (int c = 0; c < 3; ++c) {
            const int sh = 8 * c;
            const __m256i p00 = _mm256_and_si256(_mm256_srli_epi32(q00, sh), byte);
            const __m256i p10 = _mm256_and_si256(_mm256_srli_epi32(q10, sh), byte);
            const __m256i p01 = _mm256_and_si256(_mm256_srli_epi32(q01, sh), byte);
            const __m256i p11 = _mm256_and_si256(_mm256_srli_epi32(q11, sh), byte);
            const __m256 d1 = _mm256_cvtepi32_ps(_mm256_sub_epi32(p10, p00));
            const __m256 d2 =
                _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(p00, p11), p10), p01));
            const __m256 d3 = _mm256_cvtepi32_ps(_mm256_sub_epi32(p01, p00));
            const __m256 v = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(fx, d1), _mm256_mul_ps(fxy, d2)), _mm256_mul_ps(fy, d3)),
                _mm256_cvtepi32_ps(p00));
            if (!Exact) {
                const __m256 n = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
                const __m256 dist = _mm256_and_ps(_mm256_sub_ps(v, n), absMask);
                close = _mm256_or_ps(close, _mm256_cmp_ps(dist, near, _CMP_GT_OQ));
            }
            // Rounds to nearest with ties to even, as RoundSmall does.
            const __m256i r = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(v), zero), max255);
            res = _mm256_or_si256(res, _mm256_slli_epi32(r, sh));
        }
        const __m256i p = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(res, pack24), join24);
        uint8_t* d = Out + size_t(x) * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(p));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(p, 1));
        for (int m = _mm256_movemask_ps(close); m; m &= m - 1) {
            const int i = x + __builtin_ctz(unsigned(m));
            const TBilinearTap& t = Cols[i];
            const uint8_t* q[4] = {R0 + size_t(t.I0) * 3, R0 + size_t(t.I1) * 3, R1 + size_t(t.I0) * 3,
                                   R1 + size_t(t.I1) * 3};
            BilinearPixel(q, t.F, Fy, Out + size_t(i) * 3);
        }
    }
    return x;
}

// 32 bytes at a time: each value H0 + Fy x D in lanes, rounded with ties to even as RoundSmall
// does, and packed with saturation. The four near tests of a block are looked at together, and
// only a block with a value near a half lists its bytes. The last bytes are worked out in a block
// padded with zeros (which is never near a half) and stored alone, so the whole row is done.
int BilinearLerpBlocks(const float* H0, const float* D, float Fy, uint8_t* Out, int N, int32_t* Near, int& NearCount)
{
    const __m256 fy = _mm256_set1_ps(Fy);
    const __m256 near = _mm256_set1_ps(0.5f - 1.0f / 4096.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int count = 0;
    auto block = [&](const float* A, const float* B, uint8_t* O, int At) {
        __m256i q[4];
        __m256 close[4];
        for (int k = 0; k < 4; ++k) {
            const __m256 v = _mm256_add_ps(_mm256_loadu_ps(A + 8 * k), _mm256_mul_ps(fy, _mm256_loadu_ps(B + 8 * k)));
            const __m256 n = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            close[k] = _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(v, n), absMask), near, _CMP_GT_OQ);
            q[k] = _mm256_cvtps_epi32(n);
        }
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(O), _mm256_permutevar8x32_epi32(bytes, order));
        const __m256 any = _mm256_or_ps(_mm256_or_ps(close[0], close[1]), _mm256_or_ps(close[2], close[3]));
        if (_mm256_movemask_ps(any) == 0)
            return;
        for (int k = 0; k < 4; ++k)
            for (unsigned m = unsigned(_mm256_movemask_ps(close[k])); m; m &= m - 1)
                Near[count++] = At + 8 * k + __builtin_ctz(m);
    };
    int i = 0;
    for (; i + 32 <= N; i += 32)
        block(H0 + i, D + i, Out + i, i);
    if (i < N) {
        float a[32] = {}, b[32] = {};
        uint8_t o[32];
        std::memcpy(a, H0 + i, size_t(N - i) * sizeof(float));
        std::memcpy(b, D + i, size_t(N - i) * sizeof(float));
        block(a, b, o, i);
        std::memcpy(Out + i, o, size_t(N - i));
        i = N;
    }
    NearCount = count;
    return i;
}

// The first loop of the rotation rows four pixels at a time, with the same operations (no
// fused multiply-add).
int RotationBlocks(double Au, double Av, double Bu, double Bv, double Limit, int N, int32_t* U, int32_t* V, int& Near)
{
    const __m256d au = _mm256_set1_pd(Au), av = _mm256_set1_pd(Av), bu = _mm256_set1_pd(Bu),
                  bv = _mm256_set1_pd(Bv), lim = _mm256_set1_pd(Limit), four = _mm256_set1_pd(4);
    const __m256d abs = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256i lanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i mark = _mm_set1_epi32(RotationNearMark);
    __m256d idx = _mm256_setr_pd(0, 1, 2, 3);
    int near = 0, i = 0;
    for (; i + 4 <= N; i += 4) {
        const __m256d fu = _mm256_add_pd(au, _mm256_mul_pd(idx, bu));
        const __m256d fv = _mm256_add_pd(av, _mm256_mul_pd(idx, bv));
        const __m256d ru = _mm256_round_pd(fu, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d rv = _mm256_round_pd(fv, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d okU = _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(fu, ru), abs), lim, _CMP_LT_OQ);
        const __m256d okV = _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(fv, rv), abs), lim, _CMP_LT_OQ);
        near |= _mm256_movemask_pd(_mm256_and_pd(okU, okV)) ^ 15;
        // Values near a half are marked for the caller to work out in extended precision.
        auto low32 = [&](__m256d M) {
            return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(M), lanes));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(U + i), _mm_blendv_epi8(mark, _mm256_cvtpd_epi32(ru), low32(okU)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(V + i), _mm_blendv_epi8(mark, _mm256_cvtpd_epi32(rv), low32(okV)));
        idx = _mm256_add_pd(idx, four);
    }
    Near = near;
    return i;
}

// Nearest: pixels whose cell lies inside G take its source pixel. Returns the number of
// pixels done, a multiple of 8.
int RotateNearest32Blocks(uint32_t* D, const uint8_t* S0, int32_t Step, const int32_t* U, const int32_t* V, int N,
                          int32_t GW, int32_t GH)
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
void RotateSmooth32Row(uint32_t* D, const uint8_t* S0, int32_t Step, const int32_t* U, const int32_t* V, int N,
                       int32_t GW, int32_t GH, TPixelCallback Edge)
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
                Edge.Fn(Edge.Context, i + k);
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
        Edge.Fn(Edge.Context, i);
}

// Keyed copies 32 bytes at a time, as the SSE2 rows do; 24-bit rows are the SSE2 rows'.
template <int Bytes>
int KeyedBlocks(uint8_t* __restrict D, const uint8_t* __restrict S, int W, uint32_t Key)
{
    constexpr int per = 32 / Bytes;
    const __m256i key = Bytes == 1   ? _mm256_set1_epi8(int8_t(Key))
                        : Bytes == 2 ? _mm256_set1_epi16(int16_t(Key))
                                     : _mm256_set1_epi32(int32_t(Key));
    int i = 0;
    for (; i + per <= W; i += per) {
        uint8_t* d = D + size_t(i) * Bytes;
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + size_t(i) * Bytes));
        const __m256i eq = Bytes == 1   ? _mm256_cmpeq_epi8(sv, key)
                           : Bytes == 2 ? _mm256_cmpeq_epi16(sv, key)
                                        : _mm256_cmpeq_epi32(sv, key);
        const uint32_t m = uint32_t(_mm256_movemask_epi8(eq));
        if (m == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), sv);
        } else if (m != 0xFFFFFFFFu) {
            const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(sv, dv, eq));
        }
    }
    return i;
}

void KeyedCopyRow(uint8_t* __restrict D, const uint8_t* __restrict S, int W, int Bits, uint32_t Key)
{
    int i = 0;
    switch (Bits) {
    case 8: i = KeyedBlocks<1>(D, S, W, Key); break;
    case 16: i = KeyedBlocks<2>(D, S, W, Key); break;
    case 32: i = KeyedBlocks<4>(D, S, W, Key); break;
    default: break;
    }
    if (i < W) {
        const size_t at = size_t(i) * size_t(Bits / 8);
        SSE2RowFunctions().KeyedCopy(D + at, S + at, W - i, Bits, Key);
    }
}

void KeyedCopyPackedRow(uint8_t* __restrict D, const uint8_t* __restrict S, size_t N, int Bits, uint32_t Key)
{
    const __m256i high = _mm256_set1_epi8(int8_t(0xF0)), low = _mm256_set1_epi8(0x0F);
    const __m256i keyHigh = _mm256_set1_epi8(int8_t(Key << 4)), keyLow = _mm256_set1_epi8(int8_t(Key));
    size_t i = 0;
    for (; i + 32 <= N; i += 32) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + i));
        __m256i out;
        if (Bits == 1) {
            out = Key ? _mm256_and_si256(dv, sv) : _mm256_or_si256(dv, sv);
        } else {
            const __m256i keep =
                _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(sv, high), keyHigh), high),
                                _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(sv, low), keyLow), low));
            out = _mm256_or_si256(_mm256_and_si256(keep, dv), _mm256_andnot_si256(keep, sv));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + i), out);
    }
    if (i < N)
        SSE2RowFunctions().KeyedCopyPacked(D + i, S + i, N - i, Bits, Key);
}

// Adler-32 over 32 bytes a step: s1 grows by the bytes' sum, s2 by 32 times s1 before the step
// plus the bytes weighted 32 down to 1; the sums are reduced every AdlerBlock bytes at most.
uint32_t Adler32Row(uint32_t Adler, const uint8_t* P, size_t N)
{
    uint32_t s1 = Adler & 0xFFFF, s2 = Adler >> 16;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                             14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
    auto sum = [](__m256i V) {
        const __m128i x = _mm_add_epi32(_mm256_castsi256_si128(V), _mm256_extracti128_si256(V, 1));
        const __m128i y = _mm_add_epi32(x, _mm_unpackhi_epi64(x, x));
        return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(y, _mm_shuffle_epi32(y, 1))));
    };
    while (N >= 32) {
        size_t k = (N < AdlerBlock ? N : AdlerBlock) & ~size_t(31);
        N -= k;
        __m256i vs1 = _mm256_setr_epi32(int32_t(s1), 0, 0, 0, 0, 0, 0, 0);
        __m256i vs2 = _mm256_setr_epi32(int32_t(s2), 0, 0, 0, 0, 0, 0, 0);
        __m256i before = zero;  // the s1 lanes summed before each step
        for (; k > 0; k -= 32, P += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
            before = _mm256_add_epi32(before, vs1);
            vs1 = _mm256_add_epi32(vs1, _mm256_sad_epu8(v, zero));
            vs2 = _mm256_add_epi32(vs2, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
        }
        vs2 = _mm256_add_epi32(vs2, _mm256_slli_epi32(before, 5));
        s1 = sum(vs1) % AdlerBase;
        s2 = sum(vs2) % AdlerBase;
    }
    return ScalarRowFunctions().Adler32(s2 << 16 | s1, P, N);
}

int Colours32To24Blocks(uint8_t* __restrict D, const uint8_t* __restrict S, int N)
{
    // Each lane's four pixels give twelve bytes at its start; the two lanes' twelve are
    // then joined into 24 bytes and stored as 16 + 8, exactly.
    const __m256i pick = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int i = 0;
    for (; i + 8 <= N; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + size_t(i) * 4));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pick), join);
        uint8_t* d = D + size_t(i) * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(packed, 1));
    }
    return i;
}

int SwapRB24Blocks(uint8_t* __restrict D, const uint8_t* __restrict S, int N)
{
    // Eight pixels a step: pixels 0-3 and 4-7 into a lane each, their bytes changed over
    // within the lane, and the two lanes' twelve bytes joined into 24 and stored as 16 + 8.
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1, 2, 1, 0, 5, 4, 3, 8,
                                          7, 6, 11, 10, 9, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int i = 0;
    // The step reads 32 bytes for its 24.
    for (; int64_t(i) * 3 + 32 <= int64_t(N) * 3; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + size_t(i) * 3));
        const __m256i out =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, spread), swap), join);
        uint8_t* d = D + size_t(i) * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(out));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(out, 1));
    }
    return i;
}

// The greys of the 32-bit pixels of V, each in the low byte of its lane (the rest 0), as
// the SSE2 rows work them out.
inline __m256i Greys8(__m256i V)
{
    const __m256i blueRed = _mm256_and_si256(V, _mm256_set1_epi32(0x00FF00FF));
    const __m256i green = _mm256_and_si256(_mm256_srli_epi32(V, 8), _mm256_set1_epi32(0xFF));
    const __m256i p =
        _mm256_add_epi16(_mm256_mulhi_epu16(blueRed, _mm256_set1_epi32(int(GreyBlueWeight | GreyRedWeight << 16))),
                         _mm256_mulhi_epu16(green, _mm256_set1_epi32(int(GreyGreenWeight))));
    return _mm256_and_si256(_mm256_add_epi32(p, _mm256_srli_epi32(p, 16)), _mm256_set1_epi32(0xFF));
}

void Grey32Row(uint8_t* P, size_t N)
{
    size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(P + 4 * i);
        const __m256i g = Greys8(_mm256_loadu_si256(at));
        _mm256_storeu_si256(at, _mm256_or_si256(_mm256_or_si256(g, _mm256_slli_epi32(g, 8)), _mm256_slli_epi32(g, 16)));
    }
    if (i < N)
        SSE2RowFunctions().Grey32(P + 4 * i, N - i);
}

// 24-bit pixels 16 at a time (48 bytes): each pixel is shuffled into a 32-bit lane, the 16
// greys are packed into one register and spread back over the three bytes of their pixels.
void Grey24Row(uint8_t* P, size_t N)
{
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i spread[3] = {_mm_load_si128(reinterpret_cast<const __m128i*>(Spread24[0])),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(Spread24[1])),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(Spread24[2]))};
    size_t i = 0;
    for (; i + 16 <= N; i += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(P + 3 * i);
        const __m128i in0 = _mm_loadu_si128(at), in1 = _mm_loadu_si128(at + 1), in2 = _mm_loadu_si128(at + 2);
        const __m256i low = _mm256_setr_m128i(_mm_shuffle_epi8(in0, lanes),
                                              _mm_shuffle_epi8(_mm_alignr_epi8(in1, in0, 12), lanes));
        const __m256i high = _mm256_setr_m128i(_mm_shuffle_epi8(_mm_alignr_epi8(in2, in1, 8), lanes),
                                               _mm_shuffle_epi8(_mm_srli_si128(in2, 4), lanes));
        // Pixels 0-3 and 8-11 in the low halves, 4-7 and 12-15 in the high ones after the
        // packs, which work within each half.
        const __m256i words = _mm256_packs_epi32(Greys8(low), Greys8(high));
        const __m128i w = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        // w holds pixels 0-3, 8-11, 4-7, 12-15: put them in order.
        const __m128i g = _mm_shuffle_epi32(w, _MM_SHUFFLE(3, 1, 2, 0));
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(at + k, _mm_shuffle_epi8(g, spread[k]));
    }
    if (i < N)
        SSE2RowFunctions().Grey24(P + 3 * i, N - i);
}

// Blocks of 32 bytes tested against a set of byte values: each byte's low nibble picks a byte
// of the set's half for its top bit, and its high nibble the bit in that byte.
struct TByteSetTest {
    __m256i LowHalf, HighHalf, BitOf, Nibble;
    explicit TByteSetTest(const uint8_t* Set)
        : LowHalf(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Set)))),
          HighHalf(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Set + 16)))),
          BitOf(_mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64,
                                 -128, 1, 2, 4, 8, 16, 32, 64, -128)),
          Nibble(_mm256_set1_epi8(0x0F))
    {
    }
    // Whether every byte of V lies in the set.
    bool All(__m256i V) const
    {
        const __m256i low = _mm256_and_si256(V, Nibble);
        const __m256i byte = _mm256_blendv_epi8(_mm256_shuffle_epi8(LowHalf, low), _mm256_shuffle_epi8(HighHalf, low), V);
        const __m256i bit = _mm256_shuffle_epi8(BitOf, _mm256_and_si256(_mm256_srli_epi16(V, 4), Nibble));
        const __m256i missing = _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), _mm256_setzero_si256());
        return _mm256_testz_si256(missing, missing);
    }
};

size_t KnownBytesBlocks(const uint8_t* P, size_t N, const uint8_t* Set)
{
    const TByteSetTest known(Set);
    size_t i = 0;
    for (; i + 32 <= N; i += 32)
        if (!known.All(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + i))))
            break;
    return i;
}

// Inlined, with the changes below, into the set's loop of OutlineRows, so that a row of the
// outline costs no calls.
[[gnu::always_inline]] inline void MaskRowWordsRow(const uint8_t* Row, int64_t Bytes, int Width, uint64_t* Words,
                                                   int Count, const uint64_t* Before, uint64_t* Differ)
{
    // Each word's eight bytes turned round, so that the first byte holds the top bits. The
    // blocks of four whole words go in lanes, the last one only when no pixel past the width
    // is in it; the scalar row does the rest.
    const __m256i turn = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                          15, 14, 13, 12, 11, 10, 9, 8);
    const int64_t blocks = (Width % 64 == 0 ? Count : Count - 1) / 4;
    const int whole = int(blocks < Bytes / 32 ? blocks : Bytes / 32) * 4;  // the words of those blocks
    int i = 0;
    for (int k = 0; k < (Count + 63) / 64; ++k) {
        uint64_t differ = 0;
        for (const int stop = whole < 64 * (k + 1) ? whole : 64 * (k + 1); i < stop; i += 4) {
            const __m256i w =
                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + 8 * i)), turn);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Words + i), w);
            const __m256i same = _mm256_cmpeq_epi64(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Before + i)));
            differ |= uint64_t(_mm256_movemask_pd(_mm256_castsi256_pd(same)) ^ 15) << (i % 64);
        }
        Differ[k] = differ;
    }
    if (i < Count) {
        uint64_t tail = 0;
        ScalarRowFunctions().MaskRowWords(Row + 8 * i, Bytes - 8 * i, Width - 64 * i, Words + i, Count - i, Before + i,
                                          &tail);
        Differ[i / 64] |= tail << (i % 64);
    }
}

// Compressing the 64-bit lanes (and the 32-bit tags) of a block of four words to those whose
// bit is clear in a mask of four (the lanes that are 0, as a compare gives them): for each
// mask, the 32-bit lanes for a lane permute, the bytes for a byte shuffle of the tags, and how
// many there are.
struct alignas(64) TCompress {
    int32_t Words[8] = {};
    uint8_t Tags[16] = {};
    uint64_t Count = 0;
};

struct TCompressTable {
    TCompress Masks[16];
};

constexpr TCompressTable MakeCompressTable()
{
    TCompressTable t;
    for (int m = 0; m < 16; ++m) {
        int n = 0;
        for (int lane = 0; lane < 4; ++lane)
            if ((m >> lane & 1) == 0) {
                t.Masks[m].Words[2 * n] = 2 * lane;
                t.Masks[m].Words[2 * n + 1] = 2 * lane + 1;
                for (int b = 0; b < 4; ++b)
                    t.Masks[m].Tags[4 * n + b] = uint8_t(4 * lane + b);
                ++n;
            }
        t.Masks[m].Count = uint64_t(n);
    }
    return t;
}

constexpr TCompressTable Compress = MakeCompressTable();

[[gnu::always_inline]] inline void OutlineRowChangesRow(const uint64_t* Above, const uint64_t* Cur, int Count,
                                                        uint32_t Tag, const uint64_t* Differ, TOutlineChanges& Out)
{
    auto at = [](const uint64_t* P) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)); };
    // The left (right) edges of four words from them and the words before (after) them.
    auto left = [](__m256i W, __m256i Before) {
        return _mm256_andnot_si256(_mm256_or_si256(_mm256_srli_epi64(W, 1), _mm256_slli_epi64(Before, 63)), W);
    };
    auto right = [](__m256i W, __m256i After) {
        return _mm256_andnot_si256(_mm256_or_si256(_mm256_slli_epi64(W, 1), _mm256_srli_epi64(After, 63)), W);
    };
    auto along = [](__m256i E, __m256i Before) {
        return _mm256_xor_si256(E, _mm256_or_si256(_mm256_srli_epi64(E, 1), _mm256_slli_epi64(Before, 63)));
    };
    // The lists' places kept apart from the words they write.
    uint64_t* const bits = Out.Bits;
    uint32_t* const tags = Out.Tags;
    size_t n0 = Out.At[0], n1 = Out.At[1], n2 = Out.At[2], n3 = Out.At[3];
    const __m128i lanes = _mm_setr_epi32(0, 64, 128, 192), rowBefore = _mm_set1_epi32(0x10000);
    // The words of a block that are not 0 and their tags, moved to the front of the list's
    // room; the list moves past them.
    auto append = [&](size_t& N, __m256i V, __m128i T) {
        const __m256i isZero = _mm256_cmpeq_epi64(V, _mm256_setzero_si256());
        const unsigned zero = unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(isZero)));
        const TCompress& c = Compress.Masks[zero];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bits + N),
                            _mm256_permutevar8x32_epi32(V, _mm256_load_si256(reinterpret_cast<const __m256i*>(c.Words))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tags + N),
                         _mm_shuffle_epi8(T, _mm_load_si128(reinterpret_cast<const __m128i*>(c.Tags))));
        N += c.Count;
    };
    // A word's changes come from it and its neighbours in the two rows, so they are all 0
    // where the rows agree on them: only blocks of four words from a word near a differing
    // one are worked out, up to the word past the row (the words of 0 after the row give no
    // changes past it).
    const int masks = (Count + 63) / 64;
    auto differ = [&](int K) -> uint64_t {
        if (K >= masks)
            return 0;
        if (Differ)
            return Differ[K];
        const int last = Count - 1 - 64 * K;  // every word of the row
        return ~uint64_t(0) >> (63 - (last < 63 ? last : 63));
    };
    auto block = [&](int I) {
        const __m256i c = at(Cur + I), cb = at(Cur + I - 1), ca = at(Cur + I + 1);
        const __m256i a = at(Above + I), ab = at(Above + I - 1), aa = at(Above + I + 1);
        const __m256i dl = _mm256_xor_si256(left(c, cb), left(a, ab));
        const __m256i dr = _mm256_xor_si256(right(c, ca), right(a, aa));
        const __m256i dt = along(_mm256_andnot_si256(a, c), _mm256_andnot_si256(ab, cb));
        const __m256i db = along(_mm256_andnot_si256(c, a), _mm256_andnot_si256(cb, ab));
        const __m128i t = _mm_add_epi32(_mm_set1_epi32(int(Tag + uint32_t(I) * 64)), lanes);
        append(n0, dl, t);
        append(n1, dr, t);
        append(n2, dt, t);
        append(n3, db, _mm_sub_epi32(t, rowBefore));
    };
    if (Count < 64) {
        // The row and the word past it in one mask: each block clears its four words.
        uint64_t near = differ(0);
        near |= near << 1 | near >> 1;
        while (near != 0) {
            const int i = __builtin_ctzll(near);
            block(i);
            near &= ~(uint64_t(15) << i);
        }
    } else {
        int done = 0;  // the words before it are worked out
        uint64_t differBefore = 0;
        for (int k = 0; k <= Count / 64; ++k) {
            const uint64_t d = differ(k);
            uint64_t near = d | d << 1 | differBefore >> 63 | d >> 1 | differ(k + 1) << 63;
            differBefore = d;
            const int skip = done - 64 * k;
            if (skip >= 64)
                continue;
            if (skip > 0)
                near &= ~uint64_t(0) << skip;
            while (near != 0) {
                const int i = 64 * k + __builtin_ctzll(near);
                block(i);
                done = i + 4;
                near = done - 64 * k >= 64 ? 0 : near & ~uint64_t(0) << (done - 64 * k);
            }
        }
    }
    Out.At[0] = n0;
    Out.At[1] = n1;
    Out.At[2] = n2;
    Out.At[3] = n3;
}

// The table as 16 pieces of 16 bytes: each byte's low nibble picks a byte of every piece. A
// shuffle gives 0 where its index byte has the top bit set, so each pair of pieces takes the
// byte's bit 4 there (and its inverse) and the two are or'ed; bits 5 to 7 then choose between
// pairs, pairs of pairs and halves (a byte blend follows the top bit of each byte, where a left
// shift by 7 - k puts bit k).
struct TByteTable {
    __m256i T[16];
    explicit TByteTable(const uint8_t* Table)
    {
        for (int k = 0; k < 16; ++k)
            T[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Table + 16 * k)));
    }
    // Low's pieces in the low lanes, High's in the high lanes: each lane of 16 bytes is mapped
    // through its own table.
    void Lay(const uint8_t* Low, const uint8_t* High)
    {
        for (int k = 0; k < 16; ++k)
            T[k] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(High + 16 * k),
                                       reinterpret_cast<const __m128i*>(Low + 16 * k));
    }
    __m256i Map(__m256i V) const
    {
        const __m256i nibble = _mm256_set1_epi8(0x0F), top = _mm256_set1_epi8(-128);
        const __m256i even =
            _mm256_or_si256(_mm256_and_si256(V, nibble), _mm256_and_si256(_mm256_slli_epi16(V, 3), top));
        const __m256i odd = _mm256_xor_si256(even, top);
        const __m256i bit5 = _mm256_slli_epi16(V, 2), bit6 = _mm256_add_epi8(V, V);
        __m256i pairs[8];
        for (int k = 0; k < 8; ++k)
            pairs[k] = _mm256_or_si256(_mm256_shuffle_epi8(T[2 * k], even), _mm256_shuffle_epi8(T[2 * k + 1], odd));
        __m256i quads[4];
        for (int k = 0; k < 4; ++k)
            quads[k] = _mm256_blendv_epi8(pairs[2 * k], pairs[2 * k + 1], bit5);
        const __m256i low8 = _mm256_blendv_epi8(quads[0], quads[1], bit6);
        const __m256i high8 = _mm256_blendv_epi8(quads[2], quads[3], bit6);
        return _mm256_blendv_epi8(low8, high8, V);
    }
};

void MapBytesRow(uint8_t* P, size_t N, const uint8_t* Table)
{
    size_t i = 0;
    if (N >= 64) {
        const TByteTable table(Table);
        for (; i + 32 <= N; i += 32) {
            __m256i* at = reinterpret_cast<__m256i*>(P + i);
            _mm256_storeu_si256(at, table.Map(_mm256_loadu_si256(at)));
        }
    }
    if (i < N)
        SSE2RowFunctions().MapBytes(P + i, N - i, Table);
}

// The lookup and the set's test in one pass: a block is tested, then mapped.
size_t MapKnownBytesBlocks(uint8_t* P, size_t N, const uint8_t* Table, const uint8_t* Set)
{
    size_t i = 0;
    if (N < 32)
        return 0;
    const TByteSetTest known(Set);
    const TByteTable table(Table);
    for (; i + 32 <= N; i += 32) {
        __m256i* at = reinterpret_cast<__m256i*>(P + i);
        const __m256i v = _mm256_loadu_si256(at);
        if (!known.All(v))
            break;
        _mm256_storeu_si256(at, table.Map(v));
    }
    return i;
}

// Sixteen rows of 16 bytes in each lane turned into sixteen columns: after four rounds of
// interleaving, line j holds column c, where j is c with its four bits in reverse order (and
// its bytes the rows in that order); the same rounds turn them back.
void TurnSixteen(__m256i* R)
{
    for (int round = 0; round < 4; ++round) {
        __m256i t[16];
        for (int i = 0; i < 8; ++i) {
            t[i] = _mm256_unpacklo_epi8(R[2 * i], R[2 * i + 1]);
            t[i + 8] = _mm256_unpackhi_epi8(R[2 * i], R[2 * i + 1]);
        }
        for (int i = 0; i < 16; ++i)
            R[i] = t[i];
    }
}

// A block of 32 columns is turned so that each lane of a line holds 16 rows of one column,
// mapped through that column's table (the lanes' tables laid again only where a column's
// differs from the one before), and turned back.
size_t MapColumnsBlocks(uint8_t* const* Rows, size_t N, const uint8_t* Tables, const uint32_t* Offsets)
{
    static_assert(MapColumnRows == 16);
    size_t x = 0;
    for (; x + 32 <= N; x += 32) {
        __m256i r[16];
        for (int i = 0; i < 16; ++i)
            r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[i] + x));
        TurnSixteen(r);
        uint32_t low = UINT32_MAX, high = UINT32_MAX;
        TByteTable table(Tables);
        for (size_t c = 0; c < 16; ++c) {
            if (Offsets[x + c] != low || Offsets[x + 16 + c] != high) {
                low = Offsets[x + c];
                high = Offsets[x + 16 + c];
                table.Lay(Tables + low, Tables + high);
            }
            const size_t j = (c & 1) << 3 | (c & 2) << 1 | (c & 4) >> 1 | (c & 8) >> 3;
            r[j] = table.Map(r[j]);
        }
        TurnSixteen(r);
        for (int i = 0; i < 16; ++i)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Rows[i] + x), r[i]);
    }
    return x;
}

// ---- The flood fill's rows ----

size_t PatternBytesBlocks(const uint8_t* P, size_t N, const uint8_t* Pattern)
{
    static_assert(PatternBlockBytes == 3 * 32);
    auto at = [](const uint8_t* Q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Q)); };
    const __m256i p0 = at(Pattern), p1 = at(Pattern + 32), p2 = at(Pattern + 64);
    size_t i = 0;
    for (; i + PatternBlockBytes <= N; i += PatternBlockBytes) {
        const __m256i differ = _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(at(P + i), p0),
                                                               _mm256_xor_si256(at(P + i + 32), p1)),
                                               _mm256_xor_si256(at(P + i + 64), p2));
        if (!_mm256_testz_si256(differ, differ))
            break;
    }
    return i;
}

size_t StreamPatternBlocks(uint8_t* D, size_t N, const uint8_t* Pattern, size_t Period, size_t Phase)
{
    const size_t step = 64 % Period;
    size_t i = 0;
    for (; i + 64 <= N; i += 64) {
        const uint8_t* s = Pattern + Phase;
        _mm256_stream_si256(reinterpret_cast<__m256i*>(D + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(D + i + 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)));
        Phase += step;
        Phase -= Phase >= Period ? Period : 0;
    }
    _mm_sfence();
    return i;
}

// 32 pixels at a time: each pixel's bytes are compared with the pixel's before it, and only
// the pixels whose colour changes are looked up, their entry stored over the 32 bytes from
// them on (a later change overwrites the rest), the bytes before the first change taking the
// entry of the block before.
int NearestMemoBlocks(const uint8_t* S, int PixelBytes, int N, const uint32_t* Memo, uint8_t* Out, int32_t* Misses,
                      int& MissCount)
{
    int count = 0, i = 0;
    if ((PixelBytes != 3 && PixelBytes != 4) || N < 64) {
        MissCount = 0;
        return 0;
    }
    const size_t bytes = size_t(PixelBytes);
    // The first block's pixels before each pixel, the first pixel's of another colour.
    uint8_t head[128];
    std::memcpy(head, S, bytes);
    head[0] = uint8_t(~S[0]);
    std::memcpy(head + bytes, S, sizeof head - bytes);
    __m256i entry = _mm256_setzero_si256();
    const __m256i low24 = _mm256_set1_epi32(0xFFFFFF);
    for (; i + 64 <= N; i += 32) {
        const uint8_t* p = S + size_t(i) * bytes;
        auto before = [&](size_t At) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i == 0 ? head + At : p + At - bytes));
        };
        auto at = [&](size_t At) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + At)); };
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + i), entry);
        auto look = [&](int K) {
            uint32_t c;
            std::memcpy(&c, p + size_t(K) * bytes, 4);
            c &= 0xFFFFFF;
            const uint32_t word = Memo[(c * NearestMemoHash) >> (32 - NearestMemoBits)];
            if ((word >> 8) != c)
                Misses[count++] = i + K;
            entry = _mm256_set1_epi8(char(word));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + i + K), entry);
        };
        if (bytes == 4) {
            uint32_t change = 0;
            for (int v = 0; v < 4; ++v) {
                const __m256i same = _mm256_cmpeq_epi32(_mm256_and_si256(at(size_t(v) * 32), low24),
                                                        _mm256_and_si256(before(size_t(v) * 32), low24));
                change |= uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(same)) ^ 0xFF) << (8 * v);
            }
            for (; change; change &= change - 1)
                look(__builtin_ctz(change));
        } else {
            // The bits of the 96 bytes that differ from the byte three before: pixel k's
            // colour changes where one of bits 3k to 3k + 2 is set, marked at bit 3k.
            auto differ = [&](size_t At) {
                return ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(at(At), before(At))));
            };
            const uint64_t m0 = uint64_t(differ(0)) | uint64_t(differ(32)) << 32, m1 = differ(64);
            // Bit b < 128 of pixel b div 3 = (b x 43) shr 7.
            for (uint64_t t = (m0 | (m0 >> 1) | (m0 >> 2) | (m1 << 63) | (m1 << 62)) & 0x9249249249249249ull; t;
                 t &= t - 1)
                look((__builtin_ctzll(t) * 43) >> 7);
            for (uint64_t t = (m1 | (m1 >> 1) | (m1 >> 2)) & 0x24924924ull; t; t &= t - 1)
                look(((__builtin_ctzll(t) + 64) * 43) >> 7);
        }
    }
    MissCount = count;
    return i;
}

TRowFunctions MakeAVX2()
{
    TRowFunctions t;
    t.Set = TRowSet::AVX2;
    t.BlendBytes255 = BlendBytes255Row;
    t.BlendBytesWeighted255 = BlendBytesWeighted255Row;
    t.Opacity32 = Opacity32Row;
    t.Alpha32 = Alpha32Row;
    t.FilterRow16 = FilterRow16Row;
    t.KeyedCopy = KeyedCopyRow;
    t.KeyedCopyPacked = KeyedCopyPackedRow;
    t.Adler32 = Adler32Row;
    t.Grey24 = Grey24Row;
    t.Grey32 = Grey32Row;
    t.Alpha24Blocks = Alpha24Blocks;
    t.Composite24Blocks = CompositeBlocks<24>;
    t.Composite32Blocks = CompositeBlocks<32>;
    t.BilinearBlocks = BilinearBlocks;
    t.BilinearLerpBlocks = BilinearLerpBlocks;
    t.RotationBlocks = RotationBlocks;
    t.RotateNearest32Blocks = RotateNearest32Blocks;
    t.RotateSmooth32Row = RotateSmooth32Row;
    t.Colours32To24Blocks = Colours32To24Blocks;
    t.SwapRB24Blocks = SwapRB24Blocks;
    t.KnownBytesBlocks = KnownBytesBlocks;
    t.MaskRowWords = MaskRowWordsRow;
    t.OutlineRowChanges = OutlineRowChangesRow;
    t.OutlineRows = OutlineRowsWith<MaskRowWordsRow, OutlineRowChangesRow>;
    t.MapBytes = MapBytesRow;
    t.MapKnownBytesBlocks = MapKnownBytesBlocks;
    t.MapColumnsBlocks = MapColumnsBlocks;
    t.PatternBytesBlocks = PatternBytesBlocks;
    t.StreamPatternBlocks = StreamPatternBlocks;
    t.NearestMemoBlocks = NearestMemoBlocks;
    return t;
}

}  // namespace

const TRowFunctions& AVX2RowFunctions()
{
    static const TRowFunctions table = MakeAVX2();
    return table;
}

}  // namespace kv

#endif
