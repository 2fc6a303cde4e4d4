// The colour bars and panels without widgets: the HSV colour model (HSL is raster/hslutils.h),
// one bar's value, range, layout, marker and gradient, and the three panels (HSL, HSV, RGB)
// that turn one colour into three bar values and back. The widgets (editor/qt/hslbars.h)
// only show these and forward the user's input.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace kv {

// H in degrees (0..359), S and V 0..255 -> a colour, red in the low byte. S = 0 is grey V.
TColor HSVToColor(int H, int S, int V);
// A colour (red low) -> H, S, V. H is read as the hue kept for greys (all channels equal);
// black gives 0, 0, 0.
void ColorToHSV(TColor Color, int& H, int& S, int& V);

// The sizes of a bar at the screen's scale.
struct TBarMetrics {
    int BarHeight = 16;
    int GradientHeight = 11;
    int ButtonSize = 16;
    int Margin = 4;
    int EditWidth = 22;
    int MarkerWidth = 7;
    int MarkerHeight = 4;
    int Space = 4;
    // The sizes above (at 96 dots per inch) scaled to Dpi, each Round(v * Dpi / 96).
    static TBarMetrics Scaled(int Dpi);
};

// Where a bar's parts lie for a client width and height.
struct TBarLayout {
    TRect LeftButton;
    TRect RightButton;
    TRect GradientBox;  // the gradient is drawn at (Margin, 0) inside it, the marker below
    TRect Edit;
    int ImageWidth = 0;
    int ImageHeight = 0;
};
TBarLayout LayoutBar(int ClientWidth, int ClientHeight, const TBarMetrics& M);

enum class TBarKind : uint8_t { Plain, HslHue, HslSatu, HslLight, HsvHue, HsvSatu, HsvValue, Red, Green, Blue };

// One bar's value in MinVal .. MaxVal.
class TMvBarModel {
public:
    explicit TMvBarModel(TBarKind AKind = TBarKind::Plain);
    TBarKind Kind;
    double MinVal = 0;
    double MaxVal = 0;
    double GetValue() const { return value_; }
    // Clamped to MinVal .. MaxVal; false (nothing changes) when the value stays the same.
    bool SetValue(double Value);
    // The marker's left edge inside the gradient box; 0 when the range is not positive.
    int MarkerX(int ImageWidth, const TBarMetrics& M) const;
    // The value a press or drag at X (in the gradient box) chooses.
    double ValueAtX(int X, int ImageWidth, const TBarMetrics& M) const;
    // Typed text: an integer, else a floating-point number, clamped; false when it is neither.
    bool ValueFromText(std::string_view Text, double& Value) const;
    // The end colours of a plain bar (red in the low byte).
    TColor LeftColor = 0;
    TColor RightColor = 0xFFFFFF;

private:
    double value_ = 0;
};

enum class TPanelKind : uint8_t { Hsl, Hsv, Rgb };

// Three bars that show and edit one colour.
class TMvPanelModel {
public:
    explicit TMvPanelModel(TPanelKind AKind);
    TPanelKind Kind;
    std::array<TMvBarModel, 3> Bars;
    // The RGB bars painted in the colours they would produce.
    bool Chameleon = false;
    // Colours are red in the low byte.
    void SetColor(TColor Color);
    TColor GetColor() const;
    // The bars whose gradients follow a change of bar Index (as flags, bit i for bar i).
    unsigned Dependents(int Index) const;
    // Reading Red, Green, Blue of the RGB panel: the values truncated.
    int IntValue(int Index) const;
};

// The gradient of a bar as Width pixels 0x00RRGGBB, left to right; Panel gives the values of
// the sibling bars (null for a plain bar).
void PaintGradient(const TMvBarModel& Bar, const TMvPanelModel* Panel, int Width, std::vector<uint32_t>& Row);

}  // namespace kv
