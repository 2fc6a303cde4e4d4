// The native file format: round trips of documents at every depth, the header text, files of
// the older versions and of the block-table variants built byte by byte, and damaged files.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "document/rands.h"
#include "platform/classes.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "tests/raster/command_fixtures.h"
#include "tests/msgbox_recorder.h"
#include "tests/report_recorder.h"
#include "tests/save_links.h"

namespace kv {
namespace {

// ---- A byte builder of its own: little-endian fields and zlib streams ----------------------

struct TBytes {
    std::vector<uint8_t> v;
    TBytes& u8(uint8_t x)
    {
        v.push_back(x);
        return *this;
    }
    TBytes& u32(uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
        return *this;
    }
    TBytes& i32(int32_t x) { return u32(uint32_t(x)); }
    TBytes& raw(const std::string& s)
    {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    TBytes& raw(const std::vector<uint8_t>& b)
    {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    TBytes& str(const std::string& s) { return u32(uint32_t(s.size())).raw(s); }
    // A block: uint32 size and data.
    TBytes& block(const std::vector<uint8_t>& b) { return u32(uint32_t(b.size())).raw(b); }
};

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& In)
{
    uLongf n = compressBound(uLong(In.size()));
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, In.data(), uLong(In.size()), 1), Z_OK);
    out.resize(n);
    return out;
}
std::vector<uint8_t> Zlib(const std::string& S) { return Zlib(std::vector<uint8_t>(S.begin(), S.end())); }

std::vector<uint8_t> Unzlib(const uint8_t* P, size_t N)
{
    std::vector<uint8_t> out(1 << 20);
    uLongf n = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &n, P, uLong(N)), Z_OK);
    out.resize(n);
    return out;
}

class NativeFormat : public ::testing::Test {
protected:
    const int64_t SavedBudget = NativeLoadByteBudget;
    void SetUp() override
    {
        LangManager = std::make_unique<TLangManager>(std::string(KORVELLE_TEST_DATA) + "/../../resources/lang");
        LangManager->ApplyLanguage();
        FileCode = 0;
    }
    void TearDown() override
    {
        LangManager.reset();
        NativeLoadByteBudget = SavedBudget;
        NativeBlockWorkers = true;
    }

    // Loads Bytes into Doc; returns the header's frame count.
    int Load(TFrameList& Doc, const std::vector<uint8_t>& Bytes, bool FirstOnly = false)
    {
        TBytesStream s(Bytes.data(), int64_t(Bytes.size()));
        int ct = -1, cl = -1, count = -1;
        Doc.LoadFromStream(s, ct, nullptr, cl, count, FirstOnly);
        return count;
    }
    std::vector<uint8_t> Save(TFrameList& Doc)
    {
        TMemoryStream m;
        Doc.SaveToStream(m);
        return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
    }
    std::string LoadError(const std::vector<uint8_t>& Bytes)
    {
        TFrameList doc;
        try {
            Load(doc, Bytes);
        } catch (const Exception& e) {
            return e.what();
        }
        return "(loaded)";
    }

    kvtest::TRecordingBoxes boxes;
    const std::string broken = "The file is damaged.";
    const std::string latest = "This file was made by a newer version. Please use the latest version.";
};

// ---- Documents --------------------------------------------------------------------------------

// A pattern byte of a layer's pixel that differs by frame, layer, row and column.
uint8_t PatternByte(int F, int L, int Y, int X) { return uint8_t(F * 71 + L * 37 + Y * 13 + X * 5 + 1); }

void FillPattern(TDIBSurface& S, int F, int L)
{
    const size_t used = size_t((int64_t(S.Width) * S.BitCount + 7) / 8);
    for (int y = 0; y < S.Height; ++y) {
        uint8_t* row = S.GetScanLine(y);
        for (size_t x = 0; x < used; ++x)
            row[x] = PatternByte(F, L, y, int(x));
    }
}

std::unique_ptr<TFrameList> MakeDocument(int W, int H, int Bpp, int Frames, int Layers)
{
    auto doc = std::make_unique<TFrameList>();
    for (int f = 0; f < Frames; ++f) {
        TFrame* frame = doc->AddFrame(false);
        if (f == 0)
            frame->Layers->SetSize(W, H, Bpp);
        frame->Name = f == 0 ? "A & B <c> \"d\"\r\nline 2" : "日本語のフレーム" + std::to_string(f);
        frame->TransColor = f == 0 ? NoPixelValue : 1;
        frame->Delay = 100 + f;
        frame->Disposal = uint8_t(f % 4);
        for (int l = 1; l < Layers; ++l)
            frame->Layers->AddLayer(true, false);
        if (Bpp <= 8)
            for (int i = 0; i < (1 << Bpp); ++i)
                frame->Layers->SetPaletteColor(i, TColor((i * 0x010203 + f * 0x102030) & 0xFFFFFF));
        for (int l = 0; l < Layers; ++l) {
            auto& layer = static_cast<TFastLayer&>(*frame->Layers->GetLayer(l));
            FillPattern(*layer.Surface, f, l);
            layer.Name = "Layer <" + std::to_string(l) + "> & ü";
            layer.Left = l - 1;
            layer.Top = -l;
            layer.Visible = l != 1;
            layer.TransColor = l == 1 ? 0 : NoPixelValue;
            layer.Alpha = 200 + l;
            layer.Lock = uint8_t(l % 3);
            if (l == Layers - 1) {
                layer.Surface->CreateAlphaPlane();
                TDIBSurface& a = *layer.Surface->GetAlphaPlane();
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        a.GetScanLine(y)[x] = uint8_t(x * 7 + y * 3 + f);
                layer.AlphaOn = true;
            }
        }
        frame->Layers->SyncLayerPalettes();
    }
    doc->SyncPal = false;
    doc->BGColor = 0x123456;
    doc->NotFillBG = false;
    return doc;
}

void ExpectSamePixels(const TDIBSurface& A, const TDIBSurface& B)
{
    ASSERT_EQ(A.Width, B.Width);
    ASSERT_EQ(A.Height, B.Height);
    ASSERT_EQ(GetDIBColorDepth(A), GetDIBColorDepth(B));
    const size_t used = size_t((int64_t(A.Width) * A.BitCount + 7) / 8);
    for (int y = 0; y < A.Height; ++y)
        ASSERT_EQ(0, std::memcmp(A.GetScanLineReadOnly(y), B.GetScanLineReadOnly(y), used)) << "row " << y;
}

void ExpectSameDocument(TFrameList& A, TFrameList& B)
{
    ASSERT_EQ(A.GetCount(), B.GetCount());
    EXPECT_EQ(A.SyncPal, B.SyncPal);
    EXPECT_EQ(A.BGColor, B.BGColor);
    EXPECT_EQ(A.NotFillBG, B.NotFillBG);
    for (int f = 0; f < A.GetCount(); ++f) {
        TFrame& fa = *A.GetFrame(f);
        TFrame& fb = *B.GetFrame(f);
        EXPECT_EQ(fa.Name, fb.Name);
        EXPECT_EQ(fa.TransColor, fb.TransColor);
        EXPECT_EQ(fa.Delay, fb.Delay);
        EXPECT_EQ(fa.Disposal, fb.Disposal);
        ASSERT_EQ(fa.Layers->GetCount(), fb.Layers->GetCount());
        const int bpp = fa.Layers->GetBpp();
        if (bpp <= 8) {
            for (int i = 0; i < (1 << bpp); ++i)
                EXPECT_EQ(fa.Layers->GetPaletteColor(i), fb.Layers->GetPaletteColor(i));
        }
        for (int l = 0; l < fa.Layers->GetCount(); ++l) {
            auto& la = static_cast<TFastLayer&>(*fa.Layers->GetLayer(l));
            auto& lb = static_cast<TFastLayer&>(*fb.Layers->GetLayer(l));
            EXPECT_EQ(la.Name, lb.Name);
            EXPECT_EQ(la.Left, lb.Left);
            EXPECT_EQ(la.Top, lb.Top);
            EXPECT_EQ(la.Visible, lb.Visible);
            EXPECT_EQ(la.TransColor, lb.TransColor);
            EXPECT_EQ(la.Alpha, lb.Alpha);
            EXPECT_EQ(la.AlphaOn, lb.AlphaOn);
            EXPECT_EQ(la.Lock, lb.Lock);
            ExpectSamePixels(*la.Surface, *lb.Surface);
            ASSERT_EQ(la.Surface->HasAlphaPlane(), lb.Surface->HasAlphaPlane());
            if (la.Surface->HasAlphaPlane())
                ExpectSamePixels(*la.Surface->GetAlphaPlane(), *lb.Surface->GetAlphaPlane());
        }
    }
}

