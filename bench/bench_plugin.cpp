// Decoding a 4096 x 4096 binary PNM file through the example plug-in in its helper process
// (the host's path: the pipe, the checks, the rows into the bitmap) against the same plug-in
// loaded into this process and its answer converted by the same code; the helper runs report
// their time as a multiple of the in-process run in the counter "xInProcess". And recognising
// 10,000 files from their first bytes, beside a plain open and read of 10 bytes of each.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "formats/filefilters.h"
#include "formats/susieapi.h"
#include "formats/tsplug.h"
#include "platform/classes.h"
#include "raster/dib.h"

using namespace kv;

namespace {

constexpr int Side = 4096;

// The picture is built whole in memory and written with one call: a 17-byte header, then 4096 x
// 4096 x 3 = 50,331,648 bytes of pixels, top row first and three bytes to a pixel.
struct TPnmFile : kvbench::TTempFile {
    TPnmFile() : TTempFile("bench-pnm", ".ppm")
    {
        const std::string head = "P6\n" + std::to_string(Side) + " " + std::to_string(Side) + "\n255\n";
        std::vector<uint8_t> data(head.begin(), head.end());
        data.reserve(data.size() + size_t(Side) * Side * 3);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                // The casts keep the low 8 bits, so the patterns wrap: x = 100, y = 10 gives 710
                // mod 256 = 198, then 30, then 100 ^ 10 = 110.
                data.push_back(uint8_t(x * 7 + y));
                data.push_back(uint8_t(y * 3));
                data.push_back(uint8_t(x ^ y));
            }
        TFileStream f(Path, TFileMode::fmCreate);
        f.WriteBuffer(data.data(), int64_t(data.size()));
    }
};

// Made at the first call and shared by the benchmarks after it; being static, it lasts until the
// process ends.
TPnmFile& File()
{
    static TPnmFile f;
    return f;
}

// Mean seconds of one in-process decode, written by BM_PnmInProcess and read by PnmThroughHelper.
// 0 means that it has not been measured, so BM_PnmInProcess has to stay registered before the
// helper benchmarks for them to report a ratio.
double& InProcessSeconds()
{
    static double s = 0;
    return s;
}

