// Icon and cursor files: files made by icotool, ImageMagick and netpbm read image by image
// against the peers' own decodes; our files read back by the peers; files built byte by
// byte for the transparency rules and for damaged directories and headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/icos.h"
#include "formats/imagechooser.h"
#include "platform/classes.h"
#include "raster/rows.h"
#include "tests/formats/icon_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

// One gate for all four outside programs. A test that calls it skips as a whole when one is
// missing, so a machine without these programs reports skips and not failures.
// ACutLastImageLeavesTheIntactOnes asks for just the two it runs.
bool HavePeers() { return HaveCommands({"icotool", "convert", "winicontopam", "ppmtowinicon"}); }

// Transparent goes both ways: on entry it is the preferred transparent colour as a colour
// reference, on return the pixel value or table index that was used, or NoPixelValue. A test that
// loads twice with the same variable must think of what the first load left in it.
void LoadImage(TDIBSurface& S, const Bytes& File, int Index, TPixelKey& Transparent, bool WithAlpha,
               bool* Is32 = nullptr, TPoint* Hot = nullptr)
{
    LoadIconFromBytes(S, File.data(), File.size(), Index, Transparent, WithAlpha, Is32, Hot);
}

// A test picture: colour blocks, with a transparent corner and, for 32 bits, graded alpha.
std::string MakeSource(const TempDir& Dir, const std::string& Name, int W, int H, int Colors, bool Graded)
{
    const std::string path = Dir.File(Name);
    // Drawn rectangles include both corners. At 13 x 9 the blue block runs from 0,0 to 6,3, which
    // is 7 columns by 4 rows on red.
    std::string cmd = "convert -size " + std::to_string(W) + "x" + std::to_string(H) + " xc:'#ff0000' -fill '#0000ff'" +
                      " -draw 'rectangle 0,0 " + std::to_string(W / 2) + "," + std::to_string(H / 3) + "'";
    // The green block is drawn after the blue one and wins in the column they share. At 13 x 9 it
    // covers columns 6 to 12 of rows 0 to 2.
    if (Colors > 2)
        cmd += " -fill '#00c000' -draw 'rectangle " + std::to_string(W / 2) + ",0 " + std::to_string(W - 1) + ",2'";
    cmd += " -alpha set";
    // Alpha grows with the row: row j of h gets j/h. The top row is fully transparent and the last
    // stays just below opaque, 8/9 for 9 rows, so both partial and zero alpha get tested.
    if (Graded)
        cmd += " -channel A -fx 'j/h' +channel";
    // The transparent patch is the bottom right corner, 3 wide and 2 high; at 13 x 9 that is
    // columns 10 to 12 of rows 7 and 8. It is cut after the grading, so it stays fully transparent
    // in graded pictures too.
    cmd += " -region 3x2+" + std::to_string(W - 3) + "+" + std::to_string(H - 2) + " -alpha transparent +region";
    // The command has to succeed without printing anything. EXPECT is used because the fatal
    // ASSERT macros of googletest need a function that returns void, and this one returns the
    // path.
    EXPECT_EQ(Shell(cmd + " " + Quote(path)), "");
    return path;
}

// The RGBA of image Index by netpbm: the AND mask as alpha, or a 32-bit entry's own alpha.
Bytes NetpbmRGBA(const std::string& Ico, int Index)
{
    const std::vector<PamImage> pams = ParsePams(
        RunCommand("winicontopam -andmasks -image=" + std::to_string(Index) + " " + Quote(Ico) + " 2>/dev/null"));
    // A failed decode is recorded here, and the empty result then also fails the caller's
    // comparison, instead of pams[0] being read from an empty vector.
    EXPECT_EQ(pams.size(), 1u) << Ico;
    if (pams.empty())
        return {};
    Bytes rgba;
    const PamImage& p = pams[0];
    // One step is one pixel of Depth samples, of which the first four are kept. A 32-bit entry
    // comes with five samples, its own alpha fourth and the mask fifth, so the mask is dropped
    // there. Depth must be at least 4, or the copy would run past the pixel.
    for (size_t i = 0; i + size_t(p.Depth) <= p.Pixels.size(); i += size_t(p.Depth))
        rgba.insert(rgba.end(), p.Pixels.begin() + long(i), p.Pixels.begin() + long(i) + 4);
    return rgba;
}

// Our decode with the mask as alpha against netpbm's decode of the same image (icotool's
// own extraction swaps red and blue at 24 bits).
void ExpectSameAsNetpbm(const TempDir& Dir, const std::string& Ico, int Index)
{
    (void)Dir;
    const Bytes file = ReadBytes(Ico);
    TDIBSurface s;
    TPixelKey t = NoPixelValue;
    LoadImage(s, file, Index, t, true);
    // With alpha asked for, the transparency lives in the alpha plane and no pixel value is set
    // aside for it.
    EXPECT_EQ(t, NoPixelValue);
    EXPECT_EQ(ClearTransparent(SurfaceRGBA(s)), ClearTransparent(NetpbmRGBA(Ico, Index))) << Ico << " image " << Index;
}

}  // namespace

// ---------------------------------------------------------------------------
// Files of the peers.

