// The colour depth of a whole document.
#include "document/framedepth.h"

#include <vector>

#include "document/cgs.h"

namespace kv {

namespace {

// The pixel layers of a frame, bottom first.
std::vector<TFastLayer*> PixelLayers(TFrame& Frame)
{
    std::vector<TFastLayer*> layers;
    for (auto& l : Frame.Layers->Items)
        if (auto* f = dynamic_cast<TFastLayer*>(l.get()); f && f->Surface && !f->Temporary)
            layers.push_back(f);
    return layers;
}

// The surfaces of Layers, each at 8 bits or less first drawn onto the colour table of Like
// when its own differs (the colours become Like's nearest entries), so that all of them can be
// converted as one picture.
std::vector<TDIBSurface*> SurfacesOn(const std::vector<TFastLayer*>& Layers, const TDIBSurface& Like)
{
    std::vector<TDIBSurface*> parts;
    for (TFastLayer* l : Layers) {
        TDIBSurface& s = *l->Surface;
        if (s.GetEmpty())
            continue;
        if (s.BitCount <= 8 && !ColorTablesEqual(s, Like)) {
            TDIBSurface onLike;
            onLike.SetAllowSwap(s.GetAllowSwap());
            onLike.SetSize(s.Width, s.Height, s.GetColorDepth());
            onLike.ColorTable = Like.ColorTable;
            onLike.ApplyColorTable();
            onLike.DrawDIB(0, 0, s);
            s.TDIB::Assign(&onLike);
        }
        parts.push_back(&s);
    }
    return parts;
}

// Gives a frame the palette of its converted layers (at 8 bits or less).
void TakePalette(TFrame& Frame, const TDIBSurface& Converted)
{
    TFastLayerList& stack = *Frame.Layers;
    if (Converted.BitCount <= 8) {
        stack.Base->Surface->ColorTable = Converted.ColorTable;
        stack.Base->Surface->ApplyColorTable();
        stack.SyncLayerPalettes();
    }
    stack.Dirty = true;
}

}  // namespace

void ConvertFrameListDepth(TFrameList& Document, int Method, int Depth, int MaxIndex, bool Dither,
                           const std::function<void(int Percent)>& Progress)
{
    const int count = Document.GetCount();
    if (count == 0)
        return;
    const int w = Document.GetFrame(0)->Layers->GetWidth(), h = Document.GetFrame(0)->Layers->GetHeight();
    auto report = [&](int Percent) {
        if (Progress)
            Progress(Percent);
    };
    int n = 0;
    for (int i = 0; i < count; ++i) {
        TFrame& f = *Document.GetFrame(i);
        f.ConvertTransColor(true, false);
        for (TFastLayer* l : PixelLayers(f)) {
            l->ConvertTransColor(true, false);
            ++n;
        }
    }
    // The layers convert where they lie, as one picture per palette: no copy of them side by
    // side, which for many frames and layers would be far wider than an image may be.
    if (n == 0) {
        Document.SetBpp(Depth);
    } else if (Document.SyncPal) {
        const TDIBSurface& like = *Document.GetFrame(0)->Layers->Base->Surface;
        std::vector<TDIBSurface*> parts;
        for (int i = 0; i < count; ++i) {
            for (TDIBSurface* s : SurfacesOn(PixelLayers(*Document.GetFrame(i)), like))
                parts.push_back(s);
            report((i * 50 + 50) / count);
        }
        if (!parts.empty())
            ConvertDepthTogether(parts, Method, Depth, MaxIndex, Dither);
        Document.SetBpp(Depth);
        for (int i = 0; i < count; ++i) {
            if (!parts.empty())
                TakePalette(*Document.GetFrame(i), *parts.front());
            report((i * 50 + 50) / count + 50);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            TFrame& f = *Document.GetFrame(i);
            const std::vector<TDIBSurface*> parts = SurfacesOn(PixelLayers(f), *f.Layers->Base->Surface);
            if (!parts.empty())
                ConvertDepthTogether(parts, Method, Depth, MaxIndex, Dither);
            f.Layers->SetSize(w, h, Depth);
            if (!parts.empty())
                TakePalette(f, *parts.front());
            report((i + 1) * 100 / count);
        }
    }
    for (int i = 0; i < count; ++i) {
        TFrame& f = *Document.GetFrame(i);
        f.ConvertTransColor(false, false);
        for (TFastLayer* l : PixelLayers(f))
            l->ConvertTransColor(false, false);
    }
    Document.InvalidateAll();
}

}  // namespace kv
