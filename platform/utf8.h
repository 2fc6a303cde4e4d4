// UTF-8, the text encoding of the whole program: sequence lengths, validation, encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// Bytes of the character starting at Offset: the length of a well-formed sequence (1 to 4),
// 1 for a byte that starts none (so damaged text is still walked one byte at a time),
// 0 at or past the end.
int Utf8CharSize(std::string_view Text, size_t Offset);

// The code point of the character starting at Offset, walked as Utf8CharSize walks: a byte
// that starts no valid sequence stands for its own value; 0 at or past the end.
uint32_t Utf8CodeAt(std::string_view Text, size_t Offset);

// Whether Text is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view Text);

// Appends the UTF-8 form of code point C (0..0x10FFFF, surrogates excluded by the caller).
void AppendUtf8Char(std::string& S, uint32_t C);

}  // namespace kv
