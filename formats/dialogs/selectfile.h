// Two composite controls of the dialogs: TSelectFileEdit, an edit box with a small "..." button
// at its right end, and TSelectFileCombo, the same with a combo box. The button opens the
// program's open or save dialog (with the folder bookmarks; the picture kinds also with the
// preview), started from the control's text, filter and folder for relative names, and puts
// the chosen file into the text; the custom kind only raises OnCustomClick so that the owner
// chooses by itself.
#pragma once

#include <functional>
#include <string>

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace kv {

class TCustomOpenVaskDialog;

enum class TSelectFileEditType { etOpen, etSave, etOpenImg, etSaveImg, etCustom };

// What both controls share: the button, its dialog and the events.
class TSelectFileBase : public QWidget {
    Q_OBJECT
public:
    TSelectFileEditType EditType = TSelectFileEditType::etOpen;
    // The dialog's filter: pairs of description and pattern separated by "|".
    std::string Mask;
    // The folder relative names refer to.
    std::string InitDir;
    // Doubled backslashes in the text are read as one (the combo also doubles them in a chosen
    // name). Off in every use.
    bool UseEsc = false;

    virtual std::string GetText() const = 0;
    virtual void SetText(const std::string& Text) = 0;

    // Raised in the custom kind, in place of a dialog.
    std::function<void(QObject* Sender)> OnCustomClick;
    // After a file was chosen: may change the name or clear Accept to refuse it.
    std::function<void(QObject* Sender, std::string& FileName, bool& Accept)> OnSelected;
    // The inner control's text changed.
    std::function<void(QObject* Sender)> OnChange;
    // First when the button is pressed; clearing GoOn stops everything.
    std::function<void(QObject* Sender, bool& GoOn)> OnClicking;
    // Runs the prepared dialog; true when a file was chosen. Tests answer it in place of a user.
    std::function<bool(TCustomOpenVaskDialog& Dialog)> ExecDialog;

    // What pressing the button does.
    void ButtonClick();
    QToolButton* Button;

protected:
    explicit TSelectFileBase(QWidget* Parent);
    // Lays the inner control and the button out: the button 3 x |font height| div 2 wide, the
    // control in the rest, the height the inner control's.
    void LayoutControls();
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    virtual QWidget* Inner() const = 0;
    virtual void Chosen(const std::string& FileName) { SetText(FileName); }
};

class TSelectFileEdit : public TSelectFileBase {
    Q_OBJECT
public:
    explicit TSelectFileEdit(QWidget* Parent = nullptr);
    std::string GetText() const override;
    void SetText(const std::string& Text) override;
    bool GetReadOnly() const;
    void SetReadOnly(bool Value);

    QLineEdit* Edit;

protected:
    void changeEvent(QEvent* Event) override;
    QWidget* Inner() const override;

private:
    void UpdateColor();
};

class TSelectFileCombo : public TSelectFileBase {
    Q_OBJECT
public:
    explicit TSelectFileCombo(QWidget* Parent = nullptr);
    // Selects the item equal to Text when there is one, else sets the edit text.
    std::string GetText() const override;
    void SetText(const std::string& Text) override;
    void SetItemIndex(int Index);
    int GetItemIndex() const;
    void SetItems(const QStringList& Items);
    QStringList GetItems() const;
    // Drop-down (editable, the default) or drop-down list.
    void SetEditable(bool Value);
    void SetDropDownCount(int Value);
    // A double click steps to the item after the one equal to the text, cyclically.
    bool DblClickInc = false;
    // An item was clicked in the list.
    std::function<void(QObject* Sender)> OnListSelected;
    // The list is opened: it is widened to its widest item (+ 8 pixels).
    void DropDown();
    void StepItem();

    QComboBox* Combo;

protected:
    QWidget* Inner() const override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void Chosen(const std::string& FileName) override;
};

}  // namespace kv
