// Moving a floating selection of 1024 x 1024 across a 4096 x 4096 32-bit image by 200 moves
// of the selection tools' drag, beside the layer stack's own draw of the same areas (the
// composite of the rectangles each move uncovers and covers).
#include <benchmark/benchmark.h>

#include <memory>

#include "document/cgs.h"
#include "editor/editview.h"
#include "editor/selecttools.h"
#include "editor/toolhost.h"

using namespace kv;

namespace {

constexpr int Side = 4096;
constexpr int Part = 1024;
constexpr int Moves = 200;

// Members are destroyed in reverse order, which matters here: Select is built on *Input, and Input
// holds plain pointers to Doc, Layers and Host.
struct TMoveSetup {
    TFrameList Doc;
    TFastLayerList* Layers = nullptr;
    TEditView View;
    TDefaultToolHost Host;
    std::unique_ptr<TToolInput> Input;
    std::unique_ptr<TSelectionTools> Select;

    TMoveSetup()
    {
        Layers = Doc.AddFrame(false)->Layers.get();
        Layers->SetSize(Side, Side, 32);
        TDIBSurface& s = *static_cast<TFastLayer*>(Layers->GetLayer(0))->Surface;
        // The colour term peaks at 4032 * 31 + 4032 * 17 = 193536, which stays below the top byte,
        // so each tile keeps alpha 0xFF.
        for (int y = 0; y < Side; y += 64)
            for (int x = 0; x < Side; x += 64)
                s.FillRect(TRect{x, y, x + 64, y + 64}, uint32_t(0xFF000000u | uint32_t(x * 31 + y * 17)));
        Layers->UpdateComposite();
        View.SetImageSize(Side, Side);
        View.SetZoom(100);
        Input = std::make_unique<TToolInput>(View);
        Input->Document = &Doc;
        Input->Layers = Layers;
        Input->Host = &Host;
        Select = std::make_unique<TSelectionTools>(*Input);
        Layers->Selection->SelectRect(TRect{0, 0, Part, Part});
        Input->DragStart = TPoint{0, 0};
        Input->MoveOffset = TPoint{0, 0};
        Select->Drag(dsMove, TPoint{1, 1}, 0);  // lifts
    }
    // Multiplying before dividing keeps the fraction of the 15.36-pixel step. Move 1 is at (15, 7)
    // and move 199 at (3056, 1528), where the part ends at (4080, 2552), still inside the image.
    static TPoint At(int I) { return TPoint{I * (Side - Part) / Moves, I * (Side - Part) / (2 * Moves)}; }
};

void BM_MoveFloatingSelection(benchmark::State& State)
{
    TMoveSetup s;
    // From the second round on, the first move is a long jump back from (3056, 1528) to (0, 0).
    for (auto _ : State)
        for (int i = 0; i < Moves; ++i)
            s.Select->Drag(dsMove, TMoveSetup::At(i), 0);
    // The inverted rate is time over thousands of moves: 2 rounds are 400 moves, or 0.4, and 0.8 s
    // / 0.4 gives 2 ms per move.
    State.counters["ms_per_move"] =
        benchmark::Counter(double(State.iterations()) * Moves / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MoveFloatingSelection)->Unit(benchmark::kMillisecond);

void BM_LayerDrawOfTheMovedAreas(benchmark::State& State)
{
    TMoveSetup s;
    // Starts at 1 because a move needs a position before it, so a round counts 199 moves. Both
    // squares are drawn whole, their overlap twice.
    for (auto _ : State)
        for (int i = 1; i < Moves; ++i) {
            const TPoint a = TMoveSetup::At(i - 1), b = TMoveSetup::At(i);
            s.Layers->Composite(TRect{a.X, a.Y, a.X + Part, a.Y + Part}, -1);
            s.Layers->Composite(TRect{b.X, b.Y, b.X + Part, b.Y + Part}, -1);
        }
    State.counters["ms_per_move"] =
        benchmark::Counter(double(State.iterations()) * (Moves - 1) / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayerDrawOfTheMovedAreas)->Unit(benchmark::kMillisecond);

}  // namespace
