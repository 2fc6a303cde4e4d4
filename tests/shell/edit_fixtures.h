// A stand-in image window for the command context's tests: a document of 8 x 8 pixels with a
// current frame and layer, marked frame cells and a spline switch; and a message-box recorder.
#pragma once

#include <string>
#include <vector>

#include "document/cgs.h"
#include "platform/msgbox.h"
#include "tests/msgbox_recorder.h"
#include "shell/context.h"

namespace kvtest {

using namespace kv;

class TFakeEdit : public TEditChild {
public:
    explicit TFakeEdit(int Frames = 1)
    {
        for (int i = 0; i < Frames; ++i)
            Doc.AddFrame(false)->Layers->SetSize(8, 8, 24);
        Marked.assign(size_t(Frames), false);
        Marked[0] = true;
    }
    TFrameList* GetFrames() const override { return &Doc; }
    TFastLayerList* GetCurrentLayers() const override { return Doc.PeekFrame(Frame)->Layers.get(); }
    int GetCurrentFrameIndex() const override { return Frame; }
    int GetCurrentLayerIndex() const override { return Layer; }
    int GetFrameCellCount() const override { return Doc.GetCount(); }
    bool IsFrameMarked(int Index) const override { return Marked[size_t(Index)]; }
    bool HasSplineVertices() const override { return Spline; }
    bool IsDragging() const override { return Dragging; }

    TFastLayerList& Layers() const { return *GetCurrentLayers(); }

    mutable TFrameList Doc;
    int Frame = 0;
    int Layer = 0;
    std::vector<bool> Marked;
    bool Spline = false;
    bool Dragging = false;
};

}  // namespace kvtest
