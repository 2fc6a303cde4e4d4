// The file-selecting edit and combo controls.
#include "formats/dialogs/selectfile.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <memory>

#include "formats/dialogs/openvasks.h"
#include "formats/openvaskrules.h"
#include "formats/selectfilerules.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// The combo's own list opening widens the list to its widest item.
class TInnerCombo : public QComboBox {
public:
    explicit TInnerCombo(QWidget* Parent) : QComboBox(Parent) {}
    // The width is measured at each opening, so it follows changed items and fonts. It must be set
    // before the base call, which sizes and shows the list. With a widest text of 200 pixels the
    // list gets at least 208.
    void showPopup() override
    {
        int w = 0;
        for (int i = 0; i < count(); ++i)
            w = std::max(w, fontMetrics().horizontalAdvance(itemText(i)));
        if (w > 0)
            view()->setMinimumWidth(w + 8);
        QComboBox::showPopup();
    }
};

}  // namespace

// ---- Both ----

TSelectFileBase::TSelectFileBase(QWidget* Parent) : QWidget(Parent)
{
    Button = new QToolButton(this);
    Button->setObjectName("Button");
    Button->setText("...");
    // The button can be reached by Tab, but a click on it leaves the focus where it was.
    Button->setFocusPolicy(Qt::TabFocus);
    connect(Button, &QToolButton::clicked, this, &TSelectFileBase::ButtonClick);
}

// Gives the inner control all the width except the button's at the right edge. The derived
// constructors call this once their control exists; until then there is nothing to place.
void TSelectFileBase::LayoutControls()
{
    QWidget* inner = Inner();
    if (!inner)
        return;
    const int h = inner->sizeHint().height();
    // Fixing the height can cause a resize event, which leads back here; the comparison ends that
    // round, because the height then already fits.
    if (height() != h)
        setFixedHeight(h);
    // The button is one and a half font heights wide: a height of 16 gives 24, so a widget of 200
    // leaves 176 for the inner control. The limits at 0 below cover a widget narrower than the
    // button.
    const int bw = 3 * std::abs(fontMetrics().height()) / 2;
    inner->setGeometry(0, 0, std::max(0, width() - bw), h);
    Button->setGeometry(std::max(0, width() - bw), 0, bw, h);
}

void TSelectFileBase::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    LayoutControls();
}

void TSelectFileBase::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::FontChange)
        LayoutControls();
}

// Runs one selection from click to new text. OnClicking can stop it before anything opens, and
// OnSelected can refuse the chosen name; only a name that passes both reaches Chosen. Cancelling
// or an empty name leaves the text as it was.
void TSelectFileBase::ButtonClick()
{
    bool goOn = true;
    if (OnClicking)
        OnClicking(this, goOn);
    if (!goOn)
        return;
    // The custom type shows no dialog and never calls Chosen, so its handler has to set the text
    // itself.
    if (EditType == TSelectFileEditType::etCustom) {
        if (OnCustomClick)
            OnCustomClick(this);
        return;
    }
    QWidget* owner = window();
    // The dialog has a parent, but the pointer frees it on each way out, so dialogs do not pile up
    // under the window with every click.
    std::unique_ptr<TCustomOpenVaskDialog> dialog;
    switch (EditType) {
    case TSelectFileEditType::etOpen:
        dialog = std::make_unique<TMvOpenDialog>(owner, Mask);
        break;
    case TSelectFileEditType::etSave:
        // The default extension comes from the first entry of the filter.
        dialog = std::make_unique<TMvSaveDialog>(owner, Mask, FilterDefaultExt({GetFilterMask(Mask, 0)}));
        break;
    case TSelectFileEditType::etOpenImg:
        dialog = std::make_unique<TOpenVaskDialog>(owner, Mask);
        break;
    case TSelectFileEditType::etSaveImg:
        // Saving an image uses the preview dialog in save mode, not TSaveVaskDialog, so no options
        // of the file type are offered.
        dialog = std::make_unique<TOpenVaskDialog>(owner, Mask, true);
        break;
    case TSelectFileEditType::etCustom:
        return;
    }
    const TSelectFileStart start = SelectFileStart(InitDir, GetText(), UseEsc);
    // The folder is entered before the file is selected, because a name without a path is looked
    // up in the dialog's current folder.
    if (!start.Folder.empty())
        dialog->setDirectory(Q(start.Folder));
    if (!start.FileName.empty())
        dialog->selectFile(Q(start.FileName));
    // A set ExecDialog replaces the modal run and decides by its result whether a file was chosen.
    const bool chosen = ExecDialog ? ExecDialog(*dialog) : dialog->exec() == QDialog::Accepted;
    if (!chosen)
        return;
    std::string name = dialog->GetFileName();
    if (name.empty())
        return;
    bool accept = true;
    if (OnSelected)
        OnSelected(this, name, accept);
    if (accept)
        Chosen(name);
}

// ---- The edit ----

