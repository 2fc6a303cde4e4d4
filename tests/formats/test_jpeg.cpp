// JPEG files: decoding equal to djpeg byte for byte (baseline, progressive, grey, CMYK,
// restarts, arithmetic coding, odd sizes), encoding equal to cjpeg byte for byte from every
// source depth (quantisation tables kept to 8 bits, as cjpeg -baseline does, so that low
// qualities stay readable by every decoder), the progressive test, the graphic class, and
// damaged, truncated and hostile files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/jpeg.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "tests/formats/surface_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

// The pixels of a binary PPM or PGM as colours (grey levels become grey colours).
Colors PnmColors(const Bytes& File, int& W, int& H)
{
    std::string magic;
    size_t at = 0;
    // Takes the next word of the header and leaves at on the white space behind it. Comments in
    // the header are not skipped, so the input must have none.
    auto token = [&] {
        while (at < File.size() && std::isspace(File[at]))
            ++at;
        std::string t;
        while (at < File.size() && !std::isspace(File[at]))
            t += char(File[at++]);
        return t;
    };
    magic = token();
    W = std::stoi(token());
    H = std::stoi(token());
    token();  // maximum value
    // One white space byte ends the header. Skipping more would lose pixels whose values happen to
    // look like white space, such as 0x20.
    ++at;
    Colors out;
    const bool grey = magic == "P5";
    for (int i = 0; i < W * H; ++i, at += grey ? 1 : 3)
        out.push_back(grey ? Rgb(File[at], File[at], File[at]) : Rgb(File[at], File[at + 1], File[at + 2]));
    return out;
}

std::string DecodeError(const Bytes& File)
{
    TDIBSurface s;
    // The surface starts with a 3 x 3 picture, so the check in the handler shows that a failed
    // decode clears it and not that it was empty anyway.
    FillPattern(s, 3, 3, 24);
    try {
        ReadJpeg(s, File.data(), File.size());
    } catch (const EInvalidGraphic& e) {
        EXPECT_TRUE(s.GetEmpty()) << "a failed decode leaves no image";
        return e.what();
    }
    // An empty text means success. An exception of another class than EInvalidGraphic is not
    // caught and fails the test.
    return "";
}

// A smooth picture with some edges, W x H.
Colors Picture(int W, int H)
{
    Colors c;
    // Red grows with x and green with y; blue jumps between 200 and 40 in a board of 8-pixel
    // squares, which gives the edges. At W = 67, x = 33 gives red 33 * 255 / 66 = 127. The lower
    // bound 1 avoids a division by zero for a picture one pixel wide or high.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            c.push_back(Rgb((x * 255) / std::max(1, W - 1), (y * 255) / std::max(1, H - 1), ((x / 8 + y / 8) & 1) ? 200 : 40));
    return c;
}

void FillColors(TDIBSurface& S, int W, int H, const Colors& C)
{
    S.SetSize(W, H, 24);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            Put(S, x, y, C[size_t(y * W + x)]);
}

Bytes Encode(const TDIB& B, int Quality, bool Progressive)
{
    TMemoryStream m;
    WriteJpeg(B, m, Quality, Progressive);
    return m.Bytes();
}

}  // namespace

