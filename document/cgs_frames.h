// The frame TFrame and the document of frames TFrameList, with the document's events and globals.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/cgs_header.h"
#include "document/cgs_layer.h"
#include "document/cgs_stack.h"

namespace kv {

class TCustomUndo;

// Disposal methods of a frame.
enum : uint8_t { DisposalNone = 0, DisposalLeave = 1, DisposalBackground = 2, DisposalPrevious = 3 };

class TFrame {
public:
    TFrame(TFrameList* ADocument, bool Fill);
    ~TFrame();
    TFrame(const TFrame&) = delete;
    TFrame& operator=(const TFrame&) = delete;

    void Assign(const TFrame& Source);
    std::string GetDisplayName() const;
    void RenderTo(TDIBSurface& Surface);
    void ConvertTransColor(bool ToRGB, bool ToGray);
    // Delay is kept at 0 or more, Disposal within 0..3.
    void SetDelay(int64_t Value);
    void SetDisposal(int Value);
    // The index in the document, -1 when the frame belongs to none.
    int GetIndex() const;
    // Native records (cgs_native.cpp): the "Frame" element, the binary frame record, and
    // a binary record's layers merged into this frame.
    void WriteXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);
    void ReadXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);
    void WriteBinary(TStream& Stream, const TFrameListHeader& Header);
    void ReadBinary(TStream& Stream, const TFrameListHeader& Header);
    void ReadLayerPixels(TStream& Stream, const TFrameListHeader& Header);

    std::string Name;
    TPixelKey TransColor = NoPixelValue;
    int32_t Delay = 1000;
    uint8_t Disposal = DisposalBackground;
    std::unique_ptr<TFastLayerList> Layers;
    TFrameList* Document = nullptr;
};

// The six document events.
using TLayerChangeEvent = std::function<void(TFastLayerList* Sender, bool StructureChanged)>;
using TUndoStepEvent = std::function<void(TFrameList* Sender, TCustomUndo* Step)>;
using TUndoPositionEvent = std::function<void(TFrameList* Sender, int Position)>;
using TDocumentEvent = std::function<void(TFrameList* Sender)>;

// The part of the user interface to refresh after a step was undone or redone.
enum class TUndoChange : uint16_t {
    ucPalette = 1,
    ucRebind = 2,
    ucFrameList = 4,
    ucLayerList = 8,
    ucSize = 16,
    ucRedraw = 32,
    ucLayerProps = 64,
    ucFrameProps = 128,
    ucFrameNames = 256,
    ucActiveFrame = 512,
};
using TUndoChanges = uint16_t;
constexpr TUndoChanges operator|(TUndoChange A, TUndoChange B) { return TUndoChanges(uint16_t(A) | uint16_t(B)); }
constexpr TUndoChanges operator|(TUndoChanges A, TUndoChange B) { return TUndoChanges(A | uint16_t(B)); }
constexpr bool HasChange(TUndoChanges Set, TUndoChange C) { return (Set & uint16_t(C)) != 0; }

// The most frames that keep their pixels resident at once.
constexpr int MaxResidentFrames = 10;
constexpr int WorkSurfaceCount = 8;

// Called after each frame a native reader has read: (document, index, frame count).
using TFrameLoadedEvent = std::function<void(TFrameList* Sender, int Index, int Count)>;

// A document: frames of one size and depth, the undo history and the document's switches.
class TFrameList {
public:
    TFrameList();
    ~TFrameList();
    TFrameList(const TFrameList&) = delete;
    TFrameList& operator=(const TFrameList&) = delete;

