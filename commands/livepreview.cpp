// The live preview session and its throttle.
#include "commands/livepreview.h"

#include <algorithm>

#include "platform/pascal.h"

namespace kv {

// Decides when a requested preview is due, and runs a session that copies layers, masks, colour
// tables and outline switches so that trial changes can be taken back. The Add methods belong
// before the first Preview, because the state they copy is the state Restore returns to. Preview
// and Commit both begin with Restore, so each run starts from the copies and not from the last
// trial. Commit and Keep set done_, which stops the destructor from restoring.
void TPreviewThrottle::Request()
{
    pending_ = true;
    countdown_ = lastDuration_;
}

bool TPreviewThrottle::Tick(bool Enabled)
{
    // A request made while Enabled is off stays pending with its countdown untouched, so it runs
    // on the first tick after the switch is on again.
    if (!pending_ || !Enabled)
        return false;
    countdown_ -= Interval;
    // The last cost lies in 0..100, so a cost of 80 leaves 80 - 100 = -20 and the preview is due
    // on this tick.
    if (countdown_ > 0)
        return false;
    lastDuration_ = Interval;
    pending_ = false;
    return true;
}

void TPreviewThrottle::Ran(double Milliseconds)
{
    // The clamp works in 64 bits before the cast to int; 250.4 ms is stored as 100.
    lastDuration_ = int(std::clamp<int64_t>(Round(Milliseconds), 0, Interval));
}

// ---- The session -------------------------------------------------------------------------

TLivePreview::~TLivePreview()
{
    if (done_)
        return;
    try {
        Restore();
    } catch (...) {
        // Putting shared copies back allocates nothing that could fail but an alpha plane's
        // record; a failure there must not escape a destructor.
    }
}

TPreviewLayer& TLivePreview::AddLayer(TFastLayerList& Stack, TCustomLayer& Layer, const TCustomLayer& Params,
                                      bool WithMask)
{
    TPreviewLayer entry;
    entry.Layer = &Layer;
    entry.Params = &Params;
    entry.Before = std::make_unique<TDIBSurface>();
    if (const TDIBSurface* s = Layer.GetSurface())
        ShareSurface(*entry.Before, *s);
    if (WithMask && Layer.FloatMask) {
        entry.MaskBefore = std::make_unique<TDIBSurface>();
        entry.MaskBefore->Assign(Layer.FloatMask.get());
    }
    // Several layers may share one stack, which is listed once.
    if (std::find(stacks_.begin(), stacks_.end(), &Stack) == stacks_.end())
        stacks_.push_back(&Stack);
    layers_.push_back(std::move(entry));
    // The reference points into the vector, so the next AddLayer may invalidate it.
    return layers_.back();
}

void TLivePreview::AddFloatingLayers(TFastLayerList& Stack, bool WithMasks)
{
    for (int i = 0; i < Stack.GetCount(); ++i) {
        TCustomLayer* layer = Stack.GetLayer(i);
        if (!layer->Temporary || layer->IsTextLayer())
            continue;
        // A floating layer sits right above the layer it was lifted from.
        const TCustomLayer* source = i > 0 ? Stack.GetLayer(i - 1) : layer;
        AddLayer(Stack, *layer, *source, WithMasks);
    }
}

void TLivePreview::AddPalette(TFastLayerList& Stack)
{
    palettes_.push_back(TPaletteCopy{&Stack, Stack.Base->Surface->ColorTable});
    if (std::find(stacks_.begin(), stacks_.end(), &Stack) == stacks_.end())
        stacks_.push_back(&Stack);
}

// Keeps the switch alone; MarkDirty reaches the stack only if a layer or palette of it is
// registered too.
void TLivePreview::AddOutline(TFastLayerList& Stack) { outlines_.push_back(TOutlineCopy{&Stack, Stack.OutlineVisible}); }

void TLivePreview::MarkDirty()
{
    for (TFastLayerList* s : stacks_)
        s->Dirty = true;
}

void TLivePreview::Restore()
{
    for (TPreviewLayer& l : layers_) {
        if (TDIBSurface* s = l.Layer->GetSurface())
            ShareSurface(*s, *l.Before);
        if (l.MaskBefore && l.Layer->FloatMask)
            l.Layer->FloatMask->Assign(l.MaskBefore.get());
        l.Layer->SetDirty();
    }
    for (const TPaletteCopy& p : palettes_) {
        TDIBSurface& base = *p.Stack->Base->Surface;
        // The table is reapplied only when a preview really changed it.
        if (base.ColorTable != p.Table) {
            base.ColorTable = p.Table;
            base.ApplyColorTable();
        }
    }
    for (const TOutlineCopy& o : outlines_)
        o.Stack->OutlineVisible = o.Visible;
    MarkDirty();
}

void TLivePreview::Preview(const TApplyLayer& Apply)
{
    Restore();
    previewed_ = true;
    if (Apply)
        for (TPreviewLayer& l : layers_) {
            Apply(l);
            l.Layer->SetDirty();
        }
    MarkDirty();
}

void TLivePreview::Commit(TFrameList* Document, const std::function<void()>& PushStep,
                          const std::function<void()>& Apply)
{
    // The copies go back first, so that PushStep sees the document without any trial change.
    Restore();
    done_ = true;
    const int position = Document ? Document->UndoPosition : 0;
    bool pushed = false;
    try {
        if (PushStep)
            PushStep();
        // A step counts as pushed only when the position grew, say from 4 to 5; if PushStep
        // throws, this stays false and no step is removed.
        pushed = Document && Document->UndoPosition > position;
        if (Apply)
            Apply();
    } catch (...) {
        // The document goes back: through the step when one was pushed (it knows every frame
        // the change reached), else from the copies; the step leaves the history.
        if (pushed) {
            if (TCustomUndo* step = Document->GetLastUndo())
                step->Undo();
            Document->DeleteLastUndo();
        }
        // Runs after the step's Undo too, so the registered items end at their copies on either
        // path.
        Restore();
        throw;
    }
    MarkDirty();
}

}  // namespace kv
