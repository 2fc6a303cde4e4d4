// TDIBSurface: the copy engine. Plain, keyed, opacity and alpha-plane copies and the
// converting copy between depths. Arguments are clipped once (against ClipRect inside the
// destination image and against the source), then one loop per stored bit count runs
// over the rows.
#include <algorithm>
#include <cstring>
#include <vector>


#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"
#include "raster/rows.h"

namespace kv {

namespace {

// One clipped copy: W x H pixels from source (SX, SY) to destination (DX, DY).
struct TCopy {
    // The default box is empty. ClipCopyBox fills it in just before returning true, so a false
    // result leaves the caller's box untouched.
    int DX = 0, DY = 0, SX = 0, SY = 0, W = 0, H = 0;
};

// Clips SourceRect placed at X, Y against Clip (inside the destination image) and the
// source's bounds.
bool ClipCopyBox(const TRect& Clip, int DestW, int DestH, int64_t X, int64_t Y, const TRect& SR, int SrcW, int SrcH,
                 TCopy& C)
{
    const TRect clip = EffectiveClip(Clip, DestW, DestH);
    // The box is kept in destination coordinates and in 64 bits, so a position near the int limit
    // plus a wide rectangle cannot wrap round.
    TClipBox b{X, Y, X + (int64_t(SR.Right) - SR.Left), Y + (int64_t(SR.Bottom) - SR.Top)};
    b.Limit(clip.Left, clip.Top, clip.Right, clip.Bottom);
    // Adding ox, oy to a destination coordinate gives the source coordinate. With SR.Left = 10 and
    // X = 4, ox is 6, so destination column 4 reads source column 10.
    const int64_t ox = int64_t(SR.Left) - X, oy = int64_t(SR.Top) - Y;
    b.LimitPlane(ox, oy, SrcW, SrcH);
    if (b.Empty())
        return false;
    C.DX = int(b.L);
    C.DY = int(b.T);
    // The source position follows from the clipped destination edge. With X = -3, SR.Left = 0 and
    // a clip starting at 0, L is 0 and ox is 3, so copying starts at source column 3.
    C.SX = int(b.L + ox);
    C.SY = int(b.T + oy);
    C.W = b.Width();
    C.H = b.Height();
    return true;
}

const TRect& ClipOf(const TDIB& Dest)
{
    // A TDIB that is not a TDIBSurface has no ClipRect of its own. The empty rectangle is static
    // because the function returns a reference, which must outlive the call.
    static const TRect none{};
    const auto* s = dynamic_cast<const TDIBSurface*>(&Dest);
    return s ? s->ClipRect : none;
}

// ---------------------------------------------------------------------------
// Bit runs (1 and 4 bits): bit positions counted from the most significant bit of byte 0.

void CopyBitRun(uint8_t* D, int64_t DBit, const uint8_t* S, int64_t SBit, int64_t N)
{
    // Bit 0 is the 0x80 bit of byte 0. Bit 10 lies in byte 1 and is shifted right by 5.
    auto getBit = [&](int64_t b) { return (S[b >> 3] >> (7 - (b & 7))) & 1; };
    auto putBit = [&](int64_t b, int v) {
        // The byte is read, changed in one bit and written back, so neighbouring pixels outside
        // the run keep their values.
        const uint8_t m = uint8_t(0x80u >> (b & 7));
        D[b >> 3] = v ? uint8_t(D[b >> 3] | m) : uint8_t(D[b >> 3] & ~m);
    };
    int64_t i = 0;
    // Whole bytes can be moved only if both runs start at the same place within a byte. Starts 3
    // and 11 qualify, since 3 ^ 11 is 8 and its low three bits are zero.
    if (((DBit ^ SBit) & 7) == 0) {
        // Copies single bits until the destination reaches a byte boundary, which the source then
        // reaches too. A start at bit 3 takes five steps, or fewer if N runs out.
        for (; i < N && ((DBit + i) & 7) != 0; ++i)
            putBit(DBit + i, getBit(SBit + i));
        const int64_t bytes = (N - i) >> 3;
        if (bytes > 0) {
            std::memmove(D + ((DBit + i) >> 3), S + ((SBit + i) >> 3), size_t(bytes));
            i += bytes * 8;
        }
    }
    // Finishes the bits after the last whole byte. If the two starts differ within their bytes, i
    // is still 0 and this loop copies the entire run.
    for (; i < N; ++i)
        putBit(DBit + i, getBit(SBit + i));
}

// ---------------------------------------------------------------------------
// Row loops.

void PlainRows(int Bits, TRowPtr D, TRowPtr S, const TCopy& C)
{
    // Both rows are worked out from j alone, so the result does not depend on the order in which
    // rows are visited.
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        uint8_t* d = D.Row(C.DY + j);
        const uint8_t* s = S.Row(C.SY + j);
        // Below 8 bits a box may begin or end inside a byte, so positions and width are turned
        // into bits. At 4 bits, DX = 3 becomes bit 12, the low half of byte 1.
        if (Bits < 8)
            CopyBitRun(d, int64_t(C.DX) * Bits, s, int64_t(C.SX) * Bits, int64_t(C.W) * Bits);
        else
            std::memmove(d + PixelByteOffset(Bits, C.DX), s + PixelByteOffset(Bits, C.SX),
                         PixelByteOffset(Bits, C.W));
    });
}

