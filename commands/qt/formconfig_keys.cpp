// The preferences' key page (a binding per command, duplicates marked) and the canvas pop-up
// menu's tree with its entry dialog.
#include "commands/qt/formconfig.h"

#include <tuple>

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "commands/configrules.h"
#include "commands/qt/dialogparts.h"
#include "platform/msgbox.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "shell/popupmenu.h"
#include "shell/qt/formmain.h"
#include "shell/qt/keyseq.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// Edits two things in the form's working state: one binding word per command in KeyWork, and the
// pop-up menu tree in TreePopup. On the key page a selected line leads to its command,
// ListKeyClick spreads that command's word over the kind list and the key field, and a change
// there is read back by GetEditedBinding, stored in KeyWork and followed by UpdateKeyMarks. The
// tree methods work on the current node, raise PopupTreeChanged when they alter something, and ask
// for captions through AskPopupEntry. No setting is written here. NodeDataRole and CommandRole
// share one value, which works because they are used on different widgets.
constexpr int NodeDataRole = Qt::UserRole;
constexpr int CommandRole = Qt::UserRole;

// Command indexes the command tables directly, so callers must rule out the -1 of SelectedCommand
// first. The built-in names serve both as lookup keys and as fallback texts.
std::string CommandLineText(int Command)
{
    const uint8_t category = CommandCategoryOf[size_t(Command)];
    return LangText("ActionCategory", CommandCategories[category], CommandCategories[category]) + " - " +
           LangText("ActionName", CommandNames[size_t(Command)], CommandNames[size_t(Command)]);
}

// Leaving the key field stores what it holds.
class TExitFilter : public QObject {
public:
    // The form is the filter's parent, so Qt deletes the filter along with it and form_ stays
    // valid while events arrive.
    TExitFilter(TFormConfig& Form) : QObject(&Form), form_(Form) {}

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::FocusOut)
            form_.HotKeyExit();
        // False lets the field handle the event too; true would keep it from noticing that it lost
        // the focus.
        return false;
    }

private:
    TFormConfig& form_;
};

}  // namespace

// ---- Key page ----

