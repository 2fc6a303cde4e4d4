// The plug-in host: the checks of a plug-in's bitmap, its conversion, and the host with the
// example PNM plug-in and with deliberately bad plug-ins (crash, hang, a header larger than its
// buffer, a wrong API version, a failing decode), each in its helper process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/filefilters.h"
#include "formats/tsplug.h"
#include "platform/bmprecords.h"
#include "platform/classes.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;

namespace {

using Bytes = std::vector<uint8_t>;

// A 40-byte header (and Extra bytes after it for masks or a table).
Bytes Header(int32_t Width, int32_t Height, uint16_t BitCount, uint32_t Compression = 0, uint32_t ClrUsed = 0,
             size_t Extra = 0)
{
    // Zero filling matters: fields not set below stay 0, and Extra bytes read as a black colour
    // table until a test overwrites them.
    Bytes h(40 + Extra, 0);
    PokeU32LE(h.data(), 40);
    PokeI32LE(h.data() + 4, Width);
    // Signed on purpose: a negative height marks rows stored top first.
    PokeI32LE(h.data() + 8, Height);
    PokeU16LE(h.data() + 12, 1);
    PokeU16LE(h.data() + 14, BitCount);
    PokeU32LE(h.data() + 16, Compression);
    PokeU32LE(h.data() + 32, ClrUsed);
    return h;
}

// Puts the three masks in the 12 bytes after the header, where BI_BITFIELDS expects them. The size
// field stays 40, as the masks are not part of the header itself.
Bytes WithMasks(Bytes H, uint32_t R, uint32_t G, uint32_t B)
{
    H.resize(52);
    PokeU32LE(H.data() + 40, R);
    PokeU32LE(H.data() + 44, G);
    PokeU32LE(H.data() + 48, B);
    return H;
}

// Gives the refusal text, or "accepted" when the check returns normally, so accepted and refused
// headers fit in one table. Only the size of the pixel block is passed; no pixels are needed for
// the check.
std::string CheckError(const Bytes& Info, uint64_t BitsSize)
{
    try {
        CheckPlugInPicture(Info.data(), Info.size(), BitsSize);
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
    return "accepted";
}

bool Contains(const std::string& S, const std::string& Part) { return S.find(Part) != std::string::npos; }

void WriteBytes(const std::string& Path, const Bytes& B)
{
    // Creating the stream already makes the file, so empty input gives an empty file without a
    // write from a pointer that may be null.
    TFileStream f(Path, TFileMode::fmCreate);
    if (!B.empty())
        f.WriteBuffer(B.data(), int64_t(B.size()));
}

// A binary PNM file: "P6" colour or "P5" grey, samples given top row first.
Bytes Pnm(bool Colour, int W, int H, int MaxValue, const Bytes& Samples)
{
    // The comment line between the signature and the size makes the decoder prove that it skips
    // comments. Exactly one newline follows the maximum value, because the samples start right
    // after it.
    const std::string head = std::string(Colour ? "P6" : "P5") + "\n# test\n" + std::to_string(W) + " " +
                             std::to_string(H) + "\n" + std::to_string(MaxValue) + "\n";
    Bytes b(head.begin(), head.end());
    b.insert(b.end(), Samples.begin(), Samples.end());
    return b;
}

// A P6 file of W x H with the colour of (x, y) red x * 9, green y * 5, blue x ^ y.
Bytes TestPpm(int W, int H)
{
    // The products wrap at 256: in row 52 green is 260, stored as 4. ExpectedPpmPixel makes the
    // same casts and so agrees for pictures of any height, including the 600 rows of the progress
    // test.
    Bytes s;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            s.push_back(uint8_t(x * 9));
            s.push_back(uint8_t(y * 5));
            s.push_back(uint8_t(x ^ y));
        }
    return Pnm(true, W, H, 255, s);
}

// Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7. Pixel (2, 1) has red 18,
// green 5 and blue 2 ^ 1 = 3, giving 0x120503.
uint32_t ExpectedPpmPixel(int X, int Y) { return (uint32_t(uint8_t(X * 9)) << 16) | (uint32_t(uint8_t(Y * 5)) << 8) | uint8_t(X ^ Y); }

std::string TestPlugin(const std::string& Kind) { return std::string(KORVELLE_TEST_PLUGINS) + "/" + Kind + ".spi"; }

// A plug-in folder whose files link to the given libraries under the given names.
struct TPlugFolder {
    kvtest::TempDir Dir{"plugins"};
    void Add(const std::string& Name, const std::string& Library)
    {
        // A link lets one built library appear under several names, and the names decide the load
        // order and whether the mask matches. The target need not exist for the link to be made,
        // so a wrong library path shows up at LoadPlugins.
        std::filesystem::create_symlink(Library, Dir.File(Name));
    }
    std::string Mask() const { return Dir.File("*.spi"); }
};

// Makes a fresh host for each caller, so plug-ins and errors of one test do not reach the next.
// HelperPath has to be set before LoadPlugins, which already needs the helper program.
std::unique_ptr<TSusiePlugIn> Host()
{
    auto h = std::make_unique<TSusiePlugIn>();
    h->HelperPath = KORVELLE_PLUGHOST;
    h->TimeLimitMs = 5000;
    return h;
}

}  // namespace

