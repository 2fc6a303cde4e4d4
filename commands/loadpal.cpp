// The load-palette dialog's grids and their rules.
#include "commands/loadpal.h"

#include <algorithm>

namespace kv {

// Maps mouse positions to palette cells and copies a range of source colours into the destination.
// SourcePress and SourceMove set the range, DestMove places the overlay, and DestClick writes the
// range and then clears both, so another paste needs a new selection. A cell of -1 means none.
int PalBoxHitTest(int X, int Y, int Cell, int Count)
{
    if (X < 0 || Y < 0 || Cell <= 0 || X >= PalBoxColumns * Cell)
        return -1;
    // With 10-pixel cells, X 25 and Y 12 give 2 + 1 * 16 = 18.
    const int i = X / Cell + (Y / Cell) * PalBoxColumns;
    return i < Count ? i : -1;
}

void TLoadPalModel::SetDestPalette(const TColorTable& Table, int Count)
{
    Dest = Original = Table;
    DestCount = std::clamp(Count, 0, 256);
}

void TLoadPalModel::SetSource(const TColorTable& Table, int Count)
{
    Source = Table;
    SourceCount = std::clamp(Count, 0, 256);
    SelStart = SelLength = 0;
    Anchor = PastePos = -1;
}

void TLoadPalModel::SourcePress(int Cell)
{
    Anchor = Cell;
    if (Cell >= 0) {
        SelStart = Cell;
        SelLength = 1;
    }
}

void TLoadPalModel::SourceMove(int Cell)
{
    if (Anchor < 0 || Cell < 0)
        return;
    SelStart = std::min(Anchor, Cell);
    // Dragging from cell 9 back to 4 gives start 4 and length 9 - 4 + 1 = 6.
    SelLength = std::max(Anchor, Cell) - SelStart + 1;
}

void TLoadPalModel::DestMove(int Cell)
{
    if (SelLength > 0 && Cell >= 0)
        PastePos = Cell;
}

bool TLoadPalModel::DestClick()
{
    if (PastePos < 0 || SelLength <= 0)
        return false;
    // Pasting 4 colours at 254 with DestCount 256 writes only 2.
    for (int k = 0; k < SelLength && PastePos + k < DestCount && SelStart + k < 256; ++k)
        Dest[size_t(PastePos + k)] = Source[size_t(SelStart + k)];
    SelLength = 0;
    PastePos = -1;
    return true;
}

void TLoadPalModel::All()
{
    for (int i = 0; i < SourceCount; ++i)
        Dest[size_t(i)] = Source[size_t(i)];
}

void TLoadPalModel::Undo() { Dest = Original; }

TRGBQuad TLoadPalModel::DestShown(int I) const
{
    if (PastePos >= 0 && I >= PastePos && I < PastePos + SelLength && SelStart + (I - PastePos) < 256)
        return Source[size_t(SelStart + (I - PastePos))];
    return Dest[size_t(I)];
}

}  // namespace kv
