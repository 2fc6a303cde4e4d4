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
#include "raster/rows.h"

namespace kv {

namespace {

// Round half to even of a non-negative float below 2^22: adding and taking away 2^23 leaves
// the nearest integer (ties to even) in single precision.
inline int RoundFloat(float V)
{
    // From 2^23 up, neighbouring floats are 1 apart, so the addition itself drops the fraction:
    // 2.5 gives 2 and 3.5 gives 4. This relies on the default rounding mode and on the two
    // operations staying in this order.
    const float m = 8388608.0f;
    return int((V + m) - m);
}

// s, t and the weights of one pair of alpha values, in single precision.
struct TCompositeWeights {
    // ST is the share covered by both sides, SNT by the source alone and NST by the destination
    // alone; the three add up to Out, the coverage of the result.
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

// Dividing by W.Out turns the weighted sum back into a straight colour, not one multiplied by
// alpha. With both alphas 128, Cs = 200 and Cd = 100, the sum is about 125.39, and divided by
// 0.752 it gives 166.75, stored as 167.
inline int CompositeChannel(const TCompositeWeights& W, int Cs, int Cd)
{
    const float fs = float(Cs), fd = float(Cd);
    const float v = (W.ST * fs + W.SNT * fs + W.NST * fd) / W.Out;
    return RoundFloat(v);
}

// Weights of every pair (source alpha, destination alpha), made once.
class TWeightTable {
public:
    // Both alphas must lie in 0..255, as the index is not checked; the source alpha picks the
    // group of 256 entries.
    const TCompositeWeights& Get(int As, int Ad) const { return Table()[size_t(As) * 256 + size_t(Ad)]; }

private:
    static const std::vector<TCompositeWeights>& Table()
    {
        // A function-local static is built on first use, once even with several threads, and every
        // TWeightTable shares it. The objects hold no state, so callers can make one per draw at
        // no cost.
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
    // Callers deal with As of 0 and 255 themselves, so w.Out is above 0 here whatever Ad is.
    const TCompositeWeights& w = Weights.Get(As, Ad);
    const uint32_t dv = Px::Get(Row, X);
    // At these depths the three channels are plain bytes of the value, so shifts are enough and no
    // format lookup is needed.
    if constexpr (B == 24 || B == 32) {
        const int r = CompositeChannel(w, int((Sv >> 16) & 255), int((dv >> 16) & 255));
        const int g = CompositeChannel(w, int((Sv >> 8) & 255), int((dv >> 8) & 255));
        const int b = CompositeChannel(w, int(Sv & 255), int(dv & 255));
        const uint32_t c = (uint32_t(ClampByte(r)) << 16) | (uint32_t(ClampByte(g)) << 8) | uint32_t(ClampByte(b));
        // A 32-bit pixel keeps its own top byte; the new alpha goes back to the caller, which
        // stores it in the separate plane if there is one.
        Px::Set(Row, X, B == 32 ? (dv & 0xFF000000u) | c : c);
    } else {
        int sr, sg, sb, dr, dg, db;
        // Each value is split by the surface it belongs to, since the source and destination may
        // describe their pixels differently; the result is packed for Dest.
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
    // One array per quantity, so that the kernel can load neighbouring pixels together. Cs, Cd and
    // Res are indexed by the byte's place within the pixel.
    std::vector<float> As, Ad, Cs[3], Cd[3], Res[3], OutAlpha;
    // What to do with each pixel: 0 leaves it, 1 copies the source, 2 stores the blended result.
    std::vector<uint8_t> Kind;
    // Resizing can move the arrays, so pointers into them must be taken after this call. Shrinking
    // keeps the capacity, which lets later rows reuse the memory.
    void Reserve(size_t N)
    {
        for (auto* v : {&As, &Ad, &Cs[0], &Cs[1], &Cs[2], &Cd[0], &Cd[1], &Cd[2], &Res[0], &Res[1], &Res[2], &OutAlpha})
            v->resize(N);
        Kind.resize(N);
    }
};

// The blend of N pixels, one lane each; ties of the rounding go to even.
__attribute__((noinline)) void CompositeKernel(const float* __restrict As, const float* __restrict Ad,
                                               const float* __restrict Cs0, const float* __restrict Cs1,
                                               const float* __restrict Cs2, const float* __restrict Cd0,
                                               const float* __restrict Cd1, const float* __restrict Cd2,
                                               float* __restrict R0, float* __restrict R1, float* __restrict R2,
                                               float* __restrict OutAlpha, int N)
{
    const float m = 8388608.0f;
    // The loop has no branches and the arrays must not overlap, as __restrict promises. Every As
    // must be above 0, or out could be 0 where Ad is 0 too.
    for (int i = 0; i < N; ++i) {
        const float s = As[i] / 255.0f, t = Ad[i] / 255.0f;
        const float out = s + (1.0f - s) * t;
        const float st = s * t, snt = s * (1.0f - t), nst = (1.0f - s) * t;
        // Results stay floats holding whole numbers; the caller converts them to bytes for the
        // pixels it really blends.
        R0[i] = ((st * Cs0[i] + snt * Cs0[i] + nst * Cd0[i]) / out + m) - m;
        R1[i] = ((st * Cs1[i] + snt * Cs1[i] + nst * Cd1[i]) / out + m) - m;
        R2[i] = ((st * Cs2[i] + snt * Cs2[i] + nst * Cd2[i]) / out + m) - m;
        OutAlpha[i] = (out * 255.0f + m) - m;
    }
}

// Whether byte ranges [P, P + N) and [Q, Q + M) share a byte.
inline bool Overlap(const uint8_t* P, size_t N, const uint8_t* Q, size_t M)
{
    // The addresses are compared as integers because ordering pointers into different buffers is
    // not defined. Ranges that merely touch do not count: 10 bytes at 100 and a range starting at
    // 110 give false.
    const auto p = reinterpret_cast<uintptr_t>(P), q = reinterpret_cast<uintptr_t>(Q);
    return p < q + M && q < p + N;
}

// Composites N pixels starting at D and S. An optional block routine takes as many leading pixels
// as it can, and the rest go through float arrays: classify, load, run the kernel, store. A must
// not be null; a null DA means an opaque destination whose alpha is not stored.
template <int B>
void CompositeRowDirect(uint8_t* D, const uint8_t* S, const uint8_t* A, uint8_t* DA, const uint8_t* Mask,
                        int64_t MaskBit, int N)
{
    constexpr size_t bpp = B / 8;
    // Blocks of pixels read and write their own pixels only, which keeps the result of
    // reading the whole row first as long as the source and the destination do not overlap.
    const TRowFunctions& rows = Rows();
    const auto blocks = B == 32 ? rows.Composite32Blocks : rows.Composite24Blocks;
    const size_t n = size_t(N);
    // The block routine may be null for this depth. It is also passed over when the pixels written
    // overlap the source pixels or source alpha, or when the alpha written overlaps either of
    // them.
    if (blocks && !Overlap(D, n * bpp, S, n * bpp) && !Overlap(D, n * bpp, A, n) &&
        !(DA && (Overlap(DA, n, A, n) || Overlap(DA, n, S, n * bpp)))) {
        // The return value is the number of leading pixels finished. If it is 96 of 100, every
        // pointer moves on by 96 pixels and the code below handles the last 4.
        const int done = blocks(D, S, A, DA, Mask, MaskBit, N);
        if (done == N)
            return;
        D += size_t(done) * bpp;
        S += size_t(done) * bpp;
        A += done;
        if (DA)
            DA += done;
        // The mask advances by bits, not bytes, so Mask stays put and only the bit index moves.
        MaskBit += done;
        N -= done;
    }
    // Each thread has its own buffers, kept from row to row, so rows can be drawn on several
    // threads without sharing scratch space.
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
        // A cleared mask bit overrides the alpha, so even an opaque source pixel is left out.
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
        // With t = 1, Out is 1 and the formula becomes the ordinary blend s * Cs + (1 - s) * Cd.
        for (int i = 0; i < N; ++i)
            fd[i] = 255.0f;
    }
    // Both sides use the same byte offset, so the channel order does not matter. The fourth byte
    // of a 32-bit pixel is not loaded.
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
            // The copy takes all bpp bytes, so at 32 bits the fourth byte comes from the source,
            // whereas a blended pixel below writes three bytes and keeps the destination's fourth.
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
    // As must not be 0 when Ad may be 0, because the weights would then divide by 0; the smooth
    // rotation returns before calling with 0.
    const TCompositeWeights& w = Weights.Get(As, Ad);
    int dr, dg, db;
    uint32_t dv = 0;
    // The depth is known only at run time here, so the dispatch picks the matching pixel reader,
    // and the same is done again for the write.
    DispatchBitCount(Dest.BitCount, [&](auto bits) { dv = TPixelTraits<decltype(bits)::value>::Get(Row, X); });
    ChannelsOf(Dest, dv, dr, dg, db);
    uint32_t v = PixelOfChannels(Dest, ClampByte(CompositeChannel(w, R, dr)), ClampByte(CompositeChannel(w, G, dg)),
                                 ClampByte(CompositeChannel(w, B, db)));
    // The destination's top byte is put back, as CompositePixel does at 32 bits.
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
    // A surface that does not qualify as a mask is ignored, so the layer is drawn unmasked rather
    // than not at all.
    if (Mask && !IsMask(Mask))
        Mask = nullptr;
    int x = X, y = Y;
    TRect sr = SourceRect;
    if (!ClipCopy(x, y, sr))
        return;
    TPreparedSource src;
    if (!src.Prepare(*this, Source, SourceRect, NoPixelValue))
        return;
    // Only with merge is the destination's alpha read and updated; otherwise the destination
    // counts as opaque and its alpha plane is left alone.
    const bool merge = MergeAlpha && AlphaPlane && AlphaPlane->BitCount == 8 && AlphaPlane->Size > 0;
    // Destination box: the clipped copy, inside the image, the source and the planes.
    TClipBox box{x, y, x + (int64_t(sr.Right) - sr.Left), y + (int64_t(sr.Bottom) - sr.Top)};
    box.Limit(0, 0, Width, Height);
    // With x = 10 and sr.Left = 4, ox is -6, so destination column 12 reads source column 6. The
    // 64-bit type keeps these sums from overflowing.
    const int64_t ox = int64_t(sr.Left) - x, oy = int64_t(sr.Top) - y;  // source = dest + o
    box.LimitPlane(ox, oy, Source.Width, Source.Height);
    // Cutting the box to the alpha plane here is what lets the row code index ar without a bounds
    // check.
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
            // u and v are coordinates in Source; subtracting OffX and OffY turns them into
            // positions in the prepared pixels and their alpha.
            const uint8_t* srow = s.P.Row(v - src.OffY);
            if constexpr (B == 24 || B == 32) {
                // Whole rows when the planes cover them (they follow the image's size).
                const int64_t u0 = box.L + ox;
                // The direct path reads mask bits without bounds checks, so the whole span must
                // lie inside the mask; otherwise the loop below asks mask.Get for each pixel.
                const bool maskRow = !mask.Present || (v >= 0 && v < mask.H && u0 >= 0 && box.R + ox <= mask.W);
                // A source without an alpha plane also takes the loop below, since the direct path
                // needs a row of alpha bytes to point to.
                const bool alphaRow = salpha.Present && u0 - src.OffX >= 0 && box.R + ox - src.OffX <= salpha.W &&
                                      v - src.OffY < salpha.H;
                if (maskRow && alphaRow) {
                    // Pixel and alpha pointers are moved to the first pixel, but the mask is
                    // passed as its row start plus bit index u0, because a pixel's bit may lie
                    // inside a byte.
                    CompositeRowDirect<B>(dr + size_t(box.L) * (B / 8), srow + size_t(u0 - src.OffX) * (B / 8),
                                          salpha.P.Row(v - src.OffY) + (u0 - src.OffX), ar ? ar + box.L : nullptr,
                                          mask.Present ? mask.P.Row(v) : nullptr, u0, box.Width());
                    return;
                }
            }
            // Serves the other depths and the rows that failed the tests above, with the same
            // three cases: skip, copy or blend.
            for (int64_t i = box.L; i < box.R; ++i) {
                const int64_t u = i + ox;
                if (!mask.Get(u, v))
                    continue;
                const int as = salpha.Get(u - src.OffX, v - src.OffY);
                // Besides saving work, this keeps the pair of two zero alphas, whose Out is 0,
                // away from the division.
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
    // A NaN or infinite angle throws before the size checks, so it is reported even when there
    // would be nothing to draw.
    if (!std::isfinite(Angle))
        throw EInvalidArgument("rotation angle must be finite");
    if (ScaledWidth <= 0 || ScaledHeight <= 0 || !HasDrawablePixels(*this) || !HasDrawablePixels(Source))
        return;
    // An unturned, unscaled draw needs no resampling and goes to DrawLayer; Smooth and Background
    // have no effect in this case.
    if (int64_t(DestRect.Right) - DestRect.Left == Source.Width &&
        int64_t(DestRect.Bottom) - DestRect.Top == Source.Height && ScaledWidth == Source.Width &&
        ScaledHeight == Source.Height && Angle == 0) {
        DrawLayer(DestRect.Left, DestRect.Top, Source, TRect{0, 0, Source.Width, Source.Height}, Mask, MergeAlpha);
        return;
    }
    TRect clip;
    TPreparedSource src;
    if (!PrepareRotation(*this, DestRect, Source, NoPixelValue, Mask, clip, src))
        return;
    // The background as pixels of this surface's format (itself when none is given).
    const TDIB* back = Background && HasDrawablePixels(*Background) ? Background : nullptr;
    std::unique_ptr<TDIBSurface> backTemp;
    // A background in another format is converted so that Px can read it. If it is this surface
    // itself, a copy is made as well, so that samples see the pixels from before this draw.
    // backTemp owns the copy until the function returns.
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
    // u and v count half source pixels, hence the doubled limits: u = 7 lies in pixel 3, and a
    // source 100 wide has u from 0 to 199.
    const int64_t gw = 2 * int64_t(rot.W), gh = 2 * int64_t(rot.H);
    const TWeightTable weights;
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        using Px = TPixelTraits<B>;
        // The clip is not cut to the alpha plane, so a pixel beyond it gets null here; it is still
        // drawn, as over an opaque destination, and no alpha is stored.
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
                    // At 8 bits or fewer nothing is blended: from alpha 128 up the source pixel is
                    // copied and its alpha stored as it is, and at 127 or below the destination
                    // stays unchanged.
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
            // The limit is -1, not 0, because the block of samples starting at -1 still reaches
            // column or row 0.
            if (u < -1 || v < -1 || u >= gw || v >= gh)
                return;
            uint8_t* dr = d.Row(y);
            int sr = 0, sg = 0, sb = 0, sa = 0;
            // Bit 0 of k steps right and bit 1 steps down, giving a 2 by 2 block of half-pixel
            // samples. From u = 6 both columns fall in pixel 3; from u = 7 they fall in pixels 3
            // and 4, which then count half each.
            for (int k = 0; k < 4; ++k) {
                const int64_t cu = u + (k & 1), cv = v + (k >> 1);
                int r, g, b;
                if (cu >= 0 && cv >= 0 && cu < gw && cv < gh && mask.Get(cu >> 1, cv >> 1)) {
                    ChannelsOf(*src.Src, Px::Get(s.P.Row(cv >> 1), int(cu >> 1)), r, g, b);
                    sa += salpha.Get(cu >> 1, cv >> 1);
                } else {
                    // A sample that is off the source or masked out adds no alpha but still needs
                    // a colour. It comes from the background at the destination's own x and y, or
                    // from the destination pixel where the background does not reach.
                    const bool inBack = back && x < back->Width && y < back->Height;
                    ChannelsOf(*this, inBack ? Px::Get(bk.Row(y), x) : Px::Get(dr, x), r, g, b);
                }
                sr += r;
                sg += g;
                sb += b;
            }
            // Division drops the remainder: one opaque sample out of four gives 63, and a sum of 3
            // or less gives 0 and leaves the pixel alone. Only four samples of 255 reach 255, as
            // 1019 / 4 is 254.
            const int ma = sa / 4;
            if (ma == 0)
                return;
            uint8_t* ap = alphaAt(x, y);
            if (ma == 255) {
                uint32_t v32 = PixelOfChannels(*this, sr / 4, sg / 4, sb / 4);
                // The mean holds colour only, so the destination's top byte is carried over before
                // the pixel is overwritten.
                if constexpr (B == 32)
                    v32 |= Px::Get(dr, x) & 0xFF000000u;
                Px::Set(dr, x, v32);
                if (ap)
                    *ap = 255;
                return;
            }
            // A partly covered pixel blends the mean colour, background samples included, over the
            // present destination pixel with the mean alpha.
            const int out = CompositeChannels(*this, dr, x, sr / 4, sg / 4, sb / 4, ma, ap ? *ap : 255, weights);
            if (ap)
                *ap = uint8_t(ClampByte(out));
        });
    });
}

}  // namespace kv
