// A full disk for the tests of file saving: while a TDiskFull lives, a write that takes a
// file of this process past Bytes fails with EFBIG, as one on a full disk fails with ENOSPC.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

class TDiskFull {
public:
    explicit TDiskFull(uint64_t Bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = Bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~TDiskFull()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    TDiskFull(const TDiskFull&) = delete;
    TDiskFull& operator=(const TDiskFull&) = delete;

    // The shell prefix that runs a command with the same limit.
    static std::string Shell(uint64_t Bytes) { return "trap '' XFSZ; ulimit -f " + std::to_string(Bytes / 512) + "; "; }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
};

// The names of the files in Folder.
inline std::vector<std::string> FileNames(const std::string& Folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kvtest
