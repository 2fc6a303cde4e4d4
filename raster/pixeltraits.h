// Per-depth pixel access, the ordered dither patterns and the blend arithmetic shared by
// the pixel loops of the surface (copies, masks, fills, scaling, compositing, effects).
//
// Pixel loops are written once as templates over TPixelTraits<Bits> and instantiated per
// stored bit count through DispatchBitCount, so each depth gets its own specialised loop.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/types.h"
#include "raster/dib.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KV_X86_AVX2 1
#endif

namespace kv {

#if KV_X86_AVX2
// Whether the processor runs AVX2 code, asked once; the vector rows are chosen by it at run time.
inline bool HasAVX2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

static_assert(std::endian::native == std::endian::little, "pixel rows are little-endian");

// ---------------------------------------------------------------------------
// Pixel access inside one row. X is the pixel column; values are raw values of the depth.

template <int BitsPerPixel>
struct TPixelTraits;

template <>
struct TPixelTraits<1> {
    static constexpr int Bits = 1;
    static constexpr uint32_t ValueMask = 1;
    static uint32_t Get(const uint8_t* Row, int X) { return (Row[X >> 3] >> (7 - (X & 7))) & 1u; }
    static void Set(uint8_t* Row, int X, uint32_t V)
    {
        const uint8_t m = uint8_t(0x80u >> (X & 7));
        if (V & 1)
            Row[X >> 3] |= m;
        else
            Row[X >> 3] &= uint8_t(~m);
    }
};

template <>
struct TPixelTraits<4> {
    static constexpr int Bits = 4;
    static constexpr uint32_t ValueMask = 15;
    static uint32_t Get(const uint8_t* Row, int X) { return (X & 1) ? (Row[X >> 1] & 15u) : (Row[X >> 1] >> 4); }
    static void Set(uint8_t* Row, int X, uint32_t V)
    {
        uint8_t& b = Row[X >> 1];
        if (X & 1)
            b = uint8_t((b & 0xF0) | (V & 15));
        else
            b = uint8_t((b & 0x0F) | ((V & 15) << 4));
    }
};

template <>
struct TPixelTraits<8> {
    static constexpr int Bits = 8;
    static constexpr uint32_t ValueMask = 0xFF;
    static uint32_t Get(const uint8_t* Row, int X) { return Row[X]; }
    static void Set(uint8_t* Row, int X, uint32_t V) { Row[X] = uint8_t(V); }
};

template <>
struct TPixelTraits<16> {
    static constexpr int Bits = 16;
    static constexpr uint32_t ValueMask = 0xFFFF;
    static uint32_t Get(const uint8_t* Row, int X)
    {
        uint16_t v;
        std::memcpy(&v, Row + size_t(X) * 2, 2);
        return v;
    }
    static void Set(uint8_t* Row, int X, uint32_t V)
    {
        const uint16_t v = uint16_t(V);
        std::memcpy(Row + size_t(X) * 2, &v, 2);
    }
};

template <>
struct TPixelTraits<24> {
    static constexpr int Bits = 24;
    static constexpr uint32_t ValueMask = 0xFFFFFF;
    static uint32_t Get(const uint8_t* Row, int X)
    {
        const uint8_t* p = Row + size_t(X) * 3;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
    static void Set(uint8_t* Row, int X, uint32_t V)
    {
        uint8_t* p = Row + size_t(X) * 3;
        p[0] = uint8_t(V);
        p[1] = uint8_t(V >> 8);
        p[2] = uint8_t(V >> 16);
    }
};

template <>
struct TPixelTraits<32> {
    static constexpr int Bits = 32;
    static constexpr uint32_t ValueMask = 0xFFFFFFFFu;
    static uint32_t Get(const uint8_t* Row, int X)
    {
        uint32_t v;
        std::memcpy(&v, Row + size_t(X) * 4, 4);
        return v;
    }
    static void Set(uint8_t* Row, int X, uint32_t V) { std::memcpy(Row + size_t(X) * 4, &V, 4); }
};

// Writes a row of palette indexes at 1, 4 or 8 bits, whole bytes (unused low bits 0).
inline void PutIndexRow(uint8_t* Row, int Width, int Bits, const uint8_t* Indexes)
{
    if (Bits == 8) {
        std::memcpy(Row, Indexes, size_t(Width));
    } else if (Bits == 4) {
        for (int x = 0; x < Width; x += 2)
            Row[x >> 1] = uint8_t((Indexes[x] & 15) << 4 | (x + 1 < Width ? (Indexes[x + 1] & 15) : 0));
    } else {
        for (int x = 0; x < Width; x += 8) {
            uint8_t b = 0;
            for (int k = 0; k < 8 && x + k < Width; ++k)
                b = uint8_t(b | (Indexes[x + k] & 1) << (7 - k));
            Row[x >> 3] = b;
        }
    }
}

template <int Bits>
using TBits = std::integral_constant<int, Bits>;

// Calls F(TBits<n>{}) for the stored bit count; false (and no call) for any other.
template <class Fn>
bool DispatchBitCount(int BitCount, Fn&& F)
{
    switch (BitCount) {
        case 1: F(TBits<1>{}); return true;
        case 4: F(TBits<4>{}); return true;
        case 8: F(TBits<8>{}); return true;
        case 16: F(TBits<16>{}); return true;
        case 24: F(TBits<24>{}); return true;
        case 32: F(TBits<32>{}); return true;
        default: return false;
    }
}

// Byte offset of pixel X in a row of Bits per pixel, for whole-byte depths.
constexpr size_t PixelByteOffset(int Bits, int X) { return size_t(X) * size_t(Bits / 8); }

// ---------------------------------------------------------------------------
// A transparent key reduced to a depth: Active only when some pixel can equal it.
// 24 bits compare the low three bytes of the key; the other depths the whole value.

struct TDepthKey {
    bool Active = false;
    uint32_t Value = 0;
};

constexpr TDepthKey MakeDepthKey(int64_t Key, int Bits)
{
    if (Key < 0)
        return {};
    if (Bits == 24)
        return {true, uint32_t(Key) & 0xFFFFFFu};
    const int64_t max = Bits >= 32 ? int64_t(0xFFFFFFFFu) : (int64_t(1) << Bits) - 1;
    if (Key > max)
        return {};
    return {true, uint32_t(Key)};
}

// ---------------------------------------------------------------------------
// The 4 x 4 ordered dither (Bayer matrix, rows top to bottom).

inline constexpr uint8_t BayerMatrix4[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

// 16 levels x 16 one-byte flags (level, then row, then column): level L sets the cells
// whose matrix entry is L or less, so L + 1 of 16.
struct TDitherPatterns {
    uint8_t Cells[16][16];
};

constexpr TDitherPatterns MakeDitherPatterns()
{
    TDitherPatterns t{};
    for (int l = 0; l < 16; ++l)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                t.Cells[l][y * 4 + x] = BayerMatrix4[y][x] <= l ? 1 : 0;
    return t;
}

inline constexpr TDitherPatterns DitherPatterns = MakeDitherPatterns();

// Level of an opacity 1..255 on palette images; 15 (240 and above) means solid.
constexpr int DitherLevel(int Opacity) { return Opacity / 16; }

// Whether destination pixel (X, Y) is written at dither level Level (0..15).
constexpr bool DitherCell(int Level, int X, int Y) { return DitherPatterns.Cells[Level][((Y & 3) << 2) | (X & 3)] != 0; }

// The four flags of destination row Y at Level, one per column X mod 4.
constexpr const uint8_t* DitherRow(int Level, int Y) { return &DitherPatterns.Cells[Level][(Y & 3) << 2]; }

// ---------------------------------------------------------------------------
// Blend arithmetic. A is a weight 0..255 for the source value S over destination D.

// ((255 - A) * D + A * S) div 255, per 8-bit channel.
constexpr uint32_t BlendByte255(uint32_t D, uint32_t S, uint32_t A) { return ((255 - A) * D + A * S) / 255; }
// ((255 - A) * D + A * S) shr 8, per 8-bit channel.
constexpr uint32_t BlendByte256(uint32_t D, uint32_t S, uint32_t A) { return ((255 - A) * D + A * S) >> 8; }

// 32-bit blend: red and blue in one multiplication (mask 0x00FF00FF), green apart
// (0x0000FF00), each shr 8; the fourth byte becomes 0.
constexpr uint32_t Blend32(uint32_t D, uint32_t S, uint32_t A)
{
    const uint32_t na = 255 - A;
    const uint32_t rb = (((D & 0x00FF00FFu) * na + (S & 0x00FF00FFu) * A) >> 8) & 0x00FF00FFu;
    const uint32_t g = (((D & 0x0000FF00u) * na + (S & 0x0000FF00u) * A) >> 8) & 0x0000FF00u;
    return rb | g;
}

// The three channel masks of a 16-bit layout.
struct TChannelMasks {
    uint32_t R = 0, G = 0, B = 0;
};

inline TChannelMasks MasksOf(const TChannelFormat& F) { return {uint32_t(F.RedMask), uint32_t(F.GreenMask), uint32_t(F.BlueMask)}; }

// Per channel mask m: ((255 - A) * (D and m) + A * (S and m)) div 255, and m; or-ed.
constexpr uint32_t BlendMasked255(uint32_t D, uint32_t S, uint32_t A, const TChannelMasks& M)
{
    const uint32_t na = 255 - A;
    return (((na * (D & M.R) + A * (S & M.R)) / 255) & M.R) | (((na * (D & M.G) + A * (S & M.G)) / 255) & M.G) |
           (((na * (D & M.B) + A * (S & M.B)) / 255) & M.B);
}

// The same with shr 8 in place of div 255.
constexpr uint32_t BlendMasked256(uint32_t D, uint32_t S, uint32_t A, const TChannelMasks& M)
{
    const uint32_t na = 255 - A;
    return (((na * (D & M.R) + A * (S & M.R)) >> 8) & M.R) | (((na * (D & M.G) + A * (S & M.G)) >> 8) & M.G) |
           (((na * (D & M.B) + A * (S & M.B)) >> 8) & M.B);
}

// 24-bit value blended per byte with div 255.
constexpr uint32_t Blend24By255(uint32_t D, uint32_t S, uint32_t A)
{
    return BlendByte255(D & 0xFF, S & 0xFF, A) | (BlendByte255((D >> 8) & 0xFF, (S >> 8) & 0xFF, A) << 8) |
           (BlendByte255((D >> 16) & 0xFF, (S >> 16) & 0xFF, A) << 16);
}

// ---------------------------------------------------------------------------
// Colours of direct-colour pixels, exactly as the surface converts them.

// A 5-5-5 (Green6 false) or 5-6-5 word to 8-bit channels; FillLowBits sets the low bits
// of every non-zero channel (31 -> 255, 1 -> 15).
constexpr void Unpack16(uint32_t P, bool Green6, bool FillLowBits, uint8_t& R, uint8_t& G, uint8_t& B)
{
    uint32_t b = (P << 3) & 0xFF, g, r;
    if (Green6) {
        g = (P & 0x7E0) >> 3;
        r = (P & 0xF800) >> 8;
    } else {
        g = (P & 0x3E0) >> 2;
        r = (P & 0x7C00) >> 7;
    }
    if (FillLowBits) {
        if (b) b |= 7;
        if (r) r |= 7;
        if (g) g |= Green6 ? 3 : 7;
    }
    R = uint8_t(r);
    G = uint8_t(g);
    B = uint8_t(b);
}

// 8-bit channels to a 5-5-5 or 5-6-5 word, truncating.
constexpr uint32_t Pack16(bool Green6, uint32_t R, uint32_t G, uint32_t B)
{
    return Green6 ? (((G >> 2) << 5) | (B >> 3) | ((R >> 3) << 11)) : (((G >> 3) << 5) | (B >> 3) | ((R >> 3) << 10));
}

// Raw channel fields of a direct-colour pixel: 5-5-5 at Depth 15, 5-6-5 at 16, bytes above.
constexpr void SplitFields(int Depth, uint32_t V, int& R, int& G, int& B)
{
    switch (Depth) {
        case 15:
            R = int((V >> 10) & 31);
            G = int((V >> 5) & 31);
            B = int(V & 31);
            break;
        case 16:
            R = int((V >> 11) & 31);
            G = int((V >> 5) & 63);
            B = int(V & 31);
            break;
        default:
            R = int((V >> 16) & 255);
            G = int((V >> 8) & 255);
            B = int(V & 255);
            break;
    }
}

// The pixel of raw channel fields at Depth, each field cut to its width's bits by the mask.
constexpr uint32_t JoinFields(int Depth, int R, int G, int B)
{
    switch (Depth) {
        case 15: return ((uint32_t(R) << 10) | (uint32_t(G) << 5) | uint32_t(B)) & 0x7FFF;
        case 16: return ((uint32_t(R) << 11) | (uint32_t(G) << 5) | uint32_t(B)) & 0xFFFF;
        default: return ((uint32_t(R) & 255) << 16) | ((uint32_t(G) & 255) << 8) | (uint32_t(B) & 255);
    }
}

// True when a 16-bit layout is 5-6-5 (green mask 0x7E0).
inline bool IsGreen6(const TChannelFormat& F) { return F.GreenMask == 0x7E0; }

// ---------------------------------------------------------------------------
// Row access. Destination rows are fetched through the writable accessor (which makes the
// store unique) before any source row, so a source sharing the store reads the old one.

struct TRowPtr {
    uint8_t* Top = nullptr;
    int64_t Step = 0;
    TRowsInUse Hold{};  // the bitmap's store stays mapped while the rows are used
    uint8_t* Row(int64_t Y) const { return Top + Y * Step; }
};

// Calls Fn(j) for j in 0 .. H - 1 in the order the rows lie in memory (a bottom-up image
// backwards), so that long copies stream forwards through memory. Only for loops whose rows
// do not depend on each other.
template <class F>
inline void ForRowsInMemoryOrder(int64_t Step, int H, F&& Fn)
{
    if (Step >= 0)
        for (int j = 0; j < H; ++j)
            Fn(j);
    else
        for (int j = H - 1; j >= 0; --j)
            Fn(j);
}

inline TRowPtr WritableRows(TDIB& D)
{
    TRowsInUse hold(D);
    uint8_t* top = D.GetTopLine();
    return {top, D.RowStep, std::move(hold)};
}
inline TRowPtr ReadRows(const TDIB& S)
{
    TRowsInUse hold(S);
    const uint8_t* top = S.GetTopLineReadOnly();
    return {const_cast<uint8_t*>(top), S.RowStep, std::move(hold)};
}

// ---------------------------------------------------------------------------
// Clipping of a rectangle of destination pixels against every plane it touches. A plane
// maps destination (x, y) to its own (x + OffX, y + OffY) and has W x H pixels.

struct TClipBox {
    int64_t L = 0, T = 0, R = 0, B = 0;  // destination pixels, right and bottom exclusive

    void Limit(int64_t l, int64_t t, int64_t r, int64_t b)
    {
        L = std::max(L, l);
        T = std::max(T, t);
        R = std::min(R, r);
        B = std::min(B, b);
    }
    void LimitPlane(int64_t OffX, int64_t OffY, int64_t W, int64_t H) { Limit(-OffX, -OffY, W - OffX, H - OffY); }
    bool Empty() const { return L >= R || T >= B; }
    int Width() const { return int(R - L); }
    int Height() const { return int(B - T); }
};

// The clip rectangle of a destination: the given one inside the image, or the image.
inline TRect EffectiveClip(const TRect& Clip, int Width, int Height)
{
    const TRect image{0, 0, Width, Height};
    if (Clip.IsEmpty())
        return image;
    return IntersectRect(Clip, image);
}

}  // namespace kv

namespace kv {

// True when two bitmaps store pixels alike: same bit count and, at 16 bits, the same
// channel masks. Palettes are not compared: indices are copied as they are.
inline bool SameStoredFormat(const TDIB& A, const TDIB& B)
{
    if (A.BitCount != B.BitCount)
        return false;
    return A.BitCount != 16 || SameChannelMasks(A.ImageChannelFormat, B.ImageChannelFormat);
}

// True for a bitmap with pixels of a bit count the pixel loops handle.
inline bool HasDrawablePixels(const TDIB& B)
{
    return B.Size > 0 && (B.BitCount == 1 || B.BitCount == 4 || B.BitCount == 8 || B.BitCount == 16 ||
                          B.BitCount == 24 || B.BitCount == 32);
}

// The colour depth of a bitmap from its stored layout: 15 for 16-bit 5-5-5.
inline int StoredColorDepth(const TDIB& B)
{
    return (B.BitCount == 16 && B.ImageChannelFormat.GreenMask == 0x3E0) ? 15 : B.BitCount;
}

// Source rows for a copy into Dest. Dest's rows must have been fetched already (that makes
// its store unique); when the two still use one store, rows Top .. Top + Rows - 1 of the
// source are read from a snapshot, so overlapping copies read the old pixels.
struct TSourceRows {
    TRowPtr P;
    std::vector<uint8_t> Snapshot;

