// The clipboard commands on documents: copy and paste round trips at every depth with alpha
// and transparent colour, Copy (32 bpp), copies of a selection that leave the document as it
// was, cut and delete with their one step, the paste position, a hostile corpus that pastes
// nothing and changes nothing, and a paste with nothing usable on the clipboard.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "commands/clipcmds.h"
#include "document/cgs_clip.h"
#include "platform/clipboard.h"
#include "platform/lebytes.h"
#include "services/hash.h"
#include "tests/commands/image_fixtures.h"
#include "tests/msgbox_recorder.h"

using namespace kv;
using namespace kvtest;

namespace {

// Registered during static initialisation, so the folder exists as an environment before any test
// runs. googletest takes ownership of the pointer; it must not be deleted here.
const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_clipcmds"));

// A view large enough to contain the copied place, so that pastes using it are not moved by
// scrolling.
const TRect Everything{0, 0, 1000, 1000};

// The clipboard is shared by all tests in the process. Clearing in the destructor as well means a
// test that leaves early through a failed ASSERT still leaves nothing for the next one.
struct TClear {
    TClear() { Clipboard().Clear(); }
    ~TClear() { Clipboard().Clear(); }
};

// The layer format's parts as they are on the clipboard.
std::unique_ptr<TLayerClipParts> ClipParts()
{
    auto parts = std::make_unique<TLayerClipParts>();
    ReadLayerClipBlock(Clipboard().GetData(std::string(ClipNameLayer)), *parts);
    return parts;
}

// The properties are INI text in the block. A missing key comes back as "?", which none of the
// expected values equal, so absence fails the comparison.
std::string ClipProperty(const std::string& Key)
{
    THashIniFile ini;
    ini.SetText(ClipParts()->Properties);
    ini.SetDirty(false);
    return ini.ReadString("Layer", Key, "?");
}

// Uses EXPECT because ASSERT needs a function returning void. The surface is returned even after a
// failure, so callers check its size or depth before relying on its pixels.
std::unique_ptr<TDIBSurface> ClipBitmap()
{
    auto s = std::make_unique<TDIBSurface>();
    s->SetAllowSwap(false);
    EXPECT_TRUE(GetClipboardDIB(Clipboard(), *s));
    return s;
}

// The pixels of the first floating layer.
std::vector<uint32_t> FloatingPixels(TFastLayerList& S)
{
    // A negative index means that no layer floats; the empty result then fails the comparison with
    // real pixels instead of indexing the list with -1.
    const int f = S.IndexOfFloating(0);
    return f >= 0 ? Pixels(*S.GetLayer(f)->GetSurface()) : std::vector<uint32_t>{};
}

// The bytes begin with the 14 byte file header, which fixes the offsets patched by the malformed
// cases further down.
std::vector<uint8_t> Bmp(const TDIB& Image)
{
    TMemoryStream m;
    Image.SaveToStream(m);
    return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

// Builds a layer block by hand: image, mask and text, each preceded by its 32-bit length. An empty
// part still writes its length of 0, so the mask length is always at 4 + Image.size().
std::vector<uint8_t> Block(const std::vector<uint8_t>& Image, const std::vector<uint8_t>& Mask, const std::string& Text)
{
    std::vector<uint8_t> out;
    TLEAppender a(out);
    for (const std::vector<uint8_t>* part : {&Image, &Mask}) {
        a.U32(uint32_t(part->size()));
        a.Bytes(part->data(), part->size());
    }
    a.U32(uint32_t(Text.size()));
    a.Bytes(reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
    return out;
}

// Nothing of a refused paste is left: the bytes, the history and the editing state as before.
void ExpectUnchanged(TDoc& Doc, const std::string& Bytes, const TRecordingHost& Host)
{
    EXPECT_EQ(NativeBytes(Doc.D), Bytes);
    EXPECT_EQ(Doc.D.GetUndoCount(), 0);
    EXPECT_EQ(Host.Selections, 0);
}

// Overwrites four existing bytes, lowest first; At + 4 must not exceed the size. The value goes
// through uint32_t so that the shifts are well defined for negative numbers, and -1 becomes four
// 0xFF bytes.
void PutInt32(std::vector<uint8_t>& B, size_t At, int32_t V)
{
    const uint32_t u = uint32_t(V);
    for (int i = 0; i < 4; ++i)
        B[At + size_t(i)] = uint8_t(u >> (8 * i));
}

}  // namespace

TEST(ClipboardCommands, CopyThenPasteRoundTripsEveryDepth)
{
    TSettingsGuard settings;
    TClear clear;
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TDoc from(depth);
        const std::string bytes = NativeBytes(from.D);
        TRecordingHost host;
        ASSERT_TRUE(CopyToClipboard(from.C, host, false));
        // The document and its history stay as they were.
        EXPECT_EQ(NativeBytes(from.D), bytes);
        EXPECT_EQ(from.D.GetUndoCount(), 0);
        EXPECT_EQ(ClipProperty("TransColor"), "-1");
        EXPECT_EQ(ClipProperty("Name"), "L1");
        EXPECT_EQ(ClipBitmap()->Width, W);

        // A second document of the same depth receives the paste, so no colour conversion can hide
        // or cause a difference.
        TDoc to(depth);
        const std::string toBytes = NativeBytes(to.D);
        ASSERT_TRUE(PasteFromClipboard(to.C, host, Everything));
        TFastLayerList& s = *to.C.ActiveLayers;
        // Without alpha in effect the fourth bytes of 32-bit pixels carry nothing.
        auto colours = [depth](std::vector<uint32_t> V) {
            // At 32 bits the mask is that of 24 bits and drops the fourth byte; at lower depths it
            // is the depth's own and changes nothing.
            for (uint32_t& v : V)
                v &= MaxValue(std::min(depth, 24));
            return V;
        };
        EXPECT_EQ(colours(FloatingPixels(s)), colours(Pixels(*from.Layer(0, 1).GetSurface())));
        EXPECT_EQ(to.D.GetUndoCount(), 1);
        EXPECT_EQ(host.Selections, 1);
        // The commit comes before the undo on purpose: one Undo has to take back both the paste
        // and the merge into the layer, down to the same saved bytes.
        s.CommitFloating();
        EXPECT_EQ(colours(Pixels(*to.Layer(0, 1).GetSurface())), colours(Pixels(*from.Layer(0, 1).GetSurface())));
        TUndoChanges changes = 0;
        to.D.Undo(changes);
        EXPECT_EQ(NativeBytes(to.D), toBytes);
    }
}

TEST(ClipboardCommands, AlphaAndTransparentColourTravelWithTheCopy)
{
    TClear clear;
    // A layer with alpha in effect: a 32-bit bitmap whose fourth bytes are the alpha.
    TDoc a(32);
    TCustomLayer& l = a.Layer(0, 1);
    l.GetSurface()->CreateAlphaPlane();
    // The alpha varies in both directions, for example 82 at (2, 1), so swapped rows or columns
    // would not pass.
    Fill(*l.GetSurface()->GetAlphaPlane(), [](int x, int y) { return uint32_t(x * 40 + y + 1); });
    l.SetAlphaOn(true);
    TRecordingHost host;
    ASSERT_TRUE(CopyToClipboard(a.C, host, false));
    auto bitmap = ClipBitmap();
    ASSERT_EQ(bitmap->BitCount, 32);
    // Only a holder for the alpha plane extracted from the fourth bytes. It is reused for the
    // second bitmap below, which works because both copies are W x H.
    TDIBSurface alpha;
    alpha.SetSize(W, H, 8);
    alpha.AlphaFromDIB32(*bitmap);
    EXPECT_EQ(Pixels(*alpha.GetAlphaPlane()), Pixels(*l.GetSurface()->GetAlphaPlane()));
    EXPECT_EQ(ClipProperty("AlphaOn"), "1");
    TDoc b(32);
    TCustomLayer& target = b.Layer(0, 1);
    // The receiving layer has alpha in effect too, so the pasted alpha can be compared directly
    // with the source.
    target.GetSurface()->CreateAlphaPlane();
    target.SetAlphaOn(true);
    ASSERT_TRUE(PasteFromClipboard(b.C, host, Everything));
    const int f = b.C.ActiveLayers->IndexOfFloating(0);
    ASSERT_GE(f, 0);
    EXPECT_EQ(Pixels(*b.C.ActiveLayers->GetLayer(f)->GetSurface()->GetAlphaPlane()),
              Pixels(*l.GetSurface()->GetAlphaPlane()));

    // Copy (32 bpp) of a 16-bit layer with a transparent colour: alpha 0 exactly there.
    TDoc c(16);
    TCustomLayer& k = c.Layer(0, 1);
    // Pixels whose x + y is a multiple of 3 get the colour that is made transparent next; the rest
    // get an ordinary one.
    Fill(*k.GetSurface(), [](int x, int y) { return (x + y) % 3 ? 0x1234u : 0x7C1Fu; });
    k.SetTransColor(0x7C1F);
    // The last argument asks for the 32-bit form, so the 16-bit layer arrives as a 32-bit bitmap
    // with alpha 255 or 0.
    ASSERT_TRUE(CopyToClipboard(c.C, host, true));
    bitmap = ClipBitmap();
    ASSERT_EQ(bitmap->BitCount, 32);
    alpha.AlphaFromDIB32(*bitmap);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            EXPECT_EQ(alpha.GetAlphaPlane()->GetPixel(x, y), (x + y) % 3 ? 255u : 0u) << x << "," << y;
    // Only the presence of a key colour is checked, since -1 stands for none.
    EXPECT_NE(ClipProperty("TransColor"), "-1");
    // Pasted into a layer with that colour transparent, the transparent pixels stay keyed.
    TDoc d(16);
    d.Layer(0, 1).SetTransColor(0x7C1F);
    ASSERT_TRUE(PasteFromClipboard(d.C, host, Everything));
    // After the way through 32 bits the values must be exactly the 16-bit originals. A transparent
    // pixel that came back even one step off 0x7C1F would no longer match the key and would turn
    // visible.
    EXPECT_EQ(FloatingPixels(*d.C.ActiveLayers), Pixels(*k.GetSurface()));
}

TEST(ClipboardCommands, CopyOfAnUnliftedSelectionTakesItsPartAndLeavesTheDocument)
{
    TSettingsGuard settings;
    TClear clear;
    for (int depth : {8, 24}) {
        TDoc doc(depth);
        TFastLayerList& s = *doc.C.ActiveLayers;
        // Right and bottom are exclusive, so this is 3 x 2 pixels with its top-left at (2, 1). The
        // bitmap size, the pixel offsets and the paste position below all follow from it.
        s.Selection->SelectRect(TRect{2, 1, 5, 3});
        const std::string bytes = NativeBytes(doc.D);
        TRecordingHost host;
        ASSERT_TRUE(CopyToClipboard(doc.C, host, false));
        EXPECT_EQ(NativeBytes(doc.D), bytes);
        EXPECT_EQ(doc.D.GetUndoCount(), 0);
        // The copy must not lift the selection as a side effect: no layer floats afterwards and
        // the outline is still active.
        EXPECT_LT(s.IndexOfFloating(0), 0);
        EXPECT_TRUE(s.SelectionActive);
        EXPECT_EQ(doc.D.PastePos.X, 2);
        EXPECT_EQ(doc.D.PastePos.Y, 1);
        auto bitmap = ClipBitmap();
        ASSERT_EQ(bitmap->Width, 3);
        ASSERT_EQ(bitmap->Height, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(bitmap->GetPixel(x, y), doc.Layer(0, 1).GetSurface()->GetPixel(x + 2, y + 1));
        const auto parts = ClipParts();
        // The mask travels with the copy at the size of the selection's bounds, not of the layer.
        ASSERT_TRUE(parts->HasMask);
        EXPECT_EQ(parts->Mask.Width, 3);
    }
}

TEST(ClipboardCommands, PastePositionIsTheCopiedPlaceWhenInViewElseTheViewsTopLeft)
{
    TSettingsGuard settings;
    TClear clear;
    TDoc doc(24);
    TFastLayerList& s = *doc.C.ActiveLayers;
    s.Selection->SelectRect(TRect{3, 2, 5, 4});
    TRecordingHost host;
    ASSERT_TRUE(CopyToClipboard(doc.C, host, false));
    // Drops the outline so that the position found below comes from the paste and not from the
    // selection copied from.
    s.SetSelectionActive(false);
    ASSERT_TRUE(PasteFromClipboard(doc.C, host, TRect{0, 0, W, H}));
    TRect r;
    ASSERT_TRUE(s.GetFloatingRect(r));
    EXPECT_EQ(r.Left, 3);
    EXPECT_EQ(r.Top, 2);
    // Ends the first float before pasting again; otherwise the rectangle read next could include
    // the earlier paste.
    s.CommitFloating();
    s.SetSelectionActive(false);
    // Scrolled away: the view's top-left.
    ASSERT_TRUE(PasteFromClipboard(doc.C, host, TRect{100, 50, 140, 80}));
    ASSERT_TRUE(s.GetFloatingRect(r));
    EXPECT_EQ(r.Left, 100);
    EXPECT_EQ(r.Top, 50);
}

TEST(ClipboardCommands, CutKeepsTheOutlineAndDeleteWithDuplicateSelectionKeepsThePixels)
{
    TSettingsGuard settings;
    TClear clear;
    for (bool second : {false, true}) {
        SCOPED_TRACE(second);
        // Decides what fills the hole: the layer's transparent colour when false, the host's
        // second colour when true.
        UseSecondColor = second;
        // Set explicitly because with this option on, the pixels would stay in the image, as the
        // last block of this test shows.
        DupliSelection = false;
        TDoc doc(24);
        TCustomLayer& l = doc.Layer(0, 1);
        l.SetTransColor(0x00FF00);
        TFastLayerList& s = *doc.C.ActiveLayers;
        s.Selection->SelectRect(TRect{1, 1, 3, 3});
        const std::vector<uint32_t> before = Pixels(*l.GetSurface());
        const std::string bytes = NativeBytes(doc.D);
        TRecordingHost host;
        host.Second = 0x123456;
        ASSERT_TRUE(CutToClipboard(doc.C, host));
        EXPECT_EQ(ClipBitmap()->Width, 2);
        EXPECT_EQ(doc.D.GetUndoCount(), 1);
        EXPECT_TRUE(s.SelectionActive);
        EXPECT_LT(s.IndexOfFloating(0), 0);
        // The host is notified exactly once for the whole cut, just as the history gains exactly
        // one step.
        EXPECT_EQ(host.Cursors, 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool cut = x >= 1 && x < 3 && y >= 1 && y < 3;
                // The selected 2 x 2 pixels hold the fill and all others are untouched. Pixels are
                // stored row by row, hence y * W + x.
                EXPECT_EQ(l.GetSurface()->GetPixel(x, y),
                          cut ? (second ? 0x123456u : 0x00FF00u) : before[size_t(y * W + x)]);
            }
        TUndoChanges changes = 0;
        doc.D.Undo(changes);
        EXPECT_EQ(Pixels(*l.GetSurface()), before);
        (void)bytes;
    }
    // Cut of a floating selection ends the selection.
    {
        TDoc doc(24);
        TFastLayerList& s = *doc.C.ActiveLayers;
        s.Selection->SelectRect(TRect{1, 1, 3, 3});
        // Lifts the selection first, so the cut meets pixels that already float. The history still
        // shows a single step afterwards.
        ASSERT_TRUE(s.LiftSelection(doc.C.CurLayerIndex, false, 0, false, true));
        TRecordingHost host;
        ASSERT_TRUE(CutToClipboard(doc.C, host));
        EXPECT_FALSE(s.SelectionActive);
        EXPECT_EQ(doc.D.GetUndoCount(), 1);
    }
    // Delete with "DupliSelection": the image stays, only the floating copy goes.
    {
        DupliSelection = true;
        TDoc doc(8);
        TFastLayerList& s = *doc.C.ActiveLayers;
        s.Selection->SelectRect(TRect{0, 0, 4, 2});
        const std::vector<uint32_t> before = Pixels(*doc.Layer(0, 1).GetSurface());
        TRecordingHost host;
        // The document contents stay equal, yet the call reports success and the outline survives
        // for further use.
        ASSERT_TRUE(DeleteSelection(doc.C, host));
        EXPECT_EQ(Pixels(*doc.Layer(0, 1).GetSurface()), before);
        EXPECT_TRUE(s.SelectionActive);
    }
}

// An empty clipboard and one holding only a foreign format are ordinary situations: the paste
// returns false and does not throw, unlike data in a known format that is damaged.
TEST(ClipboardCommands, PasteWithNothingUsableRefusesAndChangesNothing)
{
    TClear clear;
    TDoc doc(24);
    const std::string bytes = NativeBytes(doc.D);
    TRecordingHost host;
    EXPECT_FALSE(CanPaste(Clipboard(), true, true));
    EXPECT_FALSE(PasteFromClipboard(doc.C, host, Everything));
    Clipboard().SetData("text/plain", {'h', 'i'});
    EXPECT_FALSE(PasteFromClipboard(doc.C, host, Everything));
    ExpectUnchanged(doc, bytes, host);
}

TEST(ClipboardCommands, HostileClipboardDataPastesNothingAndLeavesTheDocument)
{
    TClear clear;
    TDIBSurface image;
    image.SetSize(3, 2, 24);
    image.FillRect(TRect{0, 0, 3, 2}, 0x102030);
    const std::vector<uint8_t> bmp = Bmp(image);
    TDIBSurface wrongMask;
    // The mask is 5 x 5 while the image is 3 x 2, so both parts are readable by themselves and
    // only their combination is wrong.
    MakeMask(wrongMask, 5, 5, true);
    // The text is valid in every block, so a refusal must come from the part that was altered.
    const std::string text = "[Layer]\r\nTransColor=-1\r\nAlpha=255\r\nAlphaOn=0\r\nName=x\r\n";
    std::vector<uint8_t> truncated = Block(bmp, {}, text);
    // Half the block is kept: the lengths at the front then promise more bytes than follow.
    truncated.resize(truncated.size() / 2);
    std::vector<uint8_t> hugeLength = Block(bmp, {}, text);
    PutInt32(hugeLength, 0, -1);
    std::vector<uint8_t> maskLength = Block(bmp, {}, text);
    // Skips the 4 byte image length and the image itself to reach the length of the mask.
    PutInt32(maskLength, 4 + bmp.size(), -1);
    std::vector<uint8_t> tallBmp = bmp;
    // In a BMP file the width is at offset 18 and the height at 22, after the 14 byte file header
    // and the 4 byte header size. This height makes any size computed in 32 bits overflow.
    PutInt32(tallBmp, 22, INT_MAX);
    std::vector<uint8_t> minBmp = bmp;
    // A negative height means rows stored from the top down, but the magnitude of INT_MIN does not
    // fit in an int, so simply negating it fails.
    PutInt32(minBmp, 22, INT_MIN);
    std::vector<uint8_t> wideBmp = bmp;
    // At 24 bits a row would need 3 * 2^30 bytes, more than a signed 32-bit number holds.
    PutInt32(wideBmp, 18, 1 << 30);
    struct TCase {
        const char* Name;
        std::string Format;
        std::vector<uint8_t> Data;
    };
    const TCase cases[] = {
        {"truncated block", std::string(ClipNameLayer), truncated},
        {"image length 0xFFFFFFFF", std::string(ClipNameLayer), hugeLength},
        {"mask length 0xFFFFFFFF", std::string(ClipNameLayer), maskLength},
        {"mask of another size", std::string(ClipNameLayer), Block(bmp, Bmp(wrongMask), text)},
        {"no image", std::string(ClipNameLayer), Block({}, {}, text)},
        {"empty block", std::string(ClipNameLayer), {}},
        {"height 2^31 - 1 in the block", std::string(ClipNameLayer), Block(tallBmp, {}, text)},
        {"height 2^31 - 1", std::string(ClipNameDIB), tallBmp},
        {"height -2^31", std::string(ClipNameDIB), minBmp},
        {"width 2^30", std::string(ClipNameDIB), wideBmp},
        {"a bitmap cut short", std::string(ClipNameDIB), std::vector<uint8_t>(bmp.begin(), bmp.begin() + 40)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Leaves the case's format as the only one present, so a paste cannot fall back on
        // something else.
        Clipboard().Clear();
        Clipboard().SetData(c.Format, c.Data);
        TDoc doc(24);
        const std::string bytes = NativeBytes(doc.D);
        TRecordingHost host;
        TClipImage clip;
        // The reader is tried alone and then through the command. Both must throw, and the
        // document is compared afterwards to show that the exception came before any change.
        EXPECT_THROW(ReadClipImage(Clipboard(), clip), Exception);
        EXPECT_THROW(PasteFromClipboard(doc.C, host, Everything), Exception);
        ExpectUnchanged(doc, bytes, host);
    }
}

TEST(ClipboardCommands, AlphaOnWithoutFourthBytesAndBitmapsWithoutAlphaPasteOpaque)
{
    TClear clear;
    // "AlphaOn" set on an 8-bit image: nothing to take alpha from; the pixels paste as they are.
    TDIBSurface image;
    image.SetSize(3, 2, 8);
    GreyRamp(image);
    Fill(image, [](int x, int y) { return uint32_t(x * 50 + y); });
    Clipboard().SetData(std::string(ClipNameLayer),
                        Block(Bmp(image), {}, "[Layer]\r\nTransColor=-1\r\nAlpha=255\r\nAlphaOn=1\r\nName=x\r\n"));
    TClipImage clip;
    ASSERT_TRUE(ReadClipImage(Clipboard(), clip));
    EXPECT_EQ(clip.Image.BitCount, 8);
    EXPECT_EQ(Pixels(clip.Image), Pixels(image));
    // A 32-bit bitmap of another program whose fourth bytes are all 0 is opaque.
    TDIBSurface plain;
    plain.SetSize(2, 2, 32);
    // The colour has 0 in its top byte, so every pixel would be fully transparent if the fourth
    // byte were taken as alpha.
    plain.FillRect(TRect{0, 0, 2, 2}, 0x405060);
    // Removes the layer block written above, so that the plain bitmap is what gets read.
    Clipboard().Clear();
    Clipboard().SetData(std::string(ClipNameDIB), Bmp(plain));
    ASSERT_TRUE(ReadClipImage(Clipboard(), clip));
    // The meaningless fourth bytes are dropped and the image arrives as 24-bit. The same clip
    // object held the 8-bit image before, so this also shows that it is replaced.
    EXPECT_EQ(clip.Image.BitCount, 24);
    EXPECT_EQ(clip.Image.GetPixel(1, 1), 0x405060u);
}

TEST(ClipboardCommands, DuplicateFloatsCopiesAndCopyDisplayTakesTheComposite)
{
    TSettingsGuard settings;
    TClear clear;
    TDoc doc(24);
    TFastLayerList& s = *doc.C.ActiveLayers;
    const std::vector<uint32_t> before = Pixels(*doc.Layer(0, 1).GetSurface());
    TRecordingHost host;
    ASSERT_TRUE(DuplicateImages(doc.C, host));
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    // Without a selection every layer is copied whole.
    int floating = 0;
    // Floating copies are marked Temporary. The document has two layers, so two of them are
    // expected, while the original's pixels stay as they were.
    for (int i = 0; i < s.GetCount(); ++i)
        floating += s.GetLayer(i)->Temporary ? 1 : 0;
    EXPECT_EQ(floating, 2);
    EXPECT_EQ(Pixels(*doc.Layer(0, 1).GetSurface()), before);

    TDoc shown(24);
    // The composite is brought up to date first because the copy is compared with the base surface
    // it is drawn on.
    shown.C.ActiveLayers->UpdateComposite();
    ASSERT_TRUE(CopyDisplayImage(shown.C));
    EXPECT_EQ(Pixels(*ClipBitmap()), Pixels(*shown.C.ActiveLayers->Base->Surface));
    // A selection: its bounds, the pixels outside the selection the background colour.
    shown.C.ActiveLayers->Selection->SelectRect(TRect{1, 1, 4, 3});
    // Takes the top-left pixel out of the selection. The bounds stay 3 x 2, so (0, 0) of the copy
    // is outside the selection and white, while (1, 0) is the composite's pixel at (2, 1).
    shown.C.ActiveLayers->Selection->SubtractRect(TRect{1, 1, 2, 2});
    ASSERT_TRUE(CopyDisplayImage(shown.C));
    const auto part = ClipBitmap();
    ASSERT_EQ(part->Width, 3);
    EXPECT_EQ(part->GetPixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(part->GetPixel(1, 0), shown.C.ActiveLayers->Base->Surface->GetPixel(2, 1));
}
