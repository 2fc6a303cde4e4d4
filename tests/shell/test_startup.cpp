// What start-up decides before a window exists: the command line, the language, the instance
// marker and the hand-over text and its frame; and the small records the main window keeps
// (recent files, window placement, the high-colour table and "default.pal").
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <algorithm>
#include <optional>

#include "platform/inifiles.h"
#include "shell/defaultpal.h"
#include "shell/fontlist.h"
#include "services/langs.h"
#include "shell/mrulist.h"
#include "shell/startup.h"
#include "shell/winplace.h"
#include "tests/temp_folder.h"

using namespace kv;
using kvtest::ReadFile;
using kvtest::TTempFolder;
using kvtest::WriteFile;

namespace {

const std::string LangDir = std::string(KORVELLE_TEST_DATA) + "/../../resources/lang";

// Sets an environment variable for the life of the object.
class TEnv {
public:
    TEnv(const char* Name, const char* Value) : name_(Name)
    {
        // The old value is copied into a string before the variable is changed, because the
        // pointer from getenv may no longer be valid after setenv. A null Value removes the
        // variable for the object's life.
        if (const char* v = getenv(Name))
            old_ = v;
        if (Value)
            setenv(Name, Value, 1);
        else
            unsetenv(Name);
    }
    ~TEnv()
    {
        // An unset variable and an empty one are different states, which is why the old value is
        // optional: without one, the variable is removed again and not set to "". Nested objects
        // for one name unwind correctly because they are destroyed in reverse order.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // The pointer is kept, not the characters, so the name must outlive the object. The tests pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(CommandLine, SwitchesScriptsAndFiles)
{
    // Language is 0 for English, 1 for Japanese and -1 when no switch was given; of two switches
    // the last wins. Switches are matched with regard to case, so "/Japanese" counts as an
    // absolute path. A lone "-c" still sets HasScript, with an empty name.
    struct TCase {
        std::vector<std::string> Params;
        int Language;
        bool Script;
        std::string ScriptFile;
        std::vector<std::string> Files;
    } cases[] = {
        {{"/english", "/japanese"}, 1, false, "", {}},
        {{"/japanese", "/english"}, 0, false, "", {}},
        {{"/Japanese"}, -1, false, "", {"/Japanese"}},
        {{"--japanese", "a.png"}, 1, false, "", {"/start/a.png"}},
        {{"a.png", "-cjob.txt", "b.png"}, -1, true, "job.txt", {"/start/a.png", "/start/b.png"}},
        {{"-c", "job.txt", "b.png"}, -1, true, "job.txt", {"/start/b.png"}},
        {{"-c"}, -1, true, "", {}},
        {{"-Cjob.txt"}, -1, false, "", {"/start/-Cjob.txt"}},
        // Every absolute path starts with "/": "/cfg" is a file, not a script.
        {{"/cfg"}, -1, false, "", {"/cfg"}},
        {{"--", "-cjob.txt", "/english"}, -1, false, "", {"/start/-cjob.txt", "/english"}},
        {{"../x/./y.png", "sub/../z.png"}, -1, false, "", {"/x/y.png", "/start/z.png"}},
    };
    for (const TCase& c : cases) {
        // The base folder is an argument, so the result does not depend on where the tests run.
        // Files are made absolute and tidied: "../x/./y.png" from "/start" becomes "/x/y.png".
        // ScriptFile stays as it was typed.
        const TCommandLine line = ParseCommandLine(c.Params, "/start");
        SCOPED_TRACE(c.Params[0]);
        EXPECT_EQ(line.Language, c.Language);
        EXPECT_EQ(line.HasScript, c.Script);
        EXPECT_EQ(line.ScriptFile, c.ScriptFile);
        EXPECT_EQ(line.Files, c.Files);
    }
}

TEST(Language, BySwitchSettingAndLocale)
{
    struct TCase {
        std::vector<std::string> Params;
        int Setting;       // "Lang"; -1 when missing
        const char* Locale;  // LC_ALL
        int Loaded;
    } cases[] = {
        {{}, -1, "ja_JP.UTF-8", 1},
        {{}, -1, "en_GB.UTF-8", 0},
        {{}, -1, "C", 0},
        {{}, 0, "ja_JP.UTF-8", 0},       // a setting beats the locale
        {{}, 1, "C", 1},
        {{}, 5, "C", 0},                 // no file of ID 5: language 0 stays
        {{"/english"}, 1, "ja_JP", 0},   // a switch beats everything
        {{"/english", "/japanese"}, 0, "C", 1},
        {{"/Japanese"}, -1, "C", 0},
        {{}, -1, "jam", 0},              // not Japanese
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Setting << " " << c.Locale);
        // LC_ALL outranks the other locale variables, so setting it makes each case independent of
        // the machine's own. The object ends with the pass, and the next case starts from the
        // original environment.
        TEnv all("LC_ALL", c.Locale);
        TLangManager lang(LangDir);
        const TCommandLine line = ParseCommandLine(c.Params, "/");
        // The three sources go in by rank: switch, stored setting, locale. A result without a
        // language file, such as 5, leaves the manager at language 0.
        lang.LoadLanguage(ChooseLanguage(line.Language, c.Setting, SystemLocaleIsJapanese()));
        EXPECT_EQ(lang.GetCurrentID(), c.Loaded);
    }
}

TEST(Language, LocaleVariablesInTheirOrder)
{
    TEnv all("LC_ALL", nullptr);
    TEnv messages("LC_MESSAGES", "ja_JP.UTF-8");
    TEnv lang("LANG", "en_US.UTF-8");
    // LC_ALL is unset, so LC_MESSAGES decides and its Japanese beats the English LANG. The block
    // below puts LC_ALL over both for a moment; its destructor must unset the variable again
    // before the last check.
    EXPECT_TRUE(SystemLocaleIsJapanese());
    {
        TEnv allEnglish("LC_ALL", "en_US.UTF-8");
        EXPECT_FALSE(SystemLocaleIsJapanese());
    }
    // An empty LC_MESSAGES names no language, and what remains is the English LANG.
    TEnv noMessages("LC_MESSAGES", "");
    EXPECT_FALSE(SystemLocaleIsJapanese());
}

TEST(HandOver, TextOfTheFiles)
{
    // The list starts with an old entry to show that BuildHandOverText clears it and does not
    // append to it.
    std::vector<std::string> dropped{"stale"};
    EXPECT_EQ(BuildHandOverText({"/d/x.png", "/d/y.png"}, dropped), "/d/x.png\r\n/d/y.png");
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(BuildHandOverText({}, dropped), "");
    // Names beyond 64 KiB are left out whole.
    const std::string big(40000, 'a');
    // Each long name takes 40001 bytes. The first fits; with CR LF and the second the text would
    // reach 80004, past 65536, so the second is dropped. Going on to the short name gives 40001 +
    // 2 + 6 = 40009, so one name that is too long does not end the list.
    const std::string text = BuildHandOverText({"/" + big, "/" + big, "/c.png"}, dropped);
    EXPECT_EQ(dropped, std::vector<std::string>{"/" + big});
    EXPECT_EQ(text, "/" + big + "\r\n/c.png");
    EXPECT_LE(text.size(), MaxHandOverBytes);
}

TEST(HandOver, ReceiverTakesEveryAbsolutePath)
{
    TTempFolder tmp;
    const std::string a = tmp.Path() + "a.png", b = tmp.Path() + "b b.png";
    WriteFile(a, "x");
    WriteFile(b, "y");
    mkdir((tmp.Path() + "dir").c_str(), 0700);
    struct TCase {
        std::string Text;
        std::vector<std::string> Files;
    } cases[] = {
        {a + "\r\n" + b, {a, b}},
        {b + "\n" + a + "\n", {b, a}},          // LF alone ends a line too
        {"a.png\r\n" + a, {a}},                 // relative: left out
        {"-cjob.txt\r\n/english\r\n" + a, {"/english", a}},  // never a switch or a script
        // Not a file: the receiver reports each when it opens it.
        {tmp.Path() + "missing.png\r\n" + tmp.Path() + "dir", {tmp.Path() + "missing.png", tmp.Path() + "dir"}},
        {a + "\x01" + "\r\n" + b, {b}},         // control characters
        {a + std::string(1, '\0') + "\r\n" + b, {a}},  // the text ends at a NUL
        {"", {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseHandOverText(c.Text), c.Files) << c.Text;
    // Only the first 64 KiB are read.
    const std::string longText = std::string(MaxHandOverBytes, '\n') + a;
    // The line feeds fill the limit exactly, so the path begins at the first byte that is no
    // longer read. It is a valid path that would be returned if the limit were one path longer.
    EXPECT_TRUE(ParseHandOverText(longText).empty());
}

TEST(HandOver, Frame)
{
    std::string text;
    const std::string frame = FrameHandOver("/a\r\n/b");
    ASSERT_EQ(frame.size(), 10u);
    // The frame is a four-byte length, lowest byte first, followed by the text: 4 + 6 = 10 bytes.
    // The length 4 is given to the string because the literal contains NULs.
    EXPECT_EQ(frame.substr(0, 4), std::string("\x06\0\0\0", 4));
    // The result is 0 while more bytes are needed, 1 for a complete frame and -1 for one to
    // refuse. Three bytes do not even complete the length; seven give the length but three of the
    // six text bytes. The refused header below reads as 65537, one past the limit.
    EXPECT_EQ(UnframeHandOver(frame.substr(0, 3), text), 0);
    EXPECT_EQ(UnframeHandOver(frame.substr(0, 7), text), 0);
    EXPECT_EQ(UnframeHandOver(frame, text), 1);
    EXPECT_EQ(text, "/a\r\n/b");
    // A length past the limit is refused before anything else arrives.
    EXPECT_EQ(UnframeHandOver(std::string("\x01\x00\x01\x00", 4), text), -1);
}

TEST(HandOver, SenderGivesUpWithoutAnAnswer)
{
    TTempFolder tmp;
    const std::string path = tmp.Path() + "s.sock";
    // Nobody listens.
    EXPECT_FALSE(SendHandOver(path, "/a", 300));
    // Somebody listens but never answers: the sender waits no longer than asked.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Once the socket listens, the system completes connections into its queue without an accept.
    // The sender therefore connects and can write, and what it waits for in vain is the answer.
    ASSERT_EQ(listen(fd, 4), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendHandOver(path, "/a", 300));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The lower bound shows that the sender really waited and did not fail at once; it lies a
    // little under 300 to allow for timer rounding. The upper bound is wide so that a busy machine
    // does not fail the test.
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 3000);
    close(fd);
}

TEST(Instance, LockIsHeldByOneHolder)
{
    TTempFolder tmp;
    const std::string file = tmp.Path() + "i.lock";
    // Both holders live in one process and must still exclude each other. A lock that the system
    // counts per process, such as fcntl's record locks, would let the second one in.
    TInstanceLock first, second;
    EXPECT_TRUE(first.Acquire(file));
    EXPECT_FALSE(second.Acquire(file));
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.GetError(), "");  // only held by another
    first.Release();
    EXPECT_TRUE(second.Acquire(file));
    // A link in the lock's place is not followed.
    const std::string link = tmp.Path() + "l.lock";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    TInstanceLock third;
    EXPECT_FALSE(third.Acquire(link));
    // The error text separates the two ways to fail: it is empty when another holder has the lock,
    // and gives the system's reason when the lock could not be taken at all. Callers need this to
    // tell a running instance from a broken place.
    EXPECT_EQ(third.GetError(), std::strerror(ELOOP));
}

TEST(Instance, FolderOnlyTheUserCanReach)
{
    TTempFolder tmp;
    const std::string priv = tmp.Path() + "run";
    mkdir(priv.c_str(), 0700);
    const std::string open = tmp.Path() + "open";
    mkdir(open.c_str(), 0755);
    // The mode given to mkdir is reduced by the process's umask, so chmod sets it exactly.
    // Otherwise a strict umask could make this folder private, and the test would not reach the
    // fallback.
    chmod(open.c_str(), 0755);
    {
        TEnv run("XDG_RUNTIME_DIR", priv.c_str());
        EXPECT_EQ(InstanceFolder(), priv + "/");
    }
    {
        // A runtime folder others may enter is not used: our own folder under /tmp is.
        TEnv run("XDG_RUNTIME_DIR", open.c_str());
        const std::string own = "/tmp/korvelle-" + std::to_string(getuid()) + "/";
        EXPECT_EQ(InstanceFolder(), own);
        struct stat st {};
        // lstat describes the entry itself, so a link standing at this path would not pass for the
        // folder.
        ASSERT_EQ(lstat(own.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // The name has to differ between program folders, so that two installations do not answer for
    // each other, and has to be the same on each start from one folder. The user's number is part
    // of it.
    EXPECT_NE(InstanceName("/opt/a/"), InstanceName("/opt/b/"));
    EXPECT_EQ(InstanceName("/opt/a/"), InstanceName("/opt/a/"));
    EXPECT_NE(InstanceName("/opt/a/").find("-" + std::to_string(getuid()) + "-"), std::string::npos);
}

TEST(RecentFiles, OrderLimitAndSection)
{
    TMRUList list;
    for (int i = 1; i <= 9; ++i)
        list.Add("/f" + std::to_string(i));
    // Adding a known name moves it to the front without a second entry. The ninth Add had already
    // pushed out /f1, leaving f9 to f2; now the order is f5, f9, f8, f7, f6, f4, f3, f2.
    list.Add("/f5");
    ASSERT_EQ(list.GetItems().size(), 8u);
    EXPECT_EQ(list.GetItems()[0], "/f5");
    EXPECT_EQ(list.GetItems()[1], "/f9");
    EXPECT_EQ(list.GetItems()[7], "/f2");  // /f1 fell off
    TMemIniFile ini;
    // H12 lies beyond the eight names that are saved. Saving must clear the section first, since
    // writing H1 to H8 over the old keys would leave it behind.
    ini.WriteString("History", "H12", "stale");
    list.SaveToIni(ini, "History");
    EXPECT_FALSE(ini.ValueExists("History", "H12"));
    EXPECT_EQ(ini.ReadString("History", "H1", ""), "/f5");
    EXPECT_EQ(ini.ReadString("History", "H8", ""), "/f2");
    TMRUList back;
    back.LoadFromIni(ini, "History");
    EXPECT_EQ(back.GetItems(), list.GetItems());
    // Reading stops at the first gap.
    ini.WriteString("History", "H3", "");
    back.LoadFromIni(ini, "History");
    // An empty value counts as a gap. H4 to H8 are still in the section, but H1 and H2 are what is
    // read.
    EXPECT_EQ(back.GetItems().size(), 2u);
}

TEST(WindowPlacement, OnlyAnExistingSectionIsApplied)
{
    TMemIniFile ini;
    TWindowPlacement p;
    // The 7 is a marker: it must survive both a missing section and a section without this key.
    // Callers can therefore fill in defaults before loading.
    p.NormLeft = 7;
    EXPECT_FALSE(LoadWindowPlacement(ini, WinPlaceSection("FormMain"), p));
    EXPECT_EQ(p.NormLeft, 7);
    ini.WriteInteger("WinPlaceFormMain", "NormTop", 40);
    EXPECT_TRUE(LoadWindowPlacement(ini, "WinPlaceFormMain", p));
    EXPECT_EQ(p.NormLeft, 7);  // missing keys keep the current values
    EXPECT_EQ(p.NormTop, 40);
    TMemIniFile out;
    SaveWindowPlacement(out, "WinPlaceFormMain", p);
    std::vector<std::string> keys;
    out.ReadSection("WinPlaceFormMain", keys);
    // ReadSection returns the keys in the order they were written, so this fixes the order as well
    // as the names.
    EXPECT_EQ(keys, (std::vector<std::string>{"Flags", "ShowCmd", "MinX", "MinY", "MaxX", "MaxY", "NormLeft", "NormTop",
                                              "NormRight", "NormBottom"}));
}

TEST(DefaultPalette, BuiltInTableAndFile)
{
    const THighColorTable t = MakeHighColorTable();
    EXPECT_EQ(t[0], (TRGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(t[255], (TRGBQuad{255, 255, 255, 0}));
    // Entry 64 has the first hue step at the second lightness: a dark, barely saturated red.
    EXPECT_GT(t[64].rgbRed, t[64].rgbBlue);
    TTempFolder tmp;
    const std::string file = tmp.Path() + "default.pal";
    SaveDefaultPalette(file, t);
    const std::string text = ReadFile(file);
    // The header and the first colour take 10 + 6 + 5 + 7 = 28 characters; the last line is 11
    // characters and CR LF, hence 13 below.
    EXPECT_EQ(text.substr(0, 28), "JASC-PAL\r\n0100\r\n256\r\n0 0 0\r\n");
    EXPECT_EQ(text.substr(text.size() - 13), "255 255 255\r\n");
    THighColorTable back{};
    EXPECT_TRUE(LoadDefaultPalette(file, back));
    EXPECT_EQ(back, t);
}

TEST(DefaultPalette, ReadingRules)
{
    TTempFolder tmp;
    const std::string file = tmp.Path() + "default.pal";
    // The file gives red, green, blue while TRGBQuad lists blue first, so "1 2 3" becomes {3, 2,
    // 1, 0}. A number too large keeps its low byte, 300 - 256 = 44, and a part that is no number
    // reads as 0. The count is binding: with 1, the line "8 8 8" is ignored.
    struct TCase {
        std::string Text;
        bool Read;
        TRGBQuad Entry0, Entry1;
    } cases[] = {
        {"JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n300 x 5\r\n", true, {3, 2, 1, 0}, {5, 0, 44, 0}},
        {"jasc-pal\n0100\n1\n9 9 9\n8 8 8\n", true, {9, 9, 9, 0}, {7, 7, 7, 0}},
        {"PAL\r\n0100\r\n2\r\n1 2 3\r\n", false, {7, 7, 7, 0}, {7, 7, 7, 0}},
        {"JASC-PAL\r\n0100\r\nmany\r\n1 2 3\r\n", false, {7, 7, 7, 0}, {7, 7, 7, 0}},
    };
    for (const TCase& c : cases) {
        WriteFile(file, c.Text);
        THighColorTable t;
        // Filling with sevens shows which entries were written. A refused file must leave the
        // table untouched, and a short one must leave the entries after its last colour.
        t.fill(TRGBQuad{7, 7, 7, 0});
        EXPECT_EQ(LoadDefaultPalette(file, t), c.Read) << c.Text;
        EXPECT_EQ(t[0], c.Entry0) << c.Text;
        EXPECT_EQ(t[1], c.Entry1) << c.Text;
    }
    THighColorTable t{};
    EXPECT_FALSE(LoadDefaultPalette(tmp.Path() + "none.pal", t));
}

TEST(InstalledFonts, SortedCaseSensitivelyOnceEach)
{
    TInstalledFontList list;
    list.Assign({{"dejaVu", true}, {"Zeta", false}, {"Alpha", true}, {"Zeta", true},
                 {std::string(40, 'x'), false}});
    // Five fonts give four names, because Zeta appears twice. The number is 0 for an outline font
    // and 1 for another; Zeta, given once as each, ends with 0. Names are cut to 32 characters, so
    // the 40 x's come back shorter.
    const auto& names = list.GetNames();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], (std::pair<std::string, int>{"Alpha", 0}));
    EXPECT_EQ(names[1], (std::pair<std::string, int>{"Zeta", 0}));  // upper case before lower
    EXPECT_EQ(names[2].first, "dejaVu");
    EXPECT_EQ(names[3], (std::pair<std::string, int>{std::string(32, 'x'), 1}));
    // The screen's fonts: the test machine has DejaVu installed, an outline font.
    list.Refresh();
    const auto& items = list.GetItems();
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                               [](const TInstalledFont& A, const TInstalledFont& B) { return A.Name < B.Name; }));
    // The flag is checked on a real font because Assign takes it as given, whereas Refresh has to
    // find it out from the system.
    auto dejavu = std::find_if(items.begin(), items.end(), [](const TInstalledFont& F) { return F.Name == "DejaVu Sans"; });
    ASSERT_NE(dejavu, items.end());
    EXPECT_TRUE(dejavu->TrueType);
}
