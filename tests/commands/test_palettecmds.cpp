// The palette commands' rules: the colour block and its text on the clipboard (bounds of a
// damaged block), the paste targets, every palette change at 1, 4 and 8 bits on documents of
// several frames with and without a shared palette (undo gives back the native bytes from
// before, and every frame sharing the palette follows), unused and duplicate colours with the
// transparent colours kept, the uniform palette's colours and limit, and the small rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/palettecmds.h"
#include "document/cgs.h"
#include "platform/clipboard.h"
#include "platform/lebytes.h"
#include "services/kvsettings.h"
#include "tests/document/doc_fixtures.h"

using namespace kv;
using kvtest::ExpectUndoThenRedo;
using kvtest::NativeBytes;

namespace {

// Assigned to a constant only so that the call runs during static initialisation, before main
// starts the tests. GoogleTest takes ownership of the environment, so nothing here may delete it.
const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new kvtest::TPrivateWorkFolder("kv_palettecmds"));

// Red sits in the lowest byte, so Rgb(255, 0, 0) is the number 255. TRGBQuad initialisers run the
// other way, blue first: the entry for Rgb(1, 2, 3) is written TRGBQuad{3, 2, 1, 0}. Expected
// values below switch between the two orders.
constexpr TColor Rgb(int R, int G, int B) { return TColor(uint32_t(R) | uint32_t(G) << 8 | uint32_t(B) << 16); }

// Gives the live table of the base surface, not a copy. A direct write through it needs
// ApplyColorTable and SyncLayerPalettes afterwards, and a value to be compared later must be
// copied out first.
TColorTable& Table(TFrameList& D, int F) { return D.GetFrame(F)->Layers->Base->Surface->ColorTable; }
TDIBSurface& Surf(TFrameList& D, int F, int L) { return *D.GetFrame(F)->Layers->GetRealLayer(L)->GetSurface(); }

// Frames of two layers of 5 x 4 pixels at Bpp; pixel values use only the lower half of the
// palette (entry n - 1 stays unused); each frame's palette differs unless shared.
void MakeDoc(TFrameList& D, int Bpp, bool SyncPal, int Frames = 3)
{
    D.SyncPal = SyncPal;
    // Only the first frame is given a size and depth. The frames added after it have to take both
    // from the document, because the loops below write 5 x 4 pixels into each of them.
    D.AddFrame(false)->Layers->SetSize(5, 4, Bpp);
    for (int f = 1; f < Frames; ++f)
        D.AddFrame(false);
    const int n = 1 << Bpp;
    for (int f = 0; f < Frames; ++f) {
        TFrame& fr = *D.GetFrame(f);
        fr.Layers->AddLayer(true, false);
        TDIBSurface& base = *fr.Layers->Base->Surface;
        // A seed of 0 for each frame makes shared palettes identical. Otherwise green moves by 11
        // and red by 50 per frame: at 8 bits entry 3 is blue 3, green 111, red 0 in frame 0, and
        // blue 3, green 122, red 50 in frame 1. The blue ramp keeps the entries within one palette
        // distinct.
        const int seed = SyncPal ? 0 : f;
        for (int i = 0; i < n; ++i)
            base.ColorTable[size_t(i)] =
                TRGBQuad{uint8_t(i * 255 / (n - 1)), uint8_t((i * 37 + seed * 11) & 0xFF), uint8_t(seed * 50), 0};
        // The base surface takes the new colours first, then the layers are brought into line with
        // it. LayerColors reads each layer's own table, so a skipped sync would show there.
        base.ApplyColorTable();
        fr.Layers->SyncLayerPalettes();
        for (int l = 0; l < 2; ++l) {
            TDIBSurface& s = *fr.Layers->GetRealLayer(l)->GetSurface();
            // The modulus is 1, 8 or 128 at 1, 4 or 8 bits. At 1 bit each pixel is therefore 0. At
            // 4 bits the values 0 to 7 all occur in each layer. At 8 bits the sum never reaches
            // the modulus: with three frames the largest value is 4 + 3 + 2 + 1 = 10.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x)
                    s.SetPixel(x, y, uint32_t((x + y + f + l) % std::max(1, n / 2)));
        }
        fr.Layers->UpdateComposite();
    }
}

