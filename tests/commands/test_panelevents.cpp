// The layer and frame panels' handlers on documents: each change with its undo and redo (the
// document's native bytes before equal those after undo), merged button clicks, the
// switched-off opacity, the same-name rule, refusals that leave the document unchanged, and
// the rows chosen after a frame switch, the strip's drag rule and what a drag out of the panels makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "commands/panelevents.h"
#include "document/cgs_undos.h"
#include "editor/doclife.h"
#include "platform/classes.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "tests/document/doc_fixtures.h"

using namespace kv;

namespace {

// There is no check on the numbers, so frame F and layer N must exist. The cases that ask for
// missing rows pass the numbers to the handlers and not through here.
TCustomLayer& Layer(TFrameList& D, int F, int N) { return *D.GetFrame(F)->Layers->GetRealLayer(N); }

std::string Names(TFrameList& D, int F)
{
    // Names run from layer 0 upwards with a comma between them, so a whole order can be compared
    // as one string such as B,C,A.
    std::string s;
    const TFastLayerList& l = *D.GetFrame(F)->Layers;
    for (int n = 0; n < l.GetRealCount(); ++n)
        s += l.GetRealLayer(n)->Name + (n + 1 < l.GetRealCount() ? "," : "");
    return s;
}

// The same for the frames. The fixture names them F0, F1 and so on by their first position, so the
// string shows where each one went.
std::string FrameNames(TFrameList& D)
{
    std::string s;
    for (int f = 0; f < D.GetCount(); ++f)
        s += D.GetFrame(f)->Name + (f + 1 < D.GetCount() ? "," : "");
    return s;
}

}  // namespace

// Each change: pushed once, undo gives the bytes before, redo the bytes after.
TEST(PanelEvents, ChangesUndoAndRedo)
{
    // Check turns the state a case is about into a string. It is used twice, after the change and
    // after the redo, against the same Expected.
    struct TCase {
        const char* Name;
        std::function<bool(TFrameList&)> Run;
        std::function<std::string(TFrameList&)> Check;  // what the change shows
        const char* Expected;
    };
    const TCase cases[] = {
        {"layer order", [](TFrameList& D) { return LayerOrderChange(D, 0, 0, 2); },
         [](TFrameList& D) { return Names(D, 0); }, "B,C,A"},
        {"show", [](TFrameList& D) { return LayerShowClick(D, 0, 1, -1, true, false); },
         [](TFrameList& D) { return std::to_string(Layer(D, 0, 1).Visible); }, "0"},
        {"show same name", [](TFrameList& D) { return LayerShowClick(D, 0, 1, -1, true, true); },
         [](TFrameList& D) {
             // The layers named B sit at 1, 0 and 1 in the three frames and must all be hidden.
             // The fourth digit is layer A of the last frame, which has another name and must stay
             // shown, hence 0001.
             return std::to_string(Layer(D, 0, 1).Visible) + std::to_string(Layer(D, 1, 0).Visible) +
                    std::to_string(Layer(D, 2, 1).Visible) + std::to_string(Layer(D, 2, 0).Visible);
         },
         "0001"},
        {"lock", [](TFrameList& D) { return LayerLockClick(D, 0, 2, 1, false); },
         [](TFrameList& D) { return std::to_string(Layer(D, 0, 2).Lock); }, "1"},
        {"lock same name", [](TFrameList& D) { return LayerLockClick(D, 0, 1, 2, true); },
         [](TFrameList& D) {
             // B is locked with state 2 in each frame, although it is at another index in the
             // middle one.
             return std::to_string(Layer(D, 0, 1).Lock) + std::to_string(Layer(D, 1, 0).Lock) +
                    std::to_string(Layer(D, 2, 1).Lock);
         },
         "222"},
        {"frame order", [](TFrameList& D) {
             // The handler also reports where the active frame and the marks ended up. Frame 0 is
             // dropped on 2 and both must follow it there.
             int active = 0;
             std::vector<int> marked;
             return FrameOrderChanged(D, {0}, 2, active, marked) && active == 2 && marked == std::vector<int>{2};
         },
         FrameNames, "F1,F2,F0"},
        {"frame block", [](TFrameList& D) {
             // A block moves as a whole: frames 1 and 2 go to 0 and 1 in their old order, and the
             // active frame 1 becomes 0.
             int active = 1;
             std::vector<int> marked;
             return FrameOrderChanged(D, {1, 2}, 0, active, marked) && active == 0 &&
                    marked == std::vector<int>{0, 1};
         },
         FrameNames, "F1,F2,F0"},
        {"layer to frame", [](TFrameList& D) { return FrameDropLayer(D, 0, 1, 2); },
         [](TFrameList& D) { return Names(D, 2); }, "A,B,B"},
    };
    for (const TCase& c : cases) {
        TFrameList d;
        // B is at different indices in the frames, so a handler that went by index instead of by
        // name would fail the same-name cases.
        kvtest::MakeNamedLayers(d, {{"A", "B", "C"}, {"B", "X"}, {"A", "B"}});
        // Makes sure this B is shown beforehand, so that the 0 expected for it in the same-name
        // case comes from the click. Done before the bytes are taken and without an undo step.
        Layer(d, 2, 1).SetVisible(true);
        const std::string before = kvtest::NativeBytes(d);
        ASSERT_TRUE(c.Run(d)) << c.Name;
        EXPECT_EQ(c.Check(d), c.Expected) << c.Name;
        // One step even where layers in three frames change, so one undo takes the whole click
        // back.
        EXPECT_EQ(d.GetUndoCount(), 1) << c.Name;
        kvtest::ExpectUndoThenRedo(d, before, c.Name);
        // The document stands in its redone state now, which must show the same as the first run.
        EXPECT_EQ(c.Check(d), c.Expected) << c.Name;
    }
}

