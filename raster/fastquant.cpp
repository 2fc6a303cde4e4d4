// The direct depth converter between TFastDIB buffers, with its box-splitting colour reduction.
#include "raster/fastquant.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "raster/pixeltraits.h"

namespace kv {

namespace {

// Moves pixels between two buffers whose depths may differ. FastQuantConvert checks the pair,
// counts source colours for indexed targets, then either calls a direct ConvertTo routine or first
// reduces the colours with the box splitter. The splitter marks occupied cells in a colour grid,
// divides boxes around them and reuses the same grid as a colour-to-index lookup. TColorReader
// feeds rows as 0x00RRGGBB to the splitter, to error diffusion and to ConvertTo24, while
// NumberColors builds palettes when deep sources go straight to indexes. Work routines rely on
// CheckPair having run first, and Dest must be a different object from Source because its palette
// is cleared before Source's is read.
constexpr int32_t GridCells = 32 * 64 * 32;
constexpr uint8_t NoBox = 255;  // grid value of a cell outside every box while dithering

// Callers run CheckPair first, which rejects missing pixels for a positive size, so at that point
// this mainly catches pictures with zero width or height.
bool Empty(const TFastDIB& B) { return B.GetWidth() <= 0 || B.Height <= 0 || B.Pixels == nullptr; }

// Checks that Dest has DestBits and the source's size, that both hold pixels of a depth
// this unit reads, and that their rows are there.
void CheckPair(const TFastDIB& Dest, const TFastDIB& Source, int32_t DestBits)
{
    // The checks run before Dest is touched, so a rejected pair leaves the destination as it was.
    const int32_t sb = Source.GetBitCount();
    if (Dest.GetBitCount() != DestBits)
        throw EInvalidGraphicOperation(Format("Destination buffer of %d bits expected, not %d", DestBits,
                                              int(Dest.GetBitCount())));
    if (!IsPixelBitCount(sb))
        throw EInvalidGraphicOperation(Format("Invalid source bit count %d", sb));
    if (Dest.GetWidth() != Source.GetWidth() || Dest.Height != Source.Height)
        throw EInvalidGraphicOperation(Format("Buffer sizes differ: %d x %d and %d x %d", Dest.GetWidth(), Dest.Height,
                                              Source.GetWidth(), Source.Height));
    // Several loops read or write 32-bit pixels byte by byte as blue, green, red and a fourth
    // byte, so another channel layout would give wrong colours.
    if ((sb == 32 && Source.FormatCode != 888) || (DestBits == 32 && Dest.FormatCode != 888))
        throw EInvalidGraphicOperation("32-bit buffers must hold 8-8-8 pixels");
    // Row loops index Rows from 0 to Height - 1, so the list must match Height exactly. Its size
    // cannot be negative, which means a negative Height is rejected here too.
    for (const TFastDIB* b : {&Dest, &Source})
        if (int64_t(b->Rows.size()) != int64_t(b->Height) || (b->GetWidth() > 0 && b->Height > 0 && !b->Pixels))
            throw EInvalidGraphicOperation("Buffer without pixels");
}

// Clears 256 entries whatever the depth, so entries that a conversion does not fill stay black
// with a zero fourth byte.
void ClearTable(TFastDIB& Dest) { std::fill_n(Dest.ColorTable, 256, TRGBQuad{}); }

// Pixels of the rows through the per-depth traits.
inline uint32_t IndexAt(const uint8_t* Row, int32_t X, int32_t Bits) { return GetPixelOf(Bits, Row, X); }
inline uint32_t Word16(const uint8_t* Row, int32_t X) { return TPixelTraits<16>::Get(Row, X); }
// Takes just the three colour bytes at P, so NumberColors and ConvertTo16 can use it on 32-bit
// pixels as well as on 24-bit ones.
inline uint32_t Rgb24(const uint8_t* P) { return TPixelTraits<24>::Get(P, 0); }
// Reads four bytes, so P must point at a 32-bit pixel; on the last 24-bit pixel of a row it would
// take a byte beyond that pixel.
inline uint32_t Whole32(const uint8_t* P) { return TPixelTraits<32>::Get(P, 0); }

// A 16-bit value of Source's layout widened to 0x00RRGGBB by plain left shifts.
uint32_t Widen16(const TFastDIB& Source, uint32_t P)
{
    // Each Expand value is the number of low bits a channel lacks compared with 8, so 8 - Expand
    // is its width. With widths 5-6-5 the expands are 3, 2, 3 and the shifts for red and green are
    // 11 and 5; blue sits at bit 0 and needs no shift.
    const uint32_t bBits = 8u - Source.BlueExpand, gBits = 8u - Source.GreenExpand, rBits = 8u - Source.RedExpand;
    const uint32_t b = (P & ((1u << bBits) - 1)) << Source.BlueExpand;
    const uint32_t g = ((P >> Source.GreenShift) & ((1u << gBits) - 1)) << Source.GreenExpand;
    const uint32_t r = ((P >> Source.RedShift) & ((1u << rBits) - 1)) << Source.RedExpand;
    // The vacated low bits stay zero, so full intensity stops short of 255: in 5-6-5, 0xFFFF
    // becomes 0x00F8FCF8.
    return ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// 0x00RRGGBB narrowed into Dest's 16-bit layout by plain right shifts.
inline uint32_t Narrow16(const TFastDIB& Dest, uint32_t C)
{
    // Low bits are cut off without rounding. In 5-6-5, 0x00FF8040 gives red 31, green 32 and blue
    // 8, packed as 0xFC08. Narrowing a colour that Widen16 made from the same layout restores its
    // channel values.
    return (((C >> 16) & 0xFF) >> Dest.RedExpand) << Dest.RedShift | (((C >> 8) & 0xFF) >> Dest.GreenExpand) << Dest.GreenShift |
           ((C & 0xFF) >> Dest.BlueExpand);
}

inline void Put16(uint8_t* Row, int32_t X, uint32_t V) { TPixelTraits<16>::Set(Row, X, V); }

inline TRGBQuad QuadOf(uint32_t C) { return TRGBQuad{uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16), uint8_t(C >> 24)}; }

// Reads the rows of any source as 0x00RRGGBB colours.
class TColorReader {
public:
    // Holds a reference, so the source must outlive the reader. The lookup table is a snapshot
    // taken here; later changes to the source's palette do not reach it.
    explicit TColorReader(const TFastDIB& S) : Source(S), Bits(S.GetBitCount())
    {
        if (Bits <= 8) {
            Table.resize(256);
            for (int i = 0; i < 256; ++i)
                Table[size_t(i)] = RGBQuadValue(S.ColorTable[i]);
        } else if (Bits == 16) {
            // Covers every possible 16-bit word, which replaces the masks and shifts per pixel by
            // one lookup, at the price of 65536 steps per reader even for a tiny picture.
            Table.resize(65536);
            for (uint32_t v = 0; v < 65536; ++v)
                Table[v] = Widen16(S, v);
        }
    }
    void Row(int32_t Y, uint32_t* Out) const
    {
        const uint8_t* r = Source.Rows[size_t(Y)];
        const int32_t w = Source.GetWidth();
        // The depth arrives in the lambda as a compile-time constant, so the choice of pixel
        // format is made once per row and the inner loops stay free of it. Out must have room for
        // the full width.
        DispatchBitCount(Bits, [&](auto bits) {
            constexpr int B = decltype(bits)::value;
            if constexpr (B <= 16) {
                for (int32_t x = 0; x < w; ++x)
                    Out[x] = Table[TPixelTraits<B>::Get(r, x)];
            } else {
                // The mask drops the fourth byte of 32-bit pixels, so users of the reader can rely
                // on the top byte being zero for deep sources.
                for (int32_t x = 0; x < w; ++x)
                    Out[x] = TPixelTraits<B>::Get(r, x) & 0xFFFFFF;
            }
        });
    }

private:
    const TFastDIB& Source;
    int32_t Bits;
    std::vector<uint32_t> Table;
};

// Serpentine Floyd-Steinberg diffusion of a source's colours. Choose(X, Y, Value, Chosen)
// gets the adjusted colour (red, green, blue 0..255), writes the output pixel and returns
// the chosen colour in Chosen; the error Value - Chosen goes 7/16 to the next pixel in the
// scan direction, 3/16 below behind, 5/16 below and 1/16 below ahead. The two row buffers
// hold sixteenths, with one guard entry at each end.
template <class ChooseFn>
void DiffuseSerpentine(const TFastDIB& Source, ChooseFn&& Choose)
{
    const int32_t w = Source.GetWidth(), h = Source.Height;
    const TColorReader reader(Source);
    std::vector<uint32_t> line(static_cast<size_t>(w));
    // Three channels per entry, with pixel x stored at entry x + 1. Entries 0 and w + 1 take the
    // error that falls off the row ends, so the edge pixels need no special case; their contents
    // are not read.
    std::vector<int32_t> bufA(size_t(w + 2) * 3), bufB(size_t(w + 2) * 3);
    int32_t* cur = bufA.data();
    int32_t* next = bufB.data();
    for (int32_t y = 0; y < h; ++y) {
        reader.Row(y, line.data());
        // At this point cur holds only error passed down from the row above. The row's own colours
        // are added on top in the same unit, so a red of 100 adds 1600.
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = line[size_t(x)];
            int32_t* e = cur + size_t(x + 1) * 3;
            e[0] += int32_t((c >> 16) & 0xFF) * 16;
            e[1] += int32_t((c >> 8) & 0xFF) * 16;
            e[2] += int32_t(c & 0xFF) * 16;
        }
        // Even rows run rightwards and odd rows leftwards. With d as the step, "ahead" is e + d
        // and "behind" is e - d in both directions.
        const bool forward = (y & 1) == 0;
        const int32_t d = forward ? 1 : -1;
        for (int32_t i = 0; i < w; ++i) {
            const int32_t x = forward ? i : w - 1 - i;
            const int32_t e = x + 1;
            int value[3], chosen[3];
            for (int c = 0; c < 3; ++c)
                value[c] = ClampByte(Div(cur[e * 3 + c], 16));
            Choose(x, y, value, chosen);
            for (int c = 0; c < 3; ++c) {
                const int32_t err = value[c] - chosen[c];
                if (err == 0)
                    continue;
                // The weights add up to 16, so the whole error is handed on in sixteenths without
                // a division. An error of -4 adds -28, -12, -20 and -4, together -64, which is -4
                // full levels.
                cur[(e + d) * 3 + c] += err * 7;
                next[(e - d) * 3 + c] += err * 3;
                next[e * 3 + c] += err * 5;
                next[(e + d) * 3 + c] += err;
            }
        }
        // The swap must come before the clearing: the finished row becomes next, and its old
        // colours and errors would otherwise be added to a later row.
        std::swap(cur, next);
        std::fill(next, next + size_t(w + 2) * 3, 0);
    }
}

// ---- Box quantiser ----------------------------------------------------------------

inline int32_t GridIndex(int32_t R, int32_t G, int32_t B) { return R * 2048 + G * 32 + B; }

// Shrinks Box to the smallest box holding every occupied cell inside it; a box without
// occupied cells is left as it is.
void ShrinkBox(const std::vector<uint8_t>& Grid, TQuantBox& Box)
{
    // The limits start inverted so that the first occupied cell sets both ends of every axis. A
    // red maximum still at -1 afterwards means that no cell was found.
    int rLo = 255, rHi = -1, gLo = 255, gHi = -1, bLo = 255, bHi = -1;
    for (int r = Box.RedLow; r <= Box.RedHigh; ++r)
        for (int g = Box.GreenLow; g <= Box.GreenHigh; ++g) {
            // Blue is the innermost grid coordinate, so one pointer per red and green pair reaches
            // the whole blue run.
            const uint8_t* cell = &Grid[size_t(GridIndex(r, g, 0))];
            for (int b = Box.BlueLow; b <= Box.BlueHigh; ++b)
                if (cell[b]) {
                    rLo = std::min(rLo, r);
                    rHi = std::max(rHi, r);
                    gLo = std::min(gLo, g);
                    gHi = std::max(gHi, g);
                    bLo = std::min(bLo, b);
                    bHi = std::max(bHi, b);
                }
        }
    if (rHi < 0)
        return;
    Box = TQuantBox{uint8_t(rLo), uint8_t(rHi), uint8_t(gLo), uint8_t(gHi), uint8_t(bLo), uint8_t(bHi)};
}

// Box limits are inclusive, hence the + 1 on the end pointer. A one-cell box, with low equal to
// high, fills exactly one cell.
void FillBox(std::vector<uint8_t>& Grid, const TQuantBox& Box, uint8_t Value)
{
    for (int r = Box.RedLow; r <= Box.RedHigh; ++r)
        for (int g = Box.GreenLow; g <= Box.GreenHigh; ++g) {
            uint8_t* cell = &Grid[size_t(GridIndex(r, g, 0))];
            std::fill(cell + Box.BlueLow, cell + Box.BlueHigh + 1, Value);
        }
}

inline int32_t CellOfColor(uint32_t C) { return QuantCellOf((C >> 16) & 0xFF, (C >> 8) & 0xFF, C & 0xFF); }

void QuantizeBoxes(TFastDIB& Dest, const TFastDIB& Source, bool Dither, int32_t MaxIndex)
{
    // The public entries pass MaxIndex through unchecked. The upper limit keeps boxes[j + 1]
    // inside the 256-entry array; the lower one allows at least one split.
    MaxIndex = std::clamp(MaxIndex, 1, 255);
    // Done before the empty test, so an empty picture still leaves a defined, black palette.
    ClearTable(Dest);
    if (Empty(Source))
        return;
    const int32_t w = Source.GetWidth(), h = Source.Height;
    const TColorReader reader(Source);
    std::vector<uint32_t> line(static_cast<size_t>(w));

    // Presence of every cell.
    std::vector<uint8_t> grid(GridCells, 0);
    // A cell is marked the same by one pixel or by thousands, so the later splits follow the
    // spread of the colours and not how often they occur.
    for (int32_t y = 0; y < h; ++y) {
        reader.Row(y, line.data());
        for (int32_t x = 0; x < w; ++x)
            grid[size_t(CellOfColor(line[size_t(x)]))] = 1;
    }

    // Split the box with the largest extent on one axis in two until MaxIndex + 1 boxes
    // exist or no extent exceeds 1.
    std::array<TQuantBox, 256> boxes{};
    boxes[0] = TQuantBox{0, 31, 0, 63, 0, 31};
    // The picture has at least one pixel here, so the first box shrinks around at least one
    // occupied cell. The splitting below depends on every box being shrunk.
    ShrinkBox(grid, boxes[0]);
    int32_t j = 0;
    while (j < MaxIndex) {
        // Starting at 1 with a strict comparison means only a box spanning three or more cells on
        // an axis can be split. Ties go to the lower box number, then to red before green before
        // blue. Extents count cells, and green has twice as many, so a picture using the full
        // range has extents 31, 63, 31 and is split on green first.
        int best = 1, chosen = -1, axis = 0;
        for (int32_t k = 0; k <= j; ++k) {
            const TQuantBox& b = boxes[size_t(k)];
            const int ext[3] = {b.RedHigh - b.RedLow, b.GreenHigh - b.GreenLow, b.BlueHigh - b.BlueLow};
            for (int a = 0; a < 3; ++a)
                if (ext[a] > best) {
                    best = ext[a];
                    chosen = int(k);
                    axis = a;
                }
        }
        if (chosen < 0)
            break;
        // The lower half stays in the chosen slot and the upper half takes the next free one. The
        // copy must precede the changes to low, because high needs the original limits on the two
        // other axes and the original top of the split axis.
        TQuantBox& low = boxes[size_t(chosen)];
        TQuantBox& high = boxes[size_t(j + 1)];
        high = low;
        uint8_t* lo[3] = {&low.RedLow, &low.GreenLow, &low.BlueLow};
        uint8_t* hi[3] = {&low.RedHigh, &low.GreenHigh, &low.BlueHigh};
        uint8_t* loHigh[3] = {&high.RedLow, &high.GreenLow, &high.BlueLow};
        // For green 0..63 the middle is 31, giving 0..31 and 32..63. Both end planes of a shrunk
        // box hold occupied cells and the extent is at least 2, so neither half can be empty, and
        // the halves do not overlap.
        const int mid = (*lo[axis] + *hi[axis]) / 2;
        *hi[axis] = uint8_t(mid);
        *loHigh[axis] = uint8_t(mid + 1);
        // Shrinking both halves again restores the condition the next split needs and gives true
        // extents for the next comparison.
        ShrinkBox(grid, low);
        ShrinkBox(grid, high);
        ++j;
    }

    // Palette: the centre of each box.
    std::array<int, 256 * 3> pal{};
    for (int32_t k = 0; k <= j; ++k) {
        const TQuantBox& b = boxes[size_t(k)];
        // The sum of the limits times half the cell width averages the low edges of the outer
        // cells. A box of the single cell 31, 63, 31 gives 248, 252, 248, so pure white comes out
        // slightly darker; no result exceeds a byte.
        const int r = (b.RedLow + b.RedHigh) * 4, g = (b.GreenLow + b.GreenHigh) * 2, bl = (b.BlueLow + b.BlueHigh) * 4;
        Dest.ColorTable[k] = TRGBQuad{uint8_t(bl), uint8_t(g), uint8_t(r), 0};
        pal[size_t(k) * 3] = uint8_t(r);
        pal[size_t(k) * 3 + 1] = uint8_t(g);
        pal[size_t(k) * 3 + 2] = uint8_t(bl);
    }

    if (!Dither) {
        // The presence marks are no longer needed, so the grid becomes the lookup from cell to
        // palette index. Boxes are disjoint and shrinking drops only unoccupied cells, so each
        // pixel's cell belongs to exactly one box.
        for (int32_t k = 0; k <= j; ++k)
            FillBox(grid, boxes[size_t(k)], uint8_t(k));
        for (int32_t y = 0; y < h; ++y) {
            reader.Row(y, line.data());
            uint8_t* out = Dest.Rows[size_t(y)];
            for (int32_t x = 0; x < w; ++x)
                out[x] = grid[size_t(CellOfColor(line[size_t(x)]))];
        }
        return;
    }

    // Diffused error can move a colour into a cell that no source pixel occupied. Such cells must
    // be recognisable, so everything outside the boxes is set to NoBox before the boxes are filled
    // in.
    std::fill(grid.begin(), grid.end(), NoBox);
    for (int32_t k = 0; k <= j; ++k)
        FillBox(grid, boxes[size_t(k)], uint8_t(k));
    DiffuseSerpentine(Source, [&](int32_t X, int32_t Y, const int* Value, int* Chosen) {
        // A colour whose cell lies in a box takes that box's entry without comparing distances,
        // even where another centre would be closer.
        uint8_t& cell = grid[size_t(QuantCellOf(uint32_t(Value[0]), uint32_t(Value[1]), uint32_t(Value[2])))];
        if (cell == NoBox) {
            // Nearest entry, searched from the last box down; the higher index wins ties.
            int bestDist = std::numeric_limits<int>::max(), bestIndex = 0;
            for (int32_t k = j; k >= 0; --k) {
                // Distances use the adjusted colour in full 0..255 levels, not cells. The largest
                // possible sum, 3 x 255 x 255 = 195075, fits an int easily.
                const int dr = Value[0] - pal[size_t(k) * 3], dg = Value[1] - pal[size_t(k) * 3 + 1],
                          db = Value[2] - pal[size_t(k) * 3 + 2];
                const int d = dr * dr + dg * dg + db * db;
                if (d < bestDist) {
                    bestDist = d;
                    bestIndex = int(k);
                }
            }
            // Remembers the result for the cell. An index other than NoBox then serves later
            // colours of that cell without a search, even if they differ in their low bits from
            // the colour that was searched.
            cell = uint8_t(bestIndex);
        }
        const size_t k = cell;
        Dest.Rows[size_t(Y)][X] = uint8_t(k);
        // Returning the palette colour, not the cell, lets the diffusion pass on the full
        // difference, including what was lost inside the box.
        Chosen[0] = pal[k * 3];
        Chosen[1] = pal[k * 3 + 1];
        Chosen[2] = pal[k * 3 + 2];
    });
}

// ---- Colours numbered by first appearance ------------------------------------------

// Gives the distinct colours of a direct-colour source palette entries 0, 1, 2 ... in order
// of first appearance, at most Capacity of them (further colours take their nearest entry),
// and hands Sink(Y, Indexes) every row of indexes. 16-bit entries are widened by shifting,
// 24-bit entries get a zero fourth byte, 32-bit entries (told apart by their colour bytes)
// keep the fourth byte of their first pixel.
template <class SinkFn>
void NumberColors(const TFastDIB& Source, int32_t Capacity, TRGBQuad* Table, SinkFn&& Sink)
{
    const int32_t w = Source.GetWidth(), h = Source.Height, sb = Source.GetBitCount();
    std::vector<uint8_t> indexes(static_cast<size_t>(w));
    int32_t count = 0;
    // Until Capacity is reached a new colour claims the next entry; after that the table is fixed
    // and the nearest entry is used. Capacity is at most 256, so the index fits a byte.
    auto add = [&](uint32_t Entry) -> uint8_t {
        if (count < Capacity) {
            Table[count] = QuadOf(Entry);
            return uint8_t(count++);
        }
        return uint8_t(GetNearestPaletteIndex(Table, Capacity, uint8_t(Entry >> 16), uint8_t(Entry >> 8), uint8_t(Entry)));
    };
    if (sb == 16) {
        // Keyed by the raw 16-bit word, with -1 for words not seen yet; int16_t leaves room for
        // that mark beside indexes 0..255. Words that differ only in bits outside the layout get
        // separate entries.
        std::vector<int16_t> index(65536, -1);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* r = Source.Rows[size_t(y)];
            for (int32_t x = 0; x < w; ++x) {
                int16_t& slot = index[Word16(r, x)];
                if (slot < 0)
                    slot = add(Widen16(Source, Word16(r, x)));
                indexes[size_t(x)] = uint8_t(slot);
            }
            Sink(y, indexes.data());
        }
        return;
    }
    // One byte per 24-bit colour, valid where its bit in the known set is on.
    auto index = std::make_unique_for_overwrite<uint8_t[]>(size_t(1) << 24);
    // The 16 MB index array is left uninitialised on purpose; only these 2 MB of bits have to be
    // cleared. An index byte may be read only after its bit is set.
    std::vector<uint8_t> known(size_t(1) << 21, 0);
    const int step = sb / 8;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = Source.Rows[size_t(y)];
        for (int32_t x = 0; x < w; ++x, p += step) {
            const uint32_t c = Rgb24(p);
            // One bit per colour: colour 10 uses byte 1, bit 2. The key leaves out the fourth
            // byte, so 32-bit pixels differing only there share an entry.
            uint8_t& bits = known[c >> 3];
            const uint8_t bit = uint8_t(1u << (c & 7));
            if (!(bits & bit)) {
                bits = uint8_t(bits | bit);
                index[c] = add(sb == 32 ? Whole32(p) : c);
            }
            indexes[size_t(x)] = index[c];
        }
        Sink(y, indexes.data());
    }
}

}  // namespace

