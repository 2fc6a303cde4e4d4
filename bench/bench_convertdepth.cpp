// TDIBSurface::ConvertDepth from 24 to 8 bits on a 1024 x 1024 photo-like image with each
// method, without and with dithering. Counters: mse = mean squared error per RGB channel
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

// Seeded gradients (linear, radial and slow waves per channel) plus noise.
const TDIBSurface& Photo()
{
    static const auto img = [] {
        auto s = std::make_unique<TDIBSurface>();
        s->SetAllowSwap(false);
        s->SetSize(Side, Side, 24);
        kvbench::PaintSmoothPhoto(Side, 20240601, 7.0, [&](int y) { return s->GetScanLine(y); },
                                  [](double u, double v) {
                                      const double dx = u - 0.6, dy = v - 0.3;
                                      const double radial = std::sqrt(dx * dx + dy * dy);
                                      return kvbench::TRgbLevels{
                                          255 * (0.2 + 0.65 * u) + 35 * std::sin(7.0 * v + 1.5 * u),
                                          255 * (0.85 - 0.75 * radial) + 30 * std::cos(8.0 * u * v),
                                          255 * (0.3 + 0.55 * v * v) + 45 * std::sin(4.0 * u - 2.5 * v)};
                                  });
        return s;
    }();
    return *img;
}

double MeanSquaredError(const TDIBSurface& Source, TDIBSurface& Result)
{
    double sum = 0;
    for (int y = 0; y < Side; ++y) {
        const uint8_t* s = Source.GetScanLineReadOnly(y);
        for (int x = 0; x < Side; ++x, s += 3) {
            uint8_t r, g, b;
            Result.PixelToRGB(Result.GetPixelFast(x, y), r, g, b);
            const double db = double(s[0]) - b, dg = double(s[1]) - g, dr = double(s[2]) - r;
            sum += db * db + dg * dg + dr * dr;
        }
    }
    return sum / (3.0 * Side * Side);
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
    State.counters["mse"] = MeanSquaredError(Source, Work);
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
