// Layer drawing: a 1,000-segment pen stroke with a 5 x 5 pen and the 48 x 48 tile on a
// 2048 x 2048 layer at 8 and 32 bits, beside the floor of one masked copy of the same
// pixels from a prepared tiled source; and the outline runs of a 2048 x 2048 lasso mask
// beside one read of every mask byte.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "document/cgs.h"

using namespace kv;

namespace {

constexpr int Side = 2048;

// A random walk from the centre: 1,001 points make 1,000 segments. The fixed seed gives the stroke
// and its floor the same path at both depths.
std::vector<TPoint> StrokePoints()
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> step(-60, 60);
    std::vector<TPoint> p{{Side / 2, Side / 2}};
    for (int i = 0; i < 1000; ++i) {
        TPoint n{p.back().X + step(rng), p.back().Y + step(rng)};
        // Steps reach 60 pixels per axis, so a walk near the border could leave the layer: 2030 +
        // 40 is held at 2047, and the next step starts from there.
        n.X = std::clamp(n.X, 0, Side - 1);
        n.Y = std::clamp(n.Y, 0, Side - 1);
        p.push_back(n);
    }
    return p;
}

struct TStrokeSetup {
    TFastLayer Layer{nullptr};
    TTileDIB Tile;
    TDIBSurface Pen, Done, Covered, TiledSource;
    // Initialised before the constructor body runs, which needs the points to mark the covered
    // pixels.
    std::vector<TPoint> Points = StrokePoints();

    explicit TStrokeSetup(int Depth)
    {
        Layer.Surface->SetAllowSwap(false);
        Layer.Surface->SetSize(Side, Side, Depth);
        Tile.SetAllowSwap(false);
        Tile.SetSize(48, 48, Depth);
        // The pattern repeats every 16 pixels, so the tile holds it three times each way. Pixel
        // (17, 2) gets 1 * 13 + 2 * 7 = 27 at 8 bits; above that the factor spreads it over three
        // channels as 27, 54 and 81.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                Tile.SetPixel(x, y, uint32_t((x % 16) * 13 + (y % 16) * 7) * (Depth > 8 ? 0x010203u : 1u));
        MakeMask(Pen, 5, 5, true);
        MakeMask(Done, Side, Side, false);
        // The pixels the stroke covers, and the pattern laid over the whole layer.
        MakeMask(Covered, Side, Side, false);
        // Right and bottom are exclusive, so this marks the five by five pixels from X - 2 to X +
        // 2, the same square the 5 x 5 pen is stamped on. Change the two together, or the floor
        // copies other pixels than the stroke draws.
        const TPointCallback mark = [this](void*, TCustomLayer&, int X, int Y) {
            SetMaskBits(Covered, TRect{X - 2, Y - 2, X + 3, Y + 3}, true);
        };
        // Uses the same PlotLine calls as the timed stroke, so the mask follows exactly the points
        // that will be stamped.
        for (size_t i = 1; i < Points.size(); ++i)
            Layer.PlotLine(nullptr, mark, Points[i - 1].X, Points[i - 1].Y, Points[i].X, Points[i].Y);
        TiledSource.SetAllowSwap(false);
        TiledSource.SetSize(Side, Side, Depth);
        TiledSource.FillTiled(TRect{0, 0, Side, Side}, Tile, 0, 0);
    }
};

void StrokeBench(benchmark::State& State, int Depth)
{
    TStrokeSetup s(Depth);
    // The pen's top left corner is two pixels up and left of the point, which centres it. Each
    // point offers 25 pixels, and neighbouring stamps overlap heavily.
    const TPointCallback stamp = [&s](void*, TCustomLayer& L, int X, int Y) {
        L.DrawPen(X - 2, Y - 2, s.Pen, s.Tile, s.Done, PaintNormal, 255, false);
    };
    for (auto _ : State) {
        for (size_t i = 1; i < s.Points.size(); ++i)
            s.Layer.PlotLine(nullptr, stamp, s.Points[i - 1].X, s.Points[i - 1].Y, s.Points[i].X, s.Points[i].Y);
        benchmark::ClobberMemory();
    }
}

void FloorBench(benchmark::State& State, int Depth)
{
    TStrokeSetup s(Depth);
    for (auto _ : State) {
        // A single call copies the covered pixels from a source that is already tiled, with no
        // line plotting, tile lookup or overlapping stamps.
        s.Layer.Surface->DrawMaskedRect(0, 0, s.TiledSource, TRect{0, 0, Side, Side}, s.Covered, 0, 0);
        benchmark::ClobberMemory();
    }
}

void BM_LayerPenStroke8(benchmark::State& State) { StrokeBench(State, 8); }
void BM_LayerPenStroke32(benchmark::State& State) { StrokeBench(State, 32); }
void BM_LayerPenStrokeFloor8(benchmark::State& State) { FloorBench(State, 8); }
void BM_LayerPenStrokeFloor32(benchmark::State& State) { FloorBench(State, 32); }
BENCHMARK(BM_LayerPenStroke8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerPenStrokeFloor8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerPenStroke32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerPenStrokeFloor32)->Unit(benchmark::kMillisecond);

// A lasso of 2,000 points around the centre with a wavy radius.
struct TLassoSetup {
    TSelectLayer Sel{nullptr};
    TLassoSetup()
    {
        Sel.Surface->SetAllowSwap(false);
        Sel.SetSize(Side, Side, 1);
        std::vector<TPoint> pts;
        for (int i = 0; i < 2000; ++i) {
            // The radius stays between 780 and 1020, so coordinates run from 4 to 2044 and the
            // lasso never touches the border. Both waves make whole numbers of turns, 37 and 101,
            // so the last point meets the first without a jump.
            const double t = i * 2 * 3.14159265358979 / 2000;
            const double r = 900 + 80 * std::sin(t * 37) + 40 * std::cos(t * 101);
            pts.push_back({int(Side / 2 + r * std::cos(t)), int(Side / 2 + r * std::sin(t))});
        }
        Sel.SelectPolygon(pts, true);
    }
};

void BM_LayerSelectionOutline(benchmark::State& State)
{
    TLassoSetup s;
    for (auto _ : State) {
        // Emptying the lists on each pass makes every pass start alike, and the clearing is part
        // of the measured time.
        s.Sel.LeftEdges.Clear();
        s.Sel.RightEdges.Clear();
        s.Sel.TopEdges.Clear();
        s.Sel.BottomEdges.Clear();
        TRect b;
        s.Sel.UpdateOutline(b);
        benchmark::DoNotOptimize(b);
    }
    // Read after the loop, so it counts the runs of one outline, not a total over the passes.
    State.counters["runs"] = s.Sel.LeftEdges.Count() + s.Sel.RightEdges.Count() + s.Sel.TopEdges.Count() +
                             s.Sel.BottomEdges.Count();
}
BENCHMARK(BM_LayerSelectionOutline)->Unit(benchmark::kMillisecond);

void BM_LayerSelectionOutlineFloor(benchmark::State& State)
{
    TLassoSetup s;
    const TDIBSurface& m = *s.Sel.Surface;
    for (auto _ : State) {
        // Adding the bytes up gives the reads a result that must be kept. At one bit per pixel a
        // row has 256 bytes, and even 2,048 rows of 255 fit in 32 bits.
        uint32_t sum = 0;
        for (int y = 0; y < m.Height; ++y) {
            const uint8_t* row = m.GetScanLineReadOnly(y);
            for (int64_t i = 0; i < m.WidthBytes; ++i)
                sum += row[i];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LayerSelectionOutlineFloor)->Unit(benchmark::kMillisecond);

}  // namespace
