// The Adjust Color dialog with its presets and throttled live preview, and the handlers of
// Image > Adjust Color and All Frames > Adjust Color (commands/brights.h).
#pragma once

#include <functional>

#include "commands/brights.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;

namespace kv {

class TFormMain;
class TPreviewTimer;

class TFormBright : public TFormLang {
    Q_OBJECT
public:
    // Presets come from PresetFile (and go back to it when the dialog is destroyed).
    explicit TFormBright(QWidget* Parent = nullptr, std::string PresetFile = ColorSetFile());
    ~TFormBright() override;

    TBrightParams GetParams() const;
    void SetParams(const TBrightParams& Params);
    const TBrightTables& GetTables() const { return tables_; }
    bool GetPreserveTrans() const;
    void SetPreserveTransVisible(bool Visible);
    // Runs with the dialog when a requested preview is due.
    std::function<void(TFormBright&)> OnPreview;
    TPreviewTimer& GetPreviewTimer() { return *timer_; }
    const TBrightPresets& GetPresets() const { return presets_; }

    void Reset();
    void SavePreset();
    void DeletePreset();
    void ChoosePreset(int Index);

    QScrollBar* ScrollBright;
    QScrollBar* ScrollContrast;
    QScrollBar* ScrollGamma;
    QScrollBar* ScrollR;
    QScrollBar* ScrollG;
    QScrollBar* ScrollB;
    QScrollBar* ScrollSatu;
    QLabel* LabelBright;
    QLabel* LabelContrast;
    QLabel* LabelGamma;
    QLabel* LabelR;
    QLabel* LabelG;
    QLabel* LabelB;
    QLabel* LabelSatu;
    QComboBox* ComboTemplate;
    QPushButton* btnSave;
    QPushButton* btnDel;
    QPushButton* btnReset;
    QCheckBox* CheckTrans;
    QCheckBox* CheckPreview;

    void done(int Result) override;

private:
    void BarChanged();
    void ShowLabels();
    void FillCombo();

    std::string presetFile_;
    TBrightPresets presets_;
    TBrightTables tables_;
    TPreviewTimer* timer_;
    bool setting_ = false;
};

// What the handlers show the dialog; the tests put their own in place. Preview shows values on
// the document (the dialog calls it when a preview is due); the answer is true on OK with the
// final values.
struct TBrightRequest {
    bool PreserveTransVisible = true;
    std::function<void(const TBrightParams& Params, bool PreserveTrans)> Preview;
};
using TBrightDialog = std::function<bool(const TBrightRequest& Request, TBrightParams& Params, bool& PreserveTrans)>;
TBrightDialog SetBrightDialog(TBrightDialog Dialog);

// Installs the handlers of Image > Adjust Color and All Frames > Adjust Color.
void InstallBrightCommands(TFormMain& Form);

}  // namespace kv
