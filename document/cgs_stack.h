// The layer stack of a frame, TFastLayerList, with the view's smooth zoom-out and the outline hatch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/cgs_layer.h"
#include "document/cgs_select.h"
#include "document/cgs_text.h"

namespace kv {

class TFrame;
class TFrameList;
class TCustomUndo;
class TGridDataSet;
// The parameters of the last view drawing with an active selection, kept for redrawing
// the marching ants.
struct TLastView {
    TDIBSurface* View = nullptr;
    int32_t DestWidth = 0;
    int32_t DestHeight = 0;
    int32_t SourceLeft = 0;
    int32_t SourceTop = 0;
    int32_t SourceWidth = 0;
    int32_t SourceHeight = 0;
    int32_t Zoom = 100;
};

// The layers of one frame, bottom first, with the base layer that fixes the canvas and
// holds the composite, the selection and the tool-preview overlay. Temporary layers (the
// floating selection, the text tool's layer) sit in the list directly above the layer
// they belong to; real layers are the others.
class TFastLayerList : public TLayerOwner {
public:
    explicit TFastLayerList(TFrameList* ADocument = nullptr);
    ~TFastLayerList() override;
    TFastLayerList(const TFastLayerList&) = delete;
    TFastLayerList& operator=(const TFastLayerList&) = delete;

    // ---- Life cycle and structure ---------------------------------------------------
    // Frees every layer and empties the list; does not set Dirty.
    void Clear();
    int GetCount() const { return int(Items.size()); }
    // Null outside 0 .. count - 1.
    TCustomLayer* GetLayer(int Index) const override;
    // A layer owned by this stack but not in the list.
    std::unique_ptr<TCustomLayer> CreateLayer(bool Pixel, int AWidth, int AHeight, bool AllowSwap);
    int AddLayer(bool Pixel, bool Fill);
    int InsertLayer(int NewIndex, bool Pixel, bool Fill);
    void DeleteLayer(int Index);
    // Moves the layer at CurIndex to NewIndex (both list indexes); sets Dirty and
    // StructureChanged.
    void MoveLayer(int CurIndex, int NewIndex);
    // Appends a layer made elsewhere; the stack takes it over. Returns its index.
    int AppendLayer(std::unique_ptr<TCustomLayer> Layer);
    // Takes a layer out of the list without freeing it.
    std::unique_ptr<TCustomLayer> ExtractLayer(int Index);
    void SetSize(int AWidth, int AHeight, int Bpp);
    // Copies the canvas and every real layer of Source; Source has at least one.
    void Assign(const TFastLayerList& Source);
    // A stack of one 32-bit-or-less layer holding a copy of Surface (its alpha plane in
    // effect when it has one), the canvas of Surface's size and depth.
    void AssignSurface(const TDIBSurface& Surface);
    void CombineVisible(bool Merge, int NameFrom);

