// The PNG reader: every PngSuite image against ImageMagick's decode or the reader's fixed
// refusal, and files built chunk by chunk for transparency, bit depths, comments, damaged
// headers, chunk lengths, early ends and interrupted image data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/gldpng.h"
#include "formats/gldzlib.h"
#include "platform/classes.h"
#include "tests/formats/png_fixtures.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

const std::string SuiteDir = std::string(KORVELLE_TEST_DATA) + "/pngsuite/";

// ImageMagick's pixels of a file as R, G, B, A, the high byte of each 16-bit sample. The
// colour-space chunks are left out first: ImageMagick would apply them, the codec keeps
// the stored samples.
Bytes MagickRGBA(const std::string& Path, const TempDir& Dir)
{
    PngBuilder b;
    for (const PngChunk& c : Chunks(ReadFile(Path)))
        if (c.Type != "gAMA" && c.Type != "cHRM" && c.Type != "sRGB" && c.Type != "iCCP")
            b.Chunk(c.Type, c.Body);
    // Every call writes to this one name in Dir, so calls that share a folder must not overlap.
    const std::string plain = Dir.File("plain.png");
    WriteFile(plain, b.Data);
    int st = 0;
    // Raw 16-bit samples with the high byte first, whatever the file's own depth, so one loop
    // serves them all: it takes bytes 0, 2, 4 and so on, and a sample 0x1234 counts as 0x12.
    const std::string out = RunCommand("convert " + Quote(plain) + " -endian MSB -depth 16 rgba:-", &st);
    // Not an ASSERT, which googletest allows only in functions that return void.
    EXPECT_EQ(st, 0) << Path;
    Bytes px;
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        px.push_back(uint8_t(out[i]));
    return px;
}

