// The clipboard commands of the Edit menu.
#include "commands/clipcmds.h"

#include <algorithm>

#include "document/cgs_clip.h"
#include "platform/clipboard.h"
#include "platform/msgbox.h"
#include "services/hash.h"
#include "services/kvheader.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/context.h"

namespace kv {

namespace {

// S takes Source's pixels: shared, with nothing copied until one side changes, where the
// bitmap that gives is the one a copy makes (a plain bottom-up store in the surface's own
// format and colour table, at 1, 4, 8, 24 or 32 bits); copied otherwise.
void TakeSurface(TDIBSurface& S, const TDIBSurface& Source)
{
    const TDIBSharedImage* image = Source.GetImage();
    const int bits = Source.BitCount;
    // At 8 bits or fewer the colour tables must match too, but only over the 1 << bits entries a
    // pixel can index: 2 at 1 bit, 16 at 4 bits. Above 8 bits the table plays no part and is not
    // compared.
    const bool plain = image && !image->Compressed && !image->TopDown && image->BitCount == bits && bits != 16 &&
                       image->ChannelFormat == Source.ChannelFormat &&
                       (bits > 8 || std::equal(image->ColorTable.begin(), image->ColorTable.begin() + (1 << bits),
                                               Source.ColorTable.begin()));
    if (plain)
        ShareSurface(S, Source);
    else
        S.AssignSurface(Source);
}

// Null unless both the stack and the frame list are there, so a caller that got a layer may
// dereference ActiveLayers and ActiveFrames without testing them again.
TCustomLayer* CurrentLayer(const TCommandContext& C)
{
    return C.ActiveLayers && C.ActiveFrames ? C.ActiveLayers->GetLayer(C.CurLayerIndex) : nullptr;
}

// A negative alpha stands for full opacity and is drawn as 255; other values pass unchanged.
int Opacity(const TCustomLayer& Layer) { return Layer.GetAlpha() < 0 ? 255 : Layer.GetAlpha(); }

// A 32-bit image whose fourth bytes are all 0 carries no alpha (most programs write them so).
bool HasAlphaBytes(const TDIBSurface& Image)
{
    // The fourth bytes become the pixels of an 8-bit probe. The rectangle around everything that
    // differs from 0 is empty just when all of them are 0.
    TDIBSurface probe;
    probe.SetAllowSwap(false);
    probe.SetSize(Image.Width, Image.Height, 8);
    probe.AlphaFromDIB32(Image);
    TRect content{};
    probe.GetAlphaContentRect(0, content);
    return !content.IsEmpty();
}

// The floating layers of the stack, bottom first.
std::vector<TFastLayer*> FloatingLayers(TFastLayerList& L)
{
    std::vector<TFastLayer*> out;
    for (int i = 0; i < L.GetCount(); ++i) {
        TCustomLayer* layer = L.GetLayer(i);
        // Temporary alone does not make a layer floating: text layers are left out here, and the
        // cast below drops whatever is not a TFastLayer, since the callers need its mask and
        // scaled size.
        if (layer->Temporary && !layer->IsTextLayer())
            if (auto* f = dynamic_cast<TFastLayer*>(layer))
                out.push_back(f);
    }
    return out;
}

// The content of the floating layers turned by the selection's angle into S (sized here, the
// stack's depth and the current layer's colour table, the background behind), their masks
// into M; 32 bits with the alpha in the fourth bytes when a single layer has alpha in effect
// or As32.
void RenderFloating(TFastLayerList& L, const TCustomLayer& Current, bool As32, TDIBSurface& S, TDIBSurface& M)
{
    // The selection's bounds are grown to enclose the turned content, and that box sizes both S
    // and M. A side of 0 still gives a surface one pixel wide or high.
    const double angle = L.GetFloatingAngle();
    TRect r = L.Selection->Bounds;
    GetRotatedBounds(r, angle);
    S.SetSize(std::max(1, r.Width()), std::max(1, r.Height()), L.GetBpp());
    // At these depths a pixel is an index into the colour table, so the table has to be in place
    // before the background pixel is looked up in S and the layers are drawn.
    if (const TDIBSurface* cs = Current.GetSurface(); cs && S.BitCount <= 8) {
        S.ColorTable = cs->ColorTable;
        S.ApplyColorTable();
    }
    // The mask starts with nothing selected and the loop adds each layer's part; CopyToClipboard
    // passes true instead when it copies a whole layer.
    MakeMask(M, S.Width, S.Height, false);
    S.FillRect(TRect{0, 0, S.Width, S.Height}, L.BackgroundPixel(S));
    const TRect d{0, 0, S.Width, S.Height};
    const std::vector<TFastLayer*> layers = FloatingLayers(L);
    const bool aa = L.GetAntialias();
    const bool several = L.LiftedAll;
    // With several layers one alpha plane gathers them all, so it is made and cleared once before
    // the loop. The single-layer branch makes its own inside it.
    if (several && As32) {
        S.CreateAlphaPlane();
        S.ClearAlphaPlane();
    }
    // When the document does not fill its background, the first layer is drawn without a
    // transparent colour, provided its opacity is 255. Later layers skip their TransColor pixels
    // so that what lies below shows through.
    bool first = L.GetDocNotFillBG();
    bool alpha32 = As32;
    for (TFastLayer* f : layers) {
        const int sw = f->GetScaledWidth(), sh = f->GetScaledHeight();
        // The masks are ORed: value 0 is skipped.
        M.DrawRotated(d, sw, sh, *f->FloatMask, nullptr, 0, angle, 255, false);
        if (several) {
            const bool plain = first && Opacity(*f) == 255;
            first = false;
            if (f->HasAlpha()) {
                S.DrawRotatedAlpha(d, sw, sh, *f->Surface, f->FloatMask.get(), angle, aa, nullptr, S.HasAlphaPlane());
                continue;
            }
            S.DrawRotated(d, sw, sh, *f->Surface, f->FloatMask.get(), plain ? NoPixelValue : f->TransColor, angle,
                          Opacity(*f), aa);
            if (S.HasAlphaPlane()) {
                // A layer without alpha must still mark the shared plane, or its pixels would come
                // out transparent in the 32-bit result. A copy of its surface gets a plane made
                // from the transparent colour, which is drawn with the same size, angle and mask
                // as the pixels; key 0 keeps what lower layers put there.
                TDIBSurface a;
                a.SetAllowSwap(false);
                a.AssignSurface(*f->Surface);
                a.AlphaFromTransparent(f->TransColor);
                S.GetAlphaPlane()->DrawRotated(d, sw, sh, *a.GetAlphaPlane(), f->FloatMask.get(), 0, angle, 255, false);
            }
        } else if (f->HasAlpha()) {
            // A single layer with alpha sets alpha32 even for a plain Copy, so the result becomes
            // 32 bits without As32 being asked for.
            S.CreateAlphaPlane();
            S.ClearAlphaPlane();
            S.DrawRotatedAlpha(d, sw, sh, *f->Surface, f->FloatMask.get(), angle, aa, nullptr, true);
            alpha32 = true;
        } else {
            // Neither the transparent colour nor the layer's opacity is applied to these pixels:
            // CopyToClipboard hands both to WriteLayerClip as separate values.
            S.DrawRotated(d, sw, sh, *f->Surface, f->FloatMask.get(), NoPixelValue, angle, 255, aa);
            if (As32)
                S.AlphaFromTransparent(f->TransColor);
        }
    }
    if (alpha32 && S.HasAlphaPlane())
        S.MergeAlphaTo32();
}

// Cut and Delete: the selected pixels lifted with the move step and dropped; a selection that
// did not float before stays selected.
bool RemoveSelection(const TCommandContext& C, TImageCommandHost& Host, bool Copy)
{
    TCustomLayer* cur = CurrentLayer(C);
    if (!cur || CheckLayerLocked(C, true) || CheckLayerInvisible(C, true, true))
        return false;
    TFastLayerList& L = *C.ActiveLayers;
    if (!L.SelectionActive)
        return false;
    // Asked before the lift below, after which the answer would be yes in either case. The copy in
    // between does not disturb it, because CopyToClipboard drops whatever it lifted itself.
    const bool floated = L.IndexOfFloating(0) >= 0;
    // The copy comes before the lift, so when it fails the pixels are still in the layer.
    if (Copy && !CopyToClipboard(C, Host, false))
        return false;
    // Cut always takes the pixels away; Delete lifts as every command does ("DupliSelection").
    const bool keep = !Copy && DupliSelection;
    if (!floated && !L.LiftSelection(L.IndexOf(cur), UseSecondColor, Host.GetSecondColor(), keep, true))
        return false;
    // The selection's shape is kept aside because the floating state is cancelled next; it is put
    // back only when the selection was not floating at the start.
    TSelectLayer saved;
    saved.Assign(*L.Selection);
    L.CancelFloating();
    L.FloatNew = false;
    if (!floated) {
        L.Selection->Assign(saved);
        L.SetSelectionActive(true);
        if (!L.Selection->Bounds.IsEmpty())
            C.ActiveFrames->PastePos = TPoint{L.Selection->Bounds.Left, L.Selection->Bounds.Top};
    }
    Host.RefreshView();
    Host.ResetToolCursor();
    return true;
}

}  // namespace

bool CanPaste(const TClipboard& Board, bool HasStack, bool NotSpline)
{
    return HasStack && NotSpline &&
           (Board.HasFormat(std::string(ClipNameLayer)) || Board.HasFormat(std::string(ClipNameDIB)));
}

bool ReadClipImage(const TClipboard& Board, TClipImage& Out)
{
    // Everything is gathered in this local image and handed to Out at the very end, so an
    // exception on the way leaves Out as the caller had it.
    TClipImage in;
    in.Image.SetAllowSwap(false);
    // Stays true for a plain bitmap, so there the fourth bytes alone decide about alpha. For the
    // layer format both the property and the bytes must speak for it.
    bool alphaOn = true;
    if (Board.HasFormat(std::string(ClipNameLayer))) {
        TLayerClipParts parts;
        parts.Image.SetAllowSwap(false);
        ReadLayerClipBlock(Board.GetData(std::string(ClipNameLayer)), parts);
        THashIniFile ini;
        ini.SetText(parts.Properties);
        ini.SetDirty(false);
        const std::string on = ini.ReadString("Layer", "AlphaOn", "0");
        alphaOn = !on.empty() && on != "0";
        in.Image.AssignSurface(parts.Image);
        if (parts.HasMask) {
            in.Mask.SetAllowSwap(false);
            in.Mask.AssignSurface(parts.Mask);
        }
        // The colour is packed with red in the low byte: 255 gives red 255, green 0, blue 0. It is
        // turned into a pixel value of this image's own format; a missing entry reads as -1 and
        // leaves the key at NoPixelValue.
        const int color = ini.ReadInteger("Layer", "TransColor", -1);
        if (color >= 0)
            in.Key = in.Image.RGBToPixel(uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16));
    } else if (!GetClipboardDIB(Board, in.Image)) {
        return false;
    }
    if (in.Image.GetEmpty())
        throw EReadError("The clipboard image is empty");
    // Fourth bytes count as alpha only when the layer had alpha in effect, or for a bitmap of
    // another program when any of them is set.
    if (in.Image.BitCount == 32 && (!alphaOn || !HasAlphaBytes(in.Image))) {
        // The key has to lose its top byte together with the pixels, or it would match none of
        // them: 0x01112233 becomes 0x112233.
        in.Image.SetBitCount(24);
        if (in.Key >= 0)
            in.Key &= 0xFFFFFF;
    }
    Out.Image.AssignSurface(in.Image);
    // The mask is cleared rather than left alone, since Out may hold one from before and
    // PasteFromClipboard takes an empty mask to mean the whole image.
    if (in.Mask.GetEmpty())
        Out.Mask.Clear();
    else
        Out.Mask.AssignSurface(in.Mask);
    Out.Key = in.Key;
    return true;
}

