// The tool input's states: what a press chooses by button, modifier and tool, what moves do in
// each state (constraints, snapping, panning, the stabiliser, the right drag), what a release
// ends, colour picking, margin presses, keys, the status report and the hints.
#include "tests/editor/tool_fixtures.h"

#include "document/griddata.h"
#include "services/kvsettings.h"

using namespace kvtest;

namespace {

// Restores a setting when the test ends.
template <typename T>
struct TSettingGuard {
    T& Value;
    T Saved;
    // Saved is copied in the initialiser list, before the body overwrites Value.
    TSettingGuard(T& AValue, T New) : Value(AValue), Saved(AValue) { Value = New; }
    // Guards on the same setting undo themselves in reverse order, so an inner one brings back the
    // outer one's value and the outer one the original.
    ~TSettingGuard() { Value = Saved; }
};

}  // namespace

TEST(ToolPress, EachButtonModifierAndToolChoosesItsState)
{
    // None is a host with both colours and an editable layer; each other value changes one thing
    // about it.
    enum TSetup { None, NoColors, NoSecond, Locked, Hidden, HotKey };
    struct TCase {
        int Tool;
        TToolButton Button;
        unsigned Shift;
        TSetup Setup;
        uint8_t State;   // while held
        int ToolAfter;   // the current tool while held
    };
    const TToolButton L = TToolButton::Left, R = TToolButton::Right, M = TToolButton::Middle;
    // The rows show which condition wins. Ctrl with the left button pans, even with a painting
    // tool. No first colour, a locked layer or a hidden one stops the drawing tools, but not the
    // rectangle selection. A missing second colour stops only the colour replacer. The right
    // button goes to dsRight for drawing tools and stays idle for the magnifier, selection and
    // text. The middle button pans unless a hot key is bound to it.
    const TCase cases[] = {
        {ToolPen, L, 0, None, dsTool, ToolPen},
        {ToolPen, L, ssCtrl, None, dsPan, ToolPen},
        {ToolFloodFill, L, ssCtrl, None, dsPan, ToolFloodFill},
        {ToolPen, L, 0, NoColors, dsIdle, ToolPen},
        {ToolPen, L, 0, NoSecond, dsTool, ToolPen},
        {ToolColorReplacer, L, 0, NoSecond, dsIdle, ToolColorReplacer},
        {ToolPen, L, 0, Locked, dsIdle, ToolPen},
        {ToolColorReplacer, L, 0, Hidden, dsIdle, ToolColorReplacer},
        {ToolConnectLine, L, 0, Locked, dsIdle, ToolConnectLine},
        {ToolSplineCurve, L, 0, Hidden, dsIdle, ToolSplineCurve},
        {ToolRectangle, L, 0, Locked, dsIdle, ToolRectangle},
        {ToolFilledOval, L, 0, Hidden, dsIdle, ToolFilledOval},
        {ToolRectangle, L, 0, None, dsTool, ToolRectangle},
        {ToolRectSelection, L, 0, Locked, dsTool, ToolRectSelection},
        // Shift or the modifier key (Alt with "Popup" 0) turns the pen into a connected line.
        {ToolPen, L, ssShift, None, dsTool, ToolConnectLine},
        {ToolColorReplacer, L, ssAlt, None, dsTool, ToolConnectLine},
        {ToolPen, R, 0, None, dsRight, ToolPen},
        {ToolFloodFill, R, 0, None, dsRight, ToolFloodFill},
        {ToolRectangle, R, ssCtrl, None, dsRight, ToolRectangle},
        {ToolMagnifier, R, 0, None, dsIdle, ToolMagnifier},
        {ToolRectSelection, R, 0, None, dsIdle, ToolRectSelection},
        {ToolText, R, 0, None, dsIdle, ToolText},
        {ToolPen, M, 0, None, dsPan, ToolPen},
        {ToolPen, M, 0, HotKey, dsIdle, ToolPen},
        {ToolMover, L, 0, None, dsTool, ToolMover},
        {ToolMagnifier, L, 0, None, dsTool, ToolMagnifier},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << c.Tool << " button " << int(c.Button) << " shift " << c.Shift
                                        << " setup " << c.Setup);
        // A new fixture for each row, because a press can change the current tool and leave a line
        // open.
        TToolFixture f;
        f.Host.Tool = c.Tool;
        // -1 stands for no colour.
        f.Host.FirstColor = c.Setup == NoColors ? -1 : int64_t(FirstValue);
        f.Host.SecondColor = c.Setup == NoColors || c.Setup == NoSecond ? -1 : int64_t(SecondValue);
        f.Host.LayerLocked = c.Setup == Locked;
        f.Host.LayerInvisible = c.Setup == Hidden;
        f.Host.HotKeyBound = c.Setup == HotKey;
        f.Press(5, 5, c.Shift, c.Button);
        EXPECT_EQ(f.Input->DragState, c.State);
        EXPECT_EQ(f.Host.Tool, c.ToolAfter);
        f.Release(5, 5, c.Shift, c.Button);
        EXPECT_EQ(f.Input->DragState, dsIdle);
    }
}

