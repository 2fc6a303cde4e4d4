// TCustomLayer: properties, the base behaviour of the virtual operations, geometry,
// transparent-colour conversion, new-layer content and the colour operations.
#include <algorithm>

#include "document/cgs.h"
#include "raster/pixeltraits.h"

namespace kv {

namespace {

// A copy of a surface with its alpha plane that never goes to swap.
std::unique_ptr<TDIBSurface> CopyOfSurface(const TDIBSurface& Source)
{
    auto c = std::make_unique<TDIBSurface>();
    c->SetAllowSwap(false);
    c->AssignDIB(Source);
    return c;
}

}  // namespace

// AOwner is kept as a plain pointer and may be null, which is why the methods here test Owner
// before they use it.
TCustomLayer::TCustomLayer(TLayerOwner* AOwner) : Owner(AOwner) {}

TCustomLayer::~TCustomLayer() = default;

// Passes the change on to the owner; a layer without one has nobody to tell, so the setters work
// on it all the same.
void TCustomLayer::SetDirty() const
{
    if (Owner)
        Owner->SetDirty();
}

// ---- Base behaviour of the virtual operations ----------------------------------------

int TCustomLayer::GetHeight() const
{
    const TDIBSurface* s = GetSurface();
    return s ? s->Height : 0;
}

int TCustomLayer::GetWidth() const
{
    const TDIBSurface* s = GetSurface();
    return s ? s->Width : 0;
}

// The base class has no surface of its own and lends the owner's base surface, so the size, depth
// and pixel methods built on GetSurface act on that one. Without an owner the result is null, and
// callers must test for it.
TDIBSurface* TCustomLayer::GetSurface() const { return Owner ? Owner->GetBaseSurface() : nullptr; }
// White rather than a negative value, so by the rule used here (below 0 means none) a plain layer
// has a transparent colour. The setter ignores its argument, so this stays constant unless a
// subclass overrides both.
TPixelKey TCustomLayer::GetTransColor() const { return 0xFFFFFF; }
void TCustomLayer::SetTransColor(TPixelKey) {}
int TCustomLayer::GetAlpha() const { return 255; }
void TCustomLayer::SetAlpha(int) {}
int TCustomLayer::GetScaledHeight() const { return GetHeight(); }
int TCustomLayer::GetScaledWidth() const { return GetWidth(); }
void TCustomLayer::SetScaledHeight(int) {}
void TCustomLayer::SetScaledWidth(int) {}

// Gives an empty layer of the base class under AOwner; nothing of this layer is copied, and
// properties follow only through Assign.
std::unique_ptr<TCustomLayer> TCustomLayer::Create(TLayerOwner* AOwner) const
{
    return std::make_unique<TCustomLayer>(AOwner);
}

void TCustomLayer::Draw(bool, TDIBSurface*) {}
void TCustomLayer::DrawRect(const TRect&, bool, TDIBSurface*) {}
bool TCustomLayer::LoadFromImageFile(const std::string&, TPixelKey&) { return false; }
void TCustomLayer::SaveToXml(TMvXmlElement&, TStream&, const TFrameListHeader&) {}
void TCustomLayer::SaveToStream(TStream&, const TFrameListHeader&) {}
// The base loaders take no bytes from the stream, so its position is the same after the call.
void TCustomLayer::LoadFromXml(const TMvXmlElement&, TStream&, const TFrameListHeader&) {}
void TCustomLayer::LoadFromStream(TStream&, const TFrameListHeader&) {}
void TCustomLayer::LoadFromXmlWithPalette(const TMvXmlElement&, TStream&, const TFrameListHeader&, const TColorTable&) {}
void TCustomLayer::LoadFromStreamWithPalette(TStream&, const TFrameListHeader&, const TColorTable&) {}
void TCustomLayer::DrawAlphaTo(TDIBSurface&) {}

// Resizes the canvas by copying the surface, making a new store, filling it with the transparent
// colour and drawing the copy back at the top-left. The old pixels return only when the depth
// stays the same; after a depth change the layer holds just the fill. From 100x80 to 120x60,
// columns 0..99 of rows 0..59 keep their content and the 20 new columns show the fill.
void TCustomLayer::SetSize(int AWidth, int AHeight, int Bpp)
{
    TDIBSurface* s = GetSurface();
    if (!s)
        return;
    const int oldDepth = GetDIBColorDepth(*s);
    if (s->Width == AWidth && s->Height == AHeight && oldDepth == Bpp)
        return;
    auto copy = CopyOfSurface(*s);
    s->SetSize(AWidth, AHeight, Bpp);
    // The new store is all zeros: a fill with pixel value 0 would change nothing.
    const TPixelKey t = GetTransColor();
    if (uint32_t(t) != 0)
        s->FillRect(TRect{0, 0, s->Width, s->Height}, uint32_t(t));
    if (GetDIBColorDepth(*s) == oldDepth) {
        s->DrawDIB(0, 0, *copy);
        // The alpha plane is a surface of its own and needs its own draw, possible only when both
        // the old and the new store have one.
        if (copy->HasAlphaPlane() && s->HasAlphaPlane())
            s->GetAlphaPlane()->DrawDIB(0, 0, *copy->GetAlphaPlane());
    }
    SetDirty();
}

// The floating mask turns together with the pixels, so it goes on covering the same part of the
// picture. Without WithAlpha the alpha plane keeps its orientation while the colours move.
void TCustomLayer::Flip(bool WithAlpha, bool Horizontal)
{
    auto flip = [Horizontal](TDIBSurface& S) { Horizontal ? S.FlipHorizontal() : S.FlipVertical(); };
    if (TDIBSurface* s = GetSurface()) {
        flip(*s);
        if (WithAlpha && s->HasAlphaPlane())
            flip(*s->GetAlphaPlane());
    }
    if (FloatMask)
        flip(*FloatMask);
    SetDirty();
}

void TCustomLayer::FlipHorizontal(bool WithAlpha) { Flip(WithAlpha, true); }

void TCustomLayer::FlipVertical(bool WithAlpha) { Flip(WithAlpha, false); }

// Rotates within the unchanged canvas: X and Y place the top-left corner of the rotated picture's
// bounding box, and what falls outside the canvas is lost. RotateAndResize is the variant that
// changes the canvas.
void TCustomLayer::Rotate(bool Antialias, int X, double Angle, int Y, bool UseColor, uint32_t Color)
{
    TDIBSurface* s = GetSurface();
    if (!s || s->GetEmpty())
        return;
    // Smoothed edges blend with what lies below, so the owner first composes the layers under this
    // one into its base surface, which is handed over as the background further down.
    if (Antialias && Owner)
        Owner->CompositeUpTo(GetIndex() - 1);
    TRect r{0, 0, s->Width, s->Height};
    GetRotatedBounds(r, Angle);
    // The surface is both source and target; the copy must exist before the fill erases the
    // picture.
    auto copy = CopyOfSurface(*s);
    s->FillRect(TRect{0, 0, s->Width, s->Height}, UseColor ? Color : uint32_t(GetTransColor()));
    const TRect dest{X, Y, X + r.Width(), Y + r.Height()};
    if (HasAlpha()) {
        // Alpha starts at zero everywhere, so the corners the turned picture does not reach stay
        // transparent.
        s->ClearAlphaPlane();
        const TDIBSurface* background = Owner ? Owner->GetBaseSurface() : nullptr;
        s->DrawRotatedAlpha(dest, s->Width, s->Height, *copy, FloatMask.get(), Angle, Antialias, background, true);
    } else
        s->DrawRotated(dest, s->Width, s->Height, *copy, FloatMask.get(), GetTransColor(), Angle, 255, Antialias);
    SetDirty();
}

// Unlike Rotate, this composes nothing itself: the caller supplies the background as Below, and
// the picture's bounding box always starts at 0, 0 of the new canvas.
void TCustomLayer::RotateAndResize(bool Antialias, int NewWidth, double Angle, int NewHeight, const TDIBSurface* Below,
                                   bool UseColor, uint32_t Color)
{
    TDIBSurface* s = GetSurface();
    if (!s || s->GetEmpty())
        return;
    TRect r{0, 0, s->Width, s->Height};
    // The bounds come from the old size, so they must be computed before SetSize; for the same
    // reason the draws below take the source size from the copy.
    GetRotatedBounds(r, Angle);
    auto copy = CopyOfSurface(*s);
    s->SetSize(NewWidth, NewHeight, GetDIBColorDepth(*s));
    s->FillRect(TRect{0, 0, s->Width, s->Height}, UseColor ? Color : uint32_t(GetTransColor()));
    const TRect dest{0, 0, r.Width(), r.Height()};
    if (HasAlpha()) {
        s->ClearAlphaPlane();
        s->DrawRotatedAlpha(dest, copy->Width, copy->Height, *copy, FloatMask.get(), Angle, Antialias, Below, true);
    } else {
        s->FillAlphaPlane();
        s->DrawRotated(dest, copy->Width, copy->Height, *copy, FloatMask.get(), GetTransColor(), Angle, 255,
                       Antialias);
    }
    SetDirty();
}

// Copies properties only, neither pixels nor owner, and does not mark anything dirty.
void TCustomLayer::Assign(const TCustomLayer& Source)
{
    Left = Source.Left;
    Top = Source.Top;
    Name = Source.Name;
    Visible = Source.Visible;
    Lock = Source.Lock;
    // Takes the effective state, not the source's switch: a source with AlphaOn set but no alpha
    // plane gives false here, and a temporary source gives the answer of the layer below it.
    AlphaOn = Source.HasAlpha();
}

// ---- Properties --------------------------------------------------------------------

void TCustomLayer::SetLock(int Value)
{
    // The clamp runs on int before the narrowing; otherwise 300 would wrap to 44 instead of being
    // held at the upper limit.
    Lock = uint8_t(std::clamp(Value, int(LockNone), int(LockTransparent)));
    SetDirty();
}

void TCustomLayer::SetLeft(int X)
{
    Left = X;
    SetDirty();
}

void TCustomLayer::SetTop(int Y)
{
    Top = Y;
    SetDirty();
}

void TCustomLayer::SetVisible(bool Value)
{
    Visible = Value;
    SetDirty();
}

// Switching on also resets the layer's overall alpha to 255. The switch alone has no effect until
// the surface has an alpha plane, as HasAlpha asks for both.
void TCustomLayer::SetAlphaOn(bool Value)
{
    AlphaOn = Value;
    if (Value)
        SetAlpha(255);
    SetDirty();
}

int TCustomLayer::GetIndex() const { return Owner ? Owner->IndexOf(this) : -1; }

int TCustomLayer::GetBpp() const
{
    const TDIBSurface* s = GetSurface();
    return s ? GetDIBColorDepth(*s) : 0;
}

// Right and bottom are exclusive: Left 10 and width 5 give a right edge of 15, the last column
// being 14.
TRect TCustomLayer::GetBounds() const { return TRect{Left, Top, Left + GetWidth(), Top + GetHeight()}; }

// The result has blue in the low byte and red in the third, the reverse of the TColor order used
// by ConvertTransparentColor: red 255, green 128, blue 0 gives 0xFF8000 here and 0x0080FF there.
uint32_t TCustomLayer::PixelToColor(uint32_t Value) const
{
    const TDIBSurface* s = GetSurface();
    if (!s)
        return 0;
    if (s->BitCount <= 8) {
        const TRGBQuad& q = s->ColorTable[Value & 0xFF];
        return uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16;
    }
    uint8_t r, g, b;
    s->PixelToRGB(Value, r, g, b);
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
}

bool TCustomLayer::HasAlpha() const
{
    // A temporary layer ignores its own AlphaOn and follows the layer beneath; at the bottom of
    // the stack it has no alpha. A text layer needs no alpha plane for this, other kinds do. If
    // the layer below is temporary too, the question moves further down, and ends at index 0 at
    // the latest.
    if (Temporary) {
        TCustomLayer* below = nullptr;
        if (Owner) {
            const int i = GetIndex();
            if (i > 0)
                below = Owner->GetLayer(i - 1);
        }
        if (!below)
            return false;
        if (isTextLayer_)
            return below->HasAlpha();
        const TDIBSurface* s = GetSurface();
        return below->HasAlpha() && s && s->HasAlphaPlane();
    }
    const TDIBSurface* s = GetSurface();
    return AlphaOn && s && s->HasAlphaPlane();
}

bool TCustomLayer::IsTranslucent() const
{
    // Within a document its setting overrides the layer's own NotFillBG. The transparent colour
    // counts as translucent only while this flag is false.
    const bool notFill = (Owner && Owner->HasDocument()) ? Owner->GetDocNotFillBG() : NotFillBG;
    return HasAlpha() || (GetTransColor() >= 0 && !notFill) || GetAlpha() < 255;
}

// ---- Transparent colour -------------------------------------------------------------

TPixelKey ConvertTransparentColor(const TDIBSurface* Surface, TPixelKey Value, bool ToRGB, bool ToGray)
{
    // A negative value means no transparent colour and must survive the conversion unchanged.
    if (Value < 0 || !Surface)
        return Value;
    const TDIBSurface* s = Surface;
    const TPixelKey t = Value;
    if (ToRGB) {
        if (s->BitCount > 8) {
            uint8_t r, g, b;
            s->PixelToRGB(uint32_t(t), r, g, b);
            return TPixelKey(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16);
        }
        // The clamp keeps the lookup inside the 256 entries, so a value of 300 reads entry 255.
        const TRGBQuad& q = s->ColorTable[size_t(std::clamp<TPixelKey>(t, 0, 255))];
        return TPixelKey(RGBQuadToColor(RGBQuadValue(q)));
    }
    const uint32_t c = uint32_t(t);
    const uint8_t r = uint8_t(c), g = uint8_t(c >> 8), b = uint8_t(c >> 16);
    if (s->BitCount <= 8) {
        // The grey level itself is returned as the index, without a search of the colour table.
        if (ToGray)
            return GetGrayLevel(TColor(c & 0xFFFFFF));
        // Only the entries the depth can address are searched, 16 of them at 4 bits.
        return GetNearestPaletteIndex(s->ColorTable.data(), 1 << s->BitCount, r, g, b);
    }
    return s->RGBToPixel(r, g, b);
}

TPixelKey TCustomLayer::GetConvertedTransColor(bool ToRGB, bool ToGray) const
{
    return ConvertTransparentColor(GetSurface(), GetTransColor(), ToRGB, ToGray);
}

// The value is read or produced in the surface's present format. To carry it through a depth
// change, call this with ToRGB before the change and without it afterwards.
void TCustomLayer::ConvertTransColor(bool ToRGB, bool ToGray)
{
    if (GetTransColor() >= 0)
        SetTransColor(GetConvertedTransColor(ToRGB, ToGray));
}

// Runs the colour through the same Greyscale routine the layers use: a single 8-bit pixel whose
// table holds the colour in every entry is greyed, and its new index is the level.
int GetGrayLevel(TColor Color)
{
    TDIBSurface s;
    s.SetAllowSwap(false);
    s.SetSize(1, 1, 8);
    const uint32_t c = uint32_t(Color);
    // TColor keeps red in the low byte while TRGBQuad begins with blue, hence the reversed bytes.
    s.ColorTable.fill(TRGBQuad{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0});
    s.ApplyColorTable();
    s.SetPixel(0, 0, 0);
    s.Greyscale(8);
    return int(s.GetPixel(0, 0));
}

// ---- New-layer content and the floating mask -----------------------------------------

void TCustomLayer::ClearToNewLayerColor()
{
    TDIBSurface* s = GetSurface();
    if (!s || s->GetEmpty())
        return;
    const TRect all{0, 0, s->Width, s->Height};
    // Each depth group has its own fill colour and switch; with the switch off the layer's
    // transparent colour stays as it was.
    switch (GetDIBColorDepth(*s)) {
    case 1:
        s->FillRect(all, 0xFFFFFF);
        break;
    case 4:
        s->FillRect(all, uint32_t(LayerCol4));
        if (LayerTrans4)
            SetTransColor(LayerCol4);
        break;
    case 8:
        s->FillRect(all, uint32_t(LayerCol8));
        if (LayerTrans8)
            SetTransColor(LayerCol8);
        break;
    default: {
        const uint32_t c = uint32_t(LayerCol24);
        // The setting is a TColor and must become a pixel value of this surface; the same value
        // then serves as transparent colour, so it matches the filled pixels exactly.
        const uint32_t v = s->RGBToPixel(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
        s->FillRect(all, v);
        if (LayerTrans24)
            SetTransColor(v);
        break;
    }
    }
    SetDirty();
}

void TCustomLayer::ClearToTransparent()
{
    TDIBSurface* s = GetSurface();
    // Palette depths are left untouched, since alpha is used here only from 15 bits up.
    if (!s || s->GetEmpty() || GetDIBColorDepth(*s) < 15)
        return;
    s->CreateAlphaPlane();
    s->ClearAlphaPlane();
    SetAlphaOn(true);
}

void TCustomLayer::CreateMask(bool AllowSwap)
{
    FloatMask = std::make_unique<TDIBSurface>();
    FloatMask->SetAllowSwap(AllowSwap);
    // At least 1x1, so a layer without a surface still gets a valid mask.
    FloatMask->SetSize(std::max(GetWidth(), 1), std::max(GetHeight(), 1), 1);
    SetMaskColors(FloatMask->ColorTable);
    FloatMask->ApplyColorTable();
}

// ---- Colour operations ----------------------------------------------------------------

void TCustomLayer::Negate(bool Restore, bool ByAlpha, TPixelKey Color) { ColorOperation(Restore, ByAlpha, Color, false); }

void TCustomLayer::Grayscale(bool Restore, bool ByAlpha, TPixelKey Color) { ColorOperation(Restore, ByAlpha, Color, true); }

// Shared body of Negate and Grayscale. With Restore, the picture is copied first so that its
// transparent pixels can be put back after the colours have changed.
void TCustomLayer::ColorOperation(bool Restore, bool ByAlpha, TPixelKey Color, bool Grey)
{
    TDIBSurface* s = GetSurface();
    if (!s || s->GetEmpty())
        return;
    std::unique_ptr<TDIBSurface> copy;
    if (Restore)
        copy = CopyOfSurface(*s);
    const int depth = GetDIBColorDepth(*s);
    if (depth <= 8) {
        // The colours change in a copy's table; the pixels come back as the nearest
        // entries of the layer's own, unchanged table.
        TDIBSurface temp;
        temp.SetAllowSwap(false);
        temp.SetSize(s->Width, s->Height, depth);
        temp.ColorTable = s->ColorTable;
        temp.ApplyColorTable();
        temp.DrawDIB(0, 0, *s);
        if (Grey)
            temp.Greyscale(depth);
        else
            temp.InvertColors();
        s->DrawConverted(0, 0, temp, NoPixelValue);
    } else if (!Grey)
        s->InvertColors();
    else if (depth == 15) {
        s->Greyscale(24);
        // The 5-5-5 layout is set before the depth returns to 15, after the greying was done at 24
        // bits.
        BuildPixelFormat(s->ChannelFormat, 5, 5, 5);
        s->SetBitCount(15);
    } else
        s->Greyscale(s->BitCount);
    if (Restore)
        RestoreTransparentPixels(*s, *copy, ByAlpha, Color);
    SetDirty();
}

// Copy holds the picture before the operation, Surface the one after it; only their common area is
// treated. By colour, Color is a pixel value to be matched exactly; a negative one, or a missing
// alpha plane when working by alpha, leaves Surface unchanged.
void RestoreTransparentPixels(TDIBSurface& Surface, TDIBSurface& Copy, bool ByAlpha, TPixelKey Color)
{
    const int w = std::min(Surface.Width, Copy.Width), h = std::min(Surface.Height, Copy.Height);
    if (w <= 0 || h <= 0 || (ByAlpha && (!Surface.HasAlphaPlane() || !Copy.HasAlphaPlane())) || (!ByAlpha && Color < 0))
        return;
    // Each pixel whose copy is transparent gets its old value back (and alpha 0 by alpha).
    auto restore = [&](auto Get, auto Set) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* alpha = ByAlpha ? Copy.GetAlphaPlane()->GetScanLineReadOnly(y) : nullptr;
            uint8_t* alphaOut = ByAlpha ? Surface.GetAlphaPlane()->GetScanLine(y) : nullptr;
            for (int x = 0; x < w; ++x) {
                const uint32_t old = Get(y, x);
                // By alpha only a value of exactly 0 counts as transparent: a pixel with alpha 1
                // keeps its new colour.
                if (ByAlpha ? alpha[x] != 0 : old != uint32_t(Color))
                    continue;
                if (alphaOut)
                    alphaOut[x] = 0;
                Set(y, x, old);
            }
        }
    };
    // With equal bit counts the raw values are moved through the typed row access; when that
    // dispatch does not take the bit count, the slower GetPixel and SetPixel route below does the
    // work.
    const bool sameRows = Surface.BitCount == Copy.BitCount;
    if (sameRows && DispatchBitCount(Surface.BitCount, [&](auto B) {
            using T = TPixelTraits<decltype(B)::value>;
            restore([&](int Y, int X) { return T::Get(Copy.GetScanLineReadOnly(Y), X); },
                    [&](int Y, int X, uint32_t V) { T::Set(Surface.GetScanLine(Y), X, V); });
        }))
        return;
    restore([&](int Y, int X) { return Copy.GetPixel(X, Y); },
            [&](int Y, int X, uint32_t V) { Surface.SetPixel(X, Y, V); });
}

}  // namespace kv
