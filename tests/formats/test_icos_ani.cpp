// Animated cursors: files built chunk by chunk for the sequence, rates, shared frames, INFO
// texts, odd sizes and damaged headers; our files read back, their frames checked as
// cursor files by icotool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/icos.h"
#include "platform/classes.h"
#include "services/kvsettings.h"
#include "tests/formats/icon_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

// A one-image cursor of W x H, 24 bits, all pixels Colour, hot spot (X, Y).
Bytes Cursor(int W, int H, uint32_t Colour, int X = 0, int Y = 0)
{
    TDIBSurface s;
    s.SetSize(W, H, 24);
    s.FillRect(TRect{0, 0, W, H}, Colour);
    TMemoryStream m;
    // The hot spot goes to the writer by address, so hot has to live until SaveIconToStream
    // returns.
    const TPoint hot{X, Y};
    SaveIconToStream(s, m, true, NoPixelValue, nullptr, false, &hot);
    return Bytes(m.Memory(), m.Memory() + m.Size());
}

// ChunkBytes copies four bytes of Id, so an Id to be written needs four characters, which is why
// "seq " carries its space.
struct Chunk {
    std::string Id;
    Bytes Data;
    bool PadOdd = true;
};

Bytes ChunkBytes(const Chunk& C)
{
    Bytes out;
    TLEAppender w(out);
    w.Bytes(C.Id.data(), 4);
    // The size counts the data alone, neither the eight header bytes nor the pad byte: "abc" under
    // INAM gives size 3 in a chunk of 12 bytes.
    w.U32(uint32_t(C.Data.size()));
    w.Bytes(C.Data.data(), C.Data.size());
    if (C.PadOdd && (C.Data.size() & 1))
        w.U8(0);
    return out;
}

// A list or form: ID, size, type and the children.
Bytes ListBytes(const std::string& Id, const std::string& Type, const std::vector<Bytes>& Children)
{
    // The four type characters open the body and so count in the list's size: type fram with one
    // child of 12 bytes makes size 16.
    Bytes body(Type.begin(), Type.end());
    for (const Bytes& c : Children)
        body.insert(body.end(), c.begin(), c.end());
    return ChunkBytes({Id, body});
}

Bytes U32s(std::initializer_list<uint32_t> Values)
{
    Bytes out;
    TLEAppender w(out);
    for (uint32_t v : Values)
        w.U32(v);
    return out;
}

Bytes Anih(uint32_t Frames, uint32_t Steps, uint32_t Rate, uint32_t Flags)
{
    // Nine fields of 4 bytes make the 36 that the first one states; the rate is at byte 28 and the
    // flags at byte 32. Flag 1 says the frames are icon or cursor files, flag 2 that the file has
    // a sequence.
    return ChunkBytes({"anih", U32s({36, Frames, Steps, 0, 0, 0, 0, Rate, Flags})});
}

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

Bytes Fram(int Count)
{
    std::vector<Bytes> icons;
    // Frames differ in width, colour and hot spot, so a test can tell which one it got: frame 2 is
    // 6 x 3, 0x303030, with the hot spot (2, 4).
    for (int i = 0; i < Count; ++i)
        icons.push_back(ChunkBytes({"icon", Cursor(4 + i, 3, 0x101010u * uint32_t(i + 1), i, 2 * i)}));
    return ListBytes("LIST", "fram", icons);
}

Bytes Ani(const std::vector<Bytes>& Chunks) { return ListBytes("RIFF", "ACON", Chunks); }

void Load(TAniList& L, const Bytes& File) { L.LoadFromBytes(File.data(), File.size()); }

}  // namespace

TEST(AniRead, DefaultSequenceAndRates)
{
    TAniList l;
    // With no sequence chunk the steps run through the frames again and again, so step 4 shows
    // frame 4 mod 3 = 1, and the header's rate 7 serves all six steps.
    Load(l, Ani({Anih(3, 6, 7, 1), Fram(3)}));
    EXPECT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l.Sequence, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(l.Rates, (std::vector<int32_t>(6, 7)));
    // Each frame is a cursor with its hot spot.
    EXPECT_EQ(l.GetItem(2)->HotSpot.X, 2);
    EXPECT_EQ(l.GetItem(2)->HotSpot.Y, 4);
    EXPECT_EQ(l.GetItem(1)->Image->Width, 5);
    EXPECT_EQ(l.GetItem(1)->Image->GetPixel(0, 0), 0x202020u);
}