bool CopyToClipboard(const TCommandContext& C, TImageCommandHost& Host, bool As32)
{
    TCustomLayer* cur = CurrentLayer(C);
    if (!cur || !cur->GetSurface())
        return false;
    TFastLayerList& L = *C.ActiveLayers;
    TFrameList& D = *C.ActiveFrames;
    // Remembers that this call made the selection float. Each way out after the lift, by return,
    // exception or success, must then drop it again, while a selection that was already floating
    // is left as it is.
    bool lifted = false;
    if (L.SelectionActive && L.IndexOfFloating(0) < 0) {
        // Lifted for the copy only: no step, the source keeps its pixels.
        if (!L.LiftSelection(L.IndexOf(cur), UseSecondColor, Host.GetSecondColor(), true, false))
            return false;
        lifted = L.IndexOfFloating(0) >= 0;
    }
    TDIBSurface S, M;
    S.SetAllowSwap(false);
    M.SetAllowSwap(false);
    try {
        if (L.SelectionActive) {
            if (L.Selection->Bounds.IsEmpty() || FloatingLayers(L).empty()) {
                if (lifted)
                    L.DropFloating(false);
                return false;
            }
            D.PastePos = TPoint{L.Selection->Bounds.Left, L.Selection->Bounds.Top};
            RenderFloating(L, *cur, As32, S, M);
        } else {
            D.PastePos = TPoint{0, 0};
            // The alpha calls below change S only; a shared store is separated from the layer's at
            // the first change.
            TakeSurface(S, *cur->GetSurface());
            MakeMask(M, S.Width, S.Height, true);
            // Alpha in effect is merged into the fourth bytes even without As32. Otherwise As32
            // derives it from the transparent colour, and a plain copy discards a plane that is
            // not in effect.
            if (cur->HasAlpha() && S.HasAlphaPlane())
                S.MergeAlphaTo32();
            else if (As32) {
                S.AlphaFromTransparent(cur->GetTransColor());
                S.MergeAlphaTo32();
            } else
                S.FreeAlphaPlane();
        }
    } catch (...) {
        if (lifted)
            L.DropFloating(false);
        throw;
    }
    if (lifted)
        L.DropFloating(false);
    // The image is written once, into the layer format, whose image part is the standard
    // bitmap; the clipboard shares both instead of copying them.
    const TLayerClip clip =
        WriteLayerClip(S, &M, cur->GetConvertedTransColor(true, false), cur->GetAlpha(), cur->HasAlpha(), cur->Name);
    TClipboard& board = Clipboard();
    // Cleared only once the clip is complete, so a copy that is refused or fails earlier leaves
    // the former clipboard content in place.
    board.Clear();
    if (!board.SetSharedData(std::string(ClipNameDIB), clip.Bitmap) ||
        !board.SetSharedData(std::string(ClipNameLayer), clip.Block))
        throw Exception("Cannot open clipboard");
    return true;
}

