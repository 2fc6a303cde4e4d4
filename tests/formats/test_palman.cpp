// Palette files byte for byte in their three layouts, palettes of image files against
// pngcheck and giftext, the clipboard's colour block, and the messages of unusable input.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "formats/icos.h"
#include "formats/palman.h"
#include "platform/clipboard.h"
#include "tests/formats/icon_fixtures.h"
#include "tests/msgbox_recorder.h"

using namespace kv;
using namespace kvtest;

namespace {

// Feeds TPaletteMan palettes with known entries and hand-built bytes, then compares what it writes
// and reads byte by byte. The palettes come from Palette(n), and the files live in a temporary
// folder belonging to the fixture. Two kinds of failure are kept apart: damaged text raises an
// exception, while an unknown format or missing colours ends in a message box. The fixture's
// recorder collects the box texts in order for the whole test, so a comparison with its list also
// proves that the earlier steps raised none.
struct PaletteTest : ::testing::Test {
    TRecordingBoxes boxes;
    TempDir dir{"palman"};
};

// Entry i gets blue i, green 2 * i and red 255 - i, so entry 3 is blue 3, green 6, red 252 and a
// writer that swaps red and blue is caught. Green wraps from entry 128 on, where 256 becomes 0.
TPaletteMan Palette(int Count)
{
    TPaletteMan p;
    // The count is stored as asked, even 300, while the loop below stops at 256. That gives the
    // writers a count larger than the entries they may use.
    p.ColorCount = Count;
    for (int i = 0; i < std::min(Count, 256); ++i)
        p.Colors[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(2 * i), uint8_t(255 - i), 0};
    return p;
}

// Built from both iterators, so zero bytes in a binary layout do not end the string early.
std::string Str(const Bytes& B) { return std::string(B.begin(), B.end()); }

}  // namespace

TEST_F(PaletteTest, JascPalLayout)
{
    TPaletteMan p = Palette(3);
    const std::string path = dir.File("p.pal");
    p.SaveToFile(path);
    // The text has red first although the quad starts with blue: entry 1 is blue 1, green 2, red
    // 254 and is written as "254 2 1". The last line ends in CR LF too.
    EXPECT_EQ(Str(ReadBytes(path)), "JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n254 2 1\r\n253 4 2\r\n");
    // A second object, so the values checked can come from the file alone.
    TPaletteMan q;
    q.LoadFromFile(path);
    EXPECT_EQ(q.ColorCount, 3);
    EXPECT_EQ(q.Colors[2].rgbRed, 253);
    EXPECT_EQ(q.Colors[2].rgbBlue, 2);
    EXPECT_EQ(Str(Palette(0).JascPalBytes()), "JASC-PAL\r\n0100\r\n0\r\n");
}

TEST_F(PaletteTest, JascPalReading)
{
    // The signature in lower case and the bare line feeds are part of the case: both must be
    // accepted.
    std::string many = "jasc-pal\n0100\n300\n";
    for (int i = 0; i < 300; ++i)
        many += std::to_string(i % 256) + " 1 2\n";
    struct Case {
        const char* Name;
        std::string Text;
        int Count;
        uint32_t Colour2;  // red, green, blue of entry 2 as 0xRRGGBB
    };
    // In "low bytes" the two blank lines count as entries 0 and 1. The third line keeps the low
    // byte of each number, 257 giving 0x01 and -1 giving 0xFF, and the x reads as 0, hence
    // 0x01FF00. A missing third number, as in "255 0", is 0 as well.
    for (const Case& c : {
             Case{"300 colours read as 256", many, 256, 0x020102},
             Case{"count 0", "JASC-PAL\r\n0100\r\n0\r\n", 0, 0},
             Case{"count not a number", "JASC-PAL\r\n0100\r\nabc\r\n1 2 3\r\n", 0, 0},
             Case{"two numbers", "JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n0 0 0\r\n255 0\r\n", 3, 0xFF0000},
             Case{"low bytes", "JASC-PAL\r\n0100\r\n3\r\n\r\n\r\n257 -1 x\r\n", 3, 0x01FF00},
         }) {
        TPaletteMan p;
        p.ReadJascPal(reinterpret_cast<const uint8_t*>(c.Text.data()), c.Text.size());
        EXPECT_EQ(p.ColorCount, c.Count) << c.Name;
        // With a count of 0 there is no entry 2 to compare.
        if (c.Count) {
            EXPECT_EQ(uint32_t(p.Colors[2].rgbRed << 16 | p.Colors[2].rgbGreen << 8 | p.Colors[2].rgbBlue), c.Colour2)
                << c.Name;
        }
    }
    // Has to come before the input without a signature, whose box stays in the same list.
    EXPECT_TRUE(boxes.Texts.empty());
    // Fewer colour lines than the count: an error, and the palette stays as it was.
    TPaletteMan p = Palette(5);
    const std::string cut = "JASC-PAL\r\n0100\r\n4\r\n1 2 3\r\n";
    EXPECT_THROW(p.ReadJascPal(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()), Exception);
    EXPECT_EQ(p.ColorCount, 5);
    // Red is still 255 and not 1, so the one good colour line before the error was not taken over
    // either.
    EXPECT_EQ(p.Colors[0].rgbRed, 255);
    // No "JASC-PAL" line.
    const std::string other = "RIFF\r\n0100\r\n1\r\n1 2 3\r\n";
    // A wrong signature raises a box where the short file above threw, and again the five entries
    // stay.
    p.ReadJascPal(reinterpret_cast<const uint8_t*>(other.data()), other.size());
    EXPECT_EQ(boxes.Texts, (std::vector<std::string>{"CantLoadFormat"}));
    EXPECT_EQ(p.ColorCount, 5);
}

