// Reading a 256-image icon file of 256 x 256 32-bit entries (as DIBs and as PNG streams) and a
// 1,000-frame animated cursor from memory, beside the decoders' own time for the same images:
// the BMP reader on each entry as a 32-bit BMP, the PNG reader on each PNG stream, and a plain
// copy of the file's bytes. The icon runs report their time as a multiple of the decoders' in
// the counter "xDecoder" (the goal: within 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_fixtures.h"
#include "formats/gldpng.h"
#include "formats/icos.h"
#include "formats/surfacefile.h"
#include "platform/classes.h"

using namespace kv;

namespace {

constexpr int IconImages = 256;
constexpr int IconSide = 256;
constexpr int AniFrames = 1000;
constexpr int AniSide = 32;

using Bytes = std::vector<uint8_t>;

// A 32-bit surface with alpha: a photo-like picture whose alpha falls off to the edges.
void MakeAlphaImage(TDIBSurface& S, int Side, uint32_t Seed)
{
    kvbench::MakeTiledPhoto(S, Side, Seed, 12);
    S.CreateAlphaPlane();
    for (int y = 0; y < Side; ++y) {
        uint8_t* a = S.GetAlphaPlane()->GetScanLine(y);
        // Alpha is four times the distance to the nearest edge, capped at 255. In a 256-pixel
        // image it is 0 on the border, 40 ten pixels in and 255 from 64 pixels in. A 32-pixel
        // frame has a greatest distance of 15, so its alpha stops at 60.
        for (int x = 0; x < Side; ++x)
            a[x] = uint8_t(std::min(255, 4 * std::min({x, y, Side - 1 - x, Side - 1 - y})));
    }
}

// Holds the inputs of every icon and cursor benchmark. Bmps[i], Pngs[i] and entry i of both icon
// files come from the same picture, which is what makes the ratio between reader and decoder
// meaningful; keep them in step when changing the constructor.
struct TIconFiles {
    Bytes DibIco;                  // 256 DIB entries
    Bytes PngIco;                  // 256 PNG entries
    std::vector<Bytes> Bmps;       // each DIB entry as a 32-bit BMP file
    std::vector<Bytes> Pngs;       // each PNG entry
    Bytes Ani;                     // 1,000 frames
    std::vector<Bytes> AniBmps;    // each frame as a 32-bit BMP

    TIconFiles()
    {
        TIcoList dib;
        TIcoList png;
        for (int i = 0; i < IconImages; ++i) {
            TIcoData* item = dib.Add();
            MakeAlphaImage(*item->Image, IconSide, uint32_t(i + 1));
            item->Alpha32 = true;
            Bmps.push_back(Bmp32(*item->Image));
            Pngs.push_back(PngBytes(*item->Image));
            TIcoData* p = png.Add();
            // The entry receives the finished PNG bytes instead of a picture, so the reader and
            // the PNG decoder are given the same streams. BitCount is set by hand alongside them.
            p->RawData = Pngs.back();
            p->RawEntry.BitCount = 32;
        }
        TMemoryStream a;
        dib.SaveToStream(a, false);
        // The bytes are copied out here because the stream, and the memory it points to, lasts
        // only until the constructor ends.
        DibIco.assign(a.Memory(), a.Memory() + a.Size());
        TMemoryStream b;
        png.SaveToStream(b, false);
        PngIco.assign(b.Memory(), b.Memory() + b.Size());

        TAniList ani;
        for (int i = 0; i < AniFrames; ++i) {
            TAniIcon* icon = ani.AddIcon();
            MakeAlphaImage(*icon->Image, AniSide, uint32_t(i + 7));
            icon->Alpha32 = true;
            AniBmps.push_back(Bmp32(*icon->Image));
        }
        TMemoryStream c;
        ani.SaveToStream(c);
        Ani.assign(c.Memory(), c.Memory() + c.Size());
    }

    // S must have an alpha plane, since it is dereferenced unchecked. The work is done on a copy,
    // so the surface still to be saved in the list keeps its depth and pixels.
    static Bytes Bmp32(const TDIBSurface& S)
    {
        TDIBSurface copy;
        copy.AssignDIB(S);
        // The conversion has to come before the alpha loop, which relies on four bytes per pixel:
        // the alpha of pixel 3 goes to byte 15 of its row.
        copy.ConvertDepth(0, 32, 255, false);
        for (int y = 0; y < S.Height; ++y) {
            uint8_t* p = copy.GetScanLine(y);
            const uint8_t* a = S.GetAlphaPlane()->GetScanLineReadOnly(y);
            for (int x = 0; x < S.Width; ++x)
                p[4 * x + 3] = a[x];
        }
        TMemoryStream m;
        copy.SaveToStream(m);
        return Bytes(m.Memory(), m.Memory() + m.Size());
    }

