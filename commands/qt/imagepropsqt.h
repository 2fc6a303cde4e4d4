// File > Properties: the dialog that shows the document's path, size, depth and length and
// edits its single palette, background colour and the bottom layer's transparency, and the
// command that records its OK as one step.
#pragma once

#include <string>

#include "platform/types.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kv {

class TColorPicker;
class TFormMain;
class TFrameList;

class TFormProp : public TFormLang {
    Q_OBJECT
public:
    explicit TFormProp(QWidget* Parent = nullptr);

    // Binds the document and reads what the palette choice needs of it.
    void SetFrameList(TFrameList* Document);
    void SetInfo(const std::string& Path, int Width, int Height, int Bpp, int Frames, double Seconds);
    bool GetSinglePalette() const;
    void SetSinglePalette(bool Value);
    TColor GetBGColor() const { return bgColor_; }
    void SetBGColor(TColor Value);
    bool GetNoBottomTransparency() const;
    void SetNoBottomTransparency(bool Value);
    int GetSyncPaletteSource() const;
    // OK is refused (with a warning) when merging the colours in use cannot fit the depth.
    void done(int Result) override;

    QLineEdit* EditPath;
    QLabel* LabelWidth;
    QLabel* LabelHeight;
    QLabel* LabelBits;
    QLabel* LabelFrame;
    QCheckBox* CheckSyncPal;
    QComboBox* ComboSyncPal;
    QCheckBox* CheckNoBG;
    QToolButton* ShapeBGCol;
    // Picks the background colour from frame 0's picture in a pop-up picker.
    QToolButton* btnPick;
    QToolButton* BtnBGColPal;
    QPushButton* BtnOk;
    QPushButton* btnCancel;
    // Made when the pick button is first pressed.
    TColorPicker* Picker = nullptr;

private:
    void btnPickClick(bool Down);
    void CheckSyncPalClick();
    void UpdateSwatch();

    TFrameList* document_ = nullptr;
    int usedColors_ = 0;
    TColor bgColor_ = 0xFFFFFF;
};

void InstallImagePropertiesCommand(TFormMain& Form);

}  // namespace kv
