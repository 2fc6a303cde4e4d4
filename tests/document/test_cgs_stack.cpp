// The layer stack of a frame: naming and real-layer indexing, the composite with
// background, transparent colour, opacity and alpha at every depth, combining layers,
// palettes, rendering with alpha and the overlay.
#include <functional>

#include "tests/document/layer_fixtures.h"
#include "tests/temp_folder.h"

using namespace kvtest;

namespace {

// Full 8-bit channels. Encode drops the low bits a depth cannot hold, so the colours below use
// multiples of 8 only: 0x60 >> 3 is 12, and 12 << 3 is 0x60 again.
struct TRgb {
    uint8_t R, G, B;
};

// Colours exact at 5 and 6 bits per channel.
constexpr TRgb ColA{0x30, 0x60, 0x90};
constexpr TRgb ColK{0xF8, 0x00, 0xF8};
constexpr TRgb ColBG{0x08, 0xF8, 0x10};
constexpr TRgb ColP{0x00, 0x20, 0xF8};

// A colour as a raw pixel of a direct-colour depth.
uint32_t Encode(int Depth, TRgb C)
{
    // Red takes the high bits and blue the low ones. ColA {0x30, 0x60, 0x90} gives 6, 12, 18 at 15
    // bits, packed as 0x1992. At 16 bits green keeps six bits, so the fields are 6, 24, 18 and the
    // pixel is 0x3312. The default serves 24 and 32 bits and leaves the fourth byte zero.
    switch (Depth) {
    case 15: return uint32_t(C.R >> 3) << 10 | uint32_t(C.G >> 3) << 5 | uint32_t(C.B >> 3);
    case 16: return uint32_t(C.R >> 3) << 11 | uint32_t(C.G >> 2) << 5 | uint32_t(C.B >> 3);
    default: return uint32_t(C.R) << 16 | uint32_t(C.G) << 8 | C.B;
    }
}

// The inverse of Encode, with the lost low bits read as zero. A full 5-bit channel therefore comes
// back as 0xF8 (248) and not 255, which is why the blending test takes 124 as its half. At 32 bits
// the fourth byte is dropped by the narrowing casts.
TRgb Decode(int Depth, uint32_t V)
{
    switch (Depth) {
    case 15: return TRgb{uint8_t((V >> 10 & 31) << 3), uint8_t((V >> 5 & 31) << 3), uint8_t((V & 31) << 3)};
    case 16: return TRgb{uint8_t((V >> 11 & 31) << 3), uint8_t((V >> 5 & 63) << 2), uint8_t((V & 31) << 3)};
    default: return TRgb{uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
    }
}

// A TColor has red in its low byte, the reverse of a raw 24-bit pixel. ColBG becomes 0x10F808 here
// and 0x08F810 in Encode.
TColor ToColor(TRgb C) { return TColor(C.R | C.G << 8 | C.B << 16); }

// The four pixel values of the golden composites at one depth, and the palette they need.
struct TDepthValues {
    uint32_t A, K, BG, P;
};

// Sets size, depth, palette and background together, because the returned values mean the right
// colours only under that setup. It has to run before pixels are written. Above 8 bits the values
// are packed colours, at 8 bits or less they are indexes into the table filled here.
TDepthValues Prepare(TFastLayerList& Stack, int Depth, TFrameList& Doc)
{
    Stack.SetSize(4, 1, Depth);
    if (Depth > 8) {
        Doc.BGColor = ToColor(ColBG);
        return {Encode(Depth, ColA), Encode(Depth, ColK), Encode(Depth, ColBG), Encode(Depth, ColP)};
    }
    // The base's table is the one edited. It is cleared first so that the entries the test does
    // not name are black and cannot stand in for one of its colours.
    TColorTable& t = Stack.Base->Surface->ColorTable;
    t.fill(TRGBQuad{0, 0, 0, 0});
    if (Depth == 1) {
        // Two entries: black keys and paints, white is both the layer colour and the background.
        t[0] = TRGBQuad{0, 0, 0, 0};
        t[1] = TRGBQuad{255, 255, 255, 0};
        // Both calls come after the entries are written. The sync matters because the frame
        // already has a layer, whose indexes must mean the same colours as the base's.
        Stack.Base->Surface->ApplyColorTable();
        Stack.SyncLayerPalettes();
        Doc.BGColor = 0xFFFFFF;
        // A and BG share index 1, K and P share index 0. The golden rows then shrink to 0 1 0 1
        // with the key copied plainly and 1 1 0 1 with the background filled in.
        return {1, 0, 1, 0};
    }
    const TRgb cols[4] = {ColA, ColK, ColBG, ColP};
    // TRGBQuad begins with blue, so the channels are passed in reverse. Only the first four
    // entries are set, which is enough from 4 bits up.
    for (int i = 0; i < 4; ++i)
        t[size_t(i)] = TRGBQuad{cols[i].B, cols[i].G, cols[i].R, 0};
    Stack.Base->Surface->ApplyColorTable();
    Stack.SyncLayerPalettes();
    // The background equals entry 2, so a fill with it can be expected as index 2 exactly.
    Doc.BGColor = ToColor(ColBG);
    return {0, 1, 2, 3};
}

// The cast is unchecked and GetLayer gives null for an index past the end, so the index must exist
// and the layer must be one with pixels of its own.
TFastLayer& PixelLayer(TFastLayerList& Stack, int Index) { return static_cast<TFastLayer&>(*Stack.GetLayer(Index)); }

// Reads the top row of the composite as it stands and does not bring it up to date. Callers run
// one of the composite methods first.
std::vector<uint32_t> Row(TFastLayerList& Stack, int Depth)
{
    std::vector<uint32_t> v;
    // At 32 bits the fourth byte is masked off: new layers carry 255 there, while the values from
    // Encode have zero.
    for (int x = 0; x < Stack.GetWidth(); ++x)
        v.push_back(Stack.Base->Surface->GetPixel(x, 0) & (Depth == 32 ? 0xFFFFFFu : 0xFFFFFFFFu));
    return v;
}

// Three layers: a bottom one keyed at its first pixel, one that is all key but one pixel, and a
// hidden one.
TDepthValues BuildGoldenStack(TFrameList& Doc, int Depth)
{
    TFastLayerList& s = *Doc.AddFrame(false)->Layers;
    const TDepthValues v = Prepare(s, Depth, Doc);
    // The new frame already holds one layer, so two additions make indexes 0 to 2.
    s.AddLayer(true, false);
    s.AddLayer(true, false);
    TFastLayer& bottom = PixelLayer(s, 0);
    TFastLayer& middle = PixelLayer(s, 1);
    TFastLayer& hidden = PixelLayer(s, 2);
    // The rows are K A A A at the bottom, A A P A in the middle and K K K K in the hidden layer.
    // With A keyed out of the middle only its P at x = 2 shows. The visible result is A, P, A
    // after a first pixel that depends on how the bottom's key is treated.
    for (int x = 0; x < 4; ++x) {
        bottom.Surface->SetPixel(x, 0, x == 0 ? v.K : v.A);
        middle.Surface->SetPixel(x, 0, x == 2 ? v.P : v.A);
        hidden.Surface->SetPixel(x, 0, v.K);
    }
    bottom.TransColor = v.K;
    middle.TransColor = v.A;
    // Were this layer to take part, all four pixels would turn to K, so a mistake in the
    // visibility check shows in each golden row.
    hidden.Visible = false;
    return v;
}

}  // namespace

TEST(LayerStack, NamesCountTemporaryLayersAndRealIndexesSkipThem)
{
    TFastLayerList s;
    s.SetSize(3, 2, 24);
    EXPECT_EQ(s.AddLayer(true, false), 0);
    s.AddLayer(true, false);
    // Inserting at 1 moves the second layer up to index 2. The temporary layer thus sits between
    // real ones, and plain and real indexes differ from there on.
    s.InsertLayer(1, true, false);
    s.GetLayer(1)->Temporary = true;
    // Three layers exist at this point, the temporary one among them, so the next name is Layer4
    // even though it is only the third real layer.
    EXPECT_EQ(s.GetLayer(s.AddLayer(true, false))->Name, "Layer4");

    // Layers: real, temporary, real, real.
    EXPECT_EQ(s.IndexOfRealLayer(1), 2);
    // Real indexes run from 0 to 2 here. One past the end gives -1, as does asking for the real
    // index of the temporary layer.
    EXPECT_EQ(s.IndexOfRealLayer(3), -1);
    EXPECT_EQ(s.IndexOfFloating(0), 1);
    EXPECT_EQ(s.IndexOfFloating(1), -1);
    EXPECT_EQ(s.RealIndexOf(s.GetLayer(1)), -1);
    EXPECT_EQ(s.RealIndexOf(s.GetLayer(3)), 2);
    EXPECT_EQ(s.GetRealLayer(2), s.GetLayer(3));
    EXPECT_EQ(s.GetRealLayer(-1), nullptr);
    EXPECT_EQ(s.GetLayer(4), nullptr);
    EXPECT_EQ(s.GetRealCount(), 3);

    s.GetLayer(0)->Visible = false;
    // With layer 0 hidden the answer is layer 2. The temporary layer at 1 is passed over.
    EXPECT_EQ(s.GetFirstVisibleLayer(), s.GetLayer(2));
    for (int i = 0; i < s.GetCount(); ++i)
        s.GetLayer(i)->Visible = false;
    // With nothing visible the method falls back to the lowest layer and does not return null.
    EXPECT_EQ(s.GetFirstVisibleLayer(), s.GetLayer(0));
}

TEST(LayerStack, NamesAreFoundExactlyAndNearest)
{
    TFastLayerList s;
    s.SetSize(1, 1, 8);
    for (const char* name : {"B", "A", "a", "C", "D", "A"})
        s.GetLayer(s.AddLayer(true, false))->Name = name;
    // The first match from the bottom wins, and case counts: "a" at index 2 is not taken for "A",
    // nor "C" for "c".
    EXPECT_EQ(s.IndexOfName("A"), 1);
    EXPECT_EQ(s.IndexOfName("c"), -1);
    // "A" stands at 1 and 5. From 3 both are two steps away and the lower index wins. From 4 the
    // distances are 3 and 1, so 5 is nearer. A match at the starting index itself is accepted.
    EXPECT_EQ(s.IndexOfNameNearest("A", 3), 1);
    EXPECT_EQ(s.IndexOfNameNearest("A", 4), 5);
    EXPECT_EQ(s.IndexOfNameNearest("A", 5), 5);
    EXPECT_EQ(s.IndexOfNameNearest("Z", 0), -1);
}

TEST(LayerStack, NewLayersTakeTheCanvasDepthPaletteAndOpaqueFourthBytes)
{
    TFastLayerList s;
    s.SetSize(5, 3, 32);
    auto& l = PixelLayer(s, s.AddLayer(true, false));
    ASSERT_EQ(l.Surface->Width, 5);
    EXPECT_EQ(l.Surface->BitCount, 32);
    // The last pixel is looked at, which shows that the opaque fourth byte was filled to the end
    // of the surface.
    EXPECT_EQ(l.Surface->GetPixel(4, 2) >> 24, 255u);

    TFastLayerList p;
    p.SetSize(2, 2, 4);
    // The entry is set on the base before the layer is added, since the new layer takes its table
    // from there. The third field is red, hence the 3 expected below.
    p.Base->Surface->ColorTable[7] = TRGBQuad{1, 2, 3, 0};
    p.Base->Surface->ApplyColorTable();
    auto& q = PixelLayer(p, p.AddLayer(true, false));
    EXPECT_EQ(GetDIBColorDepth(*q.Surface), 4);
    EXPECT_EQ(q.Surface->ColorTable[7].rgbRed, 3);

    // A bare layer draws from the base layer and has no pixels of its own.
    auto bare = p.CreateLayer(false, 2, 2, true);
    EXPECT_EQ(bare->GetSurface(), p.Base->Surface.get());
}

TEST(LayerStack, CompositeGoldenRowsAtEveryDepth)
{
    // The steps below build on each other: each leaves its composite, visibility and NotFillBG for
    // the next, so their order matters. Every depth starts from a new document.
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TFrameList doc;
        const TDepthValues v = BuildGoldenStack(doc, depth);
        TFastLayerList& s = *doc.GetFrame(0)->Layers;

        // With NotFillBG the keyed bottom layer is copied plainly: its key colour stays.
        doc.NotFillBG = true;
        s.UpdateComposite();
        EXPECT_EQ(Row(s, depth), (std::vector<uint32_t>{v.K, v.A, v.P, v.A}));
        EXPECT_FALSE(s.Dirty);

        // Without it the background goes under the translucent bottom layer.
        doc.NotFillBG = false;
        s.UpdateComposite();
        EXPECT_EQ(Row(s, depth), (std::vector<uint32_t>{v.BG, v.A, v.P, v.A}));

        // Only the rectangle is recomposited.
        PixelLayer(s, 1).Visible = false;
        s.Composite(TRect{1, 0, 3, 1}, -1);
        EXPECT_EQ(Row(s, depth), (std::vector<uint32_t>{v.BG, v.A, v.A, v.A}));
        EXPECT_EQ(doc.DirtyRect, (TRect{1, 0, 3, 1}));
        // Up to a layer: the ones above stay out.
        PixelLayer(s, 1).Visible = true;
        // The middle layer is visible again, but the limit of 0 stops below it and its P stays out
        // of the row.
        s.CompositeUpTo(0);
        EXPECT_EQ(Row(s, depth), (std::vector<uint32_t>{v.BG, v.A, v.A, v.A}));

        // Nothing visible: the background alone.
        for (int i = 0; i < s.GetCount(); ++i)
            s.GetLayer(i)->Visible = false;
        s.UpdateComposite();
        EXPECT_EQ(Row(s, depth), (std::vector<uint32_t>(4, v.BG)));
    }
}

