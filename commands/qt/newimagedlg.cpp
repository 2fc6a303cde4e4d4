// The New dialog and the size preset editor.
#include "commands/qt/newimagedlg.h"

#include <algorithm>
#include <tuple>

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/qt/dialogparts.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// A size box of 1..9999 whose edit carries the edit's name.
QSpinBox* SizeBox(QWidget* Parent, const char* EditName, const char* UpDownName)
{
    auto* box = new QSpinBox(Parent);
    box->setRange(NewSizeMin, NewSizeMax);
    box->setObjectName(UpDownName);
    // The spin box's inner line edit is a child widget of its own, so it can carry a separate
    // object name.
    box->findChild<QLineEdit*>()->setObjectName(EditName);
    return box;
}

// Runs parallel to NewDepthTable: the text at index i describes the depth at index i, so both must
// change together.
const char* const DepthFallbacks[] = {"1bit(2colors)",     "4bit(16colors)",   "8bit(256colors)",
                                      "15bit(32000colors)", "16bit(64000colors)", "24bit(Full color)",
                                      "32bit(Full color + Alpha channel)"};

}  // namespace

// Keeps the combo rows in the order of NewDepthTable, which lets the dialogs convert between a row
// and a depth by index alone. A depth of 24 is looked up under the key Format24, with the fallback
// text of the same index.
void FillDepthCombo(QComboBox& Combo)
{
    Combo.clear();
    for (size_t i = 0; i < NewDepthTable.size(); ++i)
        Combo.addItem(Q(LangText("New", Format("Format%d", NewDepthTable[i]), DepthFallbacks[i])));
}

// ---- New ----

TFormNewImg::TFormNewImg(QWidget* Parent, std::string PresetFile) : TFormLang(Parent), presetFile_(std::move(PresetFile))
{
    setObjectName("FormNewImg");
    setWindowTitle(Q(LangStripped("Common", "New", "New")));
    UpDownWidth = SizeBox(this, "EditWidth", "UpDownWidth");
    UpDownHeight = SizeBox(this, "Edit1", "UpDownHeight");
    ComboBit = new QComboBox(this);
    ComboBit->setObjectName("ComboBit");
    FillDepthCombo(*ComboBit);
    btnPreset = new QToolButton(this);
    btnPreset->setObjectName("btnPreset");
    btnPreset->setText(Q(LangCaption("Common", "Preset", "Preset", 'P')));
    btnPreset->setPopupMode(QToolButton::InstantPopup);
    PopupMenu = new QMenu(btnPreset);
    PopupMenu->setObjectName("PopupMenu");
    // This separator and the Edit entry stay at the end of the menu for good; RebuildPresetMenu
    // relies on them being the last two actions.
    PopupMenu->addSeparator();
    popEdit = PopupMenu->addAction(Q(LangCaption("Common", "Edit", "Edit", 'E') + "..."));
    popEdit->setObjectName("popEdit");
    connect(popEdit, &QAction::triggered, this, [this] { EditPresets(); });
    btnPreset->setMenu(PopupMenu);
    std::tie(BtnOk, btnCancel) = OkCancelButtons(this, "BtnOk", "btnCancel");

    auto* form = new QFormLayout;
    auto* labelWidth = new QLabel(Q(LangCaption("Common", "Width", "Width", 'W', true)), this);
    labelWidth->setBuddy(UpDownWidth);
    auto* labelHeight = new QLabel(Q(LangCaption("Common", "Height", "Height", 'H', true)), this);
    labelHeight->setBuddy(UpDownHeight);
    form->addRow(labelWidth, UpDownWidth);
    form->addRow(labelHeight, UpDownHeight);
    form->addRow(ComboBit);
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(ButtonRow({btnPreset}, {BtnOk, btnCancel}));
    setTabOrder(UpDownWidth, UpDownHeight);
    setTabOrder(UpDownHeight, ComboBit);
    setTabOrder(ComboBit, btnPreset);
    setTabOrder(btnPreset, BtnOk);
    setTabOrder(BtnOk, btnCancel);
    UpDownWidth->setFocus();
    UpDownWidth->selectAll();

    SetWidth(DefWidth);
    SetHeight(DefHeight);
    SetBitCount(DefBit);
    LoadNewDialogPresets(presets_, presetFile_);
    RebuildPresetMenu();
}

