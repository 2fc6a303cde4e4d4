// The text tool's font window.
#include "editor/qt/fontdlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/inifiles.h"
#include "platform/msgbox.h"
#include "raster/dibfont.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "shell/fontlist.h"
#include "shell/qt/smalldlgs.h"
#include "uibase/qtvalues.h"

namespace kv {

// Lets the user write a text and set its font and style while the picture follows. A changed
// control ends in OnChange, and the owner then reads the values back through ReadFont, GetText and
// the other getters; Updating holds that call back while code sets several controls. The
// constructor loads the presets and the history and the destructor writes them, so the owner has
// to call CommitHistory before deleting the window if the current text is to be kept. OK and
// Cancel only report through OnFinish, and the close box through OnClosed. The two globals carry
// the window's position from one window to the next.
int FontDialogLeft = 50, FontDialogTop = 50;

namespace {

QSpinBox* Spin(QWidget* Parent, int Low, int High, int Value)
{
    auto* s = new QSpinBox(Parent);
    s->setRange(Low, High);
    s->setValue(Value);
    return s;
}

std::string Stripped(const std::string& Section, const std::string& Key, const std::string& Fallback)
{
    return LangStripped(Section, Key, Fallback);
}

}  // namespace

// The names are appended directly, so ConfigDir has to end with a path separator.
std::string TFormFont::PresetFile() { return ConfigDir + "fonts.ini"; }
std::string TFormFont::SettingFile() { return ConfigDir + "setting.ini"; }

TFormFont::TFormFont(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormFont");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    // The owner deletes the window with deleteLater, after OnClosed or in CloseFontDialog, so Qt
    // must not delete it on close as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(Q(Stripped("ActionName", "ToolText", "Text")));
    resize(601, 300);
    move(FontDialogLeft, FontDialogTop);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ComboFont = new QComboBox(this);
    ComboFont->setObjectName("ComboFont");
    EditSize = Spin(this, 1, 1000, 20);
    EditSize->setObjectName("EditSize");
    CheckBold = new QCheckBox(Q(LangText("DrawText", "Bold", "Bold")), this);
    CheckItalic = new QCheckBox(Q(LangText("DrawText", "Italic", "Italic")), this);
    CheckUnder = new QCheckBox(Q(LangText("DrawText", "Underline", "Underline")), this);
    CheckStrike = new QCheckBox(Q(LangText("DrawText", "Strikeout", "Strikeout")), this);
    EditBorder = Spin(this, 0, 50, 1);
    EditBorder->setObjectName("EditBorder");
    EditPitch = Spin(this, -100, 100, 0);
    EditPitch->setObjectName("EditPitch");
    EditSpc = Spin(this, -100, 100, 0);
    EditSpc->setObjectName("EditSpc");
    ComboAlign = new QComboBox(this);
    ComboAlign->setObjectName("ComboAlign");
    // The order of the items is the stored value: 0 left, 1 right, 2 center. GetAlignment and the
    // presets use the index as it is, so a new order would change the meaning of saved presets.
    ComboAlign->addItem(Q(Stripped("Common", "AlignmentLeft", "Left")));
    ComboAlign->addItem(Q(Stripped("Common", "AlignmentRight", "Right")));
    ComboAlign->addItem(Q(Stripped("Common", "AlignmentCenter", "Center")));
    CheckAnti = new QCheckBox(Q(LangCaption("Common", "Antialias", "Antialias", 'L')), this);
    CheckAnti->setObjectName("CheckAnti");
    CheckMix = new QCheckBox(Q(LangText("DrawText", "MixBase", "Mix base")), this);
    CheckMix->setObjectName("CheckMix");
    ComboText = new QComboBox(this);
    ComboText->setObjectName("ComboText");
    btnHistory = new QToolButton(this);
    btnHistory->setPopupMode(QToolButton::InstantPopup);
    btnHistory->setText("...");
    auto* popupHist = new QMenu(btnHistory);
    actHistDel = popupHist->addAction(Q(LangCaption("Common", "Delete", "Delete", 'D')));
    actHistClear = popupHist->addAction(Q(LangCaption("Common", "Clear", "Clear", 'C') + "..."));
    btnHistory->setMenu(popupHist);
    ComboPreset = new QComboBox(this);
    ComboPreset->setObjectName("ComboPreset");
    ComboPreset->setMaxVisibleItems(20);
    btnAdd = new QPushButton(Q(LangCaption("Common", "Add", "Add", 'A') + "..."), this);
    btnAdd->setObjectName("btnAdd");
    btnUpdate = new QPushButton(Q(LangCaption("Common", "Update", "Update", 'U') + "..."), this);
    btnUpdate->setObjectName("btnUpdate");
    btnDel = new QPushButton(Q(LangCaption("Common", "Delete", "Delete", 'D')), this);
    btnDel->setObjectName("btnDel");
    btnOk = new QPushButton(Q(LangText("Common", "Ok", "OK")), this);
    btnOk->setObjectName("btnOk");
    btnCancel = new QPushButton(Q(LangText("Common", "Cancel", "Cancel")), this);
    btnCancel->setObjectName("btnCancel");

    // Layout: the text on the left, the style on the right, presets and buttons below.
    auto* style = new QGridLayout;
    int row = 0;
    // row is captured by reference and moves on with each call. The rows for the styles and the
    // options are laid out without this helper and therefore advance it themselves with row++.
    auto addRow = [&](const std::string& Label, QWidget* W, QWidget* Extra = nullptr) {
        auto* l = new QLabel(Q(Label), this);
        l->setBuddy(W);
        style->addWidget(l, row, 0);
        style->addWidget(W, row, 1);
        if (Extra)
            style->addWidget(Extra, row, 2);
        ++row;
    };
    addRow(LangCaption("Common", "Font", "Font", 'F', true), ComboFont);
    addRow(LangCaption("Common", "Size", "Size", 'S', true), EditSize);
    auto* styles = new QHBoxLayout;
    for (QCheckBox* c : {CheckBold, CheckItalic, CheckUnder, CheckStrike})
        styles->addWidget(c);
    style->addWidget(new QLabel(Q(Stripped("DrawText", "Styles", "Styles")), this), row, 0);
    style->addLayout(styles, row++, 1, 1, 2);
    addRow(LangText("DrawText", "Border", "Border"), EditBorder);
    addRow(LangText("DrawText", "Pitch", "Pitch"), EditPitch);
    addRow(LangText("DrawText", "LineSpace", "Line space"), EditSpc);
    addRow(LangText("DrawText", "Alignment", "Alignment"), ComboAlign);
    auto* options = new QHBoxLayout;
    options->addWidget(CheckAnti);
    options->addWidget(CheckMix);
    style->addWidget(new QLabel(Q(LangTextColon("Common", "Option", "Option")), this), row, 0);
    style->addLayout(options, row++, 1, 1, 2);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(Q(LangText("DrawText", "Text", "Text")), this));
    left->addWidget(Memo, 1);
    auto* hist = new QHBoxLayout;
    hist->addWidget(new QLabel(Q(LangText("DrawText", "History", "History")), this));
    hist->addWidget(ComboText, 1);
    hist->addWidget(btnHistory);
    left->addLayout(hist);

    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(style);

