// Tests of the shared helpers: rotated bounds and handles, small helpers.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <numbers>
#include <string>

#include "raster/dib.h"
#include "services/kvheader.h"
#include "tests/temp_folder.h"

using namespace kv;

namespace {

// The rotation of a point about the rectangle's centre, written out from the definition.
TPoint RotateAbout(const TRect& R, double Angle, double X, double Y)
{
    // Dividing by 2.0L keeps the half pixel of odd sizes: 10 to 41 has its centre at 25.5.
    long double cx = R.Left + (R.Right - R.Left) / 2.0L, cy = R.Top + (R.Bottom - R.Top) / 2.0L;
    long double t = Angle * std::numbers::pi_v<long double> / 180;
    long double x = std::cos(t) * (X - cx) - std::sin(t) * (Y - cy) + cx;
    long double y = cy + std::sin(t) * (X - cx) + std::cos(t) * (Y - cy);
    // nearbyint follows the current rounding mode, by default to the nearest integer with halves
    // going to the even one.
    return TPoint{static_cast<int32_t>(std::nearbyint(x)), static_cast<int32_t>(std::nearbyint(y))};
}

// Copies the whole stream from its start, whatever the current position is.
std::string Bytes(TMemoryStream& M) { return std::string(reinterpret_cast<const char*>(M.Memory()), size_t(M.Size())); }

// Replaces the contents. Clearing first keeps the tail of a longer earlier text from surviving
// behind a shorter one. The tests then call CompressStream or DecompressStream without rewinding,
// so those must not depend on the position left here.
void SetBytes(TMemoryStream& M, const std::string& S)
{
    M.Clear();
    M.WriteBuffer(S.data(), int64_t(S.size()));
}

}  // namespace

TEST(KvHeader, RotatedBounds)
{
    // Quarter turns swap width and height about the centre: {1, 2, 6, 9} is 5 x 7 about (3.5,
    // 5.5), so it becomes 7 x 5 from (0, 3) to (7, 8). Other angles round the outermost corners
    // and add 1 on the right and bottom: 9.95 becomes 10, then 11. NAN leaves the rectangle as it
    // was.
    const struct {
        TRect in;
        double angle;
        TRect out;
    } cases[] = {
        {{0, 0, 10, 4}, 0, {0, 0, 10, 4}},     {{0, 0, 10, 4}, 180, {0, 0, 10, 4}},
        {{0, 0, 10, 4}, 90, {3, -3, 7, 7}},    {{0, 0, 10, 4}, 270, {3, -3, 7, 7}},
        {{1, 2, 6, 9}, 90, {0, 3, 7, 8}},      {{0, 0, 10, 4}, NAN, {0, 0, 10, 4}},
        // 45 degrees about (5, 2): corners at (2.88, -2.95), (9.95, 4.12), (0.05, -0.12), (7.12, 6.95).
        {{0, 0, 10, 4}, 45, {0, -3, 11, 8}},
        // 360 is rotated like any other angle: the corners come back in place.
        {{0, 0, 10, 4}, 360, {0, 0, 11, 5}},
    };
    for (const auto& c : cases) {
        // GetRotatedBounds overwrites its argument, so it works on a copy.
        TRect r = c.in;
        GetRotatedBounds(r, c.angle);
        EXPECT_EQ(r, c.out) << c.angle;
    }
}

