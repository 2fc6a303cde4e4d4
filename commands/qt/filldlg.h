// TFormFillSel: the dialog of Edit > Fill. It edits a TFillParams record (commands/fillsel.h)
// and, with Preview on, asks for it to be shown at every change (on the live preview's
// throttled timer); the command's live preview session renders it into the target layer,
// records the undo step and puts the layer back on Cancel.
#pragma once

#include <functional>
#include <memory>

#include "commands/fillsel.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace kv {

class TCustomLayer;
class TDIBSurface;
class TPreviewTimer;
class TSelectFileCombo;

class TFormFillSel : public TFormLang {
    Q_OBJECT
public:
    // Shows the remembered values (FillSettings).
    explicit TFormFillSel(QWidget* Parent = nullptr);
    ~TFormFillSel() override;
    // The target and the copy every render starts from (its colours are picked from it): the
    // opacity shows with alpha in effect, Clear is offered only then.
    void SetLayer(const TCustomLayer* Layer, TDIBSurface* Saved);
    // Shows the values in the target (the command's live preview).
    std::function<void(const TFillParams&)> OnPreview;
    // Puts the target back as it was (Preview switched off, a pattern that is not there).
    std::function<void()> OnRestore;
    // Shows the values at once: always with Force, else only with Preview on.
    void UpdatePreview(bool Force);
    // A change: the values show at the timer's next due tick.
    void RequestPreview();
    TPreviewTimer& GetPreviewTimer() { return *timer_; }
    bool PreviewEnabled() const;
    // The values the controls show.
    TFillParams Params() const;
    void ShowParams(const TFillParams& P);
    // OK is possible for the contents (the file exists, the clipboard holds a bitmap).
    bool OkEnabled() const;
    // How long the last render took, in milliseconds.
    int64_t LastRenderTime = 0;
    // OK stores the values into FillSettings and the pattern list into "FillImage".
    void done(int Result) override;

    QComboBox* ComboMode;
    TSelectFileCombo* ComboFile;
    QComboBox* ComboArrange;
    QStackedWidget* NoteArrange;
    QSpinBox* SpinSpaceX[2];
    QSpinBox* SpinSpaceY[2];
    QSpinBox* SpinOffsetX[2];
    QSpinBox* SpinOffsetY[2];
    QCheckBox* CheckClip[3];
    QDoubleSpinBox* SpinRandomAmount;
    QCheckBox* CheckRandomSnap;
    QComboBox* ComboSnapPos;
    QSpinBox* SpinSnapWidth;
    QSpinBox* SpinSnapHeight;
    QCheckBox* CheckRandomSnapEmptyOnly;
    QPushButton* BtnRegenerate;
    QSpinBox* SpinBorder[4];  // left, right, top, bottom
    QComboBox* Combo9slicingMode;
    QGroupBox* GroupGradient;
    QToolButton* BtnColor1;
    QToolButton* BtnColor2;
    QSlider* BarOpa1;
    QSlider* BarOpa2;
    QComboBox* ComboType;
    QCheckBox* CheckTrans;
    QSlider* BarOpa;
    QLabel* LabelOpa;
    QCheckBox* CheckPreview;
    QPushButton* BtnOk;
    QPushButton* btnCancel;

private:
    int contents() const;
    void setContents(int Value);
    void contentsChanged();
    void changed(bool RandomPart);
    void updateOk();
    void showColor(QToolButton* Button, TColor Color);
    const TCustomLayer* layer_ = nullptr;
    TDIBSurface* saved_ = nullptr;
    TPreviewTimer* timer_ = nullptr;
    bool alpha_ = true;
    bool updating_ = false;
    TColor color1_ = 0, color2_ = 0xFFFFFF;
};

}  // namespace kv
