// GIF files as documents: frames composed as ImageMagick's -coalesce shows them (every disposal,
// local tables, transparency), the retry at more bits when the colours do not fit, the save
// options read from the file, damaged files; and documents written as GIF, read back by
// ImageMagick and gifsicle (delays, disposals, loop count, comment, optimisation, quantising of
// deep frames).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "formats/gifdoc.h"
#include "formats/gifimage.h"
#include "formats/openimage.h"
#include "services/kvmodules.h"
#include "tests/formats/gifanim_fixtures.h"
#include "tests/raster/command_fixtures.h"
#include "tests/msgbox_recorder.h"

using namespace kv;
using kvtest::Quote;
using kvtest::RunCommand;
using kvtest::Shell;

namespace {

// convert decodes and makes images, identify prints delays and disposals, and compare measures
// PSNR. The tests that need them skip when this returns false, so a machine without ImageMagick
// reports skips and not failures.
bool HaveMagick() { return kvtest::HaveCommands({"convert", "identify", "compare"}); }

// ImageMagick's coalesced frames of a file: 0xAARRGGBB per pixel, top row first.
std::vector<std::vector<uint32_t>> MagickFrames(const std::string& Path, int W, int H)
{
    // The rgba: output has no header and no marks between frames: it is W * H * 4 bytes per frame,
    // one frame after another. The size passed in must therefore be the file's screen size, or the
    // pixels are cut at the wrong places.
    const std::string raw = RunCommand("convert " + Quote(Path) + " -coalesce -depth 8 rgba:-");
    std::vector<std::vector<uint32_t>> frames;
    const size_t frameBytes = size_t(W) * H * 4;
    // The test for a zero frame size keeps the loop from running for ever on an empty document. A
    // tail shorter than a frame is dropped, so truncated output shows up as a wrong frame count in
    // the caller.
    for (size_t at = 0; frameBytes > 0 && at + frameBytes <= raw.size(); at += frameBytes) {
        std::vector<uint32_t> f;
        // Each char goes through uint8_t first, because char may be signed: a byte 0xFF widened
        // directly would become 0xFFFFFFFF and overwrite the other channels. The bytes arrive as
        // R, G, B, A and are packed with alpha on top.
        for (size_t i = at; i < at + frameBytes; i += 4)
            f.push_back(uint32_t(uint8_t(raw[i + 3])) << 24 | uint32_t(uint8_t(raw[i])) << 16 |
                        uint32_t(uint8_t(raw[i + 1])) << 8 | uint8_t(raw[i + 2]));
        frames.push_back(std::move(f));
    }
    return frames;
}

// A document frame as the same 0xAARRGGBB pixels: alpha 0 where the pixel is the frame's
// transparent colour.
std::vector<uint32_t> FramePixels(TFrame& F)
{
    // The pixels come from the composite, not from a layer. Code that changes a layer's surface
    // must rebuild the composite before it compares frames through this function.
    TDIBSurface& s = *F.Layers->Base->Surface;
    std::vector<uint32_t> out;
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x) {
            const uint32_t v = s.GetPixel(x, y);
            uint8_t r = 0, g = 0, b = 0;
            s.PixelToRGB(v, r, g, b);
            // Transparency is decided on the raw pixel value, not on its colour, so two palette
            // entries of the same colour stay distinct. A negative TransColor means no transparent
            // colour and has to be ruled out before the cast, which would turn it into a huge
            // unsigned value.
            const bool clear = F.TransColor >= 0 && v == uint32_t(F.TransColor);
            out.push_back((clear ? 0u : 0xFF000000u) | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        }
    return out;
}

// Every frame equals ImageMagick's: the same transparency, and the same colour where opaque.
void ExpectFramesAsMagick(TFrameList& Doc, const std::string& Path)
{
    // The document's own width and height are used to slice ImageMagick's output, so a document of
    // the wrong size fails here as well.
    const auto magick = MagickFrames(Path, Doc.GetWidth(), Doc.GetHeight());
    // The later indexing by frame relies on equal counts. A failed ASSERT leaves this helper only;
    // the test that called it carries on.
    ASSERT_EQ(int(magick.size()), Doc.GetCount());
    for (int i = 0; i < Doc.GetCount(); ++i) {
        const std::vector<uint32_t> ours = FramePixels(*Doc.GetFrame(i));
        int differ = 0, first = -1;
        for (size_t p = 0; p < ours.size(); ++p) {
            // Colour under a transparent pixel is not compared, since the two sides may keep
            // different values there. A pixel counts as different when just one side is clear, or
            // when both are opaque with different colours.
            const bool clearOurs = (ours[p] >> 24) == 0, clearTheirs = (magick[size_t(i)][p] >> 24) == 0;
            if (clearOurs != clearTheirs || (!clearOurs && ours[p] != magick[size_t(i)][p])) {
                ++differ;
                if (first < 0)
                    first = int(p);
            }
        }
        // One expectation per frame, with the number of wrong pixels and the first of them, keeps
        // the report short. The position is y * width + x, so pixel 27 on the 12-wide screen is x
        // 3, y 2.
        EXPECT_EQ(differ, 0) << "frame " << i << ", first at pixel " << first;
    }
}

// Gives repeatable indices below Colors, which must be from 1 to 256 to fit a byte. The row number
// adds 3 per line, so rows are not plain continuations of each other. With W 4, Colors 4 and Seed
// 0 the first row is 0, 3, 2, 1 and the second begins with (28 + 3) % 4 = 3.
std::vector<uint8_t> Pattern(int W, int H, int Colors, int Seed)
{
    std::vector<uint8_t> p(size_t(W) * H);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t((i * 7 + size_t(Seed) * 13 + i / size_t(W) * 3) % size_t(Colors));
    return p;
}

void SaveGif(TGIFImage& Image, const std::string& Path) { Image.SaveToFile(Path); }

// An animation of frames on a 12 x 9 screen: a full first frame, then smaller frames at
// assorted places with the given disposals, each with a transparent index; local tables
// (the colours in another order per frame) when Local.
void BuildDisposals(TGIFImage& Image, bool Local, const std::vector<int>& Disposals)
{
    // Six colours need 3 bits, a depth that the documents here do not have, so the loaded document
    // is expected at 4 bits.
    const int colors = 6;
    gifanim::SetScreen(Image, 12, 9, Local ? 0 : colors);
    struct TPlace {
        int L, T, W, H;
    };
    // Every rectangle lies inside the 12 x 9 screen, and the last two reach its right or bottom
    // edge. They overlap, so what a disposal leaves behind or takes away can be seen through the
    // frames that follow.
    const TPlace places[] = {{0, 0, 12, 9}, {2, 1, 5, 4}, {4, 3, 6, 5}, {1, 1, 4, 4}, {6, 0, 6, 9}, {0, 5, 12, 4}};
    for (size_t n = 0; n < Disposals.size(); ++n) {
        const TPlace& p = places[n % 6];
        TGIFSubImage& f = gifanim::AddFrame(Image, p.L, p.T, p.W, p.H, Pattern(p.W, p.H, colors, int(n)));
        if (Local)
            for (int i = 0; i < colors; ++i) {
                // Odd frames hold the same six colours in reverse order: index 0 of frame 1 is the
                // colour of index 5 of frame 0. Copying indices between frames without matching
                // colours would show wrong pixels, yet the six colours together still fit 4 bits.
                const int k = n % 2 ? colors - 1 - i : i;
                f.ColorMap.AppendColor(MakeGIFColor(uint8_t(k * 40), uint8_t(255 - k * 30), uint8_t(k * 17)));
            }
        gifanim::Control(f).SetDisposalMethod(Disposals[n]);
        // A different delay for each frame, in hundredths of a second, shows up frames that are
        // swapped or dropped. The document counts in milliseconds, so frame 0 is expected to read
        // as 10 and frame 1 as 20.
        gifanim::Control(f).SetDelayTime(int(n) + 1);
        // The first frame stays opaque and covers the whole screen. Holes can then come only from
        // later disposals, and the transparent pixels of later frames have something beneath them
        // to show.
        if (n > 0)
            gifanim::SetTransparent(f, int(n % size_t(colors)));
    }
}

struct TDisposalCase {
    const char* Name;
    bool Local;
    std::vector<int> Disposals;
};

}  // namespace

