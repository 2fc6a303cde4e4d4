// The undo steps of the editing commands: steps on one layer (flips, negative, scroll), on
// every layer of every frame, on a frame's palette and of document properties
// (cgs_undo_pixels.cpp), steps that keep their state in temporary files (cgs_undo_files.cpp)
// and the steps of the frame and layer structure and properties (cgs_undo_frames.cpp).
//
// Every step names its frames and layers by index; a step whose frame or layer no longer
// exists raises EInvalidGraphicOperation instead of touching another one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/cgs.h"

namespace kv {

// The document's frame at Index, or EInvalidGraphicOperation.
TFrame& RequireFrame(TFrameList& Document, int Index);
// The N-th real layer of a frame, or EInvalidGraphicOperation.
TCustomLayer& RequireRealLayer(TFrameList& Document, int FrameIndex, int N);
// The layer at list index Index of a stack, or EInvalidGraphicOperation.
TCustomLayer& RequireListLayer(TFastLayerList& Stack, int Index);
// The whole document written to the step's file, and read back from it into a fresh
// document that replaces the document's frames only when the whole file was read.
void SaveDocumentFile(TCustomUndo& Step);
void LoadDocumentFile(TCustomUndo& Step);
// The undo caption the language manager cached (empty before a language was applied).
std::string CachedCaption(int Caption);

// ---- Steps on one layer -----------------------------------------------------------------

// Mirrors the step's layer left to right; its own inverse.
class TFlipHUndo : public TCustomUndo {
public:
    using TCustomUndo::TCustomUndo;
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override { Undo(); }
    bool WithAlpha = false;
};

class TFlipVUndo : public TFlipHUndo {
public:
    using TFlipHUndo::TFlipHUndo;
    std::string GetCaption() const override;
    void Undo() override;
};

// The colour negative of the step's layer; its own inverse. Made before the negative, it
// keeps how the layer protects its pixels then: with lock 2 and a transparent colour (no
// alpha in effect) the pixels of that colour, since pixels the negative turns into it are
// not protected when it is taken back.
class TNegaUndo : public TCustomUndo {
public:
    TNegaUndo(TFrameList* ADocument, const TCustomLayer& Layer);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override { Undo(); }

    bool Protect = false;
    bool ByAlpha = false;
    TPixelKey Key = NoPixelValue;

private:
    std::unique_ptr<TDIBSurface> keyPixels_;  // 1-bit, the pixels equal to Key
};

// Scrolls the layer with wrap-around by (Dx, Dy); undo scrolls back.
class TScrollUndo : public TCustomUndo {
public:
    TScrollUndo(TFrameList* ADocument, const TCustomLayer& Layer, int ADx, int ADy);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    int32_t Dx = 0;
    int32_t Dy = 0;
    bool WithAlpha = false;
};

// ---- Steps on every layer of every frame -----------------------------------------------

// Which layers of the document (frames in order, layers bottom first) take part.
struct TLayerPart {
    bool TakesPart = false;
    bool WithAlpha = false;
};

class TFlipHAllUndo : public TCustomUndo {
public:
    TFlipHAllUndo(TFrameList* ADocument, bool AllLayers);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override { Undo(); }
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucRedraw); }

    std::vector<TLayerPart> Parts;

protected:
    // Calls Action for each layer that takes part; raises when the document's layers no
    // longer match the stored list.
    void ForEachPart(const std::function<void(TCustomLayer& Layer, const TLayerPart& Part)>& Action);
};

class TFlipVAllUndo : public TFlipHAllUndo {
public:
    using TFlipHAllUndo::TFlipHAllUndo;
    std::string GetCaption() const override;
    void Undo() override;
};

class TScrollAllUndo : public TFlipHAllUndo {
public:
    TScrollAllUndo(TFrameList* ADocument, int ADx, int ADy, bool AllLayers);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    int32_t Dx = 0;
    int32_t Dy = 0;

private:
    void Scroll(int X, int Y);
};

