// What only the surface's own source files share: row access, clipping of rectangles
// against the planes they touch, the mask and alpha views, temporary surfaces, sources
// prepared for a destination, the mapping of rotated drawing and the conversions whose
// bodies live in dibsfc_copy.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "platform/types.h"
#include "raster/blend.h"
#include "raster/dib.h"
#include "raster/dibsfc.h"
#include "raster/pixeltraits.h"
#include "raster/rows.h"
#include "raster/scanconv.h"

namespace kv {

using TBit = TPixelTraits<1>;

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
// Row access. Destination rows are fetched through the writable accessor (which makes the
// store unique) before any source row, so a source sharing the store reads the old one.

struct TRowPtr {
    uint8_t* Top = nullptr;  // row First
    int64_t Step = 0;
    int64_t First = 0;
    TRowsInUse Hold{};  // the bitmap's store stays mapped while the rows are used
    uint8_t* Row(int64_t Y) const { return Top + (Y - First) * Step; }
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
    return {top, D.RowStep, 0, std::move(hold)};
}
inline TRowPtr ReadRows(const TDIB& S)
{
    TRowsInUse hold(S);
    const uint8_t* top = S.GetTopLineReadOnly();
    return {const_cast<uint8_t*>(top), S.RowStep, 0, std::move(hold)};
}

// ---------------------------------------------------------------------------
// Clipping of a rectangle of destination pixels against every plane it touches. A plane
// maps destination (x, y) to its own (x + OffX, y + OffY) and has W x H pixels.

struct TClipBox {
    int64_t L = 0, T = 0, R = 0, B = 0;  // destination pixels, right and bottom exclusive

    void Limit(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom)
    {
        L = std::max(L, Left);
        T = std::max(T, Top);
        R = std::min(R, Right);
        B = std::min(B, Bottom);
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
    return B.Size > 0 && IsPixelBitCount(B.BitCount);
}

// Source rows for a copy into Dest. Dest's rows must have been fetched already (that makes
// its store unique); when the two still use one store, rows Top .. Top + Rows - 1 of the
// source (the only ones the copy may read) are read from a snapshot of those rows, so
// overlapping copies read the old pixels.
struct TSourceRows {
    TRowPtr P;
    std::vector<uint8_t> Snapshot;

