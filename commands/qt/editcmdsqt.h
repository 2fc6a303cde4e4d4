// The main window's handlers of the Edit menu's clipboard, selection and area commands
// (commands/clipcmds.h, commands/selectcmds.h) and the Expand / Contract Selection dialog.
#pragma once

#include <functional>

#include "shell/qt/formlang.h"

class QLabel;
class QSpinBox;

namespace kv {

class TFormMain;

// Expand Selection / Contract Selection: the amount in pixels, 1 .. 1000; each mode keeps its
// last amount for the rest of the run.
class TFormExpandSelection : public TFormLang {
    Q_OBJECT
public:
    explicit TFormExpandSelection(QWidget* Parent = nullptr);
    void SetContract(bool Value);
    int GetPixels() const;
    void done(int Result) override;

    QLabel* LabelCap = nullptr;
    QSpinBox* SpinPixel = nullptr;

private:
    bool contract_ = false;
};

// The amount asked for (false: cancelled); the dialog above unless a test puts another in place.
using TExpandSelectionDialog = std::function<bool(bool Contract, int& Pixels)>;
TExpandSelectionDialog SetExpandSelectionDialog(TExpandSelectionDialog Dialog);

void InstallEditCommands(TFormMain& Form);

}  // namespace kv