TEST_F(NativeFormat, DocumentsRoundTripAtEveryDepthAndWidth)
{
    for (int bpp : {1, 4, 8, 15, 16, 24, 32})
        for (int w : {1, 3, 33}) {
            SCOPED_TRACE(::testing::Message() << bpp << " bits, width " << w);
            auto doc = MakeDocument(w, 5, bpp, 3, 3);
            const auto first = Save(*doc);
            ASSERT_EQ(std::string(first.begin(), first.begin() + 8), "VaskX200");
            TFrameList back;
            EXPECT_EQ(Load(back, first), 3);
            ExpectSameDocument(*doc, back);
            EXPECT_EQ(Save(back), first);
            EXPECT_FALSE(back.LoadDamaged);
            // Blocks compressed side by side give the bytes of compressing them in turn.
            NativeBlockWorkers = false;
            EXPECT_EQ(Save(*doc), first);
            NativeBlockWorkers = true;
        }
}

// A save hands each pixel block to the stream as it is packed, behind the header, instead of
// gathering the whole document's blocks in memory first: no write is larger than the header
// or one block record, and the bytes are those of the layout (header, then the blocks).
TEST_F(NativeFormat, ASaveWritesEachBlockAsItIsPacked)
{
    struct TWriteSizes : TMemoryStream {
        int64_t Largest = 0;
        int64_t Write(const void* Buffer, int64_t Count) override
        {
            Largest = std::max(Largest, Count);
            return TMemoryStream::Write(Buffer, Count);
        }
    };
    auto doc = MakeDocument(48, 40, 24, 6, 3);
    const auto reference = Save(*doc);
    for (bool workers : {true, false}) {
        SCOPED_TRACE(workers);
        NativeBlockWorkers = workers;
        TWriteSizes s;
        doc->SaveToStream(s);
        const std::vector<uint8_t> bytes(s.Memory(), s.Memory() + s.Size());
        EXPECT_EQ(bytes, reference);
        // The records behind the header: a uint32 size and that many bytes each, to the end.
        auto u32 = [&](size_t At) {
            return bytes[At] | (bytes[At + 1] << 8) | (bytes[At + 2] << 16) | (uint32_t(bytes[At + 3]) << 24);
        };
        const int64_t header = u32(8);
        size_t p = 12 + size_t(header);
        int64_t largest = 0, records = 0;
        while (p + 4 <= bytes.size()) {
            const int64_t record = 4 + int64_t(u32(p));
            largest = std::max(largest, record);
            p += size_t(record);
            ++records;
        }
        ASSERT_EQ(p, bytes.size());
        EXPECT_EQ(records, 6 * 3 * 2);  // an image block and an alpha block per layer
        EXPECT_LE(s.Largest, std::max(header, largest));
        EXPECT_LT(largest * 4, int64_t(bytes.size()));
    }
}

TEST_F(NativeFormat, SavesGoThroughLinks)
{
    auto doc = MakeDocument(4, 3, 24, 2, 2);
    kvtest::ExpectSavesThroughLinks("native", ".vsk", [&](const std::string& Name) { doc->SaveToFile(Name, 0, 0, 0); });
}

TEST_F(NativeFormat, HeaderTextIsWrittenAsFixed)
{
    auto doc = std::make_unique<TFrameList>();
    TFrame* f = doc->AddFrame(false);
    f->Layers->SetSize(1, 1, 1);
    f->Name = "a&b";
    f->Delay = 7;
    f->Disposal = 1;
    auto& layer = static_cast<TFastLayer&>(*f->Layers->GetLayer(0));
    layer.Name = "L\"1";
    f->Layers->SetPaletteColor(0, 0x0000FF);  // pure red, 0x00BBGGRR
    f->Layers->SetPaletteColor(1, 0xFF0000);
    doc->SyncPal = true;
    doc->BGColor = 0xFFFFFF;
    doc->NotFillBG = true;
    const auto bytes = Save(*doc);
    const uint32_t n = bytes[8] | (bytes[9] << 8) | (bytes[10] << 16) | (uint32_t(bytes[11]) << 24);
    const auto text = Unzlib(bytes.data() + 12, n);
    const std::string expected =
        "<Frames Version=\"200\" Width=\"1\" Height=\"1\" Bpp=\"1\" Count=\"1\" SyncPal=\"1\" Randomized=\"0\" "
        "CompType=\"0\" CompLevel=\"0\" BGColor=\"16777215\" BlockWidth=\"0\" BlockHeight=\"0\" NotFillBG=\"1\">\r\n"
        "  <Frame Name=\"a&amp;b\" TransColor=\"-1\" Delay=\"7\" Disposal=\"1\">\r\n"
        "    <Layers Count=\"1\" Width=\"1\" Height=\"1\" Bpp=\"1\">\r\n"
        "      <RGB>0000FFFF0000</RGB>\r\n"
        "      <Layer Left=\"0\" Top=\"0\" Visible=\"1\" TransColor=\"-1\" Alpha=\"255\" AlphaOn=\"0\" "
        "Name=\"L&quot;1\" Lock=\"0\" />\r\n"
        "    </Layers>\r\n"
        "  </Frame>\r\n"
        "</Frames>\r\n";
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);
    // Behind the header: the image block (4 bytes of rows for 1 x 1 at 1 bit), an empty alpha block.
    size_t p = 12 + n;
    const uint32_t image = bytes[p] | (bytes[p + 1] << 8) | (bytes[p + 2] << 16) | (uint32_t(bytes[p + 3]) << 24);
    EXPECT_EQ(Unzlib(bytes.data() + p + 4, image).size(), 4u);
    p += 4 + image;
    ASSERT_EQ(bytes.size(), p + 4);
    EXPECT_EQ(bytes[p] | bytes[p + 1] | bytes[p + 2] | bytes[p + 3], 0);
}

// ---- Current files built by hand --------------------------------------------------------------

// A "VaskX" file of the given magic, header text and data part.
std::vector<uint8_t> CurrentFile(const std::string& Xml, const std::vector<uint8_t>& Data,
                                 const std::string& Magic = "VaskX200")
{
    const auto z = Zlib(Xml);
    TBytes b;
    b.raw(Magic).u32(uint32_t(z.size())).raw(z).raw(Data);
    return b.v;
}

std::string OneFrameXml(int Count, const std::string& Attrs, int Frames = 1, int W = 2, int H = 2)
{
    std::string x = "<Frames Width=\"" + std::to_string(W) + "\" Height=\"" + std::to_string(H) +
                    "\" Bpp=\"24\" Count=\"" + std::to_string(Count) + "\" " + Attrs + ">";
    for (int i = 0; i < Frames; ++i)
        x += "<Frame Name=\"f" + std::to_string(i) + "\"><Layers Count=\"1\" Width=\"" + std::to_string(W) +
             "\" Height=\"" + std::to_string(H) + "\" Bpp=\"24\"><Layer Name=\"x\"/></Layers></Frame>";
    return x + "</Frames>";
}

