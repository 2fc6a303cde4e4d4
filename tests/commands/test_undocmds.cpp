// Undo, Redo and their grouped forms, moves through the history list, and the refresh that each
// change set names, in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/undocmds.h"
#include "document/cgs.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "tests/shell/edit_fixtures.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

// A step that changes nothing but reports a change set.
class TMarkUndo : public TCustomUndo {
public:
    // Hands D to the base class and keeps a fixed caption and change set, which GetCaption and
    // GetChanges return unaltered.
    TMarkUndo(TFrameList* D, std::string C, TUndoChanges Ch) : TCustomUndo(D), caption_(std::move(C)), changes_(Ch) {}
    std::string GetCaption() const override { return caption_; }
    // Undo and Redo do nothing to the document, so the positions and change sets the tests see
    // come from the history list's own bookkeeping.
    void Undo() override {}
    void Redo() override {}
    TUndoChanges GetChanges() const override { return changes_; }

private:
    std::string caption_;
    TUndoChanges changes_;
};

// Records the refresh calls by name.
class TRecordingRefresh : public TUndoRefreshHost {
public:
    void RebindPanels() override { Calls.push_back("RebindPanels"); }
    // The flag goes into the recorded name, so an expected list can tell the detached rebuild from
    // the plain one.
    void RebuildMainLists(bool FromHistory) override
    {
        Calls.push_back(FromHistory ? "RebuildMainLists(detached)" : "RebuildMainLists");
    }
    // Records the index but leaves Cell as it is; only a test decides what GetActiveFrameCell
    // answers.
    void SetActiveFrameCell(int Index) override { Calls.push_back("SetActiveFrameCell " + std::to_string(Index)); }
    void RebuildLayerButtons() override { Calls.push_back("RebuildLayerButtons"); }
    void RefreshLayerButtons() override { Calls.push_back("RefreshLayerButtons"); }
    void InvalidateAll() override { Calls.push_back("InvalidateAll"); }
    void ScrollBoxResize() override { Calls.push_back("ScrollBoxResize"); }
    void FitToImage() override { Calls.push_back("FitToImage"); }
    void SetupPreview() override { Calls.push_back("SetupPreview"); }
    void RefreshView() override { Calls.push_back("RefreshView"); }
    void SetPreviewDirty() override { Calls.push_back("SetPreviewDirty"); }
    void RefreshFrameNames() override { Calls.push_back("RefreshFrameNames"); }
    void RefreshThumbnails() override { Calls.push_back("RefreshThumbnails"); }
    void UpdatePaletteBox() override { Calls.push_back("UpdatePaletteBox"); }
    void RenewCaption() override { Calls.push_back("RenewCaption"); }
    // A query, so it leaves no entry in Calls and the expected lists don't mention it.
    int GetActiveFrameCell() override { return Cell; }
    void FrameCellChanged() override { Calls.push_back("FrameCellChanged"); }
    void RepaintPreview() override { Calls.push_back("RepaintPreview"); }
    std::vector<std::string> Calls;
    int Cell = 0;
};

using TCalls = std::vector<std::string>;

class UndoCommandsTest : public ::testing::Test {
protected:
    // The application folder is set before InitFolders runs, so the folders are set up with the
    // temporary one in force. Settings are reset so that values left by another test can't alter
    // the result.
    void SetUp() override
    {
        SetAppFolder(tmp.Path());
        InitFolders(true);
        ResetSettings();
    }
    // The undo steps are dropped first, while the document and the work folders still exist; the
    // folders are cleaned up last.
    void TearDown() override
    {
        edit.Doc.ClearUndo();
        ResetSettings();
        CleanupWorkFolders();
    }
    // The caption is what the grouped commands compare, so equal captions pushed in a row form one
    // group. The list takes ownership of the step, and UndoPosition moves up by one.
    void Push(const std::string& Caption, TUndoChanges Changes = 0)
    {
        edit.Doc.AddUndo(std::make_unique<TMarkUndo>(&edit.Doc, Caption, Changes));
    }
    // Declared before edit and therefore destroyed after it: the folder outlives the document.
    TTempFolder tmp;
    TFakeEdit edit;
};

}  // namespace

