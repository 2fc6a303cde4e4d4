// The colour bars' and panels' values, layout and gradients, and the HSV colour model.
#include "editor/hslbars.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/hslutils.h"

namespace kv {

namespace {

// Turns colours into bar values and back, and works out where a bar's parts, its marker and its
// gradient pixels go. A panel splits a colour over its three bars in SetColor and joins them again
// in GetColor; PaintGradient runs the same conversions once per pixel, taking the other components
// from the sibling bars. Bars hold display units (359, 100 or 255 at the top), which are rescaled
// at each conversion, so a round trip can shift a channel slightly. TColor keeps red in the low
// byte while gradient pixels keep blue there, and Pixel makes that swap.
constexpr TColor PackColor(int64_t R, int64_t G, int64_t B)
{
    return TColor(uint32_t(R & 0xFF) | (uint32_t(G & 0xFF) << 8) | (uint32_t(B & 0xFF) << 16));
}

int Red(TColor C) { return int(uint32_t(C) & 0xFF); }
int Green(TColor C) { return int((uint32_t(C) >> 8) & 0xFF); }
int Blue(TColor C) { return int((uint32_t(C) >> 16) & 0xFF); }

// A colour (red low) as a gradient pixel 0x00RRGGBB.
uint32_t Pixel(TColor C) { return SwapRedBlue(uint32_t(C)) & 0xFFFFFFu; }

// The value divided by its bar's range (0 when the range is empty).
long double Part(const TMvBarModel& Bar)
{
    // Divides by MaxVal alone, so the fraction is right while MinVal is 0, its default.
    return Bar.MaxVal > 0 ? (long double)Bar.GetValue() / Bar.MaxVal : 0.0L;
}

}  // namespace

// Splits the hue circle into six sectors of 60 degrees: p is the lowest channel, q falls and t
// rises through a sector. H 80 with S and V 255 lies a third into sector 1, so q is 170 and the
// colour is (170, 255, 0).
TColor HSVToColor(int H, int S, int V)
{
    // Answering grey before a sector is chosen makes it independent of H, even outside 0..359.
    if (S == 0)
        return PackColor(V, V, V);
    const long double f = H / 60.0L;
    const long double i = std::floor(f);
    const long double frac = f - i;
    const long double s = S / 255.0L;
    const int64_t p = Round((1 - s) * V);
    const int64_t q = Round(V * (1 - frac * s));
    const int64_t t = Round(V * (1 - s * (1 - frac)));
    switch (int(i)) {
    case 0: return PackColor(V, t, p);
    case 1: return PackColor(q, V, p);
    case 2: return PackColor(p, V, t);
    case 3: return PackColor(p, q, V);
    case 4: return PackColor(t, p, V);
    case 5: return PackColor(V, p, q);
    // A negative hue, or one of 360 and more, ends here as black.
    default: return 0;
    }
}

void ColorToHSV(TColor Color, int& H, int& S, int& V)
{
    const int r = Red(Color), g = Green(Color), b = Blue(Color);
    const int max = std::max({r, g, b}), min = std::min({r, g, b});
    V = max;
    // Leaves before the division by max below.
    if (max == 0) {
        H = S = 0;
        return;
    }
    const long double d = max - min;
    // A grey has no hue, so H keeps what the caller put in and only S becomes 0.
    if (d > 0) {
        int64_t h;
        if (max == r)
            h = Round((g - b) * 60.0L / d);
        else if (max == g)
            h = Round(((b - r) / d + 2) * 60);
        else
            h = Round(((r - g) / d + 4) * 60);
        // Only the red branch can go negative: (255, 0, 51) gives -12, which becomes 348.
        if (h < 0)
            h += 360;
        H = int(h);
    }
    S = int(Round(d * 255 / max));
}

TBarMetrics TBarMetrics::Scaled(int Dpi)
{
    // Each size is rounded by itself; at 144 dots per inch a BarHeight of 16 becomes 24.
    auto scale = [Dpi](int V) { return int(Round((long double)V * Dpi / 96)); };
    TBarMetrics m;
    m.BarHeight = scale(m.BarHeight);
    m.GradientHeight = scale(m.GradientHeight);
    m.ButtonSize = scale(m.ButtonSize);
    m.Margin = scale(m.Margin);
    m.EditWidth = scale(m.EditWidth);
    m.MarkerWidth = scale(m.MarkerWidth);
    m.MarkerHeight = scale(m.MarkerHeight);
    m.Space = scale(m.Space);
    return m;
}

// With the default metrics and a client of 200 by 16, the right button starts at 158, the image is
// 134 wide, the gradient box spans 16..158 between the buttons, and the edit takes 178..200.
TBarLayout LayoutBar(int ClientWidth, int ClientHeight, const TBarMetrics& M)
{
    TBarLayout l;
    const int t = (ClientHeight - M.BarHeight) / 2;
    const int b = M.ButtonSize;
    l.LeftButton = TRect{0, t, b, t + b};
    const int rightX = ClientWidth - M.EditWidth - M.Margin - b;
    l.RightButton = TRect{rightX, t, rightX + b, t + b};
    // The three margins are one on each side of the gradient and one between the right button and
    // the edit.
    l.ImageWidth = std::max(0, ClientWidth - 2 * b - M.EditWidth - 3 * M.Margin);
    l.ImageHeight = M.GradientHeight;
    l.GradientBox = TRect{b, 0, b + l.ImageWidth + 2 * M.Margin, ClientHeight};
    const int editX = rightX + b + M.Margin;
    l.Edit = TRect{editX, t, std::max(editX, ClientWidth), t + b};
    return l;
}

TMvBarModel::TMvBarModel(TBarKind AKind) : Kind(AKind)
{
    switch (Kind) {
    case TBarKind::HslHue:
    case TBarKind::HsvHue: MaxVal = 359; break;
    case TBarKind::HslSatu:
    case TBarKind::HslLight:
    case TBarKind::HsvSatu:
    case TBarKind::HsvValue: MaxVal = 100; break;
    case TBarKind::Red:
    case TBarKind::Green:
    case TBarKind::Blue: MaxVal = 255; break;
    case TBarKind::Plain: break;
    }
}

bool TMvBarModel::SetValue(double Value)
{
    Value = std::min(std::max(Value, MinVal), MaxVal);
    // Compared after clamping, so dragging on past an end reports no further change.
    if (Value == value_)
        return false;
    value_ = Value;
    return true;
}

int TMvBarModel::MarkerX(int ImageWidth, const TBarMetrics& M) const
{
    const double range = MaxVal - MinVal;
    if (range <= 0)
        return 0;
    // Centres the marker on its pixel: value 50 of 100 on an image 101 wide is pixel 50, so with
    // margin 4 and marker width 7 the left edge is 51.
    return int(Trunc((long double)value_ / range * (ImageWidth - 1))) + M.Margin - M.MarkerWidth / 2;
}

// The inverse of MarkerX, measured from the pointer itself. The result is not clamped: an X left
// of the margin can give a negative value, which SetValue then limits.
double TMvBarModel::ValueAtX(int X, int ImageWidth, const TBarMetrics& M) const
{
    const long double span = std::max(ImageWidth - 1, 1);
    return double(Trunc((long double)(X - M.Margin) / span * std::max(MaxVal - MinVal, 0.0)));
}

bool TMvBarModel::ValueFromText(std::string_view Text, double& Value) const
{
    const char* first = Text.data();
    const char* last = first + Text.size();
    int i = 0;
    if (TryStrToInt(Text, i)) {
        Value = std::min(std::max(double(i), MinVal), MaxVal);
        return true;
    }
    double d = 0;
    // The whole text must be consumed, so "12x" fails, and isfinite turns away "inf" and "nan",
    // which from_chars accepts. Value stays untouched on failure.
    if (auto r = std::from_chars(first, last, d); r.ec == std::errc() && r.ptr == last && !Text.empty() &&
                                                  std::isfinite(d)) {
        Value = std::min(std::max(d, MinVal), MaxVal);
        return true;
    }
    return false;
}

// The order of the bars matters: conversions, Dependents and PaintGradient address the components
// by index.
TMvPanelModel::TMvPanelModel(TPanelKind AKind)
    : Kind(AKind),
      Bars{AKind == TPanelKind::Hsl   ? TMvBarModel(TBarKind::HslHue)
           : AKind == TPanelKind::Hsv ? TMvBarModel(TBarKind::HsvHue)
                                      : TMvBarModel(TBarKind::Red),
           AKind == TPanelKind::Hsl   ? TMvBarModel(TBarKind::HslSatu)
           : AKind == TPanelKind::Hsv ? TMvBarModel(TBarKind::HsvSatu)
                                      : TMvBarModel(TBarKind::Green),
           AKind == TPanelKind::Hsl   ? TMvBarModel(TBarKind::HslLight)
           : AKind == TPanelKind::Hsv ? TMvBarModel(TBarKind::HsvValue)
                                      : TMvBarModel(TBarKind::Blue)}
{
}

void TMvPanelModel::SetColor(TColor Color)
{
    switch (Kind) {
    case TPanelKind::Hsl: {
        double h = 0, s = 0, l = 0;
        RGBToHSL(Color, h, s, l);
        Bars[0].SetValue(double(Round(359.0L * h)));
        Bars[1].SetValue(double(Round(100.0L * s)));
        Bars[2].SetValue(double(Round(100.0L * l)));
        break;
    }
    case TPanelKind::Hsv: {
        // The current hue goes in because ColorToHSV leaves it alone for a grey; starting from 0
        // would throw the hue bar back whenever a grey is set.
        int h = int(Round(Bars[0].GetValue())), s = 0, v = 0;
        ColorToHSV(Color, h, s, v);
        Bars[0].SetValue(double(Round(359.0L * h / 359)));
        Bars[1].SetValue(double(Round(100.0L * s / 255)));
        Bars[2].SetValue(double(Round(100.0L * v / 255)));
        break;
    }
    case TPanelKind::Rgb:
        Bars[0].SetValue(Red(Color));
        Bars[1].SetValue(Green(Color));
        Bars[2].SetValue(Blue(Color));
        break;
    }
}

// Rescales the bars to the model's units. In HSV a V of 100 is stored as 39 percent and comes back
// as 99.
TColor TMvPanelModel::GetColor() const
{
    switch (Kind) {
    case TPanelKind::Hsl: return HSLToRGB(double(Part(Bars[0])), double(Part(Bars[1])), double(Part(Bars[2])));
    case TPanelKind::Hsv:
        return HSVToColor(int(Round(Part(Bars[0]) * 359)), int(Round(Part(Bars[1]) * 255)),
                          int(Round(Part(Bars[2]) * 255)));
    case TPanelKind::Rgb: return PackColor(IntValue(0), IntValue(1), IntValue(2));
    }
    return 0;
}

int TMvPanelModel::IntValue(int Index) const { return int(Trunc(Bars[size_t(Index)].GetValue())); }

// In HSL a gradient depends only on the bars before it, so hue flags bars 1 and 2 (6) and
// saturation flags bar 2 (4). RGB bars affect each other only with Chameleon.
unsigned TMvPanelModel::Dependents(int Index) const
{
    switch (Kind) {
    case TPanelKind::Hsl: return Index == 0 ? 6u : Index == 1 ? 4u : 0u;
    case TPanelKind::Hsv: return 7u & ~(1u << Index);
    case TPanelKind::Rgb: return Chameleon ? 7u & ~(1u << Index) : 0u;
    }
    return 0;
}

void PaintGradient(const TMvBarModel& Bar, const TMvPanelModel* Panel, int Width, std::vector<uint32_t>& Row)
{
    Row.assign(size_t(std::max(Width, 0)), 0);
    if (Width <= 0)
        return;
    // Dividing by Width - 1 lets the last pixel reach the full value; the lower limit of 1 covers
    // a single pixel.
    const long double span = std::max(Width - 1, 1);
    auto sibling = [Panel](int I) -> const TMvBarModel* { return Panel ? &Panel->Bars[size_t(I)] : nullptr; };
    auto part = [&](int I) { const TMvBarModel* b = sibling(I); return b ? Part(*b) : 0.0L; };
    for (int x = 0; x < Width; ++x) {
        const long double along = x / span;
        TColor c = 0;
        switch (Bar.Kind) {
        case TBarKind::Plain: {
            auto channel = [&](int L, int R) { return Trunc(L + along * (R - L)); };
            c = PackColor(channel(Red(Bar.LeftColor), Red(Bar.RightColor)),
                          channel(Green(Bar.LeftColor), Green(Bar.RightColor)),
                          channel(Blue(Bar.LeftColor), Blue(Bar.RightColor)));
            break;
        }
        // Divides by Width, not span, so the hue stops short of a full turn, where red would come
        // again.
        case TBarKind::HslHue: c = HSLToRGB(double((long double)x / Width), 1, 0.5); break;
        case TBarKind::HslSatu: c = HSLToRGB(double(part(0)), double(along), 0.5); break;
        case TBarKind::HslLight: c = HSLToRGB(double(part(0)), double(part(1)), double(along)); break;
        case TBarKind::HsvHue: c = HSVToColor(int(Round((long double)x * 359 / Width)), 255, 255); break;
        case TBarKind::HsvSatu:
            c = HSVToColor(int(Round(part(0) * 359)), int(Round(along * 255)), int(Round(part(2) * 255)));
            break;
        case TBarKind::HsvValue:
            c = HSVToColor(int(Round(part(0) * 359)), int(Round(part(1) * 255)), int(Round(along * 255)));
            break;
        case TBarKind::Red:
        case TBarKind::Green:
        case TBarKind::Blue: {
            const int own = int(Trunc(along * 255));
            const bool chameleon = Panel && Panel->Chameleon;
            int rgb[3] = {chameleon ? Panel->IntValue(0) : 0, chameleon ? Panel->IntValue(1) : 0,
                          chameleon ? Panel->IntValue(2) : 0};
            // The bar's own channel runs 0..255 over the sibling values, or over black without
            // Chameleon.
            rgb[Bar.Kind == TBarKind::Red ? 0 : Bar.Kind == TBarKind::Green ? 1 : 2] = own;
            c = PackColor(rgb[0], rgb[1], rgb[2]);
            break;
        }
        }
        Row[size_t(x)] = Pixel(c);
    }
}

}  // namespace kv
