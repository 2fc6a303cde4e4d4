// The PNG writer: images of every source depth with and without alpha, transparent colour
// and comment, in every filter mode, read back by the codec and by ImageMagick and checked
// by pngcheck; the chunks written, the adaptive filter choice and the IDAT split.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/gldpng.h"
#include "formats/gldzlib.h"
#include "platform/classes.h"
#include "tests/formats/png_fixtures.h"
#include "tests/disk_full.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

// A W x H image of the given depth (15 for 5-5-5) with pixels from a fixed random sequence.
void MakeImage(TDIB& D, int W, int H, int Depth, uint32_t Seed = 1)
{
    // The standard fixes mt19937's output for a given seed, so every run gets the same image.
    // Indexed depths draw the palette first, and their pixels continue the same sequence.
    std::mt19937 rng(Seed);
    if (Depth <= 8) {
        for (int i = 0; i < 256; ++i)
            D.ColorTable[size_t(i)] = TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    }
    // 5-5-5 and 5-6-5 images both end up with 16 bits a pixel, so only the channel format tells
    // them apart.
    D.ChannelFormat = Depth == 15 ? ChannelFormat555() : Depth == 16 ? ChannelFormat565() : ChannelFormat888();
    D.SetSize(W, H, Depth == 15 ? 16 : Depth);
    // The mask keeps a random value within the pixel's range: depth 4 gives (1 << 4) - 1 = 15, and
    // depth 15 leaves the unused top bit clear. Depths 24 and 32 are handled apart because
    // shifting a 32-bit 1 by 32 is undefined.
    const uint32_t mask = Depth >= 24 ? 0xFFFFFFFFu : Depth == 15 ? 0x7FFFu : (1u << Depth) - 1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            Put(D, x, y, rng() & mask);
}

void MakeAlpha(TDIB& A, int W, int H, uint32_t Seed = 7)
{
    // The default seed differs from MakeImage's, so the alpha values do not follow the pixel
    // values.
    std::mt19937 rng(Seed);
    FillGreyRamp(A.ColorTable);
    A.SetSize(W, H, 8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            Put(A, x, y, rng() & 0xFF);
}

// Repeats the high bits in the freed low bits so that full intensity stays full: 5-bit 31 gives
// 248 | 7 = 255, 6-bit 63 gives 252 | 3 = 255, and 5-bit 16 gives 128 | 4 = 132. Any Bits other
// than 5 is taken as 6.
uint8_t Widen(uint32_t V, int Bits) { return uint8_t(Bits == 5 ? (V << 3) | (V >> 2) : (V << 2) | (V >> 4)); }

// The colour a pixel of Depth stands for, as 0x00RRGGBB.
uint32_t ColourOf(const TDIB& D, int Depth, int X, int Y)
{
    const uint32_t v = Get(D, X, Y);
    switch (Depth) {
    case 1:
    case 4:
    case 8:
        return RGBQuadValue(D.ColorTable[v]);
    case 15:
        return Rgb(Widen((v >> 10) & 31, 5), Widen((v >> 5) & 31, 5), Widen(v & 31, 5));
    case 16:
        return Rgb(Widen((v >> 11) & 31, 5), Widen((v >> 5) & 63, 6), Widen(v & 31, 5));
    }
    // Depths 24 and 32 end here. The mask drops the fourth byte of a 32-bit pixel, so it never
    // counts as part of the colour.
    return v & 0xFFFFFF;
}

// R, G, B, A of every pixel as a PNG of the image should hold them.
Bytes Expected(const TDIB& D, int Depth, const TDIB* Alpha, int64_t KeyIndex, int64_t KeyRgb)
{
    Bytes out;
    for (int y = 0; y < D.Height; ++y)
        for (int x = 0; x < D.Width; ++x) {
            const uint32_t c = ColourOf(D, Depth, x, y);
            out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
            // Alpha is decided in order: an alpha bitmap overrides both keys, then the palette
            // index is tried, then the colour. A negative key is off. The index key compares pixel
            // values and not colours, so two palette entries of equal colour stay distinct.
            uint8_t a = 255;
            // The alpha bitmap holds transparency, the reverse of PNG: 0 there becomes 255
            // (opaque) and 255 becomes 0.
            if (Alpha)
                a = uint8_t(255 - Get(*Alpha, x, y));
            else if (KeyIndex >= 0 && Get(D, x, y) == uint32_t(KeyIndex))
                a = 0;
            else if (KeyRgb >= 0 && c == uint32_t(KeyRgb))
                a = 0;
            out.push_back(a);
        }
    return out;
}

// ImageMagick's R, G, B, A of a file written by the codec (its gAMA left out first, which
// ImageMagick would apply).
Bytes MagickRGBA(const Bytes& File, const TempDir& Dir)
{
    PngBuilder b;
    for (const PngChunk& c : Chunks(File))
        if (c.Type != "gAMA")
            b.Chunk(c.Type, c.Body);
    // The same name is overwritten on every call. It does not match the f*.png pattern that the
    // first test hands to pngcheck, so these rebuilt copies stay out of that check.
    const std::string name = Dir.File("magick.png");
    WriteFile(name, b.Data);
    // Raw RGBA at 8 bits is four bytes a pixel, row by row with no header, the same layout that
    // Expected builds, so the two compare directly.
    const std::string out = RunCommand("convert " + Quote(name) + " -depth 8 rgba:-");
    return Bytes(out.begin(), out.end());
}

std::vector<std::string> ChunkTypes(const Bytes& File)
{
    std::vector<std::string> t;
    for (const PngChunk& c : Chunks(File))
        t.push_back(c.Type);
    return t;
}

// Returns the first chunk of the type, or nullptr, which the tests use to show that a chunk was
// not written. The pointer leads into Cs, so the vector must outlive its use.
const PngChunk* FindChunk(const std::vector<PngChunk>& Cs, const std::string& Type)
{
    for (const PngChunk& c : Cs)
        if (c.Type == Type)
            return &c;
    return nullptr;
}

// The filter-type byte of every row of a non-interlaced file of RowBytes per row.
std::vector<int> FilterBytes(const Bytes& File, size_t RowBytes)
{
    const Bytes data = ImageData(File);
    std::vector<int> f;
    // Each row is one filter byte followed by RowBytes of pixel data, hence the step of RowBytes +
    // 1. A wrong RowBytes would pick pixel bytes as filters.
    for (size_t p = 0; p < data.size(); p += RowBytes + 1)
        f.push_back(data[p]);
    return f;
}

}  // namespace

