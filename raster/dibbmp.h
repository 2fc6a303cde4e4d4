// BMP streams and clipboard data of TDIB: the stream that reads a global memory block
// in place, and the RLE decoder behind the expansion of compressed stores.
#pragma once

#include <cstdint>

#include "platform/classes.h"
#include "platform/globalmem.h"

namespace kv {

// Clipboard format number of a DIB (BITMAPINFO followed by the pixels).
constexpr uint16_t CF_DIB = 8;

// A read-only stream over a global memory block: locks the handle and reads its
// GlobalSize bytes in place; destroying the stream unlocks the handle (it is not freed).
// Writing raises EWriteError.
class TGlobalMemoryStream : public TBytesStream {
public:
    explicit TGlobalMemoryStream(HGLOBAL Handle);
    ~TGlobalMemoryStream() override;
    TGlobalMemoryStream(const TGlobalMemoryStream&) = delete;
    TGlobalMemoryStream& operator=(const TGlobalMemoryStream&) = delete;

private:
    HGLOBAL handle_;
    bool locked_;
};

// Decodes RLE8 (Rle4 false) or RLE4 data of Count bytes into Width x Height pixels
// stored bottom-up in rows of WidthBytes at Dest, stored row 0 first. Pixels that the
// data does not set are left as they are. Every run, delta and end of line is clipped
// to the image, and nothing past Data + Count is read.
void DecodeRLE(const uint8_t* Data, int64_t Count, bool Rle4, uint8_t* Dest, int64_t WidthBytes, int Width,
               int Height);

}  // namespace kv
