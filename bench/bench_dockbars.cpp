// The bars' watching while the program is idle: how often the event loop wakes up and how much
// processor time goes by in 10 s, with auto-hide on and the palette window collapsed (goal: no
// more than the 20 ms watch, about 500 wake-ups) and with auto-hide off (goal: none). And the
// stored layout restored at start-up, with the auto-hide places taken from it (goal: under
// 10 ms). Offscreen; the cursor stays away from the bars.
#include <benchmark/benchmark.h>

#include <memory>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDockWidget>
#include <QEventLoop>
#include <QTimer>

#include "bench/bench_qtapp.h"
#include "services/kvsettings.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formmain.h"

using namespace kv;

namespace {

using kvbench::ShellFolder;

// A main window with the palette window floating.
std::unique_ptr<TFormMain> FloatingPalette()
{
    ShellFolder();
    ResetSettings();
    auto form = std::make_unique<TFormMain>();
    form->show();
    QDockWidget* palette = form->ToolWindows[size_t(TToolWindowId::Palette)];
    palette->setFloating(true);
    palette->move(300, 200);
    QApplication::processEvents();
    GetDockBars(*form).CursorPos = [] { return QPoint(5000, 5000); };
    return form;
}

void BM_IdleWakeups(benchmark::State& state)
{
    const bool autoHide = state.range(0) != 0;
    auto form = FloatingPalette();
    TDockBars& bars = GetDockBars(*form);
    if (autoHide)
        bars.ToggleAutoHide(bars.BarToIndex(form->ToolWindows[size_t(TToolWindowId::Palette)]));
    // Let the set-up settle first: floating the palette leaves deferred deletes and layout
    // animations behind that are not the idle program's.
    {
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    kvbench::TIdleRun idle;
    int64_t polls = 0;
    for (auto _ : state) {
        const int64_t before = bars.Wakeups;
        idle = kvbench::RunIdle(10000);
        polls = bars.Wakeups - before;
    }
    state.counters["dispatcher_awake_10s"] = double(idle.DispatcherAwake);
    state.counters["wakeups_10s"] = double(idle.Wakeups);
    state.counters["bar_polls_10s"] = double(polls);
    state.counters["cpu_ms_10s"] = idle.CpuMs;
    state.counters["collapsed"] = bars.IsCollapsed(4) ? 1 : 0;
    form->StartupDone = false;
}
BENCHMARK(BM_IdleWakeups)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RestoreStoredLayout(benchmark::State& state)
{
    QByteArray stored;
    {
        auto form = FloatingPalette();
        form->ToolWindows[size_t(TToolWindowId::History)]->show();
        form->ToolWindows[size_t(TToolWindowId::Layer)]->setFloating(true);
        QApplication::processEvents();
        stored = form->saveState();
        form->StartupDone = false;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ResetSettings();
        auto form = std::make_unique<TFormMain>();
        state.ResumeTiming();
        form->restoreState(stored);
        GetDockBars(*form).InitAutoHidePlaces();
        state.PauseTiming();
        form->StartupDone = false;
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreStoredLayout)->Unit(benchmark::kMillisecond);

}  // namespace
