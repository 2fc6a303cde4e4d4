// TDIBSurface: the copy engine. Plain, keyed, opacity and alpha-plane copies and the
// converting copy between depths. Arguments are clipped once (against ClipRect inside the
// destination image and against the source), then one loop per stored bit count runs
// over the rows.
#include <cstring>
#include <vector>


#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"

namespace kv {

namespace {

// One clipped copy: W x H pixels from source (SX, SY) to destination (DX, DY).
struct TCopy {
    int DX = 0, DY = 0, SX = 0, SY = 0, W = 0, H = 0;
};

// Clips SourceRect placed at X, Y against Clip (inside the destination image) and the
// source's bounds.
bool ClipCopyBox(const TRect& Clip, int DestW, int DestH, int64_t X, int64_t Y, const TRect& SR, int SrcW, int SrcH,
                 TCopy& C)
{
    const TRect clip = EffectiveClip(Clip, DestW, DestH);
    TClipBox b{X, Y, X + (int64_t(SR.Right) - SR.Left), Y + (int64_t(SR.Bottom) - SR.Top)};
    b.Limit(clip.Left, clip.Top, clip.Right, clip.Bottom);
    const int64_t ox = int64_t(SR.Left) - X, oy = int64_t(SR.Top) - Y;
    b.LimitPlane(ox, oy, SrcW, SrcH);
    if (b.Empty())
        return false;
    C.DX = int(b.L);
    C.DY = int(b.T);
    C.SX = int(b.L + ox);
    C.SY = int(b.T + oy);
    C.W = b.Width();
    C.H = b.Height();
    return true;
}

const TRect& ClipOf(const TDIB& Dest)
{
    static const TRect none{};
    const auto* s = dynamic_cast<const TDIBSurface*>(&Dest);
    return s ? s->ClipRect : none;
}

// ---------------------------------------------------------------------------
// Bit runs (1 and 4 bits): bit positions counted from the most significant bit of byte 0.

void CopyBitRun(uint8_t* D, int64_t DBit, const uint8_t* S, int64_t SBit, int64_t N)
{
    auto getBit = [&](int64_t b) { return (S[b >> 3] >> (7 - (b & 7))) & 1; };
    auto putBit = [&](int64_t b, int v) {
        const uint8_t m = uint8_t(0x80u >> (b & 7));
        D[b >> 3] = v ? uint8_t(D[b >> 3] | m) : uint8_t(D[b >> 3] & ~m);
    };
    int64_t i = 0;
    if (((DBit ^ SBit) & 7) == 0) {
        for (; i < N && ((DBit + i) & 7) != 0; ++i)
            putBit(DBit + i, getBit(SBit + i));
        const int64_t bytes = (N - i) >> 3;
        if (bytes > 0) {
            std::memmove(D + ((DBit + i) >> 3), S + ((SBit + i) >> 3), size_t(bytes));
            i += bytes * 8;
        }
    }
    for (; i < N; ++i)
        putBit(DBit + i, getBit(SBit + i));
}

// ---------------------------------------------------------------------------
// Row loops.

void PlainRows(int Bits, TRowPtr D, TRowPtr S, const TCopy& C)
{
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        uint8_t* d = D.Row(C.DY + j);
        const uint8_t* s = S.Row(C.SY + j);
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
        for (int i = 0; i < C.W; ++i) {
            const uint32_t v = P::Get(s, C.SX + i);
            if (v != Key)
                P::Set(d, C.DX + i, v);
        }
    });
}

// Plain or keyed copy of the same stored format over a clipped box.
void CopySameFormat(TDIB& Dest, const TDIB& Source, const TCopy& C, TPixelKey Key)
{
    const TRowPtr d = WritableRows(Dest);
    TSourceRows s(Dest, Source, C.SY, C.H);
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
    if (Dest.BitCount <= 8)
        return uint32_t(GetNearestPaletteIndex(Dest.ColorTable.data(), 1 << Dest.BitCount, R, G, B));
    if (Dest.BitCount == 16)
        return Pack16(IsGreen6(Dest.ImageChannelFormat), R, G, B);
    return (uint32_t(R) << 16) | (uint32_t(G) << 8) | B;
}

