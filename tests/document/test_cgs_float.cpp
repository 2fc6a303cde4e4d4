// The floating selection: lifting, pasting, moving, scaling and rotating, committing,
// cancelling and dropping, as a table of transitions with the pixels and undo steps they
// leave; the refusals on locked and hidden targets; the text layer's commit.
#include <algorithm>

#include "document/cgs_undos.h"
#include "tests/document/box_font.h"
#include "services/kvmodules.h"
#include "tests/document/layer_fixtures.h"
#include "tests/msgbox_recorder.h"

using namespace kvtest;

namespace {

class FloatingSelection : public ::testing::Test {
protected:
    TFrameList Doc;
    TFastLayerList* S = nullptr;
    TRecordingBoxes Boxes;
    std::vector<uint32_t> Original;
    const TRect Sel{2, 1, 5, 4};  // a 3 x 3 selection
    int SavedEditInvisible = LayerEditInvisibleLayer;

    void SetUp() override
    {
        S = Doc.AddFrame(false)->Layers.get();
        S->SetSize(8, 8, 24);
        Fill(Surface(0), [](int x, int y) { return Val(24, x, y); });
        Original = Pixels(Surface(0));
    }
    void TearDown() override
    {
        LayerEditInvisibleLayer = SavedEditInvisible;
    }

    TFastLayer& Layer(int I) { return *dynamic_cast<TFastLayer*>(S->GetLayer(I)); }
    TDIBSurface& Surface(int I) { return *Layer(I).Surface; }
    int Temporaries() const
    {
        return int(std::count_if(S->Items.begin(), S->Items.end(), [](const auto& L) { return L->Temporary; }));
    }
    void SelectAndLift(bool Duplicate = false, bool UseColor = false, uint32_t Color = 0)
    {
        S->Selection->SelectRect(Sel);
        S->LiftSelection(0, UseColor, Color, Duplicate, true);
    }
    uint32_t OriginalAt(int X, int Y) const { return Original[size_t(Y * 8 + X)]; }
    // The original picture with the 3 x 3 selection cut out (Hole) and put at (DX, DY) further.
    std::vector<uint32_t> Moved(int DX, int DY, uint32_t Hole = 0xFFFFFF) const
    {
        std::vector<uint32_t> v = Original;
        for (int y = Sel.Top; y < Sel.Bottom; ++y)
            for (int x = Sel.Left; x < Sel.Right; ++x)
                v[size_t(y * 8 + x)] = Hole;
        for (int y = Sel.Top; y < Sel.Bottom; ++y)
            for (int x = Sel.Left; x < Sel.Right; ++x)
                if (x + DX >= 0 && x + DX < 8 && y + DY >= 0 && y + DY < 8)
                    v[size_t((y + DY) * 8 + x + DX)] = OriginalAt(x, y);
        return v;
    }
    void MoveBy(int DX, int DY)
    {
        TRect r;
        ASSERT_TRUE(S->GetFloatingRect(r));
        ASSERT_TRUE(S->SetFloatingRect(TRect{r.Left + DX, r.Top + DY, r.Right + DX, r.Bottom + DY}));
    }
};

TEST_F(FloatingSelection, LiftCutsTheSelectionIntoATemporaryLayerAbove)
{
    // Nothing floats yet: no rectangle, and the one given back is empty.
    TRect none{1, 2, 3, 4};
    EXPECT_FALSE(S->GetFloatingRect(none));
    EXPECT_EQ(none, (TRect{0, 0, 0, 0}));
    SelectAndLift();
    ASSERT_EQ(S->GetCount(), 2);
    TFastLayer& f = Layer(1);
    EXPECT_TRUE(f.Temporary);
    EXPECT_EQ(f.GetBounds(), Sel);
    EXPECT_EQ(S->FloatOrigRect, Sel);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(f.Surface->GetPixel(x, y), OriginalAt(x + 2, y + 1));
            EXPECT_TRUE(GetMaskBit(*f.FloatMask, x, y));
        }
    // A 24-bit layer without transparent colour gets a white hole.
    EXPECT_EQ(Pixels(Surface(0)), Moved(-100, -100));
    ASSERT_EQ(Doc.GetUndoCount(), 1);
    auto* step = dynamic_cast<TMoveUndo*>(Doc.GetLastUndo());
    ASSERT_NE(step, nullptr);
    EXPECT_NE(step->Before, nullptr);
    EXPECT_TRUE(S->IsFloatingUnchanged());
    EXPECT_EQ(S->GetRealCount(), 1);
}

