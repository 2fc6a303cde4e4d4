// The layer and frame properties dialogs and their commands.
#include "commands/qt/layerframeprops.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/layerprops.h"
#include "commands/qt/dialogparts.h"
#include "commands/qt/framecmdsqt.h"
#include "commands/qt/guarded.h"
#include "commands/qt/layercmdsqt.h"
#include "commands/qt/panelevents.h"
#include "commands/qt/previewqt.h"
#include "commands/qt/propdialogs.h"
#include "commands/qt/transcolorbox.h"
#include "commands/framecmds.h"
#include "document/cgs.h"
#include "document/cgs_undos.h"
#include "editor/qt/edits.h"
#include "editor/qt/framestrip.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

QLabel* Label(QWidget* Parent, const char* Name, const std::string& Text, QWidget* Buddy)
{
    // The buddy receives the focus when the label's shortcut is pressed. Null is passed for a row
    // that has no single field to jump to.
    auto* l = new QLabel(Q(Text), Parent);
    l->setObjectName(Name);
    if (Buddy)
        l->setBuddy(Buddy);
    return l;
}

// The palette and the colour conversion of a stack for the transparent colour controls.
void BindColours(TTransColorBox& Box, int Depth, const TDIBSurface* Palette)
{
    Box.Depth = Depth;
    Box.Indexed = Depth <= 8;
    // A depth of 4 gives 16 entries and a depth of 8 gives 256; deeper images are not indexed and
    // get 256.
    Box.PaletteSize = Depth <= 8 ? 1 << Depth : 256;
    // Without a palette surface the box keeps the colours it already had.
    if (Palette)
        Box.Palette = Palette->ColorTable;
}

}  // namespace

// ---- Layer properties ----

TFormLayerProp::TFormLayerProp(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormLayerProp");
    setWindowTitle(Q(LangStripped("Common", "Properties", "Properties")));
    EditName = new QLineEdit(this);
    EditName->setObjectName("EditName");
    Trans = new TTransColorBox(this);
    // OnChange is looked up when the box fires, so a caller can set it after construction or leave
    // it empty.
    Trans->OnChange = [this] {
        if (OnChange)
            OnChange();
    };
    TrackAlpha = new QSlider(Qt::Horizontal, this);
    TrackAlpha->setObjectName("TrackAlpha");
    TrackAlpha->setRange(0, 255);
    TrackAlpha->setTickInterval(16);
    TrackAlpha->setTickPosition(QSlider::TicksBelow);
    UpDownAlpha = new QSpinBox(this);
    UpDownAlpha->setObjectName("UpDownAlpha");
    UpDownAlpha->setRange(0, 255);
    // The line edit inside the spin box is made by Qt and has to be searched for to get a name of
    // its own.
    UpDownAlpha->findChild<QLineEdit*>()->setObjectName("EditAlpha");
    LabelPerc = new QLabel(this);
    LabelPerc->setObjectName("LabelPerc");
    std::tie(btnOk, btnCancel) = OkCancelButtons(this, "btnOk", "btnCancel");
    // Slider and spin box share one handler, which copies the value to the other control and keeps
    // the two equal.
    connect(TrackAlpha, &QSlider::valueChanged, this, [this](int V) { AlphaChanged(V); });
    connect(UpDownAlpha, &QSpinBox::valueChanged, this, [this](int V) { AlphaChanged(V); });

    auto* form = new QFormLayout;
    form->addRow(Label(this, "LabelName", LangCaption("Common", "Name", "Name", 'N', true), EditName), EditName);
    form->addRow(Label(this, "LabelTrans", LangTextColon("Common", "Transparency", "Transparency"), nullptr),
                 ButtonRow({Trans->CheckTrans, Trans->ShapeTrans, Trans->btnPick}, {}));
    auto* alpha = new QHBoxLayout;
    alpha->addWidget(UpDownAlpha);
    alpha->addWidget(LabelPerc);
    form->addRow(Label(this, "LabelAlpha", LangCaption("Common", "Opacity", "Opacity", 'O', true), UpDownAlpha), alpha);
    form->addRow(TrackAlpha);
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(ButtonRow({}, {btnOk, btnCancel}));
    setTabOrder(EditName, Trans->CheckTrans);
    setTabOrder(Trans->CheckTrans, UpDownAlpha);
    setTabOrder(UpDownAlpha, TrackAlpha);
    setTabOrder(TrackAlpha, btnOk);
    setTabOrder(btnOk, btnCancel);
    EditName->setFocus();
    // Fills both controls and the percent label, which would otherwise be empty until the first
    // change.
    SetAlpha(255);
}

