// TIFF files: every page layout the reader admits, made by ImageMagick and tiffcp (palette,
// grey, bilevel, RGB, RGBA with either alpha, CMYK, planar, tiled, every compression), read to
// ImageMagick's colours; multi-page files with pages left out and the chooser's list; the
// writer's files checked by tiffinfo and ImageMagick; damaged and truncated files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/imagechooser.h"
#include "formats/tiff.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "tests/formats/surface_fixtures.h"
#include "tests/process_maps.h"

using namespace kv;
using namespace kvtest;

namespace {

// Outcome of one ReadFileAt call. Error stays empty unless the reader threw EInvalidGraphic, so
// tests look at it before they trust S. Option is passed in as well as out: a test may preset
// ImageIndex to see whether the reader overwrites it.
struct TiffRead {
    TDIBSurface S;
    TSaveOption Option;
    std::string Error;
};

// Turns a refusal by exception into R.Error, so tests can compare texts instead of catching.
// Exceptions outside EInvalidGraphic pass through and fail the test.
void ReadFileAt(TiffRead& R, const Bytes& File, bool Chooser = false)
{
    TBytesStream s(File.data(), int64_t(File.size()));
    try {
        ReadTiffFile(R.S, s, Chooser, R.Option);
    } catch (const EInvalidGraphic& e) {
        R.Error = e.what();
    }
}

// The test images: 60 x 20, a gradient with edges; with alpha rising left to right.
void MakeSources(const TempDir& Dir)
{
    // The alpha expression i/59 runs from 0 in column 0 to 1 in column 59, which is 0 to 255 in
    // bytes. Column 1 already has about 4, so just the first column is fully transparent.
    const std::string cmd = "cd " + Quote(Dir.Path.string()) +
                            " && convert -size 60x20 gradient:red-blue -fill lime -draw 'rectangle 10,5 20,12' -depth 8 pic.ppm"
                            " && convert pic.ppm -alpha set -channel A -fx 'i/59' +channel a.png";
    // Text returned by the command counts as failure. The fatal assertion needs a function
    // returning void, and it leaves this helper, not the calling test.
    ASSERT_EQ(Shell(cmd), "");
}

// Removes the "r g b" of pixels with alpha 0 (their colour carries nothing).
void ClearHidden(Colors& C, const std::vector<uint8_t>& A)
{
    // Bounded by both lengths, so a size mismatch cannot index past either vector; the size check
    // in the caller reports it afterwards.
    for (size_t i = 0; i < C.size() && i < A.size(); ++i)
        if (A[i] == 0)
            C[i] = 0;
}

}  // namespace

