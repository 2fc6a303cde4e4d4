// The records of a grid set: a main grid of cells of a given step with an offset and optional
// colours of its own, plus further grids drawn over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct TGridData {
    int32_t StartX = 0;
    int32_t StartY = 0;
    int32_t X = 0;  // cell width
    int32_t Y = 0;  // cell height
    bool Color = false;  // Color1 and Color2 are the grid's own
    int32_t Color1 = 0;
    int32_t Color2 = 0;
};

// Equal offsets, steps and Color flag, and with Color on equal colours.
bool SameGridRecord(const TGridData& A, const TGridData& B);

class TGridDataSet {
public:
    std::string Name;
    TGridData Main;
    bool Visible = true;
    std::vector<TGridData> Grids;

    // Empty name, a zero main grid without colours of its own (colours -1), visible, no further grids.
    void Reset();
    void Assign(const TGridDataSet& Other);
    // Appends a zero grid; returns its index.
    int AddGrid();
    void DeleteGrid(int Index);
    void MoveGrid(int From, int To);
};

// "%dx%d" of the steps, " (%d,%d)" of a non-zero offset, " (" + the further grids' steps + ")";
// a named set shows its name only.
std::string GetGridDataSetCaption(const TGridDataSet& Set);
// A name, own colours, an offset, hidden, or further grids.
bool IsCustomGridDataSet(const TGridDataSet& Set);
bool SameGridDataSet(const TGridDataSet& A, const TGridDataSet& B);

}  // namespace kv
