// TFastLayerList: the floating selection. Selected pixels are lifted into temporary layers
// directly above their layers, pasted and imported images float the same way, and the text
// tool's text floats as a text layer; moves, scaling and rotation change only where the
// floating content is drawn, and committing merges it into the layers below.
//
// Every transition builds what it needs before it changes the stack, so an exception from a
// surface operation leaves the stack as it was; the commit puts back what it merged when a
// merge fails.
#include <cmath>

#include "document/cgs.h"
#include "platform/msgbox.h"
#include "services/kvcommands.h"
#include "services/kvmodules.h"
#include "services/langs.h"

namespace kv {

namespace {

TRect Rotated(TRect R, double Angle)
{
    GetRotatedBounds(R, Angle);
    return R;
}

bool MeetsCanvas(const TRect& R, int Width, int Height)
{
    return R.Left < Width && R.Right > 0 && R.Top < Height && R.Bottom > 0;
}

// A 1-bit mask of R's size whose bits are those of Source's part inside R (0 outside it).
std::unique_ptr<TDIBSurface> MaskPart(const TDIBSurface& Source, const TRect& R)
{
    auto m = std::make_unique<TDIBSurface>();
    m->SetAllowSwap(false);
    MakeMask(*m, R.Width(), R.Height(), false);
    OrMask(*m, -R.Left, -R.Top, Source);
    return m;
}

// A surface like Like (size, depth, colour table) filled whole with Value.
std::unique_ptr<TDIBSurface> FilledLike(const TDIBSurface& Like, uint32_t Value)
{
    auto s = std::make_unique<TDIBSurface>();
    s->SetAllowSwap(false);
    s->SetSize(Like.Width, Like.Height, GetDIBColorDepth(Like));
    if (s->BitCount <= 8) {
        s->ColorTable = Like.ColorTable;
        s->ApplyColorTable();
    }
    s->FillRect(TRect{0, 0, s->Width, s->Height}, Value);
    return s;
}

TFastLayer* PixelLayer(TCustomLayer* Layer) { return dynamic_cast<TFastLayer*>(Layer); }

// The area of a layer's surface (with its alpha plane) that a failed merge puts back.
struct TSavedArea {
    TFastLayer* Layer = nullptr;
    TRect Area{};
    std::unique_ptr<TDIBSurface> Pixels;

