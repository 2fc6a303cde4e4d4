// The values of File > New: the size presets kept in "size.ini", the table of colour depths the
// depth boxes offer, the preset editor's list operations, and the check of a new image's size
// before anything is allocated.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// One preset; any of the three at 0 or below makes it a separator.
struct TNewSize {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Bpp = 0;
    bool IsSeparator() const { return Width <= 0 || Height <= 0 || Bpp <= 0; }
    bool operator==(const TNewSize&) const = default;
};

// The side range of the New dialog's and the preset editor's size boxes.
constexpr int NewSizeMin = 1;
constexpr int NewSizeMax = 9999;

// The depths of the depth boxes by index.
constexpr std::array<int, 7> NewDepthTable = {1, 4, 8, 15, 16, 24, 32};
// The index of Bpp in the table; -1 when it is not there.
int NewDepthIndex(int Bpp);
// The index a preset shows and applies: that of 24 bits when Bpp is not in the table.
int NewDepthIndexOr24(int Bpp);
// The depth of a box index; 24 outside the table.
int NewDepthOfIndex(int Index);

// "%d x %d (%dbpp)", or "-" for a separator.
std::string NewSizeText(const TNewSize& Size);

class TNewSizeList {
public:
    void Clear() { items_.clear(); }
    void Add(int Width, int Height, int Bpp) { items_.push_back({Width, Height, Bpp}); }
    // Out-of-range indexes are ignored.
    void Delete(int Index);
    int Count() const { return static_cast<int>(items_.size()); }
    TNewSize& Items(int Index) { return items_.at(size_t(Index)); }
    const TNewSize& Items(int Index) const { return items_.at(size_t(Index)); }
    void Move(int CurIndex, int NewIndex);
    // Clears, then takes every section of the file in file order whatever its name: "Width"
    // and "Height" (100 when missing) and "Bpp" (8 when missing), keys in any case. A section
    // whose value is no whole number, or whose width or height is beyond the size boxes'
    // range, is damaged and skipped. A missing file gives an empty list.
    void LoadFromFile(const std::string& FileName);
    // Replaces the file's sections by "Size1", "Size2", ... in list order and writes it once;
    // raises when the file cannot be written.
    void SaveToFile(const std::string& FileName) const;
    // The seven presets used when "size.ini" is missing.
    void SetBuiltIn();
    const std::vector<TNewSize>& GetItems() const { return items_; }

private:
    std::vector<TNewSize> items_;
};

// ConfigDir + "size.ini".
std::string SizePresetFile();
// The New dialog's presets: the file's, or, when it does not exist, the built-in ones, which
// are then written to it (a file that cannot be written leaves the list in use).
void LoadNewDialogPresets(TNewSizeList& List, const std::string& FileName);

// The preset editor's Up (Direction -1) and Down (+1) over the selected lines: every selected
// line changes places with its neighbour, taking its selection along; refused (false, nothing
// moved) when nothing is selected or a selected line is already at that end.
bool MoveSelectedPresets(TNewSizeList& List, std::vector<bool>& Selected, int Direction);
// Deletes every selected preset (from the last up); Selected becomes empty of marks.
void DeleteSelectedPresets(TNewSizeList& List, std::vector<bool>& Selected);

// Empty when a new image of Width x Height at Bpp (1, 4, 8, 15, 16, 24, 32) can be made: each
// side in 1..MaxImageSide, the pixels within the readers' budget and the pixel store (and the
// alpha plane at 32 bits) within MaxStoreBytes, all counted without overflow. Otherwise the
// message that refuses it ("ImageTooLarge" of section "Message").
std::string CheckNewImageSize(int64_t Width, int64_t Height, int Bpp);

}  // namespace kv
