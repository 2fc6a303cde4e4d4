// Colour models: HSL and YIQ.
#include "raster/hslutils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/pascal.h"

namespace kv {

namespace {

// 0..1 to a channel byte: Round half to even, kept to 0..255.
int ChannelByte(long double V)
{
    // Rounding comes before the clamp, in 64 bits, so a component of 1.2 gives 306 and then 255.
    const int64_t C = Round(V * 255.0L);
    return int(std::clamp<int64_t>(C, 0, 255));
}

constexpr TColor PackColor(int R, int G, int B) { return TColor(uint32_t(R) | (uint32_t(G) << 8) | (uint32_t(B) << 16)); }

}  // namespace

long double HueToChannel(long double M1, long double M2, long double H)
{
    // One turn is enough for HSLToRGB, which passes a hue of 0..1 shifted by at most a third. The
    // tests below then run in rising order of H: a climb from M1 to M2, a plateau, a fall back,
    // and M1 for the rest.
    if (H < 0)
        H += 1;
    else if (H > 1)
        H -= 1;
    if (6 * H < 1)
        return M1 + (M2 - M1) * 6 * H;
    if (2 * H < 1)
        return M2;
    if (3 * H < 2)
        return M1 + (M2 - M1) * (2.0L / 3.0L - H) * 6;
    return M1;
}

TColor HSLToRGB(double H, double S, double L)
{
    if (S == 0) {
        const int Grey = ChannelByte(L);
        return PackColor(Grey, Grey, Grey);
    }
    const long double Ll = L, Sl = S, Hl = H;
    // M1 and M2 lie equally far from L. For H = 1/12, S = 1, L = 0.5 they are 0 and 1, and the
    // channels sample the hue at 5/12, 1/12 and -1/4, giving red 1, green 0.5 and blue 0.
    const long double M2 = Ll <= 0.5L ? Ll * (1 + Sl) : Ll + Sl - Ll * Sl;
    const long double M1 = 2 * Ll - M2;
    return PackColor(ChannelByte(HueToChannel(M1, M2, Hl + 1.0L / 3.0L)), ChannelByte(HueToChannel(M1, M2, Hl)),
                     ChannelByte(HueToChannel(M1, M2, Hl - 1.0L / 3.0L)));
}

void RGBToHSL(TColor Color, double& H, double& S, double& L)
{
    const uint32_t C = uint32_t(Color);
    const long double R = (C & 0xFF) / 255.0L;
    const long double G = ((C >> 8) & 0xFF) / 255.0L;
    const long double B = ((C >> 16) & 0xFF) / 255.0L;
    const long double Max = std::max({R, G, B});
    const long double Min = std::min({R, G, B});
    const long double Ll = (Max + Min) / 2;
    L = double(Ll);
    // Greys leave here because the spread D would be 0 and is a divisor below.
    if (Max == Min) {
        H = 0;
        S = 0;
        return;
    }
    const long double D = Max - Min;
    S = double(Ll < 0.5L ? D / (Max + Min) : D / (2 - Max - Min));
    long double Hl;
    // The largest channel picks the third of the colour circle. Ties agree: for yellow, red's
    // branch gives 1, as green's would with 2 - 1.
    if (Max == R)
        Hl = (G - B) / D;
    else if (Max == G)
        Hl = 2 + (B - R) / D;
    else
        Hl = 4 + (R - G) / D;
    Hl /= 6;
    // Red as the maximum with more blue than green gives a negative hue; magenta comes to -1/6 and
    // is turned to 5/6.
    if (Hl < 0)
        Hl += 1;
    H = double(Hl);
}

void RGBToYIQ(TColor Color, double& Y, double& I, double& Q)
{
    const uint32_t C = uint32_t(Color);
    const long double R = C & 0xFF, G = (C >> 8) & 0xFF, B = (C >> 16) & 0xFF;
    Y = double(0.299L * R + 0.587L * G + 0.224L * B);
    I = double(0.596L * R - 0.274L * G - 0.322L * B);
    Q = double(0.211L * R - 0.523L * G + 0.311L * B);
}

TColorSimilarity::TColorSimilarity(uint32_t RefPixel, TColor RefColor, int RefAlpha, bool UseAlpha,
                                   double AlphaTolerance, double ColorTolerance)
    : refPixel_(RefPixel), refAlpha_(RefAlpha), useAlpha_(UseAlpha), alphaTolerance_(AlphaTolerance),
      colorTolerance_(ColorTolerance)
{
    // With tolerance 0 the reference components stay 0, so NearColour has meaning just for a
    // non-zero tolerance.
    if (colorTolerance_ != 0)
        RGBToYIQ(RefColor, y_, i_, q_);
}

bool TColorSimilarity::NearColour(TColor Color) const
{
    double y, i, q;
    RGBToYIQ(Color, y, i, q);
    return std::sqrt(std::fabs(y_ - y) + std::fabs(i_ - i) + std::fabs(q_ - q)) < colorTolerance_;
}

bool TColorSimilarity::Verdict(bool Colour, int Alpha) const
{
    // Has to come before the colour test, which could otherwise reject two fully transparent
    // pixels.
    if (useAlpha_ && refAlpha_ == 0 && Alpha == 0)
        return true;
    if (!useAlpha_ || !Colour)
        return Colour;
    // Needs its own branch, since a strict comparison with 0 would refuse even equal alphas.
    // Otherwise 200 against 180 gives about 0.078, which passes a tolerance of 0.1.
    if (alphaTolerance_ == 0)
        return Alpha == refAlpha_;
    return double(std::abs(refAlpha_ - Alpha)) / 255.0 < alphaTolerance_;
}

}  // namespace kv
