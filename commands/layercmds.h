// The layer commands on a document: adding and duplicating a layer, deleting the current one,
// moving it up or down, the next and previous layer, reversing visibility and the three lock
// families, in the current frame or, with several frames marked in the frame strip, in the
// same-named layer of each marked frame. Frames, rows and marks come from the lists as indexes
// and are checked against the document; every command pushes its undo step before the change
// and leaves the document as it was when it fails.
#pragma once

#include <string>
#include <vector>

#include "document/cgs_undos.h"

namespace kv {

class TClipboard;

// The transparent colour of a new layer at the stack's depth: "LayerCol4"/"LayerCol8" when
// "LayerTrans4"/"LayerTrans8" is on, "LayerCol24" as a pixel value above 8 bits when
// "LayerTrans24" is on; none otherwise and always at 1 bit.
TPixelKey GetNewLayerTransColor(const TFastLayerList& Stack);

// The same-named layer of each marked frame (list indexes), the current frame giving its
// current layer (CurRow); frames without one are left out.
TDynamicFrameLayerIndex SameNameTargets(TFrameList& Document, const std::vector<int>& Marked, int CurFrame,
                                        int CurRow);

// Adds a layer on top of the current frame, or of every marked frame when two or more are
// marked; false when the indexes name nothing.
bool AddLayer(TFrameList& Document, int CurFrame, const std::vector<int>& Marked, const std::string& Name,
              TPixelKey TransColor, int Alpha, bool AlphaOn);
// Duplicates the current layer on top ("Copy_" + its name); with several marked frames into
// each marked frame that holds a layer of its name, copying the nearest one.
bool DuplicateLayer(TFrameList& Document, int CurFrame, int CurRow, const std::vector<int>& Marked);
// A layer built from the clipboard by Paste Layer: the image at the canvas depth with the
// current layer's colour table (32 bits with the alpha in the fourth bytes when AlphaOn), the
// mask of the layer format (empty: none) and the new layer's transparent colour.
struct TPastedLayer {
    TDIBSurface Image;
    TDIBSurface Mask;
    TPixelKey TransColor = NoPixelValue;
    bool AlphaOn = false;
};
// Paste Layer is possible: a layer stack, the layer format or a bitmap on the clipboard, no
// spline being drawn and at most one marked frame.
bool CanPasteLayer(const TClipboard& Board, bool HasStack, bool NotSpline, int MarkedCount);
// Builds the layer from the layer format of Board, else from its bitmap, for the stack of the
// current row CurRow. The format's name and opacity are not used, its transparent colour is
// mapped into the stack's and the image's pixel values; a plain bitmap takes the pixel at the
// corner "LayerSetTransInPaste" names (1 top-left, 2 top-right, 3 bottom-left, else
// bottom-right; 0 none) as transparent colour. AlphaOn (the format's, else "LayerAlpha") takes
// the alpha from the fourth bytes of a 32-bit image and only at 15 bits and more. False when
// the clipboard holds no image; damaged data raises before anything is built.
bool ReadPastedLayer(const TClipboard& Board, const TFastLayerList& Stack, int CurRow, TPastedLayer& Out);
// Adds the pasted layer on top of the current frame, filled with its transparent colour, and
// puts its image with the mask into a floating selection above it at (0, 0). False, nothing
// changed, with two or more marked frames, bad indexes or an empty image.
bool PasteLayer(TFrameList& Document, int CurFrame, const std::vector<int>& Marked, const std::string& Name,
                const TPastedLayer& Layer);
// Deletes the current layer, or the same-named layer of each marked frame that holds more
// than one; false when refused (a locked current layer, the last layer, bad indexes).
bool DeleteLayer(TFrameList& Document, int CurFrame, int CurRow, const std::vector<int>& Marked);
// Moving the same-named layers one place (+1 up, -1 down): refused when any of them is
// already at the end.
bool CanMoveLayer(TFrameList& Document, int CurFrame, int CurRow, const std::vector<int>& Marked, int Direction);
bool MoveLayer(TFrameList& Document, int CurFrame, int CurRow, const std::vector<int>& Marked, int Direction);
// The row Next (or Previous) goes to; -1 when disabled ("LayerLoop" wraps).
int StepLayerRow(int RowCount, int CurRow, bool Next, bool Loop);
// Every layer of every frame inverted; or every layer named like the current one given the
// inverse of the current one's visibility.
bool ReverseVisible(TFrameList& Document);
bool ReverseVisibleSameName(TFrameList& Document, int CurFrame, int CurRow);
// Lock state |Tag| - 1 for every visible layer of every frame (Tag > 0) or of the current
// frame (Tag < 0); false when no layer takes part.
bool LockVisibleLayers(TFrameList& Document, int CurFrame, int Tag);
// Lock state State for every layer named like the current one, hidden ones included.
bool LockSameNameLayers(TFrameList& Document, int CurFrame, int CurRow, int State);

}  // namespace kv
