// The effects dialog, its preview and the Image > Effects handler.
#include "commands/qt/effectsqt.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "commands/qt/dialogparts.h"
#include "commands/qt/guarded.h"
#include "commands/qt/imagecmdsqt.h"
#include "commands/qt/livepreviewqt.h"
#include "commands/qt/transcolorbox.h"
#include "editor/qt/edits.h"
#include "services/kvcommands.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

// ---- The paint box ---------------------------------------------------------------------------

TEffectPreview::TEffectPreview(QWidget* Parent) : QWidget(Parent)
{
    // The fixed size is what the dialog later reads to allocate View, so the image and the widget
    // match pixel for pixel. A change here has to be made in sizeHint as well, which repeats the
    // two numbers.
    setObjectName("PaintBox");
    setFixedSize(365, 341);
    // Without tracking, Qt sends move events only while a button is held. The dialog needs the
    // hover moves too, because they pick the mouse mode and the cursor before a press.
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
}

void TEffectPreview::paintEvent(QPaintEvent*)
{
    // View is painted unscaled at the corner. Whoever changes View has to call update()
    // afterwards, as RenderView does, or the old picture stays on the screen.
    QPainter p(this);
    p.drawImage(0, 0, View);
}

void TEffectPreview::mousePressEvent(QMouseEvent* E)
{
    if (OnMouseDown)
        OnMouseDown(*E);
}

void TEffectPreview::mouseMoveEvent(QMouseEvent* E)
{
    if (OnMouseMove)
        OnMouseMove(*E);
}

void TEffectPreview::mouseReleaseEvent(QMouseEvent* E)
{
    if (OnMouseUp)
        OnMouseUp(*E);
}

// ---- The dialog ------------------------------------------------------------------------------

namespace {

// Half extent around a handle's centre: -4 to +4 gives 9 pixels. HitTest and RenderView share it,
// so what is drawn is also what can be grabbed.
constexpr int HandleHalf = 4;  // the handles are 9 x 9
// With the timer's interval of 50 ms this makes 20 ticks, or about 160 image pixels, per second.
constexpr int ScrollStep = 8;  // pixels per tick of the auto-scroll

QSlider* Bar(QWidget* Parent, const char* Name)
{
    auto* s = new QSlider(Qt::Horizontal, Parent);
    s->setObjectName(Name);
    return s;
}

QSpinBox* Spin(QWidget* Parent, const char* Name)
{
    auto* s = new QSpinBox(Parent);
    s->setObjectName(Name);
    // A typed number is reported when the edit is finished, not after each digit. Typing 120
    // therefore doesn't run the effect for 1 and 12 on the way.
    s->setKeyboardTracking(false);
    return s;
}

// SpinHigh above 0 lets the spin edit go further than its bar; 0 gives both the same upper end.
// Both pointers must be set here, unlike in SetValue.
void SetRange(QSlider* Bar, QSpinBox* Spin, int Low, int High, int SpinHigh = 0)
{
    // Narrowing a range can move the current value. With the signals blocked, that move isn't
    // taken for a change by the user and doesn't overwrite the parameters.
    const QSignalBlocker a(Bar), b(Spin);
    Bar->setRange(Low, High);
    Spin->setRange(Low, SpinHigh > 0 ? SpinHigh : High);
}

// Writes a value into the controls without setting off their change handlers. Either pointer may
// be null, for a parameter that has a spin edit but no bar; QSignalBlocker accepts null as well.
void SetValue(QSlider* Bar, QSpinBox* Spin, int Value)
{
    const QSignalBlocker a(Bar), b(Spin);
    if (Bar)
        Bar->setValue(Value);
    if (Spin)
        Spin->setValue(Value);
}

// One row of a page: its caption, its bar and its spin edit.
void PairRow(QGridLayout* Grid, int Row, QWidget* Caption, QSlider* B, QSpinBox* S)
{
    Grid->addWidget(Caption, Row, 0);
    Grid->addWidget(B, Row, 1);
    Grid->addWidget(S, Row, 2);
}

QLabel* Label(QWidget* Parent, const std::string& Text, QWidget* Buddy)
{
    auto* l = new QLabel(Q(Text), Parent);
    l->setBuddy(Buddy);
    return l;
}

}  // namespace

