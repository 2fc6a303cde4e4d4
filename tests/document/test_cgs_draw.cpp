// Pen stamps, strokes and the pattern fills of a layer: the tile anchored to the canvas,
// clipping at and beyond the edges, the paint modes and lock 2 at every depth.
#include <climits>

#include "tests/document/layer_fixtures.h"

using namespace kvtest;

namespace {

// The remainder in C++ takes the sign of V, so M is added and the remainder taken again: -3 with M
// 16 gives -3, then 13. M must be positive.
int FloorMod(int V, int M) { return ((V % M) + M) % M; }

// Tile values avoid Avoid, so painted pixels can be told from protected ones.
uint32_t TileVal(int Depth, int X, int Y, TPixelKey Avoid)
{
    // The value repeats every 16 pixels both ways, so the same function gives the content of a
    // tile and the colour expected at a canvas position. X and Y must not be negative.
    const uint32_t v = Val(Depth, X % 16, Y % 16, 3);
    // Flipping the lowest bit gives a different value of the same depth. At 1 bit with Avoid 0,
    // every tile pixel therefore becomes 1.
    return TPixelKey(v) == Avoid ? (v ^ 1) : v;
}

// Size has to be a multiple of 16. Otherwise the pattern would jump where the tile repeats, and
// TileVal would no longer predict canvas pixels beyond the first tile.
void MakeTile(TTileDIB& T, int Size, int Depth, TPixelKey Avoid = NoPixelValue)
{
    T.SetAllowSwap(false);
    T.SetSize(Size, Size, Depth);
    GreyRamp(T);
    Fill(T, [&](int x, int y) { return TileVal(Depth, x, y, Avoid); });
}

// A 5 x 5 round pen: every pixel but the corners.
void MakePen(TDIBSurface& Pen)
{
    MaskFrom(Pen, 5, 5, [](int x, int y) { return !((x == 0 || x == 4) && (y == 0 || y == 4)); });
}

// The same shape as the mask drawn by MakePen, as a formula for working out expected coverage. The
// two conditions must change together.
bool PenBit(int X, int Y) { return !((X == 0 || X == 4) && (Y == 0 || Y == 4)); }

// A layer with everything a drawing call needs. Done starts clear at the layer's size and is
// shared by successive calls on one fixture; a pixel marked there is not painted again, so tests
// either keep their shapes apart or expect the same value from each of them.
struct TDrawFixture {
    TFastLayer Layer{nullptr};
    TTileDIB Tile;
    TDIBSurface Pen, Done;
    int W, H, Depth;

    TDrawFixture(int AW, int AH, int ADepth, TPixelKey Avoid = NoPixelValue) : W(AW), H(AH), Depth(ADepth)
    {
        MakeLayerSurface(*Layer.Surface, W, H, Depth, 2);
        MakeTile(Tile, 48, Depth, Avoid);
        MakePen(Pen);
        MakeMask(Done, W, H, false);
    }
    // Sets up both halves of alpha: the plane with its values, and the switch that puts it into
    // effect. With the plane alone, the paint modes still work on colour.
    void WithAlpha(const std::function<uint32_t(int, int)>& F)
    {
        Layer.Surface->CreateAlphaPlane();
        Fill(*Layer.Surface->GetAlphaPlane(), F);
        Layer.AlphaOn = true;
    }
    uint32_t At(int X, int Y) { return Layer.Surface->GetPixel(X, Y); }
    uint32_t AlphaOf(int X, int Y) { return AlphaAt(*Layer.Surface, X, Y); }
};

}  // namespace

TEST(LayerDrawing, PenStampsTakeTheTileAnchoredToTheCanvasAndClip)
{
    // The first four stamps cross the left edge, cross the top edge, lie inside, and cross the
    // bottom right corner of the 20 x 12 canvas. The other four miss it completely. At (-3, 0)
    // only pen columns 3 and 4 show, on canvas columns 0 and 1.
    const TPoint stamps[] = {{-3, 0}, {0, -2}, {7, 4}, {17, 9}, {-10, -10}, {30, 2}, {-20, 3}, {2, 100}};
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TDrawFixture f(20, 12, depth);
        const auto before = Pixels(*f.Layer.Surface);
        for (const TPoint& p : stamps)
            f.Layer.DrawPen(p.X, p.Y, f.Pen, f.Tile, f.Done, PaintNormal, 255, false);
        for (int y = 0; y < f.H; ++y)
            for (int x = 0; x < f.W; ++x) {
                bool covered = false;
                for (const TPoint& p : stamps)
                    covered |= x >= p.X && x < p.X + 5 && y >= p.Y && y < p.Y + 5 && PenBit(x - p.X, y - p.Y);
                // The tile is looked up by canvas position, not by position in the pen: the stamp
                // at (7, 4) puts tile value (9, 6) on pixel (9, 6), not (2, 2). Overlapping stamps
                // therefore agree on the value.
                const uint32_t want = covered ? TileVal(depth, FloorMod(x, 16), FloorMod(y, 16), NoPixelValue)
                                              : before[size_t(y * f.W + x)];
                EXPECT_EQ(f.At(x, y), want) << x << "," << y;
            }
    }
}

