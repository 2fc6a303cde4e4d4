// The editing commands' undo steps: every step class against a full dump of the document
// (undo restores the state before the operation, redo the state after it), then the steps'
// own rules: frame moves and reversals, delay arithmetic, palette swaps and merges, layer
// copies found by name, merged property steps, grouped undo and steps whose frame or layer
// is gone.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <sys/stat.h>

#include "document/cgs_undos.h"
#include "platform/classes.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "tests/document/layer_fixtures.h"
#include "tests/document/doc_fixtures.h"

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

// Registered during static initialization, so one private work folder serves the whole run. The
// file counts below are absolute numbers, such as 0 after ClearUndo, so a test that left an undo
// file behind would spoil the counts of the tests after it.
const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new kvtest::TPrivateWorkFolder("kv_undos"));

using kvtest::CountUndoFiles;

// The document's native bytes.

// Everything a document holds that a step may change, written out field by field.
std::string Dump(TFrameList& D)
{
    // Two documents count as equal when these texts match, so a property left out here could
    // change unnoticed by Dump. A step that changes something new needs that property added to the
    // text.
    std::ostringstream o;
    o << "frames " << D.GetCount() << " sync " << D.SyncPal << " bg " << D.BGColor << " nofill " << D.NotFillBG
      << "\n";
    const int bpp = D.GetBpp();
    // Writes the 2^bpp entries that the depth can use, so 2, 16 or 256 of them, and nothing above
    // 8 bits. The depth is read once from the document and applies to frames and layers alike.
    auto table = [&](const TDIB& S) {
        if (bpp > 8)
            return;
        o << " table";
        for (int i = 0; i < (1 << bpp); ++i) {
            const TRGBQuad& q = S.ColorTable[size_t(i)];
            o << ' ' << int(q.rgbRed) << ',' << int(q.rgbGreen) << ',' << int(q.rgbBlue);
        }
    };
    for (int f = 0; f < D.GetCount(); ++f) {
        TFrame& fr = *D.GetFrame(f);
        o << "frame '" << fr.Name << "' trans " << fr.TransColor << " delay " << fr.Delay << " disposal "
          << int(fr.Disposal);
        // The base surface gives only its colour table. Its pixels are not written, so a composite
        // that was not brought up to date does not show in this text.
        table(*fr.Layers->Base->Surface);
        o << "\n";
        for (int i = 0; i < fr.Layers->GetRealCount(); ++i) {
            TCustomLayer& l = *fr.Layers->GetRealLayer(i);
            TDIBSurface& s = *l.GetSurface();
            o << " layer '" << l.Name << "' vis " << l.Visible << " lock " << int(l.Lock) << " alphaon " << l.AlphaOn
              << " trans " << l.GetTransColor() << " alpha " << l.GetAlpha() << " at " << l.Left << ',' << l.Top
              << " size " << s.Width << 'x' << s.Height << 'x' << int(s.BitCount);
            // Each layer holds its own table beside the frame's, so a step that changes the base
            // palette and forgets the layers gives a different text.
            table(s);
            o << " pixels";
            for (uint32_t v : Pixels(s))
                o << ' ' << v;
            // The test is for the plane itself, not for AlphaOn: a plane that is present but
            // switched off is written too, and a step that lost it would be caught.
            if (s.HasAlphaPlane()) {
                o << " alphaplane";
                for (uint32_t v : Pixels(*s.GetAlphaPlane()))
                    o << ' ' << v;
            }
            o << "\n";
        }
    }
    return o.str();
}

// Looks the layer up by index on each call and checks nothing, so F and L must exist. After an
// insertion or deletion the same indexes may reach a different layer.
TCustomLayer& Layer(TFrameList& D, int F, int L) { return *D.GetFrame(F)->Layers->GetRealLayer(L); }
TDIBSurface& Surf(TFrameList& D, int F, int L) { return *Layer(D, F, L).GetSurface(); }

// Sets a frame's palette (base and layers) to a ramp that differs per frame and Seed.
void SetFramePalette(TFrame& F, int Seed)
{
    // Entries are in blue, green, red order. For Seed 0 at 8 bits, entry 10 is blue 10, green 370
    // & 0xFF = 114, red 0. Blue alone differs for every entry of a frame (steps of 255, 17 or 1),
    // so a fresh ramp has no duplicate colours; red tells the seeds apart.
    TDIBSurface& base = *F.Layers->Base->Surface;
    const int bpp = base.BitCount;
    if (bpp > 8)
        return;
    const int n = 1 << bpp;
    for (int i = 0; i < n; ++i)
        base.ColorTable[size_t(i)] =
            TRGBQuad{uint8_t(i * 255 / (n - 1)), uint8_t((i * 37 + Seed * 11) & 0xFF), uint8_t(Seed * 50), 0};
    base.ApplyColorTable();
    // The layers keep tables of their own, so the new base palette has to be handed on to them
    // before anything reads or dumps the frame.
    F.Layers->SyncLayerPalettes();
}

// Three frames of two layers ("Back", "Ink") of 6 x 5 pixels; the ink layer of frame 0 has
// its alpha plane in effect, the ink layer of frame 1 is hidden.
void MakeDoc(TFrameList& D, int Bpp, bool SyncPal)
{
    D.SyncPal = SyncPal;
    // The size is set while the document has a single frame. The two frames added after it are
    // used at that size and depth without a SetSize of their own, so this order matters.
    D.AddFrame(false)->Layers->SetSize(6, 5, Bpp);
    D.AddFrame(false);
    D.AddFrame(false);
    for (int f = 0; f < 3; ++f) {
        TFrame& fr = *D.GetFrame(f);
        fr.Name = "F" + std::to_string(f);
        fr.Delay = 100 + f;
        fr.Layers->AddLayer(true, false);
        // A shared palette needs the same ramp in each frame, hence seed 0 throughout. Separate
        // palettes get seeds 0, 1 and 2, so a palette put back into the wrong frame shows up.
        SetFramePalette(fr, SyncPal ? 0 : f);
        for (int l = 0; l < 2; ++l) {
            TCustomLayer& layer = *fr.Layers->GetRealLayer(l);
            layer.Name = l == 0 ? "Back" : "Ink";
            TDIBSurface& s = *layer.GetSurface();
            // The pattern numbers are 1 and 2 for frame 0, 8 and 9 for frame 1, 15 and 16 for
            // frame 2. With a different number per layer, pixels restored to the wrong layer or
            // frame do not pass for the right ones.
            Fill(s, [&](int x, int y) { return Val(Bpp, x, y, uint32_t(f * 7 + l + 1)); });
        }
    }
    TCustomLayer& ink = Layer(D, 0, 1);
    ink.GetSurface()->CreateAlphaPlane();
    // The values run from 0 to 5 * 40 + 4 = 204, so they fit a byte and no two pixels share one.
    // Any flip or scroll that misses the plane is visible.
    Fill(*ink.GetSurface()->GetAlphaPlane(), [](int x, int y) { return uint32_t(x * 40 + y); });
    ink.SetAlphaOn(true);
    Layer(D, 1, 1).SetVisible(false);
    // The layers were written directly, behind the composite's back, so each frame's composite is
    // rebuilt once all pixels, alpha and visibility are settled.
    for (int f = 0; f < 3; ++f)
        D.GetFrame(f)->Layers->UpdateComposite();
}

// The palette the test's operations set: entry i becomes (i * 3, 255 - i, 90).
void PutTestPalette(TFrame& F)
{
    TDIBSurface& base = *F.Layers->Base->Surface;
    // Fills all 256 entries whatever the depth; at 1 or 4 bits only the first 2 or 16 count. Red
    // wraps at a byte: entry 85 has 255 and entry 86 has 258 - 256 = 2.
    for (int i = 0; i < 256; ++i)
        base.ColorTable[size_t(i)] = TRGBQuad{90, uint8_t(255 - i), uint8_t(i * 3), 0};
    base.ApplyColorTable();
    F.Layers->SyncLayerPalettes();
}

void ScrollWithAlpha(TCustomLayer& L, int Dx, int Dy)
{
    // Colours and alpha are separate surfaces and must move by the same distance, or the opacity
    // would belong to other pixels. The plane moves only while the layer's alpha is in effect.
    TDIBSurface& s = *L.GetSurface();
    s.ScrollWrap(Dx, Dy);
    if (L.HasAlpha())
        s.GetAlphaPlane()->ScrollWrap(Dx, Dy);
}

// One step of the table: Make creates and pushes the step; Operate makes the change as the
// command does (null: the command calls the step's Redo).
struct TStepCase {
    const char* Name;
    // Runs before the test takes its first dump, so Make may also prepare the document, and that
    // preparation belongs to the state undo must return to. The step has to be built from the
    // document as it is before the operation.
    std::function<TCustomUndo*(TFrameList&)> Make;
    // Makes the change by hand where it can, so that Redo is checked against a separate
    // implementation. The step is passed in for operations that must tell it something on the way,
    // as the selection moves do with SetTarget.
    std::function<void(TFrameList&, TCustomUndo&)> Operate;
    bool Palette = false;  // run at 1, 4 and 8 bits with shared and separate palettes
};

template <class T>
T* Push(TFrameList& D, std::unique_ptr<T> Step)
{
    // The document takes ownership in AddUndo, so the plain pointer is fetched before the move. It
    // stays usable only while the history keeps the step; trimming or ClearUndo ends that. Pushing
    // records the step and does not carry out the operation.
    T* p = Step.get();
    D.AddUndo(std::move(Step));
    return p;
}

