// GIFImage painters: the playing loop, its timing and the drawing of frames with their
// disposal methods onto the canvas through a backup buffer.
#include "formats/gifimage_paint.h"
#include "formats/gifimage_private.h"

#include <algorithm>
#include <chrono>

namespace kv {

// ---------------------------------------------------------------------------
// Events and clocks.

void TGIFWakeEvent::Set()
{
    {
        // The flag changes under the mutex, so a waiter cannot miss it between testing the flag
        // and going to sleep.
        std::lock_guard<std::mutex> lock(lock_);
        signalled_ = true;
    }
    cond_.notify_all();
}

// Waits up to Ms milliseconds, or without limit when Ms is negative; true means signalled, false
// means timed out. The signal is used up on return, so a Set made before the wait ends the next
// wait at once, and only that one.
bool TGIFWakeEvent::WaitFor(int64_t Ms)
{
    std::unique_lock<std::mutex> lock(lock_);
    if (Ms < 0)
        cond_.wait(lock, [&] { return signalled_; });
    else
        cond_.wait_for(lock, std::chrono::milliseconds(Ms), [&] { return signalled_; });
    const bool woken = signalled_;
    signalled_ = false;
    return woken;
}

namespace {

class TSystemGIFClock : public TGIFClock {
public:
    int64_t Now() override
    {
        // The steady clock does not jump when the system time is changed, so frame delays keep
        // their length.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool Wait(TGIFWakeEvent& Event, int64_t Ms) override { return Event.WaitFor(Ms); }
    void Sleep(int64_t Ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }
    void Yield() override { std::this_thread::yield(); }
};

}  // namespace

TGIFClock& SystemGIFClock()
{
    static TSystemGIFClock clock;
    return clock;
}

// ---------------------------------------------------------------------------
// The painter.

TGIFPainter::TGIFPainter(TGIFImage* Image, TDIBSurface& Canvas, const TRect& Target, uint16_t Options,
                         TGIFPainter** Reference)
    : image_(Image), canvas_(&Canvas), rect_(Target), reference_(Reference), options_(Options),
      speed_(Image->AnimationSpeed), clock_(Image->Clock ? Image->Clock : &SystemGIFClock())
{
    // The handlers are copied, so assigning others to the image later does not affect a painter
    // that already exists.
    OnStartPaint = image_->OnStartPaint;
    OnPaint = image_->OnPaint;
    OnAfterPaint = image_->OnAfterPaint;
    OnLoop = image_->OnLoop;
    OnEndPaint = image_->OnEndPaint;
    // Without an event WaitFrame returns at once for an asynchronous painter, so a negative speed
    // plays without delays.
    if ((options_ & goAsync) && (options_ & goAnimate) && image_->Images.GetCount() > 1 && speed_ >= 0)
        event_ = std::make_unique<TGIFWakeEvent>();

    // Background: the image's drawing colour, the window colour, or the screen's own.
    uint32_t color;  // 0x00BBGGRR
    if (image_->DrawBackgroundColor != 0x1FFFFFFF)
        color = image_->DrawBackgroundColor & 0xFFFFFF;
    else if (image_->GlobalTable().GetCount() == 0)
        color = 0xFFFFFF;
    else
        color = image_->BackgroundColor();
    // Red is the low byte: 0x00112233 gives red 0x33, green 0x22 and blue 0x11. The pixel has to
    // be known before NewBuffer(false) below fills with it.
    backgroundPixel_ = canvas_->RGBToPixel(uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16));

