// The timer of a live preview dialog: a 100 ms timer on the main thread that runs a requested
// preview when the throttle (commands/livepreview.h) says it is due, and tells the throttle
// what the preview cost.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "commands/livepreview.h"

namespace kv {

class TPreviewTimer : public QObject {
    Q_OBJECT
public:
    // Run makes the preview; Enabled (empty: always) is the dialog's Preview switch.
    TPreviewTimer(QObject* Parent, std::function<void()> Run, std::function<bool()> Enabled = {});
    // A change: the preview is due at the next tick.
    void Request() { throttle_.Request(); }
    // The dialog closes: nothing pending, the timer stopped.
    void Stop();
    // One tick, as the timer gives it (the tests call it directly).
    void Tick();
    const TPreviewThrottle& GetThrottle() const { return throttle_; }
    QTimer* GetTimer() { return &timer_; }

private:
    QTimer timer_;
    TPreviewThrottle throttle_;
    std::function<void()> run_;
    std::function<bool()> enabled_;
};

}  // namespace kv
