// The Scroll, Slope and Remove Border dialogs and the handlers of Image > Scroll, Scroll Left /
// Up / Right / Down, Slope, and All Frames > Scroll, Slope, Remove Border (commands/scrolls.h).
#pragma once

#include <functional>

#include "commands/scrolls.h"
#include "shell/qt/formlang.h"

class QAction;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QToolButton;

namespace kv {

class TFormMain;
class TPreviewTimer;

// A dialog whose changes the document shows while it is open: OnPreview runs when a
// requested preview is due (at most once per tick of its timer).
class TLivePreviewForm : public TFormLang {
    Q_OBJECT
public:
    explicit TLivePreviewForm(QWidget* Parent = nullptr);
    std::function<void()> OnPreview;
    TPreviewTimer& GetPreviewTimer() { return *timer_; }
    void done(int Result) override;

protected:
    void RequestPreview();

private:
    TPreviewTimer* timer_;
};

class TFormScroll : public TLivePreviewForm {
    Q_OBJECT
public:
    explicit TFormScroll(QWidget* Parent = nullptr);
    void SetWidth(int Size);
    void SetHeight(int Size);
    int GetX() const;
    int GetY() const;
    QScrollBar* ScrollX;
    QScrollBar* ScrollY;
    QLabel* LabelX;
    QLabel* LabelY;
};

class TFormSlope : public TLivePreviewForm {
    Q_OBJECT
public:
    explicit TFormSlope(QWidget* Parent = nullptr);
    void SetImageWidth(int Size);
    void SetImageHeight(int Size);
    double GetStep() const;
    void SetStep(double Step);
    int GetSlopeType() const;
    TSlopeParams GetParams() const { return TSlopeParams{GetSlopeType(), GetStep()}; }
    QToolButton* btnType1;
    QToolButton* btnType2;
    QDoubleSpinBox* SpinStep;
    QToolButton* ToolbarButton971;
    QMenu* PopupMenu1;
    QLabel* LabelStep;

private:
    void SetLimits();
    int width_ = 1, height_ = 1;
};

class TFormRemove : public TLivePreviewForm {
    Q_OBJECT
public:
    explicit TFormRemove(QWidget* Parent = nullptr);
    // Sizes and maxima from the canvas.
    void SetSize(int Width, int Height);
    TRemoveBorder GetBorder() const;
    QSpinBox* SpinTop;
    QSpinBox* SpinLeft;
    QSpinBox* SpinRight;
    QSpinBox* SpinBottom;
    QLabel* LabelInfo;
    QPushButton* BtnOk;

private:
    void Changed();
    int width_ = 0, height_ = 0;
};

// What the handlers show; the tests put their own in place. Preview shows values on the
// document; the answer is true on OK with the final values.
struct TScrollRequest {
    int Width = 0, Height = 0;
    std::function<void(int X, int Y)> Preview;
};
using TScrollDialog = std::function<bool(const TScrollRequest& Request, int& X, int& Y)>;
TScrollDialog SetScrollDialog(TScrollDialog Dialog);

struct TSlopeRequest {
    int Width = 0, Height = 0;
    std::function<void(const TSlopeParams& Params)> Preview;
};
using TSlopeDialog = std::function<bool(const TSlopeRequest& Request, TSlopeParams& Params)>;
TSlopeDialog SetSlopeDialog(TSlopeDialog Dialog);

struct TRemoveRequest {
    int Width = 0, Height = 0;
    std::function<void(const TRemoveBorder& Border)> Preview;
};
using TRemoveDialog = std::function<bool(const TRemoveRequest& Request, TRemoveBorder& Border)>;
TRemoveDialog SetRemoveDialog(TRemoveDialog Dialog);

void InstallScrollCommands(TFormMain& Form);

}  // namespace kv
