// Scroll, slope and remove border.
#include "commands/scrolls.h"

#include <algorithm>
#include <cmath>

#include "commands/transformcmds.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/context.h"

namespace kv {

namespace {

// Null when either the stack or the frame list is absent, so a caller that got a layer can use
// both pointers without testing them again.
TCustomLayer* CurrentLayer(const TCommandContext& C)
{
    return C.ActiveLayers && C.ActiveFrames ? C.ActiveLayers->GetLayer(C.CurLayerIndex) : nullptr;
}

// The previewed frame shows again: its composite, the view.
void Recomposite(const TCommandContext& C, TImageCommandHost& Host)
{
    // Marking the stack dirty comes first, so that UpdateComposite rebuilds from the layers'
    // present pixels before the view is refreshed.
    if (C.ActiveLayers) {
        C.ActiveLayers->Dirty = true;
        C.ActiveLayers->UpdateComposite();
    }
    Host.RefreshView();
}

// Runs Change on the surface, the alpha plane (when Alpha) and the kept floating mask of each
// registered layer.
void ForRegistered(TLivePreview& Session, TAlphaRule Alpha, const std::function<void(TDIBSurface&)>& Change)
{
    for (TPreviewLayer& l : Session.GetLayers()) {
        TDIBSurface* s = l.Layer->GetSurface();
        if (!s || s->GetEmpty())
            continue;
        Change(*s);
        // The alpha plane changes only when a rule was passed and accepts this layer; with a null
        // Alpha just the surface and the mask change.
        if (TDIBSurface* a = s->GetAlphaPlane(); a && Alpha && Alpha(l))
            Change(*a);
        // The mask takes part only when the session holds a copy of it, because a change without a
        // copy could not be taken back by the next preview or by Cancel.
        if (l.MaskBefore && l.Layer->FloatMask)
            Change(*l.Layer->FloatMask);
        l.Layer->SetDirty();
    }
}

// The end of a command on the current layer: the floating content marked changed with its
// outline kept hidden (until the selection drops), or the layer's step and change.
void CommitLayerShift(const TCommandContext& C, TLivePreview& Session, const std::function<void()>& PushStep,
                      const std::function<void()>& Apply)
{
    TFastLayerList& s = *C.ActiveLayers;
    if (s.SelectionActive) {
        // An empty PushStep means no undo step here: the floating content already has the step
        // made when it was lifted.
        Session.Commit(C.ActiveFrames, {}, Apply);
        s.OutlineVisible = false;
        s.FloatChanged = true;
    } else {
        Session.Commit(C.ActiveFrames, PushStep, Apply);
    }
}

}  // namespace

// A shift by the whole side would wrap back to the same picture, so the range stops one short of
// it: a side of 100 gives -99..99, and a side of 1 gives only 0.
TScrollRange ScrollRangeFor(int Side) { return TScrollRange{1 - Side, Side - 1}; }

bool AlphaInEffect(const TPreviewLayer& L) { return L.Layer->HasAlpha(); }

// Looks at the lock alone, not at whether a plane exists; ForRegistered finds the plane before it
// asks the rule.
bool AlphaUnprotected(const TPreviewLayer& L) { return L.Layer->Lock != LockTransparent; }

void ScrollRegistered(TLivePreview& Session, int X, int Y, TAlphaRule Alpha)
{
    // A preview without a change puts the kept copies back, so X and Y count from the original
    // picture: a bar moved from 5 to 8 shows a shift of 8, not 13.
    Session.Preview({});
    ForRegistered(Session, Alpha, [X, Y](TDIBSurface& S) { S.ScrollWrap(X, Y); });
}

bool BeginLayerShift(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session, int& Width, int& Height)
{
    TCustomLayer* current = CurrentLayer(C);
    // The lift is last because it changes the document; a missing, locked or invisible layer is
    // refused before anything has been touched.
    if (!current || CheckLayerLocked(C, true) || CheckLayerInvisible(C, true, true) || !LiftForCommand(C, Host))
        return false;
    TFastLayerList& s = *C.ActiveLayers;
    if (s.SelectionActive) {
        Session.AddOutline(s);
        Session.AddFloatingLayers(s, true);
        if (Session.GetLayers().empty())
            return false;
        // The outline is not drawn while the floating content moves inside it.
        s.OutlineVisible = false;
        // Floating content wraps inside its own surface, so the dialog's ranges come from the
        // first floating layer and not from the canvas. The empty check above is what makes
        // front() valid.
        const TCustomLayer& first = *Session.GetLayers().front().Layer;
        Width = first.GetWidth();
        Height = first.GetHeight();
        Host.RefreshView();
    } else {
        Session.AddLayer(s, *current, *current);
        Width = s.GetWidth();
        Height = s.GetHeight();
    }
    return true;
}

bool BeginAllFramesShift(const TCommandContext& C, TLivePreview& Session, int& Width, int& Height)
{
    if (!C.ActiveFrames || !C.ActiveLayers)
        return false;
    TFastLayerList& s = *C.ActiveLayers;
    for (int n = 0; n < s.GetRealCount(); ++n) {
        TCustomLayer& l = *s.GetRealLayer(n);
        // Layers that are skipped here do not make the function fail: it returns true even with
        // nothing registered, since the command after OK works on the other frames too.
        if (l.Lock != LockAll && l.GetSurface())
            Session.AddLayer(s, l, l);
    }
    Width = s.GetWidth();
    Height = s.GetHeight();
    return true;
}

void FinishScrollLayer(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session, int X, int Y, bool Ok)
{
    if (!C.ActiveLayers)
        return;
    // Cancel and an empty session go the same way: the copies are put back and no step is made.
    if (!Ok || Session.GetLayers().empty()) {
        Session.Restore();
        Session.Keep();
    } else {
        TCustomLayer& layer = *Session.GetLayers().front().Layer;
        // Apply makes the complete shift, so it counts on Commit working from the kept copies; on
        // top of the previewed pixels a shift of 5 would become 10.
        CommitLayerShift(
            C, Session, [&] { C.ActiveFrames->AddUndo(std::make_unique<TScrollUndo>(C.ActiveFrames, layer, X, Y)); },
            [&] {
                // Without a selection the new step does the scrolling itself through Redo, so the
                // first run and a later redo share one path. The step must already be pushed at
                // this point, or GetLastUndo would hand back an older one. Floating content has no
                // step and is scrolled directly.
                if (C.ActiveLayers->SelectionActive)
                    ForRegistered(Session, AlphaInEffect, [X, Y](TDIBSurface& S) { S.ScrollWrap(X, Y); });
                else
                    C.ActiveFrames->GetLastUndo()->Redo();
            });
    }
    Recomposite(C, Host);
}

bool FinishScrollAllFrames(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session, int X, int Y,
                           bool Ok)
{
    // The preview is taken back before the command runs, because the step scrolls the current
    // frame along with the others and would otherwise shift it twice.
    Session.Restore();
    Session.Keep();
    bool hidden = false;
    TFrameList* d = C.ActiveFrames;
    // The order matters: the hidden-layer question is asked only after OK and with a document
    // present, never on Cancel.
    if (!Ok || !d || !AskEditInvisibleLayers(C, hidden)) {
        Recomposite(C, Host);
        return false;
    }
    TAllFramesOperation op;
    // No per-layer Change is set, as the step carries the shift and whether hidden layers take
    // part.
    op.PushStep = [X, Y](TFrameList& D, bool IncludeHidden) {
        D.AddUndo(std::make_unique<TScrollAllUndo>(&D, X, Y, IncludeHidden));
    };
    RunAllFramesCommand(C, Host, op, hidden);
    Recomposite(C, Host);
    return true;
}

TImageTarget ScrollFloatingByOne(const TCommandContext& C, TImageCommandHost& Host, int Direction)
{
    static constexpr TPoint steps[4] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    // The range test protects the table read below; Direction 1, for example, picks {0, -1}, one
    // pixel up.
    if (Direction < 0 || Direction > 3 || !CurrentLayer(C) || CheckLayerLocked(C, true) ||
        CheckLayerInvisible(C, true, true))
        return TImageTarget::None;
    TFastLayerList& s = *C.ActiveLayers;
    // The active selection is tested before the lift, so without one nothing is lifted and the
    // document stays as it was.
    if (!s.SelectionActive || !LiftForCommand(C, Host))
        return TImageTarget::None;
    s.OutlineVisible = false;
    const TPoint d = steps[Direction];
    for (int i = 0; i < s.GetCount(); ++i) {
        TCustomLayer* layer = s.GetLayer(i);
        TDIBSurface* surface = layer->GetSurface();
        if (!layer->Temporary || layer->IsTextLayer() || !surface || surface->GetEmpty())
            continue;
        // Unlike ForRegistered this leaves FloatMask alone: the pixels wrap round while the
        // floating shape stays in place.
        surface->ScrollWrap(d.X, d.Y);
        // The layer directly below in the stack serves as the source, so for i = 3 layer 2 is
        // asked; at i = 0 the layer stands in for itself. Alpha in effect on either one moves the
        // plane.
        const TCustomLayer& source = i > 0 ? *s.GetLayer(i - 1) : *layer;
        if (TDIBSurface* a = surface->GetAlphaPlane(); a && (source.HasAlpha() || layer->HasAlpha()))
            a->ScrollWrap(d.X, d.Y);
        layer->SetDirty();
    }
    s.FloatChanged = true;
    Recomposite(C, Host);
    return TImageTarget::Floating;
}

// ---- Slope -------------------------------------------------------------------------------

int SlopeLimit(int Side) { return std::max(1, Side / 2); }

void SlopeRegistered(TLivePreview& Session, const TSlopeParams& Params, TAlphaRule Alpha)
{
    Session.Preview({});
    // The copies are already back at this point, so a NaN or infinite step shows the unsloped
    // picture.
    if (!std::isfinite(Params.Step))
        return;
    const bool vertical = Params.Type == 1;
    ForRegistered(Session, Alpha, [&](TDIBSurface& S) { S.Slope(vertical, Params.Step); });
}

void FinishSlopeLayer(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session,
                      const TSlopeParams& Params, bool Ok)
{
    if (!C.ActiveLayers)
        return;
    if (!Ok || Session.GetLayers().empty() || !std::isfinite(Params.Step)) {
        Session.Restore();
        Session.Keep();
    } else {
        TCustomLayer& layer = *Session.GetLayers().front().Layer;
        const bool vertical = Params.Type == 1;
        CommitLayerShift(
            C, Session,
            [&] {
                // The step covers the whole layer in the layer's own coordinates, since a slope
                // can move pixels in any row or column.
                C.ActiveFrames->AddDrawUndo(TRect{0, 0, layer.GetWidth(), layer.GetHeight()}, layer,
                                            CommandTitle("ImageSlope"));
            },
            [&] { ForRegistered(Session, AlphaInEffect, [&](TDIBSurface& S) { S.Slope(vertical, Params.Step); }); });
    }
    Recomposite(C, Host);
}

bool FinishSlopeAllFrames(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session,
                          const TSlopeParams& Params, bool Ok)
{
    Session.Restore();
    Session.Keep();
    bool hidden = false;
    TFrameList* d = C.ActiveFrames;
    // A step of 0 is refused together with NaN and infinity, so a slope that moves nothing leaves
    // no undo step.
    if (!Ok || !d || Params.Step == 0 || !std::isfinite(Params.Step) || !AskEditInvisibleLayers(C, hidden)) {
        Recomposite(C, Host);
        return false;
    }
    const bool vertical = Params.Type == 1;
    TAllFramesOperation op;
    op.PushStep = [](TFrameList& D, bool) { D.AddDrawAllUndo(CommandTitle("AllFramesSlope"), false); };
    // vertical and Params are captured by reference, so op must not outlive this call. The alpha
    // test joins both preview rules: alpha in effect, and transparency not locked.
    op.Change = [&](TCustomLayer& Layer) {
        TDIBSurface* s = Layer.GetSurface();
        if (!s || s->GetEmpty())
            return;
        s->Slope(vertical, Params.Step);
        if (TDIBSurface* a = s->GetAlphaPlane(); a && Layer.HasAlpha() && Layer.Lock != LockTransparent)
            a->Slope(vertical, Params.Step);
        Layer.SetDirty();
    };
    RunAllFramesCommand(C, Host, op, hidden);
    Recomposite(C, Host);
    return true;
}

// ---- Remove border -----------------------------------------------------------------------

std::string RemoveBorderLabel(const TRemoveBorder& B)
{
    // What remains is printed even when OK is disabled: width 100 with Left 60 and Right 50 reads
    // -10.
    return StripAccelerator(LangText("RemoveBorder", "ImageSize", "Image size")) +
           Format(" %d x %d", B.RemainingWidth(), B.RemainingHeight());
}

void PreviewRemoveBorder(TFastLayerList& Stack, const TRemoveBorder& B)
{
    TOverLayer& over = *Stack.GetOverLayer();
    TDIBSurface& s = *over.Surface;
    over.PendingRect = TRect{0, 0, s.Width, s.Height};
    TDIBSurface check;
    // The tile takes the overlay's depth and colour table, so that pixel values computed for the
    // overlay mean the same colours in it.
    check.SetSize(2, 2, s.GetColorDepth());
    check.ColorTable = s.ColorTable;
    check.ApplyColorTable();
    const uint32_t black = s.ColorToPixel(0x000000), white = s.ColorToPixel(0xFFFFFF);
    check.SetPixel(0, 0, black);
    check.SetPixel(1, 1, black);
    check.SetPixel(1, 0, white);
    check.SetPixel(0, 1, white);
    const int w = B.Width, h = B.Height;
    // For 100 x 80 with Left 10 and Right 5 the side strips are (0, 0, 10, 80) and (95, 0, 100,
    // 80). Strips overlap in the corners.
    const TRect strips[4] = {{0, 0, B.Left, h}, {0, 0, w, B.Top}, {w - B.Right, 0, w, h}, {0, h - B.Bottom, w, h}};
    // The parity of each strip's origin is passed as the tile's phase, so the checks line up where
    // strips meet; a strip starting at x = 95 gets phase 1. Empty strips are skipped.
    for (const TRect& r : strips)
        if (!r.IsEmpty())
            s.FillTiled(r, check, r.Left & 1, r.Top & 1);
    Stack.Dirty = true;
}

bool FinishRemoveBorder(const TCommandContext& C, TImageCommandHost& Host, const TRemoveBorder& B, bool Ok)
{
    // The overlay goes first, on Cancel as well, so the preview's checks never outlast the dialog.
    if (C.ActiveLayers)
        C.ActiveLayers->FreeOverLayer();
    TFrameList* d = C.ActiveFrames;
    if (!Ok || !d || !B.CanApply()) {
        Host.RefreshView();
        return false;
    }
    // The step must be added before the crop, while the frames still have their full size.
    d->AddDrawAllUndo(CommandTitle("AllFramesRemoveBorder"), true);
    CropEveryFrame(*d, B.GetRect(), [&](int Percent) { Host.SetProgress(Percent); });
    Host.ResetToolCursor();
    Host.SetProgress(0);
    Host.RefreshAllFrames(false, true);
    return true;
}

}  // namespace kv