    auto* groupPreset = new QGroupBox(Q(LangCaption("Common", "Preset", "Preset", 'P')), this);
    auto* presets = new QHBoxLayout(groupPreset);
    presets->addWidget(ComboPreset, 1);
    presets->addWidget(btnAdd);
    presets->addWidget(btnUpdate);
    presets->addWidget(btnDel);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(groupPreset, 1);
    bottom->addWidget(btnOk, 0, Qt::AlignBottom);
    bottom->addWidget(btnCancel, 0, Qt::AlignBottom);

    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(bottom);

    // Presets.
    try {
        // Neither a returned message nor an exception stops the window from opening; both are
        // shown as a warning.
        const std::string damaged = Presets.LoadFromFile(PresetFile());
        if (!damaged.empty())
            ShowWarning(damaged, "Korvelle");
    } catch (const Exception& E) {
        ShowWarning(E.what(), "Korvelle");
    }
    // The empty name leaves no preset selected. The call also runs UpdateActions, so the buttons,
    // the history list and its menu actions have to exist by now.
    fillPresets(std::string());

    // Fonts.
    if (InstalledFontList.GetItems().empty())
        InstalledFontList.Refresh();
    ComboFont->setUpdatesEnabled(false);
    for (const TInstalledFont& f : InstalledFontList.GetItems())
        ComboFont->addItem(Q(f.Name));
    ComboFont->setUpdatesEnabled(true);

    // This has to follow the filling of the font list: selectFont searches that list and would
    // otherwise insert the name as a font that is not installed.
    Updating = true;
    ShowStyle(TextToolFont);
    Updating = false;

