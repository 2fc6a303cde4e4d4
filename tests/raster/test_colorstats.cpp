// Colour statistics of a surface: counts, used colours and indexes in order of first
// appearance, the free palette index, the shared-table counters, and `rastertool count`
// beside ImageMagick's count of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <unordered_set>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "tests/raster/command_fixtures.h"
#include "tests/raster/raw_pixels.h"
#include "tests/raster/rowsets.h"

using namespace kv;

namespace {

using kvtest::Put;
using kvtest::Shell;
using kvtest::TempDir;

// A surface of the given depth whose pixel (x, y) is Pixel(x, y); palette entry i is a
// distinct colour (i, 255 - i, i / 2) with the reserved byte i / 3.
template <typename F>
void Make(TDIBSurface& S, int Depth, int W, int H, F&& Pixel)
{
    for (int I = 0; I < 256; ++I)
        S.ColorTable[size_t(I)] = TRGBQuad{uint8_t(I / 2), uint8_t(255 - I), uint8_t(I), uint8_t(I / 3)};
    S.SetSize(W, H, Depth);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            Put(S, X, Y, Pixel(X, Y));
}

uint32_t Entry(int I) { return uint32_t(I / 2) | (uint32_t(255 - I) << 8) | (uint32_t(I) << 16) | (uint32_t(I / 3) << 24); }

using List = std::vector<uint32_t>;

List Entries(const List& Indices)
{
    List L;
    for (uint32_t I : Indices)
        L.push_back(Entry(int(I)));
    return L;
}

}  // namespace

// ---- Palette images ----------------------------------------------------------------------------

struct PaletteCase {
    const char* Name;
    int Depth, W, H;
    uint32_t (*Pixel)(int X, int Y);
    int Count;
    List Indices;  // in listing order
    int Free;
};

TEST(ColorStats, PaletteImages)
{
    const PaletteCase Cases[] = {
        {"1 bit narrow all 1", 1, 5, 3, [](int, int) { return 1u; }, 1, {1}, 0},
        {"1 bit narrow all 0", 1, 7, 2, [](int, int) { return 0u; }, 1, {0}, 1},
        {"1 bit narrow mixed", 1, 5, 3, [](int X, int Y) { return uint32_t(X == 4 && Y == 2); }, 2, {0, 1}, -1},
        {"1 bit FF then 7F", 1, 16, 2, [](int X, int Y) { return uint32_t(!(Y == 0 && X == 8)); }, 2, {1, 0}, -1},
        {"1 bit mixed first byte", 1, 16, 1, [](int X, int) { return uint32_t(X != 0); }, 2, {1, 0}, -1},
        {"1 bit uniform 0", 1, 8, 4, [](int, int) { return 0u; }, 1, {0}, 1},
        {"1 bit uniform 1, width 24", 1, 24, 4, [](int, int) { return 1u; }, 1, {1}, 0},
        {"1 bit differs in a later row", 1, 16, 4, [](int X, int Y) { return uint32_t(X == 13 && Y == 3); }, 2, {0, 1}, -1},
        {"1 bit differs in the tail", 1, 12, 3, [](int X, int Y) { return uint32_t(X == 11 && Y == 2); }, 2, {0, 1}, -1},
        {"4 bit index 7 in the odd column", 4, 3, 2, [](int X, int Y) { return X == 2 ? (Y ? 7u : 1u) : uint32_t(X + 1); },
         3, {1, 2, 7}, 0},
        {"4 bit nibble order", 4, 4, 1, [](int X, int) { return uint32_t(9 - X); }, 4, {9, 8, 7, 6}, 0},
        {"4 bit all 16", 4, 9, 3, [](int X, int Y) { return uint32_t((X + 9 * Y) % 16); }, 16,
         {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 8}, -1},
        {"8 bit few", 8, 5, 2, [](int X, int Y) { return uint32_t(200 - 3 * ((X + Y) % 3)); }, 3, {200, 197, 194}, 0},
        {"8 bit all but 0", 8, 17, 15, [](int X, int Y) { return uint32_t(1 + (X + 17 * Y) % 255); }, 255, {}, 0},
        {"8 bit all but 77", 8, 16, 16, [](int X, int Y) { uint32_t V = uint32_t(X + 16 * Y); return V == 77 ? 78u : V; },
         255, {}, 77},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TDIBSurface S;
        Make(S, C.Depth, C.W, C.H, C.Pixel);
        EXPECT_EQ(S.CountColors(), C.Count);
        List Indices{99}, Colours{99};
        EXPECT_EQ(S.GetUsedIndices(Indices), C.Count);
        EXPECT_EQ(S.GetUsedColors(Colours), C.Count);
        ASSERT_EQ(Indices.size(), size_t(C.Count));
        if (!C.Indices.empty()) {
            EXPECT_EQ(Indices, C.Indices);
        }
        EXPECT_EQ(Colours, Entries(Indices));
        EXPECT_EQ(S.FindUnusedIndex(), C.Free);
    }
}

