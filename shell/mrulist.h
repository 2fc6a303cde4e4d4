// The recent-files list: at most 8 paths, the most recent first, kept in section "History" of
// the settings as "H1", "H2", ...
#pragma once

#include <string>
#include <vector>

namespace kv {

class TMemIniFile;

class TMRUList {
public:
    static constexpr int MaxItems = 8;

    const std::vector<std::string>& GetItems() const { return items_; }
    // Puts the path first; an equal path already listed moves up; the oldest falls off.
    void Add(const std::string& Path);
    void Remove(const std::string& Path);
    void Clear() { items_.clear(); }
    // Replaces the list by the section's keys H1.. up to the first missing or empty one.
    void LoadFromIni(const TMemIniFile& Ini, const std::string& Section);
    // Writes the section afresh where it is (its old keys removed).
    void SaveToIni(TMemIniFile& Ini, const std::string& Section) const;

private:
    std::vector<std::string> items_;
};

}  // namespace kv
