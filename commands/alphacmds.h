// The alpha channel commands of the Image menu: add an opaque alpha channel, make one from the
// selection, the opaque colours or the luminance of an image, invert it, delete it, and copy it
// out as an 8-bit image. Every change of a plane is one TAlphaUndo of the current layer, pushed
// before the plane changes; none of them works on a floating selection.
#pragma once

#include <memory>

#include "commands/imagecmds.h"

namespace kv {

struct TCommandContext;

// The enable rules: Add needs the image-not-selected flag and a current layer without an alpha
// plane; Delete, Invert and Duplicate a current layer with one; Make only a current stack. None
// while a spline curve is being drawn.
bool CanAddAlphaChannel(const TCommandContext& Context);
bool CanMakeAlphaChannel(const TCommandContext& Context);
bool CanEditAlphaChannel(const TCommandContext& Context);

// Image > Add Alpha Channel: a plane of 255, alpha on. False when refused.
bool AddAlphaChannel(const TCommandContext& Context, TImageCommandHost& Host);
// Image > Delete Alpha Channel.
bool DeleteAlphaChannel(const TCommandContext& Context, TImageCommandHost& Host);
// Image > Invert Alpha Channel: every byte a becomes 255 - a.
bool InvertAlphaChannel(const TCommandContext& Context, TImageCommandHost& Host);
// Image > Duplicate Alpha Channel: an 8-bit copy of the current layer's plane (alpha = pixel
// value) for a new image window; null without a plane.
std::unique_ptr<TDIBSurface> DuplicateAlphaChannel(const TCommandContext& Context);

// How Make Alpha Channel builds the plane.
enum class TAlphaMethod { Selection = 0, OpaqueColors = 1, Luminance = 2 };
// A method number from the dialog or the settings, kept inside 0..2.
TAlphaMethod AlphaMethodFrom(int Value);

// Where the plane comes from. Stack is the source window's current frame's stack (null: the
// clipboard's standard bitmap, luminance only); Layer its current layer when "current layer
// only", else null for its composite; FrameTransColor the source frame's transparent colour.
struct TAlphaSource {
    TFastLayerList* Stack = nullptr;
    TCustomLayer* Layer = nullptr;
    TPixelKey FrameTransColor = NoPixelValue;
};

struct TMakeAlphaOptions {
    TAlphaMethod Method = TAlphaMethod::Selection;
    bool Antialias = true;
    bool Invert = false;
};

// The tolerance of the opaque colours: "SelColVal" / 10 + 3.5, or 0 when the setting is 0.
double OpaqueColorTolerance(int SelColVal);

// The edge value of pixel (X, Y) of Layer for antialias: the mean (integer division) of
// |dR| + |dG| + |dB| to its neighbours of the eight that lie inside and whose bit in Mask is
// clear; 255 without such a neighbour or when the mean is 256 or more.
uint8_t AlphaEdgeValue(TDIBSurface& Layer, TDIBSurface& Mask, int X, int Y);

// The guards of Make Alpha Channel, run before its dialog (the lock and hidden-layer messages);
// the current layer when they let it through.
TCustomLayer* GuardAlphaLayer(const TCommandContext& Context);

// Image > Make Alpha Channel after the guards and its dialog: selection mode ended, the step
// pushed, the plane made and switched on. False without a current layer, or when the clipboard
// holds no bitmap for luminance (nothing changes then).
bool MakeAlphaChannel(const TCommandContext& Context, TImageCommandHost& Host, const TAlphaSource& Source,
                      const TMakeAlphaOptions& Options);

}  // namespace kv
