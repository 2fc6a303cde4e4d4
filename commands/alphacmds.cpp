// The alpha channel commands: the plane's steps, its making from a mask or a grey image, its
// inversion and its copy.
#include "commands/alphacmds.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "document/cgs.h"
#include "document/cgs_clip.h"
#include "platform/clipboard.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/context.h"

namespace kv {

namespace {

// Null unless both the stack and the frame list are set, so a caller that got a layer may use
// C.ActiveLayers and C.ActiveFrames without testing them again.
TCustomLayer* CurrentLayer(const TCommandContext& C)
{
    return C.ActiveLayers && C.ActiveFrames ? C.ActiveLayers->GetLayer(C.CurLayerIndex) : nullptr;
}

// Accepts null and counts a layer without a surface as having no plane, so the enable rules can
// pass the result of CurrentLayer straight in.
bool HasPlane(const TCustomLayer* Layer)
{
    const TDIBSurface* s = Layer ? Layer->GetSurface() : nullptr;
    return s && s->HasAlphaPlane();
}

// Call this before the plane is touched: the step is built from the layer as it stands at this
// moment.
void PushAlphaStep(TFrameList& Document, const TCustomLayer& Layer, const char* Command)
{
    Document.AddUndo(std::make_unique<TAlphaUndo>(&Document, Layer, CommandTitle(Command)));
}

// A plane of the layer's size, created when missing.
TDIBSurface& EnsurePlane(TCustomLayer& Layer)
{
    // The layer must have a surface; the callers test that first. An existing plane comes back
    // with its old values, so a caller has to write every byte it wants changed.
    TDIBSurface& s = *Layer.GetSurface();
    if (!s.HasAlphaPlane())
        s.CreateAlphaPlane();
    return *s.GetAlphaPlane();
}

void AfterPlaneChange(TCustomLayer& Layer, const TCommandContext& C, TImageCommandHost& Host)
{
    // The layer and its stack are both marked before the refresh, so that the host finds them
    // flagged when it redraws.
    Layer.SetDirty();
    C.ActiveLayers->Dirty = true;
    Host.RefreshAllFrames(false, false);
}

// Ends the selection mode of the current stack; a floating selection is merged first with its
// move step kept.
void LeaveSelection(TFastLayerList& Stack)
{
    if (!Stack.SelectionActive)
        return;
    // Set while the selection is still active, so that the flag is in place when the next call
    // ends the mode.
    Stack.FloatChanged = true;
    Stack.SetSelectionActive(false);
}

// Brings Image to the canvas size by the smooth resampling (no key).
void FitToCanvas(TDIBSurface& Image, int Width, int Height)
{
    if (Image.Width != Width || Image.Height != Height)
        Image.Resize(Width, Height, false, true, NoPixelValue);
}

// Without a Layer the composite is used, so Stack must not be null in that case.
TCustomLayer& SourceLayer(const TAlphaSource& Source)
{
    return Source.Layer ? *Source.Layer : static_cast<TCustomLayer&>(*Source.Stack->Base);
}

// The 1-bit mask of the selection or the opaque colours, of the source's size.
void MakeMask(const TAlphaSource& Source, TAlphaMethod Method, int Width, int Height, TDIBSurface& Mask)
{
    if (Method == TAlphaMethod::Selection) {
        if (Source.Stack && Source.Stack->SelectionActive && Source.Stack->Selection->Surface) {
            Mask.AssignSurface(*Source.Stack->Selection->Surface);
            return;
        }
        // Without an active selection the mask is all clear, which ends as a plane of 0, or of 255
        // with Invert.
        Mask.SetSize(Width, Height, 1);
        Mask.FillRect(TRect{0, 0, Width, Height}, 0);
        return;
    }
    TCustomLayer& layer = SourceLayer(Source);
    // A layer is keyed by its own transparent colour, the composite by that of its frame.
    const TPixelKey key = Source.Layer ? layer.GetTransColor() : Source.FrameTransColor;
    const TDIBSurface& surface = *layer.GetSurface();
    if (key < 0) {
        // No transparent colour: every pixel is opaque.
        Mask.SetSize(surface.Width, surface.Height, 1);
        Mask.FillRect(TRect{0, 0, surface.Width, surface.Height}, 1);
        return;
    }
    // The pixels similar to the key are marked first and the bits then flipped, so that a set bit
    // means opaque.
    Mask.SelectSimilar(surface, false, 0, OpaqueColorTolerance(SelColVal), 255, uint32_t(key));
    Mask.Invert1Bit();
}

// The grey image of the source (8 bits, grey ramp, nearest grey of each colour); false when
// the clipboard holds no bitmap.
bool MakeGrey(const TAlphaSource& Source, TDIBSurface& Grey)
{
    // Declared outside the branch because image may point at it until the drawing below is done.
    TDIBSurface clip;
    clip.SetAllowSwap(false);
    const TDIB* image = nullptr;
    if (Source.Stack)
        image = SourceLayer(Source).GetSurface();
    else if (GetClipboardDIB(Clipboard(), clip))
        image = &clip;
    if (!image || image->GetEmpty())
        return false;
    Grey.SetSize(image->Width, image->Height, 8);
    // With a grey ramp as the palette the pixel index is the grey level itself, so
    // MakeAlphaChannel can copy the rows into the plane as they are.
    Grey.Greyscale(8);
    Grey.DrawConverted(0, 0, *image, NoPixelValue);
    return true;
}

}  // namespace

TCustomLayer* GuardAlphaLayer(const TCommandContext& C)
{
    TCustomLayer* layer = CurrentLayer(C);
    // The layer is tested first, so the lock and visibility checks do not run when there is
    // nothing to change.
    if (!layer || !layer->GetSurface() || CheckLayerLocked(C, true) || CheckLayerInvisible(C, true, true))
        return nullptr;
    return layer;
}

// The enable rules do not look at locks or visibility; GuardAlphaLayer does that when the command
// runs.
bool CanAddAlphaChannel(const TCommandContext& C)
{
    return C.ActiveLayers && C.NotSpline && C.NotImageSelected && CurrentLayer(C) && !HasPlane(CurrentLayer(C));
}

bool CanMakeAlphaChannel(const TCommandContext& C) { return C.ActiveLayers && C.NotSpline && CurrentLayer(C); }

bool CanEditAlphaChannel(const TCommandContext& C) { return C.ActiveLayers && C.NotSpline && HasPlane(CurrentLayer(C)); }

namespace {

// The guards, the step named by Command and Change on the current layer, when the layer has a
// plane (Existing) or has none (!Existing).
bool ChangePlane(const TCommandContext& C, TImageCommandHost& Host, bool Existing, const char* Command,
                 const std::function<void(TCustomLayer&)>& Change)
{
    TCustomLayer* layer = GuardAlphaLayer(C);
    // Refuses before the step is pushed, so a refused command leaves no undo step behind.
    if (!layer || HasPlane(layer) != Existing)
        return false;
    PushAlphaStep(*C.ActiveFrames, *layer, Command);
    Change(*layer);
    AfterPlaneChange(*layer, C, Host);
    return true;
}

}  // namespace

bool AddAlphaChannel(const TCommandContext& C, TImageCommandHost& Host)
{
    return ChangePlane(C, Host, false, "ImageAddAlphaChannel", [](TCustomLayer& Layer) {
        EnsurePlane(Layer).FillRect(TRect{0, 0, Layer.GetWidth(), Layer.GetHeight()}, 255);
        Layer.SetAlphaOn(true);
    });
}

bool DeleteAlphaChannel(const TCommandContext& C, TImageCommandHost& Host)
{
    return ChangePlane(C, Host, true, "ImageDeleteAlphaChannel",
                       [](TCustomLayer& Layer) { Layer.GetSurface()->FreeAlphaPlane(); });
}

bool InvertAlphaChannel(const TCommandContext& C, TImageCommandHost& Host)
{
    return ChangePlane(C, Host, true, "ImageInvertAlphaChannel",
                       [](TCustomLayer& Layer) { Layer.GetSurface()->GetAlphaPlane()->Invert8Bit(); });
}

std::unique_ptr<TDIBSurface> DuplicateAlphaChannel(const TCommandContext& C)
{
    // This only reads, so it runs no guard and also works on a locked or hidden layer.
    TCustomLayer* layer = CurrentLayer(C);
    if (!HasPlane(layer))
        return nullptr;
    const TDIBSurface& plane = *layer->GetSurface()->GetAlphaPlane();
    auto copy = std::make_unique<TDIBSurface>();
    copy->SetSize(plane.Width, plane.Height, 8);
    for (int y = 0; y < plane.Height; ++y)
        std::copy_n(plane.GetScanLineReadOnly(y), plane.Width, copy->GetScanLine(y));
    return copy;
}

// Numbers outside the range go to the nearest end: -1 becomes Selection and 7 becomes Luminance.
TAlphaMethod AlphaMethodFrom(int Value) { return TAlphaMethod(std::clamp(Value, 0, 2)); }

// The scale jumps at its start: 0 gives 0.0, 1 gives 3.6 and 20 gives 5.5.
double OpaqueColorTolerance(int Value) { return Value == 0 ? 0.0 : Value / 10.0 + 3.5; }

uint8_t AlphaEdgeValue(TDIBSurface& Layer, TDIBSurface& Mask, int X, int Y)
{
    uint8_t r0, g0, b0;
    Layer.PixelToRGB(Layer.GetPixel(X, Y), r0, g0, b0);
    int sum = 0, count = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = X + dx, y = Y + dy;
            // The bounds of both surfaces are tested before Mask.GetPixel, which must not be
            // reached with a position outside the mask.
            if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= Layer.Width || y >= Layer.Height ||
                x >= Mask.Width || y >= Mask.Height || Mask.GetPixel(x, y) != 0)
                continue;
            uint8_t r, g, b;
            Layer.PixelToRGB(Layer.GetPixel(x, y), r, g, b);
            // One neighbour adds 0 to 765. Two clear neighbours that differ by 60 and 100 give 160
            // / 2 = 80; a single one that differs by 300 gives 255.
            sum += std::abs(int(r) - r0) + std::abs(int(g) - g0) + std::abs(int(b) - b0);
            ++count;
        }
    if (count == 0)
        return 255;
    const int mean = sum / count;
    return mean >= 256 ? 255 : uint8_t(mean);
}

