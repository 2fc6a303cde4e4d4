// The colour bars' arithmetic: the colour models over the whole 8-bit cube, the panels' scales,
// a bar's value, text, marker and layout, the gradients and which siblings follow a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "editor/hslbars.h"
#include "raster/hslutils.h"

using namespace kv;

namespace {

// Packs red into the low byte and blue into the third, so Rgb(0, 0, 255) is 0xFF0000. Components
// must already be 0..255, since nothing here masks them and a larger one would spill into the next
// channel.
constexpr TColor Rgb(int R, int G, int B) { return TColor(uint32_t(R) | uint32_t(G) << 8 | uint32_t(B) << 16); }
int R(TColor C) { return int(C & 0xFF); }
int G(TColor C) { return int((C >> 8) & 0xFF); }
int B(TColor C) { return int((C >> 16) & 0xFF); }

// The textbook HSV to RGB in double precision: h in degrees, s and v 0..1, channels 0..255.
void ReferenceHSV(double H, double S, double V, double Out[3])
{
    // c is the spread between the strongest and weakest channel, x the channel that ramps within a
    // 60 degree sector. At H = 90, hp is 1.5 and x is c / 2, halfway from yellow to green.
    const double c = V * S;
    const double hp = H / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    // Hue is not wrapped: 360 and above would fall into the last branch, so callers pass 0 to
    // below 360.
    if (hp < 1) { r = c; g = x; }
    else if (hp < 2) { r = x; g = c; }
    else if (hp < 3) { g = c; b = x; }
    else if (hp < 4) { g = x; b = c; }
    else if (hp < 5) { r = x; b = c; }
    else { r = c; b = x; }
    // Lifts all three channels so that the largest equals V.
    const double m = V - c;
    Out[0] = (r + m) * 255;
    Out[1] = (g + m) * 255;
    Out[2] = (b + m) * 255;
}

}  // namespace

// The round trip can be exact because h, s and l stay doubles here; the panels below hold whole
// scale steps and lose some precision. ASSERT stops at the first bad colour instead of reporting
// up to 16.7 million.
TEST(ColorModels, HslRoundTripIsExactOverTheCube)
{
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                double h, s, l;
                RGBToHSL(Rgb(r, g, b), h, s, l);
                ASSERT_EQ(HSLToRGB(h, s, l), Rgb(r, g, b)) << r << ' ' << g << ' ' << b;
            }
}

// Steps of 5 still reach both ends, as 255 is 51 * 5, and keep the run below a million
// combinations.
TEST(ColorModels, HsvToColorFollowsTheReferenceFormula)
{
    // Each channel within half a step of the exact value, plus the rounding of p, q and t.
    for (int h = 0; h < 360; ++h)
        for (int s = 0; s < 256; s += 5)
            for (int v = 0; v < 256; v += 5) {
                double ref[3];
                ReferenceHSV(h, s / 255.0, v / 255.0, ref);
                const TColor c = HSVToColor(h, s, v);
                const int got[3] = {R(c), G(c), B(c)};
                for (int k = 0; k < 3; ++k)
                    ASSERT_LE(std::fabs(got[k] - ref[k]), 0.5 + 1e-9) << h << ' ' << s << ' ' << v << " ch " << k;
            }
    EXPECT_EQ(HSVToColor(360, 255, 255), TColor(0));  // no sector beyond the sixth
}

TEST(ColorModels, HsvOverTheCube)
{
    int worst = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                // The start values are markers: 123 shows whether the hue was left alone, and -1
                // cannot pass for a real saturation or value.
                int h = 123, s = -1, v = -1;
                ColorToHSV(Rgb(r, g, b), h, s, v);
                const int max = std::max({r, g, b}), min = std::min({r, g, b});
                ASSERT_EQ(v, max);
                // Black differs from the other greys: its hue is reset to 0, not kept.
                if (max == 0) {
                    ASSERT_EQ(h, 0);
                    ASSERT_EQ(s, 0);
                    continue;
                }
                ASSERT_GE(h, 0);
                ASSERT_LT(h, 360);
                if (max == min) {
                    ASSERT_EQ(h, 123);  // a grey keeps the hue it was given
                    ASSERT_EQ(s, 0);
                    ASSERT_EQ(HSVToColor(h, s, v), Rgb(r, g, b));
                    continue;
                }
                // Integer h, s and v cannot hold every colour, so only the largest channel error
                // over the whole cube is kept and judged once after the loops.
                const TColor back = HSVToColor(h, s, v);
                worst = std::max({worst, std::abs(R(back) - r), std::abs(G(back) - g), std::abs(B(back) - b)});
            }
    // Whole degrees and 0..255 saturation: half a degree moves a channel by at most
    // 255 * 0.5 / 60 and half a saturation step by 0.5, each rounded once more.
    EXPECT_LE(worst, 3);
    // Primaries and secondaries are exact.
    for (TColor c : {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(255, 255, 0), Rgb(0, 255, 255),
                     Rgb(255, 0, 255), Rgb(128, 0, 0)}) {
        int h = 0, s = 0, v = 0;
        ColorToHSV(c, h, s, v);
        EXPECT_EQ(HSVToColor(h, s, v), c);
    }
}

