// What only the GIF library's own files share: stream and sub-block routines, the LZW and
// run-length encoders with the string table, the colour lookups, dither engines, scan-line
// classes, octree quantiser and palettes of the colour reduction. Nothing outside
// formats/gifimage*.cpp includes it but its tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/gifimage.h"
#include "platform/classes.h"
#include "raster/dib.h"
#include "raster/logpalette.h"

namespace kv {

// ---------------------------------------------------------------------------
// Support routines.

[[noreturn]] void RaiseGIFError(const std::string& Text);
// ((Bits x BitsPerPixel + Alignment - 1) and not (Alignment - 1)) shr 3.
int64_t AlignedRowBytes(int64_t Bits, int BitsPerPixel, int Alignment);
void WriteStreamByte(TStream& Stream, uint8_t Value);
// The next byte, or -1 at the end of the stream.
int ReadStreamByte(TStream& Stream);
// Exactly Count bytes, else "Premature end of data".
void ReadExact(TStream& Stream, void* Buffer, int64_t Count);
// Each non-empty line as data sub-blocks of at most 255 bytes, then a zero byte.
void WriteTextBlocks(TStream& Stream, const std::vector<std::string>& Lines);
// Each sub-block becomes one line (up to its first zero byte) until a zero length byte.
void ReadTextBlocks(TStream& Stream, std::vector<std::string>& Lines);
// One data sub-block into Buffer (255 bytes): its length, 0 at the terminator; "Premature end
// of data" when the stream ends first.
int ReadSubBlock(TStream& Stream, uint8_t* Buffer);
// A platform handle other than 0 as it is; 0 raises EOutOfResources.
uintptr_t EnsureGDIHandle(uintptr_t Handle);

// ---------------------------------------------------------------------------
// The data sub-block stream and the encoders.

class TGIFStream : public TStream {
public:
    explicit TGIFStream(TStream& Stream) : stream_(Stream) {}
    int64_t Read(void* Buffer, int64_t Count) override;    // "Invalid stream operation"
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

protected:
    TStream& stream_;
    std::array<uint8_t, 256> buffer_{};  // length byte, then up to 255 data bytes
    int bufferCount_ = 1;
};

// Cuts bytes into data sub-blocks of up to 255 bytes; never writes an empty one itself.
class TGIFWriter : public TGIFStream {
public:
    using TGIFStream::TGIFStream;
    ~TGIFWriter() override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    void FlushBlock();
    void PutByte(uint8_t Value)
    {
        buffer_[size_t(bufferCount_++)] = Value;
        hasData_ = true;
        if (bufferCount_ == 256)
            FlushBlock();
    }

private:
    bool hasData_ = false;
};

// The LZW encoder's string table: 8192 slots of key shl 12 or code, probed one after the
// other from a multiplicative hash of the key. A key is a prefix code shl 8 or a pixel; the
// encoder stores at most 3837 of them, so a free slot is always near.
class THashTable {
public:
    static constexpr int Bits = 13;
    static constexpr int Size = 1 << Bits;
    static constexpr uint32_t Free = 0xFFFFFFFFu;  // no key reaches 0xFFFFF
    THashTable() { Reset(); }
    void Reset() { slots_.fill(Free); }
    // False when the table has no free slot left (the string is then not kept).
    bool Store(uint32_t Key, int Code);
    int Find(uint32_t Key) const;  // -1 when missing
    // Key's code, or -1 with Slot set to the free slot it would take (-1 when none is left).
    int Lookup(uint32_t Key, int& Slot) const
    {
        uint32_t h = HashOfKey(Key);
        for (int i = 0; i < Size; ++i, h = (h + 1) & (Size - 1)) {
            const uint32_t v = slots_[h];
            if ((v >> 12) == Key)
                return int(v & 0xFFF);
            if (v == Free) {
                Slot = int(h);
                return -1;
            }
        }
        Slot = -1;
        return -1;
    }
    void StoreAt(int Slot, uint32_t Key, int Code) { slots_[size_t(Slot)] = (Key << 12) | uint32_t(Code); }
    uint32_t SlotValue(uint32_t Slot) const { return slots_[Slot]; }
    static constexpr uint32_t HashFactor = 0x9E3779B1u;
    static uint32_t HashOfKey(uint32_t Key) { return (Key * HashFactor) >> (32 - Bits); }

private:
    std::array<uint32_t, Size> slots_;
};

class TGIFEncoder {
public:
    virtual ~TGIFEncoder() = default;
    void Encode(TStream& Stream, int MinCodeSize, int ColorCount, const uint8_t* Pixels, bool Interlaced,
                int Height, int Width);
    TGIFWarning OnWarning;

protected:
    virtual void EmitCode(int Code);
    virtual void EmitClear();
    virtual void Compress() = 0;
    // The next pixel in file order (interlace passes), checked against the colour count;
    // -1 after the last.
    int NextPixel()
    {
        if (rowLeft_ > 0 && remaining_ > 0)
            return TakePixel();
        return NextRowPixel();
    }
    int NextRowPixel();
    // Takes the pixel at the row pointer, which the caller has checked is there.
    int TakePixel()
    {
        --rowLeft_;
        --remaining_;
        const int v = *rowPtr_++;
        if (v >= colorCount_)
            BadPixel();
        return v;
    }
    [[noreturn]] static void BadPixel();
    bool PixelsLeft() const { return remaining_ > 0; }
    void Flush();

