// TGA files: every image type and depth made by netpbm and ImageMagick read back to the
// colours they were made from, files built byte by byte for the origins, colour maps, key
// colours, footers and damage, and the writer's packets and files checked byte for byte and
// by ImageMagick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/tga.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "tests/formats/surface_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

struct TgaRead {
    TDIBSurface S;
    TPixelKey Key = 12345;
    TSaveOption Option;
    std::string Error;
};

void Read(TgaRead& R, const Bytes& File, bool WithAlpha = false)
{
    TBytesStream s(File.data(), int64_t(File.size()));
    try {
        ReadTga(R.S, s, R.Key, R.Option, WithAlpha);
    } catch (const EInvalidGraphic& e) {
        R.Error = e.what();
    }
}

Bytes Write(const TDIBSurface& S, TPixelKey Key, const TDIBSurface* Alpha, bool Rle)
{
    TMemoryStream m;
    WriteTga(S, m, Key, Alpha, Rle);
    return m.Bytes();
}

// An 18-byte header.
Bytes Header(int Type, int Depth, int W, int H, int Descriptor = 0, int MapType = 0, int First = 0, int Length = 0,
             int EntryBits = 0, int IdLength = 0)
{
    Bytes b(18, 0);
    b[0] = uint8_t(IdLength);
    b[1] = uint8_t(MapType);
    b[2] = uint8_t(Type);
    b[3] = uint8_t(First), b[4] = uint8_t(First >> 8);
    b[5] = uint8_t(Length), b[6] = uint8_t(Length >> 8);
    b[7] = uint8_t(EntryBits);
    b[12] = uint8_t(W), b[13] = uint8_t(W >> 8);
    b[14] = uint8_t(H), b[15] = uint8_t(H >> 8);
    b[16] = uint8_t(Depth);
    b[17] = uint8_t(Descriptor);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> Parts)
{
    Bytes out;
    for (const Bytes& p : Parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A footer, and an extension area whose key colour is R, G, B.
Bytes Footer(uint32_t Ext, uint32_t Dev = 0)
{
    Bytes b(26, 0);
    for (int i = 0; i < 4; ++i)
        b[size_t(i)] = uint8_t(Ext >> (8 * i)), b[size_t(4 + i)] = uint8_t(Dev >> (8 * i));
    const std::string sig = "TRUEVISION-XFILE.";
    std::copy(sig.begin(), sig.end(), b.begin() + 8);
    return b;
}

Bytes Extension(int R, int G, int B)
{
    Bytes e(495, 0);
    e[0] = 495 & 255, e[1] = 495 >> 8;
    e[471] = uint8_t(R), e[472] = uint8_t(G), e[473] = uint8_t(B);
    return e;
}

// 4 x 2 test picture as colours, top row first.
const Colors Picture = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x102030, 0x405060, 0x708090, 0x000000};

Bytes Bgr(const Colors& C, int Bytes = 3)
{
    kvtest::Bytes b;
    for (uint32_t c : C) {
        b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        if (Bytes == 4)
            b.push_back(0x80);
    }
    return b;
}

// Rows of the picture reordered for an origin: bottom-up and/or right to left.
Colors Oriented(const Colors& C, int W, int H, bool BottomUp, bool RightToLeft)
{
    Colors out;
    for (int k = 0; k < H; ++k) {
        const int y = BottomUp ? H - 1 - k : k;
        for (int j = 0; j < W; ++j)
            out.push_back(C[size_t(y * W + (RightToLeft ? W - 1 - j : j))]);
    }
    return out;
}

// A colour whose 8-bit channels ImageMagick scaled up from 5-bit fields (f * 255 / 31), as
// those fields shifted up by 3.
uint32_t FiveBitFields(uint32_t C)
{
    uint32_t v = 0;
    for (int shift : {16, 8, 0})
        v |= ((((C >> shift) & 255) * 31 + 127) / 255 << 3) << shift;
    return v;
}

}  // namespace

// ---- Files of the peers ------------------------------------------------------------------------

