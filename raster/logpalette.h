// Logical palettes: how palettes pass between the quantisers, the GIF code and the
// display (version 0x300, entries red, green, blue, flags), and the paletted image the
// quantisers return.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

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

// Rows of an 8-bit image kept elsewhere, top first, that a quantiser writes its indexes into
// instead of a new image (the caller keeps them valid); null: a new image.
using TIndexRows = std::vector<uint8_t*>;

// Creates the 8-bit image of a quantiser result: Width x Height, colour table from Palette;
// a view of Into when given.
inline std::unique_ptr<TFastDIB> CreatePalettedImage(int32_t Width, int32_t Height, const TLogPalette& Palette,
                                                     const TIndexRows* Into = nullptr)
{
    auto img = std::make_unique<TFastDIB>();
    if (Into)
        img->SetView(Width, Height, 0, 8, *Into);
    else
        img->SetTallSize(Width, Height, 0, 8);
    for (int i = 0; i < 256; ++i) {
        const TPaletteEntry e = i < Palette.palNumEntries ? Palette.palPalEntry[size_t(i)] : TPaletteEntry{};
        img->ColorTable[i] = TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0};
    }
    return img;
}

}  // namespace kv
