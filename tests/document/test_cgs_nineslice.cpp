// The pattern painter's nine slices (stretched and repeated) and overlapping tiles, pixel by
// pixel against a reference painted here by the rules: every depth, with and without an alpha
// plane in effect (opacity 255 and a blending one), opaque, keyed and alpha patterns, through
// rectangular selections and one that is not, with borders that do not divide the pattern and
// boxes that are larger than, smaller than and narrower than the pattern.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "document/cgs_clip.h"
#include "layer_fixtures.h"
#include "platform/clipboard.h"
#include "raster/blend.h"

using namespace kv;
using namespace kvtest;

namespace {

constexpr int LayerW = 40, LayerH = 30, PatW = 11, PatH = 7;

enum class TPat { Opaque, Keyed, Alpha };

// A palette of distinct entries, so that a pattern of the layer's palette keeps its indexes.
void DistinctPalette(TDIBSurface& S, std::mt19937& G)
{
    if (S.BitCount > 8)
        return;
    for (size_t i = 0; i < 256; ++i)
        S.ColorTable[i] = TRGBQuad{uint8_t(i), uint8_t(G()), uint8_t(G()), 0};
    S.ApplyColorTable();
}

uint32_t Random(std::mt19937& G, int Depth) { return uint32_t(G()) & MaxValue(Depth); }

// The reference canvas: the layer's pixels, its alpha plane (when in effect) and the done bits.
struct TRef {
    TDIBSurface S;
    std::vector<int> A;
    std::vector<bool> Done;
    bool OneBit = true;
    int Opacity = 255;
    const TDIBSurface* Mask = nullptr;
    TRect Box{};

