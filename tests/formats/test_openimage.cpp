// Image files of every type opened as documents and layers: the type from the content, the
// transparency rules per type and depth, the save options filled from the file, the colours as
// ImageMagick reads them, and the frame written back; unknown files, native files as layers,
// the setting "LoadAlpha", the picture classes of the graphic registry, a file read into an
// existing layer, and pattern files of any type.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "document/cgs.h"
#include "formats/framefiles.h"
#include "formats/gifimage.h"
#include "formats/gldpng.h"
#include "formats/graphicreg.h"
#include "formats/openimage.h"
#include "formats/surfacefile.h"
#include "services/kvsettings.h"
#include "tests/formats/surface_fixtures.h"

using namespace kv;
using kvtest::Quote;
using kvtest::Shell;

namespace {

// Tests that build their input files with the convert command ask this first and skip themselves
// when it is missing.
bool HaveMagick() { return kvtest::HaveCommands({"convert"}); }

// A surface of W x H at Depth: an 8-bit palette of distinct entries, pixels spread over it.
void Pattern(TDIBSurface& S, int W, int H, int Depth) { kvtest::FillPattern(S, W, H, Depth); }

// Transparent is a pixel value in the depth of S, not always a colour: the 8-bit case passes
// palette index 5, the 24-bit case the value read from pixel (2, 1).
void WritePng(const TDIBSurface& S, const std::string& Path, TPixelKey Transparent)
{
    TGLDPNG png;
    const auto alpha = AssignToPNG(S, png, Transparent, nullptr, -1);
    png.SaveToFile(Path);
}

// Reaches into Doc without checking that a frame or a layer exists, so callers assert the frame
// count first. The reference points into Doc and must not outlive it.
TFastLayer& FirstLayer(TFrameList& Doc) { return *static_cast<TFastLayer*>(Doc.GetFrame(0)->Layers->GetLayer(0)); }

// One row of the table below: how to make the file, what opening it must give, and whether it is
// written back. Bpp is the document's depth, so an image with alpha still counts as 24 because its
// alpha is checked apart from the depth.
struct TOpenCase {
    const char* Name;
    std::string File;          // in the test folder
    std::function<void(const std::string& Path)> Make;
    int Bpp;
    // The marks -2 and -3 stand for values that are known only after the file has been decoded, so
    // the test looks them up in the loaded surface. Other values, NoPixelValue among them, are
    // compared as they are.
    TPixelKey TransColor;      // of the frame; -2: the pattern's pixel (2, 1), -3: the masked corner's
    bool Alpha;                // the layer's alpha in effect
    std::function<void(const TSaveOption&)> CheckOptions;
    const char* SaveType;      // written back as; null: not written back
};

}  // namespace