// ---- Public entries ----------------------------------------------------------------

void QuantizeBoxes8(TFastDIB& Dest, const TFastDIB& Source, bool Dither, int32_t MaxIndex)
{
    CheckPair(Dest, Source, 8);
    // QuantizeBoxes reads any supported depth through TColorReader, so this test is what ties the
    // entry to palette sources.
    if (Source.GetBitCount() != 8)
        throw EInvalidGraphicOperation("QuantizeBoxes8 needs an 8-bit source");
    QuantizeBoxes(Dest, Source, Dither, MaxIndex);
}

void QuantizeBoxes24(TFastDIB& Dest, const TFastDIB& Source, bool Dither, int32_t MaxIndex)
{
    CheckPair(Dest, Source, 8);
    if (Source.GetBitCount() != 24)
        throw EInvalidGraphicOperation("QuantizeBoxes24 needs a 24-bit source");
    QuantizeBoxes(Dest, Source, Dither, MaxIndex);
}

void QuantizeBoxes32(TFastDIB& Dest, const TFastDIB& Source, bool Dither, int32_t MaxIndex)
{
    CheckPair(Dest, Source, 8);
    if (Source.GetBitCount() != 32)
        throw EInvalidGraphicOperation("QuantizeBoxes32 needs a 32-bit source");
    // The fourth byte of the pixels has no influence: the reader masks it, and the palette entries
    // get zero there.
    QuantizeBoxes(Dest, Source, Dither, MaxIndex);
}