TEST(GifDocument, FramesAreComposedAsImageMagickCoalescesThem)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    // The disposal numbers are those of the GIF format: 0 unspecified, 1 leave, 2 restore to
    // background, 3 restore to previous. The case previous has two 3s in a row, where the second
    // must go back to the same picture as the first. The mixed cases put a 2 directly before a 3,
    // so the restored picture itself contains cleared pixels.
    const TDisposalCase cases[] = {
        {"leave", false, {1, 1, 1, 1}},
        {"none", false, {0, 0, 0, 0}},
        {"background", false, {1, 2, 2, 1, 2}},
        {"previous", false, {1, 3, 3, 1, 3, 0}},
        {"mixed", false, {0, 2, 3, 1, 3, 2}},
        {"mixed, local tables", true, {0, 2, 3, 1, 3, 2}},
        {"leave, local tables", true, {1, 1, 1, 1, 1}},
    };
    kvtest::TempDir dir("gifdoc");
    for (const TDisposalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        BuildDisposals(image, c.Local, c.Disposals);
        const std::string path = dir.File("anim.gif");
        SaveGif(image, path);
        TFrameList doc;
        TSaveOption option;
        LoadFromGIF(doc, path, option, {});
        ASSERT_EQ(doc.GetCount(), int(c.Disposals.size()));
        EXPECT_EQ(doc.GetBpp(), 4);
        for (int i = 0; i < doc.GetCount(); ++i) {
            EXPECT_EQ(doc.GetFrame(i)->Disposal, c.Disposals[size_t(i)]);
            EXPECT_EQ(doc.GetFrame(i)->Delay, (i + 1) * 10);
            EXPECT_EQ(doc.GetFrame(i)->Name, "Frame" + std::to_string(i + 1));
        }
        // Only the cases with local tables have a stated expectation here: frames whose tables
        // differ may not be marked as sharing one palette.
        if (c.Local) {
            EXPECT_FALSE(doc.SyncPal);
        }
        EXPECT_FALSE(doc.LoadDamaged);
        ExpectFramesAsMagick(doc, path);
    }
}

