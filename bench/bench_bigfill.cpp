// The paint bucket on a 16384 x 16384 white 24-bit image, as the fill tool does it (the undo
// step recorded, the fill, the step cropped), its undo and redo, beside a memset of the layer's
// bytes, the least any exact fill does (a read and a write pass, and fresh memory for its mask) and
// ImageMagick's flood fill of the same image in one run; each reports the peak resident
// memory it reached above what the process held before it.
//
// ImageMagick runs as a process from the run's private policy that lifts its default area and
// memory limits (which refuse an image of this size; kvbench::MagickPolicy); the figure beside it is the same command without
// the fill, so that the difference is the fill alone. A process is a fair peer here: its start
// is milliseconds beside a fill of seconds, and the run without the fill takes its start, its
// own image and its resident code out of both figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include "bench/bench_fixtures.h"
#include "document/cgs.h"
#include "editor/drawtools.h"
#include "editor/toolhost.h"
#include "raster/rows.h"
#include "services/kvsettings.h"

extern char** environ;

using namespace kv;
using kvbench::ResetPeakMemory;
using kvbench::StatusMiB;

namespace {

constexpr int Side = 16384;
constexpr double MiB = 1024.0 * 1024.0;

double Milliseconds(std::chrono::steady_clock::time_point A, std::chrono::steady_clock::time_point B)
{
    return std::chrono::duration<double, std::milli>(B - A).count();
}

// The CPU time of this thread so far, in ms.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::unique_ptr<TFrameList> WhiteDocument()
{
    auto doc = std::make_unique<TFrameList>();
    TFastLayerList* layers = doc->AddFrame(false)->Layers.get();
    layers->SetSize(Side, Side, 24);
    TDIBSurface& s = *static_cast<TFastLayer*>(layers->GetLayer(0))->Surface;
    s.SetAllowSwap(false);
    s.FillRect(TRect{0, 0, Side, Side}, 0xFFFFFF);
    layers->UpdateComposite();  // as the window shows it
    return doc;
}

TDIBSurface& LayerOf(TFrameList& Doc) { return *static_cast<TFastLayer*>(Doc.GetFrame(0)->Layers->GetLayer(0))->Surface; }

void BM_BigFill_MemsetOfTheLayer(benchmark::State& State)
{
    auto doc = WhiteDocument();
    TDIBSurface& s = LayerOf(*doc);
    uint8_t* bits = s.GetBits();
    const size_t bytes = size_t(s.Size);
    int v = 0;
    for (auto _ : State) {
        std::memset(bits, v, bytes);
        benchmark::ClobberMemory();
        v ^= 0xFF;
    }
    State.counters["layer_MiB"] = double(bytes) / MiB;
}
BENCHMARK(BM_BigFill_MemsetOfTheLayer)->Unit(benchmark::kMillisecond)->Iterations(5);

// The least an exact fill of the whole layer does, as two references beside the memset: every
// row read once and compared with the seed's value, then written with the fill's value (one
// read and one write pass); and the first touch of fresh memory the size of the fill's mask of
// filled pixels (one bit per pixel), which the kernel hands out page by page.
void BM_BigFill_ReadAndWritePass(benchmark::State& State)
{
    auto doc = WhiteDocument();
    uint8_t* bits = LayerOf(*doc).GetBits();
    const size_t row = size_t(LayerOf(*doc).WidthBytes);
    uint8_t seed = 0xFF;
    for (auto _ : State) {
        const uint8_t paint = uint8_t(~seed);
        size_t misses = 0;
        for (int y = 0; y < Side; ++y) {
            uint8_t* r = bits + size_t(y) * row;
            uint64_t diff = 0;
            for (size_t x = 0; x + 8 <= row; x += 8) {
                uint64_t v;
                std::memcpy(&v, r + x, 8);
                diff |= v ^ (uint64_t(0x0101010101010101) * seed);
            }
            misses += diff != 0;
            if (y > 0)
                std::memset(r - row, paint, row);
        }
        std::memset(bits + size_t(Side - 1) * row, paint, row);
        benchmark::DoNotOptimize(misses);
        benchmark::ClobberMemory();
        seed = paint;
    }
}
BENCHMARK(BM_BigFill_ReadAndWritePass)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor of an exact fill as two passes over the layer: every row read once and compared
// with the seed's value through the fill's own vector compare, then the whole layer written
// by memset, which streams its stores past the cache at this size.
void BM_BigFill_ReadPassThenStreamedWrite(benchmark::State& State)
{
    auto doc = WhiteDocument();
    uint8_t* bits = LayerOf(*doc).GetBits();
    const size_t row = size_t(LayerOf(*doc).WidthBytes), bytes = size_t(LayerOf(*doc).Size);
    const auto blocks = Rows().PatternBytesBlocks;
    uint8_t seed = 0xFF;
    for (auto _ : State) {
        uint8_t pattern[PatternBlockBytes];
        std::memset(pattern, seed, sizeof pattern);
        size_t misses = 0;
        for (int y = 0; y < Side; ++y) {
            const uint8_t* r = bits + size_t(y) * row;
            const size_t same = blocks ? blocks(r, row, pattern) : 0;
            misses += std::find_if(r + same, r + row, [&](uint8_t b) { return b != seed; }) != r + row;
        }
        benchmark::DoNotOptimize(misses);
        seed = uint8_t(~seed);
        std::memset(bits, seed, bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BigFill_ReadPassThenStreamedWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BigFill_FirstTouchOfAFreshMask(benchmark::State& State)
{
    const size_t bytes = size_t(Side) * Side / 8;
    for (auto _ : State) {
        TDIBSurface mask;
        mask.SetAllowSwap(false);
        mask.SetSize(Side, Side, 1);
        uint8_t* bits = mask.GetBits();
        for (size_t i = 0; i < bytes; i += 4096)
            bits[i] = 1;
        benchmark::ClobberMemory();
    }
    State.counters["mask_MiB"] = double(bytes) / MiB;
}
BENCHMARK(BM_BigFill_FirstTouchOfAFreshMask)->Unit(benchmark::kMillisecond)->Iterations(5);

// The fill tool at (0, 0) in black, timed from the press to the recorded step; the undo after it
// and its redo are reported beside it (wall and CPU time of each: fill_cpu_ms, undo_ms,
// undo_cpu_ms, redo_ms, redo_cpu_ms). peak_MiB is the most the process held above the document (its layer
// and composite) before it. Arg: the fill tolerance setting (0 exact; 1 a colour tolerance of
// 0.1, which makes the step save the layer's pixels).
void BM_BigFill_FillTool(benchmark::State& State)
{
    const int savedFillVal = FillVal;
    FillVal = int(State.range(0));
    TDefaultToolHost host;
    host.FirstColor = 0;
    auto doc = WhiteDocument();
    TDrawTools tools;
    tools.Document = doc.get();
    tools.Layers = doc->GetFrame(0)->Layers.get();
    tools.Host = &host;
    tools.FetchPen();
    TDIBSurface& s = *static_cast<TFastLayer*>(tools.Layers->GetLayer(0))->Surface;
    double undoMs = 0, redoMs = 0, fillCpu = 0, undoCpu = 0, redoCpu = 0, peak = 0;
    const double before = StatusMiB("VmRSS");
    for (auto _ : State) {
        ResetPeakMemory();
        const double c0 = ThreadCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        tools.FloodFillAt(TPoint{0, 0});
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = ThreadCpuMs();
        TUndoChanges changes;
        doc->Undo(changes);
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = ThreadCpuMs();
        State.SetIterationTime(Milliseconds(t0, t1) / 1000);
        undoMs += Milliseconds(t1, t2);
        fillCpu += c1 - c0;
        undoCpu += c2 - c1;
        peak = std::max(peak, StatusMiB("VmHWM") - before);
        State.PauseTiming();
        if (s.GetPixel(Side - 1, Side - 1) != 0xFFFFFF)
            State.SkipWithError("the undo did not restore the layer");
        State.ResumeTiming();
        const double c3 = ThreadCpuMs();
        const auto t3 = std::chrono::steady_clock::now();
        doc->Redo(changes);
        const auto t4 = std::chrono::steady_clock::now();
        redoCpu += ThreadCpuMs() - c3;
        redoMs += Milliseconds(t3, t4);
        State.PauseTiming();
        if (s.GetPixel(Side - 1, Side - 1) != 0)
            State.SkipWithError("the redo did not fill the layer again");
        doc->Undo(changes);
        doc->ClearUndo();
        State.ResumeTiming();
    }
    const double n = double(State.iterations());
    State.counters["fill_cpu_ms"] = fillCpu / n;
    State.counters["undo_ms"] = undoMs / n;
    State.counters["undo_cpu_ms"] = undoCpu / n;
    State.counters["redo_ms"] = redoMs / n;
    State.counters["redo_cpu_ms"] = redoCpu / n;
    State.counters["peak_MiB"] = peak;
    State.counters["layer_MiB"] = double(s.Size) / MiB;
    FillVal = savedFillVal;
}
BENCHMARK(BM_BigFill_FillTool)->ArgName("tolerance")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Runs the command line, waits for it and gives its peak resident memory in MiB (-1: failed).
double RunMeasured(const std::vector<std::string>& Args)
{
    std::vector<char*> argv;
    for (const std::string& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

void MagickFill(benchmark::State& State, bool Fill)
{
    const std::string size = std::to_string(Side) + "x" + std::to_string(Side);
    std::vector<std::string> args = {"convert", "-size", size, "xc:white"};
    if (Fill)
        args.insert(args.end(), {"-fill", "black", "-draw", "color 0,0 floodfill"});
    args.emplace_back("null:");
    double peak = 0;
    for (auto _ : State) {
        const double p = RunMeasured(args);
        if (p < 0) {
            State.SkipWithError("convert failed");
            break;
        }
        peak = std::max(peak, p);
    }
    State.counters["peak_MiB"] = peak;
}
void BM_BigFill_MagickFill(benchmark::State& State) { MagickFill(State, true); }
void BM_BigFill_MagickWithoutFill(benchmark::State& State) { MagickFill(State, false); }
BENCHMARK(BM_BigFill_MagickFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BigFill_MagickWithoutFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
