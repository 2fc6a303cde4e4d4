// TDIBSurface: copies through 1-bit masks, painting of colour with the alpha plane (with a
// per-stroke done mask), rectangle fills, tiles and colour replacement. Every routine clips
// against ClipRect inside the image (the rectangle fills against the image alone) and
// against every source, plane and mask it reads.
#include <cstring>

#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"

namespace kv {

namespace {

// A plane read or written beside the destination: its pixel of destination (x, y) is
// (x + OffX, y + OffY).
struct TPlane {
    // A SourceRect starting at column 10 and drawn at X = 3 gives OffX = 7, so destination column
    // 3 reads plane column 10. The offsets are 64-bit because the difference of two int
    // coordinates can exceed an int.
    int64_t OffX = 0, OffY = 0;
    int W = 0, H = 0;
};

// Destination box of W x H pixels at X, Y, clipped to Dest's clip and the planes.
template <size_t N>
bool ClipArea(const TDIBSurface& Dest, int64_t X, int64_t Y, int64_t W, int64_t H, const TPlane (&Planes)[N],
              TClipBox& B)
{
    // A SourceRect whose right edge lies left of its left edge arrives here as a negative width
    // and counts as nothing to draw.
    if (W <= 0 || H <= 0)
        return false;
    const TRect clip = EffectiveClip(Dest.ClipRect, Dest.Width, Dest.Height);
    // The edges are built in 64 bits, so X + W cannot overflow before the clip cuts it down.
    B = TClipBox{X, Y, X + W, Y + H};
    B.Limit(clip.Left, clip.Top, clip.Right, clip.Bottom);
    // Each plane narrows the box further, which is why the pixel loops index rows without bounds
    // tests of their own. A plane a loop reads or writes must therefore be in this list.
    for (const TPlane& p : Planes)
        B.LimitPlane(p.OffX, p.OffY, p.W, p.H);
    return !B.Empty();
}

// Accepts null, so callers can hand over AlphaPlane.get() without testing it first.
bool IsPlane8(const TDIB* M) { return M && M->BitCount == 8 && M->Size > 0; }

// M must be positive. The C++ remainder takes the sign of V, so -3 % 8 is -3 and becomes 5 here,
// which keeps a tile phase within 0 .. M - 1 for negative coordinates.
int64_t PositiveMod(int64_t V, int64_t M)
{
    const int64_t r = V % M;
    return r < 0 ? r + M : r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Masked copies.

void TDIBSurface::DrawMasked(int X, int Y, const TDIB& Source, const TDIBSurface& Mask)
{
    // Mask pixel (0, 0) lies over the top-left pixel of the source.
    DrawMaskedRect(X, Y, Source, TRect{0, 0, Source.Width, Source.Height}, Mask, 0, 0);
}

// Mask pixel (MaskX, MaskY) lies over destination (X, Y), independent of where SourceRect starts.
// The area drawn ends where the clip, the source or the mask ends, whichever comes first.
void TDIBSurface::DrawMaskedRect(int X, int Y, const TDIB& Source, const TRect& SourceRect, const TDIBSurface& Mask,
                                 int MaskX, int MaskY)
{
    if (!HasDrawablePixels(*this) || !HasDrawablePixels(Source) || !IsMask(&Mask))
        return;
    // A source in another format is converted to a temporary and the call is repeated with it. The
    // conversion can move x and y, so the mask origin moves by the same amount: if x goes from 10
    // to 14, MaskX grows by 4 and every mask bit stays over the same destination pixel.
    if (!SameStoredFormat(*this, Source)) {
        int x = X, y = Y;
        TRect r = SourceRect;
        if (auto temp = detail::ConvertedSource(*this, Source, x, y, r))
            DrawMaskedRect(x, y, *temp, r, Mask, int(int64_t(MaskX) + x - X), int(int64_t(MaskY) + y - Y));
        return;
    }
    const int64_t sox = int64_t(SourceRect.Left) - X, soy = int64_t(SourceRect.Top) - Y;
    const int64_t mox = int64_t(MaskX) - X, moy = int64_t(MaskY) - Y;
    TClipBox box;
    const TPlane planes[] = {{sox, soy, Source.Width, Source.Height}, {mox, moy, Mask.Width, Mask.Height}};
    if (!ClipArea(*this, X, Y, int64_t(SourceRect.Right) - SourceRect.Left, int64_t(SourceRect.Bottom) - SourceRect.Top,
                  planes, box))
        return;
    const TRowPtr d = WritableRows(*this);
    // Source rows are requested just for the clipped box: box.Height() rows from box.T + soy, the
    // source row that belongs to the first destination row.
    TSourceRows s(*this, Source, int(box.T + soy), box.Height());
    const TRowPtr m = ReadRows(Mask);
    DispatchBitCount(BitCount, [&](auto bits) {
        MaskedRows<decltype(bits)::value>(d, s.P, m, box, sox, soy, mox, moy);
    });
}

// Paints each pixel that is set in Mask and still clear in DoneMask, then sets its bit there, so
// overlapping calls sharing one DoneMask affect a pixel once. DoneMask and the alpha plane use
// destination coordinates, SourceAlpha uses those of Source, and Mask has its own origin. With
// KeepAlpha the colour changes but the alpha plane does not.
void TDIBSurface::DrawMaskedAlpha(int X, int Y, const TDIB& Source, const TDIBSurface* SourceAlpha,
                                  const TRect& SourceRect, const TDIBSurface& Mask, TDIBSurface& DoneMask, int MaskX,
                                  int MaskY, int Opacity, bool KeepAlpha)
{
    if (Opacity <= 0)
        return;
    // The blending below relies on a coverage of at most 255; a larger one would push the new
    // alpha past a byte.
    if (Opacity > 255)
        Opacity = 255;
    // Without an alpha plane this is a plain masked copy: Opacity affects nothing once it is above
    // 0, and SourceAlpha and DoneMask are neither read nor written.
    if (!AlphaPlane) {
        DrawMaskedRect(X, Y, Source, SourceRect, Mask, MaskX, MaskY);
        return;
    }
    if (!HasDrawablePixels(*this) || !HasDrawablePixels(Source) || !IsMask(&Mask) || !IsMask(&DoneMask) ||
        !IsPlane8(AlphaPlane.get()))
        return;
    // A source alpha that has pixels but is not 8-bit is a caller error and throws. One without
    // pixels is treated below as if none had been passed, so the opacity alone decides the
    // coverage.
    if (SourceAlpha && SourceAlpha->Size > 0 && SourceAlpha->BitCount != 8)
        throw EInvalidGraphicOperation("The source alpha must be an 8-bit image");
    if (SourceAlpha && !IsPlane8(SourceAlpha))
        SourceAlpha = nullptr;
    if (!SameStoredFormat(*this, Source)) {
        int x = X, y = Y;
        TRect r = SourceRect;
        // Taken from the original SourceRect, because r is handed to the conversion, which can
        // change it to fit the temporary image.
        const TRect part = IntersectRect(SourceRect, TRect{0, 0, Source.Width, Source.Height});
        auto temp = detail::ConvertedSource(*this, Source, x, y, r);
        if (!temp)
            return;
        std::unique_ptr<TDIBSurface> alpha;
        if (SourceAlpha) {
            alpha = std::make_unique<TDIBSurface>();
            alpha->SetAllowSwap(false);
            alpha->AssignRect(*SourceAlpha, part, false);
        }
        // The second call gets a converted source and the cut-out alpha, both addressed through r,
        // with the mask origin shifted as in DrawMaskedRect.
        DrawMaskedAlpha(x, y, *temp, alpha.get(), r, Mask, DoneMask, int(int64_t(MaskX) + x - X),
                        int(int64_t(MaskY) + y - Y), Opacity, KeepAlpha);
        return;
    }
    const int64_t sox = int64_t(SourceRect.Left) - X, soy = int64_t(SourceRect.Top) - Y;
    const int64_t mox = int64_t(MaskX) - X, moy = int64_t(MaskY) - Y;
    // The source alpha shares the source's offsets. When there is none, INT32_MAX stands in for
    // its size so that it does not narrow the box. The done mask and the alpha plane have offset 0
    // because they lie directly over the destination.
    const TPlane planes[] = {{sox, soy, Source.Width, Source.Height},
                             {sox, soy, SourceAlpha ? SourceAlpha->Width : INT32_MAX,
                              SourceAlpha ? SourceAlpha->Height : INT32_MAX},
                             {mox, moy, Mask.Width, Mask.Height},
                             {0, 0, DoneMask.Width, DoneMask.Height},
                             {0, 0, AlphaPlane->Width, AlphaPlane->Height}};
    TClipBox box;
    if (!ClipArea(*this, X, Y, int64_t(SourceRect.Right) - SourceRect.Left, int64_t(SourceRect.Bottom) - SourceRect.Top,
                  planes, box))
        return;
    const TRowPtr d = WritableRows(*this);
    const TRowPtr al = WritableRows(*AlphaPlane);
    const TRowPtr done = WritableRows(DoneMask);
    TSourceRows s(*this, Source, int(box.T + soy), box.Height());
    const TRowPtr m = ReadRows(Mask);
    const TRowPtr sa = SourceAlpha ? ReadRows(*SourceAlpha) : TRowPtr{};
    const uint32_t opacity = uint32_t(Opacity);
    const TChannelMasks masks = MasksOf(ImageChannelFormat);

    auto run = [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        using P = TPixelTraits<B>;
        for (int64_t y = box.T; y < box.B; ++y) {
            uint8_t* drow = d.Row(y);
            uint8_t* arow = al.Row(y);
            uint8_t* donerow = done.Row(y);
            const uint8_t* srow = s.P.Row(y + soy);
            const uint8_t* mrow = m.Row(y + moy);
            const uint8_t* sarow = SourceAlpha ? sa.Row(y + soy) : nullptr;
            for (int64_t x = box.L; x < box.R; ++x) {
                const int ix = int(x);
                // The done bit is tested before anything is computed, so a pixel painted earlier
                // with this DoneMask keeps both its colour and its alpha.
                if (!TBit::Get(mrow, int(x + mox)) || TBit::Get(donerow, ix))
                    continue;
                // Opacity 128 with a source alpha of 128 gives 128 * 128 / 255 = 64. A pixel whose
                // coverage comes to 0 is skipped without its done bit being set, so a later call
                // can still paint it.
                const uint32_t cov = sarow ? opacity * sarow[x + sox] / 255 : opacity;
                if (cov == 0)
                    continue;
                const uint32_t oldA = arow[ix];
                uint32_t newA = oldA;
                if (!KeepAlpha) {
                    // Coverage fills its share of what is missing to full alpha: 100 with coverage
                    // 128 becomes 100 + 128 * 155 / 255 = 177. The result cannot pass 255, so the
                    // cast loses nothing.
                    newA = oldA + cov * (255 - oldA) / 255;
                    arow[ix] = uint8_t(newA);
                }
                const uint32_t sv = P::Get(srow, int(x + sox));
                // Palette indices cannot be mixed, so the pixel is either replaced or left. The
                // decision uses the new paint's share of the resulting alpha: coverage 128 over
                // alpha 100 gives 128 * 255 / 177 = 184, which replaces the index. With KeepAlpha
                // the coverage itself is compared with 128.
                if constexpr (B <= 8) {
                    uint32_t share = cov;
                    if (!KeepAlpha)
                        share = newA == 0 ? 255 : cov * 255 / newA;
                    if (share >= 128)
                        P::Set(drow, ix, sv);
                } else {
                    // The source colour is stored unmixed at full coverage, and also where the old
                    // alpha was 0 and is being raised, since the colour beneath a fully
                    // transparent pixel should not tint the result. At 16 bits mixing also
                    // requires an opacity below 255, so a partial source alpha at full opacity
                    // affects the alpha plane but not the colour.
                    const bool blend = cov < 255 && (KeepAlpha || oldA > 0) && (B != 16 || opacity < 255);
                    if (!blend) {
                        P::Set(drow, ix, sv);
                    } else {
                        const uint32_t dv = P::Get(drow, ix);
                        if constexpr (B == 16)
                            P::Set(drow, ix, BlendMasked255(dv, sv, cov, masks));
                        else if constexpr (B == 24)
                            P::Set(drow, ix, Blend24By255(dv, sv, cov));
                        else  // 32 bits: the colour bytes as at 24 bits, the fourth byte kept
                            P::Set(drow, ix, (dv & 0xFF000000u) | Blend24By255(dv, sv, cov));
                    }
                }
                // Set even if a palette pixel kept its index, because its alpha may already have
                // been raised and must not be raised again by the next call.
                TBit::Set(donerow, ix, 1);
            }
        }
    };
    DispatchBitCount(BitCount, run);
}

// ---------------------------------------------------------------------------
// Alpha-plane painting.

namespace {

// Runs Op(alpha byte, done row or null, x) over the clipped area inside the mask.
template <class Op>
void ForAlphaArea(TDIBSurface& S, TDIB& Alpha, int X, int Y, int W, int H, const TDIBSurface* Mask,
                  TDIBSurface* Done, int MaskX, int MaskY, Op&& F)
{
    // Mask and Done are both optional: a null Mask admits the whole rectangle, and a null Done
    // lets repeated calls act on the same pixel again.
    const int64_t mox = int64_t(MaskX) - X, moy = int64_t(MaskY) - Y;
    // Absent planes get INT32_MAX as their size, so the same three-entry list serves every
    // combination of mask and done mask.
    const TPlane planes[] = {{0, 0, Alpha.Width, Alpha.Height},
                             {mox, moy, Mask ? Mask->Width : INT32_MAX, Mask ? Mask->Height : INT32_MAX},
                             {0, 0, Done ? Done->Width : INT32_MAX, Done ? Done->Height : INT32_MAX}};
    TClipBox box;
    if (!ClipArea(S, X, Y, W, H, planes, box))
        return;
    const TRowPtr a = WritableRows(Alpha);
    const TRowPtr done = Done ? WritableRows(*Done) : TRowPtr{};
    const TRowPtr m = Mask ? ReadRows(*Mask) : TRowPtr{};
    for (int64_t y = box.T; y < box.B; ++y) {
        uint8_t* arow = a.Row(y);
        uint8_t* drow = Done ? done.Row(y) : nullptr;
        const uint8_t* mrow = Mask ? m.Row(y + moy) : nullptr;
        for (int64_t x = box.L; x < box.R; ++x) {
            if (mrow && !TBit::Get(mrow, int(x + mox)))
                continue;
            // The bit is set before F runs, so a pixel counts as done even if F leaves its alpha
            // unchanged.
            if (drow) {
                if (TBit::Get(drow, int(x)))
                    continue;
                TBit::Set(drow, int(x), 1);
            }
            // F receives the alpha byte by reference and changes it in place.
            F(arow[x]);
        }
    }
}

}  // namespace

void TDIBSurface::EraseAlphaMasked(int X, int Y, int Width, int Height, const TDIBSurface* Mask,
                                   TDIBSurface& DoneMask, int MaskX, int MaskY, int Amount)
{
    // An Amount of 0 has to stop here: the shift used for scaling would otherwise still lower the
    // alpha, as 255 * 255 >> 8 is 254.
    if (!IsPlane8(AlphaPlane.get()) || Amount <= 0 || (Mask && !IsMask(Mask)) || !IsMask(&DoneMask))
        return;
    const uint32_t keep = 255 - uint32_t(std::min(Amount, 255));
    // Scales the alpha by keep / 256, rounding down. Amount 55 leaves keep = 200 and turns 255
    // into 199; Amount 255 leaves keep = 0 and clears the pixel in one pass. Because of the
    // rounding, repeated passes reach 0 instead of stalling just above it.
    ForAlphaArea(*this, *AlphaPlane, X, Y, Width, Height, Mask, &DoneMask, MaskX, MaskY,
                 [&](uint8_t& A) { A = uint8_t((A * keep) >> 8); });
}

void TDIBSurface::SetAlphaMasked(int X, int Y, int Width, int Height, const TDIBSurface* Mask, int MaskX, int MaskY,
                                 int Value)
{
    if (!IsPlane8(AlphaPlane.get()) || (Mask && !IsMask(Mask)))
        return;
    const uint8_t v = uint8_t(ClampByte(Value));
    // No done mask is needed, since storing the same value twice gives the same result.
    ForAlphaArea(*this, *AlphaPlane, X, Y, Width, Height, Mask, nullptr, MaskX, MaskY, [&](uint8_t& A) { A = v; });
}

void TDIBSurface::AddAlphaMasked(int X, int Y, int Width, int Height, const TDIBSurface* Mask, int MaskX, int MaskY,
                                 int Amount)
{
    if (!IsPlane8(AlphaPlane.get()) || Amount <= 0 || (Mask && !IsMask(Mask)))
        return;
    const uint32_t amount = uint32_t(std::min(Amount, 255));
    // Closes amount / 255 of the gap to full alpha. With amount 128, 100 becomes 177, and a second
    // call makes it 216, as no done mask holds repeats back. The division rounds down, so 254
    // stays 254 for any amount below 255.
    ForAlphaArea(*this, *AlphaPlane, X, Y, Width, Height, Mask, nullptr, MaskX, MaskY,
                 [&](uint8_t& A) { A = uint8_t(A + amount * (255u - A) / 255); });
}

namespace {

// Whether (X, Y) is inside the surface and its alpha plane. The single-pixel painters ignore
// ClipRect; a position outside the image is passed over rather than written.
bool AlphaPixelInside(const TDIBSurface& S, int X, int Y)
{
    const TDIBSurface* a = S.GetAlphaPlane();
    if (!IsPlane8(a))
        return false;
    // The alpha plane is tested separately because its size may differ from the image's, and
    // callers index both with the same X and Y.
    return X >= 0 && Y >= 0 && X < S.Width && Y < S.Height && X < a->Width && Y < a->Height;
}

}  // namespace

// Single-pixel painting with neither mask nor done mask, so every call on the same pixel builds up
// more alpha.
void TDIBSurface::PaintPixelCoverage(int X, int Y, uint32_t Value, int Coverage)
{
    if (Coverage <= 0 || !HasDrawablePixels(*this) || !AlphaPixelInside(*this, X, Y))
        return;
    const uint32_t cov = uint32_t(std::min(Coverage, 255));
    uint8_t* drow = GetScanLine(Y);
    // A reference into the plane: the old value has to be read into oldA before the new one is
    // stored through it.
    uint8_t& a = AlphaPlane->GetScanLine(Y)[X];
    const uint32_t oldA = a;
    const uint32_t newA = cov * (255 - oldA) / 255 + oldA;
    a = uint8_t(newA);
    // The new paint's part of the combined alpha, used as the colour weight. Coverage 128 over
    // alpha 100 gives 128 * 255 / 177 = 184. Over alpha 0 the new alpha equals the coverage, so
    // the share is 255 and the colour is stored unmixed even for faint paint. The test for 0
    // guards the division.
    const uint32_t share = cov >= 255 ? 255 : (newA == 0 ? 255 : cov * 255 / newA);
    const TChannelMasks masks = MasksOf(ImageChannelFormat);
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        using P = TPixelTraits<B>;
        // Palette pixels take the new index from a share of 128 upward, the same threshold as in
        // DrawMaskedAlpha.
        if constexpr (B <= 8) {
            if (share >= 128)
                P::Set(drow, X, Value);
        } else {
            if (share >= 255)
                P::Set(drow, X, Value);
            else
                P::Set(drow, X, BlendMasked255(P::Get(drow, X), Value, share, masks));
        }
    });
}

void TDIBSurface::EraseAlphaPixel(int X, int Y, int Amount)
{
    if (Amount <= 0 || !AlphaPixelInside(*this, X, Y))
        return;
    uint8_t& a = AlphaPlane->GetScanLine(Y)[X];
    // The same scaling as in EraseAlphaMasked, so single pixels and areas fade alike for equal
    // amounts.
    a = uint8_t((a * (255u - uint32_t(std::min(Amount, 255)))) >> 8);
}

void TDIBSurface::SetAlphaPixel(int X, int Y, int Value)
{
    if (!AlphaPixelInside(*this, X, Y))
        return;
    AlphaPlane->GetScanLine(Y)[X] = uint8_t(ClampByte(Value));
}

// ---------------------------------------------------------------------------
// Rectangle fills.

void TDIBSurface::FillRect(const TRect& R, uint32_t Value)
{
    if (!HasDrawablePixels(*this))
        return;
    // Clipped to the image only: ClipRect does not limit the fills.
    const TRect r = IntersectRect(R, TRect{0, 0, Width, Height});
    if (r.IsEmpty())
        return;
    const TRowPtr d = WritableRows(*this);
    const int depth = GetDIBColorDepth(*this);
    // Pixels of 15-bit depth use the low 15 bits of their 16, so the top bit is cleared: 0xFFFF
    // becomes 0x7FFF. Its two bytes then differ, and white at this depth goes through FillPixels
    // instead of the byte fill.
    const uint32_t value = BitCount == 16 && depth == 15 ? Value & 0x7FFF : Value;
    // A value whose bytes are all the same at 16, 24 or 32 bits (black, white) fills as bytes.
    const int pixelBytes = BitCount / 8;
    // Starts false for palette depths, where the loop has no further byte to compare and would
    // otherwise leave it true. At 32 bits the fourth byte counts too, so 0x00FFFFFF is not a byte
    // fill, while at 24 bits it is.
    bool sameBytes = BitCount >= 16;
    for (int k = 1; k < pixelBytes; ++k)
        sameBytes = sameBytes && uint8_t(value >> (8 * k)) == uint8_t(value);
    // k is an offset from r.Top, so the result does not depend on the order in which the rows are
    // visited.
    ForRowsInMemoryOrder(d.Step, int(r.Bottom - r.Top), [&](int k) {
        const int y = r.Top + k;
        uint8_t* row = d.Row(y);
        if (sameBytes) {
            std::memset(row + int64_t(r.Left) * pixelBytes, int(value & 0xFF),
                        size_t(int64_t(r.Right - r.Left) * pixelBytes));
            // Leaves the lambda for this row alone; the remaining rows are still filled.
            return;
        }
        DispatchBitCount(BitCount, [&](auto bits) {
            constexpr int B = decltype(bits)::value;
            FillPixels<B>(row, r.Left, r.Right, value);
        });
    });
}

void TDIBSurface::FillRectOpacity(const TRect& R, uint32_t Value, int Opacity)
{
    if (Opacity <= 0 || !HasDrawablePixels(*this))
        return;
    // Palette images fill plainly: the opacity has no effect there.
    if (Opacity >= 255 || BitCount <= 8) {
        // A full opacity needs no blending, so it takes the faster plain fill as well.
        FillRect(R, Value);
        return;
    }
    const TRect r = IntersectRect(R, TRect{0, 0, Width, Height});
    if (r.IsEmpty())
        return;
    const TRowPtr d = WritableRows(*this);
    const uint32_t o = uint32_t(Opacity);
    const TChannelMasks masks = MasksOf(ImageChannelFormat);
    // Cuts the value to the bits a pixel of this depth holds, so nothing above them enters the
    // blend.
    const uint32_t v16 = GetDIBColorDepth(*this) == 15 ? (Value & 0x7FFF) : (Value & 0xFFFF);
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        using P = TPixelTraits<B>;
        ForRowsInMemoryOrder(d.Step, int(r.Bottom - r.Top), [&](int k) {
            const int y = r.Top + k;
            uint8_t* row = d.Row(y);
            if constexpr (B <= 8) {
                // handled above
            } else if constexpr (B == 16) {
                for (int x = r.Left; x < r.Right; ++x)
                    P::Set(row, x, BlendMasked255(P::Get(row, x), v16, o, masks));
            } else if constexpr (B == 24) {
                for (int x = r.Left; x < r.Right; ++x)
                    P::Set(row, x, Blend24By255(P::Get(row, x), Value, o));
            } else {  // 32 bits: the colour bytes as at 24 bits, the fourth byte kept
                for (int x = r.Left; x < r.Right; ++x) {
                    const uint32_t dv = P::Get(row, x);
                    P::Set(row, x, (dv & 0xFF000000u) | Blend24By255(dv, Value, o));
                }
            }
        });
    });
}

