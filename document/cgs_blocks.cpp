// The pixel blocks of the native records: raw rows, block tables and zlib row forms read into a
// surface, and a surface's rows packed into a row block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>


#include "document/cgs.h"
#include "document/cgs_blocks.h"
#include "document/cgs_native.h"
#include "document/rands.h"
#include "platform/lebytes.h"
#include "platform/zlibstreams.h"
#include "raster/rows.h"

namespace kv {

namespace {

// What a block reader needs to know of the layer's place: the document and the frame being
// read, for block-table entries that copy from earlier frames.
struct TBlockPlace {
    TFrameList* Document = nullptr;
    int FrameIndex = -1;
};

TBlockPlace PlaceOf(const TCustomLayer& Layer)
{
    TBlockPlace p;
    if (auto* stack = dynamic_cast<TFastLayerList*>(Layer.Owner))
        if (stack->Document) {
            p.Document = stack->Document;
            p.FrameIndex = stack->Document->IndexOfLayerList(stack);
        }
    return p;
}

// The cells of a block table over Target.
int64_t TableCells(const TFrameListHeader& Header, const TDIBSurface& Target)
{
    const int64_t bw = Header.BlockWidth, bh = Header.BlockHeight;
    return ((Target.Width + bw - 1) / bw) * ((Target.Height + bh - 1) / bh);
}

// Copies Size bytes of the stream into Buffer, the size checked against what is left.
void ReadBlockBytes(TStream& Stream, TMemoryStream& Buffer, uint32_t Size)
{
    if (int64_t(Size) > Stream.Remaining())
        RaiseFileBroken();
    Buffer.SetSize(Size);
    if (Size)
        Stream.ReadBuffer(Buffer.Memory(), Size);
    Buffer.SetPosition(0);
}

// A block of a stream that is already in memory is read where it lies: its first byte, with
// the stream moved past it; nullptr for other streams, which read it into a buffer.
const uint8_t* BlockInPlace(TStream& Stream, uint32_t Size)
{
    auto* m = dynamic_cast<TMemoryStream*>(&Stream);
    if (!m)
        return nullptr;
    if (int64_t(Size) > Stream.Remaining())
        RaiseFileBroken();
    const uint8_t* p = m->Memory() + m->GetPosition();
    m->Seek(Size, TSeekOrigin::soCurrent);
    return p;
}

void Inflate(TMemoryStream& Buffer, int64_t Limit)
{
    try {
        DecompressStream(Buffer, Limit);
    } catch (const EZDecompressionError&) {
        RaiseFileBroken();
    }
}

// Rows of the payload, top row first, each the bitmap row size of Target.
void CopyRowForm(const uint8_t* Data, int64_t Size, TDIBSurface& Target)
{
    const int64_t row = Target.WidthBytes;
    if (Size != row * Target.Height)
        RaiseFileBroken();
    for (int y = 0; y < Target.Height; ++y)
        std::memcpy(Target.GetScanLine(y), Data + row * y, size_t(row));
}

// A byte-aligned rectangle copy of rows (X and W in pixels of Bits each).
void CopyCell(const TDIB& Source, int SX, int SY, TDIBSurface& Target, int X, int Y, int W, int H, int Bits)
{
    W = std::min(W, Source.Width - SX);
    H = std::min(H, Source.Height - SY);
    if (W <= 0 || H <= 0)
        return;
    const size_t bytes = size_t((int64_t(W) * Bits + 7) / 8);
    const size_t sx = size_t(int64_t(SX) * Bits / 8), dx = size_t(int64_t(X) * Bits / 8);
    for (int r = 0; r < H; ++r)
        std::memcpy(Target.GetScanLine(Y + r) + dx, Source.GetScanLineReadOnly(SY + r) + sx, bytes);
}

// A payload with a block table (see the native format): the cells of Target, stored, copied
// from an earlier cell or copied from a layer of an earlier frame.
void ReadBlockTable(const uint8_t* Data, int64_t Size, const TFrameListHeader& Header, bool IsAlpha,
                    TDIBSurface& Target, const TBlockPlace& Place)
{
    const int bits = IsAlpha ? 8 : Target.BitCount;
    const int64_t bw = Header.BlockWidth, bh = Header.BlockHeight;
    if ((bw * bits) % 8 != 0)
        RaiseFileBroken();
    const int64_t cols = (Target.Width + bw - 1) / bw;
    const int64_t cells = TableCells(Header, Target);
    if (cells > Size / 8)
        RaiseFileBroken();
    // The entries are read where they lie, in their stored width; a shuffled table through
    // the stored place of each cell's entry. The stored cells follow the table.
    std::vector<int32_t> place;
    if (Header.Randomized) {
        place.resize(size_t(cells));
        TMvRandom shuffler(FileCode);
        shuffler.Reset(int(cells));
        for (int64_t i = 0; i < cells; ++i)
            place[size_t(shuffler.Next())] = int32_t(i);
    }
    TLEReader r(Data + cells * 8, size_t(Size - cells * 8));
    for (int64_t j = 0; j < cells; ++j) {
        const int x = int((j % cols) * bw), y = int((j / cols) * bh);
        const int w = int(std::min<int64_t>(bw, Target.Width - x)), h = int(std::min<int64_t>(bh, Target.Height - y));
        const uint8_t* e = Data + (place.empty() ? j : place[size_t(j)]) * 8;
        const int32_t a = PeekI32LE(e), b = PeekI32LE(e + 4);
        if (a == -1) {
            const size_t bytes = size_t((int64_t(w) * bits + 7) / 8);
            const size_t dx = size_t(int64_t(x) * bits / 8);
            for (int row = 0; row < h; ++row)
                r.Bytes(Target.GetScanLine(y + row) + dx, bytes);
        } else if (a == -2) {
            if (b < 0 || b >= j)
                RaiseFileBroken();
            CopyCell(Target, int((b % cols) * bw), int((b / cols) * bh), Target, x, y, w, h, bits);
        } else {
            // A frame read earlier, one of its real layers, of this image's size and depth.
            if (a < 0 || !Place.Document || a >= Place.FrameIndex)
                RaiseFileBroken();
            const TFrame* frame = Place.Document->PeekFrame(a);
            const auto* layer = frame ? dynamic_cast<const TFastLayer*>(frame->Layers->GetRealLayer(b)) : nullptr;
            const TDIBSurface* s = layer ? layer->Surface.get() : nullptr;
            if (s && IsAlpha)
                s = s->GetAlphaPlane();
            if (!s || s->Width != Target.Width || s->Height != Target.Height || s->BitCount != Target.BitCount)
                RaiseFileBroken();
            CopyCell(*s, x, y, Target, x, y, w, h, bits);
        }
    }
}

TPinnedRows PinRows(const TDIBSurface& Surface, uint8_t* Top)
{
    TPinnedRows r;
    r.Top = Top;
    r.Step = Surface.RowStep;
    r.Row = Surface.WidthBytes;
    r.Used = size_t((int64_t(Surface.Width) * Surface.BitCount + 7) / 8);
    r.Height = Surface.Height;
    return r;
}

}  // namespace

// The version whose fields a layer record has: the header's inside a document; a layer read
// outside one reads every field.
int RecordVersion(const TCustomLayer& Layer, const TFrameListHeader& Header)
{
    auto* stack = dynamic_cast<TFastLayerList*>(Layer.Owner);
    return stack && stack->Document ? Header.Version : NativeVersion;
}

TPinnedRows WritableRows(TDIBSurface& Surface)
{
    TRowsInUse hold(Surface);
    TPinnedRows r = PinRows(Surface, Surface.GetTopLine());
    r.Hold = std::move(hold);
    return r;
}
TPinnedRows ReadableRows(const TDIBSurface& Surface)
{
    TRowsInUse hold(Surface);
    TPinnedRows r = PinRows(Surface, const_cast<uint8_t*>(Surface.GetTopLineReadOnly()));
    r.Hold = std::move(hold);
    return r;
}

bool TooMuchInWork(size_t Frames, int64_t PixelBytes)
{
    return Frames > 16 || (Frames > 1 && PixelBytes > (int64_t(256) << 20));
}

TRowsRead InflateRows(const uint8_t* Data, int64_t Size, const TPinnedRows& Rows, std::vector<uint8_t>& Band)
{
    constexpr int64_t BandBytes = 2048 * 1024;
    const int64_t row = Rows.Row;
    const int height = Rows.Height;
    const int64_t bandRows = std::max<int64_t>(1, BandBytes / std::max<int64_t>(row, 1));
    const size_t need = size_t(std::min<int64_t>(bandRows, height) * row) + 1;
    if (Band.size() < need)
        Band.resize(need);
    // The zlib wrapper is taken apart here: its two header bytes (deflate, a window of at most
    // 32 KB, no preset dictionary), the raw deflate data, and the Adler-32 of the rows behind
    // it, which the row functions sum faster than zlib does while a band is still in the cache.
    if (Size < 6 || (Data[0] & 0x0F) != 8 || (Data[0] >> 4) > 7 || (Data[0] * 256 + Data[1]) % 31 != 0 ||
        (Data[1] & 0x20) != 0)
        return TRowsRead::Broken;
    TZInflater z;
    if (!z.Init(-((Data[0] >> 4) + 8)))
        return TRowsRead::NoMemory;
    z.SetInput(Data + 2, Size - 2);
    const auto adler32 = kv::Rows().Adler32;
    uint32_t sum = 1;
    int64_t got = 0;
    bool exact = true;
    for (int y = 0; y < height && exact;) {
        const int n = int(std::min<int64_t>(bandRows, height - y));
        exact = z.Read(Band.data(), n * row, got) == TZInflater::TResult::Ok;
        if (!exact)
            break;
        sum = adler32(sum, Band.data(), size_t(n * row));
        for (int r = 0; r < n; ++r)
            std::memcpy(Rows.Top + (y + r) * Rows.Step, Band.data() + row * r, size_t(row));
        y += n;
    }
    // One byte more than the rows, to see whether anything follows them; then the Adler-32.
    exact = exact && z.Read(Band.data(), 1, got) == TZInflater::TResult::EndOfData && got == 0 && z.Ended();
    const uint8_t* tail = z.GetInput();
    exact = exact && z.GetInputLeft() >= 4 &&
            (uint32_t(tail[0]) << 24 | uint32_t(tail[1]) << 16 | uint32_t(tail[2]) << 8 | uint32_t(tail[3])) == sum;
    return exact ? TRowsRead::Exact : TRowsRead::Broken;
}

void RaiseRowsRead(TRowsRead Result)
{
    if (Result == TRowsRead::NoMemory)
        throw EOutOfMemory("Decompression error: cannot start the decompressor");
    if (Result == TRowsRead::Broken)
        RaiseFileBroken();
}

namespace {

void InflateRowForm(const uint8_t* Data, int64_t Size, TDIBSurface& Target)
{
    std::vector<uint8_t> own;
    RaiseRowsRead(InflateRows(Data, Size, WritableRows(Target), NativeLoadBuffer() ? *NativeLoadBuffer() : own));
}

}  // namespace

void TFastLayer::ReadRawRows(TStream& Stream, TDIBSurface& Target, uint32_t Size)
{
    std::unique_ptr<TMemoryStream> bytes;
    const uint8_t* p = BlockInPlace(Stream, Size);
    if (!p) {
        bytes = std::make_unique<TMemoryStream>();
        ReadBlockBytes(Stream, *bytes, Size);
        p = bytes->Memory();
    }
    if (!QueueRowBlock(p, Size, Target, bytes))
        InflateRowForm(p, Size, Target);
}

bool BlocksMayCopyEarlierFrames(const TFrameListHeader& Header)
{
    return Header.Version > 102 && Header.BlockWidth > 0 && Header.BlockHeight > 0 && Header.CompType != 2;
}

void TFastLayer::ReadPixelBlock(TStream& Stream, const TFrameListHeader& Header, bool IsAlpha, TDIBSurface& Target,
                                uint32_t Size)
{
    if (RecordVersion(*this, Header) <= 102) {
        ReadRawRows(Stream, Target, Size);
        return;
    }
    if (Header.CompType > 2)
        throw ENativeFileError("Unknown file-format");
    const bool table = BlocksMayCopyEarlierFrames(Header);
    const int bits = IsAlpha ? 8 : Target.BitCount;
    if (!table && !Header.Randomized && (Header.CompType == 0 || (Header.CompType == 2 && IsAlpha))) {
        ReadRawRows(Stream, Target, Size);
        return;
    }
    // A block table is held (as stored, and shuffled with the stored place of each entry and
    // the shuffler's tree) while its block is read: it counts against the load's budget
    // before anything is inflated.
    const int64_t cells = table ? TableCells(Header, Target) : 0;
    const TNativeBytesHeld tableBytes(cells * (Header.Randomized ? 16 : 8));
    TMemoryStream m;
    ReadBlockBytes(Stream, m, Size);
    if (Header.CompType == 0 || (Header.CompType == 2 && IsAlpha)) {
        // The most a payload can hold: every cell stored, with its table entry.
        int64_t limit = Target.WidthBytes * Target.Height;
        if (table) {
            const int64_t cols = (Target.Width + int64_t(Header.BlockWidth) - 1) / Header.BlockWidth;
            limit = cells * 8 + ((int64_t(Target.Width) * bits + 7) / 8 + cols) * Target.Height;
        }
        Inflate(m, limit);
    }
    if (Header.CompType == 2 && !IsAlpha) {
        ReadJpeg(m.Memory(), m.Size(), Target);
        return;
    }
    if (table) {
        ReadBlockTable(m.Memory(), m.Size(), Header, IsAlpha, Target, PlaceOf(*this));
        return;
    }
    if (Header.Randomized)
        throw ENativeFileError("Unknown file-format");
    CopyRowForm(m.Memory(), m.Size(), Target);
}

std::vector<uint8_t> PackRowBlock(const TPinnedRows& Rows)
{
    static const uint8_t zeros[4] = {};  // a row's padding is at most 3 bytes
    constexpr int OutBytes = 256 * 1024;
    std::vector<uint8_t> out(4);
    out.reserve(4 + size_t(std::min<int64_t>(Rows.Row * Rows.Height / 2, int64_t(1) << 20)));
    TZDeflater z;
    if (!z.Init(1, OutBytes, [&out](const uint8_t* Data, int64_t Count) { out.insert(out.end(), Data, Data + Count); }))
        throw EZCompressionError("Compression error (cannot start the compressor)");
    const size_t pad = size_t(Rows.Row) - Rows.Used;
    bool ok = true;
    for (int y = 0; y < Rows.Height && ok; ++y)
        ok = z.Write(Rows.Top + y * Rows.Step, int64_t(Rows.Used)) && (pad == 0 || z.Write(zeros, int64_t(pad)));
    if (!ok || !z.Finish())
        throw EZCompressionError(Format("Compression error (%d)", z.GetLastCode()));
    const size_t used = out.size();
    out.shrink_to_fit();
    PokeU32LE(out.data(), uint32_t(used - 4));
    return out;
}

bool IsEmptyBlock(const TDIBSurface* Source) { return !Source || Source->GetEmpty(); }

// The block of a surface (an empty surface has an empty block).
std::vector<uint8_t> PackSurface(const TDIBSurface* Source)
{
    return IsEmptyBlock(Source) ? std::vector<uint8_t>(4, 0) : PackRowBlock(ReadableRows(*Source));
}

void TFastLayer::WritePixelBlock(TStream& Stream, const TDIBSurface* Source) const
{
    if (QueueBlockWrite(Stream, Source))
        return;
    const std::vector<uint8_t> b = PackSurface(Source);
    Stream.WriteBuffer(b.data(), int64_t(b.size()));
}

}  // namespace kv