TEST(IconRead, EveryDepthOfIcotoolAgainstItsOwnDecode)
{
    if (!HavePeers())
        GTEST_SKIP() << "icotool, ImageMagick or netpbm missing";
    TempDir dir("icos");
    struct Case {
        int Bits;
        bool Graded;
    };
    // icotool counts transparent pixels as a colour: the 1-bit picture has none.
    for (const Case c : {Case{1, false}, Case{4, false}, Case{8, false}, Case{24, false}, Case{32, true}}) {
        std::string src = MakeSource(dir, "src" + std::to_string(c.Bits) + ".png", 13, 9, 3, c.Graded);
        // Three colours and a transparent corner don't fit into two table entries, so the picture
        // is drawn again with two opaque colours, over the same src1.png.
        if (c.Bits == 1) {
            src = dir.File("src1.png");
            ASSERT_EQ(Shell("convert -size 13x9 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 0,0 6,3' " + Quote(src)), "");
        }
        const std::string ico = dir.File("d" + std::to_string(c.Bits) + ".ico");
        ASSERT_EQ(Shell("icotool -c -b " + std::to_string(c.Bits) + " -o " + Quote(ico) + " " + Quote(src)), "");
        const Bytes file = ReadBytes(ico);
        TDIBSurface s;
        TPixelKey t = NoPixelValue;
        bool is32 = false;
        LoadImage(s, file, 0, t, true, &is32);
        // The flag tells how the entry was stored. It can't be read off the surface, whose depth
        // is 24 for both 24-bit and 32-bit entries.
        EXPECT_EQ(is32, c.Bits == 32) << c.Bits;
        // 32-bit entries arrive as 24 bits with alpha; the others keep their depth.
        EXPECT_EQ(s.BitCount, c.Bits == 32 ? 24 : c.Bits);
        ExpectSameAsNetpbm(dir, ico, 0);
    }
}

TEST(IconRead, NetpbmIconsWithAndMasks)
{
    if (!HavePeers())
        GTEST_SKIP() << "peers missing";
    TempDir dir("icos");
    // Two sizes in one file, each with its own AND mask (white = opaque).
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) +
                    " && convert -size 16x16 xc:'#102030' -fill '#f0e0d0' -draw 'rectangle 2,2 9,12' a.ppm"
                    " && convert -size 16x16 xc:black -fill white -draw 'rectangle 0,0 3,3' -depth 8 am.pgm"
                    " && convert -size 32x32 xc:'#00ff00' -fill '#ff00ff' +antialias -draw 'circle 16,16 20,20' b.ppm"
                    " && convert -size 32x32 xc:black -fill white -draw 'rectangle 28,0 31,31' -depth 8 bm.pgm"
                    " && ppmtowinicon -andpgms a.ppm am.pgm b.ppm bm.pgm > n.ico 2>/dev/null"),
              "");
    const std::string ico = dir.File("n.ico");
    const Bytes file = ReadBytes(ico);
    const TIconDirectory d = ReadIconDirectory(file.data(), file.size());
    // Fatal, since the loop below asks for images 0 and 1 by index.
    ASSERT_EQ(d.Entries.size(), 2u);
    for (int i = 0; i < 2; ++i)
        ExpectSameAsNetpbm(dir, ico, i);
    // The mask: the top-left 4 x 4 of the first image is transparent.
    TDIBSurface s;
    TPixelKey t = NoPixelValue;
    LoadImage(s, file, 0, t, true);
    ASSERT_TRUE(s.HasAlphaPlane());
    // White in the PGM mask reads back as alpha 255 and black as 0. The white rectangle 0,0 to 3,3
    // includes its corners, so (3, 3) is its last pixel and (4, 4) the first one on the diagonal
    // outside it.
    EXPECT_EQ(s.GetAlphaPlane()->GetPixel(0, 0), 255u);
    EXPECT_EQ(s.GetAlphaPlane()->GetPixel(3, 3), 255u);
    EXPECT_EQ(s.GetAlphaPlane()->GetPixel(4, 4), 0u);
    // The first picture has two colours and fits into 1 bit. The mask sits in a plane of its own
    // and doesn't raise the depth of the colour rows.
    EXPECT_EQ(s.BitCount, 1);
}

// Goes through LoadIconFile, the entry that takes a stream and fills a TSaveOption, because the
// hot spot and the image index are what a later save needs.
TEST(IconRead, CursorHotSpotsAndTheFileEntry)
{
    if (!HavePeers())
        GTEST_SKIP() << "peers missing";
    TempDir dir("icos");
    const std::string src = MakeSource(dir, "c.png", 12, 10, 3, false);
    const std::string cur = dir.File("c.cur");
    ASSERT_EQ(Shell("icotool -c --cursor -b 24 -X 3 -Y 7 -o " + Quote(cur) + " " + Quote(src)), "");
    TFileStream in(cur, TFileMode::fmOpenRead);
    TDIBSurface s;
    TPixelKey t = 0xFF00FF;
    TSaveOption option;
    // Starts as true so that the check below shows the loader cleared it, and not that it was left
    // alone.
    bool alpha = true;
    LoadIconFile(s, in, true, t, false, &alpha, option);
    EXPECT_EQ(option.HotSpotX, 3);
    EXPECT_EQ(option.HotSpotY, 7);
    EXPECT_EQ(option.ImageIndex, 0);
    EXPECT_FALSE(alpha);
    EXPECT_EQ(Shell(std::string(KORVELLE_RASTERTOOL) + " ico info " + Quote(cur)),
              "type 2 count 1\nimage 0 12 10 24 hotspot 3 7");
}

