// The one message-box interface and its answer without a user.
#include "platform/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

TMessageBoxes* boxes = nullptr;
// Once SetNonInteractive has run, with true or false, this outranks the environment for the rest
// of the process: no function here puts -1 back.
int forcedNonInteractive = -1;  // -1: as the environment says
unsigned long shown = 0;

}  // namespace

TMessageBoxes* SetMessageBoxes(TMessageBoxes* Boxes)
{
    TMessageBoxes* previous = boxes;
    boxes = Boxes;
    return previous;
}

bool IsNonInteractive()
{
    if (forcedNonInteractive >= 0)
        return forcedNonInteractive != 0;
    // Read anew on each call while nothing is forced, so a change of the variable counts from the
    // next box on. Just the text "1" counts; "true" or "01" does not.
    const char* v = std::getenv("KORVELLE_NONINTERACTIVE");
    return v && std::strcmp(v, "1") == 0;
}

void SetNonInteractive(bool Value) { forcedNonInteractive = Value ? 1 : 0; }

int AnswerWithoutUser(const TMessageBoxRequest& Request)
{
    std::fprintf(stderr, "%s: %s\n", Request.Caption.c_str(), Request.Text.c_str());
    std::fflush(stderr);
    return Request.Default;
}

int ShowMessageBox(const TMessageBoxRequest& Request)
{
    if (!boxes || IsNonInteractive())
        return AnswerWithoutUser(Request);
    // Counted before Show, so code that runs while the box is open already sees the new number.
    // Boxes answered without a user leave the count as it is.
    ++shown;
    return boxes->Show(Request);
}

unsigned long MessageBoxesShown() { return shown; }

int ShowMessageBox(const std::string& Text, const std::string& Caption, TMsgDlgType Type, unsigned Buttons,
                   int Default)
{
    TMessageBoxRequest r;
    r.Text = Text;
    r.Caption = Caption;
    r.Type = Type;
    r.Buttons = Buttons;
    r.Default = Default;
    return ShowMessageBox(r);
}

void ShowInformation(const std::string& Text, const std::string& Caption)
{
    ShowMessageBox(Text, Caption, TMsgDlgType::Information, mbOK, mrOk);
}

void ShowWarning(const std::string& Text, const std::string& Caption)
{
    ShowMessageBox(Text, Caption, TMsgDlgType::Warning, mbOK, mrOk);
}

}  // namespace kv
