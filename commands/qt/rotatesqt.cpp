// The Rotate dialog and its two commands.
#include "commands/qt/rotatesqt.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/qt/dialogparts.h"
#include "commands/qt/imagecmdsqt.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// Lets the user pick an angle, a centre and antialiasing with a live preview, and hands the choice
// to two commands: one rotates a layer or selection, the other all frames. Each bar has a spin box
// as its twin; a change in one is copied to the other under busy_, and the preview is then drawn
// once. A change of angle or antialiasing calls Render, a change of position only Paint. Each
// command gets its source first, asks the dialog in a replaceable slot and finishes only when that
// returns true.
constexpr int PreviewBox = 240;

QScrollBar* Bar(QWidget* Parent, const char* Name, int Page)
{
    auto* b = new QScrollBar(Qt::Horizontal, Parent);
    b->setObjectName(Name);
    b->setPageStep(Page);
    return b;
}

}  // namespace

TFormRotate::TFormRotate(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormRotate");
    setWindowTitle(Q(StripAccelerator(LangText("ActionName", "AllFramesRotate", "Rotate"))));

    ScrollAngle = Bar(this, "ScrollAngle", 10);
    ScrollAngle->setRange(0, RotateBarMax);
    SpinAngle = new QDoubleSpinBox(this);
    SpinAngle->setObjectName("SpinAngle");
    SpinAngle->setRange(0, RotateAngleMax);
    SpinAngle->setDecimals(2);
    SpinAngle->setSingleStep(0.01);
    // Stepping down from 0 goes to the highest angle and stepping up from there returns to 0.
    SpinAngle->setWrapping(true);
    // Tag is the bar value to set, ten times the number on the button: 900 shows 90. Moving the
    // bar is enough, since its signal updates the spin box and the preview.
    auto quick = [this](const char* Name, int Tag) {
        auto* b = new QToolButton(this);
        b->setObjectName(Name);
        b->setText(QString::number(Tag / 10));
        connect(b, &QToolButton::clicked, this, [this, Tag] { ScrollAngle->setValue(Tag); });
        return b;
    };
    btn90 = quick("btn90", 900);
    ToolbarButton972 = quick("ToolbarButton972", 2700);
    ToolbarButton973 = quick("ToolbarButton973", 1800);

    CheckCenter = new QCheckBox(Q(LangText("Rotate", "Center", "Center")), this);
    CheckCenter->setObjectName("CheckCenter");
    // Ticked before any signal is connected; the CenterClicked call at the end of the constructor
    // brings the controls into line with it.
    CheckCenter->setChecked(true);
    ScrollX = Bar(this, "ScrollX", 10);
    ScrollY = Bar(this, "ScrollY", 10);
    SpinX = new QSpinBox(this);
    SpinX->setObjectName("SpinX");
    SpinY = new QSpinBox(this);
    SpinY->setObjectName("SpinY");
    LabelX = new QLabel("X:", this);
    LabelX->setObjectName("LabelX");
    LabelY = new QLabel("Y:", this);
    LabelY->setObjectName("LabelY");
    CheckAnti = new QCheckBox(Q(LangCaption("Common", "Antialias", "Antialias", 'N')), this);
    CheckAnti->setObjectName("CheckAnti");

    PaintBox = new TDXPaintBox(this);
    PaintBox->setObjectName("PaintBox");
    PaintBox->SetCenter(true);
    PaintBox->setFixedSize(PreviewBox, PreviewBox);
    // Sends the box's mouse events through eventFilter, where dragging moves the position.
    PaintBox->installEventFilter(this);

    auto [ok, cancel] = OkCancelButtons(this, "BtnOk", "btnCancel");

    auto* angle = new QGroupBox(Q(LangText("Rotate", "Angle", "Angle")), this);
    angle->setObjectName("GroupAngle");
    auto* al = new QGridLayout(angle);
    al->addWidget(ScrollAngle, 0, 0, 1, 3);
    al->addWidget(SpinAngle, 0, 3);
    al->addWidget(btn90, 1, 0);
    al->addWidget(ToolbarButton973, 1, 1);
    al->addWidget(ToolbarButton972, 1, 2);
    auto* pos = new QGroupBox(Q(LangText("Rotate", "Position", "Position")), this);
    pos->setObjectName("GroupPos");
    auto* pl = new QGridLayout(pos);
    pl->addWidget(CheckCenter, 0, 0, 1, 3);
    pl->addWidget(LabelX, 1, 0);
    pl->addWidget(ScrollX, 1, 1);
    pl->addWidget(SpinX, 1, 2);
    pl->addWidget(LabelY, 2, 0);
    pl->addWidget(ScrollY, 2, 1);
    pl->addWidget(SpinY, 2, 2);
    auto* side = new QVBoxLayout;
    side->addWidget(angle);
    side->addWidget(pos);
    side->addWidget(CheckAnti);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(PaintBox);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(ButtonRow({}, {ok, cancel}));

    connect(ScrollAngle, &QScrollBar::valueChanged, this, [this] { AngleChanged(ScrollAngle); });
    connect(SpinAngle, &QDoubleSpinBox::valueChanged, this, [this] { AngleChanged(SpinAngle); });
    // clicked comes only from the user, not from setChecked, which is why SetAntialias calls
    // AngleChanged itself.
    connect(CheckAnti, &QCheckBox::clicked, this, [this] { AngleChanged(CheckAnti); });
    connect(ScrollX, &QScrollBar::valueChanged, this, [this] { PositionChanged(ScrollX); });
    connect(ScrollY, &QScrollBar::valueChanged, this, [this] { PositionChanged(ScrollY); });
    connect(SpinX, &QSpinBox::valueChanged, this, [this] { PositionChanged(SpinX); });
    connect(SpinY, &QSpinBox::valueChanged, this, [this] { PositionChanged(SpinY); });
    connect(CheckCenter, &QCheckBox::clicked, this, [this] { CenterClicked(); });
    CenterClicked();
}

