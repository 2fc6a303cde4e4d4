// TDIBFont: the text style record of the text tool, the settings and scripts, drawn into
// surfaces by TDIBSurface::DrawText.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fontengine.h"

namespace kv {

struct TDIBFont {
    std::string Name;                        // font face name
    int32_t Height = 0;                      // negative: character height in pixels; positive: cell height
    int32_t Color = 0;                       // pixel value of the glyph body; -1: no body
    TFontStyles Style = TFontStyles::None;   // bold, italic, underline, strike-out
    int32_t Border = 0;                      // border width in pixels; 0 or less: no border
    int32_t BorderColor = 0;                 // pixel value of the border; -1: no border
    bool Antialias = false;                  // 3 x 3 supersampled edges
    bool BlendEdges = false;                 // alpha drawing: edges mixed into the colour, not the alpha plane
    friend bool operator==(const TDIBFont&, const TDIBFont&) = default;
};

// Antialiased glyphs are rendered at this many times the size in each direction.
constexpr int TextSupersampling = 3;

// A glyph surface grows with the border and the font height; larger values are refused
// with EInvalidArgument before anything is allocated. The height reaches the text tool's
// largest size, 1000.
constexpr int MaxTextBorder = 256;
constexpr int MaxTextFontHeight = 1000;

}  // namespace kv
