// The rules of the two frame imports: files of several names in natural order (frame2 before
// frame10) with the alignment of smaller frames, and one combined image cut into equal
// pieces by their number across and down or by their size.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace kv {

class TDIBSurface;

// The file name without folder and extension, split into the stem and the run of decimal
// digits at its end ("walk10.png" gives "walk" and "10").
void SplitTrailingNumber(const std::string& Path, std::string& Stem, std::string& Number);
// Below 0, 0 or above 0: by number when the stems are equal and both have one, else by the
// file names without folder, letters compared without regard to case.
int CompareNaturalFileNames(const std::string& A, const std::string& B);
// Sorts paths by CompareNaturalFileNames (a stable sort).
void SortNaturalFileNames(std::vector<std::string>& Paths);

// The alignment code of an item of the horizontal (Left, Center, Right) or vertical (Top,
// Center, Bottom) list: left 0, right 1, top 2, bottom 3, centre 4.
int ImportAlignCode(bool Horizontal, int Item);

// Moves every selected item one place up (Up) or down, exchanging it with its neighbour, the
// selection going along; nothing when the first (last) item is selected. Returns the index to
// scroll into view (-1: nothing moved).
int MoveSelectedItems(std::vector<std::string>& Items, std::vector<bool>& Selected, bool Up);

// The cut of a combined image: the number of pieces across and down (Divided) and the piece
// size, of which the page in use is the one typed; the other follows it.
struct TCombinedCut {
    int SourceWidth = 0;
    int SourceHeight = 0;
    int DividedX = 2;
    int DividedY = 2;
    int PieceWidth = 1;
    int PieceHeight = 1;
    // A gap of Padding pixels around every piece (the layout the sprite sheet export writes):
    // a cell is the piece plus twice the padding.
    int Padding = 0;

    // A new source: two pieces across and down.
    void SetSource(int Width, int Height);
    // The piece size, each side within 1 .. the source's.
    TPoint GetPieceSize() const;
    // The number across and down, each within 1 .. the source's side.
    TPoint GetDividedNum() const;
    // The divided page was typed: the piece size follows (cell = side div number, less the
    // padding).
    void FromDivided();
    // The piece page was typed: the number across and down follows.
    void FromPiece();
    // Whole cells across times whole cells down.
    int FrameCount() const;
    // The cell's outer size (piece plus padding on both sides).
    TPoint GetCellSize() const;
};

// The source of a combined image: frame 0 of a file (through the image opener), or with the
// name "/Clipboard" the clipboard's frames (frame 0) or its standard bitmap. False, Surface
// left as it was, when there is nothing to read.
bool LoadCombinedSource(const std::string& Name, TDIBSurface& Surface);

}  // namespace kv
