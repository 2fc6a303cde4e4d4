// The recent-files list and its section of the settings.
#include "shell/mrulist.h"

#include <algorithm>

#include "platform/inifiles.h"

namespace kv {

void TMRUList::Add(const std::string& Path)
{
    if (Path.empty())
        return;
    // Removing the path first keeps it from appearing twice and means that re-adding a listed path
    // never pushes another one out. Paths are compared exactly, including case.
    Remove(Path);
    items_.insert(items_.begin(), Path);
    if (items_.size() > size_t(MaxItems))
        items_.resize(MaxItems);
}

void TMRUList::Remove(const std::string& Path) { items_.erase(std::remove(items_.begin(), items_.end(), Path), items_.end()); }

void TMRUList::LoadFromIni(const TMemIniFile& Ini, const std::string& Section)
{
    items_.clear();
    for (int i = 1; i <= MaxItems; ++i) {
        const std::string v = Ini.ReadString(Section, "H" + std::to_string(i), "");
        if (v.empty())
            break;
        // A repeated path keeps its first, more recent place.
        if (std::find(items_.begin(), items_.end(), v) == items_.end())
            items_.push_back(v);
    }
}

void TMRUList::SaveToIni(TMemIniFile& Ini, const std::string& Section) const
{
    // Without clearing, a list shrunk from 8 to 5 would leave H6 to H8 behind, and LoadFromIni
    // would read them back.
    Ini.ClearSection(Section);
    for (size_t i = 0; i < items_.size(); ++i)
        Ini.WriteString(Section, "H" + std::to_string(i + 1), items_[i]);
}

}  // namespace kv