TEST(ColorPanels, HslPanelScales)
{
    TMvPanelModel p(TPanelKind::Hsl);
    p.SetColor(Rgb(255, 0, 0));
    EXPECT_EQ(p.Bars[0].GetValue(), 0);
    EXPECT_EQ(p.Bars[1].GetValue(), 100);
    EXPECT_EQ(p.Bars[2].GetValue(), 50);
    EXPECT_EQ(p.GetColor(), Rgb(255, 0, 0));
    p.SetColor(Rgb(255, 255, 255));
    EXPECT_EQ(p.Bars[0].GetValue(), 0);
    EXPECT_EQ(p.Bars[1].GetValue(), 0);
    EXPECT_EQ(p.Bars[2].GetValue(), 100);
    // The hue scale is 0..359: 359 is red again.
    p.Bars[0].SetValue(359);
    p.Bars[1].SetValue(100);
    p.Bars[2].SetValue(50);
    EXPECT_EQ(p.GetColor(), Rgb(255, 0, 0));
    // Pure blue: hue 2/3 of a turn.
    p.SetColor(Rgb(0, 0, 255));
    // 2/3 of 359 is 239.33, which the bar holds as 239.
    EXPECT_EQ(p.Bars[0].GetValue(), 239);
}

TEST(ColorPanels, HsvPanelKeepsTheHueOfGreys)
{
    TMvPanelModel p(TPanelKind::Hsv);
    p.SetColor(Rgb(0, 255, 0));
    EXPECT_EQ(p.Bars[0].GetValue(), 120);
    EXPECT_EQ(p.Bars[1].GetValue(), 100);
    EXPECT_EQ(p.Bars[2].GetValue(), 100);
    EXPECT_EQ(p.GetColor(), Rgb(0, 255, 0));
    // Relies on the green set before: the grey keeps its hue of 120, while value becomes 128 / 255
    // * 100 = 50.2, shown as 50.
    p.SetColor(Rgb(128, 128, 128));
    EXPECT_EQ(p.Bars[0].GetValue(), 120);
    EXPECT_EQ(p.Bars[1].GetValue(), 0);
    EXPECT_EQ(p.Bars[2].GetValue(), 50);
    p.SetColor(Rgb(0, 0, 0));
    EXPECT_EQ(p.Bars[0].GetValue(), 0);
    EXPECT_EQ(p.Bars[1].GetValue(), 0);
    EXPECT_EQ(p.Bars[2].GetValue(), 0);
}

TEST(ColorPanels, RgbPanelTruncates)
{
    TMvPanelModel p(TPanelKind::Rgb);
    p.SetColor(Rgb(10, 20, 30));
    EXPECT_EQ(p.GetColor(), Rgb(10, 20, 30));
    // The bar accepts a fraction, but both IntValue and the colour cut it off; rounding would give
    // 100.
    p.Bars[0].SetValue(99.9);
    EXPECT_EQ(p.IntValue(0), 99);
    EXPECT_EQ(R(p.GetColor()), 99);
}

TEST(ColorBars, ValueClampsAndReportsChanges)
{
    TMvBarModel b(TBarKind::HslSatu);
    EXPECT_TRUE(b.SetValue(40));
    EXPECT_FALSE(b.SetValue(40));
    // The result tells whether the clamped value differs from the old one: 500 becomes 100 and
    // changes 40, whereas 101 below also becomes 100 and changes nothing.
    EXPECT_TRUE(b.SetValue(500));
    EXPECT_EQ(b.GetValue(), 100);
    EXPECT_FALSE(b.SetValue(101));
    EXPECT_TRUE(b.SetValue(-3));
    EXPECT_EQ(b.GetValue(), 0);
}

TEST(ColorBars, TypedText)
{
    // Numbers out of range are accepted and clamped; empty text or trailing characters make the
    // whole text fail.
    TMvBarModel b(TBarKind::HslSatu);
    struct {
        const char* Text;
        bool Ok;
        double Value;
    } cases[] = {{"300", true, 100}, {"42", true, 42}, {"-5", true, 0}, {"12.5", true, 12.5},
                 {"abc", false, 0},  {"", false, 0},   {"1e9", true, 100}, {"4x", false, 0}};
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(b.ValueFromText(c.Text, v), c.Ok) << c.Text;
        // The 0 in the failing rows is only a filler and is not compared.
        if (c.Ok) {
            EXPECT_EQ(v, c.Value) << c.Text;
        }
    }
}