TEST_F(FloatingSelection, LiftWithDuplicateOrAFillColour)
{
    SelectAndLift(true);
    EXPECT_EQ(Pixels(Surface(0)), Original);
    auto* step = dynamic_cast<TMoveUndo*>(Doc.GetLastUndo());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Before, nullptr);  // nothing was cut

    S->CancelFloating();
    SelectAndLift(false, true, 0x123456);
    EXPECT_EQ(Pixels(Surface(0)), Moved(-100, -100, 0x123456));
}

// Start state, action, and what the layer, the temporaries and the history hold after; every
// step left in the history takes the layer back to the original picture.
TEST_F(FloatingSelection, TransitionTable)
{
    enum Start { Lifted, LiftedMoved, LiftedDuplicateMoved };
    enum Action { Commit, Deselect, Cancel, Drop };
    enum Picture { Kept, Committed, Cut };
    struct Case {
        Start From;
        Action Do;
        int Steps;
        bool SelectionOn;
        Picture Result;
    };
    const Case cases[] = {
        // Unchanged commits put the lift back and leave no step.
        {Lifted, Commit, 0, true, Kept},
        {Lifted, Deselect, 0, false, Kept},
        {LiftedMoved, Commit, 1, true, Committed},
        {LiftedMoved, Deselect, 1, false, Committed},
        // Cancel (Edit > Cut, Delete) frees the floating content and leaves the hole and
        // the lift's step.
        {Lifted, Cancel, 1, false, Cut},
        {LiftedMoved, Cancel, 1, false, Cut},
        {LiftedDuplicateMoved, Cancel, 1, false, Kept},
        // Drop with merge puts the content back where it was lifted, dropping the step.
        {LiftedMoved, Drop, 0, true, Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.From) * 10 + int(c.Do));
        TearDown();
        S = nullptr;
        Doc.Clear();
        Doc.ClearUndo();
        SetUp();
        SelectAndLift(c.From == LiftedDuplicateMoved);
        if (c.From != Lifted)
            MoveBy(1, 2);
        switch (c.Do) {
        case Commit: S->CommitFloating(); break;
        case Deselect: S->SetSelectionActive(false); break;
        case Cancel: S->CancelFloating(); break;
        case Drop: S->DropFloating(true); break;
        }
        EXPECT_EQ(Temporaries(), 0);
        EXPECT_EQ(Doc.GetUndoCount(), c.Steps);
        EXPECT_EQ(S->SelectionActive, c.SelectionOn);
        EXPECT_EQ(Pixels(Surface(0)), c.Result == Kept ? Original : c.Result == Cut ? Moved(-100, -100) : Moved(1, 2));
        TUndoChanges changes;
        while (Doc.UndoPosition > 0)
            Doc.Undo(changes);
        EXPECT_EQ(Pixels(Surface(0)), Original);
    }
}

TEST_F(FloatingSelection, MovedCommitIsUndoneAndRedoneByTheMoveStep)
{
    SelectAndLift();
    MoveBy(-2, 3);
    EXPECT_EQ(Doc.PastePos, (TPoint{0, 4}));
    EXPECT_TRUE(S->FloatMoved);
    EXPECT_FALSE(S->IsFloatingUnchanged());
    S->SetSelectionActive(false);
    const std::vector<uint32_t> committed = Moved(-2, 3);
    EXPECT_EQ(Pixels(Surface(0)), committed);
    TUndoChanges changes;
    Doc.Undo(changes);
    EXPECT_EQ(Pixels(Surface(0)), Original);
    Doc.Redo(changes);
    EXPECT_EQ(Pixels(Surface(0)), committed);
}

