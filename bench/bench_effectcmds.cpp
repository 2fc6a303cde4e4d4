// Image > Effects on a 4096 x 4096 32-bit layer, one thread: each effect as the command does
// it (the layer to a 24-bit working copy, the effect, the result drawn back converted), beside
// ImageMagick's `-convolve` with the same kernel through Magick++ on the same pixels in memory
// (only the filter timed). And the dialog's preview after a parameter change: the effect on a
// 1024 x 1024 part in view of the 4096 x 4096 working copy.
#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_magick.h"
#include "commands/effects.h"
#include "raster/dibsfc.h"

using namespace kv;

namespace {

constexpr int Side = 4096;

kvbench::TImageFile& Picture()
{
    static kvbench::TImageFile P("effectcmds", [](TDIBSurface& S) {
        TDIBSurface photo;
        kvbench::MakeTiledPhoto(photo, Side, 20241228, 12);
        S.SetSize(Side, Side, 32);
        S.DrawConverted(0, 0, photo, NoPixelValue);
    });
    return P;
}

TEffectParams Params(int Kind)
{
    TEffectParams p;
    p.Effect = TEffectKind(Kind);
    p.CurrentLight() = TLightParams{Side / 2, Side / 2, Side / 3, 0xFFE0C0};
    p.MosaicWidth = p.MosaicHeight = 8;
    p.BevelWidth = 40;
    return p;
}

// Effects 1 to 13 of the list.
void EffectArgs(benchmark::internal::Benchmark* B)
{
    for (int k = 1; k < EffectCount; ++k)
        B->Arg(k);
}

void BM_EffectCommand(benchmark::State& State)
{
    const TEffectParams p = Params(int(State.range(0)));
    TDIBSurface layer;
    layer.AssignSurface(Picture().Surface);
    for (auto _ : State) {
        TDIBSurface work;
        work.SetAllowSwap(false);
        work.SetSize(Side, Side, 24);
        work.DrawConverted(0, 0, layer, NoPixelValue);
        ApplyEffect(work, p);
        layer.DrawConverted(0, 0, work, NoPixelValue);
        benchmark::DoNotOptimize(layer.GetTopLineReadOnly());
    }
    State.SetLabel(EffectInfo(p.Effect).Caption);
    State.SetItemsProcessed(int64_t(State.iterations()) * Side * Side);
}
BENCHMARK(BM_EffectCommand)->Apply(EffectArgs)->Unit(benchmark::kMillisecond);

// The kernel of a filter effect for -convolve: the weights row by row, already divided.
std::vector<double> PeerKernel(TEffectKind Kind, int& Bias)
{
    const TFilterKernel& k = *EffectKernel(Kind);
    std::vector<double> out;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            out.push_back(double(k.Weights[(dx + 2) * 5 + (dy + 2)]) / k.Divisor);
    Bias = k.Bias;
    return out;
}

const TEffectKind Filters[] = {TEffectKind::Blur,      TEffectKind::BlurMore,   TEffectKind::Sharpen,
                               TEffectKind::SharpenMore, TEffectKind::FindEdges, TEffectKind::FindEdges2,
                               TEffectKind::Emboss,    TEffectKind::EmbossMore};

void BM_EffectMagickConvolve(benchmark::State& State)
{
    const TEffectKind kind = Filters[State.range(0)];
    int bias = 0;
    const std::vector<double> weights = PeerKernel(kind, bias);
    Magick::Image source = kvbench::MagickImageOf(Picture().Surface);
    source.artifact("convolve:bias", std::to_string(bias * 100 / 255) + "%");
    for (auto _ : State) {
        Magick::Image image(source);
        image.convolve(5, weights.data());
        benchmark::DoNotOptimize(image.constImage());
    }
    State.SetLabel(EffectInfo(kind).Caption);
}
BENCHMARK(BM_EffectMagickConvolve)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(2);

// The preview after a parameter change: the part in view computed from the source.
void BM_EffectPreview1024(benchmark::State& State)
{
    const TEffectParams p = Params(int(State.range(0)));
    TDIBSurface source;
    source.SetAllowSwap(false);
    source.SetSize(Side, Side, 24);
    source.DrawConverted(0, 0, Picture().Surface, NoPixelValue);
    TDIBSurface work;
    work.AssignSurface(source);
    const TRect view{1500, 1500, 2524, 2524};
    for (auto _ : State) {
        ApplyEffectToArea(source, p, view, work);
        benchmark::DoNotOptimize(work.GetTopLineReadOnly());
    }
    State.SetLabel(EffectInfo(p.Effect).Caption);
}
BENCHMARK(BM_EffectPreview1024)->Apply(EffectArgs)->Unit(benchmark::kMillisecond);

}  // namespace