    // ---- Native records (cgs_layer_records.cpp) -------------------------------------------
    // The binary layer-stack record with every real layer's record, bottom first.
    void SaveToStream(TStream& Stream, const TFrameListHeader& Header);
    // Replaces the layers by the record's; sizes the canvas to it.
    void LoadFromStream(TStream& Stream, const TFrameListHeader& Header);
    // Appends the record's layers, their pixels mapped from the record's palette to this
    // stack's; the canvas and palette stay.
    void LoadFromStreamWithPalette(TStream& Stream, const TFrameListHeader& Header);
    // The "Layers" element; the pixel blocks go to (come from) DataStream.
    void SaveToXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);
    void LoadFromXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);

    // ---- Queries --------------------------------------------------------------------
    int GetWidth() const;
    int GetHeight() const;
    int GetBpp() const;
    int IndexOfRealLayer(int N) const;
    int IndexOfFloating(int N) const;
    int RealIndexOf(const TCustomLayer* Layer) const;
    TCustomLayer* GetRealLayer(int N) const;
    int GetRealCount() const;
    int IndexOfName(const std::string& AName) const;
    int IndexOfNameNearest(const std::string& AName, int Index) const;
    bool HasTextLayer() const override;
    TCustomLayer* GetTextLayer() const;
    bool HasLockState(int Value) const;
    bool HasFloatingAlpha() const;
    bool HasNewFloating() const;
    TCustomLayer* GetFirstVisibleLayer() const;
    bool GetAntialias() const;
    bool GetDraftRender() const override;
    TFrame* GetFrame() const;

    // ---- Palette --------------------------------------------------------------------
    // The base colour-table entry as 0x00BBGGRR; 0 above 8 bits.
    TColor GetPaletteColor(int Index) const;
    void SetPaletteColor(int Index, TColor Color);
    void CopyPaletteFrom(const TFastLayerList& Other);
    void SyncLayerPalettes();
    void SetSystemPalette();
    void Grayscale();

    // ---- Compositing and rendering --------------------------------------------------
    // Composites layers 0 .. UpTo (UpTo < 0: all) inside R (empty: the whole canvas).
    void Composite(const TRect& R, int UpTo);
    void CompositeUpTo(int Index) override;
    void UpdateComposite();
    // Makes the composite show the layers: whole when the stack is dirty, else only where a
    // brush preview lies over it (StampRect); nothing when it is current.
    void MakeCompositeCurrent();
    // After a change of the layers that leaves their composite as it is (a layer added on top
    // that is the composite's own picture): the stack is clean and tells of the change as
    // UpdateComposite does, without composing again.
    void KeepComposite();
    // Target becomes the frame as one picture with real alpha over the background.
    void RenderWithAlpha(TDIBSurface& Target);
    TOverLayer* GetOverLayer();
    TOverLayer* PeekOverLayer() const { return Overlay.get(); }
    void FreeOverLayer();

    // ---- View drawing (cgs_view.cpp) -------------------------------------------------
    // Paints the canvas rectangle (SrcLeft, SrcTop, SrcWidth, SrcHeight) into the
    // destination rectangle of the 24-bit View at Zoom percent: the composite or the
    // overlay, the onion skin, the pixel grid, the grid sets and the selection outline
    // (onion skin and outline not with NoExtras). GridSet may be null.
    void DrawView(TDIBSurface& View, int DestLeft, int DestTop, int DestWidth, int DestHeight, int SrcLeft, int SrcTop,
                  int SrcWidth, int SrcHeight, int GridStep, const TGridDataSet* GridSet, int Zoom, bool NoExtras);
    // Moves the marching ants one step and redraws the outline into View.
    void AnimateOutline(TDIBSurface& View);
    // Over Rect clipped to the canvas, Mask's bytes ANDed with Other's (or their complement);
    // both are 1-bit images of the canvas size.
    void IntersectMask(TDIBSurface& Mask, const TRect& Rect, const TDIBSurface& Other) const;
    void SubtractMask(TDIBSurface& Mask, const TRect& Rect, const TDIBSurface& Other) const;

    // ---- Selection state ------------------------------------------------------------
    // Switches selection mode on or off; every change shows the outline again.
    void SetSelectionActive(bool Value) override;

    // ---- What the layers ask of their stack -----------------------------------------
    void SetDirty() override;
    TDIBSurface* GetBaseSurface() override;
    int GetCanvasWidth() const override { return GetWidth(); }
    int GetCanvasHeight() const override { return GetHeight(); }
    int IndexOf(const TCustomLayer* Layer) const override;
    bool HasDocument() const override { return Document != nullptr; }
    bool GetDocNotFillBG() const override;
    bool GetDocTransparent() const override;
    bool GetDocAntialias() const override { return GetAntialias(); }
    TSelectLayer* GetSelection() const override { return Selection.get(); }
    bool GetFloatingRect(TRect& R) const override;
    bool GetOutlineVisible() const override { return OutlineVisible; }
    const TDIBSurface* GetHatch() const override { return Hatch.get(); }
    void SelectionChanged() override;

    // ---- Floating selection (cgs_float.cpp) -----------------------------------------
    // Lifts the selected pixels of the layer at Index (all eligible layers when Index < 0)
    // into temporary layers above their sources; unless Duplicate the hole is filled with
    // Color (UseColor) or the layer's transparent colour. A single layer that is fully locked,
    // or hidden while hidden layers may not be edited, is refused with its message: false, and
    // nothing changes.
    bool LiftSelection(int Index, bool UseColor, uint32_t Color, bool Duplicate, bool RecordUndo);
    // Removes the temporary layers and puts a new text layer above the layer at Index.
    TTextLayer* AddTextLayer(int Index);
    // Image (with an optional 1-bit Mask; Key: its pixel value that stays transparent) as a
    // floating layer above the layer at Index, its top-left at (X, Y).
    void PasteImageAsFloating(int Index, int X, int Y, const TDIBSurface& Image, const TDIBSurface* Mask,
                              TPixelKey Key);
    // An image file as a floating layer above the layer at Index; false when the layer
    // cannot read the file (nothing changes then).
    bool PasteFileAsFloating(int Index, const std::string& FileName, int X, int Y);
    // Moves and scales the floating content to R; false when refused (the target is locked
    // or hidden) or when nothing floats.
    bool SetFloatingRect(const TRect& R);
    double GetFloatingAngle() const;
    // Rotates the floating content; false when refused, nothing floats or Angle is not finite.
    bool SetFloatingAngle(double Angle);
    // Merges every floating layer (or the text layer) into the layer below it. Content that
    // was lifted and not changed goes back where it came from, through the lift's step when
    // that is the last one (which then leaves the history), else through its mask.
    void CommitFloating();
    // Leaves selection mode dropping the floating content: the lifted area stays cut out
    // and the history keeps the lift's step (Edit > Cut, Delete).
    void CancelFloating();
    // Removes the temporary layers; with Merge their content goes back where it was lifted,
    // unchanged content exactly (colour and alpha), without a step left for it.
    void DropFloating(bool Merge);
    bool IsFloatingUnchanged() const;
    bool IsFloatingTargetLocked(int Value) const;
    bool IsFloatingTargetHidden() const;
    // Frees every temporary layer, top down.
    void RemoveTemporaryLayers();
    // Recomposites R with the temporary layers left out.
    void CompositeWithoutFloating(const TRect& R);
    // Recomposites after floating content left Old for Now (its drawn rectangles).
    void RecompositeFloatingAreas(const TRect& Old, const TRect& Now);
    // Draws a floating layer into Target at D (AWidth x AHeight, the selection's angle),
    // with its alpha when in effect, else skipping Key.
    void MergeFloatingLayer(TFastLayer& Floating, TFastLayer& Target, const TRect& D, int AWidth, int AHeight,
                            TPixelKey Key);

    // ---- Fields ---------------------------------------------------------------------
    std::vector<std::unique_ptr<TCustomLayer>> Items;
    TFrameList* Document = nullptr;
    std::unique_ptr<TFastLayer> Base;
    std::unique_ptr<TSelectLayer> Selection;
    std::unique_ptr<TOverLayer> Overlay;
    // The composite does not show the layers (a change since, or only the layers up to one
    // composed): it is composed again before it is used.
    bool Dirty = false;
    // Where the image window stamped the brush preview into the composite over the layers
    // without making the stack dirty (empty: nowhere); composing all layers there takes it away.
    TRect StampRect{};
    bool SelectionActive = false;
    std::unique_ptr<TDIBSurface> Hatch;
    TRect FloatOrigRect{};
    std::function<void(TFastLayerList* Sender, bool StructureChanged)> OnChange;
    bool FloatChanged = false;
    bool FloatNew = false;
    bool StructureChanged = false;
    bool LiftedAll = false;
    bool OutlineVisible = true;
    bool FloatMoved = false;
    TLastView LastView;

    // The document's background colour (white without document) as a pixel value of
    // Target: the nearest colour-table entry at 8 bits or less.
    uint32_t BackgroundPixel(const TDIBSurface& Target) const;

