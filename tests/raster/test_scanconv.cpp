// The scan converter: polygon fills at pixel centres with both fill rules, outlines,
// lines, inclusive ellipses and the writing of spans into surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/scanconv.h"

using namespace kv;

namespace {

const TRect Big{-1000, -1000, 1000, 1000};

// The spans drawn as rows of '#' and '.' over W x H pixels from (0, 0).
std::string Picture(const std::vector<TSpan>& Spans, int W, int H)
{
    std::vector<std::string> rows(size_t(H), std::string(size_t(W), '.'));
    for (const TSpan& s : Spans)
        for (int x = s.Left; x < s.Right; ++x)
            if (s.Y >= 0 && s.Y < H && x >= 0 && x < W)
                rows[size_t(s.Y)][size_t(x)] = '#';
    std::string out;
    for (auto& r : rows)
        out += r + "\n";
    return out;
}

int64_t PixelCount(const std::vector<TSpan>& Spans)
{
    int64_t n = 0;
    for (const TSpan& s : Spans)
        n += s.Right - s.Left;
    return n;
}

// Spans are sorted, non-empty and neither overlap nor touch within a row.
void ExpectNormalised(const std::vector<TSpan>& Spans)
{
    for (size_t i = 0; i < Spans.size(); ++i) {
        EXPECT_LT(Spans[i].Left, Spans[i].Right);
        if (i == 0)
            continue;
        EXPECT_GE(Spans[i].Y, Spans[i - 1].Y);
        if (Spans[i].Y == Spans[i - 1].Y) {
            EXPECT_GT(Spans[i].Left, Spans[i - 1].Right);
        }
    }
}

}  // namespace

