// GIF animation painters: timing on a fake clock, loop counts, disposal methods on the
// canvas, and painters stopped when they or their image go.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "formats/gifimage_paint.h"
#include "tests/formats/gifanim_fixtures.h"

using namespace gifanim;

namespace {

// Records every wait and sleep; time moves only by them.
class TFakeClock : public kv::TGIFClock {
public:
    int64_t Now() override
    {
        std::lock_guard<std::mutex> lock(Lock);
        return Time;
    }
    bool Wait(kv::TGIFWakeEvent& Event, int64_t Ms) override
    {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Waits.push_back(Ms);
            if (Ms >= 0)
                Time += Ms;
        }
        // An endless wait really waits until the painter is halted.
        return Ms < 0 ? Event.WaitFor(-1) : false;
    }
    void Sleep(int64_t Ms) override
    {
        std::lock_guard<std::mutex> lock(Lock);
        Sleeps.push_back(Ms);
        Time += Ms;
    }
    std::vector<int64_t> GetWaits()
    {
        std::lock_guard<std::mutex> lock(Lock);
        return Waits;
    }
    std::mutex Lock;
    int64_t Time = 1000;
    std::vector<int64_t> Waits, Sleeps;
};

// Three 2 x 1 frames with the given delays, each its own colour.
void ThreeFrames(kv::TGIFImage& Image, std::vector<int> Delays, int Loops = -1)
{
    SetScreen(Image, 2, 1, 3);
    for (int i = 0; i < 3; ++i) {
        kv::TGIFSubImage& f = AddFrame(Image, 0, 0, 2, 1, {uint8_t(i), uint8_t(i)});
        if (i == 0 && Loops >= 0) {
            auto loop = std::make_unique<kv::TGIFAppExtNSLoop>(&f);
            loop->Loops = uint16_t(Loops);
            f.Extensions.Append(std::move(loop));
        }
        Control(f).SetDelayTime(Delays[size_t(i)]);
    }
}

struct TRun {
    std::vector<int> Frames;  // frames drawn, in order
    int Ends = 0;
    int LoopEvents = 0;
};

constexpr uint16_t Async = kv::goAsync | kv::goAnimate | kv::goLoop;
constexpr uint16_t Sync = kv::goAnimate | kv::goLoop;

// Starts an asynchronous painter over Canvas (made 2 x 1) and launches it.
kv::TGIFPainter* LaunchOn(kv::TGIFImage& Image, kv::TDIBSurface& Canvas, uint16_t Options = Async)
{
    Canvas.SetSize(2, 1, 24);
    kv::TGIFPainter* p = Image.StartPainter(nullptr, Canvas, Options, kv::Rect(0, 0, 2, 1));
    if (p)
        p->Launch();
    return p;
}

// The owner's event loop: painters queue their calls and wait; the owner runs them when it
// processes its queue (as a GUI posts them to its event loop).
struct TOwnerLoop {
    std::mutex Lock;
    std::condition_variable Done;
    std::vector<std::pair<const std::function<void()>*, bool*>> Calls;

    void Install(kv::TGIFImage& Image)
    {
        Image.OnSynchronize = [this](const std::function<void()>& Call) {
            std::unique_lock<std::mutex> lock(Lock);
            bool done = false;
            Calls.emplace_back(&Call, &done);
            Done.wait(lock, [&] { return done; });
        };
        Image.OnProcessSynchronize = [this] { Process(); };
    }
    void Process()
    {
        std::unique_lock<std::mutex> lock(Lock);
        auto calls = std::move(Calls);
        Calls.clear();
        lock.unlock();
        for (auto& c : calls)
            (*c.first)();
        lock.lock();
        for (auto& c : calls)
            *c.second = true;
        Done.notify_all();
    }
};

