// The alpha channel commands' handlers and the Make Alpha Channel dialog.
#include "commands/qt/alphacmdsqt.h"

#include <filesystem>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/qt/dialogparts.h"
#include "commands/qt/guarded.h"
#include "commands/qt/imagecmdsqt.h"
#include "commands/qt/panelevents.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "platform/clipboard.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// The text of the source chosen last, for the rest of the run.
std::string& RememberedSource()
{
    // Returned by reference, so Remember writes through it and the next dialog's FillSources reads
    // it.
    static std::string text;
    return text;
}

// Asked anew at each call, since another program can change the clipboard while the dialog is
// open.
bool ClipboardHasBitmap() { return Clipboard().HasFormat(std::string(ClipNameDIB)); }

std::string Bracketed(const char* Key, const char* Fallback) { return "(" + LangStripped("Common", Key, Fallback) + ")"; }

}  // namespace

TFormAlphaAdd::TFormAlphaAdd(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormAlphaAdd");
    setWindowTitle(Q(LangStripped("SetAlphaCh", "Caption", "Alpha Channel")));
    auto* labelMethod = new QLabel(Q(LangText("SetAlphaCh", "CreateFrom", "Create from")), this);
    labelMethod->setObjectName("LabelMethod");
    ComboMethod = new QComboBox(this);
    ComboMethod->setObjectName("ComboMethod");
    // The order of these three entries matters: Init sets the index from the method's number and
    // GetMethod turns the index back into a method.
    ComboMethod->addItem(Q(LangText("SetAlphaCh", "CurrentSelection", "Current selection")));
    ComboMethod->addItem(Q(LangText("SetAlphaCh", "OpaqueColors", "Opaque colors")));
    ComboMethod->addItem(Q(LangText("SetAlphaCh", "Luminance", "Luminance")));
    labelMethod->setBuddy(ComboMethod);
    auto* group = new QGroupBox(Q(LangText("SetAlphaCh", "Source", "Source")), this);
    group->setObjectName("GroupBox1");
    ComboSource = new QComboBox(group);
    ComboSource->setObjectName("ComboSource");
    CheckLayer = new QCheckBox(Q(LangText("SetAlphaCh", "CurrentLayerOnly", "Current layer only")), group);
    CheckLayer->setObjectName("CheckLayer");
    CheckAnti = new QCheckBox(Q(LangCaption("Common", "Antialias", "Antialias", 'A')), this);
    CheckAnti->setObjectName("CheckAnti");
    CheckInvert = new QCheckBox(Q(LangText("SetAlphaCh", "Invert", "Invert")), this);
    CheckInvert->setObjectName("CheckInvert");
    btnOk = DialogButton(this, "btnOk", LangText("Common", "Ok", "OK"));
    btnOk->setDefault(true);
    btnCancel = DialogButton(this, "btnCancel", LangText("Common", "Cancel", "Cancel"));
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // The clipboard may have lost its bitmap since the button was last updated, so the state
        // is computed again and the dialog closes only if OK still holds.
        UpdateOk();
        if (btnOk->isEnabled())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The activated signal comes only from a choice by the user, so Init has to call MethodClick
    // itself after setting the index.
    connect(ComboMethod, &QComboBox::activated, this, [this] { MethodClick(); });
    // This signal also comes from changes made by code, so UpdateOk runs while FillSources clears
    // and refills the list and must cope with an index of -1.
    connect(ComboSource, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(ComboSource);
    groupLayout->addWidget(CheckLayer);
    auto* all = new QVBoxLayout(this);
    auto* methodRow = new QHBoxLayout;
    methodRow->addWidget(labelMethod);
    methodRow->addWidget(ComboMethod, 1);
    all->addLayout(methodRow);
    all->addWidget(group);
    all->addWidget(CheckAnti);
    all->addWidget(CheckInvert);
    all->addLayout(ButtonRow({}, {btnOk, btnCancel}));
}

void TFormAlphaAdd::Init(TFormMain& Form, TFormEdit* Active)
{
    // The form and active window are stored before MethodClick, because FillSources lists that
    // form's windows and compares each with the active one.
    form_ = &Form;
    active_ = Active;
    ComboMethod->setCurrentIndex(int(AlphaMethodFrom(AlphaMethod)));
    MethodClick();
    CheckAnti->setChecked(AlphaAntialias);
    CheckInvert->setChecked(AlphaInvert);
    CheckLayer->setChecked(AlphaLayer);
}

void TFormAlphaAdd::MethodClick()
{
    // Antialiasing does not apply to luminance, nor the layer choice to a selection. The boxes are
    // only disabled and keep their check marks, so going back to another method restores the
    // user's setting.
    const TAlphaMethod m = GetMethod();
    CheckAnti->setEnabled(m != TAlphaMethod::Luminance);
    CheckLayer->setEnabled(m != TAlphaMethod::Selection);
    FillSources();
}

void TFormAlphaAdd::FillSources()
{
    // Read before the list is cleared. A new dialog has no current entry and falls back on the
    // remembered text; a change of method keeps the present choice if the new list still has it.
    const QString kept = ComboSource->currentIndex() >= 0 ? ComboSource->currentText() : Q(RememberedSource());
    ComboSource->clear();
    // Entries are kept sorted by their text; the item data is the window (none: the clipboard).
    std::vector<std::pair<QString, TFormEdit*>> entries;
    // The clipboard is offered for luminance only, as an entry without a window.
    if (GetMethod() == TAlphaMethod::Luminance)
        entries.emplace_back(Q(Bracketed("Clipboard", "Clipboard")), nullptr);
    if (form_)
        for (QMdiSubWindow* sub : form_->GetMdiArea()->subWindowList(QMdiArea::CreationOrder))
            if (auto* e = dynamic_cast<TFormEdit*>(sub->widget()); e && e->Document) {
                // The active window is listed under a fixed text instead of its file name. Choices
                // are matched by text, so a remembered current image means whichever window is
                // active the next time.
                const std::string name = e == active_ ? Bracketed("CurrentImage", "Current image")
                                                      : std::filesystem::path(e->Life.FileName).filename().string();
                entries.emplace_back(Q(name), e);
            }
    // The sort is stable, so windows whose file names are equal stay in the order they were
    // created.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& A, const auto& B) { return A.first.localeAwareCompare(B.first) < 0; });
    int select = -1;
    for (const auto& [text, edit] : entries) {
        // The pointer is stored as void*, and GetSource must cast it back to the same type. Null
        // marks the clipboard entry.
        ComboSource->addItem(text, QVariant::fromValue(static_cast<void*>(edit)));
        const int i = ComboSource->count() - 1;
        const bool clip = edit == nullptr;
        // The default is the clipboard for luminance when it holds a bitmap, and the active window
        // in every other case.
        if ((GetMethod() == TAlphaMethod::Luminance && ClipboardHasBitmap()) ? clip : edit == active_)
            select = i;
    }
    // An earlier choice that is still in the list wins over the default. If the clipboard was
    // chosen and the method is no longer luminance, its text is not found and the active window
    // stays selected.
    if (const int k = ComboSource->findText(kept); !kept.isEmpty() && k >= 0)
        select = k;
    // If the index does not change here no signal is sent, so UpdateOk is called directly
    // afterwards.
    ComboSource->setCurrentIndex(select);
    UpdateOk();
}

TAlphaMethod TFormAlphaAdd::GetMethod() const { return AlphaMethodFrom(ComboMethod->currentIndex()); }

TFormEdit* TFormAlphaAdd::GetSource() const
{
    // Null comes back both for the clipboard and for an empty choice, so a caller that must tell
    // them apart also checks the index, as UpdateOk does.
    return static_cast<TFormEdit*>(ComboSource->currentData().value<void*>());
}

bool TFormAlphaAdd::GetCurrentLayerOnly() const { return CheckLayer->isChecked(); }
// A check mark on a disabled box does not count, so luminance never reports antialiasing.
bool TFormAlphaAdd::GetAntialias() const { return CheckAnti->isChecked() && CheckAnti->isEnabled(); }
bool TFormAlphaAdd::GetInvert() const { return CheckInvert->isChecked(); }

void TFormAlphaAdd::UpdateOk()
{
    const bool fromClipboard = ComboSource->currentIndex() >= 0 && !GetSource();
    btnOk->setEnabled(ComboSource->currentIndex() >= 0 &&
                      !(GetMethod() == TAlphaMethod::Luminance && fromClipboard && !ClipboardHasBitmap()));
}

// Stores the raw check marks, not the values GetAntialias limits by method, so a setting disabled
// for this method is still there for the next one.
void TFormAlphaAdd::Remember() const
{
    AlphaMethod = int(GetMethod());
    RememberedSource() = ComboSource->currentText().toStdString();
    AlphaAntialias = CheckAnti->isChecked();
    AlphaInvert = CheckInvert->isChecked();
    AlphaLayer = CheckLayer->isChecked();
}

namespace {

// The source of the dialog's choice: the window's current frame's stack and its current layer
// or composite.
TAlphaSource SourceOf(const TFormAlphaAdd& Dialog, const TCommandContext& C, TFormEdit* Active)
{
    TAlphaSource source;
    TFormEdit* e = Dialog.GetSource();
    // Without a window the source goes back as constructed, with no stack or layer filled in here.
    if (!e)
        return source;
    // The layer box may still be checked while disabled for a selection, so the method is tested
    // too.
    const bool layerOnly = Dialog.GetMethod() != TAlphaMethod::Selection && Dialog.GetCurrentLayerOnly();
    if (e == Active) {
        // For the active window the stack, layer and frame come from the command context; another
        // window is asked for its own current ones.
        source.Stack = C.ActiveLayers;
        source.Layer = layerOnly ? C.ActiveLayers->GetLayer(C.CurLayerIndex) : nullptr;
        source.FrameTransColor = C.ActiveFrames->GetFrame(C.CurFrameIndex)->TransColor;
    } else if (TFastLayerList* s = e->GetCurrentLayers()) {
        source.Stack = s;
        source.Layer = layerOnly ? s->GetLayer(e->GetCurrentLayerIndex()) : nullptr;
        if (TFrame* f = e->Document->GetFrame(e->GetCurrentFrameIndex()))
            source.FrameTransColor = f->TransColor;
    }
    // Without a single layer the composite is the source, so it must be current before it is read.
    if (source.Stack && !source.Layer)
        source.Stack->UpdateComposite();
    return source;
}

void MakeAlpha(TFormMain& Form)
{
    TFormEdit* e = ActiveImageWindow(Form);
    if (!e || !e->Document || !GuardAlphaLayer(Form.Context))
        return;
    TFormAlphaAdd dialog(&Form);
    dialog.Init(Form, e);
    if (ExecDialog(dialog) != QDialog::Accepted) {
        RefreshPanelThumbnails(Form, *e);
        return;
    }
    // Remembered before the work starts, so the choices are kept even when making the channel
    // fails.
    dialog.Remember();
    TEditImageHost host(Form, *e);
    Guarded([&] {
        // The source is read from the dialog's widgets, which is why the dialog object has to live
        // until this point.
        const TAlphaSource source = SourceOf(dialog, Form.Context, e);
        return MakeAlphaChannel(Form.Context, host, source,
                                TMakeAlphaOptions{dialog.GetMethod(), dialog.GetAntialias(), dialog.GetInvert()});
    });
}

void DuplicateAlpha(TFormMain& Form)
{
    // The copy is made before the window is created, so no empty window opens when there is
    // nothing to duplicate.
    std::unique_ptr<TDIBSurface> copy = DuplicateAlphaChannel(Form.Context);
    if (!copy)
        return;
    TFormEdit* created = CreateEditWindow(Form);
    Guarded([&] {
        created->Life.NewFromSurface(*copy);
        return true;
    });
    AutoZoomAndFit(Form);
}

}  // namespace

void InstallAlphaCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    // Wraps a command function as an action handler. The lambdas outlive this function, so they
    // hold copies of the form pointer and the function pointer, and the form must exist as long as
    // its handlers. The active window is looked up at each trigger, not at installation.
    auto run = [form](bool (*Command)(const TCommandContext&, TImageCommandHost&)) {
        return [form, Command](QAction&) {
            TFormEdit* e = ActiveImageWindow(*form);
            if (!e || !e->Document)
                return;
            TEditImageHost host(*form, *e);
            Guarded([&] { return Command(form->Context, host); });
        };
    };
    // Shared by the delete, invert and copy actions, which are enabled under the same condition.
    auto editable = [form](QAction& A) { A.setEnabled(CanEditAlphaChannel(form->Context)); };
    Form.SetActionHandler("actAlphaAddDef", run(AddAlphaChannel),
                          [form](QAction& A) { A.setEnabled(CanAddAlphaChannel(form->Context)); });
    Form.SetActionHandler("actAlphaAdd", [form](QAction&) { MakeAlpha(*form); },
                          [form](QAction& A) { A.setEnabled(CanMakeAlphaChannel(form->Context)); });
    Form.SetActionHandler("actAlphaDel", run(DeleteAlphaChannel), editable);
    Form.SetActionHandler("actAlphaInvert", run(InvertAlphaChannel), editable);
    Form.SetActionHandler("actAlphaCopy", [form](QAction&) { DuplicateAlpha(*form); }, editable);
}

}  // namespace kv
