// The SSE2 rows: the arithmetic of the scalar rows in 16-bit lanes, 16 bytes at a time.
#include "raster/rows.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace kv {

namespace {

void BlendBytes255Row(uint8_t* __restrict D, const uint8_t* __restrict S, size_t N, uint32_t A)
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i va = _mm_set1_epi16(int16_t(A)), vna = _mm_set1_epi16(int16_t(255 - A));
    auto half = [&](__m128i dv, __m128i sv) {
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(dv, vna), _mm_mullo_epi16(sv, va));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    };
    size_t i = 0;
    for (; i + 16 <= N; i += 16) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + i));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        const __m128i lo = half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), _mm_packus_epi16(lo, hi));
    }
    if (i < N)
        ScalarRowFunctions().BlendBytes255(D + i, S + i, N - i, A);
}

void BlendBytesWeighted255Row(uint8_t* __restrict D, const uint8_t* __restrict S, const uint8_t* __restrict A,
                              size_t N)
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), full = _mm_set1_epi16(255);
    auto half = [&](__m128i dv, __m128i sv, __m128i av) {
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(dv, _mm_sub_epi16(full, av)), _mm_mullo_epi16(sv, av));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    };
    size_t i = 0;
    for (; i + 16 <= N; i += 16) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + i));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + i));
        const __m128i lo =
            half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(av, zero));
        const __m128i hi =
            half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(av, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), _mm_packus_epi16(lo, hi));
    }
    if (i < N)
        ScalarRowFunctions().BlendBytesWeighted255(D + i, S + i, A + i, N - i);
}

// Four pixels of the 32-bit blend: per colour byte (d * (255 - a) + s * a) shr 8 in 16-bit
// lanes (the same as the red-blue / green masked form), fourth byte 0. WD and WS hold the
// weights of the low and high two pixels.
inline __m128i Blend32x4(__m128i D, __m128i S, __m128i WDLo, __m128i WSLo, __m128i WDHi, __m128i WSHi)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(D, zero), WDLo),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(S, zero), WSLo)),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(D, zero), WDHi),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(S, zero), WSHi)),
                                      8);
    return _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
}

void Opacity32Row(uint32_t* __restrict D, const uint32_t* __restrict S, int W, bool KeyActive, uint32_t Key,
                  uint32_t A)
{
    const __m128i wd = _mm_set1_epi16(int16_t(255 - A)), ws = _mm_set1_epi16(int16_t(A));
    const __m128i key = _mm_set1_epi32(int32_t(Key));
    int i = 0;
    for (; i + 4 <= W; i += 4) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + i));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        __m128i r = Blend32x4(dv, sv, wd, ws, wd, ws);
        if (KeyActive) {
            const __m128i keep = _mm_cmpeq_epi32(sv, key);
            r = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, r));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), r);
    }
    if (i < W)
        ScalarRowFunctions().Opacity32(D + i, S + i, W - i, KeyActive, Key, A);
}

void Alpha32Row(uint32_t* __restrict D, const uint32_t* __restrict S, const uint8_t* __restrict A, int W)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi32(255), c255 = _mm_set1_epi16(255);
    int i = 0;
    for (; i + 4 <= W; i += 4) {
        uint32_t a4;
        std::memcpy(&a4, A + i, 4);
        if (a4 == 0)
            continue;
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        if (a4 == 0xFFFFFFFFu) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), sv);
            continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + i));
        // Alpha of each pixel in A 32-bit lane, then in both 16-bit halves of it.
        const __m128i a32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a4)), zero), zero);
        const __m128i a2 = _mm_or_si128(a32, _mm_slli_epi32(a32, 16));
        const __m128i wsLo = _mm_unpacklo_epi32(a2, a2), wsHi = _mm_unpackhi_epi32(a2, a2);
        const __m128i r = Blend32x4(dv, sv, _mm_sub_epi16(c255, wsLo), wsLo, _mm_sub_epi16(c255, wsHi), wsHi);
        const __m128i isZero = _mm_cmpeq_epi32(a32, zero), isFull = _mm_cmpeq_epi32(a32, full);
        __m128i out = _mm_or_si128(_mm_and_si128(isFull, sv), _mm_andnot_si128(isFull, r));
        out = _mm_or_si128(_mm_and_si128(isZero, dv), _mm_andnot_si128(isZero, out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), out);
    }
    if (i < W)
        ScalarRowFunctions().Alpha32(D + i, S + i, A + i, W - i);
}