// Alpha starts at 0 and the pen paints at 128, so one pass leaves exactly 128. Neighbouring stamps
// overlap heavily, and a pixel blended twice would end above 128.
TEST(LayerDrawing, StrokeChangesEachPixelOnceThroughTheDoneMask)
{
    TDrawFixture f(24, 10, 24);
    f.WithAlpha([](int, int) { return 0u; });
    // The callback gets a point of the line; subtracting 2 puts the middle of the 5 x 5 pen on it.
    const TPointCallback stamp = [&f](void*, TCustomLayer& L, int X, int Y) {
        L.DrawPen(X - 2, Y - 2, f.Pen, f.Tile, f.Done, PaintNormal, 128, false);
    };
    f.Layer.PlotLine(nullptr, stamp, 3, 4, 18, 6);
    int painted = 0;
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x) {
            const uint32_t a = f.AlphaOf(x, y);
            EXPECT_TRUE(a == 0 || a == 128) << x << "," << y << " alpha " << a;
            painted += a == 128;
            EXPECT_EQ(a == 128, GetMaskBit(f.Done, x, y));
        }
    // The line spans columns 3 to 18, which is 16 columns, so the stroke must average more than
    // three pixels a column. This rules out a pass where hardly anything was painted.
    EXPECT_GT(painted, 16 * 3);
}

TEST(LayerDrawing, ClearAndOpacityModesChangeOnlyTheAlphaPlane)
{
    for (int depth : {15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        TDrawFixture f(12, 8, depth);
        f.WithAlpha([](int, int) { return 200u; });
        const auto before = Pixels(*f.Layer.Surface);
        // The two stamps cover columns 1 to 5 and 6 to 10, so the shared Done mask cannot make one
        // block the other.
        f.Layer.DrawPen(1, 1, f.Pen, f.Tile, f.Done, PaintClear, 50, false);
        f.Layer.DrawPen(6, 2, f.Pen, f.Tile, f.Done, PaintOpacity, 77, false);
        EXPECT_EQ(Pixels(*f.Layer.Surface), before);
        // The factor 205 is 255 - 50: 200 * 205 = 41000, and shifting right by 8 gives 160.
        EXPECT_EQ(f.AlphaOf(3, 3), 200u * 205u >> 8);  // lowered once by the amount
        // Opacity mode stores the amount itself, whatever alpha was there before.
        EXPECT_EQ(f.AlphaOf(8, 4), 77u);
        EXPECT_EQ(f.AlphaOf(1, 1), 200u);  // a corner the pen leaves out
        EXPECT_EQ(f.AlphaOf(11, 7), 200u);
    }
    // Without alpha in effect every mode paints colour.
    TDrawFixture g(12, 8, 24);
    g.Layer.Surface->CreateAlphaPlane();  // a plane that is not switched on
    g.Layer.DrawPen(0, 0, g.Pen, g.Tile, g.Done, PaintOpacity, 77, false);
    EXPECT_EQ(g.At(2, 2), TileVal(24, 2, 2, NoPixelValue));
}

TEST(LayerDrawing, LockTwoProtectsTransparentPixelsInEveryPathAtEveryDepth)
{
    auto isKey = [](int x, int y) { return (x + 2 * y) % 3 == 0; };
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        // The key also goes to the fixture as the value the tile avoids, so a protected pixel that
        // was painted over cannot pass by chance.
        const TPixelKey key = depth == 1 ? 0 : Val(depth, 1000, 1000, 11);
        TDrawFixture f(20, 14, depth, key);
        f.Layer.TransColor = key;
        f.Layer.Lock = LockTransparent;
        // Other pixels that happen to equal the key are altered, so the protected pixels are
        // exactly those of isKey.
        Fill(*f.Layer.Surface, [&](int x, int y) {
            const uint32_t v = Val(depth, x, y, 4);
            return isKey(x, y) ? uint32_t(key) : (TPixelKey(v) == key ? v ^ 1 : v);
        });
        const auto before = Pixels(*f.Layer.Surface);
        f.Layer.DrawPen(-2, -1, f.Pen, f.Tile, f.Done, PaintNormal, 255, false);
        f.Layer.FillRectPattern(4, 2, 9, 5, f.Tile, nullptr, f.Done, 255, PaintNormal, false);
        f.Layer.FillEllipsePattern(10, 5, 12, 12, f.Tile, f.Done, 255, PaintNormal);
        int changed = 0;
        for (int y = 0; y < f.H; ++y)
            for (int x = 0; x < f.W; ++x) {
                if (isKey(x, y)) {
                    EXPECT_EQ(TPixelKey(f.At(x, y)), key) << x << "," << y;
                } else if (f.At(x, y) != before[size_t(y * f.W + x)]) {
                    ++changed;
                    EXPECT_EQ(f.At(x, y), TileVal(depth, x, y, key)) << x << "," << y;
                }
            }
        if (depth > 1) {  // at 1 bit the only unprotected value is the pattern's own
            EXPECT_GT(changed, 30);
        }
        // Every pixel of the rectangle that is not protected took the pattern.
        for (int y = 2; y < 7; ++y)
            for (int x = 4; x < 13; ++x)
                if (!isKey(x, y)) {
                    // The rectangle at (4, 2), 9 wide and 5 high, covers columns 4 to 12 and rows
                    // 2 to 6. The ellipse overlaps it, but both take the same canvas-anchored
                    // value.
                    EXPECT_EQ(f.At(x, y), TileVal(depth, x, y, key)) << x << "," << y;
                }
    }
}

