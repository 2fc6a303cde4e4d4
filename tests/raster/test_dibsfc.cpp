// The raster surface: depth rule, pixel values and colours, copying, the alpha plane.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "tests/raster/raw_pixels.h"

using namespace kv;

namespace {

using kvtest::Get;
using kvtest::Put;
using kvtest::Rgb;

// Every pixel set from a formula of its position.
template <typename F>
void Fill(TDIB& B, F&& Value)
{
    // The column goes to Value first and the row second, like the arguments of Put and Get. A
    // bitmap of width or height 0 gets no call at all.
    for (int Y = 0; Y < B.Height; ++Y)
        for (int X = 0; X < B.Width; ++X)
            Put(B, X, Y, Value(X, Y));
}

// TRGBQuad is laid out blue first, so the arguments are turned round here and callers can write
// colours in R, G, B order. The index isn't checked; callers keep it within 0 to 255. Entries may
// be set before the surface has a size, which the tests below rely on.
void SetEntry(TDIB& B, int I, uint8_t R, uint8_t G, uint8_t Bl, uint8_t Reserved = 0)
{
    B.ColorTable[size_t(I)] = TRGBQuad{Bl, G, R, Reserved};
}

}  // namespace

// ---- Size and depth -------------------------------------------------------------------------

struct DepthCase {
    // Depth is what the caller asks for and Bits is what the image stores. They differ for depth
    // 15, which is kept in 16-bit pixels.
    int Depth, Bits;
    // At depths up to 8 the masks are those of 8-8-8 colour. The 5-5-5 and 5-6-5 layouts share the
    // blue mask, so red and green tell them apart.
    int32_t RedMask, GreenMask, BlueMask;
};

TEST(DIBSurface, SetSizeSetsBitCountMasksAndDepth)
{
    const DepthCase Cases[] = {
        {1, 1, 0xFF0000, 0xFF00, 0xFF},   {4, 4, 0xFF0000, 0xFF00, 0xFF},   {8, 8, 0xFF0000, 0xFF00, 0xFF},
        {15, 16, 0x7C00, 0x3E0, 0x1F},    {16, 16, 0xF800, 0x7E0, 0x1F},    {24, 24, 0xFF0000, 0xFF00, 0xFF},
        {32, 32, 0xFF0000, 0xFF00, 0xFF},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Depth);
        TDIBSurface S;
        S.SetSize(8, 8, 15);  // start from a 5-5-5 image so every case changes something
        // For depth 15 this repeats the call before it, so that case shows a second identical call
        // leaves the 5-5-5 masks in place.
        S.SetSize(8, 8, C.Depth);
        EXPECT_EQ(S.BitCount, C.Bits);
        // BitCount is 16 for both 15 and 16, so the surface needs the channel format to report the
        // right depth here.
        EXPECT_EQ(S.GetColorDepth(), C.Depth);
        EXPECT_EQ(S.ImageChannelFormat.RedMask, C.RedMask);
        EXPECT_EQ(S.ImageChannelFormat.GreenMask, C.GreenMask);
        EXPECT_EQ(S.ImageChannelFormat.BlueMask, C.BlueMask);
        EXPECT_EQ(S.Width, 8);
        EXPECT_EQ(S.Height, 8);
    }
}

TEST(DIBSurface, SetSizeWithBadDepthKeepsImageAndFormat)
{
    TDIBSurface S;
    S.SetSize(4, 3, 15);
    // The depth has to be rejected before anything is changed, because the old width, depth and
    // masks are all expected to survive the throw.
    EXPECT_THROW(S.SetSize(4, 3, 12), EInvalidGraphicOperation);
    EXPECT_EQ(S.GetColorDepth(), 15);
    // 0x3E0 is the five-bit green field. A format reset to 5-6-5 would show 0x7E0.
    EXPECT_EQ(S.ChannelFormat.GreenMask, 0x3E0);
    EXPECT_EQ(S.Width, 4);
}

TEST(DIBSurface, SetWidthOfDepth15GivesDepth16)
{
    TDIBSurface S;
    S.SetSize(4, 3, 15);
    // Changing the width alone loses the 5-5-5 format, although the pixels stay 16 bits wide. Code
    // that must keep depth 15 has to resize with SetSize and pass the depth again.
    S.SetWidth(6);
    EXPECT_EQ(S.Width, 6);
    EXPECT_EQ(S.GetColorDepth(), 16);
}

TEST(DIBSurface, SetBitmapSizeOnPlainBitmapAndSurface)
{
    TDIB Plain;
    // A plain bitmap can hold depth 15 too: BitCount says 16 while GetDIBColorDepth still finds
    // 15.
    SetBitmapSize(Plain, 5, 2, 15);
    EXPECT_EQ(Plain.BitCount, 16);
    EXPECT_EQ(GetDIBColorDepth(Plain), 15);
    SetBitmapSize(Plain, 5, 2, 24);
    EXPECT_EQ(Plain.BitCount, 24);

    TDIBSurface S;
    S.SetSize(5, 2, 24);
    S.CreateAlphaPlane();
    // The free function gets a surface that has a plane. Resizing just the bitmap part would leave
    // the plane 5 wide, hence the check for 7.
    SetBitmapSize(S, 7, 3, 16);
    EXPECT_EQ(S.GetColorDepth(), 16);
    ASSERT_TRUE(S.HasAlphaPlane());
    EXPECT_EQ(S.GetAlphaPlane()->Width, 7);  // the surface's own SetSize ran
}

TEST(DIBSurface, NewSurfaceIsEmptyMemoryImage)
{
    TDIBSurface S;
    EXPECT_TRUE(S.GetEmpty());
    EXPECT_FALSE(S.HasAlphaPlane());
    EXPECT_TRUE(S.ClipRect.IsEmpty());
    EXPECT_EQ(S.CountColors(), 0);
}