// 16-bit sums sixteen channels at a time with every tap in registers, then the division in
// single precision, which is exact here: the sums are below 2^15 and the divisor at most
// 2^24 in magnitude, so a quotient never rounds across an integer.
void FilterRow16Row(const uint8_t* const* Sources, const int32_t* Weights, int Count, int N, int32_t Divisor,
                    int32_t Bias, uint8_t* __restrict Out)
{
    __m128i weight[25];
    for (int k = 0; k < Count; ++k)
        weight[k] = _mm_set1_epi16(int16_t(Weights[k]));
    // A bias beyond +-65536 gives the same clamped bytes as one at the limit.
    const __m128i bias = _mm_set1_epi32(std::clamp(Bias, -65536, 65536));
    const __m128 divisor = _mm_set1_ps(float(Divisor));
    const __m128i zero = _mm_setzero_si128();
    auto quotient = [&](__m128i Sums32) {
        const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(Sums32), divisor);
        return _mm_add_epi32(_mm_cvttps_epi32(q), bias);
    };
    int j = 0;
    for (; j + 16 <= N; j += 16) {
        __m128i lo = zero, hi = zero;
        for (int k = 0; k < Count; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Sources[k] + j));
            lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), weight[k]));
            hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), weight[k]));
        }
        // Sign-extend to 32 bits, divide, add the bias, pack with saturation to 0..255.
        const __m128i a = quotient(_mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16));
        const __m128i b = quotient(_mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16));
        const __m128i c = quotient(_mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16));
        const __m128i d = quotient(_mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + j), bytes);
    }
    if (j < N) {
        const uint8_t* rest[25];
        for (int k = 0; k < Count; ++k)
            rest[k] = Sources[k] + j;
        ScalarRowFunctions().FilterRow16(rest, Weights, Count, N - j, Divisor, Bias, Out + j);
    }
}

// Keyed copies 16 bytes at a time. A block without the key is stored without reading the
// destination, one of nothing but the key is passed over, and a mixed one is merged through
// the comparison mask.
template <int Bytes>
int KeyedBlocks(uint8_t* __restrict D, const uint8_t* __restrict S, int W, uint32_t Key)
{
    constexpr int per = 16 / Bytes;
    const __m128i key = Bytes == 1   ? _mm_set1_epi8(int8_t(Key))
                        : Bytes == 2 ? _mm_set1_epi16(int16_t(Key))
                                     : _mm_set1_epi32(int32_t(Key));
    int i = 0;
    for (; i + per <= W; i += per) {
        uint8_t* d = D + size_t(i) * Bytes;
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + size_t(i) * Bytes));
        const __m128i eq = Bytes == 1   ? _mm_cmpeq_epi8(sv, key)
                           : Bytes == 2 ? _mm_cmpeq_epi16(sv, key)
                                        : _mm_cmpeq_epi32(sv, key);
        const int m = _mm_movemask_epi8(eq);
        if (m == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), sv);
        } else if (m != 0xFFFF) {
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_and_si128(eq, dv), _mm_andnot_si128(eq, sv)));
        }
    }
    return i;
}

// 24-bit pixels sixteen at a time (48 bytes): the bytes are compared with the key repeated
// in its three phases, and a pixel is the key when its three bytes all are.
int Keyed24Blocks(uint8_t* __restrict D, const uint8_t* __restrict S, int W, uint32_t Key)
{
    alignas(16) uint8_t pattern[48];
    for (int b = 0; b < 48; ++b)
        pattern[b] = uint8_t(Key >> (8 * (b % 3)));
    __m128i key[3];
    for (int k = 0; k < 3; ++k)
        key[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16 * k));
    uint64_t starts = 0;  // the first byte of each pixel
    for (int k = 0; k < 16; ++k)
        starts |= uint64_t(1) << (3 * k);
    const __m128i bit = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    int i = 0;
    for (; i + 16 <= W; i += 16) {
        uint8_t* d = D + size_t(i) * 3;
        const uint8_t* s = S + size_t(i) * 3;
        __m128i sv[3];
        uint64_t m = 0;
        for (int k = 0; k < 3; ++k) {
            sv[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
            m |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(sv[k], key[k])))) << (16 * k);
        }
        const uint64_t keyed = m & (m >> 1) & (m >> 2) & starts;
        if (keyed == 0) {
            for (int k = 0; k < 3; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), sv[k]);
        } else if (keyed != starts) {
            // Each key pixel's three bits, spread from 16 mask bits to 16 mask bytes.
            const uint64_t keep = keyed | (keyed << 1) | (keyed << 2);
            for (int k = 0; k < 3; ++k) {
                __m128i v = _mm_cvtsi32_si128(int((keep >> (16 * k)) & 0xFFFF));
                v = _mm_unpacklo_epi8(v, v);
                v = _mm_unpacklo_epi16(v, v);
                v = _mm_unpacklo_epi32(v, v);
                const __m128i m = _mm_cmpeq_epi8(_mm_and_si128(v, bit), bit);
                const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * k));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k),
                                 _mm_or_si128(_mm_and_si128(m, dv), _mm_andnot_si128(m, sv[k])));
            }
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
    case 24: i = Keyed24Blocks(D, S, W, Key); break;
    default: i = KeyedBlocks<4>(D, S, W, Key); break;
    }
    if (i < W) {
        const size_t at = size_t(i) * size_t(Bits / 8);
        ScalarRowFunctions().KeyedCopy(D + at, S + at, W - i, Bits, Key);
    }
}

