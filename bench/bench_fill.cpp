// Flood fill of a 4096 x 4096 24-bit layer of one colour and of a maze of one-pixel corridors
// (one path winding through every row), beside the floor of a plain breadth-first fill over
// the same rows written here; and lifting, moving by one pixel and committing a 1024 x 1024
// floating selection on a 2048 x 2048 layer with its undo steps.
#include <benchmark/benchmark.h>

#include <vector>

#include "document/cgs.h"
#include "raster/pixeltraits.h"

using namespace kv;

namespace {

constexpr int FillSide = 4096;
constexpr uint32_t ColourA = 0x336699, ColourB = 0x996633, Wall = 0x000000;

// Even rows are corridors; odd rows are walls with one gap, at the right end and the left
// end in turn, so the free pixels form one path.
void MakeMaze(TDIBSurface& S)
{
    S.FillRect(TRect{0, 0, FillSide, FillSide}, ColourA);
    for (int y = 1; y < FillSide; y += 2) {
        S.FillRect(TRect{0, y, FillSide, y + 1}, Wall);
        const int gap = (y / 2) % 2 == 0 ? FillSide - 1 : 0;
        S.SetPixel(gap, y, ColourA);
    }
}

struct TFillSetup {
    TFastLayer Layer{nullptr};
    TTileDIB TileA, TileB;

    explicit TFillSetup(bool Maze)
    {
        TDIBSurface& s = *Layer.Surface;
        s.SetAllowSwap(false);
        s.SetSize(FillSide, FillSide, 24);
        if (Maze)
            MakeMaze(s);
        else
            s.FillRect(TRect{0, 0, FillSide, FillSide}, ColourA);
        for (TTileDIB* t : {&TileA, &TileB}) {
            t->SetAllowSwap(false);
            t->SetSize(1, 1, 24);
        }
        TileA.SetPixel(0, 0, ColourA);
        TileB.SetPixel(0, 0, ColourB);
    }
};

// The region changes colour each time, so every iteration fills all of it.
void FillKorvelle(benchmark::State& State, bool Maze)
{
    TFillSetup f(Maze);
    bool toB = true;
    for (auto _ : State) {
        TRect r;
        f.Layer.FloodFill(0, 0, toB ? &f.TileB : &f.TileA, 0, 0, 255, PaintNormal, r);
        benchmark::DoNotOptimize(r);
        toB = !toB;
    }
    State.SetItemsProcessed(State.iterations() * int64_t(FillSide) * FillSide);
}

// The floor: a breadth-first fill of the same rows with a queue of pixel indexes.
void BreadthFirstFill(TDIBSurface& S, int X, int Y, uint32_t Value)
{
    using Px = TPixelTraits<24>;
    const int w = S.Width, h = S.Height;
    uint8_t* top = S.GetTopLine();
    const int64_t step = S.RowStep;
    const uint32_t seed = Px::Get(top + Y * step, X);
    if (seed == Value)
        return;
    std::vector<int32_t> queue;
    queue.reserve(size_t(w) * size_t(h));
    Px::Set(top + Y * step, X, Value);
    queue.push_back(Y * w + X);
    for (size_t head = 0; head < queue.size(); ++head) {
        const int x = queue[head] % w, y = queue[head] / w;
        const int nx[4] = {x - 1, x + 1, x, x};
        const int ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h)
                continue;
            uint8_t* row = top + ny[k] * step;
            if (Px::Get(row, nx[k]) != seed)
                continue;
            Px::Set(row, nx[k], Value);
            queue.push_back(ny[k] * w + nx[k]);
        }
    }
}

void FillFloor(benchmark::State& State, bool Maze)
{
    TFillSetup f(Maze);
    bool toB = true;
    for (auto _ : State) {
        BreadthFirstFill(*f.Layer.Surface, 0, 0, toB ? ColourB : ColourA);
        toB = !toB;
    }
    State.SetItemsProcessed(State.iterations() * int64_t(FillSide) * FillSide);
}

void BM_FloodFill_OneColour4096(benchmark::State& State) { FillKorvelle(State, false); }
void BM_FloodFill_OneColour4096_BfsFloor(benchmark::State& State) { FillFloor(State, false); }
void BM_FloodFill_Maze4096(benchmark::State& State) { FillKorvelle(State, true); }
void BM_FloodFill_Maze4096_BfsFloor(benchmark::State& State) { FillFloor(State, true); }
BENCHMARK(BM_FloodFill_OneColour4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodFill_OneColour4096_BfsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodFill_Maze4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodFill_Maze4096_BfsFloor)->Unit(benchmark::kMillisecond);

// Lift a 1024 x 1024 selection of a 2048 x 2048 layer, move it by one pixel, commit it.
void BM_FloatingSelection_LiftMoveCommit1024(benchmark::State& State)
{
    TFrameList doc;
    TFastLayerList& stack = *doc.AddFrame(false)->Layers;
    stack.SetSize(2048, 2048, 24);
    auto* layer = dynamic_cast<TFastLayer*>(stack.GetLayer(0));
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; x += 64)
            layer->Surface->FillRect(TRect{x, y, x + 64, y + 1}, uint32_t(x * 31 + y * 7) & 0xFFFFFF);
    int offset = 0;
    for (auto _ : State) {
        stack.Selection->SelectRect(TRect{512 + offset, 512, 1536 + offset, 1536});
        stack.LiftSelection(0, false, 0, false, true);
        stack.SetFloatingRect(TRect{513 + offset, 512, 1537 + offset, 1536});
        stack.SetSelectionActive(false);
        offset = (offset + 1) % 64;
        State.PauseTiming();
        doc.ClearUndo();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_FloatingSelection_LiftMoveCommit1024)->Unit(benchmark::kMillisecond);

}  // namespace
