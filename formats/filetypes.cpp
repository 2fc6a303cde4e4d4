// FileTypes: the records of the built-in image file types and their lookups.
#include "formats/filetypes.h"

#include "formats/gifimage.h"
#include "formats/openimage.h"
#include "platform/asciicase.h"
#include "raster/dib.h"

namespace kv {

namespace {

using namespace std::string_view_literals;

// Like the other Keep functions, this is a KeepSaved entry of the table below. Each copies only
// the fields its type uses, so the options of the other types in O keep their values.
void KeepNative(TSaveOption& O, const TSaveOption& W)
{
    O.CompType = W.CompType;
    O.CompLevel = W.CompLevel;
    O.Code = W.Code;
}

// Shared by the BMP and DIB records, which also name BmpAlpha as their alpha switch.
void KeepBmp(TSaveOption& O, const TSaveOption& W) { O.BmpAlpha = W.BmpAlpha; }

// Used directly for animated cursors and, through KeepIcon, for icons and cursors. A field added
// here is kept for all three.
void KeepAni(TSaveOption& O, const TSaveOption& W)
{
    O.IconAlpha = W.IconAlpha;
    O.HotSpotX = W.HotSpotX;
    O.HotSpotY = W.HotSpotY;
}

// An icon or cursor file also keeps which of its images was written.
void KeepIcon(TSaveOption& O, const TSaveOption& W)
{
    KeepAni(O, W);
    O.ImageIndex = W.ImageIndex;
}

// BmpAlpha is kept as well because the JPEG record names it as its AlphaSwitch.
void KeepJpeg(TSaveOption& O, const TSaveOption& W)
{
    O.JpegQuality = W.JpegQuality;
    O.JpegProgressive = W.JpegProgressive;
    O.BmpAlpha = W.BmpAlpha;
}

void KeepGif(TSaveOption& O, const TSaveOption& W)
{
    O.GifOptimize = W.GifOptimize;
    O.GifInterlaced = W.GifInterlaced;
    O.GifComment = W.GifComment;
    O.GifLoop = W.GifLoop;
    O.GifLoopCount = W.GifLoopCount;
}

void KeepPng(TSaveOption& O, const TSaveOption& W) { O.PngAlpha = W.PngAlpha; }

void KeepTga(TSaveOption& O, const TSaveOption& W)
{
    O.TgaCompressed = W.TgaCompressed;
    O.TgaAlpha = W.TgaAlpha;
}

void KeepTiff(TSaveOption& O, const TSaveOption& W) { O.TiffAlpha = W.TiffAlpha; }

// Stands in the AVI record so that KeepSaved is non-null in every record of the table.
void KeepNothing(TSaveOption&, const TSaveOption&) {}

// Each instantiation is a plain function that fits the CreatePicture pointer. T must derive from
// TGraphic and be constructible without arguments.
template <class T>
std::unique_ptr<TGraphic> Picture()
{
    return std::make_unique<T>();
}

}  // namespace

// clang-format off
const std::array<TFileType, BuiltInFileTypeCount> BuiltInFileTypes = {{
    // Id, name, masks, extensions, signatures,
    //   depth, alpha, frames, layers, single image, resaves all frames, page, alpha switch, kept,
    //   picture class
    {TFileTypeId::Vask, "Vask", "*.vsk", {"vsk"sv, {}}, {"Vask"sv, {}},
     24, true, true, true, false, true, TOptionPage::Vsk, nullptr, KeepNative,
     "Vask", Picture<TVaskGraphic>},
    {TFileTypeId::Bmp, "Bitmap", "*.bmp", {"bmp"sv, {}}, {"BM"sv, {}},
     32, true, false, false, true, false, TOptionPage::Bmp, &TSaveOption::BmpAlpha, KeepBmp,
     nullptr, nullptr},
    {TFileTypeId::Dib, "Device Independent Bitmap", "*.dib", {"dib"sv, {}}, {},
     32, true, false, false, true, false, TOptionPage::Bmp, &TSaveOption::BmpAlpha, KeepBmp,
     "Device Independent Bitmap", Picture<TDIB>},
    {TFileTypeId::Ico, "ICON", "*.ico", {"ico"sv, {}}, {},
     32, true, false, false, true, false, TOptionPage::Ico, &TSaveOption::IconAlpha, KeepIcon,
     "ICON", Picture<TIcoGraphic>},
    {TFileTypeId::Cur, "Cursor", "*.cur", {"cur"sv, {}}, {},
     32, true, false, false, true, false, TOptionPage::Cur, &TSaveOption::IconAlpha, KeepIcon,
     "Cursor", Picture<TCurGraphic>},
    {TFileTypeId::Ani, "Animated Cursor", "*.ani", {"ani"sv, {}}, {},
     32, true, true, false, false, true, TOptionPage::Ani, nullptr, KeepAni,
     "Animated Cursor", Picture<TAniGraphic>},
    // The JPEG writer is handed the bitmap types' alpha switch, which it does not use.
    {TFileTypeId::Jpeg, "JPEG", "*.jpg;*.jpeg", {"jpg"sv, "jpeg"sv}, {"\xFF\xD8"sv, {}},
     24, false, false, false, true, false, TOptionPage::Jpeg, &TSaveOption::BmpAlpha, KeepJpeg,
     "JPEG", Picture<TJpegGraphic>},
    {TFileTypeId::Gif, "GIF", "*.gif", {"gif"sv, {}}, {"GIF"sv, {}},
     8, false, true, false, false, true, TOptionPage::Gif, nullptr, KeepGif,
     "GIF Image", Picture<TGIFImage>},
    {TFileTypeId::Png, "PNG", "*.png", {"png"sv, {}}, {"\x89PNG"sv, {}},
     32, true, false, false, false, false, TOptionPage::Png, &TSaveOption::PngAlpha, KeepPng,
     nullptr, nullptr},
    {TFileTypeId::Tga, "TGA", "*.tga", {"tga"sv, {}}, {},
     32, true, false, false, true, false, TOptionPage::Tga, &TSaveOption::TgaAlpha, KeepTga,
     "TGA", Picture<TTgaGraphic>},
    {TFileTypeId::Tiff, "TIFF", "*.tif;*.tiff", {"tif"sv, "tiff"sv}, {"II\x2A\x00"sv, "MM\x00\x2A"sv},
     32, true, false, false, true, false, TOptionPage::Tiff, &TSaveOption::TiffAlpha, KeepTiff,
     "TIFF", Picture<TTiffGraphic>},
    {TFileTypeId::Avi, "AVI", "*.avi", {"avi"sv, {}}, {},
     24, false, true, false, false, false, TOptionPage::None, nullptr, KeepNothing,
     "AVI", Picture<TAVIGraphic>},
}};
// clang-format on

bool TFileType::HasExtension(std::string_view Extension) const
{
    // Only one leading dot is dropped: ".jpg" becomes "jpg", while "..jpg" matches nothing.
    if (!Extension.empty() && Extension[0] == '.')
        Extension.remove_prefix(1);
    // Catches both an empty text and a lone dot, so a file name without an extension finds no
    // type.
    if (Extension.empty())
        return false;
    // Whole extensions are compared, so "jpe" is not taken for "jpeg". The unused second slot of
    // most records is empty and skipped.
    for (std::string_view e : Extensions)
        if (!e.empty() && SameTextAscii(e, Extension))
            return true;
    return false;
}

// Searches by Id instead of indexing, so the table may be ordered for the dialogs' filters
// independently of the enumeration.
const TFileType& FileTypeOf(TFileTypeId Id)
{
    for (const TFileType& t : BuiltInFileTypes)
        if (t.Id == Id)
            return t;
    return BuiltInFileTypes[0];  // every id has its record
}

const TFileType* FindFileType(std::string_view Extension)
{
    // Only the star is removed; HasExtension takes off the dot. "*.tiff" becomes ".tiff" and then
    // matches "tiff", whereas "*.*" ends as "*" and yields null.
    if (Extension.size() >= 2 && Extension[0] == '*' && Extension[1] == '.')
        Extension.remove_prefix(1);
    for (const TFileType& t : BuiltInFileTypes)
        if (t.HasExtension(Extension))
            return &t;
    return nullptr;
}

// Types without a signature, such as ICO, TGA or AVI, are never returned from here; callers have
// to go by the extension for them.
const TFileType* FileTypeOfBytes(const uint8_t* Data, size_t Size)
{
    // An empty signature would match every file, hence the skip. The size is tested before the
    // view is built, so Data is not read when Size is 0. No signature in the table is the
    // beginning of another, so the order of the records does not affect the result. The TIFF
    // signatures contain a zero byte, which the sv literals count; as plain C strings they would
    // be cut short.
    for (const TFileType& t : BuiltInFileTypes)
        for (std::string_view s : t.Signatures)
            if (!s.empty() && Size >= s.size() &&
                std::string_view(reinterpret_cast<const char*>(Data), s.size()) == s)
                return &t;
    return nullptr;
}

}  // namespace kv