TEST(LayerDrawing, LockTwoProtectsAlphaZeroInEveryPaintMode)
{
    auto isClear = [](int x, int y) { return (x + y) % 2 == 0; };
    for (int depth : {15, 16, 24, 32})
        for (int mode : {PaintNormal, PaintClear, PaintOpacity})
            for (bool locked : {true, false}) {
                SCOPED_TRACE(testing::Message() << depth << " mode " << mode << (locked ? " locked" : ""));
                TDrawFixture f(16, 12, depth);
                f.WithAlpha([&](int x, int y) { return isClear(x, y) ? 0u : 200u; });
                f.Layer.Lock = locked ? LockTransparent : LockNone;
                const auto before = Pixels(*f.Layer.Surface);
                // The pen, the rectangle and the ellipse do not overlap, so Done cannot hide a
                // pixel from a later call and each path is really exercised.
                f.Layer.DrawPen(0, 0, f.Pen, f.Tile, f.Done, mode, 77, false);
                f.Layer.FillRectPattern(6, 0, 5, 4, f.Tile, nullptr, f.Done, 77, mode, false);
                f.Layer.FillEllipsePattern(4, 5, 9, 7, f.Tile, f.Done, 77, mode);
                bool touchedClear = false;
                for (int y = 0; y < f.H; ++y)
                    for (int x = 0; x < f.W; ++x) {
                        if (!isClear(x, y))
                            continue;
                        // Both parts count: alpha must stay 0 and the colour underneath must stay
                        // as it was, even though it is invisible.
                        const bool same = f.AlphaOf(x, y) == 0 && f.At(x, y) == before[size_t(y * f.W + x)];
                        if (locked) {
                            EXPECT_TRUE(same) << x << "," << y;
                        }
                        touchedClear |= !same;
                    }
                // Unlocked, Normal and Opacity reach the transparent pixels (Clear cannot
                // lower 0 any further).
                if (!locked) {
                    EXPECT_EQ(touchedClear, mode != PaintClear);
                }
                // The other pixels under the rectangle are painted in every mode.
                const uint32_t a = f.AlphaOf(7, 0);
                if (mode == PaintNormal) {
                    EXPECT_GT(a, 200u);
                }
                if (mode == PaintClear) {
                    // Here the factor is 255 - 77 = 178: 200 * 178 = 35600, and shifting right by
                    // 8 gives 139.
                    EXPECT_EQ(a, 200u * 178u >> 8);
                }
                if (mode == PaintOpacity) {
                    EXPECT_EQ(a, 77u);
                }
            }
}