// Builds the controls, connects them and loads the remembered parameters. The ranges and the
// preview still depend on an image, so SetSurface has to follow before the dialog is of use.
TFormEffect::TFormEffect(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormEffect");
    setWindowTitle(Q(LangStripped("ActionName", "ImageEffect", "Effects")));
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    // Row i stands for TEffectKind(i). ListClick and the initial selection convert between row and
    // effect by number, so the list mustn't be sorted or filtered.
    for (int i = 0; i < EffectCount; ++i) {
        const TEffectInfo& info = EffectInfo(TEffectKind(i));
        ListBox->addItem(Q(LangStripped("Effects", info.Key, info.Caption)));
    }
    auto* labelList = Label(this,
                            LangManager ? LangManager->GetCommandCaptionAccel(CommandIndexOf("ImageEffect"), 'E')
                                        : std::string("&Effect"),
                            ListBox);
    labelList->setObjectName("LabelList");

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    TabNoise = new QWidget;
    TabMosaic = new QWidget;
    TabLight = new QWidget;
    TabButton = new QWidget;
    TabNoise->setObjectName("TabNoise");
    TabMosaic->setObjectName("TabMosaic");
    TabLight->setObjectName("TabLight");
    TabButton->setObjectName("TabButton");
    // The order of the four tabs has to match the pages array in ShowControls, which addresses
    // them by index.
    PageControl->addTab(TabNoise, Q(LangStripped("Effects", "Noise", "Noise")));
    PageControl->addTab(TabMosaic, Q(LangStripped("Effects", "Mosaic", "Mosaic")));
    PageControl->addTab(TabLight, Q(LangStripped("Effects", "Light", "Light")));
    PageControl->addTab(TabButton, Q(LangStripped("Effects", "Buttonize", "Buttonize")));

    NoiseAmount = Bar(TabNoise, "NoiseAmount");
    SpinNoise = Spin(TabNoise, "SpinNoise");
    auto* noise = new QGridLayout(TabNoise);
    PairRow(noise, 0, Label(TabNoise, LangText("Effects", "Amount", "Amount"), SpinNoise), NoiseAmount, SpinNoise);
    noise->setRowStretch(1, 1);

    MosaicX = Bar(TabMosaic, "MosaicX");
    SpinMosaicX = Spin(TabMosaic, "SpinMosaicX");
    MosaicY = Bar(TabMosaic, "MosaicY");
    SpinMosaicY = Spin(TabMosaic, "SpinMosaicY");
    CheckSync = new QCheckBox(Q(LangText("Effects", "Synchronize", "Synchronize")), TabMosaic);
    CheckSync->setObjectName("CheckSync");
    auto* mosaic = new QGridLayout(TabMosaic);
    PairRow(mosaic, 0, new QLabel("X", TabMosaic), MosaicX, SpinMosaicX);
    PairRow(mosaic, 1, new QLabel("Y", TabMosaic), MosaicY, SpinMosaicY);
    mosaic->addWidget(CheckSync, 2, 1);
    mosaic->setRowStretch(3, 1);

    SpinLightX = Spin(TabLight, "SpinLightX");
    SpinLightY = Spin(TabLight, "SpinLightY");
    ScrollLightSize = Bar(TabLight, "ScrollLightSize");
    SpinLightSize = Spin(TabLight, "SpinLightSize");
    Shape = new QFrame(TabLight);
    Shape->setObjectName("Shape");
    Shape->setFixedSize(24, 24);
    Shape->setFrameShape(QFrame::Box);
    Shape->setAutoFillBackground(true);
    btnLightCol = DialogButton(TabLight, "btnLightCol", "...");
    auto* light = new QGridLayout(TabLight);
    light->addWidget(new QLabel("X", TabLight), 0, 0);
    light->addWidget(SpinLightX, 0, 1);
    light->addWidget(new QLabel("Y", TabLight), 0, 2);
    light->addWidget(SpinLightY, 0, 3);
    light->addWidget(Label(TabLight, LangCaption("Common", "Size", "Size", 'S', true), SpinLightSize), 1, 0);
    light->addWidget(ScrollLightSize, 1, 1, 1, 2);
    light->addWidget(SpinLightSize, 1, 3);
    light->addWidget(Label(TabLight, LangCaption("Common", "Color", "Color", 'C'), btnLightCol), 2, 0);
    light->addWidget(Shape, 2, 1);
    light->addWidget(btnLightCol, 2, 2);
    light->setRowStretch(3, 1);

    ScrollBorder = Bar(TabButton, "ScrollBorder");
    SpinBorder = Spin(TabButton, "SpinBorder");
    ScrollDepth = Bar(TabButton, "ScrollDepth");
    SpinDepth = Spin(TabButton, "SpinDepth");
    CheckPush = new QCheckBox(Q(LangText("Effects", "Pressed", "Pressed")), TabButton);
    CheckPush->setObjectName("CheckPush");
    auto* button = new QGridLayout(TabButton);
    PairRow(button, 0, Label(TabButton, LangText("Effects", "BorderWidth", "Border width"), SpinBorder), ScrollBorder,
            SpinBorder);
    PairRow(button, 1, Label(TabButton, LangText("Effects", "Depth", "Depth"), SpinDepth), ScrollDepth, SpinDepth);
    button->addWidget(CheckPush, 2, 1);
    button->setRowStretch(3, 1);

    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    Progress->setRange(0, 100);
    Progress->setValue(0);
    auto* panel = new QFrame(this);
    panel->setObjectName("Panel");
    panel->setFrameShape(QFrame::StyledPanel);
    PaintBox = new TEffectPreview(panel);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(PaintBox);
    // RGB32 stores one QRgb per pixel, which RenderView relies on when it writes through the scan
    // lines. The width and height are already final, since the paint box fixes them in its
    // constructor.
    PaintBox->View = QImage(PaintBox->width(), PaintBox->height(), QImage::Format_RGB32);
    PaintBox->View.fill(Qt::black);

    btnOk = DialogButton(this, "btnOk", LangText("Common", "Ok", "OK"));
    btnOk->setDefault(true);
    btnCancel = DialogButton(this, "btnCancel", LangText("Common", "Cancel", "Cancel"));
    // The rule is asked again at the click, so accept() doesn't depend on the button's enabled
    // state being up to date.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (OkEnabled())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(labelList);
    left->addWidget(ListBox, 1);
    left->addWidget(PageControl);
    auto* right = new QVBoxLayout;
    right->addWidget(panel);
    right->addWidget(Progress);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addLayout(right);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(ButtonRow({}, {btnOk, btnCancel}));

    // A change is previewed on the next tick of the live preview's timer, as the other
    // dialogs with a preview do.
    previewTimer_ = new TPreviewTimer(this, [this] { FlushPreview(); });
    scrollTimer_ = new QTimer(this);
    scrollTimer_->setInterval(50);
    connect(scrollTimer_, &QTimer::timeout, this, [this] { AutoScroll(); });

    // Each pair of bar and spin edit stays equal; the change is remembered and previewed.
    auto pair = [this](QSlider* B, QSpinBox* S, std::function<void(int)> Set) {
        // Common handler for both controls of a pair. Set stores the value, then ShowControls
        // copies it to the partner with signals blocked. The spin edit may exceed its bar: if a
        // bar ended at 50 and 120 were typed, the bar would stop at 50 while the parameter kept
        // 120.
        auto changed = [this, B, S, Set](int Value) {
            if (changing_)
                return;
            // Set runs under this flag, so a change signal raised inside it returns at once
            // instead of nesting a second update.
            changing_ = true;
            Set(Value);
            changing_ = false;
            ShowControls();
            ParamsChanged();
            (void)B;
            (void)S;
        };
        if (B)
            connect(B, &QSlider::valueChanged, this, changed);
        if (S)
            connect(S, &QSpinBox::valueChanged, this, changed);
    };
    pair(NoiseAmount, SpinNoise, [this](int V) { Remember([V](TEffectParams& P) { P.NoiseAmount = V; }); });
    pair(MosaicX, SpinMosaicX, [this](int V) {
        // SetMosaicSize works on params_ first, since it needs the ranges and the Synchronize
        // state and may touch both sizes. Remember then copies the finished pair, so width and
        // height are remembered together.
        SetMosaicSize(params_, ranges_, true, V);
        Remember([this](TEffectParams& P) {
            P.MosaicWidth = params_.MosaicWidth;
            P.MosaicHeight = params_.MosaicHeight;
        });
    });
    pair(MosaicY, SpinMosaicY, [this](int V) {
        SetMosaicSize(params_, ranges_, false, V);
        Remember([this](TEffectParams& P) {
            P.MosaicWidth = params_.MosaicWidth;
            P.MosaicHeight = params_.MosaicHeight;
        });
    });
    connect(CheckSync, &QCheckBox::toggled, this, [this](bool On) {
        if (initialising_)
            return;
        // The new state must be stored before SetMosaicSize runs. Passing the present width
        // through it again applies the switch at once rather than at the next move of a bar.
        params_.Synchronize = On;
        SetMosaicSize(params_, ranges_, true, params_.MosaicWidth);
        Remember([this](TEffectParams& P) {
            P.Synchronize = params_.Synchronize;
            P.MosaicWidth = params_.MosaicWidth;
            P.MosaicHeight = params_.MosaicHeight;
        });
        ShowControls();
        ParamsChanged();
    });
    // Stores the edited light as a whole. The slot is chosen from the dialog's own Effect, because
    // the remembered Effect changes only with OK and may still name another one. The light is
    // copied first, so the setter gives the same result for both targets.
    auto rememberLight = [this] {
        const TLightParams l = params_.CurrentLight();
        const bool spot = params_.Effect == TEffectKind::Spotlight;
        Remember([l, spot](TEffectParams& P) { (spot ? P.Spotlight : P.Light) = l; });
    };
    pair(nullptr, SpinLightX, [this, rememberLight](int V) {
        params_.CurrentLight().X = V;
        rememberLight();
    });
    pair(nullptr, SpinLightY, [this, rememberLight](int V) {
        params_.CurrentLight().Y = V;
        rememberLight();
    });
    pair(ScrollLightSize, SpinLightSize, [this, rememberLight](int V) {
        // The limits equal the range that SetSurface gives to both controls, so the radius stays
        // at 1 or more.
        params_.CurrentLight().Radius = std::clamp(V, 1, ranges_.LightLimit);
        rememberLight();
    });
    connect(btnLightCol, &QPushButton::clicked, this, [this] { ChooseLightColor(); });
    pair(ScrollBorder, SpinBorder, [this](int V) { Remember([V](TEffectParams& P) { P.BevelWidth = V; }); });
    pair(ScrollDepth, SpinDepth, [this](int V) { Remember([V](TEffectParams& P) { P.BevelDepth = V; }); });
    // No ShowControls is needed here, as no other control displays this value; the preview still
    // has to be redone.
    connect(CheckPush, &QCheckBox::toggled, this, [this](bool On) {
        Remember([On](TEffectParams& P) { P.Pressed = On; });
        ParamsChanged();
    });
    connect(ListBox, &QListWidget::currentRowChanged, this, [this] { ListClick(); });

    PaintBox->OnMouseDown = [this](QMouseEvent& E) { MouseDown(E); };
    PaintBox->OnMouseMove = [this](QMouseEvent& E) { MouseMove(E.position().toPoint()); };
    PaintBox->OnMouseUp = [this](QMouseEvent&) { MouseUp(); };

    params_ = RememberedEffect();
    {
        // Blocked so that selecting the row doesn't call ListClick, which would request a preview
        // before there is an image.
        const QSignalBlocker b(ListBox);
        ListBox->setCurrentRow(int(EffectFrom(int(params_.Effect))));
    }
    ShowControls();
}

