// Shared constants and small helpers of the program: names shared by
// several subsystems, a list of rectangles, colour byte-order swaps, rectangle tests, the bounds
// and handle points of a rectangle rotated about its centre (the selection frame), thousands separators, folder listing and colour-table and pixel
// comparisons of two bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "platform/types.h"
#include "platform/zlibstreams.h"

namespace kv {

class TDIB;

// ---- Constants ----

constexpr std::array<std::string_view, 4> FrameNamePlaceholders = {
    "%framenumber%", "%framenumber_zero%", "%frameindex%", "%frameindex_zero%"};
// Cell sizes of the built-in grid sets.
constexpr std::array<int, 4> DefaultGridSteps = {8, 16, 32, 64};

// Set by the main window to its progress display; called by the pattern fill with a percentage
// and with 0 at the end.

// True when the name holds one of FrameNamePlaceholders (case-sensitive).
bool HasFrameNumberPlaceholder(std::string_view Name);

// ---- A growable list of rectangles ----

struct TPosSize {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    friend bool operator==(const TPosSize&, const TPosSize&) = default;
};

class TPosSizeList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear();
    // Appends and returns the new index; room grows 64 records at a time.
    int Add(int32_t X, int32_t Y, int32_t Width, int32_t Height);
    // Raises Exception("Invalid Index") outside 0..Count-1.
    void GetItem(int Index, TPosSize& Item) const;
    // The first record whose rectangle holds the point (right and bottom exclusive); -1.
    int IndexOfPoint(int32_t X, int32_t Y) const;
    void Assign(const TPosSizeList& Other);
    // The list becomes Items.
    void SetItems(std::vector<TPosSize> Items) { items_ = std::move(Items); }
    // Callers keep Index in range.
    void SetWidth(int Index, int32_t Value) { items_[static_cast<size_t>(Index)].Width = Value; }
    void SetHeight(int Index, int32_t Value) { items_[static_cast<size_t>(Index)].Height = Value; }

private:
    std::vector<TPosSize> items_;
};

// ---- Colours and rectangles ----
// PointInRect, UnionRects, UnionNonEmptyRects and the colour swaps RGBQuadToColor,
// ColorToRGBQuad and SwapRedBlue are platform/types.h's; MaskColorTable is raster/dibformat.h's.

// ---- Rotated rectangles (angles in degrees, about the rectangle's centre) ----

struct TRotatedFrame {
    std::array<TPoint, 4> Corners;
    TPoint Handle;
    TPoint Center;
};

// Replaces R by the bounds of its rotation: 0, 180 and not-a-number leave it; 90 and 270 swap
// width and height about the integer centre; other angles take the rotated corners' bounds.
void GetRotatedBounds(TRect& R, double Angle);
// The rotated corners, centre and rotation-handle point of R at a zoom for a canvas of width
// Limit (the handle goes to the left, HandleAngle pi, where it would leave the canvas); R becomes
// the rotated bounds.
void GetRotatedHandles(TRect& R, TRotatedFrame& Frame, double& HandleAngle, double Zoom, int Limit, double Angle);

// ---- Streams ----
// EZCompressionError, EZDecompressionError, CompressStream and DecompressStream are
// platform/zlibstreams.h's.

// ---- Text and folders ----

// The decimal text with "," between groups of three digits (1234567 gives "1,234,567").
std::string FormatThousands(int64_t Value);

// Attribute bits of folder entries.
enum TFileAttr : int {
    faReadOnly = 1, faHidden = 2, faSysFile = 4, faVolumeID = 8, faDirectory = 16, faArchive = 32,
};
constexpr int faAnyFile = faReadOnly | faHidden | faSysFile | faVolumeID | faArchive;  // 47

// Lists the folder's entries ("." and ".." left out) as full paths into List: folders when Mask
// has faDirectory, other entries when their attributes share a bit with Mask or, with
// IncludeNoAttr, when they have none. Regular files carry faArchive, plus faReadOnly without
// write permission and faHidden for a name starting with "."; folders faDirectory. ClearReadOnly
// gives each entry write permission first; MarkFolders ends folder paths with "/"; Recurse lists
// each folder's contents after it (folders marked). Order within a folder is the file system's.
void GetFileList(const std::string& Folder, int Mask, bool IncludeNoAttr, bool ClearReadOnly, bool MarkFolders,
                 bool Recurse, std::vector<std::string>& List, bool ClearList);

// ---- Bitmap comparisons ----

// Same bit count and, at 8 bits or fewer, the same first 2^bits colour-table entries.
bool SamePalette(const TDIB& A, const TDIB& B);
// Same bit count, same rectangle size and the same pixel bytes in the two rectangles.
bool SameDIBRect(TDIB& A, const TRect& RA, TDIB& B, const TRect& RB);

}  // namespace kv
