// Sprite detection on a 4096 x 4096 sheet of about 10,000 sprites at merge distances 1 and 20,
// beside ImageMagick's 8-connected components of the same mask in this process, and the
// extraction window's longest pause of its event loop while it detects and lists them.
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <random>

#include "bench/bench_qtapp.h"
#include "commands/qt/sprextractsqt.h"
#include "commands/sprextracts.h"
#include "shell/qt/formmain.h"

namespace {

using namespace kv;

constexpr int Side = 4096;
constexpr int Cell = 40;  // 102 x 102 cells, a blob in all but the last row and column: 10,201

// Blobs of random size and shape, one per cell, with a few holes: 1 = sprite, 0 = background.
const TSpriteSheet& Sheet()
{
    static const TSpriteSheet sheet = [] {
        TSpriteSheet s;
        s.Width = s.Height = Side;
        s.Bytes = 1;
        s.Data.assign(size_t(Side) * Side, 0);
        std::mt19937 rng(4096);
        for (int cy = 0; cy + Cell <= Side; cy += Cell)
            for (int cx = 0; cx + Cell <= Side; cx += Cell) {
                const int rx = 4 + int(rng() % 14), ry = 4 + int(rng() % 14);
                const int mx = cx + Cell / 2, my = cy + Cell / 2;
                for (int y = -ry; y <= ry; ++y)
                    for (int x = -rx; x <= rx; ++x)
                        if (x * x * ry * ry + y * y * rx * rx <= rx * rx * ry * ry && rng() % 23 != 0)
                            s.Data[size_t(my + y) * Side + (mx + x)] = 1;
            }
        return s;
    }();
    return sheet;
}

void BM_DetectSprites(benchmark::State& State)
{
    const TSpriteSheet& sheet = Sheet();
    TSpriteDetectArgs a;
    a.Key.Value = 0;
    a.Distance = int(State.range(0));
    a.WantPixels = State.range(1) != 0;
    int found = 0;
    for (auto _ : State) {
        found = 0;
        DetectSprites(sheet, a, [&](int, const TRect&, const TSpriteImage*) { ++found; });
    }
    State.counters["sprites"] = found;
    State.SetLabel(a.WantPixels ? "with pixels" : "rectangles");
}
BENCHMARK(BM_DetectSprites)->Args({1, 0})->Args({1, 1})->Args({20, 0})->Args({20, 1})->Unit(benchmark::kMillisecond);

// The peer: the same mask as a grey image, 8-connected components, one thread.
void BM_DetectSpritesImageMagick(benchmark::State& State)
{
    Magick::InitializeMagick(nullptr);
    Magick::ResourceLimits::thread(1);
    std::vector<uint8_t> grey(Sheet().Data.size());
    std::transform(Sheet().Data.begin(), Sheet().Data.end(), grey.begin(), [](uint8_t V) { return uint8_t(V * 255); });
    const Magick::Image source(Side, Side, "I", Magick::CharPixel, grey.data());
    for (auto _ : State) {
        Magick::Image image(source);
        image.connectedComponents(8);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DetectSpritesImageMagick)->Unit(benchmark::kMillisecond)->Iterations(3);

// The window: the longest time its event loop did not turn (a 1 ms timer's gaps) from the start
// of a detection until its sprites are listed, and that listing alone.
void BM_ExtractWindowLongestPause(benchmark::State& State)
{
    const std::string folder = kvbench::ShellFolder();
    const std::string file = folder + "sheet.bmp";
    {
        TDIBSurface s;
        s.SetSize(Side, Side, 8);
        for (int y = 0; y < Side; ++y)
            std::copy_n(Sheet().Data.data() + size_t(y) * Side, Side, s.GetScanLine(y));
        s.SaveToFile(file);
    }
    TFormMain form;
    double longest = 0, listing = 0;
    for (auto _ : State) {
        auto* w = new TFormExtractSprites(form);
        w->LoadSource(file);
        QElapsedTimer clock;
        QTimer tick;
        tick.setInterval(1);
        qint64 last = 0;
        longest = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, (now - last) / 1e6);
            last = now;
        });
        QEventLoop loop;
        QObject::connect(w, &TFormExtractSprites::DetectionDone, &loop, &QEventLoop::quit);
        clock.start();
        tick.start();
        w->Detect();
        loop.exec();
        listing = (clock.nsecsElapsed() - last) / 1e6;
        tick.stop();
        delete w;
    }
    State.counters["longest_pause_ms"] = longest;
    State.counters["listing_ms"] = listing;
}
BENCHMARK(BM_ExtractWindowLongestPause)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