TEST(IconRead, SeveralImagesWithAPngEntryThroughTheChooser)
{
    if (!HavePeers())
        GTEST_SKIP() << "peers missing";
    TempDir dir("icos");
    const std::string small = MakeSource(dir, "s.png", 16, 16, 3, false);
    const std::string big = MakeSource(dir, "b.png", 256, 256, 3, true);
    const std::string ico = dir.File("m.ico");
    // ImageMagick stores the 256 x 256 image as a PNG stream.
    ASSERT_EQ(Shell("convert " + Quote(small) + " " + Quote(big) + " " + Quote(ico)), "");
    const Bytes file = ReadBytes(ico);
    const TIconDirectory d = ReadIconDirectory(file.data(), file.size());
    ASSERT_EQ(d.Entries.size(), 2u);
    // Makes sure the big image really is a PNG stream. If it were stored as a plain bitmap, the
    // rest of the test would pass without touching the PNG path.
    ASSERT_TRUE(GetIconImageInfo(file.data(), file.size(), d.Entries[1]).Png);

    std::vector<std::string> texts;
    // The hook stands in for the dialog. It notes the text of each line, reads the second image as
    // a preview and answers with a zero-based index, so 1 picks the line whose text starts with
    // 002. It holds texts by reference and must be taken out before texts goes away.
    SetImageChooser([&](const std::vector<TImageChoiceLine>& Lines) {
        for (const TImageChoiceLine& l : Lines)
            texts.push_back(l.Text);
        TDIBSurface preview;
        Lines[1].ReadImage(preview);
        EXPECT_EQ(preview.Width, 256);
        return 1;
    });
    TDIBSurface s;
    TPixelKey t = NoPixelValue;
    TSaveOption option;
    bool alpha = false;
    {
        TBytesStream in(file.data(), int64_t(file.size()));
        LoadIconFile(s, in, true, t, true, &alpha, option);
    }
    // The hook outlives the call that used it. Left in place it would answer for the load further
    // down, which has to run without a dialog, and for later tests.
    SetImageChooser(nullptr);
    EXPECT_EQ(texts, (std::vector<std::string>{"001 : 16 x 16  32 bpp", "002 : 256 x 256  32 bpp"}));
    EXPECT_EQ(option.ImageIndex, 1);
    EXPECT_TRUE(alpha);
    EXPECT_EQ(s.Width, 256);
    ExpectSameAsNetpbm(dir, ico, 1);

    // Without a dialog the first image is taken.
    TBytesStream again(file.data(), int64_t(file.size()));
    // option still holds ImageIndex 1 from the load before, so the 0 expected below also shows
    // that the loader writes the index afresh.
    LoadIconFile(s, again, true, t, true, &alpha, option);
    EXPECT_EQ(option.ImageIndex, 0);
    EXPECT_EQ(s.Width, 16);
}

// ---------------------------------------------------------------------------
// Transparency rules, on files built byte by byte.

namespace {

// A 4 x 2 image of Bits per pixel whose pixels are all index/colour V, masked at (0, 0).
DibEntry UniformEntry(int Bits, uint32_t V, int TableSize)
{
    // The And bytes set below are one bit per pixel, highest bit leftmost, in rows padded to four
    // bytes. 0x80 in the second stored row therefore masks just the pixel at (0, 0).
    DibEntry e;
    e.Width = 4;
    e.Height = 2;
    e.Bits = Bits;
    // A grey ramp where entry i has the level i. Entry 0 is black and each entry differs from the
    // others, so a changed entry can be told by its colour.
    for (int i = 0; i < TableSize; ++i)
        e.Table.push_back(TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0});
    // Rows are padded to four bytes. Four pixels of 8 bits give (32 + 31) / 32 * 4 = 4 bytes, four
    // of 24 bits give (96 + 31) / 32 * 4 = 12.
    const int rowBytes = (Bits * 4 + 31) / 32 * 4;
    for (int y = 0; y < 2; ++y)
        for (int k = 0; k < rowBytes; ++k) {
            // Pixel bytes are filled for 8 and 24 bits, other depths would stay zero. At 24 bits
            // the low byte goes first, so 0x123456 is stored as 56 34 12, blue before red.
            uint8_t byte = 0;
            if (Bits == 8)
                byte = k < 4 ? uint8_t(V) : 0;
            else if (Bits == 24)
                byte = k < 12 ? uint8_t(V >> (8 * (k % 3))) : 0;
            e.Xor.push_back(byte);
        }
    // Stored rows bottom first: image row 0 is the second stored row.
    e.And = {0, 0, 0, 0, 0x80, 0, 0, 0};
    return e;
}

}  // namespace

TEST(IconRead, MaskBecomesTheTransparentValue)
{
    // 24 bits: the masked pixel takes the preferred colour's pixel value.
    {
        const Bytes file = BuildIconFile(1, {UniformEntry(24, 0x123456, 0).Build()});
        TDIBSurface s;
        TPixelKey t = 0x0000FF;  // red as a colour reference
        LoadImage(s, file, 0, t, false);
        // A colour reference has red in the low byte and a 24-bit pixel has it in the high one, so
        // 0x0000FF comes back as 0xFF0000. A caller has to use the returned value and not the one
        // it passed in.
        EXPECT_EQ(t, 0xFF0000);
        EXPECT_EQ(s.GetPixel(0, 0), 0xFF0000u);
        EXPECT_EQ(s.GetPixel(1, 0), 0x123456u);
        EXPECT_FALSE(s.HasAlphaPlane());
    }
    // 8 bits with unused entries: the first unused one becomes the preferred colour.
    {
        // Each pixel has index 0, which makes entry 1 the first one free. It turns from grey level
        // 1 into the green asked for, and the masked pixel moves from index 0 to 1.
        const Bytes file = BuildIconFile(1, {UniformEntry(8, 0, 256).Build()});
        TDIBSurface s;
        TPixelKey t = 0x00FF00;
        LoadImage(s, file, 0, t, false);
        EXPECT_EQ(t, 1);
        EXPECT_EQ(s.GetPixel(0, 0), 1u);
        EXPECT_EQ(s.GetPixel(1, 0), 0u);
        EXPECT_EQ(s.ColorTable[1].rgbGreen, 0xFF);
        EXPECT_EQ(s.ColorTable[1].rgbRed, 0);
    }
    // With the alpha flag the mask stays an alpha plane.
    {
        const Bytes file = BuildIconFile(1, {UniformEntry(24, 0x123456, 0).Build()});
        TDIBSurface s;
        TPixelKey t = 0x0000FF;
        LoadImage(s, file, 0, t, true);
        // The preferred red is not used in this mode.
        EXPECT_EQ(t, NoPixelValue);
        ASSERT_TRUE(s.HasAlphaPlane());
        EXPECT_EQ(s.GetAlphaPlane()->GetPixel(0, 0), 0u);
        EXPECT_EQ(s.GetAlphaPlane()->GetPixel(1, 0), 255u);
        // The colour under the mask survives when the mask becomes alpha, while without the alpha
        // flag the same pixel was overwritten with red.
        EXPECT_EQ(s.GetPixel(0, 0), 0x123456u);
    }
}