// Rows of a 24-bit image of W x H, top first, each padded to 4 bytes, pixel bytes from Seed.
std::vector<uint8_t> Rows24(int W, int H, int Seed)
{
    std::vector<uint8_t> r;
    const int row = (W * 3 + 3) & ~3;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < row; ++x)
            r.push_back(x < W * 3 ? uint8_t(Seed + y * 16 + x) : 0);
    return r;
}

TEST_F(NativeFormat, HandBuiltFilesReadWithTheirDefaults)
{
    // Without BlockWidth/BlockHeight a header means 32 x 32 block tables: one cell, stored.
    TBytes cell;
    cell.i32(-1).i32(0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            cell.u8(uint8_t(10 * y + x));
    TBytes data;
    data.block(Zlib(cell.v)).u32(0);
    TFrameList doc;
    EXPECT_EQ(Load(doc, CurrentFile(OneFrameXml(1, ""), data.v, "VaskX2zz")), 1);
    auto& layer = static_cast<TFastLayer&>(*doc.GetFrame(0)->Layers->GetLayer(0));
    EXPECT_EQ(layer.Surface->GetScanLine(1)[5], 15);
    EXPECT_EQ(layer.Alpha, 255);
    EXPECT_TRUE(layer.Visible);
    EXPECT_EQ(layer.TransColor, NoPixelValue);
    EXPECT_EQ(doc.GetFrame(0)->TransColor, NoPixelValue);
    EXPECT_EQ(doc.GetFrame(0)->Delay, 0);
    EXPECT_FALSE(layer.Surface->HasAlphaPlane());

    // Names of elements and attributes in any letter case.
    TFrameList upper;
    Load(upper, CurrentFile("<FRAMES COUNT=\"1\" COMPTYPE=\"1\" blockwidth=\"0\" BLOCKHEIGHT=\"0\"><frame NAME=\"n\">"
                            "<LAYERS count=\"1\" WIDTH=\"2\" height=\"2\" BPP=\"24\"><layer ALPHA=\"9\"/></LAYERS>"
                            "</frame></FRAMES>",
                            TBytes().block(Rows24(2, 2, 1)).u32(0).v));
    ASSERT_EQ(upper.GetCount(), 1);
    EXPECT_EQ(upper.GetFrame(0)->Name, "n");
    EXPECT_EQ(upper.GetFrame(0)->Layers->GetLayer(0)->GetAlpha(), 9);

    // Raw rows (kind 1) in row form; FirstOnly reads one frame of two and returns both counted.
    TBytes raw;
    raw.block(Rows24(2, 2, 3)).u32(0).block(Rows24(2, 2, 9)).u32(0);
    TFrameList two;
    EXPECT_EQ(Load(two, CurrentFile(OneFrameXml(2, "CompType=\"1\" BlockWidth=\"0\" BlockHeight=\"0\"", 2), raw.v),
                   true),
              2);
    EXPECT_EQ(two.GetCount(), 1);
    EXPECT_EQ(static_cast<TFastLayer&>(*two.GetFrame(0)->Layers->GetLayer(0)).Surface->GetScanLine(0)[0], 3);
}

TEST_F(NativeFormat, BlockTablesCopyCellsAndEarlierFrames)
{
    // 33 x 33 at 8 bits with 32 x 32 cells: 4 cells, the right and bottom ones 1 pixel wide/high.
    auto xml = [](bool Randomized) {
        std::string x = "<Frames Width=\"33\" Height=\"33\" Bpp=\"8\" Count=\"2\" BlockWidth=\"32\" BlockHeight=\"32\"";
        x += Randomized ? " Randomized=\"1\">" : ">";
        std::string rgb(256 * 6, '0');
        for (int i = 0; i < 2; ++i)
            x += "<Frame><Layers Count=\"1\" Width=\"33\" Height=\"33\" Bpp=\"8\"><RGB>" + rgb +
                 "</RGB><Layer/></Layers></Frame>";
        return x + "</Frames>";
    };
    // Frame 0: cell 0 stored (value 10 + row), cell 1 stored (value 50 + row), cell 2 a copy of
    // cell 0, cell 3 stored (value 99). Frame 1: every cell from frame 0, layer 0, but cell 3,
    // which copies cell 1 of its own image.
    TBytes f0;
    f0.i32(-1).i32(0).i32(-1).i32(0).i32(-2).i32(0).i32(-1).i32(0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            f0.u8(uint8_t(10 + y));
    for (int y = 0; y < 32; ++y)
        f0.u8(uint8_t(50 + y));
    f0.u8(99);
    TBytes f1;
    f1.i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(-2).i32(1);
    TBytes data;
    data.block(Zlib(f0.v)).u32(0).block(Zlib(f1.v)).u32(0);
    // The tables as a writer shuffling with the file code Code stores them: the i-th entry
    // stored is the table's entry at the i-th index drawn, each draw stepping the state by
    // State x 0x2C9277B5 + Code and taking the remaining index at State mod (number left).
    auto shuffled = [&](uint32_t Code) {
        auto shuffle = [Code](const TBytes& Block) {
            const size_t cells = 4;
            std::vector<size_t> left{0, 1, 2, 3}, drawn;
            uint32_t state = 0;
            while (!left.empty()) {
                state = state * 0x2C9277B5u + Code;
                drawn.push_back(left[state % left.size()]);
                left.erase(left.begin() + std::ptrdiff_t(state % left.size()));
            }
            std::vector<uint8_t> v = Block.v;
            for (size_t i = 0; i < cells; ++i)
                std::copy_n(Block.v.begin() + std::ptrdiff_t(drawn[i] * 8), 8, v.begin() + std::ptrdiff_t(i * 8));
            return v;
        };
        TBytes d;
        d.block(Zlib(shuffle(f0))).u32(0).block(Zlib(shuffle(f1))).u32(0);
        return d.v;
    };
    const uint32_t savedCode = FileCode;
    const std::pair<uint32_t, bool> variants[] = {{0, false}, {0, true}, {1, true}, {0x4B565331, true}};
    for (const auto& [code, randomized] : variants) {
        SCOPED_TRACE(code * 2 + randomized);
        // Without the shuffle, and shuffled: seed 0 draws in the natural order, the others
        // in an order that is not its own inverse (1, 3, 2, 0 for the last).
        FileCode = code;
        TFrameList doc;
        Load(doc, CurrentFile(xml(randomized), randomized ? shuffled(code) : data.v));
        FileCode = savedCode;
        ASSERT_EQ(doc.GetCount(), 2);
        for (int f = 0; f < 2; ++f) {
            TDIBSurface& s = *static_cast<TFastLayer&>(*doc.GetFrame(f)->Layers->GetLayer(0)).Surface;
            EXPECT_EQ(s.GetScanLine(0)[0], 10);
            EXPECT_EQ(s.GetScanLine(31)[31], 41);
            EXPECT_EQ(s.GetScanLine(5)[32], 55);
            EXPECT_EQ(s.GetScanLine(32)[0], 10);   // cell 2 = top row of cell 0
            EXPECT_EQ(s.GetScanLine(32)[31], 10);
            EXPECT_EQ(s.GetScanLine(32)[32], f == 0 ? 99 : 50);
        }
    }
    // References to the frame being read, a later cell or a missing layer are refused.
    for (std::vector<int32_t> entry : {std::vector<int32_t>{1, 0}, {-2, 3}, {0, 5}, {-3, 0}}) {
        TBytes bad;
        bad.i32(entry[0]).i32(entry[1]).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
        TBytes d;
        d.block(Zlib(f0.v)).u32(0).block(Zlib(bad.v)).u32(0);
        TFrameList doc;
        Load(doc, CurrentFile(xml(false), d.v));
        EXPECT_TRUE(doc.LoadDamaged);
        EXPECT_EQ(doc.GetCount(), 2);
        EXPECT_EQ(doc.GetFrame(1)->Layers->GetCount(), 1);  // the partial layer replaced by a new one
    }
}

// A block table of 1 x 1 cells holds 8 bytes a pixel (16 shuffled): it is counted against the
// load's budget before it is inflated. A 64 x 64 frame at 8 bits holds 4096 bytes of canvas,
// 512 of selection and 4096 of layer besides.
TEST_F(NativeFormat, BlockTablesCountAgainstTheLoadBudget)
{
    const std::string rgb(256 * 6, '0');
    auto xml = [&](bool Randomized) {
        return std::string("<Frames Width=\"64\" Height=\"64\" Bpp=\"8\" Count=\"1\" BlockWidth=\"1\" "
                           "BlockHeight=\"1\"") +
               (Randomized ? " Randomized=\"1\">" : ">") +
               "<Frame><Layers Count=\"1\" Width=\"64\" Height=\"64\" Bpp=\"8\"><RGB>" + rgb +
               "</RGB><Layer/></Layers></Frame></Frames>";
    };
    TBytes payload;
    for (int i = 0; i < 4096; ++i)
        payload.i32(-1).i32(0);
    for (int i = 0; i < 4096; ++i)
        payload.u8(uint8_t(i));
    TBytes data;
    data.block(Zlib(payload.v)).u32(0);
    const int64_t frame = 4096 + 512 + 4096;
    for (bool randomized : {false, true}) {
        SCOPED_TRACE(randomized);
        const int64_t table = 4096 * (randomized ? 16 : 8);
        NativeLoadByteBudget = frame + table - 1;
        EXPECT_NE(LoadError(CurrentFile(xml(randomized), data.v)).find("more than"), std::string::npos);
        NativeLoadByteBudget = frame + table;
        TFrameList doc;
        Load(doc, CurrentFile(xml(randomized), data.v));
        ASSERT_EQ(doc.GetCount(), 1);
        EXPECT_FALSE(doc.LoadDamaged);
        // Seed 0 keeps the natural order: pixel i is the i-th stored cell either way.
        const TDIBSurface& s = *static_cast<TFastLayer&>(*doc.GetFrame(0)->Layers->GetLayer(0)).Surface;
        EXPECT_EQ(s.GetScanLineReadOnly(1)[3], 67);
        EXPECT_EQ(s.GetScanLineReadOnly(63)[63], 255);
    }
    NativeLoadByteBudget = SavedBudget;
}

// Whatever a document holds, what the writer wrote of it loads again under the default
// budget: 64 layers of 1-bit 4096 x 4096 (2 MB each, 588 kB saved), which its whole-document
// undo step reloads too, and a header that inflates past 64 MB (a frame name of 65 MB).
TEST_F(NativeFormat, WhatTheWriterWroteLoadsAgainWhateverItsSize)
{
    TFrameList doc;
    TFastLayerList& stack = *doc.AddFrame(false)->Layers;
    stack.SetSize(4096, 4096, 1);
    for (int l = 1; l < 64; ++l)
        stack.AddLayer(true, false);
    for (int l = 0; l < 64; ++l)
        stack.GetRealLayer(l)->GetSurface()->SetPixel(l, 4095 - l, 1);
    const auto bytes = Save(doc);
    {
        TFrameList back;
        Load(back, bytes);
        ASSERT_EQ(back.GetCount(), 1);
        ASSERT_EQ(back.GetFrame(0)->Layers->GetRealCount(), 64);
        EXPECT_EQ(back.GetFrame(0)->Layers->GetRealLayer(63)->GetSurface()->GetPixel(63, 4032), 1u);
        EXPECT_FALSE(back.LoadDamaged);
    }
    char folder[] = "/tmp/kvnativeundoXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string savedWorkDir = WorkDir;
    WorkDir = std::string(folder) + "/work/";
    doc.AddDrawAllUndo("all", false);
    TDIBSurface& s = *doc.GetFrame(0)->Layers->GetRealLayer(5)->GetSurface();
    s.SetPixel(0, 0, 1);
    TUndoChanges changes = 0;
    doc.Undo(changes);
    EXPECT_EQ(doc.GetFrame(0)->Layers->GetRealLayer(5)->GetSurface()->GetPixel(0, 0), 0u);
    doc.Redo(changes);
    EXPECT_EQ(doc.GetFrame(0)->Layers->GetRealLayer(5)->GetSurface()->GetPixel(0, 0), 1u);
    doc.ClearUndo();
    WorkDir = savedWorkDir;
    std::filesystem::remove_all(folder);

    TFrameList named;
    named.AddFrame(false)->Layers->SetSize(1, 1, 8);
    named.GetFrame(0)->Name = std::string(size_t(65) << 20, 'n');
    TFrameList back;
    Load(back, Save(named));
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetFrame(0)->Name.size(), size_t(65) << 20);
}

// A failure of any kind inside a later frame (here the stream running out of memory) salvages
// the frames read; inside frame 0 it reaches the caller.
TEST_F(NativeFormat, AnyFailureOfALaterFrameIsSalvaged)
{
    struct TFailingStream : TBytesStream {
        int64_t FailFrom;
        int Kind;
        TFailingStream(const std::vector<uint8_t>& B, int64_t AFailFrom, int AKind)
            : TBytesStream(B.data(), int64_t(B.size())), FailFrom(AFailFrom), Kind(AKind)
        {
        }
        int64_t Read(void* Buffer, int64_t Count) override
        {
            if (GetPosition() + Count > FailFrom) {
                if (Kind == 0)
                    throw std::bad_alloc();
                throw std::overflow_error("Invalid floating point operation");
            }
            return TBytesStream::Read(Buffer, Count);
        }
    };
    const auto bytes = Save(*MakeDocument(3, 2, 24, 3, 2));
    for (bool workers : {true, false})
        for (int kind : {0, 1}) {
            SCOPED_TRACE(int(workers) * 10 + kind);
            NativeBlockWorkers = workers;
            boxes.Clear();
            TFailingStream late(bytes, int64_t(bytes.size()) - 4, kind);
            TFrameList doc;
            int ct = 0, cl = 0, count = 0;
            EXPECT_NO_THROW(doc.LoadFromStream(late, ct, nullptr, cl, count, false));
            EXPECT_TRUE(doc.LoadDamaged);
            EXPECT_EQ(doc.GetCount(), 3);
            EXPECT_EQ(boxes.Lines.size(), 1u);
            // Frame 0's first block: the failure passes on.
            const int64_t data = 12 + int64_t(bytes[8] | bytes[9] << 8 | bytes[10] << 16 | uint32_t(bytes[11]) << 24);
            TFailingStream early(bytes, data + 10, kind);
            TFrameList first;
            if (kind == 0)
                EXPECT_THROW(first.LoadFromStream(early, ct, nullptr, cl, count, false), std::bad_alloc);
            else
                EXPECT_THROW(first.LoadFromStream(early, ct, nullptr, cl, count, false), std::overflow_error);
        }
    NativeBlockWorkers = true;
}

TEST_F(NativeFormat, ShufflerRestoresItsOwnOrder)
{
    TMvRandom zero(0);
    zero.Reset(5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(zero.Next(), i);
    EXPECT_EQ(zero.Next(), -1);
    TMvRandom r(12345);
    r.Reset(1000);
    std::vector<bool> seen(1000, false);
    for (int i = 0; i < 1000; ++i) {
        const int e = r.Next();
        ASSERT_TRUE(e >= 0 && e < 1000 && !seen[size_t(e)]);
        seen[size_t(e)] = true;
    }
}

TEST_F(NativeFormat, DamagedCurrentFilesAreRefusedOrSalvaged)
{
    // A newer major version leaves the open document as it was.
    auto doc = MakeDocument(2, 2, 24, 1, 1);
    auto newer = Save(*doc);
    newer[5] = '3';
    TBytesStream s(newer.data(), int64_t(newer.size()));
    int ct, cl, count;
    try {
        doc->LoadFromStream(s, ct, nullptr, cl, count, false);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), latest);
    }
    EXPECT_EQ(doc->GetCount(), 1);

    // Count 3 with two frames: two frames and the warning.
    TBytes raw;
    raw.block(Rows24(2, 2, 3)).u32(0).block(Rows24(2, 2, 9)).u32(0);
    const std::string plain = "CompType=\"1\" BlockWidth=\"0\" BlockHeight=\"0\"";
    TFrameList three;
    EXPECT_EQ(Load(three, CurrentFile(OneFrameXml(3, plain, 2), raw.v)), 3);
    EXPECT_EQ(three.GetCount(), 2);
    EXPECT_TRUE(three.LoadDamaged);
    ASSERT_EQ(boxes.Lines.size(), 1u);
    EXPECT_EQ(boxes.Lines[0], "Korvelle: " + broken);

    const auto good = Rows24(2, 2, 1);
    // Row blocks whose zlib wrapper is damaged: the checksum of the rows, its last bytes, the
    // header's dictionary flag (0x78 0xBB passes the header check with it set).
    std::vector<uint8_t> badSum = Zlib(good), cutSum = Zlib(good), dictionary = Zlib(good);
    badSum.back() ^= 1;
    cutSum.pop_back();
    dictionary[1] = 0xBB;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::string error;
    } cases[] = {
        {"header size past the end", TBytes().raw("VaskX200").u32(1000).v, broken},
        {"header not zlib", TBytes().raw("VaskX200").u32(3).raw("abc").v, broken},
        {"no frame element", CurrentFile("<Frames Count=\"1\"><Other/></Frames>", {}), broken},
        {"no Layers", CurrentFile("<Frames Count=\"1\"><Frame/></Frames>", {}), broken},
        {"depth 2", CurrentFile("<Frames Count=\"1\"><Frame><Layers Bpp=\"2\"/></Frame></Frames>", {}), broken},
        {"width 0", CurrentFile("<Frames Count=\"1\"><Frame><Layers Width=\"0\" Bpp=\"24\"/></Frame></Frames>", {}),
         broken},
        {"side 32768",
         CurrentFile("<Frames Count=\"1\"><Frame><Layers Width=\"32768\" Bpp=\"24\"/></Frame></Frames>", {}), broken},
        {"short RGB", CurrentFile("<Frames Count=\"1\"><Frame><Layers Bpp=\"4\"><RGB>00</RGB></Layers></Frame></Frames>",
                                  {}),
         broken},
        {"fewer Layer children",
         CurrentFile("<Frames Count=\"1\"><Frame><Layers Count=\"2\" Width=\"2\" Height=\"2\" Bpp=\"24\"><Layer/>"
                     "</Layers></Frame></Frames>",
                     TBytes().block(good).u32(0).v),
         broken},
        {"block past the end", CurrentFile(OneFrameXml(1, plain), TBytes().u32(100).raw(good).v), broken},
        {"block of the wrong size", CurrentFile(OneFrameXml(1, plain), TBytes().block(Rows24(2, 1, 0)).u32(0).v),
         broken},
        {"zlib block bigger than the image",
         CurrentFile(OneFrameXml(1, "BlockWidth=\"0\" BlockHeight=\"0\""), TBytes().block(Zlib(Rows24(2, 3, 0))).u32(0).v),
         broken},
        {"zlib block with a wrong checksum",
         CurrentFile(OneFrameXml(1, "BlockWidth=\"0\" BlockHeight=\"0\""), TBytes().block(badSum).u32(0).v), broken},
        {"zlib block cut in its checksum",
         CurrentFile(OneFrameXml(1, "BlockWidth=\"0\" BlockHeight=\"0\""), TBytes().block(cutSum).u32(0).v), broken},
        {"zlib block asking for a dictionary",
         CurrentFile(OneFrameXml(1, "BlockWidth=\"0\" BlockHeight=\"0\""), TBytes().block(dictionary).u32(0).v),
         broken},
        {"shuffled row form",
         CurrentFile(OneFrameXml(1, "CompType=\"1\" Randomized=\"1\" BlockWidth=\"0\" BlockHeight=\"0\""),
                     TBytes().block(good).u32(0).v),
         "Unknown file-format"},
        {"unknown kind", CurrentFile(OneFrameXml(1, "CompType=\"3\""), TBytes().block(good).u32(0).v),
         "Unknown file-format"},
        {"JPEG that is not one", CurrentFile(OneFrameXml(1, "CompType=\"2\""), TBytes().block(good).u32(0).v), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string e = LoadError(c.file);
        if (c.error.empty())
            EXPECT_EQ(e.rfind(broken, 0), 0u) << e;
        else
            EXPECT_EQ(e, c.error);
    }

    // A later frame of another size is salvaged: the first frame stays, the document is marked.
    std::string mixed = "<Frames Count=\"2\" CompType=\"1\" BlockWidth=\"0\" BlockHeight=\"0\">"
                        "<Frame><Layers Count=\"1\" Width=\"2\" Height=\"2\" Bpp=\"24\"><Layer/></Layers></Frame>"
                        "<Frame><Layers Count=\"1\" Width=\"3\" Height=\"2\" Bpp=\"24\"><Layer/></Layers></Frame>"
                        "</Frames>";
    TFrameList salvaged;
    Load(salvaged, CurrentFile(mixed, TBytes().block(good).u32(0).block(Rows24(3, 2, 0)).u32(0).v));
    EXPECT_TRUE(salvaged.LoadDamaged);
    ASSERT_EQ(salvaged.GetCount(), 2);
    EXPECT_EQ(salvaged.GetFrame(1)->Layers->GetWidth(), 2);

    // The byte budget of one load bounds what a small file may ask for: a 2 x 2 frame at 24
    // bits holds 16 bytes of canvas, 8 of selection and 16 of layer.
    NativeLoadByteBudget = 40;
    TFrameList budget;
    Load(budget, CurrentFile(OneFrameXml(2, plain, 2), raw.v));
    EXPECT_EQ(budget.GetCount(), 2);
    EXPECT_TRUE(budget.LoadDamaged);
    NativeLoadByteBudget = 39;
    EXPECT_NE(LoadError(CurrentFile(OneFrameXml(2, plain, 2), raw.v)).find("more than 39 bytes"), std::string::npos);
    NativeLoadByteBudget = SavedBudget;
}

