// The open dialog's preview reader: what it tells of a PNG, an animated GIF, a native file, a
// JPEG, a damaged, a missing, a too large file and a cancelled read, and the newest-wins job
// runner it is driven by.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "document/cgs.h"
#include "formats/filefilters.h"
#include "formats/filepreview.h"
#include "formats/tsplug.h"
#include "tests/raster/command_fixtures.h"
#include "tests/raster/raw_pixels.h"
#include "tests/report_recorder.h"

using namespace kv;

namespace {

bool HaveMagick() { return kvtest::HaveCommands({"convert"}); }

void WriteBytes(const std::string& File, const std::string& Bytes)
{
    TFileStream f(File, TFileMode::fmCreate);
    f.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

}  // namespace

TEST(FilePreview, PngAnimatedGifAndJpeg)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    kvtest::TempDir dir("preview");
    struct Case {
        const char* Name;
        const char* Args;
        int W, H, Depth, Frames;
    } cases[] = {
        {"rgb.png", "-size 300x100 gradient:red-blue PNG24:", 300, 100, 24, 1},
        {"rgba.png", "-size 40x30 gradient:red-none PNG32:", 40, 30, 32, 1},
        // ImageMagick writes these frames with 16-colour tables (as gifsicle --info tells): 4 bits.
        {"anim.gif", "-size 256x10 gradient:black-white gradient:white-black gradient:gray20-gray90 -loop 0 GIF:", 256, 10,
         4, 3},
        {"colour.jpg", "-size 64x32 gradient:red-blue JPG:", 64, 32, 24, 1},
        {"grey.jpg", "-size 64x32 gradient:black-white -colorspace Gray JPG:", 64, 32, 8, 1},
        {"pal8.bmp", "-size 20x20 gradient:red-blue -type Palette -compress None BMP3:", 20, 20, 8, 1},
        {"pal4.bmp", "-size 20x20 gradient:red-blue -type Palette -colors 16 -compress None BMP3:", 20, 20, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(c.Name);
        ASSERT_EQ(kvtest::Shell("convert " + std::string(c.Args) + kvtest::Quote(path)), "");
        const TFilePreview p = ReadFilePreview(path, nullptr, 116, 116);
        ASSERT_EQ(p.State, TPreviewState::Shown);
        EXPECT_EQ(p.Facts.Width, c.W);
        EXPECT_EQ(p.Facts.Height, c.H);
        EXPECT_EQ(p.Facts.BitDepth, c.Depth);
        EXPECT_EQ(p.Facts.Frames, c.Frames);
        EXPECT_EQ(p.Facts.FileSize, int64_t(std::filesystem::file_size(path)));
        ASSERT_TRUE(p.Picture);
        EXPECT_EQ(p.Picture->Width, c.W);
        EXPECT_EQ(p.Picture->GetColorDepth(), 24);
        ASSERT_TRUE(p.Thumb);
        const TRect r = PreviewDrawRect(c.W, c.H, 116, 116);
        EXPECT_EQ(p.Thumb->Width, r.Right - r.Left);
        EXPECT_EQ(p.Thumb->Height, r.Bottom - r.Top);
    }
}

TEST(FilePreview, TransparentPixelsAreShownOnWhite)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    kvtest::TempDir dir("preview");
    const std::string file = dir.File("clear.png");
    kvtest::Shell("convert -size 4x4 xc:none PNG32:" + kvtest::Quote(file));
    const TFilePreview p = ReadFilePreview(file);
    ASSERT_EQ(p.State, TPreviewState::Shown);
    EXPECT_EQ(kvtest::Get(*p.Picture, 1, 1) & 0xFFFFFF, 0xFFFFFFu);
}

// Every depth is shown as its 24-bit conversion; alpha is drawn onto white.
TEST(FilePreview, FlattenedPicturesAreTheDepthConversion)
{
    for (int depth : {1, 4, 8, 15, 16, 24, 32}) {
        TDIBSurface s;
        s.SetAllowSwap(false);
        s.SetSize(5, 3, depth);
        for (int i = 0; i < (depth <= 8 ? 1 << depth : 0); ++i)
            s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3 + 1), 0};
        s.ApplyColorTable();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                s.SetPixel(x, y, uint32_t(x * 0x1F3D5B + y * 0x7A9 + 0x5A000011u) & (depth == 32 ? 0xFFFFFFFFu : (1u << depth) - 1));
        TDIBSurface expected;
        expected.SetAllowSwap(false);
        expected.AssignSurface(s);
        if (depth != 24)
            expected.ConvertDepth(0, 24, 0, false);
        const auto flat = FlattenOnWhite(s);
        ASSERT_EQ(flat->GetColorDepth(), 24) << depth;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(kvtest::Get(*flat, x, y), kvtest::Get(expected, x, y)) << depth << " " << x << "," << y;
    }
}

