// Tests of the settings: every key read and written, defaults, edge cases, warnings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/kvcommands.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "tests/temp_folder.h"
#include "tests/msgbox_recorder.h"

using namespace kv;
using kvtest::ReadFile;
using kvtest::WriteFile;

namespace {

// Runs the settings code against a real setting.ini in a temporary folder. The settings are
// globals that outlive a test, so the fixture restores the built-in values before and after each
// one. A typical test writes a file or changes globals, calls LoadSettings or SaveSettings, and
// then compares globals or stored keys. Message boxes end up in a recorder, so warnings can be
// checked by their text and order. The setting lists are macros that the round-trip test expands,
// which covers a newly listed setting without further work.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // File() reads ConfigDir at each call, so tests may ask for the path only once this set-up
        // has run.
        SetAppFolder(folder.Path());
        InitFolders(false);
        ResetSettings();
    }
    void TearDown() override
    {
        // Changed globals would otherwise leak into the next test of the same process.
        ResetSettings();
    }
    std::string File() const { return ConfigDir + "setting.ini"; }

    kvtest::TTempFolder folder;
    kvtest::TRecordingBoxes boxes;
};

// A value unlike the built-in one of each type.
int32_t Changed(int32_t V) { return V + 7; }
// Negation is the change that works for both values; true + 7 converted back to bool would still
// be true.
bool Changed(bool V) { return !V; }
std::string Changed(const std::string& V) { return V + "x"; }
// The sum is an int, so the cast wraps it back into a byte: 254 becomes 1. The result still
// differs from V for each input.
uint8_t Changed(uint8_t V) { return static_cast<uint8_t>(V + 3); }
uint16_t Changed(uint16_t V) { return static_cast<uint16_t>(V + 5); }

}  // namespace

