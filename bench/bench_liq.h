// The peer quantiser libimagequant as the colour-reduction benchmarks run it: 256 colours on
// one thread, quantising and remapping Side x Side RGBA rows (wrapped, not copied), its mean
// squared error per RGB channel against those rows, and the lowest quality limit at which its
// error is no worse than a target (for pairs at matched quality).
#pragma once

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include <libimagequant.h>

namespace kvbench {

// libimagequant's OpenMP build starts a thread per core; our quantisers run on one thread,
// and on a busy machine the spinning team costs several times the work itself. The team
// is limited to the calling thread (looked up at run time, libgomp comes with the library).
inline void SingleThreadedLiq()
{
    using TSetThreads = void (*)(int);
    if (auto set = reinterpret_cast<TSetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        set(1);
}

struct TLiqRun {
    const std::vector<uint8_t>& Rgba;
    int Side;
    int Speed = 4;  // 10 is its fastest
    int Quality = 100;
    float Dither = 0;  // dithering level, 0 to 1

    // The mean squared error per RGB channel of the remapped Out with Pal.
    double Mse(const std::vector<uint8_t>& Out, const liq_palette& Pal) const
    {
        double sum = 0;
        for (size_t i = 0; i < Out.size(); ++i) {
            const liq_color& c = Pal.entries[Out[i]];
            const double dr = double(Rgba[i * 4]) - c.r, dg = double(Rgba[i * 4 + 1]) - c.g,
                         db = double(Rgba[i * 4 + 2]) - c.b;
            sum += dr * dr + dg * dg + db * db;
        }
        return sum / (3.0 * double(Side) * double(Side));
    }

    // One quantisation and remap into Out and Pal; false when it fails.
    bool Quantize(liq_attr* Attr, std::vector<uint8_t>& Out, liq_palette& Pal) const
    {
        liq_image* img = liq_image_create_rgba(Attr, Rgba.data(), Side, Side, 0);
        liq_result* res = nullptr;
        const bool done = liq_image_quantize(img, Attr, &res) == LIQ_OK;
        if (done) {
            liq_set_dithering_level(res, Dither);
            liq_write_remapped_image(res, img, Out.data(), Out.size());
            Pal = *liq_get_palette(res);
            liq_result_destroy(res);
        }
        liq_image_destroy(img);
        return done;
    }

    liq_attr* MakeAttr() const
    {
        liq_attr* attr = liq_attr_create();
        liq_set_speed(attr, Speed);
        liq_set_quality(attr, 0, Quality);
        return attr;
    }

    // The error of one run, or a negative value when it fails.
    double Error() const
    {
        std::vector<uint8_t> out(size_t(Side) * size_t(Side));
        liq_palette pal{};
        liq_attr* attr = MakeAttr();
        const double mse = Quantize(attr, out, pal) ? Mse(out, pal) : -1;
        liq_attr_destroy(attr);
        return mse;
    }

    // The lowest quality limit whose error is no worse than Target (100 when none is).
    int MatchedQuality(double Target) const
    {
        TLiqRun probe = *this;
        int low = 0, high = 100;
        while (low < high) {
            probe.Quality = (low + high) / 2;
            const double e = probe.Error();
            if (e >= 0 && e <= Target)
                high = probe.Quality;
            else
                low = probe.Quality + 1;
        }
        return low;
    }

    // The timed loop; counters mse, colors and quality.
    void Run(benchmark::State& State) const
    {
        SingleThreadedLiq();
        std::vector<uint8_t> out(size_t(Side) * size_t(Side));
        liq_palette pal{};
        liq_attr* attr = MakeAttr();
        for (auto _ : State) {
            if (!Quantize(attr, out, pal)) {
                State.SkipWithError("libimagequant failed");
                liq_attr_destroy(attr);
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
        liq_attr_destroy(attr);
        State.counters["mse"] = Mse(out, pal);
        State.counters["colors"] = pal.count;
        State.counters["quality"] = Quality;
        State.SetItemsProcessed(int64_t(State.iterations()) * Side * Side);
    }
};

}  // namespace kvbench
