// The layer and frame panels of the main window and their event handlers.
#include "commands/qt/panelevents.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/panelevents.h"
#include "commands/qt/guarded.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/framestrip.h"
#include "editor/qt/layerlist.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formmain.h"

namespace kv {


namespace {

bool CtrlHeld() { return QApplication::keyboardModifiers() & Qt::ControlModifier; }

// The text box of the image window: ending it drops the text layer; a new one opens when the
// text tool places it.
class TEditPanelHost : public TPanelHost {
public:
    // The stack is only borrowed and may be null. The event handlers create a host on the spot for
    // a single call, so it never outlives the stack it was given.
    explicit TEditPanelHost(TFastLayerList* AStack) : stack_(AStack) {}
    void FinishText() override
    {
        // Without a text layer nothing is touched. Otherwise all temporary layers go and the
        // selection is switched off before the composite is made, so that the picture no longer
        // contains them.
        if (stack_ && stack_->HasTextLayer()) {
            stack_->RemoveTemporaryLayers();
            stack_->SetSelectionActive(false);
            stack_->UpdateComposite();
        }
    }

private:
    TFastLayerList* stack_;
};

// A trash image that takes rows or cells of the panels.
class TPanelDust : public QLabel {
public:
    // The trash itself knows nothing of layers or frames: AAccepts decides whether dragged data
    // may be dropped, ADropped carries out the drop, and both must be set.
    TPanelDust(QWidget* Parent, std::function<bool(const TPanelMimeData&)> AAccepts,
               std::function<void(const TPanelMimeData&)> ADropped)
        : QLabel(Parent), accepts_(std::move(AAccepts)), dropped_(std::move(ADropped))
    {
        setAcceptDrops(true);
        // The larger picture is used once 16 units scale to 24 pixels or more: a scaled size of 20
        // still takes the 16 pixel image.
        QPixmap pm(QString(":/images/TRASH%1.png").arg(ScaleByDpi(16) < 24 ? 16 : 24));
        setPixmap(pm);
        // The lower limit of 16 keeps a drop area of 20 by 20 pixels even if the picture could not
        // be loaded and has no size.
        setFixedSize(std::max(pm.width(), 16) + 4, std::max(pm.height(), 16) + 4);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override { Over(Event); }
    void dragMoveEvent(QDragMoveEvent* Event) override { Over(Event); }
    void Over(QDragMoveEvent* Event)
    {
        const TPanelMimeData* d = PanelDragData(Event->mimeData());
        // The question is asked again on every move, so the cursor follows a state that changes
        // during the drag.
        if (d && accepts_(*d))
            Event->acceptProposedAction();
        else
            Event->ignore();
    }
    void dropEvent(QDropEvent* Event) override
    {
        const TPanelMimeData* d = PanelDragData(Event->mimeData());
        // The drop is tested once more instead of relying on the last move, because dropped_ acts
        // on the data without further checks.
        if (!d || !accepts_(*d)) {
            Event->ignore();
            return;
        }
        Event->acceptProposedAction();
        dropped_(*d);
    }

private:
    std::function<bool(const TPanelMimeData&)> accepts_;
    std::function<void(const TPanelMimeData&)> dropped_;
};

// Puts Widget into the tool window's body with the panel button and the trash beside it: below
// the layer list, at the right of the frame strip.
void PlaceInToolWindow(QDockWidget* Window, QWidget* Widget, QWidget* Button, QWidget* Dust, bool Vertical)
{
    QWidget* body = Window->widget();
    if (!body) {
        body = new QWidget(Window);
        Window->setWidget(body);
    }
    Widget->setParent(body);
    Button->setParent(body);
    Dust->setParent(body);
    // The body must not have a layout yet, because Qt does not install a second one on the same
    // widget.
    QBoxLayout* layout = Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(body))
                                  : static_cast<QBoxLayout*>(new QHBoxLayout(body));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The stretch of 1 gives the list or strip all the room that the button and the trash do not
    // need.
    layout->addWidget(Widget, 1);
    QBoxLayout* side = Vertical ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                : static_cast<QBoxLayout*>(new QVBoxLayout);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(2);
    side->addWidget(Button, 0, Vertical ? Qt::AlignLeft : Qt::AlignTop);
    // The stretch between the two pushes the button and the trash to opposite ends of the side
    // bar.
    side->addStretch(1);
    side->addWidget(Dust, 0, Vertical ? Qt::AlignRight : Qt::AlignBottom);
    layout->addLayout(side);
}

}  // namespace

TMainPanels::TMainPanels(TFormMain& AForm) : QObject(&AForm), Form(AForm)
{
    LayerListBox = new TMvLayerListBox;
    LayerListBox->setObjectName("LayerListBox");
    FrameListBox = new TMvFrameListBox;
    FrameListBox->setObjectName("FrameListBox");
    // The layer list's model keeps a pointer to the frame strip's model, so the strip has to be
    // created first and must exist as long as the list is in use.
    LayerListBox->Model.Frames = &FrameListBox->Model;
    TMvLayerListBoxModel& l = LayerListBox->Model;
    l.HintShow = LangText("Layer", "HintVisible", "");
    l.HintAlpha = LangText("Layer", "HintAlphaChannel", "");
    l.HintConfig = LangText("Layer", "HintProperties", "");
    l.HintLock[0] = LangText("Layer", "HintUnlock", "");
    l.HintLock[1] = LangText("Layer", "HintLock", "");
    l.HintLock[2] = LangText("Layer", "HintLockTransparentPixels", "");

    LayerDust = new TPanelDust(
        nullptr,
        [this](const TPanelMimeData& D) {
            TFormEdit* e = GetEdit();
            // Only a layer row of this very list, dragged from the window now shown, is taken;
            // rows from another image window are turned away before the document is asked.
            return D.Kind == TDragSource::LayerRow && e && D.Owner == e && D.Source == LayerListBox &&
                   LayerDustAccepts(e->Document.get(), e->Life.RememberedFrame, D.Index,
                                    LayerListBox->Model.GetCount());
        },
        [this](const TPanelMimeData& D) {
            // The delete command works on the current layer, so the dropped row is made active
            // first.
            LayerListBox->Model.SetActiveButton(LayerListBox->Model.GetButton(D.Index));
            // The command runs once the drag has ended and the lists are free to change.
            QTimer::singleShot(0, this, [this] { Trigger("actLayerDel"); });
        });
    LayerDust->setObjectName("LayerDust");
    FrameDust = new TPanelDust(
        nullptr,
        [this](const TPanelMimeData& D) {
            TFormEdit* e = GetEdit();
            return D.Kind == TDragSource::FrameCell && e && D.Owner == e &&
                   FrameDustAccepts(e->Document.get(), Form.Context.NotImageSelected,
                                    FrameListBox->Model.GetCount());
        },
        [this](const TPanelMimeData&) { QTimer::singleShot(0, this, [this] { Trigger("actFrameDel"); }); });
    FrameDust->setObjectName("FrameDust");
    BuildMenus();
    if (Form.ToolWindows[0])
        PlaceInToolWindow(Form.ToolWindows[0], LayerListBox, BtnLayerEdit, LayerDust, true);
    if (Form.ToolWindows[1])
        PlaceInToolWindow(Form.ToolWindows[1], FrameListBox, btnFrameEdit, FrameDust, false);
    if (Form.Bars)
        Form.Bars->FixPanelWindowSizes();
    ConnectLayerList();
    ConnectFrameStrip();
}

TMainPanels::~TMainPanels()
{
    // The observer holds a reference to the panels, so it is removed first, while the panels are
    // still whole.
    listsObserver_.reset();
}

void TMainPanels::Trigger(const char* Action)
{
    // The action states may lag behind the last change, so they are brought up to date before
    // isEnabled is asked. An unknown or disabled action is silently skipped, which puts clicks and
    // drops under the same conditions as the menu.
    Form.UpdateActions();
    if (QAction* a = Form.FindAction(Action); a && a->isEnabled())
        a->trigger();
}

// ---- Filling the lists ------------------------------------------------------------------------

void TMainPanels::FillRow(int Row)
{
    TFormEdit* e = GetEdit();
    TFastLayerList* s = e ? e->GetCurrentLayers() : nullptr;
    TMvLayerBtn* r = LayerListBox->Model.GetButton(Row);
    const TCustomLayer* layer = s ? s->GetRealLayer(Row) : nullptr;
    // A row without a layer, or a layer without a row, is left as it is, so callers may pass a row
    // number that has just become invalid.
    if (!r || !layer)
        return;
    const TLayerRowState st = GetLayerRowState(*layer);
    r->SetCaption(st.Caption);
    r->SetShowState(st.Shown);
    r->SetLockState(st.Lock);
    r->SetAlphaState(st.AlphaMark);
    // The picture is drawn into the row's own thumbnail surface and appears only with the repaint
    // after it.
    DrawLayerThumbnail(*layer, r->GetThumbnail());
    r->RepaintThumbnail();
}

void TMainPanels::RebuildLayerButtons()
{
    TMvLayerListBoxModel& m = LayerListBox->Model;
    // The former value is put back at the end instead of false, so a rebuild nested in another one
    // does not end the outer one early. While the flag is set, the handlers for a change of the
    // active row or cell ignore the list's reports.
    const bool was = rebuilding_;
    rebuilding_ = true;
    m.SetUpdating(true);
    m.Clear();
    TFormEdit* e = GetEdit();
    TFastLayerList* s = e ? e->GetCurrentLayers() : nullptr;
    const int count = s ? s->GetRealCount() : 0;
    for (int n = 0; n < count; ++n) {
        m.AddButton(n == count - 1);
        FillRow(n);
    }
    if (count > 0) {
        // A negative remembered row means none yet and selects the last one; a row beyond the end
        // is cut to it. With four layers, -1 and 6 both give row 3, while 2 stays 2.
        const int row = e->Life.RememberedLayer < 0 ? count - 1 : std::min(e->Life.RememberedLayer, count - 1);
        m.SetActiveButton(m.GetButton(row));
        e->Life.RememberedLayer = row;
    }
    m.SetUpdating(false);
    m.Arrange();
    rebuilding_ = was;
}

void TMainPanels::RefreshLayerButtons()
{
    // Fills the existing rows again without adding or removing any, so the selection and scroll
    // position stay. After a change in the number of layers RebuildLayerButtons is needed.
    for (int i = 0; i < LayerListBox->Model.GetCount(); ++i)
        FillRow(i);
}

void TMainPanels::RefreshThumbnails()
{
    TFormEdit* e = GetEdit();
    if (!e || !e->Document)
        return;
    FrameListBox->Model.RepaintCells();
    TFastLayerList* s = e->GetCurrentLayers();
    // The window's current stack may have left the document already; its layers are then not read,
    // and the rows keep their pictures.
    if (!s || e->Document->IndexOfLayerList(s) < 0)
        return;
    for (int i = 0; i < LayerListBox->Model.GetCount(); ++i) {
        TMvLayerBtn* r = LayerListBox->Model.GetButton(i);
        if (const TCustomLayer* layer = s->GetRealLayer(i)) {
            // Only the alpha mark and the picture are renewed here; caption, visibility and lock
            // are the business of FillRow.
            r->SetAlphaState(GetAlphaMark(*layer));
            DrawLayerThumbnail(*layer, r->GetThumbnail());
            r->RepaintThumbnail();
        }
    }
}

void TMainPanels::RebuildFrameButtons()
{
    TMvFrameListBoxModel& m = FrameListBox->Model;
    const bool was = rebuilding_;
    rebuilding_ = true;
    m.Clear();
    TFormEdit* e = GetEdit();
    TFrameList* d = e ? e->Document.get() : nullptr;
    // Without a window or document the count is 0 and the strip is simply left empty.
    const int count = d ? d->GetCount() : 0;
    for (int i = 0; i < count; ++i)
        m.AddButton(false)->SetCaption(d->PeekFrame(i)->GetDisplayName());
    m.Arrange();
    if (count > 0) {
        // The remembered frame may be out of range after frames were deleted: 7 with five frames
        // becomes 4. The clamp needs count above 0, or its upper limit would lie below the lower
        // one.
        e->Life.RememberedFrame = std::clamp(e->Life.RememberedFrame, 0, count - 1);
        m.SetActiveButton(m.GetButton(e->Life.RememberedFrame));
        // The marks come after the active cell's repaint: they are shown by one more.
        for (int i : e->Life.SelectedFrames)
            if (TMvFrameBtn* c = m.GetButton(i))
                c->SetActiveLook(true);
        m.MakeVisible(m.GetActiveButton());
        m.Invalidate();
    }
    FrameListBox->DragOwner = e;
    rebuilding_ = was;
    // This must come after the flag is put back, because SyncEditState returns at once during a
    // rebuild. Inside an outer rebuild it therefore still does nothing.
    SyncEditState();
    // The status bar's frame part follows the window and its frames (empty without one).
    ShowFrameStatus();
}

void TMainPanels::RefreshFrameNames()
{
    TFormEdit* e = GetEdit();
    TFrameList* d = e ? e->Document.get() : nullptr;
    TMvFrameListBoxModel& m = FrameListBox->Model;
    // The loop runs over the smaller of both counts, so it is harmless while the strip and the
    // document differ in length; testing d first also covers a missing document.
    for (int i = 0; d && i < std::min(m.GetCount(), d->GetCount()); ++i)
        m.GetButton(i)->SetCaption(d->PeekFrame(i)->GetDisplayName());
}

void TMainPanels::RebindPanels()
{
    TFormEdit* e = GetEdit();
    TFrameList* d = e ? e->Document.get() : nullptr;
    TMvFrameListBoxModel& m = FrameListBox->Model;
    // Only a different number of frames forces a rebuild of the strip. With the same number the
    // cells stay, along with their marks and the active one, and just their names and pictures are
    // renewed. The layer rows are rebuilt in either case.
    if (d && m.GetCount() != d->GetCount()) {
        RebuildFrameButtons();
    } else if (d) {
        RefreshFrameNames();
        m.RepaintCells();
    }
    RebuildLayerButtons();
}

void TMainPanels::SyncEditState()
{
    TFormEdit* e = GetEdit();
    // Carries the lists' state back to the window. During a rebuild the lists are half filled, and
    // copying them would overwrite the remembered frame, marks and layer.
    if (!e || rebuilding_)
        return;
    const int active = FrameListBox->Model.GetActiveIndex();
    // With no active cell the index is negative and the remembered frame is kept; the layer row
    // below follows the same rule.
    if (active >= 0)
        e->Life.RememberedFrame = active;
    std::vector<int> marks = FrameListBox->Model.GetSelectedIndexes();
    // This method is called on every repaint of the strip, so the actions are asked to update only
    // when the marks really differ.
    if (marks != e->Life.SelectedFrames) {
        // The frame commands' states follow the marks (Delete, Reverse, ...).
        e->Life.SelectedFrames = std::move(marks);
        Form.RequestUpdate();
    }
    const int row = LayerListBox->Model.GetActiveIndex();
    if (row >= 0)
        e->Life.RememberedLayer = row;
    e->Life.RememberedLayerScroll = LayerListBox->Model.GetScrollPos();
}

void TMainPanels::SaveState(TFormEdit& Edit)
{
    // The lists hold the state of the shown window only; saving it for another one would mix up
    // two documents.
    if (&Edit != GetEdit())
        return;
    SyncEditState();
}

void TMainPanels::Show(TFormEdit* Edit)
{
    // The window is set before anything is filled, since the rebuilds below take their content
    // from GetEdit. A null window empties both lists.
    edit_ = Edit;
    editWidget_ = Edit;
    LayerListBox->DragOwner = Edit;
    LayerListBox->DragFrame = Edit ? Edit->Life.RememberedFrame : -1;
    FrameListBox->DragOwner = Edit;
    if (Edit)
        InstallThumbnailHook(*Edit);
    RebuildFrameButtons();
    RebuildLayerButtons();
    if (Edit)
        LayerListBox->Model.SetScrollPos(Edit->Life.RememberedLayerScroll);
}

void TMainPanels::ShowFrameStatus()
{
    TFormEdit* e = GetEdit();
    const int count = FrameListBox->Model.GetCount();
    // Frames are counted from 1 for the user: remembered frame 2 of five shows as 3/5 after the
    // label. Without a window or frames the text is cleared.
    Form.SetStatusText(e && count > 0 ? Format("%s:%d/%d", LangText("Common", "Frame", "Frame").c_str(),
                                               std::clamp(e->Life.RememberedFrame, 0, count - 1) + 1, count)
                                      : std::string());
}

// ---- The layer list's events ----------------------------------------------------------------------

void TMainPanels::ConnectLayerList()
{
    TMvLayerListBoxModel& m = LayerListBox->Model;
    // The handler already installed is kept and called first, so the list's own reaction to a
    // change is not lost.
    auto changed = m.OnChanged;
    m.OnChanged = [this, changed] {
        if (changed)
            changed();
        SyncEditState();
    };
    m.OnActiveChange = [this](int Index, bool& Accept) {
        TFormEdit* e = GetEdit();
        if (rebuilding_ || !e)
            return;
        // Accept is written only here; during a rebuild or without a window the list's own default
        // stands.
        Accept = LayerActiveChangeAllowed(e->GetCurrentLayers(), Index);
    };
    m.OnActiveChanged = [this](int, int NewIndex) {
        TFormEdit* e = GetEdit();
        if (rebuilding_ || !e || !e->Document)
            return;
        e->Life.RememberedLayer = NewIndex;
        // The host lets the document side end a text being edited in the old layer before the new
        // one becomes active.
        TEditPanelHost host(e->GetCurrentLayers());
        // The view and rows are renewed only if LayerActiveChanged returned true and did not fail,
        // whereas the action states are updated in any case.
        if (Guarded([&] { return LayerActiveChanged(*e->Document, e->Life.RememberedFrame, NewIndex, host); })) {
            e->RefreshView();
            RefreshLayerButtons();
        }
        Form.UpdateActions();
    };
    m.OnOrderChange = [this](int OldIndex, int NewIndex, bool& Accept) {
        TFormEdit* e = GetEdit();
        // The document is reordered first, and the list moves its row only if that succeeded, so
        // the two cannot drift apart. The tests stop at the first missing part and leave Accept
        // false.
        Accept = e && e->Document && Guarded([&] {
                     return LayerOrderChange(*e->Document, e->Life.RememberedFrame, OldIndex, NewIndex);
                 });
        if (Accept) {
            e->RefreshView();
            // The list moves the row after the event; the rows are filled again after that.
            QTimer::singleShot(0, this, [this] { RefreshThumbnails(); });
        }
    };
    m.OnShowClick = [this](int Index, bool& Accept) {
        TFormEdit* e = GetEdit();
        const TMvLayerBtn* r = LayerListBox->Model.GetButton(Index);
        Accept = e && e->Document && r && Guarded([&] {
                     return LayerShowClick(*e->Document, e->Life.RememberedFrame, Index,
                                           LayerListBox->Model.GetActiveIndex(), r->GetShowState(), CtrlHeld());
                 });
        if (Accept) {
            e->RefreshView();
            // The whole list is renewed, not just the clicked row; the clicked row's own mark
            // follows from Accept.
            RefreshThumbnails();
        }
    };
    m.OnAlphaClick = [this](int Index, bool& Accept) {
        TFormEdit* e = GetEdit();
        const TMvLayerBtn* r = LayerListBox->Model.GetButton(Index);
        Accept = e && e->Document && r && Guarded([&] {
                     return LayerAlphaClick(*e->Document, e->Life.RememberedFrame, Index, r->GetAlphaState());
                 });
        if (Accept)
            e->RefreshView();
    };
    m.OnLockClick = [this](int Index, int NewState, bool& Accept) {
        TFormEdit* e = GetEdit();
        Accept = e && e->Document && Guarded([&] {
                     return LayerLockClick(*e->Document, e->Life.RememberedFrame, Index, NewState, CtrlHeld());
                 });
    };
    m.OnConfigClick = [this](int Index) {
        // The properties command works on the current layer, so the clicked row must become active
        // before it is started.
        LayerListBox->Model.SetActiveButton(LayerListBox->Model.GetButton(Index));
        Trigger("actLayerProp");
    };
}

// ---- The frame strip's events -----------------------------------------------------------------

void TMainPanels::ConnectFrameStrip()
{
    TMvFrameListBoxModel& m = FrameListBox->Model;
    auto invalidate = m.OnInvalidate;
    // Every repaint of the strip also copies its state to the window. During a rebuild this has no
    // effect, because SyncEditState checks the flag.
    m.OnInvalidate = [this, invalidate](bool Now) {
        if (invalidate)
            invalidate(Now);
        SyncEditState();
    };
    m.OnActiveChange = [this](int Index, bool&) {
        TFormEdit* e = GetEdit();
        // Without an active cell there is no frame to leave, so nothing has to be finished.
        if (rebuilding_ || !e || !e->Document || !e->GetCurrentLayers() || !FrameListBox->Model.GetActiveButton())
            return;
        // This runs before the switch and cannot refuse it, as the accept argument is ignored. It
        // closes a text being edited on the old frame, and carryOver_ keeps what the switch has to
        // take along until FrameSwitched clears it.
        TEditPanelHost host(e->GetCurrentLayers());
        Guarded([&] {
            FrameActiveChange(*e->Document, e->Life.RememberedFrame, Index, host, carryOver_);
            return true;
        });
    };
    m.OnActiveChanged = [this]() {
        if (!rebuilding_)
            FrameSwitched();
    };
    m.OnMarksChanged = [this]() {
        SyncEditState();
        Form.RequestUpdate();
    };
    m.OnOrderChange = [this](int, int NewIndex, bool& Accept) {
        TFormEdit* e = GetEdit();
        // This step only asks for permission; the document's frames are moved later, in
        // OnOrderChanged.
        Accept = e && e->Document &&
                 FrameOrderAllowed(*e->Document, e->Life.RememberedFrame, FrameListBox->Model.GetSelectedIndexes(),
                                   NewIndex);
    };
    m.OnOrderChanged = [this](int, int NewIndex) {
        TFormEdit* e = GetEdit();
        if (!e || !e->Document)
            return;
        int active = FrameListBox->Model.GetActiveIndex();
        std::vector<int> marked;
        // The marks are copied before the document changes, since they name the frames by their
        // old positions. FrameOrderChanged then supplies the new active index and marks.
        const std::vector<int> selected = FrameListBox->Model.GetSelectedIndexes();
        if (!Guarded([&] { return FrameOrderChanged(*e->Document, selected, NewIndex, active, marked); }))
            return;
        // The strip is rebuilt once the drop has ended.
        QPointer<TFormEdit> edit(e);
        QTimer::singleShot(0, this, [this, edit, active, marked] {
            // By the time the timer fires, the window may be closed or another one shown; the
            // indexes would then belong to the wrong strip.
            if (!edit || edit != GetEdit())
                return;
            // The new state is written to the window first, because the rebuild takes the active
            // frame and the marks from there.
            edit->Life.RememberedFrame = std::max(0, active);
            edit->Life.SelectedFrames = marked;
            edit->Document->SetActiveIndex(edit->Life.RememberedFrame);
            RebuildFrameButtons();
            // The strip now matches the document, so this call mainly rebuilds the layer rows for
            // the frame that became active.
            RebindPanels();
            edit->RefreshView();
            Form.UpdateActions();
        });
    };
    m.OnDropLayer = [this](int Index, int Row) {
        TFormEdit* e = GetEdit();
        if (e && e->Document &&
            Guarded([&] { return FrameDropLayer(*e->Document, e->Life.RememberedFrame, Row, Index); }))
            RefreshThumbnails();
    };
    m.OnDraw = [this](TMvFrameBtn& Cell, const TRect&, TDIBSurface& Target) {
        TFormEdit* e = GetEdit();
        if (e && e->Document)
            DrawFrameThumbnail(*e->Document, Cell.GetIndex(), Target);
    };
    m.OnDragOverEnabled = [this](TDragSource Source, int X, int, bool& Accept) {
        TFormEdit* e = GetEdit();
        Accept = e && e->Document &&
                 FrameStripDragAllowed(*e->Document, e->Life.RememberedFrame, Source,
                                       FrameListBox->Model.GetSelectedIndexes(), FrameListBox->Model.IndexAt(X));
    };
    m.OnConfigClick = [this](int Index) {
        FrameListBox->Model.SetActiveButton(FrameListBox->Model.GetButton(Index));
        Trigger("actFrameProp");
    };
}

void TMainPanels::FrameSwitched()
{
    TFormEdit* e = GetEdit();
    if (!e || !e->Document)
        return;
    // The rows of the new frame: the layer named like the current one stays current.
    TMvLayerListBoxModel& l = LayerListBox->Model;
    const TMvLayerBtn* active = l.GetActiveButton();
    // Name, row and scroll position are read now because RebuildLayerButtons clears the list. With
    // no active row the name is empty, the last row is proposed and the scroll starts at 0.
    const std::string name = active ? active->GetCaption() : std::string();
    const int remembered = active ? l.GetActiveIndex() : l.GetCount() - 1;
    const int scroll = active ? l.GetScrollPos() : 0;
    const int index = FrameListBox->Model.GetActiveIndex();
    TFastLayerList* left = e->GetCurrentLayers();
    int row = -1;
    // SwitchFrame looks for the layer in the new frame and returns its place in row, which is used
    // only if the switch succeeded.
    const bool switched = SwitchFrame(*e->Document, left, index, name, remembered, row);
    if (left)
        e->RefreshView();
    if (!switched)
        return;
    // The window's frame and row are stored before the rows are rebuilt, as RebuildLayerButtons
    // selects the row remembered there.
    e->Life.RememberedFrame = index;
    Form.UpdateActions();
    l.SetErasedBkGnd(false);
    e->Life.RememberedLayer = row;
    LayerListBox->DragFrame = index;
    RebuildLayerButtons();
    // The old scroll position is restored first, and the list then moves only as far as needed to
    // show the active row.
    l.SetScrollPos(scroll);
    l.ScrollInView(l.GetActiveButton());
    l.SetErasedBkGnd(true);
    // The area carried over serves a single switch and must not be applied again at the next one.
    if (!carryOver_.IsEmpty()) {
        carryOver_ = TRect{};
    }
    e->RefreshView();
    ShowFrameStatus();
}

// ---- Dragging out into a new image ------------------------------------------------------------

bool TMainPanels::PanelDrop(const QMimeData* Data, bool Drop)
{
    const TPanelMimeData* d = PanelDragData(Data);
    // The return value tells whether the data is a layer row or a frame cell. While the drag only
    // hovers nothing else happens; the work starts with the drop.
    if (!d || (d->Kind != TDragSource::LayerRow && d->Kind != TDragSource::FrameCell))
        return false;
    if (!Drop)
        return true;
    // Everything the message needs is copied: the drag's data goes away with the drag.
    const QPointer<QWidget> owner = d->Owner;
    const TDragSource kind = d->Kind;
    const int frame = d->FrameIndex, index = d->Index;
    const bool move = d->MoveWanted;
    QTimer::singleShot(0, this, [this, owner, kind, frame, index, move] {
        // A drag that ends after its document was closed, or that no longer names the
        // current layer or frame of the window shown, does nothing.
        TFormEdit* e = GetEdit();
        // The owner is a guarded pointer and is null once the window has been deleted. For a
        // foreign or closed window the frame is passed as -1, so the remembered frame is not read
        // through a null pointer.
        const bool sameWindow = owner && owner == e && e->Document;
        switch (DragOutResult(kind, sameWindow, frame, sameWindow ? e->Life.RememberedFrame : -1, index,
                              LayerListBox->Model.GetActiveIndex())) {
        case TDragOut::LayerToImage: LayerToNewImage(move); break;
        case TDragOut::FrameToImage: FrameToNewImage(move); break;
        case TDragOut::Nothing: break;
        }
    });
    return true;
}

// The current layer or frame becomes a new image: a free-standing copy is taken first, since
// moving it (Shift) deletes it from this document before the new window is made.
void TMainPanels::LayerToNewImage(bool Move)
{
    TFormEdit* e = GetEdit();
    TFastLayerList* s = e->GetCurrentLayers();
    TLayerToImage copy;
    // If no copy can be taken, the method ends before anything is deleted or any window is opened.
    if (!s || !TakeLayerToImage(*e->Document, *s, LayerListBox->Model.GetActiveIndex(), copy))
        return;
    // The deletion goes through the action and is skipped when that is disabled; the new image is
    // made all the same.
    if (Move)
        Trigger("actLayerDel");
    TFormEdit* created = CreateEditWindow(Form);
    Guarded([&] {
        NewImageFromLayer(created->Life, copy);
        return true;
    });
    AutoZoomAndFit(Form);
}

void TMainPanels::FrameToNewImage(bool Move)
{
    TFormEdit* e = GetEdit();
    TFrameToImage copy;
    // The copy comes before the deletion here too, because afterwards the remembered frame would
    // name a different frame or none.
    if (!TakeFrameToImage(*e->Document, e->Life.RememberedFrame, copy))
        return;
    if (Move)
        Trigger("actFrameDel");
    TFormEdit* created = CreateEditWindow(Form);
    Guarded([&] {
        NewImageFromFrame(created->Life, copy);
        return true;
    });
    AutoZoomAndFit(Form);
}

// ---- Installation -----------------------------------------------------------------------------

namespace {

// The panels as an observer of the image windows' lists, for as long as the panels live.
class TPanelsListsObserver : public TMainListsObserver {
public:
    // The panels own this object and remove it in their destructor, so the reference stays valid
    // for as long as the observer exists.
    explicit TPanelsListsObserver(TMainPanels& Panels) : panels_(Panels) {}
    // Only the windows of the panels' own main window.
    void MainListsRebuilt(TFormEdit& Edit) override
    {
        if (Edit.Main == &panels_.Form)
            panels_.Show(&Edit);
    }
    void SaveMainState(TFormEdit& Edit) override
    {
        if (Edit.Main == &panels_.Form)
            panels_.SaveState(Edit);
    }
    void LayersChanged(TFormEdit& Edit, TFastLayerList& Stack, bool All) override
    {
        if (Edit.Main == &panels_.Form)
            panels_.LayersChanged(Edit, Stack, All);
    }

private:
    TMainPanels& panels_;
};

}  // namespace

TMainPanels* PanelsOf(const TFormMain& Form)
{
    // The panels are found as a direct child of the main window, so the result is null until
    // InstallPanelEvents has run, and callers must test it.
    return Form.findChild<TMainPanels*>(QString(), Qt::FindDirectChildrenOnly);
}

void RefreshPanelThumbnails(const TFormMain& Form, const TFormEdit& Edit)
{
    // A change in a window that is not shown needs no repaint; its thumbnails are drawn when the
    // lists are filled for it.
    if (TMainPanels* p = PanelsOf(Form); p && p->GetEdit() == &Edit)
        p->RefreshThumbnails();
}

TMainPanels& InstallPanelEvents(TFormMain& Form)
{
    // The main window owns the panels as their parent, so the reference returned is valid only as
    // long as that window.
    auto* panels = new TMainPanels(Form);
    panels->listsObserver_ = std::make_unique<TPanelsListsObserver>(*panels);
    // The lists follow the active image window, and show nothing without one.
    QWidget* window = &Form;
    // The window is captured as a plain QWidget for the cast inside: once the TFormMain part has
    // been destroyed, dynamic_cast gives null and the handler stops. With panels as the context,
    // the connection also ends with them.
    QObject::connect(Form.GetMdiArea(), &QMdiArea::subWindowActivated, panels, [window, panels] {
        // The main window going away deletes its MDI area, which reports once more.
        auto* form = dynamic_cast<TFormMain*>(window);
        if (!form)
            return;
        TEditChild* child = form->GetEditableChild();
        form->SetPreviewChild(child);
        if (!child)
            panels->Show(nullptr);
        else if (dynamic_cast<TFormEdit*>(child) != panels->GetEdit())
            panels->Show(dynamic_cast<TFormEdit*>(child));
    });
    return *panels;
}

}  // namespace kv
