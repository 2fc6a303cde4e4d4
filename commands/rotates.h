// Image > Rotate and All Frames > Rotate: the dialog's arithmetic (the preview's scale in 16.16
// fixed point, the angle between its bar and its edit, where the rotated image goes, dragging)
// and the two commands on the image command pipeline.
#pragma once

#include "commands/imagecmds.h"
#include "platform/types.h"
#include "raster/dibsfc.h"

namespace kv {

// What the Rotate dialog edits.
struct TRotateParams {
    double Angle = 0;  // degrees, clockwise, two decimals
    bool Antialias = false;
    bool Center = true;
    int X = 0, Y = 0;  // the rotated image's top-left on the canvas when not centred
};

// The angle bar counts tenths of a degree: 0..3599; the edit holds degrees 0..359.99.
inline constexpr int RotateBarMax = 3599;
inline constexpr double RotateAngleMax = 359.99;
int AngleToBar(double Angle);
double BarToAngle(int Position);
// The angle the edit keeps: two decimals, wrapped into 0..359.99 (the edit wraps around).
double WrapRotateAngle(double Angle);

// The preview's scale, 16.16 fixed point: the smaller of the box's width and height over the
// source's (it may be above 1.0 for small images); 0 for an empty box or source.
int64_t RotatePreviewFactor(int BoxWidth, int BoxHeight, int SourceWidth, int SourceHeight);
// A side of the scaled source: Side x Factor >> 16, at least 1.
int ScaledSide(int64_t Factor, int Side);
// The bounds of Width x Height turned by Angle (their width and height).
TPoint RotatedSize(int Width, int Height, double Angle);
// Where the rotated image's top-left goes on a Width x Height canvas: centred, (Width - rotated
// width) div 2 and the same for the height, else the dialog's X and Y.
TPoint RotateOffset(const TRotateParams& Params, int Width, int Height);
// A drag of Pixels in the preview, in image pixels: (Pixels x 65536) div Factor.
int RotateDragStep(int Pixels, int64_t Factor);

// The dialog's preview: the source scaled to fit the box, turned by the angle, placed on a
// white image of the scaled size (of the rotated size in all-frames mode).
class TRotatePreview {
public:
    // Scales Source to the box; the preview's image takes the scaled size.
    void SetSurface(const TDIBSurface& Source, int BoxWidth, int BoxHeight);
    // The scaled source turned by Params' angle (smoothed with its antialias switch), then Paint.
    void Render(const TRotateParams& Params);
    // The turned source onto the white image: at (0, 0) in all-frames mode, centred, or at
    // Params' X and Y in preview pixels.
    void Paint(const TRotateParams& Params);

    bool AllFrames = false;
    int64_t Factor = 0;
    int SourceWidth = 0, SourceHeight = 0;
    TDIBSurface Scaled;   // the source at the preview's scale, its depth and colour table
    TDIBSurface Mask;     // all ones, of the scaled size
    TDIBSurface Rotated;  // the scaled source turned, of its rotated size
    TDIBSurface Image;    // what the dialog shows
};

// The image the dialog shows, chosen after the guards and the lift.
struct TRotateSource {
    TDIBSurface* Surface = nullptr;  // null: refused, nothing to show
    bool Selection = false;          // the floating selection: Centre cannot change
    double Angle = 0;                // the floating selection's angle
    bool Antialias = false;          // the document's antialias switch
};

// Image > Rotate before its dialog: the guards and the lift of Part A; the floating layer's
// surface (its angle and the document's antialias) or the current layer's.
TRotateSource BeginRotateLayer(const TCommandContext& Context, TImageCommandHost& Host);
// Image > Rotate after OK: the floating selection takes the angle (the lift's step covers it,
// the document's antialias follows the dialog's), or the current layer is turned inside its
// canvas after its one step; vacated pixels get the second colour with "UseSecondColor", else
// the layer's transparent colour.
TImageTarget FinishRotateLayer(const TCommandContext& Context, TImageCommandHost& Host, const TRotateParams& Params);

// All Frames > Rotate before its dialog: refused (null) when any layer of any frame is locked;
// else the current frame's composite.
TDIBSurface* BeginRotateAllFrames(const TCommandContext& Context);
// All Frames > Rotate after OK: the canvas becomes the rotated bounds; refused with a message
// before any step when that canvas is too large; false when refused or cancelled.
bool FinishRotateAllFrames(const TCommandContext& Context, TImageCommandHost& Host, const TRotateParams& Params);

}  // namespace kv
