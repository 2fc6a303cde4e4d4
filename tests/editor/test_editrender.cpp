// Rendering the image window's view surface: every zoomed image pixel a block of whole view
// pixels at 25, 100, 300, 800 and 4000 %, the pixel grid where it is drawn, and a one-pixel
// change re-rendering only its block.
#include "tests/document/layer_fixtures.h"

#include "editor/editrender.h"
#include "editor/editview.h"
#include "shell/kvsettings.h"

using namespace kvtest;

namespace {

constexpr uint32_t Sentinel = 0x5A5A5A;

TFastLayer& PixelLayer(TFrame& F) { return static_cast<TFastLayer&>(*F.Layers->GetLayer(0)); }

// A distinct colour per 4 x 4 block (so 25 % shows the same whichever pixel a box takes).
uint32_t Block(int X, int Y) { return 0x010000u * uint32_t(X / 4 * 7 + 3) + 0x000100u * uint32_t(Y / 4 * 11 + 5) + 0x40; }
// A distinct colour per pixel.
uint32_t Each(int X, int Y) { return 0x010000u * uint32_t(X * 3 + 1) + 0x000100u * uint32_t(Y * 5 + 2) + 0x80; }

struct Doc {
    TFrameList Frames;
    TFastLayerList& Layers;
    explicit Doc(int W, int H, uint32_t (*F)(int, int)) : Layers(*Frames.AddFrame(false)->Layers)
    {
        Layers.SetSize(W, H, 24);
        Fill(*PixelLayer(*Frames.GetFrame(0)).Surface, F);
        Layers.UpdateComposite();
    }
};

TEditView MakeState(int W, int H, int Zoom)
{
    TEditView v;
    v.ZoomLevels = {25, 100, 300, 800, 4000};
    v.ScrollBox.SetBarSize(17);
    v.ScrollBox.SetBounds(390, 271);
    v.SetImageSize(W, H);
    v.SetZoom(Zoom);
    return v;
}

struct GridGuard {
    int32_t g1 = GridCol1, g2 = GridCol2;
    ~GridGuard()
    {
        GridCol1 = g1;
        GridCol2 = g2;
    }
};

}  // namespace

TEST(EditRender, EveryImagePixelIsABlockOfWholeViewPixels)
{
    for (int zoom : {25, 100, 300, 800, 4000}) {
        SCOPED_TRACE(zoom);
        Doc doc(64, 48, zoom == 25 ? Block : Each);
        TEditView state = MakeState(64, 48, zoom);
        state.ScrollBox.SetHorzPosition(state.ScrollBox.HorzBar.Max / 2);  // somewhere inside
        TDIBSurface view;
        RenderView(doc.Layers, view, state, {});
        ASSERT_EQ(view.Width, state.ViewWidth);
        const TRect v = state.ScrollBox.GetVisibleRect();
        const TRenderRects r = state.GetRenderRects();
        ASSERT_FALSE(r.IsEmpty());
        int wrong = 0;
        for (int y = r.Dest.Top; y < r.Dest.Bottom; ++y)
            for (int x = r.Dest.Left; x < r.Dest.Right; ++x) {
                // The image pixel under view pixel (x, y): content point x 100 div zoom.
                const int ix = int((int64_t(x) + v.Left) * 100 / zoom);
                const int iy = int((int64_t(y) + v.Top) * 100 / zoom);
                const uint32_t want = zoom == 25 ? Block(ix, iy) : Each(ix, iy);
                if (ix < 64 && iy < 48 && view.GetPixel(x, y) != want && ++wrong < 5)
                    ADD_FAILURE() << "view " << x << "," << y << " image " << ix << "," << iy;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(state.TakeDirty(), Rect(0, 0, view.Width, view.Height));
    }
}

TEST(EditRender, ThePixelGridFramesEveryBlockFromItsZoomOn)
{
    GridGuard keep;
    GridCol1 = 0x0000FF;
    GridCol2 = 0x0000FF;  // one colour: the test does not depend on the dash phase
    const uint32_t line = SwapRedBlue(0x0000FF);
    for (int zoom : {300, 800}) {
        SCOPED_TRACE(zoom);
        Doc doc(20, 20, Each);
        TEditView state = MakeState(20, 20, zoom);
        state.PixelGrid = 1;
        TDIBSurface view;
        RenderView(doc.Layers, view, state, {state.GetGridMode(200), nullptr});
        const int u = zoom / 100;
        const TRenderRects r = state.GetRenderRects();
        for (int y = r.Dest.Top; y < r.Dest.Bottom; ++y)
            for (int x = r.Dest.Left; x < r.Dest.Right; ++x) {
                const bool onLine = x % u == 0 || y % u == 0;
                const uint32_t want = onLine ? line : Each(x / u, y / u);
                ASSERT_EQ(view.GetPixel(x, y), want) << x << "," << y;
            }
    }
    // Below the grid's smallest zoom the grid mode is off.
    TEditView state = MakeState(20, 20, 100);
    state.PixelGrid = 1;
    EXPECT_EQ(state.GetGridMode(200), 0);
}

TEST(EditRender, AOnePixelChangeReRendersOnlyItsBlock)
{
    Doc doc(64, 48, Each);
    TEditView state = MakeState(64, 48, 800);
    state.ScrollBox.SetHorzPosition(16);  // image x 2 at the left edge
    state.ScrollBox.SetVertPosition(0);
    TDIBSurface view;
    RenderView(doc.Layers, view, state, {});
    state.TakeDirty();
    Fill(view, [](int, int) { return Sentinel; });

    PixelLayer(*doc.Frames.GetFrame(0)).Surface->SetPixel(5, 3, 0x123456);
    doc.Layers.Composite(Rect(5, 3, 6, 4), -1);
    bool full = true;
    const TRect dest = RefreshRect(doc.Layers, view, state, {}, Rect(5, 3, 6, 4), full);
    EXPECT_FALSE(full);
    EXPECT_EQ(dest, Rect(24, 24, 32, 32));  // 8 x 5 - 16, 8 x 3
    EXPECT_EQ(state.DirtyScreenRect, dest);
    for (int y = 0; y < view.Height; ++y)
        for (int x = 0; x < view.Width; ++x)
            ASSERT_EQ(view.GetPixel(x, y), PointInRect(x, y, dest) ? 0x123456u : Sentinel) << x << "," << y;

    // Below 100 % the whole view is rendered instead.
    TEditView small = MakeState(64, 48, 25);
    RenderView(doc.Layers, view, small, {});
    small.TakeDirty();
    RefreshRect(doc.Layers, view, small, {}, Rect(5, 3, 6, 4), full);
    EXPECT_TRUE(full);
    EXPECT_EQ(small.DirtyScreenRect, Rect(0, 0, view.Width, view.Height));
}