// ---- Pixel values and colours -----------------------------------------------------------------

struct ToRGBCase {
    int Depth;
    uint32_t Pixel;
    // With Fill set, a channel that isn't zero gets ones in the low bits its field can't hold, and
    // a zero channel stays 0. For 0x0801 at depth 16, red and blue are 1, giving 8 + 7 = 15, and
    // green stays 0. A full field of 31 gives 248 + 7 = 255. Without Fill the low bits stay 0.
    bool Fill;
    uint8_t R, G, B;
};

TEST(DIBSurface, PixelToRGBAtEveryDepth)
{
    const ToRGBCase Cases[] = {
        {16, 0xFFFF, false, 248, 252, 248}, {16, 0xFFFF, true, 255, 255, 255}, {16, 0x0020, false, 0, 4, 0},
        {16, 0x0020, true, 0, 7, 0},        {16, 0x0801, true, 15, 0, 15},     {16, 0xF800, false, 248, 0, 0},
        {15, 0x0421, true, 15, 15, 15},     {15, 0x0421, false, 8, 8, 8},      {15, 0x7FFF, false, 248, 248, 248},
        {15, 0x7FFF, true, 255, 255, 255},  {15, 0x7C00, false, 248, 0, 0},    {15, 0x03E0, false, 0, 248, 0},
        {15, 0x0000, true, 0, 0, 0},        {15, 0x8000, true, 0, 0, 0},       {24, 0x123456, true, 0x12, 0x34, 0x56},
        {32, 0x80123456, false, 0x12, 0x34, 0x56}, {32, 0xFFFFFFFF, true, 255, 255, 255},
        {8, 200, false, 10, 20, 30},        {4, 15, true, 40, 50, 60},        {1, 1, false, 255, 255, 255},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Depth << " " << std::hex << C.Pixel << " fill " << C.Fill);
        TDIBSurface S;
        // The entries go in before SetSize, so SetSize must leave the colour table alone. Entries
        // 200, 15 and 1 serve the 8, 4 and 1-bit cases.
        SetEntry(S, 200, 10, 20, 30);
        SetEntry(S, 15, 40, 50, 60);
        SetEntry(S, 1, 255, 255, 255);
        S.SetSize(2, 2, C.Depth);
        // Starting at 1 makes an expected 0 meaningful: a channel that was never written would
        // still read 1.
        uint8_t R = 1, G = 1, B = 1;
        S.PixelToRGB(C.Pixel, R, G, B, C.Fill);
        EXPECT_EQ(R, C.R);
        EXPECT_EQ(G, C.G);
        EXPECT_EQ(B, C.B);
        uint8_t R2, G2, B2;
        // The free function must agree with the member, with and without Fill.
        DIBPixelToRGB(S, C.Pixel, R2, G2, B2, C.Fill);
        EXPECT_EQ(Rgb(R2, G2, B2), Rgb(R, G, B));
    }
}

struct FromRGBCase {
    int Depth;
    uint8_t R, G, B;
    uint32_t Pixel;
};

// High-colour channels are cut down, not rounded: 7 >> 3 is 0 for a five-bit field, and 3 >> 2 is
// 0 for six-bit green. The smallest values that survive, (8, 4, 8), give 0x0800 + 0x0020 + 0x0001
// = 0x0821. At palette depths the result is the index of the closest entry. At depth 1 the colour
// (200, 0, 0) gives 0, though entry 2 matches it exactly, because a 1-bit pixel can't hold index
// 2.
TEST(DIBSurface, RGBToPixelAtEveryDepth)
{
    const FromRGBCase Cases[] = {
        {15, 255, 0, 0, 0x7C00}, {16, 255, 0, 0, 0xF800}, {15, 0, 255, 0, 0x03E0}, {16, 0, 255, 0, 0x07E0},
        {15, 0, 0, 255, 0x001F}, {16, 0, 0, 255, 0x001F}, {15, 7, 7, 7, 0},       {16, 7, 3, 7, 0},
        {16, 8, 4, 8, 0x0821},   {15, 255, 255, 255, 0x7FFF}, {24, 0x12, 0x34, 0x56, 0x123456},
        {32, 0xFF, 0xFF, 0xFF, 0x00FFFFFF},  // made from a colour: fourth byte 0
        // Palettes: entry 0 black, 1 white, 2 (200, 0, 0), 3 (200, 0, 0) again; ties take the lowest.
        {8, 190, 10, 0, 2},      {8, 250, 240, 250, 1},  {8, 20, 20, 20, 0},      {4, 201, 0, 0, 2},
        {1, 200, 0, 0, 0},       {1, 200, 200, 200, 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Depth << " " << int(C.R) << "," << int(C.G) << "," << int(C.B));
        TDIBSurface S;
        // Every entry gets a filler colour first, so at depth 8 the rest of the table holds
        // nothing closer to the wanted colours than entries 0 to 3, which are overwritten next.
        for (int I = 0; I < 256; ++I)
            SetEntry(S, I, 123, 45, 67);
        SetEntry(S, 0, 0, 0, 0);
        SetEntry(S, 1, 255, 255, 255);
        SetEntry(S, 2, 200, 0, 0);
        // A duplicate of entry 2. A search that let a later equal match win would return 3.
        SetEntry(S, 3, 200, 0, 0);
        S.SetSize(2, 2, C.Depth);
        EXPECT_EQ(S.RGBToPixel(C.R, C.G, C.B), C.Pixel);
        EXPECT_EQ(DIBRGBToPixel(S, C.R, C.G, C.B), C.Pixel);
        // The same colour as a TColor (red in the low byte).
        EXPECT_EQ(S.ColorToPixel(TColor(C.R | (C.G << 8) | (C.B << 16))), C.Pixel);
    }
}