// Writes 7 depths x 4 variants x 6 filter modes = 168 files. The width of 13 leaves unused bits at
// the end of a row at depths 1 and 4. Without the external tools only the codec's own round trip
// is checked.
TEST(GLDPNGWriter, EveryDepthAndFilterReadsBackAndPassesCheckers)
{
    const bool tools = HaveCommands({"convert", "pngcheck"});
    const TempDir dir("pngwrite");
    struct Variant {
        bool Alpha, Key, Comment;
    };
    // The last variant sets everything at once, which tests the precedence: above 8 bits the alpha
    // wins over the key, while in palette images the alpha is dropped and the key is written.
    const Variant variants[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    int files = 0;
    for (int depth : {1, 4, 8, 15, 16, 24, 32}) {
        TDIB image, alpha;
        MakeImage(image, 13, 7, depth);
        MakeAlpha(alpha, 13, 7);
        for (const Variant& v : variants) {
            for (int filter = 0; filter <= 5; ++filter) {
                SCOPED_TRACE(testing::Message() << "depth " << depth << " alpha " << v.Alpha << " key " << v.Key
                                                << " comment " << v.Comment << " filter " << filter);
                TGLDPNG png;
                png.GetImageBitmap()->Assign(&image);
                png.FilterMode = filter;
                int64_t keyIndex = -1, keyRgb = -1;
                if (v.Alpha) {
                    png.SetAlphaBitmap(&alpha);
                    png.HasAlpha = true;
                }
                if (v.Key) {
                    if (depth <= 8) {
                        // The key is taken from a pixel of the image, so at least one pixel must
                        // come back transparent.
                        keyIndex = Get(image, 2, 1);
                        png.SetTransparentColor(PNGIndexFlag + TPNGColor(keyIndex));
                    } else {
                        keyRgb = ColourOf(image, depth, 2, 1);
                        // ColourOf has red in the high byte but TPNGColor has it in the low one,
                        // so red and blue change places: 0x0A0B0C becomes 0x0C0B0A.
                        png.SetTransparentColor(TPNGColor(((keyRgb & 0xFF) << 16) | (keyRgb & 0xFF00) | (keyRgb >> 16)));
                    }
                }
                if (v.Comment)
                    png.Comment = "line one\r\nline two";
                const Bytes file = SavePng(png);
                // Alpha bitmaps are not written for palette images; a key is not written with alpha.
                const bool alphaUsed = v.Alpha && depth > 8;
                const Bytes want =
                    Expected(image, depth, alphaUsed ? &alpha : nullptr, alphaUsed ? -1 : keyIndex, alphaUsed ? -1 : keyRgb);

                TGLDPNG back;
                LoadPng(back, file);
                EXPECT_EQ(AllRGBA(back), want);
                EXPECT_EQ(back.HasAlpha, alphaUsed);
                // The reader ends every comment line with CR LF, so the text comes back with one
                // more line end than was set.
                EXPECT_EQ(back.Comment, v.Comment ? "line one\r\nline two\r\n" : "");
                if (depth == 16 || depth == 15) {
                    // With sBIT read as 5-6-5 pixels: a 5-6-5 image comes back exactly.
                    TGLDPNG high;
                    high.HighColorFromSBit = true;
                    LoadPng(high, file);
                    // Both depths are stored as 8-bit samples, so the reader can tell 15 from 16
                    // only by the green entry of sBIT, 5 or 6.
                    EXPECT_EQ(high.BitDepth, depth);
                    if (depth == 16) {
                        for (int y = 0; y < 7; ++y)
                            for (int x = 0; x < 13; ++x)
                                ASSERT_EQ(Get(*high.GetImageBitmap(), x, y), Get(image, x, y));
                    }
                }
                if (tools) {
                    EXPECT_EQ(MagickRGBA(file, dir), want);
                    // The running number gives each file its own name, so that a single pngcheck
                    // call after the loops covers them all.
                    WriteFile(dir.File("f" + std::to_string(files) + ".png"), file);
                }
                ++files;
            }
        }
    }
    if (tools) {
        // With -q pngcheck prints only problems, and 2>&1 brings its error output into the same
        // string, so an empty result means no file drew a complaint.
        const std::string out = Shell("cd " + Quote(dir.Path.string()) + " && pngcheck -q f*.png 2>&1");
        EXPECT_EQ(out, "");
    }
}

// At depth 1 widths 1 to 8 share one byte and width 9 needs a second; at depth 4 each odd width
// leaves half a byte over; at depth 24 the PNG row must not carry the bitmap's own row padding.
TEST(GLDPNGWriter, WidthsOneToNinePadTheirRows)
{
    const bool tools = HaveCommands({"convert", "pngcheck"});
    const TempDir dir("pngwidths");
    for (int depth : {1, 4, 8, 24}) {
        for (int w = 1; w <= 9; ++w) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " width " << w);
            TGLDPNG png;
            MakeImage(*png.GetImageBitmap(), w, 3, depth, uint32_t(w));
            png.FilterMode = 0;
            const Bytes file = SavePng(png);
            const Bytes want = Expected(*png.GetImageBitmap(), depth, nullptr, -1, -1);
            TGLDPNG back;
            LoadPng(back, file);
            EXPECT_EQ(AllRGBA(back), want);
            if (tools) {
                EXPECT_EQ(MagickRGBA(file, dir), want);
                WriteFile(dir.File("check.png"), file);
                EXPECT_EQ(Shell("pngcheck -q " + Quote(dir.File("check.png"))), "");
            }
        }
    }
}