TEST(GifDocument, ColoursBeyondThePaletteRetryAtMoreBits)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    kvtest::TempDir dir("gifdoc");
    struct TCase {
        const char* Name;
        int Colors;       // of each frame's local table
        int Side;         // of the screen; the second frame covers its top-left quarter
        int ExpectedBpp;  // after the retry
    };
    // Each case has twice as many distinct colours as one table: 4 do not fit 1 bit, 32 do not fit
    // 4 bits, and 512 do not fit 8 bits. The expected depth is the next one that holds them.
    const TCase cases[] = {
        {"two 2-colour tables: 1 bit, then 4", 2, 8, 4},
        {"two 16-colour tables: 4 bits, then 8", 16, 16, 8},
        {"two 256-colour tables over 512 colours: 8 bits, then 24", 256, 32, 24},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        gifanim::SetScreen(image, c.Side, c.Side, 0);
        for (int n = 0; n < 2; ++n) {
            const int side = n == 0 ? c.Side : c.Side / 2;
            TGIFSubImage& f = gifanim::AddFrame(image, 0, 0, side, side, Pattern(side, side, c.Colors, n));
            // The two tables have no colour in common. Frame 0 keeps blue at 7, and frame 1 would
            // reach blue 7 only at i = 248 with green 248, while frame 0 has green 246 where its
            // red is 9.
            for (int i = 0; i < c.Colors; ++i)
                f.ColorMap.AppendColor(n == 0 ? MakeGIFColor(uint8_t(i), uint8_t(255 - i), 7)
                                              : MakeGIFColor(9, uint8_t(i), uint8_t(255 - i)));
            // With disposal 1 the first frame stays visible around the second, which covers a
            // quarter of the screen. The second picture therefore needs colours of both tables at
            // once, and that is what forces the retry.
            gifanim::Control(f).SetDisposalMethod(1);
        }
        const std::string path = dir.File("colours.gif");
        SaveGif(image, path);
        TFrameList doc;
        TSaveOption option;
        LoadFromGIF(doc, path, option, {});
        ASSERT_EQ(doc.GetCount(), 2);
        EXPECT_EQ(doc.GetBpp(), c.ExpectedBpp);
        ExpectFramesAsMagick(doc, path);
    }
}

TEST(GifDocument, SmallFrameKeepsThePreviousTransparencyItDoesNotUse)
{
    // Frame 0 has transparent index 0; frame 1 is smaller, has no transparency and does not
    // use index 0: its uncovered screen stays transparent, so its transparent colour is 0.
    TGIFImage image;
    gifanim::SetScreen(image, 8, 6, 4);
    // With seed 0 the pattern starts with index 0, so the top-left pixel is transparent. It lies
    // outside the second frame and is looked at again below.
    TGIFSubImage& f0 = gifanim::AddFrame(image, 0, 0, 8, 6, Pattern(8, 6, 4, 0));
    gifanim::SetTransparent(f0, 0);
    gifanim::Control(f0).SetDisposalMethod(1);
    // All six pixels are index 2, which leaves index 0 unused by this frame. That is the condition
    // for carrying the earlier transparent index over: no opaque pixel of the frame can be
    // mistaken for a clear one.
    gifanim::AddFrame(image, 2, 2, 3, 2, std::vector<uint8_t>(6, 2));
    kvtest::TempDir dir("gifdoc");
    SaveGif(image, dir.File("small.gif"));
    TFrameList doc;
    TSaveOption option;
    LoadFromGIF(doc, dir.File("small.gif"), option, {});
    ASSERT_EQ(doc.GetCount(), 2);
    EXPECT_EQ(doc.GetFrame(0)->TransColor, 0);
    EXPECT_EQ(doc.GetFrame(1)->TransColor, 0);
    // The pixels that were transparent are still index 0; the frame's own are index 2.
    TDIBSurface& s = *doc.GetFrame(1)->Layers->Base->Surface;
    EXPECT_EQ(s.GetPixel(0, 0), 0u);
    EXPECT_EQ(s.GetPixel(2, 2), 2u);
}

