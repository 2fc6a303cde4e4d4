// GIF images as pictures: frames from bitmaps of every depth, transparency from masks,
// rendering and painting with masks, palettes, copies, the clipboard and the registry.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "formats/gifimage_paint.h"
#include "formats/graphicreg.h"
#include "platform/clipboard.h"
#include "tests/formats/gifanim_fixtures.h"

using namespace gifanim;

namespace {

// A bitmap of the given depth whose pixel (x, y) has colour Fn(x, y) (0x00RRGGBB); at 8
// bits and below the palette is Palette and Fn gives indices.
template <class F>
std::unique_ptr<kv::TDIBSurface> MakeBitmap(int W, int H, int Depth, F Fn, const std::vector<uint32_t>& Palette = {})
{
    auto b = std::make_unique<kv::TDIBSurface>();
    b->SetSize(W, H, Depth);
    // The palette has to be complete before ApplyColorTable, and both come before the first
    // SetPixel. Each 0x00RRGGBB value is split lowest byte first, so 0x123456 becomes the quad
    // {0x56, 0x34, 0x12, 0}.
    if (Depth <= 8) {
        for (size_t i = 0; i < Palette.size(); ++i)
            b->ColorTable[i] = kv::TRGBQuad{uint8_t(Palette[i]), uint8_t(Palette[i] >> 8), uint8_t(Palette[i] >> 16), 0};
        b->ApplyColorTable();
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t v = Fn(x, y);
            // A deep surface packs the channels into its own pixel format, so at 15 or 16 bits the
            // stored colour can differ from Fn's. Tests on those depths must read the pixel back
            // instead of trusting Fn.
            b->SetPixel(x, y, Depth <= 8 ? v : b->RGBToPixel(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)));
        }
    return b;
}

uint32_t RGBOf(const kv::TGIFRGB& C) { return (uint32_t(C.Red) << 16) | (uint32_t(C.Green) << 8) | C.Blue; }

uint32_t FrameColor(kv::TGIFSubImage& F, int X, int Y)
{
    // Data holds one index per pixel, row by row without padding: in a frame 13 wide, pixel (2, 1)
    // is Data[15]. The effective table turns it into a colour, so callers can compare colours
    // without knowing how the indices were numbered.
    return RGBOf(F.EffectiveTable().Entry(F.Data[size_t(Y * F.GetWidth() + X)]));
}

// Nearest colour of the 216-colour cube without dithering.
uint32_t Cube(uint32_t C)
{
    // Each channel drops to a multiple of 51, but steps up three short of the next one: 47 gives
    // 0, 48 gives 51, and 252 to 255 give 255.
    auto lv = [](uint32_t V) { return ((V + 3) / 51) * 51; };
    return (lv(C >> 16 & 255) << 16) | (lv(C >> 8 & 255) << 8) | lv(C & 255);
}

// Since 53 is odd, i * 53 modulo 256 gives a different red for each i below 256, so up to 256
// entries are all distinct and a matching colour also identifies the entry. Entry 0 is 0x000BFF,
// and black does not occur.
std::vector<uint32_t> Palette(int N)
{
    std::vector<uint32_t> p;
    for (int i = 0; i < N; ++i)
        p.push_back(uint32_t((i * 53) & 255) << 16 | uint32_t((i * 97 + 11) & 255) << 8 | uint32_t((255 - i * 5) & 255));
    return p;
}

}  // namespace

TEST(GifGraphic, PalettedBitmapsKeepTheirPaletteAndIndices)
{
    for (int depth : {1, 4, 8}) {
        const int n = 1 << depth;
        const auto pal = Palette(n);
        auto bmp = MakeBitmap(13, 5, depth, [&](int x, int y) { return uint32_t((x * 3 + y * 7) % n); }, pal);
        kv::TGIFImage image;
        // The image was never given a size, so the 13 x 5 expected below has to come from the
        // bitmap.
        const int i = image.AppendFrame(*bmp);
        kv::TGIFSubImage& f = *image.Images.GetImage(i);
        EXPECT_EQ(image.GetWidth(), 13);
        EXPECT_EQ(image.GetHeight(), 5);
        // The table may be larger than the palette, but a smaller one ends the test here, before
        // the loop reads entries that are not there.
        ASSERT_GE(f.ColorMap.GetCount(), n) << depth;
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(RGBOf(f.ColorMap.Entry(k)), pal[size_t(k)]);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                EXPECT_EQ(f.Data[size_t(y * 13 + x)], (x * 3 + y * 7) % n) << depth;
    }
}

