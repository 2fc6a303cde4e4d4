// The process clipboard and the format names the program puts on it. Our private formats
// are MIME types of our own; the standard bitmap is a BMP file under "image/bmp", which the
// desktop clipboard also offers (and takes) as an image of other programs.
#pragma once

#include <string_view>

#include "platform/clipboard.h"

namespace kv {

// "KorvelleClipFormat": frames of a document.
inline constexpr std::string_view ClipNameDoc = "application/x-korvelle-clip";
// "KorvelleDIBClipFormat": one layer with its mask and properties.
inline constexpr std::string_view ClipNameLayer = "application/x-korvelle-dib";
// "KorvelleRGBClipFormat": a list of colours.
inline constexpr std::string_view ClipNameRGB = "application/x-korvelle-rgb";
// The standard bitmap (CF_DIB).
inline constexpr std::string_view ClipNameDIB = "image/bmp";

// The clipboard every copy and paste goes through: an in-memory one until the program
// installs the desktop clipboard.
TClipboard& Clipboard();
// Installs Value (not owned; null goes back to the in-memory clipboard) and returns the
// one installed before.
TClipboard* SetClipboard(TClipboard* Value);

}  // namespace kv