TEST(GLDPNGWriter, ChunksInTheirOrderWithTheirContents)
{
    TGLDPNG png;
    TDIB& img = *png.GetImageBitmap();
    // Each entry has a different red, green and blue pattern, so swapped channels show up in PLTE:
    // entry 3 is red 1, green 252, blue 3.
    for (int i = 0; i < 256; ++i)
        img.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    img.SetSize(4, 2, 8);
    png.SetTransparentColor(PNGIndexFlag + 3);
    png.BackgroundColor = PNGIndexFlag + 2;
    png.Comment = "hi";
    png.Clock = [] { return std::time_t(1700000000); };  // 2023-11-14 22:13:20 UTC
    const Bytes file = SavePng(png);
    const std::vector<std::string> order = {"IHDR", "tIME", "tEXt", "tEXt", "mvNG", "gAMA",
                                            "PLTE", "bKGD", "tRNS", "IDAT", "IEND"};
    EXPECT_EQ(ChunkTypes(file), order);
    const auto cs = Chunks(file);
    // Width 4 and height 2 as big-endian 32-bit numbers, then bit depth 8, colour type 3
    // (palette), and zeros for compression, filter method and no interlacing.
    EXPECT_EQ(cs[0].Body, (Bytes{0, 0, 0, 4, 0, 0, 0, 2, 8, 3, 0, 0, 0}));
    EXPECT_EQ(cs[1].Body, (Bytes{0x07, 0xE7, 11, 14, 22, 13, 20}));
    // The length is passed because the text holds a NUL, at which a plain literal would stop: 7 +
    // 1 + 2 = 10 here and 8 + 1 + 14 = 23 for Software.
    EXPECT_EQ(std::string(cs[2].Body.begin(), cs[2].Body.end()), std::string("Comment\0hi", 10));
    EXPECT_EQ(std::string(cs[3].Body.begin(), cs[3].Body.end()), std::string("Software\0GLDPNG ver 3.4", 23));
    EXPECT_EQ(cs[4].Body, (Bytes{'G', 'L', 'D', '3', 0, 0, 0, 0}));
    EXPECT_EQ(cs[5].Body, (Bytes{0, 0, 0xB1, 0x8F}));  // 45455
    EXPECT_EQ(cs[6].Body.size(), 768u);
    EXPECT_EQ((Bytes{cs[6].Body[9], cs[6].Body[10], cs[6].Body[11]}), (Bytes{1, 252, 3}));
    EXPECT_EQ(cs[7].Body, Bytes{2});
    // tRNS ends at the key's entry: 0 to 2 are opaque and 3 is fully transparent. PNG treats
    // palette entries beyond the chunk as opaque.
    EXPECT_EQ(cs[8].Body, (Bytes{0xFF, 0xFF, 0xFF, 0x00}));

    // The kept stamp when the switch is off; none when it is no date.
    png.StampTime = false;
    png.TimeStamp = TPNGTimeStamp{2001, 2, 3, 4, 5, 6};
    EXPECT_EQ(Chunks(SavePng(png))[1].Body, (Bytes{0x07, 0xD1, 2, 3, 4, 5, 6}));
    png.TimeStamp.Month = 13;
    EXPECT_EQ(ChunkTypes(SavePng(png))[1], "tEXt");
    // A background colour given as RGB takes the nearest palette entry.
    png.BackgroundColor = 0x00807F41;  // red 65, green 127, blue 128: entry 128 is (64, 127, 128)
    // Entry 128 is off by 1 in red only, squared distance 1; its neighbours 127 and 129 lie at 6
    // and 3.
    EXPECT_EQ(FindChunk(Chunks(SavePng(png)), "bKGD")->Body, Bytes{128});
    // The entry is the one the reader and the rest of the system find: the smallest squared
    // distance. Black lies 20 from (20, 0, 0) and 24 from (12, 12, 0) by the sum of the
    // differences, but 400 and 288 squared.
    img.ColorTable[0] = TRGBQuad{0, 0, 20, 0};
    img.ColorTable[1] = TRGBQuad{0, 12, 12, 0};
    png.BackgroundColor = 0;
    // Without PNGIndexFlag the 0 means the colour black and not entry 0. It is matched like the
    // background and also lands on entry 1, so tRNS has two bytes.
    png.SetTransparentColor(0);
    const auto black = Chunks(SavePng(png));
    EXPECT_EQ(FindChunk(black, "bKGD")->Body, Bytes{1});
    EXPECT_EQ(FindChunk(black, "tRNS")->Body, (Bytes{0xFF, 0x00}));
}

