// The image window's view arithmetic without a display: zoom levels and steps, the scroll
// box's bars and maxima, client and image points, render rectangles, dirty areas, guide lines.
#include <gtest/gtest.h>

#include <vector>

#include "editor/editview.h"
#include "editor/pntbox.h"

using namespace kv;

namespace {

constexpr int BarSize = 17;

// A window of the design size (390 x 271) showing an image of W x H at Zoom.
TEditView MakeView(int W, int H, int Zoom, int BoxWidth = 390, int BoxHeight = 271)
{
    TEditView v;
    v.ScrollBox.SetBarSize(BarSize);
    v.ScrollBox.SetBounds(BoxWidth, BoxHeight);
    v.SetImageSize(W, H);
    v.SetZoom(Zoom);
    return v;
}

}  // namespace

TEST(ZoomLevels, RequestsPickTheLargestLevelNotAbove)
{
    struct Case {
        int Request, Level, LastZoom;
    } cases[] = {
        {150, 100, 150}, {5, 10, 5}, {100, 100, 0}, {4000, 4000, 4000}, {99999, 4000, 99999},
        {0, 10, 0}, {-50, 10, -50}, {999, 900, 999}, {1499, 1000, 1499},
    };
    for (const Case& c : cases) {
        TEditView v = MakeView(16, 16, c.Request);
        EXPECT_EQ(v.Zoom, c.Level) << c.Request;
        EXPECT_EQ(v.LastZoom, c.LastZoom) << c.Request;
    }
}

TEST(ZoomLevels, StepsStopAtTheEndsOfTheList)
{
    TEditView v = MakeView(16, 16, 4000);
    v.LastZoom = 0;
    EXPECT_FALSE(v.ZoomStep(true, false, {}));
    EXPECT_EQ(v.Zoom, 4000);
    EXPECT_EQ(v.LastZoom, 0);
    v.SetZoom(10);
    EXPECT_FALSE(v.ZoomStep(false, false, {}));
    EXPECT_EQ(v.Zoom, 10);
    EXPECT_TRUE(v.ZoomStep(true, false, {}));
    EXPECT_EQ(v.Zoom, 20);
    EXPECT_EQ(v.LastZoom, 20);
}

TEST(ZoomLevels, ACustomListWithoutTheZoomStepsFromItsFirstLevel)
{
    TEditView v = MakeView(16, 16, 100);
    const std::vector<int32_t> levels{50, 200, 800};
    v.ZoomLevels = &levels;
    EXPECT_EQ(v.NextZoom(true), 200);
    EXPECT_EQ(v.NextZoom(false), 100);
    EXPECT_FALSE(v.ZoomStep(false, false, {}));
    EXPECT_EQ(v.Zoom, 100);
    EXPECT_TRUE(v.ZoomStep(true, false, {}));
    EXPECT_EQ(v.Zoom, 200);
}

TEST(ZoomLevels, AStepCentresOnTheLastPointLessTheCursorOffset)
{
    // 400 x 400 from 300 % to 400 %: content 1600, client 373 x 254, unit 4; the last point
    // (160, 120) becomes content (640, 480).
    struct Case {
        TPoint Offset;
        int HorzPos, VertPos;
    } cases[] = {
        {{0, 0}, 456, 352},      // 4 x ((640 + 2 - 186) div 4), 4 x ((480 + 2 - 127) div 4)
        {{40, -20}, 416, 372},   // the cursor right of and above the centre
        {{1000, 0}, 344, 352},   // limited to Round(373 x 0.3) = 112
        {{0, -1000}, 456, 428},  // limited to Round(254 x 0.3) = 76
    };
    for (const Case& c : cases) {
        TEditView v = MakeView(400, 400, 300);
        v.LastPoint = {160, 120};
        ASSERT_TRUE(v.ZoomStep(true, false, c.Offset));
        EXPECT_EQ(v.Zoom, 400);
        EXPECT_EQ(v.ScrollBox.HorzBar.Position, c.HorzPos) << c.Offset.X;
        EXPECT_EQ(v.ScrollBox.VertBar.Position, c.VertPos) << c.Offset.Y;
    }
}