// Refused events leave the document and its history as they were.
TEST(PanelEvents, RefusalsChangeNothing)
{
    struct TCase {
        const char* Name;
        std::function<bool(TFrameList&)> Run;
    };
    const TCase cases[] = {
        {"order onto itself", [](TFrameList& D) { return LayerOrderChange(D, 0, 1, 1); }},
        {"order of a missing row", [](TFrameList& D) { return LayerOrderChange(D, 0, 0, 7); }},
        {"order in a missing frame", [](TFrameList& D) { return LayerOrderChange(D, 9, 0, 1); }},
        {"order in selection mode",
         [](TFrameList& D) {
             // The field is set directly, which only raises the flag; there is no real selection
             // behind it. The loop below lowers it again.
             D.GetFrame(0)->Layers->SelectionActive = true;
             return LayerOrderChange(D, 0, 0, 1);
         }},
        {"show of a missing row", [](TFrameList& D) { return LayerShowClick(D, 0, 5, -1, true, false); }},
        {"lock state out of range", [](TFrameList& D) { return LayerLockClick(D, 0, 0, 3, false); }},
        {"alpha at opacity 255", [](TFrameList& D) { return LayerAlphaClick(D, 0, 0, false); }},
        {"alpha at opacity 0",
         [](TFrameList& D) {
             // Written straight to the field, so no undo step arises and the count of 0 stays
             // meaningful.
             static_cast<TFastLayer&>(Layer(D, 0, 0)).Alpha = 0;
             return LayerAlphaClick(D, 0, 0, false);
         }},
        {"alpha of a locked layer",
         [](TFrameList& D) {
             // The opacity is still 255 here as well; the loop puts the lock back before
             // comparing.
             Layer(D, 0, 0).Lock = LockAll;
             return LayerAlphaClick(D, 0, 0, true);
         }},
        {"frame move onto a moved frame",
         [](TFrameList& D) {
             // The target is itself one of the frames to be moved, so there is no place to put the
             // block.
             int a = 0;
             std::vector<int> m;
             return FrameOrderChanged(D, {0, 1}, 1, a, m);
         }},
        {"frame move of a missing frame",
         [](TFrameList& D) {
             // One missing frame among the marks refuses the whole move; frame 0 is not moved
             // alone.
             int a = 0;
             std::vector<int> m;
             return FrameOrderChanged(D, {0, 5}, 2, a, m);
         }},
        {"frame move, marks out of order",
         [](TFrameList& D) {
             // The marks must come in ascending order. The same two frames as {0, 1} would be a
             // proper block.
             int a = 0;
             std::vector<int> m;
             return FrameOrderChanged(D, {1, 0}, 2, a, m);
         }},
        {"layer onto its own frame", [](TFrameList& D) { return FrameDropLayer(D, 0, 0, 0); }},
        {"layer onto a missing frame", [](TFrameList& D) { return FrameDropLayer(D, 0, 0, 3); }},
        {"missing layer onto a frame", [](TFrameList& D) { return FrameDropLayer(D, 0, 4, 1); }},
    };
    for (const TCase& c : cases) {
        TFrameList d;
        kvtest::MakeNamedLayers(d, {{"A", "B"}, {"A"}, {"A"}});
        // Taken before the case runs, that is before the case itself sets any flag, lock or
        // opacity.
        const std::string before = kvtest::NativeBytes(d);
        EXPECT_FALSE(c.Run(d)) << c.Name;
        // Some cases had to alter the document to provoke the refusal. These three lines put back
        // the starting values, so that any difference in the bytes comes from the handler alone.
        d.GetFrame(0)->Layers->SelectionActive = false;
        Layer(d, 0, 0).Lock = LockNone;
        static_cast<TFastLayer&>(Layer(d, 0, 0)).Alpha = 255;
        EXPECT_EQ(d.GetUndoCount(), 0) << c.Name;
        EXPECT_EQ(kvtest::NativeBytes(d), before) << c.Name;
    }
}

