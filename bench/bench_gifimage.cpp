// GIF animations: building and writing a 64-frame 256 x 256 animation from 8-bit frames
// with the shared colour table and size reduction; optimising the same unoptimised file from
// disk to disk as processes, `rastertool gif copy --optimize` beside gifsicle -O2 (start and
// file input and output included), and each program's plain copy of it (its cost besides
// optimising); our optimisation of that file in this process; playing every frame onto a
// canvas; copying 20,000 frames. Counters: bytes = size of the file written, child_cpu_ms =
// the process's CPU time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_fixtures.h"
#include "formats/gifimage.h"
#include "formats/gifimage_paint.h"

namespace {

constexpr int Side = 256;
constexpr int Frames = 64;

// 64 frames of 64 colours: a tiled background with a few moving sprites, and seeded specks.
const std::vector<std::unique_ptr<kv::TDIB>>& SourceFrames()
{
    static std::vector<std::unique_ptr<kv::TDIB>> frames = [] {
        std::vector<std::unique_ptr<kv::TDIB>> out;
        std::mt19937 rng(7);
        for (int n = 0; n < Frames; ++n) {
            auto b = std::make_unique<kv::TDIB>();
            b->SetSize(Side, Side, 8);
            for (int i = 0; i < 64; ++i)
                b->ColorTable[size_t(i)] = kv::TRGBQuad{uint8_t(i * 4), uint8_t(255 - i * 3), uint8_t((i * 37) & 255), 0};
            b->ApplyColorTable();
            for (int y = 0; y < Side; ++y) {
                uint8_t* row = b->GetScanLine(y);
                for (int x = 0; x < Side; ++x) {
                    int c = ((x / 16 + y / 16) % 2) * 8 + (y / 32);
                    for (int s = 0; s < 4; ++s) {
                        const int sx = (s * 61 + n * (s + 2)) % Side, sy = (s * 53 + n * 3) % Side;
                        if (x >= sx && x < sx + 24 && y >= sy && y < sy + 24)
                            c = 32 + s * 8 + (x - sx) / 3;
                    }
                    row[x] = uint8_t(c);
                }
            }
            for (int k = 0; k < 40; ++k)
                b->GetScanLine(int(rng() % Side))[rng() % Side] = uint8_t(rng() % 64);
            out.push_back(std::move(b));
        }
        return out;
    }();
    return frames;
}

void Build(kv::TGIFImage& Image)
{
    for (const auto& f : SourceFrames()) {
        kv::TGIFSubImage* frame = Image.Images.GetImage(Image.AppendFrame(*f, nullptr));
        auto gce = std::make_unique<kv::TGIFGraphicControlExtension>(frame);
        gce->SetDelayTime(4);
        frame->Extensions.Append(std::move(gce));
    }
    auto loop = std::make_unique<kv::TGIFAppExtNSLoop>(Image.Images.GetImage(0));
    Image.Images.GetImage(0)->Extensions.Append(std::move(loop));
}

// The unoptimised animation as a file, made once.
const kvbench::TTempFile& PlainFile()
{
    static kvbench::TTempFile file("gif-plain", ".gif");
    static bool made = [] {
        kv::TGIFImage image;
        Build(image);
        kv::TFileStream out(file.Path, kv::TFileMode::fmCreate);
        image.SaveToStream(out);
        return true;
    }();
    (void)made;
    return file;
}

// Builds the animation and writes it, optimised (shared table and size reduction) or not.
void BuildAndWrite(benchmark::State& State, bool Optimize)
{
    int64_t bytes = 0;
    for (auto _ : State) {
        kv::TGIFImage image;
        Build(image);
        if (Optimize) {
            const bool shared = image.PruneColorTables();
            image.ReduceSize(shared ? 31 : 23, 0);
        }
        kv::TMemoryStream out;
        image.SaveToStream(out);
        bytes = out.Size();
    }
    State.counters["bytes"] = double(bytes);
}

void BM_GifBuildOptimizeWrite(benchmark::State& State) { BuildAndWrite(State, true); }
BENCHMARK(BM_GifBuildOptimizeWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_GifBuildWritePlain(benchmark::State& State) { BuildAndWrite(State, false); }
BENCHMARK(BM_GifBuildWritePlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GifGifsicleO2(benchmark::State& State)
{
    const kvbench::TTempFile& in = PlainFile();
    kvbench::TTempFile out("gif-gifsicle", ".gif");
    kvbench::RunPeerCommand(State, "gifsicle -O2 '" + in.Path + "' -o '" + out.Path + "' 2>/dev/null",
                            "gifsicle failed or is not installed");
    if (std::filesystem::exists(out.Path))
        State.counters["bytes"] = double(std::filesystem::file_size(out.Path));
}
BENCHMARK(BM_GifGifsicleO2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Ours as gifsicle runs: our command-line tool reading the same unoptimised file, optimising
// it (shared table and size reduction) and writing it; and copying it alone.
void RunRastertool(benchmark::State& State, bool Optimize)
{
    const kvbench::TTempFile& in = PlainFile();
    kvbench::TTempFile out("gif-rastertool", ".gif");
    kvbench::RunPeerCommand(State,
                            kvbench::RastertoolCommand("gif copy '" + in.Path + "' '" + out.Path + "'" +
                                                       (Optimize ? " --optimize" : "")),
                            "rastertool gif copy failed");
    if (std::filesystem::exists(out.Path))
        State.counters["bytes"] = double(std::filesystem::file_size(out.Path));
}
void BM_GifRastertoolOptimize(benchmark::State& State) { RunRastertool(State, true); }
BENCHMARK(BM_GifRastertoolOptimize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void BM_GifRastertoolCopy(benchmark::State& State) { RunRastertool(State, false); }
BENCHMARK(BM_GifRastertoolCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same optimisation in this process, from file to file.
void BM_GifOptimizeFile(benchmark::State& State)
{
    const kvbench::TTempFile& in = PlainFile();
    kvbench::TTempFile out("gif-ours", ".gif");
    for (auto _ : State) {
        kv::TGIFImage image;
        image.LoadFromFile(in.Path);
        const bool shared = image.PruneColorTables();
        image.ReduceSize(shared ? 31 : 23, 0);
        image.SaveToFile(out.Path);
    }
    State.counters["bytes"] = double(std::filesystem::file_size(out.Path));
}
BENCHMARK(BM_GifOptimizeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// What gifsicle spends besides optimising: starting, reading and writing the same file.
void BM_GifGifsicleCopy(benchmark::State& State)
{
    const kvbench::TTempFile& in = PlainFile();
    kvbench::TTempFile out("gif-gifsicle-copy", ".gif");
    kvbench::RunPeerCommand(State, "gifsicle '" + in.Path + "' -o '" + out.Path + "' 2>/dev/null",
                            "gifsicle failed or is not installed");
}
BENCHMARK(BM_GifGifsicleCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

class TInstantClock : public kv::TGIFClock {
public:
    int64_t Now() override { return 0; }
    bool Wait(kv::TGIFWakeEvent&, int64_t) override { return false; }
    void Sleep(int64_t) override {}
};

void BM_GifRenderAllFrames(benchmark::State& State)
{
    kv::TGIFImage image;
    {
        kv::TFileStream in(PlainFile().Path, kv::TFileMode::fmOpenRead);
        image.LoadFromStream(in);
    }
    const bool shared = image.PruneColorTables();
    image.ReduceSize(shared ? 31 : 23, 0);
    TInstantClock clock;
    image.Clock = &clock;
    kv::TDIBSurface canvas;
    canvas.SetSize(Side, Side, 32);
    int drawn = 0;
    image.OnAfterPaint = [&](kv::TGIFPainter*) { ++drawn; };
    for (auto _ : State) {
        for (int i = 0; i < image.Images.GetCount(); ++i)
            image.Images.GetImage(i)->ReleaseBitmap();  // each run renders every frame again
        image.StartPainter(nullptr, canvas, kv::goAnimate | kv::goTransparent, kv::Rect(0, 0, Side, Side));
    }
    State.counters["frames"] = double(drawn) / double(State.iterations());
}
BENCHMARK(BM_GifRenderAllFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// Copying a long animation (20,000 one-pixel frames on the global table) read from and
// written to memory: every frame's code size comes from the largest table of the file.
void BM_GifCopyManyFrames(benchmark::State& State)
{
    kv::TMemoryStream file;
    {
        kv::TGIFImage image;
        image.Header.SetWidth(1);
        image.Header.SetHeight(1);
        for (int i = 0; i < 16; ++i)
            image.GlobalTable().AppendColor(kv::MakeGIFColor(uint8_t(i * 16), 0, 0));
        for (int i = 0; i < 20000; ++i) {
            auto f = std::make_unique<kv::TGIFSubImage>(&image);
            f->Place(0, 0, 1, 1);
            f->Data = {uint8_t(i % 16)};
            image.AppendFrame(std::move(f));
        }
        image.SaveToStream(file);
    }
    for (auto _ : State) {
        kv::TGIFImage image;
        kv::TBytesStream in(file.Memory(), file.Size());
        image.LoadFromStream(in);
        kv::TMemoryStream out;
        image.SaveToStream(out);
        benchmark::DoNotOptimize(out.Memory());
    }
    State.counters["frames"] = 20000;
}
BENCHMARK(BM_GifCopyManyFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