std::string TFormLayerProp::GetLayerName() const { return EditName->text().toStdString(); }
void TFormLayerProp::SetLayerName(const std::string& Value) { EditName->setText(Q(Value)); }
TPixelKey TFormLayerProp::GetTransColor() const { return Trans->GetTransColor(); }
void TFormLayerProp::SetTransColor(TPixelKey Value) { Trans->SetTransColor(Value); }
int TFormLayerProp::GetAlpha() const { return UpDownAlpha->value(); }

void TFormLayerProp::SetAlpha(int Value)
{
    // echo_ makes AlphaChanged return at once, so a value set by code does not reach OnChange.
    // Only an edit by the user does.
    echo_ = true;
    UpDownAlpha->setValue(Value);
    TrackAlpha->setValue(Value);
    echo_ = false;
    // Read back from the spin box, which limits the value to 0 to 255: 128 shows 50.2%, and 300
    // would show 100.0%.
    LabelPerc->setText(Q(Format("%.01f%%", UpDownAlpha->value() / 255.0 * 100)));
}

void TFormLayerProp::SetIndexed(bool Value) { Trans->Indexed = Value; }

void TFormLayerProp::SetAlphaEnabled(bool Value)
{
    TrackAlpha->setEnabled(Value);
    UpDownAlpha->setEnabled(Value);
}

void TFormLayerProp::SetPickSurface(TDIBSurface* Surface)
{
    // Only the pointer is kept, so the surface must outlive its use by the dialog. Null turns
    // picking off.
    Trans->PickSurface = Surface;
    Trans->btnPick->setEnabled(Surface != nullptr);
}

void TFormLayerProp::AlphaChanged(int Value)
{
    if (echo_)
        return;
    // Setting the other control makes it signal in turn; the flag ends that second call early, so
    // one move of the slider gives one OnChange.
    echo_ = true;
    UpDownAlpha->setValue(Value);
    TrackAlpha->setValue(Value);
    echo_ = false;
    LabelPerc->setText(Q(Format("%.01f%%", Value / 255.0 * 100)));
    if (OnChange)
        OnChange();
}

// ---- Frame properties ----

