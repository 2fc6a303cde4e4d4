// TPaletteMan: a palette of up to 256 colours read from a palette file (JASC-PAL, ACT,
// D-Pixed), from an image file of any type the program reads, or from the clipboard, and
// written as a JASC-PAL, ACT or D-Pixed file. Unusable input is reported to the user with an
// information box (the document UI); damaged files raise. A reader that fails leaves the
// palette as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/dibformat.h"

namespace kv {

class TDIB;

// Sizes of the byte formats as written.
constexpr size_t ActFileSize = 768;
constexpr size_t DpfHeaderSize = 144;
constexpr size_t DpfFileSize = DpfHeaderSize + 4 * 256;  // 1,168

class TPaletteMan {
public:
    // By the extension: palette files, or the palette of an image file.
    void LoadFromFile(const std::string& FileName);
    void LoadFromClipboard();
    // By the extension: ".pal", ".act" or ".dpf"; another extension writes nothing.
    void SaveToFile(const std::string& FileName);

    void LoadJascPal(const std::string& FileName);
    void LoadAct(const std::string& FileName);
    void LoadDpf(const std::string& FileName);
    void LoadFromBitmapFile(const std::string& FileName);
    void LoadFromIconFile(const std::string& FileName);
    void LoadFromAniFile(const std::string& FileName);
    void LoadFromVskFile(const std::string& FileName);
    void LoadFromGIFFile(const std::string& FileName);
    void LoadFromPNGFile(const std::string& FileName);

    // The same readers on bytes already in memory.
    void ReadJascPal(const uint8_t* Data, size_t Size);
    void ReadAct(const uint8_t* Data, size_t Size);
    void ReadDpf(const uint8_t* Data, size_t Size);
    // The colour block of the clipboard: a signed 32-bit count and that many colours.
    void ReadColorBlock(const uint8_t* Data, size_t Size);

    void SaveJascPal(const std::string& FileName) const;
    void SaveAct(const std::string& FileName) const;
    void SaveDpf(const std::string& FileName) const;
    // The bytes the writers write.
    std::vector<uint8_t> JascPalBytes() const;
    std::vector<uint8_t> ActBytes() const;
    std::vector<uint8_t> DpfBytes() const;

    int ColorCount = 0;    // valid entries; 0 until something was read
    TColorTable Colors{};  // blue, green, red, reserved

private:
    void TakeTable(const TDIB& Bitmap);
};

}  // namespace kv