TEST(GLDPNGWriter, RgbChunksSBitKeyBackgroundAndIgnoredAlpha)
{
    {  // a 15-bit white pixel is 255, 255, 255 and the file carries sBIT 5, 5, 5
        TGLDPNG png;
        TDIB& img = *png.GetImageBitmap();
        img.ChannelFormat = ChannelFormat555();
        img.SetSize(1, 1, 16);
        Put(img, 0, 0, 0x7FFF);
        // The low byte is red, so 0x030201 is red 1, green 2, blue 3. In RGB files bKGD and tRNS
        // hold two bytes per channel, the high one 0 for 8-bit samples.
        png.BackgroundColor = 0x030201;
        png.SetTransparentColor(0x0A0B0C);
        const Bytes file = SavePng(png);
        const auto cs = Chunks(file);
        EXPECT_EQ(FindChunk(cs, "sBIT")->Body, (Bytes{5, 5, 5}));
        EXPECT_EQ(FindChunk(cs, "bKGD")->Body, (Bytes{0, 1, 0, 2, 0, 3}));
        EXPECT_EQ(FindChunk(cs, "tRNS")->Body, (Bytes{0, 0x0C, 0, 0x0B, 0, 0x0A}));
        EXPECT_EQ(ImageData(file), (Bytes{0, 255, 255, 255}));
    }
    {  // 16-bit with alpha: sBIT 5, 6, 5, 8 and no tRNS
        TGLDPNG png;
        MakeImage(*png.GetImageBitmap(), 3, 2, 16);
        TDIB alpha;
        MakeAlpha(alpha, 3, 2);
        png.SetAlphaBitmap(&alpha);
        png.HasAlpha = true;
        png.SetTransparentColor(0x0A0B0C);
        const auto cs = Chunks(SavePng(png));
        EXPECT_EQ(FindChunk(cs, "sBIT")->Body, (Bytes{5, 6, 5, 8}));
        // Byte 9 of IHDR is the colour type: 6 is RGB with alpha, 2 is RGB without.
        EXPECT_EQ(cs[0].Body[9], 6);
        EXPECT_EQ(FindChunk(cs, "tRNS"), nullptr);
    }
    {  // an alpha bitmap one pixel narrower, or not 8 bits, is ignored; so is alpha without HasAlpha
        // Variant 0 has the wrong width, variant 1 the right size but 4 bits, and variant 2 a
        // fitting bitmap with HasAlpha off. Each must give a plain RGB file and no error.
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(variant);
            TGLDPNG png;
            MakeImage(*png.GetImageBitmap(), 4, 2, 24);
            TDIB alpha;
            if (variant == 1) {
                alpha.SetSize(4, 2, 4);
            } else {
                MakeAlpha(alpha, variant == 0 ? 3 : 4, 2);
            }
            png.SetAlphaBitmap(&alpha);
            png.HasAlpha = variant != 2;
            const auto cs = Chunks(SavePng(png));
            EXPECT_EQ(cs[0].Body[9], 2);
            EXPECT_EQ(FindChunk(cs, "sBIT"), nullptr);
        }
    }
}