TEST(GifGraphic, AFrameAndABitmapAssignEachOther)
{
    const auto pal = Palette(16);
    // The 15 pixels hold the 15 different indices 0 to 14, so a flipped row or a swapped column
    // cannot go unnoticed in the round trip.
    auto bmp = MakeBitmap(5, 3, 4, [](int x, int y) { return uint32_t(x + y * 5); }, pal);
    kv::TGIFImage image;
    kv::TGIFSubImage frame(&image);
    frame.Assign(bmp.get());
    ASSERT_EQ(frame.GetWidth(), 5);
    kv::TDIB back;
    back.Assign(&frame);
    ASSERT_EQ(back.Width, 5);
    ASSERT_EQ(back.Height, 3);
    // Colours are looked up in the returned bitmap's own table, so the test holds even if the
    // indices were renumbered on the way.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(kv::RGBQuadValue(back.ColorTable[back.GetPixel(x, y)]), pal[size_t(x + y * 5)]);
}

TEST(GifGraphic, DeepBitmapsAreReducedWithTheImageSettings)
{
    // For the sizes used here every channel stays within a byte: at (19, 14) red is 247, green 238
    // and blue 165. A larger bitmap would let one channel spill into the next.
    auto colour = [](int x, int y) { return uint32_t(x * 13) << 16 | uint32_t(y * 17) << 8 | uint32_t((x + y) * 5); };
    // Default settings: nearest cube colour, no dithering, at every depth above 8 bits.
    for (int depth : {15, 16, 24, 32}) {
        auto bmp = MakeBitmap(20, 15, depth, colour);
        kv::TGIFImage image;
        kv::TGIFSubImage& f = *image.Images.GetImage(image.AppendFrame(*bmp));
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x) {
                uint8_t r, g, b;
                // The expected colour starts from what the bitmap really stores, because 15 and 16
                // bit pixels have already lost low bits before the reduction sees them.
                bmp->PixelToRGB(bmp->GetPixel(x, y), r, g, b);
                EXPECT_EQ(FrameColor(f, x, y), Cube(uint32_t(r) << 16 | uint32_t(g) << 8 | b)) << depth;
            }
    }
    // Method 0 keeps exact colours while they fit a table and refuses a 257th.
    {
        kv::TGIFImage image;
        image.ColorReduction = 0;
        auto bmp = MakeBitmap(16, 15, 24, colour);  // 240 colours
        kv::TGIFSubImage& f = *image.Images.GetImage(image.AppendFrame(*bmp));
        // Red depends on x alone and green on y alone, so the 240 pixels are 240 different colours
        // and still fit one table.
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(FrameColor(f, x, y), colour(x, y));
        // Colours that recur in no fixed order, black among them, each get their own entry.
        std::mt19937 rng(3);
        // Black, 0x000001 and 0x010000 differ by a single step in one channel, so a lookup that
        // merges close colours, or takes black for an empty entry, fails the comparison below.
        const uint32_t few[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x123456, 0x000001,
                                0x808080, 0x010000, 0xABCDEF, 0x00FFFF};
        // The fixed seed makes the 360 draws the same on every run. The count of 11 checked later
        // needs each of the colours to turn up at least once.
        std::vector<uint32_t> seq(40 * 9);
        for (auto& c : seq)
            c = few[rng() % 11];
        auto mixed = MakeBitmap(40, 9, 24, [&](int x, int y) { return seq[size_t(y * 40 + x)]; });
        kv::TGIFSubImage& m = *image.Images.GetImage(image.AppendFrame(*mixed));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 40; ++x)
                EXPECT_EQ(FrameColor(m, x, y), seq[size_t(y * 40 + x)]) << x << "," << y;
        EXPECT_EQ(m.ColorMap.GetCount(), 11);
        // All 300 values of x are different colours, so the 256 entries run out at x = 256, which
        // is 0x000100.
        auto many = MakeBitmap(300, 1, 24, [](int x, int) { return uint32_t(x); });
        EXPECT_EQ(gifkit::ErrorOf([&] { image.AppendFrame(*many); }), "Color table overflow");
        // The refused bitmap must leave no half-built frame behind: only the two earlier ones
        // remain.
        EXPECT_EQ(image.Images.GetCount(), 2);
    }
    // A 300-colour bitmap with the defaults becomes cube colours.
    {
        kv::TGIFImage image;
        // The values run up to 14950, so they spread over blue and green. For example x = 1 gives
        // blue 50, which becomes 51.
        auto many = MakeBitmap(300, 1, 24, [](int x, int) { return uint32_t(x * 50); });
        kv::TGIFSubImage& f = *image.Images.GetImage(image.AppendFrame(*many));
        for (int x = 0; x < 300; ++x)
            EXPECT_EQ(FrameColor(f, x, 0), Cube(uint32_t(x * 50)));
    }
    // Another reduction method or dither mode is honoured: a grey ramp gives grey frames,
    // and dithering a flat mid-tone onto the cube mixes neighbouring cube colours.
    {
        kv::TGIFImage image;
        image.ColorReduction = 5;  // 256 greys
        // Multiplying by 0x010101 copies the level into all three channels: 0, 60, 120 and 180,
        // none of which except 0 is a cube level. Exact results therefore show that the grey
        // method was used.
        auto bmp = MakeBitmap(4, 1, 24, [](int x, int) { return uint32_t(x * 60) * 0x010101u; });
        kv::TGIFSubImage& f = *image.Images.GetImage(image.AppendFrame(*bmp));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(FrameColor(f, x, 0), uint32_t(x * 60) * 0x010101u);
    }
    {
        kv::TGIFImage image;
        image.DitherMode = 1;
        // 0x40 is 64, between the cube levels 51 and 102. The set comparison wants both greys and
        // nothing else, so the three channels must also switch together at each pixel.
        auto bmp = MakeBitmap(16, 16, 24, [](int, int) { return 0x404040u; });
        kv::TGIFSubImage& f = *image.Images.GetImage(image.AppendFrame(*bmp));
        std::set<uint32_t> colours;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                colours.insert(FrameColor(f, x, y));
        EXPECT_EQ(colours, (std::set<uint32_t>{0x333333, 0x666666}));
    }
}

