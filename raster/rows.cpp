// The scalar rows, the reference of every vector row, and the choice of the table.
#include "raster/rows.h"

#include <algorithm>
#include <cstring>

#include "platform/pascal.h"
#include "raster/blend.h"

namespace kv {

namespace {

// For x <= 255 * 255, x div 255 = (x + 1 + (x shr 8)) shr 8, which stays within 16 bits.
void BlendBytes255Row(uint8_t* __restrict D, const uint8_t* __restrict S, size_t N, uint32_t A)
{
    // A must be at most 255, or this subtraction wraps. The weights then sum to 255 and x stays in
    // the identity's range: A = 128, d = 100, s = 200 gives x = 38300 and (38300 + 1 + 149) shr 8
    // = 150.
    const uint32_t na = 255 - A;
    for (size_t i = 0; i < N; ++i) {
        const uint32_t x = na * D[i] + A * S[i];
        D[i] = uint8_t((x + 1 + (x >> 8)) >> 8);
    }
}

void BlendBytesWeighted255Row(uint8_t* __restrict D, const uint8_t* __restrict S, const uint8_t* __restrict A,
                              size_t N)
{
    for (size_t i = 0; i < N; ++i) {
        const uint32_t x = (255u - A[i]) * D[i] + uint32_t(A[i]) * S[i];
        D[i] = uint8_t((x + 1 + (x >> 8)) >> 8);
    }
}

void Opacity32Row(uint32_t* __restrict D, const uint32_t* __restrict S, int W, bool KeyActive, uint32_t Key,
                  uint32_t A)
{
    for (int i = 0; i < W; ++i) {
        const uint32_t sv = S[i];
        // The key is compared over all 32 bits, so a pixel of the key's colour with another fourth
        // byte is still blended.
        if (!KeyActive || sv != Key)
            D[i] = Blend32(D[i], sv, A);
    }
}

void Alpha32Row(uint32_t* __restrict D, const uint32_t* __restrict S, const uint8_t* __restrict A, int W)
{
    for (int i = 0; i < W; ++i) {
        const uint32_t al = A[i];
        if (al == 0)
            continue;
        // 255 needs its own case: the blend divides by 256, so a byte of 200 would come out as 255
        // x 200 shr 8 = 199. The copy also keeps the source's fourth byte.
        D[i] = al == 255 ? S[i] : Blend32(D[i], S[i], al);
    }
}

void FilterRow16Row(const uint8_t* const* Sources, const int32_t* Weights, int Count, int N, int32_t Divisor,
                    int32_t Bias, uint8_t* Out)
{
    for (int j = 0; j < N; ++j) {
        int64_t sum = 0;
        for (int k = 0; k < Count; ++k)
            sum += int64_t(Weights[k]) * Sources[k][j];
        // The division truncates toward zero before Bias is added: a sum of -5 with Divisor 2 and
        // Bias 10 gives -2 + 10 = 8, where rounding down would give 7.
        const int64_t v = sum / Divisor + Bias;
        Out[j] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

template <int Bytes>
void KeyedPixels(uint8_t* __restrict D, const uint8_t* __restrict S, int W, uint32_t Key)
{
    for (int i = 0; i < W; ++i, D += Bytes, S += Bytes) {
        // Bytes that the copy below does not fill stay 0, so Key must have them 0 too or it
        // matches no pixel.
        uint32_t v = 0;
        std::memcpy(&v, S, Bytes);
        if (v != Key)
            std::memcpy(D, S, Bytes);
    }
}

void KeyedCopyRow(uint8_t* __restrict D, const uint8_t* __restrict S, int W, int Bits, uint32_t Key)
{
    switch (Bits) {
    case 8: KeyedPixels<1>(D, S, W, Key); break;
    case 16: KeyedPixels<2>(D, S, W, Key); break;
    case 24: KeyedPixels<3>(D, S, W, Key); break;
    default: KeyedPixels<4>(D, S, W, Key); break;
    }
}

void KeyedCopyPackedRow(uint8_t* __restrict D, const uint8_t* __restrict S, size_t N, int Bits, uint32_t Key)
{
    const uint32_t mask = (1u << Bits) - 1;
    for (size_t i = 0; i < N; ++i) {
        uint32_t d = D[i];
        for (int shift = 8 - Bits; shift >= 0; shift -= Bits) {
            // With 4 bits, Key 3, S = 0x3A and D = 0x5C, the first pixel keeps its 5 and the
            // second takes the A, which gives 0x5A.
            const uint32_t v = (uint32_t(S[i]) >> shift) & mask;
            if (v != Key)
                d = (d & ~(mask << shift)) | (v << shift);
        }
        D[i] = uint8_t(d);
    }
}

uint32_t Adler32Row(uint32_t Adler, const uint8_t* P, size_t N)
{
    uint32_t s1 = Adler & 0xFFFF, s2 = Adler >> 16;
    while (N > 0) {
        const size_t k = N < AdlerBlock ? N : AdlerBlock;
        N -= k;
        for (size_t i = 0; i < k; ++i) {
            s1 += P[i];
            s2 += s1;
        }
        P += k;
        s1 %= AdlerBase;
        s2 %= AdlerBase;
    }
    // Both sums are below AdlerBase here, so each fits its 16 bits. Starting from 1, the bytes 1
    // and 2 give s1 = 4 and s2 = 6, that is 0x00060004.
    return s2 << 16 | s1;
}

inline uint32_t GreyOf(uint32_t R, uint32_t G, uint32_t B)
{
    // Each product is truncated before the sum, and the vector rows must do the same: white gives
    // 91 + 102 + 60 = 253, while adding the products first would give 254.
    return (R * GreyRedWeight >> 16) + (G * GreyGreenWeight >> 16) + (B * GreyBlueWeight >> 16);
}

void Grey24Row(uint8_t* P, size_t N)
{
    for (size_t i = 0; i < N; ++i, P += 3)
        P[0] = P[1] = P[2] = uint8_t(GreyOf(P[2], P[1], P[0]));
}

void Grey32Row(uint8_t* P, size_t N)
{
    for (size_t i = 0; i < N; ++i, P += 4) {
        // The grey is worked out before the writes, which overwrite the bytes it is made from.
        const uint8_t g = uint8_t(GreyOf(P[2], P[1], P[0]));
        P[0] = P[1] = P[2] = g;
        P[3] = 0;
    }
}

void MaskRowWordsRow(const uint8_t* Row, int64_t Bytes, int Width, uint64_t* Words, int Count, const uint64_t* Before,
                     uint64_t* Differ)
{
    for (int i = 0; i < Count; ++i) {
        const int64_t at = int64_t(i) * 8;
        uint64_t v = 0;
        // Bytes past the end of the row are not read and count as 0: a last word with only 80 01
        // FF left becomes 0x8001FF0000000000.
        for (int64_t k = 0; k < 8 && at + k < Bytes; ++k)
            v |= uint64_t(Row[at + k]) << (56 - 8 * k);
        Words[i] = v;
    }
    // A width of 70 keeps the top 6 bits of word 1. A multiple of 64 has nothing to clear, and
    // would make the shift 64, which is undefined.
    if (Width % 64 != 0)
        Words[Count - 1] &= ~uint64_t(0) << (64 - Width % 64);
    // The comparison waits until the last word is masked, so that differing padding bits do not
    // mark a word as changed.
    std::memset(Differ, 0, size_t((Count + 63) / 64) * 8);
    for (int i = 0; i < Count; ++i)
        Differ[i / 64] |= uint64_t(Words[i] != Before[i]) << (i % 64);
}

// The unnamed parameter is Differ: this row looks at every word and relies on put to drop those
// without changes, so the lists come out the same with or without it.
void OutlineRowChangesRow(const uint64_t* Above, const uint64_t* Cur, int Count, uint32_t Tag, const uint64_t*,
                          TOutlineChanges& Out)
{
    // The left and right edges of a row of words, and the edges along it shifted on by a pixel.
    auto left = [](const uint64_t* R, int I) { return R[I] & ~((R[I] >> 1) | (R[I - 1] << 63)); };
    // For pixels 1 to 3 set (0111 0000 in the top byte), left gives pixel 1 and this gives pixel
    // 3.
    auto right = [](const uint64_t* R, int I) { return R[I] & ~((R[I] << 1) | (R[I + 1] >> 63)); };
    // Marks where a run of edges starts and the pixel after its end: 0111 0000 gives 0100 1000,
    // pixels 1 and 4.
    auto along = [](uint64_t E, uint64_t Before) { return E ^ ((E >> 1) | (Before << 63)); };
    auto put = [&](int E, uint64_t Bits, uint32_t T) {
        if (Bits != 0) {
            Out.Bits[Out.At[E]] = Bits;
            Out.Tags[Out.At[E]++] = T;
        }
    };
    // The extra step at Count closes a run that reaches the last pixel of the last word, whose end
    // mark falls on pixel 0 of the next. It reads the words of 0 around the rows.
    for (int i = 0; i <= Count; ++i) {
        const uint64_t c = Cur[i], a = Above[i], cb = Cur[i - 1], ab = Above[i - 1];
        // With Tag 0x30000 (row 3), word 2 has the tag 0x30080, and its bottom edges, which belong
        // to row 2, have 0x20080.
        const uint32_t tag = Tag + uint32_t(i) * 64;
        if (i < Count) {
            put(0, left(Cur, i) ^ left(Above, i), tag);
            put(1, right(Cur, i) ^ right(Above, i), tag);
        }
        put(2, along(c & ~a, cb & ~ab), tag);
        put(3, along(a & ~c, ab & ~cb), tag - 0x10000);
    }
}

void MapBytesRow(uint8_t* __restrict P, size_t N, const uint8_t* __restrict Table)
{
    for (size_t i = 0; i < N; ++i)
        P[i] = Table[P[i]];
}

TRowFunctions MakeScalar()
{
    // Entries not set below stay null, which is how callers such as StreamPattern learn that there
    // is no block form.
    TRowFunctions t;
    t.Set = TRowSet::Scalar;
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
    t.MaskRowWords = MaskRowWordsRow;
    t.OutlineRowChanges = OutlineRowChangesRow;
    t.OutlineRows = OutlineRowsWith<MaskRowWordsRow, OutlineRowChangesRow>;
    t.MapBytes = MapBytesRow;
    return t;
}

bool Runs(TRowSet Set)
{
#if defined(__x86_64__)
    // SSE2 is part of the x86-64 baseline, so it needs no test of the processor.
    if (Set == TRowSet::SSE2)
        return true;
    if (Set == TRowSet::AVX2) {
        __builtin_cpu_init();  // in case the table is first asked for before main
        return __builtin_cpu_supports("avx2");
    }
#endif
    return Set == TRowSet::Scalar;
}

const TRowFunctions* Best()
{
    // The order is the preference: the first set that the processor runs wins.
    for (TRowSet s : {TRowSet::AVX2, TRowSet::SSE2})
        if (const TRowFunctions* t = RowFunctions(s))
            return t;
    return &ScalarRowFunctions();
}

const TRowFunctions*& Current()
{
    // Chosen once, at the first call. The reference returned lets UseRowSet replace the pointer
    // that Rows reads.
    static const TRowFunctions* current = Best();
    return current;
}

}  // namespace

void BilinearPixel(const uint8_t* const P[4], long double Fx, long double Fy, uint8_t* Out)
{
    const long double fxy = Fx * Fy;
    for (int c = 0; c < 3; ++c) {
        const int p00 = P[0][c], p10 = P[1][c], p01 = P[2][c], p11 = P[3][c];
        // P holds P00, P10, P01, P11 in that order. Values 10, 20, 30, 80 with both fractions 1/2
        // give 5 + 10 + 10 + 10 = 35, their mean.
        const long double v = Fx * (p10 - p00) + fxy * (p00 + p11 - p10 - p01) + Fy * (p01 - p00) + p00;
        Out[c] = uint8_t(ClampByte(int(RoundSmall(v))));
    }
}

const TRowFunctions& ScalarRowFunctions()
{
    static const TRowFunctions table = MakeScalar();
    return table;
}

#if !defined(__x86_64__)
// These keep the names defined on other processors; RowFunctions still returns null for both sets
// there, because Runs refuses them.
const TRowFunctions& SSE2RowFunctions() { return ScalarRowFunctions(); }
const TRowFunctions& AVX2RowFunctions() { return ScalarRowFunctions(); }
#endif

const TRowFunctions* RowFunctions(TRowSet Set)
{
    if (!Runs(Set))
        return nullptr;
    switch (Set) {
    case TRowSet::AVX2: return &AVX2RowFunctions();
    case TRowSet::SSE2: return &SSE2RowFunctions();
    default: return &ScalarRowFunctions();
    }
}

const TRowFunctions& Rows() { return *Current(); }

void CopyPattern(uint8_t* D, size_t N, const uint8_t* Pattern, size_t Period, size_t Phase)
{
    while (N > 0) {
        // Phase must be below Period, or the piece is empty and the loop never ends. For pattern
        // ABC, Phase 2 and N = 5 the pieces are C, ABC and A.
        const size_t n = std::min(N, Period - Phase);
        std::memcpy(D, Pattern + Phase, n);
        D += n;
        N -= n;
        Phase = 0;
    }
}

void StreamPattern(uint8_t* D, size_t N, const uint8_t* Pattern, size_t Period, size_t Phase)
{
    const auto blocks = Rows().StreamPatternBlocks;
    // The bytes up to the next multiple of 64: an address ending in 0x3A gives 6.
    // StreamPatternBlocks needs D to start on such a line.
    const size_t head = std::min(N, size_t(-reinterpret_cast<uintptr_t>(D) & 63));
    if (!blocks || N - head < 64) {
        CopyPattern(D, N, Pattern, Period, Phase);
        return;
    }
    CopyPattern(D, head, Pattern, Period, Phase);
    // The phase follows the bytes already written, so the pattern runs on without a seam; the tail
    // below does the same after the streamed lines.
    Phase = (Phase + head) % Period;
    const size_t lines = blocks(D + head, N - head, Pattern, Period, Phase);
    CopyPattern(D + head + lines, N - head - lines, Pattern, Period, (Phase + lines) % Period);
}

bool UseRowSet(TRowSet Set)
{
    // The set is checked before the switch, so a refused one leaves the current table in use.
    const TRowFunctions* t = RowFunctions(Set);
    if (!t)
        return false;
    Current() = t;
    return true;
}

}  // namespace kv
