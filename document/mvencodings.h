// Text encodings of the XML model. Text inside the program is UTF-8; Shift_JIS (Windows code page
// 932) and EUC-JP occur only in files and are converted with iconv. Every conversion is strict: a
// byte sequence that is not valid in the source encoding, or a character the target cannot hold,
// makes it fail instead of producing replacement characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace kv {

// The iconv names of the file encodings.
extern const char* const ShiftJisCharset;  // "CP932"
extern const char* const EucJpCharset;     // "EUC-JP-MS"

// Converts Text from one iconv charset to another; false (Out unspecified) when a byte sequence
// is invalid, a character cannot be represented, or the charsets are unknown.
bool TryConvertText(std::string_view Text, const char* From, const char* To, std::string& Out);

// The same, raising EConvertError with Message on failure.
std::string ConvertText(std::string_view Text, const char* From, const char* To, const char* Message);

bool TrySjisToUtf8(std::string_view Text, std::string& Out);
bool TryUtf8ToSjis(std::string_view Text, std::string& Out);
bool TryEucToUtf8(std::string_view Text, std::string& Out);
bool TryUtf8ToEuc(std::string_view Text, std::string& Out);

}  // namespace kv
