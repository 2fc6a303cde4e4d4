// Cell map: classifying cells, joining them into rectangles, scaling, rectangle records.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/genmap.h"

namespace kv {

// GoogleTest prints values through this operator when a comparison fails. The order Left, Top,
// Right, Bottom is that of the brace lists in the expected values, so a printed result can be
// compared with them directly.
std::ostream& operator<<(std::ostream& OS, const TRect& R)
{
    return OS << "(" << R.Left << ", " << R.Top << ", " << R.Right << ", " << R.Bottom << ")";
}

namespace {

using TRects = std::vector<TRect>;

void FillSurface(TDIBSurface& S, uint32_t Value)
{
    // Writing through SetPixel keeps the helper independent of the surface's depth; an empty
    // surface is left alone.
    for (int Y = 0; Y < S.Height; ++Y)
        for (int X = 0; X < S.Width; ++X)
            S.SetPixel(X, Y, Value);
}

void FillAlpha(TDIBSurface& S, uint8_t Value)
{
    // The plane has to be created first, because the next line dereferences it. It is itself a
    // TDIBSurface, so the ordinary fill works on it.
    S.CreateAlphaPlane();
    FillSurface(*S.GetAlphaPlane(), Value);
}

// A map from rows of characters: '.' = 0, '#' = 1 (full), '+' = 2 (drawn).
void LoadMap(TGenMap& Map, const std::vector<std::string>& Rows)
{
    // The width comes from the first row, so the rows must be equally long: a longer one would
    // make SetCell throw, and a shorter one would leave its last cells at 0.
    Map.SetSize(Rows.empty() ? 0 : int(Rows[0].size()), int(Rows.size()));
    for (size_t Y = 0; Y < Rows.size(); ++Y)
        for (size_t X = 0; X < Rows[Y].size(); ++X)
            Map.SetCell(int(X), int(Y), Rows[Y][X] == '#' ? 1 : Rows[Y][X] == '+' ? 2 : 0);
}

// Turns a map back into the characters LoadMap reads, so a failed comparison shows the grid as a
// picture.
std::vector<std::string> CellRows(const TGenMap& Map)
{
    std::vector<std::string> Rows;
    for (int Y = 0; Y < Map.GetHeight(); ++Y) {
        std::string Row;
        // Values above 2 are clamped to index 3 and appear as '?', which makes an unexpected class
        // visible and keeps the index inside the literal.
        for (int X = 0; X < Map.GetWidth(); ++X)
            Row += ".#+?"[std::min<int>(Map.GetCell(X, Y), 3)];
        Rows.push_back(Row);
    }
    return Rows;
}

std::vector<uint8_t> StreamBytes(const TGenRectList& List)
{
    TMemoryStream S;
    List.SaveToStream(S);
    // The bytes are copied out because the stream and its memory end with this function.
    return std::vector<uint8_t>(S.Memory(), S.Memory() + S.Size());
}

void PutI32(std::vector<uint8_t>& B, int32_t V)
{
    // Least significant byte first, whatever the host's byte order. The unsigned cast makes the
    // shift plain for negative values: -2 becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i)
        B.push_back(uint8_t(uint32_t(V) >> (8 * i)));
}

// The joining rule written out literally over an indexed list, as a reference for the
// indexed implementation.
TRects ReferenceJoin(const TGenMap& Map, unsigned Class)
{
    const int W = Map.GetWidth(), H = Map.GetHeight();
    // Class is a mask with one bit per cell value. 2u (binary 10) accepts only value 1, the opaque
    // class; 6u (binary 110) accepts 1 and 2, the drawn class.
    auto In = [&](int X, int Y) { return ((Class >> Map.GetCell(X, Y)) & 1u) != 0; };
    std::vector<uint8_t> Taken(size_t(W) * H, 0);
    TRects L;
    // First phase: cut each row into maximal runs one cell high. X is advanced in the body,
    // because a finished run is skipped in one step.
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W;) {
            if (Taken[size_t(Y) * W + X]) {
                ++X;
                continue;
            }
            if (!In(X, Y)) {
                Taken[size_t(Y) * W + X] = 1;
                ++X;
                continue;
            }
            TRect R{X, Y, X + 1, Y + 1};
            while (R.Right < W && !Taken[size_t(Y) * W + R.Right] && In(R.Right, Y))
                ++R.Right;
            for (int CX = R.Left; CX < R.Right; ++CX)
                Taken[size_t(Y) * W + CX] = 1;
            // Runs are stored top to bottom and left to right. This order is part of the rule: it
            // decides which partner is found first, and the tests compare the lists element by
            // element.
            L.push_back(R);
            X = R.Right;
        }
    // Second phase: grow each rectangle downwards. Index i stays on the same rectangle until it
    // finds no more partners, so {"##", "##", "##"} ends as one rectangle of height 3.
    size_t i = 0;
    while (i < L.size()) {
        const TRect R = L[i];
        // The value L.size() means that no partner has been found; both searches stop at the first
        // match, so the lowest index wins.
        size_t j = L.size();
        for (size_t k = 0; k < L.size() && j == L.size(); ++k)
            if (L[k].Top == R.Bottom && L[k].Left == R.Left && L[k].Right == R.Right)
                j = k;
        // Only when no rectangle has exactly the same sides, and only for widths of three or more,
        // may the partner stick out by one cell on either side or both. A two-cell run above a
        // four-cell run therefore stays separate.
        if (j == L.size() && R.Right - R.Left > 2)
            for (size_t k = 0; k < L.size() && j == L.size(); ++k)
                if (L[k].Top == R.Bottom && (L[k].Left == R.Left || L[k].Left == R.Left - 1) &&
                    (L[k].Right == R.Right || L[k].Right == R.Right + 1))
                    j = k;
        if (j == L.size()) {
            ++i;
            continue;
        }
        // A copy is needed, as the erase below removes this element and the strips are cut from it
        // afterwards.
        const TRect P = L[j];
        // This must come before the erase, which may shift the current rectangle away from index
        // i.
        L[i].Bottom = P.Bottom;
        L.erase(L.begin() + long(j));
        // Erasing an earlier element moves the current rectangle down by one. It happens when a
        // strip at the end of the list joins a rectangle stored before it; without this step the
        // loop would skip to the wrong element.
        if (j < i)
            --i;
        // What sticks out goes to the end of the list, left strip before right, and is examined
        // later in its turn. With R = {1, 0, 4, 1} and P = {0, 1, 5, 2}, the result is {1, 0, 4,
        // 2} plus the strips {0, 1, 1, 2} and {4, 1, 5, 2}.
        if (P.Left < R.Left)
            L.push_back({P.Left, P.Top, R.Left, P.Bottom});
        if (P.Right > R.Right)
            L.push_back({R.Right, P.Top, P.Right, P.Bottom});
    }
    return L;
}

// ---------------------------------------------------------------------------
// Classifying

struct TSizeCase {
    // Image size and cell size in pixels, then the expected map size in cells, which is the
    // quotient rounded up: 65 pixels in cells of 32 need 3.
    int W, H, CW, CH, MapW, MapH;
};

TEST(FillGenMap, MapCoversTheImageWithCutCells)
{
    const TSizeCase Cases[] = {
        {64, 64, 32, 32, 2, 2}, {65, 64, 32, 32, 3, 2}, {64, 65, 32, 32, 2, 3},
        {1, 1, 32, 32, 1, 1},   {100, 7, 10, 3, 10, 3}, {5, 5, 1, 1, 5, 5},
    };
    for (const TSizeCase& C : Cases) {
        TDIBSurface S;
        S.SetSize(C.W, C.H, 8);
        // Value 1 differs from the key 0 passed below, so even cells cut by the image edge must
        // count as full.
        FillSurface(S, 1);
        TGenMap Map;
        FillGenMap(S, C.CW, C.CH, Map, false, 0);
        EXPECT_EQ(Map.GetWidth(), C.MapW) << C.W << "x" << C.H;
        EXPECT_EQ(Map.GetHeight(), C.MapH) << C.W << "x" << C.H;
        for (int Y = 0; Y < Map.GetHeight(); ++Y)
            for (int X = 0; X < Map.GetWidth(); ++X)
                EXPECT_EQ(Map.GetCell(X, Y), 1) << X << "," << Y;
    }
}

TEST(FillGenMap, EmptySurfaceGivesEmptyMap)
{
    TDIBSurface S;
    TGenMap Map;
    // Starting from a 3 x 3 map shows that FillGenMap replaces the old size even when there is
    // nothing to read.
    Map.SetSize(3, 3);
    FillGenMap(S, 32, 32, Map, false, 0);
    EXPECT_EQ(Map.GetWidth(), 0);
    EXPECT_EQ(Map.GetHeight(), 0);
    Map.Generate();
    EXPECT_EQ(Map.GetDrawnList().GetCount(), 0);
}

// Edge cells read only their own pixels: the one-pixel column and row at the cut.
TEST(FillGenMap, EdgeCellsReadTheirOwnPixels)
{
    TDIBSurface S;
    // 65 is 2 * 32 + 1, so the third column and third row of cells are one pixel thick.
    S.SetSize(65, 65, 8);
    FillSurface(S, 0);
    for (int Y = 0; Y < 32; ++Y)
        S.SetPixel(64, Y, 7);      // cell (2, 0): its whole column
    S.SetPixel(64, 40, 7);         // cell (2, 1): one pixel
    S.SetPixel(10, 64, 7);         // cell (0, 2): one pixel of its one row
    TGenMap Map;
    FillGenMap(S, 32, 32, Map, false, 0);
    EXPECT_EQ(CellRows(Map), (std::vector<std::string>{"..#", "..+", "+.."}));
}

struct TDepthCase {
    int Depth;
    TPixelKey Key;
    uint32_t Other;  // a value that differs from the key
};

// A 6 x 2 surface in 2 x 2 cells: key only, key and other, other only.
TEST(FillGenMap, TransparentValueAtEveryDepth)
{
    // Some pairs are chosen to be easily confused: the 24-bit values are each other's bytes
    // reversed, and two 32-bit pairs differ only in the top byte, so that byte has to take part in
    // the comparison.
    const TDepthCase Cases[] = {
        {1, 1, 0},          {4, 9, 3},          {8, 200, 201},        {15, 0x7C00, 0x03E0},
        {16, 0xF800, 0x07E0}, {24, 0x123456, 0x563412}, {32, 0x00FF00FF, 0x01FF00FF},
        {32, 0, 0xFF000000},
    };
    for (const TDepthCase& C : Cases) {
        TDIBSurface S;
        S.SetSize(6, 2, C.Depth);
        FillSurface(S, uint32_t(C.Key));
        // This is the last pixel of cell 1, so a scan that stops early would report the cell as
        // empty.
        S.SetPixel(3, 1, C.Other);  // cell 1: key and other
        for (int Y = 0; Y < 2; ++Y)
            for (int X = 4; X < 6; ++X)
                S.SetPixel(X, Y, C.Other);
        TGenMap Map;
        FillGenMap(S, 2, 2, Map, false, C.Key);
        EXPECT_EQ(CellRows(Map), (std::vector<std::string>{".+#"})) << "depth " << C.Depth;
    }
}

// A key that no pixel of the depth can hold leaves every cell full; so does NoPixelValue.
TEST(FillGenMap, KeysThatMatchNothing)
{
    // Cut down to the surface's depth, 256 at 8 bits and 0x1000000 at 24 bits would become 0 and
    // match the zero-filled pixels. The 32-bit surfaces are filled with ones, from which
    // NoPixelValue must stay distinct.
    const struct {
        int Depth;
        TPixelKey Key;
    } Cases[] = {{8, 256}, {8, NoPixelValue}, {24, 0x1000000}, {32, NoPixelValue}, {32, 0x100000000LL}};
    for (const auto& C : Cases) {
        TDIBSurface S;
        S.SetSize(3, 3, C.Depth);
        FillSurface(S, C.Depth == 32 ? 0xFFFFFFFFu : 0u);
        TGenMap Map;
        FillGenMap(S, 2, 2, Map, false, C.Key);
        EXPECT_EQ(CellRows(Map), (std::vector<std::string>{"##", "##"})) << C.Depth << " " << C.Key;
    }
}

TEST(FillGenMap, AlphaPlaneDecides)
{
    TDIBSurface S;
    S.SetSize(8, 2, 32);
    FillSurface(S, 0);
    FillAlpha(S, 255);                   // cell 0: all 255
    TDIBSurface& A = *S.GetAlphaPlane();
    // Opaque means exactly 255 in every pixel of the cell; a single 254 turns it into class 2.
    A.SetPixel(3, 1, 254);               // cell 1: one byte short of opaque
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 4; X < 6; ++X)
            A.SetPixel(X, Y, 0);         // cell 2: all 0
    A.SetPixel(6, 0, 0);                 // cell 3: 0 and 255
    TGenMap Map;
    // The pixels equal the key, yet the alpha plane alone counts.
    FillGenMap(S, 2, 2, Map, true, 0);
    EXPECT_EQ(CellRows(Map), (std::vector<std::string>{"#+.+"}));
}

