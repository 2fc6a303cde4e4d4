// The PNG read on a worker at the start: the window's open takes it and shows what a read at
// the open shows; a file changed since, another name or placement, a damaged file or another
// type leave the open to read the file itself, errors as they always were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "document/cgs.h"
#include "formats/earlypng.h"
#include "formats/gldpng.h"
#include "formats/openimage.h"
#include "formats/surfacefile.h"
#include "tests/formats/png_fixtures.h"
#include "tests/formats/surface_fixtures.h"

using namespace kv;

namespace {

void WritePng(const std::string& Path, int W, int H, int Depth, int Seed, bool Alpha)
{
    TDIBSurface s;
    kvtest::FillPattern(s, W, H, Depth, Seed);
    if (Alpha) {
        s.CreateAlphaPlane();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                s.GetAlphaPlane()->SetPixel(x, y, uint32_t((x * 29 + y * 13) & 0xFF));
    }
    TGLDPNG png;
    const auto alpha = AssignToPNG(s, png, NoPixelValue, nullptr, -1);
    png.SaveToFile(Path);
}

// What an open of the file shows: its frame's size, depth, colours, alpha and transparent
// colour and the options read, or the error raised.
std::string Outcome(const std::string& Path)
{
    std::ostringstream out;
    try {
        TFrameList doc;
        TSaveOption option;
        LoadFromImageFile(doc, Path, option, {}, false);
        if (doc.GetCount() == 0)
            return "no frames";
        const TFrame& f = *doc.GetFrame(0);
        const auto& layer = *static_cast<const TFastLayer*>(f.Layers->GetLayer(0));
        const TDIBSurface& s = *layer.Surface;
        out << s.Width << "x" << s.Height << "x" << s.GetColorDepth() << " key " << f.TransColor << " alpha "
            << layer.AlphaOn << " pngalpha " << option.PngAlpha << " colours";
        for (const uint32_t c : kvtest::SurfaceColors(s))
            out << ' ' << c;
        out << " alphas";
        for (const uint8_t a : kvtest::AlphaBytes(s))
            out << ' ' << int(a);
    } catch (const std::exception& e) {
        out << "error " << e.what();
    }
    return out.str();
}

}  // namespace

TEST(EarlyPngRead, TheOpenTakesTheReadAndShowsWhatAReadAtTheOpenShows)
{
    kvtest::TempDir dir("earlypng");
    struct TCase {
        const char* Name;
        int Depth;
        bool Alpha;
    };
    for (const TCase& c : {TCase{"rgb", 24, false}, TCase{"rgba", 24, true}, TCase{"indexed", 8, false},
                           TCase{"grey4", 4, false}}) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(std::string(c.Name) + ".png");
        WritePng(path, 37, 11, c.Depth, 5, c.Alpha);
        const std::string atOpen = Outcome(path);
        ASSERT_EQ(atOpen.rfind("37x11x", 0), 0u) << atOpen;

        BeginEarlyPngRead(path);
        EXPECT_EQ(Outcome(path), atOpen);
        // The open took the read: nothing is left for a second one.
        EXPECT_EQ(TakeEarlyPngRead(path, ReadLayerAllowSwap), nullptr);

        BeginEarlyPngRead(path);
        const std::unique_ptr<TGLDPNG> taken = TakeEarlyPngRead(path, ReadLayerAllowSwap);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->GetWidth(), 37);
        EXPECT_EQ(taken->GetHeight(), 11);
    }
}

TEST(EarlyPngRead, WhereTheReadIsNotTheFileTheOpenReadsItself)
{
    kvtest::TempDir dir("earlypng");
    const std::string path = dir.File("a.png");
    const std::string other = dir.File("b.png");
    WritePng(path, 20, 9, 24, 1, false);
    WritePng(other, 20, 9, 24, 2, false);

    // Rewritten after the read began: the open shows the new pixels.
    BeginEarlyPngRead(path);
    WritePng(path, 23, 9, 24, 3, false);
    const std::string rewritten = Outcome(path);
    ASSERT_EQ(rewritten.rfind("23x9x24", 0), 0u) << rewritten;
    DropEarlyPngRead();
    EXPECT_EQ(Outcome(path), rewritten);

    // Another file's open, or another placement of the store, does not take it; the read stays
    // for its own file.
    BeginEarlyPngRead(path);
    EXPECT_NE(Outcome(other), rewritten);
    EXPECT_EQ(TakeEarlyPngRead(path, !ReadLayerAllowSwap), nullptr);
    EXPECT_NE(TakeEarlyPngRead(path, ReadLayerAllowSwap), nullptr);

    // A file whose content is no PNG is not read early.
    const std::string bmp = dir.File("c.png");
    TDIBSurface s;
    kvtest::FillPattern(s, 8, 8, 24);
    SaveSurfaceFile(s, dir.File("c.bmp"));
    std::filesystem::rename(dir.File("c.bmp"), bmp);
    BeginEarlyPngRead(bmp);
    EXPECT_EQ(TakeEarlyPngRead(bmp, ReadLayerAllowSwap), nullptr);

    // Nor is a pipe, which would keep the start waiting for a writer.
    const std::string pipe = dir.File("pipe.png");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    BeginEarlyPngRead(pipe);
    EXPECT_EQ(TakeEarlyPngRead(pipe, ReadLayerAllowSwap), nullptr);

    // Begun again, an earlier read not taken is dropped.
    BeginEarlyPngRead(path);
    BeginEarlyPngRead(other);
    EXPECT_EQ(TakeEarlyPngRead(path, ReadLayerAllowSwap), nullptr);
    EXPECT_NE(TakeEarlyPngRead(other, ReadLayerAllowSwap), nullptr);
}

TEST(EarlyPngRead, ADamagedFileShowsWhatAReadAtTheOpenShows)
{
    kvtest::TempDir dir("earlypng");
    const std::string good = dir.File("good.png");
    WritePng(good, 30, 30, 24, 4, false);
    const kvtest::Bytes bytes = kvtest::ReadFile(good);
    const kvtest::Bytes signatureOnly(bytes.begin(), bytes.begin() + 8);
    kvtest::Bytes zeroWidth = bytes;
    for (size_t i = 16; i < 20; ++i)
        zeroWidth.at(i) = 0;  // the header's width
    const kvtest::Bytes cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
    struct TCase {
        const char* Name;
        kvtest::Bytes Data;
        bool Fails;  // the read raises: the open shows an error or no frames
    };
    for (const TCase& c : {TCase{"signature only", signatureOnly, true}, TCase{"zero width", zeroWidth, true},
                           TCase{"cut in the pixels", cut, false}}) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("bad.png");
        kvtest::WriteFile(path, c.Data);
        const std::string atOpen = Outcome(path);
        if (c.Fails) {
            EXPECT_EQ(atOpen.rfind("30x30", 0), std::string::npos) << atOpen.substr(0, 80);
        }
        BeginEarlyPngRead(path);
        EXPECT_EQ(Outcome(path), atOpen);
        EXPECT_EQ(TakeEarlyPngRead(path, ReadLayerAllowSwap), nullptr);
    }
}
