// All Frames > Resample and Color Depth of a 4096 x 4096 24-bit photo beside ImageMagick on one
// thread, and the memory Color Depth holds for 64 frames of 3 layers of 256 x 256.
//
// Each operation is measured three ways, ours and the peer doing the same work in each:
// - the command (its undo step, which writes the document to the work folder, included), and
//   the layer's own change as the command calls it, beside Magick++ on the same pixels in
//   memory (only the operation timed);
// - as processes: our command-line tool and `convert -limit thread 1` reading the same BMP
//   file, changing it and writing a BMP file, and both only copying the file, to set the
//   start and the file work apart. child_cpu_ms is the process's CPU time.
// Resample: 50 % and 200 %, by whole pixels (ImageMagick's point filter, and its -sample) and
// smoothed (its triangle filter). ImageMagick runs under the run's lifted resource policy
// (kvbench::MagickPolicy), so that its pixels stay in memory as ours do. Color Depth: 24 to 8 bits, 256 colours, each of our four methods, without
// and with dithering (ImageMagick's `-colors 256` with +dither, or Floyd-Steinberg); mse is the
// mean squared error per RGB channel against the source, beside each time.
// Memory: extra_MiB is the most the process held above the document while the command ran,
// doc_MiB the document's pixels (layers and composites), held_over_doc (doc + extra) / doc;
// and the same for the command's two parts, its undo step and the conversion, alone.
// The slow pairs run once per repetition: run with --benchmark_repetitions=5 (and
// --benchmark_enable_random_interleaving=true, ours and the peer in turn) for medians of five.
#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/bench_fixtures.h"
#include "bench/bench_magick.h"
#include "commands/transformcmds.h"
#include "document/cgs.h"
#include "document/framedepth.h"
#include "services/kvmodules.h"
#include "shell/context.h"

using namespace kv;

