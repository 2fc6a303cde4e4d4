// The dialog of File > New (width, height and depth with a drop-down menu of size presets) and
// the preset editor it opens, which keeps the presets in "size.ini".
#pragma once

#include <string>
#include <vector>

#include "commands/newimage.h"
#include "shell/qt/formlang.h"

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;
class QWidget;

namespace kv {

// Fills a depth box with the texts of section "New" ("Format1" ... "Format32").
void FillDepthCombo(QComboBox& Combo);

class TFormNewImg : public TFormLang {
    Q_OBJECT
public:
    // Starts at "DefWidth", "DefHeight", "DefBit" with the presets of PresetFile (the built-in
    // ones, written to it, when it is missing).
    explicit TFormNewImg(QWidget* Parent = nullptr, std::string PresetFile = SizePresetFile());

    int GetWidth() const;
    int GetHeight() const;
    int GetBitCount() const;
    void SetWidth(int Value);
    void SetHeight(int Value);
    // Selects the depth's entry; no change when the depth is not in the table.
    void SetBitCount(int Value);
    // A preset's size and depth (24 bits when its depth is not in the table).
    void ApplyPreset(int Index);
    // Opens the preset editor; on its OK the presets are read again and the menu rebuilt.
    void EditPresets();
    // The presets shown in the menu.
    const TNewSizeList& GetPresets() const { return presets_; }

    void done(int Result) override;

    QSpinBox* UpDownWidth;
    QSpinBox* UpDownHeight;
    QComboBox* ComboBit;
    QToolButton* btnPreset;
    QMenu* PopupMenu;
    QAction* popEdit;
    QPushButton* BtnOk;
    QPushButton* btnCancel;

private:
    void RebuildPresetMenu();

    std::string presetFile_;
    TNewSizeList presets_;
};

class TFormSizePreset : public TFormLang {
    Q_OBJECT
public:
    // Reads the presets of PresetFile (none when it is missing).
    explicit TFormSizePreset(QWidget* Parent = nullptr, std::string PresetFile = SizePresetFile());

    const TNewSizeList& GetPresets() const { return presets_; }
    // The selection of the list lines, one flag per preset.
    std::vector<bool> GetSelection() const;
    void SetSelection(const std::vector<bool>& Selected);
    // OK writes the list to the file; Cancel leaves the file as it was.
    void done(int Result) override;

    QListWidget* ListBox;
    QWidget* Panel;
    QSpinBox* UpDownWidth;
    QSpinBox* UpDownHeight;
    QComboBox* ComboBit;
    QAction* actAdd;
    QAction* actDel;
    QAction* actUp;
    QAction* actDown;
    QAction* actAddSep;
    QPushButton* BtnOk;
    QPushButton* btnCancel;

private:
    void FillList();
    // The one selected line when it is not a separator; -1 otherwise.
    int SingleSelected() const;
    void ListBoxClick();
    void EditWidthChange();
    void UpdateActions();
    void Append(const TNewSize& Size);

    std::string presetFile_;
    TNewSizeList presets_;
    // Set while the panel is filled from a preset, so that the filling writes nothing back.
    bool filling_ = false;
};

}  // namespace kv