// Images of many rows of 8-bit pixels, where new indexes turn up late and in runs of rows
// that hold only indexes seen before: the order of first appearance, the counts, the free
// index and a table shared by two images match a scan of the pixels one by one, under every
// row set. Also images of random indexes below a bound, and images whose new indexes come at
// the rows' ends (shorter than a block of the vector rows).
TEST(ColorStats, EightBitIndexesOfLargeImagesInOrderOfFirstAppearance)
{
    const struct {
        int W, H;
        int Fresh;  // pixels that bring a new index, scattered over the image
        int Below;  // when not 0, every pixel a random index below it
        bool AtRowEnds = false;  // the new indexes in the last columns of the rows
    } Cases[] = {{1, 20000, 40, 0},  {100, 300, 200, 0}, {9000, 3, 255, 0}, {640, 64, 3, 0},  {4099, 5, 256, 0},
                 {512, 40, 0, 200},  {500, 30, 0, 250},  {33, 50, 0, 17},   {75, 200, 180, 0, true},
                 {31, 300, 90, 0, true}};
    for (const TRowSet set : kvtest::AllRowSets) {
        const kvtest::TRowSetScope scope(set);
        if (!scope.Active)
            continue;
        for (const auto& C : Cases) {
            SCOPED_TRACE(std::to_string(int(set)) + ": " + std::to_string(C.W) + " x " + std::to_string(C.H));
            std::mt19937 rng(uint32_t(5 + C.W));
            std::vector<uint32_t> pixels(size_t(C.W) * size_t(C.H), 7);
            for (int n = 0; n < C.Fresh; ++n) {
                size_t at = rng() % pixels.size();
                if (C.AtRowEnds)
                    at = at / size_t(C.W) * size_t(C.W) + size_t(C.W) - 1 - at % 5;
                pixels[at] = uint32_t(rng() % 256);
            }
            if (C.Below)
                for (uint32_t& p : pixels)
                    p = uint32_t(rng() % uint32_t(C.Below));
            TDIBSurface S;
            Make(S, 8, C.W, C.H, [&](int X, int Y) { return pixels[size_t(Y) * size_t(C.W) + size_t(X)]; });
            List order;
            bool seen[256] = {};
            for (uint32_t v : pixels)
                if (!seen[v]) {
                    seen[v] = true;
                    order.push_back(v);
                }
            List got;
            EXPECT_EQ(S.GetUsedIndices(got), int(order.size()));
            EXPECT_EQ(got, order);
            EXPECT_EQ(S.CountColors(), int(order.size()));
            const auto free = std::find(std::begin(seen), std::end(seen), false);
            EXPECT_EQ(S.FindUnusedIndex(), free == std::end(seen) ? -1 : int(free - std::begin(seen)));
            // A second image counted into the same table adds only its indexes not seen before.
            TDIBSurface T;
            Make(T, 8, 3, 2, [](int X, int Y) { return uint32_t(250 + X + 3 * Y) % 256; });
            std::vector<uint8_t> table;
            EXPECT_EQ(CountColors8(S, table), int(order.size()));
            int added = 0;
            for (int v = 250; v < 256; ++v)
                added += seen[v] ? 0 : 1;
            EXPECT_EQ(CountColors8(T, table), added);
        }
    }
}