// The raw field values, not scaled to 0..255: full green is 63 at depth 16 and 31 at depth 15. For
// palette depths they are the 8-bit channels of the entry.
struct ChannelCase {
    int Depth;
    uint32_t Pixel;
    int R, G, B;
};

TEST(DIBSurface, PixelChannelsAndBackAtEveryDepth)
{
    const ChannelCase Cases[] = {
        {15, 0x7FFF, 31, 31, 31}, {15, 0x0421, 1, 1, 1},  {15, 0x7C00, 31, 0, 0},  {16, 0xFFFF, 31, 63, 31},
        {16, 0x07E0, 0, 63, 0},   {16, 0x0821, 1, 1, 1},  {24, 0x123456, 0x12, 0x34, 0x56},
        {32, 0x00ABCDEF, 0xAB, 0xCD, 0xEF},
        {8, 7, 70, 80, 90},       {4, 7, 70, 80, 90},     {1, 1, 255, 255, 255},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Depth << " " << std::hex << C.Pixel);
        TDIBSurface S;
        // Black filler leaves entry 7 as the one exact match for (70, 80, 90), so the way back
        // from channels to pixel has a single right answer.
        for (int I = 0; I < 256; ++I)
            SetEntry(S, I, 0, 0, 0);
        SetEntry(S, 7, 70, 80, 90);
        SetEntry(S, 1, 255, 255, 255);
        S.SetSize(2, 2, C.Depth);
        int R, G, B;
        S.GetPixelChannelsInt(C.Pixel, R, G, B);
        EXPECT_EQ(R, C.R);
        EXPECT_EQ(G, C.G);
        EXPECT_EQ(B, C.B);
        uint8_t R8, G8, B8;
        // The byte version must give the same numbers as the int version, since no field is wider
        // than eight bits.
        S.GetPixelChannels(C.Pixel, R8, G8, B8);
        EXPECT_EQ(int(R8), C.R);
        EXPECT_EQ(int(G8), C.G);
        EXPECT_EQ(int(B8), C.B);
        // The round trip has to be exact, which is why the 32-bit case has a fourth byte of 0: the
        // three channels can't carry it back.
        EXPECT_EQ(S.PixelFromChannels(C.R, C.G, C.B), C.Pixel);
    }
}

TEST(DIBSurface, ThirtyTwoBitChannelsIgnoreTheFourthByte)
{
    TDIBSurface S;
    S.SetSize(1, 1, 32);
    uint8_t R, G, B;
    S.GetPixelChannels(0x80102030, R, G, B);
    EXPECT_EQ(Rgb(R, G, B), 0x102030u);
    S.PixelToRGB(0x80102030, R, G, B);
    EXPECT_EQ(Rgb(R, G, B), 0x102030u);
    EXPECT_EQ(S.RGBToPixel(0x10, 0x20, 0x30), 0x102030u);
}

TEST(DIBSurface, PixelFromChannelsKeepsTheFieldWidth)
{
    TDIBSurface S;
    S.SetSize(1, 1, 15);
    EXPECT_EQ(S.PixelFromChannels(32, 0, 0), 0u);  // 32 << 10 leaves the 15 bits
    S.SetSize(1, 1, 16);
    // 32 << 11 is 0x10000, one bit past a 16-bit pixel, so nothing is left of it.
    EXPECT_EQ(S.PixelFromChannels(32, 0, 0), 0u);
    S.SetSize(1, 1, 24);
    // 0x1FF << 16 is 0x1FF0000. The ninth bit falls outside the 24 bits, and red stays at 0xFF.
    EXPECT_EQ(S.PixelFromChannels(0x1FF, 0, 0), 0xFF0000u);
}

TEST(DIBSurface, PixelToRGBValue)
{
    TDIBSurface S;
    // The reserved byte is 9 so that a result taking in the whole entry would differ from
    // 0x010203.
    SetEntry(S, 5, 1, 2, 3, 9);
    S.SetSize(1, 1, 8);
    EXPECT_EQ(PixelToRGBValue(S, 5), 0x010203u);
    S.SetSize(1, 1, 15);
    EXPECT_EQ(PixelToRGBValue(S, 0x7FFF), 0xFFFFFFu);
    // Each field is 1 and comes out as 15, so this value uses the filled form of the colour, the
    // one PixelToRGB gives with Fill set.
    EXPECT_EQ(PixelToRGBValue(S, 0x0421), 0x0F0F0Fu);
    S.SetSize(1, 1, 32);
    EXPECT_EQ(PixelToRGBValue(S, 0xFF123456), 0x123456u);
}

// ---- Rectangles ---------------------------------------------------------------------------

TEST(DIBSurface, RectangleTests)
{
    // Rectangles hold their left and top edges but not their right and bottom ones. Here X runs
    // from 2 to 4 and Y from 3 to 6, so (4, 6) is in while (5, 3) and (2, 7) are out.
    const TRect R{2, 3, 5, 7};
    struct { int X, Y; bool In; } Points[] = {{2, 3, true}, {4, 6, true}, {5, 3, false}, {2, 7, false}, {1, 4, false}, {3, 2, false}};
    for (auto P : Points)
        EXPECT_EQ(PointInRect(P.X, P.Y, R), P.In) << P.X << "," << P.Y;
    // Touching edges are no overlap: the second rectangle starts at X = 5, just where R ends. The
    // last two cover one rectangle lying wholly inside the other, which a test of corners alone
    // could miss.
    struct { TRect B; bool Overlap; } Rects[] = {
        {{4, 6, 9, 9}, true}, {{5, 3, 9, 7}, false}, {{0, 0, 2, 9}, false}, {{0, 7, 9, 9}, false}, {{3, 4, 4, 5}, true},
        {{0, 0, 9, 9}, true},
    };
    for (auto C : Rects) {
        EXPECT_EQ(RectsOverlap(R, C.B), C.Overlap);
        // The answer must not depend on which rectangle comes first.
        EXPECT_EQ(RectsOverlap(C.B, R), C.Overlap);
    }
}

