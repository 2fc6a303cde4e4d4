// TSaveOption: the rules of the record between the readers, the save dialog and the writers.
#include "formats/saveoption.h"

#include <algorithm>

#include "formats/filetypes.h"
#include "services/kvsettings.h"

namespace kv {

// Settles which options a save starts from and what is remembered afterwards. Zero quality and
// code -1 mean "not set" and give way to the global values, while options that came from a file
// keep their own GIF and alpha choices.
TSaveOption OfferedSaveOption(const TSaveOption& Option, bool FirstVisibleLayerHasAlpha, uint32_t GlobalCode)
{
    TSaveOption o = Option;
    if (o.JpegQuality == 0)
        o.JpegQuality = JpgQualty;
    if (!o.FromFile)
        o.GifOptimize = GifOptimized;
    if (o.Code == -1)
        o.Code = int(GlobalCode);
    if (!o.FromFile && FirstVisibleLayerHasAlpha)
        o.BmpAlpha = o.PngAlpha = o.TiffAlpha = o.TgaAlpha = o.IconAlpha = true;
    return o;
}

int JpegQualityOf(const TSaveOption& Option)
{
    // The clamp comes last, so it also bounds the global setting.
    return std::clamp(Option.JpegQuality == 0 ? int(JpgQualty) : Option.JpegQuality, 1, 100);
}

bool AlphaSwitchOf(const TSaveOption& Option, const std::string& Extension)
{
    const TFileType* t = FindFileType(Extension);
    // An unknown extension and a type without an alpha switch both give false.
    return t && t->AlphaSwitch ? Option.*(t->AlphaSwitch) : false;
}

void StoreSavedOptions(TSaveOption& Option, const TSaveOption& Written, const std::string& Extension)
{
    // Each type's KeepSaved does the storing; for an unknown extension Option stays as it was.
    if (const TFileType* t = FindFileType(Extension))
        t->KeepSaved(Option, Written);
}

void ClearGifReadOptions(TSaveOption& Option)
{
    Option.GifLoop = false;
    Option.GifLoopCount = 0;
    Option.GifComment.clear();
}

}  // namespace kv
