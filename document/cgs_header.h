// The 40-byte header record of the native format, its magic texts, versions and compression names.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

// The native format's magic texts: the one written (and read), whose family is "VaskX" and a
// version's three digits, and the newest of the older family, "Vask" and three digits.
constexpr std::string_view NativeMagic = "VaskX200";
constexpr std::string_view NativeMagicFamily = NativeMagic.substr(0, 5);
constexpr int32_t NativeVersion = 200;
constexpr std::string_view NativeOldMagic = "Vask107";
constexpr std::string_view NativeOldMagicFamily = NativeOldMagic.substr(0, 4);
constexpr int32_t NativeOldVersion = 107;

// Keys of the native format's three compression choices, by the header's CompType.
constexpr std::array<std::string_view, 3> CompressionNames = {"Default", "No", "Nonreversible"};

}  // namespace kv