template <int B>
void KeyedRows(TRowPtr D, TRowPtr S, const TCopy& C, uint32_t Key)
{
    using P = TPixelTraits<B>;
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        uint8_t* d = D.Row(C.DY + j);
        const uint8_t* s = S.Row(C.SY + j);
        // From 8 bits up a pixel fills whole bytes, so the row function can take the row from its
        // first pixel. Smaller depths need the partial bytes at the ends handled separately.
        if constexpr (B >= 8) {
            Rows().KeyedCopy(d + PixelByteOffset(B, C.DX), s + PixelByteOffset(B, C.SX), C.W, B, Key);
        } else {
            auto pixels = [&](int From, int To) {
                for (int i = From; i < To; ++i) {
                    const uint32_t v = P::Get(s, C.SX + i);
                    if (v != Key)
                        P::Set(d, C.DX + i, v);
                }
            };
            // Pixels at the same place within their bytes go a byte at a time between the
            // partial bytes at either end.
            constexpr int perByte = 8 / B;
            // If the pixels sit at different places within their bytes, no whole byte matches and
            // the row goes pixel by pixel. A negative difference works as well, because its
            // remainder is still non-zero.
            if ((C.DX - C.SX) % perByte != 0) {
                pixels(0, C.W);
                return;
            }
            // Pixels before the first whole destination byte. At 1 bit with DX = 5 this is (8 - 5)
            // % 8 = 3. The outer remainder gives 0 rather than 8 when DX is already aligned, and
            // min covers a box that ends inside that byte.
            const int lead = std::min(C.W, (perByte - C.DX % perByte) % perByte);
            // With W = 20, lead = 3 and 8 pixels to a byte, 17 / 8 gives 2 whole bytes, and the
            // tail below starts at pixel 19.
            const int bytes = (C.W - lead) / perByte;
            pixels(0, lead);
            if (bytes > 0)
                Rows().KeyedCopyPacked(d + (C.DX + lead) / perByte, s + (C.SX + lead) / perByte, size_t(bytes), B,
                                       Key);
            pixels(lead + bytes * perByte, C.W);
        }
    });
}

// Plain or keyed copy of the same stored format over a clipped box.
void CopySameFormat(TDIB& Dest, const TDIB& Source, const TCopy& C, TPixelKey Key)
{
    const TRowPtr d = WritableRows(Dest);
    // Gives source rows that do not share memory with Dest, so a surface copied onto itself does
    // not read pixels already overwritten. The rows are still addressed by source row number, from
    // C.SY on.
    TSourceRows s(Dest, Source, C.SY, C.H);
    // Source and destination have the same stored format here, so the destination's depth is also
    // right for a key given as a source value.
    const TDepthKey key = MakeDepthKey(Key, Dest.BitCount);
    if (!key.Active) {
        PlainRows(Dest.BitCount, d, s.P, C);
        return;
    }
    DispatchBitCount(Dest.BitCount, [&](auto bits) { KeyedRows<decltype(bits)::value>(d, s.P, C, key.Value); });
}

// ---------------------------------------------------------------------------
// Converting copy.

// Writes Map(source value) for every source pixel that is not the key.
template <int SB, int DB, class MapFn>
void MapRows(TRowPtr D, TRowPtr S, const TCopy& C, TDepthKey Key, MapFn&& Map)
{
    using SP = TPixelTraits<SB>;
    using DP = TPixelTraits<DB>;
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        uint8_t* d = D.Row(C.DY + j);
        const uint8_t* s = S.Row(C.SY + j);
        for (int i = 0; i < C.W; ++i) {
            // The key is compared with the raw source value, before mapping. Two source values
            // that map to the same destination pixel are therefore still told apart.
            const uint32_t v = SP::Get(s, C.SX + i);
            if (Key.Active && v == Key.Value)
                continue;
            DP::Set(d, C.DX + i, Map(v));
        }
    });
}