QWidget* TFormConfig::MakeKeyPage()
{
    auto* page = new QWidget;
    page->setObjectName("TabKey");
    QFont fixed = font();
    if (LangManager) {
        fixed.setFamily(Q(LangManager->FixedFont));
        fixed.setPixelSize(LangManager->GetScaledFixedFontSize());
    }
    // The hint lets Qt fall back on another monospaced font when the family is missing, which
    // keeps the mark column aligned.
    fixed.setStyleHint(QFont::Monospace);
    ListKey = new QListWidget(page);
    ListKey->setObjectName("ListKey");
    ListKey->setFont(fixed);
    // Lines follow the display order, not the command numbers, so a row must be turned into a
    // command through CommandRole before it indexes KeyWork.
    for (uint8_t c : CommandDisplayOrder) {
        // The first of the two leading blanks is the place UpdateKeyMarks overwrites with a mark;
        // the second separates it from the text.
        auto* item = new QListWidgetItem(Q("  " + CommandLineText(c)), ListKey);
        item->setData(CommandRole, int(c));
    }
    LabelInfo = new QLabel(Q("@ : " + LangStripped("Preferences", "Assigned", "Assigned") + "\n* : " +
                             LangStripped("Preferences", "DuplicateKeys", "Duplicate keys")),
                           page);
    LabelInfo->setObjectName("LabelInfo");
    LabelInfo->setFont(fixed);
    ListKeyType = new QListWidget(page);
    ListKeyType->setObjectName("ListKeyType");
    const char* kinds[][2] = {{"None", "None"},
                              {"Key", "Key"},
                              {"MiddleMouseButton", "Middle mouse button"},
                              {"MouseWheelUp", "Mouse wheel up"},
                              {"MouseWheelDown", "Mouse wheel down"}};
    // The row number is also the kb* value of the kind: ListKeyClick selects a row by kind, and
    // GetEditedBinding builds a binding from the stored number. A new kind must keep both in step.
    for (int k = 0; k < 5; ++k) {
        auto* item = new QListWidgetItem(Q(LangStripped("Common", kinds[k][0], kinds[k][1])), ListKeyType);
        item->setData(CommandRole, k);
    }
    // The row height is known only once the list has rows, so this follows the loop. Six heights
    // hold the five rows and leave one spare for the frame.
    ListKeyType->setMaximumHeight(ListKeyType->sizeHintForRow(0) * 6);
    HotKey = new QKeySequenceEdit(page);
    HotKey->setObjectName("HotKey");
    // Two routes store the key: the filter when the focus leaves, and editingFinished when the
    // field considers the sequence complete. Storing twice does no harm, as the same word is
    // written again.
    HotKey->installEventFilter(new TExitFilter(*this));
    connect(HotKey, &QKeySequenceEdit::editingFinished, this, [this] { HotKeyExit(); });
    LabelKeyInfo = new QLabel(page);
    LabelKeyInfo->setObjectName("LabelKeyInfo");
    Radio = new QGroupBox(Q(LangCaption("Common", "PopupMenu", "Popup menu", 'P')), page);
    Radio->setObjectName("Radio");
    RadioSpace = new QRadioButton(Q(LangText("Preferences", "SpaceKey", "Space key")), Radio);
    RadioSpace->setObjectName("RadioSpace");
    RadioAlt = new QRadioButton(Q(LangText("Preferences", "AltKey", "Alt key")), Radio);
    RadioAlt->setObjectName("RadioAlt");
    auto* r = new QVBoxLayout(Radio);
    r->addWidget(RadioSpace);
    r->addWidget(RadioAlt);

    connect(ListKey, &QListWidget::currentRowChanged, this, [this] { ListKeyClick(); });
    // A click or the arrow keys choose the kind.
    connect(ListKeyType, &QListWidget::currentRowChanged, this, [this] { ListKeyTypeClick(); });

    auto* side = new QVBoxLayout;
    side->addWidget(LabelKeyInfo);
    side->addWidget(ListKeyType);
    side->addWidget(HotKey);
    side->addWidget(Radio);
    side->addStretch();
    side->addWidget(LabelInfo);
    auto* h = new QHBoxLayout(page);
    h->addWidget(ListKey, 2);
    h->addLayout(side, 1);
    return page;
}

int TFormConfig::SelectedCommand() const
{
    const QListWidgetItem* item = ListKey->currentItem();
    return item ? item->data(CommandRole).toInt() : -1;
}

void TFormConfig::UpdateKeyMarks()
{
    // The words are collected in row order, so marks[i] belongs to row i and not to command i.
    std::vector<uint32_t> words;
    words.reserve(size_t(ListKey->count()));
    for (int i = 0; i < ListKey->count(); ++i)
        words.push_back(KeyWork[size_t(ListKey->item(i)->data(CommandRole).toInt())]);
    const std::vector<char> marks = KeyMarks(words);
    for (int i = 0; i < ListKey->count(); ++i) {
        QListWidgetItem* item = ListKey->item(i);
        QString text = item->text();
        // Only the first character changes, and only when it differs, so untouched rows are not
        // redrawn. A line "  File - Open" with the mark * becomes "* File - Open".
        if (text.isEmpty() || text[0] != QChar(marks[size_t(i)])) {
            text[0] = QChar(marks[size_t(i)]);
            item->setText(text);
        }
    }
}

// Reads the binding from the controls: the key field counts when it is shown, otherwise the kind
// alone does. The visibility of HotKey must therefore be set before this is called, as
// ListKeyTypeClick does.
uint32_t TFormConfig::GetEditedBinding() const
{
    // isHidden looks at the field's own flag. isVisible would also be false while another page is
    // in front or the dialog is not yet shown, and a key would then be read as none.
    if (!HotKey->isHidden())
        return KeySequenceToShortcut(HotKey->keySequence()) & 0xFFFF;
    const QListWidgetItem* kind = ListKeyType->currentItem();
    const int k = kind ? kind->data(CommandRole).toInt() : kbNone;
    // With the field hidden there is no key to read, so a selected Key row, like no row at all,
    // gives an empty binding.
    return MakeKeyBinding(uint8_t(k == kbKey ? kbNone : k), 0, 0);
}

