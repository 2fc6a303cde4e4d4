// A check for the writers of files: saving through a symbolic link writes the file it names and
// keeps the link; saving a file with two hard links keeps both names on the one inode.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace kvtest {

inline std::string FileBytes(const std::string& Name)
{
    std::ifstream in(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Save writes one file under the name it is given; Ext is the name's extension (".png").
inline void ExpectSavesThroughLinks(const std::string& Tag, const std::string& Ext,
                                    const std::function<void(const std::string&)>& Save)
{
    namespace fs = std::filesystem;
    const std::string dir = testing::TempDir() + "savelinks_" + Tag + "_" + std::to_string(::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir + "/real");
    fs::create_directories(dir + "/links");
    const auto writeOld = [](const std::string& Name) { std::ofstream(Name, std::ios::binary) << "old bytes"; };
    Save(dir + "/plain" + Ext);
    const std::string expected = FileBytes(dir + "/plain" + Ext);
    ASSERT_FALSE(expected.empty()) << Tag;
    ASSERT_NE(expected, "old bytes") << Tag;

    // A relative link in another folder: the file it names gets the bytes, the link stays.
    const std::string real = dir + "/real/pic" + Ext;
    const std::string link = dir + "/links/pic" + Ext;
    writeOld(real);
    fs::create_symlink("../real/pic" + Ext, link);
    Save(link);
    EXPECT_TRUE(fs::is_symlink(link)) << Tag << ": the link was replaced";
    EXPECT_EQ(FileBytes(real), expected) << Tag << ": the linked file is unchanged";

    // Two hard links: both names still share the inode and show the new bytes.
    const std::string first = dir + "/real/one" + Ext;
    const std::string second = dir + "/real/two" + Ext;
    writeOld(first);
    fs::create_hard_link(first, second);
    struct stat before {};
    ASSERT_EQ(::stat(first.c_str(), &before), 0);
    Save(first);
    struct stat after {}, other {};
    ASSERT_EQ(::stat(first.c_str(), &after), 0);
    ASSERT_EQ(::stat(second.c_str(), &other), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << Tag << ": the file lost its inode";
    EXPECT_EQ(after.st_nlink, 2u) << Tag;
    EXPECT_EQ(FileBytes(second), expected) << Tag << ": the other name kept the old bytes";

    // No temporary file stays behind.
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files += !e.is_directory();
    EXPECT_EQ(files, 5) << Tag;
    fs::remove_all(dir);
}

}  // namespace kvtest