// ---- Palette steps on one frame -------------------------------------------------------

// The frame's whole colour table; undo and redo swap it.
class TPaletteUndo : public TCustomUndo {
public:
    TPaletteUndo(TFrameList* ADocument, const TFrame& Frame, const std::string& ACaption);
    std::string GetCaption() const override { return Caption; }
    void Undo() override;
    void Redo() override { Undo(); }
    TUndoChanges GetChanges() const override { return TUndoChange::ucPalette | TUndoChange::ucRedraw; }

    TColorTable Table{};
    bool SyncPal = false;
    std::string Caption;
};

// Every frame's own colour table; undo and redo swap them with the frames' tables, so that
// a change of every frame's palette comes back frame by frame (also when the frames do not
// share one palette).
class TPaletteAllUndo : public TCustomUndo {
public:
    TPaletteAllUndo(TFrameList* ADocument, const std::string& ACaption);
    std::string GetCaption() const override { return Caption; }
    void Undo() override;
    void Redo() override { Undo(); }
    TUndoChanges GetChanges() const override { return TUndoChange::ucPalette | TUndoChange::ucRedraw; }

    std::vector<TColorTable> Tables;
    std::string Caption;
};

// One palette entry set to NewColor (0x00BBGGRR).
class TPaletteColorUndo : public TCustomUndo {
public:
    TPaletteColorUndo(TFrameList* ADocument, const TFrame& Frame, int AIndex, TColor ANewColor);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChange::ucPalette | TUndoChange::ucRedraw; }

    int32_t Index = 0;
    TColor NewColor = 0;
    TColor OldColor = 0;

private:
    void Put(TColor Color);
};

// One colour-table entry: Color holds the entry as it was before the copy (the command then
// writes NewColor into the table); undo and redo swap it with the frame's.
class TPaletteCopyUndo : public TCustomUndo {
public:
    TPaletteCopyUndo(TFrameList* ADocument, const TFrame& Frame, int AIndex, const TRGBQuad& AColor);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override { Undo(); }
    TUndoChanges GetChanges() const override { return TUndoChange::ucPalette | TUndoChange::ucRedraw; }

    int32_t Index = 0;
    TRGBQuad NewColor{};
    TRGBQuad Color{};
    bool SyncPal = false;
};

// Exchanges two palette entries and, with SwapPixels, the pixel values and transparent
// colours that use them; its own inverse.
class TSwapPixelAllUndo : public TCustomUndo {
public:
    TSwapPixelAllUndo(TFrameList* ADocument, const TFrame& Frame, bool ASwapPixels, int AIndexA, int AIndexB,
                      bool AAllFrames);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override { Undo(); }
    TUndoChanges GetChanges() const override { return TUndoChange::ucPalette | TUndoChange::ucRedraw; }

    int32_t IndexA = 0;
    int32_t IndexB = 0;
    bool AllFrames = false;
    bool SwapPixels = false;
};

// ---- Document properties ------------------------------------------------------------------

// Palette modes of switching SyncPal on.
enum : int { PaletteModeMerge = 0, PaletteModeMap = 1, PaletteModeTake = 2 };

// The document's SyncPal, BGColor and NotFillBG. Switching SyncPal on at 8 bits or less
// also unifies the frames' palettes, which undo reverts from the whole document kept in the
// step's file. The command pushes the step and calls Redo; when Redo raises, the command
// drops the step again (PushPropertyUndo does both).
class TPropertyUndo : public TCustomUndo {
public:
    TPropertyUndo(TFrameList* ADocument, bool ANewSyncPal, int APaletteMode, int ASourceFrame, TColor ANewBGColor,
                  bool ANewNotFillBG);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override;
    // True when Redo unifies palettes (and undo restores the document from the file).
    bool IsSnapshot() const { return Snapshot; }