TEST(ZoomLevels, TheCallbacksRunOncePerZoom)
{
    TEditView v = MakeView(16, 16, 100);
    int refreshes = 0, fits = 0, indicators = 0;
    v.OnRefresh = [&] { ++refreshes; };
    v.OnFit = [&] { ++fits; };
    v.OnZoomChanged = [&] { ++indicators; };
    v.SetZoom(200);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(fits, 0);  // the "Fit" setting is off
    v.FitOnZoom = true;
    v.SetZoom(300);
    EXPECT_EQ(fits, 1);
    v.ZoomStep(true, true, {});
    EXPECT_EQ(fits, 2);
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(indicators, 3);
}

TEST(Layout, OnePixelImageIsCentredWithoutBars)
{
    struct Case {
        int Zoom;
        TRect PaintBox;
        int ViewWidth;
    } cases[] = {
        {100, {194, 135, 195, 136}, 1},
        {4000, {175, 115, 215, 155}, 79},
        {200, {194, 134, 196, 136}, 3},
        {10, {195, 135, 195, 135}, 0},  // 1 x 10 % is no pixel at all
    };
    for (const Case& c : cases) {
        TEditView v = MakeView(1, 1, c.Zoom);
        EXPECT_FALSE(v.ScrollBox.HorzBar.Visible) << c.Zoom;
        EXPECT_FALSE(v.ScrollBox.VertBar.Visible) << c.Zoom;
        EXPECT_EQ(v.PaintBoxBounds, c.PaintBox) << c.Zoom;
        EXPECT_EQ(v.ViewWidth, c.ViewWidth) << c.Zoom;
        EXPECT_EQ(v.ViewHeight, c.ViewWidth) << c.Zoom;
    }
}

TEST(Layout, TheLargestImageAtTheLargestZoomStaysWithinTheToolkit)
{
    // 32767 x 4000 % = 1310680 screen pixels a side: computed in 64 bits, not wrapped.
    TEditView v = MakeView(32767, 32767, 4000);
    EXPECT_EQ(v.ScrollBox.ContentWidth, 1310680);
    EXPECT_EQ(v.ScrollBox.ContentHeight, 1310680);
    EXPECT_EQ(v.ScrollBox.HorzBar.Max, 1310680 - 40 * ((390 - BarSize) / 40));
    v.ScrollBox.CenterOn(int64_t(1) << 40, int64_t(1) << 40);
    EXPECT_EQ(v.ScrollBox.HorzBar.Position, v.ScrollBox.HorzBar.Max);
    // The last 360 content pixels show (9 whole units of the 373 usable).
    EXPECT_EQ(v.ClientToImage({359, 0}).X, 32766);
    EXPECT_EQ(v.ClientToImage({360, 0}).X, 32767);
    // A custom level beyond what a widget may be is clamped, never wrapped.
    const std::vector<int32_t> levels{100, 100000};
    v.ZoomLevels = &levels;
    v.SetZoom(100000);
    EXPECT_EQ(v.ScrollBox.ContentWidth, MaxViewExtent);
    EXPECT_GT(v.ViewWidth, 0);
}

