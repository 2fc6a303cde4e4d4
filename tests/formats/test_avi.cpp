// AVI video: the rate arithmetic, reading files that ffmpeg makes (ranges, thinning, modes,
// palette changes, empty chunks), and written files checked by ffprobe and decoded by ffmpeg.
#include "formats/avi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "document/cgs.h"
#include "formats/aviriff.h"
#include "platform/bmprecords.h"
#include "platform/lebytes.h"
#include "raster/dibsfc.h"
#include "tests/formats/icon_fixtures.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;
using kvtest::Quote;
using kvtest::RunCommand;
using kvtest::Shell;
using kvtest::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// Both programs are needed: one makes and decodes files, the other inspects them. Tests that use
// them are skipped where either is missing.
bool HaveFfmpeg() { return kvtest::HaveCommands({"ffmpeg", "ffprobe"}); }

// An AVI of Frames frames of ffmpeg's test pattern at Rate frames a second, 64 x 48.
std::string MakeTestAvi(const TempDir& Dir, const std::string& Name, const std::string& Codec, int Frames,
                        const std::string& Rate = "10")
{
    const std::string file = Dir.File(Name);
    // The word ok is printed only if ffmpeg succeeds, so one comparison covers both the exit
    // status and any error text. The check is an EXPECT because a function that returns a value
    // cannot use ASSERT; after a failure the path is still returned.
    const std::string out = Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=" + Rate + " -frames:v " +
                                  std::to_string(Frames) + " " + Codec + " " + Quote(file) + " && echo ok");
    EXPECT_EQ(out, "ok") << Codec;
    return file;
}

// Every frame of the file as ffmpeg decodes it, in a raw pixel format.
Bytes Decoded(const std::string& File, const std::string& PixFmt)
{
    int status = -1;
    // The raw output has no headers or row padding: frames simply follow one another, which is
    // what lets Slice cut them out by size alone.
    const std::string out =
        RunCommand("ffmpeg -v error -i " + Quote(File) + " -f rawvideo -pix_fmt " + PixFmt + " -", &status);
    EXPECT_EQ(status, 0);
    return Bytes(out.begin(), out.end());
}

// A bitmap as top-down blue, green, red bytes.
Bytes BitmapBGR(TDIB& Bitmap)
{
    Bytes out;
    for (int y = 0; y < Bitmap.Height; ++y)
        for (int x = 0; x < Bitmap.Width; ++x) {
            uint8_t r, g, b;
            // Going through the bitmap's own colours brings each depth to 8-bit channels, so
            // palette and high-colour frames can be compared with ffmpeg's output in the same way.
            DIBPixelToRGB(Bitmap, Bitmap.GetPixel(x, y), r, g, b);
            out.insert(out.end(), {b, g, r});
        }
    return out;
}

// A frame's composite.
Bytes FrameBGR(TFrameList& Doc, int Index) { return BitmapBGR(*Doc.GetFrame(Index)->Layers->Base->Surface); }

Bytes Slice(const Bytes& All, size_t FrameBytes, int Index)
{
    // A frame that is not wholly there gives an empty result. It then differs in size from a real
    // frame, so the comparison fails instead of reading past the end.
    if ((size_t(Index) + 1) * FrameBytes > All.size())
        return {};
    return Bytes(All.begin() + long(size_t(Index) * FrameBytes), All.begin() + long((size_t(Index) + 1) * FrameBytes));
}

int MaxDifference(const Bytes& A, const Bytes& B)
{
    // Two bytes differ by at most 255, so 256 for unequal sizes is beyond any tolerance that a
    // test could sensibly allow.
    if (A.size() != B.size())
        return 256;
    int d = 0;
    for (size_t i = 0; i < A.size(); ++i)
        d = std::max(d, std::abs(int(A[i]) - int(B[i])));
    return d;
}

std::vector<int32_t> Delays(const TFrameList& Doc)
{
    std::vector<int32_t> d;
    for (int i = 0; i < Doc.GetCount(); ++i)
        d.push_back(Doc.PeekFrame(i)->Delay);
    return d;
}

// Installs a range dialog for one test and removes it after.
struct TRangeAnswer {
    explicit TRangeAnswer(TAviRangeDialog Dialog) { SetAviRangeDialog(std::move(Dialog)); }
    // Runs on every way out of the scope, including a failed ASSERT. That matters because the
    // dialogs are lambdas holding references to locals of the test.
    ~TRangeAnswer() { SetAviRangeDialog(nullptr); }
};

// A document of Frames frames of W x H at Depth bits whose pixels are a pattern of the frame
// number; at 8 bits or less each frame has a palette of its own (rotated by the frame number).
void BuildDocument(TFrameList& Doc, int W, int H, int Depth, const std::vector<int32_t>& FrameDelays)
{
    // One frame for each delay, so an empty list leaves the document without frames; the failure
    // test for writing relies on this.
    for (size_t f = 0; f < FrameDelays.size(); ++f) {
        TFrame* frame = Doc.AddFrame(false);
        TFastLayerList& stack = *frame->Layers;
        // Only the first frame's stack is given a size. Later frames are drawn at W x H without
        // one, so they depend on taking their shape from the document.
        if (f == 0)
            stack.SetSize(W, H, Depth);
        TDIBSurface& s = *static_cast<TFastLayer*>(stack.GetRealLayer(0))->Surface;
        if (Depth <= 8) {
            const int n = 1 << Depth;
            for (int i = 0; i < n; ++i) {
                // Frame f starts f colours further on and wraps: at 4 bits entry 15 of frame 1
                // gets colour 0. The same index therefore means another colour in each frame, and
                // a missed palette change shows up in the pixels.
                const int k = (i + int(f)) % n;
                stack.Base->Surface->ColorTable[size_t(i)] =
                    TRGBQuad{uint8_t(k * 37), uint8_t(255 - k * 11), uint8_t(k * 73 + 5), 0};
            }
            // The new colours are applied to the base first and only then passed on to the layers.
            stack.Base->Surface->ApplyColorTable();
            stack.SyncLayerPalettes();
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The unsigned product wraps at 32 bits and spreads small coordinates over the
                // whole word. The depths up to 16 bits take their value from its upper half, where
                // neighbouring pixels differ irregularly.
                const uint32_t v = uint32_t(x * 7 + y * 13 + int(f) * 29) * 2654435761u;
                uint32_t p;
                switch (Depth) {
                case 1: case 4: case 8: p = (v >> 24) & ((1u << Depth) - 1); break;
                case 15: p = (v >> 16) & 0x7FFF; break;
                case 16: p = (v >> 16) & 0xFFFF; break;
                case 24: p = v & 0xFFFFFF; break;
                // The fourth byte is set to 255 in each pixel, so 32-bit frames carry a known
                // value there when all four bytes are compared.
                default: p = v | 0xFF000000u; break;
                }
                s.SetPixel(x, y, p);
            }
        // The pixels went into a layer, while the tests read the base surface. Without marking the
        // stack and updating the composite they would see the old picture.
        stack.SetDirty();
        stack.UpdateComposite();
        frame->SetDelay(FrameDelays[f]);
    }
}

}  // namespace

