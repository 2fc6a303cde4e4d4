// The loupe: its geometry at the image's edges and for small images, the rendered pixels and
// hatch, the cursor pixel's frames by zoom, and the guides' dashes moving 100 ms apart.
#include <gtest/gtest.h>

#include "commands/loupecmds.h"
#include "document/cgs.h"
#include "editor/editrender.h"
#include "tests/document/layer_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

// A frame of W x H at 24 bits, pixel (x, y) = 0x010000 * x + 0x000100 * y + 0x40.
std::unique_ptr<TFrameList> MakeDoc(int W, int H)
{
    auto d = std::make_unique<TFrameList>();
    TFrame* f = d->AddFrame(false);
    f->Layers->SetSize(W, H, 24);
    Fill(*f->Layers->GetRealLayer(0)->GetSurface(), [](int x, int y) { return uint32_t(0x010000 * x + 0x100 * y + 0x40); });
    f->Layers->UpdateComposite();
    return d;
}

uint32_t ImagePixel(int X, int Y) { return uint32_t(0x010000 * X + 0x100 * Y + 0x40); }
bool IsHatch(uint32_t C) { return C == MarginHatchColor || C == MarginBackColor; }

}  // namespace

TEST(LoupeGeometry, EdgesAndSmallImages)
{
    struct Case {
        int W, H, BoxW, BoxH, Zoom;
        TPoint Mouse;
        TLoupeGeometry Expected;
    } cases[] = {
        // The cursor on (0, 0): one hatched column and row, then the image.
        {64, 64, 160, 120, 16, {0, 0}, {0, 0, 10, 7, 16, 16, 160, 112}},
        // In the middle: the cursor pixel in the middle.
        {64, 64, 160, 120, 16, {30, 30}, {26, 27, 10, 7, 0, 0, 160, 112}},
        // At the far corner: one pixel beyond, no further.
        {64, 64, 160, 120, 16, {63, 63}, {55, 58, 9, 6, 0, 0, 144, 96}},
        // An image smaller than the loupe is shown whole, offset as far as the margin allows.
        {4, 3, 160, 120, 16, {0, 0}, {0, 0, 4, 3, 16, 16, 64, 48}},
        {4, 3, 160, 120, 16, {3, 2}, {0, 0, 4, 3, 16, 16, 64, 48}},
        {4, 3, 160, 120, 8, {2, 1}, {0, 0, 4, 3, 8, 8, 32, 24}},
        // Room for the image and one margin column: the margin goes to the side away from
        // the cursor.
        {9, 3, 160, 120, 16, {0, 1}, {0, 0, 9, 3, 16, 16, 144, 48}},
        {9, 3, 160, 120, 16, {8, 1}, {0, 0, 9, 3, 0, 16, 144, 48}},
    };
    for (const Case& c : cases) {
        const TLoupeGeometry g = LoupeGeometry(c.W, c.H, c.BoxW, c.BoxH, c.Zoom, c.Mouse);
        const TLoupeGeometry& e = c.Expected;
        EXPECT_EQ((std::vector<int>{g.SrcLeft, g.SrcTop, g.Cols, g.Rows, g.DestLeft, g.DestTop, g.DestWidth, g.DestHeight}),
                  (std::vector<int>{e.SrcLeft, e.SrcTop, e.Cols, e.Rows, e.DestLeft, e.DestTop, e.DestWidth, e.DestHeight}))
            << c.W << "x" << c.H << " at " << c.Mouse.X << "," << c.Mouse.Y << " zoom " << c.Zoom;
    }
}

TEST(LoupeRender, PixelsHatchAndTheCursorFrameAtTheCorner)
{
    auto doc = MakeDoc(64, 64);
    TFastLayerList& s = *doc->GetFrame(0)->Layers;
    TDIBSurface out;
    TLoupeDash dash;
    TLoupeView v;
    v.Mouse = TPoint{0, 0};
    v.Zoom = 16;
    v.Grid = false;
    const TLoupeGeometry g = RenderLoupe(s, out, 160, 120, v, dash, 0);
    ASSERT_EQ(out.Width, 160);
    ASSERT_EQ(out.Height, 120);
    EXPECT_EQ(g.DestLeft, 16);
    // The hatched column and row, the image from (16, 16) on.
    for (int y = 0; y < 120; y += 7)
        EXPECT_TRUE(IsHatch(out.GetPixel(3, y))) << y;
    for (int x = 0; x < 160; x += 7)
        EXPECT_TRUE(IsHatch(out.GetPixel(x, 5))) << x;
    EXPECT_EQ(out.GetPixel(16 + 16 * 2 + 8, 16 + 16 * 3 + 8), ImagePixel(2, 3));
    EXPECT_EQ(out.GetPixel(16 * 9 + 5, 16 * 6 + 5), ImagePixel(8, 5));
    // The cursor's cell (16, 16)-(32, 32) one cell in: white on and inside it, black outside.
    EXPECT_EQ(out.GetPixel(16, 20), 0xFFFFFFu);
    EXPECT_EQ(out.GetPixel(17, 20), 0xFFFFFFu);
    EXPECT_EQ(out.GetPixel(18, 20), ImagePixel(0, 0));
    EXPECT_EQ(out.GetPixel(15, 20), 0u);
    EXPECT_EQ(out.GetPixel(14, 20), 0u);
    EXPECT_EQ(out.GetPixel(31, 25), 0xFFFFFFu);
    EXPECT_EQ(out.GetPixel(33, 25), 0u);

    // At 8 a single pair: white on the cell, black one pixel outside, the pixel inside kept.
    v.Zoom = 8;
    v.Mouse = TPoint{20, 20};
    const TLoupeGeometry g8 = RenderLoupe(s, out, 160, 120, v, dash, 0);
    const int cx = (20 - g8.SrcLeft) * 8 + g8.DestLeft, cy = (20 - g8.SrcTop) * 8 + g8.DestTop;
    EXPECT_EQ(out.GetPixel(cx, cy + 3), 0xFFFFFFu);
    EXPECT_EQ(out.GetPixel(cx + 1, cy + 3), ImagePixel(20, 20));
    EXPECT_EQ(out.GetPixel(cx - 1, cy + 3), 0u);
    EXPECT_EQ(out.GetPixel(cx - 2, cy + 3), ImagePixel(19, 20));
}

