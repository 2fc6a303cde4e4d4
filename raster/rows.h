// The row functions of the hot pixel loops, one table per instruction set, chosen once at
// start from the processor.
//
// Two kinds of entries:
// - whole rows (BlendBytes255, BlendBytesWeighted255, Opacity32, Alpha32, FilterRow16,
//   KeyedCopy, KeyedCopyPacked, Adler32, Grey24, Grey32, MaskRowWords, OutlineRowChanges,
//   OutlineRows, MapBytes): every set has one (the SSE2 set's Adler32, Grey24, MaskRowWords and
//   MapBytes are the scalar ones); the scalar set's is the reference, and a vector set's gives
//   the same bytes;
// - leading blocks (the entries named ...Blocks): a vector set does the leading pixels it can
//   and returns how many; the caller's own loop does the rest, and alone it is the reference.
//   Null in a set that has no vector form (the scalar set has none).
//
// The scalar rows live in rows.cpp, the vector rows in rows_sse2.cpp and rows_avx2.cpp, each
// compiled for its own instruction set. Those files include nothing but this header and the
// intrinsics, so that no inline function of the rest of the core is compiled for a processor
// that may not run it.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

namespace kv {

enum class TRowSet { Scalar, SSE2, AVX2 };

// The taps of one destination column (row) of the bilinear resampler.
struct TBilinearTap {
    int I0 = 0, I1 = 0;
    long double F = 0;
};

// The most bytes whose Adler-32 sums stay within 32 bits before they are reduced modulo
// AdlerBase (zlib's NMAX).
constexpr uint32_t AdlerBase = 65521;
constexpr size_t AdlerBlock = 5552;

// Eight columns of the bilinear lanes in two halves of four, the taps of each half within 16
// bytes from its Base (else Base[0] is -1): byte shuffles that put the I0 and I1 pixels into
// the lanes.
struct TBilinearGroup {
    int32_t Base[2] = {-1, -1};
    int8_t Shuffle0[32], Shuffle1[32];
};

// One pixel of the bilinear resampler from its four neighbours P00, P10, P01, P11, in
// extended precision (the reference of the bilinear rows).
void BilinearPixel(const uint8_t* const P[4], long double Fx, long double Fy, uint8_t* Out);

// The greyscale weights of red, green and blue (0.3588, 0.402 and 0.2392) as multipliers of
// 2^-16: (V x weight) shr 16 is Trunc(V x 0.3588) and so on for every byte V, so a grey is
// the sum of the three truncated products (at most 254).
constexpr uint32_t GreyRedWeight = 23514, GreyGreenWeight = 26344, GreyBlueWeight = 15672;

// The rows of a block of MapColumnsBlocks.
constexpr int MapColumnRows = 16;

// The block of PatternBytesBlocks: a whole number of pixels of 1, 2, 3 and 4 bytes and of
// 16- and 32-byte vectors.
constexpr size_t PatternBlockBytes = 96;

// What RotationBlocks writes for a value it leaves to the caller (no mapped value is as
// low: they stay within +-2^29).
constexpr int32_t RotationNearMark = INT32_MIN;

// A call back into the caller for one pixel of a row (the pixels a block row leaves).
struct TPixelCallback {
    void (*Fn)(void* Context, int I) = nullptr;
    void* Context = nullptr;
};

template <class F>
TPixelCallback PixelCallback(F& Fn)
{
    return {[](void* C, int I) { (*static_cast<F*>(C))(I); }, &Fn};
}

// The lists the outline's row function appends to, one for each edge (left, right, top,
// bottom), in one array of words and one of tags: list e's next word goes to Bits[At[e]] and
// its tag to Tags[At[e]], and At[e] moves on.
struct TOutlineChanges {
    uint64_t* Bits = nullptr;
    uint32_t* Tags = nullptr;
    size_t At[4] = {};
};

// A mask's scan for the outline's rows (OutlineRows), kept between calls: the mask's rows as
// MaskRowWords takes them, two rows of words (row y's at Words + 1 + (y mod 2) x (Count + 6)
// for Count = (Width + 63) div 64, each with a word of 0 before and five after, all 0 before
// the first call; row -1 is the row of 0s before the first), (Count + 63) div 64 words that
// mark where the row last read differs from the row before, and the next row.
struct TOutlineScan {
    const uint8_t* Row0 = nullptr;  // row 0; row y at Row0 + y x Step
    int64_t Step = 0, Bytes = 0;
    int Width = 0, Height = 0;
    uint64_t* Words = nullptr;
    uint64_t* Differ = nullptr;
    int Y = 0;  // 0 to Height, the row past the last (of 0s)
};

struct TRowFunctions {
    TRowSet Set = TRowSet::Scalar;