// Colour of a direct-colour source pixel.
struct TDirectDecoder {
    int Bits;
    bool Green6;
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

void ConvertBox(TDIB& Dest, const TDIB& Source, const TCopy& C, TPixelKey Key)
{
    const int sb = Source.BitCount, db = Dest.BitCount;
    const TDepthKey key = MakeDepthKey(Key, sb);
    if (sb <= 8) {
        const int count = 1 << sb;
        if (sb == db && std::memcmp(Source.ColorTable.data(), Dest.ColorTable.data(), size_t(count) * 4) == 0) {
            CopySameFormat(Dest, Source, C, Key);
            return;
        }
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
    bool cached = false;
    uint32_t lastIn = 0, lastOut = 0;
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
        const uint8_t* cells = DitherRow(Level, C.DY + j);
        for (int i = 0; i < C.W; ++i) {
            const int dx = C.DX + i;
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
            P::Set(d, C.DX + i, BlendMasked255(P::Get(d, C.DX + i), sv, A, M));
        }
    });
}

#if KV_X86_AVX2
// AVX2 versions of the hot rows, chosen at run time; the same arithmetic in 16-bit lanes.
__attribute__((target("avx2"))) size_t BlendBytes255AVX2(uint8_t* d, const uint8_t* s, size_t N, uint32_t A)
{
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
    const __m256i va = _mm256_set1_epi16(int16_t(A)), vna = _mm256_set1_epi16(int16_t(255 - A));
    auto half = [&](__m256i dv, __m256i sv) __attribute__((target("avx2"))) {
        const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(dv, vna), _mm256_mullo_epi16(sv, va));
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)), 8);
    };
    size_t i = 0;
    for (; i + 32 <= N; i += 32) {
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i lo = half(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero));
        const __m256i hi = half(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

__attribute__((target("avx2"))) inline __m256i Blend32x8(__m256i D, __m256i S, __m256i WDLo, __m256i WSLo,
                                                         __m256i WDHi, __m256i WSHi)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(D, zero), WDLo),
                                                          _mm256_mullo_epi16(_mm256_unpacklo_epi8(S, zero), WSLo)),
                                         8);
    const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(D, zero), WDHi),
                                                          _mm256_mullo_epi16(_mm256_unpackhi_epi8(S, zero), WSHi)),
                                         8);
    return _mm256_and_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(0x00FFFFFF));
}

__attribute__((target("avx2"))) int Opacity32RowAVX2(uint32_t* d, const uint32_t* s, int W, TDepthKey Key,
                                                     uint32_t A)
{
    const __m256i wd = _mm256_set1_epi16(int16_t(255 - A)), ws = _mm256_set1_epi16(int16_t(A));
    const __m256i key = _mm256_set1_epi32(int32_t(Key.Value));
    int i = 0;
    for (; i + 8 <= W; i += 8) {
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        __m256i r = Blend32x8(dv, sv, wd, ws, wd, ws);
        if (Key.Active)
            r = _mm256_blendv_epi8(r, dv, _mm256_cmpeq_epi32(sv, key));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), r);
    }
    return i;
}

__attribute__((target("avx2"))) int Alpha32RowAVX2(uint32_t* d, const uint32_t* s, const uint8_t* a, int W)
{
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255), c255 = _mm256_set1_epi16(255);
    int i = 0;
    for (; i + 8 <= W; i += 8) {
        uint64_t a8;
        std::memcpy(&a8, a + i, 8);
        if (a8 == 0)
            continue;
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (a8 == ~uint64_t(0)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i a32 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(a8)));
        const __m256i a2 = _mm256_or_si256(a32, _mm256_slli_epi32(a32, 16));
        const __m256i wsLo = _mm256_unpacklo_epi32(a2, a2), wsHi = _mm256_unpackhi_epi32(a2, a2);
        const __m256i r =
            Blend32x8(dv, sv, _mm256_sub_epi16(c255, wsLo), wsLo, _mm256_sub_epi16(c255, wsHi), wsHi);
        __m256i out = _mm256_blendv_epi8(r, sv, _mm256_cmpeq_epi32(a32, full));
        out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi32(a32, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
    }
    return i;
}

