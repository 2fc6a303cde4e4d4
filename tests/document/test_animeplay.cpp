// The preview player on a hand-driven timer: the play orders and repeat sections, frame
// times at the preview speed, frames of delay 0, disposal, repetition over a larger view,
// and sleeping while the application is inactive.
#include "tests/document/layer_fixtures.h"

#include "document/animeplay.h"

using namespace kvtest;

namespace {

struct FakeTimer : TShotTimer {
    uint32_t now = 0;
    int armed = -1;
    uint32_t Now() const override { return now; }
    void Arm(int Ms) override { armed = Ms; }
    void Disarm() override { armed = -1; }
    bool Armed() const override { return armed >= 0; }
    // Lets the armed time pass and fires; false when nothing is armed.
    bool Fire()
    {
        if (armed < 0)
            return false;
        now += uint32_t(armed);
        armed = -1;
        OnTimer();
        return true;
    }
};

TFastLayer& PixelLayer(TFrame& F) { return static_cast<TFastLayer&>(*F.Layers->GetLayer(0)); }

// Frames of W x H at 24 bits, frame i filled with 0x010000 * (i + 1).
void MakeFrames(TFrameList& Doc, int Count, int W = 2, int H = 1, int Delay = 100)
{
    for (int i = 0; i < Count; ++i) {
        TFrame& f = *Doc.AddFrame(false);
        if (i == 0)
            f.Layers->SetSize(W, H, 24);
        Fill(*PixelLayer(f).Surface, [i](int, int) { return 0x010000u * uint32_t(i + 1); });
        f.Delay = Delay;
        f.Layers->Dirty = true;
    }
}

struct Player : ::testing::Test {
    FakeTimer timer;
    TFrameList doc;
    std::unique_ptr<TAnimePlay> play;
    std::vector<int> painted;
    std::vector<std::vector<uint32_t>> shown;
    int32_t speed = PreviewSpeed;
    bool autoStart = PrevAutoStart;

    void TearDown() override
    {
        PreviewSpeed = speed;
        PrevAutoStart = autoStart;
    }
    void Begin(const TRect& View = TRect{0, 0, 2, 1})
    {
        play = std::make_unique<TAnimePlay>(timer);
        play->OnPaint = [this](TAnimePlay& P) {
            painted.push_back(P.GetCurrent());
            TDIBSurface copy;
            copy.AssignSurface(P.GetSurface());
            shown.push_back(Pixels(copy));
        };
        play->SetFrameList(&doc);
        play->SetViewRect(View);
        play->Start();
        ASSERT_TRUE(timer.Fire());  // the first step builds the view at the active frame
    }
    std::vector<int> Steps(int N)
    {
        std::vector<int> seq;
        for (int i = 0; i < N && timer.Fire(); ++i)
            seq.push_back(play->GetCurrent());
        return seq;
    }
};

}  // namespace

TEST_F(Player, PlayOrdersAndRepeatSections)
{
    struct Case {
        int Frames, Start, End, Mode;
        std::vector<int> Expected;  // after restarting at the section's start
    } cases[] = {
        {5, 3, 1, 0, {3, 4, 0, 1, 3, 4}},            // forward, wrapping section
        {4, 0, -1, 2, {0, 1, 2, 3, 2, 1, 0, 1}},     // forward and back
        {4, 0, -1, 1, {3, 2, 1, 0, 3}},              // backward starts at the end
        {5, 3, 1, 1, {1, 0, 4, 3, 1}},               // backward, wrapping
        {5, 3, 1, 2, {3, 4, 0, 1, 0, 4, 3, 4, 0}},   // forward and back, wrapping
        {6, 1, 3, 0, {1, 2, 3, 1, 2}},               // a plain section
        {3, 7, 9, 0, {2, 2, 2}},                     // a section past the end keeps the last frame
    };
    for (const Case& c : cases) {
        TFrameList d;
        MakeFrames(d, c.Frames);
        d.LoopStart = c.Start;
        d.LoopEnd = c.End;
        d.PlayMode = uint8_t(c.Mode);
        FakeTimer t;
        TAnimePlay p(t);
        p.SetFrameList(&d);
        p.SetViewRect(TRect{0, 0, 2, 1});
        p.Start();
        ASSERT_TRUE(t.Fire());
        p.PlayFrom(RestartSection);
        std::vector<int> seq;
        for (size_t i = 0; i < c.Expected.size() && t.Fire(); ++i)
            seq.push_back(p.GetCurrent());
        EXPECT_EQ(seq, c.Expected) << c.Frames << " frames, " << c.Start << ".." << c.End << " mode " << c.Mode;
    }
}

