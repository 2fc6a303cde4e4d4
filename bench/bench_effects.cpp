// The 5 x 5 filter on a 2048 x 2048 24-bit photo-like image, beside ImageMagick's
// `-morphology Convolve` with the same kernel, single-threaded, on the same image written
// once as a BMP file. The peer's time includes its process start, decoding and encoding:
// `convert` without the filter is measured too, and so is our own load, filter and save.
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
#include "raster/fastfx.h"

using namespace kv;

namespace {

constexpr int Side = 2048;

struct TPhoto {
    TDIBSurface Surface;
    std::string File, OutFile;

    TPhoto()
    {
        Surface.SetSize(Side, Side, 24);
        std::mt19937 Rng(20240607);
        std::uniform_int_distribution<int> Noise(-12, 12);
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
        const auto dir = std::filesystem::temp_directory_path();
        const std::string stem = "korvelle-effects-" + std::to_string(getpid());
        File = (dir / (stem + ".bmp")).string();
        OutFile = (dir / (stem + "-out.bmp")).string();
        TFileStream Out(File, TFileMode::fmCreate);
        Surface.SaveToStream(Out);
    }
    ~TPhoto()
    {
        std::remove(File.c_str());
        std::remove(OutFile.c_str());
    }
};

TPhoto& Photo()
{
    static TPhoto P;
    return P;
}

// The kernels measured, with the same weights for ImageMagick (already divided, since
// its convolution does not divide).
struct TBenchKernel {
    TFilterKind Kind;
    const char* Peer;
};

const TBenchKernel Kernels[] = {
    {TFilterKind::BlurMore,
     "5x5: 0.04,0.04,0.04,0.04,0.04, 0.04,0.04,0.04,0.04,0.04, 0.04,0.04,0.04,0.04,0.04, "
     "0.04,0.04,0.04,0.04,0.04, 0.04,0.04,0.04,0.04,0.04"},
    {TFilterKind::Sharpen, "5x5: 0,0,0,0,0, 0,0,-0.5,0,0, 0,-0.5,3,-0.5,0, 0,0,-0.5,0,0, 0,0,0,0,0"},
};

void BM_Effect5x5(benchmark::State& State)
{
    const TBenchKernel& k = Kernels[State.range(0)];
    TDIBSurface S;
    S.AssignSurface(Photo().Surface);
    for (auto _ : State) {
        S.ApplyFilter5x5(FilterKernel(k.Kind));
        benchmark::DoNotOptimize(S.GetTopLineReadOnly());
    }
    State.SetLabel(k.Kind == TFilterKind::BlurMore ? "blur more" : "sharpen");
    State.SetItemsProcessed(int64_t(State.iterations()) * Side * Side);
}
BENCHMARK(BM_Effect5x5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Our whole run as the peer does it: read the file, filter, write the file.
void BM_Effect5x5FileToFile(benchmark::State& State)
{
    const TBenchKernel& k = Kernels[State.range(0)];
    for (auto _ : State) {
        TDIB Bitmap;
        {
            TFileStream In(Photo().File, TFileMode::fmOpenRead);
            Bitmap.LoadFromStream(In);
        }
        TDIBSurface S;
        S.AssignDIB(Bitmap);
        S.ApplyFilter5x5(FilterKernel(k.Kind));
        TFileStream Out(Photo().OutFile, TFileMode::fmCreate);
        S.SaveToStream(Out);
    }
    State.SetLabel(k.Kind == TFilterKind::BlurMore ? "blur more" : "sharpen");
}
BENCHMARK(BM_Effect5x5FileToFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void RunPeer(benchmark::State& State, const std::string& Command)
{
    for (auto _ : State) {
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("convert failed or is not installed");
            break;
        }
    }
}

// The peer: ImageMagick with one thread, the same kernel.
void BM_Effect5x5ImageMagickPeer(benchmark::State& State)
{
    const TBenchKernel& k = Kernels[State.range(0)];
    RunPeer(State, std::string("convert -limit thread 1 '") + Photo().File + "' -morphology Convolve '" + k.Peer +
                       "' 'BMP3:" + Photo().OutFile + "' >/dev/null 2>&1");
    State.SetLabel(k.Kind == TFilterKind::BlurMore ? "blur more" : "sharpen");
}
BENCHMARK(BM_Effect5x5ImageMagickPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer's fixed cost: start, decode and encode without the filter.
void BM_EffectImageMagickCopyOnly(benchmark::State& State)
{
    RunPeer(State, std::string("convert -limit thread 1 '") + Photo().File + "' 'BMP3:" + Photo().OutFile +
                       "' >/dev/null 2>&1");
}
BENCHMARK(BM_EffectImageMagickCopyOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
