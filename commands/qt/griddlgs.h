// The custom-grid dialogs: the list of grid sets (TFormSnap), the simple grid of a cell size or
// a number of cells (TFormAddSnap) and the advanced grid set (TFormAddSnapEx).
#pragma once

#include <functional>
#include <string>

#include "commands/gridcmds.h"
#include "document/griddata.h"
#include "shell/qt/formlang.h"

class QAction;
class QImage;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace kv {

class TGridDataSets;

// The divided numbers of the simple dialog's last OK while the program runs (0: not used).
extern int LastDividedX, LastDividedY;

class TFormAddSnap : public TFormLang {
    Q_OBJECT
public:
    explicit TFormAddSnap(QWidget* Parent = nullptr);
    void SetGridX(int Value);
    void SetGridY(int Value);
    // The size (Grid Size page) or the number (Divided Number page) of that axis; 0 when its
    // Visible box is off.
    int GetGridX() const;
    int GetGridY() const;
    void SetDividedPageVisible(bool Value);
    bool IsDividedMode() const;
    int GetDividedX() const;
    int GetDividedY() const;
    void done(int Result) override;

    QTabWidget* PageControl;
    QCheckBox* CheckSizeX;
    QCheckBox* CheckSizeY;
    QSpinBox* SpinSizeX;
    QSpinBox* SpinSizeY;
    QCheckBox* CheckNumX;
    QCheckBox* CheckNumY;
    QSpinBox* SpinNumX;
    QSpinBox* SpinNumY;

private:
    QWidget* tabNum_;
    QLabel* labels_[4];
};

class TFormAddSnapEx : public TFormLang {
    Q_OBJECT
public:
    explicit TFormAddSnapEx(QWidget* Parent = nullptr);
    // Copies Set (when given) into the working set and shows it.
    void SetGridDataSet(const TGridDataSet* Set);
    // The working set, read after OK.
    TGridDataSet GridDataSet;
    // The further grid being edited.
    TGridData OtherGrid;
    void done(int Result) override;

    // The further grids' buttons.
    void AddOther();
    void ReplaceOther();
    void DeleteOther();
    void SelectOther(int Index);
    void MoveOther(int From, int To);
    // The colour of a button: Which 0, 1 main colour 1, 2; 2, 3 other colour 1, 2. -1 transparent.
    void SetColor(int Which, int32_t Color);

    QCheckBox* CheckName;
    QLineEdit* EditName;
    QGroupBox* GroupMain;
    QSpinBox* SpinMainX;
    QSpinBox* SpinMainY;
    QSpinBox* SpinMainStartX;
    QSpinBox* SpinMainStartY;
    QCheckBox* CheckMainVisible;
    QCheckBox* CheckMainColor;
    QToolButton* btnMainColor1;
    QToolButton* btnMainColor2;
    QGroupBox* GroupOther;
    QListWidget* ListOther;
    QSpinBox* SpinOtherX;
    QSpinBox* SpinOtherY;
    QSpinBox* SpinOtherStartX;
    QSpinBox* SpinOtherStartY;
    QCheckBox* CheckOtherColor;
    QToolButton* BtnOtherColor1;
    QToolButton* BtnOtherColor2;
    QAction* actEditAdd;
    QAction* actEditReplace;
    QAction* actEditDelete;

private:
    void showColors(bool Main);
    void fillOthers(int Select);
    void updateActions();
    void colorClicked(int Which);
    bool updating_ = false;
};

class TFormSnap : public TFormLang {
    Q_OBJECT
public:
    // Edits Sets in place; the list is written to FileName when the dialog goes and something
    // changed.
    TFormSnap(TGridDataSets& Sets, std::string FileName, QWidget* Parent = nullptr);
    ~TFormSnap() override;
    TGridListEdit Edit;

    void Add();
    void AddAdvanced();
    void EditSelected();
    void DeleteSelected();
    void MoveLine(int From, int To);

    QListWidget* ListBox;
    QAction* actEditAdd;
    QAction* actEditAddMulti;
    QAction* actEditEdit;
    QAction* actEditDelete;

private:
    void fill(int Select);
    void updateActions();
    std::string fileName_;
};

// The swatch of a grid colour (0x00BBGGRR, -1 transparent) with its Number, 24 x 16.
QImage CreateColorSwatch(int32_t Color, int Number);
// View > Snap > Setup: the list dialog over the main window's grid sets; true when the list
// changed (it was written to grid.xml then).
bool EditGridSets(QWidget* Owner, TGridDataSets& Sets, const std::string& FileName);

}  // namespace kv