// A colour (8-bit channels) as a pixel of Dest's depth.
uint32_t PackFor(const TDIB& Dest, uint8_t R, uint8_t G, uint8_t B)
{
    // Palette destinations store the index of the nearest entry among the 2, 16 or 256 that the
    // depth allows.
    if (Dest.BitCount <= 8)
        return uint32_t(GetNearestPaletteIndex(Dest.ColorTable.data(), 1 << Dest.BitCount, R, G, B));
    if (Dest.BitCount == 16)
        return Pack16(IsGreen6(Dest.ImageChannelFormat), R, G, B);
    // 24 and 32 bits share one layout with the top byte zero: R = 0x12, G = 0x34, B = 0x56 gives
    // 0x123456.
    return (uint32_t(R) << 16) | (uint32_t(G) << 8) | B;
}

// Colour of a direct-colour source pixel.
struct TDirectDecoder {
    int Bits;
    bool Green6;
    // Matters for 16-bit pixels alone; the other branch takes three full 8-bit channels and
    // ignores the top byte.
    bool Fill;
    void operator()(uint32_t P, uint8_t& R, uint8_t& G, uint8_t& B) const
    {
        if (Bits == 16) {
            Unpack16(P, Green6, Fill, R, G, B);
        } else {
            R = uint8_t(P >> 16);
            G = uint8_t(P >> 8);
            B = uint8_t(P);
        }
    }
};

// Chooses among three ways: a lookup table for palette sources, a raw copy where the stored pixels
// already mean the same, and otherwise decoding and packing pixel by pixel.
void ConvertBox(TDIB& Dest, const TDIB& Source, const TCopy& C, TPixelKey Key)
{
    const int sb = Source.BitCount, db = Dest.BitCount;
    const TDepthKey key = MakeDepthKey(Key, sb);
    if (sb <= 8) {
        const int count = 1 << sb;
        // Equal depth is not enough for a raw copy, since the same index may stand for another
        // colour. The comparison covers all entries of the depth, 64 bytes at 4 bits.
        if (sb == db && std::memcmp(Source.ColorTable.data(), Dest.ColorTable.data(), size_t(count) * 4) == 0) {
            CopySameFormat(Dest, Source, C, Key);
            return;
        }
        // Each source index is converted once, so the nearest-colour search runs at most 256 times
        // instead of once per pixel. Only the first count entries are filled, and an sb-bit value
        // cannot index past them.
        uint32_t table[256];
        for (int i = 0; i < count; ++i) {
            const TRGBQuad& q = Source.ColorTable[size_t(i)];
            table[i] = PackFor(Dest, q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        const TRowPtr d = WritableRows(Dest);
        TSourceRows s(Dest, Source, C.SY, C.H);
        DispatchBitCount(sb, [&](auto sbits) {
            DispatchBitCount(db, [&](auto dbits) {
                MapRows<decltype(sbits)::value, decltype(dbits)::value>(d, s.P, C, key,
                                                                        [&](uint32_t v) { return table[v]; });
            });
        });
        return;
    }
    if (db > 8 && SameStoredFormat(Dest, Source)) {
        CopySameFormat(Dest, Source, C, Key);
        return;
    }
    // Channels are unpacked as the surface's own depth changes do, without low-bit filling;
    // only a keyed copy into direct colours fills the low bits of non-zero channels.
    const TDirectDecoder decode{sb, IsGreen6(Source.ImageChannelFormat), db > 8 && Key >= 0};
    const TRowPtr d = WritableRows(Dest);
    TSourceRows s(Dest, Source, C.SY, C.H);
    // The flag is needed because 0 is a valid pixel value. Without it a first pixel of 0 would
    // match the initial lastIn and return 0, which in a palette destination may be some other
    // colour than black.
    bool cached = false;
    uint32_t lastIn = 0, lastOut = 0;
    // Remembers the last conversion, so a run of equal pixels is packed once. The state lives
    // outside the row loop and carries over from one row to the next.
    auto map = [&](uint32_t v) {
        if (cached && v == lastIn)
            return lastOut;
        uint8_t r, g, b;
        decode(v, r, g, b);
        lastIn = v;
        lastOut = PackFor(Dest, r, g, b);
        cached = true;
        return lastOut;
    };
    DispatchBitCount(sb, [&](auto sbits) {
        // Palette sources have returned above, so no loops are built for them here.
        if constexpr (decltype(sbits)::value > 8) {
            DispatchBitCount(db, [&](auto dbits) {
                MapRows<decltype(sbits)::value, decltype(dbits)::value>(d, s.P, C, key, map);
            });
        }
    });
}

// Plain or keyed copy from SourceRect at X, Y into Dest within Clip; a source of another
// stored format, and with Convert any source, goes through the colour conversion.
void CopyInto(TDIB& Dest, const TRect& Clip, int X, int Y, const TDIB& Source, const TRect& SR, TPixelKey Key,
              bool Convert = false)
{
    if (!HasDrawablePixels(Dest) || !HasDrawablePixels(Source))
        return;
    TCopy c;
    if (!ClipCopyBox(Clip, Dest.Width, Dest.Height, X, Y, SR, Source.Width, Source.Height, c))
        return;
    // Without Convert, equal stored formats copy raw values, and palette indices go over without
    // the colour tables being compared.
    if (!Convert && SameStoredFormat(Dest, Source))
        CopySameFormat(Dest, Source, c, Key);
    else
        ConvertBox(Dest, Source, c, Key);
}

// ---------------------------------------------------------------------------
// Opacity rows.

// Palette depths: ordered dither at Level, fixed to the destination grid.
template <int B>
void DitherRows(TRowPtr D, TRowPtr S, const TCopy& C, TDepthKey Key, int Level)
{
    using P = TPixelTraits<B>;
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        uint8_t* d = D.Row(C.DY + j);
        const uint8_t* s = S.Row(C.SY + j);
        // The pattern row comes from the destination row and the cell from the destination column,
        // not from the box. Neighbouring copies at one Level therefore join without a seam.
        const uint8_t* cells = DitherRow(Level, C.DY + j);
        for (int i = 0; i < C.W; ++i) {
            const int dx = C.DX + i;
            // A pixel is either copied whole or left alone, because averaging two palette indices
            // would give an unrelated colour. The pattern repeats every 4 columns, so column 7
            // uses cell 3.
            if (!cells[dx & 3])
                continue;
            const uint32_t v = P::Get(s, C.SX + i);
            if (Key.Active && v == Key.Value)
                continue;
            P::Set(d, dx, v);
        }
    });
}