const TStepCase StepCases[] = {
    {"FlipH",
     [](TFrameList& D) {
         auto s = std::make_unique<TFlipHUndo>(&D);
         // The layer has an alpha plane in effect, so the step is told to flip it with the
         // colours, as the hand-made operation below does with its true argument.
         s->WithAlpha = Layer(D, 0, 1).HasAlpha();
         s->SetLayer(Layer(D, 0, 1));
         return Push(D, std::move(s));
     },
     [](TFrameList& D, TCustomUndo&) { Layer(D, 0, 1).FlipHorizontal(true); }},
    {"FlipV",
     [](TFrameList& D) {
         auto s = std::make_unique<TFlipVUndo>(&D);
         s->WithAlpha = Layer(D, 0, 1).HasAlpha();
         s->SetLayer(Layer(D, 0, 1));
         return Push(D, std::move(s));
     },
     [](TFrameList& D, TCustomUndo&) { Layer(D, 0, 1).FlipVertical(true); }},
    {"Negative", [](TFrameList& D) { return Push(D, std::make_unique<TNegaUndo>(&D, Layer(D, 2, 0))); },
     [](TFrameList& D, TCustomUndo&) { Layer(D, 2, 0).Negate(false, false, NoPixelValue); }},
    {"Scroll", [](TFrameList& D) { return Push(D, std::make_unique<TScrollUndo>(&D, Layer(D, 0, 1), 2, -1)); },
     [](TFrameList& D, TCustomUndo&) { ScrollWithAlpha(Layer(D, 0, 1), 2, -1); }},
    {"FlipHAllVisible", [](TFrameList& D) { return Push(D, std::make_unique<TFlipHAllUndo>(&D, false)); },
     [](TFrameList& D, TCustomUndo&) {
         // The step was made with false, for visible layers only, so the loop leaves out the
         // hidden ink layer of frame 1. The vertical case below passes true and takes hidden
         // layers as well.
         for (int f = 0; f < 3; ++f)
             for (int l = 0; l < 2; ++l)
                 if (Layer(D, f, l).Visible)
                     Layer(D, f, l).FlipHorizontal(Layer(D, f, l).HasAlpha());
     }},
    {"FlipVAll", [](TFrameList& D) { return Push(D, std::make_unique<TFlipVAllUndo>(&D, true)); },
     [](TFrameList& D, TCustomUndo&) {
         for (int f = 0; f < 3; ++f)
             for (int l = 0; l < 2; ++l)
                 Layer(D, f, l).FlipVertical(Layer(D, f, l).HasAlpha());
     }},
    {"ScrollAllVisible", [](TFrameList& D) { return Push(D, std::make_unique<TScrollAllUndo>(&D, -1, 3, false)); },
     [](TFrameList& D, TCustomUndo&) {
         // Three rows down on a layer five rows high wraps the bottom three rows to the top, and
         // one column left wraps the first column to the right edge. Hidden layers stay as they
         // are.
         for (int f = 0; f < 3; ++f)
             for (int l = 0; l < 2; ++l)
                 if (Layer(D, f, l).Visible)
                     ScrollWithAlpha(Layer(D, f, l), -1, 3);
     }},
    {"Palette",
     [](TFrameList& D) { return Push(D, std::make_unique<TPaletteUndo>(&D, *D.GetFrame(1), "Palette")); },
     [](TFrameList& D, TCustomUndo&) {
         // Only frame 1 is edited. With a shared palette the change is then copied to the other
         // frames, so undo has three palettes to put back instead of one.
         PutTestPalette(*D.GetFrame(1));
         if (D.SyncPal)
             D.CopyPaletteToAll(1);
     },
     true},
    {"PaletteColor",
     [](TFrameList& D) {
         // A TColor has red in its low byte, so 0x123456 is red 0x56, green 0x34 and blue 0x12,
         // the reverse of the byte order in TRGBQuad.
         return Push(D, std::make_unique<TPaletteColorUndo>(&D, *D.GetFrame(1), 1, TColor(0x123456)));
     },
     [](TFrameList& D, TCustomUndo&) {
         D.GetFrame(1)->Layers->SetPaletteColor(1, 0x123456);
         if (D.SyncPal)
             D.CopyPaletteToAll(1);
     },
     true},
    {"PaletteCopy",
     [](TFrameList& D) {
         return Push(D, std::make_unique<TPaletteCopyUndo>(&D, *D.GetFrame(2), 1, TRGBQuad{1, 2, 3, 0}));
     },
     [](TFrameList& D, TCustomUndo&) {
         TDIBSurface& base = *D.GetFrame(2)->Layers->Base->Surface;
         base.ColorTable[1] = TRGBQuad{1, 2, 3, 0};
         base.ApplyColorTable();
         D.GetFrame(2)->Layers->SyncLayerPalettes();
         if (D.SyncPal)
             D.CopyPaletteToAll(2);
     },
     true},
    {"SwapPixelsAllFrames",
     [](TFrameList& D) {
         // Gives one layer the transparent colour 0, so the step has to move transparent colours
         // along with the pixels. This happens in Make and is therefore part of the state undo
         // returns to.
         Layer(D, 0, 0).SetTransColor(0);
         // The highest index of the depth: 1, 15 or 255. At 1 bit the swap exchanges the only two
         // entries there are.
         const int top = (1 << D.GetBpp()) - 1;
         return Push(D, std::make_unique<TSwapPixelAllUndo>(&D, *D.GetFrame(0), true, 0, top, D.SyncPal));
     },
     [](TFrameList& D, TCustomUndo&) {
         const uint32_t top = (1u << D.GetBpp()) - 1;
         TColorTable& t = D.GetFrame(0)->Layers->Base->Surface->ColorTable;
         // Entries and pixel indexes are exchanged together, so the picture looks the same while
         // the stored values differ. Swapping just one of the two would change the colours on
         // screen.
         std::swap(t[0], t[top]);
         D.GetFrame(0)->Layers->Base->Surface->ApplyColorTable();
         D.GetFrame(0)->Layers->SyncLayerPalettes();
         if (D.SyncPal)
             D.CopyPaletteToAll(0);
         // With a shared palette the pixels of all three frames must follow the exchanged entries.
         // With separate palettes the other frames keep their own tables, and so their pixels too.
         for (int f = 0; f < (D.SyncPal ? 3 : 1); ++f)
             for (int l = 0; l < 2; ++l) {
                 TCustomLayer& layer = Layer(D, f, l);
                 if (layer.GetTransColor() == 0)
                     layer.SetTransColor(top);
                 SwapPaletteIndices(*layer.GetSurface(), 0, int(top));
             }
     },
     true},
    {"MoveSelection",
     [](TFrameList& D) { return Push(D, std::make_unique<TMoveUndo>(&D, Layer(D, 0, 1), TRect{0, 0, 2, 2})); },
     [](TFrameList& D, TCustomUndo& S) {
         Surf(D, 0, 1).FillRect(TRect{0, 0, 2, 2}, 0);
         // The target spans columns 3 to 8 on a layer six pixels wide, so it hangs over the right
         // edge. The step learns of it before the drawing, while the pixels there are still the
         // old ones that undo must bring back.
         static_cast<TMoveUndo&>(S).SetTarget(TRect{3, 2, 9, 4});
         Surf(D, 0, 1).FillRect(TRect{3, 2, 5, 4}, 1);
     }},
    {"MoveSelectionAllLayers",
     [](TFrameList& D) { return Push(D, std::make_unique<TMoveAllUndo>(&D, *D.GetFrame(0), TRect{1, 1, 3, 4})); },
     [](TFrameList& D, TCustomUndo& S) {
         for (int l = 0; l < 2; ++l)
             Surf(D, 0, l).FillRect(TRect{1, 1, 3, 4}, 0);
         // One target serves both layers, and again it is set after the source is cleared and
         // before anything is drawn at the new place.
         static_cast<TMoveAllUndo&>(S).SetTarget(TRect{4, 0, 6, 3});
         for (int l = 0; l < 2; ++l)
             Surf(D, 0, l).FillRect(TRect{4, 0, 6, 3}, 1);
     }},
    {"DocumentProperties",
     [](TFrameList& D) {
         // Sharing is passed on unchanged, so only the background colour and the fill flag differ
         // and the palettes have nothing to reconcile. That must hold at each depth, shared or
         // not.
         return Push(D, std::make_unique<TPropertyUndo>(&D, D.SyncPal, PaletteModeMerge, 0, TColor(0x00FF00),
                                                        !D.NotFillBG));
     },
     nullptr, true},
    {"DocumentPropertiesMapToFrame",
     [](TFrameList& D) {
         // Sharing is switched off here whatever the parameters say, so the step always goes from
         // separate palettes to a shared one and undo has three different palettes to restore.
         D.SyncPal = false;
         return Push(D, std::make_unique<TPropertyUndo>(&D, true, PaletteModeMap, 2, D.BGColor, D.NotFillBG));
     },
     nullptr},
    {"DocumentPropertiesTakePalette",
     [](TFrameList& D) {
         D.SyncPal = false;
         return Push(D, std::make_unique<TPropertyUndo>(&D, true, PaletteModeTake, 1, D.BGColor, D.NotFillBG));
     },
     nullptr},
    {"FrameAdd",
     [](TFrameList& D) { return Push(D, std::make_unique<TFrameAddUndo>(&D, 1, "New", 3, 250, 1)); },
     [](TFrameList& D, TCustomUndo&) {
         TFrame& f = *D.InsertFrame(1, true);
         f.Name = "New";
         f.TransColor = 3;
         f.Delay = 250;
         f.Disposal = 1;
     }},
    {"FrameDuplicate",
     [](TFrameList& D) { return Push(D, std::make_unique<TFrameDupliUndo>(&D, 1, 2, "Copy", -1, 40, 3)); },
     [](TFrameList& D, TCustomUndo&) {
         // The reference is taken before the insertion: putting a frame in at index 1 pushes the
         // source from index 2 to 3, and a lookup by 2 afterwards would find the old frame 1.
         TFrame& source = *D.GetFrame(2);
         TFrame& f = *D.InsertFrame(1, false);
         f.Assign(source);
         f.Name = "Copy";
         f.TransColor = -1;
         f.Delay = 40;
         f.Disposal = 3;
     }},
    {"FrameMove",
     [](TFrameList& D) {
         auto s = std::make_unique<TFrameMoveUndo>(&D, 0);
         // Frames 1 and 2 move in front of target 0, which turns the order 0, 1, 2 into 1, 2, 0.
         // The step's own Redo does the work, so Operate is null.
         s->Moved = {1, 2};
         return Push(D, std::move(s));
     },
     nullptr},
    {"FrameReverse", [](TFrameList& D) { return Push(D, std::make_unique<TFrameReverseUndo>(&D, 0, 2)); },
     [](TFrameList& D, TCustomUndo&) { std::swap(D.Items[0], D.Items[2]); }},
    {"FrameProperties",
     [](TFrameList& D) {
         // The mask 15 has four bits set, and the operation below changes four properties: name,
         // transparent colour, disposal and delay.
         auto s = std::make_unique<TFramePropUndo>(&D, 15, DelayAdd);
         s->AddFrame(0);
         s->AddFrame(2);
         s->Name = "Renamed";
         s->TransColor = 1;
         s->Disposal = 0;
         // The fraction is dropped when adding, so 5.75 counts as 5: frame 0 goes from 100 to 105
         // and frame 2 from 102 to 107. Frame 1 is not listed and keeps its values.
         s->DelayValue = 5.75;
         return Push(D, std::move(s));
     },
     [](TFrameList& D, TCustomUndo&) {
         for (int f : {0, 2}) {
             TFrame& fr = *D.GetFrame(f);
             fr.Name = "Renamed";
             fr.TransColor = 1;
             fr.Disposal = 0;
             fr.Delay += 5;
         }
     }},
    {"LayerAdd",
     [](TFrameList& D) {
         auto s = std::make_unique<TLayerAddUndo>(&D, *D.GetFrame(1), "Added", 1, 200, false);
         // The step fills the new layer with index 1, which the hand-made operation matches by
         // filling the full 6 x 5 area.
         s->FillValue = 1;
         return Push(D, std::move(s));
     },
     [](TFrameList& D, TCustomUndo&) {
         TFastLayerList& s = *D.GetFrame(1)->Layers;
         TCustomLayer& l = *s.GetLayer(s.AddLayer(true, true));
         l.GetSurface()->FillRect(TRect{0, 0, 6, 5}, 1);
         l.Name = "Added";
         l.SetTransColor(1);
         l.SetAlpha(200);
     }},
    {"LayerMove", [](TFrameList& D) { return Push(D, std::make_unique<TLayerMoveUndo>(&D, *D.GetFrame(2), 1, 0)); },
     [](TFrameList& D, TCustomUndo&) { D.GetFrame(2)->Layers->MoveLayer(1, 0); }},
    {"LayerDuplicate",
     [](TFrameList& D) {
         return Push(D, std::make_unique<TLayerDupliUndo>(&D, *D.GetFrame(0), 1, "Ink copy", -1, 77));
     },
     [](TFrameList& D, TCustomUndo&) {
         TFastLayerList& s = *D.GetFrame(0)->Layers;
         TCustomLayer& l = *s.GetLayer(s.AddLayer(true, false));
         // The new layer was appended above the others, so index 1 still means the source layer
         // after the addition.
         l.Assign(*s.GetLayer(1));
         l.Name = "Ink copy";
         l.SetTransColor(-1);
         l.SetAlpha(77);
     }},
    {"LayerToFrame",
     [](TFrameList& D) { return Push(D, std::make_unique<TLayerToFrameUndo>(&D, Layer(D, 0, 1), 2)); },
     [](TFrameList& D, TCustomUndo&) {
         TFastLayerList& s = *D.GetFrame(2)->Layers;
         s.GetLayer(s.AddLayer(true, false))->Assign(Layer(D, 0, 1));
     }},
    {"LayerAddMulti",
     [](TFrameList& D) {
         return Push(D, std::make_unique<TLayerAddMultiUndo>(&D, TDynamicFrameLayerIndex{{0, 1}, {2, 0}}, "M", -1,
                                                             90, false));
     },
     [](TFrameList& D, TCustomUndo&) {
         // The pairs are frame and index, and the index is where the new layer ends up: above
         // "Back" in frame 0, at the very bottom in frame 2.
         for (auto [f, i] : {std::pair{0, 1}, std::pair{2, 0}}) {
             TFastLayerList& s = *D.GetFrame(f)->Layers;
             TCustomLayer& l = *s.GetLayer(s.InsertLayer(i, true, true));
             l.Name = "M";
             l.SetTransColor(-1);
             l.SetAlpha(90);
         }
     }},
    {"LayerMoveMultiUp",
     [](TFrameList& D) {
         // The last argument 1 moves each listed layer up by one place, so index 0 becomes 1 in
         // frames 0 and 2, and frame 1 is left alone.
         return Push(D, std::make_unique<TLayerMoveMultiUndo>(&D, TDynamicFrameLayerIndex{{0, 0}, {2, 0}}, 1));
     },
     [](TFrameList& D, TCustomUndo&) {
         D.GetFrame(0)->Layers->MoveLayer(0, 1);
         D.GetFrame(2)->Layers->MoveLayer(0, 1);
     }},
    {"LayerDuplicateMulti",
     [](TFrameList& D) {
         // Without a "Back" in frame 2 the name search has nothing to find there, so one case
         // covers both the copy by name and the fallback to the index.
         Layer(D, 2, 0).Name = "Other";
         return Push(D, std::make_unique<TLayerDupliMultiUndo>(&D, TDynamicFrameLayerIndex{{1, 0}, {2, 2}}, 0,
                                                               "Back", "Back 2", 2, 255));
     },
     [](TFrameList& D, TCustomUndo&) {
         // Frame 1 copies its "Back" (index 0, which the insertion below it pushes to 1);
         // frame 2 has no "Back" and copies the layer at index 0.
         for (auto [f, i] : {std::pair{1, 0}, std::pair{2, 2}}) {
             TFastLayerList& s = *D.GetFrame(f)->Layers;
             // Fetched before InsertLayer, because in frame 1 the insertion at 0 moves this layer
             // to index 1. The reference keeps pointing to the same layer.
             TCustomLayer& source = *s.GetLayer(0);
             TCustomLayer& l = *s.GetLayer(s.InsertLayer(i, true, false));
             l.Assign(source);
             l.Name = "Back 2";
             l.SetTransColor(2);
             l.SetAlpha(255);
         }
     }},
    {"LayerProperties",
     [](TFrameList& D) {
         // The mask 63 has six bits set, one for each of the six properties in New. The two layers
         // start out differently, one with alpha in effect and one without, so undo needs each
         // layer's own old values.
         auto s = TLayerPropUndo::CreateMulti(&D, 63);
         s->AddLayer(Layer(D, 0, 1));
         s->AddLayer(Layer(D, 1, 0));
         s->New = TLayerPropUndo::TValues{false, 1, 128, false, "Props", LockTransparent};
         return Push(D, std::move(s));
     },
     [](TFrameList& D, TCustomUndo&) {
         for (auto [f, i] : {std::pair{0, 1}, std::pair{1, 0}}) {
             TCustomLayer& l = Layer(D, f, i);
             l.SetVisible(false);
             l.SetTransColor(1);
             l.SetAlphaOn(false);
             l.SetAlpha(128);
             l.Name = "Props";
             l.SetLock(LockTransparent);
         }
     }},
    {"DrawAll",
     [](TFrameList& D) {
         // AddDrawAllUndo builds and pushes its step itself, so the step has to be fetched back
         // from the history.
         D.AddDrawAllUndo("All", false);
         return D.GetLastUndo();
     },
     [](TFrameList& D, TCustomUndo&) {
         // Changes of unrelated kinds in one go: pixels, a whole frame, the background colour and
         // a layer name. The snapshot has to bring all of them back, the deleted frame included.
         Surf(D, 1, 0).FillRect(TRect{0, 0, 3, 3}, 1);
         D.DeleteFrame(2);
         D.SetBGColor(0x0000FF);
         Layer(D, 0, 1).Name = "Renamed";
     }},
    {"DrawAllResized",
     [](TFrameList& D) {
         // The second argument is true for this case, where the operation changes the size of
         // every layer and not just the contents: 6 x 5 becomes 4 x 7, narrower and taller at
         // once.
         D.AddDrawAllUndo("Resize", true);
         return D.GetLastUndo();
     },
     [](TFrameList& D, TCustomUndo&) { D.SetSize(4, 7, D.GetBpp()); }},
    {"FrameAll", [](TFrameList& D) { return Push(D, std::make_unique<TFrameAllUndo>(&D, "Frames")); },
     [](TFrameList& D, TCustomUndo&) {
         D.MoveFrame(0, 2);
         D.AddFrame(true)->Name = "Extra";
     }},
    {"ReplacePixelsOneFrame",
     [](TFrameList& D) {
         TColorTable t{};
         // All 256 entries are set at each depth. A 1-bit document can use only the first two,
         // which are (40, 0, 255) and (40, 1, 254) in red, green, blue.
         for (int i = 0; i < 256; ++i)
             t[size_t(i)] = TRGBQuad{uint8_t(255 - i), uint8_t(i), 40, 0};
         return Push(D, std::make_unique<TReplacePixelsUndo>(&D, *D.GetFrame(1), t, false, "Replace"));
     },
     nullptr, true},
    {"ReplacePixelsAllFrames",
     [](TFrameList& D) {
         TColorTable t{};
         for (int i = 0; i < 256; ++i)
             t[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
         return Push(D, std::make_unique<TReplacePixelsUndo>(&D, *D.GetFrame(0), t, true, "Replace"));
     },
     nullptr, true},
    {"RemoveUnusedColors",
     [](TFrameList& D) {
         // Leaves two used indexes, 1 and the highest one: 1 and 15 at 4 bits, 1 and 255 at 8. At
         // 1 bit both are index 1, so entry 0 is the unused one and something remains to be
         // removed at every depth.
         for (int f = 0; f < 3; ++f)
             for (int l = 0; l < 2; ++l)
                 Fill(Surf(D, f, l), [&](int, int) { return (1u << D.GetBpp()) - 1; });
         Surf(D, 0, 0).SetPixel(0, 0, 1);
         return Push(D, std::make_unique<TRemoveUnusedColorUndo>(&D, *D.GetFrame(0), TColor(0x102030), D.SyncPal));
     },
     nullptr, true},
    {"UniteDuplicateColors",
     [](TFrameList& D) {
         TFrame& f = *D.GetFrame(0);
         // The ramp has no two equal entries, so a duplicate is made by hand. Taking entries 0 and
         // 1 makes the case work at 1 bit as well, where there are no others.
         f.Layers->Base->Surface->ColorTable[0] = f.Layers->Base->Surface->ColorTable[1];
         f.Layers->Base->Surface->ApplyColorTable();
         f.Layers->SyncLayerPalettes();
         return Push(D,
                     std::make_unique<TUniteDuplicateColorUndo>(&D, *D.GetFrame(0), TColor(0x0000FF), D.SyncPal));
     },
     nullptr, true},
    {"DocumentPropertiesMergePalettes",
     [](TFrameList& D) {
         D.SyncPal = false;
         // Each frame uses only indexes 0 to 3, so the three palettes contribute at most 12
         // colours and the merge fits into 256 entries.
         for (int f = 0; f < 3; ++f)
             for (int l = 0; l < 2; ++l)
                 Fill(Surf(D, f, l), [&](int x, int y) { return uint32_t((x + y + f) % 4); });
         return Push(D, std::make_unique<TPropertyUndo>(&D, true, PaletteModeMerge, 0, D.BGColor, D.NotFillBG));
     },
     nullptr},
    {"FrameDelete",
     [](TFrameList& D) { return Push(D, std::make_unique<TFrameDelUndo>(&D, std::vector<int32_t>{0, 2})); },
     [](TFrameList& D, TCustomUndo&) {
         // The higher index goes first. Deleting frame 0 first would move frame 2 to index 1, and
         // the second call would then ask for a frame that is not there.
         D.DeleteFrame(2);
         D.DeleteFrame(0);
     }},
    {"LayerDelete",
     [](TFrameList& D) { return Push(D, CreateLayerDelUndo(&D, Layer(D, 0, 0))); },
     [](TFrameList& D, TCustomUndo&) { D.GetFrame(0)->Layers->DeleteLayer(0); }},
    {"LayerDeleteMulti",
     [](TFrameList& D) {
         return Push(D, std::make_unique<TLayerDelMultiUndo>(&D, TDynamicFrameLayerIndex{{0, 1}, {1, 0}, {2, 1}}));
     },
     [](TFrameList& D, TCustomUndo&) {
         D.GetFrame(2)->Layers->DeleteLayer(1);
         D.GetFrame(1)->Layers->DeleteLayer(0);
         D.GetFrame(0)->Layers->DeleteLayer(1);
     }},
    {"CombineLayers",
     [](TFrameList& D) {
         auto s = std::make_unique<TLayerCombineUndo>(&D, false);
         for (int f : {0, 2}) {
             TCombineLayerData& d = s->AddFrame(f);
             d.Index = 0;
             d.Indexes = {0, 1};
         }
         // Comes after the indexes are filled in, since it works from them, and before any layer
         // changes, since it keeps the layers as they are now.
         s->SaveCombinedLayers();
         return Push(D, std::move(s));
     },
     nullptr},
    {"CombineLayersDownWithAlpha",
     [](TFrameList& D) {
         TFastLayerList& s1 = *D.GetFrame(1)->Layers;
         s1.AddLayer(true, false);
         Fill(*s1.GetLayer(2)->GetSurface(), [](int x, int y) { return uint32_t((x * y) & 1); });
         // The ink layer of frame 1 starts out hidden, and a combination takes in what is visible,
         // so it is shown first to make both layers count.
         s1.GetLayer(1)->SetVisible(true);
         auto s = std::make_unique<TLayerCombineDownUndo>(&D, true);
         TCombineLayerData& d = s->AddFrame(1);
         // Here Index names the upper layer of the pair, 2, whereas the plain combination above
         // gives the lowest index of its list.
         d.Index = 2;
         d.Indexes = {1, 2};
         s->SaveCombinedLayers();
         return Push(D, std::move(s));
     },
     nullptr},
    {"ToggleVisibility",
     [](TFrameList& D) { return Push(D, std::make_unique<TLayerToggleVisibleUndo>(&D)); },
     [](TFrameList& D, TCustomUndo&) {
         for (int f = 0; f < 3; ++f)
             for (int l = 0; l < 2; ++l)
                 Layer(D, f, l).SetVisible(!Layer(D, f, l).Visible);
     }},
    {"ToggleVisibilitySameName",
     [](TFrameList& D) {
         // The step sets every layer of the name to one state, so it is its own inverse only
         // while they all share one.
         Layer(D, 1, 1).SetVisible(true);
         return Push(D, CreateUndoForLayer<TLayerToggleVisibleSameNameUndo>(&D, Layer(D, 0, 1)));
     },
     [](TFrameList& D, TCustomUndo&) {
         for (int f = 0; f < 3; ++f)
             Layer(D, f, 1).SetVisible(false);
     }},
};

struct TStepParam {
    // Points into StepCases and owns nothing. The table has static storage, so the pointer holds
    // for as long as the tests run.
    const TStepCase* Case;
    int Bpp;
    bool SyncPal;
};

std::vector<TStepParam> StepParams()
{
    // A palette case gives six parameters, three depths times shared or separate, and any other
    // case gives one, at 8 bits with separate palettes.
    std::vector<TStepParam> v;
    for (const TStepCase& c : StepCases) {
        if (c.Palette)
            for (int bpp : {1, 4, 8})
                for (bool sync : {false, true})
                    v.push_back({&c, bpp, sync});
        else
            v.push_back({&c, 8, false});
    }
    return v;
}

struct StepTable : ::testing::TestWithParam<TStepParam> {};

}  // namespace

