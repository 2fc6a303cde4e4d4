// The zoom list editor.
#include "shell/qt/zoomdlg.h"

#include <QAction>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/msgbox.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/zoomlist.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// Image Index of the main window's button strip.
QIcon ButtonImage(int Index)
{
    const QImage strip(":/images/BTN16.png");
    // A missing strip gives an empty icon, so the button still works but shows no picture.
    if (strip.isNull())
        return {};
    // The strip holds 16x16 images side by side: Index 61 is cut from x = 976.
    return QIcon(QPixmap::fromImage(strip.copy(Index * 16, 0, 16, 16)));
}

// Cancel is the default answer, so deleting, resetting and clearing leave the list alone unless OK
// is chosen.
bool AskOkCancel(QWidget*, const std::string& Text)
{
    return ShowMessageBox(Text, "Korvelle", TMsgDlgType::Warning, mbOKCancel, mrCancel) == mrOk;
}

}  // namespace

// ---- One value ----

TFormAddZoom::TFormAddZoom(QWidget* Parent) : TFormLang(Parent)
{
    setWindowTitle(Q(LangText("Magnification", "Caption", "Magnification")));
    LabelX = new QLabel(Q(LangText("Magnification", "Magnification", "Magnification")), this);
    SpinX = new QSpinBox(this);
    SpinX->setObjectName("SpinX");
    // The spin box limits values to this range, also those given to SetValue. IsAllowedZoomStep
    // then decides which values inside it OK accepts.
    SpinX->setRange(MinZoomStep, MaxZoomStep);
    SpinX->setSingleStep(10);
    SpinX->setValue(10);
    LabelX->setBuddy(SpinX);
    btnOk = new QPushButton(Q(LangText("Common", "Ok", "OK")), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(Q(LangText("Common", "Cancel", "Cancel")), this);
    btnCancel->setObjectName("btnCancel");
    actOk = new QAction(this);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // The value is tested again at the click, so the dialog ends with 1 only for an allowed
        // value.
        actOkUpdate();
        if (btnOk->isEnabled())
            done(1);
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Typing and stepping both come through here, so OK greys out as soon as the number is not
    // allowed.
    connect(SpinX, &QSpinBox::valueChanged, this, [this] { actOkUpdate(); });
    auto* row = new QHBoxLayout;
    row->addWidget(LabelX);
    row->addSpacing(ScaleByDpi(8));
    row->addWidget(SpinX, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addLayout(row);
    main->addLayout(buttons);
    // Applies the check to the starting value, for which no signal has come since the connection
    // was made.
    actOkUpdate();
}

int TFormAddZoom::GetValue() const { return SpinX->value(); }

void TFormAddZoom::SetValue(int Value) { SpinX->setValue(Value); }

void TFormAddZoom::actOkUpdate()
{
    const bool on = IsAllowedZoomStep(SpinX->value());
    actOk->setEnabled(on);
    btnOk->setEnabled(on);
}

// ---- The list ----

TFormZoom::TFormZoom(QWidget* Parent) : TFormLang(Parent)
{
    setWindowTitle(Q(LangText("Magnification", "Caption", "Magnification")));
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    ListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto makeAction = [this](const char* Name, const char* Key, char Letter, const char* Dots) {
        auto* a = new QAction(Q(LangCaption("Common", Key, Key, Letter) + Dots), this);
        a->setObjectName(Name);
        return a;
    };
    actAdd = makeAction("actAdd", "Add", 'A', "...");
    actEdit = makeAction("actEdit", "Edit", 'E', "...");
    actDelete = makeAction("actDelete", "Delete", 'D', "...");
    actMoveUp = makeAction("actMoveUp", "MoveUp", 'U', "");
    actMoveDown = makeAction("actMoveDown", "MoveDown", 'O', "");
    btnReset = new QPushButton(Q(LangCaption("Common", "Default", "Default", 'F') + "..."), this);
    btnReset->setObjectName("btnReset");
    btnClr = new QPushButton(Q(LangCaption("Common", "Clear", "Clear", 'C') + "..."), this);
    btnClr->setObjectName("btnClr");
    btnOk = new QPushButton(Q(LangText("Common", "Ok", "OK")), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    auto* buttons = new QVBoxLayout;
    // The buttons mirror their actions' enabled state, so UpdateActions works on the actions
    // alone.
    for (QAction* a : {actAdd, actEdit, actDelete}) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b);
    }
    buttons->addWidget(btnReset);
    buttons->addWidget(btnClr);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    // The two image buttons below the list.
    auto imageButton = [this](QAction* A, int Image, const char* Name) {
        auto* b = new QToolButton(this);
        b->setObjectName(Name);
        A->setIcon(ButtonImage(Image));
        // The caption carries an & for its shortcut letter, which a tool tip would show as a plain
        // character.
        A->setToolTip(A->text().remove('&'));
        b->setDefaultAction(A);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return b;
    };
    btnMoveUp = imageButton(actMoveUp, 61, "btnMoveUp");
    btnMoveDown = imageButton(actMoveDown, 62, "btnMoveDown");
    auto* moves = new QHBoxLayout;
    moves->addWidget(btnMoveUp);
    moves->addWidget(btnMoveDown);
    moves->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(ListBox, 1);
    left->addSpacing(4);
    left->addLayout(moves);
    auto* main = new QHBoxLayout(this);
    main->addLayout(left, 1);
    main->addLayout(buttons);

    // Add and Edit get their number through this call. Value is the starting number on entry and
    // is changed only when the dialog ends with 1; on false the caller must leave the list as it
    // is.
    AskValue = [this](int& Value) {
        TFormAddZoom d(this);
        d.SetValue(Value);
        if (d.exec() != 1)
            return false;
        Value = d.GetValue();
        return true;
    };
    connect(actAdd, &QAction::triggered, this, &TFormZoom::Add);
    connect(actEdit, &QAction::triggered, this, &TFormZoom::Edit);
    connect(actDelete, &QAction::triggered, this, &TFormZoom::Delete);
    connect(actMoveUp, &QAction::triggered, this, &TFormZoom::MoveUp);
    connect(actMoveDown, &QAction::triggered, this, &TFormZoom::MoveDown);
    connect(btnReset, &QPushButton::clicked, this, &TFormZoom::Reset);
    connect(btnClr, &QPushButton::clicked, this, &TFormZoom::Clear);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] {
        // A double click does not go through the action, so its enabled state is tested here:
        // editing needs exactly one selected row.
        if (actEdit->isEnabled())
            Edit();
    });
    connect(ListBox, &QListWidget::itemSelectionChanged, this, &TFormZoom::UpdateActions);
    RefillList();
}

