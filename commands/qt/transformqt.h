// The Resample, Enlarge Canvas and Color Depth dialogs and the main window's handlers of
// All Frames > Resample, Enlarge Canvas, Crop, Fit to Image, Color Depth and Window >
// Separate Animated Area (the rules are commands/transformcmds.h).
#pragma once

#include <array>

#include "commands/canvassize.h"
#include "commands/colordepth.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace kv {

class TFormMain;

// All Frames > Resample: the new size by pixel or by percent, keep aspect, smooth.
class TFormResample : public TFormLang {
    Q_OBJECT
public:
    explicit TFormResample(QWidget* Parent = nullptr);
    void SetWidth(int Value);
    void SetHeight(int Value);
    int GetWidth() const { return state_.Width; }
    int GetHeight() const { return state_.Height; }
    bool GetSmooth() const;
    const TResampleState& State() const { return state_; }

    QRadioButton *RadioPixel, *RadioPerc;
    QSpinBox *UpDownWd, *UpDownHt, *UpDownPercWd, *UpDownPercHt;
    QCheckBox *CheckAspect, *CheckFilter;
    QLabel* LabelInfo;
    QPushButton *BtnOk, *btnCancel;

protected:
    void done(int Result) override;

private:
    // Shows the state in the edits without their handlers feeding each other.
    void Show();
    void Edited(void (TResampleState::*Change)(int), int Value);
    TResampleState state_;
    bool busy_ = false;
};

// All Frames > Enlarge Canvas: the new size (at least the current one) and the anchor.
class TFormExpand : public TFormLang {
    Q_OBJECT
public:
    explicit TFormExpand(QWidget* Parent = nullptr);
    void SetWidth(int Value);
    void SetHeight(int Value);
    int GetWidth() const;
    int GetHeight() const;
    int GetAnchor() const { return anchor_; }
    void SetAnchor(int Anchor);

    QSpinBox *UpDownWidth, *UpDownHeight;
    std::array<QToolButton*, 9> PosButtons{};
    QPushButton *BtnOk, *btnCancel;

protected:
    void done(int Result) override;

private:
    void DrawArrows();
    int curWidth_ = 0, curHeight_ = 0;
    int anchor_ = CanvasAnchorCentre;
};

// All Frames > Color Depth: the type, the format, the colour count and dithering.
class TFormConv : public TFormLang {
    Q_OBJECT
public:
    explicit TFormConv(QWidget* Parent = nullptr);
    void SetBitCount(int Depth);
    int GetConvType() const { return state_.Type; }
    int GetBitCount() const { return state_.Depth; }
    int GetColorCount() const { return state_.GetColorCount(); }
    bool GetDither() const { return state_.GetDither(); }
    const TColorDepthState& State() const { return state_; }

    std::array<QRadioButton*, ColorDepthTypes> TypeButtons{};
    std::array<QRadioButton*, std::size(ColorDepthFormats)> FormatButtons{};
    QGroupBox *RadioType, *Radio, *Option;
    QLabel* LabelColor;
    QSpinBox* UpDownCol;
    QCheckBox* CheckDither;
    QPushButton *btnOk, *btnCancel;

protected:
    void done(int Result) override;

private:
    void Show();
    TColorDepthState state_;
    bool busy_ = false;
};

void InstallTransformCommands(TFormMain& Form);

}  // namespace kv