TEST(JpegRead, EveryKindDecodesAsDjpegDoes)
{
    if (!HaveCommands({"cjpeg", "djpeg", "convert"}))
        GTEST_SKIP() << "libjpeg-turbo tools or ImageMagick missing";
    const TempDir dir("jpeg");
    // Neither 67 nor 45 nor 17 nor 3 is a multiple of 8, so the blocks at the right and lower
    // edges are partly filled.
    WriteFile(dir.File("pic.ppm"), Ppm(67, 45, Picture(67, 45)));
    WriteFile(dir.File("one.ppm"), Ppm(1, 1, {0x336699}));
    WriteFile(dir.File("odd.ppm"), Ppm(17, 3, Picture(17, 3)));
    const char* commands[] = {
        "cjpeg -quality 75 pic.ppm",
        "cjpeg -quality 100 -sample 1x1 pic.ppm",
        "cjpeg -sample 2x1 pic.ppm",
        "cjpeg -progressive pic.ppm",
        "cjpeg -progressive -quality 30 odd.ppm",
        "cjpeg -grayscale pic.ppm",
        "cjpeg -grayscale -progressive pic.ppm",
        "cjpeg -restart 1 pic.ppm",
        "cjpeg -arithmetic pic.ppm",
        "cjpeg -optimize one.ppm",
        "convert pic.ppm -colorspace CMYK jpg:-",
        "convert pic.ppm -colorspace CMYK -interlace Plane jpg:-",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const std::string in = dir.File("in.jpg");
        ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) + " && " + command + " > in.jpg"), "");
        ASSERT_EQ(Shell("djpeg -pnm " + Quote(in) + " > " + Quote(dir.File("ref.pnm"))), "");
        int w = 0, h = 0;
        const Colors expected = PnmColors(ReadFile(dir.File("ref.pnm")), w, h);
        const Bytes file = ReadFile(in);
        TDIBSurface s;
        ReadJpeg(s, file.data(), file.size());
        // Grey and CMYK files come out as 24-bit surfaces as well, so one comparison serves them
        // all.
        EXPECT_EQ(s.BitCount, 24);
        EXPECT_EQ(s.Width, w);
        EXPECT_EQ(s.Height, h);
        EXPECT_EQ(SurfaceColors(s), expected);
    }
}

TEST(JpegRead, DamagedTruncatedAndHostileFilesAreRefused)
{
    if (!HaveCommands({"cjpeg"}))
        GTEST_SKIP() << "cjpeg missing";
    const TempDir dir("jpegbad");
    WriteFile(dir.File("pic.ppm"), Ppm(64, 48, Picture(64, 48)));
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) + " && cjpeg pic.ppm > b.jpg && cjpeg -progressive pic.ppm > p.jpg"),
              "");
    const Bytes base = ReadFile(dir.File("b.jpg"));
    const Bytes prog = ReadFile(dir.File("p.jpg"));
    EXPECT_EQ(DecodeError(base), "");
    EXPECT_NE(DecodeError({}), "");
    EXPECT_NE(DecodeError({0xFF, 0xD8}), "");
    EXPECT_NE(DecodeError(Bytes(100, 0x41)), "");
    // Cut in the header, before any image data.
    for (const Bytes* f : {&base, &prog})
        for (size_t cut : {size_t(20), size_t(200)}) {
            // Later cuts, inside the image data, are not refused but shown as far as they go;
            // ACutFileKeepsWhatTheDecoderGives covers them.
            Bytes t(f->begin(), f->begin() + long(cut));
            EXPECT_NE(DecodeError(t), "") << "cut at " << cut;
        }
    // A Huffman code that no table holds is damage, not a cut.
    Bytes badCode = base;
    for (size_t i = badCode.size() - 200; i < badCode.size() - 2; ++i)
        badCode[i] = i % 2 ? 0x00 : 0xFF;  // stuffed bytes: sixteen 1 bits
    EXPECT_NE(DecodeError(badCode), "");
    // A frame header that declares 65000 x 65000 pixels is refused before any allocation.
    Bytes huge = base;
    for (size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // From the marker on, the height is at bytes 5 and 6 and the width at 7 and 8, high
            // byte first: 0xFDE8 = 253 * 256 + 232 = 65000.
            huge[i + 5] = 0xFD, huge[i + 6] = 0xE8, huge[i + 7] = 0xFD, huge[i + 8] = 0xE8;
            break;
        }
    EXPECT_NE(DecodeError(huge), "");
    // A progressive file whose last scan repeats 600 times stops at the scan limit.
    size_t lastScan = 0;
    // In scan data a 0xFF is followed by a stuffed 0 or a restart marker, so 0xFF 0xDA does not
    // turn up there by chance; the last hit is the last scan.
    for (size_t i = 2; i + 1 < prog.size(); ++i)
        if (prog[i] == 0xFF && prog[i + 1] == 0xDA)
            lastScan = i;
    // The end marker is taken off before the copies are added and put back after them, so that all
    // 600 scans lie before the end of the image.
    Bytes many(prog.begin(), prog.end() - 2);
    const Bytes scan(prog.begin() + long(lastScan), prog.end() - 2);
    for (int i = 0; i < 600; ++i)
        many.insert(many.end(), scan.begin(), scan.end());
    many.insert(many.end(), {0xFF, 0xD9});
    EXPECT_NE(DecodeError(many), "");
}