TFormFrameProp::TFormFrameProp(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormFrameProp");
    setWindowTitle(Q(LangStripped("Common", "Properties", "Properties")));
    TabControl = new QTabBar(this);
    TabControl->setObjectName("TabControl");
    CheckName = new QCheckBox(this);
    CheckName->setObjectName("CheckName");
    ComboName = new QComboBox(this);
    ComboName->setObjectName("ComboName");
    ComboName->setEditable(true);
    ComboName->addItems({"%framenumber%", "%framenumber_zero%", "%frameindex%", "%frameindex_zero%"});
    // Enter must not add the typed name to the list, which holds just the four placeholders.
    ComboName->setInsertPolicy(QComboBox::NoInsert);
    // Enter in the name box is the dialog's OK, as in the other boxes.
    connect(ComboName->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // Accepts only while the dialog is open and has no result yet, so an Enter that has
        // already closed it does not accept a second time.
        if (isVisible() && result() == 0)
            accept();
    });
    Trans = new TTransColorBox(this);
    CheckDelay = new QCheckBox(this);
    CheckDelay->setObjectName("CheckDelay");
    ComboDelay = new QComboBox(this);
    ComboDelay->setObjectName("ComboDelay");
    UpDownDelay = new QSpinBox(this);
    UpDownDelay->setObjectName("UpDownDelay");
    UpDownDelay->setRange(0, DelayBoxMax);
    UpDownDelay->findChild<QLineEdit*>()->setObjectName("EditDelay");
    SpinMul = new QDoubleSpinBox(this);
    SpinMul->setObjectName("SpinMul");
    SpinMul->setDecimals(3);
    SpinMul->setRange(0, 1000);
    SpinMul->setValue(1);
    SpinDelay = new QSpinBox(this);
    SpinDelay->setObjectName("SpinDelay");
    // Negative amounts are allowed because this box holds a difference to add to the delays, not a
    // delay.
    SpinDelay->setRange(-MaxPropertyDelay, MaxPropertyDelay);
    LabelMS = new QLabel(this);
    LabelMS->setObjectName("LabelMS");
    ComboDis = new QComboBox(this);
    ComboDis->setObjectName("ComboDis");

    actBack = new QAction(this);
    actBack->setObjectName("actBack");
    actBack->setToolTip(Q(LangStripped("Common", "Back", "Back")));
    actBack->setText("<");
    actNext = new QAction(this);
    actNext->setObjectName("actNext");
    actNext->setToolTip(Q(LangStripped("Common", "Next", "Next")));
    actNext->setText(">");
    actApply = new QAction(Q(LangText("Common", "Apply", "Apply")), this);
    actApply->setObjectName("actApply");
    btnPrev = new QToolButton(this);
    btnPrev->setObjectName("btnPrev");
    btnPrev->setDefaultAction(actBack);
    btnNext = new QToolButton(this);
    btnNext->setObjectName("btnNext");
    btnNext->setDefaultAction(actNext);
    btnApply = DialogButton(this, "btnApply", actApply->text().toStdString());
    std::tie(btnOk, btnCancel) = OkCancelButtons(this);
    // A push button does not take its state from an action as the tool buttons do, so the click is
    // forwarded here and UpdateActions enables the button separately.
    connect(btnApply, &QPushButton::clicked, actApply, &QAction::trigger);
    connect(actApply, &QAction::triggered, this, [this] {
        ApplyChanges();
        UpdateActions();
    });
    connect(actBack, &QAction::triggered, this, [this] { Step(-1); });
    connect(actNext, &QAction::triggered, this, [this] { Step(1); });
    connect(TabControl, &QTabBar::currentChanged, this, [this](int Tab) {
        // The tab's position is looked up in tabModes_, since a tab may be absent: with no marked
        // frames the second tab is FrameModeAll. Changes made while the tabs are being filled are
        // ignored.
        if (!filling_ && Tab >= 0 && Tab < int(tabModes_.size()))
            SetMode(tabModes_[size_t(Tab)]);
    });
    connect(CheckName, &QCheckBox::clicked, this, [this] { CheckNameClick(); });
    connect(CheckDelay, &QCheckBox::clicked, this, [this] { CheckDelayClick(); });
    connect(ComboDelay, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            ComboDelayClick();
    });
    connect(UpDownDelay, &QSpinBox::valueChanged, this, [this](int V) {
        // Only an edit by the user changes the stored milliseconds. They are the real value, and
        // the number in the box is a view of them in the chosen unit.
        if (filling_)
            return;
        storedDelay_ = DelayFromUnit(V, Unit());
        LabelMS->setText(Q(DelayMsText(storedDelay_)));
    });

    auto* form = new QFormLayout;
    auto* name = new QHBoxLayout;
    name->addWidget(CheckName);
    name->addWidget(ComboName, 1);
    form->addRow(Label(this, "LabelName", LangCaption("Common", "Name", "Name", 'N', true), ComboName), name);
    form->addRow(Label(this, "LabelTrans", LangTextColon("Common", "Transparency", "Transparency"), nullptr),
                 ButtonRow({Trans->CheckTrans, Trans->ShapeTrans, Trans->btnPick}, {}));
    auto* delay = new QHBoxLayout;
    delay->addWidget(CheckDelay);
    delay->addWidget(ComboDelay);
    delay->addWidget(UpDownDelay);
    delay->addWidget(SpinMul);
    delay->addWidget(SpinDelay);
    delay->addWidget(LabelMS);
    delay->addStretch();
    form->addRow(Label(this, "LabelDelay", LangCaption("Common", "Delay", "Delay", 'D', true), ComboDelay), delay);
    form->addRow(Label(this, "LabelDisposal", LangCaption("Common", "Disposal", "Disposal", 'I', true), ComboDis),
                 ComboDis);
    auto* all = new QVBoxLayout(this);
    all->addWidget(TabControl);
    all->addLayout(form);
    all->addLayout(ButtonRow({btnPrev, btnNext}, {btnApply, btnOk, btnCancel}));
    setTabOrder(CheckName, ComboName);
    setTabOrder(ComboName, Trans->CheckTrans);
    setTabOrder(Trans->CheckTrans, CheckDelay);
    setTabOrder(CheckDelay, ComboDelay);
    setTabOrder(ComboDelay, UpDownDelay);
    setTabOrder(UpDownDelay, SpinMul);
    setTabOrder(SpinMul, SpinDelay);
    setTabOrder(SpinDelay, ComboDis);
    setTabOrder(ComboDis, btnOk);
    setTabOrder(btnOk, btnCancel);

    // The tabs come first because SetMode selects among them, and SetMode fills the unit list
    // before an index can be set in it.
    RebuildTabs();
    SetMode(FrameModeCurrent);
    filling_ = true;
    // Starts with the unit last used. The limit of 0 to 2 keeps to the three time units, the ones
    // listed for a single frame.
    ComboDelay->setCurrentIndex(std::clamp(Delay, 0, 2));
    filling_ = false;
    ComboDelayClick();
    ComboName->setFocus();
    UpdateActions();
}

