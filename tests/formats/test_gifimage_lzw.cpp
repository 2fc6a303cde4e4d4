// GIF image data: files made by giflib decode to giflib's indices at every code size and in
// interlaced order; our LZW and run-length output decodes to the same indices in giflib; the
// code stream keeps the format's clear, width and sub-block rules; damaged data are refused
// or read as far as they go.
#include "tests/formats/gif_fixtures.h"
#include "formats/gifimage_private.h"

using namespace kv;
using namespace gifkit;

namespace {

class GifData : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveGifTools())
            GTEST_SKIP() << "giflib-tools and gifsicle are needed";
    }
    kvtest::TempDir Dir{"giflzw"};
};

std::vector<uint8_t> FrameIndices(TGIFSubImage& F)
{
    std::vector<uint8_t> px;
    for (int y = 0; y < F.GetHeight(); ++y)
        px.insert(px.end(), F.Row(y), F.Row(y) + F.GetWidth());
    return px;
}

TEST_F(GifData, ReferenceFilesDecodeAtEveryCodeSize)
{
    for (int bits = 1; bits <= 8; ++bits)
        for (const bool flat : {false, true}) {
            SCOPED_TRACE("bits " + std::to_string(bits) + (flat ? " flat" : " noise"));
            const int colors = 1 << bits;
            // Large enough for the string table to fill and clear several times.
            TRefFrame f;
            f.Width = 173;
            f.Height = 131;
            f.Pixels = flat ? FlatPixels(173, 131, colors, 7u + uint32_t(bits)) : NoisePixels(173, 131, colors, uint32_t(bits));
            const std::string file = Dir.File("ref.gif");
            ASSERT_TRUE(BuildReference(Dir, RefScript(173, 131, colors, {f}), file));
            const Bytes data = ReadFileBytes(file);
            // giflib writes a 1-bit table with the smallest code size the format allows.
            EXPECT_EQ(SplitImageData(data, FirstImageDataOffset(data)).MinCodeSize, std::max(bits, 2));
            TGIFImage img;
            LoadInto(img, data);
            ASSERT_EQ(img.Images.GetCount(), 1);
            EXPECT_EQ(FrameIndices(*img.Images.GetImage(0)), f.Pixels);
        }
}

TEST_F(GifData, InterlacedRowsForHeightsOneToNine)
{
    // The row order of the four passes, written out for each height.
    const std::vector<std::vector<int>> order = {
        {0},
        {0, 1},
        {0, 2, 1},
        {0, 2, 1, 3},
        {0, 4, 2, 1, 3},
        {0, 4, 2, 1, 3, 5},
        {0, 4, 2, 6, 1, 3, 5},
        {0, 4, 2, 6, 1, 3, 5, 7},
        {0, 8, 4, 2, 6, 1, 3, 5, 7},
    };
    for (int h = 1; h <= 9; ++h) {
        SCOPED_TRACE("height " + std::to_string(h));
        EXPECT_EQ(GIFRowOrder(h, true), order[size_t(h - 1)]);
        TRefFrame f;
        f.Width = 3;
        f.Height = h;
        f.Interlaced = true;
        f.Pixels = NoisePixels(3, h, 16, uint32_t(h));
        ASSERT_TRUE(BuildReference(Dir, RefScript(3, h, 16, {f}), Dir.File("i.gif")));
        TGIFImage img;
        LoadInto(img, ReadFileBytes(Dir.File("i.gif")));
        EXPECT_TRUE(img.Images.GetImage(0)->InterlaceFlag());
        EXPECT_EQ(FrameIndices(*img.Images.GetImage(0)), f.Pixels);

        // Our interlaced output reads back in giflib with the same rows.
        TGIFImage out;
        out.Header.SetWidth(3);
        out.Header.SetHeight(h);
        out.AppendFrame(MakeFrame(out, 3, h, 16, f.Pixels, true));
        WriteFileBytes(Dir.File("o.gif"), SaveBytes(out));
        const auto ref = ReferenceIndices(Dir.File("o.gif"));
        ASSERT_EQ(ref.size(), 1u);
        EXPECT_EQ(ref[0], f.Pixels);
    }
}

