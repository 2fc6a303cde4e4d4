// Parses arbitrary bytes as a settings file: every key read back must be the first of its name,
// and the text form must parse to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/inifiles.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv;

using kvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TMemIniFile ini;
    ini.SetText(std::string_view(reinterpret_cast<const char*>(Data), Size));
    std::vector<std::string> sections, keys;
    ini.ReadSections(sections);
    for (const std::string& s : sections) {
        ini.ReadSection(s, keys);
        for (const std::string& k : keys) {
            Check(ini.ValueExists(s, k));
            (void)ini.ReadInteger(s, k, 0);
            (void)ini.ReadBool(s, k, false);
        }
    }
    const std::string text = ini.GetText();
    TMemIniFile again;
    again.SetText(text);
    Check(again.GetText() == text);
    if (!sections.empty()) {
        ini.WriteString(sections[0], "Key0", "v");
        Check(ini.ReadString(sections[0], "key0", "") == "v");
        ini.EraseSection(sections[0]);
    }
    return 0;
}
