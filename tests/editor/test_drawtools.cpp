// The drawing tools through the tool input: the pixels of pen, colour replacer, connected line,
// spline, rectangles, ovals and flood fill against the rules of the layer primitives (the
// expected pixels written out by hand), the paint modes, the tile pattern, and the undo step of
// each stroke: its rectangle, its caption, and undo giving back the exact bytes.
#include "tests/editor/tool_fixtures.h"

using namespace kvtest;

namespace {

// The points form a set, so their order and any repeats are lost. A case may list its pixels in
// the direction of the stroke and still compare equal to the same line drawn the other way.
TPixelSet Line(std::initializer_list<std::pair<int, int>> Points) { return TPixelSet(Points); }

// Complements the comparison of pixel sets: the set tells which pixels differ, this tells that
// they hold the wanted value. The coordinates go into the message, since one failing pixel would
// otherwise not be identifiable.
void ExpectValue(TToolFixture& F, const TPixelSet& Pixels, uint32_t Value)
{
    for (const auto& [x, y] : Pixels)
        EXPECT_EQ(F.Surface().GetPixel(x, y), Value) << x << "," << y;
}

// Before has to be taken ahead of the stroke, and the stroke must have recorded exactly one step,
// because Undo is called once. Redo then has to bring back the stroke, so the document ends in the
// state it had on entry.
void ExpectUndoRestores(TToolFixture& F, const std::vector<uint32_t>& Before)
{
    // Taken before the undo, because it is what the redo is measured against.
    const std::vector<uint32_t> after = F.AllPixels();
    TUndoChanges changes = 0;
    F.Doc->Undo(changes);
    EXPECT_EQ(F.AllPixels(), Before);
    F.Doc->Redo(changes);
    EXPECT_EQ(F.AllPixels(), after);
}

}  // namespace

// The longer side sets the number of steps and the shorter side is rounded at each of them. For
// (2, 2)-(9, 5), step i gives y = 2 + 3 * i / 7: 2, 2.43, 2.86, 3.29, 3.71, 4.14, 4.57, 5, which
// round to 2, 2, 3, 3, 4, 4, 5, 5.
TEST(PenTool, StrokesFollowTheLineRule)
{
    struct TCase {
        TPoint From, To;
        TPixelSet Pixels;
    };
    const TCase cases[] = {
        // 7 x 3: eight points in equal steps of two.
        {{2, 2}, {9, 5}, Line({{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 5}})},
        // Backwards the same steps from the other end.
        {{9, 5}, {2, 2}, Line({{9, 5}, {8, 5}, {7, 4}, {6, 4}, {5, 3}, {4, 3}, {3, 2}, {2, 2}})},
        // 4 x 1: rounded half away from zero at every point.
        {{0, 0}, {4, 1}, Line({{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}})},
        // Vertical.
        {{9, 5}, {9, 9}, Line({{9, 5}, {9, 6}, {9, 7}, {9, 8}, {9, 9}})},
    };
    // A new fixture for every case keeps the pixels and undo steps of one stroke out of the next
    // one, so the count of 1 below holds for each.
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.From.X << "," << c.From.Y << " " << c.To.X << "," << c.To.Y);
        TToolFixture f;
        f.Drag(ToolPen, {c.From, c.To});
        EXPECT_EQ(f.Changed(), c.Pixels);
        ExpectValue(f, c.Pixels, FirstValue);
        EXPECT_EQ(f.Doc->GetUndoCount(), 1);
    }
}

// The margins of the step's rectangle are taken from the ends of the segment and then clipped to
// the image: left and top are 2 - 15 = -13, hence 0, right is 9 + 17 = 26 and bottom is 5 + 17 =
// 22. The press's stamp lies inside this and adds nothing.
TEST(PenTool, AStrokeSavesTheLayerOnceAndCropsItToTheSegmentsAtTheEnd)
{
    TToolFixture f;
    f.PlusPen();
    const auto before = f.AllPixels();
    f.Drag(ToolPen, {{2, 2}, {9, 5}});
    EXPECT_EQ(f.Changed(), PlusAround(Line({{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 5}})));
    ASSERT_EQ(f.Doc->GetUndoCount(), 1);
    // The press's stamp (1, 1)-(4, 4) and the segment 15 before and 17 after its ends.
    EXPECT_EQ(f.StepRect(), (TRect{0, 0, 26, 22}));
    EXPECT_EQ(f.LastStep()->GetCaption(), "Pen(Tool)");
    ExpectUndoRestores(f, before);
}

