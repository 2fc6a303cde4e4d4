// Tests of the colour quantisers and the error diffusion.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/errdef.h"
#include "raster/mediancut.h"
#include "raster/octree.h"
#include "raster/staticerrdef.h"

using namespace kv;

namespace {

// A 24-bit image from colours 0x00RRGGBB, row by row.
std::unique_ptr<TFastDIB> Image24(int32_t w, int32_t h, const std::vector<uint32_t>& colors)
{
    auto img = std::make_unique<TFastDIB>();
    img->SetSize(w, h, 0, 24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Bytes are stored blue, green, red, so 0x123456 is written as 56, 34, 12 in hex. The
            // list must hold w * h colours, as the index is not checked.
            const uint32_t c = colors[size_t(y * w + x)];
            uint8_t* p = img->Rows[size_t(y)] + x * 3;
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
        }
    return img;
}

std::unique_ptr<TFastDIB> Filled(int32_t w, int32_t h, uint32_t color)
{
    // A width or height of 0 gives an empty list and an image without pixels, which the tests for
    // empty input use.
    return Image24(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), color));
}

uint32_t PixelAt(const TFastDIB& img, int32_t x, int32_t y)
{
    // Undoes the byte order of Image24, so results compare directly with 0x00RRGGBB constants.
    // Valid for 24-bit images only.
    const uint8_t* p = img.Rows[size_t(y)] + x * 3;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

uint32_t EntryColor(const TLogPalette& p, int i)
{
    // Gives a palette entry the same 0x00RRGGBB form as PixelAt. The flags are dropped here and
    // are checked in ExpectWellFormed.
    const TPaletteEntry& e = p.palPalEntry[size_t(i)];
    return (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
}

std::vector<uint32_t> Entries(const TLogPalette& p)
{
    std::vector<uint32_t> v;
    for (int i = 0; i < p.palNumEntries; ++i)
        v.push_back(EntryColor(p, i));
    return v;
}

std::vector<int> Indexes(const TFastDIB& img)
{
    // Reads one byte per pixel, so the image must have 8 bits. Element y * width + x belongs to
    // pixel (x, y), the same order as the colour lists given to Image24.
    std::vector<int> v;
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.GetWidth(); ++x)
            v.push_back(img.Rows[size_t(y)][x]);
    return v;
}

// Shape every result keeps: an 8-bit image of the source's size, a 0x300 palette with
// flags 0 mirrored in the colour table (the rest black), indexes below the entry count.
void ExpectWellFormed(const TQuantizedImage& q, const TFastDIB& src, int maxEntries)
{
    // A failed ASSERT leaves only this helper and the calling test goes on, but the null image is
    // not touched here after it.
    ASSERT_TRUE(q.Image);
    EXPECT_EQ(q.Image->GetBitCount(), 8);
    EXPECT_EQ(q.Image->GetWidth(), src.GetWidth());
    EXPECT_EQ(q.Image->Height, src.Height);
    EXPECT_EQ(q.Palette.palVersion, 0x300);
    EXPECT_LE(int(q.Palette.palNumEntries), maxEntries);
    for (int i = 0; i < 256; ++i) {
        // Entries at or past the count are compared as default ones, which demands black in the
        // rest of the colour table. The table stores blue first while the palette stores red
        // first, hence the reordering below.
        const TPaletteEntry e = i < q.Palette.palNumEntries ? q.Palette.palPalEntry[size_t(i)] : TPaletteEntry{};
        EXPECT_EQ(e.peFlags, 0);
        EXPECT_EQ(q.Image->ColorTable[i], (TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0})) << i;
    }
    for (int idx : Indexes(*q.Image))
        ASSERT_LT(idx, int(q.Palette.palNumEntries));
}

// Smooth gradients with noise: many colours, seeded.
std::unique_ptr<TFastDIB> PhotoLike(int32_t w, int32_t h, unsigned seed)
{
    // The same seed gives the same image on each run. Both sides must be at least 2, because the
    // gradients divide by w - 1 and h - 1.
    std::mt19937 rng(seed);
    std::vector<uint32_t> c(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The noise runs from -8 to 8 and is subtracted from green but added to red and blue.
            // At x = 0 a noise of -8 would make red negative, so each channel is clamped to
            // 0..255.
            const int n = int(rng() % 17) - 8;
            const int r = ClampByte(x * 255 / (w - 1) + n);
            const int g = ClampByte(y * 255 / (h - 1) - n);
            const int b = ClampByte((x + y) * 127 / (w + h - 2) + 64 + n);
            c[size_t(y * w + x)] = uint32_t(r << 16 | g << 8 | b);
        }
    return Image24(w, h, c);
}