TEST_F(FloatingSelection, ScaledAndRotatedContentIsMergedAsDrawn)
{
    SelectAndLift();
    // Twice the size: every source pixel covers a 2 x 2 block.
    ASSERT_TRUE(S->SetFloatingRect(TRect{2, 1, 8, 7}));
    S->CommitFloating();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(Surface(0).GetPixel(2 + x, 1 + y), OriginalAt(2 + x / 2, 1 + y / 2)) << x << "," << y;

    Doc.ClearUndo();
    Fill(Surface(0), [](int x, int y) { return Val(24, x, y); });
    SelectAndLift();
    EXPECT_FALSE(S->SetFloatingAngle(NAN));
    ASSERT_TRUE(S->SetFloatingAngle(90));
    EXPECT_EQ(S->GetFloatingAngle(), 90);
    EXPECT_FALSE(S->IsFloatingUnchanged());
    S->CommitFloating();
    // A quarter turn clockwise: the left column becomes the top row.
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 3; ++u)
            EXPECT_EQ(Surface(0).GetPixel(2 + (2 - v), 1 + u), OriginalAt(2 + u, 1 + v)) << u << "," << v;
}

// A move or turn redraws only the areas the floating content left and entered, as one
// rectangle round both when they overlap enough, else each apart: either way the picture must
// be the composite of the whole stack. Stacks with opacity, a transparent colour, an alpha
// plane and a hidden layer; content lifted from one layer or from all, a rectangle with odd
// edges or an oval; steps of a pixel, jumps, moves off the canvas and back, scaling and turns.
TEST_F(FloatingSelection, MovesLeaveTheCompositeOfTheWholeStack)
{
    struct TCase {
        int Depth, Lift;
        bool Oval, Transparent, Antialias;
    };
    const TCase cases[] = {
        {32, 1, false, false, false}, {32, 1, true, true, false}, {32, -1, false, true, true},
        {24, 1, true, false, true},   {24, 0, false, true, false}, {8, 1, false, true, false},
        {8, -1, true, false, false},
    };
    struct TStep {
        int DX, DY, DW, DH;
        double Angle;
    };
    const TStep steps[] = {
        {1, 0, 0, 0, 0},   {2, 1, 0, 0, 0},    {-1, 3, 0, 0, 0},   {0, -1, 0, 0, 0},  {9, 7, 0, 0, 0},
        {-9, -6, 0, 0, 0}, {-8, 0, 0, 0, 0},   {-20, -20, 0, 0, 0}, {22, 21, 0, 0, 0}, {1, 1, 3, 2, 0},
        {-1, 0, 0, 0, 0},  {0, 0, -3, -2, 0},  {0, 0, 0, 0, 30},   {1, -1, 0, 0, 30}, {2, 0, 0, 0, 30},
        {0, 0, 0, 0, 90},  {-1, 1, 0, 0, 90},  {0, 0, 0, 0, 0},    {1, 0, 0, 0, 0},
    };
    constexpr int W = 13, H = 11;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.Depth << " lift " << c.Lift << " oval " << c.Oval);
        TFrameList doc;
        doc.Transparent = c.Transparent;
        doc.Antialias = c.Antialias;
        doc.BGColor = 0x336699;
        TFastLayerList& s = *doc.AddFrame(false)->Layers;
        s.SetSize(W, H, c.Depth);
        for (int i = 1; i < 4; ++i)
            s.AddLayer(true, false);
        auto surface = [&](int I) -> TDIBSurface& { return *dynamic_cast<TFastLayer&>(*s.GetLayer(I)).Surface; };
        for (int i = 0; i < 4; ++i)
            Fill(surface(i), [&](int x, int y) { return Val(c.Depth, x, y, uint32_t(i + 1)); });
        // Layer 1: a transparent colour in a regular pattern, drawn at an opacity.
        const uint32_t key = Val(c.Depth, 0, 0, 2);
        Fill(surface(1), [&](int x, int y) { return (x + y) % 4 == 0 ? key : Val(c.Depth, x, y, 2); });
        s.GetLayer(1)->SetTransColor(TPixelKey(key));
        s.GetLayer(1)->SetAlpha(150);
        s.GetLayer(2)->Visible = false;
        surface(3).CreateAlphaPlane();
        Fill(*surface(3).GetAlphaPlane(), [](int x, int y) { return uint32_t((x * 40 + y * 23) & 255); });
        s.GetLayer(3)->SetAlphaOn(true);

        const TRect sel{3, 2, 9, 7};
        if (c.Oval) {
            s.Selection->Clear();
            s.Selection->AddEllipse(sel);
        } else
            s.Selection->SelectRect(sel);
        s.SetSelectionActive(true);
        s.LiftSelection(c.Lift, false, 0, false, true);
        ASSERT_GT(s.IndexOfFloating(0), 0);
        s.UpdateComposite();
        TDIBSurface& base = *s.GetBaseSurface();
        auto expectWholeComposite = [&] {
            const std::vector<uint32_t> drawn = Pixels(base);
            s.Composite(TRect{}, -1);
            EXPECT_EQ(drawn, Pixels(base));
        };
        for (const TStep& step : steps) {
            SCOPED_TRACE(testing::Message() << "step " << (&step - steps));
            if (step.Angle != s.GetFloatingAngle()) {
                ASSERT_TRUE(s.SetFloatingAngle(step.Angle));
                expectWholeComposite();
            }
            TRect r;
            ASSERT_TRUE(s.GetFloatingRect(r));
            ASSERT_TRUE(s.SetFloatingRect(
                TRect{r.Left + step.DX, r.Top + step.DY, r.Right + step.DX + step.DW, r.Bottom + step.DY + step.DH}));
            expectWholeComposite();
        }
    }
}