namespace {

constexpr int Side = 4096;
constexpr double MiB = 1024.0 * 1024.0;

// The undo steps' work folder for the run, removed afterwards.
struct TWorkFolder {
    std::string Saved = WorkDir;
    std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("korvelle-transformcmds-" + std::to_string(getpid()));
    TWorkFolder()
    {
        std::filesystem::create_directories(Path);
        WorkDir = Path.string() + "/";
    }
    ~TWorkFolder()
    {
        WorkDir = Saved;
        std::filesystem::remove_all(Path);
    }
};

// A document of Frames frames of Layers layers of ASide x ASide 24-bit photo pixels (each layer
// its own seed), with the context the commands take.
struct TPhotoDocument {
    TFrameList Document;
    TCommandContext Context;
    TPhotoDocument(int ASide, int Frames, int Layers)
    {
        Document.AddFrame(false)->Layers->SetSize(ASide, ASide, 24);
        for (int f = 1; f < Frames; ++f)
            Document.AddFrame(false);
        for (int f = 0; f < Frames; ++f) {
            TFastLayerList& s = *Document.GetFrame(f)->Layers;
            while (s.GetRealCount() < Layers)
                s.AddLayer(true, false);
            for (int n = 0; n < Layers; ++n) {
                TDIBSurface& l = *s.GetRealLayer(n)->GetSurface();
                l.SetAllowSwap(false);
                if (f == 0 && n == 0)
                    kvbench::PaintQuantPhoto(ASide, [&](int y) { return l.GetScanLine(y); });
                else
                    kvbench::MakeTiledPhoto(l, ASide, uint32_t(f * 7 + n), 12);
            }
            s.UpdateComposite();
        }
        Context.ActiveFrames = &Document;
        Context.ActiveLayers = Document.GetFrame(0)->Layers.get();
        Context.CurFrameIndex = 0;
        Context.CurLayerIndex = Context.ActiveLayers->IndexOfRealLayer(0);
    }
    TCustomLayer& Layer() { return *Document.GetFrame(0)->Layers->GetRealLayer(0); }
    // The pixels of every layer and composite.
    double PixelMiB()
    {
        double bytes = 0;
        for (int f = 0; f < Document.GetCount(); ++f) {
            TFastLayerList& s = *Document.GetFrame(f)->Layers;
            bytes += double(s.Base->Surface->Size);
            for (int n = 0; n < s.GetRealCount(); ++n)
                bytes += double(s.GetRealLayer(n)->GetSurface()->Size);
        }
        return bytes / MiB;
    }
};

// The 4096 x 4096 photo as a one-layer document, and as a BMP file for the processes.
struct TBigPhoto {
    TPhotoDocument Doc{Side, 1, 1};
    kvbench::TTempFile File{"transformcmds"}, OutFile{"transformcmds", "-out.bmp"};
    TBigPhoto() { kvbench::SaveBmp(*Doc.Layer().GetSurface(), File.Path); }
    TDIBSurface& Source() { return *Doc.Layer().GetSurface(); }
};

TBigPhoto& Big()
{
    static TBigPhoto p;
    return p;
}

// ---- Resample ------------------------------------------------------------------------------

// Arg: 0 50 % by whole pixels, 1 50 % smoothed, 2 200 % by whole pixels, 3 200 % smoothed.
int TargetSide(const benchmark::State& State) { return State.range(0) < 2 ? Side / 2 : Side * 2; }
bool Smooth(const benchmark::State& State) { return State.range(0) % 2 == 1; }
void ResampleArgs(benchmark::internal::Benchmark* B)
{
    B->ArgName("pct50n_50s_200n_200s")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// All Frames > Resample; the step is undone between runs, outside the timing.
void BM_TransformCmdResample(benchmark::State& State)
{
    const TWorkFolder work;
    TBigPhoto& p = Big();
    TImageCommandHost host;
    for (auto _ : State) {
        if (!ResampleAllFrames(p.Doc.Context, host, TargetSide(State), TargetSide(State), Smooth(State))) {
            State.SkipWithError("the resample was refused");
            break;
        }
        State.PauseTiming();
        TUndoChanges changes = 0;
        p.Doc.Document.Undo(changes);
        p.Doc.Document.ClearUndo();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_TransformCmdResample)->Apply(ResampleArgs);

// The layer's resize as the command calls it, on a copy that shares the pixels until changed.
void BM_TransformResampleLayer(benchmark::State& State)
{
    TDIBSurface& source = Big().Source();
    for (auto _ : State) {
        State.PauseTiming();
        TDIBSurface work;
        ShareSurface(work, source);
        State.ResumeTiming();
        work.Resize(TargetSide(State), TargetSide(State), false, Smooth(State), NoPixelValue);
        benchmark::DoNotOptimize(work.GetBitsReadOnly());
    }
}
BENCHMARK(BM_TransformResampleLayer)->Apply(ResampleArgs);

// Magick++ on one thread, the same pixels: -filter point or triangle, -resize WxH!.
void BM_TransformMagickResample(benchmark::State& State)
{
    Magick::Image source = kvbench::MagickImageOf(Big().Source());
    source.filterType(Smooth(State) ? MagickCore::TriangleFilter : MagickCore::PointFilter);
    Magick::Geometry size(size_t(TargetSide(State)), size_t(TargetSide(State)));
    size.aspect(true);
    for (auto _ : State) {
        Magick::Image image(source);
        image.resize(size);
        benchmark::DoNotOptimize(image.constImage());
    }
}
BENCHMARK(BM_TransformMagickResample)->Apply(ResampleArgs);

// Its fastest whole-pixel resize, -sample WxH!, beside the by-whole-pixel arguments (0, 2).
void BM_TransformMagickSample(benchmark::State& State)
{
    const Magick::Image source = kvbench::MagickImageOf(Big().Source());
    Magick::Geometry size(size_t(TargetSide(State)), size_t(TargetSide(State)));
    size.aspect(true);
    for (auto _ : State) {
        Magick::Image image(source);
        image.sample(size);
        benchmark::DoNotOptimize(image.constImage());
    }
}
BENCHMARK(BM_TransformMagickSample)
    ->ArgName("pct50n_50s_200n_200s")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string Quote(const std::string& Path) { return "'" + Path + "'"; }

void BM_TransformToolResample(benchmark::State& State)
{
    const std::string n = std::to_string(TargetSide(State));
    kvbench::RunPeerCommand(State,
                            kvbench::RastertoolCommand("scale " + n + " " + n + (Smooth(State) ? " smooth " : " nearest ") +
                                                       Quote(Big().File.Path) + " " + Quote(Big().OutFile.Path)),
                            "rastertool scale failed");
}
BENCHMARK(BM_TransformToolResample)->Apply(ResampleArgs)->Iterations(1);

// The peer's command, with Operation between reading and writing.
std::string ConvertCommand(const std::string& Operation)
{
    return "convert -limit thread 1 " + Quote(Big().File.Path) + Operation + " " + Quote("BMP3:" + Big().OutFile.Path) +
           " >/dev/null 2>&1";
}

void BM_TransformConvertResample(benchmark::State& State)
{
    const std::string n = std::to_string(TargetSide(State));
    kvbench::RunPeerCommand(State,
                            ConvertCommand(std::string(Smooth(State) ? " -filter triangle" : " -filter point") + " -resize " +
                                           n + "x" + n + "!"),
                            "convert failed or is not installed");
}
BENCHMARK(BM_TransformConvertResample)->Apply(ResampleArgs)->Iterations(1);

// Reading and writing the file alone, each program.
void BM_TransformToolCopyOnly(benchmark::State& State)
{
    kvbench::RunPeerCommand(State, kvbench::RastertoolCommand("copy " + Quote(Big().File.Path) + " " + Quote(Big().OutFile.Path)),
                            "rastertool copy failed");
}
BENCHMARK(BM_TransformToolCopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_TransformConvertCopyOnly(benchmark::State& State)
{
    kvbench::RunPeerCommand(State, ConvertCommand(""), "convert failed or is not installed");
}
BENCHMARK(BM_TransformConvertCopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- Color Depth ---------------------------------------------------------------------------

// Args: method (0 direct, 1 octree, 2 median cut by range, 3 by variance), dither.
void DepthArgs(benchmark::internal::Benchmark* B)
{
    B->ArgNames({"method", "dither"})->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// All Frames > Color Depth to 8 bits, 256 colours; undone between runs, outside the timing.
void BM_TransformCmdColorDepth(benchmark::State& State)
{
    const TWorkFolder work;
    TBigPhoto& p = Big();
    TImageCommandHost host;
    std::unique_ptr<TDIBSurface> result;
    for (auto _ : State) {
        if (!ChangeColorDepth(p.Doc.Context, host, int(State.range(0)), 8, 255, State.range(1) != 0)) {
            State.SkipWithError("the conversion was refused");
            break;
        }
        State.PauseTiming();
        result = std::make_unique<TDIBSurface>();
        ShareSurface(*result, p.Source());
        TUndoChanges changes = 0;
        p.Doc.Document.Undo(changes);
        p.Doc.Document.ClearUndo();
        State.ResumeTiming();
    }
    if (result)
        State.counters["mse"] = kvbench::SurfaceMse(p.Source(), *result);
}
BENCHMARK(BM_TransformCmdColorDepth)->Apply(DepthArgs)->Iterations(1);

// The layer's conversion as the command calls it for one layer.
void BM_TransformColorDepthLayer(benchmark::State& State)
{
    TDIBSurface& source = Big().Source();
    TDIBSurface work;
    for (auto _ : State) {
        State.PauseTiming();
        ShareSurface(work, source);
        State.ResumeTiming();
        work.ConvertDepth(int(State.range(0)), 8, 255, State.range(1) != 0);
        benchmark::DoNotOptimize(work.GetBitsReadOnly());
    }
    State.counters["mse"] = kvbench::SurfaceMse(source, work);
}
BENCHMARK(BM_TransformColorDepthLayer)->Apply(DepthArgs)->Iterations(1);

// Magick++ on one thread: -colors 256 with +dither (arg 0) or -dither FloydSteinberg (1); the
// image is made unique before the timed call.
void BM_TransformMagickColors(benchmark::State& State)
{
    const Magick::Image source = kvbench::MagickImageOf(Big().Source());
    Magick::Image image;
    for (auto _ : State) {
        State.PauseTiming();
        image = source;
        image.modifyImage();
        State.ResumeTiming();
        image.quantizeColors(256);
        image.quantizeDither(State.range(0) != 0);
        if (State.range(0) != 0)
            image.quantizeDitherMethod(MagickCore::FloydSteinbergDitherMethod);
        image.quantize();
        benchmark::DoNotOptimize(image.constImage());
    }
    State.counters["mse"] = kvbench::MagickMse(image, Big().Source());
}
BENCHMARK(BM_TransformMagickColors)->ArgName("dither")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_TransformToolColorDepth(benchmark::State& State)
{
    kvbench::RunPeerCommand(State,
                            kvbench::RastertoolCommand("depth 8 " + std::to_string(State.range(0)) + " 256 " +
                                                       std::to_string(State.range(1)) + " " + Quote(Big().File.Path) + " " +
                                                       Quote(Big().OutFile.Path)),
                            "rastertool depth failed");
}
BENCHMARK(BM_TransformToolColorDepth)->Apply(DepthArgs)->Iterations(1);

void BM_TransformConvertColors(benchmark::State& State)
{
    kvbench::RunPeerCommand(State, ConvertCommand(State.range(0) != 0 ? " -dither FloydSteinberg -colors 256" : " +dither -colors 256"),
                            "convert failed or is not installed");
}
BENCHMARK(BM_TransformConvertColors)->ArgName("dither")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- Color Depth's memory on many frames and layers ------------------------------------------

// The resident memory before a measured step, with the heap's free pages given back first:
// pages freed by earlier benchmarks and kept by the allocator would otherwise be reused
// without showing in the resident figure.
double BaseResidentMiB()
{
    malloc_trim(0);
    const double base = kvbench::StatusMiB("VmRSS");
    kvbench::ResetPeakMemory();
    return base;
}

// The most resident memory Step adds, each run on a new document of 64 frames of 3 layers of
// 256 x 256 that Prepare has worked on first, untimed; the document's own pixels beside it.
// Step returns false when it was refused.
double StepMemory64x3(benchmark::State& State, const std::function<void(TPhotoDocument&)>& Prepare,
                      const std::function<bool(TPhotoDocument&)>& Step)
{
    const TWorkFolder work;
    double extra = 0, doc = 0;
    for (auto _ : State) {
        State.PauseTiming();
        {
            TPhotoDocument d(256, 64, 3);
            doc = d.PixelMiB();
            if (Prepare)
                Prepare(d);
            const double base = BaseResidentMiB();
            State.ResumeTiming();
            if (!Step(d))
                State.SkipWithError("the step was refused");
            State.PauseTiming();
            extra = std::max(extra, kvbench::StatusMiB("VmHWM") - base);
        }
        State.ResumeTiming();
    }
    State.counters["extra_MiB"] = extra;
    State.counters["doc_MiB"] = doc;
    return doc;
}

bool ToEightBits(TPhotoDocument& D, int Kind, bool Dither)
{
    TImageCommandHost host;
    return ChangeColorDepth(D.Context, host, Kind, 8, 255, Dither);
}

// 64 frames of 3 layers of 256 x 256 to 8 bits, 256 colours; args as DepthArgs.
void BM_TransformCmdColorDepthMemory64x3(benchmark::State& State)
{
    const double doc = StepMemory64x3(State, nullptr, [&](TPhotoDocument& D) {
        return ToEightBits(D, int(State.range(0)), State.range(1) != 0);
    });
    State.counters["held_over_doc"] = (doc + State.counters["extra_MiB"]) / doc;
}
BENCHMARK(BM_TransformCmdColorDepthMemory64x3)->Apply(DepthArgs)->Iterations(1);

// Undo of that command (method 0): the document read back from the undo file while the
// converted one is written in its place.
void BM_TransformCmdColorDepthUndoMemory64x3(benchmark::State& State)
{
    const double doc = StepMemory64x3(
        State, [](TPhotoDocument& D) { ToEightBits(D, 0, false); },
        [](TPhotoDocument& D) {
            TUndoChanges changes = 0;
            D.Document.Undo(changes);
            return true;
        });
    // What the undo holds beyond the document it reads back.
    State.counters["beyond_doc_MiB"] = State.counters["extra_MiB"] - doc;
}
BENCHMARK(BM_TransformCmdColorDepthUndoMemory64x3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Where that memory goes: the same figure for the command's undo step alone (arg -1) and for
// the conversion alone with each method (0 to 3, without dithering).
void BM_TransformColorDepthMemoryParts64x3(benchmark::State& State)
{
    const int part = int(State.range(0));
    StepMemory64x3(State, nullptr, [&](TPhotoDocument& D) {
        if (part < 0)
            D.Document.AddDrawAllUndo("Color Depth", true);
        else
            ConvertFrameListDepth(D.Document, part, 8, 255, false);
        return true;
    });
}
BENCHMARK(BM_TransformColorDepthMemoryParts64x3)
    ->ArgName("undo_or_method")
    ->Arg(-1)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
