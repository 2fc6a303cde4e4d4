// GIF image data: the LZW decoder, the LZW and run-length encoders, the interlaced row
// order and the data sub-block writer.
#include <algorithm>
#include <cstring>

#include "formats/gifimage.h"
#include "formats/gifimage_private.h"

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

// Slot 0 of the buffer is kept for the length byte and bufferCount_ includes it: three data bytes
// give a count of 4, a length of 3 and four bytes written. Without data nothing goes out, because
// a zero length would read as the end of the image data.
void TGIFWriter::FlushBlock()
{
    if (!hasData_)
        return;
    buffer_[0] = uint8_t(bufferCount_ - 1);
    // The state is reset before the write, so a write that throws leaves nothing pending and the
    // destructor does not send the same block again.
    const int n = bufferCount_;
    bufferCount_ = 1;
    hasData_ = false;
    stream_.WriteBuffer(buffer_.data(), n);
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
    // Interlaced rows come in four passes. A height of 10 gives 0 8, then 4, then 2 6, then 1 3 5
    // 7 9. A pass whose start lies at or past the height adds no rows.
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

// GIF codes are at most 12 bits wide, so a code read at full width still indexes the tables within
// bounds.
constexpr int MaxCodes = 4096;

// The whole decoder state; lives on the stack of the reading call.
class TLZWDecoder {
public:
    TLZWDecoder(TStream& Stream, TGIFSubImage& Frame, int MinCodeSize)
        : stream_(Stream), frame_(Frame), minSize_(MinCodeSize)
    {
        // The codes below clear_ are the pixel indices themselves. With a minimum size of 8, clear
        // is 256, end is 257, the first string code is 258 and reading starts at 9 bits.
        clear_ = 1 << minSize_;
        end_ = clear_ + 1;
        firstFree_ = clear_ + 2;
        codeWidth_ = minSize_ + 1;
        limit_ = 2 * clear_;
        nextFree_ = firstFree_;
    }

    // The next pixel index, -1 when the data ran out, -2 at the end code.
    int Pop()
    {
        // A decoded string is pushed last index first, so popping yields it in picture order. A
        // new code is read once the stack is empty.
        if (sp_ > 0)
            return stack_[size_t(--sp_)];
        return NextDecodedIndex();
    }

    int ReadCode()
    {
        // The first call hands out a clear code that is not in the stream. It sets up the tables
        // through the normal path even when the data does not begin with a clear.
        if (fresh_) {
            fresh_ = false;
            return clear_;
        }
        // Codes are packed from the low bit up and may straddle bytes and sub-blocks. A byte is
        // added while fewer than 12 bits are held, so the 32-bit buffer cannot overflow.
        while (bitCount_ < codeWidth_) {
            if (bytePos_ < byteCount_) {
                bitBuf_ |= uint32_t(block_[size_t(bytePos_++)]) << bitCount_;
                bitCount_ += 8;
                continue;
            }
            // Bits too few for a whole code are dropped here. The warning is given when the data
            // stopped exactly on a code boundary.
            if (endOfData_) {
                if (bitCount_ == 0)
                    frame_.ReportWarning("Decoder bit buffer under-run");
                return -1;
            }
            const int len = ReadStreamByte(stream_);
            if (len < 0)
                return -1;
            // A zero length is the terminator. Noting it here keeps SkipSubBlocks from reading on
            // into whatever follows the image.
            if (len == 0) {
                endOfData_ = terminatorSeen_ = true;
                continue;
            }
            int64_t n = len;
            const int64_t left = stream_.Remaining();
            // A sub-block that claims more than the stream holds is cut to what is left, so the
            // pixels before the break still decode.
            if (n > left) {
                frame_.ReportWarning("Premature end of data");
                n = std::max<int64_t>(left, 0);
            }
            ReadExact(stream_, block_.data(), n);
            bytePos_ = 0;
            byteCount_ = int(n);
            if (n == 0)
                endOfData_ = true;
        }
        const int code = int(bitBuf_ & ((1u << codeWidth_) - 1));
        bitBuf_ >>= codeWidth_;
        bitCount_ -= codeWidth_;
        return code;
    }

    // Skips the sub-blocks up to and including the zero-length one.
    void SkipSubBlocks()
    {
        if (terminatorSeen_)
            return;
        // Set before the loop, so that a second call does nothing. Bytes still in block_ need no
        // skipping: the stream already stands behind them.
        terminatorSeen_ = true;
        for (;;) {
            const int len = ReadStreamByte(stream_);
            if (len <= 0)
                return;
            const int64_t n = std::min<int64_t>(len, stream_.Remaining());
            stream_.Seek(n, TSeekOrigin::soCurrent);
        }
    }

    bool Terminated() const { return terminatorSeen_; }

private:
    void Push(int Value)
    {
        // A string cannot be longer than the table has codes, so reaching this bound means that
        // the prefix chain loops through several entries.
        if (sp_ >= MaxCodes)
            RaiseGIFError("Circular decoder table entry");
        stack_[size_t(sp_++)] = uint16_t(Value);
    }

    // Turns one code into its string: returns the first index and leaves the rest on the stack for
    // Pop. A clear code is handled within the same call, together with the code behind it.
    int NextDecodedIndex()
    {
        int code = ReadCode();
        if (code < 0)
            return -1;
        if (code == clear_) {
            // Entries at and past the next free code still hold what the last clear put
            // there: only those written since need clearing again.
            const int dirty = cleared_ ? nextFree_ : MaxCodes;
            for (int i = 0; i < clear_; ++i) {
                prefix_[size_t(i)] = 0;
                suffix_[size_t(i)] = uint16_t(i);
            }
            std::fill(prefix_.begin() + clear_, prefix_.begin() + dirty, uint16_t(0));
            std::fill(suffix_.begin() + clear_, suffix_.begin() + dirty, uint16_t(0));
            cleared_ = true;
            // Width and next free code must be back at their start values before the next
            // ReadCode, since the code after a clear is already sent at the narrow width.
            codeWidth_ = minSize_ + 1;
            limit_ = 1 << codeWidth_;
            nextFree_ = firstFree_;
            do
                code = ReadCode();
            while (code == clear_);
            if (code < 0)
                return -1;
            if (code == end_) {
                SkipSubBlocks();
                return -2;
            }
            // After a clear only a single index can stand: no string is known yet.
            if (code > end_)
                RaiseGIFError("Invalid LZW code after clear code");
            oldCode_ = firstIndex_ = code;
            started_ = true;
            return code;
        }
        if (code == end_) {
            SkipSubBlocks();
            return -2;
        }
        if (!started_)
            RaiseGIFError("Invalid LZW code after clear code");
        const int inCode = code;
        // The code may name the entry that is about to be made. Its string is then the previous
        // string plus that string's first index. With a minimum size of 2, the codes 4, 1, 6 give
        // 1, then 1 1: code 6 is not stored yet, so the old index is pushed first and code 1 is
        // walked.
        if (code >= nextFree_) {
            Push(firstIndex_);
            code = oldCode_;
        }
        // Follows the prefixes down to a plain index and pushes the suffixes on the way, last
        // pixel first. An entry that points to itself would never get there, hence the check.
        while (code >= clear_) {
            if (prefix_[size_t(code)] == code)
                RaiseGIFError("Circular decoder table entry");
            Push(suffix_[size_t(code)]);
            code = prefix_[size_t(code)];
        }
        firstIndex_ = code;
        Push(code);
        // The new entry is the previous string plus the first index of this one, which is why it
        // can be made only after the walk. With 4096 entries the table stays as it is until a
        // clear code.
        if (nextFree_ < MaxCodes) {
            prefix_[size_t(nextFree_)] = uint16_t(oldCode_);
            suffix_[size_t(nextFree_)] = uint16_t(firstIndex_);
            ++nextFree_;
            // The width grows as soon as the next free code needs another bit: with a minimum size
            // of 2, reaching code 8 moves reading from 3 to 4 bits. At 4096 it stays at 12.
            if (nextFree_ >= limit_ && limit_ < MaxCodes) {
                limit_ *= 2;
                ++codeWidth_;
            }
        }
        // The code as read, not the local one, which the walk has reduced to a plain index.
        oldCode_ = inCode;
        return stack_[size_t(--sp_)];
    }

    TStream& stream_;
    TGIFSubImage& frame_;
    int minSize_;
    int clear_, end_, firstFree_, codeWidth_, limit_, nextFree_;
    std::array<uint16_t, MaxCodes> prefix_{};
    std::array<uint16_t, MaxCodes> suffix_{};
    std::array<uint16_t, MaxCodes> stack_;
    int sp_ = 0;
    bool cleared_ = false;
    int oldCode_ = 0;
    int firstIndex_ = 0;
    bool started_ = false;
    // A sub-block's length is one byte, so 255 bytes hold the largest.
    std::array<uint8_t, 255> block_;
    int bytePos_ = 0;
    int byteCount_ = 0;
    uint32_t bitBuf_ = 0;
    int bitCount_ = 0;
    bool endOfData_ = false;
    bool terminatorSeen_ = false;
    bool fresh_ = true;
};

}  // namespace

