// GIF block tree: files made by giflib and gifsicle read with their tables, frames and
// extensions, written back unchanged in content, the tolerances and refusals of the block
// reader, colour-table operations, and the rastertool gif commands.
#include <cstring>

#include "formats/gifimage_private.h"
#include "tests/formats/gif_fixtures.h"

using namespace kv;
using namespace gifkit;

namespace {

// Base of the tests that need giflib's tools and gifsicle. A skip in SetUp also keeps the test
// body from running, so the bodies may use the tools without asking again.
class GifFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveGifTools())
            GTEST_SKIP() << "giflib-tools and gifsicle are needed";
    }
    // googletest builds a new fixture object for each test, so the tests do not see each other's
    // files.
    kvtest::TempDir Dir{"gifblocks"};

    // gifsicle run over In with Options into a new file of the folder.
    Bytes Gifsicle(const std::string& Options, const std::string& In)
    {
        // The output name is the same on each call, so the next call overwrites it. The bytes are
        // returned for that reason, and callers that need a file write their own.
        const std::string out = Dir.File("sicle.gif");
        int st = -1;
        RunCommand("gifsicle " + Options + " " + Quote(In) + " > " + Quote(out) + " 2>/dev/null", &st);
        // An ASSERT is not possible in a function that returns a value. After a failure the bytes
        // of whatever was written are still returned.
        EXPECT_EQ(st, 0) << Options;
        return ReadFileBytes(out);
    }
};

// Joins the rows from top to bottom into one array, the order in which the reference frames keep
// their pixels, so the two can be compared directly. A frame of height 0 gives an empty array
// without a call to Row.
std::vector<uint8_t> FrameIndices(TGIFSubImage& F)
{
    std::vector<uint8_t> px;
    for (int y = 0; y < F.GetHeight(); ++y)
        px.insert(px.end(), F.Row(y), F.Row(y) + F.GetWidth());
    return px;
}

// Returns the first extension of the wanted type in file order, or null. The frame keeps
// ownership, so the pointer is good only as long as the image holds the extension.
template <class T>
T* FindExtension(TGIFSubImage& F)
{
    for (int i = 0; i < F.Extensions.GetCount(); ++i)
        if (auto* e = dynamic_cast<T*>(F.Extensions.GetExtension(i)))
            return e;
    return nullptr;
}

// Everything a file holds, in a form two reads can be compared by.
std::string Describe(TGIFImage& Img)
{
    std::string s = Format("screen %d %d bg %d aspect %d global", Img.GetWidth(), Img.GetHeight(),
                           Img.Header.BackgroundIndex(), Img.Header.Screen[6]);
    auto table = [&](TGIFColorMap& M) {
        for (int i = 0; i < M.GetCount(); ++i)
            s += Format(" %02x%02x%02x", M.Entry(i).Red, M.Entry(i).Green, M.Entry(i).Blue);
    };
    table(Img.GlobalTable());
    for (int i = 0; i < Img.Images.GetCount(); ++i) {
        TGIFSubImage& f = *Img.Images.GetImage(i);
        s += Format("\nframe %d %d %d %d interlace %d local", f.GetLeft(), f.GetTop(), f.GetWidth(), f.GetHeight(),
                    f.InterlaceFlag());
        table(f.ColorMap);
        for (int e = 0; e < f.Extensions.GetCount(); ++e) {
            TGIFExtension* x = f.Extensions.GetExtension(e);
            s += Format(" ext %02x", x->Label());
            // An extension of another kind leaves only its label in the text. When a new extension
            // type gets fields of its own, they have to be added here, or a loss in the round trip
            // goes unnoticed.
            if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(x))
                s += Format("(%d %d %d %d)", g->DelayTime(), g->DisposalMethod(), g->TransparentFlag(),
                            g->TransparentIndex());
            if (auto* c = dynamic_cast<TGIFCommentExtension*>(x))
                for (auto& l : c->Text)
                    s += "[" + l + "]";
            if (auto* t = dynamic_cast<TGIFTextExtension*>(x)) {
                for (uint8_t b : t->Block)
                    s += Format(".%d", b);
                for (auto& l : t->Text)
                    s += "[" + l + "]";
            }
            if (auto* l = dynamic_cast<TGIFAppExtNSLoop*>(x))
                s += Format("(loop %d buffer %u)", l->Loops, l->BufferSize);
            // Ident is 11 bytes without a closing zero, so the length is passed explicitly.
            if (auto* u = dynamic_cast<TGIFUnknownAppExtension*>(x)) {
                s += "(" + std::string(reinterpret_cast<const char*>(u->Ident.data()), 11);
                for (auto& b : u->Blocks)
                    s += "|" + std::string(b.Data.begin(), b.Data.end());
                s += ")";
            }
        }
        // Frames that carry only extensions have no pixel data, and their text ends without a
        // pixels entry.
        if (!f.HasNoPixels()) {
            // The hash wraps at 32 bits, and its order dependence catches swapped pixels. Zero
            // indices leave it at 0 however many there are, but the frame's size is part of the
            // text already.
            uint32_t h = 0;
            for (uint8_t v : f.Data)
                h = h * 31 + v;
            s += Format(" pixels %08x", h);
        }
    }
    return s;
}