TEST(ToolPress, TheMagnifierZoomsInWithTheLeftAndOutWithTheRightButton)
{
    TToolFixture f;
    std::vector<bool> steps;
    // Only the direction is recorded; the hook's second argument is ignored.
    f.Input->Hooks.ZoomStep = [&](bool In, bool) { steps.push_back(In); };
    f.Host.Tool = ToolMagnifier;
    f.Press(3, 3);
    f.Release(3, 3);
    f.Press(3, 3, 0, TToolButton::Right);
    f.Release(3, 3, 0, TToolButton::Right);
    EXPECT_EQ(steps, (std::vector<bool>{true, false}));
}

TEST(ToolMove, CornerToolsMakeSquaresWithTheModifierKey)
{
    struct TCase {
        int Popup;
        unsigned Shift;
        bool Space;
        TPoint To, Want;
    };
    // The press is at (2, 2) and the shorter side sets the size, with each axis keeping its
    // direction. Moving to (10, -3) gives 8 across and 5 up, so the corner is (7, -3). A side of 0
    // collapses the square to the start point. With Popup 0 the modifier key is Alt; with Popup 1
    // it is Space, and Alt does nothing.
    const TCase cases[] = {
        {0, ssAlt, false, {10, 5}, {5, 5}},  {0, ssAlt, false, {10, -3}, {7, -3}}, {0, ssAlt, false, {-1, 9}, {-1, 5}},
        {0, ssAlt, false, {2, -6}, {2, 2}},
        {0, 0, false, {10, 5}, {10, 5}},     {1, 0, true, {10, 5}, {5, 5}},        {1, ssAlt, false, {10, 5}, {10, 5}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.To.X << "," << c.To.Y << " popup " << c.Popup);
        TToolFixture f;
        f.Host.Popup = c.Popup;
        // Set directly, since no key event is sent here.
        f.Input->SpaceDown = c.Space;
        f.Host.Tool = ToolRectangle;
        f.Press(2, 2, c.Shift);
        f.Move(c.To.X, c.To.Y, c.Shift);
        EXPECT_EQ(f.Input->LastPoint, c.Want);
        // The guide rectangle is kept in order, left before right and top before bottom, even when
        // the drag goes up or left of the press.
        EXPECT_EQ(f.Input->GuideRect, (TRect{std::min(2, c.Want.X), std::min(2, c.Want.Y), std::max(2, c.Want.X),
                                            std::max(2, c.Want.Y)}));
    }
}

TEST(ToolMove, ShiftKeepsLinesVerticalOrHorizontal)
{
    struct TCase {
        TPoint To, Want;
    };
    // The longer axis from (2, 2) is kept and the other returns to the start. (3, 9) is 1 across
    // and 7 down, so it becomes the vertical (2, 9). With equal distances, as at (6, 6), the line
    // turns horizontal.
    const TCase cases[] = {{{9, 4}, {9, 2}}, {{3, 9}, {2, 9}}, {{6, 6}, {6, 2}}, {{-5, 1}, {-5, 2}}};
    for (const TCase& c : cases) {
        TToolFixture f;
        f.Host.Tool = ToolConnectLine;
        f.Press(2, 2, ssShift);
        f.Move(c.To.X, c.To.Y, ssShift);
        EXPECT_EQ(f.Input->LastPoint, c.Want) << c.To.X << "," << c.To.Y;
    }
}