// 32-bit entries bring an alpha plane even when the caller didn't ask for alpha, and the preferred
// colour is ignored. The three cases differ in the header's compression, the masks after it and
// the fourth bytes of the pixels.
TEST(IconRead, ThirtyTwoBitEntries)
{
    DibEntry e;
    e.Width = 2;
    e.Height = 1;
    e.Bits = 32;
    // Bytes run blue, green, red, alpha. The first pixel is 10 20 30 with alpha 80, which reads as
    // 0x302010.
    e.Xor = {0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0xFF};
    e.And = {0x40, 0, 0, 0};  // the second pixel masked: its alpha of 255 holds over the mask
    struct Case {
        const char* Name;
        uint32_t Compression;
        Bytes Masks;
        Bytes Xor;
        Bytes Alpha;
    };
    // Three little-endian masks for red, green and blue, 12 bytes between header and pixels. If
    // they were taken for pixels, the first one would read 0xFF0000 and not 0x302010.
    const Bytes masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    for (const Case& c : {
             Case{"BI_RGB", 0, {}, e.Xor, {0x80, 0xFF}},
             Case{"BI_BITFIELDS skips its masks", 3, masks, e.Xor, {0x80, 0xFF}},
             // No fourth byte set: the AND mask alone gives the alpha.
             Case{"no alpha bytes", 0, {}, {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0}, {255, 0}},
         }) {
        DibEntry d = e;
        d.Compression = c.Compression;
        d.Masks = c.Masks;
        d.Xor = c.Xor;
        const Bytes file = BuildIconFile(1, {d.Build()});
        TDIBSurface s;
        // Not NoPixelValue on purpose: the check below shows that the loader resets it.
        TPixelKey t = 0xFF00FF;
        bool is32 = false;
        LoadImage(s, file, 0, t, false, &is32);
        EXPECT_TRUE(is32) << c.Name;
        EXPECT_EQ(t, NoPixelValue) << c.Name;
        EXPECT_EQ(s.BitCount, 24) << c.Name;
        EXPECT_EQ(s.GetPixel(0, 0), 0x302010u) << c.Name;
        ASSERT_TRUE(s.HasAlphaPlane()) << c.Name;
        EXPECT_EQ(s.GetAlphaPlane()->GetPixel(0, 0), c.Alpha[0]) << c.Name;
        EXPECT_EQ(s.GetAlphaPlane()->GetPixel(1, 0), c.Alpha[1]) << c.Name;
    }
}

TEST(IconRead, ThirtyTwoBitRowsAsTheBitmapReaderGivesThem)
{
    // The plain entry takes a path of its own; the same pixels with bit fields go through the
    // bitmap reader, and both must give the same image.
    DibEntry e;
    // 37 is no multiple of 4, 8 or 16, so a row handled in vector steps also has leftover pixels
    // at its end, where the scalar and vector ways could differ.
    e.Width = 37;
    e.Height = 23;
    e.Bits = 32;
    // A fixed seed gives the same bytes on each run. The unsigned multiplication wraps by the
    // rules of the language, and bits 16 to 23 are taken because the low bits of such a generator
    // repeat after short periods.
    uint32_t seed = 12345;
    for (int i = 0; i < 37 * 23 * 4; ++i) {
        seed = seed * 1103515245u + 12345u;
        e.Xor.push_back(uint8_t(seed >> 16));
    }
    // A mask row of 37 bits is padded to 64 bits, which is 8 bytes, times 23 rows. The mixed
    // pattern would show if the mask were laid over the alpha bytes.
    e.And.assign(size_t(8 * 23), 0x5A);
    DibEntry f = e;
    f.Compression = 3;
    f.Masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    TDIBSurface b;
    TPixelKey t = NoPixelValue;
    // The reference image is read once, before the loop switches row sets, and each plain read is
    // compared with it.
    LoadImage(b, BuildIconFile(1, {f.Build()}), 0, t, false);
    // The plain path's vector rows and the scalar ones alike, wherever the processor runs them
    // (the best set comes last and stays in use).
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        // A set that can't be used returns false and is passed over; the set chosen before it
        // stays active.
        if (!UseRowSet(set))
            continue;
        TDIBSurface a;
        LoadImage(a, BuildIconFile(1, {e.Build()}), 0, t, false);
        EXPECT_EQ(a.BitCount, 24) << int(set);
        EXPECT_EQ(SurfaceRGBA(a), SurfaceRGBA(b)) << int(set);
    }
}

// The content decides the format, not the name: a stream that starts as a bitmap is read as one
// through the icon entry, without asking the chooser, since there is just one image.
TEST(IconRead, BitmapFileNamedIco)
{
    TDIBSurface src;
    src.SetSize(3, 2, 24);
    // One pixel off the centre line of a 3 x 2 picture is enough to notice a flipped image or
    // swapped colour bytes.
    src.SetPixel(1, 1, 0xABCDEF);
    TMemoryStream bmp;
    src.SaveToStream(bmp);
    bool asked = false;
    SetImageChooser([&](const std::vector<TImageChoiceLine>&) {
        asked = true;
        return 0;
    });
    // Saving left the position at the end of the stream, so it has to go back to the start before
    // the read.
    bmp.SetPosition(0);
    TDIBSurface s;
    TPixelKey t = 0xFF00FF;
    TSaveOption option;
    LoadIconFile(s, bmp, true, t, false, nullptr, option);
    SetImageChooser(nullptr);
    EXPECT_FALSE(asked);
    EXPECT_EQ(t, NoPixelValue);
    EXPECT_EQ(s.GetPixel(1, 1), 0xABCDEFu);
}

