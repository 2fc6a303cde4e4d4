// GIF files as documents: opening a 200-frame 320 x 240 animation (partial frames over the
// previous ones, some transparent) as a document of composed frames, beside ImageMagick reading
// the same file's bytes and coalescing its frames through Magick++ in memory (one thread); and
// saving a 64-frame 256 x 256 document as an optimised GIF, and unoptimised.
// Counters: frames = document frames read; bytes = size of the file written.
//
// Not paired here: `gifsicle --explode` writes each frame out as it is stored, without
// composing it over the frames before (and with --unoptimize it encodes every composed frame
// again), so no gifsicle command does the work of an open; gifsicle -O2, a process, is paired
// with our command-line tool optimising the same kind of file in bench_gifimage.cpp.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_fixtures.h"
#include "document/cgs.h"
#include "formats/gifdoc.h"
#include "formats/gifimage.h"
// ImageMagick last: its macros would change our headers.
#include "bench/bench_magick.h"

namespace {

constexpr int Width = 320, Height = 240, OpenFrames = 200;

// The 200-frame animation: a full first frame, then per frame a 64 x 48 sprite rectangle that
// moves, with index 0 transparent, over the frames before (disposal 1), on a global table.
const kvbench::TTempFile& AnimationFile()
{
    static kvbench::TTempFile file("gifdoc-open", ".gif");
    static bool made = [] {
        kv::TGIFImage image;
        image.Header.SetWidth(Width);
        image.Header.SetHeight(Height);
        for (int i = 0; i < 128; ++i)
            image.GlobalTable().AppendColor(kv::MakeGIFColor(uint8_t(i * 2), uint8_t(255 - i), uint8_t(i * 37)));
        std::mt19937 rng(3);
        for (int n = 0; n < OpenFrames; ++n) {
            const bool full = n == 0;
            const int w = full ? Width : 64, h = full ? Height : 48;
            const int l = full ? 0 : (n * 7) % (Width - w), t = full ? 0 : (n * 5) % (Height - h);
            auto f = std::make_unique<kv::TGIFSubImage>(&image);
            f->Place(l, t, w, h);
            f->Data.resize(size_t(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    f->Data[size_t(y * w + x)] =
                        full ? uint8_t(1 + ((x / 20 + y / 20) % 2) * 60 + y / 8)
                             : uint8_t((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) > 500 ? 0 : 64 + (n + x / 8) % 60);
            for (int k = 0; k < 20; ++k)
                f->Data[rng() % f->Data.size()] = uint8_t(1 + rng() % 127);
            kv::TGIFSubImage& ref = *f;
            image.AppendFrame(std::move(f));
            auto gce = std::make_unique<kv::TGIFGraphicControlExtension>(&ref);
            gce->SetDelayTime(4);
            gce->SetDisposalMethod(1);
            if (!full) {
                gce->SetTransparentIndex(0);
                gce->SetTransparentFlag(true);
            }
            ref.Extensions.Append(std::move(gce));
        }
        image.SaveToFile(file.Path);
        return true;
    }();
    (void)made;
    return file;
}

void BM_GifDocOpen200Frames(benchmark::State& State)
{
    const std::string path = AnimationFile().Path;
    int frames = 0;
    for (auto _ : State) {
        kv::TFrameList doc;
        kv::TSaveOption option;
        kv::LoadFromGIF(doc, path, option, {});
        frames = doc.GetCount();
    }
    State.counters["frames"] = frames;
}
BENCHMARK(BM_GifDocOpen200Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the file's bytes (read before the timing, as ours come from the page cache) read
// and coalesced into full frames.
void BM_GifDocMagickCoalesce(benchmark::State& State)
{
    kvbench::StartMagick();
    std::ifstream in(AnimationFile().Path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Magick::Blob blob(bytes.data(), bytes.size());
    size_t frames = 0;
    for (auto _ : State) {
        std::vector<Magick::Image> read, composed;
        Magick::readImages(&read, blob);
        Magick::coalesceImages(&composed, read.begin(), read.end());
        frames = composed.size();
        benchmark::DoNotOptimize(composed.data());
    }
    State.counters["frames"] = double(frames);
}
BENCHMARK(BM_GifDocMagickCoalesce)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Saving ----------------------------------------------------------------------------------

constexpr int Side = 256, SaveFrames = 64;

// 64 frames of 64 colours on one palette: a checked background with four moving sprites and a
// few seeded specks each.
kv::TFrameList& SaveDocument()
{
    static kv::TFrameList doc;
    static bool made = [] {
        std::mt19937 rng(7);
        for (int n = 0; n < SaveFrames; ++n) {
            kv::TFrame& f = *doc.AddFrame(false);
            f.Name = "Frame" + std::to_string(n + 1);
            if (n == 0) {
                f.Layers->SetSize(Side, Side, 8);
                kv::TDIBSurface& base = *f.Layers->Base->Surface;
                for (int i = 0; i < 64; ++i)
                    base.ColorTable[size_t(i)] = kv::TRGBQuad{uint8_t(i * 4), uint8_t(255 - i * 3), uint8_t((i * 37) & 255), 0};
                base.ApplyColorTable();
                f.Layers->SyncLayerPalettes();
            }
            kv::TDIBSurface& s = *static_cast<kv::TFastLayer*>(f.Layers->GetLayer(0))->Surface;
            for (int y = 0; y < Side; ++y) {
                uint8_t* row = s.GetScanLine(y);
                for (int x = 0; x < Side; ++x) {
                    int c = ((x / 16 + y / 16) % 2) * 8 + (y / 32);
                    for (int k = 0; k < 4; ++k) {
                        const int sx = (k * 61 + n * (k + 2)) % Side, sy = (k * 53 + n * 3) % Side;
                        if (x >= sx && x < sx + 24 && y >= sy && y < sy + 24)
                            c = 32 + k * 8 + (x - sx) / 3;
                    }
                    row[x] = uint8_t(c);
                }
            }
            for (int k = 0; k < 40; ++k)
                s.GetScanLine(int(rng() % Side))[rng() % Side] = uint8_t(rng() % 64);
            f.Delay = 40;
            f.SetDisposal(kv::DisposalLeave);
            f.Layers->Dirty = true;
            f.Layers->UpdateComposite();
        }
        return true;
    }();
    (void)made;
    return doc;
}

void BM_GifDocSaveOptimized64Frames(benchmark::State& State)
{
    kv::TFrameList& doc = SaveDocument();
    kvbench::TTempFile out("gifdoc-save", ".gif");
    for (auto _ : State)
        kv::SaveToGIF(doc, out.Path, true, false, true, 0, "");
    State.counters["bytes"] = double(std::filesystem::file_size(out.Path));
}
BENCHMARK(BM_GifDocSaveOptimized64Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GifDocSavePlain64Frames(benchmark::State& State)
{
    kv::TFrameList& doc = SaveDocument();
    kvbench::TTempFile out("gifdoc-plain", ".gif");
    for (auto _ : State)
        kv::SaveToGIF(doc, out.Path, false, false, true, 0, "");
    State.counters["bytes"] = double(std::filesystem::file_size(out.Path));
}
BENCHMARK(BM_GifDocSavePlain64Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
