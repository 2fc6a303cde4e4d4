// BMP files, bare DIBs and CF_DIB blocks of TDIB: files written by ImageMagick read
// with the pixels ImageMagick decodes, our files read back by ImageMagick, the header
// bytes written, RLE data kept and expanded, and damaged files refused or clipped.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/bmprecords.h"
#include "platform/classes.h"
#include "platform/globalmem.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "raster/dibbmp.h"
#include "raster/dibshared.h"
#include "tests/disk_full.h"
#include "tests/raster/command_fixtures.h"
#include "tests/raster/raw_pixels.h"

using namespace kv;
using Bytes = std::vector<uint8_t>;

namespace {

// ---------------------------------------------------------------------------
// Helpers: files, shell commands, ImageMagick.

Bytes ReadFileBytes(const std::string& Path)
{
    TMemoryStream m;
    m.LoadFromFile(Path);
    return m.Bytes();
}

// The stream is a local, so it is destroyed on return, before any command that a test starts on
// the path afterwards.
void WriteFileBytes(const std::string& Path, const Bytes& Data)
{
    TFileStream f(Path, TFileMode::fmCreate);
    f.WriteBuffer(Data.data(), int64_t(Data.size()));
}

using kvtest::Quote;
using kvtest::RunCommand;

// The pixels as ImageMagick decodes them: R, G, B bytes, top row first.
Bytes MagickRGB(const std::string& Path)
{
    int st = 0;
    std::string out = RunCommand("convert " + Quote(Path) + " -depth 8 rgb:-", &st);
    // A fatal assertion cannot stand in a function that returns a value, so a failed conversion is
    // recorded and whatever came out is returned. Callers that compare sizes or pixels then fail
    // as well.
    EXPECT_EQ(st, 0) << "convert failed on " << Path;
    return Bytes(out.begin(), out.end());
}

// Writes a test picture with ImageMagick: every pixel of its 13 x 7 differs from its
// neighbours in at least one channel.
void MagickWrite(const std::string& Path, const std::string& Args, const std::string& Prefix)
{
    // Red grows with the column and green with the row, so side neighbours differ in red and upper
    // and lower ones in green. Blue adds a scattered third value: at column 3, row 2 it is (21 +
    // 6) % 11 = 5, or 0.5. The closing +channel takes off the blue selection, so that Args act on
    // the whole picture. Error output joins standard output to be shown in the assertion below.
    std::string cmd = "convert -size 13x7 xc:black -channel R -fx 'i/12' -channel G -fx 'j/6' "
                      "-channel B -fx '((i*7+j*3)%11)/10' +channel " +
                      Args + " " + Prefix + ":" + Quote(Path) + " 2>&1";
    int st = 0;
    std::string out = RunCommand(cmd, &st);
    // This ends the helper and not the test that called it. The caller goes on and fails again
    // when it reads the file.
    ASSERT_EQ(st, 0) << cmd << "\n" << out;
}

// Channel of a 16-bit pixel widened the way ImageMagick widens it (bit replication).
uint8_t Widen(uint32_t V, int Bits)
{
    // Channels of eight bits or more have nothing to fill in.
    if (Bits >= 8)
        return uint8_t(V);
    // The value moves to the top of the byte and its high bits are repeated below it, so that full
    // scale maps to 255. With 5 bits, 22 becomes 22 << 3 = 176, and 176 >> 5 = 5 fills the gap:
    // 181.
    uint32_t r = V << (8 - Bits);
    r |= r >> Bits;
    // Under four bits one repetition does not reach the bottom of the byte. With 3 bits, 5 gives
    // 160, then 180 with six bits filled, and 180 >> 6 = 2 completes it to 182.
    if (Bits < 4)
        r |= r >> (2 * Bits);
    return uint8_t(r);
}

using kvtest::RowPixel;

// Raw pixel values, top row first, read through the rows.
std::vector<uint32_t> RawPixels(const TDIB& D)
{
    // Reading rows expands a bitmap that still holds RLE data, even through the read-only accessor
    // and a const reference. A test that checks Compressed, Compression or the saved RLE bytes has
    // to do so before it calls this or DibRGB.
    std::vector<uint32_t> out;
    for (int y = 0; y < D.Height; ++y) {
        const uint8_t* row = D.GetScanLineReadOnly(y);
        for (int x = 0; x < D.Width; ++x)
            out.push_back(RowPixel(row, x, D.BitCount));
    }
    return out;
}

// The pixels as R, G, B bytes, top row first.
Bytes DibRGB(const TDIB& D)
{
    // Pixels go through the colour table up to 8 bits and through the bitmap's own channel masks
    // at 16, while 24 and 32 bits have a fixed order. The result has three bytes a pixel and no
    // row padding, the same shape as the output of MagickRGB, so the two can be compared directly.
    Bytes out;
    const TChannelFormat& f = D.ImageChannelFormat;
    for (uint32_t v : RawPixels(D)) {
        uint8_t r, g, b;
        if (D.BitCount <= 8) {
            const TRGBQuad& q = D.ColorTable[v];
            r = q.rgbRed, g = q.rgbGreen, b = q.rgbBlue;
        } else if (D.BitCount == 16) {
            // Extracts one channel: the trailing zeros of the mask give the shift, then the value
            // is widened to eight bits. With mask 0x7E0 and pixel 0x1234 the masked value is
            // 0x220, the shift 5, the channel 17, and Widen(17, 6) returns 69. The mask is handled
            // as unsigned so that its shifts bring in zeros, and a zero mask ends the loop at
            // once.
            auto field = [&](int32_t mask, int bits) {
                uint32_t m = uint32_t(mask);
                int shift = 0;
                while (m && !(m & 1))
                    m >>= 1, ++shift;
                return Widen((v & uint32_t(mask)) >> shift, bits);
            };
            r = field(f.RedMask, f.RedBits), g = field(f.GreenMask, f.GreenBits), b = field(f.BlueMask, f.BlueBits);
        } else {
            // The top byte of a 32-bit pixel is dropped, as the rgb: output it is compared with
            // has no alpha either.
            r = uint8_t(v >> 16), g = uint8_t(v >> 8), b = uint8_t(v);
        }
        out.insert(out.end(), {r, g, b});
    }
    return out;
}

// Reads the compression field, 16 bytes into the info header that the bitmap holds now. It changes
// to BI_RGB once RLE data has been expanded. In a file the same field is at 14 + 16.
uint32_t Compression(const TDIB& D) { return GetU32LE(D.GetBitmapInfo(), size_t(D.GetBitmapInfoSize()), 16); }

// Expects a whole BMP file with its 14-byte file header. ReadDataBytes is the counterpart for data
// that starts at the info header. Both let the reader's exceptions through, which the tests of
// damaged data rely on.
void LoadBytes(TDIB& D, const Bytes& B)
{
    TBytesStream s(B.data(), int64_t(B.size()));
    D.LoadFromStream(s);
}

void ReadDataBytes(TDIB& D, const Bytes& B)
{
    TBytesStream s(B.data(), int64_t(B.size()));
    D.ReadData(s);
}

// Gives the complete file, while WriteDataBytes gives the same bytes without the 14-byte file
// header. Neither expands RLE data.
Bytes SaveBytes(const TDIB& D)
{
    TMemoryStream m;
    D.SaveToStream(m);
    return m.Bytes();
}

Bytes WriteDataBytes(const TDIB& D)
{
    TMemoryStream m;
    D.WriteData(m);
    return m.Bytes();
}

// ---------------------------------------------------------------------------
// Hand-made BMP data.

struct BmpSpec {
    // Selects the layout MakeBmp builds as well as being the size of the header: 12 is the core
    // header with 16-bit sides, anything else an info header that is cut short or extended with
    // zeros.
    uint32_t HeaderSize = 40;
    int32_t Width = 1;
    // A negative height declares a top-down image. With a 12-byte header both sides are cut to 16
    // bits and taken as unsigned.
    int32_t Height = 1;
    uint16_t Bits = 8;
    // Has no effect with a 12-byte header, which has no such field, nor with a 16-byte one, which
    // ends just before it.
    uint32_t Comp = BI_RGB;
    std::optional<uint32_t> SizeImage;  // default: the pixel bytes given
    // Independent of the length of Colors, so that a test can announce more or fewer entries than
    // it supplies.
    uint32_t ClrUsed = 0;
    std::vector<TRGBQuad> Colors;       // written as triplets with a 12-byte header
    std::optional<TBitFieldMasks> Masks;  // after a 40-byte header, inside longer ones but 64
    Bytes Pixels;
    bool FileHeader = true;
    std::optional<uint32_t> OffBits;    // default: where the pixels start
    int EntryBytes = 0;                 // colour entry size; 0: 3 with a 12-byte header, else 4
};

// Lays the parts out in file order: file header, info header, masks, colour entries, pixels.
// Nothing is checked for consistency, because many tests need headers that contradict the data
// behind them.
Bytes MakeBmp(const BmpSpec& S)
{
    // The header starts zeroed, so fields past the first 40 bytes that are not set below read as
    // 0.
    Bytes info(S.HeaderSize, 0);
    if (S.HeaderSize == 12) {
        TBitmapCoreHeader h;
        h.bcWidth = uint16_t(S.Width);
        h.bcHeight = uint16_t(S.Height);
        h.bcBitCount = S.Bits;
        WriteBitmapCoreHeader(h, info.data(), info.size());
    } else {
        TBitmapInfoHeader h;
        h.biSize = S.HeaderSize;
        h.biWidth = S.Width;
        h.biHeight = S.Height;
        h.biBitCount = S.Bits;
        h.biCompression = S.Comp;
        h.biSizeImage = S.SizeImage.value_or(uint32_t(S.Pixels.size()));
        h.biClrUsed = S.ClrUsed;
        // Headers shorter than an info header are its first bytes.
        Bytes full(std::max<size_t>(info.size(), 40), 0);
        // The writer refuses fewer than 40 bytes, so a shorter header is written whole into a
        // scratch buffer first and then cut. For 16 bytes that keeps size, width, height, planes
        // and bit count.
        WriteBitmapInfoHeader(h, full.data(), 40);
        std::copy(full.begin(), full.begin() + long(std::min<size_t>(info.size(), 40)), info.begin());
        // Longer headers hold the masks in their own bytes 40 to 51. The 64-byte header is the
        // OS/2 one, whose bytes there have another meaning.
        if (S.Masks && S.HeaderSize > 40 && S.HeaderSize != 64)
            WriteBitFieldMasks(*S.Masks, info.data() + 40, 12);
    }
    // A 40-byte header has no room for masks, so they follow it as 12 separate bytes, ahead of any
    // colour entries. The header and masks together then take 52 bytes.
    if (S.Masks && S.HeaderSize == 40) {
        uint8_t m[12];
        WriteBitFieldMasks(*S.Masks, m, sizeof m);
        info.insert(info.end(), m, m + 12);
    }
    for (const TRGBQuad& q : S.Colors) {
        if (S.EntryBytes == 3 || (S.EntryBytes == 0 && S.HeaderSize == 12))
            info.insert(info.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed});
        else
            info.insert(info.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
    }
    Bytes out;
    if (S.FileHeader) {
        TBitmapFileHeader fh;
        // By now info holds the masks and colours too, so its length gives the start of the
        // pixels: 14 + 40 + 12 = 66 for a masked 16-bit file without colours. Offsets set by a
        // test replace this one, but bfSize still reports the real length.
        fh.bfOffBits = S.OffBits.value_or(uint32_t(14 + info.size()));
        fh.bfSize = uint32_t(14 + info.size() + S.Pixels.size());
        out.resize(14);
        WriteBitmapFileHeader(fh, out.data(), out.size());
    }
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), S.Pixels.begin(), S.Pixels.end());
    return out;
}

