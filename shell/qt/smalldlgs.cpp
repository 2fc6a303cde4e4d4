// Small dialogs and controls several commands share.
#include "shell/qt/smalldlgs.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

}  // namespace

// ---- Confirmation ----

TFormConfirm::TFormConfirm(QWidget* Parent) : TFormLang(Parent)
{
    setWindowTitle(Q(LangText("Common", "Confirmation")));
    LabelMes = new QLabel(this);
    CheckBox = new QCheckBox(this);
    btnOk = new QPushButton("OK", this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(Q(LangText("Common", "Cancel")), this);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    LabelMes->move(12, 12);
    // Only x matters here: LayoutControls keeps it and works out y from the label's height.
    CheckBox->move(12, 0);
}

// Sizes each control to its text, then stacks them from the label down, with the buttons flush
// right. With a 200x16 label, a 150x20 check box and two 80x24 buttons, w is 164 and client is
// max(224, 188, 174) = 224. The check box goes to y 40, OK to (48, 76) and Cancel to (132, 76),
// and the dialog becomes 224x120. The size is fixed, so this must run again after a text changes.
void TFormConfirm::LayoutControls()
{
    LabelMes->adjustSize();
    CheckBox->adjustSize();
    btnOk->adjustSize();
    btnCancel->adjustSize();
    const int labelLeft = LabelMes->x();
    const int w = btnOk->width() + btnCancel->width() + 4;
    const int client = std::max({labelLeft * 2 + LabelMes->width(), labelLeft * 2 + w, CheckBox->x() * 2 + CheckBox->width()});
    CheckBox->move(CheckBox->x(), LabelMes->y() + LabelMes->height() + 12);
    btnOk->move(client - labelLeft - w, CheckBox->y() + CheckBox->height() + 16);
    btnCancel->move(btnOk->x() + btnOk->width() + 4, btnOk->y());
    setFixedSize(client, btnCancel->y() + btnCancel->height() + 20);
}

int ShowConfirm(const std::string& Message, const std::string& CheckCaption, bool& Checked)
{
    if (IsNonInteractive())
        return AnswerWithoutUser(TMessageBoxRequest{Message, LangText("Common", "Confirmation"), TMsgDlgType::Confirmation,
                                                    mbOKCancel, mrOk});
    TFormConfirm form(QApplication::activeWindow());
    form.LabelMes->setText(Q(Message));
    form.CheckBox->setText(Q(CheckCaption));
    form.CheckBox->setChecked(Checked);
    form.LayoutControls();
    const int result = form.exec();
    Checked = form.CheckBox->isChecked();
    // Escape and the window's close button end exec() with 0, which counts as Cancel here.
    return result == 1 ? 1 : 2;
}

// ---- Pen options ----

TFormPenOpt::TFormPenOpt(QWidget* Parent) : QDialog(Parent)
{
    GroupSense = new QGroupBox(Q(LangText("Pen", "Sensitivity")), this);
    CheckDesense = new QCheckBox(Q(LangText("Pen", "Desensitize")), GroupSense);
    CheckRelease = new QCheckBox(Q(LangText("Pen", "ExceptWhenMouseButtonIsReleased")), GroupSense);
    auto* group = new QVBoxLayout(GroupSense);
    group->addWidget(CheckDesense);
    group->addWidget(CheckRelease);
    BtnOk = new QPushButton(Q(LangText("Common", "Ok")), this);
    BtnOk->setDefault(true);
    btnCancel = new QPushButton(Q(LangText("Common", "Cancel")), this);
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(CheckDesense, &QCheckBox::toggled, this, [this] { CheckDesenseClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(GroupSense);
    main->addLayout(buttons);
    // toggled fires only on a change, so the starting state has to be applied by hand: both boxes
    // are clear and the release box is disabled.
    CheckDesenseClick();
}

void TFormPenOpt::CheckDesenseClick() { CheckRelease->setEnabled(CheckDesense->isChecked()); }

bool TFormPenOpt::GetDesensitize() const { return CheckDesense->isChecked(); }

void TFormPenOpt::SetDesensitize(bool Value)
{
    CheckDesense->setChecked(Value);
    // setChecked emits nothing when the state stays the same, so the release box is brought in
    // line here in either case. SetExceptReleased relies on that state.
    CheckDesenseClick();
}

// Clearing the desensitize box disables the release box but leaves its tick, so the tick alone is
// not enough to answer from.
bool TFormPenOpt::GetExceptReleased() const { return CheckRelease->isEnabled() && CheckRelease->isChecked(); }

void TFormPenOpt::SetExceptReleased(bool Value)
{
    if (CheckRelease->isEnabled())
        CheckRelease->setChecked(Value);
}

// ---- Folder bookmarks ----

TFormDelFolder::TFormDelFolder(const std::string& Text, QWidget* Parent) : TFormLang(Parent)
{
    setWindowTitle(Q(kv::LangText("Bookmarks", "Caption")));
    LabelList = new QLabel(Q(LangCaption("Common", "List", "List", 'L')), this);
    ListView = new QListWidget(this);
    LabelList->setBuddy(ListView);
    actDel = new QAction(Q(LangCaption("Common", "Delete", "Delete", 'D')), this);
    actClr = new QAction(Q(LangCaption("Common", "Clear", "Clear", 'C') + "..."), this);
    actUp = new QAction(Q(LangCaption("Common", "MoveUp", "MoveUp", 'U')), this);
    actDown = new QAction(Q(LangCaption("Common", "MoveDown", "MoveDown", 'O')), this);
    actSort = new QAction(Q(LangCaption("Common", "Sort", "Sort", 'S')), this);
    auto* buttons = new QVBoxLayout;
    // Each button takes its text and enabled state from its action, so UpdateActions only has to
    // touch the actions.
    for (QAction* a : {actDel, actClr, actUp, actDown, actSort}) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(ListView, 1);
    row->addLayout(buttons);
    auto* main = new QVBoxLayout(this);
    main->addWidget(LabelList);
    main->addLayout(row);
    // One row per non-empty line.
    size_t i = 0;
    // Cuts at LF and drops one CR before it, so "A\r\n\r\nB" gives the rows A and B. A last line
    // without LF ends at Text.size(), and i = j + 1 then stops the loop.
    while (i < Text.size()) {
        size_t j = Text.find('\n', i);
        if (j == std::string::npos)
            j = Text.size();
        std::string line = Text.substr(i, j - i);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            ListView->addItem(Q(line));
        i = j + 1;
    }
    connect(actDel, &QAction::triggered, this, [this] {
        const int r = ListView->currentRow();
        if (r < 0)
            return;
        // takeItem hands the item's ownership to the caller, so it is deleted here. The row that
        // moves into its place is selected, or the new last row if the last one went: deleting row
        // 4 of 5 selects row 3.
        delete ListView->takeItem(r);
        if (ListView->count() > 0)
            ListView->setCurrentRow(std::min(r, ListView->count() - 1));
        UpdateActions();
    });
    connect(actClr, &QAction::triggered, this, [this] {
        // Cancel is the default answer, so the list is emptied only on an explicit OK.
        if (ShowMessageBox(kv::LangText("Message", "ClearItems"), "Korvelle", TMsgDlgType::Warning, mbOKCancel, mrCancel) == mrOk)
            ListView->clear();
        UpdateActions();
    });
    connect(actUp, &QAction::triggered, this, [this] { Move(-1); });
    connect(actDown, &QAction::triggered, this, [this] { Move(1); });
    connect(actSort, &QAction::triggered, this, [this] {
        ListView->sortItems();
        // Sorting can carry the current item to another row, which changes whether it can move up
        // or down.
        UpdateActions();
    });
    connect(ListView, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

// Swaps the texts of the current row and its neighbour, leaving the items where they are, then
// makes the neighbour's row current so that the selection follows the text. From row 2 a Step of
// -1 swaps rows 2 and 1 and selects 1. A step past either end, or with no current row, does
// nothing. The change of current row brings UpdateActions through its signal.
void TFormDelFolder::Move(int Step)
{
    const int r = ListView->currentRow();
    const int other = r + Step;
    if (r < 0 || other < 0 || other >= ListView->count())
        return;
    const QString a = ListView->item(r)->text();
    ListView->item(r)->setText(ListView->item(other)->text());
    ListView->item(other)->setText(a);
    ListView->setCurrentRow(other);
}

// currentRow() is -1 when nothing is current, which turns off deleting and both moves. With three
// rows and row 0 current, moving down is allowed and moving up is not.
void TFormDelFolder::UpdateActions()
{
    const int r = ListView->currentRow();
    const int n = ListView->count();
    actDel->setEnabled(r >= 0);
    actClr->setEnabled(n > 0);
    actUp->setEnabled(r > 0);
    actDown->setEnabled(r >= 0 && r < n - 1);
    actSort->setEnabled(n >= 2);
}

// The separator goes between rows only, so the text has no trailing line break and an empty list
// gives an empty string. The constructor turns the result back into the same rows.
std::string TFormDelFolder::GetText() const
{
    std::string text;
    for (int i = 0; i < ListView->count(); ++i) {
        if (i > 0)
            text += "\r\n";
        text += ListView->item(i)->text().toStdString();
    }
    return text;
}

void TFormDelFolder::closeEvent(QCloseEvent* Event)
{
    FavFolderText = GetText();
    TFormLang::closeEvent(Event);
}

void EditFolderBookmarks(QWidget* Owner)
{
    TFormDelFolder form(FavFolderText, Owner);
    if (IsNonInteractive()) {
        // Without a user the dialog is not shown, but the text still passes through the form:
        // empty lines are dropped and line ends become CR LF.
        FavFolderText = form.GetText();
        return;
    }
    form.exec();
    // Leaving by Escape hides the dialog without a close event, so the rows are stored here for
    // every way out. There is no way to discard the edits.
    FavFolderText = form.GetText();
}

// ---- Font preset name ----

TFormFontPreset::TFormFontPreset(QWidget* Parent) : TFormLang(Parent)
{
    setWindowTitle(Q(LangText("Common", "Preset")));
    auto* label = new QLabel(Q(LangCaption("Common", "Name", "Name", 'N', true)), this);
    EditName = new QLineEdit(this);
    label->setBuddy(EditName);
    auto* group = new QGroupBox(Q(LangText("Common", "Option")), this);
    CheckText = new QCheckBox(Q(LangText("FontPreset", "IncludeText")), group);
    CheckColor = new QCheckBox(Q(LangText("FontPreset", "IncludeColor")), group);
    auto* g = new QVBoxLayout(group);
    g->addWidget(CheckText);
    g->addWidget(CheckColor);
    auto* ok = new QPushButton(Q(LangText("Common", "Ok")), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(Q(LangText("Common", "Cancel")), this);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    auto* name = new QHBoxLayout;
    name->addWidget(label);
    name->addWidget(EditName, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* main = new QVBoxLayout(this);
    main->addLayout(name);
    main->addWidget(group);
    main->addLayout(buttons);
}

// The buttons end the dialog through this override, so the check sits in one place for OK. Other
// results pass straight to the base class, so cancelling works with an empty name. A name of
// spaces counts as filled, since the text is not trimmed.
void TFormFontPreset::done(int Result)
{
    if (Result == 1 && EditName->text().isEmpty()) {
        ShowInformation(Format(LangText("Message", "SpecifySome").c_str(), LangText("Common", "Name").c_str()), "Korvelle");
        return;
    }
    TFormLang::done(Result);
}

// ---- Thumbnail combo ----

namespace {

// The rows of the drop-down list: each shows its item's image as the closed box does.
class TThumbDelegate : public QStyledItemDelegate {
public:
    explicit TThumbDelegate(TThumbCombo& Combo) : QStyledItemDelegate(&Combo), combo_(Combo) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        QStyledItemDelegate::paint(Painter, Option, Index);  // the row's background and focus
        // Asks the combo at paint time, so a change of colours or images shows in the list without
        // the delegate keeping a copy.
        const QImage shown = combo_.ShownImage(Index.row());
        if (!shown.isNull())
            Painter->drawImage(TThumbCombo::ThumbRect(Option.rect.adjusted(2, 2, -2, -2), shown.size(),
                                                      combo_.GetItemHeight()),
                               shown);
    }
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        // The extra 4 matches the 2 pixel inset at top and bottom in paint: an item height of 16
        // gives a row of 20, which leaves 16 for the image.
        return QSize(QStyledItemDelegate::sizeHint(Option, Index).width(), combo_.GetItemHeight() + 4);
    }

private:
    // The delegate is the combo's child, so the combo outlives this reference.
    TThumbCombo& combo_;
};

}  // namespace

TThumbCombo::TThumbCombo(QWidget* Parent) : QComboBox(Parent) { setFixedWidth(32); }

void TThumbCombo::showPopup()
{
    // The list and its rows' delegate are made when the list first opens: a closed box paints
    // its image itself.
    if (!delegateSet_) {
        setItemDelegate(new TThumbDelegate(*this));
        delegateSet_ = true;
    }
    QComboBox::showPopup();
}

// Works on a copy: writing pixels detaches it from the stored image, so images_ keeps its original
// colours. A stored null image comes back null, and both painters skip it.
QImage TThumbCombo::ShownImage(int Index) const
{
    if (Index < 0 || Index >= images_.size())
        return {};
    const QImage& img = images_[Index];
    if (!useColor_)
        return img;
    QImage shown = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            shown.setPixelColor(x, y, (shown.pixel(x, y) & 0xFFFFFF) != 0 ? firstColor_ : secondColor_);
    return shown;
}

void TThumbCombo::SetImages(const QVector<QImage>& Images)
{
    // Replaced before clear(), so a repaint caused by the item changes already looks in the new
    // images.
    images_ = Images;
    clear();
    if (images_.isEmpty())
        return;
    // The first image sets the height for all rows and overrides an earlier SetItemHeight, so a
    // caller who wants another height sets it after the images.
    itemHeight_ = images_.front().height();
    for (int i = 0; i < images_.size(); ++i)
        addItem(QString());
    update();
}

void TThumbCombo::SetItemHeight(int Value)
{
    // Keeps the height at 1 or more, whatever is passed in.
    itemHeight_ = std::max(1, Value);
    update();
}

void TThumbCombo::SetFirstColor(QColor Color)
{
    firstColor_ = Color;
    update();
}

void TThumbCombo::SetSecondColor(QColor Color)
{
    secondColor_ = Color;
    update();
}

void TThumbCombo::SetUseColor(bool Value)
{
    useColor_ = Value;
    update();
}

QImage TThumbCombo::GetBitmap() const
{
    const int i = currentIndex();
    return i >= 0 && i < images_.size() ? images_[i] : QImage();
}

QImage TThumbCombo::GetColoredBitmap() const
{
    // With nothing selected GetBitmap gives a null image, which stays null through the conversion
    // and is returned as such below.
    const QImage src = GetBitmap().convertToFormat(QImage::Format_RGB32);
    if (src.isNull())
        return {};
    QImage out(src.size(), QImage::Format_RGB888);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            out.setPixelColor(x, y, qBlue(src.pixel(x, y)) != 0 ? firstColor_ : secondColor_);
    return out;
}

// Scales by whole factors only, so pixels stay square. An 8x8 image with ItemHeight 16 in an item
// at (2, 2) of 28x18 gets f = 2 and is placed at (8, 3) as 16x16. An image taller than ItemHeight
// would divide to 0 and is kept at factor 1; its top is then held at the item's top and the rest
// runs over below. The height test avoids dividing by zero for an empty image.
QRect TThumbCombo::ThumbRect(const QRect& Item, const QSize& Image, int ItemHeight)
{
    const int f = Image.height() > 0 ? std::max(1, ItemHeight / Image.height()) : 1;
    const int w = Image.width() * f, h = Image.height() * f;
    const int left = Item.left() + (Item.width() - w) / 2;
    const int top = std::max(Item.top(), Item.top() + (Item.height() - h) / 2);
    return QRect(left, top, w, h);
}

void TThumbCombo::paintEvent(QPaintEvent* Event)
{
    // The base class draws the frame and arrow first; the thumbnail goes on top, with the same
    // inset as the list rows.
    QComboBox::paintEvent(Event);
    const QImage shown = ShownImage(currentIndex());
    if (shown.isNull())
        return;
    QPainter p(this);
    const QRect item = rect().adjusted(2, 2, -2, -2);
    p.drawImage(ThumbRect(item, shown.size(), itemHeight_), shown);
}

// ---- Pop-up panel ----

TPopupPanel::TPopupPanel(QWidget* Parent) : QFrame(Parent) { setVisible(false); }

TPopupPanel::~TPopupPanel()
{
    if (form_) {
        form_->removeEventFilter(this);
        // While popped up the panel is a child of form_, and deleting form_ would delete the panel
        // a second time. It is moved out first.
        if (poppedUp_)
            setParent(oldParent_);
        delete form_;
    }
}

// Builds the window if there is none, fits it to the panel, then moves the panel into it. The
// parent is noted before setParent so that ClosePopup can put the panel back.
void TPopupPanel::Popup(int X, int Y)
{
    if (!form_) {
        form_ = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        form_->setAttribute(Qt::WA_DeleteOnClose, false);
        form_->installEventFilter(this);
    }
    // The panel would take its inherited font from the new parent, so the window is given the
    // panel's present font first.
    form_->setFont(font());
    form_->resize(size());
    form_->move(X, Y);
    oldParent_ = parentWidget();
    setParent(form_);
    move(0, 0);
    // setParent hides a widget, so the panel has to be shown again inside the window.
    setVisible(true);
    poppedUp_ = true;
    // Cleared at each opening, so a caller who wants the panel to stay sets KeepOpen after Popup.
    KeepOpen = false;
    form_->show();
}

// The flag is cleared first, so a nested call returns at once. The panel leaves the window before
// the window is freed, since it would be destroyed with it as a child.
void TPopupPanel::ClosePopup()
{
    if (KeepOpen || !poppedUp_)
        return;
    poppedUp_ = false;
    setVisible(false);
    setParent(oldParent_);
    QWidget* sender = form_;
    // Without this, hide() below would send a Hide event back into eventFilter.
    form_->removeEventFilter(this);
    form_->hide();
    // Runs while the window still exists, so the handler may use the pointer it gets.
    if (OnExit)
        OnExit(sender);
    // This can be running inside an event of form_ itself, so the window is freed only once
    // control is back in the event loop. The next Popup makes a new one.
    form_->deleteLater();
    form_ = nullptr;
}

void TPopupPanel::resizeEvent(QResizeEvent* Event)
{
    QFrame::resizeEvent(Event);
    // Makes the window follow when the panel changes size while popped up.
    if (form_ && poppedUp_)
        form_->resize(size());
}

bool TPopupPanel::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == form_ && (Event->type() == QEvent::WindowDeactivate || Event->type() == QEvent::Hide)) {
        if (KeepOpen && Event->type() == QEvent::Hide)
            return false;
        ClosePopup();
    }
    // The window still gets the event: this filter watches it and does not consume it.
    return QFrame::eventFilter(Watched, Event);
}

}  // namespace kv
