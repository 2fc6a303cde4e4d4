// Animated cursors as documents: steps read as frames with their rates and images, the shared
// palette, hot spot and alpha; documents written back with identical frames stored once and the
// rates rounded to even; damaged sequences refused.
#include <gtest/gtest.h>

#include "document/cgs.h"
#include "formats/anidoc.h"
#include "formats/icos.h"
#include "formats/openimage.h"
#include "raster/dibformat.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;

namespace {

// An 8-bit image of W x H whose pixels are (x + y + Seed) mod 4 on a four-colour palette.
void FillImage(TDIBSurface& S, int W, int H, int Seed)
{
    S.SetSize(W, H, 8);
    for (int i = 0; i < 4; ++i)
        S.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i * 60), uint8_t(200 - i * 40), uint8_t(i * 20), 0};
    // The entries are written straight into the table, so they are applied once all four are set
    // and before any pixel is drawn.
    S.ApplyColorTable();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            S.SetPixel(x, y, uint32_t((x + y + Seed) % 4));
}

// Writes an animated cursor of Images images with the given sequence and rates.
void WriteCursor(const std::string& Path, int Images, const std::vector<int32_t>& Sequence,
                 const std::vector<int32_t>& Rates, TPoint HotSpot = {0, 0})
{
    TAniList list;
    for (int i = 0; i < Images; ++i) {
        TAniIcon& icon = *list.AddIcon();
        // Seeding by image number makes up to four images differ at every pixel, so one pixel is
        // enough to tell which image a frame came from.
        FillImage(*icon.Image, 16, 16, i);
        icon.HotSpot = HotSpot;
    }
    list.Sequence = Sequence;
    list.Rates = Rates;
    // Rates count sixtieths of a second. Without a list the header's 10 holds for each step, and
    // 10 x 1000 / 60 truncates to the 166 ms expected of the cursor without rates.
    list.Header.DefaultRate = Rates.empty() ? 10 : uint32_t(Rates[0]);
    list.SaveToFile(Path);
}

// Reads the frame's composite, not a layer, so the value is a palette index as the whole frame
// shows it.
uint32_t PixelOf(TFrame& F, int X, int Y) { return F.Layers->Base->Surface->GetPixel(X, Y); }

}  // namespace

TEST(AniDocument, StepsBecomeFramesWithTheirRates)
{
    kvtest::TempDir dir("anidoc");
    struct TCase {
        const char* Name;
        int Images;
        std::vector<int32_t> Sequence, Rates;
        std::vector<int> ExpectImages;
        std::vector<int32_t> ExpectDelays;
    };
    // Delays are the rates in milliseconds, cut down to whole numbers: 6 gives 100, 12 gives 200
    // and 1 gives 16 (16.67 truncated). ExpectImages holds the image behind each frame, so its
    // length is also the expected frame count.
    const TCase cases[] = {
        {"sequence 0 1 0 1, rates 6 6 12 12", 2, {0, 1, 0, 1}, {6, 6, 12, 12}, {0, 1, 0, 1}, {100, 100, 200, 200}},
        {"no sequence: every image once", 3, {}, {}, {0, 1, 2}, {166, 166, 166}},
        {"one rate of 1", 1, {0}, {1}, {0}, {16}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("c.ani");
        WriteCursor(path, c.Images, c.Sequence, c.Rates, TPoint{3, 5});
        TFrameList doc;
        // Starts as the opposite of what is expected, so the check below passes only if the load
        // itself clears it.
        bool alpha = true;
        TPoint hotSpot{0, 0};
        LoadFromANI(doc, path, alpha, {}, hotSpot);
        ASSERT_EQ(doc.GetCount(), int(c.ExpectImages.size()));
        EXPECT_EQ(doc.GetBpp(), 8);
        EXPECT_TRUE(doc.SyncPal);
        EXPECT_FALSE(alpha);
        EXPECT_EQ(hotSpot.X, 3);
        EXPECT_EQ(hotSpot.Y, 5);
        for (int i = 0; i < doc.GetCount(); ++i) {
            TFrame& f = *doc.GetFrame(i);
            EXPECT_EQ(f.Name, "Frame" + std::to_string(i + 1));
            EXPECT_EQ(f.Delay, c.ExpectDelays[size_t(i)]);
            // Image k's pixel (0, 0) is k mod 4.
            EXPECT_EQ(PixelOf(f, 0, 0), uint32_t(c.ExpectImages[size_t(i)] % 4));
        }
    }
}

TEST(AniDocument, ReadThroughTheFileOpenerWithItsOptions)
{
    kvtest::TempDir dir("anidoc");
    // The sequence runs backwards, so the first frame must show image 1. A reader that ignored the
    // sequence would give 0 for the pixel checked at the end.
    WriteCursor(dir.File("c.ani"), 2, {1, 0}, {4, 8}, TPoint{7, 2});
    TFrameList doc;
    TSaveOption option;
    LoadFromImageFile(doc, dir.File("c.ani"), option, {}, false);
    ASSERT_EQ(doc.GetCount(), 2);
    EXPECT_EQ(option.HotSpotX, 7);
    EXPECT_EQ(option.HotSpotY, 2);
    EXPECT_FALSE(option.IconAlpha);
    EXPECT_EQ(PixelOf(*doc.GetFrame(0), 0, 0), 1u);
}

TEST(AniDocument, DamagedFilesAreRefused)
{
    kvtest::TempDir dir("anidoc");
    const std::string path = dir.File("bad.ani");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The RIFF size of 12 agrees with what follows it (form type, chunk id, chunk length, 4 bytes
    // each), so the fault lies in the anih chunk, which is empty. The literal is split because the
    // A and C of ACON are hex digits and would otherwise be taken into the escape before them.
    const char bytes[] = "RIFF\x0c\x00\x00\x00" "ACONanih\x00\x00\x00\x00";
    // The literal's closing NUL is left off, giving exactly 20 bytes.
    std::fwrite(bytes, 1, sizeof bytes - 1, f);
    std::fclose(f);
    TFrameList doc;
    bool alpha = false;
    TPoint hotSpot{0, 0};
    // Caught by hand because the text of the message is checked as well as the fact of the error.
    try {
        LoadFromANI(doc, path, alpha, {}, hotSpot);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), UnknownFormatText);
    }
    EXPECT_EQ(doc.GetCount(), 0);
}

