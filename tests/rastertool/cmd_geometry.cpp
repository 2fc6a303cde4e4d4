// rastertool flip h|v IN OUT, rotate DEG IN OUT, roll DX DY IN OUT and
// scale W H smooth|nearest IN OUT: the whole-image geometry of the surfaces on BMP files.
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "tests/rastertool/imagefiles.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

// The four commands share one path: check the arguments, load the input into a surface, change it
// with the surface's own methods and save it. Numbers are parsed strictly and before the input is
// read, so a bad one stops the command early. Flip, Roll and Scale change the loaded surface in
// place, while Rotate draws it onto a second one sized for the turned picture.
void Load(kv::TDIBSurface& Surface, const std::string& FileName)
{
    kv::TDIB Bitmap;
    LoadImageFile(Bitmap, FileName);
    Surface.AssignDIB(Bitmap);
}

void Save(const kv::TDIB& Bitmap, const std::string& FileName) { SaveImageFile(Bitmap, FileName); }

long Integer(const std::string& Text)
{
    char* end = nullptr;
    const long v = std::strtol(Text.c_str(), &end, 10);
    // Empty text needs its own test, because strtol would give 0 with end at the terminator. The
    // limits keep the result within an int, which the callers' casts need, and also refuse the
    // clamped value of an overflow.
    if (Text.empty() || *end != '\0' || v < -1000000000L || v > 1000000000L)
        throw kv::EInvalidArgument("not an integer: " + Text);
    return v;
}

double Real(const std::string& Text)
{
    char* end = nullptr;
    const double v = std::strtod(Text.c_str(), &end);
    // strtod accepts "inf" and "nan" as whole numbers of text and returns infinity on overflow;
    // isfinite refuses them all.
    if (Text.empty() || *end != '\0' || !std::isfinite(v))
        throw kv::EInvalidArgument("not a number: " + Text);
    return v;
}

int Flip(const Args& args)
{
    // The count is tested first, so args[0] is not read from an empty list.
    if (args.size() != 3 || (args[0] != "h" && args[0] != "v"))
        throw kv::EInvalidArgument("usage: rastertool flip h|v IN OUT");
    kv::TDIBSurface s;
    Load(s, args[1]);
    if (args[0] == "h")
        s.FlipHorizontal();
    else
        s.FlipVertical();
    Save(s, args[2]);
    return 0;
}

// The canvas is the bounding box of the turned image (exact at right angles), filled with
// 0; turns other than right angles are smoothed.
int Rotate(const Args& args)
{
    if (args.size() != 3)
        throw kv::EInvalidArgument("usage: rastertool rotate DEG IN OUT");
    const double deg = Real(args[0]);
    kv::TDIBSurface s;
    Load(s, args[1]);
    // Used for the canvas size only; fmod keeps the sign, so -450 becomes -90.
    const double a = std::fmod(deg, 360.0);
    int w, h;
    const bool right = std::fmod(a, 90.0) == 0.0;
    if (right) {
        // Odd quarter turns exchange the sides: 90 and 270 give 1 and 3, while 180 gives 2 and
        // keeps them.
        const bool swap = (int(std::fabs(a) / 90.0) % 2) == 1;
        w = swap ? s.Height : s.Width;
        h = swap ? s.Width : s.Height;
    } else {
        const long double t = (long double)a * 3.14159265358979323846L / 180.0L;
        const long double c = std::fabs(std::cos(t)), n = std::fabs(std::sin(t));
        // Bounding box of the turned rectangle: 100 x 50 at 30 degrees needs 86.6 + 25 = 111.6, so
        // 112 wide, and 50 + 43.3 = 93.3, so 94 high. Subtracting 1e-9 keeps rounding noise above
        // a whole number from adding a column or row.
        w = int(std::ceil(s.Width * c + s.Height * n - 1e-9L));
        h = int(std::ceil(s.Width * n + s.Height * c - 1e-9L));
    }
    kv::TDIBSurface out;
    out.SetSize(w, h, s.GetColorDepth());
    // The canvas has the source's depth, so palette indices drawn onto it need the source's table
    // to keep their colours.
    out.ColorTable = s.ColorTable;
    out.ApplyColorTable();
    out.FillRect(kv::TRect{0, 0, w, h}, 0);
    out.DrawRotated(kv::TRect{0, 0, w, h}, s.Width, s.Height, s, nullptr, kv::NoPixelValue, deg, 255, !right);
    Save(out, args[2]);
    return 0;
}

int Roll(const Args& args)
{
    if (args.size() != 4)
        throw kv::EInvalidArgument("usage: rastertool roll DX DY IN OUT");
    const long dx = Integer(args[0]), dy = Integer(args[1]);
    kv::TDIBSurface s;
    Load(s, args[2]);
    s.ScrollWrap(int(dx), int(dy));
    Save(s, args[3]);
    return 0;
}

int Scale(const Args& args)
{
    if (args.size() != 5 || (args[2] != "smooth" && args[2] != "nearest"))
        throw kv::EInvalidArgument("usage: rastertool scale W H smooth|nearest IN OUT");
    const long w = Integer(args[0]), h = Integer(args[1]);
    // Checked while still long, before the casts to int and before the file is read.
    if (w <= 0 || h <= 0 || w > kv::MaxImageSide || h > kv::MaxImageSide)
        throw kv::EInvalidArgument("invalid size " + args[0] + " x " + args[1]);
    kv::TDIBSurface s;
    Load(s, args[3]);
    // The argument check let through only two modes, so false here means nearest.
    s.Resize(int(w), int(h), false, args[2] == "smooth", kv::NoPixelValue);
    Save(s, args[4]);
    return 0;
}

const Registrar regFlip("flip", "h|v IN OUT  (mirror a BMP file)", Flip);
const Registrar regRotate("rotate", "DEG IN OUT  (turn clockwise onto the bounding box)", Rotate);
const Registrar regRoll("roll", "DX DY IN OUT  (scroll with wrap-around)", Roll);
const Registrar regScale("scale", "W H smooth|nearest IN OUT  (resample)", Scale);

}  // namespace
}  // namespace rastertool