// A file cut in its image data, or ended early by an end marker inside it, keeps the rows the
// decoder gives, as djpeg does; without only its end marker it is the whole image.
TEST(JpegRead, ACutFileKeepsWhatTheDecoderGives)
{
    if (!HaveCommands({"cjpeg", "djpeg"}))
        GTEST_SKIP() << "libjpeg-turbo tools missing";
    const TempDir dir("jpegcut");
    // Large enough that half the file lies in the image data.
    WriteFile(dir.File("pic.ppm"), Ppm(256, 192, Picture(256, 192)));
    const std::string cd = "cd " + Quote(dir.Path.string()) + " && ";
    ASSERT_EQ(Shell(cd + "cjpeg pic.ppm > b.jpg && cjpeg -progressive pic.ppm > p.jpg && "
                         "cjpeg -restart 1 pic.ppm > r.jpg && cjpeg -grayscale pic.ppm > g.jpg"),
              "");
    for (const char* name : {"b.jpg", "p.jpg", "r.jpg", "g.jpg"}) {
        const Bytes whole = ReadFile(dir.File(name));
        Bytes endInData = whole;
        endInData[whole.size() - 100] = 0xFF;
        endInData[whole.size() - 99] = 0xD9;
        struct TCase {
            const char* What;
            Bytes File;
        } cases[] = {
            {"one byte cut", Bytes(whole.begin(), whole.end() - 1)},
            {"end marker cut", Bytes(whole.begin(), whole.end() - 2)},
            {"three quarters", Bytes(whole.begin(), whole.begin() + long(whole.size() * 3 / 4))},
            {"half", Bytes(whole.begin(), whole.begin() + long(whole.size() / 2))},
            {"end marker inside the data", endInData},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.What);
            WriteFile(dir.File("cut.jpg"), c.File);
            // djpeg warns about the cut and exits with 2.
            int status = -1;
            // RunCommand gives the exit status, which the test needs because 2, djpeg's code for
            // warnings, still comes with a written picture.
            RunCommand(cd + "djpeg -pnm cut.jpg > ref.pnm 2>/dev/null", &status);
            ASSERT_TRUE(status == 0 || status == 2) << status;
            int w = 0, h = 0;
            const Colors expected = PnmColors(ReadFile(dir.File("ref.pnm")), w, h);
            TDIBSurface s;
            ASSERT_EQ(DecodeError(c.File), "");
            ReadJpeg(s, c.File.data(), c.File.size());
            // The size comes from the frame header, so it stays 256 x 192 however little of the
            // data is left.
            EXPECT_EQ(s.Width, 256);
            EXPECT_EQ(s.Height, 192);
            EXPECT_EQ(SurfaceColors(s), expected);
        }
        TDIBSurface full, cut;
        ReadJpeg(full, whole.data(), whole.size());
        ReadJpeg(cut, whole.data(), whole.size() - 1);
        EXPECT_EQ(SurfaceColors(cut), SurfaceColors(full));
    }
}