TEST(GifGraphic, TransparencyFromAMask)
{
    struct Case {
        int Depth, Used;
        bool MaskedOnlyColour;  // the masked pixels hold a colour no other pixel has
        int ExpectCount, ExpectIndex;  // -1: no transparency
    };
    // In turn: a full 16-colour table grows by entry 16; 256 colours all in use leave no room for
    // transparency; a colour found only under the mask gives up its entry, so the count stays 256;
    // and with 3 colours used the table comes down from the palette's 256 entries to 3 plus the
    // transparent one.
    for (const Case& c : {Case{4, 16, false, 17, 16}, Case{8, 256, false, 256, -1}, Case{8, 256, true, 256, 255},
                          Case{8, 3, false, 4, 3}}) {
        const auto pal = Palette(1 << c.Depth);
        // 65 x 8 pixels cycling through the used colours (each shows at least twice); the
        // right column is masked.
        auto bmp = MakeBitmap(65, 8, c.Depth, [&](int x, int y) {
            // Here column 64 alone holds index 255, while the other columns cycle through 0 to
            // 254.
            if (c.MaskedOnlyColour && x == 64)
                return uint32_t(c.Used - 1);
            return uint32_t((y * 65 + x) % (c.MaskedOnlyColour ? c.Used - 1 : c.Used));
        }, pal);
        // In this input mask 1 (white) marks the transparent pixels. The mask a frame returns from
        // GetMask is the other way round: 0 where it is transparent, 1 where it is painted.
        auto mask = MakeBitmap(65, 8, 8, [](int x, int) { return x == 64 ? 1u : 0u; }, {0, 0xFFFFFF});
        kv::TGIFImage image;
        kv::TGIFSubImage& f = *image.Images.GetImage(image.AppendFrame(*bmp, mask.get()));
        EXPECT_EQ(f.ColorMap.GetCount(), c.ExpectCount) << c.Depth << " " << c.Used;
        // This has to stop the test on a mismatch, because the graphic control is dereferenced
        // further down.
        ASSERT_EQ(f.IsTransparent(), c.ExpectIndex >= 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x)
                EXPECT_EQ(FrameColor(f, x, y), pal[size_t((y * 65 + x) % (c.MaskedOnlyColour ? c.Used - 1 : c.Used))]);
        if (c.ExpectIndex < 0)
            continue;
        const int t = f.GetGraphicControl()->TransparentIndex();
        // Only an added entry has a fixed place and colour: it follows the used ones and is black,
        // which Palette never produces. When an existing entry is taken over, the checks below are
        // enough.
        if (c.ExpectCount > c.Used) {
            EXPECT_EQ(t, c.ExpectIndex);
            EXPECT_EQ(RGBOf(f.ColorMap.Entry(t)), 0u);
        }
        // Both directions matter: a masked pixel without index t would be painted, and an unmasked
        // pixel holding t would vanish.
        for (int y = 0; y < 8; ++y) {
            EXPECT_EQ(f.Data[size_t(y * 65 + 64)], t);
            for (int x = 0; x < 64; ++x)
                EXPECT_NE(f.Data[size_t(y * 65 + x)], t);
        }
        // The transparency survives writing and reading (a single-frame file included).
        kv::TGIFImage back;
        gifkit::LoadInto(back, gifkit::SaveBytes(image));
        ASSERT_TRUE(back.Images.GetImage(0)->IsTransparent());
        EXPECT_EQ(back.Images.GetImage(0)->GetGraphicControl()->TransparentIndex(), t);
    }
}

