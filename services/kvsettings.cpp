// The program's settings: their defaults, LoadSettings and SaveSettings.
#include "services/kvsettings.h"

#include <sys/stat.h>

#include "platform/inifiles.h"
#include "platform/msgbox.h"
#include "services/kvcommands.h"
#include "services/kvmodules.h"
#include "services/langs.h"

namespace kv {

// Keeps the program's settings in global variables and moves them to and from "setting.ini". The
// common and section macro lists are expanded again to define, read, write and reset their
// settings, so one list entry covers all four; the remaining settings are handled by hand in
// ReadAll, WriteAll and ResetSettings, which have to be kept in step. LoadSettings reads the file,
// then runs the caller's function, then gives its warnings. SaveSettings writes the values over
// the existing contents. ConfigDir must be set before either of them runs.
#define KV_DEFINE_SETTING(Type, Name, Default) KV_SETTING_TYPE_##Type Name = Default;
KV_COMMON_SETTINGS(KV_DEFINE_SETTING)
#undef KV_DEFINE_SETTING

#define KV_DEFINE_SECTION_SETTING(Type, Name, Section, Key, Default) KV_SETTING_TYPE_##Type Name = Default;
KV_SECTION_SETTINGS(KV_DEFINE_SECTION_SETTING)
#undef KV_DEFINE_SECTION_SETTING
#define KV_DEFINE_SETTING(Type, Name, Default) KV_SETTING_TYPE_##Type Name = Default;
KV_SPECIAL_SETTINGS(KV_DEFINE_SETTING)
#undef KV_DEFINE_SETTING

std::array<bool, AutoHideBarCount> AutoHide{};
std::array<TRect, AutoHideBarCount> AutoHideRects{};
std::string FillImageText;
std::string FavFolderText;
const std::vector<int32_t> DefaultZoomList = {10,  20,  30,  40,  50,   60,   70,   80,   90,   100,  200,  300, 400,
                                              500, 600, 700, 800, 900, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
std::vector<int32_t> ZoomList = DefaultZoomList;
std::vector<std::string> FileCodeList;

namespace {

constexpr const char* Common = "Common";

// The variable serves as its own default, so a missing key leaves it as it was. The overloads let
// the macro lists choose the conversion by the variable's type.
void ReadValue(const TMemIniFile& Ini, const char* Section, const char* Key, int32_t& V)
{
    V = Ini.ReadInteger(Section, Key, V);
}
void ReadValue(const TMemIniFile& Ini, const char* Section, const char* Key, bool& V)
{
    V = Ini.ReadBool(Section, Key, V);
}
void ReadValue(const TMemIniFile& Ini, const char* Section, const char* Key, std::string& V)
{
    V = Ini.ReadString(Section, Key, V);
}
void ReadValue(const TMemIniFile& Ini, const char* Section, const char* Key, uint8_t& V)
{
    // The cast keeps the low 8 bits, so a stored 300 is read as 44.
    V = static_cast<uint8_t>(Ini.ReadInteger(Section, Key, V));
}
void ReadValue(const TMemIniFile& Ini, const char* Section, const char* Key, uint16_t& V)
{
    V = static_cast<uint16_t>(Ini.ReadInteger(Section, Key, V));
}

void WriteValue(TMemIniFile& Ini, const char* Section, const char* Key, int32_t V) { Ini.WriteInteger(Section, Key, V); }
// Without this overload a bool would be promoted to int and stored through WriteInteger instead of
// WriteBool.
void WriteValue(TMemIniFile& Ini, const char* Section, const char* Key, bool V) { Ini.WriteBool(Section, Key, V); }
void WriteValue(TMemIniFile& Ini, const char* Section, const char* Key, const std::string& V)
{
    Ini.WriteString(Section, Key, V);
}
void WriteValue(TMemIniFile& Ini, const char* Section, const char* Key, uint8_t V) { Ini.WriteInteger(Section, Key, V); }
void WriteValue(TMemIniFile& Ini, const char* Section, const char* Key, uint16_t V) { Ini.WriteInteger(Section, Key, V); }

// Splits a CR LF (or LF) separated text into lines; a last line without an end counts.
std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    // Blank lines are kept as empty strings: "a\r\n\r\nb" gives "a", "" and "b". A line end that
    // closes the text adds no further line.
    while (pos < Text.size()) {
        size_t end = Text.find('\n', pos);
        if (end == std::string::npos)
            end = Text.size();
        std::string line = Text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

std::string Trim(const std::string& S)
{
    // Only spaces are cut; a line that holds a tab does not count as blank.
    size_t b = S.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::string();
    size_t e = S.find_last_not_of(' ');
    return S.substr(b, e - b + 1);
}

std::string Numbered(const char* Prefix, int N) { return Prefix + std::to_string(N); }

void ReadFont(const TMemIniFile& Ini)
{
    const char* s = "Font";
    TTextToolFont& f = TextToolFont;
    f.Name = Ini.ReadString(s, "Name", f.Name);
    f.Height = Ini.ReadInteger(s, "Height", f.Height);
    // The bits are gathered in a fresh value because the loop can only add them; starting from
    // f.Style, a style the file turns off would stay on. f.Style keeps its old value until the
    // loop ends, as it supplies the default for each key.
    TFontStyles style = TFontStyles::None;
    const struct {
        const char* Key;
        TFontStyles Bit;
    } styles[] = {{"Bold", TFontStyles::fsBold}, {"Italic", TFontStyles::fsItalic},
                  {"Underline", TFontStyles::fsUnderline}, {"Strikeout", TFontStyles::fsStrikeOut}};
    for (const auto& st : styles)
        if (Ini.ReadBool(s, st.Key, HasStyle(f.Style, st.Bit)))
            style = style | st.Bit;
    f.Style = style;
    // This key has to match the one in WriteFont letter for letter, or the saved value is not
    // found again.
    f.Border = Ini.ReadInteger(s, "Boder", f.Border);
    f.Antialias = Ini.ReadBool(s, "Antialias", f.Antialias);
    f.Pitch = Ini.ReadInteger(s, "Pitch", f.Pitch);
    f.LineSpace = Ini.ReadInteger(s, "LineSpace", f.LineSpace);
    f.Align = static_cast<uint8_t>(Ini.ReadInteger(s, "Align", f.Align));
}

void WriteFont(TMemIniFile& Ini)
{
    const char* s = "Font";
    const TTextToolFont& f = TextToolFont;
    Ini.WriteString(s, "Name", f.Name);
    Ini.WriteInteger(s, "Height", f.Height);
    Ini.WriteBool(s, "Bold", HasStyle(f.Style, TFontStyles::fsBold));
    Ini.WriteBool(s, "Italic", HasStyle(f.Style, TFontStyles::fsItalic));
    Ini.WriteBool(s, "Underline", HasStyle(f.Style, TFontStyles::fsUnderline));
    Ini.WriteBool(s, "Strikeout", HasStyle(f.Style, TFontStyles::fsStrikeOut));
    Ini.WriteInteger(s, "Boder", f.Border);
    Ini.WriteBool(s, "Antialias", f.Antialias);
    Ini.WriteInteger(s, "Pitch", f.Pitch);
    Ini.WriteInteger(s, "LineSpace", f.LineSpace);
    Ini.WriteInteger(s, "Align", f.Align);
}

void ReadDesensitize(const TMemIniFile& Ini, const char* Section, double& Factor)
{
    // The file holds a yes or no, the program a factor: true gives 0.5 and false 1.0. With the key
    // missing, a factor below 1.0 counts as yes, so 0.8 would come back as 0.5.
    Factor = Ini.ReadBool(Section, "Desensitize", Factor < 1.0) ? 0.5 : 1.0;
}

void ReadAll(const TMemIniFile& Ini)
{
// #Name makes the variable's name the key in the file, so renaming a setting loses the value
// stored under the old name.
#define KV_READ_SETTING(Type, Name, Default) ReadValue(Ini, Common, #Name, Name);
    KV_COMMON_SETTINGS(KV_READ_SETTING)
#undef KV_READ_SETTING

    ExpCsvMultiCheck = Ini.ReadInteger(Common, "ExpCsvMultiCheck", -1);
    // -1 marks a missing key, and the value of "ExpCsvCheck" then stands in. The combo setting
    // below falls back to the same key, so a file with that key alone sets both. A stored negative
    // number is treated as missing too.
    if (ExpCsvMultiCheck < 0)
        ExpCsvMultiCheck = Ini.ReadInteger(Common, "ExpCsvCheck", 0);
    ExpCsvComboCheck = Ini.ReadInteger(Common, "ExpCsvComboCheck", -1);
    if (ExpCsvComboCheck < 0)
        ExpCsvComboCheck = Ini.ReadInteger(Common, "ExpCsvCheck", 0);

    for (int j = 0; j < AutoHideBarCount; ++j) {
        AutoHide[size_t(j)] = Ini.ReadBool(Common, Numbered("AutoHide", j), false);
        TRect& r = AutoHideRects[size_t(j)];
        int top = Ini.ReadInteger(Common, Numbered("AutoHidePosY", j), r.Top);
        int left = Ini.ReadInteger(Common, Numbered("AutoHidePosX", j), r.Left);
        // Only the position is stored. The braces are evaluated before the assignment, so Width
        // and Height still come from the old rectangle, which moves without changing size.
        r = TRect{left, top, left + r.Width(), top + r.Height()};
    }

    // The bindings are unsigned and the file's integers signed. Casting here and back in WriteAll
    // returns the same 32 bits, even with the top bit set.
    for (int d = 0; d < CommandCount; ++d)
        KeyBindings[size_t(d)] = static_cast<uint32_t>(
            Ini.ReadInteger("Keys", Numbered("Key", d), static_cast<int>(KeyBindings[size_t(d)])));
#define KV_READ_SECTION_SETTING(Type, Name, Section, Key, Default) ReadValue(Ini, Section, Key, Name);
    KV_SECTION_SETTINGS(KV_READ_SECTION_SETTING)
#undef KV_READ_SECTION_SETTING

    FillImageText.clear();
    // The first missing or empty number ends the list: File0, File1 and File3 give two names. The
    // separator goes before each name except the first, so the text has no closing line end.
    for (int i = 0;; ++i) {
        std::string name = Ini.ReadString("FillImage", Numbered("File", i), std::string());
        if (name.empty())
            break;
        FillImageText += (i ? "\r\n" : "") + name;
    }

    FavFolderText.clear();
    // Gaps are skipped here, unlike in "FillImage", because MaxFavFolders fixes the range. Each
    // name gets its own line end.
    for (int i = 0; i < MaxFavFolders; ++i) {
        std::string name = Ini.ReadString("FavFolder", Numbered("Folder", i), std::string());
        if (!name.empty())
            FavFolderText += name + "\r\n";
    }

    std::vector<int32_t> zooms;
    for (int i = 0;; ++i) {
        int z = Ini.ReadInteger("Zoom", Numbered("Zoom", i), 0);
        // A missing key reads as 0 and ends the list, and so does a stored value under 10,
        // whatever follows it.
        if (z < 10)
            break;
        zooms.push_back(z);
    }
    // With no usable entry the built-in list is taken, so ZoomList is never empty after a load.
    ZoomList = zooms.empty() ? DefaultZoomList : zooms;

    ReadFont(Ini);

    ReadDesensitize(Ini, "Pen", PenDesensitize);
    ReadDesensitize(Ini, "ColorReplacer", ColorReplacerDesensitize);
}

void WriteAll(TMemIniFile& Ini)
{
#define KV_WRITE_SETTING(Type, Name, Default) WriteValue(Ini, Common, #Name, Name);
    KV_COMMON_SETTINGS(KV_WRITE_SETTING)
#undef KV_WRITE_SETTING

    Ini.WriteInteger(Common, "ExpCsvMultiCheck", ExpCsvMultiCheck);
    Ini.WriteInteger(Common, "ExpCsvComboCheck", ExpCsvComboCheck);
    for (int j = 0; j < AutoHideBarCount; ++j) {
        Ini.WriteBool(Common, Numbered("AutoHide", j), AutoHide[size_t(j)]);
        Ini.WriteInteger(Common, Numbered("AutoHidePosY", j), AutoHideRects[size_t(j)].Top);
        Ini.WriteInteger(Common, Numbered("AutoHidePosX", j), AutoHideRects[size_t(j)].Left);
    }

    for (int d = 0; d < CommandCount; ++d)
        Ini.WriteInteger("Keys", Numbered("Key", d), static_cast<int>(KeyBindings[size_t(d)]));
#define KV_WRITE_SECTION_SETTING(Type, Name, Section, Key, Default) WriteValue(Ini, Section, Key, Name);
    KV_SECTION_SETTINGS(KV_WRITE_SECTION_SETTING)
#undef KV_WRITE_SECTION_SETTING
    Ini.WriteBool("Pen", "Desensitize", PenDesensitize < 1.0);
    Ini.WriteBool("ColorReplacer", "Desensitize", ColorReplacerDesensitize < 1.0);
    WriteFont(Ini);
    Ini.WriteBool(Common, "Susie", Susie);

    // The list sections are rewritten where they are (appended when new), so a second save leaves
    // the file as it was whatever other sections follow them.
    Ini.ClearSection("FillImage");
    int n = 0;
    // Stops at the first blank line. n grows only when a name is written, so the numbers run from
    // 0 without the gap at which ReadAll would stop.
    for (const std::string& line : SplitLines(FillImageText)) {
        if (Trim(line).empty())
            break;
        Ini.WriteString("FillImage", Numbered("File", n++), line);
    }
    Ini.ClearSection("FavFolder");
    n = 0;
    for (const std::string& line : SplitLines(FavFolderText))
        if (!line.empty())
            Ini.WriteString("FavFolder", Numbered("Folder", n++), line);
    // Needed when the list got shorter: with 3 levels saved over the 25 built-in ones, Zoom3 to
    // Zoom24 would otherwise be read back as well.
    Ini.ClearSection("Zoom");
    for (size_t i = 0; i < ZoomList.size(); ++i)
        Ini.WriteInteger("Zoom", Numbered("Zoom", static_cast<int>(i)), ZoomList[i]);
}

// The file system a path lies on; for a path that does not exist yet, that of its nearest
// existing parent. False when none can be found.
bool FileSystemOf(std::string Path, dev_t& Device)
{
    while (!Path.empty()) {
        struct stat st {};
        if (stat(Path.c_str(), &st) == 0) {
            Device = st.st_dev;
            return true;
        }
        // The search starts before the last character so that a trailing slash is passed over:
        // "/a/b/" becomes "/a", and "/a" becomes "/". A relative name without a slash ends in
        // false.
        size_t slash = Path.find_last_of('/', Path.size() > 1 ? Path.size() - 2 : 0);
        if (slash == std::string::npos)
            return false;
        Path = slash == 0 ? std::string("/") : Path.substr(0, slash);
    }
    return false;
}

// Folders on another file system than the configuration may be gone when the program is
// carried elsewhere.
bool OnOtherFileSystem(const std::string& Folder)
{
    dev_t a = 0, b = 0;
    // If either file system cannot be found the answer is false, so no warning is shown without a
    // known difference.
    if (!FileSystemOf(Folder, a) || !FileSystemOf(ConfigDir, b))
        return false;
    return a != b;
}

void Warn(const char* Key)
{
    ShowWarning(MessageText(Key), "Korvelle");
}

}  // namespace

void ResetSettings()
{
#define KV_RESET_SETTING(Type, Name, Default) Name = Default;
#define KV_RESET_SECTION_SETTING(Type, Name, Section, Key, Default) Name = Default;
    KV_COMMON_SETTINGS(KV_RESET_SETTING)
    KV_SECTION_SETTINGS(KV_RESET_SECTION_SETTING)
    KV_SPECIAL_SETTINGS(KV_RESET_SETTING)
#undef KV_RESET_SETTING
#undef KV_RESET_SECTION_SETTING
    AutoHide.fill(false);
    // Settings outside the macro lists are reset one by one from here; a new one of that kind
    // needs its own line here as well as in ReadAll and WriteAll.
    AutoHideRects.fill(TRect{});
    KeyBindings = PresetKeyBindings;
    FillImageText.clear();
    FavFolderText.clear();
    ZoomList = DefaultZoomList;
    TextToolFont = DefaultTextToolFont();
}

void LoadSettings(const std::function<void()>& Loaded)
{
    {
        // The block ends the object's life before Loaded runs. ReadAll also runs on the empty
        // object that replaces an unreadable file: most settings then keep their values, while the
        // two text lists become empty and ZoomList returns to the built-in one.
        std::unique_ptr<TMemIniFile> ini;
        try {
            ini = std::make_unique<TMemIniFile>(ConfigDir + "setting.ini");
        } catch (const Exception&) {
            ini = std::make_unique<TMemIniFile>();
        }
        ReadAll(*ini);
    }
    // Called with every value already read and before the warnings; an empty function is allowed.
    // The backup folder is checked only when BackupGenerations is above 0.
    if (Loaded)
        Loaded();
    if (BackupGenerations > 0 && !BackupFolder.empty() && OnOtherFileSystem(BackupFolder))
        Warn("BackupFolderDifferentFromKorvelle");
    if (!AutoSaveFolder.empty() && OnOtherFileSystem(AutoSaveFolder))
        Warn("AutoSaveFolderDifferentFromKorvelle");
}

void SaveSettings()
{
    // Starting from the present file keeps keys that WriteAll does not touch. A read error is not
    // caught, so the save ends before anything is written.
    TMemIniFile ini(ConfigDir + "setting.ini");
    WriteAll(ini);
    ini.UpdateFile();
}

}  // namespace kv