TEST(GLDPNGWriter, FilterModesAndTheAdaptiveChoice)
{
    // A 24-bit gradient: every fixed mode writes its own filter on every row.
    TGLDPNG png;
    TDIB& img = *png.GetImageBitmap();
    img.SetSize(40, 6, 24);
    // All three channels stay within a byte: at x = 39, y = 5 they are 234, 239 and 138, so the
    // gradient never wraps.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x)
            Put(img, x, y, Rgb(x * 6, y * 40 + x, 255 - x * 3));
    // Modes 1 to 5 give PNG filter types 0 to 4, one less than the mode. Values past the range, 6
    // and 99, fall back to None.
    const struct {
        int Mode, Filter;
    } modes[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 0}, {99, 0}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.Mode);
        png.FilterMode = m.Mode;
        EXPECT_EQ(FilterBytes(SavePng(png), 120), std::vector<int>(6, m.Filter));
    }
    // Adaptive: a smooth gradient is not left unfiltered.
    png.FilterMode = 0;
    for (int f : FilterBytes(SavePng(png), 120))
        EXPECT_NE(f, 0);

    // Rows of one repeated colour keep None.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x)
            Put(img, x, y, Rgb(1, 2, 3));
    EXPECT_EQ(FilterBytes(SavePng(png), 120), std::vector<int>(6, 0));

    // A 4-bit image always gets None in adaptive mode.
    TGLDPNG four;
    four.FilterMode = 0;
    MakeImage(*four.GetImageBitmap(), 64, 5, 4);
    // 64 pixels of 4 bits make 32 bytes a row.
    EXPECT_EQ(FilterBytes(SavePng(four), 32), std::vector<int>(5, 0));
}