    // Per byte ((255 - A) * d + A * s) div 255 over N bytes.
    void (*BlendBytes255)(uint8_t* D, const uint8_t* S, size_t N, uint32_t A) = nullptr;
    // The same with a weight of its own for each byte: ((255 - A[i]) * d + A[i] * s) div 255
    // (a weight of 0 keeps the byte, 255 copies it).
    void (*BlendBytesWeighted255)(uint8_t* D, const uint8_t* S, const uint8_t* A, size_t N) = nullptr;
    // 32-bit opacity blend, per colour byte ((255 - A) * d + A * s) shr 8, fourth byte 0;
    // with KeyActive, source pixels equal to Key leave the destination as it is.
    void (*Opacity32)(uint32_t* D, const uint32_t* S, int W, bool KeyActive, uint32_t Key, uint32_t A) = nullptr;
    // 32-bit blend through alpha bytes: 0 keeps, 255 copies, else the opacity blend by a.
    void (*Alpha32)(uint32_t* D, const uint32_t* S, const uint8_t* A, int W) = nullptr;
    // Out[j] = clamp(sum over k of Weights[k] * Sources[k][j], divided by Divisor (truncated)
    // plus Bias) for N channels; the sums fit 16 bits and |Divisor| <= 2^24.
    void (*FilterRow16)(const uint8_t* const* Sources, const int32_t* Weights, int Count, int N, int32_t Divisor,
                        int32_t Bias, uint8_t* Out) = nullptr;
    // Keyed copy of W pixels of Bits 8, 16, 24 or 32 (whole bytes each): every source pixel
    // other than Key (a value of the depth) is written, the others leave the destination as
    // it is; the ranges do not overlap.
    void (*KeyedCopy)(uint8_t* D, const uint8_t* S, int W, int Bits, uint32_t Key) = nullptr;
    // The same over N whole bytes of 1- or 4-bit pixels (most significant first).
    void (*KeyedCopyPacked)(uint8_t* D, const uint8_t* S, size_t N, int Bits, uint32_t Key) = nullptr;
    // The Adler-32 checksum (RFC 1950) of N bytes, continued from Adler (1 for none yet).
    uint32_t (*Adler32)(uint32_t Adler, const uint8_t* P, size_t N) = nullptr;
    // N 24-bit (blue, green, red) or 32-bit pixels greyed in place by the greyscale weights:
    // each colour byte becomes the pixel's grey, a 32-bit pixel's fourth byte 0.
    void (*Grey24)(uint8_t* P, size_t N) = nullptr;
    void (*Grey32)(uint8_t* P, size_t N) = nullptr;
    // N bytes mapped in place through a table of 256: P[i] = Table[P[i]].
    void (*MapBytes)(uint8_t* P, size_t N, const uint8_t* Table) = nullptr;

