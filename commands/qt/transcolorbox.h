// The transparent colour controls the layer and frame property dialogs share: the switch, the
// swatch and the pick button, with the colour kept as a palette index (palette images) or as a
// pixel value of the image's depth, and chosen from the palette or the colour dialog.
#pragma once

#include <functional>

#include <QObject>

#include "raster/dibsfc.h"

class QCheckBox;
class QToolButton;
class QWidget;

namespace kv {

// The colour dialog starting at Color (0x00BBGGRR); on OK Color is the choice.
bool ChooseColor(QWidget* Parent, TColor& Color);
// One entry of a palette of Count colours; on OK Index is the choice.
bool ChoosePaletteIndex(QWidget* Parent, const TColorTable& Palette, int Count, int& Index);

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

private:
    void CheckTransClick();
    void ShapeTransClick();
    void UpdateSwatch();
    const TDIBSurface* ConvertSurface() const;

    mutable TDIBSurface scratch_;
};

}  // namespace kv
