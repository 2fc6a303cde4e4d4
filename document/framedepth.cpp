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

// A strip Count x Width wide and Height high at Depth with the colour table of Like.
void PrepareStrip(TDIBSurface& Strip, int Count, int Width, int Height, int Depth, const TDIBSurface& Like)
{
    Strip.SetSize(Count * Width, Height, Depth);
    if (Strip.BitCount <= 8) {
        Strip.ColorTable = Like.ColorTable;
        Strip.ApplyColorTable();
    }
}

// Gives a frame the strip's palette (at 8 bits or less) and each layer its piece back,
// layer K of the strip starting at K x Width.
void TakeBack(TFrame& Frame, const TDIBSurface& Strip, int& K, int Width)
{
    TFastLayerList& stack = *Frame.Layers;
    if (Strip.BitCount <= 8) {
        stack.Base->Surface->ColorTable = Strip.ColorTable;
        stack.Base->Surface->ApplyColorTable();
        stack.SyncLayerPalettes();
    }
    for (TFastLayer* l : PixelLayers(Frame)) {
        TDIBSurface& s = *l->Surface;
        s.DrawDIBRect(0, 0, Strip, TRect{K * Width, 0, K * Width + s.Width, s.Height});
        ++K;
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
    TDIBSurface strip;
    strip.SetAllowSwap(false);
    if (n == 0) {
        Document.SetBpp(Depth);
    } else if (Document.SyncPal) {
        TFrame& first = *Document.GetFrame(0);
        PrepareStrip(strip, n, w, h, first.Layers->GetBpp(), *first.Layers->Base->Surface);
        int k = 0;
        for (int i = 0; i < count; ++i) {
            for (TFastLayer* l : PixelLayers(*Document.GetFrame(i)))
                strip.DrawDIB(k++ * w, 0, *l->Surface);
            report((i * 50 + 50) / count);
        }
        strip.ConvertDepth(Method, Depth, MaxIndex, Dither);
        Document.SetBpp(Depth);
        k = 0;
        for (int i = 0; i < count; ++i) {
            TakeBack(*Document.GetFrame(i), strip, k, w);
            report((i * 50 + 50) / count + 50);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            TFrame& f = *Document.GetFrame(i);
            const std::vector<TFastLayer*> layers = PixelLayers(f);
            if (layers.empty()) {
                f.Layers->SetSize(w, h, Depth);
                continue;
            }
            PrepareStrip(strip, int(layers.size()), w, h, f.Layers->GetBpp(), *f.Layers->Base->Surface);
            int k = 0;
            for (TFastLayer* l : layers)
                strip.DrawDIB(k++ * w, 0, *l->Surface);
            strip.ConvertDepth(Method, Depth, MaxIndex, Dither);
            f.Layers->SetSize(w, h, Depth);
            k = 0;
            TakeBack(f, strip, k, w);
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