TEST(FilePreview, NativeFileTellsItsFrames)
{
    kvtest::TempDir dir("preview");
    TFrameList doc;
    for (int i = 0; i < 3; ++i) {
        TFrame* f = doc.AddFrame(false);
        if (i == 0)
            f->Layers->SetSize(20, 12, 24);
    }
    const std::string file = dir.File("doc.vsk");
    doc.SaveToFile(file);
    TFilePreview p;
    int statusCalls = 0;
    {
        kvtest::TRecordingReports reports;
        p = ReadFilePreview(file);
        for (const std::string& line : reports.Log)
            statusCalls += line.rfind("status ", 0) == 0;
    }
    ASSERT_EQ(p.State, TPreviewState::Shown);
    EXPECT_EQ(p.Facts.Width, 20);
    EXPECT_EQ(p.Facts.Height, 12);
    EXPECT_EQ(p.Facts.BitDepth, 24);
    EXPECT_EQ(p.Facts.Frames, 3);
    // The read belongs to no window: nothing is told to the status line.
    EXPECT_EQ(statusCalls, 0);
}

// An AVI shows its first frame and the stream's frame count; a type of a plug-in shows what
// the plug-in decodes.
TEST(FilePreview, AviAndPlugInTypes)
{
    kvtest::TempDir dir("preview");
    if (kvtest::HaveCommands({"ffmpeg"})) {
        const std::string avi = dir.File("v.avi");
        ASSERT_EQ(kvtest::Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=40x30:rate=10 -frames:v 7 -c:v rawvideo "
                                "-pix_fmt bgr24 " + kvtest::Quote(avi)),
                  "");
        const TFilePreview p = ReadFilePreview(avi, nullptr, 116, 116);
        ASSERT_EQ(p.State, TPreviewState::Shown);
        EXPECT_EQ(p.Facts.Width, 40);
        EXPECT_EQ(p.Facts.Height, 30);
        EXPECT_EQ(p.Facts.BitDepth, 24);
        EXPECT_EQ(p.Facts.Frames, 7);
        ASSERT_TRUE(p.Thumb);
    }
    // A 3 x 2 binary PPM through the example plug-in, its type added to the registry.
    const std::string ppm = dir.File("c.ppm");
    WriteBytes(ppm, std::string("P6\n3 2\n255\n") + std::string("\x10\x20\x30", 3) + std::string(15, '\x7f'));
    kvtest::TempDir plugins("plugins");
    std::filesystem::create_symlink(KORVELLE_PNM_PLUGIN, plugins.File("pnm.spi"));
    SusiePlugIns = std::make_unique<TSusiePlugIn>();
    SusiePlugIns->HelperPath = KORVELLE_PLUGHOST;
    ASSERT_EQ(SusiePlugIns->LoadPlugins(plugins.File("*.spi")), 1);
    FileFilters = std::make_unique<TVaskFileFilterList>();
    AddPlugInFileTypes(*FileFilters, SusiePlugIns->GetFilter());
    const TFilePreview p = ReadFilePreview(ppm, nullptr, 116, 116);
    FileFilters.reset();
    SusiePlugIns.reset();
    ASSERT_EQ(p.State, TPreviewState::Shown);
    EXPECT_EQ(p.Facts.Width, 3);
    EXPECT_EQ(p.Facts.Height, 2);
    EXPECT_EQ(p.Facts.BitDepth, 24);
    EXPECT_EQ(p.Facts.Frames, 1);
    EXPECT_EQ(kvtest::Get(*p.Picture, 0, 0) & 0xFFFFFF, 0x102030u);
    // Without the plug-in the type is unknown.
    EXPECT_EQ(ReadFilePreview(ppm).State, TPreviewState::Damaged);
}

