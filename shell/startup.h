// What the start of the program decides before any window exists: the command line, the
// language, and whether this process is the one instance or hands its files to it.
//
// The single instance: a non-blocking flock on a lock file stands for the instance marker;
// the running instance listens on a local socket beside it. Both lie in a folder only the user
// can reach ($XDG_RUNTIME_DIR, else a 0700 folder of our own under /tmp) and are named from
// the user and the executable's folder, so two installations never meet. A hand-over is the
// files as absolute paths joined by CR LF, at most MaxHandOverBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The command line as the program reads it. Only "-c" starts a script ("-cFILE" or
// "-c FILE"), since every absolute path starts with "/"; "/english", "/japanese", "--english"
// and "--japanese" are exact switches (the last one wins); "--" ends the switches; every other
// parameter is a file.
struct TCommandLine {
    int Language = -1;          // -1 none, 0 English, 1 Japanese
    bool HasScript = false;
    std::string ScriptFile;     // as given (may be empty)
    std::vector<std::string> Files;  // resolved against the starting folder
};

TCommandLine ParseCommandLine(const std::vector<std::string>& Params, const std::string& StartFolder);

// Path made absolute against Folder (no link resolution); "." and ".." parts folded.
std::string AbsolutePath(const std::string& Path, const std::string& Folder);

// The language to load: the switch when 0 or more; else 1 when the setting is negative and the
// system locale is Japanese; else the larger of 0 and the setting.
int ChooseLanguage(int CommandLineLanguage, int SettingLang, bool SystemJapanese);
// A locale name ("ja_JP.UTF-8", "ja", "C") names Japanese.
bool IsJapaneseLocaleName(std::string_view Name);
// The locale of the messages: LC_ALL, else LC_MESSAGES, else LANG (the first that is set and
// not empty) names Japanese.
bool SystemLocaleIsJapanese();

// The main block's first step: the character functions work in the system's code page, and the
// program's version text is Version.
void InitMainBlock(const std::string& Version);

// ---- Single instance ----

constexpr size_t MaxHandOverBytes = 64 * 1024;
// How long either side waits for the other.
constexpr int HandOverTimeoutMs = 2000;

// The folder of the lock and the socket, with a trailing "/": $XDG_RUNTIME_DIR when it is a
// folder of this user that nobody else can enter, else /tmp/korvelle-<uid>/ (made 0700 when
// missing, refused when it is a link, another user's, or open to others). Empty when there is
// no such folder; the program then runs without the single-instance rule.
std::string InstanceFolder();
// "korvelle-<uid>-<hash of the executable's folder>".
std::string InstanceName(const std::string& AppFolder);

// The instance marker: held while this object lives and Acquire succeeded.
class TInstanceLock {
public:
    TInstanceLock() = default;
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Takes the lock without waiting; false when another process holds it or the file cannot
    // be opened or locked (a link in its place, say); GetError then tells the system's reason,
    // and is empty when another process holds the lock.
    bool Acquire(const std::string& LockFile);
    void Release();
    bool Held() const { return fd_ >= 0; }
    const std::string& GetError() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// The hand-over text: the files joined by CR LF. Files that would take it past
// MaxHandOverBytes are left out (whole lines only) and listed in Dropped.
std::string BuildHandOverText(const std::vector<std::string>& Files, std::vector<std::string>& Dropped);
// The files the receiver opens: each line (CR LF or LF) that is an absolute path, in order; the
// receiver reports those that name no file. Lines that are relative, empty or hold control
// characters are left out; no line is ever taken as a switch or a script. The text ends at a
// NUL, and text beyond MaxHandOverBytes is ignored.
std::vector<std::string> ParseHandOverText(std::string_view Text);

// The frame of a hand-over on the socket: a 4-byte little-endian length, then the text; the
// receiver answers one byte, HandOverAck, once it has the whole text.
constexpr char HandOverAck = 'K';
std::string FrameHandOver(const std::string& Text);
// Reads a frame from the bytes received so far: 1 complete (Text set), 0 more bytes needed,
// -1 a length past MaxHandOverBytes.
int UnframeHandOver(std::string_view Received, std::string& Text);

// The second start's side: connects to the socket, sends the framed text and waits for the
// answer, all within TimeoutMs; false when nobody listens or answers in time.
bool SendHandOver(const std::string& SocketPath, const std::string& Text, int TimeoutMs);

}  // namespace kv
