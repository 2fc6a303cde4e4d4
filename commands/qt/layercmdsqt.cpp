// The Layer commands of the main window.
#include "commands/qt/layercmdsqt.h"

#include <QAction>

#include "commands/layercmds.h"
#include "commands/qt/drawstateqt.h"
#include "commands/qt/guarded.h"
#include "commands/qt/panelevents.h"
#include "commands/qt/propdialogs.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/framestrip.h"
#include "editor/qt/layerlist.h"
#include "platform/clipboard.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "shell/qt/smalldlgs.h"

namespace kv {


namespace {

// The window the panels show, with a current frame of layers; null otherwise.
TFormEdit* LayersEdit(const TMainPanels& Panels)
{
    // A non-null result promises a document and a current frame with layers, so the handlers below
    // dereference both without testing them again.
    TFormEdit* e = Panels.GetEdit();
    return e && e->Document && e->GetCurrentLayers() ? e : nullptr;
}

TMvLayerListBoxModel& Rows(const TMainPanels& Panels) { return Panels.LayerListBox->Model; }
std::vector<int> Marked(const TMainPanels& Panels) { return Panels.FrameListBox->Model.GetSelectedIndexes(); }
int CurRow(const TMainPanels& Panels) { return Rows(Panels).GetActiveIndex(); }

// What follows a change of the current frame's layers: the rows again, the view, the cells.
void AfterChange(TMainPanels& Panels, TFormEdit& Edit, int ActiveRow)
{
    // The composites are renewed before the view and the thumbnails are refreshed, so that neither
    // refresh runs while a marked frame still has its old composite. An index for which PeekFrame
    // gives null is passed over.
    for (int f : Marked(Panels))
        if (TFrame* frame = Edit.Document->PeekFrame(f))
            frame->Layers->UpdateComposite();
    // Stored before the rows are rebuilt, so that code reading it during the rebuild or in
    // UpdateActions finds the new row and not the one from before the change.
    Edit.Life.RememberedLayer = ActiveRow;
    Panels.RebuildLayerButtons();
    Edit.RefreshView();
    Panels.RefreshThumbnails();
    Panels.Form.UpdateActions();
}

void AddOrDuplicate(TMainPanels& Panels, bool Duplicate)
{
    TFormEdit* e = LayersEdit(Panels);
    if (!e)
        return;
    // A copy of the marks, taken once, so the question and the change work on the same set of
    // frames even if the strip's selection changes in between.
    const std::vector<int> marked = Marked(Panels);
    if (marked.size() >= 2 && !ConfirmAffectSelectedFrames())
        return;
    TFastLayerList& s = *e->GetCurrentLayers();
    const TCustomLayer* cur = s.GetRealLayer(CurRow(Panels));
    // The defaults when no dialog is shown. The number is the count of real layers plus one, so a
    // stack of three proposes "Layer4".
    TNewLayerValues v{Format("Layer%d", s.GetRealCount() + 1), GetNewLayerTransColor(s), 255};
    if (Duplicate && cur)
        v = TNewLayerValues{"Copy_" + cur->Name, cur->GetTransColor(), cur->GetAlpha()};
    TPropertiesDialogs* dialogs = GetPropertiesDialogs();
    // Without registered dialogs, or with LayerNoDialog on, the command goes straight on. Cancel
    // returns here, before the selection or the document has been touched.
    if (!LayerNoDialog && dialogs && !dialogs->NewLayerProperties(*e, v, Duplicate))
        return;
    // The selection ends only after the last question, so a cancelled command leaves it active.
    if (s.SelectionActive)
        s.SetSelectionActive(false);
    const bool done = Guarded([&] {
        return Duplicate ? DuplicateLayer(*e->Document, e->Life.RememberedFrame, CurRow(Panels), marked)
                         : AddLayer(*e->Document, e->Life.RememberedFrame, marked, v.Name, v.TransColor, v.Alpha,
                                    LayerAlpha);
    });
    // The last row becomes the current one: with four real layers after the change that is row 3.
    // When Guarded gives false, nothing is rebuilt.
    if (done)
        AfterChange(Panels, *e, e->GetCurrentLayers()->GetRealCount() - 1);
}

// Paste Layer: a new top layer with the clipboard's image floating over it. The clipboard is
// read before anything else, so that damaged data leaves the document and the editing state
// as they were. The layer properties dialog is not shown (as with "LayerNoDialog").
void PasteAsLayer(TMainPanels& Panels)
{
    TFormEdit* e = LayersEdit(Panels);
    if (!e)
        return;
    const std::vector<int> marked = Marked(Panels);
    TFastLayerList& s = *e->GetCurrentLayers();
    TPastedLayer pasted;
    // The data goes into a local first; the selection, the tool and the document are changed only
    // once this has succeeded.
    if (!Guarded([&] { return ReadPastedLayer(Clipboard(), s, CurRow(Panels), pasted); }))
        return;
    // The editing state ends: the selection is committed and Rectangular Selection is current.
    if (s.SelectionActive)
        s.SetSelectionActive(false);
    if (TMainDrawState* d = DrawStateOf(Panels.Form))
        d->SelectTool(ToolRectSelection);
    // Counted after the selection has ended, so the number fits the stack that PasteLayer is about
    // to work on.
    const std::string name = Format("Layer%d", s.GetRealCount() + 1);
    // The marked frames are used without the question that Add asks; their number is instead
    // handed to CanPasteLayer when the action is updated.
    if (Guarded([&] { return PasteLayer(*e->Document, e->Life.RememberedFrame, marked, name, pasted); }))
        AfterChange(Panels, *e, e->GetCurrentLayers()->GetRealCount() - 1);
}

void Delete(TMainPanels& Panels)
{
    TFormEdit* e = LayersEdit(Panels);
    if (!e)
        return;
    const TCustomLayer* cur = e->GetCurrentLayers()->GetRealLayer(CurRow(Panels));
    // A fully locked layer is refused before any question is asked. Other lock values pass this
    // test.
    if (cur && cur->Lock == LockAll) {
        ShowMessageBox(TMessageBoxRequest{MessageText("LayerLocked"), "Korvelle", TMsgDlgType::Information, mbOK, mrOk});
        return;
    }
    const std::vector<int> marked = Marked(Panels);
    // One question at most is asked. Several marked frames bring up the frames question, which
    // then stands for the delete question too. If HideAffectSelFrames has silenced it, or fewer
    // than two frames are marked, the delete question is asked unless NotAskDelLayer is on.
    if (marked.size() >= 2 && !HideAffectSelFrames) {
        if (!ConfirmAffectSelectedFrames())
            return;
    } else if (!NotAskDelLayer &&
               ShowMessageBox(TMessageBoxRequest{MessageText("DeleteLayer"), "Korvelle Portable",
                                                 TMsgDlgType::Confirmation, mbOK | mbCancel, mrOk}) != mrOk) {
        return;
    }
    // Read before the deletion, because the number is needed afterwards to choose the next current
    // row.
    const int row = CurRow(Panels);
    if (!Guarded([&] { return DeleteLayer(*e->Document, e->Life.RememberedFrame, row, marked); }))
        return;
    // The row above takes the place of the deleted one, else the one below.
    const int count = e->GetCurrentLayers()->GetRealCount();
    // With three layers, deleting row 2 leaves a count of 2 and selects row 1; deleting row 0
    // keeps row 0, now held by the layer that was above.
    AfterChange(Panels, *e, std::min(row, count - 1));
}

void Move(TMainPanels& Panels, int Direction)
{
    TFormEdit* e = LayersEdit(Panels);
    if (!e)
        return;
    const std::vector<int> marked = Marked(Panels);
    if (marked.size() >= 2 && !ConfirmAffectSelectedFrames())
        return;
    const int row = CurRow(Panels);
    // The current row follows the moved layer: Direction is 1 for up and -1 for down, so row 2
    // moved up is current as row 3.
    if (Guarded([&] { return MoveLayer(*e->Document, e->Life.RememberedFrame, row, marked, Direction); }))
        AfterChange(Panels, *e, row + Direction);
}

void Step(TMainPanels& Panels, bool Next)
{
    if (!LayersEdit(Panels) || !Rows(Panels).GetActiveButton())
        return;
    // A negative result means there is no row to go to. The update handler of the action makes the
    // same call with the same arguments, so the action is enabled just when a step is possible.
    const int to = StepLayerRow(Rows(Panels).GetCount(), CurRow(Panels), Next, LayerLoop);
    if (to >= 0)
        Rows(Panels).SetActiveButton(Rows(Panels).GetButton(to));
}

bool NotTextSelection(const TFormMain& Form)
{
    const TFastLayerList* s = Form.Context.ActiveLayers;
    // False without active layers, and false while an active selection has a text layer. Other
    // active selections still allow stepping.
    return s && !(s->SelectionActive && s->HasTextLayer());
}

void Visibility(TMainPanels& Panels, bool SameName)
{
    TFormEdit* e = LayersEdit(Panels);
    if (!e)
        return;
    const int row = CurRow(Panels);
    // The same-name form starts from the layer at the current row of the remembered frame; the
    // other form is given the document alone.
    if (Guarded([&] {
            return SameName ? ReverseVisibleSameName(*e->Document, e->Life.RememberedFrame, row)
                            : ReverseVisible(*e->Document);
        })) {
        // No layer is added or removed, so the rows are refreshed and not rebuilt, and the
        // remembered row stays as it is.
        e->RefreshView();
        Panels.RefreshLayerButtons();
        Panels.RefreshThumbnails();
        Panels.Form.UpdateActions();
    }
}

void Lock(TMainPanels& Panels, int Tag, bool SameName)
{
    TFormEdit* e = LayersEdit(Panels);
    if (!e)
        return;
    const int row = CurRow(Panels);
    // Tag counts differently in the two forms, as the table in InstallLayerCommands shows, so it
    // must come from an entry with the same SameName.
    if (Guarded([&] {
            return SameName ? LockSameNameLayers(*e->Document, e->Life.RememberedFrame, row, Tag)
                            : LockVisibleLayers(*e->Document, e->Life.RememberedFrame, Tag);
        }))
        Panels.RefreshLayerButtons();
}

}  // namespace

// These forwarders let the property commands use the same window, marks and row as the handlers
// here.
TFormEdit* PanelsLayersEdit(const TMainPanels& Panels) { return LayersEdit(Panels); }
std::vector<int> PanelsMarkedFrames(const TMainPanels& Panels) { return Marked(Panels); }
int PanelsCurrentRow(const TMainPanels& Panels) { return CurRow(Panels); }

void AfterLayerChange(TMainPanels& Panels, TFormEdit& Edit, int ActiveRow) { AfterChange(Panels, Edit, ActiveRow); }

bool ConfirmAffectSelectedFrames()
{
    // The number of marked frames is not looked at here; callers test for two or more before they
    // ask.
    if (HideAffectSelFrames)
        return true;
    // The box writes to a local copy. Ticking it and then cancelling returns false this time, yet
    // the next call returns true without asking.
    bool hide = HideAffectSelFrames;
    const int answer = ShowConfirm(MessageText("AffectSelectedFrames"), MessageText("DontShowThisDialogAgain"), hide);
    // The box's state is kept whatever the answer.
    HideAffectSelFrames = hide;
    return answer == 1;
}

void InstallLayerCommands(TFormMain& Form, TMainPanels& Panels)
{
    // The handlers keep these pointers, so the form and the panels must live as long as the
    // actions can be triggered or updated.
    TFormMain* form = &Form;
    TMainPanels* panels = &Panels;
    auto notSelected = [form, panels](QAction& A) {
        A.setEnabled(LayersEdit(*panels) && form->Context.NotImageSelected);
    };
    Form.SetActionHandler("actLayerAdd", [panels](QAction&) { AddOrDuplicate(*panels, false); }, notSelected);
    Form.SetActionHandler("actLayerDupli", [panels](QAction&) { AddOrDuplicate(*panels, true); }, notSelected);
    Form.SetActionHandler("actEditPasteLayer", [panels](QAction&) { PasteAsLayer(*panels); },
                          [form, panels](QAction& A) {
                              A.setEnabled(LayersEdit(*panels) &&
                                           CanPasteLayer(Clipboard(), form->Context.ActiveLayers != nullptr,
                                                         form->Context.NotSpline, int(Marked(*panels).size())));
                          });
    Form.SetActionHandler("actLayerDel", [panels](QAction&) { Delete(*panels); },
                          [form, panels](QAction& A) {
                              // The count must be above one, so this action cannot remove the last
                              // layer.
                              A.setEnabled(LayersEdit(*panels) && Rows(*panels).GetCount() > 1 &&
                                           form->Context.NotImageSelected);
                          });
    // The direction is captured by value because the handlers run long after the loop has ended.
    for (int direction : {1, -1})
        Form.SetActionHandler(
            direction > 0 ? "actLayerMoveUp" : "actLayerMoveDown",
            [panels, direction](QAction&) { Move(*panels, direction); },
            [form, panels, direction](QAction& A) {
                TFormEdit* e = LayersEdit(*panels);
                // The test of e comes first, since CanMoveLayer dereferences its document.
                A.setEnabled(e && form->Context.NotText && form->Context.NotImageSelected &&
                             CanMoveLayer(*e->Document, e->Life.RememberedFrame, CurRow(*panels), Marked(*panels),
                                          direction));
            });
    for (bool next : {true, false})
        Form.SetActionHandler(
            next ? "actLayerNext" : "actLayerPrev", [panels, next](QAction&) { Step(*panels, next); },
            [form, panels, next](QAction& A) {
                A.setEnabled(LayersEdit(*panels) && NotTextSelection(*form) &&
                             StepLayerRow(Rows(*panels).GetCount(), CurRow(*panels), next, LayerLoop) >= 0);
            });
    Form.SetActionHandler("actLayerReverseVisible", [panels](QAction&) { Visibility(*panels, false); }, notSelected);
    Form.SetActionHandler("actLayerShowName", [panels](QAction&) { Visibility(*panels, true); }, notSelected);
    auto lockEnabled = [form, panels](QAction& A) {
        A.setEnabled(LayersEdit(*panels) && IsEnabledBy(TEnableRule::ChildNotTextNotOver, form->Context));
    };
    // The plain locks use 1 to 3 for the layer family and the same numbers negated for the frame
    // family; the same-name locks use 0 to 2. Tag 1 is therefore "LockNot" in one form and "Lock"
    // in the other, and SameName must travel with it.
    const struct {
        const char* Name;
        int Tag;
        bool SameName;
    } locks[] = {
        {"actLayerAllLayerLockNot", 1, false},  {"actLayerAllLayerLockAll", 2, false},
        {"actLayerAllLayerLockTrans", 3, false}, {"actLayerAllFrameLockNot", -1, false},
        {"actLayerAllFrameLockAll", -2, false},  {"actLayerAllFrameLockTrans", -3, false},
        {"actLayerSameLockNot", 0, true},        {"actLayerSameLock", 1, true},
        {"actLayerSameLockTrans", 2, true},
    };
    for (const auto& l : locks) {
        // Copied out of the entry because the table is local to this function and the handlers
        // outlive it.
        const int tag = l.Tag;
        const bool same = l.SameName;
        Form.SetActionHandler(l.Name, [panels, tag, same](QAction&) { Lock(*panels, tag, same); }, lockEnabled);
    }
}

}  // namespace kv
