// Pixel layers drawn onto a composite: plainly, blended, through alpha, clipped to a
// rectangle, as floating layers scaled and rotated, and merged with alpha; the tile and
// overlay classes.
#include "tests/document/layer_fixtures.h"

using namespace kvtest;

namespace {

// The caller owns the layer, which keeps Owner as a plain pointer, so the tests declare the stack
// first and it is destroyed last. The seed picks the pixels: the same seed, size and depth give
// the same surface again.
std::unique_ptr<TFastLayer> MakeLayer(int W, int H, int Depth, uint32_t Seed, TLayerOwner* Owner)
{
    auto l = std::make_unique<TFastLayer>(Owner);
    MakeLayerSurface(*l->Surface, W, H, Depth, Seed);
    return l;
}

// The fixed seed makes a second call bring back the very same pixels. The tests use that to wipe
// out a draw and go on comparing with a copy of the composite taken earlier.
void MakeBase(TFakeStack& Stack, int W, int H, int Depth)
{
    MakeLayerSurface(Stack.Base, W, H, Depth, 77);
    Stack.CanvasWidth = W;
    Stack.CanvasHeight = H;
}

}  // namespace

TEST(PixelLayer, PlainCopyIntoTheCompositeClippedToTheRectangle)
{
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TFakeStack stack;
        MakeBase(stack, 10, 8, depth);
        auto l = MakeLayer(5, 4, depth, 3, &stack);
        // The layer covers columns -2 to 2 and rows 3 to 6 of the composite. The clip starts at
        // column 0 and row 4, so 3 x 3 pixels are left to draw. Row 3 lies inside the composite
        // and is cut by the clip alone.
        l->Left = -2;
        l->Top = 3;
        const auto base = Pixels(stack.Base);
        const auto src = Pixels(*l->Surface);
        const TRect clip{0, 4, 9, 8};
        l->DrawRect(clip, false, nullptr);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                // Back from composite to layer coordinates: pixel (0, 4) comes from (2, 1) of the
                // layer, entry 1 * 5 + 2 = 7 of src.
                const int sx = x + 2, sy = y - 3;
                const bool in = sx >= 0 && sx < 5 && sy >= 0 && sy < 4 && PointInRect(x, y, clip);
                EXPECT_EQ(stack.Base.GetPixel(x, y), in ? src[size_t(sy * 5 + sx)] : base[size_t(y * 10 + x)])
                    << x << "," << y;
            }

        // Draw is DrawRect over the layer's own bounds; an invisible layer draws nothing.
        MakeBase(stack, 10, 8, depth);
        l->Visible = false;
        l->Draw(false, nullptr);
        EXPECT_EQ(Pixels(stack.Base), base);
    }
}

TEST(PixelLayer, BlendChoiceFollowsOpacityKeyAlphaAndFirst)
{
    TFakeStack stack;
    MakeBase(stack, 6, 6, 24);
    auto l = MakeLayer(6, 6, 24, 4, &stack);

    // Opacity 254 blends, as the engine's opacity copy does.
    TDIBSurface expected;
    MakeLayerSurface(expected, 6, 6, 24, 77);
    expected.DrawOpacity(0, 0, *l->Surface, TRect{0, 0, 6, 6}, NoPixelValue, 254);
    l->Alpha = 254;
    l->DrawRect(TRect{0, 0, 6, 6}, false, nullptr);
    EXPECT_EQ(Pixels(stack.Base), Pixels(expected));
    EXPECT_NE(Pixels(stack.Base), Pixels(*l->Surface));

    // The first layer is copied plainly whatever its opacity, key and alpha.
    l->TransColor = l->Surface->GetPixel(0, 0);
    // The cleared plane would make a draw that heeds alpha leave the composite as it was. Opacity
    // 254 is still set from above, so the next draw has opacity, key and alpha to ignore at once.
    l->Surface->CreateAlphaPlane();
    l->Surface->ClearAlphaPlane();
    l->AlphaOn = true;
    l->DrawRect(TRect{0, 0, 6, 6}, true, nullptr);
    EXPECT_EQ(Pixels(stack.Base), Pixels(*l->Surface));

    // Not first, alpha in effect: alpha 0 leaves the composite alone, whatever Alpha says.
    MakeBase(stack, 6, 6, 24);
    // This copy serves the rest of the test. The draw at alpha 0 leaves the composite untouched,
    // so the key draw after it starts from these pixels without another MakeBase.
    const auto base = Pixels(stack.Base);
    l->DrawRect(TRect{0, 0, 6, 6}, false, nullptr);
    EXPECT_EQ(Pixels(stack.Base), base);

    // A transparent colour at full opacity: key pixels skipped, the rest copied.
    l->AlphaOn = false;
    l->Alpha = 255;
    l->DrawRect(TRect{0, 0, 6, 6}, false, nullptr);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint32_t s = l->Surface->GetPixel(x, y);
            EXPECT_EQ(stack.Base.GetPixel(x, y), TPixelKey(s) == l->TransColor ? base[size_t(y * 6 + x)] : s);
        }

    // The floating mask limits the copy.
    MakeBase(stack, 6, 6, 24);
    l->TransColor = NoPixelValue;
    l->CreateMask(false);
    // Lets through the 15 pixels above the diagonal. The key was switched off first, since it
    // would hold back pixels of its own.
    MaskFrom(*l->FloatMask, 6, 6, [](int x, int y) { return x > y; });
    l->DrawRect(TRect{0, 0, 6, 6}, false, nullptr);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(stack.Base.GetPixel(x, y), x > y ? l->Surface->GetPixel(x, y) : base[size_t(y * 6 + x)]);
}

