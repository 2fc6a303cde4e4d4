// Tests of the Pascal arithmetic, the streams and the object model's base classes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/classes.h"
#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "tests/disk_full.h"
#include "tests/temp_folder.h"

using namespace kv;

// Checks the Pascal arithmetic helpers, then the stream classes, in memory and against real files.
// The file tests work in a scratch folder, save through the safe-saving calls or a memory stream,
// and read the result back from disk. Most of them also count the folder's entries, so a temporary
// file left by a save shows up as a wrong count. Failing saves are provoked by a callback that
// throws, a simulated full disk, a missing folder or a loop of links, and the old contents or the
// error text are checked afterwards.
TEST(Pascal, RoundIsHalfToEven)
{
    const struct { long double in; int64_t out; } cases[] = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2}, {2.4999L, 2}, {-2.6L, -3}};
    for (auto c : cases)
        EXPECT_EQ(Round(c.in), c.out) << static_cast<double>(c.in);
    EXPECT_EQ(Trunc(-2.9L), -2);
    // Division cuts toward zero and the remainder takes the dividend's sign: -7 / 2 is -3, and -3
    // * 2 + -1 gives -7 back.
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Mod(-7, 2), -1);
    // The shift fills with zeros: -1 is 0xFFFFFFFF in 32 bits, and 24 places down leaves 0xFF. A
    // sign-extending shift would give -1.
    EXPECT_EQ(Shr(-1, 24), 0xFF);
    // 1e30 is far above the int64_t maximum of about 9.2e18, so it must raise instead of wrapping.
    EXPECT_THROW(Round(1e30L), std::overflow_error);
}

TEST(Streams, MemoryStreamReadWriteSeekAndShortRead)
{
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.GetSize(), 6);
    // Two back from the end of six bytes is position 4, so the read of 8 below gets just "ef". The
    // zeroed buffer supplies the terminator that EXPECT_STREQ needs.
    EXPECT_EQ(m.Seek(-2, TSeekOrigin::soEnd), 4);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 2);
    EXPECT_STREQ(buf, "ef");
    m.SetPosition(5);
    // One byte is left at position 5. Read would return a short count, while ReadBuffer must
    // deliver the full two bytes or raise.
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
// Links are counted too, because is_regular_file follows a link and would miss a dangling one. The
// || makes a link to a file count once; plain subfolders do not count.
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
    // The process id keeps test programs running at the same time out of each other's folders.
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
                     // Thrown after seven bytes were accepted, so the save fails with part of the
                     // new contents already written.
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
        // Before Commit a reader of the target still sees the old bytes, even though the stream
        // has taken all the new ones.
        EXPECT_EQ(ReadAll(target), "old");
        f.Commit();
    }
    // "AB" overwrote the two leading x of "xxnew", and seeking back did not cut off the rest.
    EXPECT_EQ(ReadAll(target), "ABnew");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The replaced file keeps the 0640 it was given above. The mask drops the file type bits of
    // st_mode and leaves the permissions.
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

TEST(Streams, SafeFileStreamFollowsLinksAndKeepsHardLinks)
{
    namespace fs = std::filesystem;
    const std::string dir = testing::TempDir() + "safelinks_" + std::to_string(::getpid());
    // Leftovers under the same process id would make create_symlink throw, since it does not
    // overwrite an existing name.
    fs::remove_all(dir);
    fs::create_directories(dir + "/sub");
    const auto save = [](const std::string& Name, const char* Text) {
        SaveFileSafely(Name, [&](TStream& S) { S.WriteBuffer(Text, int64_t(std::strlen(Text))); });
    };
    // Each case: the name saved to, the links laid first (name, text of the link), the file
    // that must hold the new bytes afterwards.
    struct Case { const char* what; std::vector<std::pair<std::string, std::string>> links; std::string saved, lands; };
    // Relative link texts resolve from the folder holding the link, so "sub/b.bmp" means
    // dir/sub/b.bmp. In the chain, b1.bmp leads to b2.bmp and that to sub/b.bmp, where the bytes
    // must land.
    const Case cases[] = {
        {"absolute", {{"a.bmp", dir + "/sub/a.bmp"}}, "a.bmp", "sub/a.bmp"},
        {"chain", {{"b1.bmp", "b2.bmp"}, {"b2.bmp", "sub/b.bmp"}}, "b1.bmp", "sub/b.bmp"},
        {"dangling", {{"c.bmp", "sub/new.bmp"}}, "c.bmp", "sub/new.bmp"},
        {"through a linked folder", {{"d", "sub"}}, "d/d.bmp", "sub/d.bmp"},
    };
    for (const Case& c : cases) {
        for (const auto& [name, text] : c.links)
            fs::create_symlink(text, dir + "/" + name);
        // Saving to the target first would create it, and the link would no longer dangle. For the
        // same reason that case has no earlier mode to compare below.
        if (std::string(c.what) != "dangling") {
            save(dir + "/" + c.lands, "old");
            ::chmod((dir + "/" + c.lands).c_str(), 0640);
        }
        save(dir + "/" + c.saved, "new");
        EXPECT_EQ(ReadAll(dir + "/" + c.lands), "new") << c.what;
        // The links must still be links: renaming a new file over the saved name would have put a
        // plain file in their place.
        for (const auto& [name, text] : c.links)
            EXPECT_TRUE(fs::is_symlink(dir + "/" + name)) << c.what << " " << name;
        struct stat st {};
        ASSERT_EQ(::stat((dir + "/" + c.lands).c_str(), &st), 0);
        if (std::string(c.what) != "dangling") {
            EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;
        }
    }
    // A cycle of links is refused, naming the file asked for.
    fs::create_symlink("loop2", dir + "/loop1");
    fs::create_symlink("loop1", dir + "/loop2");
    try {
        save(dir + "/loop1", "x");
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        // The closing quote belongs to the searched text, so the name in the message must end
        // right there, with no suffix of a temporary file.
        EXPECT_NE(std::string(e.what()).find(dir + "/loop1\""), std::string::npos) << e.what();
    }
    // A hard-linked file is rewritten in place: shorter contents leave no old tail, the given
    // mode applies, and no temporary file stays.
    save(dir + "/sub/h.bmp", "a longer old text");
    fs::create_hard_link(dir + "/sub/h.bmp", dir + "/h2.bmp");
    SaveFileSafely(dir + "/sub/h.bmp", [](TStream& S) { S.WriteBuffer("short", 5); }, 0600);
    EXPECT_EQ(ReadAll(dir + "/h2.bmp"), "short");
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/h2.bmp").c_str(), &st), 0);
    // Had the save renamed a new file into place, h2.bmp would still hold the old text and its
    // link count would have dropped to 1.
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(FilesIn(dir + "/sub"), 5);  // a, b, new, d, h
    // A private file replaces what has its name, and follows nothing.
    fs::create_symlink("sub/a.bmp", dir + "/private.und");
    fs::create_hard_link(dir + "/sub/b.bmp", dir + "/private2.und");
    // TLinkMode::Replace is the opposite of the default shown above: the symbolic link itself
    // gives way to a new file, and the hard link is broken. The files they led to, sub/a.bmp and
    // sub/b.bmp, therefore still read "new".
    for (const char* name : {"/private.und", "/private2.und"})
        SaveFileSafely(dir + name, [](TStream& S) { S.WriteBuffer("mine", 4); }, 0600, TLinkMode::Replace);
    EXPECT_FALSE(fs::is_symlink(dir + "/private.und"));
    EXPECT_EQ(ReadAll(dir + "/private.und"), "mine");
    EXPECT_EQ(ReadAll(dir + "/sub/a.bmp"), "new");
    EXPECT_EQ(ReadAll(dir + "/private2.und"), "mine");
    EXPECT_EQ(ReadAll(dir + "/sub/b.bmp"), "new");
    fs::remove_all(dir);
}

