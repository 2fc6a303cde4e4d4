// The native records of layers and layer stacks: the binary records, the "Layers" and "Layer"
// elements and the pixel blocks (zlib or raw rows, block tables, JPEG), with the checks that
// keep a damaged file from reaching outside the bytes and pixels it has.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "document/mvencodings.h"
#include "document/mvxmls.h"
#include "document/rands.h"
#include "platform/lebytes.h"
#include "platform/utf8.h"
#include "platform/workers.h"
#include "shell/langs.h"

namespace kv {

int64_t NativeLoadPixelBudget = int64_t(1) << 30;
bool NativeBlockWorkers = true;

namespace {

// The pixels the load in progress may still create; negative when no load is in progress.
int64_t loadPixelsLeft = -1;
// The inflation buffer of the load in progress, kept from block to block so that its pages
// are touched once per load; freed when the load ends.
std::vector<uint8_t>* loadBuffer = nullptr;

// A binary layer record holds at least its fixed fields, the name length and one block size.
constexpr int64_t MinLayerRecordBytes = 4 + 4 + 1 + 4 + 4 + 4 + 4;

bool IsNativeDepth(int64_t Bpp)
{
    return Bpp == 1 || Bpp == 4 || Bpp == 8 || Bpp == 15 || Bpp == 16 || Bpp == 24 || Bpp == 32;
}

}  // namespace

// ---- Shared helpers ---------------------------------------------------------------------

std::string NativeMessage(const char* Key)
{
    if (LangManager) {
        std::string text = LangManager->GetStrippedText("Message", Key);
        if (!text.empty())
            return text;
    }
    return Key;
}

void RaiseFileBroken() { throw ENativeFileError(NativeMessage("FileBroken")); }

void WriteFrameListHeader(const TFrameListHeader& Header, uint8_t* Bytes)
{
    TLEWriter w(Bytes, FrameListHeaderSize);
    w.I32(Header.Version);
    w.I32(Header.Width);
    w.I32(Header.Height);
    w.I32(Header.Bpp);
    w.I32(Header.Count);
    w.U8(Header.SyncPal);
    w.U8(Header.Randomized);
    w.U8(Header.CompType);
    w.U8(0);
    w.I32(Header.BGColor);
    w.I32(Header.BlockWidth);
    w.I32(Header.BlockHeight);
    w.U8(Header.NotFillBG);
    w.U8(Header.CompLevel);
    w.Zeros(2);
}

TFrameListHeader ReadFrameListHeader(const uint8_t* Bytes, size_t Size)
{
    uint8_t b[FrameListHeaderSize] = {};
    if (Size > 0)  // an empty header may come without bytes at all
        std::memcpy(b, Bytes, std::min<size_t>(Size, FrameListHeaderSize));
    TLEReader r(b, sizeof b);
    TFrameListHeader h;
    h.Version = r.I32();
    h.Width = r.I32();
    h.Height = r.I32();
    h.Bpp = r.I32();
    h.Count = r.I32();
    h.SyncPal = r.U8();
    h.Randomized = r.U8();
    h.CompType = r.U8();
    h.Reserved1 = r.U8();
    h.BGColor = r.I32();
    h.BlockWidth = r.I32();
    h.BlockHeight = r.I32();
    h.NotFillBG = r.U8();
    h.CompLevel = r.U8();
    h.Reserved2[0] = r.U8();
    h.Reserved2[1] = r.U8();
    return h;
}

// A file that ends inside a record is a damaged file.
uint8_t ReadU8(TStream& Stream)
{
    uint8_t b = 0;
    if (Stream.Read(&b, 1) != 1)
        RaiseFileBroken();
    return b;
}

uint32_t ReadU32(TStream& Stream)
{
    uint8_t b[4];
    if (Stream.Read(b, 4) != 4)
        RaiseFileBroken();
    return PeekU32LE(b);
}

void WriteU8(TStream& Stream, uint8_t Value) { Stream.WriteBuffer(&Value, 1); }

void WriteU32(TStream& Stream, uint32_t Value)
{
    uint8_t b[4];
    PokeU32LE(b, Value);
    Stream.WriteBuffer(b, 4);
}

void SkipBytes(TStream& Stream, int64_t Count)
{
    if (Count < 0 || Count > Stream.Remaining())
        RaiseFileBroken();
    Stream.Seek(Count, TSeekOrigin::soCurrent);
}

std::string ReadName(TStream& Stream)
{
    const uint32_t n = ReadU32(Stream);
    if (int64_t(n) > Stream.Remaining())
        RaiseFileBroken();
    std::string s(n, '\0');
    if (n)
        Stream.ReadBuffer(s.data(), n);
    if (!IsValidUtf8(s)) {
        // Older files carry Shift_JIS; bytes that are neither are kept one character each
        // (as Latin-1), so that the name stays whole and can be saved.
        std::string conv;
        if (!TrySjisToUtf8(s, conv)) {
            conv.clear();
            for (unsigned char c : s)
                AppendUtf8Char(conv, c);
        }
        s.swap(conv);
    }
    return s;
}

void WriteName(TStream& Stream, const std::string& Name)
{
    WriteU32(Stream, uint32_t(Name.size()));
    Stream.WriteBuffer(Name.data(), int64_t(Name.size()));
}

void CheckNativeShape(int64_t Width, int64_t Height, int64_t Bpp)
{
    if (!IsNativeDepth(Bpp) || Width < 1 || Height < 1 || Width > MaxImageSide || Height > MaxImageSide)
        RaiseFileBroken();
    CheckReaderPixels(Width, Height);
}

void ChargeNativePixels(int64_t Width, int64_t Height)
{
    if (loadPixelsLeft < 0)
        return;
    const int64_t n = Width * Height;
    if (n > loadPixelsLeft)
        throw ENativeFileError(Format("%s (more than %lld pixels)", NativeMessage("FileBroken").c_str(),
                                      static_cast<long long>(NativeLoadPixelBudget)));
    loadPixelsLeft -= n;
}

TNativeLoadScope::TNativeLoadScope() : outer_(loadPixelsLeft < 0)
{
    if (outer_) {
        loadPixelsLeft = std::max<int64_t>(NativeLoadPixelBudget, 0);
        loadBuffer = new std::vector<uint8_t>();
    }
}

TNativeLoadScope::~TNativeLoadScope()
{
    if (outer_) {
        loadPixelsLeft = -1;
        delete loadBuffer;
        loadBuffer = nullptr;
    }
}

TPixelKey StoredTransColor(int32_t Value, int Bpp)
{
    if (Value == -1 || (Value < 0 && Bpp < 32))
        return NoPixelValue;
    return TPixelKey(uint32_t(Value));
}

// ---- Pixel blocks -------------------------------------------------------------------------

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

// The version whose fields a layer record has: the header's inside a document; a layer read
// outside one reads every field.
int RecordVersion(const TCustomLayer& Layer, const TFrameListHeader& Header)
{
    auto* stack = dynamic_cast<TFastLayerList*>(Layer.Owner);
    return stack && stack->Document ? Header.Version : FrameListHeaderVersion;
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
    const int64_t cols = (Target.Width + bw - 1) / bw, rows = (Target.Height + bh - 1) / bh;
    const int64_t cells = cols * rows;
    if (cells > Size / 8)
        RaiseFileBroken();
    std::vector<int32_t> table(size_t(cells) * 2);
    TLEReader r(Data, size_t(Size));
    for (auto& v : table)
        v = r.I32();
    if (Header.Randomized) {
        const std::vector<int32_t> stored = table;
        TMvRandom shuffler(FileCode);
        shuffler.Reset(int(cells));
        for (int64_t i = 0; i < cells; ++i) {
            const int e = shuffler.Next();
            table[size_t(e) * 2] = stored[size_t(i) * 2];
            table[size_t(e) * 2 + 1] = stored[size_t(i) * 2 + 1];
        }
    }
    for (int64_t j = 0; j < cells; ++j) {
        const int x = int((j % cols) * bw), y = int((j / cols) * bh);
        const int w = int(std::min<int64_t>(bw, Target.Width - x)), h = int(std::min<int64_t>(bh, Target.Height - y));
        const int32_t a = table[size_t(j) * 2], b = table[size_t(j) * 2 + 1];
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

void ReadJpeg(const uint8_t* Data, int64_t Size, TDIBSurface& Target);

// A surface's rows as a worker thread reads or writes them: their addresses, fetched while
// the store is pinned, so that the job touches no bitmap.
struct TPinnedRows {
    TRowsInUse Hold;
    uint8_t* Top = nullptr;  // image row y is at Top + y * Step
    int64_t Step = 0;
    int64_t Row = 0;   // bytes a row
    size_t Used = 0;   // bytes of pixels a row
    int Height = 0;
};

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

// Whether a load or save has more in work than it keeps at once: more than 16 frames, or more
// than 256 MB of pixels unless one frame holds them. Enough to keep the workers busy, few
// enough that the pinned stores stay within the mapped budget.
bool TooMuchInWork(size_t Frames, int64_t PixelBytes)
{
    return Frames > 16 || (Frames > 1 && PixelBytes > (int64_t(256) << 20));
}

// How an inflation of rows ended.
enum class TRowsRead { Unread, Exact, Broken, NoMemory };

// Inflates one zlib stream of rows in row form into Rows: the stream must hold exactly the
// image's rows and end there. It inflates a band of rows at a time into Band, a small buffer
// that stays in the cache while its rows are copied out (the image's rows run bottom up, the
// stream's top down), and keeps the bands large enough for zlib's fast path.
TRowsRead InflateRows(const uint8_t* Data, int64_t Size, const TPinnedRows& Rows, std::vector<uint8_t>& Band)
{
    constexpr int64_t BandBytes = 256 * 1024;
    const int64_t row = Rows.Row;
    const int height = Rows.Height;
    const int64_t bandRows = std::max<int64_t>(1, BandBytes / std::max<int64_t>(row, 1));
    const size_t need = size_t(std::min<int64_t>(bandRows, height) * row) + 1;
    if (Band.size() < need)
        Band.resize(need);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return TRowsRead::NoMemory;
    z.next_in = const_cast<Bytef*>(Data);
    z.avail_in = uInt(Size);
    int rc = Z_OK;
    bool exact = true;
    for (int y = 0; y < height && exact;) {
        const int n = int(std::min<int64_t>(bandRows, height - y));
        z.next_out = Band.data();
        z.avail_out = uInt(n * row);
        while (z.avail_out > 0 && rc == Z_OK)
            rc = inflate(&z, Z_NO_FLUSH);
        exact = z.avail_out == 0;
        for (int r = 0; exact && r < n; ++r)
            std::memcpy(Rows.Top + (y + r) * Rows.Step, Band.data() + row * r, size_t(row));
        y += n;
    }
    if (exact && rc == Z_OK) {
        // One byte more than the rows, to see whether anything follows them.
        z.next_out = Band.data();
        z.avail_out = 1;
        rc = inflate(&z, Z_FINISH);
        exact = z.avail_out == 1;
    }
    exact = exact && rc == Z_STREAM_END;
    inflateEnd(&z);
    return exact ? TRowsRead::Exact : TRowsRead::Broken;
}

void RaiseRowsRead(TRowsRead Result)
{
    if (Result == TRowsRead::NoMemory)
        throw EOutOfMemory("Decompression error: cannot start the decompressor");
    if (Result == TRowsRead::Broken)
        RaiseFileBroken();
}

void InflateRowForm(const uint8_t* Data, int64_t Size, TDIBSurface& Target)
{
    std::vector<uint8_t> own;
    RaiseRowsRead(InflateRows(Data, Size, WritableRows(Target), loadBuffer ? *loadBuffer : own));
}

// The row-form blocks of the layers of one stack being read, inflated by the worker threads
// while the reader goes on through the records after them. The first block of the file that
// fails is the error of the read, as though the blocks had been read in turn: Finish tells
// which layer it belongs to, and Raise raises it. While a batch is current (TCurrentBatch),
// the row blocks read go to it.
class TBlockBatch {
public:
    TBlockBatch() = default;
    TBlockBatch(const TBlockBatch&) = delete;
    TBlockBatch& operator=(const TBlockBatch&) = delete;

    // The stack index of the layer whose blocks come next.
    void SetLayer(int Index) { layer_ = Index; }

    // Takes a block to inflate into Target; Bytes, when given, holds the data. The target's
    // store stays pinned until Finish.
    void Add(const uint8_t* Data, int64_t Size, TDIBSurface& Target, std::unique_ptr<TMemoryStream> Bytes)
    {
        TBlock& b = blocks_.emplace_back();
        b.Layer = layer_;
        b.Data = Data;
        b.Size = Size;
        b.Bytes = std::move(Bytes);
        b.Rows = WritableRows(Target);
        pixelBytes_ += b.Rows.Row * b.Rows.Height;
        jobs_.Add([&b] {
            thread_local std::vector<uint8_t> band;
            b.Result = InflateRows(b.Data, b.Size, b.Rows, band);
        });
    }

    // The bytes of pixels the batch inflates.
    int64_t GetPixelBytes() const { return pixelBytes_; }

    // Waits for every block; the stack index of the layer of the first that failed, or -1.
    int Finish()
    {
        try {
            jobs_.Wait();
        } catch (...) {
            error_ = std::current_exception();  // a band buffer could not be had
        }
        for (TBlock& b : blocks_)
            b.Rows.Hold = TRowsInUse();
        for (const TBlock& b : blocks_)
            if (b.Result != TRowsRead::Exact) {
                failed_ = &b;
                return b.Layer;
            }
        return -1;
    }

    [[noreturn]] void Raise() const
    {
        if (failed_ && failed_->Result == TRowsRead::Unread && error_)
            std::rethrow_exception(error_);
        RaiseRowsRead(failed_ ? failed_->Result : TRowsRead::Broken);
        RaiseFileBroken();
    }

    static TBlockBatch* Current() { return current; }

    // Makes a batch current for the life of the object.
    class TCurrentBatch {
    public:
        explicit TCurrentBatch(TBlockBatch* Batch) : outer_(current) { current = Batch; }
        ~TCurrentBatch() { current = outer_; }
        TCurrentBatch(const TCurrentBatch&) = delete;
        TCurrentBatch& operator=(const TCurrentBatch&) = delete;

    private:
        TBlockBatch* outer_;
    };

private:
    struct TBlock {
        int Layer = -1;
        const uint8_t* Data = nullptr;
        int64_t Size = 0;
        std::unique_ptr<TMemoryStream> Bytes;
        TPinnedRows Rows;
        TRowsRead Result = TRowsRead::Unread;
    };

    static inline TBlockBatch* current = nullptr;
    int layer_ = -1;
    int64_t pixelBytes_ = 0;
    std::deque<TBlock> blocks_;  // addresses stay put while jobs use them
    TJobGroup jobs_;             // ends (waits) before the blocks do
    const TBlock* failed_ = nullptr;
    std::exception_ptr error_;
};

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
    if (TBlockBatch* batch = TBlockBatch::Current())
        batch->Add(p, Size, Target, std::move(bytes));
    else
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
    TMemoryStream m;
    ReadBlockBytes(Stream, m, Size);
    if (Header.CompType == 0 || (Header.CompType == 2 && IsAlpha)) {
        // The most a payload can hold: every cell stored, with its table entry.
        int64_t limit = Target.WidthBytes * Target.Height;
        if (table) {
            const int64_t cols = (Target.Width + int64_t(Header.BlockWidth) - 1) / Header.BlockWidth;
            const int64_t rows = (Target.Height + int64_t(Header.BlockHeight) - 1) / Header.BlockHeight;
            limit = cols * rows * 8 + ((int64_t(Target.Width) * bits + 7) / 8 + cols) * Target.Height;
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

namespace {

// A row block as the file holds it: its size, then one zlib stream at level 1 of the rows, top
// row first, the bytes after each row's pixels zero. The rows are fed to the compressor where
// they lie.
std::vector<uint8_t> PackRowBlock(const TPinnedRows& Rows)
{
    static const uint8_t zeros[4] = {};  // a row's padding is at most 3 bytes
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK)
        throw EZCompressionError("Compression error (cannot start the compressor)");
    const size_t bound = deflateBound(&z, uLong(Rows.Row * Rows.Height));
    std::vector<uint8_t> out(4 + std::min<size_t>(bound, size_t(1) << 20));
    size_t used = 4;
    int rc = Z_OK;
    auto feed = [&](const uint8_t* Data, size_t Size, int Flush) {
        z.next_in = const_cast<Bytef*>(Data);
        z.avail_in = uInt(Size);
        do {
            if (used == out.size())
                out.resize(out.size() * 2);
            z.next_out = out.data() + used;
            z.avail_out = uInt(out.size() - used);
            rc = deflate(&z, Flush);
            used = out.size() - z.avail_out;
        } while (rc != Z_STREAM_ERROR && (z.avail_in > 0 || (Flush == Z_FINISH && rc != Z_STREAM_END)));
    };
    for (int y = 0; y < Rows.Height && rc != Z_STREAM_ERROR; ++y) {
        feed(Rows.Top + y * Rows.Step, Rows.Used, Z_NO_FLUSH);
        feed(zeros, size_t(Rows.Row) - Rows.Used, Z_NO_FLUSH);
    }
    if (rc != Z_STREAM_ERROR)
        feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw EZCompressionError(Format("Compression error (%d)", rc));
    out.resize(used);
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

TFrameWriteAhead::TState* writeAhead = nullptr;

}  // namespace

// A frame's blocks: compressed by its jobs, then written out in order.
struct TFrameWriteAhead::TState {
    struct TBlock {
        std::vector<uint8_t> Bytes;
        TPinnedRows Rows;
        std::exception_ptr Error;
    };
    struct TFrameBlocks {
        std::deque<TBlock> Blocks;  // addresses stay put while jobs use them
        int64_t PixelBytes = 0;
        TJobGroup Jobs;             // ends (waits) before the blocks do
    };

    TState(TStream& AData, bool AActive) : Data(AData), Active(AActive) {}

    TStream& Data;
    bool Active;
    TState* Outer = nullptr;
    std::deque<TFrameBlocks> Frames;  // the last one takes the blocks written now
    int64_t Bytes = 0;
    bool Open = false;  // whether the last frame still takes blocks

    TFrameBlocks& Taking()
    {
        if (!Open) {
            Frames.emplace_back();
            Open = true;
        }
        return Frames.back();
    }

    void Add(const TDIBSurface* Source)
    {
        TFrameBlocks& f = Taking();
        TBlock& b = f.Blocks.emplace_back();
        if (IsEmptyBlock(Source)) {
            b.Bytes = PackSurface(Source);
            return;
        }
        b.Rows = ReadableRows(*Source);
        f.PixelBytes += b.Rows.Row * b.Rows.Height;
        Bytes += b.Rows.Row * b.Rows.Height;
        f.Jobs.Add([&b] {
            try {
                b.Bytes = PackRowBlock(b.Rows);
            } catch (...) {
                b.Error = std::current_exception();
            }
        });
    }

    // Waits for the oldest frame's blocks and writes them out.
    void WriteOldest()
    {
        TFrameBlocks& f = Frames.front();
        f.Jobs.Wait();
        for (TBlock& b : f.Blocks)
            b.Rows.Hold = TRowsInUse();
        for (TBlock& b : f.Blocks) {
            if (b.Error)
                std::rethrow_exception(b.Error);
            Data.WriteBuffer(b.Bytes.data(), int64_t(b.Bytes.size()));
        }
        Bytes -= f.PixelBytes;
        Frames.pop_front();
        if (Frames.empty())
            Open = false;
    }
};

TFrameWriteAhead::TFrameWriteAhead(TStream& Data) : state_(std::make_unique<TState>(Data, NativeBlockWorkers))
{
    if (state_->Active) {
        state_->Outer = writeAhead;
        writeAhead = state_.get();
    }
}

TFrameWriteAhead::~TFrameWriteAhead()
{
    if (state_->Active)
        writeAhead = state_->Outer;
    state_->Frames.clear();  // each frame's jobs end before its blocks
}

void TFrameWriteAhead::FrameWritten()
{
    TState& st = *state_;
    st.Open = false;
    while (TooMuchInWork(st.Frames.size(), st.Bytes))
        st.WriteOldest();
}

void TFrameWriteAhead::Finish()
{
    while (!state_->Frames.empty())
        state_->WriteOldest();
}

void TFastLayer::WritePixelBlock(TStream& Stream, const TDIBSurface* Source) const
{
    if (writeAhead && &writeAhead->Data == &Stream) {
        writeAhead->Add(Source);
        return;
    }
    const std::vector<uint8_t> b = PackSurface(Source);
    Stream.WriteBuffer(b.data(), int64_t(b.size()));
}

// ---- Layer records ------------------------------------------------------------------------

namespace {

TFastLayerList& OwnerStack(const TFastLayer& Layer)
{
    auto* stack = dynamic_cast<TFastLayerList*>(Layer.Owner);
    if (!stack)
        throw EInvalidGraphicOperation("A layer is read into a layer stack only");
    return *stack;
}

// Sizes the layer to its stack, reads the image block and, when its size is above 0, the
// alpha block into a new alpha plane; last the layer takes the stack's colour table.
void ReadLayerPixels(TFastLayer& Layer, TStream& Stream, const TFrameListHeader& Header, bool WithAlpha)
{
    TFastLayerList& stack = OwnerStack(Layer);
    TDIBSurface& s = *Layer.Surface;
    ChargeNativePixels(stack.GetWidth(), stack.GetHeight());
    s.FreeAlphaPlane();
    s.SetSize(stack.GetWidth(), stack.GetHeight(), stack.GetBpp());
    Layer.ReadPixelBlock(Stream, Header, false, s, ReadU32(Stream));
    if (WithAlpha) {
        const uint32_t n = ReadU32(Stream);
        if (n > 0) {
            ChargeNativePixels(s.Width, s.Height);
            s.CreateAlphaPlane();
            Layer.ReadPixelBlock(Stream, Header, true, *s.GetAlphaPlane(), n);
        }
    }
    s.ColorTable = stack.Base->Surface->ColorTable;
    s.ApplyColorTable();
}

// Redraws a palette layer's pixels, taken as indexes into Palette, into the stack's palette.
void MapLayerPalette(TFastLayer& Layer, const TColorTable& Palette)
{
    TDIBSurface& s = *Layer.Surface;
    if (s.BitCount > 8)
        return;
    TDIBSurface t;
    t.SetAllowSwap(false);
    t.AssignDIB(s);
    t.ColorTable = Palette;
    t.ApplyColorTable();
    s.DrawConverted(0, 0, t, NoPixelValue);
}

}  // namespace

void TFastLayer::SaveToStream(TStream& Stream, const TFrameListHeader&)
{
    WriteI32(Stream, Left);
    WriteI32(Stream, Top);
    WriteU8(Stream, Visible ? 1 : 0);
    WriteI32(Stream, int32_t(TransColor));
    WriteI32(Stream, Alpha);
    WriteU8(Stream, AlphaOn ? 1 : 0);
    WriteName(Stream, Name);
    WriteU8(Stream, Lock);
    WritePixelBlock(Stream, Surface.get());
    WritePixelBlock(Stream, Surface->GetAlphaPlane());
}

void TFastLayer::LoadFromStream(TStream& Stream, const TFrameListHeader& Header)
{
    const int version = RecordVersion(*this, Header);
    const int bpp = OwnerStack(*this).GetBpp();
    Left = ReadI32(Stream);
    Top = ReadI32(Stream);
    Visible = ReadU8(Stream) != 0;
    TransColor = StoredTransColor(ReadI32(Stream), bpp);
    Alpha = std::clamp(ReadI32(Stream), 0, 255);
    AlphaOn = version >= 101 ? ReadU8(Stream) != 0 : false;
    Name = ReadName(Stream);
    if (version >= 107)
        SetLock(ReadU8(Stream));
    ReadLayerPixels(*this, Stream, Header, version >= 100);
}

void TFastLayer::LoadFromStreamWithPalette(TStream& Stream, const TFrameListHeader& Header,
                                           const TColorTable& Palette)
{
    LoadFromStream(Stream, Header);
    MapLayerPalette(*this, Palette);
}

void TFastLayer::SaveToXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader&)
{
    Element.SetAttributeInt("Left", Left);
    Element.SetAttributeInt("Top", Top);
    Element.SetAttributeBool("Visible", Visible);
    Element.SetAttributeInt("TransColor", int32_t(TransColor));
    Element.SetAttributeInt("Alpha", Alpha);
    Element.SetAttributeBool("AlphaOn", AlphaOn);
    Element.SetAttribute("Name", Name);
    Element.SetAttributeInt("Lock", Lock);
    WritePixelBlock(DataStream, Surface.get());
    WritePixelBlock(DataStream, Surface->GetAlphaPlane());
}

void TFastLayer::LoadFromXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header)
{
    const int bpp = OwnerStack(*this).GetBpp();
    Left = Element.GetAttributeInt("Left", 0);
    Top = Element.GetAttributeInt("Top", 0);
    Visible = Element.GetAttributeBool("Visible", true);
    TransColor = StoredTransColor(Element.GetAttributeInt("TransColor", -1), bpp);
    Alpha = std::clamp(Element.GetAttributeInt("Alpha", 255), 0, 255);
    AlphaOn = Element.GetAttributeBool("AlphaOn", false);
    Name = Element.GetAttribute("Name", "");
    SetLock(Element.GetAttributeInt("Lock", 0));
    ReadLayerPixels(*this, DataStream, Header, true);
}

void TFastLayer::LoadFromXmlWithPalette(const TMvXmlElement& Element, TStream& DataStream,
                                        const TFrameListHeader& Header, const TColorTable& Palette)
{
    LoadFromXml(Element, DataStream, Header);
    MapLayerPalette(*this, Palette);
}

// ---- Layer-stack records ------------------------------------------------------------------

namespace {

// A frame after the first must have the first frame's size and depth.
void CheckAgainstFirstFrame(const TFastLayerList& Stack, int Width, int Height, int Bpp)
{
    if (!Stack.Document)
        return;
    const int index = Stack.Document->IndexOfLayerList(&Stack);
    const TFrame* first = Stack.Document->PeekFrame(0);
    if (index <= 0 || !first)
        return;
    const TFastLayerList& f = *first->Layers;
    if (f.GetWidth() != Width || f.GetHeight() != Height || f.GetBpp() != Bpp)
        RaiseFileBroken();
}

// Sizes the canvas (base layer and selection) to the record's shape.
void PrepareCanvas(TFastLayerList& Stack, int Width, int Height, int Bpp)
{
    CheckAgainstFirstFrame(Stack, Width, Height, Bpp);
    Stack.Clear();
    TDIBSurface& b = *Stack.Base->Surface;
    if (b.Width != Width || b.Height != Height || GetDIBColorDepth(b) != Bpp) {
        ChargeNativePixels(Width, Height);
        b.SetSize(Width, Height, Bpp);
    }
    if (Stack.Selection->Surface->Width != Width || Stack.Selection->Surface->Height != Height)
        Stack.Selection->SetSize(Width, Height, 1);
}

void SetBasePalette(TFastLayerList& Stack, const TColorTable& Table)
{
    TDIBSurface& b = *Stack.Base->Surface;
    b.ColorTable = Table;
    b.ApplyColorTable();
}

TColorTable ReadPalette(TStream& Stream, int Bpp)
{
    TColorTable t{};
    const int n = 1 << Bpp;
    if (int64_t(n) * 4 > Stream.Remaining())
        RaiseFileBroken();
    uint8_t b[4];
    for (int i = 0; i < n; ++i) {
        Stream.ReadBuffer(b, 4);
        t[size_t(i)] = TRGBQuad{b[0], b[1], b[2], b[3]};
    }
    return t;
}

// Takes the layers First .. Last out of the stack, the top one first.
void DeleteLayers(TFastLayerList& Stack, int First, int Last)
{
    for (int i = Last; i >= First; --i)
        Stack.DeleteLayer(i);
}

// Waits for a stack's blocks; at a failed one, takes its layer and the layers after it (up to
// Last) out of the stack and raises its error.
void FinishBlocks(TBlockBatch& Batch, TFastLayerList& Stack, int Last)
{
    const int failed = Batch.Finish();
    if (failed >= 0) {
        DeleteLayers(Stack, failed, Last);
        Batch.Raise();
    }
}

// Makes the stack's composite once its layers are read whole.
void FinishStack(TFastLayerList& Stack)
{
    Stack.SyncLayerPalettes();
    Stack.UpdateComposite();
}

TFrameReadAhead::TState* readAhead = nullptr;

}  // namespace

// ---- Reading frames ahead -------------------------------------------------------------------

// A frame read whose row blocks may still be in work, with what finishing it takes.
struct TFrameReadAhead::TPending {
    TFrame* Frame = nullptr;
    int Index = -1;
    TFastLayerList* Stack = nullptr;
    std::unique_ptr<TBlockBatch> Batch;
    int Last = -1;  // the stack index of its last layer
};

struct TFrameReadAhead::TState {
    TState(TFrameList& ADocument, const char* ACaption, TLoaded ALoaded, bool AActive)
        : Document(ADocument), Caption(ACaption), Loaded(std::move(ALoaded)), Active(AActive)
    {
    }

    TFrameList& Document;
    const char* Caption;
    TLoaded Loaded;
    bool Active;
    TState* Outer = nullptr;
    std::deque<TPending> Pending;
    TPending Current;  // the stack of the frame being read, handed over by its read
    int64_t Bytes = 0;  // pixel bytes of the pending frames
    bool Ended = false;

    // Waits for every block in work, however they end.
    void WaitForAll()
    {
        for (TPending& p : Pending)
            if (p.Batch)
                p.Batch->Finish();
        if (Current.Batch)
            Current.Batch->Finish();
    }

    static int64_t PixelBytes(const TPending& P) { return P.Batch ? P.Batch->GetPixelBytes() : 0; }

    // Waits for a frame's blocks and makes its composite, as its read would have done right
    // after its layers; the error of the frame: Error, or the first failure of its blocks.
    std::exception_ptr Complete(TPending& P, std::exception_ptr Error)
    {
        if (!P.Batch)
            return Error;
        try {
            FinishBlocks(*P.Batch, *P.Stack, P.Last);
            FinishStack(*P.Stack);
        } catch (const Exception&) {
            return std::current_exception();
        }
        return Error;
    }

    // Ends the load at a damaged frame: the frames read after it go, and it is salvaged, or
    // for frame 0 the error is raised.
    bool EndAt(TFrame& Frame, int Index, std::exception_ptr Error)
    {
        WaitForAll();
        Pending.clear();
        Current = TPending();
        Bytes = 0;
        Ended = true;
        const int k = Document.IndexOf(&Frame);
        while (Document.GetCount() > k + 1)
            Document.DeleteFrame(Document.GetCount() - 1);
        if (Index == 0)
            std::rethrow_exception(Error);
        SalvageFrame(Document, Frame, Caption);
        return false;
    }

    bool SettleOldest()
    {
        TPending p = std::move(Pending.front());
        Pending.pop_front();
        Bytes -= PixelBytes(p);
        if (std::exception_ptr error = Complete(p, nullptr))
            return EndAt(*p.Frame, p.Index, error);
        if (Loaded)
            Loaded(*p.Frame, p.Index);
        return true;
    }

    bool SettleAll()
    {
        while (!Pending.empty())
            if (!SettleOldest())
                return false;
        return !Ended;
    }
};

TFrameReadAhead::TFrameReadAhead(TFrameList& Document, bool Active, const char* Caption, TLoaded Loaded)
    : state_(std::make_unique<TState>(Document, Caption, std::move(Loaded), Active && NativeBlockWorkers))
{
    if (state_->Active) {
        state_->Outer = readAhead;
        readAhead = state_.get();
    }
}

TFrameReadAhead::~TFrameReadAhead()
{
    state_->WaitForAll();
    if (state_->Active)
        readAhead = state_->Outer;
}

bool TFrameReadAhead::Read(TFrame& Frame, int Index, std::exception_ptr Error)
{
    TState& st = *state_;
    // The blocks of earlier frames come first in the file; this frame's stay in Current, and
    // so are waited for, while those settle.
    if (Error && !st.SettleAll())
        return false;
    TPending p = std::move(st.Current);
    st.Current = TPending();
    p.Frame = &Frame;
    p.Index = Index;
    if (Error)
        return st.EndAt(Frame, Index, st.Complete(p, Error));
    st.Bytes += TState::PixelBytes(p);
    st.Pending.push_back(std::move(p));
    while (TooMuchInWork(st.Pending.size(), st.Bytes) || (!st.Active && !st.Pending.empty()))
        if (!st.SettleOldest())
            return false;
    return true;
}

bool TFrameReadAhead::Finish() { return state_->SettleAll(); }

namespace {

// Reads Count layers on top of the stack's layers, each through Read(Layer, I). Inside a load,
// and when Batched, the layers' row blocks are inflated by the worker threads while the records
// after them are read. A layer whose read fails is taken out (a partly read layer holds no
// sound pixels), with the layers read after it. While frames are read ahead, the stack hands
// its blocks in work and the making of its composite over to the read-ahead: true then.
template <class F>
bool ReadLayers(TFastLayerList& Stack, int64_t Count, bool Batched, F&& Read)
{
    auto batch = Batched && loadPixelsLeft >= 0 && NativeBlockWorkers ? std::make_unique<TBlockBatch>() : nullptr;
    TBlockBatch::TCurrentBatch current(batch.get());
    int last = -1;
    auto finish = [&] {
        if (batch)
            FinishBlocks(*batch, Stack, last);
    };
    for (int64_t i = 0; i < Count; ++i) {
        auto layer = std::make_unique<TFastLayer>(&Stack);
        TFastLayer& l = *layer;
        last = Stack.AppendLayer(std::move(layer));
        if (batch)
            batch->SetLayer(last);
        try {
            Read(l, i);
        } catch (...) {
            finish();  // a block before this record failed first
            Stack.DeleteLayer(last);
            throw;
        }
    }
    if (batch && readAhead && !readAhead->Current.Batch) {
        readAhead->Current.Stack = &Stack;
        readAhead->Current.Batch = std::move(batch);
        readAhead->Current.Last = last;
        return true;
    }
    finish();
    return false;
}

// Reads Count layer records on top of the stack's layers; WithPalette maps their pixels from
// Palette into the stack's. True when the stack's composite was handed over (see ReadLayers).
bool ReadLayerRecords(TFastLayerList& Stack, TStream& Stream, const TFrameListHeader& Header, int64_t Count,
                      const TColorTable* Palette)
{
    if (Count * MinLayerRecordBytes > Stream.Remaining())
        RaiseFileBroken();
    return ReadLayers(Stack, Count, !Palette, [&](TFastLayer& Layer, int64_t) {
        if (Palette)
            Layer.LoadFromStreamWithPalette(Stream, Header, *Palette);
        else
            Layer.LoadFromStream(Stream, Header);
    });
}

std::string PaletteText(const TDIB& Base, int Bpp)
{
    static const char digits[] = "0123456789ABCDEF";
    const int n = 1 << Bpp;
    std::string s;
    s.reserve(size_t(n) * 6);
    for (int i = 0; i < n; ++i) {
        const TRGBQuad& q = Base.ColorTable[size_t(i)];
        const uint32_t v = uint32_t(q.rgbRed) | (uint32_t(q.rgbGreen) << 8) | (uint32_t(q.rgbBlue) << 16);
        for (int d = 5; d >= 0; --d)
            s += digits[(v >> (4 * d)) & 15];
    }
    return s;
}

int HexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    throw EConvertError(Format("'$%c' is not a valid integer value", C));
}

TColorTable ParsePaletteText(const std::string& Text, const TColorTable& Start, int Bpp)
{
    const size_t n = size_t(1) << Bpp;
    if (Text.size() < n * 6)
        RaiseFileBroken();
    TColorTable t = Start;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        for (size_t d = 0; d < 6; ++d)
            v = (v << 4) | uint32_t(HexDigit(Text[i * 6 + d]));
        t[i].rgbRed = uint8_t(v);
        t[i].rgbGreen = uint8_t(v >> 8);
        t[i].rgbBlue = uint8_t(v >> 16);
    }
    return t;
}

}  // namespace

void TFastLayerList::SaveToStream(TStream& Stream, const TFrameListHeader& Header)
{
    const int bpp = GetBpp();
    WriteU32(Stream, uint32_t(GetRealCount()));
    WriteI32(Stream, GetWidth());
    WriteI32(Stream, GetHeight());
    WriteI32(Stream, bpp);
    if (bpp <= 8)
        for (int i = 0; i < (1 << bpp); ++i) {
            const TRGBQuad& q = Base->Surface->ColorTable[size_t(i)];
            const uint8_t b[4] = {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved};
            Stream.WriteBuffer(b, 4);
        }
    for (auto& layer : Items)
        if (!layer->Temporary)
            layer->SaveToStream(Stream, Header);
}

void TFastLayerList::LoadFromStream(TStream& Stream, const TFrameListHeader& Header)
{
    const uint32_t count = ReadU32(Stream);
    const int32_t w = ReadI32(Stream), h = ReadI32(Stream), bpp = ReadI32(Stream);
    CheckNativeShape(w, h, bpp);
    const TColorTable table = bpp <= 8 ? ReadPalette(Stream, bpp) : Base->Surface->ColorTable;
    PrepareCanvas(*this, w, h, bpp);
    SetBasePalette(*this, table);
    if (!ReadLayerRecords(*this, Stream, Header, count, nullptr))
        FinishStack(*this);
}

void TFastLayerList::LoadFromStreamWithPalette(TStream& Stream, const TFrameListHeader& Header)
{
    const uint32_t count = ReadU32(Stream);
    const int32_t w = ReadI32(Stream), h = ReadI32(Stream), bpp = ReadI32(Stream);
    CheckNativeShape(w, h, bpp);
    // The layers take this stack's size and depth; a record of another depth cannot merge.
    if (bpp != GetBpp())
        RaiseFileBroken();
    (void)w;
    (void)h;
    const TColorTable table = bpp <= 8 ? ReadPalette(Stream, bpp) : Base->Surface->ColorTable;
    ReadLayerRecords(*this, Stream, Header, count, bpp <= 8 ? &table : nullptr);
    UpdateComposite();
}

void TFastLayerList::SaveToXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header)
{
    const int bpp = GetBpp();
    Element.SetAttributeInt("Count", GetRealCount());
    Element.SetAttributeInt("Width", GetWidth());
    Element.SetAttributeInt("Height", GetHeight());
    Element.SetAttributeInt("Bpp", bpp);
    if (bpp <= 8)
        Element.AddChildText("RGB", PaletteText(*Base->Surface, bpp));
    for (auto& layer : Items)
        if (!layer->Temporary)
            layer->SaveToXml(*Element.AddChild("Layer"), DataStream, Header);
}

