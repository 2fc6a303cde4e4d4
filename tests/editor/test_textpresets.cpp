// The text tool's stored texts: escaping, presets in "fonts.ini", the text history.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/textpresets.h"
#include "platform/inifiles.h"
#include "platform/sysutils.h"
#include "tests/temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Checks that text survives the trip into ini values and back, and that presets and the text
// history apply their rules on the way. Escaping is tested first because both stores hold escaped
// strings, in which a CR LF pair becomes the two characters \n. Preset tests write, damage and
// reload a real file in their own temporary folder. History tests work on a TMemIniFile and read
// the keys back from the same object.
struct TTempDir {
    kvtest::TTempFolder Folder;
    // Built from Folder, so Folder has to stay declared above it; members are initialised in
    // declaration order.
    fs::path Path{Folder.Path()};
    // Adds no separator, so it relies on Folder.Path() ending in one.
    std::string File(const char* Name) const { return Folder.Path() + Name; }
};

TEST(TextEscape, TableOfCases)
{
    // Only the backslash and the CR LF pair are escaped. A lone LF or CR passes unchanged both
    // ways, and so do bytes above 0x7F, while the backslash after them is doubled.
    const struct {
        const char* Plain;
        const char* Stored;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"a\\b\r\nline2", "a\\\\b\\nline2"},
        {"lone\nlf and \rcr", "lone\nlf and \rcr"},
        {"\xe6\x97\xa5\\", "\xe6\x97\xa5\\\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeText(c.Plain), c.Stored) << c.Plain;
        EXPECT_EQ(UnescapeText(c.Stored), c.Plain) << c.Stored;
    }
}

TEST(TextEscape, UnknownEscapesAndTrailingBackslashStay)
{
    EXPECT_EQ(UnescapeText("end\\"), "end\\");
    EXPECT_EQ(UnescapeText("a\\tb"), "a\\tb");
    // Decoding goes left to right: the two backslashes are used up as one, so the n after them is
    // plain text. Replacing \n first would turn it into a line break.
    EXPECT_EQ(UnescapeText("\\\\n"), "\\n");
}

