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
TFormEdit* LayersEdit()
{
    TFormEdit* e = MainPanels ? MainPanels->GetEdit() : nullptr;
    return e && e->Document && e->GetCurrentLayers() ? e : nullptr;
}

TMvLayerListBoxModel& Rows() { return MainPanels->LayerListBox->Model; }
std::vector<int> Marked() { return MainPanels->FrameListBox->Model.GetSelectedIndexes(); }
int CurRow() { return Rows().GetActiveIndex(); }

// What follows a change of the current frame's layers: the rows again, the view, the cells.
void AfterChange(TFormMain& Form, TFormEdit& Edit, int ActiveRow)
{
    for (int f : Marked())
        if (TFrame* frame = Edit.Document->PeekFrame(f))
            frame->Layers->UpdateComposite();
    Edit.RememberedLayer = ActiveRow;
    MainPanels->RebuildLayerButtons();
    Edit.RefreshView();
    MainPanels->RefreshThumbnails();
    Form.UpdateActions();
}

void AddOrDuplicate(TFormMain& Form, bool Duplicate)
{
    TFormEdit* e = LayersEdit();
    if (!e)
        return;
    const std::vector<int> marked = Marked();
    if (marked.size() >= 2 && !ConfirmAffectSelectedFrames())
        return;
    TFastLayerList& s = *e->GetCurrentLayers();
    const TCustomLayer* cur = s.GetRealLayer(CurRow());
    TNewLayerValues v{Format("Layer%d", s.GetRealCount() + 1), GetNewLayerTransColor(s), 255};
    if (Duplicate && cur)
        v = TNewLayerValues{"Copy_" + cur->Name, cur->GetTransColor(), cur->GetAlpha()};
    TPropertiesDialogs* dialogs = GetPropertiesDialogs();
    if (!LayerNoDialog && dialogs && !dialogs->NewLayerProperties(*e, v, Duplicate))
        return;
    if (s.SelectionActive)
        s.SetSelectionActive(false);
    const bool done = Guarded([&] {
        return Duplicate ? DuplicateLayer(*e->Document, e->RememberedFrame, CurRow(), marked)
                         : AddLayer(*e->Document, e->RememberedFrame, marked, v.Name, v.TransColor, v.Alpha, LayerAlpha);
    });
    if (done)
        AfterChange(Form, *e, e->GetCurrentLayers()->GetRealCount() - 1);
}

// Paste Layer: a new top layer with the clipboard's image floating over it. The clipboard is
// read before anything else, so that damaged data leaves the document and the editing state
// as they were. The layer properties dialog is not shown (as with "LayerNoDialog").
void PasteAsLayer(TFormMain& Form)
{
    TFormEdit* e = LayersEdit();
    if (!e)
        return;
    const std::vector<int> marked = Marked();
    TFastLayerList& s = *e->GetCurrentLayers();
    TPastedLayer pasted;
    if (!Guarded([&] { return ReadPastedLayer(Clipboard(), s, CurRow(), pasted); }))
        return;
    // The editing state ends: the selection is committed and Rectangular Selection is current.
    if (s.SelectionActive)
        s.SetSelectionActive(false);
    if (TMainDrawState* d = GetMainDrawState())
        d->SelectTool(ToolRectSelection);
    const std::string name = Format("Layer%d", s.GetRealCount() + 1);
    if (Guarded([&] { return PasteLayer(*e->Document, e->RememberedFrame, marked, name, pasted); }))
        AfterChange(Form, *e, e->GetCurrentLayers()->GetRealCount() - 1);
}

void Delete(TFormMain& Form)
{
    TFormEdit* e = LayersEdit();
    if (!e)
        return;
    const TCustomLayer* cur = e->GetCurrentLayers()->GetRealLayer(CurRow());
    if (cur && cur->Lock == LockAll) {
        ShowMessageBox(TMessageBoxRequest{MessageText("LayerLocked"), "Korvelle", TMsgDlgType::Information, mbOK, mrOk});
        return;
    }
    const std::vector<int> marked = Marked();
    if (marked.size() >= 2 && !HideAffectSelFrames) {
        if (!ConfirmAffectSelectedFrames())
            return;
    } else if (!NotAskDelLayer &&
               ShowMessageBox(TMessageBoxRequest{MessageText("DeleteLayer"), "Korvelle Portable",
                                                 TMsgDlgType::Confirmation, mbOK | mbCancel, mrOk}) != mrOk) {
        return;
    }
    const int row = CurRow();
    if (!Guarded([&] { return DeleteLayer(*e->Document, e->RememberedFrame, row, marked); }))
        return;
    // The row above takes the place of the deleted one, else the one below.
    const int count = e->GetCurrentLayers()->GetRealCount();
    AfterChange(Form, *e, std::min(row, count - 1));
}

