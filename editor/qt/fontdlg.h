// TFormFont: the text tool's font window, a tool window that stays on top while a text floats.
// Every change of its controls re-renders the text through OnChange; it keeps the named
// presets of "fonts.ini" and the history of texts used (editor/textpresets.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "editor/textpresets.h"
#include "shell/qt/formlang.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kv {

struct TDIBFont;
struct TTextToolFont;

class TFormFont : public TFormLang {
    Q_OBJECT
public:
    // Reads the presets and the history, and shows the program's current text style.
    explicit TFormFont(QWidget* Parent = nullptr);
    // Writes the history when it changed, then the presets; keeps the window's place.
    ~TFormFont() override;

    QPlainTextEdit* Memo;
    QComboBox* ComboFont;
    QSpinBox* EditSize;
    QCheckBox* CheckBold;
    QCheckBox* CheckItalic;
    QCheckBox* CheckUnder;
    QCheckBox* CheckStrike;
    QSpinBox* EditBorder;
    QSpinBox* EditPitch;
    QSpinBox* EditSpc;
    QComboBox* ComboAlign;
    QCheckBox* CheckAnti;
    QCheckBox* CheckMix;
    QComboBox* ComboText;
    QToolButton* btnHistory;
    QComboBox* ComboPreset;
    QPushButton* btnAdd;
    QPushButton* btnDel;
    QPushButton* btnUpdate;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QAction* actHistDel;
    QAction* actHistClear;

    TFontTemps Presets;
    TTextHistory History;
    // While set, the controls' changes do not call OnChange (a preset is being applied).
    bool Updating = false;
    // The style or the text changed.
    std::function<void()> OnChange;
    // A preset with colours was chosen: its first and second colour (0x00BBGGRR).
    std::function<void(int32_t First, int32_t Second)> OnPresetColors;
    // The colours of the main window's two colour shapes (0x00BBGGRR), stored by a preset
    // that includes its colours.
    std::function<void(int32_t& First, int32_t& Second)> GetShapeColors;
    // OK (Accept) or Cancel.
    std::function<void(bool Accept)> OnFinish;
    // The close box: the text stays as it is.
    std::function<void()> OnClosed;
    // Where fonts.ini and setting.ini are read and written; the config folder by default.
    static std::string PresetFile();
    static std::string SettingFile();

    // The style of the controls: font, height, styles, border, antialias, keep-alpha.
    void ReadFont(TDIBFont& Font) const;
    // The text with trailing blanks and line breaks removed, its lines ending in LF.
    std::string GetText() const;
    int GetPitch() const;
    int GetLineSpace() const;
    int GetAlignment() const;
    // The accepted text goes to the top of the history.
    void CommitHistory();
    // The window is the active one (the main window then leaves its shortcuts alone).
    bool IsActive() const;
    // Shows a style (the program's current one at creation).
    void ShowStyle(const TTextToolFont& Style);
    void SetMixVisible(bool Value);

    // The presets and the history, as their buttons and menus run them.
    void ApplyPreset(int Index);
    // Add (Update false) or Update asks for the name in the preset dialog.
    void AddPreset(bool Update);
    // Stores the window's values into the preset Name (made when missing); what the preset
    // dialog's switches include. False when the name cannot be a preset's.
    bool StorePreset(const std::string& Name, bool Update, bool WithText, bool WithColors);
    void DeletePreset();
    void SelectHistory(int Item);
    void DeleteHistoryItem();
    void ClearHistory();
    void UpdateActions();

    // Esc is Cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void changed();
    void antiClicked();
    void fillPresets(const std::string& Select);
    void selectFont(const std::string& Name);
    bool closing_ = false;
};

// The window's place on the screen for the next one while the program runs.
extern int FontDialogLeft, FontDialogTop;

}  // namespace kv
