// The custom-grid dialogs.
#include "commands/qt/griddlgs.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/qt/dialogparts.h"
#include "commands/qt/transcolorbox.h"
#include "platform/msgbox.h"
#include "services/langs.h"
#include "shell/gridsets.h"
#include "uibase/qtvalues.h"

namespace kv {

// Lets the user keep a list of grid sets through three modal dialogs. EditGridSets runs TFormSnap,
// which changes the caller's sets through its Edit member and saves from its destructor. TFormSnap
// opens TFormAddSnap for plain steps and TFormAddSnapEx for custom sets, and takes their values
// over after OK. In both list dialogs a row number is also the index into the data, so after a
// change the list is refilled from the data rather than patched. The two numbers below outlive the
// dialogs and carry the last accepted divisions into the next TFormAddSnap.
int LastDividedX = 0, LastDividedY = 0;

namespace {

// A list whose lines are dragged onto other lines: the drop reports the two indexes and the
// list's owner moves its data and refills it.
class TLineDragList : public QListWidget {
public:
    // AMoved gets the dragged row and the row it was dropped on. It may be empty, in which case a
    // drop does nothing.
    TLineDragList(QWidget* Parent, std::function<void(int, int)> AMoved) : QListWidget(Parent), moved_(std::move(AMoved))
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::InternalMove);
    }

protected:
    void dropEvent(QDropEvent* Event) override
    {
        // The dragged line is taken to be the current one, as pressing a line to drag it makes it
        // current.
        const int from = currentRow();
        const QModelIndex at = indexAt(Event->position().toPoint());
        // The event stays ignored and the base class is not called, so the view moves no item
        // itself. The owner moves its data and refills the list; a move by the view as well would
        // put rows and data out of step.
        Event->ignore();
        // A drop on the empty area below the lines gives an invalid index and is dropped, as is a
        // drop of a line onto itself.
        if (at.isValid() && from >= 0 && at.row() != from && moved_)
            moved_(from, at.row());
    }

private:
    std::function<void(int, int)> moved_;
};

QSpinBox* Spin(QWidget* Parent, const char* Name, int Low, int High, int Value)
{
    QSpinBox* s = SpinEdit(Parent, Low, High, Value);
    s->setObjectName(Name);
    return s;
}

std::string GridText(const char* Key, const std::string& Fallback) { return LangText("CustomGrid", Key, Fallback); }
std::string AdvText(const char* Key, const std::string& Fallback) { return LangText("AdvancedGrid", Key, Fallback); }

}  // namespace

QImage CreateColorSwatch(int32_t Color, int Number)
{
    constexpr int w = 24, h = 16;
    QImage img(w, h, QImage::Format_RGB32);
    // The background is asked for pixel by pixel because SwatchPixel gets the position and the
    // size along with the colour, so it need not be one flat fill.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, QColorFromBBGGRR(TColor(SwatchPixel(Color, x, y, w, h))).rgb());
    QPainter p(&img);
    QFont f = p.font();
    // The size is set in pixels, so the digit fits the 16-pixel height whatever the screen's font
    // scaling.
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(QColorFromBBGGRR(TColor(SwatchTextColor(Color))));
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QString::number(Number));
    return img;
}

// ---- TFormAddSnap ----

