// The transparent colour controls the layer and frame property dialogs share: the switch, the
// swatch and the pick button, with the colour kept as a palette index (palette images) or as a
// pixel value of the image's depth, and chosen from the palette or the colour dialog.
#pragma once

#include <functional>

#include <QImage>
#include <QObject>
#include <QWidget>

#include "raster/dibsfc.h"
#include "shell/qt/smalldlgs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;

namespace kv {

// The colour dialog starting at Color (0x00BBGGRR); on OK Color is the choice.
bool ChooseColor(QWidget* Parent, TColor& Color);
// A zoom box of the factors x1 to x16 showing Zoom (the first when it is none of them), and
// its label with the box as its buddy.
QComboBox* MagnificationBox(QWidget* Parent, const char* Name, int Zoom, QLabel*& Label);
// One entry of a palette of Count colours, chosen in the palette pick dialog starting at Index;
// on OK Index is the choice.
bool ChoosePaletteIndex(QWidget* Parent, const TColorTable& Palette, int Count, int& Index);

// The picture of the picker, magnified by a whole factor; reports the pixel under the pointer.
class TPickView : public QWidget {
    Q_OBJECT
public:
    explicit TPickView(QWidget* Parent = nullptr);
    void SetImage(const QImage& Image, int Factor);
    int GetFactor() const { return factor_; }
    // The pixel of a point of the view at the factor: false outside the picture.
    static bool PixelAt(QPoint P, int Factor, int Width, int Height, TPoint& Pixel);

    std::function<void(TPoint Pixel, Qt::MouseButton Button)> OnClick;
    std::function<void(TPoint Pixel)> OnMove;
    // A right click anywhere, also outside the picture.
    std::function<void()> OnRightClick;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    QImage image_;
    int factor_ = 1;
};

// The pop-up picker of the property dialogs: a copy of a picture at the magnification of
// "BGColorZoom" (x1 to x16), the colour under the pointer, a left click on a pixel picks it,
// a right click closes.
class TColorPicker : public TPopupPanel {
    Q_OBJECT
public:
    explicit TColorPicker(QWidget* Parent);
    // Shows a copy of Surface beside Button: to its right in the left half of the screen, else
    // ending at its left; below it in the upper half, else ending above it.
    void PopupAt(TDIBSurface& Surface, QWidget* Button);
    // The factor of a zoom box item, stored into "BGColorZoom".
    void ApplyZoom();

    QScrollArea* ScrollBox;
    TPickView* PaintBox;
    QComboBox* ComboZoom;
    QLabel* Shape;
    // The pixel picked (the picker then closes).
    std::function<void(TPoint Pixel)> OnPick;

private:
    TDIBSurface* surface_ = nullptr;
    QImage image_;
};

class TTransColorBox : public QObject {
    Q_OBJECT
public:
    explicit TTransColorBox(QWidget* Parent);

    // -1 when the switch is off, else the index (indexed) or the pixel value.
    TPixelKey GetTransColor() const;
    // A value of 0 or more switches on and shows it; a negative one only switches off.
    void SetTransColor(TPixelKey Value);
    // The switch with the third state "no change" (the modes of several frames).
    void SetAllowNoChange(bool Value);
    bool IsNoChange() const;
    void SetNoChange();
    // The swatch's colour of a pixel value (or index).
    uint32_t ColourOf(uint32_t Value) const;

    QCheckBox* CheckTrans;
    QToolButton* ShapeTrans;
    QToolButton* btnPick;

    bool Indexed = false;
    TColorTable Palette{};
    int PaletteSize = 256;
    int Depth = 24;
    // The surface the colour is taken from and converted by; without one, Fallback (may be
    // null too: then a small surface of the depth).
    TDIBSurface* PickSurface = nullptr;
    TDIBSurface* Fallback = nullptr;
    int IndexValue = 0;
    uint32_t PixelValue = 0;
    std::function<void()> OnChange;
    // Made when the pick button is first pressed.
    TColorPicker* Picker = nullptr;

private:
    void btnPickClick(bool Down);
    void CheckTransClick();
    void ShapeTransClick();
    void UpdateSwatch();
    const TDIBSurface* ConvertSurface() const;

    mutable TDIBSurface scratch_;
};

}  // namespace kv