TEST(TiffRead, EveryAdmittedLayoutReadsAsImageMagickSeesIt)
{
    if (!HaveCommands({"convert", "tiffcp"}))
        GTEST_SKIP() << "ImageMagick or libtiff tools missing";
    const TempDir dir("tiff");
    MakeSources(dir);
    // One layout with what the reader should make of it. Bits describes the page in the file,
    // whereas the surface read from it is expected to have 24 bits in each case.
    struct Case {
        const char* Command;  // makes t.tif in the folder
        int Bits;             // as the page list gives it
        bool Alpha;
        int Tolerance;  // per channel, for layouts whose colours are converted
    };
    // Sizes are picked to leave partial blocks: 16 x 16 tiles over 60 x 20 give 4 x 2 tiles, the
    // last column using 12 pixels and the last row 4 lines; "-r 3" gives seven strips, the last
    // with 2 lines. Grey with alpha is listed as 32 bits although the file has two samples.
    // Tolerance is 0 where samples are merely unpacked or looked up, and up to 2 for JPEG.
    const Case cases[] = {
        {"convert pic.ppm -type Palette -colors 200 -depth 8 t.tif", 8, false, 0},
        {"convert pic.ppm -colors 16 -depth 4 -type Palette t.tif", 4, false, 0},
        {"convert pic.ppm -monochrome -depth 1 t.tif", 1, false, 0},
        {"convert pic.ppm -colorspace Gray -depth 8 t.tif", 8, false, 0},
        {"convert pic.ppm -depth 8 t.tif", 24, false, 0},
        {"convert pic.ppm -depth 8 -compress LZW t.tif", 24, false, 0},
        {"convert pic.ppm -depth 8 -compress Zip t.tif", 24, false, 0},
        {"convert pic.ppm -depth 8 s.tif && tiffcp -c packbits s.tif t.tif", 24, false, 0},
        {"convert pic.ppm -depth 8 s.tif && tiffcp -c none -p separate s.tif t.tif", 24, false, 0},
        {"convert pic.ppm -depth 8 s.tif && tiffcp -c lzw -t -w 16 -l 16 s.tif t.tif", 24, false, 0},
        {"convert pic.ppm -depth 8 s.tif && tiffcp -c zip:p2 -r 3 s.tif t.tif", 24, false, 0},
        {"convert a.png -depth 8 -define tiff:alpha=unassociated t.tif", 32, true, 0},
        {"convert a.png -depth 8 -define tiff:alpha=unassociated s.tif && tiffcp -p separate s.tif t.tif", 32, true, 1},
        {"convert a.png -depth 8 -define tiff:alpha=unassociated s.tif && tiffcp -t -w 16 -l 16 s.tif t.tif", 32, true, 1},
        {"convert a.png -depth 8 -define tiff:alpha=associated t.tif", 32, true, 1},
        {"convert pic.ppm -colorspace Gray -alpha set -channel A -fx 'i/59' +channel -depth 8 t.tif", 32, true, 1},
        {"convert pic.ppm -colorspace CMYK -depth 8 t.tif", 24, false, 1},
        {"convert pic.ppm -depth 8 s.tif && tiffcp -c jpeg:r s.tif t.tif", 24, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        // The old t.tif goes first, so a command that makes no file cannot pass on the result of
        // the case before it.
        ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) + " && rm -f t.tif && " + c.Command), "");
        const Bytes file = ReadFile(dir.File("t.tif"));
        // Listing and reading each get a stream of their own over the same bytes, so neither
        // depends on where the other left the position.
        TBytesStream list(file.data(), int64_t(file.size()));
        const std::vector<TTiffPage> pages = ListTiffPages(list);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].Bits, c.Bits);
        EXPECT_EQ(pages[0].Width, 60);
        TiffRead r;
        // A value that is wrong on purpose: the 0 expected below then proves that the reader
        // stored the index, not that it was left at a default.
        r.Option.ImageIndex = 7;
        ReadFileAt(r, file);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Option.ImageIndex, 0);
        // Palette, grey and bilevel pages are widened to 24 bits too. Alpha does not raise the
        // depth, it sits in a separate plane.
        EXPECT_EQ(r.S.BitCount, 24);
        EXPECT_EQ(r.S.HasAlphaPlane(), c.Alpha);
        Colors expected = MagickColors(dir.File("t.tif"));
        Colors got = SurfaceColors(r.S);
        if (c.Alpha) {
            const std::vector<uint8_t> alpha = MagickAlpha(dir.File("t.tif"));
            // Alpha is compared exactly, even in the cases that allow the colours a difference of
            // 1.
            EXPECT_EQ(AlphaBytes(r.S), alpha);
            ClearHidden(expected, alpha);
            ClearHidden(got, alpha);
        }
        // Must stay fatal: the loop below indexes expected by the length of got.
        ASSERT_EQ(got.size(), expected.size());
        int worst = 0;
        // Takes the largest difference over the three channel bytes of all pixels, so a bad layout
        // gives one message instead of thousands. The casts to int keep the sign: 254 against 255
        // is -1, and abs makes it 1.
        for (size_t i = 0; i < got.size(); ++i)
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(int((got[i] >> shift) & 255) - int((expected[i] >> shift) & 255)));
        EXPECT_LE(worst, c.Tolerance);
    }
}