void TDIBSurface::GetBoundsRect(TRect& R) const
{
    R = TRect{0, 0, Width, Height};
}

// ---------------------------------------------------------------------------
// Tiles.

void TDIBSurface::FillTiled(const TRect& R, const TDIB& Tile, int PhaseX, int PhaseY)
{
    if (!HasDrawablePixels(*this) || !HasDrawablePixels(Tile) || Tile.Width <= 0 || Tile.Height <= 0)
        return;
    // Only the part inside the clip is visited; the phase follows what is cut off.
    const TRect r = IntersectRect(R, EffectiveClip(ClipRect, Width, Height));
    if (r.IsEmpty())
        return;
    std::unique_ptr<TDIBSurface> converted;
    const TDIB* tile = &Tile;
    // A tile in another format is converted once here rather than for every piece drawn. The
    // surface used as its own tile is copied too, because drawing would overwrite tile pixels that
    // are still to be read.
    if (!SameStoredFormat(*this, Tile) || &Tile == this) {
        converted = TemporaryLike(*this, Tile.Width, Tile.Height);
        detail::ConvertedCopy(*converted, TRect{}, 0, 0, Tile, TRect{0, 0, Tile.Width, Tile.Height}, NoPixelValue);
        tile = converted.get();
    }
    const int tw = tile->Width, th = tile->Height;
    // The pattern is anchored to R, not to the clipped rectangle. If R.Top is -5 and the clip
    // starts at 0, a tile 8 high with phase 0 starts at its row 5, as if the hidden rows had been
    // drawn.
    int py = int(PositiveMod(int64_t(PhaseY) + (int64_t(r.Top) - R.Top), th));
    for (int y = r.Top; y < r.Bottom;) {
        // The first strip is shortened by the phase and later ones start at tile row 0: height 8
        // and phase 5 give strips of 3, 8, 8 and so on, the last one cut at r.Bottom.
        const int h = std::min(r.Bottom - y, th - py);
        // Computed anew for each strip, because the inner loop leaves px at 0.
        int px = int(PositiveMod(int64_t(PhaseX) + (int64_t(r.Left) - R.Left), tw));
        for (int x = r.Left; x < r.Right;) {
            const int w = std::min(r.Right - x, tw - px);
            DrawDIBRect(x, y, *tile, TRect{px, py, px + w, py + h});
            x += w;
            px = 0;
        }
        y += h;
        py = 0;
    }
}