void ConvertTo1(TFastDIB& Dest, const TFastDIB& Source)
{
    CheckPair(Dest, Source, 1);
    ClearTable(Dest);
    if (Empty(Source))
        return;
    const int32_t sb = Source.GetBitCount();
    // Numbering the colours into a temporary 8-bit buffer gives the first colour index 0 and the
    // second index 1. With more colours the second call maps every index but 0 to 1, so a third
    // colour is shown as the second. FastQuantConvert avoids this by reducing to two boxes first.
    if (sb > 8) {
        TFastDIB t;
        t.SetTallSize(Source.GetWidth(), Source.Height, 0, 8);
        ConvertTo8(t, Source);
        ConvertTo1(Dest, t);
        return;
    }
    if (sb == 1) {
        Dest.ColorTable[0] = Source.ColorTable[0];
        Dest.ColorTable[1] = Source.ColorTable[1];
        for (int32_t y = 0; y < Source.Height; ++y)
            std::memcpy(Dest.Rows[size_t(y)], Source.Rows[size_t(y)], size_t(Dest.RowBytes));
        return;
    }
    const int32_t w = Source.GetWidth(), h = Source.Height;
    std::array<uint8_t, 256> used{};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            used[IndexAt(Source.Rows[size_t(y)], x, sb)] = 1;
    int first = -1, second = -1, n = 0;
    for (int i = 0; i < 256; ++i)
        if (used[size_t(i)]) {
            (n == 0 ? first : second) = i;
            // Counting stops at three, since all that matters below is whether more than two
            // indexes are in use.
            if (++n > 2)
                break;
        }
    std::array<uint8_t, 256> map{};
    // Indexes 0 and 5 go to the branch that moves entry 5 to entry 1. Indexes 0 and 1, or 0 alone,
    // already fit and take the other branch. With index 7 alone, its colour becomes entry 0 and
    // entry 1 stays black.
    if (n <= 2 && std::max(first, second) > 1) {
        // At most two colours, not at entries 0 and 1: they become entries 0 and 1.
        Dest.ColorTable[0] = Source.ColorTable[first];
        map[size_t(first)] = 0;
        if (second >= 0) {
            Dest.ColorTable[1] = Source.ColorTable[second];
            map[size_t(second)] = 1;
        }
    } else {
        Dest.ColorTable[0] = Source.ColorTable[0];
        Dest.ColorTable[1] = Source.ColorTable[1];
        map.fill(1);
        map[0] = 0;
    }
    std::vector<uint8_t> indexes(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* r = Source.Rows[size_t(y)];
        for (int32_t x = 0; x < w; ++x)
            indexes[size_t(x)] = map[IndexAt(r, x, sb)];
        PutIndexRow(Dest.Rows[size_t(y)], w, 1, indexes.data());
    }
}