TFormFrameProp::~TFormFrameProp()
{
    // The unit is remembered however the dialog was closed, after Cancel too. Multiply and Add are
    // left out because they exist only for several frames.
    if (Unit() < DelayUnitMultiply)
        Delay = Unit();
}

// An empty list has index -1, which counts as the first unit.
int TFormFrameProp::Unit() const { return std::max(0, ComboDelay->currentIndex()); }

std::string TFormFrameProp::GetFrameName() const { return ComboName->currentText().toStdString(); }

void TFormFrameProp::SetFrameName(const std::string& Value)
{
    // The stored name is what CheckNameClick puts back after the box has shown "No change".
    storedName_ = Value;
    ComboName->setEditText(Q(Value));
}

TPixelKey TFormFrameProp::GetTransColor() const { return Trans->GetTransColor(); }
void TFormFrameProp::SetTransColor(TPixelKey Value) { Trans->SetTransColor(Value); }
int TFormFrameProp::GetDelay() const { return storedDelay_; }

void TFormFrameProp::SetDelay(int Ms)
{
    // Milliseconds, held within 0 to MaxPropertyDelay; ComboDelayClick then shows them in the
    // current unit.
    storedDelay_ = std::clamp(Ms, 0, MaxPropertyDelay);
    ComboDelayClick();
}

// Entry 4 is "No change", listed only for several frames, and is reported as -1. The entries 0 to
// 3 are the disposal values themselves.
int TFormFrameProp::GetDisposal() const { return ComboDis->currentIndex() < 4 ? ComboDis->currentIndex() : -1; }

void TFormFrameProp::SetDisposal(int Value)
{
    // Kept apart from the list because SetMode empties and refills it, then selects this value
    // again for a single frame.
    storedDisposal_ = std::clamp(Value, 0, 3);
    ComboDis->setCurrentIndex(storedDisposal_);
}

void TFormFrameProp::SetPickSurface(TDIBSurface* Surface)
{
    Trans->PickSurface = Surface;
    Trans->btnPick->setEnabled(Surface != nullptr);
    // The tabs for several frames depend on there being a surface, so they are rebuilt whenever it
    // changes.
    RebuildTabs();
    UpdateActions();
}

void TFormFrameProp::RebuildTabs()
{
    // Removing and adding tabs makes the bar signal a new current tab; the flag keeps these
    // signals from switching the mode.
    filling_ = true;
    tabModes_ = {FrameModeCurrent};
    // One marked frame is no different from the current one, so this tab needs at least two.
    if (Trans->PickSurface && MarkedFrames.size() > 1)
        tabModes_.push_back(FrameModeMarked);
    if (Trans->PickSurface && Document && Document->GetCount() > 1)
        tabModes_.push_back(FrameModeAll);
    while (TabControl->count() > 0)
        TabControl->removeTab(0);
    const char* const keys[] = {"CurrentFrame", "SelectedFrames", "AllFrames"};
    const char* const texts[] = {"Current Frame", "Selected Frames", "All Frames"};
    // The mode doubles as the index into keys and texts, so the order of these tables must match
    // the mode values.
    for (int m : tabModes_)
        TabControl->addTab(Q(LangStripped("Common", keys[m], texts[m])));
    const auto it = std::find(tabModes_.begin(), tabModes_.end(), mode_);
    TabControl->setCurrentIndex(it == tabModes_.end() ? 0 : int(it - tabModes_.begin()));
    filling_ = false;
    // The old mode has lost its tab, for example after the marks were cleared, so the dialog falls
    // back to the current frame. This waits until the tabs are complete, as SetMode searches them.
    if (it == tabModes_.end())
        SetMode(FrameModeCurrent);
}