// ---- Rate arithmetic ------------------------------------------------------------------

TEST(AviRates, FrameTimeFromRateAndScale)
{
    // With the rate at or above the scale, the rate is divided by the scale first and 1000 by the
    // whole result, so 30000/1001 gives 34 and not 33. Below it, 1000 x scale is divided by the
    // rate. In the last row that product is 4294967295000, so it needs 64 bits before it is
    // clamped.
    struct Case {
        uint32_t Rate, Scale;
        int32_t Ms;
    } cases[] = {
        {30, 1, 33},            // 1000 div 30
        {25, 1, 40},
        {30000, 1001, 34},      // 1000 div (30000 div 1001 = 29)
        {10, 1, 100},
        {2000, 1, 1},           // 1000 div 2000 is 0: at least 1
        {1, 2, 2000},           // rate below scale: 1000 x 2 / 1
        {2, 3, 1500},
        {30, 0, 1},             // zero scale: 1000 x 0 / 30, at least 1
        {0, 1, 1000},           // zero rate: one frame a second
        {0, 0, 1000},
        {1, 0xFFFFFFFFu, std::numeric_limits<int32_t>::max()},  // clamped to a frame's delay
    };
    for (const Case& c : cases)
        EXPECT_EQ(AviFrameTime(c.Rate, c.Scale), c.Ms) << c.Rate << "/" << c.Scale;
}

TEST(AviRates, GreatestCommonDivisorAndLeastCommonMultiple)
{
    // Values below 1 act as 1 in these rows: 0 and 5 give 1 and 5, and -3 and 9 give 1 and 9. The
    // results are therefore never zero and can be divided by. The larger rows have multiples
    // beyond 32 bits.
    struct Case {
        int64_t A, B, Gcd, Lcm;
    } cases[] = {
        {12, 18, 6, 36},       {1000, 20, 20, 1000},  {1000, 50, 50, 1000},   {1000, 30, 10, 3000},
        {1000, 7, 1, 7000},    {0, 5, 1, 5},          {-3, 9, 1, 9},          {0, 0, 1, 1},
        {1000, 999999937, 1, 999999937000},           {int64_t(1) << 40, int64_t(1) << 41, int64_t(1) << 40, int64_t(1) << 41},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GcdInt(c.A, c.B), c.Gcd) << c.A << " " << c.B;
        EXPECT_EQ(LcmInt(c.A, c.B), c.Lcm) << c.A << " " << c.B;
    }
    // The largest int64 is odd, so it shares no factor with 2 and the true multiple does not fit.
    // The same goes for 3 x 2^62. Both must throw instead of wrapping round.
    EXPECT_THROW(LcmInt(std::numeric_limits<int64_t>::max(), 2), EInvalidArgument);
    EXPECT_THROW(LcmInt(int64_t(1) << 62, 3), EInvalidArgument);
}

TEST(AviRates, TimingOfDelays)
{
    // The base is the greatest common divisor of the delays that are not 0, and each frame is
    // repeated delay / base times. Scale and rate are lcm(1000, base) divided by 1000 and by the
    // base. For 100, 50 and 150 the base is 50, the multiple 1000, the rate 20/1 and the repeats
    // 2, 1, 3, six video frames in all. With nothing but zeros the base falls back to 1.
    struct Case {
        std::vector<int32_t> Delays;
        int64_t Base;
        uint32_t Scale, Rate;
        std::vector<int64_t> Repeats;
        int64_t Length;
    } cases[] = {
        {{100, 50, 150}, 50, 1, 20, {2, 1, 3}, 6},
        {{40, 60}, 20, 1, 50, {2, 3}, 5},
        {{100, 0, 100}, 100, 1, 10, {1, 0, 1}, 2},  // a frame of delay 0 is left out
        {{0, 0}, 1, 1, 1000, {0, 0}, 0},
        {{30}, 30, 3, 100, {1}, 1},                 // lcm(1000, 30) = 3000
        {{7, 14}, 7, 7, 1000, {1, 2}, 3},
        {{1000, 1000}, 1000, 1, 1, {1, 1}, 2},
        {{std::numeric_limits<int32_t>::max()}, std::numeric_limits<int32_t>::max(), 2147483647u, 1000, {1}, 1},
    };
    for (const Case& c : cases) {
        const TAviTiming t = ComputeAviTiming(c.Delays);
        EXPECT_EQ(t.TimeBase, c.Base);
        EXPECT_EQ(t.Scale, c.Scale);
        EXPECT_EQ(t.Rate, c.Rate);
        EXPECT_EQ(t.Repeats, c.Repeats);
        EXPECT_EQ(t.Length, c.Length);
    }
}