TEST(GifGraphic, RenderedBitmapAndMask)
{
    for (bool dither : {false, true})
        for (bool big : {false, true}) {
            kv::TGIFImage image;
            // Auto dithering is cleared as well as dithering set, so the choice does not depend on
            // it. The cast is needed because the operators widen the 16-bit options to int.
            if (dither)
                image.DrawOptions = uint16_t((image.DrawOptions | kv::goDither) & ~kv::goAutoDither);
            EXPECT_EQ(image.UsesDither(), dither);
            const int w = big ? 1000 : 10, h = big ? 600 : 6;
            SetScreen(image, w, h, 3);
            // Cube colours only: dithering then leaves every pixel exact.
            image.GlobalTable().Reset();
            for (uint32_t c : {0x000000u, 0x33CCFFu, 0xFF6699u})
                image.GlobalTable().AppendColor(kv::MakeGIFColor(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)));
            std::vector<uint8_t> px(size_t(w * h));
            // Integer division makes the pattern uneven, starting 0, 2, 1, 1, 0, so transparent
            // and painted pixels alternate in runs of different length.
            for (int i = 0; i < w * h; ++i)
                px[size_t(i)] = uint8_t((i * 7 / 3) % 3);
            kv::TGIFSubImage& f = AddFrame(image, 0, 0, w, h, px);
            SetTransparent(f, 0);
            kv::TDIB* bmp = f.RenderedBitmap();
            ASSERT_NE(bmp, nullptr);
            ASSERT_EQ(bmp->BitCount, 8);
            ASSERT_EQ(bmp->Width, w);
            // The mask is fetched only after EnsureMask has reported success.
            ASSERT_TRUE(f.EnsureMask());
            const kv::TDIBSurface* mask = f.GetMask();
            kv::TDIBSurface m;
            m.Assign(mask);
            // The big frame has 600,000 pixels, so only every 37th row and every 13th column are
            // compared, 1309 pixels in all. The small frame is checked completely.
            for (int y = 0; y < h; y += big ? 37 : 1)
                for (int x = 0; x < w; x += big ? 13 : 1) {
                    const int idx = px[size_t(y * w + x)];
                    EXPECT_EQ(m.GetPixel(x, y), idx == 0 ? 0u : 1u);
                    // Under a transparent pixel the bitmap's colour is left unchecked, since the
                    // mask keeps it from being shown.
                    if (idx != 0) {
                        const kv::TRGBQuad q = bmp->ColorTable[bmp->GetPixelFast(x, y)];
                        EXPECT_EQ(kv::RGBQuadValue(q), RGBOf(image.GlobalTable().Entry(idx)));
                    }
                }
            if (dither) {
                // The cube has 6 levels per channel, so its last entry is 5 * 36 + 5 * 6 + 5 =
                // 215, which is white.
                EXPECT_EQ(kv::RGBQuadValue(bmp->ColorTable[215]), 0xFFFFFFu);  // the cube palette
            }
        }
}

