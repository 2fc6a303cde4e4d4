// A single-shot timer with a millisecond clock, the one the preview player keeps time with.
// The desktop timer comes from the Qt side; tests drive a fake one by hand.
#pragma once

#include <cstdint>
#include <functional>

namespace kv {

class TShotTimer {
public:
    virtual ~TShotTimer() = default;
    // Milliseconds of a clock that only moves forward (wrapping as 32 bits).
    virtual uint32_t Now() const = 0;
    // Fires OnTimer once after Milliseconds (0: as soon as the event loop runs); an armed
    // shot is replaced.
    virtual void Arm(int Milliseconds) = 0;
    virtual void Disarm() = 0;
    virtual bool Armed() const = 0;
    // Precise timing (millisecond accuracy) or coarse timing that saves wake-ups.
    virtual void SetPrecise(bool Value) { (void)Value; }

    std::function<void()> OnTimer;
};

}  // namespace kv