// ---- Copying ----------------------------------------------------------------------------------

TEST(DIBSurface, AssignDIBCopiesEveryDepthAndStaysIndependent)
{
    for (int Depth : {1, 4, 8, 15, 16, 24, 32}) {
        SCOPED_TRACE(Depth);
        TDIB Plain;
        SetEntry(Plain, 3, 9, 8, 7);
        // At 13 pixels a row doesn't fill whole bytes at depths 1 and 4, so the copy has to get
        // the last, partly used byte right.
        SetBitmapSize(Plain, 13, 5, Depth);
        // The product wraps modulo 2^32 and spreads the bits, so neighbouring pixels differ. Most
        // values are too wide for the smaller depths, so the check below compares with what Plain
        // really stored, not with this formula.
        Fill(Plain, [](int X, int Y) { return uint32_t(X * 7919 + Y * 104729) * 2654435761u; });
        TDIBSurface S;
        S.AssignDIB(Plain);
        EXPECT_EQ(S.GetColorDepth(), Depth);
        EXPECT_EQ(S.ColorTable[3], Plain.ColorTable[3]);
        for (int Y = 0; Y < 5; ++Y)
            for (int X = 0; X < 13; ++X)
                ASSERT_EQ(Get(S, X, Y), Get(Plain, X, Y)) << X << "," << Y;
        const uint32_t Before = Get(Plain, 0, 0);
        // The complement differs from the old pixel at every depth, so a write that reached
        // Plain's rows through a shared store would show.
        Put(S, 0, 0, ~Before);
        EXPECT_EQ(Get(Plain, 0, 0), Before);
    }
}

// The copies write their own rows: a surface that shared its store with the source
// ends with a store of its own holding the same pixels.
TEST(DIBSurface, CopiesOfASharedStoreEndUnique)
{
    // Kind selects the copying method: 0 is AssignDIB, 1 is AssignSurface and 2 is AssignFromDIB
    // in mode 1.
    for (int Kind = 0; Kind < 3; ++Kind) {
        SCOPED_TRACE(Kind);
        TDIBSurface Src;
        Src.SetSize(5, 3, 24);
        Fill(Src, [](int X, int Y) { return uint32_t(X * 0x10203 + Y); });
        TDIBSurface S;
        S.Assign(&Src);
        // The precondition of the test: Assign shares the image. Without this check the comparison
        // after the copy would prove nothing.
        ASSERT_EQ(S.GetImage(), Src.GetImage());
        if (Kind == 0)
            S.AssignDIB(Src);
        else if (Kind == 1)
            S.AssignSurface(Src);
        else
            S.AssignFromDIB(Src, 1);
        EXPECT_NE(S.GetImage(), Src.GetImage());
        for (int Y = 0; Y < 3; ++Y)
            for (int X = 0; X < 5; ++X)
                ASSERT_EQ(Get(S, X, Y), uint32_t(X * 0x10203 + Y)) << X << "," << Y;
    }
}

TEST(DIBSurface, AssignDIBOfPlainBitmapFreesThePlane)
{
    TDIBSurface S;
    S.SetSize(4, 4, 8);
    S.CreateAlphaPlane();
    TDIB Plain;
    SetBitmapSize(Plain, 4, 4, 8);
    // Size and depth already match here, so the plane must go because the source has none, not
    // because the image was resized.
    S.AssignDIB(Plain);
    EXPECT_FALSE(S.HasAlphaPlane());
}

TEST(DIBSurface, AssignDIBAndAssignSurfaceCopyThePlane)
{
    TDIBSurface Src;
    Src.SetSize(5, 3, 15);
    Fill(Src, [](int X, int Y) { return uint32_t(X + 10 * Y); });
    Src.CreateAlphaPlane();
    // Plane values start at 100 and pixel values end at 24, so mixing up the two can't go
    // unnoticed. The highest, 100 + 4 + 20 = 124, fits a byte.
    Fill(*Src.GetAlphaPlane(), [](int X, int Y) { return uint32_t(100 + X + 10 * Y); });

    TDIBSurface A, B;
    A.AssignDIB(Src);
    // B starts with another size and depth while A starts empty; both must end up the same.
    B.SetSize(2, 2, 32);
    B.AssignSurface(Src);
    for (TDIBSurface* S : {&A, &B}) {
        EXPECT_EQ(S->GetColorDepth(), 15);
        ASSERT_TRUE(S->HasAlphaPlane());
        // The plane is copied along with the pixels and never shared, so each surface owns and
        // frees its own.
        EXPECT_NE(S->GetAlphaPlane(), Src.GetAlphaPlane());
        for (int Y = 0; Y < 3; ++Y)
            for (int X = 0; X < 5; ++X) {
                EXPECT_EQ(Get(*S, X, Y), uint32_t(X + 10 * Y));
                EXPECT_EQ(Get(*S->GetAlphaPlane(), X, Y), uint32_t(100 + X + 10 * Y));
            }
    }
    // A source without a plane takes the plane away.
    TDIBSurface NoPlane;
    NoPlane.SetSize(5, 3, 24);
    B.AssignSurface(NoPlane);
    EXPECT_FALSE(B.HasAlphaPlane());
    EXPECT_EQ(B.GetColorDepth(), 24);
}