TEST(FillGenMap, RejectsBadArguments)
{
    TDIBSurface S;
    S.SetSize(4, 4, 24);
    TGenMap Map;
    // Alpha is asked for here while the surface has no alpha plane.
    EXPECT_THROW(FillGenMap(S, 4, 4, Map, true, 0), EInvalidGraphicOperation);
    // Each pair breaks one dimension only, so width and height are both checked for zero and for
    // negative values.
    for (const auto& Cell : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}, std::pair{4, -32}})
        EXPECT_THROW(FillGenMap(S, Cell.first, Cell.second, Map, false, 0), EInvalidArgument);
    S.CreateAlphaPlane();
    S.GetAlphaPlane()->SetSize(3, 4, 8);  // a plane of another size is not read
    EXPECT_THROW(FillGenMap(S, 4, 4, Map, true, 0), EInvalidGraphicOperation);
}

// ---------------------------------------------------------------------------
// Whole pipeline

TEST(GenMap, NoTransparencyGivesOneRectangleOverTheImage)
{
    TDIBSurface S;
    S.SetSize(65, 40, 8);
    FillSurface(S, 3);
    TGenMap Map;
    FillGenMap(S, 32, 32, Map, false, NoPixelValue);
    Map.Generate();
    // Before scaling, the lists are in cells: 65 x 40 pixels make 3 x 2 cells.
    EXPECT_EQ(Map.GetOpaqueList().Items(), (TRects{{0, 0, 3, 2}}));
    // The arguments are cell width, cell height, image height, image width, with height before
    // width in the second pair. The scaled 96 x 64 is then cut to 65 x 40.
    Map.ScaleToPixels(32, 32, 40, 65);
    EXPECT_EQ(Map.GetOpaqueList().Items(), (TRects{{0, 0, 65, 40}}));
    EXPECT_EQ(Map.GetDrawnList().Items(), (TRects{{0, 0, 65, 40}}));
}

