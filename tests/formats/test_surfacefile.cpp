// The surface's files by extension: what each loader writes into the save options, alpha to
// and from BMP, JPEG and TIFF options, the safe replacement of an existing file, damaged and
// missing files; the conversions to the PNG, GIF and JPEG graphics and back; rastertool copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/gifimage.h"
#include "formats/gldpng.h"
#include "formats/imagechooser.h"
#include "formats/jpeg.h"
#include "formats/surfacefile.h"
#include "formats/tga.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "tests/formats/surface_fixtures.h"
#include "tests/save_links.h"

using namespace kv;
using namespace kvtest;

namespace {

// Saves and loads surfaces through the entry points that pick a codec by extension, then converts
// them to PNG, GIF, JPEG and bitmap objects. Loaded gathers what one load produces: the surface,
// the transparent value and the save options. Its fields are often preset to values the loader
// must replace or must leave alone. Known patterns serve as pictures, and outside tools check some
// results. Those tests are skipped where the tools they look for are missing.
struct Loaded {
    TDIBSurface S;
    // An arbitrary start value: a loader that sets no transparent value leaves the 5, while others
    // must replace it.
    TPixelKey Key = 5;
    TSaveOption Option;
};

void Load(Loaded& L, const std::string& Name, bool WithAlpha, bool Chooser = false)
{
    LoadFromFileEx(L.S, Name, L.Key, WithAlpha, Chooser, nullptr, L.Option);
}

// A 32-bit surface whose fourth bytes are a pattern of their own.
void Fill32(TDIBSurface& S, int W, int H)
{
    FillPattern(S, W, H, 32);
}

std::vector<std::string> FilesIn(const TempDir& Dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir.Path))
        names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(SurfaceFile, BmpAlphaComesFromTheFourthBytesOnlyWhenAsked)
{
    const TempDir dir("sfbmp");
    TDIBSurface s;
    Fill32(s, 9, 4);
    const std::string name = dir.File("a.bmp");
    SaveSurfaceFile(s, name);
    // The fourth byte of each pixel, row by row, is the alpha expected later.
    std::vector<uint8_t> fourth;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            fourth.push_back(uint8_t(Get(s, x, y) >> 24));

    Loaded with;
    Load(with, name, true);
    // Asked for alpha, the loader moves the fourth bytes into a plane of their own and leaves
    // 24-bit pixels.
    EXPECT_EQ(with.S.BitCount, 24);
    EXPECT_EQ(AlphaBytes(with.S), fourth);
    EXPECT_TRUE(with.Option.BmpAlpha);
    EXPECT_EQ(with.Key, NoPixelValue);
    EXPECT_EQ(SurfaceColors(with.S), SurfaceColors(s));

    Loaded without;
    // Preset to true, so the false below must come from the loader.
    without.Option.BmpAlpha = true;
    Load(without, name, false);
    EXPECT_EQ(without.S.BitCount, 32);
    EXPECT_FALSE(without.S.HasAlphaPlane());
    EXPECT_FALSE(without.Option.BmpAlpha);

    // Saved with an alpha plane: a 32-bit BMP whose fourth bytes are the plane.
    const std::string back = dir.File("b.BMP");
    // The surface is 24-bit by now, so the 32 bits of the file come from the plane passed in.
    SaveToFileEx(with.S, back, NoPixelValue, with.S.GetAlphaPlane(), false, false, nullptr);
    Loaded again;
    // Loaded without alpha on purpose: the fourth bytes stay in the pixels, where they can be
    // compared.
    Load(again, back, false);
    EXPECT_EQ(again.S.BitCount, 32);
    EXPECT_EQ(SurfaceColors(again.S), SurfaceColors(s));
    std::vector<uint8_t> again4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            again4.push_back(uint8_t(Get(again.S, x, y) >> 24));
    EXPECT_EQ(again4, fourth);
}