void TFormFrameProp::SelectFrame(int Index)
{
    if (!Document || Index < 0 || Index >= Document->GetCount())
        return;
    // Leaving a frame applies its values first, in the mode then set. This must come before shown_
    // changes, or they would go to the new frame.
    if (shown_ >= 0)
        ApplyChanges();
    shown_ = Index;
    TFrame& f = *Document->GetFrame(Index);
    TDIBSurface* composite = f.Layers->GetBaseSurface();
    BindColours(*Trans, Document->GetBpp(), composite);
    // Set once, from the first frame, and kept while the user steps through the others.
    if (!Trans->Fallback)
        Trans->Fallback = Document->GetFrame(0)->Layers->GetBaseSurface();
    // This may rebuild the tabs and change the mode, so it comes before the frame's values are
    // filled in.
    SetPickSurface(composite);
    SetFrameName(f.Name);
    SetDelay(f.Delay);
    // Set directly, without touching the list, because SetMode below refills the list and selects
    // this value. shownTrans_ is likewise read there.
    storedDisposal_ = f.Disposal;
    shownTrans_ = f.TransColor;
    SetMode(mode_);
    SetTransColor(f.TransColor);
    // SetTransColor has just put the frame's colour in the box, so with several frames "No change"
    // has to be set again.
    if (mode_ != FrameModeCurrent)
        Trans->SetNoChange();
    UpdateActions();
}

void TFormFrameProp::SetMode(int Mode)
{
    mode_ = Mode;
    filling_ = true;
    const auto it = std::find(tabModes_.begin(), tabModes_.end(), Mode);
    // With no tab for the mode, the tab bar stays as it is while the controls still follow the
    // mode.
    if (it != tabModes_.end())
        TabControl->setCurrentIndex(int(it - tabModes_.begin()));
    const bool several = Mode != FrameModeCurrent;
    CheckName->setVisible(several);
    CheckDelay->setVisible(several);
    if (several) {
        Trans->SetNoChange();
    } else {
        Trans->SetAllowNoChange(false);
        // Going back to a single frame brings back that frame's own colour, since "No change" has
        // no meaning there.
        if (Trans->IsNoChange() || shown_ >= 0)
            Trans->SetTransColor(shownTrans_);
    }
    // Remembered because clear() loses the index.
    const int unit = ComboDelay->currentIndex();
    ComboDelay->clear();
    ComboDelay->addItem(Q(LangText("FrameProperties", "Delay60", "1/60 s")));
    ComboDelay->addItem(Q(LangText("FrameProperties", "Delay100", "1/100 s")));
    ComboDelay->addItem(Q(LangText("FrameProperties", "Delay1000", "1/1000 s")));
    if (several) {
        ComboDelay->addItem(Q(LangText("FrameProperties", "DelayMultiply", "Multiply")));
        ComboDelay->addItem(Q(LangText("FrameProperties", "DelayAdd", "Add")));
    }
    // A single frame has three units, so Multiply or Add, entries 3 and 4, fall back to entry 2,
    // which is 1/1000 s.
    ComboDelay->setCurrentIndex(std::clamp(unit, 0, ComboDelay->count() - 1));
    ComboDis->clear();
    ComboDis->addItem(Q(LangText("FrameProperties", "DisposeNot", "None")));
    ComboDis->addItem(Q(LangText("FrameProperties", "DisposeNo", "No Disposal")));
    ComboDis->addItem(Q(LangText("FrameProperties", "DisposeBG", "Background")));
    ComboDis->addItem(Q(LangText("FrameProperties", "DisposePrev", "Previous")));
    if (several)
        ComboDis->addItem(Q(LangText("Common", "NoChange", "No change")));
    // Several frames start at "No change", so their disposals stay untouched until the user picks
    // one.
    ComboDis->setCurrentIndex(several ? 4 : storedDisposal_);
    filling_ = false;
    // Called last because both read whether the check boxes are hidden, which was decided above.
    CheckNameClick();
    CheckDelayClick();
}

void TFormFrameProp::CheckNameClick()
{
    // A hidden check box means a single frame, where the name can always be edited. isHidden is
    // used because isVisible is false for all controls until the dialog itself is shown.
    const bool enabled = CheckName->isHidden() || CheckName->isChecked();
    ComboName->setEnabled(enabled);
    // The disabled box shows the words "No change", so its text counts as a name only together
    // with NameEnabled in GetValues.
    ComboName->setEditText(enabled ? Q(storedName_) : Q(LangText("Common", "NoChange", "No change")));
}

void TFormFrameProp::CheckDelayClick()
{
    ComboDelay->setEnabled(CheckDelay->isHidden() || CheckDelay->isChecked());
    DelayControls();
}

