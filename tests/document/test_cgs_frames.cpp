// The document of frames: adding, inserting, deleting and moving frames with their names
// and placeholders, the resident-frame cache, shared palettes, the document's switches, the
// header record and the whole-document rotation and merge.
#include "tests/document/layer_fixtures.h"

using namespace kvtest;

namespace {

// Index must name an existing layer that really is a TFastLayer, as the cast checks neither.
TFastLayer& PixelLayer(TFrame& F, int Index) { return static_cast<TFastLayer&>(*F.Layers->GetLayer(Index)); }

// A document of Count frames of W x H at Depth, each layer filled from its own seed.
void MakeDocument(TFrameList& Doc, int Count, int W, int H, int Depth)
{
    // Seeds restart at 1 on each call, so frames appended by a second call repeat the pixels of
    // the first. Such a call should pass the shape the document already has.
    for (int i = 0; i < Count; ++i) {
        TFrame& f = *Doc.AddFrame(false);
        if (i == 0)
            f.Layers->SetSize(W, H, Depth);
        MakeLayerSurface(*PixelLayer(f, 0).Surface, W, H, Depth, uint32_t(i + 1));
    }
}

}  // namespace

TEST(Document, FramesTakeFrameZerosShapeAndTheirNames)
{
    TFrameList doc;
    // Without a frame zero to ask, the document reports depth 0.
    EXPECT_EQ(doc.GetBpp(), 0);
    TFrame& first = *doc.AddFrame(true);
    // The first frame keeps the stack's own initial size: none.
    EXPECT_EQ(first.Layers->GetWidth(), 0);
    EXPECT_EQ(first.Name, "%framenumber%");
    EXPECT_EQ(first.Delay, 1000);
    EXPECT_EQ(first.Disposal, DisposalBackground);
    first.Layers->SetSize(6, 5, 8);
    first.Layers->SetPaletteColor(9, 0x0000FF);

    TFrame& second = *doc.AddFrame(false);
    EXPECT_EQ(second.Layers->GetWidth(), 6);
    EXPECT_EQ(second.Layers->GetHeight(), 5);
    EXPECT_EQ(second.Layers->GetBpp(), 8);
    // The palette is inherited along with the size and depth, so an index means the same colour in
    // the new frame.
    EXPECT_EQ(second.Layers->GetPaletteColor(9), 0x0000FF);
    EXPECT_EQ(PixelLayer(second, 0).Surface->Width, 6);

    TFrame& inserted = *doc.InsertFrame(0, false);
    // An inserted frame is named after its position plus one: index 0 gives Frame1, 2 gives
    // Frame3. The insertion at 4 happens when the count is 4, so an index equal to the count
    // appends.
    EXPECT_EQ(inserted.Name, "Frame1");
    EXPECT_EQ(doc.IndexOf(&inserted), 0);
    EXPECT_EQ(doc.InsertFrame(2, false)->Name, "Frame3");
    EXPECT_EQ(doc.InsertFrame(4, false)->Name, "Frame5");
    EXPECT_EQ(doc.GetCount(), 5);

    // A frame of another shape does not enter the document.
    auto odd = std::make_unique<TFrame>(&doc, false);
    odd->Layers->SetSize(6, 4, 8);
    // Assign is held to the same rule as insertion: a height of 4 against 5 throws, and the target
    // keeps its old shape.
    EXPECT_THROW(doc.PeekFrame(1)->Assign(*odd), EInvalidGraphicOperation);
    EXPECT_EQ(doc.PeekFrame(1)->Layers->GetHeight(), 5);
    EXPECT_THROW(doc.InsertExistingFrame(1, std::move(odd)), EInvalidGraphicOperation);
    EXPECT_EQ(doc.GetCount(), 5);
}