void TileDIBWithCanvas(const TDIB& Tile, TDIBSurface& Dest, const TRect& R)
{
    if (Tile.Size <= 0 || Tile.Width <= 0 || Tile.Height <= 0 || Dest.Size <= 0)
        return;
    const TRect r = IntersectRect(R, EffectiveClip(Dest.ClipRect, Dest.Width, Dest.Height));
    if (r.IsEmpty())
        return;
    const int tw = Tile.Width, th = Tile.Height;
    // The pattern is anchored to the destination's origin, so neighbouring rectangles join without
    // a seam and clipping needs no phase correction. Row 10 with a tile 8 high starts at tile row
    // 2.
    int py = int(PositiveMod(r.Top, th));
    for (int y = r.Top; y < r.Bottom;) {
        const int h = std::min({r.Bottom - y, th - py, Dest.Height - y});
        // A strip without height would leave y where it is and the loop would not end.
        if (h <= 0)
            break;
        int px = int(PositiveMod(r.Left, tw));
        for (int x = r.Left; x < r.Right;) {
            const int w = std::min({r.Right - x, tw - px, Dest.Width - x});
            if (w <= 0)
                break;
            // Each piece is converted directly into Dest, without a temporary tile.
            detail::ConvertedCopy(Dest, Dest.ClipRect, x, y, Tile, TRect{px, py, px + w, py + h}, NoPixelValue);
            x += w;
            px = 0;
        }
        y += h;
        py = 0;
    }
}