// The row blocks of a frame's layers are inflated side by side while the records after them
// are read: damage anywhere must give what reading every block in turn gives, from a stream
// in memory (blocks read where they lie) or another (blocks copied out first).
TEST_F(NativeFormat, DamageGivesWhatReadingBlocksInTurnGives)
{
    // The frames, layers, pixels and alpha planes of a document, as text.
    auto Describe = [](TFrameList& Doc) {
        std::string d;
        auto rows = [&d](const TDIBSurface& S) {
            const size_t used = size_t((int64_t(S.Width) * S.BitCount + 7) / 8);
            d += std::to_string(S.Width) + "x" + std::to_string(S.Height) + "x" + std::to_string(S.BitCount) + ":";
            for (int y = 0; y < S.Height; ++y)
                d.append(reinterpret_cast<const char*>(S.GetScanLineReadOnly(y)), used);
        };
        for (int f = 0; f < Doc.GetCount(); ++f) {
            TFastLayerList& stack = *Doc.GetFrame(f)->Layers;
            d += "frame " + Doc.GetFrame(f)->Name + ": ";
            for (int l = 0; l < stack.GetCount(); ++l) {
                auto& layer = static_cast<TFastLayer&>(*stack.GetLayer(l));
                d += layer.Name + " ";
                rows(*layer.Surface);
                if (layer.Surface->HasAlphaPlane())
                    rows(*layer.Surface->GetAlphaPlane());
            }
            rows(*stack.Base->Surface);
        }
        return d;
    };
    // Loads Bytes four ways; the outcome of each: the error, or the document with its damage
    // mark and warning count.
    auto outcomes = [&](const std::vector<uint8_t>& Bytes) {
        std::vector<std::string> out;
        for (bool workers : {false, true})
            for (bool inPlace : {false, true}) {
                NativeBlockWorkers = workers;
                boxes.Clear();
                TFrameList doc;
                std::string o;
                try {
                    int ct, cl, count;
                    if (inPlace) {
                        TMemoryStream m;
                        m.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
                        m.SetPosition(0);
                        doc.LoadFromStream(m, ct, nullptr, cl, count, false);
                    } else {
                        TBytesStream b(Bytes.data(), int64_t(Bytes.size()));
                        doc.LoadFromStream(b, ct, nullptr, cl, count, false);
                    }
                    o = Describe(doc) + (doc.LoadDamaged ? "damaged, " : "") + std::to_string(boxes.Lines.size());
                } catch (const Exception& e) {
                    o = std::string("error: ") + e.what();
                }
                out.push_back(o);
            }
        NativeBlockWorkers = true;
        return out;
    };

    // Frame 1's middle layer has a damaged block, the layer after it and frame 2 sound ones:
    // frame 1 keeps only its first layer, and the load ends there.
    std::string xml = "<Frames Count=\"3\" CompType=\"0\" BlockWidth=\"0\" BlockHeight=\"0\">";
    for (int f = 0; f < 3; ++f)
        xml += "<Frame><Layers Count=\"3\" Width=\"2\" Height=\"2\" Bpp=\"24\"><Layer Name=\"a\"/>"
               "<Layer Name=\"b\"/><Layer Name=\"c\"/></Layers></Frame>";
    xml += "</Frames>";
    auto damagedBlock = Zlib(Rows24(2, 2, 5));
    damagedBlock[damagedBlock.size() - 1] ^= 0xFF;  // the checksum
    TBytes data;
    for (int l = 0; l < 3; ++l)
        data.block(Zlib(Rows24(2, 2, l))).u32(0);
    data.block(Zlib(Rows24(2, 2, 4))).u32(0).block(damagedBlock).u32(0).block(Zlib(Rows24(2, 2, 6))).u32(0);
    for (int l = 0; l < 3; ++l)
        data.block(Zlib(Rows24(2, 2, 7 + l))).u32(0);
    const auto file = CurrentFile(xml, data.v);
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "side by side" : "in turn");
        NativeBlockWorkers = workers;
        boxes.Clear();
        TFrameList doc;
        Load(doc, file);
        NativeBlockWorkers = true;
        ASSERT_EQ(doc.GetCount(), 2);
        EXPECT_TRUE(doc.LoadDamaged);
        EXPECT_EQ(boxes.Lines.size(), 1u);
        EXPECT_EQ(doc.GetFrame(0)->Layers->GetCount(), 3);
        TFastLayerList& second = *doc.GetFrame(1)->Layers;
        ASSERT_EQ(second.GetCount(), 1);
        auto& a = static_cast<TFastLayer&>(*second.GetLayer(0));
        EXPECT_EQ(a.Name, "a");
        const auto rows = Rows24(2, 2, 4);
        EXPECT_EQ(0, std::memcmp(a.Surface->GetScanLineReadOnly(1), rows.data() + 8, 6));
    }

    // Every third byte of the pixel data of a saved document changed in turn (the records'
    // lengths vary, so each kind of field is hit), and the file cut at many places: all four
    // ways agree.
    auto check = [&](const std::vector<uint8_t>& Bytes, const std::string& What) {
        const auto o = outcomes(Bytes);
        for (size_t i = 1; i < o.size(); ++i)
            ASSERT_EQ(o[0], o[i]) << What << ", way " << i;
    };
    auto dataStart = [](const std::vector<uint8_t>& Saved) {
        return 12 + (size_t(Saved[8]) | size_t(Saved[9]) << 8 | size_t(Saved[10]) << 16);
    };
    for (int bpp : {4, 32}) {
        const auto saved = Save(*MakeDocument(3, 2, bpp, 3, 3));
        const size_t data0 = dataStart(saved);
        ASSERT_LT(data0, saved.size());
        for (size_t i = data0; i < saved.size(); i += 3) {
            auto b = saved;
            b[i] ^= 0x5A;
            check(b, "byte " + std::to_string(i) + " of " + std::to_string(saved.size()));
        }
        for (size_t n = data0; n < saved.size(); n += 7)
            check(std::vector<uint8_t>(saved.begin(), saved.begin() + long(n)), "cut at " + std::to_string(n));
    }

    // More frames than are read ahead at once, damaged late in the file.
    const auto many = Save(*MakeDocument(2, 2, 24, 40, 2));
    const size_t data0 = dataStart(many);
    for (size_t i : {data0 + (many.size() - data0) / 2, many.size() - 60, many.size() - 5}) {
        auto b = many;
        b[i] ^= 0x5A;
        check(b, "byte " + std::to_string(i) + " of " + std::to_string(many.size()));
    }
    check(std::vector<uint8_t>(many.begin(), many.end() - 50), "cut 50 bytes short");
    TFrameList whole;
    EXPECT_EQ(Load(whole, many), 40);
    EXPECT_EQ(whole.GetCount(), 40);
    EXPECT_FALSE(whole.LoadDamaged);
}