TEST(PixelLayer, FloatingLayersDrawScaledAndRotatedIntoTheSelectionBounds)
{
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TFakeStack stack;
        MakeBase(stack, 12, 12, depth);
        TSelectLayer sel(&stack);
        stack.Selection = &sel;
        auto l = MakeLayer(3, 2, depth, 5, &stack);
        // A temporary layer takes its place from the selection's bounds, not from Left and Top,
        // which this test leaves alone.
        l->Temporary = true;
        stack.Layers = {l.get()};

        // Twice the size: each source pixel becomes a 2 x 2 block at the selection's place.
        sel.Bounds = TRect{4, 5, 10, 9};
        l->SetScaledWidth(6);
        l->SetScaledHeight(4);
        EXPECT_EQ(l->GetScaledWidth(), 6);
        const auto base = Pixels(stack.Base);
        l->Draw(false, nullptr);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool in = PointInRect(x, y, sel.Bounds);
                // Halving the offset in whole numbers finds the source pixel: (7, 8) is 3 to the
                // right of and 3 below the corner of the bounds and comes from (1, 1).
                const uint32_t want = in ? l->Surface->GetPixel((x - 4) / 2, (y - 5) / 2) : base[size_t(y * 12 + x)];
                EXPECT_EQ(stack.Base.GetPixel(x, y), want) << x << "," << y;
            }

        // Half a turn at its own size.
        MakeBase(stack, 12, 12, depth);
        // Zero stands for no scaling, so GetScaledWidth falls back to the surface's own width of
        // 3. The new bounds are 3 x 2 to match, which leaves the turn as the one thing that moves
        // pixels.
        l->SetScaledWidth(0);
        l->SetScaledHeight(0);
        EXPECT_EQ(l->GetScaledWidth(), 3);
        sel.Bounds = TRect{1, 1, 4, 3};
        sel.Angle = 180;
        l->Draw(false, nullptr);
        // Half a turn runs both axes backwards: (1, 1) shows source pixel (2, 1), and (3, 2) shows
        // (0, 0).
        for (int y = 1; y < 3; ++y)
            for (int x = 1; x < 4; ++x)
                EXPECT_EQ(stack.Base.GetPixel(x, y), l->Surface->GetPixel(3 - x, 2 - y)) << x << "," << y;
        EXPECT_EQ(stack.Base.GetPixel(0, 0), base[0]);
    }
}

TEST(PixelLayer, FloatingLayerKeyFollowsTheDocumentAndDraggingDropsAlpha)
{
    TFakeStack stack;
    MakeBase(stack, 4, 4, 24);
    TSelectLayer sel(&stack);
    stack.Selection = &sel;
    auto below = MakeLayer(4, 4, 24, 1, &stack);
    below->Surface->CreateAlphaPlane();
    below->AlphaOn = true;
    auto l = MakeLayer(4, 4, 24, 6, &stack);
    l->Temporary = true;
    l->Surface->CreateAlphaPlane();
    l->Surface->ClearAlphaPlane();  // fully transparent when drawn through alpha
    l->TransColor = l->Surface->GetPixel(1, 1);
    stack.Layers = {below.get(), l.get()};
    sel.Bounds = TRect{0, 0, 4, 4};
    ASSERT_TRUE(l->HasAlpha());

    const auto base = Pixels(stack.Base);
    l->Draw(false, nullptr);
    EXPECT_EQ(Pixels(stack.Base), base);

    // Dragging: drawn without alpha; the key applies only with the document's switch.
    stack.Dragging = true;
    l->Draw(false, nullptr);
    // The whole surface shows, the pixel at (1, 1) that holds the key colour included, because
    // DocTransparent is still off.
    EXPECT_EQ(Pixels(stack.Base), Pixels(*l->Surface));
    MakeBase(stack, 4, 4, 24);
    stack.DocTransparent = true;
    l->Draw(false, nullptr);
    EXPECT_EQ(stack.Base.GetPixel(1, 1), base[5]);
    EXPECT_EQ(stack.Base.GetPixel(2, 1), l->Surface->GetPixel(2, 1));
}

