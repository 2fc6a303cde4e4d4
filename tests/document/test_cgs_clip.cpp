// The layer clipboard: the standard bitmap out of a layer and back, and the private layer
// block with its mask and properties, damaged blocks included.
#include <gtest/gtest.h>

#include "document/cgs_clip.h"
#include "layer_fixtures.h"
#include "platform/clipboard.h"
#include "platform/lebytes.h"
#include "services/hash.h"

using namespace kv;
using namespace kvtest;

namespace {

struct LayerClipboard : ::testing::Test {
    TMemoryClipboard board;
    TClipboard* old = nullptr;
    void SetUp() override { old = SetClipboard(&board); }
    void TearDown() override { SetClipboard(old); }
};

std::vector<uint8_t> Bmp(const TDIB& D)
{
    TMemoryStream s;
    D.SaveToStream(s);
    return s.Bytes();
}

// A private block from its three parts.
std::vector<uint8_t> Block(const std::vector<uint8_t>& Image, const std::vector<uint8_t>& Mask, const std::string& Ini)
{
    std::vector<uint8_t> out;
    TLEAppender a(out);
    a.U32(uint32_t(Image.size()));
    a.Bytes(Image.data(), Image.size());
    a.U32(uint32_t(Mask.size()));
    a.Bytes(Mask.data(), Mask.size());
    a.U32(uint32_t(Ini.size()));
    a.Bytes(Ini.data(), Ini.size());
    return out;
}

}  // namespace

TEST_F(LayerClipboard, PrivateBlockRoundTripKeepsPixelsAlphaMaskAndProperties)
{
    TFastLayer src;
    MakeLayerSurface(*src.Surface, 5, 3, 24, 7);
    src.Surface->CreateAlphaPlane();
    Fill(*src.Surface->GetAlphaPlane(), [](int x, int y) { return uint32_t(x * 40 + y); });
    src.SetAlphaOn(true);
    src.SetAlpha(90);
    src.Name = "Sky layer";
    src.SetTransColor(src.Surface->GetPixel(1, 1));
    TDIBSurface mask;
    MaskFrom(mask, 5, 3, [](int x, int y) { return x == y; });
    CopyLayerWithMask(src, &mask);
    ASSERT_TRUE(board.HasFormat(std::string(ClipNameDIB)));

    TFastLayer dst;
    TDIBSurface gotMask;
    ASSERT_TRUE(dst.LoadFromClipboard(&gotMask));
    EXPECT_EQ(dst.Surface->BitCount, 24);
    EXPECT_EQ(Pixels(*dst.Surface), Pixels(*src.Surface));
    ASSERT_TRUE(dst.Surface->HasAlphaPlane());
    EXPECT_EQ(AlphaAt(*dst.Surface, 4, 2), 4u * 40 + 2);
    EXPECT_TRUE(dst.HasAlpha());
    EXPECT_EQ(dst.GetAlpha(), 255);  // switching alpha on restores full opacity
    EXPECT_EQ(dst.Name, "Sky layer");
    EXPECT_EQ(dst.GetTransColor(), TPixelKey(src.Surface->GetPixel(1, 1)));
    ASSERT_EQ(gotMask.Width, 5);
    EXPECT_TRUE(GetMaskBit(gotMask, 2, 2));
    EXPECT_FALSE(GetMaskBit(gotMask, 2, 1));
}

