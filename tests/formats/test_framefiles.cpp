// One frame written by file type (every writable type read back), the JPEG and icon dialogs,
// GIF comments, PNG alpha from the transparent colour, and sprite sheets.
#include "formats/framefiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/gifimage.h"
#include "formats/gldpng.h"
#include "formats/icos.h"
#include "formats/surfacefile.h"
#include "tests/formats/surface_fixtures.h"

using namespace kv;
using kvtest::Colors;
using kvtest::TempDir;

namespace {

// 9 pixels take 9 bytes at 8 bits and 27 at 24 bits, neither a multiple of 4, so formats with
// padded rows such as BMP have to handle the padding. The 54 pixels also fit into 256 palette
// indexes without repeats.
constexpr int W = 9, H = 6;

// Layer 0 of Frame, filled with a pattern of distinct colours at Depth.
TDIBSurface& FillFrame(TFrame& Frame, int Depth, int Seed)
{
    auto* layer = dynamic_cast<TFastLayer*>(Frame.Layers->GetLayer(0));
    EXPECT_NE(layer, nullptr);
    // The layer gets no transparent colour, so no pattern pixel can drop out of the composite.
    layer->SetTransColor(NoPixelValue);
    TDIBSurface& s = *layer->Surface;
    // At 8 bits the value is a palette index: with width 9 and seed 0, pixel (2, 1) gets 2 + 9 =
    // 11. At 24 bits the same pixel is red 40, green 40, blue 100. Larger sums wrap at 256, so
    // bigger frames may repeat colours.
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            kvtest::Put(s, x, y, Depth <= 8 ? uint32_t(x + y * s.Width + Seed) & 0xFF
                                            : kvtest::Rgb(uint8_t(x * 20 + Seed), uint8_t(y * 40), uint8_t(100 + Seed)));
    // The pixels were written straight to the layer, so the composite must be rebuilt before
    // Composite() or a save reads it.
    Frame.Layers->UpdateComposite();
    return s;
}

// A document of Count frames of Width x Height at Depth, frame i filled with seed i * 3.
void MakeDocument(TFrameList& Doc, int Count, int Width, int Height, int Depth)
{
    for (int i = 0; i < Count; ++i) {
        TFrame* f = Doc.AddFrame(false);
        // Size, depth and palette are set on frame 0 alone. Frames added after it are filled at
        // the size they already have, so the first one must be set up before the next AddFrame.
        if (i == 0) {
            f->Layers->SetSize(Width, Height, Depth);
            if (Depth <= 8) {
                // Entry c has red c, green 255 - c and blue c * 7 modulo 256. Red alone makes the
                // entries distinct, so a wrong index shows up as a wrong colour.
                for (int c = 0; c < 256; ++c)
                    f->Layers->SetPaletteColor(c, TColor(c | ((255 - c) << 8) | ((c * 7 & 255) << 16)));
                // Hands the palette on to the layers, so that layer and composite pixels mean the
                // same colours.
                f->Layers->SyncLayerPalettes();
            }
        }
        FillFrame(*f, Depth, i * 3);
    }
}

Colors Composite(TFrame& Frame) { return kvtest::SurfaceColors(*Frame.Layers->Base->Surface); }

}  // namespace

