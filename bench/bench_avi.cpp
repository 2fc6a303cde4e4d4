// Reading a 300-frame 640 x 480 Motion JPEG AVI into a document, against ffmpeg decoding the
// same file to raw video (in the decoder's own pixel format, and converted to 24-bit BGR as
// the document holds it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_fixtures.h"
#include "document/cgs.h"
#include "formats/avi.h"

namespace {

// The video, made by ffmpeg once for the run.
const std::string& MjpegAvi()
{
    static kvbench::TTempFile file("avi-mjpeg", ".avi");
    static const std::string made = std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 "
                                                 "-frames:v 300 -c:v mjpeg -q:v 3 " + file.Path).c_str()) == 0
                                        ? file.Path
                                        : std::string();
    return made;
}

void BM_AviReadDocument(benchmark::State& State)
{
    const std::string& file = MjpegAvi();
    if (file.empty()) {
        State.SkipWithError("ffmpeg could not make the video");
        return;
    }
    for (auto _ : State) {
        kv::TFrameList doc;
        doc.AviImportMode = 4;
        int count = 0;
        kv::LoadFromAVI(doc, file, count, nullptr);
        if (doc.GetCount() != 300) {
            State.SkipWithError("not every frame was read");
            break;
        }
    }
    State.SetItemsProcessed(State.iterations() * 300);
}
BENCHMARK(BM_AviReadDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// ffmpeg decoding the video to raw frames written to nothing, with Options before the output.
void FfmpegRawvideo(benchmark::State& State, const std::string& Options)
{
    const std::string& file = MjpegAvi();
    if (file.empty()) {
        State.SkipWithError("ffmpeg could not make the video");
        return;
    }
    kvbench::RunPeerCommand(State, "ffmpeg -v error -i " + file + " -f rawvideo " + Options + " - > /dev/null",
                            "ffmpeg failed");
    State.SetItemsProcessed(State.iterations() * 300);
}

void BM_AviReadFfmpegRawvideo(benchmark::State& State) { FfmpegRawvideo(State, ""); }
BENCHMARK(BM_AviReadFfmpegRawvideo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_AviReadFfmpegRawvideoBgr24(benchmark::State& State) { FfmpegRawvideo(State, "-pix_fmt bgr24"); }
BENCHMARK(BM_AviReadFfmpegRawvideoBgr24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