int TFormNewImg::GetWidth() const { return UpDownWidth->value(); }
int TFormNewImg::GetHeight() const { return UpDownHeight->value(); }
int TFormNewImg::GetBitCount() const { return NewDepthOfIndex(ComboBit->currentIndex()); }
void TFormNewImg::SetWidth(int Value) { UpDownWidth->setValue(Value); }
void TFormNewImg::SetHeight(int Value) { UpDownHeight->setValue(Value); }

void TFormNewImg::SetBitCount(int Value)
{
    // A depth that is not in the table leaves the current choice alone, unlike ApplyPreset, which
    // falls back to 24 bits.
    if (const int i = NewDepthIndex(Value); i >= 0)
        ComboBit->setCurrentIndex(i);
}

void TFormNewImg::ApplyPreset(int Index)
{
    // Separators share the index range with real presets but have no size to apply.
    if (Index < 0 || Index >= presets_.Count() || presets_.Items(Index).IsSeparator())
        return;
    const TNewSize& p = presets_.Items(Index);
    SetWidth(p.Width);
    SetHeight(p.Height);
    ComboBit->setCurrentIndex(NewDepthIndexOr24(p.Bpp));
}

void TFormNewImg::RebuildPresetMenu()
{
    // Works on a copy of the action list, so removing entries from the menu does not shift the
    // indices of the loop.
    const QList<QAction*> items = PopupMenu->actions();
    // Stops before the two fixed entries at the end: with 5 presets the menu holds 7 actions and
    // indices 0 to 4 go. On the first call there are only 2, and nothing is removed.
    for (qsizetype i = 0; i + 2 < items.size(); ++i) {
        PopupMenu->removeAction(items[i]);
        delete items[i];
    }
    // Only the fixed entries are left, so the front one is the separator. Inserting each item
    // before it keeps the presets in list order.
    QAction* before = PopupMenu->actions().front();
    for (int i = 0; i < presets_.Count(); ++i) {
        auto* item = new QAction(Q(NewSizeText(presets_.Items(i))), PopupMenu);
        item->setSeparator(presets_.Items(i).IsSeparator());
        item->setData(i);
        // The index is captured by value and stays valid because the menu is rebuilt whenever
        // presets_ is reloaded.
        connect(item, &QAction::triggered, this, [this, i] { ApplyPreset(i); });
        PopupMenu->insertAction(before, item);
    }
}

void TFormNewImg::EditPresets()
{
    // The editor loads its own copy of the presets from the file and shares no list with this
    // dialog, so the file is the only way its changes come back.
    TFormSizePreset editor(this, presetFile_);
    if (ExecDialog(editor) != QDialog::Accepted)
        return;
    presets_.LoadFromFile(presetFile_);
    RebuildPresetMenu();
}

void TFormNewImg::done(int Result)
{
    // The values become the defaults of the next New dialog only on acceptance; cancelling keeps
    // the former ones.
    if (Result == QDialog::Accepted) {
        DefWidth = GetWidth();
        DefHeight = GetHeight();
        DefBit = GetBitCount();
    }
    TFormLang::done(Result);
}

// ---- Preset editor ----

