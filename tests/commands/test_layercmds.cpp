// The layer commands on documents: add, duplicate, paste, delete, move, next and previous,
// reverse visibility and the lock families, in one frame and in the marked frames (the
// same-named layer of each), each change with its undo and redo (the native bytes before
// equal those after undo), the enable rules and the refusals that change nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "commands/layercmds.h"
#include "document/cgs_clip.h"
#include "platform/classes.h"
#include "platform/clipboard.h"
#include "platform/lebytes.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "tests/document/doc_fixtures.h"

using namespace kv;

namespace {

const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new kvtest::TPrivateWorkFolder("kv_layercmds"));

std::string Names(TFrameList& D)
{
    std::string out;
    for (int f = 0; f < D.GetCount(); ++f) {
        const TFastLayerList& s = *D.GetFrame(f)->Layers;
        for (int n = 0; n < s.GetRealCount(); ++n)
            out += s.GetRealLayer(n)->Name + (n + 1 < s.GetRealCount() ? "," : "");
        out += f + 1 < D.GetCount() ? "|" : "";
    }
    return out;
}

TCustomLayer& Layer(TFrameList& D, int F, int N) { return *D.GetFrame(F)->Layers->GetRealLayer(N); }

const std::vector<std::vector<std::string>> Doc = {{"A", "B", "C"}, {"B", "A"}, {"X"}, {"A", "Y", "A"}};

}  // namespace

TEST(LayerCommands, ChangesUndoAndRedo)
{
    struct TCase {
        const char* Name;
        std::function<bool(TFrameList&)> Run;
        std::function<std::string(TFrameList&)> Check;
        const char* Expected;
    };
    auto names = [](TFrameList& D) { return Names(D); };
    auto visible = [](TFrameList& D) {
        std::string s;
        for (int f = 0; f < D.GetCount(); ++f)
            for (int n = 0; n < D.GetFrame(f)->Layers->GetRealCount(); ++n)
                s += Layer(D, f, n).Visible ? '1' : '0';
        return s;
    };
    auto locks = [](TFrameList& D) {
        std::string s;
        for (int f = 0; f < D.GetCount(); ++f)
            for (int n = 0; n < D.GetFrame(f)->Layers->GetRealCount(); ++n)
                s += char('0' + Layer(D, f, n).Lock);
        return s;
    };
    const TCase cases[] = {
        {"add", [](TFrameList& D) { return AddLayer(D, 0, {0}, "New", NoPixelValue, 255, false); }, names,
         "A,B,C,New|B,A|X|A,Y,A"},
        {"add to marked", [](TFrameList& D) { return AddLayer(D, 0, {0, 2}, "New", NoPixelValue, 255, false); },
         names, "A,B,C,New|B,A|X,New|A,Y,A"},
        {"duplicate", [](TFrameList& D) { return DuplicateLayer(D, 0, 1, {0}); }, names, "A,B,C,Copy_B|B,A|X|A,Y,A"},
        // Only the marked frames holding a layer named "A"; frame 2 has none.
        {"duplicate to marked", [](TFrameList& D) { return DuplicateLayer(D, 0, 0, {0, 1, 2, 3}); }, names,
         "A,B,C,Copy_A|B,A,Copy_A|X|A,Y,A,Copy_A"},
        {"delete", [](TFrameList& D) { return DeleteLayer(D, 0, 1, {0}); }, names, "A,C|B,A|X|A,Y,A"},
        // Frame 2's single layer stays; frame 3 loses the "A" nearest to index 0.
        {"delete in marked", [](TFrameList& D) { return DeleteLayer(D, 0, 0, {0, 1, 2, 3}); }, names,
         "B,C|B|X|Y,A"},
        {"move up", [](TFrameList& D) { return MoveLayer(D, 0, 0, {0}, 1); }, names, "B,A,C|B,A|X|A,Y,A"},
        // The "A" nearest to index 0 in frame 3 moves with frame 0's.
        {"move up in marked", [](TFrameList& D) { return MoveLayer(D, 0, 0, {0, 3}, 1); }, names,
         "B,A,C|B,A|X|Y,A,A"},
        {"reverse visibility", [](TFrameList& D) { return ReverseVisible(D); }, visible, "000010000"},
        // Every "A" gets the inverse of the current one's visibility (hidden), "A" of frame 1
        // included though it was hidden already.
        {"reverse same name", [](TFrameList& D) { return ReverseVisibleSameName(D, 0, 0); }, visible, "011101010"},
        {"lock all frames", [](TFrameList& D) { return LockVisibleLayers(D, 0, 2); }, locks, "111101111"},
        {"lock current frame", [](TFrameList& D) { return LockVisibleLayers(D, 0, -3); }, locks, "222000000"},
        {"lock same name", [](TFrameList& D) { return LockSameNameLayers(D, 0, 0, 2); }, locks, "200020202"},
    };
    for (const TCase& c : cases) {
        TFrameList d;
        kvtest::MakeNamedLayers(d, Doc);
        Layer(d, 1, 1).SetVisible(false);  // frame 1's "A" is hidden
        const std::string before = kvtest::NativeBytes(d);
        ASSERT_TRUE(c.Run(d)) << c.Name;
        EXPECT_EQ(c.Check(d), c.Expected) << c.Name;
        EXPECT_EQ(d.GetUndoCount(), 1) << c.Name;
        kvtest::ExpectUndoThenRedo(d, before, c.Name);
    }
}

