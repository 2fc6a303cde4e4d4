// rastertool depth BPP METHOD COLOURS DITHER IN OUT: reads a BMP file, changes its colour
// depth with TDIBSurface::ConvertDepth and writes the result as a BMP file.
//   BPP      1, 4, 8, 15, 16, 24 or 32
//   METHOD   0 or direct, 1 or octree, 2 or mediancut, 3 or variance (any larger number
//            is variance too)
//   COLOURS  the number of colours wanted, 2 or more (MaxIndex = COLOURS - 1)
//   DITHER   0 or 1
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "tests/rastertool/imagefiles.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

const char* const Usage = "usage: rastertool depth BPP METHOD COLOURS DITHER IN OUT";

// A whole decimal number within Low .. High, or EInvalidArgument naming What.
int ParseInt(const std::string& Text, const char* What, long Low, long High)
{
    if (Text.empty())
        throw kv::EInvalidArgument(std::string("empty ") + What);
    char* End = nullptr;
    errno = 0;
    const long V = std::strtol(Text.c_str(), &End, 10);
    if (errno != 0 || End == Text.c_str() || *End != '\0' || V < Low || V > High)
        throw kv::EInvalidArgument(std::string("bad ") + What + ": " + Text);
    return int(V);
}

int ParseMethod(const std::string& Text)
{
    if (Text == "direct")
        return 0;
    if (Text == "octree")
        return 1;
    if (Text == "mediancut" || Text == "range")
        return 2;
    if (Text == "variance")
        return 3;
    return ParseInt(Text, "method", 0, 1000);
}

int Depth(const Args& args)
{
    if (args.size() != 6)
        throw kv::EInvalidArgument(Usage);
    const int Bpp = ParseInt(args[0], "bit count", 1, 32);
    if (Bpp != 1 && Bpp != 4 && Bpp != 8 && Bpp != 15 && Bpp != 16 && Bpp != 24 && Bpp != 32)
        throw kv::EInvalidArgument("bad bit count: " + args[0]);
    const int Method = ParseMethod(args[1]);
    const int Colours = ParseInt(args[2], "colour count", 2, 1 << 24);
    const bool Dither = ParseInt(args[3], "dither flag", 0, 1) != 0;

    kv::TDIBSurface Surface;
    LoadImageSurface(Surface, args[4]);
    Surface.ConvertDepth(Method, Bpp, Colours - 1, Dither);
    SaveImageFile(Surface, args[5]);
    return 0;
}

const Registrar reg("depth", "BPP METHOD COLOURS DITHER IN OUT  (colour-depth change of a BMP or PNG file)", Depth);

}  // namespace
}  // namespace rastertool