bool IsAssertion(const std::exception& e)
{
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix
    // and ignores the rest of the message.
    return std::string(e.what()).rfind("Assertion failure", 0) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fixed 210-colour palette

TEST(StaticErrDef, LevelTablesMatchTheirRanges)
{
    // The ranges of each channel join without a gap from 0 to 255, so all 256 entries of the three
    // tables are checked. Red 230 still belongs to level 4, which the row cases below depend on.
    struct Range { const std::array<uint8_t, 256>* table; int first, last, index; };
    const Range ranges[] = {
        {&StaticRedIndex, 0, 25, 0}, {&StaticRedIndex, 26, 76, 1}, {&StaticRedIndex, 77, 127, 2},
        {&StaticRedIndex, 128, 178, 3}, {&StaticRedIndex, 179, 230, 4}, {&StaticRedIndex, 231, 255, 5},
        {&StaticGreenIndex, 0, 21, 0}, {&StaticGreenIndex, 22, 63, 1}, {&StaticGreenIndex, 64, 106, 2},
        {&StaticGreenIndex, 107, 149, 3}, {&StaticGreenIndex, 150, 192, 4}, {&StaticGreenIndex, 193, 233, 5},
        {&StaticGreenIndex, 234, 255, 6},
        {&StaticBlueIndex, 0, 31, 0}, {&StaticBlueIndex, 32, 95, 1}, {&StaticBlueIndex, 96, 159, 2},
        {&StaticBlueIndex, 160, 223, 3}, {&StaticBlueIndex, 224, 255, 4},
    };
    for (const Range& r : ranges)
        for (int v = r.first; v <= r.last; ++v)
            ASSERT_EQ((*r.table)[size_t(v)], r.index) << "value " << v;
    EXPECT_EQ(StaticRedLevels, (std::array<uint8_t, 6>{0, 51, 102, 153, 204, 255}));
    EXPECT_EQ(StaticGreenLevels, (std::array<uint8_t, 7>{0, 43, 85, 128, 171, 214, 255}));
    EXPECT_EQ(StaticBlueLevels, (std::array<uint8_t, 5>{0, 64, 128, 192, 255}));
}

TEST(StaticErrDef, PaletteHas210EntriesInRGBOrder)
{
    const TLogPalette& p = StaticPalette();
    EXPECT_EQ(p.palVersion, 0x300);
    ASSERT_EQ(p.palNumEntries, 210);
    const struct { int index; uint32_t color; } cases[] = {
        {0, 0x000000}, {1, 0x000040}, {4, 0x0000FF}, {5, 0x002B00}, {34, 0x00FFFF},
        {35, 0x330000}, {175, 0xFF0000}, {112, 0x992B80}, {209, 0xFFFFFF},
    };
    for (auto c : cases)
        EXPECT_EQ(EntryColor(p, c.index), c.color) << c.index;
    // An entry's index is red * 35 + green * 5 + blue, with 35 = 7 * 5 and 210 = 6 * 35. Index 112
    // is 3 * 35 + 1 * 5 + 2 and so holds the levels 153, 43 and 128, or 0x992B80.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 5; ++b) {
                const TPaletteEntry& e = p.palPalEntry[size_t(r * 35 + g * 5 + b)];
                ASSERT_EQ(e, (TPaletteEntry{StaticRedLevels[size_t(r)], StaticGreenLevels[size_t(g)], StaticBlueLevels[size_t(b)], 0}));
            }
}

TEST(StaticErrDef, QuantizeSpreadsErrorsAlongTheRow)
{
    struct Case { uint32_t first, second; int index0, index1; };
    const Case cases[] = {
        {0xFF0000, 0x0A0000, 175, 0},    // pure red: no error, the 10 stays at level 0
        {0x190000, 0x1E0000, 0, 35},     // 25 -> 0 spreads -25: 30 + 10 = 40 -> level 1
        {0x190000, 0x0F0000, 0, 0},      // 15 + 10 = 25 stays at level 0
        {0xE60000, 0xFA0000, 140, 175},  // 230 -> 204 (not 255), 250 + 11 clamps at 255
        {0x000028, 0x000000, 1, 0},      // blue 40 -> 64 spreads +24: 0 - 10 clamps at 0
    };
    for (const Case& c : cases) {
        // In a 2 x 1 image the only neighbour that can take an error is the right one, so just the
        // 7/16 share shows. For blue 40 -> 64 that is 24 * 7 / 16 = 10.
        auto img = Image24(2, 1, {c.first, c.second});
        TQuantizedImage q = StaticQuantize(*img);
        ExpectWellFormed(q, *img, 210);
        EXPECT_EQ(q.Palette.palNumEntries, 210);
        EXPECT_EQ(Indexes(*q.Image), (std::vector<int>{c.index0, c.index1})) << std::hex << c.first << " " << c.second;
    }
}

TEST(StaticErrDef, AlwaysAll210EntriesEvenForEmptyImages)
{
    auto empty = Filled(0, 0, 0);
    // The palette does not depend on the pixels, so there are 210 entries even where no index
    // refers to them.
    TQuantizedImage q = StaticQuantize(*empty);
    EXPECT_EQ(q.Palette.palNumEntries, 210);
    EXPECT_EQ(q.Image->GetWidth(), 0);
    auto one = Filled(3, 3, 0x808080);
    EXPECT_EQ(StaticQuantize(*one).Palette, StaticPalette());
}

// ---------------------------------------------------------------------------
// Filter driver and Floyd-Steinberg diffusion

namespace {

// Filled by LogNeighbours through its untyped Data argument, so the object must outlive the filter
// call.
struct NeighbourLog {
    // For each call, the 11 x 11 neighbourhood of pixels (rows Y - 5 .. Y + 5, columns
    // X - 5 .. X + 5) as colours.
    std::vector<std::vector<uint32_t>> seen;
};

void LogNeighbours(int32_t X, int32_t Y, uint8_t* const* Rows, uint8_t* Pixel, void* Data)
{
    auto* log = static_cast<NeighbourLog*>(Data);
    std::vector<uint32_t> v;
    for (int k = 0; k < 11; ++k)
        for (int dx = -5; dx <= 5; ++dx) {
            // Rows[k] points at the first of 11 pixels, 33 bytes in all. Byte 15 = 5 * 3 is the
            // centre column and Rows[5] the current row, which puts the pixel itself at element 5
            // * 11 + 5 = 60 of the log.
            const uint8_t* p = Rows[k] + 15 + dx * 3;
            v.push_back((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]);
        }
    log->seen.push_back(v);
    // The result encodes the position, so the test can tell that the pixel written by each call
    // ends up at that call's X and Y.
    Pixel[0] = uint8_t(X);
    Pixel[1] = uint8_t(Y);
    Pixel[2] = 0xEE;
}

}  // namespace

