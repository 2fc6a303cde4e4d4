// The command context over documents in the states the commands care about, the shared enable
// rules as a table over those states, and the guards' refusals with their messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "services/kvsettings.h"
#include "services/langs.h"
#include "tests/shell/edit_fixtures.h"

using namespace kvtest;

namespace {

const std::string LangDir = std::string(KORVELLE_TEST_DATA) + "/../../resources/lang";

// The window states the tables below run through. The numeric value appears in the failure traces,
// so the order matters when reading them.
enum TState { None, Minimised, Plain, LockedLayer, HiddenLayer, Selection, Floating, Text, Spline };

// Puts the window into the state; null where the main window sees no editable window.
TEditChild* MakeState(TFakeEdit& E, TState S)
{
    // Every state starts from a fresh TFakeEdit: one frame, current layer 0, nothing selected.
    // Each case changes only what sets it apart from Plain.
    TFastLayerList& l = E.Layers();
    switch (S) {
    case None:
    case Minimised: return nullptr;  // a minimised window is not editable
    case LockedLayer: l.GetLayer(0)->Lock = LockAll; break;
    case HiddenLayer: l.GetLayer(0)->Visible = false; break;
    case Selection:
        l.Selection->SelectRect(TRect{1, 1, 4, 4});
        // The rectangle and the active switch are set separately; this state has both, but its
        // pixels are still in the layer.
        l.SetSelectionActive(true);
        break;
    case Floating:
        l.Selection->SelectRect(TRect{1, 1, 4, 4});
        l.SetSelectionActive(true);
        // Floating is the Selection state plus a lift from layer 0, so the two differ only in this
        // step.
        l.LiftSelection(0, false, 0, false, false);
        break;
    case Text: l.AddTextLayer(0); break;
    case Spline: E.Spline = true; break;
    case Plain: break;
    }
    return &E;
}

// The language is loaded once for the suite, since the tests compare the English message texts and
// do not change them. LayerEditInvisibleLayer is a global setting that tests overwrite, so it is
// set to 0 on both sides of each test.
class ContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LangManager = std::make_unique<TLangManager>(LangDir); }
    static void TearDownTestSuite() { LangManager.reset(); }
    void SetUp() override { LayerEditInvisibleLayer = 0; }
    void TearDown() override { LayerEditInvisibleLayer = 0; }
};

}  // namespace

// Each digit is one flag or rule, in the order listed below. Without a window only NotSpline is
// set ("000100"), so just Every and NotSpline enable: "101000000". A text layer clears both
// ImageSelected and NotImageSelected, so neither of those rules holds. Locked and hidden layers
// give the same result as Plain, because refusing them is left to the guards.
TEST_F(ContextTest, FlagsAndSharedRulesByDocumentState)
{
    // Flags: editable window, ImageSelected, NotImageSelected, NotSpline, NotSplineChild, NotText.
    // Rules: Every, Child, NotSpline, NotSplineChild, NotText, ChildNotTextNotOver, ImageSelected,
    // NotImageSelected, Own.
    struct TCase {
        TState State;
        const char* Flags;
        // Selection and Floating have equal flags, "110111", yet differ in the sixth rule,
        // ChildNotTextNotOver, which is off once the selection floats. That rule therefore depends
        // on more than the six flags.
        const char* Rules;
    } cases[] = {
        {None, "000100", "101000000"},
        {Minimised, "000100", "101000000"},
        {Plain, "101111", "111111010"},
        {LockedLayer, "101111", "111111010"},
        {HiddenLayer, "101111", "111111010"},
        {Selection, "110111", "111111100"},
        {Floating, "110111", "111110100"},
        {Text, "100110", "111100000"},
        {Spline, "100000", "110000000"},
    };
    // The order must match the digits of the Rules strings. Own is last and is 0 in every state,
    // so IsEnabledBy does not enable such actions by itself.
    const TEnableRule rules[] = {TEnableRule::Every, TEnableRule::Child, TEnableRule::NotSpline,
                                 TEnableRule::NotSplineChild, TEnableRule::NotText, TEnableRule::ChildNotTextNotOver,
                                 TEnableRule::ImageSelected, TEnableRule::NotImageSelected, TEnableRule::Own};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.State));
        // Declared before the context, which keeps pointers into this window's document and must
        // not outlive it.
        TFakeEdit edit;
        TCommandContext ctx;
        RefreshContext(ctx, MakeState(edit, c.State));
        const std::string flags = std::string(ctx.ActiveEdit ? "1" : "0") + (ctx.ImageSelected ? "1" : "0") +
                                  (ctx.NotImageSelected ? "1" : "0") + (ctx.NotSpline ? "1" : "0") +
                                  (ctx.NotSplineChild ? "1" : "0") + (ctx.NotText ? "1" : "0");
        EXPECT_EQ(flags, c.Flags);
        std::string enabled;
        for (TEnableRule r : rules)
            enabled += IsEnabledBy(r, ctx) ? "1" : "0";
        EXPECT_EQ(enabled, c.Rules);
        // The window has a single frame and it is marked, so no state here makes a frame
        // deletable.
        EXPECT_FALSE(ctx.FrameDeletable);
        // Without an editable window the indexes are -1 and the pointers null; with one, the
        // pointers lead to the window's own document and layers, not to copies.
        if (!ctx.ActiveEdit) {
            EXPECT_EQ(ctx.CurFrameIndex, -1);
            EXPECT_EQ(ctx.CurLayerIndex, -1);
            EXPECT_EQ(ctx.ActiveFrames, nullptr);
            EXPECT_EQ(ctx.ActiveLayers, nullptr);
        } else {
            EXPECT_EQ(ctx.ActiveFrames, &edit.Doc);
            EXPECT_EQ(ctx.ActiveLayers, &edit.Layers());
        }
    }
}