// Each row goes through the same steps: make the file, open it as a document, compare with the
// row, compare the pixels with what ImageMagick reads from the same file, then save and open again
// where SaveType is set.
TEST(OpenImage, EveryTypeOpensAsADocumentAndGoesBack)
{
    if (!HaveMagick() || !kvtest::HaveCommands({"icotool"}))
        GTEST_SKIP() << "ImageMagick or icoutils is not installed";
    kvtest::TempDir dir("openimage");
    // ImageMagick writes the file; Args may end in a format prefix ("BMP3:") for the name.
    auto magick = [](const std::string& Args) {
        // Args is captured by value because the returned function is stored in the table and runs
        // long after this call has ended. It returns void, which ASSERT_EQ requires of the
        // function it stands in.
        return [Args](const std::string& Path) {
            // A format prefix has to touch the path, so "BMP3:" is joined to it without a space
            // and decides the format whatever the name says. Without a prefix a space separates
            // the two and the extension decides, as with t.tif.
            const bool prefix = !Args.empty() && Args.back() == ':';
            ASSERT_EQ(Shell("convert " + Args + (prefix ? "" : " ") + Quote(Path)), "");
        };
    };
    // icoutils makes an icon of Bits bits from a red square on a transparent ground.
    auto icon = [](int Bits) {
        return [Bits](const std::string& P) {
            const std::string png = P + ".png";
            // The square covers 4 to 11 inclusive, 8 x 8 pixels in the middle of 16 x 16. So (0,
            // 0) lies on the transparent ground and (5, 5) inside the red, which the -3 check
            // further down relies on.
            ASSERT_EQ(Shell("convert -size 16x16 xc:'rgba(0,0,0,0)' -fill red -draw 'rectangle 4,4 11,11' PNG32:" +
                            Quote(png) + " && icotool -c -b " + std::to_string(Bits) + " -o " + Quote(P) + " " +
                            Quote(png)),
                      "");
        };
    };
    // Several names contradict their content on purpose: rgba.bmp holds a PNG, b24.png a BMP and
    // t.dat a TIFF. They open correctly only if the type is found from the bytes and not from the
    // extension.
    const TOpenCase cases[] = {
        {"8-bit PNG, transparent index 5", "p8.png",
         [](const std::string& P) {
             TDIBSurface s;
             Pattern(s, 7, 5, 8);
             WritePng(s, P, 5);
         },
         8, 5, false, [](const TSaveOption& O) { EXPECT_FALSE(O.PngAlpha); }, "png"},
        {"RGB PNG with a transparent colour", "p24.png",
         [](const std::string& P) {
             TDIBSurface s;
             Pattern(s, 7, 5, 24);
             // The transparent colour is taken from a pixel that is in the image, so the check for
             // -2 can find it again at the same place after loading.
             WritePng(s, P, s.GetPixel(2, 1));
         },
         24, -2, false, [](const TSaveOption& O) { EXPECT_FALSE(O.PngAlpha); }, "png"},
        {"RGBA PNG", "rgba.png", magick("-size 6x4 xc:'rgba(255,0,0,0.5)' PNG32:"), 24, NoPixelValue, true,
         [](const TSaveOption& O) { EXPECT_TRUE(O.PngAlpha); }, nullptr},
        {"RGBA PNG named .bmp", "rgba.bmp", magick("-size 6x4 xc:'rgba(255,0,0,0.5)' PNG32:"), 24, NoPixelValue, true,
         [](const TSaveOption& O) { EXPECT_TRUE(O.PngAlpha); }, nullptr},
        {"24-bit BMP", "b24.bmp", magick("-size 5x3 gradient:red-blue -type TrueColor BMP3:"), 24, NoPixelValue, false,
         [](const TSaveOption& O) { EXPECT_FALSE(O.BmpAlpha); }, "bmp"},
        {"BMP named .png", "b24.png", magick("-size 5x3 gradient:red-blue -type TrueColor BMP3:"), 24, NoPixelValue,
         false, [](const TSaveOption& O) { EXPECT_FALSE(O.BmpAlpha); }, nullptr},
        {"4-bit BMP", "b4.bmp", magick("-size 5x3 gradient:red-blue -type Palette -colors 16 BMP3:"), 4, NoPixelValue,
         false, nullptr, "bmp"},
        {"32-bit BMP with alpha", "b32.bmp",
         [](const std::string& P) {
             TDIB b;
             b.SetSize(4, 3, 32);
             // Gives each row the fourth bytes 0, 60, 120 and 180 over one constant colour. The
             // cast comes before the shift because 180 << 24 does not fit a signed 32-bit int.
             for (int y = 0; y < 3; ++y)
                 for (int x = 0; x < 4; ++x)
                     b.SetPixel(x, y, uint32_t(x * 60) << 24 | 0x00336699u);
             b.SaveToFile(P);
         },
         24, NoPixelValue, true, [](const TSaveOption& O) { EXPECT_TRUE(O.BmpAlpha); }, nullptr},
        {"progressive JPEG", "j.jpg", magick("-size 8x8 gradient:red-blue -interlace Plane"), 24, NoPixelValue, false,
         [](const TSaveOption& O) {
             EXPECT_TRUE(O.JpegProgressive);
             EXPECT_EQ(O.JpegQuality, 0);
         },
         nullptr},
        {"TIFF named .dat", "t.dat", magick("-size 3x3 gradient:lime-navy -depth 8 TIFF:"), 24, NoPixelValue, false, nullptr,
         nullptr},
        {"TIFF", "t.tif", magick("-size 3x3 gradient:lime-navy -depth 8"), 24, NoPixelValue, false, nullptr, "tif"},
        {"TGA", "g.tga", magick("-size 3x2 gradient:lime-navy"), 24, NoPixelValue, false,
         [](const TSaveOption& O) { EXPECT_FALSE(O.TgaCompressed); }, "tga"},
        {"32-bit icon", "i.ico", icon(32), 24, NoPixelValue, true,
         [](const TSaveOption& O) { EXPECT_TRUE(O.IconAlpha); }, nullptr},
        {"8-bit icon with a mask", "i8.ico", icon(8), 8, -3, false,
         [](const TSaveOption& O) { EXPECT_FALSE(O.IconAlpha); }, nullptr},
    };
    // The document and the option record are new for each row, so options filled from one file
    // cannot satisfy the checks of the next.
    for (const TOpenCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(c.File);
        c.Make(path);
        TFrameList doc;
        TSaveOption option;
        LoadFromImageFile(doc, path, option, {}, false);
        // Has to be an ASSERT, since the lines below use frame 0 without a check. It leaves the
        // whole test, so the rows after a failing one do not run.
        ASSERT_EQ(doc.GetCount(), 1);
        TFrame& frame = *doc.GetFrame(0);
        EXPECT_EQ(frame.Name, "Frame1");
        EXPECT_EQ(doc.GetBpp(), c.Bpp);
        TFastLayer& layer = FirstLayer(doc);
        EXPECT_EQ(layer.Name, "Layer1");
        EXPECT_EQ(layer.HasAlpha(), c.Alpha);
        if (c.TransColor == -3) {
            // A transparent value that the masked corner shows and the red square does not.
            ASSERT_GE(frame.TransColor, 0);
            // The assertion that the value is not negative comes first, because this cast would
            // turn a negative mark into a large pixel value and give a misleading message.
            EXPECT_EQ(uint32_t(frame.TransColor), layer.Surface->GetPixel(0, 0));
            EXPECT_NE(uint32_t(frame.TransColor), layer.Surface->GetPixel(5, 5));
        } else if (c.TransColor == -2) {
            // The colour the file names as a pixel value: the one at (2, 1) of the pattern.
            ASSERT_GE(frame.TransColor, 0);
            EXPECT_EQ(uint32_t(frame.TransColor), layer.Surface->GetPixel(2, 1));
        } else {
            // Covers the rows without a transparent colour and the 8-bit PNG, whose index 5 must
            // come back as the same index.
            EXPECT_EQ(frame.TransColor, c.TransColor);
        }
        if (c.CheckOptions)
            c.CheckOptions(option);
        // The colours as ImageMagick reads the file; JPEG decoders may differ by rounding.
        const bool exact = c.File != "j.jpg" && c.File.find(".ico") == std::string::npos;
        // Leaves out the JPEG and both icons, whose names contain ".ico".
        if (exact) {
            EXPECT_EQ(kvtest::SurfaceColors(*layer.Surface), kvtest::MagickColors(path));
        }
        // Of the rows that have alpha, the two RGBA PNG files get here: the icon is not exact, and
        // the 32-bit bitmap is compared with its written bytes instead.
        if (exact && c.Alpha && c.File != "b32.bmp") {
            EXPECT_EQ(kvtest::AlphaBytes(*layer.Surface), kvtest::MagickAlpha(path));
        }
        if (c.File == "b32.bmp") {
            // ImageMagick takes no alpha from a BI_RGB bitmap: the fourth bytes as written.
            const std::vector<uint8_t> row{0, 60, 120, 180};
            // The row is repeated three times, 12 bytes in all. As the rows are equal, the result
            // does not depend on whether a bitmap is stored from the bottom or from the top.
            std::vector<uint8_t> expected;
            for (int y = 0; y < 3; ++y)
                expected.insert(expected.end(), row.begin(), row.end());
            EXPECT_EQ(kvtest::AlphaBytes(*layer.Surface), expected);
        }
        if (c.SaveType) {
            // Rows with the same type share one name, so the second PNG overwrites back.png of the
            // first. That does no harm, since each row reads its file back before the next one
            // starts.
            const std::string back = dir.File(std::string("back.") + c.SaveType);
            int index = 0;
            ASSERT_TRUE(SaveToImageFile(frame, back, c.SaveType, TFrameSaveArgs{}, index));
            // Compares the two files through ImageMagick, so an error made alike by this program's
            // writer and reader would still show. The reload below then tests its own reader on
            // its own output.
            EXPECT_EQ(kvtest::MagickColors(back), kvtest::MagickColors(path));
            TFrameList again;
            TSaveOption o;
            LoadFromImageFile(again, back, o, {}, false);
            ASSERT_EQ(again.GetCount(), 1);
            EXPECT_EQ(kvtest::SurfaceColors(*FirstLayer(again).Surface), kvtest::SurfaceColors(*layer.Surface));
            // Holds for both kinds of row: the PNG files must keep their index or colour through
            // the round trip, and the others must not gain a transparent colour.
            EXPECT_EQ(again.GetFrame(0)->TransColor, frame.TransColor);
        }
    }
}