TEST(PanelEvents, ShowClicksMergeIntoOneStep)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A", "B"}});
    const std::string before = kvtest::NativeBytes(d);
    // Holds the state before each click, as the handler expects. The three clicks hide, show and
    // hide again, so the layer ends up hidden.
    bool shown = true;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(LayerShowClick(d, 0, 1, -1, shown, false));
        shown = !shown;
    }
    EXPECT_EQ(d.GetUndoCount(), 1);
    EXPECT_FALSE(Layer(d, 0, 1).Visible);  // the last state
    TUndoChanges changes = 0;
    // A single undo skips the states in between and goes back to before the first click.
    d.Undo(changes);
    EXPECT_EQ(kvtest::NativeBytes(d), before);
    // After an undo the next click does not merge into the undone step.
    ASSERT_TRUE(LayerShowClick(d, 0, 1, -1, true, false));
    // The undone step is dropped when the new one is pushed, so the count is 1 again and not 2;
    // the position shows that the new step is applied.
    EXPECT_EQ(d.GetUndoCount(), 1);
    EXPECT_EQ(d.UndoPosition, 1);
    // Another layer is another step.
    ASSERT_TRUE(LayerShowClick(d, 0, 0, -1, true, false));
    EXPECT_EQ(d.GetUndoCount(), 2);
}

TEST(PanelEvents, AlphaButtonSwitchesTheOpacityOffAndOn)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A", "B"}});
    // The cast is unchecked and relies on the fixture making layers of this type.
    TFastLayer& b = static_cast<TFastLayer&>(Layer(d, 0, 1));
    b.SetAlpha(128);
    ASSERT_TRUE(GetAlphaMark(b));
    ASSERT_TRUE(LayerAlphaClick(d, 0, 1, true));
    // Switched off means negated: the amount 128 is kept in the number and can be brought back. A
    // value of 0 has no negative to mark it with.
    EXPECT_EQ(b.GetAlpha(), -128);
    EXPECT_FALSE(GetAlphaMark(b));
    // Drawn as if opaque: the composite shows the layer's own colour.
    d.GetFrame(0)->Layers->UpdateComposite();
    EXPECT_EQ(d.GetFrame(0)->Layers->Base->Surface->GetPixel(1, 1), b.GetSurface()->GetPixel(1, 1));
    // The opacity survives the native format.
    TMemoryStream m;
    d.SaveToStream(m);
    // Writing left the position at the end, so it has to go back to the start before loading.
    m.SetPosition(0);
    TFrameList back;
    int ct = 0, cl = 0, count = 0;
    back.LoadFromStream(m, ct, {}, cl, count, false);
    EXPECT_EQ(back.GetFrame(0)->Layers->GetRealLayer(1)->GetAlpha(), -128);
    // A second click gives the opacity back, merged into the first step.
    ASSERT_TRUE(LayerAlphaClick(d, 0, 1, false));
    // The sign is turned back, so the user gets the earlier 128 and not full opacity.
    EXPECT_EQ(b.GetAlpha(), 128);
    EXPECT_EQ(d.GetUndoCount(), 1);
    // With an alpha plane the button switches the channel.
    TFastLayer& a = static_cast<TFastLayer&>(Layer(d, 0, 0));
    // The plane has to exist before the channel is switched on. From then on the button changes
    // AlphaOn on this layer.
    a.GetSurface()->CreateAlphaPlane();
    a.SetAlphaOn(true);
    ASSERT_TRUE(LayerAlphaClick(d, 0, 0, true));
    EXPECT_FALSE(a.AlphaOn);
}

