// The Resample, Enlarge Canvas and Color Depth dialogs and the handlers of the commands that
// change the canvas or the depth of every frame.
#include "commands/qt/transformqt.h"

#include <tuple>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/qt/dialogparts.h"
#include "commands/qt/guarded.h"
#include "commands/qt/imagecmdsqt.h"
#include "commands/qt/panelevents.h"
#include "commands/qt/previewqt.h"
#include "commands/transformcmds.h"
#include "editor/qt/edits.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// A spin box of Low..High whose edit carries EditName.
QSpinBox* NumberBox(QWidget* Parent, const char* EditName, const char* UpDownName, int Low, int High)
{
    auto* box = new QSpinBox(Parent);
    // QSpinBox starts at 0 and moves into the range here, so a box whose Low is 1 begins at 1
    // before any size is set.
    box->setRange(Low, High);
    box->setObjectName(UpDownName);
    // The inner line edit exists as soon as the QSpinBox is constructed, so the lookup succeeds
    // here. It gets its own name beside the box's, which lets either be found by object name.
    box->findChild<QLineEdit*>()->setObjectName(EditName);
    return box;
}

// The buddy link makes the accelerator in Text move the focus to Buddy. Without it the letter
// marked in the caption would do nothing.
QLabel* BuddyLabel(QWidget* Parent, const std::string& Text, QWidget* Buddy)
{
    auto* label = new QLabel(Q(Text), Parent);
    label->setBuddy(Buddy);
    return label;
}

// The dialog title reuses the translated name of the command. The accelerator mark is taken out
// because a title bar would show it as a plain character.
std::string Title(const char* Command, const char* Fallback)
{
    return StripAccelerator(LangText("ActionName", Command, Fallback));
}

}  // namespace

// ---- Resample ----------------------------------------------------------------------------

