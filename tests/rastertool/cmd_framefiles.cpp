// rastertool save IN.vsk OUT [options] and rastertool sheet IN.vsk OUT COLUMNS PADDING [options]:
// one frame of a document written by OUT's extension, and the sprite sheet of its frames.
#include <cstdio>
#include <string>

#include "document/cgs.h"
#include "formats/framefiles.h"
#include "platform/asciicase.h"
#include "platform/sysutils.h"
#include "tests/rastertool/docwriters.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

// Both commands load a document, turn the trailing arguments into save options and tell by the
// exit code whether anything was written. Save first looks for a whole-document writer registered
// for the output's extension and hands it the raw options. Without one it parses the shared
// options itself and writes a single frame. Sheet takes columns and padding ahead of the same
// options and passes the whole document to the sheet exporter.
const char* const SaveOptionsUsage =
    "[--alpha] [--quality Q] [--progressive] [--rle] [--interlace] [--comment TEXT] [--update N] "
    "[--hotspot X Y]";

// The writer options shared by both commands, from args[From..]; --frame N only where Frame is
// given.
kv::TFrameSaveArgs ParseSaveOptions(const Args& args, size_t From, int* Frame, int& ImageIndex)
{
    kv::TFrameSaveArgs o;
    // Moves the caller's i onto the value, so the loop's own ++i then goes on to the next option.
    // An option at the very end throws with its name.
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size())
            throw kv::EInvalidArgument("missing value after " + args[i]);
        return args[++i];
    };
    for (size_t i = From; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Sheet passes a null Frame, so there --frame falls through to the unknown-option error.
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
            // One option sets both the icon save mode and the image it applies to; without it
            // ImageIndex keeps the caller's value.
            o.IconSaveMode = kv::IconSaveUpdate;
            ImageIndex = ParseDecimal(value(i));
        } else if (a == "--hotspot") {
            // Two separate statements, because each call advances i: X has to be read before Y.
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
    // "out.GIF" gives "GIF", with its case kept. An empty extension is returned as it is, since
    // substr(1) on an empty string would throw.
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
    // The lookup comes before any option is parsed, because a writer may take options that
    // ParseSaveOptions would refuse.
    if (const DocumentWriter* writer = FindDocumentWriter(kv::LowerAsciiText(TypeOf(args[1])))) {
        kv::TFrameList doc;
        doc.LoadFromFile(args[0]);
        // Everything after OUT goes to the writer, which checks it itself.
        return Report((*writer)(doc, args[1], Args(args.begin() + 2, args.end())));
    }
    int frame = 0, index = 0;
    const kv::TFrameSaveArgs options = ParseSaveOptions(args, 2, &frame, index);
    const std::string type = kv::LowerAsciiText(TypeOf(args[1]));
    if (type == "gif" || type == "ani")
        throw kv::EInvalidArgument("writing a whole document as ." + type + " is not available yet");
    kv::TFrameList doc;
    doc.LoadFromFile(args[0]);
    // Frames count from 0: a document of three accepts 0 to 2, and an empty one refuses even the
    // default 0.
    if (frame < 0 || frame >= doc.GetCount())
        throw kv::EInvalidArgument(kv::Format("no frame %d (the document has %d)", frame, doc.GetCount()));
    // The background colour comes from the document, so it is added to a copy of the parsed
    // options once the document is loaded.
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
    // Braced initialisers are evaluated left to right, so a bad COLUMNS is reported before a bad
    // PADDING.
    const kv::TSpriteSheetArgs sheet{ParseDecimal(args[2]), ParseDecimal(args[3])};
    return Report(kv::ExportSpriteSheet(doc, args[1], TypeOf(args[1]), sheet, options));
}

const Registrar save("save", "IN.vsk OUT [--frame N] [options]  (one frame by OUT's extension)", Save);
const Registrar sheet("sheet", "IN.vsk OUT COLUMNS PADDING [options]  (the sprite sheet of every frame)", Sheet);

}  // namespace
}  // namespace rastertool
