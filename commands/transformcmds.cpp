// Resample, Enlarge Canvas, Crop, Fit to Image, Color Depth and Separate Animated Area.
#include "commands/transformcmds.h"

#include <algorithm>

#include "commands/canvassize.h"
#include "commands/exportcmds.h"
#include "commands/newimage.h"
#include "document/cgs_native.h"
#include "document/framedepth.h"
#include "editor/doclife.h"
#include "platform/msgbox.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/context.h"

namespace kv {

namespace {

// The bytes of one image of Width x Height at Bpp (32: 8-8-8-8 words), 64-bit.
int64_t ImageBytes(int64_t Width, int64_t Height, int Bpp)
{
    // A 15 bpp pixel is stored in a 16-bit word, so its rows are measured at 16 bits. The other
    // depths pass unchanged, among them 1 for the selection mask and 8 for an alpha plane.
    const int bits = Bpp == 15 ? 16 : Bpp;
    return DIBWidthBytes(Width, bits) * Height;
}

// Shows the size message; false.
bool Refuse(const std::string& Message)
{
    // The result is false on every call, so a command can show the message and leave with one
    // return statement.
    ShowWarning(Message, "Korvelle Portable");
    return false;
}

// Every frame leaves selection mode (a floating selection is dropped onto its layer first),
// so that no floating layer is resized with the canvas.
void LeaveSelectionMode(TFrameList& Document)
{
    for (int f = 0; f < Document.GetCount(); ++f) {
        TFastLayerList& s = *Document.GetFrame(f)->Layers;
        if (s.SelectionActive)
            s.SetSelectionActive(false);
    }
}

// The size-changing refresh of every frame.
void Finish(TImageCommandHost& Host, bool Palette)
{
    // Progress goes back to 0 whatever percent the last frame left, before the views are redrawn.
    Host.SetProgress(0);
    Host.RefreshAllFrames(Palette, true);
}

}  // namespace

void CropEveryFrame(TFrameList& Document, const TRect& R, const std::function<void(int)>& Progress)
{
    const int count = Document.GetCount();
    for (int f = 0; f < count; ++f) {
        CropFrame(*Document.GetFrame(f), R);
        // The product is taken in 64 bits before the division. Three frames report 33, 66 and 100.
        if (Progress)
            Progress(int(int64_t(f + 1) * 100 / count));
    }
}

std::string CheckDocumentSize(TFrameList& Document, int64_t Width, int64_t Height, int Bpp)
{
    // The limits of a single image come first, because the sum below relies on sides that are
    // already bounded.
    if (std::string refused = CheckNewImageSize(Width, Height, Bpp); !refused.empty())
        return refused;
    // Sides are at most 32767 and the layers few enough for 64 bits: the sum cannot overflow.
    int64_t total = 0;
    for (int f = 0; f < Document.GetCount(); ++f) {
        const TFastLayerList& s = *Document.PeekFrame(f)->Layers;
        // The canvas and the selection mask beside the layers.
        total += ImageBytes(Width, Height, Bpp) + ImageBytes(Width, Height, 1);
        for (int n = 0; n < s.GetRealCount(); ++n) {
            const TDIBSurface* surface = s.GetRealLayer(n)->GetSurface();
            // A layer without a surface is still counted as a full image; only the alpha plane
            // depends on what the layer really holds.
            total += ImageBytes(Width, Height, Bpp);
            if (surface && surface->HasAlphaPlane())
                total += ImageBytes(Width, Height, 8);
        }
    }
    // A total equal to the budget still passes. At 1024 x 1024 and 32 bpp, a frame with one alpha
    // layer takes 4 MB of canvas, 1/8 MB of mask, 4 MB of layer and 1 MB of alpha, 9.125 MB in
    // all; 100 such frames come to 912.5 MB, which the message would show as 912.
    if (total <= NativeLoadByteBudget)
        return {};
    return LangText("Message", "ImageTooLarge", "The image is too large to be made.") +
           Format(" (%lld x %lld, %d bpp, %lld MB)", static_cast<long long>(Width), static_cast<long long>(Height), Bpp,
                  static_cast<long long>(total >> 20));
}

bool ResampleAllFrames(const TCommandContext& C, TImageCommandHost& Host, int Width, int Height, bool Smooth)
{
    TFrameList* d = C.ActiveFrames;
    if (!d || d->GetCount() == 0 || (Width == d->GetWidth() && Height == d->GetHeight()))
        return false;
    // The check stands before the first change, so a refusal leaves the selection, the layers and
    // the undo history as they were.
    if (std::string refused = CheckDocumentSize(*d, Width, Height, d->GetBpp()); !refused.empty())
        return Refuse(refused);
    LeaveSelectionMode(*d);
    // The step is pushed after floating selections have gone into their layers and before a layer
    // is resized; later it would record pixels that are already changed.
    d->AddDrawAllUndo(CommandTitle("AllFramesResample"), true);
    const int depth = d->GetBpp();
    ForEveryLayer(*d, Host, [&](TCustomLayer& Layer) {
        // A layer with no surface or an empty one has nothing to scale, but it is marked dirty
        // like the others.
        if (TDIBSurface* s = Layer.GetSurface(); s && !s->GetEmpty())
            s->Resize(Width, Height, Layer.HasAlpha(), Smooth, Layer.GetTransColor());
        Layer.SetDirty();
    }, [&](TFrame& Frame) { Frame.Layers->SetSize(Width, Height, depth); });
    Finish(Host, false);
    return true;
}

bool EnlargeCanvasAllFrames(const TCommandContext& C, TImageCommandHost& Host, int Width, int Height, int Anchor)
{
    TFrameList* d = C.ActiveFrames;
    if (!d || d->GetCount() == 0 || Anchor < 0 || Anchor > 8)
        return false;
    const int oldW = d->GetWidth(), oldH = d->GetHeight();
    // Neither side may shrink, even when the other grows: 100 x 100 to 200 x 90 is turned down
    // here without a message.
    if (Width < oldW || Height < oldH || !CanEnlargeCanvas(Width, Height, oldW, oldH))
        return false;
    if (std::string refused = CheckDocumentSize(*d, Width, Height, d->GetBpp()); !refused.empty())
        return Refuse(refused);
    LeaveSelectionMode(*d);
    d->AddDrawAllUndo(CommandTitle("AllFramesEnlargeCanvas"), true);
    const int depth = d->GetBpp();
    // The setting and the colour are read once, so one choice holds for all frames of the command.
    const bool second = UseSecondColor;
    const uint32_t secondColor = Host.GetSecondColor();
    ForEveryLayer(*d, Host, [&](TCustomLayer& Layer) {
        // Without the second colour each layer is filled with its own transparent colour, which
        // may differ from layer to layer, so the new border shows as transparent in each.
        if (TDIBSurface* s = Layer.GetSurface(); s && !s->GetEmpty())
            s->ResizeCanvas(Width, Height, Anchor, second ? secondColor : uint32_t(Layer.GetTransColor()));
        Layer.SetDirty();
    }, [&](TFrame& Frame) { Frame.Layers->SetSize(Width, Height, depth); });
    Finish(Host, false);
    return true;
}

bool CropAllFrames(const TCommandContext& C, TImageCommandHost& Host)
{
    TFrameList* d = C.ActiveFrames;
    TFastLayerList* s = C.ActiveLayers;
    if (!d || !s || d->GetCount() == 0)
        return false;
    const int w = d->GetWidth(), h = d->GetHeight();
    if (!CanCropToSelection(s->SelectionActive, s->IsFloatingUnchanged(), s->Selection->Bounds, w, h))
        return false;
    // The rectangle is copied out now because LeaveSelectionMode ends the selection it is read
    // from.
    const TRect r = CropRectangle(s->Selection->Bounds, w, h);
    LeaveSelectionMode(*d);
    d->AddDrawAllUndo(CommandTitle("AllFramesCrop"), true);
    CropEveryFrame(*d, r, [&](int Percent) { Host.SetProgress(Percent); });
    // CropEveryFrame only cuts and reports progress; invalidating the document is left to its
    // callers.
    d->InvalidateAll();
    Host.ResetToolCursor();
    Finish(Host, false);
    return true;
}

TRect FrameContentRect(TFrame& Frame, bool TopLeft, bool IncludeHidden)
{
    // Holds just the layers that were hidden on entry, so that restoring them cannot hide one that
    // was visible before.
    std::vector<TCustomLayer*> shown;
    if (IncludeHidden)
        for (int n = 0; n < Frame.Layers->GetRealCount(); ++n)
            if (TCustomLayer* l = Frame.Layers->GetRealLayer(n); !l->Visible) {
                l->SetVisible(true);
                shown.push_back(l);
            }
    // The destructor runs after the return expression has been evaluated, so the measurement sees
    // the layers visible and they are hidden again even when it throws.
    struct THideAgain {
        std::vector<TCustomLayer*>& Layers;
        TFastLayerList& Stack;
        ~THideAgain()
        {
            for (TCustomLayer* l : Layers)
                l->SetVisible(false);
            // The composite may now contain the hidden layers, so it must be rebuilt before its
            // next use.
            if (!Layers.empty())
                Stack.Dirty = true;
        }
    } hideAgain{shown, *Frame.Layers};
    // A composite built earlier lacks the layers just shown; the flag has it rebuilt for the
    // measurement.
    if (!shown.empty())
        Frame.Layers->Dirty = true;
    return GetFrameContentRect(Frame, TopLeft);
}

TRect CropToContent(TFrameList& Document, bool TopLeft, bool RecordUndo, bool IncludeHidden,
                    const std::function<void(int)>& Progress)
{
    // Being a destructor, this resets the progress on each way out, the early returns included.
    struct TClearProgress {
        const std::function<void(int)>& P;
        ~TClearProgress()
        {
            if (P)
                P(0);
        }
    } clear{Progress};
    const int count = Document.GetCount();
    if (count == 0)
        return {};
    // The union keeps all frames aligned: content at {10, 10, 50, 50} in one frame and {30, 5, 80,
    // 40} in another gives {10, 5, 80, 50}, and both are cut to that.
    TRect u = FrameContentRect(*Document.GetFrame(0), TopLeft, IncludeHidden);
    for (int f = 1; f < count; ++f) {
        u = UnionNonEmptyRects(u, FrameContentRect(*Document.GetFrame(f), TopLeft, IncludeHidden));
        // The percentage runs twice, once for measuring and once for cutting: four frames report
        // 50, 75, 100 and then 25, 50, 75, 100.
        if (Progress)
            Progress(int(int64_t(f + 1) * 100 / count));
    }
    // Leaving before the undo step keeps a command that changes nothing out of the history.
    if (u.IsEmpty() || u == TRect{0, 0, Document.GetWidth(), Document.GetHeight()})
        return {};
    if (RecordUndo)
        Document.AddDrawAllUndo(CommandTitle("AllFramesFitToImage"), true);
    CropEveryFrame(Document, u, Progress);
    Document.InvalidateAll();
    return u;
}

bool FitToContentAllFrames(const TCommandContext& C, TImageCommandHost& Host)
{
    TFrameList* d = C.ActiveFrames;
    if (!d || !C.ActiveLayers)
        return false;
    if (C.ActiveLayers->SelectionActive)
        C.ActiveLayers->SetSelectionActive(false);
    bool hidden = false;
    if (!AskEditInvisibleLayers(C, hidden))
        return false;
    const TRect r = CropToContent(*d, true, true, hidden, [&](int Percent) { Host.SetProgress(Percent); });
    // Nothing was cut and no step was pushed, but the selection may have been ended above, so the
    // view is still redrawn.
    if (r.IsEmpty()) {
        Host.RefreshView();
        return false;
    }
    Finish(Host, false);
    return true;
}

namespace {

// The one layer of a frame when it is the only one and its alpha is in effect.
TCustomLayer* SingleAlphaLayer(TFrame& Frame)
{
    TFastLayerList& s = *Frame.Layers;
    if (s.GetRealCount() != 1)
        return nullptr;
    TCustomLayer* l = s.GetRealLayer(0);
    // Both are required, the layer's alpha setting and an actual plane; the surface is tested for
    // null before it is asked for the plane.
    return l->HasAlpha() && l->GetSurface() && l->GetSurface()->HasAlphaPlane() ? l : nullptr;
}

TDIBSurface& Composite(TFrame& Frame)
{
    // The composite is rebuilt only when the flag is set, so code that changes layers must set
    // Dirty before it relies on this.
    if (Frame.Layers->Dirty)
        Frame.Layers->UpdateComposite();
    return *Frame.Layers->Base->Surface;
}

// Joins into R the rectangle in which frames A and B differ.
void JoinDifference(TFrameList& Document, int A, int B, TRect& R)
{
    TFrame& a = *Document.GetFrame(A);
    TFrame& b = *Document.GetFrame(B);
    TRect diff;
    GetDifferenceRect(Composite(a), Composite(b), a.TransColor, diff, b.TransColor);
    R = UnionNonEmptyRects(R, diff);
    TCustomLayer* la = SingleAlphaLayer(a);
    TCustomLayer* lb = SingleAlphaLayer(b);
    // Pixels may have equal colours and differ only in opacity; comparing the planes adds those to
    // the rectangle.
    if (la && lb) {
        TRect alpha;
        la->GetSurface()->GetAlphaDifferenceRect(*lb->GetSurface(), alpha);
        R = UnionNonEmptyRects(R, alpha);
    }
}

}  // namespace

bool GetAnimatedRect(TFrameList& Document, TRect& Result, const std::function<void(int)>& Progress)
{
    // Cleared first, so the caller gets an empty rectangle whenever the answer is false.
    Result = {};
    const int count = Document.GetCount();
    if (count < 2)
        return false;
    const TRect whole{0, 0, Document.GetWidth(), Document.GetHeight()};
    TRect r;
    JoinDifference(Document, 0, 1, r);
    // Comparing neighbours is enough: a pixel that is the same in 0-1, 1-2 and 2-3 is the same in
    // all four frames.
    for (int e = 2; e < count; ++e) {
        // The union cannot grow past the canvas, so the remaining frames need no comparison.
        if (r == whole)
            return false;
        JoinDifference(Document, e - 1, e, r);
        if (Progress)
            Progress(int(int64_t(e + 1) * 100 / count));
    }
    // The test in the loop comes before each join, so the last join, or the only one when there
    // are two frames, is judged here.
    if (r == whole || r.IsEmpty())
        return false;
    Result = r;
    return true;
}

void MakeAnimatedPart(TDocLife& Animated, TFrameList& Source, const TRect& R)
{
    // The copy is made first and only the copy is cut; Source keeps its size.
    Animated.NewFromFrameList(Source);
    CropEveryFrame(*Animated.Document, R, {});
    Animated.Document->InvalidateAll();
}

void MakeStillPart(TDocLife& Still, TFrameList& Source, const TRect& R)
{
    TFrame& first = *Source.GetFrame(0);
    Still.NewFromFrame(first);
    TFrame& f = *Still.Document->GetFrame(0);
    TFastLayerList& s = *f.Layers;
    // With a single alpha layer clearing the opacity is enough and the colours stay. Otherwise
    // every layer is filled, since a lower one left alone would show through the hole.
    if (TCustomLayer* l = SingleAlphaLayer(f))
        l->GetSurface()->FillAlphaRect(R, 0);
    else
        for (int n = 0; n < s.GetRealCount(); ++n)
            if (TDIBSurface* surface = s.GetRealLayer(n)->GetSurface())
                surface->FillRect(R, uint32_t(f.TransColor));
    s.Dirty = true;
    Still.Document->InvalidateAll();
}

bool ChangeColorDepth(const TCommandContext& C, TImageCommandHost& Host, int Kind, int Depth, int MaxIndex,
                      bool Dither)
{
    TFrameList* d = C.ActiveFrames;
    if (!d || d->GetCount() == 0)
        return false;
    // The size stays and only the depth counts here: going from 8 to 32 bpp makes each canvas and
    // layer image four times as large.
    if (std::string refused = CheckDocumentSize(*d, d->GetWidth(), d->GetHeight(), Depth); !refused.empty())
        return Refuse(refused);
    LeaveSelectionMode(*d);
    // The depth is part of the caption: a change of it refreshes as a change of size.
    d->AddDrawAllUndo(CommandTitle("AllFramesColorDepth"), Depth != d->GetBpp());
    ConvertFrameListDepth(*d, Kind, Depth, MaxIndex, Dither, [&](int Percent) { Host.SetProgress(Percent); });
    Host.SetWindowColors(0, 1);
    // Unlike the other commands here, this one also asks for the palette refresh.
    Finish(Host, true);
    return true;
}

}  // namespace kv
