// The palette grid's model: entries, picks, layout, picture, nearest colour and gradient.
#include "editor/paletbox.h"

#include <algorithm>

#include "platform/pascal.h"
#include "raster/dib.h"

namespace kv {

namespace {

// Keeps 256 palette entries and turns the first ColorCount of them into a picture of square cells.
// A change of layout goes through UpdateCells, which sizes and redraws Image and then raises
// OnResize and OnRepaint; a change of one colour refills one cell. The picks are not in Image:
// Picture draws their marks over a copy, so moving a pick needs just a repaint. Mouse presses
// become cell indexes in CellAt, and the host hears of a pick after it has been stored.
constexpr uint32_t Silver = 0xC0C0C0;  // 0x00RRGGBB
constexpr uint32_t Grey = 0x808080;
constexpr uint32_t Black = 0x000000;
constexpr uint32_t White = 0xFFFFFF;

// An entry (blue low) as a picture pixel (red in bits 16-23).
constexpr uint32_t EntryToPixel(uint32_t Entry) { return Entry & 0xFFFFFFu; }

}  // namespace

// With the defaults this makes a picture of 192 x 192 pixels: 16 columns and 16 rows of 12. No
// handler is set yet, so nothing is raised.
TPaletBoxGrid::TPaletBoxGrid() { UpdateCells(); }

uint32_t TPaletBoxGrid::GetColor(int Index) const
{
    return Index >= 0 && Index < 256 ? entries_[Index] : 0;
}

void TPaletBoxGrid::SetColor(int Index, uint32_t Entry)
{
    if (Index < 0 || Index > 255)
        return;
    entries_[Index] = Entry;
    // An entry at or past ColorCount is stored as well, but FillCell draws nothing for it.
    FillCell(Index);
    Repaint();
}

void TPaletBoxGrid::SetColors(int First, int Count, const TRGBQuad* Table)
{
    // A null Table or a negative First leaves the entries as they are, yet the grid is still laid
    // out and repainted.
    if (Table && First >= 0)
        for (int i = 0; i < Count && First + i < 256; ++i) {
            const TRGBQuad& q = Table[i];
            entries_[First + i] = uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16 |
                                  uint32_t(q.rgbReserved) << 24;
        }
    UpdateCells();
}

void TPaletBoxGrid::GetColors(TColorTable& Table) const
{
    Table.fill(TRGBQuad{});
    for (int i = 0; i < colorCount_; ++i) {
        const uint32_t v = entries_[i];
        Table[size_t(i)] = TRGBQuad{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }
}

int TPaletBoxGrid::NearestIndex(TColor Color) const
{
    TColorTable table;
    GetColors(table);
    // The search gets colorCount_ as its length, so the zeroed tail of the table can't win as a
    // black entry.
    return GetNearestPaletteIndex(table.data(), colorCount_, uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16));
}

int TPaletBoxGrid::IndexOfColor(uint32_t Entry) const
{
    for (int i = 0; i < colorCount_; ++i)
        if (((entries_[i] ^ Entry) & 0xFFFFFFu) == 0)
            return i;
    return -1;
}

void TPaletBoxGrid::Gradate()
{
    const int lo = std::min(itemIndex_, secondIndex_);
    const int hi = std::max(itemIndex_, secondIndex_);
    // A second pick of -1 (none) stops here, and so do equal or neighbouring picks, which have
    // nothing between them. This also keeps the division by hi - lo away from zero.
    if (lo < 0 || hi > 255 || hi - lo < 2)
        return;
    double step[3];
    for (int c = 0; c < 3; ++c)
        step[c] = (double(int((entries_[hi] >> (8 * c)) & 0xFF)) - double(int((entries_[lo] >> (8 * c)) & 0xFF))) /
                  double(hi - lo);
    for (int d = lo + 1; d < hi; ++d) {
        uint32_t v = 0;
        for (int c = 0; c < 3; ++c) {
            const int base = int((entries_[lo] >> (8 * c)) & 0xFF);
            // Each value is reckoned from the low end, not from its neighbour, so rounding doesn't
            // add up. A channel going from 10 to 20 over four steps has step 2.5 and gives 12, 15,
            // 17. The top byte of the filled entries becomes 0.
            v |= uint32_t(base + int(Trunc(double(d - lo) * step[c]))) << (8 * c);
        }
        entries_[d] = v;
    }
    UpdateCells();
}

int TPaletBoxGrid::IndexAt(int X, int Y) const
{
    X = std::min(X, Width - 2);
    Y = std::min(Y, Height - 2);
    return Div(Y, tipSize_) * colCount_ + Div(X, tipSize_);
}

int TPaletBoxGrid::CellAt(int X, int Y) const
{
    // Only the left, top and right edges are checked here; a cell past the last entry is returned
    // as it is, and MouseDown tests it against colorCount_.
    if (X < 0 || Y < 0 || Div(X, tipSize_) >= colCount_)
        return -1;
    // With cells of 12 and 16 columns, (30, 15) is column 2 of shown row 1: 18 when the first
    // shown row is 0, 50 when it is 2.
    return Div(X, tipSize_) + colCount_ * (GetVisibleRowIndex() + Div(Y, tipSize_));
}

void TPaletBoxGrid::MouseDown(bool Right, bool Ctrl, int X, int Y)
{
    const int cell = CellAt(X, Y);
    if (cell < 0 || cell >= colorCount_)
        return;
    if (!Right) {
        // Without BackEnabled, Ctrl is ignored and the press picks the first colour.
        if (Ctrl && BackEnabled) {
            // Picture draws no mark for the background pick, so no repaint is needed.
            BackIndex = cell;
            if (OnChangeIndex)
                OnChangeIndex(ciBack);
            if (OnSelBack)
                OnSelBack();
        } else {
            // The events below follow even when the same cell is picked again; the setter merely
            // skips the repaint.
            SetItemIndex(cell);
            if (OnChangeIndex)
                OnChangeIndex(ciFirst);
            if (OnSelFirst)
                OnSelFirst();
        }
    } else if (secondEnabled_) {
        SetSecondIndex(cell);
        if (OnChangeIndex)
            OnChangeIndex(ciSecond);
        if (OnSelSecond)
            OnSelSecond();
    }
}

void TPaletBoxGrid::SetTipSize(int Value)
{
    Value = std::max(Value, 4);
    if (Value == tipSize_)
        return;
    tipSize_ = Value;
    UpdateCells();
}

void TPaletBoxGrid::SetColCount(int Value)
{
    // Kept within 1 .. ColorCount, since the layout divides by the column count.
    Value = Value > 0 ? std::min(Value, colorCount_) : 1;
    if (Value == colCount_)
        return;
    colCount_ = Value;
    UpdateCells();
}

void TPaletBoxGrid::SetColorCount(int Value)
{
    // A count outside 1 .. 256 would leave no cell to lay out or index past the entries.
    Value = std::clamp(Value, 1, 256);
    if (Value == colorCount_ || colorCount_ <= 0)
        return;
    colorCount_ = Value;
    colCount_ = std::min(colCount_, Value);
    // Noted before the resets below, because the events at the end depend on which picks fell
    // outside the new count.
    const bool first = itemIndex_ >= Value, second = secondIndex_ >= Value, back = BackIndex >= Value;
    if (first)
        SetItemIndex(0);
    if (second)
        SetSecondIndex(0);
    if (back)
        BackIndex = 0;
    UpdateCells();
    if (!(first || second || back))
        return;
    if (OnChangeIndex)
        OnChangeIndex(ciAll);
    // One selection event at most, the first pick's going before the second's and the
    // background's. It comes after UpdateCells, so the handler finds the new layout.
    const std::function<void()>& sel = first ? OnSelFirst : second ? OnSelSecond : OnSelBack;
    if (sel)
        sel();
}

void TPaletBoxGrid::SetItemIndex(int Value)
{
    if (Value == itemIndex_)
        return;
    itemIndex_ = Value;
    Repaint();
}

void TPaletBoxGrid::SetSecondIndex(int Value)
{
    if (Value == secondIndex_)
        return;
    secondIndex_ = Value;
    Repaint();
}

void TPaletBoxGrid::SetSecondEnabled(bool Value)
{
    // The second pick is cleared on enabling as well as on disabling; it stays at none until the
    // next pick.
    SetSecondIndex(-1);
    secondEnabled_ = Value;
}

void TPaletBoxGrid::SetHideSelected(bool Value)
{
    if (Value == hideSelected_)
        return;
    hideSelected_ = Value;
    Repaint();
}

void TPaletBoxGrid::SetGrid(bool Value)
{
    if (Value == grid_)
        return;
    grid_ = Value;
    UpdateCells();
}

void TPaletBoxGrid::SetGridColor(TColor Value)
{
    if (Value == gridColor_)
        return;
    gridColor_ = Value;
    UpdateCells();
}

void TPaletBoxGrid::SetVisibleRowCount(int Value)
{
    if (Value == visibleRowCount_)
        return;
    visibleRowCount_ = Value;
    UpdateCells();
}

void TPaletBoxGrid::SetVisibleRowIndex(int Value)
{
    if (Value == visibleRowIndex_)
        return;
    visibleRowIndex_ = Value;
    // Without a row limit GetVisibleRowIndex answers 0, so the value is just kept for later.
    if (visibleRowCount_ > 0)
        UpdateCells();
}

// ---- Layout and picture ----

void TPaletBoxGrid::FillCell(int Index)
{
    // Index is an entry; its cell counts from the first shown row.
    const int pos = Index - GetVisibleRowIndex() * colCount_;
    const int shown = visibleRowCount_ > 0 ? visibleRowCount_ * colCount_ : colorCount_;
    if (pos < 0 || pos >= shown || Index >= colorCount_)
        return;
    const int g = grid_ ? 1 : 0;
    // With grid lines a cell keeps its right and bottom pixel for the line beside it.
    const int side = tipSize_ - g;
    const int x0 = tipSize_ * (pos % colCount_) + g, y0 = tipSize_ * (pos / colCount_) + g;
    const uint32_t c = EntryToPixel(entries_[Index]);
    for (int y = y0; y < y0 + side && y < Height; ++y)
        for (int x = x0; x < x0 + side && x < Width; ++x)
            Image[size_t(y) * size_t(Width) + size_t(x)] = c;
}

void TPaletBoxGrid::UpdateCells()
{
    // Rounded up so that a partly filled last row counts: 20 entries in 16 columns take 2 rows.
    const int rows = visibleRowCount_ > 0 ? visibleRowCount_ : (colorCount_ + colCount_ - 1) / colCount_;
    const int g = grid_ ? 1 : 0;
    // The extra pixel closes the grid at the right and bottom edges.
    const int w = tipSize_ * colCount_ + g, h = tipSize_ * rows + g;
    const bool resized = w != Width || h != Height;
    Width = w;
    Height = h;
    // The whole picture starts in the grid colour, and the cells painted over it leave the lines
    // standing. The colour has red in its low byte, hence the swap.
    Image.assign(size_t(w) * size_t(h), grid_ ? SwapRedBlue(uint32_t(gridColor_)) & 0xFFFFFFu : Black);
    const int offset = GetVisibleRowIndex() * colCount_;
    // Without a row limit the added colCount_ lets the unused cells of the last row through the
    // test below.
    const int shownCells = visibleRowCount_ > 0 ? visibleRowCount_ * colCount_ : colorCount_ + colCount_;
    for (int j = offset; j < colorCount_ && j - offset < shownCells; ++j)
        FillCell(j);
    // The cells after the last entry to the end of its row: silver, crossed out in grey.
    const int rowEnd = (colorCount_ + colCount_ - 1) / colCount_ * colCount_;
    for (int j = colorCount_; j < rowEnd; ++j) {
        const int pos = j - offset;
        if (pos < 0 || pos >= shownCells)
            continue;
        const int x = tipSize_ * (pos % colCount_) + g, y = tipSize_ * (pos / colCount_) + g;
        auto put = [&](int px, int py, uint32_t c) {
            if (px >= 0 && py >= 0 && px < Width && py < Height)
                Image[size_t(py) * size_t(Width) + size_t(px)] = c;
        };
        for (int yy = y; yy < y + tipSize_ - g; ++yy)
            for (int xx = x; xx < x + tipSize_ - g; ++xx)
                put(xx, yy, Silver);
        for (int k = 0; k < tipSize_ - 1; ++k) {
            put(x + tipSize_ - 1 - k, y + 1 + k, Grey);
            put(x + 1 + k, y + 1 + k, Grey);
        }
    }
    // Image, Width and Height are complete by now, so a handler may read them; the resize comes
    // before the repaint.
    if (resized && OnResize)
        OnResize();
    Repaint();
}

std::vector<uint32_t> TPaletBoxGrid::Picture() const
{
    std::vector<uint32_t> out = Image;
    if (hideSelected_)
        return out;
    auto put = [&](int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < Width && y < Height)
            out[size_t(y) * size_t(Width) + size_t(x)] = c;
    };
    auto frame = [&](int x0, int y0, int side, uint32_t c) {
        for (int k = 0; k < side; ++k) {
            put(x0 + k, y0, c);
            put(x0 + k, y0 + side - 1, c);
            put(x0, y0 + k, c);
            put(x0 + side - 1, y0 + k, c);
        }
    };
    const int offset = GetVisibleRowIndex() * colCount_;
    // Gives the top left pixel of an entry's cell, or false when the entry is scrolled out above
    // or below the shown rows.
    auto corner = [&](int Index, int& x, int& y) {
        const int pos = Index - offset;
        if (pos < 0)
            return false;
        x = tipSize_ * (pos % colCount_);
        y = tipSize_ * (pos / colCount_);
        return y < Height;
    };
    int x, y;
    if (itemIndex_ >= 0 && corner(itemIndex_, x, y)) {
        // The black frame is one pixel larger than the cell and so covers the first pixels of the
        // next column and row; put cuts it at the picture's edge.
        frame(x, y, tipSize_ + 1, Black);
        frame(x + 1, y + 1, tipSize_ - 1, White);
    }
    if (secondIndex_ >= 0 && corner(secondIndex_, x, y)) {
        // The second pick is a white diagonal with a black one just below it, so it shows on light
        // and dark cells and can share a cell with the first pick's frame.
        for (int k = 0; k < tipSize_ - 1; ++k)
            put(x + 1 + k, y + 1 + k, White);
        for (int k = 0; k < tipSize_ - 2; ++k)
            put(x + 1 + k, y + 2 + k, Black);
    }
    return out;
}

void TPaletBoxGrid::Repaint()
{
    if (OnRepaint)
        OnRepaint();
}

}  // namespace kv