// Turns the outcome of a load into text a test can compare: "" for a load that went through, the
// bare message for the reader's own exception, and "other: " in front of the message of another
// Exception, so that an error from a different layer cannot pass for the reader's refusal.
std::string LoadError(const Bytes& File)
{
    TGLDPNG png;
    try {
        LoadPng(png, File);
    } catch (const EGLDPNG& e) {
        return e.what();
    } catch (const Exception& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

// One raw row per entry (filter byte first) deflated into one IDAT.
Bytes Idat(const std::vector<Bytes>& Rows)
{
    Bytes raw;
    for (const Bytes& r : Rows)
        raw.insert(raw.end(), r.begin(), r.end());
    return Deflate(raw);
}

}  // namespace

// Files are judged by name as the folder is walked: the listed ones must fail with exactly the
// text given, and the rest must load and match ImageMagick's samples.
TEST(GLDPNGSuite, AcceptedImagesDecodeAsImageMagickDoesAndDamagedOnesRaiseTheirText)
{
    if (!HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick missing";
    const std::map<std::string, std::string> refused = {
        {"xs1n0g01", "PNG LoadStream: Not PNG Format"},     {"xs2n0g01", "PNG LoadStream: Not PNG Format"},
        {"xs4n0g01", "PNG LoadStream: Not PNG Format"},     {"xs7n0g01", "PNG LoadStream: Not PNG Format"},
        {"xcrn0g04", "PNG LoadStream: Not PNG Format"},     {"xlfn0g04", "PNG LoadStream: Not PNG Format"},
        {"xc1n0g08", "Read Header(PNG): Error ColorType"},  {"xc9n2c08", "Read Header(PNG): Error ColorType"},
        {"xd0n2c08", "Read Header(PNG): Error BitDepth"},   {"xd3n2c08", "Read Header(PNG): Error BitDepth"},
        {"xd9n2c08", "Read Header(PNG): Error BitDepth"},   {"xdtn0g01", "Read Image (PNG): Read Error"},
    };
    // Damaged only in their CRCs, which are not checked: the pixels of the sound file.
    const std::map<std::string, std::string> crcOnly = {{"xhdn0g08", "basn0g08"}, {"xcsn0g01", "basn0g01"}};
    int checked = 0;
    const TempDir dir("pngsuite");
    for (const auto& entry : std::filesystem::directory_iterator(SuiteDir)) {
        if (entry.path().extension() != ".png")
            continue;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        const Bytes file = ReadFile(entry.path().string());
        if (auto it = refused.find(name); it != refused.end()) {
            EXPECT_EQ(LoadError(file), it->second);
            continue;
        }
        TGLDPNG png;
        ASSERT_NO_THROW(LoadPng(png, file));
        const auto sound = crcOnly.find(name);
        // A file with bad CRCs is still the one that is loaded; just the reference comes from its
        // sound twin, so xhdn0g08 is held against the pixels of basn0g08.
        const Bytes expected = MagickRGBA(SuiteDir + (sound != crcOnly.end() ? sound->second : name) + ".png", dir);
        const Bytes ours = AllRGBA(png);
        ASSERT_EQ(ours.size(), expected.size());
        // A 16-bit colour key matches on all 16 bits in ImageMagick but on the high byte
        // here; such files are compared in colour only.
        const bool keyed16 = !png.HasAlpha && png.GetTransparentColor() != -1 && name.substr(6, 2) == "16";
        // Differences are counted and reported as one number per file. Where i % 4 is 3 the byte
        // is alpha, which is passed over for the keyed 16-bit files.
        size_t bad = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            if ((i % 4 != 3 || !keyed16) && ours[i] != expected[i])
                ++bad;
        EXPECT_EQ(bad, 0u) << "differing samples";
        ++checked;
    }
    // Refused files are not counted. Without this floor an empty folder would let the test pass
    // with nothing decoded.
    EXPECT_GE(checked, 160);
}

TEST(GLDPNGSuite, RgbaFilesReadAsOne32BitImageWhenAsked)
{
    // With AlphaInImage the RGBA files of every sample depth, interlaced or not, load as
    // 32-bit pixels whose fourth byte is the file's alpha, with no alpha bitmap beside them;
    // other files load as they always do.
    if (!kvtest::HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick missing";
    const TempDir dir("pngalpha");
    for (const char* name : {"basn6a08", "basn6a16", "basi6a08", "basi6a16"}) {
        SCOPED_TRACE(name);
        TGLDPNG png;
        png.AlphaInImage = true;
        LoadPng(png, ReadFile(SuiteDir + name + ".png"));
        const TDIB& img = *png.GetImageBitmap();
        ASSERT_EQ(img.BitCount, 32);
        EXPECT_TRUE(png.HasAlpha);
        // The alpha bitmap object exists all the same; having no alpha beside the image is told by
        // its being empty.
        EXPECT_TRUE(png.GetAlphaBitmap()->GetEmpty());
        const Bytes expected = MagickRGBA(SuiteDir + name + ".png", dir);
        Bytes got;
        // A 32-bit pixel lies in memory as blue, green, red, alpha, so offsets 2, 1, 0, 3 give the
        // R, G, B, A order of the reference.
        for (int y = 0; y < img.Height; ++y) {
            const uint8_t* row = img.GetScanLineReadOnly(y);
            for (int x = 0; x < img.Width; ++x)
                got.insert(got.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]});
        }
        EXPECT_TRUE(got == expected);
    }
    for (const char* name : {"basn4a08", "basn2c08"}) {
        SCOPED_TRACE(name);
        TGLDPNG png;
        png.AlphaInImage = true;
        LoadPng(png, ReadFile(SuiteDir + name + ".png"));
        EXPECT_NE(png.GetImageBitmap()->BitCount, 32);
    }
}

TEST(GLDPNGSuite, FileStreamsReadAsMemoryStreamsDo)
{
    for (const char* name : {"basi6a16", "s39i3p04", "basn3p02", "tbrn2c08"}) {
        SCOPED_TRACE(name);
        TGLDPNG a, b;
        LoadPng(a, ReadFile(SuiteDir + name + ".png"));
        b.LoadFromFile(SuiteDir + name + ".png");
        EXPECT_EQ(AllRGBA(a), AllRGBA(b));
        // AllRGBA evens out the pixel format, so a different bit count would not show in the
        // samples and is compared by itself.
        EXPECT_EQ(a.GetImageBitmap()->BitCount, b.GetImageBitmap()->BitCount);
    }
}

TEST(GLDPNGSuite, FormatsAndReportedDepthsFollowTheFileType)
{
    // Bits is the pixel size of the decoded bitmap, BitDepth what the reader reports of the
    // source. 2-bit samples are kept in 4-bit pixels, and 16-bit RGB is reported as 3 x 16 = 48
    // but kept in 24. Alpha is not counted, so 8-bit RGBA reports 24. The file cs5n2c08 appears
    // twice because HighColorFromSBit alone turns its 24-bit pixels into 16-bit ones with a depth
    // of 15.
    struct Case {
        const char* Name;
        bool HighColor;
        int Bits, BitDepth;
        bool Alpha, Grey, Interlaced;
    };
    const Case cases[] = {
        {"basn0g01", false, 1, 1, false, true, false}, {"basn0g02", false, 4, 2, false, true, false},
        {"basn0g04", false, 4, 4, false, true, false}, {"basn0g16", false, 8, 16, false, true, false},
        {"basn4a16", false, 8, 16, true, true, false}, {"basn2c16", false, 24, 48, false, false, false},
        {"basn6a08", false, 24, 24, true, false, false}, {"basn3p02", false, 4, 2, false, false, false},
        {"basi3p08", false, 8, 8, false, false, true},  {"cs5n2c08", true, 16, 15, false, false, false},
        {"cs5n2c08", false, 24, 24, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGLDPNG png;
        png.HighColorFromSBit = c.HighColor;
        LoadPng(png, ReadFile(SuiteDir + c.Name + ".png"));
        EXPECT_EQ(png.GetImageBitmap()->BitCount, c.Bits);
        EXPECT_EQ(png.BitDepth, c.BitDepth);
        EXPECT_EQ(png.HasAlpha, c.Alpha);
        EXPECT_EQ(png.Grayscale, c.Grey);
        EXPECT_EQ(png.Interlaced, c.Interlaced);
        EXPECT_EQ(png.GetAlphaBitmap()->GetEmpty(), !c.Alpha);
    }
}

// ---------------------------------------------------------------------------

namespace {

// A 4 x 1 palette image with pixels 0, 1, 2, 5 over a 6-entry palette and a tRNS.
Bytes PaletteWithTrns(const Bytes& Trns)
{
    Bytes plte;
    for (int i = 0; i < 6; ++i)
        plte.insert(plte.end(), {uint8_t(10 * i), uint8_t(20 * i), uint8_t(30 * i)});
    PngBuilder b;
    // The first 0 of the row is the filter byte, and the pixels follow. Index 5 therefore sits in
    // column 3, which is where the tests look for its alpha.
    b.Header(4, 1, 8, 3).Chunk("PLTE", plte).Chunk("tRNS", Trns).Chunk("IDAT", Idat({{0, 0, 1, 2, 5}}));
    return b.End().Data;
}

// A 2 x 1 RGB image of 16-bit samples with an sBIT chunk.
Bytes Rgb16WithSBit(const Bytes& SBit)
{
    PngBuilder b;
    b.Header(2, 1, 16, 2);
    if (!SBit.empty())
        b.Chunk("sBIT", SBit);
    // After the filter byte the samples are FF80 8410 0801 and 1234 5678 9ABC. High and low bytes
    // differ in each, so a reader that takes the wrong half is found out.
    b.Chunk("IDAT", Idat({{0, 0xFF, 0x80, 0x84, 0x10, 0x08, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}));
    return b.End().Data;
}

// The predictor of a PNG row filter from the unfiltered bytes to the left (A), above (B) and
// above left (C), as the PNG format defines it.
int Predict(int Type, int A, int B, int C)
{
    // Works in int, because the sums do not fit a byte: for A = 200 and B = 100 the average is
    // 150, where a sum cut to 8 bits would give 22.
    switch (Type) {
    case 1:
        return A;
    case 2:
        return B;
    case 3:
        return (A + B) / 2;
    case 4: {
        // Takes the neighbour nearest to A + B - C. With A = 10, B = 20 and C = 15 the estimate is
        // 15, the distances are 5, 5 and 0, and C wins. Ties go to A, then B, then C, and the
        // reader has to keep the same order.
        const int p = A + B - C, pa = std::abs(p - A), pb = std::abs(p - B), pc = std::abs(p - C);
        return pa <= pb && pa <= pc ? A : pb <= pc ? B : C;
    }
    default:
        return 0;
    }
}

// Row filtered with Type against Prev (the unfiltered row above), Bpp bytes a pixel.
Bytes Filtered(int Type, const Bytes& Row, const Bytes& Prev, int Bpp)
{
    // Predicts from unfiltered bytes, where the reader, going the other way, has to use those it
    // has already restored. Prev must be at least as long as Row; for the first row of an image it
    // is a row of zeros.
    Bytes out(Row.size());
    for (size_t i = 0; i < Row.size(); ++i) {
        const int a = i >= size_t(Bpp) ? Row[i - size_t(Bpp)] : 0;
        const int c = i >= size_t(Bpp) ? Prev[i - size_t(Bpp)] : 0;
        // Wraps modulo 256: 3 predicted as 5 is stored as 254, and adding the 5 again gives 3.
        out[i] = uint8_t(Row[i] - Predict(Type, a, Prev[i], c));
    }
    return out;
}

}  // namespace

TEST(GLDPNGReader, EveryFilterOfEveryPixelSizeGivesBackTheRow)
{
    // The seed is fixed, so a failure comes back with the same bytes on the next run.
    std::mt19937 rng(57);
    // The lengths lie on either side of one and two pixels, where bytes begin to have a left
    // neighbour, with 0 for an empty row and 999 and 4098 for long runs. Sizes 5 and 7 are run
    // too, though no PNG pixel has them.
    for (int bpp : {1, 2, 3, 4, 5, 6, 7, 8})
        for (int type = 0; type <= 4; ++type)
            for (int64_t n : {int64_t(0), int64_t(1), int64_t(bpp - 1), int64_t(bpp), int64_t(bpp + 1),
                              int64_t(2 * bpp - 1), int64_t(2 * bpp), int64_t(2 * bpp + 1), int64_t(999),
                              int64_t(6 * 683)}) {
                SCOPED_TRACE(testing::Message() << "bpp " << bpp << ", filter " << type << ", " << n << " bytes");
                Bytes row(static_cast<size_t>(n)), prev(static_cast<size_t>(n));
                for (uint8_t& b : row)
                    b = uint8_t(rng());
                for (uint8_t& b : prev)
                    b = uint8_t(rng());
                Bytes work = Filtered(type, row, prev, bpp);
                // Restores the row in place. With n = 0 the pointers may be null and must not be
                // read through.
                UnfilterRow(type, work.data(), prev.data(), n, bpp);
                EXPECT_EQ(work, row);
            }
}

TEST(GLDPNGReader, RowsOfEveryFilterInTurnReadAsTheirSamples)
{
    struct Case {
        int Type, Depth, Channels;
    };
    // Grey, grey with alpha, RGB and RGBA at 8 and 16 bits: pixels of 1, 2, 3, 4, 6 and 8 bytes.
    const Case cases[] = {{0, 8, 1}, {0, 16, 1}, {4, 8, 2}, {4, 16, 2}, {2, 8, 3}, {6, 8, 4}, {2, 16, 3}, {6, 16, 4}};
    std::mt19937 rng(7);
    // Filter y % 5 and content y % 3 go round at different rates, so within the first 15 of the 23
    // rows each filter meets both a smooth and a noisy row.
    const int w = 37, h = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type << ", depth " << c.Depth);
        const int bpp = c.Channels * c.Depth / 8;
        std::vector<Bytes> rows;
        Bytes expected;
        Bytes prev(size_t(w * bpp), 0);
        for (int y = 0; y < h; ++y) {
            Bytes row(size_t(w * bpp));
            // Smooth runs beside noise, so that every filter meets small and large steps.
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = (y % 3 == 0) ? uint8_t(i * 3 + y) : uint8_t(rng());
            // The expected values come from the row before it is filtered. In 16-bit RGBA s is 2
            // and the high bytes are px[0], px[2], px[4] and px[6]; a type without alpha gets 255.
            for (int x = 0; x < w; ++x) {
                const uint8_t* px = &row[size_t(x * bpp)];
                const int s = c.Depth / 8;  // the high byte of each sample
                const uint8_t g = px[0];
                if (c.Channels <= 2)
                    expected.insert(expected.end(), {g, g, g, c.Channels == 2 ? px[s] : uint8_t(255)});
                else
                    expected.insert(expected.end(), {px[0], px[s], px[2 * s], c.Channels == 4 ? px[3 * s] : uint8_t(255)});
            }
            const int type = y % 5;
            // Filtered against the previous row in its unfiltered form, which is why prev is set
            // to row and not to f. The type byte goes in front afterwards, as it is not itself
            // filtered.
            Bytes f = Filtered(type, row, prev, bpp);
            f.insert(f.begin(), uint8_t(type));
            rows.push_back(f);
            prev = row;
        }
        PngBuilder b;
        b.Header(w, h, c.Depth, c.Type).Chunk("IDAT", Idat(rows)).End();
        TGLDPNG png;
        LoadPng(png, b.Data);
        EXPECT_FALSE(png.DataEndedEarly);
        EXPECT_EQ(AllRGBA(png), expected);
    }
}

// One fully transparent entry among opaque ones can be expressed as a colour key. Partial alpha or
// a second transparent entry needs the alpha bitmap, and the key then stays at -1. That bitmap
// holds transparency, not opacity: 0 is opaque, and a file value v is stored as 255 - v.
TEST(GLDPNGReader, PaletteTransparencyGivesAKeyOrAnAlphaBitmap)
{
    {  // index 5 alone fully transparent: a key, no alpha
        TGLDPNG png;
        LoadPng(png, PaletteWithTrns({255, 255, 255, 255, 255, 0}));
        // The flag 0x1000000 marks the key as a palette index and not an RGB value; the low part
        // is the index, 5.
        EXPECT_EQ(png.GetTransparentColor(), 0x1000005);
        EXPECT_FALSE(png.HasAlpha);
        EXPECT_TRUE(png.GetImageBitmap()->GetTransparent());
        EXPECT_TRUE(png.GetTransparent());
    }
    {  // one entry at 128: alpha bitmap, no key
        TGLDPNG png;
        LoadPng(png, PaletteWithTrns({255, 128, 255, 255, 255, 255}));
        EXPECT_EQ(png.GetTransparentColor(), -1);
        ASSERT_TRUE(png.HasAlpha);
        const TDIB& a = *png.GetAlphaBitmap();
        EXPECT_EQ(Get(a, 0, 0), 0u);
        EXPECT_EQ(Get(a, 1, 0), 127u);
        EXPECT_EQ(Get(a, 3, 0), 0u);
    }
    {  // shorter than the palette: the rest stays opaque
        TGLDPNG png;
        // The file's 10 and 128 are stored as 245 and 127; entries 2 to 5 have no tRNS byte and
        // are stored as 0.
        LoadPng(png, PaletteWithTrns({10, 128}));
        ASSERT_TRUE(png.HasAlpha);
        const TDIB& a = *png.GetAlphaBitmap();
        EXPECT_EQ(Get(a, 0, 0), 245u);
        EXPECT_EQ(Get(a, 1, 0), 127u);
        EXPECT_EQ(Get(a, 2, 0), 0u);
        EXPECT_EQ(Get(a, 3, 0), 0u);
    }
    {  // two fully transparent entries: alpha
        TGLDPNG png;
        LoadPng(png, PaletteWithTrns({0, 0}));
        EXPECT_TRUE(png.HasAlpha);
        EXPECT_EQ(png.GetTransparentColor(), -1);
        EXPECT_EQ(Get(*png.GetAlphaBitmap(), 1, 0), 255u);
    }
}

TEST(GLDPNGReader, SixteenBitRgbReadsHighBytesOrFiveSixFiveFromSBit)
{
    struct Case {
        Bytes SBit;
        bool HighColor;
        int Bits, BitDepth;
    };
    // Here 16-bit pixels need both the flag and an sBIT of 5-6-5 or 5-5-5; no sBIT, {8, 8, 8} or
    // the flag off give 24 bits and a depth of 48. BitDepth tells the two small formats apart, 16
    // from 5 + 5 + 5 = 15, while both are stored as 5-6-5.
    const Case cases[] = {{{}, true, 24, 48}, {{5, 6, 5}, true, 16, 16}, {{5, 5, 5}, true, 16, 15},
                          {{5, 6, 5}, false, 24, 48}, {{8, 8, 8}, true, 24, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.BitDepth);
        TGLDPNG png;
        png.HighColorFromSBit = c.HighColor;
        LoadPng(png, Rgb16WithSBit(c.SBit));
        const TDIB& b = *png.GetImageBitmap();
        ASSERT_EQ(b.BitCount, c.Bits);
        EXPECT_EQ(png.BitDepth, c.BitDepth);
        if (c.Bits == 24) {
            EXPECT_EQ(Get(b, 0, 0), Rgb(0xFF, 0x84, 0x08));
            EXPECT_EQ(Get(b, 1, 0), Rgb(0x12, 0x56, 0x9A));
        } else {
            // 5-6-5: red bits 11-15, green 5-10, blue 0-4, from the 8-bit channels.
            EXPECT_EQ(Get(b, 0, 0), (0xFFu >> 3 << 11) | (0x84u >> 2 << 5) | (0x08u >> 3));
            // By hand: 0x12 gives 2 in red, 0x56 gives 21 in green and 0x9A gives 19 in blue, so
            // the stored word is 0x12B3.
            EXPECT_EQ(Get(b, 1, 0), (0x12u >> 3 << 11) | (0x56u >> 2 << 5) | (0x9Au >> 3));
            EXPECT_TRUE(SameChannelMasks(b.ImageChannelFormat, ChannelFormat565()));
        }
    }
}

TEST(GLDPNGReader, TwoBitImagesBecomeFourBitsPerPixel)
{
    for (int type : {0, 3}) {
        SCOPED_TRACE(type);
        PngBuilder b;
        b.Header(5, 1, 2, type);
        if (type == 3)
            b.Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        // Values 3 2 1 0 1.
        b.Chunk("IDAT", Idat({{0, 0b11100100, 0b01000000}})).End();
        TGLDPNG png;
        LoadPng(png, b.Data);
        const TDIB& d = *png.GetImageBitmap();
        ASSERT_EQ(d.BitCount, 4);
        // Samples are packed from the top bits down: 11 10 01 00 in the first byte and 01 at the
        // top of the second, whose last six bits are padding.
        const uint32_t want[5] = {3, 2, 1, 0, 1};
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(Get(d, x, 0), want[x]);
        // Grey is spread over the full range, so sample 2 of at most 3 becomes 2 x 255 / 3 = 170.
        // Palette colours are taken as they stand.
        if (type == 0)
            EXPECT_EQ(RGBQuadValue(d.ColorTable[2]), Rgb(170, 170, 170));
        else
            EXPECT_EQ(RGBQuadValue(d.ColorTable[3]), Rgb(10, 11, 12));
    }
}

TEST(GLDPNGReader, GreyAndRgbKeysAndBackgroundsAreRgbValues)
{
    {  // 1-bit grey keyed on grey 1: white
        PngBuilder b;
        // Both chunks hold grey as a 16-bit number in the image's own depth, so {0, 1} is sample
        // 1, which at 1 bit is full white.
        b.Header(3, 1, 1, 0).Chunk("tRNS", {0, 1}).Chunk("bKGD", {0, 0});
        b.Chunk("IDAT", Idat({{0, 0b10100000}})).End();
        TGLDPNG png;
        LoadPng(png, b.Data);
        EXPECT_EQ(png.GetTransparentColor(), 0xFFFFFF);
        EXPECT_EQ(png.BackgroundColor, 0);
        EXPECT_TRUE(png.GetImageBitmap()->GetTransparent());
    }
    {  // 8-bit RGB: red in the low byte
        PngBuilder b;
        // Each channel takes two bytes, of which the low one counts at 8 bits: 0x11, 0x22 and 0x33
        // come back as 0x332211.
        b.Header(1, 1, 8, 2).Chunk("tRNS", {0, 0x11, 0, 0x22, 0, 0x33}).Chunk("bKGD", {0, 1, 0, 2, 0, 3});
        b.Chunk("IDAT", Idat({{0, 1, 2, 3}})).End();
        TGLDPNG png;
        LoadPng(png, b.Data);
        EXPECT_EQ(png.GetTransparentColor(), 0x332211);
        EXPECT_EQ(png.BackgroundColor, 0x030201);
    }
    {  // palette background: the flagged index
        PngBuilder b;
        // For a palette image bKGD is a single index byte, reported with the same 0x1000000 flag
        // as a palette key.
        b.Header(1, 1, 8, 3).Chunk("PLTE", {0, 0, 0, 9, 9, 9}).Chunk("bKGD", {1});
        b.Chunk("IDAT", Idat({{0, 1}})).End();
        TGLDPNG png;
        LoadPng(png, b.Data);
        EXPECT_EQ(png.BackgroundColor, 0x1000001);
        EXPECT_EQ(png.GetTransparentColor(), -1);
    }
}

TEST(GLDPNGReader, CommentsJoinWithLineEndsAndAreUtf8)
{
    struct Case {
        std::vector<std::pair<std::string, Bytes>> Chunks;
        std::string Comment;
    };
    auto text = [](const std::string& K, const std::string& V) {
        Bytes b(K.begin(), K.end());
        b.push_back(0);
        b.insert(b.end(), V.begin(), V.end());
        return std::make_pair(std::string("tEXt"), b);
    };
    auto itxt = [](const std::string& V, uint8_t Compressed) {
        // After the keyword come the compression flag, the compression method, the language and an
        // empty translated keyword, the last two each closed by a zero byte. The text itself runs
        // to the end of the chunk.
        Bytes b{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, Compressed, 0, 'j', 'a', 0, 0};
        b.insert(b.end(), V.begin(), V.end());
        return std::make_pair(std::string("iTXt"), b);
    };
    // Each text ends with a line end, and a further one parts it from the next. The keyword must
    // match in case, and an empty text adds nothing, not even a line end. In tEXt the Latin-1 byte
    // E9 becomes the UTF-8 pair C3 A9, while iTXt is UTF-8 already and is kept. Compressed iTXt is
    // passed over without an error.
    const Case cases[] = {
        {{text("Comment", "A"), text("Comment", "B")}, "A\r\n\r\nB\r\n"},
        {{text("comment", "A"), text("Comment", ""), text("Title", "T")}, ""},
        {{text("Comment", "caf\xE9")}, "caf\xC3\xA9\r\n"},
        {{itxt("\xE6\x97\xA5\xE6\x9C\xAC", 0)}, "\xE6\x97\xA5\xE6\x9C\xAC\r\n"},
        {{itxt("x", 1)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Comment);
        PngBuilder b;
        b.Header(1, 1, 8, 0);
        for (const auto& [type, body] : c.Chunks)
            b.Chunk(type, body);
        b.Chunk("IDAT", Idat({{0, 7}}));
        TGLDPNG png;
        LoadPng(png, b.End().Data);
        EXPECT_EQ(png.Comment, c.Comment);
    }
}

TEST(GLDPNGReader, OversizedTextsAreSkippedOrCut)
{
    // The comment of 1,100,000 bytes is left out whole. The two of 700,000 are each accepted but
    // come to more than 1.4 million joined, so the result is cut to exactly PNGMaxTextBytes. The
    // different letters show which text survived.
    const std::string big(1100000, 'x'), part(700000, 'y');
    PngBuilder b;
    b.Header(1, 1, 8, 0).Text("Comment", big).Text("Comment", part).Text("Comment", part);
    b.Chunk("IDAT", Idat({{0, 7}}));
    TGLDPNG png;
    LoadPng(png, b.End().Data);
    ASSERT_EQ(png.Comment.size(), size_t(PNGMaxTextBytes));
    EXPECT_EQ(png.Comment.substr(0, 3), "yyy");
    EXPECT_EQ(png.Comment.find('x'), std::string::npos);
}

TEST(GLDPNGReader, DamagedHeadersRaiseTheirTexts)
{
    struct Case {
        std::string Text;
        Bytes File;
    };
    // The image data is one filter byte and eight zeros, enough for a single pixel of the largest
    // type, 16-bit RGBA.
    auto file = [](uint32_t W, uint32_t H, int Depth, int Type, int Interlace = 0, int Compression = 0,
                   int Filter = 0) {
        PngBuilder b;
        b.Header(W, H, Depth, Type, Interlace, Compression, Filter).Chunk("IDAT", Idat({{0, 0, 0, 0, 0, 0, 0, 0, 0}}));
        return b.End().Data;
    };
    PngBuilder keyedDepth0;  // a key read before the depth is checked
    // At depth 0 the largest sample is 2^0 - 1 = 0, so scaling the grey key by it would divide by
    // zero. The load has to get past both chunks and end in the depth error.
    keyedDepth0.Header(1, 1, 0, 0).Chunk("tRNS", {0, 1}).Chunk("bKGD", {0, 1}).Chunk("IDAT", Idat({{0, 0}})).End();
    PngBuilder twice;
    twice.Header(1, 1, 8, 0).Header(1, 1, 8, 0).Chunk("IDAT", Idat({{0, 0}})).End();
    // Texts are compared letter by letter: the grey types say "Bitdepth", RGB and palette types
    // "BitDepth". The size error covers zero, a width of 32768 and values that turn negative in a
    // signed 32-bit integer, and an IHDR without a body ends there too. A missing IDAT and a
    // missing IHDR both give the general read error.
    const Case cases[] = {
        {"Read Header(PNG): appear two IHDR", twice.Data},
        {"Read Header(PNG): Error ColorType", file(1, 1, 8, 1)},
        {"Read Header(PNG): Error ColorType", file(1, 1, 8, 5)},
        {"Read Header(PNG): Error ColorType", file(1, 1, 8, 7)},
        {"Read Header(PNG): Error ColorType", file(1, 1, 8, 8)},
        {"Read Header(PNG): not support Compression", file(1, 1, 8, 0, 0, 2)},
        {"Read Header(PNG): not supprt Filter", file(1, 1, 8, 0, 0, 0, 2)},
        {"Read Header(PNG): not interlace type", file(1, 1, 8, 0, 2)},
        {"Read Header(PNG): Error Bitdepth", file(1, 1, 3, 0)},
        {"Read Header(PNG): Error Bitdepth", keyedDepth0.Data},
        {"Read Header(PNG): Error Bitdepth", file(1, 1, 12, 4)},
        {"Read Header(PNG): not Use AlphaChannel", file(1, 1, 4, 4)},
        {"Read Header(PNG): Error BitDepth", file(1, 1, 4, 2)},
        {"Read Header(PNG): Error BitDepth", file(1, 1, 4, 6)},
        {"Read Header(PNG): Error BitDepth", file(1, 1, 16, 3)},
        {"Read Header(PNG): Error Image Size", file(0, 1, 8, 0)},
        {"Read Header(PNG): Error Image Size", PngBuilder().Chunk("IHDR", {}).Chunk("IDAT", Idat({{0, 0}})).End().Data},
        {"Read Header(PNG): Error Image Size", file(1, 0, 8, 0)},
        {"Read Header(PNG): Error Image Size", file(32768, 1, 8, 0)},
        {"Read Header(PNG): Error Image Size", file(1, 0x80000000u, 8, 0)},
        {"Read Header(PNG): Error Image Size", file(0xFFFFFFFFu, 1, 8, 0)},
        {"PNG LoadStream: Not PNG Format", Bytes{0x89, 'P', 'N'}},
        {"Read Image (PNG): Read Error", PngBuilder().Header(1, 1, 8, 0).End().Data},
        {"Read Image (PNG): Read Error", PngBuilder().Chunk("IDAT", Idat({{0, 0}})).End().Data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(LoadError(c.File), c.Text);
    }
    // Beyond the pixel budget: refused before anything is allocated.
    EXPECT_NE(LoadError(file(32767, 32767, 8, 0)), "");
}

TEST(GLDPNGReader, ChunkLengthsBeyondTheLimitRaiseAndFilesCutInAChunkKeepWhatWasRead)
{
    PngBuilder good;
    good.Header(2, 2, 8, 0).Chunk("IDAT", Idat({{0, 1, 2}, {0, 3, 4}})).End();
    // Overwrites the length field of one chunk, counting IHDR as 0, and leaves all other bytes
    // alone. It steps from the 8-byte signature by 12 plus the body length, the 12 being length,
    // type and CRC: IHDR has 13 body bytes, so IDAT starts at 8 + 25 = 33.
    auto withLength = [&](size_t Chunk, uint32_t Length) {
        Bytes f = good.Data;
        size_t p = 8;
        for (size_t i = 0; i < Chunk; ++i)
            p += 12 + Get32(&f[p]);
        f[p] = uint8_t(Length >> 24), f[p + 1] = uint8_t(Length >> 16), f[p + 2] = uint8_t(Length >> 8),
        f[p + 3] = uint8_t(Length);
        return f;
    };
    // Lengths no chunk may have are refused.
    EXPECT_EQ(LoadError(withLength(1, 0x80000000u)), "PNG LoadStream: Error Chunk Length");
    // PNG allows lengths up to 2^31 - 1. Larger ones are an error, although a smaller one that
    // overruns the file is forgiven below.
    EXPECT_EQ(LoadError(withLength(0, 0xFFFFFFFFu)), "PNG LoadStream: Error Chunk Length");
    // A chunk that runs past the end of the data ends the file: every row that was read is
    // kept and the load warns.
    struct Case {
        const char* Name;
        Bytes File;
        std::vector<uint32_t> Pixels;  // row by row
    };
    const Bytes whole = good.Data;
    // 1000 is more than the whole file and IEND has no body, so both claim bytes that are not
    // there. The third file loses the 12 bytes of IEND, the 4 of the IDAT's CRC and 2 of the zlib
    // checksum that closes the data; the compressed rows before it are complete, so all four
    // pixels can be read.
    const Case cases[] = {
        {"IDAT past the end", withLength(1, 1000), {1, 2, 3, 4}},
        {"IEND past the end", withLength(2, 5), {1, 2, 3, 4}},
        {"cut in the IDAT's checksum", Bytes(whole.begin(), whole.end() - 12 - 6), {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGLDPNG png;
        std::vector<std::string> warnings;
        png.OnWarning = [&](const std::string& T) { warnings.push_back(T); };
        ASSERT_NO_THROW(LoadPng(png, c.File));
        EXPECT_TRUE(png.DataEndedEarly);
        EXPECT_EQ(warnings, std::vector<std::string>{"PNG LoadStream: Data ended early"});
        ASSERT_EQ(png.GetWidth(), 2);
        std::vector<uint32_t> got;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                got.push_back(Get(*png.GetImageBitmap(), x, y));
        EXPECT_EQ(got, c.Pixels);
    }
    // A whole file loads without a warning.
    TGLDPNG png;
    int warned = 0;
    png.OnWarning = [&](const std::string&) { ++warned; };
    LoadPng(png, whole);
    EXPECT_FALSE(png.DataEndedEarly);
    EXPECT_EQ(warned, 0);
    // A cut chunk before the image leaves no image: that stays an error.
    PngBuilder header;
    header.Header(2, 2, 8, 0);
    Bytes cutHeader = header.Data;
    // Keeps the signature, the length and type of IHDR and 6 of its 13 body bytes, which is not
    // enough to know the image size.
    cutHeader.resize(8 + 8 + 6);
    EXPECT_EQ(LoadError(cutHeader), "Read Image (PNG): Read Error");
}

TEST(GLDPNGReader, ImageDataErrorsAndEarlyEnds)
{
    // Unfiltered, the rows are 10 20, then 10 + 1 and 20 + 1 = 11 21 by Up, then 5 and 5 + 6 = 11
    // by Sub. The 21 and 11 checked below depend on rows and bytes restored before them.
    const Bytes rows = {0, 10, 20, 2, 1, 1, 1, 5, 6};  // 2 x 3 grey: None, Up, Sub... filters
    {   // a corrupted CRC does not stop loading
        PngBuilder b;
        b.Header(2, 3, 8, 0, 0).Chunk("IDAT", Deflate(rows), true).End();
        TGLDPNG png;
        ASSERT_NO_THROW(LoadPng(png, b.Data));
        EXPECT_EQ(Get(*png.GetImageBitmap(), 1, 1), 21u);
        EXPECT_EQ(Get(*png.GetImageBitmap(), 1, 2), 11u);
    }
    const Bytes z = Deflate(rows);
    const Bytes half1(z.begin(), z.begin() + long(z.size() / 2)), half2(z.begin() + long(z.size() / 2), z.end());
    {   // split over two IDAT chunks
        PngBuilder b;
        // The split falls inside the zlib stream and an empty IDAT lies between the halves, so the
        // inflate state has to carry over from chunk to chunk, and an empty chunk must not count
        // as the end.
        b.Header(2, 3, 8, 0).Chunk("IDAT", half1).Chunk("IDAT", {}).Chunk("IDAT", half2).End();
        TGLDPNG png;
        LoadPng(png, b.Data);
        EXPECT_EQ(Get(*png.GetImageBitmap(), 1, 2), 11u);
    }
    {   // interrupted by another chunk
        PngBuilder b;
        // PNG requires the IDAT chunks to follow one another. The text chunk ends the image data
        // with half the stream read, and unlike a file that simply stops, this is an error.
        b.Header(2, 3, 8, 0).Chunk("IDAT", half1).Text("Comment", "x").Chunk("IDAT", half2).End();
        EXPECT_EQ(LoadError(b.Data), "Read Image (PNG): Read Error");
    }
    {   // a filter type above 4
        PngBuilder b;
        b.Header(2, 1, 8, 0).Chunk("IDAT", Idat({{5, 1, 2}})).End();
        EXPECT_EQ(LoadError(b.Data), "Read Image (PNG): Read Error");
    }
    {   // not zlib data
        PngBuilder b;
        // A zlib stream names method 8 in the low half of its first byte, and here that is 1.
        b.Header(2, 1, 8, 0).Chunk("IDAT", {1, 2, 3, 4, 5, 6}).End();
        EXPECT_EQ(LoadError(b.Data), "Read Image (PNG): Read Error");
    }
    {   // the zlib stream ends after one row: the rest stays zero, no key is switched on
        PngBuilder b;
        // The stream is complete but holds one row of three. The key 10 is still reported, as
        // 0x0A0A0A, though the bitmap is not made transparent.
        b.Header(2, 3, 8, 0).Chunk("tRNS", {0, 10}).Chunk("IDAT", Deflate({0, 10, 20})).End();
        TGLDPNG png;
        ASSERT_NO_THROW(LoadPng(png, b.Data));
        EXPECT_EQ(Get(*png.GetImageBitmap(), 1, 0), 20u);
        EXPECT_EQ(Get(*png.GetImageBitmap(), 0, 2), 0u);
        EXPECT_EQ(png.GetTransparentColor(), 0x0A0A0A);
        EXPECT_FALSE(png.GetImageBitmap()->GetTransparent());
    }
    {   // the file ends after the first of two IDAT chunks
        PngBuilder b;
        // Half a zlib stream and no further chunk: the load keeps the image instead of raising an
        // error. How many pixels half a stream yields is left open, so just the width is checked.
        b.Header(2, 3, 8, 0).Chunk("IDAT", half1);
        TGLDPNG png;
        ASSERT_NO_THROW(LoadPng(png, b.Data));
        EXPECT_EQ(png.GetWidth(), 2);
    }
    {   // more data than rows: the rest is never written anywhere
        Bytes more = rows;
        // 5000 bytes more than the three rows need, so reading has to stop at the image height.
        more.resize(rows.size() + 5000, 0xEE);
        PngBuilder b;
        b.Header(2, 3, 8, 0).Chunk("IDAT", Deflate(more)).End();
        TGLDPNG png;
        ASSERT_NO_THROW(LoadPng(png, b.Data));
        EXPECT_EQ(Get(*png.GetImageBitmap(), 1, 2), 11u);
    }
}

TEST(GLDPNGReader, MacBinaryHeaderIsSkippedOnlyWhenAsked)
{
    // A MacBinary header is 128 bytes long. The first reader keeps the default of SkipMacBinary
    // and finds the PNG behind it; the second takes the zeros for the signature and refuses.
    Bytes file(128, 0);
    const Bytes png = ReadFile(SuiteDir + "basn0g08.png");
    file.insert(file.end(), png.begin(), png.end());
    TGLDPNG a;
    LoadPng(a, file);
    EXPECT_EQ(a.GetWidth(), 32);
    TGLDPNG b;
    b.SkipMacBinary = false;
    EXPECT_THROW(LoadPng(b, file), EGLDPNG);
}

TEST(GLDPNGReader, ProgressAndChangeEventsOfALoad)
{
    TGLDPNG png;
    std::vector<std::pair<TProgressStage, int>> seen;
    png.OnProgress = [&](TProgressStage S, int P, bool, const TRect&, const std::string&) {
        seen.emplace_back(S, P);
    };
    int changes = 0, bitmapChanges = 0;
    png.OnChange = [&](TGraphic*) { ++changes; };
    png.GetImageBitmap()->OnChange = [&](TGraphic*) { ++bitmapChanges; };
    LoadPng(png, ReadFile(SuiteDir + "basn0g08.png"));  // 32 rows
    // Start and end with eight calls between them. The first of those reports 12, which is 4 rows
    // of 32, or 12.5 per cent, cut to a whole number.
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.front().first, TProgressStage::psStarting);
    EXPECT_EQ(seen[1], std::make_pair(TProgressStage::psRunning, 12));
    EXPECT_EQ(seen.back().first, TProgressStage::psEnding);
    EXPECT_EQ(changes, 1);
    // The load must not fire the bitmap's own change handler, has to leave that handler in place
    // afterwards, and may not leave a progress handler behind on the bitmap.
    EXPECT_EQ(bitmapChanges, 0);
    EXPECT_TRUE(bool(png.GetImageBitmap()->OnChange));
    EXPECT_FALSE(bool(png.GetImageBitmap()->OnProgress));
}

TEST(GLDPNGGraphic, ExternalBitmapsAssignAndTransparentColour)
{
    // Declared before png so that they outlive it: the setters take pointers, and the loads below
    // write into these two objects.
    TDIB image, alpha;
    TGLDPNG png;
    png.SetImageBitmap(&image);
    png.SetAlphaBitmap(&alpha);
    LoadPng(png, ReadFile(SuiteDir + "basn6a08.png"));
    EXPECT_EQ(image.Width, 32);
    EXPECT_EQ(alpha.Width, 32);
    EXPECT_EQ(png.GetAlphaBitmap(), &alpha);
    png.SetAlphaBitmap(&image);  // the image itself clears it
    EXPECT_NE(png.GetAlphaBitmap(), &alpha);
    png.SetAlphaBitmap(&alpha);
    png.SetImageBitmap(&alpha);  // and so does making the alpha bitmap the image
    EXPECT_NE(png.GetAlphaBitmap(), &alpha);
    LoadPng(png, ReadFile(SuiteDir + "basn6a08.png"));
    // The former alpha bitmap is now the image and receives the 24-bit colours, so the 8-bit alpha
    // has to go into another bitmap.
    EXPECT_EQ(alpha.BitCount, 24);
    EXPECT_EQ(png.GetAlphaBitmap()->BitCount, 8);
    png.SetImageBitmap(&image);

    TGLDPNG copy;
    copy.Assign(&png);
    // Assigning from another TGLDPNG shares the external bitmap and does not copy it, so image now
    // has two users.
    EXPECT_EQ(copy.GetImageBitmap(), &image);
    EXPECT_EQ(copy.GetWidth(), 32);

    TDIB plain;
    plain.SetSize(3, 2, 24);
    TGLDPNG fromGraphic;
    fromGraphic.SetImageBitmap(&image);
    // A plain graphic makes fromGraphic let go of the external bitmap. Writing the 3 x 2 picture
    // into image would change it under png and copy as well.
    fromGraphic.Assign(&plain);
    EXPECT_NE(fromGraphic.GetImageBitmap(), &image);
    EXPECT_EQ(fromGraphic.GetWidth(), 3);
    TDIB out;
    out.Assign(&fromGraphic);
    EXPECT_EQ(out.Width, 3);

    // Setting a colour switches the bitmap's transparency on, and -1 switches it off again.
    fromGraphic.SetTransparentColor(0x123456);
    EXPECT_TRUE(fromGraphic.GetImageBitmap()->GetTransparent());
    fromGraphic.SetTransparentColor(-1);
    EXPECT_FALSE(fromGraphic.GetImageBitmap()->GetTransparent());
}