    // Src's SrcRect with its top-left at (X, Y), by the painter's rules per pixel.
    void Paint(const TDIBSurface& Src, const TRect& SrcRect, int X, int Y)
    {
        const TDIBSurface& sa = *Src.GetAlphaPlane();
        for (int v = 0; v < SrcRect.Height(); ++v)
            for (int u = 0; u < SrcRect.Width(); ++u) {
                const int x = X + u, y = Y + v;
                if (x < Box.Left || x >= Box.Right || y < Box.Top || y >= Box.Bottom || !GetMaskBit(*Mask, x, y))
                    continue;
                const uint32_t sv = const_cast<TDIBSurface&>(Src).GetPixel(SrcRect.Left + u, SrcRect.Top + v);
                const uint32_t alpha = const_cast<TDIBSurface&>(sa).GetPixel(SrcRect.Left + u, SrcRect.Top + v);
                if (OneBit) {
                    if (alpha >= 128)
                        S.SetPixel(x, y, sv);
                    continue;
                }
                const size_t i = size_t(y) * size_t(S.Width) + size_t(x);
                if (Done[i])
                    continue;
                const uint32_t cov = uint32_t(Opacity) * alpha / 255;
                if (cov == 0)
                    continue;
                const uint32_t oldA = uint32_t(A[i]), newA = oldA + cov * (255 - oldA) / 255;
                A[i] = int(newA);
                const int bits = S.BitCount;
                if (bits <= 8) {
                    if ((newA == 0 ? 255 : cov * 255 / newA) >= 128)
                        S.SetPixel(x, y, sv);
                } else if (!(cov < 255 && oldA > 0 && (bits != 16 || Opacity < 255))) {
                    S.SetPixel(x, y, sv);
                } else {
                    const uint32_t dv = S.GetPixel(x, y);
                    if (bits == 16)
                        S.SetPixel(x, y, BlendMasked255(dv, sv, cov, MasksOf(S.ImageChannelFormat)));
                    else
                        S.SetPixel(x, y, (bits == 32 ? dv & 0xFF000000u : 0) | Blend24By255(dv, sv, cov));
                }
                Done[i] = true;
            }
    }
};

struct TGeometry {
    TRect Box;
    TSliceBorders Borders;
    bool Ragged;  // a selection that is not a rectangle, with the box as its bounds
};

class NineSlice : public ::testing::Test {
protected:
    TMemoryClipboard board;
    TClipboard* old = nullptr;
    void SetUp() override { old = SetClipboard(&board); }
    void TearDown() override { SetClipboard(old); }
};

// One fill and its reference. Arrange 3 with Tiled 0 / 1, or arrange 0 with overlapping tiles.
void Check(int Depth, bool LayerAlpha, int Opacity, TPat Pat, const TGeometry& G, uint8_t Arrange, uint8_t Tiled)
{
    SCOPED_TRACE(testing::Message() << "depth " << Depth << " alpha " << LayerAlpha << " opacity " << Opacity
                                    << " pattern " << int(Pat) << " box " << G.Box.Left << "," << G.Box.Top << "-"
                                    << G.Box.Right << "," << G.Box.Bottom << " ragged " << G.Ragged << " arrange "
                                    << int(Arrange) << " tiled " << int(Tiled));
    std::mt19937 g(uint32_t(Depth * 131 + int(Pat) * 7 + Opacity + G.Box.Right));
    TFastLayer layer;
    TDIBSurface& s = *layer.Surface;
    s.SetAllowSwap(false);
    s.SetSize(LayerW, LayerH, Depth);
    DistinctPalette(s, g);
    Fill(s, [&](int, int) { return Random(g, Depth); });
    if (LayerAlpha) {
        s.CreateAlphaPlane();
        Fill(*s.GetAlphaPlane(), [&](int x, int) { return x % 5 == 0 ? 0u : uint32_t(g() & 255); });
        layer.SetAlphaOn(true);
    }
    // The pattern, at the layer's depth and palette.
    TFastLayer p;
    p.Surface->SetAllowSwap(false);
    p.Surface->SetSize(PatW, PatH, Depth);
    p.Surface->ColorTable = s.ColorTable;
    p.Surface->ApplyColorTable();
    Fill(*p.Surface, [&](int, int) { return Random(g, Depth); });
    const uint32_t key = p.Surface->GetPixel(1, 1);
    if (Pat == TPat::Keyed) {
        for (int y = 0; y < PatH; ++y)
            for (int x = 0; x < PatW; ++x)
                if ((x * 3 + y) % 4 == 0)
                    p.Surface->SetPixel(x, y, key);
        p.SetTransColor(key);
    } else {
        p.SetTransColor(NoPixelValue);
        // No other pixel takes the key's value.
        for (int y = 0; y < PatH; ++y)
            for (int x = 0; x < PatW; ++x)
                if ((x != 1 || y != 1) && p.Surface->GetPixel(x, y) == key)
                    p.Surface->SetPixel(x, y, key ^ 1);
    }
    if (Pat == TPat::Alpha) {
        p.Surface->CreateAlphaPlane();
        Fill(*p.Surface->GetAlphaPlane(), [&](int x, int y) {
            const int k = (x + 2 * y) % 6;
            return k == 0 ? 0u : k <= 2 ? 255u : uint32_t(g() & 255);
        });
        p.SetAlphaOn(true);
    }
    CopyLayerWithMask(p, nullptr);

    // The pattern as the fill reads it (a pattern with alpha comes at 24 bits, a 15-bit one at
    // 16 and a 32-bit one at 24), and its texture by the rules: its pixels at the layer's
    // depth and palette; its alpha, else its transparency; one bit of that (clear below 128
    // and at the key) without alpha in effect on the layer. The key at the layer's depth is
    // what the first transparent pixel became.
    TFastLayer loaded;
    bool haveAlpha = false;
    LoadPatternLayer(2, {}, loaded, haveAlpha);
    TDIBSurface& src = *loaded.Surface;
    ASSERT_EQ(src.Width, PatW);
    ASSERT_EQ(haveAlpha, Pat == TPat::Alpha);
    const TPixelKey tc = loaded.GetTransColor();
    ASSERT_EQ(tc >= 0, Pat == TPat::Keyed);
    TDIBSurface tex;
    tex.SetAllowSwap(false);
    if (Depth > 8 && src.GetColorDepth() == Depth) {
        tex.AssignSurface(src);
        tex.FreeAlphaPlane();
    } else {
        tex.SetSize(PatW, PatH, Depth);
        tex.ColorTable = s.ColorTable;
        tex.ApplyColorTable();
        tex.DrawConverted(0, 0, src, NoPixelValue);
    }
    tex.CreateAlphaPlane();
    TPixelKey trans = NoPixelValue;
    for (int y = 0; y < PatH; ++y)
        for (int x = 0; x < PatW; ++x) {
            const bool transparent = tc >= 0 && src.GetPixel(x, y) == uint32_t(tc);
            if (transparent && trans < 0)
                trans = tex.GetPixel(x, y);
            uint32_t a = haveAlpha ? AlphaAt(src, x, y) : transparent ? 0 : 255;
            if (!LayerAlpha)
                a = a < 128 || transparent ? 0 : 255;
            tex.GetAlphaPlane()->SetPixel(x, y, a);
        }

    TDIBSurface mask, done;
    MaskFrom(mask, LayerW, LayerH, [&](int x, int y) {
        if (x < G.Box.Left || x >= G.Box.Right || y < G.Box.Top || y >= G.Box.Bottom)
            return false;
        if (!G.Ragged)
            return true;
        const bool hole = x >= 10 && x < 14 && y >= 8 && y < 11;
        return !hole && x - y != 5 && !(y == 15 && x >= 20) && x != 30 && !(y == 20 && x % 3 == 0);
    });
    MakeMask(done, LayerW, LayerH, false);

    TRef ref;
    ref.S.SetAllowSwap(false);
    ref.S.AssignSurface(s);
    ref.S.FreeAlphaPlane();
    ref.OneBit = !LayerAlpha;
    ref.Opacity = Opacity;
    ref.Mask = &mask;
    ref.Box = G.Box;
    ref.Done.assign(size_t(LayerW * LayerH), false);
    if (LayerAlpha)
        for (int y = 0; y < LayerH; ++y)
            for (int x = 0; x < LayerW; ++x)
                ref.A.push_back(int(AlphaAt(s, x, y)));

    const TRect whole{0, 0, PatW, PatH};
    if (Arrange == 0) {
        // Tiles 3 pixels and 2 lines closer than the pattern, from an offset: every copy
        // overlaps the one before it.
        const int stepX = PatW - 3, stepY = PatH - 2;
        int oy = 5 % stepY, ox = 4 % stepX;
        oy = oy > 0 ? oy - stepY : oy;
        ox = ox > 0 ? ox - stepX : ox;
        for (int y = G.Box.Top + oy; y < G.Box.Bottom; y += stepY)
            for (int x = G.Box.Left + ox; x < G.Box.Right; x += stepX)
                ref.Paint(tex, whole, x, y);
    } else {
        TSliceBorders b = G.Borders;
        b.Left = std::clamp(b.Left, 0, PatW);
        b.Right = std::clamp(b.Right, 0, PatW - b.Left);
        b.Top = std::clamp(b.Top, 0, PatH);
        b.Bottom = std::clamp(b.Bottom, 0, PatH - b.Top);
        const TRect& S = G.Box;
        const int sw = S.Width(), sh = S.Height();
        const int wl = std::min(b.Left, sw), wr = std::min(b.Right, sw), ht = std::min(b.Top, sh),
                  hb = std::min(b.Bottom, sh);
        ref.Paint(tex, TRect{0, 0, wl, ht}, S.Left, S.Top);
        ref.Paint(tex, TRect{PatW - wr, 0, PatW, ht}, S.Right - wr, S.Top);
        ref.Paint(tex, TRect{0, PatH - hb, wl, PatH}, S.Left, S.Bottom - hb);
        ref.Paint(tex, TRect{PatW - wr, PatH - hb, PatW, PatH}, S.Right - wr, S.Bottom - hb);
        const int midH = sh - b.Top - b.Bottom, midW = sw - b.Left - b.Right;
        auto part = [&](const TRect& Src, const TRect& Dst) {
            if (Src.IsEmpty() || Dst.IsEmpty())
                return;
            if (Tiled) {
                for (int y = Dst.Top; y < Dst.Bottom; y += Src.Height())
                    for (int x = Dst.Left; x < Dst.Right; x += Src.Width())
                        ref.Paint(tex,
                                  TRect{Src.Left, Src.Top, Src.Left + std::min(Src.Width(), Dst.Right - x),
                                        Src.Top + std::min(Src.Height(), Dst.Bottom - y)},
                                  x, y);
                return;
            }
            // Stretched: the slice resampled smoothly to the part's size, its alpha along.
            TDIBSurface piece;
            piece.SetAllowSwap(false);
            piece.AssignRect(tex, Src, true);
            if (piece.Width != Dst.Width() || piece.Height != Dst.Height())
                piece.Resize(Dst.Width(), Dst.Height(), false, true, trans);
            ref.Paint(piece, TRect{0, 0, piece.Width, piece.Height}, Dst.Left, Dst.Top);
        };
        auto rect = [](int X, int Y, int W, int H) { return TRect{X, Y, X + W, Y + H}; };
        part(TRect{0, b.Top, wl, PatH - b.Bottom}, rect(S.Left, S.Top + b.Top, wl, midH));
        part(TRect{PatW - wr, b.Top, PatW, PatH - b.Bottom}, rect(S.Right - wr, S.Top + b.Top, wr, midH));
        part(TRect{b.Left, 0, PatW - b.Right, ht}, rect(S.Left + b.Left, S.Top, midW, ht));
        part(TRect{b.Left, PatH - hb, PatW - b.Right, PatH}, rect(S.Left + b.Left, S.Bottom - hb, midW, hb));
        part(TRect{b.Left, b.Top, PatW - b.Right, PatH - b.Bottom}, rect(S.Left + b.Left, S.Top + b.Top, midW, midH));
    }

    // The reference paints, so a fill that paints nothing cannot pass.
    int painted = 0;
    for (int y = 0; y < LayerH; ++y)
        for (int x = 0; x < LayerW; ++x)
            painted += ref.S.GetPixel(x, y) != s.GetPixel(x, y) ? 1 : 0;
    ASSERT_GT(painted, 0);

    // The layer shares its pixels, as it does with a preview's saved copy and an undo step: the
    // holder keeps them whatever the fill writes (where it writes every pixel, the layer takes
    // a store of its own without a copy).
    TDIBSurface holder;
    ShareSurface(holder, s);
    const std::vector<uint32_t> held = Pixels(s);
    const std::vector<uint32_t> heldAlpha = LayerAlpha ? Pixels(*s.GetAlphaPlane()) : std::vector<uint32_t>{};

    layer.FillSelection(mask, 2, nullptr, done, {}, Arrange, Arrange == 0 ? -3 : 0, Arrange == 0 ? -2 : 0,
                        Arrange == 0 ? 4 : 0, Arrange == 0 ? 5 : 0, 100, true, Opacity, false, 0, {}, false, Tiled,
                        G.Borders, [](int) { return 0; });

    int wrong = 0;
    for (int y = 0; y < LayerH && wrong < 5; ++y)
        for (int x = 0; x < LayerW && wrong < 5; ++x) {
            if (s.GetPixel(x, y) != ref.S.GetPixel(x, y)) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << s.GetPixel(x, y) << " want "
                              << ref.S.GetPixel(x, y);
                ++wrong;
            }
            if (LayerAlpha && int(AlphaAt(s, x, y)) != ref.A[size_t(y * LayerW + x)]) {
                ADD_FAILURE() << "alpha " << x << "," << y << ": " << AlphaAt(s, x, y) << " want "
                              << ref.A[size_t(y * LayerW + x)];
                ++wrong;
            }
        }
    EXPECT_EQ(Pixels(holder), held);
    if (LayerAlpha) {
        EXPECT_EQ(Pixels(*holder.GetAlphaPlane()), heldAlpha);
    }
    if (Depth == 32) {
        // The bytes beyond the colour (the fourth byte) too.
        for (int y = 0; y < LayerH; ++y)
            for (int x = 0; x < LayerW; ++x)
                ASSERT_EQ(s.GetPixel(x, y), ref.S.GetPixel(x, y));
    }
}

