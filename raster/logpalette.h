// Logical palettes: how palettes pass between the quantisers, the GIF code and the
// display (version 0x300, entries red, green, blue, flags), and the paletted image the
// quantisers return.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/types.h"
#include "raster/fastdib.h"

namespace kv {

constexpr uint16_t LogPaletteVersion = 0x300;

struct TLogPalette {
    uint16_t palVersion = LogPaletteVersion;
    uint16_t palNumEntries = 0;
    std::array<TPaletteEntry, 256> palPalEntry{};
    friend bool operator==(const TLogPalette&, const TLogPalette&) = default;
};

// An 8-bit image with its own palette: Image's colour table holds the same entries as
// Palette (the rest black); every pixel is an index below Palette.palNumEntries.
struct TQuantizedImage {
    std::unique_ptr<TFastDIB> Image;
    TLogPalette Palette;
};

// Creates the 8-bit image of a quantiser result: Width x Height, colour table from Palette.
inline std::unique_ptr<TFastDIB> CreatePalettedImage(int32_t Width, int32_t Height, const TLogPalette& Palette)
{
    auto img = std::make_unique<TFastDIB>();
    img->SetSize(Width, Height, 0, 8);
    for (int i = 0; i < 256; ++i) {
        const TPaletteEntry e = i < Palette.palNumEntries ? Palette.palPalEntry[size_t(i)] : TPaletteEntry{};
        img->ColorTable[i] = TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0};
    }
    return img;
}

}  // namespace kv