void ConvertTo4(TFastDIB& Dest, const TFastDIB& Source)
{
    CheckPair(Dest, Source, 4);
    const int32_t w = Source.GetWidth(), h = Source.Height, sb = Source.GetBitCount();
    ClearTable(Dest);
    if (Empty(Source))
        return;
    std::vector<uint8_t> indexes(static_cast<size_t>(w));
    switch (sb) {
    case 4:
        std::copy_n(Source.ColorTable, 16, Dest.ColorTable);
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(Dest.Rows[size_t(y)], Source.Rows[size_t(y)], size_t(Dest.RowBytes));
        return;
    case 1:
    case 8:
        std::copy_n(Source.ColorTable, sb == 1 ? 2 : 16, Dest.ColorTable);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* r = Source.Rows[size_t(y)];
            // Only the low four bits of an 8-bit index survive, so index 18 turns into 2 and takes
            // that entry's colour. Callers wanting a faithful result must bring the indexes down
            // to 0..15 first, as FastQuantConvert does.
            for (int32_t x = 0; x < w; ++x)
                indexes[size_t(x)] = uint8_t(IndexAt(r, x, sb) & 15);
            PutIndexRow(Dest.Rows[size_t(y)], w, 4, indexes.data());
        }
        return;
    default:
        // Exact while the source has at most 16 different colours; from the seventeenth on,
        // colours merge into the nearest of the first 16.
        NumberColors(Source, 16, Dest.ColorTable,
                     [&](int32_t Y, const uint8_t* Idx) { PutIndexRow(Dest.Rows[size_t(Y)], w, 4, Idx); });
        return;
    }
}

