// The document side of the image window: undo and redo of a 4096 x 4096 32-bit stroke step
// beside writing and reading its bytes to the work folder (goal: within 1.2 x), and opening a
// 4096 x 4096 PNG into an image window (offscreen) beside decoding it alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "bench/bench_fixtures.h"
#include "bench/bench_qtapp.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "formats/framefiles.h"
#include "formats/gldpng.h"
#include "formats/surfacefile.h"
#include "shell/qt/formmain.h"

using namespace kv;

namespace {

constexpr int Side = 4096;

// A document of one 4096 x 4096 layer of 24 bits with an alpha plane (32 bits a pixel), its
// whole area recorded as one pen step.
struct TStrokeDocument {
    TFrameList Doc;
    TStrokeDocument()
    {
        kvbench::ShellFolder();
        TFastLayerList& s = *Doc.AddFrame(false)->Layers;
        TDIBSurface photo;
        kvbench::MakeTiledPhoto(photo, Side, 7, 12);
        photo.CreateAlphaPlane();
        photo.FillAlphaPlane();
        s.AssignSurface(photo);
        TCustomLayer& l = *s.GetRealLayer(0);
        Doc.AddDrawUndo(TRect{0, 0, Side, Side}, l, "Pen");
        // The stroke itself: every row changed.
        l.GetSurface()->FillRect(TRect{0, 0, Side, Side}, 0x336699);
    }
};

void BM_UndoRedoStroke4096(benchmark::State& State)
{
    TStrokeDocument d;
    TUndoChanges c = 0;
    for (auto _ : State) {
        d.Doc.Undo(c);
        d.Doc.Redo(c);
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(State.iterations() * int64_t(Side) * Side * 4 * 2);
}
BENCHMARK(BM_UndoRedoStroke4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the step's bytes (4096 x 4096 x 4) written to a file of the work folder and read
// back, once for the undo and once for the redo.
void BM_WorkFolderWriteRead4096(benchmark::State& State)
{
    const std::string folder = WorkDir.empty() ? kvbench::ShellFolder() + "work/" : WorkDir;
    std::filesystem::create_directories(folder);
    const std::string file = folder + "bench_step.und";
    std::vector<uint8_t> bytes(size_t(Side) * Side * 4, 0x5A), back(bytes.size());
    for (auto _ : State) {
        for (int pass = 0; pass < 2; ++pass) {
            const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
                State.SkipWithError("cannot write the work folder");
                break;
            }
            ::close(fd);
            const int in = ::open(file.c_str(), O_RDONLY);
            if (in < 0 || ::read(in, back.data(), back.size()) != ssize_t(back.size())) {
                State.SkipWithError("cannot read the work folder");
                break;
            }
            ::close(in);
        }
        benchmark::ClobberMemory();
    }
    std::filesystem::remove(file);
    State.SetBytesProcessed(State.iterations() * int64_t(bytes.size()) * 2);
}
BENCHMARK(BM_WorkFolderWriteRead4096)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& PngFile()
{
    static const std::string file = [] {
        const std::string f = kvbench::ShellFolder() + "big.png";
        TFrameList doc;
        TDIBSurface photo;
        kvbench::MakeTiledPhoto(photo, Side, 11, 6);
        doc.AddFrame(false)->Layers->AssignSurface(photo);
        int index = 0;
        SaveToImageFile(*doc.GetFrame(0), f, "png", TFrameSaveArgs{}, index);
        return f;
    }();
    return file;
}

void BM_OpenPng4096IntoWindow(benchmark::State& State)
{
    const std::string& file = PngFile();
    TFormMain form;
    InstallEditWindows(form);
    form.resize(1280, 900);
    form.show();
    for (auto _ : State) {
        if (!OpenEditWindow(form, file)) {
            State.SkipWithError("the PNG did not open");
            break;
        }
        QApplication::processEvents();
        kvbench::CloseImageWindowsUntimed(State, form);
    }
}
BENCHMARK(BM_OpenPng4096IntoWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodePng4096(benchmark::State& State)
{
    const std::string& file = PngFile();
    for (auto _ : State) {
        TGLDPNG png;
        png.LoadFromFile(file);
        TDIBSurface s;
        AssignFromPNG(s, png);
        benchmark::DoNotOptimize(s.Width);
    }
}
BENCHMARK(BM_DecodePng4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