bool CutToClipboard(const TCommandContext& C, TImageCommandHost& Host) { return RemoveSelection(C, Host, true); }

bool DeleteSelection(const TCommandContext& C, TImageCommandHost& Host) { return RemoveSelection(C, Host, false); }

bool PasteFromClipboard(const TCommandContext& C, TImageCommandHost& Host, const TRect& Visible)
{
    TCustomLayer* cur = CurrentLayer(C);
    if (!cur)
        return false;
    // Only LockAll refuses a paste, because the image floats above the layer instead of changing
    // its pixels here.
    if (cur->Lock == LockAll) {
        ShowInformation(MessageText("LayerLocked"), "Korvelle");
        return false;
    }
    if (CheckLayerInvisible(C, true, false))
        return false;
    // Read and checked before anything changes: a shortcut may fire while the clipboard
    // holds nothing usable any more.
    TClipImage clip;
    clip.Image.SetAllowSwap(false);
    if (!ReadClipImage(Clipboard(), clip))
        return false;
    TFastLayerList& L = *C.ActiveLayers;
    TFrameList& D = *C.ActiveFrames;
    if (L.SelectionActive)
        L.SetSelectionActive(false);
    Host.BeginSelection();
    TPoint at = D.PastePos;
    // Any overlap with the view keeps the paste position. A 100 x 50 image at 500, 400 covers 500
    // to 600 by 400 to 450; a view of 0 to 320 by 0 to 200 misses it, so it goes to 0, 0.
    const TRect placed{at.X, at.Y, at.X + clip.Image.Width, at.Y + clip.Image.Height};
    if (IntersectRect(placed, Visible).IsEmpty())
        at = TPoint{Visible.Left, Visible.Top};
    L.PasteImageAsFloating(L.IndexOf(cur), at.X, at.Y, clip.Image, clip.Mask.GetEmpty() ? nullptr : &clip.Mask,
                           clip.Key);
    Host.RefreshView();
    return true;
}

