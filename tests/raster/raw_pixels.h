// Raw pixel values read and written straight through the rows, independent of the bitmap's
// own pixel services, and the 0x00RRGGBB value of a colour.
#pragma once

#include <cstdint>
#include <cstring>

#include "raster/dib.h"

namespace kvtest {

// The largest pixel value of a depth (all bits set).
inline uint32_t MaxValue(int Depth)
{
    switch (Depth) {
    case 1: return 1;
    case 4: return 15;
    case 8: return 255;
    case 15: return 0x7FFF;
    case 16: return 0xFFFF;
    case 24: return 0xFFFFFF;
    default: return 0xFFFFFFFFu;
    }
}

// Pixel X of a row of the given bits per pixel (16 covers the 15-bit layout too).
inline uint32_t RowPixel(const uint8_t* Row, int X, int Bits)
{
    switch (Bits) {
    case 1: return (Row[X >> 3] >> (7 - (X & 7))) & 1;
    case 4: return (X & 1) ? (Row[X >> 1] & 15) : (Row[X >> 1] >> 4);
    case 8: return Row[X];
    case 16: return uint32_t(Row[2 * X]) | (uint32_t(Row[2 * X + 1]) << 8);
    case 24: return uint32_t(Row[3 * X]) | (uint32_t(Row[3 * X + 1]) << 8) | (uint32_t(Row[3 * X + 2]) << 16);
    case 32: { uint32_t V; std::memcpy(&V, Row + 4 * X, 4); return V; }
    }
    return 0;
}

inline uint32_t Get(const kv::TDIB& B, int X, int Y) { return RowPixel(B.GetScanLineReadOnly(Y), X, B.BitCount); }

inline void Put(kv::TDIB& B, int X, int Y, uint32_t V)
{
    uint8_t* R = B.GetScanLine(Y);
    switch (B.BitCount) {
    case 1: {
        const uint8_t M = uint8_t(0x80 >> (X & 7));
        R[X >> 3] = uint8_t((V & 1) ? (R[X >> 3] | M) : (R[X >> 3] & ~M));
        break;
    }
    case 4:
        R[X >> 1] = (X & 1) ? uint8_t((R[X >> 1] & 0xF0) | (V & 15)) : uint8_t((R[X >> 1] & 0x0F) | ((V & 15) << 4));
        break;
    case 8: R[X] = uint8_t(V); break;
    case 16: R[2 * X] = uint8_t(V); R[2 * X + 1] = uint8_t(V >> 8); break;
    case 24: R[3 * X] = uint8_t(V); R[3 * X + 1] = uint8_t(V >> 8); R[3 * X + 2] = uint8_t(V >> 16); break;
    case 32: std::memcpy(R + 4 * X, &V, 4); break;
    }
}

inline uint32_t Rgb(int R, int G, int B) { return (uint32_t(R) << 16) | (uint32_t(G) << 8) | uint32_t(B); }

}  // namespace kvtest