    bool NewSyncPal = false;
    bool OldSyncPal = false;
    TColor NewBGColor = 0;
    TColor OldBGColor = 0;
    bool NewNotFillBG = false;
    bool OldNotFillBG = false;
    int32_t PaletteMode = PaletteModeMerge;
    int32_t SourceFrame = 0;
    bool Snapshot = false;

private:
    void UnifyPalettes();
};

// Pushes a step and makes its change; a change that fails takes the step off the history
// again and passes the error on, the document as it was.
void PushAndRedo(TFrameList& Document, std::unique_ptr<TCustomUndo> Step);
// PushAndRedo of a property step (a failing change: "Colors are too many!").
void PushPropertyUndo(TFrameList& Document, std::unique_ptr<TPropertyUndo> Step);

// Remaps every pixel of Surface (8 bits or less) through a 256-entry table.
void RemapPixels(TDIBSurface& Surface, const std::array<uint8_t, 256>& Map);
// Remaps the pixels of every layer of the frame, and the layers' and the frame's transparent
// colours through MapKey. A layer for which PixelsStay(its index) is true, one whose pixels
// all keep their values under Map, keeps its pixels as they are.
void RemapFrameLayers(TFrame& Frame, const std::array<uint8_t, 256>& Map,
                      const std::function<TPixelKey(TPixelKey)>& MapKey,
                      const std::function<bool(int)>& PixelsStay = nullptr);

// ---- Snapshots in the step's temporary file ------------------------------------------------

// The whole document in the native format, and the active index; undo and redo swap them
// with the document's. A file that cannot be read raises and leaves the document as it was.
class TDrawAllUndo : public TCustomUndo {
public:
    TDrawAllUndo(TFrameList* ADocument, const std::string& ACaption);
    std::string GetCaption() const override { return Caption; }
    void Undo() override;
    void Redo() override { Undo(); }
    TUndoChanges GetChanges() const override;

    bool Resized = false;
    std::string Caption;
    int32_t ActiveIndex = 0;
};

class TFrameAllUndo : public TDrawAllUndo {
public:
    using TDrawAllUndo::TDrawAllUndo;
    TUndoChanges GetChanges() const override { return TUndoChange::ucFrameList | TUndoChange::ucRedraw; }
};

// Gives the frame (or every frame) a new colour table, each pixel taking the nearest colour
// of it; Redo performs the change. The file holds the document (AllFrames) or the frame.
class TReplacePixelsUndo : public TCustomUndo {
public:
    TReplacePixelsUndo(TFrameList* ADocument, const TFrame& Frame, const TColorTable& ANewTable, bool AAllFrames,
                       const std::string& ACaption);
    std::string GetCaption() const override { return Caption; }
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override
    {
        return TUndoChange::ucPalette | TUndoChange::ucRebind | TUndoChange::ucRedraw;
    }

    TColorTable NewTable{};
    bool AllFrames = false;
    std::string Caption;

protected:
    // The frames the operation changes.
    std::vector<TFrame*> Concerned();
};

// Moves the used palette entries (those of pixels and of transparent colours) to the front in
// their order and the unused ones, set to FillColor (0x00BBGGRR), to the back; Redo performs
// the change.
class TRemoveUnusedColorUndo : public TReplacePixelsUndo {
public:
    TRemoveUnusedColorUndo(TFrameList* ADocument, const TFrame& Frame, TColor AFillColor, bool AAllFrames);
    std::string GetCaption() const override;
    void Redo() override;
    TColor FillColor = 0;
};

// Keeps the first of each set of equal palette colours and fills the freed entries at the
// back with FillColor; Redo performs the change.
class TUniteDuplicateColorUndo : public TRemoveUnusedColorUndo {
public:
    using TRemoveUnusedColorUndo::TRemoveUnusedColorUndo;
    std::string GetCaption() const override;
    void Redo() override;
};

// ---- Frame steps ------------------------------------------------------------------------------

