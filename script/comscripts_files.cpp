// Image files of the script language by type: the type is recognised from the file's first
// bytes (else its extension); native documents, GIF, PNG, BMP, JPEG, TIFF, TGA, ICO and CUR
// are read, and a frame is written as any of these but the native document, which holds the
// whole document. Every file the script names is written beside its target and renamed over
// it when complete.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "formats/filefilters.h"
#include "formats/filetypes.h"
#include "formats/imagedocs.h"
#include "formats/gifimage.h"
#include "formats/gldpng.h"
#include "formats/gldpngstream.h"
#include "formats/jpeg.h"
#include "formats/palman.h"
#include "formats/surfacefile.h"
#include "formats/tiff.h"
#include "platform/classes.h"
#include "services/kvsettings.h"
#include "services/kvheader.h"
#include "script/comscripts_private.h"

namespace kv {

namespace {

// The frame's picture: with alpha an image with an alpha plane, else the composite.
void FrameImage(TFrame& Frame, bool Alpha, TDIBSurface& Out)
{
    TFastLayerList& stack = *Frame.Layers;
    if (stack.Dirty)
        stack.UpdateComposite();
    Out.SetAllowSwap(false);
    if (!Alpha) {
        Out.Assign(stack.Base->Surface.get());  // shares the pixels; a writer changing them copies first
        return;
    }
    if (Frame.TransColor < 0)
        stack.RenderWithAlpha(Out);
    else {
        Out.Assign(stack.Base->Surface.get());
        Out.AlphaFromTransparent(Frame.TransColor);
    }
}

// Whether a visible layer of the frame has its alpha in effect.
bool FrameHasAlpha(const TFrame& Frame)
{
    for (const auto& l : Frame.Layers->Items)
        if (l->Visible && l->HasAlpha())
            return true;
    return false;
}

// The types the surface writes: BMP, DIB, TGA, TIFF, ICO, CUR (with the alpha of the frame
// when a layer's alpha is in effect) and JPEG (the composite at the setting's quality).
void SaveSurfaceType(TFrame& Frame, const std::string& FileName)
{
    TDIBSurface image;
    const bool alpha = FrameHasAlpha(Frame);
    FrameImage(Frame, alpha, image);
    const TPoint hotSpot{0, 0};
    TJpegSaveOptions jpeg;
    jpeg.Quality = JpgQualty;
    SaveToFileEx(image, FileName, alpha ? NoPixelValue : Frame.TransColor, alpha ? image.GetAlphaPlane() : nullptr,
                 false, alpha, &hotSpot, jpeg);
}

void SavePNG(TFrameList& Document, TFrame& Frame, const std::string& FileName)
{
    TDIBSurface image;
    const bool alpha = FrameHasAlpha(Frame);
    FrameImage(Frame, alpha, image);
    TGLDPNG png;
    const int32_t background = image.BitCount <= 8 ? int32_t(Frame.Layers->BackgroundPixel(image))
                                                   : int32_t(Document.BGColor & 0xFFFFFF);
    const std::unique_ptr<TDIB> mask = AssignToPNG(image, png, alpha ? NoPixelValue : Frame.TransColor,
                                                   alpha ? image.GetAlphaPlane() : nullptr, background);
    png.CompressionLevel = -1;
    png.FilterMode = 0;
    png.Interlaced = false;
    png.Grayscale = false;
    png.SaveToFile(FileName);
}

void SaveGIF(TFrame& Frame, const std::string& FileName)
{
    TDIBSurface image;
    FrameImage(Frame, false, image);
    TGIFImage gif;
    AssignToGIF(image, gif, Frame.TransColor);
    if (TGIFSubImage* sub = gif.Images.GetImage(0))
        gif.GlobalTable().Assign(&sub->ColorMap);
    SaveFileSafely(FileName, [&](TStream& S) { gif.SaveToStream(S); });
}

}  // namespace

void LoadScriptDocument(TFrameList& Document, const std::string& FileName) { LoadImageDocument(Document, FileName); }

bool SaveScriptFrame(TFrameList& Document, int Index, const std::string& FileName, const std::string& Type)
{
    TFrame* f = Document.GetFrame(Index);
    if (!f)
        return false;
    const TFileType* type = FindFileType(Type);
    // JPEG goes by "jpg" only, as the frame writer takes it.
    if (!type || (type->Is(TFileTypeId::Jpeg) && Type != type->Extensions[0]))
        return false;
    switch (type->Id) {
    case TFileTypeId::Bmp:
    case TFileTypeId::Dib:
    case TFileTypeId::Tga:
    case TFileTypeId::Tiff:
    case TFileTypeId::Ico:
    case TFileTypeId::Cur:
    case TFileTypeId::Jpeg:
        SaveSurfaceType(*f, FileName);
        return true;
    case TFileTypeId::Png:
        SavePNG(Document, *f, FileName);
        return true;
    case TFileTypeId::Gif:
        SaveGIF(*f, FileName);
        return true;
    // Whole documents, written by the commands that save them.
    case TFileTypeId::Vask:
    case TFileTypeId::Ani:
    case TFileTypeId::Avi:
        return false;
    }
    return false;
}

void LoadScriptPalette(const std::string& FileName, TColorTable& Colors, int& Count)
{
    TPaletteMan palette;
    palette.LoadFromFile(FileName);
    Colors = palette.Colors;
    Count = palette.ColorCount;
}

}  // namespace kv
