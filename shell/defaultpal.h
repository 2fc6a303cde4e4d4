// The colour table offered for images above 8 bits per pixel, and its file "default.pal" in
// ConfigDir (JASC-PAL text: "JASC-PAL", "0100", "256", then one "r g b" line per entry, lines
// ending in CR LF).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace kv {

using THighColorTable = std::array<TRGBQuad, 256>;

// The built-in table: 256 colours over four lightness, four saturation and sixteen hue steps,
// entry 0 black and entry 255 white.
THighColorTable MakeHighColorTable();
// Reads the file over Table: nothing without the file or without a "JASC-PAL" line; else the
// third line gives the count (at most 256) and the following lines the entries ("r g b", each
// kept to 8 bits, 0 where not a number). False when nothing was read.
bool LoadDefaultPalette(const std::string& FileName, THighColorTable& Table);
// The same rules on the file's text.
bool ParseDefaultPalette(std::string_view Text, THighColorTable& Table);
// Writes the whole table anew (through a temporary file beside it). Raises EWriteError.
void SaveDefaultPalette(const std::string& FileName, const THighColorTable& Table);

}  // namespace kv