// The colour of every pixel of every layer (what the picture shows).
std::vector<uint32_t> LayerColors(TFrameList& D)
{
    // Colours are gathered in the fixed order frame, layer, row, column, each looked up in the
    // layer's own table. Two results are equal when the picture is the same, even if entries moved
    // and the pixel values were renumbered to match.
    std::vector<uint32_t> out;
    for (int f = 0; f < D.GetCount(); ++f)
        for (int l = 0; l < D.GetFrame(f)->Layers->GetRealCount(); ++l) {
            TDIBSurface& s = Surf(D, f, l);
            for (int y = 0; y < s.Height; ++y)
                for (int x = 0; x < s.Width; ++x)
                    out.push_back(PixelToRGBValue(s, s.GetPixel(x, y)));
        }
    return out;
}

bool SameEntry(const TRGBQuad& A, const TRGBQuad& B)
{
    // The fourth byte of the entry is left out, so two entries that differ only there count as the
    // same colour.
    return A.rgbRed == B.rgbRed && A.rgbGreen == B.rgbGreen && A.rgbBlue == B.rgbBlue;
}

}  // namespace

// ---- The clipboard ----

TEST(PaletteClipboard, BlockAndTextOfColours)
{
    const std::vector<TColor> red{Rgb(255, 0, 0)};
    const std::vector<uint8_t> block = MakeColorBlock(red);
    // Four bytes of count and four bytes for the one colour, both little-endian.
    ASSERT_EQ(block.size(), 8u);
    EXPECT_EQ(PeekI32LE(block.data()), 1);
    EXPECT_EQ(PeekU32LE(block.data() + 4), 255u);
    EXPECT_EQ(MakeColorText(red), "#ff0000");
    // The line break stands between colours only; the last one has none after it.
    EXPECT_EQ(MakeColorText({Rgb(1, 2, 3), Rgb(0xAB, 0xCD, 0xEF)}), "#010203\r\n#abcdef");
    TMemoryClipboard board;
    // One copy has to serve both readers: the colours come back through ReadClipboardColors, and
    // the same colours lie on the board as text.
    CopyColors(board, {Rgb(1, 2, 3), Rgb(4, 5, 6)});
    EXPECT_EQ(ReadClipboardColors(board), (std::vector<TColor>{Rgb(1, 2, 3), Rgb(4, 5, 6)}));
    const std::vector<uint8_t> text = board.GetData(std::string(ClipNameText));
    EXPECT_EQ(std::string(text.begin(), text.end()), "#010203\r\n#040506");
}

TEST(PaletteClipboard, DamagedBlocksAreBounded)
{
    // Count is the number the block claims in its first four bytes and Held the number of colours
    // really stored. Expected follows the smallest of the claim, the stored number and 256, with a
    // negative claim read as none.
    struct TCase {
        const char* Name;
        int32_t Count;
        int Held;
        size_t Expected;
    } cases[] = {
        {"count beyond the block", 1000, 2, 2},
        {"negative count", -5, 2, 0},
        {"more than 256", 300, 300, 256},
        {"exact", 3, 3, 3},
    };
    for (const TCase& c : cases) {
        // With two colours held the block has 4 + 8 + 2 = 14 bytes. A claim of 1000 must come down
        // to 2, since the two stray bytes do not make a whole colour.
        std::vector<uint8_t> block(4 + 4 * size_t(c.Held) + 2);  // two stray bytes at the end
        PokeI32LE(block.data(), c.Count);
        // Each colour is its own index, so the last one read tells where reading stopped: 256
        // colours out of 300 must end with the value 255.
        for (int i = 0; i < c.Held; ++i)
            PokeU32LE(block.data() + 4 + 4 * i, uint32_t(i));
        const std::vector<TColor> colors = ReadColorBlock(block);
        EXPECT_EQ(colors.size(), c.Expected) << c.Name;
        // Calling back() on an empty vector is undefined, and the negative count gives one.
        if (!colors.empty()) {
            EXPECT_EQ(colors.back(), TColor(colors.size() - 1)) << c.Name;
        }
    }
    // Two bytes cannot even hold the count, so the reader has to give up before it looks at it.
    EXPECT_TRUE(ReadColorBlock({1, 0}).empty());
}

