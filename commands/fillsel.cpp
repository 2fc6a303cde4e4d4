// Edit > Fill's render: gradients here, the other contents through the layer's pattern fill.
#include "commands/fillsel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <unordered_map>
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

// ---- The pattern shown ------------------------------------------------------------------

TFillPattern::TFillPattern() = default;
TFillPattern::~TFillPattern() = default;

namespace {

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
    if (layer_ && name == name_ && age == age_ && age > 0)
        return false;
    Clear();
    std::error_code ec;
    if (Contents == FillPatternFile && !std::filesystem::is_regular_file(name, ec))
        return true;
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
    if (W == OldW && H == OldH)
        return false;
    Borders = TSliceBorders{W / 3, W / 3, H / 3, H / 3};
    return true;
}

void DragSliceBorder(TSliceBorders& B, TSliceHandle Handle, TPoint P, int W, int H)
{
    const bool left = Handle == TSliceHandle::Left || Handle == TSliceHandle::TopLeft || Handle == TSliceHandle::BottomLeft;
    const bool right =
        Handle == TSliceHandle::Right || Handle == TSliceHandle::TopRight || Handle == TSliceHandle::BottomRight;
    const bool top = Handle == TSliceHandle::Top || Handle == TSliceHandle::TopLeft || Handle == TSliceHandle::TopRight;
    const bool bottom =
        Handle == TSliceHandle::Bottom || Handle == TSliceHandle::BottomLeft || Handle == TSliceHandle::BottomRight;
    if (left)
        B.Left = std::clamp(P.X, 0, std::max(0, W - B.Right));
    if (right)
        B.Right = std::clamp(W - P.X, 0, std::max(0, W - B.Left));
    if (top)
        B.Top = std::clamp(P.Y, 0, std::max(0, H - B.Bottom));
    if (bottom)
        B.Bottom = std::clamp(H - P.Y, 0, std::max(0, H - B.Top));
}

namespace {

struct TRGB {
    int R, G, B;
};

TRGB Channels(TColor C) { return TRGB{C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF}; }

// The palette entries a gradient may use: every entry of the depth but the transparent index
// of a layer without alpha. A colour asked for again is answered from a memo (a gradient asks
// for few colours many times).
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
    uint32_t Find(int R, int G, int B)
    {
        const uint32_t key = uint32_t(R) << 16 | uint32_t(G) << 8 | uint32_t(B);
        if (auto it = memo_.find(key); it != memo_.end())
            return it->second;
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
        memo_.emplace(key, uint32_t(best));
        return uint32_t(best);
    }

private:
    std::vector<int> entries_;
    const TColorTable* table_ = nullptr;
    std::unordered_map<uint32_t, uint32_t> memo_;
};

// Colour C at opacity O (below 255) over a present colour, per channel.
TRGB Blend(TRGB C, int O, uint8_t R, uint8_t G, uint8_t B)
{
    return TRGB{(C.R * O + R * (255 - O)) / 255, (C.G * O + G * (255 - O)) / 255, (C.B * O + B * (255 - O)) / 255};
}

// One pixel of the gradient: colour C at opacity O over what the pixel holds.
void PaintPixel(TDIBSurface& S, TNearestEntry* Nearest, int X, int Y, TRGB C, int O)
{
    if (O < 255) {
        uint8_t r, g, b;
        S.PixelToRGB(S.GetPixel(X, Y), r, g, b);
        C = Blend(C, O, r, g, b);
    }
    S.SetPixel(X, Y, Nearest ? Nearest->Find(C.R, C.G, C.B) : S.RGBToPixel(uint8_t(C.R), uint8_t(C.G), uint8_t(C.B)));
}

// One line R of a palette picture at opacity O (1 .. 254): every pixel becomes the entry
// nearest to C blended over its present colour, which depends only on its index, so each
// index is worked out once.
void BlendPaletteLine(TDIBSurface& S, TNearestEntry& Nearest, const TRect& R, TRGB C, int O)
{
    std::array<int, 256> map;
    map.fill(-1);
    auto mapped = [&](uint32_t Index) {
        int& m = map[Index & 0xFF];
        if (m < 0) {
            uint8_t r, g, b;
            S.PixelToRGB(Index, r, g, b);
            const TRGB c = Blend(C, O, r, g, b);
            m = int(Nearest.Find(c.R, c.G, c.B));
        }
        return uint32_t(m);
    };
    if (S.BitCount == 8) {
        for (int y = R.Top; y < R.Bottom; ++y) {
            uint8_t* row = S.GetScanLine(y);
            for (int x = R.Left; x < R.Right; ++x)
                row[x] = uint8_t(mapped(row[x]));
        }
        return;
    }
    for (int y = R.Top; y < R.Bottom; ++y)
        for (int x = R.Left; x < R.Right; ++x)
            S.SetPixel(x, y, mapped(S.GetPixel(x, y)));
}

void RaiseAlpha(TDIBSurface* Alpha, int X, int Y, int O)
{
    if (!Alpha)
        return;
    const int a = int(Alpha->GetPixel(X, Y));
    Alpha->SetPixel(X, Y, uint32_t(a + O * (255 - a) / 255));
}

// Reports the progress of a gradient's lines and clears it at the end, also when an error
// passes.
class TGradientProgress {
public:
    TGradientProgress(const std::function<void(int)>& Progress, int Lines) : progress_(Progress), lines_(Lines) {}
    ~TGradientProgress()
    {
        if (progress_)
            progress_(0);
    }
    void Line(int K) const
    {
        if (progress_)
            progress_(int(int64_t(K + 1) * 100 / lines_));
    }

private:
    const std::function<void(int)>& progress_;
    int lines_;
};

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