void TFormFrameProp::DelayControls()
{
    // The enabled state of the unit list stands for the whole row: when it is off, no value box is
    // shown.
    const bool on = ComboDelay->isEnabled();
    const int unit = Unit();
    UpDownDelay->setVisible(on && unit <= DelayUnit1000);
    SpinMul->setVisible(on && unit == DelayUnitMultiply);
    SpinDelay->setVisible(on && unit == DelayUnitAdd);
    // In 1/1000 s the number is already milliseconds, so the label is shown just for the two
    // coarser units.
    LabelMS->setVisible(on && unit <= DelayUnit100);
    LabelMS->setText(Q(DelayMsText(storedDelay_)));
}

void TFormFrameProp::ComboDelayClick()
{
    // The former state is put back, not simply cleared, so a call made during filling does not end
    // it.
    const bool was = filling_;
    filling_ = true;
    // The flag keeps the rounded number from being written back. 10 ms is 0.6 of 1/60 s, so
    // without it a mere change of unit would alter the stored delay. Multiply and Add leave this
    // box alone.
    if (Unit() <= DelayUnit1000)
        UpDownDelay->setValue(std::min(DelayToUnit(storedDelay_, Unit()), DelayBoxMax));
    filling_ = was;
    DelayControls();
}

TFramePropValues TFormFrameProp::GetValues() const
{
    TFramePropValues v;
    v.Mode = mode_;
    // For a single frame the name and delay controls are enabled, so both are passed on; for
    // several frames this follows the check boxes.
    v.NameEnabled = ComboName->isEnabled();
    v.Name = GetFrameName();
    v.TransNoChange = Trans->IsNoChange();
    v.TransColor = GetTransColor();
    v.DelayEnabled = ComboDelay->isEnabled();
    v.DelayUnit = Unit();
    v.DelayMs = storedDelay_;
    // Factor and Amount are filled in whatever the unit is; DelayUnit tells which of them, or
    // DelayMs, counts.
    v.Factor = SpinMul->value();
    v.Amount = SpinDelay->value();
    v.Disposal = GetDisposal();
    return v;
}

void TFormFrameProp::ApplyChanges()
{
    if (!Document)
        return;
    // The mode decides which frames are changed: the shown one, the marked ones or the whole
    // document. An empty scope ends the call without a change or a callback.
    const std::vector<int> scope = FramePropScope(*Document, mode_, MarkedFrames, shown_);
    if (scope.empty())
        return;
    // OnApplied runs only after the change has succeeded, so the owner does not redraw for a
    // failed one.
    if (Guarded([&] { return ApplyFrameProps(*Document, scope, GetValues()); }) && OnApplied)
        OnApplied();
}

void TFormFrameProp::Step(int Direction)
{
    if (!Document || shown_ < 0)
        return;
    const int target = shown_ + Direction;
    if (target < 0 || target >= Document->GetCount())
        return;
    // Applies the old frame's values and shows the new one. The marks are cleared only afterwards,
    // because applying in marked mode still needs them.
    SelectFrame(target);
    if (OnSelectFrame)
        OnSelectFrame(shown_);
    // The step ends work on several frames: without marks the tab for them disappears, and the new
    // frame is edited alone.
    MarkedFrames.clear();
    RebuildTabs();
    SetMode(FrameModeCurrent);
    UpdateActions();
}

void TFormFrameProp::UpdateActions()
{
    const bool surface = Trans->PickSurface != nullptr;
    const int count = Document ? Document->GetCount() : 0;
    actBack->setEnabled(surface && !NavigationLocked && shown_ > 0);
    // Back needs a frame before the shown one and Next one after it: of three frames, index 2
    // allows Back only. NavigationLocked stops both but leaves Apply usable.
    actNext->setEnabled(surface && !NavigationLocked && shown_ >= 0 && shown_ < count - 1);
    actApply->setEnabled(surface);
    btnApply->setEnabled(surface);
}

void TFormFrameProp::done(int Result)
{
    // Applied before the base class closes the dialog, while the controls still hold their values.
    // Cancel skips this, but does not take back what Apply or a step to another frame has already
    // written.
    if (Result == QDialog::Accepted)
        ApplyChanges();
    TFormLang::done(Result);
}

// ---- The commands ----