// ---------------------------------------------------------------------------
// The checks of a plug-in's header block.

TEST(PlugInPicture, HeaderChecksRejectWhatDoesNotFit)
{
    const struct {
        const char* What;
        Bytes Info;
        // A size in bytes despite its name. Rows are padded to 4 bytes: 2 pixels at 24 bits take
        // 6, padded to 8, so two rows need 16. At 8 bits two rows of 2 need 8, and 9 pixels at 1
        // bit take 2, padded to 4.
        uint64_t Bits;
        // A full table for 8 bits has 256 entries of 4 bytes, the 1024 Extra bytes seen below; a
        // used count of 300 is cut to 256, while a count of 10 needs just 40 bytes. The 20000 x
        // 20000 case needs 400,000,000 bytes, less than the 2^31 offered, so it is refused for its
        // picture size and not for missing rows.
        const char* Error;  // part of the message, or "accepted"
    } cases[] = {
        {"empty block", {}, 16, "no bitmap header"},
        {"3 bytes", {40, 0, 0}, 16, "no bitmap header"},
        {"40-byte header in 16 bytes", [] { Bytes h = Header(2, 2, 24); h.resize(16); return h; }(), 16,
         "header (40 bytes) is larger than its buffer (16 bytes)"},
        {"huge size field", [] { Bytes h = Header(2, 2, 24); PokeU32LE(h.data(), 0x7FFFFFFF); return h; }(), 16,
         "larger than its buffer"},
        {"12-byte size", [] { Bytes h = Header(2, 2, 24); PokeU32LE(h.data(), 12); return h; }(), 16, "unknown size"},
        {"zero width", Header(0, 2, 24), 16, "no pixels"},
        {"negative width", Header(-2, 2, 24), 16, "no pixels"},
        {"zero height", Header(2, 0, 24), 16, "no pixels"},
        {"side too long", Header(40000, 1, 24), uint64_t(1) << 31, "too large"},
        {"over the reader budget", Header(20000, 20000, 8, 0, 0, 1024), uint64_t(1) << 31, ""},
        {"3 bits", Header(2, 2, 3), 16, "3 bits per pixel"},
        {"0 bits", Header(2, 2, 0), 16, "0 bits per pixel"},
        {"RLE8 at 24 bits", Header(2, 2, 24, BI_RLE8), 16, "unknown compression"},
        {"JPEG compression", Header(2, 2, 24, 4), 16, "unknown compression"},
        {"top-down RLE", Header(2, -2, 8, BI_RLE8, 0, 1024), 16, "top-down"},
        {"8 bits, table missing", Header(2, 2, 8), 8, "colour table (256 entries) runs past"},
        {"8 bits, 10 of 256 entries", Header(2, 2, 8, 0, 0, 40), 8, "runs past"},
        {"8 bits, 10 used, 10 there", Header(2, 2, 8, 0, 10, 40), 8, "accepted"},
        {"8 bits, 300 used means 256", Header(2, 2, 8, 0, 300, 1024), 8, "accepted"},
        {"1 bit, 2 entries", Header(9, 1, 1, 0, 0, 8), 4, "accepted"},
        {"rows one byte short", Header(2, 2, 24), 15, "pixel rows (15 bytes) are fewer than its header says (16 bytes)"},
        {"rows exact", Header(2, 2, 24), 16, "accepted"},
        {"rows with more bytes", Header(2, 2, 24), 100, "accepted"},
        {"pixel block too large", Header(2, 2, 24), uint64_t(1) << 32, "too large"},
        {"masks past the block", Header(2, 2, 16, BI_BITFIELDS), 8, "channel masks lie past"},
        {"odd masks", WithMasks(Header(2, 2, 16, BI_BITFIELDS), 0xF000, 0xF00, 0xFF), 8, "unsupported channel masks"},
        {"5-6-5 masks", WithMasks(Header(2, 2, 16, BI_BITFIELDS), 0xF800, 0x7E0, 0x1F), 8, "accepted"},
        {"8-8-8 masks at 32", WithMasks(Header(2, 2, 32, BI_BITFIELDS), 0xFF0000, 0xFF00, 0xFF), 16, "accepted"},
        {"empty RLE block", Header(2, 2, 8, BI_RLE8, 0, 1024), 0, "compressed pixel block has 0 bytes"},
    };
    for (const auto& c : cases) {
        const std::string e = CheckError(c.Info, c.Bits);
        // An accepted case must match the whole word. A refused one needs both conditions, and its
        // message is compared in part so that the wording around it may change.
        if (std::string(c.Error) == "accepted")
            EXPECT_EQ(e, "accepted") << c.What;
        else
            EXPECT_TRUE(e != "accepted" && Contains(e, c.Error)) << c.What << ": " << e;
    }
}

