// The batch conversion engine over files made and read back by ImageMagick, and rastertool's
// batch command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "commands/batchconvs.h"
#include "document/cgs.h"
#include "formats/openimage.h"
#include "formats/saveoption.h"
#include "tests/disk_full.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;
using kvtest::Quote;
using kvtest::Shell;

namespace {

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvtest::HaveCommands({"convert", "identify"}))
            GTEST_SKIP() << "ImageMagick is not installed";
        std::filesystem::create_directories(Out());
    }
    std::string In(const std::string& Name) const { return dir_.File(Name); }
    std::string Out(const std::string& Name = "") const { return dir_.File("out/" + Name); }
    // Runs ImageMagick in the folder; fails the test when it fails.
    void Make(const std::string& Command)
    {
        ASSERT_EQ(Shell("cd " + Quote(dir_.Path.string()) + " && " + Command + " && echo ok"), "ok") << Command;
    }
    // The pixel's colour as "R,G,B" in 0..255.
    std::string Pixel(const std::string& File, int X, int Y)
    {
        const std::string p = "p{" + std::to_string(X) + "," + std::to_string(Y) + "}";
        return Shell("convert " + Quote(File) + " -format '%[fx:int(255*" + p + ".r+0.5)],%[fx:int(255*" + p +
                     ".g+0.5)],%[fx:int(255*" + p + ".b+0.5)]' info:");
    }
    std::string Identify(const std::string& Format, const std::string& File)
    {
        return Shell("identify -format " + Quote(Format) + " " + Quote(File));
    }
    // Converts Files into the output folder as Ext; returns the log lines.
    std::vector<std::string> Run(TBatchConv& Conv, const std::vector<std::string>& Files, const std::string& Ext)
    {
        Conv.SetOutputFolder(Out());
        Conv.OutputExt = Ext;
        for (const std::string& f : Files)
            Conv.FileList.push_back(In(f));
        std::vector<std::string> lines;
        Conv.OnProgress = [&](TBatchConv&, const std::string& Text, bool&, int) { lines.push_back(Text); };
        Conv.Run();
        return lines;
    }

    kvtest::TempDir dir_{"batch"};
};

TEST(BatchTargetSize, EveryModeAndTheLowerLimit)
{
    struct Case {
        uint8_t Mode;
        int Width, Height, Percent, W, H, WantW, WantH;
    };
    const Case cases[] = {
        {0, 100, 100, 100, 200, 100, 200, 100}, {1, 30, 20, 100, 200, 100, 30, 20},
        {2, 100, 100, 100, 200, 100, 100, 50},  {2, 100, 100, 100, 100, 200, 50, 100},
        {2, 100, 50, 100, 200, 100, 100, 50},   {3, 100, 100, 1, 50, 50, 1, 1},
        {3, 100, 100, 150, 10, 4, 15, 6},       {2, 1, 1000, 100, 5000, 3, 1, 1},
    };
    for (const Case& c : cases) {
        TBatchResample r;
        r.Mode = c.Mode;
        r.Width = c.Width;
        r.Height = c.Height;
        r.Percent = c.Percent;
        const TPoint p = r.GetTargetSize(c.W, c.H);
        EXPECT_EQ(p.X, c.WantW) << int(c.Mode) << " " << c.W << "x" << c.H;
        EXPECT_EQ(p.Y, c.WantH) << int(c.Mode) << " " << c.W << "x" << c.H;
    }
}

TEST(BatchTransColor, HighColourComponentsBecomeEightBitOnes)
{
    TBatchDIB d;
    d.SetSize(2, 2, 24);
    d.SetTransColor(31, 63, 1, 16);
    EXPECT_EQ(d.TransRed, 248);
    EXPECT_EQ(d.TransGreen, 252);
    EXPECT_EQ(d.TransBlue, 8);
    EXPECT_EQ(d.GetTransPixel(), 0xF8FC08);
    d.SetTransColor(31, 31, 0, 15);
    EXPECT_EQ(d.TransGreen, 248);
    TBatchDIB none;
    none.SetSize(1, 1, 8);
    EXPECT_EQ(none.GetTransPixel(), NoPixelValue);
}

