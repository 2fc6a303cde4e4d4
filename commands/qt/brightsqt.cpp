// The Adjust Color dialog and its two commands.
#include "commands/qt/brightsqt.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "commands/qt/dialogparts.h"
#include "commands/qt/guarded.h"
#include "commands/qt/imagecmdsqt.h"
#include "commands/qt/livepreviewqt.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// Whether Preview was checked when the dialog last closed (for the rest of the run).
bool PreviewChecked = true;

// The range is set before the value, because a new scroll bar accepts only 0 to 99 and would cut
// off a neutral position outside that.
QScrollBar* Bar(QWidget* Parent, const char* Name, const TBrightRange& Range)
{
    auto* b = new QScrollBar(Qt::Horizontal, Parent);
    b->setObjectName(Name);
    b->setRange(Range.Min, Range.Max);
    b->setValue(Range.Neutral);
    // Compares addresses, not contents: the step of 100 applies only when the GammaRange object
    // itself is passed. A copy with the same limits would get 20.
    b->setPageStep(&Range == &GammaRange ? 100 : 20);
    b->setMinimumWidth(200);
    return b;
}

QLabel* ValueLabel(QWidget* Parent, const char* Name)
{
    auto* l = new QLabel(Parent);
    l->setObjectName(Name);
    // A fixed minimum keeps the column from changing width as the numbers gain or lose digits or a
    // sign.
    l->setMinimumWidth(48);
    return l;
}

}  // namespace