TEST(ErrDef, FilterBitmap24HandsZeroForEverythingOutsideA2x2Image)
{
    // None of the four colours is 0, so a 0 in the log can only come from outside the image.
    const std::vector<uint32_t> colors{0x010203, 0x040506, 0x070809, 0x0A0B0C};
    auto img = Image24(2, 2, colors);
    NeighbourLog log;
    auto out = FilterBitmap24(*img, LogNeighbours, &log);
    ASSERT_EQ(log.seen.size(), 4u);
    int call = 0;
    // The counter runs along each row before going down, so this also fixes the order of the
    // calls. In the last call, for (1, 1), k = 4 and dx = -1 lead to pixel (0, 0) and 0x010203.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x, ++call) {
            const auto& v = log.seen[size_t(call)];
            for (int k = 0; k < 11; ++k)
                for (int dx = -5; dx <= 5; ++dx) {
                    const int px = x + dx, py = y + k - 5;
                    const bool inside = px >= 0 && px < 2 && py >= 0 && py < 2;
                    EXPECT_EQ(v[size_t(k * 11 + dx + 5)], inside ? colors[size_t(py * 2 + px)] : 0u)
                        << "call (" << x << "," << y << ") neighbour (" << px << "," << py << ")";
                }
            EXPECT_EQ(PixelAt(*out, x, y), uint32_t(0xEE0000 | y << 8 | x));
        }
}

TEST(ErrDef, FilterBitmap24Accepts24BitOnly)
{
    TFastDIB d;
    d.SetSize(2, 2, 0, 32);
    NeighbourLog log;
    try {
        FilterBitmap24(d, LogNeighbours, &log);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The text is compared letter by letter, its spelling "BitmapFiletr" included, so changing
        // the message breaks this test and the one for ErrorDiffuse.
        EXPECT_STREQ(e.what(), "BitmapFiletr accepts only 24Bit DIB");
    }
    // With width 0 the result keeps its height and the callback never runs. The log is the one
    // handed to the refused 32-bit call too, so its being empty covers both.
    auto empty = Filled(0, 3, 0);
    EXPECT_EQ(FilterBitmap24(*empty, LogNeighbours, &log)->Height, 3);
    EXPECT_TRUE(log.seen.empty());
}

namespace {

// Quantises onto the fixed levels and records every colour it is asked for.
class TRecordingQuantizer : public TQuantizeColor {
public:
    void Quantize(uint8_t* Pixel, uint32_t Color) override
    {
        // Recorded before the colour is mapped, so the list shows each pixel with the errors of
        // its predecessors already added, in the order the diffusion asks.
        asked.push_back(Color);
        inner.Quantize(Pixel, Color);
    }
    std::vector<uint32_t> asked;
    TQuantizeToStaticColor inner;
};

}  // namespace

TEST(ErrDef, ErrorDiffusionOn2x2)
{
    // Red 20 everywhere (errors truncate toward zero: -140/16 = -8, -100/16 = -6 ...),
    // green 250 everywhere, blue 40 then 0 (the spread error clamps at 0).
    auto img = Image24(2, 2, {0x14FA28, 0x14FA00, 0x14FA00, 0x14FA00});
    TRecordingQuantizer q;
    auto out = ErrorDiffuse(*img, q);
    // (0,0) red 20 -> 0, e = -20: right 28, below 26, below right 21.
    // (1,0) red 28 -> 51, e = 23: below left 26 - 4 = 22, below 21 - 7 = 14.
    // (0,1) red 22 -> 0, e = -22: right 14 + 9 = 23.
    // Green: 250 -> 255 (e 5): right 248, below 249, below right 250; 248 -> 255 (e 7):
    // below left 248, below 248; 248 -> 255 (e 7): right 245.
    // Blue: 40 -> 64 (e 24): right, below and below right all clamp at 0.
    EXPECT_EQ(q.asked, (std::vector<uint32_t>{0x14FA28, 0x1CF800, 0x16F800, 0x17F500}));
    // The output holds the chosen levels, not the colours asked for: 0x1CF800 at (1, 0) becomes
    // red 51 and green 255, or 0x33FF00.
    EXPECT_EQ(PixelAt(*out, 0, 0), 0x00FF40u);
    EXPECT_EQ(PixelAt(*out, 1, 0), 0x33FF00u);
    EXPECT_EQ(PixelAt(*out, 0, 1), 0x00FF00u);
    EXPECT_EQ(PixelAt(*out, 1, 1), 0x00FF00u);
}