// Reads the data as a BMP file when it has a file header, else as a bare DIB.
void ReadSpec(TDIB& D, const BmpSpec& S)
{
    if (S.FileHeader)
        LoadBytes(D, MakeBmp(S));
    else
        ReadDataBytes(D, MakeBmp(S));
}

std::vector<TRGBQuad> Ramp(int N)
{
    // The components move in different directions, so the first 256 entries all differ and a
    // shifted or misaligned table shows up. Values wrap at 256: entry 200 is 200, 55 and 1400 %
    // 256 = 120. Past 255 the entries repeat from the start.
    std::vector<TRGBQuad> q(static_cast<size_t>(N));
    for (int i = 0; i < N; ++i)
        q[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    return q;
}

// An RLE8 or RLE4 image of Width x Height with the given data.
BmpSpec RleSpec(int Width, int Height, bool Rle4, Bytes Data)
{
    // The table is complete for the depth, since ClrUsed stays 0 and the reader then expects 16 or
    // 256 entries. SizeImage defaults to the length of Data, which the reader needs because the
    // length of RLE data does not follow from the sides.
    BmpSpec s;
    s.Width = Width;
    s.Height = Height;
    s.Bits = Rle4 ? 4 : 8;
    s.Comp = Rle4 ? BI_RLE4 : BI_RLE8;
    s.Colors = Ramp(Rle4 ? 16 : 256);
    s.Pixels = std::move(Data);
    return s;
}

// A test with a scratch folder of its own.
class TempDir : public ::testing::Test {
protected:
    // The folder is made here and not in the constructor, so that a failure to create it can be
    // asserted. TearDown destroys it again after each test.
    void SetUp() override
    {
        dir_.emplace("bmp");
        ASSERT_TRUE(std::filesystem::is_directory(dir_->Path));
    }
    void TearDown() override { dir_.reset(); }
    std::string Path(const std::string& Name) const { return dir_->File(Name); }
    // Holds a folder from SetUp to TearDown and is empty otherwise, so Path may be called from
    // test bodies but not from constructors.
    std::optional<kvtest::TempDir> dir_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Files written by ImageMagick.

struct MagickCase {
    const char* Name;
    const char* Args;
    const char* Prefix;
    // Compared with the file that ImageMagick really wrote. If it chooses another header form, the
    // test fails as a wrong fixture and not as a reading error.
    int HeaderSize;
    int Bits;
    uint32_t Comp;  // as kept in the store
};

// TempDir already derives from the test base class, so the parameter comes from the interface
// alone. TestWithParam would bring in that base a second time.
class MagickFiles : public TempDir, public ::testing::WithParamInterface<MagickCase> {};

TEST_P(MagickFiles, ReadAsMagickDecodesAndWriteBack)
{
    const MagickCase& c = GetParam();
    std::string in = Path("in.bmp");
    MagickWrite(in, c.Args, c.Prefix);
    Bytes file = ReadFileBytes(in);
    // The next check reads the header size from bytes 14 to 17.
    ASSERT_GE(file.size(), 18u);
    ASSERT_EQ(PeekU32LE(file.data() + 14), uint32_t(c.HeaderSize)) << "fixture is not the intended form";

    TDIB d;
    d.LoadFromFile(in);
    EXPECT_EQ(d.Width, 13);
    EXPECT_EQ(d.Height, 7);
    EXPECT_EQ(d.BitCount, c.Bits);
    // This check and the next come before DibRGB, which would expand the RLE cases and turn their
    // compression into BI_RGB.
    EXPECT_EQ(Compression(d), c.Comp);
    EXPECT_EQ(d.GetImage()->Compressed, c.Comp == BI_RLE8 || c.Comp == BI_RLE4);
    Bytes expected = MagickRGB(in);
    // 13 x 7 pixels of three bytes make 273. The fixed size keeps an empty or cut conversion from
    // passing as a match.
    ASSERT_EQ(expected.size(), 13u * 7 * 3);
    EXPECT_EQ(DibRGB(d), expected);

    // Our file, read by ImageMagick and by us.
    std::string out = Path("out.bmp");
    // DibRGB has read the rows by now, so the RLE cases are written expanded here. Writing them
    // unexpanded is covered by the RLE tests further down.
    d.SaveToFile(out);
    EXPECT_EQ(MagickRGB(out), expected);
    TDIB back;
    back.LoadFromFile(out);
    EXPECT_EQ(back.BitCount, c.Bits);
    EXPECT_EQ(DibRGB(back), expected);
}

// The prefix and the format define together pick the header: BMP2 gives 12 bytes, BMP3 gives 40,
// and BMP gives 124 unless bmp3 is asked for. In the alpha cases only the colour channels are
// compared. Names may hold letters, digits and underscores, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Bmp, MagickFiles,
    ::testing::Values(MagickCase{"p1", "-colors 2 -type Palette", "BMP3", 40, 1, BI_RGB},
                      MagickCase{"p4", "-colors 12 -type Palette", "BMP3", 40, 4, BI_RGB},
                      MagickCase{"p8", "-colors 60 -type Palette -compress None", "BMP3", 40, 8, BI_RGB},
                      MagickCase{"rle8", "-colors 60 -type Palette -compress RLE", "BMP3", 40, 8, BI_RLE8},
                      MagickCase{"rle8v5", "-colors 60 -type Palette -compress RLE -define bmp:format=bmp4", "BMP",
                                 124, 8, BI_RLE8},
                      MagickCase{"t24", "-type TrueColor", "BMP3", 40, 24, BI_RGB},
                      MagickCase{"t24v5", "-type TrueColor -define bmp:format=bmp4", "BMP", 124, 24, BI_RGB},
                      MagickCase{"t24bmp3", "-type TrueColor -define bmp:format=bmp3", "BMP", 40, 24, BI_RGB},
                      MagickCase{"rgb565", "-define bmp:subtype=RGB565", "BMP", 124, 16, BI_BITFIELDS},
                      MagickCase{"rgb555", "-define bmp:subtype=RGB555", "BMP", 124, 16, BI_BITFIELDS},
                      MagickCase{"argb1555", "-alpha set -channel A -fx 'i>6' +channel -define bmp:subtype=ARGB1555",
                                 "BMP", 124, 16, BI_BITFIELDS},
                      MagickCase{"argb32", "-alpha set -channel A -fx 'i/12' +channel", "BMP", 124, 32,
                                 BI_BITFIELDS},
                      MagickCase{"os2p4", "-colors 12 -type Palette", "BMP2", 12, 4, BI_RGB},
                      MagickCase{"os2p8", "-colors 60 -type Palette", "BMP2", 12, 8, BI_RGB},
                      MagickCase{"os2t24", "-type TrueColor", "BMP2", 12, 24, BI_RGB}),
    [](const ::testing::TestParamInfo<MagickCase>& i) { return std::string(i.param.Name); });

// A top-down file (negative height, first stored row at the top) made from a bottom-up one.
class TopDown : public TempDir, public ::testing::WithParamInterface<MagickCase> {};

// The flipped file is built by hand from ImageMagick's own rows. This only works for uncompressed
// data, where each row has the same length, and an RLE image may not be top-down in any case.
TEST_P(TopDown, ReadsAsTheBottomUpFile)
{
    const MagickCase& c = GetParam();
    std::string in = Path("in.bmp");
    MagickWrite(in, c.Args, c.Prefix);
    Bytes file = ReadFileBytes(in);
    TDIB bottomUp;
    LoadBytes(bottomUp, file);

    uint32_t off = PeekU32LE(file.data() + 10);
    // Stored rows are padded to a multiple of four bytes: 13 pixels of 24 bits are 39 bytes and
    // take 40. The padding has to move along with its row.
    int64_t rowBytes = DIBWidthBytes(13, c.Bits);
    // Everything before the pixels is kept as it is, with masks and colour table. The rows then
    // follow from the last stored one to the first.
    Bytes flipped(file.begin(), file.begin() + off);
    for (int i = 6; i >= 0; --i)
        flipped.insert(flipped.end(), file.begin() + off + i * rowBytes, file.begin() + off + (i + 1) * rowBytes);
    // The height is at 14 + 8 = 22. The sign alone tells a reader that the first stored row is the
    // top one.
    PokeI32LE(flipped.data() + 22, -7);
    std::string td = Path("td.bmp");
    // This copy is for ImageMagick. The bitmap reads the same bytes from memory.
    WriteFileBytes(td, flipped);

    TDIB topDown;
    LoadBytes(topDown, flipped);
    EXPECT_EQ(topDown.Height, 7);
    EXPECT_EQ(RawPixels(topDown), RawPixels(bottomUp));
    EXPECT_EQ(DibRGB(topDown), MagickRGB(in));
    EXPECT_EQ(DibRGB(topDown), MagickRGB(td));
    // Always written bottom-up.
    Bytes saved = SaveBytes(topDown);
    EXPECT_EQ(PeekI32LE(saved.data() + 22), 7);
}

INSTANTIATE_TEST_SUITE_P(Bmp, TopDown,
                         ::testing::Values(MagickCase{"p4", "-colors 12 -type Palette", "BMP3", 40, 4, 0},
                                           MagickCase{"p8", "-colors 60 -type Palette -compress None", "BMP3", 40,
                                                      8, 0},
                                           MagickCase{"t24", "-type TrueColor", "BMP3", 40, 24, 0},
                                           MagickCase{"rgb565", "-define bmp:subtype=RGB565", "BMP", 124, 16, 3},
                                           MagickCase{"argb32", "-alpha set", "BMP", 124, 32, 3}),
                         [](const ::testing::TestParamInfo<MagickCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------
// RLE data: kept as read, written unchanged, expanded on first row access.

class RleFiles : public TempDir {};

TEST_F(RleFiles, ResaveIsByteIdentical)
{
    std::string in = Path("in.bmp");
    MagickWrite(in, "-colors 60 -type Palette -compress RLE", "BMP3");
    Bytes file = ReadFileBytes(in);
    uint32_t off = PeekU32LE(file.data() + 10);
    // The image size is 20 bytes into the info header and gives the length of the RLE data.
    uint32_t sizeImage = PeekU32LE(file.data() + 14 + 20);
    ASSERT_EQ(PeekU32LE(file.data() + 14 + 16), BI_RLE8);

    TDIB d;
    LoadBytes(d, file);
    ASSERT_TRUE(d.GetImage()->Compressed);
    // While the data is compressed, Size counts the RLE bytes and not the expanded rows.
    EXPECT_EQ(d.Size, int64_t(sizeImage));
    Bytes saved = SaveBytes(d);
    EXPECT_TRUE(d.GetImage()->Compressed);  // writing does not expand
    uint32_t savedOff = PeekU32LE(saved.data() + 10);
    // The table is written with all 256 entries, whatever number the source file had, so the
    // pixels start at 1078. The two files may therefore have different offsets, and the data is
    // compared from each file's own one.
    EXPECT_EQ(savedOff, 14u + 40 + 1024);
    EXPECT_EQ(PeekU32LE(saved.data() + 14 + 16), BI_RLE8);
    EXPECT_EQ(PeekU32LE(saved.data() + 14 + 20), sizeImage);
    ASSERT_EQ(saved.size(), savedOff + sizeImage);
    EXPECT_TRUE(std::equal(saved.begin() + savedOff, saved.end(), file.begin() + off));

    TDIB again;
    LoadBytes(again, saved);
    // The first save may differ from ImageMagick's file in its header and table. From there on
    // loading and saving reproduce every byte.
    EXPECT_EQ(SaveBytes(again), saved);
    EXPECT_EQ(WriteDataBytes(again), Bytes(saved.begin() + 14, saved.end()));

    // First row access expands; the pixels are ImageMagick's.
    EXPECT_EQ(DibRGB(again), MagickRGB(in));
    EXPECT_FALSE(again.GetImage()->Compressed);
    EXPECT_EQ(Compression(again), BI_RGB);
    // Size now counts expanded rows: 13 bytes padded to 16, times 7, which is 112.
    EXPECT_EQ(again.Size, DIBWidthBytes(13, 8) * 7);
}

// Both images are 5 x 2. The RLE4 data is a run of three (1, 2, 1), an end of line, three literal
// indices 4, 5, 6 packed in two bytes, and the end mark. In the RLE8 data three literal bytes are
// followed by a pad byte, because literal runs fill an even number of bytes.
TEST(RleWrite, BothCodesAreWrittenUnexpandedInFilesAndClipboardBlocks)
{
    const struct {
        bool Rle4;
        Bytes Data;
        uint32_t Comp;
        uint32_t InfoSize;
    } cases[] = {
        {true, {3, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 1}, BI_RLE4, 40 + 16 * 4},
        {false, {2, 9, 0, 0, 0, 3, 4, 5, 6, 0, 0, 1}, BI_RLE8, 40 + 256 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rle4);
        TDIB d;
        LoadBytes(d, MakeBmp(RleSpec(5, 2, c.Rle4, c.Data)));
        ASSERT_TRUE(d.GetImage()->Compressed);
        Bytes saved = SaveBytes(d);
        ASSERT_EQ(saved.size(), 14 + c.InfoSize + c.Data.size());
        // The file size is at offset 2, the pixel offset at 10. Both have to follow the real
        // length of the RLE data and not the size of the expanded rows.
        EXPECT_EQ(PeekU32LE(saved.data() + 2), saved.size());
        EXPECT_EQ(PeekU32LE(saved.data() + 10), 14 + c.InfoSize);
        EXPECT_EQ(PeekU32LE(saved.data() + 14 + 16), c.Comp);
        EXPECT_EQ(PeekU32LE(saved.data() + 14 + 20), uint32_t(c.Data.size()));
        EXPECT_TRUE(std::equal(c.Data.begin(), c.Data.end(), saved.begin() + 14 + c.InfoSize));

        uint16_t format = 0;
        HGLOBAL block = nullptr;
        HPALETTE palette = 0;
        d.SaveToClipboardFormat(format, block, palette);
        EXPECT_TRUE(d.GetImage()->Compressed);
        TDIB back;
        back.LoadFromClipboardFormat(format, block, palette);
        // The block is released before anything is compared, so the loaded bitmap must have its
        // own copy of the data.
        GlobalFree(block);
        EXPECT_TRUE(back.GetImage()->Compressed);
        // Has to come before the next check, since reading the pixels expands both bitmaps.
        EXPECT_EQ(SaveBytes(back), saved);
        EXPECT_EQ(RawPixels(back), RawPixels(d));
    }
}

// Hand-made RLE data checked against ImageMagick's decoding and the expected indices.
struct RleCase {
    const char* Name;
    int Width;
    int Height;
    bool Rle4;
    Bytes Data;
    // Pixels that the data jumps over are expected as index 0.
    std::vector<uint32_t> Expected;  // top row first
};

class RleData : public TempDir, public ::testing::WithParamInterface<RleCase> {};

TEST_P(RleData, ExpandsAsMagickDoes)
{
    const RleCase& c = GetParam();
    // ImageMagick wants at least as many bytes as the expanded rows: zeros after the end.
    Bytes data = c.Data;
    // One byte per pixel and padded rows give an upper bound that covers RLE4 too. The zeros come
    // after the end mark, so they add no pixels, though SizeImage includes them.
    data.resize(std::max<size_t>(data.size(), size_t(DIBWidthBytes(c.Width, 8) * c.Height)));
    Bytes file = MakeBmp(RleSpec(c.Width, c.Height, c.Rle4, data));
    std::string path = Path("rle.bmp");
    WriteFileBytes(path, file);
    TDIB d;
    LoadBytes(d, file);
    ASSERT_TRUE(d.GetImage()->Compressed);
    EXPECT_EQ(RawPixels(d), c.Expected);
    EXPECT_EQ(DibRGB(d), MagickRGB(path));
}

// The first row of the data is the bottom one, so it is the last in the expected list. In
// rle4_delta a run gives 15 and 1 in columns 0 and 1, the delta (1, 1) leads to column 3 of the
// next row, and the run 0x56 puts 5, 6, 5 there. Columns 0 to 2 of that row stay 0.
INSTANTIATE_TEST_SUITE_P(
    Bmp, RleData,
    ::testing::Values(
        // Delta (3, 1): three pixels right on the next stored row (one row up in the image).
        RleCase{"rle8_delta", 8, 3, false, {2, 5, 0, 2, 3, 1, 2, 7, 0, 1},
                {0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 7, 7, 0, /**/ 5, 5, 0, 0, 0, 0, 0, 0}},
        // Encoded and absolute runs, odd absolute length padded, end of line, end of bitmap.
        RleCase{"rle8_runs", 6, 2, false, {3, 9, 0, 3, 1, 2, 3, 0, 0, 0, 5, 4, 0, 1},
                {4, 4, 4, 4, 4, 0, /**/ 9, 9, 9, 1, 2, 3}},
        RleCase{"rle4_runs", 8, 2, true, {5, 0x12, 0, 3, 0xAB, 0xC0, 0, 0, 7, 0x34, 0, 1},
                {3, 4, 3, 4, 3, 4, 3, 0, /**/ 1, 2, 1, 2, 1, 0xA, 0xB, 0xC}},
        RleCase{"rle4_delta", 6, 2, true, {2, 0xF1, 0, 2, 1, 1, 3, 0x56, 0, 1},
                {0, 0, 0, 5, 6, 5, /**/ 0xF, 1, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<RleCase>& i) { return std::string(i.param.Name); });

// Damaged RLE data: clipped to the image, never read or written out of bounds.
struct DamagedRle {
    const char* Name;
    int Width;
    int Height;
    bool Rle4;
    Bytes Data;
    std::vector<uint32_t> Expected;  // top row first
};

class DamagedRleData : public ::testing::TestWithParam<DamagedRle> {};

// The data is decoded twice: once through the whole reader, and once by DecodeRLE alone into a
// buffer of exactly the needed size, so that a write past the last row is not hidden by spare
// memory.
TEST_P(DamagedRleData, IsClipped)
{
    const DamagedRle& c = GetParam();
    TDIB d;
    LoadBytes(d, MakeBmp(RleSpec(c.Width, c.Height, c.Rle4, c.Data)));
    EXPECT_EQ(RawPixels(d), c.Expected);
    // The same data straight into a buffer without slack: ASan sees any overrun.
    int64_t wb = DIBWidthBytes(c.Width, c.Rle4 ? 4 : 8);
    // Starts as zeros, because the pixels that damaged data never reaches are expected to be 0.
    std::vector<uint8_t> out(size_t(wb * c.Height), 0);
    std::vector<uint8_t> data(c.Data);
    DecodeRLE(data.data(), int64_t(data.size()), c.Rle4, out.data(), wb, c.Width, c.Height);
    std::vector<uint32_t> decoded;
    // The decoder stores the bottom row first, so the rows are taken in reverse to match the
    // expected list.
    for (int y = c.Height - 1; y >= 0; --y)
        for (int x = 0; x < c.Width; ++x)
            decoded.push_back(RowPixel(out.data() + y * wb, x, c.Rle4 ? 4 : 8));
    EXPECT_EQ(decoded, c.Expected);
}

// Runs are cut at the right edge and do not wrap. In run_past_row 255 pixels of 5 fill the four
// columns, and the following run of 6 is dropped because no end of line came. In delta_past_row
// the column goes past the edge, the next run is lost, and the end of line starts again at column
// 0, where 3 is stored. In absolute_past_row the surplus literals are consumed too, so the bytes
// after them are not misread as codes.
INSTANTIATE_TEST_SUITE_P(
    Bmp, DamagedRleData,
    ::testing::Values(
        DamagedRle{"run_past_row", 4, 2, false, {255, 5, 2, 6}, {0, 0, 0, 0, /**/ 5, 5, 5, 5}},
        DamagedRle{"absolute_past_row", 3, 2, false, {0, 5, 1, 2, 3, 4, 5, 0, 1, 9}, {0, 0, 0, /**/ 1, 2, 3}},
        DamagedRle{"absolute_past_data", 4, 1, false, {0, 200, 1, 2}, {1, 2, 0, 0}},
        DamagedRle{"delta_past_image", 3, 2, false, {1, 4, 0, 2, 0, 255, 2, 9}, {0, 0, 0, /**/ 4, 0, 0}},
        DamagedRle{"delta_past_row", 3, 2, false, {0, 2, 200, 0, 2, 9, 0, 0, 1, 3}, {3, 0, 0, /**/ 0, 0, 0}},
        DamagedRle{"delta_truncated", 3, 1, false, {1, 4, 0, 2, 1}, {4, 0, 0}},
        DamagedRle{"escape_truncated", 3, 1, false, {2, 4, 0}, {4, 4, 0}},
        DamagedRle{"eol_past_image", 2, 2, false, {0, 0, 0, 0, 0, 0, 0, 0, 2, 8, 0, 1}, {0, 0, /**/ 0, 0}},
        DamagedRle{"trailing_eob", 2, 2, false, {2, 1, 0, 0, 2, 3, 0, 0, 0, 1}, {3, 3, /**/ 1, 1}},
        DamagedRle{"no_end", 2, 2, false, {1, 6}, {0, 0, /**/ 6, 0}},
        DamagedRle{"rle4_run_past_row", 3, 2, true, {9, 0x12, 0, 0, 4, 0x77}, {7, 7, 7, /**/ 1, 2, 1}},
        DamagedRle{"rle4_absolute_past_row", 3, 1, true, {0, 9, 0x12, 0x34, 0x56}, {1, 2, 3}},
        DamagedRle{"rle4_absolute_past_data", 4, 1, true, {0, 8, 0xAB}, {0xA, 0xB, 0, 0}}),
    [](const ::testing::TestParamInfo<DamagedRle>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------
// Header bytes of written files.

TEST(BmpWrite, HeaderBytes)
{
    struct Case {
        int Bits;
        TChannelFormat Format;
        uint32_t Comp;
        // Bytes from the start of the info header to the pixels: the 40-byte header with either a
        // full colour table or three masks.
        uint32_t InfoSize;
        std::vector<uint32_t> Masks;
    };
    const Case cases[] = {
        {1, ChannelFormat888(), BI_RGB, 40 + 2 * 4, {}},
        {4, ChannelFormat888(), BI_RGB, 40 + 16 * 4, {}},
        {8, ChannelFormat888(), BI_RGB, 40 + 256 * 4, {}},
        {16, ChannelFormat555(), BI_BITFIELDS, 52, {0x7C00, 0x3E0, 0x1F}},
        {16, ChannelFormat565(), BI_BITFIELDS, 52, {0xF800, 0x7E0, 0x1F}},
        {24, ChannelFormat888(), BI_RGB, 40, {}},
        {32, ChannelFormat888(), BI_BITFIELDS, 52, {0xFF0000, 0xFF00, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bits);
        TDIB d;
        // The format is set before SetSize, so that the new image is created with it. The masks
        // expected below depend on this order.
        d.ChannelFormat = c.Format;
        d.SetSize(5, 3, c.Bits);
        Bytes b = SaveBytes(d);
        // For 24 bits a row is 15 bytes padded to 16, and three rows make 48.
        int64_t size = DIBWidthBytes(5, c.Bits) * 3;
        // Fatal, because the header fields and masks below are read at fixed offsets.
        ASSERT_EQ(int64_t(b.size()), 14 + c.InfoSize + size);
        TBitmapFileHeader fh = ReadBitmapFileHeader(b.data(), b.size());
        // The letters B and M read as a little-endian 16-bit value.
        EXPECT_EQ(fh.bfType, 0x4D42);
        EXPECT_EQ(fh.bfSize, b.size());
        EXPECT_EQ(fh.bfReserved1, 0);
        EXPECT_EQ(fh.bfReserved2, 0);
        EXPECT_EQ(fh.bfOffBits, 14 + c.InfoSize);
        TBitmapInfoHeader ih = ReadBitmapInfoHeader(b.data() + 14, b.size() - 14);
        EXPECT_EQ(ih.biSize, 40u);
        EXPECT_EQ(ih.biWidth, 5);
        EXPECT_EQ(ih.biHeight, 3);
        EXPECT_EQ(ih.biPlanes, 1);
        EXPECT_EQ(ih.biBitCount, c.Bits);
        EXPECT_EQ(ih.biCompression, c.Comp);
        EXPECT_EQ(ih.biSizeImage, uint32_t(size));
        // Zero stands for a full table of the depth, which is what is written up to 8 bits.
        EXPECT_EQ(ih.biClrUsed, 0u);
        // The masks start at 14 + 40 = 54. At 32 bits they are written even for the ordinary 8-8-8
        // layout.
        for (size_t i = 0; i < c.Masks.size(); ++i)
            EXPECT_EQ(PeekU32LE(b.data() + 54 + 4 * i), c.Masks[i]);
        // The bare DIB is the file without its 14-byte header.
        EXPECT_EQ(WriteDataBytes(d), Bytes(b.begin() + 14, b.end()));
    }
}

TEST(BmpWrite, EmptyImageWritesNothing)
{
    TDIB d;
    // There is not even a file header. Loading such an empty result leaves a bitmap as it was,
    // while reading it as a bare DIB empties the bitmap, as the test of empty streams shows.
    EXPECT_TRUE(SaveBytes(d).empty());
    EXPECT_TRUE(WriteDataBytes(d).empty());
}

TEST(BmpWrite, RoundTripKeepsPixelsAndTable)
{
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        TDIB d;
        d.ChannelFormat = bits == 16 ? ChannelFormat565() : ChannelFormat888();
        d.SetSize(9, 4, bits);
        // The table is filled in the member first, and ApplyColorTable then puts it in force for
        // the image. The entries a low depth does not use are filled as well but not compared.
        for (int i = 0; i < 256; ++i)
            d.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0};
        d.ApplyColorTable();
        for (int y = 0; y < 4; ++y) {
            // Fills the whole row with its padding, so every pixel gets a value. Only the pixels
            // inside the width are compared: at 1 bit, 9 pixels use two of the four bytes, and
            // seven bits of the second stay out.
            uint8_t* row = d.GetScanLine(y);
            for (int64_t i = 0; i < d.WidthBytes; ++i)
                row[i] = uint8_t(y * 31 + i * 7 + 1);
        }
        TDIB back;
        LoadBytes(back, SaveBytes(d));
        EXPECT_EQ(back.BitCount, bits);
        EXPECT_TRUE(SameChannelMasks(back.ImageChannelFormat, d.ImageChannelFormat));
        EXPECT_EQ(RawPixels(back), RawPixels(d));
        if (bits <= 8) {
            for (int i = 0; i < (1 << bits); ++i)
                EXPECT_EQ(back.ColorTable[size_t(i)], d.ColorTable[size_t(i)]);
        }
    }
}

// ---------------------------------------------------------------------------
// Reading particular layouts.

TEST(BmpRead, SixteenBitFormats)
{
    Bytes px = {0x1F, 0x7C, 0xE0, 0x03, 0, 0, 0, 0};  // two pixels and padding
    BmpSpec s;
    s.Width = 2;
    s.Bits = 16;
    s.Pixels = px;
    TDIB d;
    LoadBytes(d, MakeBmp(s));  // compression 0: 5-5-5
    EXPECT_TRUE(SameChannelMasks(d.ImageChannelFormat, ChannelFormat555()));
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{0x7C1F, 0x03E0}));

    // The same bytes now under 5-6-5 masks. The raw values stay the same and only the channel
    // format changes, since both layouts are kept as they are stored.
    s.Comp = BI_BITFIELDS;
    s.Masks = TBitFieldMasks{0xF800, 0x7E0, 0x1F};
    LoadBytes(d, MakeBmp(s));
    EXPECT_TRUE(SameChannelMasks(d.ImageChannelFormat, ChannelFormat565()));
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{0x7C1F, 0x03E0}));
}

TEST(BmpRead, MasksInsideLongHeaders)
{
    // 52-, 56-, 108- and 124-byte headers keep their masks at bytes 40-51; the pixels follow
    // the header directly, in a bare DIB as well as in a file.
    for (uint32_t hs : {52u, 56u, 108u, 124u}) {
        for (bool file : {true, false}) {
            SCOPED_TRACE(testing::Message() << hs << (file ? " file" : " bare"));
            BmpSpec s;
            s.HeaderSize = hs;
            s.Width = 2;
            s.Bits = 16;
            s.Comp = BI_BITFIELDS;
            s.Masks = TBitFieldMasks{0xF800, 0x7E0, 0x1F};
            // Exactly one row and nothing after it. A reader that skipped 12 more bytes for masks
            // behind the header would run out of data here.
            s.Pixels = {0x34, 0x12, 0x78, 0x56};
            s.FileHeader = file;
            TDIB d;
            ReadSpec(d, s);
            EXPECT_TRUE(SameChannelMasks(d.ImageChannelFormat, ChannelFormat565()));
            EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{0x1234, 0x5678}));
        }
    }
}