TEST(SurfaceFile, JpegLoadsRecordProgressionAndLeaveTheTransparentValue)
{
    if (!HaveCommands({"cjpeg", "identify"}))
        GTEST_SKIP() << "cjpeg or ImageMagick missing";
    const TempDir dir("sfjpeg");
    WriteFile(dir.File("p.ppm"), Ppm(16, 8, Colors(128, 0x336699)));
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) + " && cjpeg p.ppm > b.jpg && cjpeg -progressive p.ppm > p.JPEG"), "");
    for (const char* name : {"b.jpg", "p.JPEG"}) {
        Loaded l;
        // The loader has to reset this to 0, so that a later save falls back on the setting.
        l.Option.JpegQuality = 88;
        Load(l, dir.File(name), true);
        EXPECT_EQ(l.S.BitCount, 24);
        EXPECT_EQ(l.S.Width, 16);
        EXPECT_EQ(l.Option.JpegQuality, 0);
        // The progressive file is the one whose name starts with p.
        EXPECT_EQ(l.Option.JpegProgressive, name[0] == 'p');
        // JPEG has no transparent value, so the 5 is untouched.
        EXPECT_EQ(l.Key, 5);
    }
    // Saving: the quality given, or the setting's for 0; progressive on request.
    TDIBSurface s;
    FillPattern(s, 20, 20, 24);
    // The setting is global, so it is kept here and put back right after the two saves.
    const int saved = JpgQualty;
    JpgQualty = 55;
    // Quality 0 stands for the setting, hence the 55 reported below; the second file carries its
    // own 93.
    SaveToFileEx(s, dir.File("q.jpg"), NoPixelValue, nullptr, false, false, nullptr, {0, false});
    SaveToFileEx(s, dir.File("r.jpeg"), NoPixelValue, nullptr, false, false, nullptr, {93, true});
    JpgQualty = saved;
    EXPECT_EQ(Shell("identify -format '%Q %[interlace]' " + Quote(dir.File("q.jpg"))), "55 None");
    EXPECT_EQ(Shell("identify -format '%Q %[interlace]' " + Quote(dir.File("r.jpeg"))), "93 JPEG");
}

TEST(SurfaceFile, TiffLoadsGivePageZeroWithoutAChooser)
{
    if (!HaveCommands({"convert", "tiffcp"}))
        GTEST_SKIP() << "ImageMagick or libtiff tools missing";
    const TempDir dir("sftiff");
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) +
                    " && convert -size 7x3 xc:red -depth 8 a.tif && convert -size 5x2 xc:blue -depth 8 b.tif && tiffcp a.tif b.tif m.Tiff"),
              "");
    int asked = 0;
    // Counts its calls and would pick image 1. The file has a page 0 of 7 x 3 and a page 1 of 5 x
    // 2, so a width of 7 and a count of 0 show that it was not consulted.
    SetImageChooser([&](const std::vector<TImageChoiceLine>&) { return ++asked, 1; });
    Loaded l;
    l.Option.ImageIndex = 3;
    Load(l, dir.File("m.Tiff"), true, true);
    // The chooser holds a reference to the local counter, so it is taken out again.
    SetImageChooser(nullptr);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(l.S.Width, 7);
    EXPECT_EQ(l.Option.ImageIndex, 0);
    EXPECT_EQ(l.Key, NoPixelValue);

    // Saved with and without alpha.
    TDIBSurface s, alpha;
    FillPattern(s, 6, 6, 8);
    FillPattern(alpha, 6, 6, 8, 9);
    SaveToFileEx(s, dir.File("w.tif"), 3, &alpha, false, false, nullptr);
    Loaded back;
    // Alpha is not asked for, yet the plane comes back: unlike a BMP's fourth bytes, alpha in a
    // TIFF does not wait for the flag.
    Load(back, dir.File("w.tif"), false);
    EXPECT_EQ(SurfaceColors(back.S), SurfaceColors(s));
    EXPECT_EQ(AlphaBytes(back.S), Raw8(alpha));
}