TEST(ToolMove, TheModifierKeyMakesOneToNStairsFromTheLastVertex)
{
    struct TCase {
        TPoint To, Want;
    };
    // Offsets from the vertex, with lengths counted in pixels including both ends. An offset of
    // (9, 3) is 10 by 4 pixels; 10 / 4 rounds down to 2 per step, so the long side shrinks to 8
    // pixels, an offset of 7. (2, 9) is 3 by 10 and shrinks to 3 by 9. The sign of each axis is
    // kept.
    const TCase cases[] = {{{7, 3}, {7, 3}}, {{9, 3}, {7, 3}}, {{2, 8}, {2, 8}},   {{2, 9}, {2, 8}},
                           {{6, 6}, {6, 6}}, {{4, 0}, {4, 0}}, {{-7, -3}, {-7, -3}}, {{-9, -3}, {-7, -3}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.To.X << "," << c.To.Y);
        TToolFixture f(40, 30, 400);
        f.Host.Tool = ToolConnectLine;
        // A click sets the vertex. The move that follows has no button held, so the constraint has
        // to work between clicks too.
        f.Press(10, 10);
        f.Release(10, 10);
        f.Move(10 + c.To.X, 10 + c.To.Y, ssAlt);
        EXPECT_EQ(f.Input->LastPoint, (TPoint{10 + c.Want.X, 10 + c.Want.Y}));
    }
}

TEST(ToolSnap, ARectangleSnapsItsCornersToTheGrid)
{
    TToolFixture f;
    TGridDataSet grid;
    grid.Reset();
    grid.Main.X = 8;
    grid.Main.Y = 8;
    f.Input->GridSet = &grid;
    f.Input->SnapEnabled = true;
    f.Host.Tool = ToolRectangle;
    f.Press(3, 3);
    // The start goes down to the grid line at or before the press, 3 to 0.
    EXPECT_EQ(f.Input->DragStart, (TPoint{0, 0}));
    f.Move(10, 10);
    // The moving corner goes away from the start, 10 to 16, so the rectangle covers every cell it
    // touches.
    EXPECT_EQ(f.Input->GuideRect, (TRect{0, 0, 16, 16}));
    f.Move(2, 2);
    // Even a move back into the first cell leaves one whole cell, not an empty rectangle.
    EXPECT_EQ(f.Input->GuideRect, (TRect{0, 0, 8, 8}));
    f.Release(2, 2);
    // The right and bottom edges are exclusive: pixels 0 to 7 on each side make 4 * 8 - 4 = 28.
    EXPECT_EQ(f.Changed().size(), size_t(28));  // the outline of 8 x 8
}

TEST(ToolSnap, StartDragAndEndPointsByTheGridsOrigin)
{
    struct TCase {
        int OX, OY, SX, SY;
        TPoint Start, P;
        TPoint SnapStart, SnapDrag, SnapEnd;
    };
    // The start point rounds down and the end point rounds up. The drag point rounds away from
    // DragStart: 10 becomes 16 when the drag began at 0, but 8 when it began at 20. In the fourth
    // row x = 2 lies before the origin 4 and stays as it is, while y = 13 gives 12 and 20. A
    // spacing of 1 leaves its axis unchanged.
    const TCase cases[] = {
        {0, 0, 8, 8, {0, 0}, {10, 10}, {8, 8}, {16, 16}, {16, 16}},
        {0, 0, 8, 8, {20, 20}, {10, 10}, {8, 8}, {8, 8}, {16, 16}},
        {0, 0, 8, 8, {0, 0}, {-3, 5}, {-8, 0}, {-3, 8}, {-3, 8}},
        {4, 4, 8, 8, {0, 0}, {2, 13}, {2, 12}, {2, 20}, {2, 20}},
        {0, 0, 1, 8, {0, 0}, {5, 5}, {5, 0}, {5, 8}, {5, 8}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.P.X << "," << c.P.Y << " origin " << c.OX);
        TToolFixture f;
        TGridDataSet grid;
        grid.Reset();
        grid.Main = TGridData{c.OX, c.OY, c.SX, c.SY};
        f.Input->GridSet = &grid;
        f.Input->SnapEnabled = true;
        // Set by hand because SnapDragPoint compares with it to choose the rounding direction.
        f.Input->DragStart = c.Start;
        TPoint a = c.P, b = c.P, e = c.P;
        f.Input->SnapStartPoint(a);
        f.Input->SnapDragPoint(b);
        f.Input->SnapEndPoint(e);
        EXPECT_EQ(a, c.SnapStart);
        EXPECT_EQ(b, c.SnapDrag);
        EXPECT_EQ(e, c.SnapEnd);
        // The grid is still attached here, so this shows that the switch alone turns snapping off.
        f.Input->SnapEnabled = false;
        TPoint off = c.P;
        f.Input->SnapStartPoint(off);
        EXPECT_EQ(off, c.P);
    }
}

