// The Rotate dialog's arithmetic and Image > Rotate, All Frames > Rotate.
#include "commands/rotates.h"

#include <algorithm>
#include <cmath>

#include "commands/transformcmds.h"
#include "document/cgs_layer.h"
#include "platform/msgbox.h"
#include "platform/pascal.h"
#include "services/kvheader.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/context.h"

namespace kv {

// Converts the Rotate dialog's angles and sizes, draws its preview and carries out the turn on a
// layer, a floating selection or all frames. A Begin function checks the locks and returns a
// surface for the dialog, or null to refuse; the matching Finish function applies the parameters.
// Layer and all-frames turns record an undo step before pixels change. TRotatePreview scales the
// source once in SetSurface, Render turns that copy, and Paint places the result.
int AngleToBar(double Angle) { return int(std::clamp<int64_t>(Round(Angle * 10), 0, RotateBarMax)); }

double BarToAngle(int Position) { return Position * 0.1; }

double WrapRotateAngle(double Angle)
{
    if (!std::isfinite(Angle))
        return 0;
    // In hundredths, so that the wrap is exact: 36000 hundredths are a whole turn.
    int64_t hundredths = Round(Angle * 100) % 36000;
    // The remainder keeps the sign of the angle: -90 gives -9000 and becomes 27000, so 270
    // degrees, while 450 gives 9000, so 90.
    if (hundredths < 0)
        hundredths += 36000;
    return double(hundredths) / 100;
}

int64_t RotatePreviewFactor(int BoxWidth, int BoxHeight, int SourceWidth, int SourceHeight)
{
    if (BoxWidth <= 0 || BoxHeight <= 0 || SourceWidth <= 0 || SourceHeight <= 0)
        return 0;
    // A scale in 65536ths; the smaller ratio fits both sides. An 800 x 400 source in a 200 x 200
    // box gives 16384 and 32768, so 16384, a quarter.
    return std::min(int64_t(BoxWidth) * 65536 / SourceWidth, int64_t(BoxHeight) * 65536 / SourceHeight);
}

int ScaledSide(int64_t Factor, int Side)
{
    // At least 1, so a thin image keeps a visible side: a height of 2 at factor 6553 would
    // otherwise shift down to 0.
    return int(std::clamp<int64_t>((Factor * Side) >> 16, 1, MaxImageSide));
}

TPoint RotatedSize(int Width, int Height, double Angle)
{
    TRect r{0, 0, Width, Height};
    GetRotatedBounds(r, Angle);
    return TPoint{r.Width(), r.Height()};
}

TPoint RotateOffset(const TRotateParams& Params, int Width, int Height)
{
    if (!Params.Center)
        return TPoint{Params.X, Params.Y};
    const TPoint r = RotatedSize(Width, Height, Params.Angle);
    // A turned size larger than the layer gives a negative offset: a 100 x 50 layer whose bounds
    // become 50 x 100 is placed at 25, -25.
    return TPoint{(Width - r.X) / 2, (Height - r.Y) / 2};
}

int RotateDragStep(int Pixels, int64_t Factor)
{
    // The reverse of the preview scale: a drag of 10 pixels at factor 16384 moves the image by 40.
    // A factor of 0 gives no movement instead of a division by zero.
    return Factor > 0 ? int(std::clamp<int64_t>(int64_t(Pixels) * 65536 / Factor, INT32_MIN, INT32_MAX)) : 0;
}

// ---- The preview ---------------------------------------------------------------------------

namespace {

// A surface of Width x Height at Like's depth with its colour table.
void SizeLike(TDIBSurface& Target, const TDIBSurface& Like, int Width, int Height)
{
    Target.SetSize(Width, Height, Like.GetColorDepth());
    Target.ColorTable = Like.ColorTable;
    Target.ApplyColorTable();
}

}  // namespace

void TRotatePreview::SetSurface(const TDIBSurface& Source, int BoxWidth, int BoxHeight)
{
    SourceWidth = Source.Width;
    SourceHeight = Source.Height;
    Factor = RotatePreviewFactor(BoxWidth, BoxHeight, SourceWidth, SourceHeight);
    const int w = ScaledSide(Factor, SourceWidth), h = ScaledSide(Factor, SourceHeight);
    SizeLike(Scaled, Source, w, h);
    // A full mask over the source, so that the scaling takes in every pixel of it.
    TDIBSurface whole;
    MakeMask(whole, SourceWidth, SourceHeight, true);
    Scaled.StretchDrawMasked(TRect{0, 0, w, h}, Source, TRect{0, 0, SourceWidth, SourceHeight}, &whole, 0, 0,
                             NoPixelValue);
    MakeMask(Mask, w, h, true);
    SizeLike(Image, Source, w, h);
    // Drops the turn of the former source; Paint draws nothing until Render has made a new one.
    Rotated.Clear();
}

void TRotatePreview::Render(const TRotateParams& Params)
{
    if (Scaled.GetEmpty())
        return;
    const TPoint r = RotatedSize(Scaled.Width, Scaled.Height, Params.Angle);
    SizeLike(Rotated, Scaled, std::max(1, r.X), std::max(1, r.Y));
    Rotated.FillRect(TRect{0, 0, Rotated.Width, Rotated.Height}, 0xFFFFFF);
    Rotated.DrawRotated(TRect{0, 0, Rotated.Width, Rotated.Height}, Scaled.Width, Scaled.Height, Scaled, &Mask,
                        NoPixelValue, Params.Angle, 255, Params.Antialias);
    // With all frames the canvas takes the turned size, so the picture does too. For a layer it
    // keeps the scaled layer's size and the turn is cut at its edges.
    if (AllFrames)
        SizeLike(Image, Scaled, Rotated.Width, Rotated.Height);
    Paint(Params);
}

void TRotatePreview::Paint(const TRotateParams& Params)
{
    if (Rotated.GetEmpty() || Image.GetEmpty())
        return;
    // With all frames the picture is exactly as large as the turn, so it goes to the corner.
    // Otherwise the offset is in image pixels and is scaled down: 40 at factor 16384 becomes 10.
    TPoint at{0, 0};
    if (!AllFrames) {
        if (Params.Center)
            at = TPoint{(Scaled.Width - Rotated.Width) / 2, (Scaled.Height - Rotated.Height) / 2};
        else
            at = TPoint{int(int64_t(Params.X) * Factor / 65536), int(int64_t(Params.Y) * Factor / 65536)};
    }
    Image.FillRect(TRect{0, 0, Image.Width, Image.Height}, Image.ColorToPixel(0xFFFFFF));
    Image.DrawDIB(at.X, at.Y, Rotated);
}

// ---- The commands --------------------------------------------------------------------------

namespace {

TCustomLayer* CurrentLayer(const TCommandContext& C)
{
    return C.ActiveLayers && C.ActiveFrames ? C.ActiveLayers->GetLayer(C.CurLayerIndex) : nullptr;
}

TCustomLayer* FirstFloating(TFastLayerList& S)
{
    const int i = S.IndexOfFloating(0);
    return i >= 0 ? S.GetLayer(i) : nullptr;
}

}  // namespace

TRotateSource BeginRotateLayer(const TCommandContext& C, TImageCommandHost& Host)
{
    TRotateSource r;
    TCustomLayer* current = CurrentLayer(C);
    // Checked before LiftForCommand, so that a refused command has not yet lifted anything.
    if (!current || CheckLayerLocked(C, true) || CheckLayerInvisible(C, true, true))
        return r;
    TFastLayerList& s = *C.ActiveLayers;
    if (!LiftForCommand(C, Host))
        return r;
    if (s.SelectionActive) {
        TCustomLayer* floating = FirstFloating(s);
        if (!floating)
            return r;
        r.Surface = floating->GetSurface();
        r.Selection = true;
        r.Angle = s.GetFloatingAngle();
        r.Antialias = s.GetAntialias();
    } else {
        r.Surface = current->GetSurface();
    }
    // Callers need to test only for null, as an empty surface is reported the same way.
    if (r.Surface && r.Surface->GetEmpty())
        r.Surface = nullptr;
    return r;
}

TImageTarget FinishRotateLayer(const TCommandContext& C, TImageCommandHost& Host, const TRotateParams& Params)
{
    TCustomLayer* current = CurrentLayer(C);
    if (!current || !std::isfinite(Params.Angle))
        return TImageTarget::None;
    TFastLayerList& s = *C.ActiveLayers;
    if (s.SelectionActive) {
        const bool turned = s.SetFloatingAngle(Params.Angle);
        // The host can only toggle antialiasing, so it is called just when the wanted value
        // differs; an unconditional call would flip a correct one.
        if (turned && Params.Antialias != s.GetAntialias())
            Host.ToggleAntialias();
        Host.RefreshView();
        return turned ? TImageTarget::Floating : TImageTarget::None;
    }
    const TPoint at = RotateOffset(Params, current->GetWidth(), current->GetHeight());
    // Records the whole layer before Rotate changes it; taken afterwards, the step would hold the
    // turned pixels.
    C.ActiveFrames->AddDrawUndo(TRect{0, 0, current->GetWidth(), current->GetHeight()}, *current,
                                CommandTitle("ImageRotate"));
    current->Rotate(Params.Antialias, at.X, Params.Angle, at.Y, UseSecondColor, Host.GetSecondColor());
    s.Dirty = true;
    Host.RefreshView();
    return TImageTarget::Layer;
}

TDIBSurface* BeginRotateAllFrames(const TCommandContext& C)
{
    if (!C.ActiveFrames || !C.ActiveLayers || CheckFramesLocked(C, true))
        return nullptr;
    TFastLayerList& s = *C.ActiveLayers;
    // The dialog previews the composite, so pending changes are merged into it first. The returned
    // pointer still belongs to the layer list.
    if (s.Dirty)
        s.UpdateComposite();
    TDIBSurface* composite = s.Base->Surface.get();
    return composite && !composite->GetEmpty() ? composite : nullptr;
}

bool FinishRotateAllFrames(const TCommandContext& C, TImageCommandHost& Host, const TRotateParams& Params)
{
    TFrameList* d = C.ActiveFrames;
    if (!d || d->GetCount() == 0 || !std::isfinite(Params.Angle))
        return false;
    bool hidden = false;
    if (!AskEditInvisibleLayers(C, hidden))
        return false;
    // The new canvas of every frame, checked before the step: a turn of a large image may not fit.
    const TPoint size = RotatedSize(d->GetWidth(), d->GetHeight(), Params.Angle);
    if (const std::string refusal = CheckDocumentSize(*d, size.X, size.Y, d->GetBpp()); !refusal.empty()) {
        ShowWarning(refusal, "Korvelle");
        return false;
    }
    // Comes after the question and the size check, so a refusal leaves no step in the history, and
    // before RotateAll, whose failure is undone through it.
    d->AddDrawAllUndo(CommandTitle("AllFramesRotate"), true);
    try {
        d->RotateAll(Params.Antialias, UseSecondColor, Params.Angle, Host.GetSecondColor(), hidden);
    } catch (...) {
        // A turn that failed half way goes back through its step, which leaves the history.
        if (TCustomUndo* step = d->GetLastUndo())
            step->Undo();
        d->DeleteLastUndo();
        Host.SetProgress(0);
        Host.RefreshAllFrames(false, true);
        // Passed on to the caller once the document, progress and views are back in order.
        throw;
    }
    Host.SetProgress(0);
    Host.RefreshAllFrames(false, true);
    return true;
}

}  // namespace kv