TEST(DIBSurface, AssignDIBFromOwnAlphaPlane)
{
    TDIBSurface S;
    S.SetSize(3, 2, 24);
    S.CreateAlphaPlane();
    Fill(*S.GetAlphaPlane(), [](int X, int Y) { return uint32_t(X + 3 * Y); });
    // The source belongs to the surface being overwritten, and the plane is gone afterwards. Its
    // pixels must therefore be taken over before the plane is freed, or the copy would read a dead
    // object.
    S.AssignDIB(*S.GetAlphaPlane());
    EXPECT_EQ(S.BitCount, 8);
    EXPECT_FALSE(S.HasAlphaPlane());
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 3; ++X)
            EXPECT_EQ(Get(S, X, Y), uint32_t(X + 3 * Y));
}

TEST(DIBSurface, AssignOfEmptyBitmapClears)
{
    TDIBSurface S;
    S.SetSize(3, 2, 24);
    S.CreateAlphaPlane();
    TDIB Empty;
    S.AssignDIB(Empty);
    EXPECT_TRUE(S.GetEmpty());
    EXPECT_FALSE(S.HasAlphaPlane());
}

// Modes 0 and 7 reduce a 32-bit source to 24 bits and drop the fourth byte. Mode 1 keeps all 32
// bits in the pixel. Mode 2 reduces to 24 bits and moves the fourth byte into the alpha plane.
TEST(DIBSurface, AssignFromDIBModes)
{
    TDIB Src;
    SetBitmapSize(Src, 3, 2, 32);
    // The fourth byte differs for each pixel, from 0 to 2 * 40 + 1 = 81, so a plane filled with a
    // constant or in the wrong order would fail.
    Fill(Src, [](int X, int Y) { return (uint32_t(X * 40 + Y) << 24) | Rgb(uint8_t(X), uint8_t(Y), 0xFF); });
    Src.ColorTable[0] = TRGBQuad{1, 2, 3, 0};
    struct { int Mode, Depth; bool Plane; } Cases[] = {{0, 24, false}, {1, 32, false}, {2, 24, true}, {7, 24, false}};
    for (auto C : Cases) {
        SCOPED_TRACE(C.Mode);
        TDIBSurface S;
        S.SetSize(3, 2, 8);
        // The target already has a plane, so modes without one have to remove it and mode 2 has to
        // replace its content.
        S.CreateAlphaPlane();
        S.AssignFromDIB(Src, C.Mode);
        EXPECT_EQ(S.GetColorDepth(), C.Depth);
        EXPECT_EQ(S.HasAlphaPlane(), C.Plane);
        for (int Y = 0; Y < 2; ++Y)
            for (int X = 0; X < 3; ++X) {
                const uint32_t V = Get(Src, X, Y);
                EXPECT_EQ(Get(S, X, Y), C.Depth == 32 ? V : (V & 0xFFFFFF));
                if (C.Plane) {
                    EXPECT_EQ(Get(*S.GetAlphaPlane(), X, Y), V >> 24);
                }
            }
    }
}

TEST(DIBSurface, AssignFromDIBKeeps555)
{
    TDIB Src;
    SetBitmapSize(Src, 4, 2, 15);
    Fill(Src, [](int X, int Y) { return uint32_t(0x7FFF - X * 1000 - Y); });
    TDIBSurface S;
    // Mode 0 reduces 32-bit sources but leaves a 15-bit one as it is, with the same pixel values
    // and still reported as 5-5-5.
    S.AssignFromDIB(Src, 0);
    EXPECT_EQ(S.GetColorDepth(), 15);
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 4; ++X)
            EXPECT_EQ(Get(S, X, Y), Get(Src, X, Y));
}

TEST(DIBSurface, AssignFromDIBOfItselfReducesTo24)
{
    TDIBSurface S;
    S.SetSize(2, 2, 32);
    Fill(S, [](int X, int Y) { return 0xAA000000u | Rgb(uint8_t(X), uint8_t(Y), 9); });
    // Source and target are the same object. Both the colours and the fourth bytes have to be read
    // before the 32-bit rows are replaced by 24-bit ones.
    S.AssignFromDIB(S, 2);
    EXPECT_EQ(S.BitCount, 24);
    ASSERT_TRUE(S.HasAlphaPlane());
    EXPECT_EQ(Get(S, 1, 1), Rgb(1, 1, 9));
    EXPECT_EQ(Get(*S.GetAlphaPlane(), 1, 0), 0xAAu);
}

// ---- Alpha plane ------------------------------------------------------------------------------

TEST(DIBSurface, AlphaPlaneLifeFollowsTheSurface)
{
    TDIBSurface S;
    S.SetSize(4, 3, 24);
    S.CreateAlphaPlane();
    ASSERT_TRUE(S.HasAlphaPlane());
    TDIBSurface* P = S.GetAlphaPlane();
    EXPECT_EQ(P->BitCount, 8);
    EXPECT_EQ(P->Width, 4);
    EXPECT_EQ(P->Height, 3);
    EXPECT_EQ(P->ColorTable[200], (TRGBQuad{200, 200, 200, 0}));  // grey ramp
    Fill(*P, [](int X, int Y) { return uint32_t(X + Y); });
    S.CreateAlphaPlane();  // right size: content stays
    EXPECT_EQ(Get(*S.GetAlphaPlane(), 3, 2), 5u);

    S.SetSize(4, 3, 16);  // same size, other depth: plane kept with its bytes
    EXPECT_EQ(Get(*S.GetAlphaPlane(), 3, 2), 5u);
    // A new size takes the plane along. What the resized plane contains isn't checked, so callers
    // should fill it again.
    S.SetSize(9, 7, 16);
    ASSERT_TRUE(S.HasAlphaPlane());
    EXPECT_EQ(S.GetAlphaPlane()->Width, 9);
    EXPECT_EQ(S.GetAlphaPlane()->Height, 7);
    EXPECT_EQ(S.GetAlphaPlane()->BitCount, 8);

    // Clear drops the plane as well as the image, whereas SetSize keeps it.
    S.Clear();
    EXPECT_FALSE(S.HasAlphaPlane());
    EXPECT_TRUE(S.GetEmpty());

    S.SetSize(2, 2, 8);
    S.CreateAlphaPlane();
    S.FreeAlphaPlane();
    EXPECT_FALSE(S.HasAlphaPlane());
}

