// Tests of the language manager: texts, undo captions, fallbacks.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "services/kvcommands.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "tests/temp_folder.h"

using namespace kv;
using kvtest::ReadFile;
using kvtest::WriteFile;

namespace {

// Tests TLangManager with small language files written into a temporary folder. The constructor
// reads English, LoadLanguage lays another language over the texts already held, and ApplyLanguage
// has to follow before the undo captions and fonts are checked. The two main samples differ on
// purpose: English starts with a byte order mark and uses CRLF, Japanese has neither and lacks
// many keys, which exercises the fallback. Their font sizes are out of range or not numbers, to
// test the limits.
const char* English =
    "\xEF\xBB\xBF[Lang]\r\nID=0\r\nCaption=English\r\nProportionalFont=DejaVu Sans\r\nFontSize=99\r\n"
    "MainMenuFontSize=-3\r\n"
    "[Common]\r\nSave=Save\r\nPress=Press\r\nOpen=Open\r\nPrint=Print &All\r\nOnlyEnglish=Only in English\r\n"
    "Escapes=a\\nb \\x41\\x4g\\xg end\\\r\nAmp=&&Fish && &Chips\r\n"
    "[ActionCategory]\r\nImage=Image\r\nEdit=Edit\r\nFrame=Frame\r\nLayer=Layer\r\nPalette=Palette\r\nTool=Tool\r\n"
    "[ActionName]\r\nImageFlipHorizontal=Flip Horizontal\r\nEditPasteMove=Move Pasted\r\nToolPen=Pen\r\n"
    "PaletteMove=Move Colour\r\n"
    "[ActionHint]\r\nImageFlipHorizontal=Flips the image\r\n";

const char* Japanese =
    "[Lang]\nID=1\nCaption=Japanese\nFontSize=abc\nFixedFontSize=3\n"
    "[Common]\nSave=\xE4\xBF\x9D\xE5\xAD\x98\nOpen=\xE9\x96\x8B\xE3\x81\x8F\n"
    "[ActionCategory]\nImage=\xE7\x94\xBB\xE5\x83\x8F\n"
    "[ActionName]\nImageFlipHorizontal=\xE5\xB7\xA6\xE5\x8F\xB3\xE5\x8F\x8D\xE8\xBB\xA2\n";

class LangTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(Dir() + "/english.lng", English);
        WriteFile(Dir() + "/japanese.lng", Japanese);
        // A file without sections must not appear in the language list or disturb loading.
        WriteFile(Dir() + "/broken.lng", "no sections at all\n");
    }
    std::string Dir() const { return folder.Path() + "lang"; }

    kvtest::TTempFolder folder;
};

}  // namespace

