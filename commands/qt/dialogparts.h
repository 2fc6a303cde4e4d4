// Small parts the command dialogs are built of: a named push button, the row of dialog
// buttons at the bottom, right-aligned after the ones given first, and the modal run.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QSpinBox;
class QWidget;

namespace kv {

QPushButton* DialogButton(QWidget* Parent, const char* Name, const std::string& Text);
// The OK and Cancel buttons a dialog ends with, named as given: OK is the default button and
// accepts the dialog, Cancel rejects it.
std::pair<QPushButton*, QPushButton*> OkCancelButtons(QDialog* Dialog, const char* OkName = "btnOk",
                                                      const char* CancelName = "btnCancel");
// A numeric edit of Low .. High showing Value.
QSpinBox* SpinEdit(QWidget* Parent, int Low, int High, int Value);
// Shows Dialog modally through the desktop and returns its result; without a user
// (IsNonInteractive) it is not shown and is answered at once with OK, as the message boxes take
// their default.
int ExecDialog(QDialog& Dialog);
// Leading widgets on the left, then a stretch, then the buttons.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Leading, std::initializer_list<QWidget*> Buttons);

// The dialog a handler shows, which a test replaces by its own: Get is the one in place, Set
// puts another in place and returns the one it replaces.
template <class F>
class TDialogSlot {
public:
    explicit TDialogSlot(F Default) : proc_(std::move(Default)) {}
    F& Get() { return proc_; }
    F Set(F Dialog)
    {
        F old = std::move(proc_);
        proc_ = std::move(Dialog);
        return old;
    }

private:
    F proc_;
};

}  // namespace kv