TEST(DIBSurface, AlphaPlaneFills)
{
    TDIBSurface S;
    S.ClearAlphaPlane();  // no plane: nothing
    S.FillAlphaRect(TRect{0, 0, 5, 5}, 1);
    EXPECT_FALSE(S.HasAlphaPlane());
    S.SetSize(6, 4, 24);
    S.CreateAlphaPlane();
    S.ClearAlphaPlane();
    EXPECT_EQ(Get(*S.GetAlphaPlane(), 5, 3), 0u);
    S.FillAlphaPlane();
    EXPECT_EQ(Get(*S.GetAlphaPlane(), 5, 3), 255u);
    // Clipped to the 6 x 4 image this becomes {4, 0, 6, 2}, so four pixels get 7. Without the clip
    // it would write above the first row and past the row ends.
    S.FillAlphaRect(TRect{4, -2, 20, 2}, 7);  // clipped to the image
    S.FillAlphaRect(TRect{3, 3, 3, 4}, 9);    // empty
    for (int Y = 0; Y < 4; ++Y)
        for (int X = 0; X < 6; ++X)
            EXPECT_EQ(Get(*S.GetAlphaPlane(), X, Y), (X >= 4 && Y < 2) ? 7u : 255u) << X << "," << Y;
}

TEST(DIBSurface, LoadAndCopyAlphaPlane)
{
    TDIBSurface S;
    S.SetSize(5, 3, 24);
    TDIB Plane;
    SetBitmapSize(Plane, 5, 3, 8);
    Fill(Plane, [](int X, int Y) { return uint32_t(X * 10 + Y); });
    S.LoadAlphaPlane(Plane);
    ASSERT_TRUE(S.HasAlphaPlane());
    // Pixel (4, 2) was stored as 4 * 10 + 2 = 42.
    EXPECT_EQ(Get(*S.GetAlphaPlane(), 4, 2), 42u);

    TDIB Out;  // wrong size and depth: made to fit
    S.CopyAlphaPlaneTo(Out);
    EXPECT_EQ(Out.BitCount, 8);
    EXPECT_EQ(Out.Width, 5);
    EXPECT_EQ(Get(Out, 3, 1), 31u);

    S.FreeAlphaPlane();
    // A surface without a plane counts as opaque. Out still has the right size and depth from the
    // copy before, so its old 31 has to be overwritten with 255.
    S.CopyAlphaPlaneTo(Out);
    EXPECT_EQ(Get(Out, 3, 1), 255u);

    TDIB Wrong;
    SetBitmapSize(Wrong, 4, 3, 8);
    // The width is 4 instead of 5. The next call has the right size but the wrong depth. Both must
    // throw before a plane is created, as the last check shows.
    EXPECT_THROW(S.LoadAlphaPlane(Wrong), EInvalidGraphicOperation);
    SetBitmapSize(Wrong, 5, 3, 24);
    EXPECT_THROW(S.LoadAlphaPlane(Wrong), EInvalidGraphicOperation);
    EXPECT_FALSE(S.HasAlphaPlane());
}

TEST(DIBSurface, LoadAlphaPlaneRect)
{
    TDIB Big;
    SetBitmapSize(Big, 8, 6, 8);
    Fill(Big, [](int X, int Y) { return uint32_t(X * 10 + Y); });
    TDIBSurface S;
    S.SetSize(3, 2, 24);
    S.LoadAlphaPlaneRect(Big, TRect{2, 3, 5, 5});  // no plane: nothing
    EXPECT_FALSE(S.HasAlphaPlane());
    S.CreateAlphaPlane();
    // 255 marks untouched pixels; Big holds at most 7 * 10 + 5 = 75, so copied values can't be
    // mistaken for it.
    S.FillAlphaPlane();
    // The rectangle's top left corner lands on plane pixel (0, 0), which becomes 2 * 10 + 3 = 23.
    S.LoadAlphaPlaneRect(Big, TRect{2, 3, 5, 5});
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 3; ++X)
            EXPECT_EQ(Get(*S.GetAlphaPlane(), X, Y), uint32_t((X + 2) * 10 + Y + 3));
    // Past the bitmap's edge: only the inside part is copied.
    S.FillAlphaPlane();
    // Big is 8 x 6, so just columns 6 and 7 of row 5 exist. They give 65 and 75 in the first plane
    // row, and the other pixels keep 255.
    S.LoadAlphaPlaneRect(Big, TRect{6, 5, 9, 7});
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 3; ++X)
            EXPECT_EQ(Get(*S.GetAlphaPlane(), X, Y), (X < 2 && Y == 0) ? uint32_t((X + 6) * 10 + 5) : 255u);
    // Rectangles far off the bitmap copy nothing.
    S.FillAlphaPlane();
    // The corners lie at the limits of int, and -Far - 1 is the lowest int there is. Adding an
    // offset or size before clipping would overflow.
    const int Far = std::numeric_limits<int>::max();
    S.LoadAlphaPlaneRect(Big, TRect{Far - 1, Far - 1, Far, Far});
    S.LoadAlphaPlaneRect(Big, TRect{-Far - 1, -Far - 1, -Far + 1, -Far + 1});
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 3; ++X)
            EXPECT_EQ(Get(*S.GetAlphaPlane(), X, Y), 255u);
}

