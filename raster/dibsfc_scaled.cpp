// TDIBSurface: scaled copies (16.16 fixed-point steps) and rotated and scaled drawing through
// a source grid of twice the source's resolution.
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

// The scaled copy of 32-bit pixels into 24-bit rows, the colour bytes of each picked pixel
// written at once (no converted copy of the source). Rows that map to the source row just
// written repeat it; a row whose columns are the source's in order is one straight pass.
void Stretch32To24Rows(TRowPtr D, TRowPtr S, const TStretchPlan& P)
{
    const int n = P.R - P.L;
    if (n <= 0)
        return;
    const int32_t* cols = P.Cols.data();
    const bool allCols = std::all_of(P.Cols.begin(), P.Cols.end(), [](int32_t c) { return c >= 0; });
    bool straight = allCols;
    for (int i = 1; straight && i < n; ++i)
        straight = cols[i] == cols[0] + i;
    const auto blocks = Rows().Colours32To24Blocks;
    int32_t lastSy = -1;
    int lastY = -1;
    ForRowsInMemoryOrder(D.Step, P.B - P.T, [&](int k) {
        const int y = P.T + k;
        const int32_t sy = P.Rows[size_t(k)];
        if (sy < 0)
            return;
        uint8_t* d = D.Row(y) + size_t(P.L) * 3;
        if (sy == lastSy && allCols) {
            std::memcpy(d, D.Row(lastY) + size_t(P.L) * 3, size_t(n) * 3);
            return;
        }
        const uint8_t* s = S.Row(sy);
        if (allCols) {
            int i = 0;
            if (straight && blocks)
                i = blocks(d, s + size_t(cols[0]) * 4, n);
            // Four bytes a pixel, the fourth overwritten by the next; the last pixel byte by
            // byte, so that nothing past the row's end is touched.
            for (; i + 1 < n; ++i)
                std::memcpy(d + size_t(i) * 3, s + size_t(cols[i]) * 4, 4);
            const uint8_t* sp = s + size_t(cols[n - 1]) * 4;
            d[size_t(n - 1) * 3] = sp[0];
            d[size_t(n - 1) * 3 + 1] = sp[1];
            d[size_t(n - 1) * 3 + 2] = sp[2];
        } else {
            for (int i = 0; i < n; ++i)
                if (cols[i] >= 0) {
                    const uint8_t* sp = s + size_t(cols[i]) * 4;
                    d[size_t(i) * 3] = sp[0];
                    d[size_t(i) * 3 + 1] = sp[1];
                    d[size_t(i) * 3 + 2] = sp[2];
                }
        }
        lastSy = sy;
        lastY = y;
    });
}