TEST(KvHeader, RotatedHandles)
{
    TRotatedFrame f;
    // A start value of -1 makes sure that the 0 expected below was really written.
    double handleAngle = -1;
    TRect r{10, 20, 40, 30};  // 30 x 10, centre (25, 25), handle distance 10
    GetRotatedHandles(r, f, handleAngle, 1.0, 0, 0);
    EXPECT_EQ(r, (TRect{10, 20, 40, 30}));
    // The order is top left, top right, bottom left, bottom right. At right angles the corners are
    // the last pixels inside, hence 39 and 29 for the edges 40 and 30.
    EXPECT_EQ(f.Corners, (std::array<TPoint, 4>{TPoint{10, 20}, TPoint{39, 20}, TPoint{10, 29}, TPoint{39, 29}}));
    EXPECT_EQ(f.Center, (TPoint{25, 25}));
    EXPECT_EQ(f.Handle, (TPoint{35, 25}));
    EXPECT_EQ(handleAngle, 0);

    // The call replaces r with the rotated bounds, so r is set afresh before each one.
    r = {10, 20, 40, 30};
    GetRotatedHandles(r, f, handleAngle, 1.0, 0, 180);
    // Each slot follows its own corner: slot 0, top left at angle 0, is found at the bottom right
    // after half a turn.
    EXPECT_EQ(f.Corners, (std::array<TPoint, 4>{TPoint{39, 29}, TPoint{10, 29}, TPoint{39, 20}, TPoint{10, 20}}));
    EXPECT_EQ(f.Handle, (TPoint{15, 25}));

    r = {10, 20, 40, 30};
    GetRotatedHandles(r, f, handleAngle, 1.0, 0, 90);
    // The 30 x 10 rectangle becomes 10 x 30 about the same centre (25, 25).
    EXPECT_EQ(r, (TRect{20, 10, 30, 40}));
    EXPECT_EQ(f.Corners, (std::array<TPoint, 4>{TPoint{20, 39}, TPoint{20, 10}, TPoint{29, 39}, TPoint{29, 10}}));
    EXPECT_EQ(f.Center, (TPoint{25, 25}));
    EXPECT_EQ(f.Handle, (TPoint{25, 15}));

    r = {10, 20, 40, 30};
    GetRotatedHandles(r, f, handleAngle, 1.0, 0, 270);
    EXPECT_EQ(f.Corners, (std::array<TPoint, 4>{TPoint{29, 10}, TPoint{29, 39}, TPoint{20, 10}, TPoint{20, 39}}));
    EXPECT_EQ(f.Handle, (TPoint{25, 35}));

    // An odd angle: corners and handle rotated about the exact centre, the centre not rotated.
    const TRect odd{10, 20, 41, 31};
    r = odd;
    GetRotatedHandles(r, f, handleAngle, 1.0, 0, 30);
    EXPECT_EQ(f.Corners[0], RotateAbout(odd, 30, 10, 20));
    // Here the corner is taken from the edges 41 and 31 themselves, not from the last pixels
    // inside as at right angles.
    EXPECT_EQ(f.Corners[3], RotateAbout(odd, 30, 41, 31));
    // The handle starts from the whole-number centre, 25 + 31 / 3 = 35, but turns about the exact
    // centre (25.5, 25.5).
    EXPECT_EQ(f.Handle, RotateAbout(odd, 30, 35, 25));
    EXPECT_EQ(f.Center, (TPoint{25, 25}));
    TRect bounds = odd;
    GetRotatedBounds(bounds, 30);
    // The rectangle handed back must agree with GetRotatedBounds for the same angle.
    EXPECT_EQ(r, bounds);

    // Near the right edge on screen the handle moves 20 screen pixels beyond it; past the
    // canvas it goes to the left side.
    r = {0, 0, 6, 6};  // centre 3, distance 2: 1 pixel inside the right edge at zoom 4
    GetRotatedHandles(r, f, handleAngle, 4.0, 100, 0);
    EXPECT_EQ(f.Handle, (TPoint{3 + 8, 3}));  // (4*6 + 20 - 4*3) / 4 = 8
    EXPECT_EQ(handleAngle, 0);
    r = {0, 0, 6, 6};
    GetRotatedHandles(r, f, handleAngle, 4.0, 10, 0);
    // On screen the handle would sit at 4 * 6 + 20 = 44, beyond the limit of 10, so the same
    // distance of 8 is taken to the left.
    EXPECT_EQ(f.Handle, (TPoint{3 - 8, 3}));
    // The handle's angle is in radians, although the rotation is passed in degrees.
    EXPECT_DOUBLE_EQ(handleAngle, std::numbers::pi);
}

