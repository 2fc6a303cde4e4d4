// The alpha channel commands of the main window's Image menu and the Make Alpha Channel dialog,
// which chooses the method, the source image and the options.
#pragma once

#include <string>

#include "commands/alphacmds.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace kv {

class TFormEdit;
class TFormMain;

class TFormAlphaAdd : public TFormLang {
    Q_OBJECT
public:
    explicit TFormAlphaAdd(QWidget* Parent = nullptr);
    // Selects the remembered method, fills the sources (the image windows of Form, Active as
    // the current image) and sets the check boxes from the settings.
    void Init(TFormMain& Form, TFormEdit* Active);
    TAlphaMethod GetMethod() const;
    // The chosen image window; null for the clipboard.
    TFormEdit* GetSource() const;
    bool GetCurrentLayerOnly() const;
    bool GetAntialias() const;
    bool GetInvert() const;
    // The choices kept for the next time (after OK).
    void Remember() const;
    // OK is refused only for luminance from a clipboard without a bitmap.
    void UpdateOk();

    QComboBox* ComboMethod;
    QComboBox* ComboSource;
    QCheckBox* CheckLayer;
    QCheckBox* CheckAnti;
    QCheckBox* CheckInvert;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void MethodClick();
    void FillSources();
    TFormMain* form_ = nullptr;
    TFormEdit* active_ = nullptr;
};

// Installs Add, Make, Delete, Invert and Duplicate Alpha Channel.
void InstallAlphaCommands(TFormMain& Form);

}  // namespace kv