TEST_F(LangTest, TextsAndTheirMarking)
{
    TLangManager m(Dir());
    m.ApplyLanguage();
    EXPECT_EQ(m.GetCurrentID(), 0);
    EXPECT_FALSE(m.GetCJK());
    // The stored \n turns into CRLF and \x41 into A. \x4g has one hex digit, giving byte 4 and
    // then g; \xg has none, so just g remains; a backslash at the end stays.
    EXPECT_EQ(m.GetText("Common", "Escapes"), "a\r\nb A\x04gg end\\");
    EXPECT_EQ(m.GetText("Common", "Missing"), "");
    EXPECT_EQ(m.GetText("NoSection", "Save"), "");
    // A doubled ampersand stands for a literal one and stays; a single one is a mark and goes.
    EXPECT_EQ(m.GetStrippedText("Common", "Amp"), "&&Fish && Chips");
    EXPECT_EQ(m.GetStrippedText("Common", "Print"), "Print All");

    // The letter is matched without regard to case, and its first occurrence is marked: S turns
    // Press into Pre&ss. A letter that is not in the text is appended in brackets if forced. A
    // text that already has a mark, such as Print &All, is left alone, and letter 0 adds nothing.
    const struct {
        const char* key;
        char letter;
        bool force;
        const char* expected;
    } accel[] = {
        {"Save", 'S', false, "&Save"},   {"Press", 'S', false, "Pre&ss"},    {"Open", 'S', false, "Open"},
        {"Open", 'S', true, "Open(&S)"}, {"Print", 'P', true, "Print &All"}, {"Missing", 'X', true, "(&X)"},
        {"Missing", 'X', false, ""},     {"Save", 0, true, "Save"},          {"Press", 'p', false, "&Press"},
    };
    // The call takes force before the letter, the reverse of the order in the table.
    for (const auto& c : accel)
        EXPECT_EQ(m.GetAccelText("Common", c.key, c.force, c.letter), c.expected) << c.key << " " << c.letter;
    EXPECT_EQ(m.GetCaption("Common", "Open", 'n'), "Ope&n");
    EXPECT_EQ(m.GetCaptionColon("Common", "Open", 'O'), "&Open:");
    EXPECT_EQ(m.GetTextColon("Common", "Save"), "Save:");
    EXPECT_EQ(m.GetCommandHint(36), "Flip Horizontal|Flips the image");
    EXPECT_EQ(m.GetCommandTitle(36), "Flip Horizontal(Image)");
    EXPECT_EQ(m.GetCommandCaption(36, 'H', false), "Flip &Horizontal");
    EXPECT_EQ(m.GetTextWithCategory("ActionName", "ToolPen", ccTool), "Pen(Tool)");

    // Fonts: sizes clamped to 8..40, the fixed size follows the proportional one.
    EXPECT_EQ(m.ProportionalFont, "DejaVu Sans");
    // The file asks for 99. It gives no FixedFontSize, so that takes the clamped 40 too.
    EXPECT_EQ(m.FontSize, 40);
    EXPECT_EQ(m.FixedFontSize, 40);
    EXPECT_EQ(m.MainMenuFontSize, -3);  // negative sizes are not replaced
    m.ScreenDpi = 144;
    // 144 dpi is one and a half times the usual 96, and 40 grows to 60 accordingly.
    EXPECT_EQ(m.GetScaledFontSize(), 60);
}

TEST_F(LangTest, UndoCaptionsFollowTheLanguage)
{
    TLangManager m(Dir());
    m.ApplyLanguage();
    EXPECT_EQ(UndoCaptions[ucImageFlipHorizontal], "Flip Horizontal(Image)");
    EXPECT_EQ(UndoCaptions[ucToolPen], "Pen(Tool)");
    EXPECT_EQ(UndoCaptions[ucEditPasteMove], "Move Pasted(Edit)");
    EXPECT_EQ(UndoCaptions[ucPaletteMove], "Move Colour(Palette)");
    EXPECT_EQ(UndoCaptions[ucFrameDelete], "(Frame)");  // a missing text leaves the category
    ASSERT_TRUE(m.LoadLanguage(1));
    m.ApplyLanguage();
    EXPECT_EQ(UndoCaptions[ucImageFlipHorizontal], "\xE5\xB7\xA6\xE5\x8F\xB3\xE5\x8F\x8D\xE8\xBB\xA2(\xE7\x94\xBB\xE5\x83\x8F)");
    // The Japanese sample has neither this name nor its category, so both parts stay English.
    EXPECT_EQ(UndoCaptions[ucToolPen], "Pen(Tool)");
}

TEST_F(LangTest, ChosenLanguageFallsBackToEnglishWithoutWritingFiles)
{
    // Compared with the file again at the end, after the inner block has destroyed the manager, so
    // a write during destruction would show as well.
    const std::string before = ReadFile(Dir() + "/japanese.lng");
    {
        TLangManager m(Dir());
        // An ID that no file has leaves the current language in place.
        EXPECT_FALSE(m.LoadLanguage(7));
        EXPECT_EQ(m.GetCurrentID(), 0);
        ASSERT_TRUE(m.LoadLanguage(1));
        m.ApplyLanguage();
        EXPECT_EQ(m.GetCurrentID(), 1);
        EXPECT_TRUE(m.GetCJK());
        EXPECT_EQ(m.GetText("Common", "Save"), "\xE4\xBF\x9D\xE5\xAD\x98");
        EXPECT_EQ(m.GetText("Common", "OnlyEnglish"), "Only in English");
        // In a CJK language the colon is the full-width one, bytes EF BC 9A.
        EXPECT_EQ(m.GetTextColon("Common", "Open"), "\xE9\x96\x8B\xE3\x81\x8F\xEF\xBC\x9A");
        // A CJK language appends the letter it lacks even without force.
        EXPECT_EQ(m.GetAccelText("Common", "Open", false, 'O'), "\xE9\x96\x8B\xE3\x81\x8F(&O)");
        EXPECT_EQ(m.FontSize, 12);       // not a number
        EXPECT_EQ(m.FixedFontSize, 8);   // clamped
        std::vector<std::pair<std::string, int>> list;
        m.GetLanguageList(list);
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_EQ(list, (std::vector<std::pair<std::string, int>>{{"English", 0}, {"Japanese", 1}}));
    }
    EXPECT_EQ(ReadFile(Dir() + "/japanese.lng"), before);
}

