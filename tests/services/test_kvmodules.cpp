// Tests of the program's folders, the work folders and the one-key settings access.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/kvmodules.h"
#include "tests/temp_folder.h"

using namespace kv;
using kvtest::WriteFile;

namespace {

// Exercises the folder setup, the locking and cleanup of work folders, the refusal of unsuitable
// locations, the settings file and the resolving of links, all on real files. The fixture points
// the program at a temporary folder through SetAppFolder, which must happen before InitFolders
// derives ConfigDir and WorkDir from it. CleanupWorkFolders then ends an instance's use of its
// work folder. ConfigDir, WorkDir and InstanceMutexHeld are globals shared by the tests, so the
// state has to be reset after each one.
bool Exists(const std::string& Path) { return std::filesystem::exists(Path); }

// A file last written two days ago.
void WriteOldFile(const std::string& Path)
{
    WriteFile(Path, "undo");
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    // Cleanup goes by age, so the file is moved back two days. utimes takes the access time first
    // and the modification time second; both get the same value.
    times[0].tv_sec -= 2 * 24 * 60 * 60;
    times[1] = times[0];
    utimes(Path.c_str(), times);
}

class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override { SetAppFolder(folder.Path()); }
    void TearDown() override
    {
        // Cleanup comes before WorkDir is cleared, while the path is still known.
        // InstanceMutexHeld is reset last, or the next test would start as the instance that
        // cleans up after others.
        CleanupWorkFolders();
        WorkDir.clear();
        InstanceMutexHeld = false;
    }
    kvtest::TTempFolder folder;
};

}  // namespace

