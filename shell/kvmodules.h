// Shared settings and services of the program: the text tool's style, screen scaling and the
// list of the screen's scalable ("TrueType") fonts. The settings hold their built-in defaults
// until the settings file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/dibfont.h"

namespace kv {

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