TEST_P(StepTable, UndoRestoresTheStateBeforeAndRedoTheStateAfter)
{
    const TStepParam p = GetParam();
    TFrameList doc;
    MakeDoc(doc, p.Bpp, p.SyncPal);
    // The middle frame is made active, so steps that insert, delete or move frames in front of it
    // have an active index to keep right.
    doc.SetActiveIndex(1);
    TCustomUndo* step = p.Case->Make(doc);
    // The dump is readable when a comparison fails; the native bytes also cover what the document
    // stores beyond it. The bytes are compared with EXPECT_TRUE so that a failure does not print
    // binary data.
    const std::string before = Dump(doc), nativeBefore = kvtest::NativeBytes(doc);
    const int activeBefore = doc.GetActiveIndex();
    if (p.Case->Operate)
        p.Case->Operate(doc, *step);
    else
        step->Redo();
    const std::string after = Dump(doc), nativeAfter = kvtest::NativeBytes(doc);
    const int activeAfter = doc.GetActiveIndex();
    // A case whose operation did nothing would pass every check below without testing anything, so
    // the test stops here.
    ASSERT_NE(before, after) << "the operation changed nothing";
    TUndoChanges changes = 0;
    doc.Undo(changes);
    EXPECT_EQ(Dump(doc), before);
    EXPECT_TRUE(kvtest::NativeBytes(doc) == nativeBefore);
    EXPECT_EQ(doc.GetActiveIndex(), activeBefore);
    // Undo reports through this argument what changed, and that must be the same set the step
    // itself declares.
    EXPECT_EQ(changes, step->GetChanges());
    doc.Redo(changes);
    EXPECT_EQ(Dump(doc), after);
    EXPECT_TRUE(kvtest::NativeBytes(doc) == nativeAfter);
    EXPECT_EQ(doc.GetActiveIndex(), activeAfter);
    // A second undo after the redo checks that running the step forwards left it fit to run
    // backwards again, which matters for steps that exchange their saved state with the document.
    doc.Undo(changes);
    EXPECT_EQ(Dump(doc), before);
    EXPECT_TRUE(kvtest::NativeBytes(doc) == nativeBefore);
    EXPECT_EQ(doc.UndoPosition, 0);
    doc.ClearUndo();
    // The counter covers the whole work folder, so clearing the history must remove whatever
    // temporary files the step wrote.
    EXPECT_EQ(CountUndoFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, StepTable, ::testing::ValuesIn(StepParams()),
                         [](const ::testing::TestParamInfo<TStepParam>& I) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once, so Name in the table must be plain and
                             // unique. The palette case at 4 bits with sharing becomes
                             // Palette_4_shared.
                             return std::string(I.param.Case->Name) + "_" + std::to_string(I.param.Bpp) +
                                    (I.param.SyncPal ? "_shared" : "_separate");
                         });

