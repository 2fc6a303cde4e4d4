// Sprite detection on a 4096 x 4096 sheet of about 10,000 sprites at merge distances 1 and 20,
// beside ImageMagick's 8-connected components of the same mask in this process, and the
// extraction window's longest pause of its event loop while it detects and lists them, with
// what each of its slices and each paint costs.
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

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

// The sheet as an 8-bit bitmap file in the benchmarks' folder (set up again for each benchmark),
// written once.
std::string SheetFile()
{
    const std::string folder = kvbench::ShellFolder();
    static const bool written = [&] {
        TDIBSurface s;
        s.SetSize(Side, Side, 8);
        for (int y = 0; y < Side; ++y)
            std::copy_n(Sheet().Data.data() + size_t(y) * Side, Side, s.GetScanLine(y));
        s.SaveToFile(folder + "sheet.bmp");
        return true;
    }();
    (void)written;
    return folder + "sheet.bmp";
}

// The window: the longest time its event loop did not turn (a 1 ms timer's gaps) from the start
// of a detection until its sprites are listed, and that listing alone.
void BM_ExtractWindowLongestPause(benchmark::State& State)
{
    const std::string file = SheetFile();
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

// What the main thread does while the window detects and lists the sheet's sprites: every event
// delivered (its receiver's class and its type), timed from its start to the next event's start,
// so that each slice of the window's work, each paint and each flush to the screen has its cost.
// The pauses are the gaps between the ticks of a 1 ms timer; the longest are printed with the
// events in them, and the costs are summed by receiver and event.
class TEventTrace : public QObject {
public:
    struct TEvent {
        qint64 Start;
        const QObject* Receiver;
        const char* Class;
        QString Name;
        int Type;
    };
    explicit TEventTrace(const QObject* Tick) : tick_(Tick)
    {
        events_.reserve(1 << 20);
        clock_.start();
        qApp->installEventFilter(this);
    }
    ~TEventTrace() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* Object, QEvent* Event) override
    {
        events_.push_back(TEvent{clock_.nsecsElapsed(), Object, Object->metaObject()->className(), Object->objectName() +
                                     (Object->parent() ? "<" + Object->parent()->objectName() : QString()),
                                 int(Event->type())});
        return false;
    }
    // Prints the Count longest pauses and the sums; gives the longest pause in ms.
    double Report(size_t Count)
    {
        const qint64 end = clock_.nsecsElapsed();
        auto cost = [&](size_t I) { return ((I + 1 < events_.size() ? events_[I + 1].Start : end) - events_[I].Start) / 1e6; };
        std::vector<size_t> ticks;
        for (size_t i = 0; i < events_.size(); ++i)
            if (events_[i].Receiver == tick_ && events_[i].Type == QEvent::Timer)
                ticks.push_back(i);
        std::vector<std::pair<double, size_t>> gaps;
        for (size_t k = 1; k < ticks.size(); ++k)
            gaps.emplace_back((events_[ticks[k]].Start - events_[ticks[k - 1]].Start) / 1e6, k);
        std::sort(gaps.begin(), gaps.end(), std::greater<>());
        for (size_t g = 0; g < std::min(Count, gaps.size()); ++g) {
            std::fprintf(stderr, "pause of %.2f ms at %.0f ms:", gaps[g].first,
                         events_[ticks[gaps[g].second - 1]].Start / 1e6);
            for (size_t i = ticks[gaps[g].second - 1]; i < ticks[gaps[g].second]; ++i)
                if (cost(i) >= 0.3)
                    std::fprintf(stderr, " %s%s%s/%d %.2f", events_[i].Class, events_[i].Name.isEmpty() ? "" : ":",
                                 qPrintable(events_[i].Name), events_[i].Type, cost(i));
            std::fprintf(stderr, "\n");
        }
        std::map<std::pair<std::string, int>, std::tuple<int, double, double>> kinds;
        for (size_t i = 0; i < events_.size(); ++i) {
            auto& [n, total, longest] = kinds[{events_[i].Class, events_[i].Type}];
            ++n;
            total += cost(i);
            longest = std::max(longest, cost(i));
        }
        std::fprintf(stderr, "%zu ticks; by receiver and event: count, total ms, longest ms\n", ticks.size());
        for (const auto& [key, v] : kinds)
            if (std::get<1>(v) > 2 && key.second != QEvent::Timer)
                std::fprintf(stderr, "  %-28s %4d %7d %8.2f %6.2f\n", key.first.c_str(), key.second, std::get<0>(v),
                             std::get<1>(v), std::get<2>(v));
        return gaps.empty() ? 0 : gaps.front().first;
    }

private:
    const QObject* tick_;
    QElapsedTimer clock_;
    std::vector<TEvent> events_;
};

// The window shown (range 1: its paints and the flushes of its backing store count) or not.
void BM_ExtractWindowPauses(benchmark::State& State)
{
    const std::string file = SheetFile();
    TFormMain form;
    double longest = 0;
    for (auto _ : State) {
        auto* w = new TFormExtractSprites(form);
        if (State.range(0))
            w->show();
        w->LoadSource(file);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        QEventLoop loop;
        QObject::connect(w, &TFormExtractSprites::DetectionDone, &loop, &QEventLoop::quit);
        QTimer tick;
        tick.setInterval(1);
        TEventTrace trace(&tick);
        tick.start();
        w->Detect();
        loop.exec();
        // What follows the end: the finished list and preview painted.
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        tick.stop();
        longest = trace.Report(6);
        delete w;
    }
    State.counters["longest_pause_ms"] = longest;
}
BENCHMARK(BM_ExtractWindowPauses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
