// GIF image data: the LZW decoder, the LZW and run-length encoders, the interlaced row
// order and the data sub-block writer.
#include <algorithm>
#include <cstring>

#include "formats/gifimage.h"

namespace kv {

// ---------------------------------------------------------------------------
// Sub-block streams.

int64_t TGIFStream::Read(void*, int64_t) { throw Exception("Invalid stream operation"); }
int64_t TGIFStream::Write(const void*, int64_t) { throw Exception("Invalid stream operation"); }
int64_t TGIFStream::Seek(int64_t, TSeekOrigin) { throw Exception("Invalid stream operation"); }

TGIFWriter::~TGIFWriter()
{
    try {
        FlushBlock();
    } catch (...) {
        // A destructor cannot pass the failure on; the caller's own writes will meet it.
    }
}

int64_t TGIFWriter::Write(const void* Data, int64_t Count)
{
    const uint8_t* p = static_cast<const uint8_t*>(Data);
    for (int64_t i = 0; i < Count; ++i)
        PutByte(p[i]);
    return Count;
}

void TGIFWriter::FlushBlock()
{
    if (!HasData)
        return;
    Buffer[0] = uint8_t(BufferCount - 1);
    const int n = BufferCount;
    BufferCount = 1;
    HasData = false;
    Stream.WriteBuffer(Buffer.data(), n);
}

// ---------------------------------------------------------------------------
// Row order.

std::vector<int> GIFRowOrder(int Height, bool Interlaced)
{
    std::vector<int> rows;
    rows.reserve(size_t(std::max(Height, 0)));
    if (!Interlaced) {
        for (int y = 0; y < Height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr int Start[4] = {0, 4, 2, 1};
    static constexpr int Step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = Start[pass]; y < Height; y += Step[pass])
            rows.push_back(y);
    return rows;
}

// ---------------------------------------------------------------------------
// Decoder.

namespace {

constexpr int MaxCodes = 4096;

// The whole decoder state; lives on the stack of the reading call.
class TLZWDecoder {
public:
    TLZWDecoder(TStream& AStream, TGIFSubImage& AFrame, int MinCodeSize)
        : Stream(AStream), Frame(AFrame), MinSize(MinCodeSize)
    {
        Clear = 1 << MinSize;
        End = Clear + 1;
        FirstFree = Clear + 2;
        Width = MinSize + 1;
        Limit = 2 * Clear;
        NextFree = FirstFree;
    }

    // The next pixel index, -1 when the data ran out, -2 at the end code.
    int Pop()
    {
        if (Sp > 0)
            return Stack[size_t(--Sp)];
        return NextDecodedIndex();
    }

    int ReadCode()
    {
        if (Fresh) {
            Fresh = false;
            return Clear;
        }
        while (BitCount < Width) {
            if (BytePos < ByteCount) {
                BitBuf |= uint32_t(Block[size_t(BytePos++)]) << BitCount;
                BitCount += 8;
                continue;
            }
            if (EndOfData) {
                if (BitCount == 0)
                    Frame.ReportWarning("Decoder bit buffer under-run");
                return -1;
            }
            const int len = ReadStreamByte(Stream);
            if (len < 0)
                return -1;
            if (len == 0) {
                EndOfData = TerminatorSeen = true;
                continue;
            }
            int64_t n = len;
            const int64_t left = Stream.Remaining();
            if (n > left) {
                Frame.ReportWarning("Premature end of data");
                n = std::max<int64_t>(left, 0);
            }
            ReadExact(Stream, Block.data(), n);
            BytePos = 0;
            ByteCount = int(n);
            if (n == 0)
                EndOfData = true;
        }
        const int code = int(BitBuf & ((1u << Width) - 1));
        BitBuf >>= Width;
        BitCount -= Width;
        return code;
    }

    // Skips the sub-blocks up to and including the zero-length one.
    void SkipSubBlocks()
    {
        if (TerminatorSeen)
            return;
        TerminatorSeen = true;
        for (;;) {
            const int len = ReadStreamByte(Stream);
            if (len <= 0)
                return;
            const int64_t n = std::min<int64_t>(len, Stream.Remaining());
            Stream.Seek(n, TSeekOrigin::soCurrent);
        }
    }

    bool Terminated() const { return TerminatorSeen; }

private:
    void Push(int Value)
    {
        if (Sp >= MaxCodes)
            RaiseGIFError("Circular decoder table entry");
        Stack[size_t(Sp++)] = uint16_t(Value);
    }

    int NextDecodedIndex()
    {
        int code = ReadCode();
        if (code < 0)
            return -1;
        if (code == Clear) {
            // Entries at and past the next free code still hold what the last clear put
            // there: only those written since need clearing again.
            const int dirty = Cleared ? NextFree : MaxCodes;
            for (int i = 0; i < Clear; ++i) {
                Prefix[size_t(i)] = 0;
                Suffix[size_t(i)] = uint16_t(i);
            }
            std::fill(Prefix.begin() + Clear, Prefix.begin() + dirty, uint16_t(0));
            std::fill(Suffix.begin() + Clear, Suffix.begin() + dirty, uint16_t(0));
            Cleared = true;
            Width = MinSize + 1;
            Limit = 1 << Width;
            NextFree = FirstFree;
            do
                code = ReadCode();
            while (code == Clear);
            if (code < 0)
                return -1;
            if (code == End) {
                SkipSubBlocks();
                return -2;
            }
            // After a clear only a single index can stand: no string is known yet.
            if (code > End)
                RaiseGIFError("Invalid LZW code after clear code");
            OldCode = FirstIndex = code;
            Started = true;
            return code;
        }
        if (code == End) {
            SkipSubBlocks();
            return -2;
        }
        if (!Started)
            RaiseGIFError("Invalid LZW code after clear code");
        const int inCode = code;
        if (code >= NextFree) {
            Push(FirstIndex);
            code = OldCode;
        }
        while (code >= Clear) {
            if (Prefix[size_t(code)] == code)
                RaiseGIFError("Circular decoder table entry");
            Push(Suffix[size_t(code)]);
            code = Prefix[size_t(code)];
        }
        FirstIndex = code;
        Push(code);
        if (NextFree < MaxCodes) {
            Prefix[size_t(NextFree)] = uint16_t(OldCode);
            Suffix[size_t(NextFree)] = uint16_t(FirstIndex);
            ++NextFree;
            if (NextFree >= Limit && Limit < MaxCodes) {
                Limit *= 2;
                ++Width;
            }
        }
        OldCode = inCode;
        return Stack[size_t(--Sp)];
    }

    TStream& Stream;
    TGIFSubImage& Frame;
    int MinSize;
    int Clear, End, FirstFree, Width, Limit, NextFree;
    std::array<uint16_t, MaxCodes> Prefix{};
    std::array<uint16_t, MaxCodes> Suffix{};
    std::array<uint16_t, MaxCodes> Stack;
    int Sp = 0;
    bool Cleared = false;
    int OldCode = 0;
    int FirstIndex = 0;
    bool Started = false;
    std::array<uint8_t, 255> Block;
    int BytePos = 0;
    int ByteCount = 0;
    uint32_t BitBuf = 0;
    int BitCount = 0;
    bool EndOfData = false;
    bool TerminatorSeen = false;
    bool Fresh = true;
};

}  // namespace

void TGIFSubImage::DecodeImageData(TStream& Stream)
{
    const int w = Descriptor.Width, h = Descriptor.Height;
    if (w > GIFMaxFrameSide || h > GIFMaxFrameSide)
        RaiseGIFError("Image dimensions too large");
    if (w > 0 && h > 0) {
        try {
            CheckReaderPixels(w, h);
        } catch (const GIFException&) {
            throw;
        } catch (const EInvalidGraphic& e) {
            RaiseGIFError(e.what());
        }
        if (Image)
            Image->ChargePixels(int64_t(w) * h);
    }
    const uint8_t fill = Transparent && GraphicControl ? uint8_t(GraphicControl->TransparentIndex()) : 0;
    Data.assign(size_t(int64_t(w) * h), fill);

    const int minSize = ReadStreamByte(Stream);
    if (minSize < 0)
        return;
    if (minSize < 1 || minSize > 11)
        RaiseGIFError("Invalid LZW code size");
    TLZWDecoder dec(Stream, *this, minSize);
    bool stopped = false;
    for (const int y : GIFRowOrder(h, InterlaceFlag())) {
        uint8_t* row = Data.data() + int64_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const int v = dec.Pop();
            if (v < 0) {
                stopped = true;
                break;
            }
            row[x] = uint8_t(v);
        }
        if (stopped)
            break;
    }
    if (stopped)
        return;
    // An end code right behind the pixels ends the data; codes left over before it are
    // passed over together with the rest of their sub-blocks.
    if (dec.ReadCode() >= 0)
        dec.SkipSubBlocks();
}

// ---------------------------------------------------------------------------
// Encoders.

void TGIFSubImage::EncodeImageData(TStream& Stream)
{
    int minSize, colors;
    if (ColorMap.GetCount() > 0) {
        minSize = ColorMap.BitsNeeded();
        colors = ColorMap.GetCount();
    } else {
        minSize = Image ? Image->MaxTableBits() : 8;
        if (minSize <= 0)
            minSize = 8;
        colors = 1 << minSize;
    }
    std::unique_ptr<TGIFEncoder> enc;
    if (Image && Image->Compression == 1)
        enc = std::make_unique<TRLEEncoder>();
    else
        enc = std::make_unique<TLZWEncoder>();
    if (Image)
        enc->OnWarning = Image->OnWarning;
    const bool hasPixels = !HasNoPixels() && int64_t(Data.size()) >= int64_t(Descriptor.Width) * Descriptor.Height;
    enc->Encode(Stream, minSize, colors, hasPixels ? Data.data() : nullptr, InterlaceFlag(), Descriptor.Height,
                Descriptor.Width);
}

void TGIFEncoder::Encode(TStream& Stream, int AMinCodeSize, int AColorCount, const uint8_t* Pixels, bool Interlaced,
                         int AHeight, int AWidth)
{
    MinCodeSize = std::clamp(AMinCodeSize, 2, 8);
    ColorCount = AColorCount;
    Data = Pixels;
    Width = AWidth;
    Height = AHeight;
    Interlace = Interlaced;
    WriteStreamByte(Stream, uint8_t(MinCodeSize));
    InitialWidth = MinCodeSize + 1;
    CodeWidth = InitialWidth;
    CodeLimit = (1 << CodeWidth) - 1;
    ClearCode = 1 << MinCodeSize;
    EndCode = ClearCode + 1;
    FirstFree = ClearCode + 2;
    Bucket = 0;
    BucketBits = 0;
    {
        TGIFWriter writer(Stream);
        Writer = &writer;
        if (Data && Width > 0 && Height > 0) {
            Remaining = int64_t(Width) * Height;
            Pass = 0;
            CurRow = Interlace ? -8 : -1;
            RowLeft = 0;
            Compress();
        }
        // Written as it stands: no width step or forced clear may follow the end code.
        TGIFEncoder::EmitCode(EndCode);
        Flush();
        writer.FlushBlock();
        Writer = nullptr;
    }
    WriteStreamByte(Stream, 0);
}

void TGIFEncoder::EmitCode(int Code)
{
    Bucket |= uint32_t(Code) << BucketBits;
    BucketBits += CodeWidth;
    while (BucketBits >= 8) {
        Writer->PutByte(uint8_t(Bucket));
        Bucket >>= 8;
        BucketBits -= 8;
    }
}

void TGIFEncoder::EmitClear()
{
    ClearFlag = true;
    EmitCode(ClearCode);
}

void TGIFEncoder::Flush()
{
    if (BucketBits > 0)
        Writer->PutByte(uint8_t(Bucket));
    Bucket = 0;
    BucketBits = 0;
}

void TGIFEncoder::BadPixel() { RaiseGIFError("Color not in color table"); }

int TGIFEncoder::NextRowPixel()
{
    if (Remaining <= 0)
        return -1;
    if (RowLeft == 0) {
        // The next row of the walk; passes without rows in the image are passed over.
        if (!Interlace) {
            ++CurRow;
        } else {
            static constexpr int Start[4] = {0, 4, 2, 1};
            static constexpr int Step[4] = {8, 8, 4, 2};
            CurRow = CurRow < 0 ? Start[0] : CurRow + Step[Pass];
            while (CurRow >= Height && Pass < 3)
                CurRow = Start[++Pass];
        }
        RowPtr = Data + int64_t(CurRow) * Width;
        RowLeft = Width;
    }
    --RowLeft;
    --Remaining;
    const int v = *RowPtr++;
    if (v >= ColorCount)
        BadPixel();
    return v;
}

// ---------------------------------------------------------------------------
// LZW.

void THashTable::Reset() { Slots.fill(0xFFFFFFFFu); }

namespace {
constexpr bool EmptySlot(uint32_t V) { return (V >> 12) == 0xFFFFF; }
}  // namespace

int THashTable::Lookup(uint32_t Key, int& Slot) const
{
    // Doubling modulo 8009 visits only half of the slots, so the walk is bounded.
    int h = HashOfKey(Key);
    for (int i = 0; i < Size; ++i) {
        const uint32_t v = Slots[size_t(h)];
        if (EmptySlot(v)) {
            Slot = h;
            return -1;
        }
        if ((v >> 12) == Key)
            return int(v & 0xFFF);
        h = NextProbe(h);
    }
    Slot = -1;
    return -1;
}

bool THashTable::Store(uint32_t Key, int Code)
{
    int h = HashOfKey(Key);
    for (int i = 0; i < Size; ++i, h = NextProbe(h))
        if (EmptySlot(Slots[size_t(h)])) {
            StoreAt(h, Key, Code);
            return true;
        }
    return false;
}

int THashTable::Find(uint32_t Key) const
{
    int slot;
    return Lookup(Key, slot);
}

void TLZWEncoder::EmitCode(int Code)
{
    TGIFEncoder::EmitCode(Code);
    if (ClearFlag) {
        CodeWidth = InitialWidth;
        CodeLimit = (1 << CodeWidth) - 1;
        ClearFlag = false;
    } else if (NextFree > CodeLimit) {
        ++CodeWidth;
        CodeLimit = CodeWidth == 12 ? 4096 : (1 << CodeWidth) - 1;
    }
}

void TLZWEncoder::EmitClear()
{
    TGIFEncoder::EmitClear();
    Table->Reset();
    NextFree = FirstFree;
}

void TLZWEncoder::Compress()
{
    Table = std::make_unique<THashTable>();
    NextFree = FirstFree;
    EmitClear();
    Prefix = NextPixel();
    while (PixelsLeft()) {
        const int p = NextPixel();
        const uint32_t key = (uint32_t(Prefix) << 8) | uint32_t(p);
        int slot;
        const int code = Table->Lookup(key, slot);
        if (code >= 0) {
            Prefix = code;
            continue;
        }
        EmitCode(Prefix);
        Prefix = p;
        if (NextFree < 4095) {
            if (slot >= 0)
                Table->StoreAt(slot, key, NextFree);
            ++NextFree;
        } else {
            EmitClear();
        }
    }
    EmitCode(Prefix);
    Table.reset();
}

// ---------------------------------------------------------------------------
// Run-length coding within the LZW code space: runs of one pixel are sent as the codes a
// decoder builds for P, PP, PPP ... right after a clear code.

void TRLEEncoder::ResetBookkeeping()
{
    CodesSinceClear = 0;
    RunPixel = -1;
    LongestRun = 0;
    CodeWidth = InitialWidth;
    WidthPoint = WidthStart;
}

void TRLEEncoder::EmitClear()
{
    TGIFEncoder::EmitCode(ClearCode);
    ResetBookkeeping();
    JustCleared = true;
}

void TRLEEncoder::EmitCode(int Code)
{
    JustCleared = false;
    TGIFEncoder::EmitCode(Code);
    ++CodesSinceClear;
    if (CodesSinceClear == WidthPoint) {
        WidthPoint += 1 << CodeWidth;
        ++CodeWidth;
    }
    if (CodesSinceClear == ClearPoint)
        EmitClear();
}

void TRLEEncoder::RunCode(int Length) { EmitCode(FirstFree + Length - 2); }

int64_t TRLEEncoder::TriangleCost(int64_t Count, int64_t Codes) const
{
    int64_t cost = 0;
    const int64_t per = Codes * (Codes + 1) / 2;
    if (per > 0) {
        cost += (Count / per) * Codes;
        Count %= per;
    }
    if (Count > 0) {
        int64_t m = 0;
        while ((m + 1) * (m + 1) <= Count)
            ++m;
        while (m > 0 && m * (m + 1) >= 2 * Count)
            --m;
        while (m * (m + 1) < 2 * Count)
            ++m;
        cost += m;
    }
    return cost;
}

void TRLEEncoder::BuildFromScratch(int Pixel, int Count)
{
    ClearPoint = RunCodes;
    RunPixel = Pixel;
    int k = 1;
    int left = Count;
    while (left > 0) {
        if (k == 1) {
            RunPixel = Pixel;
            LongestRun = 1;
            EmitCode(Pixel);
            left -= 1;
        } else if (k <= left) {
            LongestRun = k;
            RunCode(k);
            left -= k;
        } else {
            ++LongestRun;
            if (left == 1)
                EmitCode(Pixel);
            else
                RunCode(left);
            break;
        }
        k = JustCleared ? 1 : k + 1;
    }
    ClearPoint = ClearStart;
    if (CodesSinceClear >= ClearPoint)
        EmitClear();
}

void TRLEEncoder::FlushRun(int Pixel, int Count)
{
    if (Count == 1) {
        EmitCode(Pixel);
        return;
    }
    if (CodesSinceClear == 0) {
        BuildFromScratch(Pixel, Count);
        return;
    }
    if (RunPixel == Pixel && LongestRun > 1) {
        const int L = LongestRun;
        int q = Count / L;
        int r = Count % L;
        int64_t restCost = r > 0 ? 1 : 0;
        if (CodesSinceClear + q + restCost > RunCodes) {
            q = RunCodes - CodesSinceClear;
            r = Count - q * L;
            restCost = TriangleCost(r, RunCodes) + 1;
        }
        if (TriangleCost(Count, RunCodes) + 1 < q + restCost) {
            EmitClear();
            BuildFromScratch(Pixel, Count);
            return;
        }
        ClearPoint = RunCodes;
        bool cleared = false;
        for (int i = 0; i < q; ++i) {
            RunCode(L);
            cleared = JustCleared;
        }
        if (r > 0) {
            if (cleared) {
                BuildFromScratch(Pixel, r);
                return;
            }
            if (r == 1)
                EmitCode(Pixel);
            else
                RunCode(r);
        }
        ClearPoint = ClearStart;
        if (CodesSinceClear >= ClearPoint)
            EmitClear();
        return;
    }
    if (TriangleCost(Count, RunCodes) + 1 < Count) {
        EmitClear();
        BuildFromScratch(Pixel, Count);
        return;
    }
    for (int i = 0; i < Count; ++i)
        EmitCode(Pixel);
}

void TRLEEncoder::Compress()
{
    WidthStart = ClearCode - 1;
    ClearStart = MinCodeSize <= 3 ? 9 : ClearCode - 2;
    ClearPoint = ClearStart;
    RunCodes = 4095 - FirstFree;
    EmitClear();
    int pixel = NextPixel();
    int count = 1;
    while (PixelsLeft()) {
        const int p = NextPixel();
        if (p == pixel) {
            ++count;
            continue;
        }
        FlushRun(pixel, count);
        pixel = p;
        count = 1;
    }
    FlushRun(pixel, count);
}

}  // namespace kv
