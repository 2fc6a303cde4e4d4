// The palette grid's model: up to 256 palette entries shown as square cells, the first,
// second and background picks, the cell layout with its picture, the nearest-colour search and
// the gradient between two picks. The widget (editor/qt/paletbox.h) only shows and forwards.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/types.h"
#include "raster/dibformat.h"

namespace kv {

// Codes of OnChangeIndex.
enum : int { ciFirst = 1, ciSecond = 2, ciBack = 4, ciAll = 7 };

class TPaletBoxGrid {
public:
    TPaletBoxGrid();

    // ---- Entries (blue in the low byte, as a colour table stores them) ----
    uint32_t GetColor(int Index) const;
    // Sets one entry and refills its cell.
    void SetColor(int Index, uint32_t Entry);
    // Copies Count entries from Table (cut at index 256) and lays the grid out again.
    void SetColors(int First, int Count, const TRGBQuad* Table);
    // Zeroes Table, then copies the first ColorCount entries into it.
    void GetColors(TColorTable& Table) const;
    // The entry of the first ColorCount nearest to an RGB colour (red in the low byte):
    // smallest squared distance, lowest index on ties.
    int NearestIndex(TColor Color) const;
    // The first of the ColorCount entries with the red, green and blue of Entry (blue low);
    // -1 when none.
    int IndexOfColor(uint32_t Entry) const;
    // Fills the entries strictly between ItemIndex and SecondIndex with a linear gradient.
    void Gradate();

    // ---- Positions ----
    // The hover index: x kept to width - 2, y to height - 2; no lower limit, no row offset.
    int IndexAt(int X, int Y) const;
    // The cell a click at (X, Y) falls on, the shown rows' offset counted.
    int CellAt(int X, int Y) const;
    // A press: left (Ctrl with BackEnabled picks the background), or right.
    void MouseDown(bool Right, bool Ctrl, int X, int Y);

    // ---- Properties ----
    int GetTipSize() const { return tipSize_; }
    void SetTipSize(int Value);
    int GetColCount() const { return colCount_; }
    void SetColCount(int Value);
    int GetColorCount() const { return colorCount_; }
    void SetColorCount(int Value);
    int GetItemIndex() const { return itemIndex_; }
    void SetItemIndex(int Value);
    int GetSecondIndex() const { return secondIndex_; }
    void SetSecondIndex(int Value);
    int BackIndex = 0;
    bool GetSecondEnabled() const { return secondEnabled_; }
    void SetSecondEnabled(bool Value);
    bool BackEnabled = false;
    bool GetHideSelected() const { return hideSelected_; }
    void SetHideSelected(bool Value);
    bool GetGrid() const { return grid_; }
    void SetGrid(bool Value);
    TColor GetGridColor() const { return gridColor_; }
    void SetGridColor(TColor Value);
    int GetVisibleRowCount() const { return visibleRowCount_; }
    void SetVisibleRowCount(int Value);
    int GetVisibleRowIndex() const { return visibleRowCount_ > 0 ? visibleRowIndex_ : 0; }
    void SetVisibleRowIndex(int Value);

    // ---- Layout and picture ----
    // Sizes the control and redraws the cells into Image.
    void UpdateCells();
    int Width = 0;
    int Height = 0;
    // The cells, Width x Height pixels 0x00RRGGBB, top row first.
    std::vector<uint32_t> Image;
    // Image with the selection marks drawn over it (what the control shows).
    std::vector<uint32_t> Picture() const;

    std::function<void(int Codes)> OnChangeIndex;
    std::function<void()> OnSelFirst;
    std::function<void()> OnSelSecond;
    std::function<void()> OnSelBack;
    // The picture changed (repaint) and the control's size changed (resize).
    std::function<void()> OnRepaint;
    std::function<void()> OnResize;

private:
    void FillCell(int Index);
    void Repaint();
    uint32_t entries_[256]{};
    int tipSize_ = 12;
    int colCount_ = 16;
    int colorCount_ = 256;
    int itemIndex_ = 0;
    int secondIndex_ = 0;
    bool secondEnabled_ = true;
    bool hideSelected_ = false;
    bool grid_ = false;
    TColor gridColor_ = 0xFFFFFF;
    int visibleRowCount_ = 0;
    int visibleRowIndex_ = 0;
};

}  // namespace kv
