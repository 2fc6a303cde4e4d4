// The All Frames commands that change the canvas or the depth of every layer: Resample,
// Enlarge Canvas, Crop, Fit to Image (crop to content) and Color Depth; and Window > Separate
// Animated Area, which makes two new documents of the animated rectangle and the still rest.
// Each checks the size of its result before it pushes its one undo step.
#pragma once

#include <functional>
#include <string>

#include "commands/imagecmds.h"

namespace kv {

class TDocLife;

// Empty when a document of the frames and layers of Document at Width x Height and Bpp can be
// held: each side within the image limits, each image within the reader's pixel budget and a
// pixel store, and all layers, alpha planes and canvases together within the bytes a load may
// hold. Otherwise the message that refuses it. Every product is taken in 64 bits.
std::string CheckDocumentSize(TFrameList& Document, int64_t Width, int64_t Height, int Bpp);

// All Frames > Resample to Width x Height, smoothed or by whole pixels; false when refused
// (the size message) or unchanged. Every layer, locked and hidden ones too.
bool ResampleAllFrames(const TCommandContext& Context, TImageCommandHost& Host, int Width, int Height, bool Smooth);

// All Frames > Enlarge Canvas to Width x Height with the old image at Anchor (0..8); the new
// area is the second colour with "UseSecondColor", else each layer's transparent colour, and
// alpha 0. False when refused or when the canvas would not grow.
bool EnlargeCanvasAllFrames(const TCommandContext& Context, TImageCommandHost& Host, int Width, int Height,
                            int Anchor);

// Cuts every layer of every frame (locked and hidden ones too) to R and makes R the canvas;
// Progress (when given) gets the percent after each frame.
void CropEveryFrame(TFrameList& Document, const TRect& R, const std::function<void(int)>& Progress);

// All Frames > Crop to the current stack's selection rectangle; false when it cannot crop.
bool CropAllFrames(const TCommandContext& Context, TImageCommandHost& Host);

// The content rectangle of a frame as Fit to Image measures it: with IncludeHidden the
// hidden layers count as though visible (they are hidden again afterwards on every path).
TRect FrameContentRect(TFrame& Frame, bool TopLeft, bool IncludeHidden);

// Cuts every frame of Document to the union of the frames' content rectangles. Returns that
// union, or an empty rectangle when nothing changed (no content, or content over the whole
// canvas). With RecordUndo one step is pushed first. Progress (may be empty) gets percents and
// 0 at the end.
TRect CropToContent(TFrameList& Document, bool TopLeft, bool RecordUndo, bool IncludeHidden,
                    const std::function<void(int)>& Progress = {});

// All Frames > Fit to Image: leaves selection mode, asks about hidden layers and crops to the
// content; false when cancelled or nothing changed.
bool FitToContentAllFrames(const TCommandContext& Context, TImageCommandHost& Host);

// The rectangle in which the frames of Document differ from each other (composites, and the
// alpha planes of single-layer frames with alpha); false for one frame, frames that are all
// equal, or frames that differ over the whole canvas.
bool GetAnimatedRect(TFrameList& Document, TRect& Result, const std::function<void(int)>& Progress = {});

// The two documents of Separate Animated Area: Animated becomes a copy of Source cut to R,
// Still a copy of Source's frame 0 with R cleared (alpha 0 for one layer with alpha, else
// frame 0's transparent colour).
void MakeAnimatedPart(TDocLife& Animated, TFrameList& Source, const TRect& R);
void MakeStillPart(TDocLife& Still, TFrameList& Source, const TRect& R);

// All Frames > Color Depth: Kind is the conversion type (0..3), Depth the target, MaxIndex
// the colour count less one. False when refused by the size check.
bool ChangeColorDepth(const TCommandContext& Context, TImageCommandHost& Host, int Kind, int Depth, int MaxIndex,
                      bool Dither);

}  // namespace kv
