// Nearest palette index, bit-count reduction and greyscale of TDIB.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "raster/dib.h"

using namespace kv;

namespace {

// A fixed seed gives the same 256 entries on each run, so the two lookup benchmarks, both passing
// 1, search the same table.
std::vector<TRGBQuad> RandomTable(unsigned Seed)
{
    std::mt19937 rng(Seed);
    std::vector<TRGBQuad> t(256);
    for (auto& q : t)
        q = TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    return t;
}

// The mask keeps the low 24 bits, which the callers split as red, green and blue from the top byte
// down.
std::vector<uint32_t> RandomColors(size_t N)
{
    std::mt19937 rng(7);
    std::vector<uint32_t> c(N);
    for (auto& v : c)
        v = rng() & 0xFFFFFF;
    return c;
}

// Blue rises with x and green with y, while red is the low byte of x ^ y, which changes from pixel
// to pixel. At W = 512 the last column gives 511 * 255 / 512 = 254.
void FillPhoto(TDIB& D, int W, int H)
{
    D.SetSize(W, H, 24);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = D.GetScanLine(y);
        for (int x = 0; x < W; ++x) {
            row[3 * x] = uint8_t(x * 255 / W);
            row[3 * x + 1] = uint8_t(y * 255 / H);
            row[3 * x + 2] = uint8_t((x ^ y) & 0xFF);
        }
    }
}

}  // namespace

// Single lookups through the memoised rule.
static void BM_NearestPaletteIndex(benchmark::State& State)
{
    const auto table = RandomTable(1);
    const auto colors = RandomColors(1 << 16);
    size_t i = 0;
    for (auto _ : State) {
        // The mask wraps the index after 65536 colours, so it must stay one less than the size
        // given to RandomColors.
        const uint32_t c = colors[i++ & 0xFFFF];
        benchmark::DoNotOptimize(GetNearestPaletteIndex(table.data(), 256, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)));
    }
}
BENCHMARK(BM_NearestPaletteIndex);

// The plain scan over all 256 entries, for comparison.
static void BM_NearestPaletteIndexFullScan(benchmark::State& State)
{
    const auto table = RandomTable(1);
    const auto colors = RandomColors(1 << 16);
    size_t i = 0;
    for (auto _ : State) {
        const uint32_t c = colors[i++ & 0xFFFF];
        const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        // The start value exceeds the largest possible distance, 3 * 255 * 255 = 195075, so entry
        // 0 is always taken first.
        int best = 0, bestD = 1 << 30;
        for (int k = 0; k < 256; ++k) {
            const int dr = r - table[size_t(k)].rgbRed, dg = g - table[size_t(k)].rgbGreen, db = b - table[size_t(k)].rgbBlue;
            const int d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lowest index when several entries are equally near.
            if (d < bestD) {
                bestD = d;
                best = k;
            }
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_NearestPaletteIndexFullScan);

static void BM_SetBitCount24To8(benchmark::State& State)
{
    TDIB source;
    FillPhoto(source, 512, 512);
    for (auto _ : State) {
        // The conversion changes its bitmap, so each pass starts from a new one assigned from the
        // 24-bit source; that assignment and the destruction are timed too.
        TDIB d;
        d.Assign(&source);
        d.SetBitCount(8);
        benchmark::DoNotOptimize(d.GetImage());
    }
    State.SetItemsProcessed(State.iterations() * 512 * 512);
}
BENCHMARK(BM_SetBitCount24To8)->Unit(benchmark::kMillisecond);

static void BM_Greyscale24To8(benchmark::State& State)
{
    TDIB source;
    FillPhoto(source, 512, 512);
    for (auto _ : State) {
        TDIB d;
        d.Assign(&source);
        d.Greyscale(8);
        benchmark::DoNotOptimize(d.GetImage());
    }
    // Items are pixels, 262144 a pass, so the rate compares directly with BM_SetBitCount24To8.
    State.SetItemsProcessed(State.iterations() * 512 * 512);
}
BENCHMARK(BM_Greyscale24To8)->Unit(benchmark::kMillisecond);
