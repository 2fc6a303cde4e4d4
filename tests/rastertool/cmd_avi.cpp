// rastertool save IN.vsk OUT.avi [--mjpeg [--quality Q]]: the whole document as an AVI video
// of uncompressed frames, or of Motion JPEG frames.
#include "document/cgs.h"
#include "formats/avi.h"
#include "platform/sysutils.h"
#include "tests/rastertool/docwriters.h"

namespace rastertool {
namespace {

bool WriteAvi(kv::TFrameList& Document, const std::string& Out, const Args& Options)
{
    kv::TAviCompressorChoice choice;
    for (size_t i = 0; i < Options.size(); ++i) {
        if (Options[i] == "--mjpeg")
            choice.Compressor = kv::TAviCompressor::acMJPEG;
        else if (Options[i] == "--quality" && i + 1 < Options.size())
            choice.Quality = ParseDecimal(Options[++i]);
        else
            throw kv::EInvalidArgument("unknown option " + Options[i] + " (avi takes --mjpeg and --quality Q)");
    }
    return kv::SaveToAVI(Document, Out, choice);
}

const DocumentWriterRegistrar avi("avi", WriteAvi);

}  // namespace
}  // namespace rastertool