void Opacity16Rows(TRowPtr D, TRowPtr S, const TCopy& C, TDepthKey Key, uint32_t A, const TChannelMasks& M)
{
    using P = TPixelTraits<16>;
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        uint8_t* d = D.Row(C.DY + j);
        const uint8_t* s = S.Row(C.SY + j);
        for (int i = 0; i < C.W; ++i) {
            const uint32_t sv = P::Get(s, C.SX + i);
            if (Key.Active && sv == Key.Value)
                continue;
            // The blend reads the present destination pixel, so drawing the same source twice
            // moves the result closer to the source.
            P::Set(d, C.DX + i, BlendMasked255(P::Get(d, C.DX + i), sv, A, M));
        }
    });
}

void Opacity24Rows(TRowPtr D, TRowPtr S, const TCopy& C, TDepthKey Key, uint32_t A)
{
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        // Both pointers already stand on the first pixel of the box, so the code below indexes
        // from 0 without adding DX or SX.
        uint8_t* d = D.Row(C.DY + j) + size_t(C.DX) * 3;
        const uint8_t* s = S.Row(C.SY + j) + size_t(C.SX) * 3;
        if (!Key.Active) {
            // Without a key all channels are treated alike and the row is blended as plain bytes,
            // 30 of them for 10 pixels. A key must be compared with all three bytes of a pixel
            // together.
            Rows().BlendBytes255(d, s, size_t(C.W) * 3, A);
            return;
        }
        for (int i = 0; i < C.W; ++i) {
            const uint32_t sv = TPixelTraits<24>::Get(s, i);
            if (sv == Key.Value)
                continue;
            TPixelTraits<24>::Set(d, i, Blend24By255(TPixelTraits<24>::Get(d, i), sv, A));
        }
    });
}

void Opacity32Rows(TRowPtr D, TRowPtr S, const TCopy& C, TDepthKey Key, uint32_t A)
{
    // Rows are 4-byte aligned and 32-bit pixels are whole double words; the source never
    // shares memory with the destination (see TSourceRows).
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        // DX is added after the cast, so it counts whole pixels and not bytes.
        auto* d = reinterpret_cast<uint32_t*>(D.Row(C.DY + j)) + C.DX;
        auto* s = reinterpret_cast<const uint32_t*>(S.Row(C.SY + j)) + C.SX;
        Rows().Opacity32(d, s, C.W, Key.Active, Key.Value, A);
    });
}

// ---------------------------------------------------------------------------
// Alpha-plane rows. Al gives the alpha row of source row y.