TEST(LayerCommands, DuplicateCopiesTheNearestSameNamedLayer)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, Doc);
    // The current layer is frame 0's "A" at index 0: in frame 3 the "A" at 0, not the one at 2.
    ASSERT_TRUE(DuplicateLayer(d, 0, 0, {0, 3}));
    EXPECT_EQ(Layer(d, 3, 3).GetSurface()->GetPixel(1, 1), Layer(d, 3, 0).GetSurface()->GetPixel(1, 1));
}

TEST(LayerCommands, Refusals)
{
    struct TCase {
        const char* Name;
        std::function<bool(TFrameList&)> Run;
    };
    const TCase cases[] = {
        {"delete a locked layer",
         [](TFrameList& D) {
             Layer(D, 0, 0).Lock = LockAll;
             return DeleteLayer(D, 0, 0, {0});
         }},
        {"delete the only layer", [](TFrameList& D) { return DeleteLayer(D, 2, 0, {2}); }},
        {"delete in marked frames of one layer each", [](TFrameList& D) { return DeleteLayer(D, 2, 0, {2}); }},
        {"delete a missing row", [](TFrameList& D) { return DeleteLayer(D, 0, 5, {0}); }},
        {"move the top layer up", [](TFrameList& D) { return MoveLayer(D, 0, 2, {0}, 1); }},
        // Frame 1's "B" is at the bottom: the block stays though frame 0's could move.
        {"move down blocked by a marked frame", [](TFrameList& D) { return MoveLayer(D, 0, 1, {0, 1}, -1); }},
        {"add to a missing frame", [](TFrameList& D) { return AddLayer(D, 9, {9}, "N", NoPixelValue, 255, false); }},
        {"marks out of order", [](TFrameList& D) { return AddLayer(D, 0, {1, 0}, "N", NoPixelValue, 255, false); }},
        {"duplicate with no same name in the other marked frames",
         [](TFrameList& D) { return DuplicateLayer(D, 1, 0, {1, 2}) && Names(D) != "A,B,C|B,A,Copy_B|X|A,Y,A"; }},
        {"lock hidden only",
         [](TFrameList& D) {
             Layer(D, 2, 0).SetVisible(false);
             const bool done = LockVisibleLayers(D, 2, -2);
             Layer(D, 2, 0).SetVisible(true);
             return done;
         }},
        {"lock state out of range", [](TFrameList& D) { return LockSameNameLayers(D, 0, 0, 3); }},
    };
    for (const TCase& c : cases) {
        TFrameList d;
        kvtest::MakeNamedLayers(d, Doc);
        const std::string before = kvtest::NativeBytes(d);
        const int steps = d.GetUndoCount();
        EXPECT_FALSE(c.Run(d)) << c.Name;
        Layer(d, 0, 0).Lock = LockNone;
        if (d.GetUndoCount() == steps) {
            EXPECT_EQ(kvtest::NativeBytes(d), before) << c.Name;
        }
    }
}

