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
TFormEdit* FramesEdit(const TMainPanels& Panels)
{
    TFormEdit* e = Panels.GetEdit();
    return e && e->Document && e->Document->GetCount() > 0 ? e : nullptr;
}

// The strip's cells and the document's frames share their indexes, so each command that adds,
// removes or reorders frames has to bring both into line.
TMvFrameListBoxModel& Strip(TMainPanels& Panels) { return Panels.FrameListBox->Model; }

// Makes the cell at Index active, raising the strip's events.
void Activate(TMainPanels& Panels, int Index)
{
    TMvFrameListBoxModel& s = Strip(Panels);
    if (TMvFrameBtn* c = s.GetButton(Index))
        s.SetActiveButton(c);
}

// Settles the values, changes the document, and only then adds the matching cell and activates it.
// Cancelling the dialog or a failed insertion leaves before any cell is added.
void AddFrame(TMainPanels& Panels, TFrameInsert Where, bool Duplicate)
{
    TFormEdit* e = FramesEdit(Panels);
    if (!e)
        return;
    TFrameList& d = *e->Document;
    const int cur = e->Life.RememberedFrame;
    TNewFrameValues values = NewFrameValues(d, cur, Duplicate);
    TPropertiesDialogs* dialogs = GetPropertiesDialogs();
    // With FrameNoDialog set, or no dialogs available, the values from NewFrameValues are used as
    // they are.
    if (!FrameNoDialog && dialogs && !dialogs->NewFrameProperties(*e, values))
        return;
    Strip(Panels).ClearSelection();
    const int index = NewFrameIndex(d, cur, Where);
    // done stays false when the guarded step does not reach its end, so the strip gains no cell
    // without a frame behind it.
    bool done = false;
    Guarded([&] { done = InsertNewFrame(d, cur, index, Duplicate, values); });
    if (!done)
        return;
    TMvFrameBtn* cell = Strip(Panels).InsertButton(index, true);
    cell->SetCaption(d.PeekFrame(index)->GetDisplayName());
    // The frame left is the old current one, which moved when the new one went before it.
    if (index <= cur)
        e->Life.RememberedFrame = cur + 1;
    Strip(Panels).SetActiveButton(cell);
    e->RefreshView();
    Panels.RebindPanels();
    Panels.Form.UpdateActions();
}

// The document deletes first and reports the frame to make current; the strip then drops the same
// indexes.
void DeleteFrames(TMainPanels& Panels)
{
    TFormEdit* e = FramesEdit(Panels);
    if (!e)
        return;
    if (!NotAskDelFrame &&
        ShowMessageBox(TMessageBoxRequest{MessageText("DeleteSelectedFrame"), "Korvelle Portable",
                                          TMsgDlgType::Information, mbOK | mbCancel, mrOk}) != mrOk)
        return;
    const std::vector<int> marked = Strip(Panels).GetSelectedIndexes();
    // Stays -1 if nothing was deleted or the step broke off, and the strip is then left alone.
    int current = -1;
    Guarded([&] { current = DeleteMarkedFrames(*e->Document, marked, e->Life.RememberedFrame); });
    if (current < 0)
        return;
    TMvFrameListBoxModel& s = Strip(Panels);
    // Going from the back keeps the remaining indexes valid: with 1 and 3 marked, removing 1 first
    // would turn the old 3 into 2. Testing before decrementing lets the unsigned counter end at 0
    // and copes with an empty list.
    for (size_t k = marked.size(); k-- > 0;)
        s.DeleteButton(marked[k], false);
    // The cells are laid out once after the loop instead of after each removal.
    s.Arrange();
    // No stack is current while the switch happens: the deleted frame's is gone.
    e->Life.RememberedFrame = current;
    e->Life.SelectedFrames.clear();
    Activate(Panels, current);
    e->RefreshView();
    Panels.Form.UpdateActions();
}

void CopyFrames(TMainPanels& Panels)
{
    if (TFormEdit* e = FramesEdit(Panels))
        Guarded([&] { e->Document->CopyFramesToClipboard(Strip(Panels).GetSelectedIndexes()); });
}

void PasteFrames(TMainPanels& Panels, int Kind)
{
    TFormEdit* e = FramesEdit(Panels);
    if (!e)
        return;
    // Kind indexes this table and must keep to 0 to 2, in the order of the pastes table in
    // InstallFrameCommands. The numbers fetch the command's title, which is handed to the paste as
    // its caption.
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
    // Keeps the remembered frame inside the document: with 5 frames an index of 5 becomes 4.
    e->Life.RememberedFrame = std::clamp(index, 0, e->Document->GetCount() - 1);
    // The old marks are indexes from before the paste and may now point at other frames.
    e->Life.SelectedFrames.clear();
    e->Document->SetActiveIndex(e->Life.RememberedFrame);
    // The whole strip is rebuilt from the document, after the active index is set, where AddFrame
    // inserts a single cell.
    Panels.RebuildFrameButtons();
    Panels.RebindPanels();
    e->RefreshView();
    Panels.Form.UpdateActions();
}

