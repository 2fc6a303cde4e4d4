// Error diffusion onto the fixed palette of 210 colours, and its level tables.
#include "raster/staticerrdef.h"

namespace kv {

namespace {

// Index table from the first input value of each level (the upper level wins where two
// are equally near, as the ranges below say).
template <size_t N>
constexpr std::array<uint8_t, 256> BuildIndex(const std::array<int, N>& FirstValue)
{
    std::array<uint8_t, 256> t{};
    size_t level = 0;
    for (int v = 0; v < 256; ++v) {
        while (level + 1 < N && v >= FirstValue[level + 1])
            ++level;
        t[size_t(v)] = uint8_t(level);
    }
    return t;
}

constexpr std::array<int, 6> RedFirst{0, 26, 77, 128, 179, 231};
constexpr std::array<int, 7> GreenFirst{0, 22, 64, 107, 150, 193, 234};
constexpr std::array<int, 5> BlueFirst{0, 32, 96, 160, 224};

TLogPalette BuildStaticPalette()
{
    TLogPalette p;
    p.palNumEntries = StaticPaletteSize;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 5; ++b)
                p.palPalEntry[size_t(r * 35 + g * 5 + b)] =
                    TPaletteEntry{StaticRedLevels[size_t(r)], StaticGreenLevels[size_t(g)], StaticBlueLevels[size_t(b)], 0};
    return p;
}

}  // namespace

const std::array<uint8_t, 6> StaticRedLevels{0, 51, 102, 153, 204, 255};
const std::array<uint8_t, 7> StaticGreenLevels{0, 43, 85, 128, 171, 214, 255};
const std::array<uint8_t, 5> StaticBlueLevels{0, 64, 128, 192, 255};
const std::array<uint8_t, 256> StaticRedIndex = BuildIndex(RedFirst);
const std::array<uint8_t, 256> StaticGreenIndex = BuildIndex(GreenFirst);
const std::array<uint8_t, 256> StaticBlueIndex = BuildIndex(BlueFirst);

const TLogPalette& StaticPalette()
{
    static const TLogPalette palette = BuildStaticPalette();
    return palette;
}

TQuantizedImage StaticQuantize(const TFastDIB& Image, const TIndexRows* Into)
{
    TQuantizeToStaticColor quantizer;
    TQuantizedImage result;
    result.Palette = StaticPalette();
    const int32_t w = Image.GetWidth();
    result.Image = CreatePalettedImage(w, Image.Height, result.Palette, Into);
    // Each diffused row becomes indexes at once: no whole image of chosen colours is kept.
    DiffuseRows(Image, quantizer, [&](int32_t Y, const uint8_t* Row) {
        const uint8_t* src = Row;
        uint8_t* dst = result.Image->Rows[size_t(Y)];
        for (int32_t x = 0; x < w; ++x, src += 3)
            dst[x] = uint8_t(StaticRedIndex[src[2]] * 35 + StaticGreenIndex[src[1]] * 5 + StaticBlueIndex[src[0]]);
    });
    return result;
}

TQuantizedImage StaticQuantize(const TFastDIB& Image) { return StaticQuantize(Image, nullptr); }

}  // namespace kv
