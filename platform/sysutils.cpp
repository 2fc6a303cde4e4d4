// The exception hierarchy, the formatting helpers, and files and folders.
#include "platform/sysutils.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace kv {

int64_t MemoryCapacity()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    // The totals are counts of mem_unit bytes; each factor is widened first so the product is
    // formed in 64 bits.
    return (int64_t(info.totalram) + int64_t(info.totalswap)) * int64_t(info.mem_unit);
}

// Formats twice: the first pass only measures, the second writes. The measuring pass uses up its
// va_list, hence the copy. If measuring fails, the bare format string is returned.
std::string FormatV(const char* fmt, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0)
        return fmt;
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string Format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatV(fmt, ap);
    va_end(ap);
    return s;
}

// Any character after the digits, a trailing blank included, makes the parse fail, and out is
// written only on success.
bool TryStrToInt(std::string_view s, int& out)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Refuses text with no digits left: "", "-", "$" or "0x".
    if (i >= s.size())
        return false;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0'
              : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
        if (d < 0)
            return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Checked after every digit, so v stays within 32 bits and the next multiplication cannot
        // overflow 64 bits.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (base == 10) {
        // The negative side reaches one further, so "-2147483648" is accepted and "2147483648" is
        // not.
        if (v > (neg ? 2147483648ull : 2147483647ull))
            return false;
        out = neg ? static_cast<int>(-static_cast<int64_t>(v)) : static_cast<int>(v);
    } else {
        // Hexadecimal is a bit pattern: "$FFFFFFFF" gives -1, and "-$FFFFFFFF" gives 1.
        int32_t w = static_cast<int32_t>(static_cast<uint32_t>(v));
        out = neg ? static_cast<int>(-static_cast<int64_t>(w)) : w;
    }
    return true;
}

void RaiseOutOfMemory() { throw EOutOfMemory("Out of memory"); }

void RaiseLastOSError()
{
    // Saved first, since the calls that build the message may change errno.
    int e = errno;
    throw EOSError(Format("System Error.  Code: %d.\n%s", e, std::strerror(e)));
}

}  // namespace kv

namespace kv {

std::string_view TrimBlanks(std::string_view S)
{
    size_t b = 0, e = S.size();
    // Without the cast, bytes of 0x80 and up would be negative where char is signed, and UTF-8
    // text would be trimmed away.
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ')
        --e;
    return S.substr(b, e - b);
}

std::string ExtractFileExt(std::string_view FileName)
{
    const size_t dot = FileName.rfind('.');
    const size_t slash = FileName.rfind('/');
    // A dot before the last slash belongs to a folder: "a.d/file" has no extension. A leading dot
    // does count, so ".profile" is returned whole.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return std::string(FileName.substr(dot));
}

std::string ExtractFileName(std::string_view FileName)
{
    const size_t slash = FileName.rfind('/');
    return std::string(slash == std::string_view::npos ? FileName : FileName.substr(slash + 1));
}

bool FileNameHoldsNul(std::string_view FileName) { return FileName.find('\0') != std::string_view::npos; }

void CheckFileName(std::string_view FileName)
{
    if (!FileNameHoldsNul(FileName))
        return;
    std::string shown;
    // Each NUL is spelled out as \0, because "%s" would end the name at the first one.
    for (char c : FileName)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw EFOpenError(Format("Cannot use the file name \"%s\": it holds a NUL byte.", shown.c_str()));
}

// Tries each prefix in turn: "/a/b" makes "/a", then "/a/b". The results of mkdir are ignored, as
// it also fails for folders that exist; the closing stat, which follows links, decides.
bool ForceDirectories(const std::string& Path)
{
    std::string p;
    size_t i = 0;
    while (i < Path.size()) {
        size_t next = Path.find('/', i + 1);
        p = Path.substr(0, next == std::string::npos ? Path.size() : next);
        if (!p.empty() && p != "/")
            ::mkdir(p.c_str(), 0777);
        if (next == std::string::npos)
            break;
        i = next;
    }
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ForcePrivateFolder(const std::string& Folder)
{
    std::string folder = Folder;
    // With a trailing slash, lstat below would follow a link instead of seeing the link itself. A
    // lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string path;
    size_t from = 0;
    while (from <= folder.size()) {
        size_t slash = folder.find('/', from);
        if (slash == std::string::npos)
            slash = folder.size();
        path = folder.substr(0, slash);
        from = slash + 1;
        // The part before a leading slash is empty and names no folder.
        if (path.empty())
            continue;
        // EEXIST lets existing parents pass with their rights unchanged; only the last folder is
        // checked below.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw EWriteError(Format("Cannot create folder \"%s\". %s", path.c_str(), std::strerror(errno)));
    }
    struct stat st {};
    // lstat does not follow a link in the last part, so a link to a folder fails S_ISDIR. This
    // stands before chmod, which would follow it.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw EWriteError(Format("Cannot create folder \"%s\".", folder.c_str()));
    // Drops group and other rights and keeps the owner's as they are: 0755 becomes 0700, 0555
    // becomes 0500.
    if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), st.st_mode & 0700) != 0)
        throw EWriteError(Format("Cannot create folder \"%s\". %s", folder.c_str(), std::strerror(errno)));
}

}  // namespace kv
