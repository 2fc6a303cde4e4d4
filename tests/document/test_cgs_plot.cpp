// Point sequences of the layer's line, rectangle and ellipse generators, worked out by
// hand from their rules, and the same sequences through the command-line tool.
#include <string>
#include <vector>

#include "tests/document/layer_fixtures.h"
#include "tests/raster/command_fixtures.h"

using namespace kvtest;

namespace {

using Points = std::vector<TPoint>;

// Runs one generator on a fresh layer built with a null stack and keeps each point in the order
// the callback receives it, repeats included. The callback drops its data and layer arguments;
// another test checks those.
Points Collect(const std::function<void(TCustomLayer&, const TPointCallback&)>& Run)
{
    Points out;
    TCustomLayer layer(nullptr);
    Run(layer, [&out](void*, TCustomLayer&, int X, int Y) { out.push_back({X, Y}); });
    return out;
}

// One "x,y" line per point, the form the tool prints, so a single expected list serves both the
// direct and the command-line test. No points give an empty string.
std::string Text(const Points& P)
{
    std::string s;
    for (const TPoint& p : P)
        s += std::to_string(p.X) + "," + std::to_string(p.Y) + "\n";
    return s;
}

struct PlotCase {
    const char* Kind;  // "line", "rect" or "ellipse"
    // The meaning depends on Kind. A line takes its two end points; a rectangle takes left, top,
    // width and height, so 1 1 3 4 covers columns 1-3 and rows 1-4; an ellipse takes a box whose
    // right and bottom lie one past the last pixel.
    int A, B, C, D;
    // Order and repeats both count: a rectangle one row high gives each column twice, as its top
    // and bottom rows coincide.
    Points Expected;
};

// Lines: equal runs when (longer + 1) divides by (shorter + 1), rounded interpolation
// with halves away from zero otherwise. Rectangles: top and bottom row per column, then
// the sides. Ellipses: for each span the right-top, left-bottom, right-bottom and left-top
// points.
const PlotCase PlotCases[] = {
    {"line", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
    {"line", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
    {"line", 0, 0, -4, -2, {{0, 0}, {-1, -1}, {-2, -1}, {-3, -2}, {-4, -2}}},
    {"line", 3, 3, 3, 3, {{3, 3}}},
    {"line", 0, 0, -3, -3, {{0, 0}, {-1, -1}, {-2, -2}, {-3, -3}}},
    {"line", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
    {"line", 0, 0, 7, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
    {"line", 2, 5, 2, 1, {{2, 5}, {2, 4}, {2, 3}, {2, 2}, {2, 1}}},
    {"line", 4, 1, 0, 1, {{4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}}},
    {"rect", 0, 0, 3, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
    {"rect", 5, 5, 2, 1, {{5, 5}, {5, 5}, {6, 5}, {6, 5}}},
    {"rect", 1, 1, 3, 4, {{1, 1}, {1, 4}, {2, 1}, {2, 4}, {3, 1}, {3, 4}, {1, 2}, {3, 2}, {1, 3}, {3, 3}}},
    {"rect", 0, 0, 0, 0, {}},
    {"ellipse", 0, 0, 2, 5, {}},
    {"ellipse", 0, 0, 5, 2, {}},
    {"ellipse", 0, 0, 3, 3, {{2, 1}, {0, 1}, {2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 2}, {1, 0}}},
    {"ellipse", 0, 0, 4, 4, {{3, 1}, {0, 2}, {3, 2}, {0, 1}, {2, 0}, {1, 3}, {2, 3}, {1, 0}}},
    {"ellipse", 0, 0, 5, 5, {{4, 2}, {0, 2}, {4, 2}, {0, 2}, {4, 1}, {0, 3}, {4, 3}, {0, 1},
                             {2, 0}, {2, 4}, {2, 4}, {2, 0}, {3, 0}, {1, 4}, {3, 4}, {1, 0}}},
    {"ellipse", 0, 0, 7, 3, {{6, 1}, {0, 1}, {6, 1}, {0, 1}, {3, 0}, {3, 2}, {3, 2}, {3, 0},
                             {4, 0}, {2, 2}, {4, 2}, {2, 0}, {5, 0}, {1, 2}, {5, 2}, {1, 0}}},
    {"ellipse", 10, 20, 13, 23, {{12, 21}, {10, 21}, {12, 21}, {10, 21}, {11, 20}, {11, 22}, {11, 22}, {11, 20}}},
};

Points Generate(const PlotCase& c)
{
    return Collect([&](TCustomLayer& l, const TPointCallback& cb) {
        // A std::string makes == compare characters instead of pointers. Any kind other than
        // "line" and "rect" runs the ellipse.
        const std::string k = c.Kind;
        if (k == "line")
            l.PlotLine(nullptr, cb, c.A, c.B, c.C, c.D);
        else if (k == "rect")
            l.PlotRectangle(nullptr, cb, c.A, c.B, c.C, c.D);
        else
            l.PlotEllipse(nullptr, cb, TRect{c.A, c.B, c.C, c.D});
    });
}

}  // namespace

TEST(LayerPlot, PointSequencesFollowTheRules)
{
    for (const PlotCase& c : PlotCases) {
        SCOPED_TRACE(testing::Message() << c.Kind << " " << c.A << " " << c.B << " " << c.C << " " << c.D);
        EXPECT_EQ(Text(Generate(c)), Text(c.Expected));
    }
}

TEST(LayerPlot, EllipseSpansAndUserDataReachTheCallback)
{
    // A 5 x 5 box: two steps of the steep part, two of the flat part.
    TCustomLayer layer(nullptr);
    // Only the address matters: the callback must get this same pointer back.
    int tag = 7;
    std::vector<TRect> spans;
    layer.TraceEllipse(&tag,
                       [&](void* Data, TCustomLayer& L, int XL, int YT, int XR, int YB) {
                           EXPECT_EQ(Data, &tag);
                           EXPECT_EQ(&L, &layer);
                           spans.push_back(TRect{XL, YT, XR, YB});
                       },
                       TRect{0, 0, 5, 5});
    // Corners are inclusive. The steep part starts at the middle row and moves outwards, then the
    // flat part starts at the centre column. Span {0, 1, 4, 3} yields the points (4,1), (0,3),
    // (4,3), (0,1) of the 5 x 5 case in the table.
    const std::vector<TRect> expected = {{0, 2, 4, 2}, {0, 1, 4, 3}, {2, 0, 2, 4}, {1, 0, 3, 4}};
    EXPECT_EQ(spans, expected);

    // The filled form paints the rows of each span on the target, nothing else.
    TDIBSurface s;
    s.SetSize(7, 7, 8);
    // The box is shifted by one pixel, leaving a clear border on the 7 x 7 surface where stray
    // writes would show.
    layer.FillEllipseSpans(nullptr, TRect{1, 1, 6, 6}, 9, s);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const int dx = x - 3, dy = y - 3;
            // Two rows from the centre, dx may reach 1 (4 + 1 = 5); one row away it may reach 2.
            // The corner at (2, 2) gives 8 and stays out.
            const bool inside = (dx * dx + dy * dy <= 5);  // the radius-2 disc of the spans
            EXPECT_EQ(s.GetPixel(x, y), inside ? 9u : 0u) << x << "," << y;
        }
}

TEST(LayerPlot, LongLinesHaveOnePointPerStepAndReachTheirEnd)
{
    // Both long axes and negative directions occur. Only the last line has equal runs: 10 divides
    // by 5.
    const int ends[][4] = {{0, 0, 1000, 333}, {-50, 20, 70, -999}, {5, 5, -31990, 12000}, {0, 0, 9, 4}};
    for (const auto& e : ends) {
        const Points p = Collect([&](TCustomLayer& l, const TPointCallback& cb) { l.PlotLine(nullptr, cb, e[0], e[1], e[2], e[3]); });
        const int steps = std::max(std::abs(e[2] - e[0]), std::abs(e[3] - e[1]));
        // Stops here on a wrong count, since front() and back() need a non-empty list.
        ASSERT_EQ(int(p.size()), steps + 1);
        EXPECT_EQ(p.front(), (TPoint{e[0], e[1]}));
        EXPECT_EQ(p.back(), (TPoint{e[2], e[3]}));
        // Neighbours differ by at most one in each axis, so the line has no gaps.
        for (size_t i = 1; i < p.size(); ++i) {
            EXPECT_LE(std::abs(p[i].X - p[i - 1].X), 1);
            EXPECT_LE(std::abs(p[i].Y - p[i - 1].Y), 1);
        }
    }
}

TEST(LayerPlot, CommandLineToolPrintsThePoints)
{
    for (const PlotCase& c : PlotCases) {
        const std::string cmd = std::string(KORVELLE_RASTERTOOL) + " plot " + c.Kind + " " + std::to_string(c.A) +
                                " " + std::to_string(c.B) + " " + std::to_string(c.C) + " " + std::to_string(c.D);
        int st = 0;
        EXPECT_EQ(RunCommand(cmd, &st), Text(c.Expected)) << cmd;
        // Empty shapes count as success too: no output, status 0.
        EXPECT_EQ(st, 0);
    }
    int st = 0;
    // The tool must reject an unknown kind, whereas Generate would treat it as an ellipse.
    RunCommand(std::string(KORVELLE_RASTERTOOL) + " plot circle 1 2 3 4 2>/dev/null", &st);
    EXPECT_NE(st, 0);
    // A coordinate that is not a number must also fail.
    RunCommand(std::string(KORVELLE_RASTERTOOL) + " plot line 1 2 x 4 2>/dev/null", &st);
    EXPECT_NE(st, 0);
}
