// Colour models: HSL to RGB and back, RGB to YIQ, and the similar-colour test that the
// magic wand and the select-by-colour tool run on.
//
// Colours are TColor values, red in the low byte, green in the second and blue in the
// third; the fourth byte is ignored. HSL components are 0..1 (hue 1 = a full turn);
// Y, I and Q are on the 0..255 scale of the channels. Intermediate results are worked
// in extended precision.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kv {

class TDIBSurface;

// One channel of an HSL colour: the hue position H (brought into 0..1 by one turn)
// between the two lightness bounds M1 and M2, as 0..1 before scaling.
long double HueToChannel(long double M1, long double M2, long double H);

// The colour for hue, saturation and lightness; each channel Round(v * 255), halves to
// even, kept to 0..255 so that out-of-range components never spill into a neighbour.
TColor HSLToRGB(double H, double S, double L);

// Hue, saturation and lightness of a colour; greys give H = 0 and S = 0.
void RGBToHSL(TColor Color, double& H, double& S, double& L);

// Y = 0.299 R + 0.587 G + 0.224 B, I = 0.596 R - 0.274 G - 0.322 B,
// Q = 0.211 R - 0.523 G + 0.311 B, with R, G, B 0..255.
void RGBToYIQ(TColor Color, double& Y, double& I, double& Q);

// The similarity rule of the flood fill, the magic wand and the colour selection, with what
// does not depend on the pixel worked out once, in double precision:
// - with UseAlpha, two alpha bytes of 0 are similar whatever the colours;
// - ColorTolerance 0: the raw values must be equal; otherwise the square root of
//   |dY| + |dI| + |dQ| of the two colours must be below ColorTolerance;
// - with UseAlpha and matching colours, AlphaTolerance 0 needs equal alpha bytes,
//   otherwise |RefAlpha - Alpha| / 255 must be below AlphaTolerance.
// Each caller turns pixel values into colours (red in the low byte) its own way.
class TColorSimilarity {
public:
    TColorSimilarity(uint32_t RefPixel, TColor RefColor, int RefAlpha, bool UseAlpha, double AlphaTolerance,
                     double ColorTolerance);
    // True when only raw values are compared: no colour is needed.
    bool ExactColour() const { return colorTolerance_ == 0; }
    uint32_t GetRefPixel() const { return refPixel_; }
    // The colour part for a pixel value; Color (its colour) is read only with a tolerance.
    bool ColourMatches(uint32_t Pixel, TColor Color) const
    {
        return ExactColour() ? Pixel == refPixel_ : NearColour(Color);
    }
    bool NearColour(TColor Color) const;
    // The verdict from the colour part and the pixel's alpha byte.
    bool Verdict(bool Colour, int Alpha) const;

private:
    uint32_t refPixel_;
    int refAlpha_;
    bool useAlpha_;
    double alphaTolerance_;
    double colorTolerance_;
    double y_ = 0, i_ = 0, q_ = 0;
};

// Whether Pixel (with alpha byte Alpha) is similar to RefPixel (with RefAlpha), both raw
// values of Source's depth, by TColorSimilarity with the colours of Source's pixels:
// - with UseAlpha, two alpha bytes of 0 are similar whatever the colours;
// - ColorTolerance 0: the raw values must be equal; otherwise the square root of
//   |dY| + |dI| + |dQ| of the two colours must be below ColorTolerance;
// - with UseAlpha and matching colours, AlphaTolerance 0 needs equal alpha bytes,
//   otherwise |RefAlpha - Alpha| / 255 must be below AlphaTolerance.
bool ColorSimilar(uint32_t RefPixel, int RefAlpha, uint32_t Pixel, int Alpha, const TDIBSurface& Source,
                  bool UseAlpha, double AlphaTolerance, double ColorTolerance);

}  // namespace kv
