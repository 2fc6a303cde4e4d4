// Edit > Fill's render: gradients here, the other contents through the layer's pattern fill.
#include "commands/fillsel.h"

#include <algorithm>
#include <cmath>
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

TFillParams FillSettings;

namespace {

struct TRGB {
    int R, G, B;
};

TRGB Channels(TColor C) { return TRGB{C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF}; }

// The palette entries a gradient may use: every entry of the depth but the transparent index
// of a layer without alpha.
class TNearestEntry {
public:
    TNearestEntry(const TCustomLayer& Layer, const TDIBSurface& S)
    {
        const int count = 1 << S.BitCount;
        const TPixelKey trans = Layer.HasAlpha() ? NoPixelValue : Layer.GetTransColor();
        for (int i = 0; i < count; ++i)
            if (trans != TPixelKey(i))
                entries_.push_back(i);
        if (entries_.empty())
            entries_.push_back(0);
        table_ = &S.ColorTable;
    }
    uint32_t Find(int R, int G, int B) const
    {
        int best = entries_.front();
        int64_t bestD = INT64_MAX;
        for (int i : entries_) {
            const TRGBQuad& q = (*table_)[size_t(i)];
            const int64_t dr = q.rgbRed - R, dg = q.rgbGreen - G, db = q.rgbBlue - B;
            const int64_t d = dr * dr + dg * dg + db * db;
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        return uint32_t(best);
    }

private:
    std::vector<int> entries_;
    const TColorTable* table_ = nullptr;
};

// One pixel of the gradient: colour C at opacity O over what the pixel holds.
void PaintPixel(TDIBSurface& S, const TNearestEntry* Nearest, int X, int Y, TRGB C, int O)
{
    if (O < 255) {
        uint8_t r, g, b;
        S.PixelToRGB(S.GetPixel(X, Y), r, g, b);
        C.R = (C.R * O + r * (255 - O)) / 255;
        C.G = (C.G * O + g * (255 - O)) / 255;
        C.B = (C.B * O + b * (255 - O)) / 255;
    }
    S.SetPixel(X, Y, Nearest ? Nearest->Find(C.R, C.G, C.B) : S.RGBToPixel(uint8_t(C.R), uint8_t(C.G), uint8_t(C.B)));
}

void RaiseAlpha(TDIBSurface* Alpha, int X, int Y, int O)
{
    if (!Alpha)
        return;
    const int a = int(Alpha->GetPixel(X, Y));
    Alpha->SetPixel(X, Y, uint32_t(a + O * (255 - a) / 255));
}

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
                    S.SetPixel(x, y, Saved.GetPixel(x, y));
                }
        return;
    }
    const TPixelKey trans = Layer.GetTransColor();
    if (trans == NoPixelValue)
        return;
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            if (TPixelKey(Saved.GetPixel(x, y)) == trans)
                S.SetPixel(x, y, uint32_t(trans));
}

}  // namespace

void DrawFillGradient(TCustomLayer& Layer, const TFillParams& P)
{
    TDIBSurface* s = Layer.GetSurface();
    if (!s || s->GetEmpty())
        return;
    const int w = s->Width, h = s->Height;
    const TRGB c1 = Channels(P.Color1), c2 = Channels(P.Color2);
    const int o1 = P.Opacity1, o2 = P.Opacity2;
    std::unique_ptr<TNearestEntry> nearest;
    if (s->BitCount <= 8)
        nearest = std::make_unique<TNearestEntry>(Layer, *s);
    TDIBSurface* alpha = Layer.HasAlpha() ? s->GetAlphaPlane() : nullptr;
    auto mix = [](int A, int B, long double T) { return int(Round((B - A) * T)) + A; };

    if (P.GradientType >= 4) {
        const long double cx = w / 2.0L, cy = h / 2.0L, d = std::min(cx, cy);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                long double l = d > 0 ? std::min(std::hypot(x - cx, y - cy) / d, 1.0L) : 1.0L;
                if (P.GradientType == 5)
                    l = 1 - l;
                const int o = int(Round(o1 + (o2 - o1) * l));
                if (o <= 0)
                    continue;
                const TRGB c{mix(c1.R, c2.R, l), mix(c1.G, c2.G, l), mix(c1.B, c2.B, l)};
                PaintPixel(*s, nearest.get(), x, y, c, std::min(o, 255));
                RaiseAlpha(alpha, x, y, std::min(o, 255));
            }
        return;
    }
    const bool rows = P.GradientType <= 1;
    const int n = rows ? h : w;
    for (int k = 0; k < n; ++k) {
        // A single line takes the first colour.
        const long double t = n > 1 ? (long double)k / (n - 1) : 0.0L;
        const TRGB c{mix(c1.R, c2.R, t), mix(c1.G, c2.G, t), mix(c1.B, c2.B, t)};
        const int o = std::clamp(int(Round(t * (o2 - o1) + o1)), 0, 255);
        const int line = (P.GradientType == 1 || P.GradientType == 3) ? n - 1 - k : k;
        const TRect r = rows ? TRect{0, line, w, line + 1} : TRect{line, 0, line + 1, h};
        if (!nearest) {
            s->FillRectOpacity(r, s->RGBToPixel(uint8_t(c.R), uint8_t(c.G), uint8_t(c.B)), o);
        } else if (o >= 1) {
            for (int y = r.Top; y < r.Bottom; ++y)
                for (int x = r.Left; x < r.Right; ++x)
                    PaintPixel(*s, nearest.get(), x, y, c, o > 254 ? 255 : o);
        }
        if (alpha && o > 0)
            for (int y = r.Top; y < r.Bottom; ++y)
                for (int x = r.Left; x < r.Right; ++x)
                    RaiseAlpha(alpha, x, y, o);
    }
}