void Move(TFormMain& Form, int Direction)
{
    TFormEdit* e = LayersEdit();
    if (!e)
        return;
    const std::vector<int> marked = Marked();
    if (marked.size() >= 2 && !ConfirmAffectSelectedFrames())
        return;
    const int row = CurRow();
    if (Guarded([&] { return MoveLayer(*e->Document, e->RememberedFrame, row, marked, Direction); }))
        AfterChange(Form, *e, row + Direction);
}

void Step(bool Next)
{
    if (!LayersEdit() || !Rows().GetActiveButton())
        return;
    const int to = StepLayerRow(Rows().GetCount(), CurRow(), Next, LayerLoop);
    if (to >= 0)
        Rows().SetActiveButton(Rows().GetButton(to));
}

bool NotTextSelection(const TFormMain& Form)
{
    const TFastLayerList* s = Form.Context.ActiveLayers;
    return s && !(s->SelectionActive && s->HasTextLayer());
}

void Visibility(TFormMain& Form, bool SameName)
{
    TFormEdit* e = LayersEdit();
    if (!e)
        return;
    const int row = CurRow();
    if (Guarded([&] {
            return SameName ? ReverseVisibleSameName(*e->Document, e->RememberedFrame, row) : ReverseVisible(*e->Document);
        })) {
        e->RefreshView();
        MainPanels->RefreshLayerButtons();
        MainPanels->RefreshThumbnails();
        Form.UpdateActions();
    }
}

void Lock(int Tag, bool SameName)
{
    TFormEdit* e = LayersEdit();
    if (!e)
        return;
    const int row = CurRow();
    if (Guarded([&] {
            return SameName ? LockSameNameLayers(*e->Document, e->RememberedFrame, row, Tag)
                            : LockVisibleLayers(*e->Document, e->RememberedFrame, Tag);
        }))
        MainPanels->RefreshLayerButtons();
}

}  // namespace

TFormEdit* PanelsLayersEdit() { return LayersEdit(); }
std::vector<int> PanelsMarkedFrames() { return Marked(); }
int PanelsCurrentRow() { return CurRow(); }

void AfterLayerChange(TFormMain& Form, TFormEdit& Edit, int ActiveRow) { AfterChange(Form, Edit, ActiveRow); }

bool ConfirmAffectSelectedFrames()
{
    if (HideAffectSelFrames)
        return true;
    bool hide = HideAffectSelFrames;
    const int answer = ShowConfirm(MessageText("AffectSelectedFrames"), MessageText("DontShowThisDialogAgain"), hide);
    // The box's state is kept whatever the answer.
    HideAffectSelFrames = hide;
    return answer == 1;
}

void InstallLayerCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    auto notSelected = [form](QAction& A) { A.setEnabled(LayersEdit() && form->Context.NotImageSelected); };
    Form.SetActionHandler("actLayerAdd", [form](QAction&) { AddOrDuplicate(*form, false); }, notSelected);
    Form.SetActionHandler("actLayerDupli", [form](QAction&) { AddOrDuplicate(*form, true); }, notSelected);
    Form.SetActionHandler("actEditPasteLayer", [form](QAction&) { PasteAsLayer(*form); }, [form](QAction& A) {
        A.setEnabled(LayersEdit() && CanPasteLayer(Clipboard(), form->Context.ActiveLayers != nullptr,
                                                   form->Context.NotSpline, int(Marked().size())));
    });
    Form.SetActionHandler("actLayerDel", [form](QAction&) { Delete(*form); },
                          [form](QAction& A) {
                              A.setEnabled(LayersEdit() && Rows().GetCount() > 1 && form->Context.NotImageSelected);
                          });
    for (int direction : {1, -1})
        Form.SetActionHandler(
            direction > 0 ? "actLayerMoveUp" : "actLayerMoveDown", [form, direction](QAction&) { Move(*form, direction); },
            [form, direction](QAction& A) {
                TFormEdit* e = LayersEdit();
                A.setEnabled(e && form->Context.NotText && form->Context.NotImageSelected &&
                             CanMoveLayer(*e->Document, e->RememberedFrame, CurRow(), Marked(), direction));
            });
    for (bool next : {true, false})
        Form.SetActionHandler(
            next ? "actLayerNext" : "actLayerPrev", [next](QAction&) { Step(next); },
            [form, next](QAction& A) {
                A.setEnabled(LayersEdit() && NotTextSelection(*form) &&
                             StepLayerRow(Rows().GetCount(), CurRow(), next, LayerLoop) >= 0);
            });
    Form.SetActionHandler("actLayerReverseVisible", [form](QAction&) { Visibility(*form, false); }, notSelected);
    Form.SetActionHandler("actLayerShowName", [form](QAction&) { Visibility(*form, true); }, notSelected);
    auto lockEnabled = [form](QAction& A) { A.setEnabled(LayersEdit() && IsEnabledBy(TEnableRule::ChildNotTextNotOver, form->Context)); };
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
        const int tag = l.Tag;
        const bool same = l.SameName;
        Form.SetActionHandler(l.Name, [tag, same](QAction&) { Lock(tag, same); }, lockEnabled);
    }
}

}  // namespace kv