// Without a move there is no segment and so no 15 and 17 margin. The step is just the 3 x 3 stamp
// around (5, 5), with right and bottom exclusive: (4, 4)-(7, 7).
TEST(PenTool, AClickStampsOnePenAndCropsItsStepToTheStamp)
{
    TToolFixture f;
    f.PlusPen();
    const auto before = f.AllPixels();
    f.Drag(ToolPen, {{5, 5}});
    EXPECT_EQ(f.Changed(), PlusAround(Line({{5, 5}})));
    ASSERT_EQ(f.Doc->GetUndoCount(), 1);
    EXPECT_EQ(f.StepRect(), (TRect{4, 4, 7, 7}));
    ExpectUndoRestores(f, before);
}

// The rectangle joins both segments before clipping to 40 x 30: left 35 - 15 = 20, top 5 - 15
// gives 0, right 45 + 17 = 62 gives 40, bottom 6 + 17 = 23. Passing over the edge and returning
// must not split the stroke into two steps.
TEST(PenTool, AStrokeThatLeavesTheImageRecordsOneStepInsideIt)
{
    TToolFixture f;
    f.PlusPen();
    const auto before = f.AllPixels();
    f.Drag(ToolPen, {{35, 5}, {45, 5}, {35, 6}});
    ASSERT_EQ(f.Doc->GetUndoCount(), 1);
    EXPECT_EQ(f.StepRect(), (TRect{20, 0, 40, 23}));
    // The way out and back along row 5 and 6 within the image.
    for (int x = 35; x < 40; ++x)
        EXPECT_EQ(f.Surface().GetPixel(x, 5), FirstValue) << x;
    ExpectUndoRestores(f, before);
}

// A colour of -1 means none. With neither colour there is nothing to paint, so the press must not
// leave a drag running or put an empty step into the undo list.
TEST(PenTool, WithoutColoursNothingIsDrawnAndNoStepRecorded)
{
    TToolFixture f;
    f.Host.FirstColor = -1;
    f.Host.SecondColor = -1;
    f.Drag(ToolPen, {{2, 2}, {9, 5}});
    EXPECT_TRUE(f.Changed().empty());
    EXPECT_EQ(f.Doc->GetUndoCount(), 0);
    EXPECT_EQ(f.Input->DragState, dsIdle);
}

// Both colours keep their defaults here, so the lock alone accounts for the missing stroke.
TEST(PenTool, ALockedLayerRefusesTheStroke)
{
    TToolFixture f;
    f.Host.LayerLocked = true;
    f.Drag(ToolPen, {{2, 2}, {9, 5}});
    EXPECT_TRUE(f.Changed().empty());
    EXPECT_EQ(f.Doc->GetUndoCount(), 0);
}

// Pixels where the pattern is true take the first colour, the others the second, and with no
// second colour those stay untouched. On row 3, X + Y is even for odd X, so columns 1, 3, 5, 7 and
// 9 are painted.
TEST(PenTool, WithoutASecondColourOnlyThePatternsFirstColourPixelsArePainted)
{
    TToolFixture f;
    f.Host.SecondColor = -1;
    f.Host.Pattern = [](int X, int Y) { return (X + Y) % 2 == 0; };
    // The pattern was replaced directly on the host, so a tile built from the former one must not
    // be used for the stroke.
    f.Host.InvalidateTile();
    f.Drag(ToolPen, {{0, 3}, {10, 3}});
    TPixelSet odd;
    for (int x = 1; x <= 10; x += 2)
        odd.insert({x, 3});
    EXPECT_EQ(f.Changed(), odd);
    ExpectValue(f, odd, FirstValue);
}

// Worked through for Clear at opacity 100: 200 * (255 - 100) = 31000, and shifted right by 8 that
// is 121. At opacity 255 the factor is 0. Opacity mode ignores the old alpha and stores 77.
TEST(PenTool, PaintModesActOnTheAlphaPlane)
{
    struct TCase {
        int Mode, Opacity;
        uint8_t Alpha;
    };
    // Clear keeps alpha x (255 - opacity) shr 8 of each pixel; Opacity sets the opacity.
    const TCase cases[] = {{PaintClear, 255, 0}, {PaintClear, 100, 121}, {PaintOpacity, 77, 77}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        TToolFixture f;
        // The start value of 200 differs from each expected result (0, 121, 77), so a pixel that
        // was missed and one that was painted cannot be confused.
        f.Surface().CreateAlphaPlane();
        f.Surface().FillAlphaRect(TRect{0, 0, 40, 30}, 200);
        f.Layer().SetAlphaOn(true);
        f.Host.PaintMode = c.Mode;
        f.Host.Opacity = c.Opacity;
        f.Drag(ToolPen, {{2, 2}, {9, 5}});
        const TPixelSet line = Line({{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 5}});
        const uint32_t want = c.Alpha;
        // The 12 x 8 window holds the whole line with a border around it. Outside the line alpha
        // must still be 200, and the colour plane must be unchanged everywhere in the window, on
        // the line too.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                EXPECT_EQ(f.Surface().GetAlphaPlane()->GetPixel(x, y), line.count({x, y}) ? want : 200u)
                    << x << "," << y;
                EXPECT_EQ(f.Surface().GetPixel(x, y), Background);
            }
    }
}

