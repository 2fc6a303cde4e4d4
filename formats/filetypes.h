// FileTypes: one record per built-in image file type (its name and extensions, the first
// bytes that recognise it, what it holds, its page of save options and the options a save of
// it keeps, its picture class), and the lookups of a type by extension, by content and by file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/saveoption.h"

namespace kv {

class TGraphic;

// The built-in types. Code that treats types differently switches over this enumeration
// without a default, so that the compiler names every such place when a type is added.
enum class TFileTypeId : uint8_t { Vask, Bmp, Dib, Ico, Cur, Ani, Jpeg, Gif, Png, Tga, Tiff, Avi };

// The page of the save dialog's options a type shows; the dialog layer builds the pages.
enum class TOptionPage { None, Vsk, Bmp, Gif, Jpeg, Png, Tiff, Tga, Ico, Cur, Ani };

struct TFileType {
    TFileTypeId Id;
    const char* Name;   // "JPEG": the type's name in the filters
    const char* Masks;  // "*.jpg;*.jpeg"
    // Lower case without the dot; the first is the type's own ("jpg"), the second another
    // spelling or empty.
    std::array<std::string_view, 2> Extensions;
    // First bytes that recognise a file of the type; empty when its content does not tell.
    std::array<std::string_view, 2> Signatures;
    // What a file of the type holds.
    int MaxDepth;       // the deepest pixels, in bits
    bool Alpha;         // an alpha channel
    bool Frames;        // several frames
    bool Layers;        // layers
    // One image read by the single-image readers of formats/surfacefile.h.
    bool SingleImage;
    // A document read from such a file is written back with the options it was read with,
    // without the save dialog, whatever its frame count.
    bool ResavesAllFrames;
    TOptionPage Page;
    // The option that switches alpha on for the single-image writer; null when none does.
    bool TSaveOption::*AlphaSwitch;
    // After a successful save: the fields of Option the type uses, from what was written.
    void (*KeepSaved)(TSaveOption& Option, const TSaveOption& Written);
    // The picture class the graphic registry (formats/graphicreg.h) starts with for each of
    // the extensions, and its description; none for BMP and PNG, which are always read by
    // their own readers.
    const char* PictureDescription;
    std::unique_ptr<TGraphic> (*CreatePicture)();

    // The type's own extension with its dot (".jpg").
    std::string DottedExtension() const { return "." + std::string(Extensions[0]); }
    // Whether Extension (any case, with or without its dot) is one of the type's.
    bool HasExtension(std::string_view Extension) const;
    bool Is(TFileTypeId Type) const { return Id == Type; }
};

constexpr int BuiltInFileTypeCount = 12;
// In the order of the open and the save filter.
extern const std::array<TFileType, BuiltInFileTypeCount> BuiltInFileTypes;

const TFileType& FileTypeOf(TFileTypeId Id);
// The type of an extension (any case, with or without its dot, "*." in front allowed), or null.
const TFileType* FindFileType(std::string_view Extension);
// The type whose signature the first bytes show, or null (also when too few are given). Reads
// nothing past Size bytes.
const TFileType* FileTypeOfBytes(const uint8_t* Data, size_t Size);

}  // namespace kv