TEST(GLDPNGWriter, RowScores)
{
    Bytes distinct(20);
    for (int i = 0; i < 20; ++i)
        distinct[size_t(i)] = uint8_t(i);
    Bytes eight(20);
    for (int i = 0; i < 20; ++i)
        eight[size_t(i)] = uint8_t(i % 8);
    // The first nine bytes are 0 to 8 and the other eleven are 9, which makes ten distinct values.
    Bytes mostly(20, 9);
    for (int i = 0; i < 9; ++i)
        mostly[size_t(i)] = uint8_t(i);
    // 27 of the 30 bytes are 7, exactly 90 %; the other three are 100, 103 and 106.
    Bytes ninety(30, 7);
    for (int i = 0; i < 3; ++i)
        ninety[size_t(i)] = uint8_t(100 + i * 3);
    const struct {
        const char* Name;
        Bytes Row;
        int Bits, Score;
    } cases[] = {
        // 20 distinct values, three largest counts 1: 20 / 1.5 / 20 x 1000 + 3 / 20 x 1000
        {"distinct, 24 bits", distinct, 24, 816},
        // 20 / 1.5 / 20 x 1500 + 2 / 20 x 1000
        {"distinct, 4 bits", distinct, 4, 1100},
        {"eight values", eight, 24, -1},
        // ten distinct values, 9 appears 11 times: 20 / 1.5 / 10 x 1000 + (11 + 1 + 1) / 20 x 1000
        {"ten values", mostly, 8, 1983},
        {"one value in 90 %", ninety, 8, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ScoreFilteredRow(c.Row.data(), int64_t(c.Row.size()), c.Bits), c.Score);
    }
}

TEST(GLDPNGWriter, IdatChunksAreFullBuffersAndOneRest)
{
    TGLDPNG png;
    MakeImage(*png.GetImageBitmap(), 200, 150, 24);  // noise: about 90 KB compressed
    // 256 and 100000 are the smallest and largest sizes the writer accepts. The largest exceeds
    // the whole compressed image, so there the first chunk is also the last.
    for (int size : {256, 1000, 32768, 100000}) {
        SCOPED_TRACE(size);
        png.IdatSize = size;
        const Bytes file = SavePng(png);
        std::vector<size_t> sizes;
        for (const PngChunk& c : Chunks(file))
            if (c.Type == "IDAT")
                sizes.push_back(c.Body.size());
        ASSERT_FALSE(sizes.empty());
        // Only the last chunk may be short. Writing i + 1 < size() avoids subtracting from an
        // unsigned count.
        for (size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], size_t(size));
        EXPECT_GT(sizes.back(), 0u);
        EXPECT_LE(sizes.back(), size_t(size));
        TGLDPNG back;
        LoadPng(back, file);
        EXPECT_EQ(AllRGBA(back), AllRGBA(png));
    }
    // 90 KB with the default size: 32768, 32768 and the rest.
    png.IdatSize = 32768;
    size_t n = 0;
    for (const PngChunk& c : Chunks(SavePng(png)))
        n += c.Type == "IDAT";
    EXPECT_EQ(n, 3u);
}