void TFormRotate::SetSurface(const TDIBSurface& Source)
{
    preview_.SetSurface(Source, PreviewBox, PreviewBox);
    // A new range can clamp the present value and emit a signal; busy_ holds that back, so the
    // preview is rendered once, below.
    busy_ = true;
    // The position may go a full image size to either side: an image 800 wide gives -800 to 800.
    // Bar and spin box need the same range, or one would clamp what the other sends.
    ScrollX->setRange(-Source.Width, Source.Width);
    SpinX->setRange(-Source.Width, Source.Width);
    ScrollY->setRange(-Source.Height, Source.Height);
    SpinY->setRange(-Source.Height, Source.Height);
    busy_ = false;
    preview_.Render(GetParams());
    Show();
}

double TFormRotate::GetAngle() const { return SpinAngle->value(); }

// The bar and the preview follow through the spin box's signal. An angle equal to the present one
// emits none, so nothing is redrawn.
void TFormRotate::SetAngle(double Angle) { SpinAngle->setValue(WrapRotateAngle(Angle)); }

bool TFormRotate::GetAntialias() const { return CheckAnti->isChecked(); }

void TFormRotate::SetAntialias(bool Value)
{
    CheckAnti->setChecked(Value);
    AngleChanged(CheckAnti);
}

// Only locks the box: its tick stays as it was and still goes out through GetParams.
void TFormRotate::SetCenterEnabled(bool Value) { CheckCenter->setEnabled(Value); }

void TFormRotate::SetAllFrames(bool Value)
{
    // Set before Render, which draws with it.
    preview_.AllFrames = Value;
    preview_.Render(GetParams());
    Show();
}

TRotateParams TFormRotate::GetParams() const
{
    TRotateParams p;
    // Read from the spin box, which holds hundredths, and not from the coarser bar.
    p.Angle = GetAngle();
    p.Antialias = GetAntialias();
    p.Center = CheckCenter->isChecked();
    p.X = ScrollX->value();
    p.Y = ScrollY->value();
    return p;
}

void TFormRotate::AngleChanged(QObject* Sender)
{
    // Setting the twin control emits its own signal, which ends here. Without this, 45.67 typed in
    // the spin box would come back from the bar as a whole tenth.
    if (busy_)
        return;
    busy_ = true;
    if (Sender == ScrollAngle)
        SpinAngle->setValue(BarToAngle(ScrollAngle->value()));
    else if (Sender == SpinAngle)
        ScrollAngle->setValue(AngleToBar(SpinAngle->value()));
    busy_ = false;
    // Also reached when the antialias box is the sender: it has no twin to update, but the image
    // must be rendered anew.
    preview_.Render(GetParams());
    Show();
}

void TFormRotate::PositionChanged(QObject* Sender)
{
    if (busy_)
        return;
    // The same guard as for the angle: the twin's signal returns at once, and one change paints
    // the preview once.
    busy_ = true;
    if (Sender == ScrollX)
        SpinX->setValue(ScrollX->value());
    else if (Sender == SpinX)
        ScrollX->setValue(SpinX->value());
    else if (Sender == ScrollY)
        SpinY->setValue(ScrollY->value());
    else if (Sender == SpinY)
        ScrollY->setValue(SpinY->value());
    busy_ = false;
    Paint();
}

