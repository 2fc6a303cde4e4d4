// The copy engine's keyed copies of 2048 x 2048 images at every depth beside a plain copy of
// the same surfaces: a third of the source pixels, scattered, are the key, and at 24 bits
// also an image with the key in wide runs only (a sprite on its background).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "raster/dibsfc.h"
#include "raster/pixeltraits.h"

namespace {

using namespace kv;

constexpr int Side = 2048;
// The key: 5, or 1 at 1 bit.
uint32_t KeyOf(int Depth) { return Depth == 1 ? 1 : 5; }

struct TKeyedImages {
    TDIBSurface Source, Dest;
    TKeyedImages(int Depth, bool Runs)
    {
        Source.SetAllowSwap(false);
        Dest.SetAllowSwap(false);
        Source.SetSize(Side, Side, Depth);
        Dest.SetSize(Side, Side, Depth);
        std::mt19937 rng(3);
        const uint32_t key = KeyOf(Depth);
        const uint32_t max = Depth == 32 ? 0xFFFFFFFFu : (uint32_t(1) << Depth) - 1;
        DispatchBitCount(Depth, [&](auto bits) {
            using P = TPixelTraits<decltype(bits)::value>;
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x) {
                    const bool keyed = Runs ? ((x / 256 + y / 256) % 2 == 0) : rng() % 3 == 0;
                    uint32_t v = rng() & max;
                    if (v == key)
                        v ^= 1;
                    P::Set(Source.GetScanLine(y), x, keyed ? key : v);
                    P::Set(Dest.GetScanLine(y), x, rng() & max);
                }
        });
    }
};

void KeyedCopy(benchmark::State& State, int Depth, bool Runs, bool Keyed)
{
    TKeyedImages im(Depth, Runs);
    const TRect all{0, 0, Side, Side};
    for (auto _ : State) {
        im.Dest.DrawTransparent(0, 0, im.Source, all, Keyed ? TPixelKey(KeyOf(Depth)) : NoPixelValue);
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * Side * Side);
}

}  // namespace

BENCHMARK_CAPTURE(KeyedCopy, Keyed1, 1, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyedCopy, Keyed4, 4, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyedCopy, Keyed8, 8, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyedCopy, Plain8, 8, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyedCopy, Keyed16, 16, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyedCopy, Keyed24, 24, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyedCopy, Keyed24Runs, 24, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyedCopy, Plain24, 24, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyedCopy, Keyed32, 32, false, true)->Unit(benchmark::kMillisecond);
