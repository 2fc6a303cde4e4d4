// TGA reader and writer.
#include "formats/tga.h"

#include <algorithm>
#include <cstring>

#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/dibformat.h"
#include "raster/pixeltraits.h"

namespace kv {

namespace {

// ReadTga takes this many bytes before anything else, and IdLength and the colour map are counted
// from its end.
constexpr int HeaderSize = 18;
// Two 32-bit offsets, 16 signature characters, a dot and a closing zero byte: 4 + 4 + 16 + 1 + 1 =
// 26.
constexpr int FooterSize = 26;
constexpr int ExtensionSize = 495;
// Counted from the start of the extension area, so both reader and writer add the area's own
// offset first.
constexpr int KeyColorOffset = 470;  // alpha (ignored), red, green, blue
// The array also holds a terminating zero, 17 bytes in all, so its users give the length 16
// outright instead of sizeof.
constexpr char Signature[] = "TRUEVISION-XFILE";

// Cannot be laid over the file's bytes: 16-bit fields stand at odd offsets such as 3 and 5, where
// a compiler would pad. The zero defaults matter to WriteTga, which sets only the fields it needs.
struct TTgaHeader {
    uint8_t IdLength = 0;
    uint8_t ColorMapType = 0;
    uint8_t ImageType = 0;
    uint16_t FirstEntry = 0;
    uint16_t MapLength = 0;
    uint8_t EntryBits = 0;
    uint16_t XOrigin = 0;
    uint16_t YOrigin = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t PixelDepth = 0;
    // ReadTga uses two bits: 0x10 means pixels run right to left, 0x20 that rows run top down.
    // WriteTga leaves it 0, which matches its bottom-up rows.
    uint8_t Descriptor = 0;
};

// Reads B[0] to B[17], so the caller must hold all HeaderSize bytes. Nothing is judged here;
// ReadTga checks type, depth and size.
TTgaHeader ParseHeader(const uint8_t* B)
{
    TTgaHeader h;
    h.IdLength = B[0];
    h.ColorMapType = B[1];
    h.ImageType = B[2];
    h.FirstEntry = PeekU16LE(B + 3);
    h.MapLength = PeekU16LE(B + 5);
    h.EntryBits = B[7];
    h.XOrigin = PeekU16LE(B + 8);
    h.YOrigin = PeekU16LE(B + 10);
    h.Width = PeekU16LE(B + 12);
    h.Height = PeekU16LE(B + 14);
    h.PixelDepth = B[16];
    h.Descriptor = B[17];
    return h;
}

// The offsets must stay in step with ParseHeader. All 18 bytes are set, so B needs no clearing
// beforehand.
void PutHeader(uint8_t* B, const TTgaHeader& h)
{
    B[0] = h.IdLength;
    B[1] = h.ColorMapType;
    B[2] = h.ImageType;
    PokeU16LE(B + 3, h.FirstEntry);
    PokeU16LE(B + 5, h.MapLength);
    B[7] = h.EntryBits;
    PokeU16LE(B + 8, h.XOrigin);
    PokeU16LE(B + 10, h.YOrigin);
    PokeU16LE(B + 12, h.Width);
    PokeU16LE(B + 14, h.Height);
    B[16] = h.PixelDepth;
    B[17] = h.Descriptor;
}

[[noreturn]] void Damaged(const char* What) { throw EInvalidGraphic(Format("Damaged TGA file: %s", What)); }

// Reads Count bytes at Offset (from the file's start) or fewer at the end; returns how many.
int64_t ReadAt(TStream& Stream, int64_t Base, int64_t Offset, void* Buffer, int64_t Count)
{
    Stream.SetPosition(Base + Offset);
    int64_t done = 0;
    // A stream may deliver less than asked for, so reading repeats until the count is met; 0 or
    // less ends it, and the short total tells the caller.
    while (done < Count) {
        const int64_t n = Stream.Read(static_cast<uint8_t*>(Buffer) + done, Count - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// The footer's offsets when the file ends in one (trailing zero bytes allowed after it).
bool FindFooter(TStream& Stream, int64_t Base, int64_t FileSize, uint32_t& ExtOffset, uint32_t& DevOffset)
{
    // The last non-zero byte, scanning back in blocks.
    int64_t end = FileSize;
    uint8_t block[4096];
    int64_t dot = -1;
    // For a file of 5000 bytes the first block covers offsets 904 to 4999, the second 0 to 903.
    while (end > 0 && dot < 0) {
        const int64_t n = std::min<int64_t>(end, sizeof block);
        if (ReadAt(Stream, Base, end - n, block, n) != n)
            return false;
        for (int64_t i = n - 1; i >= 0; --i)
            if (block[i] != 0) {
                dot = end - n + i;
                break;
            }
        end -= n;
    }
    // dot is still -1 when every byte is zero; below 24 there is no room for the offsets and the
    // signature in front of it.
    if (dot < 0 || dot < 24)
        return false;
    // The footer without its closing zero: offsets at 0 and 4, signature at 8 to 23, dot at 24.
    // The scan passes over that zero together with any padding, so the dot is the last non-zero
    // byte.
    uint8_t tail[25];
    if (ReadAt(Stream, Base, dot - 24, tail, 25) != 25 || tail[24] != '.' ||
        std::memcmp(tail + 8, Signature, 16) != 0)
        return false;
    ExtOffset = PeekU32LE(tail);
    DevOffset = PeekU32LE(tail + 4);
    return true;
}

// Mirrors one row of Width pixels of Bytes each.
void MirrorRow(uint8_t* Row, int Width, int Bytes)
{
    // Works from both ends to the middle: width 5 swaps 0 with 4 and 1 with 3. The bytes inside a
    // pixel keep their order.
    for (int a = 0, b = Width - 1; a < b; ++a, --b)
        for (int k = 0; k < Bytes; ++k)
            std::swap(Row[size_t(a) * Bytes + k], Row[size_t(b) * Bytes + k]);
}

// Run-length data decoded a row at a time: packets may run across rows, so the packet in
// progress is kept between rows.
struct TRleCursor {
    // Borrowed: the buffer must outlive the cursor.
    const uint8_t* Src;
    int64_t Size;
    int64_t At = 0;
    int Left = 0;  // pixels of the packet in progress still to come
    bool Repeat = false;
    // Kept here because a repeat packet can go on in the next row, when At has already passed its
    // bytes. Four bytes hold the widest pixel.
    uint8_t Pixel[4] = {0, 0, 0, 0};
};

// Decodes Count pixels of Bytes each into Out; returns how many (fewer when the data ends).
// A packet longer than the pixels still missing from the image is cut to them.
int DecodeRleRow(TRleCursor& C, int Bytes, uint8_t* Out, int Count)
{
    int done = 0;
    while (done < Count) {
        if (C.Left == 0) {
            if (C.At >= C.Size)
                break;
            // The top bit tells repeat from raw, the low seven bits hold the count less one: 0x83
            // repeats one pixel 4 times, 0x03 is followed by 4 raw pixels.
            const uint8_t h = C.Src[C.At++];
            C.Repeat = (h & 0x80) != 0;
            C.Left = (h & 0x7F) + 1;
            if (C.Repeat) {
                // A repeat packet without its whole pixel yields nothing; Left returns to 0 and At
                // goes to the end, so later calls stop at once.
                if (C.Size - C.At < Bytes) {
                    C.Left = 0;
                    C.At = C.Size;
                    break;
                }
                std::memcpy(C.Pixel, C.Src + C.At, size_t(Bytes));
                C.At += Bytes;
            }
        }
        // Takes no more than the row still needs. A packet of 100 met with 30 pixels to go gives
        // 30 now and leaves 70 in Left for the next call.
        int n = std::min(C.Left, Count - done);
        uint8_t* d = Out + size_t(done) * size_t(Bytes);
        if (C.Repeat) {
            if (Bytes == 1)
                std::memset(d, C.Pixel[0], size_t(n));
            else
                for (int i = 0; i < n; ++i, d += Bytes)
                    std::memcpy(d, C.Pixel, size_t(Bytes));
        } else {
            // Raw pixels are also limited to whole ones left in the data: 7 bytes at 3 bytes a
            // pixel give 2, and the odd byte is dropped.
            n = int(std::min<int64_t>(n, (C.Size - C.At) / Bytes));
            std::memcpy(d, C.Src + C.At, size_t(n) * size_t(Bytes));
            C.At += int64_t(n) * Bytes;
            // Here the data, not the row or the packet, set the limit. The copied pixels are added
            // at once because the break skips the addition below.
            if (n < std::min(C.Left, Count - done)) {
                done += n;
                C.Left = 0;
                C.At = C.Size;
                break;
            }
        }
        done += n;
        C.Left -= n;
    }
    return done;
}

}  // namespace

// The order of steps matters: the footer comes before the pixels because its offsets bound them,
// and the colour table is filled before the key colour is matched against it. Option is changed
// only after the header and the colour map have been accepted.
void ReadTga(TDIBSurface& Surface, TStream& Stream, TPixelKey& Transparent, TSaveOption& Option, bool WithAlpha)
{
    Transparent = NoPixelValue;
    Surface.Clear();
    const int64_t base = Stream.GetPosition();
    const int64_t fileSize = Stream.GetSize() - base;
    uint8_t raw[HeaderSize];
    if (fileSize < HeaderSize || ReadAt(Stream, base, 0, raw, HeaderSize) != HeaderSize)
        Damaged("the header is cut short");
    const TTgaHeader h = ParseHeader(raw);
    const int type = h.ImageType;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return;  // not an image type this reader knows: nothing is read
    // Run-length types are the plain ones plus 8, so the mask brings 9, 10 and 11 down to 1, 2 and
    // 3.
    const int kind = type & 7;  // 1 colour-mapped, 2 true-colour, 3 grey
    const int depth = h.PixelDepth;
    // Later steps rely on this: bytes comes out as 1 to 4, which fits TRleCursor::Pixel, and
    // mapped or grey images have one byte a pixel.
    const bool depthOk = kind == 2 ? depth == 15 || depth == 16 || depth == 24 || depth == 32 : depth == 8;
    if (!depthOk)
        throw EInvalidGraphic(Format("Damaged TGA file: image type %d with %d bits per pixel", type, depth));
    if (h.Width == 0 || h.Height == 0)
        Damaged("the image has no pixels");
    CheckReaderPixels(h.Width, h.Height);

    // The footer gives the end of the image data and the extension area; offsets that
    // reach outside the file are ignored.
    uint32_t extOffset = 0, devOffset = 0;
    int64_t dataEnd = fileSize;
    bool keyColor = false;
    uint8_t key[3] = {0, 0, 0};
    if (FindFooter(Stream, base, fileSize, extOffset, devOffset)) {
        const int64_t footerAt = fileSize - FooterSize;
        if (devOffset > 0 && devOffset <= footerAt)
            dataEnd = devOffset;
        else if (extOffset > 0 && extOffset <= footerAt)
            dataEnd = extOffset;
        // The whole area must lie behind the header and inside the file. The sum is made in 64
        // bits, as a 32-bit one could wrap for offsets near 4 GB and pass the test.
        if (extOffset >= HeaderSize && int64_t(extOffset) + ExtensionSize <= fileSize) {
            uint8_t k[4];
            if (ReadAt(Stream, base, int64_t(extOffset) + KeyColorOffset, k, 4) == 4) {
                keyColor = true;
                key[0] = k[1];
                key[1] = k[2];
                key[2] = k[3];
            }
        }
    }

    // With alpha a 32-bit image becomes 24 bits and an alpha plane of its fourth bytes.
    const bool split = WithAlpha && depth == 32;
    // The file's 16-bit pixels are 5-5-5 with an attribute bit, while depth 16 on a surface stands
    // for 5-6-5; hence 15.
    const int surfaceDepth = split ? 24 : depth == 16 ? 15 : depth;
    Surface.SetSize(h.Width, h.Height, surfaceDepth);
    if (split)
        Surface.CreateAlphaPlane();
    if (kind == 3)
        FillGreyRamp(Surface.ColorTable);

    // Colour map: entries go to the table from the first index while it stays below 256;
    // the rest of the map is skipped over.
    int64_t at = HeaderSize + int64_t(h.IdLength);
    if (h.ColorMapType != 0 && h.MapLength != 0 && h.EntryBits != 0) {
        // Rounded up to whole bytes: 15 bits take 2. At most 65535 entries of 32 bytes keep the
        // map near 2 MB, whatever the header says.
        const int entryBytes = (h.EntryBits + 7) / 8;
        const int64_t mapBytes = int64_t(h.MapLength) * entryBytes;
        std::vector<uint8_t> map(static_cast<size_t>(mapBytes));
        if (ReadAt(Stream, base, at, map.data(), mapBytes) != mapBytes) {
            Surface.Clear();
            Damaged("the colour map is cut short");
        }
        at += mapBytes;
        if (h.EntryBits == 15 || h.EntryBits == 16 || h.EntryBits == 24 || h.EntryBits == 32) {
            // A first entry of 250 with 10 entries fills 250 to 255 and drops the last 4; at has
            // moved past all 10 regardless, so the pixels are still found.
            for (int i = 0; i < h.MapLength && h.FirstEntry + i < 256; ++i) {
                const uint8_t* e = map.data() + size_t(i) * entryBytes;
                TRGBQuad& q = Surface.ColorTable[size_t(h.FirstEntry + i)];
                if (entryBytes == 2) {
                    int r, g, b;
                    SplitFields(15, PeekU16LE(e), r, g, b);
                    q.rgbRed = uint8_t(r << 3);
                    q.rgbGreen = uint8_t(g << 3);
                    q.rgbBlue = uint8_t(b << 3);
                } else {
                    q.rgbBlue = e[0];
                    q.rgbGreen = e[1];
                    q.rgbRed = e[2];
                }
                q.rgbReserved = 0;
            }
        }
    }
    Surface.ApplyColorTable();

    // The key of a colour-mapped image is the nearest of the file's own entries.
    if (keyColor) {
        // Slots behind the map's end must not win the match: a map of 16 entries from index 0
        // limits the search to 16.
        int entries = 256;
        if (kind == 1 && h.ColorMapType != 0 && h.MapLength != 0)
            entries = std::min(256, h.FirstEntry + h.MapLength);
        Transparent = depth > 8 ? Surface.PixelFromChannels(key[0], key[1], key[2])
                                : GetNearestPaletteIndex(Surface.ColorTable.data(), entries, key[0], key[1], key[2]);
    }

    // The pixels in file order, a row at a time, Width pixels of Bytes each.
    const int bytes = (depth + 7) / 8;
    const size_t rowBytes = size_t(h.Width) * size_t(bytes);
    const int64_t pixels = int64_t(h.Width) * h.Height;
    const bool rle = type >= 9;
    Option.TgaCompressed = rle;
    Option.TgaAlpha = split;
    // at can lie behind dataEnd when a footer offset points into the header or the map; 0 bytes
    // are then read and the image is reported as cut short.
    const int64_t available = std::max<int64_t>(0, dataEnd - at);
    // Run-length data needs at most one header byte per pixel besides the pixel bytes.
    const int64_t wanted = std::min(available, rle ? pixels * (bytes + 1) : pixels * bytes);
    std::vector<uint8_t> data(static_cast<size_t>(wanted));
    const int64_t got = ReadAt(Stream, base, at, data.data(), wanted);
    TRleCursor cursor{data.data(), got};
    std::vector<uint8_t> line(rowBytes);
    const bool rightToLeft = (h.Descriptor & 0x10) != 0;
    const bool topDown = (h.Descriptor & 0x20) != 0;
    int64_t filled = 0;
    TRowsInUse pin(Surface);
    // Goes on only while all earlier rows were complete: a short row leaves filled behind k *
    // Width, and the loop ends.
    for (int k = 0; k < h.Height && filled == int64_t(k) * h.Width; ++k) {
        int n;
        if (rle) {
            n = DecodeRleRow(cursor, bytes, line.data(), h.Width);
        } else {
            // Pixels read beyond the first k rows, held between 0 and Width: 250 pixels at width
            // 100 give rows of 100, 100 and 50.
            n = int(std::clamp<int64_t>(got / bytes - int64_t(k) * h.Width, 0, h.Width));
            if (n > 0)
                std::memcpy(line.data(), data.data() + size_t(k) * rowBytes, size_t(n) * size_t(bytes));
        }
        filled += n;
        // line still holds the previous row, so the tail is cleared. This must precede mirroring,
        // which moves the missing pixels to the left side.
        std::memset(line.data() + size_t(n) * size_t(bytes), 0, rowBytes - size_t(n) * size_t(bytes));
        if (rightToLeft)
            MirrorRow(line.data(), h.Width, bytes);
        const int y = topDown ? k : h.Height - 1 - k;
        uint8_t* row = Surface.GetScanLine(y);
        if (split) {
            uint8_t* a = Surface.GetAlphaPlane()->GetScanLine(y);
            const uint8_t* p = line.data();
            for (int x = 0; x < h.Width; ++x, p += 4) {
                std::memcpy(row + size_t(x) * 3, p, 3);
                a[x] = p[3];
            }
        } else {
            std::memcpy(row, line.data(), rowBytes);
            if (bytes == 2)
                for (int x = 0; x < h.Width; ++x)
                    row[2 * x + 1] &= 0x7F;  // the attribute bit is no colour
        }
    }
    // Raised last, without clearing the surface, so the caller keeps the rows that did arrive.
    if (filled < pixels)
        throw EInvalidGraphic(Format("Damaged TGA file: the image data ends after %lld of %lld pixels",
                                     static_cast<long long>(filled), static_cast<long long>(pixels)));
}

// ---- Writing --------------------------------------------------------------------------------

void TPxList::StartRun(uint32_t Value)
{
    // Only the last run can grow, so one value_ is enough; earlier runs need just their length,
    // since WriteRowPackets takes the pixels from the row.
    runs_.push_back(1);
    value_ = Value;
    closed_ = false;
}

void TPxList::ExtendRun()
{
    if (runs_.empty() || closed_)
        return;
    // 128 is the most a packet's seven count bits can express. 300 equal pixels become runs of
    // 128, 128 and 44.
    if (++runs_.back() == 128)
        closed_ = true;
}

// value_ may keep its old content: without runs CanExtend is false whatever it holds.
void TPxList::Clear()
{
    runs_.clear();
    closed_ = false;
    ResetPackets();
}

void TPxList::ResetPackets()
{
    cursor_ = 0;
    rowPos_ = 0;
}

// A run of two or more becomes one repeat packet; neighbouring runs of one are gathered into a raw
// packet. Lengths 1, 1, 5, 1 come out as raw 2, repeat 5, raw 1. On false, Repeat and Count are
// left unset.
bool TPxList::NextPacket(bool& Repeat, int& Count)
{
    if (cursor_ >= runs_.size())
        return false;
    const int first = runs_[cursor_];
    if (first >= 2) {
        Repeat = true;
        Count = first;
        ++cursor_;
        rowPos_ += first;
    } else {
        Repeat = false;
        Count = 0;
        // rowPos_ is 0 both at a row's start and just after its end. Count == 0 lets the first
        // pixel through; later a 0 means the row is complete and the packet must stop.
        while (cursor_ < runs_.size() && runs_[cursor_] == 1 && Count < 128 && (Count == 0 || rowPos_ != 0)) {
            ++Count;
            ++cursor_;
            if (++rowPos_ == rowWidth_)
                rowPos_ = 0;
        }
        return true;
    }
    if (rowPos_ >= rowWidth_)
        rowPos_ = 0;
    return true;
}

namespace {

// Reads the pixel values of unpadded image data of Bits per pixel (8, 16, 24 or 32).
template <int Bits>
struct TPickPx {
    const uint8_t* Current;
    explicit TPickPx(const uint8_t* P) : Current(P) {}
    uint32_t Next()
    {
        const uint32_t v = TPixelTraits<Bits>::Get(Current, 0);
        Current += Bits / 8;
        return v;
    }
};

// The runs of one row of Width pixels: the first pixel starts a run, every other extends the
// last run when it can.
template <int Bits>
void BuildRowRuns(const uint8_t* Row, int Width, TPxList& Runs)
{
    // The first pixel is taken unconditionally, so Width must be at least 1; WriteTga turns empty
    // images away.
    TPickPx<Bits> pick(Row);
    Runs.StartRun(pick.Next());
    for (int x = 1; x < Width; ++x) {
        const uint32_t v = pick.Next();
        if (Runs.CanExtend(v))
            Runs.ExtendRun();
        else
            Runs.StartRun(v);
    }
}

// The packets of one row's runs into Out (room for Width x (Bytes + 1) bytes); returns the end.
uint8_t* WriteRowPackets(const uint8_t* Row, int Bytes, TPxList& Runs, uint8_t* Out)
{
    Runs.ResetPackets();
    bool repeat;
    int count;
    while (Runs.NextPacket(repeat, count)) {
        // A repeat stores a single pixel, yet Row below moves on by all count pixels. The head
        // byte for 5 pixels is 132 (0x84) as a repeat and 4 as raw.
        const size_t n = size_t(repeat ? 1 : count) * size_t(Bytes);
        *Out++ = uint8_t(repeat ? 127 + count : count - 1);
        std::memcpy(Out, Row, n);
        Out += n;
        Row += size_t(count) * size_t(Bytes);
    }
    return Out;
}

}  // namespace

// Settles first which image is written, Surface or a converted copy, then builds the whole file in
// memory. The stream is touched only by the one write at the end, so an error raised earlier
// leaves it as it was.
void WriteTga(const TDIBSurface& Surface, TStream& Stream, TPixelKey Transparent, const TDIBSurface* Alpha,
              bool RunLength)
{
    if (Surface.GetEmpty())
        throw EInvalidGraphicOperation("Cannot write an empty image as TGA");
    // The working image: what is written.
    TDIBSurface work;
    work.SetAllowSwap(false);
    const TDIBSurface* img = &Surface;
    const int sourceDepth = Surface.GetColorDepth();
    // A 24-bit image with alpha is joined row by row below; other depths with alpha go
    // through a 32-bit copy.
    const bool join24 = Alpha && sourceDepth == 24;
    if (Alpha && (Alpha->Width != Surface.Width || Alpha->Height != Surface.Height || Alpha->BitCount != 8))
        throw EInvalidGraphicOperation(
            Format("alpha source must be 8 bits and %d x %d pixels", Surface.Width, Surface.Height));
    if (Alpha) {
        if (!join24) {
            work.AssignWithAlpha32(Surface, *Alpha);
            img = &work;
        }
        Transparent = NoPixelValue;
    } else if (sourceDepth == 16) {
        work.AssignDIB(Surface);
        work.ConvertDepth(0, 15, 0, false);
        // The key is a 5-6-5 value of Surface; it goes through RGB to become a pixel value of
        // work, since the same number names another colour in 5-5-5.
        if (Transparent >= 0) {
            uint8_t r, g, b;
            Surface.PixelToRGB(uint32_t(Transparent), r, g, b);
            Transparent = work.RGBToPixel(r, g, b);
        }
        img = &work;
    } else if (sourceDepth < 8) {
        // The same indexes one a byte, with the same table.
        work.SetSize(Surface.Width, Surface.Height, 8);
        work.ColorTable = Surface.ColorTable;
        work.ApplyColorTable();
        TRowsInUse pin(Surface), pinWork(work);
        for (int y = 0; y < Surface.Height; ++y) {
            const uint8_t* s = Surface.GetScanLineReadOnly(y);
            uint8_t* d = work.GetScanLine(y);
            DispatchBitCount(Surface.BitCount, [&](auto bits) {
                constexpr int B = decltype(bits)::value;
                // The lambda is instantiated for every bit count; the constexpr test keeps
                // GetRawRow from being instantiated for 8 bits and more.
                if constexpr (B < 8)
                    GetRawRow<B>(s, 0, Surface.Width, d);
            });
        }
        img = &work;
    }
    const int bits = join24 ? 32 : img->BitCount;  // 8, 16 (5-5-5), 24 or 32
    const int bytes = bits / 8;
    const bool mapped = bits == 8;
    const int w = img->Width, h = img->Height;
    // The header's size fields have 16 bits; the casts below would turn 65536 into 0.
    if (w > 0xFFFF || h > 0xFFFF)
        throw EInvalidGraphicOperation("The image is too large for a TGA file");

    TTgaHeader hd;
    hd.ColorMapType = mapped ? 1 : 0;
    hd.ImageType = uint8_t((mapped ? 1 : 2) + (RunLength ? 8 : 0));
    // Must agree with the loop below, which appends 3 bytes for each table entry: 256 entries make
    // 768 bytes, and readers look for the pixels right after them.
    hd.MapLength = mapped ? 256 : 0;
    hd.EntryBits = mapped ? 24 : 0;
    hd.Width = uint16_t(w);
    hd.Height = uint16_t(h);
    hd.PixelDepth = uint8_t(bits);

    std::vector<uint8_t> out(HeaderSize);
    PutHeader(out.data(), hd);
    if (mapped)
        for (const TRGBQuad& q : img->ColorTable) {
            out.push_back(q.rgbBlue);
            out.push_back(q.rgbGreen);
            out.push_back(q.rgbRed);
        }

    // The image data, bottom row first, unpadded; all of it gathered before it is written.
    const size_t rowBytes = size_t(w) * size_t(bytes);
    // Only an estimate to avoid regrowing; the vector still grows if packets need more. The 600
    // covers the extension area and the footer, 495 + 26 = 521.
    out.reserve(out.size() + rowBytes * size_t(h) + (RunLength ? rowBytes * size_t(h) / 64 + size_t(h) : 0) + 600);
    std::vector<uint8_t> joined(join24 ? rowBytes : 0);
    // The worst case is one packet for each pixel: a head byte plus the pixel's bytes.
    std::vector<uint8_t> packets(RunLength ? size_t(w) * size_t(bytes + 1) : 0);
    TPxList runs(w);
    TRowsInUse pin(*img);
    for (int k = 0; k < h; ++k) {
        const int y = h - 1 - k;
        const uint8_t* row = img->GetScanLineReadOnly(y);
        if (join24) {
            const uint8_t* a = Alpha->GetScanLineReadOnly(y);
            for (int x = 0; x < w; ++x) {
                std::memcpy(&joined[size_t(x) * 4], row + size_t(x) * 3, 3);
                joined[size_t(x) * 4 + 3] = a[x];
            }
            row = joined.data();
        }
        if (!RunLength) {
            out.insert(out.end(), row, row + rowBytes);
            continue;
        }
        // Without this the previous row's runs would be packed again.
        runs.Clear();
        DispatchBitCount(bits, [&](auto b) {
            constexpr int B = decltype(b)::value;
            if constexpr (B >= 8)
                BuildRowRuns<B>(row, w, runs);
        });
        const uint8_t* end = WriteRowPackets(row, bytes, runs, packets.data());
        // insert needs two iterators of one type; end points to const bytes, hence the cast.
        out.insert(out.end(), static_cast<const uint8_t*>(packets.data()), end);
    }

    uint32_t extOffset = 0;
    if (Transparent >= 0) {
        // out starts with the file's first byte, so its size before the area is added is the
        // area's file offset.
        extOffset = uint32_t(out.size());
        const size_t e = out.size();
        out.resize(e + ExtensionSize, 0);
        PokeU16LE(out.data() + e, ExtensionSize);
        int r, g, b;
        if (mapped) {
            const TRGBQuad& q = img->ColorTable[size_t(Transparent) & 255];
            r = q.rgbRed, g = q.rgbGreen, b = q.rgbBlue;
        } else {
            SplitFields(img->GetColorDepth(), uint32_t(Transparent), r, g, b);
        }
        out[e + KeyColorOffset + 1] = uint8_t(r);
        out[e + KeyColorOffset + 2] = uint8_t(g);
        out[e + KeyColorOffset + 3] = uint8_t(b);
    }
    const size_t f = out.size();
    // The zero fill supplies the developer offset and the closing byte. extOffset is 0 when no key
    // colour was written, which ReadTga takes as no extension area.
    out.resize(f + FooterSize, 0);
    PokeU32LE(out.data() + f, extOffset);
    std::memcpy(out.data() + f + 8, Signature, 16);
    out[f + 24] = '.';
    Stream.WriteBuffer(out.data(), int64_t(out.size()));
}

}  // namespace kv
