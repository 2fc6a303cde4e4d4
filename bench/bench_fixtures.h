// Inputs shared by the benchmarks: seeded photo-like 24-bit images, files in the temporary
// folder that go away with the run, commands (a peer's or our command-line tool) timed through
// the shell with their CPU time, and the process's resident memory.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/classes.h"
#include "platform/pascal.h"
#include "raster/dibsfc.h"

namespace kvbench {

// A pixel buffer allocated fresh and left unfilled, as a decoder's new bitmap is: the peers
// decode into one so that they do the work ours does (a vector would zero it first).
struct TPixelBuffer {
    std::unique_ptr<uint8_t[]> Data;
    size_t Size = 0;
    void Allocate(size_t Bytes)
    {
        Data.reset(new uint8_t[Bytes]);
        Size = Bytes;
    }
    uint8_t* data() { return Data.get(); }
};

// A Side x Side 24-bit surface of gradients and a checkerboard of 64-pixel tiles, each
// channel with seeded uniform noise of -Noise to Noise.
inline void MakeTiledPhoto(kv::TDIBSurface& S, int Side, uint32_t Seed, int Noise)
{
    S.SetSize(Side, Side, 24);
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int> noise(-Noise, Noise);
    for (int y = 0; y < Side; ++y) {
        uint8_t* row = S.GetScanLine(y);
        for (int x = 0; x < Side; ++x) {
            const int r = x * 255 / (Side - 1);
            const int g = y * 255 / (Side - 1);
            const int b = ((x + y) * 255 / (2 * Side - 2) + ((x / 64 + y / 64) % 2) * 40) % 256;
            row[3 * x] = uint8_t(kv::ClampByte(b + noise(rng)));
            row[3 * x + 1] = uint8_t(kv::ClampByte(g + noise(rng)));
            row[3 * x + 2] = uint8_t(kv::ClampByte(r + noise(rng)));
        }
    }
}

struct TRgbLevels {
    double R, G, B;
};

// Side x Side 24-bit rows (B, G, R bytes; RowAt(y) is row y) of the smooth levels
// Levels(u, v), u and v from 0 to 1 across and down, each channel with seeded normal noise of
// deviation Sigma, drawn red first.
template <class RowAtF, class LevelsF>
void PaintSmoothPhoto(int Side, uint32_t Seed, double Sigma, RowAtF&& RowAt, LevelsF&& Levels)
{
    std::mt19937 rng(Seed);
    std::normal_distribution<double> noise(0.0, Sigma);
    auto clamp = [&](double c) { return uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, c + noise(rng))))); };
    for (int y = 0; y < Side; ++y) {
        uint8_t* p = RowAt(y);
        for (int x = 0; x < Side; ++x, p += 3) {
            const TRgbLevels c = Levels(x / double(Side), y / double(Side));
            p[2] = clamp(c.R);
            p[1] = clamp(c.G);
            p[0] = clamp(c.B);
        }
    }
}

// The photo of the colour-reduction benchmarks (the quantisers, their peer libimagequant and
// the depth conversion): smooth gradients (linear, radial and a slow wave per channel) plus
// seeded noise, Side x Side.
template <class RowAtF>
void PaintQuantPhoto(int Side, RowAtF&& RowAt)
{
    PaintSmoothPhoto(Side, 12345, 6.0, RowAt, [](double u, double v) {
        const double dx = u - 0.35, dy = v - 0.4;
        const double radial = std::sqrt(dx * dx + dy * dy);
        return TRgbLevels{255 * (0.15 + 0.7 * u * (1 - 0.4 * v)) + 40 * std::sin(6.0 * v + 2.0 * u),
                          255 * (0.9 - 0.8 * radial) + 25 * std::sin(9.0 * u * v),
                          255 * (0.25 + 0.6 * v * v) + 50 * std::cos(5.0 * u - 3.0 * v)};
    });
}