// Row 5 alternates between the second colour on even columns and the background on odd ones. The
// stroke runs from column 1 to 9, so columns 2, 4, 6 and 8 turn to the first colour, while 0 and
// those from 10 on keep the second.
TEST(ColorReplacer, ReplacesOnlyTheSecondColourAlongTheStroke)
{
    TToolFixture f;
    for (int x = 0; x < 40; x += 2)
        f.Surface().SetPixel(x, 5, SecondValue);
    // The pixels were written straight into the layer's surface, so the composite has to be
    // brought up to date before the tool works.
    f.Layers->UpdateComposite();
    const auto before = f.AllPixels();
    f.Drag(ToolColorReplacer, {{1, 5}, {9, 5}});
    for (int x = 0; x < 40; ++x) {
        const uint32_t want = x % 2 ? Background : (x >= 2 && x <= 8 ? FirstValue : SecondValue);
        EXPECT_EQ(f.Surface().GetPixel(x, 5), want) << x;
    }
    ASSERT_EQ(f.Doc->GetUndoCount(), 1);
    EXPECT_EQ(f.LastStep()->GetCaption(), "Color Replacer(Tool)");
    ExpectUndoRestores(f, before);
}

// A stroke that finds nothing to replace is still a stroke: unlike a pen without colours it
// records a step. The default pen is one pixel, so the step is cropped to (5, 5)-(6, 6).
TEST(ColorReplacer, AStrokeOverNeitherColourStillRecordsItsCroppedStep)
{
    TToolFixture f;
    f.Drag(ToolColorReplacer, {{5, 5}});
    EXPECT_TRUE(f.Changed().empty());
    ASSERT_EQ(f.Doc->GetUndoCount(), 1);
    EXPECT_EQ(f.LastStep()->GetCaption(), "Color Replacer(Tool)");
    EXPECT_EQ(f.StepRect(), (TRect{5, 5, 6, 6}));
}

// The pen can draw with the first colour alone, but the replacer needs the second as the colour to
// look for, so a missing one stops it at the press.
TEST(ColorReplacer, NeedsBothColours)
{
    TToolFixture f;
    f.Host.SecondColor = -1;
    f.Drag(ToolColorReplacer, {{5, 5}, {8, 5}});
    EXPECT_EQ(f.Doc->GetUndoCount(), 0);
    EXPECT_EQ(f.Input->DragState, dsIdle);
}