TEST_F(PaletteTest, ActLayout)
{
    for (int n : {0, 3, 16, 256, 300}) {
        const Bytes b = Palette(n).ActBytes();
        // The size is 256 * 3 whatever the count; unused entries are zeros and the count itself is
        // not written.
        ASSERT_EQ(b.size(), 768u) << n;
        const int kept = std::min(n, 256);
        for (int i = 0; i < 256; ++i) {
            const Bytes want = i < kept ? Bytes{uint8_t(255 - i), uint8_t(2 * i), uint8_t(i)} : Bytes{0, 0, 0};
            ASSERT_EQ(Bytes(b.begin() + 3 * i, b.begin() + 3 * i + 3), want) << n << " entry " << i;
        }
    }
    Bytes trailer = Palette(256).ActBytes();
    // With four more bytes the data is 772 long, which would make 257 whole triples. The count
    // must still stop at 256.
    trailer.insert(trailer.end(), {0, 1, 0xFF, 0xFF});
    TPaletteMan p;
    p.ReadAct(trailer.data(), trailer.size());
    EXPECT_EQ(p.ColorCount, 256);
    const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Ten bytes hold three whole triples; the tenth is dropped, and entry 2 is 7, 8, 9 with red
    // first.
    p.ReadAct(ten.data(), ten.size());
    EXPECT_EQ(p.ColorCount, 3);
    EXPECT_EQ(p.Colors[2].rgbRed, 7);
    EXPECT_EQ(p.Colors[2].rgbBlue, 9);
}

TEST_F(PaletteTest, DpfLayout)
{
    const std::string header = "PF\n D-Pixed ver.2.00 for Windows95\n 256 color Palette file\n";
    // The offsets below rest on this length: 59 bytes of header and 85 zeros reach 144, and 256
    // entries of 4 bytes bring the total to 1168.
    ASSERT_EQ(header.size(), 59u);
    for (int n : {0, 2, 256, 300}) {
        const Bytes b = Palette(n).DpfBytes();
        ASSERT_EQ(b.size(), 1168u);
        EXPECT_EQ(Str(Bytes(b.begin(), b.begin() + 59)), header);
        EXPECT_EQ(Bytes(b.begin() + 59, b.begin() + 144), Bytes(85, 0));
        for (int i = 0; i < 256; ++i) {
            // Entries keep the quad's own order, blue first, unlike the red-first ACT layout.
            const Bytes want =
                i < std::min(n, 256) ? Bytes{uint8_t(i), uint8_t(2 * i), uint8_t(255 - i), 0} : Bytes{0, 0, 0, 0};
            ASSERT_EQ(Bytes(b.begin() + 144 + 4 * i, b.begin() + 148 + 4 * i), want) << n << " entry " << i;
        }
    }
    const std::string path = dir.File("x.DPF");
    Palette(2).SaveToFile(path);
    TPaletteMan p;
    p.LoadFromFile(path);
    // Two colours were saved but 256 come back, because the layout carries no count. The
    // upper-case extension is recognised as well.
    EXPECT_EQ(p.ColorCount, 256);
    EXPECT_EQ(p.Colors[1].rgbRed, 254);
    Bytes wrong = Palette(2).DpfBytes();
    // Byte 5 is the hyphen of "D-Pixed"; one differing header byte is enough to refuse the data.
    wrong[5] = 'x';
    p.ReadDpf(wrong.data(), wrong.size());
    EXPECT_EQ(boxes.Texts, (std::vector<std::string>{"CantLoadFormat"}));
}

