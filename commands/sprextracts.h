// Sprite detection on a sheet: the connected areas of non-background pixels, where pixels at
// most a merge distance apart (in columns and in rows) count as connected, each large enough
// area reported by its bounding rectangle in the order of its first pixel (rows top-down,
// columns left to right), optionally with a copy of exactly that area's pixels.
//
// The detection works on a plain copy of the pixels (TSpriteSheet), never on a bitmap, so
// that a worker thread can run it on memory it owns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "raster/dibsfc.h"

namespace kv {

// Top-down rows of Bytes (1 to 4) bytes per pixel, each pixel a little-endian value; Alpha,
// when not empty, holds one byte per pixel (0 transparent).
struct TSpriteSheet {
    int Width = 0;
    int Height = 0;
    int Bytes = 1;
    std::vector<uint8_t> Data;
    std::vector<uint8_t> Alpha;

    uint32_t Pixel(int X, int Y) const;
};

// How a background pixel is recognised: (value AND Mask) = Value, or, with ByAlpha, an alpha
// of 0 (the sheet's alpha bytes, else the fourth byte of a 4-byte pixel).
struct TSpriteKey {
    uint32_t Value = 0;
    uint32_t Mask = 0xFFFFFFFF;
    bool ByAlpha = false;
};

// One area's pixels: its rectangle's size, every pixel not of the area at the key value (its
// low bytes) and alpha 0.
struct TSpriteImage {
    int Width = 0;
    int Height = 0;
    int Bytes = 1;
    std::vector<uint8_t> Data;
    std::vector<uint8_t> Alpha;  // empty when the sheet has none
};

struct TSpriteDetectArgs {
    TSpriteKey Key;
    int Distance = 1;  // 0: every pixel is an area of its own
    int MinWidth = 1;
    int MinHeight = 1;
    bool WantPixels = false;
};

// Sprite: (index from 0, rectangle, the area's pixels or null without WantPixels); the image
// lives until the next call. Progress: (percent, abort); an abort ends the detection at once.
using TSpriteFound = std::function<void(int Index, const TRect& Rect, const TSpriteImage* Image)>;
using TSpriteProgress = std::function<void(int Percent, bool& Abort)>;

// Progress is reported before each row whose percent differs from the last, and 100 at the
// end. An area is reported as soon as no later row can join it; after an abort the areas
// already complete have been reported and no further call is made. An area is kept when its
// width reaches MinWidth or its height reaches MinHeight.
void DetectSprites(const TSpriteSheet& Sheet, const TSpriteDetectArgs& Args, const TSpriteFound& Found,
                   const TSpriteProgress& Progress = nullptr);

// The sheet of a surface: 1- and 4-bit pixels unpacked to one byte each, 15 and 16 bits two
// bytes, 24 bits three, 32 bits four; the alpha plane, when there is one, as the alpha bytes.
TSpriteSheet SpriteSheetOf(const TDIBSurface& Surface);

// The background rule of the extraction window. Source 0: alpha 0 is background; 1 to 4: the
// value of the top-left, top-right, bottom-left or bottom-right pixel.
TSpriteKey SpriteKeyOf(const TSpriteSheet& Sheet, int Source);
// The window's default source: the alpha channel when the surface has an alpha plane, else the
// top-left pixel.
int DefaultSpriteKeySource(const TDIBSurface& Surface);

// Reading order: when the vertical ranges overlap the one further left comes first, else the
// one higher up. The relation is not transitive, so it is only used with a stable merge sort
// (SortReadingOrder), which never leaves the range whatever the comparisons answer.
bool CompareReadingOrder(const TRect& A, const TRect& B);
// The permutation that puts Rects in reading order.
std::vector<int> SortReadingOrder(const std::vector<TRect>& Rects);

// The sprite as a surface of Depth (the sheet's surface's depth, 1 and 4 given as 8) with
// Palette, its alpha bytes as alpha plane.
void SpriteImageToSurface(const TSpriteImage& Image, int Depth, const TColorTable& Palette, TDIBSurface& Surface);

// Depth of a sheet made from a surface of Depth.
int SpriteSheetDepth(int Depth);

// A file's first frame's bottom layer, alpha plane included, as the source of a detection.
// Raises when the file cannot be read or holds no frame.
void LoadSpriteSourceFile(const std::string& FileName, TDIBSurface& Source);

// "(%d,%d) %dx%d" of a sprite's rectangle.
std::string SpriteRectText(const TRect& R);

}  // namespace kv
