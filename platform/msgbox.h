// Every message box and question of the program goes through one interface. The window library
// installs its dialogs; without them, and whenever the program runs without a user (tests,
// KORVELLE_NONINTERACTIVE=1), a box writes its caption and text to stderr and takes its default
// answer, so nothing ever waits for a click that cannot come.
#pragma once

#include <string>

namespace kv {

enum class TMsgDlgType { Information, Warning, Error, Confirmation };

// Buttons of a box, combined with "|".
enum TMsgDlgButton : unsigned { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8 };
constexpr unsigned mbOKCancel = mbOK | mbCancel;
constexpr unsigned mbYesNo = mbYes | mbNo;
constexpr unsigned mbYesNoCancel = mbYes | mbNo | mbCancel;

// The answers (modal results).
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

struct TMessageBoxRequest {
    std::string Text;
    std::string Caption;
    TMsgDlgType Type = TMsgDlgType::Information;
    unsigned Buttons = mbOK;
    int Default = mrOk;  // the answer taken without a user
};

class TMessageBoxes {
public:
    virtual ~TMessageBoxes() = default;
    // Shows the box and returns the answer.
    virtual int Show(const TMessageBoxRequest& Request) = 0;
};

// Puts Boxes in use (null: none, answers without a user); returns the one set before.
TMessageBoxes* SetMessageBoxes(TMessageBoxes* Boxes);

// True when KORVELLE_NONINTERACTIVE is "1" or SetNonInteractive(true) was called.
bool IsNonInteractive();
void SetNonInteractive(bool Value);

// The answer without a user: "Caption: Text" on stderr, then Request.Default.
int AnswerWithoutUser(const TMessageBoxRequest& Request);

// How many boxes the installed dialogs have shown so far. A box shown during a mouse drag takes
// the button's release, so a window that sees this change ends its drag itself.
unsigned long MessageBoxesShown();

// Shows a box through the installed dialogs, or answers without a user.
int ShowMessageBox(const TMessageBoxRequest& Request);
int ShowMessageBox(const std::string& Text, const std::string& Caption, TMsgDlgType Type, unsigned Buttons,
                   int Default);
// An information box with OK.
void ShowInformation(const std::string& Text, const std::string& Caption);
// A warning box with OK.
void ShowWarning(const std::string& Text, const std::string& Caption);

}  // namespace kv
