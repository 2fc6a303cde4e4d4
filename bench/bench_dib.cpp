// Writing every pixel of a 4096 x 4096 32-bit bitmap through its rows, in global memory and
// in a swap stream, beside filling a plain buffer of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "raster/dib.h"
#include "raster/dibshared.h"

using namespace kv;

namespace {

constexpr int Side = 4096;

// Image order walks rows top to bottom, which is downwards in memory (rows are stored
// bottom-up); stored order walks them upwards from the bottom row.
void WriteRows(benchmark::State& State, bool AllowSwap, bool StoredOrder)
{
    TDIB d;
    d.SetAllowSwap(AllowSwap);
    d.SetSize(Side, Side, 32);
    if ((d.GetImage()->SwapStream != nullptr) != AllowSwap)
        State.SkipWithError("store not placed as asked");
    uint32_t v = 0;
    for (auto _ : State) {
        ++v;
        for (int i = 0; i < Side; ++i) {
            auto* row = reinterpret_cast<uint32_t*>(d.GetScanLine(StoredOrder ? Side - 1 - i : i));
            for (int x = 0; x < Side; ++x)
                row[x] = v + static_cast<uint32_t>(x);
        }
        benchmark::DoNotOptimize(d.GetBitsReadOnly());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Side * Side * 4);
}

void BM_DibRowsMemory(benchmark::State& State) { WriteRows(State, false, false); }
void BM_DibRowsSwap(benchmark::State& State) { WriteRows(State, true, false); }
void BM_DibRowsMemoryStoredOrder(benchmark::State& State) { WriteRows(State, false, true); }
void BM_DibRowsSwapStoredOrder(benchmark::State& State) { WriteRows(State, true, true); }

void BM_DibPlainBufferFill(benchmark::State& State)
{
    std::vector<uint32_t> buffer(size_t(Side) * Side);
    uint32_t v = 0;
    for (auto _ : State) {
        ++v;
        uint32_t* p = buffer.data();
        for (size_t i = 0; i < buffer.size(); ++i)
            p[i] = v + static_cast<uint32_t>(i & (Side - 1));
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Side * Side * 4);
}

}  // namespace

BENCHMARK(BM_DibPlainBufferFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DibRowsMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DibRowsSwap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DibRowsMemoryStoredOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DibRowsSwapStoredOrder)->Unit(benchmark::kMillisecond);