template <int B>
void AlphaPaletteRows(TRowPtr D, TRowPtr S, TRowPtr Al, const TCopy& C)
{
    using P = TPixelTraits<B>;
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        uint8_t* d = D.Row(C.DY + j);
        const uint8_t* s = S.Row(C.SY + j);
        // The alpha plane lies over the source, so it is read at source coordinates, one byte per
        // pixel.
        const uint8_t* a = Al.Row(C.SY + j) + C.SX;
        // Palette pixels cannot be mixed, so alpha acts as a threshold: 127 leaves the destination
        // as it is, 128 copies the source.
        for (int i = 0; i < C.W; ++i)
            if (a[i] >= 128)
                P::Set(d, C.DX + i, P::Get(s, C.SX + i));
    });
}

void Alpha16Rows(TRowPtr D, TRowPtr S, TRowPtr Al, const TCopy& C, const TChannelMasks& M)
{
    using P = TPixelTraits<16>;
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        uint8_t* d = D.Row(C.DY + j);
        const uint8_t* s = S.Row(C.SY + j);
        const uint8_t* a = Al.Row(C.SY + j) + C.SX;
        for (int i = 0; i < C.W; ++i) {
            const uint32_t al = a[i];
            if (al == 0)
                continue;
            const uint32_t sv = P::Get(s, C.SX + i);
            // Alpha 255 bypasses the blend and stores the source value exactly.
            P::Set(d, C.DX + i, al == 255 ? sv : BlendMasked256(P::Get(d, C.DX + i), sv, al, M));
        }
    });
}

void Alpha24Rows(TRowPtr D, TRowPtr S, TRowPtr Al, const TCopy& C, int Opacity)
{
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        uint8_t* d = D.Row(C.DY + j) + size_t(C.DX) * 3;
        const uint8_t* s = S.Row(C.SY + j) + size_t(C.SX) * 3;
        const uint8_t* a = Al.Row(C.SY + j) + C.SX;
        const TRowFunctions& rows = Rows();
        // The block function is optional. Where present, it returns how many pixels from the left
        // it has finished; the loops below do the rest, or the full row from 0.
        const int start = rows.Alpha24Blocks ? rows.Alpha24Blocks(d, s, a, C.W, Opacity) : 0;
        if (Opacity >= 255) {
            for (int i = start; i < C.W; ++i) {
                // Runs of 8 transparent or opaque pixels: skipped or copied as a block.
                if ((i & 7) == 0 && i + 8 <= C.W) {
                    // The eight alpha bytes are loaded through memcpy because a + i need not be
                    // aligned for a 64-bit read.
                    uint64_t a8;
                    std::memcpy(&a8, a + i, 8);
                    // All bits clear means eight alphas of 0, all bits set means eight of 255. A
                    // mixed block falls through to the single-pixel code.
                    if (a8 == 0 || a8 == ~uint64_t(0)) {
                        if (a8)
                            std::memcpy(d + size_t(i) * 3, s + size_t(i) * 3, 24);
                        // Together with the loop's own ++i this moves on by 8 pixels.
                        i += 7;
                        continue;
                    }
                }
                const uint32_t al = a[i];
                // Skipping is more than a saving. The blend divides by 256 while its weights add
                // up to 255, so alpha 0 would still turn a destination value of 200 into 199.
                if (al == 0)
                    continue;
                uint8_t* dp = d + size_t(i) * 3;
                const uint8_t* sp = s + size_t(i) * 3;
                // Opaque pixels are copied for the same reason: the formula below would give 200 *
                // 255 >> 8 = 199.
                if (al == 255) {
                    dp[0] = sp[0];
                    dp[1] = sp[1];
                    dp[2] = sp[2];
                } else {
                    // With source 200, destination 100 and alpha 128, this gives (25600 + 12700)
                    // >> 8 = 149.
                    for (int k = 0; k < 3; ++k)
                        dp[k] = uint8_t((sp[k] * al + dp[k] * (255 - al)) >> 8);
                }
            }
        } else {
            for (int i = start; i < C.W; ++i) {
                // Combined weight of alpha and Opacity. Alpha 255 at Opacity 128 gives 32640 >> 8
                // = 127. Opacity is at most 254 here, so e never exceeds 253 and needs no opaque
                // case.
                const uint32_t e = (uint32_t(a[i]) * uint32_t(Opacity)) >> 8;
                // A weight of 0 must leave the pixel alone, since the blend would darken it
                // slightly.
                if (e == 0)
                    continue;
                uint8_t* dp = d + size_t(i) * 3;
                const uint8_t* sp = s + size_t(i) * 3;
                for (int k = 0; k < 3; ++k)
                    dp[k] = uint8_t((dp[k] * (255 - e) + sp[k] * e) >> 8);
            }
        }
    });
}