TEST(ToolMargin, APressLeftOfTheImageClampsOnlyForSomeTools)
{
    struct TCase {
        int Tool;
        int WantX;  // -1000: the press is ignored
    };
    // 15 client pixels left of the image at 400 %: -3.75, in pixel -3, nearest boundary -4.
    const TCase cases[] = {{ToolFilledRectangle, 0}, {ToolRectangle, -4}, {ToolRectSelection, 0},
                           {ToolPen, -3},            {ToolFloodFill, -1000}, {ToolMagnifier, -1000}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Tool);
        TToolFixture f;
        f.Host.Tool = c.Tool;
        TToolPointer p = f.At(0, 2);
        // The margin handlers take coordinates in which the paint box has its own offset, so that
        // offset is added before going 15 pixels to the left.
        p.Client.X += f.View.PaintBoxBounds.Left - 15;
        p.Client.Y += f.View.PaintBoxBounds.Top;
        // A value no press can give here. If it is still there afterwards, the press was ignored.
        f.Input->DragStart = TPoint{-1000, -1000};
        f.Input->MarginMouseDown(TToolButton::Left, p);
        EXPECT_EQ(f.Input->DragStart.X, c.WantX);
        f.Input->MarginMouseUp(TToolButton::Left, p);
        EXPECT_EQ(f.Input->DragState, dsIdle);
    }
}

TEST(ToolStabiliser, MovesIntoTheOuterPartOfTheNextPixelWaitAtTwoHundredPercent)
{
    // At 0.5 only the middle half of a new pixel counts. For pixel 7 that is about 7.25 to 7.75,
    // so 7.0 is skipped and 7.5 is drawn.
    TSettingGuard<double> guard(PenDesensitize, 0.5);
    TToolFixture f(40, 30, 200);
    f.Host.Tool = ToolPen;
    auto at = [&](int ClientX) {
        // The last two arguments are offsets in client pixels. At 200 % an offset of 11 is 5.5 in
        // the image, and the 1 puts y in the middle of row 5.
        TToolPointer p = f.At(0, 5, 0, ClientX, 1);
        return p;
    };
    f.Input->MouseDown(TToolButton::Left, at(11));  // 5.5
    f.Input->MouseMove(at(13));                     // 6.5: drawn
    EXPECT_EQ(f.Surface().GetPixel(6, 5), FirstValue);
    f.Input->MouseMove(at(14));  // 7.0: the outer quarter, ignored
    EXPECT_EQ(f.Surface().GetPixel(7, 5), Background);
    // An ignored move must not advance LastPoint either, or the next segment would start from a
    // pixel that was never drawn.
    EXPECT_EQ(f.Input->LastPoint, (TPoint{6, 5}));
    f.Input->MouseMove(at(15));  // 7.5: the middle half, drawn
    EXPECT_EQ(f.Surface().GetPixel(7, 5), FirstValue);
    f.Input->MouseUp(TToolButton::Left, at(15));

    // Off, the same move draws at once.
    TSettingGuard<double> off(PenDesensitize, 1.0);
    // A second fixture is needed because the first surface already has pixel 7 painted.
    TToolFixture g(40, 30, 200);
    g.Host.Tool = ToolPen;
    g.Input->MouseDown(TToolButton::Left, g.At(0, 5, 0, 11, 1));
    g.Input->MouseMove(g.At(0, 5, 0, 13, 1));
    g.Input->MouseMove(g.At(0, 5, 0, 14, 1));
    EXPECT_EQ(g.Surface().GetPixel(7, 5), FirstValue);
}