TEST(AniRead, SequenceRatesAndSharedFrames)
{
    const Bytes file = Ani({Anih(3, 5, 9, 3), ChunkBytes({"rate", U32s({5, 10, 5, 20, 1})}),
                            ChunkBytes({"seq ", U32s({0, 1, 0, 2, 1})}), Fram(3)});
    TAniList l;
    Load(l, file);
    EXPECT_EQ(l.Sequence, (std::vector<int32_t>{0, 1, 0, 2, 1}));
    EXPECT_EQ(l.Rates, (std::vector<int32_t>{5, 10, 5, 20, 1}));
    TempDir dir("ani");
    const std::string path = dir.File("s.ani");
    WriteBytes(path, file);
    EXPECT_EQ(Shell(std::string(KORVELLE_RASTERTOOL) + " ani info " + Quote(path)),
              "frames 3 steps 5\nstep 0 frame 0 rate 5\nstep 1 frame 1 rate 10\nstep 2 frame 0 rate 5\n"
              "step 3 frame 2 rate 20\nstep 4 frame 1 rate 1");
}

TEST(AniRead, InfoTextsOfOddLength)
{
    // The three texts have 3, 7 and 1 bytes, so each is followed by a pad byte that has to be
    // skipped to find the next chunk. The 7 bytes of IART hold a zero in the middle, and the text
    // ends there.
    const Bytes info = ListBytes("LIST", "INFO",
                                 {ChunkBytes({"INAM", Text("abc")}), ChunkBytes({"IART", Text(std::string("hello\0x", 7))}),
                                  ChunkBytes({"ICOP", Text("c")})});
    TAniList l;
    Load(l, Ani({info, Anih(2, 2, 1, 1), ChunkBytes({"JUNK", Text("xyz")}), Fram(2)}));
    EXPECT_EQ(l.Title, "abc");
    EXPECT_EQ(l.Artist, "hello");
    EXPECT_EQ(l.Copyright, "c");
    EXPECT_EQ(l.Junk, Text("xyz"));
    EXPECT_EQ(l.GetCount(), 2);
}