// Rebuilds the rows from ZoomList, so row i shows entry i, with 100 written as "100%". Clearing
// drops the selection, so callers that want to keep it read it beforehand and restore it with
// Select. UpdateActions is called directly to bring the buttons in line with the new rows.
void TFormZoom::RefillList()
{
    ListBox->clear();
    for (int32_t z : ZoomList)
        ListBox->addItem(QString("%1%").arg(z));
    UpdateActions();
}

// One flag per row, in row order. The flags serve as indexes into ZoomList, so they must be read
// while rows and list still match.
std::vector<bool> TFormZoom::Selection() const
{
    std::vector<bool> s(size_t(ListBox->count()));
    for (int i = 0; i < ListBox->count(); ++i)
        s[size_t(i)] = ListBox->item(i)->isSelected();
    return s;
}

// Selected may be shorter than the list; rows beyond it stay unselected. A Current outside the
// list, such as -1, leaves the current row as it is.
void TFormZoom::Select(const std::vector<bool>& Selected, int Current)
{
    ListBox->clearSelection();
    // NoUpdate moves the current row without touching the selection, which the loop below sets row
    // by row.
    if (Current >= 0 && Current < ListBox->count())
        ListBox->setCurrentRow(Current, QItemSelectionModel::NoUpdate);
    for (int i = 0; i < ListBox->count() && size_t(i) < Selected.size(); ++i)
        ListBox->item(i)->setSelected(Selected[size_t(i)]);
    UpdateActions();
}