// Every type the writer knows at 8 and 24 bits, read back by ImageMagick. JPEG is lossy (most of
// all on the 8-bit frame of unrelated neighbouring colours) and a 24-bit frame reaches GIF
// through the GIF image's colour reduction; everything else is exact.
TEST(SaveToImageFile, EveryWritableType)
{
    struct Case {
        const char* Type;
        const char* MagickPrefix;  // how ImageMagick is told the format
        int Tolerance8, Tolerance24;  // mean channel error allowed
        bool KeepsIndex;  // the image index is left alone
    };
    // The prefix bmp: makes ImageMagick read the .dib file as a BMP whatever its extension. The
    // upper-case BMP entry checks that the type is matched without regard to case.
    const Case cases[] = {
        {"bmp", "", 0, 0, false}, {"dib", "bmp:", 0, 0, false}, {"tga", "", 0, 0, false},
        {"tif", "", 0, 0, false}, {"tiff", "", 0, 0, false},    {"gif", "", 0, 16, true},
        {"png", "", 0, 0, true},  {"ico", "", 0, 0, false},     {"cur", "", 0, 0, false},
        {"jpg", "", 20, 6, true}, {"BMP", "", 0, 0, false},
    };
    for (int depth : {8, 24}) {
        TFrameList doc;
        MakeDocument(doc, 1, W, H, depth);
        TFrame& frame = *doc.GetFrame(0);
        const Colors expected = Composite(frame);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Type) + " " + std::to_string(depth));
            TempDir tmp("framefiles");
            const std::string file = tmp.File(std::string("out.") + c.Type);
            TFrameSaveArgs args;
            // The highest quality keeps the JPEG error small, and a value that is not negative
            // also keeps the options dialog from being asked.
            args.JpegQuality = 100;
            // 7 is an index that a single saved image can't have, so it tells a type that leaves
            // the index alone from one that sets it to 0.
            int index = 7;
            ASSERT_TRUE(SaveToImageFile(frame, file, c.Type, args, index));
            EXPECT_EQ(index, c.KeepsIndex ? 7 : 0);
            const Colors got = kvtest::MagickColors(c.MagickPrefix + file);
            ASSERT_EQ(got.size(), expected.size());
            // Exact types match every channel; lossy ones stay within the mean channel error.
            const int tolerance = depth == 8 ? c.Tolerance8 : c.Tolerance24;
            // Sums the absolute differences of all three channels. For 54 pixels that is 162
            // values, so a tolerance of 6 allows a total of 972.
            int64_t error = 0;
            for (size_t i = 0; i < got.size(); ++i)
                for (int shift : {0, 8, 16}) {
                    const int d = std::abs(int((got[i] >> shift) & 255) - int((expected[i] >> shift) & 255));
                    // An exact type fails at its first differing channel and prints the pixel's
                    // position, y * W + x.
                    if (tolerance == 0) {
                        ASSERT_EQ(d, 0) << i;
                    }
                    error += d;
                }
            EXPECT_LE(double(error) / double(got.size() * 3), tolerance);
        }
    }
}

TEST(SaveToImageFile, NativeOneFrameDocument)
{
    TFrameList doc;
    MakeDocument(doc, 3, W, H, 8);
    doc.GetFrame(2)->Name = "third";
    doc.GetFrame(2)->TransColor = 5;
    TempDir tmp("framefiles");
    const std::string file = tmp.File("one.vsk");
    TFrameSaveArgs args;
    // The background is passed in the arguments, and it is this value that the loaded document
    // must have as BGColor.
    args.BackgroundColor = 0x123456;
    int index = 0;
    ASSERT_TRUE(SaveToImageFile(*doc.GetFrame(2), file, "vsk", args, index));
    TFrameList back;
    back.LoadFromFile(file);
    ASSERT_EQ(back.GetCount(), 1);
    // The frame was called "third" and was the last of three; in its own document it is named as a
    // first frame, while its transparent colour and pixels are kept.
    EXPECT_EQ(back.GetFrame(0)->Name, "Frame1");
    EXPECT_EQ(back.GetFrame(0)->TransColor, 5);
    EXPECT_EQ(back.BGColor, TColor(0x123456));
    EXPECT_EQ(back.GetBpp(), 8);
    EXPECT_EQ(Composite(*back.GetFrame(0)), Composite(*doc.GetFrame(2)));
}