TEST(AniRead, ReadingEndsAtWhatItDoesNotKnow)
{
    // A sequence of another length than the header's steps is not read, and nothing after it.
    {
        TAniList l;
        // Five entries stand against six steps. The frames read before stay, the steps keep their
        // default order, and the title after the bad chunk remains empty.
        Load(l, Ani({Anih(3, 6, 1, 1), Fram(3), ChunkBytes({"seq ", U32s({0, 1, 2, 0, 1})}),
                     ListBytes("LIST", "INFO", {ChunkBytes({"INAM", Text("late")})})}));
        EXPECT_EQ(l.GetCount(), 3);
        EXPECT_EQ(l.Sequence, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
        EXPECT_EQ(l.Title, "");
    }
    // An INFO list with a chunk of another kind ends the reading before the images.
    {
        TAniList l;
        Load(l, Ani({ListBytes("LIST", "INFO", {ChunkBytes({"INAM", Text("t")}), ChunkBytes({"ISFT", Text("x")})}),
                     Anih(2, 2, 1, 1), Fram(2)}));
        EXPECT_EQ(l.Title, "t");
        EXPECT_EQ(l.GetCount(), 0);
        EXPECT_TRUE(l.Sequence.empty());
    }
    // After the header: no images, and so no steps.
    {
        TAniList l;
        Load(l, Ani({Anih(2, 2, 1, 1), ListBytes("LIST", "INFO", {ChunkBytes({"ISFT", Text("x")})}), Fram(2)}));
        EXPECT_EQ(l.GetCount(), 0);
        EXPECT_TRUE(l.Sequence.empty());
        EXPECT_TRUE(l.Rates.empty());
    }
    // No header: every image once, and each step its rate (missing rates 0).
    {
        TAniList l;
        // One rate is given for three steps: step 0 takes 4 and the others 0, unlike the writer,
        // which fills missing rates with the first one.
        Load(l, ListBytes("RIFF", "ACON", {ChunkBytes({"rate", U32s({4})}), Fram(3)}));
        EXPECT_EQ(l.GetCount(), 3);
        EXPECT_EQ(l.Sequence, (std::vector<int32_t>{0, 1, 2}));
        EXPECT_EQ(l.Rates, (std::vector<int32_t>{4, 0, 0}));
    }
    // A header of another size: its first 36 bytes, the rest skipped.
    {
        // Ten fields, 40 bytes: the rate 4 and flags 1 keep their places at bytes 28 and 32, and
        // the tenth must be skipped for the frame list after it to be found.
        Bytes longHeader = U32s({40, 2, 2, 0, 0, 0, 0, 4, 1, 0xDEADBEEF});
        TAniList l;
        Load(l, Ani({ChunkBytes({"anih", longHeader}), Fram(2)}));
        EXPECT_EQ(l.GetCount(), 2);
        EXPECT_EQ(l.Rates, (std::vector<int32_t>{4, 4}));
    }
}

TEST(AniRead, DamagedFilesAreRefused)
{
    // Wraps a title in Depth INFO lists. The RIFF form that Ani adds is one level more, so nest(3)
    // gives four levels in the file.
    auto nest = [](int Depth) {
        Bytes inner = ChunkBytes({"INAM", Text("x")});
        for (int i = 0; i < Depth; ++i)
            inner = ListBytes("LIST", "INFO", {inner});
        return inner;
    };
    Bytes seqPastEnd = Ani({Anih(2, 2, 1, 3)});
    // A seq header whose size bytes read 0x10000000 in little-endian order, with just two bytes of
    // data behind it.
    for (uint8_t c : std::initializer_list<uint8_t>{'s', 'e', 'q', ' ', 0, 0, 0, 0x10, 0, 0})
        seqPastEnd.push_back(c);
    // The form's size is brought up to the ten added bytes, so that the sequence's own size is the
    // one false value in the file.
    PokeU32LE(&seqPastEnd[4], uint32_t(seqPastEnd.size() - 8));
    Bytes cut = Ani({Anih(2, 2, 1, 1), Fram(2)});
    cut.resize(cut.size() - 30);
    struct Case {
        const char* Name;
        Bytes File;
    };
    for (const Case& c : {
             // Flags 2 lack the icon bit. A frame count or step count of 0 is refused, as is a
             // header below 36 bytes. Step 7 points past the two images, 0xFFFFFFFF becomes -1 in
             // the int32_t sequence, and 0x7FFFFFFF steps are far more than the file has bytes
             // for.
             Case{"flags without images", Ani({Anih(2, 2, 1, 2), Fram(2)})},
             Case{"no frames", Ani({Anih(0, 2, 1, 1), Fram(2)})},
             Case{"no steps", Ani({Anih(2, 0, 1, 1), Fram(2)})},
             Case{"short header", Ani({ChunkBytes({"anih", U32s({20, 2, 2, 0, 0})}), Fram(2)})},
             Case{"step of a missing image", Ani({Anih(2, 2, 1, 3), ChunkBytes({"seq ", U32s({0, 7})}), Fram(2)})},
             Case{"negative step", Ani({Anih(2, 2, 1, 3), ChunkBytes({"seq ", U32s({0xFFFFFFFF, 0})}), Fram(2)})},
             Case{"sequence past the end", seqPastEnd},
             Case{"more steps than bytes", Ani({Anih(2, 0x7FFFFFFF, 1, 1)})},
             Case{"lists five deep", Ani({nest(5), Anih(2, 2, 1, 1), Fram(2)})},
             Case{"cut in a frame", cut},
             Case{"damaged frame", Ani({Anih(1, 1, 1, 1), ListBytes("LIST", "fram", {ChunkBytes({"icon", Text("xy")})})})},
         }) {
        TAniList l;
        EXPECT_THROW(Load(l, c.File), Exception) << c.Name;
        // A refusal leaves no frames behind, not even when a good one came first, as in the file
        // cut in its second frame.
        EXPECT_EQ(l.GetCount(), 0) << c.Name;
    }
    // Four levels of lists are read.
    TAniList l;
    Load(l, Ani({nest(3), Anih(2, 2, 1, 1), Fram(2)}));
    EXPECT_EQ(l.Title, "x");
    EXPECT_EQ(l.GetCount(), 2);
}

TEST(AniRead, MaskSettingOfTheFrames)
{
    // A 24-bit frame with a masked pixel: the preferred colour, or alpha with "IcoTrans" 1.
    TDIBSurface s;
    s.SetSize(2, 1, 24);
    s.FillRect(TRect{0, 0, 2, 1}, 0x333333);
    TMemoryStream m;
    SaveIconToStream(s, m, true, 0x333333, nullptr, false, nullptr);
    const Bytes icon(m.Memory(), m.Memory() + m.Size());
    const Bytes file = Ani({Anih(1, 1, 1, 1), ListBytes("LIST", "fram", {ChunkBytes({"icon", icon})})});
    // IcoTransColor and IcoTrans are globals that affect the loading, so their values are kept
    // here and put back at the end for the other tests.
    const int32_t oldColor = IcoTransColor;
    const uint8_t oldTrans = IcoTrans;
    IcoTransColor = 0x00FF00;
    IcoTrans = 0;
    TAniList a;
    Load(a, file);
    EXPECT_EQ(a.GetItem(0)->TransparentColor, 0x00FF00);
    EXPECT_EQ(a.GetItem(0)->Image->GetPixel(0, 0), 0x00FF00u);
    IcoTrans = 1;
    TAniList b;
    Load(b, file);
    EXPECT_EQ(b.GetItem(0)->TransparentColor, NoPixelValue);
    ASSERT_TRUE(b.GetItem(0)->Image->HasAlphaPlane());
    EXPECT_EQ(b.GetItem(0)->Image->GetAlphaPlane()->GetPixel(0, 0), 0u);
    IcoTransColor = oldColor;
    IcoTrans = oldTrans;
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

// The chunks of a written file in order (lists opened), as ID and data.
std::vector<Chunk> WalkChunks(const Bytes& B, size_t From, size_t To)
{
    // From and To are offsets into B. Sizes are used as they stand, so the file has to be well
    // formed; a remainder below 8 bytes cannot hold a chunk header and ends the walk.
    std::vector<Chunk> out;
    size_t p = From;
    while (p + 8 <= To) {
        const std::string id(B.begin() + long(p), B.begin() + long(p) + 4);
        const uint32_t size = PeekU32LE(&B[p + 4]);
        if (id == "RIFF" || id == "LIST") {
            out.push_back({id + ":" + std::string(B.begin() + long(p) + 8, B.begin() + long(p) + 12), {}});
            // Children begin after ID, size and type, 12 bytes in, but end at p + 8 + size,
            // because the size counts the type.
            const std::vector<Chunk> inner = WalkChunks(B, p + 12, p + 8 + size);
            out.insert(out.end(), inner.begin(), inner.end());
        } else {
            out.push_back({id, Bytes(B.begin() + long(p) + 8, B.begin() + long(p) + 8 + size)});
        }
        p += 8 + size + (size & 1);
    }
    return out;
}

std::vector<std::string> Ids(const std::vector<Chunk>& C)
{
    std::vector<std::string> ids;
    for (const Chunk& c : C)
        ids.push_back(c.Id);
    return ids;
}

Bytes Save(const TAniList& L)
{
    TMemoryStream m;
    L.SaveToStream(m);
    return Bytes(m.Memory(), m.Memory() + m.Size());
}

}  // namespace

TEST(AniWrite, ChunksAndTheirFramesAsCursors)
{
    TAniList l;
    Load(l, Ani({Anih(3, 3, 6, 1), Fram(3)}));
    l.Title = "abcd";
    l.Sequence = {2, 0, 1, 0};
    l.Rates = {6, 6, 12, 6};
    l.GetItem(1)->Image->CreateAlphaPlane();
    l.GetItem(1)->Image->GetAlphaPlane()->FillRect(TRect{0, 0, 5, 3}, 200);
    // Frame 1 alone is to be saved with 32 bits, which the icotool check below sees as its bit
    // depth.
    l.GetItem(1)->Alpha32 = true;
    const Bytes b = Save(l);
    EXPECT_EQ(PeekU32LE(&b[4]), b.size() - 8);
    const std::vector<Chunk> chunks = WalkChunks(b, 0, b.size());
    EXPECT_EQ(Ids(chunks), (std::vector<std::string>{"RIFF:ACON", "LIST:INFO", "INAM", "anih", "rate", "seq ",
                                                     "LIST:fram", "icon", "icon", "icon"}));
    // The text's closing zero makes five bytes, and one more zero makes the length even; both
    // count in the chunk's size.
    EXPECT_EQ(chunks[2].Data, Text(std::string("abcd\0\0", 6)));
    // The step count 4 comes from Sequence, while three frames are stored, and flags 3 announce
    // the seq chunk.
    EXPECT_EQ(chunks[3].Data, U32s({36, 3, 4, 0, 0, 0, 0, 6, 3}));
    EXPECT_EQ(chunks[4].Data, U32s({6, 6, 12, 6}));
    EXPECT_EQ(chunks[5].Data, U32s({2, 0, 1, 0}));

    TAniList back;
    Load(back, b);
    EXPECT_EQ(back.Sequence, l.Sequence);
    EXPECT_EQ(back.Rates, l.Rates);
    EXPECT_EQ(back.Title, "abcd");
    EXPECT_TRUE(back.GetItem(1)->Alpha32);

    if (!HaveCommands({"icotool"}))
        GTEST_SKIP() << "icotool missing";
    TempDir dir("ani");
    for (int i = 0; i < 3; ++i) {
        const std::string cur = dir.File("f" + std::to_string(i) + ".cur");
        // Entries 7 to 9 are the icons in the list checked above; the data of each is a whole
        // cursor file, so it can go to disk unchanged.
        WriteBytes(cur, chunks[7 + size_t(i)].Data);
        EXPECT_EQ(Shell("icotool -l " + Quote(cur)),
                  "--cursor --index=1 --width=" + std::to_string(4 + i) + " --height=3 --bit-depth=" +
                      (i == 1 ? "32" : "24") + " --palette-size=0 --hotspot-x=" + std::to_string(i) +
                      " --hotspot-y=" + std::to_string(2 * i));
    }
}

TEST(AniWrite, PlainOrderWritesNoSequenceOrRates)
{
    TAniList l;
    Load(l, Ani({Anih(3, 3, 6, 1), Fram(3)}));
    std::vector<Chunk> chunks = WalkChunks(Save(l), 0, Save(l).size());
    EXPECT_EQ(Ids(chunks), (std::vector<std::string>{"RIFF:ACON", "anih", "LIST:fram", "icon", "icon", "icon"}));
    // Byte 32 of the header holds the flags: without a seq chunk the value is 1, not 3.
    EXPECT_EQ(PeekU32LE(&chunks[1].Data[32]), 1u);
    // Another order of the same length is a sequence all the same.
    l.Sequence = {2, 1, 0};
    chunks = WalkChunks(Save(l), 0, Save(l).size());
    EXPECT_EQ(Ids(chunks), (std::vector<std::string>{"RIFF:ACON", "anih", "seq ", "LIST:fram", "icon", "icon", "icon"}));
    TAniList back;
    const Bytes b = Save(l);
    Load(back, b);
    EXPECT_EQ(back.Sequence, (std::vector<int32_t>{2, 1, 0}));
    // Rates for fewer steps than there are: the missing steps take the first rate.
    l.Rates = {3, 9};
    // Step 2 has no rate of its own and is written with Rates[0], so 3, 9 comes back as 3, 9, 3.
    const Bytes r = Save(l);
    Load(back, r);
    EXPECT_EQ(back.Rates, (std::vector<int32_t>{3, 9, 3}));
    EXPECT_EQ(back.GetCount(), 3);
}