TEST(ColorBars, LayoutMarkerAndPress)
{
    const TBarMetrics m;
    const TBarLayout l = LayoutBar(200, 16, m);
    EXPECT_EQ(l.LeftButton, (TRect{0, 0, 16, 16}));
    EXPECT_EQ(l.RightButton, (TRect{158, 0, 174, 16}));
    // The 12 is a 4 pixel margin on each side of the image inside the gradient box plus a 4 pixel
    // gap before the edit, leaving 134 pixels.
    EXPECT_EQ(l.ImageWidth, 200 - 32 - 22 - 12);
    EXPECT_EQ(l.GradientBox, (TRect{16, 0, 16 + l.ImageWidth + 8, 16}));
    EXPECT_EQ(l.Edit, (TRect{178, 0, 200, 16}));
    TMvBarModel b(TBarKind::Red);
    b.SetValue(255);
    // Last image pixel 133, plus the margin of 4, minus 3 to centre the marker: 134.
    EXPECT_EQ(b.MarkerX(l.ImageWidth, m), l.ImageWidth - 1 + 4 - 3);
    b.SetValue(0);
    EXPECT_EQ(b.MarkerX(l.ImageWidth, m), 1);
    // Takes x from the gradient box's left edge, margin included, so pixel 137 is the top of the
    // range and 4 the bottom.
    EXPECT_EQ(b.ValueAtX(4 + l.ImageWidth - 1, l.ImageWidth, m), 255);
    EXPECT_EQ(b.ValueAtX(4, l.ImageWidth, m), 0);
    TMvBarModel empty(TBarKind::Plain);
    EXPECT_EQ(empty.MarkerX(100, m), 0);
    const TBarMetrics big = TBarMetrics::Scaled(144);
    EXPECT_EQ(big.BarHeight, 24);
    EXPECT_EQ(big.MarkerWidth, 10);  // 10.5 rounds to even
}

TEST(ColorBars, Gradients)
{
    // Pixels are 0xRRGGBB, the reverse of TColor's byte order. Each call leaves exactly the
    // requested width in the row, so one vector serves all.
    std::vector<uint32_t> row;
    TMvPanelModel rgb(TPanelKind::Rgb);
    rgb.SetColor(Rgb(0, 200, 100));
    PaintGradient(rgb.Bars[0], &rgb, 256, row);
    EXPECT_EQ(row.front(), 0x000000u);
    EXPECT_EQ(row.back(), 0xFF0000u);  // black to pure red whatever green and blue are
    // With Chameleon on, the red bar mixes in its siblings' current values, 200 (C8) and 100 (64),
    // at every pixel.
    rgb.Chameleon = true;
    PaintGradient(rgb.Bars[0], &rgb, 256, row);
    EXPECT_EQ(row.front(), 0x00C864u);
    EXPECT_EQ(row.back(), 0xFFC864u);
    TMvBarModel plain(TBarKind::Plain);
    plain.LeftColor = Rgb(0, 0, 0);
    plain.RightColor = Rgb(255, 100, 0);
    PaintGradient(plain, nullptr, 3, row);
    // Both end colours are reached exactly; the middle 127.5 is cut to 127 (7F).
    EXPECT_EQ(row, (std::vector<uint32_t>{0x000000, 0x7F3200, 0xFF6400}));
    TMvPanelModel hsl(TPanelKind::Hsl);
    // The hue ramp divides by the width, not width - 1: pixel 2 of 6 is 120 degrees and pixel 4 is
    // 240.
    PaintGradient(hsl.Bars[0], &hsl, 6, row);
    EXPECT_EQ(row[0], 0xFF0000u);
    EXPECT_EQ(row[2], 0x00FF00u);
    EXPECT_EQ(row[4], 0x0000FFu);
    hsl.SetColor(Rgb(0, 0, 255));
    PaintGradient(hsl.Bars[2], &hsl, 3, row);
    // Hue 239 of 359 lies just short of pure blue: a trace of green at the middle.
    EXPECT_EQ(row, (std::vector<uint32_t>{0x000000, 0x0001FF, 0xFFFFFF}));
    TMvPanelModel hsv(TPanelKind::Hsv);
    hsv.SetColor(Rgb(255, 0, 0));
    // Saturation runs from white to the pure hue because the red set before leaves value at 100.
    PaintGradient(hsv.Bars[1], &hsv, 2, row);
    EXPECT_EQ(row, (std::vector<uint32_t>{0xFFFFFF, 0xFF0000}));
}

TEST(ColorPanels, SiblingsThatFollow)
{
    TMvPanelModel hsl(TPanelKind::Hsl), hsv(TPanelKind::Hsv), rgb(TPanelKind::Rgb);
    // The result is a bit mask, bit i standing for bar i: 6 means bars 1 and 2 must be repainted
    // when hue changes.
    EXPECT_EQ(hsl.Dependents(0), 6u);
    EXPECT_EQ(hsl.Dependents(1), 4u);
    EXPECT_EQ(hsl.Dependents(2), 0u);
    EXPECT_EQ(hsv.Dependents(1), 5u);
    EXPECT_EQ(rgb.Dependents(0), 0u);
    rgb.Chameleon = true;
    // Chameleon ties each RGB gradient to the other two bars, so changing blue affects bars 0 and
    // 1.
    EXPECT_EQ(rgb.Dependents(2), 3u);
}