// A frame is deletable when at least one cell stays unmarked: {true, false} passes, while {true,
// true} would leave nothing and fails, as does a lone marked frame.
TEST_F(ContextTest, FrameDeletableNeedsAnUnmarkedCellAmongSeveral)
{
    struct TCase {
        std::vector<bool> Marked;
        bool Deletable;
    } cases[] = {{{true}, false}, {{true, true}, false}, {{true, false}, true}, {{true, true, false}, true}};
    for (const TCase& c : cases) {
        TFakeEdit edit(int(c.Marked.size()));
        // Replaces the constructor's marking of the first cell only. The length must equal the
        // frame count, because IsFrameMarked indexes the vector without a check.
        edit.Marked = c.Marked;
        TCommandContext ctx;
        RefreshContext(ctx, &edit);
        EXPECT_EQ(ctx.FrameDeletable, c.Deletable) << c.Marked.size() << " frames";
    }
}

// The same context is refreshed twice, which shows that Handled is worked out anew on each refresh
// and does not stick after the drag has ended.
TEST_F(ContextTest, DraggingKeepsTheActionStates)
{
    TFakeEdit edit;
    edit.Dragging = true;
    TCommandContext ctx;
    RefreshContext(ctx, &edit);
    EXPECT_TRUE(ctx.Handled);
    edit.Dragging = false;
    RefreshContext(ctx, &edit);
    EXPECT_FALSE(ctx.Handled);
}

// Only LockAll refuses; LockTransparent passes, even with a floating selection. With Show false
// the guard still refuses and merely leaves out the message.
TEST_F(ContextTest, LockedLayerGuard)
{
    struct TCase {
        uint8_t Lock;
        TState State;  // Plain, Selection (active, nothing lifted) or Floating above the layer
        bool Show;
        bool Refused;
    } cases[] = {
        {LockNone, Plain, true, false},       {LockTransparent, Plain, true, false},
        {LockAll, Plain, true, true},         {LockAll, Plain, false, true},
        {LockAll, Floating, true, true},      {LockTransparent, Floating, true, false},
        // A selection that has not been lifted yet: a lift would cut the locked layer.
        {LockAll, Selection, true, true},     {LockNone, Selection, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "lock " << int(c.Lock) << " state " << int(c.State));
        TRecordingBoxes boxes;
        TFakeEdit edit;
        // The state is built before the lock is set, so the lift for Floating runs on the layer as
        // it was created and the lock under test meets only the guard.
        TEditChild* child = MakeState(edit, c.State);
        edit.Layers().GetLayer(0)->Lock = c.Lock;
        TCommandContext ctx;
        RefreshContext(ctx, child);
        std::vector<std::string> order;
        // The callback records how many boxes had been shown when it ran. "refuse:0" therefore
        // proves that it is called before the message, which a caller needs if it must undo
        // something first.
        const bool refused = CheckLayerLocked(ctx, c.Show, [&] { order.push_back("refuse:" + std::to_string(boxes.Shown.size())); });
        EXPECT_EQ(refused, c.Refused);
        if (c.Refused) {
            // Stops the test here if the callback did not run exactly once, so that order[0] below
            // exists.
            ASSERT_EQ(order.size(), 1u);
            EXPECT_EQ(order[0], "refuse:0");  // before the message
        }
        ASSERT_EQ(boxes.Shown.size(), c.Refused && c.Show ? 1u : 0u);
        if (!boxes.Shown.empty()) {
            EXPECT_EQ(boxes.Shown[0].Text, "The layer is locked.");
            EXPECT_EQ(boxes.Shown[0].Caption, "Korvelle");
            EXPECT_EQ(boxes.Shown[0].Type, TMsgDlgType::Information);
        }
    }
}

// The current frame stays 0 while the lock is put on frame 1, so a guard that looked only at the
// current layers would miss it.
TEST_F(ContextTest, FramesLockedGuardLooksAtEveryFrame)
{
    TRecordingBoxes boxes;
    TFakeEdit edit(2);
    TCommandContext ctx;
    RefreshContext(ctx, &edit);
    EXPECT_FALSE(CheckFramesLocked(ctx, true));
    edit.Doc.PeekFrame(1)->Layers->GetLayer(0)->Lock = LockTransparent;
    EXPECT_FALSE(CheckFramesLocked(ctx, true));
    edit.Doc.PeekFrame(1)->Layers->GetLayer(0)->Lock = LockAll;
    EXPECT_TRUE(CheckFramesLocked(ctx, true));
    // One box after three calls: the two that passed showed nothing.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "The layer is locked.");
}