TEST(TextEscape, LineConversions)
{
    // CR LF counts as one break, so it must not become two LFs; a lone CR is a break as well.
    EXPECT_EQ(ToLfLines("a\r\nb\rc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(ToCrLfLines("a\nb\r\nc"), "a\r\nb\r\nc");
    EXPECT_EQ(FirstLine("first\r\nsecond"), "first");
    EXPECT_EQ(FirstLine("only"), "only");
}

TEST(FontTemps, RoundTripKeepsEveryValue)
{
    TTempDir dir;
    const std::string file = dir.File("fonts.ini");
    TFontTemps temps;
    TFontTemp& a = *temps.Add("Title");
    a.FontName = "DejaVu Sans";
    a.Size = 48;
    a.Style = 0x0B;
    a.Border = 3;
    a.Pitch = -2;
    // Presets hold the escaped form, since a raw line break would end the ini value. The backslash
    // right before CR LF is the hard case: it is stored as three backslashes and an n.
    a.Text = EscapeText("one\\\r\ntwo");
    a.FirstColor = 0x0000FF;
    a.SecondColor = 0x123456;
    a.Antialias = true;
    a.LineSpace = 7;
    a.Alignment = 2;
    temps.Add("Plain");
    temps.SaveToFile(file);

    TFontTemps back;
    EXPECT_EQ(back.LoadFromFile(file), "");
    ASSERT_EQ(back.GetCount(), 2);
    const TFontTemp& b = *back.Get(back.IndexOfName("Title"));
    EXPECT_EQ(b.FontName, "DejaVu Sans");
    EXPECT_EQ(b.Size, 48);
    EXPECT_EQ(b.Style, 0x0B);
    EXPECT_EQ(b.Border, 3);
    EXPECT_EQ(b.Pitch, -2);
    EXPECT_EQ(UnescapeText(b.Text), "one\\\r\ntwo");
    EXPECT_EQ(b.FirstColor, 0x0000FF);
    EXPECT_EQ(b.SecondColor, 0x123456);
    EXPECT_TRUE(b.Antialias);
    EXPECT_EQ(b.LineSpace, 7);
    EXPECT_EQ(b.Alignment, 2);
    const TFontTemp& p = *back.Get(back.IndexOfName("Plain"));
    // Colours that were never set come back as -1, which means no colour, and not as 0, which
    // would be black.
    EXPECT_EQ(p.FirstColor, -1);
    EXPECT_EQ(p.SecondColor, -1);
    EXPECT_EQ(p.Text, "");
}

TEST(FontTemps, MissingKeysTakeDefaultsAndMissingFileGivesNone)
{
    TTempDir dir;
    TFontTemps temps;
    // A missing file is no error: the message is empty and the list has no presets.
    EXPECT_EQ(temps.LoadFromFile(dir.File("none.ini")), "");
    EXPECT_EQ(temps.GetCount(), 0);
    const std::string file = dir.File("fonts.ini");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(file) << "[Bare]\nSize=12\n";
    EXPECT_EQ(temps.LoadFromFile(file), "");
    ASSERT_EQ(temps.GetCount(), 1);
    EXPECT_EQ(temps.Get(0)->Size, 12);
    EXPECT_EQ(temps.Get(0)->FontName, "");
    EXPECT_EQ(temps.Get(0)->FirstColor, -1);
    EXPECT_EQ(temps.Get(0)->Alignment, 0);
}

TEST(FontTemps, NamesThatBreakTheFileAreRefused)
{
    TFontTemps temps;
    EXPECT_FALSE(ValidPresetName(""));
    EXPECT_FALSE(ValidPresetName("a]b"));
    EXPECT_FALSE(ValidPresetName("a\nb"));
    EXPECT_FALSE(ValidPresetName("a\rb"));
    // Only the closing bracket ends a section header, so an opening one may be part of a name.
    EXPECT_TRUE(ValidPresetName("[ok"));
    EXPECT_THROW(temps.Add("bad]name"), EInvalidArgument);
    EXPECT_EQ(temps.GetCount(), 0);
}

TEST(FontTemps, DamagedFileLoadsWhatItCanAndSaysSo)
{
    TTempDir dir;
    const std::string file = dir.File("fonts.ini");
    std::ofstream(file) << "[Good]\nSize=20\n[Wild]\nSize=99999\nAlignment=7\nBorder=-4\nFirstColor=-9\n"
                           "garbage line\n";
    TFontTemps temps;
    const std::string what = temps.LoadFromFile(file);
    EXPECT_NE(what.find("out of range"), std::string::npos) << what;
    ASSERT_EQ(temps.GetCount(), 2);
    const TFontTemp& w = *temps.Get(temps.IndexOfName("Wild"));
    // Values out of range are moved to the nearest limit and the preset is kept: 99999 becomes
    // 1000, alignment 7 becomes 2, border -4 becomes 0 and colour -9 becomes -1.
    EXPECT_EQ(w.Size, 1000);
    EXPECT_EQ(w.Alignment, 2);
    EXPECT_EQ(w.Border, 0);
    EXPECT_EQ(w.FirstColor, -1);
    EXPECT_EQ(temps.Get(temps.IndexOfName("Good"))->Size, 20);
}

TEST(FontTemps, SaveErasesOldSectionsAndWritesOnce)
{
    TTempDir dir;
    const std::string file = dir.File("fonts.ini");
    std::ofstream(file) << "[Old]\nSize=3\n";
    TFontTemps temps;
    temps.Add("New")->Size = 5;
    temps.SaveToFile(file);
    const std::string text = kvtest::ReadFile(file);
    EXPECT_EQ(text.find("[Old]"), std::string::npos);
    EXPECT_NE(text.find("[New]"), std::string::npos);
    // No temporary file stays beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.Path)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(FontTemps, IndexOfNameIsExact)
{
    TFontTemps temps;
    temps.Add("Name");
    EXPECT_EQ(temps.IndexOfName("Name"), 0);
    EXPECT_EQ(temps.IndexOfName("name"), -1);
}

TEST(TextHistory, TwoLineTextWithBackslashIsStoredAsOneValue)
{
    TTempDir dir;
    TMemIniFile ini(dir.File("setting.ini"));
    TTextHistory h;
    // Commit takes plain text and returns -1 for a new one. EscapeText alone would leave this lone
    // LF as it is, yet the stored value below has it escaped.
    EXPECT_EQ(h.Commit("a\\b\nsecond"), -1);
    h.Save(ini);
    EXPECT_EQ(ini.ReadString("Font", "Text0", ""), "a\\\\b\\nsecond");
    TTextHistory back;
    back.Load(ini);
    ASSERT_EQ(back.Entries.size(), 1u);
    EXPECT_EQ(ToLfLines(UnescapeText(back.Entries[0])), "a\\b\nsecond");
}

TEST(TextHistory, ReusedTextMovesToTheTop)
{
    TTextHistory h;
    h.Commit("one");
    h.Commit("two");
    h.Commit("three");
    // The list is three, two, one at this point, so the match is at index 1. Blanks around the
    // text and letter case are ignored in the search, and the new spelling replaces the old.
    EXPECT_EQ(h.Commit("  TWO  "), 1);
    ASSERT_EQ(h.Entries.size(), 3u);
    EXPECT_EQ(h.Entries[0], "TWO");
    EXPECT_EQ(h.Entries[1], "three");
    EXPECT_EQ(h.Entries[2], "one");
}

TEST(TextHistory, BlankTextsAreNotKeptAndBlankEntriesGo)
{
    TTextHistory h;
    h.Entries = {"a", "  ", "b", ""};
    std::vector<int> removed;
    EXPECT_EQ(h.Commit(" \n ", &removed), -2);
    // Indices run from the highest down, so a caller can delete the same rows from a list of its
    // own without shifting those still to come.
    EXPECT_EQ(removed, (std::vector<int>{3, 1}));
    EXPECT_EQ(h.Entries, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(h.Changed);
}

TEST(TextHistory, SaveDropsKeysBeyondTheEntriesAndLoadSkipsBlanks)
{
    TTempDir dir;
    TMemIniFile ini(dir.File("setting.ini"));
    ini.WriteString("Font", "Text0", "x");
    ini.WriteString("Font", "Text1", "   ");
    ini.WriteString("Font", "Text2", " y ");
    ini.WriteString("Font", "Name", "Serif");
    TTextHistory h;
    h.Load(ini);
    // Blank values leave no gap: Text2 becomes entry 1, trimmed.
    EXPECT_EQ(h.Entries, (std::vector<std::string>{"x", "y"}));
    h.Entries = {"only"};
    h.Save(ini);
    EXPECT_EQ(ini.ReadString("Font", "Text0", ""), "only");
    EXPECT_FALSE(ini.ValueExists("Font", "Text1"));
    EXPECT_FALSE(ini.ValueExists("Font", "Text2"));
    EXPECT_EQ(ini.ReadString("Font", "Name", ""), "Serif");
}

TEST(TextHistory, KeepsAtMostTheStoredNumber)
{
    TTextHistory h;
    for (int i = 0; i < TTextHistory::MaxEntries + 5; ++i)
        h.Commit("t" + std::to_string(i));
    EXPECT_EQ(h.Entries.size(), size_t(TTextHistory::MaxEntries));
    // The newest text is on top, and the five oldest have dropped off the end.
    EXPECT_EQ(h.Entries[0], "t" + std::to_string(TTextHistory::MaxEntries + 4));
}

}  // namespace
}  // namespace kv