TEST(FilePreview, DamagedMissingTooLargeAndCancelled)
{
    kvtest::TempDir dir("preview");
    // A PNG signature and a header chunk cut short; a GIF of nothing but its header.
    const char cut[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0";
    WriteBytes(dir.File("cut.png"), std::string(cut, sizeof cut - 1));
    WriteBytes(dir.File("empty.gif"), "GIF89a");
    WriteBytes(dir.File("junk.bmp"), "BM this is not a bitmap");
    WriteBytes(dir.File("text.txt"), "hello");
    for (const char* name : {"cut.png", "empty.gif", "junk.bmp", "text.txt"}) {
        const TFilePreview p = ReadFilePreview(dir.File(name));
        EXPECT_EQ(p.State, TPreviewState::Damaged) << name;
        EXPECT_FALSE(p.Picture) << name;
    }
    EXPECT_EQ(ReadFilePreview(dir.File("none.png")).State, TPreviewState::Missing);
    EXPECT_EQ(ReadFilePreview(dir.Path.string()).State, TPreviewState::Missing);

    // A PNG that declares more pixels than a reader takes.
    // 32768 x 32768 pixels, 8-bit RGB (the CRC does not matter: the size is looked at first).
    const uint8_t big[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                           0, 0, 0x80, 0, 0, 0, 0x80, 0, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    WriteBytes(dir.File("huge.png"), std::string(reinterpret_cast<const char*>(big), sizeof big));
    EXPECT_EQ(ReadFilePreview(dir.File("huge.png")).State, TPreviewState::TooLarge);
    // Sides whose product does not fit 64 bits (found by the fuzzer).
    uint8_t wild[sizeof big];
    std::copy(big, big + sizeof big, wild);
    std::fill(wild + 16, wild + 24, 0xDC);
    WriteBytes(dir.File("wild.png"), std::string(reinterpret_cast<const char*>(wild), sizeof wild));
    EXPECT_EQ(ReadFilePreview(dir.File("wild.png")).State, TPreviewState::TooLarge);
    // GIFs above the preview's 4096 x 4096 pixels: a screen of 4097 x 4096, and a screen of
    // 4 x 2 whose image is 4097 x 4096 (found by the fuzzer: the image is rendered whole).
    auto gif = [](int ScreenW, int ScreenH, int ImageW, int ImageH) {
        auto le16 = [](int V) { return std::string{char(V & 0xFF), char(V >> 8)}; };
        return "GIF89a" + le16(ScreenW) + le16(ScreenH) + std::string(3, '\0') + "," + le16(0) + le16(0) +
               le16(ImageW) + le16(ImageH) + std::string("\0\x02\x02\x44\x01\0;", 7);
    };
    WriteBytes(dir.File("wide.gif"), gif(4097, 4096, 4, 2));
    WriteBytes(dir.File("tall.gif"), gif(4, 2, 4097, 4096));
    for (const char* name : {"wide.gif", "tall.gif"}) {
        const TFilePreview p = ReadFilePreview(dir.File(name));
        EXPECT_EQ(p.State, TPreviewState::TooLarge) << name;
        EXPECT_FALSE(p.Picture) << name;
    }
    WriteBytes(dir.File("small.gif"), gif(4, 2, 4, 2));
    EXPECT_EQ(ReadFilePreview(dir.File("small.gif")).State, TPreviewState::Shown);
    // A file above the preview's byte limit (sparse: it takes no disk).
    const std::string sparse = dir.File("sparse.bmp");
    WriteBytes(sparse, "BM");
    std::filesystem::resize_file(sparse, uintmax_t(PreviewMaxFileBytes) + 1);
    EXPECT_EQ(ReadFilePreview(sparse).State, TPreviewState::TooLarge);

    std::atomic<bool> cancel{true};
    WriteBytes(dir.File("ok.bmp"), "BM");
    EXPECT_EQ(ReadFilePreview(dir.File("ok.bmp"), &cancel).State, TPreviewState::Cancelled);
}

TEST(FilePreview, JpegDepthFromTheFrameHeader)
{
    // SOI, an APP0 of 4 bytes, SOF0 with 1 and with 3 components.
    const uint8_t grey[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0};
    const uint8_t colour[] = {0xFF, 0xD8, 0xFF, 0xC2, 0, 17, 8, 0, 16, 0, 16, 3, 1, 0x22, 0};
    EXPECT_EQ(JpegFileDepth(grey, sizeof grey), 8);
    EXPECT_EQ(JpegFileDepth(colour, sizeof colour), 24);
    EXPECT_EQ(JpegFileDepth(grey, 10), 0);
    EXPECT_EQ(JpegFileDepth(colour, 2), 0);
}

TEST(LatestJob, OnlyTheNewestResultIsTaken)
{
    TLatestJob<int> job;
    std::atomic<bool> firstCancelled{false};
    std::atomic<bool> release{false};
    job.Start([&](const std::atomic<bool>& Cancelled) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        firstCancelled = Cancelled.load();
        return 1;
    });
    job.Start([](const std::atomic<bool>&) { return 2; });
    job.Start([](const std::atomic<bool>&) { return 3; });
    EXPECT_TRUE(job.Busy());
    release = true;
    std::optional<int> got;
    for (int i = 0; i < 5000 && job.Busy(); ++i) {
        if (auto r = job.Take())
            got = r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(job.Busy());
    EXPECT_TRUE(firstCancelled);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 3);
}