TEST(JpegWrite, EncodesAsCjpegFromEveryDepth)
{
    if (!HaveCommands({"cjpeg"}))
        GTEST_SKIP() << "cjpeg missing";
    const TempDir dir("jpegw");
    // Colours every depth can hold: palette entries and 5-bit channels shifted up.
    const int w = 37, h = 21;
    // Diagonal stripes of four colours, chosen by (x + y) & 3; the palette further down has them
    // in the same order, so that number is also the pixel's index at 4 and 8 bits. 0xF8 has its
    // low three bits clear and fits in 5 bits without loss.
    Colors colours;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            colours.push_back(((x + y) & 3) == 0 ? 0xF80000 : ((x + y) & 3) == 1 ? 0x00F800 : ((x + y) & 3) == 2 ? 0x0000F8 : 0xF8F8F8);
    WriteFile(dir.File("pic.ppm"), Ppm(w, h, colours));
    struct Case {
        int Quality;
        bool Progressive;
        const char* Options;
    };
    // At quality 5 the tables are scaled by 5000 / 5 = 1000 percent, which takes many entries
    // above 255; -baseline makes cjpeg limit them to 8 bits, as the encoder here does.
    for (const Case c : {Case{75, false, "-quality 75"}, Case{100, false, "-quality 100"},
                         Case{5, true, "-quality 5 -baseline -progressive"}, Case{90, true, "-quality 90 -progressive"}}) {
        SCOPED_TRACE(c.Options);
        ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) + " && cjpeg " + c.Options + " pic.ppm > ref.jpg"), "");
        const Bytes expected = ReadFile(dir.File("ref.jpg"));
        for (int depth : {4, 8, 15, 16, 24, 32}) {
            SCOPED_TRACE(depth);
            TDIBSurface s;
            s.SetSize(w, h, depth);
            if (depth <= 8) {
                const uint32_t table[4] = {0xF80000, 0x00F800, 0x0000F8, 0xF8F8F8};
                // TRGBQuad takes blue first: 0xF80000 becomes 0, 0, 0xF8.
                for (int i = 0; i < 4; ++i)
                    s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(table[i]), uint8_t(table[i] >> 8), uint8_t(table[i] >> 16), 0};
                s.ApplyColorTable();
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    s.SetPixel(x, y, depth <= 8 ? uint32_t((x + y) & 3) : s.RGBToPixel(uint8_t(colours[size_t(y * w + x)] >> 16), uint8_t(colours[size_t(y * w + x)] >> 8), uint8_t(colours[size_t(y * w + x)])));
            EXPECT_EQ(Encode(s, c.Quality, c.Progressive), expected);
            EXPECT_EQ(IsProgressiveJpegData(expected.data(), expected.size()), c.Progressive);
        }
    }
    // Qualities outside 1 to 100 are clamped.
    TDIBSurface s;
    FillColors(s, w, h, colours);
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) + " && cjpeg -quality 1 -baseline pic.ppm > q1.jpg && cjpeg -quality 100 pic.ppm > q100.jpg"), "");
    // -5 has to act as 1 and 1000 as 100, so the files made by cjpeg at those two limits are the
    // references.
    EXPECT_EQ(Encode(s, -5, false), ReadFile(dir.File("q1.jpg")));
    EXPECT_EQ(Encode(s, 1000, false), ReadFile(dir.File("q100.jpg")));
    TDIBSurface empty;
    TMemoryStream m;
    EXPECT_THROW(WriteJpeg(empty, m, 75, false), EInvalidGraphicOperation);
}

TEST(JpegWrite, SamplesLuminanceTwiceAsFineAsColour)
{
    if (!HaveCommands({"identify"}))
        GTEST_SKIP() << "ImageMagick missing";
    const TempDir dir("jpegs");
    TDIBSurface s;
    FillColors(s, 40, 30, Picture(40, 30));
    WriteFile(dir.File("o.jpg"), Encode(s, 80, false));
    // The factors are those of luminance and the two colour channels: 2x2 against 1x1 stores
    // colour at half the width and half the height. ImageMagick estimates the 80 from the
    // quantisation tables.
    EXPECT_EQ(Shell("identify -format '%[jpeg:sampling-factor] %Q' " + Quote(dir.File("o.jpg"))), "2x2,1x1,1x1 80");
}