TEST(SurfaceFile, TgaKeyAndAlphaTravelThroughTheEntryPoints)
{
    const TempDir dir("sftga");
    TDIBSurface s;
    FillPattern(s, 10, 3, 24);
    // Puts the key colour into the picture, so the value really occurs in the file.
    Put(s, 2, 1, 0x123456);
    SaveToFileEx(s, dir.File("k.tga"), 0x123456, nullptr, true, false, nullptr);
    Loaded l;
    Load(l, dir.File("k.tga"), true);
    EXPECT_EQ(l.Key, 0x123456);
    EXPECT_TRUE(l.Option.TgaCompressed);
    EXPECT_FALSE(l.Option.TgaAlpha);
    EXPECT_EQ(SurfaceColors(l.S), SurfaceColors(s));

    TDIBSurface alpha;
    FillPattern(alpha, 10, 3, 8, 2);
    // The key is passed here too, but the alpha plane takes its place in the file.
    SaveToFileEx(s, dir.File("a.TGA"), 0x123456, &alpha, false, false, nullptr);
    Loaded a;
    Load(a, dir.File("a.TGA"), true);
    EXPECT_EQ(a.Key, NoPixelValue) << "with alpha there is no key colour";
    EXPECT_TRUE(a.Option.TgaAlpha);
    EXPECT_FALSE(a.Option.TgaCompressed);
    EXPECT_EQ(AlphaBytes(a.S), Raw8(alpha));
}

TEST(SurfaceFile, IconsGoThroughTheIconCodec)
{
    const TempDir dir("sfico");
    TDIBSurface s;
    FillPattern(s, 16, 16, 8);
    const TPoint hot{3, 4};
    // A hot spot goes with the cursor and a null pointer with the icon; the extension decides
    // which type is written.
    SaveToFileEx(s, dir.File("c.cur"), NoPixelValue, nullptr, false, false, &hot);
    SaveToFileEx(s, dir.File("i.ICO"), NoPixelValue, nullptr, false, false, nullptr);
    const Bytes cur = ReadFile(dir.File("c.cur"));
    const Bytes ico = ReadFile(dir.File("i.ICO"));
    EXPECT_EQ(cur[2], 2) << "a cursor";
    EXPECT_EQ(ico[2], 1) << "an icon";
    // In a file with one image, bytes 10 to 13 of the directory entry hold a cursor's hot spot, x
    // then y, low byte first.
    EXPECT_EQ(cur[10] | (cur[11] << 8), 3);
    EXPECT_EQ(cur[12] | (cur[13] << 8), 4);
    Loaded l;
    Load(l, dir.File("c.cur"), false);
    EXPECT_EQ(l.S.Width, 16);
    EXPECT_EQ(SurfaceColors(l.S), SurfaceColors(s));
    EXPECT_EQ(l.Option.HotSpotX, 3);
}

TEST(SurfaceFile, ExtensionsAreMatchedWithoutCaseAndAnythingElseIsBmp)
{
    const TempDir dir("sfext");
    TDIBSurface s;
    FillPattern(s, 4, 4, 24);
    struct Case {
        const char* Name;
        Bytes Magic;  // the first bytes of the file written
    };
    // Just the last extension counts, so "x.tiff.dat" is written as a BMP, as is a name without
    // one.
    const Case cases[] = {
        {"x.bmp", {'B', 'M'}},      {"x.dib", {'B', 'M'}},        {"x", {'B', 'M'}},
        {"x.tiff.dat", {'B', 'M'}}, {"x.TIF", {'I', 'I', 42, 0}}, {"x.tIfF", {'I', 'I', 42, 0}},
        {"x.JPG", {0xFF, 0xD8}},    {"x.jpEg", {0xFF, 0xD8}},     {"x.Tga", {0, 0, 2}},
    };
    for (const Case& c : cases) {
        SaveSurfaceFile(s, dir.File(c.Name));
        const Bytes f = ReadFile(dir.File(c.Name));
        EXPECT_EQ(Bytes(f.begin(), f.begin() + long(c.Magic.size())), c.Magic) << c.Name;
    }
    // A dot in a folder's name is no extension.
    std::filesystem::create_directory(dir.Path / "folder.tga");
    SaveSurfaceFile(s, dir.File("folder.tga/plain"));
    EXPECT_EQ(ReadFile(dir.File("folder.tga/plain"))[0], 'B');
    TDIBSurface back;
    // The loader has to match extensions without case as well, otherwise it would read this TIFF
    // as a BMP.
    LoadSurfaceFile(back, dir.File("x.tIfF"));
    EXPECT_EQ(SurfaceColors(back), SurfaceColors(s));
}

