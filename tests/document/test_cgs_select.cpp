// The selection layer: masks combined from rectangles, ellipses and polygons, grown,
// shrunk, inverted and flipped, with their outline runs and bounds checked against the
// bits; frame handles, hit-testing and the outline drawn at a zoom.
#include <random>
#include <set>
#include <tuple>

#include "raster/spline.h"
#include "tests/document/layer_fixtures.h"
#include "tests/raster/rowsets.h"

using namespace kvtest;

namespace {

struct TSelFixture {
    TFakeStack Stack;
    TSelectLayer Sel{&Stack};
    explicit TSelFixture(int W = 16, int H = 12)
    {
        Stack.CanvasWidth = W;
        Stack.CanvasHeight = H;
        Stack.Selection = &Sel;
        Sel.SetSize(W, H, 1);
    }
    bool At(int X, int Y) const { return GetMaskBit(*Sel.Surface, X, Y); }
};

using Cells = std::set<std::pair<int, int>>;

// The pixels a list's runs cover; runs must be one pixel thick in the list's direction.
Cells RunCells(const TPosSizeList& List, bool Vertical)
{
    Cells c;
    for (int i = 0; i < List.Count(); ++i) {
        TPosSize p;
        List.GetItem(i, p);
        EXPECT_EQ(Vertical ? p.Width : p.Height, 1);
        for (int y = p.Y; y < p.Y + p.Height; ++y)
            for (int x = p.X; x < p.X + p.Width; ++x)
                EXPECT_TRUE(c.insert({x, y}).second) << "pixel in two runs " << x << "," << y;
    }
    return c;
}

// The outline and bounds describe exactly the selected bits: left edges are selected
// pixels whose left neighbour is not, and so on; the bounds enclose the set bits.
void ExpectConsistent(const TSelFixture& F)
{
    const TSelectLayer& s = F.Sel;
    const int w = s.Surface->Width, h = s.Surface->Height;
    Cells left, right, top, bottom;
    TRect box{w, h, 0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!F.At(x, y))
                continue;
            box = TRect{std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1)};
            if (!F.At(x - 1, y))
                left.insert({x, y});
            if (!F.At(x + 1, y))
                right.insert({x, y});
            if (!F.At(x, y - 1))
                top.insert({x, y});
            if (!F.At(x, y + 1))
                bottom.insert({x, y});
        }
    EXPECT_EQ(RunCells(s.LeftEdges, true), left);
    EXPECT_EQ(RunCells(s.RightEdges, true), right);
    EXPECT_EQ(RunCells(s.TopEdges, false), top);
    EXPECT_EQ(RunCells(s.BottomEdges, false), bottom);
    if (left.empty())
        EXPECT_TRUE(s.Bounds.IsEmpty());
    else
        EXPECT_EQ(s.Bounds, box);
}

std::vector<TPosSize> Items(const TPosSizeList& L)
{
    std::vector<TPosSize> v;
    for (int i = 0; i < L.Count(); ++i) {
        TPosSize p;
        L.GetItem(i, p);
        v.push_back(p);
    }
    return v;
}

}  // namespace

TEST(Selection, SelectRectSetsMaskRunsAndBounds)
{
    TSelFixture f;
    f.Sel.SelectRect(TRect{2, 3, 5, 7});
    EXPECT_EQ(Items(f.Sel.LeftEdges), (std::vector<TPosSize>{{2, 3, 1, 4}}));
    EXPECT_EQ(Items(f.Sel.RightEdges), (std::vector<TPosSize>{{4, 3, 1, 4}}));
    EXPECT_EQ(Items(f.Sel.TopEdges), (std::vector<TPosSize>{{2, 3, 3, 1}}));
    EXPECT_EQ(Items(f.Sel.BottomEdges), (std::vector<TPosSize>{{2, 6, 3, 1}}));
    EXPECT_EQ(f.Sel.Bounds, (TRect{2, 3, 5, 7}));
    EXPECT_EQ(f.Sel.OrigBounds, f.Sel.Bounds);
    EXPECT_TRUE(f.Stack.SelectionActive);
    EXPECT_EQ(f.Stack.SelectionChanges, 1);
    ExpectConsistent(f);

    // Rebuilt from the bits, the outline is the same.
    TRect b;
    f.Sel.LeftEdges.Clear();
    f.Sel.RightEdges.Clear();
    f.Sel.TopEdges.Clear();
    f.Sel.BottomEdges.Clear();
    f.Sel.UpdateOutline(b);
    EXPECT_EQ(b, (TRect{2, 3, 5, 7}));
    EXPECT_EQ(Items(f.Sel.RightEdges), (std::vector<TPosSize>{{4, 3, 1, 4}}));

    // A rectangle partly off the canvas selects and describes only its part on it.
    f.Sel.SelectRect(TRect{-3, 9, 4, 20});
    EXPECT_EQ(f.Sel.Bounds, (TRect{0, 9, 4, 12}));
    ExpectConsistent(f);
}