TEST(Document, DisplayNamesExpandThePlaceholders)
{
    TFrameList doc;
    MakeDocument(doc, 10, 1, 1, 8);
    TFrame& f = *doc.PeekFrame(4);
    // The _zero forms pad to the width of the largest value in the document. With ten frames the
    // largest number is 10, giving "05", while the largest index is 9, giving plain "4". Repeated
    // placeholders are each replaced, and matching is case-sensitive.
    const struct {
        const char* Name;
        const char* Shown;
    } cases[] = {
        {"walk_%framenumber_zero%", "walk_05"},
        {"%frameindex_zero%", "4"},
        {"%frameindex%-%framenumber%", "4-5"},
        {"%framenumber%%framenumber%", "55"},
        {"%FrameNumber%", "%FrameNumber%"},
    };
    for (const auto& c : cases) {
        f.Name = c.Name;
        EXPECT_EQ(f.GetDisplayName(), c.Shown) << c.Name;
    }

    // A hundred frames separate the two widths again: numbers reach 100 and take three digits,
    // indexes stop at 99 and take two.
    TFrameList big;
    MakeDocument(big, 100, 1, 1, 8);
    TFrame& z = *big.PeekFrame(0);
    z.Name = "%framenumber_zero%";
    EXPECT_EQ(z.GetDisplayName(), "001");
    z.Name = "%frameindex_zero%";
    EXPECT_EQ(z.GetDisplayName(), "00");
    big.PeekFrame(99)->Name = "%frameindex_zero%/%framenumber_zero%";
    EXPECT_EQ(big.PeekFrame(99)->GetDisplayName(), "99/100");
}

TEST(Document, DeletingAndMovingKeepTheActiveFrameValid)
{
    TFrameList doc;
    MakeDocument(doc, 3, 2, 2, 24);
    TFrame* b = doc.PeekFrame(1);
    TFrame* c = doc.PeekFrame(2);
    doc.SetActiveIndex(2);
    EXPECT_TRUE(doc.FullRedraw);
    // The active index follows the frame, not the position: c was active at 2 and is still active
    // at 0.
    doc.MoveFrame(2, 0);
    EXPECT_EQ(doc.PeekFrame(0), c);
    EXPECT_EQ(doc.ActiveIndex, 0);
    doc.DeleteFrame(0);
    EXPECT_EQ(doc.ActiveIndex, 0);
    EXPECT_EQ(doc.PeekFrame(1), b);
    doc.SetActiveIndex(1);
    // Deleting the active last frame pulls the index back to the new last one, from 1 to 0.
    doc.DeleteFrame(1);
    EXPECT_EQ(doc.ActiveIndex, 0);
    doc.DeleteFrame(0);
    // An emptied document keeps index 0 rather than -1, so a valid index does not imply that a
    // frame exists. Deleting from it throws.
    EXPECT_EQ(doc.ActiveIndex, 0);
    EXPECT_THROW(doc.DeleteFrame(0), EInvalidArgument);
    doc.SetActiveIndex(-5);
    EXPECT_EQ(doc.ActiveIndex, 0);

    MakeDocument(doc, 2, 2, 2, 24);
    // Too large an index is clamped to the last frame, here 1 of two, just as a negative one is
    // clamped to 0.
    doc.SetActiveIndex(7);
    EXPECT_EQ(doc.ActiveIndex, 1);
}

TEST(Document, GetFrameTouchesTheCacheOfTenResidentFrames)
{
    TFrameList doc;
    MakeDocument(doc, 12, 3, 2, 8);
    // Starting from an empty cache makes the counts below independent of what building the
    // document touched.
    doc.ResidentFrames->clear();
    // An index out of range yields null and leaves no entry in the cache.
    EXPECT_EQ(doc.GetFrame(-1), nullptr);
    EXPECT_EQ(doc.GetFrame(12), nullptr);
    EXPECT_TRUE(doc.ResidentFrames->empty());
    // PeekFrame returns the same object as GetFrame would but leaves the cache and its order
    // alone.
    EXPECT_EQ(doc.PeekFrame(3), doc.Items[3].get());
    EXPECT_TRUE(doc.ResidentFrames->empty());

    // Taken before the eviction, to be compared once frame 0 has been brought back.
    const auto before = Pixels(*PixelLayer(*doc.PeekFrame(0), 0).Surface);
    // Eleven frames are touched with room for ten, so frame 0, the least recently used, drops out.
    // The list runs from oldest at the front to newest at the back.
    for (int i = 0; i < 11; ++i)
        doc.GetFrame(i);
    ASSERT_EQ(doc.ResidentFrames->size(), 10u);
    EXPECT_EQ(doc.ResidentFrames->front(), doc.PeekFrame(1));
    EXPECT_EQ(doc.ResidentFrames->back(), doc.PeekFrame(10));
    TFrame& evicted = *doc.PeekFrame(0);
    // Eviction reaches the layer surfaces and the composite base alike, while the frame object
    // itself stays in the document.
    EXPECT_TRUE(PixelLayer(evicted, 0).Surface->GetImage()->MemoryImage);
    EXPECT_TRUE(evicted.Layers->Base->Surface->GetImage()->MemoryImage);

    // Touching a resident frame moves it to the end without evicting.
    doc.GetFrame(1);
    EXPECT_EQ(doc.ResidentFrames->back(), doc.PeekFrame(1));
    EXPECT_EQ(doc.ResidentFrames->size(), 10u);
    // GetFrame makes the evicted frame resident again with its pixels unchanged. Frame 2 was at
    // the front by then and makes room for it.
    EXPECT_EQ(Pixels(*PixelLayer(*doc.GetFrame(0), 0).Surface), before);
    EXPECT_EQ(doc.ResidentFrames->back(), &evicted);

    // A deleted frame leaves the cache.
    doc.DeleteFrame(0);
    // Frame 0 had just become the newest entry, so its absence comes from the deletion and not
    // from an eviction.
    EXPECT_EQ(std::count(doc.ResidentFrames->begin(), doc.ResidentFrames->end(), &evicted), 0);
}

