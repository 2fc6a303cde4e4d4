// TMemIniFile: a whole INI file held in memory, for the settings file and other small INI files.
// Sections and keys keep their file order; names are compared without regard to ASCII case; of two
// sections or keys with the same name the first is the one read and written. Lines are trimmed,
// blank lines and lines starting with ";" are dropped, and blanks around the first "=" are removed.
// Booleans are written "1" and "0" and read as integers (non-zero is true).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sysutils.h"

namespace kv {

class TMemIniFile {
public:
    // Reads the file when it exists and is a regular file; anything else gives an empty object.
    // A regular file that cannot be read raises EFOpenError.
    explicit TMemIniFile(const std::string& FileName = {});

    const std::string& GetFileName() const { return fileName_; }

    std::string ReadString(std::string_view Section, std::string_view Key, const std::string& Default) const;
    // The value as an integer (decimal, "$" or "0x" hexadecimal); Default when missing or not a number.
    int ReadInteger(std::string_view Section, std::string_view Key, int Default) const;
    bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const;
    void WriteString(std::string_view Section, std::string_view Key, const std::string& Value);
    void WriteInteger(std::string_view Section, std::string_view Key, int Value);
    void WriteBool(std::string_view Section, std::string_view Key, bool Value);
    bool SectionExists(std::string_view Section) const;
    bool ValueExists(std::string_view Section, std::string_view Key) const;
    void EraseSection(std::string_view Section);
    // Removes the first line of Key in Section.
    void DeleteKey(std::string_view Section, std::string_view Key);
    // Removes a section's keys but keeps its place in the file, so a list rewritten into it
    // stays where it was.
    void ClearSection(std::string_view Section);
    // Section names in file order.
    void ReadSections(std::vector<std::string>& List) const;
    // Key names of a section in order.
    void ReadSection(std::string_view Section, std::vector<std::string>& List) const;

    void Clear();
    // Parses INI text (a UTF-8 byte-order mark removed; lines end at CR LF, LF or CR).
    void SetText(std::string_view Text);
    // The text form: each section's header and lines, then an empty line; lines end in CR LF.
    std::string GetText() const;
    // Writes the text form to a temporary file beside the file and renames it over the file, so a
    // failed write never leaves a cut-off file. Raises EWriteError when that is not possible.
    void UpdateFile() const;

private:
    struct TSection {
        std::string Name;
        std::vector<std::string> Lines;
        std::unordered_map<std::string, size_t> Index;  // folded key -> first line with it
    };

    const TSection* FindSection(std::string_view Name) const;
    TSection& AddSection(std::string_view Name);
    static void AddLine(TSection& Sec, std::string Line);
    void Reindex();

    std::string fileName_;
    std::vector<TSection> sections_;
    std::unordered_map<std::string, size_t> index_;  // folded section name -> first section with it
};

}  // namespace kv
