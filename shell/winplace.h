// A window's placement as it is kept in an INI section ("WinPlace" + the form's name): the ten
// integers of the placement record.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

class TMemIniFile;

// Show states of the record.
enum : int32_t { SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3 };

struct TWindowPlacement {
    int32_t Flags = 0;
    int32_t ShowCmd = SW_SHOWNORMAL;
    int32_t MinX = -1;
    int32_t MinY = -1;
    int32_t MaxX = -1;
    int32_t MaxY = -1;
    int32_t NormLeft = 0;
    int32_t NormTop = 0;
    int32_t NormRight = 0;
    int32_t NormBottom = 0;
};

std::string WinPlaceSection(const std::string& FormName);
// Only when the section exists: reads the ten keys with Placement's values as defaults; false
// (Placement unchanged) when it does not.
bool LoadWindowPlacement(const TMemIniFile& Ini, const std::string& Section, TWindowPlacement& Placement);
void SaveWindowPlacement(TMemIniFile& Ini, const std::string& Section, const TWindowPlacement& Placement);

}  // namespace kv