TEST_F(SettingsTest, EveryKeyRoundTripsAndOtherKeysSurvive)
{
    // These lines exist before the save, so the end of the test can show that SaveSettings edits
    // the file and leaves keys such as Lang and Left in it.
    WriteFile(File(),
              "[Common]\r\nLang=1\r\nAllowMultiInst=1\r\n[History]\r\nFile0=/a/b.png\r\n"
              "[WinPlace.FormMain]\r\nLeft=10\r\n");
// The list macro applies this one to each of its entries. Name is the global itself, and its type
// picks the overload of Changed.
#define KV_CHANGE(Type, Name, Default) Name = Changed(Name);
#define KV_CHANGE_SECTION(Type, Name, Section, Key, Default) Name = Changed(Name);
    KV_COMMON_SETTINGS(KV_CHANGE)
    KV_SECTION_SETTINGS(KV_CHANGE_SECTION)
#undef KV_CHANGE
#undef KV_CHANGE_SECTION
    ExpCsvMultiCheck = 2;
    // Differs from the value above so that mixing up the two keys would show.
    ExpCsvComboCheck = 3;
    Susie = false;
    for (int j = 0; j < AutoHideBarCount; ++j) {
        AutoHide[size_t(j)] = j % 2 == 0;
        // Width 5 and height 6 are there to be lost: j = 1 saves {10, 20, 15, 26} and comes back
        // as {10, 20, 10, 20}.
        AutoHideRects[size_t(j)] = TRect{j * 10, j * 20, j * 10 + 5, j * 20 + 6};
    }
    for (int d = 0; d < CommandCount; ++d)
        KeyBindings[size_t(d)] = 0x4000u + static_cast<uint32_t>(d);
    FillImageText = "/img/a.png\r\n/img/b.png";
    FavFolderText = "/home/a\r\n/home/b\r\n";
    ZoomList = {25, 75, 1600};
    TextToolFont.Name = "DejaVu Sans";
    TextToolFont.Height = -33;
    TextToolFont.Style = TFontStyles::fsBold | TFontStyles::fsStrikeOut;
    TextToolFont.Border = 2;
    TextToolFont.Antialias = true;
    TextToolFont.Pitch = 3;
    TextToolFont.LineSpace = 4;
    TextToolFont.Align = 2;
    PenDesensitize = 0.5;
    ColorReplacerDesensitize = 0.5;
    SaveSettings();
    const std::string first = ReadFile(File());

    // Without this reset the changed values would still be in memory, and a key that is never read
    // would go unnoticed.
    ResetSettings();
    LoadSettings();
// The cast gives the built-in value the setting's own type before Changed is chosen. A plain
// literal would pick the wrong overload: an int adds 7 where a byte adds 3, and a string literal
// converts to bool before std::string.
#define KV_CHECK(Type, Name, Default) EXPECT_EQ(Name, Changed(static_cast<KV_SETTING_TYPE_##Type>(Default))) << #Name;
#define KV_CHECK_SECTION(Type, Name, Section, Key, Default) KV_CHECK(Type, Name, Default)
    KV_COMMON_SETTINGS(KV_CHECK)
    KV_SECTION_SETTINGS(KV_CHECK_SECTION)
#undef KV_CHECK
#undef KV_CHECK_SECTION
    EXPECT_EQ(ExpCsvMultiCheck, 2);
    EXPECT_EQ(ExpCsvComboCheck, 3);
    EXPECT_TRUE(Susie);  // read at main-window creation, not here
    // The saved false did reach the file, although LoadSettings leaves the variable at true.
    EXPECT_FALSE(ReadSettingBool("Common", "Susie", true));
    for (int j = 0; j < AutoHideBarCount; ++j) {
        EXPECT_EQ(AutoHide[size_t(j)], j % 2 == 0);
        // The stored corner comes back; the size is the one held before loading (none).
        EXPECT_EQ(AutoHideRects[size_t(j)], (TRect{j * 10, j * 20, j * 10, j * 20}));
    }
    for (int d = 0; d < CommandCount; ++d)
        EXPECT_EQ(KeyBindings[size_t(d)], 0x4000u + static_cast<uint32_t>(d));
    EXPECT_EQ(FillImageText, "/img/a.png\r\n/img/b.png");
    EXPECT_EQ(FavFolderText, "/home/a\r\n/home/b\r\n");
    EXPECT_EQ(ZoomList, (std::vector<int32_t>{25, 75, 1600}));
    EXPECT_EQ(TextToolFont.Name, "DejaVu Sans");
    EXPECT_EQ(TextToolFont.Height, -33);
    EXPECT_EQ(TextToolFont.Style, TFontStyles::fsBold | TFontStyles::fsStrikeOut);
    EXPECT_EQ(TextToolFont.Border, 2);
    EXPECT_TRUE(TextToolFont.Antialias);
    EXPECT_EQ(TextToolFont.Pitch, 3);
    EXPECT_EQ(TextToolFont.LineSpace, 4);
    EXPECT_EQ(TextToolFont.Align, 2);
    EXPECT_EQ(PenDesensitize, 0.5);
    EXPECT_EQ(ColorReplacerDesensitize, 0.5);

    // Keys of others survive, and a second save changes nothing.
    EXPECT_EQ(ReadSettingString("Common", "Lang", ""), "1");
    EXPECT_EQ(ReadSettingString("History", "File0", ""), "/a/b.png");
    EXPECT_EQ(ReadSettingString("WinPlace.FormMain", "Left", ""), "10");
    // Loading left this at true, so it has to be set again or the second file would differ from
    // the first in this key.
    Susie = false;
    SaveSettings();
    EXPECT_EQ(ReadFile(File()), first);
    EXPECT_NE(first.find("\r\n[Keys]\r\nKey0=16384\r\n"), std::string::npos);
    // Boder is the key's spelling in the file; the 2 comes from TextToolFont.Border. Changing the
    // spelling would orphan the value in existing files.
    EXPECT_NE(first.find("\r\nBoder=2\r\n"), std::string::npos);
    EXPECT_NE(first.find("\r\n9slicingBordersZoom=8\r\n"), std::string::npos);
    EXPECT_NE(first.find("\r\nPopup=7\r\n"), std::string::npos);
}

TEST_F(SettingsTest, BuiltInValuesWithoutAFile)
{
    // Nothing is written beforehand, so the values below are the built-in ones, and a missing file
    // must not raise a message box.
    LoadSettings();
    EXPECT_EQ(GridCol1, 0xC0C0C0);
    EXPECT_EQ(OnionMode, -1);
    EXPECT_EQ(DefFrameName, "%framenumber%");
    EXPECT_TRUE(NotFillBG);
    EXPECT_EQ(LayerCol4, 15);
    EXPECT_EQ(LayerCol8, 255);
    EXPECT_EQ(LayerCol24, 0xFFFFFF);
    EXPECT_TRUE(LayerTrans8);
    EXPECT_FALSE(UseSecondColor);
    EXPECT_EQ(IcoTransColor, 0xFF00FF);
    EXPECT_EQ(ExpVskLevel, 70);
    EXPECT_EQ(Hotkey, 122);
    EXPECT_EQ(UndoMax, 200);
    EXPECT_EQ(ExpCsvMultiCheck, 0);
    EXPECT_EQ(ExpCsvComboCheck, 0);
    EXPECT_EQ(TextToolFont.Name, "System");
    EXPECT_EQ(TextToolFont.Height, 20);
    EXPECT_EQ(KeyBindings[50], 0x405Au);
    EXPECT_EQ(ZoomList.size(), 25u);
    EXPECT_EQ(ZoomList.front(), 10);
    EXPECT_EQ(ZoomList.back(), 4000);
    EXPECT_TRUE(boxes.Lines.empty());
}