// The mean squared error per RGB channel of Result (any depth) against the 24-bit Source of
// the same size.
inline double SurfaceMse(const kv::TDIBSurface& Source, kv::TDIBSurface& Result)
{
    double sum = 0;
    for (int y = 0; y < Source.Height; ++y) {
        const uint8_t* s = Source.GetScanLineReadOnly(y);
        for (int x = 0; x < Source.Width; ++x, s += 3) {
            uint8_t r, g, b;
            Result.PixelToRGB(Result.GetPixelFast(x, y), r, g, b);
            const double db = double(s[0]) - b, dg = double(s[1]) - g, dr = double(s[2]) - r;
            sum += db * db + dg * dg + dr * dr;
        }
    }
    return sum / (3.0 * double(Source.Width) * double(Source.Height));
}

// A name korvelle-<Stem>-<process id><Suffix> in the temporary folder; the file is removed
// with the object.
struct TTempFile {
    std::string Path;

    explicit TTempFile(const std::string& Stem, const std::string& Suffix = ".bmp")
        : Path((std::filesystem::temp_directory_path() / ("korvelle-" + Stem + "-" + std::to_string(getpid()) + Suffix))
                   .string())
    {
    }
    ~TTempFile() { std::remove(Path.c_str()); }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
};

inline void SaveBmp(kv::TDIBSurface& S, const std::string& Path)
{
    kv::TFileStream out(Path, kv::TFileMode::fmCreate);
    S.SaveToStream(out);
}

// An image made once and written to a BMP file, with a second name beside it for the
// output of a run; both files go away with the object.
struct TImageFile {
    kv::TDIBSurface Surface;
    TTempFile File, OutFile;

    template <class MakeF>
    TImageFile(const std::string& Stem, MakeF&& Make) : File(Stem), OutFile(Stem, "-out.bmp")
    {
        Make(Surface);
        SaveBmp(Surface, File.Path);
    }
};

// A memory figure of this process from the kernel in MiB: "VmRSS" now, "VmHWM" its peak since
// the last ResetPeakMemory.
inline double StatusMiB(const std::string& Key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(Key + ":", 0) == 0)
            return std::strtod(line.c_str() + Key.size() + 1, nullptr) / 1024.0;
    return 0;
}
inline void ResetPeakMemory()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// ImageMagick's resource policy for the run: the system's default limits (256 MiB of memory,
// 128 megapixels) send the pixels of a large image to a disk cache, so the peer would be
// measured on its disk, not on its work. A private policy lifts them, for Magick++ in this
// process and for every ImageMagick command started from it (through MAGICK_CONFIGURE_PATH,
// set before anything starts ImageMagick). The folder goes with the run.
struct TMagickPolicy {
    std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("korvelle-magick-policy-" + std::to_string(getpid()));
    TMagickPolicy()
    {
        std::filesystem::create_directories(Folder);
        std::ofstream(Folder / "policy.xml") << "<policymap>\n"
                                                "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                                                "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                                                "  <policy domain=\"resource\" name=\"width\" value=\"32KP\"/>\n"
                                                "  <policy domain=\"resource\" name=\"height\" value=\"32KP\"/>\n"
                                                "  <policy domain=\"resource\" name=\"area\" value=\"2GP\"/>\n"
                                                "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                                                "</policymap>\n";
        setenv("MAGICK_CONFIGURE_PATH", Folder.c_str(), 1);
    }
    ~TMagickPolicy()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
};
inline const TMagickPolicy MagickPolicy;

// The CPU time, user and system, of this process's waited-for children so far, in ms.
inline double ChildrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

// Times Command (a peer's or one of our programs) run through the shell; a failure ends the
// benchmark with Error. Counter child_cpu_ms: the CPU time of the process per run.
inline void RunPeerCommand(benchmark::State& State, const std::string& Command, const char* Error)
{
    const double cpu = ChildrenCpuMs();
    for (auto _ : State) {
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError(Error);
            break;
        }
    }
    State.counters["child_cpu_ms"] = benchmark::Counter(ChildrenCpuMs() - cpu, benchmark::Counter::kAvgIterations);
}

// Our command-line tool (rastertool), quoted for the shell, with Arguments after it.
inline std::string RastertoolCommand(const std::string& Arguments)
{
    return std::string("'") + KORVELLE_RASTERTOOL + "' " + Arguments + " >/dev/null";
}

}  // namespace kvbench