// Every readable type, a damaged file and odd names, in one run: a line each, in order, and
// the outputs another program reads with the input's size.
TEST_F(BatchTest, EveryInputTypeGivesItsLineAndOutput)
{
    Make("convert -size 12x8 gradient:red-blue -depth 8 -type TrueColor a.png"
         " && convert -size 12x8 gradient:red-blue -colors 16 -type Palette b.bmp"
         " && convert -size 12x8 xc:green -depth 8 c.tga"
         " && convert -size 12x8 xc:yellow -depth 8 d.tif"
         " && convert -size 12x8 xc:navy -quality 90 e.jpg"
         " && convert -size 16x16 xc:red f.ico"
         " && convert -size 12x8 xc:red -size 12x8 xc:blue -size 12x8 xc:lime -set delay 20 -loop 0 g.gif"
         " && convert -size 12x8 xc:white two.dots.png"
         " && convert -size 12x8 xc:black png:noext"
         " && head -c 60 a.png > broken.png");
    TBatchConv conv;
    const std::vector<std::string> lines =
        Run(conv, {"a.png", "b.bmp", "c.tga", "d.tif", "e.jpg", "f.ico", "g.gif", "broken.png", "two.dots.png", "noext"},
            ".png");
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "a.png --> a.png");
    EXPECT_EQ(lines[1], "b.bmp --> b.png");
    EXPECT_EQ(lines[5], "f.ico --> f.png");
    EXPECT_EQ(lines[6], "g.gif --> g.png");
    EXPECT_NE(lines[7].find("broken.png"), std::string::npos);
    EXPECT_EQ(lines[7].find("-->"), std::string::npos);
    EXPECT_EQ(lines[8], "two.dots.png --> two.dots.png");
    EXPECT_EQ(lines[9], "noext --> noext.png");
    EXPECT_EQ(conv.FailedCount, 1);
    for (const char* name : {"a", "b", "c", "d", "e", "g", "two.dots", "noext"})
        EXPECT_EQ(Identify("%wx%h %m", Out(std::string(name) + ".png")), "12x8 PNG") << name;
    EXPECT_EQ(Identify("%wx%h", Out("f.png")), "16x16");
    EXPECT_FALSE(std::filesystem::exists(Out("broken.png")));
    // Only the first frame of the animation: blue and lime are not in it.
    EXPECT_EQ(Shell("convert " + Quote(Out("g.png")) + " -format '%[pixel:p{0,0}]' info:"), "srgb(255,0,0)");
}

// The frames of an animation and their delays stay in the animated types and the native one.
TEST_F(BatchTest, AnimationKeepsItsFramesAndDelays)
{
    Make("convert -size 6x4 xc:red -size 6x4 xc:blue -size 6x4 xc:lime -set delay 20 -loop 0 g.gif");
    TBatchConv conv;
    EXPECT_EQ(Run(conv, {"g.gif"}, ".gif"), std::vector<std::string>{"g.gif --> g.gif"});
    EXPECT_EQ(Shell("identify -format '%T %[pixel:p{0,0}],' " + Quote(Out("g.gif"))), "20 srgb(255,0,0),20 srgb(0,0,255),20 srgb(0,255,0),");
    TBatchConv native;
    Run(native, {"g.gif"}, ".vsk");
    TFrameList doc;
    TSaveOption option;
    LoadFromImageFile(doc, Out("g.vsk"), option, {}, false);
    ASSERT_EQ(doc.GetCount(), 3);
    EXPECT_EQ(doc.GetFrame(2)->Delay, 200);
    EXPECT_EQ(doc.GetFrame(1)->Name, "Frame2");
    TBatchConv ani;
    Run(ani, {"g.gif"}, ".ani");
    TFrameList cursor;
    LoadFromImageFile(cursor, Out("g.ani"), option, {}, false);
    EXPECT_EQ(cursor.GetCount(), 3);
}