TEST_F(GifFiles, GiflibFilesWithEveryTableSizeLocalTablesAndControls)
{
    // These are code sizes at both ends and in between. With 1 bit the table has two colours,
    // while LZW data in a GIF still starts from a code size of 2.
    for (const int bits : {1, 2, 4, 8}) {
        SCOPED_TRACE(bits);
        const int colors = 1 << bits;
        // The first frame uses the global table, disposal 2, delay 25 and transparent index 1. The
        // second is interlaced, has a local table of 4 colours and no transparency, and its delay
        // of 300 needs both bytes of the field (44 + 1 * 256).
        const TRefFrame a = RefFrame(0, 0, 9, 7, colors, 1, false, 0, 2, 25, 1);
        const TRefFrame b = RefFrame(3, 2, 5, 4, colors, 2, true, 4, 1, 300, -1);
        const std::string file = Dir.File("t.gif");
        ASSERT_TRUE(BuildReference(Dir, RefScript(12, 8, colors, {a, b}, "netscape loop 0\n\n"), file));
        TGIFImage img;
        LoadInto(img, ReadFileBytes(file));
        EXPECT_EQ(img.GetWidth(), 12);
        EXPECT_EQ(img.GetHeight(), 8);
        ASSERT_EQ(img.GlobalTable().GetCount(), std::max(colors, 2));
        // The script's entry i is (37 i, 91 i + 5, 255 - i), which for i = 1 gives 37, 96 and 254.
        EXPECT_EQ(img.GlobalTable().EntryColor(1), MakeGIFColor(37, 96, 254));
        ASSERT_EQ(img.Images.GetCount(), 2);
        TGIFSubImage& f0 = *img.Images.GetImage(0);
        TGIFSubImage& f1 = *img.Images.GetImage(1);
        EXPECT_EQ(FrameIndices(f0), a.Pixels);
        EXPECT_EQ(FrameIndices(f1), b.Pixels);
        EXPECT_EQ(f1.ColorMap.GetCount(), 4);
        // The addresses are compared, not the colours: a frame with its own table must use that
        // very object, and one without must use the image's global table.
        EXPECT_EQ(&f1.EffectiveTable(), &f1.ColorMap);
        EXPECT_EQ(&f0.EffectiveTable(), &img.GlobalTable());
        EXPECT_EQ(f1.FrameRect(), (TRect{3, 2, 8, 6}));
        ASSERT_NE(f0.GetGraphicControl(), nullptr);
        EXPECT_TRUE(f0.IsTransparent());
        EXPECT_EQ(f0.GetGraphicControl()->TransparentIndex(), 1);
        EXPECT_EQ(f0.GetGraphicControl()->DisposalMethod(), 2);
        EXPECT_EQ(f0.GetGraphicControl()->DelayTime(), 25);
        EXPECT_FALSE(f1.IsTransparent());
        EXPECT_EQ(f1.GetGraphicControl()->DelayTime(), 300);
        // The loop block stands before the first image in the script, and the reader attaches
        // extensions to the image that comes after them.
        ASSERT_NE(FindExtension<TGIFAppExtNSLoop>(f0), nullptr);
        EXPECT_EQ(FindExtension<TGIFAppExtNSLoop>(f0)->Loops, 0);

        // Written back: giflib reads the same indices; we read the same tree.
        const Bytes ours = SaveBytes(img);
        WriteFileBytes(Dir.File("ours.gif"), ours);
        // giflib decodes our file here, so an error that our reader and writer have in common
        // cannot hide. The comparison of the two descriptions below covers what the indices leave
        // out.
        const auto ref = ReferenceIndices(Dir.File("ours.gif"));
        ASSERT_EQ(ref.size(), 2u);
        EXPECT_EQ(ref[0], a.Pixels);
        EXPECT_EQ(ref[1], b.Pixels);
        TGIFImage again;
        LoadInto(again, ours);
        EXPECT_EQ(Describe(again), Describe(img));
    }
}

TEST_F(GifFiles, ExtensionsFromGifsicle)
{
    TRefFrame f;
    f.Width = 6;
    f.Height = 3;
    f.Pixels = NoisePixels(6, 3, 4, 9);
    const std::string base = Dir.File("base.gif");
    ASSERT_TRUE(BuildReference(Dir, RefScript(6, 3, 4, {f}), base));

    // Loop counts 0, 1 and 65535.
    for (const int loops : {0, 1, 65535}) {
        SCOPED_TRACE(loops);
        const Bytes data = Gifsicle(loops == 0 ? "--loopcount=forever" : "--loopcount=" + std::to_string(loops), base);
        TGIFImage img;
        LoadInto(img, data);
        auto* loop = FindExtension<TGIFAppExtNSLoop>(*img.Images.GetImage(0));
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->Loops, loops);
        // The identifier is the first 8 of the 11 bytes; the other three are the authentication
        // code, 2.0 in this case.
        EXPECT_EQ(loop->Identifier(), "NETSCAPE");
        const Bytes ours = SaveBytes(img);
        WriteFileBytes(Dir.File("loop.gif"), ours);
        const std::string info = RunCommand("gifsicle --info " + Quote(Dir.File("loop.gif")));
        EXPECT_NE(info.find(loops == 0 ? "loop forever" : "loop count " + std::to_string(loops)), std::string::npos)
            << info;
    }

    // A comment of 300 characters comes in sub-blocks of 255 and 45 bytes: two lines.
    {
        const std::string text(300, 'c');
        const Bytes data = Gifsicle("--comment " + Quote(text), base);
        TGIFImage img;
        LoadInto(img, data);
        auto* c = FindExtension<TGIFCommentExtension>(*img.Images.GetImage(0));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Text, (std::vector<std::string>{std::string(255, 'c'), std::string(45, 'c')}));
        WriteFileBytes(Dir.File("c.gif"), SaveBytes(img));
        const std::string back = RunCommand("gifsicle --info " + Quote(Dir.File("c.gif")));
        // gifsicle puts the sub-blocks together again, so the whole text is found although our
        // tree holds it as two lines.
        EXPECT_NE(back.find(text), std::string::npos);
    }

    // An application extension of its own is kept with its sub-blocks.
    {
        WriteFileBytes(Dir.File("appdata"), Bytes{'x', 'y', 'z'});
        // The name has the full 11 bytes, 8 for the identifier and 3 for the code. The data file
        // written here is used again by the unknown label below.
        const Bytes data = Gifsicle("--app-extension 'XMP DataXMP' " + Quote(Dir.File("appdata")), base);
        TGIFImage img;
        LoadInto(img, data);
        auto* u = FindExtension<TGIFUnknownAppExtension>(*img.Images.GetImage(0));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(u->Ident.data()), 11), "XMP DataXMP");
        ASSERT_EQ(u->Blocks.size(), 1u);
        TGIFImage again;
        LoadInto(again, SaveBytes(img));
        EXPECT_EQ(Describe(again), Describe(img));
    }

    // An extension label nothing knows stops the read.
    {
        const Bytes data = Gifsicle("--extension 0x7f " + Quote(Dir.File("appdata")), base);
        TGIFImage img;
        EXPECT_EQ(ErrorOf([&] { LoadInto(img, data); }), "Unknown extension type");
    }
}

