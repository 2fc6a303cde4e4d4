// TIFF files through libtiff: pages are read into 24-bit surfaces (with an alpha plane for
// pages with alpha), one page chosen from a multi-page file, and surfaces written as one
// LZW-compressed page of 24-bit RGB or 32-bit RGB with unassociated alpha.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/saveoption.h"
#include "platform/classes.h"
#include "raster/dibsfc.h"

namespace kv {

// Largest single allocation libtiff may make for one file (a strip, a tile, a table).
constexpr int64_t TiffMaxSingleAlloc = int64_t(256) << 20;

// One page of a file and whether it can be read: Bits is 1, 4 or 8 for one sample of that
// many bits (palette or grey), 24 for 8-bit colour without alpha, 32 for 8-bit colour or
// grey with an alpha sample, 0 for layouts not read (more than 8 bits per sample, ...).
struct TTiffPage {
    int Index = 0;
    int Width = 0;
    int Height = 0;
    int Bits = 0;
};

// The pages of the file starting at the stream's position. Raises EInvalidGraphic for a
// stream that is not a readable TIFF file.
std::vector<TTiffPage> ListTiffPages(TStream& Stream);

// Reads a page of a TIFF file: page 0, or with Chooser and several pages the one chosen from
// the readable pages (ChooseImage); Option.ImageIndex receives the page read. A file whose
// page is not readable leaves the surface empty; a damaged file raises EInvalidGraphic.
void ReadTiffFile(TDIBSurface& Surface, TStream& Stream, bool Chooser, TSaveOption& Option);
// Reads one page; does nothing for a page outside the file or of a layout not read.
void ReadTiffPage(TDIBSurface& Surface, TStream& Stream, int Page);

// Writes the surface as a one-page TIFF: 32-bit RGBA (unassociated alpha) with Alpha (the
// surface's size, 8 bits), else 24-bit RGB; LZW-compressed. Raises Exception "Cannot save
// tiff image" when libtiff fails.
void WriteTiff(const TDIBSurface& Surface, TStream& Stream, const TDIBSurface* Alpha);

}  // namespace kv
