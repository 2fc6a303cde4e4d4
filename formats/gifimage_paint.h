// GIFImage painters: play a multi-frame GIF image onto a surface with the frames' delays,
// disposal methods and loop count, on a thread of their own or inside the starting call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "formats/gifimage.h"

namespace kv {

// Draw options of TGIFImage (bit numbers).
enum : uint16_t {
    goAsync = 1 << 0,            // painters run on their own thread
    goTransparent = 1 << 1,      // frames drawn through their masks
    goAnimate = 1 << 2,          // Draw animates multi-frame images
    goLoop = 1 << 3,             // the animation repeats
    goLoopContinously = 1 << 4,  // ... without end, whatever the loop count
    goValidateCanvas = 1 << 5,   // stop when the canvas goes (nothing to watch here)
    goDirectDraw = 1 << 6,       // Draw paints straight onto the target
    goClearOnLoop = 1 << 7,      // background restored when the animation starts again
    goTile = 1 << 8,             // frames tiled over the target
    goDither = 1 << 9,           // frames rendered dithered onto the 216-colour cube
    goAutoDither = 1 << 10,      // ... only on paletted displays
};

// Auto-reset wake-up event.
class TGIFWakeEvent {
public:
    void Set();
    // Waits up to Ms milliseconds (negative: without end); true when the event was set.
    bool WaitFor(int64_t Ms);

private:
    std::mutex lock_;
    std::condition_variable cond_;
    bool signalled_ = false;
};

// Time as the painters see it; tests replace it with a fake.
class TGIFClock {
public:
    virtual ~TGIFClock() = default;
    virtual int64_t Now() = 0;  // milliseconds
    // An asynchronous painter's wait: up to Ms (negative: until woken); true when woken.
    virtual bool Wait(TGIFWakeEvent& Event, int64_t Ms) = 0;
    // One slice of a synchronous painter's sleep.
    virtual void Sleep(int64_t Ms) = 0;
    virtual void Yield() {}
};
TGIFClock& SystemGIFClock();

class TGIFPainter {
public:
    // Timing: a delay unit lasts 12 ms; no delay or 0 means 10 units; at least 3 units;
    // a synchronous painter at most 1000; synchronous sleeps come in slices of 100 ms.
    static constexpr int UnitMs = 12;
    static constexpr int DefaultUnits = 10;
    static constexpr int MinimumUnits = 3;
    static constexpr int SyncMaximumUnits = 1000;
    static constexpr int SliceMs = 100;

    TGIFPainter(TGIFImage* Image, TDIBSurface& Canvas, const TRect& Target, uint16_t Options, TGIFPainter** Reference);
    ~TGIFPainter();
    TGIFPainter(const TGIFPainter&) = delete;
    TGIFPainter& operator=(const TGIFPainter&) = delete;

    // Starts an asynchronous painter's thread.
    void Launch();
    // Stops the painter; a waiting one wakes at once.
    void Halt();
    // Waits for the thread to end (nothing for a synchronous painter).
    void Join();
    void Execute();

    bool Terminated() const { return stopped_.load(); }
    bool Finished() const { return done_.load(); }
    bool GetStarted() const { return started_.load(); }
    bool IsAsync() const { return (options_ & goAsync) != 0; }
    int GetCurrentFrame() const { return currentFrame_; }
    void SetCurrentFrame(int Value) { currentFrame_ = Value; }
    TGIFImage* GetImage() const { return image_; }
    TDIBSurface* GetCanvas() const { return canvas_; }
    const TRect& GetRect() const { return rect_; }
    std::exception_ptr GetFailure() const { return failure_; }

    std::function<void(TGIFPainter*)> OnStartPaint, OnPaint, OnAfterPaint, OnLoop, OnEndPaint;

private:
    friend class TGIFImage;
    void Fire(const std::function<void(TGIFPainter*)>& Handler);
    // Runs Call on the owner's thread (asynchronous) or here.
    void Step(const std::function<void()>& Call);
    void WaitFrame(int64_t Units, int Speed);
    void PaintDirect(TGIFSubImage& Frame);
    void PaintBuffered(TGIFSubImage& Frame);
    void RestoreBackground(TDIBSurface& Buffer, TGIFSubImage& Frame);
    void DrawFrame(TDIBSurface& Target, const TRect& R, TGIFSubImage& Frame);
    std::unique_ptr<TDIBSurface> NewBuffer(bool CopyCanvas) const;
    void CopyToCanvas(const TDIBSurface& Buffer);
    void Detach();

    TGIFImage* image_;
    TDIBSurface* canvas_;
    TRect rect_;
    TGIFPainter** reference_;
    uint16_t options_;
    int currentFrame_ = -1;
    std::atomic<bool> started_{false};
    bool restart_ = true;
    int disposal_ = 0;
    int previousDisposal_ = 0;
    std::unique_ptr<TDIBSurface> background_;
    std::unique_ptr<TDIBSurface> backup_;
    std::unique_ptr<TDIBSurface> frameBuffer_;
    uint32_t backgroundPixel_ = 0;
    int speed_;
    std::unique_ptr<TGIFWakeEvent> event_;
    TGIFClock* clock_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> done_{false};
    std::exception_ptr failure_;
    std::thread thread_;
    // Timing of the previous wait, for the drift correction.
    int64_t mark_ = 0;
    int64_t planned_ = 0;
};

}  // namespace kv
