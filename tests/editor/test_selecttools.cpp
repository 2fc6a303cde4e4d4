// The selection tools through the tool input: rectangle, oval, lasso and magic wand
// selections replacing, adding and subtracting; moving, scaling and committing a floating
// selection with its pixels and undo; the aspect fit and the rotation angle as tables.
#include <cmath>

#include "editor/selecttools.h"
#include "tests/editor/tool_fixtures.h"

using namespace kvtest;

namespace {

struct TSelectFixture : TToolFixture {
    TSelectionTools Select;
    TSelectFixture() : Select(*Input) { Select.Connect(); }

    TPixelSet Selected()
    {
        TPixelSet s;
        if (!Layers->SelectionActive)
            return s;
        for (int y = 0; y < Layers->GetHeight(); ++y)
            for (int x = 0; x < Layers->GetWidth(); ++x)
                if (GetMaskBit(*Layers->Selection->Surface, x, y))
                    s.insert({x, y});
        return s;
    }
    // Hold the add (Shift) or subtract (Alt, "Popup" 0) key, or none.
    void HoldKey(TToolKey Key)
    {
        Input->KeyUp(TToolKey::Shift, 0);
        Input->SelectionModifier = 0;
        if (Key != TToolKey::Other)
            Input->KeyDown(Key, Key == TToolKey::Shift ? ssShift : ssAlt);
    }
    void Click(int X, int Y, TToolButton B = TToolButton::Left)
    {
        Press(X, Y, 0, B);
        Release(X, Y, 0, B);
    }
};

TPixelSet Box(int L, int T, int R, int B)
{
    TPixelSet s;
    for (int y = T; y < B; ++y)
        for (int x = L; x < R; ++x)
            s.insert({x, y});
    return s;
}

TPixelSet Union(TPixelSet A, const TPixelSet& B)
{
    A.insert(B.begin(), B.end());
    return A;
}

TPixelSet Minus(TPixelSet A, const TPixelSet& B)
{
    for (const auto& p : B)
        A.erase(p);
    return A;
}

uint32_t Pattern(int X, int Y) { return uint32_t(0x010000 * (X + 1) + 0x000100 * (Y + 1) + 0x11); }

}  // namespace

TEST(SelectTools, RectangleSelectionsReplaceAddAndSubtract)
{
    TSelectFixture f;
    f.Drag(ToolRectSelection, {{2, 2}, {4, 3}, {6, 5}});
    const TPixelSet first = Box(2, 2, 6, 5);
    EXPECT_EQ(f.Selected(), first);

    // Without a modifier a press outside the active selection does nothing.
    f.Drag(ToolRectSelection, {{20, 20}, {25, 25}});
    EXPECT_EQ(f.Selected(), first);

    f.HoldKey(TToolKey::Shift);
    ASSERT_EQ(f.Input->SelectionModifier, 1);
    f.Drag(ToolRectSelection, {{4, 4}, {7, 7}}, ssShift);
    const TPixelSet added = Union(first, Box(4, 4, 7, 7));
    EXPECT_EQ(f.Selected(), added);

    f.HoldKey(TToolKey::Alt);
    ASSERT_EQ(f.Input->SelectionModifier, 2);
    f.Drag(ToolRectSelection, {{3, 2}, {5, 4}}, ssAlt);
    EXPECT_EQ(f.Selected(), Minus(added, Box(3, 2, 5, 4)));
    EXPECT_EQ(f.Input->GuideRect, (TRect{-1, -1, -1, -1}));
}

TEST(SelectTools, ARectangleDraggedOutsideTheImageIsClipped)
{
    TSelectFixture f;
    f.Drag(ToolRectSelection, {{35, 25}, {50, 40}});
    EXPECT_EQ(f.Selected(), Box(35, 25, 40, 30));
}