TEST(BmpRead, ThirtyTwoBitMasksAtOtherPositions)
{
    // Red in the low byte: accepted as 8-8-8 and stored packed red-high.
    BmpSpec s;
    s.Width = 2;
    s.Bits = 32;
    s.Comp = BI_BITFIELDS;
    s.Masks = TBitFieldMasks{0xFF, 0xFF00, 0xFF0000};
    // The first pixel reads as 0x80332211. Its red 0x11 is in the low byte and moves up, blue 0x33
    // moves down, and the byte outside the masks stays on top, giving 0x80112233.
    s.Pixels = {0x11, 0x22, 0x33, 0x80, 0xAA, 0xBB, 0xCC, 0x00};
    TDIB d;
    LoadBytes(d, MakeBmp(s));
    EXPECT_TRUE(SameChannelMasks(d.ImageChannelFormat, ChannelFormat888()));
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{0x80112233, 0x00AABBCC}));

    // 5-5-5 with blue high and red low.
    BmpSpec t;
    t.Width = 1;
    t.Bits = 16;
    t.Comp = BI_BITFIELDS;
    t.Masks = TBitFieldMasks{0x1F, 0x3E0, 0x7C00};
    // The file's value is 0x7C01. Stored with red high it becomes 1 << 10 plus 31, which is
    // 0x041F.
    t.Pixels = {0x01, 0x7C, 0, 0};  // red 1, blue 31
    LoadBytes(d, MakeBmp(t));
    EXPECT_TRUE(SameChannelMasks(d.ImageChannelFormat, ChannelFormat555()));
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{0x041F}));
}