TEST(ColorStats, EightBitAllIndices)
{
    TDIBSurface S;
    Make(S, 8, 16, 17, [](int X, int Y) { return uint32_t(255 - (X + 16 * Y) % 256); });
    EXPECT_EQ(S.CountColors(), 256);
    EXPECT_EQ(S.FindUnusedIndex(), -1);
    List L;
    EXPECT_EQ(S.GetUsedIndices(L), 256);
    EXPECT_EQ(L.front(), 255u);
    EXPECT_EQ(L.back(), 0u);
}

// Counting, the free index and the palette lists read the shared store as it is; the
// used colours of direct-colour images read writable rows, which unshares it.
TEST(ColorStats, OnlyDirectColourListsUnshare)
{
    const struct {
        int Depth;
        bool Unshares;
    } Cases[] = {{1, false}, {4, false}, {8, false}, {15, true}, {16, true}, {24, true}, {32, true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Depth);
        TDIBSurface S;
        Make(S, C.Depth, 6, 4, [](int X, int Y) { return uint32_t(X * Y); });
        TDIBSurface Copy;
        Copy.Assign(&S);
        List L;
        Copy.CountColors();
        Copy.FindUnusedIndex();
        Copy.GetUsedIndices(L);
        EXPECT_EQ(Copy.GetImage(), S.GetImage());
        const int N = Copy.GetUsedColors(L);
        EXPECT_EQ(Copy.GetImage() != S.GetImage(), C.Unshares);
        List Original;
        EXPECT_EQ(S.GetUsedColors(Original), N);
        EXPECT_EQ(L, Original);
    }
}

// ---- Direct-colour images ---------------------------------------------------------------------

TEST(ColorStats, DirectColourImages)
{
    // 5-5-5 pure red with the unused top bit clear and set: two values of one colour.
    TDIBSurface S15;
    Make(S15, 15, 3, 2, [](int X, int) { return X == 1 ? 0xFC00u : 0x7C00u; });
    EXPECT_EQ(S15.CountColors(), 2);
    List L;
    EXPECT_EQ(S15.GetUsedColors(L), 2);
    EXPECT_EQ(L, (List{0xF80000, 0xF80000}));

    TDIBSurface S16;
    Make(S16, 16, 4, 3, [](int X, int Y) { return (X + Y) % 2 ? 0xFFFFu : 0x07E0u; });
    EXPECT_EQ(S16.CountColors(), 2);
    EXPECT_EQ(S16.GetUsedColors(L), 2);
    EXPECT_EQ(L, (List{0x00FC00, 0xF8FCF8}));  // first appearance, low bits not filled

    // 32 bits: the fourth byte is ignored.
    TDIBSurface S32;
    Make(S32, 32, 5, 2, [](int X, int Y) { return (uint32_t(X * 2 + Y) << 24) | 0x123456; });
    EXPECT_EQ(S32.CountColors(), 1);
    EXPECT_EQ(S32.GetUsedColors(L), 1);
    EXPECT_EQ(L, (List{0x123456}));

    // 24 bits: top row first, left to right.
    TDIBSurface S24;
    Make(S24, 24, 3, 3, [](int X, int Y) { return uint32_t((2 - Y) * 0x10 + (X % 2)); });
    EXPECT_EQ(S24.CountColors(), 6);
    EXPECT_EQ(S24.GetUsedColors(L), 6);
    EXPECT_EQ(L, (List{0x20, 0x21, 0x10, 0x11, 0x00, 0x01}));

    // No palette indexes above 8 bits: the list stays as it was.
    List Keep{5, 6};
    EXPECT_EQ(S24.GetUsedIndices(Keep), 0);
    EXPECT_EQ(Keep, (List{5, 6}));
    EXPECT_EQ(S24.FindUnusedIndex(), -1);
    EXPECT_EQ(S16.FindUnusedIndex(), -1);
}