void TileDIBToDC(const TDIB& Tile, const TDIBSurface::TTileBlitProc& Blit, int OffsetX, int OffsetY, int LimitX,
                 int LimitY, const TRect& R)
{
    if (!Blit || Tile.Size <= 0 || Tile.Width <= 0 || Tile.Height <= 0)
        return;
    const int tw = Tile.Width, th = Tile.Height;
    // Just the right and bottom edges are limited; a negative R.Left or R.Top is passed on to Blit
    // as it is.
    const int bottom = std::min(R.Bottom, LimitY), right = std::min(R.Right, LimitX);
    int py = int(PositiveMod(R.Top, th));
    // The 64-bit counter can step past the largest int at the end of the loop without overflowing.
    for (int64_t y = R.Top; y < bottom;) {
        const int h = int(std::min<int64_t>(bottom - y, th - py));
        int px = int(PositiveMod(R.Left, tw));
        for (int64_t x = R.Left; x < right;) {
            const int w = int(std::min<int64_t>(right - x, tw - px));
            // The offset is added after the tile phase is settled, so it moves the whole pattern
            // instead of sliding the pattern within the rectangle.
            Blit(int(int64_t(OffsetX) + x), int(int64_t(OffsetY) + y), TRect{px, py, px + w, py + h},
                 TDIBSurface::SRCCOPY);
            x += w;
            px = 0;
        }
        y += h;
        py = 0;
    }
}

