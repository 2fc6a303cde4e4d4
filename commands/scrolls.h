// Image > Scroll, Scroll Left / Up / Right / Down, Slope and the All Frames forms of scroll and
// slope, and All Frames > Remove Border: their dialogs' arithmetic and the commands on the live
// preview session (each preview starts again from the kept copies; OK makes one step, none for
// a floating selection; anything else leaves the document as it was).
#pragma once

#include <string>

#include "commands/imagecmds.h"
#include "commands/livepreview.h"

namespace kv {

// ---- Scroll ------------------------------------------------------------------------------

// The Scroll dialog's bar range for a side: 1 - Side .. Side - 1.
struct TScrollRange {
    int Min, Max;
};
TScrollRange ScrollRangeFor(int Side);

// The registered layers moved with wrap-around by (X, Y) from their copies: each surface, its
// alpha plane when Alpha says so, and its floating mask when one was kept.
using TAlphaRule = bool (*)(const TPreviewLayer& Layer);
void ScrollRegistered(TLivePreview& Session, int X, int Y, TAlphaRule Alpha);

// Whether the alpha plane moves along: the layer's alpha in effect (Image menu), or in the All
// Frames forms a plane that exists on a layer whose transparent pixels are not protected.
bool AlphaInEffect(const TPreviewLayer& Layer);
bool AlphaUnprotected(const TPreviewLayer& Layer);

// Image > Scroll and Image > Slope before their dialogs: the guards and the lift; the floating
// layers with their masks (the outline hidden while they move), or the current layer. The size
// the dialog's ranges come from goes to Width and Height. False when refused.
bool BeginLayerShift(const TCommandContext& Context, TImageCommandHost& Host, TLivePreview& Session, int& Width,
                     int& Height);
// The All Frames forms before their dialogs: every layer of the current frame that is not fully
// locked. False without a document.
bool BeginAllFramesShift(const TCommandContext& Context, TLivePreview& Session, int& Width, int& Height);

// After the Image > Scroll dialog: on OK the layer's one step (TScrollUndo) or the floating
// content marked changed; otherwise everything back.
void FinishScrollLayer(const TCommandContext& Context, TImageCommandHost& Host, TLivePreview& Session, int X, int Y,
                       bool Ok);
// After the All Frames > Scroll dialog: the current frame back, then on OK (unless the
// hidden-layer question is cancelled) one TScrollAllUndo that scrolls every taking-part layer.
bool FinishScrollAllFrames(const TCommandContext& Context, TImageCommandHost& Host, TLivePreview& Session, int X,
                           int Y, bool Ok);
// Image > Scroll Left (0), Up (1), Right (2), Down (3): the floating content moves by one pixel
// inside the floating rectangle, its masks staying; no step of its own.
TImageTarget ScrollFloatingByOne(const TCommandContext& Context, TImageCommandHost& Host, int Direction);

// ---- Slope -------------------------------------------------------------------------------

// The step edit's limit for a side: max(1, Side div 2), the range being -limit .. +limit.
int SlopeLimit(int Side);
// Type 0 shifts the rows (the side is the width), type 1 the columns (the height).
struct TSlopeParams {
    int Type = 0;
    double Step = 0;
};
// The preset menu's steps, Tag / 10 of the items -20, -10, -5, 5, 10, 20.
inline constexpr int SlopePresetTags[6] = {-20, -10, -5, 5, 10, 20};

// Every registered layer from its copy, sloped (alpha planes and masks as Alpha says).
void SlopeRegistered(TLivePreview& Session, const TSlopeParams& Params, TAlphaRule Alpha);
// After the Image > Slope dialog: on OK one TDrawUndo of the layer (none for a floating
// selection, marked changed); otherwise everything back and no step.
void FinishSlopeLayer(const TCommandContext& Context, TImageCommandHost& Host, TLivePreview& Session,
                      const TSlopeParams& Params, bool Ok);
// After the All Frames > Slope dialog: the current frame back; on OK with a step other than 0
// (unless the hidden-layer question is cancelled) one step for the whole document and every
// taking-part layer sloped.
bool FinishSlopeAllFrames(const TCommandContext& Context, TImageCommandHost& Host, TLivePreview& Session,
                          const TSlopeParams& Params, bool Ok);

// ---- Remove border -----------------------------------------------------------------------

// What the Remove Border dialog edits, for a canvas of Width x Height.
struct TRemoveBorder {
    int Width = 0, Height = 0;
    int Top = 0, Left = 0, Right = 0, Bottom = 0;
    // The edits' maxima: Height - 1 for top and bottom, Width - 1 for left and right.
    int MaxVertical() const { return std::max(0, Height - 1); }
    int MaxHorizontal() const { return std::max(0, Width - 1); }
    int RemainingWidth() const { return Width - Left - Right; }
    int RemainingHeight() const { return Height - Top - Bottom; }
    // OK is enabled while something remains.
    bool CanApply() const { return RemainingWidth() > 0 && RemainingHeight() > 0; }
    // The rectangle kept: (Left, Top, Width - Right, Height - Bottom).
    TRect GetRect() const { return TRect{Left, Top, Width - Right, Height - Bottom}; }
};
// The label: the language's "Image size" followed by " W x H" of what remains.
std::string RemoveBorderLabel(const TRemoveBorder& Border);
// The preview on the current stack's overlay: the composite with each border strip covered by
// a 2 x 2 black and white check.
void PreviewRemoveBorder(TFastLayerList& Stack, const TRemoveBorder& Border);
// After the dialog: the overlay freed; on OK one step for the whole document (the canvas
// changes) and every frame cut to the rectangle, every layer included. True when it changed.
bool FinishRemoveBorder(const TCommandContext& Context, TImageCommandHost& Host, const TRemoveBorder& Border,
                        bool Ok);

}  // namespace kv
