// The spline curve: point list, smooth-curve and polyline walks, bounds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/sysutils.h"
#include "raster/spline.h"

namespace kv {
namespace {

using TStep = std::pair<TPoint, TPoint>;
using TSteps = std::vector<TStep>;

// Filled through the callback's Data pointer: Steps keeps the calls in order, and SeenControl
// stays null until a first step arrives.
struct TRecorder {
    TSteps Steps;
    void* SeenControl = nullptr;
};

// Data is cast unchecked, so a walk given this callback must be handed the address of a TRecorder.
void Record(void* Control, void* Data, const TPoint& From, const TPoint& To)
{
    auto* R = static_cast<TRecorder*>(Data);
    R->SeenControl = Control;
    R->Steps.push_back({From, To});
}

// Points go in by the given order, and Tension keeps its default, so a test that wants another
// value sets it afterwards.
TSpline MakeSpline(const std::vector<TPoint>& Points)
{
    TSpline S;
    for (const TPoint& P : Points)
        S.AddPoint(P);
    return S;
}

// Each step starts where the one before ended, so n points give n - 1 steps; an empty or one-point
// path gives none.
TSteps Chain(const std::vector<TPoint>& Path)
{
    TSteps R;
    for (size_t I = 1; I < Path.size(); ++I)
        R.push_back({Path[I - 1], Path[I]});
    return R;
}

// Steps of one pixel along X from (From, Y) to (To, Y).
TSteps Row(int From, int To, int Y)
{
    // Both ends are included: Row(0, 9, 0) has ten points and therefore nine steps, the last from
    // (8, 0) to (9, 0).
    std::vector<TPoint> Path;
    for (int X = From; X <= To; ++X)
        Path.push_back({X, Y});
    return Chain(Path);
}

// No step is added between A and B, so Row(0, 9, 0) joined to Row(10, 19, 0) keeps the gap from 9
// to 10.
TSteps Join(TSteps A, const TSteps& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// Comparing this text checks values and order at once, and a mismatch shows the coordinates.
std::string Describe(const TSteps& Steps)
{
    std::string S;
    for (const TStep& St : Steps)
        S += Format("(%d,%d)-(%d,%d) ", St.first.X, St.first.Y, St.second.X, St.second.Y);
    return S;
}

TEST(Spline, NewSplineIsEmpty)
{
    TSpline S;
    // The exact comparison needs the default to be the same double as the literal 0.3; a value
    // rounded through float would fail.
    EXPECT_EQ(S.Tension, 0.3);
    EXPECT_EQ(S.GetCount(), 0);
    TRecorder Rec;
    // B starts non-empty so that the check fails if the walk leaves it untouched.
    TRect B{1, 2, 3, 4};
    S.DrawCurve(nullptr, &Rec, B, Record);
    EXPECT_EQ(B, TRect{});
    // Filled again because the first walk has just emptied it.
    B = TRect{1, 2, 3, 4};
    S.DrawPolyline(nullptr, &Rec, true, B, Record);
    EXPECT_EQ(B, TRect{});
    EXPECT_TRUE(Rec.Steps.empty());
}

TEST(Spline, PointList)
{
    TSpline S;
    S.DeleteLast();  // nothing to remove
    EXPECT_EQ(S.GetCount(), 0);
    S.AddPoint({1, 2});
    S.DeleteLast();
    EXPECT_EQ(S.GetCount(), 0);

    S.AddPoint({1, 2});
    S.AddPoint({3, 4});
    S.AddPoint({5, 6});
    EXPECT_EQ(S.GetCount(), 3);
    S.SetPoint(1, {7, 8});
    EXPECT_EQ(S.GetPoint(1), (TPoint{7, 8}));
    S.DeleteLast();
    EXPECT_EQ(S.GetCount(), 2);
    EXPECT_EQ(S.GetPoint(0), (TPoint{1, 2}));
    // Two points are left, so 0 and 1 are the valid indexes and 2 is the first one past the end.
    EXPECT_THROW(S.GetPoint(2), EInvalidArgument);
    EXPECT_THROW(S.GetPoint(-1), EInvalidArgument);
    // SetPoint replaces existing points only; it does not append at index GetCount().
    EXPECT_THROW(S.SetPoint(2, {0, 0}), EInvalidArgument);
    S.Clear();
    EXPECT_EQ(S.GetCount(), 0);
}

// The right and bottom of Bounds are exclusive: pixels from x = 0 to 19 on row 0 give {0, 0, 20,
// 1}.
struct TCurveCase {
    const char* Name;
    std::vector<TPoint> Points;
    double Tension;
    TSteps Expected;
    TRect Bounds;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TCurveCase.
void PrintTo(const TCurveCase& C, std::ostream* Os) { *Os << C.Name; }

class SplineCurve : public ::testing::TestWithParam<TCurveCase> {};

TEST_P(SplineCurve, StepsAndBounds)
{
    const TCurveCase& C = GetParam();
    TSpline S = MakeSpline(C.Points);
    S.Tension = C.Tension;
    TRecorder Rec;
    // Only the address matters; it has to reach the callback unchanged.
    int Control = 0;
    TRect B{};
    S.DrawCurve(&Control, &Rec, B, Record);
    EXPECT_EQ(Describe(Rec.Steps), Describe(C.Expected));
    EXPECT_EQ(B, C.Bounds);
    // Without steps the callback never runs and SeenControl is still null, as in OnePoint and
    // AllEqual.
    if (!Rec.Steps.empty()) {
        EXPECT_EQ(Rec.SeenControl, &Control);
    }

    // Without a callback only the bounds are computed, and they are the same.
    TRect B2{9, 9, 9, 9};
    // B2 enters with a rectangle that no case expects, so a match proves that it was written.
    S.DrawCurve(nullptr, nullptr, B2, nullptr);
    EXPECT_EQ(B2, C.Bounds);
}

// Two points give one straight step and both count in the bounds. From three points on, a segment
// whose larger coordinate difference is n yields n points, its start included and its end not,
// hence n - 1 steps: nine for each half of Peak. Bounds follow the pixels walked, not the points
// given: Corner bulges out to (4, -1) and (7, 2) and never gets to (6, 6), which makes {0, -1, 8,
// 6}.
const TCurveCase CurveCases[] = {
    {"OnePoint", {{4, 4}}, 0.3, {}, {}},
    {"TwoPoints", {{0, 0}, {10, 0}}, 0.3, {{{0, 0}, {10, 0}}}, {0, 0, 11, 1}},
    // Bounds start empty: a curve away from the origin does not reach back to (0, 0).
    {"TwoPointsAway", {{5, 5}, {8, 9}}, 0.3, {{{5, 5}, {8, 9}}}, {5, 5, 9, 10}},
    {"TwoEqualPoints", {{3, 3}, {3, 3}}, 0.3, {{{3, 3}, {3, 3}}}, {3, 3, 4, 4}},
    // Each segment stops one step short; the last point is reached by no step.
    {"ThreeCollinear", {{0, 0}, {10, 0}, {20, 0}}, 0.3, Join(Row(0, 9, 0), Row(10, 19, 0)), {0, 0, 20, 1}},
    // A repeated point makes a segment of no steps; the next one walks as usual.
    {"RepeatedFirst", {{0, 0}, {0, 0}, {10, 0}}, 0.3, Row(0, 9, 0), {0, 0, 10, 1}},
    {"RepeatedMiddle", {{0, 0}, {10, 0}, {10, 0}, {20, 0}}, 0.3, Join(Row(0, 9, 0), Row(10, 19, 0)), {0, 0, 20, 1}},
    {"AllEqual", {{5, 5}, {5, 5}, {5, 5}}, 0.3, {}, {5, 5, 6, 6}},
    // A segment of one step calls nothing; its start still counts in the bounds.
    {"OneStepSegment", {{0, 0}, {1, 0}, {5, 0}}, 0.3, Row(1, 4, 0), {0, 0, 5, 1}},
    {"Peak",
     {{0, 0}, {10, 10}, {20, 0}},
     0.3,
     Join(Chain({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}),
          Chain({{10, 10}, {11, 10}, {12, 9}, {13, 8}, {14, 7}, {15, 6}, {16, 5}, {17, 3}, {18, 2}, {19, 1}})),
     {0, 0, 20, 11}},
    {"Corner",
     {{0, 0}, {6, 0}, {6, 6}},
     0.3,
     Join(Chain({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, -1}, {5, 0}}), Chain({{6, 0}, {6, 1}, {7, 2}, {6, 3}, {6, 4}, {6, 5}})),
     {0, -1, 8, 6}},
    // Going back from (0, 5) to (0, 1) the curve passes y = 5.5 and 4.5 exactly: halves
    // go to the even neighbour, 6 and 4.
    {"HalvesToEven",
     {{0, 0}, {0, 5}, {0, 1}},
     0.5,
     Join(Chain({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}), Chain({{0, 5}, {0, 6}, {0, 4}, {0, 3}})),
     {0, 0, 1, 7}},
    // Tension 0 puts the handles on the segment ends: straight segments.
    {"NoTension",
     {{0, 0}, {4, 4}, {8, 0}},
     0.0,
     Join(Chain({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), Chain({{4, 4}, {5, 3}, {6, 2}, {7, 1}})),
     {0, 0, 8, 5}},
};

// The lambda turns Name into part of the test name, so names must be unique within the table and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SplineCurve, ::testing::ValuesIn(CurveCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TPolylineCase {
    const char* Name;
    std::vector<TPoint> Points;
    bool Closed;
    TSteps Expected;
    TRect Bounds;
};

void PrintTo(const TPolylineCase& C, std::ostream* Os) { *Os << C.Name; }

class SplinePolyline : public ::testing::TestWithParam<TPolylineCase> {};

TEST_P(SplinePolyline, StepsAndBounds)
{
    const TPolylineCase& C = GetParam();
    TSpline S = MakeSpline(C.Points);
    TRecorder Rec;
    TRect B{};
    S.DrawPolyline(nullptr, &Rec, C.Closed, B, Record);
    EXPECT_EQ(Describe(Rec.Steps), Describe(C.Expected));
    EXPECT_EQ(B, C.Bounds);
    TRect B2{9, 9, 9, 9};
    // The bounds may depend neither on the callback nor on Data, both null here.
    S.DrawPolyline(nullptr, nullptr, C.Closed, B2, nullptr);
    EXPECT_EQ(B2, C.Bounds);
}

// Unlike the curve, a polyline makes one step per pair of neighbouring points, equal ones
// included, and its bounds take in the last point: (10, 5) gives right 11 and bottom 6. Closing
// adds a step from the last point to the first only from three points on, so TwoPointsClosed still
// has a single step.
const TPolylineCase PolylineCases[] = {
    {"OnePointClosed", {{3, 3}}, true, {}, {}},
    {"TwoPointsClosed", {{1, 1}, {4, 2}}, true, {{{1, 1}, {4, 2}}}, {1, 1, 5, 3}},
    {"ThreeOpen", {{0, 0}, {10, 0}, {10, 5}}, false, {{{0, 0}, {10, 0}}, {{10, 0}, {10, 5}}}, {0, 0, 11, 6}},
    {"ThreeClosed",
     {{0, 0}, {10, 0}, {10, 5}},
     true,
     {{{0, 0}, {10, 0}}, {{10, 0}, {10, 5}}, {{10, 5}, {0, 0}}},
     {0, 0, 11, 6}},
    {"Negative", {{-3, -2}, {2, 7}}, false, {{{-3, -2}, {2, 7}}}, {-3, -2, 3, 8}},
    {"Repeated", {{2, 2}, {2, 2}, {2, 2}}, true, {{{2, 2}, {2, 2}}, {{2, 2}, {2, 2}}, {{2, 2}, {2, 2}}}, {2, 2, 3, 3}},
};

// The prefix Cases can be used again because the fixture differs.
INSTANTIATE_TEST_SUITE_P(Cases, SplinePolyline, ::testing::ValuesIn(PolylineCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace kv