TEST(AviRiff, ChoosesTheVideoStreamOfLowestPriority)
{
    // Chosen is an index among all streams, not among the video streams alone: a sound stream
    // before the video makes it 1. -1 means that there is no video.
    struct Case {
        std::vector<std::pair<const char*, uint16_t>> Streams;
        int Chosen;
    } cases[] = {
        {{{"vids", 0}}, 0},
        {{{"auds", 0}, {"vids", 3}}, 1},
        {{{"vids", 2}, {"vids", 1}, {"vids", 1}}, 1},  // the first on equal values
        {{{"vids", 0}, {"vids", 0}}, 0},
        {{{"auds", 0}, {"txts", 0}}, -1},
        {{}, -1},
    };
    for (const Case& c : cases) {
        TAviRiff riff;
        for (const auto& [type, priority] : c.Streams) {
            TAviStreamInfo s;
            // The first character goes into the lowest byte, as in the file. Each is cast to
            // uint8_t first so that a signed char cannot spread its sign into the bytes above.
            s.Header.Type = uint32_t(uint8_t(type[0])) | uint32_t(uint8_t(type[1])) << 8 |
                            uint32_t(uint8_t(type[2])) << 16 | uint32_t(uint8_t(type[3])) << 24;
            s.Header.Priority = priority;
            riff.Streams.push_back(s);
        }
        EXPECT_EQ(ChooseAviVideoStream(riff), c.Chosen);
    }
}

// ---- Packed frames ----------------------------------------------------------------------

namespace {

// A packed 8-bit DIB of 4 x 2 with a full colour table.
Bytes PackedDib(int Bits = 8, uint32_t ClrUsed = 0, uint32_t SizeImage = 0, int Width = 4, int Height = 2)
{
    TBitmapInfoHeader h;
    h.biWidth = Width;
    h.biHeight = Height;
    h.biBitCount = uint16_t(Bits);
    h.biClrUsed = ClrUsed;
    h.biSizeImage = SizeImage;
    // A colour count of 0 stands for the full table of a depth up to 8 bits: 1024 bytes at 8 bits,
    // 64 at 4. Deeper bitmaps get no table unless a count is given.
    const size_t table = ClrUsed ? 4 * ClrUsed : Bits <= 8 ? 4u << Bits : 0;
    // Rows are padded to 4 bytes. Five pixels of 8 bits are 40 bits and take 8 bytes; four of 24
    // bits take exactly 12.
    const size_t rows = size_t(Height) * size_t(((Width * Bits + 31) / 32) * 4);
    Bytes b(40 + table + rows, 0);
    WriteBitmapInfoHeader(h, b.data(), 40);
    // Entry 5 becomes 0x050A0F, stored low byte first as blue 0F, green 0A, red 05. The test of
    // accepted frames looks for these values.
    for (size_t i = 0; i < table / 4; ++i)
        PokeU32LE(&b[40 + 4 * i], uint32_t(i * 0x010203));
    for (size_t i = 40 + table; i < b.size(); ++i)
        b[i] = uint8_t(i % 3);
    return b;
}

}  // namespace

TEST(AviPackedFrames, DamagedHeadersAreRefused)
{
    // The default bitmap is 1072 bytes: a header of 40, a table of 1024 and two rows of 4. Cutting
    // 40 leaves 1032, short of the table's end at 1064, while cutting 1 loses only the last pixel.
    // Image sizes 4000 and 4 lie on either side of the 8 bytes the rows need, and 17 colours are
    // one more than 4 bits can address.
    struct Case {
        const char* What;
        Bytes Dib;
        size_t Cut;  // bytes taken off the end
    } cases[] = {
        {"short header", Bytes(30, 0), 0},
        {"colour table past the chunk", PackedDib(), 40},
        {"bits past the chunk", PackedDib(), 1},
        {"more colours than the depth has", PackedDib(4, 17), 0},
        {"image size past the chunk", PackedDib(8, 0, 4000), 0},
        {"image size below the rows", PackedDib(8, 0, 4), 0},
        {"bit count 3", PackedDib(3), 0},
        {"width 0", PackedDib(8, 0, 0, 0, 2), 0},
        {"height 0", PackedDib(8, 0, 0, 4, 0), 0},
    };
    for (const Case& c : cases) {
        TFrameList doc;
        EXPECT_THROW(LoadPackedDIBFrame(c.Dib.data(), c.Dib.size() - c.Cut, 10, doc), EInvalidGraphic) << c.What;
        // The refusal must come before a frame is added, or at least take it back: the document
        // stays empty.
        EXPECT_EQ(doc.GetCount(), 0) << c.What;
    }
}

TEST(AviPackedFrames, FramesTakeTheFirstFramesShape)
{
    TFrameList doc;
    // Only 16 colours are stored, yet the document is still 8 bits deep, since the depth comes
    // from the bit count and not from the size of the table.
    const Bytes first = PackedDib(8, 16);
    LoadPackedDIBFrame(first.data(), first.size(), 40, doc);
    ASSERT_EQ(doc.GetCount(), 1);
    EXPECT_EQ(doc.GetWidth(), 4);
    EXPECT_EQ(doc.GetHeight(), 2);
    EXPECT_EQ(doc.GetBpp(), 8);
    EXPECT_EQ(doc.PeekFrame(0)->Delay, 40);
    EXPECT_EQ(doc.GetFrame(0)->Layers->Base->Surface->ColorTable[5], (TRGBQuad{0x0F, 0x0A, 0x05, 0}));
    // A width of 5 instead of 4 is refused. The 24-bit frame after it is accepted, so later frames
    // must match the first in size but not in depth.
    const Bytes other = PackedDib(8, 0, 0, 5, 2);
    EXPECT_THROW(LoadPackedDIBFrame(other.data(), other.size(), 40, doc), EInvalidGraphic);
    const Bytes deep = PackedDib(24);
    LoadPackedDIBFrame(deep.data(), deep.size(), 40, doc);
    EXPECT_EQ(doc.GetCount(), 2);
    // A 32-bit first frame gives a 24-bit document whose layer keeps the fourth bytes as alpha.
    TFrameList alpha;
    const Bytes b32 = PackedDib(32);
    LoadPackedDIBFrame(b32.data(), b32.size(), 40, alpha);
    EXPECT_EQ(alpha.GetBpp(), 24);
    EXPECT_TRUE(static_cast<TFastLayer*>(alpha.GetFrame(0)->Layers->GetRealLayer(0))->AlphaOn);
}

// ---- Reading files made by ffmpeg -------------------------------------------------------