// A 4-bit GIF written as a GIF with the depth kept stays 4 bits after a true-colour file of the
// same run was reduced to 8 bits.
TEST_F(BatchTest, TheGifDepthIsDecidedForEachFile)
{
    Make("convert -size 40x30 gradient:red-blue -depth 8 -type TrueColor a.png"
         " && convert -size 8x8 xc:red -fill blue -draw 'point 1,1' -fill lime -draw 'point 2,2' -colors 4 b.gif");
    TBatchConv conv;
    Run(conv, {"a.png", "b.gif"}, ".gif");
    TFrameList doc;
    TSaveOption option;
    LoadFromImageFile(doc, Out("b.gif"), option, {}, false);
    ASSERT_EQ(doc.GetCount(), 1);
    EXPECT_LE(doc.GetBpp(), 4);
    EXPECT_EQ(Identify("%m", Out("a.gif")), "GIF");
}

// The colour count after each target depth, read by another program.
TEST_F(BatchTest, DepthChangeKeepsWithinTheTargetsColours)
{
    Make("convert -size 64x64 gradient:red-blue -depth 8 -type TrueColor src.png");
    struct Case {
        int Depth;
        bool Dither;
        int MaxColours;
    };
    for (const Case c : {Case{1, false, 2}, Case{4, true, 16}, Case{8, false, 256}, Case{8, true, 256}}) {
        TBatchConv conv;
        conv.Color.KeepDepth = false;
        conv.Color.Depth = c.Depth;
        conv.Color.Dither = c.Dither;
        Run(conv, {"src.png"}, ".bmp");
        const int colours = std::stoi(Identify("%k", Out("src.bmp")));
        EXPECT_LE(colours, c.MaxColours) << c.Depth;
        EXPECT_GE(colours, 2) << c.Depth;
        std::filesystem::remove(Out("src.bmp"));
    }
    TBatchConv grey;
    grey.Color.Greyscale = true;
    Run(grey, {"src.png"}, ".png");
    EXPECT_EQ(Shell("convert " + Quote(Out("src.png")) + " -colorspace HSL -format '%[fx:maxima.g]' info:"), "0");
}

// A PNG's background colour goes to the PNG written, in its own colour.
TEST_F(BatchTest, ThePngBackgroundColourGoesAlong)
{
    Make("convert -size 4x4 xc:white -background '#FF0000' -depth 8 -type TrueColor PNG24:bg.png");
    TBatchConv conv;
    Run(conv, {"bg.png"}, ".png");
    EXPECT_EQ(Shell("identify -verbose " + Quote(Out("bg.png")) + " | grep '^ *Background color' | tr -d ' '"),
              "Backgroundcolor:red");
}

// A transparent colour stays on its pixels when the picture turns grey.
TEST_F(BatchTest, GreyKeepsTheTransparentPixels)
{
    Make("convert -size 4x2 xc:red -fill blue -draw 'point 1,0' -draw 'point 2,1' -depth 8 -type TrueColor src.png");
    TBatchConv conv;
    conv.Color.Greyscale = true;
    // A palette picture whose blue entry is the transparent one.
    Make("convert src.png -transparent blue -type PaletteAlpha -define png:format=png8 key.png");
    Run(conv, {"key.png"}, ".png");
    EXPECT_EQ(Shell("convert " + Quote(Out("key.png")) + " -format '%[fx:int(255*p{1,0}.a+0.5)] %[fx:int(255*p{2,1}.a+0.5)] "
                    "%[fx:int(255*p{0,0}.a+0.5)]' info:"),
              "0 0 255");
    EXPECT_EQ(Shell("convert " + Quote(Out("key.png")) + " -colorspace HSL -format '%[fx:maxima.g]' info:"), "0");
}

// Sizes after each resample mode, as another program reads them.
TEST_F(BatchTest, ResampleModesGiveTheirSizes)
{
    Make("convert -size 200x100 gradient:red-blue -depth 8 -type TrueColor wide.png"
         " && convert -size 50x50 xc:red small.png");
    struct Case {
        uint8_t Mode;
        int Width, Height, Percent;
        const char* File;
        const char* Want;
        bool Smooth;
    };
    const Case cases[] = {
        {2, 100, 100, 100, "wide", "100x50", false}, {3, 100, 100, 1, "small", "1x1", false},
        {1, 30, 20, 100, "wide", "30x20", true},     {3, 100, 100, 50, "wide", "100x50", true},
        {0, 1, 1, 1, "wide", "200x100", false},
    };
    for (const Case& c : cases) {
        TBatchConv conv;
        conv.Resample.Mode = c.Mode;
        conv.Resample.Width = c.Width;
        conv.Resample.Height = c.Height;
        conv.Resample.Percent = c.Percent;
        conv.Resample.Smooth = c.Smooth;
        Run(conv, {std::string(c.File) + ".png"}, ".tga");
        EXPECT_EQ(Identify("%wx%h", Out(std::string(c.File) + ".tga")), c.Want) << int(c.Mode) << " " << c.File;
        std::filesystem::remove(Out(std::string(c.File) + ".tga"));
    }
}