TEST_F(GifFiles, OptimisedAnimationDisplaysTheSameAfterOurCopy)
{
    // ImageMagick makes three frames; gifsicle cuts them into transparent sub-rectangles on a
    // shared table. Our copy must play the same frames in ImageMagick, for both encoders.
    if (!kvtest::HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick is needed";
    const std::string made = Dir.File("made.gif"), opt = Dir.File("opt.gif");
    int st = -1;
    RunCommand("convert -size 40x30 -delay 5 xc:white -fill red -draw 'rectangle 5,5 15,15' "
               "\\( -size 40x30 xc:white -fill blue -draw 'circle 20,15 25,20' \\) "
               "\\( -size 40x30 gradient:yellow-navy \\) -loop 0 " + Quote(made) + " 2>/dev/null", &st);
    ASSERT_EQ(st, 0);
    const Bytes optimised = Gifsicle("-O3 --colors 64", made);
    WriteFileBytes(opt, optimised);
    auto frames = [](const std::string& File) {
        // The frames are reduced to one checksum over all their coalesced pixels, so any
        // difference in size, number or colour shows.
        return RunCommand("convert " + Quote(File) + " -coalesce rgba:- 2>/dev/null | md5sum");
    };
    // If convert failed, both sides would be the checksum of no data and the comparison below
    // would pass without having tested anything.
    ASSERT_EQ(frames(opt).rfind("d41d8cd98f00b204e9800998ecf8427e", 0), std::string::npos);  // not empty
    for (const int compression : {0, 1}) {
        TGIFImage img;
        LoadInto(img, optimised);
        ASSERT_EQ(img.Images.GetCount(), 3);
        // Confirms that gifsicle did use transparency in the second frame; without it the copy
        // would not exercise that part.
        EXPECT_TRUE(img.Images.GetImage(1)->IsTransparent());
        // The setting applies to writing, so it has to be made between loading and SaveBytes.
        img.Compression = uint8_t(compression);
        WriteFileBytes(Dir.File("copy.gif"), SaveBytes(img));
        EXPECT_EQ(frames(Dir.File("copy.gif")), frames(opt)) << compression;
    }
}

// A followed by B. Sized first and copied, because GCC 12's optimiser reports an insert at the
// end of a vector made from a brace list as out of bounds.
Bytes Joined(const Bytes& A, const Bytes& B)
{
    Bytes r(A.size() + B.size());
    std::copy(A.begin(), A.end(), r.begin());
    std::copy(B.begin(), B.end(), r.begin() + std::ptrdiff_t(A.size()));
    return r;
}

// A minimal file: 4 x 2 screen, 2-entry global table; Body goes between header and trailer.
Bytes SmallFile(const Bytes& Body, const char* Version = "89a")
{
    // The 13 header bytes are the signature, the width 4 and height 2 with the low byte first, and
    // the flags 0x80: a global table is present and its size field 0 means 2 entries. Background
    // and aspect are 0. Black and white follow, so the body starts at byte 19.
    Bytes f{'G', 'I', 'F', uint8_t(Version[0]), uint8_t(Version[1]), uint8_t(Version[2]), 4, 0, 2, 0, 0x80, 0, 0,
            0, 0, 0, 255, 255, 255};
    return Joined(Joined(f, Body), {';'});
}

// A 4 x 2 image of all zeros (code size 2: clear, 0, 6, 7, 0, end).
Bytes Image42(uint16_t W = 4, uint16_t H = 2)
{
    // The descriptor places the image at 0, 0. Its last byte is 0: no local table and no
    // interlacing.
    Bytes b{',', 0, 0, 0, 0, uint8_t(W), uint8_t(W >> 8), uint8_t(H), uint8_t(H >> 8), 0};
    // Code size 2 makes 4 the clear code, 5 the end code and 6 the first free entry. Codes 6, 7
    // and 8 are each used as they are being defined and stand for runs of 2, 3 and 4 zeros. Once 7
    // is taken the codes grow to 4 bits. Larger frames get these same few bytes, so a tiny file
    // can declare many pixels.
    Bytes data = PackCodes(2, {{4, 3}, {0, 3}, {6, 3}, {7, 3}, {8, 4}, {5, 4}});
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Join(std::initializer_list<Bytes> Parts)
{
    Bytes out;
    for (const Bytes& p : Parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Introducer, comment label, a sub-block of length 3 with its text, and the closing zero.
const Bytes Comment3{'!', 0xFE, 3, 'o', 'n', 'e', 0};
// The flags 0x09 are binary 0000 1001: bits 2 to 4 hold the disposal, 2, and bit 0 says that a
// transparent index is given. The delay is two bytes with the low one first.
const Bytes Gce{'!', 0xF9, 4, 0x09, 10, 0, 1, 0};  // disposal 2, transparent index 1, delay 10

TEST(GifBlocks, TolerancesOfTheBlockReader)
{
    struct Case {
        const char* Name;
        Bytes File;
        std::string Expected;  // Describe of what is read
        std::vector<std::string> Warnings;
    };
    const std::string table = "screen 4 2 bg 0 aspect 0 global 000000 ffffff";
    const std::string image = "\nframe 0 0 4 2 interlace 0 local pixels ";
    const std::string px = "00000000";  // the hash of eight zero indices
    // Four bytes stand in front of the signature, and the reader is expected to find it behind
    // them without a warning.
    Bytes prefixed{1, 2, 3, 4};
    const Bytes plain = SmallFile(Image42());
    prefixed.insert(prefixed.end(), plain.begin(), plain.end());
    Bytes trailing = plain;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k', 0, 1});
    // Some oddities pass silently and others with a warning. Extensions that are not followed
    // directly by an image are kept on a frame of their own with size 0. A descriptor with width 0
    // takes the size of the screen, 4 x 2. After an unknown block, reading ends with two warnings
    // and keeps the image before it.
    std::vector<Case> cases = {
        {"87a", SmallFile(Image42(), "87a"), table + image + px, {}},
        {"4-byte prefix", prefixed, table + image + px, {}},
        {"trailing garbage", trailing, table + image + px, {}},
        {"zero bytes between blocks", SmallFile(Join({Image42(), {0, 0, 0}, Image42()})),
         table + image + px + image + px, {}},
        {"zero between extensions and image", SmallFile(Join({Comment3, {0}, Image42()})),
         table + "\nframe 0 0 0 0 interlace 0 local ext fe[one]" + image + px,
         {"Invalid extension introducer"}},
        {"extensions after the last image", SmallFile(Join({Image42(), Comment3})),
         table + image + px + "\nframe 0 0 0 0 interlace 0 local ext fe[one]", {}},
        {"zero-sized descriptor", SmallFile(Image42(0, 2)), table + image + px, {"Image exceeds Logical Screen size"}},
        {"unknown block", SmallFile(Join({Image42(), {'x'}})), table + image + px,
         {"Unknown GIF block type", "Invalid Image trailer"}},
        {"no trailer", [&] {
             Bytes f = plain;
             f.pop_back();
             return f;
         }(),
         table + image + px, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> warnings;
        TGIFImage img;
        LoadInto(img, c.File, &warnings);
        EXPECT_EQ(Describe(img), c.Expected);
        // The list must match exactly, so a warning too many fails as much as a missing one.
        EXPECT_EQ(warnings, c.Warnings);
    }
}

TEST(GifBlocks, GraphicControlIsReadAsSixBytes)
{
    // The block size byte says 12: still 6 bytes are read, and they are written back as read.
    Bytes gce12 = Gce;
    gce12[2] = 12;
    TGIFImage img;
    LoadInto(img, SmallFile(Join({gce12, Image42()})));
    TGIFGraphicControlExtension* g = img.Images.GetImage(0)->GetGraphicControl();
    ASSERT_NE(g, nullptr);
    // Block keeps the size byte as its first element, and that is how the wrong 12 survives. The
    // remaining five bytes are the flags, the delay in two bytes, the index and the terminator.
    EXPECT_EQ(g->Block[0], 12);
    EXPECT_EQ(g->DelayTime(), 10);
    EXPECT_EQ(g->DisposalMethod(), 2);
    EXPECT_TRUE(img.Images.GetImage(0)->IsTransparent());
    EXPECT_EQ(g->TransparentIndex(), 1);
    const Bytes out = SaveBytes(img);
    EXPECT_NE(std::search(out.begin(), out.end(), gce12.begin(), gce12.end()), out.end());
}

TEST(GifBlocks, WrittenForm)
{
    // Read as 87a with extensions after the image: written as 89a, in place.
    TGIFImage img;
    LoadInto(img, SmallFile(Join({Image42(), Comment3}), "87a"));
    const Bytes out = SaveBytes(img);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF89a");
    // The last 8 bytes are the 7 of the comment and the trailer, which shows that the comment was
    // not moved in front of the image.
    const Bytes tail(out.end() - 8, out.end());
    EXPECT_EQ(tail, Join({Comment3, {';'}}));

    // A global table of 5 colours: 8 triples, the last three zero; size field 2, bit 7 set.
    TGIFImage five;
    five.Header.SetWidth(1);
    five.Header.SetHeight(1);
    for (int i = 0; i < 5; ++i)
        five.GlobalTable().AppendColor(MakeGIFColor(10, 20, uint8_t(30 + i)));
    Bytes f = SaveBytes(five);
    // The mask keeps bit 7 and the size field in bits 0 to 2. A field of 2 stands for 2 to the
    // power 3, or 8 entries, the smallest table that holds 5 colours.
    EXPECT_EQ(f[10] & 0x87, 0x82);
    EXPECT_EQ(f.size(), 13u + 24u + 1u);
    // The fifth colour starts 4 * 3 = 12 bytes into the table. The nine bytes from 15 to 23 are
    // the padding.
    EXPECT_EQ(Bytes(f.begin() + 13 + 12, f.begin() + 13 + 15), (Bytes{10, 20, 34}));
    EXPECT_EQ(Bytes(f.begin() + 13 + 15, f.begin() + 13 + 24), Bytes(9, 0));
    // An empty global table writes none and clears bit 7.
    five.GlobalTable().Reset();
    f = SaveBytes(five);
    EXPECT_EQ(f[10] & 0x80, 0);
    EXPECT_EQ(f.size(), 14u);

    // Comments: an empty line writes nothing; a 300-character line is cut at 255.
    TGIFImage c;
    c.Header.SetWidth(1);
    c.Header.SetHeight(1);
    auto frame = std::make_unique<TGIFSubImage>(&c);
    // The extensions keep the frame's address. Moving the unique_ptr into the image later does not
    // move the frame itself, so that address remains good.
    auto comment = std::make_unique<TGIFCommentExtension>(frame.get());
    comment->Text = {"ab", "", "cde"};
    frame->Extensions.Append(std::move(comment));
    auto longer = std::make_unique<TGIFCommentExtension>(frame.get());
    longer->Text = {std::string(300, 'z')};
    frame->Extensions.Append(std::move(longer));
    c.AppendFrame(std::move(frame));
    f = SaveBytes(c);
    // No table was given, so the first extension begins directly after the 13 header bytes. The
    // sequence ends with 255, the length of the first piece of the long line.
    const Bytes first{'!', 0xFE, 2, 'a', 'b', 3, 'c', 'd', 'e', 0, '!', 0xFE, 255};
    EXPECT_EQ(Bytes(f.begin() + 13, f.begin() + 13 + long(first.size())), first);
    // After the 255 characters comes the length of the next sub-block, 300 - 255 = 45: the rest of
    // the line is written there and not dropped.
    EXPECT_EQ(f[13 + first.size() + 255], 45);
    TGIFImage back;
    LoadInto(back, f);
    // The empty line is gone after reading back. It could not be stored, because a sub-block of
    // length 0 ends the extension.
    EXPECT_EQ(FindExtension<TGIFCommentExtension>(*back.Images.GetImage(0))->Text,
              (std::vector<std::string>{"ab", "cde"}));
}

// Size is written as given and not taken from the length of Ident, so that the tests can build
// blocks whose size byte is not 11.
Bytes AppExt(uint8_t Size, const std::string& Ident, const Bytes& SubBlocks)
{
    return Joined(Joined({'!', 0xFF, Size}, Bytes(Ident.begin(), Ident.end())), SubBlocks);
}

TEST(GifBlocks, ApplicationExtensions)
{
    // "ANIMEXTS1.0" is a loop extension and goes out as "NETSCAPE2.0".
    {
        TGIFImage img;
        // The sub-block 3, 1, 7, 0 has the id 1 and the loop count 7. In 5, 2, 16, 0, 0, 0 the id
        // is 2, followed by the buffer size in four bytes, low byte first.
        LoadInto(img, SmallFile(Join({AppExt(11, "ANIMEXTS1.0", {3, 1, 7, 0, 5, 2, 0x10, 0, 0, 0, 0}), Image42()})));
        auto* loop = FindExtension<TGIFAppExtNSLoop>(*img.Images.GetImage(0));
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->Loops, 7);
        EXPECT_EQ(loop->BufferSize, 16u);
        const Bytes out = SaveBytes(img);
        const Bytes expect = AppExt(11, "NETSCAPE2.0", {3, 1, 7, 0, 5, 2, 0x10, 0, 0, 0, 0});
        EXPECT_NE(std::search(out.begin(), out.end(), expect.begin(), expect.end()), out.end());
    }
    // Block size 10: ten identifier bytes and the next byte, written back with size 11.
    {
        TGIFImage img;
        // The byte 2 after the ten letters serves twice. It becomes the eleventh identifier byte,
        // and it is still read as the length of the sub-block that holds x and y. The file written
        // back therefore contains it two times.
        LoadInto(img, SmallFile(Join({AppExt(10, "ABCDEFGHIJ", {2, 'x', 'y', 0}), Image42()})));
        auto* u = FindExtension<TGIFUnknownAppExtension>(*img.Images.GetImage(0));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(u->Ident.data()), 11), std::string("ABCDEFGHIJ\x02"));
        ASSERT_EQ(u->Blocks.size(), 1u);
        const Bytes out = SaveBytes(img);
        const Bytes expect = AppExt(11, std::string("ABCDEFGHIJ\x02"), {2, 'x', 'y', 0});
        EXPECT_NE(std::search(out.begin(), out.end(), expect.begin(), expect.end()), out.end());
    }
    // Block size 12: the surplus byte is skipped; the identifier still names the kind, so a
    // loop extension read this way is written back (with size 11) as one and reads back.
    {
        TGIFImage img;
        LoadInto(img, SmallFile(Join({AppExt(12, "NETSCAPE2.0!", {3, 1, 9, 0, 0}), Image42()})));
        auto* loop = FindExtension<TGIFAppExtNSLoop>(*img.Images.GetImage(0));
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->Loops, 9);
        TGIFImage again;
        LoadInto(again, SaveBytes(img));
        EXPECT_EQ(Describe(again), Describe(img));

        TGIFImage other;
        // With a size of 13, two surplus bytes are skipped before the sub-blocks start. Reading
        // them as a length would lose the data 7, 8.
        LoadInto(other, SmallFile(Join({AppExt(13, "XMP DataXMP!!", {2, 7, 8, 0}), Image42()})));
        auto* u = FindExtension<TGIFUnknownAppExtension>(*other.Images.GetImage(0));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(u->Ident.data()), 11), "XMP DataXMP");
        ASSERT_EQ(u->Blocks.size(), 1u);
        EXPECT_EQ(u->Blocks[0].Data, (Bytes{7, 8}));
    }
    // The crafted loop extension of block size 12 whose sub-block is too short is refused
    // on the first reading already, as it would be once written back.
    {
        TGIFImage img;
        const Bytes file = SmallFile(Join({AppExt(12, "NETSCAPE2.0!", {1, 2, 0}), Image42()}));
        EXPECT_EQ(ErrorOf([&] { LoadInto(img, file); }), "Invalid GIF data");
    }
    struct Bad {
        Bytes Ext;
        const char* Error;
    };
    // A size of 9 is refused, unlike the 10 to 13 above. Inside a loop extension the lengths are
    // fixed: the loop count has to come in a sub-block of 3 bytes and the buffer size in one of 5,
    // so the lengths 2 and 4 are invalid data.
    for (const Bad& b : std::vector<Bad>{
             {AppExt(9, "NETSCAPE2", {0}), "Unsupported Application Extension block size"},
             {AppExt(11, "NETSCAPE2.0", {2, 1, 0, 0}), "Invalid GIF data"},
             {AppExt(11, "NETSCAPE2.0", {4, 2, 1, 0, 0, 0}), "Invalid GIF data"},
             {AppExt(11, "NETSCAPE2.0", {3, 1}), "Premature end of data"},
         }) {
        TGIFImage img;
        Bytes file = SmallFile(b.Ext);
        if (b.Ext.size() > 16)
            file.pop_back();  // the cut one ends the file
        EXPECT_EQ(ErrorOf([&] { LoadInto(img, file); }), b.Error);
    }
}