TEST(SelectTools, OvalSelectionsReplaceAddAndSubtract)
{
    TSelectFixture f;
    f.Drag(ToolOvalSelection, {{2, 2}, {12, 12}});
    const TPixelSet oval = f.Selected();
    // The ellipse inscribed in 2..12: its centre is in, the corners of its box are not.
    EXPECT_TRUE(oval.count({7, 7}));
    for (const auto& p : TPixelSet{{2, 2}, {11, 2}, {2, 11}, {11, 11}})
        EXPECT_FALSE(oval.count(p)) << p.first << "," << p.second;
    EXPECT_TRUE(Minus(oval, Box(2, 2, 12, 12)).empty());

    f.HoldKey(TToolKey::Shift);
    f.Drag(ToolOvalSelection, {{20, 2}, {30, 12}}, ssShift);
    const TPixelSet both = f.Selected();
    EXPECT_EQ(Minus(both, Box(20, 2, 30, 12)), oval);
    EXPECT_TRUE(both.count({25, 7}));

    // Subtracting an oval from a rectangle leaves the rectangle's corners.
    TSelectFixture g;
    g.Drag(ToolRectSelection, {{0, 0}, {10, 10}});
    g.HoldKey(TToolKey::Alt);
    g.Drag(ToolOvalSelection, {{0, 0}, {10, 10}}, ssAlt);
    const TPixelSet rest = g.Selected();
    EXPECT_FALSE(rest.count({5, 5}));
    for (const auto& p : TPixelSet{{0, 0}, {9, 0}, {0, 9}, {9, 9}})
        EXPECT_TRUE(rest.count(p)) << p.first << "," << p.second;
}

TEST(SelectTools, FreehandLassoSelectsThePolygonOfItsPath)
{
    TSelectFixture f;
    // A closed square path: the duplicate last point is dropped, the square is selected.
    f.Drag(ToolLasso, {{2, 2}, {12, 2}, {12, 12}, {2, 12}, {2, 2}});
    const TPixelSet s = f.Selected();
    EXPECT_TRUE(s.count({7, 7}));
    EXPECT_TRUE(s.count({3, 3}));
    EXPECT_FALSE(s.count({1, 1}));
    EXPECT_FALSE(s.count({13, 7}));
    EXPECT_TRUE(f.Select.Freehand.empty());

    // Subtracting a second path from its inside.
    f.HoldKey(TToolKey::Alt);
    f.Drag(ToolLasso, {{5, 5}, {9, 5}, {9, 9}, {5, 9}}, ssAlt);
    const TPixelSet t = f.Selected();
    EXPECT_FALSE(t.count({7, 7}));
    EXPECT_TRUE(t.count({3, 3}));
}

TEST(SelectTools, LassoByVerticesSelectsAtTheRightClick)
{
    TSelectFixture f;
    f.Host.Tool = ToolLasso;
    for (const TPoint& p : {TPoint{2, 2}, TPoint{12, 2}, TPoint{12, 12}, TPoint{2, 12}})
        f.Click(p.X, p.Y);
    EXPECT_TRUE(f.Input->HasVertices());
    EXPECT_TRUE(f.Selected().empty());
    f.Click(2, 12, TToolButton::Right);
    EXPECT_FALSE(f.Input->HasVertices());
    const TPixelSet s = f.Selected();
    EXPECT_TRUE(s.count({7, 7}));
    EXPECT_FALSE(s.count({14, 14}));

    // Two clicks and a right click select nothing and clear the vertices.
    TSelectFixture g;
    g.Host.Tool = ToolLasso;
    g.Click(2, 2);
    g.Click(12, 12);
    g.Click(12, 12, TToolButton::Right);
    EXPECT_FALSE(g.Input->HasVertices());
    EXPECT_TRUE(g.Selected().empty());
}

TEST(SelectTools, MagicWandSelectsAreasReplacingAddingAndSubtracting)
{
    TSelectFixture f;
    f.Surface().FillRect(TRect{3, 3, 8, 6}, 0x0000FF);
    f.Surface().FillRect(TRect{10, 10, 14, 12}, 0x00FF00);
    f.Host.Tool = ToolMagicWand;
    f.Click(4, 4);
    EXPECT_EQ(f.Selected(), Box(3, 3, 8, 6));

    f.HoldKey(TToolKey::Shift);
    f.Press(11, 11, ssShift);
    f.Release(11, 11, ssShift);
    EXPECT_EQ(f.Selected(), Union(Box(3, 3, 8, 6), Box(10, 10, 14, 12)));

    f.HoldKey(TToolKey::Alt);
    f.Press(4, 4, ssAlt);
    f.Release(4, 4, ssAlt);
    EXPECT_EQ(f.Selected(), Box(10, 10, 14, 12));
}

