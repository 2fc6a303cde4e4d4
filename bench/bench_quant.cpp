// Colour quantisers on a 1024 x 1024 photo-like image, beside libimagequant at its default
// speed and at its fastest, and at the quality that gives the error of each of our quantisers
// without dithering (the fair pair of each). Counters: mse = mean squared error per RGB channel
// against the source; quality = libimagequant's quality limit.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <libimagequant.h>

#include "bench/bench_fixtures.h"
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

// libimagequant's OpenMP build starts a thread per core; our quantisers run on one thread,
// and on a busy machine the spinning team costs several times the work itself. The team
// is limited to the calling thread (looked up at run time, libgomp comes with the library).
void SingleThreadedLiq()
{
    using TSetThreads = void (*)(int);
    if (auto set = reinterpret_cast<TSetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        set(1);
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

// The mean squared error per channel of a remapped image against the photo.
double LiqMse(const std::vector<uint8_t>& Out, const liq_palette& Pal)
{
    const std::vector<uint8_t>& rgba = PhotoRgba();
    double sum = 0;
    for (size_t i = 0; i < Out.size(); ++i) {
        const liq_color& c = Pal.entries[Out[i]];
        const double dr = double(rgba[i * 4]) - c.r, dg = double(rgba[i * 4 + 1]) - c.g, db = double(rgba[i * 4 + 2]) - c.b;
        sum += dr * dr + dg * dg + db * db;
    }
    return sum / (3.0 * Side * Side);
}

// One quantisation by libimagequant at a quality limit; the mean squared error per channel, or
// a negative value when it fails.
double LiqError(int speed, int quality, float dither, std::vector<uint8_t>& out, liq_palette& pal)
{
    const std::vector<uint8_t>& rgba = PhotoRgba();
    liq_attr* attr = liq_attr_create();
    liq_set_speed(attr, speed);
    liq_set_quality(attr, 0, quality);
    liq_image* img = liq_image_create_rgba(attr, rgba.data(), Side, Side, 0);
    liq_result* res = nullptr;
    double mse = -1;
    if (liq_image_quantize(img, attr, &res) == LIQ_OK) {
        liq_set_dithering_level(res, dither);
        liq_write_remapped_image(res, img, out.data(), out.size());
        pal = *liq_get_palette(res);
        mse = LiqMse(out, pal);
        liq_result_destroy(res);
    }
    liq_image_destroy(img);
    liq_attr_destroy(attr);
    return mse;
}

void RunLiq(benchmark::State& state, float dither, int speed = 4, int quality = 100)
{
    SingleThreadedLiq();
    const std::vector<uint8_t>& rgba = PhotoRgba();
    std::vector<uint8_t> out(size_t(Side) * Side);
    liq_palette pal{};
    liq_attr* attr = liq_attr_create();
    liq_set_speed(attr, speed);
    liq_set_quality(attr, 0, quality);
    bool failed = false;
    for (auto _ : state) {
        liq_image* img = liq_image_create_rgba(attr, rgba.data(), Side, Side, 0);
        liq_result* res = nullptr;
        if (liq_image_quantize(img, attr, &res) != LIQ_OK) {
            state.SkipWithError("libimagequant failed");
            liq_image_destroy(img);
            failed = true;
            break;
        }
        liq_set_dithering_level(res, dither);
        liq_write_remapped_image(res, img, out.data(), out.size());
        pal = *liq_get_palette(res);
        benchmark::DoNotOptimize(out.data());
        liq_result_destroy(res);
        liq_image_destroy(img);
    }
    liq_attr_destroy(attr);
    if (failed)
        return;
    state.counters["mse"] = LiqMse(out, pal);
    state.counters["colors"] = pal.count;
    state.counters["quality"] = quality;
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

// libimagequant at the lowest quality limit whose error is no worse than that of one of our
// quantisers without dithering (argument: 0 octree, 1 median cut by range, 2 by variance),
// found before the timed loop.
void BM_QuantLibimagequantMatched(benchmark::State& state)
{
    SingleThreadedLiq();
    const TFastDIB& src = Photo();
    const int which = int(state.range(0));
    const TQuantizedImage ours = which == 0   ? OctreeQuantize(src, 256)
                                 : which == 1 ? MedianCutQuantize(src, 8)
                                              : MedianCutQuantizeVariance(src, 8);
    const double target = MseIndexed(src, ours);
    std::vector<uint8_t> out(size_t(Side) * Side);
    liq_palette pal{};
    int low = 0, high = 100;
    while (low < high) {
        const int mid = (low + high) / 2;
        const double e = LiqError(4, mid, 0.0f, out, pal);
        if (e >= 0 && e <= target)
            high = mid;
        else
            low = mid + 1;
    }
    state.SetLabel(which == 0 ? "vs octree" : which == 1 ? "vs median cut range" : "vs median cut variance");
    state.counters["ours_mse"] = target;
    RunLiq(state, 0.0f, 4, low);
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