TEST(IconRead, DamagedFilesAreRefused)
{
    const Bytes good = UniformEntry(8, 3, 256).Build();
    const Bytes file = BuildIconFile(1, {good});
    // Returns a copy of the good file with the bytes from Offset on replaced. The length stays the
    // same and the shared original is untouched, so the cases don't affect each other.
    auto patched = [&](size_t Offset, std::vector<uint8_t> Values) {
        Bytes b = file;
        for (size_t i = 0; i < Values.size(); ++i)
            b[Offset + i] = Values[i];
        return b;
    };
    // 6 bytes of header and 16 of directory entry. Within the entry the size is at 14 and the
    // offset at 18. Counted from img, the width is at 4, the height at 8, the bit count at 14, the
    // compression at 16 and ClrUsed at 32.
    const size_t img = 22;  // the image of a one-entry file
    struct Case {
        const char* Name;
        Bytes File;
    };
    // The size in the directory shrinks along with the file, so the entry still fits and the
    // damage lies inside the image: one four-byte mask row is missing. Two bytes are enough to
    // patch because the image is smaller than 64 KB.
    Bytes truncatedMask = patched(14, {uint8_t(good.size() - 4), uint8_t((good.size() - 4) >> 8)});
    truncatedMask.resize(file.size() - 4);
    // Ten bytes hold the header and just four of the 16 bytes of the directory entry.
    Bytes shortDir = file;
    shortDir.resize(10);
    for (const Case& c : {
             Case{"empty", {}},
             Case{"short header", {0, 0, 1}},
             Case{"type 3", patched(2, {3})},
             Case{"no images", patched(4, {0, 0})},
             Case{"directory past the end", patched(4, {200, 0})},
             Case{"short directory", shortDir},
             Case{"size past the end", patched(14, {0xFF, 0xFF, 0, 0})},
             Case{"offset past the end", patched(18, {0xFF, 0xFF, 0xFF, 0x7F})},
             Case{"offset inside the directory", patched(18, {2, 0, 0, 0})},
             Case{"core header", patched(img, {12})},
             Case{"zero width", patched(img + 4, {0, 0, 0, 0})},
             Case{"huge width", patched(img + 4, {0, 0, 0, 0x40})},
             Case{"negative height", patched(img + 8, {0xFC, 0xFF, 0xFF, 0xFF})},
             Case{"bit count 7", patched(img + 14, {7})},
             Case{"RLE", patched(img + 16, {1})},
             Case{"ClrUsed 300", patched(img + 32, {0x2C, 1})},
             Case{"AND mask cut short", truncatedMask},
         }) {
        TDIBSurface s;
        TPixelKey t = NoPixelValue;
        EXPECT_THROW(LoadImage(s, c.File, 0, t, true), Exception) << c.Name;
        // The list is more lenient than the read by index. A broken directory throws, but an image
        // that can't be decoded stays in the list with an empty Image and its bytes in RawData, so
        // that saving can write it back.
        TIcoList list;
        TBytesStream in(c.File.data(), int64_t(c.File.size()));
        // Sorts the cases by where the damage is. The length test takes out the files too short
        // for a directory and an image header, the names take out the broken directories. A new
        // case with a damaged directory has to be named here as well, or it will be expected to
        // load.
        if (c.File.size() > img + 40 && std::string(c.Name) != "size past the end" &&
            std::string(c.Name) != "offset past the end" && std::string(c.Name) != "offset inside the directory" &&
            std::string(c.Name) != "no images" && std::string(c.Name) != "type 3" &&
            std::string(c.Name) != "directory past the end") {
            // A directory that holds: the damaged image is kept as its bytes.
            list.LoadFromStream(in);
            ASSERT_EQ(list.GetCount(), 1) << c.Name;
            EXPECT_TRUE(list.GetItem(0)->Image->GetEmpty()) << c.Name;
            EXPECT_FALSE(list.GetItem(0)->RawData.empty()) << c.Name;
        } else {
            EXPECT_THROW(list.LoadFromStream(in), Exception) << c.Name;
        }
    }
}

