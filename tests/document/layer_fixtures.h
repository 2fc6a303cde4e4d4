// Small layers and a stand-in layer stack for the layer tests: pixel access by value, the
// depths the layers take, surfaces built from a formula, and 1-bit masks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "document/cgs.h"
#include "tests/raster/raw_pixels.h"

namespace kvtest {

using namespace kv;

// The depths up to 8 use a colour table, which GreyRamp fills; the others hold colours directly.
inline const int LayerDepths[] = {1, 4, 8, 15, 16, 24, 32};

// A value of the depth that differs between neighbours.
inline uint32_t Val(int Depth, int X, int Y, uint32_t Seed = 1)
{
    // Unsigned arithmetic, so the products wrap without undefined behaviour. The same position,
    // depth and seed give the same value on every run.
    uint32_t h = uint32_t(X) * 0x9E3779B1u ^ uint32_t(Y) * 0x85EBCA77u ^ Seed * 0xC2B2AE3Du;
    // The shifts fold high bits into the low ones that the mask keeps. Without them the lowest bit
    // would be just the parity of X, Y and Seed, a plain checkerboard at depth 1.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return h & MaxValue(Depth);
}

// A grey-ramp palette for palette depths (entry i of 2^depth is i * 255 / max).
inline void GreyRamp(TDIBSurface& S)
{
    if (S.BitCount > 8)
        return;
    const int n = 1 << S.BitCount;
    for (int i = 0; i < n; ++i) {
        // At 4 bits n is 16, so entry 5 becomes 5 * 255 / 15 = 85; at 1 bit the two entries are 0
        // and 255.
        const uint8_t v = uint8_t(i * 255 / (n - 1));
        S.ColorTable[size_t(i)] = TRGBQuad{v, v, v, 0};
    }
    // Called once the whole table is written, so the surface takes up the finished ramp.
    S.ApplyColorTable();
}

inline void Fill(TDIBSurface& S, const std::function<uint32_t(int, int)>& F)
{
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            S.SetPixel(x, y, F(x, y));
}

inline void MakeLayerSurface(TDIBSurface& S, int W, int H, int Depth, uint32_t Seed = 1)
{
    // The order matters: swapping is turned off before the pixels are allocated, and the size is
    // set before GreyRamp, which reads BitCount.
    S.SetAllowSwap(false);
    S.SetSize(W, H, Depth);
    GreyRamp(S);
    Fill(S, [&](int x, int y) { return Val(Depth, x, y, Seed); });
}

inline std::vector<uint32_t> Pixels(TDIB& S)
{
    // Row by row from y = 0, so pixel (x, y) is at index y * Width + x.
    std::vector<uint32_t> v;
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            v.push_back(S.GetPixel(x, y));
    return v;
}

// The alpha plane is dereferenced unchecked, so the surface must have one.
inline uint32_t AlphaAt(const TDIBSurface& S, int X, int Y) { return S.GetAlphaPlane()->GetPixel(X, Y); }

inline void MaskFrom(TDIBSurface& M, int W, int H, const std::function<bool(int, int)>& F)
{
    // Starts with every bit clear; the loop then sets one-pixel rectangles, whose right and bottom
    // edges are exclusive.
    MakeMask(M, W, H, false);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (F(x, y))
                SetMaskBits(M, TRect{x, y, x + 1, y + 1}, true);
}

// A layer stack stand-in: a list of layers, a base surface and the switches a document
// would give.
struct TFakeStack : TLayerOwner {
    // Plain pointers that the stack doesn't delete; the test keeps the layers alive.
    std::vector<TCustomLayer*> Layers;
    TDIBSurface Base;
    TSelectLayer* Selection = nullptr;
    int DirtyCount = 0;
    int SelectionChanges = 0;
    bool SelectionActive = false;
    bool Document = false, DocNotFillBG = true, DocTransparent = false, DocAntialias = false;
    bool Dragging = false, TextLayer = false, Outline = true;
    bool Floating = false;
    TRect FloatingRect{};
    // Independent of Base's size, so a test that needs a canvas sets both.
    int CanvasWidth = 0, CanvasHeight = 0;

    void SetDirty() override { ++DirtyCount; }
    TDIBSurface* GetBaseSurface() override { return &Base; }
    int GetCanvasWidth() const override { return CanvasWidth; }
    int GetCanvasHeight() const override { return CanvasHeight; }
    // Compares addresses, and gives -1 for a layer that isn't in the list.
    int IndexOf(const TCustomLayer* L) const override
    {
        for (size_t i = 0; i < Layers.size(); ++i)
            if (Layers[i] == L)
                return int(i);
        return -1;
    }
    TCustomLayer* GetLayer(int I) const override
    {
        // The sign is tested before the cast to size_t, so -1 gives null instead of a huge index.
        return I >= 0 && I < int(Layers.size()) ? Layers[size_t(I)] : nullptr;
    }
    bool GetDraftRender() const override { return Dragging; }
    bool HasDocument() const override { return Document; }
    bool GetDocNotFillBG() const override { return DocNotFillBG; }
    bool GetDocTransparent() const override { return DocTransparent; }
    bool GetDocAntialias() const override { return DocAntialias; }
    TSelectLayer* GetSelection() const override { return Selection; }
    // Only stores the switch; SelectionChanges doesn't count it.
    void SetSelectionActive(bool V) override { SelectionActive = V; }
    // R keeps the caller's value when nothing floats.
    bool GetFloatingRect(TRect& R) const override
    {
        if (Floating)
            R = FloatingRect;
        return Floating;
    }
    bool HasTextLayer() const override { return TextLayer; }
    bool GetOutlineVisible() const override { return Outline; }
    void SelectionChanged() override { ++SelectionChanges; }
};

}  // namespace kvtest