TEST(ToolStabiliser, TheReleaseDrawsTheLastSegmentToWhereTheButtonWasReleased)
{
    for (bool except : {true, false}) {
        TSettingGuard<double> guard(PenDesensitize, 0.5);
        // When set, the release is exempt from the filter and draws to its own point, though the
        // move to that same point was ignored. When clear, the release is filtered as well and
        // pixel 7 stays as it was.
        TSettingGuard<bool> guard2(PenExceptReleased, except);
        TToolFixture f(40, 30, 200);
        f.Host.Tool = ToolPen;
        f.Input->MouseDown(TToolButton::Left, f.At(0, 5, 0, 11, 1));
        f.Input->MouseMove(f.At(0, 5, 0, 13, 1));
        f.Input->MouseMove(f.At(0, 5, 0, 14, 1));  // ignored
        f.Input->MouseUp(TToolButton::Left, f.At(0, 5, 0, 14, 1));
        EXPECT_EQ(f.Surface().GetPixel(7, 5), except ? FirstValue : Background) << except;
    }
}

TEST(ToolRightDrag, FivePixelsOnBothAxesStartATemporaryRectangleSelection)
{
    struct TCase {
        int DX, DY;
        bool Selection;
        TPoint Start;
    };
    // Both axes must pass the threshold, so 10 by 3 stays a right press. The selection has to
    // include the pressed pixel (5, 5): on an axis dragged backwards its start moves to the
    // pixel's far edge, 6 instead of 5.
    const TCase cases[] = {{10, 3, false, {}}, {10, 10, true, {5, 5}}, {-10, 10, true, {6, 5}}, {-6, -7, true, {6, 6}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.DX << "," << c.DY);
        TToolFixture f;
        f.Host.Tool = ToolPen;
        TToolPointer p = f.At(5, 5);
        f.Input->MouseDown(TToolButton::Right, p);
        // The distance is added in client pixels, so the threshold does not depend on the zoom.
        p.Client.X += c.DX;
        p.Client.Y += c.DY;
        f.Input->MouseMove(p);
        EXPECT_EQ(f.Host.Tool, c.Selection ? ToolRectSelection : ToolPen);
        EXPECT_EQ(f.Host.RightDragging, c.Selection);
        // Set when the right drag becomes a selection, and left clear when the right button keeps
        // its usual meaning.
        EXPECT_EQ(f.Input->SwallowRightRelease, c.Selection);
        if (c.Selection) {
            EXPECT_EQ(f.Input->DragState, dsTool);
            EXPECT_EQ(f.Input->ToolToRestore, ToolPen);
            EXPECT_EQ(f.Input->DragStart, c.Start);
            // Once the selection has taken over, the drag is an ordinary tool drag in dsTool and
            // is ended as a left release.
            f.Input->MouseUp(TToolButton::Left, p);
        } else {
            EXPECT_EQ(f.Input->DragState, dsRight);
            f.Input->MouseUp(TToolButton::Right, p);
            // An eyedropper at the press.
            EXPECT_EQ(f.Host.FirstColor, int64_t(Background));
        }
    }
}

TEST(ToolRightDrag, ASelectionThatNeverBecameARectangleSwitchesBackAndPicks)
{
    TToolFixture f;
    f.Surface().SetPixel(5, 5, 0xABCDEF);
    f.Host.Tool = ToolRectSelection;
    // Puts the input in the state a right drag leaves behind: a temporary selection with the pen
    // to go back to. The press and release at one point then make no rectangle, so the gesture
    // counts as a pick.
    f.Input->ToolToRestore = ToolPen;
    f.Press(5, 5);
    f.Release(5, 5);
    EXPECT_EQ(f.Host.Tool, ToolPen);
    EXPECT_EQ(f.Host.FirstColor, 0xABCDEF);
}

