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

// A flood fill whose filled pixels all held the seed's value and took the tile's values as
// they are (an exact fill without alpha at 8, 16, 24 or 32 bits): it keeps only which pixels
// were filled, as a 1-bit mask over FilledRect; undo paints them with the seed's value again,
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
    TDIBSurface Filled;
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
