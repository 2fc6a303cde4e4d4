// Colour quantisers on a 1024 x 1024 photo-like image, beside libimagequant at its default
// speed and at its fastest, and at the quality that gives the error of each of our quantisers
// without dithering (the fair pair of each). Counters: mse = mean squared error per RGB channel
// against the source; quality = libimagequant's quality limit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_liq.h"
#include "raster/fastdib.h"
#include "raster/mediancut.h"
#include "raster/octree.h"
#include "raster/staticerrdef.h"

using namespace kv;

namespace {

constexpr int32_t Side = 1024;

const TFastDIB& Photo()
{
    static const auto img = [] {
        auto d = std::make_unique<TFastDIB>();
        d->SetSize(Side, Side, 0, 24);
        kvbench::PaintQuantPhoto(Side, [&](int y) { return d->Rows[size_t(y)]; });
        return d;
    }();
    return *img;
}

double MseIndexed(const TFastDIB& src, const TQuantizedImage& q)
{
    double sum = 0;
    for (int32_t y = 0; y < Side; ++y) {
        const uint8_t* s = src.Rows[size_t(y)];
        const uint8_t* i = q.Image->Rows[size_t(y)];
        for (int32_t x = 0; x < Side; ++x, s += 3) {
            const TPaletteEntry& e = q.Palette.palPalEntry[i[x]];
            const double db = double(s[0]) - e.peBlue, dg = double(s[1]) - e.peGreen, dr = double(s[2]) - e.peRed;
            sum += db * db + dg * dg + dr * dr;
        }
    }
    return sum / (3.0 * Side * Side);
}

template <typename F>
void RunQuantizer(benchmark::State& state, F quantize)
{
    const TFastDIB& src = Photo();
    TQuantizedImage last;
    for (auto _ : state) {
        TQuantizedImage q = quantize(src);
        benchmark::DoNotOptimize(q.Image->Pixels);
        last = std::move(q);
    }
    state.counters["mse"] = MseIndexed(src, last);
    state.counters["colors"] = last.Palette.palNumEntries;
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

void BM_QuantOctree(benchmark::State& state)
{
    RunQuantizer(state, [](const TFastDIB& s) { return OctreeQuantize(s, 256); });
}

// The octree route with dithering uses the fixed 210-colour palette.
void BM_QuantOctreeDitherStatic(benchmark::State& state)
{
    RunQuantizer(state, [](const TFastDIB& s) { return StaticQuantize(s); });
}

void BM_QuantMedianCutRange(benchmark::State& state)
{
    RunQuantizer(state, [](const TFastDIB& s) { return MedianCutQuantize(s, 8); });
}

void BM_QuantMedianCutRangeDither(benchmark::State& state)
{
    RunQuantizer(state, [](const TFastDIB& s) { return MedianCutQuantizeDither(s, 8); });
}

void BM_QuantMedianCutVariance(benchmark::State& state)
{
    RunQuantizer(state, [](const TFastDIB& s) { return MedianCutQuantizeVariance(s, 8); });
}

void BM_QuantMedianCutVarianceDither(benchmark::State& state)
{
    RunQuantizer(state, [](const TFastDIB& s) { return MedianCutQuantizeVarianceDither(s, 8); });
}

// libimagequant, 256 colours, one thread, at the given speed (default 4; 10 is its fastest,
// the fair peer of our one-pass quantisers); dithering level 0 or 1. Timed: quantising and
// writing the remapped image (the image wraps the RGBA rows, no copy).
// The photo as the RGBA rows libimagequant reads.
const std::vector<uint8_t>& PhotoRgba()
{
    static const std::vector<uint8_t> rgba = [] {
        const TFastDIB& src = Photo();
        std::vector<uint8_t> out(size_t(Side) * Side * 4);
        for (int32_t y = 0; y < Side; ++y) {
            const uint8_t* s = src.Rows[size_t(y)];
            uint8_t* d = &out[size_t(y) * Side * 4];
            for (int32_t x = 0; x < Side; ++x, s += 3, d += 4) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = 255;
            }
        }
        return out;
    }();
    return rgba;
}

// libimagequant, 256 colours, one thread, at the given speed (default 4; 10 is its fastest,
// the fair peer of our one-pass quantisers) and quality limit; dithering level 0 or 1.
void RunLiq(benchmark::State& state, float dither, int speed = 4, int quality = 100)
{
    kvbench::TLiqRun{PhotoRgba(), Side, speed, quality, dither}.Run(state);
}

// libimagequant at the lowest quality limit whose error is no worse than that of one of our
// quantisers without dithering (argument: 0 octree, 1 median cut by range, 2 by variance),
// found before the timed loop.
void BM_QuantLibimagequantMatched(benchmark::State& state)
{
    kvbench::SingleThreadedLiq();
    const TFastDIB& src = Photo();
    const int which = int(state.range(0));
    const TQuantizedImage ours = which == 0   ? OctreeQuantize(src, 256)
                                 : which == 1 ? MedianCutQuantize(src, 8)
                                              : MedianCutQuantizeVariance(src, 8);
    const double target = MseIndexed(src, ours);
    const int quality = kvbench::TLiqRun{PhotoRgba(), Side}.MatchedQuality(target);
    state.SetLabel(which == 0 ? "vs octree" : which == 1 ? "vs median cut range" : "vs median cut variance");
    state.counters["ours_mse"] = target;
    RunLiq(state, 0.0f, 4, quality);
}

void BM_QuantLibimagequant(benchmark::State& state) { RunLiq(state, 0.0f); }
void BM_QuantLibimagequantDither(benchmark::State& state) { RunLiq(state, 1.0f); }
void BM_QuantLibimagequantSpeed10(benchmark::State& state) { RunLiq(state, 0.0f, 10); }
void BM_QuantLibimagequantSpeed10Dither(benchmark::State& state) { RunLiq(state, 1.0f, 10); }

}  // namespace

BENCHMARK(BM_QuantOctree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantOctreeDitherStatic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantMedianCutRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantMedianCutRangeDither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantMedianCutVariance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantMedianCutVarianceDither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantLibimagequant)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantLibimagequantDither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantLibimagequantSpeed10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantLibimagequantSpeed10Dither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantLibimagequantMatched)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
