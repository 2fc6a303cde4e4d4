// The 5 x 5 filter on a 2048 x 2048 24-bit photo-like image, beside ImageMagick's
// `-morphology Convolve` with the same kernel, single-threaded, on the same image written
// once as a BMP file. The peer's time includes its process start, decoding and encoding:
// `convert` without the filter is measured too, and so is our own load, filter and save.
// `-convolve` gives the same pixels as `-morphology Convolve` with less work: the fair peer.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_fixtures.h"
#include "platform/classes.h"
#include "raster/dibsfc.h"
#include "raster/fastfx.h"

using namespace kv;

namespace {

constexpr int Side = 2048;

kvbench::TImageFile& Photo()
{
    static kvbench::TImageFile P("effects", [](TDIBSurface& S) { kvbench::MakeTiledPhoto(S, Side, 20240607, 12); });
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
            TFileStream In(Photo().File.Path, TFileMode::fmOpenRead);
            Bitmap.LoadFromStream(In);
        }
        TDIBSurface S;
        S.AssignDIB(Bitmap);
        S.ApplyFilter5x5(FilterKernel(k.Kind));
        TFileStream Out(Photo().OutFile.Path, TFileMode::fmCreate);
        S.SaveToStream(Out);
    }
    State.SetLabel(k.Kind == TFilterKind::BlurMore ? "blur more" : "sharpen");
}
BENCHMARK(BM_Effect5x5FileToFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void RunPeer(benchmark::State& State, const std::string& Command)
{
    kvbench::RunPeerCommand(State, Command, "convert failed or is not installed");
}

// The peer: ImageMagick with one thread, the same kernel.
void BM_Effect5x5ImageMagickPeer(benchmark::State& State)
{
    const TBenchKernel& k = Kernels[State.range(0)];
    RunPeer(State, std::string("convert -limit thread 1 '") + Photo().File.Path + "' -morphology Convolve '" + k.Peer +
                       "' 'BMP3:" + Photo().OutFile.Path + "' >/dev/null 2>&1");
    State.SetLabel(k.Kind == TFilterKind::BlurMore ? "blur more" : "sharpen");
}
BENCHMARK(BM_Effect5x5ImageMagickPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Effect5x5ImageMagickConvolve(benchmark::State& State)
{
    const TBenchKernel& k = Kernels[State.range(0)];
    // The kernel without its "5x5:" prefix: -convolve takes the weights alone.
    const std::string weights = std::string(k.Peer).substr(4);
    RunPeer(State, std::string("convert -limit thread 1 '") + Photo().File.Path + "' -convolve '" + weights +
                       "' 'BMP3:" + Photo().OutFile.Path + "' >/dev/null 2>&1");
    State.SetLabel(k.Kind == TFilterKind::BlurMore ? "blur more" : "sharpen");
}
BENCHMARK(BM_Effect5x5ImageMagickConvolve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer's fixed cost: start, decode and encode without the filter.
void BM_EffectImageMagickCopyOnly(benchmark::State& State)
{
    RunPeer(State, std::string("convert -limit thread 1 '") + Photo().File.Path + "' 'BMP3:" + Photo().OutFile.Path +
                       "' >/dev/null 2>&1");
}
BENCHMARK(BM_EffectImageMagickCopyOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