TSelectFileEdit::TSelectFileEdit(QWidget* Parent) : TSelectFileBase(Parent)
{
    Edit = new QLineEdit(this);
    Edit->setObjectName("Edit");
    setFocusProxy(Edit);
    // Signals for typed text and for SetText alike, so OnChange also runs when code changes the
    // text.
    connect(Edit, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
    // The base class made the button before the edit, which would otherwise lie above it.
    Button->raise();
    LayoutControls();
    UpdateColor();
}

std::string TSelectFileEdit::GetText() const { return Edit->text().toStdString(); }

void TSelectFileEdit::SetText(const std::string& Text) { Edit->setText(Q(Text)); }

bool TSelectFileEdit::GetReadOnly() const { return Edit->isReadOnly(); }

void TSelectFileEdit::SetReadOnly(bool Value) { Edit->setReadOnly(Value); }

QWidget* TSelectFileEdit::Inner() const { return Edit; }

void TSelectFileEdit::changeEvent(QEvent* Event)
{
    TSelectFileBase::changeEvent(Event);
    if (Event->type() == QEvent::EnabledChange)
        UpdateColor();
}

// The box in the window colour while enabled, in the button face colour while not.
void TSelectFileEdit::UpdateColor()
{
    QPalette p = Edit->palette();
    // The colour is read from this widget's palette, not the edit's, whose base colour an earlier
    // call has overwritten; enabling could not bring it back from there.
    p.setColor(QPalette::Base, palette().color(isEnabled() ? QPalette::Base : QPalette::Button));
    Edit->setPalette(p);
}

// ---- The combo ----

TSelectFileCombo::TSelectFileCombo(QWidget* Parent) : TSelectFileBase(Parent)
{
    Combo = new TInnerCombo(this);
    Combo->setObjectName("Combo");
    Combo->setEditable(true);
    // Enter in the box does not add the typed text to the list; the items change only through
    // code.
    Combo->setInsertPolicy(QComboBox::NoInsert);
    setFocusProxy(Combo);
    connect(Combo, &QComboBox::currentTextChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
    connect(Combo, &QComboBox::activated, this, [this] {
        if (OnListSelected)
            OnListSelected(this);
    });
    Combo->installEventFilter(this);
    // In an editable combo the line edit receives the clicks and keys itself, so a filter on the
    // combo alone would miss them.
    if (Combo->lineEdit())
        Combo->lineEdit()->installEventFilter(this);
    Button->raise();
    LayoutControls();
}

std::string TSelectFileCombo::GetText() const { return Combo->currentText().toStdString(); }

void TSelectFileCombo::SetText(const std::string& Text)
{
    // A listed text is selected as an item, so that GetItemIndex agrees with it. An unlisted one
    // goes into the edit and leaves the index alone, or clears the selection when the combo is not
    // editable.
    const int i = Combo->findText(Q(Text), Qt::MatchExactly);
    if (i >= 0)
        Combo->setCurrentIndex(i);
    else if (Combo->isEditable())
        Combo->setEditText(Q(Text));
    else
        Combo->setCurrentIndex(-1);
}

void TSelectFileCombo::SetItemIndex(int Index) { Combo->setCurrentIndex(Index); }

int TSelectFileCombo::GetItemIndex() const { return Combo->currentIndex(); }

void TSelectFileCombo::SetItems(const QStringList& Items)
{
    // Clearing the list also empties the text, so it is saved first. If the combo is not editable,
    // it survives only when the new items contain it.
    const QString text = Combo->currentText();
    Combo->clear();
    Combo->addItems(Items);
    SetText(text.toStdString());
}

QStringList TSelectFileCombo::GetItems() const
{
    QStringList items;
    for (int i = 0; i < Combo->count(); ++i)
        items << Combo->itemText(i);
    return items;
}

void TSelectFileCombo::SetEditable(bool Value)
{
    const QString text = Combo->currentText();
    Combo->setEditable(Value);
    // Making the combo editable creates a new line edit, which needs the filter again.
    if (Value && Combo->lineEdit())
        Combo->lineEdit()->installEventFilter(this);
    SetText(text.toStdString());
    LayoutControls();
}

void TSelectFileCombo::SetDropDownCount(int Value) { Combo->setMaxVisibleItems(std::max(1, Value)); }

void TSelectFileCombo::DropDown() { Combo->showPopup(); }

void TSelectFileCombo::StepItem()
{
    if (!DblClickInc || Combo->count() == 0)
        return;
    // The position is found by the text, since typed text can differ from the current item. With
    // three items the last leads to (2 + 1) % 3 = 0, the first; an unlisted text also leads to the
    // first.
    const int i = Combo->findText(Combo->currentText(), Qt::MatchExactly);
    Combo->setCurrentIndex(i < 0 ? 0 : (i + 1) % Combo->count());
    if (OnChange)
        OnChange(this);
}

QWidget* TSelectFileCombo::Inner() const { return Combo; }

bool TSelectFileCombo::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::MouseButtonDblClick && DblClickInc && Combo->count() > 0) {
        StepItem();
        // The double click is consumed, so the line edit does not select a word as well.
        return true;
    }
    // Plain Down opens the list instead of stepping to the next item; with a modifier the key
    // keeps its usual effect.
    if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Down &&
        static_cast<QKeyEvent*>(Event)->modifiers() == Qt::NoModifier) {
        DropDown();
        return true;
    }
    return TSelectFileBase::eventFilter(Watched, Event);
}

// The same UseEsc is given to SelectFileStart, so the next click reads the text in the form
// written here.
void TSelectFileCombo::Chosen(const std::string& FileName) { SetText(UseEsc ? EscapeBackslashes(FileName) : FileName); }

}  // namespace kv