TEST(GifGraphic, PaintThroughTheMaskOntoEveryCanvasDepth)
{
    kv::TGIFImage image;
    SetScreen(image, 4, 2, 3);
    kv::TGIFSubImage& f = AddFrame(image, 1, 0, 2, 2, {1, 0, 2, 1});
    SetTransparent(f, 0);
    for (int depth : {8, 16, 24, 32}) {
        kv::TDIBSurface canvas;
        canvas.SetSize(8, 4, depth);
        // On the 8-bit canvas a pixel value is a palette index, so the ground is index 7; the
        // deeper canvases need a packed colour.
        const uint32_t ground = depth == 8 ? 7 : canvas.RGBToPixel(1, 2, 3);
        canvas.FillRect(kv::Rect(0, 0, 8, 4), ground);
        // Twice the screen's size: each frame pixel covers 2 x 2 canvas pixels.
        image.Draw(canvas, kv::Rect(0, 0, 8, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                // Canvas columns 0 and 1 give fx = -1, left of the frame; columns 2 to 5 give 0
                // and 1; columns 6 and 7 give 2, right of it.
                const int fx = x / 2 - 1, fy = y / 2;
                const bool inside = fx >= 0 && fx < 2;
                const int idx = inside ? f.Data[size_t(fy * 2 + fx)] : 0;
                // Index 0 stands here for both cases that must leave the canvas alone: outside the
                // frame, and transparent inside it.
                if (idx == 0) {
                    EXPECT_EQ(canvas.GetPixel(x, y), ground) << depth << " " << x << "," << y;
                } else if (depth >= 24) {
                    // A painted 32-bit pixel is expected to have its top byte set to 255, unlike a
                    // 24-bit one.
                    const uint32_t want = RGBOf(image.GlobalTable().Entry(idx)) | (depth == 32 ? 0xFF000000u : 0);
                    EXPECT_EQ(canvas.GetPixel(x, y), want) << depth;
                } else {
                    // At 8 and 16 bits the table's colour may not be representable exactly, so the
                    // test only asks that something was painted.
                    EXPECT_NE(canvas.GetPixel(x, y), ground) << depth;
                }
            }
    }
}

TEST(GifGraphic, TiledDrawRepeatsTheScreenOverTheTarget)
{
    kv::TGIFImage image;
    SetScreen(image, 3, 2, 3);
    SetTransparent(AddFrame(image, 1, 0, 2, 2, {1, 0, 2, 1}), 0);
    image.DrawOptions |= kv::goTile;
    kv::TDIBSurface canvas;
    // 7 x 5 is no multiple of the 3 x 2 screen, so the last column and the last row show tiles
    // that are cut off after one pixel.
    canvas.SetSize(7, 5, 24);
    canvas.FillRect(kv::Rect(0, 0, 7, 5), 0x010203);
    image.Draw(canvas, kv::Rect(0, 0, 7, 5));
    const std::vector<uint8_t> px = {1, 0, 2, 1};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Cell of the 3 x 2 screen, then the frame at (1, 0) within it.
            const int cx = x % 3, cy = y % 2;
            // For example canvas pixel (5, 3) is cell pixel (2, 1), which is px[3], index 1.
            const int idx = cx >= 1 ? px[size_t(cy * 2 + cx - 1)] : 0;
            EXPECT_EQ(canvas.GetPixel(x, y), idx == 0 ? 0x010203u : RGBOf(image.GlobalTable().Entry(idx))) << x << "," << y;
        }
}