void Alpha32Rows(TRowPtr D, TRowPtr S, TRowPtr Al, const TCopy& C)
{
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        auto* d = reinterpret_cast<uint32_t*>(D.Row(C.DY + j)) + C.DX;
        auto* s = reinterpret_cast<const uint32_t*>(S.Row(C.SY + j)) + C.SX;
        const uint8_t* a = Al.Row(C.SY + j) + C.SX;
        Rows().Alpha32(d, s, a, C.W);
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// Clipping.

bool ClipCopyRect(const TDIBSurface& Surface, const TRect& Clip, int& X, int& Y, TRect& SourceRect)
{
    // Limits the copy to the clip alone. The source's own bounds are unknown here, so SourceRect
    // may still reach outside the source afterwards.
    const TRect clip = EffectiveClip(Clip, Surface.Width, Surface.Height);
    int64_t x = X, y = Y;
    int64_t l = SourceRect.Left, t = SourceRect.Top, r = SourceRect.Right, b = SourceRect.Bottom;
    // Moving the destination start right moves the source start by the same amount. X = -5 with
    // source columns 0 to 20 and a clip from 0 gives x = 0, l = 5.
    if (x < clip.Left) {
        l += clip.Left - x;
        x = clip.Left;
    }
    // r + x - l is the destination's right edge. Continuing that example with clip.Right = 10, the
    // edge is 15, so r becomes 15 and the width 10. This must follow the left adjustment, which
    // changes both x and l.
    if (clip.Right < r + x - l)
        r = clip.Right + l - x;
    if (y < clip.Top) {
        t += clip.Top - y;
        y = clip.Top;
    }
    if (clip.Bottom < b + y - t)
        b = clip.Bottom + t - y;
    // Decided on the 64-bit values, before narrowing. The arguments are written back even when
    // nothing remains and the result is false.
    const bool any = l < r && t < b;
    auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    X = fit(x);
    Y = fit(y);
    SourceRect = TRect{fit(l), fit(t), fit(r), fit(b)};
    return any;
}

bool TDIBSurface::ClipCopy(int& X, int& Y, TRect& SourceRect) const
{
    return ClipCopyRect(*this, ClipRect, X, Y, SourceRect);
}

// ---------------------------------------------------------------------------
// Plain and keyed copies.

void BlitDIBRect(TDIB& Dest, int X, int Y, const TDIB& Source, const TRect& SourceRect)
{
    CopyInto(Dest, ClipOf(Dest), X, Y, Source, SourceRect, NoPixelValue);
}

void TDIBSurface::DrawDIBRect(int X, int Y, const TDIB& Source, const TRect& SourceRect)
{
    BlitDIBRect(*this, X, Y, Source, SourceRect);
}

void TDIBSurface::DrawDIB(int X, int Y, const TDIB& Source)
{
    DrawDIBRect(X, Y, Source, TRect{0, 0, Source.Width, Source.Height});
}

void TDIBSurface::DrawTransparent(int X, int Y, const TDIB& Source, const TRect& SourceRect, TPixelKey Key)
{
    // Key is a raw value in the source's own format. If the formats differ, the remaining pixels
    // are converted to this surface's format.
    CopyInto(*this, ClipRect, X, Y, Source, SourceRect, Key);
}

void TDIBSurface::DrawConverted(int X, int Y, const TDIB& Source, TPixelKey Key)
{
    // Clipped to the image; only a palette source of this depth with this colour table,
    // which is a plain or keyed copy, keeps to ClipRect.
    const bool sameTable = Source.BitCount <= 8 && Source.BitCount == BitCount &&
                           std::memcmp(Source.ColorTable.data(), ColorTable.data(), (size_t(4) << BitCount)) == 0;
    // An empty rectangle limits the copy to the image alone. Passing true sends even a source of
    // the same stored format through ConvertBox, which matches palette pixels by colour when the
    // tables differ.
    CopyInto(*this, sameTable ? ClipRect : TRect{}, X, Y, Source, TRect{0, 0, Source.Width, Source.Height}, Key,
             true);
}

// ---------------------------------------------------------------------------
// Opacity and alpha copies.

namespace detail {

void ConvertedCopy(TDIB& Dest, const TRect& Clip, int X, int Y, const TDIB& Source, const TRect& SourceRect,
                   int64_t Key)
{
    CopyInto(Dest, Clip, X, Y, Source, SourceRect, Key, true);
}

std::unique_ptr<TDIBSurface> ConvertedSource(const TDIBSurface& Dest, const TDIB& Source, int& X, int& Y,
                                             TRect& SourceRect)
{
    // Cutting the rectangle to the source first keeps the temporary no larger than the pixels that
    // exist. A null result means nothing is left to draw, and the caller's arguments are then
    // unchanged.
    const TRect part = IntersectRect(SourceRect, TRect{0, 0, Source.Width, Source.Height});
    if (!HasDrawablePixels(Source) || part.IsEmpty())
        return nullptr;
    // Cutting off columns on the left shifts the target by the same number: SourceRect.Left = -4
    // and X = 10 give 14.
    X = int(std::clamp<int64_t>(int64_t(X) + part.Left - SourceRect.Left, INT32_MIN, INT32_MAX));
    Y = int(std::clamp<int64_t>(int64_t(Y) + part.Top - SourceRect.Top, INT32_MIN, INT32_MAX));
    auto temp = TemporaryLike(Dest, part.Width(), part.Height());
    CopyInto(*temp, TRect{}, 0, 0, Source, part, NoPixelValue);
    const auto* surface = dynamic_cast<const TDIBSurface*>(&Source);
    if (surface && surface->HasAlphaPlane()) {
        // Bytes the source's plane does not cover are transparent.
        temp->CreateAlphaPlane();
        temp->ClearAlphaPlane();
        // The plane is copied with the same part rectangle as the colours, so both stay aligned in
        // the temporary.
        CopyInto(*temp->GetAlphaPlane(), TRect{}, 0, 0, *surface->GetAlphaPlane(), part, NoPixelValue);
    }
    // The caller goes on with the temporary in place of Source, whose pixels now start at 0, 0.
    SourceRect = TRect{0, 0, part.Width(), part.Height()};
    return temp;
}

}  // namespace detail

void TDIBSurface::DrawOpacity(int X, int Y, const TDIBSurface& Source, const TRect& SourceRect, TPixelKey Key,
                              int Opacity)
{
    if (Opacity == 0)
        return;
    // Values outside 1 to 254 count as fully opaque. Palette depths also switch to a plain copy
    // once the dither level passes 14.
    if (Opacity < 0 || Opacity > 254 || (BitCount <= 8 && DitherLevel(Opacity) > 14)) {
        DrawTransparent(X, Y, Source, SourceRect, Key);
        return;
    }
    if (!HasDrawablePixels(*this) || !HasDrawablePixels(Source))
        return;
    if (!SameStoredFormat(*this, Source)) {
        // Keys are raw source values: they cannot be told apart after a conversion.
        if (MakeDepthKey(Key, Source.BitCount).Active)
            throw EInvalidGraphicOperation("Opacity copy with a transparent value needs a source of the same format");
        // Works on local copies because ConvertedSource rewrites position and rectangle to fit the
        // temporary.
        int x = X, y = Y;
        TRect r = SourceRect;
        // The second call relies on the temporary having this surface's stored format; it then
        // passes the format test and draws directly.
        if (auto temp = detail::ConvertedSource(*this, Source, x, y, r))
            DrawOpacity(x, y, *temp, r, NoPixelValue, Opacity);
        return;
    }
    TCopy c;
    if (!ClipCopyBox(ClipRect, Width, Height, X, Y, SourceRect, Source.Width, Source.Height, c))
        return;
    const TRowPtr d = WritableRows(*this);
    TSourceRows s(*this, Source, c.SY, c.H);
    const TDepthKey key = MakeDepthKey(Key, BitCount);
    const uint32_t a = uint32_t(Opacity);
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        if constexpr (B <= 8)
            DitherRows<B>(d, s.P, c, key, DitherLevel(Opacity));
        else if constexpr (B == 16)
            Opacity16Rows(d, s.P, c, key, a, MasksOf(ImageChannelFormat));
        else if constexpr (B == 24)
            Opacity24Rows(d, s.P, c, key, a);
        else
            Opacity32Rows(d, s.P, c, key, a);
    });
}