// Loads files with known loop, comment and interlace settings into a record that already holds
// other values. Each field must end up as the file says, also where the file has no such
// extension.
TEST(GifDocument, SaveOptionsComeFromTheFile)
{
    kvtest::TempDir dir("gifdoc");
    struct TCase {
        const char* Name;
        bool Loop;
        int LoopCount;
        std::vector<std::string> Comment;
        bool Interlaced;
        std::string ExpectedComment;
    };
    // Every comment line is returned with CR LF after it, the last one included. A loop count of 0
    // means for ever when the extension is present; without the extension the count is 0 as well,
    // so GifLoop is what tells the two apart.
    const TCase cases[] = {
        {"loop 5, two comment lines, interlaced", true, 5, {"two", "lines"}, true, "two\r\nlines\r\n"},
        {"loop for ever", true, 0, {}, false, ""},
        {"no loop extension", false, 0, {"c"}, false, "c\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        gifanim::SetScreen(image, 4, 4, 2);
        for (int n = 0; n < 2; ++n) {
            TGIFSubImage& f = gifanim::AddFrame(image, 0, 0, 4, 4, Pattern(4, 4, 2, n));
            // Only the first of the two frames is interlaced, and that is enough for the option to
            // be set.
            f.SetInterlaceFlag(c.Interlaced && n == 0);
            if (n == 0 && c.Loop) {
                // The extension is built with a pointer to its frame and then handed over to that
                // frame's list, which owns it from there on. The loop extension goes on the first
                // frame.
                auto loop = std::make_unique<TGIFAppExtNSLoop>(&f);
                loop->Loops = uint16_t(c.LoopCount);
                f.Extensions.Append(std::move(loop));
            }
            if (n == 0 && !c.Comment.empty()) {
                auto comment = std::make_unique<TGIFCommentExtension>(&f);
                comment->Text = c.Comment;
                f.Extensions.Append(std::move(comment));
            }
        }
        SaveGif(image, dir.File("options.gif"));
        TFrameList doc;
        TSaveOption option;
        option.GifLoop = true;  // what a record held before is replaced
        option.GifLoopCount = 9;
        option.GifComment = "old";
        LoadFromGIF(doc, dir.File("options.gif"), option, {});
        ASSERT_EQ(doc.GetCount(), 2);
        EXPECT_EQ(option.GifLoop, c.Loop);
        EXPECT_EQ(option.GifLoopCount, c.LoopCount);
        EXPECT_EQ(option.GifComment, c.ExpectedComment);
        EXPECT_EQ(option.GifInterlaced, c.Interlaced);
    }
}

TEST(GifDocument, DamagedFileKeepsTheFramesReadAndIsMarked)
{
    TGIFImage image;
    BuildDisposals(image, false, {1, 1, 1, 1});
    kvtest::TempDir dir("gifdoc");
    const std::string whole = dir.File("whole.gif");
    SaveGif(image, whole);
    std::ifstream in(whole, std::ios::binary);
    // The extra parentheses around the first argument matter: without them the line would declare
    // a function instead of reading the file.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kvtest::TRecordingBoxes boxes;
    struct TCase {
        const char* Name;
        size_t Keep;  // bytes of the file kept
        bool AnyFrames;
    };
    // The third frame's graphic control extension ("!" 0xF9) is where the file breaks off.
    size_t third = 0;
    // Each pass starts one byte after the previous hit, so three passes reach the third extension.
    // Starting at byte 1 loses nothing, because the file begins with its signature.
    for (int n = 0; n < 3; ++n)
        third = bytes.find("\x21\xF9", third + 1);
    ASSERT_NE(third, std::string::npos);
    // Keeping 3 bytes past the match retains the introducer, the label and the block size, but
    // none of the data. Byte 20 lies inside the global table, which starts at byte 13 and takes 24
    // bytes for six colours padded to eight. A Keep of 0 selects the nonsense text instead.
    const TCase cases[] = {
        {"cut inside the third frame's extension", third + 3, true},
        {"cut after the header", 20, false},
        {"not a GIF", 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The recorder lives across the cases, so the texts of the case before have to go first.
        boxes.Clear();
        const std::string path = dir.File("cut.gif");
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before it is loaded. The nonsense text begins with a valid signature, which
        // means that checking the first six bytes would not be enough to refuse it.
        std::ofstream(path, std::ios::binary) << (c.Keep ? bytes.substr(0, c.Keep) : std::string("GIF89a nonsense"));
        TFrameList doc;
        TSaveOption option;
        LoadFromGIF(doc, path, option, {});
        if (c.AnyFrames) {
            // The frames before the cut, and at most the broken frame's remains.
            EXPECT_GE(doc.GetCount(), 2);
            EXPECT_LE(doc.GetCount(), 3);
            EXPECT_TRUE(doc.LoadDamaged);
            // Exactly one message is expected, and only when some frames were kept. With no frames
            // the load shows nothing, and the caller learns of the failure from the empty
            // document.
            EXPECT_EQ(boxes.Texts, std::vector<std::string>{NativeMessage("FileBroken")});
        } else {
            EXPECT_EQ(doc.GetCount(), 0);
            EXPECT_TRUE(boxes.Texts.empty());
        }
    }
}

// A small file of tiny frames on a large screen: each frame costs the whole screen, so the
// frames stop at what the file's size allows.
TEST(GifDocument, ASmallFileHoldsAtMostWhatItsSizeAllows)
{
    TGIFImage image;
    gifanim::SetScreen(image, 2000, 2000, 256);
    for (int n = 0; n < 40; ++n)
        gifanim::AddFrame(image, n, n, 1, 1, Pattern(1, 1, 256, n));
    kvtest::TempDir dir("gifdoc");
    SaveGif(image, dir.File("tiny.gif"));
    const int64_t fileBytes = int64_t(std::filesystem::file_size(dir.File("tiny.gif")));
    // Makes sure that the allowance earned by the file's own size stays below the floor set next,
    // so that the floor decides how many frames fit.
    ASSERT_LT(fileBytes * GIFDocumentBytesPerFileByte, 40000000);
    // The floor is a global that later tests use too. It is put back straight after the load and
    // before the expectations.
    const int64_t saved = GIFDocumentFloorBytes;
    // One frame costs 2000 * 2000 bytes for its layer and as much again for its composite,
    // 8,000,000 in all. 40,000,000 / 8,000,000 gives the five frames expected out of forty.
    GIFDocumentFloorBytes = 40000000;  // five frames of 2000 x 2000 at 8 bits, layer and composite
    TFrameList doc;
    TSaveOption option;
    LoadFromGIF(doc, dir.File("tiny.gif"), option, {});
    GIFDocumentFloorBytes = saved;
    EXPECT_EQ(doc.GetBpp(), 8);
    EXPECT_EQ(doc.GetCount(), 5);
    EXPECT_TRUE(doc.LoadDamaged);

    // A file of a few kilobytes never takes a gigabyte; a few hundred frames of 1000 x 1000
    // at 8 bits fit whatever the file's size; a large file may take more.
    EXPECT_LE(GIFDocumentBudget(4096), int64_t(1) << 30);
    // Checks the other end of the range: 300 frames at 2 * 1,000,000 bytes make 600,000,000 bytes,
    // allowed even to a file of 100 bytes.
    EXPECT_GE(GIFDocumentBudget(100), 300 * 2 * int64_t(1000 * 1000));
    // For a file of 1 MiB, 16 GiB comes to 16384 bytes per file byte, unless the overall budget is
    // lower and caps it.
    EXPECT_EQ(GIFDocumentBudget(int64_t(1) << 20), std::min<int64_t>(GIFDocumentByteBudget, int64_t(16) << 30));
}

TEST(GifDocument, FramesBeyondTheMemoryBudgetAreNotRead)
{
    // A full 200 x 200 frame, then three 2 x 2 frames: each document frame is a whole screen.
    TGIFImage image;
    gifanim::SetScreen(image, 200, 200, 6);
    gifanim::AddFrame(image, 0, 0, 200, 200, Pattern(200, 200, 6, 0));
    for (int n = 1; n < 4; ++n)
        gifanim::AddFrame(image, n, n, 2, 2, Pattern(2, 2, 6, n));
    kvtest::TempDir dir("gifdoc");
    SaveGif(image, dir.File("a.gif"));
    const int64_t saved = GIFDocumentByteBudget;
    // A row of 200 pixels at 4 bits takes 100 bytes, so a surface takes 20,000 and a frame with
    // layer and composite 40,000. The budget of 80,000 ends exactly with the second frame, and the
    // third is refused although it brings just four pixels.
    GIFDocumentByteBudget = 2 * 2 * DIBWidthBytes(200, 4) * 200;  // two frames' layers and composites
    TFrameList doc;
    TSaveOption option;
    LoadFromGIF(doc, dir.File("a.gif"), option, {});
    GIFDocumentByteBudget = saved;
    EXPECT_EQ(doc.GetCount(), 2);
    EXPECT_TRUE(doc.LoadDamaged);
}

// ---- Writing ----------------------------------------------------------------------------------

namespace {

// A document of Frames frames of W x H at Bpp with a shared palette, pixels a pattern per frame.
void MakeDocument(TFrameList& Doc, int Frames, int W, int H, int Bpp)
{
    for (int i = 0; i < Frames; ++i) {
        TFrame& f = *Doc.AddFrame(false);
        f.Name = "Frame" + std::to_string(i + 1);
        // Size and palette are set on the first frame alone. The later frames get pixels over the
        // same W x H without a SetSize of their own, so the first one must be set up before they
        // are added.
        if (i == 0) {
            f.Layers->SetSize(W, H, Bpp);
            if (Bpp <= 8) {
                TDIBSurface& base = *f.Layers->Base->Surface;
                // TRGBQuad is in the order blue, green, red. All 256 colours differ, since 255 - k
                // already does, so a wrong index always shows as a wrong colour.
                for (int k = 0; k < 256; ++k)
                    base.ColorTable[size_t(k)] = TRGBQuad{uint8_t(k * 3), uint8_t(255 - k), uint8_t(k * 5), 0};
                base.ApplyColorTable();
                f.Layers->SyncLayerPalettes();
            }
        }
        // The cast is valid only while layer 0 is a TFastLayer, which holds for the documents
        // built here.
        TDIBSurface& s = *static_cast<TFastLayer*>(f.Layers->GetLayer(0))->Surface;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Each frame shifts the pattern by 11, so neighbouring frames differ; at 1 bit it
                // is a checkerboard that flips from frame to frame. For deep frames the odd
                // multiplier spreads the small sums over 24 bits without making two different sums
                // equal.
                const uint32_t v = uint32_t(x * 3 + y * 5 + i * 11);
                s.SetPixel(x, y, Bpp <= 8 ? v % (1u << Bpp) : (v * 2654435761u) & 0xFFFFFF);
            }
        f.Delay = 100 * (i + 1);
        f.SetDisposal(i % 4);
        // The pixels were written straight into the layer. The composite is rebuilt here because
        // the comparison with ImageMagick reads that and not the layer.
        f.Layers->Dirty = true;
        f.Layers->UpdateComposite();
    }
}

std::string Identify(const std::string& Path, const std::string& Format)
{
    // identify prints the format once per frame with nothing between, which is why the formats
    // used below end in a comma.
    return Shell("identify -format " + Quote(Format) + " " + Quote(Path));
}

}  // namespace

TEST(GifDocument, WrittenFramesDecodeAsTheDocument)
{
    if (!HaveMagick() || !kvtest::HaveCommands({"gifsicle"}))
        GTEST_SKIP() << "ImageMagick or gifsicle is not installed";
    kvtest::TempDir dir("gifdoc");
    for (int bpp : {1, 4, 8}) {
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(std::to_string(bpp) + (optimize ? " bits, optimised" : " bits"));
            TFrameList doc;
            MakeDocument(doc, 4, 10, 7, bpp);
            // Frame 2 is cleared to the background, so frame 3's transparent pixels show nothing.
            doc.GetFrame(3)->TransColor = 1;
            const std::string path = dir.File("out.gif");
            // The loop is switched on with a count of 2 and a comment is given, and gifsicle is
            // asked for both below. Delays of 100 to 400 ms must come out as 10 to 40 hundredths.
            SaveToGIF(doc, path, optimize, false, true, 2, "made here");
            // Full frames: every disposal shows the frame itself.
            ExpectFramesAsMagick(doc, path);
            EXPECT_EQ(Identify(path, "%T,"), "10,20,30,40,");
            const std::string info = Shell("gifsicle --info " + Quote(path));
            EXPECT_NE(info.find("loop count 2"), std::string::npos) << info;
            EXPECT_NE(info.find("comment made here"), std::string::npos) << info;
            // Disposals are compared only for the plain file. For the optimised one it is the
            // displayed frames and the delays that have to match.
            if (!optimize) {
                EXPECT_EQ(Identify(path, "%D,"), "Undefined,None,Background,Previous,");
            }
        }
    }
}

