// The 5 x 5 filter on a 2048 x 2048 24-bit photo-like image, beside ImageMagick's
// `-morphology Convolve` and `-convolve` with the same kernel, through Magick++ on one thread on
// the same pixels in memory (only the filter timed, as ours). `-convolve` gives the same pixels
// as `-morphology Convolve` with less work: the fair peer. Our own load, filter and save of a
// BMP file is measured too.
#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_magick.h"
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

// Our whole run from a file: read it, filter, write the result.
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

// The kernel's weights for Magick++, row by row: the text after "5x5:".
std::vector<double> PeerWeights(const TBenchKernel& K)
{
    std::vector<double> w;
    std::istringstream in(std::string(K.Peer).substr(4));
    for (std::string item; std::getline(in, item, ',');)
        w.push_back(std::stod(item));
    return w;
}

// The peer on the same pixels in memory, one thread: Arg 0/1 the kernel, Morphology for
// `-morphology Convolve`, else `-convolve`.
void MagickFilter(benchmark::State& State, bool Morphology)
{
    const TBenchKernel& k = Kernels[State.range(0)];
    const Magick::Image source = kvbench::MagickImageOf(Photo().Surface);
    const std::vector<double> weights = PeerWeights(k);
    for (auto _ : State) {
        Magick::Image image(source);
        if (Morphology)
            image.morphology(MagickCore::ConvolveMorphology, k.Peer);
        else
            image.convolve(5, weights.data());
        benchmark::DoNotOptimize(image.constImage());
    }
    State.SetLabel(k.Kind == TFilterKind::BlurMore ? "blur more" : "sharpen");
    State.SetItemsProcessed(int64_t(State.iterations()) * Side * Side);
}

void BM_Effect5x5MagickMorphology(benchmark::State& State) { MagickFilter(State, true); }
BENCHMARK(BM_Effect5x5MagickMorphology)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_Effect5x5MagickConvolve(benchmark::State& State) { MagickFilter(State, false); }
BENCHMARK(BM_Effect5x5MagickConvolve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
