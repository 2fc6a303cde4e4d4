// Script mode beside ImageMagick in the same run: a script that loads 200 PNG files of
// 256 x 256, converts each to 8 bits with dithering and saves it as GIF, against
// `mogrify -format gif -colors 256 -dither FloydSteinberg` on the same files; and the cost of
// starting the program on an empty script, beside starting /bin/true.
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

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int FileCount = 200;

// A folder holding a link to the program (its log goes there), the 200 PNG files and the
// scripts; removed with the object.
struct TScriptFolder {
    std::string Dir;

    TScriptFolder()
    {
        Dir = (fs::temp_directory_path() / ("korvelle-script-" + std::to_string(getpid()))).string();
        fs::create_directories(Dir + "/pngs");
        if (link(KORVELLE_BINARY, (Dir + "/korvelle").c_str()) != 0)
            fs::copy_file(KORVELLE_BINARY, Dir + "/korvelle");
        for (int i = 0; i < FileCount; ++i) {
            kv::TDIBSurface s;
            kvbench::MakeTiledPhoto(s, 256, uint32_t(1000 + i), 12);
            kv::TGLDPNG png;
            png.GetImageBitmap()->Assign(&s);
            char name[32];
            std::snprintf(name, sizeof name, "/pngs/in%03d.png", i);
            png.SaveToFile(Dir + name);
        }
        std::ofstream(Dir + "/empty.txt");
        std::ofstream(Dir + "/convert.txt") << "Dim $i\nDim $in\nDim $out\n"
                                               "For $i = 0 to 199\n"
                                               "$in = \"pngs/in\" ++ IntToStr($i, 3)\n"
                                               "$out = $in ++ \"-k.gif\"\n"
                                               "$in = $in ++ \".png\"\n"
                                               "Load img, $in\n"
                                               "ColorDepth img, 8, 255, 1\n"
                                               "Save img, $out\n"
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
    for (auto _ : State)
        if (Spawn({f.Dir + "/korvelle", "-c" + f.Dir + "/convert.txt"}) != 0) {
            State.SkipWithError("the script failed");
            break;
        }
    State.SetItemsProcessed(State.iterations() * FileCount);
}

void BM_MogrifyConvert200Png(benchmark::State& State)
{
    TScriptFolder& f = Folder();
    kvbench::RunPeerCommand(State,
                            "cd '" + f.Dir + "/pngs' && mogrify -format gif -colors 256 -dither FloydSteinberg in*.png",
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

BENCHMARK(BM_ScriptConvert200Png)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MogrifyConvert200Png)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScriptEmptyStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrueStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