TEST(LayerDrawing, RectanglePatternIsAnchoredToTheCanvasWithTheTileMask)
{
    for (int depth : LayerDepths)
        for (int size : {16, 48}) {
            SCOPED_TRACE(testing::Message() << depth << " tile " << size);
            TDrawFixture f(30, 20, depth);
            // Replaces the fixture's tile. Both sizes hold the same 16-pixel pattern, so one
            // expectation serves for both.
            MakeTile(f.Tile, size, depth);
            f.Tile.CreateMask();
            // The mask has the same period as the tile. Pixels such as (0, 0) and (2, 3) are left
            // out and must keep the layer's old value.
            MaskFrom(*f.Tile.Mask, size, size, [](int x, int y) { return (x % 16 + y % 16) % 5 != 0; });
            const auto before = Pixels(*f.Layer.Surface);
            f.Layer.FillRectPattern(-5, 3, 12, 40, f.Tile, nullptr, f.Done, 255, PaintNormal, false);
            f.Layer.FillRectPattern(21, -7, 20, 9, f.Tile, nullptr, f.Done, 255, PaintNormal, false);
            for (int y = 0; y < f.H; ++y)
                for (int x = 0; x < f.W; ++x) {
                    // After clipping, the first rectangle leaves columns 0 to 6 from row 3 down,
                    // and the second leaves columns 21 to 29 of rows 0 and 1.
                    const bool inRect = (x < 7 && y >= 3) || (x >= 21 && y < 2);
                    const bool painted = inRect && (x % 16 + y % 16) % 5 != 0;
                    EXPECT_EQ(f.At(x, y), painted ? TileVal(depth, x, y, NoPixelValue) : before[size_t(y * f.W + x)])
                        << x << "," << y;
                }
        }
}

TEST(LayerDrawing, EmptyAndOutsideBoxesDrawNothing)
{
    for (int depth : {1, 8, 24}) {
        TDrawFixture f(10, 8, depth);
        const auto before = Pixels(*f.Layer.Surface);
        f.Layer.FillRectPattern(2, 2, 0, 5, f.Tile, nullptr, f.Done, 255, PaintNormal, false);
        f.Layer.FillRectPattern(2, 2, -4, 5, f.Tile, nullptr, f.Done, 255, PaintNormal, false);
        f.Layer.FillRectPattern(10, 0, 5, 5, f.Tile, nullptr, f.Done, 255, PaintNormal, false);
        // The box ends at column -1, directly beside the canvas.
        f.Layer.FillRectPattern(-9, -9, 9, 20, f.Tile, nullptr, f.Done, 255, PaintNormal, false);
        // Position plus size does not fit in an int here, so a wrapped far edge could look like a
        // box that reaches the canvas.
        f.Layer.FillRectPattern(INT_MAX - 3, INT_MAX - 3, 100, 100, f.Tile, nullptr, f.Done, 255, PaintNormal, false);
        f.Layer.FillEllipsePattern(3, 3, 0, 0, f.Tile, f.Done, 255, PaintNormal);
        // This box does lie on the canvas, but at 2 wide and 9 high it is expected to give no
        // pixels.
        f.Layer.FillEllipsePattern(3, 3, 2, 9, f.Tile, f.Done, 255, PaintNormal);
        f.Layer.FillEllipsePattern(-40, -40, 30, 30, f.Tile, f.Done, 255, PaintNormal);
        f.Layer.FillEllipsePattern(INT_MAX - 5, 0, 100, 100, f.Tile, f.Done, 255, PaintNormal);
        f.Layer.DrawPen(-5, 0, f.Pen, f.Tile, f.Done, PaintNormal, 255, false);
        f.Layer.DrawPen(INT_MAX - 2, INT_MIN + 1, f.Pen, f.Tile, f.Done, PaintNormal, 255, false);
        f.Layer.FillRect(3, 3, 0, 4, 1);
        f.Layer.FillRect(3, 3, -2, 4, 1);
        EXPECT_EQ(Pixels(*f.Layer.Surface), before);
    }
}

