// Median-cut colour quantiser over a 64 x 64 x 32 colour histogram (red and green keep
// their top six bits, blue its top five), splitting by weighted range or weighted variance.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster/errdef.h"
#include "raster/fastdib.h"
#include "raster/logpalette.h"

namespace kv {

struct TMedianCutCell {
    int32_t PaletteIndex;
    int32_t CellNumber;
    int32_t Count;
    int32_t Red;
    int32_t Green;
    int32_t Blue;
};

class TMedianCut {
public:
    static constexpr int32_t CellCount = 64 * 64 * 32;
    static constexpr int32_t MaxLevels = 8;  // 2^8 palette entries at most

    TMedianCut();

    // Cell of a colour (0x00RRGGBB): (red shr 2) x 2048 + (green shr 2) x 32 + (blue shr 3).
    static constexpr int32_t CellOf(uint32_t Color)
    {
        return int32_t(((Color >> 18) & 63) << 11 | ((Color >> 10) & 63) << 5 | ((Color >> 3) & 31));
    }

    void AddColor(uint32_t Color)
    {
        const int32_t c = CellOf(Color);
        ++Counts[size_t(c)];
        uint64_t* s = &LowBits[size_t(c) * 3];
        s[0] += (Color >> 16) & 3;
        s[1] += (Color >> 8) & 3;
        s[2] += Color & 7;
    }
    // Splits the cells (only those with pixels when OccupiedOnly) into at most 2^Levels
    // palette entries; 0 <= Levels <= 8.
    void CutByRange(int32_t Levels, bool OccupiedOnly);
    void CutByVariance(int32_t Levels, bool OccupiedOnly);
    int32_t ColorIndex(uint32_t Color) const { return IndexOfCell[size_t(CellOf(Color))]; }
    // A palette of PaletteCount entries (flags 0).
    TLogPalette CreatePalette() const;

    std::vector<TMedianCutCell> Cells;  // the cut's items
    std::vector<uint8_t> IndexOfCell;   // palette index of every cell
    int32_t PaletteCount = 0;
    std::array<TRGBQuad, 256> Palette{};

private:
    enum class TAxis { Red, Green, Blue };
    template <bool ByVariance>
    void Cut(int32_t Levels, bool OccupiedOnly);
    template <bool ByVariance>
    void Split(int32_t Start, int32_t End, int32_t Depth);

    // The histogram: pixels of each cell and the sums of their dropped low bits (64-bit so
    // that no image size can overflow them).
    std::vector<int32_t> Counts;
    std::vector<uint64_t> LowBits;
    int32_t cutLevels_ = 0;
};

// Replaces a colour by the palette entry of its cell.
class TMedianCutQuantizeColor final : public TQuantizeColor {
public:
    explicit TMedianCutQuantizeColor(const TMedianCut& ACut);
    void Quantize(uint8_t* Pixel, uint32_t Color) override
    {
        const TRGBQuad& q = Entries[size_t(Cut->ColorIndex(Color))];
        Pixel[0] = q.rgbBlue;
        Pixel[1] = q.rgbGreen;
        Pixel[2] = q.rgbRed;
    }

    const TMedianCut* Cut;
    std::array<TRGBQuad, 256> Entries;
};

// Each raises an assertion failure unless the image is 24-bit and 0 <= Levels <= 8.
// With Into the indexes go into those rows instead of a new image (TIndexRows).
TQuantizedImage MedianCutQuantize(const TFastDIB& Image, int32_t Levels);
TQuantizedImage MedianCutQuantize(const TFastDIB& Image, int32_t Levels, const TIndexRows* Into);
TQuantizedImage MedianCutQuantizeVariance(const TFastDIB& Image, int32_t Levels);
TQuantizedImage MedianCutQuantizeVariance(const TFastDIB& Image, int32_t Levels, const TIndexRows* Into);
TQuantizedImage MedianCutQuantizeDither(const TFastDIB& Image, int32_t Levels);
TQuantizedImage MedianCutQuantizeDither(const TFastDIB& Image, int32_t Levels, const TIndexRows* Into);
TQuantizedImage MedianCutQuantizeVarianceDither(const TFastDIB& Image, int32_t Levels);
TQuantizedImage MedianCutQuantizeVarianceDither(const TFastDIB& Image, int32_t Levels, const TIndexRows* Into);

}  // namespace kv