namespace {

// Floyd-Steinberg written straight from its rule over the neighbourhood filter, the oracle
// of the diffusion the quantisers run row by row.
void ReferenceFloydSteinberg(int32_t, int32_t, uint8_t* const* Rows, uint8_t* Pixel, void* Data)
{
    // Rows[5] is the current row and Rows[6] the one below, each with its centre at byte 15. The
    // rule writes into these rows, and the filter has to carry the changes on to the pixels still
    // to come.
    uint8_t* cur = Rows[5] + 15;
    uint8_t* below = Rows[6] + 15;
    // The choice comes first, from the colour as earlier pixels have left it, because the error
    // below is measured against what was chosen.
    static_cast<TQuantizeColor*>(Data)->Quantize(Pixel, (uint32_t(cur[2]) << 16) | (uint32_t(cur[1]) << 8) | cur[0]);
    // The product is divided first, truncating toward zero, and the result is clamped at once. A
    // pixel that receives several shares is clamped after each, so the order in which they arrive
    // can change the outcome.
    auto spread = [](uint8_t* p, int e, int weight) { *p = uint8_t(ClampByte(*p - e * weight / 16)); };
    for (int c = 0; c < 3; ++c) {
        // Chosen minus wanted, which is why spread subtracts it. Red 20 -> 0 gives -20, and the
        // right neighbour gains 140 / 16 = 8.
        const int e = Pixel[c] - cur[c];
        // The four shares are 7, 3, 5 and 1 sixteenths and add up to the whole error, apart from
        // what truncation and clamping lose. At the image's edge some of them land in the margin
        // of the window.
        spread(cur + 3 + c, e, 7);
        spread(below - 3 + c, e, 3);
        spread(below + c, e, 5);
        spread(below + 3 + c, e, 1);
    }
}

// Harsh colours that clamp often: extremes and values beside the level boundaries.
std::unique_ptr<TFastDIB> Harsh(int32_t w, int32_t h, unsigned seed)
{
    std::mt19937 rng(seed);
    const uint8_t picks[] = {0, 1, 3, 25, 26, 31, 32, 128, 224, 230, 231, 252, 254, 255};
    std::vector<uint32_t> c(size_t(w) * size_t(h));
    for (uint32_t& v : c)
        for (int k = 0; k < 3; ++k)
            v = v << 8 | (rng() % 3 == 0 ? uint32_t(rng() & 0xFF) : picks[rng() % std::size(picks)]);
    return Image24(w, h, c);
}

}  // namespace

TEST(ErrDef, DiffusionMatchesTheNeighbourhoodRuleAtEverySize)
{
    const struct { int32_t w, h; } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {2, 5}, {3, 3}, {37, 23}};
    for (auto s : sizes)
        for (bool harsh : {false, true}) {
            if (!harsh && (s.w < 2 || s.h < 2))
                continue;  // the photo's gradients need two pixels each way
            SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << (harsh ? " harsh" : " photo"));
            auto img = harsh ? Harsh(s.w, s.h, unsigned(s.w * 100 + s.h)) : PhotoLike(s.w, s.h, 7);

            // Each side gets its own recorder. Equal lists mean that both hand over the same
            // accumulated colours in the same order, which is stricter than equal output.
            TRecordingQuantizer viaRule, viaRows;
            auto expected = FilterBitmap24(*img, ReferenceFloydSteinberg, &viaRule);
            auto diffused = ErrorDiffuse(*img, viaRows);
            EXPECT_EQ(viaRows.asked, viaRule.asked);
            std::vector<int> staticIndexes;
            for (int32_t y = 0; y < img->Height; ++y)
                for (int32_t x = 0; x < img->GetWidth(); ++x) {
                    ASSERT_EQ(PixelAt(*diffused, x, y), PixelAt(*expected, x, y)) << x << "," << y;
                    const uint32_t c = PixelAt(*expected, x, y);
                    // The diffused pixels hold exact levels, and each level lies in its own table
                    // range, so the tables lead back to the index the quantiser must have stored.
                    staticIndexes.push_back(StaticRedIndex[c >> 16] * 35 + StaticGreenIndex[(c >> 8) & 0xFF] * 5 +
                                            StaticBlueIndex[c & 0xFF]);
                }
            EXPECT_EQ(Indexes(*StaticQuantize(*img).Image), staticIndexes);

            // Colours are added first, then the cut is made, and only then is it used for mapping.
            // The arguments 4 and false reproduce the cut of MedianCutQuantizeDither with 4
            // levels.
            TMedianCut cut;
            for (int32_t y = 0; y < img->Height; ++y)
                for (int32_t x = 0; x < img->GetWidth(); ++x)
                    cut.AddColor(PixelAt(*img, x, y));
            cut.CutByRange(4, false);
            TMedianCutQuantizeColor quantizer(cut);
            auto cutExpected = FilterBitmap24(*img, ReferenceFloydSteinberg, &quantizer);
            std::vector<int> cutIndexes;
            // The expected indexes come from the diffused colours, not from the source pixels.
            for (int32_t y = 0; y < img->Height; ++y)
                for (int32_t x = 0; x < img->GetWidth(); ++x)
                    cutIndexes.push_back(cut.ColorIndex(PixelAt(*cutExpected, x, y)));
            EXPECT_EQ(Indexes(*MedianCutQuantizeDither(*img, 4).Image), cutIndexes);
        }
}

TEST(ErrDef, ErrorDiffuseAccepts24BitOnly)
{
    TFastDIB d;
    d.SetSize(2, 2, 0, 32);
    TRecordingQuantizer q;
    try {
        ErrorDiffuse(d, q);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "BitmapFiletr accepts only 24Bit DIB");
    }
    // StaticQuantize refuses the image with the same message as ErrorDiffuse.
    try {
        StaticQuantize(d);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "BitmapFiletr accepts only 24Bit DIB");
    }
    // The quantiser must not have been asked for anything before the depth was refused.
    EXPECT_TRUE(q.asked.empty());
    auto empty = Filled(4, 0, 0);
    EXPECT_EQ(ErrorDiffuse(*empty, q)->GetWidth(), 4);
    EXPECT_TRUE(q.asked.empty());
}

