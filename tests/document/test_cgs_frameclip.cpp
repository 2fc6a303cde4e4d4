// The frame clipboard between two documents: copy in document order, paste to left and
// right with and without resizing, probing, merging, and damaged blocks.
#include "tests/document/layer_fixtures.h"

#include "document/cgs_native.h"
#include "platform/clipboard.h"
#include "platform/lebytes.h"

using namespace kvtest;

namespace {

TFastLayer& PixelLayer(TFrame& F, int I = 0) { return static_cast<TFastLayer&>(*F.Layers->GetLayer(I)); }

// Frame i is filled from seed SeedBase + i, so documents built with distant bases hold different
// pixels, and a pasted frame can be told from one that was there before.
void MakeDocument(TFrameList& Doc, int Count, int W, int H, int Depth, uint32_t SeedBase = 1)
{
    for (int i = 0; i < Count; ++i) {
        TFrame& f = *Doc.AddFrame(false);
        // Sizing the first frame is enough: frames added later take their shape from frame zero.
        if (i == 0)
            f.Layers->SetSize(W, H, Depth);
        MakeLayerSurface(*PixelLayer(f).Surface, W, H, Depth, SeedBase + uint32_t(i));
        f.Name = "F" + std::to_string(i);
        // Delays run 10, 20, 30 and so on, which lets a test recognise a frame by its delay as
        // well as by its name.
        f.Delay = 10 * (i + 1);
    }
}

struct FrameClipboard : ::testing::Test {
    TMemoryClipboard board;
    TClipboard* old = nullptr;
    // SetClipboard hands back the clipboard that was installed before. TearDown must put it back,
    // because board is a member of the fixture and dies with it.
    void SetUp() override { old = SetClipboard(&board); }
    void TearDown() override { SetClipboard(old); }
    std::vector<uint8_t> Block() { return board.GetData(std::string(ClipNameDoc)); }
};

}  // namespace

TEST_F(FrameClipboard, CopiesInDocumentOrderAndPastesAtAnIndex)
{
    TFrameList a, b;
    MakeDocument(a, 5, 4, 3, 24);
    MakeDocument(b, 1, 4, 3, 24, 50);
    // The request is unsorted, names frame 3 twice and asks for frame 9 of a document that ends at
    // 4. What remains is 1 and 3, in document order, hence a Count of 2.
    a.CopyFramesToClipboard({3, 1, 3, 9});
    // The two Block() calls yield separate temporaries with equal contents. Both live until the
    // end of the full expression, so the pointer stays valid while the header is read.
    const TFrameListHeader h = ReadFrameListHeader(Block().data(), Block().size());
    EXPECT_EQ(h.Version, 200);
    EXPECT_EQ(h.Count, 2);
    EXPECT_EQ(h.Width, 4);
    EXPECT_EQ(h.Bpp, 24);

    TFrameListHeader got;
    // Index -1 asks only how many frames would be pasted.
    EXPECT_EQ(b.PasteFrames(-1, got, false, false), 2);  // a probe changes nothing
    EXPECT_EQ(b.GetCount(), 1);
    EXPECT_EQ(b.PasteFrames(1, got, false, false), 2);
    ASSERT_EQ(b.GetCount(), 3);
    EXPECT_EQ(b.GetFrame(1)->Name, "F1");
    EXPECT_EQ(b.GetFrame(2)->Name, "F3");
    // The delay travels with the frame: source frame 3 was given 10 * (3 + 1) = 40.
    EXPECT_EQ(b.GetFrame(2)->Delay, 40);
    EXPECT_EQ(Pixels(*PixelLayer(*b.GetFrame(1)).Surface), Pixels(*PixelLayer(*a.GetFrame(1)).Surface));
    EXPECT_EQ(Pixels(*PixelLayer(*b.GetFrame(2)).Surface), Pixels(*PixelLayer(*a.GetFrame(3)).Surface));
    EXPECT_EQ(b.GetFrame(0)->Name, "F0");

    // The probe adopts the document properties when asked.
    a.SetBGColor(0x123456);
    // This copy replaces the two-frame block, so the next probe answers 1.
    a.CopyFramesToClipboard({0});
    EXPECT_EQ(b.PasteFrames(-1, got, false, true), 1);
    EXPECT_EQ(b.BGColor, 0x123456);
    EXPECT_EQ(b.GetCount(), 3);
}

TEST_F(FrameClipboard, SizeAndDepthWithAndWithoutResizing)
{
    TFrameList a, b, c;
    MakeDocument(a, 2, 6, 4, 8);
    MakeDocument(b, 1, 4, 5, 8, 20);
    MakeDocument(c, 1, 4, 5, 24, 30);
    a.CopyFramesToClipboard({0, 1});
    TFrameListHeader got;
    // A depth mismatch without Resize is an ordinary refusal: the result is 0 and nothing is
    // thrown.
    EXPECT_EQ(c.PasteFrames(0, got, false, false), 0);  // another depth
    EXPECT_EQ(c.GetCount(), 1);

    // Without Resize the frames are cut or extended to the document's size.
    ASSERT_EQ(b.PasteFrames(1, got, false, false), 2);
    ASSERT_EQ(b.GetCount(), 3);
    // The paste began at index 1, so frame 2 holds the second clipboard frame, a's frame 1.
    TDIBSurface& pasted = *PixelLayer(*b.GetFrame(2)).Surface;
    TDIBSurface& source = *PixelLayer(*a.GetFrame(1)).Surface;
    EXPECT_EQ(pasted.Width, 4);
    EXPECT_EQ(pasted.Height, 5);
    // Only the common area can be compared: min(6, 4) = 4 columns and min(4, 5) = 4 rows. Row 4 of
    // the pasted frame has no counterpart in the source.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pasted.GetPixel(x, y), source.GetPixel(x, y));

    // With Resize every frame takes the clipboard's shape.
    ASSERT_EQ(c.PasteFrames(0, got, true, true), 2);
    EXPECT_EQ(c.GetCount(), 3);
    EXPECT_EQ(c.GetWidth(), 6);
    EXPECT_EQ(c.GetBpp(), 8);
    // Index 2 is c's own former frame, pushed back by the two pasted ones. It has to be resized
    // too, since the frames of a document share one shape.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.GetFrame(i)->Layers->GetWidth(), 6);
    EXPECT_EQ(Pixels(*PixelLayer(*c.GetFrame(0)).Surface), Pixels(*PixelLayer(*a.GetFrame(0)).Surface));
}