TEST(PlugInPicture, WhatTheCheckReports)
{
    // Three pixels at 24 bits take 9 bytes, padded to 12, and two rows use 24 of the 100 bytes
    // offered. The sign of the height moves into TopDown and Height becomes positive.
    const Bytes td = Header(3, -2, 24);
    const TPlugInPicture p = CheckPlugInPicture(td.data(), td.size(), 100);
    EXPECT_TRUE(p.TopDown);
    EXPECT_EQ(p.Height, 2);
    EXPECT_EQ(p.RowBytes, 12);
    // Counts bytes, not bits, and leaves out the 76 spare bytes at the end of the block.
    EXPECT_EQ(p.BitsUsed, 24u);
    // The depth would fit as it is, but the rows are in the wrong order, so the block cannot be
    // taken over unchanged.
    EXPECT_FALSE(PlugInPictureIsStore(p));
    const Bytes h32 = Header(3, 2, 32);
    const TPlugInPicture q = CheckPlugInPicture(h32.data(), h32.size(), 24);
    EXPECT_EQ(q.TargetBitCount, 24);
    const Bytes h555 = Header(3, 2, 16);
    // Without masks 16 bits mean 5-5-5, which has to be converted to 5-6-5. The 24-bit bottom-up
    // block below needs no conversion.
    EXPECT_FALSE(PlugInPictureIsStore(CheckPlugInPicture(h555.data(), h555.size(), 16)));
    const Bytes h24 = Header(3, 2, 24);
    EXPECT_TRUE(PlugInPictureIsStore(CheckPlugInPicture(h24.data(), h24.size(), 24)));
}

