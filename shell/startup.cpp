// What start-up decides before any window: the command line, the language, the one instance.
#include "shell/startup.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/sysutils.h"
#include "services/mvsysutils.h"

namespace kv {

namespace {

// Turns the parameters and environment into start-up choices, and lets a later start pass its
// files to the running instance. Command-line paths are made absolute first, because the receiving
// process may have another working folder and ParseHandOverText drops relative lines.
// InstanceFolder and InstanceName give the parts of a place two starts can both compute, and
// TInstanceLock decides which of them is the instance. On the sending side BuildHandOverText makes
// the text that SendHandOver frames and delivers; the receiving side undoes this with
// UnframeHandOver, then ParseHandOverText.
bool IsSwitch(const std::string& P, int& Language)
{
    if (P == "/english" || P == "--english") {
        Language = 0;
        return true;
    }
    if (P == "/japanese" || P == "--japanese") {
        Language = 1;
        return true;
    }
    return false;
}

}  // namespace

// Works on the text alone, so the path need not exist. A ".." with nothing left to remove is
// dropped: "/a/../../b" gives "/b". An empty Path gives Folder itself, folded.
std::string AbsolutePath(const std::string& Path, const std::string& Folder)
{
    std::string full = !Path.empty() && Path[0] == '/' ? Path : Folder + (Folder.empty() || Folder.back() == '/' ? "" : "/") + Path;
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound includes full.size() so that the last part, which has no slash after it, ends the
    // loop through j + 1.
    while (i <= full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos)
            j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string r;
    for (const std::string& p : parts)
        r += "/" + p;
    return r.empty() ? "/" : r;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& Params, const std::string& StartFolder)
{
    TCommandLine c;
    bool switches = true;
    for (size_t i = 0; i < Params.size(); ++i) {
        const std::string& p = Params[i];
        if (switches) {
            if (p == "--") {
                switches = false;
                continue;
            }
            if (IsSwitch(p, c.Language))
                continue;
            // Any parameter that begins with "-c" lands here, so a file with such a name must come
            // after "--". The first script wins; a later "-c" leaves ScriptFile as it is.
            if (p.size() >= 2 && p[0] == '-' && p[1] == 'c') {
                if (!c.HasScript) {
                    c.HasScript = true;
                    if (p.size() > 2)
                        c.ScriptFile = p.substr(2);
                    else if (i + 1 < Params.size())
                        c.ScriptFile = Params[++i];
                }
                continue;
            }
        }
        if (!p.empty())
            c.Files.push_back(AbsolutePath(p, StartFolder));
    }
    return c;
}

int ChooseLanguage(int CommandLineLanguage, int SettingLang, bool SystemJapanese)
{
    if (CommandLineLanguage >= 0)
        return CommandLineLanguage;
    if (SettingLang < 0 && SystemJapanese)
        return 1;
    return SettingLang > 0 ? SettingLang : 0;
}

bool IsJapaneseLocaleName(std::string_view Name)
{
    // The character after "ja" must end the language part, so "ja_JP.UTF-8" matches while a longer
    // code such as "jav" does not.
    return Name.size() >= 2 && Name.substr(0, 2) == "ja" && (Name.size() == 2 || Name[2] == '_' || Name[2] == '.' || Name[2] == '@');
}

bool SystemLocaleIsJapanese()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable with a value settles the answer: LC_ALL=C gives false even when LANG
        // is ja_JP.UTF-8.
        if (v && *v)
            return IsJapaneseLocaleName(v);
    }
    return false;
}

void InitMainBlock(const std::string& Version)
{
    MbCodePage = 0;
    AppFileVersion = Version;
}

// ---- Single instance ----