// ---------------------------------------------------------------------------
// Octree

TEST(Octree, OneColourGivesOneEntry)
{
    auto img = Filled(5, 4, 0x123456);
    // The requested number is an upper limit: a single colour has a single leaf, so even 256 gives
    // one entry.
    for (int colors : {2, 3, 16, 256}) {
        TQuantizedImage q = OctreeQuantize(*img, colors);
        ExpectWellFormed(q, *img, colors);
        EXPECT_EQ(Entries(q.Palette), (std::vector<uint32_t>{0x123456}));
        for (int idx : Indexes(*q.Image))
            EXPECT_EQ(idx, 0);
    }
}

TEST(Octree, FewColoursKeepALeafEachInInterleavedBitOrder)
{
    // Colours that differ in their top six bits; 4 differs from 0 in bit 2 only.
    auto img = Image24(5, 1, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0x040000});
    TQuantizedImage q = OctreeQuantize(*img, 256);
    ExpectWellFormed(q, *img, 256);
    // Leaves are numbered from the top bits down, with red weighing most and blue least. 0x040000
    // shares all higher bits with black and so follows it directly, before blue, green and red.
    EXPECT_EQ(Entries(q.Palette), (std::vector<uint32_t>{0x000000, 0x040000, 0x0000FF, 0x00FF00, 0xFF0000}));
    EXPECT_EQ(Indexes(*q.Image), (std::vector<int>{4, 3, 2, 0, 1}));
}

TEST(Octree, LowBitNeighboursShareALeafAtTheirPixelWeightedMean)
{
    // 0x64 and 0x67 agree in their top six bits and differ only in the two below, so all four
    // pixels fall into one leaf. Its colour is the mean over pixels, with the 0x67 counted three
    // times.
    auto img = Image24(4, 1, {0x646464, 0x676767, 0x676767, 0x676767});
    TQuantizedImage q = OctreeQuantize(*img, 2);
    EXPECT_EQ(Entries(q.Palette), (std::vector<uint32_t>{0x666666}));  // 409 div 4 = 102
}