TEST(GifDocument, OptimisedFileIsNoLargerAndShowsTheSameFrames)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    kvtest::TempDir dir("gifdoc");
    TFrameList doc;
    MakeDocument(doc, 6, 24, 16, 8);
    // Mostly unchanged frames: leave disposal, a few changed pixels each.
    for (int i = 1; i < doc.GetCount(); ++i) {
        TFrame& f = *doc.GetFrame(i);
        f.SetDisposal(DisposalLeave);
        TDIBSurface& s = *static_cast<TFastLayer*>(f.Layers->GetLayer(0))->Surface;
        s.AssignSurface(*static_cast<TFastLayer*>(doc.GetFrame(0)->Layers->GetLayer(0))->Surface);
        // The pattern has 8 * i at this place, at most 40, so writing 200 does change the pixel.
        // From frame 2 on, two pixels differ from the frame before: the old spot returns to the
        // pattern and a new one is set.
        s.SetPixel(i, i, 200);
        f.Layers->Dirty = true;
        f.Layers->UpdateComposite();
    }
    SaveToGIF(doc, dir.File("plain.gif"), false, false, false, 0, "");
    SaveToGIF(doc, dir.File("small.gif"), true, false, false, 0, "");
    EXPECT_LT(std::filesystem::file_size(dir.File("small.gif")), std::filesystem::file_size(dir.File("plain.gif")));
    ExpectFramesAsMagick(doc, dir.File("small.gif"));
}