// A single visible, opaque layer covering the canvas above 8 bits is the composite itself: the
// base shares its pixel store instead of holding a second copy, until either side changes.
TEST(LayerStack, ASoleOpaqueLayerIsTheCompositeWithoutASecondCopy)
{
    // Change alters the one-layer stack before it is composited. Shared says whether the base and
    // the layer must then return the same image object, which is a test of identity and not of
    // equal pixels.
    struct TCase {
        const char* Name;
        int Depth;
        std::function<void(TFastLayerList&)> Change;
        bool Shared;
    };
    const std::vector<TCase> cases{
        {"15 bits", 15, [](TFastLayerList&) {}, true},
        {"16 bits", 16, [](TFastLayerList&) {}, true},
        {"24 bits", 24, [](TFastLayerList&) {}, true},
        {"32 bits", 32, [](TFastLayerList&) {}, true},
        {"a hidden layer above", 24, [](TFastLayerList& S) { PixelLayer(S, S.AddLayer(true, false)).Visible = false; }, true},
        {"8 bits keep the base's colour table", 8, [](TFastLayerList&) {}, false},
        {"a second visible layer", 24, [](TFastLayerList& S) { S.AddLayer(true, false); }, false},
        {"a transparent colour over the background", 24,
         [](TFastLayerList& S) {
             // The background must go under the keyed pixels, so the composite can differ from the
             // layer and needs a store of its own.
             S.Document->NotFillBG = false;
             PixelLayer(S, 0).TransColor = 0;
         },
         false},
        {"a transparent colour copied plainly", 24,
         [](TFastLayerList& S) {
             // With no background fill the key colour is copied like any other pixel. The
             // composite equals the layer and may share its store.
             S.Document->NotFillBG = true;
             PixelLayer(S, 0).TransColor = 0;
         },
         true},
        {"an opacity", 24, [](TFastLayerList& S) { PixelLayer(S, 0).SetAlpha(128); }, false},
        {"alpha in effect", 24,
         [](TFastLayerList& S) {
             // The plane is created before the switch is set, so that alpha really is in effect
             // when the stack is composited.
             PixelLayer(S, 0).Surface->CreateAlphaPlane();
             PixelLayer(S, 0).Surface->FillAlphaPlane();
             PixelLayer(S, 0).AlphaOn = true;
         },
         false},
        {"moved off the corner", 24, [](TFastLayerList& S) { PixelLayer(S, 0).Left = 1; }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrameList doc;
        TFastLayerList& s = *doc.AddFrame(false)->Layers;
        s.SetSize(4, 3, c.Depth);
        // The changes address layer 0 and count on it being the only one. The frame supplies it,
        // so none is added here.
        ASSERT_EQ(s.GetCount(), 1);
        c.Change(s);
        s.UpdateComposite();
        EXPECT_EQ(s.Base->Surface->GetImage() == PixelLayer(s, 0).Surface->GetImage(), c.Shared);
    }

    // Changed pixels reach the shared composite: the layer's change copies the store, the
    // rectangle is drawn into the composite's own, the whole composite shares again.
    TFrameList doc;
    TFastLayerList& s = *doc.AddFrame(false)->Layers;
    s.SetSize(4, 3, 24);
    ASSERT_EQ(s.GetCount(), 1);
    TDIBSurface& layer = *PixelLayer(s, 0).Surface;
    // All twelve values differ, so a misplaced pixel is noticed. Pixel (2, 1), the one changed
    // later, starts as 0x102030 + 0x20 + 0x1000 = 0x103050.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            layer.SetPixel(x, y, uint32_t(0x102030 + x * 0x10 + y * 0x1000));
    s.UpdateComposite();
    ASSERT_EQ(s.Base->Surface->GetImage(), layer.GetImage());
    // Writing through the layer gives it a separate store first. The base goes on showing the old
    // pixel until it is composited again.
    layer.SetPixel(2, 1, 0xFF0000);
    EXPECT_NE(s.Base->Surface->GetImage(), layer.GetImage());
    EXPECT_EQ(s.Base->Surface->GetPixel(2, 1), uint32_t(0x102030 + 0x20 + 0x1000));
    // The rectangle covers the single changed pixel. The base must equal the layer everywhere
    // afterwards, which holds only if the separation kept the other eleven pixels.
    s.Composite(TRect{2, 1, 3, 2}, -1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(s.Base->Surface->GetPixel(x, y), layer.GetPixel(x, y)) << x << "," << y;
    EXPECT_EQ(s.Base->Surface->GetPixel(2, 1), 0xFF0000u);
    EXPECT_EQ(doc.DirtyRect, (TRect{2, 1, 3, 2}));
    // Only a composite of the whole canvas can return to sharing. The partial one above filled the
    // base's own store.
    s.UpdateComposite();
    EXPECT_EQ(s.Base->Surface->GetImage(), layer.GetImage());
    // A change of the composite (a preview drawn into it) leaves the layer as it was.
    s.Base->Surface->SetPixel(0, 0, 0x00FF00);
    EXPECT_EQ(layer.GetPixel(0, 0), 0x102030u);
    EXPECT_NE(s.Base->Surface->GetImage(), layer.GetImage());
}

TEST(LayerStack, CompositeBlendsOpacityAndAlphaOverTheLayersBelow)
{
    for (int depth : {15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        TFrameList doc;
        TFastLayerList& s = *doc.AddFrame(false)->Layers;
        s.SetSize(4, 1, depth);
        s.AddLayer(true, false);
        // White is 0xF8 per channel because that is the brightest value that survives 5 bits,
        // which keeps the expected half at 124 for each depth.
        const uint32_t black = Encode(depth, TRgb{0, 0, 0}), white = Encode(depth, TRgb{0xF8, 0xF8, 0xF8});
        PixelLayer(s, 0).Surface->FillRect(TRect{0, 0, 4, 1}, black);
        TFastLayer& top = PixelLayer(s, 1);
        top.Surface->FillRect(TRect{0, 0, 4, 1}, white);
        top.Surface->CreateAlphaPlane();
        const uint8_t alpha[4] = {0, 255, 128, 255};
        // Alpha 0 must leave black exactly and 255 must give white exactly. Only the 128 at x = 2
        // is subject to rounding.
        for (int x = 0; x < 4; ++x)
            top.Surface->GetAlphaPlane()->SetPixel(x, 0, alpha[x]);
        top.AlphaOn = true;
        s.UpdateComposite();
        auto row = Row(s, depth);
        EXPECT_EQ(row[0], black);
        EXPECT_EQ(row[1], white);
        // 248 * 128 / 255 is about 124. Five-bit channels move in steps of 8, so the tolerance of
        // 9 admits 120 and 128 but neither 112 nor 136.
        EXPECT_NEAR(Decode(depth, row[2]).G, 124, 9);

        // Opacity without alpha: half of white over black everywhere.
        top.AlphaOn = false;
        // The alpha plane is still there but switched off. The first pixel, with alpha 0, must now
        // blend like the others.
        top.SetAlpha(128);
        s.UpdateComposite();
        row = Row(s, depth);
        for (uint32_t p : row) {
            EXPECT_NEAR(Decode(depth, p).R, 124, 9);
            EXPECT_NEAR(Decode(depth, p).B, 124, 9);
        }
        // A lowest layer with opacity is translucent: the background goes under it.
        top.Visible = false;
        PixelLayer(s, 0).SetAlpha(128);
        // Black at opacity 128 over this background again gives about 124. The three bytes are
        // equal, so the byte order of a TColor has no influence.
        doc.BGColor = 0xF8F8F8;
        s.UpdateComposite();
        for (uint32_t p : Row(s, depth))
            EXPECT_NEAR(Decode(depth, p).G, 124, 9);
    }
}

TEST(LayerStack, ChangeEventReportsStructureChangesOnce)
{
    TFastLayerList s;
    s.SetSize(2, 2, 24);
    std::vector<bool> calls;
    // Structure tells a change of the layer list from a mere new composite.
    s.OnChange = [&](TFastLayerList* Sender, bool Structure) {
        EXPECT_EQ(Sender, &s);
        calls.push_back(Structure);
    };
    s.AddLayer(true, false);
    s.UpdateComposite();
    s.UpdateComposite();
    s.DeleteLayer(0);
    s.UpdateComposite();
    // Five calls give three events, matching the three composites: true after the addition, false
    // when nothing was added or removed since, true after the deletion. The structure flag is thus
    // used up by the first report.
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true}));
    // The stack is empty by now. A bad index raises an error here, unlike in GetLayer, which
    // returns null.
    EXPECT_THROW(s.DeleteLayer(5), EInvalidArgument);
}

