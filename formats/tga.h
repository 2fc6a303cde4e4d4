// TGA files (Truevision 2.0 layout): an 18-byte header, an optional colour map, the image data,
// the 495-byte extension area (of which only the key colour is used) and the 26-byte footer.
// Image types 1, 2 and 3 (colour-mapped, true-colour, grey) and their run-length forms 9, 10
// and 11 are read; colour-mapped and true-colour files are written, plain or run-length.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/saveoption.h"
#include "platform/classes.h"
#include "raster/dibsfc.h"

namespace kv {

// Reads a TGA file that starts at the stream's position. The surface gets the file's depth
// (8, 15 for 15- and 16-bit pixels, 24, 32); Transparent becomes the key colour of an
// extension area as a pixel value, else NoPixelValue. Option.TgaCompressed tells whether the
// data was run-length encoded; with WithAlpha a 32-bit image becomes 24 bits with an alpha
// plane of its fourth bytes and Option.TgaAlpha is set. Image types other than 1-3 and 9-11
// leave the surface empty without an error. A damaged header raises EInvalidGraphic; pixel
// data that ends early leaves the missing pixels 0 in the surface and raises EInvalidGraphic.
void ReadTga(TDIBSurface& Surface, TStream& Stream, TPixelKey& Transparent, TSaveOption& Option, bool WithAlpha);

// Writes the surface as a TGA file: 8 bits or less colour-mapped (1 and 4 bits as 8), 5-6-5
// as 5-5-5, 24 and 32 bits true-colour; with Alpha (the surface's size, 8 bits) a 32-bit
// true-colour file whose fourth bytes are the alpha values. A Transparent of 0 or more
// without Alpha goes into the extension area's key colour. RunLength writes types 9 and 10.
void WriteTga(const TDIBSurface& Surface, TStream& Stream, TPixelKey Transparent, const TDIBSurface* Alpha,
              bool RunLength);

// The run list of the run-length writer: runs of equal pixels (1 to 128 each) that never cross
// a row, turned into packets; the writer fills it a row at a time.
class TPxList {
public:
    explicit TPxList(int RowWidth) : rowWidth_(RowWidth) {}
    // A new run of one pixel of Value.
    void StartRun(uint32_t Value);
    // Extends the last run; it closes at 128 pixels.
    void ExtendRun();
    // True when there is an open last run of Value.
    bool CanExtend(uint32_t Value) const { return !runs_.empty() && !closed_ && Value == value_; }
    // Drops every run (for the next row).
    void Clear();
    void ResetPackets();
    // The next packet: a repeat of Count copies of one pixel, or Count raw pixels (at most
    // 128, ending at the row's end or before the next run of two or more). False at the end.
    bool NextPacket(bool& Repeat, int& Count);

private:
    std::vector<uint8_t> runs_;  // run lengths, 1 to 128
    uint32_t value_ = 0;
    bool closed_ = false;
    size_t cursor_ = 0;
    int rowPos_ = 0;
    int rowWidth_;
};

}  // namespace kv
