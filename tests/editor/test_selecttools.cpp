// The selection tools through the tool input: rectangle, oval, lasso and magic wand
// selections replacing, adding and subtracting; selection by colour and its tolerance;
// moving, scaling, rotating and committing a floating selection with its pixels and undo,
// and the refusals on locked and hidden layers; the lasso's dashed preview; ending the
// floating selection or text; the aspect fit and the rotation angle as tables.
#include <cmath>

#include "editor/selecttools.h"
#include "services/kvsettings.h"
#include "tests/document/box_font.h"
#include "tests/editor/tool_fixtures.h"
#include "tests/msgbox_recorder.h"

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
    f.Host.ToolCursor = crRectSelect;
    f.Input->PaintBoxCursor = crMove;
    f.Drag(ToolRectSelection, {{5, 5}, {-10, -10}, {-20, -20}});
    EXPECT_FALSE(f.Layers->SelectionActive);
    EXPECT_EQ(f.Input->PaintBoxCursor, crRectSelect);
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
        TSelectionHit Corner;
        int W, H;
        TRect Want;
    };
    using enum TSelectionHit;
    const TCase cases[] = {
        {{0, 0, 100, 100}, BottomRight, 40, 20, {0, 0, 100, 50}},  // 40 x 20 into 100 x 100
        {{0, 0, 100, 100}, TopLeft, 40, 20, {0, 50, 100, 100}},    // the bottom-right stays
        {{0, 0, 100, 100}, TopRight, 20, 40, {0, 0, 50, 100}},     // the bottom-left stays
        {{0, 0, 30, 50}, BottomLeft, 10, 10, {0, 0, 30, 30}},      // square content: the smaller side
        {{0, 0, 30, 10}, BottomRight, 7, 3, {0, 0, 23, 10}},       // 16.16 truncation: 7 x 218453 div 65536
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FitCornerToAspect(c.R, c.Corner, c.W, c.H), c.Want) << int(c.Corner);
    // Each handle's drag state drags that handle.
    for (int h = int(TopLeft); h <= int(Right); ++h) {
        const uint8_t state = HandleDragState(TSelectionHit(h));
        EXPECT_GE(state, dsHandleFirst);
        EXPECT_LE(state, dsHandleLast);
        EXPECT_EQ(DraggedHandle(state), TSelectionHit(h));
    }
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
TEST(SelectTools, SelectionByColorSelectsSimilarColoursAtThePress)
{
    // Blue patches, two of the seed's colour apart from each other, one 1 and one 100 steps
    // of blue away: the YIQ distance is the square root of 0.857 d (blue weights 0.224,
    // 0.322 and 0.311), 0.93 and 9.26, against 0, 3.6 and 13.5 for the settings 0, 1, 100.
    const TPixelSet seed = Union(Box(2, 2, 6, 6), Box(20, 20, 24, 24));
    const TPixelSet near = Box(10, 2, 14, 6), far = Box(30, 2, 34, 6);
    struct TCase {
        int Setting;
        TPixelSet Want;
    };
    const TCase cases[] = {
        {0, seed},
        {1, Union(seed, near)},
        {100, Union(Union(seed, near), far)},
    };
    const int saved = SelColVal;
    for (const TCase& c : cases) {
        SelColVal = c.Setting;
        TSelectFixture f;
        for (const auto& [x, y] : seed)
            f.Surface().SetPixel(x, y, 0x0000FF);
        for (const auto& [x, y] : near)
            f.Surface().SetPixel(x, y, 0x0000FE);
        for (const auto& [x, y] : far)
            f.Surface().SetPixel(x, y, 0x00009B);
        f.Host.Tool = ToolSelectionByColor;
        std::vector<int> cursors;
        f.Input->Hooks.SetScreenCursor = [&cursors](int C) { cursors.push_back(C); };
        f.Press(3, 3);
        EXPECT_EQ(f.Selected(), c.Want) << c.Setting;
        // The hourglass while the layer is searched.
        EXPECT_EQ(cursors, (std::vector<int>{crHourGlass, crDefault}));
        f.Release(3, 3);
        EXPECT_EQ(f.Selected(), c.Want) << c.Setting;
    }
    SelColVal = saved;
}