TEST(Streams, DeferredFlushStillReplacesEachFileWhole)
{
    const std::string dir = testing::TempDir() + "deferred_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    EXPECT_FALSE(TDeferredFileFlush::Active());
    {
        TDeferredFileFlush run;
        EXPECT_TRUE(TDeferredFileFlush::Active());
        for (int i = 0; i < 3; ++i) {
            const std::string text = "file " + std::to_string(i);
            SaveFileSafely(dir + "/f" + std::to_string(i), [&](TStream& S) { S.WriteBuffer(text.data(), int64_t(text.size())); });
        }
        // Flush may be called while the scope is still open; the failing save after it shows that
        // saving goes on working.
        TDeferredFileFlush::Flush();
        // A failed save leaves the old file and no temporary one, as without the scope.
        EXPECT_THROW(SaveFileSafely(dir + "/f0", [](TStream&) { throw EWriteError("disk full"); }), EWriteError);
    }
    EXPECT_FALSE(TDeferredFileFlush::Active());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadAll(dir + "/f" + std::to_string(i)), "file " + std::to_string(i));
    EXPECT_EQ(FilesIn(dir), 3);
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
    // Only the size matters here: 100000 bytes against the 4096 passed to TDiskFull below.
    big.SetSize(100000);
    try {
        // Declared inside the try so that it is destroyed before the handler and the checks after
        // it run.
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

TEST(Streams, ReadFileTextReadsTheFileOrItsStartAndFailsWithoutRaising)
{
    kvtest::TTempFolder tmp;
    // More than the reader's buffer, with a NUL and line ends of both kinds kept.
    std::string text = "first\r\nsecond\n";
    // Appending the literal "\0" would add nothing, as it reads as an empty C string; the counted
    // constructor adds one real NUL.
    text += std::string(1, '\0');
    for (int i = 0; text.size() < 40000; ++i)
        text += std::to_string(i) + ",";
    kvtest::WriteFile(tmp.Path() + "a.txt", text);
    kvtest::WriteFile(tmp.Path() + "empty.txt", "");
    const struct {
        const char* Name;
        size_t Limit;
        bool Read;
        std::string Text;
    } cases[] = {
        {"a.txt", SIZE_MAX, true, text},
        {"a.txt", 7, true, text.substr(0, 7)},
        {"a.txt", 20000, true, text.substr(0, 20000)},
        {"a.txt", 0, true, ""},
        {"empty.txt", SIZE_MAX, true, ""},
        {"missing.txt", SIZE_MAX, false, ""},
        {"", SIZE_MAX, false, ""},  // the folder itself: opens, but cannot be read
    };
    for (const auto& c : cases) {
        // Starts non-empty so that a failed read, or one with limit 0, is seen to clear the
        // caller's string rather than leave it alone.
        std::string got = "left over";
        EXPECT_EQ(ReadFileText(tmp.Path() + c.Name, got, c.Limit), c.Read) << c.Name << " " << c.Limit;
        EXPECT_EQ(got, c.Text) << c.Name << " " << c.Limit;
    }
}