void BM_PnmInProcess(benchmark::State& State)
{
    // RTLD_NOW binds the plug-in's functions here, so that no symbol lookup falls into the first
    // timed decode.
    void* lib = dlopen(KORVELLE_PNM_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        State.SkipWithError("the example plug-in does not load");
        return;
    }
    auto getPicture = reinterpret_cast<SpiGetPicture>(dlsym(lib, "GetPicture"));
    // Fetched before the loop, so that writing the file is not timed.
    const std::string& path = File().Path;
    double total = 0;
    for (auto _ : State) {
        // Timed by hand beside the library's own clock, because the mean is needed after the loop
        // for the other benchmarks' ratio.
        const auto start = std::chrono::steady_clock::now();
        void* info = nullptr;
        void* bits = nullptr;
        size_t infoSize = 0, bitsSize = 0;
        if (getPicture(path.c_str(), 0, SPI_SOURCE_FILE, &info, &infoSize, &bits, &bitsSize, nullptr, 0) != SPI_OK) {
            State.SkipWithError("the example plug-in fails");
            break;
        }
        TDIB d;
        // The conversion takes the layout that the check returns, so the check comes first, and
        // both buffers must live until the conversion has read them. They are this caller's to
        // release, with free.
        const TPlugInPicture p = CheckPlugInPicture(static_cast<uint8_t*>(info), infoSize, bitsSize);
        PlugInPictureToDIB(p, static_cast<uint8_t*>(info), static_cast<uint8_t*>(bits), d);
        std::free(info);
        std::free(bits);
        benchmark::DoNotOptimize(d.GetBitsReadOnly());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (State.iterations() > 0)
        InProcessSeconds() = total / double(State.iterations());
    dlclose(lib);
}
BENCHMARK(BM_PnmInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// Warm: the helper is started once and serves every decode. Cold: a new host and helper for
// each decode.
void PnmThroughHelper(benchmark::State& State, bool Cold)
{
    // Only the unique path is used: a directory is made there, holding a single link, so that the
    // *.spi pattern finds this one plug-in.
    kvbench::TTempFile folder("bench-plugins", "");
    std::filesystem::create_directories(folder.Path);
    std::filesystem::create_symlink(KORVELLE_PNM_PLUGIN, folder.Path + "/pnm.spi");
    auto makeHost = [&] {
        auto h = std::make_unique<TSusiePlugIn>();
        h->HelperPath = KORVELLE_PLUGHOST;
        h->LoadPlugins(folder.Path + "/*.spi");
        return h;
    };
    std::unique_ptr<TSusiePlugIn> host = makeHost();
    double total = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        // The new host is made before the assignment destroys the old one, so a cold run's time
        // also includes taking down the previous host.
        if (Cold)
            host = makeHost();
        TDIB d;
        if (!host->LoadPicture(File().Path, &d)) {
            State.SkipWithError(host->GetLastError().c_str());
            break;
        }
        benchmark::DoNotOptimize(d.GetBitsReadOnly());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The host goes before the folder from which it loaded its plug-in.
    host.reset();
    std::filesystem::remove_all(folder.Path);
    // Left out when nothing was measured in process, which also avoids dividing by zero. A mean of
    // 0.06 s here against 0.05 s in process would report 1.2.
    if (State.iterations() > 0 && InProcessSeconds() > 0)
        State.counters["xInProcess"] = total / double(State.iterations()) / InProcessSeconds();
}

void BM_PnmThroughHelper(benchmark::State& State) { PnmThroughHelper(State, false); }
void BM_PnmThroughNewHelper(benchmark::State& State) { PnmThroughHelper(State, true); }
// Real time, because the helper's work is done in another process and this one's CPU time would
// not count it.
BENCHMARK(BM_PnmThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PnmThroughNewHelper)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 small files of every kind, with right, wrong and missing extensions.
struct TSniffFolder {
    std::string Path;
    std::vector<std::string> Files;
    TSniffFolder()
    {
        // The process id keeps the folders of two simultaneous runs apart.
        Path = (std::filesystem::temp_directory_path() / ("korvelle-bench-sniff-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(Path);
        const std::vector<std::vector<uint8_t>> heads = {
            {'G', 'I', 'F', '8', '9', 'a'}, {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, {0xFF, 0xD8, 0xFF, 0xE0},
            {'I', 'I', 0x2A, 0}, {'B', 'M', 0x36, 0}, {'V', 'a', 's', 'k', 'X', '2', '0', '0'}, {0, 0, 1, 0, 1, 0}, {'x'}};
        const char* exts[] = {".gif", ".png", ".JPG", ".dat", "", ".vsk", ".ico", ".tga"};
        for (int i = 0; i < 10000; ++i) {
            const size_t k = size_t(i) % heads.size();
            // The extension shifts by one after every 8 files: f0 has the GIF bytes with .gif, f8
            // the same bytes with .png. After 64 files each head has met each extension, and the
            // pattern repeats.
            const std::string name = Path + "/f" + std::to_string(i) + exts[(k + size_t(i) / 8) % 8];
            std::vector<uint8_t> bytes = heads[k];
            // Adds 0 to 63 filler bytes, so some files are shorter than the 10 bytes the floor
            // asks for: f0 has only 6.
            bytes.resize(bytes.size() + size_t(i % 64), uint8_t(i));
            TFileStream f(name, TFileMode::fmCreate);
            f.WriteBuffer(bytes.data(), int64_t(bytes.size()));
            Files.push_back(name);
        }
    }
    ~TSniffFolder() { std::filesystem::remove_all(Path); }
};

TSniffFolder& SniffFolder()
{
    static TSniffFolder f;
    return f;
}

void BM_Sniff10000Files(benchmark::State& State)
{
    const auto& files = SniffFolder().Files;
    for (auto _ : State) {
        // The summed lengths of the answers give the loop a result to keep, so that the calls are
        // not optimised away.
        size_t known = 0;
        for (const std::string& f : files)
            known += SniffImageFileType(f).size();
        benchmark::DoNotOptimize(known);
    }
}
BENCHMARK(BM_Sniff10000Files)->Unit(benchmark::kMillisecond);

// The floor: open, read 10 bytes, close.
void BM_Read10Bytes10000Files(benchmark::State& State)
{
    const auto& files = SniffFolder().Files;
    for (auto _ : State) {
        size_t got = 0;
        for (const std::string& f : files) {
            uint8_t head[10];
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                // A failed read returns -1, which would become a huge number as size_t; it counts
                // as 0 instead. A short file adds just what it has.
                got += size_t(std::max<ssize_t>(0, ::read(fd, head, sizeof head)));
                ::close(fd);
            }
        }
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(BM_Read10Bytes10000Files)->Unit(benchmark::kMillisecond);

// The bytes alone, in memory.
void BM_SniffBytes10000(benchmark::State& State)
{
    std::vector<std::vector<uint8_t>> heads;
    // Both strings are indexed by i % 8, so they must keep 8 characters each and stay in step: i =
    // 2 pairs 0x89 with 'P'. A hex escape takes in every hex digit after it, so the character
    // following \xFF must not be one.
    for (int i = 0; i < 10000; ++i)
        heads.push_back({uint8_t("GB\x89\xFFIMVx"[i % 8]), uint8_t("IMPDIMax"[i % 8]), 'N', 'G', 0, 0x2A, 0, 0, 0, 0});
    for (auto _ : State) {
        size_t known = 0;
        for (const auto& h : heads)
            known += SniffImageBytes(h.data(), h.size()).size();
        benchmark::DoNotOptimize(known);
    }
}
BENCHMARK(BM_SniffBytes10000)->Unit(benchmark::kMicrosecond);

}  // namespace