TFormAddSnap::TFormAddSnap(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormAddSnap");
    setWindowTitle(Q(GridText("Caption", "Custom Grid")));
    PageControl = new QTabWidget(this);
    auto* tabSize = new QWidget(PageControl);
    tabNum_ = new QWidget(PageControl);
    const std::string visible = GridText("Visible", "Visible");
    CheckSizeX = new QCheckBox(Q(visible + " X"), tabSize);
    CheckSizeY = new QCheckBox(Q(visible + " Y"), tabSize);
    SpinSizeX = Spin(tabSize, "SpinSizeX", 2, 32767, 2);
    SpinSizeY = Spin(tabSize, "SpinSizeY", 2, 32767, 2);
    CheckNumX = new QCheckBox(Q(visible + " X"), tabNum_);
    CheckNumY = new QCheckBox(Q(visible + " Y"), tabNum_);
    SpinNumX = Spin(tabNum_, "SpinNumX", 1, 32767, 10);
    SpinNumY = Spin(tabNum_, "SpinNumY", 1, 32767, 10);
    const QString size = Q(LangTextColon("CustomGrid", "Size", "Size"));
    const QString number = Q(LangTextColon("CustomGrid", "Number", "Number"));
    labels_[0] = new QLabel(size, tabSize);
    labels_[1] = new QLabel(size, tabSize);
    labels_[2] = new QLabel(number, tabNum_);
    labels_[3] = new QLabel(number, tabNum_);
    QCheckBox* checks[4] = {CheckSizeX, CheckSizeY, CheckNumX, CheckNumY};
    QSpinBox* spins[4] = {SpinSizeX, SpinSizeY, SpinNumX, SpinNumY};
    auto* sizeGrid = new QGridLayout(tabSize);
    auto* numGrid = new QGridLayout(tabNum_);
    // Entries 0 and 1 go to the size page, 2 and 3 to the number page, and i % 2 is the row: entry
    // 3, the Y number, lands on the number page in row 1. The arrays checks, spins and labels_
    // must keep this same order.
    for (int i = 0; i < 4; ++i) {
        QGridLayout* g = i < 2 ? sizeGrid : numGrid;
        g->addWidget(checks[i], i % 2, 0);
        g->addWidget(labels_[i], i % 2, 1);
        g->addWidget(spins[i], i % 2, 2);
        // The box shows or hides its axis' label and edit.
        QLabel* label = labels_[i];
        QSpinBox* spin = spins[i];
        connect(checks[i], &QCheckBox::toggled, this, [label, spin](bool On) {
            label->setVisible(On);
            spin->setVisible(On);
        });
    }
    // A new check box starts off, so this emits toggled. The connections must exist by now for the
    // labels and edits to follow.
    CheckSizeX->setChecked(true);
    CheckSizeY->setChecked(true);
    // The divided numbers of the last OK.
    for (int i = 0; i < 2; ++i) {
        // With a remembered 4 the edit shows 4 and its box is on; with 0 the edit keeps its
        // default 10 and stays hidden behind a box that is off.
        const int remembered = i == 0 ? LastDividedX : LastDividedY;
        if (remembered > 0)
            spins[2 + i]->setValue(remembered);
        checks[2 + i]->setChecked(remembered > 0);
        // Visibility is set by hand here because setChecked(false) on a box that is already off
        // emits no toggled, and the label and edit would stay visible.
        labels_[2 + i]->setVisible(remembered > 0);
        spins[2 + i]->setVisible(remembered > 0);
    }
    PageControl->addTab(tabSize, Q(GridText("GridSize", "Grid size")));
    PageControl->addTab(tabNum_, Q(GridText("DividedNum", "Divisions")));
    auto [ok, cancel] = OkCancelButtons(this, "BtnOk", "btnCancel");
    auto* main = new QVBoxLayout(this);
    main->addWidget(PageControl);
    main->addLayout(ButtonRow({}, {ok, cancel}));
}

// A step of 0 or 1 means no grid on this axis. SetGridX(0) turns the box off while the edit clamps
// to its minimum 2, and GetGridX still answers 0 because it looks at the box first. SetGridX(16)
// turns the box on and reads back as 16.
void TFormAddSnap::SetGridX(int Value)
{
    CheckSizeX->setChecked(Value > 1);
    SpinSizeX->setValue(Value);
    labels_[0]->setVisible(Value > 1);
    SpinSizeX->setVisible(Value > 1);
}

// Follows the same rule as SetGridX, for the Y axis.
void TFormAddSnap::SetGridY(int Value)
{
    CheckSizeY->setChecked(Value > 1);
    SpinSizeY->setValue(Value);
    labels_[1]->setVisible(Value > 1);
    SpinSizeY->setVisible(Value > 1);
}

// The page in front decides what the number means, a cell size or a count of cells, so a caller
// that leaves both pages visible must also ask IsDividedMode.
int TFormAddSnap::GetGridX() const
{
    if (IsDividedMode())
        return CheckNumX->isChecked() ? SpinNumX->value() : 0;
    return CheckSizeX->isChecked() ? SpinSizeX->value() : 0;
}