TEST(PlugInPicture, ConversionsIntoTheBitmap)
{
    {
        // 32 bits become 24: the fourth byte goes. Bottom-up: stored row 0 is the bottom row.
        const Bytes h = Header(2, 2, 32);
        // Bytes are stored blue, green, red, spare. The first pixel 1, 2, 3 therefore reads as
        // 0x030201, and it is found at y = 1 because the first stored row is the bottom one.
        const Bytes bits = {1, 2, 3, 0xAA, 4, 5, 6, 0xBB, 7, 8, 9, 0xCC, 10, 11, 12, 0xDD};
        TDIB d;
        PlugInPictureToDIB(CheckPlugInPicture(h.data(), h.size(), bits.size()), h.data(), bits.data(), d);
        EXPECT_EQ(d.BitCount, 24);
        EXPECT_EQ(d.GetPixel(0, 1), 0x030201u);
        EXPECT_EQ(d.GetPixel(1, 1), 0x060504u);
        EXPECT_EQ(d.GetPixel(0, 0), 0x090807u);
        EXPECT_EQ(d.GetPixel(1, 0), 0x0C0B0Au);
    }
    {
        // 5-5-5 becomes 5-6-5; a top-down block keeps its first row on top.
        const Bytes h = Header(2, -1, 16);
        // Little-endian 0x7FFF and 0x001F. White has 31 in each channel; green is doubled to 62
        // with its new low bit left 0, so the result is 0xFFDF and not 0xFFFF. Blue keeps its
        // place and its value.
        const Bytes bits = {0xFF, 0x7F, 0x1F, 0x00};  // white, pure blue
        TDIB d;
        PlugInPictureToDIB(CheckPlugInPicture(h.data(), h.size(), bits.size()), h.data(), bits.data(), d);
        EXPECT_EQ(d.BitCount, 16);
        EXPECT_TRUE(IsGreen6(d.ImageChannelFormat));
        EXPECT_EQ(d.GetPixel(0, 0), 0xFFDFu);
        EXPECT_EQ(d.GetPixel(1, 0), 0x001Fu);
    }
    {
        // A 15-bit result is 5-5-5 rows, made 5-6-5.
        const Bytes h = Header(2, 1, 15);
        // Red moves up one bit to make room for the sixth green bit: 31 << 10 = 0x7C00 becomes 31
        // << 11 = 0xF800.
        const Bytes bits = {0xFF, 0x7F, 0x00, 0x7C};  // white, pure red
        TDIB d;
        PlugInPictureToDIB(CheckPlugInPicture(h.data(), h.size(), bits.size()), h.data(), bits.data(), d);
        EXPECT_EQ(d.BitCount, 16);
        EXPECT_TRUE(IsGreen6(d.ImageChannelFormat));
        EXPECT_EQ(d.GetPixel(0, 0), 0xFFDFu);
        EXPECT_EQ(d.GetPixel(1, 0), 0xF800u);
        // A depth of 15 is admitted for plain rows only; together with run-length compression the
        // header is refused.
        EXPECT_NE(CheckError(Header(2, 1, 15, BI_RLE8), 16), "accepted");
    }
    {
        // A short colour table: the entries there, black after them.
        Bytes h = Header(4, 1, 8, 0, 2, 8);
        const uint8_t table[] = {10, 20, 30, 0, 40, 50, 60, 0};
        // The table follows the 40-byte header, each entry as blue, green, red and a spare byte.
        // Entry 1 is 40, 50, 60, hence red 60 and blue 40 below.
        std::copy(table, table + 8, h.begin() + 40);
        // Indices 2 and 255 lie past the two entries supplied. The pixels keep their index values,
        // and the colours there come from the black the conversion fills in.
        const Bytes bits = {0, 1, 2, 255};
        TDIB d;
        PlugInPictureToDIB(CheckPlugInPicture(h.data(), h.size(), bits.size()), h.data(), bits.data(), d);
        EXPECT_EQ(d.BitCount, 8);
        EXPECT_EQ(d.ColorTable[1].rgbRed, 60);
        EXPECT_EQ(d.ColorTable[1].rgbBlue, 40);
        EXPECT_EQ(d.ColorTable[2].rgbRed, 0);
        EXPECT_EQ(d.GetPixel(3, 0), 255u);
    }
    {
        // RLE4: a run of 3 pixels alternating 1 and 2, end of bitmap.
        Bytes h = Header(4, 1, 4, BI_RLE4, 0, 64);
        // The run of 3 takes the high and low halves of 0x12 in turn: 1, 2, 1. The pair 0, 1 then
        // ends the bitmap before the fourth pixel, which stays 0.
        const Bytes bits = {3, 0x12, 0, 1};
        TDIB d;
        PlugInPictureToDIB(CheckPlugInPicture(h.data(), h.size(), bits.size()), h.data(), bits.data(), d);
        EXPECT_EQ(d.BitCount, 4);
        EXPECT_EQ(d.GetPixel(0, 0), 1u);
        EXPECT_EQ(d.GetPixel(1, 0), 2u);
        EXPECT_EQ(d.GetPixel(2, 0), 1u);
        EXPECT_EQ(d.GetPixel(3, 0), 0u);
    }
}

// ---------------------------------------------------------------------------
// The host with the example plug-in.

