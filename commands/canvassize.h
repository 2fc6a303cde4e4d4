// The arithmetic of the Resample and Enlarge Canvas dialogs and of All Frames > Crop: the links
// between the width, height and percent edits, the nine anchors, and the crop rectangle.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kv {

// The ranges of the Resample dialog's edits.
inline constexpr int ResampleMinSide = 1, ResampleMaxSide = 20000;
inline constexpr int ResampleMinPercent = 1, ResampleMaxPercent = 10000, ResampleDefaultPercent = 100;

// x / y rounded to the nearest integer, a half to the even neighbour (y > 0), exactly.
int64_t RoundQuotient(int64_t X, int64_t Y);

// What the Resample dialog edits. Each change keeps the other edits in step as the dialog does;
// nothing follows while the current size is 0.
struct TResampleState {
    int CurWidth = 0, CurHeight = 0;
    int Width = 0, Height = 0;  // the new size in pixels (followed in percent mode too)
    int PercentWidth = ResampleDefaultPercent, PercentHeight = ResampleDefaultPercent;
    bool KeepAspect = true;
    bool Smooth = true;
    bool ByPercent = false;  // which pair of edits is enabled

    // The current size, put into the pixel edits without touching the percent edits.
    void SetCurrentSize(int AWidth, int AHeight);
    // An edit changed to Value (clamped to its range, like the up-down).
    void WidthChanged(int Value);
    void HeightChanged(int Value);
    void PercentWidthChanged(int Value);
    void PercentHeightChanged(int Value);
    // Keep Aspect switched; switched on, the height follows the width (or its percent).
    void SetKeepAspect(bool On);
    // OK is enabled when the new size differs from the current one.
    bool CanApply() const;
};

// The Enlarge Canvas dialog's anchors, 0 to 8 row by row from the top-left; 4 is the centre.
inline constexpr int CanvasAnchorCentre = 4;
inline constexpr int CanvasMaxSide = 20000;

// The picture of anchor button Button with the anchor at Anchor: an index into the
// nine-direction images (3 x (dy + 1) + (dx + 1); 4, the centre mark, on the anchor), or -1
// for a button not next to the anchor.
int AnchorButtonImage(int Button, int Anchor);

// Where the old image's top-left corner lands on the new canvas: by the anchor's column x is
// 0, half the growth (truncated) or all of it, and by its row the same for y (the placement
// the surface's canvas resize makes). An anchor outside 0..8 raises EInvalidArgument.
TPoint CanvasAnchorOffset(int Anchor, int OldWidth, int OldHeight, int NewWidth, int NewHeight);

// A new canvas side as the dialog's up-down keeps it: at least the current side, at most
// CanvasMaxSide (a current side larger than that stays).
int ClampCanvasSide(int Value, int Current);

// Whether the dialog may close with OK: refused while both sides are still the current ones.
bool CanEnlargeCanvas(int NewWidth, int NewHeight, int CurWidth, int CurHeight);

// The rectangle All Frames > Crop keeps: the selection's rectangle inside the canvas.
TRect CropRectangle(const TRect& Selection, int CanvasWidth, int CanvasHeight);

// Whether All Frames > Crop is enabled: in selection mode, with a floating selection unchanged
// (or none), and a crop rectangle that is neither empty nor the whole canvas.
bool CanCropToSelection(bool SelectionMode, bool FloatingUnchanged, const TRect& Selection, int CanvasWidth,
                        int CanvasHeight);

}  // namespace kv