TEST_F(GifData, EncodersAtEveryCodeSizeReadBackInGiflib)
{
    for (const int compression : {0, 1})
        for (int bits = 1; bits <= 8; ++bits)
            for (const bool flat : {false, true}) {
                SCOPED_TRACE((compression ? "rle bits " : "lzw bits ") + std::to_string(bits) + (flat ? " flat" : ""));
                const int colors = 1 << bits;
                const int w = 173, h = 131;
                const auto px = flat ? FlatPixels(w, h, colors, uint32_t(bits)) : NoisePixels(w, h, colors, uint32_t(bits));
                TGIFImage img;
                img.Compression = uint8_t(compression);
                img.Header.SetWidth(w);
                img.Header.SetHeight(h);
                img.AppendFrame(MakeFrame(img, w, h, colors, px));
                const Bytes data = SaveBytes(img);
                const TImageData field = SplitImageData(data, FirstImageDataOffset(data));
                // A 2-colour table still codes with the format's smallest code size.
                EXPECT_EQ(field.MinCodeSize, std::max(bits, 2));
                WriteFileBytes(Dir.File("enc.gif"), data);
                const auto ref = ReferenceIndices(Dir.File("enc.gif"));
                ASSERT_EQ(ref.size(), 1u);
                EXPECT_EQ(ref[0], px);
                TGIFImage back;
                LoadInto(back, data);
                EXPECT_EQ(FrameIndices(*back.Images.GetImage(0)), px);
            }
}

TEST_F(GifData, LzwOutputIsGiflibsByteForByte)
{
    // giflib's encoder is the same greedy LZW: the same indices give the same data field, at
    // every code size, for noise (many clears) and flat content (long strings), interlaced too.
    struct TCase {
        int Bits, W, H;
        bool Flat, Interlaced;
    };
    const TCase cases[] = {{1, 173, 131, false, false}, {2, 64, 64, true, false}, {3, 300, 200, false, true},
                           {4, 97, 3, true, false},    {5, 256, 256, false, false}, {6, 1, 1, false, false},
                           {7, 333, 77, true, true},   {8, 512, 512, false, false}, {8, 640, 480, true, false},
                           {8, 5, 9, false, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Bits) + " bits " + std::to_string(c.W) + "x" + std::to_string(c.H) +
                     (c.Flat ? " flat" : " noise") + (c.Interlaced ? " interlaced" : ""));
        const int colors = 1 << c.Bits;
        TRefFrame f;
        f.Width = c.W;
        f.Height = c.H;
        f.Interlaced = c.Interlaced;
        f.LocalColors = colors;
        f.Pixels = c.Flat ? FlatPixels(c.W, c.H, colors, 11) : NoisePixels(c.W, c.H, colors, 12);
        ASSERT_TRUE(BuildReference(Dir, RefScript(c.W, c.H, 0, {f}), Dir.File("ref.gif")));
        const Bytes ref = ReadFileBytes(Dir.File("ref.gif"));
        TGIFImage img;
        img.Header.SetWidth(c.W);
        img.Header.SetHeight(c.H);
        img.AppendFrame(MakeFrame(img, c.W, c.H, colors, f.Pixels, c.Interlaced));
        const Bytes ours = SaveBytes(img);
        const TImageData want = SplitImageData(ref, FirstImageDataOffset(ref));
        const TImageData got = SplitImageData(ours, FirstImageDataOffset(ours));
        EXPECT_EQ(got.MinCodeSize, want.MinCodeSize);
        EXPECT_EQ(got.BlockLengths, want.BlockLengths);
        EXPECT_TRUE(got.Payload == want.Payload);
    }
}

TEST_F(GifData, RunLengthOutputOfLongRunsReadsBack)
{
    // Runs of every length up to past the table's size, in several colours, at code sizes 2 and 8.
    for (const int colors : {4, 256}) {
        SCOPED_TRACE(colors);
        std::vector<uint8_t> px;
        std::mt19937 rng(5);
        int len = 1;
        while (px.size() < 300000) {
            px.insert(px.end(), size_t(len), uint8_t(rng() % uint32_t(colors)));
            len = len < 9000 ? len * 2 + int(rng() % 5) : 1;
        }
        const int w = 600, h = int(px.size() / 600);
        px.resize(size_t(w * h));
        TGIFImage img;
        img.Compression = 1;
        img.Header.SetWidth(w);
        img.Header.SetHeight(h);
        img.AppendFrame(MakeFrame(img, w, h, colors, px));
        WriteFileBytes(Dir.File("rle.gif"), SaveBytes(img));
        const auto ref = ReferenceIndices(Dir.File("rle.gif"));
        ASSERT_EQ(ref.size(), 1u);
        EXPECT_EQ(ref[0], px);
    }
}