TEST_F(LangTest, LookupsFoldCaseFindTheFirstSectionAndTheLastKeyAndKeepTextsAcrossSwitches)
{
    // Save occurs twice in one section with different case, and the later line wins, whereas in
    // setting.ini the first duplicate counts. The header with a capital umlaut is looked up with a
    // small one, so case folding has to reach beyond ASCII.
    WriteFile(Dir() + "/other.lng",
              "[Lang]\nID=2\nCaption=Other\n[Common]\nSave=one\nsave=two\nPress=\n[COMMON]\nSave=three\n"
              "Extra=second section\n[\xC3\x84rger]\nKey=umlaut\n");
    TLangManager m(Dir());
    ASSERT_TRUE(m.LoadLanguage(2));
    m.ApplyLanguage();
    const struct {
        const char* Section;
        const char* Key;
        const char* Text;
    } other[] = {
        {"Common", "Save", "two"},  {"COMMON", "SAVE", "two"},
        {"common", "Extra", ""},    // a repeated section is never looked in
        {"Common", "Press", ""},    // an empty text of its own
        {"Common", "Open", "Open"}, {"common", "onlyenglish", "Only in English"},  // kept from English
        {"\xC3\xA4rger", "KEY", "umlaut"}, {"Lang", "Caption", "Other"},
    };
    for (const auto& c : other)
        EXPECT_EQ(m.GetText(c.Section, c.Key), c.Text) << c.Section << " " << c.Key;
    // This file names no size at all, so English's 99 still counts; a size that is present but not
    // a number gives 12 instead.
    EXPECT_EQ(m.FontSize, 40);  // kept from English, clamped

    // Going back overwrites the keys that English has and removes none, which is why the umlaut
    // text survives below.
    ASSERT_TRUE(m.LoadLanguage(0));
    m.ApplyLanguage();
    EXPECT_EQ(m.GetText("Common", "Save"), "Save");
    EXPECT_EQ(m.GetText("Common", "Press"), "Press");
    EXPECT_EQ(m.GetText("\xC3\x84RGER", "key"), "umlaut");  // kept from the language before
    EXPECT_EQ(m.GetText("Lang", "Caption"), "English");
    EXPECT_EQ(m.GetCommandTitle(36), "Flip Horizontal(Image)");
}

TEST_F(LangTest, FirstFileOfAnIdInFolderOrderWins)
{
    WriteFile(Dir() + "/second.lng", "[Lang]\nID=1\nCaption=Other\n[Common]\nSave=Other\n");
    std::string first;
    // Folder order depends on the file system, so the test reads it the same way instead of
    // assuming which of the two files with ID 1 comes first.
    DIR* d = opendir(Dir().c_str());
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (first.empty() && (n == "japanese.lng" || n == "second.lng"))
            first = n;
    }
    closedir(d);
    TLangManager m(Dir());
    ASSERT_TRUE(m.LoadLanguage(1));
    // LoadLanguage alone already changes what GetText returns; no ApplyLanguage is needed for
    // this.
    EXPECT_EQ(m.GetText("Common", "Save"), first == "second.lng" ? "Other" : "\xE4\xBF\x9D\xE5\xAD\x98");
}

TEST_F(LangTest, NoEnglishFileIsFatal)
{
    EXPECT_THROW(TLangManager(folder.Path() + "nothing"), ELanguageError);
    // The check above has already shown that the constructor throws; this second attempt is made
    // for the exact message.
    try {
        TLangManager m(folder.Path() + "nothing");
    } catch (const ELanguageError& e) {
        EXPECT_STREQ(e.what(), "Not found language resource. Please reinstall software.");
    }
}