const TGeometry Geometries[] = {
    {TRect{3, 2, 37, 27}, TSliceBorders{3, 4, 2, 3}, false},  // both axes stretch up
    {TRect{3, 2, 37, 27}, TSliceBorders{3, 4, 2, 3}, true},
    {TRect{5, 4, 14, 10}, TSliceBorders{3, 4, 2, 3}, false},  // the centre shrinks
    {TRect{2, 3, 8, 7}, TSliceBorders{4, 5, 3, 3}, false},    // the corners overlap
    {TRect{1, 20, 39, 26}, TSliceBorders{2, 2, 3, 2}, false}, // wider, one line lower
    {TRect{0, 0, LayerW, LayerH}, TSliceBorders{5, 1, 1, 4}, false},
    // Borders that take the whole pattern: the centre and edges between them have no source.
    {TRect{0, 0, LayerW, LayerH}, TSliceBorders{5, 6, 3, 4}, false},
};

}  // namespace

TEST_F(NineSlice, StretchedRepeatedAndTiledFillsMatchTheRulesPixelByPixel)
{
    struct TLayerKind {
        bool Alpha;
        int Opacity;
    };
    for (int depth : LayerDepths)
        for (TLayerKind k : {TLayerKind{false, 255}, TLayerKind{true, 255}, TLayerKind{true, 128}})
            for (TPat pat : {TPat::Opaque, TPat::Keyed, TPat::Alpha})
                for (const TGeometry& geo : Geometries) {
                    Check(depth, k.Alpha, k.Opacity, pat, geo, 3, 0);
                    Check(depth, k.Alpha, k.Opacity, pat, geo, 3, 1);
                    if (geo.Borders.Left == 3)
                        Check(depth, k.Alpha, k.Opacity, pat, geo, 0, 1);
                }
}