TEST(TgaPeers, EveryTypeAndDepthReadsTheColoursItWasMadeFrom)
{
    if (!HaveCommands({"pamtotga", "convert"}))
        GTEST_SKIP() << "netpbm or ImageMagick missing";
    const TempDir dir("tga");
    // 300 x 4: rows of one colour longer than 128 pixels, rows of changing colours, and a
    // few colours only, so that colour-mapped output keeps them exactly. Channels are
    // multiples of 8 so that 15-bit files keep them too.
    const int w = 300, h = 4;
    Colors pic;
    std::vector<uint8_t> grey;
    const Colors palette = {0xF80000, 0x00F800, 0x0000F8, 0xF8F8F8, 0x081018, 0x806040};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = y == 0 ? palette[0] : y == 1 ? palette[size_t(x % 6)] : palette[size_t((x / 50) % 6)];
            pic.push_back(c);
            grey.push_back(uint8_t((x * 3 + y * 40) & 0xF8));
        }
    WriteFile(dir.File("pic.ppm"), Ppm(w, h, pic));
    WriteFile(dir.File("pic.pgm"), Pgm(w, h, grey));
    Colors greyColors;
    for (uint8_t g : grey)
        greyColors.push_back(Rgb(g, g, g));

    struct Case {
        const char* Command;  // makes out.tga
        int Type, Depth;      // as the header says
        int SurfaceDepth;
        bool Grey;
    };
    const Case cases[] = {
        {"pamtotga -cmap -norle pic.ppm > out.tga", 1, 8, 8, false},
        {"pamtotga -cmap pic.ppm > out.tga", 9, 8, 8, false},
        {"pamtotga -rgb -norle pic.ppm > out.tga", 2, 24, 24, false},
        {"pamtotga -rgb pic.ppm > out.tga", 10, 24, 24, false},
        {"pamtotga -mono -norle pic.pgm > out.tga", 3, 8, 8, true},
        {"pamtotga -mono pic.pgm > out.tga", 11, 8, 8, true},
        {"convert pic.ppm -orient TopLeft -compress None out.tga", 2, 24, 24, false},
        {"convert pic.ppm -orient TopLeft -compress RLE out.tga", 10, 24, 24, false},
        {"convert pic.ppm -orient TopLeft -depth 5 -compress None out.tga", 2, 16, 15, false},
        {"convert pic.ppm -orient TopLeft -depth 5 -compress RLE out.tga", 10, 16, 15, false},
        {"convert pic.ppm -orient TopLeft -type Palette -compress None out.tga", 1, 8, 8, false},
        {"convert pic.ppm -orient TopLeft -type Palette -compress RLE out.tga", 9, 8, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) + " && " + c.Command), "");
        const Bytes file = ReadFile(dir.File("out.tga"));
        ASSERT_EQ(file[2], c.Type);
        ASSERT_EQ(file[16], c.Depth);
        TgaRead r;
        Read(r, file);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.S.GetColorDepth(), c.SurfaceDepth);
        EXPECT_EQ(r.Option.TgaCompressed, c.Type >= 9);
        EXPECT_EQ(r.Key, NoPixelValue);
        Colors expected = c.Grey ? greyColors : pic;
        if (c.SurfaceDepth == 15) {
            // ImageMagick scales channels to 5 bits (c * 31 / 255, rounded); the surface holds
            // those fields shifted up.
            expected.clear();
            for (uint32_t e : MagickColors(dir.File("out.tga")))
                expected.push_back(FiveBitFields(e));
        }
        EXPECT_EQ(SurfaceColors(r.S), expected);
    }
}