template <class F>
void WaitUntil(F&& Done)
{
    while (!Done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Plays Image synchronously or on its thread until it ends (or MaxFrames were drawn).
TRun Play(kv::TGIFImage& Image, TFakeClock& Clock, uint16_t Options, int MaxFrames = 1000)
{
    TRun run;
    Image.Clock = &Clock;
    Image.OnAfterPaint = [&](kv::TGIFPainter* P) {
        run.Frames.push_back(P->GetCurrentFrame());
        if (int(run.Frames.size()) >= MaxFrames)
            P->Halt();
    };
    Image.OnEndPaint = [&](kv::TGIFPainter*) { ++run.Ends; };
    Image.OnLoop = [&](kv::TGIFPainter*) { ++run.LoopEvents; };
    kv::TDIBSurface canvas;
    if (kv::TGIFPainter* p = LaunchOn(Image, canvas, Options)) {
        WaitUntil([&] { return p->Finished(); });
        Image.StopPainters();
    }
    return run;
}


}  // namespace

TEST(GifPainter, DelaysCountTwelveMillisecondUnitsWithDefaultAndMinimum)
{
    kv::TGIFImage image;
    ThreeFrames(image, {0, 1, 50}, 2);
    TFakeClock clock;
    const TRun run = Play(image, clock, Async);
    EXPECT_EQ(run.Frames, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    // Frame 0 shows 10 units, frame 1 the minimum of 3, frame 2 its 50; no wait before the
    // first frame nor after the last.
    EXPECT_EQ(clock.Waits, (std::vector<int64_t>{120, 36, 600, 120, 36}));
    EXPECT_EQ(run.Ends, 1);
    EXPECT_EQ(run.LoopEvents, 1);
}

TEST(GifPainter, SpeedScalesTheWaits)
{
    struct Case {
        int Speed;
        std::vector<int64_t> Waits;
    };
    for (const Case& c : {Case{200, {60, 18}}, Case{50, {240, 72}}, Case{-1, {}}}) {
        kv::TGIFImage image;
        ThreeFrames(image, {0, 1, 50}, 1);
        image.AnimationSpeed = c.Speed;
        TFakeClock clock;
        const TRun run = Play(image, clock, Async);
        EXPECT_EQ(run.Frames.size(), 3u) << c.Speed;
        EXPECT_EQ(clock.Waits, c.Waits) << c.Speed;
    }
}

TEST(GifPainter, SpeedZeroWaitsAtTheFirstDelayUntilHalted)
{
    kv::TGIFImage image;
    ThreeFrames(image, {5, 5, 5}, 1);
    image.AnimationSpeed = 0;
    TFakeClock clock;
    image.Clock = &clock;
    kv::TDIBSurface canvas;
    kv::TGIFPainter* p = LaunchOn(image, canvas);
    ASSERT_NE(p, nullptr);
    WaitUntil([&] { return !clock.GetWaits().empty(); });
    EXPECT_EQ(clock.GetWaits(), (std::vector<int64_t>{-1}));
    EXPECT_FALSE(p->Finished());
    image.StopPainters();
    EXPECT_EQ(image.PainterCount(), 0);
}

TEST(GifPainter, LoopCountsAsynchronousAndSynchronous)
{
    struct Case {
        uint16_t Options;
        int Loops;  // -1: no loop extension
        size_t Frames;
    };
    // A loop count of n plays n times; 0 plays without end on a thread (stopped here
    // after 30 frames) and once synchronously; without the loop option one pass.
    for (const Case& c : {Case{Async, 2, 6}, Case{Async, 0, 30}, Case{Sync, 0, 3}, Case{Sync, 3, 9},
                          Case{Async, -1, 3}, Case{uint16_t(Async & ~kv::goLoop), 4, 3},
                          Case{uint16_t(Async | kv::goLoopContinously), 1, 30}}) {
        kv::TGIFImage image;
        ThreeFrames(image, {2, 2, 2}, c.Loops);
        TFakeClock clock;
        const TRun run = Play(image, clock, c.Options, 30);
        EXPECT_EQ(run.Frames.size(), c.Frames) << c.Options << " " << c.Loops;
        if (c.Frames < 30) {
            EXPECT_EQ(run.Ends, 1);
        }
    }
}

TEST(GifPainter, SynchronousPainterSleepsInSlicesAndCapsLongDelays)
{
    kv::TGIFImage image;
    ThreeFrames(image, {25, 2000, 1}, 1);
    TFakeClock clock;
    Play(image, clock, Sync);
    // 1 unit before frame 0, 300 ms, 12000 ms (1000 units), each in slices of 100 ms.
    int64_t total = 0;
    for (int64_t s : clock.Sleeps) {
        EXPECT_LE(s, 100);
        total += s;
    }
    EXPECT_EQ(total, 12 + 300 + 12000);
}

TEST(GifPainter, HaltEndsATenSecondDelayAtOnce)
{
    kv::TGIFImage image;
    ThreeFrames(image, {1000, 1000, 1000}, 1);
    kv::TDIBSurface canvas;
    kv::TGIFPainter* p = LaunchOn(image, canvas);
    ASSERT_NE(p, nullptr);
    WaitUntil([&] { return p->GetStarted(); });
    const auto t0 = std::chrono::steady_clock::now();
    image.StopPainters();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 5000);  // far below the 12 s the frame asks for
    EXPECT_EQ(image.PainterCount(), 0);
}

TEST(GifPainter, DestroyingTheImageStopsAndJoinsItsPainters)
{
    kv::TDIBSurface canvas;
    canvas.SetSize(2, 1, 24);
    for (int round = 0; round < 5; ++round) {
        auto image = std::make_unique<kv::TGIFImage>();
        ThreeFrames(*image, {1, 1, 1}, 0);
        for (int i = 0; i < 3; ++i)
            if (kv::TGIFPainter* p = image->StartPainter(nullptr, canvas, Async, kv::Rect(0, 0, 2, 1)))
                p->Launch();
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 7));
        image.reset();  // ASan and TSan catch any painter still using it
    }
}

