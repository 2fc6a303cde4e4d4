// What the main window does on the events of its layer list and frame strip: switching the
// current layer and frame, reordering layers and frames by drag, the show, alpha and lock
// buttons of a row, a layer dropped on a frame, the trash, dragging a layer or frame out into a
// new image, and the contents of the rows and thumbnails. Every handler takes the document and
// the indexes the lists raised, checks them against the document before use, pushes its undo
// step before it changes anything and leaves the document as it was when it fails.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/cgs.h"
#include "editor/framestrip.h"
#include "platform/types.h"
#include "raster/dibsfc.h"

namespace kv {

class TCustomLayer;
class TDocLife;
class TFastLayerList;
class TFrameList;
class TLayerPropUndo;

// What the handlers ask of the image window (its text box) beside the document.
class TPanelHost {
public:
    virtual ~TPanelHost() = default;
    // Ends the text box without keeping its text.
    virtual void FinishText() {}
    // Opens a text box with its top-left at P on the current layer.
    virtual void PlaceText(TPoint P) { (void)P; }
};

// Adds every real layer of every frame named Name to a property step, hidden ones included.
void AddSameNamedLayers(TLayerPropUndo& Step, TFrameList& Document, const std::string& Name);
// A property step of Mask for Layer, or (SameName) for every layer named like it in every frame.
std::unique_ptr<TLayerPropUndo> LayerPropStep(TFrameList& Document, const TCustomLayer& Layer, int Mask, bool SameName);
// Step's new values written into the newest step when that has the same layers and property
// (a run of changes keeps one entry), else Step pushed and made.
void MergeOrPushLayerProp(TFrameList& Document, std::unique_ptr<TLayerPropUndo> Step);

// ---- Rows and thumbnails ----------------------------------------------------------------------

struct TLayerRowState {
    std::string Caption;
    bool Shown = true;
    int Lock = 0;
    bool AlphaMark = false;
};
// On when the layer's alpha channel is in effect or its opacity lies strictly between 0 and 255.
bool GetAlphaMark(const TCustomLayer& Layer);
TLayerRowState GetLayerRowState(const TCustomLayer& Layer);
// The whole layer stretched (nearest pixel, no aspect kept) into the 24-bit thumbnail, with
// the selection lifted from it drawn over it while it floats.
void DrawLayerThumbnail(const TCustomLayer& Layer, TDIBSurface& Thumbnail);
// The frame's composite stretched into Target (Target's whole size); false when the frame is
// not in the document or its composite is empty. The frame cache is not touched.
bool DrawFrameThumbnail(TFrameList& Document, int FrameIndex, TDIBSurface& Target);
// The row to make current after a frame switch: the layer named Name in the new stack, else
// min(Remembered, last row); -1 for a stack without layers. Rows count real layers.
int ChooseRowAfterFrameSwitch(const TFastLayerList& Stack, const std::string& Name, int Remembered);

// ---- The layer list ---------------------------------------------------------------------------

// Whether the current layer may move to row Target (OnActiveChange): floating content would
// land in a hidden (unless "LayerEditInvisibleLayer" is 1) or locked layer.
bool LayerActiveChangeAllowed(const TFastLayerList* Stack, int Target);
// After the current layer became row NewRow: the text box moves to it, a moved floating
// selection is committed with its rectangle kept as a plain selection, other floating
// content is committed. Returns true when the rows must be filled again.
bool LayerActiveChanged(TFrameList& Document, int FrameIndex, int NewRow, TPanelHost& Host);
// A row dragged from OldRow to NewRow; false (refused) in selection mode or for rows the
// frame does not have.
bool LayerOrderChange(TFrameList& Document, int FrameIndex, int OldRow, int NewRow);
// The show button of a row (Ctrl: every layer of every frame named like it); RowShown is the
// state the row shows. Floating layers lifted from several layers refuse, and one floating
// layer refuses the current row CurRow. A click right after one on the same layers merges
// into its step.
bool LayerShowClick(TFrameList& Document, int FrameIndex, int Row, int CurRow, bool RowShown, bool Ctrl);
// The alpha button: the alpha channel on or off, or the opacity switched off and on again; a
// locked layer refuses with "LayerLocked".
bool LayerAlphaClick(TFrameList& Document, int FrameIndex, int Row, bool RowAlphaMark);
bool LayerLockClick(TFrameList& Document, int FrameIndex, int Row, int NewState, bool Ctrl);
// A layer row dropped on the trash: one row at least left, no selection mode, not locked.
bool LayerDustAccepts(TFrameList* Document, int FrameIndex, int Row, int RowCount);

// ---- The frame strip --------------------------------------------------------------------------

// Before the current frame becomes NewFrame: the text box is ended (its rectangle returned
// in CarryOver, else empty) or floating content committed, a shared palette copied from
// the frame left, and the selection follows to the new frame.
void FrameActiveChange(TFrameList& Document, int CurFrame, int NewFrame, TPanelHost& Host, TRect& CarryOver);
// Whether a cell drag may drop at Target: not in selection mode; with two or more marked
// cells only before the first or after the last of them.
bool FrameOrderAllowed(const TFrameList& Document, int CurFrame, const std::vector<int>& Marked, int Target);
// Moves the marked frames (ascending) as one block next to Target; returns the new indexes
// of the frames that were marked and of the active one. False, the document unchanged, when
// an index is not a frame or the move is not allowed.
bool FrameOrderChanged(TFrameList& Document, const std::vector<int>& Marked, int Target, int& Active,
                       std::vector<int>& NewMarked);
// A layer row of frame SourceFrame dropped on frame Target: copied as its new top layer.
bool FrameDropLayer(TFrameList& Document, int SourceFrame, int Row, int Target);
bool FrameDustAccepts(TFrameList* Document, bool NotImageSelected, int CellCount);
// Whether the strip shows a drag of Source over it as one it takes (the drop checks again): the
// current frame CurFrame has layers and is not in selection mode, and a block of two or more
// marked cells is not over itself (At: the cell under the pointer, any index).
bool FrameStripDragAllowed(const TFrameList& Document, int CurFrame, TDragSource Source, const std::vector<int>& Marked,
                           int At);
// A switch of the strip's active cell to Index: the over layer of the stack left (Left, may be
// null) is freed; false, nothing else changed, for an index the document lacks. Else Index
// becomes the document's active frame and Row the row to make current in its stack
// (ChooseRowAfterFrameSwitch of RowName and Remembered; -1 for a stack without layers).
bool SwitchFrame(TFrameList& Document, TFastLayerList* Left, int Index, const std::string& RowName, int Remembered,
                 int& Row);

// ---- Dragging out into a new image ------------------------------------------------------------

// What a layer row or frame cell dragged out of the panels onto the main window makes, once the
// drop is handled: nothing when the drag no longer names the window the panels show
// (SameWindow: that window is still open and has a document), its current frame or, for a
// row, its current row; else a new image of that layer or frame.
enum class TDragOut { Nothing, LayerToImage, FrameToImage };
TDragOut DragOutResult(TDragSource Kind, bool SameWindow, int DragFrame, int CurFrame, int DragRow, int CurRow);

// A layer or frame taken out as the start of a new image: a copy of its own, taken before a
// move (Shift) deletes the original from its document, with what the new document keeps of
// the source: its background colour and, for a layer, the transparent colour of its frame.
struct TLayerToImage {
    TFastLayer Layer;
    TColor Background = 0;
    TPixelKey TransColor = NoPixelValue;
};
struct TFrameToImage {
    TFrame Frame{nullptr, false};
    TColor Background = 0;
};
// The real layer at Row of Stack (of Document); false when there is none.
bool TakeLayerToImage(const TFrameList& Document, const TFastLayerList& Stack, int Row, TLayerToImage& Out);
// The frame at Index of Document; false when there is none.
bool TakeFrameToImage(TFrameList& Document, int Index, TFrameToImage& Out);
// The new image window's document made of it. The background colour is set first, so that
// it stays even when making the rest raises.
void NewImageFromLayer(TDocLife& Life, const TLayerToImage& Copy);
void NewImageFromFrame(TDocLife& Life, const TFrameToImage& Copy);

}  // namespace kv
