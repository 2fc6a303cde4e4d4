// Native documents: saving and loading 64 frames x 4 layers of 512 x 512 at 8 bits and 8
// frames x 4 layers of 2048 x 2048 at 32 bits with alpha planes, beside the floor of zlib at
// level 1 compressing and inflating the same rows, and libpng at level 1 writing the same
// pixels; loading documents of many one-pixel frames. Each benchmark reports the process's
// peak resident memory so far.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <vector>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "platform/classes.h"

using namespace kv;

namespace {

struct TShape {
    int Frames, Layers, Side, Bpp;
};
constexpr TShape Shapes[] = {{64, 4, 512, 8}, {8, 4, 2048, 32}};

// Smooth gradients with a little noise, as drawn pictures compress.
void FillLayer(TDIBSurface& S, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    const size_t used = size_t(S.Width) * S.BitCount / 8;
    for (int y = 0; y < S.Height; ++y) {
        uint8_t* row = S.GetScanLine(y);
        for (size_t x = 0; x < used; ++x)
            row[x] = uint8_t((x / 7 + size_t(y) / 5 + Seed) + ((rng() & 15) == 0 ? rng() & 7 : 0));
    }
    if (S.HasAlphaPlane()) {
        TDIBSurface& a = *S.GetAlphaPlane();
        for (int y = 0; y < a.Height; ++y) {
            uint8_t* row = a.GetScanLine(y);
            for (int x = 0; x < a.Width; ++x)
                row[x] = uint8_t((x + y) / 16 + Seed);
        }
    }
}

std::unique_ptr<TFrameList> MakeDocument(const TShape& Shape)
{
    auto doc = std::make_unique<TFrameList>();
    for (int f = 0; f < Shape.Frames; ++f) {
        TFrame* frame = doc->AddFrame(false);
        if (f == 0)
            frame->Layers->SetSize(Shape.Side, Shape.Side, Shape.Bpp);
        for (int l = 1; l < Shape.Layers; ++l)
            frame->Layers->AddLayer(true, false);
        for (int l = 0; l < Shape.Layers; ++l) {
            auto& layer = static_cast<TFastLayer&>(*frame->Layers->GetLayer(l));
            layer.Surface->SetAllowSwap(false);
            if (Shape.Bpp == 32) {
                layer.Surface->CreateAlphaPlane();
                layer.AlphaOn = true;
            }
            FillLayer(*layer.Surface, uint32_t(f * 16 + l));
        }
    }
    return doc;
}

TFrameList& Document(int Index)
{
    static std::unique_ptr<TFrameList> docs[2];
    if (!docs[Index])
        docs[Index] = MakeDocument(Shapes[Index]);
    return *docs[Index];
}

// Every row block the writer compresses: each layer's rows, then its alpha rows.
std::vector<std::vector<uint8_t>> Blocks(TFrameList& Doc)
{
    std::vector<std::vector<uint8_t>> blocks;
    for (int f = 0; f < Doc.GetCount(); ++f)
        for (auto& item : Doc.PeekFrame(f)->Layers->Items) {
            const TDIBSurface& s = *static_cast<TFastLayer&>(*item).Surface;
            for (const TDIBSurface* p : {&s, static_cast<const TDIBSurface*>(s.GetAlphaPlane())}) {
                if (!p)
                    continue;
                std::vector<uint8_t> b(size_t(p->WidthBytes) * p->Height);
                for (int y = 0; y < p->Height; ++y)
                    std::copy_n(p->GetScanLineReadOnly(y), p->WidthBytes, b.data() + size_t(p->WidthBytes) * y);
                blocks.push_back(std::move(b));
            }
        }
    return blocks;
}

void ReportMemory(benchmark::State& State, int64_t FileBytes)
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    State.counters["peak_rss_MB"] = double(u.ru_maxrss) / 1024.0;
    State.counters["file_MB"] = double(FileBytes) / 1048576.0;
}