// The two entry points report failure differently. LoadFromImageFile leaves the document empty for
// content it cannot read, while LoadImageFile, which loads into a layer list, throws.
TEST(OpenImage, UnknownFilesGiveNoFrames)
{
    kvtest::TempDir dir("openimage");
    const std::string path = dir.File("notes.xyz");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the file.
    std::ofstream(path) << "nothing an image reader knows";
    TFrameList doc;
    TSaveOption option;
    LoadFromImageFile(doc, path, option, {}, false);
    EXPECT_EQ(doc.GetCount(), 0);
    TFastLayerList stack;
    try {
        LoadImageFile(stack, path, option, false);
        // Reached only when nothing was thrown. The try block is used in place of EXPECT_THROW
        // because the text of the message is checked too.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown format");
    }
    // A damaged file of a known type leaves no frames either, without an error.
    const std::string png = dir.File("broken.png");
    // The eight signature bytes are enough to recognise a PNG, but no valid chunk follows them.
    // Binary mode keeps the line-end bytes of the signature unchanged on every platform.
    std::ofstream(png, std::ios::binary) << "\x89PNG\r\n\x1a\n garbage";
    LoadFromImageFile(doc, png, option, {}, false);
    EXPECT_EQ(doc.GetCount(), 0);
    // A file that is not there is the caller's error.
    EXPECT_THROW(LoadFromImageFile(doc, dir.File("missing.png"), option, {}, false), EFOpenError);
}

