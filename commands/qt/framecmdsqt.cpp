// The Frame commands of the main window.
#include "commands/qt/framecmdsqt.h"

#include <QAction>

#include "commands/framecmds.h"
#include "commands/qt/guarded.h"
#include "commands/qt/panelevents.h"
#include "commands/qt/propdialogs.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/framestrip.h"
#include "platform/clipboard.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"

namespace kv {

namespace {

// The window the panels show, with a document of frames; null otherwise.
TFormEdit* FramesEdit()
{
    TFormEdit* e = MainPanels ? MainPanels->GetEdit() : nullptr;
    return e && e->Document && e->Document->GetCount() > 0 ? e : nullptr;
}

TMvFrameListBoxModel& Strip() { return MainPanels->FrameListBox->Model; }

// Makes the cell at Index active, raising the strip's events.
void Activate(int Index)
{
    TMvFrameListBoxModel& s = Strip();
    if (TMvFrameBtn* c = s.GetButton(Index))
        s.SetActiveButton(c);
}

void AddFrame(TFormMain& Form, TFrameInsert Where, bool Duplicate)
{
    TFormEdit* e = FramesEdit();
    if (!e)
        return;
    TFrameList& d = *e->Document;
    const int cur = e->RememberedFrame;
    TNewFrameValues values = NewFrameValues(d, cur, Duplicate);
    TPropertiesDialogs* dialogs = GetPropertiesDialogs();
    if (!FrameNoDialog && dialogs && !dialogs->NewFrameProperties(*e, values))
        return;
    Strip().ClearSelection();
    const int index = NewFrameIndex(d, cur, Where);
    bool done = false;
    Guarded([&] { done = InsertNewFrame(d, cur, index, Duplicate, values); });
    if (!done)
        return;
    TMvFrameBtn* cell = Strip().InsertButton(index, true);
    cell->SetCaption(d.PeekFrame(index)->GetDisplayName());
    // The frame left is the old current one, which moved when the new one went before it.
    if (index <= cur)
        e->RememberedFrame = cur + 1;
    Strip().SetActiveButton(cell);
    e->RefreshView();
    MainPanels->RebindPanels();
    Form.UpdateActions();
}

void DeleteFrames(TFormMain& Form)
{
    TFormEdit* e = FramesEdit();
    if (!e)
        return;
    if (!NotAskDelFrame &&
        ShowMessageBox(TMessageBoxRequest{MessageText("DeleteSelectedFrame"), "Korvelle Portable",
                                          TMsgDlgType::Information, mbOK | mbCancel, mrOk}) != mrOk)
        return;
    const std::vector<int> marked = Strip().GetSelectedIndexes();
    int current = -1;
    Guarded([&] { current = DeleteMarkedFrames(*e->Document, marked, e->RememberedFrame); });
    if (current < 0)
        return;
    TMvFrameListBoxModel& s = Strip();
    for (size_t k = marked.size(); k-- > 0;)
        s.DeleteButton(marked[k], false);
    s.Arrange();
    // No stack is current while the switch happens: the deleted frame's is gone.
    e->RememberedFrame = current;
    e->MarkedFrames.clear();
    Activate(current);
    e->RefreshView();
    Form.UpdateActions();
}

void CopyFrames()
{
    if (TFormEdit* e = FramesEdit())
        Guarded([&] { e->Document->CopyFramesToClipboard(Strip().GetSelectedIndexes()); });
}

void PasteFrames(TFormMain& Form, int Kind)
{
    TFormEdit* e = FramesEdit();
    if (!e)
        return;
    static const int commands[3] = {127, 128, 129};
    const std::string caption = LangManager ? LangManager->GetCommandTitle(commands[Kind]) : std::string();
    int index = 0, count = 0;
    bool fits = false;
    Guarded([&] { fits = PasteClipboardFrames(*e->Document, Kind, caption, index, count); });
    if (!fits) {
        ShowMessageBox(TMessageBoxRequest{MessageText("ClipImageNotFit"), "Korvelle", TMsgDlgType::Information, mbOK,
                                          mrOk});
        return;
    }
    e->RememberedFrame = std::clamp(index, 0, e->Document->GetCount() - 1);
    e->MarkedFrames.clear();
    e->Document->SetActiveIndex(e->RememberedFrame);
    MainPanels->RebuildFrameButtons();
    MainPanels->RebindPanels();
    e->RefreshView();
    Form.UpdateActions();
}

void ReverseFrames(TFormMain& Form)
{
    TFormEdit* e = FramesEdit();
    if (!e)
        return;
    const std::vector<int> marked = Strip().GetSelectedIndexes();
    bool done = false;
    Guarded([&] { done = ReverseMarkedFrames(*e->Document, marked); });
    if (!done)
        return;
    // The cells follow their frames; the run of marks maps onto itself.
    e->RememberedFrame = e->Document->GetActiveIndex();
    e->MarkedFrames = marked;
    MainPanels->RebuildFrameButtons();
    e->RefreshView();
    Form.UpdateActions();
}

void StepFrame(bool Next)
{
    TFormEdit* e = FramesEdit();
    if (!e || !Strip().GetActiveButton())
        return;
    const int to = StepFrameIndex(*e->Document, Strip().GetActiveIndex(), Next, FrameLoop);
    if (to < 0)
        return;
    Strip().ClearSelection();
    Activate(to);
}

bool StepEnabled(const TFormMain& Form, bool Next)
{
    TFormEdit* e = FramesEdit();
    const TFastLayerList* s = Form.Context.ActiveLayers;
    if (!e || !s || (s->SelectionActive && s->HasTextLayer()))
        return false;
    return StepFrameIndex(*e->Document, e->RememberedFrame, Next, FrameLoop) >= 0;
}

}  // namespace

void InstallFrameCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    const struct {
        const char* Name;
        TFrameInsert Where;
        bool Duplicate;
    } adds[] = {
        {"actFrameAdd", TFrameInsert::Append, false},   {"actFrameAddL", TFrameInsert::Left, false},
        {"actFrameAddR", TFrameInsert::Right, false},   {"actFrameDupli", TFrameInsert::Append, true},
        {"actFrameDupliL", TFrameInsert::Left, true},   {"actFrameDupliR", TFrameInsert::Right, true},
    };
    for (const auto& a : adds) {
        const TFrameInsert where = a.Where;
        const bool dupli = a.Duplicate;
        Form.SetActionHandler(
            a.Name, [form, where, dupli](QAction&) { AddFrame(*form, where, dupli); },
            [form](QAction& A) { A.setEnabled(FramesEdit() && form->Context.NotImageSelected); });
    }
    auto deletable = [form](QAction& A) {
        TFormEdit* e = FramesEdit();
        A.setEnabled(e && form->Context.NotImageSelected && FramesDeletable(*e->Document, Strip().GetSelectedIndexes()));
    };
    Form.SetActionHandler("actFrameDel", [form](QAction&) { DeleteFrames(*form); }, deletable);
    Form.SetActionHandler(
        "actFrameCut",
        [form](QAction&) {
            CopyFrames();
            DeleteFrames(*form);
        },
        deletable);
    Form.SetActionHandler("actFrameCopy", [](QAction&) { CopyFrames(); },
                          [](QAction& A) { A.setEnabled(FramesEdit() != nullptr); });
    const char* pastes[3] = {"actFramePasteL", "actFramePasteR", "actFrameMerge"};
    for (int kind = 0; kind < 3; ++kind)
        Form.SetActionHandler(
            pastes[kind], [form, kind](QAction&) { PasteFrames(*form, kind); },
            [](QAction& A) { A.setEnabled(FramesEdit() && Clipboard().HasFormat(std::string(ClipNameDoc))); });
    Form.SetActionHandler("actFrameReverse", [form](QAction&) { ReverseFrames(*form); },
                          [](QAction& A) {
                              TFormEdit* e = FramesEdit();
                              int first = 0, last = 0;
                              A.setEnabled(e && Strip().GetCount() > 1 &&
                                           CanReverseFrames(*e->Document, Strip().GetSelectedIndexes(), first, last));
                          });
    Form.SetActionHandler("actFrameNext", [](QAction&) { StepFrame(true); },
                          [form](QAction& A) { A.setEnabled(StepEnabled(*form, true)); });
    Form.SetActionHandler("actFramePrev", [](QAction&) { StepFrame(false); },
                          [form](QAction& A) { A.setEnabled(StepEnabled(*form, false)); });
}

}  // namespace kv