void TDIBSurface::TileToDC(const TTileBlitProc& Blit, int LimitX, int LimitY, const TRect& R, uint32_t RasterOp,
                           int PhaseX, int PhaseY) const
{
    if (!Blit || Size <= 0 || Width <= 0 || Height <= 0)
        return;
    const int bottom = std::min(LimitY, R.Bottom), right = std::min(LimitX, R.Right);
    // The phase counts from R's corner, whereas TileDIBToDC derives it from the coordinates. A
    // PhaseY of -3 with a height of 10 starts at tile row 7.
    int py = int(PositiveMod(PhaseY, Height));
    for (int64_t y = R.Top; y < bottom;) {
        // The strip is cut at R.Bottom and not at LimitY, which just stops new strips from
        // starting. With R from 0 to 100, LimitY 50 and a height of 40, the second strip starts at
        // 40 and is passed to Blit in full, ending at 80.
        const int h = int(std::min<int64_t>(int64_t(R.Bottom) - y, Height - py));
        int px = int(PositiveMod(PhaseX, Width));
        for (int64_t x = R.Left; x < right;) {
            const int w = int(std::min<int64_t>(int64_t(R.Right) - x, Width - px));
            Blit(int(x), int(y), TRect{px, py, px + w, py + h}, RasterOp);
            x += w;
            px = 0;
        }
        y += h;
        py = 0;
    }
}

