// The base of every undo step, TCustomUndo, and the steps of layer pixels, alpha planes and moves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/cgs_frames.h"

namespace kv {

// The base of every undo step. Steps name their frame and layer by index only (the layer
// counted over the real layers of the frame's stack).
class TCustomUndo {
public:
    explicit TCustomUndo(TFrameList* ADocument);
    virtual ~TCustomUndo();
    TCustomUndo(const TCustomUndo&) = delete;
    TCustomUndo& operator=(const TCustomUndo&) = delete;

    virtual std::string GetCaption() const;
    virtual void Undo();
    virtual void Redo();
    virtual TUndoChanges GetChanges() const;

    TFrame* GetFrame() const;
    void SetFrame(const TFrame& Frame);
    TCustomLayer* GetLayer() const;
    void SetLayer(const TCustomLayer& Layer);
    // WorkDir + the step's identity in upper-case hexadecimal + ".und"; with Index >= 0,
    // + "_" + Index + ".und".
    std::string GetTempFileName(int Index = -1) const;
    // Writes the step's temporary file (owner-only) through Write, making the work folder
    // when missing: the bytes go to a new file beside it that then takes its name, replacing
    // a file left there (a link is replaced, never followed). The file is deleted by the
    // destructor. Raises when it cannot, naming the file.
    void WriteTempFile(const std::function<void(TStream&)>& Write, int Index = -1);
    std::unique_ptr<TStream> OpenTempFile(int Index = -1) const;

    TFrameList* Document = nullptr;
    int32_t FrameIndex = 0;
    int32_t LayerIndex = 0;
    // The process-unique identity in the temporary file names.
    const uint64_t Identity;

private:
    std::vector<std::string> tempFiles_;
};

// A step that also knows its frame or layer from the start.
template <class Step, class... Args>
std::unique_ptr<Step> CreateUndoForFrame(TFrameList* ADocument, const TFrame& Frame, Args&&... A)
{
    auto s = std::make_unique<Step>(ADocument, std::forward<Args>(A)...);
    s->SetFrame(Frame);
    return s;
}
template <class Step, class... Args>
std::unique_ptr<Step> CreateUndoForLayer(TFrameList* ADocument, const TCustomLayer& Layer, Args&&... A)
{
    auto s = std::make_unique<Step>(ADocument, std::forward<Args>(A)...);
    s->SetLayer(Layer);
    return s;
}

// The pixels (and alpha plane) of a rectangle of one layer; undo and redo swap them.
class TDrawUndo : public TCustomUndo {
public:
    TDrawUndo(TFrameList* ADocument, const TCustomLayer& Layer, const TRect& R, const std::string& ACaption);
    std::string GetCaption() const override { return Caption; }
    void Undo() override;
    void Redo() override { Undo(); }
    // Keeps only R (layer coordinates) of the saved pixels.
    void Crop(const TRect& R);

    std::unique_ptr<TDIBSurface> Saved;
    int32_t SavedLeft = 0;
    int32_t SavedTop = 0;
    std::string Caption;
};

// Which pixels a fill reached, as 1-bit rows in a mask's form (pixel 0 in the top bit of
// byte 0, the bits past Width 0). All rows none of them is in share one row, and so do all
// rows reached whole: only rows reached in part take memory of their own.
class TFillMask {
public:
    int Width = 0, Height = 0;
    // AWidth x AHeight pixels, none reached.
    void Reset(int AWidth, int AHeight);
    // Row Y (0 <= Y < Height) to read: RowBytes() bytes, valid until the next change.
    const uint8_t* Row(int Y) const;
    bool RowClear(int Y) const { return rows_[size_t(Y)] == ClearRow; }
    bool RowFull(int Y) const { return rows_[size_t(Y)] == FullRow; }
    size_t RowBytes() const { return rowBytes_; }
    // Marks pixels L .. R of row Y (0 <= L, R < Width).
    void SetRun(int Y, int L, int R);
    // Keeps the part R (inside the mask) alone, its top-left pixel becoming (0, 0), with its
    // rows' own memory in one block.
    void Crop(const TRect& R);
    // How many rows have memory of their own.
    int OwnRows() const { return int(own_); }

private:
    static constexpr uint32_t ClearRow = 0, FullRow = 1;  // else OwnBase + the own row's index
    static constexpr uint32_t OwnBase = 2;
    uint8_t* OwnRow(uint32_t Index) const;
    uint32_t NewOwnRow();
    std::vector<uint32_t> rows_;
    size_t rowBytes_ = 0;
    std::vector<uint8_t> clear_, full_;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;  // own rows, 1 << blockShift_ rows a block
    int blockShift_ = 0;
    uint32_t own_ = 0;
};

// A flood fill whose filled pixels all held the seed's value and took the tile's values as
// they are (an exact fill without alpha at 8, 16, 24 or 32 bits): it keeps only which pixels
// were filled, as a mask over FilledRect; undo paints them with the seed's value again,
// redo with the tile. CreatePlainFillUndo makes one for such a fill and nothing for others.
class TFillUndo : public TCustomUndo {
public:
    TFillUndo(TFrameList* ADocument, const TCustomLayer& Layer, const std::string& ACaption);
    std::string GetCaption() const override { return Caption; }
    void Undo() override;
    void Redo() override;
    // Fills the layer from (X, Y) with Tile (the one the step was made for), keeping the mask
    // of the filled pixels; Rect becomes the filled rectangle.
    void Fill(int X, int Y, const TTileDIB& Tile, double AlphaTolerance, TRect& Rect);

    std::string Caption;
    uint32_t Seed = 0;
    int TileWidth = 0, TileHeight = 0;
    std::vector<uint32_t> TileValues;  // row by row
    TFillMask Filled;
    TRect FilledRect;

private:
    void Paint(bool WithTile);
};

std::unique_ptr<TFillUndo> CreatePlainFillUndo(TFrameList* ADocument, const TCustomLayer& Layer, int X, int Y,
                                               const TTileDIB* Tile, double ColorTolerance, double AlphaTolerance,
                                               const std::string& Caption);

// The alpha plane of one layer (or its absence); undo and redo swap it.
class TAlphaUndo : public TCustomUndo {
public:
    TAlphaUndo(TFrameList* ADocument, const TCustomLayer& Layer, const std::string& ACaption);
    std::string GetCaption() const override { return Caption; }
    void Undo() override;
    void Redo() override { Undo(); }
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucRedraw); }

    std::unique_ptr<TDIB> SavedAlpha;
    std::string Caption;
    // The layer's alpha switch and opacity, which the commands that make a plane change with it.
    bool SavedAlphaOn = false;
    int SavedOpacity = 255;
};

// The move of a floating selection of one layer (cgs_moveundo.cpp): Before holds the lifted
// area as it was (none when nothing was cut), After the area the content was merged into.
class TMoveUndo : public TCustomUndo {
public:
    TMoveUndo(TFrameList* ADocument, const TCustomLayer& Layer, const TRect& R);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucRebind); }
    // Saves R (clipped to the layer) as the area the content is merged into.
    void SetTarget(const TRect& R);

    std::unique_ptr<TDrawUndo> Before;
    std::unique_ptr<TDrawUndo> After;
};

// The move of a floating selection lifted from every layer: one TMoveUndo per real layer
// that is visible or, with LayerEditInvisibleLayer 1, every one.
class TMoveAllUndo : public TCustomUndo {
public:
    TMoveAllUndo(TFrameList* ADocument, const TFrame& Frame, const TRect& R);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucRebind); }
    void SetTarget(const TRect& R);

    std::vector<std::unique_ptr<TMoveUndo>> Steps;
};

}  // namespace kv