TEST(AviRead, CodecsDecodeAsFfmpegDecodes)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("aviread");
    // Tolerance is the largest difference allowed in one colour byte. Raw 24-bit frames must be
    // equal. A 5-bit channel leaves 3 low bits open, hence up to 7. The lossy codecs are allowed
    // 2.
    struct Case {
        const char* Name;
        const char* Codec;
        int Depth;
        int Tolerance;
    } cases[] = {
        {"bgr24.avi", "-c:v rawvideo -pix_fmt bgr24", 24, 0},
        {"rgb555.avi", "-c:v rawvideo -pix_fmt rgb555le", 15, 7},  // ffmpeg fills the low bits; raw words below
        {"mjpeg.avi", "-c:v mjpeg -q:v 3", 24, 2},
        {"mpeg4.avi", "-c:v mpeg4 -q:v 3", 24, 2},
    };
    for (const Case& c : cases) {
        const std::string file = MakeTestAvi(dir, c.Name, c.Codec, 8);
        TFrameList doc;
        // Mode 4 brings in the whole stream without a range dialog, so the tests that are not
        // about ranges use it.
        doc.AviImportMode = 4;
        int count = 0;
        LoadFromAVI(doc, file, count, nullptr);
        EXPECT_EQ(count, 8) << c.Name;
        ASSERT_EQ(doc.GetCount(), 8) << c.Name;
        EXPECT_EQ(doc.GetBpp(), c.Depth) << c.Name;
        EXPECT_EQ(Delays(doc), std::vector<int32_t>(8, 100)) << c.Name;
        const Bytes all = Decoded(file, "bgr24");
        for (int i = 0; i < 8; ++i)
            EXPECT_LE(MaxDifference(FrameBGR(doc, i), Slice(all, 64 * 48 * 3, i)), c.Tolerance) << c.Name << " " << i;
    }
    // 15 bits: the raw 5-5-5 words are ffmpeg's.
    TFrameList doc;
    // Reads again the 15-bit file that the loop above left in the directory, this time comparing
    // stored words instead of expanded colours.
    doc.AviImportMode = 4;
    int count = 0;
    LoadFromAVI(doc, dir.File("rgb555.avi"), count, nullptr);
    const Bytes raw = Decoded(dir.File("rgb555.avi"), "rgb555le");
    ASSERT_EQ(raw.size(), size_t(8 * 64 * 48 * 2));
    TDIBSurface& s = *doc.GetFrame(3)->Layers->Base->Surface;
    // Samples every seventh row and fifth column of frame 3. The word's position is counted in
    // pixels from the start of the stream and doubled, as each takes 2 bytes.
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 5)
            EXPECT_EQ(s.GetPixel(x, y), PeekU16LE(&raw[size_t(3 * 64 * 48 + y * 64 + x) * 2])) << x << "," << y;
}

// True when the process has a library of that name mapped.
bool Mapped(const std::string& Library)
{
    // This file lists what is mapped into the current process. The slash before the name and the
    // .so after it keep out other libraries whose names merely contain it, while a version number
    // may still follow.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/" + Library + ".so") != std::string::npos)
            return true;
    return false;
}

TEST(AviRead, FfmpegIsLoadedByTheFirstReadOnly)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("avilazy");
    // ffmpeg runs here as a separate program, so making the file maps none of its libraries into
    // this process.
    const std::string file = MakeTestAvi(dir, "lazy.avi", "-c:v mjpeg -q:v 3", 4);
    // This needs a process in which no AVI has been read before, since an earlier read would
    // already have brought the libraries in.
    for (const char* library : {"libavcodec", "libavformat", "libavutil", "libswscale"})
        EXPECT_FALSE(Mapped(library)) << library << " is loaded before any AVI is read";
    TFrameList doc;
    doc.AviImportMode = 4;
    int count = 0;
    LoadFromAVI(doc, file, count, nullptr);
    ASSERT_EQ(doc.GetCount(), 4);
    const Bytes all = Decoded(file, "bgr24");
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(MaxDifference(FrameBGR(doc, i), Slice(all, 64 * 48 * 3, i)), 2) << i;
    // The counterpart of the check before the read: it shows that the name searched for is one
    // that can be found.
    EXPECT_TRUE(Mapped("libavcodec"));
}