TEST(PaletteClipboard, TextColoursAndWhatCanBePasted)
{
    TMemoryClipboard board;
    EXPECT_FALSE(CanPasteColors(board));
    // Replaces the whole board with text ending in a zero byte. CopyColors writes its text without
    // that byte, so the reader has to cope with both forms.
    auto putText = [&](const std::string& T) {
        board.Clear();
        std::vector<uint8_t> b(T.begin(), T.end());
        b.push_back(0);
        board.SetData(std::string(ClipNameText), b);
    };
    putText("#abc");
    EXPECT_TRUE(CanPasteColors(board));
    // Each digit of the short form is doubled: a, b, c become aa, bb, cc, which are 170, 187 and
    // 204.
    EXPECT_EQ(ReadClipboardColors(board), (std::vector<TColor>{Rgb(170, 187, 204)}));
    // A line that is no colour is skipped when it is not the first, and the lines after it are
    // still read.
    putText("red\r\nnothing\r\n0x00ff00");
    EXPECT_EQ(ReadClipboardColors(board), (std::vector<TColor>{Rgb(255, 0, 0), Rgb(0, 255, 0)}));
    putText("nothing\nred");
    EXPECT_FALSE(CanPasteColors(board));  // the first line decides
    putText("white\n");
    EXPECT_TRUE(CanPasteColors(board));
    board.Clear();
    // A colour block with a count of 0. CanPasteColors still says yes while the list read from it
    // is empty, so a caller that pastes must be ready for no colours at all.
    board.SetData(std::string(ClipNameRGB), {0, 0, 0, 0});
    EXPECT_TRUE(CanPasteColors(board));
    EXPECT_TRUE(ReadClipboardColors(board).empty());
}

TEST(PaletteClipboard, PasteTargets)
{
    // The numbers are the first and second picked entries, the palette size and the count of
    // colours on offer. The two single targets take one colour however many are offered.
    EXPECT_EQ(PasteTarget(PasteToFirst, 7, 9, 256, 5).First, 7);
    EXPECT_EQ(PasteTarget(PasteToFirst, 7, 9, 256, 5).Count, 1);
    EXPECT_EQ(PasteTarget(PasteToSecond, 7, 9, 256, 5).First, 9);
    // The range starts at the first pick and stops at the end of the palette: from 250 only
    // entries 250 to 255 are left, so 6 of the 16 colours fit.
    EXPECT_EQ(PasteTarget(PasteToRange, 250, 9, 256, 16).Count, 6);
    EXPECT_EQ(PasteTarget(PasteToRange, 2, 9, 16, 5).Count, 5);
}

// ---- Palette changes on documents ----