TEST(TiffRead, MultiPageFilesGivePageZeroOrTheChosenReadablePage)
{
    if (!HaveCommands({"convert", "tiffcp"}))
        GTEST_SKIP() << "ImageMagick or libtiff tools missing";
    const TempDir dir("tiffm");
    MakeSources(dir);
    // tiffcp joins the files in argument order, so pN.tif becomes page N. Page 1 has 16 bits per
    // channel and is the unreadable one between readable neighbours; page 2 differs in size, so
    // its width of 30 tells it apart.
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) +
                    " && convert pic.ppm -depth 8 p0.tif && convert pic.ppm -depth 16 p1.tif"
                    " && convert pic.ppm -resize 30x10! -type Palette -depth 8 p2.tif"
                    " && convert a.png -depth 8 -define tiff:alpha=unassociated p3.tif"
                    " && tiffcp p0.tif p1.tif p2.tif p3.tif m.tif"),
              "");
    const Bytes file = ReadFile(dir.File("m.tif"));
    TBytesStream list(file.data(), int64_t(file.size()));
    const std::vector<TTiffPage> pages = ListTiffPages(list);
    // The unreadable page keeps its place in this list, with Bits 0, so list positions stay equal
    // to page numbers.
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[1].Bits, 0) << "48 bits per pixel are not read";

    // Without the chooser (the surface loads) page 0 comes, whatever is installed.
    int asked = 0;
    // Counts the call and then answers 2, so an unwanted question would show in asked. The chooser
    // is global and refers to locals of this test, which is why it is replaced before they go out
    // of scope.
    SetImageChooser([&](const std::vector<TImageChoiceLine>&) { return ++asked, 2; });
    TiffRead plain;
    ReadFileAt(plain, file, false);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(plain.Option.ImageIndex, 0);
    EXPECT_EQ(plain.S.Width, 60);

    // The chooser lists the readable pages only; a line gives the page stored with it.
    std::vector<std::string> texts;
    TDIBSurface preview;
    SetImageChooser([&](const std::vector<TImageChoiceLine>& Lines) {
        for (const TImageChoiceLine& l : Lines)
            texts.push_back(l.Text);
        // Row 1 is the second readable page, page 2 of the file. Its preview must come from the
        // same page as the final choice, hence the same width of 30.
        Lines[1].ReadImage(preview);
        // The answer is a row of the list, not a page number: with page 1 left out, row 1 maps to
        // page 2, which is the ImageIndex expected below.
        return 1;
    });
    TiffRead chosen;
    ReadFileAt(chosen, file, true);
    // The numbers in the texts count the rows shown from 1 and so do not reveal the gap left by
    // page 1.
    EXPECT_EQ(texts, (std::vector<std::string>{"001 : 60 x 20  24 bpp", "002 : 30 x 10  8 bpp", "003 : 60 x 20  32 bpp"}));
    EXPECT_EQ(chosen.Option.ImageIndex, 2);
    EXPECT_EQ(chosen.S.Width, 30);
    EXPECT_EQ(preview.Width, 30);
    EXPECT_EQ(SurfaceColors(chosen.S), MagickColors(dir.File("p2.tif")));

    // Without a dialog (the default chooser) the first line is taken.
    SetImageChooser(nullptr);
    TiffRead first;
    ReadFileAt(first, file, true);
    EXPECT_EQ(first.Option.ImageIndex, 0);

    // Single pages by number; numbers outside the file and unread layouts give nothing.
    for (int page : {-1, 1, 4, 99}) {
        // The file has pages 0 to 3: -1 and 4 lie just outside, 99 far outside, and 1 is the
        // 48-bit page. ReadTiffPage must not throw for them; it leaves the surface empty.
        TDIBSurface s;
        TBytesStream st(file.data(), int64_t(file.size()));
        ReadTiffPage(s, st, page);
        EXPECT_TRUE(s.GetEmpty()) << page;
    }
    TDIBSurface last;
    TBytesStream st(file.data(), int64_t(file.size()));
    ReadTiffPage(last, st, 3);
    EXPECT_TRUE(last.HasAlphaPlane());
    EXPECT_EQ(AlphaBytes(last), MagickAlpha(dir.File("p3.tif")));
}

TEST(TiffRead, AFileWithoutReadablePagesLoadsNothing)
{
    if (!HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick missing";
    const TempDir dir("tiff48");
    MakeSources(dir);
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) + " && convert pic.ppm -depth 16 t.tif"), "");
    TiffRead r;
    ReadFileAt(r, ReadFile(dir.File("t.tif")));
    // An intact file with an unsupported layout is not an error: no exception, just an empty
    // surface. Damaged files, tested next, must throw.
    EXPECT_EQ(r.Error, "");
    EXPECT_TRUE(r.S.GetEmpty());
}