TEST(LayerStack, CombineVisibleMergesIntoOneLayerNamedFromTheGivenIndex)
{
    TFrameList doc;
    const TDepthValues v = BuildGoldenStack(doc, 8);
    TFastLayerList& s = *doc.GetFrame(0)->Layers;
    doc.NotFillBG = false;
    s.GetLayer(2)->Visible = true;
    // Layer 2 is filled with K, so keying on K makes it count as visible without adding a pixel.
    // The expected row stays that of the two lower layers.
    PixelLayer(s, 2).TransColor = v.K;
    s.AddLayer(true, false);
    s.GetLayer(3)->Visible = false;
    // The name is copied now because the merge below removes the layer it comes from.
    const std::string nameOf2 = s.GetLayer(2)->Name;

    // Keep: a new layer on top holds the composite, the others stay.
    s.CombineVisible(false, 2);
    ASSERT_EQ(s.GetCount(), 5);
    EXPECT_EQ(s.GetLayer(4)->Name, "Combined");
    // The background is merged in as well: the keyed first pixel becomes BG in the new layer and
    // is no longer transparent.
    EXPECT_EQ(Pixels(*PixelLayer(s, 4).Surface), (std::vector<uint32_t>{v.BG, v.A, v.P, v.A}));
    s.DeleteLayer(4);

    for (int i = 0; i < 4; ++i)
        s.GetLayer(i)->Visible = true;
    // Layer 3 was never drawn on. At 8 bits v.A is index 0, and keying on it keeps the blank layer
    // from covering the rest.
    PixelLayer(s, 3).TransColor = v.A;
    // With true the merged layers are replaced. The index selects only whose name the result gets,
    // as layer 2 itself shows nothing.
    s.CombineVisible(true, 2);
    ASSERT_EQ(s.GetCount(), 1);
    EXPECT_EQ(s.GetLayer(0)->Name, nameOf2);
    EXPECT_EQ(Pixels(*PixelLayer(s, 0).Surface), (std::vector<uint32_t>{v.BG, v.A, v.P, v.A}));

    // One visible layer: nothing happens.
    s.CombineVisible(true, 0);
    EXPECT_EQ(s.GetCount(), 1);
}

