// The rules of the zoom list editor.
#include "shell/zoomlist.h"

#include <utility>

namespace kv {

// Checks a typed zoom value against range and grid, and rearranges a list that carries one
// selection flag per entry. Moves and deletions leave the list untouched when the request cannot
// be met, such as flags of another length.
bool IsAllowedZoomStep(int Value)
{
    if (Value < MinZoomStep || Value > MaxZoomStep)
        return false;
    return Value <= 100 ? Value % 10 == 0 : Value % 100 == 0;
}

void MoveZoomEntries(std::vector<int32_t>& List, std::vector<bool>& Selected, int Step)
{
    const int n = int(List.size());
    if (int(Selected.size()) != n || n < 2 || (Step != -1 && Step != 1))
        return;
    bool any = false;
    for (bool s : Selected)
        any = any || s;
    if (!any || Selected[size_t(Step < 0 ? 0 : n - 1)])
        return;
    // Each selected line changes place with its neighbour, which takes its former state.
    auto swapAt = [&](int A, int B) {
        std::swap(List[size_t(A)], List[size_t(B)]);
        const bool other = Selected[size_t(B)];
        Selected[size_t(B)] = true;
        Selected[size_t(A)] = other;
    };
    if (Step < 0) {
        // Ascending order keeps a run together: with B and C selected, A B C becomes B A C, then B
        // C A.
        for (int i = 1; i < n; ++i)
            if (Selected[size_t(i)])
                swapAt(i, i - 1);
    } else {
        // Descending for the same reason, mirrored.
        for (int i = n - 2; i >= 0; --i)
            if (Selected[size_t(i)])
                swapAt(i, i + 1);
    }
}

int DeleteZoomEntries(std::vector<int32_t>& List, const std::vector<bool>& Selected, int Current)
{
    if (Selected.size() != List.size() || Current < 0 || List.size() < 2)
        return -1;
    std::vector<int32_t> kept;
    for (size_t i = 0; i < List.size(); ++i)
        if (!Selected[i])
            kept.push_back(List[i]);
    if (kept.empty() || kept.size() == List.size())
        return -1;
    List = std::move(kept);
    return Current < int(List.size()) ? Current : int(List.size()) - 1;
}

}  // namespace kv