void ReverseFrames(TMainPanels& Panels)
{
    TFormEdit* e = FramesEdit(Panels);
    if (!e)
        return;
    // The marks are read before the reversal because they are put back afterwards: 2, 3, 4 still
    // covers the same run, while the current frame may have moved within it.
    const std::vector<int> marked = Strip(Panels).GetSelectedIndexes();
    bool done = false;
    Guarded([&] { done = ReverseMarkedFrames(*e->Document, marked); });
    if (!done)
        return;
    // The cells follow their frames; the run of marks maps onto itself.
    e->Life.RememberedFrame = e->Document->GetActiveIndex();
    e->Life.SelectedFrames = marked;
    Panels.RebuildFrameButtons();
    e->RefreshView();
    Panels.Form.UpdateActions();
}

void StepFrame(TMainPanels& Panels, bool Next)
{
    TFormEdit* e = FramesEdit(Panels);
    if (!e || !Strip(Panels).GetActiveButton())
        return;
    // A negative result means there is no frame to step to; FrameLoop is passed on for the
    // decision at the ends. StepEnabled asks the same function, so the action's state and its
    // effect follow one rule.
    const int to = StepFrameIndex(*e->Document, Strip(Panels).GetActiveIndex(), Next, FrameLoop);
    if (to < 0)
        return;
    Strip(Panels).ClearSelection();
    // Activating the cell raises the strip's events, so the switch takes the same path as in
    // DeleteFrames.
    Activate(Panels, to);
}

bool StepEnabled(const TMainPanels& Panels, bool Next)
{
    TFormEdit* e = FramesEdit(Panels);
    const TFastLayerList* s = Panels.Form.Context.ActiveLayers;
    // Stepping is also barred while a selection is active on layers that include a text layer.
    if (!e || !s || (s->SelectionActive && s->HasTextLayer()))
        return false;
    return StepFrameIndex(*e->Document, e->Life.RememberedFrame, Next, FrameLoop) >= 0;
}

}  // namespace

// Gives each frame action a handler that runs it and one that sets its enabled state. The handlers
// keep a pointer to Panels, which must therefore live as long as they can be called.
void InstallFrameCommands(TFormMain& Form, TMainPanels& Panels)
{
    TMainPanels* panels = &Panels;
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
        // Copied out of the table because the handlers outlive this function, while adds ends with
        // it.
        const TFrameInsert where = a.Where;
        const bool dupli = a.Duplicate;
        Form.SetActionHandler(
            a.Name, [panels, where, dupli](QAction&) { AddFrame(*panels, where, dupli); },
            [panels](QAction& A) { A.setEnabled(FramesEdit(*panels) && panels->Form.Context.NotImageSelected); });
    }
    // Shared by Delete and Cut, since a cut ends in the same deletion. It captures the pointer by
    // value, so the copies held by the form do not depend on this local.
    auto deletable = [panels](QAction& A) {
        TFormEdit* e = FramesEdit(*panels);
        A.setEnabled(e && panels->Form.Context.NotImageSelected &&
                     FramesDeletable(*e->Document, Strip(*panels).GetSelectedIndexes()));
    };
    Form.SetActionHandler("actFrameDel", [panels](QAction&) { DeleteFrames(*panels); }, deletable);
    Form.SetActionHandler(
        "actFrameCut",
        [panels](QAction&) {
            // The copy comes first because the deletion removes the very frames it reads.
            CopyFrames(*panels);
            DeleteFrames(*panels);
        },
        deletable);
    Form.SetActionHandler("actFrameCopy", [panels](QAction&) { CopyFrames(*panels); },
                          [panels](QAction& A) { A.setEnabled(FramesEdit(*panels) != nullptr); });
    const char* pastes[3] = {"actFramePasteL", "actFramePasteR", "actFrameMerge"};
    for (int kind = 0; kind < 3; ++kind)
        Form.SetActionHandler(
            pastes[kind], [panels, kind](QAction&) { PasteFrames(*panels, kind); },
            [panels](QAction& A) {
                // Enabled by the clipboard's format alone; whether the frames fit is found out by
                // PasteFrames, which shows a message if they do not.
                A.setEnabled(FramesEdit(*panels) && Clipboard().HasFormat(std::string(ClipNameDoc)));
            });
    Form.SetActionHandler("actFrameReverse", [panels](QAction&) { ReverseFrames(*panels); },
                          [panels](QAction& A) {
                              TFormEdit* e = FramesEdit(*panels);
                              // CanReverseFrames needs somewhere to put the ends of the run; only
                              // its answer is used here.
                              int first = 0, last = 0;
                              A.setEnabled(e && Strip(*panels).GetCount() > 1 &&
                                           CanReverseFrames(*e->Document, Strip(*panels).GetSelectedIndexes(), first,
                                                            last));
                          });
    Form.SetActionHandler("actFrameNext", [panels](QAction&) { StepFrame(*panels, true); },
                          [panels](QAction& A) { A.setEnabled(StepEnabled(*panels, true)); });
    Form.SetActionHandler("actFramePrev", [panels](QAction&) { StepFrame(*panels, false); },
                          [panels](QAction& A) { A.setEnabled(StepEnabled(*panels, false)); });
}

}  // namespace kv
