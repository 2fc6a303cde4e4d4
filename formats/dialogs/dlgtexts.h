// The language texts of the file and option dialogs, with the English text where no language
// is loaded (or a key is missing), as QStrings.
#pragma once

#include <QString>
#include <string>

namespace kv {

inline QString Q(const std::string& S) { return QString::fromStdString(S); }

// GetText, or English.
std::string DlgText(const char* Section, const char* Key, const char* English);
// GetStrippedText, or English.
std::string DlgStripped(const char* Section, const char* Key, const char* English);
// GetCaption with the accelerator on Letter (and GetCaptionColon with Colon).
std::string DlgCaption(const char* Section, const char* Key, const char* English, char Letter, bool Colon = false);
// GetTextColon, or English with ":".
std::string DlgTextColon(const char* Section, const char* Key, const char* English);

}  // namespace kv