void TDIBSurface::DrawTileMasked(int X, int Y, const TDIBSurface& Mask, const TDIB& Tile)
{
    if (!HasDrawablePixels(*this) || !IsMask(&Mask) || Tile.Size <= 0)
        return;
    // The temporary has the mask's size and is tiled from its corner, so the pattern moves with X
    // and Y instead of staying fixed to the destination.
    auto temp = TemporaryLike(*this, Mask.Width, Mask.Height);
    temp->FillTiled(TRect{0, 0, Mask.Width, Mask.Height}, Tile, 0, 0);
    DrawMasked(X, Y, *temp, Mask);
}

void TDIBSurface::DrawTileMaskedAlpha(int X, int Y, const TDIBSurface& Mask, const TDIB& Tile, const TDIB* TileAlpha,
                                      TDIBSurface& DoneMask, int Opacity, bool KeepAlpha)
{
    if (Opacity <= 0 || !HasDrawablePixels(*this) || !IsMask(&Mask) || Tile.Size <= 0)
        return;
    // This depth test also applies to an alpha tile without pixels, which DrawMaskedAlpha would
    // accept.
    if (TileAlpha && TileAlpha->BitCount != 8)
        throw EInvalidGraphicOperation("The alpha tile must be an 8-bit image");
    const TRect bounds{0, 0, Mask.Width, Mask.Height};
    auto temp = TemporaryLike(*this, Mask.Width, Mask.Height);
    temp->FillTiled(bounds, Tile, 0, 0);
    std::unique_ptr<TDIBSurface> alpha;
    // An alpha tile without pixels leaves alpha null, so the opacity alone sets the coverage.
    if (TileAlpha && TileAlpha->Size > 0) {
        alpha = std::make_unique<TDIBSurface>();
        alpha->SetAllowSwap(false);
        alpha->SetSize(Mask.Width, Mask.Height, 8);
        // Colour and alpha tiles each repeat at their own size, so they stay in step just when
        // their sizes match.
        alpha->FillTiled(bounds, *TileAlpha, 0, 0);
    }
    DrawMaskedAlpha(X, Y, *temp, alpha.get(), bounds, Mask, DoneMask, 0, 0, Opacity, KeepAlpha);
}