TEST(PixelLayer, DrawAlphaToMergesOpacityAndTransparentColour)
{
    auto l = MakeLayer(4, 3, 8, 2, nullptr);
    Fill(*l->Surface, [](int x, int y) { return uint32_t((x + y) % 3 == 0 ? 5 : 40 + x); });
    l->TransColor = 5;
    l->Alpha = 128;
    // Layer columns 0 to 3 land on target columns 1 to 4. Columns 0 and 5 and row 3 of the target
    // stay uncovered and must keep alpha 0.
    l->Left = 1;
    l->Visible = false;  // the caller tests visibility; DrawAlphaTo draws regardless
    TDIBSurface target;
    target.SetSize(6, 4, 24);
    target.CreateAlphaPlane();
    target.ClearAlphaPlane();
    l->DrawAlphaTo(target);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const int lx = x - 1;
            const bool in = lx >= 0 && lx < 4 && y < 3;
            // The whole || expression is the condition: outside the layer or on the key gives 0,
            // anything else 128. Target (2, 0) is layer pixel (1, 0), whose sum 1 is no multiple
            // of 3, so it gets alpha 128 and grey 41.
            const uint32_t want = !in || (lx + y) % 3 == 0 ? 0 : 128;
            EXPECT_EQ(AlphaAt(target, x, y), want) << x << "," << y;
            if (want == 128) {
                // Over alpha 0 the colour is the layer's own.
                const uint32_t v = uint32_t(40 + lx) * 255 / 255;
                EXPECT_EQ(target.GetPixel(x, y), v * 0x010101u) << x << "," << y;
            }
        }

    // Opaque without key: alpha 255; with its own alpha in effect: that alpha.
    auto o = MakeLayer(2, 2, 24, 3, nullptr);
    TDIBSurface t2;
    t2.SetSize(2, 2, 24);
    t2.CreateAlphaPlane();
    t2.ClearAlphaPlane();
    o->DrawAlphaTo(t2);
    EXPECT_EQ(AlphaAt(t2, 1, 1), 255u);
    EXPECT_EQ(Pixels(t2), Pixels(*o->Surface));
    o->Surface->CreateAlphaPlane();
    Fill(*o->Surface->GetAlphaPlane(), [](int x, int) { return x ? 0u : 255u; });
    o->AlphaOn = true;
    // The opaque draw left alpha 255 behind. Without this, the column where the layer's own alpha
    // is 0 would still read 255.
    t2.ClearAlphaPlane();
    o->DrawAlphaTo(t2);
    EXPECT_EQ(AlphaAt(t2, 0, 0), 255u);
    EXPECT_EQ(AlphaAt(t2, 1, 0), 0u);
}

TEST(PixelLayer, AssignCopiesPixelsAlphaAndKeyButNotTheFloatingState)
{
    TFakeStack stack;
    auto src = MakeLayer(3, 3, 24, 8, &stack);
    src->Surface->CreateAlphaPlane();
    Fill(*src->Surface->GetAlphaPlane(), [](int x, int y) { return uint32_t(x + 10 * y); });
    src->TransColor = 0x10;
    src->Alpha = 99;
    src->Temporary = true;
    src->ScaledWidth = 9;
    src->CreateMask(false);
    TFastLayer dst(&stack);
    dst.Assign(*src);
    EXPECT_EQ(dst.TransColor, 0x10);
    EXPECT_EQ(dst.Alpha, 99);
    EXPECT_EQ(Pixels(*dst.Surface), Pixels(*src->Surface));
    ASSERT_TRUE(dst.Surface->HasAlphaPlane());
    EXPECT_EQ(AlphaAt(*dst.Surface, 2, 2), 22u);
    EXPECT_FALSE(dst.Temporary);
    EXPECT_EQ(dst.ScaledWidth, 0);
    EXPECT_FALSE(dst.FloatMask);

    // The virtual constructor makes a layer of the same class.
    auto made = TOverLayer().Create(&stack);
    EXPECT_NE(dynamic_cast<TOverLayer*>(made.get()), nullptr);
    EXPECT_EQ(made->Owner, &stack);
    EXPECT_TRUE(made->Visible);
    // The pointer from Create lives until the end of the full expression, so the raw pointer taken
    // from it is still valid during the comparison.
    EXPECT_NE(dynamic_cast<TSelectLayer*>(TSelectLayer().Create(nullptr).get()), nullptr);
    EXPECT_TRUE(TOverLayer().PendingRect.IsEmpty());
}

TEST(PixelLayer, TileMaskIsCreatedAtTheTileSizeAndFreed)
{
    TTileDIB tile;
    tile.SetSize(48, 48, 8);
    tile.CreateMask();
    ASSERT_TRUE(tile.Mask);
    EXPECT_EQ(tile.Mask->Width, 48);
    EXPECT_EQ(tile.Mask->BitCount, 1);
    EXPECT_EQ(tile.Mask->ColorTable[1], (TRGBQuad{255, 255, 255, 0}));
    tile.FreeMask();
    EXPECT_FALSE(tile.Mask);
}