// Covers a dialog that is destroyed without passing through done, where the same timer is stopped.
TFormEffect::~TFormEffect() { scrollTimer_->stop(); }

// Applies one change to the dialog's parameters and then to the remembered ones. Set may run
// twice, so it must assign values, not add to them. Changes are remembered as they are made, and
// Cancel doesn't take them back.
void TFormEffect::Remember(const std::function<void(TEffectParams&)>& Set)
{
    Set(params_);
    if (!initialising_)
        Set(RememberedEffect());
}

// Takes the image over in a fixed order: copies, ranges, parameters, scroll offset, and then
// ListClick to show the controls and request the first preview. It may be called again with
// another image, since each of these is set anew.
void TFormEffect::SetSurface(const TDIBSurface& Image)
{
    initialising_ = true;
    source_.SetAllowSwap(false);
    // 24 bits fix the layout of three bytes per pixel with which RenderView reads the working
    // copy.
    source_.SetSize(Image.Width, Image.Height, 24);
    source_.DrawConverted(0, 0, Image, NoPixelValue);
    work_.SetAllowSwap(false);
    // The working copy starts as the plain image. FlushPreview later replaces the areas that come
    // into view.
    work_.AssignSurface(source_);
    result_.reset();
    ranges_ = EffectRanges(Image.Width, Image.Height);
    SetRange(NoiseAmount, SpinNoise, 1, ranges_.NoiseMax);
    SetRange(MosaicX, SpinMosaicX, 1, ranges_.MosaicMaxX);
    SetRange(MosaicY, SpinMosaicY, 1, ranges_.MosaicMaxY);
    {
        const QSignalBlocker a(SpinLightX), b(SpinLightY);
        // The centre may lie outside the image on any side, hence the negative lower limit.
        SpinLightX->setRange(-ranges_.LightLimit, ranges_.LightLimit);
        SpinLightY->setRange(-ranges_.LightLimit, ranges_.LightLimit);
    }
    SetRange(ScrollLightSize, SpinLightSize, 1, ranges_.LightLimit);
    SetRange(ScrollBorder, SpinBorder, 1, ranges_.BevelMax);
    // The one pair whose spin edit has an upper end of its own, DepthMax; the bar covers the
    // values up to DepthBarMax.
    SetRange(ScrollDepth, SpinDepth, 1, ranges_.DepthBarMax, ranges_.DepthMax);
    // Remembered values may come from a larger image. The clamp changes the dialog's copy alone,
    // so opening a small image doesn't by itself shrink what is remembered. It has to precede
    // ClampScroll, which reads the light's centre.
    ClampEffectParams(params_, Image.Width, Image.Height);
    scroll_ = ClampScroll(TPoint{0, 0});
    initialising_ = false;
    ListClick();
}

