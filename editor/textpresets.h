// The text tool's font window without its widgets: the escaping of texts kept in INI values,
// the named presets of "fonts.ini" and the history of texts used ("setting.ini", section "Font").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv {

class TMemIniFile;

// Doubles every backslash and turns each CR LF pair into backslash + "n"; every other byte
// (a lone CR or LF too) stays.
std::string EscapeText(const std::string& Text);
// Backslash + "n" becomes CR LF and two backslashes one; a backslash before anything else,
// or at the end, stays.
std::string UnescapeText(const std::string& Text);
// Text with every line break (CR LF, CR or LF) as one LF, and back as CR LF: the edit box
// holds LF lines, the stored texts CR LF ones.
std::string ToLfLines(const std::string& Text);
std::string ToCrLfLines(const std::string& Text);
// The first line of Text (up to the first CR or LF).
std::string FirstLine(const std::string& Text);

// One preset of the font window.
struct TFontTemp {
    std::string Name;
    std::string FontName;
    int32_t Size = 0;
    uint8_t Style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strikeout
    int32_t Border = 0;
    int32_t Pitch = 0;
    std::string Text;   // escaped
    int32_t FirstColor = -1;   // 0x00BBGGRR; -1: none
    int32_t SecondColor = -1;
    bool Antialias = false;
    int32_t LineSpace = 0;
    uint8_t Alignment = 0;     // 0 left, 1 right, 2 centre
};

// Whether Name can be a preset's name: not empty, and without "]" or a line break, which
// the section header of "fonts.ini" cannot hold.
bool ValidPresetName(const std::string& Name);

// The presets in the order they were added or read.
class TFontTemps {
public:
    int GetCount() const { return static_cast<int>(items_.size()); }
    TFontTemp* Get(int Index) const;
    // The preset named exactly Name (letter case counts); -1 when none.
    int IndexOfName(const std::string& Name) const;
    // A new preset named Name at the end; raises EInvalidArgument for a name
    // ValidPresetName refuses.
    TFontTemp* Add(const std::string& Name);
    void Delete(int Index);
    void Clear() { items_.clear(); }
    // One preset per section, the keys read with their defaults; no file gives no presets.
    // Values out of the window's ranges are brought into them, and sections whose name no
    // preset can have are skipped: the returned text then says what was wrong ("" when
    // nothing was). A file that cannot be read raises.
    std::string LoadFromFile(const std::string& FileName);
    // Every section of the file is erased, each preset written with all its keys, and the
    // file replaced at once (a failed write leaves the old file). Raises EWriteError.
    void SaveToFile(const std::string& FileName) const;

private:
    std::vector<std::unique_ptr<TFontTemp>> items_;
};

// The texts used, most recent first, escaped as stored.
class TTextHistory {
public:
    // The number of "Text" keys of the settings.
    static constexpr int MaxEntries = 100;
    std::vector<std::string> Entries;
    // The history must be written back.
    bool Changed = false;

    // "Text0" .. "Text99" of section "Font", trimmed; blank ones skipped.
    void Load(const TMemIniFile& Ini);
    // "Text" + i for every entry; the keys from the entry count to 99 removed.
    void Save(TMemIniFile& Ini) const;
    // Takes the accepted text Text (the edit box's lines): blank entries go first (from the
    // end; Removed gets their indexes in that order); then the trimmed, escaped text goes to
    // the top, moved there when the history holds it already (compared without regard to
    // ASCII case). Returns the index it had, -1 when it was new, -2 when the text was blank.
    int Commit(const std::string& Text, std::vector<int>* Removed = nullptr);
};

}  // namespace kv