TFormResample::TFormResample(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormResample");
    setWindowTitle(Q(Title("AllFramesResample", "Resample")));
    RadioPixel = new QRadioButton(Q(LangText("Resample", "ByPixel", "By pixel")), this);
    RadioPixel->setObjectName("RadioPixel");
    RadioPerc = new QRadioButton(Q(LangText("Resample", "ByPercent", "By percent")), this);
    RadioPerc->setObjectName("RadioPerc");
    // Checked before the toggled handler is connected further down, so this does not reach state_.
    // The two radio buttons share a parent and therefore exclude each other.
    RadioPixel->setChecked(true);
    UpDownWd = NumberBox(this, "EditWd", "UpDownWd", ResampleMinSide, ResampleMaxSide);
    UpDownHt = NumberBox(this, "EditHt", "UpDownHt", ResampleMinSide, ResampleMaxSide);
    UpDownPercWd = NumberBox(this, "EditPercWd", "UpDownPercWd", ResampleMinPercent, ResampleMaxPercent);
    UpDownPercHt = NumberBox(this, "EditPercHt", "UpDownPercHt", ResampleMinPercent, ResampleMaxPercent);
    CheckAspect = new QCheckBox(Q(LangCaption("Common", "KeepAspect", "Keep aspect ratio", 'K')), this);
    CheckAspect->setObjectName("CheckAspect");
    CheckFilter = new QCheckBox(Q(LangText("Resample", "Smooth", "Smooth")), this);
    CheckFilter->setObjectName("CheckFilter");
    LabelInfo = new QLabel(this);
    LabelInfo->setObjectName("LabelInfo");
    std::tie(BtnOk, btnCancel) = OkCancelButtons(this, "BtnOk", "btnCancel");

    const std::string width = LangCaption("Common", "Width", "Width", 'W', true);
    const std::string height = LangCaption("Common", "Height", "Height", 'H', true);
    auto* grid = new QGridLayout;
    grid->addWidget(RadioPixel, 0, 0, 1, 2);
    grid->addWidget(BuddyLabel(this, width, UpDownWd), 1, 0);
    grid->addWidget(UpDownWd, 1, 1);
    grid->addWidget(BuddyLabel(this, height, UpDownHt), 2, 0);
    grid->addWidget(UpDownHt, 2, 1);
    grid->addWidget(RadioPerc, 0, 2, 1, 2);
    grid->addWidget(BuddyLabel(this, width, UpDownPercWd), 1, 2);
    grid->addWidget(UpDownPercWd, 1, 3);
    grid->addWidget(BuddyLabel(this, height, UpDownPercHt), 2, 2);
    grid->addWidget(UpDownPercHt, 2, 3);
    auto* all = new QVBoxLayout(this);
    all->addWidget(LabelInfo);
    all->addLayout(grid);
    all->addWidget(CheckAspect);
    all->addWidget(CheckFilter);
    all->addLayout(ButtonRow({}, {BtnOk, btnCancel}));

    // The stored settings go into state_ and then into the check boxes before any signal is
    // connected, so filling the dialog does not run the edit handlers.
    state_.KeepAspect = ResampleKeepAspectRatio;
    state_.Smooth = ResampleAntialiasing;
    CheckAspect->setChecked(state_.KeepAspect);
    CheckFilter->setChecked(state_.Smooth);
    // Ties each of the four boxes to its own setter of TResampleState through a member pointer.
    // All four then go through Edited, which holds the guard against re-entry in one place.
    auto edited = [this](QSpinBox* Box, void (TResampleState::*Change)(int)) {
        connect(Box, &QSpinBox::valueChanged, this, [this, Change](int Value) { Edited(Change, Value); });
    };
    edited(UpDownWd, &TResampleState::WidthChanged);
    edited(UpDownHt, &TResampleState::HeightChanged);
    edited(UpDownPercWd, &TResampleState::PercentWidthChanged);
    edited(UpDownPercHt, &TResampleState::PercentHeightChanged);
    connect(CheckAspect, &QCheckBox::toggled, this, [this](bool On) {
        state_.SetKeepAspect(On);
        Show();
    });
    // One connection covers both modes: switching either way toggles RadioPixel exactly once, and
    // by then RadioPerc already has its new state.
    connect(RadioPixel, &QRadioButton::toggled, this, [this] {
        state_.ByPercent = RadioPerc->isChecked();
        Show();
    });
    Show();
}

// The path of every size edit: the matching setter of state_ works out the dependent values, then
// Show writes all four boxes back. The boxes never update each other directly.
void TFormResample::Edited(void (TResampleState::*Change)(int), int Value)
{
    // busy_ drops the signals Show itself causes. A current side of 0 or less means the image size
    // is not set yet, so there is no base to relate pixels and percents to.
    if (busy_ || state_.CurWidth <= 0 || state_.CurHeight <= 0)
        return;
    (state_.*Change)(Value);
    Show();
}

void TFormResample::Show()
{
    // setValue emits valueChanged at once. Without the flag, writing the first box would call
    // Edited and start a nested Show while the other three still hold old numbers.
    busy_ = true;
    UpDownWd->setValue(state_.Width);
    UpDownHt->setValue(state_.Height);
    UpDownPercWd->setValue(state_.PercentWidth);
    UpDownPercHt->setValue(state_.PercentHeight);
    // Both pairs show the same result, but only the pair of the chosen mode can be edited.
    for (QSpinBox* b : {UpDownWd, UpDownHt})
        b->setEnabled(!state_.ByPercent);
    for (QSpinBox* b : {UpDownPercWd, UpDownPercHt})
        b->setEnabled(state_.ByPercent);
    LabelInfo->setText(Q(LangStripped("Resample", "CurSize", "Current size:") +
                         Format(" %d x %d", state_.CurWidth, state_.CurHeight)));
    // Evaluated after every change, so OK follows the state and not the text of a single box.
    BtnOk->setEnabled(state_.CanApply());
    busy_ = false;
}

// Sets one side of the current image size, not just the proposed one, and keeps the other side as
// it was. A caller has to set both sides before the percents relate to the real image.
void TFormResample::SetWidth(int Value)
{
    state_.SetCurrentSize(Value, state_.CurHeight);
    Show();
}