TEST(JpegProgressive, TheMarkerWalkStopsAtTheFirstFrameScanOrEnd)
{
    // Length counts its own two bytes but not the marker, so seg(0xC0, 17) is 19 bytes long. The
    // bytes after the length stay 0, which is enough for a walk that steps over them.
    auto seg = [](uint8_t M, int Length) {
        // Sized first: GCC 12 at -O3 reports resizing a vector made from a brace list as out of bounds.
        Bytes b(size_t(2 + std::max(Length, 2)), 0);
        b[0] = 0xFF;
        b[1] = M;
        b[2] = uint8_t(Length >> 8);
        b[3] = uint8_t(Length);
        return b;
    };
    auto file = [](std::initializer_list<Bytes> Parts) {
        Bytes f = {0xFF, 0xD8};
        for (const Bytes& p : Parts)
            f.insert(f.end(), p.begin(), p.end());
        return f;
    };
    struct Case {
        Bytes File;
        bool Progressive;
        const char* What;
    };
    // Where false is expected, a 0xC2 often follows the point at which the walk has to stop, so a
    // walk that ran on would answer true. 0xC4 lies among the frame codes 0xC0 to 0xCF but starts
    // Huffman tables, so it is stepped over. A length below 2 cannot cover its own two bytes.
    const Case cases[] = {
        {file({seg(0xE0, 16), seg(0xFE, 5), seg(0xDB, 67), seg(0xC2, 17)}), true, "SOF2 after other segments"},
        {file({seg(0xC2, 17)}), true, "SOF2 first"},
        {file({seg(0xC0, 17), seg(0xC2, 17)}), false, "SOF0 first"},
        {file({seg(0xC1, 17), seg(0xC2, 17)}), false, "SOF1 first"},
        {file({seg(0xC4, 20), seg(0xC2, 17)}), true, "DHT is no frame"},
        {file({seg(0xDA, 8), Bytes{0xFF, 0xC2, 0, 17}}), false, "scan data is not walked"},
        {file({Bytes{0xFF, 0xD9}, seg(0xC2, 17)}), false, "end of image"},
        {file({Bytes{0xFF, 0xE0, 0x00, 0x01}, seg(0xC2, 17)}), false, "length below 2"},
        {file({Bytes{0xFF, 0xE0, 0x00, 0x00}}), false, "length 0"},
        {file({seg(0xE0, 60000)}), false, "a segment past the end"},
        {file({Bytes{0xFF, 0xFF, 0xFF}, seg(0xC2, 17)}), true, "fill bytes"},
        {Bytes{0xFF, 0xD9, 0xFF, 0xC2}, false, "no start of image"},
        {Bytes{0xFF}, false, "one byte"},
        {Bytes{}, false, "nothing"},
    };
    // The empty case passes size 0 and possibly a null pointer, which has to be answered with
    // false.
    for (const Case& c : cases)
        EXPECT_EQ(IsProgressiveJpegData(c.File.data(), c.File.size()), c.Progressive) << c.What;
    const TempDir dir("jpegp");
    WriteFile(dir.File("p.jpg"), cases[0].File);
    EXPECT_TRUE(IsProgressiveJpeg(dir.File("p.jpg")));
    EXPECT_FALSE(IsProgressiveJpeg(dir.File("missing.jpg")));
}

TEST(JpegImage, KeepsItsBytesUntilTheBitmapOrSettingsChange)
{
    TDIBSurface s;
    FillColors(s, 20, 10, Picture(20, 10));
    TJPEGImage j;
    j.Assign(&s);
    // Assign takes the bitmap; nothing is encoded before the first save, so the quality and
    // progressive setting below still apply to it.
    EXPECT_TRUE(j.GetData().empty());
    j.CompressionQuality = 60;
    j.ProgressiveEncoding = true;
    TMemoryStream m;
    j.SaveToStream(m);
    EXPECT_EQ(m.Bytes(), Encode(s, 60, true));
    // The new quality alone changes nothing, as the bytes of the first save are kept.
    j.CompressionQuality = 95;
    TMemoryStream same;
    j.SaveToStream(same);
    EXPECT_EQ(same.Bytes(), m.Bytes()) << "kept bytes are written again";
    // DropData forces a new encoding at 95. It equals one made from s, so the bitmap was left
    // unharmed by the lossy save at 60.
    j.DropData();
    TMemoryStream again;
    j.SaveToStream(again);
    EXPECT_EQ(again.Bytes(), Encode(s, 95, true));

    TJPEGImage loaded;
    // Saving left the stream at its end, so it goes back to 0 before the load.
    m.SetPosition(0);
    loaded.LoadFromStream(m);
    // The flag is taken from the file, as nothing here sets it on loaded.
    EXPECT_TRUE(loaded.ProgressiveEncoding);
    EXPECT_EQ(loaded.GetWidth(), 20);
    TDIBSurface direct;
    ReadJpeg(direct, m.Bytes().data(), m.Bytes().size());
    TDIB out;
    out.Assign(&loaded);
    EXPECT_EQ(SurfaceColors(static_cast<TDIBSurface&>(direct)), SurfaceColors(loaded.GetBitmap()));
    EXPECT_EQ(out.Width, 20);
}