TEST(Mapping, PressesBesideTheImageAt300Percent)
{
    // 10 x 10 at 300 %: the paint box is 30 wide, centred; client x is relative to it.
    TEditView v = MakeView(10, 10, 300);
    struct Case {
        int ClientX, ImageX;
        double Frac;
    } cases[] = {
        {0, 0, 0.0},        {2, 0, 2.0 / 3},  {3, 1, 0.0},   {29, 9, 2.0 / 3}, {30, 10, 0.0},
        {31, 10, 1.0 / 3},  {45, 15, 0.0},    {-1, 0, -1.0 / 3}, {-2, 0, -2.0 / 3}, {-3, -1, 0.0},
        {-4, -1, -1.0 / 3}, {-7, -2, -1.0 / 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(v.ClientToImage({c.ClientX, 0}).X, c.ImageX) << c.ClientX;
        const TImagePointFrac f = v.ClientToImageFrac({c.ClientX, 0});
        EXPECT_EQ(f.Point.X, c.ImageX) << c.ClientX;
        EXPECT_NEAR(f.FracX, c.Frac, 1e-9) << c.ClientX;
    }
}

TEST(Mapping, CornersRoundHalvesToEven)
{
    struct Case {
        int Zoom, ClientX, CornerX;
    } cases[] = {
        {200, 0, 0}, {200, 1, 0},  // the second screen pixel (fraction 0.5) still rounds down
        {200, 2, 1}, {200, 3, 1},  // only the fraction is rounded: 1 + Round(0.5)
        {300, 1, 0}, {300, 2, 1}, {300, 3, 1},
        {400, 2, 0}, {400, 3, 1},
        {300, -2, -1},  // 0 with fraction -2/3
        {200, -1, 0},   // -0.5 rounds to 0
    };
    for (const Case& c : cases) {
        TEditView v = MakeView(10, 10, c.Zoom);
        EXPECT_EQ(v.ClientToImageCorner({c.ClientX, 0}).X, c.CornerX) << c.Zoom << " " << c.ClientX;
    }
}

TEST(Mapping, ImageToClientIsTheTopLeftScreenPixel)
{
    TEditView v = MakeView(200, 200, 300, 300, 300);
    v.ScrollBox.SetHorzPosition(28);  // snapped to 27 by the unit of 3
    struct Case {
        int ImageX, ClientX;
    } cases[] = {{9, 0}, {10, 3}, {0, -27}, {100, 273}};
    for (const Case& c : cases) {
        EXPECT_EQ(v.ImageToClient({c.ImageX, 0}).X, c.ClientX) << c.ImageX;
        EXPECT_EQ(v.ClientToImage(v.ImageToClient({c.ImageX, 0})).X, c.ImageX) << c.ImageX;
    }
}

TEST(ScrollBox, BarsAndMaxima)
{
    struct Case {
        int Width, Height, ContentW, ContentH, Unit;
        bool Horz, Vert;
        int HorzMax, VertMax;
    } cases[] = {
        {300, 200, 100, 50, 1, false, false, 0, 0},
        {300, 200, 300, 200, 1, false, false, 0, 0},    // exactly fitting
        {300, 200, 200, 1000, 1, false, true, 0, 800},  // vertical only
        {300, 200, 290, 1000, 1, true, true, 290 - 283, 1000 - 183},  // the vertical bar forces the horizontal
        {300, 200, 1000, 150, 1, true, false, 700, 0},  // horizontal only
        {300, 200, 1000, 190, 1, true, true, 1000 - 283, 190 - 183},  // the horizontal forces the vertical
        {300, 200, 1000, 1000, 3, true, true, 1000 - 282, 1000 - 183},  // 283 usable, unit 3
        {300, 200, 1000, 1000, 40, true, true, 1000 - 280, 1000 - 160},
    };
    for (const Case& c : cases) {
        TBigScrollBoxModel b;
        b.SetBarSize(BarSize);
        b.SetBounds(c.Width, c.Height);
        b.SetScrollUnits(c.Unit, c.Unit);
        b.SetContentSize(c.ContentW, c.ContentH);
        SCOPED_TRACE(testing::Message() << c.ContentW << " x " << c.ContentH << " unit " << c.Unit);
        EXPECT_EQ(b.HorzBar.Visible, c.Horz);
        EXPECT_EQ(b.VertBar.Visible, c.Vert);
        if (c.Horz) {
            EXPECT_EQ(b.HorzBar.Max, c.HorzMax);
        }
        if (c.Vert) {
            EXPECT_EQ(b.VertBar.Max, c.VertMax);
        }
        EXPECT_EQ(b.GripShown, c.Horz && c.Vert);
        EXPECT_EQ(b.GetClientRect(), Rect(0, 0, c.Width - (c.Vert ? BarSize : 0), c.Height - (c.Horz ? BarSize : 0)));
        // Centring never passes the maxima; a point before the start ends at 0.
        b.CenterOn(1 << 30, 1 << 30);
        EXPECT_EQ(b.HorzBar.Position, c.Horz ? c.HorzMax : 0);
        EXPECT_EQ(b.VertBar.Position, c.Vert ? c.VertMax : 0);
        b.CenterOn(-500, -500);
        EXPECT_EQ(b.HorzBar.Position, 0);
        EXPECT_EQ(b.VertBar.Position, 0);
    }
}

TEST(ScrollBox, CenterOnSnapsToUnits)
{
    TBigScrollBoxModel b;
    b.SetBarSize(BarSize);
    b.SetBounds(300, 200);
    b.SetScrollUnits(3, 3);
    b.SetContentSize(1000, 1000);
    // Client 283 x 183: 3 x ((500 + 1 - 141) div 3) = 360; 3 x ((500 + 1 - 91) div 3) = 408.
    b.CenterOn(500, 500);
    EXPECT_EQ(b.HorzBar.Position, 360);
    EXPECT_EQ(b.VertBar.Position, 408);
    EXPECT_EQ(b.GetViewRect(), Rect(360, 408, 643, 591));
}

TEST(ScrollBox, ScrollByRaisesOnScrollOnlyOnAChange)
{
    TBigScrollBoxModel b;
    b.SetBarSize(BarSize);
    b.SetBounds(300, 200);
    b.SetContentSize(1000, 1000);
    int scrolls = 0;
    b.OnScroll = [&] { ++scrolls; };
    EXPECT_FALSE(b.ScrollBy(0, 0));
    EXPECT_FALSE(b.ScrollBy(-10, -10));  // already at the start
    EXPECT_EQ(scrolls, 0);
    EXPECT_TRUE(b.ScrollBy(10, 20));
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(b.HorzBar.Position, 10);
    EXPECT_EQ(b.VertBar.Position, 20);
    EXPECT_TRUE(b.ScrollBy(int64_t(1) << 40, 0));
    EXPECT_EQ(b.HorzBar.Position, b.HorzBar.Max);
    EXPECT_EQ(scrolls, 2);
    // A hidden bar keeps position 0.
    b.SetContentSize(100, 1000);
    EXPECT_EQ(b.HorzBar.Position, 0);
    b.ScrollBy(5, 0);
    EXPECT_EQ(b.HorzBar.Position, 0);
}

TEST(ScrollBox, VisibleRectAndMargins)
{
    // 1000 x 100 content at unit 3 in 300 x 200: horizontal bar only, positioned at 28.
    TBigScrollBoxModel b;
    b.SetBarSize(BarSize);
    b.SetBounds(300, 200);
    b.SetScrollUnits(3, 3);
    b.SetContentSize(1000, 100);
    b.SetHorzPosition(28);
    EXPECT_EQ(b.GetViewRect(), Rect(28, 0, 328, 100));
    // Left snapped down to 27; right 328 snapped down to 327 and one unit added: 330.
    EXPECT_EQ(b.GetVisibleRect(), Rect(27, 0, 330, 102));  // 99 + one unit
    EXPECT_TRUE(b.GetRightMargin().IsEmpty());
    EXPECT_EQ(b.GetBottomMargin(), Rect(0, 102, 300, 183));

    // Content smaller than the box: a right margin beside it and the bottom one below.
    TBigScrollBoxModel s;
    s.SetBarSize(BarSize);
    s.SetBounds(300, 200);
    s.SetContentSize(100, 50);
    EXPECT_EQ(s.GetVisibleRect(), Rect(0, 0, 100, 50));
    EXPECT_EQ(s.GetRightMargin(), Rect(100, 0, 300, 50));
    EXPECT_EQ(s.GetBottomMargin(), Rect(0, 50, 300, 200));
}

TEST(RenderRects, TheWholeVisiblePart)
{
    struct Case {
        int Zoom;
        TRect Source, Dest;
    } cases[] = {
        // 100 x 80 in 390 x 271: everything visible.
        {25, {0, 0, 100, 80}, {0, 0, 25, 20}},
        {100, {0, 0, 100, 80}, {0, 0, 100, 80}},
        {300, {0, 0, 100, 80}, {0, 0, 300, 240}},
        // 800 %: content 800 x 640, view 373 x 254 from 0; visible right 376 (unit 8 added).
        {800, {0, 0, 47, 32}, {0, 0, 376, 256}},
        {4000, {0, 0, 10, 7}, {0, 0, 400, 280}},
    };
    for (const Case& c : cases) {
        TEditView v = MakeView(100, 80, 100);
        const std::vector<int32_t> levels{25, 100, 300, 800, 4000};  // 25 % is a level of a custom list
        v.ZoomLevels = &levels;
        v.SetZoom(c.Zoom);
        ASSERT_EQ(v.Zoom, c.Zoom);
        v.ScrollBox.CenterOn(0, 0);
        const TRenderRects r = v.GetRenderRects();
        EXPECT_EQ(r.Source, c.Source) << c.Zoom;
        EXPECT_EQ(r.Dest, c.Dest) << c.Zoom;
        EXPECT_LE(r.Dest.Right, v.ViewWidth) << c.Zoom;
        EXPECT_LE(r.Dest.Bottom, v.ViewHeight) << c.Zoom;
    }
}

TEST(RenderRects, OnePixelRefreshes)
{
    // 200 x 200 at 300 % in 300 x 300, scrolled to content x 27.
    TEditView v = MakeView(200, 200, 300, 300, 300);
    v.ScrollBox.SetHorzPosition(27);
    v.ScrollBox.SetVertPosition(0);
    struct Case {
        TRect Image;
        TRect Dest, Source;
    } cases[] = {
        {{10, 10, 11, 11}, {3, 30, 6, 33}, {10, 10, 11, 11}},
        {{8, 0, 10, 1}, {0, 0, 3, 3}, {9, 0, 10, 1}},           // partly left of the view: shrunk
        {{5, 5, 6, 6}, {}, {}},                                 // wholly left of it: nothing
        {{-5, -5, 1, 1}, {}, {}},                               // clipped to the image first
        {{199, 199, 205, 205}, {}, {}},                         // below the view surface
        {{100, 0, 200, 1}, {273, 0, 285, 3}, {100, 0, 104, 1}},  // cut at the view's right in whole pixels
    };
    for (const Case& c : cases) {
        bool full = true;
        const TRenderRects r = v.GetRefreshRects(c.Image, full);
        EXPECT_FALSE(full);
        EXPECT_EQ(r.Dest, c.Dest) << c.Image.Left << "," << c.Image.Top;
        EXPECT_EQ(r.Source, c.Source) << c.Image.Left << "," << c.Image.Top;
    }
    EXPECT_EQ(v.ViewWidth, 285);

    TEditView small = MakeView(200, 200, 50);
    bool full = false;
    EXPECT_TRUE(small.GetRefreshRects({1, 1, 2, 2}, full).IsEmpty());
    EXPECT_TRUE(full);
}

TEST(RenderRects, DirtyAreasUniteUntilTaken)
{
    TEditView v;
    v.AddDirty({3, 30, 6, 33});
    v.AddDirty({});
    v.AddDirty({12, 3, 15, 6});
    EXPECT_EQ(v.DirtyScreenRect, Rect(3, 3, 15, 33));
    EXPECT_EQ(v.TakeDirty(), Rect(3, 3, 15, 33));
    EXPECT_TRUE(v.DirtyScreenRect.IsEmpty());
    EXPECT_TRUE(v.TakeDirty().IsEmpty());
}

TEST(GuideLines, ThicknessAndSides)
{
    auto lines = [](int Zoom, bool Grid, TRect Guide, TRect* Ellipse = nullptr) {
        TEditView v = MakeView(50, 50, Zoom, 300, 300);
        std::vector<TRect> out;
        TRect e;
        v.BuildGuideLines(Guide, Ellipse != nullptr, Grid, out, e);
        if (Ellipse)
            *Ellipse = e;
        return out;
    };
    // 400 % shows 50 x 50 as 200 x 200, centred (no bars).
    std::vector<TRect> l = lines(400, true, {2, 3, 5, 7});
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], Rect(0, 12, 200, 14));
    EXPECT_EQ(l[1], Rect(8, 0, 10, 200));
    EXPECT_EQ(l[2], Rect(0, 28, 200, 30));
    EXPECT_EQ(l[3], Rect(20, 0, 22, 200));
    l = lines(400, false, {2, 3, 5, 7});
    EXPECT_EQ(l[0], Rect(0, 12, 200, 13));
    l = lines(300, true, {2, 3, 5, 7});
    EXPECT_EQ(l[0], Rect(0, 9, 150, 10));

    // Equal left and right: one vertical line; equal top and bottom: one horizontal line.
    auto count = [](const std::vector<TRect>& L, bool Vertical) {
        int n = 0;
        for (const TRect& r : L)
            n += (r.Width() < r.Height()) == Vertical;
        return n;
    };
    l = lines(100, false, {5, 5, 5, 9});
    EXPECT_EQ(count(l, true), 1);
    EXPECT_EQ(count(l, false), 2);
    l = lines(100, false, {5, 5, 9, 5});
    EXPECT_EQ(count(l, true), 2);
    EXPECT_EQ(count(l, false), 1);

    // None, and a crosshair above the visible area (300 % of 200 scrolled down): only its
    // vertical line.
    EXPECT_TRUE(lines(100, false, {-1, -1, -1, -1}).empty());
    TEditView tall = MakeView(50, 200, 300, 300, 300);
    tall.ScrollBox.SetVertPosition(90);
    std::vector<TRect> cross;
    TRect e;
    tall.BuildGuideLines({10, 5, -1, -1}, false, false, cross, e);
    ASSERT_EQ(cross.size(), 1u);
    EXPECT_EQ(cross[0], Rect(30, 0, 31, tall.PaintBoxBounds.Height()));

    TRect ellipse;
    lines(200, false, {1, 2, 6, 4}, &ellipse);
    EXPECT_EQ(ellipse, Rect(2, 4, 12, 8));
}

TEST(AutoZoom, RoundedBySizeAndBounded)
{
    struct Case {
        int FreeW, FreeH, ImageW, ImageH, Min, Max, Zoom;
    } cases[] = {
        {590, 390, 16, 16, 10, 4000, 2000},  // min(3687, 2437) -> a multiple of 500
        {590, 390, 16, 16, 10, 1950, 1900},  // the maximum 1950 is taken as 1900
        {590, 390, 2000, 1000, 10, 4000, 20},
        {590, 390, 2000, 1000, 50, 4000, 50},  // raised to the minimum
        {590, 390, 50000, 50000, 10, 4000, 10},
        {590, 390, 1, 1, 10, 9000, 4000},
        {590, 390, 100, 100, 10, 4000, 300},
        {590, 390, 100, 100, 155, 4000, 300},
        {590, 390, 100, 100, 455, 4000, 400},  // minimum 455 -> 400
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoZoomPercent(c.FreeW, c.FreeH, c.ImageW, c.ImageH, c.Min, c.Max), c.Zoom)
            << c.ImageW << " min " << c.Min << " max " << c.Max;
}
