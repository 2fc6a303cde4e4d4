// The rules of the two frame imports.
#include "commands/importframes.h"

#include <algorithm>
#include <cstdlib>

#include "document/cgs.h"
#include "editor/doclife.h"
#include "formats/saveoption.h"
#include "platform/asciicase.h"
#include "platform/clipboard.h"
#include "platform/sysutils.h"

namespace kv {

namespace {

// A decimal text as a number, 0 when it does not convert (or is too long).
long long NumberOf(const std::string& Digits)
{
    // A run of up to 18 digits stays below 10^18 and fits a long long. A run of 19 digits counts
    // as 0 instead of being clamped by strtoll.
    if (Digits.empty() || Digits.size() > 18)
        return 0;
    return std::strtoll(Digits.c_str(), nullptr, 10);
}

}  // namespace

void SplitTrailingNumber(const std::string& Path, std::string& Stem, std::string& Number)
{
    std::string name = ExtractFileName(Path);
    // Only the last dot starts the extension, so "a.b12.png" gives the stem "a.b" and the number
    // "12".
    if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    size_t digits = name.size();
    // Scans back from the end, so digits further left stay in the stem. A name of digits only,
    // such as "007.png", gives an empty stem and "007" with its zeros.
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    Stem = name.substr(0, digits);
    Number = name.substr(digits);
}

int CompareNaturalFileNames(const std::string& A, const std::string& B)
{
    std::string stemA, numA, stemB, numB;
    SplitTrailingNumber(A, stemA, numA);
    SplitTrailingNumber(B, stemB, numB);
    // The stems must match exactly, letter case included, before the numbers decide. "walk2" and
    // "walk10" then compare as 2 and 10, which puts walk2 first.
    if (stemA == stemB && !numA.empty() && !numB.empty()) {
        const long long a = NumberOf(numA), b = NumberOf(numB);
        if (a != b)
            return a < b ? -1 : 1;
        // "walk2" and "walk02" have the same value and count as equal, so SortNaturalFileNames
        // leaves them in the order given.
        return 0;
    }
    return CompareTextAscii(ExtractFileName(A), ExtractFileName(B));
}

void SortNaturalFileNames(std::vector<std::string>& Paths)
{
    std::stable_sort(Paths.begin(), Paths.end(),
                     [](const std::string& A, const std::string& B) { return CompareNaturalFileNames(A, B) < 0; });
}

int ImportAlignCode(bool Horizontal, int Item)
{
    static constexpr int horizontal[3] = {0, 4, 1};
    static constexpr int vertical[3] = {2, 4, 3};
    // An item outside the list takes the nearest end: -1 is read as 0, and 5 as 2.
    const int i = std::clamp(Item, 0, 2);
    return Horizontal ? horizontal[i] : vertical[i];
}

int MoveSelectedItems(std::vector<std::string>& Items, std::vector<bool>& Selected, bool Up)
{
    const int n = int(std::min(Items.size(), Selected.size()));
    if (n == 0 || std::none_of(Selected.begin(), Selected.begin() + n, [](bool S) { return S; }))
        return -1;
    // One selected item at the edge stops the whole move, so a selection keeps its gaps instead of
    // closing up against the end.
    if (Up ? Selected[0] : Selected[size_t(n - 1)])
        return -1;
    int reached = -1;
    if (Up) {
        // Works from the edge inwards so that a selected block moves as one. With A B C and the
        // last two selected, B passes A, then C passes A, giving B C A, and reached is 0.
        for (int i = 1; i < n; ++i)
            if (Selected[size_t(i)]) {
                std::swap(Items[size_t(i)], Items[size_t(i - 1)]);
                Selected[size_t(i)] = Selected[size_t(i - 1)];
                Selected[size_t(i - 1)] = true;
                if (reached < 0)
                    reached = i - 1;
            }
    } else {
        // The mirror of the upward pass, from the bottom. Going the other way, an item just moved
        // down would be met again and carried on to the end.
        for (int i = n - 2; i >= 0; --i)
            if (Selected[size_t(i)]) {
                std::swap(Items[size_t(i)], Items[size_t(i + 1)]);
                Selected[size_t(i)] = Selected[size_t(i + 1)];
                Selected[size_t(i + 1)] = true;
                if (reached < 0)
                    reached = i + 1;
            }
    }
    return reached;
}

// ---- TCombinedCut ---------------------------------------------------------------------------

void TCombinedCut::SetSource(int Width, int Height)
{
    SourceWidth = std::max(Width, 0);
    SourceHeight = std::max(Height, 0);
    DividedX = 2;
    DividedY = 2;
    // Reads the counts just set, so these have to come first. With no padding, a 100 x 60 source
    // gets pieces of 50 x 30.
    FromDivided();
}

TPoint TCombinedCut::GetPieceSize() const
{
    // The upper bound is raised to at least 1, because std::clamp needs a valid range even for an
    // empty source. The piece is therefore at least 1 x 1.
    return TPoint{std::clamp(PieceWidth, 1, std::max(SourceWidth, 1)), std::clamp(PieceHeight, 1, std::max(SourceHeight, 1))};
}

TPoint TCombinedCut::GetDividedNum() const
{
    return TPoint{std::clamp(DividedX, 1, std::max(SourceWidth, 1)), std::clamp(DividedY, 1, std::max(SourceHeight, 1))};
}

TPoint TCombinedCut::GetCellSize() const
{
    const TPoint p = GetPieceSize();
    const int pad = std::max(Padding, 0);
    return TPoint{p.X + 2 * pad, p.Y + 2 * pad};
}

void TCombinedCut::FromDivided()
{
    const TPoint d = GetDividedNum();
    const int pad = std::max(Padding, 0);
    // For a width of 100, three pieces and a padding of 2, the cell is 100 / 3 = 33 and the piece
    // 33 - 4 = 29. Padding that uses up the cell leaves a piece of 1.
    PieceWidth = std::max(SourceWidth / d.X - 2 * pad, 1);
    PieceHeight = std::max(SourceHeight / d.Y - 2 * pad, 1);
}

void TCombinedCut::FromPiece()
{
    const TPoint c = GetCellSize();
    // The cell is at least 1 wide and high, so the division is defined. A piece of 30 with a
    // padding of 1 makes a cell of 32, and 100 / 32 gives 3 across.
    DividedX = std::max(SourceWidth / c.X, 1);
    DividedY = std::max(SourceHeight / c.Y, 1);
}

int TCombinedCut::FrameCount() const
{
    const TPoint c = GetCellSize();
    // There is no lower limit of 1 here, unlike in FromPiece: a source 10 wide with a piece of 10
    // and a padding of 1 needs a cell of 12 and gives 0 frames.
    return (SourceWidth / c.X) * (SourceHeight / c.Y);
}

// ---- The source -----------------------------------------------------------------------------

bool LoadCombinedSource(const std::string& Name, TDIBSurface& Surface)
{
    TFrameList doc;
    if (Name == "/Clipboard") {
        // A 1 x 1 placeholder frame for the paste to work on. It is deleted once pasted frames
        // have joined it, so that frame 0 is then a pasted one.
        doc.AddFrame(false)->Layers->SetSize(1, 1, 24);
        TFrameListHeader header{};
        if (Clipboard().HasFormat(std::string(ClipNameDoc)) && doc.PasteFrames(1, header, true, true) > 0 &&
            doc.GetCount() >= 2)
            doc.DeleteFrame(0);
        else if (!doc.LoadFromClipboard())
            return false;
    } else {
        TSaveOption option;
        LoadDocumentFile(doc, Name, option);
    }
    TFrame* first = doc.GetFrame(0);
    if (!first)
        return false;
    // The composite is rebuilt so that Surface gets the picture of all layers together. Surface is
    // assigned last, which leaves it untouched on the returns above.
    first->Layers->Dirty = true;
    first->Layers->UpdateComposite();
    Surface.AssignDIB(*first->Layers->Base->Surface);
    return true;
}

}  // namespace kv