TEST(GifBlocks, PlainTextExtensionRoundTrip)
{
    // The 12 bytes after the size are the grid's left 1, top 2, width 40 and height 8 in two bytes
    // each, then the cell size 8 x 8 and the two colour indices. The text follows in one sub-block
    // of 5.
    const Bytes text{'!', 0x01, 12, 1, 0, 2, 0, 40, 0, 8, 0, 8, 8, 1, 0, 5, 'h', 'e', 'l', 'l', 'o', 0};
    TGIFImage img;
    LoadInto(img, SmallFile(Join({text, Image42()})));
    auto* t = FindExtension<TGIFTextExtension>(*img.Images.GetImage(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Text, std::vector<std::string>{"hello"});
    // Block counts from the size byte, so left is at 1, top at 3 and the width at 5.
    EXPECT_EQ(t->Block[5], 40);
    const Bytes out = SaveBytes(img);
    EXPECT_NE(std::search(out.begin(), out.end(), text.begin(), text.end()), out.end());
}

TEST(GifBlocks, DamagedFilesAreRefused)
{
    struct Case {
        const char* Name;
        Bytes File;
        const char* Error;
    };
    Bytes shortTable = SmallFile({});
    // Byte 10 holds the flags. A size field of 7 announces 768 bytes of colours, but only 7 bytes
    // are left, the trailer included.
    shortTable[10] = 0x87;  // announces 256 entries, holds 2
    Bytes badSig = SmallFile(Image42());
    badSig[0] = 'X';
    Bytes huge = SmallFile(Image42(32768, 1));
    // Both sides are below the limit of 32767, so it is the product of 400,000,000 pixels that has
    // to be refused.
    Bytes big = SmallFile(Image42(20000, 20000));
    // The table of cases keeps a pointer into this string, so the string has to be a variable that
    // lives as long as the table.
    const std::string bigError = Format("Image too large: 20000 x 20000 pixels (at most %lld)",
                                        (long long)MaxReaderPixels);
    // SmallFile adds its trailer also to the cut bodies. The reader takes that byte as data and
    // must still run out before the block is complete.
    const std::vector<Case> cases = {
        {"empty", {}, "Invalid GIF signature"},
        {"signature", badSig, "Invalid GIF signature"},
        {"cut header", Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0}, "Premature end of data"},
        {"short global table", shortTable, "Premature end of data"},
        {"cut descriptor", SmallFile({',', 0, 0, 0}), "Premature end of data"},
        {"local table cut", SmallFile({',', 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 1, 2}), "Premature end of data"},
        {"cut comment", SmallFile({'!', 0xFE, 9, 'a'}), "Premature end of data"},
        {"cut plain text", SmallFile({'!', 0x01, 12, 0, 0}), "Premature end of data"},
        {"side above 32767", huge, "Image dimensions too large"},
        {"pixels above the budget", big, bigError.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage img;
        TBytesStream s(c.File.data(), int64_t(c.File.size()));
        std::string err;
        // The exception is caught here and not through ErrorOf, because the stream is looked at
        // afterwards: a failed read has to put it back at the start.
        try {
            img.LoadFromStream(s);
        } catch (const GIFException& e) {
            err = e.what();
        }
        EXPECT_EQ(err, c.Error);
        EXPECT_EQ(s.GetPosition(), 0);  // put back where reading began
    }
    // A failing read keeps the frames read before it.
    {
        TGIFImage img;
        const Bytes file = SmallFile(Join({Image42(), {'!', 0x7F, 0}}));
        EXPECT_EQ(ErrorOf([&] { LoadInto(img, file); }), "Unknown extension type");
        EXPECT_EQ(img.Images.GetCount(), 1);
    }
    // At most 65535 frames.
    {
        const Bytes one = Image42(1, 1);
        Bytes frames;
        // One image more than allowed: the last one raises the error, and the 65535 before it are
        // kept.
        for (int i = 0; i < 65536; ++i)
            frames.insert(frames.end(), one.begin(), one.end());
        TGIFImage img;
        EXPECT_EQ(ErrorOf([&] { LoadInto(img, SmallFile(frames)); }), "Too many frames");
        EXPECT_EQ(img.Images.GetCount(), 65535);
    }
    // The bytes of all frames share one budget.
    const Bytes many = Join({Image42(1024, 1024), Image42(1, 1)});
    TGIFImage img;
    // A frame costs one byte per pixel plus its object. The two frames need 1,048,576 + 1 bytes
    // and two objects, so this budget is one byte short and the next one fits exactly.
    img.ByteBudget = 1024 * 1024 + 2 * int64_t(sizeof(TGIFSubImage));
    EXPECT_EQ(ErrorOf([&] { LoadInto(img, SmallFile(many)); }), "Image too large");
    TGIFImage fits;
    fits.ByteBudget = img.ByteBudget + 1;
    EXPECT_EQ(ErrorOf([&] { LoadInto(fits, SmallFile(many)); }), "");
    EXPECT_EQ(fits.Images.GetCount(), 2);
}

TEST(GifBlocks, AnAnimationBeyondTwoTo28PixelsLoads)
{
    // 260 frames of 1024 x 1024: more pixels than one image may declare, far less than a
    // native document holds.
    const Bytes one = Image42(1024, 1024);
    Bytes frames;
    for (int i = 0; i < 260; ++i)
        frames.insert(frames.end(), one.begin(), one.end());
    TGIFImage img;
    // 260 * 1,048,576 makes 272,629,760 pixels, more than the 268,435,456 of the name. The pixel
    // limit of the reader must therefore apply to one image at a time and not to their sum.
    EXPECT_EQ(ErrorOf([&] { LoadInto(img, SmallFile(frames)); }), "");
    EXPECT_EQ(img.Images.GetCount(), 260);
}

TEST(GifBlocks, EveryCutOfAFileLoadsOrFails)
{
    // A file with every kind of block, cut at each length: reading either fails with a
    // GIF error or keeps what it read; it never reads past the data.
    const Bytes text{'!', 0x01, 12, 1, 0, 2, 0, 40, 0, 8, 0, 8, 8, 1, 0, 2, 'h', 'i', 0};
    const Bytes file = SmallFile(Join({Gce, Comment3, AppExt(11, "NETSCAPE2.0", {3, 1, 0, 0, 0}), text, Image42(),
                                       AppExt(11, "XMP DataXMP", {1, 'q', 0}), Image42()}));
    // Both ends are included: no bytes at all, and the complete file.
    for (size_t n = 0; n <= file.size(); ++n) {
        const Bytes cut(file.begin(), file.begin() + long(n));
        std::vector<uint8_t> heap(cut);  // exact-size buffer, so ASan sees any over-read
        TGIFImage img;
        TBytesStream s(heap.data(), int64_t(heap.size()));
        // Only GIF errors are accepted. An exception of another type leaves the test body and
        // fails it.
        try {
            img.LoadFromStream(s);
        } catch (const GIFException&) {
        }
    }
    TGIFImage whole;
    LoadInto(whole, file);
    EXPECT_EQ(whole.Images.GetCount(), 2);
}

TEST(GifColorMaps, TableOperations)
{
    TGIFImage img;
    TGIFColorMap& m = img.GlobalTable();
    for (const TGIFColor c : {0x000001u, 0x000002u, 0x0000FFu, 0x000004u, 0x000005u, 0x000006u, 0x000007u, 0x0000FFu})
        m.AppendColor(c);
    // The colour is in the table twice, at 2 and at 7. Without the sorted flag the last one is
    // found, with the flag the first.
    EXPECT_EQ(m.FindColor(0x0000FF), 7);
    // This sets the flag alone; the entries stay where they are.
    m.SetSorted(true);
    EXPECT_EQ(m.FindColor(0x0000FF), 2);
    EXPECT_EQ(m.FindColor(0x123456), -1);
    m.AppendColor(0x0000AA);
    EXPECT_FALSE(m.GetSorted());  // every change clears the flag

    // Capacity: 16 up to 16 requests, then multiples of 32, at most 256.
    TGIFImage cap;
    TGIFColorMap& c = cap.GlobalTable();
    EXPECT_EQ(c.GetCapacity(), 0);
    c.Reserve(3);
    EXPECT_EQ(c.GetCapacity(), 16);
    c.Reserve(17);
    EXPECT_EQ(c.GetCapacity(), 32);
    // 200 is rounded up to 7 * 32 = 224. The smaller request that follows changes nothing, so the
    // capacity does not shrink.
    c.Reserve(200);
    EXPECT_EQ(c.GetCapacity(), 224);
    c.Reserve(100);
    EXPECT_EQ(c.GetCapacity(), 224);
    for (int i = 0; i < 256; ++i)
        c.AppendColor(TGIFColor(i));
    EXPECT_EQ(c.GetCapacity(), 256);
    EXPECT_EQ(ErrorOf([&] { c.AppendColor(1); }), "Color table overflow");
    EXPECT_EQ(ErrorOf([&] { c.RemoveEntry(256); }), "Invalid color index");
    // The entries behind the removed one move down, so 1 is now the colour of entry 0. The check
    // of the fallback below depends on that value.
    c.RemoveEntry(0);
    EXPECT_EQ(c.GetCount(), 255);
    EXPECT_EQ(c.EntryColor(0), 1u);

    std::vector<std::string> warnings;
    cap.OnWarning = [&](int, const std::string& T) { warnings.push_back(T); };
    EXPECT_EQ(c.EntryColor(300), 1u);  // entry 0, with a warning
    EXPECT_EQ(warnings, std::vector<std::string>{"Invalid color index"});
    c.Reset();
    // With no entries there is no entry 0 to fall back on, so this is an error where the call
    // above gave a warning.
    EXPECT_EQ(ErrorOf([&] { c.EntryColor(0); }), "Color table is empty");
    EXPECT_EQ(c.BitsNeeded(), 0);

    // BitsNeeded / BitsForColorCount.
    const std::vector<std::pair<int, int>> bits = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3},
                                                   {128, 7}, {129, 8}, {256, 8}};
    for (auto [count, n] : bits)
        EXPECT_EQ(BitsForColorCount(count), n) << count;
}