TEST(LayerStack, PaletteOperationsReachEveryLayerOnlyAtPaletteDepths)
{
    TFastLayerList s;
    s.SetSize(2, 2, 8);
    s.AddLayer(true, false);
    s.AddLayer(true, false);
    // In 0x00332211 the low byte is red, so each layer's entry must read red 0x11, green 0x22,
    // blue 0x33.
    s.SetPaletteColor(5, 0x00332211);
    EXPECT_EQ(s.GetPaletteColor(5), 0x00332211);
    for (int i = 0; i < 2; ++i) {
        const TRGBQuad q = PixelLayer(s, i).Surface->ColorTable[5];
        EXPECT_EQ(q.rgbRed, 0x11);
        EXPECT_EQ(q.rgbGreen, 0x22);
        EXPECT_EQ(q.rgbBlue, 0x33);
    }

    TFastLayerList other;
    other.SetSize(2, 2, 8);
    other.SetSystemPalette();
    // Entry 1 is dark red, again with red in the low byte. At 256 entries the fixed colours lie at
    // both ends of the table, hence the looks at 249 and 255.
    EXPECT_EQ(other.GetPaletteColor(1), 0x000080);
    EXPECT_EQ(other.GetPaletteColor(255), 0xFFFFFF);
    // The copy must reach the layers as well as the base, so a layer's own table is examined.
    s.CopyPaletteFrom(other);
    EXPECT_EQ(PixelLayer(s, 1).Surface->ColorTable[249].rgbRed, 255);
    EXPECT_EQ(PixelLayer(s, 1).Surface->ColorTable[249].rgbGreen, 0);

    TFastLayerList four;
    four.SetSize(2, 2, 4);
    four.SetSystemPalette();
    // With 16 entries the light grey comes at 7 and the dark grey at 8.
    EXPECT_EQ(four.GetPaletteColor(7), 0xC0C0C0);
    EXPECT_EQ(four.GetPaletteColor(8), 0x808080);
    EXPECT_EQ(four.GetPaletteColor(15), 0xFFFFFF);

    TFastLayerList rgb;
    rgb.SetSize(2, 2, 24);
    rgb.AddLayer(true, false);
    const TColorTable before = PixelLayer(rgb, 0).Surface->ColorTable;
    // At 24 bits pixels are not indexes. The call is accepted without effect, reading back gives
    // 0, and the layer's table keeps its entry.
    rgb.SetPaletteColor(5, 0x123456);
    EXPECT_EQ(rgb.GetPaletteColor(5), 0);
    EXPECT_EQ(PixelLayer(rgb, 0).Surface->ColorTable[5].rgbRed, before[5].rgbRed);
}

