// The preview and the export of frames, on a document of 500 frames of 256 x 256 at 24 bits:
// - one preview step at 800 % in a 600 x 600 box in the main window offscreen, the frame
//   composed by its disposal and painted at once (goal: under 4 ms per frame), and the steps
//   the player takes while paused over half a second of the event loop (goal: none);
// - the wake-ups of the idle program over 10 s with a still image and the preview's box shown or
//   squeezed to no size, once the image shows or before (goal: none);
// - the export of every frame as its own PNG file, against writing each frame by the frame
//   writer alone, in one process, as `rastertool save` does (goal: within 1.2 times).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>

#include "bench/bench_fixtures.h"
#include "bench/bench_qtapp.h"
#include "commands/exportcmds.h"
#include "commands/qt/maincmds.h"
#include "commands/qt/previewqt.h"
#include "document/animeplay.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "formats/framefiles.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formmain.h"

using namespace kv;

namespace {

constexpr int Side = 256;
constexpr int FrameCount = 500;

// Every frame a photo of its own (a square moved along it), 40 ms each.
std::unique_ptr<TFrameList> MakeAnimation()
{
    auto d = std::make_unique<TFrameList>();
    TDIBSurface photo;
    kvbench::MakeTiledPhoto(photo, Side, 3, 10);
    for (int f = 0; f < FrameCount; ++f) {
        TFrame* frame = d->AddFrame(false);
        if (f == 0)
            frame->Layers->SetSize(Side, Side, 24);
        TDIBSurface& s = *frame->Layers->GetRealLayer(0)->GetSurface();
        s.AssignDIB(photo);
        const int x = f % (Side - 16);
        s.FillRect(TRect{x, x / 2, x + 16, x / 2 + 16}, uint32_t(0x010203 * f));
        frame->Layers->UpdateComposite();
        frame->Delay = 40;
    }
    return d;
}

struct PreviewFixture {
    TFormMain form;
    TFormEdit* edit = nullptr;
    PreviewFixture()
    {
        InstallMainCommands(form);
        form.resize(1280, 900);
        form.show();
        QDockWidget* d = form.ToolWindows[4];
        d->show();
        d->setFloating(true);
        d->resize(620, 640);
        QApplication::processEvents();
        edit = CreateEditWindow(form);
        edit->SetDocument(MakeAnimation());
        form.SetPreviewChild(nullptr);
        form.SetPreviewChild(edit);
        QApplication::processEvents();
        MainPreview->SetPreviewZoom(800);
        QApplication::processEvents();
    }
};

void BM_PreviewFrameAt800(benchmark::State& state)
{
    kvbench::ShellFolder();
    PreviewFixture fx;
    TAnimePlay& player = *fx.form.GetPreviewPlayer();
    int64_t frames = 0;
    for (auto _ : state) {
        player.Tick();
        MainPreview->AnimeBox->repaint();
        ++frames;
    }
    const TRect v = player.GetViewRect();
    state.counters["view_w"] = v.Width();
    state.counters["view_h"] = v.Height();
    state.counters["box_w"] = MainPreview->AnimeBox->width();
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_PreviewFrameAt800)->Unit(benchmark::kMillisecond)->Iterations(1000);

// The player's steps while paused: each one asks whether the window is hidden.
void BM_PreviewPausedWakeups(benchmark::State& state)
{
    kvbench::ShellFolder();
    PreviewFixture fx;
    TAnimePlay& player = *fx.form.GetPreviewPlayer();
    int64_t steps = 0;
    auto query = player.OnQueryHidden;
    player.OnQueryHidden = [&](TAnimePlay& P, bool& Hidden) {
        ++steps;
        query(P, Hidden);
    };
    player.SetPaused(true);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 10);  // the step that shows the frame
    steps = 0;
    for (auto _ : state) {
        QElapsedTimer w;
        w.start();
        while (w.elapsed() < 500)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    state.counters["steps_while_paused"] = double(steps);
    state.counters["sleeping"] = player.GetSleeping() ? 1 : 0;
    player.OnQueryHidden = query;
}
BENCHMARK(BM_PreviewPausedWakeups)->Unit(benchmark::kMillisecond)->Iterations(1);

// The idle program with one still image of 256 x 256 open and the preview window docked: its
// box shown (0), squeezed to no size once the image shows (1), or squeezed before the player's
// first step, a re-evaluation still pending (2). The event loop's wake-ups over 10 s (goal: none).
void BM_PreviewIdleWakeups(benchmark::State& state)
{
    kvbench::ShellFolder();
    TFormMain form;
    kvbench::ShowMainWindow(form, QSize(1280, 900));
    form.ToolWindows[size_t(TToolWindowId::Preview)]->show();
    TFormEdit* edit = CreateEditWindow(form);
    auto doc = std::make_unique<TFrameList>();
    doc->AddFrame(false)->Layers->SetSize(Side, Side, 24);
    edit->SetDocument(std::move(doc));
    form.SetPreviewChild(edit);
    TAnimeBox& box = *MainPreview->AnimeBox;
    auto squeeze = [&box] {
        box.setMinimumSize(0, 0);
        box.setFixedSize(0, 0);
    };
    if (state.range(0) == 2)
        squeeze();
    kvbench::RunIdle(1000);  // the set-up settles
    if (state.range(0) == 1) {
        squeeze();
        kvbench::RunIdle(1000);
    }
    kvbench::TIdleRun idle;
    for (auto _ : state)
        idle = kvbench::RunIdle(10000);
    state.counters["wakeups_10s"] = double(idle.Wakeups);
    state.counters["dispatcher_awake_10s"] = double(idle.DispatcherAwake);
    state.counters["cpu_ms_10s"] = idle.CpuMs;
    state.counters["box_w"] = box.width();
    state.counters["player_sleeping"] = form.GetPreviewPlayer()->GetSleeping() ? 1 : 0;
    kvbench::CloseImageWindow(edit);
}
BENCHMARK(BM_PreviewIdleWakeups)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

std::string OutFolder(const char* Name)
{
    const std::string f = kvbench::ShellFolder() + Name + "/";
    std::filesystem::remove_all(f);
    std::filesystem::create_directories(f);
    return f;
}

void BM_ExportFramesPng(benchmark::State& state)
{
    auto doc = MakeAnimation();
    TFrameExportArgs a;
    a.Folder = OutFolder("export");
    a.Prefix = "f";
    a.Ext = ".png";
    a.Digits = 3;
    a.Save = ExportSaveArgs(*doc, a.Ext);
    for (auto _ : state) {
        const TFrameExportResult r = ExportFrameFiles(*doc, a);
        if (!r.Error.empty())
            state.SkipWithError(r.Error.c_str());
    }
    state.counters["frames"] = FrameCount;
}
BENCHMARK(BM_ExportFramesPng)->Unit(benchmark::kMillisecond)->Iterations(3);

// What `rastertool save` does for one frame, for every frame in turn.
void BM_SaveEachFramePng(benchmark::State& state)
{
    auto doc = MakeAnimation();
    const std::string folder = OutFolder("save");
    TFrameSaveArgs a;
    a.BackgroundColor = doc->BGColor;
    for (auto _ : state)
        for (int i = 0; i < FrameCount; ++i) {
            int index = 0;
            SaveToImageFile(*doc->GetFrame(i), folder + Format("f%.3d.png", i + 1), "png", a, index);
        }
    state.counters["frames"] = FrameCount;
}
BENCHMARK(BM_SaveEachFramePng)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
