// Rendering the image window's view surface: every zoomed image pixel a block of whole view
// pixels at 25, 100, 300, 800 and 4000 %, the pixel grid where it is drawn, and a one-pixel
// change re-rendering only its block.
#include "tests/document/layer_fixtures.h"

#include "editor/editrender.h"
#include "editor/editview.h"
#include "services/kvsettings.h"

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
    static const std::vector<int32_t> levels{25, 100, 300, 800, 4000};
    TEditView v;
    v.ZoomLevels = &levels;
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

TEST(EditRender, TheViewSurfaceRowsLieTopDown)
{
    Doc doc(20, 20, Each);
    TEditView state = MakeState(20, 20, 300);
    TDIBSurface view;
    RenderView(doc.Layers, view, state, {});
    ASSERT_FALSE(view.GetEmpty());
    EXPECT_EQ(view.RowStep, view.WidthBytes);
    EXPECT_EQ(view.GetScanLineReadOnly(0), view.GetTopLineReadOnly());
    EXPECT_EQ(view.GetScanLineReadOnly(1) - view.GetScanLineReadOnly(0), view.WidthBytes);
    // A bottom-up surface handed in is laid out again.
    TDIBSurface old;
    old.SetSize(state.ViewWidth, state.ViewHeight, 24);
    ASSERT_LT(old.RowStep, 0);
    RenderView(doc.Layers, old, state, {});
    EXPECT_GT(old.RowStep, 0);
    EXPECT_EQ(old.GetPixel(4, 7), Each(1, 2));
}

TEST(EditRender, ThirtyTwoBitDocumentsShowTheirColourBytes)
{
    // Three layers of 32 bits; the top one covers the picture, its fourth byte set.
    for (int zoom : {25, 100, 300, 800}) {
        SCOPED_TRACE(zoom);
        TFrameList frames;
        TFastLayerList& layers = *frames.AddFrame(false)->Layers;
        layers.SetSize(40, 24, 32);
        layers.AddLayer(true, false);
        layers.AddLayer(true, false);
        TDIBSurface& top = *static_cast<TFastLayer*>(layers.GetLayer(layers.GetCount() - 1))->Surface;
        auto colour = zoom == 25 ? Block : Each;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                top.SetPixel(x, y, 0xFF000000u | colour(x, y));
        layers.UpdateComposite();
        TEditView state = MakeState(40, 24, zoom);
        TDIBSurface view;
        RenderView(layers, view, state, {});
        const TRenderRects r = state.GetRenderRects();
        const TRect v = state.ScrollBox.GetVisibleRect();
        for (int y = r.Dest.Top; y < r.Dest.Bottom; ++y)
            for (int x = r.Dest.Left; x < r.Dest.Right; ++x) {
                const int ix = int((int64_t(x) + v.Left) * 100 / zoom), iy = int((int64_t(y) + v.Top) * 100 / zoom);
                if (ix < 40 && iy < 24) {
                    ASSERT_EQ(view.GetPixel(x, y), colour(ix, iy)) << x << "," << y;
                }
            }
    }
}

TEST(EditRender, MarginsAreHatchedWhereTheContentEndsInsideTheBox)
{
    // At 800 % a 64 x 48 image needs both bars in a 390 x 271 box with 17-pixel bars: usable
    // 373 x 254. Scrolled to the end, the last whole units leave 373 mod 8 = 5 columns and
    // 254 mod 8 = 6 rows of margin; at the start there is none.
    Doc doc(64, 48, Each);
    TEditView state = MakeState(64, 48, 800);
    ASSERT_TRUE(state.ScrollBox.HorzBar.Visible && state.ScrollBox.VertBar.Visible);
    TDIBSurface view;
    RenderView(doc.Layers, view, state, {});
    EXPECT_TRUE(PaintMargins(view, state).IsEmpty());

    state.ScrollBox.SetHorzPosition(state.ScrollBox.HorzBar.Max);
    state.ScrollBox.SetVertPosition(state.ScrollBox.VertBar.Max);
    RenderView(doc.Layers, view, state, {});
    Fill(view, [](int, int) { return Sentinel; });
    const TRect right = Rect(368, 0, 373, 248), bottom = Rect(0, 248, 373, 254);
    EXPECT_EQ(state.ScrollBox.GetRightMargin(), right);
    EXPECT_EQ(state.ScrollBox.GetBottomMargin(), bottom);
    EXPECT_EQ(PaintMargins(view, state), UnionNonEmptyRects(right, bottom));
    for (int y = 0; y < view.Height; ++y)
        for (int x = 0; x < view.Width; ++x) {
            const bool inMargin = PointInRect(x, y, right) || PointInRect(x, y, bottom);
            const bool line = (x - y) % 8 == 0 || (x + y) % 8 == 7;
            const uint32_t want = !inMargin ? Sentinel : line ? 0xC0C0C0u : 0xFFFFFFu;
            ASSERT_EQ(view.GetPixel(x, y), want) << x << "," << y;
        }
}