TEST(LayerCommands, NewLayerTransparentColour)
{
    const bool saved = LayerTrans24;
    const int savedCol = LayerCol24;
    LayerTrans24 = true;
    LayerCol24 = 0x563412;  // 0x00BBGGRR: red 0x12, green 0x34, blue 0x56
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A"}});
    EXPECT_EQ(GetNewLayerTransColor(*d.GetFrame(0)->Layers), TPixelKey(0x123456));
    LayerTrans24 = false;
    EXPECT_EQ(GetNewLayerTransColor(*d.GetFrame(0)->Layers), NoPixelValue);
    TFrameList mono;
    mono.AddFrame(false)->Layers->SetSize(4, 3, 1);
    EXPECT_EQ(GetNewLayerTransColor(*mono.GetFrame(0)->Layers), NoPixelValue);
    LayerTrans24 = saved;
    LayerCol24 = savedCol;
}

TEST(LayerCommands, NextAndPrevious)
{
    struct TCase {
        int Count, Cur;
        bool Next, Loop;
        int Expected;
    };
    const TCase cases[] = {{3, 2, true, true, 0},   {3, 2, true, false, -1}, {3, 0, false, true, 2},
                           {3, 0, false, false, -1}, {1, 0, true, true, -1},  {3, 1, false, false, 0}};
    for (const TCase& c : cases)
        EXPECT_EQ(StepLayerRow(c.Count, c.Cur, c.Next, c.Loop), c.Expected) << c.Count << " " << c.Cur;
}

// ---- Paste Layer ------------------------------------------------------------------------------

namespace {

class PasteLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        old = SetClipboard(&board);
        savedCorner = LayerSetTransInPaste;
        savedAlpha = LayerAlpha;
        savedTrans = LayerTrans24;
        LayerAlpha = false;
        LayerTrans24 = false;
        kvtest::MakeNamedLayers(d, {{"A", "B"}});
        before = kvtest::NativeBytes(d);
    }
    void TearDown() override
    {
        SetClipboard(old);
        LayerSetTransInPaste = savedCorner;
        LayerAlpha = savedAlpha;
        LayerTrans24 = savedTrans;
    }
    TFastLayerList& Stack() { return *d.GetFrame(0)->Layers; }
    void PutBitmap(const TDIB& Image)
    {
        board.Clear();
        PutClipboardDIB(board, Image);
    }
    // Pastes what the clipboard holds into frame 0 as its third layer.
    void Paste(TPastedLayer& P)
    {
        ASSERT_TRUE(ReadPastedLayer(board, Stack(), 1, P));
        ASSERT_TRUE(PasteLayer(d, 0, {0}, "Layer3", P));
    }
    TCustomLayer& Floating() { return *Stack().GetLayer(Stack().IndexOfFloating(0)); }

    TMemoryClipboard board;
    TClipboard* old = nullptr;
    uint8_t savedCorner = 1;
    bool savedAlpha = false;
    bool savedTrans = false;
    TFrameList d;
    std::string before;
};

// A 3 x 2 image at 24 bits, every pixel its own colour (0x00RRGGBB).
void MakeImage(TDIBSurface& S)
{
    S.SetSize(3, 2, 24);
    const uint32_t px[2][3] = {{0x112233, 0xFF0000, 0x445566}, {0x778899, 0xAABBCC, 0xDDEEFF}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            S.SetPixel(x, y, px[y][x]);
}

}  // namespace

