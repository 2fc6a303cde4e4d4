// Flood fill, magic wand and colour selection: the filled region at every depth (4-connected,
// never through diagonals), colour and alpha tolerances, the paint modes, tile phase and
// tile mask, the filled rectangle, seeds and tolerances that fill nothing, and a whole
// 4096 x 4096 layer of one colour.
#include <cmath>
#include <string>

#include "raster/hslutils.h"
#include "tests/document/doc_fixtures.h"
#include "tests/document/layer_fixtures.h"
#include "tests/raster/command_fixtures.h"
#include "tests/raster/rowsets.h"

using namespace kvtest;

namespace {

// A layer of a fake stack whose pixels come from a picture: each character maps to a value.
struct TFillFixture {
    // Stack is declared before Layer and Sel because both are given its address as they are built.
    // The stack gets plain pointers back, so the fixture owns all three and they go in reverse
    // order.
    TFakeStack Stack;
    TFastLayer Layer{&Stack};
    TSelectLayer Sel{&Stack};

    TFillFixture(const std::vector<std::string>& Rows, int Depth, const std::function<uint32_t(char)>& Value)
    {
        // Rows must not be empty, and each row has to be at least as long as the first, which sets
        // the width; the pixels are read from Rows without a bounds check.
        const int h = int(Rows.size()), w = int(Rows[0].size());
        MakeLayerSurface(*Layer.Surface, w, h, Depth);
        Fill(*Layer.Surface, [&](int x, int y) { return Value(Rows[size_t(y)][size_t(x)]); });
        Stack.Layers = {&Layer};
        Stack.CanvasWidth = w;
        Stack.CanvasHeight = h;
        Stack.Selection = &Sel;
        // The selection is a 1-bit surface of the layer's size, so a layer pixel and its mask bit
        // have the same coordinates in the tests of the wand and the colour selection.
        Sel.SetSize(w, h, 1);
    }
    TDIBSurface& S() { return *Layer.Surface; }
    // Rows here is a second picture of at least the layer's size, read for alpha instead of
    // colour. The plane is created before it is filled, and alpha is switched on last, so a fill
    // sees it in effect.
    void WithAlpha(const std::vector<std::string>& Rows, const std::function<uint8_t(char)>& Value)
    {
        S().CreateAlphaPlane();
        Fill(*S().GetAlphaPlane(), [&](int x, int y) { return Value(Rows[size_t(y)][size_t(x)]); });
        Layer.SetAlphaOn(true);
    }
};

// Every pixel of the layer maps to (0, 0) of a 1 x 1 tile, so the phase plays no part. At palette
// depths Value is an index, and copying Like's table makes it stand for the same colour in the
// tile as in the layer.
void OneColourTile(TTileDIB& T, const TDIBSurface& Like, uint32_t Value)
{
    T.SetAllowSwap(false);
    T.SetSize(1, 1, GetDIBColorDepth(Like));
    T.ColorTable = Like.ColorTable;
    T.ApplyColorTable();
    T.SetPixel(0, 0, Value);
}

// A 3 x 2 tile of the surface's depth with Values row by row.
void ThreeByTwoTile(TTileDIB& T, const TDIBSurface& Like, const std::vector<uint32_t>& Values)
{
    T.SetAllowSwap(false);
    T.SetSize(3, 2, GetDIBColorDepth(Like));
    // Values needs six entries. With {4, 5, 2, 5, 4, 3} the tile's pixel (2, 1) is entry 1 * 3 + 2
    // = 5, the value 3. The colour table is not copied, so callers compare pixel values rather
    // than colours.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            T.SetPixel(x, y, Values[size_t(y * 3 + x)]);
}

// Which pixels hold Value, as a picture of '*' and '.'.
std::vector<std::string> Where(TDIBSurface& S, uint32_t Value)
{
    std::vector<std::string> r(size_t(S.Height), std::string(size_t(S.Width), '.'));
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            if (S.GetPixel(x, y) == Value)
                r[size_t(y)][size_t(x)] = '*';
    return r;
}

const std::vector<std::string> Region = {
    "aab.a",
    "ab.aa",
    "aaaba",
    "b.aab",
    "aab.a",
};
// Filled from (0, 0): the a's 4-connected to it. The other a's touch the region only
// through diagonals ((3, 1), (4, 2), (1, 4)) or not at all.
const std::vector<std::string> RegionFilled = {
    "**...",
    "*....",
    "***..",
    "..**.",
    ".....",
};

TEST(LayerFloodFill, FillsTheFourConnectedRegionAtEveryDepth)
{
    for (const int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        for (const uint8_t lock : {LockNone, LockTransparent}) {
            // 'a' the seed's value, 'b' and '.' others; the fill value differs from 'a'.
            const uint32_t a = 1, b = depth == 1 ? 0 : 2, f = depth == 1 ? 0 : 3;
            // At 1 bit there are just two values, so 'b', '.' and the fill value are all 0 there.
            // At the other depths the three letters give two values and the fill brings a third.
            TFillFixture F(Region, depth, [&](char c) { return c == 'a' ? a : b; });
            F.Layer.Lock = lock;
            // The locked colour is the one around the region. The seed's pixels do not hold it, so
            // the lock must not change what gets filled.
            if (lock == LockTransparent)
                F.Layer.TransColor = b;
            TTileDIB tile;
            OneColourTile(tile, F.S(), f);
            // Taken before the fill because at 1 bit the 'b' pixels hold the fill value from the
            // start. The check below accepts a star that was there already as well as one the fill
            // has made.
            std::vector<std::string> before = Where(F.S(), f);
            TRect r;
            F.Layer.FloodFill(0, 0, &tile, 0, 0, 255, PaintNormal, r);
            // The rectangle's right and bottom are exclusive: the region reaches column 3 and row
            // 3, which gives 4 and 4.
            EXPECT_EQ(r, (TRect{0, 0, 4, 4}));
            const std::vector<std::string> after = Where(F.S(), f);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x) {
                    const bool filled = RegionFilled[size_t(y)][size_t(x)] == '*';
                    EXPECT_EQ(after[size_t(y)][size_t(x)] == '*', filled || before[size_t(y)][size_t(x)] == '*')
                        << x << "," << y;
                    // Pixels outside the region must keep the very value they had. This catches a
                    // fill that spills over at 1 bit, where the picture of stars cannot tell 'b'
                    // from filled.
                    if (!filled) {
                        EXPECT_EQ(F.S().GetPixel(x, y), Region[size_t(y)][size_t(x)] == 'a' ? a : b);
                    }
                }
            EXPECT_GT(F.Stack.DirtyCount, 0);
        }
    }
}