TEST(AviRead, RangesThinningAndModes)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("avirange");
    const std::string file = MakeTestAvi(dir, "r.avi", "-c:v rawvideo -pix_fmt bgr24", 12);
    const Bytes all = Decoded(file, "bgr24");
    // A step of 0.5 keeps every second frame and 0.25 every fourth, and each kept frame lasts
    // until the next one. The last is held only to the end of the range: from 3 to 9 the frames 3,
    // 5, 7 and 9 last 200, 200, 200 and 100 ms, together the 700 ms of the seven frames covered.
    // Modes 1 and 7 ignore the answer's range.
    struct Case {
        const char* What;
        int Mode;
        bool Answer;
        TAviRange Range;
        std::vector<int> Frames;
        std::vector<int32_t> Delays;
    } cases[] = {
        {"whole stream", 0, true, {0, 11, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, std::vector<int32_t>(12, 100)},
        {"half from 3", 0, true, {3, 9, 0.5f}, {3, 5, 7, 9}, {200, 200, 200, 100}},
        {"half from 0", 0, true, {0, 5, 0.5f}, {0, 2, 4}, {200, 200, 200}},
        {"quarter", 0, true, {0, 11, 0.25f}, {0, 4, 8}, {400, 400, 400}},
        {"one frame range", 0, true, {6, 6, 0.5f}, {6}, {100}},
        {"cancelled", 0, false, {0, 11, 1}, {}, {}},
        {"single frame", 2, true, {4, 4, 1}, {4}, {100}},
        {"first only", 1, true, {5, 9, 1}, {0}, {100}},
        {"everything", 7, true, {5, 9, 0.5f}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, std::vector<int32_t>(12, 100)},
    };
    for (const Case& c : cases) {
        TAviRangeRequest asked;
        TRangeAnswer answer([&](const TAviRangeRequest& Request, TAviRange& Range) {
            // Copied out so that the request can be checked after the load has returned.
            asked = Request;
            Range = c.Range;
            return c.Answer;
        });
        TFrameList doc;
        doc.AviImportMode = uint8_t(c.Mode);
        int count = 0;
        LoadFromAVI(doc, file, count, nullptr);
        // The count is that of the whole stream, whatever part is taken, and it is reported even
        // when the dialog is cancelled.
        EXPECT_EQ(count, 12) << c.What;
        ASSERT_EQ(doc.GetCount(), int(c.Frames.size())) << c.What;
        EXPECT_EQ(Delays(doc), c.Delays) << c.What;
        for (size_t i = 0; i < c.Frames.size(); ++i)
            EXPECT_EQ(FrameBGR(doc, int(i)), Slice(all, 64 * 48 * 3, c.Frames[i])) << c.What << " " << i;
        if (c.Mode == 0 || c.Mode == 2) {
            EXPECT_EQ(asked.First, 0) << c.What;
            EXPECT_EQ(asked.Last, 11) << c.What;
            EXPECT_EQ(asked.SingleFrame, c.Mode == 2) << c.What;
            // An accepted answer is stored in the document. Those are the three fields that mode 3
            // reads below.
            if (c.Answer) {
                EXPECT_EQ(doc.AviStartFrame, c.Range.Start) << c.What;
                EXPECT_EQ(doc.AviEndFrame, c.Range.End) << c.What;
                EXPECT_EQ(doc.AviFrameStep, c.Range.Step) << c.What;
            }
        }
    }
    // Mode 3 takes the remembered range without asking.
    TRangeAnswer never([](const TAviRangeRequest&, TAviRange&) {
        ADD_FAILURE() << "asked in mode 3";
        return false;
    });
    TFrameList doc;
    doc.AviImportMode = 3;
    doc.AviStartFrame = 2;
    doc.AviEndFrame = 7;
    doc.AviFrameStep = 0.5f;
    int count = 0;
    LoadFromAVI(doc, file, count, nullptr);
    // Frames 2 to 7 at half rate are 2, 4 and 6. The range covers six frames of 100 ms, so the
    // last also lasts the full 200, and document frame 2 is video frame 6.
    ASSERT_EQ(doc.GetCount(), 3);
    EXPECT_EQ(Delays(doc), (std::vector<int32_t>{200, 200, 200}));
    EXPECT_EQ(FrameBGR(doc, 2), Slice(all, 64 * 48 * 3, 6));
}

TEST(AviRead, PreviewFramesComeInAnyOrder)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("avipreview");
    const std::string file = MakeTestAvi(dir, "p.avi", "-c:v mjpeg -q:v 3", 12);
    const Bytes all = Decoded(file, "bgr24");
    TRangeAnswer answer([&](const TAviRangeRequest& Request, TAviRange& Range) {
        // The order jumps back and forth and asks for 11 twice, the second time after a return to
        // 0, so a reader that only moves forward would fail.
        for (int n : {7, 2, 11, 0, 11, 5}) {
            TDIB image;
            EXPECT_TRUE(Request.GetFrame(n, image)) << n;
            EXPECT_LE(MaxDifference(BitmapBGR(image), Slice(all, 64 * 48 * 3, n)), 2) << n;
        }
        TDIB none;
        // Frames are numbered from 0, so 12 is the first number past the end. It must be refused
        // with false, not with an exception.
        EXPECT_FALSE(Request.GetFrame(12, none));
        Range = {1, 1, 1};
        return true;
    });
    TFrameList doc;
    int count = 0;
    LoadFromAVI(doc, file, count, nullptr);
    EXPECT_EQ(doc.GetCount(), 1);
}

TEST(AviRead, RateThirtyAndHalfTheFrames)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("avi30");
    const std::string file = MakeTestAvi(dir, "t.avi", "-c:v rawvideo -pix_fmt bgr24", 6, "30");
    for (const auto& [step, delays] : {std::pair{1.0f, std::vector<int32_t>(6, 33)},
                                       std::pair{0.5f, std::vector<int32_t>{66, 66, 66}}}) {
        // A structured binding cannot be captured by name in C++17, so step is copied into a
        // capture of its own. Delays start from the truncated 33 ms, and two frames make 66.
        TRangeAnswer answer([step = step](const TAviRangeRequest& Request, TAviRange& Range) {
            Range = {Request.First, Request.Last, step};
            return true;
        });
        TFrameList doc;
        int count = 0;
        LoadFromAVI(doc, file, count, nullptr);
        EXPECT_EQ(Delays(doc), delays) << step;
    }
}

TEST(AviRead, PaletteChangesOfEightBitFrames)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("avipal");
    // Three 8-bit BMP frames with the same colours under rotated palettes, then a frame of
    // other colours; ffmpeg keeps them as pal8 with palette changes.
    TFrameList source;
    BuildDocument(source, 16, 8, 8, {100, 100, 100});
    // Written as numbered files f0.bmp to f2.bmp, which the %d in the ffmpeg command picks up as a
    // sequence.
    for (int i = 0; i < 3; ++i)
        source.GetFrame(i)->Layers->Base->Surface->SaveToFile(dir.File("f" + std::to_string(i) + ".bmp"));
    const std::string file = dir.File("pal8.avi");
    ASSERT_EQ(Shell("ffmpeg -v error -y -framerate 10 -i " + Quote(dir.File("f%d.bmp")) + " -c:v rawvideo " +
                    Quote(file) + " && echo ok"),
              "ok");
    {
        TFileStream in(file, TFileMode::fmOpenRead);
        const TAviRiff riff = ReadAviRiff(in, true);
        int changes = 0;
        // A chunk id is the two digits of the stream followed by two letters for the kind, so only
        // the last two are compared.
        for (const TAviChunkInfo& c : riff.Chunks)
            changes += FourCCText(c.Id).substr(2) == "pc";
        // Makes sure that the input has what is being tested. Without a palette change in the
        // file, equal frames afterwards would prove nothing about it.
        EXPECT_GE(changes, 1) << "ffmpeg wrote no palette change";
    }
    TFrameList doc;
    doc.AviImportMode = 4;
    int count = 0;
    LoadFromAVI(doc, file, count, nullptr);
    ASSERT_EQ(doc.GetCount(), 3);
    EXPECT_EQ(doc.GetBpp(), 8);
    // Colours are compared, not indices, so the result does not depend on how the palettes are
    // numbered in the file.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FrameBGR(doc, i), FrameBGR(source, i)) << i;
}