TEST(GifCodes, ClearAfterTheLastFreeCodeAndFullSubBlocks)
{
    // Noise fills the string table: after the first clear, 4095 - first free codes are
    // stored (one per code but the last), and the code that would need code 4095 is
    // followed by a clear.
    for (const int bits : {2, 5, 8}) {
        SCOPED_TRACE(bits);
        const auto px = NoisePixels(256, 256, 1 << bits, 3);
        TGIFImage img;
        img.Header.SetWidth(256);
        img.Header.SetHeight(256);
        img.AppendFrame(MakeFrame(img, 256, 256, 1 << bits, px));
        const Bytes data = SaveBytes(img);
        const TImageData field = SplitImageData(data, FirstImageDataOffset(data));
        const int clear = 1 << bits, firstFree = clear + 2;
        const std::vector<int> codes = ReadCodes(field);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), clear);
        EXPECT_EQ(codes.back(), clear + 1);
        std::vector<size_t> clears;
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == clear)
                clears.push_back(i);
        ASSERT_GE(clears.size(), 2u);
        for (size_t c = 1; c < clears.size(); ++c)
            EXPECT_EQ(clears[c] - clears[c - 1] - 1, size_t(4095 - firstFree + 1));
        // Every sub-block but the last is full.
        ASSERT_GE(field.BlockLengths.size(), 2u);
        for (size_t i = 0; i + 1 < field.BlockLengths.size(); ++i)
            ASSERT_EQ(field.BlockLengths[i], 255);
        EXPECT_GT(field.BlockLengths.back(), 0);
    }
}

TEST(GifCodes, SmallFramesAndTheirCodes)
{
    // A 2 x 2 interlaced frame returns its 4 pixels.
    {
        TGIFImage img;
        img.Header.SetWidth(2);
        img.Header.SetHeight(2);
        img.AppendFrame(MakeFrame(img, 2, 2, 4, {0, 1, 2, 3}, true));
        TGIFImage back;
        LoadInto(back, SaveBytes(img));
        EXPECT_EQ(FrameIndices(*back.Images.GetImage(0)), (std::vector<uint8_t>{0, 1, 2, 3}));
    }
    // A 2-colour local table: code size 2, clear 4, end 5.
    {
        TGIFImage img;
        img.Header.SetWidth(3);
        img.Header.SetHeight(1);
        img.AppendFrame(MakeFrame(img, 3, 1, 2, {1, 0, 1}));
        const Bytes data = SaveBytes(img);
        const TImageData field = SplitImageData(data, FirstImageDataOffset(data));
        EXPECT_EQ(field.MinCodeSize, 2);
        EXPECT_EQ(ReadCodes(field), (std::vector<int>{4, 1, 0, 1, 5}));
    }
    // One colour compresses to far fewer codes than pixels and reads back, with either
    // encoder (run lengths 1, 2, 3 ... cost about the square root of twice the pixels).
    for (const int compression : {0, 1}) {
        SCOPED_TRACE(compression);
        const std::vector<uint8_t> px(100 * 100, 3);
        TGIFImage img;
        img.Compression = uint8_t(compression);
        img.Header.SetWidth(100);
        img.Header.SetHeight(100);
        img.AppendFrame(MakeFrame(img, 100, 100, 4, px));
        const Bytes data = SaveBytes(img);
        EXPECT_LT(ReadCodes(SplitImageData(data, FirstImageDataOffset(data))).size(), 200u);
        TGIFImage back;
        LoadInto(back, data);
        EXPECT_EQ(FrameIndices(*back.Images.GetImage(0)), px);
    }
    // A pixel beyond the local table.
    {
        TGIFImage img;
        img.Header.SetWidth(2);
        img.Header.SetHeight(1);
        img.AppendFrame(MakeFrame(img, 2, 1, 4, {1, 5}));
        EXPECT_EQ(ErrorOf([&] { SaveBytes(img); }), "Color not in color table");
    }
}

