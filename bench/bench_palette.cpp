// Palette commands and colour bars: Remove Unused Colors and Unite Duplicate Colors on a
// shared palette of 64 frames x 3 layers of 512 x 512 at 8 bits (the change itself, without
// the step's copy of the document; goal: one pass over the pixels, under 100 ms), Remove
// Unused Colors also where every index moves (entry 0 unused), and an HSL
// panel's hue bar dragged (goal: under 2 ms a move, the bars' gradients repainted and the
// panel painted at once).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>

#include <QApplication>
#include <QMouseEvent>

#include "bench/bench_qtapp.h"
#include "commands/palettecmds.h"
#include "document/cgs.h"
#include "editor/qt/hslbars.h"
#include "services/kvmodules.h"

using namespace kv;

namespace {

constexpr int Side = 512;
constexpr int FrameCount = 64;
constexpr int LayersPerFrame = 3;

// Pixels of seeded values From .. From + 199 (the entries after them unused, and those before
// them too when From is not 0; 0 .. 9 repeat 10 .. 19).
std::unique_ptr<TFrameList> MakeDocument(int From)
{
    auto d = std::make_unique<TFrameList>();
    d->SyncPal = true;
    d->AddFrame(false)->Layers->SetSize(Side, Side, 8);
    for (int f = 1; f < FrameCount; ++f)
        d->AddFrame(false);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(From, From + 199);
    for (int f = 0; f < FrameCount; ++f) {
        TFastLayerList& s = *d->GetFrame(f)->Layers;
        TDIBSurface& base = *s.Base->Surface;
        for (int i = 0; i < 256; ++i)
            base.ColorTable[size_t(i)] = TRGBQuad{uint8_t((i % 10 + 10 * (i >= 20)) * 13), uint8_t(i / 10 * 7), 50, 0};
        base.ApplyColorTable();
        while (s.GetRealCount() < LayersPerFrame)
            s.AddLayer(true, false);
        s.SyncLayerPalettes();
        for (int l = 0; l < LayersPerFrame; ++l) {
            TDIBSurface& p = *s.GetRealLayer(l)->GetSurface();
            for (int y = 0; y < Side; ++y) {
                uint8_t* row = p.GetScanLine(y);
                for (int x = 0; x < Side; ++x)
                    row[x] = uint8_t(value(rng));
            }
        }
    }
    return d;
}

// The step run again and again on the same document; with From not 0 its first run moves
// every index, and each run is undone (untimed) so that the next moves them again.
template <class Step>
void RunStep(benchmark::State& State, int From = 0)
{
    // The step keeps the document in a file of a private work folder.
    const std::string saved = WorkDir;
    std::string folder = (std::filesystem::temp_directory_path() / "korvelle-palette-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        State.SkipWithError("no work folder");
        return;
    }
    WorkDir = folder + "/";
    std::unique_ptr<TFrameList> d = MakeDocument(From);
    Step step(d.get(), *d->GetFrame(0), TColor(0), true);
    for (auto _ : State) {
        step.Redo();
        if (From != 0) {
            State.PauseTiming();
            step.Undo();
            State.ResumeTiming();
        }
    }
    State.counters["Mpixels"] = double(Side) * Side * FrameCount * LayersPerFrame / 1e6;
    d.reset();
    WorkDir = saved;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

void BM_RemoveUnusedColors(benchmark::State& State) { RunStep<TRemoveUnusedColorUndo>(State); }
void BM_RemoveUnusedColorsMovingEveryIndex(benchmark::State& State) { RunStep<TRemoveUnusedColorUndo>(State, 1); }
void BM_UniteDuplicateColors(benchmark::State& State) { RunStep<TUniteDuplicateColorUndo>(State); }

void BM_ColourBarDrag(benchmark::State& State)
{
    kvbench::ShellFolder();
    TMvColorPanel panel(TPanelKind::Hsl);
    panel.resize(240, panel.sizeHint().height());
    panel.SetColor(TColor(0x3080C0));
    panel.show();
    QApplication::processEvents();
    TMvHslBar* hue = panel.Bars[0];
    const int y = hue->height() / 2;
    const int left = hue->Layout().GradientBox.Left + 4, width = hue->Layout().ImageWidth;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(left, y), hue->mapToGlobal(QPointF(left, y)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(hue, &press);
    int step = 0;
    for (auto _ : State) {
        const int x = left + (step++ * 7) % width;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), hue->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(hue, &move);
        panel.repaint();
    }
}

}  // namespace

BENCHMARK(BM_RemoveUnusedColors)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RemoveUnusedColorsMovingEveryIndex)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_UniteDuplicateColors)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ColourBarDrag)->Unit(benchmark::kMicrosecond)->Iterations(500);