TEST(TiffRead, DamagedAndTruncatedFilesAreRefused)
{
    if (!HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick missing";
    const TempDir dir("tiffbad");
    MakeSources(dir);
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) + " && convert pic.ppm -depth 8 -compress LZW t.tif"), "");
    const Bytes good = ReadFile(dir.File("t.tif"));
    // The uncut file has to load first, otherwise the refusals below could have a cause other than
    // the damage.
    TiffRead ok;
    ReadFileAt(ok, good);
    ASSERT_EQ(ok.Error, "");
    // In order: no bytes, a header that ends before its directory offset, text without a TIFF
    // signature, and a header whose directory offset 0x7FFFFFF0 lies far past the end.
    std::vector<Bytes> bad = {{}, {'I', 'I', 42, 0}, Bytes(64, 'x'), {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F}};
    // ImageMagick puts the directory after the strips: cut files lose it or the strips.
    const size_t ifd = size_t(good[4]) | size_t(good[5]) << 8 | size_t(good[6]) << 16;
    // The cuts keep the bare header, 100 bytes, half the file, and the directory up to its 2-byte
    // count plus 4 bytes of the first 12-byte entry.
    for (size_t cut : {size_t(8), size_t(100), good.size() / 2, ifd + 6})
        bad.emplace_back(good.begin(), good.begin() + long(cut));
    for (const Bytes& b : bad) {
        TiffRead r;
        ReadFileAt(r, b);
        EXPECT_NE(r.Error, "") << b.size() << " bytes";
        EXPECT_TRUE(r.S.GetEmpty()) << b.size() << " bytes";
    }
}

