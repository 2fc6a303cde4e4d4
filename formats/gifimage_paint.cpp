// GIFImage painters: the playing loop, its timing and the drawing of frames with their
// disposal methods onto the canvas through a backup buffer.
#include "formats/gifimage_paint.h"

#include <algorithm>
#include <chrono>

namespace kv {

// ---------------------------------------------------------------------------
// Events and clocks.

void TGIFWakeEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(Lock);
        Signalled = true;
    }
    Cond.notify_all();
}

bool TGIFWakeEvent::WaitFor(int64_t Ms)
{
    std::unique_lock<std::mutex> lock(Lock);
    if (Ms < 0)
        Cond.wait(lock, [&] { return Signalled; });
    else
        Cond.wait_for(lock, std::chrono::milliseconds(Ms), [&] { return Signalled; });
    const bool woken = Signalled;
    Signalled = false;
    return woken;
}

namespace {

class TSystemGIFClock : public TGIFClock {
public:
    int64_t Now() override
    {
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

TGIFPainter::TGIFPainter(TGIFImage* AImage, TDIBSurface& ACanvas, const TRect& ARect, uint16_t AOptions,
                         TGIFPainter** AReference)
    : Image(AImage), Canvas(&ACanvas), Rect(ARect), Reference(AReference), Options(AOptions),
      Speed(AImage->AnimationSpeed), Clock(AImage->Clock ? AImage->Clock : &SystemGIFClock())
{
    OnStartPaint = Image->OnStartPaint;
    OnPaint = Image->OnPaint;
    OnAfterPaint = Image->OnAfterPaint;
    OnLoop = Image->OnLoop;
    OnEndPaint = Image->OnEndPaint;
    if ((Options & goAsync) && (Options & goAnimate) && Image->Images.GetCount() > 1 && Speed >= 0)
        Event = std::make_unique<TGIFWakeEvent>();

    // Background: the image's drawing colour, the window colour, or the screen's own.
    uint32_t color;  // 0x00BBGGRR
    if (Image->DrawBackgroundColor != 0x1FFFFFFF)
        color = Image->DrawBackgroundColor & 0xFFFFFF;
    else if (Image->GlobalTable().GetCount() == 0)
        color = 0xFFFFFF;
    else
        color = Image->BackgroundColor();
    BackgroundPixel = Canvas->RGBToPixel(uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16));

    bool used[8] = {};
    for (int i = 0; i < Image->Images.GetCount(); ++i)
        if (const auto* gce = Image->Images.GetImage(i)->GetGraphicControl())
            used[gce->DisposalMethod()] = true;
    if (Options & goClearOnLoop)
        used[2] = true;
    if (used[2] && (Options & goTransparent))
        Background = NewBuffer(true);
    if (used[2] || used[3]) {
        Backup = NewBuffer(true);
        FrameBuffer = NewBuffer(false);
    }
}

TGIFPainter::~TGIFPainter()
{
    Halt();
    Join();
}

std::unique_ptr<TDIBSurface> TGIFPainter::NewBuffer(bool CopyCanvas) const
{
    auto b = std::make_unique<TDIBSurface>();
    b->SetSize(Rect.Width(), Rect.Height(), Canvas->GetColorDepth());
    if (Canvas->BitCount <= 8) {
        b->ColorTable = Canvas->ColorTable;
        b->ApplyColorTable();
    }
    if (CopyCanvas)
        b->DrawDIBRect(0, 0, *Canvas, Rect);
    else
        b->FillRect(kv::Rect(0, 0, b->Width, b->Height), BackgroundPixel);
    return b;
}

void TGIFPainter::Launch()
{
    if (IsAsync() && !Thread.joinable())
        Thread = std::thread([this] { Execute(); });
}

void TGIFPainter::Halt()
{
    Stopped = true;
    if (Event)
        Event->Set();
}

void TGIFPainter::Join()
{
    if (Thread.joinable() && Thread.get_id() != std::this_thread::get_id())
        Thread.join();
}

void TGIFPainter::Step(const std::function<void()>& Call)
{
    if (IsAsync() && Image)
        Image->Synchronize(Call);
    else
        Call();
}

void TGIFPainter::Fire(const std::function<void(TGIFPainter*)>& Handler)
{
    if (!Handler || Terminated())
        return;
    Step([&] {
        if (!Terminated())
            Handler(this);
    });
}

void TGIFPainter::WaitFrame(int64_t Units, int& SpeedNow)
{
    const int64_t now = Clock->Now();
    const int64_t overrun = std::max<int64_t>(0, (now - Mark) - Planned);
    int64_t ms;
    if (SpeedNow <= 0)
        ms = IsAsync() ? -1 : 12000;
    else
        ms = (Units * UnitMs - overrun / 2) * 100 / SpeedNow;
    Mark = now;
    Planned = std::max<int64_t>(ms, 0);
    if (IsAsync()) {
        if (SpeedNow < 0 || !Event)
            return;
        if (ms > 0 || SpeedNow == 0) {
            if (Clock->Wait(*Event, SpeedNow == 0 ? -1 : ms)) {
                // Woken early: forget the drift.
                Mark = Clock->Now();
                Planned = 0;
            }
        }
        return;
    }
    int64_t left = std::max<int64_t>(ms, 1);
    while (left > 0 && !Terminated()) {
        const int64_t slice = std::min<int64_t>(left, SliceMs);
        Clock->Sleep(slice);
        left -= slice;
    }
}

void TGIFPainter::Execute()
{
    try {
        while (Restart && !Terminated()) {
            Restart = false;
            CurrentFrame = 0;
            Fire(OnStartPaint);
            Started = false;
            int64_t loops = 1;
            bool loopSeen = false;
            int64_t pending = IsAsync() ? 0 : 1;
            PreviousDisposal = 1;
            Mark = Clock->Now();
            Planned = 0;
            bool firstPass = true;
            while ((loops != 0 || (Options & goLoopContinously)) && !Terminated() && !Restart) {
                if (!firstPass)
                    CurrentFrame = 0;
                firstPass = false;
                if (Started)
                    Fire(OnLoop);
                for (;;) {
                    if (Terminated() || Restart)
                        break;
                    bool ok = false;
                    Step([&] {
                        ok = Image && CurrentFrame >= 0 && CurrentFrame < Image->Images.GetCount() &&
                             !Image->Images.GetImage(CurrentFrame)->HasNoPixels();
                        if (ok && pending > 0)
                            Image->Images.GetImage(CurrentFrame)->RenderedBitmap();
                    });
                    if (!ok)
                        break;
                    if (pending > 0)
                        WaitFrame(pending, Speed);
                    else
                        Clock->Yield();
                    if (Terminated())
                        break;
                    Fire(OnPaint);
                    if (Terminated())
                        break;
                    bool drawn = false;
                    Step([&] {
                        if (!Image || CurrentFrame < 0 || CurrentFrame >= Image->Images.GetCount())
                            return;
                        TGIFSubImage& frame = *Image->Images.GetImage(CurrentFrame);
                        const TGIFGraphicControlExtension* gce = frame.GetGraphicControl();
                        Disposal = gce ? gce->DisposalMethod() : 1;
                        if (!loopSeen)
                            for (int e = 0; e < frame.Extensions.GetCount(); ++e)
                                if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(frame.Extensions.GetExtension(e))) {
                                    loopSeen = true;
                                    loops = loop->Loops;
                                    if (IsAsync() && (loops == 0 || (Options & goLoopContinously)))
                                        loops = -1;
                                    break;
                                }
                        if (Backup)
                            PaintBuffered(frame);
                        else
                            PaintDirect(frame);
                        PreviousDisposal = Disposal;
                        int delay = gce ? gce->DelayTime() : 0;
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
                    const int before = CurrentFrame;
                    Fire(OnAfterPaint);
                    if (CurrentFrame == before)
                        ++CurrentFrame;
                    if (!(Options & goAnimate))
                        break;
                }
                if (loops > 0)
                    --loops;
                if (!((Options & goAnimate) && (Options & goLoop)))
                    break;
            }
            CurrentFrame = -1;
            Fire(OnEndPaint);
        }
    } catch (...) {
        Failure = std::current_exception();
    }
    Detach();
    Done = true;
}

void TGIFPainter::Detach()
{
    if (!Image)
        return;
    std::lock_guard<std::recursive_mutex> lock(Image->PainterLock());
    if (Reference && *Reference == this)
        *Reference = nullptr;
    Reference = nullptr;
}

void TGIFPainter::DrawFrame(TDIBSurface& Target, const TRect& R, TGIFSubImage& Frame)
{
    Frame.Paint(Target, R, (Options & goTile) != 0, (Options & goTransparent) != 0);
}

void TGIFPainter::PaintDirect(TGIFSubImage& Frame)
{
    DrawFrame(*Canvas, Rect, Frame);
    Started = true;
}

void TGIFPainter::CopyToCanvas(const TDIBSurface& Buffer)
{
    Canvas->DrawDIBRect(Rect.Left, Rect.Top, Buffer, kv::Rect(0, 0, Buffer.Width, Buffer.Height));
}

void TGIFPainter::RestoreBackground(TDIBSurface& Buffer, TGIFSubImage& Frame)
{
    const TRect local = kv::Rect(0, 0, Rect.Width(), Rect.Height());
    std::vector<TRect> areas;
    if (Options & goTile) {
        const int sw = std::max(1, Image->GetWidth()), sh = std::max(1, Image->GetHeight());
        for (int y = 0; y < local.Bottom; y += sh)
            for (int x = 0; x < local.Right; x += sw)
                areas.push_back(kv::Rect(x + Frame.GetLeft(), y + Frame.GetTop(), x + Frame.GetLeft() + Frame.GetWidth(),
                                         y + Frame.GetTop() + Frame.GetHeight()));
    } else
        areas.push_back(Frame.ScaleRect(local));
    for (TRect a : areas) {
        a.Left = std::max(a.Left, 0);
        a.Top = std::max(a.Top, 0);
        a.Right = std::min(a.Right, local.Right);
        a.Bottom = std::min(a.Bottom, local.Bottom);
        if (a.IsEmpty())
            continue;
        if ((Options & goTransparent) && Background)
            Buffer.DrawDIBRect(a.Left, a.Top, *Background, a);
        else
            Buffer.FillRect(a, BackgroundPixel);
    }
}

void TGIFPainter::PaintBuffered(TGIFSubImage& Frame)
{
    const TRect local = kv::Rect(0, 0, Rect.Width(), Rect.Height());
    TDIBSurface* target = nullptr;
    bool toCanvas = false;
    switch (Disposal) {
    case 0:
    case 1:
    case 2:
        target = Backup.get();
        break;
    case 3:
        if (PreviousDisposal <= 1)
            toCanvas = true;
        else if (PreviousDisposal <= 3) {
            FrameBuffer->DrawDIBRect(0, 0, *Backup, local);
            target = FrameBuffer.get();
        } else
            return;
        break;
    default:
        return;
    }
    if (toCanvas) {
        if ((Options & goClearOnLoop) && CurrentFrame == 0 && Backup)
            RestoreBackground(*Backup, Frame), CopyToCanvas(*Backup);
        DrawFrame(*Canvas, Rect, Frame);
    } else {
        if ((Options & goClearOnLoop) && CurrentFrame == 0)
            RestoreBackground(*target, Frame);
        DrawFrame(*target, local, Frame);
        CopyToCanvas(*target);
        if (Disposal == 2)
            RestoreBackground(*Backup, Frame);
    }
    Started = true;
}

// ---------------------------------------------------------------------------
// The image's side.

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** Reference, TDIBSurface& Canvas, uint16_t Options,
                                     const TRect& Target)
{
    if (GetEmpty() || Target.IsEmpty())
        return nullptr;
    if (Images.GetCount() == 1)
        Options &= uint16_t(~(goAsync | goAnimate));
    TGIFPainter* p;
    {
        std::lock_guard<std::recursive_mutex> lock(PainterMutex);
        // Painters that have ended are joined and dropped here.
        for (size_t i = 0; i < Painters.size();)
            if (Painters[i]->Finished() && Painters[i]->IsAsync()) {
                Painters[i]->Join();
                Painters.erase(Painters.begin() + long(i));
            } else
                ++i;
        Painters.push_back(std::make_unique<TGIFPainter>(this, Canvas, Target, Options, Reference));
        p = Painters.back().get();
        if (Reference)
            *Reference = p;
    }
    if (p->IsAsync())
        return p;
    p->Execute();
    std::exception_ptr failure = p->GetFailure();
    {
        std::lock_guard<std::recursive_mutex> lock(PainterMutex);
        for (size_t i = 0; i < Painters.size(); ++i)
            if (Painters[i].get() == p) {
                Painters.erase(Painters.begin() + long(i));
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
        std::lock_guard<std::recursive_mutex> lock(PainterMutex);
        for (auto& p : Painters)
            p->Halt();
        // A synchronous painter stopping itself from one of its events stays listed.
        for (size_t i = 0; i < Painters.size();)
            if (Painters[i]->IsAsync()) {
                stopping.push_back(std::move(Painters[i]));
                Painters.erase(Painters.begin() + long(i));
            } else
                ++i;
    }
    for (auto& p : stopping)
        p->Join();
    stopping.clear();
    DropBitmap();
}

void TGIFImage::StopDrawPainter()
{
    std::unique_ptr<TGIFPainter> stopping;
    {
        std::lock_guard<std::recursive_mutex> lock(PainterMutex);
        if (DrawPainter) {
            DrawPainter->Halt();
            for (size_t i = 0; i < Painters.size(); ++i)
                if (Painters[i].get() == DrawPainter && Painters[i]->IsAsync()) {
                    stopping = std::move(Painters[i]);
                    Painters.erase(Painters.begin() + long(i));
                    break;
                }
            DrawPainter = nullptr;
        }
    }
    if (stopping)
        stopping->Join();
    DropBitmap();
}

int TGIFImage::PainterCount() const
{
    std::lock_guard<std::recursive_mutex> lock(PainterMutex);
    int n = 0;
    for (const auto& p : Painters)
        n += p->Finished() ? 0 : 1;
    return n;
}

void TGIFImage::Synchronize(const std::function<void()>& Call)
{
    if (OnSynchronize) {
        OnSynchronize(Call);
        return;
    }
    std::lock_guard<std::mutex> lock(SyncMutex);
    Call();
}

}  // namespace kv
