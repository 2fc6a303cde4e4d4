// Colour statistics of a 2048 x 2048 24-bit photo-like image (gradients plus seeded
// noise): counting and listing the used colours; the count of the same image written as a BMP
// file by `rastertool count` beside ImageMagick's `identify -format %k`, both as processes
// (start and decoding included); and the 24-to-8-bit depth change of it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "platform/classes.h"
#include "raster/dibsfc.h"

using namespace kv;

namespace {

constexpr int Side = 2048;

kvbench::TImageFile& Photo()
{
    static kvbench::TImageFile P("colorstats", [](TDIBSurface& S) { kvbench::MakeTiledPhoto(S, Side, 20240601, 10); });
    return P;
}

void BM_ColorStatsCountColors(benchmark::State& State)
{
    TDIBSurface& S = Photo().Surface;
    int N = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(N = S.CountColors());
    State.counters["colours"] = N;
}
BENCHMARK(BM_ColorStatsCountColors)->Unit(benchmark::kMillisecond);

void BM_ColorStatsGetUsedColors(benchmark::State& State)
{
    TDIBSurface& S = Photo().Surface;
    std::vector<uint32_t> List;
    for (auto _ : State)
        benchmark::DoNotOptimize(S.GetUsedColors(List));
    State.counters["colours"] = double(List.size());
}
BENCHMARK(BM_ColorStatsGetUsedColors)->Unit(benchmark::kMillisecond);

// Reading the file and counting, as `rastertool count` does.
void BM_ColorStatsLoadAndCount(benchmark::State& State)
{
    const std::string& File = Photo().File.Path;
    for (auto _ : State) {
        TDIB Bitmap;
        TFileStream In(File, TFileMode::fmOpenRead);
        Bitmap.LoadFromStream(In);
        TDIBSurface S;
        S.AssignDIB(Bitmap);
        benchmark::DoNotOptimize(S.CountColors());
    }
}
BENCHMARK(BM_ColorStatsLoadAndCount)->Unit(benchmark::kMillisecond);

// Ours as the peer runs: our command-line tool counting the file.
void BM_ColorStatsRastertoolCount(benchmark::State& State)
{
    kvbench::RunPeerCommand(State, kvbench::RastertoolCommand("count '" + Photo().File.Path + "'"),
                            "rastertool count failed");
}
BENCHMARK(BM_ColorStatsRastertoolCount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The peer: ImageMagick counting the same file.
void BM_ColorStatsIdentifyPeer(benchmark::State& State)
{
    kvbench::RunPeerCommand(State, "identify -format %k '" + Photo().File.Path + "' >/dev/null 2>&1",
                            "identify failed or is not installed");
}
BENCHMARK(BM_ColorStatsIdentifyPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ColorStatsSetBitCount8(benchmark::State& State)
{
    TDIBSurface& S = Photo().Surface;
    for (auto _ : State) {
        TDIB Copy;
        Copy.Assign(&S);
        Copy.SetBitCount(8);
        benchmark::DoNotOptimize(Copy.GetBitsReadOnly());
    }
}
BENCHMARK(BM_ColorStatsSetBitCount8)->Unit(benchmark::kMillisecond);

}  // namespace