// The block is its three length-prefixed parts, the image and the mask as BMP files; the
// standard bitmap handed out beside it is the block's image part, not a copy of it.
TEST_F(LayerClipboard, TheBlockHoldsItsPartsAndItsImagePartIsTheStandardBitmap)
{
    TDIBSurface img;
    img.SetAllowSwap(false);
    MakeLayerSurface(img, 7, 3, 32, 5);
    TDIBSurface mask;
    MaskFrom(mask, 7, 3, [](int x, int y) { return (x + y) % 3 == 0; });
    for (const TDIBSurface* m : {static_cast<const TDIBSurface*>(&mask), static_cast<const TDIBSurface*>(nullptr)}) {
        const TLayerClip clip = WriteLayerClip(img, m, 0x00112233, 77, true, "Tree");
        const std::vector<uint8_t> bmp = Bmp(img);
        const std::vector<uint8_t> maskBmp = m ? Bmp(mask) : std::vector<uint8_t>{};
        const std::vector<uint8_t> block = clip.Block.ToVector();
        ASSERT_GE(block.size(), 12 + bmp.size() + maskBmp.size());
        TLEReader in(block);
        ASSERT_EQ(in.U32(), bmp.size());
        EXPECT_TRUE(std::equal(bmp.begin(), bmp.end(), block.begin() + 4));
        in.Skip(bmp.size());
        ASSERT_EQ(in.U32(), maskBmp.size());
        EXPECT_TRUE(std::equal(maskBmp.begin(), maskBmp.end(), block.begin() + 8 + ptrdiff_t(bmp.size())));
        in.Skip(maskBmp.size());
        const uint32_t textSize = in.U32();
        EXPECT_EQ(textSize, in.Remaining());
        THashIniFile ini;
        ini.SetText(std::string(block.end() - textSize, block.end()));
        EXPECT_EQ(ini.ReadInteger("Layer", "TransColor", 0), 0x00112233);
        EXPECT_EQ(ini.ReadInteger("Layer", "Alpha", 0), 77);
        EXPECT_EQ(ini.ReadString("Layer", "AlphaOn", ""), "1");
        EXPECT_EQ(ini.ReadString("Layer", "Name", ""), "Tree");
        ini.SetDirty(false);
        EXPECT_EQ(clip.Bitmap.ToVector(), bmp);
        EXPECT_EQ(clip.Bitmap.Bytes(), clip.Block.Bytes() + 4);
    }
    // An empty image leaves the image part and the standard bitmap empty.
    const TLayerClip empty = WriteLayerClip(TDIBSurface{}, nullptr, -1, 255, false, "");
    EXPECT_EQ(empty.Bitmap.Size, 0u);
    EXPECT_EQ(empty.Block.ToVector()[0], 0);
}

// A part of shared clipboard bytes shares their buffer and never runs past its end; the
// in-memory clipboard keeps what it is handed and gives copies out.
TEST_F(LayerClipboard, SharedBytesAndTheirParts)
{
    const TClipData whole = TClipData::Take({1, 2, 3, 4, 5});
    const TClipData part = whole.Part(1, 3);
    EXPECT_EQ(part.ToVector(), (std::vector<uint8_t>{2, 3, 4}));
    EXPECT_EQ(part.Bytes(), whole.Bytes() + 1);
    EXPECT_EQ(whole.Part(5, 0).Size, 0u);
    EXPECT_THROW(whole.Part(4, 2), EInvalidArgument);
    EXPECT_THROW(whole.Part(6, 0), EInvalidArgument);
    EXPECT_THROW(whole.Part(1, SIZE_MAX), EInvalidArgument);
    ASSERT_TRUE(board.SetSharedData("application/x-test", part));
    EXPECT_EQ(board.GetData("application/x-test"), (std::vector<uint8_t>{2, 3, 4}));
    EXPECT_TRUE(board.GetData("application/x-other").empty());
}

TEST_F(LayerClipboard, PropertiesOfTheBlockAndTheirDefaults)
{
    TDIBSurface img;
    img.SetAllowSwap(false);
    img.SetSize(2, 2, 8);
    for (int i = 0; i < 256; ++i)
        img.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i / 2), uint8_t(i / 2), uint8_t(i / 2), 0};
    img.ColorTable[7] = TRGBQuad{245, 10, 250, 0};  // blue, green, red: near magenta
    img.ApplyColorTable();
    // Magenta is 0x00FF00FF as a colour value; AlphaOn on with opacity 100 ends at 255.
    board.SetData(std::string(ClipNameLayer),
                  Block(Bmp(img), {}, "[Layer]\r\nTransColor=16711935\r\nAlpha=100\r\nAlphaOn=1\r\n"));
    TFastLayer l;
    l.Name = "kept";
    ASSERT_TRUE(l.LoadFromClipboard(nullptr));
    EXPECT_EQ(l.GetTransColor(), 7);
    EXPECT_EQ(l.GetAlpha(), 255);
    EXPECT_TRUE(l.AlphaOn);
    EXPECT_EQ(l.Name, "kept");

    board.SetData(std::string(ClipNameLayer), Block(Bmp(img), {}, "[Layer]\nAlpha=300\nAlphaOn=0\nName=x\n"));
    ASSERT_TRUE(l.LoadFromClipboard(nullptr));
    EXPECT_EQ(l.GetAlpha(), 255);  // out of range, clamped
    EXPECT_FALSE(l.AlphaOn);
    EXPECT_EQ(l.Name, "x");
    EXPECT_EQ(l.GetTransColor(), 7);  // default: the colour it had
}

