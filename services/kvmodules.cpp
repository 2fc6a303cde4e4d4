// The folders beside the executable, one-key settings access, the text tool's style and screen scaling.
#include "services/kvmodules.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <set>

#include "platform/fontengine.h"
#include "platform/inifiles.h"
#include "platform/pascal.h"
#include "services/kvheader.h"
#include "platform/asciicase.h"

namespace kv {

// ---- Folders ----

namespace {

// Finds the program's folder and builds on it the configuration folder, a work folder per process
// and the access to the settings file; screen scaling and font name lists are kept here too.
// InitFolders has to run before the settings functions and CleanupWorkFolders, because it fills
// the ConfigDir and WorkDir they use. A work folder counts as in use while its instance holds an
// flock on the lock file through WorkLockFd, and another instance cleans the folder only if it can
// take that lock. Reads of settings fall back to the caller's default when the file cannot be
// read, while writes let the error through.
constexpr const char* LockFileName = ".lock";

std::string& AppFolderRef()
{
    static std::string folder = [] {
        char buf[PATH_MAX + 1];
        // readlink adds no terminating zero, so the string is built from the returned length.
        // Cutting after the last slash keeps the slash: "/opt/app/prog" gives "/opt/app/".
        ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
        std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./korvelle");
        return exe.substr(0, exe.rfind('/') + 1);
    }();
    return folder;
}

std::string WithSlash(std::string Path)
{
    if (Path.empty() || Path.back() != '/')
        Path += '/';
    return Path;
}

// A probe file can be created and removed in the folder.
bool CanWriteInto(const std::string& Folder)
{
    // The process id in the name keeps two instances probing the same folder from removing each
    // other's file.
    std::string probe = WithSlash(Folder) + ".probe" + std::to_string(getpid());
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    close(fd);
    return unlink(probe.c_str()) == 0;
}

int WorkLockFd = -1;

bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

// "work_" followed by one or more hexadecimal digits.
bool IsWorkFolderName(const std::string& Name)
{
    if (Name.size() <= 5 || Name.compare(0, 5, "work_") != 0)
        return false;
    return std::all_of(Name.begin() + 5, Name.end(), IsHexDigit);
}

// Full paths of every entry of a folder.
std::vector<std::string> FolderEntries(const std::string& Folder)
{
    std::vector<std::string> r;
    GetFileList(Folder, faAnyFile | faDirectory, true, false, false, false, r, true);
    return r;
}

bool HasUndExtension(const std::string& Name)
{
    if (Name.size() < 4)
        return false;
    return LowerAsciiText(std::string_view(Name).substr(Name.size() - 4)) == ".und";
}

// Removes a work folder when nothing but its lock file is left in it.
void RemoveIfOnlyLock(const std::string& Folder)
{
    const std::string lock = WithSlash(Folder) + LockFileName;
    std::vector<std::string> left = FolderEntries(Folder);
    // The lock file goes only when it is the sole entry, so a folder with files left keeps the
    // mark that later cleaning looks for. rmdir needs no check of its own, as it refuses a folder
    // that still holds anything.
    if (left.size() == 1 && left[0] == lock)
        unlink(lock.c_str());
    rmdir(Folder.c_str());
}

void CleanupDeadWorkFolder(const std::string& Folder)
{
    int fd = open((WithSlash(Folder) + LockFileName).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;  // not made by an instance, or one that is still setting it up
    // LOCK_NB makes the call return at once instead of waiting for a running instance. When the
    // lock is taken, fd stays open until after the removal, so it is held during the whole
    // cleaning.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;  // its instance still runs
    }
    const time_t dayAgo = time(nullptr) - 24 * 60 * 60;
    std::vector<std::string> files;
    GetFileList(Folder, faAnyFile, true, false, false, false, files, true);
    for (const std::string& path : files) {
        struct stat st {};
        if (HasUndExtension(path) && stat(path.c_str(), &st) == 0 && st.st_mtime <= dayAgo)
            unlink(path.c_str());
    }
    RemoveIfOnlyLock(Folder);
    close(fd);
}

}  // namespace

const std::string& AppFolder() { return AppFolderRef(); }

// Has to come before InitFolders: ConfigDir and WorkDir are computed there and do not follow a
// later change.
void SetAppFolder(const std::string& Folder) { AppFolderRef() = WithSlash(Folder); }

std::string ConfigDir;
std::string WorkDir;
bool InstanceMutexHeld = false;

std::string LangFolder() { return AppFolder() + "lang"; }

bool IsProtectedFolder(const std::string& Path)
{
    char buf[PATH_MAX + 1];
    // Links and ".." are resolved first, so a link that leads into /usr is recognised. A path that
    // realpath cannot resolve is judged as written.
    std::string p = realpath(Path.c_str(), buf) ? std::string(buf) : Path;
    std::vector<std::string> parts;
    for (size_t i = 0; i < p.size();) {
        size_t next = p.find('/', i);
        if (next == std::string::npos)
            next = p.size();
        if (next > i)
            parts.push_back(p.substr(i, next - i));
        i = next + 1;
    }
    if (parts.empty())
        return true;  // the root itself
    const std::string& top = parts[0];
    if (top == "usr" || top == "bin" || top == "sbin" || top == "etc" || top == "boot" || top == "snap" ||
        top.compare(0, 3, "lib") == 0)
        return true;
    return top == "nix" && parts.size() >= 2 && parts[1] == "store";
}

void InitFolders(bool WithWorkFolder)
{
    const std::string& app = AppFolder();
    if (IsProtectedFolder(app))
        throw EProtectedFolder(ProtectedFolderMessage);
    std::string config = app + "config/";
    if (!ForceDirectories(config) || !CanWriteInto(config))
        throw EProtectedFolder(ProtectedFolderMessage);
    // Set only after the probe file could be written, so a refused start leaves ConfigDir as it
    // was.
    ConfigDir = config;
    if (!WithWorkFolder)
        return;
    WorkDir = app + Format("work_%X/", static_cast<unsigned>(getpid()));
    try {
        ForcePrivateFolder(WorkDir);
    } catch (const EWriteError&) {
        // The undo steps that need the folder raise their own error when they write.
    }
    if (WorkLockFd >= 0)
        close(WorkLockFd);
    // The descriptor is kept open because the lock lasts only as long as it does; the system drops
    // it when the process ends, even after a crash. O_CLOEXEC keeps a program started from here
    // from inheriting the descriptor and holding the lock longer.
    WorkLockFd = open((WorkDir + LockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (WorkLockFd >= 0)
        flock(WorkLockFd, LOCK_EX | LOCK_NB);
}

void CleanupWorkFolders()
{
    if (WorkDir.empty())
        return;
    // The listing below returns folders without a trailing slash, so it is cut here too; otherwise
    // the comparison in the loop would not recognise this instance's own folder.
    std::string own = WorkDir.substr(0, WorkDir.size() - 1);
    RemoveIfOnlyLock(own);
    if (WorkLockFd >= 0) {
        close(WorkLockFd);
        WorkLockFd = -1;
    }
    // Only the holder of the single-instance lock goes on to clean the folders of others; every
    // instance with a work folder has dealt with its own above.
    if (!InstanceMutexHeld)
        return;
    std::vector<std::string> folders;
    GetFileList(own.substr(0, own.rfind('/') + 1), faDirectory, false, false, false, false, folders, true);
    for (const std::string& path : folders)
        if (path != own && IsWorkFolderName(path.substr(path.rfind('/') + 1)))
            CleanupDeadWorkFolder(path);
}

// ---- Links ----

std::string GetShortcutTarget(const std::string& FileName)
{
    struct stat st {};
    // lstat examines the link itself. stat would follow it, and S_ISLNK would never hold.
    if (lstat(FileName.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::string();
    char buf[PATH_MAX + 1];
    return realpath(FileName.c_str(), buf) ? std::string(buf) : std::string();
}

std::string ResolveShellLink(const std::string& FileName) { return GetShortcutTarget(FileName); }

// ---- One-key access to "setting.ini" ----

namespace {

std::string SettingFile() { return ConfigDir + "setting.ini"; }

// The settings file, or an empty object when it cannot be read.
TMemIniFile OpenSettingFile()
{
    try {
        return TMemIniFile(SettingFile());
    } catch (const Exception&) {
        return TMemIniFile();
    }
}

// A file that exists but cannot be read is never written over.
void WriteSetting(const std::function<void(TMemIniFile&)>& Write)
{
    // An exception from this constructor has to pass through. Falling back to an empty object, as
    // OpenSettingFile does, would save the one new key and drop all others.
    TMemIniFile ini(SettingFile());
    Write(ini);
    ini.UpdateFile();
}

}  // namespace

std::string ReadSettingString(const std::string& Section, const std::string& Key, const std::string& Default)
{
    return OpenSettingFile().ReadString(Section, Key, Default);
}

bool ReadSettingBool(const std::string& Section, const std::string& Key, bool Default)
{
    return OpenSettingFile().ReadBool(Section, Key, Default);
}

void WriteSettingString(const std::string& Section, const std::string& Key, const std::string& Value)
{
    WriteSetting([&](TMemIniFile& Ini) { Ini.WriteString(Section, Key, Value); });
}

void WriteSettingInteger(const std::string& Section, const std::string& Key, int Value)
{
    WriteSetting([&](TMemIniFile& Ini) { Ini.WriteInteger(Section, Key, Value); });
}

void WriteSettingBool(const std::string& Section, const std::string& Key, bool Value)
{
    WriteSetting([&](TMemIniFile& Ini) { Ini.WriteBool(Section, Key, Value); });
}

TTextToolFont DefaultTextToolFont()
{
    TTextToolFont f;
    f.Name = "System";
    f.Height = 20;
    f.Style = TFontStyles::None;
    f.Border = 0;
    f.Antialias = false;
    f.Pitch = 0;
    f.LineSpace = 0;
    f.Align = 0;
    return f;
}

TTextToolFont TextToolFont = DefaultTextToolFont();

int ScreenPixelsPerInch = 96;

int ScaleByDpi(int Value)
{
    if (ScreenPixelsPerInch == 96)
        return Value;
    // The cast makes the product long double, so a large Value cannot overflow int before the
    // division. At 144 pixels per inch, 20 gives 30.
    return int(Round((long double)Value * ScreenPixelsPerInch / 96.0L));
}

void GetFontNames(std::vector<std::string>& List, bool Sorted, bool WithVertical)
{
    std::vector<std::string> names;
    FontEngine().GetFamilyNames(names);
    if (!WithVertical)
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& N) { return !N.empty() && N[0] == '@'; }),
                    names.end());
    if (Sorted) {
        // unique compares neighbours only and so needs the sorted order. The stable sort leaves
        // "Arial" and "ARIAL" in the engine's order, so the spelling listed first is the one kept.
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& A, const std::string& B) { return CompareTextAscii(A, B) < 0; });
        names.erase(std::unique(names.begin(), names.end(),
                                [](const std::string& A, const std::string& B) { return CompareTextAscii(A, B) == 0; }),
                    names.end());
    } else {
        // Fontconfig lists a family once for every set of names its faces carry, so the
        // same first name comes back several times: each name is kept where it first occurs.
        std::set<std::string> seen;
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const std::string& N) {
                                       // insert tells through second whether the lower-case name
                                       // was new, so a later spelling that differs only in case is
                                       // dropped.
                                       return !seen.insert(LowerAsciiText(N)).second;
                                   }),
                    names.end());
    }
    List = std::move(names);
}

const std::vector<std::string>& TrueTypeFontNames()
{
    static std::vector<std::string> Names;
    static std::once_flag Once;
    // call_once lets several threads ask at the same moment while one fills the list. Names is not
    // changed afterwards, so the returned reference stays valid, but fonts installed later do not
    // appear.
    std::call_once(Once, [] { GetFontNames(Names, true, true); });
    return Names;
}

}  // namespace kv