TEST(GifGraphic, FramesOutsideTheScreenOrPastTheirTableRenderSafely)
{
    kv::TGIFImage image;
    SetScreen(image, 4, 4, 2);
    kv::TGIFSubImage& f = AddFrame(image, 2, 2, 3, 3, std::vector<uint8_t>(9, 200));  // indices past the table
    // This is the frame's one index inside the 2-colour table, and it lies at screen pixel (2, 2).
    // The frame itself reaches to column and row 4 of a screen that ends at 3.
    f.Data[0] = 1;
    kv::TDIBSurface canvas;
    canvas.SetSize(4, 4, 24);
    canvas.FillRect(kv::Rect(0, 0, 4, 4), 0x123456);
    image.Draw(canvas, kv::Rect(0, 0, 4, 4));
    EXPECT_EQ(canvas.GetPixel(2, 2), RGBOf(image.GlobalTable().Entry(1)));
    EXPECT_EQ(canvas.GetPixel(1, 1), 0x123456u);
    // These rectangles reach beyond the canvas. No pixels are compared afterwards; the calls only
    // have to return.
    image.Draw(canvas, kv::Rect(-50, -50, 3, 3));
    image.Draw(canvas, kv::Rect(2, 2, 60000, 60000));
    EXPECT_NE(image.FirstFrameBitmap(), nullptr);
    // Such a frame is not written out.
    EXPECT_EQ(gifkit::ErrorOf([&] { gifkit::SaveBytes(image); }), "Color not in color table");
}

TEST(GifGraphic, DrawOfAnAnimationWithDefaultOptionsShowsFrameZero)
{
    kv::TGIFImage image;
    SetScreen(image, 2, 1, 3);
    AddFrame(image, 0, 0, 2, 1, {1, 1});
    AddFrame(image, 0, 0, 2, 1, {2, 2});
    kv::TDIBSurface canvas;
    canvas.SetSize(2, 1, 24);
    image.Draw(canvas, kv::Rect(0, 0, 2, 1));
    EXPECT_EQ(canvas.GetPixel(0, 0), RGBOf(image.GlobalTable().Entry(1)));
    // Without goAnimate the draw must not leave a painter behind, even though the image has two
    // frames.
    EXPECT_EQ(image.PainterCount(), 0);
}

TEST(GifGraphic, AnimatedDrawRunsOnePainterThroughTheKeptBitmap)
{
    kv::TGIFImage image;
    SetScreen(image, 2, 1, 3);
    Control(AddFrame(image, 0, 0, 2, 1, {1, 1})).SetDelayTime(100);
    Control(AddFrame(image, 0, 0, 2, 1, {2, 2})).SetDelayTime(100);
    image.DrawOptions |= kv::goAnimate;
    kv::TDIBSurface canvas;
    canvas.SetSize(2, 1, 24);
    image.Draw(canvas, kv::Rect(0, 0, 2, 1));
    // The second draw has the same canvas and rectangle, so it must carry on with the painter of
    // the first instead of adding another.
    image.Draw(canvas, kv::Rect(0, 0, 2, 1));
    EXPECT_EQ(image.PainterCount(), 1);
    EXPECT_EQ(canvas.GetPixel(0, 0), RGBOf(image.GlobalTable().Entry(1)));
    image.StopPainters();
    EXPECT_EQ(image.PainterCount(), 0);
}

