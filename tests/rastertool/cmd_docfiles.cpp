// rastertool open IN OUT.vsk: any supported image file opened as a document and saved natively;
// and the writers of whole documents as GIF and animated cursors for rastertool save.
#include <cstdio>
#include <string>

#include "document/cgs.h"
#include "formats/anidoc.h"
#include "formats/gifdoc.h"
#include "formats/openimage.h"
#include "formats/saveoption.h"
#include "platform/sysutils.h"
#include "tests/rastertool/docwriters.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

// Prints "frames N WxH B bits", then " damaged" when the file broke off after some frames, then
// the save options the file filled ("interlaced", "loop N", "comment LINE" (one a comment line), "png alpha",
// "icon alpha", "hot spot X Y", "jpeg progressive", "image N") one a line. A file of which
// nothing could be read prints "no image" (exit 1).
int Open(const Args& args)
{
    if (args.size() != 2)
        throw kv::EInvalidArgument("usage: rastertool open IN OUT.vsk");
    kv::TFrameList doc;
    kv::TSaveOption option;
    kv::LoadFromImageFile(doc, args[0], option, {}, false);
    if (doc.GetCount() == 0) {
        std::printf("no image\n");
        return 1;
    }
    std::printf("frames %d %dx%d %d bits%s\n", doc.GetCount(), doc.GetWidth(), doc.GetHeight(), doc.GetBpp(),
                doc.LoadDamaged ? " damaged" : "");
    if (option.GifInterlaced)
        std::printf("interlaced\n");
    if (option.GifLoop)
        std::printf("loop %d\n", option.GifLoopCount);
    for (std::string rest = option.GifComment; !rest.empty();) {
        const size_t end = rest.find("\r\n");
        std::printf("comment %s\n", rest.substr(0, end).c_str());
        rest = end == std::string::npos ? std::string() : rest.substr(end + 2);
    }
    if (option.PngAlpha)
        std::printf("png alpha\n");
    if (option.IconAlpha)
        std::printf("icon alpha\n");
    if (option.HotSpotX != 0 || option.HotSpotY != 0)
        std::printf("hot spot %d %d\n", option.HotSpotX, option.HotSpotY);
    if (option.JpegProgressive)
        std::printf("jpeg progressive\n");
    if (option.ImageIndex != 0)
        std::printf("image %d\n", option.ImageIndex);
    doc.SaveToFile(args[1]);
    return 0;
}

const Registrar reg("open", "IN OUT.vsk  (any supported image file as a document, saved natively)", Open);

// save IN.vsk OUT.gif [--optimize] [--interlace] [--loop N] [--comment TEXT]
bool WriteGif(kv::TFrameList& Document, const std::string& Out, const Args& Options)
{
    bool optimize = false, interlaced = false, loop = false;
    int loopCount = 0;
    std::string comment;
    for (size_t i = 0; i < Options.size(); ++i) {
        const std::string& a = Options[i];
        const bool more = i + 1 < Options.size();
        if (a == "--optimize")
            optimize = true;
        else if (a == "--interlace")
            interlaced = true;
        else if (a == "--loop" && more) {
            loop = true;
            loopCount = ParseDecimal(Options[++i]);
        } else if (a == "--comment" && more)
            comment = Options[++i];
        else
            throw kv::EInvalidArgument("unknown option " + a +
                                       " (gif takes --optimize, --interlace, --loop N and --comment TEXT)");
    }
    kv::SaveToGIF(Document, Out, optimize, interlaced, loop, loopCount, comment);
    return true;
}

// save IN.vsk OUT.ani [--alpha] [--hotspot X Y]
bool WriteAni(kv::TFrameList& Document, const std::string& Out, const Args& Options)
{
    bool alpha = false;
    kv::TPoint hotSpot{0, 0};
    for (size_t i = 0; i < Options.size(); ++i) {
        const std::string& a = Options[i];
        if (a == "--alpha")
            alpha = true;
        else if (a == "--hotspot" && i + 2 < Options.size()) {
            hotSpot.X = ParseDecimal(Options[++i]);
            hotSpot.Y = ParseDecimal(Options[++i]);
        } else
            throw kv::EInvalidArgument("unknown option " + a + " (ani takes --alpha and --hotspot X Y)");
    }
    kv::SaveToANI(Document, Out, alpha, hotSpot);
    return true;
}

const DocumentWriterRegistrar gif("gif", WriteGif);
const DocumentWriterRegistrar ani("ani", WriteAni);

}  // namespace
}  // namespace rastertool