int TFormAddSnap::GetGridY() const
{
    if (IsDividedMode())
        return CheckNumY->isChecked() ? SpinNumY->value() : 0;
    return CheckSizeY->isChecked() ? SpinSizeY->value() : 0;
}

// Removing a tab does not delete its page. tabNum_ stays a child of the dialog with its values,
// which is why it can be added again and why GetDividedX and GetDividedY work while it is hidden.
// The indexOf test makes repeated calls harmless.
void TFormAddSnap::SetDividedPageVisible(bool Value)
{
    const int at = PageControl->indexOf(tabNum_);
    if (Value && at < 0)
        PageControl->addTab(tabNum_, Q(GridText("DividedNum", "Divisions")));
    else if (!Value && at >= 0)
        PageControl->removeTab(at);
}

// Also false once the page has been removed, since a removed page cannot be the current one.
bool TFormAddSnap::IsDividedMode() const { return PageControl->currentWidget() == tabNum_; }

// Reads the number page whichever page is in front, unlike GetGridX. A box that is off gives 0,
// the value the constructor takes as not used.
int TFormAddSnap::GetDividedX() const { return CheckNumX->isChecked() ? SpinNumX->value() : 0; }
int TFormAddSnap::GetDividedY() const { return CheckNumY->isChecked() ? SpinNumY->value() : 0; }

// QDialog's accept and reject both end here, so this one place sees each outcome. Cancel leaves
// the remembered numbers alone. When the number page was removed, its controls still hold what the
// constructor loaded, so OK writes the same numbers back.
void TFormAddSnap::done(int Result)
{
    if (Result == QDialog::Accepted) {
        LastDividedX = GetDividedX();
        LastDividedY = GetDividedY();
    }
    TFormLang::done(Result);
}

// ---- TFormAddSnapEx ----