TEST(ColorStats, EmptySurface)
{
    TDIBSurface S;
    List L{1};
    EXPECT_EQ(S.CountColors(), 0);
    EXPECT_EQ(S.GetUsedColors(L), 0);
    EXPECT_TRUE(L.empty());
    EXPECT_EQ(S.FindUnusedIndex(), -1);
}

TEST(ColorStats, NoisyImagesMatchAReference)
{
    std::mt19937 Rng(12345);
    for (int Depth : {15, 16, 24, 32}) {
        SCOPED_TRACE(Depth);
        TDIBSurface S;
        const uint32_t Mask = Depth == 15 || Depth == 16 ? 0x0FFF : 0x3FFFF;  // enough repeats
        Make(S, Depth, 301, 203, [&](int, int) { return uint32_t(Rng()) & (Mask | (Depth == 32 ? 0xFF000000u : 0)); });
        // Reference: distinct stored values (colour part at 32 bits) in scan order.
        List Order;
        std::unordered_set<uint32_t> Seen;
        for (int Y = 0; Y < S.Height; ++Y) {
            const uint8_t* R = S.GetScanLineReadOnly(Y);
            for (int X = 0; X < S.Width; ++X) {
                uint32_t V = 0;
                const int Bytes = S.BitCount / 8;
                std::memcpy(&V, R + X * Bytes, size_t(Bytes));
                if (Depth == 32)
                    V &= 0xFFFFFF;
                if (Seen.insert(V).second)
                    Order.push_back(V);
            }
        }
        EXPECT_EQ(S.CountColors(), int(Order.size()));
        List L;
        EXPECT_EQ(S.GetUsedColors(L), int(Order.size()));
        if (Depth >= 24) {
            EXPECT_EQ(L, Order);
        } else {
            ASSERT_EQ(L.size(), Order.size());
            for (size_t I = 0; I < L.size(); ++I) {
                uint8_t R, G, B;
                S.PixelToRGB(Order[I], R, G, B);
                ASSERT_EQ(L[I], (uint32_t(R) << 16) | (uint32_t(G) << 8) | B);
            }
        }
    }
}

// ---- Shared-table counters ----------------------------------------------------------------------

TEST(ColorStats, SharedTableCountersAddUpOverImages)
{
    struct { int Depth; int (*Count)(TDIB&, std::vector<uint8_t>&); } Cases[] = {
        {4, CountColors4}, {8, CountColors8}, {16, CountColors16}, {24, CountColors24}, {32, CountColors32},
    };
    std::mt19937 Rng(7);
    for (auto C : Cases) {
        SCOPED_TRACE(C.Depth);
        TDIBSurface A, B;
        const uint32_t Mask = C.Depth == 4 ? 0x7 : C.Depth == 8 ? 0x7F : 0x1FF;
        Make(A, C.Depth, 7, 5, [&](int, int) { return uint32_t(Rng()) & Mask; });
        Make(B, C.Depth, 9, 3, [&](int, int) { return (uint32_t(Rng()) & Mask) | (Mask + 1) / 2; });
        std::set<uint32_t> Union;
        for (TDIBSurface* S : {&A, &B}) {
            List L;
            if (C.Depth <= 8)
                S->GetUsedIndices(L);
            else if (C.Depth == 16) {  // distinct words
                for (int Y = 0; Y < S->Height; ++Y)
                    for (int X = 0; X < S->Width; ++X) {
                        const uint8_t* R = S->GetScanLineReadOnly(Y);
                        L.push_back(uint32_t(R[2 * X]) | (uint32_t(R[2 * X + 1]) << 8));
                    }
            } else
                S->GetUsedColors(L);
            Union.insert(L.begin(), L.end());
        }
        std::vector<uint8_t> Table;  // too small: the counter makes it fit
        const int First = C.Count(A, Table);
        EXPECT_EQ(First, A.CountColors());
        const int Second = C.Count(B, Table);
        EXPECT_EQ(First + Second, int(Union.size()));
        EXPECT_EQ(C.Count(A, Table), 0);
    }
}

