// rastertool save IN.vsk OUT [options] and rastertool sheet IN.vsk OUT COLUMNS PADDING [options]:
// a document written by OUT's extension (the whole document as GIF or ANI, else one frame),
// and the sprite sheet of its frames.
#include <cstdio>
#include <string>

#include "document/cgs.h"
#include "formats/anidoc.h"
#include "formats/framefiles.h"
#include "formats/gifdoc.h"
#include "platform/asciicase.h"
#include "platform/sysutils.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

const char* const SaveOptionsUsage =
    "[--alpha] [--quality Q] [--progressive] [--rle] [--interlace] [--comment TEXT] [--update N] "
    "[--hotspot X Y] [--optimize] [--loop N]";

// What only the whole-document GIF writer takes.
struct TGifOptions {
    bool Optimize = false;
    bool Loop = false;
    int LoopCount = 0;
};

// The writer options shared by both commands, from args[From..]; --frame N only where Frame is
// given, --optimize and --loop N only where Gif is.
kv::TFrameSaveArgs ParseSaveOptions(const Args& args, size_t From, int* Frame, int& ImageIndex,
                                    TGifOptions* Gif = nullptr)
{
    kv::TFrameSaveArgs o;
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size())
            throw kv::EInvalidArgument("missing value after " + args[i]);
        return args[++i];
    };
    for (size_t i = From; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--frame" && Frame)
            *Frame = ParseDecimal(value(i));
        else if (a == "--alpha")
            o.Alpha = true;
        else if (a == "--quality")
            o.JpegQuality = ParseDecimal(value(i));
        else if (a == "--progressive")
            o.JpegProgressive = true;
        else if (a == "--rle")
            o.TgaCompressed = true;
        else if (a == "--interlace")
            o.GifInterlaced = true;
        else if (a == "--comment")
            o.GifComment = value(i);
        else if (a == "--update") {
            o.IconSaveMode = kv::IconSaveUpdate;
            ImageIndex = ParseDecimal(value(i));
        } else if (a == "--optimize" && Gif)
            Gif->Optimize = true;
        else if (a == "--loop" && Gif) {
            Gif->Loop = true;
            Gif->LoopCount = ParseDecimal(value(i));
        } else if (a == "--hotspot") {
            o.HotSpot.X = ParseDecimal(value(i));
            o.HotSpot.Y = ParseDecimal(value(i));
        } else
            throw kv::EInvalidArgument("unknown option " + a);
    }
    return o;
}

// The type of an output file: its extension without the dot.
std::string TypeOf(const std::string& FileName)
{
    const std::string ext = kv::ExtractFileExt(FileName);
    return ext.empty() ? ext : ext.substr(1);
}

// Prints "saved" (exit 0) or "not saved" (nothing written: a type not written, a cancelled
// dialog; exit 1).
int Report(bool Saved)
{
    std::printf("%s\n", Saved ? "saved" : "not saved");
    return Saved ? 0 : 1;
}

int Save(const Args& args)
{
    if (args.size() < 2)
        throw kv::EInvalidArgument(std::string("usage: rastertool save IN.vsk OUT [--frame N] ") + SaveOptionsUsage);
    int frame = 0, index = 0;
    TGifOptions gif;
    const kv::TFrameSaveArgs options = ParseSaveOptions(args, 2, &frame, index, &gif);
    const std::string type = kv::LowerAsciiText(TypeOf(args[1]));
    if (type == "avi")
        throw kv::EInvalidArgument("writing a whole document as ." + type + " is not available yet");
    kv::TFrameList doc;
    doc.LoadFromFile(args[0]);
    if (type == "gif") {
        kv::SaveToGIF(doc, args[1], gif.Optimize, options.GifInterlaced, gif.Loop, gif.LoopCount, options.GifComment);
        return Report(true);
    }
    if (type == "ani") {
        kv::SaveToANI(doc, args[1], options.Alpha, options.HotSpot);
        return Report(true);
    }
    if (frame < 0 || frame >= doc.GetCount())
        throw kv::EInvalidArgument(kv::Format("no frame %d (the document has %d)", frame, doc.GetCount()));
    kv::TFrameSaveArgs o = options;
    o.BackgroundColor = doc.BGColor;
    return Report(kv::SaveToImageFile(*doc.GetFrame(frame), args[1], type, o, index));
}

int Sheet(const Args& args)
{
    if (args.size() < 4)
        throw kv::EInvalidArgument(std::string("usage: rastertool sheet IN.vsk OUT COLUMNS PADDING ") +
                                   SaveOptionsUsage);
    int index = 0;
    const kv::TFrameSaveArgs options = ParseSaveOptions(args, 4, nullptr, index);
    kv::TFrameList doc;
    doc.LoadFromFile(args[0]);
    const kv::TSpriteSheetArgs sheet{ParseDecimal(args[2]), ParseDecimal(args[3])};
    return Report(kv::ExportSpriteSheet(doc, args[1], TypeOf(args[1]), sheet, options));
}

const Registrar save("save",
                     "IN.vsk OUT [--frame N] [options]  (GIF and ANI: the whole document; else one frame by OUT's "
                     "extension)",
                     Save);
const Registrar sheet("sheet", "IN.vsk OUT COLUMNS PADDING [options]  (the sprite sheet of every frame)", Sheet);

}  // namespace
}  // namespace rastertool