// A fill that writes every pixel gives the layer a store of its own that is not cleared first:
// the bytes that pad its rows (and its alpha plane's) are cleared all the same, since files and
// compares of stores see them.
TEST_F(NineSlice, AFillOfEveryPixelClearsTheBytesThatPadTheRows)
{
    constexpr int W = 41, H = 9;
    for (int depth : {8, 24})
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " alpha " << alpha);
            std::mt19937 g(uint32_t(depth + alpha));
            TFastLayer layer;
            TDIBSurface& s = *layer.Surface;
            s.SetAllowSwap(false);
            s.SetSize(W, H, depth);
            DistinctPalette(s, g);
            Fill(s, [&](int, int) { return Random(g, depth); });
            if (alpha) {
                s.CreateAlphaPlane();
                Fill(*s.GetAlphaPlane(), [&](int, int) { return uint32_t(g() & 255); });
                layer.SetAlphaOn(true);
            }
            TFastLayer p;
            p.Surface->SetAllowSwap(false);
            p.Surface->SetSize(PatW, PatH, depth);
            p.Surface->ColorTable = s.ColorTable;
            p.Surface->ApplyColorTable();
            Fill(*p.Surface, [&](int x, int y) { return uint32_t(x * 16 + y + 1); });
            p.SetTransColor(NoPixelValue);
            CopyLayerWithMask(p, nullptr);
            TDIBSurface mask, done;
            MaskFrom(mask, W, H, [](int, int) { return true; });
            MakeMask(done, W, H, false);
            TDIBSurface holder;
            ShareSurface(holder, s);
            layer.FillSelection(mask, 2, nullptr, done, {}, 3, 0, 0, 0, 0, 100, true, 255, false, 0, {}, false, 1,
                                TSliceBorders{3, 4, 2, 3}, [](int) { return 0; });
            ASSERT_NE(s.GetImage(), holder.GetImage());
            EXPECT_EQ(s.GetPixel(W - 1, H - 1), p.Surface->GetPixel(PatW - 1, PatH - 1));
            for (TDIBSurface* plane : {&s, alpha ? s.GetAlphaPlane() : nullptr}) {
                if (!plane)
                    continue;
                const size_t used = size_t(plane->Width) * size_t(plane->BitCount / 8);
                ASSERT_GT(size_t(plane->WidthBytes), used);
                for (int y = 0; y < H; ++y)
                    for (size_t i = used; i < size_t(plane->WidthBytes); ++i)
                        ASSERT_EQ(plane->GetScanLineReadOnly(y)[i], 0) << "row " << y << " byte " << i;
            }
        }
}