TEST(SurfaceFile, SavesGoThroughLinks)
{
    TDIBSurface s;
    FillPattern(s, 6, 5, 24);
    // ext + 1 skips the dot, so the label for ".png" is "surfacepng".
    for (const char* ext : {".png", ".bmp", ".tga", ".tif", ".jpg", ".ico"})
        kvtest::ExpectSavesThroughLinks(std::string("surface") + (ext + 1), ext,
                                [&](const std::string& Name) { SaveToFileEx(s, Name, NoPixelValue, nullptr, false, false, nullptr); });
}

TEST(SurfaceFile, AFailedSaveLeavesTheOldFileAndNoTemporaryFile)
{
    const TempDir dir("sfsafe");
    const Bytes old = {'o', 'l', 'd'};
    // A surface without size gives the writers nothing to save, which makes each of the five fail.
    TDIBSurface empty;
    for (const char* name : {"a.tga", "a.tif", "a.jpg", "a.ico", "a.bmp"}) {
        WriteFile(dir.File(name), old);
        EXPECT_ANY_THROW(SaveToFileEx(empty, dir.File(name), NoPixelValue, nullptr, false, false, nullptr)) << name;
        EXPECT_EQ(ReadFile(dir.File(name)), old) << name;
    }
    // Compares the complete listing, so any temporary file left behind by the failed saves would
    // show.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"a.bmp", "a.ico", "a.jpg", "a.tga", "a.tif"}));
    // An alpha plane of another size is refused before anything is written.
    TDIBSurface s, small;
    FillPattern(s, 4, 4, 24);
    // 2 x 2 against the surface's 4 x 4.
    small.SetSize(2, 2, 8);
    EXPECT_THROW(SaveToFileEx(s, dir.File("a.tga"), NoPixelValue, &small, false, false, nullptr),
                 EInvalidGraphicOperation);
    EXPECT_EQ(ReadFile(dir.File("a.tga")), old);
    // A folder that does not exist names the target.
    try {
        SaveSurfaceFile(s, dir.File("none/x.tga"));
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        // The message has to contain the name the caller gave, not that of a temporary file.
        EXPECT_NE(std::string(e.what()).find("none/x.tga"), std::string::npos) << e.what();
    }
}

TEST(SurfaceFile, MissingAndDamagedFilesRaiseAndLeaveNothing)
{
    const TempDir dir("sfbad");
    TDIBSurface s;
    FillPattern(s, 30, 20, 24);
    for (const char* name : {"a.tga", "a.tif", "a.jpg", "a.bmp", "a.ico"}) {
        SCOPED_TRACE(name);
        SaveSurfaceFile(s, dir.File(name));
        // Kept in memory because each round overwrites the file with a shortened copy.
        const Bytes full = ReadFile(dir.File(name));
        // No bytes at all, a cut inside the headers, and a cut in the middle of the file.
        for (size_t keep : {size_t(0), size_t(10), full.size() / 2}) {
            WriteFile(dir.File(name), Bytes(full.begin(), full.begin() + long(keep)));
            Loaded l;
            // The surface starts with a picture, so finding it empty proves that the failed load
            // removed the old one.
            FillPattern(l.S, 2, 2, 8);
            bool raised = false;
            try {
                Load(l, dir.File(name), true);
            } catch (const Exception&) {
                raised = true;
            }
            // An empty BMP stream reads as an empty image, as the bitmap's reader does.
            if (keep == 0 && std::string(name) == "a.bmp") {
                EXPECT_TRUE(l.S.GetEmpty());
            } else {
                EXPECT_TRUE(raised) << keep;
            }
            // TGA data that ends early keeps what was there, the rest 0, besides the error.
            if (std::string(name) != "a.tga" || keep < 18) {
                EXPECT_TRUE(l.S.GetEmpty()) << keep;
            }
        }
        Loaded l;
        EXPECT_THROW(Load(l, dir.File(std::string("missing") + name), false), EFOpenError);
    }
}