TEST(PlugInHost, ExamplePlugInDescribesItself)
{
    TPlugFolder folder;
    folder.Add("pnm.spi", KORVELLE_PNM_PLUGIN);
    auto host = Host();
    EXPECT_EQ(host->LoadPlugins(folder.Mask()), 1);
    const TPlug* p = host->GetPlugin(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Version, "00IN");
    EXPECT_EQ(p->Description, "Korvelle example plug-in: binary PNM (P5, P6)");
    EXPECT_EQ(p->Patterns, "*.PNM;*.PGM;*.PPM");
    EXPECT_EQ(p->Names, "PNM");
    EXPECT_TRUE(p->HasIsSupported && p->HasGetPicture);
    EXPECT_FALSE(p->HasGetPictureInfo || p->HasGetPreview);
    EXPECT_EQ(host->GetFilter(), "PNM (*.PNM;*.PGM;*.PPM)|*.PNM;*.PGM;*.PPM");
    // An index past the last plug-in gives null instead of throwing.
    EXPECT_EQ(host->GetPlugin(1), nullptr);
    EXPECT_EQ(host->IndexOfPlugin(p->Path), 0);
    // Paths are looked up with regard to case, unlike the mask in LoadPlugins, so the same name in
    // capitals is not found.
    EXPECT_EQ(host->IndexOfPlugin(folder.Dir.File("PNM.spi")), -1);
    // The same folder again adds nothing.
    EXPECT_EQ(host->LoadPlugins(folder.Mask()), 0);
    // LoadPlugins returns how many plug-ins were added, not the total: the second call gave 0 and
    // the count stays 1.
    EXPECT_EQ(host->GetCount(), 1);
    EXPECT_EQ(host->GetFilter(), "PNM (*.PNM;*.PGM;*.PPM)|*.PNM;*.PGM;*.PPM");
    host->UnloadPlugins();
    EXPECT_EQ(host->GetCount(), 0);
    EXPECT_EQ(host->GetFilter(), "");
}

TEST(PlugInHost, ExamplePlugInDecodesColourAndGreyFiles)
{
    TPlugFolder folder;
    folder.Add("pnm.spi", KORVELLE_PNM_PLUGIN);
    auto host = Host();
    ASSERT_EQ(host->LoadPlugins(folder.Mask()), 1);
    kvtest::TempDir dir("pnm");

    // Seven pixels make 21 bytes per row in the file but 24 in the bitmap, so a decoder that
    // ignored the row padding would shift the picture.
    WriteBytes(dir.File("c.ppm"), TestPpm(7, 5));
    TDIB d;
    ASSERT_TRUE(host->LoadPicture(dir.File("c.ppm"), &d)) << host->GetLastError();
    EXPECT_EQ(host->GetLastError(), "");
    ASSERT_EQ(d.Width, 7);
    ASSERT_EQ(d.Height, 5);
    EXPECT_EQ(d.BitCount, 24);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(d.GetPixel(x, y), ExpectedPpmPixel(x, y)) << x << "," << y;

    // Grey with 16 levels: level v becomes v * 17 in a grey table.
    WriteBytes(dir.File("g.pgm"), Pnm(false, 4, 1, 15, {0, 1, 8, 15}));
    TDIB g;
    ASSERT_TRUE(host->LoadPicture(dir.File("g.pgm"), &g)) << host->GetLastError();
    EXPECT_EQ(g.BitCount, 8);
    // The factor is 255 / 15 = 17, so 8 becomes 136. The pixel value is the scaled level itself,
    // and the table maps each such index to the same grey.
    const uint32_t levels[] = {0, 17, 136, 255};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(g.GetPixel(x, 0), levels[x]);
        EXPECT_EQ(g.ColorTable[levels[x]].rgbGreen, levels[x]);
    }

    // 16-bit samples, big-endian: 65535 is 255, 32768 rounds to 128.
    WriteBytes(dir.File("w.ppm"), Pnm(true, 1, 1, 65535, {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}));
    TDIB w;
    ASSERT_TRUE(host->LoadPicture(dir.File("w.ppm"), &w)) << host->GetLastError();
    // 32768 * 255 / 65535 is about 127.5, slightly above the half, so rounding gives 0x80 where
    // truncation would give 0x7F.
    EXPECT_EQ(w.GetPixel(0, 0), 0xFF8000u);

    // From memory, with and without a file name; the block is shorter than the first-bytes buffer.
    const Bytes mem = TestPpm(3, 2);
    TDIB m;
    ASSERT_TRUE(host->LoadPictureFromMemory(mem.data(), int64_t(mem.size()), &m, "")) << host->GetLastError();
    EXPECT_EQ(m.GetPixel(2, 1), ExpectedPpmPixel(2, 1));
    TDIB n;
    ASSERT_TRUE(host->LoadPictureFromMemory(mem.data(), int64_t(mem.size()), &n, dir.File("c.ppm")));
    // When a file name is given, the picture comes from that file: c.ppm is 7 wide, while the
    // block in memory is 3 wide.
    EXPECT_EQ(n.Width, 7);
    TMemoryStream stream;
    // The stream is not rewound after writing, so the load cannot count on the caller having set
    // the position to the start.
    stream.WriteBuffer(mem.data(), int64_t(mem.size()));
    TDIB s;
    ASSERT_TRUE(host->LoadPictureFromStream(stream, stream.Size(), &s));
    EXPECT_EQ(s.GetPixel(0, 0), ExpectedPpmPixel(0, 0));
}