TEST(GifDocument, ExtensionsGoWhereTheyBelong)
{
    kvtest::TempDir dir("gifdoc");
    struct TCase {
        const char* Name;
        int Frames;
        TPixelKey Transparent;  // of frame 0
        int64_t Delay;          // of every frame
        bool ExpectLoop;
        bool ExpectControl;
        int ExpectDelay;
    };
    // The format counts delays in hundredths, so 70 ms is written as 7. A delay of 1,000,000 ms
    // would be 100,000 hundredths, more than 16 bits hold, and is written as the maximum.
    const TCase cases[] = {
        {"one frame: no loop, no control", 1, NoPixelValue, 70, false, false, 0},
        {"one frame with transparency: a control", 1, 3, 70, false, true, 7},
        {"two frames: loop and control on each", 2, NoPixelValue, 70, true, true, 7},
        {"delay beyond 16 bits clamps", 2, NoPixelValue, 1000000, true, true, GIFMaxDelay},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrameList doc;
        MakeDocument(doc, c.Frames, 5, 4, 8);
        doc.GetFrame(0)->TransColor = c.Transparent;
        for (int i = 0; i < c.Frames; ++i)
            doc.GetFrame(i)->Delay = int32_t(c.Delay);
        SaveToGIF(doc, dir.File("x.gif"), false, false, true, 4, "note");
        TGIFImage back;
        back.LoadFromFile(dir.File("x.gif"));
        ASSERT_EQ(back.Images.GetCount(), c.Frames);
        for (int i = 0; i < c.Frames; ++i) {
            TGIFSubImage& g = *back.Images.GetImage(i);
            bool loop = false, comment = false;
            for (int e = 0; e < g.Extensions.GetCount(); ++e) {
                loop = loop || dynamic_cast<TGIFAppExtNSLoop*>(g.Extensions.GetExtension(e));
                comment = comment || dynamic_cast<TGIFCommentExtension*>(g.Extensions.GetExtension(e));
            }
            EXPECT_EQ(loop, c.ExpectLoop && i == 0);
            EXPECT_EQ(comment, i == 0);
            const TGIFGraphicControlExtension* gce = g.GetGraphicControl();
            EXPECT_EQ(gce != nullptr, c.ExpectControl || (i == 0 && c.Transparent >= 0));
            if (gce) {
                // In a file of one frame the control is there for the transparency alone, and its
                // delay is written as 0 whatever the frame's own delay is.
                EXPECT_EQ(gce->DelayTime(), c.Frames > 1 ? c.ExpectDelay : 0);
            }
        }
        // And back: the delay as read.
        TFrameList again;
        TSaveOption option;
        LoadFromGIF(again, dir.File("x.gif"), option, {});
        ASSERT_EQ(again.GetCount(), c.Frames);
        if (c.Frames > 1) {
            EXPECT_EQ(again.GetFrame(0)->Delay, c.ExpectDelay * 10);
        }
        EXPECT_EQ(option.GifComment, "note\r\n");
    }
}

