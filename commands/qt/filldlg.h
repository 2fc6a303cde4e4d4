// TFormFillSel: the dialog of Edit > Fill. It edits a TFillParams record (commands/fillsel.h)
// and, with Preview on, asks for it to be shown at every change (on the live preview's
// throttled timer); the command's live preview session renders it into the target layer,
// records the undo step and puts the layer back on Cancel.
#pragma once

#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QWidget>

#include "commands/fillsel.h"
#include "shell/qt/formlang.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace kv {

class TColorPicker;
class TCustomLayer;
class TDIBSurface;
class TPopupPanel;
class TPreviewTimer;
class TSelectFileCombo;

// The pattern preview box: the pattern centred, scaled down to fit (never up), smoothed.
class TFillPatternBox : public QWidget {
    Q_OBJECT
public:
    explicit TFillPatternBox(QWidget* Parent = nullptr);
    const TFillPattern* Pattern = nullptr;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

// The border editor's picture: the pattern at a whole zoom with the four border lines as
// handles (edge bars and corner squares) that the mouse drags.
class TSliceBorderView : public QWidget {
    Q_OBJECT
public:
    explicit TSliceBorderView(QWidget* Parent = nullptr);
    void SetPattern(TDIBSurface* Pattern, int Zoom);
    int GetZoom() const { return zoom_; }
    // Where a handle lies at the current borders and zoom.
    QRect HandleRect(TSliceHandle Handle) const;
    TSliceBorders Borders;
    // The borders moved (while dragging) and the drag ended.
    std::function<void()> OnChange;
    std::function<void()> OnRelease;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    QImage image_;
    int width_ = 0, height_ = 0, zoom_ = 1;
    int dragging_ = -1;  // a TSliceHandle, -1 none
    QPoint grab_;
};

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
    // The snap position's text and the button of its pop-up of nine places.
    QLineEdit* EditRandomSnap;
    QToolButton* BtnRandomSnap;
    TPopupPanel* PopupSnap;
    QToolButton* BtnPos[9];  // top left .. bottom right, positions 1 .. 9
    QSpinBox* SpinSnapWidth;
    QSpinBox* SpinSnapHeight;
    QCheckBox* CheckRandomSnapEmptyOnly;
    QPushButton* BtnRegenerate;
    QSpinBox* SpinBorder[4];  // left, right, top, bottom
    QComboBox* Combo9slicingMode;
    // The border editor: its button, pop-up, zoom box, picture and the four values.
    QPushButton* BtnEditBorders;
    TPopupPanel* PopupBorder;
    QComboBox* ComboBorderZoom;
    QScrollArea* ScrollBorder;
    TSliceBorderView* BorderView;
    QLabel* LabelBorder[4];
    // The pattern, its preview box and its size.
    TFillPattern Pattern;
    TFillPatternBox* PaintPreview;
    QLabel* LabelSize;
    QGroupBox* GroupGradient;
    QToolButton* BtnColor1;
    QToolButton* BtnColor2;
    // The colour pick from the picture and the palette pick (palette pictures) of each colour.
    QToolButton* BtnPick1;
    QToolButton* BtnPick2;
    QToolButton* BtnPal1;
    QToolButton* BtnPal2;
    TColorPicker* Picker = nullptr;
    QSlider* BarOpa1;
    QSlider* BarOpa2;
    // The six gradient types: top to bottom, bottom to top, left to right, right to left,
    // centre outward, outside inward.
    QToolButton* BtnType[6];
    QCheckBox* CheckTrans;
    QSlider* BarOpa;
    QLabel* LabelOpa;
    QCheckBox* CheckPreview;
    QPushButton* BtnOk;
    QPushButton* btnCancel;

    // The snap position 0 (off) .. 9.
    int SnapPos() const { return snapPos_; }
    void SetSnapPos(int Value);
    // Opens the pop-up of snap places under its button (not again right after it closed).
    void OpenSnapPopup();
    void OpenBorderEditor();
    // Reads the pattern again as a render does and shows it.
    void RefreshPattern();

private:
    int contents() const;
    void pickColor(int Which, bool Down);
    void paletteColor(int Which);
    void showBorders(const TSliceBorders& B);
    void bordersDragged();
    void setContents(int Value);
    void contentsChanged();
    void changed(bool RandomPart);
    void updateOk();
    void showColor(QToolButton* Button, TColor Color);
    const TCustomLayer* layer_ = nullptr;
    TDIBSurface* saved_ = nullptr;
    TPreviewTimer* timer_ = nullptr;
    QButtonGroup* groupType_ = nullptr;
    int snapPos_ = 0;
    QElapsedTimer snapClosed_;
    int picking_ = 0;
    QLabel* labelSnapWidth_ = nullptr;
    QLabel* labelSnapHeight_ = nullptr;
    // The size the borders were last set for.
    int prevWidth_ = 0, prevHeight_ = 0;
    bool alpha_ = true;
    bool updating_ = false;
    TColor color1_ = 0, color2_ = 0xFFFFFF;
};

}  // namespace kv