TEST(Octree, ReduceMergesTheSmallestForks)
{
    struct Case {
        std::vector<uint32_t> pixels;
        int colors;
        std::vector<uint32_t> palette;
        std::vector<int> indexes;
    };
    const Case cases[] = {
        // (0,0,0) and (0,0,4) meet at depth 5 (2 pixels), white stands alone: the pair merges.
        {{0x000000, 0x000004, 0xFFFFFF}, 2, {0x000002, 0xFFFFFF}, {0, 0, 1}},
        // Black and blue merge first, white's chain next, and then the root itself: the
        // passes overshoot to one colour, the mean of all seven pixels.
        {{0x000000, 0x0000FF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, 2, {0xB6B6DA},
         {0, 0, 0, 0, 0, 0, 0}},
        // Three colours fit three: nothing merges.
        {{0x000000, 0x0000FF, 0xFFFFFF}, 3, {0x000000, 0x0000FF, 0xFFFFFF}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        auto img = Image24(int32_t(c.pixels.size()), 1, c.pixels);
        // In the second case red is 5 * 255 / 7 = 182 = 0xB6 and blue 6 * 255 / 7 = 218 = 0xDA.
        // The number of colours is thus a limit the reduction may fall below.
        TQuantizedImage q = OctreeQuantize(*img, c.colors);
        ExpectWellFormed(q, *img, c.colors);
        EXPECT_EQ(Entries(q.Palette), c.palette);
        EXPECT_EQ(Indexes(*q.Image), c.indexes);
    }
}

TEST(Octree, ManyColoursStayWithinTheNodeBudgetAndEntriesAreLeafMeans)
{
    // 98,304 pixels, each a different top-six-bit colour: the tree trims while adding.
    std::vector<uint32_t> px(384 * 256);
    // The bits of i are dealt out six at a time to blue, green and red, and i >> 12 takes the
    // values 0 to 23. The last term fills blue's two lowest bits, which do not tell leaves apart
    // but do enter the means.
    for (uint32_t i = 0; i < px.size(); ++i)
        px[i] = ((i >> 12) & 63) << 18 | ((i >> 6) & 63) << 10 | (i & 63) << 2 | (i & 3);
    auto img = Image24(384, 256, px);

    // OctreeQuantize does not show its tree, so a separate one is fed the same colours to watch
    // the node count after each step.
    TOctree tree;
    int32_t maxNodes = 0, trims = 0;
    for (uint32_t c : px) {
        const int32_t before = tree.NodeCount;
        tree.AddColor(c);
        maxNodes = std::max(maxNodes, tree.NodeCount);
        // A count that falls after adding a colour can only mean a trim, which has to go on until
        // TrimEndNodes is met.
        if (tree.NodeCount < before) {
            ++trims;
            EXPECT_LE(tree.NodeCount, TOctree::TrimEndNodes);
        }
    }
    EXPECT_GT(trims, 0);
    EXPECT_LT(maxNodes, TOctree::TrimStartNodes);

    for (int colors : {2, 256}) {
        TQuantizedImage q = OctreeQuantize(*img, colors);
        ExpectWellFormed(q, *img, colors);
        EXPECT_GE(q.Palette.palNumEntries, 1);
        // Entry k is the mean colour of the pixels that got index k.
        std::map<int, std::array<int64_t, 4>> sums;
        // Rebuilds the palette from the result: for each index three channel sums and, in the
        // fourth place, the number of pixels. The sums are 64-bit.
        const std::vector<int> idx = Indexes(*q.Image);
        for (size_t i = 0; i < px.size(); ++i) {
            auto& s = sums[idx[i]];
            s[0] += (px[i] >> 16) & 255;
            s[1] += (px[i] >> 8) & 255;
            s[2] += px[i] & 255;
            s[3] += 1;
        }
        // Every entry must be used by some pixel; an unused one would make the map smaller than
        // the palette.
        ASSERT_EQ(sums.size(), size_t(q.Palette.palNumEntries));
        for (auto& [k, s] : sums)
            EXPECT_EQ(EntryColor(q.Palette, k), uint32_t((s[0] / s[3]) << 16 | (s[1] / s[3]) << 8 | (s[2] / s[3])));
    }
}

namespace {

// The tree's operations spelt out as whole-tree walks with the node visitors.
void WalkAddColor(TOctree& t, uint32_t c)
{
    // The trimming check follows each added colour. Threshold starts at 1 again for each trim and
    // goes up after each walk, which is what lets the loop reach TrimEndNodes when small forks
    // alone are not enough.
    t.Root->AddColor(c, 0);
    if (t.NodeCount >= TOctree::TrimStartNodes) {
        t.Threshold = 1;
        while (t.NodeCount > TOctree::TrimEndNodes) {
            TTrimNodeVisitor trim;
            t.Root->Walk(trim, 0);
            ++t.Threshold;
        }
    }
}

void WalkReduce(TOctree& t, int32_t colors)
{
    t.Threshold = 1;
    // The loop ends by leaf count and a pass may take away many leaves at once, so the result can
    // have fewer than colors leaves.
    while (t.LeafCount > colors) {
        TTrimNodeVisitor trim;
        t.Root->Walk(trim, 0);
        TGetMinForkPixels minFork;
        t.Root->Walk(minFork, 0);
        // The smallest fork left sets the next threshold, so the next trim finds something to
        // remove. It has to be in place, and the three counters at zero, before the counting walk.
        t.Threshold = minFork.MinPixels;
        t.SmallForks2 = t.SmallForks4 = t.SmallForks8 = 0;
        TCountSmallForkNodes count;
        t.Root->Walk(count, 0);
        // The excess is taken from the number of nodes, not of leaves. If even SmallForks8 falls
        // short of it, the threshold takes the largest step of 8; otherwise the smaller counters
        // are tried in turn, and only one step is applied.
        const int64_t excess = int64_t(t.NodeCount) - colors;
        if (t.SmallForks8 < excess)
            t.Threshold += 8;
        else if (t.SmallForks4 < excess)
            t.Threshold += 4;
        else if (t.SmallForks2 < excess)
            t.Threshold += 2;
    }
    // Numbering comes last, once the set of leaves is final, and must precede CreatePalette and
    // ColorIndex.
    t.NextIndex = 0;
    TColorIndexVisitor numbering;
    t.Root->Walk(numbering, 0);
}

}  // namespace

TEST(Octree, TrimmingAndReductionMatchTheVisitorWalks)
{
    std::vector<uint32_t> distinct(384 * 256);
    for (uint32_t i = 0; i < distinct.size(); ++i)
        distinct[i] = ((i * 7919u >> 12) & 63) << 18 | ((i >> 6) & 63) << 10 | (i & 63) << 2;
    std::vector<uint32_t> photo;
    {
        auto img = PhotoLike(160, 120, 11);
        for (int32_t y = 0; y < img->Height; ++y)
            for (int32_t x = 0; x < img->GetWidth(); ++x)
                photo.push_back(PixelAt(*img, x, y));
    }
    for (const auto* px : {&distinct, &photo})
        for (int32_t colors : {2, 256}) {
            SCOPED_TRACE(testing::Message() << px->size() << " pixels, " << colors << " colours");
            TOctree fast, walked;
            bool trimmed = false;
            for (uint32_t c : *px) {
                const int32_t before = fast.NodeCount;
                fast.AddColor(c);
                trimmed |= fast.NodeCount < before;
                WalkAddColor(walked, c);
            }
            // The two inputs cover both paths: the spread-out colours overflow the node budget
            // while adding, and the photo's 19,200 pixels never do.
            EXPECT_EQ(trimmed, px == &distinct);
            ASSERT_EQ(fast.NodeCount, walked.NodeCount);
            fast.Reduce(colors);
            WalkReduce(walked, colors);
            EXPECT_EQ(fast.NodeCount, walked.NodeCount);
            EXPECT_EQ(fast.LeafCount, walked.LeafCount);
            // Threshold is a by-product of the passes, so comparing it also checks that both trees
            // went through the same final step and not just that they ended up the same size.
            EXPECT_EQ(fast.Threshold, walked.Threshold);
            EXPECT_EQ(fast.CreatePalette(), walked.CreatePalette());
            for (uint32_t c : *px)
                ASSERT_EQ(fast.ColorIndex(c), walked.ColorIndex(c));
        }
}

TEST(Octree, EmptyImageGivesEmptyPalette)
{
    auto img = Filled(0, 0, 0);
    TQuantizedImage q = OctreeQuantize(*img, 256);
    // Unlike the fixed palette, this one is built from the pixels, so none of them means no
    // entries. The image is still set up with 8 bits.
    EXPECT_EQ(q.Palette.palNumEntries, 0);
    EXPECT_EQ(q.Image->GetBitCount(), 8);
}

TEST(Octree, PreconditionsRaiseAssertionFailures)
{
    auto img = Filled(2, 2, 0);
    // The allowed range is 2 to 256; even 1 is refused, although a reduction may end with one
    // colour.
    for (int colors : {-1, 0, 1, 257, 1000}) {
        try {
            OctreeQuantize(*img, colors);
            ADD_FAILURE() << colors;
        } catch (const Exception& e) {
            EXPECT_TRUE(IsAssertion(e)) << e.what();
        }
    }
    TFastDIB d8;
    d8.SetSize(2, 2, 0, 8);
    // A wrong depth is reported by its own exception type, not as an assertion.
    EXPECT_THROW(OctreeQuantize(d8, 16), EInvalidArgument);
}

// ---------------------------------------------------------------------------
// Median cut

namespace {

using TMedianEntry = TQuantizedImage (*)(const TFastDIB&, int32_t);

// The dither flag tells the tests which entries cut over all cells, and for these the number of
// palette entries is not exact.
struct NamedEntry {
    const char* name;
    TMedianEntry entry;
    bool dither;
};

// The two entries without dithering must stay first: OneColourGivesOneEntryAtAnyLevel takes just
// the first two.
const NamedEntry MedianEntries[] = {
    {"range", MedianCutQuantize, false},
    {"variance", MedianCutQuantizeVariance, false},
    {"range+dither", MedianCutQuantizeDither, true},
    {"variance+dither", MedianCutQuantizeVarianceDither, true},
};

}  // namespace

TEST(MedianCut, CellNumbers)
{
    // A cell is six bits of red, six of green and five of blue: (red / 4) * 2048 + (green / 4) *
    // 32 + blue / 8. That makes 131,072 cells, and 0x030307 still lies in cell 0.
    const struct { uint32_t color; int32_t cell; } cases[] = {
        {0x000000, 0}, {0xFFFFFF, 131071}, {0x040000, 2048}, {0x000400, 32}, {0x000008, 1},
        {0x030307, 0}, {0x808080, 32 * 2048 + 32 * 32 + 16},
    };
    for (auto c : cases)
        EXPECT_EQ(TMedianCut::CellOf(c.color), c.cell) << std::hex << c.color;
}

TEST(MedianCut, OneColourGivesOneEntryAtAnyLevel)
{
    // Blue 0xC7 has its three lowest bits set, which the cell number drops. The exact colour in
    // the palette shows that these bits are kept for the mean.
    auto img = Filled(3, 3, 0x4080C7);
    for (int levels = 0; levels <= 8; ++levels)
        for (int k = 0; k < 2; ++k) {
            const NamedEntry& e = MedianEntries[k];
            TQuantizedImage q = e.entry(*img, levels);
            ExpectWellFormed(q, *img, 1);
            EXPECT_EQ(Entries(q.Palette), (std::vector<uint32_t>{0x4080C7})) << e.name << " " << levels;
            for (int idx : Indexes(*q.Image))
                EXPECT_EQ(idx, 0);
        }
}

TEST(MedianCut, CellNeighboursComeOutAsTheirPixelWeightedMean)
{
    // One cell: red and green low bits (0 + 3 x 3) div 4 = 2, blue (4 + 3 x 7) div 4 = 6.
    auto img = Image24(4, 1, {0x646464, 0x676767, 0x676767, 0x676767});
    EXPECT_EQ(Entries(MedianCutQuantize(*img, 8).Palette), (std::vector<uint32_t>{0x666666}));
    EXPECT_EQ(Entries(MedianCutQuantizeVariance(*img, 3).Palette), (std::vector<uint32_t>{0x666666}));
}

TEST(MedianCut, RangeAndVarianceChooseTheirAxesAndBackPartsComeFirst)
{
    // 10 x black, 10 x (100,0,0), 1 x (0,0,200). Range: 1.2 x 100 < 200, blue is cut at
    // its mean 9. Variance: red 3 x 2552 beats blue 2 x 1823, red is cut at its mean 47.
    std::vector<uint32_t> px;
    for (int i = 0; i < 10; ++i)
        px.push_back(0x000000);
    for (int i = 0; i < 10; ++i)
        px.push_back(0x640000);
    px.push_back(0x0000C8);
    // Pixels 0 to 9 are black, 10 to 19 red and 20 blue, so the indexes read at 0, 10 and 20 below
    // stand for one colour each.
    auto img = Image24(int32_t(px.size()), 1, px);

    TQuantizedImage byRange = MedianCutQuantize(*img, 1);
    ExpectWellFormed(byRange, *img, 2);
    // The part above the cut, the blue pixel, gets entry 0. Black and red stay together with a red
    // mean of 1000 / 20 = 50 = 0x32.
    EXPECT_EQ(Entries(byRange.Palette), (std::vector<uint32_t>{0x0000C8, 0x320000}));
    EXPECT_EQ(Indexes(*byRange.Image)[0], 1);
    EXPECT_EQ(Indexes(*byRange.Image)[10], 1);
    EXPECT_EQ(Indexes(*byRange.Image)[20], 0);

    // Red's variance is 100000 / 21 - 47 * 47 = 4761 - 2209 = 2552 and blue's 40000 / 21 - 9 * 9 =
    // 1904 - 81 = 1823. After the cut on red, the blue pixel shares a part with the ten black
    // ones, and 200 / 11 = 18 = 0x12.
    TQuantizedImage byVariance = MedianCutQuantizeVariance(*img, 1);
    ExpectWellFormed(byVariance, *img, 2);
    EXPECT_EQ(Entries(byVariance.Palette), (std::vector<uint32_t>{0x640000, 0x000012}));
    EXPECT_EQ(Indexes(*byVariance.Image)[0], 1);
    EXPECT_EQ(Indexes(*byVariance.Image)[10], 0);
    EXPECT_EQ(Indexes(*byVariance.Image)[20], 1);

    // Two levels: each half splits once more.
    TQuantizedImage two = MedianCutQuantize(*img, 2);
    // Three entries and not four, because the part that holds just the blue pixel cannot be split
    // again.
    EXPECT_EQ(Entries(two.Palette), (std::vector<uint32_t>{0x0000C8, 0x640000, 0x000000}));
}

TEST(MedianCut, LevelsBoundTheEntryCount)
{
    auto img = PhotoLike(96, 64, 7);
    for (const NamedEntry& e : MedianEntries)
        for (int levels : {0, 1, 4, 8}) {
            SCOPED_TRACE(testing::Message() << e.name << " levels " << levels);
            TQuantizedImage q = e.entry(*img, levels);
            // Each level at most doubles the parts, so 4 levels allow 16 entries and 0 levels only
            // one.
            ExpectWellFormed(q, *img, 1 << levels);
            if (!e.dither) {
                EXPECT_EQ(q.Palette.palNumEntries, 1 << levels);  // plenty of occupied cells
            }
        }
}

TEST(MedianCut, DitheredCutsSpendEntriesOnEmptyRanges)
{
    // All 131,072 cells take part: the halves without pixels keep their plain means.
    auto img = Filled(4, 4, 0x808080);
    TQuantizedImage q = MedianCutQuantizeDither(*img, 2);
    ExpectWellFormed(q, *img, 4);
    ASSERT_EQ(q.Palette.palNumEntries, 3);
    const std::vector<int> idx = Indexes(*q.Image);
    // The pixels' own part keeps their exact colour, so no error arises to be spread and all 16
    // pixels get the same index.
    EXPECT_EQ(EntryColor(q.Palette, idx[0]), 0x808080u);
    for (int i : idx)
        EXPECT_EQ(i, idx[0]);
    // With no cut the one entry is the mean weighted by pixels; the many empty cells do not pull
    // it away from 0x808080.
    EXPECT_EQ(Entries(MedianCutQuantizeVarianceDither(*img, 0).Palette), (std::vector<uint32_t>{0x808080}));
}

TEST(MedianCut, DitheredEntriesDiffuseOntoTheCutOfAllCells)
{
    auto img = PhotoLike(40, 30, 3);
    for (bool byVariance : {false, true}) {
        TMedianCut cut;
        for (int32_t y = 0; y < img->Height; ++y)
            for (int32_t x = 0; x < img->GetWidth(); ++x)
                cut.AddColor(PixelAt(*img, x, y));
        if (byVariance)
            cut.CutByVariance(3, false);
        else
            cut.CutByRange(3, false);
        // Repeats by hand what the dithered entry point has to do: cut over all cells, diffuse
        // onto that palette, then look up the index of each diffused colour.
        TMedianCutQuantizeColor quantizer(cut);
        auto diffused = ErrorDiffuse(*img, quantizer);
        TQuantizedImage q = byVariance ? MedianCutQuantizeVarianceDither(*img, 3) : MedianCutQuantizeDither(*img, 3);
        ExpectWellFormed(q, *img, 8);
        EXPECT_EQ(q.Palette, cut.CreatePalette());
        std::vector<int> expected;
        for (int32_t y = 0; y < img->Height; ++y)
            for (int32_t x = 0; x < img->GetWidth(); ++x)
                expected.push_back(cut.ColorIndex(PixelAt(*diffused, x, y)));
        EXPECT_EQ(Indexes(*q.Image), expected);
        TQuantizedImage plain = byVariance ? MedianCutQuantizeVariance(*img, 3) : MedianCutQuantize(*img, 3);
        // Guards the test itself: if the undithered result were the same, the comparison above
        // would prove nothing about diffusion.
        EXPECT_NE(Indexes(*plain.Image), expected);
    }
}

TEST(MedianCut, EmptyImage)
{
    auto img = Filled(0, 0, 0);
    EXPECT_EQ(MedianCutQuantize(*img, 8).Palette.palNumEntries, 0);
    EXPECT_EQ(MedianCutQuantizeVariance(*img, 8).Palette.palNumEntries, 0);
    // Without pixels every cell still takes part: one plain mean at the root.
    EXPECT_EQ(MedianCutQuantizeDither(*img, 8).Palette.palNumEntries, 1);
}

TEST(MedianCut, PreconditionsRaiseAssertionFailures)
{
    auto img = Filled(2, 2, 0);
    TFastDIB d32;
    d32.SetSize(2, 2, 0, 32);
    for (const NamedEntry& e : MedianEntries) {
        // The allowed levels are 0 to 8, since 8 levels give up to 256 entries and an 8-bit index
        // cannot address more.
        for (int levels : {-1, 9, 100}) {
            try {
                e.entry(*img, levels);
                ADD_FAILURE() << e.name << " " << levels;
            } catch (const Exception& ex) {
                EXPECT_TRUE(IsAssertion(ex)) << ex.what();
            }
        }
        EXPECT_THROW(e.entry(d32, 4), EInvalidArgument) << e.name;
    }
}