    static Bytes PngBytes(const TDIBSurface& S)
    {
        TGLDPNG png;
        // The returned TDIB is kept in a variable so that it lives until the PNG has been saved;
        // an ignored result would be destroyed before SaveToStream runs.
        const std::unique_ptr<TDIB> alpha = AssignToPNG(S, png, NoPixelValue, S.GetAlphaPlane(), -1);
        TMemoryStream m;
        png.SaveToStream(m);
        return Bytes(m.Memory(), m.Memory() + m.Size());
    }
};

// Builds the inputs on the first call and hands out the same object afterwards, so the costly
// encoding happens once per process.
TIconFiles& Files()
{
    static TIconFiles f;
    return f;
}

// Returns the shortest of Rounds runs in seconds, which drops rounds slowed by cold caches or
// other load. Rounds must be at least 1, or the starting value of 1e30 comes back.
double Seconds(const std::function<void()>& F, int Rounds)
{
    double best = 1e30;
    for (int r = 0; r < Rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        F();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The decoders keep every image they decoded until the end, as the icon list does.
void DecodeBmps(const std::vector<Bytes>& Files)
{
    std::vector<std::unique_ptr<TDIB>> images;
    for (const Bytes& b : Files) {
        auto d = std::make_unique<TDIB>();
        TBytesStream s(b.data(), int64_t(b.size()));
        d->LoadFromStream(s);
        benchmark::DoNotOptimize(d->GetBitsReadOnly());
        images.push_back(std::move(d));
    }
}

void DecodePngs(const std::vector<Bytes>& Files)
{
    std::vector<std::unique_ptr<TGLDPNG>> images;
    for (const Bytes& b : Files) {
        auto png = std::make_unique<TGLDPNG>();
        TBytesStream s(b.data(), int64_t(b.size()));
        png->LoadFromStream(s);
        benchmark::DoNotOptimize(png->GetImageBitmap()->GetBitsReadOnly());
        images.push_back(std::move(png));
    }
}

// The list is created and destroyed within the call, so the time covers freeing the images as well
// as reading them. The decoder functions also free theirs before returning, which keeps the
// comparison even.
void ReadIco(const Bytes& File)
{
    TIcoList list;
    TBytesStream s(File.data(), int64_t(File.size()));
    list.LoadFromStream(s);
    benchmark::DoNotOptimize(list.GetItem(0)->Image->GetBitsReadOnly());
}

void ReadAni(const Bytes& File)
{
    TAniList list;
    list.LoadFromBytes(File.data(), File.size());
    benchmark::DoNotOptimize(list.GetItem(0)->Image->GetBitsReadOnly());
}

void CopyBytes(const Bytes& File)
{
    // The vector is zero-filled before the copy, so this baseline includes an allocation and two
    // passes of writing.
    Bytes copy(File.size());
    std::memcpy(copy.data(), File.data(), File.size());
    benchmark::DoNotOptimize(copy.data());
}

void BM_IcoDibRead(benchmark::State& State)
{
    // Fetched before the loop so that building the files is not timed.
    const TIconFiles& f = Files();
    for (auto _ : State)
        ReadIco(f.DibIco);
    // The timed loop has ended, so these extra runs do not count towards the reported time. Both
    // sides are measured here in the same way, one after the other: 30 ms for the reader against
    // 20 ms for the decoder gives an xDecoder of 1.5.
    const double decoder = Seconds([&] { DecodeBmps(f.Bmps); }, 3);
    const double ours = Seconds([&] { ReadIco(f.DibIco); }, 3);
    State.counters["xDecoder"] = ours / decoder;
    State.counters["xBytes"] = ours / Seconds([&] { CopyBytes(f.DibIco); }, 3);
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(f.DibIco.size()));
}

void BM_IcoDibDecoder(benchmark::State& State)
{
    for (auto _ : State)
        DecodeBmps(Files().Bmps);
}

void BM_IcoPngRead(benchmark::State& State)
{
    const TIconFiles& f = Files();
    for (auto _ : State)
        ReadIco(f.PngIco);
    const double decoder = Seconds([&] { DecodePngs(f.Pngs); }, 2);
    const double ours = Seconds([&] { ReadIco(f.PngIco); }, 2);
    State.counters["xDecoder"] = ours / decoder;
}

void BM_IcoPngDecoder(benchmark::State& State)
{
    for (auto _ : State)
        DecodePngs(Files().Pngs);
}

void BM_IcoBytes(benchmark::State& State)
{
    for (auto _ : State)
        CopyBytes(Files().DibIco);
}

void BM_AniRead(benchmark::State& State)
{
    const TIconFiles& f = Files();
    for (auto _ : State)
        ReadAni(f.Ani);
    // The cursor frames are compared with the same pictures read as separate BMP files, so the
    // decoder's side also handles 1,000 file headers.
    const double decoder = Seconds([&] { DecodeBmps(f.AniBmps); }, 3);
    const double ours = Seconds([&] { ReadAni(f.Ani); }, 3);
    State.counters["xDecoder"] = ours / decoder;
    State.counters["xBytes"] = ours / Seconds([&] { CopyBytes(f.Ani); }, 3);
}

void BM_AniDibDecoder(benchmark::State& State)
{
    for (auto _ : State)
        DecodeBmps(Files().AniBmps);
}

}  // namespace

// Benchmarks run in the order they are registered. In a full run this one comes first and builds
// the files ahead of its loop, so the decoder benchmarks that call Files() inside theirs find them
// ready.
BENCHMARK(BM_IcoDibRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcoDibDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcoPngRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcoPngDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcoBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AniRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AniDibDecoder)->Unit(benchmark::kMillisecond);
