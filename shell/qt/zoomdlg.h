// The zoom list editor: TFormZoom edits the settings' ZoomList in place (there is nothing to
// cancel: every change is made at once), one line per magnification; TFormAddZoom asks for
// one magnification, accepting only the allowed steps.
#pragma once

#include <functional>
#include <vector>

#include "shell/qt/formlang.h"

class QAction;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kv {

class TFormAddZoom : public TFormLang {
    Q_OBJECT
public:
    explicit TFormAddZoom(QWidget* Parent = nullptr);
    int GetValue() const;
    void SetValue(int Value);
    // OK only for an allowed step.
    void actOkUpdate();

    QLabel* LabelX;
    QSpinBox* SpinX;
    QAction* actOk;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

class TFormZoom : public TFormLang {
    Q_OBJECT
public:
    explicit TFormZoom(QWidget* Parent = nullptr);
    // One line "N%" per ZoomList entry.
    void RefillList();
    // The commands' enabled states from the selection.
    void UpdateActions();
    // The commands (a test may answer the value dialog through ValueHook).
    void Add();
    void Edit();
    void Delete();
    void MoveUp();
    void MoveDown();
    void Reset();
    void Clear();
    // Asks for a value as TFormAddZoom does; false on Cancel. Tests set it to answer.
    std::function<bool(int& Value)> AskValue;

    QListWidget* ListBox;
    QAction* actAdd;
    QAction* actEdit;
    QAction* actDelete;
    QAction* actMoveUp;
    QAction* actMoveDown;
    QPushButton* btnReset;
    QPushButton* btnClr;
    QPushButton* btnOk;
    QToolButton* btnMoveUp;
    QToolButton* btnMoveDown;

private:
    std::vector<bool> Selection() const;
    void Select(const std::vector<bool>& Selected, int Current);
};

// Shows the editor over Owner (modal).
void ExecuteZoomSetup(QWidget* Owner);

}  // namespace kv
