// rastertool fill X Y TOLERANCE RRGGBB IN OUT: flood-fills the region of (X, Y) with the
// colour RRGGBB by the fill tool's rules (colour tolerance TOLERANCE / 10, alpha tolerance
// TOLERANCE / 100) and writes OUT. A 32-bit image fills as a layer with its alpha in
// effect, the fourth bytes being its alpha.
#include <cstdlib>
#include <string>

#include "document/cgs.h"
#include "platform/sysutils.h"
#include "tests/rastertool/imagefiles.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

int ToInt(const std::string& S)
{
    char* end = nullptr;
    const long v = std::strtol(S.c_str(), &end, 10);
    if (S.empty() || *end || v < -1000000000L || v > 1000000000L)
        throw kv::EInvalidArgument("not a number: " + S);
    return int(v);
}

uint32_t ToColour(const std::string& S)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(S.c_str(), &end, 16);
    if (S.size() != 6 || *end)
        throw kv::EInvalidArgument("not a colour RRGGBB: " + S);
    return uint32_t(v);
}

int Fill(const Args& args)
{
    if (args.size() != 6)
        throw kv::EInvalidArgument("usage: rastertool fill X Y TOLERANCE RRGGBB IN OUT");
    const int x = ToInt(args[0]), y = ToInt(args[1]), tolerance = ToInt(args[2]);
    const uint32_t colour = ToColour(args[3]);
    if (tolerance < 0)
        throw kv::EInvalidArgument("the tolerance is 0 or more: " + args[2]);

    kv::TFastLayer layer;
    kv::TDIBSurface& s = *layer.Surface;
    s.SetAllowSwap(false);
    LoadImageFile(s, args[4]);
    const bool alpha = s.BitCount == 32;
    if (alpha) {
        kv::TDIBSurface fourth;
        fourth.SetAllowSwap(false);
        fourth.AssignDIB(s);
        s.AlphaFromDIB32(fourth);
        layer.SetAlphaOn(true);
    }
    kv::TTileDIB tile;
    tile.SetAllowSwap(false);
    tile.SetSize(1, 1, kv::GetDIBColorDepth(s));
    tile.ColorTable = s.ColorTable;
    tile.ApplyColorTable();
    tile.SetPixel(0, 0, s.RGBToPixel(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)));
    kv::TRect r;
    layer.FloodFill(x, y, &tile, tolerance / 10.0, tolerance / 100.0, 255, kv::PaintNormal, r);
    if (alpha)
        s.MergeAlphaTo32();
    SaveImageFile(s, args[5]);
    return 0;
}

const Registrar reg("fill", "X Y TOLERANCE RRGGBB IN OUT  (flood fill with the fill tool's rules)", Fill);

}  // namespace
}  // namespace rastertool
