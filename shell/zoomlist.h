// The rules of the zoom list editor: which magnifications may be entered, and the moves and
// removals of the selected lines that the dialog makes on the settings' ZoomList.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

constexpr int MinZoomStep = 10;
constexpr int MaxZoomStep = 8000;

// A multiple of 10 up to 100 %, or of 100 above it, within 10..8000.
bool IsAllowedZoomStep(int Value);

// Moves every selected entry one place up (Step -1) or down (Step +1), selected runs together;
// Selected (one flag per entry) moves with them. Nothing happens when a selected entry is
// already at that end.
void MoveZoomEntries(std::vector<int32_t>& List, std::vector<bool>& Selected, int Step);

// Removes the selected entries (the others keep their order) unless that would leave none;
// returns the line to select after it: Current, or the last line when Current is past the end.
// -1 when nothing was removed.
int DeleteZoomEntries(std::vector<int32_t>& List, const std::vector<bool>& Selected, int Current);

}  // namespace kv
