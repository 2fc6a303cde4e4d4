// GIF colour reduction: the fixed palettes, the colour lookups, the octree palette, every
// dither engine against a plain per-pixel model of its kernel, and the bitmap reduction with
// its scan-line writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "formats/gifimage_private.h"

using namespace kv;

namespace {

struct TRGB {
    int R, G, B;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};

std::unique_ptr<kv::TDIB> Make24(int W, int H, const std::vector<TRGB>& Px)
{
    auto d = std::make_unique<kv::TDIB>();
    d->SetSize(W, H, 24);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = d->GetScanLine(y);
        for (int x = 0; x < W; ++x) {
            const TRGB& c = Px[size_t(y * W + x)];
            row[3 * x] = uint8_t(c.B);
            row[3 * x + 1] = uint8_t(c.G);
            row[3 * x + 2] = uint8_t(c.R);
        }
    }
    return d;
}

std::vector<TRGB> RandomPixels(int N, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    std::vector<TRGB> px(static_cast<size_t>(N));
    for (auto& p : px)
        p = TRGB{int(rng() % 256), int(rng() % 256), int(rng() % 256)};
    return px;
}

std::vector<int> Indices(kv::TDIB& D)
{
    std::vector<int> out;
    for (int y = 0; y < D.Height; ++y)
        for (int x = 0; x < D.Width; ++x)
            out.push_back(D.GetScanLineReadOnly(y)[x]);
    return out;
}

TRGB PaletteColor(const kv::TDIB& D, int Index)
{
    const TRGBQuad& q = D.ColorTable[size_t(Index)];
    return TRGB{q.rgbRed, q.rgbGreen, q.rgbBlue};
}

