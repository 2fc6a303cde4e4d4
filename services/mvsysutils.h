// Multi-byte text functions, the delimited string list and the version text of an executable.
// Text is UTF-8 (the system's code page here): every function counts, finds, copies and cuts by
// whole characters and never splits one. A byte that does not start a valid UTF-8 sequence counts
// as a character of its own, so damaged text is still walked byte by byte without overrunning.
// Character and byte positions are 1-based.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"

namespace kv {

// The code page of the character functions: 932 at load; the main block sets it to 0, the
// system's code page, which is UTF-8 on this platform. The functions work in UTF-8 whatever it
// holds.
extern int MbCodePage;

// Bytes of the character that starts at byte offset Offset (0-based): 1..4, 1 for a byte that
// does not start a valid sequence, 0 at or past the end.
int MbCharSize(std::string_view Text, size_t Offset);

// Byte position where the N-th character starts; 1 for N <= 1; past the end for N beyond the last.
int MbByteIndex(std::string_view Text, int N);
// Whether the byte at position P continues a character that starts before it.
// Raises Exception("Illegal Index") when P is outside 1..length.
bool IsTrailByte(std::string_view Text, int P);
// Character position of the first occurrence of Sub that starts at a character start; 0 when absent.
int MbPos(std::string_view Sub, std::string_view Text);
// Number of characters.
int MbLength(std::string_view Text);
// At most Count characters from character Index on.
std::string MbCopy(std::string_view Text, int Index, int Count);
// Removes Count characters from character Index on (Index <= 0 counts as 1).
void MbDelete(std::string& Text, int Index, int Count);
// The text before the first delimiter character; the token and that delimiter leave Text.
std::string CutToken(std::string& Text, std::string_view Delimiters);
// The Unicode code point of the N-th character (a stray byte gives its own value); 0 when N is
// outside 1..MbLength.
uint32_t MbCharAt(std::string_view Text, int N);

// A string list that splits and joins one delimited text.
class TTabStrings {
public:
    TTabStrings() = default;

    char Delimiter = '\t';
    std::vector<std::string> Strings;

    int Count() const { return static_cast<int>(Strings.size()); }
    void Clear() { Strings.clear(); }
    int Add(const std::string& S);
    // The string at Index; empty when Index is negative or at or past the end.
    std::string GetField(int Index) const;
    std::string GetDelimitedText() const;
    // Every delimiter ends a field; text after the last delimiter is a field only when not empty.
    void SetDelimitedText(std::string_view Text);
};

// "%d.%.02d.%.02d" of the first three numbers of a FileVersion string split at "."
// (0 for a missing field or one that is not a number).
std::string FormatFileVersionText(std::string_view FileVersion);

// The version text of a Windows executable's version resource; empty when the file has no version
// resource (a file that cannot be read included) or no "FileVersion" string.
// Raises Exception("情報の取得に失敗しました") for a version resource without a translation table.
std::string GetFileVersionText(const std::string& FileName);

// The program's own version as "major.minor.release"; set by the main block, "0.1.0" by default.
extern std::string AppFileVersion;
// The version text of the running program.
std::string GetAppVersionText();

}  // namespace kv