bool RandomChangeRenders(const TFillParams& P, int W, int H)
{
    if (P.Arrange != ArrangeRandom || P.SnapPos == 0)
        return true;
    const int64_t gw = std::max(2, P.SnapWidth), gh = std::max(2, P.SnapHeight);
    const bool clip = P.Clip[2];
    const int64_t cx = clip ? (W + gw - 1) / gw : W / gw, cy = clip ? (H + gh - 1) / gh : H / gh;
    return Round((long double)std::min(P.RandomAmount, 100.0) * (cx * cy) / 100) <= 500;
}

void RenderFill(TCustomLayer& Target, const TDIBSurface& Saved, const TTileDIB* Tile, const TFillParams& P,
                const TRandomProc& Random)
{
    TDIBSurface* s = Target.GetSurface();
    if (!s)
        return;
    s->AssignSurface(Saved);
    Target.SetDirty();
    if (s->GetEmpty())
        return;
    const int64_t w = s->Width, h = s->Height;
    if (P.Contents == FillGradient) {
        DrawFillGradient(Target, P);
        if (P.Preserve) {
            TDIBSurface saved;
            saved.SetAllowSwap(false);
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
        if (w * h > ReaderPixelLimit() || cells > ReaderPixelLimit())
            throw EInvalidArgument(Format("A fill of %lld x %lld pixels is larger than a picture may be",
                                          static_cast<long long>(w), static_cast<long long>(h)));
    }
    // M: the whole layer, less where the tile's own mask is unset (laid from the origin).
    TDIBSurface mask;
    mask.SetAllowSwap(false);
    mask.SetSize(int(w), int(h), 1);
    mask.FillRect(TRect{0, 0, int(w), int(h)}, 1);
    TDIBSurface done;
    done.SetAllowSwap(false);
    done.SetSize(int(w), int(h), 1);
    done.FillRect(TRect{0, 0, int(w), int(h)}, 0);
    const int opacity = Target.HasAlpha() ? P.Opacity : 255;
    const int kind = P.Contents == FillClear ? 3 : P.Contents;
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
    if (s.SelectionActive && s.IndexOfFloating(0) < 0 && !LiftForCommand(C, Host))
        return nullptr;
    const TCustomLayer* params = nullptr;
    TCustomLayer* target = s.SelectionActive ? TopFloating(s, params) : s.GetLayer(C.CurLayerIndex);
    if (!target || !target->GetSurface())
        return nullptr;
    Session.AddLayer(s, *target, params ? *params : *target);
    return target;
}

void PreviewFill(TLivePreview& Session, const TTileDIB* Tile, const TFillParams& P, TImageCommandHost& Host)
{
    Session.Preview([&](TPreviewLayer& L) { RenderFill(*L.Layer, *L.Before, Tile, P); });
    Host.RefreshView();
}

void FinishFill(const TCommandContext& C, TImageCommandHost& Host, TLivePreview& Session, const TTileDIB* Tile,
                const TFillParams& P, bool Ok)
{
    if (!Ok || !C.ActiveLayers || Session.GetLayers().empty()) {
        Session.Restore();
        Session.Keep();
        Host.RefreshView();
        return;
    }
    TFastLayerList& s = *C.ActiveLayers;
    TPreviewLayer& l = Session.GetLayers().front();
    auto apply = [&] {
        RenderFill(*l.Layer, *l.Before, Tile, P);
        l.Layer->SetDirty();
    };
    if (s.SelectionActive) {
        Session.Commit(C.ActiveFrames, {}, apply);
        s.FloatChanged = true;
    } else {
        TCustomLayer& layer = *l.Layer;
        Session.Commit(
            C.ActiveFrames,
            [&] {
                C.ActiveFrames->AddDrawUndo(TRect{0, 0, s.GetWidth(), s.GetHeight()}, layer, CommandTitle("EditFill"));
            },
            apply);
    }
    s.Dirty = true;
    Host.RefreshView();
}

}  // namespace kv
