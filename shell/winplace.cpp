// A window's placement kept in a section of the settings.
#include "shell/winplace.h"

#include "platform/inifiles.h"

namespace kv {

namespace {

// Copies a window placement to and from a settings section, driven by one table that pairs each
// key with a member of TWindowPlacement. Loading and saving walk the same table, so a new entry
// there is enough for both.
struct TField {
    const char* Key;
    int32_t TWindowPlacement::*Member;
};

// The key texts are the stored format: renaming one makes values saved earlier unreadable.
constexpr TField Fields[] = {
    {"Flags", &TWindowPlacement::Flags},       {"ShowCmd", &TWindowPlacement::ShowCmd},
    {"MinX", &TWindowPlacement::MinX},         {"MinY", &TWindowPlacement::MinY},
    {"MaxX", &TWindowPlacement::MaxX},         {"MaxY", &TWindowPlacement::MaxY},
    {"NormLeft", &TWindowPlacement::NormLeft}, {"NormTop", &TWindowPlacement::NormTop},
    {"NormRight", &TWindowPlacement::NormRight}, {"NormBottom", &TWindowPlacement::NormBottom},
};

}  // namespace

std::string WinPlaceSection(const std::string& FormName) { return "WinPlace" + FormName; }

bool LoadWindowPlacement(const TMemIniFile& Ini, const std::string& Section, TWindowPlacement& P)
{
    if (!Ini.SectionExists(Section))
        return false;
    for (const TField& f : Fields)
        P.*f.Member = Ini.ReadInteger(Section, f.Key, P.*f.Member);
    return true;
}

void SaveWindowPlacement(TMemIniFile& Ini, const std::string& Section, const TWindowPlacement& P)
{
    for (const TField& f : Fields)
        Ini.WriteInteger(Section, f.Key, P.*f.Member);
}

}  // namespace kv
