// File > Batch Conversion: the dialog of input files, output folder and type, the policy for
// existing files and the conversion options, which runs the conversion on the main thread
// with a progress bar, a log and an Abort button.
#pragma once

#include <string>

#include "commands/batchconvs.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace kv {

class TFormMain;
class TSelectFileEdit;

class TFormBatch : public TFormLang {
    Q_OBJECT
public:
    explicit TFormBatch(QWidget* Parent = nullptr);

    // The files of the input folder that match the chosen type, again.
    void RefreshFileList();
    // Applies the visibility rules of the options.
    void UpdateVisibility();
    // Converts the selected files (nothing when none is selected).
    void Run();
    bool IsRunning() const { return running_; }
    // The values of the controls.
    TBatchDialogValues GetValues() const;
    // Answers the overwrite question in place of a user (tests); Yes, No or Cancel.
    std::function<int(const std::string& Path)> AskOverwrite;

    void done(int Result) override;

    QTabWidget* PageControl;
    QLineEdit* DirList;
    QPushButton* btnInpBrowse;
    QPushButton* btnInpDirSame;
    QComboBox* Filter;
    QListWidget* FileList;
    QLineEdit* DirOut;
    QPushButton* btnOutBrowse;
    QPushButton* btnOutDirSame;
    QComboBox* FilterOut;
    QComboBox* ComboOver;
    QPushButton* btnRun;
    QPushButton* btnAbort;
    QProgressBar* Progress;
    QPlainTextEdit* Memo;
    QComboBox* ComboResample;
    QWidget* PanelSize;
    QSpinBox* UpDownWd;
    QSpinBox* UpDownHt;
    QWidget* PanelPercent;
    QSpinBox* UpDownPer;
    QCheckBox* CheckSmooth;
    QSpinBox* UpDownQuality;
    QCheckBox* CheckProg;
    QCheckBox* CheckComp;
    QComboBox* ComboDepth;
    QCheckBox* CheckDither;
    QCheckBox* CheckGray;
    QCheckBox* CheckAlpha;
    QLabel* LabelPalFile;
    TSelectFileEdit* EditPalFile;
    QCheckBox* CheckPalMatch;
    QComboBox* ComboTrans;
    QWidget* PanelTrans;
    QSpinBox* UpDownTrans;
    QCheckBox* CheckGif;
    QCheckBox* CheckInt;
    QPlainTextEdit* MemoCom;
    QPushButton* btnClose;

private:
    void SetRunning(bool Value);
    void Browse(QLineEdit* Edit);
    void StoreValues() const;

    bool running_ = false;
    bool abort_ = false;
};

// Installs File > Batch Conversion.
void InstallBatchCommand(TFormMain& Form);

}  // namespace kv
