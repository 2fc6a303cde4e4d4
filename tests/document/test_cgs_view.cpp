// Drawing a frame into the 24-bit view: zooms below, at and above 100 %, the onion skin of
// the neighbouring frames, the pixel grid and the grid sets, written as small golden views.
#include "tests/document/layer_fixtures.h"

#include "document/griddata.h"

using namespace kvtest;

namespace {

constexpr uint32_t Blank = 0x777777;

TFastLayer& PixelLayer(TFrame& F) { return static_cast<TFastLayer&>(*F.Layers->GetLayer(0)); }

// A document of 24-bit frames whose pixels come from F(frame, x, y).
void MakeDocument(TFrameList& Doc, int Count, int W, int H, const std::function<uint32_t(int, int, int)>& F)
{
    for (int i = 0; i < Count; ++i) {
        TFrame& f = *Doc.AddFrame(false);
        if (i == 0)
            f.Layers->SetSize(W, H, 24);
        Fill(*PixelLayer(f).Surface, [&](int x, int y) { return F(i, x, y); });
        f.Layers->UpdateComposite();
    }
}

void MakeView(TDIBSurface& V, int W, int H)
{
    V.SetAllowSwap(false);
    V.SetSize(W, H, 24);
    Fill(V, [](int, int) { return Blank; });
}

uint32_t Src(int, int X, int Y) { return 0x100000u * uint32_t(X + 1) + 0x000100u * uint32_t(Y + 1) + 0x20; }

// A 0x00BBGGRR colour as the view's 24-bit pixel.
uint32_t ViewPixel(int32_t C) { return SwapRedBlue(uint32_t(C)); }

struct SettingsGuard {
    bool halftone = Halftone, loop = OnionLoop;
    int32_t g1 = GridCol1, g2 = GridCol2, onion = Onion;
    ~SettingsGuard()
    {
        Halftone = halftone;
        OnionLoop = loop;
        GridCol1 = g1;
        GridCol2 = g2;
        Onion = onion;
    }
};

}  // namespace

TEST(FrameView, OneToOneAndEnlargedWithThePixelGrid)
{
    SettingsGuard keep;
    TFrameList doc;
    MakeDocument(doc, 1, 4, 3, Src);
    TFastLayerList& stack = *doc.GetFrame(0)->Layers;
    ASSERT_EQ(Pixels(*stack.Base->Surface), Pixels(*PixelLayer(*doc.GetFrame(0)).Surface));

    TDIBSurface v;
    MakeView(v, 7, 5);
    stack.DrawView(v, 1, 1, 4, 3, 0, 0, 4, 3, 1, nullptr, 100, false);  // step 1 at 100 %: no grid
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool in = x >= 1 && x < 5 && y >= 1 && y < 4;
            EXPECT_EQ(v.GetPixel(x, y), in ? Src(0, x - 1, y - 1) : Blank) << x << "," << y;
        }

    // 200 %, grid step 1: a line every 2 view pixels, colours alternating with x + y.
    GridCol1 = 0x0000FF;
    GridCol2 = 0x00FF00;
    MakeView(v, 8, 6);
    stack.DrawView(v, 0, 0, 8, 6, 0, 0, 4, 3, 1, nullptr, 200, false);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool line = x % 2 == 0 || y % 2 == 0;
            const uint32_t want = line ? ViewPixel((x + y) % 2 ? GridCol2 : GridCol1) : Src(0, x / 2, y / 2);
            EXPECT_EQ(v.GetPixel(x, y), want) << x << "," << y;
        }

    // A negative second colour leaves the odd pixels of the lines alone.
    GridCol2 = -1;
    MakeView(v, 8, 6);
    stack.DrawView(v, 0, 0, 8, 6, 0, 0, 4, 3, 1, nullptr, 200, false);
    EXPECT_EQ(v.GetPixel(1, 0), Src(0, 0, 0));
    EXPECT_EQ(v.GetPixel(2, 0), ViewPixel(GridCol1));
}

TEST(FrameView, ZoomOutAveragesBoxesWithHalftone)
{
    SettingsGuard keep;
    TFrameList doc;
    MakeDocument(doc, 1, 4, 4, [](int, int x, int y) { return uint32_t(x * 40 + y * 4) * 0x010101u; });
    TFastLayerList& stack = *doc.GetFrame(0)->Layers;
    Halftone = true;
    TDIBSurface v;
    MakeView(v, 2, 2);
    stack.DrawView(v, 0, 0, 2, 2, 0, 0, 4, 4, 1, nullptr, 50, false);
    // Each channel is 40 x (mean x) + 4 x (mean y) over the 2 x 2 box.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const uint32_t c = uint32_t(40 * (2 * x) + 20 + 4 * (2 * y) + 2);
            EXPECT_EQ(v.GetPixel(x, y), c * 0x010101u) << x << "," << y;
        }
    // Without Halftone whole pixels are picked: every view pixel is one of the canvas's.
    Halftone = false;
    stack.DrawView(v, 0, 0, 2, 2, 0, 0, 4, 4, 1, nullptr, 50, false);
    const uint32_t c = v.GetPixel(1, 1) & 0xFF;
    EXPECT_EQ(c % 4, 0u);
}