TEST_F(Player, FrameTimesFollowTheSpeedAndOneFrameStepsEvery100ms)
{
    MakeFrames(doc, 3);
    PreviewSpeed = 50;
    Begin();
    EXPECT_EQ(timer.armed, 50);
    doc.GetFrame(1)->Delay = INT32_MAX;  // computed in 64 bits: no overflow
    PreviewSpeed = 300;
    Steps(1);
    EXPECT_EQ(play->GetCurrent(), 1);
    EXPECT_EQ(timer.armed, INT32_MAX);

    // The time a step takes is taken off the wait, across the clock's wrap as well.
    PreviewSpeed = 100;
    timer.now = 0xFFFFFFF0u;
    play->OnPaint = [this](TAnimePlay&) { timer.now += 30; };
    Steps(1);
    EXPECT_EQ(play->GetCurrent(), 2);
    EXPECT_EQ(timer.armed, 100 - 30);
    play->OnPaint = nullptr;

    TFrameList one;
    MakeFrames(one, 1, 2, 1, 5000);
    play->SetFrameList(&one);
    Steps(1);
    EXPECT_EQ(timer.armed, 100);
    Steps(1);
    EXPECT_EQ(timer.armed, 100);
    EXPECT_EQ(play->GetCurrent(), 0);
}

// An empty view draws nothing and steps every 100 ms, however long each step takes, also with a
// re-evaluation pending; a step that raises anything at all is skipped and the player goes on.
TEST_F(Player, AnEmptyViewWaitsAFullStepAndFailingStepsAreSkipped)
{
    MakeFrames(doc, 3);
    Begin();
    play->SetViewRect(TRect{});
    play->OnQueryHidden = [this](TAnimePlay&, bool& Hidden) {
        timer.now += 30;
        Hidden = false;
    };
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(timer.Fire());
        EXPECT_EQ(timer.armed, 100 - 30) << i;
    }
    // A re-evaluation asked for while the view is empty waits a full step too instead of
    // following at once; a view again, and it is drawn at once.
    play->SetDirty(true);
    const size_t paints = painted.size();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(timer.Fire());
        EXPECT_EQ(timer.armed, 100 - 30) << i;
    }
    EXPECT_EQ(painted.size(), paints);
    play->SetViewRect(TRect{0, 0, 2, 1});
    EXPECT_EQ(timer.armed, 0);
    ASSERT_TRUE(timer.Fire());
    EXPECT_EQ(painted.size(), paints + 1);
    play->SetViewRect(TRect{});
    for (int kind = 0; kind < 2; ++kind) {
        play->OnQueryHidden = [kind](TAnimePlay&, bool&) {
            if (kind == 0)
                throw std::bad_alloc();
            throw std::overflow_error("too large");
        };
        EXPECT_NO_THROW(timer.Fire());
        EXPECT_TRUE(timer.Armed());
    }
}

