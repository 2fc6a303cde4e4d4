// Scripts run through the program itself ("korvelle -c..."), from a temporary copy that
// writes its own script.log, without a display; outputs are compared with ImageMagick.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "document/cgs.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives a test its own folder holding the program. Write and Sh prepare input files,
// Run and RunArgs start the program there, and Log, Read, Pixel, Diff and Rmse look at what it
// left. out_, err_ and the files stay as the last run left them, so a test that runs the program
// repeatedly must compare an output before the next run replaces it.
class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string binary = KORVELLE_BINARY;
        std::string templ = fs::path(binary).parent_path().string() + "/scriptrun-XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        // Links keep the program's folder (where the log goes) the temporary one.
        kvtest::PlaceProgram(binary, dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& Name) const { return dir_ + "/" + Name; }

    void Write(const std::string& Name, const std::string& Text) const
    {
        std::ofstream(Path(Name), std::ios::binary) << Text;
    }

    // Runs the program (or another of its executables) in the folder with the arguments; stdout
    // goes to out_.
    int RunArgs(const std::string& Args, const std::string& Program = "./korvelle")
    {
        // The shell changes into the folder first, so that relative names in the arguments, the
        // program path and the two output files resolve there. Args is not quoted, so the shell
        // splits it into several arguments. Without the display variables a start that needs a
        // window fails instead of opening one.
        const std::string cmd = "cd '" + dir_ + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Program +
                                " " + Args + " > stdout.txt 2> stderr.txt";
        const int status = std::system(cmd.c_str());
        out_ = Read("stdout.txt");
        err_ = Read("stderr.txt");
        // -1 stands for anything but a normal exit and cannot be mistaken for an exit code, which
        // lies between 0 and 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the text as a script and returns the exit code. The tests below expect 0 for success, 1
    // when a command fails and is logged with its line, and 2 when an error ends the run without a
    // closing log line.
    int Run(const std::string& Script)
    {
        Write("job.txt", Script);
        return RunArgs("-cjob.txt");
    }

    std::string Read(const std::string& Name) const
    {
        std::ifstream in(Path(Name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Read("script.log"));
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    std::string LastLog() const
    {
        const auto lines = Log();
        return lines.empty() ? std::string() : lines.back();
    }

    // Output of a shell command run in the folder.
    std::string Sh(const std::string& Command) const
    {
        // popen reads standard output alone, so callers that need messages from standard error add
        // 2>&1. The exit status is dropped; callers that must know whether a command worked append
        // "&& echo ok" and compare with "ok", which works because trailing line ends are removed
        // below.
        FILE* p = popen(("cd '" + dir_ + "' && " + Command).c_str(), "r");
        std::string s;
        char buf[4096];
        size_t n = 0;
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
            s.append(buf, n);
        if (p)
            pclose(p);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }

    // Pixels in which two images differ (ImageMagick's absolute error count).
    long Diff(const std::string& A, const std::string& B, const std::string& Fuzz = "") const
    {
        const std::string fuzz = Fuzz.empty() ? std::string() : " -fuzz " + Fuzz;
        const std::string s = Sh("compare -metric AE" + fuzz + " '" + A + "' '" + B + "' null: 2>&1");
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        // Output that does not begin with a number, for example an error about a missing file,
        // gives -1. That keeps a failed comparison from passing as 0 differing pixels.
        return end == s.c_str() ? -1 : long(v);
    }

    // The normalised root mean square error of two images.
    double Rmse(const std::string& A, const std::string& B) const
    {
        const std::string s = Sh("compare -metric RMSE '" + A + "' '" + B + "' null: 2>&1");
        const size_t open = s.find('(');
        // compare prints the error twice, as in "655.35 (0.01)": first on the scale of the pixel
        // values, then normalised to 0 to 1 in parentheses, and the second number is taken.
        // Without a parenthesis the result is 1.0, the greatest error.
        return open == std::string::npos ? 1.0 : std::strtod(s.c_str() + open + 1, nullptr);
    }

    std::string Pixel(const std::string& File, int X, int Y) const
    {
        return Sh("convert '" + File + "' -format '%[pixel:p{" + std::to_string(X) + "," + std::to_string(Y) + "}]' info:");
    }

    std::string dir_;
    std::string out_, err_;
};

const char* const Gradient = "convert -size 16x12 gradient:red-blue -depth 8 -type TrueColor src.png";

}  // namespace

TEST_F(ScriptRun, NewFillAndSaveMatchImageMagickInEveryWrittenType)
{
    // ImageMagick names two corners of a rectangle, both included, while Fill takes left, top,
    // width and height. Corners 2,3 and 6,6 are therefore the same area as 2, 3, 5, 4: columns 2
    // to 6 and rows 3 to 6.
    ASSERT_EQ(Sh("convert -size 20x10 xc:'#FF0000' -fill '#00FF00' -draw 'rectangle 2,3 6,6' ref.png && echo ok"), "ok");
    for (const char* ext : {"png", "bmp", "gif", "dib", "tga", "tif", "tiff", "ico", "cur", "jpg"}) {
        const std::string out = std::string("out.") + ext;
        EXPECT_EQ(Run("New img, 20, 10, 24\nFill img, 0xFF0000\nFill img, 0x00FF00, 2, 3, 5, 4\nSave img, " + out), 0) << ext;
        EXPECT_EQ(LastLog(), "Succeeded") << ext;
        const std::string e = ext;
        // A prefix tells ImageMagick which reader to use in place of the one it would pick itself:
        // the .dib file is read as a BMP and the .cur file as an ICO.
        const std::string view = e == "dib" ? "bmp:" + out : e == "cur" ? "ico:" + out : out;
        // JPEG is lossy: at the default quality 70 it comes as near as ImageMagick's own.
        if (e == "jpg") {
            ASSERT_EQ(Sh("convert ref.png -quality 70 peer.jpg && echo ok"), "ok");
            // The bound follows the error of ImageMagick's own file: 0.02 there allows 0.035 here.
            // The added 0.01 leaves some room when that error is close to zero.
            EXPECT_LT(Rmse(view, "ref.png"), Rmse("peer.jpg", "ref.png") * 1.25 + 0.01) << ext;
        } else
            EXPECT_EQ(Diff(view, "ref.png"), 0) << ext;
    }
    // The native format, read back by the script and written as PNG; the extension is
    // compared in lower case.
    EXPECT_EQ(Run("New img, 20, 10, 24\nFill img, 0xFF0000\nFill img, 0x00FF00, 2, 3, 5, 4\nSave img, OUT.VSK\n"
                  "Load back, OUT.VSK\nSave back, back.png"),
              0);
    EXPECT_EQ(Read("OUT.VSK").substr(0, 8), "VaskX200");
    EXPECT_EQ(Diff("back.png", "ref.png"), 0);
}

TEST_F(ScriptRun, LoopsWithArraysMakeNumberedFiles)
{
    // $i takes 0, 1 and 2, for the end value belongs to the loop. It picks the colour from the
    // array and, padded to three digits by IntToStr, the file name: 1 gives "001" and so
    // frame001.png.
    EXPECT_EQ(Run("New img, 4, 4, 24\n"
                  "Dim $i\n"
                  "Dim $c[] = 0xFF0000, 0x00FF00, 0x0000FF\n"
                  "Dim $name\n"
                  "For $i = 0 to 2\n"
                  "Fill img, $c[$i]\n"
                  "$name = \"frame\" ++ IntToStr($i, 3)\n"
                  "$name = $name ++ \".png\"\n"
                  "Save img, $name\n"
                  "Next $i\n"),
              0);
    EXPECT_EQ(LastLog(), "Succeeded");
    EXPECT_EQ(Pixel("frame000.png", 1, 1), "srgb(255,0,0)");
    EXPECT_EQ(Pixel("frame001.png", 1, 1), "srgb(0,255,0)");
    EXPECT_EQ(Pixel("frame002.png", 1, 1), "srgb(0,0,255)");
    EXPECT_FALSE(fs::exists(Path("frame003.png")));
}

TEST_F(ScriptRun, TrimRemoveEdgeAndFitCutAsImageMagickCrops)
{
    // box.png has a black block of 8 x 7 pixels inside a white border that Fit must cut away. In
    // tight.png the two black points touch all four sides of the 6 x 4 image, (5, 0) the top and
    // right and (0, 3) the left and bottom, so Fit must cut nothing.
    ASSERT_EQ(Sh(std::string(Gradient) + " && convert -size 20x15 xc:white -fill black -draw 'rectangle 5,3 12,9' box.png"
                                         " && convert -size 6x4 xc:white -fill black -draw 'point 5,0'"
                                         " -draw 'point 0,3' tight.png && echo ok"),
              "ok");
    struct Case {
        std::string Source, Command, Reference;
    };
    // Trim takes left, top, width and height; RemoveEdge takes the strips to remove in the order
    // top, right, bottom, left. From 16 x 12, RemoveEdge 1, 2, 3, 4 leaves 16 - 4 - 2 = 10 columns
    // and 12 - 1 - 3 = 8 rows. +repage drops the offset ImageMagick would otherwise store with the
    // cut image.
    const Case cases[] = {
        {"src.png", "Trim a, 3, 2, 7, 5", "convert src.png -crop 7x5+3+2 +repage ref.png"},
        {"src.png", "RemoveEdge a, 1, 2, 3, 4", "convert src.png -crop 10x8+4+1 +repage ref.png"},
        {"box.png", "Fit a", "convert box.png -trim +repage ref.png"},
        {"tight.png", "Fit a", "cp tight.png ref.png"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Sh(c.Reference + " && echo ok"), "ok");
        EXPECT_EQ(Run("Load a, " + c.Source + "\n" + c.Command + "\nSave a, out.png"), 0) << c.Command;
        EXPECT_EQ(Diff("out.png", "ref.png"), 0) << c.Command << " on " << c.Source;
    }
    // RemoveEdge 1, 2, 3, 4 of 10 x 10 keeps the 4 x 6 rectangle at (4, 1).
    EXPECT_EQ(Run("New a, 10, 10, 24\nFill a, 0xFFFFFF\nFill a, 0xFF0000, 4, 1, 4, 6\nRemoveEdge a, 1, 2, 3, 4\n"
                  "Save a, edge.png"),
              0);
    EXPECT_EQ(Sh("identify -format '%wx%h %k' edge.png"), "4x6 1");
    EXPECT_EQ(Pixel("edge.png", 0, 0), "srgb(255,0,0)");
}

TEST_F(ScriptRun, StretchByTwoWithoutSmoothingIsAPointResize)
{
    ASSERT_EQ(Sh(std::string(Gradient) + " && convert src.png -filter point -resize 200% ref.png && echo ok"), "ok");
    // Stretch takes the target rectangle, then the source image with its rectangle, and last the
    // smoothing switch. With 0 a source pixel becomes a block of 2 x 2 equal pixels, so an exact
    // match can be required.
    EXPECT_EQ(Run("Load a, src.png\nNew b, 32, 24, 24\nStretch b, 0, 0, 32, 24, a, 0, 0, 16, 12, 0\nSave b, out.png"), 0);
    EXPECT_EQ(Diff("out.png", "ref.png"), 0);
}

TEST_F(ScriptRun, CopyAndDrawWithinAndBetweenImages)
{
    ASSERT_EQ(Sh("convert -size 16x16 xc:'#FF0000' -fill '#00FF00' -draw 'rectangle 8,8 15,15' -draw 'rectangle 0,0 7,7' "
                 "ref.png && echo ok"),
              "ok");
    EXPECT_EQ(Run("New img, 16, 16, 24\nFill img, 0xFF0000\nFill img, 0x00FF00, 8, 8, 8, 8\n"
                  "Copy img, 0, 0, 8, 8, img, 8, 8\nSave img, out.png"),
              0);
    EXPECT_EQ(Diff("out.png", "ref.png"), 0);
    EXPECT_EQ(Run("New img, 16, 16, 24\nFill img, 0xFF0000\nNew g, 8, 8, 24\nFill g, 0x00FF00\n"
                  "Draw img, 8, 8, g\nDraw img, 0, 0, g\nSave img, drawn.png"),
              0);
    EXPECT_EQ(Diff("drawn.png", "ref.png"), 0);
}

// Sizes are refused only below 1: what lies outside the destination is clipped, and a
// rectangle wholly outside draws nothing.
TEST_F(ScriptRun, DrawingRectanglesOfAnySizeAreClipped)
{
    ASSERT_EQ(Sh("convert -size 4x4 xc:'#FF0000' -fill '#0000FF' -draw 'rectangle 1,0 3,3' ref.png && echo ok"), "ok");
    // Some numbers lie near the greatest 32-bit integer, 2147483647. In 2147483000 + 10000 or
    // 2147483647 + 4 the right edge no longer fits, and an edge that wrapped to a negative number
    // would clip wrongly. The case with $m shifts target and source by the same -5 rows, so row 0
    // still receives row 0. ref.png stands for a draw that covers columns 1 to 3, red.png for one
    // that changes nothing.
    struct Case {
        std::string Commands;
        const char* Reference;
    } cases[] = {
        {"Copy img, 1, 0, 2147483000, 2147483000, blue, 0, 0", "ref.png"},
        {"Dim $m = \"-5\"\nCopy img, 1, $m, 100000, 100000, blue, 0, $m", "ref.png"},
        {"Stretch img, 1, 0, 3000000, 4, blue, 0, 0, 1, 1, 0", "ref.png"},
        {"Draw img, 2147483647, 0, img", "red.png"},
        {"Draw img, 0, 2147483647, blue", "red.png"},
        {"Copy img, 2147483000, 0, 10000, 1, blue, 0, 0", "red.png"},
        {"Stretch img, 4, 0, 2147483000, 4, blue, 0, 0, 1, 1, 0", "red.png"},
    };
    ASSERT_EQ(Sh("convert -size 4x4 xc:'#FF0000' red.png && echo ok"), "ok");
    for (const Case& c : cases) {
        EXPECT_EQ(Run("New img, 4, 4, 24\nFill img, 0xFF0000\nNew blue, 4, 4, 24\nFill blue, 0x0000FF\n" +
                      c.Commands + "\nSave img, out.png"),
                  0)
            << c.Commands;
        EXPECT_EQ(LastLog(), "Succeeded") << c.Commands;
        EXPECT_EQ(Diff("out.png", c.Reference), 0) << c.Commands;
    }
    // Into the alpha plane likewise.
    EXPECT_EQ(Run("New img, 4, 4, 24\nFill img, 0xFF0000\nNew white, 4, 4, 24\nFill white, 0xFFFFFF\n"
                  "FillAlpha img, 0\nCopyA img, 2, 0, 100000, 100000, white, 0, 0\n"
                  "StretchA img, 0, 3, 20000, 1, white, 0, 0, 1, 1, 0\nSave img, a.png"),
              0);
    // (1, 0) lies left of the CopyA rectangle and keeps alpha 0; (2, 0) is its first pixel and (0,
    // 3) the first of StretchA's, and both take 255 from the white source. Adding 0.5 before int
    // rounds to the nearest value.
    EXPECT_EQ(Sh("convert a.png -format '%[fx:int(255*p{1,0}.a+0.5)] %[fx:int(255*p{2,0}.a+0.5)] "
                 "%[fx:int(255*p{0,3}.a+0.5)]' info:"),
              "0 255 255");
}

TEST_F(ScriptRun, FillAlphaDeleteAlphaAndCopyA)
{
    // The colour of the mask becomes the alpha of the image, black 0 and white 255. CopyA runs
    // after DeleteAlpha, so it also has to give the image an alpha plane again. The second mask
    // fill covers columns 1 and 2, which leaves column 0 transparent.
    EXPECT_EQ(Run("New img, 3, 3, 24\nFill img, 0x0000FF\nFillAlpha img, 128\nSave img, half.png\n"
                  "DeleteAlpha img\nSave img, opaque.png\n"
                  "New mask, 3, 3, 24\nFill mask, 0x000000\nFill mask, 0xFFFFFF, 1, 0, 2, 3\n"
                  "CopyA img, 0, 0, 3, 3, mask, 0, 0\nSave img, masked.png"),
              0);
    EXPECT_EQ(Sh("convert half.png -format '%[fx:int(255*p{1,1}.a+0.5)] %[fx:int(255*p{1,1}.b)]' info:"), "128 255");
    EXPECT_EQ(Sh("identify -format '%A' opaque.png"), "False");
    EXPECT_EQ(Sh("convert masked.png -format '%[fx:int(255*p{0,1}.a+0.5)] %[fx:int(255*p{2,1}.a+0.5)]' info:"), "0 255");
}

TEST_F(ScriptRun, ColorDepthKeepsToTheColoursOfTheDepth)
{
    ASSERT_EQ(Sh("convert rose: -depth 8 -type TrueColor rose.png && echo ok"), "ok");
    ASSERT_GT(std::atoi(Sh("identify -format '%k' rose.png").c_str()), 1000);
    struct Case {
        std::string Args;
        int Min, Max;
    };
    // Max is the number of colours the depth can hold. For 8, 4 and 15 bits Min is one more than
    // the next smaller depth listed could hold, 17, 3 and 257, which catches a reduction that goes
    // further than asked. For 1 bit both colours must occur.
    const Case cases[] = {{"8, 255, 0", 17, 256}, {"8, 255, 1", 17, 256}, {"4, 15, 0", 3, 16}, {"4, 15, 1", 3, 16},
                          {"1, 1, 0", 2, 2},      {"15, 255, 0", 257, 1 << 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(Run("Load a, rose.png\nColorDepth a, " + c.Args + "\nSave a, out.png"), 0) << c.Args;
        const int n = std::atoi(Sh("identify -format '%k' out.png").c_str());
        EXPECT_GE(n, c.Min) << c.Args;
        EXPECT_LE(n, c.Max) << c.Args;
    }
    // An image that uses few colours keeps all of them.
    ASSERT_EQ(Sh("convert -size 5x1 xc:red xc:lime xc:blue xc:yellow xc:black +append -type TrueColor few.png && echo ok"),
              "ok");
    EXPECT_EQ(Run("Load a, few.png\nColorDepth a, 8, 255, 0\nSave a, few8.png"), 0);
    EXPECT_EQ(Diff("few8.png", "few.png"), 0);
}

TEST_F(ScriptRun, DrawTextMarksPixelsWhereTheTextGoes)
{
    // A negative height (the character height in pixels) must come from a variable.
    EXPECT_EQ(Run("New img, 60, 24, 24\nFill img, 0xFFFFFF\nDim $h = \"-14\"\n"
                  "DrawText img, 4, 3, \"DejaVu Sans\", $h, 0x000000, 0, 0, 0, 0, 0, 0, 0, \"Hi\", 0\n"
                  "Save img, text.png"),
              0);
    int w = 0, h = 0, x = 0, y = 0;
    // %@ gives the smallest box around what differs from the border colour, as in 15x11+5+6 for
    // width, height, left and top. sscanf must fill all four, else the checks below would test
    // zeros.
    ASSERT_EQ(std::sscanf(Sh("convert text.png -format '%@' info:").c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4);
    EXPECT_GE(x, 4);
    EXPECT_GE(y, 3);
    EXPECT_GT(w, 4);
    EXPECT_LE(x + w, 40);
    EXPECT_LE(y + h, 24);
}

TEST_F(ScriptRun, LoadsEveryReadableType)
{
    // Two files have a name that contradicts their content: disguised.bmp is a PNG and photo.tif a
    // JPEG. Both must load, so the content has to decide, not the extension.
    ASSERT_EQ(Sh(std::string(Gradient) + " && convert src.png -colors 16 PNG8:src8.png && convert src.png BMP3:src.bmp"
                                         " && convert src.png -colors 16 -type Palette BMP3:src8.bmp"
                                         " && convert src.png -colors 32 src.gif && cp src.png disguised.bmp"
                                         " && convert src.png src.tif"
                                         " && convert src.png -quality 95 src.jpg && cp src.jpg photo.tif"
                                         " && convert src.png -colors 16 src.ico && echo ok"),
              "ok");
    for (const char* file : {"src.png", "src8.png", "src.bmp", "src8.bmp", "src.gif", "disguised.bmp", "src.tif",
                             "src.ico", "src.jpg", "photo.tif"}) {
        const std::string f = file;
        const bool jpeg = f == "src.jpg" || f == "photo.tif";
        ASSERT_EQ(Sh("convert " + std::string(f == "photo.tif" ? "jpg:" : "") + f + " -type TrueColor ref.png && echo ok"),
                  "ok")
            << file;
        EXPECT_EQ(Run(std::string("Load x, ") + file + "\nSave x, out.png"), 0) << file;
        EXPECT_EQ(Diff("out.png", "ref.png", jpeg ? "3%" : ""), 0) << file;
    }
    // Every frame of an animated GIF becomes a frame; the commands that cut work on all.
    ASSERT_EQ(Sh("convert -size 6x4 xc:red xc:lime xc:blue -set delay 10 anim.gif && echo ok"), "ok");
    EXPECT_EQ(Run("Load a, anim.gif\nTrim a, 1, 1, 3, 2\nSetFrame a, 2\nFill a, 0xFFFF00\nSave a, first.png\n"
                  "SetFrame a, 3\nFill a, 0"),
              1);
    EXPECT_EQ(LastLog(), "Command Error at line 7");
    EXPECT_EQ(Sh("identify -format '%wx%h %[pixel:p{0,0}]' first.png"), "3x2 srgb(255,0,0)");
    // TGA carries no signature: it is read by its extension, here as the program wrote it.
    EXPECT_EQ(Run("Load x, src.png\nSave x, own.tga\nLoad y, own.tga\nSave y, out.png"), 0);
    EXPECT_EQ(Diff("out.png", "src.png"), 0);
    // A type that cannot be read ends the run with its error.
    Write("junk.xyz", "not an image");
    EXPECT_EQ(Run("Load x, junk.xyz\nSave x, out.png"), 2);
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_NE(err_.find("Unknown format"), std::string::npos);
}

TEST_F(ScriptRun, LoadPalTakesThePaletteOfAPaletteImage)
{
    ASSERT_EQ(Sh("convert -size 2x1 xc:'#123456' xc:'#ABCDEF' +append -type Palette BMP3:pal.bmp && echo ok"), "ok");
    const std::string bmp = Read("pal.bmp");
    ASSERT_GT(bmp.size(), 58u);
    // Where the palette starts: the file header takes 14 bytes, and the info header after it
    // begins with its own size, whose low byte is read here. A size of 40 puts the palette at 54.
    // The expected colour is taken from the file, since ImageMagick decides which of the two
    // colours comes first; an entry stores blue, green, red.
    const size_t entry0 = 14 + size_t(uint8_t(bmp[14]));
    char expected[32];
    std::snprintf(expected, sizeof expected, "srgb(%d,%d,%d)", uint8_t(bmp[entry0 + 2]), uint8_t(bmp[entry0 + 1]),
                  uint8_t(bmp[entry0]));
    // In an 8-bit image Fill sets palette numbers: 0 shows the first entry of pal.bmp, and 1 in
    // the next script shows the second entry of red.pal, which is blue.
    EXPECT_EQ(Run("New img, 2, 1, 8\nFill img, 0\nLoadPal img, pal.bmp\nSave img, out.png"), 0);
    EXPECT_EQ(Pixel("out.png", 0, 0), expected);
    // A JASC-PAL file.
    Write("red.pal", "JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 0 255\r\n");
    EXPECT_EQ(Run("New img, 2, 1, 8\nFill img, 1\nLoadPal img, red.pal\nSave img, pal.png"), 0);
    EXPECT_EQ(Pixel("pal.png", 0, 0), "srgb(0,0,255)");
    Write("colours.xyz", "whatever");
    EXPECT_EQ(Run("New img, 2, 1, 8\nLoadPal img, colours.xyz"), 1);
    EXPECT_EQ(LastLog(), "Command Error at line 2");
}

TEST_F(ScriptRun, SetBGColorShowsUnderTransparentPixels)
{
    // TL and BR take the colour of the top left and bottom right pixel, blue and red in this
    // image. The image is made fully transparent afterwards, so the saved GIF shows the
    // background; (2, 2) was filled red, and another colour there can come from the background
    // alone.
    const std::pair<std::string, std::string> cases[] = {
        {"TL", "srgb(0,0,255)"}, {"BR", "srgb(255,0,0)"}, {"0x00FF00", "srgb(0,255,0)"}, {"0xFFFF00", "srgb(255,255,0)"}};
    for (const auto& [arg, colour] : cases) {
        EXPECT_EQ(Run("New img, 4, 4, 24\nFill img, 0xFF0000\nFill img, 0x0000FF, 0, 0, 1, 1\nSetBGColor img, " + arg +
                      "\nFillAlpha img, 0\nSave img, out.gif"),
                  0)
            << arg;
        EXPECT_EQ(Pixel("out.gif", 2, 2), colour) << arg;
    }
}

TEST_F(ScriptRun, GreyscaleLeavesOnlyGreys)
{
    ASSERT_EQ(Sh(std::string(Gradient) + " && echo ok"), "ok");
    EXPECT_EQ(Run("Load a, src.png\nGreyscale a\nSave a, grey.png\nLoad b, src.png\nGreyscale b, 4\nSave b, grey4.png"), 0);
    // The expression is 0 just where red, green and blue are equal, and maxima is its greatest
    // value in the image, so 0 means that no pixel has a tint.
    EXPECT_EQ(Sh("convert grey.png -fx 'abs(r-g)+abs(g-b)' -format '%[fx:maxima]' info:"), "0");
    EXPECT_EQ(Sh("convert grey4.png -fx 'abs(r-g)+abs(g-b)' -format '%[fx:maxima]' info:"), "0");
    EXPECT_LE(std::atoi(Sh("identify -format '%k' grey4.png").c_str()), 16);
}

TEST_F(ScriptRun, MergeFlattensLayersWithTheirAlpha)
{
    {
        kv::TFrameList doc;
        kv::TFastLayerList& stack = *doc.AddFrame(true)->Layers;
        stack.SetSize(4, 2, 24);
        auto& bottom = static_cast<kv::TFastLayer&>(*stack.GetLayer(0));
        bottom.Surface->FillRect(kv::TRect{0, 0, 4, 2}, 0xFF0000);
        auto& top = static_cast<kv::TFastLayer&>(*stack.GetLayer(stack.AddLayer(true, false)));
        top.Surface->FillRect(kv::TRect{0, 0, 4, 2}, 0x0000FF);
        top.Surface->CreateAlphaPlane();
        top.Surface->FillAlphaRect(kv::TRect{0, 0, 4, 2}, 0);
        top.Surface->FillAlphaRect(kv::TRect{0, 0, 2, 2}, 255);
        top.SetAlphaOn(true);
        doc.SaveToFile(Path("layers.vsk"));
        bottom.Visible = false;
        top.Visible = false;
        doc.SaveToFile(Path("hidden.vsk"));
    }
    EXPECT_EQ(Run("Load a, layers.vsk\nMerge a\nSave a, merged.png"), 0);
    // (0, 0) shows the opaque left half of the top layer; at (3, 1) that layer is transparent and
    // the red below must come through, with full alpha.
    EXPECT_EQ(Sh("convert merged.png -format '%[pixel:p{0,0}] %[pixel:p{3,1}] %[fx:p{3,1}.a]' info:"),
              "srgba(0,0,255,1) srgba(255,0,0,1) 1");
    EXPECT_EQ(Run("Load a, hidden.vsk\nMerge a"), 1);
    EXPECT_EQ(LastLog(), "Command Error at line 2");
}

TEST_F(ScriptRun, CommandChecksFailWithTheirLine)
{
    struct Case {
        std::string Script, Last;
    };
    const std::string img = "New img, 4, 4, 24\n";
    // Several cases mark a limit. A width of 10000 passes and 10001 does not; depth 15 is accepted
    // and 32 refused. On the 4 x 4 image Trim may not start at column 4 or be 5 wide, and
    // RemoveEdge 2, 0, 2, 0 would leave no row. SetFrame and SetLayer accept a number that does
    // not exist, and the next command that draws fails. In the two scripts with a For, the
    // expected number is one above the line's place in the text: Bogus is third and reported as 4.
    const Case cases[] = {
        {"New img, 0, 10, 8", "Command Error at line 1"},
        {"New img, 10001, 10, 8", "Command Error at line 1"},
        {"New img, 10000, 1, 32", "Command Error at line 1"},
        {"New img, 10000, 1, 15", "Succeeded"},
        {img + "New IMG, 4, 4, 8", "Command Error at line 2"},
        {img + "Save img, out.jpeg", "Command Error at line 2"},
        {img + "Save img, out.xyz", "Command Error at line 2"},
        {img + "Save img, nofolder/out.png", "Command Error at line 2"},
        {img + "Save img, \"C:\\out.png\"", "Command Error at line 2"},
        {img + "Save img, a-b.png", "Command Error at line 2"},
        {"Save nothing, out.png", "Command Error at line 1"},
        {img + "Trim img, 4, 0, 1, 1", "Command Error at line 2"},
        {img + "Trim img, 0, 0, 5, 1", "Command Error at line 2"},
        {img + "Trim img, 0, 0, 0, 1", "Command Error at line 2"},
        {img + "RemoveEdge img, 4, 0, 0, 0", "Command Error at line 2"},
        {img + "RemoveEdge img, 2, 0, 2, 0", "Command Error at line 2"},
        {img + "Fit img", "Command Error at line 2"},
        {img + "Copy img, 0, 0, 0, 1, img, 0, 0", "Command Error at line 2"},
        {img + "Stretch img, 0, 0, 4, 4, img, 0, 0, 0, 1, 0", "Command Error at line 2"},
        {img + "CopyA img, 0, 0, 1, 0, img, 0, 0", "Command Error at line 2"},
        {img + "StretchA img, 0, 0, 0, 4, img, 0, 0, 4, 4, 1", "Command Error at line 2"},
        {img + "Draw img, 0, 0, nothing", "Command Error at line 2"},
        {"Pass abc", "Command Error at line 1"},
        {"Pass abcd", "Succeeded"},
        {"Pass \"\"", "Succeeded"},
        {"Path nowhere", "Command Error at line 1"},
        {img + "SetFrame img, 5\nFill img, 0", "Command Error at line 3"},
        {img + "SetLayer img, 1\nFillAlpha img, 0", "Command Error at line 3"},
        {img + "SetLayer img, 1\nCopy img, 0, 0, 1, 1, img, 0, 0", "Command Error at line 3"},
        {img + "SetLayer img, 0\nSetFrame img, 0\nFill img, 0", "Succeeded"},
        {"PasteNew clip", "Command Error at line 1"},
        {img + "FillAlpha img, 256", "Command Error at line 2"},
        {img + "ColorDepth img, 32, 256, 0", "Command Error at line 2"},
        {img + "Greyscale img, 32", "Command Error at line 2"},
        {img + "Greyscale img, 0", "Succeeded"},
        {img + "Delete img\nDelete img", "Command Error at line 3"},
        {img + "Load img, nothere.png", "Command Error at line 2"},
        {"Load x, nothere.png", "Command Error at line 1"},
        {img + "Merge img\nMerge nothing", "Command Error at line 3"},
        {"Dim $i\nFor $i = 0 to 1\nBogus", "Invalid command at line 4"},
        {"Dim $i\nFor $i = 0 to 1\nNext $i\nDelete x", "Command Error at line 5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.Script), c.Last == "Succeeded" ? 0 : 1) << c.Script;
        EXPECT_EQ(LastLog(), c.Last) << c.Script;
    }
}

TEST_F(ScriptRun, ErrorsThatEndTheRunLeaveNoLastLine)
{
    // These errors arise while a value is read or computed, so no line number is logged and the
    // message goes to standard error. A minus sign is read by itself, which is why -1 fails on '-'
    // and other tests pass negative numbers through a string variable.
    const std::pair<std::string, std::string> cases[] = {
        {"New img, 4, 4, 24\nFill img, -1", "'-' is not a valid integer value"},
        {"Dim $x\n$x = $y", "Not found a variable"},
        {"Dim $i\nDim $s\n$s = IntToStr($i, 256)", "IntToStr:Invalid digits"},
        {"Dim $x\n$x = \"1\" / \"0\"\nNew img, 4, 4, 24", "Division by zero"},
        {"Dim $x\n$x = \"1\" % \"0\"", "Division by zero"},
    };
    for (const auto& [script, message] : cases) {
        EXPECT_EQ(Run(script), 2) << script;
        EXPECT_EQ(Log().size(), 1u) << script;
        EXPECT_NE(err_.find(message), std::string::npos) << err_;
    }
}

TEST_F(ScriptRun, TheScriptSwitchAndTheLog)
{
    Write("job.txt", "New img, 2, 2, 24\nSave img, made.png\n");
    struct Case {
        std::string Args;
        bool Runs;
    };
    // The switch is a lower-case -c with the name attached or as the next argument, and it may
    // stand between other arguments. -C, /c and a bare file name do not start a script.
    const Case cases[] = {{"-cjob.txt", true},  {"-c job.txt", true}, {"a.png -cjob.txt b.png", true},
                          {"-Cjob.txt", false}, {"/cjob.txt", false}, {"job.txt", false}};
    for (const Case& c : cases) {
        fs::remove(Path("made.png"));
        fs::remove(Path("script.log"));
        // Without a script the program wants its main window, and there is no display here.
        EXPECT_EQ(RunArgs(c.Args), c.Runs ? 0 : 1) << c.Args;
        EXPECT_EQ(fs::exists(Path("made.png")), c.Runs) << c.Args;
        EXPECT_EQ(fs::exists(Path("script.log")), c.Runs) << c.Args;
        if (c.Runs) {
            const auto log = Log();
            ASSERT_EQ(log.size(), 2u) << c.Args;
            EXPECT_TRUE(log[0].ends_with(" job.txt")) << log[0];
            EXPECT_EQ(log[1], "Succeeded");
            // Script mode loads no settings and keeps no work folder: nothing but the log
            // and the script's own outputs appear beside the program.
            for (const auto& entry : fs::directory_iterator(dir_)) {
                const std::string name = entry.path().filename().string();
                const bool program = std::find(std::begin(kv::ProgramFiles), std::end(kv::ProgramFiles), name) !=
                                     std::end(kv::ProgramFiles);
                EXPECT_TRUE(program || name == "job.txt" || name == "made.png" || name == "script.log" ||
                            name == "stdout.txt" || name == "stderr.txt")
                    << name << " after " << c.Args;
            }
        }
    }
    // A missing script: a note on standard output and the log's first line only.
    EXPECT_EQ(RunArgs("-cnothere.txt"), 1);
    EXPECT_EQ(out_, "Script source file is not found\n");
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_TRUE(Log()[0].ends_with(" nothere.txt"));
    // The log is never written through a link.
    fs::remove(Path("script.log"));
    Write("victim.txt", "keep");
    // The old log has to be removed first, because a link cannot be made over an existing name.
    // job.txt ran well above, so code 2 here comes from the log alone.
    fs::create_symlink(Path("victim.txt"), Path("script.log"));
    EXPECT_EQ(RunArgs("-cjob.txt"), 2);
    EXPECT_EQ(Read("victim.txt"), "keep");
}

TEST_F(ScriptRun, AScriptRunLoadsNoUserInterfaceLibrary)
{
    // The launcher needs the C library only, the script runner no Qt; the program with windows
    // does link Qt (so the check can see it).
    const std::string qt = "grep -c 'libQt6' || true";
    EXPECT_EQ(Sh("ldd ./korvelle | " + qt), "0");
    EXPECT_EQ(Sh("ldd ./korvelle-script | " + qt), "0");
    EXPECT_NE(Sh("ldd ./korvelle-ui | " + qt), "0");
    // The script still runs through the launcher, and the program with windows started by
    // itself runs one too.
    Write("job.txt", "New img, 2, 2, 24\nSave img, made.png\n");
    for (const char* program : {"./korvelle", "./korvelle-ui"}) {
        fs::remove(Path("made.png"));
        EXPECT_EQ(RunArgs("-cjob.txt", program), 0) << program;
        EXPECT_TRUE(fs::exists(Path("made.png"))) << program;
    }
}

TEST_F(ScriptRun, TheLauncherWithoutTheProgramBesideItSaysSo)
{
    Write("job.txt", "New img, 2, 2, 24\nSave img, made.png\n");
    fs::remove(Path("korvelle-script"));
    // 127 is also what the shell returns for a command it cannot find, so the message on standard
    // error is needed to show that the launcher itself ran and reported the missing file.
    EXPECT_EQ(RunArgs("-cjob.txt"), 127);
    EXPECT_NE(err_.find("cannot start "), std::string::npos) << err_;
    EXPECT_NE(err_.find("/korvelle-script"), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(Path("made.png")));
}

TEST_F(ScriptRun, PathsResolveAgainstTheScriptsFolder)
{
    fs::create_directories(Path("sub/deeper"));
    fs::create_directories(Path("other"));
    // A relative output name starts at the script's folder, sub, although the program runs one
    // level above. Backslashes separate folders like slashes, and one at the start is dropped:
    // \lead.png lands in sub. An absolute name is used as it is. After Path, names start at the
    // folder it gives; the relative one here is taken from the folder the program was started in,
    // so y.png goes to other, not sub/other.
    Write("sub/job.txt", "New img, 2, 2, 24\nSave img, here.png\nSave img, deeper\\x.png\nSave img, \\lead.png\n"
                         "Save img, \\deeper\\lead.png\nSave img, \"" + Path("abs.png") +
                             "\"\nPath other\nSave img, y.png\nPath \"" + Path("sub/deeper") + "\"\nSave img, z.png\n");
    EXPECT_EQ(RunArgs("-csub/job.txt"), 0);
    EXPECT_EQ(LastLog(), "Succeeded");
    for (const char* f : {"sub/here.png", "sub/deeper/x.png", "sub/lead.png", "sub/deeper/lead.png", "abs.png",
                          "other/y.png", "sub/deeper/z.png"})
        EXPECT_TRUE(fs::exists(Path(f))) << f;
}

TEST_F(ScriptRun, ANameHoldingANulIsRefused)
{
    // The type is checked on the whole name, the file opened by the name up to the NUL: each
    // command fails and notes.txt keeps its bytes.
    const std::string nul(1, '\0');
    Write("notes.txt", "keep");
    fs::create_directories(Path("sub"));
    const std::string img = "New img, 2, 2, 24\n";
    // Cut at the NUL, the first, second and fourth names would be notes.txt, while the ending
    // after it is a valid type. The third would name the existing folder sub, and y.png would be
    // written there.
    const std::string cases[] = {
        img + "Save img, \"notes.txt" + nul + ".bmp\"",
        img + "Save img, notes.txt" + nul + ".png",
        img + "Path sub" + nul + "x\nSave img, y.png",
        "Load img, notes.txt" + nul + ".png",
    };
    for (const std::string& script : cases) {
        EXPECT_EQ(Run(script), 1) << script;
        EXPECT_EQ(LastLog().rfind("Command Error at line ", 0), 0u) << LastLog();
        EXPECT_EQ(Read("notes.txt"), "keep");
    }
    EXPECT_FALSE(fs::exists(Path("sub/y.png")));
}
