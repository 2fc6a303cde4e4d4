// The layer base class through pixel layers: resizing, mirroring, rotating, negative and
// greyscale at every depth, the transparent colour carried between pixel values and
// colours, new-layer content and the alpha and translucency queries.
#include "tests/document/layer_fixtures.h"

using namespace kvtest;

namespace {

std::unique_ptr<TFastLayer> MakeLayer(int W, int H, int Depth, uint32_t Seed = 1, TLayerOwner* Owner = nullptr)
{
    auto l = std::make_unique<TFastLayer>(Owner);
    MakeLayerSurface(*l->Surface, W, H, Depth, Seed);
    return l;
}

void Colour(TDIBSurface& S, uint32_t Pixel, int& R, int& G, int& B)
{
    uint8_t r, g, b;
    S.PixelToRGB(Pixel, r, g, b);
    R = r;
    G = g;
    B = b;
}

}  // namespace

TEST(LayerBase, SetSizeKeepsPixelsAtTheSameDepthAndDropsThemOnADepthChange)
{
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        auto l = MakeLayer(5, 4, depth);
        const uint32_t key = Val(depth, 99, 99, 5);
        l->TransColor = key;
        const auto before = Pixels(*l->Surface);

        l->SetSize(5, 4, depth);  // unchanged: untouched
        EXPECT_EQ(Pixels(*l->Surface), before);

        l->SetSize(7, 6, depth);
        ASSERT_EQ(l->GetWidth(), 7);
        ASSERT_EQ(l->GetHeight(), 6);
        EXPECT_EQ(l->GetBpp(), depth);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(l->Surface->GetPixel(x, y), x < 5 && y < 4 ? before[size_t(y * 5 + x)] : key) << x << "," << y;

        l->SetSize(3, 2, depth);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(l->Surface->GetPixel(x, y), before[size_t(y * 5 + x)]);
    }
    // A depth change leaves only the transparent colour, or all bits set without one.
    for (int depth : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(depth);
        auto l = MakeLayer(4, 3, depth == 8 ? 24 : 8);
        l->SetSize(4, 3, depth);
        EXPECT_EQ(l->GetBpp(), depth);
        for (uint32_t v : Pixels(*l->Surface))
            EXPECT_EQ(v, MaxValue(depth));
    }
    auto l = MakeLayer(4, 3, 24);
    l->TransColor = 0x123456;
    l->SetSize(4, 3, 32);
    for (uint32_t v : Pixels(*l->Surface))
        EXPECT_EQ(v, 0x123456u);
}

TEST(LayerBase, SetSizeCarriesTheAlphaPlaneAlong)
{
    auto l = MakeLayer(3, 3, 24);
    l->Surface->CreateAlphaPlane();
    Fill(*l->Surface->GetAlphaPlane(), [](int x, int y) { return uint32_t(10 * x + y + 1); });
    l->SetSize(4, 4, 24);
    ASSERT_TRUE(l->Surface->HasAlphaPlane());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(AlphaAt(*l->Surface, x, y), uint32_t(10 * x + y + 1));
}

TEST(LayerBase, MirrorsAtEveryDepthWithAlphaAndFloatingMask)
{
    for (int depth : LayerDepths)
        for (bool withAlpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << depth << (withAlpha ? " with alpha" : ""));
            const int w = 7, h = 3;
            auto l = MakeLayer(w, h, depth);
            l->Surface->CreateAlphaPlane();
            Fill(*l->Surface->GetAlphaPlane(), [](int x, int y) { return uint32_t(x * 30 + y); });
            l->CreateMask(false);
            MaskFrom(*l->FloatMask, w, h, [](int x, int y) { return x == 0 && y == 0; });
            const auto before = Pixels(*l->Surface);

            l->FlipHorizontal(withAlpha);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    EXPECT_EQ(l->Surface->GetPixel(x, y), before[size_t(y * w + (w - 1 - x))]);
                    EXPECT_EQ(AlphaAt(*l->Surface, x, y), uint32_t(withAlpha ? (w - 1 - x) * 30 + y : x * 30 + y));
                }
            EXPECT_TRUE(GetMaskBit(*l->FloatMask, w - 1, 0));

            l->FlipVertical(withAlpha);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(l->Surface->GetPixel(x, y), before[size_t((h - 1 - y) * w + (w - 1 - x))]);
            EXPECT_TRUE(GetMaskBit(*l->FloatMask, w - 1, h - 1));
            EXPECT_EQ(l->Left, 0);
        }
}