TEST(SelectTools, RotatingByTheHandleWithAndWithoutShift)
{
    // The selection (10, 10)-(20, 20) has its rotation handle at (25, 15) with no offset: a
    // pointer at (25 + dx, 15 + dy) gives ArcTan2(dx, dy) in degrees.
    struct TCase {
        int DX, DY;
        bool Shift;
        double Want;  // 0: nothing lifted
    };
    const TCase cases[] = {
        {5, 5, false, 45},
        {71, 72, false, 44.59933674420785},
        {71, 72, true, 45},                 // 44.6 rounds to 45
        {7, 17, false, 22.380135051959574},
        {7, 17, true, 0},                   // 22.4 steps down to 0: nothing lifts
        {-3, 17, false, 349.99202019855863},  // -10 becomes 350
        {-3, 17, true, 315},                // 350 in steps of 45
        {5, -5, true, 135},
    };
    for (const TCase& c : cases) {
        TSelectFixture f;
        f.Drag(ToolRectSelection, {{10, 10}, {20, 20}});
        ASSERT_EQ(f.Layers->Selection->GetRotateHandlePos(f.Zoom), (TPoint{25, 15}));
        ASSERT_EQ(f.Layers->Selection->GetRotateHandleOffset(f.Zoom), 0);
        const unsigned shift = c.Shift ? unsigned(ssShift) : 0u;
        f.Press(25, 15);
        ASSERT_EQ(f.Input->DragState, dsRotate);
        f.Move(25 + c.DX, 15 + c.DY, shift);
        if (c.Want == 0) {
            EXPECT_LT(f.Layers->IndexOfFloating(0), 0) << c.DX << "," << c.DY;
            EXPECT_EQ(f.Doc->GetUndoCount(), 0);
        } else {
            EXPECT_GE(f.Layers->IndexOfFloating(0), 0) << c.DX << "," << c.DY;
            EXPECT_NEAR(f.Layers->GetFloatingAngle(), c.Want, 1e-9) << c.DX << "," << c.DY << " " << c.Shift;
        }
        f.Release(25 + c.DX, 15 + c.DY, shift);
    }
}

// The refusal is a message box, and a box shown during a drag takes the button's release: the
// drag ends there, the selection stays where it was, and later moves move nothing.
TEST(SelectTools, MovingOntoALockedOrHiddenLayerIsRefusedWithItsMessageAndEndsTheDrag)
{
    struct TCase {
        bool Lock, Hide;
        const char* Message;
    };
    const TCase cases[] = {{true, false, "LayerLocked"}, {false, true, "LayerInvisible"}};
    for (const TCase& c : cases) {
        kvtest::TRecordingBoxes boxes;
        TSelectFixture f;
        f.Drag(ToolRectSelection, {{2, 2}, {10, 10}});
        f.Host.Tool = ToolRectSelection;
        f.Press(5, 5);
        f.Move(7, 5);
        TRect r{};
        ASSERT_TRUE(f.Layers->GetFloatingRect(r));
        ASSERT_EQ(r, (TRect{4, 2, 12, 10}));
        if (c.Lock)
            f.Layer().Lock = LockAll;
        if (c.Hide)
            f.Layer().Visible = false;
        f.Move(9, 6);
        ASSERT_TRUE(f.Layers->GetFloatingRect(r));
        EXPECT_EQ(r, (TRect{4, 2, 12, 10})) << c.Message;
        ASSERT_FALSE(boxes.Texts.empty());
        EXPECT_EQ(boxes.Texts[0], c.Message);
        EXPECT_EQ(f.Input->DragState, dsIdle);
        // With the layer free again, a move without a press moves nothing.
        f.Layer().Lock = LockNone;
        f.Layer().Visible = true;
        f.Move(10, 7);
        ASSERT_TRUE(f.Layers->GetFloatingRect(r));
        EXPECT_EQ(r, (TRect{4, 2, 12, 10})) << c.Message;
        f.Release(10, 7);
    }
}

TEST(SelectTools, LiftingIsRefusedWhenTheHostRefusesTheLayer)
{
    for (const bool locked : {true, false}) {
        TSelectFixture f;
        f.Drag(ToolRectSelection, {{2, 2}, {10, 10}});
        f.Host.LayerLocked = locked;
        f.Host.LayerInvisible = !locked;
        f.Drag(ToolRectSelection, {{5, 5}, {8, 8}, {12, 12}});
        EXPECT_LT(f.Layers->IndexOfFloating(0), 0) << locked;
        EXPECT_EQ(f.Doc->GetUndoCount(), 0) << locked;
        EXPECT_EQ(f.Selected(), Box(2, 2, 10, 10)) << locked;
    }
}

namespace {

const uint32_t White = 0xFFFFFF, Black = 0x000000;

// The overlay's pixels at Points (the background where nothing was drawn).
std::vector<uint32_t> OverlayAt(TToolFixture& F, const std::vector<TPoint>& Points)
{
    std::vector<uint32_t> v;
    TOverLayer* over = F.Layers->PeekOverLayer();
    for (const TPoint& p : Points)
        v.push_back(over ? over->Surface->GetPixel(p.X, p.Y) : 0xDEAD);
    return v;
}

}  // namespace