TEST(PanelEvents, LayerActivationWithFloatingContent)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A", "B", "C"}});
    TFastLayerList& s = *d.GetFrame(0)->Layers;
    // Nothing floats: every target is taken.
    Layer(d, 0, 0).SetVisible(false);
    EXPECT_TRUE(LayerActiveChangeAllowed(&s, 0));
    // A pasted selection floats above layer 2: hidden and locked targets refuse.
    TDIBSurface image;
    image.SetSize(2, 2, 24);
    // The list also holds floating content, so the number of a real layer is turned into its list
    // index first. The pasted image becomes a floating selection, which the next line makes sure
    // of.
    s.PasteImageAsFloating(s.IndexOfRealLayer(2), 0, 0, image, nullptr, NoPixelValue);
    ASSERT_TRUE(s.SelectionActive);
    Layer(d, 0, 1).Lock = LockAll;
    // A global setting shared by all tests of the program, so its value is kept and put back after
    // the loop.
    const int saved = LayerEditInvisibleLayer;
    struct TCase {
        int Setting, Target;
        bool Allowed;
    };
    // Layer 0 is hidden, 1 is locked, 2 is neither. The hidden one is allowed under setting 1
    // only, the locked one is refused under 1 as well as 0, and a row that does not exist is
    // refused.
    const TCase cases[] = {{0, 0, false}, {2, 0, false}, {1, 0, true}, {1, 1, false}, {0, 1, false}, {0, 2, true},
                           {0, 9, false}};
    for (const TCase& c : cases) {
        LayerEditInvisibleLayer = c.Setting;
        // EXPECT and not ASSERT, so a failing case still reaches the line that restores the
        // setting.
        EXPECT_EQ(LayerActiveChangeAllowed(&s, c.Target), c.Allowed) << c.Setting << " " << c.Target;
    }
    LayerEditInvisibleLayer = saved;
    // After the switch the floating content is committed.
    TPanelHost host;
    EXPECT_TRUE(LayerActiveChanged(d, 0, 2, host));
    // A negative index means that no floating layer is left in the list.
    EXPECT_LT(s.IndexOfFloating(0), 0);
}

TEST(PanelEvents, RowAfterFrameSwitch)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A", "B", "C"}, {"C", "A"}, {"X"}});
    // Name and Remembered describe the row that was current in the frame being left; Expected is
    // the row in the frame entered.
    struct TCase {
        int Frame;
        const char* Name;
        int Remembered, Expected;
    };
    // The name goes before the index: C with a remembered 2 gives row 0, where the index alone
    // would be limited to 1.
    const TCase cases[] = {
        {1, "A", 0, 1},  // the same name at another index
        {1, "C", 2, 0},
        {1, "Z", 2, 1},  // no such name: the index limited to the last row
        {1, "Z", 0, 0},
        {2, "A", 2, 0},
        {0, "", 5, 2},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ChooseRowAfterFrameSwitch(*d.GetFrame(c.Frame)->Layers, c.Name, c.Remembered), c.Expected)
            << c.Frame << " " << c.Name;
}