    bool used[8] = {};
    for (int i = 0; i < image_->Images.GetCount(); ++i)
        if (const auto* gce = image_->Images.GetImage(i)->GetGraphicControl())
            used[gce->DisposalMethod()] = true;
    // Clearing at the start of a pass needs the same buffers as disposal method 2.
    if (options_ & goClearOnLoop)
        used[2] = true;
    // Keeps the canvas as it was before the first frame, to be put back where a transparent image
    // is cleared.
    if (used[2] && (options_ & goTransparent))
        background_ = NewBuffer(true);
    // backup_ collects the picture that later frames build on; frameBuffer_ is scratch space for
    // frames with method 3. When neither is needed backup_ stays null, and Execute draws straight
    // onto the canvas.
    if (used[2] || used[3]) {
        backup_ = NewBuffer(true);
        frameBuffer_ = NewBuffer(false);
    }
}

TGIFPainter::~TGIFPainter()
{
    // Halt comes first, since Join alone would wait until the animation ended by itself.
    Halt();
    Join();
}

std::unique_ptr<TDIBSurface> TGIFPainter::NewBuffer(bool CopyCanvas) const
{
    auto b = std::make_unique<TDIBSurface>();
    b->SetSize(rect_.Width(), rect_.Height(), canvas_->GetColorDepth());
    // Up to 8 bits a pixel is an index, so the buffer needs the canvas's colour table before
    // anything is drawn into it.
    if (canvas_->BitCount <= 8) {
        b->ColorTable = canvas_->ColorTable;
        b->ApplyColorTable();
    }
    if (CopyCanvas)
        b->DrawDIBRect(0, 0, *canvas_, rect_);
    else
        b->FillRect(kv::Rect(0, 0, b->Width, b->Height), backgroundPixel_);
    return b;
}

void TGIFPainter::Launch()
{
    if (IsAsync() && !thread_.joinable())
        thread_ = std::thread([this] { Execute(); });
}

void TGIFPainter::Halt()
{
    // Set before the event, so that a thread woken from its wait already sees the stop.
    stopped_ = true;
    if (event_)
        event_->Set();
}

void TGIFPainter::Join()
{
    // A thread cannot join itself, so a call from the painter's own thread returns without
    // waiting.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

// Runs a call that touches the image or the user's handlers: through Synchronize for an
// asynchronous painter, directly otherwise. The calls capture local variables by reference and
// their results are read straight afterwards, so an OnSynchronize hook must finish the call before
// it returns.
void TGIFPainter::Step(const std::function<void()>& Call)
{
    if (IsAsync() && image_)
        image_->Synchronize(Call);
    else
        Call();
}

void TGIFPainter::Fire(const std::function<void(TGIFPainter*)>& Handler)
{
    if (!Handler || Terminated())
        return;
    Step([&] {
        // Tested again because a stop can arrive while Step waits for its turn.
        if (!Terminated())
            Handler(this);
    });
}

void TGIFPainter::WaitFrame(int64_t Units, int Speed)
{
    const int64_t now = clock_->Now();
    // The time since the last mark beyond the planned wait is what drawing and rendering cost;
    // half of it is taken off this wait. With a nominal delay of 100 ms, 140 ms passed and 100
    // planned, the overrun is 40 and the wait 80 ms, or 40 ms at speed 200.
    const int64_t overrun = std::max<int64_t>(0, (now - mark_) - planned_);
    int64_t ms;
    // Kept apart from the division by Speed. An asynchronous painter at speed 0 waits until its
    // event is set, while a synchronous one holds each frame for 12 seconds.
    if (Speed <= 0)
        ms = IsAsync() ? -1 : 12000;
    else
        ms = (Units * UnitMs - overrun / 2) * 100 / Speed;
    mark_ = now;
    planned_ = std::max<int64_t>(ms, 0);
    if (IsAsync()) {
        if (Speed < 0 || !event_)
            return;
        if (ms > 0 || Speed == 0) {
            if (clock_->Wait(*event_, Speed == 0 ? -1 : ms)) {
                // Woken early: forget the drift.
                mark_ = clock_->Now();
                planned_ = 0;
            }
        }
        return;
    }
    // A synchronous painter sleeps in slices, so that a halt is noticed after one slice instead of
    // after the whole delay.
    int64_t left = std::max<int64_t>(ms, 1);
    while (left > 0 && !Terminated()) {
        const int64_t slice = std::min<int64_t>(left, SliceMs);
        clock_->Sleep(slice);
        left -= slice;
    }
}

// Runs on the painter's thread, or inside StartPainter when synchronous. The outer loop plays once
// per restart, the middle one makes a pass over the frames, and the inner one handles one frame:
// render, wait, OnPaint, draw, OnAfterPaint. Handlers run between the steps and may change the
// frame or stop the painter, so both are checked again after each.
void TGIFPainter::Execute()
{
    try {
        while (restart_ && !Terminated()) {
            restart_ = false;
            currentFrame_ = 0;
            Fire(OnStartPaint);
            started_ = false;
            // Passes still to play: one unless a loop extension says otherwise. Only positive
            // values are counted down, so a negative one never runs out.
            int64_t loops = 1;
            bool loopSeen = false;
            // The delay of the frame last drawn, waited out just before the next one replaces it.
            // Zero lets an asynchronous painter show its first frame at once.
            int64_t pending = IsAsync() ? 0 : 1;
            previousDisposal_ = 1;
            mark_ = clock_->Now();
            planned_ = 0;
            bool firstPass = true;
            while ((loops != 0 || (options_ & goLoopContinously)) && !Terminated() && !restart_) {
                if (!firstPass)
                    currentFrame_ = 0;
                firstPass = false;
                if (started_)
                    Fire(OnLoop);
                for (;;) {
                    if (Terminated() || restart_)
                        break;
                    bool ok = false;
                    Step([&] {
                        ok = image_ && currentFrame_ >= 0 && currentFrame_ < image_->Images.GetCount() &&
                             !image_->Images.GetImage(currentFrame_)->HasNoPixels();
                        // Rendering before the wait lets WaitFrame count its time as overrun, and
                        // the frame is ready when the wait ends.
                        if (ok && pending > 0)
                            image_->Images.GetImage(currentFrame_)->RenderedBitmap();
                    });
                    // Also the normal end of a pass, when currentFrame_ has reached the number of
                    // frames; a frame without pixels ends the pass as well.
                    if (!ok)
                        break;
                    if (pending > 0)
                        WaitFrame(pending, speed_);
                    else
                        clock_->Yield();
                    if (Terminated())
                        break;
                    Fire(OnPaint);
                    if (Terminated())
                        break;
                    bool drawn = false;
                    Step([&] {
                        if (!image_ || currentFrame_ < 0 || currentFrame_ >= image_->Images.GetCount())
                            return;
                        TGIFSubImage& frame = *image_->Images.GetImage(currentFrame_);
                        const TGIFGraphicControlExtension* gce = frame.GetGraphicControl();
                        disposal_ = gce ? gce->DisposalMethod() : 1;
                        if (!loopSeen)
                            for (int e = 0; e < frame.Extensions.GetCount(); ++e)
                                if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(frame.Extensions.GetExtension(e))) {
                                    loopSeen = true;
                                    loops = loop->Loops;
                                    // For an asynchronous painter a count of 0 becomes -1 and
                                    // plays until stopped. A synchronous one keeps the 0 and ends
                                    // after this pass, unless goLoopContinously is set. A count of
                                    // 3 gives three passes, this one included.
                                    if (IsAsync() && (loops == 0 || (options_ & goLoopContinously)))
                                        loops = -1;
                                    break;
                                }
                        if (backup_)
                            PaintBuffered(frame);
                        else
                            PaintDirect(frame);
                        // Updated after painting, because PaintBuffered still needs the method of
                        // the frame before.
                        previousDisposal_ = disposal_;
                        int delay = gce ? gce->DelayTime() : 0;
                        // Zero is replaced before the lower limit is applied, so it gets the
                        // default and not the minimum. The upper limit holds only for synchronous
                        // painters, which block their caller.
                        if (delay == 0)
                            delay = DefaultUnits;
                        delay = std::max(delay, int(MinimumUnits));
                        if (!IsAsync())
                            delay = std::min(delay, int(SyncMaximumUnits));
                        pending = delay;
                        drawn = true;
                    });
                    if (!drawn || Terminated())
                        break;
                    const int before = currentFrame_;
                    Fire(OnAfterPaint);
                    // A handler that has chosen another frame keeps its choice; otherwise the next
                    // one follows.
                    if (currentFrame_ == before)
                        ++currentFrame_;
                    if (!(options_ & goAnimate))
                        break;
                }
                if (loops > 0)
                    --loops;
                if (!((options_ & goAnimate) && (options_ & goLoop)))
                    break;
            }
            currentFrame_ = -1;
            // Fire does nothing once the painter is terminated, so OnEndPaint comes only when
            // playing ends by itself.
            Fire(OnEndPaint);
        }
    } catch (...) {
        // Kept for StartPainter or StopPainters to rethrow, since an exception that leaves a
        // thread's function ends the program.
        failure_ = std::current_exception();
    }
    Detach();
    done_ = true;
}

void TGIFPainter::Detach()
{
    if (!image_)
        return;
    std::lock_guard<std::recursive_mutex> lock(image_->PainterLock());
    // Cleared only while it still points here, as a later StartPainter call may have stored
    // another painter in the same variable.
    if (reference_ && *reference_ == this)
        *reference_ = nullptr;
    reference_ = nullptr;
}

void TGIFPainter::DrawFrame(TDIBSurface& Target, const TRect& R, TGIFSubImage& Frame)
{
    Frame.Paint(Target, R, (options_ & goTile) != 0, (options_ & goTransparent) != 0);
}

void TGIFPainter::PaintDirect(TGIFSubImage& Frame)
{
    DrawFrame(*canvas_, rect_, Frame);
    started_ = true;
}

void TGIFPainter::CopyToCanvas(const TDIBSurface& Buffer)
{
    canvas_->DrawDIBRect(rect_.Left, rect_.Top, Buffer, kv::Rect(0, 0, Buffer.Width, Buffer.Height));
}

// Clears the frame's area in Buffer, whose origin is the corner of the target rectangle: one area
// per tile when tiling, otherwise the single scaled one.
void TGIFPainter::RestoreBackground(TDIBSurface& Buffer, TGIFSubImage& Frame)
{
    const TRect local = kv::Rect(0, 0, rect_.Width(), rect_.Height());
    std::vector<TRect> areas;
    if (options_ & goTile) {
        // At least 1, or the loops below would never advance. A screen 10 wide in a target 25 wide
        // gives tiles at x = 0, 10 and 20.
        const int sw = std::max(1, image_->GetWidth()), sh = std::max(1, image_->GetHeight());
        for (int y = 0; y < local.Bottom; y += sh)
            for (int x = 0; x < local.Right; x += sw)
                areas.push_back(kv::Rect(x + Frame.GetLeft(), y + Frame.GetTop(), x + Frame.GetLeft() + Frame.GetWidth(),
                                         y + Frame.GetTop() + Frame.GetHeight()));
    } else
        areas.push_back(Frame.ScaleRect(local));
    for (const TRect& area : areas) {
        // The last tiles can reach past the target; an area from 20 to 30 is cut at 25.
        const TRect a = IntersectRect(area, local);
        if (a.IsEmpty())
            continue;
        if ((options_ & goTransparent) && background_)
            Buffer.DrawDIBRect(a.Left, a.Top, *background_, a);
        else
            Buffer.FillRect(a, backgroundPixel_);
    }
}

// Composes a frame by its disposal method. Methods 0 to 2 draw into backup_, so later frames build
// on them. Method 3 must leave no trace, so backup_ is not drawn on: for methods 1, 3, 3 the
// second frame goes straight onto the canvas, and the third onto a copy of backup_, which still
// shows only the first.
void TGIFPainter::PaintBuffered(TGIFSubImage& Frame)
{
    const TRect local = kv::Rect(0, 0, rect_.Width(), rect_.Height());
    TDIBSurface* target = nullptr;
    bool toCanvas = false;
    switch (disposal_) {
    case 0:
    case 1:
    case 2:
        target = backup_.get();
        break;
    case 3:
        if (previousDisposal_ <= 1)
            toCanvas = true;
        else if (previousDisposal_ <= 3) {
            frameBuffer_->DrawDIBRect(0, 0, *backup_, local);
            target = frameBuffer_.get();
        } else
            return;
        break;
    default:
        // The frame is not drawn, but Execute still waits out its delay.
        return;
    }
    if (toCanvas) {
        if ((options_ & goClearOnLoop) && currentFrame_ == 0 && backup_)
            RestoreBackground(*backup_, Frame), CopyToCanvas(*backup_);
        DrawFrame(*canvas_, rect_, Frame);
    } else {
        if ((options_ & goClearOnLoop) && currentFrame_ == 0)
            RestoreBackground(*target, Frame);
        DrawFrame(*target, local, Frame);
        CopyToCanvas(*target);
        // Cleared only after the copy, so the canvas shows the frame until the next one is copied
        // over it.
        if (disposal_ == 2)
            RestoreBackground(*backup_, Frame);
    }
    started_ = true;
}

// ---------------------------------------------------------------------------
// The image's side.

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** Reference, TDIBSurface& Canvas, uint16_t Options,
                                     const TRect& Target)
{
    if (GetEmpty() || Target.IsEmpty())
        return nullptr;
    // A single frame has nothing to animate, so it is drawn synchronously and needs no thread.
    if (Images.GetCount() == 1)
        Options &= uint16_t(~(goAsync | goAnimate));
    TGIFPainter* p;
    {
        std::lock_guard<std::recursive_mutex> lock(painterMutex_);
        // Painters that have ended are joined and dropped here.
        for (size_t i = 0; i < painters_.size();)
            if (painters_[i]->Finished() && painters_[i]->IsAsync()) {
                // Joined under the lock, which works because a finished painter has passed Detach,
                // the last place where its thread takes this lock.
                painters_[i]->Join();
                painters_.erase(painters_.begin() + long(i));
            } else
                ++i;
        painters_.push_back(std::make_unique<TGIFPainter>(this, Canvas, Target, Options, Reference));
        p = painters_.back().get();
        if (Reference)
            *Reference = p;
    }
    // The thread is not started here; that is left to Launch.
    if (p->IsAsync())
        return p;
    // Runs without the lock, so that other threads can reach the painter list meanwhile.
    p->Execute();
    // Fetched before the painter is erased and destroyed below; the list is searched again because
    // it may have changed during Execute.
    std::exception_ptr failure = p->GetFailure();
    {
        std::lock_guard<std::recursive_mutex> lock(painterMutex_);
        for (size_t i = 0; i < painters_.size(); ++i)
            if (painters_[i].get() == p) {
                painters_.erase(painters_.begin() + long(i));
                break;
            }
    }
    if (failure)
        std::rethrow_exception(failure);
    return nullptr;
}

