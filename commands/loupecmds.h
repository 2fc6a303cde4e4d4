// The loupe: the pixels around the mouse point of the active image window, magnified by a
// whole factor into a surface of the loupe's size, with the pixel grid, the window's grid set,
// the guide lines as moving dashes, the selection outline and a frame round the pixel under
// the cursor. The view may run one pixel beyond each edge of the image, shown hatched.
#pragma once

#include <cstdint>

#include "document/cgs.h"
#include "platform/types.h"

namespace kv {

class TGridDataSet;

// Which image pixels go where in the loupe.
struct TLoupeGeometry {
    int SrcLeft = 0;  // image pixels
    int SrcTop = 0;
    int Cols = 0;
    int Rows = 0;
    int DestLeft = 0;  // loupe pixels
    int DestTop = 0;
    int DestWidth = 0;
    int DestHeight = 0;
    TRect Dest() const { return TRect{DestLeft, DestTop, DestLeft + DestWidth, DestTop + DestHeight}; }
};

// The geometry for an image of ImageWidth x ImageHeight in a box of BoxWidth x BoxHeight at
// Zoom (1 or more) around Mouse: the cursor pixel in the middle, the view at most one pixel
// beyond each edge.
TLoupeGeometry LoupeGeometry(int ImageWidth, int ImageHeight, int BoxWidth, int BoxHeight, int Zoom, TPoint Mouse);

// The guides' dashes: the phase moves one step when at least 100 ms passed since the last.
struct TLoupeDash {
    int Phase = 0;
    uint32_t LastStep = 0;
    // A step when due at Now; true when the phase moved.
    bool Step(uint32_t Now);
};

// What the loupe shows besides the pixels.
struct TLoupeView {
    TPoint Mouse;
    int Zoom = 16;
    bool Grid = true;
    const TGridDataSet* GridSet = nullptr;  // the image window's custom grid set, or null
    // The image window's guide rectangle: (-1, -1, -1, -1) none; a negative right or bottom a
    // cross-hair at left and top.
    TRect GuideRect{-1, -1, -1, -1};
};

// Renders the loupe of Stack into Surface (24-bit, resized to BoxWidth x BoxHeight only when
// it differs): the pixels, hatch outside them, the guide dashes, the selection outline in
// selection mode and the cursor pixel's frame. Returns the geometry used.
TLoupeGeometry RenderLoupe(TFastLayerList& Stack, TDIBSurface& Surface, int BoxWidth, int BoxHeight,
                           const TLoupeView& View, TLoupeDash& Dash, uint32_t Now);

// The guide lines of View drawn as dashes of Phase onto Surface with geometry G.
void DrawLoupeGuides(TDIBSurface& Surface, const TLoupeGeometry& G, const TLoupeView& View, int Phase);

// The loupe's label text: "X:%d Y:%d".
std::string LoupePositionText(TPoint Mouse);

}  // namespace kv