    // Leading bytes of P[0..N) whose values all lie in Set, a set of the 256 byte values in
    // 32 bytes laid out for byte shuffles: value v is bit (v shr 4) and 7 of byte
    // (v shr 7) x 16 + (v and 15). Stops at the first block that holds another value, so that
    // the caller's loop starts there.
    size_t (*KnownBytesBlocks)(const uint8_t* P, size_t N, const uint8_t* Set) = nullptr;
    // MapBytes over the leading blocks of 32 bytes whose values all lie in Set (laid out as
    // for KnownBytesBlocks); returns how many bytes it mapped, and leaves the first block that
    // holds another value, and everything after it, as it was.
    size_t (*MapKnownBytesBlocks)(uint8_t* P, size_t N, const uint8_t* Table, const uint8_t* Set) = nullptr;
    // MapColumnRows rows of bytes, Rows[r][0 .. N), mapped in place each through the byte table
    // of its column: Rows[r][x] = Tables[Offsets[x] + Rows[r][x]]; leading blocks of 32 columns,
    // returns how many columns it mapped.
    size_t (*MapColumnsBlocks)(uint8_t* const* Rows, size_t N, const uint8_t* Tables, const uint32_t* Offsets) = nullptr;
    // A 1-bit mask row of Bytes bytes as Count = (Width + 63) div 64 64-bit words, pixel 0 in
    // the top bit of word 0, the bits from pixel Width on 0 (a row's padding may hold
    // anything); Bytes is at least (Width + 7) div 8 and at most Count x 8. Differ gets
    // (Count + 63) div 64 words: bit i mod 64 of word i div 64 is set where word i differs from
    // word i of Before (the row before as words), the other bits cleared.
    void (*MaskRowWords)(const uint8_t* Row, int64_t Bytes, int Width, uint64_t* Words, int Count,
                         const uint64_t* Before, uint64_t* Differ) = nullptr;
    // The changes of the selection outline's edges between two 1-bit mask rows, Above (row
    // y - 1) and Cur (row y; see TSelectLayer::UpdateOutline), Count 64-bit words each as
    // MaskRowWords gives them, with a word of 0 before each row and five after it. A pixel is
    // a left edge when set and its left neighbour is not, a right edge alike; a top edge of
    // Cur is set where Above's pixel is not, a bottom edge of Above set where Cur's is not.
    // Left and Right change at the pixels whose left (right) edge in Cur differs from that in
    // Above (a row's left and right edges depend on that row alone), Top at those whose top
    // edge of Cur differs from that of the pixel before and Bottom at those whose bottom edge
    // of Above does (pixel -1 has none), in words 0 to Count (the word past the row too, so
    // that a run along the row ends by it). Each word i where an edge changes goes to that
    // edge's list in Out, in word order: its changes (pixel 0 in the top bit) and its tag,
    // Tag + 64 x i for Left, Right and Top (row y's), Tag - 2^16 + 64 x i for Bottom (row
    // y - 1's). Differ is the Differ of MaskRowWords for Cur against Above; null, every word
    // is looked at. Each list has room for Count + 4 more (words past a list's end may be
    // written).
    void (*OutlineRowChanges)(const uint64_t* Above, const uint64_t* Cur, int Count, uint32_t Tag,
                              const uint64_t* Differ, TOutlineChanges& Out) = nullptr;
    // The outline's changes of Rows rows from Scan.Y on (to Scan.Height at most, the row of 0s
    // past the last), each row y as OutlineRowChanges gives them between row y - 1 and row y
    // with Tag y shl 16, each mask row read once as MaskRowWords reads it; Scan.Y moves on.
    // Each list has room for Rows x (Count + 1) + 3 more.
    void (*OutlineRows)(TOutlineScan& Scan, int Rows, TOutlineChanges& Out) = nullptr;