bool TFormEffect::LightMarks() const { return EffectInfo(params_.Effect).Page == TEffectPage::Light; }

// Copies params_ into the controls, then shows the page that belongs to the effect. It is the way
// back from parameters to controls after each change that can affect more than the control it came
// from.
void TFormEffect::ShowControls()
{
    // The earlier state is restored at the end rather than cleared, so a caller that has set the
    // flag itself keeps it.
    const bool was = initialising_;
    initialising_ = true;
    SetValue(NoiseAmount, SpinNoise, params_.NoiseAmount);
    SetValue(MosaicX, SpinMosaicX, params_.MosaicWidth);
    SetValue(MosaicY, SpinMosaicY, params_.MosaicHeight);
    {
        const QSignalBlocker b(CheckSync);
        CheckSync->setChecked(params_.Synchronize);
    }
    const TLightParams& l = params_.CurrentLight();
    SetValue(nullptr, SpinLightX, l.X);
    SetValue(nullptr, SpinLightY, l.Y);
    SetValue(ScrollLightSize, SpinLightSize, l.Radius);
    QPalette pal = Shape->palette();
    pal.setColor(QPalette::Window, QColorFromBBGGRR(l.Color));
    Shape->setPalette(pal);
    SetValue(ScrollBorder, SpinBorder, params_.BevelWidth);
    SetValue(ScrollDepth, SpinDepth, params_.BevelDepth);
    {
        const QSignalBlocker b(CheckPush);
        CheckPush->setChecked(params_.Pressed);
    }
    initialising_ = was;
    const TEffectPage page = EffectInfo(params_.Effect).Page;
    PageControl->setVisible(page != TEffectPage::None);
    // Same order as the tabs were added. For the mosaic effect, find stops at the second entry and
    // index 1 becomes current, while the other tabs are hidden. An effect without parameters hides
    // the whole control and skips the search, which would give 4.
    const TEffectPage pages[] = {TEffectPage::Noise, TEffectPage::Mosaic, TEffectPage::Light, TEffectPage::Button};
    for (int i = 0; i < 4; ++i)
        PageControl->setTabVisible(i, pages[i] == page);
    if (page != TEffectPage::None)
        PageControl->setCurrentIndex(int(std::find(std::begin(pages), std::end(pages), page) - std::begin(pages)));
    btnOk->setEnabled(OkEnabled());
}