void TFormResample::SetHeight(int Value)
{
    state_.SetCurrentSize(state_.CurWidth, Value);
    Show();
}

// Read from the check box itself: CheckFilter has no handler, so state_.Smooth keeps the value it
// was given in the constructor.
bool TFormResample::GetSmooth() const { return CheckFilter->isChecked(); }

// OK and Cancel both end in done, so the two settings are stored here and only for an accepted
// dialog. Cancel leaves the previous defaults for the next time.
void TFormResample::done(int Result)
{
    if (Result == QDialog::Accepted) {
        ResampleKeepAspectRatio = CheckAspect->isChecked();
        ResampleAntialiasing = CheckFilter->isChecked();
    }
    TFormLang::done(Result);
}

// ---- Enlarge Canvas ----------------------------------------------------------------------

namespace {

// The nine-direction pictures, 3 x (dy + 1) + (dx + 1): arrows away from the anchor, the
// centre mark on it.
const char* const DirectionGlyphs[9] = {"\u2196", "\u2191", "\u2197", "\u2190", "\u25CF",
                                        "\u2192", "\u2199", "\u2193", "\u2198"};
// Listed row by row in the same order as the anchor numbers: 0 is top left, 4 the centre, 8 bottom
// right. The constructor indexes this table and PosButtons with one counter.
const char* const PosNames[9] = {"BtnPosTL", "BtnPosT",  "BtnPosTR", "BtnPosL", "BtnPosC",
                                 "BtnPosR",  "BtnPosBL", "BtnPosB",  "BtnPosBR"};

}  // namespace

