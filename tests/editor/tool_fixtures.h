// A document of one 24-bit layer in a view without a display, with the plain tool host and the
// tool input over it, and pointer events at image positions.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "document/cgs.h"
#include "editor/toolinput.h"

namespace kvtest {

using namespace kv;

using TPixelSet = std::set<std::pair<int, int>>;

constexpr uint32_t Background = 0x808080;
constexpr uint32_t FirstValue = 0x0000FF;
constexpr uint32_t SecondValue = 0x00FF00;

struct TToolFixture {
    TDefaultToolHost Host;
    std::unique_ptr<TFrameList> Doc;
    TFastLayerList* Layers = nullptr;
    TEditView View;
    std::unique_ptr<TToolInput> Input;
    int Zoom;
    uint64_t Time = 0;

    explicit TToolFixture(int W = 40, int H = 30, int AZoom = 400) : Zoom(AZoom)
    {
        Doc = std::make_unique<TFrameList>();
        TFrame* f = Doc->AddFrame(false);
        f->Layers->SetSize(W, H, 24);
        Layers = f->Layers.get();
        Surface().FillRect(TRect{0, 0, W, H}, Background);
        Layers->UpdateComposite();
        View.ScrollBox.SetBarSize(17);
        View.ScrollBox.SetBounds(390, 271);
        View.SetImageSize(W, H);
        View.SetZoom(Zoom);
        Input = std::make_unique<TToolInput>(View);
        Input->Document = Doc.get();
        Input->Layers = Layers;
        Input->Host = &Host;
        Host.TileDepth = 24;
        Host.FirstColor = FirstValue;
        Host.SecondColor = SecondValue;
    }
    TFastLayer& Layer() { return *static_cast<TFastLayer*>(Layers->GetLayer(0)); }
    TDIBSurface& Surface() { return *static_cast<TFastLayer*>(Layers->GetLayer(0))->Surface; }
    // A 3 x 3 plus-shaped pen centred on the point.
    void PlusPen()
    {
        MakeMask(Host.Pen, 3, 3, false);
        for (const auto& [x, y] : TPixelSet{{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}})
            SetMaskBits(Host.Pen, TRect{x, y, x + 1, y + 1}, true);
        Host.PenOffset = TPoint{-1, -1};
        Host.PenSize = TPoint{3, 3};
    }
    // The pointer over the top-left screen pixel of image pixel (X, Y), plus client pixels.
    TToolPointer At(int X, int Y, unsigned Shift = 0, int DX = 0, int DY = 0)
    {
        TToolPointer p;
        p.Client = TPoint{X * Zoom / 100 + DX, Y * Zoom / 100 + DY};
        p.Screen = TPoint{p.Client.X + 1000, p.Client.Y + 500};
        p.Shift = Shift;
        p.Time = Time += 10;
        return p;
    }
    void Press(int X, int Y, unsigned Shift = 0, TToolButton B = TToolButton::Left)
    {
        Input->MouseDown(B, At(X, Y, Shift));
    }
    void Move(int X, int Y, unsigned Shift = 0) { Input->MouseMove(At(X, Y, Shift)); }
    void Release(int X, int Y, unsigned Shift = 0, TToolButton B = TToolButton::Left)
    {
        Input->MouseUp(B, At(X, Y, Shift));
    }
    void Drag(int Tool, const std::vector<TPoint>& Points, unsigned Shift = 0)
    {
        Host.Tool = Tool;
        Press(Points.front().X, Points.front().Y, Shift);
        for (size_t i = 1; i < Points.size(); ++i)
            Move(Points[i].X, Points[i].Y, Shift);
        Release(Points.back().X, Points.back().Y, Shift);
    }
    // The pixels that are no longer the background.
    TPixelSet Changed()
    {
        TPixelSet s;
        for (int y = 0; y < Surface().Height; ++y)
            for (int x = 0; x < Surface().Width; ++x)
                if (Surface().GetPixel(x, y) != Background)
                    s.insert({x, y});
        return s;
    }
    std::vector<uint32_t> AllPixels()
    {
        std::vector<uint32_t> v;
        for (int y = 0; y < Surface().Height; ++y)
            for (int x = 0; x < Surface().Width; ++x)
                v.push_back(Surface().GetPixel(x, y));
        return v;
    }
    TCustomUndo* LastStep() { return Doc->GetLastUndo(); }
    // The rectangle the last step restores: a pixel step's saved pixels, a fill step's mask.
    TRect StepRect()
    {
        if (auto* fill = dynamic_cast<TFillUndo*>(LastStep()))
            return fill->FilledRect;
        auto* s = dynamic_cast<TDrawUndo*>(LastStep());
        if (!s || !s->Saved || s->Saved->GetEmpty())
            return TRect{};
        return TRect{s->SavedLeft, s->SavedTop, s->SavedLeft + s->Saved->Width, s->SavedTop + s->Saved->Height};
    }
};

// The pixels of the rectangle L..R-1 x T..B-1.
inline TPixelSet Box(int L, int T, int R, int B)
{
    TPixelSet s;
    for (int y = T; y < B; ++y)
        for (int x = L; x < R; ++x)
            s.insert({x, y});
    return s;
}

inline TPixelSet Union(TPixelSet A, const TPixelSet& B)
{
    A.insert(B.begin(), B.end());
    return A;
}

inline TPixelSet Minus(TPixelSet A, const TPixelSet& B)
{
    for (const auto& p : B)
        A.erase(p);
    return A;
}

// Every pixel of Points with the plus-shaped pen stamped around it.
inline TPixelSet PlusAround(const TPixelSet& Points)
{
    TPixelSet s;
    for (const auto& [x, y] : Points)
        for (const auto& [dx, dy] : TPixelSet{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}})
            s.insert({x + dx, y + dy});
    return s;
}

}  // namespace kvtest