void TFormEffect::ListClick()
{
    // Row -1 means that nothing is selected; the effect then stays as it was.
    if (ListBox->currentRow() < 0)
        return;
    params_.Effect = EffectFrom(ListBox->currentRow());
    ShowControls();
    ParamsChanged();
}

bool TFormEffect::OkEnabled() const { return EffectOkEnabled(params_); }

void TFormEffect::ParamsChanged()
{
    // An empty area makes the next FlushPreview compute the view again, and dropping result_ keeps
    // GetResult from returning an image made with earlier parameters. Any code that changes
    // params_ for good has to end here.
    computed_ = TRect{};
    result_.reset();
    btnOk->setEnabled(OkEnabled());
    RequestPreview();
}

void TFormEffect::ChooseLightColor()
{
    TColor c = params_.CurrentLight().Color;
    if (!ChooseColor(this, c))
        return;
    const bool spot = params_.Effect == TEffectKind::Spotlight;
    // The mask keeps the three colour bytes and drops the top byte of a TColor. As with the other
    // light values, the slot follows the dialog's effect.
    Remember([c, spot](TEffectParams& P) { (spot ? P.Spotlight : P.Light).Color = c & 0xFFFFFF; });
    ShowControls();
    ParamsChanged();
}

// Right and Bottom are exclusive. For an image 200 wide and a scroll of -100, the view spans -100
// to 265 and the result 0 to 200. When the image is scrolled out of view, as with a scroll of 300
// here, Right falls below Left; callers must test for that.
TRect TFormEffect::VisibleArea() const
{
    return TRect{std::max(scroll_.X, 0), std::max(scroll_.Y, 0), std::min(scroll_.X + PaintBox->width(), source_.Width),
                 std::min(scroll_.Y + PaintBox->height(), source_.Height)};
}