TEST(GifPainter, SingleFrameImagesGetNoThreadOrAnimation)
{
    kv::TGIFImage image;
    SetScreen(image, 2, 1, 2);
    Control(AddFrame(image, 0, 0, 2, 1, {1, 1})).SetDelayTime(100);
    kv::TDIBSurface canvas;
    canvas.SetSize(2, 1, 24);
    int drawn = 0;
    image.OnAfterPaint = [&](kv::TGIFPainter* P) {
        ++drawn;
        EXPECT_FALSE(P->IsAsync());
    };
    TFakeClock clock;
    image.Clock = &clock;
    EXPECT_EQ(image.StartPainter(nullptr, canvas, Async, kv::Rect(0, 0, 2, 1)), nullptr);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(image.PainterCount(), 0);
}

TEST(GifPainter, CanvasAfterEachFrameMatchesTheDisposalRules)
{
    // Each disposal method, with transparency, frames smaller than the screen, and frames
    // partly outside the screen.
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        kv::TGIFImage image;
        RandomAnimation(image, seed, seed % 2 == 0);
        if (seed % 3 == 0)
            image.Images.GetImage(2)->Place(8, 5, image.Images.GetImage(2)->GetWidth(),
                                            image.Images.GetImage(2)->GetHeight());
        const auto expected = Composite(image);
        kv::TDIBSurface canvas;
        canvas.SetSize(image.GetWidth(), image.GetHeight(), 32);
        canvas.FillRect(kv::Rect(0, 0, canvas.Width, canvas.Height), 0);
        std::vector<TScreen> shown;
        image.OnAfterPaint = [&](kv::TGIFPainter*) { shown.push_back(ScreenOf(canvas)); };
        TFakeClock clock;
        image.Clock = &clock;
        image.StartPainter(nullptr, canvas, kv::goAnimate | kv::goTransparent, kv::Rect(0, 0, canvas.Width, canvas.Height));
        EXPECT_EQ(shown, expected) << "seed " << seed;
    }
}

