// rastertool text X Y TEXT [options] IN OUT: draws TEXT into the BMP file IN at X, Y and
// writes OUT; prints the covered rectangle as "left top right bottom". A "\n" in TEXT is a
// line break. Options:
//   --face NAME  --height N (negative: character height)  --color RRGGBB|none
//   --bold --italic --underline --strike  --aa  --blend  --border W RRGGBB
//   --pitch N  --linespace N  --align left|right|center
//   --alpha OPACITY  (draw into an alpha plane, cleared first; OUT becomes 32 bits with it)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dibfont.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"
#include "tests/rastertool/imagefiles.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

// Draws a string into a loaded image and saves the result, with the font and layout built up from
// command-line options. The argument list is read from both ends: position and text come first,
// the input and output names last, and the options lie between them. The image is loaded before
// the options are parsed, because colours are turned into pixel values of that particular surface.
// With an opacity given, the text goes through an alpha plane that is merged into a 32-bit copy
// for saving; otherwise the surface is saved as drawn.
const char* const Usage =
    "X Y TEXT [--face NAME] [--height N] [--color RRGGBB|none] [--bold] [--italic] [--underline] [--strike] "
    "[--aa] [--blend] [--border W RRGGBB] [--pitch N] [--linespace N] [--align left|right|center] "
    "[--alpha OPACITY] IN OUT  (draws text into a BMP file)";

// RRGGBB as the surface's pixel value; "none" is -1.
int32_t ToPixel(const kv::TDIBSurface& Surface, const std::string& S)
{
    if (S == "none")
        return -1;
    char* end = nullptr;
    const unsigned long v = std::strtoul(S.c_str(), &end, 16);
    // Six characters are required and the parse must reach the end of the string. "FF8000" gives v
    // = 0xFF8000, which the shifts below split into 255, 128 and 0.
    if (S.size() != 6 || *end)
        throw kv::EInvalidArgument("not a colour RRGGBB: " + S);
    return int32_t(Surface.RGBToPixel(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)));
}

std::string Unescape(const std::string& S)
{
    std::string r;
    for (size_t i = 0; i < S.size(); ++i) {
        // Only a backslash directly followed by n is replaced, so the four characters a\nb become
        // three. A backslash before another character, or at the end of the text, is kept.
        if (S[i] == '\\' && i + 1 < S.size() && S[i + 1] == 'n') {
            r += '\n';
            ++i;
        } else {
            r += S[i];
        }
    }
    return r;
}

int Text(const Args& args)
{
    // Five is the minimum: X, Y, TEXT, IN and OUT with no options.
    if (args.size() < 5)
        throw kv::EInvalidArgument(std::string("usage: rastertool text ") + Usage);
    const std::string& inName = args[args.size() - 2];
    const std::string& outName = args[args.size() - 1];
    kv::TDIB bitmap;
    LoadImageFile(bitmap, inName);
    kv::TDIBSurface surface;
    surface.AssignDIB(bitmap);

    kv::TDIBFont font = kv::DefaultTextToolFont();
    font.Name = "DejaVu Sans";
    font.Height = -20;
    // Black as this surface's own pixel value, in the same form ToPixel returns.
    font.Color = int32_t(surface.RGBToPixel(0, 0, 0));
    font.BorderColor = -1;
    int pitch = 0, lineSpace = 0, align = 0, opacity = -1;
    const int x = ParseDecimal(args[0]), y = ParseDecimal(args[1]);
    const std::string text = Unescape(args[2]);
    auto need = [&](size_t i, size_t n) {
        // An option's values must end before IN and OUT. With 7 arguments, IN is at index 5: an
        // option at 3 may take one value, but at 4 it throws instead of swallowing the file name.
        if (i + n >= args.size() - 2)
            throw kv::EInvalidArgument("missing value after " + args[i]);
    };
    for (size_t i = 3; i < args.size() - 2; ++i) {
        const std::string& o = args[i];
        if (o == "--face") {
            need(i, 1);
            font.Name = args[++i];
        } else if (o == "--height") {
            need(i, 1);
            font.Height = ParseDecimal(args[++i]);
        } else if (o == "--color") {
            need(i, 1);
            font.Color = ToPixel(surface, args[++i]);
        } else if (o == "--bold") {
            font.Style = font.Style | kv::TFontStyles::fsBold;
        } else if (o == "--italic") {
            font.Style = font.Style | kv::TFontStyles::fsItalic;
        } else if (o == "--underline") {
            font.Style = font.Style | kv::TFontStyles::fsUnderline;
        } else if (o == "--strike") {
            font.Style = font.Style | kv::TFontStyles::fsStrikeOut;
        } else if (o == "--aa") {
            font.Antialias = true;
        } else if (o == "--blend") {
            font.BlendEdges = true;
        } else if (o == "--border") {
            need(i, 2);
            // Two separate statements keep the order of the increments fixed: width first, then
            // colour.
            font.Border = ParseDecimal(args[++i]);
            font.BorderColor = ToPixel(surface, args[++i]);
        } else if (o == "--pitch") {
            need(i, 1);
            pitch = ParseDecimal(args[++i]);
        } else if (o == "--linespace") {
            need(i, 1);
            lineSpace = ParseDecimal(args[++i]);
        } else if (o == "--align") {
            need(i, 1);
            const std::string& a = args[++i];
            if (a == "left")
                align = 0;
            else if (a == "right")
                align = 1;
            else if (a == "center")
                align = 2;
            else
                throw kv::EInvalidArgument("unknown alignment: " + a);
        } else if (o == "--alpha") {
            need(i, 1);
            opacity = ParseDecimal(args[++i]);
        } else {
            throw kv::EInvalidArgument("unknown option: " + o);
        }
    }
    // Opacity starts at -1, meaning no alpha plane; an explicit 0 still selects the alpha path.
    const bool useAlpha = opacity >= 0;
    if (useAlpha) {
        surface.CreateAlphaPlane();
        // Cleared before drawing, so the plane starts without coverage from anything but the text.
        surface.ClearAlphaPlane();
    }
    kv::TRect rect;
    surface.DrawText(x, y, font, text, pitch, nullptr, useAlpha ? opacity : 255, useAlpha, kv::TrueTypeFontNames(),
                     align, lineSpace, rect);
    if (useAlpha) {
        kv::TDIBSurface out;
        out.SetSize(surface.Width, surface.Height, 32);
        out.DrawConverted(0, 0, surface, kv::NoPixelValue);
        out.CreateAlphaPlane();
        // The colours were converted above; the alpha plane is copied separately and must be in
        // place before the merge writes it into the 32-bit pixels.
        out.GetAlphaPlane()->DrawDIB(0, 0, *surface.GetAlphaPlane());
        out.MergeAlphaTo32();
        SaveImageFile(out, outName);
    } else {
        SaveImageFile(surface, outName);
    }
    // Printed after saving, so a save that throws leaves no rectangle on stdout.
    std::printf("%d %d %d %d\n", rect.Left, rect.Top, rect.Right, rect.Bottom);
    return 0;
}

const Registrar reg("text", Usage, Text);

}  // namespace
}  // namespace rastertool