TEST(Selection, OutlineRunsAlongSteppedAndHoledShapes)
{
    TSelFixture f;
    // An L: rows 1-3 columns 1-2, rows 4-5 columns 1-5; then one more at column 3 row 6.
    f.Sel.AddRect(TRect{1, 1, 3, 4});
    f.Sel.AddRect(TRect{1, 4, 6, 6});
    EXPECT_EQ(Items(f.Sel.LeftEdges), (std::vector<TPosSize>{{1, 1, 1, 5}}));
    EXPECT_EQ(Items(f.Sel.RightEdges), (std::vector<TPosSize>{{2, 1, 1, 3}, {5, 4, 1, 2}}));
    ExpectConsistent(f);
    // Its left edge stepping: two left runs, no merging across columns.
    f.Sel.AddRect(TRect{0, 5, 1, 8});
    EXPECT_EQ(Items(f.Sel.LeftEdges), (std::vector<TPosSize>{{1, 1, 1, 4}, {0, 5, 1, 3}}));
    ExpectConsistent(f);

    // A hole and a shape reaching the right and bottom edges.
    f.Sel.AddRect(TRect{8, 2, 16, 12});
    f.Sel.SubtractRect(TRect{10, 4, 12, 6});
    EXPECT_EQ(f.Sel.Bounds, (TRect{0, 1, 16, 12}));
    EXPECT_EQ(f.Sel.OrigBounds, f.Sel.Bounds);
    ExpectConsistent(f);
}

namespace {

// The runs each edge pixel belongs to, found pixel by pixel in the order the lists keep:
// vertical runs by their first row, then column; horizontal runs by their first column, then row.
std::vector<TPosSize> ExpectedRuns(const TSelFixture& F, int Dx, int Dy)
{
    const int w = F.Sel.Surface->Width, h = F.Sel.Surface->Height;
    auto edge = [&](int X, int Y) { return X >= 0 && Y >= 0 && X < w && Y < h && F.At(X, Y) && !F.At(X + Dx, Y + Dy); };
    std::vector<TPosSize> runs;
    const bool vertical = Dx != 0;
    for (int a = 0; a < (vertical ? h : w); ++a)
        for (int b = 0; b < (vertical ? w : h); ++b) {
            const int x = vertical ? b : a, y = vertical ? a : b;
            if (!edge(x, y) || (vertical ? edge(x, y - 1) : edge(x - 1, y)))
                continue;
            int n = 1;
            while (vertical ? edge(x, y + n) : edge(x + n, y))
                ++n;
            runs.push_back(vertical ? TPosSize{x, y, 1, n} : TPosSize{x, y, n, 1});
        }
    return runs;
}

// The outline rebuilt from the mask's bits gives every edge pixel's run, in order.
void ExpectOutlineRebuiltFromTheBits(TSelFixture& F)
{
    F.Sel.LeftEdges.Clear();
    F.Sel.RightEdges.Clear();
    F.Sel.TopEdges.Clear();
    F.Sel.BottomEdges.Clear();
    F.Sel.UpdateOutline(F.Sel.Bounds);
    EXPECT_EQ(Items(F.Sel.LeftEdges), ExpectedRuns(F, -1, 0));
    EXPECT_EQ(Items(F.Sel.RightEdges), ExpectedRuns(F, 1, 0));
    EXPECT_EQ(Items(F.Sel.TopEdges), ExpectedRuns(F, 0, -1));
    EXPECT_EQ(Items(F.Sel.BottomEdges), ExpectedRuns(F, 0, 1));
}

}  // namespace