// ---- Conversions -------------------------------------------------------------------------------

TEST(SurfaceConvert, PngGetsAlphaTransparencyAndBackgroundByDepth)
{
    {
        // An 8-bit surface with an alpha plane becomes an RGB PNG with alpha.
        TDIBSurface s, alpha;
        FillPattern(s, 5, 3, 8);
        FillPattern(alpha, 5, 3, 8, 1);
        TGLDPNG png;
        // The returned bitmap holds the alpha and png merely refers to it, as the pointer
        // comparison below shows. The caller must keep it alive for as long as png uses its alpha.
        std::unique_ptr<TDIB> a = AssignToPNG(s, png, 7, &alpha, 3);
        ASSERT_TRUE(a);
        EXPECT_TRUE(png.HasAlpha);
        EXPECT_TRUE(png.HighColorFromSBit);
        EXPECT_EQ(png.GetImageBitmap()->BitCount, 24);
        EXPECT_EQ(png.GetAlphaBitmap(), a.get());
        // The PNG object stores alpha the other way round: 0 in the surface's plane becomes 255
        // here.
        std::vector<uint8_t> inverted;
        for (uint8_t v : Raw8(alpha))
            inverted.push_back(uint8_t(255 - v));
        EXPECT_EQ(Raw8(*a), inverted);
        EXPECT_EQ(png.GetTransparentColor(), -1) << "with alpha the transparent value is not used";
        // The background of an 8-bit surface is a palette index, marked by adding the flag, even
        // though the image itself has become 24-bit.
        EXPECT_EQ(png.BackgroundColor, PNGIndexFlag + 3);
        EXPECT_EQ(SurfaceColors(static_cast<const TDIBSurface&>(s)), [&] {
            TDIBSurface t;
            t.AssignDIB(*png.GetImageBitmap());
            return SurfaceColors(t);
        }());
    }
    {
        TDIBSurface s;
        FillPattern(s, 5, 3, 8);
        TGLDPNG png;
        EXPECT_FALSE(AssignToPNG(s, png, 7, nullptr, -1));
        // Index 7 with a marker bit above the 24 colour bits, which tells it from the colour
        // 0x000007.
        EXPECT_EQ(png.GetTransparentColor(), 0x1000007);
        EXPECT_EQ(png.BackgroundColor, -1);
        EXPECT_EQ(png.GetImageBitmap()->BitCount, 8);
    }
    {
        // Above 8 bits: the pixel's colour with red in the low byte; the background as given.
        TDIBSurface s;
        FillPattern(s, 5, 3, 24);
        TGLDPNG png;
        AssignToPNG(s, png, 0x112233, nullptr, 0x445566);
        // 0x112233 has red on top, and the PNG object wants red in the low byte. The background is
        // passed on without this swap.
        EXPECT_EQ(png.GetTransparentColor(), 0x332211);
        EXPECT_EQ(png.BackgroundColor, 0x445566);
        TDIBSurface s15;
        FillPattern(s15, 2, 2, 15);
        TGLDPNG p15;
        AssignToPNG(s15, p15, 0x7C00, nullptr, -1);
        // 0x7C00 is full red in 15 bits, 31 of 31. Shifted up by three it gives 0xF8 and not 0xFF.
        EXPECT_EQ(p15.GetTransparentColor(), 0x0000F8);
    }
}