TFormAddSnapEx::TFormAddSnapEx(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormAddSnapEx");
    setWindowTitle(Q(AdvText("Caption", "Advanced Grid")));
    // Gives the working set its starting state. The SetGridDataSet(nullptr) at the end of the
    // constructor shows this state without replacing it.
    GridDataSet.Reset();
    CheckName = new QCheckBox(Q(AdvText("SpecifyName", "Specify name")), this);
    EditName = new QLineEdit(this);
    EditName->setObjectName("EditName");
    EditName->setVisible(false);

    GroupMain = new QGroupBox(Q(AdvText("MainGrid", "Main grid")), this);
    SpinMainX = Spin(GroupMain, "SpinMainX", 0, 32767, 2);
    SpinMainY = Spin(GroupMain, "SpinMainY", 0, 32767, 2);
    SpinMainStartX = Spin(GroupMain, "SpinMainStartX", 0, 32767, 0);
    SpinMainStartY = Spin(GroupMain, "SpinMainStartY", 0, 32767, 0);
    CheckMainVisible = new QCheckBox(Q(AdvText("MainVisible", "Visible")), GroupMain);
    CheckMainColor = new QCheckBox(Q(AdvText("MainSpecifyColor", "Specify colours")), GroupMain);
    btnMainColor1 = new QToolButton(GroupMain);
    btnMainColor2 = new QToolButton(GroupMain);

    GroupOther = new QGroupBox(Q(AdvText("SubGrid", "Sub grid")), this);
    ListOther = new TLineDragList(GroupOther, [this](int From, int To) { MoveOther(From, To); });
    ListOther->setObjectName("ListOther");
    SpinOtherX = Spin(GroupOther, "SpinOtherX", 0, 32767, 8);
    SpinOtherY = Spin(GroupOther, "SpinOtherY", 0, 32767, 8);
    SpinOtherStartX = Spin(GroupOther, "SpinOtherStartX", 0, 32767, 0);
    SpinOtherStartY = Spin(GroupOther, "SpinOtherStartY", 0, 32767, 0);
    CheckOtherColor = new QCheckBox(Q(AdvText("SubSpecifyColor", "Specify colours")), GroupOther);
    BtnOtherColor1 = new QToolButton(GroupOther);
    BtnOtherColor2 = new QToolButton(GroupOther);
    actEditAdd = new QAction(Q(LangCaption("AdvancedGrid", "Add", "Add", 'A')), this);
    actEditReplace = new QAction(Q(LangCaption("AdvancedGrid", "Replace", "Replace", 'R')), this);
    actEditDelete = new QAction(Q(LangCaption("AdvancedGrid", "Delete", "Delete", 'D')), this);

    // Each colour button: a click chooses, its menu's one item makes it transparent.
    QToolButton* colorButtons[4] = {btnMainColor1, btnMainColor2, BtnOtherColor1, BtnOtherColor2};
    const std::string transparent = LangText("Common", "TransparentColor", "Transparent color");
    for (int i = 0; i < 4; ++i) {
        QToolButton* b = colorButtons[i];
        b->setIconSize(QSize(24, 16));
        b->setPopupMode(QToolButton::MenuButtonPopup);
        auto* menu = new QMenu(b);
        QAction* trans = menu->addAction(Q(transparent));
        b->setMenu(menu);
        // The index is captured by value, as the loop variable is gone when the click comes.
        connect(b, &QToolButton::clicked, this, [this, i] { colorClicked(i); });
        connect(trans, &QAction::triggered, this, [this, i] { SetColor(i, -1); });
    }

    // Places a label and its control side by side, taking two columns from Col on. The label gets
    // the control's own parent, and the buddy link lets a shortcut key in the label's text move
    // the focus to the control.
    auto labelled = [](QGridLayout* G, int Row, int Col, const std::string& Text, QWidget* W) {
        auto* l = new QLabel(Q(Text), W->parentWidget());
        l->setBuddy(W);
        G->addWidget(l, Row, Col);
        G->addWidget(W, Row, Col + 1);
    };
    auto* gm = new QGridLayout(GroupMain);
    labelled(gm, 0, 0, AdvText("MainX", "Width"), SpinMainX);
    labelled(gm, 0, 2, AdvText("MainY", "Height"), SpinMainY);
    labelled(gm, 1, 0, LangTextColon("AdvancedGrid", "StartPositionX", "Start X"), SpinMainStartX);
    labelled(gm, 1, 2, LangTextColon("AdvancedGrid", "StartPositionY", "Start Y"), SpinMainStartY);
    gm->addWidget(CheckMainVisible, 2, 0, 1, 2);
    auto* mainColors = new QHBoxLayout;
    mainColors->addWidget(CheckMainColor);
    mainColors->addWidget(btnMainColor1);
    mainColors->addWidget(btnMainColor2);
    mainColors->addStretch();
    gm->addLayout(mainColors, 3, 0, 1, 4);

    auto* go = new QGridLayout(GroupOther);
    go->addWidget(ListOther, 0, 0, 1, 4);
    labelled(go, 1, 0, AdvText("SubX", "Width"), SpinOtherX);
    labelled(go, 1, 2, AdvText("SubY", "Height"), SpinOtherY);
    labelled(go, 2, 0, LangTextColon("AdvancedGrid", "SubStartPositionX", "Start X"), SpinOtherStartX);
    labelled(go, 2, 2, LangTextColon("AdvancedGrid", "SubStartPositionY", "Start Y"), SpinOtherStartY);
    auto* otherColors = new QHBoxLayout;
    otherColors->addWidget(CheckOtherColor);
    otherColors->addWidget(BtnOtherColor1);
    otherColors->addWidget(BtnOtherColor2);
    otherColors->addStretch();
    go->addLayout(otherColors, 3, 0, 1, 4);
    auto* otherButtons = new QHBoxLayout;
    for (QAction* a : {actEditAdd, actEditReplace, actEditDelete}) {
        auto* b = new QToolButton(GroupOther);
        // The button takes its text and its enabled state from the action, so updateActions needs
        // to touch nothing but the actions.
        b->setDefaultAction(a);
        otherButtons->addWidget(b);
    }
    otherButtons->addStretch();
    go->addLayout(otherButtons, 4, 0, 1, 4);

    auto* ok = DialogButton(this, "BtnOk", LangText("Common", "OK", "OK"));
    ok->setDefault(true);
    auto* cancel = DialogButton(this, "btnCancel", LangText("Common", "Cancel", "Cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* name = new QHBoxLayout;
    name->addWidget(CheckName);
    name->addWidget(EditName, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(name);
    main->addWidget(GroupMain);
    main->addWidget(GroupOther);
    main->addLayout(ButtonRow({}, {ok, cancel}));

    // The main grid's controls write straight into the working set.
    auto mainChanged = [this] {
        // Setting a spin box from code emits valueChanged too. Without this test, showing a new
        // set would start with SpinMainX, and this handler would then copy the old Y and start
        // values over the set before they had been shown.
        if (updating_)
            return;
        TGridData& g = GridDataSet.Main;
        g.X = SpinMainX->value();
        g.Y = SpinMainY->value();
        g.StartX = SpinMainStartX->value();
        g.StartY = SpinMainStartY->value();
        GridDataSet.Visible = CheckMainVisible->isChecked();
        g.Color = CheckMainColor->isChecked();
        showColors(true);
    };
    for (QSpinBox* s : {SpinMainX, SpinMainY, SpinMainStartX, SpinMainStartY})
        connect(s, &QSpinBox::valueChanged, this, mainChanged);
    connect(CheckMainVisible, &QCheckBox::toggled, this, mainChanged);
    connect(CheckMainColor, &QCheckBox::toggled, this, mainChanged);
    // The further grid's controls write into OtherGrid, a separate copy. The lines of the list
    // change when AddOther or ReplaceOther stores that copy.
    auto otherChanged = [this] {
        if (updating_)
            return;
        OtherGrid.X = SpinOtherX->value();
        OtherGrid.Y = SpinOtherY->value();
        OtherGrid.StartX = SpinOtherStartX->value();
        OtherGrid.StartY = SpinOtherStartY->value();
        OtherGrid.Color = CheckOtherColor->isChecked();
        showColors(false);
    };
    for (QSpinBox* s : {SpinOtherX, SpinOtherY, SpinOtherStartX, SpinOtherStartY})
        connect(s, &QSpinBox::valueChanged, this, otherChanged);
    connect(CheckOtherColor, &QCheckBox::toggled, this, otherChanged);
    connect(CheckName, &QCheckBox::toggled, EditName, &QWidget::setVisible);
    // A click loads the line into the controls, whereas a mere change of the current row just
    // refreshes the actions. So the setCurrentRow in fillOthers does not overwrite the values
    // being edited in OtherGrid.
    connect(ListOther, &QListWidget::itemClicked, this, [this](QListWidgetItem* I) { SelectOther(ListOther->row(I)); });
    connect(ListOther, &QListWidget::currentRowChanged, this, [this] { updateActions(); });
    connect(actEditAdd, &QAction::triggered, this, [this] { AddOther(); });
    connect(actEditReplace, &QAction::triggered, this, [this] { ReplaceOther(); });
    connect(actEditDelete, &QAction::triggered, this, [this] { DeleteOther(); });
    // Must come last: it fills the controls and the list and switches the actions, all of which
    // have to exist.
    SetGridDataSet(nullptr);
}

// A null Set keeps the working set as it is and just shows it. A given Set is copied, so the
// caller's set stays untouched until the caller takes GridDataSet back.
void TFormAddSnapEx::SetGridDataSet(const TGridDataSet* Set)
{
    if (Set)
        GridDataSet.Assign(*Set);
    // Holds off mainChanged and otherChanged while the controls are filled one after another from
    // a set that must not change meanwhile.
    updating_ = true;
    CheckName->setChecked(!GridDataSet.Name.empty());
    EditName->setText(Q(GridDataSet.Name));
    EditName->setVisible(!GridDataSet.Name.empty());
    SpinMainX->setValue(GridDataSet.Main.X);
    SpinMainY->setValue(GridDataSet.Main.Y);
    SpinMainStartX->setValue(GridDataSet.Main.StartX);
    SpinMainStartY->setValue(GridDataSet.Main.StartY);
    CheckMainVisible->setChecked(GridDataSet.Visible);
    CheckMainColor->setChecked(GridDataSet.Main.Color);
    // OtherGrid is read from the controls instead of the set, so the two agree before any line is
    // chosen. In a fresh dialog that gives 8 by 8 starting at 0, 0, which is what Add would append
    // straight away.
    OtherGrid.X = SpinOtherX->value();
    OtherGrid.Y = SpinOtherY->value();
    OtherGrid.StartX = SpinOtherStartX->value();
    OtherGrid.StartY = SpinOtherStartY->value();
    OtherGrid.Color = CheckOtherColor->isChecked();
    updating_ = false;
    showColors(true);
    showColors(false);
    // No line is selected at first, so Replace and Delete start disabled.
    fillOthers(-1);
}

// Brings one grid's colour box and two colour buttons in line with its data. The buttons are
// hidden while the grid does not specify colours, but their swatches are renewed all the same and
// are right when they reappear.
void TFormAddSnapEx::showColors(bool Main)
{
    const TGridData& g = Main ? GridDataSet.Main : OtherGrid;
    QCheckBox* check = Main ? CheckMainColor : CheckOtherColor;
    QToolButton* b1 = Main ? btnMainColor1 : BtnOtherColor1;
    QToolButton* b2 = Main ? btnMainColor2 : BtnOtherColor2;
    // The old flag is put back rather than cleared, so a caller that has already set updating_
    // keeps its protection. The flag itself stops setChecked from entering mainChanged or
    // otherChanged, which would call this method again.
    const bool was = updating_;
    updating_ = true;
    check->setChecked(g.Color);
    updating_ = was;
    b1->setVisible(g.Color);
    b2->setVisible(g.Color);
    b1->setIcon(QIcon(QPixmap::fromImage(CreateColorSwatch(g.Color1, 1))));
    b2->setIcon(QIcon(QPixmap::fromImage(CreateColorSwatch(g.Color2, 2))));
}

// Which below 2 picks the main grid and an even Which the first colour: 3 is not below 2 and is
// odd, so it sets OtherGrid.Color2. A further grid's colour reaches the list with the next
// AddOther or ReplaceOther.
void TFormAddSnapEx::SetColor(int Which, int32_t Color)
{
    TGridData& g = Which < 2 ? GridDataSet.Main : OtherGrid;
    (Which % 2 == 0 ? g.Color1 : g.Color2) = Color;
    showColors(Which < 2);
}

void TFormAddSnapEx::colorClicked(int Which)
{
    const TGridData& g = Which < 2 ? GridDataSet.Main : OtherGrid;
    TColor c = Which % 2 == 0 ? g.Color1 : g.Color2;
    // A transparent colour is -1, which is no colour to open the chooser with, so it starts from
    // black. This changes the local copy alone; the grid stays transparent unless ChooseColor
    // answers true.
    if (c < 0)
        c = 0;
    if (ChooseColor(this, c))
        SetColor(Which, c);
}

// Rebuilds the lines in the order of GridDataSet.Grids, which keeps row and index equal. Select is
// the row to make current, -1 for none.
void TFormAddSnapEx::fillOthers(int Select)
{
    const std::string transparent = LangText("Common", "TransparentColor", "Transparent color");
    ListOther->clear();
    for (const TGridData& g : GridDataSet.Grids)
        ListOther->addItem(Q(OtherGridCaption(g, transparent)));
    ListOther->setCurrentRow(Select);
    // Called directly because currentRowChanged is not emitted when the row stays the same, for
    // instance -1 before and after.
    updateActions();
}

void TFormAddSnapEx::updateActions()
{
    const bool selected = ListOther->currentRow() >= 0;
    actEditReplace->setEnabled(selected);
    actEditDelete->setEnabled(selected);
}

// Copies the line's grid into OtherGrid and shows it, replacing whatever was being edited there.
// An index out of range does nothing, which DeleteOther relies on when it has removed the last
// line and passes -1.
void TFormAddSnapEx::SelectOther(int Index)
{
    if (Index < 0 || Index >= int(GridDataSet.Grids.size()))
        return;
    OtherGrid = GridDataSet.Grids[size_t(Index)];
    // Without the flag the first setValue would run otherChanged, which would write the previous
    // line's remaining values into OtherGrid before they are shown.
    updating_ = true;
    SpinOtherX->setValue(OtherGrid.X);
    SpinOtherY->setValue(OtherGrid.Y);
    SpinOtherStartX->setValue(OtherGrid.StartX);
    SpinOtherStartY->setValue(OtherGrid.StartY);
    updating_ = false;
    showColors(false);
    ListOther->setCurrentRow(Index);
}

// Appends a copy and selects it. OtherGrid keeps its values and duplicates are not checked for, so
// a second Add appends the same grid again.
void TFormAddSnapEx::AddOther()
{
    GridDataSet.Grids.push_back(OtherGrid);
    fillOthers(int(GridDataSet.Grids.size()) - 1);
}

// Stores the edited values in the current line; until then, edits to a chosen line live in
// OtherGrid alone.
void TFormAddSnapEx::ReplaceOther()
{
    const int i = ListOther->currentRow();
    if (i < 0 || i >= int(GridDataSet.Grids.size()))
        return;
    GridDataSet.Grids[size_t(i)] = OtherGrid;
    fillOthers(i);
}

void TFormAddSnapEx::DeleteOther()
{
    const int i = ListOther->currentRow();
    if (i < 0 || i >= int(GridDataSet.Grids.size()))
        return;
    GridDataSet.DeleteGrid(i);
    // Selects the line that moved up into the gap, or the new last line. Of three lines, deleting
    // row 2 gives min(2, 1) = 1 and deleting row 0 gives 0; deleting a single remaining line gives
    // min(0, -1) = -1, no selection.
    const int next = std::min(i, int(GridDataSet.Grids.size()) - 1);
    fillOthers(next);
    SelectOther(next);
}

// Called by the list's drop with two row numbers. The moved grid is then selected at To and loaded
// into the controls, so edits in OtherGrid that were not stored are replaced.
void TFormAddSnapEx::MoveOther(int From, int To)
{
    const int n = int(GridDataSet.Grids.size());
    if (From < 0 || To < 0 || From >= n || To >= n || From == To)
        return;
    GridDataSet.MoveGrid(From, To);
    fillOthers(To);
    SelectOther(To);
}

// The name is not written while it is typed, unlike the main grid's values, so it is fetched here
// on OK. With the box off the name becomes empty, even if the hidden edit still holds text.
void TFormAddSnapEx::done(int Result)
{
    if (Result == QDialog::Accepted)
        GridDataSet.Name = CheckName->isChecked() ? EditName->text().toStdString() : std::string();
    TFormLang::done(Result);
}

// ---- TFormSnap ----

TFormSnap::TFormSnap(TGridDataSets& Sets, std::string FileName, QWidget* Parent)
    : TFormLang(Parent), Edit(Sets), fileName_(std::move(FileName))
{
    setObjectName("FormSnap");
    setWindowTitle(Q(GridText("Caption", "Custom Grid")));
    ListBox = new TLineDragList(this, [this](int From, int To) { MoveLine(From, To); });
    ListBox->setObjectName("ListBox");
    actEditAdd = new QAction(Q(GridText("Add", "Add")), this);
    actEditAddMulti = new QAction(Q(GridText("AddAdvancedGrid", "Add advanced grid")), this);
    actEditEdit = new QAction(Q(GridText("Edit", "Edit")), this);
    actEditDelete = new QAction(Q(GridText("Delete", "Delete")), this);
    auto* add = new QToolButton(this);
    add->setObjectName("BtnAdd");
    add->setPopupMode(QToolButton::MenuButtonPopup);
    add->setDefaultAction(actEditAdd);
    auto* addMenu = new QMenu(add);
    addMenu->addAction(actEditAddMulti);
    add->setMenu(addMenu);
    auto* edit = new QToolButton(this);
    edit->setDefaultAction(actEditEdit);
    auto* del = new QToolButton(this);
    del->setDefaultAction(actEditDelete);
    auto* close = DialogButton(this, "BtnOk", LangText("Common", "Ok", "OK"));
    // There is no Cancel button: the commands change the sets as they run, so closing the dialog
    // in another way does not take them back.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* side = new QVBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(add), static_cast<QWidget*>(edit), static_cast<QWidget*>(del)}) {
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        side->addWidget(w);
    }
    side->addStretch();
    side->addWidget(close);
    auto* main = new QHBoxLayout(this);
    main->addWidget(ListBox, 1);
    main->addLayout(side);
    connect(actEditAdd, &QAction::triggered, this, [this] { Add(); });
    connect(actEditAddMulti, &QAction::triggered, this, [this] { AddAdvanced(); });
    connect(actEditEdit, &QAction::triggered, this, [this] { EditSelected(); });
    connect(actEditDelete, &QAction::triggered, this, [this] { DeleteSelected(); });
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { EditSelected(); });
    connect(ListBox, &QListWidget::currentRowChanged, this, [this] { updateActions(); });
    fill(-1);
}

// Runs however the dialog was closed. An Exception from saving is caught and shown here, because
// one that left a destructor would end the program.
TFormSnap::~TFormSnap()
{
    try {
        Edit.SaveIfModified(fileName_);
    } catch (const Exception& E) {
        ShowWarning(E.what(), "Korvelle");
    }
}

// Shows the sets in their stored order, so a row can be used as an index into Edit.Sets. Select is
// the row to make current, -1 for none.
void TFormSnap::fill(int Select)
{
    ListBox->clear();
    for (int i = 0; i < Edit.Sets.GetCount(); ++i)
        ListBox->addItem(Q(GetGridDataSetCaption(*Edit.Sets.GetItem(i))));
    ListBox->setCurrentRow(Select);
    updateActions();
}

void TFormSnap::updateActions()
{
    const bool selected = ListBox->currentRow() >= 0;
    actEditEdit->setEnabled(selected);
    actEditDelete->setEnabled(selected);
}

void TFormSnap::Add()
{
    TFormAddSnap dlg(this);
    // With the number page gone IsDividedMode is false, so GetGridX and GetGridY below are sure to
    // give cell sizes and not counts.
    dlg.SetDividedPageVisible(false);
    if (ExecDialog(dlg) != QDialog::Accepted)
        return;
    fill(Edit.AddSimple(dlg.GetGridX(), dlg.GetGridY()));
}

void TFormSnap::AddAdvanced()
{
    TFormAddSnapEx dlg(this);
    dlg.SetGridDataSet(nullptr);
    if (ExecDialog(dlg) != QDialog::Accepted)
        return;
    fill(Edit.AddSet(dlg.GridDataSet));
}

// Custom sets open in the advanced dialog, others in the simple one, which knows two steps and
// nothing more. Both work on copies, so Cancel leaves the set unchanged. Afterwards the list is
// refilled, as the caption may differ, and the same row is selected.
void TFormSnap::EditSelected()
{
    const int i = ListBox->currentRow();
    if (i < 0 || i >= Edit.Sets.GetCount())
        return;
    const TGridDataSet& set = *Edit.Sets.GetItem(i);
    if (IsCustomGridDataSet(set)) {
        TFormAddSnapEx dlg(this);
        dlg.SetGridDataSet(&set);
        if (ExecDialog(dlg) != QDialog::Accepted)
            return;
        Edit.Replace(i, dlg.GridDataSet);
    } else {
        TFormAddSnap dlg(this);
        dlg.SetDividedPageVisible(false);
        dlg.SetGridX(set.Main.X);
        dlg.SetGridY(set.Main.Y);
        if (ExecDialog(dlg) != QDialog::Accepted)
            return;
        // Hands back just the two steps, with 0 for an axis whose box is off, instead of replacing
        // the whole set.
        Edit.SetSteps(i, dlg.GetGridX(), dlg.GetGridY());
    }
    fill(i);
}

void TFormSnap::DeleteSelected()
{
    const int i = ListBox->currentRow();
    if (i < 0)
        return;
    // Any answer but OK keeps the set. The row was read before the question, and fill then selects
    // the row that Delete answers.
    if (ShowMessageBox(MessageText("DeleteSelected"), "Korvelle", TMsgDlgType::Warning, mbOK | mbCancel, mrOk) != mrOk)
        return;
    fill(Edit.Delete(i));
}

// Called by the list's drop. The list is refilled only if Move answers true; otherwise the rows
// still match the data.
void TFormSnap::MoveLine(int From, int To)
{
    if (Edit.Move(From, To))
        fill(To);
}

bool EditGridSets(QWidget* Owner, TGridDataSets& Sets, const std::string& FileName)
{
    bool modified = false;
    {
        // The inner block makes the dialog's destructor, and with it the saving, run before the
        // function returns. Modified is copied out first because Edit goes with the dialog.
        TFormSnap dlg(Sets, FileName, Owner);
        ExecDialog(dlg);
        modified = dlg.Edit.Modified;
    }
    return modified;
}

}  // namespace kv