TFormSizePreset::TFormSizePreset(QWidget* Parent, std::string PresetFile)
    : TFormLang(Parent), presetFile_(std::move(PresetFile))
{
    setObjectName("FormSizePreset");
    setWindowTitle(Q(LangStripped("Common", "Preset", "Preset")));
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    ListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* labelList = new QLabel(Q(LangCaption("Common", "List", "List", 'L', true)), this);
    labelList->setObjectName("LabelList");
    labelList->setBuddy(ListBox);

    Panel = new QWidget(this);
    Panel->setObjectName("Panel");
    UpDownWidth = SizeBox(Panel, "EditWidth", "UpDownWidth");
    UpDownHeight = SizeBox(Panel, "Edit1", "UpDownHeight");
    ComboBit = new QComboBox(Panel);
    ComboBit->setObjectName("ComboBit");
    FillDepthCombo(*ComboBit);
    auto* panelForm = new QFormLayout(Panel);
    auto* labelWidth = new QLabel(Q(LangCaption("Common", "Width", "Width", 'W', true)), Panel);
    labelWidth->setObjectName("LabelWidth");
    labelWidth->setBuddy(UpDownWidth);
    auto* labelHeight = new QLabel(Q(LangCaption("Common", "Height", "Height", 'H', true)), Panel);
    labelHeight->setObjectName("LabelHeight");
    labelHeight->setBuddy(UpDownHeight);
    panelForm->addRow(labelWidth, UpDownWidth);
    panelForm->addRow(labelHeight, UpDownHeight);
    panelForm->addRow(ComboBit);
    // The size panel stays hidden until exactly one preset that is not a separator is selected.
    Panel->hide();

    auto makeAction = [this](const char* Name, const std::string& Text) {
        auto* a = new QAction(Q(Text), this);
        a->setObjectName(Name);
        return a;
    };
    actAdd = makeAction("actAdd", LangCaption("Common", "Add", "Add", 'A'));
    actDel = makeAction("actDel", LangCaption("Common", "Delete", "Delete", 'D'));
    actUp = makeAction("actUp", LangText("Common", "Up", "Up"));
    actDown = makeAction("actDown", LangText("Common", "Down", "Down"));
    actAddSep = makeAction("actAddSep", LangCaption("Common", "Separator", "Separator", 'S'));
    auto* tools = new QHBoxLayout;
    for (QAction* a : {actAdd, actDel, actUp, actDown, actAddSep}) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        // Holding the button down repeats the move, which only makes sense for Up and Down.
        b->setAutoRepeat(a == actUp || a == actDown);
        tools->addWidget(b);
    }
    tools->addStretch();
    std::tie(BtnOk, btnCancel) = OkCancelButtons(this, "BtnOk", "btnCancel");
    auto* all = new QVBoxLayout(this);
    all->addWidget(labelList);
    all->addWidget(ListBox);
    all->addLayout(tools);
    all->addWidget(Panel);
    all->addLayout(ButtonRow({}, {BtnOk, btnCancel}));

    connect(ListBox, &QListWidget::itemSelectionChanged, this, [this] { ListBoxClick(); });
    connect(UpDownWidth, &QSpinBox::valueChanged, this, [this] { EditWidthChange(); });
    connect(UpDownHeight, &QSpinBox::valueChanged, this, [this] { EditWidthChange(); });
    connect(ComboBit, &QComboBox::currentIndexChanged, this, [this] { EditWidthChange(); });
    connect(actAdd, &QAction::triggered, this, [this] { Append({640, 480, 24}); });
    connect(actAddSep, &QAction::triggered, this, [this] { Append({0, 0, 0}); });
    connect(actDel, &QAction::triggered, this, [this] {
        std::vector<bool> sel = GetSelection();
        DeleteSelectedPresets(presets_, sel);
        FillList();
        // FillList blocks the list's signals, so ListBoxClick does not run here; the panel and the
        // actions have to be brought up to date by hand.
        Panel->hide();
        UpdateActions();
    });
    for (QAction* a : {actUp, actDown})
        connect(a, &QAction::triggered, this, [this, a] {
            std::vector<bool> sel = GetSelection();
            // Refilling the list drops the selection, so it is set again from sel after the move.
            // When nothing moved, the list and its selection are left untouched.
            if (MoveSelectedPresets(presets_, sel, a == actUp ? -1 : 1)) {
                FillList();
                SetSelection(sel);
            }
        });

    presets_.LoadFromFile(presetFile_);
    FillList();
    ListBox->setFocus();
    // Filling the list raised no selection signal, so this call is what disables Delete, Up and
    // Down at the start.
    UpdateActions();
}

std::vector<bool> TFormSizePreset::GetSelection() const
{
    std::vector<bool> sel(size_t(ListBox->count()), false);
    for (int i = 0; i < ListBox->count(); ++i)
        sel[size_t(i)] = ListBox->item(i)->isSelected();
    return sel;
}