TEST(ToolPick, TheEyedropperPicksTheMergedOrCurrentLayerIntoEitherColour)
{
    struct TCase {
        unsigned Shift;
        bool PickCurLayerSetting;
        int64_t First, Second;
    };
    // Layer 1 (on top) shows 0x111111 at (4, 4); layer 0 holds 0x222222 there.
    const TCase cases[] = {
        {0, false, 0x111111, SecondValue},
        {ssCtrl, false, FirstValue, 0x111111},
        {ssShift, false, 0x222222, SecondValue},
        {ssShift, true, 0x111111, SecondValue},
        {ssShift | ssCtrl, false, FirstValue, 0x222222},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Shift);
        TSettingGuard<bool> guard(PickCurLayer, c.PickCurLayerSetting);
        TToolFixture f;
        f.Surface().SetPixel(4, 4, 0x222222);
        const int top = f.Layers->AddLayer(true, false);
        auto* upper = static_cast<TFastLayer*>(f.Layers->GetLayer(top));
        upper->Surface->FillRect(TRect{0, 0, 40, 30}, 0x999999);
        // The fill is the transparent colour, so the upper layer covers the lower one at (4, 4)
        // only.
        upper->SetTransColor(0x999999);
        upper->Surface->SetPixel(4, 4, 0x111111);
        // The current layer has to be the lower one; with the top layer current both sources would
        // give 0x111111.
        f.Input->LayerIndex = 0;
        f.Host.Tool = ToolPen;
        f.Press(4, 4, c.Shift, TToolButton::Right);
        f.Release(4, 4, c.Shift, TToolButton::Right);
        EXPECT_EQ(f.Host.FirstColor, c.First);
        EXPECT_EQ(f.Host.SecondColor, c.Second);
    }
}

TEST(ToolPick, PickModePicksWithTheLeftButtonAndEndsWhenTheKeyIsReleased)
{
    TSettingGuard<bool> guard(PickColorAltClick, true);
    TToolFixture f;
    // Makes Space the modifier key, so the key events below can start and end pick mode.
    f.Host.Popup = 1;
    f.Surface().SetPixel(3, 3, 0x424242);
    f.Host.Tool = ToolPen;
    int replayed = 0;
    f.Input->Hooks.ReplayMove = [&] { ++replayed; };
    f.Input->KeyDown(TToolKey::Space, 0);
    EXPECT_TRUE(f.Input->PickMode);
    EXPECT_EQ(f.Input->ScreenCursor, crPick);
    f.Press(3, 3);
    f.Release(3, 3);
    EXPECT_EQ(f.Host.FirstColor, 0x424242);
    // The left press picked a colour and did not start a stroke, so there is nothing to undo.
    EXPECT_EQ(f.Doc->GetUndoCount(), 0);
    f.Input->KeyUp(TToolKey::Space, 0);
    EXPECT_FALSE(f.Input->PickMode);
    // The whole cycle of key down, pick and key up asks for one replayed move.
    EXPECT_EQ(replayed, 1);
}

TEST(ToolPick, APickOutsideTheImageChangesNoColour)
{
    TToolFixture f;
    f.Host.Tool = ToolPen;
    f.Press(-2, 3, 0, TToolButton::Right);
    f.Release(-2, 3, 0, TToolButton::Right);
    // There is no pixel to read at x = -2, so the colour the fixture set stays.
    EXPECT_EQ(f.Host.FirstColor, int64_t(FirstValue));
}

TEST(ToolTemporaryLine, AShiftPressOfThePenDrawsALineAndSwitchesBack)
{
    TToolFixture f;
    f.Host.Tool = ToolPen;
    f.Press(2, 2, ssShift);
    EXPECT_EQ(f.Host.Tool, ToolConnectLine);
    // Releasing the button sets the first vertex but does not end the line, so the temporary tool
    // stays on until the right press.
    f.Release(2, 2, ssShift);
    f.Move(9, 5);
    f.Press(9, 5, 0, TToolButton::Right);
    f.Release(9, 5, 0, TToolButton::Right);
    EXPECT_EQ(f.Host.Tool, ToolPen);
    // The restore also resets this field, so a later release does not switch back to the pen
    // again.
    EXPECT_EQ(f.Input->ToolToRestore, ToolRectSelection);
    // From (2, 2) to (9, 5) the line is 8 pixels wide and 4 tall, so each row gets two pixels.
    EXPECT_EQ(f.Changed(), (TPixelSet{{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 5}}));
    EXPECT_EQ(f.Doc->GetUndoCount(), 1);
}

