// The Rotate dialog and the handlers of Image > Rotate and All Frames > Rotate
// (commands/rotates.h).
#pragma once

#include <functional>

#include "commands/rotates.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QScrollBar;
class QSpinBox;
class QToolButton;

namespace kv {

class TDXPaintBox;
class TFormMain;

class TFormRotate : public TFormLang {
    Q_OBJECT
public:
    explicit TFormRotate(QWidget* Parent = nullptr);
    // The image to turn: the preview's scale, the position ranges, the first render.
    void SetSurface(const TDIBSurface& Source);
    double GetAngle() const;
    void SetAngle(double Angle);
    bool GetAntialias() const;
    void SetAntialias(bool Value);
    // Centre on or off and whether the user may change it.
    void SetCenterEnabled(bool Value);
    // All Frames > Rotate: the preview grows with the rotated bounds.
    void SetAllFrames(bool Value);
    // The values as the dialog holds them.
    TRotateParams GetParams() const;
    const TRotatePreview& GetPreview() const { return preview_; }

    QScrollBar* ScrollAngle;
    QDoubleSpinBox* SpinAngle;
    QToolButton* btn90;
    QToolButton* ToolbarButton972;
    QToolButton* ToolbarButton973;
    QCheckBox* CheckCenter;
    QScrollBar* ScrollX;
    QScrollBar* ScrollY;
    QSpinBox* SpinX;
    QSpinBox* SpinY;
    QLabel* LabelX;
    QLabel* LabelY;
    QCheckBox* CheckAnti;
    TDXPaintBox* PaintBox;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void AngleChanged(QObject* Sender);
    void PositionChanged(QObject* Sender);
    void CenterClicked();
    void Paint();
    void Show();

    TRotatePreview preview_;
    bool busy_ = false;
    bool dragging_ = false;
    QPoint last_;
};

// What the handlers show the dialog; the tests put their own in place.
struct TRotateRequest {
    const TDIBSurface* Source = nullptr;
    bool AllFrames = false;
    bool Selection = false;  // Centre cannot change
    double Angle = 0;
    bool Antialias = false;
};
// True on OK with the dialog's values in Params.
using TRotateDialog = std::function<bool(const TRotateRequest& Request, TRotateParams& Params)>;
// Puts Dialog in place of the Rotate dialog; returns the one it replaces.
TRotateDialog SetRotateDialog(TRotateDialog Dialog);

// Installs the handlers of Image > Rotate and All Frames > Rotate.
void InstallRotateCommands(TFormMain& Form);

}  // namespace kv