// Builds the controls, then the timer, then loads the presets, and finally sets the neutral
// values. The bars are already connected by then, but SetParams holds setting_ while it moves
// them, so no preview is requested.
TFormBright::TFormBright(QWidget* Parent, std::string PresetFile) : TFormLang(Parent), presetFile_(std::move(PresetFile))
{
    setObjectName("FormBright");
    setWindowTitle(Q(StripAccelerator(LangText("ActionName", "ImageAdjustColor", "Adjust Color"))));
    ScrollBright = Bar(this, "ScrollBright", BrightRange);
    ScrollContrast = Bar(this, "ScrollContrast", ContrastRange);
    ScrollGamma = Bar(this, "ScrollGamma", GammaRange);
    ScrollR = Bar(this, "ScrollR", ChannelRange);
    ScrollG = Bar(this, "ScrollG", ChannelRange);
    ScrollB = Bar(this, "ScrollB", ChannelRange);
    ScrollSatu = Bar(this, "ScrollSatu", SaturationRange);
    LabelBright = ValueLabel(this, "LabelBright");
    LabelContrast = ValueLabel(this, "LabelContrast");
    LabelGamma = ValueLabel(this, "LabelGamma");
    LabelR = ValueLabel(this, "LabelR");
    LabelG = ValueLabel(this, "LabelG");
    LabelB = ValueLabel(this, "LabelB");
    LabelSatu = ValueLabel(this, "LabelSatu");

    ComboTemplate = new QComboBox(this);
    ComboTemplate->setObjectName("ComboTemplate");
    ComboTemplate->setEditable(true);
    // Pressing Enter must not add an item by itself: ChoosePreset uses the position in the box as
    // an index into presets_.Items, and a stray entry would break that match.
    ComboTemplate->setInsertPolicy(QComboBox::NoInsert);
    btnSave = DialogButton(this, "btnSave", LangCaption("Common", "Save", "Save", 'S'));
    btnDel = DialogButton(this, "btnDel", LangCaption("Common", "Delete", "Delete", 'D'));
    btnReset = DialogButton(this, "btnReset", LangCaption("Common", "Reset", "Reset", 'E'));
    CheckTrans = new QCheckBox(Q(LangCaption("Common", "PreserveTransparency", "Preserve transparency", 'V')), this);
    CheckTrans->setObjectName("CheckTrans");
    CheckTrans->setChecked(true);
    CheckPreview = new QCheckBox(Q(LangCaption("Common", "Preview", "Preview", 'I')), this);
    CheckPreview->setObjectName("CheckPreview");
    CheckPreview->setChecked(PreviewChecked);
    auto [ok, cancel] = OkCancelButtons(this, "btnok", "btncancel");

    // Rows is a flat list of pairs, bar then label, and needs an even number of widgets because
    // the loop moves on by two. The six widgets of GroupRGB give the grid rows 0, 1 and 2.
    auto group = [this](const char* Name, const std::string& Title, std::initializer_list<QWidget*> Rows) {
        auto* g = new QGroupBox(Q(Title), this);
        g->setObjectName(Name);
        auto* l = new QGridLayout(g);
        int row = 0;
        for (auto it = Rows.begin(); it != Rows.end(); it += 2, ++row) {
            l->addWidget(*it, row, 0);
            l->addWidget(*(it + 1), row, 1);
        }
        return g;
    };
    auto* preset = new QGroupBox(Q(LangCaption("Common", "Preset", "Preset", 'P')), this);
    preset->setObjectName("GroupPreset");
    auto* pl = new QHBoxLayout(preset);
    pl->addWidget(ComboTemplate, 1);
    pl->addWidget(btnSave);
    pl->addWidget(btnDel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(preset);
    layout->addWidget(group("GroupBright", StripAccelerator(LangText("AdjustColor", "Brightness", "Brightness")),
                            {ScrollBright, LabelBright}));
    layout->addWidget(group("GroupContrast", StripAccelerator(LangText("AdjustColor", "Contrast", "Contrast")),
                            {ScrollContrast, LabelContrast}));
    layout->addWidget(group("GroupGamma",
                            StripAccelerator(LangText("AdjustColor", "GammaCorrection", "Gamma correction")),
                            {ScrollGamma, LabelGamma}));
    layout->addWidget(group("GroupRGB", "&RGB", {ScrollR, LabelR, ScrollG, LabelG, ScrollB, LabelB}));
    layout->addWidget(group("GroupSatu", StripAccelerator(LangText("AdjustColor", "Saturation", "Saturation")),
                            {ScrollSatu, LabelSatu}));
    layout->addLayout(ButtonRow({CheckTrans, CheckPreview, btnReset}, {ok, cancel}));

    for (QScrollBar* b : {ScrollBright, ScrollContrast, ScrollGamma, ScrollR, ScrollG, ScrollB, ScrollSatu})
        connect(b, &QScrollBar::valueChanged, this, &TFormBright::BarChanged);
    connect(btnReset, &QPushButton::clicked, this, &TFormBright::Reset);
    connect(btnSave, &QPushButton::clicked, this, &TFormBright::SavePreset);
    connect(btnDel, &QPushButton::clicked, this, &TFormBright::DeletePreset);
    connect(ComboTemplate, &QComboBox::activated, this, &TFormBright::ChoosePreset);
    // Uses clicked, which reports only the user's clicks, not setChecked calls. The tables do not
    // depend on this box, so a new preview is enough.
    connect(CheckTrans, &QCheckBox::clicked, this, [this] { timer_->Request(); });

    // The first function does the preview and the second tells whether one is wanted, read from
    // the box when the timer asks. OnPreview is tested at the time of the call because the owner
    // sets it after construction.
    timer_ = new TPreviewTimer(
        this,
        [this] {
            if (OnPreview)
                OnPreview(*this);
        },
        [this] { return CheckPreview->isChecked(); });
    presets_.Load(presetFile_);
    FillCombo();
    // The neutral positions without a preview: nothing shows until the first change.
    SetParams(TBrightParams{});
}

TFormBright::~TFormBright()
{
    // The presets go back to their file whether the dialog ended with OK or Cancel.
    Guarded([this] { presets_.Save(presetFile_); });
}

TBrightParams TFormBright::GetParams() const
{
    TBrightParams p;
    p.Brightness = ScrollBright->value();
    p.Contrast = ScrollContrast->value();
    p.Gamma = ScrollGamma->value();
    p.Red = ScrollR->value();
    p.Green = ScrollG->value();
    p.Blue = ScrollB->value();
    p.Saturation = ScrollSatu->value();
    return p;
}

// Moves all bars as one change and leaves the preview to the caller: Reset and ChoosePreset
// request one afterwards, the constructor does not.
void TFormBright::SetParams(const TBrightParams& Params)
{
    const TBrightParams p = ClampBrightParams(Params);
    // Each setValue that changes a bar calls BarChanged at once. Without the flag, the tables
    // would be updated for mixtures of old and new values, for example the new brightness with the
    // old contrast.
    setting_ = true;
    ScrollBright->setValue(p.Brightness);
    ScrollContrast->setValue(p.Contrast);
    ScrollGamma->setValue(p.Gamma);
    ScrollR->setValue(p.Red);
    ScrollG->setValue(p.Green);
    ScrollB->setValue(p.Blue);
    ScrollSatu->setValue(p.Saturation);
    setting_ = false;
    // Done once, when all bars are in place, so that the tables and the bars agree again.
    tables_.Rebuild(p);
    // Needed although BarChanged also updates the labels: a bar that is already at its new value
    // sends no signal, so the labels would stay blank after construction.
    ShowLabels();
}

bool TFormBright::GetPreserveTrans() const { return CheckTrans->isChecked(); }

void TFormBright::SetPreserveTransVisible(bool Visible) { CheckTrans->setVisible(Visible); }

// Handles all seven bars alike. The labels follow even during SetParams, while the tables and the
// preview wait until the user moves a bar.
void TFormBright::BarChanged()
{
    ShowLabels();
    if (setting_)
        return;
    const TBrightParams p = GetParams();
    // A scroll event that leaves every position as it was changes nothing.
    if (p == tables_.GetParams())
        return;
    tables_.Update(p);
    timer_->Request();
}

void TFormBright::ShowLabels()
{
    LabelBright->setText(QString::number(ScrollBright->value()));
    LabelContrast->setText(QString::number(ScrollContrast->value()));
    // Gamma is the one value shown through a text function of its own; the others appear as the
    // plain bar position.
    LabelGamma->setText(Q(GammaText(ScrollGamma->value())));
    LabelR->setText(QString::number(ScrollR->value()));
    LabelG->setText(QString::number(ScrollG->value()));
    LabelB->setText(QString::number(ScrollB->value()));
    LabelSatu->setText(QString::number(ScrollSatu->value()));
}

void TFormBright::FillCombo()
{
    // Clearing the box also empties the edit field, and adding the first item puts that name into
    // it. The typed text is therefore saved here and put back at the end.
    const QString text = ComboTemplate->currentText();
    ComboTemplate->clear();
    for (const TBrightTemplate& t : presets_.Items)
        ComboTemplate->addItem(Q(t.Name));
    ComboTemplate->setEditText(text);
}

void TFormBright::Reset()
{
    SetParams(TBrightParams{});
    timer_->Request();
}

void TFormBright::SavePreset()
{
    const std::string text = ComboTemplate->currentText().toStdString();
    // A refused name leaves the presets and the box untouched; the beep is the only sign of it.
    if (!presets_.SaveAs(text, GetParams())) {
        QApplication::beep();
        return;
    }
    FillCombo();
    ComboTemplate->setEditText(Q(text));
}

void TFormBright::DeletePreset()
{
    // The preset is found by the text in the edit field, which may have been typed and need not be
    // the selected entry. An unknown name changes nothing.
    if (!presets_.Remove(ComboTemplate->currentText().toStdString()))
        return;
    FillCombo();
    ComboTemplate->setEditText(QString());
}

void TFormBright::ChoosePreset(int Index)
{
    // The index is valid because FillCombo adds the entries in the order of presets_.Items, so
    // both have to change together. The test covers an index outside the list.
    if (Index < 0 || Index >= int(presets_.Items.size()))
        return;
    SetParams(presets_.Items[size_t(Index)].Values);
    timer_->Request();
}

void TFormBright::done(int Result)
{
    // Stopped first, so that no pending preview fires after the user has decided.
    timer_->Stop();
    PreviewChecked = CheckPreview->isChecked();
    TFormLang::done(Result);
}

// ---- The commands --------------------------------------------------------------------------

namespace {

// The values are read after the dialog has closed, on Cancel too, so the caller has to go by the
// result. The dialog is destroyed on return, before R goes away, which makes the captured
// reference valid for its whole life.
bool ShowBrightDialog(const TBrightRequest& R, TBrightParams& Params, bool& PreserveTrans)
{
    TFormBright dialog(QApplication::activeWindow());
    dialog.SetPreserveTransVisible(R.PreserveTransVisible);
    dialog.OnPreview = [&R](TFormBright& D) {
        if (R.Preview)
            R.Preview(D.GetParams(), D.GetPreserveTrans());
    };
    const bool ok = ExecDialog(dialog) == QDialog::Accepted;
    Params = dialog.GetParams();
    PreserveTrans = dialog.GetPreserveTrans();
    return ok;
}

TDialogSlot<TBrightDialog>& BrightDialog()
{
    // Created on the first call, so SetBrightDialog can be used without regard to the order in
    // which globals are set up. It starts out with the real dialog.
    static TDialogSlot<TBrightDialog> slot(ShowBrightDialog);
    return slot;
}

}  // namespace

TBrightDialog SetBrightDialog(TBrightDialog Dialog) { return BrightDialog().Set(std::move(Dialog)); }

// Both commands follow the same path: begin a session, show the dialog while its preview callback
// updates the tables, then finish with the final values. The first works on the layer, the second
// on all frames.
void InstallBrightCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    form->SetActionHandler("actColBright", [form](QAction&) {
        RunOnActiveWindow(*form, [](const TCommandContext& C, TImageCommandHost& H) {
            TLivePreview session;
            // A refusal ends the command before any dialog appears.
            if (!BeginAdjustLayer(C, H, session))
                return;
            TBrightTables tables;
            TBrightRequest request;
            // The callback captures local variables by reference and is meant to be called only
            // while the dialog call below runs.
            request.Preview = [&](const TBrightParams& P, bool Preserve) {
                tables.Update(P);
                PreviewAdjustLayer(session, TAdjustValues{&tables, Preserve}, H);
            };
            TBrightParams params;
            bool preserve = true;
            const bool ok = BrightDialog().Get()(request, params, preserve);
            // The last preview may lag behind the bars, or there was none because Preview was off,
            // so the tables are brought up to the final values before they are used.
            tables.Update(params);
            // Called after Cancel as well, with ok telling the two cases apart, so a session that
            // was begun is also finished.
            FinishAdjustLayer(C, H, session, TAdjustValues{&tables, preserve}, ok);
        });
    });
    form->SetActionHandler("actFormatColor", [form](QAction&) {
        RunOnActiveWindow(*form, [](const TCommandContext& C, TImageCommandHost& H) {
            TLivePreview session;
            bool registered = false;
            TBrightRequest request;
            // Two answers come back here: the return value says only whether the transparency box
            // is shown, while registered decides whether the command goes on.
            request.PreserveTransVisible = BeginAdjustAllFrames(C, session, registered);
            if (!registered)
                return;
            TBrightTables tables;
            request.Preview = [&](const TBrightParams& P, bool Preserve) {
                tables.Update(P);
                PreviewAdjustAllFrames(C, session, TAdjustValues{&tables, Preserve}, H);
            };
            TBrightParams params;
            bool preserve = true;
            const bool ok = BrightDialog().Get()(request, params, preserve);
            // As with the layer command, the final values may differ from the last preview.
            // TAdjustValues holds a pointer to tables, which therefore has to outlive the
            // finishing call.
            tables.Update(params);
            FinishAdjustAllFrames(C, H, session, TAdjustValues{&tables, preserve}, ok);
        });
    });
}

}  // namespace kv