void TFormConfig::ListKeyClick()
{
    const int c = SelectedCommand();
    if (c < 0)
        return;
    uint8_t kind = kbNone;
    uint16_t key = 0, shift = 0;
    SplitKeyBinding(KeyWork[size_t(c)], kind, key, shift);
    {
        // Without the blocker the new row would call ListKeyTypeClick while the key field still
        // holds the previous command's key, and merely selecting a line could change its binding.
        const QSignalBlocker quiet(ListKeyType);
        ListKeyType->setCurrentRow(kind);
    }
    {
        // The field is emptied for the other kinds, so a key of the command shown before does not
        // linger in it.
        const QSignalBlocker quiet(HotKey);
        HotKey->setKeySequence(kind == kbKey ? ShortcutToKeySequence(KeyWork[size_t(c)] & 0xFFFF) : QKeySequence());
    }
    HotKey->setVisible(kind == kbKey);
    LabelKeyInfo->setText(Q(CommandLineText(c)));
}

void TFormConfig::ListKeyTypeClick()
{
    const int c = SelectedCommand();
    const QListWidgetItem* kind = ListKeyType->currentItem();
    if (c < 0 || !kind)
        return;
    // The field is shown or hidden first because both the next step and GetEditedBinding go by its
    // hidden flag.
    HotKey->setVisible(kind->data(CommandRole).toInt() == kbKey);
    const uint32_t previous = KeyWork[size_t(c)];
    {
        const QSignalBlocker quiet(HotKey);
        HotKey->setKeySequence(!HotKey->isHidden() ? ShortcutToKeySequence(previous & 0xFFFF) : QKeySequence());
    }
    // Choosing the kind that is already stored ends here. Otherwise the new kind is stored at
    // once, so going from Key to None and back does not bring the old key back.
    if (GetEditedBinding() == previous)
        return;
    KeyWork[size_t(c)] = GetEditedBinding();
    UpdateKeyMarks();
}

// Moving the focus to the command list triggers this before the clicked row becomes current, so
// the key still goes to the command it was typed for.
void TFormConfig::HotKeyExit()
{
    const int c = SelectedCommand();
    if (c < 0 || !!HotKey->isHidden())
        return;
    KeyWork[size_t(c)] = GetEditedBinding();
    UpdateKeyMarks();
}

// ---- Pop-up tree ----

QTreeWidgetItem* TFormConfig::Root() const { return TreePopup->topLevelItemCount() ? TreePopup->topLevelItem(0) : nullptr; }

QTreeWidgetItem* TFormConfig::NewNode(int Data, const std::string& Text)
{
    auto* item = new QTreeWidgetItem(QStringList(Q(Text)));
    item->setData(0, NodeDataRole, Data);
    return item;
}

// A new command or separator: last in a selected level-1 sub-menu, before any other selected
// node below the root, else last below the root.
void TFormConfig::PlaceNode(QTreeWidgetItem* Node)
{
    QTreeWidgetItem* root = Root();
    if (!root)
        return;
    QTreeWidgetItem* sel = TreePopup->currentItem();
    // Only a sub-menu directly below the root takes the node as its child. It is then expanded so
    // that the new entry can be seen.
    if (sel && sel != root && sel->parent() == root && sel->data(0, NodeDataRole).toInt() == PopupNodeSubmenu) {
        sel->addChild(Node);
        sel->setExpanded(true);
    } else if (sel && sel != root && sel->parent()) {
        QTreeWidgetItem* parent = sel->parent();
        // The node takes the index of the selected one and pushes it down: with B selected in A,
        // B, C the result is A, new, B, C.
        parent->insertChild(parent->indexOfChild(sel), Node);
    } else {
        root->addChild(Node);
    }
    TreePopup->setCurrentItem(Node);
    PopupTreeChanged = true;
}

void TFormConfig::AddCommandNode(int Action) { PlaceNode(NewNode(Action, ActionText(Action))); }

void TFormConfig::AddSeparatorNode() { PlaceNode(NewNode(PopupNodeSeparator, PopupSeparatorText())); }