TEST(PlugInHost, RefusedAndDamagedFilesFailWithAReason)
{
    TPlugFolder folder;
    folder.Add("pnm.spi", KORVELLE_PNM_PLUGIN);
    auto host = Host();
    ASSERT_EQ(host->LoadPlugins(folder.Mask()), 1);
    kvtest::TempDir dir("pnmbad");
    TDIB d;

    WriteBytes(dir.File("a.gif"), {'G', 'I', 'F', '8', '9', 'a'});
    // A file that no plug-in recognises returns false with its own message, distinct from the one
    // for a file that was accepted and then failed to decode.
    EXPECT_FALSE(host->LoadPicture(dir.File("a.gif"), &d));
    EXPECT_EQ(host->GetLastError(), "No plug-in accepts \"" + dir.File("a.gif") + "\"");

    // Accepted by its first bytes, but the rows are missing.
    WriteBytes(dir.File("cut.ppm"), Pnm(true, 100, 100, 255, Bytes(30, 7)));
    // The header promises 100 * 100 * 3 = 30000 sample bytes and 30 are there. The message names
    // the plug-in and its error, so the user can tell which one gave up.
    EXPECT_FALSE(host->LoadPicture(dir.File("cut.ppm"), &d));
    EXPECT_EQ(host->GetLastError(),
              "No plug-in could decode \"" + dir.File("cut.ppm") + "\" (pnm.spi: could not decode the file (error 4))");

    // This file was not written in this folder, yet the call returns false where the next one
    // throws: a null target is refused before the file is opened.
    EXPECT_FALSE(host->LoadPicture(dir.File("c.ppm"), nullptr));
    // A file that cannot be opened is an exception, not a false result, so callers need to handle
    // both ways of failing.
    EXPECT_THROW(host->LoadPicture(dir.File("missing.ppm"), &d), EFOpenError);
    EXPECT_FALSE(host->LoadPictureFromMemory(nullptr, 10, &d, ""));
}

TEST(PlugInHost, ProgressReachesTheHost)
{
    TPlugFolder folder;
    folder.Add("pnm.spi", KORVELLE_PNM_PLUGIN);
    auto host = Host();
    ASSERT_EQ(host->LoadPlugins(folder.Mask()), 1);
    std::vector<std::pair<int, int>> seen;
    // Runs while LoadPicture is working and refers to locals of the test, so host must not load
    // again after they are gone. Sender is checked to be the host itself.
    host->OnWorking = [&](TSusiePlugIn* Sender, int Num, int Denom) {
        EXPECT_EQ(Sender, host.get());
        seen.emplace_back(Num, Denom);
    };
    kvtest::TempDir dir("progress");
    WriteBytes(dir.File("tall.ppm"), TestPpm(2, 600));
    TDIB d;
    ASSERT_TRUE(host->LoadPicture(dir.File("tall.ppm"), &d));
    // The 600 rows pass 256 and 512, which gives two reports. There is no closing call with 600 of
    // 600, so a progress display must not wait for one.
    const std::vector<std::pair<int, int>> expected = {{256, 600}, {512, 600}};
    EXPECT_EQ(seen, expected);
}

// ---------------------------------------------------------------------------
// Load order and bad plug-ins: the editor goes on in every case.