void TFormRotate::CenterClicked()
{
    const bool free = !CheckCenter->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(ScrollX), static_cast<QWidget*>(ScrollY),
                       static_cast<QWidget*>(LabelX), static_cast<QWidget*>(LabelY)})
        w->setEnabled(free);
    // GetParams reads the position from the bars, so the spin boxes are matched to them when the
    // position becomes free.
    if (free) {
        busy_ = true;
        SpinX->setValue(ScrollX->value());
        SpinY->setValue(ScrollY->value());
        busy_ = false;
    }
    Paint();
}

void TFormRotate::Paint()
{
    preview_.Paint(GetParams());
    Show();
}

// Follows each Render and Paint, because the box shows the new image only after it is given it and
// updated.
void TFormRotate::Show()
{
    PaintBox->SetDIB(&preview_.Image);
    PaintBox->update();
}

bool TFormRotate::eventFilter(QObject* Watched, QEvent* Event)
{
    // While the centre box is ticked, the events pass on to the base class and dragging has no
    // effect.
    if (Watched == PaintBox && !CheckCenter->isChecked()) {
        // The cast holds only for mouse events, so this is called just in the press and move
        // cases.
        auto at = [Event] { return static_cast<QMouseEvent*>(Event)->position().toPoint(); };
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
            dragging_ = true;
            last_ = at();
            return true;
        case QEvent::MouseMove:
            if (dragging_) {
                const QPoint p = at();
                // The mouse step is converted with the preview's factor, since the position counts
                // in pixels of the image and not of the preview. Going through the bars clamps the
                // result to their range and updates the spin boxes.
                ScrollX->setValue(ScrollX->value() + RotateDragStep(p.x() - last_.x(), preview_.Factor));
                ScrollY->setValue(ScrollY->value() + RotateDragStep(p.y() - last_.y(), preview_.Factor));
                // Each move counts from the one before, not from the press, so the steps add up.
                last_ = p;
            }
            return true;
        case QEvent::MouseButtonRelease:
            dragging_ = false;
            return true;
        default:
            break;
        }
    }
    return TFormLang::eventFilter(Watched, Event);
}

// ---- The commands --------------------------------------------------------------------------

namespace {

bool ShowRotateDialog(const TRotateRequest& R, TRotateParams& Params)
{
    TFormRotate dialog(QApplication::activeWindow());
    // A free centre can be chosen only when a single layer is rotated without a selection.
    dialog.SetCenterEnabled(!R.Selection && !R.AllFrames);
    if (R.Source) {
        // The mode goes in before the surface, so the first rendering of the source already uses
        // it.
        dialog.SetAllFrames(R.AllFrames);
        dialog.SetSurface(*R.Source);
    }
    // A selection brings its own angle and antialiasing, so the dialog opens with those values
    // instead of the defaults.
    if (R.Selection) {
        dialog.SetAngle(R.Angle);
        dialog.SetAntialias(R.Antialias);
    }
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    // Written only after OK; after Cancel the caller's values stay untouched.
    Params = dialog.GetParams();
    return true;
}

// Starts with ShowRotateDialog. The commands read the slot each time they run, so a dialog set
// later through SetRotateDialog takes effect at once.
TDialogSlot<TRotateDialog>& RotateDialog()
{
    static TDialogSlot<TRotateDialog> slot(ShowRotateDialog);
    return slot;
}

}  // namespace

TRotateDialog SetRotateDialog(TRotateDialog Dialog) { return RotateDialog().Set(std::move(Dialog)); }

void InstallRotateCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    form->SetActionHandler("actImgRotate", [form](QAction&) {
        RunOnActiveWindow(*form, [](const TCommandContext& C, TImageCommandHost& H) {
            // Without a surface there is nothing to rotate, and the command ends before any dialog
            // opens.
            const TRotateSource source = BeginRotateLayer(C, H);
            if (!source.Surface)
                return;
            // The fields are positional: source, all frames, selection, angle, antialias. This
            // command passes false for all frames.
            TRotateRequest request{source.Surface, false, source.Selection, source.Angle, source.Antialias};
            TRotateParams params;
            if (RotateDialog().Get()(request, params))
                FinishRotateLayer(C, H, params);
        });
    });
    form->SetActionHandler("actFormatRotate", [form](QAction&) {
        RunOnActiveWindow(*form, [](const TCommandContext& C, TImageCommandHost& H) {
            TDIBSurface* composite = BeginRotateAllFrames(C);
            if (!composite)
                return;
            // All frames are rotated with no selection, starting at angle 0 without antialiasing;
            // the composite serves as the dialog's source.
            TRotateRequest request{composite, true, false, 0, false};
            TRotateParams params;
            params.Center = false;
            if (RotateDialog().Get()(request, params))
                FinishRotateAllFrames(C, H, params);
        });
    });
}

}  // namespace kv
