// The live preview's timer.
#include "commands/qt/livepreviewqt.h"

#include <chrono>

#include "commands/qt/guarded.h"

namespace kv {

// Polls a throttle on a repeating timer, runs the preview callback when the throttle finds it due,
// and hands the measured run time in milliseconds back to the throttle.
TPreviewTimer::TPreviewTimer(QObject* Parent, std::function<void()> Run, std::function<bool()> Enabled)
    : QObject(Parent), run_(std::move(Run)), enabled_(std::move(Enabled))
{
    timer_.setInterval(TPreviewThrottle::Interval);
    connect(&timer_, &QTimer::timeout, this, &TPreviewTimer::Tick);
    timer_.start();
}

void TPreviewTimer::Stop()
{
    throttle_.Stop();
    timer_.stop();
}

void TPreviewTimer::Tick()
{
    // The throttle is ticked even when the switch is off; an empty Enabled counts as on.
    if (!throttle_.Tick(!enabled_ || enabled_()))
        return;
    const auto start = std::chrono::steady_clock::now();
    if (run_)
        Guarded([&] { run_(); });
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    throttle_.Ran(took.count());
}

}  // namespace kv
