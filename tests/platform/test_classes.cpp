// Tests of the Pascal arithmetic, the streams and the object model's base classes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/classes.h"
#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "tests/disk_full.h"

using namespace kv;

TEST(Pascal, RoundIsHalfToEven)
{
    const struct { long double in; int64_t out; } cases[] = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2}, {2.4999L, 2}, {-2.6L, -3}};
    for (auto c : cases)
        EXPECT_EQ(Round(c.in), c.out) << static_cast<double>(c.in);
    EXPECT_EQ(Trunc(-2.9L), -2);
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Mod(-7, 2), -1);
    EXPECT_EQ(Shr(-1, 24), 0xFF);
    EXPECT_THROW(Round(1e30L), std::overflow_error);
}

TEST(Streams, MemoryStreamReadWriteSeekAndShortRead)
{
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.GetSize(), 6);
    EXPECT_EQ(m.Seek(-2, TSeekOrigin::soEnd), 4);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 2);
    EXPECT_STREQ(buf, "ef");
    m.SetPosition(5);
    EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);
    EXPECT_THROW(TFileStream("/nonexistent/x", TFileMode::fmOpenRead), EFOpenError);
}

namespace {
std::string ReadAll(const std::string& Name)
{
    TMemoryStream m;
    m.LoadFromFile(Name);
    return std::string(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size()));
}
int FilesIn(const std::string& Folder)
{
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(Folder))
        n += e.is_regular_file() || e.is_symlink();
    return n;
}
}  // namespace

TEST(Streams, SafeFileStreamReplacesTheTargetOnlyOnCommit)
{
    const std::string dir = testing::TempDir() + "safefile_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string target = dir + "/pic.bmp";
    {
        TMemoryStream m;
        m.WriteBuffer("old", 3);
        m.SaveToFile(target);
    }
    ::chmod(target.c_str(), 0640);
    // A failure before Commit leaves the old file and no temporary one.
    EXPECT_THROW(SaveFileSafely(target, [](TStream& S) {
                     S.WriteBuffer("partial", 7);
                     throw EWriteError("disk full");
                 }),
                 EWriteError);
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(FilesIn(dir), 1);
    // A stream that seeks back to patch a header, then commits.
    {
        TSafeFileStream f(target);
        f.WriteBuffer("xxnew", 5);
        f.SetPosition(0);
        f.WriteBuffer("AB", 2);
        EXPECT_EQ(ReadAll(target), "old");
        f.Commit();
    }
    EXPECT_EQ(ReadAll(target), "ABnew");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FilesIn(dir), 1);
    // A folder that does not exist: the error names the file asked for.
    try {
        TSafeFileStream f(dir + "/none/pic.bmp");
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find(dir + "/none/pic.bmp"), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(dir);
}

TEST(Streams, MemoryStreamSavesOnAFullDiskKeepTheOldFile)
{
    const std::string dir = testing::TempDir() + "memfull_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string target = dir + "/data.bin";
    TMemoryStream small;
    small.WriteBuffer("old", 3);
    small.SaveToFile(target);
    TMemoryStream big;
    big.SetSize(100000);
    try {
        kvtest::TDiskFull full(4096);
        big.SaveToFile(target);
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + target + "\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(FilesIn(dir), 1);
    std::filesystem::remove_all(dir);
}