// ---------------------------------------------------------------------------
// Colour replacement and the onion-skin blend.

void TDIBSurface::ReplaceColor(int X, int Y, const TDIBSurface* Mask, uint32_t OldValue, uint32_t NewValue)
{
    if (!HasDrawablePixels(*this) || BitCount == 1 || (Mask && !IsMask(Mask)))
        return;
    // The mask's top-left corner lies at (X, Y). Without a mask an area of the surface's own size
    // is placed there, so X = 10 on a surface 100 wide covers columns 10 to 99.
    const int64_t mox = -int64_t(X), moy = -int64_t(Y);
    const int w = Mask ? Mask->Width : Width, h = Mask ? Mask->Height : Height;
    const TPlane planes[] = {{mox, moy, w, h}};
    TClipBox box;
    if (!ClipArea(*this, X, Y, w, h, planes, box))
        return;
    const TDepthKey old = MakeDepthKey(int64_t(OldValue), BitCount);
    if (!old.Active)
        return;
    const TRowPtr d = WritableRows(*this);
    const TRowPtr m = Mask ? ReadRows(*Mask) : TRowPtr{};
    DispatchBitCount(BitCount, [&](auto bits) {
        using P = TPixelTraits<decltype(bits)::value>;
        for (int64_t y = box.T; y < box.B; ++y) {
            uint8_t* row = d.Row(y);
            const uint8_t* mrow = Mask ? m.Row(y + moy) : nullptr;
            for (int64_t x = box.L; x < box.R; ++x) {
                if (mrow && !TBit::Get(mrow, int(x + mox)))
                    continue;
                // The match is exact, with no tolerance, and NewValue must already be a pixel
                // value of this depth.
                if (P::Get(row, int(x)) == old.Value)
                    P::Set(row, int(x), NewValue);
            }
        }
    });
}