bool CopyDisplayImage(const TCommandContext& C)
{
    TFastLayerList* L = C.ActiveLayers;
    if (!L || !C.ActiveFrames || L->HasTextLayer())
        return false;
    // Base holds the composite that is copied below, so it has to be brought up to date first.
    if (L->Dirty)
        L->UpdateComposite();
    if (!L->SelectionActive) {
        L->Base->CopyToClipboard(false);
        return true;
    }
    const TRect r = IntersectRect(L->Selection->Bounds, TRect{0, 0, L->GetWidth(), L->GetHeight()});
    if (r.IsEmpty())
        return false;
    const TFrame* frame = L->GetFrame();
    const TPixelKey key = frame ? frame->TransColor : NoPixelValue;
    const uint32_t fill = key >= 0 ? uint32_t(key) : L->BackgroundPixel(*L->Base->Surface);
    L->Base->CopyRectToClipboard(r, fill, *L->Selection->Surface);
    return true;
}

bool DuplicateImages(const TCommandContext& C, TImageCommandHost& Host)
{
    TCustomLayer* cur = CurrentLayer(C);
    if (!cur || CheckLayerLocked(C, true) || CheckLayerInvisible(C, true, false))
        return false;
    TFastLayerList& L = *C.ActiveLayers;
    // Ending the active selection commits what floats, so its shape and LiftedAll are read
    // beforehand and the shape is selected again for the new lift.
    TSelectLayer saved;
    bool all = true;
    const bool selected = L.SelectionActive;
    if (selected) {
        saved.Assign(*L.Selection);
        all = L.LiftedAll;
        L.SetSelectionActive(false);
    }
    Host.BeginSelection();
    if (selected) {
        L.Selection->Assign(saved);
        L.SetSelectionActive(true);
    } else
        L.Selection->SelectRect(TRect{0, 0, L.GetWidth(), L.GetHeight()});
    // An index of -1 lifts from every layer. Without a selection "all" keeps its initial true, so
    // that case takes this way too. The source keeps its pixels and, unlike the lift in
    // CopyToClipboard, this one records a step.
    const bool done = L.LiftSelection(all ? -1 : L.IndexOf(cur), false, 0, true, true);
    Host.RefreshView();
    return done;
}