// Loading into a layer list takes one frame of the native file, whereas opening it as a document
// takes both.
TEST(OpenImage, NativeFileIntoAStackCopiesTheFirstFrameAndLeavesTheRecord)
{
    kvtest::TempDir dir("openimage");
    TFrameList source;
    for (int i = 0; i < 2; ++i) {
        TFrame& f = *source.AddFrame(false);
        if (i == 0)
            f.Layers->SetSize(6, 4, 24);
        f.Layers->AddLayer(true, false);
        // The first frame is filled with 0x112233 and the second with 0x224466, so a single pixel
        // later tells which frame was copied.
        static_cast<TFastLayer*>(f.Layers->GetLayer(0))->Surface->FillRect(TRect{0, 0, 6, 4}, 0x112233u * uint32_t(i + 1));
        f.Layers->UpdateComposite();
    }
    source.SaveToFile(dir.File("two.vsk"));
    TFrameList doc;
    TFrame& frame = *doc.AddFrame(false);
    TSaveOption option;
    // Values set by hand to be recognised afterwards: if loading a native file into the layers
    // filled the option record, the 7 or the text would be lost.
    option.CompType = 7;
    option.GifComment = "kept";
    LoadImageFile(*frame.Layers, dir.File("two.vsk"), option, false);
    EXPECT_EQ(frame.Layers->GetRealCount(), 2);
    EXPECT_EQ(frame.Layers->GetWidth(), 6);
    EXPECT_EQ(frame.Layers->GetLayer(0)->GetSurface() ? 1 : 0, 1);
    EXPECT_EQ(static_cast<TFastLayer*>(frame.Layers->GetLayer(0))->Surface->GetPixel(1, 1), 0x112233u);
    EXPECT_EQ(option.CompType, 7);
    EXPECT_EQ(option.GifComment, "kept");
    // As a document: every frame.
    TFrameList whole;
    LoadFromImageFile(whole, dir.File("two.vsk"), option, {}, false);
    EXPECT_EQ(whole.GetCount(), 2);
}

