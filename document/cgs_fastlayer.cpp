// TFastLayer, the layer that owns pixels, with its part of compositing; the pattern tile
// TTileDIB and the tool-preview overlay TOverLayer.
#include <algorithm>
#include <cstring>

#include "document/cgs.h"
#include "document/dochost.h"

namespace kv {

// The surface exists from construction on, so the other methods use it without a null check; a
// layer without pixels has an empty surface instead.
TFastLayer::TFastLayer(TLayerOwner* AOwner) : TCustomLayer(AOwner), Surface(std::make_unique<TDIBSurface>())
{
    Surface->UseMemoryImage();
}

TFastLayer::~TFastLayer() = default;

TDIBSurface* TFastLayer::GetSurface() const { return Surface.get(); }

bool TFastLayer::LoadFromImageFile(const std::string& FileName, TPixelKey& TransColor)
{
    // The parameter hides the field of the same name, so the colour goes to the caller and not to
    // the layer. It is reset first, so a missing loader reports no colour.
    TransColor = NoPixelValue;
    TImageFileLoader* loader = GetImageFileLoader();
    return loader && loader->LoadLayerImageFile(*this, FileName, TransColor);
}

TPixelKey TFastLayer::GetTransColor() const { return TransColor; }

void TFastLayer::SetTransColor(TPixelKey Value)
{
    TransColor = Value;
    SetDirty();
}

// Returns the signed value, so a caller sees a switched-off opacity as a negative number.
int TFastLayer::GetAlpha() const { return Alpha; }

void TFastLayer::SetAlpha(int Value)
{
    // A negative opacity is switched off: the layer draws opaque, the magnitude comes back
    // when it is switched on again.
    Alpha = std::clamp(Value, -255, 255);
    SetDirty();
}

// 0 stands for no scaling, and the surface's own size is then reported.
int TFastLayer::GetScaledHeight() const { return ScaledHeight != 0 ? ScaledHeight : Surface->Height; }
int TFastLayer::GetScaledWidth() const { return ScaledWidth != 0 ? ScaledWidth : Surface->Width; }

void TFastLayer::SetScaledHeight(int Value)
{
    ScaledHeight = Value;
    SetDirty();
}

void TFastLayer::SetScaledWidth(int Value)
{
    ScaledWidth = Value;
    SetDirty();
}

// Makes an empty layer of the same class; copying the contents is left to Assign.
std::unique_ptr<TCustomLayer> TFastLayer::Create(TLayerOwner* AOwner) const
{
    return std::make_unique<TFastLayer>(AOwner);
}

void TFastLayer::Assign(const TCustomLayer& Source)
{
    if (&Source == this)
        return;
    TCustomLayer::Assign(Source);
    TransColor = Source.GetTransColor();
    Alpha = Source.GetAlpha();
    // The pixels are copied into this layer's own surface, and a source without a surface empties
    // it, so no old pixels remain beside the new values.
    if (const TDIBSurface* s = Source.GetSurface())
        Surface->AssignDIB(*s);
    else
        Surface->Clear();
    SetDirty();
}

void TFastLayer::DrawRect(const TRect& R, bool First, TDIBSurface* Target)
{
    if (!Visible)
        return;
    // Target takes precedence over the owner's base surface; with neither there is nowhere to
    // draw.
    TDIBSurface* t = Target ? Target : (Owner ? Owner->GetBaseSurface() : nullptr);
    if (!t || Surface->GetEmpty())
        return;
    // The destination is cut to R in 64 bits; the source follows by the same amounts.
    const int64_t dl = std::max<int64_t>(Left, R.Left), dt = std::max<int64_t>(Top, R.Top);
    const int64_t dr = std::min<int64_t>(int64_t(Left) + Surface->Width, R.Right);
    const int64_t db = std::min<int64_t>(int64_t(Top) + Surface->Height, R.Bottom);
    if (dl >= dr || dt >= db)
        return;
    // The visible part in the layer's own coordinates. With Left = -5, a surface 20 wide and R
    // covering 0 .. 9, dl = 0 and dr = 10, so source columns 5 .. 14 are drawn.
    const TRect src{int(dl - Left), int(dt - Top), int(dr - Left), int(db - Top)};
    const int x = int(dl), y = int(dt);
    // The order decides: a floating mask beats everything, even First. The alpha plane comes next,
    // and then First or a fully opaque layer without a transparent colour is copied plainly. Only
    // what remains needs the transparent colour and opacity; a negative Alpha counts as 255.
    if (FloatMask)
        t->DrawMaskedRect(x, y, *Surface, src, *FloatMask, src.Left, src.Top);
    else if (AlphaOn && Surface->HasAlphaPlane() && !First)
        t->DrawAlpha(x, y, *Surface, src, 255);
    else if ((TransColor < 0 && (Alpha > 254 || Alpha < 0)) || First)
        t->DrawDIBRect(x, y, *Surface, src);
    else
        t->DrawOpacity(x, y, *Surface, src, TransColor, Alpha < 0 ? 255 : Alpha);
}

void TFastLayer::Draw(bool First, TDIBSurface* Target)
{
    // A temporary layer takes its place and angle from the owner's selection, not from its own
    // Left and Top.
    if (!Temporary) {
        DrawRect(GetBounds(), First, Target);
        return;
    }
    TDIBSurface* t = Target ? Target : (Owner ? Owner->GetBaseSurface() : nullptr);
    const TSelectLayer* sel = Owner ? Owner->GetSelection() : nullptr;
    if (!t || !sel || Surface->GetEmpty())
        return;
    TRect d = sel->Bounds;
    GetRotatedBounds(d, sel->Angle);
    const bool dragging = Owner->GetDraftRender();
    const TPixelKey key = Owner->GetDocTransparent() ? TransColor : NoPixelValue;
    const bool smooth = Owner->GetDocAntialias() && !dragging;
    // While dragging, the draft leaves out both the alpha and the smoothing, even for a layer
    // whose alpha is in effect.
    if (!HasAlpha() || dragging)
        t->DrawRotated(d, GetScaledWidth(), GetScaledHeight(), *Surface, FloatMask.get(), key, sel->Angle, 255, smooth);
    else
        t->DrawRotatedAlpha(d, GetScaledWidth(), GetScaledHeight(), *Surface, FloatMask.get(), sel->Angle, smooth, t,
                            true);
}

void TFastLayer::DrawAlphaTo(TDIBSurface& Target)
{
    if (Surface->GetEmpty())
        return;
    // Works on a copy, as an alpha plane is created and filled below that the layer itself must
    // not gain.
    TDIBSurface c;
    c.SetAllowSwap(false);
    c.AssignDIB(*Surface);
    c.CreateAlphaPlane();
    if (!(AlphaOn && Surface->HasAlphaPlane())) {
        if (TransColor < 0 && (Alpha > 254 || Alpha < 0))
            c.FillAlphaPlane();
        else {
            // 0 where the pixel is the transparent colour, the opacity elsewhere.
            c.AlphaFromTransparent(TransColor);
            // Alpha = 128 turns each nonzero byte of the plane into 128; a switched-off -128 gives
            // 255. Zero bytes stay, so the transparent colour remains see-through.
            const uint8_t a = uint8_t(Alpha < 0 ? 255 : std::clamp(Alpha, 0, 255));
            TDIBSurface& plane = *c.GetAlphaPlane();
            for (int y = 0; y < plane.Height; ++y) {
                uint8_t* row = plane.GetScanLine(y);
                for (int x = 0; x < plane.Width; ++x)
                    if (row[x] != 0)
                        row[x] = a;
            }
        }
    }
    // The done mask lies in the target's coordinates, so it takes the target's size: a
    // layer placed away from the origin is merged whole.
    TDIBSurface m, n;
    m.SetAllowSwap(false);
    n.SetAllowSwap(false);
    MakeMask(m, c.Width, c.Height, true);
    MakeMask(n, std::max(Target.Width, 1), std::max(Target.Height, 1), false);
    // The opacity passed is 255, since the plane made from the transparent colour already carries
    // Alpha and would otherwise be weakened twice.
    Target.DrawMaskedAlpha(Left, Top, c, c.GetAlphaPlane(), TRect{0, 0, c.Width, c.Height}, m, n, 0, 0, 255, false);
}

// ---- Tile and overlay -------------------------------------------------------------------

TTileDIB::~TTileDIB() { FreeMask(); }

void TTileDIB::CreateMask()
{
    if (!Mask) {
        Mask = std::make_unique<TDIBSurface>();
        Mask->SetAllowSwap(false);
    }
    // An existing mask is cleared too. Until bits are set in it, ApplyTileMask removes every pixel
    // for this tile.
    MakeMask(*Mask, std::max(Width, 1), std::max(Height, 1), false);
}

void TTileDIB::FreeMask() { Mask.reset(); }

std::unique_ptr<TCustomLayer> TOverLayer::Create(TLayerOwner* AOwner) const
{
    return std::make_unique<TOverLayer>(AOwner);
}

// The overlay writes nothing, so the tool preview leaves no trace in a saved document.
void TOverLayer::SaveToXml(TMvXmlElement&, TStream&, const TFrameListHeader&) {}

}  // namespace kv