// ---- Older versions ------------------------------------------------------------------------

// One frame record: "old" name, TransColor 5, Delay 60, Disposal 1, then a 2 x 1 8-bit stack of
// one layer, and the rectangle lists from version 104 on.
std::vector<uint8_t> OldFrame(int Version, bool AlphaPlane)
{
    TBytes b;
    b.str("old").i32(5).i32(60).u8(1).u32(0);
    b.u32(1).i32(2).i32(1).i32(8);
    for (int i = 0; i < 256; ++i)
        b.u8(uint8_t(i)).u8(0).u8(uint8_t(255 - i)).u8(0);
    b.i32(3).i32(-4).u8(0).i32(7).i32(128);
    if (Version >= 101)
        b.u8(1);
    b.str("\x83\x8c\x83\x43\x83\x84");  // "レイヤ" in Shift_JIS
    if (Version >= 107)
        b.u8(2);
    b.block(Zlib(std::vector<uint8_t>{9, 8, 0, 0}));
    if (Version >= 100)
        b.block(AlphaPlane ? Zlib(std::vector<uint8_t>{200, 100, 0, 0}) : std::vector<uint8_t>{});
    if (Version >= 104) {
        b.i32(1).i32(0).i32(0).i32(1).i32(1);  // a rectangle list of one, skipped
        b.i32(0);
    }
    return b.v;
}