TEST_F(FloatingSelection, MovesOntoLockedOrHiddenTargetsAreRefused)
{
    SelectAndLift();
    Layer(0).Lock = LockAll;
    EXPECT_FALSE(S->SetFloatingRect(TRect{0, 0, 3, 3}));
    EXPECT_FALSE(S->SetFloatingAngle(45));
    EXPECT_EQ(Boxes.Texts, (std::vector<std::string>{"LayerLocked", "LayerLocked"}));
    EXPECT_EQ(Layer(1).GetBounds(), Sel);

    // A hidden locked target is not "locked" but hidden.
    Boxes.Clear();
    Layer(0).SetVisible(false);
    LayerEditInvisibleLayer = 0;
    EXPECT_FALSE(S->SetFloatingRect(TRect{0, 0, 3, 3}));
    EXPECT_EQ(Boxes.Texts, (std::vector<std::string>{"LayerInvisible"}));
    LayerEditInvisibleLayer = 1;
    Layer(0).Lock = LockNone;
    EXPECT_TRUE(S->SetFloatingRect(TRect{0, 0, 3, 3}));
    EXPECT_EQ(Boxes.Texts.size(), 1u);
}

// A step that lands between the lift and the commit (a layer shown or hidden meanwhile):
// content that was not changed goes back all the same, through its mask, with or without alpha,
// whichever way the selection ends; every step left undoes to the original picture.
TEST_F(FloatingSelection, UnchangedContentGoesBackWhateverStepCameAfterTheLift)
{
    enum Action { Commit, Deselect, Drop };
    for (const bool alpha : {false, true})
        for (const Action a : {Commit, Deselect, Drop}) {
            SCOPED_TRACE(testing::Message() << "alpha " << alpha << " action " << int(a));
            TearDown();
            Doc.Clear();
            Doc.ClearUndo();
            SetUp();
            S->AddLayer(true, false);
            std::vector<uint32_t> alphaBefore;
            if (alpha) {
                Surface(0).CreateAlphaPlane();
                Fill(*Surface(0).GetAlphaPlane(), [](int x, int y) { return uint32_t(20 + x + 8 * y); });
                alphaBefore = Pixels(*Surface(0).GetAlphaPlane());
            }
            SelectAndLift();
            // Moved away and back: the rectangle is where it was lifted.
            MoveBy(2, 1);
            MoveBy(-2, -1);
            ASSERT_TRUE(S->IsFloatingUnchanged());
            auto shown = std::make_unique<TLayerPropUndo>(&Doc, *S->GetLayer(S->GetCount() - 1), LayerPropVisible);
            shown->New.Visible = false;
            shown->Redo();
            Doc.AddUndo(std::move(shown));
            ASSERT_EQ(Doc.GetUndoCount(), 2);
            switch (a) {
            case Commit: S->CommitFloating(); break;
            case Deselect: S->SetSelectionActive(false); break;
            case Drop: S->DropFloating(true); break;
            }
            EXPECT_EQ(Temporaries(), 0);
            EXPECT_EQ(Pixels(Surface(0)), Original);
            if (alpha) {
                EXPECT_EQ(Pixels(*Surface(0).GetAlphaPlane()), alphaBefore);
            }
            TUndoChanges changes;
            while (Doc.UndoPosition > 0) {
                Doc.Undo(changes);
                EXPECT_EQ(Pixels(Surface(0)), Original);
            }
            while (Doc.UndoPosition < Doc.GetUndoCount()) {
                Doc.Redo(changes);
                EXPECT_EQ(Pixels(Surface(0)), Original);
            }
        }
}

