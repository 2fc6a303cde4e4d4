// rastertool plot line X1 Y1 X2 Y2 | rect LEFT TOP WIDTH HEIGHT | ellipse L T R B: prints
// the points the layer's line, rectangle and ellipse generators produce, one "x,y" a line,
// in the order they are generated.
#include <cstdio>
#include <string>

#include "document/cgs.h"
#include "platform/sysutils.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

int ToInt(const std::string& s)
{
    size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(s, &used);
    } catch (...) {
        used = 0;
    }
    if (used == 0 || used != s.size())
        throw kv::EInvalidArgument("not an integer: " + s);
    return v;
}

int Plot(const Args& args)
{
    if (args.size() != 5 || (args[0] != "line" && args[0] != "rect" && args[0] != "ellipse"))
        throw kv::EInvalidArgument(
            "usage: rastertool plot line X1 Y1 X2 Y2 | rect LEFT TOP WIDTH HEIGHT | ellipse L T R B");
    const int a = ToInt(args[1]), b = ToInt(args[2]), c = ToInt(args[3]), d = ToInt(args[4]);
    kv::TCustomLayer layer(nullptr);
    const kv::TPointCallback print = [](void*, kv::TCustomLayer&, int X, int Y) { std::printf("%d,%d\n", X, Y); };
    if (args[0] == "line")
        layer.PlotLine(nullptr, print, a, b, c, d);
    else if (args[0] == "rect")
        layer.PlotRectangle(nullptr, print, a, b, c, d);
    else
        layer.PlotEllipse(nullptr, print, kv::TRect{a, b, c, d});
    return 0;
}

const Registrar reg("plot", "line X1 Y1 X2 Y2 | rect LEFT TOP WIDTH HEIGHT | ellipse L T R B  (generated points)",
                    Plot);

}  // namespace
}  // namespace rastertool
