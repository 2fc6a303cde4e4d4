// The PNG chunk reader TGLDPNGReadStream and the chunk writer TGLDPNGWriteStream: one PNG
// file to or from a TDIB, with alpha kept apart in an 8-bit bitmap of 255 minus alpha.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "formats/gldstream.h"
#include "platform/sysutils.h"
#include "raster/dib.h"

namespace kv {

KV_EXCEPTION(EGLDPNG, EInvalidGraphic);

// A transparent or background colour of the codec: -1 for none, PNGIndexFlag plus a
// palette index (images of at most 8 bits), or an RGB value with red in the low byte.
using TPNGColor = int32_t;
constexpr TPNGColor PNGIndexFlag = 0x1000000;

struct TPNGTimeStamp {
    uint16_t Year = 0;
    uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    friend bool operator==(const TPNGTimeStamp&, const TPNGTimeStamp&) = default;
};

struct TPNGPhysicalSize {
    uint8_t Unit = 0;
    uint32_t X = 0, Y = 0;
};

using TPNGChromaticities = std::array<uint32_t, 8>;
using TPNGGifBlock = std::array<uint8_t, 4>;
using TPNGPaletteAlpha = std::array<uint8_t, 256>;

// Comments grow to at most this many bytes; ancillary chunks above it are skipped.
constexpr int64_t PNGMaxTextBytes = int64_t(1) << 20;

class TGLDPNGReadStream : public TGLDCustomGraphicReadStream {
public:
    // Reads from Source's position to its end into Bitmap and, when the file has alpha,
    // AlphaBitmap (which is emptied otherwise).
    TGLDPNGReadStream(TStream& Source, TDIB& Bitmap, TDIB& AlphaBitmap);

    // Reads one PNG; EGLDPNG on damaged or unsupported data.
    void ReadPNG();

    // Option: RGB files whose sBIT is 5,5,5 or 5,6,5 read as 16-bit 5-6-5 pixels.
    bool HighColorFromSBit = false;
    // Option: RGB files with an alpha channel read as 32-bit pixels with the alpha in the
    // fourth byte, and no alpha bitmap.
    bool AlphaInImage = false;

    // Results.
    bool HasAlpha = false;
    bool Interlaced = false;
    bool Grayscale = false;
    int BitDepth = 0;
    TPNGColor BackgroundColor = -1;
    TPNGColor TransparentColor = -1;
    double Gamma = 0.45455;
    uint32_t SignificantBits = 0;  // red in the low byte, then green, blue, alpha
    bool DataEndedEarly = false;  // rows were missing
    bool ChunkCut = false;        // the data ended inside a chunk
    const std::string& GetComment() const { return Comment; }

private:
    struct TChunk {
        uint32_t Length = 0;  // cut to the bytes left when the data end inside the chunk
        uint32_t Type = 0;
        bool Cut = false;
    };
    // The next chunk's length and type; false when the data end first. A chunk that the
    // end of the data cuts sets ChunkCut.
    bool ReadChunkHeader(TChunk& Chunk);
    void HandleHeader(const std::vector<uint8_t>& Data);
    void HandleChunk(uint32_t Type, const std::vector<uint8_t>& Data);
    void AppendComment(const std::string& Text);
    // A tRNS or bKGD sample of the file's bit depth as 0..255.
    uint8_t Sample8(const uint8_t* P) const;
    // A grey (2 bytes) or RGB (6 bytes) sample set of N bytes at P into Color as an RGB value;
    // Color is left as it is when the chunk is too short.
    void SampleColor(const uint8_t* P, size_t N, TPNGColor& Color) const;
    void ReadImageData(uint32_t FirstLength);
    void ApplyPaletteAlpha();
    void ReportProgress(TProgressStage Stage, int Percent);

    TDIB& alpha_;
    bool haveHeader_ = false, havePalette_ = false, haveImage_ = false;
    bool paletteAlphaSet_ = false;
    int fileBitDepth_ = 0, colorType_ = 0;  // colour type without its alpha bit
    int interlaceMethod_ = 0;
    uint32_t width_ = 0, height_ = 0;
    TPNGPaletteAlpha paletteAlpha_{};
    int64_t chunkLeft_ = 0;  // unread bytes of the IDAT chunk being inflated
};

class TGLDPNGWriteStream : public TGLDCustomGraphicWriteStream {
public:
    TGLDPNGWriteStream(TStream& Target, const TDIB& Bitmap);

    // Raises EGLDPNG for a size below 256 or above 100000.
    void SetIdatSize(int Value);
    int GetIdatSize() const { return idatSize_; }

    // Writes the PNG file of the bitmap.
    void WritePNG();

    int CompressionLevel = -1;
    int FilterMode = 1;  // 0 adaptive, 1 None, 2 Sub, 3 Up, 4 Average, 5 Paeth, above None
    bool Interlaced = false;
    bool Grayscale = false;
    std::string Comment;
    TPNGColor BackgroundColor = -1;
    TPNGColor TransparentColor = -1;
    double Gamma = 0.45455;
    uint32_t SignificantBits = 0;
    TPNGPhysicalSize PhysicalSize;
    bool StampTime = true;
    TPNGTimeStamp TimeStamp;
    std::function<TPNGTimeStamp()> Now;  // the current UTC time when StampTime is on
    TPNGChromaticities Chromaticities{};
    TPNGGifBlock GifBlock{};
    TPNGPaletteAlpha PaletteAlpha{};
    const TDIB* AlphaBitmap = nullptr;

private:
    void WriteChunk(const char* Type, const uint8_t* Data, size_t Count);
    void WriteChunk(const char* Type, const std::vector<uint8_t>& Data) { WriteChunk(Type, Data.data(), Data.size()); }
    void WriteComment();
    void WriteImageData(int SourceBits, bool UseAlpha, int PNGBits);
    void ReportProgress(TProgressStage Stage, int Percent);

    int idatSize_ = 32768;
};

// The filter of one row by FilterMode: filters Raw (Count bytes, previous raw row Prev)
// into Best, using Spare for other candidates; the chosen row (filter byte first) ends
// up in Best. SourceBits and PNGBits decide the adaptive choice.
void ChooseRowFilter(int FilterMode, int SourceBits, int PNGBits, const uint8_t* Raw, const uint8_t* Prev,
                     int64_t Count, uint8_t*& Best, uint8_t*& Spare);

}  // namespace kv