TEST(Document, SharedPalettesAndPaletteQueries)
{
    TFrameList rgb;
    MakeDocument(rgb, 1, 2, 2, 24);
    // A document without palettes answers false, whereas a single 8-bit frame counts as equal to
    // itself.
    EXPECT_FALSE(rgb.PalettesEqual());

    TFrameList doc;
    MakeDocument(doc, 1, 2, 2, 8);
    EXPECT_TRUE(doc.PalettesEqual());
    // This appends two frames to the one already there. Their seeds begin at 1 again, so frame 2
    // carries seed 2, which the last check of this test relies on.
    MakeDocument(doc, 2, 2, 2, 8);
    // With SyncPal off, a palette edit stays in the frame where it is made.
    doc.SyncPal = false;
    doc.PeekFrame(2)->Layers->SetPaletteColor(3, 0x010203);
    EXPECT_FALSE(doc.PalettesEqual());
    // Colours keep red in the low byte: 0x010203 has red 0x03 and blue 0x01.
    EXPECT_EQ(doc.GetPalette(2)[3].rgbRed, 0x03);
    EXPECT_NE(doc.GetPalette(0)[3].rgbBlue, 0x01);

    doc.PeekFrame(0)->Layers->SetPaletteColor(3, 0x0A0B0C);
    // Switching synchronisation on spreads frame zero's palette over the others. Entry 3 of frame
    // 2 becomes 0x0A0B0C, so its red is 0x0C, and the layer surface's own colour table must
    // follow.
    doc.SetSyncPal(true);
    EXPECT_TRUE(doc.PalettesEqual());
    EXPECT_EQ(doc.GetPalette(2)[3].rgbRed, 0x0C);
    EXPECT_EQ(PixelLayer(*doc.PeekFrame(2), 0).Surface->ColorTable[3].rgbRed, 0x0C);
    // Pixel values keep their indexes.
    EXPECT_EQ(PixelLayer(*doc.PeekFrame(2), 0).Surface->GetPixel(0, 0), Val(8, 0, 0, 2));
}

TEST(Document, UsedColorsOfAllCompositesInOrderOfFirstAppearance)
{
    TFrameList doc;
    MakeDocument(doc, 2, 2, 1, 24);
    PixelLayer(*doc.PeekFrame(0), 0).Surface->SetPixel(0, 0, 0x112233);
    PixelLayer(*doc.PeekFrame(0), 0).Surface->SetPixel(1, 0, 0x445566);
    PixelLayer(*doc.PeekFrame(1), 0).Surface->SetPixel(0, 0, 0x445566);
    PixelLayer(*doc.PeekFrame(1), 0).Surface->SetPixel(1, 0, 0x778899);
    std::vector<TRGBQuad> colors;
    // Four pixels hold three colours, because 0x445566 occurs in both frames and is listed once,
    // at the place where frame 0 first shows it.
    ASSERT_EQ(doc.GetUsedPaletteColors(colors), 3);
    const uint32_t expect[3] = {0x112233, 0x445566, 0x778899};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RGBQuadValue(colors[size_t(i)]), expect[i]);
        EXPECT_EQ(colors[size_t(i)].rgbReserved, 0);
    }
}