TEST(GifGraphic, FramesOnTheGlobalTableRenderItsNewColours)
{
    kv::TGIFImage image;
    SetScreen(image, 2, 1, 2);
    AddFrame(image, 0, 0, 2, 1, {0, 1});
    kv::TDIBSurface canvas;
    canvas.SetSize(2, 1, 24);
    // This draw comes before the table changes, so anything kept from it would show the old colour
    // in the second draw.
    image.Draw(canvas, kv::Rect(0, 0, 2, 1));
    image.GlobalTable().SetEntry(1, kv::MakeGIFColor(9, 8, 7));
    image.Draw(canvas, kv::Rect(0, 0, 2, 1));
    EXPECT_EQ(canvas.GetPixel(1, 0), 0x090807u);
}

TEST(GifGraphic, PaletteIsTheGlobalTableOrTheCubeWhenDithering)
{
    kv::TGIFImage image;
    SetScreen(image, 2, 1, 5);
    AddFrame(image, 0, 0, 2, 1, {0, 4});
    kv::TPaletteEntry e[256];
    // The palette has exactly the table's 5 colours, not the 8 entries that a GIF file would store
    // for them.
    ASSERT_EQ(kv::PaletteManager().GetEntries(image.GetPalette(), e, 256), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ((kv::TGIFRGB{e[i].peRed, e[i].peGreen, e[i].peBlue}), image.GlobalTable().Entry(i));
    image.DrawOptions = uint16_t((image.DrawOptions | kv::goDither) & ~kv::goAutoDither);
    // The palette was already requested under the old options, so the rendered state is dropped
    // before it is requested again.
    image.DropBitmap();
    ASSERT_EQ(kv::PaletteManager().GetEntries(image.GetPalette(), e, 256), 216);
    // Entry 93 is 2 * 36 + 3 * 6 + 3, so its levels are 2, 3 and 3 times 51: 102, 153, 153. This
    // pins red as the slowest channel and blue as the fastest.
    EXPECT_EQ((kv::TGIFRGB{e[93].peRed, e[93].peGreen, e[93].peBlue}), (kv::TGIFRGB{102, 153, 153}));
}

TEST(GifGraphic, LogicalScreenCannotShrinkBelowAFrame)
{
    kv::TGIFImage image;
    SetScreen(image, 10, 10, 2);
    AddFrame(image, 2, 3, 5, 5, std::vector<uint8_t>(25, 0));
    // The frame covers columns 2 to 6 and rows 3 to 7, so it needs a screen of 7 x 8. Both
    // attempts are one short, and a refused one must leave the size unchanged.
    EXPECT_EQ(gifkit::ErrorOf([&] { image.SetWidth(6); }), "Image width too small for contained frames");
    EXPECT_EQ(gifkit::ErrorOf([&] { image.SetHeight(7); }), "Image height too small for contained frames");
    EXPECT_EQ(image.GetWidth(), 10);
    EXPECT_EQ(image.GetHeight(), 10);
    // The smallest width that still holds the frame is accepted.
    image.SetWidth(7);
    EXPECT_EQ(image.GetWidth(), 7);
}

TEST(GifGraphic, AssignCopiesFramesAndDrawingSettings)
{
    kv::TGIFImage image;
    RandomAnimation(image, 5, true);
    image.DrawOptions = 0x0123;
    image.DitherMode = 2;
    image.AnimationSpeed = 50;
    kv::TGIFImage copy;
    copy.Assign(&image);
    // Equal files mean that the screen, tables, extensions and pixel data were all copied. The
    // drawing settings need their own checks below.
    EXPECT_EQ(gifkit::SaveBytes(copy), gifkit::SaveBytes(image));
    EXPECT_EQ(copy.DrawOptions, 0x0123);
    EXPECT_EQ(copy.DitherMode, 2);
    EXPECT_EQ(copy.AnimationSpeed, 100);  // keeps its own
    EXPECT_EQ(Composite(copy), Composite(image));
}

TEST(GifGraphic, ClipboardCarriesTheGifStreamAndTheFirstFrame)
{
    kv::TGIFImage image;
    RandomAnimation(image, 9, false);
    kv::TMemoryClipboard clip;
    image.CopyToClipboard(clip);
    ASSERT_TRUE(clip.HasFormat("image/gif"));
    ASSERT_TRUE(clip.HasFormat("image/bmp"));
    kv::TGIFImage back;
    back.PasteFromClipboard(clip);
    EXPECT_EQ(Composite(back), Composite(image));

    // Only a bitmap: one frame of it.
    kv::TMemoryClipboard bmpOnly;
    // With the GIF stream left out, pasting has to fall back on the bitmap.
    bmpOnly.SetData("image/bmp", clip.GetData("image/bmp"));
    kv::TGIFImage one;
    one.PasteFromClipboard(bmpOnly);
    EXPECT_EQ(one.Images.GetCount(), 1);
    EXPECT_EQ(one.GetWidth(), image.GetWidth());

    kv::TMemoryClipboard other;
    other.SetData("text/plain", {'x'});
    EXPECT_EQ(gifkit::ErrorOf([&] { one.PasteFromClipboard(other); }), "Unsupported clipboard format");
    kv::TMemoryClipboard damaged;
    // The signature is complete, but the screen descriptor after it takes 7 bytes and only one is
    // there. The stream is recognised and then fails while it is read.
    damaged.SetData("image/gif", {'G', 'I', 'F', '8', '9', 'a', 1});
    EXPECT_EQ(gifkit::ErrorOf([&] { one.PasteFromClipboard(damaged); }), "Premature end of data");
}

TEST(GifGraphic, ARefusingClipboardIsReported)
{
    class TRefusingClipboard : public kv::TMemoryClipboard {
    public:
        // The clipboard signals refusal by its return value alone, so CopyToClipboard has to check
        // it and turn it into an error.
        bool SetData(const std::string&, const std::vector<uint8_t>&) override { return false; }
    };
    kv::TGIFImage image;
    RandomAnimation(image, 3, false);
    TRefusingClipboard clip;
    EXPECT_EQ(gifkit::ErrorOf([&] { image.CopyToClipboard(clip); }), "Failed to store GIF on clipboard");
    kv::TGIFImage empty;
    kv::TMemoryClipboard nothing;
    empty.CopyToClipboard(nothing);  // an empty image puts nothing there
    EXPECT_FALSE(nothing.HasFormat("image/gif"));
}

TEST(GifGraphic, RegistryKnowsTheGifImage)
{
    // The lookup must ignore letter case and a leading dot.
    for (const char* ext : {"GIF", "gif", ".Gif"}) {
        const kv::TGraphicClass* c = kv::FindGraphicClass(ext);
        ASSERT_NE(c, nullptr) << ext;
        EXPECT_EQ(c->Description, "GIF Image");
        // The cast looks at the object's real type, so it fails if the registered class creates
        // anything other than a GIF image.
        EXPECT_NE(dynamic_cast<kv::TGIFImage*>(c->Create().get()), nullptr);
    }
    EXPECT_EQ(kv::FindGraphicClass("png"), nullptr);
}

TEST(GifGraphic, LoadSaveLoadKeepsFramesTablesAndExtensions)
{
    kv::TGIFImage image;
    RandomAnimation(image, 12, true);
    // One interlaced frame among the others makes the round trip depend on both the flag and the
    // changed row order.
    image.Images.GetImage(1)->SetInterlaceFlag(true);
    const auto first = gifkit::SaveBytes(image);
    kv::TGIFImage a;
    gifkit::LoadInto(a, first);
    // Saving the loaded image must give the very same bytes, so anything the reader dropped or
    // changed would show up here.
    EXPECT_EQ(gifkit::SaveBytes(a), first);
    EXPECT_EQ(Composite(a), Composite(image));
    // Bytes 3 to 5 follow "GIF" and hold the version; graphic control and other such extensions
    // exist only from 89a on.
    EXPECT_EQ(std::string(first.begin() + 3, first.begin() + 6), "89a");
}