TEST(GifPalettes, FixedPalettes)
{
    const TLogPalette cube = CubePalette216();
    ASSERT_EQ(cube.palNumEntries, 216);
    EXPECT_EQ(cube.palPalEntry[93], (TPaletteEntry{102, 153, 153, 0}));
    EXPECT_EQ(cube.palPalEntry[215], (TPaletteEntry{255, 255, 255, 0}));
    const TLogPalette grey = GreyRampPalette();
    ASSERT_EQ(grey.palNumEntries, 256);
    EXPECT_EQ(grey.palPalEntry[77], (TPaletteEntry{77, 77, 77, 4}));
    const TLogPalette bw = BlackWhitePalette();
    ASSERT_EQ(bw.palNumEntries, 2);
    EXPECT_EQ(bw.palPalEntry[1], (TPaletteEntry{255, 255, 255, 4}));
    const TLogPalette four = FourGreyPalette();
    ASSERT_EQ(four.palNumEntries, 4);
    EXPECT_EQ(four.palPalEntry[1], (TPaletteEntry{128, 128, 128, 4}));
    EXPECT_EQ(four.palPalEntry[2], (TPaletteEntry{192, 192, 192, 4}));
    const TLogPalette half = ScreenHalftonePalette();
    ASSERT_EQ(half.palNumEntries, 256);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(half.palPalEntry[size_t(i)], SystemColors[size_t(i)]);
        EXPECT_EQ(half.palPalEntry[size_t(246 + i)], SystemColors[size_t(10 + i)]);
    }
    EXPECT_EQ(SystemColors[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(SystemColors[19], (TPaletteEntry{255, 255, 255, 0}));
    // Every cube colour is in the halftone palette.
    for (int i = 0; i < 216; ++i)
        EXPECT_NE(std::find(half.palPalEntry.begin(), half.palPalEntry.end(), cube.palPalEntry[size_t(i)]),
                  half.palPalEntry.end());
}

TEST(GifLookups, LookupRules)
{
    uint8_t r, g, b;
    TNetscapeColorLookup net;
    EXPECT_EQ(net.MapColor(100, 150, 200, r, g, b), 93);
    EXPECT_EQ((TRGB{r, g, b}), (TRGB{102, 153, 153}));
    EXPECT_EQ(net.MapColor(23, 24, 255, r, g, b), 0 * 36 + 0 * 6 + 5);
    EXPECT_EQ(net.MapColor(48, 48, 48, r, g, b), 36 + 6 + 1);

    TGrayScaleLookup grey;
    EXPECT_EQ(grey.MapColor(255, 255, 255, r, g, b), 255);
    EXPECT_EQ(grey.MapColor(100, 0, 0, r, g, b), (77 * 100) >> 8);
    EXPECT_EQ((TRGB{r, g, b}), (TRGB{30, 30, 30}));

    // The black-and-white split lies between weighted sums 32,512 and 32,513.
    TMonochromeLookup mono;
    int found = 0;
    for (int R = 0; R < 256 && found != 3; ++R)
        for (int G = 0; G < 256; ++G) {
            const int rest = 32513 - 77 * R - 150 * G;
            if (rest >= 0 && rest % 29 == 0 && rest / 29 < 256 && !(found & 1)) {
                EXPECT_EQ(mono.MapColor(uint8_t(R), uint8_t(G), uint8_t(rest / 29), r, g, b), 1);
                EXPECT_EQ((TRGB{r, g, b}), (TRGB{255, 255, 255}));
                found |= 1;
            }
            const int below = rest - 1;
            if (below >= 0 && below % 29 == 0 && below / 29 < 256 && !(found & 2)) {
                EXPECT_EQ(mono.MapColor(uint8_t(R), uint8_t(G), uint8_t(below / 29), r, g, b), 0);
                EXPECT_EQ((TRGB{r, g, b}), (TRGB{0, 0, 0}));
                found |= 2;
            }
        }
    EXPECT_EQ(found, 3);

    // Fast lookup: smallest sum of channel differences, lowest index on ties; an entry's own
    // cell (5 bits a channel) answers its lowest entry from then on.
    TLogPalette p;
    p.palNumEntries = 4;
    p.palPalEntry[0] = {0, 0, 0, 0};
    p.palPalEntry[1] = {10, 0, 0, 0};
    p.palPalEntry[2] = {200, 200, 200, 0};
    p.palPalEntry[3] = {202, 202, 202, 0};
    TFastColorLookup fast(p);
    EXPECT_EQ(fast.ColorCount, 4);
    EXPECT_EQ(fast.MapColor(5, 40, 0, r, g, b), 0);  // 45 against 45
    EXPECT_EQ(fast.MapColor(9, 100, 0, r, g, b), 1);
    EXPECT_EQ((TRGB{r, g, b}), (TRGB{10, 0, 0}));
    EXPECT_EQ(fast.MapColor(202, 202, 202, r, g, b), 2);  // the cell of entries 2 and 3
    EXPECT_EQ(fast.MapColor(130, 130, 130, r, g, b), 2);
    TLogPalette none;
    EXPECT_EQ(TFastColorLookup(none).ColorCount, 0);
}

// ---------------------------------------------------------------------------
// Dither engines against a per-pixel model: serpentine rows, the accumulated error of a
// pixel rounded as (E + divisor / 2) div divisor, errors pushed outside the image dropped.

struct TKernel {
    int Divisor;
    std::vector<std::array<int, 3>> Taps;  // rows below, columns ahead in the row's direction, weight
};

const std::vector<TKernel>& Kernels()
{
    static const std::vector<TKernel> k = {
        {1, {}},
        {16, {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}}},
        {42, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
              {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}},
        {32, {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
              {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}},
        {48, {{0, 1, 7}, {0, 2, 5}, {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
              {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}},
        {200, {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16}, {2, -2, 12}, {2, 0, 26},
               {2, 2, 12}, {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}},
        {32, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}},
    };
    return k;
}

// Model: indices of a W x H image diffused with kernel Kind over Map.
template <class MapF>
std::vector<int> ModelDither(int W, int H, const std::vector<TRGB>& Px, int Kind, MapF&& Map)
{
    const TKernel& k = Kernels()[size_t(Kind)];
    std::vector<std::array<int, 3>> err(size_t(W * H), {0, 0, 0});
    std::vector<int> out(size_t(W * H));
    for (int y = 0; y < H; ++y) {
        const int dir = y % 2 == 0 ? 1 : -1;
        for (int i = 0; i < W; ++i) {
            const int x = dir > 0 ? i : W - 1 - i;
            const TRGB& s = Px[size_t(y * W + x)];
            const int in[3] = {s.R, s.G, s.B};
            int adj[3];
            for (int c = 0; c < 3; ++c)
                adj[c] = std::clamp(in[c] + (err[size_t(y * W + x)][size_t(c)] + k.Divisor / 2) / k.Divisor, 0, 255);
            TRGB chosen;
            out[size_t(y * W + x)] = Map(adj[0], adj[1], adj[2], chosen);
            const int e[3] = {adj[0] - chosen.R, adj[1] - chosen.G, adj[2] - chosen.B};
            for (auto [dy, dx, w] : k.Taps) {
                const int tx = x + dir * dx, ty = y + dy;
                if (tx < 0 || tx >= W || ty >= H)
                    continue;
                for (int c = 0; c < 3; ++c)
                    err[size_t(ty * W + tx)][size_t(c)] += e[c] * w;
            }
        }
    }
    return out;
}

TEST(GifDither, EveryEngineMatchesItsKernel)
{
    const int W = 11, H = 7;
    const auto px = RandomPixels(W * H, 21);
    auto cube = [](int R, int G, int B, TRGB& C) {
        const int r = (R + 3) / 51, g = (G + 3) / 51, b = (B + 3) / 51;
        C = TRGB{r * 51, g * 51, b * 51};
        return r * 36 + g * 6 + b;
    };
    // The fast lookup's rule: a colour's 5-bit cell remembers the first answer found in it
    // (each entry's own cell starts with that entry); otherwise the smallest sum of channel
    // differences wins, the lowest index on ties.
    std::map<int, int> cells;
    auto fourGrey = [&cells](int R, int G, int B, TRGB& C) {
        const int levels[4] = {0, 128, 192, 255};
        const int cell = (B >> 3) * 1024 + (G >> 3) * 32 + (R >> 3);
        if (cells.empty())
            for (int i = 3; i >= 0; --i)
                cells[(levels[i] >> 3) * 1057] = i;
        if (auto it = cells.find(cell); it != cells.end()) {
            C = TRGB{levels[it->second], levels[it->second], levels[it->second]};
            return it->second;
        }
        int best = 0, bestSum = 1 << 30;
        for (int i = 0; i < 4; ++i) {
            const int v = levels[i];
            const int sum = std::abs(R - v) + std::abs(G - v) + std::abs(B - v);
            if (sum < bestSum) {
                bestSum = sum;
                best = i;
            }
        }
        cells[cell] = best;
        C = TRGB{levels[best], levels[best], levels[best]};
        return best;
    };
    for (int kind = 0; kind <= 6; ++kind) {
        SCOPED_TRACE(kind);
        auto src = Make24(W, H, px);
        auto viaCube = ReduceBitmapColors(*src, 6, kind, 8, nullptr);
        EXPECT_EQ(Indices(*viaCube), ModelDither(W, H, px, kind, cube));
        EXPECT_EQ(PaletteColor(*viaCube, 93), (TRGB{102, 153, 153}));
        // Four greys: few colours, so the fast lookup's cells hold each grey's own entry and
        // every other colour is searched by the full rule.
        std::vector<TRGB> greys(px.size());
        for (size_t i = 0; i < px.size(); ++i) {
            const int v = (px[i].R + px[i].G + px[i].B) / 3;
            greys[i] = TRGB{v, v, v};
        }
        cells.clear();
        auto gsrc = Make24(W, H, greys);
        auto viaGrey = ReduceBitmapColors(*gsrc, 3, kind, 8, nullptr);
        EXPECT_EQ(Indices(*viaGrey), ModelDither(W, H, greys, kind, fourGrey));
    }
}

TEST(GifDither, CubeColoursPassUnchangedAndTinyImagesWork)
{
    std::vector<TRGB> px;
    std::mt19937 rng(2);
    for (int i = 0; i < 6 * 5; ++i)
        px.push_back(TRGB{int(rng() % 6) * 51, int(rng() % 6) * 51, int(rng() % 6) * 51});
    for (int kind = 0; kind <= 6; ++kind) {
        SCOPED_TRACE(kind);
        auto src = Make24(6, 5, px);
        auto out = ReduceBitmapColors(*src, 6, kind, 8, nullptr);
        const auto idx = Indices(*out);
        for (size_t i = 0; i < px.size(); ++i)
            EXPECT_EQ(idx[i], px[i].R / 51 * 36 + px[i].G / 51 * 6 + px[i].B / 51);
        // 1 x 1 through every reduction kind.
        for (int reduction = 1; reduction <= 9; ++reduction) {
            auto one = Make24(1, 1, {TRGB{200, 10, 90}});
            TLogPalette p = BlackWhitePalette();
            auto r = ReduceBitmapColors(*one, reduction, kind, 3, &p);
            ASSERT_EQ(r->Width, 1);
            ASSERT_EQ(r->BitCount, 8);
        }
    }
}

TEST(GifReduce, PalettesOfEachKind)
{
    // One colour, optimised at 8 bits: entry 0 is the colour, 255 black entries, all index 0.
    {
        auto src = Make24(5, 4, std::vector<TRGB>(20, TRGB{12, 200, 77}));
        auto out = ReduceBitmapColors(*src, 7, 0, 8, nullptr);
        ASSERT_EQ(out->BitCount, 8);
        EXPECT_EQ(PaletteColor(*out, 0), (TRGB{12, 200, 77}));
        for (int i = 1; i < 256; ++i)
            ASSERT_EQ(PaletteColor(*out, i), (TRGB{0, 0, 0}));
        EXPECT_EQ(Indices(*out), std::vector<int>(20, 0));
    }
    // Around the system colours: 256 entries, the first and last ten fixed.
    {
        auto src = Make24(8, 8, RandomPixels(64, 3));
        auto out = ReduceBitmapColors(*src, 8, 0, 8, nullptr);
        for (int i = 0; i < 10; ++i) {
            const TPaletteEntry& a = SystemColors[size_t(i)];
            const TPaletteEntry& z = SystemColors[size_t(10 + i)];
            EXPECT_EQ(PaletteColor(*out, i), (TRGB{a.peRed, a.peGreen, a.peBlue}));
            EXPECT_EQ(PaletteColor(*out, 246 + i), (TRGB{z.peRed, z.peGreen, z.peBlue}));
        }
    }
    // Grey ramp, black and white, and a palette passed in.
    {
        auto src = Make24(2, 1, {TRGB{255, 0, 0}, TRGB{0, 0, 255}});
        EXPECT_EQ(Indices(*ReduceBitmapColors(*src, 5, 0, 8, nullptr)), (std::vector<int>{76, 28}));
        EXPECT_EQ(Indices(*ReduceBitmapColors(*src, 4, 0, 8, nullptr)), (std::vector<int>{0, 0}));
        TLogPalette mine;
        mine.palNumEntries = 3;
        mine.palPalEntry[0] = {0, 255, 0, 0};
        mine.palPalEntry[1] = {0, 0, 250, 0};
        mine.palPalEntry[2] = {250, 0, 0, 0};
        auto out = ReduceBitmapColors(*src, 9, 0, 8, &mine);
        EXPECT_EQ(Indices(*out), (std::vector<int>{2, 1}));
        EXPECT_EQ(PaletteColor(*out, 1), (TRGB{0, 0, 250}));
        EXPECT_EQ(Indices(*ReduceBitmapColors(*src, 1, 0, 8, nullptr)), (std::vector<int>{13, 16}));
    }
    // Kind 0 copies at 24 bits; unknown kinds and modes give an empty bitmap; the source is
    // turned into 24 bits on the way.
    {
        kv::TDIB src;
        src.SetSize(3, 2, 8);
        auto copy = ReduceBitmapColors(src, 0, 0, 8, nullptr);
        EXPECT_EQ(copy->BitCount, 24);
        EXPECT_EQ(copy->Width, 3);
        EXPECT_TRUE(ReduceBitmapColors(src, 10, 0, 8, nullptr)->GetEmpty());
        EXPECT_TRUE(ReduceBitmapColors(src, 6, 7, 8, nullptr)->GetEmpty());
        EXPECT_TRUE(ReduceBitmapColors(src, 9, 0, 8, nullptr)->GetEmpty());  // no palette given
        EXPECT_EQ(src.BitCount, 24);
    }
}

TEST(GifReduce, OctreePalette)
{
    // Up to MaxColors distinct colours come out exactly, in tree order.
    {
        TColorQuantizer q(4, 8);
        for (const TRGB c : {TRGB{255, 0, 0}, TRGB{0, 0, 255}, TRGB{0, 255, 0}, TRGB{0, 0, 255}})
            q.AddColor(uint8_t(c.R), uint8_t(c.G), uint8_t(c.B));
        const auto colors = q.CollectColors();
        ASSERT_EQ(colors.size(), 3u);
        EXPECT_EQ(colors[0], (TRGBQuad{255, 0, 0, 0}));  // blue: child 1 at the top
        EXPECT_EQ(colors[1], (TRGBQuad{0, 255, 0, 0}));
        EXPECT_EQ(colors[2], (TRGBQuad{0, 0, 255, 0}));
    }
    // One colour too many: the node of the deepest level made last is merged, its colour the
    // truncated mean of its pixels.
    {
        auto src = Make24(4, 1, {TRGB{0, 0, 0}, TRGB{255, 255, 255}, TRGB{254, 254, 254}, TRGB{254, 254, 254}});
        gif::TDIBReader reader(*src, 24);
        const TLogPalette p = OptimizedPalette(reader, 2, 8, false);
        ASSERT_EQ(p.palNumEntries, 2);
        EXPECT_EQ(p.palPalEntry[0], (TPaletteEntry{0, 0, 0, 0}));
        EXPECT_EQ(p.palPalEntry[1], (TPaletteEntry{254, 254, 254, 0}));  // (255 + 2 x 254) div 3
    }
}

std::string ErrorOf(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const kv::Exception& e) {
        return e.what();
    }
    return "";
}

TEST(GifReduce, ScanLineWriter)
{
    kv::TDIB bmp;
    const TLogPalette p = FourGreyPalette();
    EXPECT_EQ(ErrorOf([&] { gif::TDIBWriter w(bmp, &p, 4, 4, 16); }), "Unsupported PixelFormat");
    EXPECT_EQ(ErrorOf([&] { gif::TDIBWriter w(bmp, &p, 0, 4, 8); }), "Invalid image dimensions");
    EXPECT_EQ(ErrorOf([&] { gif::TDIBWriter w(bmp, &p, 4, 0, 24); }), "Invalid image dimensions");
    {
        gif::TDIBWriter w(bmp, &p, 3, 2, 8);
        EXPECT_THROW(w.RowAddress(2), EInvalidGraphicOperation);
        EXPECT_EQ(ErrorOf([&] { w.RowAddress(-1); }), "Scan line index out of range");
        w.RowAddress(0)[2] = 3;
        w.RowAddress(1)[0] = 1;
    }
    // Destroying the writer gives the bitmap its rows and the palette.
    ASSERT_EQ(bmp.BitCount, 8);
    EXPECT_EQ(bmp.Width, 3);
    EXPECT_EQ(bmp.Height, 2);
    EXPECT_EQ(bmp.GetScanLineReadOnly(0)[2], 3);
    EXPECT_EQ(bmp.GetScanLineReadOnly(1)[0], 1);
    EXPECT_EQ(bmp.GetScanLineReadOnly(0)[0], 0);
    EXPECT_EQ(PaletteColor(bmp, 2), (TRGB{192, 192, 192}));
    EXPECT_EQ(PaletteColor(bmp, 4), (TRGB{0, 0, 0}));
    // A writer that never handed out a row leaves the bitmap as it was.
    {
        gif::TDIBWriter w(bmp, &p, 5, 5, 24);
    }
    EXPECT_EQ(bmp.Width, 3);
    EXPECT_EQ(AlignedRowBytes(3, 8, 32), 4);
    EXPECT_EQ(AlignedRowBytes(5, 24, 32), 16);
    EXPECT_EQ(AlignedRowBytes(9, 1, 16), 2);
}

}  // namespace