TEST(Document, SwitchesMarkFramesDirtyOnlyWhenTheyChange)
{
    TFrameList doc;
    MakeDocument(doc, 2, 3, 3, 24);
    // Updating the composite clears Dirty, so a flag seen later must come from the setter called
    // in between.
    auto clean = [&] {
        for (auto& f : doc.Items)
            f->Layers->UpdateComposite();
    };
    auto dirty = [&] { return doc.PeekFrame(0)->Layers->Dirty && doc.PeekFrame(1)->Layers->Dirty; };
    clean();
    // Each setter receives the value already in force and must return without marking anything,
    // which spares a needless recomposition.
    doc.SetBpp(24);
    doc.SetBGColor(doc.BGColor);
    doc.SetNotFillBG(doc.NotFillBG);
    EXPECT_FALSE(doc.PeekFrame(0)->Layers->Dirty);
    doc.SetBGColor(0x123456);
    EXPECT_TRUE(dirty());
    clean();
    doc.SetNotFillBG(!doc.NotFillBG);
    EXPECT_TRUE(dirty());

    doc.SetBpp(8);
    EXPECT_EQ(doc.PeekFrame(1)->Layers->GetBpp(), 8);
    EXPECT_EQ(PixelLayer(*doc.PeekFrame(1), 0).GetBpp(), 8);
    EXPECT_EQ(doc.GetWidth(), 3);

    doc.PrepareWorkSurfaces();
    for (size_t i = 0; i < doc.WorkSurfaces.size(); ++i) {
        EXPECT_EQ(doc.WorkSurfaces[i]->Width, 3);
        // The document is 8 bits deep by now, yet surfaces 0, 4 and 5 are 24-bit and the others
        // 1-bit: work surfaces take the document's size but not its depth.
        EXPECT_EQ(doc.WorkSurfaces[i]->BitCount, (i == 0 || i == 4 || i == 5) ? 24 : 1) << i;
    }
    // The surface is filled with ones first, so that its clearing by SetOnionSkin can be observed.
    // The same call puts the whole canvas into DirtyRect.
    doc.WorkSurfaces[3]->FillRect(TRect{0, 0, 3, 3}, 1);
    doc.SetOnionSkin(-doc.OnionMode);
    EXPECT_EQ(doc.OnionMode, 1);
    EXPECT_EQ(doc.WorkSurfaces[3]->GetPixel(2, 2), 0u);
    EXPECT_EQ(doc.DirtyRect, (TRect{0, 0, 3, 3}));
}

TEST(Document, FramePropertiesStayInTheirRanges)
{
    TFrameList doc;
    MakeDocument(doc, 2, 2, 2, 24);
    TFrame& f = *doc.PeekFrame(0);
    // Delays arrive as 64-bit values and are stored in 32. Negative ones become 0, and 1 << 40
    // saturates at 0x7FFFFFFF instead of losing its high bits.
    const struct {
        int64_t Delay;
        int32_t Kept;
    } delays[] = {{-5, 0}, {0, 0}, {250, 250}, {int64_t(1) << 40, 0x7FFFFFFF}};
    for (const auto& d : delays) {
        f.SetDelay(d.Delay);
        EXPECT_EQ(f.Delay, d.Kept);
    }
    // Values outside the range go to the nearest end: 9 to DisposalPrevious, -1 to DisposalNone.
    // Alpha and Lock below are clamped in the same way.
    f.SetDisposal(9);
    EXPECT_EQ(f.Disposal, DisposalPrevious);
    f.SetDisposal(-1);
    EXPECT_EQ(f.Disposal, DisposalNone);
    PixelLayer(f, 0).SetAlpha(300);
    EXPECT_EQ(PixelLayer(f, 0).Alpha, 255);
    PixelLayer(f, 0).SetLock(7);
    EXPECT_EQ(PixelLayer(f, 0).Lock, LockTransparent);

    f.SetDelay(1500);
    doc.PeekFrame(1)->SetDelay(250);
    // Delays are in milliseconds and the total is in seconds: 1500 + 250 = 1750 gives 1.75.
    EXPECT_DOUBLE_EQ(doc.GetTotalDuration(), 1.75);
    PreviewSpeed = 300;
    f.Delay = 0x7FFFFFFF;
    // A speed of 300 triples the delay. Three times 0x7FFFFFFF no longer fits in 32 bits, so the
    // product has to be formed in 64.
    EXPECT_EQ(GetPreviewDelay(f.Delay), int64_t(0x7FFFFFFF) * 3);
    EXPECT_EQ(GetPreviewDelay(-10), 0);
    // PreviewSpeed is global and outlives the test, so it goes back to 100 for the tests that
    // follow.
    PreviewSpeed = 100;
}