TEST(LayerBase, RotateTurnsTheContentAndFillsTheRestWithTheTransparentColour)
{
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        const int n = 6;
        auto l = MakeLayer(n, n, depth);
        const uint32_t key = Val(depth, 50, 50, 9);
        l->TransColor = key;
        const auto before = Pixels(*l->Surface);
        auto at = [&](int x, int y) { return before[size_t(y * n + x)]; };

        // Half a turn of a square: (x, y) comes from (n-1-x, n-1-y).
        l->Rotate(false, 0, 180, 0, false, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const uint32_t src = at(n - 1 - x, n - 1 - y);
                EXPECT_EQ(l->Surface->GetPixel(x, y), src) << x << "," << y;
            }

        // A quarter turn clockwise: (x, y) comes from (y, n-1-x).
        auto q = MakeLayer(n, n, depth);
        q->Rotate(false, 0, 90, 0, false, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                EXPECT_EQ(q->Surface->GetPixel(x, y), at(y, n - 1 - x)) << x << "," << y;

        // No turn, placed at (2, 1): the vacated area takes the transparent colour, and
        // pixels of that colour are not copied.
        auto m = MakeLayer(n, n, depth);
        m->TransColor = key;
        m->Surface->SetPixel(0, 0, key);
        const auto src = Pixels(*m->Surface);
        m->Rotate(false, 2, 0, 1, false, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool moved = x >= 2 && y >= 1;
                EXPECT_EQ(m->Surface->GetPixel(x, y), moved ? src[size_t((y - 1) * n + x - 2)] : key) << x << "," << y;
            }

        // With UseColor the vacated area takes the given colour instead.
        auto u = MakeLayer(n, n, depth);
        u->Rotate(false, 3, 0, 0, true, 0);
        EXPECT_EQ(u->Surface->GetPixel(0, 0), 0u);
        EXPECT_EQ(u->Surface->GetPixel(2, 5), 0u);
        EXPECT_EQ(u->Surface->GetPixel(3, 0), at(0, 0));
    }
}

TEST(LayerBase, RotateWithAlphaTurnsTheAlphaPlaneAlong)
{
    for (int depth : {15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        const int n = 4;
        auto l = MakeLayer(n, n, depth);
        l->Surface->CreateAlphaPlane();
        Fill(*l->Surface->GetAlphaPlane(), [](int x, int y) { return x == 0 && y == 0 ? 0u : 255u; });
        l->AlphaOn = true;
        ASSERT_TRUE(l->HasAlpha());
        const auto before = Pixels(*l->Surface);
        l->Rotate(false, 0, 180, 0, false, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool wasClear = x == n - 1 && y == n - 1;
                EXPECT_EQ(AlphaAt(*l->Surface, x, y), wasClear ? 0u : 255u) << x << "," << y;
                if (!wasClear) {
                    EXPECT_EQ(l->Surface->GetPixel(x, y), before[size_t((n - 1 - y) * n + (n - 1 - x))]) << x << "," << y;
                }
            }
    }
}

TEST(LayerBase, RotateAndResizeGivesANewCanvas)
{
    auto l = MakeLayer(4, 2, 24);
    const auto before = Pixels(*l->Surface);
    l->RotateAndResize(false, 2, 90, 4, nullptr, false, 0);
    ASSERT_EQ(l->GetWidth(), 2);
    ASSERT_EQ(l->GetHeight(), 4);
    // Clockwise: the source's bottom-left pixel lands at the top-left.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(l->Surface->GetPixel(x, y), before[size_t((1 - x) * 4 + y)]) << x << "," << y;
}

TEST(LayerBase, NegateAtEveryDepth)
{
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        auto l = MakeLayer(6, 4, depth);
        auto ref = MakeLayer(6, 4, depth);
        l->Negate(false, false, NoPixelValue);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const uint32_t old = ref->Surface->GetPixel(x, y), now = l->Surface->GetPixel(x, y);
                if (depth <= 8) {
                    // On a grey ramp the inverse of entry i is entry max - i.
                    EXPECT_EQ(now, MaxValue(depth) - old);
                    continue;
                }
                int r0, g0, b0, r1, g1, b1;
                Colour(*ref->Surface, old, r0, g0, b0);
                Colour(*l->Surface, now, r1, g1, b1);
                // Channels are inverted within their field: 8 bits 255 - c, 5 bits 248 - c,
                // 6 bits 252 - c.
                const int rmax = depth >= 24 ? 255 : 248, gmax = depth >= 24 ? 255 : depth == 16 ? 252 : 248;
                EXPECT_EQ(r1, rmax - r0);
                EXPECT_EQ(g1, gmax - g0);
                EXPECT_EQ(b1, rmax - b0);
            }
    }
}

