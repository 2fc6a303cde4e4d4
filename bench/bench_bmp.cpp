// Reading a 4096 x 4096 24-bit BMP file through TDIB (in global memory and in a swap
// store) beside a plain read of the same file into a buffer already in memory, the I/O floor. The TDIB
// runs report their time as a multiple of the floor in the counter "xFloor".
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_fixtures.h"
#include "platform/classes.h"
#include "raster/dib.h"

using namespace kv;

namespace {

constexpr int Side = 4096;

struct TBmpFile : kvbench::TTempFile {
    int64_t Bytes = 0;

    TBmpFile() : TTempFile("bench-bmp")
    {
        TDIB d;
        d.SetAllowSwap(false);
        d.SetSize(Side, Side, 24);
        for (int y = 0; y < Side; ++y) {
            uint8_t* row = d.GetScanLine(y);
            for (int x = 0; x < Side; ++x) {
                row[3 * x] = uint8_t(x * 7 + y);
                row[3 * x + 1] = uint8_t(y * 3);
                row[3 * x + 2] = uint8_t(x ^ y);
            }
        }
        d.SaveToFile(Path);
        Bytes = int64_t(std::filesystem::file_size(Path));
    }
};

TBmpFile& File()
{
    static TBmpFile f;
    return f;
}

// The whole file with plain reads into one buffer, written over once before the first read
// so that its pages are in memory: the floor is the reading alone.
void ReadPlain(const std::string& Path, int64_t Bytes)
{
    static std::unique_ptr<uint8_t[]> buf = [Bytes] {
        std::unique_ptr<uint8_t[]> b(new uint8_t[size_t(Bytes)]);
        std::memset(b.get(), 1, size_t(Bytes));
        return b;
    }();
    int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    int64_t done = 0;
    while (fd >= 0 && done < Bytes) {
        ssize_t n = ::read(fd, buf.get() + done, size_t(Bytes - done));
        if (n <= 0)
            break;
        done += n;
    }
    if (fd >= 0)
        ::close(fd);
    benchmark::DoNotOptimize(buf.get());
    benchmark::ClobberMemory();
}

double FloorSeconds()
{
    static double best = [] {
        double b = 1e9;
        for (int i = 0; i < 5; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            ReadPlain(File().Path, File().Bytes);
            b = std::min(b, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return b;
    }();
    return best;
}

void BM_BmpReadFloor(benchmark::State& State)
{
    TBmpFile& f = File();
    for (auto _ : State)
        ReadPlain(f.Path, f.Bytes);
    State.SetBytesProcessed(State.iterations() * f.Bytes);
}
BENCHMARK(BM_BmpReadFloor)->Unit(benchmark::kMillisecond);

// Arg: AllowSwap (1: the 48 MB store goes into a swap mapping).
void BM_BmpReadTDIB(benchmark::State& State)
{
    TBmpFile& f = File();
    double floor = FloorSeconds();
    double total = 0;
    for (auto _ : State) {
        auto t0 = std::chrono::steady_clock::now();
        {
            TDIB d;
            d.SetAllowSwap(State.range(0) != 0);
            d.LoadFromFile(f.Path);
            benchmark::DoNotOptimize(d.GetBitsReadOnly());
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    State.SetBytesProcessed(State.iterations() * f.Bytes);
    if (State.iterations() > 0)
        State.counters["xFloor"] = total / double(State.iterations()) / floor;
}
BENCHMARK(BM_BmpReadTDIB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