bool MakeAlphaChannel(const TCommandContext& C, TImageCommandHost& Host, const TAlphaSource& Source,
                      const TMakeAlphaOptions& Options)
{
    TCustomLayer* layer = CurrentLayer(C);
    if (!layer || !layer->GetSurface())
        return false;
    // The opaque colours are read from a layer or composite, which a clipboard source does not
    // have.
    if (Options.Method == TAlphaMethod::OpaqueColors && !Source.Stack)
        return false;
    TFastLayerList& stack = *C.ActiveLayers;
    const int width = layer->GetWidth(), height = layer->GetHeight();
    TDIBSurface work;
    work.SetAllowSwap(false);
    if (Options.Method == TAlphaMethod::Luminance) {
        // Fails before the selection is ended and the step is pushed, so nothing has changed at
        // that point.
        if (!MakeGrey(Source, work))
            return false;
        FitToCanvas(work, width, height);
        LeaveSelection(stack);
        PushAlphaStep(*C.ActiveFrames, *layer, "ImageMakeAlphaChannel");
        TDIBSurface& plane = EnsurePlane(*layer);
        for (int y = 0; y < height; ++y)
            std::copy_n(work.GetScanLineReadOnly(y), width, plane.GetScanLine(y));
    } else {
        // The mask is taken before LeaveSelection: if the source is this same stack, MakeMask
        // would find no active selection afterwards and return an empty mask.
        MakeMask(Source, Options.Method, width, height, work);
        LeaveSelection(stack);
        PushAlphaStep(*C.ActiveFrames, *layer, "ImageMakeAlphaChannel");
        // The loop below reads the mask and the layer at the same coordinates, so the mask must
        // have the canvas size first.
        FitToCanvas(work, width, height);
        TDIBSurface& colours = *layer->GetSurface();
        TDIBSurface& plane = EnsurePlane(*layer);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = plane.GetScanLine(y);
            // Clear bits give 0. An opaque pixel gets 255, or with Antialias its contrast to the
            // clear neighbours; inside an opaque area there are none, so it stays 255. The mask is
            // not written here, so the order of the pixels does not matter.
            for (int x = 0; x < width; ++x)
                row[x] = work.GetPixel(x, y) == 0 ? 0
                         : Options.Antialias      ? AlphaEdgeValue(colours, work, x, y)
                                                  : 255;
        }
    }
    layer->SetAlphaOn(true);
    // Inverting last treats the three methods alike, and the edge values are turned over too: 80
    // becomes 175.
    if (Options.Invert)
        layer->GetSurface()->GetAlphaPlane()->Invert8Bit();
    AfterPlaneChange(*layer, C, Host);
    return true;
}

}  // namespace kv