void TGIFSubImage::DecodeImageData(TStream& Stream)
{
    const int w = Descriptor.Width, h = Descriptor.Height;
    if (w > GIFMaxFrameSide || h > GIFMaxFrameSide)
        RaiseGIFError("Image dimensions too large");
    if (w > 0 && h > 0) {
        try {
            // Any other EInvalidGraphic from the pixel check is raised again as a GIF error with
            // its text kept, while a GIFException passes through unchanged.
            CheckReaderPixels(w, h);
        } catch (const GIFException&) {
            throw;
        } catch (const EInvalidGraphic& e) {
            RaiseGIFError(e.what());
        }
    }
    // The frame's indices, one byte a pixel, and the frame itself.
    if (image_)
        image_->ChargeBytes(int64_t(w) * h + int64_t(sizeof(TGIFSubImage)));
    // Pixels the data does not reach keep this value, so a truncated frame shows through where it
    // has a transparent index and is index 0 otherwise.
    const uint8_t fill = transparent_ && graphicControl_ ? uint8_t(graphicControl_->TransparentIndex()) : 0;
    Data.assign(size_t(int64_t(w) * h), fill);

    // A stream that ends here is no error: the frame keeps its fill.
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
    // The frame's own colour map decides the code size, then the image's table, then 8 bits.
    // ColorCount is the limit pixels are checked against, so with an own map it is the real entry
    // count and not a power of two.
    if (ColorMap.GetCount() > 0) {
        minSize = ColorMap.BitsNeeded();
        colors = ColorMap.GetCount();
    } else {
        minSize = image_ ? image_->TableBitsForSave() : 8;
        if (minSize <= 0)
            minSize = 8;
        colors = 1 << minSize;
    }
    std::unique_ptr<TGIFEncoder> enc;
    if (image_ && image_->Compression == 1)
        enc = std::make_unique<TRLEEncoder>();
    else
        enc = std::make_unique<TLZWEncoder>();
    if (image_)
        enc->OnWarning = image_->OnWarning;
    // Too little pixel data is passed on as null, and Encode then writes a valid but empty code
    // stream. The product is taken in 64 bits to avoid overflow.
    const bool hasPixels = !HasNoPixels() && int64_t(Data.size()) >= int64_t(Descriptor.Width) * Descriptor.Height;
    enc->Encode(Stream, minSize, colors, hasPixels ? Data.data() : nullptr, InterlaceFlag(), Descriptor.Height,
                Descriptor.Width);
}