TEST(BmpRead, TwentyFourBitMasksAtOtherPositions)
{
    // Red in the first byte of each pixel: repacked to the usual blue, green, red order.
    for (uint32_t hs : {40u, 56u}) {
        SCOPED_TRACE(hs);
        BmpSpec s;
        s.HeaderSize = hs;
        s.Width = 2;
        s.Height = 2;
        s.Bits = 24;
        s.Comp = BI_BITFIELDS;
        s.Masks = TBitFieldMasks{0xFF, 0xFF00, 0xFF0000};
        // Bottom row, then top row; each 6 bytes of pixels and 2 of padding.
        s.Pixels = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0, 0x01, 0x02, 0x03, 0xFE, 0x00, 0x7F, 0, 0};
        TDIB d;
        LoadBytes(d, MakeBmp(s));
        EXPECT_EQ(d.BitCount, 24);
        EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{0x010203, 0xFE007F, 0x112233, 0x445566}));
    }
}

TEST(BmpRead, RepackedThirtyTwoBitPixelsKeepTheirFourthByte)
{
    struct Case {
        TBitFieldMasks Masks;
        Bytes Pixel;        // the file's four bytes
        uint32_t Expected;  // 0xAARRGGBB with AA the bits outside the file's masks
    };
    // In the second case the file's value is 0x11223380. The masks select red 0x11, green 0x22 and
    // blue 0x33, and the low byte 0x80, which no mask covers, moves to the top. The fourth case
    // has the uncovered byte in the middle of the value.
    const Case cases[] = {
        {{0xFF, 0xFF00, 0xFF0000}, {0x11, 0x22, 0x33, 0x80}, 0x80112233},         // R G B X
        {{0xFF000000, 0xFF0000, 0xFF00}, {0x80, 0x33, 0x22, 0x11}, 0x80112233},   // X B G R
        {{0xFF00, 0xFF0000, 0xFF000000}, {0xC5, 0x11, 0x22, 0x33}, 0xC5112233},   // X R G B
        {{0xFF000000, 0xFF, 0xFF00}, {0x22, 0x33, 0x01, 0x11}, 0x01112233},       // G B X R
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Masks.Red);
        BmpSpec s;
        s.Width = 1;
        s.Bits = 32;
        s.Comp = BI_BITFIELDS;
        s.Masks = c.Masks;
        s.Pixels = c.Pixel;
        TDIB d;
        LoadBytes(d, MakeBmp(s));
        EXPECT_TRUE(SameChannelMasks(d.ImageChannelFormat, ChannelFormat888()));
        EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{c.Expected}));
    }
}

