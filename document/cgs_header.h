// The 40-byte header record of the native format and the versions it carries.
#pragma once

#include <cstdint>

namespace kv {

// The 40-byte summary of a native file's header (also the head of the frame clipboard
// block and of the undo files of deleted frames and layers). The byte layout is written and
// read field by field, little-endian, in this order.
struct TFrameListHeader {
    int32_t Version = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Bpp = 0;
    int32_t Count = 0;
    uint8_t SyncPal = 0;
    uint8_t Randomized = 0;
    uint8_t CompType = 0;
    uint8_t Reserved1 = 0;
    int32_t BGColor = 0;
    int32_t BlockWidth = 0;
    int32_t BlockHeight = 0;
    uint8_t NotFillBG = 0;
    uint8_t CompLevel = 0;
    uint8_t Reserved2[2] = {0, 0};
};
constexpr int FrameListHeaderSize = 40;
constexpr int32_t FrameListHeaderVersion = 200;
constexpr int32_t FrameListHeaderOldVersion = 107;

}  // namespace kv