TEST(PaletteCommands, EveryChangeIsOneStepUndoneToTheBytesBefore)
{
    // Each case must be valid at 1 bit too, where only entries 0 and 1 exist, and must really
    // alter the document there. That is why the edits and drags keep to these two entries.
    struct TCase {
        const char* Name;
        std::function<void(TFrameList&)> Run;
    };
    const TCase cases[] = {
        {"write entries", [](TFrameList& D) {
             // At 1 bit the second colour falls past the end of the palette and only entry 1 is
             // written; at 4 and 8 bits both colours land.
             WritePaletteEntries(D, 1, 1, {TRGBQuad{9, 8, 7, 0}, TRGBQuad{6, 5, 4, 0}}, "Paste");
         }},
        {"edit one entry", [](TFrameList& D) { EditPaletteEntry(D, 1, 1, Rgb(10, 20, 30)); }},
        {"copy an entry by drag", [](TFrameList& D) { DragPaletteEntry(D, 1, 0, 1, true, false); }},
        {"exchange entries by drag", [](TFrameList& D) { DragPaletteEntry(D, 1, 0, 1, false, false); }},
        {"exchange with pixels", [](TFrameList& D) { DragPaletteEntry(D, 1, 0, 1, false, true); }},
        {"load keeping pixels' colours", [](TFrameList& D) {
             // The table is filled to 256 entries at each depth, while the count passed along, 2,
             // 16 or 256, says how many of them belong to the palette.
             TColorTable t{};
             for (int i = 0; i < 256; ++i)
                 t[size_t(i)] = TRGBQuad{uint8_t(255 - i), uint8_t(i), 40, 0};
             LoadPalette(D, 1, t, 1 << D.GetBpp(), true, "Load");
         }},
        {"load the entries", [](TFrameList& D) {
             // A count of 1 offers just entry 0, and the false flag leaves the pixel values alone,
             // so pixels of value 0 change their colour.
             TColorTable t{};
             t[0] = TRGBQuad{1, 1, 1, 0};
             LoadPalette(D, 1, t, 1, false, "Load");
         }},
        {"remove unused", [](TFrameList& D) { RemoveColors(D, 1, false, Rgb(1, 2, 3)); }},
        {"unite duplicates", [](TFrameList& D) {
             // Entry 1 of frame 1 made a copy of entry 0 first (as a step of its own).
             DragPaletteEntry(D, 1, 0, 1, true, false);
         }},
        {"uniform palette", [](TFrameList& D) {
             // A grey ramp. UniformPalette is given no frame number, as it works on the document
             // as a whole.
             TColorTable t{};
             for (int i = 0; i < 256; ++i)
                 t[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
             UniformPalette(D, t, "Uniform");
         }},
    };
    // Three depths, shared or not, and ten cases make 60 runs, each on a fresh document so that no
    // step or palette carries over.
    for (int bpp : {1, 4, 8})
        for (bool sync : {false, true})
            for (const TCase& c : cases) {
                const std::string name = std::string(c.Name) + " at " + std::to_string(bpp) + (sync ? " shared" : "");
                TFrameList d;
                MakeDoc(d, bpp, sync);
                // Both the bytes and the step count are taken after MakeDoc, so whatever building
                // the document leaves in the history does not matter.
                const std::string before = NativeBytes(d);
                const int steps = d.GetUndoCount();
                c.Run(d);
                EXPECT_EQ(d.GetUndoCount(), steps + 1) << name;
                // Without this check a command that pushed a step but changed nothing would pass
                // the undo check as well.
                EXPECT_NE(NativeBytes(d), before) << name;
                ExpectUndoThenRedo(d, before, name);
                // The sync test in the loop condition skips the loop for separate palettes. The
                // document is in its redone state here, so the changed palettes are compared, each
                // against that of frame 0.
                for (int f = 1; sync && f < d.GetCount(); ++f)
                    for (int i = 0; i < (1 << bpp); ++i) {
                        EXPECT_TRUE(SameEntry(Table(d, f)[size_t(i)], Table(d, 0)[size_t(i)])) << name;
                    }
            }
}

TEST(PaletteCommands, WritingReachesTheLayersAndTheSharingFrames)
{
    for (bool sync : {false, true}) {
        TFrameList d;
        MakeDoc(d, 8, sync);
        // A copy, not a reference, because the write below may change this very entry.
        const TRGBQuad frame0 = Table(d, 0)[3];
        WritePaletteEntries(d, 1, 2, {TRGBQuad{9, 8, 7, 0}, TRGBQuad{6, 5, 4, 0}}, "Paste");
        // Writing starts at entry 2, so the second colour is the one that lands in entry 3.
        EXPECT_TRUE(SameEntry(Table(d, 1)[3], TRGBQuad{6, 5, 4, 0}));
        EXPECT_TRUE(SameEntry(Surf(d, 1, 1).ColorTable[2], TRGBQuad{9, 8, 7, 0}));
        // Compared with sync itself: frame 0 must have the new colour exactly when the palette is
        // shared, and must not have it otherwise.
        EXPECT_EQ(SameEntry(Table(d, 0)[3], TRGBQuad{6, 5, 4, 0}), sync);
        if (!sync) {
            EXPECT_TRUE(SameEntry(Table(d, 0)[3], frame0));
        }
    }
    // Entries past 255 are cut off.
    TFrameList d;
    MakeDoc(d, 8, false);
    // Six colours starting at entry 255 leave room for one; the other five must not be written
    // past the table.
    WritePaletteEntries(d, 0, 255, std::vector<TRGBQuad>(6, TRGBQuad{1, 2, 3, 0}), "Paste");
    EXPECT_TRUE(SameEntry(Table(d, 0)[255], TRGBQuad{1, 2, 3, 0}));
}

TEST(PaletteCommands, EditsOfOneEntryMergeIntoOneStep)
{
    TFrameList d;
    MakeDoc(d, 8, false);
    const int steps = d.GetUndoCount();
    // Same frame and same entry twice in a row, as when a colour is being adjusted. One step
    // results, and the entry holds the later colour.
    EditPaletteEntry(d, 0, 4, Rgb(1, 2, 3));
    EditPaletteEntry(d, 0, 4, Rgb(4, 5, 6));
    EXPECT_EQ(d.GetUndoCount(), steps + 1);
    EXPECT_TRUE(SameEntry(Table(d, 0)[4], TRGBQuad{6, 5, 4, 0}));
    // Another frame of a document without a shared palette: a step of its own.
    EditPaletteEntry(d, 1, 4, Rgb(7, 8, 9));
    EXPECT_EQ(d.GetUndoCount(), steps + 2);
    // Another entry too.
    EditPaletteEntry(d, 1, 5, Rgb(7, 8, 9));
    EXPECT_EQ(d.GetUndoCount(), steps + 3);
}

TEST(PaletteCommands, DraggingCopiesOrExchanges)
{
    TFrameList d;
    MakeDoc(d, 8, false);
    // Both are copies, since the drags below overwrite the entries they came from.
    const TRGBQuad three = Table(d, 0)[3], seven = Table(d, 0)[7];
    // Copying: entry 3 goes over entry 7, the old colour of 7 is lost and entry 3 stays.
    DragPaletteEntry(d, 0, 3, 7, true, false);
    EXPECT_TRUE(SameEntry(Table(d, 0)[7], three));
    EXPECT_TRUE(SameEntry(Table(d, 0)[3], three));
    TUndoChanges changes = 0;
    d.Undo(changes);
    EXPECT_TRUE(SameEntry(Table(d, 0)[7], seven));

    // Exchanging with the pixels keeps the picture; without them the colours trade places.
    const std::vector<uint32_t> look = LayerColors(d);
    // The entries trade places and the pixel values 3 and 7 trade with them, so each pixel still
    // shows the colour it had.
    DragPaletteEntry(d, 0, 3, 7, false, true);
    EXPECT_TRUE(SameEntry(Table(d, 0)[7], three));
    EXPECT_TRUE(SameEntry(Table(d, 0)[3], seven));
    EXPECT_EQ(LayerColors(d), look);
    d.Undo(changes);
    DragPaletteEntry(d, 0, 3, 7, false, false);
    // This can only differ because values 3 and 7 both occur in the pixels; a fixture that used
    // neither would leave the picture the same.
    EXPECT_NE(LayerColors(d), look);
    // 256 is one past the last entry at 8 bits. It is refused with an exception rather than
    // limited to 255.
    EXPECT_THROW(DragPaletteEntry(d, 0, 3, 256, false, false), Exception);
}

TEST(PaletteCommands, LoadingWithMatchedPixelsKeepsTheirColours)
{
    TFrameList d;
    MakeDoc(d, 8, true);
    // Taken before loading. Since the new table holds the same colours turned round, a pixel of
    // value 10 has to become 245 to look the same. The colours of the palette are all distinct, so
    // each pixel has just one match.
    const std::vector<uint32_t> look = LayerColors(d);
    TColorTable t = Table(d, 0);
    std::reverse(t.begin(), t.end());  // the same colours in the reverse order
    LoadPalette(d, 0, t, 256, true, "Load");
    // The palette was loaded through frame 0; frame 2 must follow because it is shared.
    EXPECT_TRUE(SameEntry(Table(d, 2)[255], t[255]));
    EXPECT_EQ(LayerColors(d), look);
}

TEST(PaletteCommands, RemovingUnusedColoursKeepsTransparentColours)
{
    // Frame 1's transparent colour and a layer's use entries no pixel uses.
    for (bool sync : {false, true}) {
        TFrameList d;
        MakeDoc(d, 4, sync);
        const TColorTable before = Table(d, 1);
        // At 4 bits the pixels use values 0 to 7 only, so 12 and 14 survive solely because they
        // are transparent colours.
        d.GetFrame(1)->TransColor = 12;
        d.GetFrame(1)->Layers->GetRealLayer(1)->SetTransColor(14);
        const std::vector<uint32_t> look = LayerColors(d);
        RemoveColors(d, 1, false, Rgb(1, 2, 3));
        // The kept colours may move to other entries, so the keys are read again and the colours
        // compared, not the numbers.
        const TPixelKey frameKey = d.GetFrame(1)->TransColor;
        const TPixelKey layerKey = d.GetFrame(1)->Layers->GetRealLayer(1)->GetTransColor();
        // Asserted, as a negative key cast to size_t would index far outside the table below.
        ASSERT_GE(frameKey, 0);
        ASSERT_GE(layerKey, 0);
        EXPECT_TRUE(SameEntry(Table(d, 1)[size_t(frameKey)], before[12])) << sync;
        EXPECT_TRUE(SameEntry(Table(d, 1)[size_t(layerKey)], before[14])) << sync;
        // The other layer's table is looked at too: the layers of a frame have to agree on where
        // the colour went.
        EXPECT_TRUE(SameEntry(Surf(d, 1, 0).ColorTable[size_t(layerKey)], before[14])) << sync;
        // Entry 15 is used by nothing: it is freed, filled and at the back.
        EXPECT_TRUE(SameEntry(Table(d, 1)[15], TRGBQuad{3, 2, 1, 0})) << sync;
        EXPECT_EQ(LayerColors(d), look) << sync;
    }
}

TEST(PaletteCommands, UnitingDuplicatesRemapsEveryFrameSharingThePalette)
{
    TFrameList d;
    MakeDoc(d, 4, true);
    // Entries 2 and 5 equal: pixels of 5 in every frame go to 2; the transparent colours too.
    for (int f = 0; f < 3; ++f) {
        // The tables are changed directly in each frame, without a command, so there is no undo
        // step for it. The frames are kept equal by hand, as a shared palette requires.
        Table(d, f)[5] = Table(d, f)[2];
        d.GetFrame(f)->Layers->Base->Surface->ApplyColorTable();
        d.GetFrame(f)->Layers->SyncLayerPalettes();
    }
    // Set in frame 2 although the command below is run on frame 0, to show that the keys of the
    // other frames are renumbered as well.
    d.GetFrame(2)->TransColor = 5;
    d.GetFrame(2)->Layers->GetRealLayer(0)->SetTransColor(5);
    // Picture and bytes are taken after the duplicate has been made, so the undo must lead back to
    // the palette that still has it.
    const std::vector<uint32_t> look = LayerColors(d);
    const std::string before = NativeBytes(d);
    RemoveColors(d, 0, true, Rgb(1, 2, 3));
    // The 15 distinct colours first, the freed entry filled at the back, in every frame.
    for (int f = 0; f < 3; ++f) {
        const TColorTable& t = Table(d, f);
        // Sixteen entries less one duplicate leave 15. Entries 8 to 15 are used by no pixel yet
        // still count, so uniting duplicates does not also drop unused colours.
        for (int i = 0; i < 15; ++i)
            for (int j = i + 1; j < 15; ++j) {
                EXPECT_FALSE(SameEntry(t[size_t(i)], t[size_t(j)])) << f << ' ' << i << ' ' << j;
            }
        EXPECT_TRUE(SameEntry(t[15], TRGBQuad{3, 2, 1, 0})) << f;
    }
    // The lower entry of the pair is the one kept, and here it stays where it was.
    EXPECT_EQ(d.GetFrame(2)->TransColor, 2);
    EXPECT_EQ(d.GetFrame(2)->Layers->GetRealLayer(0)->GetTransColor(), 2);
    EXPECT_EQ(LayerColors(d), look);
    ExpectUndoThenRedo(d, before, "unite");
}

// ---- Uniform Color ----

TEST(UniformColor, LimitAndColoursOverSeveralDocuments)
{
    TFrameList a, b, c;
    // The pixels reach only entries 0 to 7 of each 16-entry palette, so the figures below count
    // colours in use, not entries. Both frames of b have the same palette as the first frame of a.
    MakeDoc(a, 4, false, 2);
    MakeDoc(b, 4, true, 2);
    MakeDoc(c, 8, false, 1);
    std::vector<TFrameList*> docs{&a, &b};
    EXPECT_EQ(UniformLimit(docs), 16);
    docs.push_back(&c);
    // The shallowest document decides: c could hold 256 colours, but a and b have room for 16.
    EXPECT_EQ(UniformLimit(docs), 16);
    std::vector<TColor> colors;
    // a: 8 colours in each of its two palettes; b's shared palette is a's first: 16 in all.
    ASSERT_TRUE(CollectUniformColors({&a, &b}, 16, colors));
    // The two palettes of a bring 8 + 8 different colours and b brings none of its own, which just
    // reaches the limit.
    EXPECT_EQ(colors.size(), 16u);
    // c's 8-bit palette brings colours of its own: more than 16.
    EXPECT_FALSE(CollectUniformColors({&a, &b, &c}, 16, colors));
    ASSERT_TRUE(CollectUniformColors({&b}, 16, colors));
    // The list had 16 colours from the earlier call, so a size of 8 also shows that it is replaced
    // and not added to.
    EXPECT_EQ(colors.size(), 8u);
    for (size_t i = 1; i < colors.size(); ++i)
        EXPECT_LE(CompareHSLKeys(colors[i - 1], colors[i]), 0);
    // Exactly the limit is accepted, one more refused.
    TFrameList e;
    MakeDoc(e, 4, false, 2);
    // Both palettes of e differ in green and red, so their 8 used colours each do not overlap. The
    // result is 16, accepted at 16 and refused at 15.
    ASSERT_TRUE(CollectUniformColors({&e}, 16, colors));
    EXPECT_EQ(colors.size(), 16u);
    EXPECT_FALSE(CollectUniformColors({&e}, 15, colors));
}

TEST(UniformColor, SortKeys)
{
    // The result is read by its sign, negative when the first colour sorts earlier. Red has hue 0
    // and green 120 degrees.
    EXPECT_LT(CompareHSLKeys(Rgb(255, 0, 0), Rgb(0, 255, 0)), 0);  // hue first
    EXPECT_LT(CompareHSLKeys(Rgb(128, 100, 100), Rgb(255, 0, 0)), 0);  // then saturation
    EXPECT_LT(CompareHSLKeys(Rgb(0, 0, 0), Rgb(255, 255, 255)), 0);  // then lightness
    EXPECT_EQ(CompareHSLKeys(Rgb(9, 9, 9), Rgb(9, 9, 9)), 0);
}

// ---- Small rules ----

TEST(PaletteRules, NextPreviousMergeAndHexFields)
{
    // -1 stands for no entry picked. Going forward from it gives the first entry and going back
    // gives the last; both directions wrap round at the ends.
    EXPECT_EQ(NextPaletteIndex(-1, 16), 0);
    EXPECT_EQ(NextPaletteIndex(15, 16), 0);
    EXPECT_EQ(NextPaletteIndex(3, 16), 4);
    EXPECT_EQ(PrevPaletteIndex(0, 16), 15);
    EXPECT_EQ(PrevPaletteIndex(-1, 16), 15);
    EXPECT_EQ(PrevPaletteIndex(5, 16), 4);
    const TColor a = Rgb(10, 20, 30), b = Rgb(200, 100, 0);
    // The last argument is the share of the second colour in percent, so 0 and 100 must return the
    // inputs exactly.
    EXPECT_EQ(MergeColors(a, b, 0), a);
    EXPECT_EQ(MergeColors(a, b, 100), b);
    EXPECT_EQ(MergeColors(Rgb(0, 0, 0), Rgb(255, 255, 255), 50), Rgb(128, 128, 128));  // 127.5 to even
    // Rounding halves upwards would give 2, 3 and 1 here.
    EXPECT_EQ(MergeColors(Rgb(0, 0, 0), Rgb(3, 5, 1), 50), Rgb(2, 2, 0));  // 1.5, 2.5, 0.5
    // The digits are the raw colour number, not red, green, blue from the left: 0000FF gives 0xFF,
    // which is pure red. Anything unreadable, signed or longer than six digits gives 0, the same
    // as black.
    struct {
        const char* Text;
        TColor Expected;
    } hex[] = {{"0000FF", 0xFF}, {"FFFFFF", 0xFFFFFF}, {"FFFFFFF", 0}, {"", 0}, {"xyz", 0}, {"-1", 0}};
    for (const auto& h : hex)
        EXPECT_EQ(HexFieldColor(h.Text), h.Expected) << h.Text;
}

TEST(PaletteRules, TransparentColourAsAPick)
{
    TFrameList d;
    MakeDoc(d, 8, false);
    // Neither the frame nor the layer has a transparent colour yet, so the 8-bit default comes
    // back. Once set, the frame's colour replaces the default, and the layer's own goes before the
    // frame's.
    EXPECT_EQ(TransparentColorPick(d, 0, 1), TPixelKey(LayerCol8));
    d.GetFrame(0)->TransColor = 9;
    EXPECT_EQ(TransparentColorPick(d, 0, 1), 9);
    d.GetFrame(0)->Layers->GetRealLayer(1)->SetTransColor(4);
    EXPECT_EQ(TransparentColorPick(d, 0, 1), 4);
    TFrameList one;
    MakeDoc(one, 1, false, 1);
    // With no transparent colour set, the default at 1 bit is entry 1.
    EXPECT_EQ(TransparentColorPick(one, 0, 0), 1);
}