TFormExpand::TFormExpand(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormExpand");
    setWindowTitle(Q(Title("AllFramesEnlargeCanvas", "Enlarge Canvas")));
    UpDownWidth = NumberBox(this, "Edit1", "UpDownWidth", 1, CanvasMaxSide);
    UpDownHeight = NumberBox(this, "Edit2", "UpDownHeight", 1, CanvasMaxSide);
    auto* anchors = new QGridLayout;
    // The number gives the cell of the grid: i = 5 goes to row 5 / 3 = 1 and column 5 % 3 = 2, the
    // right edge of the middle row.
    for (int i = 0; i < 9; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(PosNames[i]);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setFixedSize(28, 28);
        // Connected to clicked, which setChecked does not emit, so SetAnchor can check the button
        // without being called again.
        connect(b, &QToolButton::clicked, this, [this, i] { SetAnchor(i); });
        anchors->addWidget(b, i / 3, i % 3);
        PosButtons[size_t(i)] = b;
    }
    std::tie(BtnOk, btnCancel) = OkCancelButtons(this, "BtnOk", "btnCancel");
    auto* grid = new QGridLayout;
    grid->addWidget(BuddyLabel(this, LangCaption("Common", "Width", "Width", 'W', true), UpDownWidth), 0, 0);
    grid->addWidget(UpDownWidth, 0, 1);
    grid->addWidget(BuddyLabel(this, LangCaption("Common", "Height", "Height", 'H', true), UpDownHeight), 1, 0);
    grid->addWidget(UpDownHeight, 1, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addWidget(new QLabel(Q(LangStripped("EnlargeCanvas", "ImagePosition", "Image position")), this));
    all->addLayout(anchors);
    all->addLayout(ButtonRow({}, {BtnOk, btnCancel}));
    // Has to come after the loop, since drawing the arrows touches all nine buttons.
    SetAnchor(CanvasAnchorCentre);
}

void TFormExpand::SetAnchor(int Anchor)
{
    // A number outside 0 to 8 is ignored and the previous anchor stays, which keeps the index into
    // PosButtons valid.
    if (Anchor < 0 || Anchor > 8)
        return;
    anchor_ = Anchor;
    PosButtons[size_t(Anchor)]->setChecked(true);
    DrawArrows();
}

// Redraws all nine buttons, because moving the anchor changes the direction of its neighbours.
// With anchor 0, button 1 lies one step right (dx = 1, dy = 0), so its picture is 3 x 1 + 2 = 5,
// the right arrow. A negative number leaves the button blank.
void TFormExpand::DrawArrows()
{
    for (int i = 0; i < 9; ++i) {
        const int image = AnchorButtonImage(i, anchor_);
        PosButtons[size_t(i)]->setText(image < 0 ? QString() : QString::fromUtf8(DirectionGlyphs[image]));
    }
}

void TFormExpand::SetWidth(int Value)
{
    curWidth_ = Value;
    // The current side becomes the lower limit, so the box offers no shrinking. For an image
    // already larger than CanvasMaxSide the limits swap roles, CanvasMaxSide to Value, so the box
    // can still hold the current side. The range comes before setValue, which would otherwise
    // clamp to the old one.
    UpDownWidth->setMinimum(std::min(Value, CanvasMaxSide));
    UpDownWidth->setMaximum(std::max(Value, CanvasMaxSide));
    UpDownWidth->setValue(Value);
}

void TFormExpand::SetHeight(int Value)
{
    curHeight_ = Value;
    UpDownHeight->setMinimum(std::min(Value, CanvasMaxSide));
    UpDownHeight->setMaximum(std::max(Value, CanvasMaxSide));
    UpDownHeight->setValue(Value);
}

// For an image beyond CanvasMaxSide the box's range alone would admit less than the current side,
// so the value also passes through ClampCanvasSide with that side. The check in done and the
// caller both read the size this way.
int TFormExpand::GetWidth() const { return ClampCanvasSide(UpDownWidth->value(), curWidth_); }
int TFormExpand::GetHeight() const { return ClampCanvasSide(UpDownHeight->value(), curHeight_); }

void TFormExpand::done(int Result)
{
    // Returning without the base call keeps the dialog open with its entries, so the user can
    // correct the size. Cancel skips the test and always closes.
    if (Result == QDialog::Accepted && !CanEnlargeCanvas(GetWidth(), GetHeight(), curWidth_, curHeight_)) {
        ShowInformation(LangText("EnlargeCanvas", "SpecifySize", "Specify size"), "Korvelle Portable");
        return;
    }
    TFormLang::done(Result);
}

// ---- Color Depth -------------------------------------------------------------------------

TFormConv::TFormConv(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormConv");
    setWindowTitle(Q(Title("AllFramesColorDepth", "Color Depth")));
    RadioType = new QGroupBox(Q(LangText("ColorDepth", "Algorithm", "Algorithm")), this);
    RadioType->setObjectName("RadioType");
    auto* types = new QGridLayout(RadioType);
    const std::string type = LangText("ColorDepth", "Type", "Type");
    // Two buttons to a row, lettered from A: i = 2 becomes type C in row 1, column 0. The same i
    // indexes TypeButtons and is passed to TypeClicked.
    for (int i = 0; i < ColorDepthTypes; ++i) {
        auto* b = new QRadioButton(Q(type + " " + char('A' + i)), RadioType);
        b->setObjectName(Q(Format("RadioType%d", i)));
        types->addWidget(b, i / 2, i % 2);
        connect(b, &QRadioButton::clicked, this, [this, i] {
            state_.TypeClicked(i);
            Show();
        });
        TypeButtons[size_t(i)] = b;
    }
    Radio = new QGroupBox(Q(LangText("ColorDepth", "PixelFormat", "Pixel format")), this);
    Radio->setObjectName("Radio");
    auto* formats = new QVBoxLayout(Radio);
    // Parallel to ColorDepthFormats: entry i is the fallback text for depth i of that table, so a
    // change to one needs the same change in the other.
    const char* const fallbacks[] = {"1 bit (2 colours)", "4 bits (16 colours)", "8 bits (256 colours)",
                                     "15 bits (32,000 colours)", "16 bits (64,000 colours)", "24 bits (full colour)"};
    for (size_t i = 0; i < FormatButtons.size(); ++i) {
        const int depth = ColorDepthFormats[i];
        auto* b = new QRadioButton(Q(StripAccelerator(LangText("ColorDepth", Format("Format%d", depth), fallbacks[i]))),
                                   Radio);
        b->setObjectName(Q(Format("RadioFormat%d", depth)));
        formats->addWidget(b);
        // clicked is emitted for the user's choice but not for setChecked, so Show can check a
        // button without a guard here. The spin box and the dither box below signal programmatic
        // changes too and do test busy_.
        connect(b, &QRadioButton::clicked, this, [this, depth] {
            state_.FormatClicked(depth);
            Show();
        });
        FormatButtons[i] = b;
    }
    Option = new QGroupBox(Q(LangText("Common", "Option", "Option")), this);
    Option->setObjectName("Option");
    LabelColor = new QLabel(Q(LangText("ColorDepth", "Colors", "Colors")), Option);
    UpDownCol = NumberBox(Option, "EditCol", "UpDownCol", TColorDepthState::MinColors, 256);
    LabelColor->setBuddy(UpDownCol);
    CheckDither = new QCheckBox(Q(LangCaption("Common", "Dither", "Dither", 'D')), Option);
    CheckDither->setObjectName("CheckDither");
    auto* options = new QGridLayout(Option);
    options->addWidget(LabelColor, 0, 0);
    options->addWidget(UpDownCol, 0, 1);
    options->addWidget(CheckDither, 1, 0, 1, 2);
    // Lowering the maximum in Show can clamp the value and emit this signal. Without the test that
    // interim number would overwrite state_.Colors before Show has displayed it.
    connect(UpDownCol, &QSpinBox::valueChanged, this, [this](int Value) {
        if (!busy_)
            state_.SetColors(Value);
    });
    connect(CheckDither, &QCheckBox::toggled, this, [this](bool On) {
        if (!busy_)
            state_.Dither = On;
    });
    std::tie(btnOk, btnCancel) = OkCancelButtons(this, "btnOk", "btnCancel");
    auto* row = new QHBoxLayout;
    row->addWidget(Radio);
    auto* right = new QVBoxLayout;
    right->addWidget(RadioType);
    right->addWidget(Option);
    row->addLayout(right);
    auto* all = new QVBoxLayout(this);
    all->addLayout(row);
    all->addLayout(ButtonRow({}, {btnOk, btnCancel}));
    // Last, because it runs Show, which uses every control made above. AskColorDepth replaces this
    // starting depth with the document's own before the dialog opens.
    SetBitCount(24);
}

void TFormConv::SetBitCount(int Depth)
{
    state_.SetBitCount(Depth);
    Show();
}

// Rebuilds the whole dialog from state_, as a click on a type or format may change which formats,
// counts and options are available.
void TFormConv::Show()
{
    busy_ = true;
    TypeButtons[size_t(state_.Type)]->setChecked(true);
    const std::vector<int> offered = state_.Formats();
    for (size_t i = 0; i < FormatButtons.size(); ++i) {
        const int depth = ColorDepthFormats[i];
        // Formats the state does not offer are hidden, not disabled, and only a visible one gets
        // checked.
        const bool shown = std::find(offered.begin(), offered.end(), depth) != offered.end();
        FormatButtons[i]->setVisible(shown);
        if (shown && depth == state_.Depth)
            FormatButtons[i]->setChecked(true);
    }
    // The maximum goes first: raising it from 16 to 256 for a count of 200 would leave 16 in the
    // box if the value were set before it.
    UpDownCol->setMaximum(state_.MaxColors());
    UpDownCol->setValue(state_.Colors);
    LabelColor->setEnabled(state_.ColorsEnabled());
    UpDownCol->setEnabled(state_.ColorsEnabled());
    CheckDither->setEnabled(state_.DitherEnabled());
    CheckDither->setChecked(state_.Dither);
    btnOk->setEnabled(state_.CanApply());
    busy_ = false;
}

// The choices are remembered only on OK, so a cancelled dialog does not affect later ones.
void TFormConv::done(int Result)
{
    if (Result == QDialog::Accepted)
        state_.Remember();
    TFormLang::done(Result);
}

// ---- Handlers ----------------------------------------------------------------------------

namespace {

// Shows a dialog of a new size set to the current one; false for Cancel, else the size read.
template <class TDialog>
bool AskNewSize(TDialog& Dialog, int CurWidth, int CurHeight, int& Width, int& Height)
{
    // The current size must be set before the dialog runs, since both dialogs take their limits or
    // percents from it. On Cancel Width and Height are not written. A template serves both because
    // they share only the method names.
    Dialog.SetWidth(CurWidth);
    Dialog.SetHeight(CurHeight);
    if (ExecDialog(Dialog) != QDialog::Accepted)
        return false;
    Width = Dialog.GetWidth();
    Height = Dialog.GetHeight();
    return true;
}

bool AskResample(int CurWidth, int CurHeight, int& Width, int& Height, bool& Smooth)
{
    TFormResample dialog(QApplication::activeWindow());
    if (!AskNewSize(dialog, CurWidth, CurHeight, Width, Height))
        return false;
    Smooth = dialog.GetSmooth();
    return true;
}

bool AskCanvas(int CurWidth, int CurHeight, int& Width, int& Height, int& Anchor)
{
    TFormExpand dialog(QApplication::activeWindow());
    if (!AskNewSize(dialog, CurWidth, CurHeight, Width, Height))
        return false;
    Anchor = dialog.GetAnchor();
    return true;
}

bool AskColorDepth(int DocumentDepth, int& Kind, int& Depth, int& Colors, bool& Dither)
{
    TFormConv dialog(QApplication::activeWindow());
    dialog.SetBitCount(DocumentDepth);
    // The state is tested once more after OK, so the four results are written only for a
    // combination that can be applied.
    if (ExecDialog(dialog) != QDialog::Accepted || !dialog.State().CanApply())
        return false;
    Kind = dialog.GetConvType();
    Depth = dialog.GetBitCount();
    Colors = dialog.GetColorCount();
    Dither = dialog.GetDither();
    return true;
}

// The window host of the commands; the preview follows a new size.
class TTransformHost : public TEditImageHost {
public:
    TTransformHost(TFormMain& Form, TFormEdit& Edit) : TEditImageHost(Form, Edit) {}
    void RefreshAllFrames(bool Palette, bool Resized) override
    {
        // The base refresh comes first and the preview is set up after it. A change that keeps the
        // size skips this extra step.
        TEditImageHost::RefreshAllFrames(Palette, Resized);
        if (Resized)
            if (TMainPreview* p = MainPreview)
                p->SetupPreview();
    }
};

// The common frame of all commands here: it finds the active image window, makes a host for the
// length of the call and runs the command guarded. The thumbnails are refreshed afterwards even if
// the user cancelled the dialog.
template <class F>
void OnActiveWindow(TFormMain& Form, F&& Command)
{
    // A command can rely on a window, a document and at least one frame. With any of them absent
    // the action does nothing.
    TFormEdit* e = ActiveImageWindow(Form);
    if (!e || !e->Document || !e->Document->GetFrame(0))
        return;
    TTransformHost host(Form, *e);
    Guarded([&] { Command(*e, host); });
    RefreshPanelThumbnails(Form, *e);
}

// Window > Separate Animated Area: two new image windows, the source unchanged.
void SeparateAnimatedArea(TFormMain& Form, TFormEdit& Source)
{
    TRect r;
    // The area is found before any window is created, so a failure leaves just the message and no
    // empty windows. Progress is put back to 0 on both ways out.
    if (!GetAnimatedRect(*Source.Document, r, [&](int Percent) { Form.SetProgress(Percent); })) {
        Form.SetProgress(0);
        ShowInformation(MessageText("CantSeparateAnime"), "Korvelle Portable");
        return;
    }
    TFormEdit* animated = CreateEditWindow(Form);
    Guarded([&] { MakeAnimatedPart(animated->Life, *Source.Document, r); });
    // Called after the document has been filled, so that the scroll area is measured on the
    // finished picture; the second window follows the same order.
    animated->ScrollBoxResize();
    AutoZoomAndFit(Form);
    TFormEdit* still = CreateEditWindow(Form);
    Guarded([&] { MakeStillPart(still->Life, *Source.Document, r); });
    still->ScrollBoxResize();
    AutoZoomAndFit(Form);
    Form.SetProgress(0);
    if (TMainPreview* p = MainPreview)
        p->SetupPreview();
}

}  // namespace

void InstallTransformCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    // The handlers outlive this function, so they capture the pointer and a copy of Command by
    // value, never the local names by reference. Update is optional and decides when the action is
    // enabled.
    auto add = [form](const char* Name, std::function<void(TFormEdit&, TImageCommandHost&)> Command,
                      std::function<void(QAction&)> Update = {}) {
        form->SetActionHandler(Name, [form, Command](QAction&) { OnActiveWindow(*form, Command); }, std::move(Update));
    };
    add("actFormatResample", [form](TFormEdit& E, TImageCommandHost& H) {
        const TFrameList& d = *E.Document;
        // Starting values only: AskResample overwrites them on OK, and on Cancel the command is
        // not run.
        int w = d.GetWidth(), h = d.GetHeight();
        bool smooth = ResampleAntialiasing;
        if (AskResample(d.GetWidth(), d.GetHeight(), w, h, smooth))
            ResampleAllFrames(form->Context, H, w, h, smooth);
    });
    add("actFormatExpand", [form](TFormEdit& E, TImageCommandHost& H) {
        const TFrameList& d = *E.Document;
        int w = d.GetWidth(), h = d.GetHeight(), anchor = CanvasAnchorCentre;
        if (AskCanvas(d.GetWidth(), d.GetHeight(), w, h, anchor))
            EnlargeCanvasAllFrames(form->Context, H, w, h, anchor);
    });
    add("actFormatTrim", [form](TFormEdit&, TImageCommandHost& H) { CropAllFrames(form->Context, H); },
        [form](QAction& A) {
            const TFastLayerList* s = form->Context.ActiveLayers;
            // The null tests come first in the chain, because the arguments after them read
            // through s.
            A.setEnabled(s && form->Context.ActiveFrames &&
                         CanCropToSelection(s->SelectionActive, s->IsFloatingUnchanged(), s->Selection->Bounds,
                                            s->GetWidth(), s->GetHeight()));
        });
    add("actFormatCropAuto", [form](TFormEdit&, TImageCommandHost& H) { FitToContentAllFrames(form->Context, H); });
    add("actFormatFile", [form](TFormEdit& E, TImageCommandHost& H) {
        // The current layers decide the depth offered in the dialog; the document's depth is used
        // when there are none.
        const TFastLayerList* s = E.GetCurrentLayers();
        const int depth = s ? s->GetBpp() : E.Document->GetBpp();
        int kind = 0, target = 8, colors = 256;
        bool dither = false;
        if (AskColorDepth(depth, kind, target, colors, dither)) {
            // Set after the dialog has closed, so the wait cursor covers the conversion alone. Qt
            // stacks override cursors, and the destructor below gives this one back even if the
            // conversion throws.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            struct TRestore {
                ~TRestore() { QApplication::restoreOverrideCursor(); }
            } restore;
            // ChangeColorDepth takes one less than the count chosen: 256 colours are passed as
            // 255.
            ChangeColorDepth(form->Context, H, kind, target, colors - 1, dither);
        }
    });
    // The host is left unused, since the result goes into new windows instead of the frames of E.
    add("actFormatSeparate", [form](TFormEdit& E, TImageCommandHost&) { SeparateAnimatedArea(*form, E); });
}

}  // namespace kv