// ---- Frame steps ----------------------------------------------------------------------------

namespace {

// Five 1-bit frames named 0..4.
void MakeFiveFrames(TFrameList& D)
{
    D.AddFrame(false)->Layers->SetSize(2, 2, 1);
    for (int i = 1; i < 5; ++i)
        D.AddFrame(false);
    // One digit per frame lets Order describe the whole sequence in a short string such as
    // "23014".
    for (int i = 0; i < 5; ++i)
        D.GetFrame(i)->Name = std::to_string(i);
}

std::string Order(TFrameList& D)
{
    std::string s;
    for (int i = 0; i < D.GetCount(); ++i)
        s += D.GetFrame(i)->Name;
    return s;
}

}  // namespace

TEST(FrameSteps, MovingFramesKeepsTheirOrderBesideTheTargetAndUndoPutsThemBack)
{
    // Moved frames keep their own order. When all of them lie before the target they land after
    // it: target 3 with 0 and 1 gives 2, 3, 0, 1, 4. When all lie behind it they land before it:
    // target 1 with 3 and 4 gives 0, 3, 4, 1, 2.
    struct {
        int Target;
        std::vector<int32_t> Moved;
        const char* After;
    } cases[] = {{3, {0, 1}, "23014"}, {1, {3, 4}, "03412"}, {4, {0, 2}, "13402"}, {0, {2}, "20134"},
                 // Moved frames on both sides of the target go before it.
                 {2, {0, 3}, "10324"}, {2, {0, 1, 3, 4}, "01342"}, {1, {0, 2, 4}, "02413"}};
    for (const auto& c : cases) {
        TFrameList doc;
        MakeFiveFrames(doc);
        auto s = std::make_unique<TFrameMoveUndo>(&doc, c.Target);
        s->Moved = c.Moved;
        TFrameMoveUndo* step = Push(doc, std::move(s));
        step->Redo();
        EXPECT_EQ(Order(doc), c.After) << "target " << c.Target;
        TUndoChanges ch = 0;
        doc.Undo(ch);
        EXPECT_EQ(Order(doc), "01234") << "target " << c.Target;
        doc.Redo(ch);
        EXPECT_EQ(Order(doc), c.After) << "target " << c.Target;
    }
}

TEST(FrameSteps, ReversingExchangesThePairsOfTheRange)
{
    TFrameList doc;
    MakeFiveFrames(doc);
    // Both ends of the range belong to it: 1 changes places with 4 and 2 with 3, while frame 0
    // stays.
    Push(doc, std::make_unique<TFrameReverseUndo>(&doc, 1, 4))->Redo();
    EXPECT_EQ(Order(doc), "04321");
    // A range of a single frame has no pair to exchange. It still counts as a step in the history,
    // which is why two undos follow.
    Push(doc, std::make_unique<TFrameReverseUndo>(&doc, 2, 2))->Redo();
    EXPECT_EQ(Order(doc), "04321");
    TUndoChanges ch = 0;
    doc.Undo(ch);
    doc.Undo(ch);
    EXPECT_EQ(Order(doc), "01234");
}

