// The rules of the view and window commands: the zoom command's centre, the zoom swap, fit to image,
// tiling and Arrange Icons.
#include <gtest/gtest.h>

#include "commands/viewcmds.h"
#include "document/cgs.h"
#include "editor/doclife.h"
#include "tests/document/doc_fixtures.h"

using namespace kv;

namespace {

TEditView MakeView(int W, int H, int Zoom)
{
    TEditView v;
    v.ScrollBox.SetBarSize(17);
    v.ScrollBox.SetBounds(390, 271);
    v.SetImageSize(W, H);
    v.SetZoom(Zoom);
    return v;
}

}  // namespace

TEST(ViewCommands, ZoomSwap)
{
    TEditView v = MakeView(16, 16, 100);
    EXPECT_EQ(ZoomSwapTarget(v), 0);  // never had another zoom: nothing
    v.SetZoom(300);
    EXPECT_EQ(ZoomSwapTarget(v), 100);
    v.SetZoom(100);
    EXPECT_EQ(ZoomSwapTarget(v), 300);
    v.SetZoom(150);  // shows 100 %, remembers the request
    EXPECT_EQ(v.Zoom, 100);
    EXPECT_EQ(ZoomSwapTarget(v), 150);
}

TEST(ViewCommands, TheZoomCommandCentresUnlessItZoomsAtTheMouse)
{
    struct Case {
        bool ZoomIn, AtMouse, Inside, Centred;
    } cases[] = {
        {true, false, false, true},  {true, false, true, true},   {true, true, false, true},
        {true, true, true, false},   {false, false, true, true},  {false, true, false, false},
        {false, true, true, false},
    };
    for (const Case& c : cases) {
        // 400 x 400 at 300 %: 1200 content, client 373 x 254, scrolled to x 4 (shown from 3).
        // The centre for 400 % is ((373 + 3) div 2, (254 + 3) div 2) = (188, 128), for 200 %
        // ((373 + 1) div 2, (254 + 1) div 2) = (187, 127); image points at 300 %.
        TEditView v = MakeView(400, 400, 300);
        v.ScrollBox.SetHorzPosition(4);
        v.ScrollBox.SetVertPosition(0);
        v.LastPoint = {7, 7};
        PrepareZoomCommand(v, c.ZoomIn, c.AtMouse, c.Inside);
        const TPoint want = c.Centred ? (c.ZoomIn ? TPoint{(188 + 3) / 3, 128 / 3} : TPoint{(187 + 3) / 3, 127 / 3})
                                      : TPoint{7, 7};
        EXPECT_EQ(v.LastPoint, want) << c.ZoomIn << c.AtMouse << c.Inside;
    }
}

