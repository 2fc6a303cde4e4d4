// Undo, Redo, Grouped Undo and Grouped Redo on the active document, moves through the history
// list, and the refresh of the main window that the change set of a revert names, in its fixed
// order. The window side implements TUndoRefreshHost; nothing here needs the display.
#pragma once

#include "document/cgs.h"

namespace kv {

struct TCommandContext;

enum class TUndoCommand { Undo, Redo, UndoGroup, RedoGroup };

// Undo (Redo false) or Redo is enabled: a current layer stack without an active selection, a
// step to revert, and no spline vertices pending.
bool UndoCommandEnabled(const TCommandContext& Context, bool Redo);

// Reverts the document by one step or one group; the union of the reverted steps' changes.
TUndoChanges RevertDocument(TFrameList& Document, TUndoCommand Command);

// The undo position a click on history line Row stands for (line 0: position 0).
int HistoryTargetPosition(const TFrameList& Document, const TCustomUndo* ClickedStep);
// Undoes or redoes until the position is Target; the union of every reverted step's changes.
TUndoChanges MoveToUndoPosition(TFrameList& Document, int Target);

// What the main window refreshes after a revert.
class TUndoRefreshHost {
public:
    virtual ~TUndoRefreshHost() = default;
    virtual void RebindPanels() {}
    // The preview follows the active window, which rebuilds frame strip, layer and history
    // lists. FromHistory: the preview is detached first.
    virtual void RebuildMainLists(bool FromHistory) { (void)FromHistory; }
    virtual void SetActiveFrameCell(int Index) { (void)Index; }
    virtual void RebuildLayerButtons() {}
    virtual void RefreshLayerButtons() {}
    virtual void InvalidateAll() {}
    virtual void ScrollBoxResize() {}
    virtual void FitToImage() {}
    virtual void SetupPreview() {}
    virtual void RefreshView() {}
    virtual void SetPreviewDirty() {}
    virtual void RefreshFrameNames() {}
    virtual void RefreshThumbnails() {}
    virtual void UpdatePaletteBox() {}
    virtual void RenewCaption() {}
    virtual int GetActiveFrameCell() { return -1; }
    virtual void FrameCellChanged() {}
    virtual void RepaintPreview() {}
};

// The refresh for change set Changes. FromHistory gives the history list's order (the preview
// repainted right after the view, no frame-cell step of its own). RememberedCell is the frame
// strip's active cell before the revert; Fit is the setting "Fit".
void RefreshAfterUndo(TUndoRefreshHost& Host, const TFrameList& Document, TUndoChanges Changes, bool FromHistory,
                      int RememberedCell, bool Fit);

}  // namespace kv
