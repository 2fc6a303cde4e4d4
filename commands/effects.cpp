// The effects of Image > Effects: the list, the parameters and their ranges, the effect on a
// working copy or a part of it, and the command's two halves.
#include "commands/effects.h"

#include <algorithm>
#include <array>

#include "document/cgs.h"
#include "raster/dibsfc.h"
#include "services/langs.h"
#include "shell/context.h"

namespace kv {

namespace {

// Runs the image effects on a copy of a layer's pixels and draws the outcome back into the
// document. BeginEffect checks the context and returns the surface to work from; ClampEffectParams
// fits the parameters to its size; ApplyEffect changes a whole image in place, while
// ApplyEffectToArea computes just one rectangle for a preview; FinishEffect writes the result into
// the target layers with its undo step. Filter effects go through transposed 5 x 5 kernels, the
// others through a surface method of their own. This table is indexed by the numeric value of
// TEffectKind, so its rows must keep the order of the enum.
const TEffectInfo Effects[EffectCount] = {
    {"Original", "(Original)", TEffectPage::None},
    {"Blur", "Blur", TEffectPage::None},
    {"BlurMore", "Blur More", TEffectPage::None},
    {"Sharpen", "Sharpen", TEffectPage::None},
    {"SharpenMore", "Sharpen More", TEffectPage::None},
    {"Noise", "Noise", TEffectPage::Noise},
    {"Mosaic", "Mosaic", TEffectPage::Mosaic},
    {"FindEdges", "Find Edges", TEffectPage::None},
    {"FindEdges2", "Find Edges2", TEffectPage::None},
    {"Emboss", "Emboss", TEffectPage::None},
    {"EmbossMore", "Emboss More", TEffectPage::None},
    {"Light", "Light", TEffectPage::Light},
    {"Spotlight", "Spotlight", TEffectPage::Light},
    {"Buttonize", "Buttonize", TEffectPage::Button},
};

// The raster core's kernel with its two indexes exchanged.
TFilterKernel Transposed(const TFilterKernel& K)
{
    // The copy carries over whatever else the kernel holds besides Weights. The loop reads from K
    // and not from t, since t is already partly exchanged: index 1 (a = 0, b = 1) takes its weight
    // from index 5.
    TFilterKernel t = K;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            t.Weights[a * 5 + b] = K.Weights[b * 5 + a];
    return t;
}

// Doubles as the test for a kernel effect. Out is left unset when the result is false, so it may
// be read only after true.
bool FilterKind(TEffectKind Kind, TFilterKind& Out)
{
    switch (Kind) {
    case TEffectKind::Blur: Out = TFilterKind::Blur; return true;
    case TEffectKind::BlurMore: Out = TFilterKind::BlurMore; return true;
    case TEffectKind::Sharpen: Out = TFilterKind::Sharpen; return true;
    case TEffectKind::SharpenMore: Out = TFilterKind::SharpenMore; return true;
    case TEffectKind::FindEdges: Out = TFilterKind::FindEdges; return true;
    case TEffectKind::FindEdges2: Out = TFilterKind::FindEdges2; return true;
    case TEffectKind::Emboss: Out = TFilterKind::Emboss; return true;
    case TEffectKind::EmbossMore: Out = TFilterKind::EmbossMore; return true;
    case TEffectKind::Original:
    case TEffectKind::Noise:
    case TEffectKind::Mosaic:
    case TEffectKind::Light:
    case TEffectKind::Spotlight:
    case TEffectKind::Buttonize: return false;
    }
    return false;
}

// Null unless both the layer stack and the frames are there, so callers need just one test.
TCustomLayer* CurrentLayer(const TCommandContext& C)
{
    return C.ActiveLayers && C.ActiveFrames ? C.ActiveLayers->GetLayer(C.CurLayerIndex) : nullptr;
}

// Rounds up to a multiple of Step for a Value of 0 or more and a Step above 0: RoundUp(10, 4) is
// 13 / 4 * 4 = 12, and 12 stays 12.
int RoundUp(int Value, int Step) { return (Value + Step - 1) / Step * Step; }

}  // namespace

// The index is not checked; a number from outside has to pass through EffectFrom first.
const TEffectInfo& EffectInfo(TEffectKind Kind) { return Effects[size_t(Kind)]; }

TEffectKind EffectFrom(int Index) { return TEffectKind(std::clamp(Index, 0, EffectCount - 1)); }

const TFilterKernel* EffectKernel(TEffectKind Kind)
{
    // Built once, on the first call, so the pointers handed out stay valid for the rest of the
    // run. The index is the TFilterKind value, so FilterKernels has to keep the order of that
    // enum.
    static const std::array<TFilterKernel, 8> kernels = [] {
        std::array<TFilterKernel, 8> k{};
        for (size_t i = 0; i < k.size(); ++i)
            k[i] = Transposed(FilterKernels[i]);
        return k;
    }();
    TFilterKind f;
    return FilterKind(Kind, f) ? &kernels[size_t(f)] : nullptr;
}

TEffectRanges EffectRanges(int Width, int Height)
{
    TEffectRanges r;
    // The lower bounds matter for small images: std::clamp needs a maximum not below its minimum
    // of 1. A 640 x 480 image gives mosaic maxima of 320 and 240, a light limit of 6400 and a
    // bevel maximum of 240; a 1 x 1 image gives 2, 2, 10 and 1.
    r.MosaicMaxX = std::max(2, Width / 2);
    r.MosaicMaxY = std::max(2, Height / 2);
    r.LightLimit = std::max(1, 10 * std::max(Width, Height));
    r.BevelMax = std::max(1, std::min(Width / 2, Height / 2));
    return r;
}

void ClampEffectParams(TEffectParams& P, int Width, int Height)
{
    const TEffectRanges r = EffectRanges(Width, Height);
    P.Effect = EffectFrom(int(P.Effect));
    P.NoiseAmount = std::clamp(P.NoiseAmount, 1, r.NoiseMax);
    P.MosaicWidth = std::clamp(P.MosaicWidth, 1, r.MosaicMaxX);
    P.MosaicHeight = std::clamp(P.MosaicHeight, 1, r.MosaicMaxY);
    // Both lights are clamped, not just the chosen one, so that switching the effect later finds
    // values in range.
    for (TLightParams* l : {&P.Light, &P.Spotlight}) {
        l->X = std::clamp(l->X, -r.LightLimit, r.LightLimit);
        l->Y = std::clamp(l->Y, -r.LightLimit, r.LightLimit);
        l->Radius = std::clamp(l->Radius, 1, r.LightLimit);
        l->Color &= 0xFFFFFF;
    }
    P.BevelWidth = std::clamp(P.BevelWidth, 1, r.BevelMax);
    P.BevelDepth = std::clamp(P.BevelDepth, 1, r.DepthMax);
}

void SetMosaicSize(TEffectParams& P, const TEffectRanges& R, bool Horizontal, int Value)
{
    if (P.Synchronize) {
        // Horizontal plays no part here. With maxima of 150 and 20, a Value of 60 sets both sides
        // to 20.
        const int v = std::clamp(Value, 1, std::min(R.MosaicMaxX, R.MosaicMaxY));
        P.MosaicWidth = P.MosaicHeight = v;
    } else if (Horizontal)
        P.MosaicWidth = std::clamp(Value, 1, R.MosaicMaxX);
    else
        P.MosaicHeight = std::clamp(Value, 1, R.MosaicMaxY);
}

bool EffectOkEnabled(const TEffectParams& P)
{
    // Blocks of 1 x 1 would leave each pixel its own colour, so one side has to be larger.
    if (P.Effect == TEffectKind::Mosaic)
        return P.MosaicWidth > 1 || P.MosaicHeight > 1;
    return P.Effect != TEffectKind::Original;
}

TEffectParams& RememberedEffect()
{
    static TEffectParams params;
    return params;
}

void ApplyEffect(TDIBSurface& Image, const TEffectParams& P, const std::function<void(int)>& Progress)
{
    if (Image.GetEmpty())
        return;
    // Kernel effects are done here and return; only they report Progress. The switch below
    // therefore reaches its default with Original alone, which leaves the image as it is.
    if (const TFilterKernel* k = EffectKernel(P.Effect)) {
        Image.ApplyFilter5x5(*k, Progress);
        return;
    }
    switch (P.Effect) {
    case TEffectKind::Noise: Image.AddNoise(P.NoiseAmount); break;
    case TEffectKind::Mosaic: Image.Mosaic(P.MosaicWidth, P.MosaicHeight); break;
    case TEffectKind::Light:
    case TEffectKind::Spotlight: {
        const TLightParams& l = P.CurrentLight();
        Image.SpotLight(l.X, l.Y, l.Radius, l.Color, P.Effect == TEffectKind::Spotlight);
        break;
    }
    case TEffectKind::Buttonize: Image.Bevel(P.BevelWidth, P.BevelDepth, P.Pressed); break;
    default: break;
    }
}

void ApplyEffectToArea(const TDIBSurface& Source, const TEffectParams& P, const TRect& Area, TDIBSurface& Work)
{
    const TRect whole{0, 0, Source.Width, Source.Height};
    // Area may reach beyond the image. It is cut to it first, and when nothing remains Work is
    // left untouched.
    TRect a{std::max(Area.Left, 0), std::max(Area.Top, 0), std::min(Area.Right, whole.Right),
            std::min(Area.Bottom, whole.Bottom)};
    if (a.Left >= a.Right || a.Top >= a.Bottom)
        return;
    TRect piece = a;
    if (EffectKernel(P.Effect)) {
        // A 5 x 5 kernel reads two pixels to each side. With a.Left = 10 the piece starts at 8, so
        // the edge of the piece does not influence the wanted pixels; at the image's own border
        // there is nothing to add.
        piece = TRect{std::max(a.Left - 2, 0), std::max(a.Top - 2, 0), std::min(a.Right + 2, whole.Right),
                      std::min(a.Bottom + 2, whole.Bottom)};
    } else if (P.Effect == TEffectKind::Mosaic) {
        const int bw = std::max(1, P.MosaicWidth), bh = std::max(1, P.MosaicHeight);
        // Blocks are counted from the image's origin, so the piece has to start and end on block
        // limits. With blocks 8 wide, an area from 10 to 21 becomes a piece from 8 to 24, cut at
        // the image's right edge.
        piece = TRect{a.Left - a.Left % bw, a.Top - a.Top % bh, std::min(RoundUp(a.Right, bw), whole.Right),
                      std::min(RoundUp(a.Bottom, bh), whole.Bottom)};
    }
    TDIBSurface part;
    part.SetAllowSwap(false);
    part.AssignRect(Source, piece, false);
    if (P.Effect == TEffectKind::Buttonize) {
        // The bands follow the whole image's size; the part gets its share of them.
        part.BevelPart(P.BevelWidth, P.BevelDepth, P.Pressed, whole.Right, whole.Bottom, piece.Left, piece.Top);
    } else {
        // The light's centre is given in image coordinates and must be moved into those of the
        // piece: X = 50 with piece.Left = 8 becomes 42. The copy keeps the caller's parameters
        // unchanged.
        TEffectParams moved = P;
        moved.CurrentLight().X -= piece.Left;
        moved.CurrentLight().Y -= piece.Top;
        ApplyEffect(part, moved);
    }
    // Only the wanted area is drawn and the margin is dropped: with a.Left = 10 and piece.Left =
    // 8, copying starts at column 2 of the part.
    Work.DrawDIBRect(a.Left, a.Top, part,
                     TRect{a.Left - piece.Left, a.Top - piece.Top, a.Right - piece.Left, a.Bottom - piece.Top});
}

bool CanApplyEffect(const TCommandContext& C)
{
    return C.ActiveEdit && C.ActiveLayers && C.NotSpline && CurrentLayer(C) && C.ActiveLayers->IndexOfFloating(1) < 0;
}

TDIBSurface* BeginEffect(const TCommandContext& C, TImageCommandHost& Host)
{
    // PrepareLayerCommand stands last, so a missing layer or a second floating one refuses the
    // command before the selection is lifted.
    if (!C.ActiveLayers || !CurrentLayer(C) || C.ActiveLayers->IndexOfFloating(1) >= 0 ||
        !PrepareLayerCommand(C, Host))
        return nullptr;
    TFastLayerList& s = *C.ActiveLayers;
    if (s.SelectionActive) {
        // Looked up only after the preparation, which may just have created the floating layer.
        const int f = s.IndexOfFloating(0);
        return f >= 0 ? s.GetLayer(f)->GetSurface() : nullptr;
    }
    return CurrentLayer(C)->GetSurface();
}

TImageTarget FinishEffect(const TCommandContext& C, TImageCommandHost& Host, const TDIBSurface& Result)
{
    TLayerOperation op;
    // Result is captured by reference, so the operation must not outlive this call.
    op.Change = [&Result](TCustomLayer& Target, const TCustomLayer& Params) {
        TDIBSurface& s = *Target.GetSurface();
        // Result is not scaled: a target of another size is left alone and not marked as changed.
        if (Result.Width != s.Width || Result.Height != s.Height)
            return;
        const bool restore = Params.Lock == LockTransparent;
        // The old pixels have to be copied before the drawing overwrites them, and only a
        // transparency lock needs them.
        TDIBSurface before;
        before.SetAllowSwap(false);
        if (restore)
            before.AssignSurface(s);
        s.DrawConverted(0, 0, Result, NoPixelValue);
        if (restore)
            RestoreTransparentPixels(s, before, Params.HasAlpha(), Params.GetTransColor());
        Target.SetDirty();
    };
    op.PushStep = [](TFrameList& D, TCustomLayer& Layer) {
        D.AddDrawUndo(TRect{0, 0, Layer.GetWidth(), Layer.GetHeight()}, Layer, CommandTitle("ImageEffect"));
    };
    return ApplyLayerCommand(C, Host, op);
}

}  // namespace kv