std::vector<uint8_t> OldFile(int Version, int Frames = 1)
{
    TBytes b;
    if (Version > 0)
        b.raw("Vask" + std::string(Version < 100 ? "0" : "") + std::to_string(Version));
    if (Version >= 103) {
        uint8_t h[40] = {};
        h[16] = uint8_t(Frames);  // Count
        h[20] = 1;                // SyncPal
        h[22] = 1;                // CompType: raw rows from 103 on
        h[24] = 0x56;             // BGColor
        h[36] = 0;                // NotFillBG
        h[37] = 80;               // CompLevel
        b.u32(40).raw(std::vector<uint8_t>(h, h + 40));
    } else {
        b.u32(uint32_t(Frames)).u8(1);
        if (Version >= 102)
            b.u32(0x56);
    }
    for (int i = 0; i < Frames; ++i) {
        auto f = OldFrame(Version, true);
        if (Version >= 103) {
            // Raw (kind 1) blocks instead of zlib ones: rebuild the record's blocks.
            TBytes r;
            r.str("old").i32(5).i32(60).u8(1).u32(0).u32(1).i32(2).i32(1).i32(8);
            for (int c = 0; c < 256; ++c)
                r.u8(uint8_t(c)).u8(0).u8(uint8_t(255 - c)).u8(0);
            r.i32(3).i32(-4).u8(0).i32(7).i32(128).u8(1).str("\x83\x8c\x83\x43\x83\x84");
            if (Version >= 107)
                r.u8(2);
            r.block({9, 8, 0, 0}).block({200, 100, 0, 0});
            if (Version >= 104)
                r.i32(1).i32(0).i32(0).i32(1).i32(1).i32(0);
            f = r.v;
        }
        b.raw(f);
    }
    return b.v;
}