void TFormConfig::AddParentNode()
{
    QTreeWidgetItem* root = Root();
    if (!root)
        return;
    // The dialog is asked before any node exists, so Cancel leaves the tree as it was. What comes
    // back in action is not used; the new node is a sub-menu in any case.
    int action = PopupNodeSubmenu;
    std::string caption;
    if (!AskPopupEntry(action, caption))
        return;
    QTreeWidgetItem* node = NewNode(PopupNodeSubmenu, caption);
    QTreeWidgetItem* sel = TreePopup->currentItem();
    // Climbs to the ancestor just below the root, so a sub-menu lands beside it and not inside
    // another sub-menu. With the root itself selected the loop stops at once and the node is
    // appended.
    while (sel && sel->parent() && sel->parent() != root)
        sel = sel->parent();
    if (sel && sel != root)
        root->insertChild(root->indexOfChild(sel), node);
    else
        root->addChild(node);
    TreePopup->setCurrentItem(node);
    PopupTreeChanged = true;
}

void TFormConfig::EditNode()
{
    QTreeWidgetItem* sel = TreePopup->currentItem();
    // The root and separators have nothing to edit; UpdateTreeActions disables the action for the
    // same cases.
    if (!sel || sel == Root() || sel->data(0, NodeDataRole).toInt() == PopupNodeSeparator)
        return;
    int action = sel->data(0, NodeDataRole).toInt();
    std::string caption = sel->text(0).toStdString();
    if (!AskPopupEntry(action, caption))
        return;
    sel->setText(0, Q(caption));
    sel->setData(0, NodeDataRole, action);
    PopupTreeChanged = true;
}

void TFormConfig::MoveNodeUp()
{
    QTreeWidgetItem* sel = TreePopup->currentItem();
    QTreeWidgetItem* parent = sel ? sel->parent() : nullptr;
    const int i = parent ? parent->indexOfChild(sel) : -1;
    // Covers no selection, the root, which has no parent (-1), and a first child (0). A node moves
    // only among its siblings and does not change sub-menus.
    if (i <= 0)
        return;
    // takeChild detaches the node without deleting it, so its children move along. For C in A, B,
    // C, i is 2: taking it leaves A, B, and inserting at 1 gives A, C, B.
    parent->takeChild(i);
    parent->insertChild(i - 1, sel);
    sel->setExpanded(false);
    // Taking the node out can move the current item elsewhere, so it is selected again and a
    // repeated move acts on the same node.
    TreePopup->setCurrentItem(sel);
    PopupTreeChanged = true;
}

void TFormConfig::MoveNodeDown()
{
    QTreeWidgetItem* sel = TreePopup->currentItem();
    QTreeWidgetItem* parent = sel ? sel->parent() : nullptr;
    const int i = parent ? parent->indexOfChild(sel) : -1;
    if (i < 0 || i + 1 >= parent->childCount())
        return;
    // The following sibling is lifted over the selected node, which itself stays in the tree and
    // keeps its expansion. For A in A, B, i is 0: B is taken from 1 and inserted at 0, giving B,
    // A.
    QTreeWidgetItem* next = parent->takeChild(i + 1);
    parent->insertChild(i, next);
    next->setExpanded(false);
    TreePopup->setCurrentItem(sel);
    PopupTreeChanged = true;
}

void TFormConfig::DeleteNode()
{
    QTreeWidgetItem* sel = TreePopup->currentItem();
    if (!sel || sel == Root() || !sel->parent())
        return;
    // The item's destructor takes it out of its parent and deletes its children, so a sub-menu
    // goes with all its entries.
    delete sel;
    PopupTreeChanged = true;
}

void TFormConfig::UpdateTreeActions()
{
    QTreeWidgetItem* sel = TreePopup->currentItem();
    // The conditions repeat the early returns of the edit, move and delete methods and must change
    // with them. When below is false, parent is null, and the short-circuit keeps childCount from
    // being called on it.
    const bool below = sel && sel != Root() && sel->parent();
    QTreeWidgetItem* parent = below ? sel->parent() : nullptr;
    const int i = parent ? parent->indexOfChild(sel) : -1;
    actEdit->setEnabled(below && sel->data(0, NodeDataRole).toInt() != PopupNodeSeparator);
    actDelete->setEnabled(below);
    actUp->setEnabled(below && i > 0);
    actDown->setEnabled(below && i + 1 < parent->childCount());
}

