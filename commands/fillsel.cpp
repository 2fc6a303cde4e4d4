// Edit > Fill's render: the gradients through fillsel_gradient.cpp, the other contents through
// the layer's pattern fill.
#include "commands/fillsel.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "commands/imagecmds.h"
#include "commands/livepreview.h"
#include "document/cgs.h"
#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/dibformat.h"
#include "raster/dibsfc.h"
#include "services/langs.h"
#include "shell/context.h"

namespace kv {

// Renders a fill into a layer, for a live preview and for the final command. BeginFill finds the
// target, lifting the selection if needed, and records it in the preview session; PreviewFill may
// then run many times; FinishFill either restores the layer or renders once more and commits. All
// rendering goes through RenderFill, which starts from the saved pixels, so fills do not pile up.
// TFillPattern holds the pattern shown, and FillSettings is the one shared set of parameters.
TFillParams FillSettings;

// ---- The pattern shown ------------------------------------------------------------------

TFillPattern::TFillPattern() = default;
TFillPattern::~TFillPattern() = default;

namespace {

// Gives 0 when the time cannot be read, which Load never accepts as a match.
int64_t FileAge(const std::string& Name)
{
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(Name, ec);
    return ec ? 0 : int64_t(t.time_since_epoch().count());
}

}  // namespace

void TFillPattern::Clear()
{
    layer_.reset();
    name_.clear();
    age_ = 0;
}

// The result tells whether the pattern may have changed, not whether loading worked. After a
// failed read it is true with no pattern held, and the sizes are then 0.
bool TFillPattern::Load(int Contents, const std::string& FileName)
{
    if (Contents != FillPatternFile && Contents != FillPatternClipboard) {
        const bool had = layer_ != nullptr;
        Clear();
        return had;
    }
    // The clipboard's pattern goes under a name that is no file, so it is read every time.
    const std::string name = Contents == FillPatternFile ? std::string(TrimBlanks(FileName)) : std::string();
    const int64_t age = Contents == FillPatternFile ? FileAge(name) : 0;
    // The same file with the same time is not read again. The clipboard has an age of 0 and so
    // never matches.
    if (layer_ && name == name_ && age == age_ && age > 0)
        return false;
    Clear();
    std::error_code ec;
    if (Contents == FillPatternFile && !std::filesystem::is_regular_file(name, ec))
        return true;
    // Read into a layer of its own and taken over only after all checks, so a failure leaves the
    // pattern empty and not half set.
    auto layer = std::make_unique<TFastLayer>(nullptr);
    bool haveAlpha = false;
    try {
        LoadPatternLayer(uint8_t(Contents), name, *layer, haveAlpha);
    } catch (const Exception&) {
        return true;
    }
    if (layer->Surface->GetEmpty() || layer->Surface->Width <= 0 || layer->Surface->Height <= 0)
        return true;
    layer_ = std::move(layer);
    name_ = name;
    age_ = age;
    return true;
}

int TFillPattern::GetWidth() const { return layer_ ? layer_->Surface->Width : 0; }
int TFillPattern::GetHeight() const { return layer_ ? layer_->Surface->Height : 0; }
int TFillPattern::GetBitCount() const
{
    if (!layer_)
        return 0;
    return layer_->Surface->BitCount == 32 ? 24 : layer_->Surface->BitCount;
}
TDIBSurface* TFillPattern::GetSurface() const { return layer_ ? layer_->Surface.get() : nullptr; }

bool NewPatternBorders(int OldW, int OldH, int W, int H, TSliceBorders& Borders)
{
    // Borders already set survive a pattern of the same size. A new 100 x 50 pattern gets 33 and
    // 16, leaving a middle of 34 x 18.
    if (W == OldW && H == OldH)
        return false;
    Borders = TSliceBorders{W / 3, W / 3, H / 3, H / 3};
    return true;
}

void DragSliceBorder(TSliceBorders& B, TSliceHandle Handle, TPoint P, int W, int H)
{
    // A corner handle sets two of these flags and so moves two borders at once.
    const bool left = Handle == TSliceHandle::Left || Handle == TSliceHandle::TopLeft || Handle == TSliceHandle::BottomLeft;
    const bool right =
        Handle == TSliceHandle::Right || Handle == TSliceHandle::TopRight || Handle == TSliceHandle::BottomRight;
    const bool top = Handle == TSliceHandle::Top || Handle == TSliceHandle::TopLeft || Handle == TSliceHandle::TopRight;
    const bool bottom =
        Handle == TSliceHandle::Bottom || Handle == TSliceHandle::BottomLeft || Handle == TSliceHandle::BottomRight;
    // Each border is limited by the opposite one so that they cannot cross: with W = 100 and Right
    // = 30, dragging to X = 90 gives Left = 70. The inner maximum keeps the clamp's bounds in
    // order when Right exceeds W.
    if (left)
        B.Left = std::clamp(P.X, 0, std::max(0, W - B.Right));
    // Measured from the far edge: with W = 100, X = 80 means a border of 20.
    if (right)
        B.Right = std::clamp(W - P.X, 0, std::max(0, W - B.Left));
    if (top)
        B.Top = std::clamp(P.Y, 0, std::max(0, H - B.Bottom));
    if (bottom)
        B.Bottom = std::clamp(H - P.Y, 0, std::max(0, H - B.Top));
}

namespace {

// With Preserve: the pixels transparent in the saved copy are given back.
void RestoreTransparent(TCustomLayer& Layer, TDIBSurface& S, TDIBSurface& Saved)
{
    if (Layer.HasAlpha()) {
        TDIBSurface* a = S.GetAlphaPlane();
        TDIBSurface* sa = Saved.GetAlphaPlane();
        if (!a || !sa)
            return;
        for (int y = 0; y < S.Height; ++y)
            for (int x = 0; x < S.Width; ++x)
                if (sa->GetPixel(x, y) == 0) {
                    a->SetPixel(x, y, 0);
                    // The colour is given back along with the alpha, so the fill leaves no trace
                    // under a transparent pixel.
                    S.SetPixel(x, y, Saved.GetPixel(x, y));
                }
        return;
    }
    // Without alpha, transparency is a single pixel value; a layer that has none leaves nothing to
    // restore.
    const TPixelKey trans = Layer.GetTransColor();
    if (trans == NoPixelValue)
        return;
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            if (TPixelKey(Saved.GetPixel(x, y)) == trans)
                S.SetPixel(x, y, uint32_t(trans));
}

}  // namespace

bool RandomChangeRenders(const TFillParams& P, int W, int H)
{
    // Only a snapped random fill is limited; all other settings render at once.
    if (P.Arrange != ArrangeRandom || P.SnapPos == 0)
        return true;
    const int64_t gw = std::max(2, P.SnapWidth), gh = std::max(2, P.SnapHeight);
    const bool clip = P.Clip[2];
    // With clipping, cells cut by the edge count too: a width of 105 with cells of 10 gives 11,
    // otherwise 10.
    const int64_t cx = clip ? (W + gw - 1) / gw : W / gw, cy = clip ? (H + gh - 1) / gh : H / gh;
    // A 1000 x 1000 layer with cells of 10 x 10 has 10000 cells: an amount of 5 gives 500 and
    // still renders, 6 gives 600 and does not.
    return Round((long double)std::min(P.RandomAmount, 100.0) * (cx * cy) / 100) <= 500;
}

void RenderFill(TCustomLayer& Target, const TDIBSurface& Saved, const TTileDIB* Tile, const TFillParams& P,
                const TRandomProc& Random, const std::function<void(int)>& Progress)
{
    TDIBSurface* s = Target.GetSurface();
    if (!s)
        return;
    // The layer shares the saved pixels until it writes: a fill that writes every pixel then
    // gives it a store of its own without copying them.
    ShareSurface(*s, Saved);
    Target.SetDirty();
    if (s->GetEmpty())
        return;
    const int64_t w = s->Width, h = s->Height;
    if (P.Contents == FillGradient) {
        DrawFillGradient(Target, P, Progress);
        if (P.Preserve) {
            TDIBSurface saved;
            saved.SetAllowSwap(false);
            // RestoreTransparent takes a surface it could change, while Saved is constant, hence
            // this copy. Gradients need the step because the drawing call is followed by no other
            // restoring here.
            saved.AssignSurface(Saved);
            RestoreTransparent(Target, *s, saved);
        }
        Target.SetDirty();
        return;
    }
    const bool pattern = P.Contents == FillPatternFile || P.Contents == FillPatternClipboard;
    if (pattern && (P.Arrange == ArrangeRandom || P.Arrange == ArrangeNineSlice)) {
        // The cells of a snapped random fill and the stretched nine slices are counted in 64 bits
        // and held to what a picture read from outside may hold.
        const int64_t gw = std::max(2, P.SnapWidth), gh = std::max(2, P.SnapHeight);
        const int64_t cells = P.Arrange == ArrangeRandom && P.SnapPos != 0 ? ((w + gw - 1) / gw) * ((h + gh - 1) / gh) : 0;
        // Thrown after the target has taken the saved pixels, so a refused fill leaves the layer
        // unfilled.
        if (w * h > ReaderPixelLimit() || cells > ReaderPixelLimit())
            throw EInvalidArgument(Format("A fill of %lld x %lld pixels is larger than a picture may be",
                                          static_cast<long long>(w), static_cast<long long>(h)));
    }
    // M: the whole layer, less where the tile's own mask is unset (laid from the origin).
    TDIBSurface mask;
    mask.SetAllowSwap(false);
    mask.SetSize(int(w), int(h), 1);
    mask.FillRect(TRect{0, 0, int(w), int(h)}, 1);
    // Nothing painted yet: a new store's bits are all 0.
    TDIBSurface done;
    done.SetAllowSwap(false);
    done.SetSize(int(w), int(h), 1);
    // Opacity counts only where the layer has alpha; any other layer is filled in full.
    const int opacity = Target.HasAlpha() ? P.Opacity : 255;
    const int kind = P.Contents == FillClear ? 3 : P.Contents;
    // Arrange indexes the Clip array below, so it has to be within 0 to 3. Spacing and offsets are
    // read only for arrangements 0 and 1; the others are passed zeros.
    const int a = std::clamp(P.Arrange, 0, 3);
    const int page = a <= 1 ? a : 0;
    const bool tiles = a <= 1;
    Target.FillSelection(mask, uint8_t(kind), Tile, done, P.FileName, uint8_t(a), tiles ? P.SpaceX[page] : 0,
                         tiles ? P.SpaceY[page] : 0, tiles ? P.OffsetX[page] : 0, tiles ? P.OffsetY[page] : 0,
                         std::min(P.RandomAmount, 100.0), a == ArrangeNineSlice ? false : P.Clip[a], opacity,
                         P.Preserve, uint8_t(P.SnapPos), TPoint{std::max(2, P.SnapWidth), std::max(2, P.SnapHeight)},
                         P.EmptyOnly, uint8_t(P.SliceMode), P.Borders, Random);
}

// ---- Edit > Fill on the live preview -------------------------------------------------------

namespace {

// The topmost floating layer of Stack and the layer below it; null when nothing floats.
TCustomLayer* TopFloating(TFastLayerList& Stack, const TCustomLayer*& Params)
{
    // Searched from the top down. A floating layer at the very bottom serves as its own Params,
    // and Params is left as it was when nothing floats.
    for (int i = Stack.GetCount() - 1; i >= 0; --i)
        if (TCustomLayer* l = Stack.GetLayer(i); l && l->Temporary) {
            Params = i > 0 ? Stack.GetLayer(i - 1) : l;
            return l;
        }
    return nullptr;
}

}  // namespace

TCustomLayer* BeginFill(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session)
{
    if (!C.ActiveLayers || !C.ActiveFrames || CheckLayerLocked(C, true) || CheckLayerInvisible(C, true, true))
        return nullptr;
    TFastLayerList& s = *C.ActiveLayers;
    // Lifts only when nothing floats yet, so a selection already lifted is not lifted again.
    if (s.SelectionActive && s.IndexOfFloating(0) < 0 && !LiftForCommand(C, Host))
        return nullptr;
    const TCustomLayer* params = nullptr;
    TCustomLayer* target = s.SelectionActive ? TopFloating(s, params) : s.GetLayer(C.CurLayerIndex);
    if (!target || !target->GetSurface())
        return nullptr;
    // The previews and FinishFill work from this entry; without it FinishFill takes the path of a
    // cancelled fill.
    Session.AddLayer(s, *target, params ? *params : *target);
    return target;
}

void PreviewFill(TLivePreview& Session, const TTileDIB* Tile, const TFillParams& P, TImageCommandHost& Host)
{
    Session.Preview([&](TPreviewLayer& L) {
        RenderFill(*L.Layer, *L.Before, Tile, P, {}, [&Host](int Percent) { Host.SetProgress(Percent); });
    });
    Host.RefreshView();
}

void FinishFill(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session, const TTileDIB* Tile,
                const TFillParams& P, bool Ok)
{
    // A session without layers is treated like Cancel: nothing is rendered and no undo step is
    // added here.
    if (!Ok || !C.ActiveLayers || Session.GetLayers().empty()) {
        Session.Restore();
        Session.Keep();
        Host.RefreshView();
        return;
    }
    TFastLayerList& s = *C.ActiveLayers;
    TPreviewLayer& l = Session.GetLayers().front();
    // Renders again from the saved pixels with the final parameters, so it does not depend on the
    // last preview.
    auto apply = [&] {
        RenderFill(*l.Layer, *l.Before, Tile, P, {}, [&Host](int Percent) { Host.SetProgress(Percent); });
        l.Layer->SetDirty();
    };
    if (s.SelectionActive) {
        // A floating selection gets no drawing step, hence the empty callback; FloatChanged
        // records the change instead.
        Session.Commit(C.ActiveFrames, {}, apply);
        s.FloatChanged = true;
    } else {
        TCustomLayer& layer = *l.Layer;
        Session.Commit(
            C.ActiveFrames,
            [&] {
                // The step covers the whole canvas, since a fill may touch any pixel of the layer.
                C.ActiveFrames->AddDrawUndo(TRect{0, 0, s.GetWidth(), s.GetHeight()}, layer, CommandTitle("EditFill"));
            },
            apply);
    }
    s.Dirty = true;
    Host.RefreshView();
}

}  // namespace kv