TEST_F(PaletteTest, OtherExtensions)
{
    TPaletteMan p = Palette(3);
    const std::string path = dir.File("p.txt");
    p.SaveToFile(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The refused save left no file, so one is put there for the load to fail on its kind and not
    // on its absence.
    WriteBytes(path, {1, 2, 3});
    p.LoadFromFile(path);
    EXPECT_EQ(boxes.Texts, (std::vector<std::string>{"CantSaveFormat", "EmptyData"}));
    // Still the count from before the failed load.
    EXPECT_EQ(p.ColorCount, 3);
}

TEST_F(PaletteTest, BitmapsAndIcons)
{
    TDIBSurface s;
    s.SetSize(4, 4, 24);
    const std::string bmp24 = dir.File("a.bmp");
    {
        // The inner block closes the stream before the file is read by name.
        TFileStream f(bmp24, TFileMode::fmCreate);
        s.SaveToStream(f);
    }
    TPaletteMan p;
    p.LoadFromFile(bmp24);
    // A 24-bit bitmap has no colour table, which counts as empty data and not as an unknown
    // format.
    EXPECT_EQ(p.ColorCount, 0);
    EXPECT_EQ(boxes.Texts, (std::vector<std::string>{"EmptyData"}));
    s.SetSize(4, 4, 4);
    // Blue rises in steps of 16, so entry 15 has 240 and entry 5 has 80, the values looked for
    // below.
    for (int i = 0; i < 16; ++i)
        s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i * 16), 1, 2, 0};
    s.ApplyColorTable();
    const std::string bmp4 = dir.File("b.BMP");
    {
        TFileStream f(bmp4, TFileMode::fmCreate);
        s.SaveToStream(f);
    }
    p.LoadFromFile(bmp4);
    EXPECT_EQ(p.ColorCount, 16);
    EXPECT_EQ(p.Colors[15].rgbBlue, 240);
    // An icon's image, a cursor's and an animated cursor's first frame.
    TIcoList list;
    list.Add()->Image->AssignDIB(s);
    TAniList ani;
    ani.AddIcon()->Image->AssignDIB(s);
    const std::string ico = dir.File("c.ico"), cur = dir.File("c.cur"), aniPath = dir.File("d.ani");
    list.SaveToFile(ico);
    list.SaveToFile(cur);
    ani.SaveToFile(aniPath);
    for (const std::string& file : {ico, cur, aniPath}) {
        // A fresh palette for each file, so that no result is left over from the previous one.
        TPaletteMan q;
        q.LoadFromFile(file);
        EXPECT_EQ(q.ColorCount, 16) << file;
        EXPECT_EQ(q.Colors[5].rgbBlue, 80) << file;
    }
}

TEST_F(PaletteTest, PngAndGifAgainstTheirTools)
{
    if (!HaveCommands({"convert", "pngcheck", "giftext"}))
        GTEST_SKIP() << "ImageMagick, pngcheck or giftext missing";
    const std::string png = dir.File("p.png");
    const std::string gif = dir.File("p.gif");
    // A ground colour and two single points give at least three colours. The GIF is made from the
    // PNG, so both tools list the same picture's colours.
    ASSERT_EQ(Shell("convert -size 6x2 xc:'#102030' -fill '#a0b0c0' -draw 'point 1,1' -fill '#ff0080' -draw "
                    "'point 2,0' -type palette png8:" + Quote(png) + " && convert " + Quote(png) + " " + Quote(gif)),
              "");
    // pngcheck: "    0:  ( 16, 32, 48) = (0x10,0x20,0x30)"; giftext: "  0: 10h 20h 30h" four a line.
    std::vector<uint32_t> want;
    struct Tool {
        std::string Command;
        std::regex Entry;
        std::string File;
    };
    // The GIF must stay last: want is declared outside the loop and is used after it, for the ACT
    // file copied from the GIF.
    for (const Tool& tool : {Tool{"pngcheck -p " + Quote(png),
                                  std::regex(R"(\(0x([0-9a-f]{2}),0x([0-9a-f]{2}),0x([0-9a-f]{2})\))"), png},
                             Tool{"giftext -c " + Quote(gif), std::regex(R"(\d+: ([0-9a-f]{2})h ([0-9a-f]{2})h ([0-9a-f]{2})h)"),
                                  gif}}) {
        const std::string out = Shell(tool.Command);
        want.clear();
        // Each match is packed as 0xRRGGBB, so 0x10, 0x20, 0x30 becomes 0x102030.
        for (auto m = std::sregex_iterator(out.begin(), out.end(), tool.Entry); m != std::sregex_iterator(); ++m)
            want.push_back(uint32_t(std::stoul((*m)[1], nullptr, 16) << 16 | std::stoul((*m)[2], nullptr, 16) << 8 |
                                    std::stoul((*m)[3], nullptr, 16)));
        ASSERT_GE(want.size(), 3u) << tool.Command << "\n" << out;
        TPaletteMan pal;
        pal.LoadFromFile(tool.File);
        // A PNG's table has 2^bits entries, a GIF's its colour map's.
        ASSERT_GE(pal.ColorCount, int(want.size())) << tool.Command;
        if (tool.File == gif) {
            EXPECT_EQ(pal.ColorCount, int(want.size()));
        }
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(uint32_t(pal.Colors[i].rgbRed << 16 | pal.Colors[i].rgbGreen << 8 | pal.Colors[i].rgbBlue),
                      want[i])
                << tool.Command << " entry " << i;
    }
    // rastertool pal copy: the GIF's colour map into an ACT file.
    const std::string act = dir.File("p.act");
    ASSERT_EQ(Shell(std::string(KORVELLE_RASTERTOOL) + " pal copy " + Quote(gif) + " " + Quote(act)), "");
    const Bytes b = ReadBytes(act);
    ASSERT_EQ(b.size(), 768u);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(uint32_t(b[3 * i] << 16 | b[3 * i + 1] << 8 | b[3 * i + 2]), want[i]);
}