// The second argument: 1 compresses a frame's blocks on the worker threads, 0 in turn.
void BM_NativeSave(benchmark::State& State)
{
    TFrameList& doc = Document(int(State.range(0)));
    NativeBlockWorkers = State.range(1) != 0;
    int64_t size = 0;
    for (auto _ : State) {
        TMemoryStream m;
        doc.SaveToStream(m);
        size = m.Size();
        benchmark::DoNotOptimize(m.Memory());
    }
    NativeBlockWorkers = true;
    ReportMemory(State, size);
}
BENCHMARK(BM_NativeSave)->ArgsProduct({{0, 1}, {1, 0}})->ArgNames({"", "workers"})->Unit(benchmark::kMillisecond);

// Loads the saved document of M into a new document, as often as State asks.
void LoadEachTime(benchmark::State& State, TMemoryStream& M)
{
    for (auto _ : State) {
        M.SetPosition(0);
        TFrameList doc;
        int ct = 0, cl = 0, count = 0;
        doc.LoadFromStream(M, ct, nullptr, cl, count, false);
        benchmark::DoNotOptimize(doc.GetCount());
    }
}

// The second argument: 1 inflates a frame's blocks on the worker threads, 0 in turn.
void BM_NativeLoad(benchmark::State& State)
{
    TMemoryStream m;
    Document(int(State.range(0))).SaveToStream(m);
    NativeBlockWorkers = State.range(1) != 0;
    LoadEachTime(State, m);
    NativeBlockWorkers = true;
    ReportMemory(State, m.Size());
}
BENCHMARK(BM_NativeLoad)->ArgsProduct({{0, 1}, {1, 0}})->ArgNames({"", "workers"})->Unit(benchmark::kMillisecond);