TEST(Selection, OutlineRunsOfWideMasksAreWholeAndInOrder)
{
    // Widths around the 64-pixel words and the vector rows' blocks of them, blobs of
    // rectangles (wide masks get large ones too, with wholly set and clear words beside
    // edges), and set bits in every row's padding past the width, which are no pixels; under
    // each set of row functions.
    for (const TRowSet set : AllRowSets) {
        TRowSetScope scope(set);
        if (!scope.Active)
            continue;
        SCOPED_TRACE(int(set));
        for (const int width : {7, 63, 64, 65, 129, 200, 255, 256, 257, 320, 700}) {
            TSelFixture f(width, 40);
            std::mt19937 rng{uint32_t(width)};
            std::uniform_int_distribution<int> x(-8, width + 8), y(-8, 48), side(1, 12);
            std::uniform_int_distribution<int> across(1, width > 200 ? 150 : 12);
            for (int i = 0; i < 60; ++i) {
                const TRect r{x(rng), y(rng), 0, 0};
                const TRect box{r.Left, r.Top, r.Left + across(rng), r.Top + side(rng)};
                if (i % 3 == 2)
                    f.Sel.SubtractRect(box);
                else
                    f.Sel.AddRect(box);
            }
            TDIBSurface& m = *f.Sel.Surface;
            for (int row = 0; row < m.Height; ++row)
                for (int64_t bit = width; bit < m.WidthBytes * 8; ++bit)
                    m.GetScanLine(row)[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
            SCOPED_TRACE(width);
            ExpectOutlineRebuiltFromTheBits(f);
            EXPECT_GE(f.Sel.TopEdges.Count(), 5);
            ExpectConsistent(f);
        }
    }
}

TEST(Selection, OutlineRunsOfMasksAtTheSideLimitAreWholeAndInOrder)
{
    // Masks as wide or as tall as a side may be, with runs that reach the last column or row,
    // and rows dense enough that every kind of edge changes many times in a row and a word.
    struct TCase {
        int W, H;
    };
    for (const TRowSet set : AllRowSets) {
        TRowSetScope scope(set);
        if (!scope.Active)
            continue;
        SCOPED_TRACE(int(set));
        for (const TCase c : {TCase{MaxImageSide, 3}, TCase{5, MaxImageSide}}) {
            TSelFixture f(c.W, c.H);
            TDIBSurface& m = *f.Sel.Surface;
            for (int y = 0; y < c.H; ++y)
                for (int x = 0; x < c.W; ++x)
                    if ((x * 7 + y * 3) % 11 < 5 || x == c.W - 1 || y == c.H - 1)
                        m.GetScanLine(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
            SCOPED_TRACE(c.W);
            ExpectOutlineRebuiltFromTheBits(f);
            EXPECT_EQ(f.Sel.Bounds, (TRect{0, 0, c.W, c.H}));
        }
    }
}

TEST(Selection, CombineModesEllipsesPolygonsAndSplines)
{
    TSelFixture f(20, 16);
    f.Sel.AddEllipse(TRect{2, 2, 9, 7});
    EXPECT_EQ(f.Sel.Bounds, (TRect{2, 2, 9, 7}));
    EXPECT_TRUE(f.At(2, 4));
    EXPECT_TRUE(f.At(8, 4));
    EXPECT_FALSE(f.At(2, 2));
    ExpectConsistent(f);

    f.Sel.SubtractEllipse(TRect{2, 2, 9, 7});
    EXPECT_FALSE(f.Stack.SelectionActive);
    EXPECT_TRUE(f.Sel.OrigBounds.IsEmpty());
    EXPECT_EQ(f.Sel.LeftEdges.Count(), 0);
    ExpectConsistent(f);

    // A polygon: pixels whose centres lie inside the winding region.
    const TPoint tri[] = {{0, 0}, {8, 0}, {0, 8}};
    f.Sel.SelectPolygon(tri, true);
    EXPECT_TRUE(f.Stack.SelectionActive);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(f.At(x, y), x + y + 1 < 8) << x << "," << y;
    ExpectConsistent(f);
    // Two points make no region: nothing changes.
    const int changes = f.Stack.SelectionChanges;
    const TPoint two[] = {{0, 0}, {5, 5}};
    f.Sel.SelectPolygon(two, false);
    EXPECT_EQ(f.Stack.SelectionChanges, changes);

    // The spline's points as a polygon, subtracted.
    TSpline sp;
    sp.AddPoint({0, 0});
    sp.AddPoint({4, 0});
    sp.AddPoint({4, 4});
    sp.AddPoint({0, 4});
    f.Sel.SelectSpline(sp, false);
    EXPECT_FALSE(f.At(1, 1));
    EXPECT_TRUE(f.At(5, 1));
    ExpectConsistent(f);

    // A mask ORed in at the origin over the smaller size.
    TDIBSurface m;
    MaskFrom(m, 30, 3, [](int x, int y) { return y == 2 && x >= 18; });
    f.Sel.AddMask(m);
    EXPECT_TRUE(f.At(19, 2));
    EXPECT_EQ(f.Sel.Bounds.Right, 20);
    ExpectConsistent(f);

    // Inverting flips every bit.
    f.Sel.Invert();
    EXPECT_FALSE(f.At(19, 2));
    EXPECT_TRUE(f.At(19, 15));
    ExpectConsistent(f);

    // A full canvas stays a selection after subtracting nothing of it.
    f.Sel.SelectRect(TRect{0, 0, 20, 16});
    f.Sel.SubtractRect(TRect{25, 0, 30, 5});
    EXPECT_TRUE(f.Stack.SelectionActive);
    EXPECT_EQ(f.Sel.OrigBounds, (TRect{0, 0, 20, 16}));
}

TEST(Selection, GrowAndShrink)
{
    TSelFixture f;
    f.Sel.AddRect(TRect{5, 5, 6, 6});
    f.Sel.Expand(1);
    EXPECT_EQ(f.Sel.Bounds, (TRect{4, 4, 7, 7}));
    for (int y = 4; y < 7; ++y)
        for (int x = 4; x < 7; ++x)
            EXPECT_TRUE(f.At(x, y));
    ExpectConsistent(f);
    f.Sel.Shrink(1);
    EXPECT_EQ(f.Sel.Bounds, (TRect{5, 5, 6, 6}));
    ExpectConsistent(f);

    // Growing at the border is clipped; shrinking treats outside as unselected.
    f.Sel.SelectRect(TRect{0, 0, 2, 12});
    f.Sel.Expand(2);
    EXPECT_EQ(f.Sel.Bounds, (TRect{0, 0, 4, 12}));
    ExpectConsistent(f);
    f.Sel.Shrink(1);
    EXPECT_EQ(f.Sel.Bounds, (TRect{1, 1, 3, 11}));
    ExpectConsistent(f);
    f.Sel.Shrink(5);
    EXPECT_TRUE(f.Sel.Bounds.IsEmpty());
    ExpectConsistent(f);
}

TEST(Selection, FlipsMirrorTheSelectionInsideItsRectangle)
{
    TSelFixture f(16, 12);
    f.Sel.AddRect(TRect{3, 2, 9, 4});
    f.Sel.AddRect(TRect{3, 4, 5, 8});  // an L inside (3, 2)-(9, 8)
    ASSERT_EQ(f.Sel.OrigBounds, (TRect{3, 2, 9, 8}));
    f.Sel.FlipHorizontal(false);
    // The foot moves to the right inside the rectangle; the rectangle stays.
    EXPECT_TRUE(f.At(8, 6));
    EXPECT_FALSE(f.At(3, 6));
    EXPECT_TRUE(f.At(3, 2));
    EXPECT_EQ(f.Sel.Bounds, (TRect{3, 2, 9, 8}));
    EXPECT_EQ(f.Sel.OrigBounds, (TRect{3, 2, 9, 8}));
    ExpectConsistent(f);
    // Its right edge is now one straight run; its left edge steps.
    EXPECT_EQ(Items(f.Sel.RightEdges), (std::vector<TPosSize>{{8, 2, 1, 6}}));
    f.Sel.FlipVertical(false);
    EXPECT_TRUE(f.At(8, 2));
    EXPECT_TRUE(f.At(3, 7));
    EXPECT_FALSE(f.At(3, 2));
    EXPECT_EQ(f.Sel.Bounds, (TRect{3, 2, 9, 8}));
    ExpectConsistent(f);
}

TEST(Selection, ClearAssignAndDrawInvertTheRuns)
{
    TSelFixture f(10, 8);
    f.Sel.SelectRect(TRect{1, 1, 4, 3});
    TSelectLayer copy(nullptr);
    copy.Assign(f.Sel);
    EXPECT_EQ(copy.Bounds, (TRect{1, 1, 4, 3}));
    EXPECT_EQ(Items(copy.TopEdges), Items(f.Sel.TopEdges));
    EXPECT_TRUE(GetMaskBit(*copy.Surface, 2, 2));

    // Draw inverts each run's pixels on the composite, once per run.
    MakeLayerSurface(f.Stack.Base, 10, 8, 24);
    Fill(f.Stack.Base, [](int, int) { return 0x000000u; });
    f.Sel.Draw(false, nullptr);
    EXPECT_EQ(f.Stack.Base.GetPixel(1, 1), 0u);        // left and top runs: inverted twice
    EXPECT_EQ(f.Stack.Base.GetPixel(2, 1), 0xFFFFFFu); // top run only
    EXPECT_EQ(f.Stack.Base.GetPixel(2, 2), 0xFFFFFFu); // bottom run only
    EXPECT_EQ(f.Stack.Base.GetPixel(5, 5), 0u);

    f.Sel.Angle = 30;
    f.Sel.Scrolled = true;
    f.Stack.CanvasWidth = 12;
    f.Sel.Clear();
    EXPECT_EQ(f.Sel.Surface->Width, 12);
    EXPECT_TRUE(f.Sel.Bounds.IsEmpty());
    EXPECT_EQ(f.Sel.LeftEdges.Count(), 0);
    EXPECT_EQ(f.Sel.Angle, 0);
    EXPECT_FALSE(f.Sel.Scrolled);
    EXPECT_FALSE(GetMaskBit(*f.Sel.Surface, 2, 2));
}

TEST(Selection, HitTestOfTheFrameHandles)
{
    TSelFixture f(200, 100);
    f.Sel.SelectRect(TRect{10, 10, 40, 30});
    using enum TSelectionHit;
    struct Case {
        int X, Y, Zoom;
        TSelectionHit Hit;
    };
    const Case cases[] = {
        {10, 10, 100, TopLeft},     {6, 10, 100, TopLeft},     {5, 10, 100, None},       {13, 13, 100, TopLeft},
        {14, 14, 100, Inside},      {40, 10, 100, TopRight},   {10, 30, 100, BottomLeft}, {40, 30, 100, BottomRight},
        {25, 10, 100, Top},         {25, 30, 100, Bottom},     {10, 20, 100, Left},      {40, 20, 100, Right},
        {20, 20, 100, Inside},      {60, 60, 100, None},       {80, 60, 200, BottomRight}, {20, 20, 200, TopLeft},
        {50, 20, 200, Top},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.Sel.HitTest(c.X, c.Y, c.Zoom), c.Hit) << c.X << "," << c.Y << " at " << c.Zoom;

    // The rotation handle lies right of the centre and wins over everything else.
    const TPoint h = f.Sel.GetRotateHandlePos(100);
    EXPECT_EQ(h.Y, 20);
    EXPECT_GT(h.X, 25);
    EXPECT_EQ(f.Sel.HitTest(h.X, h.Y, 100), TSelectionHit::Rotate);
    EXPECT_EQ(f.Sel.GetRotateHandleOffset(100), 0.0);

    // With a text layer only the inside counts.
    f.Stack.TextLayer = true;
    EXPECT_EQ(f.Sel.HitTest(10, 10, 100), TSelectionHit::Inside);
    EXPECT_EQ(f.Sel.HitTest(6, 10, 100), TSelectionHit::None);
    EXPECT_EQ(f.Sel.HitTest(h.X, h.Y, 100), TSelectionHit::None);

    TSelFixture empty;
    EXPECT_EQ(empty.Sel.HitTest(0, 0, 100), TSelectionHit::None);
}

TEST(Selection, OutlineBarsAtAZoom)
{
    TSelFixture f(8, 4);
    f.Sel.SelectRect(TRect{2, 0, 3, 1});  // one pixel at column 2
    TDIBSurface view;
    view.SetSize(64, 32, 24);
    Fill(view, [](int, int) { return 0x808080u; });
    f.Sel.DrawOutline(view, 64, 32, 0, 0, 8, 4, 800, true);
    auto hatched = [&](int x, int y) { return view.GetPixel(x, y) != 0x808080u; };
    // Left bar at 16, right bar at 16 + 8 - 1 = 23, top bar at row 0, bottom bar at 7.
    for (int y = 1; y < 7; ++y) {
        EXPECT_TRUE(hatched(16, y)) << y;
        EXPECT_TRUE(hatched(23, y)) << y;
        EXPECT_FALSE(hatched(17, y)) << y;
        EXPECT_FALSE(hatched(22, y)) << y;
        EXPECT_FALSE(hatched(24, y)) << y;
    }
    for (int x = 16; x < 24; ++x) {
        EXPECT_TRUE(hatched(x, 0)) << x;
        EXPECT_TRUE(hatched(x, 7)) << x;
        EXPECT_FALSE(hatched(x, 8)) << x;
    }
    EXPECT_FALSE(hatched(15, 0));

    // Switched off, rotated or scrolled: no runs.
    Fill(view, [](int, int) { return 0x808080u; });
    f.Sel.Angle = 15;
    f.Sel.DrawOutline(view, 64, 32, 0, 0, 8, 4, 800, true);
    f.Sel.Angle = 0;
    f.Stack.Outline = false;
    f.Sel.DrawOutline(view, 64, 32, 0, 0, 8, 4, 800, true);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_FALSE(hatched(x, y)) << x << "," << y;

    // Handles: white outside, black inside, at the frame's corners.
    f.Stack.Outline = true;
    f.Sel.DrawOutline(view, 64, 32, 0, 0, 8, 4, 800, false);
    EXPECT_EQ(view.GetPixel(16 - 4, 0), 0xFFFFFFu);
    EXPECT_EQ(view.GetPixel(24 + 3, 8 + 3), 0xFFFFFFu);
    EXPECT_EQ(view.GetPixel(24 + 2, 8 + 2), 0u);

    // On a canvas the zoom comes from the sizes.
    struct TRecorder : TOutlineCanvas {
        std::vector<TRect> Bars;
        void FillHatch(const TRect& R, const TDIBSurface&) override { Bars.push_back(R); }
        void FrameRect(const TRect&, uint32_t) override {}
        void XorLine(TPoint, TPoint) override {}
    } rec;
    f.Sel.DrawOutlineToCanvas(rec, 32, 16, 0, 0, 8, 4, true);
    const std::vector<TRect> bars = {{8, 0, 9, 4}, {11, 0, 12, 4}, {8, 0, 12, 1}, {8, 3, 12, 4}};
    EXPECT_EQ(rec.Bars, bars);
}

namespace {

// The outline scan as its rule states it, searching each list for the entry that holds
// the pixel above (left of) the new one: the plain form the layer's scan must match.
void LiteralOutline(const TSelFixture& F, TPosSizeList (&Lists)[4], TRect& B)
{
    const int w = F.Sel.Surface->Width, h = F.Sel.Surface->Height;
    B = TRect{w, h, 0, 0};
    auto grow = [](TPosSizeList& L, int px, int py, int nx, int ny, bool vertical) {
        const int i = L.IndexOfPoint(px, py);
        if (i >= 0) {
            TPosSize p;
            L.GetItem(i, p);
            vertical ? L.SetHeight(i, p.Height + 1) : L.SetWidth(i, p.Width + 1);
            return false;
        }
        L.Add(nx, ny, 1, 1);
        return true;
    };
    for (int y = 0; y < h; ++y) {
        bool prev = false;
        for (int x = 0; x <= w; ++x) {
            const bool cur = x < w && F.At(x, y);
            if (cur && !prev && grow(Lists[0], x, y - 1, x, y, true))
                B.Left = std::min(B.Left, x);
            if (!cur && prev && grow(Lists[1], x - 1, y - 1, x - 1, y, true))
                B.Right = std::max(B.Right, x);
            prev = cur;
        }
    }
    for (int x = 0; x < w; ++x) {
        bool prev = false;
        for (int y = 0; y <= h; ++y) {
            const bool cur = y < h && F.At(x, y);
            if (cur && !prev && grow(Lists[2], x - 1, y, x, y, false))
                B.Top = std::min(B.Top, y);
            if (!cur && prev && grow(Lists[3], x - 1, y - 1, x, y - 1, false))
                B.Bottom = std::max(B.Bottom, y);
            prev = cur;
        }
    }
}

}  // namespace

TEST(Selection, OutlineRunsInTheOrderOfTheScanOnLargerMasks)
{
    const int sizes[][2] = {{37, 29}, {64, 40}, {101, 7}, {8, 50}};
    for (const auto& sz : sizes)
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " seed " << seed);
            TSelFixture f(sz[0], sz[1]);
            TDIBSurface m;
            // Blobs: rectangles and ellipses of varying size, then inverted (which also
            // sets the row padding bits).
            MaskFrom(m, sz[0], sz[1], [&](int x, int y) { return Val(8, x / 3, y / 2, seed) < 90; });
            f.Sel.AddMask(m);
            f.Sel.AddEllipse(TRect{2, 1, sz[0] / 2 + 2, sz[1] / 2 + 1});
            f.Sel.Invert();
            TPosSizeList lists[4];
            TRect b;
            LiteralOutline(f, lists, b);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(Items(f.Sel.GetOutline(i)), Items(lists[i])) << "list " << i;
            EXPECT_EQ(f.Sel.Bounds, b);
            ExpectConsistent(f);
        }
}
