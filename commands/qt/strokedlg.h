// TFormStroke: the dialog of Edit > Stroke (width and place of the band along the selection's
// edge, what fills it, its opacity), and the Edit > Stroke and Edit > Fill commands' handlers.
#pragma once

#include <string>
#include <vector>

#include "shell/qt/formlang.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace kv {

class TFormMain;
class TSelectFileCombo;

class TFormStroke : public TFormLang {
    Q_OBJECT
public:
    // Shows the remembered values (StrokeSettings) and the existing pattern files.
    explicit TFormStroke(QWidget* Parent = nullptr);
    // Whether the layer has alpha in effect: the opacity shows only then, Clear is offered
    // only then.
    void SetAlphaLayer(bool Value);
    // Only Inside can be chosen.
    void SetInsideOnly(bool Value);
    // The contents chosen (0 current colour, 1 pattern file, 2 clipboard, 3 clear).
    int GetContents() const;
    void SetContents(int Value);
    // The pattern preview follows the contents and the file.
    void UpdatePreview();
    // OK is possible for the contents (the file exists, the clipboard holds a bitmap).
    bool OkEnabled() const;
    // OK stores the values into StrokeSettings and the pattern list into "FillImage".
    void done(int Result) override;

    QSpinBox* SpinWd;
    QRadioButton* RadioInside;
    QRadioButton* RadioCenter;
    QRadioButton* RadioOutside;
    QComboBox* ComboMode;
    TSelectFileCombo* ComboFile;
    QLabel* Image;
    QCheckBox* CheckTrans;
    QSlider* BarOpa;
    QLabel* LabelOpa;
    QPushButton* BtnOk;
    QPushButton* btnCancel;

private:
    void contentsChanged();
    void updateOk();
    bool alpha_ = true;
};

// The pattern file combo of the fill and stroke dialogs: the "FillImage" list's existing
// files, the first one chosen, and a file picked with its button goes to the top of the list.
void SetUpPatternFileCombo(TSelectFileCombo& Combo);
// The combo's files in list order.
std::vector<std::string> PatternFiles(const TSelectFileCombo& Combo);

// Edit > Stroke and Edit > Fill on the main window.
void InstallFillStrokeCommands(TFormMain& Form);

}  // namespace kv
