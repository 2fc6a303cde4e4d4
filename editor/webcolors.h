// Colour text: the 140 named web colours and hexadecimal colours (#rgb, #rrggbb, 0xrrggbb, bare
// rrggbb) turned into colour values, one colour a line for pasted text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace kv {

struct TNetscapeColor {
    const char* Name;
    uint32_t Value;  // 0xRRGGBB
};

// The named colours in ascending colour value, each in one spelling.
constexpr int NetscapeColorCount = 140;
extern const TNetscapeColor NetscapeColors[NetscapeColorCount];

// At most this many lines of a text are read by ParseColorLines.
constexpr int MaxColorLines = 256;

// 0xRRGGBB -> a colour value with red in the low byte.
TColor WebColorToColor(uint32_t Rgb);
// The first line of Text (up to the first CR) as a colour name (letter case ignored) or a
// hexadecimal colour; -1 when it is neither. Nothing is trimmed.
int64_t ParseColorText(std::string_view Text);
// Splits Text into lines at CR, LF or CR LF and parses each of the first MaxColorLines; every
// colour found is appended to List (when given). Returns the number of colours found.
int ParseColorLines(std::string_view Text, std::vector<TColor>* List);

}  // namespace kv