// Each step is a frame: a few images repeated by many steps stay within what one image read
// may declare, refused before any frame is made.
TEST(AniDocument, StepsAreCountedAgainstTheReaderBudget)
{
    kvtest::TempDir dir("anidoc");
    // The limit outlives this test, so it is kept here and put back at the end. The checks in
    // between are of the EXPECT kind, which carry on after a failure and so still reach that line.
    const int64_t saved = ReaderPixelLimit();
    // Room for 100 frames of 256 pixels, 25600 in all. 100 steps fit exactly and 101 need 25856.
    // The two stored images take only 512, so a count of images instead of steps would let all
    // three cases through.
    SetReaderPixelLimit(16 * 16 * 100);
    struct TCase {
        int Steps;
        bool Opens;
    } cases[] = {{100, true}, {101, false}, {100000, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Steps);
        const std::string path = dir.File("many.ani");
        WriteCursor(path, 2, std::vector<int32_t>(size_t(c.Steps), 1), std::vector<int32_t>(size_t(c.Steps), 6));
        TFrameList doc;
        bool alpha = false;
        TPoint hotSpot{0, 0};
        // Counts the progress calls. Zero after a refusal shows that the steps were counted before
        // work on the frames began.
        int progress = 0;
        if (c.Opens) {
            LoadFromANI(doc, path, alpha, [&](TFrameList*, int, int) { ++progress; }, hotSpot);
            EXPECT_EQ(doc.GetCount(), c.Steps);
        } else {
            EXPECT_THROW(LoadFromANI(doc, path, alpha, [&](TFrameList*, int, int) { ++progress; }, hotSpot),
                         EInvalidGraphic);
            EXPECT_EQ(doc.GetCount(), 0);
            EXPECT_EQ(progress, 0);
        }
    }
    SetReaderPixelLimit(saved);
}