TEST(FrameSteps, DelayModesMultiplyAddOrSet)
{
    // The frames start at 100 and 33. Multiplying rounds a half to the even number: 33 * 1.5 =
    // 49.5 gives 50 and 33 * 0.5 = 16.5 gives 16. Adding and setting drop the fraction, so 2.9
    // adds 2 and 7.9 sets 7. The ceiling 655350 is 65535 * 10, as GIF keeps delays in 16 bits as
    // hundredths of a second. Negative results and not-a-number become 0.
    struct {
        int Mode;
        double Value;
        int32_t First, Second;
    } cases[] = {{DelayMultiply, 1.5, 150, 50}, {DelayMultiply, 0.5, 50, 16}, {DelayAdd, 2.9, 102, 35},
                 {DelaySet, 7.9, 7, 7},         {DelayAdd, -500, 0, 0},
                 // Kept within what a GIF stores, never wrapped nor overflowing.
                 {DelayMultiply, 1e30, 655350, 655350}, {DelayMultiply, 10000, 655350, 330000},
                 {DelaySet, 1e9, 655350, 655350},      {DelaySet, 655350.9, 655350, 655350},
                 {DelayAdd, 1e12, 655350, 655350},     {DelayAdd, 655250, 655350, 655283},
                 {DelayMultiply, -3, 0, 0},            {DelayMultiply, std::numeric_limits<double>::quiet_NaN(), 0, 0},
                 {DelaySet, -std::numeric_limits<double>::infinity(), 0, 0}};
    for (const auto& c : cases) {
        TFrameList doc;
        MakeFiveFrames(doc);
        doc.GetFrame(0)->Delay = 100;
        doc.GetFrame(3)->Delay = 33;
        auto s = std::make_unique<TFramePropUndo>(&doc, FramePropDelay, c.Mode);
        s->AddFrame(0);
        s->AddFrame(3);
        s->DelayValue = c.Value;
        // The mask names only the delay, so this value must not reach the frames even though the
        // step carries it.
        s->Name = "ignored";
        TFramePropUndo* step = Push(doc, std::move(s));
        step->Redo();
        EXPECT_EQ(doc.GetFrame(0)->Delay, c.First) << c.Mode << " " << c.Value;
        EXPECT_EQ(doc.GetFrame(3)->Delay, c.Second) << c.Mode << " " << c.Value;
        EXPECT_EQ(doc.GetFrame(0)->Name, "0");
        TUndoChanges ch = 0;
        doc.Undo(ch);
        EXPECT_EQ(doc.GetFrame(0)->Delay, 100);
        EXPECT_EQ(doc.GetFrame(3)->Delay, 33);
    }
}

TEST(FrameSteps, DuplicatingFromAFrameAboveTheNewIndexCopiesThatFrame)
{
    TFrameList doc;
    MakeFiveFrames(doc);
    // Sets one pixel to 1 and another to 0, so a copy filled with a single value cannot match
    // both, whichever value it is.
    doc.GetFrame(3)->Layers->GetRealLayer(0)->GetSurface()->SetPixel(1, 1, 1);
    doc.GetFrame(3)->Layers->GetRealLayer(0)->GetSurface()->SetPixel(0, 0, 0);
    // The source index 3 counts from before the insertion. Once the new frame stands at 0 the
    // source is at 4, and a step that read index 3 only then would copy frame "2".
    Push(doc, std::make_unique<TFrameDupliUndo>(&doc, 0, 3, "dup", -1, 10, 0))->Redo();
    EXPECT_EQ(Order(doc), "dup01234");
    TDIBSurface& s = *doc.GetFrame(0)->Layers->GetRealLayer(0)->GetSurface();
    EXPECT_EQ(s.GetPixel(1, 1), 1u);
    EXPECT_EQ(s.GetPixel(0, 0), 0u);
}

// ---- Pixel steps ------------------------------------------------------------------------------

// With lock 2 the negative keeps the transparent pixels; a pixel the negative turned into the
// transparent colour (black on a white key) is negated back by the undo all the same.
TEST(PixelSteps, UndoingANegativeUnderLockTwoGivesEveryPixelBack)
{
    for (int depth : {8, 24}) {
        SCOPED_TRACE(depth);
        TFrameList doc;
        TFastLayerList& stack = *doc.AddFrame(false)->Layers;
        stack.SetSize(4, 3, depth);
        GreyRamp(*stack.Base->Surface);
        TCustomLayer& l = *stack.GetRealLayer(0);
        TDIBSurface& s = *l.GetSurface();
        GreyRamp(s);
        // The key is white in both depths: index 255 of the grey ramp at 8 bits and the colour
        // value itself at 24.
        const uint32_t white = depth == 8 ? 255 : 0xFFFFFF, black = 0;
        // The first column holds the key colour, which the negative must leave alone; the other
        // pixels are a pattern.
        Fill(s, [&](int x, int y) { return x == 0 ? white : Val(depth, x, y); });
        s.SetPixel(1, 1, black);
        l.SetTransColor(white);
        l.Lock = LockTransparent;
        const std::vector<uint32_t> before = Pixels(s);
        Push(doc, std::make_unique<TNegaUndo>(&doc, l));
        l.Negate(true, l.HasAlpha(), l.GetTransColor());
        const std::vector<uint32_t> after = Pixels(s);
        // Both pixels are white now, this one because it was negated from black and (0, 2) because
        // it was skipped. Negating again under the same rule would skip both and leave this one
        // white, so the step has to know which is which.
        EXPECT_EQ(s.GetPixel(1, 1), white);
        EXPECT_EQ(s.GetPixel(0, 2), white);
        TUndoChanges ch = 0;
        doc.Undo(ch);
        EXPECT_EQ(Pixels(s), before);
        doc.Redo(ch);
        EXPECT_EQ(Pixels(s), after);
        doc.Undo(ch);
        EXPECT_EQ(Pixels(s), before);
    }
}

// ---- Palette steps ----------------------------------------------------------------------------

TEST(PaletteSteps, SwappingPixelsExchangesValuesAndTransparentColours)
{
    TFrameList doc;
    MakeDoc(doc, 8, false);
    TDIBSurface& s = Surf(doc, 1, 0);
    // Pixels with both exchanged values and one bystander, 5, which must come through unchanged.
    s.SetPixel(0, 0, 3);
    s.SetPixel(1, 0, 7);
    s.SetPixel(2, 0, 5);
    Layer(doc, 1, 0).SetTransColor(7);
    // The layer's transparent colour is 7 and the frame's is 3, so the exchange is checked in both
    // directions and in both places that hold a transparent colour.
    doc.GetFrame(1)->TransColor = 3;
    Surf(doc, 2, 0).SetPixel(0, 0, 3);
    // Copies by value, taken before the step rewrites the table they come from.
    const TRGBQuad e3 = doc.GetFrame(1)->Layers->Base->Surface->ColorTable[3];
    const TRGBQuad e7 = doc.GetFrame(1)->Layers->Base->Surface->ColorTable[7];
    Push(doc, std::make_unique<TSwapPixelAllUndo>(&doc, *doc.GetFrame(1), true, 3, 7, false))->Redo();
    EXPECT_EQ(s.GetPixel(0, 0), 7u);
    EXPECT_EQ(s.GetPixel(1, 0), 3u);
    EXPECT_EQ(s.GetPixel(2, 0), 5u);
    EXPECT_EQ(Layer(doc, 1, 0).GetTransColor(), 3);
    EXPECT_EQ(doc.GetFrame(1)->TransColor, 7);
    EXPECT_EQ(s.ColorTable[3].rgbRed, e7.rgbRed);
    EXPECT_EQ(s.ColorTable[7].rgbGreen, e3.rgbGreen);
    // Only the step's frame without AllFrames.
    EXPECT_EQ(Surf(doc, 2, 0).GetPixel(0, 0), 3u);
}

namespace {

// Two 8-bit frames of 15 x 10 pixels; frame 0's entries are reds, frame 1's greens, and
// the pixels of frame F use the indexes First[F] .. First[F] + Count - 1.
void MakeMergeDoc(TFrameList& D, int Count, const int First[2])
{
    D.SyncPal = false;
    D.AddFrame(false)->Layers->SetSize(15, 10, 8);
    D.AddFrame(false);
    for (int f = 0; f < 2; ++f) {
        TFrame& fr = *D.GetFrame(f);
        TDIBSurface& base = *fr.Layers->Base->Surface;
        for (int i = 0; i < 256; ++i)
            base.ColorTable[size_t(i)] = f == 0 ? TRGBQuad{0, 0, uint8_t(i), 0} : TRGBQuad{0, uint8_t(i), 0, 0};
        base.ApplyColorTable();
        fr.Layers->SyncLayerPalettes();
        TDIBSurface& s = *fr.Layers->GetRealLayer(0)->GetSurface();
        // There are 150 pixels, so with Count 150 each index occurs exactly once and with Count 10
        // each occurs 15 times. Every index in the range is really used.
        Fill(s, [&](int x, int y) { return uint32_t(First[f] + (y * 15 + x) % Count); });
        fr.Layers->UpdateComposite();
    }
}

TRGBQuad ColorAt(TFrameList& D, int F, int L, int X, int Y)
{
    TDIBSurface& s = Surf(D, F, L);
    // Looks up the colour behind a pixel. Merging renumbers the pixels, so their raw indexes say
    // nothing about whether the picture was kept.
    return D.GetFrame(F)->Layers->Base->Surface->ColorTable[s.GetPixel(X, Y)];
}

}  // namespace

TEST(PropertySteps, MergingTooManyColoursFailsAndLeavesTheDocumentAndHistoryAsTheyWere)
{
    TFrameList doc;
    const int first[2] = {0, 1};
    MakeMergeDoc(doc, 150, first);  // 150 reds with black and 150 greens without: 300 colours
    const std::string before = Dump(doc);
    try {
        // Called in place of Push and Redo, since this path has to leave no step in the history
        // when the change cannot be made.
        PushPropertyUndo(doc,
                         std::make_unique<TPropertyUndo>(&doc, true, PaletteModeMerge, 0, doc.BGColor, doc.NotFillBG));
        FAIL() << "no exception";
    } catch (const EInvalidGraphicOperation& E) {
        EXPECT_STREQ(E.what(), "Colors are too many!");
    }
    EXPECT_EQ(Dump(doc), before);
    EXPECT_EQ(doc.GetUndoCount(), 0);
    EXPECT_FALSE(doc.SyncPal);
}

