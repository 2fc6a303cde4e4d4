// rastertool batch OUTFOLDER .EXT [options] FILE...: converts the files with the batch
// conversion engine, without a window, and prints one line per input: what was written, why it
// was skipped, or the error. Exit code 1 when any file failed.
//   --depth N            1, 4, 8, 15, 16 or 24 (the depth is kept without it)
//   --keep-depth         keep each file's depth (the default)
//   --dither --grey      error diffusion in the depth change; grey pictures
//   --alpha keep|add|remove
//   --trans MODE [VALUE] keep, none, value VALUE, topleft, topright, bottomleft, bottomright
//   --palette FILE [--remap]
//   --resample keep|size W H|aspect W H|percent P   [--smooth]
//   --quality Q --progressive   JPEG; --optimize GIF
//   --overwrite ask|all|none    existing outputs: ask on stdin (y, n, c), overwrite, skip
#include <cstdio>
#include <iostream>
#include <string>

#include "commands/batchconvs.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

const char* const Usage =
    "usage: rastertool batch OUTFOLDER .EXT [--depth N] [--keep-depth] [--dither] [--grey] [--alpha keep|add|remove] "
    "[--trans MODE [VALUE]] [--palette FILE [--remap]] [--resample keep|size W H|aspect W H|percent P] [--smooth] "
    "[--quality Q] [--progressive] [--optimize] [--overwrite ask|all|none] FILE...";

int Choice(const std::string& Text, std::initializer_list<const char*> Names)
{
    int i = 0;
    for (const char* n : Names) {
        if (Text == n)
            return i;
        ++i;
    }
    throw kv::EInvalidArgument("bad choice: " + Text + "\n" + Usage);
}

int Batch(const Args& args)
{
    if (args.size() < 3 || args[1].empty() || args[1][0] != '.')
        throw kv::EInvalidArgument(Usage);
    kv::TBatchConv conv;
    conv.SetOutputFolder(args[0]);
    conv.OutputExt = args[1];
    conv.Color.KeepDepth = true;
    conv.Color.Dither = false;
    conv.Resample.Smooth = false;
    conv.JpegProgressive = false;
    int overwrite = 0;
    size_t i = 2;
    auto next = [&]() -> const std::string& {
        if (++i >= args.size())
            throw kv::EInvalidArgument(std::string("missing value\n") + Usage);
        return args[i];
    };
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& o = args[i];
        if (o == "--depth") {
            conv.Color.Depth = ParseDecimal(next());
            if (conv.Color.Depth != 1 && conv.Color.Depth != 4 && conv.Color.Depth != 8 && conv.Color.Depth != 15 &&
                conv.Color.Depth != 16 && conv.Color.Depth != 24)
                throw kv::EInvalidArgument("bad depth: " + args[i]);
            conv.Color.KeepDepth = false;
        } else if (o == "--keep-depth")
            conv.Color.KeepDepth = true;
        else if (o == "--dither")
            conv.Color.Dither = true;
        else if (o == "--grey")
            conv.Color.Greyscale = true;
        else if (o == "--alpha")
            conv.Color.AlphaMode = uint8_t(Choice(next(), {"keep", "add", "remove"}));
        else if (o == "--trans") {
            conv.Color.TransMode =
                uint8_t(Choice(next(), {"keep", "none", "value", "topleft", "topright", "bottomleft", "bottomright"}));
            if (conv.Color.TransMode == kv::BatchTransValue)
                conv.Color.TransValue = ParseDecimal(next());
        } else if (o == "--palette")
            conv.PaletteFile = next();
        else if (o == "--remap")
            conv.PaletteRemap = true;
        else if (o == "--resample") {
            conv.Resample.Mode = uint8_t(Choice(next(), {"keep", "size", "aspect", "percent"}));
            if (conv.Resample.Mode == 1 || conv.Resample.Mode == 2) {
                conv.Resample.Width = ParseDecimal(next());
                conv.Resample.Height = ParseDecimal(next());
            } else if (conv.Resample.Mode == 3)
                conv.Resample.Percent = ParseDecimal(next());
        } else if (o == "--smooth")
            conv.Resample.Smooth = true;
        else if (o == "--quality")
            conv.JpegQuality = ParseDecimal(next());
        else if (o == "--progressive")
            conv.JpegProgressive = true;
        else if (o == "--optimize")
            conv.GifOptimize = true;
        else if (o == "--overwrite")
            overwrite = Choice(next(), {"ask", "all", "none"});
        else
            throw kv::EInvalidArgument("unknown option: " + o + "\n" + Usage);
    }
    conv.FileList.assign(args.begin() + long(i), args.end());
    if (conv.FileList.empty())
        throw kv::EInvalidArgument(Usage);
    conv.OnOverwrite = [overwrite](kv::TBatchConv&, const std::string& Path, bool WrittenInRun, bool& Abort,
                                   bool& Skip) {
        const int policy = overwrite == 0 ? kv::BatchOverwriteConfirm : overwrite == 1 ? kv::BatchOverwriteAny
                                                                                        : kv::BatchOverwriteSkip;
        kv::BatchOverwriteAnswer(policy, WrittenInRun, false, [&] {
            std::fprintf(stderr, "%s exists. Overwrite it? [y]es, [n]o, [c]ancel: ", Path.c_str());
            std::string answer;
            if (!std::getline(std::cin, answer) || answer == "n")
                return int(kv::mrNo);
            return answer == "y" ? int(kv::mrYes) : int(kv::mrCancel);
        }, Abort, Skip);
    };
    conv.OnProgress = [](kv::TBatchConv&, const std::string& Text, bool&, int) { std::printf("%s\n", Text.c_str());
        std::fflush(stdout);
    };
    conv.Run();
    return conv.FailedCount ? 1 : 0;
}

const Registrar reg("batch", "OUTFOLDER .EXT [options] FILE...  (batch conversion; see the source for the options)",
                    Batch);

}  // namespace
}  // namespace rastertool