TEST(GifDocument, DelayOfSevenHundredthsReadsAsSeventyMilliseconds)
{
    TGIFImage image;
    gifanim::SetScreen(image, 3, 3, 2);
    TGIFSubImage& f = gifanim::AddFrame(image, 0, 0, 3, 3, Pattern(3, 3, 2, 0));
    gifanim::Control(f).SetDelayTime(7);
    kvtest::TempDir dir("gifdoc");
    SaveGif(image, dir.File("one.gif"));
    TFrameList doc;
    TSaveOption option;
    LoadFromGIF(doc, dir.File("one.gif"), option, {});
    ASSERT_EQ(doc.GetCount(), 1);
    EXPECT_EQ(doc.GetFrame(0)->Delay, 70);
    SaveToGIF(doc, dir.File("back.gif"), false, false, false, 0, "");
    TGIFImage back;
    back.LoadFromFile(dir.File("back.gif"));
    // A single opaque frame needs no control, so the 70 ms read above are not written back.
    EXPECT_EQ(back.Images.GetImage(0)->GetGraphicControl(), nullptr);
}

TEST(GifDocument, DeepFramesAreQuantisedAsWellAsImageMagickDoes)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    kvtest::TempDir dir("gifdoc");
    const std::string plasma = dir.File("plasma.bmp");
    // The fixed seed gives the same picture on each run. An empty result from Shell means that
    // convert printed nothing, neither output nor a complaint that was captured.
    ASSERT_EQ(Shell("convert -seed 1 -size 64x48 plasma:fractal -type TrueColor BMP3:" + Quote(plasma)), "");
    TFrameList doc;
    TSaveOption option;
    LoadFromImageFile(doc, plasma, option, {}, false);
    ASSERT_EQ(doc.GetCount(), 1);
    ASSERT_EQ(doc.GetBpp(), 24);
    SaveToGIF(doc, dir.File("ours.gif"), false, false, false, 0, "");
    ASSERT_EQ(Shell("convert " + Quote(plasma) + " " + Quote(dir.File("magick.gif"))), "");
    auto psnr = [&](const std::string& Gif) {
        // compare writes its figure to stderr, hence the redirection, and null: throws the
        // difference image away. stod reads the number at the start and ignores what follows it.
        return std::stod(RunCommand("compare -metric PSNR " + Quote(plasma) + " " + Quote(Gif) + " null: 2>&1"));
    };
    const double ours = psnr(dir.File("ours.gif")), magick = psnr(dir.File("magick.gif"));
    // One dB less means a mean squared error about 1.26 times as large. That is the margin allowed
    // against ImageMagick's own conversion of the same picture.
    EXPECT_GT(ours, magick - 1.0) << "ours " << ours << " dB, ImageMagick " << magick << " dB";
    // The same through rastertool gif make.
    ASSERT_EQ(Shell(std::string(KORVELLE_RASTERTOOL) + " gif make " + Quote(dir.File("made.gif")) + " " +
                    Quote(plasma)),
              "");
    EXPECT_GT(psnr(dir.File("made.gif")), magick - 1.0);
}