TEST(KvHeader, SmallHelpers)
{
    const struct {
        int64_t v;
        const char* text;
    } thousands[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
                     {9223372036854775807, "9,223,372,036,854,775,807"}};
    for (const auto& c : thousands)
        EXPECT_EQ(FormatThousands(c.v), c.text);

    EXPECT_EQ(ColorToRGBQuad(0x00112233u), 0x00332211u);
    // The top byte is dropped in this conversion, whereas SwapRedBlue below keeps it.
    EXPECT_EQ(ColorToRGBQuad(0xFF112233u), 0x00332211u);
    EXPECT_EQ(RGBQuadToColor(0x80AABBCCu), 0x00CCBBAAu);
    EXPECT_TRUE(PointInRect(0, 0, TRect{0, 0, 1, 1}));
    // Right and bottom edges lie outside a rectangle, so rectangles that merely touch, as below,
    // do not overlap.
    EXPECT_FALSE(PointInRect(1, 0, TRect{0, 0, 1, 1}));
    EXPECT_TRUE(RectsOverlap(TRect{0, 0, 2, 2}, TRect{1, 1, 3, 3}));
    EXPECT_FALSE(RectsOverlap(TRect{0, 0, 2, 2}, TRect{2, 0, 3, 2}));
    EXPECT_EQ(UnionRects(TRect{0, 5, 2, 6}, TRect{1, 1, 3, 3}), (TRect{0, 1, 3, 6}));
    // An empty rectangle widens UnionRects by its corners, and UnionNonEmptyRects leaves it out.
    EXPECT_EQ(UnionRects(TRect{8, 8, 8, 8}, TRect{1, 1, 3, 3}), (TRect{1, 1, 8, 8}));
    EXPECT_EQ(UnionNonEmptyRects(TRect{8, 8, 8, 8}, TRect{1, 1, 3, 3}), (TRect{1, 1, 3, 3}));
    // A right edge left of the left edge, here 2 against 5, counts as empty too.
    EXPECT_EQ(UnionNonEmptyRects(TRect{1, 1, 3, 3}, TRect{5, 0, 2, 9}), (TRect{1, 1, 3, 3}));
    EXPECT_EQ(UnionNonEmptyRects(TRect{0, 5, 2, 6}, TRect{1, 1, 3, 3}), (TRect{0, 1, 3, 6}));
    EXPECT_EQ(SwapRedBlue(0x80112233u), 0x80332211u);
    EXPECT_TRUE(HasFrameNumberPlaceholder("Frame %frameindex_zero%"));
    EXPECT_FALSE(HasFrameNumberPlaceholder("Frame %FRAMENUMBER%"));

    TPosSizeList list;
    EXPECT_EQ(list.Add(0, 0, 10, 5), 0);
    EXPECT_EQ(list.Add(5, 0, 10, 5), 1);
    // Record 0 covers x 0 to 9 and record 1 covers 5 to 14. Where both contain the point, the
    // lower index wins.
    EXPECT_EQ(list.IndexOfPoint(9, 4), 0);
    EXPECT_EQ(list.IndexOfPoint(10, 4), 1);  // the right edge of record 0 is outside it
    EXPECT_EQ(list.IndexOfPoint(15, 0), -1);
    EXPECT_EQ(list.IndexOfPoint(0, 5), -1);
    TPosSize item;
    // With two records the valid indexes are 0 and 1; one past the end throws, as does -1.
    EXPECT_THROW(list.GetItem(2, item), Exception);
    EXPECT_THROW(list.GetItem(-1, item), Exception);
    TPosSizeList copy;
    copy.Assign(list);
    // Narrowing the copy must leave the source at width 10, which shows that Assign copies the
    // records.
    copy.SetWidth(1, 1);
    copy.GetItem(1, item);
    EXPECT_EQ(item, (TPosSize{5, 0, 1, 5}));
    list.GetItem(1, item);
    EXPECT_EQ(item.Width, 10);
}

TEST(KvHeader, CompressedStreams)
{
    std::string text;
    // The i / 13 term shifts the letters every 13 characters, so the text is more than one short
    // repeating run.
    for (int i = 0; i < 300000; ++i)
        text += static_cast<char>('a' + (i * 7 + i / 13) % 26);
    TMemoryStream m;
    SetBytes(m, text);
    CompressStream(m);
    EXPECT_EQ(m.GetPosition(), m.Size());
    EXPECT_EQ(static_cast<uint8_t>(m.Memory()[0]), 0x78);  // one zlib stream
    EXPECT_EQ(static_cast<uint8_t>(m.Memory()[1]), 0x01);  // at the fastest level
    // zlib itself reads it back.
    std::string out(text.size(), '\0');
    // uncompress takes the buffer's capacity in outSize and stores the length written there, so it
    // must be set before the call.
    uLongf outSize = out.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize, m.Memory(), uLong(m.Size())), Z_OK);
    EXPECT_EQ(out, text);
    // Kept because DecompressStream replaces the contents of m; the damage and limit cases below
    // start from this copy.
    const std::string packed = Bytes(m);

    DecompressStream(m);
    EXPECT_EQ(Bytes(m), text);

    // More than three read blocks of a million bytes.
    std::string big(3500000, 'q');
    SetBytes(m, big);
    CompressStream(m);
    DecompressStream(m);
    EXPECT_EQ(Bytes(m), big);

    // Damaged, cut off, or larger than the caller allows.
    SetBytes(m, "not zlib at all");
    EXPECT_THROW(DecompressStream(m), EZDecompressionError);
    // Half of a valid stream starts correctly but never reaches its end, and that must throw
    // instead of yielding partial data.
    SetBytes(m, packed.substr(0, packed.size() / 2));
    EXPECT_THROW(DecompressStream(m), EZDecompressionError);
    SetBytes(m, packed);
    EXPECT_THROW(DecompressStream(m, int64_t(text.size()) - 1), EZDecompressionError);
    SetBytes(m, packed);
    // The limit is inclusive: exactly text.size() bytes pass, while a limit one byte lower throws
    // above.
    DecompressStream(m, int64_t(text.size()));
    EXPECT_EQ(m.Size(), int64_t(text.size()));
}