// A picture with alpha written as PNG with a corner's colour as transparent: alpha 0 exactly
// where the pixels have the chosen corner's colour, 255 elsewhere.
TEST_F(BatchTest, CornerModesClearAlphaExactlyWhereTheCornersColourIs)
{
    // Top-left red, top-right blue, bottom-left lime, bottom-right yellow; red also at (2,1).
    Make("convert -size 5x4 xc:white -alpha set -channel A -evaluate set 100% +channel"
         " -fill red -draw 'point 0,0' -draw 'point 2,1' -fill blue -draw 'point 4,0'"
         " -fill lime -draw 'point 0,3' -fill yellow -draw 'point 4,3' -depth 8 PNG32:src.png");
    struct Case {
        uint8_t Mode;
        const char* Want;
    };
    const Case cases[] = {
        {BatchTransTopLeft, "0 255 255 255 255,255 255 0 255 255,255 255 255 255 255,255 255 255 255 255"},
        {BatchTransTopRight, "255 255 255 255 0,255 255 255 255 255,255 255 255 255 255,255 255 255 255 255"},
        {BatchTransBottomLeft, "255 255 255 255 255,255 255 255 255 255,255 255 255 255 255,0 255 255 255 255"},
        {BatchTransBottomRight, "255 255 255 255 255,255 255 255 255 255,255 255 255 255 255,255 255 255 255 0"},
        {BatchTransNone, "255 255 255 255 255,255 255 255 255 255,255 255 255 255 255,255 255 255 255 255"},
    };
    for (const Case& c : cases) {
        TBatchConv conv;
        conv.Color.TransMode = c.Mode;
        Run(conv, {"src.png"}, ".png");
        std::string rows;
        for (int y = 0; y < 4; ++y) {
            std::string row;
            for (int x = 0; x < 5; ++x)
                row += (x ? " " : "") + Shell("convert " + Quote(Out("src.png")) + " -format '%[fx:int(255*p{" +
                                              std::to_string(x) + "," + std::to_string(y) + "}.a+0.5)]' info:");
            rows += (y ? "," : "") + row;
        }
        EXPECT_EQ(rows, c.Want) << int(c.Mode);
        std::filesystem::remove(Out("src.png"));
    }
}

// A palette picture given a palette file: without remap the indexes stay (the picture takes
// the new colours), with remap each pixel takes the nearest new colour.
TEST_F(BatchTest, PaletteFileWithAndWithoutRemap)
{
    Make("convert -size 4x1 xc:black -fill red -draw 'point 1,0' -fill blue -draw 'point 2,0'"
         " -fill white -draw 'point 3,0' -type Palette -colors 4 BMP3:src.bmp");
    ASSERT_EQ(Pixel(In("src.bmp"), 1, 0), "255,0,0");
    // Index 0 white, 1 cyan, 2 yellow, 3 black, the rest grey.
    std::ofstream pal(In("inv.pal"));
    pal << "JASC-PAL\r\n0100\r\n256\r\n255 255 255\r\n0 255 255\r\n255 255 0\r\n0 0 0\r\n";
    for (int i = 4; i < 256; ++i)
        pal << "128 128 128\r\n";
    pal.close();
    TBatchConv remap;
    remap.PaletteFile = In("inv.pal");
    remap.PaletteRemap = true;
    Run(remap, {"src.bmp"}, ".png");
    // The nearest new colour: black and white stay, red and blue are nearest to the grey
    // (127² + 128² + 128² against 255² for yellow, black or cyan).
    EXPECT_EQ(Pixel(Out("src.png"), 0, 0), "0,0,0");
    EXPECT_EQ(Pixel(Out("src.png"), 1, 0), "128,128,128");
    EXPECT_EQ(Pixel(Out("src.png"), 2, 0), "128,128,128");
    EXPECT_EQ(Pixel(Out("src.png"), 3, 0), "255,255,255");
    std::filesystem::remove(Out("src.png"));
    TBatchConv keep;
    keep.PaletteFile = In("inv.pal");
    Run(keep, {"src.bmp"}, ".png");
    // Each pixel keeps its index and shows that index's new colour: the four pixels show the
    // four first new colours in some order.
    std::set<std::string> kept;
    for (int x = 0; x < 4; ++x)
        kept.insert(Pixel(Out("src.png"), x, 0));
    EXPECT_EQ(kept, (std::set<std::string>{"255,255,255", "0,255,255", "255,255,0", "0,0,0"}));
}

