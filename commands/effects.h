// Image > Effects: the fourteen effects (the list of the dialog), their parameters with the
// ranges an image allows, the remembered choice, the effect on a 24-bit working copy (all of
// it, or only a part in view for the preview), and the command that draws the result into the
// current layer or the floating selection as one undo step.
#pragma once

#include <functional>

#include "commands/imagecmds.h"
#include "raster/fastfx.h"

namespace kv {

// List order of the dialog.
enum class TEffectKind {
    Original,
    Blur,
    BlurMore,
    Sharpen,
    SharpenMore,
    Noise,
    Mosaic,
    FindEdges,
    FindEdges2,
    Emboss,
    EmbossMore,
    Light,
    Spotlight,
    Buttonize,
};
constexpr int EffectCount = 14;

// The parameter page an effect shows.
enum class TEffectPage { None, Noise, Mosaic, Light, Button };

struct TEffectInfo {
    const char* Key;      // the list item's key in section "Effects"
    const char* Caption;  // its English text
    TEffectPage Page;
};
const TEffectInfo& EffectInfo(TEffectKind Kind);
// An index of the list (from the dialog or remembered), kept inside the list.
TEffectKind EffectFrom(int Index);

// The 5 x 5 kernel of a filter effect; null for the others. The raster core's table holds
// the kernels with the first index along x; the effects read them with the rows of the
// dialog's list: emboss compares the pixels above and below, find edges 2 the columns left
// and right.
const TFilterKernel* EffectKernel(TEffectKind Kind);

struct TLightParams {
    int X = 0, Y = 0;
    int Radius = 20;
    TColor Color = 0xFFFFFF;
    friend bool operator==(const TLightParams&, const TLightParams&) = default;
};

struct TEffectParams {
    TEffectKind Effect = TEffectKind::Original;
    int NoiseAmount = 80;
    int MosaicWidth = 4, MosaicHeight = 4;
    bool Synchronize = true;
    TLightParams Light, Spotlight;
    int BevelWidth = 2, BevelDepth = 50;
    bool Pressed = false;
    // The light of the chosen effect (Light or Spotlight); Light for the others.
    TLightParams& CurrentLight() { return Effect == TEffectKind::Spotlight ? Spotlight : Light; }
    const TLightParams& CurrentLight() const { return Effect == TEffectKind::Spotlight ? Spotlight : Light; }
    friend bool operator==(const TEffectParams&, const TEffectParams&) = default;
};

// The ranges of an image of Width x Height.
struct TEffectRanges {
    int NoiseMax = 255;
    int MosaicMaxX = 2, MosaicMaxY = 2;   // max(2, side div 2)
    int LightLimit = 10;                  // centre in -L..L, radius in 1..L: 10 x max(side)
    int BevelMax = 1;                     // max(1, min(Width div 2, Height div 2))
    int DepthBarMax = 100, DepthMax = 255;
};
TEffectRanges EffectRanges(int Width, int Height);
// Every parameter brought inside its range (a value typed, pasted or kept from an image of
// another size is never used as it is).
void ClampEffectParams(TEffectParams& Params, int Width, int Height);
// A mosaic size changed with Synchronize on: both sizes take Value, at most the smaller
// maximum of the other side; without it only the changed side.
void SetMosaicSize(TEffectParams& Params, const TEffectRanges& Ranges, bool Horizontal, int Value);
// OK: with the Mosaic page a block side above 1, otherwise any effect but "(Original)".
bool EffectOkEnabled(const TEffectParams& Params);

// The parameters of the last effects of the run: every parameter as soon as the dialog changes
// it, the effect when the dialog closes with OK.
TEffectParams& RememberedEffect();

// Applies the chosen effect to a 24-bit image in place; Progress as ApplyFilter5x5 reports it.
void ApplyEffect(TDIBSurface& Image, const TEffectParams& Params, const std::function<void(int)>& Progress = nullptr);
// The part Area of the effect on Source, written into Work (24 bits, Source's size) at the
// same place: the effect runs on a piece of Source around Area that is large enough for Area
// to come out as the whole image's effect does (the filters' two-pixel border, whole mosaic
// blocks; the button's bands are laid out by the whole image's size). Noise draws new random
// values.
void ApplyEffectToArea(const TDIBSurface& Source, const TEffectParams& Params, const TRect& Area, TDIBSurface& Work);

// Image > Effects, the two halves around the dialog. BeginEffect runs the guards and lifts the
// selection; it gives the surface the dialog shows (the first floating layer's or the current
// layer's), null when refused or when more than one layer floats.
TDIBSurface* BeginEffect(const TCommandContext& Context, TImageCommandHost& Host);
// Draws Result (the effect on the whole surface, 24 bits) into the floating layers (no step of
// their own) or, after one drawing step of the whole layer, into the current layer, converted
// to its depth; pixels kept transparent by a Lock 2 layer come back; alpha planes stay.
TImageTarget FinishEffect(const TCommandContext& Context, TImageCommandHost& Host, const TDIBSurface& Result);
// The enable rule: an image window with a current stack, at most one floating layer and no
// spline curve in progress.
bool CanApplyEffect(const TCommandContext& Context);

}  // namespace kv