    TSourceRows(const TDIB& Dest, const TDIB& Source, int Top, int Rows)
    {
        P = ReadRows(Source);
        if (Dest.GetImage() != Source.GetImage())
            return;
        const size_t wb = size_t(Source.WidthBytes);
        Snapshot.resize(wb * size_t(Source.Height));
        for (int y = Top; y < Top + Rows; ++y)
            std::memcpy(Snapshot.data() + size_t(y) * wb, P.Row(y), wb);
        P = TRowPtr{Snapshot.data(), int64_t(wb)};
    }
};

class TDIBSurface;

namespace detail {
// Copy that converts colours whatever the formats (palette images of the same depth with
// other colour tables are mapped too); Key compares raw source values.
void ConvertedCopy(TDIB& Dest, const TRect& Clip, int X, int Y, const TDIB& Source, const TRect& SourceRect,
                   int64_t Key);
// Source, clipped to its own bounds (X, Y follow), copied into a new surface of Dest's
// stored format and palette with its colours converted; the alpha plane of a surface
// source comes along. SourceRect becomes the whole copy. Null when nothing is left.
std::unique_ptr<TDIBSurface> ConvertedSource(const TDIBSurface& Dest, const TDIB& Source, int& X, int& Y,
                                             TRect& SourceRect);
}  // namespace detail

}  // namespace kv