TEST(PropertySteps, MergingKeepsTheColoursOfHiddenLayersAndTransparentColours)
{
    TFrameList doc;
    const int first[2] = {0, 0};
    MakeMergeDoc(doc, 10, first);
    // A hidden layer of frame 1 uses a green that no composite shows; its transparent colour
    // is a green no pixel uses.
    TFastLayerList& s1 = *doc.GetFrame(1)->Layers;
    TCustomLayer& hidden = *s1.GetLayer(s1.AddLayer(true, false));
    // The layer is black, a colour that both frames already use, apart from the single pixel set
    // next. Only that green and the transparent colour are new to the merge.
    hidden.GetSurface()->FillRect(TRect{0, 0, 15, 10}, 0);
    hidden.GetSurface()->SetPixel(4, 4, 200);
    hidden.SetTransColor(201);
    hidden.SetVisible(false);
    s1.UpdateComposite();
    Push(doc, std::make_unique<TPropertyUndo>(&doc, true, PaletteModeMerge, 0, doc.BGColor, doc.NotFillBG))->Redo();
    EXPECT_TRUE(doc.SyncPal);
    const TRGBQuad c = ColorAt(doc, 1, 1, 4, 4);
    EXPECT_EQ(std::tuple(c.rgbRed, c.rgbGreen, c.rgbBlue), std::tuple(0, 200, 0));
    const TRGBQuad r = ColorAt(doc, 0, 0, 3, 0);
    EXPECT_EQ(std::tuple(r.rgbRed, r.rgbGreen, r.rgbBlue), std::tuple(3, 0, 0));
    const TRGBQuad g = ColorAt(doc, 1, 0, 3, 0);
    EXPECT_EQ(std::tuple(g.rgbRed, g.rgbGreen, g.rgbBlue), std::tuple(0, 3, 0));
    // The nearest merged colour to (0, 201, 0) is (0, 200, 0).
    const TRGBQuad t = doc.GetFrame(1)->Layers->Base->Surface->ColorTable[size_t(hidden.GetTransColor())];
    EXPECT_EQ(std::tuple(t.rgbRed, t.rgbGreen, t.rgbBlue), std::tuple(0, 200, 0));
}

TEST(PaletteSteps, RemovingUnusedColoursMovesTheUsedOnesToTheFront)
{
    TFrameList doc;
    MakeDoc(doc, 8, true);
    // Only the first column of one layer uses anything but 0: index 5 in odd rows and 9 in even
    // rows. The used set is therefore 0, 5 and 9.
    for (int f = 0; f < 3; ++f)
        for (int l = 0; l < 2; ++l)
            Fill(Surf(doc, f, l), [&](int x, int y) { return uint32_t(f == 0 && l == 0 && x == 0 ? (y % 2 ? 5 : 9) : 0); });
    // This layer has no pixel of value 9, but its transparent colour must still follow the entry,
    // from 9 to 2.
    Layer(doc, 1, 0).SetTransColor(9);
    const TColorTable old = doc.GetFrame(0)->Layers->Base->Surface->ColorTable;
    Push(doc, std::make_unique<TRemoveUnusedColorUndo>(&doc, *doc.GetFrame(0), TColor(0x332211), true))->Redo();
    // Reads frame 2, though the step was given frame 0: with a shared palette the tidied table has
    // to arrive in every frame.
    const TColorTable& t = doc.GetFrame(2)->Layers->Base->Surface->ColorTable;
    auto same = [](const TRGBQuad& A, const TRGBQuad& B) {
        return A.rgbRed == B.rgbRed && A.rgbGreen == B.rgbGreen && A.rgbBlue == B.rgbBlue;
    };
    EXPECT_TRUE(same(t[0], old[0]));
    EXPECT_TRUE(same(t[1], old[5]));
    EXPECT_TRUE(same(t[2], old[9]));
    // The freed entries take the step's fill colour. TColor 0x332211 has red 0x11 in its low byte,
    // which is last in TRGBQuad.
    for (int i = 3; i < 256; ++i)
        EXPECT_TRUE(same(t[size_t(i)], TRGBQuad{0x33, 0x22, 0x11, 0})) << i;
    EXPECT_EQ(Surf(doc, 0, 0).GetPixel(0, 0), 2u);
    EXPECT_EQ(Surf(doc, 0, 0).GetPixel(0, 1), 1u);
    EXPECT_EQ(Surf(doc, 0, 0).GetPixel(1, 1), 0u);
    EXPECT_EQ(Layer(doc, 1, 0).GetTransColor(), 2);
}

// Remove Unused Colors over wide layers at 1, 4 and 8 bits, some using only entries before
// the first unused one (which keep their places), some entries after it, some both, one only
// in the last column of its rows: every pixel of every layer of every frame becomes the rank
// of its index among the used ones, the transparent colours too, and the used colours move to
// the front of every frame's palette in their order.
TEST(PaletteSteps, RemovingUnusedColoursGivesEveryPixelTheRankOfItsIndex)
{
    // In the first case index 12 becomes 10 and 255 becomes 13, because indexes 0 to 9 keep their
    // places. In the second, 0 is unused, so 3, 77 and 128 become 0, 1 and 2. The third has
    // nothing after its first gap, so no pixel changes.
    const struct {
        int Bits;
        std::vector<uint32_t> Front, Later;  // used entries before the first unused one, and after
    } cases[] = {
        {8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {12, 40, 200, 255}},
        {8, {}, {3, 77, 128}},
        {8, {0, 1, 2, 3}, {}},
        {4, {0, 1, 2}, {5, 15}},
        {4, {0}, {14}},
        {1, {}, {1}},
        {1, {0}, {}},
    };
    constexpr int W = 70, H = 9;  // two blocks of 32 and a shorter end on each 8-bit row
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bits << " bits, " << c.Front.size() << " front, " << c.Later.size()
                                        << " later");
        TFrameList doc;
        doc.SyncPal = true;
        doc.AddFrame(false)->Layers->SetSize(W, H, c.Bits);
        doc.AddFrame(false);
        doc.AddFrame(false);
        std::vector<uint32_t> all = c.Front;
        all.insert(all.end(), c.Later.begin(), c.Later.end());
        // An empty list is replaced by the other one, so the remainders below never divide by zero
        // and back() has an element.
        const std::vector<uint32_t>& later = c.Later.empty() ? c.Front : c.Later;
        const std::vector<uint32_t>& front = c.Front.empty() ? c.Later : c.Front;
        // The values of each layer (frame, layer).
        auto valueAt = [&](int F, int L, int X, int Y) -> uint32_t {
            const uint32_t h = uint32_t(X * 7919 + Y * 104729 + F * 31 + L * 17) * 2654435761u >> 7;
            switch (F * 2 + L) {
            case 0: return front[h % front.size()];
            // The expected ranks assume that each listed entry is used somewhere. This layer draws
            // from all of them, at most 14 values over 630 pixels.
            case 1: return all[h % all.size()];
            case 2: return front[0];
            case 3: return later[h % later.size()];
            case 4: return front[h % front.size()];
            // A layer that scans as needing no change until the very end of each row, so a remap
            // that stops short of the last column fails here.
            default: return X == W - 1 ? later.back() : front[h % front.size()];
            }
        };
        for (int f = 0; f < 3; ++f) {
            TFastLayerList& s = *doc.GetFrame(f)->Layers;
            while (s.GetRealCount() < 2)
                s.AddLayer(true, false);
            SetFramePalette(*doc.GetFrame(f), 0);
            for (int l = 0; l < 2; ++l)
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        Surf(doc, f, l).SetPixel(x, y, valueAt(f, l, x, y));
        }
        // The largest used index is the one with the highest rank, so it moves the furthest
        // whenever there are gaps before it.
        Layer(doc, 1, 1).SetTransColor(TPixelKey(all.back()));
        const TColorTable old = doc.GetFrame(0)->Layers->Base->Surface->ColorTable;
        std::array<uint32_t, 256> rank{};
        std::vector<uint32_t> used = all;
        std::sort(used.begin(), used.end());
        // The rank is the position in the sorted list of used indexes, which is exactly the entry
        // the colour moves to.
        for (size_t i = 0; i < used.size(); ++i)
            rank[used[i]] = uint32_t(i);
        Push(doc, std::make_unique<TRemoveUnusedColorUndo>(&doc, *doc.GetFrame(0), TColor(0x332211), true))->Redo();
        for (int f = 0; f < 3; ++f) {
            const TColorTable& t = doc.GetFrame(f)->Layers->Base->Surface->ColorTable;
            for (size_t i = 0; i < used.size(); ++i)
                ASSERT_EQ(RGBQuadValue(t[i]), RGBQuadValue(old[used[i]])) << "frame " << f << " entry " << i;
            for (int l = 0; l < 2; ++l)
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        ASSERT_EQ(Surf(doc, f, l).GetPixel(x, y), rank[valueAt(f, l, x, y)])
                            << "frame " << f << " layer " << l << " at " << x << "," << y;
        }
        EXPECT_EQ(Layer(doc, 1, 1).GetTransColor(), TPixelKey(rank[all.back()]));
    }
}

// Remapping a palette image's pixels gives each pixel the map's value, as setting the pixels
// one by one does, and leaves the unused bits at the end of each row as they were.
TEST(PaletteSteps, RemappedPixelsTakeTheMapsValuesAndRowEndsStay)
{
    // The fixed seed gives the same images and maps in each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int bits : {1, 4, 8})
        for (int width : {1, 3, 7, 8, 9, 13, 33}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width));
            TDIBSurface image;
            image.SetAllowSwap(false);
            image.SetSize(width, 5, bits);
            // Every byte random, the unused bits of each row included.
            uint8_t* store = image.GetBits();
            for (int64_t i = 0; i < image.Size; ++i)
                store[i] = uint8_t(rng());
            std::array<uint8_t, 256> map{};
            // Map values are limited to what the depth can hold, for example 0 to 15 at 4 bits. A
            // larger value would not fit into a pixel.
            for (auto& v : map)
                v = uint8_t(rng() % (1u << bits));
            TDIBSurface expected;
            expected.SetAllowSwap(false);
            expected.SetSize(width, 5, bits);
            // The expected image starts as a byte for byte copy, random row ends included.
            // SetPixel then touches only real pixels, so the comparison of all bytes also proves
            // that the row ends were left alone.
            std::copy_n(image.GetBitsReadOnly(), image.Size, expected.GetBits());
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < width; ++x)
                    expected.SetPixel(x, y, map[expected.GetPixel(x, y)]);
            RemapPixels(image, map);
            EXPECT_TRUE(std::equal(image.GetBitsReadOnly(), image.GetBitsReadOnly() + image.Size,
                                   expected.GetBitsReadOnly()));
        }
}