// A file cut inside its last image keeps the images before it, as icotool lists them, in the
// list, through the chooser and in the image by index; cut inside its only image it is refused.
TEST(IconRead, ACutLastImageLeavesTheIntactOnes)
{
    if (!HaveCommands({"icotool", "convert"}))
        GTEST_SKIP() << "icotool or ImageMagick missing";
    TempDir dir("icocut");
    const std::string a = MakeSource(dir, "a.png", 16, 16, 3, false);
    const std::string b = MakeSource(dir, "b.png", 32, 32, 3, true);
    const std::string c = MakeSource(dir, "c.png", 48, 48, 3, false);
    for (const char* kind : {"--icon", "--cursor"}) {
        SCOPED_TRACE(kind);
        const std::string ico = dir.File("m.ico"), cut = dir.File("cut.ico");
        ASSERT_EQ(Shell(std::string("icotool -c ") + kind + " -o " + Quote(ico) + " " + Quote(a) + " " + Quote(b) +
                        " " + Quote(c)),
                  "");
        const Bytes whole = ReadBytes(ico);
        // One byte less is enough: the last entry's offset plus size now reaches past the end of
        // the file.
        const Bytes cutFile(whole.begin(), whole.end() - 1);
        WriteBytes(cut, cutFile);
        EXPECT_EQ(Shell("icotool -l " + Quote(cut) + " 2>/dev/null | wc -l"), "2");
        // The directory reader itself leaves out the entry that no longer fits, so the list, the
        // chooser and the read by index all see two images although the header still counts three.
        const TIconDirectory d = ReadIconDirectory(cutFile.data(), cutFile.size());
        ASSERT_EQ(d.Entries.size(), 2u);
        TIcoList full, list;
        TBytesStream wholeIn(whole.data(), int64_t(whole.size()));
        full.LoadFromStream(wholeIn);
        ASSERT_EQ(full.GetCount(), 3);
        TBytesStream cutIn(cutFile.data(), int64_t(cutFile.size()));
        list.LoadFromStream(cutIn);
        ASSERT_EQ(list.GetCount(), 2);
        for (int i = 0; i < 2; ++i) {
            // Compared with the same images of the whole file, so the cut must not change the
            // intact ones in any pixel.
            EXPECT_EQ(SurfaceRGBA(*list.GetItem(i)->Image), SurfaceRGBA(*full.GetItem(i)->Image)) << i;
            TDIBSurface s;
            TPixelKey t = NoPixelValue;
            LoadImage(s, cutFile, i, t, true);
            EXPECT_EQ(s.Width, 16 * (i + 1));
        }
        std::vector<std::string> texts;
        // Picks the second line, the 32 x 32 image, which is the last one still whole.
        SetImageChooser([&](const std::vector<TImageChoiceLine>& Lines) {
            for (const TImageChoiceLine& l : Lines)
                texts.push_back(l.Text);
            return 1;
        });
        TDIBSurface s;
        TPixelKey t = NoPixelValue;
        TSaveOption option;
        bool alpha = false;
        TBytesStream in(cutFile.data(), int64_t(cutFile.size()));
        LoadIconFile(s, in, true, t, true, &alpha, option);
        // Taken out inside the loop, since the hook refers to texts, which ends with this round.
        SetImageChooser(nullptr);
        EXPECT_EQ(texts.size(), 2u);
        EXPECT_EQ(s.Width, 32);
    }
    // One image, cut: nothing is left to read.
    ASSERT_EQ(Shell("icotool -c -o " + Quote(dir.File("one.ico")) + " " + Quote(a)), "");
    Bytes one = ReadBytes(dir.File("one.ico"));
    // The same one-byte cut, but with no other image to fall back on it becomes an EIconError.
    one.pop_back();
    TDIBSurface s;
    TPixelKey t = NoPixelValue;
    EXPECT_THROW(LoadImage(s, one, 0, t, true), EIconError);
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

TDIBSurface& Fill(TDIBSurface& S, int W, int H, int Depth)
{
    S.SetSize(W, H, Depth);
    // Runs over 2, 16 or 256 entries for 1, 4 and 8 bits and not at all for deeper surfaces. The
    // products wrap at 256 through the cast: entry 37 gets blue 259 - 256 = 3.
    for (int i = 0; i < (Depth <= 8 ? 1 << Depth : 0); ++i)
        S.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
    if (Depth <= 8)
        S.ApplyColorTable();
    // Indexed pictures get (x + y) modulo the table size, so equal indexes lie on diagonals: at 4
    // bits index 2 is found at (2, 0), (1, 1) and (0, 2). The transparent index test below counts
    // on that.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            S.SetPixel(x, y, Depth <= 8 ? uint32_t((x + y) % (1 << Depth)) : S.RGBToPixel(uint8_t(x * 16), uint8_t(y * 16), 99));
    return S;
}

Bytes SaveOne(const TDIBSurface& S, bool Cursor, TPixelKey T, const TDIBSurface* Alpha, bool Alpha32,
              TPoint Hot = {0, 0})
{
    TMemoryStream m;
    SaveIconToStream(S, m, Cursor, T, Alpha, Alpha32, &Hot);
    // The bytes are copied out because the stream and its memory end with this function.
    return Bytes(m.Memory(), m.Memory() + m.Size());
}

}  // namespace

TEST(IconWrite, DepthsAndAlpha)
{
    TDIBSurface alpha;
    alpha.SetSize(6, 5, 8);
    // Each row runs 0, 50, 100, 150, 200, 250, the same in all rows. Values on both sides of 128
    // show that a 32-bit entry keeps them instead of cutting them down to a mask.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            alpha.SetPixel(x, y, uint32_t(x * 50));
    // 16 bits become a 24-bit entry; with alpha and the 32-bit flag a 32-bit one.
    TDIBSurface s16;
    Fill(s16, 6, 5, 16);
    Bytes f = SaveOne(s16, false, NoPixelValue, nullptr, false);
    EXPECT_EQ(GetIconImageInfo(f.data(), f.size(), ReadIconDirectory(f.data(), f.size()).Entries[0]).BitCount, 24);
    f = SaveOne(s16, false, NoPixelValue, &alpha, true);
    const TIconDirEntry e = ReadIconDirectory(f.data(), f.size()).Entries[0];
    EXPECT_EQ(e.BitCount, 32);
    EXPECT_EQ(e.Width, 6);
    EXPECT_EQ(e.ImageOffset, 22u);
    // A single image fills the file from the end of the directory to the last byte.
    EXPECT_EQ(e.BytesInRes, f.size() - 22);
    // Fourth bytes are the alpha values (bottom row first, no masks after the header).
    EXPECT_EQ(f[22 + 40 + 3], 0);
    // Sixth pixel of the first stored row, so x is 5 and its alpha 5 * 50 = 250.
    EXPECT_EQ(f[22 + 40 + 4 * 5 + 3], 250);
    TDIBSurface back;
    TPixelKey t = NoPixelValue;
    LoadImage(back, f, 0, t, true);
    ASSERT_TRUE(back.HasAlphaPlane());
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(back.GetAlphaPlane()->GetPixel(x, 2), uint32_t(x * 50));
    EXPECT_EQ(back.GetAlphaPlane()->GetPixel(0, 2), 0u);

    // 8 bits with every entry used: transparent pixels take the entry nearest to black.
    TDIBSurface s8;
    // 256 pixels, each with an index of its own, leave no entry free for transparency. The ramp
    // runs from white at 0 to black at 255, so a writer that simply took entry 0 as black would be
    // caught.
    s8.SetSize(16, 16, 8);
    for (int i = 0; i < 256; ++i)
        s8.ColorTable[size_t(i)] = TRGBQuad{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0};
    s8.ApplyColorTable();
    for (int i = 0; i < 256; ++i)
        s8.SetPixel(i % 16, i / 16, uint32_t(i));
    TDIBSurface a8;
    a8.SetSize(16, 16, 8);
    a8.FillRect(TRect{0, 0, 16, 16}, 255);
    // The one transparent pixel has index 0, which is white here, and must come back as index 255.
    a8.SetPixel(0, 0, 0);
    f = SaveOne(s8, false, NoPixelValue, &a8, false);
    back.Clear();
    // Set again before the load because LoadImage takes it as input too.
    t = NoPixelValue;
    LoadImage(back, f, 0, t, true);
    EXPECT_EQ(back.GetPixel(0, 0), 255u);  // entry 255 is black
    EXPECT_EQ(back.GetAlphaPlane()->GetPixel(0, 0), 0u);
    EXPECT_EQ(back.GetAlphaPlane()->GetPixel(1, 0), 255u);

    // A transparent index: its entry black, its pixels masked.
    TDIBSurface s4;
    Fill(s4, 5, 3, 4);
    // No alpha surface here: the mask is made from the pixels whose index is 2.
    f = SaveOne(s4, false, 2, nullptr, false);
    EXPECT_EQ(ReadIconDirectory(f.data(), f.size()).Entries[0].ColorCount, 16);
    back.Clear();
    LoadImage(back, f, 0, t, true);
    // Fill gave entry 2 a green of 255 - 2 = 253, so 0 shows that the writer changed the entry.
    // Black matters under a mask, since masked pixels are combined with the background by XOR and
    // black leaves it as it is.
    EXPECT_EQ(back.ColorTable[2].rgbGreen, 0);
    EXPECT_EQ(back.GetAlphaPlane()->GetPixel(2, 0), 0u);
    EXPECT_EQ(back.GetAlphaPlane()->GetPixel(1, 1), 0u);
    EXPECT_EQ(back.GetAlphaPlane()->GetPixel(0, 0), 255u);
}