private:
    void FillBackground(const TRect& R);
    // The layer that alone makes the composite of layers 0 .. UpTo by a plain copy of its
    // pixels (the only visible one, opaque, above 8 bits, covering the canvas at its depth), or null.
    TFastLayer* SoleCopiedLayer(int UpTo);
};

// The smooth zoom-out of the view: SourceRect of Source shrunk into DestRect of the 24-bit
// View, each view pixel the mean of the source pixels it covers (pixels off the source
// leave the view alone).
void BoxStretchToDIB(const TDIBSurface& Source, TDIBSurface& View, const TRect& DestRect, const TRect& SourceRect);

// For the time it lives, the composite of Layer's stack lets go of Layer's store where it
// shares it (the layer alone makes the composite: see SoleCopiedLayer), so that pixels changed
// in place need no copy of the whole store first; at its end the composite shares the layer's
// store again, which is the composite the changed layer makes. Nothing may read the composite
// meanwhile.
class TSharedCompositeRelease {
public:
    explicit TSharedCompositeRelease(TCustomLayer& Layer);
    ~TSharedCompositeRelease();
    TSharedCompositeRelease(const TSharedCompositeRelease&) = delete;
    TSharedCompositeRelease& operator=(const TSharedCompositeRelease&) = delete;

private:
    TDIBSurface* composite_ = nullptr;
    const TDIBSurface* layer_ = nullptr;
};

// The 8 x 8 one-bit marching-ants hatch: black where (x + y) mod 8 < 4, white elsewhere.
void MakeHatch(TDIBSurface& Hatch);

}  // namespace kv