class TFrameAddUndo : public TCustomUndo {
public:
    TFrameAddUndo(TFrameList* ADocument, int AIndex, const std::string& AName, TPixelKey ATransColor, int ADelay,
                  int ADisposal);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChange::ucPalette | TUndoChange::ucFrameList; }

    int32_t Index = 0;
    std::string Name;
    TPixelKey TransColor = NoPixelValue;
    int32_t Delay = 0;
    int32_t Disposal = 0;
    bool LayerAlpha = false;
};

class TFrameDupliUndo : public TFrameAddUndo {
public:
    TFrameDupliUndo(TFrameList* ADocument, int ANewIndex, int ASource, const std::string& AName, TPixelKey ATransColor,
                    int ADelay, int ADisposal);
    std::string GetCaption() const override;
    void Redo() override;
    int32_t Source = 0;
};

// Moves the frames Moved (ascending, filled by the command) next to frame Target; Redo
// performs the move.
class TFrameMoveUndo : public TCustomUndo {
public:
    TFrameMoveUndo(TFrameList* ADocument, int ATarget);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChange::ucPalette | TUndoChange::ucFrameList; }

    int32_t Target = 0;
    std::vector<int32_t> Moved;
    int32_t NewTargetIndex = 0;
};

class TFrameReverseUndo : public TCustomUndo {
public:
    TFrameReverseUndo(TFrameList* ADocument, int AFirst, int ALast);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override { Undo(); }
    TUndoChanges GetChanges() const override { return TUndoChange::ucPalette | TUndoChange::ucFrameList; }
    int32_t First = 0;
    int32_t Last = 0;
};

// Frame property bits and delay modes of TFramePropUndo.
enum : int { FramePropName = 1, FramePropTransColor = 2, FramePropDelay = 4, FramePropDisposal = 8 };
enum : int { DelaySet = 0, DelayMultiply = 1, DelayAdd = 2 };

// The longest delay a property step writes, in milliseconds: what a GIF can store.
constexpr int32_t MaxPropertyDelay = 655350;
// The delay a property step gives a frame of Delay: Trunc(Value) (set), Trunc(Delay + Value)
// (add) or Round(Delay x Value) (multiply), kept within 0..MaxPropertyDelay (also for values
// that are not finite).
int32_t PropertyDelay(int32_t Delay, int DelayMode, long double Value);

class TFramePropUndo : public TCustomUndo {
public:
    TFramePropUndo(TFrameList* ADocument, int AMask, int ADelayMode);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChange::ucFrameProps | TUndoChange::ucFrameNames; }
    // Remembers a frame's current values.
    void AddFrame(int AFrameIndex);

    struct TOldValues {
        int32_t FrameIndex = 0;
        std::string Name;
        TPixelKey TransColor = NoPixelValue;
        int32_t Delay = 0;
        int32_t Disposal = 0;
    };
    int32_t Mask = 0;
    int32_t DelayMode = DelaySet;
    std::string Name;
    TPixelKey TransColor = NoPixelValue;
    int32_t Disposal = 0;
    double DelayValue = 0;
    std::vector<TOldValues> Olds;
};

// ---- Layer steps in one frame ----------------------------------------------------------------

class TLayerAddUndo : public TCustomUndo {
public:
    TLayerAddUndo(TFrameList* ADocument, const TFrame& Frame, const std::string& AName, TPixelKey ATransColor,
                  int AAlpha, bool ATransparent);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucLayerList); }

    std::string Name;
    TPixelKey TransColor = NoPixelValue;
    int32_t Alpha = 255;
    bool Transparent = false;
    int64_t FillValue = -1;
};

class TLayerMoveUndo : public TCustomUndo {
public:
    TLayerMoveUndo(TFrameList* ADocument, const TFrame& Frame, int AFrom, int ATo);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucLayerList); }
    int32_t From = 0;
    int32_t To = 0;
};

class TLayerDupliUndo : public TCustomUndo {
public:
    TLayerDupliUndo(TFrameList* ADocument, const TFrame& Frame, int ASource, const std::string& AName,
                    TPixelKey ATransColor, int AAlpha);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucLayerList); }
    int32_t Source = 0;
    std::string Name;
    TPixelKey TransColor = NoPixelValue;
    int32_t Alpha = 255;
};