    // The colour bytes of N 32-bit pixels as 24-bit pixels (the fourth byte dropped); the
    // ranges do not overlap and nothing past D + 3 x N is written.
    int (*Colours32To24Blocks)(uint8_t* D, const uint8_t* S, int N) = nullptr;
    // N 24-bit pixels with their first and third bytes changed over (R, G, B to B, G, R); the
    // ranges do not overlap and nothing past S + 3 x N is read or past D + 3 x N written.
    int (*SwapRB24Blocks)(uint8_t* D, const uint8_t* S, int N) = nullptr;
    // 24-bit alpha-plane row, the weight of each pixel its alpha (or alpha x Opacity shr 8
    // below full opacity).
    int (*Alpha24Blocks)(uint8_t* D, const uint8_t* S, const uint8_t* A, int W, int Opacity) = nullptr;
    // The layer composite of one row of 24- or 32-bit pixels (source, source alpha, optional
    // destination alpha and 1-bit mask read from bit MaskBit on); the ranges do not overlap.
    int (*Composite24Blocks)(uint8_t* D, const uint8_t* S, const uint8_t* A, uint8_t* DA, const uint8_t* Mask,
                             int64_t MaskBit, int N) = nullptr;
    int (*Composite32Blocks)(uint8_t* D, const uint8_t* S, const uint8_t* A, uint8_t* DA, const uint8_t* Mask,
                             int64_t MaskBit, int N) = nullptr;
    // One unkeyed 24-bit bilinear row from source rows R0 and R1 (see the resampler); with
    // Exact, Weights holds the columns' fractions as byte pairs (ExactBilinearWeights).
    int (*BilinearBlocks)(const uint8_t* R0, const uint8_t* R1, const int32_t* Off0, const int32_t* Off1,
                          const TBilinearGroup* Groups, const float* Fx, const TBilinearTap* Cols, long double Fy,
                          bool Exact, const int8_t* Weights, uint8_t* Out, int N) = nullptr;
    // The bytes of a bilinear row from the horizontal pass H0 of its first source row and the
    // difference D of the second row's pass from it (a float per byte, D = H1 - H0 in single
    // precision): H0 + Fy x D rounded to nearest, clamped to 0 .. 255. The byte indexes of
    // values within 2^-12 of a half go to Near in ascending order and their count to NearCount,
    // for the caller to work out again. Returns the number of bytes done.
    int (*BilinearLerpBlocks)(const float* H0, const float* D, float Fy, uint8_t* Out, int N, int32_t* Near,
                              int& NearCount) = nullptr;
    // The rounded rotation mapping of a row: U[i] = round(Au + i * Bu), V alike; a value
    // that lies within 1/2 - Limit of a half is written as RotationNearMark instead, and Near
    // then gets a non-zero value.
    int (*RotationBlocks)(double Au, double Av, double Bu, double Bv, double Limit, int N, int32_t* U, int32_t* V,
                          int& Near) = nullptr;
    // Plain rotated 32-bit rows gathered from source row 0 (Step the signed distance of rows).
    // Nearest: pixels whose cell of the doubled grid GW x GH lies inside take its pixel.
    int (*RotateNearest32Blocks)(uint32_t* D, const uint8_t* S0, int32_t Step, const int32_t* U, const int32_t* V,
                                 int N, int32_t GW, int32_t GH) = nullptr;
    // Smooth: blocks whose four cells all lie inside take the mean of their four source pixels;
    // every other pixel goes to Edge. Does the whole row.
    void (*RotateSmooth32Row)(uint32_t* D, const uint8_t* S0, int32_t Step, const int32_t* U, const int32_t* V, int N,
                              int32_t GW, int32_t GH, TPixelCallback Edge) = nullptr;

    // The flood fill's rows.
    // Leading bytes of P[0..N) that equal Pattern repeated (byte i against
    // Pattern[i mod PatternBlockBytes]), in whole blocks of PatternBlockBytes: stops at the
    // first block that holds another byte, so that the caller's loop starts there.
    size_t (*PatternBytesBlocks)(const uint8_t* P, size_t N, const uint8_t* Pattern) = nullptr;
    // Leading bytes of D[0..N), D on a line of 64 bytes, written as CopyPattern writes them, in
    // whole lines of 64 through stores that pass the cache (so the lines are not read first);
    // returns how many. Pattern holds Period + 64 bytes, the pattern going on past Period. The
    // bytes are in memory for every reader when it returns.
    size_t (*StreamPatternBlocks)(uint8_t* D, size_t N, const uint8_t* Pattern, size_t Period, size_t Phase) = nullptr;