    TSourceRows(const TDIB& Dest, const TDIB& Source, int Top, int Rows)
    {
        P = ReadRows(Source);
        if (Dest.GetImage() != Source.GetImage() || Rows <= 0)
            return;
        const size_t wb = size_t(Source.WidthBytes);
        Snapshot.resize(wb * size_t(Rows));
        for (int j = 0; j < Rows; ++j)
            std::memcpy(Snapshot.data() + size_t(j) * wb, P.Row(int64_t(Top) + j), wb);
        P = TRowPtr{Snapshot.data(), int64_t(wb), Top};
    }
};

// True for a 1-bit bitmap with pixels: the only kind of mask the surface draws through.
inline bool IsMask(const TDIB* M) { return M && M->BitCount == 1 && M->Size > 0; }
inline bool IsMask(const TDIB& M) { return IsMask(&M); }

// A 1-bit plane read at (x, y); absent planes read as set, pixels outside as clear.
struct TBitView {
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

// The masked copy of the rows of Box: destination pixel (x, y) takes source pixel (x + SOX,
// y + SOY) where bit (x + MOX, y + MOY) of the mask is set. Box lies inside every plane.
template <int B>
void MaskedRows(TRowPtr D, TRowPtr S, TRowPtr M, const TClipBox& Box, int64_t SOX, int64_t SOY, int64_t MOX,
                int64_t MOY)
{
    using P = TPixelTraits<B>;
    ForRowsInMemoryOrder(D.Step, int(Box.B - Box.T), [&](int k) {
        const int64_t y = Box.T + k;
        uint8_t* d = D.Row(y);
        const uint8_t* s = S.Row(y + SOY);
        const uint8_t* m = M.Row(y + MOY);
        for (int64_t x = Box.L; x < Box.R;) {
            const int64_t mx = x + MOX;
            if constexpr (B >= 8) {
                // Runs of whole mask bytes: nothing for 0, one block copy for 0xFF.
                if ((mx & 7) == 0 && x + 8 <= Box.R) {
                    const uint8_t bits = m[mx >> 3];
                    if (bits == 0x00 || bits == 0xFF) {
                        int64_t run = 8;
                        while (x + run + 8 <= Box.R && m[(mx + run) >> 3] == bits)
                            run += 8;
                        if (bits)
                            std::memcpy(d + PixelByteOffset(B, int(x)), s + PixelByteOffset(B, int(x + SOX)),
                                        PixelByteOffset(B, int(run)));
                        x += run;
                        continue;
                    }
                }
            }
            if (TBit::Get(m, int(mx)))
                P::Set(d, int(x), P::Get(s, int(x + SOX)));
            ++x;
        }
    });
}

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

// ---------------------------------------------------------------------------
// Sources prepared for a destination and the mapping of rotated drawing.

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
inline void ChannelsOf(const TDIB& B, uint32_t V, int& R, int& G, int& Bl)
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
inline uint32_t PixelOfChannels(const TDIB& Dest, int R, int G, int B)
{
    if (Dest.BitCount <= 8)
        return uint32_t(GetNearestPaletteIndex(Dest.ColorTable.data(), 1 << Dest.BitCount, uint8_t(R), uint8_t(G),
                                               uint8_t(B)));
    return JoinFields(GetDIBColorDepth(Dest), R, G, B);
}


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
        if (const auto blocks = Rows().RotationBlocks)
            i = blocks(au, av, Bu, Bv, Limit, N, U, V, near);
        for (; i < N; ++i) {
            const double fu = au + double(i) * Bu, fv = av + double(i) * Bv;
            const double ru = (fu + big) - big, rv = (fv + big) - big;
            const bool nu = !(std::fabs(fu - ru) < Limit), nv = !(std::fabs(fv - rv) < Limit);
            near |= int(nu) | int(nv);
            U[i] = nu ? RotationNearMark : int32_t(ru);
            V[i] = nv ? RotationNearMark : int32_t(rv);
        }
        if (!near)
            return;
        // Only the marked values, in extended precision; the marks are looked for a run of
        // values at a time without branches.
        constexpr int run = 64;
        for (int r = 0; r < N; r += run) {
            const int end = std::min(N, r + run);
            int marked = 0;
            for (i = r; i < end; ++i)
                marked |= int(U[i] == RotationNearMark) | int(V[i] == RotationNearMark);
            if (!marked)
                continue;
            for (i = r; i < end; ++i) {
                if (U[i] == RotationNearMark)
                    U[i] = int32_t(RoundSmall(Rot.UAt(Left + i, dys)));
                if (V[i] == RotationNearMark)
                    V[i] = int32_t(RoundSmall(Rot.VAt(Left + i, dyc)));
            }
        }
    }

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
inline TRect RotationClip(const TDIB& Dest, const TRect& DR) { return IntersectRect(DR, TRect{0, 0, Dest.Width, Dest.Height}); }

// What a rotated draw settles before it starts: the destination area, the mask (dropped when
// it is not a 1-bit mask) and the whole source in the destination's format. False when
// nothing is drawn.
inline bool PrepareRotation(const TDIBSurface& Dest, const TRect& DestRect, const TDIB& Source, TPixelKey Key,
                            const TDIBSurface*& Mask, TRect& Clip, TPreparedSource& Src)
{
    Clip = RotationClip(Dest, DestRect);
    if (Clip.IsEmpty())
        return false;
    if (Mask && !IsMask(Mask))
        Mask = nullptr;
    return Src.Prepare(Dest, Source, TRect{0, 0, Source.Width, Source.Height}, Key);
}


}  // namespace kv
