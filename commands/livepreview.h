// The live preview of the dialogs that change the document while they are open (adjust colour,
// scroll, slope, the effects, the fill): the layers they change are kept as shared copies,
// every preview starts again from those copies and records nothing, OK puts the copies back,
// pushes the command's one step and applies the final values, and anything else (Cancel, a
// closed window, an error) leaves the document as it was, byte for byte. The throttle decides
// when a requested preview runs on the main thread's timer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "document/cgs.h"

namespace kv {

// When a requested preview runs: at most once per tick of a 100 ms timer and only after a
// change; the first tick after a request runs it, and a preview that took long delays the
// next one by its cost (capped at one tick).
class TPreviewThrottle {
public:
    static constexpr int Interval = 100;
    // A change: a preview is pending, due after the last preview's cost.
    void Request();
    // One tick of the timer; true when the preview is to run now (the caller runs it and
    // reports its cost with Ran). Nothing is due while Enabled (the Preview switch) is off.
    bool Tick(bool Enabled);
    // The preview that Tick asked for took Milliseconds.
    void Ran(double Milliseconds);
    // The dialog closes: nothing is pending any more.
    void Stop() { pending_ = false; }
    bool IsPending() const { return pending_; }
    int GetLastDuration() const { return lastDuration_; }

private:
    int lastDuration_ = Interval;
    int countdown_ = 0;
    bool pending_ = false;
};

// One layer the preview changes, with the copy it starts from.
struct TPreviewLayer {
    TCustomLayer* Layer = nullptr;
    // The layer below a floating layer (whose lock, alpha switch and key apply), else Layer.
    const TCustomLayer* Params = nullptr;
    // The surface as it was, sharing its pixels (and alpha plane's) until one side changes.
    std::unique_ptr<TDIBSurface> Before;
    // The floating mask as it was, when the preview moves it too.
    std::unique_ptr<TDIBSurface> MaskBefore;
};

class TLivePreview {
public:
    TLivePreview() = default;
    TLivePreview(const TLivePreview&) = delete;
    TLivePreview& operator=(const TLivePreview&) = delete;
    // Restores everything unless the session was committed or kept.
    ~TLivePreview();

    // Registers a layer of Stack; WithMask keeps its floating mask too.
    TPreviewLayer& AddLayer(TFastLayerList& Stack, TCustomLayer& Layer, const TCustomLayer& Params,
                            bool WithMask = false);
    // The floating layers of Stack (each with the layer it was lifted from), in list order.
    void AddFloatingLayers(TFastLayerList& Stack, bool WithMasks = false);
    // Registers the colour table of Stack's base layer (the frame's palette).
    void AddPalette(TFastLayerList& Stack);
    // Registers the selection outline's switch of Stack; it is put back with the rest.
    void AddOutline(TFastLayerList& Stack);

    using TApplyLayer = std::function<void(TPreviewLayer& Layer)>;
    // Every registered layer and palette back as it was, then Apply on each layer (its
    // surface holds the restored pixels, Before the copy); no undo step. Stacks are marked
    // dirty.
    void Preview(const TApplyLayer& Apply);
    // Everything back as it was.
    void Restore();
    // OK: everything back, then PushStep (the command's one step, or nothing) and Apply on the
    // document; the session then leaves the document to the command. When PushStep or Apply
    // raises, the document is restored and the step pushed is taken off again.
    void Commit(TFrameList* Document, const std::function<void()>& PushStep, const std::function<void()>& Apply);
    // The previewed state stays (the command keeps what the last preview made).
    void Keep() { done_ = true; }

    std::vector<TPreviewLayer>& GetLayers() { return layers_; }
    bool GetPreviewed() const { return previewed_; }

private:
    struct TPaletteCopy {
        TFastLayerList* Stack;
        TColorTable Table;
    };
    struct TOutlineCopy {
        TFastLayerList* Stack;
        bool Visible;
    };
    void MarkDirty();

    std::vector<TPreviewLayer> layers_;
    std::vector<TFastLayerList*> stacks_;
    std::vector<TPaletteCopy> palettes_;
    std::vector<TOutlineCopy> outlines_;
    bool previewed_ = false;
    bool done_ = false;
};

}  // namespace kv
