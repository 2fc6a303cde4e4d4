// JPEG files through libjpeg-turbo: decoding into 24-bit surfaces (grey and CMYK files
// converted), encoding with a quality, 4:2:0 sampling and the library's simple progression,
// the progressive test of a file, and TJPEGImage, the JPEG graphic that holds a bitmap and
// its encoded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "raster/dibsfc.h"

namespace kv {

// What one decode may ask of the library: its working memory and the scans of a
// progressive file. Damaged or hostile files cannot make it use more.
constexpr int64_t JpegMaxMemory = int64_t(1) << 30;
constexpr int JpegMaxScans = 500;

// Decodes Size bytes of a JPEG file into a 24-bit surface of its size; no rotation from
// metadata. A damaged file raises EInvalidGraphic and leaves the surface empty; an image
// larger than the reader budget raises before anything is allocated.
void ReadJpeg(TDIBSurface& Surface, const uint8_t* Data, size_t Size);
// Reads the stream from its position to its end.
void ReadJpeg(TDIBSurface& Surface, TStream& Stream);

// Encodes any bitmap as a JPEG file (colours of every depth, no alpha): Quality 1 to 100
// (clamped), 4:2:0 sampling, progressive through the library's simple progression.
void WriteJpeg(const TDIB& Bitmap, TStream& Stream, int Quality, bool Progressive);

// True when the bytes start with FF D8 and an SOF2 segment comes before the first other
// start-of-frame, the start of scan or the end of image.
bool IsProgressiveJpegData(const uint8_t* Data, size_t Size);
// The same test on a file's first bytes; false when the file cannot be read.
bool IsProgressiveJpeg(const std::string& FileName);

// The JPEG graphic: a bitmap and the bytes that encode it. Assigning a bitmap drops the
// bytes; saving encodes the bitmap again when there are none, with CompressionQuality and
// ProgressiveEncoding. Loading keeps the bytes and decodes them.
class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;

    void Assign(const TPersistent* Source) override;  // a TDIB (any depth) or a TJPEGImage
    bool GetEmpty() const override { return bitmap_.GetEmpty(); }
    int GetWidth() const override { return bitmap_.Width; }
    int GetHeight() const override { return bitmap_.Height; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void ReadData(TStream& Stream) override { LoadFromStream(Stream); }
    void WriteData(TStream& Stream) const override { SaveToStream(Stream); }
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) const override;
    // Writes a temporary file beside FileName and renames it over it.
    void SaveToFile(const std::string& FileName) override;
    void LoadFromClipboardFormat(uint16_t, HGLOBAL, HPALETTE) override;
    void SaveToClipboardFormat(uint16_t&, HGLOBAL&, HPALETTE&) const override;

    // Encodes the bitmap now with the current settings.
    void Compress();
    // Drops the encoded bytes, so the next save encodes again (after a change of settings).
    void DropData() { data_.clear(); }
    const TDIBSurface& GetBitmap() const { return bitmap_; }
    const std::vector<uint8_t>& GetData() const { return data_; }

    int CompressionQuality = 90;
    bool ProgressiveEncoding = false;

protected:
    void AssignTo(TPersistent* Dest) const override;  // a TDIB receives the bitmap

private:
    TDIBSurface bitmap_;
    mutable std::vector<uint8_t> data_;
};

}  // namespace kv