TEST(LayerStack, HatchIsTheDiagonalStripePattern)
{
    TFastLayerList s;
    // The pattern exists from construction, before any size is set.
    ASSERT_EQ(s.Hatch->Width, 8);
    ASSERT_EQ(s.Hatch->BitCount, 1);
    // Row 0 reads 0 0 0 0 1 1 1 1 and row 1 reads 0 0 0 1 1 1 1 0. Each row shifts left by one,
    // and as the sum wraps at 8 the tile repeats without a seam.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(s.Hatch->GetPixel(x, y), (x + y) % 8 < 4 ? 0u : 1u) << x << "," << y;
}

TEST(LayerStack, RenderWithAlphaGivesTheFrameOverATransparentBackground)
{
    TFrameList doc;
    TFastLayerList& s = *doc.AddFrame(false)->Layers;
    const TDepthValues v = Prepare(s, 8, doc);
    TFastLayer& l = PixelLayer(s, 0);
    // Only x = 1 carries the key, so alpha must be 0 there and 255 beside it.
    for (int x = 0; x < 4; ++x)
        l.Surface->SetPixel(x, 0, x == 1 ? v.K : v.P);
    l.TransColor = v.K;
    TDIBSurface out;
    s.RenderWithAlpha(out);
    ASSERT_EQ(out.BitCount, 24);
    ASSERT_TRUE(out.HasAlphaPlane());
    EXPECT_EQ(AlphaAt(out, 0, 0), 255u);
    EXPECT_EQ(AlphaAt(out, 1, 0), 0u);
    // The stack is indexed but the output is 24 bits, so index 3 must have been turned into the
    // colour of P through the palette.
    EXPECT_EQ(out.GetPixel(0, 0), Encode(24, ColP));
}