TEST(AniDocument, RatesRoundToTheNearestWithHalvesToEven)
{
    // The rate is the delay x 60 / 1000. 25 ms is 1.5 and goes to 2, 125 ms is 7.5 and goes to 8,
    // 8 ms is 0.48 and goes to 0, 9 ms is 0.54 and goes to 1.
    const struct {
        int64_t Delay;
        int32_t Rate;
    } cases[] = {{25, 2}, {125, 8}, {100, 6}, {0, 0}, {16, 1}, {8, 0}, {9, 1}, {1000, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(AniRateOfDelay(c.Delay), c.Rate) << c.Delay;
    // The way back truncates, yet rate 1 survives the round trip: it becomes 16 ms, which is 0.96
    // and rounds to 1 again.
    EXPECT_EQ(AniDelayOfRate(6), 100);
    EXPECT_EQ(AniDelayOfRate(1), 16);
}

TEST(AniDocument, WrittenIdenticalFramesShareOneImage)
{
    kvtest::TempDir dir("anidoc");
    WriteCursor(dir.File("in.ani"), 3, {0, 1, 0, 2}, {6, 6, 12, 12});
    TFrameList doc;
    bool alpha = false;
    TPoint hotSpot{0, 0};
    LoadFromANI(doc, dir.File("in.ani"), alpha, {}, hotSpot);
    ASSERT_EQ(doc.GetCount(), 4);
    // 25 ms becomes rate 2, so the last rate must come from the document and not from the cursor
    // that was read.
    doc.GetFrame(3)->Delay = 25;
    SaveToANI(doc, dir.File("out.ani"), false, TPoint{4, 1});
    TAniList back;
    back.LoadFromFile(dir.File("out.ani"));
    // Four frames give three images, numbered in order of first use. Frames 0 and 2 share one
    // although their delays are 100 and 200 ms, so sameness depends on the picture and not on the
    // timing.
    EXPECT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.Sequence, (std::vector<int32_t>{0, 1, 0, 2}));
    EXPECT_EQ(back.Rates, (std::vector<int32_t>{6, 6, 12, 2}));
    EXPECT_EQ(back.GetItem(0)->HotSpot.X, 4);
    EXPECT_EQ(back.GetItem(0)->HotSpot.Y, 1);
    // And read again: the same frames.
    TFrameList again;
    LoadFromANI(again, dir.File("out.ani"), alpha, {}, hotSpot);
    ASSERT_EQ(again.GetCount(), 4);
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(PixelOf(*again.GetFrame(i), x, y), PixelOf(*doc.GetFrame(i), x, y)) << i;
}

TEST(AniDocument, AlphaAndTransparencyAreWritten)
{
    kvtest::TempDir dir("anidoc");
    WriteCursor(dir.File("in.ani"), 2, {}, {});
    TFrameList doc;
    bool alpha = false;
    TPoint hotSpot{0, 0};
    LoadFromANI(doc, dir.File("in.ani"), alpha, {}, hotSpot);
    ASSERT_EQ(doc.GetCount(), 2);
    // Frame 0 shows image 0, whose pixel (0, 0) has index 0 and pixel (1, 0) index 1. The first
    // must come back transparent and the second opaque.
    doc.GetFrame(0)->TransColor = 0;
    for (bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha ? "alpha" : "mask");
        SaveToANI(doc, dir.File("out.ani"), withAlpha, TPoint{0, 0});
        TFrameList back;
        // Set to the wrong answer first, so that the load has to supply the right one.
        bool backAlpha = !withAlpha;
        LoadFromANI(back, dir.File("out.ani"), backAlpha, {}, hotSpot);
        ASSERT_EQ(back.GetCount(), 2);
        EXPECT_EQ(backAlpha, withAlpha);
        // Frame 0's pixels of index 0 are transparent, by alpha or by the mask's colour.
        TFrame& f = *back.GetFrame(0);
        auto* layer = static_cast<TFastLayer*>(f.Layers->GetLayer(0));
        if (withAlpha) {
            ASSERT_TRUE(layer->Surface->HasAlphaPlane());
            EXPECT_EQ(layer->Surface->GetAlphaPlane()->GetPixel(0, 0), 0u);
            EXPECT_EQ(layer->Surface->GetAlphaPlane()->GetPixel(1, 0), 255u);
        } else {
            // Checked before the casts below, where a negative value would turn into a huge index.
            // The colour is taken from the frame that was read, so the test does not depend on
            // which index marks transparency.
            ASSERT_GE(f.TransColor, 0);
            EXPECT_EQ(layer->Surface->GetPixel(0, 0), uint32_t(f.TransColor));
            EXPECT_NE(layer->Surface->GetPixel(1, 0), uint32_t(f.TransColor));
        }
    }
}

TEST(AniDocument, RastertoolWritesACursorThatOpensAgain)
{
    kvtest::TempDir dir("anidoc");
    // Rates 3, 6 and 9 are exactly 50, 100 and 150 ms, so they pass through the intermediate
    // document and come back unchanged.
    WriteCursor(dir.File("in.ani"), 2, {0, 1, 1}, {3, 6, 9}, TPoint{2, 2});
    const std::string rt = KORVELLE_RASTERTOOL;
    EXPECT_EQ(kvtest::Shell(rt + " open " + kvtest::Quote(dir.File("in.ani")) + " " + kvtest::Quote(dir.File("d.vsk"))),
              "frames 3 16x16 8 bits\nhot spot 2 2");
    EXPECT_EQ(kvtest::Shell(rt + " save " + kvtest::Quote(dir.File("d.vsk")) + " " + kvtest::Quote(dir.File("o.ani")) +
                            " --hotspot 1 3"),
              "saved");
    TAniList back;
    back.LoadFromFile(dir.File("o.ani"));
    // Steps 1 and 2 show the same image, so three frames are stored as two images. The hot spot is
    // the one given on the command line, not the 2 2 of the input.
    EXPECT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.Sequence, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(back.Rates, (std::vector<int32_t>{3, 6, 9}));
    EXPECT_EQ(back.GetItem(1)->HotSpot.Y, 3);
}