TEST(ToolReport, MovesReportThePointThePixelAndTheLineMeasure)
{
    TToolFixture f;
    f.Surface().SetPixel(3, 4, 0x010203);
    f.Host.Tool = ToolPen;
    f.Move(3, 4);
    EXPECT_EQ(f.Host.LastCursorInfo.X, 3);
    EXPECT_EQ(f.Host.LastCursorInfo.Y, 4);
    EXPECT_EQ(f.Host.LastCursorInfo.Pixel, 0x010203);
    EXPECT_EQ(f.Host.LastCursorInfo.Alpha, -1);
    EXPECT_EQ(f.Host.LastCursorInfo.Mode, 0);
    f.Move(-1, 4);
    // Outside the image the position is still reported, but with no pixel value.
    EXPECT_EQ(f.Host.LastCursorInfo.Pixel, -1);
    EXPECT_EQ(f.Host.LastCursorInfo.Color, 0u);

    // A connected line dragged from (0, 0) reports its measure.
    f.Host.Tool = ToolConnectLine;
    f.Press(0, 0);
    f.Move(7, 3);
    EXPECT_EQ(f.Host.LastCursorInfo.Mode, 1);
    // In mode 1 the rectangle's fields carry the line's measure. The first two are the offset, 7
    // and 3. Counted with both ends the line is 8 by 4 pixels: its diagonal, the root of 80,
    // rounds to 9, and 8 / 4 gives 2 per step. At (7, 4) it is 8 by 5, which does not divide
    // evenly, and the last field is 0.
    EXPECT_EQ(f.Host.LastCursorInfo.Rect, (TRect{7, 3, 9, 2}));
    EXPECT_EQ(f.Host.LastCursorInfo.Pixel, -1);  // while drawing
    f.Move(7, 4);
    EXPECT_EQ(f.Host.LastCursorInfo.Rect, (TRect{7, 4, 9, 0}));
    f.Release(7, 4);

    // A rectangle reports its guide rectangle.
    f.Host.Tool = ToolRectangle;
    f.Press(2, 2);
    f.Move(6, 5);
    EXPECT_EQ(f.Host.LastCursorInfo.Mode, 0);
    EXPECT_EQ(f.Host.LastCursorInfo.Rect, (TRect{2, 2, 6, 5}));
    f.Release(6, 5);
}

TEST(ToolReport, TheHintNamesTheModifiersOfTheToolAndState)
{
    struct TCase {
        int Tool;
        int Popup;
        bool Pressed;
        const char* Hint;
    };
    // The modifier named in a hint follows Popup, Alt for 0 and Space for 1. A tool without
    // modifiers must give an empty text.
    const TCase cases[] = {
        {ToolPen, 0, false, "Shift: Pick up color from current layer  Ctrl: Pick up color as second color"},
        {ToolRectangle, 0, true, "Alt: In square"},
        {ToolFilledOval, 1, true, "Space: In square"},
        {ToolConnectLine, 0, true, "Shift: Vertical or horizontal line  Alt: Stairstep line"},
        {ToolMover, 0, false, ""},
    };
    for (const TCase& c : cases) {
        TToolFixture f;
        f.Host.Tool = c.Tool;
        f.Host.Popup = c.Popup;
        if (c.Pressed)
            f.Press(2, 2);
        f.Move(4, 3);
        EXPECT_EQ(f.Host.HintText, c.Hint) << c.Tool;
    }
    TToolFixture f;
    f.Host.Tool = ToolSplineCurve;
    f.Press(2, 2);
    f.Release(2, 2);
    // The button is up, but the curve still has an open vertex, so the hint offers Esc to take it
    // back.
    f.Move(5, 5);
    EXPECT_EQ(f.Host.HintText, "Shift: Vertical or horizontal line  Esc: Cancel last vertex");
}