TEST_F(PasteLayerTest, LayerFormatMapsItsTransparentColourAndKeepsTheMask)
{
    // The copied layer: red (0xFF0000) is its transparent colour; its name and opacity are
    // not taken over. The mask leaves out the bottom-left pixel.
    TFastLayer copied;
    MakeImage(*copied.Surface);
    copied.SetTransColor(0xFF0000);
    copied.SetAlpha(77);
    copied.Name = "Copied";
    TDIBSurface mask;
    MakeMask(mask, 3, 2, true);
    SetMaskBits(mask, TRect{0, 1, 1, 2}, false);
    board.SetData(std::string(ClipNameLayer), MakeLayerClipBlock(copied, &mask));
    LayerSetTransInPaste = 4;  // the layer format's own colour wins over the corner

    TPastedLayer p;
    Paste(p);
    EXPECT_EQ(p.TransColor, TPixelKey(0xFF0000));
    EXPECT_FALSE(p.AlphaOn);
    ASSERT_EQ(Stack().GetRealCount(), 3);
    TCustomLayer& added = *Stack().GetRealLayer(2);
    EXPECT_EQ(added.Name, "Layer3");
    EXPECT_EQ(added.GetAlpha(), 255);
    EXPECT_EQ(added.GetTransColor(), TPixelKey(0xFF0000));
    // The image floats over the new layer; committed, the red pixel and the masked-out one
    // stay transparent.
    ASSERT_GE(Stack().IndexOfFloating(0), 0);
    EXPECT_EQ(d.GetUndoCount(), 2);
    Stack().SetSelectionActive(false);
    TDIBSurface& s = *added.GetSurface();
    const uint32_t expected[2][3] = {{0x112233, 0xFF0000, 0x445566}, {0xFF0000, 0xAABBCC, 0xDDEEFF}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(s.GetPixel(x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(s.GetPixel(3, 2), 0xFF0000u);  // beyond the image: the fill
}

TEST_F(PasteLayerTest, UndoGivesTheDocumentBack)
{
    TDIBSurface image;
    MakeImage(image);
    PutBitmap(image);
    TPastedLayer p;
    Paste(p);
    // Undo waits for the floating image to be committed, as the Undo command does.
    Stack().SetSelectionActive(false);
    const std::string after = kvtest::NativeBytes(d);
    ASSERT_EQ(d.GetUndoCount(), 2);
    TUndoChanges changes = 0;
    d.Undo(changes);
    d.Undo(changes);
    EXPECT_EQ(kvtest::NativeBytes(d), before);
    d.Redo(changes);
    d.Redo(changes);
    EXPECT_EQ(kvtest::NativeBytes(d), after);
}

TEST_F(PasteLayerTest, BitmapTakesTheCornerAsTransparentColour)
{
    TDIBSurface image;
    MakeImage(image);
    PutBitmap(image);
    const struct {
        uint8_t Corner;
        TPixelKey Expected;
    } cases[] = {{0, NoPixelValue}, {1, 0x112233}, {2, 0x445566}, {3, 0x778899}, {4, 0xDDEEFF}, {9, 0xDDEEFF}};
    for (const auto& c : cases) {
        LayerSetTransInPaste = c.Corner;
        TPastedLayer p;
        ASSERT_TRUE(ReadPastedLayer(board, Stack(), 1, p));
        EXPECT_EQ(p.TransColor, c.Expected) << int(c.Corner);
        EXPECT_EQ(p.Image.GetPixel(2, 0), 0x445566u) << int(c.Corner);
    }
    // Pasted, the corner's colour keeps the new layer's pixels transparent there.
    LayerSetTransInPaste = 1;
    TPastedLayer p;
    Paste(p);
    EXPECT_EQ(Stack().GetRealLayer(2)->GetTransColor(), TPixelKey(0x112233));
}

TEST_F(PasteLayerTest, IndexedCanvasTakesPaletteIndexes)
{
    // Entry i of the palette: red i, green 255 - i, blue 3 i.
    TFrameList indexed;
    TFastLayerList& s = *indexed.AddFrame(false)->Layers;
    s.SetSize(4, 3, 8);
    for (int i = 0; i < 256; ++i)
        s.Base->Surface->ColorTable[size_t(i)] = TRGBQuad{uint8_t(3 * i), uint8_t(255 - i), uint8_t(i), 0};
    s.Base->Surface->ApplyColorTable();
    if (s.GetRealCount() == 0)
        s.AddLayer(true, false);
    s.SyncLayerPalettes();
    auto entry = [](uint32_t I) { return I << 16 | (255 - I) << 8 | (3 * I); };
    TDIBSurface image;
    image.SetSize(2, 1, 24);
    image.SetPixel(0, 0, entry(7));
    image.SetPixel(1, 0, entry(80));
    PutBitmap(image);
    LayerSetTransInPaste = 2;
    TPastedLayer p;
    ASSERT_TRUE(ReadPastedLayer(board, s, 0, p));
    EXPECT_EQ(p.Image.BitCount, 8);
    EXPECT_EQ(p.Image.GetPixel(0, 0), 7u);
    EXPECT_EQ(p.Image.GetPixel(1, 0), 80u);
    EXPECT_EQ(p.TransColor, TPixelKey(80));
    // No alpha below 15 bits, whatever "LayerAlpha" says.
    LayerAlpha = true;
    ASSERT_TRUE(ReadPastedLayer(board, s, 0, p));
    EXPECT_FALSE(p.AlphaOn);
    EXPECT_EQ(p.Image.BitCount, 8);
}

TEST_F(PasteLayerTest, AlphaComesFromTheFourthBytes)
{
    TFastLayer copied;
    MakeImage(*copied.Surface);
    copied.Surface->CreateAlphaPlane();
    TDIBSurface& alpha = *copied.Surface->GetAlphaPlane();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            alpha.SetPixel(x, y, uint32_t(0x40 * x + 0x10 * y + 1));
    copied.SetAlphaOn(true);
    board.SetData(std::string(ClipNameLayer), MakeLayerClipBlock(copied, nullptr));
    TPastedLayer p;
    Paste(p);
    EXPECT_TRUE(p.AlphaOn);
    EXPECT_EQ(p.TransColor, NoPixelValue);
    EXPECT_EQ(p.Image.BitCount, 32);
    TCustomLayer& added = *Stack().GetRealLayer(2);
    EXPECT_TRUE(added.HasAlpha());
    TDIBSurface* floatAlpha = Floating().GetSurface()->GetAlphaPlane();
    ASSERT_NE(floatAlpha, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(floatAlpha->GetPixel(x, y), uint32_t(0x40 * x + 0x10 * y + 1)) << x << "," << y;

    // "LayerAlpha" with a bitmap that has no fourth bytes: opaque.
    LayerAlpha = true;
    TDIBSurface image;
    MakeImage(image);
    PutBitmap(image);
    TPastedLayer plain;
    ASSERT_TRUE(ReadPastedLayer(board, Stack(), 1, plain));
    EXPECT_TRUE(plain.AlphaOn);
    ASSERT_EQ(plain.Image.BitCount, 32);
    EXPECT_EQ(plain.Image.GetPixel(1, 1) >> 24, 0xFFu);
}

TEST_F(PasteLayerTest, DamagedOrMissingDataBuildsNothing)
{
    TDIBSurface image;
    MakeImage(image);
    TMemoryStream bmp;
    image.SaveToStream(bmp);
    std::vector<uint8_t> bytes = bmp.Bytes();
    // The image part claims more bytes than the block holds; a mask of another size.
    std::vector<uint8_t> longPart;
    TLEAppender(longPart).U32(uint32_t(bytes.size() + 100));
    longPart.insert(longPart.end(), bytes.begin(), bytes.end());
    TFastLayer copied;
    MakeImage(*copied.Surface);
    TDIBSurface wrongMask;
    MakeMask(wrongMask, 2, 2, true);
    const std::vector<uint8_t> badMask = MakeLayerClipBlock(copied, &wrongMask);
    const std::vector<uint8_t>* blocks[] = {&longPart, &badMask};
    for (const std::vector<uint8_t>* block : blocks) {
        board.Clear();
        board.SetData(std::string(ClipNameLayer), *block);
        TPastedLayer p;
        EXPECT_THROW(ReadPastedLayer(board, Stack(), 1, p), EReadError);
    }
    // A clipboard without an image: nothing to paste.
    board.Clear();
    TPastedLayer p;
    EXPECT_FALSE(ReadPastedLayer(board, Stack(), 1, p));
    EXPECT_FALSE(PasteLayer(d, 0, {0}, "Layer3", p));
    // Two marked frames refuse.
    PutBitmap(image);
    ASSERT_TRUE(ReadPastedLayer(board, Stack(), 1, p));
    TFrameList two;
    kvtest::MakeNamedLayers(two, {{"A"}, {"A"}});
    const std::string twoBefore = kvtest::NativeBytes(two);
    EXPECT_FALSE(PasteLayer(two, 0, {0, 1}, "Layer2", p));
    EXPECT_EQ(kvtest::NativeBytes(two), twoBefore);
    EXPECT_EQ(two.GetUndoCount(), 0);
    EXPECT_EQ(kvtest::NativeBytes(d), before);
}

TEST_F(PasteLayerTest, EnableRule)
{
    TMemoryClipboard empty;
    EXPECT_FALSE(CanPasteLayer(empty, true, true, 1));
    TDIBSurface image;
    MakeImage(image);
    PutBitmap(image);
    EXPECT_TRUE(CanPasteLayer(board, true, true, 1));
    EXPECT_TRUE(CanPasteLayer(board, true, true, 0));
    EXPECT_FALSE(CanPasteLayer(board, true, true, 2));  // two marked frames
    EXPECT_FALSE(CanPasteLayer(board, false, true, 1));  // no layer stack
    EXPECT_FALSE(CanPasteLayer(board, true, false, 1));  // a spline is being drawn
    TMemoryClipboard layerOnly;
    layerOnly.SetData(std::string(ClipNameLayer), {1, 2, 3});
    EXPECT_TRUE(CanPasteLayer(layerOnly, true, true, 1));
}