// Packed pixels 16 bytes at a time: a 4-bit pixel keeps the destination where its nibble is
// the key; 1-bit pixels keep it where the source bit is the key (d or s for key 0, d and s
// for key 1).
void KeyedCopyPackedRow(uint8_t* __restrict D, const uint8_t* __restrict S, size_t N, int Bits, uint32_t Key)
{
    const __m128i high = _mm_set1_epi8(int8_t(0xF0)), low = _mm_set1_epi8(0x0F);
    const __m128i keyHigh = _mm_set1_epi8(int8_t(Key << 4)), keyLow = _mm_set1_epi8(int8_t(Key));
    size_t i = 0;
    for (; i + 16 <= N; i += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + i));
        __m128i out;
        if (Bits == 1) {
            out = Key ? _mm_and_si128(dv, sv) : _mm_or_si128(dv, sv);
        } else {
            const __m128i keep = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(sv, high), keyHigh), high),
                                              _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(sv, low), keyLow), low));
            out = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, sv));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + i), out);
    }
    if (i < N)
        ScalarRowFunctions().KeyedCopyPacked(D + i, S + i, N - i, Bits, Key);
}

// The greys of four 32-bit pixels, each in the low byte of its lane (the rest 0): blue and red
// share one lane pair of products, green takes another, and the truncated products are added.
inline __m128i Greys4(__m128i V)
{
    const __m128i blueRed = _mm_and_si128(V, _mm_set1_epi32(0x00FF00FF));
    const __m128i green = _mm_and_si128(_mm_srli_epi32(V, 8), _mm_set1_epi32(0xFF));
    const __m128i p = _mm_add_epi16(_mm_mulhi_epu16(blueRed, _mm_set1_epi32(int(GreyBlueWeight | GreyRedWeight << 16))),
                                    _mm_mulhi_epu16(green, _mm_set1_epi32(int(GreyGreenWeight))));
    return _mm_and_si128(_mm_add_epi32(p, _mm_srli_epi32(p, 16)), _mm_set1_epi32(0xFF));
}

void Grey32Row(uint8_t* P, size_t N)
{
    size_t i = 0;
    for (; i + 4 <= N; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(P + 4 * i);
        const __m128i g = Greys4(_mm_loadu_si128(at));
        _mm_storeu_si128(at, _mm_or_si128(_mm_or_si128(g, _mm_slli_epi32(g, 8)), _mm_slli_epi32(g, 16)));
    }
    if (i < N)
        ScalarRowFunctions().Grey32(P + 4 * i, N - i);
}