TEST(TgaPeers, ThirtyTwoBitsKeepAlphaAsFourthByteOrAsAlphaPlane)
{
    if (!HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick missing";
    const TempDir dir("tga32");
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) +
                    " && convert -size 200x3 gradient:red-blue -alpha set -channel A -fx 'i/199' +channel a.png"
                    " && convert a.png -orient TopLeft -compress None plain.tga"
                    " && convert a.png -orient TopLeft -compress RLE rle.tga"),
              "");
    for (const char* name : {"plain.tga", "rle.tga"}) {
        SCOPED_TRACE(name);
        const Colors colours = MagickColors(dir.File(name));
        const std::vector<uint8_t> alpha = MagickAlpha(dir.File(name));
        ASSERT_EQ(alpha.size(), 600u);
        const Bytes file = ReadFile(dir.File(name));
        TgaRead with, without;
        Read(with, file, true);
        Read(without, file, false);
        ASSERT_EQ(with.Error, "");
        ASSERT_EQ(without.Error, "");
        EXPECT_EQ(with.S.BitCount, 24);
        EXPECT_TRUE(with.Option.TgaAlpha);
        EXPECT_EQ(SurfaceColors(with.S), colours);
        EXPECT_EQ(AlphaBytes(with.S), alpha);
        EXPECT_EQ(without.S.BitCount, 32);
        EXPECT_FALSE(without.S.HasAlphaPlane());
        EXPECT_FALSE(without.Option.TgaAlpha);
        std::vector<uint8_t> fourth;
        for (int y = 0; y < without.S.Height; ++y)
            for (int x = 0; x < without.S.Width; ++x)
                fourth.push_back(uint8_t(Get(without.S, x, y) >> 24));
        EXPECT_EQ(fourth, alpha);
    }
}

// ---- Files built byte by byte ------------------------------------------------------------------

TEST(TgaRead, EveryOriginPutsTheFirstPixelWhereTheDescriptorSays)
{
    struct Case {
        int Descriptor;
        bool BottomUp, RightToLeft;
    };
    for (const Case c : {Case{0x00, true, false}, Case{0x10, true, true}, Case{0x20, false, false},
                         Case{0x30, false, true}}) {
        for (int type : {2, 10}) {
            SCOPED_TRACE(Format("descriptor %d type %d", c.Descriptor, type));
            const Colors stored = Oriented(Picture, 4, 2, c.BottomUp, c.RightToLeft);
            Bytes data = Bgr(stored);
            if (type == 10) {  // one raw packet per row
                Bytes rle;
                for (int row = 0; row < 2; ++row) {
                    rle.push_back(3);
                    rle.insert(rle.end(), data.begin() + row * 12, data.begin() + row * 12 + 12);
                }
                data = rle;
            }
            TgaRead r;
            Read(r, Cat({Header(type, 24, 4, 2, c.Descriptor), data}));
            ASSERT_EQ(r.Error, "");
            EXPECT_EQ(SurfaceColors(r.S), Picture);
        }
    }
}

TEST(TgaRead, FifteenAndSixteenBitPixelsBecomeFifteenBitImages)
{
    // 5-5-5 words, the attribute bit set on some; both header depths.
    const std::vector<uint16_t> words = {0x7C00, 0x83E0, 0x001F, 0xFFFF};
    Bytes data;
    for (uint16_t v : words)
        data.insert(data.end(), {uint8_t(v), uint8_t(v >> 8)});
    for (int depth : {15, 16})
        for (int type : {2, 10}) {
            SCOPED_TRACE(Format("depth %d type %d", depth, type));
            Bytes d = data;
            if (type == 10)
                d.insert(d.begin(), 3);
            TgaRead r;
            Read(r, Cat({Header(type, depth, 4, 1, 0x20), d}));
            ASSERT_EQ(r.Error, "");
            EXPECT_EQ(r.S.GetColorDepth(), 15);
            EXPECT_EQ(SurfaceColors(r.S), (Colors{0xF80000, 0x00F800, 0x0000F8, 0xF8F8F8}));
            EXPECT_EQ(Get(r.S, 3, 0), 0x7FFFu);  // the attribute bit is dropped
        }
}

