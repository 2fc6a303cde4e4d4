// The records of a grid set: resetting, copying and editing a set, its caption and comparisons.
#include "document/griddata.h"

#include "platform/sysutils.h"

namespace kv {

// Resets, copies, edits, captions and compares grid sets, where a set is a main record plus a list
// of further records. SameGridDataSet applies SameGridRecord to the main records and then to the
// lists pair by pair, so the order of the further grids counts. Indices outside the list are
// ignored by the editing methods.
bool SameGridRecord(const TGridData& A, const TGridData& B)
{
    if (A.StartX != B.StartX || A.StartY != B.StartY || A.X != B.X || A.Y != B.Y || A.Color != B.Color)
        return false;
    // With Color off the colours do not count: a main grid after Reset holds -1 and a fresh record
    // 0, yet they compare equal.
    return !A.Color || (A.Color1 == B.Color1 && A.Color2 == B.Color2);
}

void TGridDataSet::Reset()
{
    Name.clear();
    Main = TGridData{};
    Main.Color1 = -1;
    Main.Color2 = -1;
    Visible = true;
    Grids.clear();
}

void TGridDataSet::Assign(const TGridDataSet& Other)
{
    Name = Other.Name;
    Main = Other.Main;
    Visible = Other.Visible;
    Grids = Other.Grids;
}

int TGridDataSet::AddGrid()
{
    Grids.push_back(TGridData{});
    return static_cast<int>(Grids.size()) - 1;
}

void TGridDataSet::DeleteGrid(int Index)
{
    if (Index >= 0 && Index < static_cast<int>(Grids.size()))
        Grids.erase(Grids.begin() + Index);
}

void TGridDataSet::MoveGrid(int From, int To)
{
    const int n = static_cast<int>(Grids.size());
    if (From < 0 || From >= n || To < 0 || To >= n || From == To)
        return;
    // To is the index after the move: taking 0 to 2 in A, B, C leaves B, C, then inserts A at 2,
    // giving B, C, A.
    TGridData g = Grids[static_cast<size_t>(From)];
    Grids.erase(Grids.begin() + From);
    Grids.insert(Grids.begin() + To, g);
}

std::string GetGridDataSetCaption(const TGridDataSet& Set)
{
    if (!Set.Name.empty())
        return Set.Name;
    std::string r = Format("%dx%d", Set.Main.X, Set.Main.Y);
    if (Set.Main.StartX != 0 || Set.Main.StartY != 0)
        r = Format("%s (%d,%d)", r.c_str(), Set.Main.StartX, Set.Main.StartY);
    if (!Set.Grids.empty()) {
        std::string more;
        for (const TGridData& g : Set.Grids)
            more += (more.empty() ? "" : " ") + Format("%dx%d", g.X, g.Y);
        r += " (" + more + ")";
    }
    return r;
}

bool IsCustomGridDataSet(const TGridDataSet& Set)
{
    // The steps are not tested, so an unnamed 8x8 grid and a 16x16 one both count as plain.
    return !Set.Name.empty() || Set.Main.Color || Set.Main.StartX != 0 || Set.Main.StartY != 0 || !Set.Visible ||
           !Set.Grids.empty();
}

bool SameGridDataSet(const TGridDataSet& A, const TGridDataSet& B)
{
    if (A.Name != B.Name || !SameGridRecord(A.Main, B.Main) || A.Visible != B.Visible || A.Grids.size() != B.Grids.size())
        return false;
    for (size_t i = 0; i < A.Grids.size(); ++i)
        if (!SameGridRecord(A.Grids[i], B.Grids[i]))
            return false;
    return true;
}

}  // namespace kv