void ConvertTo8(TFastDIB& Dest, const TFastDIB& Source)
{
    CheckPair(Dest, Source, 8);
    const int32_t w = Source.GetWidth(), h = Source.Height, sb = Source.GetBitCount();
    ClearTable(Dest);
    if (Empty(Source))
        return;
    switch (sb) {
    case 8:
        // Indexes and entries are copied unchanged, so unused entries, duplicates and fourth bytes
        // are kept.
        std::copy_n(Source.ColorTable, 256, Dest.ColorTable);
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(Dest.Rows[size_t(y)], Source.Rows[size_t(y)], size_t(w));
        return;
    case 1:
    case 4:
        // Copies the 2 or 16 entries the source depth can address; the rest stay black from the
        // clearing above.
        std::copy_n(Source.ColorTable, 1 << sb, Dest.ColorTable);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* r = Source.Rows[size_t(y)];
            uint8_t* out = Dest.Rows[size_t(y)];
            for (int32_t x = 0; x < w; ++x)
                out[x] = uint8_t(IndexAt(r, x, sb));
        }
        return;
    default:
        NumberColors(Source, 256, Dest.ColorTable,
                     [&](int32_t Y, const uint8_t* Idx) { std::memcpy(Dest.Rows[size_t(Y)], Idx, size_t(w)); });
        return;
    }
}