TEST(PlugInHost, FirstPlugInInNameOrderThatDecodesWins)
{
    kvtest::TempDir dir("order");
    WriteBytes(dir.File("c.ppm"), TestPpm(4, 3));
    {
        // The first accepts and fails; the second decodes.
        TPlugFolder folder;
        // Added in reverse order of name, so the order checked below has to come from sorting and
        // not from the order of creation.
        folder.Add("b.spi", KORVELLE_PNM_PLUGIN);
        folder.Add("a.spi", TestPlugin("failing"));
        folder.Add("0.spi", TestPlugin("refuse"));
        auto host = Host();
        ASSERT_EQ(host->LoadPlugins(folder.Mask()), 3);
        EXPECT_EQ(host->GetPlugin(0)->Path, folder.Dir.File("0.spi"));
        EXPECT_EQ(host->GetPlugin(1)->Path, folder.Dir.File("a.spi"));
        EXPECT_EQ(host->GetPlugin(2)->Path, folder.Dir.File("b.spi"));
        TDIB d;
        // Neither a refusal nor a failed decode ends the search; b.spi is reached as the third and
        // gives the picture.
        ASSERT_TRUE(host->LoadPicture(dir.File("c.ppm"), &d)) << host->GetLastError();
        EXPECT_EQ(d.GetPixel(3, 2), ExpectedPpmPixel(3, 2));
    }
    {
        // The first decodes; the second, which would fail, is never asked.
        TPlugFolder folder;
        folder.Add("a.spi", KORVELLE_PNM_PLUGIN);
        folder.Add("b.spi", TestPlugin("bigheader"));
        auto host = Host();
        ASSERT_EQ(host->LoadPlugins(folder.Mask()), 2);
        TDIB d;
        EXPECT_TRUE(host->LoadPicture(dir.File("c.ppm"), &d)) << host->GetLastError();
    }
}

TEST(PlugInHost, BadPlugInsCostOneFailedLoad)
{
    kvtest::TempDir dir("bad");
    WriteBytes(dir.File("c.ppm"), TestPpm(4, 3));
    const struct {
        const char* Kind;
        // Starts with the file name made from Kind, so the message must blame the right plug-in.
        // The 2500 in the hang text must be changed together with the TimeLimitMs values below.
        const char* Reason;
    } cases[] = {
        {"crash", "crash.spi: crashed ("},
        {"hang", "hang.spi: did not answer within 2500 ms"},
        {"bigheader", "bigheader.spi: the plug-in's bitmap header (40 bytes) is larger than its buffer (16 bytes)"},
        {"failing", "failing.spi: could not decode the file (error 4)"},
    };
    for (const auto& c : cases) {
        TPlugFolder folder;
        folder.Add(std::string(c.Kind) + ".spi", TestPlugin(c.Kind));
        // The name z.spi sorts after all four bad ones, so the bad plug-in is asked first and the
        // good one has to recover the load.
        folder.Add("z.spi", KORVELLE_PNM_PLUGIN);
        // Long enough for a helper to start under a loaded machine, short enough for the hang.
        auto host = Host();
        host->TimeLimitMs = 2500;
        ASSERT_EQ(host->LoadPlugins(folder.Mask()), 2) << c.Kind;
        // Alone, the bad plug-in's file fails with its reason.
        TPlugFolder alone;
        alone.Add(std::string(c.Kind) + ".spi", TestPlugin(c.Kind));
        auto single = Host();
        single->TimeLimitMs = 2500;
        ASSERT_EQ(single->LoadPlugins(alone.Mask()), 1);
        TDIB d;
        // The steady clock is not moved by changes of the system time. The 10 seconds leave room
        // above the 2500 ms limit for starting and stopping the helper on a busy machine.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(single->LoadPicture(dir.File("c.ppm"), &d));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.Kind;
        EXPECT_TRUE(Contains(single->GetLastError(), "No plug-in could decode")) << single->GetLastError();
        EXPECT_TRUE(Contains(single->GetLastError(), c.Reason)) << single->GetLastError();
        // A failed load leaves the target without pixels, even when the plug-in had returned part
        // of a picture.
        EXPECT_TRUE(d.GetEmpty());
        // Beside a good one, the file still opens, and again (the bad one's helper restarts).
        for (int i = 0; i < 2; ++i) {
            // A new bitmap for each round, so the second check cannot pass on pixels left by the
            // first.
            TDIB e;
            EXPECT_TRUE(host->LoadPicture(dir.File("c.ppm"), &e)) << c.Kind << ": " << host->GetLastError();
            EXPECT_EQ(e.GetPixel(1, 1), ExpectedPpmPixel(1, 1));
        }
    }
}