TEST(SelectTools, MovingAFloatingSelectionAndCommittingItUndoesToTheSameBytes)
{
    TSelectFixture f;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            f.Surface().SetPixel(x, y, Pattern(x, y));
    const std::vector<uint32_t> before = f.AllPixels();
    f.Drag(ToolRectSelection, {{2, 2}, {10, 10}});
    ASSERT_EQ(f.Selected(), Box(2, 2, 10, 10));
    EXPECT_EQ(f.Doc->GetUndoCount(), 0);

    // Press inside, move by (10, 3): the selection lifts at the first move.
    f.Drag(ToolRectSelection, {{5, 5}, {9, 6}, {15, 8}});
    TRect r{};
    ASSERT_TRUE(f.Layers->GetFloatingRect(r));
    EXPECT_EQ(r, (TRect{12, 5, 20, 13}));
    EXPECT_EQ(f.Doc->GetUndoCount(), 1);

    // The right click commits.
    f.Click(15, 8, TToolButton::Right);
    EXPECT_FALSE(f.Layers->SelectionActive);
    EXPECT_LT(f.Layers->IndexOfFloating(0), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint32_t want = Pattern(x, y);
            if (x >= 12 && x < 20 && y >= 5 && y < 13)
                want = Pattern(x - 10, y - 3);
            else if (x >= 2 && x < 10 && y >= 2 && y < 10)
                want = 0xFFFFFF;  // the hole of a layer without transparent colour
            ASSERT_EQ(f.Surface().GetPixel(x, y), want) << x << "," << y;
        }

    TUndoChanges changes = 0;
    f.Doc->Undo(changes);
    EXPECT_EQ(f.AllPixels(), before);
}

TEST(SelectTools, MovingAFloatingSelectionOffTheCanvasCommitsAndEndsIt)
{
    TSelectFixture f;
    f.Surface().FillRect(TRect{2, 2, 10, 10}, 0x0000FF);
    const std::vector<uint32_t> before = f.AllPixels();
    f.Drag(ToolRectSelection, {{2, 2}, {10, 10}});
    f.Drag(ToolRectSelection, {{5, 5}, {-10, -10}, {-20, -20}});
    EXPECT_FALSE(f.Layers->SelectionActive);
    EXPECT_LT(f.Layers->IndexOfFloating(0), 0);
    EXPECT_EQ(f.Changed(), Box(2, 2, 10, 10));
    for (const auto& [x, y] : Box(2, 2, 10, 10))
        EXPECT_EQ(f.Surface().GetPixel(x, y), 0xFFFFFFu);
    TUndoChanges changes = 0;
    f.Doc->Undo(changes);
    EXPECT_EQ(f.AllPixels(), before);
}

TEST(SelectTools, ShiftDraggingACornerKeepsTheAspectAndLifts)
{
    TSelectFixture f;
    f.Drag(ToolRectSelection, {{2, 2}, {10, 6}});
    // The bottom-right handle dragged with Shift to a 24 x 24 box: 8 x 4 fits as 24 x 12.
    f.Drag(ToolRectSelection, {{10, 6}, {20, 20}, {26, 26}}, ssShift);
    TRect r{};
    ASSERT_TRUE(f.Layers->GetFloatingRect(r));
    EXPECT_EQ(r, (TRect{2, 2, 26, 14}));
}

TEST(SelectTools, CornerFitTable)
{
    struct TCase {
        TRect R;
        uint8_t State;
        int W, H;
        TRect Want;
    };
    const TCase cases[] = {
        {{0, 0, 100, 100}, 7, 40, 20, {0, 0, 100, 50}},    // bottom-right: 40 x 20 into 100 x 100
        {{0, 0, 100, 100}, 4, 40, 20, {0, 50, 100, 100}},  // top-left: the bottom-right stays
        {{0, 0, 100, 100}, 5, 20, 40, {0, 0, 50, 100}},    // top-right: the bottom-left stays
        {{0, 0, 30, 50}, 6, 10, 10, {0, 0, 30, 30}},       // square content: the smaller side
        {{0, 0, 30, 10}, 7, 7, 3, {0, 0, 23, 10}},         // 16.16 truncation: 7 x 218453 div 65536
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FitCornerToAspect(c.R, c.State, c.W, c.H), c.Want) << int(c.State);
}

TEST(SelectTools, RotationAngleTable)
{
    const double degree = 1 / 57.295779513082320877;
    struct TCase {
        double Offset;
        bool Snap;
        double Want;
    };
    // The pointer straight below the pivot: ArcTan2(0, 1) = 0, the angle is the offset.
    const TCase cases[] = {
        {44.6 * degree, true, 45}, {22.4 * degree, true, 0}, {-10 * degree, false, 350},
        {-10 * degree, true, 315}, {90 * degree, false, 90},
    };
    for (const TCase& c : cases)
        EXPECT_NEAR(SelectionAngle(TPoint{5, 6}, TPoint{5, 5}, c.Offset, c.Snap), c.Want, 1e-9) << c.Want;
}