TEST(LayerDrawing, EllipsePatternStartingLeftOfTheCanvasKeepsTheTilePhase)
{
    for (int depth : {1, 8, 16, 24}) {
        SCOPED_TRACE(depth);
        // A background value the pattern never takes, so painted pixels show.
        const TPixelKey back = depth == 1 ? 0 : Val(depth, 500, 500, 21);
        TDrawFixture f(40, 16, depth, back);
        // A 16-pixel tile has to wrap within the 25 visible columns of the middle row.
        MakeTile(f.Tile, 16, depth, back);
        Fill(*f.Layer.Surface, [&](int, int) { return uint32_t(back); });
        auto painted = [&](int x, int y) { return TPixelKey(f.At(x, y)) != back; };
        // The box (-5, 2)-(25, 11): its middle row 6 runs from -5 to 24.
        f.Layer.FillEllipsePattern(-5, 2, 30, 9, f.Tile, f.Done, 255, PaintNormal);
        for (int y = 0; y < f.H; ++y)
            for (int x = 0; x < f.W; ++x) {
                if (!painted(x, y))
                    continue;
                EXPECT_EQ(f.At(x, y), TileVal(depth, x, y, back)) << x << "," << y;
                EXPECT_TRUE(x < 25 && y >= 2 && y < 11) << x << "," << y;
            }
        for (int x = 0; x < 25; ++x)
            EXPECT_TRUE(painted(x, 6)) << x;
        // Canvas column 0 takes tile column 0.
        EXPECT_EQ(f.At(0, 6), f.Tile.GetPixel(0, 6));
        // Symmetric about the box's middle column (9.5) and middle row (6).
        for (int y = 2; y < 11; ++y)
            for (int x = 0; x < 10; ++x) {
                // The box spans columns -5 to 24, so mirrored columns add up to 19. Columns 20 to
                // 24 have their partners off the canvas and are not compared.
                EXPECT_EQ(painted(x, y), painted(19 - x, y)) << x << "," << y;
                EXPECT_EQ(painted(x, y), painted(x, 12 - y)) << x << "," << y;
            }
    }
}

TEST(LayerDrawing, WholeLayerMaskFillAndPlainFills)
{
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TDrawFixture f(20, 10, depth);
        TDIBSurface mask;
        MaskFrom(mask, 20, 10, [](int x, int y) { return x * y % 7 == 1; });
        const auto before = Pixels(*f.Layer.Surface);
        f.Layer.FillPattern(f.Tile, nullptr, mask, f.Done, 255, PaintNormal, false);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                EXPECT_EQ(f.At(x, y), x * y % 7 == 1 ? TileVal(depth, x, y, NoPixelValue) : before[size_t(y * 20 + x)]);

        // FillRect drops the value's top byte.
        f.Layer.FillRect(-3, 8, 6, 9, 0xAB000001);
        EXPECT_EQ(f.At(0, 9), 1u);
        EXPECT_EQ(f.At(2, 8), 1u);
        // Column 3 is just right of the filled columns 0 to 2. The mask fill skipped this pixel
        // too, since 3 * 8 % 7 is 3, so the original value is expected.
        EXPECT_EQ(f.At(3, 8), before[size_t(8 * 20 + 3)]);
    }
    // The filled ellipse of the selection tools: inclusive of (0, 0)-(7, 5), symmetric,
    // reaching every side of its box, nothing outside.
    TFastLayer l(nullptr);
    MakeMask(*l.Surface, 9, 7, false);
    // The arguments are two opposite corners, given here in reverse order, not a position and a
    // size as in FillEllipsePattern.
    l.FillEllipse(7, 5, 0, 0, 0xFFFFFF);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool bit = GetMaskBit(*l.Surface, x, y);
            // 7 and 5 are far edges that get no pixel, so the shape occupies columns 0 to 6 and
            // rows 0 to 4, and mirrored columns add up to 6.
            if (x >= 7 || y >= 5) {
                EXPECT_FALSE(bit) << x << "," << y;
            }
            else {
                EXPECT_EQ(bit, GetMaskBit(*l.Surface, 6 - x, y)) << x << "," << y;
            }
            if (x < 7 && y == 2) {
                EXPECT_TRUE(bit) << x;
            }
        }
    EXPECT_TRUE(GetMaskBit(*l.Surface, 3, 0));
    EXPECT_TRUE(GetMaskBit(*l.Surface, 3, 4));
    EXPECT_FALSE(GetMaskBit(*l.Surface, 0, 0));
    l.FillEllipse(-3, -3, 4, 4, 0xFFFFFF);  // partly off the canvas
    // This corner was clear after the first ellipse, so the bit can only come from the second,
    // whose middle is at (0, 0).
    EXPECT_TRUE(GetMaskBit(*l.Surface, 0, 0));
}