void TFormEffect::RequestPreview() { previewTimer_->Request(); }

// Brings the view up to date: computes the effect for the visible part if needed, then draws.
// Callers that can't wait for the timer, such as panning, call it directly.
void TFormEffect::FlushPreview()
{
    if (source_.GetEmpty()) {
        RenderView();
        return;
    }
    const TRect v = VisibleArea();
    // The view can be reused if it lies within the computed area. After scrolling from 0 to 8 in a
    // wide image, the right edge is 373 but the computed one 365, so the view is computed again.
    // The last test rejects the empty area left by ParamsChanged.
    const bool inside = v.Left >= computed_.Left && v.Top >= computed_.Top && v.Right <= computed_.Right &&
                        v.Bottom <= computed_.Bottom && computed_.Right > computed_.Left;
    if (!inside && v.Right > v.Left && v.Bottom > v.Top) {
        ApplyEffectToArea(source_, params_, v, work_);
        // The area is replaced, not merged, since two overlapping views don't in general form one
        // rectangle.
        computed_ = v;
    }
    RenderView();
}

// Draws working copy, checker and light marks into View without running the effect, so it is cheap
// enough for each mouse move of a drag.
void TFormEffect::RenderView()
{
    QImage& view = PaintBox->View;
    const int w = view.width(), h = view.height();
    if (source_.GetEmpty()) {
        view.fill(Qt::black);
        PaintBox->update();
        return;
    }
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(view.scanLine(y));
        const int iy = y + scroll_.Y;
        // A null row marks a line above or below the image; all its pixels then take the checker
        // branch.
        const uint8_t* row = iy >= 0 && iy < work_.Height ? work_.GetScanLineReadOnly(iy) : nullptr;
        for (int x = 0; x < w; ++x) {
            const int ix = x + scroll_.X;
            if (row && ix >= 0 && ix < work_.Width) {
                const uint8_t* p = row + 3 * size_t(ix);
                // The surface stores blue, green, red, so the bytes are swapped for qRgb.
                out[x] = qRgb(p[2], p[1], p[0]);
            } else {
                // The checker tile outside the image, in phase with the view.
                const bool grey = ((x & 15) < 8) == ((y & 15) < 8);
                out[x] = grey ? qRgb(0xE0, 0xE0, 0xE0) : qRgb(0xFF, 0xFF, 0xFF);
            }
        }
    }
    if (LightMarks()) {
        QPainter p(&view);
        const TLightParams& l = params_.CurrentLight();
        const QPoint c(l.X - scroll_.X, l.Y - scroll_.Y);
        const int r = l.Radius;
        // Top, right, bottom, left, as in HitTest, which has to place them at the same points.
        const QPoint handles[4] = {c + QPoint(0, -r), c + QPoint(r, 0), c + QPoint(0, r), c + QPoint(-r, 0)};
        auto marks = [&](QColor Colour, QPoint Offset) {
            p.setPen(Colour);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c + Offset, r, r);
            // drawRect with a pen one pixel wide covers one pixel more than the given size, so 8
            // becomes the 9 that HitTest accepts.
            for (const QPoint& hp : handles)
                p.drawRect(QRect(hp + Offset - QPoint(HandleHalf, HandleHalf), QSize(2 * HandleHalf, 2 * HandleHalf)));
        };
        // Four black copies, each shifted by one pixel, leave a dark outline around the white
        // marks drawn last, so they stand out on light and dark images alike.
        for (QPoint o : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
            marks(Qt::black, o);
        marks(Qt::white, QPoint(0, 0));
    }
    PaintBox->update();
}

// Limits the offset on each axis. Without a light, an image 1000 wide in a view of 365 scrolls
// from 0 to 635, and one narrower than the view stays at 0. A light widens the range so that its
// centre can be reached: at 1200 the upper end becomes 1200, at -50 the lower end becomes -415.
TPoint TFormEffect::ClampScroll(TPoint P) const
{
    auto axis = [](int Value, int Size, int View, bool Light, int Centre) {
        int low = 0, high = std::max(0, Size - View);
        if (Light) {
            low = std::min(0, Centre - View);
            high = std::max(high, Centre);
        }
        return std::clamp(Value, low, high);
    };
    const bool light = LightMarks();
    const TLightParams& l = params_.CurrentLight();
    return TPoint{axis(P.X, source_.Width, PaintBox->width(), light, l.X),
                  axis(P.Y, source_.Height, PaintBox->height(), light, l.Y)};
}