TEST(LayerBase, NegateWithRestoreKeepsTransparentPixels)
{
    auto l = MakeLayer(5, 5, 24);
    Fill(*l->Surface, [](int x, int y) { return (x + y) % 2 ? 0xFF00FFu : 0x102030u; });
    l->Negate(true, false, 0xFF00FF);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(l->Surface->GetPixel(x, y), (x + y) % 2 ? 0xFF00FFu : 0xEFDFCFu);

    // By alpha: the pixels with alpha 0 keep colour and alpha, at a depth other than 24.
    auto a = MakeLayer(4, 4, 16);
    a->Surface->CreateAlphaPlane();
    Fill(*a->Surface->GetAlphaPlane(), [](int x, int) { return x == 0 ? 0u : 200u; });
    const auto before = Pixels(*a->Surface);
    a->Negate(true, true, NoPixelValue);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t old = before[size_t(y * 4 + x)];
            EXPECT_EQ(a->Surface->GetPixel(x, y), x == 0 ? old : (~old & 0xFFFF));
        }
}

TEST(LayerBase, GrayscaleAtEveryDepthKeepsTheDepth)
{
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        auto l = MakeLayer(6, 4, depth);
        if (depth == 4 || depth == 8) {
            // The upper half of the table is a grey ramp, the lower half colours: every
            // pixel ends on a grey entry.
            const int n = 1 << depth, half = n / 2;
            for (int i = 0; i < half; ++i) {
                l->Surface->ColorTable[size_t(i)] = TRGBQuad{uint8_t(i), 0, 255, 0};
                const uint8_t g = uint8_t(i * 255 / (half - 1));
                l->Surface->ColorTable[size_t(half + i)] = TRGBQuad{g, g, g, 0};
            }
            l->Surface->ApplyColorTable();
        }
        l->Grayscale(false, false, NoPixelValue);
        EXPECT_EQ(l->GetBpp(), depth);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                int r, g, b;
                Colour(*l->Surface, l->Surface->GetPixel(x, y), r, g, b);
                if (depth == 16) {
                    // 5-6-5: green has one bit more; the grey is the same in 5 bits.
                    EXPECT_EQ(r, b);
                    EXPECT_EQ(g >> 3, r >> 3);
                } else {
                    EXPECT_EQ(r, g);
                    EXPECT_EQ(g, b);
                }
            }
    }
    // Black stays black, and equal colours stay equal.
    for (int depth : {15, 16, 24, 32}) {
        auto l = MakeLayer(2, 1, depth);
        l->Surface->SetPixel(0, 0, 0);
        l->Surface->SetPixel(1, 0, 0);
        l->Grayscale(false, false, NoPixelValue);
        EXPECT_EQ(l->Surface->GetPixel(0, 0), 0u);
        EXPECT_EQ(l->Surface->GetPixel(1, 0), 0u);
    }
}

TEST(LayerBase, TransparentColourCarriedBetweenPixelValuesAndColours)
{
    // The colour (R 200, G 40, B 120) fits every direct depth exactly; palette depths
    // hold it in an entry of their own.
    const TColor colour = 0x7828C8;
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        auto l = MakeLayer(2, 2, depth);
        uint32_t pixel;
        if (depth <= 8) {
            pixel = depth == 1 ? 1 : 3;
            l->Surface->ColorTable[pixel] = TRGBQuad{120, 40, 200, 0};
            l->Surface->ApplyColorTable();
        } else
            pixel = l->Surface->RGBToPixel(200, 40, 120);
        l->TransColor = pixel;
        EXPECT_EQ(l->GetConvertedTransColor(true, false), colour);
        l->ConvertTransColor(true, false);
        EXPECT_EQ(l->TransColor, colour);
        l->ConvertTransColor(false, false);
        EXPECT_EQ(l->TransColor, TPixelKey(pixel));
        EXPECT_EQ(l->PixelToColor(pixel), 0xC82878u);  // blue in the low byte
    }

    // Carried across a depth change: 24 -> colour -> 8 bits finds the nearest entry.
    auto l = MakeLayer(2, 2, 24);
    l->TransColor = 0xC82878;  // 0x00RRGGBB at 24 bits
    l->ConvertTransColor(true, false);
    l->Surface->SetSize(2, 2, 8);
    GreyRamp(*l->Surface);
    l->Surface->ColorTable[17] = TRGBQuad{121, 41, 199, 0};
    l->Surface->ApplyColorTable();
    l->ConvertTransColor(false, false);
    EXPECT_EQ(l->TransColor, 17);

    // A stored index beyond the table reads its last entry; none stays none.
    auto p = MakeLayer(2, 2, 8);
    p->Surface->ColorTable[255] = TRGBQuad{1, 2, 3, 0};
    p->Surface->ApplyColorTable();
    p->TransColor = 300;
    EXPECT_EQ(p->GetConvertedTransColor(true, false), 0x010203);
    p->TransColor = NoPixelValue;
    EXPECT_EQ(p->GetConvertedTransColor(true, false), NoPixelValue);
    p->ConvertTransColor(true, false);
    EXPECT_EQ(p->TransColor, NoPixelValue);

    EXPECT_EQ(GetGrayLevel(0), 0);
}