TEST(PaletteSteps, UnitingDuplicatesKeepsTheFirstOfEqualColours)
{
    TFrameList doc;
    MakeDoc(doc, 8, true);
    TDIBSurface& base = *doc.GetFrame(0)->Layers->Base->Surface;
    base.ColorTable[2] = TRGBQuad{0, 0, 255, 0};
    // The same red as entry 2 but with a different fourth byte. Colours must count as equal by
    // red, green and blue alone, or this pair would not be united.
    base.ColorTable[10] = TRGBQuad{0, 0, 255, 7};
    base.ApplyColorTable();
    doc.CopyPaletteToAll(0);
    doc.GetFrame(0)->Layers->SyncLayerPalettes();
    Surf(doc, 0, 0).SetPixel(0, 0, 10);
    // A pixel behind the duplicate, to check that the indexes above a removed entry move down with
    // their colours.
    Surf(doc, 0, 0).SetPixel(1, 0, 11);
    const TRGBQuad e11 = base.ColorTable[11];
    Push(doc, std::make_unique<TUniteDuplicateColorUndo>(&doc, *doc.GetFrame(0), TColor(0), true))->Redo();
    EXPECT_EQ(Surf(doc, 0, 0).GetPixel(0, 0), 2u);
    // Entry 11 moved to 10 as the entries after the duplicate closed up.
    EXPECT_EQ(Surf(doc, 0, 0).GetPixel(1, 0), 10u);
    EXPECT_EQ(base.ColorTable[10].rgbGreen, e11.rgbGreen);
    EXPECT_EQ(base.ColorTable[255].rgbRed, 0);
}

// ---- Steps with temporary files ---------------------------------------------------------------

TEST(FileSteps, DeletedFramesComeBackAtTheirIndexesWithTheActiveFrame)
{
    TFrameList doc;
    MakeFiveFrames(doc);
    for (int i = 0; i < 5; ++i)
        doc.GetFrame(i)->Delay = 10 * i;
    // Index 4 does not exist once two of the five frames are gone, so the active index must come
    // down to 2 and return to 4 on undo.
    doc.SetActiveIndex(4);
    Push(doc, std::make_unique<TFrameDelUndo>(&doc, std::vector<int32_t>{1, 3}))->Redo();
    EXPECT_EQ(Order(doc), "024");
    EXPECT_EQ(doc.GetActiveIndex(), 2);  // the last frame
    // Each deleted frame has a file of its own, unlike the document snapshots, which take one file
    // per step.
    EXPECT_EQ(CountUndoFiles(), 2);
    TUndoChanges ch = 0;
    doc.Undo(ch);
    EXPECT_EQ(Order(doc), "01234");
    EXPECT_EQ(doc.GetFrame(3)->Delay, 30);
    EXPECT_EQ(doc.GetActiveIndex(), 4);
    doc.ClearUndo();
    EXPECT_EQ(CountUndoFiles(), 0);
}

TEST(FileSteps, ADamagedSnapshotRaisesAndLeavesTheDocument)
{
    TFrameList doc;
    MakeDoc(doc, 8, false);
    doc.AddDrawAllUndo("All", false);
    const std::string file = doc.GetLastUndo()->GetTempFileName();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Snapshots hold the user's picture, so the file may be read and written by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Layer(doc, 0, 0).Name = "Changed";
    const std::string before = Dump(doc);
    // Cuts the snapshot short. Undo has to notice this before it replaces anything in the
    // document, which the dump below confirms.
    ASSERT_EQ(::truncate(file.c_str(), 30), 0);
    TUndoChanges ch = 0;
    EXPECT_THROW(doc.Undo(ch), Exception);
    EXPECT_EQ(Dump(doc), before);
    // The failed undo does not use up the step; the position still stands behind it.
    EXPECT_EQ(doc.UndoPosition, 1);
    // A missing file must fail in the same way as a damaged one, and ClearUndo must then cope with
    // a step whose file is already gone.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    EXPECT_THROW(doc.Undo(ch), Exception);
    EXPECT_EQ(Dump(doc), before);
    doc.ClearUndo();
    EXPECT_EQ(CountUndoFiles(), 0);
}

TEST(FileSteps, SwappedSnapshotsStayPrivateAndLeaveNoFileBehind)
{
    TFrameList doc;
    MakeDoc(doc, 32, false);
    const std::string start = Dump(doc);
    doc.AddDrawAllUndo("All", false);
    const std::string file = doc.GetLastUndo()->GetTempFileName();
    doc.SetSize(3, 3, 32);
    const std::string changed = Dump(doc);
    TUndoChanges ch = 0;
    doc.Undo(ch);
    EXPECT_EQ(Dump(doc), start);
    struct stat st {};
    // After the undo the step needs the changed state for a redo. The same file name must still
    // exist, with the same private mode, and with no second file beside it.
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(CountUndoFiles(), 1);
    doc.Redo(ch);
    EXPECT_EQ(Dump(doc), changed);
    doc.Undo(ch);
    EXPECT_EQ(Dump(doc), start);
    doc.ClearUndo();
    EXPECT_EQ(CountUndoFiles(), 0);
}

TEST(FileSteps, StepsTrimmedOrDiscardedTakeTheirFilesAlong)
{
    // UndoMax is global, so the old limit is put back at the end for the tests that follow.
    const int saved = UndoMax;
    UndoMax = 2;
    {
        // The document lives in an inner block so that its destructor runs before the last count,
        // which checks that destroying it removes the files too.
        TFrameList doc;
        MakeDoc(doc, 8, false);
        // The third snapshot exceeds the limit of 2, so the oldest step is dropped together with
        // its file.
        for (int i = 0; i < 3; ++i)
            doc.AddDrawAllUndo("All", false);
        EXPECT_EQ(doc.GetUndoCount(), 2);
        EXPECT_EQ(CountUndoFiles(), 2);
        TUndoChanges ch = 0;
        doc.Undo(ch);
        // Pushing after an undo discards the step that could have been redone, and its snapshot
        // with it. The new step writes its two frame files when it is built; no Redo is needed for
        // that.
        Push(doc, std::make_unique<TFrameDelUndo>(&doc, std::vector<int32_t>{0, 1}));
        EXPECT_EQ(CountUndoFiles(), 3);  // one snapshot and two deleted frames
    }
    EXPECT_EQ(CountUndoFiles(), 0);
    UndoMax = saved;
}

TEST(FileSteps, DeletedLayersAreKeptBehindAHeaderRecord)
{
    TFrameList doc;
    MakeDoc(doc, 4, false);
    // Never pushed: the file is already written when the constructor returns, and the step on the
    // stack is enough to read it.
    TLayerDelMultiUndo step(&doc, TDynamicFrameLayerIndex{{0, 1}, {2, 0}});
    TMemoryStream m;
    m.LoadFromFile(step.GetTempFileName());
    ASSERT_GE(m.Size(), 40);
    const uint8_t* b = m.Memory();
    // Puts four bytes together with the lowest first, so C8 00 00 00 reads as 200. The top byte is
    // widened to unsigned before the shift, as shifting it in a signed int could overflow.
    auto i32 = [&](int At) { return int32_t(b[At] | b[At + 1] << 8 | b[At + 2] << 16 | uint32_t(b[At + 3]) << 24); };
    EXPECT_EQ(i32(0), 200);
    // The layer size 6 x 5 and the depth 4 come from MakeDoc. The five numbers take 20 bytes, and
    // zeros fill the record up to 40.
    EXPECT_EQ(i32(4), 6);
    EXPECT_EQ(i32(8), 5);
    EXPECT_EQ(i32(12), 4);
    EXPECT_EQ(i32(16), 2);
    for (int at = 20; at < 40; ++at)
        EXPECT_EQ(b[at], 0) << at;
}

// ---- Layer steps ------------------------------------------------------------------------------

// Switching alpha on sets the opacity to 255; undoing the switch gives the old opacity back,
// redoing it sets 255 again.
TEST(LayerSteps, UndoingTheAlphaSwitchRestoresTheOpacity)
{
    TFrameList doc;
    doc.AddFrame(false)->Layers->SetSize(2, 2, 24);
    TCustomLayer& l = *doc.GetFrame(0)->Layers->GetRealLayer(0);
    l.GetSurface()->CreateAlphaPlane();
    l.SetAlpha(100);
    // Built while the opacity is still 100. The mask names only the alpha switch, yet the step
    // must also remember the opacity, because the switch overwrites it.
    auto step = std::make_unique<TLayerPropUndo>(&doc, l, LayerPropAlphaOn);
    step->New.AlphaOn = true;
    Push(doc, std::move(step));
    l.SetAlphaOn(true);
    EXPECT_EQ(l.GetAlpha(), 255);
    TUndoChanges ch = 0;
    doc.Undo(ch);
    EXPECT_FALSE(l.HasAlpha());
    EXPECT_EQ(l.GetAlpha(), 100);
    doc.Redo(ch);
    EXPECT_TRUE(l.HasAlpha());
    EXPECT_EQ(l.GetAlpha(), 255);
}

TEST(LayerSteps, CopiesFindTheNearestLayerOfTheName)
{
    TFrameList doc;
    doc.AddFrame(false)->Layers->SetSize(2, 2, 8);
    TFastLayerList& s = *doc.GetFrame(0)->Layers;
    // The frame already has one layer, so five more make the six that the names below need.
    for (int i = 0; i < 5; ++i)
        s.AddLayer(true, false);
    const char* names[] = {"A", "B", "A", "C", "B", "A"};
    for (int i = 0; i < 6; ++i)
        s.GetLayer(i)->Name = names[i];
    EXPECT_EQ(FindCopySource(s, "A", 3), 2);  // 2 and 5 are equally near: the first
    EXPECT_EQ(FindCopySource(s, "A", 5), 5);
    EXPECT_EQ(FindCopySource(s, "B", 0), 1);
    // Without a layer of that name the given index is used, cut down to the last layer when it is
    // too high: 3 stays 3, and 9 becomes 5.
    EXPECT_EQ(FindCopySource(s, "Z", 3), 3);
    EXPECT_EQ(FindCopySource(s, "Z", 9), 5);
}