void TGIFEncoder::Encode(TStream& Stream, int MinCodeSize, int ColorCount, const uint8_t* Pixels, bool Interlaced,
                         int Height, int Width)
{
    // GIF has no minimum code size below 2, even for two colours. With 2, codes start 3 bits wide,
    // clear is 4, end is 5 and strings begin at 6.
    minCodeSize_ = std::clamp(MinCodeSize, 2, 8);
    colorCount_ = ColorCount;
    data_ = Pixels;
    width_ = Width;
    height_ = Height;
    interlace_ = Interlaced;
    WriteStreamByte(Stream, uint8_t(minCodeSize_));
    initialWidth_ = minCodeSize_ + 1;
    codeWidth_ = initialWidth_;
    codeLimit_ = (1 << codeWidth_) - 1;
    clearCode_ = 1 << minCodeSize_;
    endCode_ = clearCode_ + 1;
    firstFree_ = clearCode_ + 2;
    bucket_ = 0;
    bucketBits_ = 0;
    {
        TGIFWriter writer(Stream);
        writer_ = &writer;
        if (data_ && width_ > 0 && height_ > 0) {
            remaining_ = int64_t(width_) * height_;
            pass_ = 0;
            // Both values stand for "before the first row": -1 steps to row 0, and a negative row
            // makes the interlaced walk begin at the first pass.
            curRow_ = interlace_ ? -8 : -1;
            rowLeft_ = 0;
            Compress();
        }
        // Written as it stands: no width step or forced clear may follow the end code.
        TGIFEncoder::EmitCode(endCode_);
        Flush();
        // Flushed explicitly so that a failing write reaches the caller; the writer's destructor
        // would swallow it.
        writer.FlushBlock();
        writer_ = nullptr;
    }
    WriteStreamByte(Stream, 0);
}