TEST(PanelEvents, AFrameSwitchFreesTheOverLayerLeftAndChoosesTheRowOfTheNewFrame)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A", "B", "C"}, {"C", "A"}});
    // A plain pointer to a list that the frame still owns. It stays valid because no frame is
    // deleted in this test.
    TFastLayerList* left = d.GetFrame(0)->Layers.get();
    // GetOverLayer creates the layer if there is none, while PeekOverLayer only looks, so the
    // checks use the latter.
    left->GetOverLayer();
    ASSERT_NE(left->PeekOverLayer(), nullptr);
    // A value no row can have, so that an untouched result can be told from a chosen row 0.
    int row = -7;
    // An index the document lacks: only the over layer goes.
    EXPECT_FALSE(SwitchFrame(d, left, 2, "A", 0, row));
    EXPECT_EQ(left->PeekOverLayer(), nullptr);
    EXPECT_EQ(row, -7);
    EXPECT_EQ(d.GetActiveIndex(), 0);
    // With no list to leave and an index below zero the call must still return quietly.
    EXPECT_FALSE(SwitchFrame(d, nullptr, -1, "A", 0, row));
    // The frame becomes the active one; the row of the same name is chosen.
    EXPECT_TRUE(SwitchFrame(d, left, 1, "A", 0, row));
    EXPECT_EQ(d.GetActiveIndex(), 1);
    EXPECT_EQ(row, 1);
    // No row is named Z in frame 0, so the remembered 5 is limited to the last of its three rows,
    // 2.
    EXPECT_TRUE(SwitchFrame(d, d.GetFrame(1)->Layers.get(), 0, "Z", 5, row));
    EXPECT_EQ(d.GetActiveIndex(), 0);
    EXPECT_EQ(row, 2);
}

TEST(PanelEvents, TheStripTakesADragOverItOutsideTheMarkedBlockAndNotInSelectionMode)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A"}, {"A"}, {"A"}, {"A"}, {"A"}});
    struct TCase {
        TDragSource Source;
        std::vector<int> Marked;
        int At;
        bool Allowed;
    };
    // The blocked area runs from the first to the last mark: with 1 and 3 marked, 2 is refused
    // although it is not marked itself. Positions beside the frames, -1 and 9, are allowed, as is
    // a single marked frame over itself. A dragged layer row ignores the marks.
    const TCase cases[] = {
        {TDragSource::FrameCell, {1, 2, 3}, 2, false}, {TDragSource::FrameCell, {1, 2, 3}, 0, true},
        {TDragSource::FrameCell, {1, 2, 3}, 4, true},  {TDragSource::FrameCell, {1, 3}, 2, false},
        {TDragSource::FrameCell, {1, 2}, -1, true},    {TDragSource::FrameCell, {1, 2}, 9, true},
        {TDragSource::FrameCell, {1}, 1, true},        {TDragSource::LayerRow, {1, 2, 3}, 2, true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FrameStripDragAllowed(d, 0, c.Source, c.Marked, c.At), c.Allowed) << c.At;
    EXPECT_FALSE(FrameStripDragAllowed(d, 5, TDragSource::LayerRow, {}, 0));  // no such frame
    // The flag is on the frame named in the call, and both kinds of drag are then refused.
    d.GetFrame(0)->Layers->SelectionActive = true;
    EXPECT_FALSE(FrameStripDragAllowed(d, 0, TDragSource::LayerRow, {}, 0));
    EXPECT_FALSE(FrameStripDragAllowed(d, 0, TDragSource::FrameCell, {}, 0));
}

TEST(PanelEvents, ADragOutMakesAnImageOnlyWhileItNamesTheShownWindowsCurrentFrameAndRow)
{
    // A drag remembers where it began. Frame and row are compared with what is current at the
    // drop, and SameWindow tells whether the same window is still shown.
    struct TCase {
        TDragSource Kind;
        bool SameWindow;
        int DragFrame, CurFrame, DragRow, CurRow;
        TDragOut Result;
    };
    // For a frame the rows do not matter: row 3 against 0 still makes an image. For a layer both
    // frame and row must agree.
    const TCase cases[] = {
        {TDragSource::LayerRow, true, 1, 1, 2, 2, TDragOut::LayerToImage},
        {TDragSource::LayerRow, true, 1, 1, 2, 0, TDragOut::Nothing},  // another row became current
        {TDragSource::LayerRow, true, 1, 0, 2, 2, TDragOut::Nothing},  // another frame
        {TDragSource::LayerRow, false, 1, 1, 2, 2, TDragOut::Nothing},  // the window closed or another shows
        {TDragSource::FrameCell, true, 1, 1, 3, 0, TDragOut::FrameToImage},
        {TDragSource::FrameCell, true, 1, 2, 1, 1, TDragOut::Nothing},
        {TDragSource::FrameCell, false, 1, 1, 1, 1, TDragOut::Nothing},
        {TDragSource::None, true, 1, 1, 1, 1, TDragOut::Nothing},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DragOutResult(c.Kind, c.SameWindow, c.DragFrame, c.CurFrame, c.DragRow, c.CurRow), c.Result)
            << int(c.Kind) << c.SameWindow << c.DragFrame << c.CurFrame << c.DragRow << c.CurRow;
}