void OutlineRowChangesRow(const uint64_t* Above, const uint64_t* Cur, int Count, uint32_t Tag, const uint64_t*,
                          TOutlineChanges& Out)
{
    auto at = [](const uint64_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); };
    auto left = [&](const uint64_t* R) {
        return _mm_andnot_si128(_mm_or_si128(_mm_srli_epi64(at(R), 1), _mm_slli_epi64(at(R - 1), 63)), at(R));
    };
    auto right = [&](const uint64_t* R) {
        return _mm_andnot_si128(_mm_or_si128(_mm_slli_epi64(at(R), 1), _mm_srli_epi64(at(R + 1), 63)), at(R));
    };
    auto along = [](__m128i E, __m128i Before) {
        return _mm_xor_si128(E, _mm_or_si128(_mm_srli_epi64(E, 1), _mm_slli_epi64(Before, 63)));
    };
    // Both words are written and the list moves past those that are not 0 (its place kept
    // apart from the words it writes).
    uint64_t* const bits = Out.Bits;
    uint32_t* const tags = Out.Tags;
    size_t n[4] = {Out.At[0], Out.At[1], Out.At[2], Out.At[3]};
    auto append = [&](int E, __m128i V, uint32_t T) {
        const uint64_t first = uint64_t(_mm_cvtsi128_si64(V)), second = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(V, V)));
        size_t k = n[E];
        bits[k] = first;
        tags[k] = T;
        k += first != 0;
        bits[k] = second;
        tags[k] = T + 64;
        n[E] = k + (second != 0);
    };
    int i = 0;
    for (; i + 2 <= Count; i += 2) {
        const __m128i c = at(Cur + i), cb = at(Cur + i - 1), a = at(Above + i), ab = at(Above + i - 1);
        const uint32_t tag = Tag + uint32_t(i) * 64;
        append(0, _mm_xor_si128(left(Cur + i), left(Above + i)), tag);
        append(1, _mm_xor_si128(right(Cur + i), right(Above + i)), tag);
        append(2, along(_mm_andnot_si128(a, c), _mm_andnot_si128(ab, cb)), tag);
        append(3, along(_mm_andnot_si128(c, a), _mm_andnot_si128(cb, ab)), tag - 0x10000);
    }
    for (int e = 0; e < 4; ++e)
        Out.At[e] = n[e];
    // The last odd word and the word past the row.
    ScalarRowFunctions().OutlineRowChanges(Above + i, Cur + i, Count - i, Tag + uint32_t(i) * 64, nullptr, Out);
}

// The set's MaskRowWords (the scalar one) for its loop of OutlineRows.
void MaskRowWordsScalar(const uint8_t* Row, int64_t Bytes, int Width, uint64_t* Words, int Count,
                        const uint64_t* Before, uint64_t* Differ)
{
    ScalarRowFunctions().MaskRowWords(Row, Bytes, Width, Words, Count, Before, Differ);
}

// ---- The flood fill's rows ----

size_t PatternBytesBlocks(const uint8_t* P, size_t N, const uint8_t* Pattern)
{
    static_assert(PatternBlockBytes == 6 * 16);
    __m128i pattern[6];
    for (int k = 0; k < 6; ++k)
        pattern[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pattern + 16 * k));
    size_t i = 0;
    for (; i + PatternBlockBytes <= N; i += PatternBlockBytes) {
        __m128i differ = _mm_setzero_si128();
        for (int k = 0; k < 6; ++k)
            differ = _mm_or_si128(
                differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i + 16 * k)), pattern[k]));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF)
            break;
    }
    return i;
}

size_t StreamPatternBlocks(uint8_t* D, size_t N, const uint8_t* Pattern, size_t Period, size_t Phase)
{
    const size_t step = 64 % Period;
    size_t i = 0;
    for (; i + 64 <= N; i += 64) {
        for (int k = 0; k < 64; k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(D + i + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pattern + Phase + k)));
        Phase += step;
        Phase -= Phase >= Period ? Period : 0;
    }
    _mm_sfence();
    return i;
}

TRowFunctions MakeSSE2()
{
    TRowFunctions t;
    t.Set = TRowSet::SSE2;
    t.BlendBytes255 = BlendBytes255Row;
    t.BlendBytesWeighted255 = BlendBytesWeighted255Row;
    t.Opacity32 = Opacity32Row;
    t.Alpha32 = Alpha32Row;
    t.FilterRow16 = FilterRow16Row;
    t.KeyedCopy = KeyedCopyRow;
    t.KeyedCopyPacked = KeyedCopyPackedRow;
    t.Adler32 = ScalarRowFunctions().Adler32;  // byte multiply-adds start with SSSE3
    t.Grey24 = ScalarRowFunctions().Grey24;    // so do the byte shuffles of 24-bit pixels
    t.Grey32 = Grey32Row;
    t.MaskRowWords = ScalarRowFunctions().MaskRowWords;  // the byte shuffles start with SSSE3
    t.OutlineRowChanges = OutlineRowChangesRow;
    t.OutlineRows = OutlineRowsWith<MaskRowWordsScalar, OutlineRowChangesRow>;
    t.MapBytes = ScalarRowFunctions().MapBytes;  // a byte table lookup needs the byte shuffles too
    t.PatternBytesBlocks = PatternBytesBlocks;
    t.StreamPatternBlocks = StreamPatternBlocks;
    return t;
}

}  // namespace

const TRowFunctions& SSE2RowFunctions()
{
    static const TRowFunctions table = MakeSSE2();
    return table;
}

}  // namespace kv

#endif
