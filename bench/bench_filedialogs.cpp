// The file dialogs: the open dialog's preview of a 4096 x 4096 PNG (how long a selection change
// holds the window, and how long until the preview is shown, against decoding the PNG alone),
// and the JPEG dialog's update after a quality change on 2048 x 2048 against the encoding alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <thread>

#include "bench/bench_fixtures.h"
#include "bench/bench_qtapp.h"
#include "formats/dialogs/jpgs.h"
#include "formats/dialogs/openvasks.h"
#include "formats/filefilters.h"
#include "formats/gldpng.h"
#include "formats/jpeg.h"
#include "formats/surfacefile.h"

using namespace kv;

namespace {

void EnsureApplication() { kvbench::ShellFolder(); }

// The 4096 x 4096 photo-like PNG, written once.
const std::string& BigPng()
{
    static kvbench::TTempFile file("preview", ".png");
    static const bool made = [] {
        TDIBSurface s;
        s.SetAllowSwap(false);
        kvbench::MakeTiledPhoto(s, 4096, 7, 12);
        TGLDPNG png;
        std::unique_ptr<TDIB> alpha = AssignToPNG(s, png, NoPixelValue, nullptr, -1);
        png.SaveToFile(file.Path);
        return true;
    }();
    (void)made;
    return file.Path;
}

template <class F>
void Until(F Done)
{
    while (!Done()) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Decoding the PNG alone, as the preview's reader does it.
void BM_PreviewPngDecodeAlone(benchmark::State& State)
{
    const std::string& file = BigPng();
    for (auto _ : State) {
        TGLDPNG png;
        png.LoadFromFile(file);
        TDIBSurface s;
        s.SetAllowSwap(false);
        AssignFromPNG(s, png);
        benchmark::DoNotOptimize(s.Width);
    }
}
BENCHMARK(BM_PreviewPngDecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// A selection change of the open dialog: with AnswerOnly the time SelectionChange itself holds
// the window, else the time until the preview and its information are shown.
void RunPreview(benchmark::State& State, bool AnswerOnly)
{
    EnsureApplication();
    const std::string& file = BigPng();
    TOpenVaskDialog dialog(nullptr, TVaskFileFilterList().GetOpenFilter());
    const QString path = QString::fromStdString(file);
    for (auto _ : State) {
        dialog.SelectionChange(path);
        if (AnswerOnly)
            State.PauseTiming();
        Until([&] { return !dialog.IsPreviewBusy(); });
        if (AnswerOnly)
            State.ResumeTiming();
        if (dialog.GetPreview().State != TPreviewState::Shown)
            State.SkipWithError("no preview");
    }
}

void BM_PreviewSelectionAnswer(benchmark::State& State) { RunPreview(State, true); }
BENCHMARK(BM_PreviewSelectionAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewShown(benchmark::State& State) { RunPreview(State, false); }
BENCHMARK(BM_PreviewShown)->Unit(benchmark::kMillisecond)->UseRealTime();

TDIBSurface& JpegImage()
{
    static TDIBSurface* s = [] {
        auto* t = new TDIBSurface;  // kept to the end of the process
        t->SetAllowSwap(false);
        kvbench::MakeTiledPhoto(*t, 2048, 11, 12);
        return t;
    }();
    return *s;
}

// Encoding 2048 x 2048 at one quality, alone.
void BM_JpegEncodeAlone(benchmark::State& State)
{
    const TDIBSurface& image = JpegImage();
    int q = 60;
    for (auto _ : State) {
        TMemoryStream m;
        WriteJpeg(image, m, q, false);
        benchmark::DoNotOptimize(m.Size());
        q = q == 60 ? 61 : 60;
    }
}
BENCHMARK(BM_JpegEncodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dialog from a quality change until the new size and picture are shown; the counter
// "debounce_ms" is the wait after a change that the total includes.
void BM_JpegDialogUpdate(benchmark::State& State)
{
    EnsureApplication();
    TFormJpeg form;
    form.SetImage(&JpegImage());
    Until([&] { return !form.IsEncoding(); });
    int q = 60;
    for (auto _ : State) {
        form.SetQuality(q);
        Until([&] { return !form.IsEncoding(); });
        q = q == 60 ? 61 : 60;
    }
    State.counters["debounce_ms"] = TFormJpeg::DebounceMs;
}
BENCHMARK(BM_JpegDialogUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