// Packs codes from the low bit up. Code 4 and then code 1 at 3 bits give 12 in the bucket; code 6
// makes it 396 with 9 bits, so byte 140 goes out and one bit stays.
void TGIFEncoder::EmitCode(int Code)
{
    bucket_ |= uint32_t(Code) << bucketBits_;
    bucketBits_ += codeWidth_;
    while (bucketBits_ >= 8) {
        writer_->PutByte(uint8_t(bucket_));
        bucket_ >>= 8;
        bucketBits_ -= 8;
    }
}

void TGIFEncoder::EmitClear()
{
    clearFlag_ = true;
    EmitCode(clearCode_);
}

void TGIFEncoder::Flush()
{
    // The last byte is padded with zero bits above the remaining ones.
    if (bucketBits_ > 0)
        writer_->PutByte(uint8_t(bucket_));
    bucket_ = 0;
    bucketBits_ = 0;
}

void TGIFEncoder::BadPixel() { RaiseGIFError("Color not in color table"); }

int TGIFEncoder::NextRowPixel()
{
    if (remaining_ <= 0)
        return -1;
    if (rowLeft_ == 0) {
        // The next row of the walk; passes without rows in the image are passed over.
        if (!interlace_) {
            ++curRow_;
        } else {
            static constexpr int Start[4] = {0, 4, 2, 1};
            static constexpr int Step[4] = {8, 8, 4, 2};
            // With a height of 3 the walk goes from row 0 to 8, past the end, then tries 4, and
            // lands on 2; after that 6 is too large and the last pass gives row 1.
            curRow_ = curRow_ < 0 ? Start[0] : curRow_ + Step[pass_];
            while (curRow_ >= height_ && pass_ < 3)
                curRow_ = Start[++pass_];
        }
        rowPtr_ = data_ + int64_t(curRow_) * width_;
        rowLeft_ = width_;
    }
    return TakePixel();
}

// ---------------------------------------------------------------------------
// LZW.

bool THashTable::Store(uint32_t Key, int Code)
{
    int slot;
    // A key already present keeps its code, and a negative slot means there is no place to store
    // it. Both return false.
    if (Lookup(Key, slot) >= 0 || slot < 0)
        return false;
    StoreAt(slot, Key, Code);
    return true;
}

int THashTable::Find(uint32_t Key) const
{
    int slot;
    return Lookup(Key, slot);
}