TEST_F(SettingsTest, EdgeCasesOfReading)
{
    const std::vector<int32_t> builtInZooms = DefaultZoomList;
    // Each case holds a name for the failure trace, the text of the file and a check that looks at
    // the globals after loading.
    const struct {
        const char* name;
        std::string text;
        std::function<void()> check;
    } cases[] = {
        {"Zoom0 below 10 takes the built-in levels", "[Zoom]\nZoom0=5\nZoom1=30\n",
         [&] { EXPECT_EQ(ZoomList, builtInZooms); }},
        {"a level below 10 ends the list", "[Zoom]\nZoom0=25\nZoom1=5\nZoom2=30\n",
         [] { EXPECT_EQ(ZoomList, std::vector<int32_t>{25}); }},
        {"the old CSV key fills both", "[Common]\nExpCsvCheck=1\n",
         [] {
             EXPECT_EQ(ExpCsvMultiCheck, 1);
             EXPECT_EQ(ExpCsvComboCheck, 1);
         }},
        {"fill images stop at the first gap", "[FillImage]\nFile0=/a.png\nFile2=/c.png\n",
         [] { EXPECT_EQ(FillImageText, "/a.png"); }},
        {"at most ten favourite folders, empty ones skipped",
         "[FavFolder]\nFolder0=/f0\nFolder1=\nFolder2=/f2\nFolder3=/f3\nFolder4=/f4\nFolder5=/f5\nFolder6=/f6\n"
         "Folder7=/f7\nFolder8=/f8\nFolder9=/f9\nFolder10=/f10\nFolder11=/f11\n",
         [] { EXPECT_EQ(FavFolderText, "/f0\r\n/f2\r\n/f3\r\n/f4\r\n/f5\r\n/f6\r\n/f7\r\n/f8\r\n/f9\r\n"); }},
        {"a desensitised pen", "[Pen]\nDesensitize=1\n",
         [] {
             // The key is a flag in the file but a factor in memory: 1 loads as 0.5. The colour
             // replacer has no key here and stays at 1.0.
             EXPECT_EQ(PenDesensitize, 0.5);
             EXPECT_EQ(ColorReplacerDesensitize, 1.0);
         }},
        {"values that are not numbers keep the defaults", "[Common]\nUndoMax=lots\nMagicVal=\nGridCol1=$FF\nFit=yes\n",
         [] {
             // A dollar sign marks hexadecimal, so $FF is a valid 255. The other three texts are
             // not numbers and leave 200, 20 and false.
             EXPECT_EQ(UndoMax, 200);
             EXPECT_EQ(MagicVal, 20);
             EXPECT_EQ(GridCol1, 0xFF);
             EXPECT_FALSE(Fit);
         }},
        {"byte and word values keep their low bits", "[Common]\nIcoTrans=257\nHotkey=65659\nExpVskLevel=-1\n",
         [] {
             // 257 is 256 + 1 and 65659 is 65536 + 123, so 1 and 123 remain; -1 has all bits set,
             // which leaves 255 in a byte.
             EXPECT_EQ(IcoTrans, 1);
             EXPECT_EQ(Hotkey, 123);
             EXPECT_EQ(ExpVskLevel, 255);
         }},
        {"names without regard to case, the first duplicate wins, blanks around = dropped",
         "\xEF\xBB\xBF[common]\r\n  undomax = 50 \r\nUndoMax=60\r\n[COMMON]\r\nMagicVal=1\r\n",
         [] {
             // The byte order mark must not hide the first header. The repeated [COMMON] section
             // is not searched, so MagicVal stays 20 instead of 1.
             EXPECT_EQ(UndoMax, 50);
             EXPECT_EQ(MagicVal, 20);
         }},
        {"an over-long line is read like any other",
         "[Common]\nBatchInp=" + std::string(1 << 20, 'a') + "\nUndoMax=12\n",
         [] {
             EXPECT_EQ(BatchInp.size(), size_t(1) << 20);
             EXPECT_EQ(UndoMax, 12);
         }},
        {"negative key words stay as they are", "[Keys]\nKey4=-5\n",
         [] { EXPECT_EQ(KeyBindings[4], static_cast<uint32_t>(-5)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value loaded by one case, such as UndoMax = 50, must not pass for the result of the
        // next.
        ResetSettings();
        WriteFile(File(), c.text);
        LoadSettings();
        c.check();
    }
}

TEST_F(SettingsTest, EdgeCasesOfWriting)
{
    WriteFile(File(), "[Common]\r\nExpCsvCheck=1\r\n[FavFolder]\r\nFolder11=/old\r\n[Pen]\r\nDesensitize=1\r\n");
    LoadSettings();
    // The two lists treat a blank entry differently: here it leaves File1 unwritten, while the
    // favourite folders close up and /f1 becomes Folder1.
    FillImageText = "/a.png\r\n  \r\n/c.png";
    FavFolderText = "/f0\r\n\r\n/f1\r\n";
    SaveSettings();
    // Loading spread the old ExpCsvCheck over both newer keys; saving writes those two and leaves
    // the old one in place.
    EXPECT_EQ(ReadSettingString("Common", "ExpCsvMultiCheck", ""), "1");
    EXPECT_EQ(ReadSettingString("Common", "ExpCsvComboCheck", ""), "1");
    EXPECT_EQ(ReadSettingString("Common", "ExpCsvCheck", ""), "1");
    EXPECT_EQ(ReadSettingString("Pen", "Desensitize", ""), "1");
    EXPECT_EQ(ReadSettingString("FillImage", "File0", ""), "/a.png");
    EXPECT_EQ(ReadSettingString("FillImage", "File1", "none"), "none");
    EXPECT_EQ(ReadSettingString("FavFolder", "Folder1", ""), "/f1");
    // Folder11 lies beyond the ten folders that are read, yet saving removes it, so no stale entry
    // stays behind.
    EXPECT_EQ(ReadSettingString("FavFolder", "Folder11", "none"), "none");
}

TEST_F(SettingsTest, UnreadableFilesNeverStopStartUp)
{
    // A directory with the name of the settings file makes opening it as a file fail, whatever
    // rights the user running the test has.
    std::filesystem::create_directory(File());
    LoadSettings();
    EXPECT_EQ(UndoMax, 200);
    // Loading tolerates the failure and keeps the built-in values, whereas writing reports it to
    // the caller.
    EXPECT_THROW(SaveSettings(), EWriteError);
    EXPECT_THROW(WriteSettingInteger("Common", "Lang", 1), EWriteError);
    EXPECT_TRUE(ReadSettingBool("Common", "Susie", true));
}

TEST_F(SettingsTest, FolderWarningsAfterLoading)
{
    // Without this flag, a callback that is never called would skip its own check unnoticed.
    bool loaded = false;
    const auto settingsLoaded = [&] {
        loaded = true;
        EXPECT_TRUE(boxes.Lines.empty());  // the main window updates before any warning shows
    };
    const std::string here = folder.Path() + "backup";
    // /proc is a file system of its own on Linux, so it plays the foreign folder, and paths below
    // the temporary folder draw no warning. Zero generations silence the backup warning, and
    // folders that do not exist yet are judged as well.
    const struct {
        int generations;
        std::string backup, autosave;
        std::vector<std::string> expected;
    } cases[] = {
        {0, "/proc/self", "", {}},
        {2, "/proc/self", "", {"Korvelle: BackupFolderDifferentFromKorvelle"}},
        {2, here, "", {}},
        {0, "", "/proc/self", {"Korvelle: AutoSaveFolderDifferentFromKorvelle"}},
        {2, "/proc/self", "/proc/self/fd/new",
         {"Korvelle: BackupFolderDifferentFromKorvelle", "Korvelle: AutoSaveFolderDifferentFromKorvelle"}},
        {2, here + "/not/yet/made", here, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backup + " " + c.autosave);
        ResetSettings();
        // Boxes left from the previous case would break the callback's expectation of an empty
        // record.
        boxes.Clear();
        loaded = false;
        WriteFile(File(), "[Common]\nBackupGenerations=" + std::to_string(c.generations) + "\nBackupFolder=" +
                              c.backup + "\nAutoSaveFolder=" + c.autosave + "\n");
        LoadSettings(settingsLoaded);
        EXPECT_TRUE(loaded);
        EXPECT_EQ(boxes.Lines, c.expected);
    }
}