TEST(TiffRead, AHugeDeclaredImageIsRefusedBeforeAllocation)
{
    // A hand-made little-endian file: one directory with width and height 30000, one strip
    // of 3 bytes of 8-bit grey.
    Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Appends one 12-byte directory entry: tag, type, count, value, low byte first. Type 3 is a
    // 16-bit value and type 4 a 32-bit one; in little-endian order a short value written as 32
    // bits still starts at the first byte of its field.
    auto entry = [&](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
        f.insert(f.end(), {uint8_t(Tag), uint8_t(Tag >> 8), uint8_t(Type), uint8_t(Type >> 8)});
        for (uint32_t v : {Count, Value})
            f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    // Has to equal the number of entry calls below, since both the stored count and the strip
    // offset are computed from it.
    const uint16_t n = 8;
    f.insert(f.end(), {uint8_t(n), 0});
    // Header 8, count 2, entries 8 * 12 = 96 and next-directory offset 4 put the strip at byte
    // 110.
    const uint32_t data = 8 + 2 + n * 12 + 4;
    entry(256, 4, 1, 30000);  // width
    entry(257, 4, 1, 30000);  // height
    entry(258, 3, 1, 8);      // bits per sample
    entry(259, 3, 1, 1);      // no compression
    entry(262, 3, 1, 1);      // min-is-black
    entry(273, 4, 1, data);   // strip offset
    entry(278, 4, 1, 30000);  // rows per strip
    entry(279, 4, 1, 3);      // strip byte count
    // Four zero bytes end the chain of directories; the 3 strip bytes follow at offset 110. The
    // declared image would need 30000 * 30000 = 900,000,000 bytes.
    f.insert(f.end(), {0, 0, 0, 0, 1, 2, 3});
    TiffRead r;
    ReadFileAt(r, f);
    EXPECT_NE(r.Error, "");
    EXPECT_TRUE(r.S.GetEmpty());
}

// ---- Writing -----------------------------------------------------------------------------------

namespace {

// Writes into memory and returns the file's bytes. A null Alpha asks for three samples per pixel,
// a surface for four.
Bytes Write(const TDIBSurface& S, const TDIBSurface* Alpha)
{
    TMemoryStream m;
    WriteTiff(S, m, Alpha);
    return m.Bytes();
}

// A stream that takes the first Limit bytes and then fails every write.
class TFullStream : public TMemoryStream {
public:
    explicit TFullStream(int64_t Limit) : limit_(Limit) {}
    int64_t Write(const void* Buffer, int64_t Count) override
    {
        // A write that would cross the limit is refused whole, not cut short. With a limit of 8,
        // an 8-byte header at position 0 is stored and the next byte is not. The test uses the
        // position, so rewriting earlier bytes still works.
        if (GetPosition() + Count > limit_)
            return 0;
        return TMemoryStream::Write(Buffer, Count);
    }

private:
    int64_t limit_;
};

}  // namespace

TEST(TiffWrite, EveryDepthIsWrittenAsLzwRgbOrRgbaWithUnassociatedAlpha)
{
    if (!HaveCommands({"convert", "tiffinfo"}))
        GTEST_SKIP() << "ImageMagick or libtiff tools missing";
    const TempDir dir("tiffw");
    for (int depth : {1, 4, 8, 15, 16, 24, 32})
        for (bool withAlpha : {false, true}) {
            SCOPED_TRACE(Format("depth %d alpha %d", depth, withAlpha));
            TDIBSurface s, alpha;
            // A width of 33 does not fill whole bytes at 1 or 4 bits per pixel, so the row ends
            // are tested as well.
            FillPattern(s, 33, 17, depth);
            FillPattern(alpha, 33, 17, 8, 5);
            const std::string path = dir.File("w.tif");
            WriteFile(path, Write(s, withAlpha ? &alpha : nullptr));
            const std::string info = Shell("tiffinfo " + Quote(path) + " 2>&1");
            EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
            EXPECT_NE(info.find("Photometric Interpretation: RGB color"), std::string::npos) << info;
            EXPECT_NE(info.find(withAlpha ? "Samples/Pixel: 4" : "Samples/Pixel: 3"), std::string::npos) << info;
            // Compares presence with withAlpha, so the tag must also be absent from files written
            // without alpha.
            EXPECT_EQ(info.find("Extra Samples: 1<unassoc-alpha>") != std::string::npos, withAlpha) << info;
            EXPECT_EQ(MagickColors(path), SurfaceColors(s));
            if (withAlpha) {
                EXPECT_EQ(MagickAlpha(path), Raw8(alpha));
            }
            // And back.
            TiffRead r;
            ReadFileAt(r, ReadFile(path));
            ASSERT_EQ(r.Error, "");
            EXPECT_EQ(SurfaceColors(r.S), SurfaceColors(s));
            // Without alpha the reader must not invent a plane: an empty vector is expected, not
            // one filled with 255.
            EXPECT_EQ(AlphaBytes(r.S), withAlpha ? Raw8(alpha) : std::vector<uint8_t>{});
        }
}

TEST(TiffWrite, FailuresRaiseCannotSave)
{
    TDIBSurface s;
    FillPattern(s, 64, 64, 24);
    // From no room at all, through room for the 8-byte header, to a break inside the data. The raw
    // pixels take 64 * 64 * 3 = 12288 bytes, and the test relies on the compressed file being
    // longer than 5000.
    for (int64_t limit : {0, 8, 200, 5000}) {
        TFullStream out(limit);
        try {
            WriteTiff(s, out, nullptr);
            ADD_FAILURE() << "no error at " << limit;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Cannot save tiff image");
        }
    }
    // Misuse is reported by a different exception type than a failing stream: a surface without
    // pixels, and an alpha surface of 3 x 3 beside a 64 x 64 image.
    TDIBSurface empty, small;
    small.SetSize(3, 3, 8);
    TMemoryStream m;
    EXPECT_THROW(WriteTiff(empty, m, nullptr), EInvalidGraphicOperation);
    EXPECT_THROW(WriteTiff(s, m, &small), EInvalidGraphicOperation);
}

TEST(TiffWrite, LibtiffIsLoadedByTheFirstWriteOrReadOnly)
{
    // Holds only if no TIFF was read or written earlier in the same process, so this test needs a
    // process of its own or must run before the others.
    EXPECT_FALSE(kvtest::MappedHere("/libtiff.so")) << "libtiff is loaded before any TIFF is read or written";
    TDIBSurface s;
    FillPattern(s, 9, 5, 24);
    const Bytes file = Write(s, nullptr);
    EXPECT_TRUE(kvtest::MappedHere("/libtiff.so"));
    TiffRead r;
    ReadFileAt(r, file);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(SurfaceColors(r.S), SurfaceColors(s));
}