TEST(GifColorMaps, SortByUsage)
{
    // Makes an image of a single row, as wide as the pixel list, with the colours 0x10, 0x20 and
    // so on. From a colour one can then tell which index it had before sorting.
    auto makeImage = [](TGIFImage& Img, const std::vector<uint8_t>& Px, int Entries) {
        Img.Header.SetWidth(int(Px.size()));
        Img.Header.SetHeight(1);
        for (int i = 0; i < Entries; ++i)
            Img.GlobalTable().AppendColor(TGIFColor(0x10 * (i + 1)));
        auto f = std::make_unique<TGIFSubImage>(&Img);
        f->Place(0, 0, int(Px.size()), 1);
        f->Data = Px;
        Img.AppendFrame(std::move(f));
    };
    // Usage already in descending order: nothing changes, unused entries stay.
    {
        TGIFImage img;
        // The entries are used 3, 2, 1, 0 and 0 times, which is in order already. The call still
        // returns true and sets the flag.
        makeImage(img, {0, 0, 0, 1, 1, 2}, 5);
        EXPECT_TRUE(img.GlobalTable().SortByUsage());
        EXPECT_EQ(img.GlobalTable().GetCount(), 5);
        EXPECT_TRUE(img.GlobalTable().GetSorted());
        EXPECT_EQ(img.Images.GetImage(0)->Data, (std::vector<uint8_t>{0, 0, 0, 1, 1, 2}));
    }
    // Order changes: pixels and the transparent index are remapped, unused entries dropped.
    {
        TGIFImage img;
        // Index 3 is used four times, 1 three times and 0 once; 2 and 4 are unused. The new order
        // is 3, 1, 0, with the colours 0x40, 0x20 and 0x10, so pixel 3 becomes 0 and pixel 0
        // becomes 2.
        makeImage(img, {3, 3, 3, 1, 1, 3, 1, 0}, 5);
        // The list takes ownership in the next line. The plain pointer stays usable for as long as
        // the extension is in it.
        auto* g = new TGIFGraphicControlExtension(img.Images.GetImage(0));
        img.Images.GetImage(0)->Extensions.Append(std::unique_ptr<TGIFExtension>(g));
        g->SetTransparentFlag(true);
        g->SetTransparentIndex(1);
        EXPECT_TRUE(img.GlobalTable().SortByUsage());
        EXPECT_EQ(img.GlobalTable().GetCount(), 3);
        EXPECT_EQ(img.GlobalTable().EntryColor(0), 0x40u);
        EXPECT_EQ(img.GlobalTable().EntryColor(1), 0x20u);
        EXPECT_EQ(img.GlobalTable().EntryColor(2), 0x10u);
        EXPECT_EQ(img.Images.GetImage(0)->Data, (std::vector<uint8_t>{0, 0, 0, 1, 1, 0, 1, 2}));
        // Index 1 is the second most used and so maps to itself, which is why the transparent
        // index has the same number as before.
        EXPECT_EQ(g->TransparentIndex(), 1);
        EXPECT_TRUE(img.GlobalTable().GetSorted());
    }
    // Fewer than two entries: nothing to sort.
    TGIFImage one;
    makeImage(one, {0}, 1);
    EXPECT_FALSE(one.GlobalTable().SortByUsage());
}