void TFastLayerList::LoadFromXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header)
{
    const int count = Element.GetAttributeInt("Count", 0);
    const int w = Element.GetAttributeInt("Width", 100), h = Element.GetAttributeInt("Height", 100);
    const int bpp = Element.GetAttributeInt("Bpp", 8);
    CheckNativeShape(w, h, bpp);
    TColorTable table = Base->Surface->ColorTable;
    if (bpp <= 8) {
        const TMvXmlElement* rgb = Element.FindChild("RGB");
        table = ParsePaletteText(rgb ? rgb->Text : std::string(), table, bpp);
    }
    // "Count" consecutive "Layer" children from the first one.
    int first = -1;
    for (int i = 0; i < Element.GetChildCount() && first < 0; ++i)
        if (Element.GetChild(i)->NameIs("Layer"))
            first = i;
    if (count < 0 || (count > 0 && (first < 0 || int64_t(first) + count > Element.GetChildCount())))
        RaiseFileBroken();
    for (int i = 0; i < count; ++i)
        if (!Element.GetChild(first + i)->NameIs("Layer"))
            RaiseFileBroken();
    PrepareCanvas(*this, w, h, bpp);
    SetBasePalette(*this, table);
    const bool handedOver = ReadLayers(*this, count, true, [&](TFastLayer& Layer, int64_t I) {
        Layer.LoadFromXml(*Element.GetChild(first + int(I)), DataStream, Header);
    });
    if (!handedOver)
        FinishStack(*this);
}

