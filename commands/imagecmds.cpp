// The image commands' pipeline and the flip, rotate by 90, negative and greyscale commands.
#include "commands/imagecmds.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/pascal.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/context.h"

namespace kv {

namespace {

// Runs image commands on the current layer, on a floating selection or on every frame. A command
// fills an operation with callbacks for its undo step and its pixel change; RunLayerCommand or
// RunAllFramesCommand then calls them in a fixed order, step first, and has the host refresh.
// Rotation by 90 degrees and the greyscale of all frames follow their own sequence, using the same
// lift and layer-walk helpers. The colour count at the end changes no pixels, but brings outdated
// composites up to date before reading them.
TCustomLayer* CurrentLayer(const TCommandContext& C)
{
    return C.ActiveLayers && C.ActiveFrames ? C.ActiveLayers->GetLayer(C.CurLayerIndex) : nullptr;
}

TRect WholeLayer(const TCustomLayer& Layer) { return TRect{0, 0, Layer.GetWidth(), Layer.GetHeight()}; }

// Only LockTransparent counts here. Full locks are dealt with earlier, by CheckLayerLocked for the
// current layer and by the LockAll tests in the commands on all frames.
bool Protects(const TCustomLayer& Layer) { return Layer.Lock == LockTransparent; }

// The colour operations take their protection from Params: its lock 2, alpha switch and key.
void Negate(TCustomLayer& Target, const TCustomLayer& Params)
{
    Target.Negate(Protects(Params), Params.HasAlpha(), Params.GetTransColor());
}

void Grey(TCustomLayer& Target, const TCustomLayer& Params)
{
    Target.Grayscale(Protects(Params), Params.HasAlpha(), Params.GetTransColor());
}

}  // namespace

void ForEveryLayer(TFrameList& Document, TImageCommandHost& Host, const std::function<void(TCustomLayer&)>& Action,
                   const std::function<void(TFrame&)>& FrameAction)
{
    // The count is read once, so an action must not add or remove frames. An empty document skips
    // the loop, and with it the division by count.
    const int count = Document.GetCount();
    for (int f = 0; f < count; ++f) {
        TFrame& frame = *Document.GetFrame(f);
        TFastLayerList& s = *frame.Layers;
        if (Action)
            for (int n = 0; n < s.GetRealCount(); ++n)
                Action(*s.GetRealLayer(n));
        if (FrameAction)
            FrameAction(frame);
        s.Dirty = true;
        // Widened to 64 bits before the multiplication, so a large frame number can't overflow.
        // Three frames report 33, 66 and 100.
        Host.SetProgress(int(int64_t(f + 1) * 100 / count));
    }
}

bool LiftForCommand(const TCommandContext& C, TImageCommandHost& Host)
{
    TFastLayerList* s = C.ActiveLayers;
    // True means that the command may go on, not that something was lifted: without a stack,
    // without a selection or with content already floating there is nothing to do.
    if (!s || !s->SelectionActive || s->IndexOfFloating(0) >= 0)
        return true;
    return s->LiftSelection(C.CurLayerIndex, UseSecondColor, Host.GetSecondColor(), DupliSelection, true);
}

TImageTarget RunLayerCommand(const TCommandContext& C, TImageCommandHost& Host, const TLayerOperation& Operation)
{
    TCustomLayer* current = CurrentLayer(C);
    // The tests stop at the first refusal, so a locked layer doesn't also bring up the message
    // about hidden layers. Nothing has been changed or pushed at this point.
    if (!current || CheckLayerLocked(C, true) || CheckLayerInvisible(C, true, true))
        return TImageTarget::None;
    TFastLayerList& s = *C.ActiveLayers;
    if (s.SelectionActive) {
        if (!LiftForCommand(C, Host))
            return TImageTarget::None;
        for (int i = 0; i < s.GetCount(); ++i) {
            TCustomLayer* layer = s.GetLayer(i);
            // Only temporary layers belong to the floating selection; text layers among them are
            // left as they are.
            if (!layer->Temporary || layer->IsTextLayer())
                continue;
            // A floating layer sits right above the layer it was lifted from.
            const TCustomLayer* source = i > 0 ? s.GetLayer(i - 1) : layer;
            Operation.Change(*layer, *source);
        }
        if (Operation.AfterFloating)
            Operation.AfterFloating(s);
        s.FloatChanged = true;
        s.Dirty = true;
    } else {
        // The step goes first because it may have to store the old pixels, as the draw steps of
        // the negative and the greyscale do. After Change they would be gone.
        Operation.PushStep(*C.ActiveFrames, *current);
        Operation.Change(*current, *current);
        s.Dirty = true;
    }
    Host.RefreshView();
    return s.SelectionActive ? TImageTarget::Floating : TImageTarget::Layer;
}

bool TakesPartInAllFrames(const TCustomLayer& Layer, bool IncludeHidden)
{
    return Layer.Lock != LockAll && (Layer.Visible || IncludeHidden);
}

void RunAllFramesCommand(const TCommandContext& C, TImageCommandHost& Host, const TAllFramesOperation& Operation,
                         bool IncludeHidden)
{
    TFrameList* d = C.ActiveFrames;
    if (!d)
        return;
    Operation.PushStep(*d, IncludeHidden);
    if (Operation.Change || Operation.ChangeFrame) {
        // Stays empty when the operation has only a ChangeFrame; ForEveryLayer then skips the
        // layers and visits just the frames.
        std::function<void(TCustomLayer&)> each;
        if (Operation.Change)
            each = [&](TCustomLayer& Layer) {
                if (TakesPartInAllFrames(Layer, IncludeHidden))
                    Operation.Change(Layer);
            };
        ForEveryLayer(*d, Host, each, Operation.ChangeFrame);
    } else if (TCustomUndo* step = d->GetLastUndo())
        // The step is its own change (a flip is its own inverse).
        step->Redo();
    Host.SetProgress(0);
    Host.RefreshAllFrames(Operation.Palette, false);
}

// ---- Image menu --------------------------------------------------------------------------

TImageTarget FlipLayer(const TCommandContext& C, TImageCommandHost& Host, bool Horizontal)
{
    auto flip = [Horizontal](TCustomLayer& L, bool WithAlpha) {
        Horizontal ? L.FlipHorizontal(WithAlpha) : L.FlipVertical(WithAlpha);
    };
    TLayerOperation op;
    // A floating layer is mirrored together with its alpha whatever the source layer's switch
    // says; the current layer follows its own switch.
    op.Change = [flip](TCustomLayer& Target, const TCustomLayer& Params) {
        flip(Target, Target.Temporary || Params.HasAlpha());
    };
    op.PushStep = [Horizontal](TFrameList& D, TCustomLayer& Layer) {
        std::unique_ptr<TFlipHUndo> step = Horizontal ? std::make_unique<TFlipHUndo>(&D) : std::make_unique<TFlipVUndo>(&D);
        // The step keeps the alpha switch as it was at the time of the flip, the same value Change
        // uses for a layer that isn't floating.
        step->WithAlpha = Layer.HasAlpha();
        D.AddLayerUndo(std::move(step), Layer);
    };
    // The outline follows the mirrored content.
    op.AfterFloating = [flip](TFastLayerList& S) { flip(*S.Selection, true); };
    return RunLayerCommand(C, Host, op);
}

TImageTarget RotateLayer90(const TCommandContext& C, TImageCommandHost& Host)
{
    // The guards stand before SelectAll, so a refused command leaves the selection as it was.
    if (!CurrentLayer(C) || CheckLayerLocked(C, true) || CheckLayerInvisible(C, true, true))
        return TImageTarget::None;
    TFastLayerList& s = *C.ActiveLayers;
    if (!s.SelectionActive)
        Host.SelectAll();
    // Tested again because SelectAll belongs to the host, whose default does nothing; without a
    // selection there would be nothing to turn.
    if (!s.SelectionActive || !LiftForCommand(C, Host))
        return TImageTarget::None;
    // Adds 90, wraps at 360 and cuts down to a multiple of 90: 0 gives 90, 30 gives 120 and so 90,
    // 100 gives 190 and so 180, 270 gives 360 and so 0.
    const int64_t angle = Div(Mod(Trunc(s.GetFloatingAngle() + 90), int64_t(360)), int64_t(90)) * 90;
    const bool turned = s.SetFloatingAngle(double(angle));
    // Drawn again even when the turn was refused, since Select All and the lift have already run.
    Host.RefreshView();
    return turned ? TImageTarget::Floating : TImageTarget::None;
}

TImageTarget NegateLayer(const TCommandContext& C, TImageCommandHost& Host)
{
    TLayerOperation op;
    op.Change = Negate;
    op.PushStep = [](TFrameList& D, TCustomLayer& Layer) {
        // Above 8 bits the negative is its own inverse; below, the pixels come back as the
        // nearest entries of the palette, so they are kept.
        if (Layer.GetBpp() > 8)
            D.AddUndo(std::make_unique<TNegaUndo>(&D, Layer));
        else
            D.AddDrawUndo(WholeLayer(Layer), Layer, CommandTitle("ImageNegative"));
    };
    return RunLayerCommand(C, Host, op);
}

TImageTarget GrayscaleLayer(const TCommandContext& C, TImageCommandHost& Host)
{
    TLayerOperation op;
    op.Change = Grey;
    // Grey values don't tell which colours they came from, so the whole layer is stored at every
    // depth; the negative above can do without that over 8 bits.
    op.PushStep = [](TFrameList& D, TCustomLayer& Layer) {
        D.AddDrawUndo(WholeLayer(Layer), Layer, CommandTitle("ImageGrayscale"));
    };
    return RunLayerCommand(C, Host, op);
}

// ---- All Frames menu ---------------------------------------------------------------------

bool FlipAllFrames(const TCommandContext& C, TImageCommandHost& Host, bool Horizontal)
{
    bool hidden = false;
    if (!C.ActiveFrames || !AskEditInvisibleLayers(C, hidden))
        return false;
    // Change and ChangeFrame stay empty on purpose: the runner then calls Redo on the step just
    // pushed. That is why the step itself has to know whether hidden layers are included.
    TAllFramesOperation op;
    op.PushStep = [Horizontal](TFrameList& D, bool IncludeHidden) {
        if (Horizontal)
            D.AddUndo(std::make_unique<TFlipHAllUndo>(&D, IncludeHidden));
        else
            D.AddUndo(std::make_unique<TFlipVAllUndo>(&D, IncludeHidden));
    };
    RunAllFramesCommand(C, Host, op, hidden);
    return true;
}

bool NegateAllFrames(const TCommandContext& C, TImageCommandHost& Host)
{
    TFrameList* d = C.ActiveFrames;
    if (!d || d->GetCount() == 0)
        return false;
    TAllFramesOperation op;
    bool hidden = true;
    // The first frame's depth decides for the whole document. The question about hidden layers is
    // asked only above 8 bits, where layers are changed one by one; a palette change isn't limited
    // to visible layers.
    if (d->GetFrame(0)->Layers->GetBpp() > 8) {
        if (!AskEditInvisibleLayers(C, hidden))
            return false;
        op.PushStep = [](TFrameList& D, bool) { D.AddDrawAllUndo(CommandTitle("AllFramesNegative"), false); };
        op.Change = [](TCustomLayer& Layer) { Negate(Layer, Layer); };
    } else {
        // Only the palettes change, each frame's own (frames need not share one), and the
        // step keeps every frame's; the pixels keep their indexes.
        op.Palette = true;
        op.PushStep = [](TFrameList& D, bool) {
            D.AddUndo(std::make_unique<TPaletteAllUndo>(&D, CommandTitle("AllFramesNegative")));
        };
        op.ChangeFrame = [](TFrame& F) {
            // The base surface carries the frame's palette, so it is inverted before the layers
            // are synchronised with it.
            F.Layers->Base->Surface->InvertColors();
            F.Layers->SyncLayerPalettes();
        };
    }
    RunAllFramesCommand(C, Host, op, hidden);
    return true;
}

// Works in one of two ways. Above 8 bits without conversion, each layer that takes part is greyed
// in place. Otherwise the result is indexed: transparent colours are set aside as colours, layers
// and base are greyed, the first frame's palette goes to all frames, and the transparent colours
// are turned back into indexes. The order matters, because each stage relies on the palettes left
// by the one before.
bool GrayscaleAllFrames(const TCommandContext& C, TImageCommandHost& Host)
{
    TFrameList* d = C.ActiveFrames;
    if (!d || d->GetCount() == 0)
        return false;
    const int depth = d->GetFrame(0)->Layers->GetBpp();
    int target = depth;
    bool hidden = true;
    if (depth > 8) {
        Host.SetWindowColors(0, 255);
        // With a fully locked layer in the document the change to 8 bits isn't offered: the layer
        // pass below skips such layers, so they would stay at the old depth.
        if (d->HasLockState(LockAll)) {
            if (!AskEditInvisibleLayers(C, hidden))
                return false;
        } else if (ShowMessageBox(TMessageBoxRequest{LangStripped("Message", "Change8bpp"), "Korvelle",
                                                     TMsgDlgType::Warning, mbYes | mbNo, mrNo}) == mrYes) {
            target = 8;
        } else if (!AskEditInvisibleLayers(C, hidden)) {
            return false;
        }
    }
    // True for a document that already has 8 bits or fewer, and for one the user agreed to
    // convert.
    const bool indexed = target <= 8;
    // The depth change is a change of size for the window (its caption names the depth).
    d->AddDrawAllUndo(CommandTitle("AllFramesGrayscale"), target != depth);
    auto eachFrame = [d](const std::function<void(TFrame&)>& Action) {
        for (int f = 0; f < d->GetCount(); ++f)
            Action(*d->GetFrame(f));
    };
    auto eachLayer = [](TFrame& F, const std::function<void(TCustomLayer&)>& Action) {
        for (int n = 0; n < F.Layers->GetRealCount(); ++n)
            Action(*F.Layers->GetRealLayer(n));
    };
    // Palette indexes change: the transparent colours are kept as colours meanwhile.
    if (indexed)
        eachFrame([&](TFrame& F) {
            F.ConvertTransColor(true, false);
            eachLayer(F, [](TCustomLayer& L) { L.ConvertTransColor(true, false); });
        });
    ForEveryLayer(*d, Host, [&](TCustomLayer& Layer) {
        // Visibility counts only while the depth stays above 8 bits. An indexed result takes in
        // hidden layers as well, since palette and depth are shared by the frame's layers.
        if (Layer.Lock == LockAll || (!indexed && !Layer.Visible && !hidden))
            return;
        if (indexed) {
            // A layer without a surface, or with an empty one, has no pixels to convert but is
            // still marked as changed.
            if (TDIBSurface* s = Layer.GetSurface(); s && !s->GetEmpty())
                s->Greyscale(target);
            Layer.SetDirty();
        } else
            Grey(Layer, Layer);
    });
    if (indexed) {
        // The base layer carries the frame's palette.
        eachFrame([&](TFrame& F) {
            F.Layers->Base->Surface->Greyscale(target);
            F.Layers->SyncLayerPalettes();
        });
        // Copied only after every frame was greyed, so that the frames end up with one common
        // palette, that of frame 0.
        d->CopyPaletteToAll(0);
        eachFrame([&](TFrame& F) {
            // The second half of the conversion begun before the layer pass. It has to wait for
            // the copied palette; indexes looked up earlier would refer to a palette that was then
            // replaced.
            F.ConvertTransColor(false, true);
            eachLayer(F, [](TCustomLayer& L) { L.ConvertTransColor(false, true); });
            F.Layers->Dirty = true;
        });
    }
    Host.SetProgress(0);
    // The palette box is refreshed in every case; the window is told of a new size only when the
    // depth changed.
    Host.RefreshAllFrames(true, target != depth);
    return true;
}

namespace {

// The composite of a frame, brought up to date when its layers changed since.
TDIBSurface& FrameComposite(TFrame& Frame)
{
    TFastLayerList& s = *Frame.Layers;
    if (s.Dirty)
        s.UpdateComposite();
    return *s.Base->Surface;
}

// Counts the values of Image not yet counted into Table (one table for all frames).
int CountNewValues(TDIBSurface& Image, std::vector<uint8_t>& Table)
{
    switch (Image.BitCount) {
    case 1: {
        // Two values at most: marked in the first two entries.
        Table.resize(std::max<size_t>(Table.size(), 2), 0);
        const int distinct = Image.CountColors();
        int fresh = 0;
        for (uint32_t v = 0; v < 2; ++v) {
            // With two distinct values both are in use. With one, all pixels are alike and pixel
            // (0, 0) tells which. If the first frame is all 0 and the second has both values, the
            // calls return 1 and 1.
            const bool used = distinct == 2 || (distinct == 1 && Image.GetPixel(0, 0) == v);
            if (used && Table[v] == 0) {
                Table[v] = 1;
                ++fresh;
            }
        }
        return fresh;
    }
    case 4: return CountColors4(Image, Table);
    case 8: return CountColors8(Image, Table);
    case 16: return CountColors16(Image, Table);
    case 24: return CountColors24(Image, Table);
    default: return CountColors32(Image, Table);
    }
}

// The language's text with its %d marks replaced by Values in order ("%%" gives "%"); any other
// mark is kept as written, so a text from a language file never steers the formatting.
std::string FormatWithInts(const std::string& Text, std::initializer_list<int> Values)
{
    std::string out;
    auto next = Values.begin();
    for (size_t i = 0; i < Text.size(); ++i) {
        // Tested before "%d", so "%%d" comes out as "%d" and uses up no value. A "%" at the very
        // end is copied as it is.
        if (Text[i] == '%' && i + 1 < Text.size() && Text[i + 1] == '%') {
            out += '%';
            // Steps over the second character of the mark, which would otherwise be copied as
            // text.
            ++i;
        } else if (Text[i] == '%' && i + 1 < Text.size() && Text[i + 1] == 'd' && next != Values.end()) {
            // Each mark takes the next value. Once the values run out, further marks stay in the
            // text: "%d/%d" with the single value 5 gives "5/%d".
            out += std::to_string(*next++);
            ++i;
        } else {
            out += Text[i];
        }
    }
    return out;
}

}  // namespace

TColorCounts CountColorsUsed(TFrameList& Document, int FrameIndex, TCustomLayer& Layer)
{
    TColorCounts c;
    if (TDIBSurface* s = Layer.GetSurface())
        c.Layer = s->CountColors();
    TFrame* current = Document.GetFrame(FrameIndex);
    // Without such a frame only the layer's count is filled in; the other two stay 0.
    if (!current)
        return c;
    c.Frame = FrameComposite(*current).CountColors();
    // With a single frame both counts are the same, so the composite isn't scanned a second time.
    if (Document.GetCount() == 1) {
        c.AllFrames = c.Frame;
        return c;
    }
    // Shared by all frames: CountNewValues returns only values not marked before, so the sum is
    // the number of distinct values in the whole animation. A fresh table per frame would count
    // common colours repeatedly.
    std::vector<uint8_t> table;
    for (int f = 0; f < Document.GetCount(); ++f)
        c.AllFrames += CountNewValues(FrameComposite(*Document.GetFrame(f)), table);
    return c;
}

bool ShowColorsUsed(const TCommandContext& C)
{
    TCustomLayer* layer = CurrentLayer(C);
    // Past this test ActiveFrames is set too, because CurrentLayer returns a layer only when both
    // the layers and the frames are there.
    if (!layer)
        return false;
    const TColorCounts c = CountColorsUsed(*C.ActiveFrames, C.CurFrameIndex, *layer);
    const std::string format =
        LangText("Message", "UsedColorNumbers", "Colours used\r\nLayer: %d\r\nFrame: %d\r\nAll frames: %d");
    ShowInformation(FormatWithInts(format, {c.Layer, c.Frame, c.AllFrames}), "Korvelle Portable");
    return true;
}

}  // namespace kv