TEST_F(FoldersTest, WorkFolderCreatedLockedAndRemoved)
{
    InitFolders(true);
    EXPECT_EQ(ConfigDir, folder.Path() + "config/");
    // The name ends in the process id in upper-case hexadecimal: process 6699 gets work_1A2B/.
    EXPECT_EQ(WorkDir, folder.Path() + Format("work_%X/", unsigned(getpid())));
    EXPECT_TRUE(std::filesystem::is_directory(ConfigDir));
    ASSERT_TRUE(std::filesystem::is_directory(WorkDir));
    EXPECT_EQ(LangFolder(), folder.Path() + "lang");

    // Another opener cannot take the lock while the instance lives.
    int fd = open((WorkDir + ".lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file, not to the process, so a second open here conflicts
    // just as one from another program would.
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);

    // A folder that still holds files stays; an empty one goes.
    WriteFile(WorkDir + "step.und", "x");
    CleanupWorkFolders();
    EXPECT_TRUE(Exists(WorkDir + "step.und"));
    std::filesystem::remove(WorkDir + "step.und");
    // The process id has not changed, so this sets up the same folder again, now without the file
    // that kept it.
    InitFolders(true);
    CleanupWorkFolders();
    EXPECT_FALSE(Exists(WorkDir));
}

TEST_F(FoldersTest, CleanupTouchesOnlyFoldersOfEndedInstances)
{
    const std::string dead = folder.Path() + "work_1A2B/";
    const std::string live = folder.Path() + "work_FF/";
    const std::string art = folder.Path() + "artwork/";
    // A lock file that nobody holds marks the folder of an ended instance.
    WriteFile(dead + ".lock", "");
    WriteOldFile(dead + "old.und");
    WriteOldFile(dead + "OLD2.UND");
    WriteFile(dead + "new.und", "recent");
    WriteOldFile(dead + "old.txt");
    WriteFile(live + ".lock", "");
    WriteOldFile(live + "old.und");
    WriteOldFile(art + "old.und");
    // Holds nothing but the lock file and one old undo file, so cleaning leaves it empty.
    WriteFile(folder.Path() + "work_2C/.lock", "");
    WriteOldFile(folder.Path() + "work_2C/only.und");
    WriteOldFile(folder.Path() + "work_3D/unlocked.und");  // no lock file: never cleaned

    // Holding this lock makes work_FF look like the folder of a running instance. It must stay
    // open until the last check, because closing it releases the lock.
    int liveLock = open((live + ".lock").c_str(), O_RDWR);
    ASSERT_GE(liveLock, 0);
    ASSERT_EQ(flock(liveLock, LOCK_EX | LOCK_NB), 0);

    InitFolders(true);
    InstanceMutexHeld = false;
    CleanupWorkFolders();
    EXPECT_TRUE(Exists(dead + "old.und"));  // only the lock holder cleans up

    InitFolders(true);
    InstanceMutexHeld = true;
    CleanupWorkFolders();
    EXPECT_FALSE(Exists(dead + "old.und"));
    // The extension is matched without regard to case.
    EXPECT_FALSE(Exists(dead + "OLD2.UND"));
    // Too recent to be removed, while old.txt below is old enough but has another extension.
    EXPECT_TRUE(Exists(dead + "new.und"));
    EXPECT_TRUE(Exists(dead + "old.txt"));
    EXPECT_TRUE(Exists(live + "old.und"));
    EXPECT_TRUE(Exists(art + "old.und"));
    EXPECT_FALSE(Exists(folder.Path() + "work_2C"));  // emptied and removed
    EXPECT_TRUE(Exists(folder.Path() + "work_3D/unlocked.und"));
    EXPECT_FALSE(Exists(WorkDir));
    close(liveLock);
}

TEST(Folders, ProtectedFolders)
{
    // Whole path components are compared from the root, with or without a closing slash: /bin is
    // refused, but /usrlocal is not taken for /usr, nor is a usr folder deeper down. Under /nix
    // only the store is refused.
    const struct {
        const char* path;
        bool refused;
    } cases[] = {
        {"/usr/bin/", true},       {"/usr/local/korvelle/", true}, {"/bin", true},
        {"/lib64/x", true},        {"/libexec/x", true},           {"/etc/korvelle", true},
        {"/nix/store/abc-korvelle/bin", true}, {"/snap/korvelle/1", true}, {"/", true},
        {"/usrlocal/korvelle", false}, {"/home/me/usr/", false},   {"/opt/korvelle/", false},
        {"/nix/var/korvelle", false},  {"/tmp/library/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsProtectedFolder(c.path), c.refused) << c.path;
}

TEST_F(FoldersTest, RefusesWhereConfigCannotBeWritten)
{
    // Root may write whatever the permission bits say, so the refusal could not be provoked.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    try {
        InitFolders(true);
        // ADD_FAILURE records the failure without leaving the test, so the permissions are still
        // restored below.
        ADD_FAILURE() << "no refusal";
    } catch (const EProtectedFolder& e) {
        EXPECT_STREQ(e.what(), "Cannot write configuration file");
    }
    // Without write permission the temporary folder's contents could not be deleted afterwards.
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
}

TEST_F(FoldersTest, RefusesAConfigThatIsAFile)
{
    // A file already has the folder's name, so the folder cannot be created even though the place
    // is writable.
    WriteFile(folder.Path() + "config", "not a folder");
    EXPECT_THROW(InitFolders(true), EProtectedFolder);
}

TEST_F(FoldersTest, OneKeyFunctions)
{
    InitFolders(false);
    // A missing key gives the caller's default.
    EXPECT_EQ(ReadSettingString("Common", "LastCheckUpdate", "never"), "never");
    WriteSettingString("Common", "LastCheckUpdate", "2026/12/26");
    WriteSettingInteger("Common", "Lang", 1);
    WriteSettingBool("Common", "AllowMultiInst", true);
    // Section and key are found regardless of case.
    EXPECT_EQ(ReadSettingString("common", "lastcheckupdate", ""), "2026/12/26");
    EXPECT_TRUE(ReadSettingBool("Common", "AllowMultiInst", false));
    // Keys stay in the order they were written, true is stored as 1, lines end in CR LF and a
    // blank line closes the section. The file is complete right after the calls, with no separate
    // save.
    EXPECT_EQ(kvtest::ReadFile(ConfigDir + "setting.ini"),
              "[Common]\r\nLastCheckUpdate=2026/12/26\r\nLang=1\r\nAllowMultiInst=1\r\n\r\n");
}

TEST(Folders, LinksResolveToTheirTargets)
{
    kvtest::TTempFolder t;
    WriteFile(t.Path() + "image.png", "png");
    std::filesystem::create_symlink(t.Path() + "image.png", t.Path() + "first.lnk");
    // A link to a link: the result must be the final file, not first.lnk.
    std::filesystem::create_symlink(t.Path() + "first.lnk", t.Path() + "second");
    std::filesystem::create_symlink(t.Path() + "gone.png", t.Path() + "dangling.lnk");
    char buf[PATH_MAX + 1];
    // realpath also resolves links in the temporary folder's own path, which would otherwise make
    // the comparison fail.
    const std::string target = realpath((t.Path() + "image.png").c_str(), buf);
    EXPECT_EQ(GetShortcutTarget(t.Path() + "first.lnk"), target);
    EXPECT_EQ(ResolveShellLink(t.Path() + "second"), target);
    // A plain file is not a link and gives an empty string, as do a link whose target is gone and
    // a missing path.
    EXPECT_EQ(GetShortcutTarget(t.Path() + "image.png"), "");
    EXPECT_EQ(GetShortcutTarget(t.Path() + "dangling.lnk"), "");
    EXPECT_EQ(GetShortcutTarget(t.Path() + "missing"), "");
}
