// The Scroll, Slope and Remove Border dialogs and their commands.
#include "commands/qt/scrollsqt.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/qt/dialogparts.h"
#include "commands/qt/imagecmdsqt.h"
#include "commands/qt/livepreviewqt.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

// Three dialogs whose control changes are shown on the document while they are open, and the menu
// handlers that run them. A changed control asks the base class's timer for a preview; when it is
// due, OnPreview reads the dialog's current values and passes them to the request's Preview
// callback, which the handler has bound to the document. Each handler collects the image size,
// fills a request, calls whichever dialog function is in the slot, and hands the final values and
// the OK flag to a Finish function.
TLivePreviewForm::TLivePreviewForm(QWidget* Parent) : TFormLang(Parent)
{
    // OnPreview is empty until the caller sets it, and a control can ask for a preview before
    // that, so it is tested when the timer fires and not when the request is made.
    timer_ = new TPreviewTimer(this, [this] {
        if (OnPreview)
            OnPreview();
    });
}

void TLivePreviewForm::done(int Result)
{
    // OK and Cancel both end in done(). A preview still waiting has to be dropped here, or it
    // could run after the user has already decided.
    timer_->Stop();
    TFormLang::done(Result);
}

void TLivePreviewForm::RequestPreview() { timer_->Request(); }

namespace {

// OK and Cancel, the first the default.
QHBoxLayout* OkCancel(QDialog* Dialog, QPushButton** Ok = nullptr)
{
    auto [ok, cancel] = OkCancelButtons(Dialog, "BtnOk", "btnCancel");
    // Only the Remove Border dialog passes Ok: it keeps the button in order to disable it while
    // its values cannot be applied.
    if (Ok)
        *Ok = ok;
    return ButtonRow({}, {ok, cancel});
}

}  // namespace

// ---- Scroll ------------------------------------------------------------------------------