TEST(AviRead, EmptyChunksRepeatTheFrameBefore)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("aviempty");
    TFrameList source;
    BuildDocument(source, 8, 4, 24, {100, 100});
    const std::string file = dir.File("e.avi");
    {
        TFileStream out(file, TFileMode::fmCreate);
        // The file is put together by hand to decide exactly which chunks are empty. Begin writes
        // the headers, the chunks follow in frame order, and End closes the file before the stream
        // goes out of scope.
        TAviWriter w(out);
        TAviMainHeader mh;
        mh.Streams = 1;
        mh.Width = 8;
        mh.Height = 4;
        mh.Flags = AVIF_HASINDEX;
        TAviStreamHeader sh;
        sh.Type = MakeFourCC("vids");
        sh.Handler = MakeFourCC("DIB ");
        sh.Scale = 1;
        sh.Rate = 10;
        TBitmapInfoHeader bi;
        bi.biWidth = 8;
        bi.biHeight = 4;
        bi.biBitCount = 24;
        // Rows of 8 pixels take 24 bytes, already a multiple of 4, so the 96 bytes include no
        // padding.
        bi.biSizeImage = 8 * 4 * 3;
        Bytes format(40);
        WriteBitmapInfoHeader(bi, format.data(), 40);
        w.Begin(mh, sh, format, "Video");
        const TDIB& a = *source.GetFrame(0)->Layers->Base->Surface;
        w.Chunk(MakeFourCC("00db"), a.GetBitsReadOnly(), size_t(a.Size), AVIIF_KEYFRAME);
        // A chunk of length 0 still takes up one frame of time. It is not marked as a key frame,
        // because it has no picture of its own.
        w.Chunk(MakeFourCC("00db"), nullptr, 0, 0);
        const TDIB& b = *source.GetFrame(1)->Layers->Base->Surface;
        w.Chunk(MakeFourCC("00db"), b.GetBitsReadOnly(), size_t(b.Size), AVIIF_KEYFRAME);
        w.Chunk(MakeFourCC("00db"), nullptr, 0, 0);
        w.End();
    }
    TFrameList doc;
    doc.AviImportMode = 4;
    int count = 0;
    LoadFromAVI(doc, file, count, nullptr);
    EXPECT_EQ(count, 4);
    ASSERT_EQ(doc.GetCount(), 4);
    EXPECT_EQ(FrameBGR(doc, 0), FrameBGR(source, 0));
    // The chunks are first, empty, second, empty, so the document shows the first picture twice
    // and then the second twice.
    EXPECT_EQ(FrameBGR(doc, 1), FrameBGR(source, 0));
    EXPECT_EQ(FrameBGR(doc, 2), FrameBGR(source, 1));
    EXPECT_EQ(FrameBGR(doc, 3), FrameBGR(source, 1));

    // A stream header that claims a billion frames gives no more frames than the stream has
    // chunks (the length field of strh is at byte 140 of this layout).
    {
        TFileStream patch(file, TFileMode::fmOpenReadWrite);
        // 12 bytes of RIFF header, 12 of the hdrl list, 64 of avih with its chunk header, 12 of
        // the strl list and 8 of the strh chunk header make 108. The length field lies 32 bytes
        // into strh, at 140.
        patch.SetPosition(140);
        uint8_t length[4];
        PokeU32LE(length, 1000000000);
        patch.WriteBuffer(length, 4);
    }
    {
        TFileStream in(file, TFileMode::fmOpenRead);
        // Read back to make sure the patch hit the length field and nothing else; otherwise the
        // checks below would be run on an ordinary file.
        ASSERT_EQ(ReadAviRiff(in, false).Streams.at(0).Header.Length, 1000000000u);
    }
    TFrameList claimed;
    claimed.AviImportMode = 4;
    LoadFromAVI(claimed, file, count, nullptr);
    // The count repeats what the header claims, while the frames made are limited by the chunks
    // found. Callers must not take one for the other.
    EXPECT_EQ(count, 1000000000);
    EXPECT_EQ(claimed.GetCount(), 4);
}

TEST(AviRead, FilesThatAreNoVideoReadNothing)
{
    const TempDir dir("avinone");
    struct Case {
        const char* What;
        // Held as a string built with an explicit length where the data has NUL bytes; without the
        // length it would end at the first of them.
        std::string Bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "not a video at all"},
        {"RIFF WAVE", std::string("RIFF\x04\0\0\0WAVE", 12)},
        {"AVI without header list", std::string("RIFF\x04\0\0\0AVI ", 12)},
        {"header list past the file", std::string("RIFF\x20\0\0\0AVI LIST\xff\0\0\0hdrl", 24)},
    };
    for (const Case& c : cases) {
        const std::string file = dir.File("x.avi");
        TFileStream out(file, TFileMode::fmCreate);
        out.WriteBuffer(c.Bytes.data(), int64_t(c.Bytes.size()));
        TFrameList doc;
        // Starts at -1, so the 0 expected below has to be set by the load even though nothing is
        // read.
        int count = -1;
        LoadFromAVI(doc, file, count, nullptr);
        EXPECT_EQ(doc.GetCount(), 0) << c.What;
        EXPECT_EQ(count, 0) << c.What;
    }
    TFrameList doc;
    int count = -1;
    // A file that does not exist is treated like one without video: no exception, just an empty
    // document.
    LoadFromAVI(doc, dir.File("missing.avi"), count, nullptr);
    EXPECT_EQ(doc.GetCount(), 0);
}

// ---- Writing ------------------------------------------------------------------------------

namespace {

std::string Probe(const std::string& File, const std::string& Entries)
{
    // With -count_frames ffprobe decodes the stream, so nb_read_frames is what can really be read,
    // while nb_frames is what the headers say. The output is one key=value pair to a line.
    return Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + Entries +
                 " -of default=noprint_wrappers=1 " + Quote(File));
}

