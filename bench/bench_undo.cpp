// Undo steps: a drawing step of a 2048 x 2048 32-bit layer created, cropped to 64 x 64,
// undone and redone, beside one memcpy of the layer's bytes; and a whole-document step of
// 8 frames of 4 layers of 1024 x 1024 at 32 bits created, undone and redone, beside zlib
// level 1 of the same rows plus one plain write of them to a file (the floor).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "bench/bench_fixtures.h"
#include "document/cgs_undos.h"
#include "services/kvmodules.h"

using namespace kv;

namespace {

// A photo-like 32-bit layer: gradients and seeded noise, the fourth byte 0.
void FillLayer(TDIBSurface& S, uint32_t Seed)
{
    // The generator is seeded explicitly, so the same Seed and size give the same pixels on each
    // run and the timings compare like with like.
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < S.Height; ++y) {
        uint8_t* row = S.GetScanLine(y);
        for (int x = 0; x < S.Width; ++x) {
            // This sum passes 255 on large layers (4094 / 8 = 511 at the far corner of 2048 x
            // 2048), so the clamp flattens that part to 255; the other two ramps leave the range
            // only through the noise.
            row[4 * x] = uint8_t(ClampByte((x + y) / 8 + noise(rng)));
            // Scaled to run from 0 in the first row to 255 in the last; the divisor needs a
            // height, and below a width, of at least 2.
            row[4 * x + 1] = uint8_t(ClampByte(y * 255 / (S.Height - 1) + noise(rng)));
            row[4 * x + 2] = uint8_t(ClampByte(x * 255 / (S.Width - 1) + noise(rng)));
            row[4 * x + 3] = 0;
        }
    }
}

// The steps' files go to a private work folder for the run.
struct TBenchWorkDir {
    // Taken by the member initialiser, before the constructor body replaces WorkDir.
    std::string Saved = WorkDir;
    std::filesystem::path Root;
    TBenchWorkDir()
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvelle-undo-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            Root = pattern;
        WorkDir = (Root / "work").string() + "/";
    }
    ~TBenchWorkDir()
    {
        WorkDir = Saved;
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the destructor.
        std::filesystem::remove_all(Root, ec);
    }
};

void DrawUndoBench(benchmark::State& State)
{
    TFrameList doc;
    TFastLayerList& s = *doc.AddFrame(false)->Layers;
    s.SetSize(2048, 2048, 32);
    auto& layer = static_cast<TFastLayer&>(*s.GetLayer(0));
    FillLayer(*layer.Surface, 3);
    for (auto _ : State) {
        // The step is built and destroyed inside the loop, so both are part of the time.
        TDrawUndo step(&doc, layer, TRect{0, 0, 2048, 2048}, "Pen");
        // Keeps the middle 64 x 64 pixels (1024 - 32 to 1024 + 32), 16 KiB of pixel data out of 16
        // MiB.
        step.Crop(TRect{992, 992, 1056, 1056});
        step.Undo();
        step.Redo();
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(State.iterations() * layer.Surface->Size);
}

void MemcpyBench(benchmark::State& State)
{
    TDIBSurface layer;
    layer.SetSize(2048, 2048, 32);
    FillLayer(layer, 3);
    // The vector zero-fills itself, so its memory is already touched before timing starts.
    std::vector<uint8_t> copy(size_t(layer.Size));
    for (auto _ : State) {
        std::memcpy(copy.data(), layer.GetBitsReadOnly(), copy.size());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(State.iterations() * layer.Size);
}

constexpr int Frames = 8, Layers = 4, Side = 1024;

void MakeDocument(TFrameList& Doc)
{
    Doc.AddFrame(false)->Layers->SetSize(Side, Side, 32);
    for (int f = 1; f < Frames; ++f)
        Doc.AddFrame(false);
    for (int f = 0; f < Frames; ++f) {
        TFastLayerList& s = *Doc.GetFrame(f)->Layers;
        while (s.GetRealCount() < Layers)
            s.AddLayer(true, false);
        // f * Layers + l gives each layer its own seed, 0 to 31: frame 2, layer 3 gets 11.
        for (int l = 0; l < Layers; ++l)
            FillLayer(*s.GetRealLayer(l)->GetSurface(), uint32_t(f * Layers + l));
    }
}

void DrawAllUndoBench(benchmark::State& State)
{
    // Declared before doc, so that doc is destroyed first, while the folder still exists.
    TBenchWorkDir work;
    TFrameList doc;
    MakeDocument(doc);
    TUndoChanges ch = 0;
    for (auto _ : State) {
        doc.AddDrawAllUndo("All", false);
        doc.Undo(ch);
        doc.Redo(ch);
        // Dropping the step keeps steps from piling up across iterations; its cost is timed too.
        doc.ClearUndo();
    }
    State.SetBytesProcessed(State.iterations() * int64_t(Frames) * Layers * Side * Side * 4);
}

void ZlibAndWriteBench(benchmark::State& State)
{
    TFrameList doc;
    MakeDocument(doc);
    const kvbench::TTempFile file("undo-all-floor", ".bin");
    // Room for the worst case of every row of a layer, so deflate can take a whole layer without
    // the output being drained midway.
    std::vector<uint8_t> packed(size_t(compressBound(uLong(Side * 4))) * Side);
    for (auto _ : State) {
        std::FILE* f = std::fopen(file.Path.c_str(), "wb");
        for (int fr = 0; fr < Frames; ++fr)
            for (int l = 0; l < Layers; ++l) {
                const TDIBSurface& s = *doc.GetFrame(fr)->Layers->GetRealLayer(l)->GetSurface();
                // Zeroing sets the allocator fields that deflateInit reads, which selects zlib's
                // own allocator.
                z_stream z{};
                deflateInit(&z, 1);
                z.next_out = packed.data();
                z.avail_out = uInt(packed.size());
                for (int y = 0; y < Side; ++y) {
                    z.next_in = const_cast<Bytef*>(s.GetScanLineReadOnly(y));
                    z.avail_in = uInt(Side * 4);
                    // One stream spans the layer: earlier rows may stay buffered in zlib, and
                    // total_out is complete only after Z_FINISH on the last row.
                    deflate(&z, y + 1 == Side ? Z_FINISH : Z_NO_FLUSH);
                }
                std::fwrite(packed.data(), 1, size_t(z.total_out), f);
                deflateEnd(&z);
            }
        std::fclose(f);
    }
    State.SetBytesProcessed(State.iterations() * int64_t(Frames) * Layers * Side * Side * 4);
}

}  // namespace

BENCHMARK(DrawUndoBench)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyBench)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawAllUndoBench)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibAndWriteBench)->Unit(benchmark::kMillisecond);