// Against an output made beforehand: ask (each answer), skip, overwrite, and an abort.
TEST_F(BatchTest, OverwriteRulesAgainstAnExistingOutput)
{
    Make("convert -size 4x4 xc:red a.png && convert -size 4x4 xc:blue b.png && convert -size 2x2 xc:white c.png");
    Make("mkdir -p out && convert -size 3x3 xc:black out/a.gif && convert -size 3x3 xc:black out/b.gif");
    struct Case {
        bool Skip, Abort;
        std::vector<std::string> Lines;
        const char* ASize;
    };
    const Case cases[] = {
        {false, false, {"a.png --> a.gif", "b.png --> b.gif", "c.png --> c.gif"}, "4x4"},
        {true, false, {"a.png <skip>", "b.png <skip>", "c.png --> c.gif"}, "3x3"},
        {false, true, {}, "3x3"},
    };
    for (const Case& c : cases) {
        Make("convert -size 3x3 xc:black out/a.gif && convert -size 3x3 xc:black out/b.gif && rm -f out/c.gif");
        TBatchConv conv;
        std::vector<std::string> asked;
        conv.OnOverwrite = [&](TBatchConv&, const std::string& Path, bool WrittenInRun, bool& Abort, bool& Skip) {
            asked.push_back(Path.substr(Path.rfind('/') + 1));
            EXPECT_FALSE(WrittenInRun);
            Skip = c.Skip;
            Abort = c.Abort;
        };
        EXPECT_EQ(Run(conv, {"a.png", "b.png", "c.png"}, ".gif"), c.Lines);
        EXPECT_EQ(asked, (c.Abort ? std::vector<std::string>{"a.gif"} : std::vector<std::string>{"a.gif", "b.gif"}));
        EXPECT_EQ(Identify("%wx%h", Out("a.gif")), c.ASize);
        EXPECT_EQ(std::filesystem::exists(Out("c.gif")), !c.Abort);
    }
}

// An output that is one of the run's inputs is never written over, whatever the rule says.
TEST_F(BatchTest, AnInputIsNeverOverwritten)
{
    Make("convert -size 4x4 xc:red a.png && convert -size 4x4 xc:blue b.bmp");
    TBatchConv conv;
    conv.SetOutputFolder(dir_.Path.string());
    conv.OutputExt = ".png";
    conv.FileList = {In("a.png"), In("b.bmp")};
    conv.Resample.Mode = 3;
    conv.Resample.Percent = 200;
    bool asked = false;
    conv.OnOverwrite = [&](TBatchConv&, const std::string&, bool, bool&, bool&) { asked = true; };
    std::vector<std::string> lines;
    conv.OnProgress = [&](TBatchConv&, const std::string& Text, bool&, int) { lines.push_back(Text); };
    conv.Run();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("a.png <skip: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "b.bmp --> b.png");
    EXPECT_FALSE(asked);
    EXPECT_EQ(Identify("%wx%h", In("a.png")), "4x4");
    EXPECT_EQ(Identify("%wx%h", In("b.png")), "8x8");
}

// Two inputs of one name: the second does not silently replace the first's output.
TEST_F(BatchTest, TwoInputsOfOneNameDoNotOverwriteEachOther)
{
    Make("convert -size 4x4 xc:red a.png && convert -size 6x6 xc:blue a.bmp");
    // Overwriting any existing file: the earlier output of this run is left.
    TBatchConv any;
    any.OnOverwrite = [](TBatchConv&, const std::string&, bool WrittenInRun, bool&, bool& Skip) { Skip = WrittenInRun; };
    const std::vector<std::string> lines = Run(any, {"a.png", "a.bmp"}, ".gif");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "a.png --> a.gif");
    EXPECT_EQ(lines[1].rfind("a.bmp <skip: ", 0), 0u) << lines[1];
    EXPECT_EQ(Identify("%wx%h", Out("a.gif")), "4x4");
    // Without an overwrite event the same.
    std::filesystem::remove(Out("a.gif"));
    TBatchConv quiet;
    Run(quiet, {"a.png", "a.bmp"}, ".gif");
    EXPECT_EQ(Identify("%wx%h", Out("a.gif")), "4x4");
    // Asked, the event hears that this run wrote the file.
    std::filesystem::remove(Out("a.gif"));
    TBatchConv ask;
    std::vector<bool> heard;
    ask.OnOverwrite = [&](TBatchConv&, const std::string&, bool WrittenInRun, bool&, bool&) { heard.push_back(WrittenInRun); };
    EXPECT_EQ(Run(ask, {"a.png", "a.bmp"}, ".gif"), (std::vector<std::string>{"a.png --> a.gif", "a.bmp --> a.gif"}));
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_EQ(Identify("%wx%h", Out("a.gif")), "6x6");
}