TEST(BmpRead, OS2InfoHeader)
{
    // A 64-byte OS/2 2.x header: an info header's fields in its first 40 bytes, four-byte
    // colour entries after it.
    BmpSpec s;
    s.HeaderSize = 64;
    s.Width = 3;
    s.Height = 2;
    s.Bits = 8;
    s.Colors = Ramp(256);
    // Each row is three pixels and a padding byte, with the bottom row first.
    s.Pixels = {0, 1, 2, 0, 200, 100, 255, 0};
    for (bool file : {true, false}) {
        SCOPED_TRACE(file);
        s.FileHeader = file;
        TDIB d;
        ReadSpec(d, s);
        EXPECT_EQ(d.BitCount, 8);
        EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{200, 100, 255, 0, 1, 2}));
        EXPECT_EQ(d.ColorTable[200], (TRGBQuad{200, 55, uint8_t(200 * 7), 0}));
        EXPECT_EQ(Compression(d), uint32_t(BI_RGB));
    }
    // RLE8 data under the same header.
    BmpSpec r = RleSpec(3, 1, false, {3, 9, 0, 1});
    // Changed after RleSpec filled in the rest. MakeBmp reads the size when it builds the data, so
    // the table still lands right behind the longer header.
    r.HeaderSize = 64;
    TDIB d;
    LoadBytes(d, MakeBmp(r));
    EXPECT_EQ(Compression(d), uint32_t(BI_RLE8));
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{9, 9, 9}));
}

TEST(BmpRead, OS2HeadersCutTo16BytesAndThreeByteTables)
{
    // The OS/2 2.x header cut after its bit count reads with the fields it leaves out as 0;
    // either OS/2 2.x header reads a table of four-byte entries, or of three-byte ones when
    // the pixels start right behind that many bytes.
    struct TCase {
        uint32_t HeaderSize;
        int EntryBytes;
        bool FileHeader;
    };
    // A bare DIB with three-byte entries is not among the cases: the entry size is told from the
    // pixel offset, and that is in the file header. With the 16-byte header and 256 entries the
    // pixels start at 14 + 16 + 768 = 798, against 1054 for four-byte entries.
    const TCase cases[] = {{16, 4, true}, {16, 4, false}, {16, 3, true}, {64, 3, true}, {64, 4, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.HeaderSize) + " header, " + std::to_string(c.EntryBytes) + "-byte entries" +
                     (c.FileHeader ? "" : ", no file header"));
        BmpSpec s;
        s.HeaderSize = c.HeaderSize;
        s.EntryBytes = c.EntryBytes;
        s.FileHeader = c.FileHeader;
        s.Width = 3;
        s.Height = 2;
        s.Bits = 8;
        s.Colors = Ramp(256);
        s.Pixels = {0, 1, 2, 0, 200, 100, 255, 0};
        TDIB d;
        ReadSpec(d, s);
        EXPECT_EQ(d.Width, 3);
        EXPECT_EQ(d.BitCount, 8);
        EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{200, 100, 255, 0, 1, 2}));
        EXPECT_EQ(d.ColorTable[200], (TRGBQuad{200, 55, uint8_t(200 * 7), 0}));
        EXPECT_EQ(d.ColorTable[255], (TRGBQuad{255, 0, uint8_t(255 * 7), 0}));
    }
    // The short header cannot carry a compression: 4 bits with 16 entries.
    BmpSpec s;
    // The compression would begin at byte 16, just where this header ends, so it reads as 0, which
    // is BI_RGB.
    s.HeaderSize = 16;
    s.Width = 2;
    s.Height = 1;
    s.Bits = 4;
    s.Colors = Ramp(16);
    // The high half of a byte is the left pixel: 3, then 10.
    s.Pixels = {0x3A, 0, 0, 0};
    TDIB d;
    LoadBytes(d, MakeBmp(s));
    EXPECT_EQ(Compression(d), uint32_t(BI_RGB));
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{3, 10}));
}

TEST(BmpRead, ImagesUpToThePixelBudgetAreRead)
{
    // 2^28 pixels exactly, as RLE8 data that stays compressed: read; one row more is refused
    // (by the damaged-file table below).
    BmpSpec s = RleSpec(16384, 16384, false, {4, 7, 0, 1});
    // Ties the literal sides to the limit. If the constant is changed, the test stops here and
    // does not pass for another reason.
    ASSERT_EQ(int64_t(s.Width) * s.Height, MaxReaderPixels);
    TDIB d;
    LoadBytes(d, MakeBmp(s));
    EXPECT_EQ(d.Width, 16384);
    EXPECT_EQ(d.Height, 16384);
    EXPECT_EQ(Compression(d), uint32_t(BI_RLE8));
    // The four RLE bytes are all that is stored. Reading a row would expand the image to
    // 268,435,456 bytes, so this test does not look at pixels.
    EXPECT_EQ(d.GetImage()->StoreSize, 4);
}

TEST(BmpRead, ALoweredPixelBudgetRefusesWhatItNoLongerHolds)
{
    // The limit outlives this test, so it is checked to be at its default first and put back at
    // the end.
    ASSERT_EQ(ReaderPixelLimit(), MaxReaderPixels);
    // The bound is inclusive: 64 x 64 is exactly 4096 and is read, while 64 x 65 is 4160 and is
    // refused.
    SetReaderPixelLimit(64 * 64);
    TDIB d;
    LoadBytes(d, MakeBmp(RleSpec(64, 64, false, {4, 7, 0, 1})));
    EXPECT_EQ(d.Width, 64);
    EXPECT_THROW(LoadBytes(d, MakeBmp(RleSpec(64, 65, false, {4, 7, 0, 1}))), EInvalidGraphic);
    SetReaderPixelLimit(MaxReaderPixels);
}

TEST(BmpRead, CoreHeaderWithTripletTable)
{
    BmpSpec s;
    s.HeaderSize = 12;
    s.Width = 4;
    s.Bits = 8;
    s.Colors = Ramp(256);
    // Four pixels fill the row without padding. The table before it takes 768 bytes, so reading it
    // as four-byte entries would run into these pixels and past the end.
    s.Pixels = {0, 1, 128, 255};
    TDIB d;
    LoadBytes(d, MakeBmp(s));
    EXPECT_EQ(d.BitCount, 8);
    for (int i = 0; i < 256; ++i) {
        TRGBQuad q = Ramp(256)[size_t(i)];
        ASSERT_EQ(d.ColorTable[size_t(i)], q) << i;
    }
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{0, 1, 128, 255}));
}

TEST(BmpRead, ColorsUsedBeyondTheTableAreSkipped)
{
    // A 4-bit bare DIB announcing 20 entries: 16 kept, 4 skipped, then the pixels.
    BmpSpec s;
    s.Width = 2;
    s.Bits = 4;
    s.ClrUsed = 20;
    s.Colors = Ramp(20);
    s.Pixels = {0x3F, 0, 0, 0};
    // Without a file header no offset says where the pixels are. They are found only if all 20
    // entries are passed, the 16 bytes of the last four included.
    s.FileHeader = false;
    TDIB d;
    ReadDataBytes(d, MakeBmp(s));
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{3, 15}));
    EXPECT_EQ(d.ColorTable[15], Ramp(20)[15]);

    // 8 bits with 300 entries, bare and in a file.
    s.Bits = 8;
    // Here 44 entries, or 176 bytes, have to be skipped. In the file version the pixel offset
    // points past them too, at 14 + 40 + 1200 = 1254.
    s.ClrUsed = 300;
    s.Colors = Ramp(300);
    s.Pixels = {7, 200, 0, 0};
    ReadDataBytes(d, MakeBmp(s));
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{7, 200}));
    EXPECT_EQ(d.ColorTable[255], Ramp(300)[255]);
    s.FileHeader = true;
    LoadBytes(d, MakeBmp(s));
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{7, 200}));

    // Fewer entries than the depth holds: the rest are 0.
    s.ClrUsed = 3;
    s.Colors = Ramp(3);
    LoadBytes(d, MakeBmp(s));
    EXPECT_EQ(d.ColorTable[2], Ramp(3)[2]);
    EXPECT_EQ(d.ColorTable[3], TRGBQuad{});
}

