// TAnimePlay: the preview panel's animation player. A state machine on the main thread:
// each step chooses the next frame by the document's play order and repeat section,
// composes it into a 24-bit view surface by its disposal, has the panel paint it and arms
// the single-shot timer with the frame's remaining time. Setters wake it when something
// changed; it sleeps without timer while the application is inactive or the panel hidden.
#pragma once

#include <cstdint>
#include <functional>

#include "document/cgs.h"
#include "platform/shottimer.h"

namespace kv {

enum : uint8_t { RestartNone = 0, RestartSection = 1, RestartActive = 2 };

class TAnimePlay {
public:
    // The timer is not owned; the player sets its OnTimer. Nothing runs until Start.
    explicit TAnimePlay(TShotTimer& ATimer);
    ~TAnimePlay();
    TAnimePlay(const TAnimePlay&) = delete;
    TAnimePlay& operator=(const TAnimePlay&) = delete;

    // The first step, at once; PrevTaskHigh asks for precise timing.
    void Start();

    void SetFrameList(TFrameList* ADocument);
    void PlayFrom(uint8_t Mode);
    void SetDirty(bool Value);
    void SetViewRect(const TRect& R);
    void SetTile(bool Value);
    void SetZoom(int Percent) { Zoom = Percent; }
    // Precise timing of the steps (the setting "PrevTaskHigh" changed).
    void SetPrecise(bool Value) { timer_.SetPrecise(Value); }
    // Paused, the player sleeps after the step that shows the frame; un-pausing wakes it.
    void SetPaused(bool Value);
    void SetSleeping(bool Value);
    void Wake();

    TFrameList* GetFrameList() const { return Document; }
    const TDIBSurface& GetSurface() const { return ViewSurface; }
    bool GetPaused() const { return Paused; }
    int GetZoom() const { return Zoom; }
    TRect GetViewRect() const { return ViewRect; }
    bool GetTile() const { return Tile; }
    TColor GetBGColor() const { return Document ? Document->BGColor : 0; }
    int GetCurrent() const { return Current; }
    int GetFrameTime() const { return FrameTime; }
    bool GetSleeping() const { return sleeping_; }

    // One step of the timer: NextFrame, then the wait for the next step.
    void Tick();
    void NextFrame();
    void DrawFrame();

    // Paints Surface stretched to Zoom percent into Panel: centred, or with Tile repeated
    // from the top-left corner; below 100 % by box filter.
    static void PaintPanel(const TDIBSurface& Surface, TDIBSurface& Panel, int Zoom, bool Tile);

    // Asked before each step; answers whether the preview panel is hidden.
    std::function<void(TAnimePlay& Sender, bool& Hidden)> OnQueryHidden;
    // Whether the application is active; unset: always.
    std::function<bool()> OnQueryActive;
    // The panel repaints from GetSurface().
    std::function<void(TAnimePlay& Sender)> OnPaint;

private:
    bool NeedsRebuild() const;
    void ChooseNextFrame(int Count);
    int GetStartFrame(int S, int E) const;
    int ActiveFrame(int Count) const;
    void Signal();
    void ComputeBGPixel(const TDIBSurface& Composite);

    TShotTimer& timer_;
    TFrameList* Document = nullptr;
    int32_t Current = 0;
    TDIBSurface ViewSurface;
    TDIBSurface FrameCopy;
    TDIBSurface KeyPixel;
    bool Reevaluate = true;
    int32_t Zoom = 100;
    bool Paused = false;
    int32_t FrameTime = 0;
    int32_t LastUndoPosition = -1;
    TRect ViewRect{};
    uint32_t BGPixel = 0;
    bool Rebuilding = false;
    bool Tile = false;
    bool BGKnown = false;
    uint8_t RestartMode = RestartNone;
    bool SleepRequest = false;

    bool started_ = false;
    bool sleeping_ = false;
    bool inStep_ = false;
};

}  // namespace kv