// Deleting needs at least one row left unselected, so the list cannot be emptied that way. With
// four rows and rows 0 and 2 selected, Edit is off, Delete on, Up off because the first row is
// selected, and Down on. The count is tested before front() and back(), which must not be called
// on an empty vector.
void TFormZoom::UpdateActions()
{
    const std::vector<bool> s = Selection();
    int selected = 0;
    for (bool b : s)
        selected += b ? 1 : 0;
    const int n = int(s.size());
    actEdit->setEnabled(selected == 1);
    actDelete->setEnabled(selected > 0 && selected < n);
    actMoveUp->setEnabled(selected > 0 && !s.front());
    actMoveDown->setEnabled(selected > 0 && !s.back());
}

// The new value goes to the end whatever is selected; nothing here sorts the list or refuses a
// value it already holds. The new row is then selected alone.
void TFormZoom::Add()
{
    int v = 10;
    if (!AskValue(v))
        return;
    ZoomList.push_back(v);
    RefillList();
    std::vector<bool> s(ZoomList.size());
    s.back() = true;
    Select(s, int(s.size()) - 1);
}

void TFormZoom::Edit()
{
    const std::vector<bool> s = Selection();
    int row = -1;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i])
            row = row < 0 ? int(i) : -2;
    if (row < 0 || size_t(row) >= ZoomList.size())
        return;
    // Works on a copy, so cancelling leaves the entry as it was; on OK the new value takes the
    // same position.
    int v = ZoomList[size_t(row)];
    if (!AskValue(v))
        return;
    ZoomList[size_t(row)] = v;
    RefillList();
    std::vector<bool> one(ZoomList.size());
    one[size_t(row)] = true;
    Select(one, row);
}

void TFormZoom::Delete()
{
    const int current = ListBox->currentRow();
    if (current < 0 || ZoomList.size() < 2)
        return;
    if (!AskOkCancel(this, MessageText("DeleteSelected")))
        return;
    // The selection is read from the rows before they are rebuilt. The result is the row to select
    // afterwards; a negative one ends here without a refill.
    const int next = DeleteZoomEntries(ZoomList, Selection(), current);
    if (next < 0)
        return;
    RefillList();
    std::vector<bool> one(ZoomList.size());
    one[size_t(next)] = true;
    Select(one, next);
}

// The flags are taken before RefillList, which clears the selection, and then mark the rows to
// select again. MoveDown does the same with a step of 1.
void TFormZoom::MoveUp()
{
    std::vector<bool> s = Selection();
    MoveZoomEntries(ZoomList, s, -1);
    RefillList();
    Select(s, -1);
}

void TFormZoom::MoveDown()
{
    std::vector<bool> s = Selection();
    MoveZoomEntries(ZoomList, s, 1);
    RefillList();
    Select(s, -1);
}

void TFormZoom::Reset()
{
    if (!AskOkCancel(this, LangText("Magnification", "InitList", "Init list")))
        return;
    // A copy, so later edits do not reach DefaultZoomList. Nothing is selected afterwards, which
    // leaves Edit, Delete and the moves off.
    ZoomList = DefaultZoomList;
    RefillList();
}

void TFormZoom::Clear()
{
    if (!AskOkCancel(this, MessageText("ClearItems")))
        return;
    // Clearing leaves the single entry 100, so the list keeps at least one value, as it does with
    // Delete.
    ZoomList = {100};
    RefillList();
}

void ExecuteZoomSetup(QWidget* Owner)
{
    TFormZoom d(Owner);
    // The result is not needed: each command has already changed ZoomList itself, so closing the
    // dialog in another way than by OK does not undo anything.
    d.exec();
}

}  // namespace kv
