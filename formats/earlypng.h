// A PNG named on the command line, decoded on a worker while the main window is built, and the
// one decode of a PNG into a layer's picture that both that worker and the file's open run.
#pragma once

#include <memory>
#include <string>

#include "formats/gldpng.h"

namespace kv {

// Whether the layer a file is read into may keep its pixels in swap (formats/openimage.h).
constexpr bool ReadLayerAllowSwap = false;

// FileName read as a PNG for a layer: high colour from the sBIT chunk, the image bitmap's store
// placed as AllowSwap asks (the layer's own setting, so that the layer can take the store).
// Raises what the reader raises.
std::unique_ptr<TGLDPNG> ReadLayerPng(const std::string& FileName, bool AllowSwap);

// Starts reading FileName through ReadLayerPng, for a layer read from a file, on a worker
// when its content shows a PNG; an earlier read begun and not taken is dropped first.
void BeginEarlyPngRead(const std::string& FileName);
// The picture begun for FileName with AllowSwap, once its read has ended; null when none was
// begun for that name and placement, the file's size or time changed since, or the read
// failed: the caller then reads the file itself, so that every error shows as it always does.
// Nothing is kept afterwards.
std::unique_ptr<TGLDPNG> TakeEarlyPngRead(const std::string& FileName, bool AllowSwap);
// Waits for a read begun and not taken, and frees what it read.
void DropEarlyPngRead();

}  // namespace kv