TEST_F(Player, DelayZeroFramesAreSkippedWhilePlayingAndShownWhilePaused)
{
    MakeFrames(doc, 3);
    doc.GetFrame(1)->Delay = 0;
    Begin();
    Steps(6);
    EXPECT_EQ(std::count(painted.begin(), painted.end(), 1), 0);
    EXPECT_EQ(painted, (std::vector<int>{0, 2, 0, 2, 0}));

    // Paused with auto start on, the preview follows the active frame, then sleeps without
    // a timer until woken.
    PrevAutoStart = true;
    play->SetPaused(true);
    doc.ActiveIndex = 1;
    Steps(1);
    EXPECT_EQ(play->GetCurrent(), 1);
    EXPECT_EQ(painted.back(), 1);
    EXPECT_FALSE(timer.Armed());
    EXPECT_TRUE(play->GetSleeping());
    doc.ActiveIndex = 2;
    play->Wake();
    Steps(1);
    EXPECT_EQ(painted.back(), 2);
    EXPECT_FALSE(timer.Armed());
    // Paused with auto start off, nothing advances.
    PrevAutoStart = false;
    doc.ActiveIndex = 1;
    play->Wake();
    Steps(2);
    EXPECT_EQ(play->GetCurrent(), 2);
    EXPECT_FALSE(timer.Armed());
    // Un-pausing wakes it and it plays on from there.
    play->SetPaused(false);
    EXPECT_TRUE(timer.Armed());
    Steps(1);
    EXPECT_EQ(play->GetCurrent(), 0);
}

TEST_F(Player, DisposalDecidesWhatTheNextFrameIsDrawnOver)
{
    MakeFrames(doc, 2);
    doc.BGColor = 0x0000FF;  // red as 0x00BBGGRR: the view pixel 0xFF0000
    const uint32_t bg = 0xFF0000, b = 0x0000B0, c = 0x00C000;
    TFrame& f0 = *doc.GetFrame(0);
    TFrame& f1 = *doc.GetFrame(1);
    PixelLayer(f0).Surface->SetPixel(0, 0, 0x123456);
    PixelLayer(f0).Surface->SetPixel(1, 0, b);
    f0.TransColor = 0x123456;
    f0.Disposal = DisposalLeave;
    PixelLayer(f1).Surface->SetPixel(0, 0, c);
    PixelLayer(f1).Surface->SetPixel(1, 0, 0x654321);
    f1.TransColor = 0x654321;
    f1.Disposal = DisposalPrevious;
    f0.Layers->Dirty = f1.Layers->Dirty = true;
    Begin();
    Steps(2);
    using V = std::vector<uint32_t>;
    EXPECT_EQ(shown, (std::vector<V>{{bg, b}, {c, b}, {bg, b}}));
    EXPECT_EQ(Pixels(const_cast<TDIBSurface&>(play->GetSurface())), (V{bg, b}));  // kept by frame 0

    // Disposal 2 clears to the background after the frame is shown.
    shown.clear();
    f1.Disposal = DisposalBackground;
    f0.Disposal = DisposalBackground;
    Steps(2);
    EXPECT_EQ(shown, (std::vector<V>{{c, b}, {bg, b}}));
}

TEST_F(Player, ALargerViewRepeatsTheImageFromTheViewsOrigin)
{
    MakeFrames(doc, 1, 2, 2);
    Fill(*PixelLayer(*doc.GetFrame(0)).Surface, [](int x, int y) { return uint32_t(0x10 * (x + 1) + 0x1000 * (y + 1)); });
    doc.GetFrame(0)->Layers->Dirty = true;
    Begin(TRect{1, 0, 6, 3});
    ASSERT_FALSE(shown.empty());
    std::vector<uint32_t> want;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            want.push_back(uint32_t(0x10 * ((x + 1) % 2 + 1) + 0x1000 * (y % 2 + 1)));
    EXPECT_EQ(shown.back(), want);

    // The panel paint: centred at 200 %, tiled at 100 %.
    TDIBSurface panel;
    panel.SetAllowSwap(false);
    panel.SetSize(12, 8, 24);
    Fill(panel, [](int, int) { return 0x777777u; });
    TDIBSurface& view = const_cast<TDIBSurface&>(play->GetSurface());
    TAnimePlay::PaintPanel(view, panel, 200, false);  // 10 x 6 at (1, 1)
    EXPECT_EQ(panel.GetPixel(0, 0), 0x777777u);
    EXPECT_EQ(panel.GetPixel(1, 1), view.GetPixel(0, 0));
    EXPECT_EQ(panel.GetPixel(3, 2), view.GetPixel(1, 0));
    EXPECT_EQ(panel.GetPixel(11, 7), 0x777777u);
    TAnimePlay::PaintPanel(play->GetSurface(), panel, 100, true);
    EXPECT_EQ(panel.GetPixel(5, 3), view.GetPixel(0, 0));
    EXPECT_EQ(panel.GetPixel(11, 7), view.GetPixel(1, 1));
}