TEST(ToolPan, CtrlDragsAndTheMiddleButtonScrollTheView)
{
    // At 400 % the image is 1600 by 1200, which leaves room to scroll by the full distance of the
    // drag.
    TToolFixture f(400, 300, 400);
    const TRect before = f.View.ScrollBox.GetViewRect();
    f.Host.Tool = ToolPen;
    TToolPointer p = f.At(20, 20, ssCtrl);
    f.Input->MouseDown(TToolButton::Left, p);
    EXPECT_EQ(f.Input->DragState, dsPan);
    // Only the screen position changes. Panning is measured there, since client positions shift
    // with the picture being scrolled.
    p.Screen.X -= 40;
    p.Screen.Y -= 24;
    f.Input->MouseMove(p);
    const TRect after = f.View.ScrollBox.GetViewRect();
    // The picture follows the mouse: dragging 40 pixels left moves the visible part 40 to the
    // right.
    EXPECT_EQ(after.Left - before.Left, 40);
    EXPECT_EQ(after.Top - before.Top, 24);
    f.Input->MouseUp(TToolButton::Left, p);
    EXPECT_TRUE(f.Changed().empty());
    EXPECT_EQ(f.Doc->GetUndoCount(), 0);
}

TEST(ToolIdle, ThePenFollowsTheMouseAndCornerToolsShowACrosshair)
{
    TToolFixture f;
    std::vector<TPoint> previews;
    f.Input->Hooks.BrushPreview = [&](const TPoint& P, bool Show) {
        if (Show)
            previews.push_back(P);
    };
    f.Host.Tool = ToolPen;
    f.Move(6, 7);
    // With no button held, the start point moves along with the mouse.
    EXPECT_EQ(f.Input->DragStart, (TPoint{6, 7}));
    EXPECT_EQ(previews, (std::vector<TPoint>{{6, 7}}));
    f.Host.Tool = ToolOval;
    f.Move(3, 4);
    // The -1 in the right and bottom fields marks a crosshair at (3, 4), as there is no second
    // corner yet.
    EXPECT_EQ(f.Input->GuideRect, (TRect{3, 4, -1, -1}));
}

TEST(ToolWindowState, TheInputTakesTheWindowsStateAndThePlainHostsTileFollowsTheLayers)
{
    TToolFixture f;
    EXPECT_EQ(f.Host.GetTileDIB()->BitCount, 24);
    // Another window's 8-bit document with a colour of its own.
    TFrameList other;
    TFrame* frame = other.AddFrame(false);
    frame->Layers->SetSize(8, 8, 8);
    TDIBSurface& base = *frame->Layers->Base->Surface;
    // An entry changed by hand, so that the tile's palette can be recognised as this document's.
    base.ColorTable[1] = TRGBQuad{0x30, 0x20, 0x10, 0};
    base.ApplyColorTable();
    TGridDataSet grid;

    f.Input->TakeWindowState(&other, frame->Layers.get(), 0, &grid, true);
    // The input points at the window's own objects and makes no copies, so each of them has to
    // outlive its use here.
    EXPECT_EQ(f.Input->Document, &other);
    EXPECT_EQ(f.Input->Layers, frame->Layers.get());
    EXPECT_EQ(f.Input->LayerIndex, 0);
    EXPECT_EQ(f.Input->GridSet, &grid);
    EXPECT_TRUE(f.Input->SnapEnabled);
    // The plain host has its depth and palette set by the switch, so a tile asked for afterwards
    // matches the new layers without any mouse event.
    EXPECT_EQ(f.Host.TileDepth, 8);
    EXPECT_EQ(f.Host.TileColors[1], (TRGBQuad{0x30, 0x20, 0x10, 0}));
    const TTileDIB* tile = f.Host.GetTileDIB();
    EXPECT_EQ(tile->BitCount, 8);
    EXPECT_EQ(tile->ColorTable[1], (TRGBQuad{0x30, 0x20, 0x10, 0}));

    // Back to the first window: its 24-bit layers, no grid, snapping off.
    f.Input->TakeWindowState(f.Doc.get(), f.Layers, 0, nullptr, false);
    EXPECT_EQ(f.Input->Document, f.Doc.get());
    EXPECT_EQ(f.Input->GridSet, nullptr);
    EXPECT_FALSE(f.Input->SnapEnabled);
    // The depth returns to 24, so the tile is rebuilt on each switch and not kept from the 8-bit
    // window.
    EXPECT_EQ(f.Host.GetTileDIB()->BitCount, 24);
}