// With the setting on, images of 16 and 24 bits get an alpha plane although their file has none,
// and palette images do not.
TEST(OpenImage, LoadAlphaGivesDeepImagesAnOpaqueAlphaPlane)
{
    kvtest::TempDir dir("openimage");
    struct TCase {
        const char* Name;
        int Depth;
        bool ExpectAlpha;
    };
    const TCase cases[] = {{"24 bits", 24, true}, {"16 bits", 16, true}, {"8 bits", 8, false}};
    const bool saved = LoadAlpha;
    // Set before the loop because the setting takes effect while a file is being opened.
    LoadAlpha = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDIBSurface s;
        Pattern(s, 5, 3, c.Depth);
        s.SaveToFile(dir.File("a.bmp"));
        TFrameList doc;
        TSaveOption option;
        LoadFromImageFile(doc, dir.File("a.bmp"), option, {}, false);
        ASSERT_EQ(doc.GetCount(), 1);
        TFastLayer& layer = FirstLayer(doc);
        EXPECT_EQ(layer.HasAlpha(), c.ExpectAlpha);
        // The plane comes from the setting and not from the file, so the save option that records
        // alpha in the bitmap stays off.
        EXPECT_FALSE(option.BmpAlpha);
        if (c.ExpectAlpha) {
            // One byte for each of the 5 x 3 = 15 pixels, with 255 as fully opaque.
            EXPECT_EQ(kvtest::AlphaBytes(*layer.Surface), std::vector<uint8_t>(15, 255));
        }
    }
    LoadAlpha = saved;
}

// Goes the way a caller does that knows just an extension: look up the class, create a picture
// from it and load the file through the picture. The 4 x 3 size would reveal swapped width and
// height.
TEST(OpenImage, PictureClassesOfTheRegistryReadTheirFiles)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    kvtest::TempDir dir("openimage");
    const struct {
        const char* Extension;
        const char* Make;
    } cases[] = {{"tga", "-size 4x3 xc:red"}, {"tif", "-size 4x3 xc:red -depth 8 -type TrueColor"},
                 {"tiff", "-size 4x3 xc:red -depth 8 -type TrueColor"},
                 {"jpg", "-size 4x3 xc:red"}, {"jpeg", "-size 4x3 xc:red"}, {"ico", "-size 4x3 xc:red"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Extension);
        const std::string path = dir.File(std::string("p.") + c.Extension);
        ASSERT_EQ(Shell(std::string("convert ") + c.Make + " " + Quote(path)), "");
        const TGraphicClass* g = FindGraphicClass(c.Extension);
        // The lookup gives null for an extension without a class, so this must stop the test
        // before g is used.
        ASSERT_NE(g, nullptr);
        auto picture = g->Create();
        picture->LoadFromFile(path);
        EXPECT_EQ(picture->GetWidth(), 4);
        EXPECT_EQ(picture->GetHeight(), 3);
    }
    // These are checked for being registered, without loading a file. They are in upper case while
    // the table above is in lower case, so the lookup has to ignore case.
    for (const char* e : {"VSK", "AVI", "CUR", "ANI"})
        EXPECT_NE(FindGraphicClass(e), nullptr) << e;
    // A native file's picture: its first frame, the frame count and the document's depth.
    TFrameList source;
    TFrame& f = *source.AddFrame(false);
    f.Layers->SetSize(3, 2, 8);
    // Set on the first frame alone, so reading 4 back shows which frame the picture was taken
    // from. The second frame is there for the count.
    f.TransColor = 4;
    source.AddFrame(false);
    source.SaveToFile(dir.File("n.vsk"));
    TVaskGraphic vask;
    vask.LoadFromFile(dir.File("n.vsk"));
    EXPECT_EQ(vask.FrameCount, 2);
    EXPECT_EQ(vask.TransColor, 4);
    EXPECT_EQ(vask.DocumentBpp, 8);
    EXPECT_EQ(vask.Width, 3);
}