TEST(TgaRead, ColourMapsStartAtTheirFirstIndexAndEntriesPast255AreSkipped)
{
    struct Case {
        int First, Length, EntryBits;
        Bytes Map;
        Colors Expected;  // the colours of pixels 0, 1, 2 (indices First, First + 1, First + 2)
    };
    const Case cases[] = {
        {10, 3, 24, {0, 0, 255, 0, 255, 0, 255, 0, 0}, {0xFF0000, 0x00FF00, 0x0000FF}},
        {0, 3, 32, {0, 0, 255, 9, 0, 255, 0, 9, 255, 0, 0, 9}, {0xFF0000, 0x00FF00, 0x0000FF}},
        {5, 3, 16, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, {0xF80000, 0x00F800, 0x0000F8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("first %d bits %d", c.First, c.EntryBits));
        for (int type : {1, 9}) {
            Bytes pixels = {uint8_t(c.First), uint8_t(c.First + 1), uint8_t(c.First + 2)};
            if (type == 9)
                pixels.insert(pixels.begin(), 2);
            TgaRead r;
            Read(r, Cat({Header(type, 8, 3, 1, 0x20, 1, c.First, c.Length, c.EntryBits), c.Map, pixels}));
            ASSERT_EQ(r.Error, "");
            EXPECT_EQ(SurfaceColors(r.S), c.Expected);
        }
    }
    // A map of 10 entries from index 250: 250-255 are kept, the four beyond are skipped over
    // and the pixels after the whole map are read.
    Bytes map;
    for (int i = 0; i < 10; ++i)
        map.insert(map.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    TgaRead r;
    Read(r, Cat({Header(1, 8, 2, 1, 0x20, 1, 250, 10, 24), map, Bytes{250, 255}}));
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(SurfaceColors(r.S), (Colors{0x000000, 0x050505}));
    // A true-colour image with a colour map reads its pixels after the map.
    TgaRead t;
    Read(t, Cat({Header(2, 24, 1, 1, 0x20, 1, 0, 2, 24), Bytes(6, 7), Bytes{1, 2, 3}}));
    ASSERT_EQ(t.Error, "");
    EXPECT_EQ(SurfaceColors(t.S), (Colors{0x030201}));
}

TEST(TgaRead, GreyImagesGetAGreyRamp)
{
    TgaRead r;
    Read(r, Cat({Header(3, 8, 3, 1, 0x20), Bytes{0, 128, 255}}));
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(SurfaceColors(r.S), (Colors{0x000000, 0x808080, 0xFFFFFF}));
}

TEST(TgaRead, FooterAndExtensionGiveTheKeyColour)
{
    const Bytes image = Cat({Header(2, 24, 4, 2, 0x20), Bgr(Picture)});
    const uint32_t ext = uint32_t(image.size());
    {
        // Black is a key colour like any other; zero bytes after the footer are passed over.
        TgaRead r;
        Read(r, Cat({image, Extension(0, 0, 0), Footer(ext), Bytes(7, 0)}));
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Key, 0);
        EXPECT_EQ(SurfaceColors(r.S), Picture);
    }
    {
        TgaRead r;
        Read(r, Cat({image, Extension(0x10, 0x20, 0x30), Footer(ext)}));
        EXPECT_EQ(r.Key, 0x102030);
    }
    {
        // Without an extension area, with a signature that does not match, or an offset
        // past the end, there is no key colour.
        for (const Bytes& f : {Cat({image, Footer(0)}), Cat({image, Extension(1, 2, 3), Footer(ext + 1000)}),
                               Cat({image, Extension(1, 2, 3), Footer(0xFFFFFFF0u, 0xFFFFFFF0u)})}) {
            TgaRead r;
            Read(r, f);
            EXPECT_EQ(r.Error, "");
            EXPECT_EQ(r.Key, NoPixelValue);
            EXPECT_EQ(SurfaceColors(r.S), Picture);
        }
        Bytes wrong = Cat({image, Extension(1, 2, 3), Footer(ext)});
        wrong[wrong.size() - 10] = 'X';
        TgaRead r;
        Read(r, wrong);
        EXPECT_EQ(r.Key, NoPixelValue);
    }
    {
        // 15 bits: raw 5-bit channels; 8 bits: the nearest palette entry.
        TgaRead r;
        const Bytes img15 = Cat({Header(2, 16, 1, 1), Bytes{0x1F, 0x7C}});
        Read(r, Cat({img15, Extension(31, 0, 31), Footer(uint32_t(img15.size()))}));
        EXPECT_EQ(r.Key, 0x7C1F);
        const Bytes img8 = Cat({Header(1, 8, 1, 1, 0, 1, 0, 2, 24), Bytes{0, 0, 0, 255, 255, 255}, Bytes{1}});
        TgaRead p;
        Read(p, Cat({img8, Extension(250, 240, 230), Footer(uint32_t(img8.size()))}));
        EXPECT_EQ(p.Key, 1);
    }
    {
        // The data ends at the developer directory, else at the extension area: bytes of the
        // extension area are never taken for pixels of run-length data.
        const Bytes rle = Cat({Header(10, 24, 2, 1, 0x20), Bytes{0x80, 1, 2, 3}});
        TgaRead r;
        Read(r, Cat({rle, Extension(9, 9, 9), Footer(uint32_t(rle.size()))}));
        EXPECT_NE(r.Error.find("ends after 1 of 2"), std::string::npos) << r.Error;
    }
}

TEST(TgaRead, UnknownTypesReadNothingAndBadHeadersAreRefused)
{
    for (int type : {0, 32, 33, 4}) {
        TgaRead r;
        Read(r, Cat({Header(type, 24, 4, 2), Bgr(Picture)}));
        EXPECT_EQ(r.Error, "") << type;
        EXPECT_TRUE(r.S.GetEmpty()) << type;
        EXPECT_EQ(r.Key, NoPixelValue);
    }
    struct Bad {
        Bytes File;
        const char* Text;
    };
    const Bad bad[] = {
        {Bytes(17, 0), "header"},
        {Cat({Header(1, 16, 2, 1), Bytes(4, 0)}), "image type 1 with 16"},
        {Cat({Header(9, 24, 2, 1), Bytes(6, 0)}), "image type 9 with 24"},
        {Cat({Header(2, 8, 2, 1), Bytes(2, 0)}), "image type 2 with 8"},
        {Cat({Header(10, 12, 2, 1), Bytes(2, 0)}), "image type 10 with 12"},
        {Cat({Header(3, 24, 2, 1), Bytes(6, 0)}), "image type 3 with 24"},
        {Cat({Header(11, 16, 2, 1), Bytes(6, 0)}), "image type 11 with 16"},
        {Cat({Header(2, 24, 0, 1)}), "no pixels"},
        {Cat({Header(2, 24, 5, 0)}), "no pixels"},
        {Cat({Header(1, 8, 2, 1, 0, 1, 0, 100, 24), Bytes(30, 0)}), "colour map"},
        {Cat({Header(2, 32, 65535, 65535)}), ""},  // past the reader budget
    };
    for (const Bad& b : bad) {
        TgaRead r;
        Read(r, b.File);
        EXPECT_NE(r.Error, "") << b.Text;
        EXPECT_NE(r.Error.find(b.Text), std::string::npos) << r.Error;
        EXPECT_TRUE(r.S.GetEmpty()) << b.Text;
    }
}

TEST(TgaRead, ShortDataLeavesTheRestZeroAndIsReported)
{
    // Uncompressed data of 2 of 8 pixels; run-length data that stops inside a raw packet, a
    // repeat packet without its pixel, and a packet longer than the image (cut to it).
    const Colors two = {0x112233, 0x445566};
    struct Case {
        Bytes File;
        Colors Expected;  // top row first; the file is top-down
        const char* Error;
    };
    Colors partial = Picture;
    std::fill(partial.begin(), partial.end(), 0);
    partial[0] = 0x112233, partial[1] = 0x445566;
    Colors repeated(8, 0x010203);
    const Colors none(8, 0);
    const Case cases[] = {
        {Header(2, 24, 4, 2, 0x20), none, "ends after 0 of 8"},  // no pixel data at all
        {Cat({Header(2, 24, 4, 2, 0x20), Bgr(two), Bytes{1}}), partial, "ends after 2 of 8"},
        {Cat({Header(10, 24, 4, 2, 0x20), Bytes{7}, Bgr(two)}), partial, "ends after 2 of 8"},
        {Cat({Header(10, 24, 4, 2, 0x20), Bytes{1}, Bgr(two), Bytes{0x85, 1}}), partial, "ends after 2 of 8"},
        {Cat({Header(10, 24, 4, 2, 0x20), Bytes{0xFF, 3, 2, 1}}), repeated, ""},
        {Cat({Header(10, 24, 4, 2, 0x20), Bytes{0xFF, 3, 2, 1, 0xFF, 9, 9, 9}}), repeated, ""},
    };
    for (const Case& c : cases) {
        TgaRead r;
        Read(r, c.File);
        if (*c.Error) {
            EXPECT_NE(r.Error.find(c.Error), std::string::npos) << r.Error;
        } else {
            EXPECT_EQ(r.Error, "");
        }
        EXPECT_EQ(SurfaceColors(r.S), c.Expected);
    }
}

// ---- Writing -----------------------------------------------------------------------------------

namespace {

// The packets of a run-length file's data: (repeat, count) pairs.
std::vector<std::pair<bool, int>> Packets(const Bytes& File, int PixelBytes, int DataStart)
{
    std::vector<std::pair<bool, int>> out;
    const size_t end = File.size() - 26;
    for (size_t at = size_t(DataStart); at < end;) {
        const uint8_t h = File[at++];
        const int n = (h & 0x7F) + 1;
        out.push_back({(h & 0x80) != 0, n});
        at += size_t((h & 0x80) ? PixelBytes : n * PixelBytes);
    }
    return out;
}

}  // namespace

TEST(TgaWrite, RunsArePacketsOfAtMost128ThatNeverCrossARow)
{
    const int mapped = 18 + 768;
    {
        // 300 equal pixels: 128, 128 and 44.
        TDIBSurface s;
        s.SetSize(300, 1, 8);
        EXPECT_EQ(Packets(Write(s, NoPixelValue, nullptr, true), 1, mapped),
                  (std::vector<std::pair<bool, int>>{{true, 128}, {true, 128}, {true, 44}}));
    }
    {
        // Alternating colours: raw packets of 128, 128, 44; a pair inside is a repeat of 2.
        TDIBSurface s;
        s.SetSize(300, 1, 8);
        for (int x = 0; x < 300; ++x)
            Put(s, x, 0, x & 1);
        EXPECT_EQ(Packets(Write(s, NoPixelValue, nullptr, true), 1, mapped),
                  (std::vector<std::pair<bool, int>>{{false, 128}, {false, 128}, {false, 44}}));
        for (int x = 10; x < 300; ++x)  // pixels 9 and 10 are both 1
            Put(s, x, 0, (x + 1) & 1);
        EXPECT_EQ(Packets(Write(s, NoPixelValue, nullptr, true), 1, mapped),
                  (std::vector<std::pair<bool, int>>{{false, 9}, {true, 2}, {false, 128}, {false, 128}, {false, 33}}));
    }
    {
        // Two rows of one colour: one repeat packet per row; a raw row ends its packet.
        TDIBSurface s;
        s.SetSize(5, 3, 24);
        for (int x = 0; x < 5; ++x)
            Put(s, x, 1, uint32_t(x));
        EXPECT_EQ(Packets(Write(s, NoPixelValue, nullptr, true), 3, 18),
                  (std::vector<std::pair<bool, int>>{{true, 5}, {false, 5}, {true, 5}}));
    }
    {
        // 129 equal pixels: a run of 128 closes, the last one is a raw packet.
        TDIBSurface s;
        s.SetSize(129, 1, 32);
        EXPECT_EQ(Packets(Write(s, NoPixelValue, nullptr, true), 4, 18),
                  (std::vector<std::pair<bool, int>>{{true, 128}, {false, 1}}));
    }
}

TEST(TgaWrite, HeadersFollowTheWorkingImage)
{
    struct Case {
        int Depth;
        bool Alpha, Rle;
        int Type, MapType, MapLength, EntryBits, PixelDepth, ReadDepth;
    };
    const Case cases[] = {
        {1, false, false, 1, 1, 256, 24, 8, 8},   {4, false, true, 9, 1, 256, 24, 8, 8},
        {8, false, false, 1, 1, 256, 24, 8, 8},   {15, false, true, 10, 0, 0, 0, 16, 15},
        {16, false, false, 2, 0, 0, 0, 16, 15},   {24, false, true, 10, 0, 0, 0, 24, 24},
        {32, false, false, 2, 0, 0, 0, 32, 24},   {8, true, true, 10, 0, 0, 0, 32, 24},
        {24, true, false, 2, 0, 0, 0, 32, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("depth %d alpha %d rle %d", c.Depth, c.Alpha, c.Rle));
        TDIBSurface s;
        FillPattern(s, 7, 5, c.Depth);
        TDIBSurface alpha;
        FillPattern(alpha, 7, 5, 8, 3);
        const Bytes f = Write(s, 1, c.Alpha ? &alpha : nullptr, c.Rle);
        EXPECT_EQ(f[0], 0);
        EXPECT_EQ(f[1], c.MapType);
        EXPECT_EQ(f[2], c.Type);
        EXPECT_EQ(f[5] | (f[6] << 8), c.MapLength);
        EXPECT_EQ(f[7], c.EntryBits);
        EXPECT_EQ(f[16], c.PixelDepth);
        EXPECT_EQ(f[17], 0);
        // With alpha there is no extension area; with a key there is.
        const uint32_t ext = uint32_t(f[f.size() - 26]) | (f[f.size() - 25] << 8) | (f[f.size() - 24] << 16);
        EXPECT_EQ(ext == 0, c.Alpha);
        TgaRead r;
        Read(r, f, true);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.S.GetColorDepth(), c.ReadDepth);
        EXPECT_EQ(r.Option.TgaCompressed, c.Rle);
        Colors expected = SurfaceColors(s);
        if (c.Depth == 16)  // green loses its lowest bit in 5-5-5
            for (uint32_t& e : expected)
                e &= 0xFFF8FF;
        EXPECT_EQ(SurfaceColors(r.S), expected);
        if (c.Alpha) {
            EXPECT_EQ(AlphaBytes(r.S), Raw8(alpha));
        } else if (c.Depth <= 8) {
            EXPECT_EQ(r.Key, 1);
        }
    }
}