TEST(GifPainter, DisposalTwoRestoresTheBackgroundColourWhenNotTransparent)
{
    kv::TGIFImage image;
    SetScreen(image, 2, 1, 3);
    image.DrawBackgroundColor = kv::MakeGIFColor(10, 20, 30);
    Control(AddFrame(image, 0, 0, 2, 1, {1, 1})).SetDisposalMethod(2);
    Control(AddFrame(image, 1, 0, 1, 1, {2}));
    kv::TDIBSurface canvas;
    canvas.SetSize(2, 1, 24);
    TFakeClock clock;
    image.Clock = &clock;
    image.StartPainter(nullptr, canvas, kv::goAnimate, kv::Rect(0, 0, 2, 1));
    const kv::TGIFRGB c2 = image.GlobalTable().Entry(2);
    EXPECT_EQ(canvas.GetPixel(0, 0), 0x0A141Eu);
    EXPECT_EQ(canvas.GetPixel(1, 0), (uint32_t(c2.Red) << 16) | (uint32_t(c2.Green) << 8) | c2.Blue);
}

TEST(GifPainter, AsynchronousDrawingGoesThroughTheSynchronizeHook)
{
    kv::TGIFImage image;
    ThreeFrames(image, {1, 1, 1}, 1);
    std::atomic<int> calls{0};
    std::mutex lock;
    image.OnSynchronize = [&](const std::function<void()>& Call) {
        std::lock_guard<std::mutex> l(lock);
        ++calls;
        Call();
    };
    TFakeClock clock;
    const TRun run = Play(image, clock, Async);
    EXPECT_EQ(run.Frames.size(), 3u);
    EXPECT_GE(calls.load(), 3);
}

TEST(GifPainter, AFailureOnThePainterThreadIsRaisedWhenItIsStopped)
{
    kv::TGIFImage image;
    ThreeFrames(image, {1, 1, 1}, 0);
    TFakeClock clock;
    image.Clock = &clock;
    image.OnAfterPaint = [](kv::TGIFPainter*) { throw kv::GIFException("painter failed"); };
    kv::TDIBSurface canvas;
    kv::TGIFPainter* p = LaunchOn(image, canvas);
    ASSERT_NE(p, nullptr);
    WaitUntil([&] { return p->Finished(); });
    EXPECT_EQ(gifkit::ErrorOf([&] { image.StopPainters(); }), "painter failed");
    EXPECT_EQ(image.PainterCount(), 0);
}

TEST(GifPainter, ChangingTheImageWhileDrawAnimatesStopsItsPainterFirst)
{
    // Painters draw on the owner's thread, so the owner may change the image meanwhile.
    TOwnerLoop loop;
    kv::TGIFImage image;
    ThreeFrames(image, {1, 1, 1}, 0);
    loop.Install(image);
    image.DrawOptions |= kv::goAnimate;
    kv::TDIBSurface canvas;
    canvas.SetSize(4, 2, 24);
    for (int round = 0; round < 5; ++round) {
        image.Draw(canvas, kv::Rect(0, 0, 4, 2));
        EXPECT_EQ(image.PainterCount(), 1);
        // A new global colour drops the kept bitmap the painter draws into.
        image.GlobalTable().AppendColor(kv::MakeGIFColor(uint8_t(round), 0, 0));
        EXPECT_EQ(image.PainterCount(), 0);
    }
    // A bitmap assigned from the image gets the first frame at the screen's size.
    kv::TDIB bmp;
    bmp.Assign(&image);
    EXPECT_EQ(bmp.Width, 2);
    EXPECT_EQ(bmp.Height, 1);
}