// The file holds plain red, but the target has 8 bits, so the pasted pixels must become indexes
// into the target's palette.
TEST(OpenImage, FileIntoAnExistingLayerKeepsTheLayersDepth)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    kvtest::TempDir dir("openimage");
    ASSERT_EQ(Shell("convert -size 5x4 xc:'#FF0000' " + Quote(dir.File("red.png"))), "");
    TFrameList doc;
    TFrame& frame = *doc.AddFrame(false);
    frame.Layers->SetSize(8, 8, 8);
    TDIBSurface& base = *frame.Layers->Base->Surface;
    // The fields of a TRGBQuad run blue, green, red, reserved, which puts 255 in the third place.
    base.ColorTable[3] = TRGBQuad{0, 0, 255, 0};  // red
    // The entry was written straight into the table, so it has to be applied to the surface and
    // passed on to the layers before the paste, which matches the file's red against the palette.
    base.ApplyColorTable();
    frame.Layers->SyncLayerPalettes();
    ASSERT_TRUE(frame.Layers->PasteFileAsFloating(0, dir.File("red.png"), 1, 1));
    auto* floating = static_cast<TFastLayer*>(frame.Layers->GetLayer(1));
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(floating->Surface->BitCount, 8);
    // The floating layer has the width of the file, 5, and not the 8 of the frame.
    EXPECT_EQ(floating->Surface->Width, 5);
    // The value is palette index 3 and not the colour 0xFF0000, which shows that the file was
    // converted.
    EXPECT_EQ(floating->Surface->GetPixel(2, 2), 3u);
    // A missing file is reported here by the return value, unlike LoadFromImageFile, which throws
    // EFOpenError.
    EXPECT_FALSE(frame.Layers->PasteFileAsFloating(0, dir.File("none.png"), 0, 0));
}

TEST(OpenImage, PatternFileOfAnyTypeFillsWithItsTransparency)
{
    // A GIF pattern of 2 x 2 whose index 0 is transparent: the layer keeps its pixels there.
    kvtest::TempDir dir("openimage");
    TGIFImage gif;
    gif.Header.SetWidth(2);
    gif.Header.SetHeight(2);
    gif.GlobalTable().AppendColor(MakeGIFColor(0, 0, 0));
    gif.GlobalTable().AppendColor(MakeGIFColor(255, 0, 0));
    auto sub = std::make_unique<TGIFSubImage>(&gif);
    sub->Place(0, 0, 2, 2);
    // Palette indexes row by row: 0, 1 on top and 1, 0 below, a chequerboard of transparent and
    // red.
    sub->Data = {0, 1, 1, 0};
    // Taken before the move below, which leaves sub empty. The extension still has to be added to
    // the image after the list owns it.
    TGIFSubImage& s = *sub;
    gif.Images.Append(std::move(sub));
    auto gce = std::make_unique<TGIFGraphicControlExtension>(&s);
    gce->SetTransparentIndex(0);
    // In a GIF the transparent index counts only when this flag is set, so both are needed.
    gce->SetTransparentFlag(true);
    s.Extensions.Append(std::move(gce));
    gif.SaveToFile(dir.File("pat.gif"));

    // Has to come before FillSelection, which gets the pattern as a file name and must be able to
    // read a GIF.
    InstallImageFileLoaders();
    TFastLayer layer;
    layer.Surface->SetAllowSwap(false);
    layer.Surface->SetSize(4, 2, 24);
    layer.Surface->FillRect(TRect{0, 0, 4, 2}, 0x00FF00);
    TDIBSurface mask, done;
    MakeMask(mask, 4, 2, true);
    MakeMask(done, 4, 2, false);
    layer.FillSelection(mask, 1, nullptr, done, dir.File("pat.gif"), 0, 0, 0, 0, 0, 100, true, 255, false, 0, {4, 4},
                        false, 1, {}, [](int) { return 0; });
    // The 2 x 2 pattern repeats across the width of 4, so column x takes pattern column x % 2.
    // Pixel (2, 0) takes index 0, which is transparent, and stays green; pixel (3, 0) takes index
    // 1 and turns red.
    const uint32_t expected[2][4] = {{0x00FF00, 0xFF0000, 0x00FF00, 0xFF0000}, {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(layer.Surface->GetPixel(x, y), expected[y][x]) << x << "," << y;
}