TEST(KvHeader, BitmapComparisons)
{
    TDIB a, b;
    a.SetSize(4, 4, 8);
    b.SetSize(4, 4, 8);
    // With 8 bits all 256 entries count, so a difference in the last one is enough.
    a.ColorTable[255] = TRGBQuad{1, 2, 3, 0};
    EXPECT_FALSE(SamePalette(a, b));
    a.SetSize(4, 4, 4);
    b.SetSize(4, 4, 4);
    // Equal tables first, so that the entry changed next is the only difference.
    a.ColorTable = b.ColorTable;
    a.ColorTable[16] = TRGBQuad{9, 9, 9, 0};  // beyond the 16 entries of 4 bits
    EXPECT_TRUE(SamePalette(a, b));
    a.ColorTable[15] = TRGBQuad{9, 9, 9, 0};
    EXPECT_FALSE(SamePalette(a, b));
    TDIB c, d;
    c.SetSize(2, 2, 24);
    d.SetSize(2, 2, 24);
    c.ColorTable[0] = TRGBQuad{7, 7, 7, 0};
    // Bitmaps of 24 bits have no palette to compare, so differing table entries are ignored;
    // differing bit depths below are not.
    EXPECT_TRUE(SamePalette(c, d));
    d.SetSize(2, 2, 32);
    EXPECT_FALSE(SamePalette(c, d));

    // 1-bit blocks that start inside a byte.
    TDIB m1, m2;
    m1.SetSize(16, 2, 1);
    m2.SetSize(16, 2, 1);
    // Columns 3 to 12 of row 1 are repeated in columns 1 to 10 of row 0. The blocks start at
    // different bits of a byte, so comparing whole bytes would not do.
    for (int x = 3; x < 13; ++x) {
        m1.SetPixel(x, 1, x % 3 == 0 ? 1 : 0);
        m2.SetPixel(x - 2, 0, x % 3 == 0 ? 1 : 0);
    }
    m1.SetPixel(0, 1, 1);  // outside the compared block
    EXPECT_TRUE(SameDIBRect(m1, TRect{3, 1, 13, 2}, m2, TRect{1, 0, 11, 1}));
    // Flips column 10, the last one inside the second block, to catch a comparison that stops
    // early.
    m2.SetPixel(10, 0, 1 - m2.GetPixel(10, 0));
    EXPECT_FALSE(SameDIBRect(m1, TRect{3, 1, 13, 2}, m2, TRect{1, 0, 11, 1}));
    EXPECT_FALSE(SameDIBRect(m1, TRect{3, 1, 13, 2}, m2, TRect{1, 0, 12, 1}));

    TDIB p, q;
    p.SetSize(5, 3, 24);
    q.SetSize(5, 3, 24);
    // Measured from its block's corner (3, 1), this pixel is at (1, 1), as is the one at (1, 1) in
    // q from (0, 0). Moving q's block one column right puts it at (0, 1), and the blocks differ.
    p.SetPixel(4, 2, 0x123456);
    q.SetPixel(1, 1, 0x123456);
    EXPECT_TRUE(SameDIBRect(p, TRect{3, 1, 5, 3}, q, TRect{0, 0, 2, 2}));
    EXPECT_FALSE(SameDIBRect(p, TRect{3, 1, 5, 3}, q, TRect{1, 0, 3, 2}));
}

TEST(KvHeader, FileLists)
{
    kvtest::TTempFolder t;
    kvtest::WriteFile(t.Path() + "a.txt", "a");
    kvtest::WriteFile(t.Path() + ".hidden", "h");
    kvtest::WriteFile(t.Path() + "sub/b.und", "b");
    // The existing entry shows what the last argument does: false appends to the list, true
    // empties it first.
    std::vector<std::string> list{"kept"};
    GetFileList(t.Path(), faDirectory, false, false, false, false, list, false);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", t.Path() + "sub"}));
    GetFileList(t.Path(), faAnyFile, false, false, false, false, list, true);
    // Folder entries come in no fixed order, so the list is sorted before it is compared.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{t.Path() + ".hidden", t.Path() + "a.txt"}));
    // A leading dot is what marks a file as hidden, so a.txt is left out.
    GetFileList(t.Path(), faHidden, false, false, false, false, list, true);
    EXPECT_EQ(list, (std::vector<std::string>{t.Path() + ".hidden"}));
    GetFileList(t.Path(), faAnyFile | faDirectory, false, false, true, true, list, true);
    auto sub = std::find(list.begin(), list.end(), t.Path() + "sub/");
    // These checks must stop the test, since the next lines dereference the iterators.
    ASSERT_NE(sub, list.end());
    ASSERT_NE(sub + 1, list.end());
    // A folder's contents come straight after the folder itself, whose entry ends in a slash in
    // this mode.
    EXPECT_EQ(*(sub + 1), t.Path() + "sub/b.und");
    EXPECT_EQ(list.size(), 4u);
}