// A lift from a layer the content could not be moved over is refused before anything is cut:
// a fully locked visible layer, a hidden one while hidden layers may not be edited.
TEST_F(FloatingSelection, LiftFromALockedOrForbiddenHiddenLayerIsRefusedWholly)
{
    struct TCase {
        uint8_t Lock;
        bool Visible;
        int EditInvisible;
        const char* Message;  // null: lifted
    } cases[] = {
        {LockAll, true, 0, "LayerLocked"},      {LockAll, true, 1, "LayerLocked"},
        {LockNone, false, 0, "LayerInvisible"}, {LockNone, false, 2, "LayerInvisible"},
        {LockNone, false, 1, nullptr},          {LockTransparent, true, 0, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Lock) << " " << c.Visible << " " << c.EditInvisible);
        TearDown();
        Doc.Clear();
        Doc.ClearUndo();
        Boxes.Clear();
        SetUp();
        Layer(0).Lock = c.Lock;
        Layer(0).SetVisible(c.Visible);
        LayerEditInvisibleLayer = c.EditInvisible;
        S->Selection->SelectRect(Sel);
        S->LiftSelection(0, false, 0, false, true);
        if (c.Message) {
            EXPECT_EQ(Boxes.Texts, (std::vector<std::string>{c.Message}));
            EXPECT_EQ(Temporaries(), 0);
            EXPECT_EQ(Doc.GetUndoCount(), 0);
            EXPECT_EQ(Pixels(Surface(0)), Original);
        } else {
            EXPECT_TRUE(Boxes.Texts.empty());
            EXPECT_EQ(Temporaries(), 1);
        }
    }
}

TEST_F(FloatingSelection, LiftFromAllLayersSkipsLockedOnesAndCommitsUnchangedToNothing)
{
    S->AddLayer(true, false);
    Fill(Surface(1), [](int x, int y) { return Val(24, x, y, 7); });
    S->AddLayer(true, false);
    Layer(2).Lock = LockAll;
    Fill(Surface(2), [](int x, int y) { return Val(24, x, y, 9); });
    const std::vector<uint32_t> second = Pixels(Surface(1)), third = Pixels(Surface(2));
    S->Selection->SelectRect(Sel);
    S->LiftSelection(-1, false, 0, false, true);
    EXPECT_TRUE(S->LiftedAll);
    EXPECT_EQ(Temporaries(), 2);
    EXPECT_TRUE(S->GetLayer(1)->Temporary);  // above layer 0
    EXPECT_TRUE(S->GetLayer(3)->Temporary);  // above the second layer
    EXPECT_FALSE(S->GetLayer(4)->Temporary);
    EXPECT_NE(dynamic_cast<TMoveAllUndo*>(Doc.GetLastUndo()), nullptr);
    S->CommitFloating();
    EXPECT_EQ(Temporaries(), 0);
    EXPECT_EQ(Doc.GetUndoCount(), 0);
    EXPECT_EQ(Pixels(Surface(0)), Original);
    EXPECT_EQ(Pixels(Surface(1)), second);
    EXPECT_EQ(Pixels(Surface(2)), third);
}