TEST_F(LayerClipboard, MissingFormatGivesFalseAndDamagedBlocksRaiseWithoutChangingTheLayer)
{
    TFastLayer l;
    MakeLayerSurface(*l.Surface, 3, 3, 24);
    l.Name = "before";
    const auto before = Pixels(*l.Surface);
    EXPECT_FALSE(l.LoadFromClipboard(nullptr));

    TDIBSurface img;
    MakeLayerSurface(img, 4, 4, 24, 3);
    const std::vector<uint8_t> good = Block(Bmp(img), {}, "[Layer]\nName=new\n");
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({});                                            // nothing
    bad.push_back({1, 0});                                        // a cut size
    bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 40));  // image cut
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 5));     // properties cut
    std::vector<uint8_t> huge = good;
    PokeU32LE(huge.data(), 0xFFFFFFF0u);                          // S1 beyond the block
    bad.push_back(huge);
    std::vector<uint8_t> junk = good;
    ASSERT_GE(junk.size(), 20u);
    std::fill(junk.begin() + 4, junk.begin() + 20, uint8_t(0x5A));  // no bitmap in the image part
    bad.push_back(junk);
    bad.push_back(Block({}, {}, "[Layer]\n"));                    // no image at all
    std::vector<uint8_t> badMask = Block(Bmp(img), {'B', 'M', 1, 2, 3}, "[Layer]\n");
    bad.push_back(badMask);
    TDIBSurface wrongSize, notOneBit;
    MakeMask(wrongSize, 5, 4, true);
    bad.push_back(Block(Bmp(img), Bmp(wrongSize), "[Layer]\n"));  // a mask of another size
    MakeLayerSurface(notOneBit, 4, 4, 8);
    bad.push_back(Block(Bmp(img), Bmp(notOneBit), "[Layer]\n"));  // a mask of 8 bits
    for (size_t i = 0; i < bad.size(); ++i) {
        board.SetData(std::string(ClipNameLayer), bad[i]);
        EXPECT_THROW(l.LoadFromClipboard(nullptr), Exception) << "case " << i;
        EXPECT_EQ(Pixels(*l.Surface), before) << "case " << i;
        EXPECT_EQ(l.Name, "before");
    }
}

TEST_F(LayerClipboard, CopyWithForceAlphaGivesTransparentPixelsAlphaZero)
{
    TFastLayer l;
    MakeLayerSurface(*l.Surface, 4, 2, 24);
    l.Surface->SetPixel(2, 1, 0x123456);
    l.SetTransColor(0x123456);
    l.CopyToClipboard(true);
    TDIBSurface got;
    ASSERT_TRUE(GetClipboardDIB(board, got));
    ASSERT_EQ(got.BitCount, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t v = got.GetPixel(x, y);
            EXPECT_EQ(v >> 24, (x == 2 && y == 1) ? 0u : 255u);
            EXPECT_EQ(v & 0xFFFFFF, l.Surface->GetPixel(x, y));
        }
    // Without ForceAlpha and alpha off: the surface as it is.
    l.CopyToClipboard(false);
    ASSERT_TRUE(GetClipboardDIB(board, got));
    EXPECT_EQ(got.BitCount, 24);
    EXPECT_EQ(Pixels(got), Pixels(*l.Surface));
}

TEST_F(LayerClipboard, CopyRectPutsTheBoundsWithPixelsOutsideTheSelectionReplaced)
{
    TFastLayer l;
    MakeLayerSurface(*l.Surface, 6, 6, 8);
    TDIBSurface sel;  // an L: column 1 of rows 1..4 and row 4 of columns 1..3
    MaskFrom(sel, 6, 6, [](int x, int y) { return (x == 1 && y >= 1 && y <= 4) || (y == 4 && x >= 1 && x <= 3); });
    l.CopyRectToClipboard(TRect{1, 1, 4, 5}, 9, sel);
    TDIBSurface got;
    ASSERT_TRUE(GetClipboardDIB(board, got));
    ASSERT_EQ(got.Width, 3);
    ASSERT_EQ(got.Height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) {
            const bool in = x == 0 || y == 3;
            EXPECT_EQ(got.GetPixel(x, y), in ? l.Surface->GetPixel(x + 1, y + 1) : 9u) << x << "," << y;
        }
}

