// Blend arithmetic of the pixel loops, and the ordered dither that stands for opacity on
// palette images.
#pragma once

#include <cstdint>

#include "raster/dibformat.h"

namespace kv {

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

}  // namespace kv
