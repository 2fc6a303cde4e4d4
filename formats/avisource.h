// The frames of one video stream of an AVI file, decoded through FFmpeg into packed DIBs
// (a 40-byte bitmap info header, the colour table or masks, the bottom-up bits).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv {

class TAviFrameSource {
public:
    TAviFrameSource();
    ~TAviFrameSource();
    TAviFrameSource(const TAviFrameSource&) = delete;
    TAviFrameSource& operator=(const TAviFrameSource&) = delete;

    // Opens the file as AVI and the video stream of that place among its video streams
    // (0: the first), of Length frames (empty chunks at its end included). False when the
    // file cannot be opened, has no such stream or no decoder for it.
    bool Open(const std::string& FileName, int VideoOrdinal, int64_t Length);
    // The packed DIB of frame Index (0: the stream's first). A frame whose chunk is empty
    // repeats the frame before it. False when the frame cannot be decoded or does not exist.
    bool GetFrame(int64_t Index, std::vector<uint8_t>& PackedDib);

private:
    struct TState;
    std::unique_ptr<TState> s_;
};

}  // namespace kv
