// Image > Rotate by 30 degrees of a 4096 x 4096 24-bit layer inside its canvas (nearest and
// smoothed), beside Magick++ on one thread turning the same pixels with its point filter, and
// one step of the Adjust Color preview on a 2048 x 2048 24-bit layer: the layer back from its
// kept copy, the adjustment, the transparent pixels put back and the frame recomposited.
#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_magick.h"
#include "commands/brights.h"
#include "commands/livepreview.h"
#include "commands/rotates.h"
#include "document/cgs.h"
#include "raster/dibsfc.h"

namespace {

using namespace kv;

// A document of one Side x Side 24-bit layer of noise in soft gradients.
std::unique_ptr<TFrameList> MakeDocument(int Side)
{
    auto d = std::make_unique<TFrameList>();
    d->AddFrame(false)->Layers->SetSize(Side, Side, 24);
    TDIBSurface& s = *d->GetFrame(0)->Layers->GetRealLayer(0)->GetSurface();
    std::mt19937 rng(3);
    for (int y = 0; y < Side; ++y) {
        uint8_t* row = s.GetScanLine(y);
        for (int x = 0; x < Side; ++x) {
            row[3 * x] = uint8_t(x / 16 + rng() % 8);
            row[3 * x + 1] = uint8_t(y / 16 + rng() % 8);
            row[3 * x + 2] = uint8_t((x + y) / 32);
        }
    }
    d->GetFrame(0)->Layers->UpdateComposite();
    return d;
}

void RotateLayer30(benchmark::State& State, bool Smooth)
{
    const auto d = MakeDocument(4096);
    TCustomLayer& layer = *d->GetFrame(0)->Layers->GetRealLayer(0);
    TDIBSurface kept;
    ShareSurface(kept, *layer.GetSurface());
    TRotateParams params;
    params.Angle = 30;
    const TPoint at = RotateOffset(params, 4096, 4096);
    for (auto _ : State) {
        State.PauseTiming();
        ShareSurface(*layer.GetSurface(), kept);
        State.ResumeTiming();
        layer.Rotate(Smooth, at.X, 30, at.Y, true, 0xFFFFFF);
        benchmark::DoNotOptimize(layer.GetSurface()->GetBitsReadOnly());
    }
}
void BM_TransformRotateLayer30Nearest(benchmark::State& State) { RotateLayer30(State, false); }
BENCHMARK(BM_TransformRotateLayer30Nearest)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_TransformRotateLayer30Smooth(benchmark::State& State) { RotateLayer30(State, true); }
BENCHMARK(BM_TransformRotateLayer30Smooth)->Unit(benchmark::kMillisecond)->UseRealTime();

// Magick++ on one thread: the same pixels turned by 30 degrees about the centre, the image
// keeping its size, point filter and nearest pixel; only the distortion is timed.
void BM_TransformMagickRotate30Point(benchmark::State& State)
{
    const auto d = MakeDocument(4096);
    Magick::Image source = kvbench::MagickImageOf(*d->GetFrame(0)->Layers->GetRealLayer(0)->GetSurface());
    source.filterType(MagickCore::PointFilter);
    source.interpolate(MagickCore::NearestNeighborInterpolatePixel);
    source.virtualPixelMethod(MagickCore::WhiteVirtualPixelMethod);
    const double angle[1] = {30};
    for (auto _ : State) {
        Magick::Image image(source);
        image.distort(MagickCore::ScaleRotateTranslateDistortion, 1, angle);
        benchmark::DoNotOptimize(image.constImage());
    }
}
BENCHMARK(BM_TransformMagickRotate30Point)->Unit(benchmark::kMillisecond)->UseRealTime();

// One preview step of Image > Adjust Color at 2048 x 2048: brightness, contrast and
// saturation moved (the tables chained and saturation in one pass).
void BM_TransformAdjustColorPreview2048(benchmark::State& State)
{
    const auto d = MakeDocument(2048);
    TFastLayerList& s = *d->GetFrame(0)->Layers;
    TCustomLayer& layer = *s.GetRealLayer(0);
    layer.SetTransColor(0x000000);
    TLivePreview session;
    session.AddLayer(s, layer, layer);
    TBrightTables tables;
    TImageCommandHost host;
    int step = 0;
    for (auto _ : State) {
        TBrightParams p;
        p.Brightness = 20 + step % 40;
        p.Contrast = 30;
        p.Saturation = 300;
        ++step;
        tables.Update(p);
        PreviewAdjustLayer(session, TAdjustValues{&tables, true}, host);
        s.UpdateComposite();
        benchmark::DoNotOptimize(s.Base->Surface->GetBitsReadOnly());
    }
}
BENCHMARK(BM_TransformAdjustColorPreview2048)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