TEST(Document, TransparentColourSurvivesADepthChange)
{
    TFrameList doc;
    MakeDocument(doc, 1, 2, 2, 8);
    TFrame& f = *doc.PeekFrame(0);
    // NoPixelValue means that no colour is set, and it must pass through both directions
    // untouched.
    f.ConvertTransColor(true, false);
    EXPECT_EQ(f.TransColor, NoPixelValue);
    f.ConvertTransColor(false, false);
    EXPECT_EQ(f.TransColor, NoPixelValue);

    f.Layers->SetPaletteColor(40, 0x00302010);
    f.TransColor = 40;
    // The first call, with true, turns index 40 into its palette colour and has to run while the
    // stack is still 8-bit. After the resize, the call with false turns that colour into a pixel
    // value of the new depth, where red and blue trade places: 0x00302010 becomes 0x102030.
    f.ConvertTransColor(true, false);
    EXPECT_EQ(f.TransColor, 0x00302010);
    f.Layers->SetSize(2, 2, 24);
    f.ConvertTransColor(false, false);
    EXPECT_EQ(f.TransColor, 0x102030);
}

TEST(Document, HeaderRecordComesFromFrameZero)
{
    TFrameList doc;
    TFrameListHeader h;
    // Size and depth are read from frame zero, so an empty document cannot fill a header and
    // throws.
    EXPECT_THROW(doc.GetHeader(h, true), EInvalidGraphicOperation);
    MakeDocument(doc, 3, 7, 5, 16);
    doc.SyncPal = false;
    doc.BGColor = 0x00ABCDEF;
    doc.NotFillBG = false;
    // A stale value is planted to show that GetHeader resets fields it has no source for.
    h.Randomized = 9;
    doc.GetHeader(h, true);
    EXPECT_EQ(h.Version, 200);
    EXPECT_EQ(h.Width, 7);
    EXPECT_EQ(h.Height, 5);
    EXPECT_EQ(h.Bpp, 16);
    EXPECT_EQ(h.Count, 3);
    EXPECT_EQ(h.SyncPal, 0);
    EXPECT_EQ(h.BGColor, 0x00ABCDEF);
    EXPECT_EQ(h.NotFillBG, 0);
    EXPECT_EQ(h.Randomized, 0);
    EXPECT_EQ(h.BlockWidth, 0);
    // The second argument selects the format version, 200 for true and 107 for false.
    doc.GetHeader(h, false);
    EXPECT_EQ(h.Version, 107);
}

TEST(Document, RotateAllTurnsTakingPartLayersAndCentresTheLockedOnes)
{
    TFrameList doc;
    MakeDocument(doc, 2, 3, 2, 24);
    for (auto& f : doc.Items) {
        f->Layers->AddLayer(true, false);
        MakeLayerSurface(*PixelLayer(*f, 1).Surface, 3, 2, 24, 9);
    }
    const auto original = Pixels(*PixelLayer(*doc.PeekFrame(1), 0).Surface);
    // Only this layer is locked; the layer at the same index in frame 0 still turns.
    doc.PeekFrame(1)->Layers->GetLayer(1)->Lock = LockAll;

    doc.RotateAll(false, true, 180, 0x00FF00, true);
    ASSERT_EQ(doc.GetWidth(), 3);
    const auto turned = Pixels(*PixelLayer(*doc.PeekFrame(1), 0).Surface);
    // A half turn keeps the 3 x 2 size and reverses both axes: the pixel at (0, 0) comes from (2,
    // 1), element 1 * 3 + 2 = 5 of the original.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(turned[size_t(y * 3 + x)], original[size_t((1 - y) * 3 + (2 - x))]) << x << "," << y;

    doc.RotateAll(false, true, 90, 0x00FF00, true);
    // A quarter turn swaps 3 x 2 into 2 x 3, and the stack, its selection and its layers, locked
    // or not, must agree on the new size.
    for (auto& f : doc.Items) {
        EXPECT_EQ(f->Layers->GetWidth(), 2);
        EXPECT_EQ(f->Layers->GetHeight(), 3);
        EXPECT_EQ(f->Layers->Selection->Surface->Width, 2);
        EXPECT_EQ(PixelLayer(*f, 0).Surface->Width, 2);
        EXPECT_EQ(PixelLayer(*f, 1).Surface->Height, 3);
    }
    // The quarter turn moves pixels without changing them.
    auto after = Pixels(*PixelLayer(*doc.PeekFrame(1), 0).Surface);
    auto sortedOriginal = original;
    // Sorting drops the positions, so this compares only which values occur and how often; a
    // resampled or filled pixel would show up.
    std::sort(after.begin(), after.end());
    std::sort(sortedOriginal.begin(), sortedOriginal.end());
    EXPECT_EQ(after, sortedOriginal);
    // The locked layer was only given the new canvas, its content centred (offsets
    // (2 - 3) div 2 = 0 and (3 - 2) div 2 = 0): the new row takes the fill value.
    TDIBSurface& locked = *PixelLayer(*doc.PeekFrame(1), 1).Surface;
    // Seed 9 values still at their own coordinates show that the earlier half turn skipped the
    // locked layer as well.
    EXPECT_EQ(locked.GetPixel(0, 0), Val(24, 0, 0, 9));
    EXPECT_EQ(locked.GetPixel(1, 1), Val(24, 1, 1, 9));
    EXPECT_EQ(locked.GetPixel(0, 2), 0x00FF00u);
    EXPECT_EQ(locked.GetPixel(1, 2), 0x00FF00u);
}