TEST(DIBSurface, Inversions)
{
    TDIBSurface P;
    P.SetSize(3, 2, 8);
    Fill(P, [](int X, int Y) { return uint32_t(X * 100 + Y); });
    P.Invert8Bit();
    // The pixel was 2 * 100 + 1 = 201 and becomes 54.
    EXPECT_EQ(Get(P, 2, 1), 255u - 201u);

    TDIBSurface M;
    // Ten 1-bit pixels spread over two bytes, so the inversion has to go past the first byte of
    // each row.
    M.SetSize(10, 2, 1);
    Fill(M, [](int X, int) { return uint32_t(X & 1); });
    M.Invert1Bit();
    for (int X = 0; X < 10; ++X)
        EXPECT_EQ(Get(M, X, 1), uint32_t(~X & 1));

    TDIBSurface C;  // other depths unchanged
    C.SetSize(2, 1, 24);
    Fill(C, [](int, int) { return 0x102030u; });
    C.Invert8Bit();
    C.Invert1Bit();
    EXPECT_EQ(Get(C, 1, 0), 0x102030u);
}

TEST(DIBSurface, SetOpaqueAlphaByte)
{
    TDIBSurface S;
    S.SetSize(3, 2, 32);
    Fill(S, [](int X, int Y) { return Rgb(uint8_t(X), uint8_t(Y), 1); });
    S.SetOpaqueAlphaByte();
    EXPECT_EQ(Get(S, 2, 1), 0xFF020101u);
}

// The colour is widened without filling the low bits: 0x7FFF at depth 15 gives 0xF8F8F8, where
// PixelToRGBValue gives 0xFFFFFF. Palette pixels become the colour of their entry. A 32-bit image
// loses its own fourth byte, here 0x77, to the plane's value.
TEST(DIBSurface, MergeAlphaTo32KeepsThePlane)
{
    struct { int Depth; uint32_t Pixel; uint32_t Colour; } Cases[] = {
        {24, 0x123456, 0x123456}, {15, 0x7FFF, 0xF8F8F8}, {16, 0xF800, 0xF80000}, {8, 4, 0x0A0B0C}, {4, 4, 0x0A0B0C},
        {1, 1, 0xFFFFFF}, {32, 0x77123456, 0x123456},
    };
    for (auto C : Cases) {
        SCOPED_TRACE(C.Depth);
        TDIBSurface S;
        SetEntry(S, 4, 0x0A, 0x0B, 0x0C);
        SetEntry(S, 1, 255, 255, 255);
        S.SetSize(4, 3, C.Depth);
        Fill(S, [&](int, int) { return C.Pixel; });
        S.CreateAlphaPlane();
        Fill(*S.GetAlphaPlane(), [](int X, int Y) { return uint32_t(X * 50 + Y); });
        S.MergeAlphaTo32();
        EXPECT_EQ(S.BitCount, 32);
        // Merging copies the alpha values and doesn't use up the plane, so it stays with its
        // content.
        ASSERT_TRUE(S.HasAlphaPlane());
        for (int Y = 0; Y < 3; ++Y)
            for (int X = 0; X < 4; ++X) {
                EXPECT_EQ(Get(S, X, Y), (uint32_t(X * 50 + Y) << 24) | C.Colour);
                EXPECT_EQ(Get(*S.GetAlphaPlane(), X, Y), uint32_t(X * 50 + Y));
            }
    }
}

TEST(DIBSurface, MergeAlphaTo32WithoutPlaneIsOpaque)
{
    TDIBSurface S;
    S.SetSize(2, 2, 24);
    Fill(S, [](int, int) { return 0x010203u; });
    S.MergeAlphaTo32();
    EXPECT_EQ(S.BitCount, 32);
    // With no plane to read, each pixel gets a fourth byte of 255.
    EXPECT_EQ(Get(S, 1, 1), 0xFF010203u);
}

TEST(DIBSurface, AssignWithAlpha32)
{
    TDIB Colour;
    // Written blue first, so entry 2 is the colour 0x010203 and entry 5 is 0x040506.
    Colour.ColorTable[2] = TRGBQuad{3, 2, 1, 0};
    Colour.ColorTable[5] = TRGBQuad{6, 5, 4, 0};
    SetBitmapSize(Colour, 5, 2, 4);
    Fill(Colour, [](int X, int) { return X & 1 ? 5u : 2u; });
    TDIB Alpha;
    SetBitmapSize(Alpha, 5, 2, 8);
    Fill(Alpha, [](int X, int Y) { return uint32_t(X + 5 * Y); });
    TDIBSurface S;
    S.AssignWithAlpha32(Colour, Alpha);
    EXPECT_EQ(S.BitCount, 32);
    EXPECT_EQ(S.Width, 5);
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 5; ++X)
            EXPECT_EQ(Get(S, X, Y), (uint32_t(X + 5 * Y) << 24) | (X & 1 ? 0x040506u : 0x010203u));

    TDIB Small;
    SetBitmapSize(Small, 4, 2, 8);
    // Alpha is 4 wide and the colours are 5 wide. The sizes must be compared before S is touched,
    // since it has to keep its earlier image.
    EXPECT_THROW(S.AssignWithAlpha32(Colour, Small), EInvalidGraphicOperation);
    EXPECT_EQ(S.Width, 5);  // unchanged
}