TFormScroll::TFormScroll(QWidget* Parent) : TLivePreviewForm(Parent)
{
    setObjectName("FormScroll");
    setWindowTitle(Q(StripAccelerator(LangText("ActionName", "AllFramesScroll", "Scroll"))));
    auto bar = [this](const char* Name) {
        auto* b = new QScrollBar(Qt::Horizontal, this);
        b->setObjectName(Name);
        b->setPageStep(10);
        b->setMinimumWidth(240);
        // One handler serves both bars and reads both values, so neither bar may change before
        // ScrollX and ScrollY are assigned. Nothing in the constructor sets a value, which also
        // means the labels show no number until a bar first moves.
        connect(b, &QScrollBar::valueChanged, this, [this] {
            LabelX->setText(QString("X: %1").arg(GetX()));
            LabelY->setText(QString("Y: %1").arg(GetY()));
            RequestPreview();
        });
        return b;
    };
    LabelX = new QLabel("X:", this);
    LabelX->setObjectName("LabelX");
    LabelY = new QLabel("Y:", this);
    LabelY->setObjectName("LabelY");
    ScrollX = bar("ScrollX");
    ScrollY = bar("ScrollY");
    auto* grid = new QGridLayout;
    grid->addWidget(LabelX, 0, 0);
    grid->addWidget(ScrollX, 0, 1);
    grid->addWidget(LabelY, 1, 0);
    grid->addWidget(ScrollY, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(OkCancel(this));
}

void TFormScroll::SetWidth(int Size)
{
    // setRange cuts the current value to the new range; if that changes it, valueChanged rewrites
    // the labels and asks for a preview like a move by hand.
    const TScrollRange r = ScrollRangeFor(Size);
    ScrollX->setRange(r.Min, r.Max);
}

void TFormScroll::SetHeight(int Size)
{
    const TScrollRange r = ScrollRangeFor(Size);
    ScrollY->setRange(r.Min, r.Max);
}

int TFormScroll::GetX() const { return ScrollX->value(); }

int TFormScroll::GetY() const { return ScrollY->value(); }

// ---- Slope -------------------------------------------------------------------------------

TFormSlope::TFormSlope(QWidget* Parent) : TLivePreviewForm(Parent)
{
    setObjectName("FormSlope");
    setWindowTitle(Q(StripAccelerator(LangText("ActionName", "ImageSlope", "Slope"))));
    auto type = [this](const char* Name, const char* Text) {
        auto* b = new QToolButton(this);
        b->setObjectName(Name);
        b->setText(Text);
        b->setCheckable(true);
        b->setFixedSize(64, 64);
        // The limits come first: the other direction may have a smaller range, and the preview
        // should see the step after it has been cut. setChecked does not emit clicked, so choosing
        // btnType1 below does not run this.
        connect(b, &QToolButton::clicked, this, [this] {
            SetLimits();
            RequestPreview();
        });
        return b;
    };
    btnType1 = type("btnType1", "\u2192");
    btnType2 = type("btnType2", "\u2193");
    // Exclusive, and with btnType1 checked from the start, one of the two is checked at any time.
    // GetSlopeType relies on this and looks at btnType2 alone.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(btnType1);
    group->addButton(btnType2);
    btnType1->setChecked(true);
    LabelStep = new QLabel(Q(LangText("Slope", "Step", "Step")), this);
    LabelStep->setObjectName("LabelStep");
    SpinStep = new QDoubleSpinBox(this);
    SpinStep->setObjectName("SpinStep");
    SpinStep->setDecimals(2);
    SpinStep->setSingleStep(0.01);
    connect(SpinStep, &QDoubleSpinBox::valueChanged, this, [this] { RequestPreview(); });
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // Six presets with a separator before the fourth. The tags are in tenths: a tag of 15 would be
    // shown as 1.5 and set a step of 1.5.
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            PopupMenu1->addSeparator();
        const int tag = SlopePresetTags[i];
        QAction* a = PopupMenu1->addAction(QString::number(tag / 10.0));
        // The tag is captured by value because it belongs to one turn of the loop. The step goes
        // through the spin box, so it is cut to the present limits and asks for a preview only if
        // the value changes.
        connect(a, &QAction::triggered, this, [this, tag] { SetStep(tag / 10.0); });
    }
    ToolbarButton971 = new QToolButton(this);
    ToolbarButton971->setObjectName("ToolbarButton971");
    ToolbarButton971->setArrowType(Qt::DownArrow);
    ToolbarButton971->setMenu(PopupMenu1);
    ToolbarButton971->setPopupMode(QToolButton::InstantPopup);
    auto* types = new QHBoxLayout;
    types->addWidget(btnType1);
    types->addWidget(btnType2);
    types->addStretch();
    auto* step = new QHBoxLayout;
    step->addWidget(LabelStep);
    step->addWidget(SpinStep);
    step->addWidget(ToolbarButton971);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(types);
    layout->addLayout(step);
    layout->addLayout(OkCancel(this));
    // Reads the type buttons and writes to SpinStep, so both must exist by now. The range rests on
    // a size of 1 by 1 until SetImageWidth and SetImageHeight bring the real one.
    SetLimits();
}

void TFormSlope::SetLimits()
{
    // Type 0 is limited by the width and type 1 by the height, equally far to both sides of zero.
    // A step outside the new range is cut by setRange, which then asks for a preview through
    // valueChanged.
    const int limit = SlopeLimit(GetSlopeType() == 0 ? width_ : height_);
    SpinStep->setRange(-limit, limit);
}

void TFormSlope::SetImageWidth(int Size)
{
    // The width takes effect at once only while type 0 is chosen; otherwise it waits until a click
    // on btnType1 works out the limits again.
    width_ = Size;
    SetLimits();
}

void TFormSlope::SetImageHeight(int Size)
{
    height_ = Size;
    SetLimits();
}

double TFormSlope::GetStep() const { return SpinStep->value(); }

void TFormSlope::SetStep(double Step) { SpinStep->setValue(Step); }

int TFormSlope::GetSlopeType() const { return btnType2->isChecked() ? 1 : 0; }