TEST(SurfaceConvert, FromPngKeepsPaletteImagesAndClearsUnusedEntries)
{
    TGLDPNG png;
    TDIBSurface src;
    FillPattern(src, 6, 2, 4);
    // A 4-bit image can use entries 0 to 15 alone. The rest get a visible value here, so the zeros
    // found after the conversion prove the clearing.
    for (int i = 16; i < 256; ++i)
        src.ColorTable[size_t(i)] = TRGBQuad{9, 9, 9, 0};
    src.ApplyColorTable();
    png.GetImageBitmap()->Assign(&src);
    TDIBSurface s;
    FillPattern(s, 3, 3, 24);
    // Gives the target an alpha plane, so its absence afterwards means that the conversion dropped
    // it.
    s.CreateAlphaPlane();
    AssignFromPNG(s, png);
    EXPECT_EQ(s.BitCount, 4);
    EXPECT_FALSE(s.HasAlphaPlane());
    EXPECT_EQ(SurfaceColors(s), SurfaceColors(src));
    for (int i = 16; i < 256; ++i)
        EXPECT_EQ(RGBQuadValue(s.ColorTable[size_t(i)]), 0u) << i;

    TDIBSurface rgb;
    FillPattern(rgb, 4, 4, 24);
    // The same PNG object again, now with 24 bits, so the 4-bit state of the target and its
    // palette must give way.
    png.GetImageBitmap()->Assign(&rgb);
    AssignFromPNG(s, png);
    EXPECT_EQ(s.BitCount, 24);
    EXPECT_EQ(SurfaceColors(s), SurfaceColors(rgb));
}

TEST(SurfaceConvert, FromPngTakesTheDecodedRowsWithoutACopy)
{
    const TempDir dir("pngshare");
    TDIBSurface rgb;
    FillPattern(rgb, 7, 5, 24);
    TGLDPNG out;
    out.GetImageBitmap()->Assign(&rgb);
    out.SaveToFile(dir.File("p.png"));
    TGLDPNG png;
    TDIBSurface s;
    s.SetAllowSwap(false);
    png.GetImageBitmap()->SetAllowSwap(false);
    png.LoadFromFile(dir.File("p.png"));
    AssignFromPNG(s, png);
    // Equal addresses mean that surface and PNG share one block of pixels.
    EXPECT_EQ(s.GetImage(), png.GetImageBitmap()->GetImage()) << "the pixels were copied";
    EXPECT_EQ(SurfaceColors(s), SurfaceColors(rgb));
    // The two stay apart once either changes.
    s.SetPixel(0, 0, 0x123456);
    EXPECT_EQ(s.GetPixel(0, 0), 0x123456u);
    // Writing to the surface must first give it pixels of its own; otherwise the change would
    // appear in the PNG as well.
    EXPECT_EQ(png.GetImageBitmap()->GetPixel(0, 0), rgb.GetPixel(0, 0));
}

// The writer takes a direct-colour surface without alpha as it is; an 8-bit one with alpha is
// converted in a copy, the surface staying as it was.
TEST(SurfaceConvert, ToPngReadsTheSurfaceWithoutACopy)
{
    TDIBSurface rgb;
    FillPattern(rgb, 7, 5, 24);
    TGLDPNG png;
    const std::unique_ptr<TDIB> none = AssignToPNG(rgb, png, NoPixelValue, nullptr, -1);
    // The PNG refers to the surface's own rows, so nothing was converted or duplicated.
    EXPECT_EQ(png.GetImageBitmap()->GetImage(), rgb.GetImage()) << "the pixels were copied";

    TDIBSurface indexed;
    FillPattern(indexed, 7, 5, 8);
    // Taken before the conversion to 24 bits, to show that it worked on a copy and left the 8-bit
    // surface alone.
    const std::vector<uint32_t> before = SurfaceColors(indexed);
    TDIBSurface alpha;
    alpha.SetSize(7, 5, 8);
    TGLDPNG withAlpha;
    const std::unique_ptr<TDIB> mask = AssignToPNG(indexed, withAlpha, NoPixelValue, &alpha, -1);
    EXPECT_EQ(withAlpha.GetImageBitmap()->BitCount, 24);
    EXPECT_EQ(indexed.BitCount, 8);
    EXPECT_EQ(SurfaceColors(indexed), before);
}

