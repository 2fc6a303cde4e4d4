// Numbered backup copies: rotation over generations, gaps, read-only copies and folders, planted
// links, and the chunked stream copy.
#include "formats/backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sysutils.h"
#include "tests/raster/command_fixtures.h"
#include "tests/shell/edit_fixtures.h"
#include "tests/temp_folder.h"

using namespace kv;
using kvtest::ReadFile;
using kvtest::TRecordingBoxes;
using kvtest::TTempFolder;
using kvtest::WriteFile;

namespace {

// lstat looks at the name itself and does not follow it, so a link whose target is missing still
// counts as a link. A name that is absent gives false.
bool IsLink(const std::string& Name)
{
    struct stat st;
    return ::lstat(Name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// True for a dangling link too, where stat would fail. An EXPECT_FALSE on it therefore proves that
// not even a link is left under the name.
bool Exists(const std::string& Name)
{
    struct stat st;
    return ::lstat(Name.c_str(), &st) == 0;
}

// Generation K of the file "pic.png" in folder Folder.
std::string Gen(const std::string& Folder, int K)
{
    // Folder is joined as it stands, so callers pass it with a closing slash. The number has at
    // least two digits: K = 1 gives pic.bk01.png and K = 10 gives pic.bk10.png.
    return Folder + Format("pic.bk%02d.png", K);
}

}  // namespace

TEST(BackupFileName, NumbersBeforeTheExtension)
{
    EXPECT_EQ(BackupFileName("/a/b/pic.png", "/bk", 1), "/bk/pic.bk01.png");
    // A closing slash on the folder makes no difference; the name gets one separator either way.
    EXPECT_EQ(BackupFileName("/a/b/pic.png", "/bk/", 12), "/bk/pic.bk12.png");
    // Two digits are a minimum width, so generation 100 takes three and is not cut.
    EXPECT_EQ(BackupFileName("/a/b/pic.png", "/bk/", 100), "/bk/pic.bk100.png");
    EXPECT_EQ(BackupFileName("/a/b/noext", "/bk/", 3), "/bk/noext.bk03");
    // Only the last dot starts the extension; the earlier one stays in the stem before the number.
    EXPECT_EQ(BackupFileName("/a/b/two.dots.vsk", "/bk/", 2), "/bk/two.dots.bk02.vsk");
}

// Generations 1 to N present: N is dropped, each other moves up by one, the file becomes 01.
TEST(BackupFile, RotatesExistingGenerations)
{
    // With 1 the sole copy is dropped and nothing moves up; with 2 there is one move, old1 into
    // 02. With 10 the moves also cross from one digit to two, bk09 to bk10.
    for (int n : {1, 2, 10}) {
        SCOPED_TRACE(n);
        TTempFolder tmp;
        const std::string file = tmp.Path() + "pic.png";
        const std::string folder = tmp.Path() + "bk/";
        WriteFile(file, "current");
        for (int k = 1; k <= n; ++k)
            WriteFile(Gen(folder, k), "old" + std::to_string(k));
        TRecordingBoxes boxes;
        EXPECT_TRUE(BackupFile(file, folder, n));
        // A successful backup shows no message at all.
        EXPECT_TRUE(boxes.Shown.empty());
        EXPECT_EQ(ReadFile(Gen(folder, 1)), "current");
        for (int k = 2; k <= n; ++k)
            EXPECT_EQ(ReadFile(Gen(folder, k)), "old" + std::to_string(k - 1)) << k;
        // The oldest copy must be dropped, not pushed one past the limit.
        EXPECT_FALSE(Exists(Gen(folder, n + 1)));
        // The file is copied into the folder, not moved there.
        EXPECT_EQ(ReadFile(file), "current");
    }
}

TEST(BackupFile, RepeatedBackupsKeepTheNewestGenerations)
{
    TTempFolder tmp;
    const std::string file = tmp.Path() + "pic.png";
    const std::string folder = tmp.Path() + "bk/";
    // With a limit of 2, the third round leaves v3 in 01 and v2 in 02. The fourth drops v2, moves
    // v3 to 02 and writes v4 to 01.
    for (int i = 1; i <= 4; ++i) {
        WriteFile(file, "v" + std::to_string(i));
        ASSERT_TRUE(BackupFile(file, folder, 2));
    }
    EXPECT_EQ(ReadFile(Gen(folder, 1)), "v4");
    EXPECT_EQ(ReadFile(Gen(folder, 2)), "v3");
    EXPECT_FALSE(Exists(Gen(folder, 3)));
}

// The limit is 3 and 02 is absent. 03 is dropped as the oldest, nothing is there to take its
// place, and 01 moves to 02. The gap is then at 03, and a missing generation is no error.
TEST(BackupFile, AGapMovesUp)
{
    TTempFolder tmp;
    const std::string file = tmp.Path() + "pic.png";
    const std::string folder = tmp.Path();
    WriteFile(file, "current");
    WriteFile(Gen(folder, 1), "old1");
    WriteFile(Gen(folder, 3), "old3");
    ASSERT_TRUE(BackupFile(file, folder, 3));
    EXPECT_EQ(ReadFile(Gen(folder, 1)), "current");
    EXPECT_EQ(ReadFile(Gen(folder, 2)), "old1");
    EXPECT_FALSE(Exists(Gen(folder, 3)));
}

// Renaming or removing a file needs write permission on its folder, not on the file, so mode 0444
// must not stop the rotation. The copies here lie beside the file itself, in the same folder.
TEST(BackupFile, AReadOnlyGenerationIsRotated)
{
    TTempFolder tmp;
    const std::string file = tmp.Path() + "pic.png";
    const std::string folder = tmp.Path();
    WriteFile(file, "current");
    WriteFile(Gen(folder, 1), "old1");
    WriteFile(Gen(folder, 2), "old2");
    ::chmod(Gen(folder, 1).c_str(), 0444);
    ::chmod(Gen(folder, 2).c_str(), 0444);
    ASSERT_TRUE(BackupFile(file, folder, 2));
    EXPECT_EQ(ReadFile(Gen(folder, 1)), "current");
    EXPECT_EQ(ReadFile(Gen(folder, 2)), "old1");
}

TEST(BackupFile, FileWithoutExtension)
{
    TTempFolder tmp;
    const std::string file = tmp.Path() + "noext";
    WriteFile(file, "data");
    // The folder is passed without a closing slash and does not exist yet; the name read below
    // shows that both are handled.
    ASSERT_TRUE(BackupFile(file, tmp.Path() + "bk", 1));
    EXPECT_EQ(ReadFile(tmp.Path() + "bk/noext.bk01"), "data");
}

// Cases that make no copy: no generations, no file, no folder setting, a folder that cannot be
// made.
TEST(BackupFile, NothingToDoOrNoFolder)
{
    // Result is true when there was nothing to do and false only when a wanted copy had no usable
    // folder. The first row has zero generations and an empty folder yet succeeds, so a count of
    // zero wins over the folder check.
    struct Case {
        const char* Name;
        bool FileThere;
        const char* Folder;  // relative to the test folder; "" is the empty setting
        int Generations;
        bool Result;
        const char* Message;  // "" for none
    };
    const Case cases[] = {
        {"no generations, no folder", true, "", 0, true, ""},
        {"negative generations", true, "bk", -1, true, ""},
        {"missing file", false, "bk", 3, true, ""},
        {"empty folder setting", true, "", 1, false, "ErrorFolderNotExist"},
        {"folder under a file", true, "pic.png/bk", 1, false, "ErrorFolderNotExist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder tmp;
        const std::string file = tmp.Path() + "pic.png";
        if (c.FileThere)
            WriteFile(file, "current");
        // The empty setting has to stay empty. With the test folder put before it, it would name a
        // folder that exists, and the backup would succeed.
        const std::string folder = *c.Folder ? tmp.Path() + c.Folder : std::string();
        TRecordingBoxes boxes;
        EXPECT_EQ(BackupFile(file, folder, c.Generations), c.Result);
        if (*c.Message) {
            // ASSERT and not EXPECT, because the lines below index the first box and must not run
            // on an empty list.
            ASSERT_EQ(boxes.Shown.size(), 1u);
            EXPECT_EQ(boxes.Shown[0].Text, c.Message);
            EXPECT_EQ(boxes.Shown[0].Caption, "Caption");
            EXPECT_EQ(boxes.Shown[0].Type, TMsgDlgType::Warning);
        } else {
            EXPECT_TRUE(boxes.Shown.empty());
        }
        // These rows report success with a folder given, so the result alone would not show that
        // no copy was made.
        if (*c.Folder && c.Result) {
            EXPECT_FALSE(Exists(Gen(tmp.Path() + c.Folder + "/", 1)));
        }
    }
}

TEST(BackupFile, CreatesMissingFolders)
{
    TTempFolder tmp;
    const std::string file = tmp.Path() + "pic.png";
    WriteFile(file, "current");
    ASSERT_TRUE(BackupFile(file, tmp.Path() + "a/b/c", 1));
    EXPECT_EQ(ReadFile(tmp.Path() + "a/b/c/pic.bk01.png"), "current");
}

// A link planted under a generation's name is moved or removed, never written through.
TEST(BackupFile, PlantedLinkIsNeverFollowed)
{
    // With n = 1 the link stands at the last generation and is removed; with n = 3 it is renamed
    // to 02. Either way 01 must be free before the copy is written, or the data would go through
    // the link into the victim.
    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        TTempFolder tmp;
        const std::string file = tmp.Path() + "pic.png";
        const std::string folder = tmp.Path() + "bk/";
        const std::string victim = tmp.Path() + "victim";
        WriteFile(file, "current");
        WriteFile(victim, "keep me");
        // symlink does not create parent folders, so the folder has to be there first.
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::symlink(victim.c_str(), Gen(folder, 1).c_str()), 0);
        ASSERT_TRUE(BackupFile(file, folder, n));
        EXPECT_EQ(ReadFile(victim), "keep me");
        // ReadFile alone could not tell: reading through a link to a file with the same content
        // would look equal.
        EXPECT_FALSE(IsLink(Gen(folder, 1)));
        EXPECT_EQ(ReadFile(Gen(folder, 1)), "current");
        EXPECT_EQ(ReadFile(file), "current");
    }
}

TEST(BackupFile, DanglingLinkAsOldestIsRemoved)
{
    TTempFolder tmp;
    const std::string file = tmp.Path() + "pic.png";
    WriteFile(file, "current");
    // The link stands at 02, the last generation under a limit of 2. A check that follows links
    // would take this name for free.
    ASSERT_EQ(::symlink((tmp.Path() + "nowhere").c_str(), Gen(tmp.Path(), 2).c_str()), 0);
    WriteFile(Gen(tmp.Path(), 1), "old1");
    ASSERT_TRUE(BackupFile(file, tmp.Path(), 2));
    // Writing through a dangling link would create its target, so this name must still be absent.
    EXPECT_FALSE(Exists(tmp.Path() + "nowhere"));
    EXPECT_FALSE(IsLink(Gen(tmp.Path(), 2)));
    EXPECT_EQ(ReadFile(Gen(tmp.Path(), 2)), "old1");
}

// A folder nobody may write into: the backup fails with the step's message and no copy. Root
// writes anywhere, so under root the backup runs in a child process as the "nobody" user.
TEST(BackupFile, ReadOnlyFolderStopsTheBackup)
{
    // The two rows stop at different steps. Without an old copy, the first change to the folder is
    // the new 01, and the message names the source file. With one, moving 01 to 02 comes first and
    // fails, and the message names that old copy.
    struct Case {
        bool OldCopy;
        const char* Failing;  // whose name the message starts with: "file" or "old"
        const char* Message;
    };
    const Case cases[] = {
        {false, "file", "ErrorCantCopyFile"},
        {true, "old", "ErrorCantRenameFile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        TTempFolder tmp;
        const std::string file = tmp.Path() + "pic.png";
        const std::string folder = tmp.Path() + "bk/";
        WriteFile(file, "current");
        if (c.OldCopy)
            WriteFile(Gen(folder, 1), "old1");
        // The row without an old copy has put nothing in the folder, so it is made here. The modes
        // come after all the writes: 0755 and 0644 let another user reach and read the source,
        // which leaves the 0555 folder as the only obstacle.
        std::filesystem::create_directories(folder);
        ::chmod(tmp.Path().c_str(), 0755);
        ::chmod(file.c_str(), 0644);
        ::chmod(folder.c_str(), 0555);
        const std::string expected = (std::string(c.Failing) == "file" ? file : Gen(folder, 1)) + "\r\n" + c.Message;
        if (::geteuid() != 0) {
            TRecordingBoxes boxes;
            EXPECT_FALSE(BackupFile(file, folder, 2));
            ASSERT_EQ(boxes.Shown.size(), 1u);
            EXPECT_EQ(boxes.Shown[0].Text, expected);
        } else {
            // Giving up root cannot be undone within a process, so the child does it and the later
            // tests keep their rights.
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                TRecordingBoxes boxes;
                // The group goes first: once the user is switched, the process may no longer
                // change its group.
                const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0;
                const bool result = ok && BackupFile(file, folder, 2);
                // Expectations that fail in the child would not reach the parent's results, so the
                // outcome travels as the exit status, 0 being the wanted one. _exit runs no
                // destructors, which leaves the temporary folder to the parent.
                const bool shown = boxes.Shown.size() == 1 && boxes.Shown[0].Text == expected;
                ::_exit(!ok ? 3 : result ? 1 : shown ? 0 : 2);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // The exit status means something only after a normal exit; a child killed by a signal
            // fails here.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "1: backup made, 2: wrong message, 3: no user switch";
        }
        EXPECT_EQ(ReadFile(file), "current");
        // The failed backup leaves the folder as it was: the old copy keeps its name, and without
        // one no partial 01 remains.
        EXPECT_EQ(c.OldCopy, Exists(Gen(folder, 1)));
        EXPECT_FALSE(Exists(Gen(folder, 2)));
    }
}

// A count of 0 means the whole source, rewound to its start whatever its position; a positive
// count copies that many bytes from the current position.
TEST(CopyStreamChunked, CopiesWholeSourceFromItsStartOrCount)
{
    // More than one 10 MB buffer, with a tail.
    const int64_t big = 10 * 1024 * 1024 * 2 + 12345;
    TMemoryStream source;
    source.SetSize(big);
    for (int64_t i = 0; i < big; ++i)
        source.Memory()[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
    // Without the rewind, the copy below would be 500 bytes short.
    source.SetPosition(500);
    TMemoryStream whole;
    EXPECT_EQ(CopyStreamChunked(whole, source, 0), big);
    ASSERT_EQ(whole.Size(), big);
    EXPECT_EQ(0, std::memcmp(whole.Memory(), source.Memory(), static_cast<size_t>(big)));

    source.SetPosition(100);
    TMemoryStream part;
    // Takes bytes 100 to 1099 of the source, which is why the comparison starts at offset 100.
    EXPECT_EQ(CopyStreamChunked(part, source, 1000), 1000);
    ASSERT_EQ(part.Size(), 1000);
    EXPECT_EQ(0, std::memcmp(part.Memory(), source.Memory() + 100, 1000));

    TMemoryStream empty, none;
    EXPECT_EQ(CopyStreamChunked(none, empty, 0), 0);
    EXPECT_EQ(none.Size(), 0);
}

TEST(CopyStreamChunked, ShortSourceRaises)
{
    // Eleven bytes are asked of ten: a source that ends early raises and does not return a smaller
    // count.
    const uint8_t bytes[10] = {};
    TBytesStream source(bytes, sizeof bytes);
    TMemoryStream target;
    EXPECT_THROW(CopyStreamChunked(target, source, 11), EReadError);
}

// The command line: two backups keep two generations; no folder setting fails.
TEST(Rastertool, Backup)
{
    TTempFolder tmp;
    const std::string file = tmp.Path() + "pic.png";
    // Ends in a space so that each call can append its folder and count. The paths are quoted for
    // the shell.
    const std::string tool = kvtest::Quote(KORVELLE_RASTERTOOL) + " backup " + kvtest::Quote(file) + " ";
    WriteFile(file, "one");
    EXPECT_EQ(kvtest::Shell(tool + kvtest::Quote(tmp.Path() + "bk") + " 2"), "backed up");
    WriteFile(file, "two");
    EXPECT_EQ(kvtest::Shell(tool + kvtest::Quote(tmp.Path() + "bk") + " 2"), "backed up");
    // Each call is a process of its own, so the rotation relies on the files in the folder alone:
    // the second run finds "one" in 01 and moves it to 02.
    EXPECT_EQ(ReadFile(tmp.Path() + "bk/pic.bk01.png"), "two");
    EXPECT_EQ(ReadFile(tmp.Path() + "bk/pic.bk02.png"), "one");
    // The quotes pass the folder as an empty argument; left out, the 2 would be taken for the
    // folder.
    EXPECT_EQ(kvtest::Shell("KORVELLE_NONINTERACTIVE=1 " + tool + "'' 2 2>/dev/null"), "failed: not backed up");
}
