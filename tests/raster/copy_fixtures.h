// Small surfaces for the raster tests: pixel access by depth, patterns, surfaces built from
// a formula or a list of values, palettes, and a snapshot of all pixel values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"
#include "tests/raster/raw_pixels.h"

namespace kvtest {

using namespace kv;

inline const int AllDepths[] = {1, 4, 8, 15, 16, 24, 32};

inline uint32_t Px(const TDIB& S, int X, int Y)
{
    uint32_t v = 0;
    DispatchBitCount(S.BitCount, [&](auto b) { v = TPixelTraits<decltype(b)::value>::Get(S.GetScanLineReadOnly(Y), X); });
    return v;
}

inline void SetPx(TDIB& S, int X, int Y, uint32_t V)
{
    DispatchBitCount(S.BitCount, [&](auto b) { TPixelTraits<decltype(b)::value>::Set(S.GetScanLine(Y), X, V); });
}

// A pseudo-random value of the depth, different for each position and seed.
inline uint32_t Pattern(int Depth, int X, int Y, uint32_t Seed)
{
    uint32_t h = uint32_t(X) * 0x9E3779B1u ^ uint32_t(Y) * 0x85EBCA77u ^ Seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h & MaxValue(Depth);
}

// A surface of the depth, every byte of its rows 0, then the pattern when Seed is not 0.
inline void MakeSurface(TDIBSurface& S, int W, int H, int Depth, uint32_t Seed = 0)
{
    S.SetSize(W, H, Depth);
    for (int y = 0; y < H; ++y)
        std::fill_n(S.GetScanLine(y), S.WidthBytes, uint8_t(0));
    if (Seed)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                SetPx(S, x, y, Pattern(Depth, x, y, Seed));
}

inline void FillValue(TDIB& S, uint32_t V)
{
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            SetPx(S, x, y, V);
}

// A surface whose pixel (x, y) is F(x, y) cut to the depth, its bytes first 0; palette
// depths get a table of distinct colours.
inline void Make(TDIBSurface& S, int Depth, int W, int H, const std::function<uint32_t(int, int)>& F)
{
    S.SetSize(W, H, Depth);
    std::memset(S.GetBits(), 0, size_t(S.Size));
    if (Depth <= 8) {
        for (int i = 0; i < 256; ++i)
            S.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
        S.ApplyColorTable();
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            S.SetPixel(x, y, F(x, y) & MaxValue(Depth));
}

// A surface whose pixels are Pixels, row by row (repeated as needed; 0 when there are none),
// the padding of its rows 0.
inline void MakeImage(TDIBSurface& S, int Depth, int W, int H, const std::vector<uint32_t>& Pixels)
{
    S.SetAllowSwap(false);
    S.SetSize(W, H, Depth);
    for (int Y = 0; Y < H; ++Y) {
        std::fill(S.GetScanLine(Y), S.GetScanLine(Y) + S.WidthBytes, uint8_t(0));
        for (int X = 0; X < W; ++X)
            S.SetPixel(X, Y, Pixels.empty() ? 0 : Pixels[size_t(Y * W + X) % Pixels.size()]);
    }
}

// The colour table from 0x00RRGGBB values; entries beyond those given repeat the last one,
// so they never win a nearest match.
inline void SetPalette(TDIBSurface& S, std::initializer_list<uint32_t> Colors)
{
    size_t i = 0;
    uint32_t last = 0;
    for (uint32_t c : Colors) {
        S.ColorTable[i++] = TRGBQuad{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
        last = c;
    }
    for (; i < 256; ++i)
        S.ColorTable[i] = TRGBQuad{uint8_t(last), uint8_t(last >> 8), uint8_t(last >> 16), 0};
    S.ApplyColorTable();
}

inline std::vector<uint32_t> Pixels(const TDIB& S)
{
    std::vector<uint32_t> v;
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            v.push_back(Px(S, x, y));
    return v;
}

// A 1-bit mask with the black / white table, bit set where Inside(x, y).
template <class F>
inline void MakeMask(TDIBSurface& M, int W, int H, F&& Inside)
{
    MakeSurface(M, W, H, 1);
    M.ColorTable[0] = TRGBQuad{0, 0, 0, 0};
    M.ColorTable[1] = TRGBQuad{255, 255, 255, 0};
    M.ApplyColorTable();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            SetPx(M, x, y, Inside(x, y) ? 1 : 0);
}

// Rectangles partly or wholly outside small images, extreme values included.
inline const TRect OddRects[] = {
    {-5, -5, 3, 3},      {5, 5, 40, 40},      {-100, 2, -90, 4},   {2, 100, 4, 120},
    {-3, -3, 50, 50},    {3, 3, 3, 9},        {6, 2, 2, 7},        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
    {INT32_MAX - 2, 0, INT32_MAX, 5}, {0, INT32_MIN, 5, INT32_MIN + 3},
};
inline const int OddPositions[] = {INT32_MIN, -1000, -7, -1, 0, 3, 9, 1000, INT32_MAX};

// Runs each change on a 7 x 5 surface of every depth with a graded alpha plane and checks
// that the plane is still the same object with the same values.
inline void ExpectAlphaPlaneLeftAlone(const std::vector<std::function<void(TDIBSurface&)>>& Changes)
{
    for (int depth : AllDepths)
        for (size_t k = 0; k < Changes.size(); ++k) {
            TDIBSurface s;
            MakeSurface(s, 7, 5, depth, 12);
            s.CreateAlphaPlane();
            TDIBSurface* plane = s.GetAlphaPlane();
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x)
                    SetPx(*plane, x, y, uint32_t(x * 30 + y));
            const auto before = Pixels(*plane);
            Changes[k](s);
            ASSERT_EQ(s.GetAlphaPlane(), plane) << depth << " " << k;
            EXPECT_EQ(Pixels(*plane), before) << depth << " " << k;
        }
}

}  // namespace kvtest