TEST(IconWrite, SidesUpTo256)
{
    TDIBSurface s;
    s.SetSize(256, 256, 24);
    Bytes f = SaveOne(s, false, NoPixelValue, nullptr, false);
    const TIconDirEntry e = ReadIconDirectory(f.data(), f.size()).Entries[0];
    // The directory has one byte for each side, so 256 is written as 0.
    EXPECT_EQ(e.Width, 0);
    EXPECT_EQ(e.Height, 0);
    for (const auto& [w, h] : {std::pair{257, 16}, std::pair{16, 300}}) {
        s.SetSize(w, h, 24);
        TMemoryStream m;
        EXPECT_THROW(SaveIconToStream(s, m, false, NoPixelValue, nullptr, false, nullptr), EIconError);
        // The size is checked before anything is written, so a refused image leaves the stream
        // empty.
        EXPECT_EQ(m.Size(), 0);
    }
}

TEST(IconWrite, SeveralImagesReadBackByThePeers)
{
    if (!HavePeers())
        GTEST_SKIP() << "peers missing";
    TempDir dir("icos");
    TIcoList list;
    const int depths[] = {1, 4, 8, 24, 24};
    for (int i = 0; i < 5; ++i) {
        TIcoData* item = list.Add();
        // Sizes run 8 x 8, 12 x 10, 16 x 12, 20 x 14 and 24 x 16. No two are alike, so an image in
        // the wrong place shows in the listing.
        Fill(*item->Image, 8 + 4 * i, 8 + 2 * i, depths[i]);
        item->Image->CreateAlphaPlane();
        item->Image->GetAlphaPlane()->FillRect(TRect{0, 0, item->Image->Width, item->Image->Height}, 255);
        // In the 32-bit item 90 must survive as it is, though it is below the 128 that separates
        // opaque from masked in the others.
        item->Image->GetAlphaPlane()->SetPixel(1, 1, i == 4 ? 90 : 0);
        item->Alpha32 = i == 4;
        item->HotSpot = TPoint{i, 2 * i};
    }
    // The dialog's order: the last image first, the second left out.
    auto items = list.Release();
    for (int k : {4, 0, 2, 3})
        list.Adopt(std::move(items[size_t(k)]));
    const std::string ico = dir.File("w.ico");
    list.SaveToFile(ico);
    EXPECT_EQ(Shell("icotool -l " + Quote(ico)),
              "--icon --index=1 --width=24 --height=16 --bit-depth=32 --palette-size=0\n"
              "--icon --index=2 --width=8 --height=8 --bit-depth=1 --palette-size=2\n"
              "--icon --index=3 --width=16 --height=12 --bit-depth=8 --palette-size=256\n"
              "--icon --index=4 --width=20 --height=14 --bit-depth=24 --palette-size=0");
    const std::vector<PamImage> pams =
        ParsePams(RunCommand("winicontopam -allimages -andmasks " + Quote(ico) + " 2>/dev/null"));
    ASSERT_EQ(pams.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        TIcoData* item = list.GetItem(i);
        ASSERT_EQ(pams[size_t(i)].Width, item->Image->Width);
        // Netpbm gives colour, alpha and mask for a 32-bit entry, and colour and mask for the
        // others.
        ASSERT_EQ(pams[size_t(i)].Depth, item->Alpha32 ? 5 : 4);
        Bytes theirs;
        for (size_t p = 0; p < pams[size_t(i)].Pixels.size(); p += size_t(pams[size_t(i)].Depth))
            theirs.insert(theirs.end(), pams[size_t(i)].Pixels.begin() + long(p),
                          pams[size_t(i)].Pixels.begin() + long(p) + 4);
        Bytes ours = SurfaceRGBA(*item->Image);
        // Alpha below 128 is the mask of entries without alpha; 32-bit entries keep theirs.
        for (size_t p = 3; p < ours.size(); p += 4)
            if (!item->Alpha32)
                ours[p] = ours[p] < 128 ? 0 : 255;
        EXPECT_EQ(ClearTransparent(theirs), ClearTransparent(ours)) << i;
    }
    // Cursors keep each image's hot spot.
    const std::string cur = dir.File("w.cur");
    // The same call as for w.ico: the extension of the name decides between icon and cursor.
    list.SaveToFile(cur);
    // Item i had the hot spot (i, 2i), so the order 4, 0, 2, 3 gives 4,8 then 0,0 then 2,4 then
    // 3,6. The hot spots moved along with their images.
    EXPECT_EQ(Shell("icotool -l " + Quote(cur) + " | grep -o -e '--hotspot-x=.*'"),
              "--hotspot-x=4 --hotspot-y=8\n--hotspot-x=0 --hotspot-y=0\n--hotspot-x=2 --hotspot-y=4\n"
              "--hotspot-x=3 --hotspot-y=6");
}

