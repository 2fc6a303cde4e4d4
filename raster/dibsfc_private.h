// What only the surface's own source files share: row access, clipping of rectangles
// against the planes they touch, the mask and alpha views, temporary surfaces and the
// conversions whose bodies live in dibsfc_copy.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/types.h"
#include "raster/blend.h"
#include "raster/dib.h"
#include "raster/dibsfc.h"
#include "raster/pixeltraits.h"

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

// ---------------------------------------------------------------------------
// Row access. Destination rows are fetched through the writable accessor (which makes the
// store unique) before any source row, so a source sharing the store reads the old one.

struct TRowPtr {
    uint8_t* Top = nullptr;
    int64_t Step = 0;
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

inline TRowPtr WritableRows(TDIB& D) { return {D.GetTopLine(), D.RowStep}; }
inline TRowPtr ReadRows(const TDIB& S) { return {const_cast<uint8_t*>(S.GetTopLineReadOnly()), S.RowStep}; }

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

// True for a 1-bit bitmap with pixels: the only kind of mask the surface draws through.
inline bool IsMask(const TDIB* M) { return M && M->BitCount == 1 && M->Size > 0; }
inline bool IsMask(const TDIB& M) { return IsMask(&M); }

// A 1-bit plane read at (x, y); absent planes read as set, pixels outside as clear.
struct TBitView {
    using TBit = TPixelTraits<1>;
    TRowPtr P;
    int W = 0, H = 0;
    bool Present = false;

    TBitView() = default;
    explicit TBitView(const TDIBSurface* M)
    {
        if (!IsMask(M))
            return;
        P = ReadRows(*M);
        W = M->Width;
        H = M->Height;
        Present = true;
    }
    bool Get(int64_t X, int64_t Y) const
    {
        if (!Present)
            return true;
        if (X < 0 || Y < 0 || X >= W || Y >= H)
            return false;
        return TBit::Get(P.Row(Y), int(X)) != 0;
    }
};

// An 8-bit plane read at (x, y); absent planes read as Absent, pixels outside as 0.
struct TByteView {
    TRowPtr P;
    int W = 0, H = 0;
    bool Present = false;
    uint8_t Absent = 255;

    TByteView() = default;
    TByteView(const TDIBSurface* A, uint8_t WhenAbsent) : Absent(WhenAbsent)
    {
        if (!A || A->BitCount != 8 || A->Size <= 0)
            return;
        P = ReadRows(*A);
        W = A->Width;
        H = A->Height;
        Present = true;
    }
    uint8_t Get(int64_t X, int64_t Y) const
    {
        if (!Present)
            return Absent;
        if (X < 0 || Y < 0 || X >= W || Y >= H)
            return 0;
        return P.Row(Y)[X];
    }
};

// A new temporary surface of W x H at Like's colour depth and palette, swapping off.
std::unique_ptr<TDIBSurface> TemporaryLike(const TDIB& Like, int W, int H);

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