TEST(SaveToImageFile, TypesNotWrittenReturnFalse)
{
    TFrameList doc;
    MakeDocument(doc, 1, W, H, 24);
    // "jpeg" is refused although "jpg" is written: the type is compared as a whole word. A refused
    // type must also leave no file behind.
    for (const char* type : {"jpeg", "xyz", "", "ani", "avi"}) {
        SCOPED_TRACE(type);
        TempDir tmp("framefiles");
        const std::string file = tmp.File(std::string("out.") + type);
        int index = 0;
        EXPECT_FALSE(SaveToImageFile(*doc.GetFrame(0), file, type, TFrameSaveArgs{}, index));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST(SaveToImageFile, JpegQualityBelowZeroAsks)
{
    TFrameList doc;
    MakeDocument(doc, 1, W, H, 24);
    int asked = 0;
    bool answer = false;
    // The hook captures answer by reference, so changing the variable later changes what the same
    // hook replies. Its count shows whether the dialog was asked at all.
    SetJpegOptionsDialog([&](const TDIBSurface& Image, int& Quality, bool&) {
        ++asked;
        EXPECT_EQ(Image.Width, W);
        Quality = 90;
        return answer;
    });
    TempDir tmp("framefiles");
    const std::string file = tmp.File("q.jpg");
    int index = 0;
    TFrameSaveArgs args;
    args.JpegQuality = -1;
    // A refused dialog makes the save return false before any file is created.
    EXPECT_FALSE(SaveToImageFile(*doc.GetFrame(0), file, "jpg", args, index));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    answer = true;
    // JpegQuality is still -1, so the dialog is asked again and the count goes to 2. With 80 set
    // below, it stays at 2.
    EXPECT_TRUE(SaveToImageFile(*doc.GetFrame(0), file, "jpg", args, index));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(std::filesystem::exists(file));
    args.JpegQuality = 80;
    EXPECT_TRUE(SaveToImageFile(*doc.GetFrame(0), file, "jpg", args, index));
    EXPECT_EQ(asked, 2);
    // The hook refers to locals of this test and must not outlive them.
    SetJpegOptionsDialog(nullptr);
}

TEST(SaveToImageFile, GifCommentUnlessBlank)
{
    struct Case {
        const char* Comment;
        bool Written;
    };
    // A comment of spaces and tabs counts as blank. " hello " must come back with its outer
    // spaces, so trimming serves the test for blankness and not the text written.
    const Case cases[] = {{"", false}, {"   ", false}, {" \t ", false}, {" hello ", true}};
    TFrameList doc;
    MakeDocument(doc, 1, W, H, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Comment);
        TempDir tmp("framefiles");
        const std::string file = tmp.File("c.gif");
        TFrameSaveArgs args;
        args.GifComment = c.Comment;
        args.GifInterlaced = true;
        int index = 0;
        ASSERT_TRUE(SaveToImageFile(*doc.GetFrame(0), file, "gif", args, index));
        TGIFImage gif;
        gif.LoadFromFile(file);
        ASSERT_EQ(gif.Images.GetCount(), 1);
        TGIFSubImage* image = gif.Images.GetImage(0);
        EXPECT_TRUE(image->InterlaceFlag());
        EXPECT_GT(gif.GlobalTable().GetCount(), 0);
        std::vector<std::string> comments;
        // Comments are stored as extensions of the image, and one extension can hold several
        // texts, so all of them are gathered before comparing.
        for (int i = 0; i < image->Extensions.GetCount(); ++i)
            if (auto* x = dynamic_cast<TGIFCommentExtension*>(image->Extensions.GetExtension(i)))
                for (const std::string& t : x->Text)
                    comments.push_back(t);
        if (c.Written) {
            EXPECT_EQ(comments, std::vector<std::string>{c.Comment});
        } else {
            EXPECT_TRUE(comments.empty());
        }
    }
}

// With alpha on and a transparent colour, the alpha is 0 exactly where the composite has it.
TEST(SaveToImageFile, PngAlphaFromTransparentColour)
{
    for (int depth : {8, 24}) {
        SCOPED_TRACE(depth);
        TFrameList doc;
        MakeDocument(doc, 1, W, H, depth);
        TFrame& frame = *doc.GetFrame(0);
        const TDIBSurface& composite = *frame.Layers->Base->Surface;
        // The key is the raw pixel value at (2, 1): palette index 11 at 8 bits, a colour at 24
        // bits. The pattern doesn't repeat within 9 x 6, so a single pixel matches.
        frame.TransColor = kvtest::Get(composite, 2, 1);
        TempDir tmp("framefiles");
        const std::string file = tmp.File("a.png");
        TFrameSaveArgs args;
        args.Alpha = true;
        int index = 0;
        ASSERT_TRUE(SaveToImageFile(frame, file, "png", args, index));
        const std::vector<uint8_t> alpha = kvtest::MagickAlpha(file);
        ASSERT_EQ(alpha.size(), size_t(W * H));
        int transparent = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool key = kvtest::Get(composite, x, y) == uint32_t(frame.TransColor);
                transparent += key;
                EXPECT_EQ(alpha[size_t(y * W + x)], key ? 0 : 255) << x << "," << y;
            }
        // Makes sure that the loop really met a transparent pixel; with none, a fully opaque file
        // would pass.
        EXPECT_GE(transparent, 1);
    }
}

