// Image > Effects in the main window: the effects dialog with its list, its four parameter
// pages and the scrollable preview, where the light is placed and sized with the mouse, and
// the handler that runs the command around it.
#pragma once

#include <QWidget>

#include "commands/effects.h"
#include "raster/dibsfc.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QFrame;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace kv {
class TPreviewTimer;
}

namespace kv {

class TFormMain;

// The preview's paint box: shows the view image and hands its mouse events to the dialog.
class TEffectPreview : public QWidget {
    Q_OBJECT
public:
    explicit TEffectPreview(QWidget* Parent);
    QSize sizeHint() const override { return QSize(365, 341); }
    QImage View;
    std::function<void(QMouseEvent&)> OnMouseDown, OnMouseMove, OnMouseUp;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* E) override;
    void mouseMoveEvent(QMouseEvent* E) override;
    void mouseReleaseEvent(QMouseEvent* E) override;
};

// Mouse modes of the preview.
enum class TPreviewMode { Pan = 0, MoveLight = 1, TopHandle = 2, RightHandle = 3, BottomHandle = 4, LeftHandle = 5 };

class TFormEffect : public TFormLang {
    Q_OBJECT
public:
    explicit TFormEffect(QWidget* Parent = nullptr);
    ~TFormEffect() override;
    // The image the effects work on (a copy is kept); the controls take the remembered values
    // inside the ranges of its size.
    void SetSurface(const TDIBSurface& Image);
    // The chosen effect on the whole image (24 bits), made on the first call.
    const TDIBSurface& GetResult();
    const TEffectParams& GetParams() const { return params_; }
    // OK as the dialog's rule gives it.
    bool OkEnabled() const;

    // The preview's state, for the tests: the working copy (its part in view is up to date
    // after FlushPreview), the scroll offset, the mouse mode.
    const TDIBSurface& GetWorkingCopy() const { return work_; }
    void FlushPreview();
    TPoint GetScroll() const { return scroll_; }
    void SetScroll(TPoint P);
    TPreviewMode GetMouseMode() const { return mode_; }
    // The part of the image in view.
    TRect VisibleArea() const;

    QListWidget* ListBox;
    QTabWidget* PageControl;
    QWidget* TabNoise;
    QWidget* TabMosaic;
    QWidget* TabLight;
    QWidget* TabButton;
    QSlider* NoiseAmount;
    QSpinBox* SpinNoise;
    QSlider* MosaicX;
    QSpinBox* SpinMosaicX;
    QSlider* MosaicY;
    QSpinBox* SpinMosaicY;
    QCheckBox* CheckSync;
    QSpinBox* SpinLightX;
    QSpinBox* SpinLightY;
    QSlider* ScrollLightSize;
    QSpinBox* SpinLightSize;
    QFrame* Shape;
    QPushButton* btnLightCol;
    QSlider* ScrollBorder;
    QSpinBox* SpinBorder;
    QSlider* ScrollDepth;
    QSpinBox* SpinDepth;
    QCheckBox* CheckPush;
    QProgressBar* Progress;
    TEffectPreview* PaintBox;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // With OK the chosen effect is remembered.
    void done(int Result) override;

private:
    void ListClick();
    void ShowControls();
    void ParamsChanged();
    void Remember(const std::function<void(TEffectParams&)>& Set);
    void ChooseLightColor();
    void RequestPreview();
    void RenderView();
    void MouseDown(QMouseEvent& E);
    void MouseMove(QPoint Pointer);
    void MouseUp();
    void AutoScroll();
    TPreviewMode HitTest(TPoint ImagePoint) const;
    TPoint ClampScroll(TPoint P) const;
    bool LightMarks() const;

    TDIBSurface source_;  // 24 bits
    TDIBSurface work_;    // 24 bits, the part in view up to date
    std::unique_ptr<TDIBSurface> result_;
    TEffectParams params_;
    TEffectRanges ranges_;
    TRect computed_{};    // the part of work_ that holds the current parameters' effect
    TPoint scroll_{0, 0};
    TPreviewMode mode_ = TPreviewMode::Pan;
    bool dragging_ = false;
    TPoint last_{0, 0};
    bool initialising_ = false;
    bool changing_ = false;
    TPreviewTimer* previewTimer_;  // the live preview's throttled timer
    QTimer* scrollTimer_;
};

// Installs Image > Effects.
void InstallEffectCommand(TFormMain& Form);

}  // namespace kv