// Copies a layer onto the top of another frame.
class TLayerToFrameUndo : public TCustomUndo {
public:
    TLayerToFrameUndo(TFrameList* ADocument, const TCustomLayer& Layer, int ATargetFrame);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucLayerList); }
    int32_t TargetFrame = 0;
};

// Deletes frames (ascending indexes); each is kept in a file of its own.
class TFrameDelUndo : public TCustomUndo {
public:
    TFrameDelUndo(TFrameList* ADocument, const std::vector<int32_t>& AIndexes);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override
    {
        return TUndoChange::ucPalette | TUndoChange::ucFrameList | TUndoChange::ucActiveFrame;
    }
    int32_t ActiveIndex = 0;
    std::vector<int32_t> Indexes;
};

// Deletes the step's layer, kept in the step's file.
class TLayerDelUndo : public TCustomUndo {
public:
    using TCustomUndo::TCustomUndo;
    // Saves the layer; the command then deletes it.
    void SaveLayer(const TCustomLayer& Layer);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucLayerList); }
};

// Creates a TLayerDelUndo for a layer, its record saved.
std::unique_ptr<TLayerDelUndo> CreateLayerDelUndo(TFrameList* ADocument, const TCustomLayer& Layer);

// ---- Layer steps over several frames -----------------------------------------------------------

struct TFrameLayerIndex {
    int32_t FrameIndex = 0;
    int32_t LayerIndex = 0;
    bool operator==(const TFrameLayerIndex&) const = default;
};
using TDynamicFrameLayerIndex = std::vector<TFrameLayerIndex>;

class TLayerAddMultiUndo : public TCustomUndo {
public:
    TLayerAddMultiUndo(TFrameList* ADocument, const TDynamicFrameLayerIndex& AEntries, const std::string& AName,
                       TPixelKey ATransColor, int AAlpha, bool ATransparent);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChange::ucFrameList | TUndoChange::ucRedraw; }

    TDynamicFrameLayerIndex Entries;
    std::string Name;
    TPixelKey TransColor = NoPixelValue;
    int32_t Alpha = 255;
    bool Transparent = false;
    int64_t FillValue = -1;
};

class TLayerMoveMultiUndo : public TCustomUndo {
public:
    TLayerMoveMultiUndo(TFrameList* ADocument, const TDynamicFrameLayerIndex& AEntries, int ADirection);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChange::ucFrameList | TUndoChange::ucRedraw; }
    TDynamicFrameLayerIndex Entries;
    int32_t Direction = 0;

private:
    void Move(bool Back);
};

class TLayerDupliMultiUndo : public TCustomUndo {
public:
    TLayerDupliMultiUndo(TFrameList* ADocument, const TDynamicFrameLayerIndex& AEntries, int ASourceIndex,
                         const std::string& ASourceName, const std::string& ANewName, TPixelKey ATransColor,
                         int AAlpha);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChange::ucFrameList | TUndoChange::ucRedraw; }
    TDynamicFrameLayerIndex Entries;
    int32_t SourceIndex = 0;
    std::string SourceName;
    std::string NewName;
    TPixelKey TransColor = NoPixelValue;
    int32_t Alpha = 255;
};

// Deletes the entries' layers, kept in one file in entry order; with KeepLayers the layer
// objects themselves are kept instead: Redo takes them out of their stacks and Undo puts the
// same layers back, so nothing is written or read. Each frame is composed once per Redo or
// Undo, or not at all without Recomposite (a step that holds this one composes them itself).
class TLayerDelMultiUndo : public TCustomUndo {
public:
    TLayerDelMultiUndo(TFrameList* ADocument, const TDynamicFrameLayerIndex& AEntries, bool AKeepLayers = false);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChange::ucFrameList | TUndoChange::ucRedraw; }
    TDynamicFrameLayerIndex Entries;
    const bool KeepLayers;
    bool Recomposite = true;