TEST(FrameView, GridRecordsStartAtTheirOffsetAndSkipNegativeColours)
{
    SettingsGuard keep;
    TFrameList doc;
    MakeDocument(doc, 1, 80, 2, [](int, int, int) { return 0u; });
    TFastLayerList& stack = *doc.GetFrame(0)->Layers;
    TGridDataSet set;
    set.Main = TGridData{10, 0, 16, 0, true, 0x0000FF, -1};
    auto lines = [&](int SrcLeft, bool OddSkipped = true) {
        TDIBSurface v;
        MakeView(v, 40, 2);
        stack.DrawView(v, 0, 0, 40, 2, SrcLeft, 0, 40, 2, 1, &set, 100, false);
        std::vector<int> xs;
        for (int x = 0; x < 40; ++x)
            if (v.GetPixel(x, 0) == ViewPixel(0x0000FF))
                xs.push_back(x);
        // The odd pixels of the line (x + y odd) take the skipped colour.
        for (int x : xs)
            if (OddSkipped) {
                EXPECT_NE(v.GetPixel(x, 1), ViewPixel(0x0000FF));
            }
        return xs;
    };
    EXPECT_EQ(lines(0), (std::vector<int>{10, 26}));
    EXPECT_EQ(lines(30), (std::vector<int>{12, 28}));  // canvas 42 and 58
    // A hidden set still draws its further grids; a zero step draws nothing.
    set.Visible = false;
    set.Grids.push_back(TGridData{0, 0, 20, 0, true, 0x0000FF, 0x0000FF});
    set.Grids.push_back(TGridData{0, 0, 0, 0, true, 0x0000FF, 0x0000FF});
    EXPECT_EQ(lines(0, false), (std::vector<int>{0, 20}));
}

TEST(FrameView, OnionSkinShowsNeighboursThroughTransparentPixels)
{
    SettingsGuard keep;
    TFrameList doc;
    MakeDocument(doc, 2, 3, 1, [](int f, int x, int) { return f == 0 ? (x == 1 ? 0x00FF00u : 0x102030u) : 0xC08040u; });
    TFrame& f0 = *doc.GetFrame(0);
    f0.TransColor = 0x00FF00;
    doc.SetOnionSkin(3);
    OnionLoop = true;
    Onion = 64;
    TDIBSurface v;
    MakeView(v, 3, 1);
    f0.Layers->DrawView(v, 0, 0, 3, 1, 0, 0, 3, 1, 1, nullptr, 100, false);
    auto blend = [](uint32_t o, uint32_t c) {
        uint32_t r = 0;
        for (int s = 0; s < 24; s += 8)
            r |= (((64 * ((o >> s) & 0xFF) + 191 * ((c >> s) & 0xFF)) >> 8) & 0xFF) << s;
        return r;
    };
    // Frame 1 is both the previous (looped) and the next frame: blended once.
    EXPECT_EQ(v.GetPixel(1, 0), blend(0xC08040, 0x00FF00));
    EXPECT_EQ(v.GetPixel(0, 0), 0x102030u);
    EXPECT_EQ(v.GetPixel(2, 0), 0x102030u);
    EXPECT_FALSE(doc.FullRedraw);

    // No loop in the first frame with mode 1: nothing behind it.
    OnionLoop = false;
    doc.SetOnionSkin(1);
    f0.Layers->DrawView(v, 0, 0, 3, 1, 0, 0, 3, 1, 1, nullptr, 100, false);
    EXPECT_EQ(v.GetPixel(1, 0), 0x00FF00u);
    // A frame without transparent colour never shows onion skin.
    doc.SetOnionSkin(3);
    f0.TransColor = NoPixelValue;
    f0.Layers->DrawView(v, 0, 0, 3, 1, 0, 0, 3, 1, 1, nullptr, 100, false);
    EXPECT_EQ(v.GetPixel(1, 0), 0x00FF00u);
}

TEST(FrameView, MasksAndTheMarchingAnts)
{
    TFrameList doc;
    MakeDocument(doc, 1, 16, 2, [](int, int, int) { return 0u; });
    TFastLayerList& stack = *doc.GetFrame(0)->Layers;
    TDIBSurface a, b;
    MaskFrom(a, 16, 2, [](int, int) { return true; });
    MaskFrom(b, 16, 2, [](int x, int) { return x % 3 == 0; });
    TDIBSurface i;
    i.AssignSurface(a);
    stack.IntersectMask(i, TRect{0, 0, 16, 1}, b);
    TDIBSurface s;
    s.AssignSurface(a);
    stack.SubtractMask(s, TRect{0, 0, 16, 1}, b);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(GetMaskBit(i, x, 0), x % 3 == 0);
        EXPECT_EQ(GetMaskBit(s, x, 0), x % 3 != 0);
        EXPECT_TRUE(GetMaskBit(i, x, 1));  // outside the rectangle
    }

    ASSERT_TRUE(stack.Hatch);
    std::vector<uint32_t> rows;
    for (int y = 0; y < 8; ++y)
        rows.push_back(stack.Hatch->GetPixel(0, y) | stack.Hatch->GetPixel(3, y) << 1);
    TDIBSurface v;
    MakeView(v, 16, 2);
    stack.AnimateOutline(v);  // no selection active: nothing moves
    EXPECT_EQ(stack.Hatch->GetPixel(3, 0) << 1 | stack.Hatch->GetPixel(0, 0), rows[0]);
    stack.Selection->SelectRect(TRect{2, 0, 10, 2});
    stack.SetSelectionActive(true);
    stack.DrawView(v, 0, 0, 16, 2, 0, 0, 16, 2, 1, nullptr, 100, false);
    EXPECT_EQ(stack.LastView.View, &v);
    stack.AnimateOutline(v);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(stack.Hatch->GetPixel(0, y) | stack.Hatch->GetPixel(3, y) << 1, rows[size_t((y + 1) % 8)]);
}