void ApplyPasteCanvasSettings(TFrameList& D)
{
    if (!UseCanvasSettingWhenPasting || D.GetCount() == 0)
        return;
    TFastLayerList& s = *D.GetFrame(0)->Layers;
    TCustomLayer* layer = s.GetRealLayer(0);
    TDIBSurface* surface = layer ? layer->GetSurface() : nullptr;
    if (!surface)
        return;
    // The settings for 4 and 8 bits are pixel values and are used as they stand; the one for
    // deeper images is a colour with red in the low byte and needs RGBToPixel. At 1 bit nothing is
    // applied.
    switch (s.GetBpp()) {
    case 1: break;
    case 4:
        if (LayerTrans4)
            layer->SetTransColor(LayerCol4);
        break;
    case 8:
        if (LayerTrans8)
            layer->SetTransColor(LayerCol8);
        break;
    default:
        if (layer->HasAlpha() && !LayerAlpha) {
            surface->FreeAlphaPlane();
            layer->SetAlphaOn(false);
        } else if (!layer->HasAlpha() && LayerAlpha) {
            // The new plane is filled before alpha is switched on, so that the pasted image stays
            // visible.
            surface->CreateAlphaPlane();
            surface->FillAlphaPlane();
            layer->SetAlphaOn(true);
        }
        if (LayerTrans24)
            layer->SetTransColor(
                surface->RGBToPixel(uint8_t(LayerCol24), uint8_t(LayerCol24 >> 8), uint8_t(LayerCol24 >> 16)));
        break;
    }
    D.InvalidateAll();
}

}  // namespace kv