TEST(GifCodes, HashTableProbesStayBounded)
{
    // Once every slot is taken, storing fails and a missing key is reported without a free
    // slot instead of probing for ever; every stored key is still found, keys whose hashes
    // collide and the largest key included.
    THashTable t;
    std::vector<uint32_t> stored;
    int refused = 0;
    for (uint32_t key = 0; key < (1u << 20) && refused == 0; key += 7) {
        if (t.Store(key, int(stored.size() % 4096)))
            stored.push_back(key);
        else
            ++refused;
    }
    EXPECT_EQ(stored.size(), size_t(THashTable::Size));
    EXPECT_EQ(refused, 1);
    int slot = 0;
    EXPECT_EQ(t.Lookup(0xFFFFE, slot), -1);
    EXPECT_EQ(slot, -1);
    for (size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ(t.Find(stored[i]), int(i % 4096));
    EXPECT_FALSE(t.Store(stored[5], 1));  // a key is kept once
    t.Reset();
    EXPECT_EQ(t.Find(stored[0]), -1);
    EXPECT_TRUE(t.Store(0xFFFFE, 4094));
    EXPECT_EQ(t.Find(0xFFFFE), 4094);
}

// Codes of code size 2 (clear 4, end 5) packed at 3 bits.
Bytes Codes3(std::initializer_list<int> Codes)
{
    std::vector<std::pair<int, int>> cw;
    for (int c : Codes)
        cw.push_back({c, 3});
    return PackCodes(2, cw);
}

TEST(GifDamagedData, DecoderRefusalsAndTolerance)
{
    struct Case {
        const char* Name;
        int Width;
        Bytes Field;
        std::string Error;            // "" when the file loads
        std::vector<uint8_t> Pixels;  // Width x 1 frame when it loads
        std::vector<std::string> Warnings;
    };
    // Codes 1, 2, 0 at 3 bits fill entries 6 and 7; code 3 then comes at 4 bits: 16 bits.
    const Bytes fourPixels = PackCodes(2, {{4, 3}, {1, 3}, {2, 3}, {0, 3}, {3, 4}});
    std::vector<Case> cases = {
        {"code size 0", 4, {0, 1, 0, 0}, "Invalid LZW code size", {}, {}},
        {"code size 12", 4, {12, 1, 0, 0}, "Invalid LZW code size", {}, {}},
        {"first code after clear is no literal", 4, Codes3({4, 6, 5}), "Invalid LZW code after clear code", {}, {}},
        {"consecutive clears", 4, Codes3({4, 4, 4, 1, 2, 4, 3, 0, 5}), "", {1, 2, 3, 0}, {}},
        {"end code before the last pixel", 4, Codes3({4, 1, 2, 5}), "", {1, 2, 0, 0}, {}},
        {"data end without end code", 4, fourPixels, "", {1, 2, 0, 3}, {"Decoder bit buffer under-run"}},
        {"data end before the last pixel", 5, fourPixels, "", {1, 2, 0, 3, 0}, {"Decoder bit buffer under-run"}},
        {"no data at all", 4, {2, 0}, "", {0, 0, 0, 0}, {"Decoder bit buffer under-run"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> warnings;
        TGIFImage img;
        const Bytes file = FileWithData(c.Width, 1, 2, c.Field);
        const std::string err = ErrorOf([&] { LoadInto(img, file, &warnings); });
        EXPECT_EQ(err, c.Error);
        if (!c.Error.empty())
            continue;
        ASSERT_EQ(img.Images.GetCount(), 1);
        EXPECT_EQ(FrameIndices(*img.Images.GetImage(0)), c.Pixels);
        EXPECT_EQ(warnings, c.Warnings);
    }

    // A self-referencing entry (code size 2: clear, 0, 7 at 3 bits; 7 again makes entry 7
    // point at itself; read at 4 bits it is walked).
    {
        const Bytes field = PackCodes(2, {{4, 3}, {0, 3}, {7, 3}, {7, 3}, {7, 4}, {5, 4}});
        TGIFImage img;
        EXPECT_EQ(ErrorOf([&] { LoadInto(img, FileWithData(16, 1, 2, field)); }), "Circular decoder table entry");
    }
    // Entries 11 and 13 pointing at each other (code size 3, 4-bit codes).
    {
        const Bytes field = PackCodes(3, {{8, 4}, {0, 4}, {13, 4}, {0, 4}, {11, 4}, {0, 4}, {11, 4}, {9, 4}});
        TGIFImage img;
        EXPECT_EQ(ErrorOf([&] { LoadInto(img, FileWithData(64, 1, 3, field)); }), "Circular decoder table entry");
    }
    // End code before the last pixel of a transparent frame: the rest keeps the transparent
    // index, and the frame after it is read.
    {
        const Bytes gce{'!', 0xF9, 4, 1, 0, 0, 2, 0};  // transparent index 2
        Bytes file = FileWithData(4, 1, 2, Codes3({4, 1, 5}), gce);
        file.pop_back();
        const Bytes second{',', 0, 0, 0, 0, 4, 0, 1, 0, 0};
        file.insert(file.end(), second.begin(), second.end());
        const Bytes field = PackCodes(2, {{4, 3}, {3, 3}, {6, 3}, {3, 3}, {5, 4}});
        file.insert(file.end(), field.begin(), field.end());
        file.push_back(';');
        TGIFImage img;
        LoadInto(img, file);
        ASSERT_EQ(img.Images.GetCount(), 2);
        EXPECT_EQ(FrameIndices(*img.Images.GetImage(0)), (std::vector<uint8_t>{1, 2, 2, 2}));
        EXPECT_EQ(FrameIndices(*img.Images.GetImage(1)), (std::vector<uint8_t>{3, 3, 3, 3}));
    }
    // A sub-block longer than the rest of the file: a warning, and the pixels that are there.
    {
        Bytes file = FileWithData(4, 1, 2, PackCodes(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}}));
        file.resize(file.size() - 2);  // terminator and trailer gone
        file[file.size() - 4] = 200;   // the sub-block's length byte
        std::vector<std::string> warnings;
        TGIFImage img;
        LoadInto(img, file, &warnings);
        ASSERT_EQ(img.Images.GetCount(), 1);
        EXPECT_EQ(FrameIndices(*img.Images.GetImage(0)), (std::vector<uint8_t>{1, 2, 3, 0}));
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Premature end of data"), warnings.end());
    }
    // Codes left over after the last pixel are passed over up to the terminator.
    {
        Bytes file = FileWithData(2, 1, 2, Codes3({4, 1, 2, 3, 3, 3, 5}));
        std::vector<std::string> warnings;
        TGIFImage img;
        LoadInto(img, file, &warnings);
        EXPECT_EQ(FrameIndices(*img.Images.GetImage(0)), (std::vector<uint8_t>{1, 2}));
        EXPECT_TRUE(warnings.empty());
    }
}

TEST(GifDamagedData, SubBlockWriterCutsAt255)
{
    for (const int n : {0, 1, 254, 255, 256, 510, 511}) {
        SCOPED_TRACE(n);
        TMemoryStream out;
        {
            TGIFWriter w(out);
            std::vector<uint8_t> bytes(size_t(n), 0xAB);
            w.Write(bytes.data(), n);
        }
        std::vector<int> lengths;
        size_t p = 0;
        const auto& b = out.Bytes();
        while (p < b.size()) {
            lengths.push_back(b[p]);
            p += size_t(b[p]) + 1;
        }
        EXPECT_EQ(p, b.size());
        std::vector<int> expected(size_t(n / 255), 255);
        if (n % 255)
            expected.push_back(n % 255);
        EXPECT_EQ(lengths, expected);
    }
    TMemoryStream s;
    TGIFWriter w(s);
    uint8_t b = 0;
    EXPECT_EQ(ErrorOf([&] { w.Read(&b, 1); }), "Invalid stream operation");
    EXPECT_EQ(ErrorOf([&] { w.Seek(0, TSeekOrigin::soBeginning); }), "Invalid stream operation");
}

}  // namespace