TEST(PlugInHost, LibrariesThatAreNoPlugInsAreDropped)
{
    TPlugFolder folder;
    folder.Add("bad.spi", TestPlugin("badversion"));
    // The stream is a temporary and closes the file at the end of this statement, before
    // LoadPlugins looks at it. The text has 13 characters, so its terminating zero is not written.
    kv::TFileStream(folder.Dir.File("text.spi"), TFileMode::fmCreate).WriteBuffer("not a library", 13);
    // A directory whose name fits the mask: matching the name alone must not be enough.
    std::filesystem::create_directories(folder.Dir.Path / "folder.spi");
    folder.Add("pnm.txt", KORVELLE_PNM_PLUGIN);  // another mask
    auto host = Host();
    EXPECT_EQ(host->LoadPlugins(folder.Mask()), 0);
    EXPECT_EQ(host->GetCount(), 0);
    EXPECT_EQ(host->GetFilter(), "");
    // The mask is compared without regard to case.
    folder.Add("PNM.SPI", KORVELLE_PNM_PLUGIN);
    // The files dropped before still match the mask and are tried again; the 1 counts just the
    // newly added library.
    EXPECT_EQ(host->LoadPlugins(folder.Mask()), 1);

    auto noHelper = Host();
    noHelper->HelperPath = folder.Dir.File("no-such-helper");
    // The folder holds a good plug-in by now, so the 0 is due to the helper alone. The reason is
    // kept in GetLastError and no exception leaves the call.
    EXPECT_EQ(noHelper->LoadPlugins(folder.Mask()), 0);
    EXPECT_TRUE(Contains(noHelper->GetLastError(), "cannot start the helper program")) << noHelper->GetLastError();
}

TEST(PlugInHost, PictureClassDecodesThroughTheGlobalHost)
{
    TPlugFolder folder;
    folder.Add("pnm.spi", KORVELLE_PNM_PLUGIN);
    kvtest::TempDir dir("graphic");
    WriteBytes(dir.File("c.ppm"), TestPpm(3, 3));
    WriteBytes(dir.File("x.ppm"), {'x'});
    // TSusieGraphic is given no host here and finds this global one, so it must be set before the
    // first LoadFromFile.
    SusiePlugIns = Host();
    ASSERT_EQ(SusiePlugIns->LoadPlugins(folder.Mask()), 1);
    TSusieGraphic g;
    g.LoadFromFile(dir.File("c.ppm"));
    EXPECT_EQ(g.Width, 3);
    EXPECT_EQ(g.GetPixel(2, 2), ExpectedPpmPixel(2, 2));
    // The host's false result becomes an exception here, as callers of a picture class expect.
    EXPECT_THROW(g.LoadFromFile(dir.File("x.ppm")), EInvalidGraphic);
    // Clears the global so that later tests in the process do not find this host. The next line
    // uses a file that loaded a moment ago, which shows that the missing host is the cause.
    SusiePlugIns.reset();
    EXPECT_THROW(g.LoadFromFile(dir.File("c.ppm")), EInvalidGraphic);
}

TEST(PlugInHost, CommandLineToolDecodesThroughAFolder)
{
    TPlugFolder folder;
    folder.Add("a.spi", TestPlugin("crash"));
    folder.Add("b.spi", KORVELLE_PNM_PLUGIN);
    kvtest::TempDir dir("plugcmd");
    WriteBytes(dir.File("c.ppm"), TestPpm(5, 4));
    WriteBytes(dir.File("n.gif"), {'G', 'I', 'F'});
    const std::string tool = std::string(KORVELLE_RASTERTOOL) + " plugin " + kvtest::Quote(folder.Dir.Path.string());
    // Neither expected exit code is -1, so a call that left the status untouched would fail the
    // check.
    int st = -1;
    // Error output is dropped, as success is judged by the exit code and the written bitmap; the
    // crashing a.spi comes first in name order.
    kvtest::RunCommand(tool + " " + kvtest::Quote(dir.File("c.ppm")) + " " + kvtest::Quote(dir.File("o.bmp")) +
                           " 2>/dev/null",
                       &st);
    EXPECT_EQ(st, 0);
    TDIB d;
    d.LoadFromFile(dir.File("o.bmp"));
    EXPECT_EQ(d.Width, 5);
    EXPECT_EQ(d.GetPixel(4, 3), ExpectedPpmPixel(4, 3));
    // Here the error output is joined to the returned text, because the whole message is compared,
    // including the tool's prefix and the final newline.
    const std::string err = kvtest::RunCommand(tool + " " + kvtest::Quote(dir.File("n.gif")) + " " +
                                                   kvtest::Quote(dir.File("p.bmp")) + " 2>&1",
                                               &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(err, "rastertool plugin: No plug-in accepts \"" + dir.File("n.gif") + "\"\n");
    // A failed run must not leave an output file that could be mistaken for a result.
    EXPECT_FALSE(std::filesystem::exists(dir.File("p.bmp")));
}
