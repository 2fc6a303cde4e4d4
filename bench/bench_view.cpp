// View drawing: a 1024 x 1024 frame drawn into a 1920 x 1080 view at 100 %, 800 % and 25 %
// (box-filtered zoom-out) with the pixel grid, beside the floor of the raster core's plain
// stretch of the same canvas rectangle into the same view rectangle.
#include <benchmark/benchmark.h>

#include "document/cgs.h"

using namespace kv;

namespace {

struct TViewSetup {
    TFrameList Document;
    TDIBSurface View;
    TFastLayerList* Stack = nullptr;

    TViewSetup()
    {
        TFrame& f = *Document.AddFrame(false);
        f.Layers->SetSize(1024, 1024, 24);
        auto& layer = static_cast<TFastLayer&>(*f.Layers->GetLayer(0));
        layer.Surface->SetAllowSwap(false);
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x)
                layer.Surface->SetPixel(x, y, uint32_t(x * 0x0101 + y * 0x010000) & 0xFFFFFF);
        f.Layers->UpdateComposite();
        Stack = f.Layers.get();
        View.SetAllowSwap(false);
        View.SetSize(1920, 1080, 24);
    }
};

// Zoom, then the canvas and view rectangles shown.
struct TCase {
    int Zoom;
    TRect Src, Dest;
};
const TCase Cases[] = {
    {100, {0, 0, 1024, 1024}, {0, 0, 1024, 1024}},
    {800, {300, 400, 540, 535}, {0, 0, 1920, 1080}},
    {25, {0, 0, 1024, 1024}, {0, 0, 256, 256}},
};

void BM_DrawView(benchmark::State& State)
{
    static TViewSetup setup;
    const TCase& c = Cases[State.range(0)];
    const bool halftone = Halftone;
    Halftone = true;
    for (auto _ : State) {
        setup.Stack->DrawView(setup.View, c.Dest.Left, c.Dest.Top, c.Dest.Width(), c.Dest.Height(), c.Src.Left,
                              c.Src.Top, c.Src.Width(), c.Src.Height(), 16, nullptr, c.Zoom, false);
        benchmark::DoNotOptimize(setup.View.GetScanLineReadOnly(0));
    }
    Halftone = halftone;
    State.SetLabel("zoom " + std::to_string(c.Zoom));
}
BENCHMARK(BM_DrawView)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DrawViewFloor_PlainStretch(benchmark::State& State)
{
    static TViewSetup setup;
    const TCase& c = Cases[State.range(0)];
    for (auto _ : State) {
        setup.Stack->Base->Surface->StretchToDIB(setup.View, c.Dest, c.Src);
        benchmark::DoNotOptimize(setup.View.GetScanLineReadOnly(0));
    }
    State.SetLabel("zoom " + std::to_string(c.Zoom));
}
BENCHMARK(BM_DrawViewFloor_PlainStretch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
