// Error diffusion onto the fixed palette of 210 colours: 6 red x 7 green x 5 blue levels,
// entry r x 35 + g x 5 + b.
#pragma once

#include <array>
#include <cstdint>

#include "raster/errdef.h"
#include "raster/logpalette.h"

namespace kv {

constexpr int StaticPaletteSize = 210;

// Level values of each channel and the level index of every input value.
extern const std::array<uint8_t, 6> StaticRedLevels;
extern const std::array<uint8_t, 7> StaticGreenLevels;
extern const std::array<uint8_t, 5> StaticBlueLevels;
extern const std::array<uint8_t, 256> StaticRedIndex;
extern const std::array<uint8_t, 256> StaticGreenIndex;
extern const std::array<uint8_t, 256> StaticBlueIndex;

// The fixed palette (210 entries, flags 0).
const TLogPalette& StaticPalette();

// Replaces each channel by its level.
class TQuantizeToStaticColor final : public TQuantizeColor {
public:
    void Quantize(uint8_t* Pixel, uint32_t Color) override
    {
        Pixel[0] = StaticBlueLevels[StaticBlueIndex[Color & 0xFF]];
        Pixel[1] = StaticGreenLevels[StaticGreenIndex[(Color >> 8) & 0xFF]];
        Pixel[2] = StaticRedLevels[StaticRedIndex[(Color >> 16) & 0xFF]];
    }
};

// Diffuses a 24-bit image onto the fixed palette; the result always has all 210 entries.
// A non-24-bit image raises the error of FilterBitmap24.
// With Into the indexes go into those rows instead of a new image (TIndexRows).
TQuantizedImage StaticQuantize(const TFastDIB& Image);
TQuantizedImage StaticQuantize(const TFastDIB& Image, const TIndexRows* Into);

}  // namespace kv