    const uint8_t* data_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool interlace_ = false;
    int colorCount_ = 0;
    int minCodeSize_ = 0;
    int initialWidth_ = 0;
    int codeWidth_ = 0;
    int codeLimit_ = 0;
    int clearCode_ = 0;
    int endCode_ = 0;
    int firstFree_ = 0;
    uint32_t bucket_ = 0;
    int bucketBits_ = 0;
    bool clearFlag_ = false;
    TGIFWriter* writer_ = nullptr;
    int64_t remaining_ = 0;
    int rowLeft_ = 0;
    int curRow_ = 0;
    int pass_ = 0;
    const uint8_t* rowPtr_ = nullptr;
};

class TLZWEncoder : public TGIFEncoder {
protected:
    void Compress() override;

private:
    std::unique_ptr<THashTable> table_;
};

class TRLEEncoder : public TGIFEncoder {
protected:
    void EmitCode(int Code) override;
    void EmitClear() override;
    void Compress() override;

private:
    void FlushRun(int Pixel, int Count);
    void BuildFromScratch(int Pixel, int Count);
    void RunCode(int Length);
    int64_t TriangleCost(int64_t Count, int64_t Codes) const;
    void ResetBookkeeping();

    int runPixel_ = -1;        // pixel the run table was built for
    int longestRun_ = 0;       // longest run the table expresses
    int codesSinceClear_ = 0;
    int widthPoint_ = 0;       // next width increase point and its start value
    int widthStart_ = 0;
    int clearPoint_ = 0;       // next forced clear point and its start value
    int clearStart_ = 0;
    int runCodes_ = 0;         // usable run codes
    bool justCleared_ = false; // the last emitted code caused a clear
};

// Rows of a frame in file order: top to bottom, or the four interlace passes.
std::vector<int> GIFRowOrder(int Height, bool Interlaced);

// ---------------------------------------------------------------------------
// Colour reduction.

// Colour lookups: a colour to a palette index and that index's colour.
class TColorLookup {
public:
    explicit TColorLookup(int32_t AColorCount) : ColorCount(AColorCount) {}
    virtual ~TColorLookup() = default;
    virtual uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) = 0;
    int32_t ColorCount;
};

class TFastColorLookup : public TColorLookup {
public:
    explicit TFastColorLookup(const TLogPalette& Palette);
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;

private:
    std::vector<TPaletteEntry> Entries;
    std::vector<int16_t> InverseTable;  // 32768 cells, -1 = not yet known
};