// ---- JPEG blocks ----------------------------------------------------------------------------

namespace {

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr Info)
{
    auto* e = reinterpret_cast<TJpegError*>(Info->err);
    (*Info->err->format_message)(Info, e->Message);
    std::longjmp(e->Jump, 1);
}

void JpegNoOutput(j_common_ptr) {}

// Decodes into Target (already sized): a colour JPEG into a 24-bit image, a grey one into an
// 8-bit image as indexes; false with Message for damaged data or another size or depth. No
// object with a destructor lives in this frame, as the decoder leaves it by a long jump.
bool DecodeJpeg(const uint8_t* Data, unsigned long Size, TDIBSurface& Target, TJpegError& Error)
{
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&Error.Manager);
    Error.Manager.error_exit = JpegErrorExit;
    Error.Manager.output_message = JpegNoOutput;
    Error.Message[0] = 0;
    if (setjmp(Error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, Data, Size);
    jpeg_read_header(&info, TRUE);
    const bool grey = info.num_components == 1;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    if (int64_t(info.image_width) != Target.Width || int64_t(info.image_height) != Target.Height ||
        Target.BitCount != (grey ? 8 : 24)) {
        std::snprintf(Error.Message, sizeof Error.Message, "A JPEG block of another size or depth");
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * JDIMENSION(info.output_components), 1);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        uint8_t* d = Target.GetScanLine(y);
        const uint8_t* s = row[0];
        if (grey)
            std::memcpy(d, s, info.output_width);
        else
            for (JDIMENSION x = 0; x < info.output_width; ++x, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

void ReadJpeg(const uint8_t* Data, int64_t Size, TDIBSurface& Target)
{
    TJpegError error{};
    if (!DecodeJpeg(Data, static_cast<unsigned long>(Size), Target, error))
        throw ENativeFileError(Format("%s (%s)", NativeMessage("FileBroken").c_str(), error.Message));
}

}  // namespace

}  // namespace kv
