// Shared settings and services of the program: the folders beside the executable, one-key access
// to "setting.ini", the text tool's style, screen scaling and the list of the screen's scalable
// ("TrueType") fonts. The settings hold their built-in defaults until the settings file is read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sysutils.h"
#include "raster/dibfont.h"

namespace kv {

// ---- Folders ----

// The refusal to run where the configuration cannot be written.
KV_EXCEPTION(EProtectedFolder, Exception);
constexpr const char* ProtectedFolderMessage = "Cannot write configuration file";

// The executable's folder with a trailing "/" (found once through /proc/self/exe); SetAppFolder
// puts another folder in its place (tests, tools that run beside another tree).
const std::string& AppFolder();
void SetAppFolder(const std::string& Folder);

// AppFolder() + "config/".
extern std::string ConfigDir;
// AppFolder() + "work_%X/" of the process id; empty when no work folder was asked for.
extern std::string WorkDir;
// The language files' folder: AppFolder() + "lang".
std::string LangFolder();

// True for a folder inside a system folder of the platform: /usr, /bin, /sbin, /lib*, /etc,
// /boot, /snap or /nix/store, compared by whole path components.
bool IsProtectedFolder(const std::string& Path);
// Sets ConfigDir and creates it, then, WithWorkFolder, sets WorkDir, creates it and locks it
// for the life of the instance. Raises EProtectedFolder (ProtectedFolderMessage) when the
// executable lies in a protected folder or config/ cannot be written; nothing is created then.
void InitFolders(bool WithWorkFolder);
// Set by the start-up code when this instance owns the single-instance lock.
extern bool InstanceMutexHeld;
// At exit: removes this instance's work folder when it holds nothing but its lock; then, when
// InstanceMutexHeld, deletes ".und" files (any letter case) at least a day old in every other
// "work_" + hexadecimal folder beside the executable whose lock can be taken (the instance that
// made it has ended) and removes such a folder when it is empty. Never fails.
void CleanupWorkFolders();

// ---- Links ----

// The target of a dropped link file: for a symbolic link, the full path of what it finally
// points at; empty for anything else or a dangling link.
std::string GetShortcutTarget(const std::string& FileName);
// The same for the batch dialog's file lists.
std::string ResolveShellLink(const std::string& FileName);

// ---- One-key access to ConfigDir + "setting.ini" ----

std::string ReadSettingString(const std::string& Section, const std::string& Key, const std::string& Default);
bool ReadSettingBool(const std::string& Section, const std::string& Key, bool Default);
// Each write updates the file at once; raises EWriteError when it cannot be written.
void WriteSettingString(const std::string& Section, const std::string& Key, const std::string& Value);
void WriteSettingInteger(const std::string& Section, const std::string& Key, int Value);
void WriteSettingBool(const std::string& Section, const std::string& Key, bool Value);

// The text tool's style (section "Font" of the settings) and its three further values.
struct TTextToolFont : TDIBFont {
    int32_t Pitch = 0;      // extra character spacing
    int32_t LineSpace = 0;  // extra line spacing
    uint8_t Align = 0;      // 0 left, 1 right, 2 centre
};

// Built-in: "System", height 20, no style, no border, no antialiasing, pitch, line spacing
// and alignment 0.
TTextToolFont DefaultTextToolFont();
extern TTextToolFont TextToolFont;

// The screen's horizontal pixels per inch.
extern int ScreenPixelsPerInch;
// Value x ScreenPixelsPerInch / 96, rounded to the nearest integer, halves to even.
int ScaleByDpi(int Value);

// Replaces List with the names of the screen's scalable fonts, each once (names equal but
// for letter case count as one); sorted without regard to case when Sorted, else in the
// engine's order; names beginning with "@" (vertical fonts) only WithVertical.
void GetFontNames(std::vector<std::string>& List, bool Sorted, bool WithVertical);

// The scalable font names (sorted, vertical fonts included), collected once on first use;
// handed to every text drawing of text layers.
const std::vector<std::string>& TrueTypeFontNames();

}  // namespace kv