// The source rows a plan reads, as a snapshot range for TSourceRows (Top, Rows).
void PlanRows(const TStretchPlan& P, int& Top, int& Rows)
{
    int lo = INT32_MAX, hi = -1;
    for (int32_t r : P.Rows)
        if (r >= 0) {
            lo = std::min(lo, int(r));
            hi = std::max(hi, int(r));
        }
    Top = hi < 0 ? 0 : lo;
    Rows = hi < 0 ? 0 : hi - lo + 1;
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
    int top, rows;
    PlanRows(P, top, rows);
    TSourceRows s(Dest, Src, top, rows);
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
// Rotation.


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
    // 32-bit colours go straight into 24-bit rows.
    if (BitCount == 32 && Dest.BitCount == 24 && !GetImage()->Compressed && !Dest.GetImage()->Compressed) {
        const TRowPtr d = WritableRows(Dest);
        int top, rows;
        PlanRows(plan, top, rows);
        TSourceRows s(Dest, *this, top, rows);
        Stretch32To24Rows(d, s.P, plan);
        return;
    }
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
    int top, rows;
    PlanRows(plan, top, rows);
    TSourceRows s(Dest, *src, top, rows);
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
    TRect clip;
    TPreparedSource src;
    if (!PrepareRotation(*this, DestRect, Source, Key, Mask, clip, src))
        return;
    TRotation rot;
    rot.Setup(DestRect, ScaledWidth, ScaledHeight, Source.Width, Source.Height, Angle);
    const TBitView mask(Mask), notKey(src.NotKey.get());
    const TRowPtr d = WritableRows(*this);
    TSourceRows s(*this, *src.Src, 0, src.Src->Height);
    const int64_t gw = 2 * int64_t(rot.W), gh = 2 * int64_t(rot.H);
    // Unturned at scale 1 into a rectangle of the source's size, pixel x of the rectangle maps
    // to cell 2 (x - Left) + 1/2 of the grid, which rounds to the even cell 2 (x - Left): every
    // pixel takes the source pixel at its own offset (rows alike), and so does the smoothing,
    // whose four cells are then one pixel (its mean is that pixel at 24 and 32 bits).
    const bool unturned = std::fmod(Angle, 360.0) == 0 && ScaledWidth == Source.Width &&
                          ScaledHeight == Source.Height && int64_t(DestRect.Right) - DestRect.Left == ScaledWidth &&
                          int64_t(DestRect.Bottom) - DestRect.Top == ScaledHeight && (!Smooth || BitCount >= 24);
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
        if (unturned) {
            // The clip lies inside the rectangle, so every source pixel it reads exists.
            const int64_t ox = -int64_t(DestRect.Left), oy = -int64_t(DestRect.Top);
            TClipBox box{clip.Left, clip.Top, clip.Right, clip.Bottom};
            const bool copy = write.Plain() && !src.NotKey && !src.Key.Active;
            if (copy && mask.Present) {
                box.LimitPlane(ox, oy, Mask->Width, Mask->Height);
                if (!box.Empty())
                    MaskedRows<B>(d, s.P, ReadRows(*Mask), box, ox, oy, ox, oy);
            } else if (copy && B >= 8) {
                const size_t n = PixelByteOffset(B, box.Width());
                for (int64_t y = box.T; y < box.B; ++y)
                    std::memcpy(d.Row(y) + PixelByteOffset(B, int(box.L)),
                                s.P.Row(y + oy) + PixelByteOffset(B, int(box.L + ox)), n);
            } else {
                for (int64_t y = box.T; y < box.B; ++y)
                    for (int64_t x = box.L; x < box.R; ++x) {
                        uint32_t val;
                        if (fetch(x + ox, y + oy, val))
                            write(d.Row(y), int(x), int(y), val);
                    }
            }
            return;
        }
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
        if constexpr (B == 32) {
            // Gathers take 32-bit offsets from source row 0.
            const int64_t step = s.P.Step, reach = (step < 0 ? -step : step) * int64_t(rot.H) + 4 * int64_t(rot.W);
            const TRowFunctions& rows = Rows();
            if (rows.RotateNearest32Blocks && rows.RotateSmooth32Row && !mask.Present && !src.NotKey &&
                !src.Key.Active && write.Plain() && reach < INT32_MAX) {
                const uint8_t* s0 = s.P.Row(0);
                const int32_t gw32 = int32_t(gw), gh32 = int32_t(gh);
                ForRotated(
                    rot, clip,
                    [&](int y, int left, int n, const int32_t* U, const int32_t* V) {
                        uint32_t* dr = reinterpret_cast<uint32_t*>(d.Row(y)) + left;
                        if (!Smooth) {
                            for (int i = rows.RotateNearest32Blocks(dr, s0, int32_t(step), U, V, n, gw32, gh32); i < n;
                                 ++i)
                                nearest(left + i, y, U[i], V[i]);
                            return;
                        }
                        auto edge = [&](int i) { smooth(left + i, y, U[i], V[i]); };
                        rows.RotateSmooth32Row(dr, s0, int32_t(step), U, V, n, gw32, gh32, PixelCallback(edge));
                    },
                    [&](int x, int y, int64_t u, int64_t v) { Smooth ? smooth(x, y, u, v) : nearest(x, y, u, v); });
                return;
            }
        }
        if (Smooth)
            ForRotated(rot, clip, smooth);
        else
            ForRotated(rot, clip, nearest);
    });
}

}  // namespace kv
