// Shell commands for the tests that run rastertool and ImageMagick: raw output with the exit
// status, trimmed output with failures marked, a scratch folder and a check for commands.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace kvtest {

// Runs Command through the shell; returns its standard output as it is and sets Status to
// the exit status (-1 when the command could not be started or did not exit).
inline std::string RunCommand(const std::string& Command, int* Status = nullptr)
{
    std::string out;
    if (Status)
        *Status = -1;
    FILE* p = popen(Command.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    const int status = pclose(p);
    if (Status)
        *Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The output of Command without its trailing line ends; "failed: " and the output when the
// command did not exit with 0.
inline std::string Shell(const std::string& Command)
{
    int status = -1;
    std::string out = RunCommand(Command, &status);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (status != 0)
        return "failed: " + out;
    return out;
}

// S as one shell word (S holds no single quote).
inline std::string Quote(const std::string& S) { return "'" + S + "'"; }

// True when every one of the commands is on the path.
inline bool HaveCommands(std::initializer_list<const char*> Names)
{
    std::string check;
    for (const char* name : Names)
        check += std::string("command -v ") + name + " >/dev/null 2>&1 && ";
    return Shell(check + "echo yes") == "yes";
}

// A new folder korvelle-<Prefix>-XXXXXX in the temporary folder, removed with its contents.
struct TempDir {
    std::filesystem::path Path;

    explicit TempDir(const std::string& Prefix)
    {
        std::string name = (std::filesystem::temp_directory_path() / ("korvelle-" + Prefix + "-XXXXXX")).string();
        if (!mkdtemp(name.data()))
            throw std::runtime_error("cannot create a folder like " + name);
        Path = name;
    }
    ~TempDir() { std::filesystem::remove_all(Path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The full name of a file in the folder.
    std::string File(const std::string& Name) const { return (Path / Name).string(); }
};

}  // namespace kvtest
