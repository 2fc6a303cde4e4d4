// The texts and sizes of the main window's status bar.
#include "shell/statusinfo.h"

#include <algorithm>

#include "platform/pascal.h"
#include "platform/sysutils.h"

namespace kv {

namespace {

// Column (or row) of V on a grid of Cell from Origin: "*" without a grid or left of it.
std::string Cell(int V, int Origin, int CellSize)
{
    // Cells count from 0: with Origin 8 and CellSize 16, V 40 gives 32 / 16 = "2". Testing V first
    // keeps negative differences out of Div.
    if (CellSize <= 0 || V < Origin)
        return "*";
    return std::to_string(Div(V - Origin, CellSize));
}

std::string Cells(int Length, int CellSize) { return CellSize <= 0 ? "*" : std::to_string(Div(Length, CellSize)); }

bool OnGrid(int X, int Y, const TCursorGrid& G)
{
    // One usable direction is enough; the other then shows "*", as in "[2,*]" for X 40 with cells
    // 16 wide and no row height.
    return (G.CellWidth > 0 && X >= G.StartX) || (G.CellHeight > 0 && Y >= G.StartY);
}

}  // namespace

std::string FormatCursorInfo(const TCursorInfo& I, const TCursorGrid& G, int Bpp, const std::string& FrameText,
                             int FrameIndex, int FrameCount)
{
    std::string t = Format("( %d,%d", I.X, I.Y);
    if (OnGrid(I.X, I.Y, G))
        t += " [" + Cell(I.X, G.StartX, G.CellWidth) + "," + Cell(I.Y, G.StartY, G.CellHeight) + "]";
    if (I.Pixel == -1) {
        t += " )";
    } else {
        t += Format(" ) R:%.3d G:%.3d B:%.3d", int((I.Color >> 16) & 0xFF), int((I.Color >> 8) & 0xFF),
                    int(I.Color & 0xFF));
        if (I.Alpha >= 0)
            t += Format(" A:%.3d", I.Alpha);
        const auto v = static_cast<unsigned long long>(I.Pixel);
        // The hex digits match the depth: four for 15 and 16 bits, six for 24, eight for 32. Other
        // depths show decimal and hex, so 10 gives "[010 (0Ah)]".
        if (Bpp == 15 || Bpp == 16)
            t += Format("  [%.4llXh]", v);
        else if (Bpp == 24)
            t += Format("  [%.6llXh]", v);
        else if (Bpp == 32)
            t += Format("  [%.8llXh]", v);
        else
            t += Format("  [%.3llu (%.2llXh)]", v, v);
    }
    const TRect& r = I.Rect;
    // Must come before the IsEmpty test: for a line, Right holds the length and Bottom the stair
    // step, so the rectangle's own width and height mean nothing.
    if (I.Mode == 1) {
        t += Format("  x:%d y:%d  Length:%d", r.Left, r.Top, r.Right);
        if (r.Bottom > 0)
            t += Format("  Stair-step:%d", r.Bottom);
    } else if (!r.IsEmpty()) {
        t += Format("  (%d,%d) %dx%d", r.Left, r.Top, r.Width(), r.Height());
        if (G.Snap && OnGrid(r.Left, r.Top, G))
            t += " [(" + Cell(r.Left, G.StartX, G.CellWidth) + "," + Cell(r.Top, G.StartY, G.CellHeight) + ") " +
                 Cells(r.Width(), G.CellWidth) + "x" + Cells(r.Height(), G.CellHeight) + "]";
    }
    t += Format("  %s:%d/%d", FrameText.c_str(), FrameIndex + 1, FrameCount);
    return t;
}

// A 700-pixel window gives 300; the limits take over below 500 and above 1000.
int HintPanelWidth(int WindowWidth) { return std::max(100, std::min(600, WindowWidth - 400)); }

int ProgressBarWidth(int Progress, int PanelWidth)
{
    if (Progress <= 0)
        return 0;
    // The product is formed in 64 bits, since Progress * PanelWidth could overflow an int before
    // the division.
    return static_cast<int>(static_cast<int64_t>(Progress) * PanelWidth / 100);
}

std::string LongHint(const std::string& Hint)
{
    // Only the first bar splits, so "A|B|C" gives "B|C", and a hint ending in its only bar gives
    // an empty text.
    const size_t bar = Hint.find('|');
    return bar == std::string::npos ? Hint : Hint.substr(bar + 1);
}

}  // namespace kv