TEST(IconWrite, EntriesNotDecodedGoBackAsTheirBytes)
{
    if (!HavePeers())
        GTEST_SKIP() << "peers missing";
    TempDir dir("icos");
    const std::string png = MakeSource(dir, "p.png", 40, 30, 3, true);
    const Bytes pngBytes = ReadBytes(png);
    // Neither a PNG signature nor long enough for a 40-byte bitmap header, so it can't be decoded,
    // yet its directory entry is valid.
    const Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes dib = UniformEntry(24, 0x445566, 0).Build();
    const Bytes file = BuildIconFile(1, {pngBytes, junk, dib});
    TIcoList list;
    TBytesStream in(file.data(), int64_t(file.size()));
    list.LoadFromStream(in);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetItem(0)->Image->Width, 40);  // decoded for the dialog's preview
    EXPECT_TRUE(list.GetItem(1)->Image->GetEmpty());
    TMemoryStream out;
    list.SaveToStream(out, false);
    const Bytes written(out.Memory(), out.Memory() + out.Size());
    const TIconDirectory d = ReadIconDirectory(written.data(), written.size());
    ASSERT_EQ(d.Entries.size(), 3u);
    // The image is cut out by the offset and size of the new directory, because positions may move
    // while the bytes must not. The PNG was decoded for the preview and still goes back unchanged
    // instead of being encoded again.
    EXPECT_EQ(Bytes(written.begin() + d.Entries[0].ImageOffset,
                    written.begin() + d.Entries[0].ImageOffset + d.Entries[0].BytesInRes),
              pngBytes);
    EXPECT_EQ(Bytes(written.begin() + d.Entries[1].ImageOffset,
                    written.begin() + d.Entries[1].ImageOffset + d.Entries[1].BytesInRes),
              junk);
    TDIBSurface s;
    TPixelKey t = NoPixelValue;
    LoadImage(s, written, 2, t, true);
    // Away from the masked pixel at (0, 0), so the plain colour is expected.
    EXPECT_EQ(s.GetPixel(2, 1), 0x445566u);
}

TEST(IconTool, MakeInfoAndExtract)
{
    if (!HavePeers())
        GTEST_SKIP() << "peers missing";
    TempDir dir("icos");
    const std::string tool = KORVELLE_RASTERTOOL;
    const std::string a = MakeSource(dir, "a.png", 10, 6, 3, true);
    TDIBSurface s;
    Fill(s, 7, 5, 8);
    const std::string b = dir.File("b.bmp");
    {
        // The inner block closes the file before the tool opens it, so that all of its bytes are
        // there to read.
        TFileStream f(b, TFileMode::fmCreate);
        s.SaveToStream(f);
    }
    const std::string ico = dir.File("t.ico");
    ASSERT_EQ(Shell(tool + " ico make " + Quote(ico) + " " + Quote(a) + " " + Quote(b)), "");
    // Each image keeps a depth that suits its source: the PNG with graded alpha becomes 32 bits,
    // the indexed bitmap stays at 8.
    EXPECT_EQ(Shell(tool + " ico info " + Quote(ico)),
              "type 1 count 2\nimage 0 10 6 32 hotspot 0 0\nimage 1 7 5 8 hotspot 0 0");
    const std::string out = dir.File("x.bmp");
    ASSERT_EQ(Shell(tool + " ico extract " + Quote(ico) + " 0 " + Quote(out)), "");
    EXPECT_EQ(Shell("identify -format '%w %h %z' " + Quote(out)), "10 6 8");
    EXPECT_EQ(ClearTransparent(MagickRGBA("BMP3:" + out)).size(), size_t(10 * 6 * 4));
    const std::string extracted = dir.File("ref.png");
    // icotool counts images from 1 and our tool from 0, so both commands extract the same image.
    ASSERT_EQ(Shell("icotool -x -i 1 -o " + Quote(extracted) + " " + Quote(ico)), "");
    TDIBSurface x;
    {
        TFileStream f(out, TFileMode::fmOpenRead);
        x.LoadFromStream(f);
    }
    // The extracted bitmap holds the alpha in the top byte of each pixel, while reading the icon
    // itself gives 24 bits and a separate alpha plane.
    EXPECT_EQ(x.BitCount, 32);
    const Bytes ref = MagickRGBA(extracted);
    for (int y = 0; y < 6; ++y)
        for (int px = 0; px < 10; ++px) {
            const uint32_t v = x.GetPixel(px, y);
            // The reference has four bytes per pixel in the order red, green, blue, alpha: pixel
            // (3, 2) starts at (2 * 10 + 3) * 4 = 92.
            const size_t i = size_t(y * 10 + px) * 4;
            EXPECT_EQ(v >> 24, ref[i + 3]) << px << "," << y;
            // The colour under a fully transparent pixel isn't seen and the two programs may
            // differ there, so it is compared just where alpha is above 0. The top row of the
            // graded picture falls under this.
            if (ref[i + 3]) {
                EXPECT_EQ(v & 0xFFFFFF, uint32_t(ref[i] << 16 | ref[i + 1] << 8 | ref[i + 2])) << px << "," << y;
            }
        }
}