// Many frames: 100,000 one-pixel frames at 1 bit, whose load must take time in proportion to
// the frames (each frame read, checked and placed without a search through those before it).
void BM_NativeLoadManyFrames(benchmark::State& State)
{
    TMemoryStream m;
    {
        TFrameList doc;
        doc.AddFrame(false)->Layers->SetSize(1, 1, 1);
        for (int f = 1; f < State.range(0); ++f)
            doc.AddFrame(false);
        doc.SaveToStream(m);
    }
    LoadEachTime(State, m);
    ReportMemory(State, m.Size());
}
BENCHMARK(BM_NativeLoadManyFrames)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The recomposite the reader makes of every frame it has read, on its own.
void BM_NativeLoadComposite(benchmark::State& State)
{
    TFrameList& doc = Document(int(State.range(0)));
    for (auto _ : State)
        for (int f = 0; f < doc.GetCount(); ++f)
            doc.PeekFrame(f)->Layers->UpdateComposite();
    ReportMemory(State, 0);
}
BENCHMARK(BM_NativeLoadComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZlibFloorCompress(benchmark::State& State)
{
    const auto blocks = Blocks(Document(int(State.range(0))));
    int64_t size = 0;
    for (auto _ : State) {
        size = 0;
        for (const auto& b : blocks) {
            uLongf n = compressBound(uLong(b.size()));
            std::vector<uint8_t> out(n);
            compress2(out.data(), &n, b.data(), uLong(b.size()), 1);
            size += int64_t(n);
        }
    }
    ReportMemory(State, size);
}
BENCHMARK(BM_ZlibFloorCompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each block compressed at level 1; Size gets their total.
std::vector<std::vector<uint8_t>> Packed(const std::vector<std::vector<uint8_t>>& Blocks, int64_t& Size)
{
    std::vector<std::vector<uint8_t>> packed;
    Size = 0;
    for (const auto& b : Blocks) {
        uLongf n = compressBound(uLong(b.size()));
        std::vector<uint8_t> out(n);
        compress2(out.data(), &n, b.data(), uLong(b.size()), 1);
        out.resize(n);
        Size += int64_t(n);
        packed.push_back(std::move(out));
    }
    return packed;
}

void BM_ZlibFloorUncompress(benchmark::State& State)
{
    const auto blocks = Blocks(Document(int(State.range(0))));
    int64_t size = 0;
    const auto packed = Packed(blocks, size);
    for (auto _ : State)
        for (size_t i = 0; i < packed.size(); ++i) {
            std::vector<uint8_t> out(blocks[i].size());
            uLongf n = uLongf(out.size());
            uncompress(out.data(), &n, packed[i].data(), uLong(packed[i].size()));
            benchmark::DoNotOptimize(out.data());
        }
    ReportMemory(State, size);
}
BENCHMARK(BM_ZlibFloorUncompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same inflation into fresh memory that stays alive for the whole document, as a load's
// layers do (the floor above reuses the heap's blocks, which are already in memory).
void BM_ZlibFloorUncompressFresh(benchmark::State& State)
{
    const auto blocks = Blocks(Document(int(State.range(0))));
    int64_t size = 0;
    const auto packed = Packed(blocks, size);
    for (auto _ : State) {
        std::vector<void*> pages(packed.size());
        for (size_t i = 0; i < packed.size(); ++i) {
            pages[i] = mmap(nullptr, blocks[i].size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages[i] == MAP_FAILED) {
                State.SkipWithError("mmap failed");
                return;
            }
            uLongf n = uLongf(blocks[i].size());
            uncompress(static_cast<Bytef*>(pages[i]), &n, packed[i].data(), uLong(packed[i].size()));
            benchmark::DoNotOptimize(pages[i]);
        }
        for (size_t i = 0; i < packed.size(); ++i)
            munmap(pages[i], blocks[i].size());
    }
    ReportMemory(State, size);
}
BENCHMARK(BM_ZlibFloorUncompressFresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// libpng at level 1: one PNG per layer (palette at 8 bits, RGBA at 32 bits with the alpha plane).
void PngWrite(png_structp Png, png_bytep Data, png_size_t Length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(Png));
    out->insert(out->end(), Data, Data + Length);
}

void BM_LibpngLevel1(benchmark::State& State)
{
    TFrameList& doc = Document(int(State.range(0)));
    int64_t size = 0;
    for (auto _ : State) {
        size = 0;
        for (int f = 0; f < doc.GetCount(); ++f)
            for (auto& item : doc.PeekFrame(f)->Layers->Items) {
                const TDIBSurface& s = *static_cast<TFastLayer&>(*item).Surface;
                std::vector<uint8_t> out;
                png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
                png_infop info = png_create_info_struct(png);
                png_set_write_fn(png, &out, PngWrite, nullptr);
                png_set_compression_level(png, 1);
                const bool rgba = s.BitCount == 32;
                png_set_IHDR(png, info, png_uint_32(s.Width), png_uint_32(s.Height), 8,
                             rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
                png_color pal[256];
                if (!rgba) {
                    for (int i = 0; i < 256; ++i)
                        pal[i] = png_color{s.ColorTable[size_t(i)].rgbRed, s.ColorTable[size_t(i)].rgbGreen,
                                           s.ColorTable[size_t(i)].rgbBlue};
                    png_set_PLTE(png, info, pal, 256);
                }
                png_write_info(png, info);
                std::vector<uint8_t> row(size_t(s.Width) * 4);
                for (int y = 0; y < s.Height; ++y) {
                    const uint8_t* p = s.GetScanLineReadOnly(y);
                    if (rgba) {
                        const uint8_t* a = s.GetAlphaPlane()->GetScanLineReadOnly(y);
                        for (int x = 0; x < s.Width; ++x) {
                            row[size_t(x) * 4] = p[x * 4 + 2];
                            row[size_t(x) * 4 + 1] = p[x * 4 + 1];
                            row[size_t(x) * 4 + 2] = p[x * 4];
                            row[size_t(x) * 4 + 3] = a[x];
                        }
                        png_write_row(png, row.data());
                    } else
                        png_write_row(png, const_cast<png_bytep>(p));
                }
                png_write_end(png, info);
                png_destroy_write_struct(&png, &info);
                size += int64_t(out.size());
            }
    }
    ReportMemory(State, size);
}
BENCHMARK(BM_LibpngLevel1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