TEST(Document, MergeVisibleLayersAndAssign)
{
    TFrameList doc;
    MakeDocument(doc, 2, 2, 2, 24);
    doc.PeekFrame(0)->Layers->AddLayer(true, false);
    doc.MergeVisibleLayers(true);
    ASSERT_EQ(doc.PeekFrame(0)->Layers->GetCount(), 1);
    EXPECT_EQ(doc.PeekFrame(0)->Layers->GetLayer(0)->Name, "Combined");
    // Frame 1 had a single layer and so nothing to merge; it keeps its layer and the name.
    EXPECT_EQ(doc.PeekFrame(1)->Layers->GetLayer(0)->Name, "Layer1");

    doc.PeekFrame(1)->Name = "second";
    doc.PeekFrame(1)->TransColor = 0x010101;
    doc.BGColor = 0x0F0F0F;
    doc.Antialias = true;
    TFrameList copy;
    copy.Assign(doc, true);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.PeekFrame(1)->Name, "second");
    EXPECT_EQ(copy.PeekFrame(1)->TransColor, 0x010101);
    EXPECT_EQ(copy.BGColor, 0x0F0F0F);
    EXPECT_TRUE(copy.Antialias);
    // The copied stacks must point to their new owner, or they would go on consulting the source
    // document.
    EXPECT_EQ(copy.PeekFrame(1)->Layers->Document, &copy);
    EXPECT_EQ(Pixels(*PixelLayer(*copy.PeekFrame(1), 0).Surface), Pixels(*PixelLayer(*doc.PeekFrame(1), 0).Surface));
    TFrameList empty;
    // With false only the document's own properties are taken over, and no frames.
    empty.Assign(doc, false);
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_EQ(empty.BGColor, 0x0F0F0F);
}

TEST(Document, LayerStacksReachTheirDocument)
{
    TFrameList doc;
    MakeDocument(doc, 2, 2, 2, 24);
    TFastLayerList& s = *doc.PeekFrame(1)->Layers;
    EXPECT_EQ(doc.IndexOfLayerList(&s), 1);
    EXPECT_EQ(s.GetFrame(), doc.PeekFrame(1));
    EXPECT_FALSE(s.GetDraftRender());
    doc.DraftRender = true;
    EXPECT_TRUE(s.GetDraftRender());
    int changes = 0;
    // The comparison adds 1 only when the callback is handed this very document, so the count
    // checks the argument as well as the number of calls.
    doc.OnSelectionChange = [&](TFrameList* D) { changes += D == &doc; };
    s.Selection->SelectRect(TRect{0, 0, 1, 1});
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(s.SelectionActive);
    s.GetLayer(0)->Lock = LockTransparent;
    // One layer in one frame is enough for HasLockState to answer true.
    EXPECT_TRUE(doc.HasLockState(LockTransparent));
    EXPECT_FALSE(doc.HasLockState(LockAll));

    std::vector<TFastLayerList*> reported;
    doc.OnLayerChange = [&](TFastLayerList* Sender, bool) { reported.push_back(Sender); };
    TFrame& added = *doc.AddFrame(false);
    doc.InvalidateAll();
    // Adding a frame and invalidating the document yield a single report between them, from the
    // new frame's stack. The two older stacks stay silent, and the full redraw is requested
    // through the document's flag.
    EXPECT_EQ(reported, (std::vector<TFastLayerList*>{added.Layers.get()}));
    EXPECT_TRUE(doc.FullRedraw);
}