void ConvertTo16(TFastDIB& Dest, const TFastDIB& Source)
{
    CheckPair(Dest, Source, 16);
    if (Empty(Source))
        return;
    const int32_t w = Source.GetWidth(), h = Source.Height, sb = Source.GetBitCount();
    // A 16-bit source also goes through the table because the two layouts may differ. From 5-5-5
    // to 5-6-5, green 31 widens to 248 and narrows to 62, not to the top level 63.
    if (sb <= 8 || sb == 16) {
        // Every source value through one table.
        std::vector<uint16_t> table(sb == 16 ? 65536 : 256);
        for (size_t v = 0; v < table.size(); ++v)
            table[v] = uint16_t(Narrow16(Dest, sb == 16 ? Widen16(Source, uint32_t(v)) : RGBQuadValue(Source.ColorTable[v])));
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* r = Source.Rows[size_t(y)];
            uint8_t* out = Dest.Rows[size_t(y)];
            for (int32_t x = 0; x < w; ++x)
                Put16(out, x, table[sb == 16 ? Word16(r, x) : IndexAt(r, x, sb)]);
        }
        return;
    }
    // A step of 3 or 4 bytes lets one loop serve both depths, since just the first three bytes of
    // a pixel are read.
    const int step = sb / 8;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = Source.Rows[size_t(y)];
        uint8_t* out = Dest.Rows[size_t(y)];
        for (int32_t x = 0; x < w; ++x, p += step)
            Put16(out, x, Narrow16(Dest, Rgb24(p)));
    }
}