TEST(SurfaceConvert, NibbleRowsBecomeOneIndexAByte)
{
    TDIBSurface s;
    s.SetSize(5, 2, 4);
    uint8_t* r0 = s.GetScanLine(0);
    // Five pixels fill two and a half bytes, high nibble first: 0x12 holds 1 and 2. The low nibble
    // of 0x5F is padding, and its F must not reach the frame.
    r0[0] = 0x12, r0[1] = 0x34, r0[2] = 0x5F;
    uint8_t* r1 = s.GetScanLine(1);
    r1[0] = 0xAB, r1[1] = 0xCD, r1[2] = 0xE0;
    TGIFImage gif;
    TGIFSubImage frame(&gif);
    // The frame needs its size and its pixels before rows can be copied into it.
    frame.Place(0, 0, 5, 2);
    frame.AllocatePixels();
    CopyNibbleRowsToGIF(s, frame);
    EXPECT_EQ(Bytes(frame.Row(0), frame.Row(0) + 5), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(Bytes(frame.Row(1), frame.Row(1) + 5), (Bytes{10, 11, 12, 13, 14}));
    // Other depths write nothing.
    TDIBSurface e;
    FillPattern(e, 5, 2, 8);
    // The 8-bit source is ignored, so the row still shows the indices of the first copy.
    CopyNibbleRowsToGIF(e, frame);
    EXPECT_EQ(Bytes(frame.Row(0), frame.Row(0) + 5), (Bytes{1, 2, 3, 4, 5}));
}

TEST(SurfaceConvert, GifFramesMakeEveryPixelOfTheTransparentColourTransparent)
{
    TDIBSurface s;
    s.SetSize(4, 1, 8);
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0xFF0000, 0x0000FF};  // entries 0 and 2 alike
    for (int i = 0; i < 4; ++i)
        s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(colours[i]), uint8_t(colours[i] >> 8), uint8_t(colours[i] >> 16), 0};
    s.ApplyColorTable();
    // Pixel x uses entry x, so pixels 0 and 2 have different indices but the same red.
    for (int x = 0; x < 4; ++x)
        Put(s, x, 0, uint32_t(x));
    TGIFImage gif;
    // The transparent value is index 2. Pixel 0 has index 0 but the same colour, so it must become
    // transparent too.
    AssignToGIF(s, gif, 2);
    ASSERT_EQ(gif.Images.GetCount(), 1);
    TGIFSubImage& f = *gif.Images.GetImage(0);
    ASSERT_TRUE(f.IsTransparent());
    // Read from the frame and not assumed to be 2, since the conversion may choose another index.
    const int t = f.GetGraphicControl()->TransparentIndex();
    EXPECT_EQ(f.IndexAt(0, 0), t);
    EXPECT_EQ(f.IndexAt(2, 0), t);
    EXPECT_NE(f.IndexAt(1, 0), t);
    EXPECT_NE(f.IndexAt(3, 0), t);

    TGIFImage plain;
    AssignToGIF(s, plain, NoPixelValue);
    EXPECT_FALSE(plain.Images.GetImage(0)->IsTransparent());
}

TEST(SurfaceConvert, JpegImageTakesTheSurfaceAndCopiesKeepAlphaRects)
{
    TDIBSurface s;
    FillPattern(s, 12, 8, 16);
    TJPEGImage j;
    AssignToJPEG(s, j);
    j.CompressionQuality = 77;
    TMemoryStream a, b;
    j.SaveToStream(a);
    // The same surface at the same quality by the direct route: both must give identical bytes.
    WriteJpeg(s, b, 77, false);
    EXPECT_EQ(a.Bytes(), b.Bytes());

    TDIB bitmap;
    AssignToBitmap(s, bitmap);
    EXPECT_EQ(GetDIBColorDepth(bitmap), 16);
    EXPECT_EQ(bitmap.Width, 12);

    TDIBSurface withAlpha;
    FillPattern(withAlpha, 12, 8, 8);
    withAlpha.CreateAlphaPlane();
    FillPattern(*withAlpha.GetAlphaPlane(), 12, 8, 8, 4);
    // Right and bottom are exclusive, so 2, 1, 7, 5 is 5 wide and 4 high, and pixel (0, 0) of the
    // part is (2, 1) of the source.
    const std::unique_ptr<TDIBSurface> part = CopyRectWithAlpha(withAlpha, TRect{2, 1, 7, 5});
    ASSERT_TRUE(part->HasAlphaPlane());
    EXPECT_EQ(part->Width, 5);
    EXPECT_EQ(part->BitCount, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(Get(*part, x, y), Get(withAlpha, x + 2, y + 1));
            EXPECT_EQ(Get(*part->GetAlphaPlane(), x, y), Get(*withAlpha.GetAlphaPlane(), x + 2, y + 1));
        }
    // The colour table comes along; without it the copied indices would mean other colours.
    EXPECT_EQ(RGBQuadValue(part->ColorTable[77]), RGBQuadValue(withAlpha.ColorTable[77]));
}