    void Restore() const
    {
        TDIBSurface& s = *Layer->Surface;
        s.DrawDIB(Area.Left, Area.Top, *Pixels);
        if (Pixels->HasAlphaPlane() && s.HasAlphaPlane())
            s.GetAlphaPlane()->DrawDIB(Area.Left, Area.Top, *Pixels->GetAlphaPlane());
    }
};

TSavedArea SaveArea(TFastLayer& Layer, const TRect& R)
{
    TSavedArea a;
    a.Layer = &Layer;
    a.Area = IntersectRect(R, TRect{0, 0, Layer.Surface->Width, Layer.Surface->Height});
    a.Pixels = std::make_unique<TDIBSurface>();
    a.Pixels->SetAllowSwap(false);
    if (!a.Area.IsEmpty())
        a.Pixels->AssignRect(*Layer.Surface, a.Area, true);
    return a;
}

bool IsMoveStep(const TCustomUndo* Step)
{
    return dynamic_cast<const TMoveUndo*>(Step) || dynamic_cast<const TMoveAllUndo*>(Step);
}

// Lifted content that was not changed goes back into Target exactly, colour and alpha, through
// its mask.
void PutBackLifted(const TFastLayer& Floating, TFastLayer& Target, const TRect& D)
{
    TDIBSurface& t = *Target.Surface;
    t.DrawMasked(D.Left, D.Top, *Floating.Surface, *Floating.FloatMask);
    if (Floating.Surface->HasAlphaPlane() && t.HasAlphaPlane())
        t.GetAlphaPlane()->DrawMasked(D.Left, D.Top, *Floating.Surface->GetAlphaPlane(), *Floating.FloatMask);
}

// The message key that refuses floating content above Target, or null.
const char* TargetRefusal(const TCustomLayer& Target)
{
    if (Target.Visible && Target.Lock == LockAll)
        return "LayerLocked";
    if (!Target.Visible && LayerEditInvisibleLayer != 1)
        return "LayerInvisible";
    return nullptr;
}

}  // namespace

void TFastLayerList::SetSelectionActive(bool Value)
{
    if (Value == SelectionActive)
        return;
    OutlineVisible = true;
    SelectionActive = Value;
    CommitFloating();
    if (!Value) {
        Selection->Clear();
        FloatChanged = FloatNew = FloatMoved = false;
    }
}

void TFastLayerList::RemoveTemporaryLayers()
{
    for (int i = GetCount() - 1; i >= 0; --i)
        if (Items[size_t(i)]->Temporary) {
            Items.erase(Items.begin() + i);
            Dirty = true;
        }
}

void TFastLayerList::CompositeWithoutFloating(const TRect& R)
{
    TDIBSurface& b = *Base->Surface;
    if (b.GetEmpty() || R.IsEmpty())
        return;
    bool first = true;
    for (auto& item : Items) {
        TCustomLayer& layer = *item;
        if (!layer.Visible)
            continue;
        if (first && Document && (layer.IsTranslucent() || layer.Temporary)) {
            FillBackground(R);
            first = false;
        }
        if (layer.Temporary)
            continue;
        layer.DrawRect(R, first, nullptr);
        first = false;
    }
    if (first && Document)
        FillBackground(R);
}

void TFastLayerList::RecompositeFloatingAreas(const TRect& Old, const TRect& Now)
{
    // Floating content is drawn only inside its own rectangle, so the composite of a rectangle
    // holding both leaves the layers alone where it was and shows it where it is now. Moves by
    // a mouse step overlap almost wholly: one composite of the bounding rectangle then draws
    // the layers once instead of twice.
    const TRect canvas{0, 0, GetWidth(), GetHeight()};
    const TRect o = IntersectRect(Old, canvas), n = IntersectRect(Now, canvas);
    const TRect both = UnionNonEmptyRects(o, n);
    auto area = [](const TRect& R) { return R.IsEmpty() ? int64_t(0) : int64_t(R.Width()) * R.Height(); };
    if (!o.IsEmpty() && !n.IsEmpty() && area(both) <= area(o) + area(n)) {
        Composite(both, -1);
        return;
    }
    CompositeWithoutFloating(Old);
    Composite(Now, -1);
}

// ---- Lifting and pasting -----------------------------------------------------------------

bool TFastLayerList::LiftSelection(int Index, bool UseColor, uint32_t Color, bool Duplicate, bool RecordUndo)
{
    // Content lifted from a layer it could not be moved over again would only leave a hole.
    if (const TCustomLayer* source = Index >= 0 ? GetLayer(Index) : nullptr)
        if (const char* key = TargetRefusal(*source)) {
            ShowInformation(MessageText(key), "Korvelle");
            return false;
        }
    LiftedAll = Index < 0;
    const TRect bounds = Selection->Bounds;
    if (bounds.IsEmpty()) {
        RemoveTemporaryLayers();
        return true;
    }
    // The layers that take part, from the top down (temporary layers never do).
    std::vector<TFastLayer*> sources;
    for (int i = GetCount() - 1; i >= 0; --i) {
        TCustomLayer* layer = Items[size_t(i)].get();
        if (layer->Temporary || !PixelLayer(layer))
            continue;
        const bool takesPart = Index >= 0 ? i == Index
                                          : layer->Lock != LockAll && (layer->Visible || LayerEditInvisibleLayer == 1);
        if (takesPart)
            sources.push_back(PixelLayer(layer));
    }

    // Everything is made before the stack changes.
    std::vector<std::unique_ptr<TFastLayer>> lifted;
    for (TFastLayer* source : sources) {
        auto made = CreateLayer(true, bounds.Width(), bounds.Height(), false);
        std::unique_ptr<TFastLayer> f(PixelLayer(made.release()));
        f->Left = bounds.Left;
        f->Top = bounds.Top;
        f->Temporary = true;
        f->FloatMask = MaskPart(*Selection->Surface, bounds);
        f->TransColor = source->TransColor;
        f->Alpha = source->Alpha;
        f->Surface->SetAllowSwap(false);
        f->Surface->AssignRect(*source->Surface, bounds, true);
        f->ScaledWidth = bounds.Width();
        f->ScaledHeight = bounds.Height();
        lifted.push_back(std::move(f));
    }
    std::vector<std::unique_ptr<TDIBSurface>> holes;
    if (!Duplicate)
        for (auto& f : lifted)
            holes.push_back(FilledLike(*f->Surface, UseColor ? Color : uint32_t(f->TransColor)));
    std::unique_ptr<TCustomUndo> step;
    const TRect saved = Duplicate ? TRect{} : bounds;
    if (RecordUndo && Document) {
        if (Index < 0) {
            if (const TFrame* frame = GetFrame())
                step = std::make_unique<TMoveAllUndo>(Document, *frame, saved);
        } else if (GetLayer(Index))
            step = std::make_unique<TMoveUndo>(Document, *GetLayer(Index), saved);
    }

    RemoveTemporaryLayers();
    FloatMoved = false;
    if (step)
        Document->AddUndo(std::move(step));
    Items.reserve(Items.size() + lifted.size());
    for (size_t k = 0; k < lifted.size(); ++k) {
        TFastLayer* source = sources[k];
        TFastLayer& f = *lifted[k];
        if (!Duplicate) {
            source->Surface->DrawMasked(f.Left, f.Top, *holes[k], *f.FloatMask);
            if (source->HasAlpha()) {
                TDIBSurface zero;
                zero.SetAllowSwap(false);
                zero.SetSize(f.Surface->Width, f.Surface->Height, 8);
                zero.FillRect(TRect{0, 0, zero.Width, zero.Height}, 0);
                source->Surface->GetAlphaPlane()->DrawMasked(f.Left, f.Top, zero, *f.FloatMask);
            }
        }
        const int at = IndexOf(source) + 1;
        Items.insert(Items.begin() + at, std::move(lifted[k]));
    }
    FloatOrigRect = bounds;
    StructureChanged = StructureChanged || Index < 0;
    Dirty = true;
    return true;
}

TTextLayer* TFastLayerList::AddTextLayer(int Index)
{
    auto text = std::make_unique<TTextLayer>(this);
    TTextLayer* result = text.get();
    RemoveTemporaryLayers();
    Index = std::clamp(Index + 1, 0, GetCount());
    Items.insert(Items.begin() + Index, std::move(text));
    Dirty = true;
    SelectionActive = true;
    return result;
}

namespace {

// Puts a pasted layer L (its pixels, mask and geometry made) above Target: the temporary
// layers go, the selection becomes L's rectangle (growing past the canvas with it), and the
// paste's move step is pushed.
void FloatPasted(TFastLayerList& Stack, TFastLayer& Target, std::unique_ptr<TFastLayer> L)
{
    const TRect bounds = L->GetBounds();
    auto step = Stack.Document ? std::make_unique<TMoveUndo>(Stack.Document, Target, TRect{}) : nullptr;
    Stack.RemoveTemporaryLayers();
    TSelectLayer& sel = *Stack.Selection;
    sel.Clear();
    const int w = std::max(Stack.GetWidth(), bounds.Right), h = std::max(Stack.GetHeight(), bounds.Bottom);
    if (sel.Surface->Width != w || sel.Surface->Height != h)
        sel.SetSize(w, h, 1);
    sel.AddRect(bounds);
    Stack.SelectionActive = Stack.FloatChanged = Stack.FloatNew = true;
    Stack.Items.insert(Stack.Items.begin() + Stack.IndexOf(&Target) + 1, std::move(L));
    if (step)
        Stack.Document->AddUndo(std::move(step));
    Stack.FloatOrigRect = bounds;
    Stack.Dirty = true;
}

// A temporary layer at (X, Y) with a mask of its surface's size, every bit set.
void MakeFloating(TFastLayer& L, int X, int Y)
{
    L.Temporary = true;
    L.Left = X;
    L.Top = Y;
    L.CreateMask(true);
    MakeMask(*L.FloatMask, L.Surface->Width, L.Surface->Height, true);
    L.ScaledWidth = L.Surface->Width;
    L.ScaledHeight = L.Surface->Height;
}

}  // namespace

void TFastLayerList::PasteImageAsFloating(int Index, int X, int Y, const TDIBSurface& Image, const TDIBSurface* Mask,
                                          TPixelKey Key)
{
    TFastLayer* target = PixelLayer(GetLayer(Index));
    if (!target || Image.GetEmpty())
        return;
    auto made = CreateLayer(true, 8, 8, true);
    std::unique_ptr<TFastLayer> l(PixelLayer(made.release()));
    TDIBSurface& s = *l->Surface;
    s.SetSize(Image.Width, Image.Height, GetBpp());
    if (s.BitCount <= 8) {
        s.ColorTable = Base->Surface->ColorTable;
        s.ApplyColorTable();
    }
    s.FillRect(TRect{0, 0, s.Width, s.Height}, uint32_t(target->TransColor));
    s.DrawConverted(0, 0, Image, target->TransColor >= 0 ? Key : NoPixelValue);
    if (Image.BitCount == 32)
        s.AlphaFromDIB32(Image);
    MakeFloating(*l, X, Y);
    if (Mask && !Mask->GetEmpty())
        l->FloatMask->DrawDIB(0, 0, *Mask);
    l->TransColor = target->TransColor;
    const TRect bounds = l->GetBounds();
    FloatPasted(*this, *target, std::move(l));
    SetFloatingRect(bounds);
}

bool TFastLayerList::PasteFileAsFloating(int Index, const std::string& FileName, int X, int Y)
{
    TFastLayer* target = PixelLayer(GetLayer(Index));
    if (!target)
        return false;
    auto made = CreateLayer(true, 8, 8, true);
    std::unique_ptr<TFastLayer> l(PixelLayer(made.release()));
    TPixelKey fileKey = NoPixelValue;
    if (!l->LoadFromImageFile(FileName, fileKey) || l->Surface->GetEmpty())
        return false;
    MakeFloating(*l, X, Y);
    l->TransColor = fileKey >= 0 ? fileKey : target->TransColor;
    FloatPasted(*this, *target, std::move(l));
    return true;
}

// ---- Moving, scaling and rotating ----------------------------------------------------------

bool TFastLayerList::IsFloatingTargetLocked(int Value) const
{
    for (int i = 1; i < GetCount(); ++i) {
        const TCustomLayer& below = *Items[size_t(i - 1)];
        if (Items[size_t(i)]->Temporary && !below.Temporary && below.Visible && below.Lock == Value)
            return true;
    }
    return false;
}

bool TFastLayerList::IsFloatingTargetHidden() const
{
    bool floating = false;
    for (int i = 0; i < GetCount(); ++i)
        floating = floating || Items[size_t(i)]->Temporary;
    for (int i = 0; i < GetCount(); ++i) {
        const TCustomLayer& layer = *Items[size_t(i)];
        if (!floating && !layer.Visible)
            return true;
        if (floating && i + 1 < GetCount() && Items[size_t(i + 1)]->Temporary && !layer.Temporary && !layer.Visible)
            return true;
    }
    return false;
}

bool TFastLayerList::IsFloatingUnchanged() const
{
    TRect r;
    if (!GetFloatingRect(r))
        return true;
    return r == FloatOrigRect && Selection->Angle == 0 && !FloatChanged;
}

double TFastLayerList::GetFloatingAngle() const { return Selection->Angle; }

namespace {

// The refusals of a move or rotation; true when one was shown.
bool RefuseFloatingChange(const TFastLayerList& Stack)
{
    const char* key = nullptr;
    if (Stack.IsFloatingTargetLocked(LockAll))
        key = "LayerLocked";
    else if (Stack.IsFloatingTargetHidden() && LayerEditInvisibleLayer != 1)
        key = "LayerInvisible";
    if (!key)
        return false;
    ShowInformation(MessageText(key), "Korvelle");
    return true;
}

}  // namespace

bool TFastLayerList::SetFloatingRect(const TRect& R)
{
    if (IndexOfFloating(0) < 0 || RefuseFloatingChange(*this))
        return false;
    const TRect old = Rotated(Selection->Bounds, Selection->Angle);
    for (auto& layer : Items)
        if (layer->Temporary) {
            layer->Left = R.Left;
            layer->Top = R.Top;
            layer->SetScaledWidth(R.Width());
            layer->SetScaledHeight(R.Height());
        }
    Selection->Bounds = R;
    Dirty = false;
    const TRect now = Rotated(R, Selection->Angle);
    RecompositeFloatingAreas(old, now);
    if (Document) {
        Document->PastePos = TPoint{R.Left, R.Top};
        Document->DirtyRect = UnionNonEmptyRects(now, old);
    }
    FloatMoved = true;
    return true;
}

bool TFastLayerList::SetFloatingAngle(double Angle)
{
    if (!std::isfinite(Angle) || IndexOfFloating(0) < 0 || RefuseFloatingChange(*this))
        return false;
    const TRect old = Rotated(Selection->Bounds, Selection->Angle);
    Selection->Angle = Angle;
    Dirty = false;
    const TRect now = Rotated(Selection->Bounds, Angle);
    RecompositeFloatingAreas(old, now);
    if (Document)
        Document->DirtyRect = UnionNonEmptyRects(now, old);
    FloatMoved = true;
    return true;
}

// ---- Committing, cancelling and dropping ---------------------------------------------------

void TFastLayerList::MergeFloatingLayer(TFastLayer& Floating, TFastLayer& Target, const TRect& D, int AWidth,
                                        int AHeight, TPixelKey Key)
{
    TFastLayer& f = Floating;
    if (Target.HasAlpha() && !f.Surface->HasAlphaPlane())
        f.Surface->AlphaFromTransparent(f.TransColor);
    if (f.HasAlpha())
        Target.Surface->DrawRotatedAlpha(D, AWidth, AHeight, *f.Surface, f.FloatMask.get(), Selection->Angle,
                                         GetAntialias(), Base->Surface.get(), true);
    else
        Target.Surface->DrawRotated(D, AWidth, AHeight, *f.Surface, f.FloatMask.get(), Key, Selection->Angle, 255,
                                    GetAntialias());
}

void TFastLayerList::CommitFloating()
{
    if (IndexOfFloating(0) < 0)
        return;
    const int canvasW = GetWidth(), canvasH = GetHeight();
    if (TTextLayer* text = dynamic_cast<TTextLayer*>(GetLayer(IndexOfFloating(0)))) {
        const int index = IndexOf(text);
        TFastLayer* below = PixelLayer(GetLayer(index - 1));
        if (below && !text->Text.empty() && MeetsCanvas(Selection->Bounds, canvasW, canvasH)) {
            // The layer as it was: lock 2 takes its transparent pixels back from it, and a
            // failed drawing puts it back whole.
            TFastLayer& b = *below;
            const TSavedArea before = SaveArea(b, TRect{0, 0, b.Surface->Width, b.Surface->Height});
            const int steps = Document ? Document->GetUndoCount() : 0;
            try {
                if (Document)
                    Document->AddDrawUndo(Selection->Bounds, b, CommandTitle("ToolText"));
                if (text->Font.Antialias)
                    CompositeUpTo(index - 1);
                TRect r;
                b.Surface->DrawText(text->Left, text->Top, text->Font, text->Text, text->Pitch, Base->Surface.get(),
                                    text->GetAlpha(), text->HasAlpha(), TrueTypeFontNames(), text->Align,
                                    text->LineSpace, r);
                if (b.Lock == LockTransparent && (b.TransColor >= 0 || b.HasAlpha()))
                    RestoreTransparentPixels(*b.Surface, *before.Pixels, b.TransColor < 0, b.TransColor);
            } catch (...) {
                before.Restore();
                if (Document && Document->GetUndoCount() > steps)
                    Document->DeleteLastUndo();
                throw;
            }
            static_cast<TDIBFont&>(TextToolFont) = text->Font;
            TextToolFont.Pitch = text->Pitch;
            TextToolFont.LineSpace = text->LineSpace;
            TextToolFont.Align = text->Align;
        }
        RemoveTemporaryLayers();
        Dirty = true;
        return;
    }

    bool first = true;
    bool restoredByStep = false;
    int handled = 0;
    std::vector<TSavedArea> merged;
    TCustomUndo* targetSet = nullptr;
    bool pushedDraw = false;
    try {
        for (int i = 0; i < GetCount(); ++i) {
            TFastLayer* f = PixelLayer(GetLayer(i));
            if (!f || !f->Temporary)
                continue;
            ++handled;
            TFastLayer* target = PixelLayer(GetLayer(i - 1));
            if (!target || target->Temporary)
                continue;
            if (GetAntialias())
                CompositeUpTo(i - 1);
            const TRect d = Rotated(Selection->Bounds, Selection->Angle);
            if (!MeetsCanvas(d, canvasW, canvasH))
                continue;
            const TRect own{f->Left, f->Top, f->Left + f->GetScaledWidth(), f->Top + f->GetScaledHeight()};
            TCustomUndo* last = Document ? Document->GetLastUndo() : nullptr;
            if (own == FloatOrigRect && Selection->Angle == 0 && !FloatChanged) {
                // Nothing moved: the lift is taken back and leaves no step. With another step
                // after it (a layer shown or hidden meanwhile) the pixels go back through the
                // mask and the lift's step stays, undoing to the same pixels.
                if (first && IsMoveStep(last)) {
                    last->Undo();
                    Document->DeleteLastUndo();
                    restoredByStep = true;
                } else if (!restoredByStep)
                    PutBackLifted(*f, *target, own);
                first = false;
                continue;
            }
            if (first) {
                first = false;
                if (auto* m = dynamic_cast<TMoveUndo*>(last)) {
                    m->SetTarget(d);
                    targetSet = last;
                } else if (auto* a = dynamic_cast<TMoveAllUndo*>(last)) {
                    a->SetTarget(d);
                    targetSet = last;
                } else if (Document) {
                    const int before = Document->GetUndoCount();
                    Document->AddDrawUndo(d, *target, CommandTitle("EditPaste"));
                    pushedDraw = Document->GetUndoCount() > before;
                }
            }
            merged.push_back(SaveArea(*target, d));
            const TPixelKey key = GetDocTransparent() ? f->TransColor : NoPixelValue;
            MergeFloatingLayer(*f, *target, d, f->GetScaledWidth(), f->GetScaledHeight(), key);
        }
    } catch (...) {
        // The layers get back what was merged so far and the history its last step as it was;
        // the floating content stays.
        for (auto it = merged.rbegin(); it != merged.rend(); ++it)
            it->Restore();
        if (auto* m = dynamic_cast<TMoveUndo*>(targetSet))
            m->After.reset();
        if (auto* a = dynamic_cast<TMoveAllUndo*>(targetSet))
            for (auto& s : a->Steps)
                s->After.reset();
        if (pushedDraw)
            Document->DeleteLastUndo();
        throw;
    }
    RemoveTemporaryLayers();
    Dirty = true;
    StructureChanged = StructureChanged || handled > 1;
}

void TFastLayerList::CancelFloating()
{
    // Edit > Cut and Delete: the floating content goes and the lifted area stays cut out;
    // the lift's own step, still in the history, gives it back on undo.
    SelectionActive = false;
    Selection->Clear();
    RemoveTemporaryLayers();
    FloatChanged = FloatNew = FloatMoved = false;
    Dirty = true;
}

void TFastLayerList::DropFloating(bool Merge)
{
    // Content that was lifted and not changed goes back exactly, colour and alpha: through
    // the lift's step when there is one (which then leaves the history), else from the
    // floating layers through their masks. Changed content is merged where it was lifted
    // from, the lift's step taking the merge so that undo still restores the layers.
    const bool unchanged = !FloatChanged && Selection->Angle == 0 && !HasTextLayer();
    TCustomUndo* last = Document ? Document->GetLastUndo() : nullptr;
    bool putBack = false;
    if (Merge && unchanged && IndexOfFloating(0) >= 0 && IsMoveStep(last)) {
        last->Undo();
        Document->DeleteLastUndo();
        putBack = true;
    }
    bool first = true;
    for (int i = GetCount() - 1; i >= 0; --i) {
        TCustomLayer* layer = GetLayer(i);
        if (!layer->Temporary)
            continue;
        Selection->Bounds = Selection->OrigBounds;
        const TRect d = Rotated(Selection->OrigBounds, Selection->Angle);
        TFastLayer* f = PixelLayer(layer);
        TFastLayer* below = PixelLayer(GetLayer(i - 1));
        if (Merge && !putBack && f && below && !below->Temporary && MeetsCanvas(d, GetWidth(), GetHeight())) {
            if (unchanged)
                PutBackLifted(*f, *below, d);
            else {
                if (first) {
                    if (auto* m = dynamic_cast<TMoveUndo*>(last))
                        m->SetTarget(d);
                    else if (auto* a = dynamic_cast<TMoveAllUndo*>(last))
                        a->SetTarget(d);
                }
                const TPixelKey key = GetDocTransparent() ? below->TransColor : NoPixelValue;
                MergeFloatingLayer(*f, *below, d, Selection->OrigBounds.Width(), Selection->OrigBounds.Height(), key);
            }
            first = false;
        }
        Items.erase(Items.begin() + i);
    }
    Selection->Angle = 0;
    Dirty = true;
}

}  // namespace kv