// The frame's pixels as ffmpeg gives them for the written depth.
Bytes ExpectedRaw(TFrameList& Doc, int Index, int Depth)
{
    TDIBSurface& s = *Doc.GetFrame(Index)->Layers->Base->Surface;
    Bytes out;
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x) {
            const uint32_t p = s.GetPixel(x, y);
            if (Depth == 15 || Depth == 16) {
                // 5-6-5 is written as 5-5-5: the green channel's low bit goes.
                const uint32_t w = Depth == 15 ? p : ((p >> 1) & 0x7FE0) | (p & 0x1F);
                // Low byte first, matching the little-endian rgb555le output.
                out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8)});
            } else if (Depth == 32)
                out.insert(out.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
            else {
                uint8_t r, g, b;
                s.PixelToRGB(p, r, g, b);
                out.insert(out.end(), {b, g, r});
            }
        }
    return out;
}

}  // namespace

TEST(AviWrite, EveryDepthAsFfmpegReadsIt)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("aviwrite");
    // PixFmt is the format in which ffmpeg is asked for the frames, and PixelBytes is the size of
    // one pixel in it. Palette depths are compared as colours; 16 bits are compared as 5-5-5
    // because that is how they are stored.
    struct Case {
        int Depth;
        const char* PixFmt;
        int PixelBytes;
    } cases[] = {
        {1, "bgr24", 3}, {4, "bgr24", 3}, {8, "bgr24", 3}, {15, "rgb555le", 2},
        {16, "rgb555le", 2}, {24, "bgr24", 3}, {32, "bgra", 4},
    };
    for (const Case& c : cases) {
        TFrameList doc;
        BuildDocument(doc, 20, 9, c.Depth, {100, 50, 150});
        const std::string file = dir.File("d" + std::to_string(c.Depth) + ".avi");
        ASSERT_TRUE(SaveToAVI(doc, file)) << c.Depth;
        EXPECT_EQ(Probe(file, "codec_name,codec_tag_string,r_frame_rate,nb_frames,nb_read_frames"),
                  "codec_name=rawvideo\ncodec_tag_string=[0][0][0][0]\nr_frame_rate=20/1\nnb_frames=6\nnb_read_frames=6")
            << c.Depth;
        const Bytes all = Decoded(file, c.PixFmt);
        const size_t frameBytes = size_t(20 * 9 * c.PixelBytes);
        ASSERT_EQ(all.size(), 6 * frameBytes) << c.Depth;
        // Delays 100, 50 and 150 have the base 50, so the document's frames appear 2, 1 and 3
        // times at 20 frames a second.
        const int shown[] = {0, 0, 1, 2, 2, 2};
        for (int v = 0; v < 6; ++v)
            EXPECT_EQ(Slice(all, frameBytes, v), ExpectedRaw(doc, shown[v], c.Depth)) << c.Depth << " " << v;
        // The headers: quality -1, the stream's handler and name, palette changes at 8 bits or less.
        TFileStream in(file, TFileMode::fmOpenRead);
        const TAviRiff riff = ReadAviRiff(in, true);
        ASSERT_EQ(riff.Streams.size(), 1u);
        const TAviStreamHeader& h = riff.Streams[0].Header;
        EXPECT_EQ(FourCCText(h.Handler), "DIB ");
        EXPECT_EQ(h.Quality, 0xFFFFFFFFu);
        EXPECT_EQ(h.Scale, 1u);
        EXPECT_EQ(h.Rate, 20u);
        EXPECT_EQ(h.Length, 6u);
        EXPECT_EQ(riff.Streams[0].Name, "Video");
        // The stream format is the 40-byte header and, up to 8 bits, a full colour table: 8 bytes
        // at 1 bit, 64 at 4 and 1024 at 8.
        EXPECT_EQ(riff.Streams[0].Format.size(), 40u + (c.Depth <= 8 ? 4u << c.Depth : 0u));
        int changes = 0, keys = 0;
        for (const TAviIndexEntry& e : riff.Index) {
            changes += FourCCText(e.Id) == "00pc";
            keys += (e.Flags & AVIIF_KEYFRAME) != 0;
        }
        // Three frames with palettes of their own need two changes, as the first palette is
        // already in the stream format. Repeats of a frame add none.
        EXPECT_EQ(changes, c.Depth <= 8 ? 2 : 0) << c.Depth;
        EXPECT_EQ(keys, 2) << c.Depth;  // document frame 0's two video frames
    }
}

TEST(AviWrite, MotionJpegAsFfmpegReadsIt)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("avimjpeg");
    TFrameList doc;
    BuildDocument(doc, 32, 16, 24, {40, 60, 0});
    // Smooth frames, so that JPEG stays close to them.
    for (int f = 0; f < 3; ++f) {
        // The pattern from BuildDocument is replaced with a gradient across red and green and a
        // constant blue for each frame, which stays within a byte: at most 248, 240 and 200.
        TDIBSurface& s = *static_cast<TFastLayer*>(doc.GetFrame(f)->Layers->GetRealLayer(0))->Surface;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                s.SetPixel(x, y, uint32_t(x * 8) << 16 | uint32_t(y * 16) << 8 | uint32_t(f * 100));
        // The new pixels are in the layer only, so the composite has to be rebuilt before it is
        // saved and compared.
        doc.GetFrame(f)->Layers->SetDirty();
        doc.GetFrame(f)->Layers->UpdateComposite();
    }
    TAviCompressorChoice choice;
    choice.Compressor = TAviCompressor::acMJPEG;
    choice.Quality = 95;
    const std::string file = dir.File("m.avi");
    ASSERT_TRUE(SaveToAVI(doc, file, choice));
    EXPECT_EQ(Probe(file, "codec_name,codec_tag_string,r_frame_rate,nb_read_frames"),
              "codec_name=mjpeg\ncodec_tag_string=MJPG\nr_frame_rate=50/1\nnb_read_frames=5");
    const Bytes all = Decoded(file, "bgr24");
    // Delays 40 and 60 share the base 20, giving 50 frames a second and 2 + 3 video frames. The
    // third document frame has delay 0 and does not appear.
    const int shown[] = {0, 0, 1, 1, 1};
    for (int v = 0; v < 5; ++v)
        EXPECT_LE(MaxDifference(Slice(all, 32 * 16 * 3, v), FrameBGR(doc, shown[v])), 12) << v;
}

