// The RIFF writer the AVI and animated-cursor writers share: chunks with their pad byte and
// lists whose sizes count what was written into them.
#include <gtest/gtest.h>

#include <vector>

#include "formats/riffwrite.h"
#include "platform/classes.h"

using namespace kv;

namespace {

// Writes small RIFF structures into a memory stream and compares the whole stream. OpenList
// returns the place of a size field, which CloseList needs later to fill in the size, so inner
// lists are closed before outer ones.
std::vector<uint8_t> Bytes(TMemoryStream& S)
{
    return std::vector<uint8_t>(S.Memory(), S.Memory() + S.Size());
}

}  // namespace

TEST(RiffWrite, ChunksPadOddSizesAndListsCountTheirContent)
{
    TMemoryStream s;
    TRiffWriter w(s);
    const int64_t form = w.OpenList(MakeFourCC("RIFF"), MakeFourCC("TEST"));
    const int64_t list = w.OpenList(MakeFourCC("LIST"), MakeFourCC("info"));
    const uint8_t odd[3] = {1, 2, 3};
    w.Chunk(MakeFourCC("odd "), odd, sizeof(odd));
    w.CloseList(list);
    // A null pointer is fine with size 0: the chunk is its eight header bytes.
    w.Chunk(MakeFourCC("none"), nullptr, 0);
    w.CloseList(form);
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 36, 0, 0, 0, 'T', 'E', 'S', 'T',           // 4 + 24 + 8
        'L', 'I', 'S', 'T', 16, 0, 0, 0, 'i', 'n', 'f', 'o',           // 4 + 8 + 3 + 1
        'o', 'd', 'd', ' ', 3,  0, 0, 0, 1,   2,   3,   0,             // the size leaves out the pad
        'n', 'o', 'n', 'e', 0,  0, 0, 0,
    };
    EXPECT_EQ(Bytes(s), expected);
    // Positions of the size fields: 4 follows "RIFF", and 16 is the 12 bytes of the outer header
    // plus 4.
    EXPECT_EQ(form, 4);
    EXPECT_EQ(list, 16);
}

TEST(RiffWrite, AListAfterEarlierBytesAndPatchesComeBack)
{
    TMemoryStream s;
    const uint8_t before[5] = {9, 9, 9, 9, 9};
    s.WriteBuffer(before, sizeof(before));
    TRiffWriter w(s);
    const int64_t list = w.OpenList(MakeFourCC("LIST"), MakeFourCC("abcd"));
    w.I32(-2);
    w.CloseList(list);
    // Closing goes back to write the size and then returns to the end.
    EXPECT_EQ(s.GetPosition(), 5 + 16);
    // Offset 12 in the list is the number written by I32, so -2 is replaced, low byte first.
    w.PatchU32(5 + 12, 0x01020304);
    EXPECT_EQ(s.GetPosition(), 5 + 16);
    const std::vector<uint8_t> expected = {9, 9, 9, 9, 9, 'L', 'I', 'S', 'T', 8, 0, 0, 0, 'a', 'b', 'c', 'd',
                                           4, 3, 2, 1};
    EXPECT_EQ(Bytes(s), expected);
}
