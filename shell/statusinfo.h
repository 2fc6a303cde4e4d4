// The texts and sizes of the main window's status bar: the cursor information of panel 2, the
// hint panel's width, the progress bar's width and the long part of a hint.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace kv {

// What an image window reports about the cursor.
struct TCursorInfo {
    int X = 0;
    int Y = 0;
    TRect Rect{};          // a selection or shape; with Mode 1: x, y, length, stair step
    uint8_t Mode = 0;      // 1: a line is being drawn
    uint32_t Color = 0;    // 0xRRGGBB under the cursor
    int64_t Pixel = -1;    // the raw value; -1 outside the image
    int Alpha = -1;        // negative: the layer has no alpha plane
};

// The reporting window's custom grid (cell sizes 0 or less: no grid that way) and view.
struct TCursorGrid {
    int CellWidth = 0;
    int CellHeight = 0;
    int StartX = 0;
    int StartY = 0;
    bool Snap = false;
};

// Panel 2's text. Bpp is the depth of the window's current layer stack; FrameText the
// language's "Common"/"Frame"; FrameIndex 0-based.
std::string FormatCursorInfo(const TCursorInfo& Info, const TCursorGrid& Grid, int Bpp, const std::string& FrameText,
                             int FrameIndex, int FrameCount);

// Panel 0's width for a main window Width pixels wide: within 100..600, Width - 400.
int HintPanelWidth(int WindowWidth);
// The blue bar's width in a panel PanelWidth wide at Progress percent (0 or less: none).
int ProgressBarWidth(int Progress, int PanelWidth);
// The part of a hint after "|", the whole hint when it has none.
std::string LongHint(const std::string& Hint);

}  // namespace kv