TEST(AviWrite, FailuresShowTheMessageAndWriteNothing)
{
    const TempDir dir("avifail");
    // The second row reaches the size limit with only two real frames. Their base is 100 ms, so
    // they are repeated 1400 and 1 times, and 1401 x 786432 bytes is 1101791232, above the
    // 1073741824 of 1 GiB.
    struct Case {
        const char* What;
        std::vector<int32_t> Delays;
        int Side;
        bool Cancel;
    } cases[] = {
        {"compressor cancelled", {100}, 8, true},
        {"past 1 GiB", {140000, 100}, 512, false},  // 1400 + 1 frames of 768 KiB
        {"no frames", {}, 8, false},
    };
    for (const Case& c : cases) {
        TFrameList doc;
        BuildDocument(doc, c.Side, c.Side, 24, c.Delays);
        SetAviCompressorDialog([&](TAviCompressorChoice&) { return !c.Cancel; });
        const std::string file = dir.File("f.avi");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(SaveToAVI(doc, file)) << c.What;
        // The text is matched exactly as the program spells it.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("FailedCcreateAVI"), std::string::npos) << c.What;
        EXPECT_FALSE(std::filesystem::exists(file)) << c.What;
        // The directory itself must be empty, so a temporary file left under another name would be
        // noticed too.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path)) << c.What;
    }
    // Taken out before the last save, because the lambda refers to the loop's case, which no
    // longer exists here.
    SetAviCompressorDialog(nullptr);
    // Just below the limit the file is written.
    TFrameList doc;
    BuildDocument(doc, 8, 8, 24, {100, 0});
    EXPECT_TRUE(SaveToAVI(doc, dir.File("ok.avi")));
}

TEST(AviWrite, AnAbortKeepsTheFramesWritten)
{
    struct TAbortAfter : TAviWaitWindow {
        int Calls = 0;
        void SetProgress(int) override {}
        // Says no twice and yes from the third call on. Two frames are expected in the file, so
        // the question is put once for each frame.
        bool GetAborted() override { return ++Calls > 2; }
    };
    SetAviWaitFactory([] { return std::make_unique<TAbortAfter>(); });
    const TempDir dir("aviabort");
    TFrameList doc;
    BuildDocument(doc, 8, 8, 24, {100, 100, 100, 100});
    const std::string file = dir.File("a.avi");
    // An abort counts as success: the file is finished with the frames it has.
    EXPECT_TRUE(SaveToAVI(doc, file));
    SetAviWaitFactory(nullptr);
    TFileStream in(file, TFileMode::fmOpenRead);
    const TAviRiff riff = ReadAviRiff(in, true);
    // The frame counts in both headers must follow the chunks really written, not the four that
    // were planned.
    EXPECT_EQ(riff.Streams.at(0).Header.Length, 2u);
    EXPECT_EQ(riff.Main.TotalFrames, 2u);
    EXPECT_EQ(riff.Chunks.size(), 2u);
    // The RIFF size leaves out its own id and length field, 8 bytes together, so with them it must
    // equal the file's size.
    EXPECT_EQ(riff.RiffSize + 8, uint64_t(std::filesystem::file_size(file)));
}

// A file whose last bytes are missing keeps the frames that are whole, as ffmpeg decodes them.
TEST(AviRead, ACutFileKeepsTheFramesBeforeTheCut)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("avicut");
    const std::string whole = MakeTestAvi(dir, "w.avi", "-c:v rawvideo -pix_fmt bgr24", 6);
    const Bytes bytes = kvtest::ReadBytes(whole);
    const size_t frameBytes = 64 * 48 * 3;
    struct Case {
        const char* What;
        size_t Cut;
        int Frames;  // at least this many whole frames come
    } cases[] = {
        {"one byte", 1, 5},
        {"the index and half the last frame", 8 + 6 * 16 + frameBytes / 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string file = dir.File("cut.avi");
        kvtest::WriteBytes(file, Bytes(bytes.begin(), bytes.end() - long(c.Cut)));
        TFrameList doc;
        doc.AviImportMode = 4;
        int count = 0;
        LoadFromAVI(doc, file, count, nullptr);
        // At least, not exactly: whether the damaged sixth frame also comes is left open.
        ASSERT_GE(doc.GetCount(), c.Frames);
        int status = -1;
        const std::string out =
            RunCommand("ffmpeg -v quiet -i " + Quote(file) + " -f rawvideo -pix_fmt bgr24 - 2>/dev/null", &status);
        const Bytes decoded(out.begin(), out.end());
        ASSERT_GE(decoded.size(), size_t(c.Frames) * frameBytes);
        for (int i = 0; i < c.Frames; ++i)
            EXPECT_EQ(FrameBGR(doc, i), Slice(decoded, frameBytes, i)) << i;
    }
}

// 1- and 4-bit frames keep their depth in the document.
TEST(AviRead, OneAndFourBitFramesKeepTheirDepth)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TempDir dir("avidepth");
    for (int depth : {1, 4, 8}) {
        SCOPED_TRACE(depth);
        TFrameList source;
        // The second frame has a rotated palette, so the colours come out right only if its
        // palette change is read along with the depth. At 20 pixels the 1-bit rows also end in the
        // middle of a byte.
        BuildDocument(source, 20, 9, depth, {100, 100});
        const std::string file = dir.File("d.avi");
        ASSERT_TRUE(SaveToAVI(source, file));
        TFrameList doc;
        doc.AviImportMode = 4;
        int count = 0;
        LoadFromAVI(doc, file, count, nullptr);
        ASSERT_EQ(doc.GetCount(), 2);
        for (int i = 0; i < 2; ++i) {
            // The depth is checked apart from the colours, which would be equal even if the frame
            // had been widened to 8 bits.
            EXPECT_EQ(doc.GetFrame(i)->Layers->Base->Surface->BitCount, depth);
            EXPECT_EQ(FrameBGR(doc, i), FrameBGR(source, i)) << i;
        }
    }
}