TEST(GifPainter, PaintersWhoseCallsWaitForTheOwnersThreadStillStop)
{
    TOwnerLoop loop;
    auto image = std::make_unique<kv::TGIFImage>();
    ThreeFrames(*image, {1, 1, 1}, 0);
    loop.Install(*image);
    const std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> onOwner{0};
    image->OnAfterPaint = [&](kv::TGIFPainter*) {
        if (std::this_thread::get_id() == owner)
            ++onOwner;
    };
    kv::TDIBSurface canvas;
    ASSERT_NE(LaunchOn(*image, canvas), nullptr);
    while (onOwner < 5)
        loop.Process();
    image.reset();  // stops the painter, running its pending call
    EXPECT_GE(onOwner.load(), 5);
}

// ---------------------------------------------------------------------------
// rastertool gif make and gif render, with gifsicle's optimiser between them.

TEST(GifPainterTool, RenderedFramesEqualTheBitmapsTheAnimationWasMadeFrom)
{
    if (!gifkit::HaveGifTools())
        GTEST_SKIP() << "gifsicle missing";
    kvtest::TempDir dir("gifpaint");
    const std::string tool = KORVELLE_RASTERTOOL;
    // Four 24-bit frames of cube colours (kept exactly by the cube reduction): a moving
    // square over a steady background.
    std::vector<std::unique_ptr<kv::TDIBSurface>> frames;
    std::string inputs;
    for (int n = 0; n < 4; ++n) {
        auto b = std::make_unique<kv::TDIBSurface>();
        b->SetSize(20, 12, 24);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool square = x >= n * 3 && x < n * 3 + 5 && y >= 3 && y < 8;
                b->SetPixel(x, y, square ? 0xFF3300u : ((x / 4 + y / 3) % 2 ? 0x0066CCu : 0x99FF00u));
            }
        const std::string file = dir.File("f" + std::to_string(n) + ".bmp");
        b->SaveToFile(file);
        inputs += " " + gifkit::Quote(file);
        frames.push_back(std::move(b));
    }
    const std::string plain = dir.File("plain.gif"), ours = dir.File("ours.gif"), theirs = dir.File("theirs.gif");
    ASSERT_EQ(kvtest::Shell(tool + " gif make " + gifkit::Quote(plain) + " --delay 7 --loop 3" + inputs), "");
    ASSERT_EQ(kvtest::Shell(tool + " gif make " + gifkit::Quote(ours) + " --delay 7 --loop 3 --optimize" + inputs), "");
    kvtest::Shell("gifsicle -O2 " + gifkit::Quote(plain) + " -o " + gifkit::Quote(theirs));
    const std::string info = kvtest::Shell("gifsicle --info " + gifkit::Quote(ours));
    EXPECT_NE(info.find("4 images"), std::string::npos) << info;
    EXPECT_NE(info.find("loop count 3"), std::string::npos) << info;
    EXPECT_LT(gifkit::ReadFileBytes(ours).size(), gifkit::ReadFileBytes(plain).size());
    for (const std::string& file : {plain, ours, theirs})
        for (int n = 0; n < 4; ++n) {
            const std::string out = dir.File("r.bmp");
            ASSERT_EQ(kvtest::Shell(tool + " gif render " + gifkit::Quote(file) + " " + std::to_string(n) + " " +
                                    gifkit::Quote(out)),
                      "");
            kv::TDIB r;
            r.LoadFromFile(out);
            ASSERT_EQ(r.BitCount, 32);
            ASSERT_EQ(r.Width, 20);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 20; ++x)
                    EXPECT_EQ(r.GetPixel(x, y), 0xFF000000u | frames[size_t(n)]->GetPixel(x, y))
                        << file << " frame " << n << " at " << x << "," << y;
        }
}

// The screen rastertool's gif render writes to Out after frame N of File; empty when the
// command fails.
TScreen RenderedScreen(const std::string& File, int N, const std::string& Out)
{
    if (kvtest::Shell(std::string(KORVELLE_RASTERTOOL) + " gif render " + gifkit::Quote(File) + " " +
                      std::to_string(N) + " " + gifkit::Quote(Out)) != "")
        return {};
    kv::TDIB r;
    r.LoadFromFile(Out);
    TScreen out;
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x)
            out.push_back(r.GetPixel(x, y));
    return out;
}