TEST(LayerStack, OverlayStartsFromTheCompositeAndRepairsItsPendingRectangle)
{
    TFastLayerList s;
    s.SetSize(3, 3, 24);
    s.AddLayer(true, false);
    PixelLayer(s, 0).Surface->FillRect(TRect{0, 0, 3, 3}, 0x123456);
    s.UpdateComposite();
    // Peeking never creates the overlay. The first GetOverLayer does, and fills it from the
    // composite, which is why that was updated before.
    EXPECT_EQ(s.PeekOverLayer(), nullptr);
    TOverLayer* o = s.GetOverLayer();
    EXPECT_EQ(Pixels(*o->Surface), std::vector<uint32_t>(9, 0x123456));
    // Four pixels are overwritten but only the left two, (0, 0) and (0, 1), are marked as pending.
    // The next GetOverLayer restores those from the composite and leaves (1, 1) at 0.
    o->Surface->FillRect(TRect{0, 0, 2, 2}, 0);
    o->PendingRect = TRect{0, 0, 1, 2};
    EXPECT_EQ(s.GetOverLayer(), o);
    EXPECT_EQ(o->Surface->GetPixel(0, 1), 0x123456u);
    EXPECT_EQ(o->Surface->GetPixel(1, 1), 0u);
    s.FreeOverLayer();
    EXPECT_EQ(s.PeekOverLayer(), nullptr);
}

