// Edit > Fill without its dialog: the parameters the dialog edits, and the render of those
// parameters into the target layer from its saved copy (the current colours' tile, a pattern
// file or the clipboard's pattern laid out as tiles, bricks, at random or in nine slices, a
// linear or radial gradient, or clearing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "document/cgs_layer.h"

namespace kv {

class TDIBSurface;
class TTileDIB;
class TImageCommandHost;
class TLivePreview;
struct TCommandContext;

enum : int { FillColor = 0, FillPatternFile = 1, FillPatternClipboard = 2, FillGradient = 3, FillClear = 4 };
enum : int { ArrangeTile = 0, ArrangeBrick = 1, ArrangeRandom = 2, ArrangeNineSlice = 3 };

struct TFillParams {
    int Contents = FillColor;
    bool Preserve = false;
    int Opacity = 255;  // 1 .. 255
    std::string FileName;
    int Arrange = ArrangeTile;
    // Tile (index 0) and Brick (index 1).
    int SpaceX[2] = {0, 0}, SpaceY[2] = {0, 0}, OffsetX[2] = {0, 0}, OffsetY[2] = {0, 0};
    bool Clip[3] = {true, true, true};  // tile, brick, random
    double RandomAmount = 10;           // percent, at most 100
    int SnapPos = 0;                    // 0 off, 1 .. 9 the place in the cell
    int SnapWidth = 32, SnapHeight = 32;
    bool EmptyOnly = false;
    TColor Color1 = 0, Color2 = 0xFFFFFF;  // 0x00BBGGRR
    int Opacity1 = 255, Opacity2 = 255;
    int GradientType = 0;  // 0 top down, 1 bottom up, 2 left to right, 3 right to left, 4 outward, 5 inward
    int SliceMode = 0;     // 0 stretched, 1 tiled
    TSliceBorders Borders;
    // The size of the pattern the nine-slice borders were set for (0 x 0: none; the borders are
    // then not shown again).
    int SliceWidth = 0, SliceHeight = 0;
    bool Preview = true;
};

// The dialog's values while the program runs (stored on OK).
extern TFillParams FillSettings;

// The pattern the dialog shows beside its settings (and sizes the nine-slice borders by).
class TFillPattern {
public:
    TFillPattern();
    ~TFillPattern();
    // Reads the pattern of Contents (FillPatternFile: FileName; FillPatternClipboard: the
    // clipboard) unless it is the file read last and its age is unchanged (the clipboard is read
    // every time); other contents, a missing file or a pattern that cannot be read leave none.
    // True when the pattern was read again or went.
    bool Load(int Contents, const std::string& FileName);
    void Clear();
    bool IsLoaded() const { return GetWidth() > 0; }
    int GetWidth() const;
    int GetHeight() const;
    // The depth it is used at: a 32-bit pattern counts as 24 bits.
    int GetBitCount() const;
    // Its pixels; null while none is loaded.
    TDIBSurface* GetSurface() const;

private:
    std::unique_ptr<TFastLayer> layer_;
    std::string name_;
    int64_t age_ = 0;
};

// A pattern of W x H that differs in size from the last one (OldW x OldH) gets the borders of
// its thirds (width div 3 left and right, height div 3 top and bottom); true when they changed.
bool NewPatternBorders(int OldW, int OldH, int W, int H, TSliceBorders& Borders);

// The handles of the border editor: the four edges and the four corners.
enum class TSliceHandle { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// A handle dragged to P (pattern pixels) of a W x H pattern: the edges it moves follow P,
// held so that left + right never exceed W and top + bottom never exceed H.
void DragSliceBorder(TSliceBorders& Borders, TSliceHandle Handle, TPoint P, int W, int H);

// The gradient of P into Layer's surface (over what it holds): lines for the linear types,
// per pixel for the radial ones; palette pictures take the nearest entry, never the layer's
// transparent index while it has no alpha; with alpha in effect the alpha rises by the opacity.
// Progress (when given) hears the percentage of lines done, and 0 at the end.
void DrawFillGradient(TCustomLayer& Layer, const TFillParams& P, const std::function<void(int)>& Progress = {});

// Whether a change of the random placement's values renders live: not for a snapped random
// fill that would place more than 500 patterns on a W x H layer.
bool RandomChangeRenders(const TFillParams& P, int W, int H);

// Renders P into Target, starting from Saved (Target's surface as it was): Saved is shared
// back first. Tile is the current colours' tile (contents 0 and Clear). Raises
// EInvalidArgument, with Target as Saved, when a random or nine-slice fill would place more
// cells or pixels than a picture read from outside may hold.
void RenderFill(TCustomLayer& Target, const TDIBSurface& Saved, const TTileDIB* Tile, const TFillParams& P,
                const TRandomProc& Random = {}, const std::function<void(int)>& Progress = {});

// Edit > Fill on the live preview: the lock and hidden-layer guards, the lift of an unlifted
// selection, then the target registered with Session (the topmost floating layer, else the
// current layer). Returns the target, null when refused.
TCustomLayer* BeginFill(const TCommandContext& Context, TImageCommandHost& Host, TLivePreview& Session);
// The target shows P rendered from its copy; no step.
void PreviewFill(TLivePreview& Session, const TTileDIB* Tile, const TFillParams& P, TImageCommandHost& Host);
// OK renders P once more behind one step (the canvas of the current layer; a floating layer is
// covered by its lift's step and marked changed); Cancel leaves the target as it was.
void FinishFill(const TCommandContext& Context, TImageCommandHost& Host, TLivePreview& Session, const TTileDIB* Tile,
                const TFillParams& P, bool Ok);

}  // namespace kv