void TFormEffect::SetScroll(TPoint P)
{
    const TPoint n = ClampScroll(P);
    // An offset that the clamp leaves unchanged causes no new preview.
    if (n.X == scroll_.X && n.Y == scroll_.Y)
        return;
    scroll_ = n;
    RequestPreview();
}

// Takes image coordinates, not view coordinates. Effects without a light can only be panned.
TPreviewMode TFormEffect::HitTest(TPoint Q) const
{
    if (!LightMarks())
        return TPreviewMode::Pan;
    const TLightParams& l = params_.CurrentLight();
    const int r = l.Radius;
    const TPoint handles[4] = {{l.X, l.Y - r}, {l.X + r, l.Y}, {l.X, l.Y + r}, {l.X - r, l.Y}};
    // Handles go before the circle, because their inner halves lie inside it and would otherwise
    // move the light. Index i gives mode 2 + i, which ties this order to the enum.
    for (int i = 0; i < 4; ++i)
        if (std::abs(Q.X - handles[i].X) <= HandleHalf && std::abs(Q.Y - handles[i].Y) <= HandleHalf)
            return TPreviewMode(2 + i);
    const double d = std::sqrt(double(Q.X - l.X) * (Q.X - l.X) + double(Q.Y - l.Y) * (Q.Y - l.Y));
    return d <= r ? TPreviewMode::MoveLight : TPreviewMode::Pan;
}

// The left button keeps the mode that the last hover found; other buttons pan. The grabbed point
// is stored in image coordinates, so it remains valid when the view scrolls under it.
void TFormEffect::MouseDown(QMouseEvent& E)
{
    const QPoint p = E.position().toPoint();
    dragging_ = true;
    last_ = TPoint{p.x() + scroll_.X, p.y() + scroll_.Y};
    if (E.button() != Qt::LeftButton)
        mode_ = TPreviewMode::Pan;
    scrollTimer_->stop();
    // Auto-scroll serves the light and its handles. Panning moves the view itself and needs no
    // timer.
    if (mode_ != TPreviewMode::Pan)
        scrollTimer_->start();
}

// Without a button it chooses mode and cursor; during a drag it applies the distance since last_.
// AutoScroll calls it too, with an unmoved pointer and a changed offset.
void TFormEffect::MouseMove(QPoint Pointer)
{
    const TPoint q{Pointer.x() + scroll_.X, Pointer.y() + scroll_.Y};
    if (!dragging_) {
        mode_ = HitTest(q);
        // Indexed by the value of TPreviewMode, so the entries must keep the order of the enum.
        static const Qt::CursorShape cursors[] = {Qt::OpenHandCursor, Qt::PointingHandCursor, Qt::SizeVerCursor,
                                                  Qt::SizeHorCursor,  Qt::SizeVerCursor,      Qt::SizeHorCursor};
        PaintBox->setCursor(cursors[int(mode_)]);
        return;
    }
    TLightParams& l = params_.CurrentLight();
    const int dx = q.X - last_.X, dy = q.Y - last_.Y;
    switch (mode_) {
    case TPreviewMode::MoveLight:
        l.X = std::clamp(l.X + dx, -ranges_.LightLimit, ranges_.LightLimit);
        l.Y = std::clamp(l.Y + dy, -ranges_.LightLimit, ranges_.LightLimit);
        break;
    // Upwards is negative in y, so the top handle subtracts: dragging it 5 pixels up gives dy = -5
    // and a radius 5 larger. The left handle does the same with dx.
    case TPreviewMode::TopHandle: l.Radius = std::clamp(l.Radius - dy, 1, ranges_.LightLimit); break;
    case TPreviewMode::RightHandle: l.Radius = std::clamp(l.Radius + dx, 1, ranges_.LightLimit); break;
    case TPreviewMode::BottomHandle: l.Radius = std::clamp(l.Radius + dy, 1, ranges_.LightLimit); break;
    case TPreviewMode::LeftHandle: l.Radius = std::clamp(l.Radius - dx, 1, ranges_.LightLimit); break;
    case TPreviewMode::Pan: {
        // Solves pointer + scroll = last_ for the scroll, which keeps the grabbed image point
        // under the pointer. Grabbed at 300 with the pointer now at 120, the offset becomes 180,
        // within the limits.
        const TPoint n = ClampScroll(TPoint{last_.X - Pointer.x(), last_.Y - Pointer.y()});
        if (n.X != scroll_.X || n.Y != scroll_.Y) {
            scroll_ = n;
            FlushPreview();
        }
        break;
    }
    }
    if (mode_ != TPreviewMode::Pan)
        RenderView();  // only the marks move while dragging
    // Taken again with the present offset, since panning may have changed it and q would be out of
    // date.
    last_ = TPoint{Pointer.x() + scroll_.X, Pointer.y() + scroll_.Y};
}