// With alpha on and no transparent colour, the visible layers are written with their alpha.
TEST(SaveToImageFile, PngAlphaFromLayerAlpha)
{
    TFrameList doc;
    MakeDocument(doc, 1, W, H, 24);
    TFrame& frame = *doc.GetFrame(0);
    auto* layer = dynamic_cast<TFastLayer*>(frame.Layers->GetLayer(0));
    ASSERT_NE(layer, nullptr);
    layer->Surface->CreateAlphaPlane();
    // The whole plane is made opaque first, then columns 0 to 3 are cleared. The order matters, as
    // the second rectangle overwrites part of the first; its right edge of 4 is not included.
    layer->Surface->FillAlphaRect(TRect{0, 0, W, H}, 255);
    layer->Surface->FillAlphaRect(TRect{0, 0, 4, H}, 0);
    layer->AlphaOn = true;
    frame.Layers->UpdateComposite();
    TempDir tmp("framefiles");
    const std::string file = tmp.File("l.png");
    TFrameSaveArgs args;
    args.Alpha = true;
    int index = 0;
    ASSERT_TRUE(SaveToImageFile(frame, file, "png", args, index));
    const std::vector<uint8_t> alpha = kvtest::MagickAlpha(file);
    ASSERT_EQ(alpha.size(), size_t(W * H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            EXPECT_EQ(alpha[size_t(y * W + x)], x < 4 ? 0 : 255) << x << "," << y;
}

// Update replaces the image at the index and keeps the others; an index past the end (or the
// mode Customize) appends the image and shows the arrangement dialog.
TEST(SaveToImageFile, IconUpdateAndCustomize)
{
    struct Case {
        int Mode;
        int Index;
        bool DialogOk;
        bool Result;
        int Count;        // images in the file afterwards
        int ChangedAt;    // where the frame's image is, -1 none
        bool DialogShown;
    };
    // The file holds three images, so index 1 is replaced in place while index 5 is past the end
    // and appends at 3. With the dialog refused, the save returns false and the file keeps its
    // three images. IconSaveNew ignores the index and the old file and writes one image.
    const Case cases[] = {
        {IconSaveUpdate, 1, true, true, 3, 1, false},
        {IconSaveUpdate, 5, true, true, 4, 3, true},
        {IconSaveUpdate, 5, false, false, 3, -1, true},
        {IconSaveCustomize, 0, true, true, 4, 3, true},
        {IconSaveNew, 1, true, true, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode * 100 + c.Index);
        TempDir tmp("framefiles");
        const std::string file = tmp.File("three.ico");
        // Three images of 16, 24 and 32 pixels.
        {
            TIcoList list;
            // None of these sides is 20, the side of the frame saved below, so the widths alone
            // show where its image went.
            for (int side : {16, 24, 32}) {
                TIcoData* item = list.Add();
                kvtest::FillPattern(*item->Image, side, side, 24, side);
            }
            list.SaveToFile(file);
        }
        TFrameList doc;
        MakeDocument(doc, 1, 20, 20, 24);
        bool shown = false;
        // Stands in for the arrangement dialog: it leaves the list as it is, notes that it was
        // called and gives the answer of the case.
        SetIcoListDialog([&](TIcoList&, const std::string&) {
            shown = true;
            return c.DialogOk;
        });
        TFrameSaveArgs args;
        args.IconSaveMode = c.Mode;
        int index = c.Index;
        EXPECT_EQ(SaveToImageFile(*doc.GetFrame(0), file, "ico", args, index), c.Result);
        SetIcoListDialog(nullptr);
        EXPECT_EQ(shown, c.DialogShown);
        TIcoList back;
        back.LoadFromFile(file);
        ASSERT_EQ(back.GetCount(), c.Count);
        std::vector<int> sides;
        for (int i = 0; i < back.GetCount(); ++i)
            sides.push_back(back.GetItem(i)->GetWidth());
        // Builds the expected widths from the original three: ChangedAt 1 gives 16, 20, 32; 3
        // gives 16, 24, 32, 20; -1 leaves them unchanged.
        std::vector<int> want = c.Mode == IconSaveNew ? std::vector<int>{20} : std::vector<int>{16, 24, 32};
        if (c.ChangedAt >= 0 && c.Mode != IconSaveNew) {
            if (c.ChangedAt < 3)
                want[size_t(c.ChangedAt)] = 20;
            else
                want.push_back(20);
        }
        EXPECT_EQ(sides, want);
        // After a successful save the index names the place the image really has: an index of 5
        // comes back as 3. It is not checked after a refusal.
        if (c.Result) {
            EXPECT_EQ(index, c.ChangedAt);
        }
    }
}

// Sheets of 1, 5, 7 and 64 frames: the size, every frame at its cell, the rest background.
TEST(ExportSpriteSheet, FramesInCellsWithPadding)
{
    struct Case {
        int Frames, Side, Columns, Padding;
        int Width, Height;
    };
    // A cell is the side plus padding on both sides, and the sheet is no wider than the columns in
    // use. Five frames of 16 in 3 columns with padding 1 have cells of 18, hence 3 * 18 = 54 by 2
    // * 18 = 36. Two frames of 5 with 10 columns allowed and padding 3 take 2 * 11 = 22 by 11.
    const Case cases[] = {
        {1, 16, 4, 2, 20, 20},
        {5, 16, 3, 1, 54, 36},
        {7, 8, 3, 0, 24, 24},
        {64, 4, 8, 1, 48, 48},
        {2, 5, 10, 3, 22, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Frames);
        TFrameList doc;
        MakeDocument(doc, c.Frames, c.Side, c.Side, 24);
        doc.BGColor = 0x3070A0;
        TempDir tmp("framefiles");
        const std::string file = tmp.File("sheet.bmp");
        ASSERT_TRUE(ExportSpriteSheet(doc, file, "bmp", TSpriteSheetArgs{c.Columns, c.Padding}, TFrameSaveArgs{}));
        TDIBSurface sheet;
        LoadSurfaceFile(sheet, file);
        ASSERT_EQ(sheet.Width, c.Width);
        ASSERT_EQ(sheet.Height, c.Height);
        const Colors got = kvtest::SurfaceColors(sheet);
        // Holds the frame that covers each sheet pixel, or -1; what is still -1 after all frames
        // are placed must be background, padding and unused cells alike.
        std::vector<int> owner(size_t(c.Width * c.Height), -1);
        const int cell = c.Side + 2 * c.Padding;
        for (int i = 0; i < c.Frames; ++i) {
            const Colors frame = Composite(*doc.GetFrame(i));
            // Frames fill the rows from left to right. With 3 columns, side 16 and padding 1,
            // frame 4 is in column 1 of row 1 and starts at (1 + 18, 1 + 18) = (19, 19).
            const int x0 = c.Padding + (i % c.Columns) * cell, y0 = c.Padding + (i / c.Columns) * cell;
            for (int y = 0; y < c.Side; ++y)
                for (int x = 0; x < c.Side; ++x) {
                    const size_t at = size_t((y0 + y) * c.Width + x0 + x);
                    owner[at] = i;
                    ASSERT_EQ(got[at], frame[size_t(y * c.Side + x)]) << i << ": " << x << "," << y;
                }
        }
        for (size_t at = 0; at < owner.size(); ++at)
            if (owner[at] < 0) {
                ASSERT_EQ(got[at], 0xA07030u) << at;  // the background colour, 0x00BBGGRR -> RGB
            }
    }
}

TEST(ExportSpriteSheet, AlphaLeavesEmptyCellsTransparent)
{
    for (int depth : {8, 24}) {
        SCOPED_TRACE(depth);
        TFrameList doc;
        MakeDocument(doc, 2, 4, 4, depth);
        TempDir tmp("framefiles");
        const std::string file = tmp.File("sheet.png");
        TFrameSaveArgs args;
        args.Alpha = true;
        ASSERT_TRUE(ExportSpriteSheet(doc, file, "png", TSpriteSheetArgs{3, 1}, args));
        const std::vector<uint8_t> alpha = kvtest::MagickAlpha(file);
        // Two of three columns are used: 12 x 6.
        ASSERT_EQ(alpha.size(), size_t(12 * 6));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x) {
                // Each cell is 4 + 2 * 1 = 6 wide, so the frames cover x 1 to 4 and 7 to 10, and y
                // 1 to 4. The padding around them has to be transparent.
                const bool inFrame = y >= 1 && y < 5 && ((x >= 1 && x < 5) || (x >= 7 && x < 11));
                EXPECT_EQ(alpha[size_t(y * 12 + x)], inFrame ? 255 : 0) << x << "," << y;
            }
    }
}

// The PNG's background is the document's colour; at 8 bits the palette entry nearest it.
TEST(SaveToImageFile, PngBackground)
{
    for (int depth : {8, 24}) {
        SCOPED_TRACE(depth);
        TFrameList doc;
        MakeDocument(doc, 1, 4, 4, depth);
        TempDir tmp("framefiles");
        const std::string file = tmp.File("bg.png");
        TFrameSaveArgs args;
        // Entry 10 of the test palette: red 10, green 245, blue 70.
        args.BackgroundColor = 10 | (245 << 8) | (70 << 16);
        int index = 0;
        ASSERT_TRUE(SaveToImageFile(*doc.GetFrame(0), file, "png", args, index));
        TGLDPNG png;
        kvtest::LoadPng(png, kvtest::ReadFile(file));
        // At 8 bits the background is stored as a palette index, marked by PNGIndexFlag; at 24
        // bits it is the colour itself. The colour equals entry 10 exactly, so the nearest entry
        // is not in doubt.
        EXPECT_EQ(png.BackgroundColor, depth == 8 ? PNGIndexFlag + 10 : TPNGColor(args.BackgroundColor));
    }
}

TEST(ExportSpriteSheet, BadLayoutRaises)
{
    TFrameList doc;
    MakeDocument(doc, 2, 4, 4, 24);
    TempDir tmp("framefiles");
    const std::string file = tmp.File("sheet.bmp");
    // A layout needs at least one column and a padding that is not negative. The third call has
    // valid signs but would need cells of 4 + 2 * 20000 = 40004 pixels. All three must raise
    // before the file is created.
    EXPECT_THROW(ExportSpriteSheet(doc, file, "bmp", TSpriteSheetArgs{0, 0}, {}), EInvalidArgument);
    EXPECT_THROW(ExportSpriteSheet(doc, file, "bmp", TSpriteSheetArgs{1, -1}, {}), EInvalidArgument);
    EXPECT_THROW(ExportSpriteSheet(doc, file, "bmp", TSpriteSheetArgs{1, 20000}, {}), EInvalidArgument);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Exporting by frame name never leaves the chosen folder.
TEST(FrameExportName, OnlySafeCharacters)
{
    struct Case {
        const char* Name;
        const char* Expected;
    };
    // Slashes, backslashes and control characters are dropped, while spaces and letters beyond
    // ASCII stay. If what is left is empty or made of dots, the second argument is used instead:
    // "/./" shrinks to "." and becomes "7". Dots next to other characters are kept, as in
    // "....etcpasswd".
    const Case cases[] = {
        {"walk", "walk"},
        {"../../etc/passwd", "....etcpasswd"},
        {"/abs", "abs"},
        {"a\\b", "ab"},
        {"..", "7"},
        {".", "7"},
        {"/./", "7"},
        {"", "7"},
        {"tab\there\nnl\x7f", "tabherenl"},
        {"sp ace.é", "sp ace.é"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SafeFileNamePart(c.Name, "7"), c.Expected);
    }
    TFrameList doc;
    MakeDocument(doc, 3, 2, 2, 24);
    doc.GetFrame(1)->Name = "../x";
    // This name has no usable part, so the fallback is the frame's number counted from 1: index 2
    // gives "3".
    doc.GetFrame(2)->Name = "..";
    EXPECT_EQ(FrameExportName(*doc.GetFrame(1)), "..x");
    EXPECT_EQ(FrameExportName(*doc.GetFrame(2)), "3");
}

// The command line: one frame by extension, a type not written, the sheet.
TEST(Rastertool, SaveAndSheet)
{
    TFrameList doc;
    MakeDocument(doc, 3, 5, 4, 24);
    TempDir tmp("framefiles");
    const std::string vsk = tmp.File("d.vsk");
    doc.SaveToFile(vsk);
    const std::string tool = kvtest::Quote(KORVELLE_RASTERTOOL) + " ";
    // --frame counts from 0, as the comparison with GetFrame(2) below shows.
    EXPECT_EQ(kvtest::Shell(tool + "save " + kvtest::Quote(vsk) + " " + kvtest::Quote(tmp.File("f.bmp")) +
                            " --frame 2 2>&1"),
              "saved");
    TDIBSurface frame;
    LoadSurfaceFile(frame, tmp.File("f.bmp"));
    EXPECT_EQ(kvtest::SurfaceColors(frame), Composite(*doc.GetFrame(2)));
    // The extension picks the type, and "jpeg" is one that SaveToImageFile refuses; the tool must
    // say so in its output.
    EXPECT_EQ(kvtest::Shell(tool + "save " + kvtest::Quote(vsk) + " " + kvtest::Quote(tmp.File("f.jpeg"))),
              "failed: not saved");
    // The last two arguments are columns and padding. Frames of 5 x 4 give cells of 7 x 6, and
    // three frames in 2 columns take two rows, hence 14 x 12.
    EXPECT_EQ(kvtest::Shell(tool + "sheet " + kvtest::Quote(vsk) + " " + kvtest::Quote(tmp.File("s.bmp")) + " 2 1"),
              "saved");
    TDIBSurface sheet;
    LoadSurfaceFile(sheet, tmp.File("s.bmp"));
    EXPECT_EQ(sheet.Width, 14);
    EXPECT_EQ(sheet.Height, 12);
}

// A damaged document: every command that reads it prints the message's text, not its key.
TEST(Rastertool, DamagedDocumentsAreReportedInWords)
{
    TempDir tmp("framefiles");
    const std::string vsk = tmp.File("bad.vsk");
    {
        // The inner block closes the stream, so the bytes are on disk before the tool opens the
        // file.
        std::ofstream f(vsk, std::ios::binary);
        // The zero bytes come from a counted string, because a literal sent to the stream would
        // end at its first zero.
        f << "VASK" << std::string(2, '\0') << "garbage";
    }
    const std::string tool = kvtest::Quote(KORVELLE_RASTERTOOL) + " ";
    for (const std::string& command : {"save " + kvtest::Quote(vsk) + " " + kvtest::Quote(tmp.File("f.bmp")),
                                       "sheet " + kvtest::Quote(vsk) + " " + kvtest::Quote(tmp.File("s.bmp")) + " 2 1",
                                       "open " + kvtest::Quote(vsk) + " " + kvtest::Quote(tmp.File("o.vsk"))}) {
        SCOPED_TRACE(command);
        // Standard error is merged into the output, so the message is found on whichever stream
        // the command prints it.
        const std::string out = kvtest::Shell(tool + command + " 2>&1");
        EXPECT_NE(out.find("The file is damaged."), std::string::npos) << out;
        EXPECT_EQ(out.find("FileBroken"), std::string::npos) << out;
    }
}
