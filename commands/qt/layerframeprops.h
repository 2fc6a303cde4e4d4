// The layer and frame properties dialogs and their commands: Layer > Properties (also with
// the same name in every frame), with the change shown on the layer while the dialog is open;
// Frame > Properties for the current, the marked or all frames, with Apply, Back and Forward;
// and the values of a new layer or frame asked before Add and Duplicate.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/frameprops.h"
#include "raster/dibsfc.h"
#include "shell/qt/formlang.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabBar;
class QToolButton;

namespace kv {

class TFormEdit;
class TFormMain;
class TMainPanels;
class TFrameList;
class TTransColorBox;

class TFormLayerProp : public TFormLang {
    Q_OBJECT
public:
    explicit TFormLayerProp(QWidget* Parent = nullptr);

    std::string GetLayerName() const;
    void SetLayerName(const std::string& Value);
    TPixelKey GetTransColor() const;
    void SetTransColor(TPixelKey Value);
    int GetAlpha() const;
    void SetAlpha(int Value);
    void SetIndexed(bool Value);
    void SetAlphaEnabled(bool Value);
    // The surface the colour is picked from and converted by (null: none).
    void SetPickSurface(TDIBSurface* Surface);

    QLineEdit* EditName;
    TTransColorBox* Trans;
    QSlider* TrackAlpha;
    QSpinBox* UpDownAlpha;
    QLabel* LabelPerc;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    // Called after every change of the transparent colour or the opacity.
    std::function<void()> OnChange;

private:
    void AlphaChanged(int Value);
    bool echo_ = false;
};

class TFormFrameProp : public TFormLang {
    Q_OBJECT
public:
    explicit TFormFrameProp(QWidget* Parent = nullptr);
    // Writes the delay unit back to "Delay" (the three units only).
    ~TFormFrameProp() override;

    std::string GetFrameName() const;
    void SetFrameName(const std::string& Value);
    TPixelKey GetTransColor() const;
    void SetTransColor(TPixelKey Value);
    // The delay in milliseconds: the shown frame's until the box is edited.
    int GetDelay() const;
    void SetDelay(int Ms);
    int GetDisposal() const;
    void SetDisposal(int Value);
    // The surface of the shown frame; it enables picking, Apply and stepping, and the tabs of
    // the marked and all frames.
    void SetPickSurface(TDIBSurface* Surface);
    // Applies the edits of the frame shown before (when one was), then shows frame Index.
    void SelectFrame(int Index);
    void SetMode(int Mode);
    int GetMode() const { return mode_; }
    // The values as they would be applied.
    TFramePropValues GetValues() const;
    // Records what differs in the frames of the mode (nothing while no frame is shown).
    void ApplyChanges();
    // Back (-1) and Forward (+1).
    void Step(int Direction);
    void UpdateActions();
    void done(int Result) override;

    TFrameList* Document = nullptr;
    std::vector<int> MarkedFrames;
    bool NavigationLocked = false;
    // After Back or Forward, with the frame now shown.
    std::function<void(int Frame)> OnSelectFrame;
    // After a step was recorded.
    std::function<void()> OnApplied;

    QTabBar* TabControl;
    QCheckBox* CheckName;
    QComboBox* ComboName;
    TTransColorBox* Trans;
    QCheckBox* CheckDelay;
    QComboBox* ComboDelay;
    QSpinBox* UpDownDelay;
    QDoubleSpinBox* SpinMul;
    QSpinBox* SpinDelay;
    QLabel* LabelMS;
    QComboBox* ComboDis;
    QAction* actBack;
    QAction* actNext;
    QAction* actApply;
    QToolButton* btnPrev;
    QToolButton* btnNext;
    QPushButton* btnApply;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    int Unit() const;
    void ComboDelayClick();
    void CheckNameClick();
    void CheckDelayClick();
    void DelayControls();
    void RebuildTabs();

    int mode_ = FrameModeCurrent;
    std::vector<int> tabModes_{FrameModeCurrent};
    int shown_ = -1;
    int storedDelay_ = 0;
    std::string storedName_;
    int storedDisposal_ = 0;
    TPixelKey shownTrans_ = NoPixelValue;
    bool filling_ = false;
};

// Puts the new layer and frame values dialogs in use for Add and Duplicate (the display
// services do so for the program unless it runs without a user).
void InstallPropertyDialogs();

// Installs Layer > Properties (and with the same name), Frame > Properties and the new layer
// and frame values dialogs, which work on the window the panels show.
void InstallPropertyCommands(TFormMain& Form, TMainPanels& Panels);

}  // namespace kv
