// The table of tool objects: each tool number finds its own object, with the groups the shared
// parts of the tool input ask for.
#include <gtest/gtest.h>

#include <iterator>

#include "editor/tools.h"

namespace {

using namespace kv;

// Checks the tool table through its lookup by number: the trait flags on each returned object, the
// free predicates that take a bare number, the cursors for the selection modes, and the fallback
// for numbers outside the table. Each test walks a list of cases and keeps no state between them,
// so the tests can run in any order.
TEST(ToolObjects, EachToolNumberFindsItsObjectWithItsGroups)
{
    // Rows are filled by position, so swapping two flags still compiles and changes what is
    // expected. The ToolLasso row, for example, reads as Selects, Vertices and ClampsMargin true
    // and the other four false.
    struct TCase {
        int Tool;
        bool Picks, Selects, Corners, Vertices, DrawsWithPen, IgnoresMargin, ClampsMargin;
    };
    // The groups as the tools are described: the drawing tools pick with the modifier key, the
    // selection tools add and subtract, the frame tools drag corner to corner, the lasso, the
    // connected line and the spline curve click vertices.
    const TCase cases[] = {
        {ToolMagnifier, false, false, false, false, false, true, false},
        {ToolMover, false, false, false, false, false, true, false},
        {ToolRectSelection, false, true, true, false, false, false, true},
        {ToolOvalSelection, false, true, true, false, false, false, false},
        {ToolLasso, false, true, false, true, false, false, true},
        {ToolMagicWand, false, true, false, false, false, true, false},
        {ToolPen, true, false, false, false, true, false, false},
        {ToolConnectLine, true, false, false, true, true, false, false},
        {ToolRectangle, true, false, true, false, true, false, false},
        {ToolFilledRectangle, true, false, true, false, true, false, true},
        {ToolOval, true, false, true, false, true, false, false},
        {ToolFilledOval, true, false, true, false, true, false, false},
        {ToolFloodFill, true, false, false, false, true, true, false},
        {ToolColorReplacer, true, false, false, false, true, false, false},
        {ToolText, true, false, false, false, false, true, false},
        {ToolSelectionByColor, false, true, false, false, false, true, false},
        {ToolSplineCurve, true, false, false, true, true, false, false},
    };
    // A tool added to the enumeration without a row here stops the build. Only the number of rows
    // is compared, so a duplicated row in place of a missing one would still pass.
    static_assert(std::size(cases) == ToolCount);
    for (const TCase& c : cases) {
        // The expectations don't stop the loop, so the trace is what ties a failure to its tool
        // number.
        SCOPED_TRACE(c.Tool);
        const TTool& t = ToolObject(c.Tool);
        EXPECT_EQ(t.Number, c.Tool);
        EXPECT_EQ(t.Has(TToolTrait::Picks), c.Picks);
        EXPECT_EQ(t.Has(TToolTrait::Selects), c.Selects);
        EXPECT_EQ(t.Has(TToolTrait::Corners), c.Corners);
        EXPECT_EQ(t.Has(TToolTrait::Vertices), c.Vertices);
        EXPECT_EQ(t.Has(TToolTrait::DrawsWithPen), c.DrawsWithPen);
        EXPECT_EQ(t.Has(TToolTrait::NoMarginPress), c.IgnoresMargin);
        EXPECT_EQ(t.Has(TToolTrait::ClampsMarginPress), c.ClampsMargin);
        // The predicates take the number alone and must agree with the object's traits.
        EXPECT_EQ(IsPickTool(c.Tool), c.Picks);
        EXPECT_EQ(IsSelectionTool(c.Tool), c.Selects);
        EXPECT_EQ(IsCornerTool(c.Tool), c.Corners);
        EXPECT_EQ(IsVertexTool(c.Tool), c.Vertices);
    }
}

TEST(ToolObjects, TheSelectionToolsHaveTheirOwnCursorsForSelectingAddingAndSubtracting)
{
    struct TCase {
        int Tool;
        int Select, Add, Subtract;
    };
    // The pen row covers a tool outside the selection group, which answers crDefault in all three
    // modes.
    const TCase cases[] = {
        {ToolRectSelection, crRectSelect, crAddSelect, crSubtractSelect},
        {ToolOvalSelection, crRectSelect, crAddSelect, crSubtractSelect},
        {ToolLasso, crLassoSelect, crLassoAdd, crLassoSubtract},
        {ToolMagicWand, crWandSelect, crWandAdd, crWandSubtract},
        {ToolSelectionByColor, crWandSelect, crWandAdd, crWandSubtract},
        {ToolPen, crDefault, crDefault, crDefault},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Tool);
        const TTool& t = ToolObject(c.Tool);
        // The argument is the mode: 0 selects, 1 adds, 2 subtracts.
        EXPECT_EQ(t.SelectionCursor(0), c.Select);
        EXPECT_EQ(t.SelectionCursor(1), c.Add);
        EXPECT_EQ(t.SelectionCursor(2), c.Subtract);
    }
}

TEST(ToolObjects, ANumberOutsideTheTableGetsAToolOfNoGroup)
{
    // Just below the range, the first number past its end, and one far beyond.
    for (const int tool : {-1, int(ToolCount), 1000}) {
        const TTool& t = ToolObject(tool);
        // The fallback object reports -1 whatever was asked for, so 1000 does not come back as
        // 1000.
        EXPECT_EQ(t.Number, -1);
        EXPECT_FALSE(IsPickTool(tool) || IsSelectionTool(tool) || IsCornerTool(tool) || IsVertexTool(tool));
        // Belonging to no group still leaves this trait set.
        EXPECT_TRUE(t.Has(TToolTrait::NoMarginPress));
    }
}

}  // namespace