void ConvertTo24(TFastDIB& Dest, const TFastDIB& Source)
{
    CheckPair(Dest, Source, 24);
    if (Empty(Source))
        return;
    const int32_t w = Source.GetWidth(), h = Source.Height, sb = Source.GetBitCount();
    if (sb == 24) {
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(Dest.Rows[size_t(y)], Source.Rows[size_t(y)], size_t(Dest.RowBytes));
        return;
    }
    // The reader covers palettes, 16-bit layouts and 32-bit pixels alike. A fourth byte in 32-bit
    // pixels is lost here.
    const TColorReader reader(Source);
    std::vector<uint32_t> line(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        reader.Row(y, line.data());
        uint8_t* out = Dest.Rows[size_t(y)];
        for (int32_t x = 0; x < w; ++x, out += 3) {
            const uint32_t c = line[size_t(x)];
            out[0] = uint8_t(c);
            out[1] = uint8_t(c >> 8);
            out[2] = uint8_t(c >> 16);
        }
    }
}

void ConvertTo32(TFastDIB& Dest, const TFastDIB& Source)
{
    CheckPair(Dest, Source, 32);
    if (Empty(Source))
        return;
    const int32_t w = Source.GetWidth(), h = Source.Height, sb = Source.GetBitCount();
    if (sb == 32) {
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(Dest.Rows[size_t(y)], Source.Rows[size_t(y)], size_t(Dest.RowBytes));
        return;
    }
    // TColorReader is not used because its 0x00RRGGBB rows cannot carry a fourth byte, and each
    // source depth treats that byte differently here.
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* r = Source.Rows[size_t(y)];
        uint8_t* out = Dest.Rows[size_t(y)];
        for (int32_t x = 0; x < w; ++x, out += 4) {
            if (sb <= 8) {
                // The whole entry, its fourth byte included.
                const TRGBQuad& q = Source.ColorTable[IndexAt(r, x, sb)];
                out[0] = q.rgbBlue;
                out[1] = q.rgbGreen;
                out[2] = q.rgbRed;
                out[3] = q.rgbReserved;
            } else if (sb == 16) {
                const uint32_t c = Widen16(Source, Word16(r, x));
                out[0] = uint8_t(c);
                out[1] = uint8_t(c >> 8);
                out[2] = uint8_t(c >> 16);
                out[3] = 0;
            } else {
                const uint8_t* p = r + size_t(x) * 3;
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
            }
        }
    }
}

namespace {

void DitherTo16(TFastDIB& Dest, const TFastDIB& Source)
{
    if (Empty(Source))
        return;
    // Channel widths in the order red, green, blue, matching the order in which the diffusion
    // passes its values.
    const int bits[3] = {8 - Dest.RedExpand, 8 - Dest.GreenExpand, 8 - Dest.BlueExpand};
    const int shifts[3] = {Dest.RedShift, Dest.GreenShift, 0};
    DiffuseSerpentine(Source, [&](int32_t X, int32_t Y, const int* Value, int* Chosen) {
        uint32_t pixel = 0;
        for (int c = 0; c < 3; ++c) {
            const int n = bits[c], drop = 8 - n;
            // With 5 bits, 132 gives level 16 and a remainder of 4, half a step, so it rounds up
            // to 17, which stands for 136 and leaves an error of -4. At 255 the level is already
            // 31 and stays there: 248, with an error of 7.
            int v = Value[c] >> drop;
            // Round to the nearest level, halves up, but never past the top level.
            if (drop > 0 && (Value[c] & ((1 << drop) - 1)) > (1 << (drop - 1)) - 1 && v < (1 << n) - 1)
                ++v;
            // The level is shifted back the way Widen16 does it, so the error is measured against
            // the colour this converter later reads from the pixel.
            Chosen[c] = v << drop;
            pixel |= uint32_t(v) << shifts[c];
        }
        Put16(Dest.Rows[size_t(Y)], X, pixel);
    });
}

}  // namespace

