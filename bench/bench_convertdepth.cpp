// TDIBSurface::ConvertDepth from 24 to 8 bits on the 1024 x 1024 photo of the quantiser
// benchmarks (and of their peer libimagequant) with each method, without and with dithering. Counters: mse = mean squared error per RGB channel
// against the source, colors = distinct colours of the result.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <set>

#include "bench/bench_fixtures.h"
#include "raster/dibsfc.h"

using namespace kv;

namespace {

constexpr int Side = 1024;

const TDIBSurface& Photo()
{
    static const auto img = [] {
        auto s = std::make_unique<TDIBSurface>();
        s->SetAllowSwap(false);
        s->SetSize(Side, Side, 24);
        kvbench::PaintQuantPhoto(Side, [&](int y) { return s->GetScanLine(y); });
        return s;
    }();
    return *img;
}

// Arg 0: Method (0 direct, 1 octree, 2 median cut by range, 3 by variance); arg 1: Dither.
void BM_ConvertDepth24To8(benchmark::State& State)
{
    const int Method = int(State.range(0));
    const bool Dither = State.range(1) != 0;
    const TDIBSurface& Source = Photo();
    TDIBSurface Work;
    Work.SetAllowSwap(false);
    for (auto _ : State) {
        State.PauseTiming();
        Work.AssignSurface(Source);  // a copy of its own, outside the timing
        State.ResumeTiming();
        Work.ConvertDepth(Method, 8, 255, Dither);
        benchmark::DoNotOptimize(Work.GetBitsReadOnly());
    }
    State.counters["mse"] = kvbench::SurfaceMse(Source, Work);
    std::set<uint32_t> used;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            uint8_t r, g, b;
            Work.PixelToRGB(Work.GetPixelFast(x, y), r, g, b);
            used.insert(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        }
    State.counters["colors"] = double(used.size());
    State.SetItemsProcessed(int64_t(State.iterations()) * Side * Side);
}

}  // namespace

BENCHMARK(BM_ConvertDepth24To8)
    ->ArgNames({"method", "dither"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