TEST(LoupeRender, TheSurfaceIsKeptWhileTheBoxKeepsItsSize)
{
    auto doc = MakeDoc(8, 8);
    TDIBSurface out;
    TLoupeDash dash;
    TLoupeView v;
    RenderLoupe(*doc->GetFrame(0)->Layers, out, 50, 40, v, dash, 0);
    const uint8_t* row = out.GetScanLineReadOnly(0);
    RenderLoupe(*doc->GetFrame(0)->Layers, out, 50, 40, v, dash, 0);
    EXPECT_EQ(out.GetScanLineReadOnly(0), row);
    RenderLoupe(*doc->GetFrame(0)->Layers, out, 60, 40, v, dash, 0);
    EXPECT_EQ(out.Width, 60);
}

TEST(LoupeRender, ADraggedRectangleShowsAsDashesThatMove100msApart)
{
    auto doc = MakeDoc(64, 64);
    TFastLayerList& s = *doc->GetFrame(0)->Layers;
    TDIBSurface out;
    TLoupeDash dash;
    TLoupeView v;
    v.Mouse = TPoint{30, 30};
    v.Zoom = 16;
    v.Grid = false;
    v.GuideRect = TRect{28, 28, 31, 31};
    const TLoupeGeometry g = RenderLoupe(s, out, 160, 120, v, dash, 1000);
    const int left = g.DestLeft + (28 - g.SrcLeft) * 16;
    const int top = g.DestTop + (28 - g.SrcTop) * 16;
    // The left edge is 2 pixels thick and dashed black and white along it.
    std::vector<uint32_t> edge;
    for (int y = top + 4; y < top + 12; ++y)
        edge.push_back(out.GetPixel(left, y));
    EXPECT_NE(std::count(edge.begin(), edge.end(), 0u), 0);
    EXPECT_NE(std::count(edge.begin(), edge.end(), 0xFFFFFFu), 0);
    EXPECT_EQ(out.GetPixel(left + 1, top + 4), out.GetPixel(left, top + 5));
    EXPECT_EQ(out.GetPixel(left + 2, top + 6), ImagePixel(28, 28));
    const int phase = dash.Phase;
    // 50 ms later the dashes stay; 100 ms after the last step they move.
    RenderLoupe(s, out, 160, 120, v, dash, 1050);
    EXPECT_EQ(dash.Phase, phase);
    std::vector<uint32_t> same;
    for (int y = top + 4; y < top + 12; ++y)
        same.push_back(out.GetPixel(left, y));
    EXPECT_EQ(same, edge);
    RenderLoupe(s, out, 160, 120, v, dash, 1100);
    EXPECT_EQ(dash.Phase, (phase + 1) % 8);
    std::vector<uint32_t> moved;
    for (int y = top + 4; y < top + 12; ++y)
        moved.push_back(out.GetPixel(left, y));
    EXPECT_NE(moved, edge);

    // A cross-hair point: one vertical and one horizontal line, 1 pixel wide.
    v.GuideRect = TRect{29, 27, -1, -1};
    RenderLoupe(s, out, 160, 120, v, dash, 1300);
    const int x = g.DestLeft + (29 - g.SrcLeft) * 16;
    EXPECT_TRUE(out.GetPixel(x, 3) == 0u || out.GetPixel(x, 3) == 0xFFFFFFu);
    EXPECT_EQ(out.GetPixel(x + 1, 3), ImagePixel(29, g.SrcTop));
    EXPECT_EQ(LoupePositionText(TPoint{12, 7}), "X:12 Y:7");
}
