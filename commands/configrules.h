// The rules of the preferences dialog that need no widgets: the key page's marks, and how the
// values of some controls map to the settings they edit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// The mark of each line of the key list, whose commands are bound to Words in line order:
// ' ' for no binding (0), '*' when another line has the same binding, '@' otherwise.
std::vector<char> KeyMarks(const std::vector<uint32_t>& Words);

// The choices of the smallest zoom that shows the grid.
extern const std::vector<int> GridMinZoomChoices;
// The list's index of a stored value; -1 when it is not one of them.
int GridMinZoomIndex(int Stored);
// The value stored for the list's text: the number, 200 when it is not one.
int GridMinZoomValue(const std::string& Text);

// "LayerSetTransInPaste": 0 when unchecked, else 1 + the corner's index (0..3); a stored value v
// shows the check for v > 0 and the corner max(0, v - 1) (clamped to the four corners).
uint8_t PasteTransValue(bool Checked, int Corner);
int PasteTransCorner(uint8_t Stored);

// A count that a check box switches off by storing 0 ("BackupGenerations", "AutoSaveUntil"):
// what is stored for the check and the spin value.
int32_t SwitchedCount(bool Checked, int32_t Spin);
// The spin's value for a stored generation count: at least 1.
int32_t GenerationsShown(int32_t Stored);
// The spin's value for a stored auto-save count: the count when above 0, else 100.
int32_t AutoSaveCountShown(int32_t Stored);

// "UndoMax" within 10..100000.
constexpr int32_t MinUndoMax = 10;
constexpr int32_t MaxUndoMax = 100000;
int32_t ClampUndoMax(int32_t Value);

}  // namespace kv