TEST(PanelEvents, FrameDragRules)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A"}, {"A"}, {"A"}, {"A"}, {"A"}});
    struct TCase {
        std::vector<int> Marked;
        int Target;
        bool Allowed;
    };
    // The drop is stricter than the drag over the strip: frame 7 does not exist and is refused,
    // while the strip lets a drag pass outside its cells.
    const TCase cases[] = {
        {{1, 2, 3}, 2, false}, {{1, 2, 3}, 0, true}, {{1, 2, 3}, 4, true}, {{1, 3}, 2, false},
        {{1}, 3, true},        {{1}, 7, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FrameOrderAllowed(d, 0, c.Marked, c.Target), c.Allowed) << c.Target;
    d.GetFrame(0)->Layers->SelectionActive = true;
    // The same move of frame 1 to 3 was allowed in the table above, so only the selection can be
    // the cause.
    EXPECT_FALSE(FrameOrderAllowed(d, 0, {1}, 3));
    // Lowered again so that the trash checks below are not affected by it.
    d.GetFrame(0)->Layers->SelectionActive = false;
    // The trash takes a layer when more than one row is left and it is not locked.
    EXPECT_TRUE(LayerDustAccepts(&d, 0, 0, 2));
    // The row count is taken from the argument. The frame really has one layer, yet the call with
    // 2 was accepted.
    EXPECT_FALSE(LayerDustAccepts(&d, 0, 0, 1));
    EXPECT_FALSE(LayerDustAccepts(nullptr, 0, 0, 2));
    Layer(d, 0, 0).Lock = LockAll;
    EXPECT_FALSE(LayerDustAccepts(&d, 0, 0, 2));
    EXPECT_TRUE(FrameDustAccepts(&d, true, 2));
    // The last frame has to stay. As with the layers, the count passed in decides, not the five
    // frames of the document.
    EXPECT_FALSE(FrameDustAccepts(&d, true, 1));
    EXPECT_FALSE(FrameDustAccepts(&d, false, 2));
}

TEST(PanelEvents, SelectionFollowsTheFrameSwitch)
{
    TFrameList d;
    d.SyncPal = false;
    kvtest::MakeNamedLayers(d, {{"A"}, {"A"}});
    TFastLayerList& s0 = *d.GetFrame(0)->Layers;
    // The area is chosen first and the selection switched on afterwards. The rectangle covers 2 x
    // 1 pixels, since right and bottom lie outside it.
    s0.Selection->SelectRect(TRect{1, 1, 3, 2});
    s0.SetSelectionActive(true);
    TPanelHost host;
    // Starts with equal edges, which is an empty rectangle although its numbers are not zero; the
    // switch must leave it empty.
    TRect carry{1, 1, 1, 1};
    FrameActiveChange(d, 0, 1, host, carry);
    EXPECT_TRUE(carry.IsEmpty());
    // The selection moves and is not doubled: it ends in the frame left and appears in the one
    // entered with the same bounds.
    EXPECT_FALSE(s0.SelectionActive);
    EXPECT_TRUE(d.GetFrame(1)->Layers->SelectionActive);
    EXPECT_EQ(d.GetFrame(1)->Layers->Selection->Bounds, (TRect{1, 1, 3, 2}));
}