namespace {

TFormEdit* FramesWindow(const TMainPanels& Panels)
{
    TFormEdit* e = Panels.GetEdit();
    return e && e->Document && e->GetCurrentLayers() ? e : nullptr;
}

// The layer's transparent colour and opacity shown on it while the dialog is open.
void PreviewLayer(TFormEdit& Edit, TCustomLayer& Layer, TPixelKey TransColor, int Alpha)
{
    // Written straight to the layer with no undo step, so the caller must put the old values back.
    // The layer is marked dirty before the composite is renewed, and the view comes last so that
    // it shows the result.
    Layer.SetTransColor(TransColor);
    Layer.SetAlpha(Alpha);
    Layer.SetDirty();
    Edit.GetCurrentLayers()->UpdateComposite();
    Edit.RefreshView();
}

void LayerProperties(TMainPanels& Panels, bool SameName)
{
    TFormMain& Form = Panels.Form;
    TFormEdit* e = PanelsLayersEdit(Panels);
    if (!e)
        return;
    TFastLayerList& s = *e->GetCurrentLayers();
    const int row = PanelsCurrentRow(Panels);
    TCustomLayer* layer = s.GetRealLayer(row);
    // While a floating layer exists the command does nothing; the action is disabled under the
    // same condition.
    if (!layer || s.IndexOfFloating(0) >= 0)
        return;
    const TPixelKey oldTrans = layer->GetTransColor();
    // Can be negative. The dialog is given the absolute value, while the preview is undone with
    // this one, so the sign is not lost.
    const int oldAlpha = layer->GetAlpha();
    bool ok = false;
    // The values are copied out so that the dialog is gone before the document changes.
    TLayerPropValues values;
    {
        TFormLayerProp dialog(&Form);
        BindColours(*dialog.Trans, s.GetBpp(), s.GetBaseSurface());
        // A surface with its own alpha plane has the opacity controls turned off.
        dialog.SetAlphaEnabled(layer->GetSurface()->GetAlphaPlane() == nullptr);
        dialog.SetPickSurface(layer->GetSurface());
        dialog.SetLayerName(layer->Name);
        dialog.SetAlpha(std::abs(oldAlpha));
        dialog.SetTransColor(oldTrans);
        // Connected after the controls are filled, so that setting the starting values does not
        // trigger a preview.
        dialog.OnChange = [&] { PreviewLayer(*e, *layer, dialog.GetTransColor(), dialog.GetAlpha()); };
        ok = ExecDialog(dialog) == QDialog::Accepted;
        values = TLayerPropValues{dialog.GetLayerName(), dialog.GetTransColor(), dialog.GetAlpha()};
    }
    // The preview is taken back in every case; OK records the change as a step.
    PreviewLayer(*e, *layer, oldTrans, oldAlpha);
    // The same-name form can change layers in other frames, so the whole document is invalidated
    // and the thumbnails renewed. After Cancel, or when the change fails, this is skipped.
    if (ok && Guarded([&] { return ApplyLayerProps(*e->Document, e->Life.RememberedFrame, row, values, SameName); }) &&
        SameName) {
        e->Document->InvalidateAll();
        Panels.RefreshThumbnails();
    }
    // Runs after Cancel as well, since the preview has been drawing on the real layer.
    Panels.RefreshLayerButtons();
    e->RefreshView();
    Form.UpdateActions();
}

void FrameProperties(TMainPanels& Panels)
{
    TFormEdit* e = FramesWindow(Panels);
    if (!e)
        return;
    TFrameList& d = *e->Document;
    const int n = e->Life.RememberedFrame;
    TFormFrameProp dialog(&Panels.Form);
    // These three are set before SelectFrame, which returns at once without a document and builds
    // the tabs from the marked frames.
    dialog.Document = &d;
    dialog.MarkedFrames = Panels.FrameListBox->Model.GetSelectedIndexes();
    // With an active selection the user stays on this frame, as stepping would change the active
    // cell of the strip.
    dialog.NavigationLocked = e->GetCurrentLayers()->SelectionActive;
    TMainPanels* panels = &Panels;
    dialog.OnSelectFrame = [panels](int Frame) {
        TMvFrameListBoxModel& strip = panels->FrameListBox->Model;
        // Clearing first drops the old marks, so the strip agrees with the dialog, which forgets
        // its own after a step.
        strip.ClearSelection();
        if (TMvFrameBtn* cell = strip.GetButton(Frame))
            strip.SetActiveButton(cell);
    };
    dialog.OnApplied = [e, panels] {
        panels->RefreshFrameNames();
        e->Document->InvalidateAll();
        e->RefreshView();
        // The preview draws the new delays and disposals.
        if (MainPreview)
            MainPreview->Refresh();
    };
    dialog.SelectFrame(n);
    const std::vector<int>& marked = dialog.MarkedFrames;
    // Opens on the marked frames only if the current frame is one of at least two; marks elsewhere
    // leave it on the current frame. It follows SelectFrame, which creates the tab.
    if (marked.size() > 1 && std::find(marked.begin(), marked.end(), n) != marked.end())
        dialog.SetMode(FrameModeMarked);
    // The result is not needed, because the dialog applies its values itself when it is accepted.
    ExecDialog(dialog);
    Panels.Form.UpdateActions();
}

// The values of a new frame or layer, asked before Add and Duplicate.
class TDialogProperties : public TPropertiesDialogs {
public:
    bool NewFrameProperties(TFormEdit& Edit, TNewFrameValues& Values) override
    {
        TFormFrameProp dialog(Edit.window());
        dialog.Document = Edit.Document.get();
        // The first frame supplies the palette and the fallback surface, so the document must have
        // at least one frame.
        TDIBSurface* first = Edit.Document->GetFrame(0)->Layers->GetBaseSurface();
        BindColours(*dialog.Trans, Edit.Document->GetBpp(), first);
        dialog.Trans->Fallback = first;
        dialog.SetFrameName(Values.Name);
        dialog.SetTransColor(Values.TransColor);
        dialog.SetDelay(Values.Delay);
        dialog.SetDisposal(Values.Disposal);
        if (ExecDialog(dialog) != QDialog::Accepted)
            return false;
        // Values is written only after OK, so a cancelled dialog leaves the caller's defaults
        // alone. A disposal of -1 becomes 0.
        Values = TNewFrameValues{dialog.GetFrameName(), dialog.GetTransColor(), dialog.GetDelay(),
                                 std::max(0, dialog.GetDisposal())};
        return true;
    }
    bool NewLayerProperties(TFormEdit& Edit, TNewLayerValues& Values, bool Duplicate) override
    {
        (void)Duplicate;
        TFastLayerList* s = Edit.GetCurrentLayers();
        // With no layers there is nothing to ask about; true lets the caller go on with the values
        // it passed.
        if (!s)
            return true;
        TFormLayerProp dialog(Edit.window());
        BindColours(*dialog.Trans, s->GetBpp(), s->GetBaseSurface());
        dialog.Trans->Fallback = s->GetBaseSurface();
        // The new layer has no pixels yet, so picking is turned off.
        dialog.SetPickSurface(nullptr);
        dialog.SetLayerName(Values.Name);
        dialog.SetAlpha(std::abs(Values.Alpha));
        dialog.SetTransColor(Values.TransColor);
        if (ExecDialog(dialog) != QDialog::Accepted)
            return false;
        Values = TNewLayerValues{dialog.GetLayerName(), dialog.GetTransColor(), dialog.GetAlpha()};
        return true;
    }

};

}  // namespace

