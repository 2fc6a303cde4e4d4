// TSaveOption: the rules of the record between the readers, the save dialog and the writers.
#include "formats/saveoption.h"

#include <algorithm>

#include "services/kvsettings.h"

namespace kv {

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
    return std::clamp(Option.JpegQuality == 0 ? int(JpgQualty) : Option.JpegQuality, 1, 100);
}

bool AlphaSwitchOf(const TSaveOption& Option, const std::string& Extension)
{
    if (Extension == ".png")
        return Option.PngAlpha;
    if (Extension == ".tif" || Extension == ".tiff")
        return Option.TiffAlpha;
    if (Extension == ".tga")
        return Option.TgaAlpha;
    if (Extension == ".ico" || Extension == ".cur")
        return Option.IconAlpha;
    if (Extension == ".bmp" || Extension == ".dib" || Extension == ".jpg" || Extension == ".jpeg")
        return Option.BmpAlpha;
    return false;
}

void StoreSavedOptions(TSaveOption& Option, const TSaveOption& Written, const std::string& Extension)
{
    const std::string& e = Extension;
    if (e == ".bmp" || e == ".dib") {
        Option.BmpAlpha = Written.BmpAlpha;
    } else if (e == ".jpg" || e == ".jpeg") {
        Option.JpegQuality = Written.JpegQuality;
        Option.JpegProgressive = Written.JpegProgressive;
        Option.BmpAlpha = Written.BmpAlpha;
    } else if (e == ".gif") {
        Option.GifOptimize = Written.GifOptimize;
        Option.GifInterlaced = Written.GifInterlaced;
        Option.GifComment = Written.GifComment;
        Option.GifLoop = Written.GifLoop;
        Option.GifLoopCount = Written.GifLoopCount;
    } else if (e == ".png") {
        Option.PngAlpha = Written.PngAlpha;
    } else if (e == ".tga") {
        Option.TgaCompressed = Written.TgaCompressed;
        Option.TgaAlpha = Written.TgaAlpha;
    } else if (e == ".tif" || e == ".tiff") {
        Option.TiffAlpha = Written.TiffAlpha;
    } else if (e == ".ico" || e == ".cur" || e == ".ani") {
        Option.IconAlpha = Written.IconAlpha;
        Option.HotSpotX = Written.HotSpotX;
        Option.HotSpotY = Written.HotSpotY;
        if (e != ".ani")
            Option.ImageIndex = Written.ImageIndex;
    } else if (e == ".vsk") {
        Option.CompType = Written.CompType;
        Option.CompLevel = Written.CompLevel;
        Option.Code = Written.Code;
    }
}

void ClearGifReadOptions(TSaveOption& Option)
{
    Option.GifLoop = false;
    Option.GifLoopCount = 0;
    Option.GifComment.clear();
}

}  // namespace kv