// 24-bit alpha-plane row, 16 pixels (48 bytes) a step: the weight of each byte is its
// pixel's alpha (or e = alpha x Opacity shr 8 below full opacity), spread by a byte shuffle.
// Returns the pixels done.
__attribute__((target("avx2"))) int Alpha24RowAVX2(uint8_t* d, const uint8_t* s, const uint8_t* a, int W, int Opacity)
{
    alignas(16) static const uint8_t spread[3][16] = {
        {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
        {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
        {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15},
    };
    const bool full = Opacity >= 255;
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1), c255 = _mm_set1_epi16(255);
    const __m128i op = _mm_set1_epi16(int16_t(Opacity));
    int i = 0;
    for (; i + 16 <= W; i += 16) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        if (!full) {
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(w, zero), op), 8);
            const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(w, zero), op), 8);
            w = _mm_packus_epi16(lo, hi);
        }
        const int isZero = _mm_movemask_epi8(_mm_cmpeq_epi8(w, zero));
        if (isZero == 0xFFFF)
            continue;
        uint8_t* dp = d + size_t(i) * 3;
        const uint8_t* sp = s + size_t(i) * 3;
        if (full && _mm_movemask_epi8(_mm_cmpeq_epi8(w, ones)) == 0xFFFF) {
            std::memcpy(dp, sp, 48);
            continue;
        }
        for (int v = 0; v < 3; ++v) {
            const __m128i wv = _mm_shuffle_epi8(w, _mm_load_si128(reinterpret_cast<const __m128i*>(spread[v])));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + v * 16));
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + v * 16));
            const __m128i wlo = _mm_unpacklo_epi8(wv, zero), whi = _mm_unpackhi_epi8(wv, zero);
            const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), wlo),
                                                            _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero),
                                                                            _mm_sub_epi16(c255, wlo))),
                                              8);
            const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), whi),
                                                            _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero),
                                                                            _mm_sub_epi16(c255, whi))),
                                              8);
            __m128i r = _mm_packus_epi16(lo, hi);
            if (full)
                r = _mm_blendv_epi8(r, sv, _mm_cmpeq_epi8(wv, ones));
            r = _mm_blendv_epi8(r, dv, _mm_cmpeq_epi8(wv, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + v * 16), r);
        }
    }
    return i;
}
#endif

// Per byte ((255 - a) * d + a * s) div 255 over N bytes. For x <= 255 * 255,
// x div 255 = (x + 1 + (x shr 8)) shr 8, which stays within 16 bits.
void BlendBytes255(uint8_t* __restrict d, const uint8_t* __restrict s, size_t N, uint32_t A)
{
    const uint32_t na = 255 - A;
    size_t i = 0;
#if KV_X86_AVX2
    if (HasAVX2())
        i = BlendBytes255AVX2(d, s, N, A);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i va = _mm_set1_epi16(int16_t(A)), vna = _mm_set1_epi16(int16_t(na));
    auto half = [&](__m128i dv, __m128i sv) {
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(dv, vna), _mm_mullo_epi16(sv, va));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    };
    for (; i + 16 <= N; i += 16) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i lo = half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < N; ++i) {
        const uint32_t x = na * d[i] + A * s[i];
        d[i] = uint8_t((x + 1 + (x >> 8)) >> 8);
    }
}