void TGIFImage::StopPainters()
{
    std::vector<std::unique_ptr<TGIFPainter>> stopping;
    {
        std::lock_guard<std::recursive_mutex> lock(painterMutex_);
        for (auto& p : painters_)
            p->Halt();
        // A synchronous painter stopping itself from one of its events stays listed.
        for (size_t i = 0; i < painters_.size();)
            if (painters_[i]->IsAsync()) {
                // Moved out of the list and joined after the lock is released, because each thread
                // needs the lock in Detach to finish.
                stopping.push_back(std::move(painters_[i]));
                painters_.erase(painters_.begin() + long(i));
            } else
                ++i;
    }
    std::exception_ptr failure;
    for (auto& p : stopping) {
        JoinPainter(*p);
        if (!failure)
            failure = p->GetFailure();
    }
    stopping.clear();
    DropBitmap();
    // A failure on a painter's thread is raised here, once the painter is gone.
    if (failure && !destroying_)
        std::rethrow_exception(failure);
}

// Does for the draw painter what StopPainters does for all. A synchronous one is only halted and
// stays listed until StartPainter removes it.
void TGIFImage::HaltDrawPainter()
{
    std::unique_ptr<TGIFPainter> stopping;
    {
        std::lock_guard<std::recursive_mutex> lock(painterMutex_);
        if (!drawPainter_)
            return;
        drawPainter_->Halt();
        for (size_t i = 0; i < painters_.size(); ++i)
            if (painters_[i].get() == drawPainter_ && painters_[i]->IsAsync()) {
                stopping = std::move(painters_[i]);
                painters_.erase(painters_.begin() + long(i));
                break;
            }
        drawPainter_ = nullptr;
    }
    if (stopping)
        JoinPainter(*stopping);
}

