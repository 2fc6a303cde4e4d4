// The preview player: next-frame choice, steps, composing by disposal and the panel paint.
#include "document/animeplay.h"

#include <algorithm>
#include <climits>

namespace kv {

// Runs the preview as a chain of timer steps: Tick has NextFrame pick a frame and DrawFrame lay it
// over what earlier frames left in ViewSurface, then arms the timer for the rest of the frame's
// time or goes to sleep. Setters record what changed in flags such as Reevaluate, RestartMode and
// SleepRequest, and Signal decides whether that calls for a step at once or just a redraw. The
// steps read these flags and clear them, so the order of clearing, drawing and arming matters.
TAnimePlay::TAnimePlay(TShotTimer& ATimer) : timer_(ATimer)
{
    for (TDIBSurface* s : {&ViewSurface, &FrameCopy, &KeyPixel})
        s->SetAllowSwap(false);
    timer_.OnTimer = [this] { Tick(); };
}

// The timer outlives the player and its callback holds this, so both the pending shot and the
// callback must go.
TAnimePlay::~TAnimePlay()
{
    timer_.Disarm();
    timer_.OnTimer = nullptr;
}

// The first step comes through the timer, not from inside this call. Until started_ is set, Signal
// ignores the setters, which then only store their values.
void TAnimePlay::Start()
{
    started_ = true;
    timer_.SetPrecise(PrevTaskHigh);
    timer_.Arm(0);
}

// ---- Control ------------------------------------------------------------------------

void TAnimePlay::SetFrameList(TFrameList* ADocument)
{
    Document = ADocument;
    Reevaluate = true;
    // Just the lower bound is checked here; ChooseNextFrame replaces an index past the last frame.
    Current = ADocument ? std::max(0, ADocument->ActiveIndex) : 0;
    Signal();
}

// The mode waits in RestartMode until ChooseNextFrame uses it up. A step that has to resize the
// surface drops it and begins at the active frame.
void TAnimePlay::PlayFrom(uint8_t Mode)
{
    Reevaluate = true;
    RestartMode = Mode;
    Signal();
}

// False withdraws a re-evaluation not yet served; the signal then merely redraws, unless the
// player sleeps.
void TAnimePlay::SetDirty(bool Value)
{
    Reevaluate = Value;
    Signal();
}

void TAnimePlay::SetViewRect(const TRect& R)
{
    if (R == ViewRect)
        return;
    ViewRect = R;
    Signal();
}

void TAnimePlay::SetTile(bool Value)
{
    Tile = Value;
    Signal();
}

// Pausing needs no signal: the step already due finds Paused set and asks for sleep itself.
void TAnimePlay::SetPaused(bool Value)
{
    if (Paused == Value)
        return;
    Paused = Value;
    if (!Value)
        Signal();
}

// A request for sleep takes effect at the end of the next step, where Tick reads it.
void TAnimePlay::SetSleeping(bool Value)
{
    SleepRequest = Value;
    if (!Value)
        Signal();
}

void TAnimePlay::Wake() { Signal(); }

// A signal ends a sleep or, with a re-evaluation asked for, the current wait at once;
// otherwise the current frame is drawn again and the wait goes on.
void TAnimePlay::Signal()
{
    // Setters called from a callback inside a step must not arm the timer, since Tick arms it
    // afterwards from the flags they left.
    if (!started_ || inStep_)
        return;
    if (sleeping_ || Reevaluate) {
        sleeping_ = false;
        timer_.Arm(0);
    } else if (timer_.Armed()) {
        // NextFrame clears this only after DrawFrame returns, so a drawing that threw would have
        // left it set.
        Rebuilding = false;
        DrawFrame();
    }
}

// ---- Steps --------------------------------------------------------------------------

void TAnimePlay::Tick()
{
    const uint32_t t0 = timer_.Now();
    inStep_ = true;
    try {
        NextFrame();
    } catch (...) {
        // A failing step is skipped, whatever it raised; the next follows after the frame
        // time.
    }
    inStep_ = false;
    const bool sleep = SleepRequest;
    SleepRequest = false;
    // The step's own time (a wrapping clock difference) is taken off the frame's time.
    const int64_t spent = int64_t(uint32_t(timer_.Now() - t0));
    // What is left may be negative: 100 ms less a step of 30 waits 70, while a step of 130 leaves
    // -30 and the next follows at once.
    FrameTime = int32_t(std::clamp<int64_t>(int64_t(FrameTime) - spent, INT32_MIN, INT32_MAX));
    // A re-evaluation asked for goes on at once, except while the view is empty: the step
    // could not draw it and would follow itself without a pause, so the wait is a full one.
    if (sleep) {
        // Sleep goes before a pending re-evaluation, which stays set for the step after waking.
        // From here only Signal arms the timer again.
        sleeping_ = true;
        timer_.Disarm();
    } else if (Reevaluate && !ViewRect.IsEmpty())
        timer_.Arm(0);
    else
        timer_.Arm(std::max(0, FrameTime));
}

bool TAnimePlay::NeedsRebuild() const
{
    return Reevaluate || !Document || ViewSurface.GetColorDepth() != Document->GetBpp() ||
           ViewSurface.Width != ViewRect.Width() || ViewSurface.Height != ViewRect.Height();
}

int TAnimePlay::ActiveFrame(int Count) const
{
    return std::clamp(Document ? Document->ActiveIndex : 0, 0, std::max(0, Count - 1));
}

void TAnimePlay::NextFrame()
{
    // Reevaluate is left alone here, so a change made while inactive is still served on waking;
    // the hidden case below clears it.
    if (OnQueryActive && !OnQueryActive()) {
        SleepRequest = true;
        FrameTime = 1000;
        return;
    }
    if (OnQueryHidden) {
        bool hidden = false;
        OnQueryHidden(*this, hidden);
        if (hidden) {
            SleepRequest = true;
            Reevaluate = false;
            FrameTime = 1000;
            return;
        }
    }
    const bool rebuild = NeedsRebuild();
    const int count = Document ? Document->GetCount() : 0;
    TFrame* first = count > 0 ? Document->PeekFrame(0) : nullptr;
    // These are the cases where no frame is chosen, among them a single frame whose UndoPosition
    // has not moved since the last step. The current frame is still drawn below.
    if (!Document || count == 0 || (Paused && !PrevAutoStart) ||
        (count == 1 && !rebuild && Document->UndoPosition == LastUndoPosition) || !first ||
        first->Layers->GetWidth() <= 0 || first->Layers->GetHeight() <= 0) {
        FrameTime = 100;
        // Paused, nothing changes until a setter or a wake asks for it.
        if (Paused)
            SleepRequest = true;
    } else {
        LastUndoPosition = Document->UndoPosition;
        if (ViewRect.IsEmpty()) {
            // Nothing to show: wait as when nothing advances, not for what is left of the
            // last frame's time.
            FrameTime = 100;
            // Reevaluate keeps its value, so when it is set, the signal from SetViewRect brings
            // the next step at once.
            return;
        }
        const bool sized = ViewSurface.Width == ViewRect.Width() && ViewSurface.Height == ViewRect.Height();
        // A surface of the right size goes on from Current even on a rebuild. That matters for
        // documents that are not 24-bit: their depth differs from the surface's, so rebuild is
        // true at every step and would otherwise hold them at the active frame.
        if (!rebuild || (sized && Current < count))
            ChooseNextFrame(count);
        else {
            ViewSurface.SetSize(ViewRect.Width(), ViewRect.Height(), 24);
            Current = ActiveFrame(count);
            // The background has to be known before the fill below uses it.
            if (TFrame* f = Document->GetFrame(Current))
                ComputeBGPixel(*f->Layers->Base->Surface);
            ViewSurface.FillRect(TRect{0, 0, ViewSurface.Width, ViewSurface.Height}, BGPixel);
            RestartMode = RestartNone;
        }
        // Cleared before drawing, so that a setter called from OnPaint can set it again for Tick
        // to see.
        Reevaluate = false;
        if (Paused)
            SleepRequest = true;
        if (count == 1 || Paused)
            FrameTime = 100;
        else {
            const TFrame* f = Document->PeekFrame(Current);
            FrameTime = int32_t(std::min<int64_t>(GetPreviewDelay(f ? f->Delay : 0), INT32_MAX));
        }
    }
    Rebuilding = rebuild;
    DrawFrame();
    Rebuilding = false;
}

int TAnimePlay::GetStartFrame(int S, int E) const { return Document && Document->PlayMode == 1 ? E : S; }

// Moves Current one step within the section S to E. When E lies before S the section wraps round
// the end: with 10 frames, S 7 and E 2, it plays 7, 8, 9, 0, 1, 2. A negative LoopEnd stands for
// the last frame.
void TAnimePlay::ChooseNextFrame(int Count)
{
    const int n = Count;
    const int S = std::clamp(Document->LoopStart, 0, n - 1);
    const int E = Document->LoopEnd < 0 ? n - 1 : std::min(n - 1, Document->LoopEnd);
    const bool wrapped = E < S;
    if (RestartMode != RestartNone) {
        Current = RestartMode == RestartSection ? GetStartFrame(S, E) : ActiveFrame(n);
        Document->PingPongBack = false;
        RestartMode = RestartNone;
        return;
    }
    // Frames may have been removed since the last step.
    if (Current >= n || Current < 0) {
        Current = ActiveFrame(n);
        return;
    }
    // NextFrame lets a paused player come here only with PrevAutoStart set; the preview then
    // follows the document's active frame instead of playing.
    if (Paused) {
        if (PrevAutoStart)
            Current = ActiveFrame(n);
        return;
    }
    const int c = Current;
    // Without wrapping these may give n or -1, which are no frames; the outside tests below catch
    // both.
    auto forward = [&] { return wrapped ? (c + 1) % n : c + 1; };
    auto backward = [&] { return c - 1 < 0 ? (wrapped ? n - 1 : -1) : c - 1; };
    auto outsideAhead = [&](int v) { return wrapped ? (v >= E + 1 && v <= S) : v > E; };
    auto outsideBehind = [&](int v) { return wrapped ? (v >= E && v <= S - 1) : v < S; };
    switch (Document->PlayMode) {
    case 1: {
        const int v = backward();
        Current = outsideBehind(v) ? E : v;
        break;
    }
    case 2:
        if (!Document->PingPongBack) {
            const int v = forward();
            if (outsideAhead(v)) {
                // Turning goes straight to the neighbour, so an end frame is not shown twice. For
                // S 2 and E 5, frame 5 is followed by 4, and on the way back 2 by 3; max and min
                // hold a section of one frame in place.
                Current = wrapped ? (E - 1 < 0 ? n - 1 : E - 1) : std::max(S, E - 1);
                Document->PingPongBack = true;
            } else
                Current = v;
        } else {
            const int v = backward();
            if (outsideBehind(v)) {
                Current = wrapped ? (S + 1) % n : std::min(E, S + 1);
                Document->PingPongBack = false;
            } else
                Current = v;
        }
        break;
    default: {
        const int v = forward();
        Current = outsideAhead(v) ? S : v;
        break;
    }
    }
    Current = std::clamp(Current, 0, n - 1);
}

// ---- Drawing ------------------------------------------------------------------------

// The background as a 24-bit pixel: at palette depths the nearest colour of the shared
// palette (frame 0's) or of the frame's own.
void TAnimePlay::ComputeBGPixel(const TDIBSurface& Composite)
{
    uint32_t c = uint32_t(Document->BGColor) & 0xFFFFFF;
    const int bpp = Composite.GetColorDepth();
    if (bpp <= 8) {
        const TFrame* first = Document->PeekFrame(0);
        const TColorTable& table =
            Document->SyncPal && first ? first->Layers->Base->Surface->ColorTable : Composite.ColorTable;
        const int i = GetNearestPaletteIndex(table.data(), 1 << bpp, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
        const TRGBQuad& q = table[size_t(i)];
        c = uint32_t(q.rgbRed) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbBlue) << 16;
    }
    // Up to here red is in the low byte, while a 24-bit pixel has blue there: 0x0000FF becomes
    // 0xFF0000.
    BGPixel = SwapRedBlue(c);
    BGKnown = true;
}

// Draws Current over the surface as the previous disposal left it, has it painted, then applies
// this frame's own disposal to prepare for the next.
void TAnimePlay::DrawFrame()
{
    const int count = Document ? Document->GetCount() : 0;
    if (!Document || Current < 0 || Current >= count)
        return;
    TFrame* first = Document->PeekFrame(0);
    if (!first || first->Layers->GetWidth() <= 0 || first->Layers->GetHeight() <= 0)
        return;
    TFrame* f = Document->GetFrame(Current);
    // In a running animation a frame with delay 0 is passed over entirely, its disposal included,
    // so the surface stays as it was.
    if (!f || (f->Delay == 0 && count >= 2 && !Paused) || ViewRect.IsEmpty() || ViewSurface.GetEmpty())
        return;
    TFastLayerList& stack = *f->Layers;
    if (stack.Dirty)
        stack.UpdateComposite();
    const TDIBSurface& composite = *stack.Base->Surface;
    const int bpp = composite.GetColorDepth();

    if (Rebuilding || Current == 0 || !BGKnown)
        ComputeBGPixel(composite);

    TDIBSurface kept;
    // The copy must be taken before the frame is laid down, as the disposal at the end puts it
    // back.
    if (f->Disposal == DisposalPrevious) {
        kept.SetAllowSwap(false);
        kept.AssignSurface(ViewSurface);
    }

    // The frame is laid from (-sx, -sy) across the view surface, repeated when smaller.
    const int w = composite.Width, h = composite.Height;
    // The remainder keeps the sign of a negative offset, so it is moved into 0 .. w - 1. For w
    // 100, a Left of -30 gives 70, and tiles start at -70 and 30.
    int sx = ViewRect.Left % w, sy = ViewRect.Top % h;
    if (sx < 0)
        sx += w;
    if (sy < 0)
        sy += h;
    auto forEachTile = [&](auto&& Fn) {
        for (int y = -sy; y < ViewSurface.Height; y += h)
            for (int x = -sx; x < ViewSurface.Width; x += w)
                Fn(x, y);
    };

    // The source drawn: the composite itself, or a 24-bit copy with the key converted alike;
    // only the part of the frame the view surface shows is copied.
    const TDIBSurface* source = &composite;
    TPixelKey key = f->TransColor;
    if (bpp > 8 && bpp != 24) {
        FrameCopy.SetSize(composite.Width, composite.Height, 24);
        if (key >= 0) {
            KeyPixel.ChannelFormat = composite.ChannelFormat;
            KeyPixel.SetSize(1, 1, bpp);
            KeyPixel.SetPixel(0, 0, uint32_t(key));
            // The key goes through the same conversion as the image, so it still matches its
            // pixels. Pixel (0, 0) of FrameCopy is borrowed for this and read back before the
            // composite is copied over it.
            FrameCopy.DrawDIBRect(0, 0, KeyPixel, TRect{0, 0, 1, 1});
            key = FrameCopy.GetPixel(0, 0);
        }
        TRect shown{};
        // Collects the bounds of the parts seen in any tile. With w 100, sx 70 and a view 20 wide,
        // only columns 70 to 90 are converted; the rest of FrameCopy is not valid for this frame.
        forEachTile([&](int X, int Y) {
            const TRect r = IntersectRect(TRect{-X, -Y, ViewSurface.Width - X, ViewSurface.Height - Y}, TRect{0, 0, w, h});
            if (!r.IsEmpty())
                shown = shown.IsEmpty() ? r : UnionNonEmptyRects(shown, r);
        });
        if (!shown.IsEmpty())
            FrameCopy.DrawDIBRect(shown.Left, shown.Top, composite, shown);
        source = &FrameCopy;
    }
    forEachTile([&](int X, int Y) {
        if (bpp <= 8)
            ViewSurface.DrawConverted(X, Y, *source, key);
        else
            ViewSurface.DrawTransparent(X, Y, *source, TRect{0, 0, w, h}, key);
    });

    // Painting has to come before the disposal, which may clear the frame from the surface or
    // restore what was under it.
    if (OnPaint)
        OnPaint(*this);

    switch (f->Disposal) {
    case DisposalLeave: break;
    case DisposalPrevious: ViewSurface.AssignSurface(kept); break;
    default: ViewSurface.FillRect(TRect{0, 0, ViewSurface.Width, ViewSurface.Height}, BGPixel); break;
    }
}

// Scales by whole percent, rounding down: 201 pixels at 50 % give 100. The lower limit of 1 also
// keeps the tiling loops moving, as they advance by w and h.
void TAnimePlay::PaintPanel(const TDIBSurface& Surface, TDIBSurface& Panel, int Zoom, bool Tile)
{
    if (Surface.GetEmpty() || Panel.GetEmpty() || Zoom <= 0)
        return;
    const int w = int(std::clamp<int64_t>(int64_t(Zoom) * Surface.Width / 100, 1, MaxImageSide));
    const int h = int(std::clamp<int64_t>(int64_t(Zoom) * Surface.Height / 100, 1, MaxImageSide));
    const TRect src{0, 0, Surface.Width, Surface.Height};
    auto blit = [&](int X, int Y) {
        const TRect dest{X, Y, X + w, Y + h};
        if (Zoom < 100)
            BoxStretchToDIB(Surface, Panel, dest, src);
        else
            Surface.StretchToDIB(Panel, dest, src);
    };
    if (!Tile) {
        // An image larger than the panel gets a negative origin, so its middle is what shows: 300
        // in a panel of 200 starts at -50.
        blit((Panel.Width - w) / 2, (Panel.Height - h) / 2);
        return;
    }
    for (int y = 0; y < Panel.Height; y += h)
        for (int x = 0; x < Panel.Width; x += w)
            blit(x, y);
}

}  // namespace kv