void Opacity24Rows(TRowPtr D, TRowPtr S, const TCopy& C, TDepthKey Key, uint32_t A)
{
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        uint8_t* d = D.Row(C.DY + j) + size_t(C.DX) * 3;
        const uint8_t* s = S.Row(C.SY + j) + size_t(C.SX) * 3;
        if (!Key.Active) {
            BlendBytes255(d, s, size_t(C.W) * 3, A);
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

#if defined(__SSE2__)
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
#endif

void Opacity32Row(uint32_t* __restrict d, const uint32_t* __restrict s, int W, TDepthKey Key, uint32_t A)
{
    int i = 0;
#if KV_X86_AVX2
    if (HasAVX2())
        i = Opacity32RowAVX2(d, s, W, Key, A);
#endif
#if defined(__SSE2__)
    const __m128i wd = _mm_set1_epi16(int16_t(255 - A)), ws = _mm_set1_epi16(int16_t(A));
    const __m128i key = _mm_set1_epi32(int32_t(Key.Value));
    for (; i + 4 <= W; i += 4) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i r = Blend32x4(dv, sv, wd, ws, wd, ws);
        if (Key.Active) {
            const __m128i keep = _mm_cmpeq_epi32(sv, key);
            r = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, r));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
#endif
    for (; i < W; ++i) {
        const uint32_t sv = s[i];
        if (!Key.Active || sv != Key.Value)
            d[i] = Blend32(d[i], sv, A);
    }
}

void Opacity32Rows(TRowPtr D, TRowPtr S, const TCopy& C, TDepthKey Key, uint32_t A)
{
    // Rows are 4-byte aligned and 32-bit pixels are whole double words; the source never
    // shares memory with the destination (see TSourceRows).
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        auto* d = reinterpret_cast<uint32_t*>(D.Row(C.DY + j)) + C.DX;
        auto* s = reinterpret_cast<const uint32_t*>(S.Row(C.SY + j)) + C.SX;
        Opacity32Row(d, s, C.W, Key, A);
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
        const uint8_t* a = Al.Row(C.SY + j) + C.SX;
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
        int start = 0;
#if KV_X86_AVX2
        if (HasAVX2())
            start = Alpha24RowAVX2(d, s, a, C.W, Opacity);
#endif
        if (Opacity >= 255) {
            for (int i = start; i < C.W; ++i) {
                // Runs of 8 transparent or opaque pixels: skipped or copied as a block.
                if ((i & 7) == 0 && i + 8 <= C.W) {
                    uint64_t a8;
                    std::memcpy(&a8, a + i, 8);
                    if (a8 == 0 || a8 == ~uint64_t(0)) {
                        if (a8)
                            std::memcpy(d + size_t(i) * 3, s + size_t(i) * 3, 24);
                        i += 7;
                        continue;
                    }
                }
                const uint32_t al = a[i];
                if (al == 0)
                    continue;
                uint8_t* dp = d + size_t(i) * 3;
                const uint8_t* sp = s + size_t(i) * 3;
                if (al == 255) {
                    dp[0] = sp[0];
                    dp[1] = sp[1];
                    dp[2] = sp[2];
                } else {
                    for (int k = 0; k < 3; ++k)
                        dp[k] = uint8_t((sp[k] * al + dp[k] * (255 - al)) >> 8);
                }
            }
        } else {
            for (int i = start; i < C.W; ++i) {
                const uint32_t e = (uint32_t(a[i]) * uint32_t(Opacity)) >> 8;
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

void Alpha32Row(uint32_t* __restrict d, const uint32_t* __restrict s, const uint8_t* __restrict a, int W)
{
    int i = 0;
#if KV_X86_AVX2
    if (HasAVX2())
        i = Alpha32RowAVX2(d, s, a, W);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi32(255), c255 = _mm_set1_epi16(255);
    for (; i + 4 <= W; i += 4) {
        uint32_t a4;
        std::memcpy(&a4, a + i, 4);
        if (a4 == 0)
            continue;
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (a4 == 0xFFFFFFFFu) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
            continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // Alpha of each pixel in a 32-bit lane, then in both 16-bit halves of it.
        const __m128i a32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a4)), zero), zero);
        const __m128i a2 = _mm_or_si128(a32, _mm_slli_epi32(a32, 16));
        const __m128i wsLo = _mm_unpacklo_epi32(a2, a2), wsHi = _mm_unpackhi_epi32(a2, a2);
        const __m128i r = Blend32x4(dv, sv, _mm_sub_epi16(c255, wsLo), wsLo, _mm_sub_epi16(c255, wsHi), wsHi);
        const __m128i isZero = _mm_cmpeq_epi32(a32, zero), isFull = _mm_cmpeq_epi32(a32, full);
        __m128i out = _mm_or_si128(_mm_and_si128(isFull, sv), _mm_andnot_si128(isFull, r));
        out = _mm_or_si128(_mm_and_si128(isZero, dv), _mm_andnot_si128(isZero, out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
#endif
    for (; i < W; ++i) {
        const uint32_t al = a[i];
        if (al == 0)
            continue;
        d[i] = al == 255 ? s[i] : Blend32(d[i], s[i], al);
    }
}

void Alpha32Rows(TRowPtr D, TRowPtr S, TRowPtr Al, const TCopy& C)
{
    ForRowsInMemoryOrder(D.Step, C.H, [&](int j) {
        auto* d = reinterpret_cast<uint32_t*>(D.Row(C.DY + j)) + C.DX;
        auto* s = reinterpret_cast<const uint32_t*>(S.Row(C.SY + j)) + C.SX;
        const uint8_t* a = Al.Row(C.SY + j) + C.SX;
        Alpha32Row(d, s, a, C.W);
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// Clipping.

bool ClipCopyRect(const TDIBSurface& Surface, const TRect& Clip, int& X, int& Y, TRect& SourceRect)
{
    const TRect clip = EffectiveClip(Clip, Surface.Width, Surface.Height);
    int64_t x = X, y = Y;
    int64_t l = SourceRect.Left, t = SourceRect.Top, r = SourceRect.Right, b = SourceRect.Bottom;
    if (x < clip.Left) {
        l += clip.Left - x;
        x = clip.Left;
    }
    if (clip.Right < r + x - l)
        r = clip.Right + l - x;
    if (y < clip.Top) {
        t += clip.Top - y;
        y = clip.Top;
    }
    if (clip.Bottom < b + y - t)
        b = clip.Bottom + t - y;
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
    CopyInto(*this, ClipRect, X, Y, Source, SourceRect, Key);
}

void TDIBSurface::DrawConverted(int X, int Y, const TDIB& Source, TPixelKey Key)
{
    // Clipped to the image; only a palette source of this depth with this colour table,
    // which is a plain or keyed copy, keeps to ClipRect.
    const bool sameTable = Source.BitCount <= 8 && Source.BitCount == BitCount &&
                           std::memcmp(Source.ColorTable.data(), ColorTable.data(), (size_t(4) << BitCount)) == 0;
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
    const TRect part = IntersectRect(SourceRect, TRect{0, 0, Source.Width, Source.Height});
    if (!HasDrawablePixels(Source) || part.IsEmpty())
        return nullptr;
    X = int(std::clamp<int64_t>(int64_t(X) + part.Left - SourceRect.Left, INT32_MIN, INT32_MAX));
    Y = int(std::clamp<int64_t>(int64_t(Y) + part.Top - SourceRect.Top, INT32_MIN, INT32_MAX));
    auto temp = TemporaryLike(Dest, part.Width(), part.Height());
    CopyInto(*temp, TRect{}, 0, 0, Source, part, NoPixelValue);
    const auto* surface = dynamic_cast<const TDIBSurface*>(&Source);
    if (surface && surface->HasAlphaPlane()) {
        // Bytes the source's plane does not cover are transparent.
        temp->CreateAlphaPlane();
        temp->ClearAlphaPlane();
        CopyInto(*temp->GetAlphaPlane(), TRect{}, 0, 0, *surface->GetAlphaPlane(), part, NoPixelValue);
    }
    SourceRect = TRect{0, 0, part.Width(), part.Height()};
    return temp;
}

}  // namespace detail

void TDIBSurface::DrawOpacity(int X, int Y, const TDIBSurface& Source, const TRect& SourceRect, TPixelKey Key,
                              int Opacity)
{
    if (Opacity == 0)
        return;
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
        int x = X, y = Y;
        TRect r = SourceRect;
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
    switch (BitCount) {
        case 1: DitherRows<1>(d, s.P, c, key, DitherLevel(Opacity)); break;
        case 4: DitherRows<4>(d, s.P, c, key, DitherLevel(Opacity)); break;
        case 8: DitherRows<8>(d, s.P, c, key, DitherLevel(Opacity)); break;
        case 16: Opacity16Rows(d, s.P, c, key, a, MasksOf(ImageChannelFormat)); break;
        case 24: Opacity24Rows(d, s.P, c, key, a); break;
        case 32: Opacity32Rows(d, s.P, c, key, a); break;
        default: break;
    }
}

void TDIBSurface::DrawAlpha(int X, int Y, const TDIBSurface& Source, const TRect& SourceRect, int Opacity)
{
    if (Opacity == 0)
        return;
    if (Opacity < 0 || Opacity > 255)
        Opacity = 255;
    if (!Source.HasAlphaPlane()) {
        DrawOpacity(X, Y, Source, SourceRect, NoPixelValue, Opacity);
        return;
    }
    if (!HasDrawablePixels(*this) || !HasDrawablePixels(Source))
        return;
    if (!SameStoredFormat(*this, Source)) {
        int x = X, y = Y;
        TRect r = SourceRect;
        if (auto temp = detail::ConvertedSource(*this, Source, x, y, r))
            DrawAlpha(x, y, *temp, r, Opacity);
        return;
    }
    const TDIBSurface& alpha = *Source.GetAlphaPlane();
    if (alpha.BitCount != 8 || alpha.Size <= 0)
        return;
    TCopy c;
    if (!ClipCopyBox(ClipRect, Width, Height, X, Y, SourceRect, std::min(Source.Width, alpha.Width),
                     std::min(Source.Height, alpha.Height), c))
        return;
    const TRowPtr d = WritableRows(*this);
    TSourceRows s(*this, Source, c.SY, c.H);
    const TRowPtr al = ReadRows(alpha);
    switch (BitCount) {
        case 1: AlphaPaletteRows<1>(d, s.P, al, c); break;
        case 4: AlphaPaletteRows<4>(d, s.P, al, c); break;
        case 8: AlphaPaletteRows<8>(d, s.P, al, c); break;
        case 16: Alpha16Rows(d, s.P, al, c, MasksOf(ImageChannelFormat)); break;
        case 24: Alpha24Rows(d, s.P, al, c, Opacity); break;
        case 32: Alpha32Rows(d, s.P, al, c); break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Rectangle copies of whole surfaces.

void TDIBSurface::AssignRect(const TDIBSurface& Source, const TRect& R, bool WithAlpha)
{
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
    auto side = [](int64_t v) { return int(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    SetSize(side(w), side(h), GetDIBColorDepth(Source));
    if (Size <= 0) {
        FreeAlphaPlane();
        return;
    }
    ColorTable = Source.ColorTable;
    ApplyColorTable();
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
        if (partial || R.Right > sa.Width || R.Bottom > sa.Height)
            zero(*AlphaPlane);
        CopyInto(*AlphaPlane, TRect{}, 0, 0, *Source.GetAlphaPlane(), R, NoPixelValue);
    } else {
        FreeAlphaPlane();
    }
}

void TDIBSurface::Crop(const TRect& R)
{
    AssignRect(*this, R, true);
}

}  // namespace kv