TEST(LayerFloodFill, RectangleOfAnIsolatedPixelAndSeedsThatFillNothing)
{
    std::vector<std::string> rows(10, std::string(8, 'b'));
    // The first index is the row, so this is pixel (5, 7), the seed of the fill below. Its four
    // neighbours are 'b', which makes the region one pixel and the rectangle 1 x 1.
    rows[7][5] = 'a';
    TFillFixture F(rows, 24, [](char c) { return c == 'a' ? 0x102030u : 0x405060u; });
    TTileDIB tile;
    OneColourTile(tile, F.S(), 0xFF0000);
    TRect r;
    F.Layer.FloodFill(5, 7, &tile, 0, 0, 255, PaintNormal, r);
    EXPECT_EQ(r, (TRect{5, 7, 6, 8}));
    EXPECT_EQ(F.S().GetPixel(5, 7), 0xFF0000u);
    EXPECT_EQ(F.S().GetPixel(4, 7), 0x405060u);

    const std::vector<uint32_t> kept = Pixels(F.S());
    struct Case {
        int X, Y;
        double ColorTolerance, AlphaTolerance;
    };
    // The layer is 8 x 10, so x = 8 and y = 10 are the first positions past its edges. The last
    // four cases have a valid seed and a tolerance that is negative, not a number or infinite.
    const Case cases[] = {{-1, 0, 0, 0},  {8, 0, 0, 0},  {0, -1, 0, 0}, {0, 10, 0, 0},
                          {0, 0, -1, 0},  {0, 0, 0, -1}, {0, 0, NAN, 0}, {0, 0, 0, INFINITY}};
    for (const Case& c : cases) {
        // Starts out not empty, so the check below proves that the refused fill itself has emptied
        // the rectangle.
        r = TRect{1, 2, 3, 4};
        F.Layer.FloodFill(c.X, c.Y, &tile, c.ColorTolerance, c.AlphaTolerance, 255, PaintNormal, r);
        EXPECT_TRUE(r.IsEmpty()) << c.X << "," << c.Y;
        EXPECT_EQ(Pixels(F.S()), kept);
    }
    // A visited mask of another size is refused rather than read out of bounds.
    TDIBSurface small;
    MakeMask(small, 2, 2, false);
    r = TRect{0, 0, 1, 1};
    // Called directly, past the seed and tolerance tests of FloodFill. The seed colour is that of
    // pixel (0, 0) and both tolerances are 0, so the 2 x 2 mask against an 8 x 10 layer is the one
    // thing that stands in the way.
    F.Layer.FloodFillSpan(0, 0, false, 0x405060, 0, 0, 0, &tile, 255, PaintNormal, small, nullptr, r);
    EXPECT_EQ(Pixels(F.S()), kept);
}

// Greys v have Y = 1.11 v, I = 0 and Q = -0.001 v, so two greys d apart are
// sqrt(1.111 d) apart: 1 step is 1.054, 2 steps 1.491, 11 steps 3.496, 12 steps 3.651.
TEST(LayerFloodFill, ColourToleranceIsTheRootOfTheYIQDistanceStrictlyBelow)
{
    struct Case {
        double Tolerance;
        int Filled;  // columns filled from the left of 100, 101, 102, ... 112
    };
    // Each tolerance lies just beside a step's distance: 1.06 lets in one step (1.054) and so
    // fills 2 columns, 1.5 lets in two (1.491) and fills 3, 3.6 still keeps out the twelfth
    // (3.651), and 3.66 takes all 13.
    const Case cases[] = {{0, 1}, {1.0, 1}, {1.06, 2}, {1.1, 2}, {1.5, 3}, {3.5, 12}, {3.6, 12}, {3.66, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tolerance);
        TFillFixture F({std::string(13, 'x')}, 24, [](char) { return 0u; });
        // Neighbouring columns are one grey apart. A fill that compared each pixel with its
        // neighbour instead of with the seed would run through to the end at 1.06, while the seed
        // rule stops it after two columns.
        Fill(F.S(), [](int x, int) { return uint32_t(100 + x) * 0x010101u; });
        TTileDIB tile;
        OneColourTile(tile, F.S(), 0xFF0000);
        TRect r;
        F.Layer.FloodFill(0, 0, &tile, c.Tolerance, 0, 255, PaintNormal, r);
        EXPECT_EQ(r, (TRect{0, 0, c.Filled, 1}));
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(F.S().GetPixel(x, 0), x < c.Filled ? 0xFF0000u : uint32_t(100 + x) * 0x010101u) << x;
    }
}

TEST(LayerFloodFill, ToleranceAtPaletteDepthsComparesTheTableColours)
{
    // Indexes 3 and 200 hold nearly the same grey, index 4 a far one.
    TFillFixture F({"abbc"}, 8, [](char c) { return c == 'a' ? 3u : c == 'b' ? 200u : 4u; });
    // By index, 3 and 4 are close and 200 is far off; by colour it is the other way round. So the
    // result shows which of the two is compared. One grey step is 1.054 apart, below the tolerance
    // of 1.1.
    F.S().ColorTable[3] = TRGBQuad{100, 100, 100, 0};
    F.S().ColorTable[200] = TRGBQuad{101, 101, 101, 0};
    F.S().ColorTable[4] = TRGBQuad{0, 0, 0, 0};
    // The table was changed after the surface had been set up, so it is applied again before the
    // fill uses the colours.
    F.S().ApplyColorTable();
    TTileDIB tile;
    OneColourTile(tile, F.S(), 9);
    TRect r;
    F.Layer.FloodFill(0, 0, &tile, 1.1, 0, 255, PaintNormal, r);
    // Both 200s join the seed and take index 9, while index 4 is black and stays.
    EXPECT_EQ(Pixels(F.S()), (std::vector<uint32_t>{9, 9, 9, 4}));
}

