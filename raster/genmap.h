// The cell map of an image: which blocks of a frame are fully opaque and which hold anything
// drawn at all, as two lists of rectangles.
//
// FillGenMap classifies a surface in cells of a block size; TGenMap::Generate joins the cells of
// each class into few rectangles (in cell units) and ScaleToPixels turns them into pixels.
// TGenRectList holds one list and reads and writes its little-endian record form:
//
//   offset 0       int32 count n
//   offset 4 + 16i rectangle i: int32 Left, Top, Right, Bottom (right and bottom exclusive)
//
// The XML form of a list lives with the XML model (document/genmapxml.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes.h"
#include "platform/types.h"
#include "raster/dibsfc.h"

namespace kv {

// Cell values of a TGenMap.
constexpr uint8_t GenCellEmpty = 0;   // nothing drawn
constexpr uint8_t GenCellFull = 1;    // fully opaque
constexpr uint8_t GenCellDrawn = 2;   // partly drawn

// An ordered list of rectangles.
class TGenRectList {
public:
    int GetCount() const { return static_cast<int>(items_.size()); }
    // Appends a copy of Rect; returns its index.
    int Add(const TRect& Rect);
    // Index errors raise EInvalidArgument.
    void Delete(int N);
    const TRect& GetRect(int N) const;
    void SetRect(int N, const TRect& Rect);
    void Clear() { items_.clear(); }
    const std::vector<TRect>& Items() const { return items_; }

    // The record form above; a write failure raises the stream's error.
    void SaveToStream(TStream& Stream) const;
    // Reads one record from the stream's position. A negative count, a count that runs past
    // the end of the stream, a short read or a rectangle of negative width or height raises
    // EReadError and leaves the list as it was.
    void LoadFromStream(TStream& Stream);

    friend bool operator==(const TGenRectList&, const TGenRectList&) = default;

private:
    std::vector<TRect> items_;
};

class TGenMap {
public:
    TGenMap() = default;
    TGenMap(const TGenMap&) = delete;
    TGenMap& operator=(const TGenMap&) = delete;

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    // Cells outside the map raise EInvalidArgument.
    uint8_t GetCell(int X, int Y) const;
    void SetCell(int X, int Y, uint8_t Value);
    // Resizes the grid and clears every cell to 0; the lists are kept. Negative sides or more
    // than 2^31 - 1 cells raise EInvalidArgument.
    void SetSize(int Width, int Height);

    TGenRectList& GetOpaqueList() { return opaque_; }
    const TGenRectList& GetOpaqueList() const { return opaque_; }
    TGenRectList& GetDrawnList() { return drawn_; }
    const TGenRectList& GetDrawnList() const { return drawn_; }

    // Builds both lists in cell units: the opaque list from the cells of value 1, the drawn
    // list from those of value 1 or 2.
    void Generate();
    // Turns every rectangle of both lists into pixels: each side times its cell size, then
    // cut to (0, 0, ImageWidth, ImageHeight). Note the order of the image sides.
    void ScaleToPixels(int CellWidth, int CellHeight, int ImageHeight, int ImageWidth);

private:
    // Cell classes as bit sets: bit v stands for cell value v.
    using TCellClass = unsigned;
    bool InClass(int X, int Y, TCellClass Class) const;
    void BuildList(TGenRectList& List, TCellClass Class) const;
    // Widens a one-row rectangle to the right over free cells of the class.
    void GrowRight(TRect& R, const std::vector<uint8_t>& Taken, TCellClass Class) const;
    size_t CellIndex(int X, int Y) const { return size_t(Y) * size_t(width_) + size_t(X); }

    std::vector<uint8_t> cells_;
    int width_ = 0;
    int height_ = 0;
    TGenRectList opaque_;
    TGenRectList drawn_;
};

// Sizes Map to ceil(width / CellWidth) x ceil(height / CellHeight) cells and classifies each
// cell of the surface (cut at the right and bottom edges): 1 when full, else 2 when drawn,
// else 0.
//  - UseAlpha: full when every alpha byte of the cell is 255, drawn when one is not 0. The
//    surface must then have an 8-bit alpha plane of its own size (EInvalidGraphicOperation).
//  - Otherwise, with TransparentValue = NoPixelValue every cell is full; else full when no
//    pixel equals TransparentValue, drawn when some pixel differs from it.
// Cell sides below 1 raise EInvalidArgument.
void FillGenMap(const TDIBSurface& Surface, int CellWidth, int CellHeight, TGenMap& Map, bool UseAlpha,
                TPixelKey TransparentValue);

}  // namespace kv
