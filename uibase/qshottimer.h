// The preview player's single-shot timer on the Qt event loop.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include "platform/shottimer.h"

namespace kv {

// Runs one timeout at a time on the Qt event loop: Arm starts or restarts the wait, and its expiry
// calls OnTimer if set.
class TQtShotTimer : public TShotTimer {
public:
    TQtShotTimer();
    // The cast wraps to 0 after 2^32 ms, about 49.7 days.
    uint32_t Now() const override { return uint32_t(clock_.elapsed()); }
    void Arm(int Milliseconds) override { timer_.start(Milliseconds < 0 ? 0 : Milliseconds); }
    void Disarm() override { timer_.stop(); }
    bool Armed() const override { return timer_.isActive(); }
    void SetPrecise(bool Value) override { timer_.setTimerType(Value ? Qt::PreciseTimer : Qt::CoarseTimer); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
};

}  // namespace kv
