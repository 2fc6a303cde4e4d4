// Temporary application folders and whole-file helpers for the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "shell/programfiles.h"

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

// Puts the program (every executable of kv::ProgramFiles, from the folder of Launcher) into
// Folder, hard-linked where the file system allows it: the program is large, and a copy per
// test fills /tmp quickly when test runs are stopped before their clean-up.
inline void PlaceProgram(const std::string& Launcher, const std::string& Folder)
{
    namespace fs = std::filesystem;
    for (const char* name : kv::ProgramFiles) {
        const fs::path from = fs::path(Launcher).parent_path() / name;
        const fs::path to = fs::path(Folder) / name;
        std::error_code linkError;
        fs::create_hard_link(from, to, linkError);
        if (linkError) {
            fs::copy_file(from, to);
            fs::permissions(to, fs::perms::owner_all);
        }
    }
}

}  // namespace kvtest