// The expected sets are built from the pixels a rectangle covers, with right and bottom exclusive.
// The filled rectangle has 5 x 3 = 15 pixels, and its outline lacks the three inner ones in row 4.
TEST(Shapes, OutlinesAndFillsOverTheGuideRectangle)
{
    // The corners lie on pixel boundaries: (2, 3)-(7, 6) covers columns 2..6 and rows 3..5.
    TPixelSet outline, filled;
    for (int y = 3; y <= 5; ++y)
        for (int x = 2; x <= 6; ++x) {
            filled.insert({x, y});
            if (y == 3 || y == 5 || x == 2 || x == 6)
                outline.insert({x, y});
        }
    // The ellipse inscribed in (2, 2)-(7, 7).
    const TPixelSet oval = Line({{2, 3}, {2, 4}, {2, 5}, {6, 3}, {6, 4}, {6, 5}, {3, 2}, {4, 2}, {5, 2}, {3, 6},
                                 {4, 6}, {5, 6}});
    // A 5 x 5 square without its four corners, 21 pixels: the rows 2 and 6 span columns 3 to 5,
    // the rows between them the full width.
    TPixelSet filledOval;
    for (int x = 3; x <= 5; ++x) {
        filledOval.insert({x, 2});
        filledOval.insert({x, 6});
    }
    for (int y = 3; y <= 5; ++y)
        for (int x = 2; x <= 6; ++x)
            filledOval.insert({x, y});
    struct TCase {
        int Tool;
        TPoint From, To;
        TPixelSet Pixels;
        const char* Caption;
    };
    // Two of the cases drag from the lower right to the upper left. They must give the same pixels
    // as a drag the other way, so the tool has to order the corners itself.
    const TCase cases[] = {
        {ToolRectangle, {2, 3}, {7, 6}, outline, "Rectangle(Tool)"},
        {ToolRectangle, {7, 6}, {2, 3}, outline, "Rectangle(Tool)"},
        {ToolFilledRectangle, {2, 3}, {7, 6}, filled, "Filled Rectangle(Tool)"},
        {ToolOval, {2, 2}, {7, 7}, oval, "Oval(Tool)"},
        {ToolFilledOval, {7, 7}, {2, 2}, filledOval, "Filled Oval(Tool)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        TToolFixture f;
        const auto before = f.AllPixels();
        f.Drag(c.Tool, {c.From, c.To});
        EXPECT_EQ(f.Changed(), c.Pixels);
        ExpectValue(f, c.Pixels, FirstValue);
        // For the corners (2, 3) and (7, 6) the step's rectangle comes to (0, 0)-(24, 23): 7 + 17
        // and 6 + 17, while 2 - 15 and 3 - 15 are clipped to 0.
        ASSERT_EQ(f.Doc->GetUndoCount(), 1);
        EXPECT_EQ(f.LastStep()->GetCaption(), c.Caption);
        // The step covers the rectangle 15 before and 17 after its corners, clipped.
        EXPECT_EQ(f.StepRect(), (TRect{0, 0, std::max(c.From.X, c.To.X) + 17, std::max(c.From.Y, c.To.Y) + 17}));
        ExpectUndoRestores(f, before);
    }
}

// The first case has colours but a width of 2 - 2 = 0, the second an area but no colours. Either
// one is enough to leave the image and the undo list alone.
TEST(Shapes, AnEmptyRectangleOrNoColourDrawsNothing)
{
    struct TCase {
        TPoint From, To;
        int64_t First, Second;
    };
    const TCase cases[] = {{{2, 3}, {2, 9}, FirstValue, SecondValue}, {{2, 3}, {7, 6}, -1, -1}};
    for (int tool : {ToolRectangle, ToolFilledRectangle, ToolOval, ToolFilledOval})
        for (const TCase& c : cases) {
            TToolFixture f;
            f.Host.FirstColor = c.First;
            f.Host.SecondColor = c.Second;
            f.Drag(tool, {c.From, c.To});
            EXPECT_TRUE(f.Changed().empty()) << tool;
            EXPECT_EQ(f.Doc->GetUndoCount(), 0) << tool;
        }
}

TEST(Shapes, AFilledRectangleStartedLeftOfTheImageStartsAtItsEdge)
{
    TToolFixture f;
    f.Host.Tool = ToolFilledRectangle;
    TToolPointer p = f.At(0, 2);
    // The paint box's origin is added because the margin receives the press in coordinates of the
    // surrounding window. Taking 15 off then puts it to the left of the image.
    p.Client.X += f.View.PaintBoxBounds.Left - 15;
    p.Client.Y += f.View.PaintBoxBounds.Top;
    f.Input->MarginMouseDown(TToolButton::Left, p);
    // The start is pulled to column 0, not left negative. Dragging on to (3, 4) therefore fills
    // columns 0 to 2 and rows 2 to 3.
    EXPECT_EQ(f.Input->DragStart.X, 0);
    f.Move(3, 4);
    f.Release(3, 4);
    TPixelSet filled;
    for (int y = 2; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            filled.insert({x, y});
    EXPECT_EQ(f.Changed(), filled);
}

// The wall runs around (5, 5)-(15, 12) inclusive, which leaves columns 6 to 14 and rows 6 to 11
// inside. With exclusive ends that is the step (6, 6)-(15, 12), without the margins a stroke adds.
TEST(FloodFill, FillsTheEnclosedAreaAndCropsTheStepToIt)
{
    TToolFixture f;
    constexpr uint32_t wall = 0x123456;
    for (int x = 5; x <= 15; ++x) {
        f.Surface().SetPixel(x, 5, wall);
        f.Surface().SetPixel(x, 12, wall);
    }
    for (int y = 5; y <= 12; ++y) {
        f.Surface().SetPixel(5, y, wall);
        f.Surface().SetPixel(15, y, wall);
    }
    f.Layers->UpdateComposite();
    const auto before = f.AllPixels();
    f.Drag(ToolFloodFill, {{8, 8}});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x > 5 && x < 15 && y > 5 && y < 12;
            const bool onWall = !inside && x >= 5 && x <= 15 && y >= 5 && y <= 12;
            EXPECT_EQ(f.Surface().GetPixel(x, y), inside ? FirstValue : onWall ? wall : Background) << x << "," << y;
        }
    ASSERT_EQ(f.Doc->GetUndoCount(), 1);
    EXPECT_EQ(f.LastStep()->GetCaption(), "Flood Fill(Tool)");
    EXPECT_EQ(f.StepRect(), (TRect{6, 6, 15, 12}));
    ExpectUndoRestores(f, before);
}

// Making the background the transparent colour turns the pressed pixel into a protected one. The
// lock is lifted before the second press, so that one can fail only because column -3 lies outside
// the image.
TEST(FloodFill, AProtectedTransparentPixelOrAPressOutsideDoesNothing)
{
    TToolFixture f;
    f.Layer().SetTransColor(Background);
    f.Layer().SetLock(LockTransparent);
    f.Drag(ToolFloodFill, {{8, 8}});
    EXPECT_EQ(f.Doc->GetUndoCount(), 0);
    f.Layer().SetLock(LockNone);
    f.Drag(ToolFloodFill, {{-3, 8}});
    EXPECT_EQ(f.Doc->GetUndoCount(), 0);
    EXPECT_TRUE(f.Changed().empty());
}

TEST(ConnectLine, ClickedVerticesAreCommittedByARightClickAsOneStep)
{
    TToolFixture f;
    f.Host.Tool = ToolConnectLine;
    const auto before = f.AllPixels();
    f.Press(2, 2);
    f.Release(2, 2);
    f.Move(9, 5);
    f.Press(9, 5);
    f.Release(9, 5);
    f.Move(9, 12);
    EXPECT_TRUE(f.Changed().empty());  // only the preview so far
    // The right click adds its own point as the last vertex and ends the line. The result has the
    // segments (2, 2)-(9, 5) and (9, 5)-(9, 12), whose exact bounds (2, 2)-(10, 13) are the step.
    f.Press(9, 12, 0, TToolButton::Right);
    f.Release(9, 12, 0, TToolButton::Right);
    TPixelSet want = Line({{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 5}});
    for (int y = 5; y <= 12; ++y)
        want.insert({9, y});
    EXPECT_EQ(f.Changed(), want);
    ASSERT_EQ(f.Doc->GetUndoCount(), 1);
    EXPECT_EQ(f.LastStep()->GetCaption(), "Connect Line(Tool)");
    EXPECT_EQ(f.StepRect(), (TRect{2, 2, 10, 13}));
    // After the commit neither the vertices nor the preview layer may stay behind, or the next
    // line would begin with the old one.
    EXPECT_EQ(f.Input->Tools.Vertices.GetCount(), 0);
    EXPECT_EQ(f.Layers->PeekOverLayer(), nullptr);
    ExpectUndoRestores(f, before);
}

// Such a drag does not collect vertices but draws from press to release, which shows in VertexMode
// 2. Its step has the margins of a stroke segment, 9 + 17 and 5 + 17, and not the tight bounds of
// a line made by clicks.
TEST(ConnectLine, ADragOfMoreThanFourClientPixelsDrawsOneStraightLine)
{
    TToolFixture f;
    f.Drag(ToolConnectLine, {{2, 2}, {5, 3}, {9, 5}});
    EXPECT_EQ(f.Input->VertexMode, 2);
    EXPECT_EQ(f.Changed(), Line({{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 5}}));
    ASSERT_EQ(f.Doc->GetUndoCount(), 1);
    EXPECT_EQ(f.StepRect(), (TRect{0, 0, 26, 22}));
}

// Two vertices have no inner point that could bend the curve, so the pixels have to match those of
// the line rule exactly.
TEST(SplineCurve, TwoVerticesGiveTheStraightLine)
{
    TToolFixture f;
    f.Host.Tool = ToolSplineCurve;
    f.Press(2, 2);
    f.Release(2, 2);
    f.Move(9, 5);
    f.Press(9, 5, 0, TToolButton::Right);
    f.Release(9, 5, 0, TToolButton::Right);
    EXPECT_EQ(f.Changed(), Line({{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 5}}));
    ASSERT_EQ(f.Doc->GetUndoCount(), 1);
    EXPECT_EQ(f.LastStep()->GetCaption(), "Spline Curve(Tool)");
}

TEST(SplineCurve, EscapeWithThreeVerticesLeavesTwoFollowingTheMouse)
{
    TToolFixture f;
    f.Host.Tool = ToolSplineCurve;
    f.Press(2, 2);
    f.Release(2, 2);
    f.Move(9, 5);
    f.Press(9, 5);
    f.Release(9, 5);
    f.Move(12, 9);
    ASSERT_EQ(f.Input->Tools.Vertices.GetCount(), 3);
    // The vertices are (2, 2), the clicked (9, 5) and the one at the mouse, (12, 9). The clicked
    // one is dropped, and the last still follows the mouse, as the next move shows.
    f.Input->CancelLastVertex();
    ASSERT_EQ(f.Input->Tools.Vertices.GetCount(), 2);
    EXPECT_EQ(f.Input->Tools.Vertices.GetPoint(0), (TPoint{2, 2}));
    EXPECT_EQ(f.Input->Tools.Vertices.GetPoint(1), (TPoint{12, 9}));
    f.Move(4, 9);
    EXPECT_EQ(f.Input->Tools.Vertices.GetPoint(1), (TPoint{4, 9}));
    // With two vertices left, cancelling ends the whole curve: no vertex and no preview remain,
    // and since nothing was committed there is no undo step.
    f.Input->CancelLastVertex();
    EXPECT_EQ(f.Input->Tools.Vertices.GetCount(), 0);
    EXPECT_EQ(f.Layers->PeekOverLayer(), nullptr);
    EXPECT_TRUE(f.Changed().empty());
    EXPECT_EQ(f.Doc->GetUndoCount(), 0);
}

// Both sides count their end pixels, and the length is the rounded diagonal: for (7, 3) the sides
// are 8 and 4, the root of 80 is 8.94, hence 9. The ratio is the longer side over the shorter when
// it divides evenly, 8 / 4 = 2. It is 0 for 8 and 5, and also for a purely vertical line.
TEST(LineMeasure, LengthCountsPixelsInclusivelyAndTheRatioFindsStairs)
{
    struct TCase {
        TPoint B;
        int Length, Ratio;
    };
    const TCase cases[] = {{{7, 3}, 9, 2}, {{7, 4}, 9, 0}, {{0, 5}, 6, 0}, {{-8, -2}, 9, 3}, {{3, 3}, 6, 1}};
    for (const TCase& c : cases) {
        // The result is four numbers carried in a rectangle: the signed distances in Left and Top,
        // then the length and the ratio. Measured from the origin, the distances equal the end
        // point itself.
        const TRect m = LineMeasure(TPoint{0, 0}, c.B);
        EXPECT_EQ(m.Left, c.B.X);
        EXPECT_EQ(m.Top, c.B.Y);
        EXPECT_EQ(m.Right, c.Length) << c.B.X << "," << c.B.Y;
        EXPECT_EQ(m.Bottom, c.Ratio) << c.B.X << "," << c.B.Y;
    }
}

// The rectangles shown are tight, unlike those of the undo step. The segment's is the line's
// bounds widened by one pixel for the arms of the plus: from 2 - 1 to 9 + 2 = 11 across and 5 + 2
// = 7 down. The release must not add a third one.
TEST(PenTool, EachSegmentRecompositesAndShowsOnlyItsStamps)
{
    TToolFixture f;
    f.PlusPen();
    std::vector<TRect> shown;
    f.Input->Hooks.RefreshRect = [&](const TRect& R, bool CopyNow) {
        EXPECT_TRUE(CopyNow);
        shown.push_back(R);
    };
    f.Host.Tool = ToolPen;
    f.Press(2, 2);
    f.Move(9, 5);
    // The composite already shows the stroke before the release.
    EXPECT_EQ(f.Layers->Base->Surface->GetPixel(5, 3), FirstValue);
    // The lower arm of the plus at the segment's end; the pixel checked next lies beyond its right
    // arm and has to be background.
    EXPECT_EQ(f.Layers->Base->Surface->GetPixel(9, 6), FirstValue);
    EXPECT_EQ(f.Layers->Base->Surface->GetPixel(12, 5), Background);
    f.Release(9, 5);
    // The press's stamp, then the plus pens around (2, 2)..(9, 5).
    EXPECT_EQ(shown, (std::vector<TRect>{{1, 1, 4, 4}, {1, 1, 11, 7}}));
}