TEST(ScanConv, PolygonsCoverPixelsWhoseCentresLieInside)
{
    struct Case {
        const char* Name;
        std::vector<TPoint> Points;
        int W, H;
        const char* Expected;
    };
    const Case cases[] = {
        {"square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 5, 5, "####.\n####.\n####.\n####.\n.....\n"},
        {"square reversed", {{0, 4}, {4, 4}, {4, 0}, {0, 0}}, 5, 5, "####.\n####.\n####.\n####.\n.....\n"},
        // Centres on the diagonal: pixel (x, x) has its centre exactly on the edge; it goes
        // to the triangle that lies to its right.
        {"lower triangle", {{0, 0}, {4, 4}, {0, 4}}, 4, 4, "....\n#...\n##..\n###.\n"},
        {"upper triangle", {{0, 0}, {4, 0}, {4, 4}}, 4, 4, "####\n.###\n..##\n...#\n"},
        {"thin sliver", {{0, 0}, {8, 1}, {0, 1}}, 8, 2, "####....\n........\n"},
        {"diamond", {{3, 0}, {6, 3}, {3, 6}, {0, 3}}, 6, 6, "..#...\n.###..\n#####.\n#####.\n.###..\n..#...\n"},
        {"degenerate line", {{0, 0}, {5, 5}, {0, 0}}, 5, 5, ".....\n.....\n.....\n.....\n.....\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TSpan> spans;
        PolygonSpans(c.Points, Big, spans);
        ExpectNormalised(spans);
        EXPECT_EQ(Picture(spans, c.W, c.H), c.Expected);
    }
}

TEST(ScanConv, PolygonsMatchTheWindingNumberAtEveryCentre)
{
    // Each centre sampled directly, moved right by e and down by e * e: a centre on an edge
    // goes to the side the rule gives it (the inside to its right or below it). With
    // integer vertices below 40 no edge passes within 1e-4 of a centre unless through it;
    // fractional vertices pass through none, and their centres are sampled as they are.
    auto inside = [](const std::vector<TFloatPoint>& P, double X, double Y, TFillRule Rule) {
        int wind = 0, crossings = 0;
        for (size_t i = 0; i < P.size(); ++i) {
            const TFloatPoint a = P[i], b = P[(i + 1) % P.size()];
            const bool down = a.Y <= Y && Y < b.Y, up = b.Y <= Y && Y < a.Y;
            if (!down && !up)
                continue;
            const double x = a.X + (Y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
            if (x > X) {
                wind += down ? 1 : -1;
                ++crossings;
            }
        }
        return Rule == TFillRule::Winding ? wind != 0 : (crossings & 1) != 0;
    };
    std::mt19937 rng(17);
    for (int n = 0; n < 300; ++n) {
        const bool whole = n % 2 == 0;
        const int count = 3 + int(rng() % 6);
        std::vector<TFloatPoint> pts;
        std::vector<TPoint> ipts;
        for (int i = 0; i < count; ++i) {
            if (whole) {
                ipts.push_back({int(rng() % 40), int(rng() % 40)});
                pts.push_back({double(ipts.back().X), double(ipts.back().Y)});
            } else {
                pts.push_back({(rng() % 400000) / 10000.0 + 1e-7, (rng() % 400000) / 10000.0 + 3e-7});
            }
        }
        for (TFillRule rule : {TFillRule::Winding, TFillRule::Alternate}) {
            SCOPED_TRACE(testing::Message() << "polygon " << n << (rule == TFillRule::Winding ? " winding" : " alternate"));
            std::vector<TSpan> spans;
            if (whole)
                PolygonSpans(ipts, Big, spans, rule);
            else
                PolygonSpans(pts, Big, spans, rule);
            ExpectNormalised(spans);
            std::string want;
            for (int y = 0; y < 40; ++y) {
                for (int x = 0; x < 40; ++x)
                    want += (whole ? inside(pts, x + 0.5 + 1e-4, y + 0.5 + 1e-9, rule) : inside(pts, x + 0.5, y + 0.5, rule))
                                ? '#'
                                : '.';
                want += '\n';
            }
            ASSERT_EQ(Picture(spans, 40, 40), want);
        }
    }
}

TEST(ScanConv, PolygonsSharingAnEdgeNeverShareAPixel)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 50; ++n) {
        const TPoint a{int(rng() % 40), int(rng() % 40)}, b{int(rng() % 40), int(rng() % 40)};
        const TPoint c{int(rng() % 40), int(rng() % 40)}, d{int(rng() % 40), int(rng() % 40)};
        // b and d on opposite sides of the shared edge a-c, so the triangles meet only there.
        auto side = [&](TPoint p) { return int64_t(c.X - a.X) * (p.Y - a.Y) - int64_t(c.Y - a.Y) * (p.X - a.X); };
        if (side(b) * side(d) >= 0)
            continue;
        std::vector<TSpan> s1, s2;
        PolygonSpans(std::vector<TPoint>{a, b, c}, Big, s1);
        PolygonSpans(std::vector<TPoint>{a, c, d}, Big, s2);
        std::string p1 = Picture(s1, 40, 40), p2 = Picture(s2, 40, 40);
        for (size_t i = 0; i < p1.size(); ++i)
            ASSERT_FALSE(p1[i] == '#' && p2[i] == '#') << "pixel shared at " << i;
    }
}

TEST(ScanConv, FillRulesDifferOnSelfOverlaps)
{
    // A pentagram: its centre is wound twice.
    std::vector<TFloatPoint> star;
    for (int i = 0; i < 5; ++i) {
        const double t = (i * 144.0 - 90.0) * 3.14159265358979323846 / 180.0;
        star.push_back({20 + 18 * std::cos(t), 20 + 18 * std::sin(t)});
    }
    std::vector<TSpan> winding, alternate;
    PolygonSpans(star, Big, winding, TFillRule::Winding);
    PolygonSpans(star, Big, alternate, TFillRule::Alternate);
    const std::string w = Picture(winding, 40, 40), a = Picture(alternate, 40, 40);
    EXPECT_EQ(w[20 * 41 + 20], '#');
    EXPECT_EQ(a[20 * 41 + 20], '.');
    EXPECT_GT(PixelCount(winding), PixelCount(alternate));
    // The same square twice around is filled under both rules only by winding.
    std::vector<TPoint> twice{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}};
    PolygonSpans(twice, Big, winding, TFillRule::Winding);
    EXPECT_EQ(PixelCount(winding), 16);
}