// Greedy LZW over the rows in file order: the longest known string is sent and grown by one
// pixel; at code 4095 the table starts again behind a clear code. The code width grows once
// the next free code no longer fits, checked after each code sent. The table walk, the bit
// bucket and the sub-block being filled live in locals, so that the path from one lookup to
// the next is a hash, one load and a compare.
void TLZWEncoder::Compress()
{
    table_ = std::make_unique<THashTable>();
    THashTable& table = *table_;
    TGIFWriter& out = *writer_;
    uint64_t bucket = bucket_;
    int bits = bucketBits_;
    int width = initialWidth_;
    const int firstFree = firstFree_, clear = clearCode_;
    const unsigned colors = unsigned(colorCount_);
    int nextFree = firstFree;
    uint8_t block[256];
    int blockBytes = 0;
    auto emit = [&](int Code) {
        bucket |= uint64_t(Code) << bits;
        bits += width;
        while (bits >= 8) {
            block[blockBytes++] = uint8_t(bucket);
            bucket >>= 8;
            bits -= 8;
        }
        // One code adds at most two bytes, as 7 old bits and 12 new ones make 19. Flushing from
        // 240 on therefore keeps the index well inside the 256 bytes.
        if (blockBytes >= 240) {
            out.Write(block, blockBytes);
            blockBytes = 0;
        }
    };
    emit(clear);

    const std::vector<int> rows = GIFRowOrder(height_, interlace_);
    // The first pixel starts the first string, so the first row is entered at column 1. Encode
    // calls this only with at least one row and one column.
    uint32_t prefix = data_[int64_t(rows[0]) * width_];
    if (prefix >= colors)
        BadPixel();
    int start = 1;
    const int w = width_;
    for (const int y : rows) {
        const uint8_t* row = data_ + int64_t(y) * w;
        // Checked a whole row at a time to keep the test out of the pixel loop. With 256 colours a
        // byte cannot be out of range.
        if (colors < 256 && *std::max_element(row, row + w) >= colors)
            BadPixel();
        for (int x = start; x < w; ++x) {
            const uint32_t p = row[x];
            // A 12-bit prefix and an 8-bit pixel make a 20-bit key. A slot holds it above the
            // 12-bit code, so one 32-bit load yields both.
            const uint32_t key = (prefix << 8) | p;
            // The hash of the key with the pixel's part added apart from the prefix's, one
            // step less behind the previous lookup. At most 3837 of the 8192 slots are taken:
            // the walk always meets a free one.
            uint32_t h = (prefix * (THashTable::HashFactor << 8) + p * THashTable::HashFactor) >> (32 - THashTable::Bits);
            uint32_t v = table.SlotValue(h);
            while ((v >> 12) != key && v != THashTable::Free) {
                h = (h + 1) & (THashTable::Size - 1);
                v = table.SlotValue(h);
            }
            if (v != THashTable::Free) {
                prefix = v & 0xFFF;
                continue;
            }
            emit(int(prefix));
            // Tested before the new string is stored, because the decoder's table lags one entry
            // behind. With a minimum size of 2, the third code after a clear finds nextFree at 8,
            // and the fourth is sent with 4 bits.
            if (width < 12 && nextFree >= (1 << width))
                ++width;
            prefix = p;
            if (nextFree < 4095) {
                table.StoreAt(int(h), key, nextFree);
                ++nextFree;
            } else {
                // The clear goes out at the old width, since the decoder narrows only after
                // reading it. The pixel in prefix carries over and starts the first string of the
                // new table.
                emit(clear);
                width = initialWidth_;
                table.Reset();
                nextFree = firstFree;
            }
        }
        start = 0;
    }
    // The string still being matched has not been sent yet. The width step after it matters for
    // the end code, which Encode writes with codeWidth_.
    emit(int(prefix));
    if (width < 12 && nextFree >= (1 << width))
        ++width;
    out.Write(block, blockBytes);
    bucket_ = uint32_t(bucket);
    bucketBits_ = bits;
    codeWidth_ = width;
    table_.reset();
}

// ---------------------------------------------------------------------------
// Run-length coding within the LZW code space: runs of one pixel are sent as the codes a
// decoder builds for P, PP, PPP ... right after a clear code.

void TRLEEncoder::ResetBookkeeping()
{
    codesSinceClear_ = 0;
    runPixel_ = -1;
    longestRun_ = 0;
    codeWidth_ = initialWidth_;
    widthPoint_ = widthStart_;
}

void TRLEEncoder::EmitClear()
{
    // The base version is called so that the clear is not counted as a data code, and the width is
    // reset only after it has gone out.
    TGIFEncoder::EmitCode(clearCode_);
    ResetBookkeeping();
    justCleared_ = true;
}

void TRLEEncoder::EmitCode(int Code)
{
    // Reset first, as the code may itself bring on a clear that sets it again. Callers read the
    // flag to learn that their run strings are gone.
    justCleared_ = false;
    TGIFEncoder::EmitCode(Code);
    ++codesSinceClear_;
    // Counts codes instead of tracking table entries. With a minimum size of 2 the width grows
    // after 3 codes and again after 11, just when the decoder's next free code reaches 8 and 16.
    if (codesSinceClear_ == widthPoint_) {
        widthPoint_ += 1 << codeWidth_;
        ++codeWidth_;
    }
    if (codesSinceClear_ == clearPoint_)
        EmitClear();
}