    // ---- Frames ---------------------------------------------------------------------
    // Empties the frame cache and frees every frame; the history stays.
    void Clear();
    int GetCount() const { return int(Items.size()); }
    // Null out of range; a frame returned is touched in the frame cache.
    TFrame* GetFrame(int Index);
    TFrame* PeekFrame(int Index) const;
    void TouchFrame(TFrame* Frame);
    TFrame* AddFrame(bool Fill);
    TFrame* InsertFrame(int Index, bool Fill);
    void DeleteFrame(int Index);
    // Moves a frame to another index; the active index follows the active frame.
    void MoveFrame(int CurIndex, int NewIndex);
    // Inserts a frame made elsewhere at Index (count: appended); it must match frame 0's
    // size and depth. Returns the frame.
    TFrame* InsertExistingFrame(int Index, std::unique_ptr<TFrame> Frame);
    std::unique_ptr<TFrame> ExtractFrame(int Index);
    int IndexOf(const TFrame* Frame) const;
    void SetActiveIndex(int Index);
    int GetActiveIndex() const { return ActiveIndex; }
    // Fills the header record from the document: version 200 (Current) or 107, frame 0's
    // width, height and depth, the frame count, SyncPal, BGColor and NotFillBG, all else 0.
    // Raises EInvalidGraphicOperation for a document without frames.
    void GetHeader(TFrameListHeader& Header, bool Current) const;
    int GetWidth() const;
    int GetHeight() const;
    int GetBpp() const;
    void SetBpp(int Bpp);
    // Resizes every frame's canvas (layers keep their content at the top-left).
    void SetSize(int AWidth, int AHeight, int Bpp);
    void SetSyncPal(bool Value);
    const TColorTable& GetPalette(int Index);
    void CopyPaletteToAll(int Source);
    bool PalettesEqual() const;
    int GetUsedPaletteColors(std::vector<TRGBQuad>& Colors);
    void SetBGColor(TColor Color);
    void SetNotFillBG(bool Value);
    void SetOnionSkin(int Mode);
    // Frame 0 becomes a copy of the clipboard's standard bitmap (a 32-bit one a 24-bit layer
    // with its alpha in effect); false, changing nothing, when the clipboard holds none.
    bool LoadFromClipboard();

    // ---- Frame clipboard (cgs_frameclip.cpp) -----------------------------------------
    // Puts the frames of Indexes (in document order, each once) on the clipboard.
    void CopyFramesToClipboard(const std::vector<int>& Indexes);
    // The number of clipboard frames that can be pasted; with Index >= 0 they are inserted
    // there. Without Resize a depth other than the document's gives 0. A damaged block
    // raises before the document changes.
    int PasteFrames(int Index, TFrameListHeader& Header, bool Resize, bool AdoptProps);
    // The clipboard's frame count when its size and depth are the document's (else 0);
    // with Index >= 0 their layers go on top of the frames from Index on, frames beyond
    // the end are appended. Width, Height and Bpp are the clipboard's.
    int PasteFramesOver(int Index, int& Width, int& Height, int& Bpp);
    void InvalidateAll();
    void PrepareWorkSurfaces();
    int IndexOfLayerList(const TFastLayerList* Stack) const;
    bool HasLockState(int State) const;
    double GetTotalDuration() const;
    void RotateAll(bool AAntialias, bool FillSwitch, double Angle, uint32_t FillValue, bool AllLayers);
    void MergeVisibleLayers(bool DeleteMerged);
    void Assign(const TFrameList& Source, bool WithFrames);

    // ---- Native format (cgs_native.cpp, cgs_native_old.cpp) -------------------------
    void SaveToStream(TStream& Stream);
    // Writes a new file beside FileName and renames it over FileName only when it is
    // complete, so a failed save leaves the old file as it was. CompType, CompLevel and
    // Code are accepted for the save options and not used.
    void SaveToFile(const std::string& FileName, int CompType = 0, int CompLevel = 0, uint32_t Code = 0);
    void LoadFromStream(TStream& Stream, int& CompType, const TFrameLoadedEvent& OnFrameLoaded, int& CompLevel,
                        int& Count, bool FirstOnly);
    void LoadFromFile(const std::string& FileName);
    void LoadOldFormat(TStream& Stream, int& CompType, const TFrameLoadedEvent& OnFrameLoaded, int& CompLevel,
                       int& Count, bool FirstOnly);

