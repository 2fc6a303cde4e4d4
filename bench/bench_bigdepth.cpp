// The resident memory of a dithered conversion of an 8192 x 8192 24-bit photo to 8 bits with
// each method: peak_MiB is the most the process held for the source, the copy it converts (as
// the colour-depth command converts a document's copy while its undo step keeps the original)
// and the conversion, against source_MiB and result_MiB.
#include <benchmark/benchmark.h>

#include "bench/bench_fixtures.h"
#include "raster/dibsfc.h"

using namespace kv;

namespace {

constexpr int Side = 8192;
constexpr double MiB = 1024.0 * 1024.0;

// Arg: Method (0 direct, 1 octree, 2 median cut by range, 3 by variance), always dithered.
void BM_BigDepth24To8Dithered(benchmark::State& State)
{
    const int method = int(State.range(0));
    const double base = kvbench::StatusMiB("VmRSS");
    kvbench::ResetPeakMemory();
    TDIBSurface source;
    source.SetAllowSwap(false);
    source.SetSize(Side, Side, 24);
    kvbench::PaintQuantPhoto(Side, [&](int y) { return source.GetScanLine(y); });
    double peak = 0, result = 0;
    for (auto _ : State) {
        State.PauseTiming();
        {
            TDIBSurface work;
            work.SetAllowSwap(false);
            work.AssignSurface(source);
            State.ResumeTiming();
            work.ConvertDepth(method, 8, 255, true);
            State.PauseTiming();
            result = double(work.Size) / MiB;
        }
        peak = std::max(peak, kvbench::StatusMiB("VmHWM") - base);
        State.ResumeTiming();
    }
    State.counters["peak_MiB"] = peak;
    State.counters["source_MiB"] = double(source.Size) / MiB;
    State.counters["result_MiB"] = result;
}
BENCHMARK(BM_BigDepth24To8Dithered)->ArgName("method")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