void TDIBSurface::DrawAlpha(int X, int Y, const TDIBSurface& Source, const TRect& SourceRect, int Opacity)
{
    if (Opacity == 0)
        return;
    // Any other value out of range, negative ones included, means full opacity.
    if (Opacity < 0 || Opacity > 255)
        Opacity = 255;
    // Without a plane all pixels weigh the same, which is an opacity copy; 255 ends there as a
    // plain copy.
    if (!Source.HasAlphaPlane()) {
        DrawOpacity(X, Y, Source, SourceRect, NoPixelValue, Opacity);
        return;
    }
    if (!HasDrawablePixels(*this) || !HasDrawablePixels(Source))
        return;
    if (!SameStoredFormat(*this, Source)) {
        int x = X, y = Y;
        TRect r = SourceRect;
        // The temporary brings a converted copy of the alpha plane along, so the second call takes
        // the alpha path again.
        if (auto temp = detail::ConvertedSource(*this, Source, x, y, r))
            DrawAlpha(x, y, *temp, r, Opacity);
        return;
    }
    const TDIBSurface& alpha = *Source.GetAlphaPlane();
    // The row loops read one alpha byte per pixel, so a plane of any other depth or without data
    // draws nothing.
    if (alpha.BitCount != 8 || alpha.Size <= 0)
        return;
    TCopy c;
    // The plane may be smaller than the source. Taking the smaller size keeps reads inside both:
    // with a source 100 wide and a plane 80 wide, columns 80 to 99 are not drawn.
    if (!ClipCopyBox(ClipRect, Width, Height, X, Y, SourceRect, std::min(Source.Width, alpha.Width),
                     std::min(Source.Height, alpha.Height), c))
        return;
    const TRowPtr d = WritableRows(*this);
    TSourceRows s(*this, Source, c.SY, c.H);
    const TRowPtr al = ReadRows(alpha);
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        if constexpr (B <= 8)
            AlphaPaletteRows<B>(d, s.P, al, c);
        else if constexpr (B == 16)
            Alpha16Rows(d, s.P, al, c, MasksOf(ImageChannelFormat));
        else if constexpr (B == 24)
            Alpha24Rows(d, s.P, al, c, Opacity);
        else
            Alpha32Rows(d, s.P, al, c);
    });
}

