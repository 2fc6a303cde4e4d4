// Colour statistics of a 2048 x 2048 24-bit photo-like image (gradients plus seeded
// noise): counting and listing the used colours, beside ImageMagick's `identify -format %k`
// on the same image written as a BMP file, and the 24-to-8-bit depth change of it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/classes.h"
#include "platform/pascal.h"
#include "raster/dibsfc.h"

using namespace kv;

namespace {

constexpr int Side = 2048;

struct TPhoto {
    TDIBSurface Surface;
    std::string File;

    TPhoto()
    {
        Surface.SetSize(Side, Side, 24);
        std::mt19937 Rng(20240601);
        std::uniform_int_distribution<int> Noise(-10, 10);
        for (int Y = 0; Y < Side; ++Y) {
            uint8_t* Row = Surface.GetScanLine(Y);
            for (int X = 0; X < Side; ++X) {
                const int R = X * 255 / (Side - 1);
                const int G = Y * 255 / (Side - 1);
                const int B = ((X + Y) * 255 / (2 * Side - 2) + ((X / 64 + Y / 64) % 2) * 40) % 256;
                Row[3 * X] = uint8_t(ClampByte(B + Noise(Rng)));
                Row[3 * X + 1] = uint8_t(ClampByte(G + Noise(Rng)));
                Row[3 * X + 2] = uint8_t(ClampByte(R + Noise(Rng)));
            }
        }
        File = (std::filesystem::temp_directory_path() / ("korvelle-colorstats-" + std::to_string(getpid()) + ".bmp"))
                   .string();
        TFileStream Out(File, TFileMode::fmCreate);
        Surface.SaveToStream(Out);
    }
    ~TPhoto() { std::remove(File.c_str()); }
};

TPhoto& Photo()
{
    static TPhoto P;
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
    const std::string& File = Photo().File;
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

// The peer: ImageMagick counting the same file (process start and decoding included).
void BM_ColorStatsIdentifyPeer(benchmark::State& State)
{
    const std::string Command = "identify -format %k '" + Photo().File + "' >/dev/null 2>&1";
    for (auto _ : State) {
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("identify failed or is not installed");
            break;
        }
    }
}
BENCHMARK(BM_ColorStatsIdentifyPeer)->Unit(benchmark::kMillisecond)->Iterations(5);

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
