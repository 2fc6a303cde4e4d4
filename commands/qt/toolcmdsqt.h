// The tool bar's document switches (Antialias, Transparent) and the tool option dialogs: the
// tolerance of flood fill, magic wand and select by colour (TFormFill), and the stabiliser of
// the pen and the colour replacer.
#pragma once

#include <functional>

#include <QPoint>

#include "shell/qt/formlang.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace kv {

class TFormMain;
class TMainDrawState;

class TFormFill : public TFormLang {
    Q_OBJECT
public:
    explicit TFormFill(QWidget* Parent = nullptr);
    int GetTolerance() const;
    // Kept to 0 .. 100.
    void SetTolerance(int Value);

    QLabel* LabelTr;
    QSpinBox* Edit1;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;
};


// Installs the switches and option commands on the main window.
void InstallToolCommands(TFormMain& Form, TMainDrawState& State);

}  // namespace kv
