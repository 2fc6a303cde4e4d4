// Temporary application folders and whole-file helpers for the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace kvtest {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TTempFolder {
public:
    TTempFolder()
    {
        char tmpl[] = "/tmp/kvshellXXXXXX";
        const char* p = mkdtemp(tmpl);
        EXPECT_NE(p, nullptr);
        path_ = p ? std::string(p) + "/" : std::string("/tmp/");
    }
    ~TTempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // The folder with a trailing "/".
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& Path, const std::string& Text)
{
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    std::ofstream f(Path, std::ios::binary);
    f << Text;
}

// The names of the entries of a folder.
inline std::set<std::string> FileNamesIn(const std::string& Folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder))
        names.insert(e.path().filename().string());
    return names;
}

inline std::string ReadFile(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace kvtest
