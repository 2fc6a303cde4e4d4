// Per-depth pixel access, the packing of direct-colour channels and the one row decoder and
// encoder between pixels and colours.
//
// Pixel loops are written once as templates over TPixelTraits<Bits> and instantiated per
// stored bit count through DispatchBitCount, so each depth gets its own specialised loop.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "raster/dibformat.h"

namespace kv {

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

// True for the bit counts that have pixels: 1, 4, 8, 16, 24 and 32.
constexpr bool IsPixelBitCount(int Bits)
{
    return Bits == 1 || Bits == 4 || Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32;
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
// Colours of direct-colour pixels, exactly as the surface converts them.

// The 16-bit layouts have their fields here and nowhere else: every conversion of a 15- or
// 16-bit pixel to or from channels goes through SplitFields and JoinFields.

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

// A 5-5-5 (Green6 false) or 5-6-5 word to 8-bit channels: its fields shifted up to 8 bits;
// FillLowBits sets the low bits of every non-zero channel (31 -> 255, 1 -> 15).
constexpr void Unpack16(uint32_t P, bool Green6, bool FillLowBits, uint8_t& R, uint8_t& G, uint8_t& B)
{
    int r, g, b;
    SplitFields(Green6 ? 16 : 15, P, r, g, b);
    const int gs = Green6 ? 2 : 3;
    r <<= 3;
    g <<= gs;
    b <<= 3;
    if (FillLowBits) {
        if (b) b |= 7;
        if (r) r |= 7;
        if (g) g |= (1 << gs) - 1;
    }
    R = uint8_t(r);
    G = uint8_t(g);
    B = uint8_t(b);
}

// 8-bit channels to a 5-5-5 or 5-6-5 word, truncating.
constexpr uint32_t Pack16(bool Green6, uint32_t R, uint32_t G, uint32_t B)
{
    return JoinFields(Green6 ? 16 : 15, int(R >> 3), int(G >> (Green6 ? 2 : 3)), int(B >> 3));
}


// ---------------------------------------------------------------------------
// Single pixels and whole rows at a bit count known only at run time.

// Pixel X of a row of Bits per pixel (0 for a bit count without pixels).
inline uint32_t GetPixelOf(int Bits, const uint8_t* Row, int X)
{
    uint32_t v = 0;
    DispatchBitCount(Bits, [&](auto bits) { v = TPixelTraits<decltype(bits)::value>::Get(Row, X); });
    return v;
}

inline void SetPixelOf(int Bits, uint8_t* Row, int X, uint32_t V)
{
    DispatchBitCount(Bits, [&](auto bits) { TPixelTraits<decltype(bits)::value>::Set(Row, X, V); });
}

// What turns a row's pixels into colours (0x00RRGGBB) and back: the bit count, the 16-bit
// layout and, at palette depths, the colour table as values (2^Bits entries).
struct TRowFormat {
    int Bits = 0;
    bool Green6 = false;
    const uint32_t* Lut = nullptr;
};

inline TRowFormat MakeRowFormat(int Bits, const TChannelFormat& Format, const uint32_t* Lut = nullptr)
{
    return {Bits, Bits == 16 && IsGreen6(Format), Lut};
}

// The colour table as 0x00RRGGBB values, for TRowFormat::Lut.
inline void ColorTableValues(const TColorTable& Table, uint32_t* Lut)
{
    for (size_t i = 0; i < Table.size(); ++i)
        Lut[i] = RGBQuadValue(Table[i]);
}

// The colour of one pixel value: the table entry at palette depths, the fields shifted up
// at 16 bits (low bits 0), the low three bytes above.
template <int Bits>
inline uint32_t ColorOfValue(uint32_t V, const TRowFormat& F)
{
    if constexpr (Bits <= 8) {
        return F.Lut[V];
    } else if constexpr (Bits == 16) {
        uint8_t r, g, b;
        Unpack16(V, F.Green6, false, r, g, b);
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    } else {
        return V & 0xFFFFFFu;
    }
}

// The pixel value of a colour at 16, 24 or 32 bits (16 bits truncate, 32 bits get a fourth
// byte of 0).
template <int Bits>
inline uint32_t ValueOfColor(uint32_t C, const TRowFormat& F)
{
    static_assert(Bits >= 16, "palette depths map colours through their table");
    if constexpr (Bits == 16)
        return Pack16(F.Green6, (C >> 16) & 0xFF, (C >> 8) & 0xFF, C & 0xFF);
    else
        return C & 0xFFFFFFu;
}

// Pixels X0 .. X0 + Width - 1 of a row as colours.
template <int Bits>
void DecodeRow(const uint8_t* Row, int X0, int Width, const TRowFormat& F, uint32_t* Out)
{
    using P = TPixelTraits<Bits>;
    for (int x = 0; x < Width; ++x)
        Out[x] = ColorOfValue<Bits>(P::Get(Row, X0 + x), F);
}

// Writes colours into the first Width pixels of a 16-, 24- or 32-bit row.
template <int Bits>
void EncodeRow(uint8_t* Row, int Width, const TRowFormat& F, const uint32_t* In)
{
    using P = TPixelTraits<Bits>;
    for (int x = 0; x < Width; ++x)
        P::Set(Row, x, ValueOfColor<Bits>(In[x], F));
}

// DecodeRow at F.Bits; a bit count without pixels gives black.
inline void DecodeRowAt(const uint8_t* Row, int Width, const TRowFormat& F, uint32_t* Out)
{
    if (!DispatchBitCount(F.Bits, [&](auto bits) { DecodeRow<decltype(bits)::value>(Row, 0, Width, F, Out); }))
        std::fill(Out, Out + Width, 0u);
}

// EncodeRow at F.Bits (16, 24 or 32; nothing at other bit counts).
inline void EncodeRowAt(uint8_t* Row, int Width, const TRowFormat& F, const uint32_t* In)
{
    DispatchBitCount(F.Bits, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        if constexpr (B >= 16)
            EncodeRow<B>(Row, Width, F, In);
    });
}

// The raw values of pixels X0 .. X0 + Width - 1 of a row (palette indexes at 1, 4 and 8 bits).
template <int Bits, class T>
void GetRawRow(const uint8_t* Row, int X0, int Width, T* Out)
{
    for (int x = 0; x < Width; ++x)
        Out[x] = T(TPixelTraits<Bits>::Get(Row, X0 + x));
}

// Sets pixels X0 .. X1 - 1 of a row to V: whole bytes at a time where the depth packs
// several pixels in one.
template <int Bits>
void FillPixels(uint8_t* Row, int64_t X0, int64_t X1, uint32_t V)
{
    using P = TPixelTraits<Bits>;
    int64_t x = X0;
    if constexpr (Bits == 1 || Bits == 4) {
        constexpr int perByte = 8 / Bits;
        for (; x < X1 && (x % perByte); ++x)
            P::Set(Row, int(x), V);
        const int64_t bytes = (X1 - x) / perByte;
        if (bytes > 0) {
            const int fill = Bits == 1 ? ((V & 1) ? 0xFF : 0x00) : int((V & 15) * 17);
            std::memset(Row + x / perByte, fill, size_t(bytes));
            x += bytes * perByte;
        }
    } else if constexpr (Bits == 8) {
        if (x < X1)
            std::memset(Row + x, int(V & 0xFF), size_t(X1 - x));
        return;
    }
    for (; x < X1; ++x)
        P::Set(Row, int(x), V);
}

}  // namespace kv