// A layer with alpha in effect: cancelling leaves the cut area at alpha 0 for its step to
// restore; dropping an unchanged lift gives colour and alpha back exactly, with or without a
// step; dropping changed content keeps the step, whose undo restores both.
TEST_F(FloatingSelection, CancelAndDropOnALayerWithAlpha)
{
    Surface(0).CreateAlphaPlane();
    Fill(*Surface(0).GetAlphaPlane(), [](int x, int y) { return uint32_t(10 + x + 8 * y); });
    Layer(0).SetAlphaOn(true);
    const std::vector<uint32_t> alpha = Pixels(*Surface(0).GetAlphaPlane());
    enum Ending { Cancel, DropUnchanged, DropChanged };
    for (bool record : {true, false})
        for (Ending e : {Cancel, DropUnchanged, DropChanged}) {
            SCOPED_TRACE(int(record) * 10 + int(e));
            S->Selection->SelectRect(Sel);
            S->LiftSelection(0, false, 0, false, record);
            EXPECT_EQ(Doc.GetUndoCount(), record ? 1 : 0);
            EXPECT_EQ(AlphaAt(Surface(0), 3, 2), 0u);
            EXPECT_TRUE(S->GetLayer(1)->HasAlpha());
            MoveBy(1, 2);
            if (e == DropChanged)
                S->FloatChanged = true;  // as a flip of the floating content leaves it
            if (e == Cancel)
                S->CancelFloating();
            else
                S->DropFloating(true);
            EXPECT_EQ(Temporaries(), 0);
            if (e == Cancel) {
                EXPECT_EQ(Pixels(Surface(0)), Moved(-100, -100));
                EXPECT_EQ(AlphaAt(Surface(0), 3, 2), 0u);
            } else if (e == DropUnchanged) {
                EXPECT_EQ(Pixels(Surface(0)), Original);
                EXPECT_EQ(Pixels(*Surface(0).GetAlphaPlane()), alpha);
            }
            EXPECT_EQ(Doc.GetUndoCount(), record && e != DropUnchanged ? 1 : 0);
            if (record && e != DropUnchanged) {
                TUndoChanges changes;
                Doc.Undo(changes);
                EXPECT_EQ(Pixels(Surface(0)), Original);
                EXPECT_EQ(Pixels(*Surface(0).GetAlphaPlane()), alpha);
            }
            // Back to the original picture for the next case.
            Fill(Surface(0), [](int x, int y) { return Val(24, x, y); });
            Fill(*Surface(0).GetAlphaPlane(), [](int x, int y) { return uint32_t(10 + x + 8 * y); });
            S->SetSelectionActive(false);
            S->FloatChanged = false;
            Doc.ClearUndo();
        }
}

TEST_F(FloatingSelection, PastedImagesFloatUntilCommittedAndTheirMoveStepTakesTheMerge)
{
    TDIBSurface img;
    MakeLayerSurface(img, 4, 3, 24, 5);
    img.SetPixel(1, 1, 0x00FF00);
    TDIBSurface mask;
    MaskFrom(mask, 4, 3, [](int x, int y) { return !(x == 0 && y == 0); });
    Layer(0).TransColor = 0x00FF00;
    S->PasteImageAsFloating(0, 5, 6, img, &mask, 0x00FF00);
    EXPECT_TRUE(S->SelectionActive);
    EXPECT_TRUE(S->FloatNew);
    ASSERT_EQ(Temporaries(), 1);
    // The selection grows to take the image beyond the canvas.
    EXPECT_EQ(S->Selection->Surface->Width, 9);
    EXPECT_EQ(S->Selection->Surface->Height, 9);
    EXPECT_EQ(Doc.PastePos, (TPoint{5, 6}));
    S->SetSelectionActive(false);
    EXPECT_EQ(Temporaries(), 0);
    ASSERT_EQ(Doc.GetUndoCount(), 1);
    std::vector<uint32_t> expected = Original;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // The mask's hole and the key colour keep the layer's pixels.
            if ((x == 0 && y == 0) || (x == 1 && y == 1))
                continue;
            expected[size_t((6 + y) * 8 + 5 + x)] = img.GetPixel(x, y);
        }
    EXPECT_EQ(Pixels(Surface(0)), expected);
    TUndoChanges changes;
    Doc.Undo(changes);
    EXPECT_EQ(Pixels(Surface(0)), Original);
}

