// Undo, Redo, the grouped forms and history-list moves, with the refresh their changes name.
#include "commands/undocmds.h"

#include "shell/context.h"

namespace kv {

bool UndoCommandEnabled(const TCommandContext& Context, bool Redo)
{
    // An active selection blocks both directions; the null tests come first because the stack is
    // read in the same condition.
    if (!Context.ActiveLayers || !Context.ActiveFrames || Context.ActiveLayers->SelectionActive)
        return false;
    if (Context.ActiveEdit && Context.ActiveEdit->HasSplineVertices())
        return false;
    return Redo ? Context.ActiveFrames->CanRedo() : Context.ActiveFrames->CanUndo();
}

TUndoChanges RevertDocument(TFrameList& Document, TUndoCommand Command)
{
    TUndoChanges c = 0;
    switch (Command) {
        case TUndoCommand::Undo:
            Document.Undo(c);
            break;
        case TUndoCommand::Redo:
            Document.Redo(c);
            break;
        case TUndoCommand::UndoGroup: {
            // The union over the group: the document's own group revert keeps only the last.
            const TCustomUndo* last = Document.GetLastUndo();
            // With nothing to undo the change set stays empty.
            if (!last)
                break;
            // The caption is copied, so the comparison below does not depend on the step once it
            // has been undone.
            const std::string caption = last->GetCaption();
            // A group is a run of adjacent steps with the same caption. With captions A, B, B and
            // position 3, two steps are undone and the position ends at 1. Separate commands that
            // share a caption and follow each other revert together.
            do {
                TUndoChanges one = 0;
                Document.Undo(one);
                c |= one;
            } while (Document.UndoPosition > 0 && Document.GetUndo(Document.UndoPosition - 1)->GetCaption() == caption);
            break;
        }
        case TUndoCommand::RedoGroup: {
            // UndoPosition is the index of the next step to redo, so at the count there is none,
            // and reading its caption would go past the end.
            if (Document.UndoPosition >= Document.GetUndoCount())
                break;
            const std::string caption = Document.GetUndo(Document.UndoPosition)->GetCaption();
            // The mirror of the undo loop: with A, B, B and position 1 it redoes both B steps and
            // stops at 3.
            do {
                TUndoChanges one = 0;
                Document.Redo(one);
                c |= one;
            } while (Document.UndoPosition < Document.GetUndoCount() &&
                     Document.GetUndo(Document.UndoPosition)->GetCaption() == caption);
            break;
        }
    }
    return c;
}

int HistoryTargetPosition(const TFrameList& Document, const TCustomUndo* ClickedStep)
{
    // The clicked step itself stays applied, hence the one added: a click on the step at index 2
    // gives position 3. Null stands for the line before the first step, where everything is
    // undone.
    return ClickedStep ? Document.IndexOfUndo(ClickedStep) + 1 : 0;
}

TUndoChanges MoveToUndoPosition(TFrameList& Document, int Target)
{
    TUndoChanges c = 0;
    // The count itself is a valid target, with every step applied; anything outside the range
    // changes nothing.
    if (Target < 0 || Target > Document.GetUndoCount())
        return c;
    while (Document.UndoPosition != Target) {
        // Remembered to tell whether the step below moved the position; without that check a step
        // that stays put would loop forever.
        const int before = Document.UndoPosition;
        TUndoChanges one = 0;
        if (Document.UndoPosition > Target)
            Document.Undo(one);
        else
            Document.Redo(one);
        c |= one;
        if (Document.UndoPosition == before)
            break;  // a step that cannot move stops the walk
    }
    return c;
}

void RefreshAfterUndo(TUndoRefreshHost& Host, const TFrameList& Document, TUndoChanges Changes, bool FromHistory,
                      int RememberedCell, bool Fit)
{
    if (HasChange(Changes, TUndoChange::ucRebind))
        Host.RebindPanels();
    if (HasChange(Changes, TUndoChange::ucFrameList))
        Host.RebuildMainLists(FromHistory);
    if (HasChange(Changes, TUndoChange::ucActiveFrame) && !FromHistory)
        Host.SetActiveFrameCell(Document.GetActiveIndex());
    if (HasChange(Changes, TUndoChange::ucLayerList))
        Host.RebuildLayerButtons();
    if (HasChange(Changes, TUndoChange::ucLayerProps))
        Host.RefreshLayerButtons();
    if (HasChange(Changes, TUndoChange::ucRedraw))
        Host.InvalidateAll();
    // A size change takes the scroll box and preview path in place of the plain view refresh; the
    // fit comes after the scroll box has been resized.
    if (HasChange(Changes, TUndoChange::ucSize)) {
        Host.ScrollBoxResize();
        if (Fit)
            Host.FitToImage();
        Host.SetupPreview();
    } else
        Host.RefreshView();
    // The preview is repainted once per call: here for the history list, at the very end for the
    // commands.
    if (FromHistory)
        Host.RepaintPreview();
    if (HasChange(Changes, TUndoChange::ucFrameProps))
        Host.SetPreviewDirty();
    if (HasChange(Changes, TUndoChange::ucFrameNames))
        Host.RefreshFrameNames();
    // Thumbnails and, further down, the caption are renewed for any change set, even an empty one.
    Host.RefreshThumbnails();
    if (HasChange(Changes, TUndoChange::ucPalette))
        Host.UpdatePaletteBox();
    Host.RenewCaption();
    // Also when the frames changed under an unmoved cell: the new frame count is shown.
    if (Host.GetActiveFrameCell() != RememberedCell || HasChange(Changes, TUndoChange::ucFrameList))
        Host.FrameCellChanged();
    if (!FromHistory)
        Host.RepaintPreview();
}

}  // namespace kv