// ---- The entry dialog ----

TFormPopup::TFormPopup(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormPopup");
    setWindowTitle(Q(LangStripped("Common", "PopupMenu", "Popup menu")));
    ComboFunc = new QComboBox(this);
    ComboFunc->setObjectName("ComboFunc");
    EditCap = new QLineEdit(this);
    EditCap->setObjectName("EditCap");
    std::tie(btnOk, btnCancel) = OkCancelButtons(this, "btnOk", "btnCancel");
    auto* func = new QLabel(Q(LangCaption("Common", "Function", "Function", 'F', true)), this);
    func->setBuddy(ComboFunc);
    auto* cap = new QLabel(Q(LangCaption("Common", "Caption", "Caption", 'C', true)), this);
    cap->setBuddy(EditCap);
    auto* grid = new QGridLayout;
    grid->addWidget(func, 0, 0);
    grid->addWidget(ComboFunc, 0, 1);
    grid->addWidget(cap, 1, 0);
    grid->addWidget(EditCap, 1, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(ButtonRow({}, {btnOk, btnCancel}));
    resize(ScaleByDpi(420), sizeHint().height());
}

// Returning without the base call keeps the dialog open, so the user can correct the caption.
// Cancel passes with any caption.
void TFormPopup::done(int Result)
{
    const std::string caption = EditCap->text().toStdString();
    if (Result == 1 && (caption.empty() || caption == "-")) {
        std::string text = MessageText("SpecifySome");
        // The test is needed because a translated message may lack the placeholder, and replace
        // throws when given npos.
        if (text.find("%s") != std::string::npos)
            text.replace(text.find("%s"), 2, LangStripped("Common", "Caption", "Caption"));
        ShowInformation(text, "Korvelle Portable");
        return;
    }
    TFormLang::done(Result);
}

bool EditPopupEntry(int& Action, std::string& Caption, QMenu* AddMenu, QWidget* Owner)
{
    TFormPopup dialog(Owner);
    if (AddMenu)
        for (QAction* sub : AddMenu->actions()) {
            QMenu* menu = sub->menu();
            if (!menu)
                continue;
            // The category in brackets tells apart equal names from different menus, and the
            // command number travels as item data.
            for (QAction* item : menu->actions())
                dialog.ComboFunc->addItem(Q("[" + StripAccelerator(menu->title().toStdString()) + "] " +
                                            StripAccelerator(item->text().toStdString())),
                                          item->data());
        }
    if (Action < 0) {
        dialog.ComboFunc->setCurrentIndex(-1);
        dialog.ComboFunc->setEnabled(false);
    } else {
        // A command that is in none of the menus gives -1, which leaves the box empty; the test
        // after the dialog then keeps the old number.
        dialog.ComboFunc->setCurrentIndex(dialog.ComboFunc->findData(Action));
    }
    dialog.EditCap->setText(Q(Caption));
    // activated fires on a user's choice and not on setCurrentIndex, so filling the dialog does
    // not overwrite the caption passed in. The name is looked up in the menus again because the
    // box text carries the category prefix.
    QObject::connect(dialog.ComboFunc, &QComboBox::activated, &dialog, [&dialog, AddMenu](int Index) {
        const int action = dialog.ComboFunc->itemData(Index).toInt();
        if (AddMenu)
            for (QAction* sub : AddMenu->actions())
                if (QMenu* menu = sub->menu())
                    for (QAction* item : menu->actions())
                        if (item->data().toInt() == action)
                            dialog.EditCap->setText(Q(StripAccelerator(item->text().toStdString())));
    });
    if (ExecDialog(dialog) != 1)
        return false;
    // Both parameters stay untouched up to here, so Cancel changes nothing for the caller. A
    // sub-menu keeps its negative number.
    if (Action >= 0 && dialog.ComboFunc->currentIndex() >= 0)
        Action = dialog.ComboFunc->currentData().toInt();
    Caption = dialog.EditCap->text().toStdString();
    return true;
}

}  // namespace kv