namespace {

// A folder of this user, not a link, that nobody else may enter.
bool IsPrivateFolder(const std::string& Path)
{
    struct stat st {};
    // lstat looks at the link itself rather than its target, so a link to a folder fails the
    // S_ISDIR test.
    if (lstat(Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

std::string WithSlash(std::string Path)
{
    if (Path.empty() || Path.back() != '/')
        Path += '/';
    return Path;
}

// The name must come out the same in separate processes, so the hash depends on nothing but the
// bytes. They are taken as unsigned char, since a sign-extended byte above 0x7F would flip the
// upper bits of h.
uint64_t Fnv1a(std::string_view Text)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : Text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace

std::string InstanceFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && IsPrivateFolder(runtime))
        return WithSlash(runtime);
    const std::string own = "/tmp/korvelle-" + std::to_string(getuid());
    // EEXIST is accepted because a previous start may have made the folder; the check below then
    // decides whether what lies there may be used.
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(own) ? own + "/" : std::string();
}

std::string InstanceName(const std::string& AppFolder)
{
    return Format("korvelle-%u-%016llx", static_cast<unsigned>(getuid()),
                  static_cast<unsigned long long>(Fnv1a(AppFolder)));
}

TInstanceLock::~TInstanceLock() { Release(); }

// Releases a lock this object already holds before trying, so a failed call leaves it holding
// none. The lock, not the file's existence, is the marker: the file stays behind after Release and
// does no harm to the next start.
bool TInstanceLock::Acquire(const std::string& LockFile)
{
    Release();
    error_.clear();
    // O_CLOEXEC matters because an flock lives as long as any descriptor of the same open file: a
    // program started from here would otherwise inherit it and keep the lock after this process
    // ends. O_NOFOLLOW makes the open fail on a link.
    const int fd = open(LockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another holder, which callers recognise by the empty error text. The
        // reason is copied before close, which may change errno.
        if (errno != EWOULDBLOCK)
            error_ = std::strerror(errno);
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void TInstanceLock::Release()
{
    if (fd_ >= 0) {
        close(fd_);  // closing drops the lock
        fd_ = -1;
    }
}

std::string BuildHandOverText(const std::vector<std::string>& Files, std::vector<std::string>& Dropped)
{
    Dropped.clear();
    std::string text;
    for (const std::string& f : Files) {
        // Counts the CR LF that precedes each file but the first. With 65530 bytes in text, a
        // 4-byte path adds 6 and just fits 65536; a 5-byte one is dropped, yet a shorter path
        // later in the list may still get in.
        const size_t add = f.size() + (text.empty() ? 0 : 2);
        if (f.empty() || text.size() + add > MaxHandOverBytes) {
            Dropped.push_back(f);
            continue;
        }
        if (!text.empty())
            text += "\r\n";
        text += f;
    }
    return text;
}

std::vector<std::string> ParseHandOverText(std::string_view Text)
{
    if (Text.size() > MaxHandOverBytes)
        Text = Text.substr(0, MaxHandOverBytes);
    const size_t nul = Text.find('\0');
    if (nul != std::string_view::npos)
        Text = Text.substr(0, nul);
    std::vector<std::string> files;
    size_t i = 0;
    while (i < Text.size()) {
        size_t j = Text.find('\n', i);
        if (j == std::string_view::npos)
            j = Text.size();
        std::string_view line = Text.substr(i, j - i);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        i = j + 1;
        if (line.empty() || line[0] != '/')
            continue;
        bool control = false;
        // Reading the bytes as unsigned keeps UTF-8 bytes of 0x80 and above from counting as
        // control characters.
        for (unsigned char c : line)
            control = control || c < 0x20 || c == 0x7F;
        if (!control)
            files.emplace_back(line);
    }
    return files;
}

std::string FrameHandOver(const std::string& Text)
{
    const uint32_t n = static_cast<uint32_t>(Text.size());
    std::string frame;
    // Lowest byte first, whatever the machine's byte order: a length of 258 goes out as 02 01 00
    // 00.
    for (int k = 0; k < 4; ++k)
        frame += static_cast<char>((n >> (8 * k)) & 0xFF);
    return frame + Text;
}

// Meant to be called again as bytes arrive; Text is set only when the result is 1. Bytes after the
// announced length are ignored.
int UnframeHandOver(std::string_view Received, std::string& Text)
{
    if (Received.size() < 4)
        return 0;
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k)
        n |= static_cast<uint32_t>(static_cast<unsigned char>(Received[size_t(k)])) << (8 * k);
    // Tested before waiting for the text, so an oversized length is refused after four bytes
    // instead of making the receiver collect it.
    if (n > MaxHandOverBytes)
        return -1;
    if (Received.size() < 4 + size_t(n))
        return 0;
    Text.assign(Received.substr(4, n));
    return 1;
}

bool SendHandOver(const std::string& SocketPath, const std::string& Text, int TimeoutMs)
{
    sockaddr_un addr {};
    // sun_path must also hold the closing NUL, hence >=; the copy below takes size() + 1 bytes.
    if (SocketPath.size() >= sizeof(addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // One deadline covers sending and the answer together; each wait gets only the time still
    // left, also when a signal interrupts poll and it starts again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        return ms > 0 ? static_cast<int>(ms) : 0;
    };
    auto wait = [&](short events) {
        pollfd p {fd, events, 0};
        int r;
        do {
            r = poll(&p, 1, left());
        } while (r < 0 && errno == EINTR);
        return r > 0 && (p.revents & events);
    };
    bool ok = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 || errno == EINPROGRESS || errno == EAGAIN) {
        const std::string frame = FrameHandOver(Text);
        size_t sent = 0;
        ok = true;
        while (ok && sent < frame.size()) {
            // The socket does not block, so send may take just part of the frame; sent marks where
            // to go on. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
            // that would end the process.
            const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                ok = wait(POLLOUT);
            else
                ok = false;
        }
        char ack = 0;
        // A completed send only shows that the system took the bytes. The one-byte answer shows
        // that the other side has read them; a peer that closes without answering makes recv
        // return 0, hence false.
        ok = ok && wait(POLLIN) && recv(fd, &ack, 1, 0) == 1 && ack == HandOverAck;
    }
    close(fd);
    return ok;
}

}  // namespace kv