TEST(DIBSurface, AlphaFromDIB32)
{
    TDIBSurface S;
    S.SetSize(3, 2, 24);
    TDIB Src;
    SetBitmapSize(Src, 3, 2, 32);
    Fill(Src, [](int X, int Y) { return (uint32_t(X * 3 + Y) << 24) | 0xFFFFFF; });
    // S has no plane at this point, so the call creates one and fills it from the fourth byte of
    // each source pixel. The image itself may have another depth.
    S.AlphaFromDIB32(Src);
    ASSERT_TRUE(S.HasAlphaPlane());
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 3; ++X)
            EXPECT_EQ(Get(*S.GetAlphaPlane(), X, Y), uint32_t(X * 3 + Y));
    TDIB Wrong;
    SetBitmapSize(Wrong, 3, 2, 24);
    // A 24-bit source has the right size but no fourth byte to take alpha from.
    EXPECT_THROW(S.AlphaFromDIB32(Wrong), EInvalidGraphicOperation);
}

struct KeyCase {
    int Depth;
    uint32_t Pixel;  // every pixel but (1, 0)
    uint32_t Other;  // pixel (1, 0)
    // The key type is wider than a 32-bit pixel. That lets NoPixelValue stay apart from the real
    // pixel 0xFFFFFFFF, and 0x100000001 must match nothing instead of being cut down to 1.
    TPixelKey Key;
    // The expected alpha: 0 where the pixel equals the key and 255 everywhere else.
    uint8_t AtPixel, AtOther;
};

TEST(DIBSurface, AlphaFromTransparentAtEveryDepth)
{
    const KeyCase Cases[] = {
        {32, 0xFFFFFFFF, 0xFFFFFFFF, NoPixelValue, 255, 255},  // -1 is no 32-bit pixel
        {32, 0xFFFFFFFF, 0x00FFFFFF, 0xFFFFFFFF, 0, 255},      // the fourth byte counts
        {32, 0xFFFFFFFF, 0x00FFFFFF, 0x00FFFFFF, 255, 0},
        {24, 0xFFFFFF, 0x000001, NoPixelValue, 255, 255},
        {24, 0xFFFFFF, 0x000001, 0xFFFFFF, 0, 255},
        {24, 0x123456, 0x000001, 0x7F123456, 0, 255},          // Value's low three bytes
        {16, 0xFFFF, 0x7FFF, 0xFFFF, 0, 255},
        {15, 0x7FFF, 0x0001, 0x0001, 255, 0},
        {16, 0xFFFF, 0x7FFF, NoPixelValue, 255, 255},
        {8, 255, 3, 3, 255, 0},
        {8, 255, 3, NoPixelValue, 255, 255},
        {4, 15, 7, 15, 0, 255},
        {1, 1, 0, 0, 255, 0},
        {1, 1, 0, 1, 0, 255},
        {1, 1, 0, NoPixelValue, 255, 255},
        {1, 1, 0, 0x100000001LL, 255, 255},                    // past every stored value
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Depth << " key " << C.Key);
        TDIBSurface S;
        // Eleven pixels leave a partly used last byte at depths 1 and 4, so the ends of the rows
        // are covered too.
        S.SetSize(11, 3, C.Depth);
        Fill(S, [&](int X, int Y) { return X == 1 && Y == 0 ? C.Other : C.Pixel; });
        // A plane is made even when the key matches nothing; it is then 255 throughout.
        S.AlphaFromTransparent(C.Key);
        ASSERT_TRUE(S.HasAlphaPlane());
        for (int Y = 0; Y < 3; ++Y)
            for (int X = 0; X < 11; ++X)
                ASSERT_EQ(Get(*S.GetAlphaPlane(), X, Y), uint32_t(X == 1 && Y == 0 ? C.AtOther : C.AtPixel)) << X << "," << Y;
    }
}

TEST(DIBSurface, CopyOnWriteOfSharedSurfaceRows)
{
    TDIBSurface A;
    A.SetSize(4, 4, 24);
    Fill(A, [](int X, int Y) { return uint32_t(X + Y); });
    TDIBSurface B;
    B.Assign(&A);  // shares
    // B has no plane, so this does nothing and the merge that follows treats B as opaque.
    B.FillAlphaRect(TRect{0, 0, 1, 1}, 0);
    // The merge rewrites every row at a new depth. B needs a store of its own for that, or A would
    // change with it.
    B.MergeAlphaTo32();
    EXPECT_EQ(A.BitCount, 24);
    EXPECT_EQ(Get(A, 3, 3), 6u);
    EXPECT_EQ(Get(B, 3, 3), 0xFF000006u);
}

TEST(DIBSurface, MergeAlphaTo32AfterTheImageChangedUnderThePlane)
{
    TDIBSurface S;
    S.SetSize(2, 2, 24);
    S.CreateAlphaPlane();
    S.FillAlphaPlane();
    TDIB Bigger;
    SetBitmapSize(Bigger, 9, 7, 24);
    S.Assign(&Bigger);  // the bitmap's own assignment leaves the plane at 2 x 2
    // The 2 x 2 plane no longer fits the 9 x 7 image. The merge has to bring it to the image's
    // size before reading alpha, or it would read past the plane's rows.
    S.MergeAlphaTo32();
    EXPECT_EQ(S.BitCount, 32);
    ASSERT_TRUE(S.HasAlphaPlane());
    EXPECT_EQ(S.GetAlphaPlane()->Width, 9);
    EXPECT_EQ(S.GetAlphaPlane()->Height, 7);
}