TEST(GLDPNGWriter, BadIdatSizesFailBeforeAnyByteAndFailedSavesKeepTheOldFile)
{
    const TempDir dir("pngsave");
    const std::string name = dir.File("keep.png");
    WriteFile(name, Bytes{'o', 'l', 'd'});
    // One below and one above the accepted range.
    for (int size : {255, 100001}) {
        SCOPED_TRACE(size);
        TGLDPNG png;
        MakeImage(*png.GetImageBitmap(), 2, 2, 8);
        png.IdatSize = size;
        TMemoryStream m;
        try {
            png.SaveToStream(m);
            ADD_FAILURE() << "no exception";
        } catch (const EGLDPNG& e) {
            EXPECT_STREQ(e.what(), "Write PNG Param: Err IDAT Size(min:256  max:100000)");
        }
        // The size is still 0, so the parameter is checked before even the PNG signature goes out.
        EXPECT_EQ(m.Size(), 0);
        EXPECT_THROW(png.SaveToFile(name), EGLDPNG);
        EXPECT_EQ(ReadFile(name), (Bytes{'o', 'l', 'd'}));
    }
    // An empty image writes nothing either.
    TGLDPNG empty;
    EXPECT_THROW(empty.SaveToFile(name), EGLDPNG);
    EXPECT_EQ(ReadFile(name), (Bytes{'o', 'l', 'd'}));
    size_t files = 0;
    // Counts what is in the directory, so a temporary file left behind by one of the failed saves
    // would raise the count above 1.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path))
        ++files;
    EXPECT_EQ(files, 1u);
    // A good save replaces the file.
    TGLDPNG png;
    MakeImage(*png.GetImageBitmap(), 2, 2, 8);
    png.SaveToFile(name);
    TGLDPNG back;
    back.LoadFromFile(name);
    EXPECT_EQ(AllRGBA(back), AllRGBA(png));
}