TEST_F(NativeFormat, OlderVersionsAreRead)
{
    for (int version : {0, 99, 100, 101, 102, 103, 104, 105, 107}) {
        SCOPED_TRACE(version);
        TFrameList doc;
        doc.BGColor = 0x777777;
        const auto bytes = OldFile(version);
        TBytesStream in(bytes.data(), int64_t(bytes.size()));
        int ct = -1, cl = -1, count = -1;
        doc.LoadFromStream(in, ct, nullptr, cl, count, false);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(ct, version >= 103 ? 1 : 0);
        EXPECT_EQ(cl, version >= 103 ? 80 : 0);
        ASSERT_EQ(doc.GetCount(), 1);
        EXPECT_TRUE(doc.SyncPal);
        EXPECT_EQ(doc.BGColor, version >= 102 ? 0x56 : 0x777777);
        TFrame& f = *doc.GetFrame(0);
        EXPECT_EQ(f.Name, "old");
        EXPECT_EQ(f.TransColor, 5);
        EXPECT_EQ(f.Delay, 60);
        EXPECT_EQ(f.Disposal, 1);
        EXPECT_EQ(f.Layers->GetPaletteColor(1), TColor(0x0100FE));  // red 254, blue 1
        auto& l = static_cast<TFastLayer&>(*f.Layers->GetLayer(0));
        EXPECT_EQ(l.Name, "レイヤ");
        EXPECT_EQ(l.Left, 3);
        EXPECT_EQ(l.Top, -4);
        EXPECT_FALSE(l.Visible);
        EXPECT_EQ(l.TransColor, 7);
        EXPECT_EQ(l.Alpha, 128);
        EXPECT_EQ(l.AlphaOn, version >= 101);
        EXPECT_EQ(l.Lock, version >= 107 ? 2 : 0);
        EXPECT_EQ(l.Surface->GetScanLine(0)[0], 9);
        EXPECT_EQ(l.Surface->GetScanLine(0)[1], 8);
        ASSERT_EQ(l.Surface->HasAlphaPlane(), version >= 100);
        if (version >= 100) {
            EXPECT_EQ(l.Surface->GetAlphaPlane()->GetScanLine(0)[0], 200);
        }
    }
}

TEST_F(NativeFormat, OlderVersionEdgeCases)
{
    // A refused version leaves the document as it was.
    for (const std::string magic : {"Vask108", "Vaskabc"}) {
        auto doc = MakeDocument(2, 2, 8, 2, 1);
        TBytes b;
        b.raw(magic).u32(1);
        EXPECT_THROW(
            {
                try {
                    Load(*doc, b.v);
                } catch (const Exception& e) {
                    EXPECT_EQ(std::string(e.what()), latest);
                    throw;
                }
            },
            ENativeFileError);
        EXPECT_EQ(doc->GetCount(), 2);
    }
    // A header block of 24 bytes fills only the first 24 header bytes.
    {
        TBytes b;
        b.raw("Vask103").u32(24);
        uint8_t h[24] = {};
        h[16] = 1;
        h[20] = 1;
        b.raw(std::vector<uint8_t>(h, h + 24));
        auto f = OldFrame(102, true);  // the record of 103: zlib rows (kind 0), no lock, no lists
        b.raw(f);
        TFrameList doc;
        EXPECT_EQ(Load(doc, b.v), 1);
        EXPECT_EQ(doc.BGColor, 0);
        ASSERT_EQ(doc.GetCount(), 1);
    }
    // A header block of no bytes: every header field is 0, and the frame count of 0 leaves
    // nothing to read.
    {
        TBytes b;
        b.raw("Vask107").u32(0);
        EXPECT_EQ(LoadError(b.v), "(loaded)");
    }
    // A broken later frame keeps the first frame and warns with the older caption.
    {
        auto bytes = OldFile(107, 2);
        bytes.resize(bytes.size() - 10);
        TFrameList doc;
        EXPECT_EQ(Load(doc, bytes), 2);
        EXPECT_EQ(doc.GetCount(), 2);
        EXPECT_TRUE(doc.LoadDamaged);
        ASSERT_EQ(boxes.Lines.size(), 1u);
        EXPECT_EQ(boxes.Lines[0], "Korvelle Portable: " + broken);
    }
    // A broken first frame raises; a frame count far beyond the bytes stops at the first
    // frame that cannot be read.
    {
        auto bytes = OldFile(107, 1);
        bytes.resize(bytes.size() - 10);
        EXPECT_EQ(LoadError(bytes).rfind(broken, 0), 0u);
        auto many = OldFile(99, 1);
        many[7] = 0xFF;
        many[8] = 0xFF;
        many[9] = 0xFF;
        many[10] = 0x7F;
        TFrameList doc;
        Load(doc, many);
        EXPECT_EQ(doc.GetCount(), 2);
    }
}

// ---- Files ---------------------------------------------------------------------------------

TEST_F(NativeFormat, SavingReplacesTheFileOnlyWhenComplete)
{
    char folder[] = "/tmp/kvnativeXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string name = std::string(folder) + "/doc.vsk";
    {
        std::ofstream(name) << "the user's work";
    }
    TFrameList empty;  // no frames: the writer raises before anything is written
    EXPECT_THROW(empty.SaveToFile(name), Exception);
    std::ifstream in(name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's work");
    auto doc = MakeDocument(3, 2, 32, 2, 2);
    doc->SaveToFile(name);
    TFrameList back;
    back.LoadFromFile(name);
    ExpectSameDocument(*doc, back);
    // Nothing but the document is left in the folder.
    std::vector<std::string> list;
    GetFileList(folder, faAnyFile, true, false, false, false, list, true);
    EXPECT_EQ(list.size(), 1u);
    // A save that cannot even start names the user's file, not the hidden one beside it.
    const std::string unreachable = std::string(folder) + "/missing/doc.vsk";
    try {
        doc->SaveToFile(unreachable);
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const Exception& E) {
        EXPECT_NE(E.Message().find("\"" + unreachable + "\""), std::string::npos) << E.Message();
        EXPECT_EQ(E.Message().find(".tmp"), std::string::npos) << E.Message();
    }
    std::remove(name.c_str());
    rmdir(folder);
}


TEST_F(NativeFormat, StatusIsResetWhenReadingOrWritingEnds)
{
    kvtest::TRecordingReports reports;
    std::vector<std::string>& log = reports.Log;
    auto doc = MakeDocument(2, 2, 8, 2, 1);
    const auto bytes = Save(*doc);
    EXPECT_EQ(log, (std::vector<std::string>{"status Saving...", "progress 50", "progress 100", "progress 0", "status "}));
    for (const auto& file : {bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30), OldFile(101, 1)}) {
        log.clear();
        LoadError(file);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "progress 0");
        EXPECT_EQ(log.back(), "status ");
    }
    log.clear();
    TFrameList empty;
    EXPECT_THROW(Save(empty), Exception);
    EXPECT_EQ(log, (std::vector<std::string>{"progress 0", "status "}));
}

// ---- JPEG blocks, binary frame records and the command line ---------------------------------