// ---- Remove border -----------------------------------------------------------------------

TFormRemove::TFormRemove(QWidget* Parent) : TLivePreviewForm(Parent)
{
    setObjectName("FormRemove");
    setWindowTitle(Q(StripAccelerator(LangText("ActionName", "AllFramesRemoveBorder", "Remove Border"))));
    // Changed reads all four boxes, so it must not run before the last one exists. The range of 0
    // .. 0 holds each box at 0 until SetSize raises the maxima.
    auto spin = [this](const char* Name) {
        auto* s = new QSpinBox(this);
        s->setObjectName(Name);
        s->setRange(0, 0);
        connect(s, &QSpinBox::valueChanged, this, &TFormRemove::Changed);
        return s;
    };
    SpinTop = spin("SpinTop");
    SpinLeft = spin("SpinLeft");
    SpinRight = spin("SpinRight");
    SpinBottom = spin("SpinBottom");
    auto label = [this](const char* Name, const char* Key, const char* Fallback, char Letter, QSpinBox* Buddy) {
        auto* l = new QLabel(Q(LangCaption("Common", Key, Fallback, Letter) + ":"), this);
        l->setObjectName(Name);
        l->setBuddy(Buddy);
        return l;
    };
    LabelInfo = new QLabel(this);
    LabelInfo->setObjectName("LabelInfo");
    // The boxes stand where their edges are: top and bottom in the middle columns, left and right
    // at the two ends of the middle row.
    auto* grid = new QGridLayout;
    grid->addWidget(label("Label1", "Top", "Top", 'T', SpinTop), 0, 2);
    grid->addWidget(SpinTop, 0, 3);
    grid->addWidget(label("Label2", "Left", "Left", 'L', SpinLeft), 1, 0);
    grid->addWidget(SpinLeft, 1, 1);
    grid->addWidget(label("Label3", "Right", "Right", 'R', SpinRight), 1, 4);
    grid->addWidget(SpinRight, 1, 5);
    grid->addWidget(label("Label4", "Bottom", "Bottom", 'B', SpinBottom), 2, 2);
    grid->addWidget(SpinBottom, 2, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(LabelInfo);
    layout->addLayout(OkCancel(this, &BtnOk));
    // Fills LabelInfo and sets the state of OK for the border of zeros; it has to come after both
    // widgets are made.
    Changed();
}

void TFormRemove::SetSize(int Width, int Height)
{
    width_ = Width;
    height_ = Height;
    // Read after the new size is stored, since the border carries it and is asked for the maxima.
    // All four limits come from this one copy, even if a lowered maximum cuts a box and runs
    // Changed in between.
    const TRemoveBorder b = GetBorder();
    SpinTop->setMaximum(b.MaxVertical());
    SpinBottom->setMaximum(b.MaxVertical());
    SpinLeft->setMaximum(b.MaxHorizontal());
    SpinRight->setMaximum(b.MaxHorizontal());
    // The boxes report only a changed value. With the values unchanged, the text and the OK button
    // would still belong to the old size without this call.
    Changed();
}

TRemoveBorder TFormRemove::GetBorder() const
{
    TRemoveBorder b;
    b.Width = width_;
    b.Height = height_;
    b.Top = SpinTop->value();
    b.Left = SpinLeft->value();
    b.Right = SpinRight->value();
    b.Bottom = SpinBottom->value();
    return b;
}

void TFormRemove::Changed()
{
    // Values that cannot be applied are described in the label, but they disable OK and ask for no
    // preview.
    const TRemoveBorder b = GetBorder();
    LabelInfo->setText(Q(RemoveBorderLabel(b)));
    if (BtnOk)
        BtnOk->setEnabled(b.CanApply());
    if (b.CanApply())
        RequestPreview();
}

// ---- The commands --------------------------------------------------------------------------

namespace {

bool ShowScrollDialog(const TScrollRequest& R, int& X, int& Y)
{
    TFormScroll dialog(QApplication::activeWindow());
    dialog.SetWidth(R.Width);
    dialog.SetHeight(R.Height);
    // The values are read when the timer fires, not when a bar moves, so several quick moves end
    // in one preview of the latest position. The captured dialog and R both outlive the modal run.
    dialog.OnPreview = [&] {
        if (R.Preview)
            R.Preview(dialog.GetX(), dialog.GetY());
    };
    const bool ok = ExecDialog(dialog) == QDialog::Accepted;
    // Written after Cancel too; the caller must go by the returned flag and not by whether X and Y
    // have changed.
    X = dialog.GetX();
    Y = dialog.GetY();
    return ok;
}

bool ShowSlopeDialog(const TSlopeRequest& R, TSlopeParams& Params)
{
    TFormSlope dialog(QApplication::activeWindow());
    dialog.SetImageWidth(R.Width);
    dialog.SetImageHeight(R.Height);
    dialog.OnPreview = [&] {
        if (R.Preview)
            R.Preview(dialog.GetParams());
    };
    const bool ok = ExecDialog(dialog) == QDialog::Accepted;
    // The type and the step are taken together after the dialog has closed, on Cancel as well as
    // on OK.
    Params = dialog.GetParams();
    return ok;
}

bool ShowRemoveDialog(const TRemoveRequest& R, TRemoveBorder& Border)
{
    TFormRemove dialog(QApplication::activeWindow());
    dialog.SetSize(R.Width, R.Height);
    dialog.OnPreview = [&] {
        if (R.Preview)
            R.Preview(dialog.GetBorder());
    };
    const bool ok = ExecDialog(dialog) == QDialog::Accepted;
    Border = dialog.GetBorder();
    // Checks the border again besides the disabled button, so that true is returned only with
    // values that can be applied.
    return ok && Border.CanApply();
}

TDialogSlot<TScrollDialog>& ScrollDialog()
{
    // Made on first use with the built-in dialog in it. The reference lets SetScrollDialog and the
    // handlers work on the same slot.
    static TDialogSlot<TScrollDialog> slot(ShowScrollDialog);
    return slot;
}

TDialogSlot<TSlopeDialog>& SlopeDialog()
{
    static TDialogSlot<TSlopeDialog> slot(ShowSlopeDialog);
    return slot;
}

TDialogSlot<TRemoveDialog>& RemoveDialog()
{
    static TDialogSlot<TRemoveDialog> slot(ShowRemoveDialog);
    return slot;
}

}  // namespace

// The handlers ask the slot at each run, so a new function takes effect with the next command and
// nothing has to be installed again.
TScrollDialog SetScrollDialog(TScrollDialog Dialog) { return ScrollDialog().Set(std::move(Dialog)); }
TSlopeDialog SetSlopeDialog(TSlopeDialog Dialog) { return SlopeDialog().Set(std::move(Dialog)); }
TRemoveDialog SetRemoveDialog(TRemoveDialog Dialog) { return RemoveDialog().Set(std::move(Dialog)); }

void InstallScrollCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    using TCommand = std::function<void(const TCommandContext&, TImageCommandHost&)>;
    // The handler keeps its own copy of Command but only the address of the form, which therefore
    // has to outlive its actions.
    auto add = [form](const char* Name, TCommand Command) {
        form->SetActionHandler(Name, [form, Command](QAction&) { RunOnActiveWindow(*form, Command); });
    };
    add("actImgScroll", [](const TCommandContext& C, TImageCommandHost& H) {
        TLivePreview session;
        TScrollRequest r;
        // Fills in the size for the dialog along with the session. False ends the command before
        // any dialog is shown.
        if (!BeginLayerShift(C, H, session, r.Width, r.Height))
            return;
        // Captures the session and the command's context by reference, so it may be called only
        // while this handler is running. The composite is updated before the view is refreshed, or
        // the view would show the old pixels.
        r.Preview = [&](int X, int Y) {
            ScrollRegistered(session, X, Y, AlphaInEffect);
            C.ActiveLayers->UpdateComposite();
            H.RefreshView();
        };
        int x = 0, y = 0;
        const bool ok = ScrollDialog().Get()(r, x, y);
        // Reached after Cancel as well, with ok false. The session has been begun by now, so no
        // early return belongs between the dialog and this call.
        FinishScrollLayer(C, H, session, x, y, ok);
    });
    add("actFormatScroll", [](const TCommandContext& C, TImageCommandHost& H) {
        TLivePreview session;
        TScrollRequest r;
        if (!BeginAllFramesShift(C, session, r.Width, r.Height))
            return;
        // Differs from the single layer's preview in the alpha mode it passes. Only the active
        // layers' composite is updated here, as that is what the view shows.
        r.Preview = [&](int X, int Y) {
            ScrollRegistered(session, X, Y, AlphaUnprotected);
            C.ActiveLayers->UpdateComposite();
            H.RefreshView();
        };
        int x = 0, y = 0;
        const bool ok = ScrollDialog().Get()(r, x, y);
        FinishScrollAllFrames(C, H, session, x, y, ok);
    });
    // The position in this array is the direction given to ScrollFloatingByOne: 0 left, 1 up, 2
    // right, 3 down. The order must not change on its own.
    const char* const byOne[4] = {"actImgScrollLeft", "actImgScrollUp", "actImgScrollRight", "actImgScrollDown"};
    for (int d = 0; d < 4; ++d)
        add(byOne[d], [d](const TCommandContext& C, TImageCommandHost& H) { ScrollFloatingByOne(C, H, d); });
    add("actImgSlope", [](const TCommandContext& C, TImageCommandHost& H) {
        TLivePreview session;
        TSlopeRequest r;
        if (!BeginLayerShift(C, H, session, r.Width, r.Height))
            return;
        // The dialog delivers type and step together, so a change of direction is previewed in the
        // same way as a change of step.
        r.Preview = [&](const TSlopeParams& P) {
            SlopeRegistered(session, P, AlphaInEffect);
            C.ActiveLayers->UpdateComposite();
            H.RefreshView();
        };
        TSlopeParams p;
        const bool ok = SlopeDialog().Get()(r, p);
        FinishSlopeLayer(C, H, session, p, ok);
    });
    add("actFormatSlope", [](const TCommandContext& C, TImageCommandHost& H) {
        TLivePreview session;
        TSlopeRequest r;
        if (!BeginAllFramesShift(C, session, r.Width, r.Height))
            return;
        r.Preview = [&](const TSlopeParams& P) {
            SlopeRegistered(session, P, AlphaUnprotected);
            C.ActiveLayers->UpdateComposite();
            H.RefreshView();
        };
        TSlopeParams p;
        const bool ok = SlopeDialog().Get()(r, p);
        // Like the scroll handlers, ends the session after OK and Cancel alike; p holds the
        // dialog's last values in both cases.
        FinishSlopeAllFrames(C, H, session, p, ok);
    });
    add("actFormatRemove", [](const TCommandContext& C, TImageCommandHost& H) {
        // No Begin function does the checks for this command, so the handler makes sure itself
        // that there is a document with at least one frame.
        if (!C.ActiveFrames || !C.ActiveLayers || C.ActiveFrames->GetCount() == 0)
            return;
        TRemoveRequest r;
        r.Width = C.ActiveFrames->GetWidth();
        r.Height = C.ActiveFrames->GetHeight();
        r.Preview = [&](const TRemoveBorder& B) {
            PreviewRemoveBorder(*C.ActiveLayers, B);
            H.RefreshView();
        };
        TRemoveBorder b;
        bool ok = false;
        // If the dialog or a preview throws, FinishRemoveBorder is not reached. The over layer is
        // then freed here, so that the preview does not stay on the document, and the exception
        // goes on to the caller.
        try {
            ok = RemoveDialog().Get()(r, b);
        } catch (...) {
            C.ActiveLayers->FreeOverLayer();
            throw;
        }
        FinishRemoveBorder(C, H, b, ok);
    });
}

}  // namespace kv
