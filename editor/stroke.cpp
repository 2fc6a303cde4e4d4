// Edit > Stroke: the band along the selection's outline and its paint.
#include "editor/stroke.h"

#include "document/cgs.h"
#include "editor/toolinput.h"
#include "formats/openimage.h"
#include "services/kvcommands.h"
#include "services/langs.h"

namespace kv {

namespace {

// A 1-bit copy of Mask.
void CopyMask(const TDIBSurface& Mask, TDIBSurface& Copy)
{
    Copy.SetAllowSwap(false);
    MakeMask(Copy, Mask.Width, Mask.Height, false);
    OrMask(Copy, 0, 0, Mask);
}

std::string StrokeCaption() { return CommandTitle("EditStroke"); }

}  // namespace

void MakeStrokeBand(TDIBSurface& Mask, int Width, int Location, TDIBSurface& Band)
{
    Band.SetAllowSwap(false);
    MakeMask(Band, Mask.Width, Mask.Height, false);
    const int inner = Location == StrokeInside ? Width : Location == StrokeCentre ? Width - Width / 2 : 0;
    const int outer = Location == StrokeInside ? 0 : Location == StrokeCentre ? Width / 2 : Width;
    TDIBSurface t;
    if (inner > 0) {
        // The shrunk mask lies inside the mask: their XOR is the mask without it.
        CopyMask(Mask, t);
        Mask.ShrinkMask(inner, &t);
        TDIBSurface ring;
        CopyMask(Mask, ring);
        AndNotMask(ring, 0, 0, t);
        OrMask(Band, 0, 0, ring);
    }
    if (outer > 0) {
        // The grown mask holds the mask: their XOR is the growth alone.
        CopyMask(Mask, t);
        Mask.GrowMask(outer, &t);
        AndNotMask(t, 0, 0, Mask);
        OrMask(Band, 0, 0, t);
    }
}

void TilePatternMask(TDIBSurface& Band, const TTileDIB& Tile)
{
    if (Tile.Width > 0 && Tile.Height > 0)
        ApplyTileMask(Band, Tile);
}

void LoadFillSource(const TDIBSurface& Like, TTileDIB& Surface, std::unique_ptr<TDIBSurface>& Mask, int Source,
                    const std::string& FileName)
{
    Mask.reset();
    // The pattern in a document of one frame of its own, which goes when this returns.
    TFrameList doc;
    TFrame& frame = *doc.AddFrame(false);
    TFastLayerList& stack = *frame.Layers;
    if (Source == StrokeSourceFile) {
        TSaveOption option;
        LoadImageFile(stack, FileName, option, false);
    } else if (Source == StrokeSourceClipboard) {
        if (stack.GetRealCount() == 0)
            stack.AddLayer(true, false);
        TCustomLayer* first = stack.GetRealLayer(0);
        if (!first || !first->LoadFromClipboardDIB())
            throw EInvalidGraphic("The clipboard holds no image");
        // The canvas takes the image's size (the layer keeps its pixels).
        const TDIBSurface& image = *first->GetSurface();
        stack.Base->SetSize(image.Width, image.Height, image.GetColorDepth());
    } else
        throw EInvalidArgument("Not a pattern source");
    auto* layer = dynamic_cast<TFastLayer*>(stack.GetRealLayer(0));
    if (!layer || !layer->Surface || layer->Surface->GetEmpty() || layer->Surface->Width <= 0 ||
        layer->Surface->Height <= 0)
        throw EInvalidGraphic("The pattern holds no image");
    TDIBSurface& pattern = *layer->Surface;

    Surface.SetAllowSwap(false);
    const int depth = Like.GetColorDepth();
    if (pattern.GetColorDepth() == depth && depth > 8)
        Surface.AssignSurface(pattern);
    else {
        Surface.SetSize(pattern.Width, pattern.Height, depth);
        Surface.ColorTable = Like.ColorTable;
        Surface.ApplyColorTable();
        Surface.DrawConverted(0, 0, pattern, NoPixelValue);
    }
    Surface.FreeAlphaPlane();
    Surface.FreeMask();

    if (layer->HasAlpha() && pattern.HasAlphaPlane()) {
        Mask = std::make_unique<TDIBSurface>();
        Mask->SetAllowSwap(false);
        Mask->AssignSurface(*pattern.GetAlphaPlane());
    } else if (frame.TransColor >= 0) {
        pattern.AlphaFromTransparent(frame.TransColor);
        Mask = std::make_unique<TDIBSurface>();
        Mask->SetAllowSwap(false);
        Mask->AssignSurface(*pattern.GetAlphaPlane());
    }
}

namespace {

// Paints Band into Layer from Source; Pattern and PatternMask are the loaded pattern of the
// sources 1 and 2.
void PaintBand(TToolInput& Input, TCustomLayer& Layer, const TDIBSurface& Band, int Source, const TTileDIB* Pattern,
               const TDIBSurface* PatternMask, int Opacity, bool Preserve)
{
    TDrawTools& tools = Input.Tools;
    TDIBSurface* surface = Layer.GetSurface();
    if (!surface)
        return;
    if (Source == StrokeSourceColor) {
        if (!tools.Tile)
            return;
        TDIBSurface band;
        CopyMask(Band, band);
        TilePatternMask(band, *tools.Tile);
        Layer.FillPattern(*tools.Tile, nullptr, band, tools.StrokeMask, Opacity, PaintNormal, Preserve);
    } else if ((Source == StrokeSourceFile || Source == StrokeSourceClipboard) && Pattern)
        Layer.FillPattern(*Pattern, PatternMask, Band, tools.StrokeMask, Opacity, PaintNormal, Preserve);
    else if (Source == StrokeSourceClear && Layer.HasAlpha()) {
        // Only the alpha plane changes: any tile will do when the host has none.
        TTileDIB one;
        const TTileDIB* tile = tools.Tile;
        if (!tile || tile->GetEmpty()) {
            one.SetAllowSwap(false);
            one.SetSize(1, 1, surface->GetColorDepth());
            tile = &one;
        }
        Layer.FillPattern(*tile, nullptr, Band, tools.StrokeMask, Opacity, PaintClear, Preserve);
    }
}

bool IsPatternSource(int Source) { return Source == StrokeSourceFile || Source == StrokeSourceClipboard; }

}  // namespace

void FillBandWithSource(TToolInput& Input, TCustomLayer& Layer, const TDIBSurface& Band, int Source,
                        const std::string& FileName, int Opacity, bool Preserve)
{
    TDIBSurface* surface = Layer.GetSurface();
    if (!surface)
        return;
    TTileDIB pattern;
    std::unique_ptr<TDIBSurface> mask;
    if (IsPatternSource(Source))
        LoadFillSource(*surface, pattern, mask, Source, FileName);
    PaintBand(Input, Layer, Band, Source, &pattern, mask.get(), Opacity, Preserve);
}

bool StrokeSelection(TToolInput& Input, int Width, int Source, const std::string& FileName, int Location, int Opacity,
                     bool Preserve)
{
    TFastLayerList* layers = Input.Layers;
    TFrameList* doc = Input.Document;
    TCustomLayer* layer = layers ? layers->GetLayer(Input.LayerIndex) : nullptr;
    if (!layer || !doc || !layers->Selection || !layers->SelectionActive || layers->IndexOfFloating(0) >= 0 ||
        Width < 1 || !layer->GetSurface())
        return false;
    TToolHost& host = Input.GetHost();
    if (host.CheckLayerLocked({}) || host.CheckLayerInvisible({}))
        return false;

    // 1. The pen and the tile of the host; the stroke mask cleared.
    TDrawTools& tools = Input.Tools;
    tools.Document = doc;
    tools.Layers = layers;
    tools.LayerIndex = Input.LayerIndex;
    tools.Host = &host;
    tools.FetchPen();
    tools.EnsureStrokeMask();
    SetMaskBits(tools.StrokeMask, tools.ImageRect(), false);

    // The pattern is read before anything changes: one that cannot be read leaves the
    // document and its history as they were.
    TTileDIB pattern;
    std::unique_ptr<TDIBSurface> patternMask;
    if (IsPatternSource(Source))
        LoadFillSource(*layer->GetSurface(), pattern, patternMask, Source, FileName);

    // 2. The whole layer is saved.
    const int steps = doc->GetUndoCount();
    doc->AddDrawUndo(tools.ImageRect(), *layer, StrokeCaption());
    try {
        // 3 - 5. The ring inside and the ring outside the outline.
        TDIBSurface& mask = *layers->Selection->Surface;
        TDIBSurface band;
        MakeStrokeBand(mask, Width, Location, band);

        // 6. Preserving transparency on a layer without alpha: its transparent pixels leave
        // the band. With alpha the paint keeps the alpha plane instead.
        const bool p = Preserve || layer->Lock == LockTransparent;
        if (p && !layer->HasAlpha() && layer->GetTransColor() >= 0) {
            TDIBSurface opaque;
            opaque.SetAllowSwap(false);
            MakeTransparentMask(*layer->GetSurface(), opaque, layer->GetTransColor());
            AndMask(band, 0, 0, opaque);
        }

        // 7. The paint.
        PaintBand(Input, *layer, band, Source, &pattern, patternMask.get(), Opacity, p);
    } catch (...) {
        // The saved layer goes back and its step with it.
        if (doc->GetUndoCount() > steps) {
            doc->GetLastUndo()->Undo();
            doc->DeleteLastUndo();
        }
        SetMaskBits(tools.StrokeMask, tools.ImageRect(), false);
        throw;
    }

    // 8.
    layers->SetDirty();
    if (Input.Hooks.LayerChanged)
        Input.Hooks.LayerChanged();
    if (Input.Hooks.RefreshView)
        Input.Hooks.RefreshView();
    SetMaskBits(tools.StrokeMask, tools.ImageRect(), false);
    return true;
}

}  // namespace kv