TEST(LayerStack, AssignCopiesRealLayersOnlyAndAssignSurfaceMakesOneLayer)
{
    TFastLayerList a;
    a.SetSize(3, 2, 24);
    a.AddLayer(true, false);
    a.AddLayer(true, false);
    a.GetLayer(1)->Temporary = true;
    PixelLayer(a, 0).Surface->FillRect(TRect{0, 0, 3, 2}, 0xABCDEF);
    a.GetLayer(0)->Name = "first";
    TFastLayerList b;
    b.Assign(a);
    ASSERT_EQ(b.GetCount(), 1);
    EXPECT_EQ(b.GetLayer(0)->Name, "first");
    // A copied layer must point to its new stack, or its later changes would be reported to the
    // old one.
    EXPECT_EQ(b.GetLayer(0)->Owner, &b);
    EXPECT_EQ(b.GetWidth(), 3);
    // The composite is read without an update in between, so Assign has to leave it current.
    EXPECT_EQ(Pixels(*b.Base->Surface)[0], 0xABCDEFu);

    TDIBSurface src;
    MakeLayerSurface(src, 4, 3, 32, 5);
    src.CreateAlphaPlane();
    TFastLayerList c;
    c.AssignSurface(src);
    ASSERT_EQ(c.GetCount(), 1);
    EXPECT_EQ(c.GetLayer(0)->Name, "Layer1");
    // The source has an alpha plane, which must arrive with the colours and be in effect at once.
    EXPECT_TRUE(c.GetLayer(0)->HasAlpha());
    EXPECT_EQ(c.GetBpp(), 32);
    EXPECT_EQ(Pixels(*PixelLayer(c, 0).Surface), Pixels(src));
}