TEST_F(PaletteTest, GifWithOnlyALocalMap)
{
    // 1 x 1, no global colour map; the image has a local map of two entries.
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80,
                       10, 20, 30, 40, 50, 60, 2, 2, 0x44, 0x01, 0, 0x3B};
    const std::string path = dir.File("l.gif");
    WriteBytes(path, gif);
    TPaletteMan p;
    p.LoadFromFile(path);
    // The flag byte 0x80 in the image descriptor announces a local map, and its low bits of 0 mean
    // two entries. They are 10 20 30 and 40 50 60, red first.
    EXPECT_EQ(p.ColorCount, 2);
    EXPECT_EQ(p.Colors[1].rgbRed, 40);
    EXPECT_EQ(p.Colors[1].rgbBlue, 60);
    EXPECT_TRUE(boxes.Texts.empty());
}

TEST_F(PaletteTest, Clipboard)
{
    TMemoryClipboard clip;
    TClipboard* before = SetClipboard(&clip);
    // The announced count and the number of colours are separate, so a block can promise more than
    // it holds.
    auto block = [](int32_t Count, int Colours) {
        Bytes b;
        TLEAppender w(b);
        w.I32(Count);
        // Colour i is 0x010203 * (i + 1), so entry 1 is 0x020406. The mask matters from the 255th
        // colour on, where the product outgrows 24 bits.
        for (int i = 0; i < Colours; ++i)
            w.U32(uint32_t(0x010203 * (i + 1)) & 0xFFFFFF);
        return b;
    };
    struct Case {
        const char* Name;
        Bytes Block;
        int Count;
    };
    // The count taken is the smallest of the announced one, the colours present and 256; a
    // negative one becomes 0.
    for (const Case& c : {
             Case{"announces 300, holds 300", block(300, 300), 256},
             Case{"announces 300, holds 2", block(300, 2), 2},
             Case{"negative count", block(-5, 2), 0},
             Case{"three", block(3, 3), 3},
         }) {
        clip.Clear();
        clip.SetData(std::string(ClipNameRGB), c.Block);
        TPaletteMan p;
        p.LoadFromClipboard();
        EXPECT_EQ(p.ColorCount, c.Count) << c.Name;
        if (c.Count >= 2) {
            // Red in the low byte of the clipboard's colours.
            EXPECT_EQ(p.Colors[1].rgbRed, 0x06) << c.Name;
            EXPECT_EQ(p.Colors[1].rgbBlue, 0x02) << c.Name;
        }
    }
    clip.Clear();
    // Two bytes cannot hold the four-byte count. The single message also shows that the cases
    // above, the negative count included, raised none.
    clip.SetData(std::string(ClipNameRGB), {1, 0});
    TPaletteMan p;
    p.LoadFromClipboard();
    EXPECT_EQ(boxes.Texts, (std::vector<std::string>{"EmptyData"}));
    // A bitmap before the colours.
    TDIBSurface s;
    s.SetSize(2, 2, 1);
    s.ColorTable[1] = TRGBQuad{9, 8, 7, 0};
    s.ApplyColorTable();
    TMemoryStream m;
    s.SaveToStream(m);
    // Added without clearing, so the short colour block is still there. Two entries and no second
    // message show that the bitmap is taken first.
    clip.SetData(std::string(ClipNameDIB), Bytes(m.Memory(), m.Memory() + m.Size()));
    p.LoadFromClipboard();
    EXPECT_EQ(p.ColorCount, 2);
    EXPECT_EQ(p.Colors[1].rgbRed, 7);
    // clip is a local object, so the previous clipboard goes back in before it is destroyed.
    SetClipboard(before);
}