void TFormEffect::MouseUp()
{
    dragging_ = false;
    scrollTimer_->stop();
    // Panning changes no parameter, so there is nothing to remember or to compute.
    if (mode_ == TPreviewMode::Pan)
        return;
    // The drag wrote to params_ alone. Now the light is remembered, the spin edits follow, and the
    // effect is computed for the new place.
    const TLightParams l = params_.CurrentLight();
    const bool spot = params_.Effect == TEffectKind::Spotlight;
    Remember([l, spot](TEffectParams& P) { (spot ? P.Spotlight : P.Light) = l; });
    ShowControls();
    ParamsChanged();
}

void TFormEffect::AutoScroll()
{
    if (!dragging_) {
        scrollTimer_->stop();
        return;
    }
    // The cursor is polled because a pointer resting outside the box sends no move events, yet the
    // view should go on scrolling.
    const QPoint pointer = PaintBox->mapFromGlobal(QCursor::pos());
    const QRect box = PaintBox->rect();
    const int h = pointer.x() < box.left() ? -1 : pointer.x() >= box.left() + box.width() ? 1 : 0;
    const int v = pointer.y() < box.top() ? -1 : pointer.y() >= box.top() + box.height() ? 1 : 0;
    if (h == 0 && v == 0)
        return;
    // The last point stays where it was in the image, so that the dragged light or handle
    // follows the view by the step.
    scroll_ = ClampScroll(TPoint{scroll_.X + ScrollStep * h, scroll_.Y + ScrollStep * v});
    // With a still pointer, a step of 8 makes the distance in MouseMove 8 as well, so the light
    // moves 8 in the image. If the clamp stops the view, the distance is 0 and so is the movement.
    MouseMove(pointer);
    FlushPreview();
}

// Runs the effect on a fresh copy of the source, not on the working copy, which is current just
// for the part in view. The reference belongs to the dialog and ends with it or with the next
// ParamsChanged or SetSurface.
const TDIBSurface& TFormEffect::GetResult()
{
    if (!result_) {
        result_ = std::make_unique<TDIBSurface>();
        result_->SetAllowSwap(false);
        result_->AssignSurface(source_);
        // At least 1, so an image with a single row doesn't divide by zero. For 201 rows, row 100
        // shows 50 percent and row 200 shows 100.
        const int rows = std::max(1, source_.Height - 1);
        ApplyEffect(*result_, params_, [this, rows](int Row) { Progress->setValue(Row * 100 / rows); });
        Progress->setValue(0);
    }
    return *result_;
}

void TFormEffect::done(int Result)
{
    // Both timers are stopped first, so no tick computes or draws for a dialog that is closing.
    scrollTimer_->stop();
    previewTimer_->Stop();
    // The chosen effect is the one value kept back until OK; the parameters were remembered as
    // they changed.
    if (Result == QDialog::Accepted)
        RememberedEffect().Effect = params_.Effect;
    TFormLang::done(Result);
}

// ---- The command -----------------------------------------------------------------------------

namespace {

// Guarded encloses the whole run, from BeginEffect to FinishEffect. The surface from BeginEffect
// is only copied by the dialog; the document gets the result through FinishEffect.
void RunEffect(TFormMain& Form)
{
    TFormEdit* e = ActiveImageWindow(Form);
    if (!e || !e->Document || !CanApplyEffect(Form.Context))
        return;
    TEditImageHost host(Form, *e);
    Guarded([&] {
        TDIBSurface* target = BeginEffect(Form.Context, host);
        if (!target)
            return false;
        TFormEffect dialog(&Form);
        dialog.SetSurface(*target);
        // OkEnabled is tested after the dialog too, so an accepted dialog whose parameters don't
        // allow OK is treated like Cancel.
        if (ExecDialog(dialog) != QDialog::Accepted || !dialog.OkEnabled()) {
            host.RefreshView();
            return false;
        }
        // GetResult computes the full image here, while the dialog object still exists; its
        // reference must not outlive this block.
        return FinishEffect(Form.Context, host, dialog.GetResult()) != TImageTarget::None;
    });
}

}  // namespace

void InstallEffectCommand(TFormMain& Form)
{
    // Both handlers keep this pointer, so the form has to outlive its actions. The second one sets
    // the enabled state by the same test that RunEffect repeats before it starts.
    TFormMain* form = &Form;
    Form.SetActionHandler("actImgFilter", [form](QAction&) { RunEffect(*form); },
                          [form](QAction& A) { A.setEnabled(CanApplyEffect(form->Context)); });
}

}  // namespace kv