namespace {

// Writes an image one pixel high. The stream closes when the function returns, so the file is
// complete before the tool opens it.
void WriteBmp(const std::string& Path, int Depth, const std::vector<uint32_t>& Row)
{
    TDIBSurface s;
    s.SetAllowSwap(false);
    s.SetSize(int(Row.size()), 1, Depth);
    for (size_t x = 0; x < Row.size(); ++x)
        s.SetPixel(int(x), 0, Row[x]);
    TFileStream out(Path, TFileMode::fmCreate);
    s.SaveToStream(out);
}

std::vector<uint32_t> ReadBmp(const std::string& Path)
{
    TDIB d;
    TFileStream in(Path, TFileMode::fmOpenRead);
    d.LoadFromStream(in);
    return Pixels(d);
}

}  // namespace

TEST(LayerStack, RastertoolStackCompositesFilesAsLayers)
{
    const kvtest::TTempFolder folder;
    const std::string& dir = folder.Path();
    const std::string bottom = dir + "kv_stack_bottom.bmp", top = dir + "kv_stack_top.bmp",
                      flat = dir + "kv_stack_flat.bmp", out = dir + "kv_stack_out.bmp";
    // The fourth byte is alpha: the bottom is transparent at x = 0 and the top at x = 1. Together
    // they give white from the top, green from below, then 0x101010 from the top. The output path
    // comes first on the command line, then the layers from the lowest up.
    WriteBmp(bottom, 32, {0x00FF0000, 0xFF00FF00, 0xFF0000FF});
    WriteBmp(top, 32, {0xFFFFFFFF, 0x00FFFFFF, 0xFF101010});
    WriteBmp(flat, 24, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF});
    const std::string tool = KORVELLE_RASTERTOOL;
    // The bottom file has alpha: the background shows through its transparent pixel.
    ASSERT_EQ(std::system((tool + " stack --bg 102030 " + out + " " + bottom + " " + top).c_str()), 0);
    auto px = ReadBmp(out);
    ASSERT_EQ(px.size(), 3u);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[1] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(px[2] & 0xFFFFFF, 0x101010u);
    // Without the top layer the transparent red pixel is exposed and takes the background. The
    // same output file is written over.
    ASSERT_EQ(std::system((tool + " stack --bg 102030 " + out + " " + bottom).c_str()), 0);
    EXPECT_EQ(ReadBmp(out)[0] & 0xFFFFFF, 0x102030u);

    // A flat layer above at half opacity.
    ASSERT_EQ(std::system((tool + " stack --opacity 128 " + out + " " + bottom + " " + flat).c_str()), 0);
    px = ReadBmp(out);
    // White at 128 over green leaves green at 255 and lifts red from 0 to about 128. The tolerance
    // of 1 allows for either rounding.
    EXPECT_NEAR(int(px[1] >> 8 & 0xFF), 255, 1);
    EXPECT_NEAR(int(px[1] >> 16 & 0xFF), 128, 1);
    // An output with no layer and an opacity above 255 must both end with a failure code.
    EXPECT_NE(std::system((tool + " stack " + out + " 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((tool + " stack --opacity 300 " + out + " " + flat + " 2>/dev/null").c_str()), 0);
}