TEST(LayerSteps, PropertyStepsCompareTheirTargetsAndPickTheirCaptions)
{
    TFrameList doc;
    MakeDoc(doc, 8, false);
    TLayerPropUndo a(&doc, Layer(doc, 0, 1), LayerPropAlpha);
    TLayerPropUndo b(&doc, Layer(doc, 0, 1), LayerPropAlpha);
    TLayerPropUndo other(&doc, Layer(doc, 0, 0), LayerPropAlpha);
    TLayerPropUndo mask(&doc, Layer(doc, 0, 1), LayerPropVisible);
    EXPECT_TRUE(a.SameTarget(&b));
    EXPECT_FALSE(a.SameTarget(&other));
    // The same layer with a different property mask is a different target. Merging two such steps
    // would lose the old value of one property.
    EXPECT_FALSE(a.SameTarget(&mask));
    TFlipHUndo flip(&doc);
    EXPECT_FALSE(a.SameTarget(&flip));

    // The captions are global, so the test works on them and restores this copy at the end.
    const auto saved = UndoCaptions;
    UndoCaptions[ucLayerVisible] = "visible";
    UndoCaptions[ucLayerAlpha] = "alpha";
    UndoCaptions[ucLayerLock] = "lock";
    UndoCaptions[ucLayerProperties] = "props";
    UndoCaptions[ucLayerMoveUp] = "up";
    UndoCaptions[ucLayerMoveDown] = "down";
    EXPECT_EQ(mask.GetCaption(), "visible");
    EXPECT_EQ(TLayerPropUndo(&doc, Layer(doc, 0, 1), LayerPropAlphaOn).GetCaption(), "alpha");
    EXPECT_EQ(TLayerPropUndo(&doc, Layer(doc, 0, 1), LayerPropLock).GetCaption(), "lock");
    // Opacity alone gets the general caption; the "alpha" one belongs to the alpha switch. Any mix
    // of properties is general as well.
    EXPECT_EQ(a.GetCaption(), "props");
    EXPECT_EQ(TLayerPropUndo(&doc, Layer(doc, 0, 1), LayerPropVisible | LayerPropName).GetCaption(), "props");
    // The direction comes from the last argument alone, so an empty list of layers is enough to
    // ask for the caption.
    EXPECT_EQ(TLayerMoveMultiUndo(&doc, {}, 1).GetCaption(), "up");
    EXPECT_EQ(TLayerMoveMultiUndo(&doc, {}, 0).GetCaption(), "down");
    UndoCaptions = saved;
}

TEST(LayerSteps, SameNameVisibilityFollowsTheStepLayer)
{
    TFrameList doc;
    MakeDoc(doc, 8, false);
    // Frame 1's "Ink" is hidden already; the step's layer is visible, so all "Ink" layers hide.
    Push(doc, CreateUndoForLayer<TLayerToggleVisibleSameNameUndo>(&doc, Layer(doc, 0, 1)))->Redo();
    // Toggling each layer for itself would have shown frame 1's ink. One common state is set
    // instead, and the layers with another name keep theirs.
    for (int f = 0; f < 3; ++f) {
        EXPECT_FALSE(Layer(doc, f, 1).Visible) << f;
        EXPECT_TRUE(Layer(doc, f, 0).Visible) << f;
    }
}

TEST(LayerSteps, CombiningTwoLayersLeavesOneNamedLikeTheReceivingLayer)
{
    TFrameList doc;
    MakeDoc(doc, 24, false);
    TFastLayerList& s = *doc.GetFrame(0)->Layers;
    s.AddLayer(true, false);
    s.GetLayer(2)->Name = "Top";
    Surf(doc, 0, 0).FillRect(TRect{0, 0, 6, 5}, 0x102030);
    Surf(doc, 0, 1).FillRect(TRect{0, 0, 6, 5}, 0x405060);
    // With its alpha switched off the ink layer is fully opaque, so the combined pixels can be
    // compared with plain colour values.
    Layer(doc, 0, 1).SetAlphaOn(false);
    Surf(doc, 0, 1).SetPixel(2, 2, 0xABCDEF);
    // The top layer is hidden and adds nothing to the result, but it is in the list and must
    // disappear all the same, and come back with its pixels on undo.
    Layer(doc, 0, 2).SetVisible(false);
    // Copies of the pixels, because the layers themselves are replaced or removed by the step.
    const std::vector<uint32_t> ink = Pixels(Surf(doc, 0, 1)), top = Pixels(Surf(doc, 0, 2));
    auto step = std::make_unique<TLayerCombineUndo>(&doc, false);
    TCombineLayerData& d = step->AddFrame(0);
    d.Index = 1;
    d.Indexes = {1, 2};
    step->SaveCombinedLayers();
    Push(doc, std::move(step))->Redo();
    ASSERT_EQ(s.GetRealCount(), 2);
    EXPECT_EQ(Layer(doc, 0, 1).Name, "Ink");
    // The combination is the composite of the visible layers: the ink layer covers the back.
    EXPECT_EQ(Surf(doc, 0, 1).GetPixel(2, 2), 0xABCDEFu);
    EXPECT_EQ(Surf(doc, 0, 1).GetPixel(0, 0), 0x405060u);
    TUndoChanges ch = 0;
    doc.Undo(ch);
    ASSERT_EQ(s.GetRealCount(), 3);
    EXPECT_EQ(Layer(doc, 0, 1).Name, "Ink");
    EXPECT_EQ(Layer(doc, 0, 2).Name, "Top");
    EXPECT_EQ(Pixels(Surf(doc, 0, 1)), ink);
    EXPECT_EQ(Pixels(Surf(doc, 0, 2)), top);
}

// ---- The history with these steps -------------------------------------------------------------

TEST(StepHistory, GroupedUndoAndRedoRunOverMixedSteps)
{
    TFrameList doc;
    MakeDoc(doc, 8, false);
    const auto saved = UndoCaptions;
    // Grouping goes by neighbouring steps with the same caption, so the flip and the scrolls are
    // given different ones.
    UndoCaptions[ucImageFlipHorizontal] = "flip";
    UndoCaptions[ucImageScroll] = "scroll";
    const std::string start = Dump(doc);
    auto flip = std::make_unique<TFlipHUndo>(&doc);
    flip->SetLayer(Layer(doc, 0, 0));
    Push(doc, std::move(flip))->Redo();
    const std::string flipped = Dump(doc);
    // The two scrolls act on different layers in different frames and still form one group, so a
    // single grouped undo takes the position from 3 to 1.
    Push(doc, std::make_unique<TScrollUndo>(&doc, Layer(doc, 0, 0), 1, 0))->Redo();
    Push(doc, std::make_unique<TScrollUndo>(&doc, Layer(doc, 2, 1), 0, 2))->Redo();
    const std::string end = Dump(doc);
    TUndoChanges ch = 0;
    doc.UndoGroup(ch);
    EXPECT_EQ(doc.UndoPosition, 1);
    EXPECT_EQ(Dump(doc), flipped);
    doc.UndoGroup(ch);
    EXPECT_EQ(doc.UndoPosition, 0);
    EXPECT_EQ(Dump(doc), start);
    doc.RedoGroup(ch);
    EXPECT_EQ(doc.UndoPosition, 1);
    doc.RedoGroup(ch);
    EXPECT_EQ(doc.UndoPosition, 3);
    EXPECT_EQ(Dump(doc), end);
    UndoCaptions = saved;
}

TEST(StepHistory, StepsWhoseFrameOrLayerIsGoneRaiseAndTouchNothing)
{
    TFrameList doc;
    MakeDoc(doc, 8, false);
    // The steps are all built while their targets still exist and are tried only after the
    // deletions. None is pushed, so the document's history plays no part.
    auto flip = std::make_unique<TFlipHUndo>(&doc);
    flip->SetLayer(Layer(doc, 2, 1));
    TLayerMoveUndo move(&doc, *doc.GetFrame(1), 0, 1);
    TLayerPropUndo props(&doc, Layer(doc, 2, 1), LayerPropName);
    TFrameReverseUndo reverse(&doc, 0, 2);
    TPaletteColorUndo color(&doc, *doc.GetFrame(2), 1, 0);
    TFlipHAllUndo all(&doc, true);
    doc.DeleteFrame(2);
    // Leaves frame 1 with one layer, so the move between indexes 0 and 1 has lost one of its ends
    // although its frame is still there.
    doc.GetFrame(1)->Layers->DeleteLayer(1);
    const std::string before = Dump(doc);
    EXPECT_THROW(flip->Undo(), EInvalidGraphicOperation);
    EXPECT_THROW(move.Undo(), EInvalidGraphicOperation);
    EXPECT_THROW(props.Redo(), EInvalidGraphicOperation);
    EXPECT_NO_THROW(props.Undo());  // undo skips layers that are gone
    EXPECT_THROW(reverse.Undo(), EInvalidGraphicOperation);
    EXPECT_THROW(color.Redo(), EInvalidGraphicOperation);
    // Frame 0 is intact, so flipping as it goes along would change that frame before reaching the
    // missing one. The dump below shows that the check comes first.
    EXPECT_THROW(all.Undo(), EInvalidGraphicOperation);
    EXPECT_EQ(Dump(doc), before);
}

TEST(StepHistory, TheActiveFrameFollowsFrameSteps)
{
    TFrameList doc;
    MakeFiveFrames(doc);
    doc.SetActiveIndex(3);
    Push(doc, std::make_unique<TFrameReverseUndo>(&doc, 1, 4))->Redo();
    // The active index follows the frame and not the place: in the range 1 to 4, index 3 goes to 1
    // + 4 - 3 = 2.
    EXPECT_EQ(doc.GetActiveIndex(), 2);
    EXPECT_EQ(doc.GetFrame(doc.GetActiveIndex())->Name, "3");
    TUndoChanges ch = 0;
    doc.Undo(ch);
    EXPECT_EQ(doc.GetActiveIndex(), 3);
}