// Length must be 2 or more: PP has the first free code, PPP the one after it. A single pixel is
// sent as its own index.
void TRLEEncoder::RunCode(int Length) { EmitCode(firstFree_ + Length - 2); }

// Number of codes for Count pixels when the strings grow 1, 2, 3 ... up to Codes and then start
// over; clears are not counted. The remainder needs the smallest m with m(m+1)/2 at least as
// large: 10 pixels take 4 codes, 11 take 5. The integer root is only a starting guess, corrected
// both ways.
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

// Expects a table just cleared. Eight pixels go out as lengths 1, 2, 3 and then 2 for the rest.
void TRLEEncoder::BuildFromScratch(int Pixel, int Count)
{
    clearPoint_ = runCodes_;
    runPixel_ = Pixel;
    int k = 1;
    int left = Count;
    while (left > 0) {
        if (k == 1) {
            runPixel_ = Pixel;
            longestRun_ = 1;
            EmitCode(Pixel);
            left -= 1;
        } else if (k <= left) {
            longestRun_ = k;
            RunCode(k);
            left -= k;
        } else {
            // The closing code also makes the decoder add a string one longer than the last, so
            // that length becomes usable. It is set before the code is sent, because a clear
            // brought on by it must have the last word.
            ++longestRun_;
            if (left == 1)
                EmitCode(Pixel);
            else
                RunCode(left);
            break;
        }
        // After a clear in mid-run the strings have to grow from a single pixel again.
        k = justCleared_ ? 1 : k + 1;
    }
    clearPoint_ = clearStart_;
    // The count may have passed the lower limit while the higher one was in force, and the
    // equality test in EmitCode would then miss it.
    if (codesSinceClear_ >= clearPoint_)
        EmitClear();
}

void TRLEEncoder::FlushRun(int Pixel, int Count)
{
    if (Count == 1) {
        EmitCode(Pixel);
        return;
    }
    if (codesSinceClear_ == 0) {
        BuildFromScratch(Pixel, Count);
        return;
    }
    // Strings of this pixel are still in the table, even if other pixels were sent since. The run
    // is sent as q codes of the longest length and one for the rest.
    if (runPixel_ == Pixel && longestRun_ > 1) {
        const int L = longestRun_;
        int q = Count / L;
        int r = Count % L;
        int64_t restCost = r > 0 ? 1 : 0;
        // The table would fill up before the run ends: q is cut to the codes left until the clear,
        // and the remainder is priced as a fresh build.
        if (codesSinceClear_ + q + restCost > runCodes_) {
            q = runCodes_ - codesSinceClear_;
            r = Count - q * L;
            restCost = TriangleCost(r, runCodes_) + 1;
        }
        // Compares code counts, with one added for the clear. With a longest run of 4, 18 pixels
        // take 5 codes against 7 and reuse the table; 100 pixels take 25 against 15 and start
        // afresh.
        if (TriangleCost(Count, runCodes_) + 1 < q + restCost) {
            EmitClear();
            BuildFromScratch(Pixel, Count);
            return;
        }
        clearPoint_ = runCodes_;
        bool cleared = false;
        for (int i = 0; i < q; ++i) {
            RunCode(L);
            cleared = justCleared_;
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
        clearPoint_ = clearStart_;
        if (codesSinceClear_ >= clearPoint_)
            EmitClear();
        return;
    }
    // No usable strings for this pixel. Clearing pays from 5 pixels on: 3 codes and the clear
    // against 5 single ones, while 4 pixels would only break even.
    if (TriangleCost(Count, runCodes_) + 1 < Count) {
        EmitClear();
        BuildFromScratch(Pixel, Count);
        return;
    }
    for (int i = 0; i < Count; ++i)
        EmitCode(Pixel);
}

void TRLEEncoder::Compress()
{
    widthStart_ = clearCode_ - 1;
    // From a minimum size of 4 up, this clears one code before the width would grow, so stretches
    // without long runs stay at the initial width.
    clearStart_ = minCodeSize_ <= 3 ? 9 : clearCode_ - 2;
    clearPoint_ = clearStart_;
    runCodes_ = 4095 - firstFree_;
    // Must follow the assignments above, since the reset behind the clear takes its width point
    // from widthStart_.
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
    // The loop sends a run when the pixel changes, so the last one is still open here.
    FlushRun(pixel, count);
}

}  // namespace kv