TEST(TgaWrite, TheKeyColourIsStoredAsTheWorkingImageHoldsIt)
{
    struct Case {
        int Depth;
        uint32_t Key;
        uint8_t R, G, B;  // bytes 471-473 of the extension area
    };
    const Case cases[] = {
        {24, 0x102030, 0x10, 0x20, 0x30},
        {15, 0x7C1F, 31, 0, 31},
        {16, 0xF81F, 31, 0, 31},  // 5-6-5 magenta becomes 5-5-5 magenta
        {8, 3, 21, 252, 3},        // the palette entry (FillPattern's table)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Depth);
        TDIBSurface s;
        FillPattern(s, 3, 2, c.Depth);
        Put(s, 0, 0, c.Key);
        const Bytes f = Write(s, c.Key, nullptr, false);
        const size_t ext = size_t(f[f.size() - 26]) | (size_t(f[f.size() - 25]) << 8);
        ASSERT_EQ(ext + 495 + 26, f.size());
        EXPECT_EQ(f[ext] | (f[ext + 1] << 8), 495);
        EXPECT_EQ(f[ext + 470], 0);
        EXPECT_EQ(f[ext + 471], c.R);
        EXPECT_EQ(f[ext + 472], c.G);
        EXPECT_EQ(f[ext + 473], c.B);
        TgaRead r;
        Read(r, f);
        ASSERT_NE(r.Key, NoPixelValue);
        EXPECT_EQ(Get(r.S, 0, 0), uint32_t(r.Key));
    }
    // Without a key the footer's extension offset is 0 and the file ends in the footer.
    TDIBSurface s;
    s.SetSize(2, 2, 24);
    const Bytes f = Write(s, NoPixelValue, nullptr, false);
    EXPECT_EQ(f.size(), 18u + 12 + 26);
    EXPECT_EQ(std::string(f.end() - 18, f.end() - 2), "TRUEVISION-XFILE");
    EXPECT_EQ(f[f.size() - 2], '.');
    EXPECT_EQ(f.back(), 0);
}

TEST(TgaWrite, ImageMagickReadsWhatIsWritten)
{
    if (!HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick missing";
    const TempDir dir("tgaw");
    for (int depth : {4, 8, 15, 24})
        for (bool rle : {false, true}) {
            SCOPED_TRACE(Format("depth %d rle %d", depth, rle));
            TDIBSurface s;
            FillPattern(s, 150, 3, depth);
            for (int x = 0; x < 140; ++x)  // a run longer than 128
                Put(s, x, 1, 1);
            const std::string path = dir.File("w.tga");
            WriteFile(path, Write(s, NoPixelValue, nullptr, rle));
            Colors seen = MagickColors(path);
            if (depth == 15)  // ImageMagick scales 5-bit fields to 8 bits: back to the fields
                for (uint32_t& e : seen)
                    e = FiveBitFields(e);
            EXPECT_EQ(seen, SurfaceColors(s));
        }
}
