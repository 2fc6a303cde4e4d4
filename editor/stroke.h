// Edit > Stroke: a band along the selection's outline (inside it, centred on it or outside
// it) painted into the current layer with the current colours' tile, a pattern image from a
// file or from the clipboard, or cleared to transparent.
#pragma once

#include <memory>
#include <string>

namespace kv {

class TCustomLayer;
class TDIBSurface;
class TTileDIB;
class TToolInput;

// Where the band's paint comes from.
enum : int { StrokeSourceColor = 0, StrokeSourceFile = 1, StrokeSourceClipboard = 2, StrokeSourceClear = 3 };
// Where the band lies against the outline.
enum : int { StrokeInside = 0, StrokeCentre = 1, StrokeOutside = 2 };

// Band becomes a 1-bit surface of Mask's size: the ring of Width pixels along the outline of
// the 1-bit selection mask Mask at Location (inside: Width inside; centre: Width - Width div 2
// inside and Width div 2 outside; outside: Width outside). Mask is only read.
void MakeStrokeBand(TDIBSurface& Mask, int Width, int Location, TDIBSurface& Band);

// Strokes the selection of the input's layer stack into its current layer with one undo step
// ("EditStroke") that saves the whole layer; Opacity 0 .. 255; Preserve keeps the layer's
// transparent pixels (as does the layer's lock 2). False, with nothing changed, when there is
// no active selection, something floats, the host refuses the layer (locked or hidden) or
// Width is below 1. A pattern that cannot be read raises with the document as it was (no
// step left behind).
bool StrokeSelection(TToolInput& Input, int Width, int Source, const std::string& FileName, int Location, int Opacity,
                     bool Preserve);

// Paints Band into Layer from Source (StrokeSelection's sources) through the input's tile and
// stroke mask; Preserve keeps the layer's alpha. Raises when the pattern cannot be read.
void FillBandWithSource(TToolInput& Input, TCustomLayer& Layer, const TDIBSurface& Band, int Source,
                        const std::string& FileName, int Opacity, bool Preserve);

// The pattern of a file (StrokeSourceFile) or of the clipboard's standard bitmap
// (StrokeSourceClipboard) at the depth and colour table of Like into Surface; Mask becomes
// the pattern's alpha plane, or one made from its transparent colour, or null. Raises when
// the pattern cannot be read or is empty.
void LoadFillSource(const TDIBSurface& Like, TTileDIB& Surface, std::unique_ptr<TDIBSurface>& Mask, int Source,
                    const std::string& FileName);

// Clears the bits of Band (of the image's size) where the tile's own mask is unset, the mask
// laid out tile by tile from the image's origin; nothing when the tile has no mask.
void TilePatternMask(TDIBSurface& Band, const TTileDIB& Tile);

}  // namespace kv
