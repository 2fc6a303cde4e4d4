// The AVI range dialog, the wait window, the compressor choice and their installation as hooks.
#include "formats/dialogs/formavi.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>

#include "raster/dibsfc.h"
#include "services/langs.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

}  // namespace

// ---- TFormAVI ---------------------------------------------------------------------------------

TFormAVI::TFormAVI(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName(QStringLiteral("AVI"));
    setWindowTitle(QStringLiteral("AVI"));
    setFixedSize(425, 376);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::Panel);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(6, 6, 324, 244);
    PaintBox = new TCustomDXPaintBox(this);
    PaintBox->setObjectName(QStringLiteral("PaintBox"));
    PaintBox->setGeometry(8, 8, 320, 240);
    PaintBox->SetStretch(true);
    // Takes the member pointer by reference, so one call creates the label and stores it in the
    // form; track and spin below work the same way.
    auto row = [this](QLabel*& Label, const char* Name, const QString& Caption, int Y) {
        Label = new QLabel(Caption, this);
        Label->setObjectName(QString::fromLatin1(Name));
        Label->setGeometry(8, Y, 90, 22);
    };
    row(LabelSt, "LabelSt", Q(LangStripped("AVI", "StartFrame", "Start frame")), 262);
    row(LabelEd, "LabelEd", Q(LangStripped("AVI", "EndFrame", "End frame")), 294);
    row(LabelRate, "LabelRate", Q(LangStripped("AVI", "FrameRate", "Frame rate")), 326);
    auto track = [this](QSlider*& Track, const char* Name, int Y) {
        Track = new QSlider(Qt::Horizontal, this);
        Track->setObjectName(QString::fromLatin1(Name));
        Track->setGeometry(100, Y, 230, 24);
        Track->setTickPosition(QSlider::TicksBelow);
    };
    track(TrackSt, "TrackSt", 260);
    track(TrackEd, "TrackEd", 292);
    auto spin = [this](QSpinBox*& Spin, const char* Name, int X, int Y) {
        Spin = new QSpinBox(this);
        Spin->setObjectName(QString::fromLatin1(Name));
        Spin->setGeometry(X, Y, 80, 24);
    };
    spin(SpinSt, "SpinSt", 336, 260);
    spin(SpinEd, "SpinEd", 336, 292);
    spin(SpinRate, "SpinRate", 100, 324);
    // A percentage that GetFrameStep divides by 100: the smallest step is 0.01, and the initial
    // 100 gives 1.0.
    SpinRate->setRange(1, 100);
    SpinRate->setValue(100);
    auto* percent = new QLabel(QStringLiteral("%"), this);
    percent->setGeometry(186, 326, 20, 22);
    BtnOk = new QPushButton(Q(LangStripped("Common", "Ok", "OK")), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(256, 340, 78, 28);
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(Q(LangStripped("Common", "Cancel", "Cancel")), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setGeometry(340, 340, 78, 28);
    connect(BtnOk, &QPushButton::clicked, this, [this] {
        // Repeats the test of UpdateOk, so an inverted range does not close the dialog even if the
        // button is enabled. An end equal to the start passes as a range of one frame.
        if (GetEndFrame() >= GetStartFrame())
            accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The slider and spin box of one end are kept equal through Moved; its last argument tells
    // which of the two sent the signal, so that the other is written.
    connect(TrackSt, &QSlider::valueChanged, this, [this](int V) { Moved(TrackSt, SpinSt, V, true); });
    connect(TrackEd, &QSlider::valueChanged, this, [this](int V) { Moved(TrackEd, SpinEd, V, true); });
    connect(SpinSt, qOverload<int>(&QSpinBox::valueChanged), this, [this](int V) { Moved(TrackSt, SpinSt, V, false); });
    connect(SpinEd, qOverload<int>(&QSpinBox::valueChanged), this, [this](int V) { Moved(TrackEd, SpinEd, V, false); });
    // Moving a control merely records a frame number in TimerTag. The picture is fetched on the
    // timer, at most ten times a second, so dragging across hundreds of frames does not request
    // every one of them.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    Timer->start();
    UpdateOk();
}

TFormAVI::~TFormAVI() = default;

// Call this before SetLastFrame, which derives the tick spacing from the minimum set here. If N
// lies above the current maximum, Qt raises the maximum along with it until SetLastFrame sets the
// real one.
void TFormAVI::SetFirstFrame(int N)
{
    // While this is set, signals raised by the setters below pass through Moved without copying
    // values between the controls or touching TimerTag.
    changing_ = true;
    firstFrame_ = N;
    TrackSt->setMinimum(N);
    TrackSt->setValue(N);
    SpinSt->setMinimum(N);
    SpinSt->setValue(N);
    TrackEd->setMinimum(N);
    SpinEd->setMinimum(N);
    changing_ = false;
    UpdateOk();
}

void TFormAVI::SetLastFrame(int N)
{
    changing_ = true;
    lastFrame_ = N;
    TrackSt->setMaximum(N);
    TrackEd->setMaximum(N);
    // The end goes to the last frame while the start stays where SetFirstFrame put it, so the
    // dialog opens with the whole range chosen.
    TrackEd->setValue(N);
    SpinSt->setMaximum(N);
    SpinEd->setMaximum(N);
    SpinEd->setValue(N);
    for (QSlider* t : {TrackSt, TrackEd}) {
        // Aims at about twenty ticks: a range of 0 to 400 gives a step of 20. A range of 0 to 10
        // would give 0, which makes Qt pick its own spacing, hence the floor of 1.
        const int step = std::max(1, (t->maximum() - t->minimum()) / 20);
        t->setTickInterval(step);
        t->setPageStep(step);
    }
    changing_ = false;
    UpdateOk();
}

void TFormAVI::SetFrameSource(TFrameSource Source)
{
    source_ = std::move(Source);
    // The range setters suppress TimerTag, so without this line no preview would appear until a
    // control is moved. It reads the start slider, so SetFirstFrame has to come first.
    TimerTag = TrackSt->value();
}

// The start controls stay usable, and GetEndFrame then follows the start slider. That can change
// whether the range is valid, so the OK state is computed again.
void TFormAVI::SetSingleFrame(bool On)
{
    singleFrame_ = On;
    for (QWidget* w : std::initializer_list<QWidget*>{LabelEd, TrackEd, SpinEd, LabelRate, SpinRate})
        w->setEnabled(!On);
    UpdateOk();
}

int TFormAVI::GetStartFrame() const { return TrackSt->value(); }
int TFormAVI::GetEndFrame() const { return singleFrame_ ? TrackSt->value() : TrackEd->value(); }
float TFormAVI::GetFrameStep() const { return float(std::max(1, SpinRate->value())) / 100; }

// Writing the partner control raises its own valueChanged, which re-enters this method; changing_
// makes the nested call skip the copying and so ends the echo. The moved end, start or end, also
// becomes the frame to preview.
void TFormAVI::Moved(QSlider* Track, QSpinBox* Spin, int Value, bool FromTrack)
{
    if (!changing_) {
        changing_ = true;
        if (FromTrack)
            Spin->setValue(Value);
        else
            Track->setValue(Value);
        changing_ = false;
        TimerTag = Value;
    }
    // Runs after the copying because the range is read from the sliders: a number typed into a
    // spin box counts once its slider has followed.
    UpdateOk();
}

void TFormAVI::UpdateOk() { BtnOk->setEnabled(GetEndFrame() >= GetStartFrame()); }

void TFormAVI::TimerTimer()
{
    // Nothing is fetched without a source, before a frame was requested (-1), or when the
    // requested frame was already tried.
    if (!source_ || TimerTag < 0 || TimerTag == lastShown_)
        return;
    // Recorded before the fetch, so a frame that fails or comes back empty is not requested again
    // on every tick; the previous picture stays until another frame is chosen.
    lastShown_ = TimerTag;
    TDIB frame;
    if (!source_(TimerTag, frame) || frame.GetEmpty())
        return;
    TDIBSurface image;
    image.SetAllowSwap(false);
    image.AssignDIB(frame);
    if (image.GetColorDepth() != 24)
        image.ConvertDepth(0, 24, 0, false);
    PaintBox->SetDIB(&image);
    PaintBox->update();
}

// ---- TFormWait --------------------------------------------------------------------------------

TFormWait::TFormWait(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName(QStringLiteral("Wait..."));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(234, 82);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(12, 12, 210, 20);
    ProgressBar->setRange(0, 100);
    BtnAbort = new QPushButton(Q(LangStripped("Common", "Abort", "Abort")), this);
    BtnAbort->setObjectName(QStringLiteral("btnAbort"));
    BtnAbort->setGeometry(78, 44, 78, 28);
    // Just raises a flag: the window stays open, and the running work has to poll the flag to
    // stop.
    connect(BtnAbort, &QPushButton::clicked, this, [this] { Aborted = true; });
}

// QProgressBar ignores a value outside its range, so an unclamped 103 would leave the bar at its
// old position instead of full.
void TFormWait::SetProgress(int Percent) { ProgressBar->setValue(std::clamp(Percent, 0, 100)); }

// ---- The compressor choice --------------------------------------------------------------------

TFormAviCompressor::TFormAviCompressor(const TAviCompressorChoice& Start, QWidget* Parent) : TFormLang(Parent)
{
    setObjectName(QStringLiteral("AviCompressor"));
    setWindowTitle(QStringLiteral("Video Compression"));
    setFixedSize(300, 190);
    auto* label = new QLabel(QStringLiteral("Compressor:"), this);
    label->setGeometry(10, 10, 280, 20);
    Compressor = new QComboBox(this);
    Compressor->setGeometry(10, 32, 280, 24);
    Compressor->addItem(QStringLiteral("Full Frames (Uncompressed)"));
    Compressor->addItem(QStringLiteral("Motion JPEG"));
    // Index 1 stands for Motion JPEG here, in UpdateControls and in GetChoice; a change in the
    // order of the items must be made in all three.
    Compressor->setCurrentIndex(Start.Compressor == TAviCompressor::acMJPEG ? 1 : 0);
    auto* q = new QLabel(QStringLiteral("Compression quality:"), this);
    q->setGeometry(10, 66, 150, 22);
    Quality = new QSpinBox(this);
    Quality->setGeometry(170, 64, 70, 24);
    Quality->setRange(1, 100);
    Quality->setValue(std::clamp(Start.Quality, 1, 100));
    KeyFrames = new QCheckBox(QStringLiteral("Key frame every"), this);
    KeyFrames->setGeometry(10, 96, 150, 22);
    // A rate of 0 means off: the box is unticked and the spin box shows 1, its minimum. GetChoice
    // turns the unticked box back into 0, so the setting survives the round trip. DataRate follows
    // the same rule.
    KeyFrames->setChecked(Start.KeyFrameRate > 0);
    KeyFrameRate = new QSpinBox(this);
    KeyFrameRate->setGeometry(170, 94, 70, 24);
    KeyFrameRate->setRange(1, 1000);
    KeyFrameRate->setValue(std::max(1, Start.KeyFrameRate));
    DataRateOn = new QCheckBox(QStringLiteral("Data rate (KB/s)"), this);
    DataRateOn->setGeometry(10, 124, 150, 22);
    DataRateOn->setChecked(Start.DataRate > 0);
    DataRate = new QSpinBox(this);
    DataRate->setGeometry(170, 122, 70, 24);
    DataRate->setRange(1, 100000);
    DataRate->setValue(std::max(1, Start.DataRate));
    auto* ok = new QPushButton(Q(LangStripped("Common", "Ok", "OK")), this);
    ok->setGeometry(126, 156, 78, 28);
    ok->setDefault(true);
    auto* cancel = new QPushButton(Q(LangStripped("Common", "Cancel", "Cancel")), this);
    cancel->setGeometry(212, 156, 78, 28);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Compressor, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { UpdateControls(); });
    connect(KeyFrames, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    connect(DataRateOn, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    // The initial values were set before the signals were connected, so the enabled states must be
    // computed once by hand.
    UpdateControls();
}

void TFormAviCompressor::UpdateControls()
{
    Quality->setEnabled(Compressor->currentIndex() == 1);
    KeyFrameRate->setEnabled(KeyFrames->isChecked());
    DataRate->setEnabled(DataRateOn->isChecked());
}

TAviCompressorChoice TFormAviCompressor::GetChoice() const
{
    TAviCompressorChoice c;
    c.Compressor = Compressor->currentIndex() == 1 ? TAviCompressor::acMJPEG : TAviCompressor::acDIB;
    // Returned for uncompressed frames too, although the control is disabled then.
    c.Quality = Quality->value();
    c.KeyFrameRate = KeyFrames->isChecked() ? KeyFrameRate->value() : 0;
    c.DataRate = DataRateOn->isChecked() ? DataRate->value() : 0;
    return c;
}

// ---- Installation -----------------------------------------------------------------------------

namespace {

// The wait window as the AVI code sees it; the active window is disabled while it lives.
class TQtAviWait : public TAviWaitWindow {
public:
    // owner_ is declared before form_ and therefore initialized first, which lets it serve as the
    // parent of form_. It also captures the active window before the wait window can become active
    // itself.
    TQtAviWait() : owner_(QApplication::activeWindow()), form_(owner_)
    {
        // GetAborted processes events while the work runs, so an enabled owner could receive
        // clicks in the middle of it.
        if (owner_)
            owner_->setEnabled(false);
        // Disabling a Qt parent also disables its children, and Abort would be dead. A child that
        // is a window may be enabled again on its own.
        form_.setEnabled(true);
        form_.show();
        // Lets the window paint before the caller starts work that may keep the event loop
        // waiting.
        QApplication::processEvents();
    }
    // Destroying the object is what gives the owner its input back, so it must not outlive the
    // work.
    ~TQtAviWait() override
    {
        form_.hide();
        if (owner_)
            owner_->setEnabled(true);
    }
    void SetProgress(int Percent) override { form_.SetProgress(Percent); }
    bool GetAborted() override
    {
        // Delivers a pending click on Abort before the flag is read; a caller that never polls
        // would not notice it.
        QApplication::processEvents();
        return form_.Aborted;
    }

private:
    // Not owned, and used again in the destructor, so that window must outlive this object.
    QWidget* owner_;
    TFormWait form_;
};

}  // namespace

void InstallAviDialogs()
{
    SetAviRangeDialog([](const TAviRangeRequest& Request, TAviRange& Range) {
        TFormAVI form(QApplication::activeWindow());
        // The order counts: the last frame needs the minimum, and the frame source needs the start
        // position for its first preview.
        form.SetFirstFrame(Request.First);
        form.SetLastFrame(Request.Last);
        form.SetFrameSource(Request.GetFrame);
        form.SetSingleFrame(Request.SingleFrame);
        // On Cancel, Range is left untouched.
        if (form.exec() != QDialog::Accepted)
            return false;
        Range.Start = form.GetStartFrame();
        Range.End = form.GetEndFrame();
        Range.Step = form.GetFrameStep();
        return true;
    });
    // The caller owns the window, and releasing the pointer closes it.
    SetAviWaitFactory([]() -> std::unique_ptr<TAviWaitWindow> { return std::make_unique<TQtAviWait>(); });
    // Choice supplies the starting values and receives the result, but is written only after OK.
    SetAviCompressorDialog([](TAviCompressorChoice& Choice) {
        TFormAviCompressor form(Choice, QApplication::activeWindow());
        if (form.exec() != QDialog::Accepted)
            return false;
        Choice = form.GetChoice();
        return true;
    });
}

}  // namespace kv
