// The main window's own costs: one context refresh over all 242 actions (goal well under 1 ms),
// creating the main window (start-up without the process), and a second start's hand-over of
// two files through the instance socket until the running window has taken them (goal under
// 300 ms). Offscreen; the start of the whole program beside its peers is bench/startup.sh.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QSignalSpy>

#include "bench/bench_qtapp.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "shell/qt/instanceserver.h"
#include "shell/startup.h"

using namespace kv;

namespace {

using kvbench::ShellFolder;

void BM_ContextRefreshAllActions(benchmark::State& state)
{
    ShellFolder();
    TFormMain form;
    form.show();
    for (auto _ : state)
        form.UpdateActions();
    benchmark::DoNotOptimize(form.Context.NotSpline);
    state.SetItemsProcessed(state.iterations() * int64_t(form.Actions.size()));
}
BENCHMARK(BM_ContextRefreshAllActions)->Unit(benchmark::kMicrosecond);

void BM_CreateMainWindow(benchmark::State& state)
{
    ShellFolder();
    for (auto _ : state) {
        auto form = std::make_unique<TFormMain>();
        form->show();
        QApplication::processEvents();
        state.PauseTiming();
        form->StartupDone = false;  // nothing written: each round starts alike
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateMainWindow)->Unit(benchmark::kMillisecond);

void BM_HandOverTwoFiles(benchmark::State& state)
{
    const std::string& folder = ShellFolder();
    const std::string a = folder + "a.png", b = folder + "b.png";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    TFormMain form;
    form.show();
    TInstanceServer server;
    const std::string socket = folder + "bench.sock";
    server.Listen(QString::fromStdString(socket));
    QObject::connect(&server, &TInstanceServer::filesReceived, &form, &TFormMain::ReceiveFiles);
    std::vector<std::string> dropped;
    const std::string text = BuildHandOverText({a, b}, dropped);
    for (auto _ : state) {
        QSignalSpy opened(&form, &TFormMain::documentRequested);
        std::thread sender([&] { SendHandOver(socket, text, HandOverTimeoutMs); });
        while (opened.count() < 2)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        sender.join();
    }
    form.StartupDone = false;
}
BENCHMARK(BM_HandOverTwoFiles)->Unit(benchmark::kMicrosecond);

}  // namespace
