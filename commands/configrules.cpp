// The preferences dialog's rules.
#include "commands/configrules.h"

#include <algorithm>

#include "platform/sysutils.h"

namespace kv {

// Marks duplicate key bindings for the preferences dialog and converts between stored settings and
// what its controls show. No function here keeps state, and the conversions clamp or replace
// values that a control could not show.
std::vector<char> KeyMarks(const std::vector<uint32_t>& Words)
{
    std::vector<char> marks(Words.size(), ' ');
    std::vector<bool> done(Words.size(), false);
    for (size_t p = 0; p < Words.size(); ++p) {
        if (done[p])
            continue;
        if (Words[p] == 0) {
            marks[p] = ' ';
            continue;
        }
        bool twin = false;
        // Looking at later lines is enough, since an earlier equal one would have marked this line
        // done. The words 5, 0, 5, 7 give '*', ' ', '*', '@'.
        for (size_t q = p + 1; q < Words.size(); ++q)
            if (!done[q] && Words[q] == Words[p]) {
                marks[q] = '*';
                done[q] = true;
                twin = true;
            }
        marks[p] = twin ? '*' : '@';
    }
    return marks;
}

const std::vector<int> GridMinZoomChoices = {200, 300, 400, 500, 600, 700, 800, 900, 1000, 2000, 3000, 4000};

int GridMinZoomIndex(int Stored)
{
    const auto it = std::find(GridMinZoomChoices.begin(), GridMinZoomChoices.end(), Stored);
    return it == GridMinZoomChoices.end() ? -1 : int(it - GridMinZoomChoices.begin());
}

int GridMinZoomValue(const std::string& Text)
{
    int v = 0;
    return TryStrToInt(TrimBlanks(Text), v) ? v : 200;
}

// Corner 2 is stored as 3 and PasteTransCorner turns 3 back into 2; a stored 0 shows corner 0.
uint8_t PasteTransValue(bool Checked, int Corner) { return Checked ? uint8_t(1 + std::clamp(Corner, 0, 3)) : 0; }

int PasteTransCorner(uint8_t Stored) { return std::clamp(int(Stored) - 1, 0, 3); }

int32_t SwitchedCount(bool Checked, int32_t Spin) { return Checked ? Spin : 0; }

int32_t GenerationsShown(int32_t Stored) { return std::max<int32_t>(1, Stored); }

int32_t AutoSaveCountShown(int32_t Stored) { return Stored > 0 ? Stored : 100; }

int32_t ClampUndoMax(int32_t Value) { return std::clamp(Value, MinUndoMax, MaxUndoMax); }

}  // namespace kv