void InstallPropertyDialogs()
{
    // Static, because SetPropertiesDialogs is given its address and the object is used long after
    // this function returns. Until it is set, adding a layer goes ahead without a dialog.
    static TDialogProperties dialogs;
    SetPropertiesDialogs(&dialogs);
}

void InstallPropertyCommands(TFormMain& Form, TMainPanels& Panels)
{
    TFormMain* form = &Form;
    TMainPanels* panels = &Panels;
    auto layerProps = [form, panels](QAction& A) {
        TFormEdit* e = PanelsLayersEdit(*panels);
        // The test for a floating layer repeats the one in LayerProperties, so the action is not
        // offered when the command would do nothing.
        A.setEnabled(e && IsEnabledBy(TEnableRule::ChildNotTextNotOver, form->Context) &&
                     e->GetCurrentLayers()->IndexOfFloating(0) < 0);
    };
    Form.SetActionHandler("actLayerProp", [panels](QAction&) { LayerProperties(*panels, false); }, layerProps);
    Form.SetActionHandler("actLayerPropAll", [panels](QAction&) { LayerProperties(*panels, true); }, layerProps);
    // Unlike the layer actions this has no rule about selections; an active one merely locks the
    // dialog's Back and Next.
    Form.SetActionHandler("actFrameProp", [panels](QAction&) { FrameProperties(*panels); },
                          [panels](QAction& A) { A.setEnabled(FramesWindow(*panels) != nullptr); });
}

}  // namespace kv