TEST_F(FrameClipboard, MergeAddsLayersToExistingFramesAndAppendsTheRest)
{
    TFrameList a, b;
    MakeDocument(a, 3, 4, 3, 24, 7);
    MakeDocument(b, 5, 4, 3, 24, 70);
    a.CopyFramesToClipboard({0, 1, 2});
    int w = 0, h = 0, bpp = 0;
    // As with PasteFrames, -1 is a probe: it reports three frames and adds none.
    EXPECT_EQ(b.PasteFramesOver(-1, w, h, bpp), 3);
    EXPECT_EQ(b.GetCount(), 5);
    // Frame 4 is the last existing one and takes the first clipboard frame as a layer. The other
    // two find no frame to join and become frames 5 and 6, so the count goes from 5 to 7.
    EXPECT_EQ(b.PasteFramesOver(4, w, h, bpp), 3);
    ASSERT_EQ(b.GetCount(), 7);
    TFrame& merged = *b.GetFrame(4);
    EXPECT_EQ(merged.Name, "F4");  // the frame keeps its own properties
    ASSERT_EQ(merged.Layers->GetRealCount(), 2);
    EXPECT_EQ(Pixels(*PixelLayer(merged, 1).Surface), Pixels(*PixelLayer(*a.GetFrame(0)).Surface));
    EXPECT_EQ(b.GetFrame(5)->Name, "F1");
    EXPECT_EQ(Pixels(*PixelLayer(*b.GetFrame(6)).Surface), Pixels(*PixelLayer(*a.GetFrame(2)).Surface));

    TFrameList other;
    MakeDocument(other, 1, 5, 3, 24);
    // A width of 5 against 4 is refused with 0, and the clipboard's shape comes back through w, h
    // and bpp so the caller can tell what did not fit.
    EXPECT_EQ(other.PasteFramesOver(0, w, h, bpp), 0);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(bpp, 24);
    EXPECT_EQ(other.GetFrame(0)->Layers->GetRealCount(), 1);
}

TEST_F(FrameClipboard, DamagedBlocksRaiseAndLeaveTheDocument)
{
    TFrameList a, b;
    MakeDocument(a, 2, 4, 3, 8);
    MakeDocument(b, 1, 4, 3, 8, 40);
    a.CopyFramesToClipboard({0, 1});
    // Each damaged variant starts from this intact copy, so it carries a single defect.
    const std::vector<uint8_t> good = Block();
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 20));   // no whole header
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 30));     // the last record cut
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 60));   // the first record cut
    std::vector<uint8_t> many = good;
    // The fields are poked at their byte offsets in little-endian order: Width at 4, Bpp at 12,
    // Count at 16. This count promises far more records than the block holds.
    PokeI32LE(many.data() + 16, 100000000);                                 // Count
    bad.push_back(many);
    std::vector<uint8_t> negative = good;
    PokeI32LE(negative.data() + 16, -3);
    bad.push_back(negative);
    std::vector<uint8_t> wide = good;
    PokeI32LE(wide.data() + 4, 0);                                          // Width 0
    bad.push_back(wide);
    for (size_t i = 0; i < bad.size(); ++i) {
        board.SetData(std::string(ClipNameDoc), bad[i]);
        TFrameListHeader got;
        int w, h, bpp;
        EXPECT_THROW(b.PasteFrames(0, got, false, false), Exception) << "case " << i;
        EXPECT_THROW(b.PasteFramesOver(0, w, h, bpp), Exception) << "case " << i;
        // In case 1 the first record is still whole, so an unchanged count also shows that frames
        // read before the failure are not left behind.
        EXPECT_EQ(b.GetCount(), 1) << "case " << i;
        EXPECT_EQ(b.GetFrame(0)->Layers->GetRealCount(), 1) << "case " << i;
    }

    // Records of another depth than the header says: refused, not mixed into the document.
    TFrameList deep;
    MakeDocument(deep, 1, 4, 3, 24);
    deep.CopyFramesToClipboard({0});
    std::vector<uint8_t> lie = Block();
    // The false depth equals b's own, so comparing header and document finds no difference. Only
    // the 24-bit records themselves give the mismatch away.
    PokeI32LE(lie.data() + 12, 8);  // the header claims 8 bits
    board.SetData(std::string(ClipNameDoc), lie);
    TFrameListHeader got;
    int w, h, bpp;
    EXPECT_ANY_THROW(b.PasteFrames(1, got, false, false));
    EXPECT_ANY_THROW(b.PasteFramesOver(0, w, h, bpp));
    EXPECT_EQ(b.GetCount(), 1);
    EXPECT_EQ(b.GetFrame(0)->Layers->GetRealCount(), 1);
    EXPECT_EQ(b.GetFrame(0)->Layers->GetBpp(), 8);
}