// Here this surface is the source and Dest receives the pixels. Mask is addressed in source
// coordinates, so its bit (x, y) belongs to source pixel (x, y) wherever the rectangle is drawn.
void TDIBSurface::DrawMaskedOpacity24(int X, int Y, TDIBSurface& Dest, const TDIBSurface& Mask,
                                      const TRect& SourceRect, int Opacity) const
{
    if (Opacity <= 0 || BitCount != 24 || Dest.BitCount != 24 || Size <= 0 || Dest.Size <= 0 || !IsMask(&Mask))
        return;
    // Drawing onto itself goes through a copy, so that pixels already blended are not read again
    // as source. The copy needs ClipRect as well, because the repeated call clips with the copy's
    // own rectangle.
    if (&Dest == this) {
        TDIBSurface copy;
        copy.SetAllowSwap(false);
        copy.AssignRect(*this, TRect{0, 0, Width, Height}, false);
        copy.ClipRect = ClipRect;
        copy.DrawMaskedOpacity24(X, Y, Dest, Mask, SourceRect, Opacity);
        return;
    }
    // This surface's own clip bounds the source rectangle as placed at X, Y.
    int x = X, y = Y;
    TRect sr = SourceRect;
    if (!ClipCopy(x, y, sr))
        return;
    // Taken from x, y and sr after ClipCopy, which can move them; offsets from the original
    // arguments might no longer pair the right pixels.
    const int64_t sox = int64_t(sr.Left) - x, soy = int64_t(sr.Top) - y;
    const TPlane planes[] = {{sox, soy, Width, Height}, {sox, soy, Mask.Width, Mask.Height}};
    TClipBox box;
    if (!ClipArea(Dest, x, y, int64_t(sr.Right) - sr.Left, int64_t(sr.Bottom) - sr.Top, planes, box))
        return;
    const uint32_t o = uint32_t(std::min(Opacity, 255));
    const TRowPtr d = WritableRows(Dest);
    const TRowPtr s = ReadRows(*this);
    const TRowPtr m = ReadRows(Mask);
    for (int64_t j = box.T; j < box.B; ++j) {
        uint8_t* drow = d.Row(j);
        const uint8_t* srow = s.Row(j + soy);
        const uint8_t* mrow = m.Row(j + soy);
        for (int64_t i = box.L; i < box.R; ++i) {
            const int sx = int(i + sox);
            if (!TBit::Get(mrow, sx))
                continue;
            uint8_t* dp = drow + size_t(i) * 3;
            const uint8_t* sp = srow + size_t(sx) * 3;
            // The weighted sum is divided by 256: opacity 128 with source 200 and destination 100
            // gives 38300 >> 8 = 149. Full opacity copies the bytes instead, as the shift would
            // turn 255 into 254.
            for (int k = 0; k < 3; ++k)
                dp[k] = o >= 255 ? sp[k] : uint8_t((o * sp[k] + (255 - o) * dp[k]) >> 8);
        }
    }
}

}  // namespace kv