TEST_F(FloatingSelection, PasteCommittedWithoutMoveStepRecordsAPasteDrawing)
{
    TDIBSurface img;
    MakeLayerSurface(img, 2, 2, 24, 3);
    S->PasteImageAsFloating(0, 1, 1, img, nullptr, NoPixelValue);
    Doc.DeleteLastUndo();
    S->CommitFloating();
    ASSERT_EQ(Doc.GetUndoCount(), 1);
    EXPECT_NE(dynamic_cast<TDrawUndo*>(Doc.GetLastUndo()), nullptr);
    EXPECT_EQ(Doc.GetLastUndo()->GetCaption(), "EditPaste");
    EXPECT_EQ(Surface(0).GetPixel(2, 2), img.GetPixel(1, 1));
    // Cancelling a paste leaves the layer as it was and the paste's own step, which holds
    // nothing to restore.
    S->PasteImageAsFloating(0, 4, 4, img, nullptr, NoPixelValue);
    const std::vector<uint32_t> now = Pixels(Surface(0));
    S->CancelFloating();
    EXPECT_EQ(Pixels(Surface(0)), now);
    ASSERT_EQ(Doc.GetUndoCount(), 2);
    EXPECT_EQ(dynamic_cast<TMoveUndo*>(Doc.GetLastUndo())->Before, nullptr);
    // An image file the layer cannot read changes nothing.
    EXPECT_FALSE(S->PasteFileAsFloating(0, "/nonexistent/image.png", 0, 0));
    EXPECT_EQ(Temporaries(), 0);
}

TEST_F(FloatingSelection, SwitchingOnWhenActiveCommitsNothing)
{
    SelectAndLift();
    MoveBy(1, 1);
    ASSERT_TRUE(S->SelectionActive);
    S->SetSelectionActive(true);
    EXPECT_EQ(Temporaries(), 1);
    S->SetSelectionActive(false);
    EXPECT_EQ(Temporaries(), 0);
    EXPECT_FALSE(S->FloatMoved);
    EXPECT_TRUE(S->Selection->Bounds.IsEmpty());
}

TEST_F(FloatingSelection, TextLayerCommitDrawsIntoTheLayerBelowWithADrawingStep)
{
    TBoxFont boxes;
    TFontEngine* previous = SetFontEngine(&boxes);
    TTextLayer* t = S->AddTextLayer(0);
    EXPECT_TRUE(S->SelectionActive);
    EXPECT_EQ(S->IndexOf(t), 1);
    // Empty text: nothing drawn, no step, the layer still goes.
    S->CommitFloating();
    EXPECT_EQ(Temporaries(), 0);
    EXPECT_EQ(Doc.GetUndoCount(), 0);
    EXPECT_EQ(Pixels(Surface(0)), Original);

    t = S->AddTextLayer(0);
    t->Text = "ab";
    t->Font.Name = "Box";
    t->Font.Height = -4;  // boxes 2 x 4
    t->Font.Color = 0x0000FF;
    t->Font.BorderColor = -1;
    t->Pitch = 1;
    t->SetLeft(1);
    t->SetTop(2);
    S->UpdateComposite();
    EXPECT_EQ(S->Selection->Bounds.Left, 1);
    S->CommitFloating();
    SetFontEngine(previous);
    EXPECT_EQ(Temporaries(), 0);
    ASSERT_EQ(Doc.GetUndoCount(), 1);
    EXPECT_EQ(Doc.GetLastUndo()->GetCaption(), "ToolText");
    // "a" at x 1..2, "b" one pixel of spacing later at 4..5, rows 2..5.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool box = y >= 2 && y < 6 && (x == 1 || x == 2 || x == 4 || x == 5);
            EXPECT_EQ(Surface(0).GetPixel(x, y), box ? 0x0000FFu : OriginalAt(x, y)) << x << "," << y;
        }
    EXPECT_EQ(TextToolFont.Pitch, 1);
    EXPECT_EQ(TextToolFont.Height, -4);
    TUndoChanges changes;
    Doc.Undo(changes);
    EXPECT_EQ(Pixels(Surface(0)), Original);
}

TEST_F(FloatingSelection, FailedTextCommitLeavesTheLayerTheHistoryAndTheTextAsTheyWere)
{
    TTextLayer* t = S->AddTextLayer(0);
    t->Text = "a";
    t->Font.Height = -8;
    t->Font.Border = MaxTextBorder + 1;  // refused by the text drawing
    t->Font.BorderColor = 0;
    S->Selection->Bounds = TRect{0, 0, 4, 4};
    EXPECT_THROW(S->CommitFloating(), EInvalidArgument);
    EXPECT_EQ(Doc.GetUndoCount(), 0);
    EXPECT_EQ(Pixels(Surface(0)), Original);
    EXPECT_EQ(S->GetTextLayer(), t);
}

}  // namespace