    // The nearest palette entries.
    // N pixels of PixelBytes (3 or 4) bytes, blue first, from S (the fourth byte is not read),
    // their entries from the memo of colours (NearestMemoSlots words, see below): a pixel of
    // the colour of the pixel before it takes that pixel's entry, any other its slot's entry.
    // Where the slot holds another colour the pixel is a miss: its index goes to Misses (in
    // ascending order, their count to MissCount), and its byte of Out and those of the pixels
    // after it that repeat its colour are the caller's to write. Returns the number of pixels
    // done; bytes of Out past them may change, none past N, and no byte of S past the N pixels
    // is read.
    int (*NearestMemoBlocks)(const uint8_t* S, int PixelBytes, int N, const uint32_t* Memo, uint8_t* Out,
                             int32_t* Misses, int& MissCount) = nullptr;
};

// The memo of nearest palette entries: colour C (0x00RRGGBB) has its slot at
// (C x NearestMemoHash mod 2^32) shr (32 - NearestMemoBits), and the slot's word is
// C shl 8 + its entry when the memo holds C.
constexpr int NearestMemoBits = 15;
constexpr uint32_t NearestMemoSlots = 1u << NearestMemoBits;
constexpr uint32_t NearestMemoHash = 0x9E3779B1u;

// D[i] = Pattern[(Phase + i) mod Period] for i < N (Phase < Period, Pattern Period bytes).
void CopyPattern(uint8_t* D, size_t N, const uint8_t* Pattern, size_t Period, size_t Phase);
// The same with the whole lines of 64 bytes in D written through StreamPatternBlocks of the
// table in use; Pattern holds Period + 64 bytes, the pattern going on past Period.
void StreamPattern(uint8_t* D, size_t N, const uint8_t* Pattern, size_t Period, size_t Phase);

// The table in use: the best set the processor runs, unless UseRowSet chose another.
const TRowFunctions& Rows();
// The table of a set; null when the processor cannot run it.
const TRowFunctions* RowFunctions(TRowSet Set);
// Makes Rows() return the table of Set, so that tests can compare the fast paths with the
// scalar rows; false (nothing changes) when the processor cannot run it.
bool UseRowSet(TRowSet Set);

// The table of each set (rows.cpp, rows_sse2.cpp, rows_avx2.cpp); the vector rows finish a
// row through the set below their own.
const TRowFunctions& ScalarRowFunctions();
const TRowFunctions& SSE2RowFunctions();
const TRowFunctions& AVX2RowFunctions();

// The loop of OutlineRows over a set's MaskRowWords and OutlineRowChanges, MaskRow and
// Changes: functions of the set's own file, each file's loop made from its own (a
// specialisation of functions of no other file is the file's alone).
template <auto MaskRow, auto Changes>
void OutlineRowsWith(TOutlineScan& Scan, int Rows, TOutlineChanges& Out)
{
    const int count = (Scan.Width + 63) / 64;
    const size_t padded = size_t(count) + 6, masks = size_t(count + 63) / 64;
    for (const int end = Scan.Y + Rows; Scan.Y < end; ++Scan.Y) {
        const int y = Scan.Y;
        uint64_t* const cur = Scan.Words + 1 + size_t(y & 1) * padded;
        const uint64_t* const above = Scan.Words + 1 + size_t((y + 1) & 1) * padded;
        if (y < Scan.Height) {
            // The rows a few ahead are asked for early: the work between two rows' reads is
            // too long for the processor to overlap their fetches by itself.
            if (y + 16 < Scan.Height)
                for (int64_t at = 0; at < Scan.Bytes; at += 64)
                    __builtin_prefetch(Scan.Row0 + (y + 16) * Scan.Step + at);
            MaskRow(Scan.Row0 + y * Scan.Step, Scan.Bytes, Scan.Width, cur, count, above, Scan.Differ);
        } else {
            // The row past the last is 0.
            for (size_t k = 0; k < masks; ++k)
                Scan.Differ[k] = 0;
            for (int i = 0; i < count; ++i) {
                cur[i] = 0;
                Scan.Differ[i / 64] |= uint64_t(above[i] != 0) << (i % 64);
            }
        }
        Changes(above, cur, count, uint32_t(y) << 16, Scan.Differ, Out);
    }
}

}  // namespace kv
