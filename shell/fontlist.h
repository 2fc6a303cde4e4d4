// The screen's fonts for the text tool's font dialog: every family once, sorted by name with a
// case-sensitive ordinal comparison, each marked when it is an outline ("TrueType") font. The
// font dialog fills the list when it first opens: asking fontconfig reads its whole
// configuration again, which a start does not pay for.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kv {

struct TInstalledFont {
    std::string Name;  // at most 32 characters
    bool TrueType = false;
};

class TInstalledFontList {
public:
    // Clears, asks fontconfig for every family, then sorts.
    void Refresh();
    // Replaces the entries (names cut to 32 characters) and sorts them.
    void Assign(std::vector<TInstalledFont> Fonts);
    // The names in list order, each with 1 for a font that is not TrueType and 0 for one that is.
    const std::vector<std::pair<std::string, int>>& GetNames() const;
    const std::vector<TInstalledFont>& GetItems() const { return items_; }
    void Clear();

private:
    std::vector<TInstalledFont> items_;
    mutable std::vector<std::pair<std::string, int>> names_;
    mutable bool namesBuilt_ = false;
};

// The program's list; made by the font dialog's first opening.
extern TInstalledFontList InstalledFontList;

}  // namespace kv