TEST_F(Player, ThirtyTwoBitFramesShowTheirColoursInAViewInsideOrRepeatingThem)
{
    // A 5 x 4 frame at 32 bits seen through a view inside it and through one that repeats
    // it; after a change of a pixel in view and of one out of view, each view shows its part
    // of the frame as it is now.
    const int w = 5, h = 4;
    auto value = [](int X, int Y) { return 0xFF000000u | uint32_t(0x100000 * (X + 1) + 0x000100 * (Y + 1) + 7); };
    for (const TRect view : {TRect{1, 1, 4, 3}, TRect{3, 2, 15, 11}}) {
        SCOPED_TRACE(view.Left);
        TFrameList d;
        TFrame& f = *d.AddFrame(false);
        f.Layers->SetSize(w, h, 32);
        f.Delay = 100;
        Fill(*PixelLayer(f).Surface, [&](int X, int Y) { return value(X, Y); });
        f.Layers->Dirty = true;
        auto expect = [&](const std::vector<uint32_t>& Shown) {
            std::vector<uint32_t> want;
            for (int y = view.Top; y < view.Bottom; ++y)
                for (int x = view.Left; x < view.Right; ++x)
                    want.push_back(PixelLayer(f).Surface->GetPixel(x % w, y % h) & 0xFFFFFF);
            EXPECT_EQ(Shown, want);
        };
        shown.clear();
        play = std::make_unique<TAnimePlay>(timer);
        play->OnPaint = [this](TAnimePlay& P) {
            TDIBSurface copy;
            copy.AssignSurface(P.GetSurface());
            shown.push_back(Pixels(copy));
        };
        play->SetFrameList(&d);
        play->SetViewRect(view);
        play->Start();
        ASSERT_TRUE(timer.Fire());
        ASSERT_FALSE(shown.empty());
        expect(shown.back());
        PixelLayer(f).Surface->SetPixel(2, 1, 0xFF123456u);
        PixelLayer(f).Surface->SetPixel(0, 3, 0xFF654321u);
        f.Layers->Dirty = true;
        play->DrawFrame();
        expect(shown.back());
        play.reset();
    }
}

TEST_F(Player, SleepsWhileInactiveOrHiddenAndWakesOnASignal)
{
    MakeFrames(doc, 3);
    doc.ActiveIndex = -1;  // an unset active frame still plays from frame 0
    bool active = true, hidden = false;
    play = std::make_unique<TAnimePlay>(timer);
    play->OnQueryActive = [&] { return active; };
    play->OnQueryHidden = [&](TAnimePlay&, bool& H) { H = hidden; };
    play->SetFrameList(&doc);
    EXPECT_EQ(play->GetCurrent(), 0);
    play->SetViewRect(TRect{0, 0, 2, 1});
    play->Start();
    Steps(2);
    EXPECT_EQ(play->GetCurrent(), 1);

    active = false;
    Steps(1);
    EXPECT_TRUE(play->GetSleeping());
    EXPECT_FALSE(timer.Armed());
    EXPECT_EQ(play->GetCurrent(), 1);
    active = true;
    play->SetSleeping(false);  // the application is activated
    EXPECT_TRUE(timer.Armed());
    Steps(1);
    EXPECT_EQ(play->GetCurrent(), 2);

    hidden = true;
    Steps(1);
    EXPECT_FALSE(timer.Armed());
    hidden = false;
    play->Wake();
    Steps(1);
    EXPECT_EQ(play->GetCurrent(), 0);

    // A re-evaluation ends the wait at once.
    ASSERT_EQ(timer.armed, 100);
    play->SetDirty(true);
    EXPECT_EQ(timer.armed, 0);
}
