// Script mode beside ImageMagick in the same run: a script that loads 200 PNG files of
// 512 x 512 and saves each as BMP, JPEG, PNG, TGA or GIF (for GIF converted to 8 bits with
// dithering first), against `mogrify -format EXT` on the same files (for GIF with
// `-colors 256 -dither FloydSteinberg`); and the cost of starting the program on an empty
// script, beside starting /bin/true.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "formats/gldpng.h"
#include "shell/programfiles.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int FileCount = 200;
constexpr int FileSide = 512;

// The conversions, by the benchmarks' argument.
const char* const Targets[] = {"bmp", "jpg", "png", "tga", "gif"};

// A folder holding a link to the program (its log goes there), the 200 PNG files and the
// scripts; removed with the object.
struct TScriptFolder {
    std::string Dir;

    TScriptFolder()
    {
        Dir = (fs::temp_directory_path() / ("korvelle-script-" + std::to_string(getpid()))).string();
        fs::create_directories(Dir + "/pngs");
        for (const char* name : kv::ProgramFiles) {
            const std::string from = (fs::path(KORVELLE_BINARY).parent_path() / name).string();
            if (link(from.c_str(), (Dir + "/" + name).c_str()) != 0)
                fs::copy_file(from, Dir + "/" + name);
        }
        for (int i = 0; i < FileCount; ++i) {
            kv::TDIBSurface s;
            kvbench::MakeTiledPhoto(s, FileSide, uint32_t(1000 + i), 12);
            kv::TGLDPNG png;
            png.GetImageBitmap()->Assign(&s);
            char name[32];
            std::snprintf(name, sizeof name, "/pngs/in%03d.png", i);
            png.SaveToFile(Dir + name);
        }
        std::ofstream(Dir + "/empty.txt");
        for (const std::string ext : Targets)
            std::ofstream(Dir + "/convert-" + ext + ".txt")
                << "Dim $i\nDim $in\nDim $out\n"
                   "For $i = 0 to 199\n"
                   "$in = \"pngs/in\" ++ IntToStr($i, 3)\n"
                   "$out = $in ++ \"-k." << ext << "\"\n"
                   "$in = $in ++ \".png\"\n"
                   "Load img, $in\n"
                << (ext == "gif" ? "ColorDepth img, 8, 255, 1\n" : "")
                << "Save img, $out\n"
                   "Delete img\n"
                   "Next $i\n";
    }
    ~TScriptFolder() { fs::remove_all(Dir); }
};

TScriptFolder& Folder()
{
    static TScriptFolder folder;
    return folder;
}

// Runs a program with its arguments and waits; the exit status, or -1.
int Spawn(const std::vector<std::string>& Args)
{
    std::vector<char*> argv;
    for (const std::string& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ScriptConvert200Png(benchmark::State& State)
{
    TScriptFolder& f = Folder();
    const std::string ext = Targets[State.range(0)];
    State.SetLabel(ext);
    for (auto _ : State)
        if (Spawn({f.Dir + "/korvelle", "-c" + f.Dir + "/convert-" + ext + ".txt"}) != 0) {
            State.SkipWithError("the script failed");
            break;
        }
    State.SetItemsProcessed(State.iterations() * FileCount);
}

void BM_MogrifyConvert200Png(benchmark::State& State)
{
    TScriptFolder& f = Folder();
    const std::string ext = Targets[State.range(0)];
    State.SetLabel(ext);
    kvbench::RunPeerCommand(State,
                            "cd '" + f.Dir + "/pngs' && mogrify -format " + ext +
                                (ext == "gif" ? " -colors 256 -dither FloydSteinberg" : "") + " in*.png",
                            "mogrify failed");
    State.SetItemsProcessed(State.iterations() * FileCount);
}

void BM_ScriptEmptyStartUp(benchmark::State& State)
{
    TScriptFolder& f = Folder();
    for (auto _ : State)
        if (Spawn({f.Dir + "/korvelle", "-c" + f.Dir + "/empty.txt"}) != 0) {
            State.SkipWithError("the empty script failed");
            break;
        }
}

void BM_TrueStartUp(benchmark::State& State)
{
    for (auto _ : State)
        if (Spawn({"/bin/true"}) != 0) {
            State.SkipWithError("/bin/true failed");
            break;
        }
}

}  // namespace

BENCHMARK(BM_ScriptConvert200Png)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MogrifyConvert200Png)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScriptEmptyStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrueStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