class TNetscapeColorLookup : public TColorLookup {
public:
    TNetscapeColorLookup() : TColorLookup(216) {}
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

class TGrayScaleLookup : public TColorLookup {
public:
    TGrayScaleLookup() : TColorLookup(256) {}
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

class TMonochromeLookup : public TColorLookup {
public:
    TMonochromeLookup() : TColorLookup(2) {}
    uint8_t MapColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

// Dither engines walk the rows in serpentine order.
class TDitherEngine {
public:
    TDitherEngine(int AWidth, TColorLookup* AMapper) : Mapper(AMapper), Width(AWidth) {}
    virtual ~TDitherEngine() = default;
    virtual uint8_t MapPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B);
    virtual void StartNextRow();
    TColorLookup* Mapper;
    int Width;
    int Direction = 1;
    int Column = 0;
};

// An error-diffusion engine over a kernel of weights below and ahead of each pixel.
struct TDitherTap {
    int Row;     // 0 the current row, 1 the next ...
    int Offset;  // columns in the current direction (negative: behind)
    int Weight;
};

class TErrorDiffusionDitherer : public TDitherEngine {
public:
    TErrorDiffusionDitherer(int AWidth, TColorLookup* AMapper, int Rows, int Margin, int Divisor,
                            std::vector<TDitherTap> Taps);
    uint8_t MapPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
    void StartNextRow() override;

private:
    int margin_;
    int divisor_;
    std::vector<TDitherTap> taps_;
    // Per channel, one error row per kernel row, Width + 2 x Margin entries each.
    std::array<std::vector<std::vector<int32_t>>, 3> errors_;
};

class TFloydSteinbergDitherer : public TErrorDiffusionDitherer {
public:
    TFloydSteinbergDitherer(int AWidth, TColorLookup* AMapper);
};
class TStuckiDitherer : public TErrorDiffusionDitherer {
public:
    TStuckiDitherer(int AWidth, TColorLookup* AMapper);
};
class TSierraDitherer : public TErrorDiffusionDitherer {
public:
    TSierraDitherer(int AWidth, TColorLookup* AMapper);
};
class TJaJuNiDitherer : public TErrorDiffusionDitherer {
public:
    TJaJuNiDitherer(int AWidth, TColorLookup* AMapper);
};
class TSteveArcheDitherer : public TErrorDiffusionDitherer {
public:
    TSteveArcheDitherer(int AWidth, TColorLookup* AMapper);
};
class TBurkesDitherer : public TErrorDiffusionDitherer {
public:
    TBurkesDitherer(int AWidth, TColorLookup* AMapper);
};

namespace gif {

// Scan-line access to a bitmap for the colour reduction: the rows of a copy at the bit count
// asked for (reader) or of a DIB that becomes the bitmap (writer).
class TDIBRows {
public:
    TDIBRows(kv::TDIB& Bitmap, int PixelFormat) : bitmap_(Bitmap), pixelFormat_(PixelFormat) {}
    virtual ~TDIBRows() = default;
    virtual uint8_t* RowAddress(int Row) = 0;

protected:
    kv::TDIB& bitmap_;
    int pixelFormat_;
};

// Converts the bitmap to the bit count asked for and hands out its own rows.
class TDIBReader : public TDIBRows {
public:
    TDIBReader(kv::TDIB& ABitmap, int APixelFormat);
    uint8_t* RowAddress(int Row) override;
    int GetWidth() const { return bitmap_.Width; }
    int GetHeight() const { return bitmap_.Height; }
};

// Builds a DIB of its own (8 or 24 bits) and loads it into the bitmap when destroyed.
class TDIBWriter : public TDIBRows {
public:
    TDIBWriter(kv::TDIB& ABitmap, const TLogPalette* APalette, int AWidth, int AHeight, int APixelFormat);
    ~TDIBWriter() override;
    uint8_t* RowAddress(int Row) override;
    // Loads the rows written so far into the bitmap (also done, quietly, by the destructor).
    void Finish();

private:
    int Height;
    int Width;
    const TLogPalette* Palette;
    std::vector<uint8_t> Info;
    std::vector<uint8_t> Bits;
    int64_t rowBytes_ = 0;
};

// A node of the GIF colour reduction's octree. It stays apart from the raster core's
// (raster/octree.h), on purpose: this one is the reducible-list tree over ColorBits bits per
// channel that merges the deepest node made last, and its palette is the colour table the
// GIF writer stores; the raster core's trims the smallest forks by pixel count for the depth
// conversion of documents. The two give different palettes for one image, and files made by
// each keep that palette.
struct TOctreeNode {
    bool IsLeaf = false;
    uint32_t PixelCount = 0;
    uint32_t RedSum = 0;
    uint32_t GreenSum = 0;
    uint32_t BlueSum = 0;
    TOctreeNode* Next = nullptr;
    std::array<TOctreeNode*, 8> Children{};
    ~TOctreeNode();
};

}  // namespace gif

class TColorQuantizer {
public:
    TColorQuantizer(int AMaxColors, int AColorBits);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;
    void ProcessImage(gif::TDIBReader& Reader);
    void AddColor(uint8_t Red, uint8_t Green, uint8_t Blue);
    // Leaf colours as blue, green, red, 0 quads in tree order.
    std::vector<TRGBQuad> CollectColors() const;
    int GetLeafCount() const { return LeafCount; }

private:
    void ReduceTree();
    gif::TOctreeNode* Root = nullptr;
    int LeafCount = 0;
    std::array<gif::TOctreeNode*, 9> Reducible{};
    int MaxColors;
    int ColorBits;
};

// The 20 static colours of the system's default palette (flags 0).
extern const std::array<TPaletteEntry, 20> SystemColors;

TLogPalette CubePalette216();
TLogPalette GreyRampPalette();
TLogPalette BlackWhitePalette();
TLogPalette FourGreyPalette();
TLogPalette DefaultSystemPalette();
TLogPalette ScreenHalftonePalette();
TLogPalette OptimizedPalette(gif::TDIBReader& Reader, int Colors, int ColorBits, bool WithSystemColors);
TLogPalette OptimizedPaletteOfBitmap(kv::TDIB& Bitmap, int Colors, int ColorBits, bool WithSystemColors);

// The engine of a dither mode over Mapper, or null for an unknown mode.
std::unique_ptr<TDitherEngine> CreateDitherEngine(int DitherKind, int Width, TColorLookup* Mapper);

}  // namespace kv
