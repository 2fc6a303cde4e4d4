// The main window's handlers of the undo commands and of the History list.
#include "commands/qt/undocmdsqt.h"

#include <QAction>
#include <QMdiArea>

#include "commands/qt/panelevents.h"
#include "commands/qt/previewqt.h"
#include "document/animeplay.h"
#include "commands/undocmds.h"
#include "editor/qt/framestrip.h"
#include "editor/qt/edits.h"
#include "editor/qt/histlist.h"
#include "editor/qt/pntbox.h"
#include "services/kvsettings.h"
#include "shell/qt/formmain.h"

namespace kv {

namespace {

// The refresh of the main window and the active image window after a revert.
class TWindowRefresh : public TUndoRefreshHost {
public:
    TWindowRefresh(TFormMain& Form, TFormEdit& Edit) : form_(Form), edit_(Edit) {}
    void RebuildMainLists(bool FromHistory) override
    {
        if (FromHistory)
            form_.SetPreviewChild(nullptr);
        form_.SetPreviewChild(&edit_);
        edit_.RebuildMainLists();
    }
    void InvalidateAll() override
    {
        TRefreshLock lock(edit_);
        edit_.Document->InvalidateAll();
    }
    void ScrollBoxResize() override { edit_.ScrollBoxResize(); }
    void FitToImage() override
    {
        if (QAction* a = form_.FindAction("actWinFit"); a && a->isEnabled())
            a->trigger();
    }
    void RefreshView() override { edit_.RefreshView(); }
    // The preview (commands/qt/previewqt.h): its view rectangle after a new size, a fresh
    // start after a change of frames, a repaint.
    void SetupPreview() override
    {
        if (MainPreview)
            MainPreview->SetupPreview(true);
    }
    void SetPreviewDirty() override
    {
        if (MainPreview)
            MainPreview->Player.SetDirty(true);
    }
    void RepaintPreview() override
    {
        if (MainPreview)
            MainPreview->Refresh();
    }
    void RenewCaption() override { edit_.Life.SetFileName(edit_.Life.FileName); }
    int GetActiveFrameCell() override { return edit_.Life.RememberedFrame; }
    // The layer list and the frame strip (commands/qt/panelevents.h) when they show this window.
    void RebindPanels() override
    {
        if (TMainPanels* p = Panels())
            p->RebindPanels();
    }
    void RebuildLayerButtons() override
    {
        if (TMainPanels* p = Panels())
            p->RebuildLayerButtons();
    }
    void RefreshLayerButtons() override
    {
        if (TMainPanels* p = Panels())
            p->RefreshLayerButtons();
    }
    void RefreshThumbnails() override
    {
        if (TMainPanels* p = Panels())
            p->RefreshThumbnails();
    }
    void RefreshFrameNames() override
    {
        if (TMainPanels* p = Panels())
            p->RefreshFrameNames();
    }
    // The cell of the document's active frame made the strip's active one, with the strip's events.
    void SetActiveFrameCell(int Index) override
    {
        if (TMainPanels* p = Panels())
            if (TMvFrameBtn* cell = p->FrameListBox->Model.GetButton(Index))
                p->FrameListBox->Model.SetActiveButton(cell);
    }
    // The active cell moved: what the strip's own change does (the new frame's rows, the status).
    void FrameCellChanged() override
    {
        if (TMainPanels* p = Panels(); p && p->FrameListBox->Model.OnActiveChanged)
            p->FrameListBox->Model.OnActiveChanged();
    }

private:
    TMainPanels* Panels() const
    {
        TMainPanels* p = PanelsOf(form_);
        return p && p->GetEdit() == &edit_ ? p : nullptr;
    }
    TFormMain& form_;
    TFormEdit& edit_;
};

// After a revert: the context, the active frame redrawn, the refresh of the changes.
// The lock taken before the revert is given back before the refresh.
void AfterRevert(TFormMain& Form, TFormEdit& Edit, TUndoChanges Changes, bool FromHistory, int RememberedCell,
                 TRefreshLock& Lock)
{
    Form.UpdateActions();
    TFrameList& d = *Edit.Document;
    d.SetActiveIndex(d.GetActiveIndex());
    Edit.Life.RememberedFrame = std::clamp(d.GetActiveIndex(), 0, std::max(0, d.GetCount() - 1));
    TFastLayerList* layers = Edit.GetCurrentLayers();
    if (layers && layers->Dirty)
        layers->UpdateComposite();
    Lock.Release();
    TWindowRefresh host(Form, Edit);
    RefreshAfterUndo(host, d, Changes, FromHistory, RememberedCell, Fit);
    Form.RequestUpdate();
}

void Revert(TFormMain& Form, TUndoCommand Command)
{
    TFormEdit* e = ActiveImageWindow(Form);
    if (!e || !UndoCommandEnabled(Form.Context, Command == TUndoCommand::Redo || Command == TUndoCommand::RedoGroup))
        return;
    TRefreshLock lock(*e);
    const int cell = e->Life.RememberedFrame;
    const TUndoChanges c = RevertDocument(*e->Document, Command);
    AfterRevert(Form, *e, c, false, cell, lock);
}

void HistoryClick(TFormMain& Form, THistoryList& History, int Row)
{
    TFormEdit* e = ActiveImageWindow(Form);
    if (!e || !e->GetCurrentLayers())
        return;
    TFrameList& d = *e->Document;
    if (e->GetCurrentLayers()->SelectionActive || e->HasSplineVertices()) {
        History.SelectPosition(d.UndoPosition);
        return;
    }
    const int cell = e->Life.RememberedFrame;
    const int target = HistoryTargetPosition(d, History.StepOf(Row));
    if (target != d.UndoPosition) {
        TRefreshLock lock(*e);
        const TUndoChanges c = MoveToUndoPosition(d, target);
        AfterRevert(Form, *e, c, true, cell, lock);
    }
    History.SelectPosition(d.UndoPosition);
    e->ScrollBox->setFocus();
}

}  // namespace

void InstallUndoCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    auto canUndo = [form](QAction& A) { A.setEnabled(UndoCommandEnabled(form->Context, false)); };
    auto canRedo = [form](QAction& A) { A.setEnabled(UndoCommandEnabled(form->Context, true)); };
    Form.SetActionHandler("actEditUndo", [form](QAction&) { Revert(*form, TUndoCommand::Undo); }, canUndo);
    Form.SetActionHandler("actEditUndoBulk", [form](QAction&) { Revert(*form, TUndoCommand::UndoGroup); }, canUndo);
    Form.SetActionHandler("actEditRedo", [form](QAction&) { Revert(*form, TUndoCommand::Redo); }, canRedo);
    Form.SetActionHandler("actEditRedoBulk", [form](QAction&) { Revert(*form, TUndoCommand::RedoGroup); }, canRedo);
    if (THistoryList* history = InstallHistoryList(Form))
        history->OnLineClick = [form, history](int Row) { HistoryClick(*form, *history, Row); };
}

}  // namespace kv
