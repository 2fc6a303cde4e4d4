// Tests of the files and folders helpers, the private folders among them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sysutils.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Gives each test that uses it a new folder under /tmp and removes it afterwards, with a helper
// that reads permission bits. The tests call ForcePrivateFolder on missing, too open and
// unsuitable paths and compare the modes left on disk. A separate table checks TrimBlanks and
// needs no files.
class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kvprivXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override
    {
        // The overload taking an error code does not throw on a file system error, so cleaning up
        // cannot end a test with an exception.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static unsigned Mode(const std::string& Path)
    {
        struct stat st {};
        // lstat looks at the name itself; stat would follow a link and report the mode of its
        // target.
        EXPECT_EQ(::lstat(Path.c_str(), &st), 0) << Path;
        return st.st_mode & 07777;
    }
    std::string root_;
};

}  // namespace

TEST_F(PrivateFolder, IsCreatedOwnerOnlyWithItsMissingParents)
{
    const std::string folder = root_ + "/a/b/work_1F/";
    ForcePrivateFolder(folder);
    EXPECT_EQ(Mode(root_ + "/a"), 0700u);
    EXPECT_EQ(Mode(root_ + "/a/b"), 0700u);
    EXPECT_EQ(Mode(root_ + "/a/b/work_1F"), 0700u);
    ForcePrivateFolder(folder);  // already there: nothing changes
    EXPECT_EQ(Mode(root_ + "/a/b/work_1F"), 0700u);
}

TEST_F(PrivateFolder, AFolderOpenToOthersLosesTheirRights)
{
    const std::string folder = root_ + "/work";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // mkdir's mode is cut by the process's umask, while chmod sets exactly 0755, so the folder is
    // open to others whatever the umask.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ForcePrivateFolder(folder);
    EXPECT_EQ(Mode(folder), 0700u);
}

TEST_F(PrivateFolder, ALinkOrAFileOfThatNameIsRefused)
{
    const std::string target = root_ + "/elsewhere";
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    const std::string link = root_ + "/link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string file = root_ + "/file";
    std::ofstream(file) << "x";
    for (const std::string& name : {link, file}) {
        try {
            ForcePrivateFolder(name);
            ADD_FAILURE() << name;
        } catch (const EWriteError& e) {
            // The error must name the refused path, for the link as well as for the plain file.
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(Mode(target), 0755u);  // the link's target keeps its rights
}

TEST(TrimBlanks, RemovesEveryByteUpToTheSpaceAtBothEndsOnly)
{
    // The NUL case passes its length, 4, since a plain literal would end at the first byte. Bytes
    // 0x00 and 0x1F are trimmed, leaving "x" and 0x7F.
    const struct {
        std::string In, Out;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  a b  ", "a b"},
        {std::string("\0\x1f" "x\x7f", 4), "x\x7f"},  // DEL and bytes above it are kept
        {"\xc3\xa9 ", "\xc3\xa9"},
        {"x", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(TrimBlanks(c.In)), c.Out) << c.In;
}
