// Edit > Fill without its dialog: the parameters the dialog edits, and the render of those
// parameters into the target layer from its saved copy (the current colours' tile, a pattern
// file or the clipboard's pattern laid out as tiles, bricks, at random or in nine slices, a
// linear or radial gradient, or clearing).
#pragma once

#include <cstdint>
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
    bool Preview = true;
};

// The dialog's values while the program runs (stored on OK).
extern TFillParams FillSettings;

// The gradient of P into Layer's surface (over what it holds): lines for the linear types,
// per pixel for the radial ones; palette pictures take the nearest entry, never the layer's
// transparent index while it has no alpha; with alpha in effect the alpha rises by the opacity.
void DrawFillGradient(TCustomLayer& Layer, const TFillParams& P);

// Whether a change of the random placement's values renders live: not for a snapped random
// fill that would place more than 500 patterns on a W x H layer.
bool RandomChangeRenders(const TFillParams& P, int W, int H);

// Renders P into Target, starting from Saved (Target's surface as it was): Saved is copied
// back first. Tile is the current colours' tile (contents 0 and Clear). Raises
// EInvalidArgument, with Target as Saved, when a random or nine-slice fill would place more
// cells or pixels than a picture read from outside may hold.
void RenderFill(TCustomLayer& Target, const TDIBSurface& Saved, const TTileDIB* Tile, const TFillParams& P,
                const TRandomProc& Random = {});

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