// ---- rastertool copy ---------------------------------------------------------------------------

TEST(RastertoolCopy, ReadsAndWritesEveryTypeByExtension)
{
    if (!HaveCommands({"convert", "identify"}))
        GTEST_SKIP() << "ImageMagick missing";
    const TempDir dir("sfcopy");
    const std::string tool = Quote(KORVELLE_RASTERTOOL);
    // Runs inside the temporary folder, so plain names are enough. The calls that must succeed are
    // expected to print nothing.
    auto run = [&](const std::string& Args) { return Shell("cd " + Quote(dir.Path.string()) + " && " + tool + " copy " + Args); };
    // Alpha rises across the 40 columns from 0 at the left to full at column 39, so lost or
    // inverted alpha cannot pass for the original.
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) +
                    " && convert -size 40x20 gradient:red-blue -alpha set -channel A -fx 'i/39' +channel -define bmp:format=bmp4 a.bmp"),
              "");
    // Alpha goes from a 32-bit BMP into TGA and TIFF and comes back.
    for (const char* ext : {"tga", "tif"}) {
        SCOPED_TRACE(ext);
        EXPECT_EQ(run(std::string("a.bmp o.") + ext), "");
        EXPECT_EQ(run(std::string("o.") + ext + " back.bmp"), "");
        EXPECT_EQ(run("back.bmp back.png"), "");  // the fourth bytes become PNG alpha
        // Compared after the way through the other format and back, so both its writer and its
        // reader must have kept the alpha.
        EXPECT_EQ(MagickAlpha(dir.File("back.png")), MagickAlpha(dir.File("a.bmp")));
        EXPECT_EQ(MagickColors(dir.File(std::string("o.") + ext)), MagickColors(dir.File("a.bmp")));
    }
    EXPECT_EQ(run("--rle a.bmp r.tga"), "");
    // Byte 2 of a TGA is its image type; 10 is run-length coded true colour.
    EXPECT_EQ(ReadFile(dir.File("r.tga"))[2], 10);
    EXPECT_EQ(run("--quality 42 --progressive a.bmp q.jpeg"), "");
    EXPECT_EQ(Shell("identify -format '%Q %[interlace]' " + Quote(dir.File("q.jpeg"))), "42 JPEG");
    EXPECT_EQ(run("q.jpeg q.bmp"), "");
    EXPECT_EQ(Shell("identify -format '%w %h' " + Quote(dir.File("q.bmp"))), "40 20");
    ASSERT_EQ(Shell("cd " + Quote(dir.Path.string()) + " && convert -size 3x2 xc:red -depth 8 p0.tif && convert -size 5x4 xc:blue -depth 8 p1.tif"
                    " && tiffcp p0.tif p1.tif m.tif"), "");
    // Pages count from 0, so page 1 is the 5 x 4 one. Without the option the first page, 3 x 2, is
    // taken.
    EXPECT_EQ(run("--page 1 m.tif p.bmp"), "");
    EXPECT_EQ(Shell("identify -format '%w %h' " + Quote(dir.File("p.bmp"))), "5 4");
    EXPECT_EQ(run("m.tif z.bmp"), "");
    EXPECT_EQ(Shell("identify -format '%w %h' " + Quote(dir.File("z.bmp"))), "3 2");
    // Output of any kind means a complaint here: a page that is no number and an unknown option
    // must both be reported.
    EXPECT_NE(run("--page x m.tif p.bmp"), "");
    EXPECT_NE(run("--bogus m.tif p.bmp"), "");
}