TEST(ScanConv, ClippingBoundsTheWork)
{
    // A huge triangle is converted only within the clip (work over the whole triangle would
    // run into the test's time limit).
    std::vector<TPoint> huge{{-1000000000, -1000000000}, {2000000000, -1000000000}, {-1000000000, 2000000000}};
    std::vector<TSpan> spans;
    PolygonSpans(huge, TRect{0, 0, 100, 50}, spans);
    EXPECT_EQ(PixelCount(spans), 100 * 50);
    FilledPolygonSpans(huge, TRect{0, 0, 100, 50}, spans);
    EXPECT_EQ(PixelCount(spans), 100 * 50);
    EllipseSpans(TRect{-2000000000, -2000000000, 2000000000, 2000000000}, TRect{0, 0, 30, 30}, spans);
    EXPECT_EQ(PixelCount(spans), 900);
    LineSpans(-2000000000, 5, 2000000000, 5, TRect{0, 0, 30, 30}, spans);
    EXPECT_EQ(spans, (std::vector<TSpan>{{5, 0, 30}}));
    // Spans outside the clip are dropped, those across it cut.
    PolygonSpans(std::vector<TPoint>{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, TRect{2, 2, 20, 20}, spans);
    EXPECT_EQ(spans, (std::vector<TSpan>{{2, 2, 5}, {3, 2, 5}, {4, 2, 5}}));
    PolygonSpans(std::vector<TPoint>{{0, 0}, {4, 0}, {4, 4}}, TRect{}, spans);
    EXPECT_TRUE(spans.empty());
}

TEST(ScanConv, NonFiniteCoordinatesAreRefused)
{
    std::vector<TSpan> spans;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(PolygonSpans(std::vector<TFloatPoint>{{0, 0}, {nan, 1}, {3, 3}}, Big, spans), EInvalidArgument);
    EXPECT_THROW(PolygonSpans(std::vector<TFloatPoint>{{0, 0}, {1, inf}, {3, 3}}, Big, spans), EInvalidArgument);
    PolygonSpans(std::vector<TFloatPoint>{{0, 0}, {1, 1}}, Big, spans);
    EXPECT_TRUE(spans.empty());
}

TEST(ScanConv, LinesTakeTheNearestPixelPerStep)
{
    struct Case {
        int X0, Y0, X1, Y1;
        const char* Expected;
    };
    const Case cases[] = {
        {0, 0, 4, 0, "#####\n.....\n.....\n"},
        {0, 0, 4, 2, "#....\n.##..\n...##\n"},  // halves rounded up: (1, 0.5) -> row 1
        {4, 2, 0, 0, "#....\n.##..\n...##\n"},  // the same pixels from the other end
        {0, 2, 2, 0, "..#..\n.#...\n#....\n"},
        {3, 1, 3, 1, ".....\n...#.\n.....\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X0 << "," << c.Y0 << " " << c.X1 << "," << c.Y1);
        std::vector<TSpan> spans;
        LineSpans(c.X0, c.Y0, c.X1, c.Y1, Big, spans);
        ExpectNormalised(spans);
        EXPECT_EQ(Picture(spans, 5, 3), c.Expected);
    }
}

TEST(ScanConv, FilledPolygonsIncludeTheirOutline)
{
    // The left band of a button bevel with a border of 3 on a 10 x 8 image.
    const int b = 3, H = 8;
    std::vector<TPoint> band{{0, 0}, {b - 1, b - 1}, {b - 1, H - b}, {0, H - 1}};
    std::vector<TSpan> spans;
    FilledPolygonSpans(band, Big, spans);
    ExpectNormalised(spans);
    EXPECT_EQ(Picture(spans, 4, H), "#...\n##..\n###.\n###.\n###.\n###.\n##..\n#...\n");
    // Two points give a line.
    FilledPolygonSpans(std::vector<TPoint>{{0, 0}, {3, 0}}, Big, spans);
    EXPECT_EQ(spans, (std::vector<TSpan>{{0, 0, 4}}));
}

TEST(ScanConv, EllipsesAreInclusiveAndSymmetric)
{
    struct Case {
        TRect Box;
        const char* Expected;
    };
    const Case cases[] = {
        {{0, 0, 5, 5}, ".###.\n#####\n#####\n#####\n.###.\n"},
        {{0, 0, 10, 2}, "##########\n##########\n"},
        {{0, 0, 1, 1}, "#\n"},
        {{0, 0, 8, 4}, ".######.\n########\n########\n.######.\n"},
        {{1, 1, 4, 7}, "....\n..#.\n.###\n.###\n.###\n.###\n..#.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Box.Right << "x" << c.Box.Bottom);
        std::vector<TSpan> spans;
        EllipseSpans(c.Box, Big, spans);
        ExpectNormalised(spans);
        const int W = c.Box.Right, H = c.Box.Bottom;
        EXPECT_EQ(Picture(spans, W, H), c.Expected);
    }
    // Every box: the ellipse stays inside, touches all four sides and mirrors both ways.
    std::mt19937 rng(3);
    for (int n = 0; n < 200; ++n) {
        const int L = int(rng() % 20) - 10, T = int(rng() % 20) - 10;
        const int W = 1 + int(rng() % 40), H = 1 + int(rng() % 40);
        const TRect box{L, T, L + W, T + H};
        std::vector<TSpan> spans;
        EllipseSpans(box, Big, spans);
        ASSERT_EQ(int(spans.size()), H);
        int minX = INT32_MAX, maxX = INT32_MIN;
        for (const TSpan& s : spans) {
            EXPECT_GE(s.Left, L);
            EXPECT_LE(s.Right, L + W);
            EXPECT_EQ(s.Left - L, L + W - s.Right) << "row " << s.Y;
            const TSpan& m = spans[size_t(T + H - 1 - s.Y)];
            EXPECT_EQ(m.Left, s.Left);
            EXPECT_EQ(m.Right, s.Right);
            minX = std::min(minX, s.Left);
            maxX = std::max(maxX, s.Right);
        }
        EXPECT_EQ(minX, L);
        EXPECT_EQ(maxX, L + W);
        EXPECT_EQ(spans.front().Y, T);
        EXPECT_EQ(spans.back().Y, T + H - 1);
    }
    std::vector<TSpan> spans;
    EllipseSpans(TRect{0, 0, 0, 5}, Big, spans);
    EXPECT_TRUE(spans.empty());
}

TEST(ScanConv, SpansAreWrittenIntoSurfacesOfEveryDepth)
{
    const std::vector<TSpan> spans{{0, 1, 3}, {1, 0, 12}, {2, -5, 2}, {3, 9, 40}, {9, 0, 5}};
    for (int depth : {1, 4, 8, 15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        TDIBSurface s;
        s.SetSize(11, 4, depth);
        std::memset(s.GetBits(), 0, size_t(s.Size));
        const uint32_t v = depth == 1 ? 1 : depth == 4 ? 9 : depth == 8 ? 200 : depth <= 16 ? 0x1234 : 0x89ABCDEF;
        const uint32_t want = depth == 24 ? (v & 0xFFFFFF) : v;
        FillSpans(s, spans, v, 1, 0);
        std::string got;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 11; ++x)
                got += s.GetPixel(x, y) == want ? '#' : (s.GetPixel(x, y) == 0 ? '.' : '?');
            got += '\n';
        }
        EXPECT_EQ(got, "..##.......\n.##########\n###........\n..........#\n");
    }
}

TEST(ScanConv, MasksTakePolygonsAndEllipses)
{
    TDIBSurface mask;
    mask.SetSize(16, 16, 1);
    std::memset(mask.GetBits(), 0, size_t(mask.Size));
    FillEllipseMask(mask, TRect{0, 0, 16, 16});
    FillPolygonMask(mask, std::vector<TPoint>{{4, 4}, {12, 4}, {12, 12}, {4, 12}}, false);
    int set = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            set += int(mask.GetPixel(x, y));
    std::vector<TSpan> e;
    EllipseSpans(TRect{0, 0, 16, 16}, Big, e);
    EXPECT_EQ(set, PixelCount(e) - 64);
    EXPECT_EQ(mask.GetPixel(8, 8), 0u);
    EXPECT_EQ(mask.GetPixel(0, 8), 1u);
    // Other depths are left alone.
    TDIBSurface grey;
    grey.SetSize(4, 4, 8);
    std::memset(grey.GetBits(), 7, size_t(grey.Size));
    FillEllipseMask(grey, TRect{0, 0, 4, 4});
    EXPECT_EQ(grey.GetPixel(1, 1), 7u);
}
