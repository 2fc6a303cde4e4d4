// The median-cut colour quantiser.
#include "raster/mediancut.h"

#include <algorithm>
#include <utility>

#include "platform/sysutils.h"

namespace kv {

namespace {

// Reduces a 24-bit image to a palette by sorting its colours into a fixed grid of cells and
// halving groups of cells again and again. Quantize feeds each pixel to AddColor, then Cut turns
// the counts into one mean colour per cell, and Split divides the cell array in place until each
// group becomes a palette entry. Cut then records the entry of each cell, so that pixels are
// mapped by table lookup. Counting must be finished before the cut, and the cut before the palette
// or any index is read. A failed precondition is raised as EInvalidArgument.
[[noreturn]] void AssertionFailure(int Line)
{
    throw EInvalidArgument(Format("Assertion failure (raster/mediancut.cpp, line %d)", Line));
}

// The do-while wrapper makes the macro a single statement, so it can be followed by a semicolon in
// an unbraced if.
#define MEDIANCUT_ASSERT(cond) \
    do { if (!(cond)) AssertionFailure(__LINE__); } while (false)

inline uint32_t PixelColor(const uint8_t* p)
{
    // The first byte goes lowest: bytes 0x10, 0x20, 0x30 give 0x302010. In a 24-bit DIB that puts
    // blue in the low byte, the reverse of TColor.
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

inline int32_t AxisValue(const TMedianCutCell& c, int axis)
{
    return axis == 0 ? c.Red : (axis == 1 ? c.Green : c.Blue);
}

}  // namespace

// The vectors start at zero and LowBits has three sums per cell. Cut reads these tables without
// changing them, so another cut can follow on the same counts.
TMedianCut::TMedianCut()
    : IndexOfCell(size_t(CellCount)), Counts(size_t(CellCount)), LowBits(size_t(CellCount) * 3)
{
}

template <bool ByVariance>
void TMedianCut::Cut(int32_t Levels, bool OccupiedOnly)
{
    // Levels is the depth of halving, so the palette has at most 2^Levels entries; 3 levels give
    // up to 8.
    MEDIANCUT_ASSERT(Levels >= 0 && Levels <= MaxLevels);
    // Colour of each cell: the mean of its pixels, or its centre when it has none.
    Cells.resize(size_t(CellCount));
    for (int32_t n = 0; n < CellCount; ++n) {
        // The cell number holds blue in the low 5 bits, green in the next 6 and red above. Cell
        // 21125 is red 10, green 20, blue 5, and without pixels its centre is (42, 82, 44).
        const int32_t r = n >> 11, g = (n >> 5) & 63, b = n & 31;
        TMedianCutCell& c = Cells[size_t(n)];
        c.PaletteIndex = 0;
        c.CellNumber = n;
        c.Count = Counts[size_t(n)];
        if (c.Count > 0) {
            const uint64_t* s = &LowBits[size_t(n) * 3];
            // The sums divided by the count give the mean offset inside the cell, which is added
            // to the cell's lower corner.
            c.Red = int32_t(s[0] / uint64_t(c.Count)) + r * 4;
            c.Green = int32_t(s[1] / uint64_t(c.Count)) + g * 4;
            c.Blue = int32_t(s[2] / uint64_t(c.Count)) + b * 8;
        } else {
            c.Red = r * 4 + 2;
            c.Green = g * 4 + 2;
            c.Blue = b * 8 + 4;
        }
    }
    PaletteCount = 0;
    Palette = {};
    cutLevels_ = Levels;
    int32_t items = CellCount;
    if (OccupiedOnly) {
        // Occupied cells move to the front and Split sees just those. If there are none, it
        // returns at once and the palette stays empty.
        auto mid = std::stable_partition(Cells.begin(), Cells.end(), [](const TMedianCutCell& c) { return c.Count > 0; });
        items = int32_t(mid - Cells.begin());
    }
    Split<ByVariance>(0, items, 0);
    // Cells left out of the split keep index 0, so they still name an entry whenever the palette
    // has one.
    std::fill(IndexOfCell.begin(), IndexOfCell.end(), uint8_t(0));
    for (int32_t i = 0; i < items; ++i)
        IndexOfCell[size_t(Cells[size_t(i)].CellNumber)] = uint8_t(Cells[size_t(i)].PaletteIndex);
}

template <bool ByVariance>
void TMedianCut::Split(int32_t Start, int32_t End, int32_t Depth)
{
    if (Start >= End)
        return;
    TMedianCutCell* const first = Cells.data() + Start;
    TMedianCutCell* const last = Cells.data() + End;

    int64_t n = 0, sr = 0, sg = 0, sb = 0;
    for (const TMedianCutCell* c = first; c != last; ++c) {
        n += c->Count;
        // Weighted by pixel count, so cells without pixels do not pull the mean.
        sr += int64_t(c->Count) * c->Red;
        sg += int64_t(c->Count) * c->Green;
        sb += int64_t(c->Count) * c->Blue;
    }
    int64_t mr, mg, mb;
    if (n > 0) {
        mr = sr / n;
        mg = sg / n;
        mb = sb / n;
    } else {
        int64_t pr = 0, pg = 0, pb = 0;
        for (const TMedianCutCell* c = first; c != last; ++c) {
            pr += c->Red;
            pg += c->Green;
            pb += c->Blue;
        }
        // A group without pixels has no weighted mean, so the plain mean of its cell centres
        // serves as its colour. The range is not empty here, so k is at least 1.
        const int64_t k = End - Start;
        mr = pr / k;
        mg = pg / k;
        mb = pb / k;
    }

    // A group without pixels ends early, which is one way the palette gets fewer than 2^Levels
    // entries.
    if (Depth == cutLevels_ || n == 0) {
        Palette[size_t(PaletteCount)] = TRGBQuad{uint8_t(mb), uint8_t(mg), uint8_t(mr), 0};
        for (TMedianCutCell* c = first; c != last; ++c)
            c->PaletteIndex = PaletteCount;
        ++PaletteCount;
        return;
    }

    int axis;  // 0 red, 1 green, 2 blue
    if constexpr (ByVariance) {
        int64_t qr = 0, qg = 0, qb = 0;
        for (const TMedianCutCell* c = first; c != last; ++c) {
            qr += int64_t(c->Count) * c->Red * c->Red;
            qg += int64_t(c->Count) * c->Green * c->Green;
            qb += int64_t(c->Count) * c->Blue * c->Blue;
        }
        const int64_t R = 3 * (qr / n - mr * mr);
        const int64_t G = 4 * (qg / n - mg * mg);
        const int64_t B = 2 * (qb / n - mb * mb);
        // Red wins ties and green wins over an equal blue: weighted values 12, 12, 5 choose red,
        // and 5, 12, 12 choose green.
        axis = (G <= R && B <= R) ? 0 : ((R > G || B > G) ? 2 : 1);
    } else {
        int32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        // Each cell counts alike here, however many pixels it has, so in a cut over all cells the
        // empty ones widen the range too. Spans of 100, 90 and 110 weigh 120, 126 and 110, which
        // selects green.
        for (const TMedianCutCell* c = first; c != last; ++c) {
            lo[0] = std::min(lo[0], c->Red);
            hi[0] = std::max(hi[0], c->Red);
            lo[1] = std::min(lo[1], c->Green);
            hi[1] = std::max(hi[1], c->Green);
            lo[2] = std::min(lo[2], c->Blue);
            hi[2] = std::max(hi[2], c->Blue);
        }
        const long double R = 1.2L * (hi[0] - lo[0]);
        const long double G = 1.4L * (hi[1] - lo[1]);
        const long double B = 1.0L * (hi[2] - lo[2]);
        axis = (G <= R && B <= R) ? 0 : ((R > G || B > G) ? 2 : 1);
    }

    // Items at most the mean on the axis to the front, the others to the back.
    const int64_t m = axis == 0 ? mr : (axis == 1 ? mg : mb);
    // The loop leaves i at the first cell above the mean. Values 10, 50, 20, 40 with mean 30
    // become 10, 20, 50, 40 and i stops at the third. Some occupied cell is at or below the
    // rounded-down mean, so the lower part cannot be empty.
    int32_t i = Start, j = End - 1;
    while (i <= j) {
        if (AxisValue(Cells[size_t(i)], axis) <= m) {
            ++i;
        } else {
            while (j > i && AxisValue(Cells[size_t(j)], axis) > m)
                --j;
            if (j == i)
                break;
            std::swap(Cells[size_t(i)], Cells[size_t(j)]);
            ++i;
            --j;
        }
    }
    // Palette numbers are given out in call order, so the upper part gets the lower indexes. If no
    // cell lies above the mean, this call returns without an entry and the lower part goes on
    // alone, one level deeper.
    Split<ByVariance>(i, End, Depth + 1);
    Split<ByVariance>(Start, i, Depth + 1);
}

// The template flag is fixed here, so Split compiles with just one of the two axis measures.
void TMedianCut::CutByRange(int32_t Levels, bool OccupiedOnly) { Cut<false>(Levels, OccupiedOnly); }

void TMedianCut::CutByVariance(int32_t Levels, bool OccupiedOnly) { Cut<true>(Levels, OccupiedOnly); }

TLogPalette TMedianCut::CreatePalette() const
{
    TLogPalette p;
    p.palNumEntries = uint16_t(PaletteCount);
    for (int32_t i = 0; i < PaletteCount; ++i) {
        const TRGBQuad& q = Palette[size_t(i)];
        // TRGBQuad stores blue first and TPaletteEntry red first, so the channels are copied by
        // name.
        p.palPalEntry[size_t(i)] = TPaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    return p;
}

// ---------------------------------------------------------------------------

TMedianCutQuantizeColor::TMedianCutQuantizeColor(const TMedianCut& ACut) : Cut(&ACut), Entries(ACut.Palette) {}

// ---------------------------------------------------------------------------

namespace {

enum class TCutKind { Range, Variance };

TQuantizedImage Quantize(const TFastDIB& Image, int32_t Levels, TCutKind Kind, bool Dither, const TIndexRows* Into)
{
    MEDIANCUT_ASSERT(Levels >= 0 && Levels <= TMedianCut::MaxLevels);
    MEDIANCUT_ASSERT(Image.GetBitCount() == 24);
    const int32_t w = Image.GetWidth();
    const int32_t h = Image.Height;
    auto cut = std::make_unique<TMedianCut>();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = Image.Rows[size_t(y)];
        for (int32_t x = 0; x < w; ++x, p += 3)
            cut->AddColor(PixelColor(p));
    }
    // Diffused errors can shift a colour into a cell that no source pixel occupies, so a dithered
    // cut covers all cells and gives each a fitting entry.
    if (Kind == TCutKind::Range)
        cut->CutByRange(Levels, !Dither);
    else
        cut->CutByVariance(Levels, !Dither);

    TQuantizedImage result;
    result.Palette = cut->CreatePalette();
    result.Image = CreatePalettedImage(w, h, result.Palette, Into);
    auto indexRow = [&](int32_t Y, const uint8_t* Row) {
        const uint8_t* p = Row;
        uint8_t* dst = result.Image->Rows[size_t(Y)];
        for (int32_t x = 0; x < w; ++x, p += 3)
            dst[x] = uint8_t(cut->ColorIndex(PixelColor(p)));
    };
    if (Dither) {
        // Each diffused row becomes indexes at once: no whole image of chosen colours is kept.
        TMedianCutQuantizeColor quantizer(*cut);
        DiffuseRows(Image, quantizer, indexRow);
    } else {
        for (int32_t y = 0; y < h; ++y)
            indexRow(y, Image.Rows[size_t(y)]);
    }
    return result;
}

}  // namespace

TQuantizedImage MedianCutQuantize(const TFastDIB& Image, int32_t Levels, const TIndexRows* Into)
{
    return Quantize(Image, Levels, TCutKind::Range, false, Into);
}

TQuantizedImage MedianCutQuantizeVariance(const TFastDIB& Image, int32_t Levels, const TIndexRows* Into)
{
    return Quantize(Image, Levels, TCutKind::Variance, false, Into);
}

// Differs from the plain form in the cut as well as the mapping: cells without pixels take part,
// so the palette may differ too.
TQuantizedImage MedianCutQuantizeDither(const TFastDIB& Image, int32_t Levels, const TIndexRows* Into)
{
    return Quantize(Image, Levels, TCutKind::Range, true, Into);
}

TQuantizedImage MedianCutQuantizeVarianceDither(const TFastDIB& Image, int32_t Levels, const TIndexRows* Into)
{
    return Quantize(Image, Levels, TCutKind::Variance, true, Into);
}

// The short forms pass a null Into, so the result gets an image of its own.
TQuantizedImage MedianCutQuantize(const TFastDIB& Image, int32_t Levels) { return MedianCutQuantize(Image, Levels, nullptr); }
TQuantizedImage MedianCutQuantizeVariance(const TFastDIB& Image, int32_t Levels) { return MedianCutQuantizeVariance(Image, Levels, nullptr); }
TQuantizedImage MedianCutQuantizeDither(const TFastDIB& Image, int32_t Levels) { return MedianCutQuantizeDither(Image, Levels, nullptr); }
TQuantizedImage MedianCutQuantizeVarianceDither(const TFastDIB& Image, int32_t Levels) { return MedianCutQuantizeVarianceDither(Image, Levels, nullptr); }

}  // namespace kv
