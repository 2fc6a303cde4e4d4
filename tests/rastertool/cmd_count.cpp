// rastertool count FILE: prints the number of distinct colours of a BMP file.
#include <cstdio>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "tests/rastertool/imagefiles.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

int Count(const Args& args)
{
    if (args.size() != 1)
        throw kv::EInvalidArgument("usage: rastertool count FILE");
    kv::TDIBSurface Surface;
    LoadImageSurface(Surface, args[0]);
    std::printf("%d\n", Surface.CountColors());
    return 0;
}

const Registrar reg("count", "FILE  (distinct colours of a BMP or PNG file)", Count);

}  // namespace
}  // namespace rastertool
