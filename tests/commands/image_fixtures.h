// Documents and a recording host for the tests of the image, clipboard and selection
// commands: frames of a few layers at any depth with grey-ramp palettes, the context naming
// the current layer, and the settings the commands read kept and put back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/imagecmds.h"
#include "services/kvsettings.h"
#include "shell/context.h"
#include "tests/document/doc_fixtures.h"
#include "tests/document/layer_fixtures.h"

namespace kvtest {

constexpr int W = 6, H = 4;

// A host that records what the commands ask of the window.
struct TRecordingHost : TImageCommandHost {
    uint32_t Second = 0;
    int Views = 0, AllFrames = 0;
    bool Palette = false, Resized = false;
    std::vector<int> Progress;
    std::function<void()> OnSelectAll;
    int64_t First = -2, SecondSet = -2;
    uint32_t GetSecondColor() const override { return Second; }
    void RefreshView() override { ++Views; }
    void RefreshAllFrames(bool APalette, bool AResized) override
    {
        ++AllFrames;
        Palette = APalette;
        Resized = AResized;
    }
    void SetProgress(int Percent) override { Progress.push_back(Percent); }
    void SelectAll() override
    {
        if (OnSelectAll)
            OnSelectAll();
    }
    void SetWindowColors(int64_t AFirst, int64_t ASecond) override
    {
        First = AFirst;
        SecondSet = ASecond;
    }
    int Selections = 0, Guides = 0, Cursors = 0;
    int Tool = 2;
    void BeginSelection() override { ++Selections; }
    void ClearGuideLines() override { ++Guides; }
    void ResetToolCursor() override { ++Cursors; }
    int GetCurrentTool() const override { return Tool; }
};

// Keeps the settings the commands read and puts them back.
struct TSettingsGuard {
    int Invisible = LayerEditInvisibleLayer;
    bool Second = UseSecondColor, Dupli = DupliSelection;
    ~TSettingsGuard()
    {
        LayerEditInvisibleLayer = Invisible;
        UseSecondColor = Second;
        DupliSelection = Dupli;
    }
};

// Frames of Width x Height at Depth with Layers layers each, grey-ramp palettes, every layer's
// pixels its own; the context names frame 0 and its top layer.
struct TDoc {
    TFrameList D;
    TCommandContext C;
    TDoc(int Depth, int Frames = 1, int Layers = 2, int Width = W, int Height = H)
    {
        D.AddFrame(false)->Layers->SetSize(Width, Height, Depth);
        for (int f = 1; f < Frames; ++f)
            D.AddFrame(false);
        for (int f = 0; f < Frames; ++f) {
            TFastLayerList& s = *D.GetFrame(f)->Layers;
            GreyRamp(*s.Base->Surface);
            s.SyncLayerPalettes();
            while (s.GetRealCount() < Layers)
                s.AddLayer(true, false);
            for (int n = 0; n < Layers; ++n) {
                TCustomLayer& l = *s.GetRealLayer(n);
                l.Name = "L" + std::to_string(n);
                Fill(*l.GetSurface(), [&](int x, int y) { return Val(Depth, x, y, uint32_t(f * 10 + n + 1)); });
            }
            s.UpdateComposite();
        }
        Point(0, Layers - 1);
    }
    void Point(int Frame, int Row)
    {
        C.ActiveFrames = &D;
        C.ActiveLayers = D.GetFrame(Frame)->Layers.get();
        C.CurFrameIndex = Frame;
        C.CurLayerIndex = C.ActiveLayers->IndexOfRealLayer(Row);
    }
    TCustomLayer& Layer(int Frame, int Row) { return *D.GetFrame(Frame)->Layers->GetRealLayer(Row); }
};

// The floating content goes and the lift's step is undone: the document is as it was before
// the selection was lifted.
inline void UndoTheLift(TDoc& Doc)
{
    TFastLayerList& s = *Doc.C.ActiveLayers;
    s.CancelFloating();
    kv::TUndoChanges changes = 0;
    Doc.D.Undo(changes);
    s.SetSelectionActive(false);
}

}  // namespace kvtest
