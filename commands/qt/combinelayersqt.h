// Layer > Combine Visible and Layer > Combine Down in the main window, with the small dialog
// that asks whether to keep the original layers and whether to make an alpha channel.
#pragma once

#include "shell/qt/formlang.h"

class QCheckBox;
class QPushButton;

namespace kv {

class TFormMain;
class TMainPanels;

class TFormCombine : public TFormLang {
    Q_OBJECT
public:
    explicit TFormCombine(QWidget* Parent = nullptr);
    bool GetDeleteOriginals() const;
    bool GetMakeAlpha() const;
    void SetMakeAlpha(bool Value);
    // Disabling also unchecks.
    void SetMakeAlphaEnabled(bool Value);

    QCheckBox* CheckDelete;
    QCheckBox* CheckAlpha;
    QPushButton* btnok;
    QPushButton* btnCancel;
};

// Installs the two commands' handlers, which work on the window the panels show.
void InstallCombineCommands(TFormMain& Form, TMainPanels& Panels);

}  // namespace kv