void DrawFillGradient(TCustomLayer& Layer, const TFillParams& P, const std::function<void(int)>& Progress)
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
    TRowsInUse rows(*s);

    if (P.GradientType >= 4) {
        const TGradientProgress progress(Progress, h);
        const long double cx = w / 2.0L, cy = h / 2.0L, d = std::min(cx, cy);
        for (int y = 0; y < h; ++y) {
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
            progress.Line(y);
        }
        return;
    }
    const bool lines = P.GradientType <= 1;
    const int n = lines ? h : w;
    // Rows report their lines, columns the rows they are worked in.
    const TGradientProgress progress(Progress, lines ? n : h);
    // The colour and opacity of every line, by its place (row or column).
    std::vector<TRGB> colour(static_cast<size_t>(n));
    std::vector<int> opacity(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        // A single line takes the first colour.
        const long double t = n > 1 ? (long double)k / (n - 1) : 0.0L;
        const int line = (P.GradientType == 1 || P.GradientType == 3) ? n - 1 - k : k;
        colour[size_t(line)] = TRGB{mix(c1.R, c2.R, t), mix(c1.G, c2.G, t), mix(c1.B, c2.B, t)};
        opacity[size_t(line)] = std::clamp(int(Round(t * (o2 - o1) + o1)), 0, 255);
    }
    const int aw = alpha ? std::min(w, alpha->Width) : 0, ah = alpha ? std::min(h, alpha->Height) : 0;
    if (lines) {
        for (int k = 0; k < n; ++k) {
            const int line = P.GradientType == 1 ? n - 1 - k : k;
            const TRGB c = colour[size_t(line)];
            const int o = opacity[size_t(line)];
            const TRect r{0, line, w, line + 1};
            if (!nearest)
                s->FillRectOpacity(r, s->RGBToPixel(uint8_t(c.R), uint8_t(c.G), uint8_t(c.B)), o);
            else if (o > 254)
                s->FillRect(r, nearest->Find(c.R, c.G, c.B));
            else if (o >= 1)
                BlendPaletteLine(*s, *nearest, r, c, o);
            if (o > 0 && line < ah) {
                // The row's alpha rises by one amount: each level is worked out once.
                std::array<uint8_t, 256> raised;
                for (int a = 0; a < 256; ++a)
                    raised[size_t(a)] = uint8_t(a + o * (255 - a) / 255);
                uint8_t* arow = alpha->GetScanLine(line);
                for (int x = 0; x < aw; ++x)
                    arow[x] = raised[arow[x]];
            }
            progress.Line(k);
        }
        return;
    }
    // Columns: above 8 bits each column is blended on its own; palette pictures and alpha
    // planes are worked row by row with what each column writes worked out once.
    if (!nearest)
        for (int x = 0; x < w; ++x) {
            const TRGB c = colour[size_t(x)];
            s->FillRectOpacity(TRect{x, 0, x + 1, h}, s->RGBToPixel(uint8_t(c.R), uint8_t(c.G), uint8_t(c.B)),
                               opacity[size_t(x)]);
        }
    std::vector<uint32_t> full;
    std::vector<int16_t> blended;
    if (nearest) {
        full.assign(size_t(w), 0);
        for (int x = 0; x < w; ++x)
            if (opacity[size_t(x)] > 254)
                full[size_t(x)] = nearest->Find(colour[size_t(x)].R, colour[size_t(x)].G, colour[size_t(x)].B);
        blended.assign(size_t(w) * 256, -1);
    }
    // The entry a blended column gives a pixel of index I (worked out at its first use).
    auto blend = [&](int X, uint32_t I) {
        int16_t& m = blended[size_t(X) * 256 + (I & 0xFF)];
        if (m < 0) {
            uint8_t r, g, b;
            s->PixelToRGB(I, r, g, b);
            const TRGB c = Blend(colour[size_t(X)], opacity[size_t(X)], r, g, b);
            m = int16_t(nearest->Find(c.R, c.G, c.B));
        }
        return uint32_t(m);
    };
    for (int y = 0; y < h; ++y) {
        if (nearest) {
            uint8_t* row = s->BitCount == 8 ? s->GetScanLine(y) : nullptr;
            for (int x = 0; x < w; ++x) {
                const int o = opacity[size_t(x)];
                if (o < 1)
                    continue;
                if (row)
                    row[x] = uint8_t(o > 254 ? full[size_t(x)] : blend(x, row[x]));
                else
                    s->SetPixel(x, y, o > 254 ? full[size_t(x)] : blend(x, s->GetPixel(x, y)));
            }
        }
        if (y < ah) {
            uint8_t* arow = alpha->GetScanLine(y);
            for (int x = 0; x < aw; ++x)
                if (const int o = opacity[size_t(x)]; o > 0)
                    arow[x] = uint8_t(arow[x] + o * (255 - arow[x]) / 255);
        }
        progress.Line(y);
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
                const TRandomProc& Random, const std::function<void(int)>& Progress)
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
        DrawFillGradient(Target, P, Progress);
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
    Session.Preview([&](TPreviewLayer& L) {
        RenderFill(*L.Layer, *L.Before, Tile, P, {}, [&Host](int Percent) { Host.SetProgress(Percent); });
    });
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
        RenderFill(*l.Layer, *l.Before, Tile, P, {}, [&Host](int Percent) { Host.SetProgress(Percent); });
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