void TGIFImage::JoinPainter(TGIFPainter& Painter)
{
    // The painter may be waiting for this thread to run one of its calls, so the hook is served
    // until it has finished; a plain join would leave both waiting.
    if (OnProcessSynchronize)
        while (!Painter.Finished()) {
            OnProcessSynchronize();
            std::this_thread::yield();
        }
    Painter.Join();
}

void TGIFImage::StopDrawPainter()
{
    HaltDrawPainter();
    DropBitmap();
}

// Counts unfinished painters only, since ended asynchronous ones stay listed until the next
// StartPainter or StopPainters.
int TGIFImage::PainterCount() const
{
    std::lock_guard<std::recursive_mutex> lock(painterMutex_);
    int n = 0;
    for (const auto& p : painters_)
        n += p->Finished() ? 0 : 1;
    return n;
}

void TGIFImage::RunOnOwnerThread(const std::function<void()>& Call)
{
    // With a hook the painters' calls already run on this thread; without one they run on
    // their own threads under the lock.
    if (OnSynchronize) {
        Call();
        return;
    }
    // The mutex is shared with Synchronize, so this call and the painters' calls take turns. It is
    // not recursive: Call must not enter either method again.
    std::lock_guard<std::mutex> lock(syncMutex_);
    Call();
}

void TGIFImage::Synchronize(const std::function<void()>& Call)
{
    if (OnSynchronize) {
        OnSynchronize(Call);
        return;
    }
    std::lock_guard<std::mutex> lock(syncMutex_);
    Call();
}

}  // namespace kv