TEST(GifPainterTool, RenderLeavesUncoveredPixelsTransparent)
{
    kvtest::TempDir dir("gifpaint");
    const std::string tool = KORVELLE_RASTERTOOL;
    kv::TGIFImage image;
    SetScreen(image, 4, 2, 3);
    Control(AddFrame(image, 0, 0, 2, 2, {1, 1, 1, 1})).SetDisposalMethod(2);
    AddFrame(image, 2, 1, 1, 1, {2});
    const std::string file = dir.File("a.gif"), out = dir.File("r.bmp");
    gifkit::WriteFileBytes(file, gifkit::SaveBytes(image));
    const auto expected = Composite(image);
    for (int n = 0; n < 2; ++n)
        EXPECT_EQ(RenderedScreen(file, n, out), expected[size_t(n)]) << n;
    EXPECT_NE(kvtest::Shell(tool + " gif render " + gifkit::Quote(file) + " 2 " + gifkit::Quote(out) + " 2>&1"), "");
}

TEST(GifPainterTool, RenderCountsTheFramesThatInfoLists)
{
    // A frame of no pixels between two others: info lists two frames, and render 1 is the
    // screen after the second of them.
    kvtest::TempDir dir("gifpaint");
    const std::string tool = KORVELLE_RASTERTOOL;
    kv::TGIFImage image;
    SetScreen(image, 3, 1, 4);
    AddFrame(image, 0, 0, 3, 1, {1, 1, 1});
    AddFrame(image, 0, 0, 0, 0, {});
    AddFrame(image, 1, 0, 1, 1, {2});
    const std::string file = dir.File("a.gif"), out = dir.File("r.bmp");
    gifkit::WriteFileBytes(file, gifkit::SaveBytes(image));
    kv::TGIFImage back;
    back.LoadFromFile(file);
    const auto expected = Composite(back);
    ASSERT_EQ(expected.size(), 2u);
    const std::string info = kvtest::Shell(tool + " gif info " + gifkit::Quote(file));
    EXPECT_NE(info.find("frame 1 1 0 1 1 "), std::string::npos) << info;
    EXPECT_EQ(info.find("frame 2 "), std::string::npos) << info;
    for (int n = 0; n < 2; ++n)
        EXPECT_EQ(RenderedScreen(file, n, out), expected[size_t(n)]) << n;
    EXPECT_NE(kvtest::Shell(tool + " gif render " + gifkit::Quote(file) + " 2 " + gifkit::Quote(out) + " 2>&1"), "");
}

TEST(GifPainterTool, FailedCopyKeepsTheOldFile)
{
    // A frame whose pixel lies outside every table cannot be written: the copy fails, names
    // no temporary file, and the file that was there stays as it was with nothing beside it.
    kvtest::TempDir dir("gifcopy");
    const std::string tool = KORVELLE_RASTERTOOL;
    const std::string bad = dir.File("bad.gif"), out = dir.File("out.gif");
    gifkit::Bytes data = gifkit::FileWithData(2, 1, 1, gifkit::PackCodes(2, {{4, 3}, {1, 3}, {3, 3}, {5, 3}}));
    gifkit::WriteFileBytes(bad, data);
    gifkit::WriteFileBytes(out, {'o', 'l', 'd'});
    const std::string said = kvtest::Shell(tool + " gif copy " + gifkit::Quote(bad) + " " + gifkit::Quote(out) + " 2>&1");
    EXPECT_NE(said.find("Color not in color table"), std::string::npos) << said;
    EXPECT_EQ(gifkit::ReadFileBytes(out), (gifkit::Bytes{'o', 'l', 'd'}));
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path))
        ++files;
    EXPECT_EQ(files, 2u);
}