    // ---- Undo history ---------------------------------------------------------------
    // Pushes a step; the document owns it from then on.
    void AddUndo(std::unique_ptr<TCustomUndo> Step);
    void AddLayerUndo(std::unique_ptr<TCustomUndo> Step, const TCustomLayer& Layer);
    void AddDrawUndo(const TRect& R, const TCustomLayer& Layer, const std::string& Caption);
    // Pushes a whole-document step (TDrawAllUndo, cgs_undos.h); Resized: the canvas changes.
    void AddDrawAllUndo(const std::string& Caption, bool Resized);
    void Undo(TUndoChanges& Changes);
    void Redo(TUndoChanges& Changes);
    void UndoGroup(TUndoChanges& Changes);
    void RedoGroup(TUndoChanges& Changes);
    bool CanUndo() const;
    bool CanRedo() const;
    void DeleteLastUndo();
    void ClearUndo();
    TCustomUndo* GetUndo(int Index) const;
    int GetUndoCount() const { return int(UndoList.size()); }
    TCustomUndo* GetLastUndo() const;
    int IndexOfUndo(const TCustomUndo* Step) const;

    // ---- Fields ---------------------------------------------------------------------
    std::vector<std::unique_ptr<TFrame>> Items;
    bool Antialias = false;
    bool SyncPal = true;
    TLayerChangeEvent OnLayerChange;
    std::vector<std::unique_ptr<TCustomUndo>> UndoList;
    int32_t UndoPosition = 0;
    int32_t ActiveIndex = 0;
    bool Modified = false;
    bool Transparent = true;
    // Not owned; cleared before a frame is freed. Absent while the document is destroyed.
    std::unique_ptr<std::vector<TFrame*>> ResidentFrames;
    TColor BGColor = 0xFFFFFF;
    int32_t OnionMode = -1;
    bool NotFillBG = true;
    // Set while a quick render is wanted (the image window drags a move, resize, rotate or
    // pan): floating layers and texts are then drawn without smoothing and without alpha.
    bool DraftRender = false;
    bool HistoryTruncated = false;
    TUndoStepEvent OnUndoAdd;
    TUndoStepEvent OnUndoDelete;
    TUndoPositionEvent OnRedo;
    TUndoPositionEvent OnUndo;
    int32_t ChangeCount = 0;
    TDocumentEvent OnSelectionChange;
    std::array<std::unique_ptr<TDIBSurface>, WorkSurfaceCount> WorkSurfaces;
    TRect DirtyRect{};
    bool FullRedraw = false;
    bool PreviewMaskOn = false;
    uint8_t AviImportMode = 0;
    int32_t AviStartFrame = 0;
    int32_t AviEndFrame = 0;
    float AviFrameStep = 0;
    uint8_t PlayMode = 0;
    int32_t LoopStart = 0;
    int32_t LoopEnd = -1;
    bool PingPongBack = false;
    TPoint PastePos{};
    // Set when a native file was read with a damaged later frame: what was read is kept,
    // and the image window saves under a new name instead of over the damaged file.
    bool LoadDamaged = false;
    // A document read on a worker thread (a preview): the native reader reports no status,
    // progress or warning to the main window.
    bool QuietLoad = false;

    // Raises EInvalidGraphicOperation when the document has frames and Stack's size or depth
    // is not theirs.
    void CheckFrameShape(const TFastLayerList& Stack) const;

private:
    void MarkAllDirty();
    // A new frame of frame 0's shape and palette, not yet in the list. Without WithLayer its
    // stack holds no layer (for a record that brings its own), so none is sized and dropped.
    std::unique_ptr<TFrame> MakeFrame(bool Fill, bool WithLayer = true);
    void FreeStep(size_t Index);
    // What follows every single undo or redo: the active frame recomposites, Modified is
    // recomputed.
    void AfterStep();
};

// The default four-character file code of the native format; 0 until a script sets it.
extern uint32_t FileCode;
// The preview speed in percent (100 = as the delays say).
extern int32_t PreviewSpeed;
// A frame's display time at the preview speed, in milliseconds, computed in 64 bits.
int64_t GetPreviewDelay(int32_t Delay);

}  // namespace kv