TEST(ViewCommands, FitToImage)
{
    struct Case {
        TFitInput In;
        TPoint Size;
    } cases[] = {
        // A small image: the client area becomes exactly the content.
        {{10, 10, 8, 30, 160, 120, 800, 600}, {168, 150}},
        // Too wide: cut at the free width less half a border; the horizontal bar takes 16.
        {{10, 10, 8, 30, 2000, 120, 800, 600}, {800 - 10 - 8 - 4 + 8, 120 + 16 + 30}},
        // Too tall: cut at the free height; 16 more for the vertical bar.
        {{10, 10, 8, 30, 160, 2000, 800, 600}, {160 + 16 + 8, 600 - 10 - 30 - 4 + 30}},
        // Too tall, and the vertical bar makes it too wide too.
        {{10, 10, 8, 30, 780, 2000, 800, 600}, {800 - 10 - 8 - 4 + 8, 600 - 10 - 30 - 4 + 30}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitWindowSize(c.In), c.Size) << c.In.ContentWidth << " x " << c.In.ContentHeight;
}

TEST(ViewCommands, OnionSkinToggleKeepsTheKind)
{
    struct Case {
        int Mode, Toggled;
    } cases[] = {{1, -1}, {-1, 1}, {2, -2}, {-2, 2}, {3, -3}, {-3, 3}, {0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ToggledOnionMode(c.Mode), c.Toggled) << c.Mode;
}

TEST(WindowCommands, TilingSharesTheAreaOutSoThePartsMeetAndEndAtItsEdge)
{
    struct Case {
        int Width, Height, Count;
        bool Horizontal;
        std::vector<TRect> Rects;
    } cases[] = {
        {100, 50, 3, true, {{0, 0, 100, 16}, {0, 16, 100, 33}, {0, 33, 100, 50}}},
        {100, 50, 3, false, {{0, 0, 33, 50}, {33, 0, 66, 50}, {66, 0, 100, 50}}},
        {100, 50, 1, true, {{0, 0, 100, 50}}},
        {100, 50, 0, false, {}},
        {2, 2, 4, true, {{0, 0, 2, 0}, {0, 0, 2, 1}, {0, 1, 2, 1}, {0, 1, 2, 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TileRects(c.Width, c.Height, c.Count, c.Horizontal), c.Rects) << c.Count << c.Horizontal;
}

TEST(WindowCommands, IconsLineUpInRowsFromTheBottomLeftCorner)
{
    // 300 x 200: two 160-wide icons do not share a row; the third fits beside the second, and the
    // row above them starts over the tallest (40) of that row; a too-wide icon starts a row alone.
    const std::vector<TPoint> sizes{{160, 30}, {160, 30}, {100, 40}, {400, 20}};
    const std::vector<TPoint> expected{{0, 170}, {0, 140}, {160, 130}, {0, 110}};
    EXPECT_EQ(IconPositions(300, 200, sizes), expected);
    EXPECT_TRUE(IconPositions(300, 200, {}).empty());
}

TEST(WindowCommands, DuplicateWindowCopiesTheWholeDocumentAsANewImageAtTheSourcesFrame)
{
    TFrameList source;
    kvtest::MakeNamedLayers(source, {{"A", "B"}, {"C"}, {"D"}});
    TFastLayerList* stack = source.GetFrame(0)->Layers.get();
    stack->SetSelectionActive(true);
    ASSERT_TRUE(stack->SelectionActive);
    EXPECT_TRUE(EndSelectionForDuplicate(stack));
    EXPECT_FALSE(stack->SelectionActive);
    EXPECT_FALSE(EndSelectionForDuplicate(stack));
    EXPECT_FALSE(EndSelectionForDuplicate(nullptr));

    struct TCase {
        int SourceFrame, Shown;
    };
    for (const TCase c : {TCase{1, 1}, TCase{2, 2}, TCase{7, 2}, TCase{-1, 0}}) {
        SCOPED_TRACE(c.SourceFrame);
        NewImageCounter = 5;
        TDocLifeHost host;
        TFrameList copy;
        TDocLife life(host);
        life.Document = &copy;
        DuplicateDocument(life, source, c.SourceFrame);
        EXPECT_EQ(life.RememberedFrame, c.Shown);
        EXPECT_EQ(life.FileName, "Image5");
        ASSERT_EQ(copy.GetCount(), 3);
        EXPECT_EQ(copy.GetFrame(0)->Layers->GetRealCount(), 2);
        EXPECT_EQ(copy.GetFrame(2)->Layers->GetRealLayer(0)->Name, "D");
        // A copy of its own: the source's pixels change alone.
        TDIBSurface& pixels = *source.GetFrame(1)->Layers->GetRealLayer(0)->GetSurface();
        const uint32_t before = pixels.GetPixel(1, 1);
        pixels.SetPixel(1, 1, before ^ 0xFFFFFF);
        EXPECT_EQ(copy.GetFrame(1)->Layers->GetRealLayer(0)->GetSurface()->GetPixel(1, 1), before);
        pixels.SetPixel(1, 1, before);
    }
}
