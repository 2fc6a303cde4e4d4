// The Edit menu's clipboard, selection and area commands of the main window.
#include "commands/qt/editcmdsqt.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "commands/clipcmds.h"
#include "commands/qt/drawstateqt.h"
#include "commands/qt/filecmdsqt.h"
#include "commands/qt/guarded.h"
#include "commands/qt/imagecmdsqt.h"
#include "commands/qt/panelevents.h"
#include "commands/selectcmds.h"
#include "commands/toolcmds.h"
#include "editor/qt/edits.h"
#include "editor/qt/edittools.h"
#include "editor/qt/pntbox.h"
#include "platform/clipboard.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"

namespace kv {

namespace {

// The remembered amounts of Expand and Contract.
int ExpandAmount = 1, ContractAmount = 1;

// Runs the dialog modally. Pixels is written only on acceptance, so a cancelled dialog leaves the
// caller's amount as it was. The incoming value is not shown: SetContract loads the remembered
// amount of the chosen mode into the spin box instead.
bool ShowExpandDialog(bool Contract, int& Pixels)
{
    TFormExpandSelection dialog(QApplication::activeWindow());
    dialog.SetContract(Contract);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Pixels = dialog.GetPixels();
    return true;
}

// Holds the replaceable dialog function in a local static, created on first use with
// ShowExpandDialog. It is returned by reference so that SetExpandSelectionDialog can exchange it
// in place.
TExpandSelectionDialog& ExpandDialog()
{
    static TExpandSelectionDialog proc = ShowExpandDialog;
    return proc;
}

// The visible part of the window's view in image pixels.
TRect VisibleImageRect(const TFormEdit& Edit)
{
    const TBigScrollBoxModel& box = Edit.View.ScrollBox;
    const TRect r = box.GetVisibleRect();
    // A unit of zero would divide by zero below, so each is at least 1. The integer division drops
    // fractions: with UnitX 8, a visible range of 20 to 100 becomes image columns 2 to 12.
    const int ux = std::max(1, box.UnitX), uy = std::max(1, box.UnitY);
    return TRect{r.Left / ux, r.Top / uy, r.Right / ux, r.Bottom / uy};
}

// The image window host with what the Edit commands ask beyond the image commands.
class TEditCommandHost : public TEditImageHost {
public:
    TEditCommandHost(TFormMain& Form, TFormEdit& Edit) : TEditImageHost(Form, Edit), form_(Form), edit_(Edit)
    {
    }
    void BeginSelection() override
    {
        // An open font dialog is closed before the tool changes to the rectangular selection. The
        // hook may be unset, so it is tested first.
        if (edit_.SelectTools && edit_.SelectTools->CloseFontDialog)
            edit_.SelectTools->CloseFontDialog(true);
        if (TMainDrawState* d = DrawStateOf(form_))
            d->SelectTool(ToolRectSelection);
    }
    void ClearGuideLines() override { edit_.ClearGuideLines(); }
    int GetCurrentTool() const override
    {
        // DrawStateOf gives null before InstallDrawState has run; the rectangular selection tool
        // is then reported, so the commands still get a valid tool.
        const TMainDrawState* d = DrawStateOf(form_);
        return d ? d->GetCurrentTool() : ToolRectSelection;
    }

private:
    TFormMain& form_;
    TFormEdit& edit_;
};

// Runs Command on the active image window with its host; a raised error is shown. The lists
// follow a change of the layers (a lift or a paste adds floating layers).
template <class F>
void OnEdit(TFormMain& Form, F&& Command)
{
    // The active window is looked up at each run, so a command works on the window that is active
    // when it is triggered. Without a window or a document nothing happens.
    TFormEdit* e = ActiveImageWindow(Form);
    if (!e || !e->Document)
        return;
    TEditCommandHost host(Form, *e);
    // A command may throw to stop. The thumbnails below are refreshed in either case, as a failed
    // command may already have changed layers.
    Guarded([&] { Command(Form.Context, host, *e); });
    RefreshPanelThumbnails(Form, *e);
}

using TEditCommand = std::function<void(const TCommandContext&, TEditCommandHost&, TFormEdit&)>;

void PasteNewImage(TFormMain& Form)
{
    // The document format wins when the clipboard offers both; the single picture is used only
    // without it. With neither format the function leaves before a window is created.
    const bool frames = Clipboard().HasFormat(std::string(ClipNameDoc));
    if (!frames && !Clipboard().HasFormat(std::string(ClipNameDIB)))
        return;
    TFormEdit* edit = CreateEditWindow(Form);
    // Handles the new window's pending events before its content is loaded.
    QApplication::processEvents();
    const bool done = Guarded([&] {
        if (frames)
            edit->Life.NewFromClipboardData();
        else {
            edit->Life.NewFromClipboardImage();
            // Only a single picture takes the canvas settings for pasting; clipboard frames are
            // loaded without them.
            ApplyPasteCanvasSettings(*edit->Document);
        }
    });
    // The window was created before the data was read, so a failed load has to close it again, or
    // an empty window would remain.
    if (!done) {
        edit->CloseWindow();
        return;
    }
    edit->Document->InvalidateAll();
    edit->RebuildMainLists();
    Form.SetPreviewChild(edit);
    AutoZoomAndFit(Form);
    Form.RequestUpdate();
}

void Import(const TCommandContext& C, TEditCommandHost& Host, TFormEdit& Edit)
{
    // The lock and visibility checks come before the file dialog, so the user isn't asked for a
    // file that could not be placed on this layer.
    TCustomLayer* cur = C.ActiveLayers ? C.ActiveLayers->GetLayer(C.CurLayerIndex) : nullptr;
    if (!cur)
        return;
    if (cur->Lock == LockAll) {
        ShowInformation(MessageText("LayerLocked"), "Korvelle");
        return;
    }
    if (CheckLayerInvisible(C, true, false))
        return;
    const std::vector<std::string> files = RunOpenFilesDialog();
    if (files.empty())
        return;
    TFastLayerList& L = *C.ActiveLayers;
    // An active selection is ended before the new floating layer is made. The index of the current
    // layer is looked up only afterwards, in the paste call, so it fits the list as it is by then.
    if (L.SelectionActive)
        L.SetSelectionActive(false);
    Host.BeginSelection();
    const TRect v = VisibleImageRect(Edit);
    // Only the first chosen file is used, with the top left corner of the visible part as its
    // position. The exception thrown on failure is shown by the Guarded call in OnEdit.
    if (!L.PasteFileAsFloating(L.IndexOf(cur), files.front(), v.Left, v.Top))
        throw EInvalidGraphic("Invalid image format");
    Edit.RefreshView();
}

// Tag is two flags in one number: bit 0 is passed on to PickColorAt, and 2 or more sets the second
// colour instead of the first. Tag 3, for example, does both.
void PickColor(TFormMain& Form, int Tag)
{
    TFormEdit* e = ActiveImageWindow(Form);
    TMainDrawState* d = DrawStateOf(Form);
    if (!e || !d || !e->PaintBox)
        return;
    // The colour is taken under the mouse pointer at the moment the action runs, converted from
    // screen to paint box and then to image coordinates.
    const QPoint p = e->PaintBox->mapFromGlobal(QCursor::pos());
    const int64_t value = PickColorAt(Form.Context, e->View.ClientToImage(TPoint{p.x(), p.y()}), (Tag & 1) != 0);
    // A negative result means that no colour was picked, and both colours stay as they are.
    if (value < 0)
        return;
    if (Tag >= 2)
        d->SetSecondColor(value);
    else
        d->SetFirstColor(value);
}

// With an active selection the selection itself is moved; without one, commands 4 to 7 move the
// mouse pointer over the image instead, and higher commands do nothing.
void Move(TFormMain& Form, int Tag)
{
    TFormEdit* e = ActiveImageWindow(Form);
    if (!e || !e->GetCurrentLayers())
        return;
    const int command = MoveCommandOfTag(Tag);
    TFastLayerList& L = *e->GetCurrentLayers();
    if (L.SelectionActive) {
        TEditCommandHost host(Form, *e);
        TRect r;
        if (!Guarded([&] { return MoveSelection(Form.Context, host, command, r); }))
            return;
        // The layer's row and the frame's cell show the selection where it went.
        RefreshPanelThumbnails(Form, *e);
        const int zoom = std::max(1, e->View.Zoom);
        // Only commands from 188 up may scroll the view, and only if the moved selection is not
        // wholly visible; touching the edge still counts as visible. CenterOn gets the middle of
        // the selection scaled by the zoom in percent: Left 300, width 50 and zoom 200 give (25 +
        // 300) * 200 / 100 = 650. The 64-bit product keeps large images from overflowing.
        if (command >= 188) {
            const TRect v = VisibleImageRect(*e);
            if (!(r.Left >= v.Left && r.Top >= v.Top && r.Right <= v.Right && r.Bottom <= v.Bottom))
                e->View.ScrollBox.CenterOn(int64_t(r.Width() / 2 + r.Left) * zoom / 100,
                                           int64_t(r.Height() / 2 + r.Top) * zoom / 100);
        }
        Form.SetStatusText(Format("(%d,%d) %dx%d", r.Left, r.Top, r.Width(), r.Height()));
        return;
    }
    if (command > 7 || !e->PaintBox)
        return;
    // The cursor moves by one image pixel, snapped to the middle of the pixel.
    const int step = std::max(1, e->View.Zoom / 100);
    QPoint c = QCursor::pos();
    const QPoint o = e->PaintBox->mapToGlobal(QPoint(0, 0));
    // Commands 4 and 5 move along x, 6 and 7 along y; the even ones go back, the odd ones forward.
    // At zoom 800 the step is 8: with the box at x 100 and the pointer at 121, command 5 gives
    // (121 + 8 - 100) / 8 = 3, so the pointer lands on 100 + 24 + 4 = 128, the middle of the next
    // pixel.
    if (command == 4 || command == 5)
        c.setX(o.x() + step * ((c.x() + (command == 4 ? -step : step) - o.x()) / step) + step / 2);
    else
        c.setY(o.y() + step * ((c.y() + (command == 6 ? -step : step) - o.y()) / step) + step / 2);
    QCursor::setPos(c);
}

}  // namespace

TFormExpandSelection::TFormExpandSelection(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormExpandSelection");
    LabelCap = new QLabel(this);
    SpinPixel = new QSpinBox(this);
    SpinPixel->setRange(1, 1000);
    SpinPixel->setValue(1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromStdString(LangText("Common", "Ok", "OK")), QDialogButtonBox::AcceptRole);
    ok->setObjectName("BtnOk");
    ok->setDefault(true);
    buttons->addButton(QString::fromStdString(LangText("Common", "Cancel", "Cancel")), QDialogButtonBox::RejectRole)
        ->setObjectName("btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelCap);
    layout->addWidget(SpinPixel);
    layout->addWidget(buttons);
    // Must come last, since it writes to the label and the spin box created above. It also
    // replaces the starting value 1 with the remembered Expand amount.
    SetContract(false);
}

void TFormExpandSelection::SetContract(bool Value)
{
    contract_ = Value;
    setWindowTitle(QString::fromStdString(
        StripAccelerator(LangText("ActionName", Value ? "EditContractSelection" : "EditExpandSelection",
                                  Value ? "Contract Selection" : "Expand Selection"))));
    LabelCap->setText(QString::fromStdString(Value ? LangText("ContractSelection", "ContractBy", "Contract By:")
                                                   : LangText("ExpandSelection", "ExpandBy", "Expand By:")));
    // Each mode has its own remembered amount, so switching the mode discards a number typed but
    // not yet accepted.
    SpinPixel->setValue(Value ? ContractAmount : ExpandAmount);
}

int TFormExpandSelection::GetPixels() const { return SpinPixel->value(); }

// Both accept and reject end up here, so this is the one place that stores the amount. It does so
// only for an accepted dialog; cancelling keeps the earlier amount.
void TFormExpandSelection::done(int Result)
{
    if (Result == QDialog::Accepted)
        (contract_ ? ContractAmount : ExpandAmount) = SpinPixel->value();
    TFormLang::done(Result);
}

// Returns the previous function so that the caller can put it back later. An empty function is
// allowed: the Expand and Contract commands then do nothing.
TExpandSelectionDialog SetExpandSelectionDialog(TExpandSelectionDialog Dialog)
{
    TExpandSelectionDialog old = std::move(ExpandDialog());
    ExpandDialog() = std::move(Dialog);
    return old;
}

void InstallEditCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    // Wraps a command in OnEdit and registers it under the action's name. The handlers outlive
    // this function, so they capture the form pointer and the command by value, never a reference
    // to a local.
    auto add = [form](const char* Name, TEditCommand Command, std::function<void(QAction&)> Update = {}) {
        form->SetActionHandler(Name, [form, Command](QAction&) { OnEdit(*form, Command); }, std::move(Update));
    };
    auto hasStack = [form] { return form->Context.ActiveLayers != nullptr; };
    // Reads the context anew at each call, so the enabled states follow the layers that are active
    // at that time; the result may be null.
    auto stack = [form] { return form->Context.ActiveLayers; };

    add("actEditCopy", [](const TCommandContext& C, TEditCommandHost& H, TFormEdit&) { CopyToClipboard(C, H, false); });
    add("actEditCopy32", [](const TCommandContext& C, TEditCommandHost& H, TFormEdit&) { CopyToClipboard(C, H, true); });
    add("actEditCut", [](const TCommandContext& C, TEditCommandHost& H, TFormEdit&) { CutToClipboard(C, H); });
    add("actEditDel", [](const TCommandContext& C, TEditCommandHost& H, TFormEdit&) { DeleteSelection(C, H); });
    add("actEditPaste",
        [](const TCommandContext& C, TEditCommandHost& H, TFormEdit& E) { PasteFromClipboard(C, H, VisibleImageRect(E)); },
        [form, hasStack](QAction& A) { A.setEnabled(CanPaste(Clipboard(), hasStack(), form->Context.NotSpline)); });
    // Registered directly instead of through add, because OnEdit does nothing without an open
    // image, while this command creates its own window. The enabling test asks for the same two
    // formats as PasteNewImage.
    form->SetActionHandler("actEditPasteNew", [form](QAction&) { PasteNewImage(*form); }, [](QAction& A) {
        A.setEnabled(Clipboard().HasFormat(std::string(ClipNameDIB)) || Clipboard().HasFormat(std::string(ClipNameDoc)));
    });
    add("actEditCopyDisplay", [](const TCommandContext& C, TEditCommandHost&, TFormEdit&) { CopyDisplayImage(C); },
        [form, stack](QAction& A) {
            A.setEnabled(form->Context.ActiveEdit && stack() && !stack()->HasTextLayer() && form->Context.NotSpline);
        });
    add("actEditImport", Import);
    add("actEditDupliImage", [](const TCommandContext& C, TEditCommandHost& H, TFormEdit&) { DuplicateImages(C, H); },
        [stack](QAction& A) { A.setEnabled(stack() && !stack()->HasTextLayer()); });

    add("actEditSelAll", [](const TCommandContext& C, TEditCommandHost& H, TFormEdit&) { SelectAll(C, H); });
    add("actEditSelAllLayer", [](const TCommandContext& C, TEditCommandHost& H, TFormEdit&) { SelectAllLayers(C, H); },
        [form, stack](QAction& A) {
            // Disabled while an active selection is turned by an angle other than 0; without
            // layers or a selection only NotText decides.
            A.setEnabled(form->Context.NotText &&
                         !(stack() && stack()->SelectionActive && stack()->GetFloatingAngle() != 0));
        });
    add("actEditInvert", [](const TCommandContext& C, TEditCommandHost& H, TFormEdit&) { InvertSelection(C, H); },
        [form, stack](QAction& A) { A.setEnabled(form->Context.ImageSelected && stack()->IsFloatingUnchanged()); });
    form->SetActionHandler("actEditDeselect", [form](QAction&) {
        if (TFormEdit* e = ActiveImageWindow(*form))
            e->FinishFloating(true, true);
    }, [stack](QAction& A) { A.setEnabled(stack() && stack()->SelectionActive && !stack()->HasTextLayer()); });
    for (bool contract : {false, true})
        add(contract ? "actEditSelContract" : "actEditSelExpand",
            [contract](const TCommandContext& C, TEditCommandHost& H, TFormEdit&) {
                int pixels = contract ? ContractAmount : ExpandAmount;
                // The amount starts as the remembered one, so a replacement dialog that leaves it
                // untouched still gives a usable value.
                if (ExpandDialog() && ExpandDialog()(contract, pixels))
                    ExpandSelection(C, H, contract, pixels);
            },
            [form, stack](QAction& A) {
                A.setEnabled(form->Context.ImageSelected && stack()->IsFloatingUnchanged() &&
                             stack()->IndexOfFloating(0) < 0);
            });
    const char* picks[] = {"actEditPickColor", "actEditPickColorLayer", "actEditPickSecondColor",
                           "actEditPickSecondColorLayer"};
    // The position in the list is the tag that PickColor splits into flags, so the order of the
    // names must not change.
    for (int tag = 0; tag < 4; ++tag)
        form->SetActionHandler(picks[tag], [form, tag](QAction&) { PickColor(*form, tag); });
    const char* moves[] = {"actEditLeft",          "actEditRight",          "actEditUp",
                           "actEditDown",          "actEditSelMoveLeft",    "actEditSelMoveHCenter",
                           "actEditSelMoveRight",  "actEditSelMoveTop",     "actEditSelMoveVCenter",
                           "actEditSelMoveBottom"};
    // Here too the position is the tag, which MoveCommandOfTag turns into a command; reordering
    // the names would bind actions to the wrong moves.
    for (int tag = 0; tag < 10; ++tag)
        form->SetActionHandler(moves[tag], [form, tag](QAction&) { Move(*form, tag); },
                               [hasStack](QAction& A) { A.setEnabled(hasStack()); });
}

}  // namespace kv