TEST(GLDPNGWriter, ASaveOnAFullDiskKeepsTheOldFileAndNamesIt)
{
    const TempDir dir("pngfull");
    const std::string name = dir.File("keep.png");
    WriteFile(name, Bytes{'o', 'l', 'd'});
    TGLDPNG png;
    TDIB& img = *png.GetImageBitmap();
    // 256 x 256 x 3 = 196608 random bytes hardly compress, so the file is far larger than the
    // 16384 given to TDiskFull.
    img.SetSize(256, 256, 24);
    std::mt19937 rng(5);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256 * 3; ++x)
            img.GetScanLine(y)[x] = uint8_t(rng());
    try {
        // Lives only inside the try block, so it is destroyed before the handler and the checks
        // below run.
        kvtest::TDiskFull full(16384);
        png.SaveToFile(name);
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        // The message must hold the full path in quotation marks, the name the caller passed and
        // not that of some other file.
        EXPECT_NE(std::string(e.what()).find("\"" + name + "\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(name), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(kvtest::FileNames(dir.Path.string()), std::vector<std::string>{"keep.png"});
}

TEST(GLDPNGWriter, CommentsBeyondLatin1GoIntoInternationalText)
{
    const struct {
        std::string Comment, Chunk;
        // What follows the keyword and its NUL. The first comment fits Latin-1, so its two UTF-8
        // bytes become the single byte 0xE9. The second stays UTF-8 behind four zeros: compression
        // flag, compression method, empty language tag and empty translated keyword.
        Bytes Text;
    } cases[] = {
        {"caf\xC3\xA9", "tEXt", {'c', 'a', 'f', 0xE9}},
        {"\xE6\x97\xA5 x", "iTXt", {0, 0, 0, 0, 0xE6, 0x97, 0xA5, ' ', 'x'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Chunk);
        TGLDPNG png;
        MakeImage(*png.GetImageBitmap(), 1, 1, 24);
        png.Comment = c.Comment;
        const Bytes file = SavePng(png);
        const auto cs = Chunks(file);
        const PngChunk* chunk = FindChunk(cs, c.Chunk);
        ASSERT_NE(chunk, nullptr);
        Bytes want{'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
        want.insert(want.end(), c.Text.begin(), c.Text.end());
        EXPECT_EQ(chunk->Body, want);
        TGLDPNG back;
        LoadPng(back, file);
        EXPECT_EQ(back.Comment, c.Comment + "\r\n");
    }
}

TEST(GLDPNGWriter, ProgressOfASave)
{
    TGLDPNG png;
    MakeImage(*png.GetImageBitmap(), 3, 8, 24);
    std::vector<std::pair<TProgressStage, int>> seen;
    png.OnProgress = [&](TProgressStage S, int P, bool, const TRect&, const std::string&) {
        seen.emplace_back(S, P);
    };
    SavePng(png);
    const std::vector<std::pair<TProgressStage, int>> want = {{TProgressStage::psStarting, 0},
                                                              {TProgressStage::psRunning, 50},
                                                              {TProgressStage::psRunning, 100},
                                                              {TProgressStage::psEnding, 100}};
    // The whole sequence is compared, so an extra or repeated step fails as much as a missing one.
    // Eight rows give just two running steps, at 50 and 100.
    EXPECT_EQ(seen, want);
}

TEST(GLDPNGRasterTool, CopiesBetweenBmpAndPngByExtension)
{
    if (!HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick missing";
    const TempDir dir("pngtool");
    const std::string tool = KORVELLE_RASTERTOOL;
    // A 32-bit BMP with alpha in its fourth byte writes RGBA and reads back the same.
    TDIB bmp;
    MakeImage(bmp, 9, 5, 32);
    {
        // The inner block closes the stream before the tool opens the file.
        TFileStream f(dir.File("in.bmp"), TFileMode::fmCreate);
        bmp.SaveToStream(f);
    }
    for (int filter : {0, 3}) {
        SCOPED_TRACE(filter);
        // The tool must print nothing when it succeeds.
        ASSERT_EQ(Shell(tool + " copy --filter " + std::to_string(filter) + " " + Quote(dir.File("in.bmp")) + " " +
                        Quote(dir.File("out.png"))),
                  "");
        const Bytes file = ReadFile(dir.File("out.png"));
        EXPECT_EQ(Chunks(file)[0].Body[9], 6);
        if (filter == 3) {
            // 9 pixels of 4 bytes make 36 bytes a row, and mode 3 stands for filter type 2.
            EXPECT_EQ(FilterBytes(file, 36), std::vector<int>(5, 2));  // Up on every row
        }
        Bytes want;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) {
                const uint32_t v = Get(bmp, x, y);
                // The fourth byte is used as alpha as it stands, unlike the inverted values of a
                // separate alpha bitmap in Expected.
                want.insert(want.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)});
            }
        EXPECT_EQ(MagickRGBA(file, dir), want);
        ASSERT_EQ(Shell(tool + " copy " + Quote(dir.File("out.png")) + " " + Quote(dir.File("back.bmp"))), "");
        TDIB back;
        back.LoadFromFile(dir.File("back.bmp"));
        ASSERT_EQ(back.BitCount, 32);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(Get(back, x, y), Get(bmp, x, y));
    }
    // A palette PNG becomes a palette BMP with the same colours.
    const std::string suite = std::string(KORVELLE_TEST_DATA) + "/pngsuite/basn3p04.png";
    ASSERT_EQ(Shell(tool + " copy " + Quote(suite) + " " + Quote(dir.File("p.bmp"))), "");
    // tr turns each of the three line ends into a space, hence the space at the end of the
    // expected text.
    EXPECT_EQ(Shell(tool + " info " + Quote(dir.File("p.bmp")) + " | head -3 | tr '\\n' ' '"),
              "width: 32 height: 32 bitcount: 4 ");
    // The other subcommands read and write PNG too.
    EXPECT_EQ(Shell(tool + " count " + Quote(suite)), Shell("convert " + Quote(suite) + " -format %k info:"));
    ASSERT_EQ(Shell(tool + " flip h " + Quote(dir.File("in.bmp")) + " " + Quote(dir.File("flip.png"))), "");
    Bytes mirrored;
    for (int y = 0; y < 5; ++y)
        for (int x = 8; x >= 0; --x) {
            const uint32_t v = Get(bmp, x, y);
            mirrored.insert(mirrored.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)});
        }
    EXPECT_EQ(MagickRGBA(ReadFile(dir.File("flip.png")), dir), mirrored);
    int st = 0;
    RunCommand(tool + " copy " + Quote(std::string(KORVELLE_TEST_DATA) + "/pngsuite/xc1n0g08.png") + " " +
                   Quote(dir.File("x.bmp")) + " 2>&1",
               &st);
    // A PNG that cannot be read must end the tool with status 1.
    EXPECT_EQ(st, 1);
}
