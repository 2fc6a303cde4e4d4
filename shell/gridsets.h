// The user's list of grid sets (the records are document/griddata.h), kept in "grid.xml" in
// ConfigDir; four built-in sets stand in when the list is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/griddata.h"

namespace kv {

class TGridDataSets {
public:
    int GetCount() const { return static_cast<int>(items_.size()); }
    TGridDataSet* GetItem(int Index) const { return items_.at(static_cast<size_t>(Index)).get(); }
    void Clear() { items_.clear(); }
    TGridDataSet* Add();
    void Delete(int Index);
    void Move(int From, int To);
    // Writes the sets as XML ("Grids" with one "Grid" per set).
    void SaveToFile(const std::string& FileName) const;
    // Clears, then reads the file when it exists. Damaged XML raises the XML model's error and
    // leaves the list empty.
    void LoadFromFile(const std::string& FileName);
    // Four sets with steps 8, 16, 32 and 64.
    void LoadDefaults();

private:
    std::vector<std::unique_ptr<TGridDataSet>> items_;
};

}  // namespace kv