TEST(GifDocument, DeepFrameKeepsItsTransparentPixels)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TFrameList doc;
    MakeDocument(doc, 2, 9, 6, 24);
    TDIBSurface& s = *static_cast<TFastLayer*>(doc.GetFrame(0)->Layers->GetLayer(0))->Surface;
    // Right and bottom are exclusive, so six pixels are filled, x 0 to 2 and y 0 to 1. In a deep
    // frame the transparent colour is an RGB value, so the writer has to give it a palette index
    // that no opaque pixel shares.
    s.FillRect(TRect{0, 0, 3, 2}, 0x123456);
    doc.GetFrame(0)->Layers->Dirty = true;
    doc.GetFrame(0)->Layers->UpdateComposite();
    doc.GetFrame(0)->TransColor = 0x123456;
    kvtest::TempDir dir("gifdoc");
    SaveToGIF(doc, dir.File("deep.gif"), false, false, false, 0, "");
    const auto magick = MagickFrames(dir.File("deep.gif"), 9, 6);
    ASSERT_EQ(magick.size(), 2u);
    // Only the alpha is checked, because the colours have been through quantising.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ((magick[0][size_t(y * 9 + x)] >> 24) == 0, x < 3 && y < 2) << x << "," << y;
}

TEST(GifDocument, RastertoolOpensAndSavesWholeDocuments)
{
    if (!kvtest::HaveCommands({"gifsicle"}))
        GTEST_SKIP() << "gifsicle is not installed";
    TGIFImage image;
    BuildDisposals(image, false, {1, 2, 1});
    auto loop = std::make_unique<TGIFAppExtNSLoop>(image.Images.GetImage(0));
    loop->Loops = 3;
    image.Images.GetImage(0)->Extensions.Append(std::move(loop));
    kvtest::TempDir dir("gifdoc");
    SaveGif(image, dir.File("in.gif"));
    const std::string rt = KORVELLE_RASTERTOOL;
    EXPECT_EQ(Shell(rt + " open " + Quote(dir.File("in.gif")) + " " + Quote(dir.File("doc.vsk"))),
              "frames 3 12x9 4 bits\nloop 3");
    // The document was stored with loop 3, so finding 7 in the result shows that the option on the
    // command line wins.
    EXPECT_EQ(Shell(rt + " save " + Quote(dir.File("doc.vsk")) + " " + Quote(dir.File("out.gif")) +
                    " --loop 7 --comment hi --optimize"),
              "saved");
    const std::string info = Shell("gifsicle --info " + Quote(dir.File("out.gif")));
    EXPECT_NE(info.find("3 images"), std::string::npos) << info;
    EXPECT_NE(info.find("loop count 7"), std::string::npos) << info;
    // rfind with position 0 is a test for the beginning of the text: the message may go on after
    // the word failed.
    EXPECT_EQ(Shell(rt + " open " + Quote(dir.File("nothing.gif")) + " " + Quote(dir.File("x.vsk"))).rfind("failed", 0),
              0u);
}