TEST(GifFrames, FrameOperations)
{
    std::vector<std::string> warnings;
    TGIFImage img;
    img.OnWarning = [&](int, const std::string& T) { warnings.push_back(T); };
    img.Header.SetWidth(10);
    img.Header.SetHeight(10);
    auto f = std::make_unique<TGIFSubImage>(&img);
    EXPECT_TRUE(f->HasNoPixels());
    EXPECT_EQ(ErrorOf([&] { f->Row(0); }), "Image is empty");
    f->Place(2, 3, 4, 5);
    EXPECT_EQ(f->FrameRect(), (TRect{2, 3, 6, 8}));
    EXPECT_EQ(f->DescriptorField(3), 4);
    EXPECT_EQ(f->DescriptorField(9), 0);
    // With a size of 4 x 5, the rows are 0 to 4 and the columns 0 to 3. Both calls ask for the
    // first one outside.
    EXPECT_EQ(ErrorOf([&] { f->Row(5); }), "Invalid pixel coordinates");
    EXPECT_EQ(ErrorOf([&] { f->IndexAt(4, 0); }), "Invalid pixel coordinates");
    // Row gives a pointer to the frame's own pixels, so the write is seen by IndexAt, which takes
    // x before y.
    f->Row(4)[3] = 9;
    EXPECT_EQ(f->IndexAt(3, 4), 9);
    EXPECT_TRUE(warnings.empty());
    // A frame beyond the screen makes it grow and moves to 0, 0.
    f->SetDescriptorField(3, 12);
    EXPECT_EQ(img.GetWidth(), 12);
    EXPECT_EQ(img.GetHeight(), 10);
    EXPECT_EQ(f->FrameRect(), (TRect{0, 0, 12, 5}));
    EXPECT_EQ(warnings, std::vector<std::string>{"Image exceeds Logical Screen size"});
    // The frame is moved into the image in the next line and f is empty after that, so its address
    // is kept here.
    TGIFSubImage* frame = f.get();
    img.AppendFrame(std::move(f));
    // The frame is 12 wide and 5 high, so neither 11 nor 4 is accepted. The size stays as it was
    // after the refusal.
    EXPECT_EQ(ErrorOf([&] { img.SetWidth(11); }), "Image width too small for contained frames");
    EXPECT_EQ(img.GetWidth(), 12);
    EXPECT_EQ(ErrorOf([&] { img.SetHeight(4); }), "Image height too small for contained frames");

    // Graphic control: the first one is the frame's; delays clamp; disposal keeps 3 bits.
    auto* g = new TGIFGraphicControlExtension(frame);
    frame->Extensions.Append(std::unique_ptr<TGIFExtension>(g));
    EXPECT_EQ(frame->GetGraphicControl(), g);
    g->SetDelayTime(70000);
    EXPECT_EQ(g->DelayTime(), 65535);
    // 9 is binary 1001, and the three low bits leave 1.
    g->SetDisposalMethod(9);
    EXPECT_EQ(g->DisposalMethod(), 1);
    g->SetTransparentFlag(true);
    EXPECT_TRUE(frame->IsTransparent());
    // Two entries make 5 an index outside the table. The index is then set to 0 with a warning and
    // not refused with an error.
    frame->ColorMap.AppendColor(0);
    frame->ColorMap.AppendColor(1);
    warnings.clear();
    g->SetTransparentIndex(5);
    EXPECT_EQ(g->TransparentIndex(), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"Invalid color index"});
    // This destroys the extension, so g may not be used from here on. The frame must also forget
    // it: GetGraphicControl has to return null and not the old address.
    frame->Extensions.FreeAt(0);
    EXPECT_FALSE(frame->IsTransparent());
    EXPECT_EQ(frame->GetGraphicControl(), nullptr);
}