TEST(ColorStats, SharedTableCountersCountTheOddColumn)
{
    TDIBSurface S;
    Make(S, 4, 3, 2, [](int X, int Y) { return X == 2 && Y == 1 ? 9u : 1u; });
    std::vector<uint8_t> Table(16, 0);
    EXPECT_EQ(CountColors4(S, Table), 2);
    EXPECT_EQ(Table[9], 1);
}

TEST(ColorStats, SharedTableCountersRejectOtherDepths)
{
    TDIBSurface S;
    Make(S, 8, 3, 2, [](int, int) { return 1u; });
    std::vector<uint8_t> Table;
    EXPECT_THROW(CountColors24(S, Table), EInvalidGraphicOperation);
    EXPECT_THROW(CountColors4(S, Table), EInvalidGraphicOperation);
    TDIBSurface Empty;
    EXPECT_EQ(CountColors24(Empty, Table), 0);
}

// ---- rastertool count beside ImageMagick --------------------------------------------------------

TEST(ColorStats, RastertoolCountAgreesWithImageMagick)
{
    if (!kvtest::HaveCommands({"identify"}))
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    TempDir Dir("colorstats");
    std::mt19937 Rng(99);
    struct { int Depth, W, H; uint32_t Mask; } Cases[] = {
        {1, 13, 7, 1},           {1, 9, 4, 0},          {4, 11, 9, 0x7},  {4, 5, 3, 0xF}, {8, 33, 17, 0x3F},
        {8, 40, 40, 0xFF},       {15, 37, 21, 0x7FFF},  {16, 37, 21, 0xFFFF},
        {24, 64, 48, 0xFFFFFF},  {24, 61, 7, 0x0F0F0F}, {32, 29, 31, 0xFFFFFF},
    };
    int N = 0;
    for (auto C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Depth << " " << C.W << "x" << C.H);
        TDIBSurface S;
        // Distinct palette colours, so that counting indexes and counting colours agree.
        Make(S, C.Depth, C.W, C.H, [&](int, int) { return uint32_t(Rng()) & C.Mask; });
        const std::string File = (Dir.Path / ("f" + std::to_string(N++) + ".bmp")).string();
        {
            TFileStream Out(File, TFileMode::fmCreate);
            S.SaveToStream(Out);
        }
        const std::string Ours = Shell(std::string(KORVELLE_RASTERTOOL) + " count '" + File + "'");
        const std::string Theirs = Shell("identify -format %k '" + File + "'");
        EXPECT_EQ(Ours, std::to_string(S.CountColors()));
        EXPECT_EQ(Ours, Theirs);
        if (C.Depth == 4 || C.Depth == 8) {
            // The same pixels as RLE data, counted from the compressed file.
            const std::string Rle = File + ".rle.bmp";
            ASSERT_EQ(Shell("convert '" + File + "' -compress RLE 'BMP3:" + Rle + "' && echo ok"), "ok");
            EXPECT_EQ(Shell("identify -format %C '" + Rle + "'"), "RLE");
            EXPECT_EQ(Shell(std::string(KORVELLE_RASTERTOOL) + " count '" + Rle + "'"), Theirs);
        }
    }
}

TEST(ColorStats, RastertoolCountRejectsDamagedFiles)
{
    TempDir Dir("colorstats");
    const std::string File = (Dir.Path / "bad.bmp").string();
    {
        TFileStream Out(File, TFileMode::fmCreate);
        const char Junk[] = "BM this is not a bitmap";
        Out.WriteBuffer(Junk, sizeof Junk);
    }
    const std::string Out = Shell(std::string(KORVELLE_RASTERTOOL) + " count '" + File + "' 2>/dev/null");
    EXPECT_EQ(Out.rfind("failed", 0), 0u) << Out;
    const std::string Missing = Shell(std::string(KORVELLE_RASTERTOOL) + " count '" + File + ".none' 2>/dev/null");
    EXPECT_EQ(Missing.rfind("failed", 0), 0u) << Missing;
}