TEST_F(UndoCommandsTest, EachChangeNamesItsRefreshInTheFixedOrder)
{
    using C = TUndoChange;
    const TCalls tail{"RefreshThumbnails", "RenewCaption", "RepaintPreview"};
    struct {
        TUndoChanges Changes;
        // Makes a difference in the ucSize rows, where it inserts FitToImage between
        // ScrollBoxResize and SetupPreview.
        bool Fit;
        TCalls Expected;
    } cases[] = {
        {0, false, {"RefreshView", "RefreshThumbnails", "RenewCaption", "RepaintPreview"}},
        {TUndoChanges(C::ucRedraw), false, {"InvalidateAll", "RefreshView", "RefreshThumbnails", "RenewCaption", "RepaintPreview"}},
        {TUndoChanges(C::ucSize), false, {"ScrollBoxResize", "SetupPreview", "RefreshThumbnails", "RenewCaption", "RepaintPreview"}},
        {TUndoChanges(C::ucSize), true,
         {"ScrollBoxResize", "FitToImage", "SetupPreview", "RefreshThumbnails", "RenewCaption", "RepaintPreview"}},
        {C::ucFrameList | C::ucActiveFrame, false,
         {"RebuildMainLists", "SetActiveFrameCell 0", "RefreshView", "RefreshThumbnails", "RenewCaption",
          "FrameCellChanged", "RepaintPreview"}},
        {C::ucRebind | C::ucPalette, false,
         {"RebindPanels", "RefreshView", "RefreshThumbnails", "UpdatePaletteBox", "RenewCaption", "RepaintPreview"}},
        {C::ucLayerList | C::ucLayerProps, false,
         {"RebuildLayerButtons", "RefreshLayerButtons", "RefreshView", "RefreshThumbnails", "RenewCaption", "RepaintPreview"}},
        {C::ucFrameProps | C::ucFrameNames, false,
         {"RefreshView", "SetPreviewDirty", "RefreshFrameNames", "RefreshThumbnails", "RenewCaption", "RepaintPreview"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Changes);
        TRecordingRefresh host;
        // The old cell passed here, 0, equals host.Cell. FrameCellChanged in the frame list row
        // therefore can't come from a moved cell, but from the change set.
        RefreshAfterUndo(host, edit.Doc, c.Changes, false, 0, c.Fit);
        EXPECT_EQ(host.Calls, c.Expected);
    }
}

TEST_F(UndoCommandsTest, TheHistoryListOrderDetachesThePreviewAndRepaintsItAfterTheView)
{
    using C = TUndoChange;
    TRecordingRefresh host;
    host.Cell = 1;  // the active cell moved during the revert
    // With the history flag set, ucActiveFrame brings no SetActiveFrameCell call, RepaintPreview
    // comes straight after RefreshView instead of last, and FrameCellChanged closes the list.
    RefreshAfterUndo(host, edit.Doc, C::ucFrameList | C::ucActiveFrame | C::ucPalette, true, 0, false);
    EXPECT_EQ(host.Calls, (TCalls{"RebuildMainLists(detached)", "RefreshView", "RepaintPreview", "RefreshThumbnails",
                                  "UpdatePaletteBox", "RenewCaption", "FrameCellChanged"}));
}

TEST_F(UndoCommandsTest, GroupedUndoRevertsTheStepsOfOneCaptionWithTheUnionOfTheirChanges)
{
    using C = TUndoChange;
    // A step with another caption below the three "Pen" steps, where the group has to stop. It
    // reports no changes, so it adds nothing to a union.
    Push("Fill");
    Push("Pen", TUndoChanges(C::ucRedraw));
    Push("Pen", TUndoChanges(C::ucSize));
    Push("Pen", TUndoChanges(C::ucPalette));
    // From position 4 the three "Pen" steps are reverted, 4 to 1, and "Fill" ends the run because
    // its caption differs.
    const TUndoChanges c = RevertDocument(edit.Doc, TUndoCommand::UndoGroup);
    EXPECT_EQ(edit.Doc.UndoPosition, 1);
    EXPECT_EQ(c, C::ucRedraw | C::ucSize | C::ucPalette);
    // Reverts "Fill" alone. Its change set is 0, the same result as when nothing is undone, so
    // only the position shows that a step ran.
    EXPECT_EQ(RevertDocument(edit.Doc, TUndoCommand::UndoGroup), 0);
    EXPECT_EQ(edit.Doc.UndoPosition, 0);
    // At position 0 it stops.
    EXPECT_EQ(RevertDocument(edit.Doc, TUndoCommand::UndoGroup), 0);
    EXPECT_EQ(edit.Doc.UndoPosition, 0);
    // Redo groups by caption in the other direction: "Fill" is redone by itself, 0 to 1, and the
    // next call takes all of "Pen", 1 to 4.
    EXPECT_EQ(RevertDocument(edit.Doc, TUndoCommand::RedoGroup), 0);
    EXPECT_EQ(edit.Doc.UndoPosition, 1);
    EXPECT_EQ(RevertDocument(edit.Doc, TUndoCommand::RedoGroup), C::ucRedraw | C::ucSize | C::ucPalette);
    EXPECT_EQ(edit.Doc.UndoPosition, 4);
    // The plain commands take one step even inside a group: 4 to 3 and back, both times reporting
    // just the last step's ucPalette.
    EXPECT_EQ(RevertDocument(edit.Doc, TUndoCommand::Undo), TUndoChanges(C::ucPalette));
    EXPECT_EQ(RevertDocument(edit.Doc, TUndoCommand::Redo), TUndoChanges(C::ucPalette));
}

TEST_F(UndoCommandsTest, MovesThroughTheHistoryList)
{
    using C = TUndoChange;
    // Each step has a bit of its own, so the returned union shows exactly which steps a move ran
    // through.
    Push("A", TUndoChanges(C::ucRedraw));
    Push("B", TUndoChanges(C::ucFrameList));
    Push("C", TUndoChanges(C::ucSize));
    TFrameList& d = edit.Doc;
    // The start line reverts every applied step.
    EXPECT_EQ(HistoryTargetPosition(d, nullptr), 0);
    EXPECT_EQ(MoveToUndoPosition(d, 0), C::ucRedraw | C::ucFrameList | C::ucSize);
    EXPECT_EQ(d.UndoPosition, 0);
    EXPECT_FALSE(d.Modified);
    // A line below the selection redoes up to and including it.
    const int target = HistoryTargetPosition(d, d.GetUndo(1));
    EXPECT_EQ(target, 2);
    // Redoes "A" and "B", 0 to 2. "C" stays undone, so ucSize is absent from the result.
    EXPECT_EQ(MoveToUndoPosition(d, target), C::ucRedraw | C::ucFrameList);
    EXPECT_EQ(d.UndoPosition, 2);
    // The selected line: nothing moves.
    EXPECT_EQ(MoveToUndoPosition(d, 2), 0);
    EXPECT_EQ(d.UndoPosition, 2);
    // Position 9 lies beyond the three steps; the request reports no changes rather than moving to
    // the nearest end.
    EXPECT_EQ(MoveToUndoPosition(d, 9), 0);
}

TEST_F(UndoCommandsTest, UndoAndRedoAreDisabledWhileASelectionIsActiveOrASplineIsDrawn)
{
    Push("A");
    Push("B");
    // Leaves position 1 of 2, with one step to undo and one to redo, so neither command can be
    // disabled for want of a step.
    RevertDocument(edit.Doc, TUndoCommand::Undo);
    TCommandContext ctx;
    RefreshContext(ctx, &edit);
    EXPECT_TRUE(UndoCommandEnabled(ctx, false));
    EXPECT_TRUE(UndoCommandEnabled(ctx, true));
    edit.Layers().SelectionActive = true;
    // The context has to be refreshed after each change to the selection or the spline before the
    // commands are asked again.
    RefreshContext(ctx, &edit);
    EXPECT_FALSE(UndoCommandEnabled(ctx, false));
    EXPECT_FALSE(UndoCommandEnabled(ctx, true));
    // Cleared first, so that the spline alone accounts for the next refusal.
    edit.Layers().SelectionActive = false;
    edit.Spline = true;
    RefreshContext(ctx, &edit);
    EXPECT_FALSE(UndoCommandEnabled(ctx, false));
    edit.Spline = false;
    RefreshContext(ctx, &edit);
    // No refresh follows this move to position 0, yet undo is disabled: the check looks at the
    // document's current position, not at one stored by RefreshContext.
    RevertDocument(edit.Doc, TUndoCommand::Undo);
    EXPECT_FALSE(UndoCommandEnabled(ctx, false));
    // Without an editor redo is disabled too, although both steps in edit.Doc are waiting to be
    // redone.
    RefreshContext(ctx, nullptr);
    EXPECT_FALSE(UndoCommandEnabled(ctx, true));
}
