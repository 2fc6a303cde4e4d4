// Combine Visible of 64 layers of 1024 x 1024 at 32 bits (24 bits with an alpha plane each),
// beside the layer stack's own composite of the same layers; and File > New of an 8192 x 8192
// 32-bit image until its window has shown it.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>

#include "bench/bench_qtapp.h"
#include "commands/combinelayers.h"
#include "commands/qt/filecmdsqt.h"
#include "commands/qt/maincmds.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "shell/qt/formmain.h"

using namespace kv;

namespace {

constexpr int Side = 1024;
constexpr int Layers = 64;

// One frame of 64 layers, each a band of its own colour with its alpha plane half opaque.
void MakeStack(TFrameList& D)
{
    TFastLayerList& s = *D.AddFrame(false)->Layers;
    s.SetSize(Side, Side, 24);
    while (s.GetRealCount() < Layers)
        s.AddLayer(true, false);
    for (int n = 0; n < Layers; ++n) {
        TCustomLayer& l = *s.GetRealLayer(n);
        TDIBSurface& p = *l.GetSurface();
        p.SetAllowSwap(false);
        p.FillRect(TRect{0, 0, Side, Side}, 0x030507u * uint32_t(n + 1));
        p.CreateAlphaPlane();
        p.GetAlphaPlane()->FillRect(TRect{0, 0, Side, Side}, 0);
        p.GetAlphaPlane()->FillRect(TRect{0, n * 16, Side, n * 16 + 512}, 255);
        l.SetAlphaOn(true);
    }
    s.UpdateComposite();
}

void BM_CombineVisible64Layers1024(benchmark::State& State)
{
    // The deleted originals go to the undo step's file in a work folder of the run.
    WorkDir = kvbench::ShellFolder() + "work/";
    for (auto _ : State) {
        State.PauseTiming();
        auto d = std::make_unique<TFrameList>();
        MakeStack(*d);
        // A stack changed since its composite was made composes it for the result.
        d->GetFrame(0)->Layers->Dirty = State.range(1) != 0;
        State.ResumeTiming();
        benchmark::DoNotOptimize(CombineLayers(*d, 0, Layers - 1, {0}, false, TCombineOptions{State.range(0) != 0, false}));
        State.PauseTiming();
        // The document goes with its history, which holds the deleted originals, untimed.
        d.reset();
        State.ResumeTiming();
    }
}
// delete 1: the originals deleted (kept in the step); 0: kept. dirty 1: the stack changed since
// its composite was made; 0: the composite is current, as the window shows it. A fixed count:
// the stack made between runs takes far longer than the command.
BENCHMARK(BM_CombineVisible64Layers1024)
    ->ArgNames({"delete", "dirty"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

// The floor: the stack composes the same 64 layers once.
void BM_Composite64Layers1024(benchmark::State& State)
{
    TFrameList d;
    MakeStack(d);
    TFastLayerList& s = *d.GetFrame(0)->Layers;
    for (auto _ : State) {
        s.Dirty = true;
        s.UpdateComposite();
        benchmark::DoNotOptimize(s.GetBaseSurface()->Width);
    }
}
BENCHMARK(BM_Composite64Layers1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NewImage8192At32BitsShown(benchmark::State& State)
{
    kvbench::ShellFolder();
    TFormMain form;
    kvbench::ShowMainWindow(form, QSize(1280, 900));
    for (auto _ : State) {
        if (!NewImageWindow(form, 8192, 8192, 32)) {
            State.SkipWithError("the image was not made");
            break;
        }
        QApplication::processEvents();
        kvbench::CloseImageWindowsUntimed(State, form);
    }
}
BENCHMARK(BM_NewImage8192At32BitsShown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