// ---------------------------------------------------------------------------
// rastertool.

TEST_F(GifFiles, RastertoolInfoIndicesAndCopy)
{
    const TRefFrame a = RefFrame(0, 0, 7, 5, 16, 4, false, 0, 3, 40, 6);
    // The arguments left out give delay 0, disposal 0 and no transparent index, as the expected
    // report for frame 1 shows.
    const TRefFrame b = RefFrame(1, 2, 3, 2, 16, 5, true, 8);
    const std::string file = Dir.File("r.gif");
    ASSERT_TRUE(BuildReference(Dir, RefScript(9, 6, 16, {a, b}, "netscape loop 65535\n\n"), file));
    const std::string tool = KORVELLE_RASTERTOOL;
    EXPECT_EQ(kvtest::Shell(tool + " gif info " + Quote(file)),
              "screen 9 6 global 16 loop 65535\n"
              "frame 0 0 0 7 5 local 0 interlace 0 delay 40 disposal 3 transparent 6\n"
              "frame 1 1 2 3 2 local 8 interlace 1 delay 0 disposal 0 transparent -1");

    // Frame 1's indices with its local table.
    const std::string bmp = Dir.File("f1.bmp");
    ASSERT_EQ(kvtest::Shell(tool + " gif indices " + Quote(file) + " 1 " + Quote(bmp)), "");
    TDIB d;
    d.LoadFromFile(bmp);
    ASSERT_EQ(d.BitCount, 8);
    // The bitmap's rows are asked for from the top, as the reference pixels are stored: y 1, x 0
    // is pixel 3. A mistake in undoing the interlacing would show here as swapped rows.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(d.GetScanLineReadOnly(y)[x], b.Pixels[size_t(y * 3 + x)]);
    // Entry i of the script's tables is (37 i, 91 i + 5, 255 - i).
    EXPECT_EQ(d.ColorTable[3], (TRGBQuad{252, 22, 111, 0}));

    const std::string copy = Dir.File("copy.gif");
    ASSERT_EQ(kvtest::Shell(tool + " gif copy " + Quote(file) + " " + Quote(copy)), "");
    // giflib compares the pixels of the copy with those of the original, and the tool's own report
    // then compares tables, controls and the loop count.
    EXPECT_EQ(ReferenceIndices(copy), ReferenceIndices(file));
    EXPECT_EQ(kvtest::Shell(tool + " gif info " + Quote(copy)), kvtest::Shell(tool + " gif info " + Quote(file)));
    // The signature is valid, but only one of the seven screen bytes follows it. The tool has to
    // report the reader's message behind its own name.
    WriteFileBytes(Dir.File("bad.gif"), Bytes{'G', 'I', 'F', '8', '9', 'a', 1});
    EXPECT_EQ(kvtest::Shell(tool + " gif info " + Quote(Dir.File("bad.gif")) + " 2>&1"),
              "failed: rastertool gif: Premature end of data");
}

}  // namespace
