// The Edit menu's clipboard commands on a document: Copy and Copy (32 bpp) of the current
// layer or of the selection, Cut, Paste as a floating selection, Copy Display Image and
// Duplicate Image(s), and the reader of what Paste takes from the clipboard. Everything on the
// clipboard is outside input: the reader checks every length, size, depth and mask before it
// builds anything, and a paste changes the document only once the whole image was read.
#pragma once

#include "commands/imagecmds.h"

namespace kv {

class TClipboard;

// What Edit > Paste takes: the layer format when present, else the standard bitmap.
struct TClipImage {
    TDIBSurface Image;     // 32 bits: the fourth bytes are alpha
    TDIBSurface Mask;      // 1 bit of Image's size; empty: the whole image
    TPixelKey Key = NoPixelValue;  // a pixel value of Image that stays transparent
};

// Whether Paste may run: a layer stack, the layer format or a bitmap on the clipboard, no
// spline curve being drawn.
bool CanPaste(const TClipboard& Board, bool HasStack, bool NotSpline);
// Fills Out from the clipboard; false when it holds neither format. Damaged data raises
// EReadError (nothing is kept of it). A layer format with "AlphaOn" set on an image without
// fourth bytes is taken as opaque.
bool ReadClipImage(const TClipboard& Board, TClipImage& Out);

// The commands work on the process clipboard (platform/clipboard.h).
// Edit > Copy (As32: Copy (32 bpp)): the selection's content (lifted for the copy and put
// back when nothing floated) or the current layer goes onto the clipboard as the standard bitmap and
// the layer format; the document's paste position becomes the copy's top-left. The document
// and its history stay as they were. False without a current layer.
bool CopyToClipboard(const TCommandContext& Context, TImageCommandHost& Host, bool As32);
// Edit > Cut: the guards, Copy, then the selected pixels are lifted away with a move step
// and dropped; a selection that did not float before stays selected. False when refused.
bool CutToClipboard(const TCommandContext& Context, TImageCommandHost& Host);
// Edit > Delete: Cut without the copy.
bool DeleteSelection(const TCommandContext& Context, TImageCommandHost& Host);
// Edit > Paste: the lock and hidden-layer refusals, then the clipboard is read (nothing
// changes when it holds nothing usable or damaged data, which raises), an active selection is
// committed and the image floats above the current layer at the paste position when that is
// in view (Visible, image pixels), else at the top-left of the view, with its move step.
bool PasteFromClipboard(const TCommandContext& Context, TImageCommandHost& Host, const TRect& Visible);
// Edit > Copy Display Image: the composite of the current frame, or its selected part with
// the pixels outside the selection taking the frame's transparent colour (else the
// background), as the standard bitmap.
bool CopyDisplayImage(const TCommandContext& Context);
// Edit > Duplicate Image(s): copies of the selected area (the whole canvas without a
// selection) of the current layer, or of every layer when the last lift took all, float
// above their layers with a move step.
bool DuplicateImages(const TCommandContext& Context, TImageCommandHost& Host);
// Paste New Image from the standard bitmap: with "UseCanvasSettingWhenPasting" the bottom
// layer takes the new-canvas defaults of its depth (transparent colour, alpha plane).
void ApplyPasteCanvasSettings(TFrameList& Document);

}  // namespace kv