TEST_F(LayerClipboard, StandardBitmapIntoAFourBitLayerKeepsItsColours)
{
    TFastLayer l;
    l.Surface->SetSize(2, 2, 4);
    GreyRamp(*l.Surface);
    const TColorTable table = l.Surface->ColorTable;
    TDIBSurface img;
    img.SetAllowSwap(false);
    img.SetSize(3, 1, 24);
    img.SetPixel(0, 0, 0x000000);
    img.SetPixel(1, 0, 0xEEEEEE);  // nearest grey 0xEE is entry 14 of the ramp (17 apart)
    img.SetPixel(2, 0, 0x222222);
    PutClipboardDIB(board, img);
    ASSERT_TRUE(l.LoadFromClipboardDIB());
    EXPECT_EQ(l.Surface->BitCount, 4);
    EXPECT_EQ(l.Surface->Width, 3);
    EXPECT_EQ(l.Surface->ColorTable, table);
    EXPECT_EQ(l.Surface->GetPixel(0, 0), 0u);
    EXPECT_EQ(l.Surface->GetPixel(1, 0), 14u);
    EXPECT_EQ(l.Surface->GetPixel(2, 0), 2u);
    board.Clear();
    EXPECT_FALSE(l.LoadFromClipboardDIB());
}

TEST_F(LayerClipboard, DocumentFromTheStandardBitmap)
{
    TFrameList doc;
    EXPECT_FALSE(doc.LoadFromClipboard());
    EXPECT_EQ(doc.GetCount(), 0);

    // 32 bits whose fourth bytes are all 0: an opaque 24-bit layer with alpha on.
    TDIBSurface img;
    img.SetAllowSwap(false);
    img.SetSize(3, 2, 32);
    Fill(img, [](int x, int y) { return 0x00102030u + uint32_t(x + 8 * y); });
    PutClipboardDIB(board, img);
    ASSERT_TRUE(doc.LoadFromClipboard());
    ASSERT_EQ(doc.GetCount(), 1);
    EXPECT_EQ(doc.BGColor, DefBGCol);
    TFastLayer& layer = static_cast<TFastLayer&>(*doc.GetFrame(0)->Layers->GetLayer(0));
    EXPECT_EQ(doc.GetBpp(), 24);
    EXPECT_EQ(layer.Surface->GetPixel(2, 1), 0x102030u + 10);
    EXPECT_TRUE(layer.HasAlpha());
    EXPECT_EQ(AlphaAt(*layer.Surface, 1, 1), 255u);

    // Varying fourth bytes stay as the alpha plane.
    img.SetPixel(0, 0, 0x80112233u);
    PutClipboardDIB(board, img);
    ASSERT_TRUE(doc.LoadFromClipboard());
    TFastLayer& again = static_cast<TFastLayer&>(*doc.GetFrame(0)->Layers->GetLayer(0));
    EXPECT_EQ(AlphaAt(*again.Surface, 0, 0), 0x80u);
    EXPECT_EQ(AlphaAt(*again.Surface, 1, 0), 0u);

    // A palette image keeps its depth and colours; a damaged one raises and changes nothing.
    TDIBSurface pal;
    MakeLayerSurface(pal, 4, 4, 8, 5);
    PutClipboardDIB(board, pal);
    ASSERT_TRUE(doc.LoadFromClipboard());
    EXPECT_EQ(doc.GetBpp(), 8);
    TFastLayer& indexed = static_cast<TFastLayer&>(*doc.GetFrame(0)->Layers->GetLayer(0));
    EXPECT_EQ(Pixels(*indexed.Surface), Pixels(pal));
    EXPECT_EQ(doc.GetFrame(0)->Layers->Base->Surface->ColorTable, pal.ColorTable);
    board.SetData(std::string(ClipNameDIB), {'B', 'M', 0, 0, 0, 0, 9, 9});
    EXPECT_THROW(doc.LoadFromClipboard(), Exception);
    EXPECT_EQ(doc.GetBpp(), 8);
}