TEST(BmpRead, ColorsUsedAboveEightBits)
{
    // Entries announced by biClrUsed come in above 8 bits too, after the masks; they are
    // kept in the table but not written back (no colour entries above 8 bits).
    struct Case {
        uint16_t Bits;
        uint32_t Comp;
        bool File;
        Bytes Pixels;
        uint32_t Pixel;
        // The size after loading, without the two colours: 40 bytes, or 52 with masks.
        int InfoSize;
    };
    const Case cases[] = {
        {16, BI_BITFIELDS, false, {0x34, 0x12, 0, 0}, 0x1234, 52},
        {16, BI_BITFIELDS, true, {0x34, 0x12, 0, 0}, 0x1234, 52},
        {24, BI_RGB, true, {1, 2, 3, 0}, 0x030201, 40},
        {32, BI_BITFIELDS, false, {1, 2, 3, 4}, 0x04030201, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bits << (c.File ? " file" : " bare"));
        BmpSpec s;
        s.Bits = c.Bits;
        s.Comp = c.Comp;
        if (c.Comp == BI_BITFIELDS)
            s.Masks = c.Bits == 16 ? TBitFieldMasks{0xF800, 0x7E0, 0x1F} : TBitFieldMasks{0xFF0000, 0xFF00, 0xFF};
        // These eight bytes come between the masks and the pixels. If they were not passed in a
        // bare DIB, the first colour would be read as the pixel.
        s.ClrUsed = 2;
        s.Colors = Ramp(2);
        s.Pixels = c.Pixels;
        s.FileHeader = c.File;
        TDIB d;
        if (c.File)
            LoadBytes(d, MakeBmp(s));
        else
            ReadDataBytes(d, MakeBmp(s));
        EXPECT_EQ(RawPixels(d), std::vector<uint32_t>{c.Pixel});
        EXPECT_EQ(d.ColorTable[0], Ramp(2)[0]);
        EXPECT_EQ(d.ColorTable[1], Ramp(2)[1]);
        EXPECT_EQ(d.ColorTable[2], TRGBQuad{});
        EXPECT_EQ(d.GetColorCount(), 0);
        EXPECT_EQ(d.GetBitmapInfoSize(), c.InfoSize);
        // A saved masked file has its pixels at 66, straight after the masks. The colours are
        // gone, and the offset must not count them.
        EXPECT_EQ(PeekU32LE(SaveBytes(d).data() + 10), uint32_t(14 + c.InfoSize));
    }
}

TEST(BmpRead, PixelOffsetIsFollowed)
{
    BmpSpec s;
    s.Width = 1;
    s.Bits = 24;
    s.Pixels = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 0};  // 4 bytes of gap, then the pixel row
    // A reader that went on straight after the header would take 0xBEADDE from the gap.
    s.OffBits = 14 + 40 + 4;
    TDIB d;
    LoadBytes(d, MakeBmp(s));
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{0x030201}));

    // A file that starts inside a larger stream: the offset counts from the file's start.
    s.OffBits.reset();
    s.Pixels = {9, 8, 7, 0};
    Bytes inner = MakeBmp(s);
    Bytes outer = {0xAA, 0xBB, 0xCC};
    outer.insert(outer.end(), inner.begin(), inner.end());
    TBytesStream stream(outer.data(), int64_t(outer.size()));
    // The file's own offset is 54 but its pixels are at byte 57 of the stream. The reader has to
    // add the position it started from.
    stream.SetPosition(3);
    d.LoadFromStream(stream);
    EXPECT_EQ(RawPixels(d), (std::vector<uint32_t>{0x070809}));
}

TEST(BmpRead, EmptyStreams)
{
    TDIB d;
    d.SetSize(3, 2, 8);
    // The pointer is compared afterwards, which also reveals a replacement by an equal image.
    TDIBSharedImage* store = d.GetImage();
    LoadBytes(d, {});  // no byte at all: nothing happens
    EXPECT_EQ(d.GetImage(), store);
    EXPECT_EQ(d.Width, 3);
    ReadDataBytes(d, {});  // a bare DIB of no bytes is an empty image
    EXPECT_TRUE(d.GetEmpty());
}

// ---------------------------------------------------------------------------
// Damaged files: refused with a clear error, the bitmap keeps its previous store.

namespace {

// Two of the kinds share an exception class with another one. InvalidDIB and TooLarge arrive as
// EInvalidGraphic, BitCount and PixelFormat as EInvalidGraphicOperation, and the message tells
// them apart. Read stands for EReadError, raised when the data ends too early.
enum class Err { InvalidDIB, BitCount, PixelFormat, Read, TooLarge };

struct Damaged {
    const char* Name;
    // A function and not the bytes, so that the data is built when its test runs.
    std::function<Bytes()> Make;
    Err Expect;
    bool Bare = false;  // read with ReadData
};

// A valid file in itself: two rows of 6 bytes padded to 8 make 16. Each case spoils one aspect of
// it, so that the refusal can be put down to that.
BmpSpec Small24()
{
    BmpSpec s;
    s.Width = 2;
    s.Height = 2;
    s.Bits = 24;
    s.Pixels = Bytes(16, 0x40);
    return s;
}

// Changes the description before the file is built, so offsets and sizes not set by the case
// follow the change. Poke32 alters finished bytes instead, which lets a header announce a size
// other than the one it has.
Bytes With(std::function<void(BmpSpec&)> F)
{
    BmpSpec s = Small24();
    F(s);
    return MakeBmp(s);
}

Bytes Poke32(Bytes B, size_t Offset, uint32_t V)
{
    PokeU32LE(B.data() + Offset, V);
    return B;
}

}  // namespace

class DamagedFiles : public ::testing::TestWithParam<Damaged> {};

// Besides the kind of error this checks that a failed load changes nothing: the same image object,
// sides, depth and pixel are there afterwards. A reader must therefore finish the new image before
// it replaces the old one.
TEST_P(DamagedFiles, AreRefusedAndKeepThePreviousStore)
{
    const Damaged& c = GetParam();
    TDIB d;
    d.SetSize(3, 2, 8);
    d.GetScanLine(0)[1] = 77;
    TDIBSharedImage* store = d.GetImage();
    // Built outside the try block, so an exception from the fixture itself is not taken for a
    // refusal.
    Bytes data = c.Make();
    std::string message;
    try {
        if (c.Bare)
            ReadDataBytes(d, data);
        else
            LoadBytes(d, data);
        // Reached only when nothing was thrown. It records a failure without throwing, so the
        // checks on the old image still run.
        ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& e) {
        if (c.Expect == Err::TooLarge) {
            // A search backwards from position 0 can only match at the start, so this tests for a
            // prefix. The numbers behind it differ between cases.
            EXPECT_EQ(std::string(e.what()).rfind("Image too large: ", 0), 0u) << e.what();
        } else {
            EXPECT_EQ(c.Expect, Err::InvalidDIB) << e.what();
            EXPECT_STREQ(e.what(), "不正な DIB です");
        }
    } catch (const EInvalidGraphicOperation& e) {
        message = e.what();
        if (c.Expect == Err::PixelFormat) {
            EXPECT_EQ(message, "不正なピクセルフォーマットです");
        } else {
            EXPECT_EQ(c.Expect, Err::BitCount) << message;
            EXPECT_EQ(message.rfind("不正なビット数です (", 0), 0u) << message;
        }
    } catch (const EReadError& e) {
        EXPECT_EQ(c.Expect, Err::Read) << e.what();
    }
    EXPECT_EQ(d.GetImage(), store);
    EXPECT_EQ(d.Width, 3);
    EXPECT_EQ(d.Height, 2);
    EXPECT_EQ(d.BitCount, 8);
    EXPECT_EQ(d.GetScanLineReadOnly(0)[1], 77);
}