private:
    // The deleted layers in entry order while KeepLayers holds them.
    std::vector<std::unique_ptr<TCustomLayer>> kept_;
};

// One frame's part of a layer combination: the layer that receives the result (its list
// index) and the layers combined, the receiving one included.
struct TCombineLayerData {
    int32_t FrameIndex = 0;
    int32_t Index = -1;
    std::vector<int32_t> Indexes;
};

// Combines layers per frame into one new layer that takes the receiving layer's place;
// Redo performs the combination. The command adds each frame, fills its data and calls
// SaveCombinedLayers before Redo.
class TLayerCombineUndo : public TCustomUndo {
public:
    TLayerCombineUndo(TFrameList* ADocument, bool AWithAlpha);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucLayerList); }
    TCombineLayerData& AddFrame(int AFrameIndex);
    // Saves (in an inner deletion step) every combined layer other than the receiving ones.
    void SaveCombinedLayers();

    std::vector<TCombineLayerData> Frames;
    bool WithAlpha = false;
    std::unique_ptr<TLayerDelMultiUndo> Combined;
    // Per frame, the deletion step of its receiving layer (null until Redo made it).
    std::vector<std::unique_ptr<TLayerDelMultiUndo>> Received;

protected:
    // Only the receiving layer and the one below it are composed (combining down).
    virtual bool DownOnly() const { return false; }
};

class TLayerCombineDownUndo : public TLayerCombineUndo {
public:
    using TLayerCombineUndo::TLayerCombineUndo;
    std::string GetCaption() const override;

protected:
    bool DownOnly() const override { return true; }
};

// The index of the layer to copy in a frame: of the layers named Name, the one nearest to
// Index (the first on equal distance); without one, min(Index, last index).
int FindCopySource(const TFastLayerList& Stack, const std::string& Name, int Index);

// ---- Layer properties and visibility -----------------------------------------------------------

enum : int {
    LayerPropVisible = 1,
    LayerPropTransColor = 2,
    LayerPropAlpha = 4,
    LayerPropAlphaOn = 8,
    LayerPropName = 16,
    LayerPropLock = 32
};

class TLayerPropUndo : public TCustomUndo {
public:
    TLayerPropUndo(TFrameList* ADocument, const TCustomLayer& Layer, int AMask);
    // A step for several layers, each added by AddLayer.
    static std::unique_ptr<TLayerPropUndo> CreateMulti(TFrameList* ADocument, int AMask);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChange::ucRedraw | TUndoChange::ucLayerProps; }
    void AddLayer(const TCustomLayer& Layer);
    bool SameTarget(const TCustomUndo* Other) const;

    struct TValues {
        bool Visible = true;
        TPixelKey TransColor = NoPixelValue;
        int32_t Alpha = 255;
        bool AlphaOn = false;
        std::string Name;
        int32_t Lock = 0;
    };
    struct TEntry {
        int32_t FrameIndex = 0;
        int32_t LayerIndex = 0;
        TValues Old;
    };
    int32_t Mask = 0;
    std::vector<TEntry> Layers;
    TValues New;

private:
    explicit TLayerPropUndo(TFrameList* ADocument, int AMask);
    // Restoring: the old values of an undo.
    void Apply(const TValues& Values, const TEntry& Entry, bool SkipMissing, bool Restoring);
};

class TLayerToggleVisibleUndo : public TCustomUndo {
public:
    using TCustomUndo::TCustomUndo;
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override { Undo(); }
    TUndoChanges GetChanges() const override { return TUndoChange::ucRedraw | TUndoChange::ucLayerProps; }
};

class TLayerToggleVisibleSameNameUndo : public TLayerToggleVisibleUndo {
public:
    using TLayerToggleVisibleUndo::TLayerToggleVisibleUndo;
    std::string GetCaption() const override;
    void Undo() override;
};

}  // namespace kv