TEST(LayerBase, NewLayerColourFollowsTheSettings)
{
    struct Case {
        int Depth;
        uint32_t Pixel;
        TPixelKey Trans;
    };
    const Case cases[] = {{1, 1, NoPixelValue}, {4, 15, 15},         {8, 255, 255},           {15, 0x7FFF, 0x7FFF},
                          {16, 0xFFFF, 0xFFFF}, {24, 0xFFFFFF, 0xFFFFFF}, {32, 0xFFFFFF, 0xFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Depth);
        auto l = MakeLayer(3, 2, c.Depth);
        l->ClearToNewLayerColor();
        for (uint32_t v : Pixels(*l->Surface))
            EXPECT_EQ(v, c.Pixel);
        EXPECT_EQ(l->TransColor, c.Trans);
    }
    const bool saved = LayerTrans8;
    LayerTrans8 = false;
    auto l = MakeLayer(3, 2, 8);
    l->ClearToNewLayerColor();
    LayerTrans8 = saved;
    for (uint32_t v : Pixels(*l->Surface))
        EXPECT_EQ(v, 255u);
    EXPECT_EQ(l->TransColor, NoPixelValue);

    // Transparent content: an alpha plane of 0 from 15 bits up, nothing below.
    for (int depth : LayerDepths) {
        auto t = MakeLayer(2, 2, depth);
        t->Alpha = 100;
        t->ClearToTransparent();
        EXPECT_EQ(t->Surface->HasAlphaPlane(), depth >= 15);
        EXPECT_EQ(t->AlphaOn, depth >= 15);
        if (depth >= 15) {
            EXPECT_EQ(t->Alpha, 255);
            EXPECT_EQ(AlphaAt(*t->Surface, 1, 1), 0u);
        }
    }
}

TEST(LayerBase, AlphaSwitchTranslucencyAndOwnerFlags)
{
    TFakeStack stack;
    auto base = MakeLayer(4, 4, 24, 1, &stack);
    auto top = MakeLayer(4, 4, 24, 2, &stack);
    stack.Layers = {base.get(), top.get()};

    top->Alpha = 100;
    top->SetAlphaOn(true);
    EXPECT_EQ(top->Alpha, 255);
    top->SetAlpha(100);
    top->SetAlphaOn(false);
    EXPECT_EQ(top->Alpha, 100);
    EXPECT_GT(stack.DirtyCount, 0);
    EXPECT_EQ(top->GetIndex(), 1);

    // Alpha in effect needs the switch and a plane.
    top->SetAlphaOn(true);
    EXPECT_FALSE(top->HasAlpha());
    top->Surface->CreateAlphaPlane();
    EXPECT_TRUE(top->HasAlpha());

    // A floating layer follows the layer below it.
    top->Temporary = true;
    EXPECT_FALSE(top->HasAlpha());
    base->Surface->CreateAlphaPlane();
    base->AlphaOn = true;
    EXPECT_TRUE(top->HasAlpha());

    // Translucency: a transparent colour counts only while the background is filled.
    auto opaque = MakeLayer(2, 2, 24, 1, &stack);
    opaque->TransColor = 5;
    stack.Document = true;
    stack.DocNotFillBG = true;
    EXPECT_FALSE(opaque->IsTranslucent());
    stack.DocNotFillBG = false;
    EXPECT_TRUE(opaque->IsTranslucent());
    auto free = MakeLayer(2, 2, 24);
    free->TransColor = 5;
    EXPECT_EQ(free->IsTranslucent(), !NotFillBG);
    free->Alpha = 254;
    EXPECT_TRUE(free->IsTranslucent());

    // Assign copies the shared fields and whether alpha is in effect.
    top->Name = "top";
    top->Left = 3;
    top->Lock = LockTransparent;
    TFastLayer copy;
    copy.Assign(*top);
    EXPECT_EQ(copy.Name, "top");
    EXPECT_EQ(copy.Left, 3);
    EXPECT_EQ(copy.Lock, LockTransparent);
    EXPECT_TRUE(copy.AlphaOn);
    EXPECT_EQ(Pixels(*copy.Surface), Pixels(*top->Surface));
    EXPECT_FALSE(copy.Temporary);
    EXPECT_EQ(copy.GetBounds(), (TRect{3, 0, 7, 4}));
}