// Setting 0 refuses a hidden layer, 2 asks, and other values allow it. Where the caller may not
// ask, setting 2 refuses with the plain message, and the prepared mrOk answer plays no part.
TEST_F(ContextTest, InvisibleLayerGuardBySetting)
{
    struct TCase {
        uint8_t Setting;
        bool Visible;
        bool MayAsk;
        int Answer;
        bool Refused;
        const char* Box;  // the one box shown, "" none
    } cases[] = {
        {0, true, true, mrOk, false, ""},
        {0, false, true, mrOk, true, "The layer is hidden."},
        {1, false, true, mrOk, false, ""},
        {5, false, true, mrOk, false, ""},  // any other value allows, as 1 does
        {2, false, true, mrOk, false, "The layer you are editing is hidden. Continue?"},
        {2, false, true, mrCancel, true, "The layer you are editing is hidden. Continue?"},
        {2, false, false, mrOk, true, "The layer is hidden."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << int(c.Setting) << " ask " << c.MayAsk);
        LayerEditInvisibleLayer = c.Setting;
        TRecordingBoxes boxes;
        boxes.Answer = c.Answer;
        TFakeEdit edit;
        edit.Layers().GetLayer(0)->Visible = c.Visible;
        TCommandContext ctx;
        RefreshContext(ctx, &edit);
        EXPECT_EQ(CheckLayerInvisible(ctx, true, c.MayAsk), c.Refused);
        // Tests the first character, so an empty string means that no box is expected.
        if (*c.Box) {
            ASSERT_EQ(boxes.Shown.size(), 1u);
            EXPECT_EQ(boxes.Shown[0].Text, c.Box);
            // The question and the refusal differ in type and caption, so the type decides which
            // caption to expect; only the question has its buttons checked.
            const bool question = boxes.Shown[0].Type == TMsgDlgType::Confirmation;
            EXPECT_EQ(boxes.Shown[0].Caption, question ? "Korvelle Portable" : "Korvelle");
            if (question) {
                EXPECT_EQ(boxes.Shown[0].Buttons, mbOKCancel);
            }
        } else {
            EXPECT_TRUE(boxes.Shown.empty());
        }
    }
}

// The user is asked only when the setting is 2 and a layer is hidden. Yes and No both continue and
// differ in editHidden; Cancel returns false. Settings 1 and 0 answer yes and no without a box.
TEST_F(ContextTest, AskEditInvisibleLayers)
{
    struct TCase {
        uint8_t Setting;
        bool Hidden;
        int Answer;
        bool Result;
        bool EditHidden;
        bool Asked;
    } cases[] = {
        {1, true, mrYes, true, true, false},   {0, true, mrYes, true, false, false},
        {2, false, mrYes, true, false, false}, {2, true, mrYes, true, true, true},
        {2, true, mrNo, true, false, true},    {2, true, mrCancel, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << int(c.Setting) << " answer " << c.Answer);
        LayerEditInvisibleLayer = c.Setting;
        TRecordingBoxes boxes;
        boxes.Answer = c.Answer;
        TFakeEdit edit;
        edit.Layers().AddLayer(true, false);
        // The hidden layer has index 1 while the current one is 0, so the function must look
        // beyond the current layer.
        edit.Layers().GetLayer(1)->Visible = !c.Hidden;
        TCommandContext ctx;
        RefreshContext(ctx, &edit);
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // the variable untouched.
        bool editHidden = !c.EditHidden;
        EXPECT_EQ(AskEditInvisibleLayers(ctx, editHidden), c.Result);
        // After Cancel the value of editHidden is left unchecked, since the command does not go
        // on.
        if (c.Result) {
            EXPECT_EQ(editHidden, c.EditHidden);
        }
        ASSERT_EQ(boxes.Shown.size(), c.Asked ? 1u : 0u);
        if (c.Asked) {
            EXPECT_EQ(boxes.Shown[0].Text, "Choose what happens when a hidden layer is edited.");
            EXPECT_EQ(boxes.Shown[0].Buttons, mbYesNoCancel);
        }
    }
}

TEST_F(ContextTest, WithoutAUserBoxesTakeTheirDefault)
{
    // No dialogs installed and no user: the question is answered by its default, Cancel.
    SetNonInteractive(true);
    // Setting 2 with a hidden layer is the case that asks, so the outcome depends on the default
    // answer.
    LayerEditInvisibleLayer = 2;
    TFakeEdit edit;
    edit.Layers().GetLayer(0)->Visible = false;
    TCommandContext ctx;
    RefreshContext(ctx, &edit);
    // Capturing must begin before the guard runs, because the unanswered question is written to
    // stderr as its caption, a colon and the text.
    testing::internal::CaptureStderr();
    // True means refused, the same result as a user's Cancel in the table for this guard.
    EXPECT_TRUE(CheckLayerInvisible(ctx, true, true));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Korvelle Portable: The layer you are editing is hidden. Continue?\n");
}