TEST(PanelEvents, Thumbnails)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A"}});
    TCustomLayer& a = Layer(d, 0, 0);
    a.GetSurface()->SetPixel(0, 0, 0xFF0000);
    TDIBSurface thumb;
    // Exactly twice the picture in both directions, so each thumbnail pixel comes from one source
    // pixel and no rounding enters the comparison.
    thumb.SetSize(8, 6, 24);
    DrawLayerThumbnail(a, thumb);
    // 4 x 3 stretched to 8 x 6: each pixel becomes 2 x 2.
    EXPECT_EQ(thumb.GetPixel(1, 1), 0xFF0000u);
    // Position 2, 2 halves to 1, 1 in the source, the first pixel of the next 2 x 2 group.
    EXPECT_EQ(thumb.GetPixel(2, 2), a.GetSurface()->GetPixel(1, 1));
    // The pixel was written straight to the layer's surface, which does not tell the frame's
    // composite. Marking it dirty makes the thumbnail show the new pixel.
    d.GetFrame(0)->Layers->SetDirty();
    ASSERT_TRUE(DrawFrameThumbnail(d, 0, thumb));
    EXPECT_EQ(thumb.GetPixel(0, 0), 0xFF0000u);
    // The document has one frame, so index 1 is refused.
    EXPECT_FALSE(DrawFrameThumbnail(d, 1, thumb));
    const TLayerRowState st = GetLayerRowState(a);
    EXPECT_EQ(st.Caption, "A");
    EXPECT_TRUE(st.Shown);
    EXPECT_FALSE(st.AlphaMark);
}

// A layer or frame dragged out with Shift is deleted from its document after its copy is taken:
// the new image holds the copy, with the source's background and the frame's transparent colour.
TEST(PanelEvents, ALayerOrFrameTakenOutMakesANewImageThatOutlivesTheOriginal)
{
    TFrameList source;
    kvtest::MakeNamedLayers(source, {{"A", "B"}, {"C"}});
    // Two values unlike each other and unlike plain black or white, so that finding them in the
    // new image shows they were carried over.
    source.BGColor = 0x123456;
    source.GetFrame(0)->TransColor = 0x102030;
    TDocLifeHost host;

    TLayerToImage layer;
    ASSERT_TRUE(TakeLayerToImage(source, *source.GetFrame(0)->Layers, 1, layer));
    // Read while the layer still exists; after the deletion there is nothing left to compare with.
    const uint32_t layerPixel = Layer(source, 0, 1).GetSurface()->GetPixel(2, 1);
    // Deleted before the new image is built, so the image can only be made from what was taken
    // into layer.
    source.GetFrame(0)->Layers->DeleteLayer(1);
    TFrameList fromLayer;
    TDocLife lifeA(host);
    // The document is declared before the object that points at it, so it is also destroyed after
    // it.
    lifeA.Document = &fromLayer;
    NewImageFromLayer(lifeA, layer);
    ASSERT_EQ(fromLayer.GetCount(), 1);
    EXPECT_EQ(Names(fromLayer, 0), "B");
    EXPECT_EQ(Layer(fromLayer, 0, 0).GetSurface()->GetPixel(2, 1), layerPixel);
    EXPECT_EQ(fromLayer.BGColor, TColor(0x123456));
    EXPECT_EQ(fromLayer.GetFrame(0)->TransColor, 0x102030);

    TFrameToImage frame;
    ASSERT_TRUE(TakeFrameToImage(source, 1, frame));
    const uint32_t framePixel = Layer(source, 1, 0).GetSurface()->GetPixel(0, 0);
    // The same order for the frame: taken, its pixel noted, deleted, and only then used for the
    // new image.
    source.DeleteFrame(1);
    TFrameList fromFrame;
    TDocLife lifeB(host);
    lifeB.Document = &fromFrame;
    NewImageFromFrame(lifeB, frame);
    ASSERT_EQ(fromFrame.GetCount(), 1);
    // The name comes along with the frame: it is still F1 although it is now the first frame of
    // its document.
    EXPECT_EQ(FrameNames(fromFrame), "F1");
    EXPECT_EQ(Names(fromFrame, 0), "C");
    EXPECT_EQ(Layer(fromFrame, 0, 0).GetSurface()->GetPixel(0, 0), framePixel);
    EXPECT_EQ(fromFrame.BGColor, TColor(0x123456));

    // Rows and frames the document lacks give nothing.
    TLayerToImage none;
    // Asked after the deletions, when the source has one frame with one layer left; row 5 and
    // frame 3 were missing from the start.
    EXPECT_FALSE(TakeLayerToImage(source, *source.GetFrame(0)->Layers, 5, none));
    TFrameToImage noFrame;
    EXPECT_FALSE(TakeFrameToImage(source, 3, noFrame));
}