// A baseline JPEG of W x H from interleaved RGB, at quality 100 (the test's own encoder).
std::vector<uint8_t> EncodeJpeg(int W, int H, const std::vector<uint8_t>& Rgb)
{
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(W);
    c.image_height = JDIMENSION(H);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < H; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(Rgb.data() + size_t(y) * W * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> v(out, out + size);
    free(out);
    return v;
}

TEST_F(NativeFormat, JpegBlocksAreDecodedWithTheirZlibAlpha)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 8; ++i) {
        rgb.push_back(200);  // red
        rgb.push_back(40);
        rgb.push_back(90);   // blue
    }
    const auto jpeg = EncodeJpeg(16, 8, rgb);
    std::vector<uint8_t> alpha(16 * 8, 77);
    const std::string xml = "<Frames Count=\"1\" CompType=\"2\" CompLevel=\"90\"><Frame><Layers Count=\"1\" "
                            "Width=\"16\" Height=\"8\" Bpp=\"24\"><Layer AlphaOn=\"1\"/></Layers></Frame></Frames>";
    TFrameList doc;
    TBytes data;
    data.block(jpeg).block(Zlib(alpha));
    const auto file = CurrentFile(xml, data.v);
    TBytesStream in(file.data(), int64_t(file.size()));
    int ct = 0, cl = 0, count = 0;
    doc.LoadFromStream(in, ct, nullptr, cl, count, false);
    EXPECT_EQ(ct, 2);
    EXPECT_EQ(cl, 90);
    auto& layer = static_cast<TFastLayer&>(*doc.GetFrame(0)->Layers->GetLayer(0));
    const uint8_t* p = layer.Surface->GetScanLine(3) + 3 * 5;
    EXPECT_NEAR(p[0], 90, 3);  // blue, green, red in the image
    EXPECT_NEAR(p[1], 40, 3);
    EXPECT_NEAR(p[2], 200, 3);
    ASSERT_TRUE(layer.Surface->HasAlphaPlane());
    EXPECT_EQ(layer.Surface->GetAlphaPlane()->GetScanLine(7)[15], 77);
    // A JPEG of another size, or for a palette image, is refused.
    const std::string other = "<Frames Count=\"1\" CompType=\"2\"><Frame><Layers Count=\"1\" Width=\"8\" Height=\"8\" "
                              "Bpp=\"24\"><Layer/></Layers></Frame></Frames>";
    EXPECT_EQ(LoadError(CurrentFile(other, data.v)).rfind(broken, 0), 0u);
}

TEST_F(NativeFormat, BinaryFrameRecordsRoundTripAndMergeThroughThePalette)
{
    auto doc = MakeDocument(3, 2, 4, 1, 2);
    TFrame& source = *doc->GetFrame(0);
    TFrameListHeader h;
    doc->GetHeader(h, true);
    TMemoryStream m;
    source.WriteBinary(m, h);
    // Name, TransColor, Delay, Disposal and reserved lead the record.
    TBytes head;
    head.str(source.Name).i32(-1).i32(source.Delay).u8(source.Disposal).u32(0);
    ASSERT_GE(m.Size(), int64_t(head.v.size()));
    EXPECT_EQ(std::vector<uint8_t>(m.Memory(), m.Memory() + head.v.size()), head.v);
    m.SetPosition(0);
    TFrameList other;
    TFrame& copy = *other.AddFrame(false);
    copy.ReadBinary(m, h);
    EXPECT_EQ(m.Remaining(), 0);
    other.SyncPal = doc->SyncPal;
    other.BGColor = doc->BGColor;
    other.NotFillBG = doc->NotFillBG;
    ExpectSameDocument(*doc, other);

    // Merging into a frame whose palette is reversed keeps the colours, not the indexes.
    auto target = MakeDocument(3, 2, 4, 1, 1);
    TFastLayerList& t = *target->GetFrame(0)->Layers;
    for (int i = 0; i < 16; ++i)
        t.SetPaletteColor(i, source.Layers->GetPaletteColor(15 - i));
    m.SetPosition(0);
    target->GetFrame(0)->ReadLayerPixels(m, h);
    EXPECT_EQ(m.Remaining(), 0);
    ASSERT_EQ(t.GetCount(), 3);
    auto& a = static_cast<TFastLayer&>(*source.Layers->GetLayer(1));
    auto& b = static_cast<TFastLayer&>(*t.GetLayer(2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(t.GetPaletteColor(int(b.Surface->GetPixel(x, y))),
                      source.Layers->GetPaletteColor(int(a.Surface->GetPixel(x, y))));
    EXPECT_EQ(target->GetFrame(0)->Name, "A & B <c> \"d\"\r\nline 2");
}

TEST_F(NativeFormat, RastertoolBuildsAndDescribesDocuments)
{
    char folder[] = "/tmp/kvvskXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // A 2 x 1 24-bit BMP and a 2 x 1 32-bit one, built byte by byte.
    auto bmp = [](int Bits, const std::vector<uint8_t>& Row) {
        TBytes b;
        const uint32_t size = 54 + uint32_t(Row.size());
        b.raw("BM").u32(size).u32(0).u32(54).u32(40).i32(2).i32(1);
        b.u8(1).u8(0).u8(uint8_t(Bits)).u8(0).u32(0).u32(uint32_t(Row.size())).i32(0).i32(0).u32(0).u32(0);
        b.raw(Row);
        return b.v;
    };
    auto write = [&](const std::string& Name, const std::vector<uint8_t>& Bytes) {
        std::ofstream(dir + "/" + Name, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                                 std::streamsize(Bytes.size()));
    };
    write("ground.bmp", bmp(24, {1, 2, 3, 4, 5, 6, 0, 0}));
    write("glass.bmp", bmp(32, {9, 9, 9, 128, 8, 8, 8, 255}));
    const std::string tool = KORVELLE_RASTERTOOL;
    const std::string doc = dir + "/doc.vsk";
    ASSERT_EQ(std::system((tool + " vsk build " + doc + " " + dir + "/ground.bmp," + dir + "/glass.bmp " + dir +
                           "/glass.bmp").c_str()),
              0);
    std::string out = kvtest::RunCommand(tool + " vsk info " + doc);
    EXPECT_EQ(out, "version: 200\n"
                   "frames: 2\n"
                   "frame 0: name \"%framenumber%\", delay 1000, disposal 2, transparent -1, layers 2\n"
                   "  layer 0: name \"ground\", 2 x 1, 24 bits, visible 1, alpha none\n"
                   "  layer 1: name \"glass\", 2 x 1, 24 bits, visible 1, alpha on\n"
                   "frame 1: name \"%framenumber%\", delay 1000, disposal 2, transparent -1, layers 1\n"
                   "  layer 0: name \"glass\", 2 x 1, 24 bits, visible 1, alpha on\n");
    ASSERT_EQ(std::system((tool + " vsk copy " + doc + " " + dir + "/copy.vsk").c_str()), 0);
    std::ifstream a(doc, std::ios::binary), b(dir + "/copy.vsk", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
    // The composite of frame 0: glass over ground, half and whole.
    ASSERT_EQ(std::system((tool + " vsk frame " + doc + " 0 " + dir + "/f.bmp").c_str()), 0);
    std::ifstream f(dir + "/f.bmp", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(f), {});
    ASSERT_GE(bytes.size(), 60u);
    EXPECT_NEAR(uint8_t(bytes[54]), (9 * 128 + 1 * 127) / 255, 1);
    EXPECT_EQ(uint8_t(bytes[57]), 8);
    // One layer by itself: frame 0's glass, not the composite; indexes outside the document fail.
    ASSERT_EQ(std::system((tool + " vsk layer " + doc + " 0 1 " + dir + "/l.bmp").c_str()), 0);
    std::ifstream l(dir + "/l.bmp", std::ios::binary);
    const std::string layerBytes(std::istreambuf_iterator<char>(l), {});
    ASSERT_GE(layerBytes.size(), 60u);
    EXPECT_EQ(uint8_t(layerBytes[54]), 9);
    EXPECT_EQ(uint8_t(layerBytes[57]), 8);
    for (const char* bad : {" 2 0 ", " 1 1 ", " 0 -1 ", " 0 x "}) {
        int status = 0;
        kvtest::RunCommand(tool + " vsk layer " + doc + bad + dir + "/l.bmp 2>&1", &status);
        EXPECT_NE(status, 0) << bad;
    }
    // A damaged file: the system's message and a non-zero exit.
    write("bad.vsk", {'V', 'a', 's', 'k', 'X', '2', '0', '0', 9, 9});
    int status = 0;
    out = kvtest::RunCommand(tool + " vsk info " + dir + "/bad.vsk 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find(broken), std::string::npos) << out;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kv