    // History.
    try {
        // A history that cannot be read counts as empty, without a message.
        History.Load(TMemIniFile(SettingFile()));
    } catch (const Exception&) {
        History.Entries.clear();
    }
    // Item 0 stands for no entry, so the history entry i is item i + 1 of the list. Each method
    // that changes one of the two has to keep this shift.
    ComboText->addItem("-");
    for (const std::string& e : History.Entries)
        ComboText->addItem(Q(FirstLine(UnescapeText(e))));
    ComboText->setCurrentIndex(0);
    // The window opens with the text of the first entry, although the list stays on item 0.
    if (!History.Entries.empty()) {
        Updating = true;
        Memo->setPlainText(Q(ToLfLines(UnescapeText(History.Entries.front()))));
        Updating = false;
    }

    // Live changes.
    auto live = [this] { changed(); };
    // The signals are connected after the controls have their first values, so building the window
    // does not call OnChange.
    for (QSpinBox* s : {EditSize, EditBorder, EditPitch, EditSpc})
        connect(s, &QSpinBox::valueChanged, this, live);
    for (QCheckBox* c : {CheckBold, CheckItalic, CheckUnder, CheckStrike})
        connect(c, &QCheckBox::toggled, this, live);
    connect(ComboFont, &QComboBox::currentIndexChanged, this, live);
    connect(ComboAlign, &QComboBox::currentIndexChanged, this, live);
    connect(Memo, &QPlainTextEdit::textChanged, this, live);
    connect(CheckAnti, &QCheckBox::toggled, this, [this] { antiClicked(); });
    connect(CheckMix, &QCheckBox::toggled, this, [this] { antiClicked(); });
    // activated comes only from a choice by the user, while currentIndexChanged also follows
    // changes made by code. So rebuilding a list updates the buttons but never loads a text or
    // applies a preset.
    connect(ComboText, &QComboBox::activated, this, [this](int I) { SelectHistory(I); });
    connect(ComboText, &QComboBox::currentIndexChanged, this, [this] { UpdateActions(); });
    connect(ComboPreset, &QComboBox::activated, this, [this](int I) { ApplyPreset(I); });
    connect(ComboPreset, &QComboBox::currentIndexChanged, this, [this] { UpdateActions(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddPreset(false); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { AddPreset(true); });
    connect(btnDel, &QPushButton::clicked, this, [this] { DeletePreset(); });
    connect(actHistDel, &QAction::triggered, this, [this] { DeleteHistoryItem(); });
    connect(actHistClear, &QAction::triggered, this, [this] { ClearHistory(); });
    connect(popupHist, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (OnFinish)
            OnFinish(true);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (OnFinish)
            OnFinish(false);
    });
    UpdateActions();
    Memo->setFocus();
}

TFormFont::~TFormFont()
{
    // TMemIniFile keeps its changes in memory until UpdateFile, so the history would be lost
    // without that call. The exceptions are caught here because one that leaves a destructor ends
    // the program.
    if (History.Changed) {
        try {
            TMemIniFile ini(SettingFile());
            History.Save(ini);
            ini.UpdateFile();
        } catch (const Exception& E) {
            ShowWarning(E.what(), "Korvelle");
        }
    }
    // A block of its own, so that a failure to write the history does not keep the presets from
    // being saved.
    try {
        Presets.SaveToFile(PresetFile());
    } catch (const Exception& E) {
        ShowWarning(E.what(), "Korvelle");
    }
    FontDialogLeft = x();
    FontDialogTop = y();
}

// Puts a stored style into the controls. Setting them sends their signals, so once these are
// connected a caller has to hold Updating true around the call, as the constructor does.
void TFormFont::ShowStyle(const TTextToolFont& Style)
{
    selectFont(Style.Name);
    // Only the size of the height counts here: -20 is shown as 20. The spin box limits the value
    // to 1 to 1000, so 0 becomes 1.
    EditSize->setValue(std::abs(Style.Height));
    CheckBold->setChecked(HasStyle(Style.Style, TFontStyles::fsBold));
    CheckItalic->setChecked(HasStyle(Style.Style, TFontStyles::fsItalic));
    CheckUnder->setChecked(HasStyle(Style.Style, TFontStyles::fsUnderline));
    CheckStrike->setChecked(HasStyle(Style.Style, TFontStyles::fsStrikeOut));
    EditBorder->setValue(Style.Border);
    CheckAnti->setChecked(Style.Antialias);
    CheckMix->setChecked(Style.BlendEdges);
    // Mixing is offered only together with antialiasing. A style with BlendEdges set but Antialias
    // off therefore ends with the mix box cleared and disabled.
    CheckMix->setEnabled(CheckAnti->isChecked());
    if (!CheckMix->isEnabled())
        CheckMix->setChecked(false);
    EditPitch->setValue(Style.Pitch);
    EditSpc->setValue(Style.LineSpace);
    // A value above the last item is taken as center: 5 becomes 2.
    ComboAlign->setCurrentIndex(std::min<int>(Style.Align, 2));
}

void TFormFont::selectFont(const std::string& Name)
{
    // A missing font inserted by an earlier call is found here, so the same name is not added
    // twice. An empty name that is not in the list leaves the choice as it was.
    const int i = ComboFont->findText(Q(Name), Qt::MatchExactly);
    if (i >= 0) {
        ComboFont->setCurrentIndex(i);
    } else if (!Name.empty()) {
        // A font that is not installed stays the choice (the text engine falls back).
        ComboFont->insertItem(0, Q(Name));
        ComboFont->setCurrentIndex(0);
    }
}

// Only the visibility changes: the check mark stays, and ReadFont still reads it.
void TFormFont::SetMixVisible(bool Value) { CheckMix->setVisible(Value); }

// Fills in what the window knows; the text and border colours are not touched, and
// ApplyFontSettings takes them from the tool host.
void TFormFont::ReadFont(TDIBFont& Font) const
{
    Font.Name = ComboFont->currentText().toStdString();
    Font.Height = EditSize->value();
    TFontStyles s = TFontStyles::None;
    if (CheckBold->isChecked())
        s = s | TFontStyles::fsBold;
    if (CheckItalic->isChecked())
        s = s | TFontStyles::fsItalic;
    if (CheckUnder->isChecked())
        s = s | TFontStyles::fsUnderline;
    if (CheckStrike->isChecked())
        s = s | TFontStyles::fsStrikeOut;
    Font.Style = s;
    Font.Border = EditBorder->value();
    Font.Antialias = CheckAnti->isChecked();
    Font.BlendEdges = CheckMix->isChecked();
}

std::string TFormFont::GetText() const
{
    std::string t = ToLfLines(Memo->toPlainText().toStdString());
    // Blanks and line ends are cut at the end only, since leading ones can be meant as
    // indentation: two spaces, "ab" and three line breaks give two spaces and "ab". A text of
    // nothing but blanks gives an empty string.
    const size_t end = t.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : t.substr(0, end + 1);
}

int TFormFont::GetPitch() const { return EditPitch->value(); }
int TFormFont::GetLineSpace() const { return EditSpc->value(); }
int TFormFont::GetAlignment() const { return ComboAlign->currentIndex(); }

bool TFormFont::IsActive() const { return isActiveWindow(); }

void TFormFont::changed()
{
    // An empty OnChange is a normal state: CloseFontDialog takes the callbacks away before the
    // window is deleted.
    if (!Updating && OnChange)
        OnChange();
}

void TFormFont::antiClicked()
{
    if (!Updating && OnChange)
        OnChange();
    // Clearing the mix box sends toggled and enters this method again. Updating keeps that inner
    // call from reporting a second change, and the saved value makes it leave the flag true for
    // the outer call.
    const bool wasUpdating = Updating;
    Updating = true;
    CheckMix->setEnabled(CheckAnti->isChecked());
    if (!CheckMix->isEnabled())
        CheckMix->setChecked(false);
    Updating = wasUpdating;
}

void TFormFont::CommitHistory()
{
    std::vector<int> removed;
    const std::string memo = Memo->toPlainText().toStdString();
    const int found = History.Commit(memo, &removed);
    // The indexes are those of history entries, one less than the list items. Each is applied to
    // the list as the removals before it have left it.
    for (int i : removed)
        ComboText->removeItem(i + 1);
    // With -2 the list gets no new item. Otherwise the text goes to item 1, and an entry that was
    // there already is taken out first: for found = 3, item 4 goes and the text returns at the
    // top.
    if (found == -2)
        return;
    if (found >= 0)
        ComboText->removeItem(found + 1);
    ComboText->insertItem(1, Q(FirstLine(std::string(TrimBlanks(memo)))));
}

void TFormFont::SelectHistory(int Item)
{
    // Item 0 has no entry behind it, so choosing it leaves the text alone.
    if (Item <= 0 || Item > int(History.Entries.size()))
        return;
    // Unescaping comes first, since it can bring back line ends that ToLfLines then has to
    // convert.
    Memo->setPlainText(Q(ToLfLines(UnescapeText(History.Entries[size_t(Item - 1)]))));
    changed();
}

void TFormFont::DeleteHistoryItem()
{
    const int i = ComboText->currentIndex();
    if (i <= 0 || i > int(History.Entries.size()))
        return;
    // Entry and item go together, or the later items would load their neighbours' texts.
    History.Entries.erase(History.Entries.begin() + (i - 1));
    ComboText->removeItem(i);
    // The destructor writes the history only when this flag is set.
    History.Changed = true;
    ComboText->setCurrentIndex(0);
}

void TFormFont::ClearHistory()
{
    if (ComboText->count() <= 1)
        return;
    if (ShowMessageBox(MessageText("ClearItems"), "Korvelle", TMsgDlgType::Warning, mbOK | mbCancel, mrOk) != mrOk)
        return;
    History.Entries.clear();
    // Item 1 is removed until only item 0 is left. The text being edited stays as it is.
    while (ComboText->count() > 1)
        ComboText->removeItem(1);
    History.Changed = true;
}

void TFormFont::fillPresets(const std::string& Select)
{
    ComboPreset->clear();
    std::vector<std::string> names;
    for (int i = 0; i < Presets.GetCount(); ++i)
        names.push_back(Presets.Get(i)->Name);
    // The list shows the names sorted while Presets keeps its own order, so an index of one is no
    // index of the other. The other methods go from the list to a preset by its name for this
    // reason.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
        ComboPreset->addItem(Q(n));
    // A name that is not found gives -1 as well, which leaves no preset selected.
    ComboPreset->setCurrentIndex(Select.empty() ? -1 : ComboPreset->findText(Q(Select), Qt::MatchExactly));
    UpdateActions();
}

void TFormFont::ApplyPreset(int Index)
{
    if (Index < 0)
        return;
    const TFontTemp* p = Presets.Get(Presets.IndexOfName(ComboPreset->itemText(Index).toStdString()));
    if (!p)
        return;
    // Each control below may send a signal; with the flag set they are all covered by the one
    // changed() at the end.
    Updating = true;
    selectFont(p->FontName);
    EditSize->setValue(p->Size);
    // The bits are 1 bold, 2 italic, 4 underline and 8 strikeout, as StorePreset writes them: 5 is
    // bold and underlined.
    CheckBold->setChecked(p->Style & 1);
    CheckItalic->setChecked(p->Style & 2);
    CheckUnder->setChecked(p->Style & 4);
    CheckStrike->setChecked(p->Style & 8);
    EditBorder->setValue(p->Border);
    EditPitch->setValue(p->Pitch);
    CheckAnti->setChecked(p->Antialias);
    // A preset holds no value for mixing, so with antialiasing on the box keeps the state it had.
    CheckMix->setEnabled(CheckAnti->isChecked());
    if (!CheckMix->isEnabled())
        CheckMix->setChecked(false);
    EditSpc->setValue(p->LineSpace);
    ComboAlign->setCurrentIndex(p->Alignment);
    // A preset saved without a text changes the style only and leaves what the user has written.
    if (!p->Text.empty())
        Memo->setPlainText(Q(ToLfLines(UnescapeText(p->Text))));
    // A first colour of -1 marks a preset without colours. The colours are handed over before the
    // final changed(), because ApplyFontSettings reads them back from the tool host.
    if (p->FirstColor != -1 && OnPresetColors)
        OnPresetColors(p->FirstColor, p->SecondColor);
    Updating = false;
    changed();
}

// Writes the controls into a preset, a new one or with Update the selected one. False means that
// nothing was stored: the name is not valid, or there is no selected preset to update.
bool TFormFont::StorePreset(const std::string& Name, bool Update, bool WithText, bool WithColors)
{
    if (!ValidPresetName(Name))
        return false;
    TFontTemp* p = nullptr;
    if (Update) {
        p = Presets.Get(Presets.IndexOfName(ComboPreset->currentText().toStdString()));
        if (!p)
            return false;
        // Renaming onto another preset's name would leave two of one name: that one goes.
        const int other = Presets.IndexOfName(Name);
        // p is still used after the deletion, so this relies on Delete leaving the address of the
        // remaining presets unchanged.
        if (other >= 0 && Presets.Get(other) != p)
            Presets.Delete(other);
        p->Name = Name;
    } else {
        // Adding under a name already in use overwrites that preset, which keeps the names unique
        // for the lookups by name.
        const int i = Presets.IndexOfName(Name);
        p = i >= 0 ? Presets.Get(i) : Presets.Add(Name);
    }
    p->FontName = ComboFont->currentText().toStdString();
    p->Size = EditSize->value();
    p->Style = uint8_t((CheckBold->isChecked() ? 1 : 0) | (CheckItalic->isChecked() ? 2 : 0) |
                       (CheckUnder->isChecked() ? 4 : 0) | (CheckStrike->isChecked() ? 8 : 0));
    p->Border = EditBorder->value();
    p->Pitch = EditPitch->value();
    p->Antialias = CheckAnti->isChecked();
    p->LineSpace = EditSpc->value();
    p->Alignment = uint8_t(ComboAlign->currentIndex());
    p->Text = WithText ? EscapeText(ToCrLfLines(std::string(TrimBlanks(Memo->toPlainText().toStdString())))) : "";
    // The colours stay -1 when they are not wanted, and also when GetShapeColors returns early for
    // want of a layer or a surface.
    p->FirstColor = p->SecondColor = -1;
    if (WithColors && GetShapeColors)
        GetShapeColors(p->FirstColor, p->SecondColor);
    fillPresets(Name);
    return true;
}

void TFormFont::AddPreset(bool Update)
{
    const TFontTemp* current = Presets.Get(Presets.IndexOfName(ComboPreset->currentText().toStdString()));
    if (Update && !current)
        return;
    TFormFontPreset dlg(this);
    if (Update) {
        // The dialog starts from what the preset holds, so confirming it unchanged keeps a stored
        // text or colour as part of the preset.
        dlg.EditName->setText(Q(current->Name));
        dlg.CheckText->setChecked(!current->Text.empty());
        dlg.CheckColor->setChecked(current->FirstColor != -1);
    }
    while (true) {
        // Without a user to answer, nothing is stored. The same dialog is shown again after a
        // refused name, so the entries made in it are still there; 1 is the result of an accepted
        // dialog.
        if (IsNonInteractive() || dlg.exec() != 1)
            return;
        const std::string name = dlg.EditName->text().toStdString();
        if (StorePreset(name, Update, dlg.CheckText->isChecked(), dlg.CheckColor->isChecked()))
            return;
        // A name the file cannot hold: asked again.
        ShowInformation(LangText("Message", "InvalidPresetName", "A preset name cannot hold \"]\" or a line break."),
                        "Korvelle");
    }
}

void TFormFont::DeletePreset()
{
    const int i = Presets.IndexOfName(ComboPreset->currentText().toStdString());
    if (i < 0)
        return;
    // fillPresets then rebuilds the list with nothing selected, which also disables Update and
    // Delete.
    Presets.Delete(i);
    fillPresets(std::string());
}

void TFormFont::UpdateActions()
{
    const bool preset = ComboPreset->currentIndex() >= 0;
    btnUpdate->setEnabled(preset);
    btnDel->setEnabled(preset);
    // Item 0 is no entry: it cannot be deleted, and a list with only that item has nothing to
    // clear.
    actHistDel->setEnabled(ComboText->currentIndex() > 0);
    actHistClear->setEnabled(ComboText->count() > 1);
}

// Esc arrives here and counts as Cancel while OnFinish is set. During a close, or after
// CloseFontDialog has removed OnFinish, the base class hides the window.
void TFormFont::reject()
{
    // The close box comes here too (through the dialog's close event): it is not Cancel.
    if (OnFinish && !closing_)
        OnFinish(false);
    else
        TFormLang::reject();
}

void TFormFont::closeEvent(QCloseEvent* Event)
{
    if (closing_)
        return;
    // Set before the base class runs, because its closeEvent calls reject(), which would otherwise
    // report a Cancel and discard the text. The flag is not reset, so OnClosed is called once at
    // most.
    closing_ = true;
    TFormLang::closeEvent(Event);
    // The last step, since the owner ends the floating text there and schedules this window for
    // deletion.
    if (OnClosed)
        OnClosed();
}

}  // namespace kv
