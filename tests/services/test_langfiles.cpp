// Tests of the shipped language files against the listed keys.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "services/hash.h"
#include "services/kvcommands.h"
#include "services/langs.h"
#include "tests/temp_folder.h"

using namespace kv;

namespace {

// Checks the shipped language files against keys.txt, the list of texts that a language has to
// provide. One test goes from that list to both files, another from the command tables in the code
// to the list, so together they tie each command to a name and a hint in both languages. The last
// test loads the real files through TLangManager, which holds English until another ID is loaded.
const std::string LangDir = KORVELLE_LANG_DIR;

// (section, key) of every line of the key list.
std::vector<std::pair<std::string, std::string>> KeyList()
{
    std::vector<std::pair<std::string, std::string>> keys;
    std::string text = kvtest::ReadFile(LangDir + "/keys.txt"), section;
    size_t pos = 0;
    // Lines are split at the line feed alone, so a carriage return would stay in the key and keep
    // a header from being recognised. The last line needs no line feed: npos takes the rest and
    // ends the loop.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // Skipping empty lines also protects front() and back() below, which need at least one
        // character.
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']')
            section = line.substr(1, line.size() - 2);
        else
            keys.emplace_back(section, line);
    }
    return keys;
}

}  // namespace

TEST(LanguageFiles, BothFilesHoldEveryListedKey)
{
    const auto keys = KeyList();
    // An empty or truncated list would let the loops below pass without checking much. Names and
    // hints alone account for two entries per command.
    ASSERT_GT(keys.size(), 2u * CommandCount);
    for (const char* file : {"/english.lng", "/japanese.lng"}) {
        SCOPED_TRACE(file);
        THashIniFile ini(LangDir + file);
        for (const auto& [section, key] : keys) {
            EXPECT_TRUE(ini.ValueExists(section, key)) << section << "/" << key;
            // This one key has to be present but may be empty.
            if (!(section == "Lang" && key == "MainMenuFont")) {
                EXPECT_FALSE(ini.ReadString(section, key, "").empty()) << section << "/" << key;
            }
        }
    }
}

TEST(LanguageFiles, KeyListHoldsTheCommandTableAndTheUndoTexts)
{
    const auto keys = KeyList();
    // Compares section and key exactly, including case, unlike the lookups of TLangManager.
    auto listed = [&](const std::string& s, const std::string& k) {
        return std::find(keys.begin(), keys.end(), std::make_pair(s, k)) != keys.end();
    };
    for (const char* name : CommandNames) {
        EXPECT_TRUE(listed("ActionName", name)) << name;
        EXPECT_TRUE(listed("ActionHint", name)) << name;
    }
    for (const char* c : CommandCategories)
        EXPECT_TRUE(listed("ActionCategory", c)) << c;
    for (const char* k : {"EditPasteMove", "FrameMove", "LayerMove", "LayerCopy", "LayerVisible", "LayerAlpha", "LayerLock",
                          "PaletteRGB", "PaletteCopy", "PaletteMove"})
        EXPECT_TRUE(listed("ActionName", k)) << k;
    for (const char* k : {"ID", "Caption", "ProportionalFont", "FixedFont", "FontSize", "FixedFontSize", "MainMenuFont",
                          "MainMenuFontSize", "Help"})
        EXPECT_TRUE(listed("Lang", k)) << k;
    EXPECT_TRUE(listed("Message", "BackupFolderDifferentFromKorvelle"));
    EXPECT_TRUE(listed("Message", "AutoSaveFolderDifferentFromKorvelle"));
}

TEST(LanguageFiles, ShippedLanguagesLoad)
{
    TLangManager m(LangDir);
    m.ApplyLanguage();
    EXPECT_FALSE(m.GetCJK());
    EXPECT_EQ(m.GetCommandTitle(36), "Flip Horizontal(Image)");
    EXPECT_EQ(m.GetText("Message", "UsedColorNumbers"), "Colours used\r\nLayer: %d\r\nFrame: %d\r\nAll frames: %d");
    std::vector<std::pair<std::string, int>> list;
    m.GetLanguageList(list);
    // The order of the list is not part of what is tested, so it is sorted by ID first.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(list, (std::vector<std::pair<std::string, int>>{{"English", 0}, {"Japanese", 1}}));
    ASSERT_TRUE(m.LoadLanguage(1));
    m.ApplyLanguage();
    EXPECT_TRUE(m.GetCJK());
    EXPECT_EQ(m.GetTextColon("Common", "Size"), "\xE3\x82\xB5\xE3\x82\xA4\xE3\x82\xBA\xEF\xBC\x9A");  // サイズ：
    for (const std::string& caption : UndoCaptions)
        EXPECT_FALSE(caption.empty());
}