// An abort from the progress event ends the run after the current file.
TEST_F(BatchTest, AbortFromTheProgressEventEndsTheRun)
{
    Make("convert -size 4x4 xc:red a.png && cp a.png b.png && cp a.png c.png");
    TBatchConv conv;
    conv.SetOutputFolder(Out());
    conv.OutputExt = ".bmp";
    conv.FileList = {In("a.png"), In("b.png"), In("c.png")};
    std::vector<int> percents;
    conv.OnProgress = [&](TBatchConv&, const std::string&, bool& Abort, int Percent) {
        percents.push_back(Percent);
        Abort = Percent > 50;
    };
    conv.Run();
    EXPECT_EQ(percents, (std::vector<int>{33, 66}));
    EXPECT_FALSE(std::filesystem::exists(Out("c.bmp")));
}

// A write that fails on a full disk leaves the output that was there and no partial file.
TEST_F(BatchTest, AFailedWriteLeavesTheOldFile)
{
    Make("convert -size 300x300 gradient:red-blue -depth 8 -type TrueColor big.png"
         " && mkdir -p out && convert -size 2x2 xc:white out/big.bmp");
    TBatchConv conv;
    std::vector<std::string> lines;
    {
        kvtest::TDiskFull full(20000);
        lines = Run(conv, {"big.png"}, ".bmp");
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("-->"), std::string::npos) << lines[0];
    EXPECT_EQ(conv.FailedCount, 1);
    EXPECT_EQ(Identify("%wx%h", Out("big.bmp")), "2x2");
    EXPECT_EQ(Shell("ls " + Quote(Out())), "big.bmp");
}

// The command line: one line per input, and the exit status tells about failures.
TEST_F(BatchTest, RastertoolBatchPrintsALinePerInput)
{
    Make("convert -size 20x10 xc:red a.png && echo nothing > bad.png && mkdir -p out && convert -size 1x1 xc:red out/a.bmp");
    const std::string tool = KORVELLE_RASTERTOOL;
    const std::string cmd = "cd " + Quote(dir_.Path.string()) + " && " + Quote(tool) +
                            " batch out .bmp --depth 4 --resample percent 50 --overwrite all a.png bad.png 2>&1";
    int status = 0;
    const std::string out = kvtest::RunCommand(cmd, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.substr(0, out.find('\n')), "a.png --> a.bmp");
    EXPECT_NE(out.find("bad.png"), std::string::npos);
    EXPECT_EQ(Identify("%wx%h", Out("a.bmp")), "10x5");
    EXPECT_LE(std::stoi(Identify("%k", Out("a.bmp"))), 16);
    EXPECT_EQ(Shell("cd " + Quote(dir_.Path.string()) + " && " + Quote(tool) + " batch out .bmp --overwrite none a.png"),
              "a.png <skip>");
}

}  // namespace