TEST(LayerFloodFill, AlphaInEffectTakesPartInTheTest)
{
    // All pixels one colour; alpha: 'z' 0, 'h' 100, 'i' 101.
    const std::vector<std::string> alpha = {
        "hhiz",
        "hzzz",
        "izhh",
    };
    auto alphaOf = [](char c) { return uint8_t(c == 'z' ? 0 : c == 'h' ? 100 : 101); };
    struct Case {
        int X, Y;
        double AlphaTolerance;
        std::vector<std::string> Filled;
    };
    const Case cases[] = {
        // Exact: alpha 100 and 101 are apart.
        {0, 0, 0, {"**..", "*...", "...."}},
        // 1/255 < 0.005: 101 joins; (0, 2) is reached only through (0, 1).
        {0, 0, 0.005, {"***.", "*...", "*..."}},
        // Alpha 0 spreads over every connected alpha-0 pixel whatever its colour.
        {1, 1, 0, {"...*", ".***", ".*.."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.X);
        TFillFixture F({"abab", "baba", "abab"}, 24, [](char) { return 0x336699u; });
        F.WithAlpha(alpha, alphaOf);
        // A checkerboard of two colours: if colour still counted between pixels of alpha 0, the
        // seed at (1, 1) would fill nothing but itself.
        if (c.X == 1)  // colours differ where alpha is 0
            Fill(F.S(), [](int x, int y) { return (x + y) % 2 ? 0x336699u : 0x996633u; });
        TTileDIB tile;
        OneColourTile(tile, F.S(), 0);
        TRect r;
        // Opacity mode sets the alpha of the region to 7 and leaves colours alone.
        F.Layer.FloodFill(c.X, c.Y, &tile, 0, c.AlphaTolerance, 7, PaintOpacity, r);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(AlphaAt(F.S(), x, y),
                          c.Filled[size_t(y)][size_t(x)] == '*' ? 7u : alphaOf(alpha[size_t(y)][size_t(x)]))
                    << x << "," << y;
        // The tile's value is 0, so a nonzero pixel here shows that opacity mode has not written
        // the tile's colour.
        EXPECT_NE(F.S().GetPixel(0, 0), 0u);
    }
}

TEST(LayerFloodFill, ClearAndNormalModesWithAlphaChangeEachPixelOnce)
{
    // In two rows of four each pixel has at least two neighbours in the region and can be reached
    // from more than one side. Uniform colour and alpha make a pixel painted twice stand out.
    TFillFixture F({"aaaa", "aaaa"}, 24, [](char) { return 0x808080u; });
    F.WithAlpha({"aaaa", "aaaa"}, [](char) { return uint8_t(100); });
    TTileDIB tile;
    OneColourTile(tile, F.S(), 0xFF0000);
    TRect r;
    // Normal mode at opacity 128: new alpha = 128 x (255 - 100) / 255 + 100 = 177 once;
    // a second blend would give 216.
    F.Layer.FloodFill(0, 0, &tile, 0, 0, 128, PaintNormal, r);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(AlphaAt(F.S(), x, y), 177u);
    // Clear mode scales alpha by 255 - opacity: 177 x 205 shr 8 = 141 (twice would be 112).
    F.Layer.FloodFill(1, 1, &tile, 0, 0, 50, PaintClear, r);
    // The seed is in row 1 and row 0 is checked, so the fill has to cross rows. The first fill
    // changed all pixels alike, which leaves the second one a single region too.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(AlphaAt(F.S(), x, 0), 141u);
}

TEST(LayerFloodFill, TileIsAnchoredAtTheOriginAndItsMaskSkipsPixels)
{
    TFillFixture F({"aaaaa", "aaaaa", "aaaaa", "aaaaa"}, 8, [](char) { return 1u; });
    TTileDIB tile;
    tile.SetAllowSwap(false);
    tile.SetSize(3, 2, 8);
    // Six different values, 10 to 15, so that a pixel tells which tile pixel it came from. Layer
    // pixel (4, 3) takes tile pixel (1, 1), which is 14; a tile anchored at the seed would put 10
    // there.
    Fill(tile, [](int x, int y) { return uint32_t(10 + 3 * y + x); });
    tile.CreateMask();
    // Masks out tile pixel (1, 0). It repeats at (1, 0), (4, 0), (1, 2) and (4, 2) of the layer,
    // and those four keep the value 1.
    MaskFrom(*tile.Mask, 3, 2, [](int x, int y) { return !(x == 1 && y == 0); });
    TRect r;
    F.Layer.FloodFill(4, 3, &tile, 0, 0, 255, PaintNormal, r);
    EXPECT_EQ(r, (TRect{0, 0, 5, 4}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(F.S().GetPixel(x, y), x % 3 == 1 && y % 2 == 0 ? 1u : uint32_t(10 + 3 * (y % 2) + x % 3))
                << x << "," << y;
}

// The region has 16,777,216 pixels. A fill that called itself for each pixel would run out of
// stack here, whereas one that works through a list of its own does not.
TEST(LayerFloodFill, FillsA4096SquareOfOneColourWithoutDeepNesting)
{
    TFastLayer layer;
    layer.Surface->SetAllowSwap(false);
    layer.Surface->SetSize(4096, 4096, 8);
    layer.Surface->FillRect(TRect{0, 0, 4096, 4096}, 5);
    TTileDIB tile;
    OneColourTile(tile, *layer.Surface, 6);
    TRect r;
    layer.FloodFill(2048, 100, &tile, 0, 0, 255, PaintNormal, r);
    EXPECT_EQ(r, (TRect{0, 0, 4096, 4096}));
    TRect content;
    // The content is what differs from the value passed in, so an empty rectangle means that all
    // pixels have become 6.
    layer.Surface->GetContentRect(6, content);
    EXPECT_EQ(content, TRect{});
}

// The reference: a breadth-first walk over a copy of the values, one pixel at a time, that
// paints each reached pixel of the seed's value with the tile anchored at the origin.
std::vector<uint32_t> ReferenceFill(std::vector<uint32_t> V, int W, int H, int X, int Y,
                                    const std::vector<uint32_t>& Tile, int TileW, int TileH, TRect& Rect)
{
    // The start has to lie inside the surface, since its value is read without a check. It is read
    // before painting, and that one value decides what belongs to the region.
    const uint32_t seed = V[size_t(Y) * size_t(W) + size_t(X)];
    std::vector<char> seen(V.size(), 0);
    std::vector<TPoint> queue{TPoint{X, Y}};
    // Pixels are marked when they are queued, not when they are painted. Otherwise a pixel with
    // several reached neighbours would enter the queue more than once.
    seen[size_t(Y) * size_t(W) + size_t(X)] = 1;
    Rect = TRect{X, Y, X + 1, Y + 1};
    // Neighbours are judged by the values before the fill, so tile values equal to the seed's, or
    // to those around the region, have no influence on its shape.
    const std::vector<uint32_t> before = V;
    for (size_t head = 0; head < queue.size(); ++head) {
        // A copy, not a reference: the push_back below may move the queue's memory while p is
        // still in use.
        const TPoint p = queue[head];
        V[size_t(p.Y) * size_t(W) + size_t(p.X)] = Tile[size_t(p.Y % TileH) * size_t(TileW) + size_t(p.X % TileW)];
        Rect = TRect{std::min(Rect.Left, p.X), std::min(Rect.Top, p.Y), std::max(Rect.Right, p.X + 1),
                     std::max(Rect.Bottom, p.Y + 1)};
        const TPoint next[4] = {{p.X - 1, p.Y}, {p.X + 1, p.Y}, {p.X, p.Y - 1}, {p.X, p.Y + 1}};
        for (const TPoint& n : next) {
            // Must come before the index is worked out: a negative coordinate turned into size_t
            // would become a huge number.
            if (n.X < 0 || n.Y < 0 || n.X >= W || n.Y >= H)
                continue;
            const size_t i = size_t(n.Y) * size_t(W) + size_t(n.X);
            if (seen[i] || before[i] != seed)
                continue;
            seen[i] = 1;
            queue.push_back(n);
        }
    }
    return V;
}

// Awkward shapes, as a function from a pixel to 'a' (the seed's value) or another letter.
struct TShape {
    // W and H are the size and X and Y the seed. At is called for x from 0 to W - 1 and y from 0
    // to H - 1, so it needs no bounds checks of its own.
    const char* Name;
    int W, H, X, Y;
    std::function<char(int, int)> At;
};

std::vector<TShape> AwkwardShapes()
{
    // Depends on nothing but the coordinates, so a failing picture comes out the same in the next
    // run. The arithmetic is unsigned, where overflow simply wraps. About percent of a hundred
    // pixels give true.
    auto noise = [](int x, int y, int percent) {
        uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        return int(v % 100) < percent;
    };
    return {
        {"one colour across word edges", 130, 9, 64, 4, [](int, int) { return 'a'; }},
        {"one column", 1, 40, 0, 39, [](int, int) { return 'a'; }},
        {"one row", 200, 1, 199, 0, [](int, int) { return 'a'; }},
        {"comb of teeth hanging from the bottom row", 67, 20, 0, 19,
         [](int x, int y) { return y == 19 || x % 3 == 0 ? 'a' : 'b'; }},
        {"comb of teeth standing on the top row", 66, 20, 65, 0,
         [](int x, int y) { return y == 0 || x % 4 == 1 ? 'a' : 'b'; }},
        {"spiral", 41, 41, 20, 20,
         [](int x, int y) {
             // Walls on the rings of odd distance from the centre, each opened at one corner.
             const int d = std::max(std::abs(x - 20), std::abs(y - 20));
             // Rings of even distance are open all round and form the corridors of the spiral; the
             // seed in the centre has distance 0.
             if (d % 2 == 0)
                 return 'a';
             // The openings change sides from wall to wall: distance 1 opens at (21, 20) on the
             // right, distance 3 at (17, 22) on the left. The fill therefore has to go part of the
             // way round in each corridor, and turns both up and down.
             const bool gap = (d % 4 == 1) ? (x == 20 + d && y == 20 - d + 1) : (x == 20 - d && y == 20 + d - 1);
             return gap ? 'a' : 'b';
         }},
        {"checkerboard: the seed alone", 70, 12, 33, 5, [](int x, int y) { return (x + y) % 2 == 0 ? 'a' : 'b'; }},
        {"staircase of diagonal touches", 32, 32, 0, 0, [](int x, int y) { return x == y || x == y + 1 ? 'a' : 'b'; }},
        {"U-shapes reached from below", 90, 30, 45, 29,
         [](int x, int y) {
             if (y == 29)
                 return 'a';
             // Walls in rows 0, 6, 12, 18 and 24 with an opening at each x that is a multiple of
             // 10. Together with the upright walls in columns 5, 15, 25 and so on they make
             // chambers that the fill enters from below through one opening and then has to spread
             // down into on both sides.
             if (y % 6 == 0 && x % 10 != 0)
                 return 'b';
             return x % 10 == 5 ? 'b' : 'a';
         }},
        {"holes and islands", 129, 65, 128, 64,
         [](int x, int y) { return ((x / 5) % 3 == 1 && (y / 4) % 3 == 1) || (x % 17 == 3 && y % 9 < 7) ? 'b' : 'a'; }},
        {"noise 35 percent", 150, 60, 75, 30, [=](int x, int y) { return noise(x, y, 35) ? 'b' : 'a'; }},
        {"noise 45 percent", 77, 77, 10, 60, [=](int x, int y) { return noise(x + 3, y, 45) ? 'b' : 'a'; }},
        {"lone other pixels in long rows, at every place in a block", 400, 4, 399, 3,
         [](int x, int y) { return y > 0 && (x * 7 + y * 3) % 101 == 0 ? 'b' : 'a'; }},
        {"lone other pixels in rows of several compare blocks", 500, 8, 0, 0,
         [](int x, int y) { return y > 0 && x % 211 == (y * 29) % 211 ? 'b' : 'a'; }},
        {"noise with a third value", 100, 40, 50, 20,
         [=](int x, int y) { return noise(x, y, 30) ? (noise(y, x, 50) ? 'c' : 'b') : 'a'; }},
    };
}

TEST(LayerFloodFill, AwkwardShapesFillAsAPixelByPixelReferenceAtEveryDepth)
{
    for (const TShape& shape : AwkwardShapes()) {
        for (const int depth : LayerDepths) {
            // Tiles of one value, of three values in a 3 x 2 pattern, and one that holds the
            // seed's own value, so that painted pixels still match it.
            const uint32_t a = 1, b = depth == 1 ? 0 : 2, c = depth == 1 ? 0 : 3;
            // At 1 bit the values fold onto 0 and 1, so g equals the seed's value there and the 3
            // x 2 tile also paints pixels that still match the seed.
            const uint32_t f = depth == 1 ? 0 : 4, g = depth == 1 ? 1 : 5;
            struct TileCase {
                int W, H;
                std::vector<uint32_t> Values;
            };
            // In the last tile even columns take the seed's own value. A fill that told finished
            // pixels by their changed value would come back to those again and again.
            const TileCase tiles[] = {{1, 1, {f}}, {3, 2, {f, g, b, g, f, c}}, {2, 1, {a, f}}};
            for (const TileCase& t : tiles) {
                SCOPED_TRACE(std::string(shape.Name) + " at " + std::to_string(depth) + " bits, tile " +
                             std::to_string(t.W) + "x" + std::to_string(t.H));
                std::vector<std::string> rows(size_t(shape.H), std::string(size_t(shape.W), 'a'));
                for (int y = 0; y < shape.H; ++y)
                    for (int x = 0; x < shape.W; ++x)
                        rows[size_t(y)][size_t(x)] = shape.At(x, y);
                TFillFixture F(rows, depth, [&](char ch) { return ch == 'a' ? a : ch == 'b' ? b : c; });
                TTileDIB tile;
                tile.SetAllowSwap(false);
                tile.SetSize(t.W, t.H, GetDIBColorDepth(F.S()));
                // At palette depths the tile needs the layer's table, so that an index means the
                // same colour in both.
                tile.ColorTable = F.S().ColorTable;
                tile.ApplyColorTable();
                for (int y = 0; y < t.H; ++y)
                    for (int x = 0; x < t.W; ++x)
                        tile.SetPixel(x, y, t.Values[size_t(y * t.W + x)]);
                TRect expectedRect;
                // The reference has to run before the fill, because it reads the layer's pixels
                // while they are still unpainted.
                const std::vector<uint32_t> expected = ReferenceFill(Pixels(F.S()), shape.W, shape.H, shape.X, shape.Y,
                                                                     t.Values, t.W, t.H, expectedRect);
                TRect r;
                F.Layer.FloodFill(shape.X, shape.Y, &tile, 0, 0, 255, PaintNormal, r);
                EXPECT_EQ(r, expectedRect);
                const std::vector<uint32_t> got = Pixels(F.S());
                // Stops the test if the sizes differ, since the loop below indexes both lists by
                // the size of one.
                ASSERT_EQ(got.size(), expected.size());
                int wrong = 0;
                // Reports at most five wrong pixels for a tile and then gives up, so that one
                // broken shape does not flood the log. Index 70 in a layer 67 wide is printed as
                // 3,1.
                for (size_t i = 0; i < got.size() && wrong < 5; ++i)
                    if (got[i] != expected[i]) {
                        ADD_FAILURE() << "pixel " << i % size_t(shape.W) << "," << i / size_t(shape.W) << ": " << got[i]
                                      << " instead of " << expected[i];
                        ++wrong;
                    }
            }
        }
    }
}

// The fill compares runs through the row functions: under every set, a fill with a visited
// surface and the plain fill's step (with its mask of filled pixels) fill as the reference.
TEST(LayerFloodFill, FillsAsTheReferenceUnderEveryRowSet)
{
    const std::vector<TShape> shapes = AwkwardShapes();
    for (const TRowSet set : AllRowSets) {
        const TRowSetScope scope(set);
        // A row set whose scope did not become active is passed over; running on would test some
        // other set under this one's name.
        if (!scope.Active)
            continue;
        for (const TShape& shape : shapes) {
            // Keeps to the wide shapes, whose rows are long enough for block compares; the 90 wide
            // U-shapes and the narrower ones are left to the test above.
            if (shape.W < 100)
                continue;
            for (const int depth : {8, 16, 24, 32})
                for (const bool withStep : {false, true}) {
                    SCOPED_TRACE(std::string(shape.Name) + " at " + std::to_string(depth) + " bits, set " +
                                 std::to_string(int(set)) + (withStep ? ", the step's fill" : ""));
                    TFrameList doc;
                    TFastLayerList& stack = *doc.AddFrame(false)->Layers;
                    stack.SetSize(shape.W, shape.H, depth);
                    auto& layer = static_cast<TFastLayer&>(*stack.GetLayer(0));
                    TDIBSurface& s = *layer.Surface;
                    // 'b' and 'c' both become 2 here, so the noise with a third value turns into
                    // plain noise.
                    Fill(s, [&](int x, int y) { return shape.At(x, y) == 'a' ? 1u : 2u; });
                    TTileDIB tile;
                    OneColourTile(tile, s, 4);
                    TRect expectedRect;
                    const std::vector<uint32_t> expected =
                        ReferenceFill(Pixels(s), shape.W, shape.H, shape.X, shape.Y, {4}, 1, 1, expectedRect);
                    TRect r;
                    if (withStep) {
                        // This step is never handed to the document: it is made for its Fill
                        // alone, and goes before doc does because it is declared inside the loop's
                        // inner block.
                        std::unique_ptr<TFillUndo> step =
                            CreatePlainFillUndo(&doc, layer, shape.X, shape.Y, &tile, 0, 0, "Fill");
                        ASSERT_NE(step, nullptr);
                        step->Fill(shape.X, shape.Y, tile, 0, r);
                    } else {
                        layer.FloodFill(shape.X, shape.Y, &tile, 0, 0, 255, PaintNormal, r);
                    }
                    EXPECT_EQ(r, expectedRect);
                    EXPECT_EQ(Pixels(s), expected);
                }
        }
    }
}

// In an exact fill all reached pixels held the seed's value, so that one value and a mask of where
// they were are enough to undo it, whatever the tile painted over them.
TEST(LayerFloodFill, APlainFillKeepsOnlyItsMaskAndUndoesAndRedoesToThePixel)
{
    for (const TShape& shape : AwkwardShapes()) {
        for (const int depth : {8, 15, 16, 24, 32}) {
            SCOPED_TRACE(std::string(shape.Name) + " at " + std::to_string(depth) + " bits");
            TFrameList doc;
            TFastLayerList& stack = *doc.AddFrame(false)->Layers;
            stack.SetSize(shape.W, shape.H, depth);
            auto& layer = static_cast<TFastLayer&>(*stack.GetLayer(0));
            TDIBSurface& s = *layer.Surface;
            Fill(s, [&](int x, int y) {
                const char ch = shape.At(x, y);
                return ch == 'a' ? 1u : ch == 'b' ? 2u : 3u;
            });
            const std::vector<uint32_t> before = Pixels(s);
            TTileDIB tile;
            // 2 and 3 also occur outside the region. After the fill the painted pixels can
            // therefore not be told from the others by value, and undo has to go by the mask.
            const std::vector<uint32_t> values = {4, 5, 2, 5, 4, 3};
            ThreeByTwoTile(tile, s, values);
            TRect expectedRect;
            const std::vector<uint32_t> expected =
                ReferenceFill(before, shape.W, shape.H, shape.X, shape.Y, values, 3, 2, expectedRect);

            // Taken before the step exists, as the state that undo has to bring back to the byte.
            const std::string beforeBytes = NativeBytes(doc);
            std::unique_ptr<TFillUndo> step =
                CreatePlainFillUndo(&doc, layer, shape.X, shape.Y, &tile, 0, 0, "Fill");
            ASSERT_NE(step, nullptr);
            // The reference is bound before the move. AddUndo takes over the pointer and leaves
            // step null, while the object stays at its address, so fill can be used as long as the
            // document keeps it.
            TFillUndo& fill = *step;
            doc.AddUndo(std::move(step));
            TRect r;
            fill.Fill(shape.X, shape.Y, tile, 0, r);
            EXPECT_EQ(r, expectedRect);
            EXPECT_EQ(Pixels(s), expected);
            // The mask covers the filled rectangle only, and only its rows filled in part have
            // memory of their own.
            EXPECT_EQ(fill.Filled.Width, r.Width());
            EXPECT_EQ(fill.Filled.Height, r.Height());
            TRect sameRect;
            // A second reference run with the value 9, which occurs neither in the layer nor in
            // the tile. A 9 in the result marks a reached pixel beyond doubt, which the real
            // tile's values could not do.
            const std::vector<uint32_t> reached =
                ReferenceFill(before, shape.W, shape.H, shape.X, shape.Y, {9}, 1, 1, sameRect);
            int partRows = 0;
            for (int y = r.Top; y < r.Bottom; ++y) {
                int filled = 0;
                for (int x = r.Left; x < r.Right; ++x)
                    filled += reached[size_t(y * shape.W + x)] == 9;
                // Adds 1 for a row with some but not all of the rectangle's width filled. For the
                // shape of a single row of 200, the one row is full and the count stays 0.
                partRows += filled > 0 && filled < r.Width();
                // The mask's rows count from the top of the filled rectangle, not of the layer,
                // hence the subtraction of r.Top.
                EXPECT_EQ(fill.Filled.RowFull(y - r.Top), filled == r.Width()) << y;
            }
            EXPECT_EQ(fill.Filled.OwnRows(), partRows);
            ExpectUndoThenRedo(doc, beforeBytes, shape.Name);
            // The helper ends with a redo, so the layer has to show the filled pixels again.
            EXPECT_EQ(Pixels(s), expected);
        }
    }
}

TEST(LayerFloodFill, ASoleLayerThatIsItsOwnCompositeFillsUndoesAndRedoesInItsOwnStore)
{
    // A single opaque layer above 8 bits is the composite: the two share one store. The fill,
    // its undo and its redo change that store in place (no copy of the layer), and the
    // composite shows each result. Another holder of the store (here a shared copy) keeps its
    // pixels: then the layer takes a copy of its own first.
    for (const int depth : {16, 24, 32}) {
        for (const bool heldElsewhere : {false, true}) {
            SCOPED_TRACE(std::to_string(depth) + (heldElsewhere ? " bits, held elsewhere" : " bits"));
            TFrameList doc;
            TFastLayerList& stack = *doc.AddFrame(false)->Layers;
            stack.SetSize(40, 6, depth);
            TDIBSurface& s = *static_cast<TFastLayer&>(*stack.GetLayer(0)).Surface;
            s.SetAllowSwap(false);
            const uint32_t white = s.RGBToPixel(255, 255, 255), black = 0;
            s.FillRect(TRect{0, 0, 40, 6}, white);
            // The wall has a value of its own, so a check of column 10 tells it from white and
            // black and shows whether the fill or the undo has touched it.
            s.FillRect(TRect{10, 0, 11, 6}, 0x12);  // a wall: the fill stays left of it
            // The sharing comes about when the composite is brought up to date, so this must come
            // before the check that both have one store.
            stack.UpdateComposite();
            TDIBSurface& composite = *stack.Base->Surface;
            ASSERT_EQ(composite.GetImage(), s.GetImage());
            TDIBSurface held;
            if (heldElsewhere)
                ShareSurface(held, s);
            // Null when the store is held elsewhere, because the layer then has to move to a new
            // one and there is no address to expect yet.
            const TDIBSharedImage* store = heldElsewhere ? nullptr : s.GetImage();
            const std::string beforeBytes = NativeBytes(doc);

            TTileDIB tile;
            OneColourTile(tile, s, black);
            std::unique_ptr<TFillUndo> step = CreatePlainFillUndo(&doc, *stack.GetLayer(0), 3, 2, &tile, 0, 0, "Fill");
            ASSERT_NE(step, nullptr);
            TFillUndo& fill = *step;
            doc.AddUndo(std::move(step));
            TRect r;
            fill.Fill(3, 2, tile, 0, r);
            EXPECT_EQ(r, (TRect{0, 0, 10, 6}));
            if (store) {
                EXPECT_EQ(s.GetImage(), store);
            }
            // Read again after the fill: from here on the layer has its own store in both cases,
            // and undo and redo must stay in it.
            store = s.GetImage();
            EXPECT_EQ(composite.GetImage(), s.GetImage());
            for (const int x : {0, 9, 10, 11, 39})
                EXPECT_EQ(composite.GetPixel(x, 5), x < 10 ? black : x == 10 ? 0x12u : white) << x;
            // The shared copy still shows white at columns 0 and 9, which the fill has turned
            // black in the layer.
            if (heldElsewhere) {
                for (const int x : {0, 9, 10, 39})
                    EXPECT_EQ(held.GetPixel(x, 5), x == 10 ? 0x12u : white) << x;
            }

            TUndoChanges changes;
            doc.Undo(changes);
            // The same address as after the fill shows that undo has written in place and not
            // swapped in a saved copy.
            EXPECT_EQ(s.GetImage(), store);
            EXPECT_EQ(composite.GetImage(), s.GetImage());
            EXPECT_EQ(composite.GetPixel(0, 0), white);
            EXPECT_EQ(NativeBytes(doc), beforeBytes);
            doc.Redo(changes);
            EXPECT_EQ(s.GetImage(), store);
            EXPECT_EQ(composite.GetImage(), s.GetImage());
            EXPECT_EQ(composite.GetPixel(9, 0), black);
        }
    }
}

// Each row's pixel bytes.
std::vector<uint8_t> RowBytesOf(const TDIBSurface& S)
{
    // Counts whole bytes per pixel, so it suits depths of 8 bits and more. It covers the pixels
    // alone: 1999 pixels at 24 bits are 5997 bytes, and anything that pads the row after them is
    // left out of the comparison.
    const size_t row = size_t(S.Width) * size_t(S.BitCount / 8);
    std::vector<uint8_t> bytes;
    bytes.reserve(row * size_t(S.Height));
    for (int y = 0; y < S.Height; ++y) {
        const uint8_t* p = S.GetScanLineReadOnly(y);
        bytes.insert(bytes.end(), p, p + row);
    }
    return bytes;
}

// A fill of more than 8 MiB, whose undo and redo write the rows filled whole past the cache:
// at every byte-sized depth and under every row set, on a sole layer that is its frame's
// composite (above 8 bits) with and without an active selection, the fill takes the tile's
// pixels (a 3 x 2 tile, so that each row starts at another phase), undo gives back every byte
// and redo the filled bytes, and the composite shows each result.
TEST(LayerFloodFill, ALargeFillUndoesAndRedoesToTheByteUnderEveryRowSet)
{
    for (const TRowSet set : AllRowSets) {
        const TRowSetScope scope(set);
        if (!scope.Active)
            continue;
        for (const int depth : {8, 16, 24, 32})
            for (const bool selected : {false, true}) {
                SCOPED_TRACE(std::to_string(depth) + " bits, set " + std::to_string(int(set)) +
                             (selected ? ", a selection active" : ""));
                const int w = 1999, bpp = depth == 15 ? 2 : (depth + 7) / 8;
                // As many rows as fit in 8 MiB and nine more, so the layer is just over that size.
                // At 8 bits this is 4196 + 9 = 4205 rows, 8,405,795 bytes against 8,388,608.
                const int h = int((size_t(8) << 20) / size_t(w * bpp)) + 9;
                TFrameList doc;
                TFastLayerList& stack = *doc.AddFrame(false)->Layers;
                stack.SetSize(w, h, depth);
                auto& layer = static_cast<TFastLayer&>(*stack.GetLayer(0));
                TDIBSurface& s = *layer.Surface;
                s.SetAllowSwap(false);
                // A block of another value makes the rows of its band filled in part.
                const TRect block{w / 3, h / 4, w / 3 + 50, h / 2};
                s.FillRect(TRect{0, 0, w, h}, 1);
                // The block holds 2, so the fill from (0, 0) flows round it. The rows from h / 4
                // up to h / 2 are then filled in part and the rest whole, which brings both kinds
                // of row into one undo.
                s.FillRect(block, 2);
                stack.UpdateComposite();
                if (selected) {
                    // The selection covers a small part of the layer, yet the checks below expect
                    // the fill to go everywhere outside the block: this step does not clip to it.
                    // At the end the bounds must still be the same.
                    stack.Selection->SelectRect(TRect{10, 10, 200, 300});
                    stack.SetSelectionActive(true);
                }
                TDIBSurface& composite = *stack.Base->Surface;
                // At 8 bits the composite has a store of its own, so there the checks below prove
                // that fill, undo and redo bring it up to date separately.
                const bool shares = depth > 8;
                EXPECT_EQ(composite.GetImage() == s.GetImage(), shares);
                const std::vector<uint8_t> before = RowBytesOf(s);

                TTileDIB tile;
                const std::vector<uint32_t> values = {4, 5, 6, 5, 4, 3};
                ThreeByTwoTile(tile, s, values);
                std::unique_ptr<TFillUndo> step = CreatePlainFillUndo(&doc, layer, 0, 0, &tile, 0, 0, "Fill");
                ASSERT_NE(step, nullptr);
                TFillUndo& fill = *step;
                doc.AddUndo(std::move(step));
                TRect r;
                fill.Fill(0, 0, tile, 0, r);
                EXPECT_EQ(r, (TRect{0, 0, w, h}));
                // Rows 0 and 1 take both rows of the tile, h / 4 is the first row with the block,
                // h / 3 lies inside its band, h / 2 is the first row below it, and h - 1 is the
                // last.
                for (const int y : {0, 1, h / 4, h / 3, h / 2, h - 1})
                    for (int x = 0; x < w; ++x) {
                        const uint32_t want = PointInRect(x, y, block) ? 2u : values[size_t((y % 2) * 3 + x % 3)];
                        if (s.GetPixel(x, y) != want) {
                            ADD_FAILURE() << "pixel " << x << "," << y << ": " << s.GetPixel(x, y) << " instead of "
                                          << want;
                            // One wrong pixel per row is enough for the report; a shifted row
                            // would otherwise print nearly two thousand lines.
                            break;
                        }
                    }
                const std::vector<uint8_t> filled = RowBytesOf(s);

                TUndoChanges changes;
                doc.Undo(changes);
                // Compared inside EXPECT_TRUE, so a failure reports just the false result and not
                // the contents of two lists of some 8 million bytes.
                EXPECT_TRUE(RowBytesOf(s) == before);
                EXPECT_EQ(composite.GetImage() == s.GetImage(), shares);
                EXPECT_EQ(composite.GetPixel(w - 1, h - 1), 1u);
                doc.Redo(changes);
                EXPECT_TRUE(RowBytesOf(s) == filled);
                EXPECT_EQ(composite.GetImage() == s.GetImage(), shares);
                // The tile's phase at the last pixel. At 8 bits h is 4205, so the row is 4204 % 2
                // = 0 and the column 1998 % 3 = 0, which gives the first value, 4.
                EXPECT_EQ(composite.GetPixel(w - 1, h - 1), values[size_t(((h - 1) % 2) * 3 + (w - 1) % 3)]);
                // A second undo after the redo shows that the step can still restore the old bytes
                // once it has been run in both directions.
                doc.Undo(changes);
                EXPECT_TRUE(RowBytesOf(s) == before);
                if (selected) {
                    EXPECT_EQ(stack.Selection->Bounds, (TRect{10, 10, 200, 300}));
                }
            }
    }
}

TEST(LayerFloodFill, FillsThatAreNotPlainGetNoMaskStep)
{
    std::vector<std::string> rows(4, std::string(6, 'a'));
    TTileDIB tile8, masked;
    struct Case {
        const char* Name;
        int Depth;
        double ColorTolerance;
        bool Alpha, MaskedTile;
        bool Plain;
    };
    // All cases but the first break one condition each: exact colour, at least 8 bits, no alpha in
    // effect, a tile without a mask. Plain is whether a step is expected; a null pointer is the
    // refusal.
    const Case cases[] = {
        {"exact at 24 bits", 24, 0, false, false, true},
        {"a colour tolerance", 24, 0.5, false, false, false},
        {"one bit", 1, 0, false, false, false},
        {"four bits", 4, 0, false, false, false},
        {"alpha in effect", 32, 0, true, false, false},
        {"a tile with masked pixels", 8, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFillFixture F(rows, c.Depth, [](char) { return 1u; });
        // Alpha is 255 throughout, so the fill would look the same as on an opaque layer. That
        // alpha is in effect is enough to rule out the mask step.
        if (c.Alpha)
            F.WithAlpha(rows, [](char) { return uint8_t(255); });
        TTileDIB tile;
        OneColourTile(tile, F.S(), 0);
        if (c.MaskedTile) {
            tile.Mask = std::make_unique<TDIBSurface>();
            MakeMask(*tile.Mask, 1, 1, false);
        }
        TFrameList doc;
        EXPECT_EQ(CreatePlainFillUndo(&doc, F.Layer, 2, 2, &tile, c.ColorTolerance, 0, "Fill") != nullptr, c.Plain);
    }
}

TEST(LayerFloodFill, PaintsInTheLayersOwnStoreWithoutCopyingIt)
{
    // Pixels written as by TDIB::SetPixel: a store of one reference stays where it is.
    TFastLayer layer;
    layer.Surface->SetAllowSwap(false);
    layer.Surface->SetSize(64, 8, 24);
    layer.Surface->FillRect(TRect{0, 0, 64, 8}, 0x102030);
    // Just the address is kept, to be compared after the fill. It takes no share in the store, so
    // the layer remains its one holder.
    const TDIBSharedImage* store = layer.Surface->GetImage();
    TTileDIB tile;
    OneColourTile(tile, *layer.Surface, 0x405060);
    TRect r;
    layer.FloodFill(3, 3, &tile, 0, 0, 255, PaintNormal, r);
    EXPECT_EQ(layer.Surface->GetImage(), store);
    EXPECT_EQ(layer.Surface->GetPixel(63, 7), 0x405060u);
}

TEST(LayerFloodFill, MatchesTestTable)
{
    // The pixels and alphas to compare are passed in as arguments. The 1 x 1 surface is there to
    // give the depth at which the values are read as colours.
    TFastLayer layer;
    MakeLayerSurface(*layer.Surface, 1, 1, 24);
    struct Case {
        uint32_t Pixel;
        int Alpha;
        uint32_t Seed;
        int SeedAlpha;
        bool UseAlpha;
        double ColorTolerance, AlphaTolerance;
        bool Match;
    };
    // The last two cases lie on either side of one grey step, 1.054: a tolerance of 1.06 lets it
    // match and 1.05 does not.
    const Case cases[] = {
        {0x000000, 0, 0xFFFFFF, 0, true, 0, 0, true},     // both transparent
        {0x000000, 0, 0xFFFFFF, 0, false, 0, 0, false},   // alpha not in effect
        {0x123456, 10, 0x123456, 11, true, 0, 0, false},  // alpha differs by 1
        {0x123456, 10, 0x123456, 11, false, 0, 0, true},
        {0x123456, 10, 0x123456, 12, true, 0, 0.008, true},   // 2/255 = 0.00784
        {0x123456, 10, 0x123456, 13, true, 0, 0.008, false},  // 3/255 = 0.0118
        {0x646464, 255, 0x656565, 255, true, 1.06, 0, true},
        {0x646464, 255, 0x656565, 255, true, 1.05, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layer.FloodFillMatches(c.Pixel, c.Alpha, c.Seed, c.SeedAlpha, c.UseAlpha, c.ColorTolerance,
                                         c.AlphaTolerance),
                  c.Match)
            << std::hex << c.Pixel << " " << c.Seed << std::dec << " " << c.Alpha << " " << c.SeedAlpha;
}

TEST(LayerFloodFill, CommandLineToolFillsWithTheFillToolsTolerances)
{
    TempDir dir("fill");
    TDIBSurface in;
    in.SetAllowSwap(false);
    in.SetSize(13, 2, 24);
    // Row 0 a grey ramp from 100; row 1 grey 100 under the first column only.
    Fill(in, [](int x, int y) { return y == 0 || x == 0 ? uint32_t(100 + x) * 0x010101u : 0x0000FFu; });
    in.SaveToFile(dir.File("in.bmp"));
    struct Case {
        // The tool takes a whole number: 11 becomes 1.1, above one grey step, and fills 2 columns;
        // 35 becomes 3.5, just above eleven steps (3.496), and fills 12.
        int Tolerance;  // FillVal: colour tolerance a tenth of it
        int Filled;
    };
    for (const Case& c : {Case{0, 1}, Case{11, 2}, Case{35, 12}}) {
        // The arguments are the seed's x and y, the tolerance, the colour and the two files. The
        // seed (0, 1) lies below the ramp, so the fill has to climb through the first column to
        // reach row 0.
        const std::string cmd = std::string(KORVELLE_RASTERTOOL) + " fill 0 1 " + std::to_string(c.Tolerance) +
                                " FF8000 " + Quote(dir.File("in.bmp")) + " " + Quote(dir.File("out.bmp"));
        ASSERT_EQ(Shell(cmd), "") << cmd;
        TDIBSurface out;
        out.LoadFromFile(dir.File("out.bmp"));
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(out.GetPixel(x, 0), x < c.Filled ? 0xFF8000u : uint32_t(100 + x) * 0x010101u) << x;
        EXPECT_EQ(out.GetPixel(0, 1), 0xFF8000u);
        EXPECT_EQ(out.GetPixel(1, 1), 0x0000FFu);
    }
    int st = 0;
    // The tolerance is not a number, so the tool has to end with a nonzero status. Its message is
    // discarded to keep it out of the test's log.
    RunCommand(std::string(KORVELLE_RASTERTOOL) + " fill 0 0 x FF8000 a b 2>/dev/null", &st);
    EXPECT_NE(st, 0);
}

// ---- Magic wand and colour selection -----------------------------------------------------

struct TSettingsGuard {
    // The members read the global settings as the guard is built, so it has to be declared before
    // a test changes them. The destructor puts them back however the test ends, and later tests
    // start from the same values.
    int Magic = MagicVal, SelCol = SelColVal;
    ~TSettingsGuard()
    {
        MagicVal = Magic;
        SelColVal = SelCol;
    }
};

std::vector<std::string> Selected(TSelectLayer& Sel)
{
    // Draws the selection's mask in the same form as RegionFilled, one string per row, so a
    // mismatch prints as a picture.
    std::vector<std::string> r;
    for (int y = 0; y < Sel.Surface->Height; ++y) {
        r.emplace_back();
        for (int x = 0; x < Sel.Surface->Width; ++x)
            r.back() += GetMaskBit(*Sel.Surface, x, y) ? '*' : '.';
    }
    return r;
}

TEST(LayerSelectArea, MagicWandAddsAndRemovesTheRegionAndLeavesPixelsAlone)
{
    TSettingsGuard guard;
    MagicVal = 0;
    TFillFixture F(Region, 24, [](char c) { return c == 'a' ? 0x00FF00u : 0x0000FFu; });
    const std::vector<uint32_t> kept = Pixels(F.S());
    // The last argument is true to add to the selection and false to remove from it. The setting 0
    // makes the match exact.
    F.Layer.SelectArea(0, 0, true);
    EXPECT_EQ(Selected(F.Sel), RegionFilled);
    EXPECT_EQ(Pixels(F.S()), kept);
    EXPECT_TRUE(F.Stack.SelectionActive);

    // Clicking inside the selection in add mode changes nothing and fires no event.
    const int changes = F.Stack.SelectionChanges;
    F.Layer.SelectArea(1, 0, true);
    EXPECT_EQ(F.Stack.SelectionChanges, changes);
    EXPECT_EQ(Selected(F.Sel), RegionFilled);

    // Removing from outside the selection also does nothing; from inside it removes.
    F.Layer.SelectArea(4, 0, false);
    EXPECT_EQ(Selected(F.Sel), RegionFilled);
    F.Layer.SelectArea(0, 0, false);
    EXPECT_EQ(Selected(F.Sel), std::vector<std::string>(5, "....."));
    // Removing the last selected pixels also has to switch the selection off, not just leave an
    // empty mask.
    EXPECT_FALSE(F.Stack.SelectionActive);
    // Column -1 and row 5 are just outside the 5 x 5 layer; such a click must be ignored.
    F.Layer.SelectArea(-1, 0, true);
    F.Layer.SelectArea(0, 5, true);
    EXPECT_EQ(Selected(F.Sel), std::vector<std::string>(5, "....."));
}

TEST(LayerSelectArea, MagicValueOneMeansToleranceThreePointSix)
{
    TSettingsGuard guard;
    // Greys 100, 111 (sqrt(12.2) = 3.496 away) and 112 (3.651 away).
    const uint32_t greys[] = {100, 111, 112, 100};
    struct Case {
        int Magic;
        std::string Expected;
    };
    // The fourth pixel has the seed's own grey, but lies behind the 112. It is selected at setting
    // 2 alone, where the 112 is let in and connects it: the wand takes connected pixels only.
    for (const Case& c : {Case{0, "*..."}, Case{1, "**.."}, Case{2, "****"}}) {
        MagicVal = c.Magic;
        TFillFixture F({"abcd"}, 24, [](char) { return 0u; });
        Fill(F.S(), [&](int x, int) { return greys[x] * 0x010101u; });
        F.Layer.SelectArea(0, 0, true);
        EXPECT_EQ(Selected(F.Sel)[0], c.Expected) << c.Magic;
    }
}

TEST(LayerSelectColor, SelectsSimilarPixelsAnywhereAndRemovesThem)
{
    TSettingsGuard guard;
    SelColVal = 0;
    TFillFixture F(Region, 8, [](char c) { return c == 'a' ? 7u : 9u; });
    F.Layer.SelectColor(0, 0, true);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(GetMaskBit(*F.Sel.Surface, x, y), Region[size_t(y)][size_t(x)] == 'a') << x << "," << y;
    // Adds the pixels of the other value to those already selected, which completes the layer.
    F.Layer.SelectColor(2, 0, true);
    EXPECT_EQ(Selected(F.Sel), std::vector<std::string>(5, "*****"));
    // (4, 4) is an 'a' that the wand could not reach from (0, 0). Here position does not matter,
    // and removing by it takes away all the a's at once.
    F.Layer.SelectColor(4, 4, false);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(GetMaskBit(*F.Sel.Surface, x, y), Region[size_t(y)][size_t(x)] != 'a') << x << "," << y;
}

// The wand and the colour selection share one rule in double precision: at setting 20 the
// alpha tolerance is 0.2, and seed alpha 100 against 151 (51 / 255, 0.2 in double) is not
// below it; 150 is. Colours alike, so only alpha decides.
TEST(LayerSelectColor, TheWandAndTheColourSelectionAgreeAtTheAlphaBound)
{
    TSettingsGuard guard;
    MagicVal = SelColVal = 20;
    for (bool wand : {true, false}) {
        SCOPED_TRACE(wand);
        TFillFixture F({"abc"}, 24, [](char) { return 0x336699u; });
        // Distances from the seed's 100: 50 / 255 = 0.196 for 'b', just inside the bound, and 51 /
        // 255 for 'c', exactly on it.
        F.WithAlpha({"abc"}, [](char c) { return uint8_t(c == 'a' ? 100 : c == 'b' ? 150 : 151); });
        if (wand)
            F.Layer.SelectArea(0, 0, true);
        else
            F.Layer.SelectColor(0, 0, true);
        EXPECT_EQ(Selected(F.Sel)[0], "**.");
    }
    TDIBSurface s;
    MakeLayerSurface(s, 1, 1, 24);
    // Here the alpha tolerance, 0.2, comes before the colour tolerance, 5.5, the reverse of the
    // order in FloodFillMatches.
    EXPECT_FALSE(ColorSimilar(0x336699, 100, 0x336699, 151, s, true, 0.2, 5.5));
    EXPECT_TRUE(ColorSimilar(0x336699, 100, 0x336699, 150, s, true, 0.2, 5.5));
}

}  // namespace