TEST(SelectTools, FreehandLassoPreviewAlternatesWhiteAndBlackAcrossSegments)
{
    TSelectFixture f;
    f.Host.Tool = ToolLasso;
    f.Press(2, 2);
    f.Move(6, 2);
    // The first segment skips the press point.
    EXPECT_EQ(OverlayAt(f, {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}),
              (std::vector<uint32_t>{Background, White, Black, White, Black}));
    // The next segment skips its first point (the last one's end) and carries the
    // alternation on.
    f.Move(6, 5);
    EXPECT_EQ(OverlayAt(f, {{6, 2}, {6, 3}, {6, 4}, {6, 5}}), (std::vector<uint32_t>{Black, White, Black, White}));
    // The layer itself is untouched.
    EXPECT_TRUE(f.Changed().empty());
    f.Release(6, 5);
    EXPECT_EQ(f.Layers->PeekOverLayer(), nullptr);
}

TEST(SelectTools, VertexLassoRubberBandRestartsWhiteAtEveryRedraw)
{
    TSelectFixture f;
    f.Host.Tool = ToolLasso;
    f.Click(2, 2);
    f.Move(6, 2);
    const std::vector<TPoint> top{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}};
    EXPECT_EQ(OverlayAt(f, top), (std::vector<uint32_t>{White, Black, White, Black, White}));
    // Five pixels ended on white; the next redraw starts white again, and what the last one
    // drew beyond it is restored.
    f.Move(5, 2);
    EXPECT_EQ(OverlayAt(f, top), (std::vector<uint32_t>{White, Black, White, Black, Background}));

    // Three fixed vertices and the one under the mouse: the closed ring of 12 pixels, each
    // drawn once, the closing side ending short of the first vertex.
    f.Move(6, 2);
    f.Click(6, 2);
    f.Move(6, 4);
    f.Click(6, 4);
    f.Move(2, 4);
    const std::vector<TPoint> ring{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {6, 3},
                                   {6, 4}, {5, 4}, {4, 4}, {3, 4}, {2, 4}, {2, 3}};
    std::vector<uint32_t> want;
    for (size_t i = 0; i < ring.size(); ++i)
        want.push_back(i % 2 ? Black : White);
    EXPECT_EQ(OverlayAt(f, ring), want);
    EXPECT_EQ(OverlayAt(f, {{4, 3}}), (std::vector<uint32_t>{Background}));

    // Esc takes the last fixed vertex: the triangle through (2, 2), (6, 2) and the mouse
    // is drawn anew from white; the bottom side is restored.
    f.Input->CancelLastVertex();
    EXPECT_EQ(f.Input->Tools.Vertices.GetCount(), 3);
    EXPECT_EQ(OverlayAt(f, top), (std::vector<uint32_t>{White, Black, White, Black, White}));
    EXPECT_EQ(OverlayAt(f, {{6, 4}, {4, 4}, {6, 3}}), (std::vector<uint32_t>{Background, Background, Background}));
    EXPECT_TRUE(f.Changed().empty());
}

TEST(SelectTools, FinishFloatingCommitsOrDropsTheTextAndClosesTheFontWindow)
{
    struct TCase {
        bool Accept, Close, DialogOpen;
        bool WantDrawn;
        std::vector<bool> WantClosed;  // the font window's close calls with their Accept
    };
    const TCase cases[] = {
        {true, true, true, true, {true}},
        {false, true, true, false, {false}},
        {true, false, true, true, {}},
        {true, true, false, true, {}},
    };
    TBoxFont boxes;
    TFontEngine* previous = SetFontEngine(&boxes);
    for (const TCase& c : cases) {
        TSelectFixture f;
        std::vector<bool> closed;
        f.Select.CloseFontDialog = [&closed](bool Accept) { closed.push_back(Accept); };
        f.Input->Hooks.FontDialogOpen = [&c] { return c.DialogOpen; };
        f.Host.ToolCursor = 14;
        TTextLayer* t = f.Layers->AddTextLayer(0);
        t->Text = "a";
        t->Font.Name = "Box";
        t->Font.Height = -4;  // a box of 2 x 4
        t->Font.Color = 0x0000FF;
        t->Font.BorderColor = -1;
        t->SetLeft(3);
        t->SetTop(5);
        f.Layers->UpdateComposite();
        f.Select.FinishFloating(c.Accept, c.Close);
        EXPECT_FALSE(f.Layers->HasTextLayer());
        EXPECT_FALSE(f.Layers->SelectionActive);
        EXPECT_EQ(f.Input->PaintBoxCursor, 14);
        EXPECT_EQ(f.Changed().empty(), !c.WantDrawn) << c.Accept;
        EXPECT_EQ(f.Doc->GetUndoCount(), c.WantDrawn ? 1 : 0) << c.Accept;
        EXPECT_EQ(closed, c.WantClosed) << c.Accept << c.Close << c.DialogOpen;
    }
    SetFontEngine(previous);
}