// Data too short to hold the header size is InvalidDIB, as in the 17-byte case with three of the
// four bytes. Data that ends later is Read, as in the 30-byte case. pixels_past_budget has 16385 x
// 16384 = 268,451,840 pixels, one column over the limit. store_past_limit exceeds the budget as
// well but is InvalidDIB, so the limit on stored bytes takes precedence.
INSTANTIATE_TEST_SUITE_P(
    Bmp, DamagedFiles,
    ::testing::Values(
        Damaged{"file_header_short", [] { return Bytes{'B', 'M', 0, 0, 0}; }, Err::InvalidDIB},
        Damaged{"not_bm", [] { Bytes b = MakeBmp(Small24()); b[1] = 'X'; return b; }, Err::InvalidDIB},
        Damaged{"file_header_only", [] { Bytes b = MakeBmp(Small24()); b.resize(14); return b; }, Err::InvalidDIB},
        Damaged{"header_size_3_bytes", [] { Bytes b = MakeBmp(Small24()); b.resize(17); return b; }, Err::InvalidDIB},
        Damaged{"header_size_bare_2_bytes", [] { return Bytes{40, 0}; }, Err::InvalidDIB, true},
        Damaged{"header_size_48", [] { return Poke32(MakeBmp(Small24()), 14, 48); }, Err::InvalidDIB},
        Damaged{"header_size_60", [] { return Poke32(MakeBmp(Small24()), 14, 60); }, Err::InvalidDIB},
        Damaged{"header_size_63", [] { return Poke32(MakeBmp(Small24()), 14, 63); }, Err::InvalidDIB},
        Damaged{"os2_huffman", [] { return With([](BmpSpec& s) { s.HeaderSize = 64; s.Bits = 1; s.Comp = 3; s.Colors = Ramp(2); }); },
                Err::InvalidDIB},
        Damaged{"os2_rle24", [] { return With([](BmpSpec& s) { s.HeaderSize = 64; s.Comp = 4; }); }, Err::InvalidDIB},
        Damaged{"pixels_past_budget",
                [] { return With([](BmpSpec& s) { s.Width = 16385; s.Height = 16384; s.Bits = 1; s.Colors = Ramp(2); }); },
                Err::TooLarge},
        Damaged{"rle_past_budget",
                [] { return MakeBmp([] { auto s = RleSpec(32767, 32767, false, {0, 1}); return s; }()); },
                Err::TooLarge},
        Damaged{"header_size_0", [] { return Poke32(MakeBmp(Small24()), 14, 0); }, Err::InvalidDIB},
        Damaged{"header_size_huge", [] { return Poke32(MakeBmp(Small24()), 14, 0xFFFFFFF0); }, Err::InvalidDIB},
        Damaged{"header_truncated", [] { Bytes b = MakeBmp(Small24()); b.resize(30); return b; }, Err::Read},
        Damaged{"width_0", [] { return With([](BmpSpec& s) { s.Width = 0; }); }, Err::InvalidDIB},
        Damaged{"width_negative", [] { return With([](BmpSpec& s) { s.Width = -2; }); }, Err::InvalidDIB},
        Damaged{"width_int_min", [] { return With([](BmpSpec& s) { s.Width = INT_MIN; }); }, Err::InvalidDIB},
        Damaged{"height_0", [] { return With([](BmpSpec& s) { s.Height = 0; }); }, Err::InvalidDIB},
        Damaged{"height_int_min", [] { return With([](BmpSpec& s) { s.Height = INT_MIN; }); }, Err::InvalidDIB},
        Damaged{"width_past_limit", [] { return With([](BmpSpec& s) { s.Width = 32768; }); }, Err::InvalidDIB},
        Damaged{"height_past_limit", [] { return With([](BmpSpec& s) { s.Height = -32768; }); }, Err::InvalidDIB},
        Damaged{"width_int_max", [] { return With([](BmpSpec& s) { s.Width = INT_MAX; s.Bits = 32; }); },
                Err::InvalidDIB},
        Damaged{"store_past_limit",
                [] { return With([](BmpSpec& s) { s.Width = 32767; s.Height = 32767; s.Bits = 32; }); },
                Err::InvalidDIB},
        Damaged{"core_side_past_limit",
                [] { return With([](BmpSpec& s) { s.HeaderSize = 12; s.Width = 65535; }); }, Err::InvalidDIB},
        Damaged{"core_width_0", [] { return With([](BmpSpec& s) { s.HeaderSize = 12; s.Width = 0; }); },
                Err::InvalidDIB},
        Damaged{"bit_count_0", [] { return With([](BmpSpec& s) { s.Bits = 0; }); }, Err::BitCount},
        Damaged{"bit_count_3", [] { return With([](BmpSpec& s) { s.Bits = 3; }); }, Err::BitCount},
        Damaged{"bit_count_64", [] { return With([](BmpSpec& s) { s.Bits = 64; }); }, Err::BitCount},
        Damaged{"compression_jpeg", [] { return With([](BmpSpec& s) { s.Comp = 4; }); }, Err::InvalidDIB},
        Damaged{"compression_png", [] { return With([](BmpSpec& s) { s.Comp = 5; }); }, Err::InvalidDIB},
        Damaged{"compression_alpha_bitfields", [] { return With([](BmpSpec& s) { s.Comp = 6; }); },
                Err::InvalidDIB},
        Damaged{"compression_huge", [] { return With([](BmpSpec& s) { s.Comp = 0xFFFFFFFF; }); }, Err::InvalidDIB},
        Damaged{"rle8_at_4_bits", [] { return MakeBmp([] { auto s = RleSpec(2, 2, false, {0, 1}); s.Bits = 4; s.Colors.resize(16); return s; }()); },
                Err::InvalidDIB},
        Damaged{"rle4_at_8_bits", [] { return MakeBmp([] { auto s = RleSpec(2, 2, true, {0, 1}); s.Bits = 8; return s; }()); },
                Err::InvalidDIB},
        Damaged{"rle_top_down", [] { return MakeBmp([] { auto s = RleSpec(2, 2, false, {0, 1}); s.Height = -2; return s; }()); },
                Err::InvalidDIB},
        Damaged{"rle_size_0", [] { return MakeBmp([] { auto s = RleSpec(2, 2, false, {0, 1}); s.SizeImage = 0; return s; }()); },
                Err::InvalidDIB},
        Damaged{"rle_size_past_data",
                [] { return MakeBmp([] { auto s = RleSpec(2, 2, false, {0, 1}); s.SizeImage = 3; return s; }()); },
                Err::Read},
        Damaged{"rle_size_huge",
                [] { return MakeBmp([] { auto s = RleSpec(2, 2, false, {0, 1}); s.SizeImage = 0xFFFFFFFF; return s; }()); },
                Err::InvalidDIB},
        Damaged{"pixels_truncated", [] { Bytes b = MakeBmp(Small24()); b.pop_back(); return b; }, Err::Read},
        Damaged{"pixels_missing", [] { return With([](BmpSpec& s) { s.Pixels.clear(); }); }, Err::Read},
        Damaged{"top_down_truncated",
                [] { return With([](BmpSpec& s) { s.Height = -2; s.Pixels.resize(12); }); }, Err::Read},
        Damaged{"offset_past_end", [] { return With([](BmpSpec& s) { s.OffBits = 1000; }); }, Err::Read},
        Damaged{"offset_huge", [] { return With([](BmpSpec& s) { s.OffBits = 0xFFFFFFFF; }); }, Err::Read},
        Damaged{"table_truncated",
                [] { BmpSpec s; s.Width = 1; s.Bits = 8; s.Colors = Ramp(100); s.FileHeader = false; return MakeBmp(s); },
                Err::Read, true},
        Damaged{"colors_used_huge",
                [] { return With([](BmpSpec& s) { s.ClrUsed = 0xFFFFFFFF; s.FileHeader = false; }); }, Err::Read,
                true},
        Damaged{"masks_truncated",
                [] { BmpSpec s = Small24(); s.Bits = 16; s.Comp = BI_BITFIELDS; s.Pixels.clear(); s.FileHeader = false;
                     // The description has no masks, so MakeBmp ends after the header. The four
                     // bytes added here are the red mask, and the reader runs out at the green
                     // one.
                     Bytes b = MakeBmp(s); b.insert(b.end(), {0, 0xF8, 0, 0}); return b; },
                Err::Read, true},
        Damaged{"masks_444",
                [] { return With([](BmpSpec& s) { s.Bits = 16; s.Comp = BI_BITFIELDS; s.Masks = TBitFieldMasks{0xF00, 0xF0, 0xF}; }); },
                Err::PixelFormat},
        Damaged{"masks_zero",
                [] { return With([](BmpSpec& s) { s.Bits = 32; s.Comp = BI_BITFIELDS; s.Masks = TBitFieldMasks{}; }); },
                Err::PixelFormat},
        Damaged{"masks_24_bits_555",
                [] { return With([](BmpSpec& s) { s.Comp = BI_BITFIELDS; s.Masks = TBitFieldMasks{0x7C00, 0x3E0, 0x1F}; }); },
                Err::PixelFormat},
        Damaged{"masks_at_8_bits_moved",
                [] { return With([](BmpSpec& s) { s.Bits = 8; s.Colors = Ramp(256); s.Pixels.resize(8); s.Comp = BI_BITFIELDS;
                                                  // The same masks are accepted and repacked at 24 and
                                                  // 32 bits. A pixel of 8 bits is a table index with
                                                  // no channels to move, so here they are refused.
                                                  s.Masks = TBitFieldMasks{0xFF, 0xFF00, 0xFF0000}; }); },
                Err::PixelFormat},
        Damaged{"masks_888_at_16_bits",
                [] { return With([](BmpSpec& s) { s.Bits = 16; s.Comp = BI_BITFIELDS; s.Masks = TBitFieldMasks{0xFF0000, 0xFF00, 0xFF}; }); },
                Err::PixelFormat}),
    [](const ::testing::TestParamInfo<Damaged>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------
// Clipboard data.

TEST(BmpClipboard, RoundTrip)
{
    TDIB d;
    d.SetSize(6, 3, 4);
    for (int i = 0; i < 16; ++i)
        d.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i * 16), uint8_t(i), uint8_t(255 - i), 0};
    // Needed after the edit of ColorTable, since it is the image with its table that is copied to
    // the clipboard.
    d.ApplyColorTable();
    for (int y = 0; y < 3; ++y)
        for (int64_t i = 0; i < d.WidthBytes; ++i)
            d.GetScanLine(y)[i] = uint8_t(0x12 * (y + 1) + i);

    uint16_t format = 0;
    HGLOBAL data = nullptr;
    // Starts at a value other than 0, so the check below shows that the call really set it.
    HPALETTE palette = 123;
    d.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_DIB);
    EXPECT_EQ(format, 8);
    EXPECT_EQ(palette, 0u);
    ASSERT_NE(data, nullptr);
    // The block is one packed DIB: a 40-byte header, 16 entries of four bytes and three rows of 4
    // bytes, 116 bytes in all.
    EXPECT_EQ(GlobalSize(data), size_t(d.GetBitmapInfoSize() + d.Size));
    {
        const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(data));
        EXPECT_EQ(Bytes(p, p + GlobalSize(data)), WriteDataBytes(d));
        GlobalUnlock(data);
    }

    TDIB back;
    back.LoadFromClipboardFormat(CF_DIB, data, 0);
    EXPECT_EQ(back.BitCount, 4);
    EXPECT_EQ(RawPixels(back), RawPixels(d));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back.ColorTable[size_t(i)], d.ColorTable[size_t(i)]);
    // The block is still the caller's, unlocked.
    EXPECT_FALSE(GlobalUnlock(data));
    GlobalFree(data);
}

TEST(BmpClipboard, GlobalMemoryStreamReadsInPlace)
{
    // GHND asks for a movable block filled with zeros, so just the bytes set below differ from 0.
    // It has to be locked to get a pointer.
    HGLOBAL h = GlobalAlloc(GHND, 5);
    static_cast<uint8_t*>(GlobalLock(h))[4] = 9;
    GlobalUnlock(h);
    {
        TGlobalMemoryStream s(h);
        EXPECT_EQ(s.GetSize(), 5);
        // A change made to the block after the stream was made is read: no copy was taken.
        uint8_t* block = static_cast<uint8_t*>(GlobalLock(h));
        block[2] = 42;
        EXPECT_TRUE(GlobalUnlock(h));  // still locked, by the stream
        uint8_t b[5] = {};
        // Ten bytes are asked for and five are there: the read stops at the end of the block and
        // returns the number copied, so the five-byte buffer is enough.
        EXPECT_EQ(s.Read(b, 10), 5);
        EXPECT_EQ(b[4], 9);
        EXPECT_EQ(b[2], 42);
        // The stream can only be read, so even a write that would fit is an error.
        EXPECT_THROW(s.Write(b, 1), EWriteError);
    }
    EXPECT_FALSE(GlobalUnlock(h));  // the stream left no lock behind
    GlobalFree(h);

    // A damaged block is refused like a damaged stream.
    h = GlobalAlloc(GHND, 3);
    TDIB d;
    EXPECT_THROW(d.LoadFromClipboardFormat(CF_DIB, h, 0), EInvalidGraphic);
    GlobalFree(h);
}