// ---------------------------------------------------------------------------
// Rectangle copies of whole surfaces.

void TDIBSurface::AssignRect(const TDIBSurface& Source, const TRect& R, bool WithAlpha)
{
    // SetSize below would replace the pixels before they were read, so a copy from itself goes
    // through a temporary. WithAlpha takes effect in the first step; the second passes true and
    // keeps whatever plane the temporary has.
    if (&Source == this) {
        TDIBSurface temp;
        temp.SetAllowSwap(false);
        temp.AssignRect(*this, R, WithAlpha);
        AssignRect(temp, TRect{0, 0, temp.Width, temp.Height}, true);
        return;
    }
    if (Source.BitCount == 0) {  // a source without pixels gives an empty surface
        Clear();
        return;
    }
    const int64_t w = int64_t(R.Right) - R.Left, h = int64_t(R.Bottom) - R.Top;
    // An inverted rectangle gives a side of 0, and one wider than an int can hold is capped
    // instead of wrapping.
    auto side = [](int64_t v) { return int(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    SetSize(side(w), side(h), GetDIBColorDepth(Source));
    if (Size <= 0) {
        FreeAlphaPlane();
        return;
    }
    // The colour table comes over with the pixels, because the copy below moves raw palette
    // indices that mean nothing without it.
    ColorTable = Source.ColorTable;
    ApplyColorTable();
    // True if R reaches outside the source. CopyInto leaves those pixels unwritten, so the surface
    // is zeroed first; R from -2 to 8 leaves two zero columns at the left.
    const bool partial = R.Left < 0 || R.Top < 0 || R.Right > Source.Width || R.Bottom > Source.Height;
    auto zero = [](TDIB& B) {
        const TRowPtr p = WritableRows(B);
        for (int y = 0; y < B.Height; ++y)
            std::memset(p.Row(y), 0, size_t(B.WidthBytes));
    };
    if (partial)
        zero(*this);
    CopyInto(*this, TRect{}, 0, 0, Source, R, NoPixelValue);
    if (WithAlpha && Source.HasAlphaPlane()) {
        CreateAlphaPlane();
        const TDIBSurface& sa = *Source.GetAlphaPlane();
        // The plane is tested against its own size, as it may be smaller than the image. Pixels it
        // does not cover get alpha 0 and are transparent.
        if (partial || R.Right > sa.Width || R.Bottom > sa.Height)
            zero(*AlphaPlane);
        CopyInto(*AlphaPlane, TRect{}, 0, 0, *Source.GetAlphaPlane(), R, NoPixelValue);
    } else {
        // Drops a plane left from the earlier contents, which would not belong to the new pixels.
        FreeAlphaPlane();
    }
}

void TDIBSurface::Crop(const TRect& R)
{
    // AssignRect handles a surface as its own source. R may also reach past the image, which
    // enlarges it with zero pixels.
    AssignRect(*this, R, true);
}

}  // namespace kv