TEST(GenMap, FullyTransparentImageGivesEmptyLists)
{
    TDIBSurface S;
    S.SetSize(64, 64, 32);
    FillSurface(S, 0);
    FillAlpha(S, 0);
    TGenMap Map;
    // With NoPixelValue as the key, only the alpha plane can make these cells transparent.
    FillGenMap(S, 32, 32, Map, true, NoPixelValue);
    Map.Generate();
    Map.ScaleToPixels(32, 32, 64, 64);
    EXPECT_EQ(Map.GetOpaqueList().GetCount(), 0);
    EXPECT_EQ(Map.GetDrawnList().GetCount(), 0);
    // An empty list still writes a record: a four-byte count of zero.
    EXPECT_EQ(StreamBytes(Map.GetDrawnList()), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(GenMap, PartlyDrawnCellIsDrawnNotOpaque)
{
    TDIBSurface S;
    S.SetSize(4, 2, 8);
    FillSurface(S, 0);
    S.SetPixel(0, 0, 1);
    S.SetPixel(1, 0, 1);
    S.SetPixel(0, 1, 1);
    S.SetPixel(1, 1, 1);  // cell 0 full
    S.SetPixel(3, 1, 1);  // cell 1 partly drawn
    TGenMap Map;
    FillGenMap(S, 2, 2, Map, false, 0);
    Map.Generate();
    Map.ScaleToPixels(2, 2, 2, 4);
    // Only cell 0 is class 1. The drawn list takes classes 1 and 2, so there both cells form one
    // run, which scales to the whole 4 x 2 image.
    EXPECT_EQ(Map.GetOpaqueList().Items(), (TRects{{0, 0, 2, 2}}));
    EXPECT_EQ(Map.GetDrawnList().Items(), (TRects{{0, 0, 4, 2}}));
}

// ---------------------------------------------------------------------------
// Joining

struct TJoinCase {
    const char* Name;
    std::vector<std::string> Rows;
    // Given in cells and in list order, since the comparison is element by element.
    TRects Opaque;
};

TEST(GenMapGenerate, JoinsCellsIntoRectangles)
{
    const TJoinCase Cases[] = {
        {"equal rows merge", {"###", "###"}, {{0, 0, 3, 2}}},
        {"one wider on both sides below three", {".###.", "#####"}, {{1, 0, 4, 2}, {0, 1, 1, 2}, {4, 1, 5, 2}}},
        {"one wider on the right", {"###.", "####"}, {{0, 0, 3, 2}, {3, 1, 4, 2}}},
        {"one wider on the left", {".###", "####"}, {{1, 0, 4, 2}, {0, 1, 1, 2}}},
        {"not below two cells", {".##.", "####"}, {{1, 0, 3, 1}, {0, 1, 4, 2}}},
        {"two wider does not merge", {"###..", "#####"}, {{0, 0, 3, 1}, {0, 1, 5, 2}}},
        {"narrower does not merge", {"####", ".##."}, {{0, 0, 4, 1}, {1, 1, 3, 2}}},
        {"merged rectangle is examined again", {"##", "##", "##", ".."}, {{0, 0, 2, 3}}},
        // The left strip merges with rectangles that come before it in the list.
        {"strip takes partners listed before it",
         {".###.", "#####", "#....", "#...."},
         {{1, 0, 4, 2}, {0, 1, 1, 4}, {4, 1, 5, 2}}},
        {"nothing", {"...", "..."}, {}},
        {"runs split by gaps", {"#.#", "#.#"}, {{0, 0, 1, 2}, {2, 0, 3, 2}}},
    };
    for (const TJoinCase& C : Cases) {
        TGenMap Map;
        LoadMap(Map, C.Rows);
        Map.Generate();
        EXPECT_EQ(Map.GetOpaqueList().Items(), C.Opaque) << C.Name;
        // The reference is checked against the same hand-written results, which gives the random
        // test below a basis for relying on it.
        EXPECT_EQ(Map.GetOpaqueList().Items(), ReferenceJoin(Map, 2u)) << C.Name;
    }
}

TEST(GenMapGenerate, DrawnListTakesBothClasses)
{
    TGenMap Map;
    LoadMap(Map, {"#+.", "++#"});
    Map.Generate();
    EXPECT_EQ(Map.GetOpaqueList().Items(), (TRects{{0, 0, 1, 1}, {2, 1, 3, 2}}));
    // A two-cell row does not take the wider row below it.
    EXPECT_EQ(Map.GetDrawnList().Items(), (TRects{{0, 0, 2, 1}, {0, 1, 3, 2}}));
}

TEST(GenMapGenerate, GenerateReplacesEarlierLists)
{
    TGenMap Map;
    LoadMap(Map, {"#"});
    // This rectangle, and a duplicate from the second Generate call, would remain if Generate
    // appended to the lists.
    Map.GetOpaqueList().Add({5, 5, 6, 6});
    Map.Generate();
    Map.Generate();
    EXPECT_EQ(Map.GetOpaqueList().Items(), (TRects{{0, 0, 1, 1}}));
}

// Random maps against the literal rule; the lists also cover exactly their class, once.
TEST(GenMapGenerate, MatchesTheRuleOnRandomMaps)
{
    // The fixed seed makes every run use the same maps, so a reported round can be reproduced.
    std::mt19937 Rng(1234);
    for (int Round = 0; Round < 400; ++Round) {
        const int W = 1 + int(Rng() % 12), H = 1 + int(Rng() % 12);
        const unsigned Bias = Rng() % 4;  // from sparse to nearly full
        TGenMap Map;
        Map.SetSize(W, H);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                const unsigned R = Rng() % 8;
                // Of the eight values of R, Bias + 3 give a full cell, 7 gives a partly drawn one
                // and the rest are empty. With Bias = 3, values 0 to 5 are full and 6 is empty.
                Map.SetCell(X, Y, R < Bias + 3 ? 1 : R == 7 ? 2 : 0);
            }
        Map.Generate();
        const struct {
            const TGenRectList& List;
            unsigned Class;
        } Lists[] = {{Map.GetOpaqueList(), 2u}, {Map.GetDrawnList(), 6u}};
        for (const auto& L : Lists) {
            ASSERT_EQ(L.List.Items(), ReferenceJoin(Map, L.Class)) << "round " << Round;
            // Counts the rectangles over each cell. Comparing with exactly 1 or 0 catches
            // overlaps, gaps and cells of the wrong class, independently of ReferenceJoin.
            std::vector<int> Cover(size_t(W) * H, 0);
            for (const TRect& R : L.List.Items())
                for (int Y = R.Top; Y < R.Bottom; ++Y)
                    for (int X = R.Left; X < R.Right; ++X)
                        ++Cover[size_t(Y) * W + X];
            for (int Y = 0; Y < H; ++Y)
                for (int X = 0; X < W; ++X)
                    ASSERT_EQ(Cover[size_t(Y) * W + X], ((L.Class >> Map.GetCell(X, Y)) & 1u) ? 1 : 0)
                        << "round " << Round << " cell " << X << "," << Y;
        }
    }
}

// A large checkerboard has many rectangles and no merges; it must not take quadratic time.
TEST(GenMapGenerate, LargeCheckerboard)
{
    TGenMap Map;
    Map.SetSize(1000, 1000);
    // Odd rows start one cell later, so each run is one cell wide and has no set cell directly
    // below it. That gives 1000 rows of 500 separate rectangles.
    for (int Y = 0; Y < 1000; ++Y)
        for (int X = (Y & 1); X < 1000; X += 2)
            Map.SetCell(X, Y, 1);
    Map.Generate();
    EXPECT_EQ(Map.GetOpaqueList().GetCount(), 500000);
    EXPECT_EQ(Map.GetDrawnList().GetCount(), 500000);
}

// ---------------------------------------------------------------------------
// Scaling

TEST(GenMapScale, ScalesAndCutsToTheImage)
{
    TGenMap Map;
    Map.GetOpaqueList().Add({0, 0, 3, 2});
    Map.GetOpaqueList().Add({2, 1, 3, 2});
    Map.GetDrawnList().Add({5, 5, 6, 6});  // off the image
    Map.ScaleToPixels(32, 16, 20, 70);     // image height 20, width 70
    // The first rectangle scales to 96 x 32 and is cut to 70 x 20; the second starts at 2 * 32 =
    // 64 and 1 * 16 = 16.
    EXPECT_EQ(Map.GetOpaqueList().Items(), (TRects{{0, 0, 70, 20}, {64, 16, 70, 20}}));
    // A rectangle wholly off the image becomes all zeros but keeps its place, so scaling does not
    // change the count or the indexes.
    EXPECT_EQ(Map.GetDrawnList().Items(), (TRects{{0, 0, 0, 0}}));

    // Products past 32 bits are cut, not wrapped.
    TGenMap Big;
    Big.GetDrawnList().Add({-1, 0, 70000, 70000});
    Big.GetDrawnList().Add({60000, 0, 70000, 1});
    // 70000 * 40000 is 2,800,000,000, above the signed 32-bit limit of 2,147,483,647. The left
    // edge of -1 is cut to 0, and the second rectangle begins far to the right of the image.
    Big.ScaleToPixels(40000, 40000, 20, 70);
    EXPECT_EQ(Big.GetDrawnList().Items(), (TRects{{0, 0, 70, 20}, {0, 0, 0, 0}}));
}

// ---------------------------------------------------------------------------
// Grid and list access

TEST(GenMapGrid, SetSizeClearsAndBoundsAreChecked)
{
    TGenMap Map;
    LoadMap(Map, {"#+", "##"});
    // Setting the size the map already has must still reset the cells to 0.
    Map.SetSize(2, 2);
    EXPECT_EQ(CellRows(Map), (std::vector<std::string>{"..", ".."}));
    // One point just past each of the four edges.
    for (const auto& P : {std::pair{-1, 0}, std::pair{2, 0}, std::pair{0, -1}, std::pair{0, 2}}) {
        EXPECT_THROW(Map.GetCell(P.first, P.second), EInvalidArgument);
        EXPECT_THROW(Map.SetCell(P.first, P.second, 1), EInvalidArgument);
    }
    EXPECT_THROW(Map.SetSize(-1, 2), EInvalidArgument);
    // The product is 2^32 cells, which would wrap to 0 in 32-bit arithmetic.
    EXPECT_THROW(Map.SetSize(65536, 65536), EInvalidArgument);
    // A rejected SetSize leaves the earlier size in place.
    EXPECT_EQ(Map.GetWidth(), 2);
}

TEST(GenRectList, AddDeleteGetClear)
{
    TGenRectList L;
    // Add returns the index of the new rectangle.
    EXPECT_EQ(L.Add({1, 2, 3, 4}), 0);
    EXPECT_EQ(L.Add({5, 6, 7, 8}), 1);
    EXPECT_EQ(L.Add({9, 9, 9, 9}), 2);
    // Later rectangles move down to close the gap, so indexes above the deleted one change.
    L.Delete(1);
    EXPECT_EQ(L.Items(), (TRects{{1, 2, 3, 4}, {9, 9, 9, 9}}));
    EXPECT_EQ(L.GetRect(1), (TRect{9, 9, 9, 9}));
    // Two rectangles are left, so 2 is the first index past the end.
    for (int N : {-1, 2}) {
        EXPECT_THROW(L.GetRect(N), EInvalidArgument);
        EXPECT_THROW(L.Delete(N), EInvalidArgument);
    }
    L.Clear();
    EXPECT_EQ(L.GetCount(), 0);
}

// ---------------------------------------------------------------------------
// Records

TEST(GenRectListStream, WritesLittleEndianRecords)
{
    TGenRectList L;
    // The values cover a negative number, four distinct bytes that reveal their order, and 32768,
    // which does not fit a signed 16-bit field.
    L.Add({1, -2, 0x01020304, 32768});
    std::vector<uint8_t> Want;
    // The leading 1 is the rectangle count; the four sides follow as 32-bit words.
    for (int32_t V : {1, 1, -2, 0x01020304, 32768})
        PutI32(Want, V);
    EXPECT_EQ(StreamBytes(L), Want);
}

TEST(GenRectListStream, RoundTripAndPosition)
{
    TGenRectList L;
    L.Add({0, 0, 32, 32});
    L.Add({-5, -6, -5, 7});  // empty rectangles are kept
    L.Add({100, 200, 300, 400});
    TMemoryStream S;
    L.SaveToStream(S);
    // An empty record directly after the first one shows that records can be stored back to back.
    TGenRectList().SaveToStream(S);
    S.WriteBuffer("x", 1);
    S.SetPosition(0);
    TGenRectList A, B;
    // B starts with a rectangle so that loading the empty record must replace its contents, not
    // add to them.
    B.Add({1, 1, 2, 2});
    A.LoadFromStream(S);
    B.LoadFromStream(S);
    EXPECT_EQ(A, L);
    EXPECT_EQ(B.GetCount(), 0);
    // Each load consumes exactly its own record, which leaves just the extra byte written after
    // them.
    EXPECT_EQ(S.Remaining(), 1);
}

struct TBadRecord {
    const char* Name;
    // The count comes first, then Left, Top, Right and Bottom of each rectangle.
    std::vector<int32_t> Words;
    int ExtraBytes;  // trailing bytes besides the words
};

TEST(GenRectListStream, RejectsDamagedRecords)
{
    // "short rectangle" has 15 of the 16 bytes it needs. "negative height" puts the bad rectangle
    // (Top 9, Bottom 8) after a good one, so a check of the first alone would miss it.
    const TBadRecord Cases[] = {
        {"negative count", {-1}, 0},
        {"lowest count", {INT32_MIN}, 0},
        {"count past the data", {2, 0, 0, 1, 1}, 0},
        {"huge count", {0x7FFFFFFF}, 8},
        {"short rectangle", {1, 0, 0, 1}, 3},
        {"negative width", {1, 5, 0, 4, 1}, 0},
        {"negative height", {2, 0, 0, 1, 1, 0, 9, 1, 8}, 0},
    };
    for (const TBadRecord& C : Cases) {
        std::vector<uint8_t> Bytes;
        for (int32_t V : C.Words)
            PutI32(Bytes, V);
        Bytes.insert(Bytes.end(), size_t(C.ExtraBytes), 0);
        TBytesStream S(Bytes.data(), int64_t(Bytes.size()));
        TGenRectList L;
        // A failed load must leave the list as it was, even when the damage appears only in a
        // later rectangle.
        L.Add({1, 2, 3, 4});
        EXPECT_THROW(L.LoadFromStream(S), EReadError) << C.Name;
        EXPECT_EQ(L.Items(), (TRects{{1, 2, 3, 4}})) << C.Name;
    }
    // Each size is too short for the four-byte count itself.
    for (int Size : {0, 1, 3}) {
        const uint8_t Bytes[3] = {0, 0, 0};
        TBytesStream S(Bytes, Size);
        TGenRectList L;
        EXPECT_THROW(L.LoadFromStream(S), EReadError) << Size << " bytes";
    }
}

TEST(GenRectListStream, WriteFailureRaisesTheStreamError)
{
    TGenRectList L;
    L.Add({0, 0, 1, 1});
    const uint8_t Byte = 0;
    // This stream type sits over constant bytes and refuses writes; SaveToStream must let its
    // EWriteError through.
    TBytesStream ReadOnly(&Byte, 1);
    EXPECT_THROW(L.SaveToStream(ReadOnly), EWriteError);
}

}  // namespace
}  // namespace kv
