// The custom-grid dialogs' rules.
#include "commands/gridcmds.h"

#include <algorithm>

#include "platform/sysutils.h"
#include "shell/gridsets.h"

namespace kv {

// Formats grid captions, derives snap steps and swatch colours, and edits a list of grid sets. The
// free functions keep no state. The editing methods work directly on the list the caller passed by
// reference, check their indexes first and set Modified only once a change was made, which
// SaveIfModified later reads.
std::string OtherGridCaption(const TGridData& Grid, const std::string& Transparent)
{
    std::string r = Format("%dx%d (%d,%d)", Grid.X, Grid.Y, Grid.StartX, Grid.StartY);
    if (Grid.Color) {
        auto colour = [&](int32_t C) { return C == -1 ? Transparent : Format("%.6X", unsigned(C) & 0xFFFFFFu); };
        r += "  (1) " + colour(Grid.Color1) + "  (2) " + colour(Grid.Color2);
    }
    return r;
}

TPoint DividedSnapStep(int CanvasWidth, int CanvasHeight, int NumX, int NumY)
{
    return TPoint{NumX > 0 ? CanvasWidth / NumX : 0, NumY > 0 ? CanvasHeight / NumY : 0};
}

uint32_t SwatchPixel(int32_t Color, int X, int Y, int W, int H)
{
    if (Color != -1)
        return uint32_t(Color) & 0xFFFFFF;
    // A cell is at least one pixel, or a swatch narrower than 4 or lower than 3 would divide by 0.
    // With W 16 and H 12, pixel (5, 1) lies in column 1, row 0 and is white.
    const int cw = W / 4 > 0 ? W / 4 : 1, ch = H / 3 > 0 ? H / 3 : 1;
    return ((X / cw) % 2 == (Y / ch) % 2) ? 0xE0E0E0 : 0xFFFFFF;
}

uint32_t SwatchTextColor(int32_t Color)
{
    if (Color == -1)
        return 0;
    uint32_t r = 0;
    // Each channel is masked before it is shifted back, so the sum never carries into the next
    // one: 0 becomes 127 and 255 becomes 126.
    for (int shift = 0; shift < 24; shift += 8)
        r |= ((((uint32_t(Color) >> shift) & 0xFF) + 127) & 0xFF) << shift;
    return r;
}

int TGridListEdit::AddSimple(int X, int Y)
{
    TGridDataSet* set = Sets.Add();
    set->Main.X = X;
    set->Main.Y = Y;
    Modified = true;
    return Sets.GetCount() - 1;
}

int TGridListEdit::AddSet(const TGridDataSet& Set)
{
    Sets.Add()->Assign(Set);
    Modified = true;
    return Sets.GetCount() - 1;
}

bool TGridListEdit::Replace(int Index, const TGridDataSet& Set)
{
    if (Index < 0 || Index >= Sets.GetCount())
        return false;
    Sets.GetItem(Index)->Assign(Set);
    Modified = true;
    return true;
}

bool TGridListEdit::SetSteps(int Index, int X, int Y)
{
    if (Index < 0 || Index >= Sets.GetCount())
        return false;
    Sets.GetItem(Index)->Main.X = X;
    Sets.GetItem(Index)->Main.Y = Y;
    Modified = true;
    return true;
}

int TGridListEdit::Delete(int Index)
{
    if (Index < 0 || Index >= Sets.GetCount())
        return -1;
    Sets.Delete(Index);
    Modified = true;
    return std::min(Index, Sets.GetCount() - 1);
}

bool TGridListEdit::Move(int From, int To)
{
    if (From < 0 || To < 0 || From >= Sets.GetCount() || To >= Sets.GetCount() || From == To)
        return false;
    Sets.Move(From, To);
    Modified = true;
    return true;
}

bool TGridListEdit::SaveIfModified(const std::string& FileName) const
{
    if (!Modified)
        return false;
    Sets.SaveToFile(FileName);
    return true;
}

}  // namespace kv