void TFormSizePreset::SetSelection(const std::vector<bool>& Selected)
{
    // Without the blocker each row that changes could run ListBoxClick on a half-set selection;
    // instead it runs once at the end. Rows beyond the end of Selected are deselected.
    const QSignalBlocker block(ListBox);
    for (int i = 0; i < ListBox->count(); ++i)
        ListBox->item(i)->setSelected(size_t(i) < Selected.size() && Selected[size_t(i)]);
    ListBoxClick();
}

void TFormSizePreset::FillList()
{
    // Clearing the list could otherwise report a selection change while rows and presets disagree.
    // Row i stands for preset i throughout this class, so each change to the number or order of
    // presets must be followed by this call.
    const QSignalBlocker block(ListBox);
    ListBox->clear();
    for (int i = 0; i < presets_.Count(); ++i)
        ListBox->addItem(Q(NewSizeText(presets_.Items(i))));
}

void TFormSizePreset::Append(const TNewSize& Size)
{
    presets_.Add(Size.Width, Size.Height, Size.Bpp);
    FillList();
    std::vector<bool> sel(size_t(presets_.Count()), false);
    // The vector cannot be empty here, because a preset has just been added.
    sel.back() = true;
    SetSelection(sel);
    // Moves the keyboard position to the new row; NoUpdate keeps the selection that was just made.
    ListBox->setCurrentRow(presets_.Count() - 1, QItemSelectionModel::NoUpdate);
}

// Gives the row whose values the panel may edit, or -1 when no row, several rows or a separator is
// selected. A selection of {false, true, false} gives 1 if that row is a preset.
int TFormSizePreset::SingleSelected() const
{
    const std::vector<bool> sel = GetSelection();
    if (std::count(sel.begin(), sel.end(), true) != 1)
        return -1;
    const int only = int(std::find(sel.begin(), sel.end(), true) - sel.begin());
    return presets_.Items(only).IsSeparator() ? -1 : only;
}

void TFormSizePreset::ListBoxClick()
{
    const int only = SingleSelected();
    const bool show = only >= 0;
    Panel->setVisible(show);
    if (show) {
        // Each box signals its change at once, and EditWidthChange would then write all three
        // boxes into the preset. Going from 640 x 480 to a preset of 800 x 600, setting the width
        // would store 800 x 480 in it, and as p is a reference, the height read next would be 480.
        filling_ = true;
        const TNewSize& p = presets_.Items(only);
        UpDownWidth->setValue(p.Width);
        UpDownHeight->setValue(p.Height);
        // A depth outside the table is only displayed as 24 bits; the preset keeps its own value
        // until one of the boxes is edited.
        ComboBit->setCurrentIndex(NewDepthIndexOr24(p.Bpp));
        filling_ = false;
    }
    UpdateActions();
}

void TFormSizePreset::EditWidthChange()
{
    if (filling_)
        return;
    const int only = SingleSelected();
    if (only < 0)
        return;
    // Changes the list in memory through the reference; the file is written only when the dialog
    // is accepted.
    TNewSize& p = presets_.Items(only);
    p = {UpDownWidth->value(), UpDownHeight->value(), NewDepthOfIndex(ComboBit->currentIndex())};
    // Updates the text of this one row, since refilling the list would lose the selection being
    // edited.
    ListBox->item(only)->setText(Q(NewSizeText(p)));
}

void TFormSizePreset::UpdateActions()
{
    const std::vector<bool> sel = GetSelection();
    const bool any = std::find(sel.begin(), sel.end(), true) != sel.end();
    actDel->setEnabled(any);
    // Testing any first also keeps front() and back() from being called on the empty vector of an
    // empty list. With {true, true, false} selected, Up is off because the first row is included,
    // while Down is on.
    actUp->setEnabled(any && !sel.front());
    actDown->setEnabled(any && !sel.back());
}

void TFormSizePreset::done(int Result)
{
    if (Result == QDialog::Accepted) {
        try {
            presets_.SaveToFile(presetFile_);
        } catch (const Exception& E) {
            ShowWarning(E.what(), "Korvelle");
            // Leaves the dialog open with its edits when saving fails, so the user can try again
            // or cancel. The New dialog therefore sees Accepted only after SaveToFile has returned
            // without an exception.
            return;
        }
    }
    TFormLang::done(Result);
}

}  // namespace kv
