// rastertool sprites FILE DISTANCE MINW MINH: the sprites of the file's image, one "x y w h"
// line each in detection order, with the extraction window's default background (alpha 0
// when the image has an alpha channel, else the top-left pixel's value).
#include <cstdio>

#include "commands/sprextracts.h"
#include "platform/sysutils.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

int Sprites(const Args& args)
{
    if (args.size() != 4)
        throw kv::EInvalidArgument("usage: rastertool sprites FILE DISTANCE MINW MINH");
    kv::TDIBSurface source;
    kv::LoadSpriteSourceFile(args[0], source);
    const kv::TSpriteSheet sheet = kv::SpriteSheetOf(source);
    kv::TSpriteDetectArgs a;
    a.Key = kv::SpriteKeyOf(sheet, kv::DefaultSpriteKeySource(source));
    a.Distance = ParseDecimal(args[1]);
    a.MinWidth = ParseDecimal(args[2]);
    a.MinHeight = ParseDecimal(args[3]);
    if (a.Distance < 0)
        throw kv::EInvalidArgument("the distance is negative: " + args[1]);
    kv::DetectSprites(sheet, a, [](int, const kv::TRect& R, const kv::TSpriteImage*) {
        std::printf("%d %d %d %d\n", R.Left, R.Top, R.Width(), R.Height());
    });
    return 0;
}

const Registrar reg("sprites", "FILE DISTANCE MINW MINH  (one \"x y w h\" line per sprite, in detection order)",
                    Sprites);

}  // namespace
}  // namespace rastertool