TEST(BmpClipboard, EmptyImage)
{
    TDIB d;
    uint16_t format = 0;
    HGLOBAL data = nullptr;
    HPALETTE palette = 0;
    d.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, 8);
    // An empty image still gives a valid handle, to a block of size 0. The caller has to free it
    // like any other.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GlobalSize(data), 0u);
    TDIB back;
    // The bitmap gets an image first, so that being empty afterwards is the work of the load.
    back.SetSize(2, 2, 8);
    back.LoadFromClipboardFormat(format, data, palette);
    EXPECT_TRUE(back.GetEmpty());
    GlobalFree(data);
}

// ---------------------------------------------------------------------------
// Byte records.

TEST(BmpRecords, ReadersCheckBoundsAndWritersRoundTrip)
{
    uint8_t buf[124] = {};
    TBitmapV5Header v5;
    v5.V4.Info.biWidth = -3;
    v5.V4.Info.biHeight = 70000;
    v5.V4.RedMask = 0xF800;
    v5.V4.AlphaMask = 0x80000000;
    // The last of the nine endpoint values, set to catch an array that is written or read short.
    v5.V4.Endpoints[8] = -1;
    v5.ProfileSize = 77;
    WriteBitmapV5Header(v5, buf, sizeof buf);
    EXPECT_EQ(PeekU32LE(buf), 124u);
    EXPECT_EQ(PeekU32LE(buf + 40), 0xF800u);
    EXPECT_EQ(ReadBitmapV5Header(buf, sizeof buf), v5);
    // Each reader is given one byte less than its record: 124, 108, 40, 12 and 14 bytes. The
    // length passed in decides, even though the buffer itself is longer.
    EXPECT_THROW(ReadBitmapV5Header(buf, 123), EReadError);
    EXPECT_THROW(ReadBitmapV4Header(buf, 107), EReadError);
    EXPECT_THROW(ReadBitmapInfoHeader(buf, 39), EReadError);
    EXPECT_THROW(ReadBitmapCoreHeader(buf, 11), EReadError);
    EXPECT_THROW(ReadBitmapFileHeader(buf, 13), EReadError);
    EXPECT_THROW(WriteBitmapInfoHeader(TBitmapInfoHeader{}, buf, 39), EWriteError);
    EXPECT_THROW(ReadRGBQuad(buf, 3), EReadError);
    EXPECT_THROW(ReadRGBTriple(buf, 2), EReadError);

    TRGBTriple t{1, 2, 3};
    WriteRGBTriple(t, buf, 3);
    EXPECT_EQ(ReadRGBTriple(buf, 3), t);
    TRGBQuad q{4, 5, 6, 7};
    WriteRGBQuad(q, buf, 4);
    EXPECT_EQ(ReadRGBQuad(buf, 4), q);

    TLogPaletteRecord lp;
    lp.Entries = {TPaletteEntry{1, 2, 3, 4}, TPaletteEntry{9, 8, 7, 0}};
    Bytes lb = LogPaletteBytes(lp);
    // Two bytes of version, two of entry count and two entries of four bytes.
    ASSERT_EQ(lb.size(), 12u);
    EXPECT_EQ(PeekU16LE(lb.data()), 0x300);
    EXPECT_EQ(PeekU16LE(lb.data() + 2), 2);
    EXPECT_EQ(lb[4], 1);
    EXPECT_EQ(ReadLogPalette(lb.data(), lb.size()), lp);
    EXPECT_THROW(ReadLogPalette(lb.data(), lb.size() - 1), EReadError);

    // The reader is told of two bytes, so four cannot be read. The failed read must not move the
    // position, or a caller could not tell where the data ended.
    TLEReader r(buf, 2);
    EXPECT_THROW(r.U32(), EReadError);
    EXPECT_EQ(r.Position(), 0u);
    EXPECT_THROW(r.Skip(3), EReadError);
}

// ---------------------------------------------------------------------------
// The test tool's info and copy commands.

class RastertoolBmp : public TempDir {};

TEST_F(RastertoolBmp, InfoAndCopy)
{
    std::string in = Path("in.bmp");
    MagickWrite(in, "-colors 9 -type Palette -compress RLE", "BMP3");
    int st = -1;
    // The number of distinct colours is taken from ImageMagick, because reducing to nine colours
    // may leave fewer.
    std::string colors = RunCommand("identify -format %k " + Quote(in), &st);
    ASSERT_EQ(st, 0);
    std::string info = RunCommand(std::string(KORVELLE_RASTERTOOL) + " info " + Quote(in), &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(info, "width: 13\nheight: 7\nbitcount: 8\ncompression: 1 (RLE8)\ncolors: " + colors + "\n");

    std::string out = Path("out.bmp");
    RunCommand(std::string(KORVELLE_RASTERTOOL) + " copy " + Quote(in) + " " + Quote(out), &st);
    EXPECT_EQ(st, 0);
    // Only pixels are compared with the source, whose header and table may be laid out
    // differently. The second copy below must equal the first byte for byte.
    EXPECT_EQ(MagickRGB(out), MagickRGB(in));
    std::string again = Path("again.bmp");
    RunCommand(std::string(KORVELLE_RASTERTOOL) + " copy " + Quote(out) + " " + Quote(again), &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(ReadFileBytes(again), ReadFileBytes(out));

    std::string t24 = Path("t24.bmp");
    MagickWrite(t24, "-type TrueColor", "BMP3");
    info = RunCommand(std::string(KORVELLE_RASTERTOOL) + " info " + Quote(t24), &st);
    EXPECT_EQ(st, 0);
    // 91 is 13 x 7: column and row both go into the colour, so no two pixels of the test picture
    // are equal.
    EXPECT_EQ(info, "width: 13\nheight: 7\nbitcount: 24\ncompression: 0 (RGB)\ncolors: 91\n");
}

TEST_F(RastertoolBmp, FailuresExitNonZeroWithAMessage)
{
    std::string bad = Path("bad.bmp");
    WriteFileBytes(bad, {'B', 'M', 1, 2, 3});
    const std::string tool = KORVELLE_RASTERTOOL;
    // The last command leaves out the file name and so checks the handling of arguments and not of
    // files.
    for (const std::string& cmd : {tool + " info " + Quote(Path("missing.bmp")), tool + " info " + Quote(bad),
                                   tool + " copy " + Quote(bad) + " " + Quote(Path("o.bmp")), tool + " info"}) {
        SCOPED_TRACE(cmd);
        int st = 0;
        // The order of the redirections matters: errors go to the captured output first, and only
        // then is standard output thrown away. What is captured is the error text alone.
        std::string err = RunCommand(cmd + " 2>&1 >/dev/null", &st);
        EXPECT_NE(st, 0);
        EXPECT_FALSE(err.empty());
    }
}

TEST_F(RastertoolBmp, SavesOnAFullDiskKeepTheOldFile)
{
    // The bitmap's own save, and rastertool's BMP and PNG outputs: on a full disk the file
    // that was there stays whole, nothing is left beside it, and the error names the file.
    const std::string old = Path("keep.bmp"), folder = dir_->Path.string();
    WriteFileBytes(old, {'o', 'l', 'd'});
    TDIB d;
    // The pixels take 200 x 600 = 120,000 bytes.
    d.SetSize(200, 200, 24);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            d.SetPixel(x, y, (uint32_t(x * 7919 ^ y * 104729) * 2654435761u) >> 8);  // noise: no PNG gets small
    try {
        // The object lives inside the try block, so the exception destroys it before the handler
        // runs. The checks that follow and the save of in.bmp work with a normal disk again.
        kvtest::TDiskFull full(16384);
        d.SaveToFile(old);
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_NE(std::string(e.what()).find(old), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFileBytes(old), (Bytes{'o', 'l', 'd'}));
    // The complete folder listing shows that no partly written file stayed behind, under whatever
    // name.
    EXPECT_EQ(kvtest::FileNames(folder), std::vector<std::string>{"keep.bmp"});

    const std::string in = Path("in.bmp");
    d.SaveToFile(in);
    const std::string tool = KORVELLE_RASTERTOOL;
    for (const std::string& out : {Path("keep.bmp"), Path("keep.png")}) {
        SCOPED_TRACE(out);
        // Both outputs start with old content. The listing is taken after this, so that it
        // includes the file itself.
        WriteFileBytes(out, {'o', 'l', 'd'});
        const auto before = kvtest::FileNames(folder);
        int st = 0;
        // The limit is put in front of the tool's command line and so applies to that command,
        // while the test itself can go on writing.
        const std::string err = RunCommand(kvtest::TDiskFull::Shell(16384) + tool + " copy --filter 0 " + Quote(in) + " " +
                                               Quote(out) + " 2>&1 >/dev/null",
                                           &st);
        EXPECT_NE(st, 0);
        EXPECT_NE(err.find(out), std::string::npos) << err;
        EXPECT_EQ(ReadFileBytes(out), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(kvtest::FileNames(folder), before);
    }
}

TEST_F(RastertoolBmp, AHugeDeclaredSizeIsRefusedBeforeAnythingIsAllocated)
{
    // 1,080 bytes of RLE8 file declaring 32767 x 32767 pixels.
    std::string bomb = Path("bomb.bmp");
    Bytes data = MakeBmp(RleSpec(32767, 32767, false, {0, 1}));
    // 14 + 40 + 1024 + 2: the headers, the full colour table and two bytes of RLE data. Any size
    // check based on the length of the file would let it through.
    ASSERT_EQ(data.size(), 1080u);
    WriteFileBytes(bomb, data);
    const std::string tool = KORVELLE_RASTERTOOL;
    for (const std::string& cmd :
         {tool + " info " + Quote(bomb), tool + " rotate 90 " + Quote(bomb) + " " + Quote(Path("r.bmp"))}) {
        SCOPED_TRACE(cmd);
        int st = 0;
        std::string err = RunCommand(cmd + " 2>&1 >/dev/null", &st);
        EXPECT_NE(st, 0);
        // The limit in the message is 2 to the power of 28. The full sentence is compared, so
        // changes to the wording or the limit have to be made here too.
        EXPECT_NE(err.find("Image too large: 32767 x 32767 pixels (at most 268435456)"), std::string::npos) << err;
    }
    // The refusal comes before the output is opened, so rotate leaves no file.
    EXPECT_FALSE(std::filesystem::exists(Path("r.bmp")));
}