void DitherTo16From24(TFastDIB& Dest, const TFastDIB& Source)
{
    CheckPair(Dest, Source, 16);
    // DitherTo16 accepts whatever depth the reader does; the restriction to 24 bits is made here.
    if (Source.GetBitCount() != 24)
        throw EInvalidGraphicOperation("DitherTo16From24 needs a 24-bit source");
    DitherTo16(Dest, Source);
}

void DitherTo16From32(TFastDIB& Dest, const TFastDIB& Source)
{
    CheckPair(Dest, Source, 16);
    if (Source.GetBitCount() != 32)
        throw EInvalidGraphicOperation("DitherTo16From32 needs a 32-bit source");
    DitherTo16(Dest, Source);
}

void FastQuantConvert(TFastDIB& Dest, const TFastDIB& Source, bool Dither, int32_t MaxIndex)
{
    const int32_t db = Dest.GetBitCount(), sb = Source.GetBitCount();
    // Passing Dest's own depth makes the depth comparison in CheckPair pass by itself, which is
    // why the destination depth is tested separately next.
    CheckPair(Dest, Source, db);
    if (!IsPixelBitCount(db))
        throw EInvalidGraphicOperation(Format("Invalid destination bit count %d", db));
    // Must follow the depth test, because the shift relies on a valid depth. A 1-bit target forces
    // MaxIndex to 1, a 4-bit one allows 1..15 and an 8-bit one 1..255.
    MaxIndex = std::clamp(MaxIndex, 1, db <= 8 ? (1 << db) - 1 : 255);
    const int32_t w = Source.GetWidth(), h = Source.Height;
    // Counting colours costs a pass over a deep source; only the indexed targets need it.
    const int32_t count = db <= 8 ? Source.CountColors() : 0;

    // The box quantiser into an 8-bit buffer: 1- and 4-bit sources are widened to 8 bits
    // first, 16-bit sources to 24 bits.
    auto quantise = [&](TFastDIB& Out8, int32_t Highest) {
        if (sb == 8) {
            QuantizeBoxes8(Out8, Source, Dither, Highest);
        } else if (sb < 8) {
            // Only the format changes in this step; the boxes are still built from the colours of
            // the original palette.
            TFastDIB wide;
            wide.SetTallSize(w, h, 0, 8);
            ConvertTo8(wide, Source);
            QuantizeBoxes8(Out8, wide, Dither, Highest);
        } else if (sb == 16) {
            TFastDIB wide;
            wide.SetTallSize(w, h, 0, 24);
            ConvertTo24(wide, Source);
            QuantizeBoxes24(Out8, wide, Dither, Highest);
        } else if (sb == 24) {
            QuantizeBoxes24(Out8, Source, Dither, Highest);
        } else {
            QuantizeBoxes32(Out8, Source, Dither, Highest);
        }
    };

    switch (db) {
    case 1:
        // Reducing to two boxes leaves q with indexes 0 and 1 only, so ConvertTo1 takes over its
        // first two entries directly. Up to two colours skip the splitter and stay exact.
        if (count > 2) {
            TFastDIB q;
            q.SetTallSize(w, h, 0, 8);
            quantise(q, 1);
            ConvertTo1(Dest, q);
        } else {
            ConvertTo1(Dest, Source);
        }
        return;
    case 4:
        // An 8-bit source is reduced even when it has few colours, since its indexes may lie above
        // 15 and ConvertTo4 would cut them. The price is that its colours become box centres. For
        // other depths MaxIndex 15 keeps 16 colours exact and sends 17 to the splitter.
        if (sb == 8 || MaxIndex + 1 < count) {
            TFastDIB q;
            q.SetTallSize(w, h, 0, 8);
            quantise(q, MaxIndex);
            ConvertTo4(Dest, q);
        } else {
            ConvertTo4(Dest, Source);
        }
        return;
    case 8:
        // MaxIndex + 1 is the number of usable entries: with 99, a source of 100 colours is
        // converted directly and one of 101 is reduced.
        if (MaxIndex + 1 < count)
            quantise(Dest, MaxIndex);
        else
            ConvertTo8(Dest, Source);
        return;
    case 16:
        // Dither takes effect only for 24- and 32-bit sources. Palette and 16-bit sources are
        // narrowed by plain shifts even when it is set.
        if (Dither && sb == 24)
            DitherTo16From24(Dest, Source);
        else if (Dither && sb == 32)
            DitherTo16From32(Dest, Source);
        else
            ConvertTo16(Dest, Source);
        return;
    case 24:
        // From here on Dither and MaxIndex are ignored, as no colours have to be reduced.
        ConvertTo24(Dest, Source);
        return;
    default:
        ConvertTo32(Dest, Source);
        return;
    }
}

}  // namespace kv
