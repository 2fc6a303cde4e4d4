// Image files read into whole documents by their type.
#include "formats/imagedocs.h"

#include "document/cgs.h"
#include "formats/filefilters.h"
#include "formats/gifimage.h"
#include "formats/gldpng.h"
#include "formats/palman.h"
#include "formats/surfacefile.h"
#include "formats/tiff.h"
#include "formats/jpeg.h"
#include "platform/classes.h"
#include "shell/kvsettings.h"

namespace kv {

namespace {

// The type of a file from its first bytes, else its extension (lower case, no dot).
std::string SniffType(const std::string& FileName)
{
    const std::string type = SniffImageFileType(FileName);
    return type.empty() ? type : type.substr(1);
}

// A document of one frame "Frame1" whose one layer is a copy of Surface (its alpha plane in
// effect when it has one).
void DocumentOfSurface(TFrameList& Document, const TDIBSurface& Surface, TPixelKey TransColor)
{
    Document.Clear();
    TFrame& f = *Document.AddFrame(false);
    f.Name = "Frame1";
    f.Layers->AssignSurface(Surface);
    f.TransColor = TransColor;
    f.Layers->Dirty = true;
    f.Layers->UpdateComposite();
}

// The single-image types the surface reads: BMP (32 bits give an alpha plane of their fourth
// bytes), JPEG and TIFF by content, TGA, ICO and CUR by extension.
void LoadSurfaceType(TFrameList& Document, const std::string& FileName, const std::string& Type)
{
    TDIBSurface s;
    s.SetAllowSwap(false);
    TPixelKey key = NoPixelValue;
    TSaveOption option;
    if (Type == "bmp" || Type == "jpg" || Type == "tif") {
        TFileStream in(FileName, TFileMode::fmOpenRead);
        if (Type == "jpg")
            ReadJpeg(s, in);
        else if (Type == "tif")
            ReadTiffFile(s, in, false, option);
        else {
            s.LoadFromStream(in);
            if (s.BitCount == 32) {
                s.AlphaFromDIB32(s);
                s.SetBitCount(24);
            }
        }
    } else {
        const bool icon = Type == "ico" || Type == "cur";
        if (icon)
            key = IcoTransColor;
        LoadFromFileEx(s, FileName, key, !icon || IcoTrans == 1, false, nullptr, option);
    }
    if (s.GetEmpty())
        throw EInvalidGraphic("The file holds no image: " + FileName);
    DocumentOfSurface(Document, s, key >= 0 ? key : NoPixelValue);
}

void LoadPNG(TFrameList& Document, const std::string& FileName)
{
    TGLDPNG png;
    png.HighColorFromSBit = true;
    png.LoadFromFile(FileName);
    const TDIB& img = *png.GetImageBitmap();
    if (img.GetEmpty())
        throw EInvalidGraphic("The file holds no image: " + FileName);
    TDIBSurface s;
    s.SetAllowSwap(false);
    AssignFromPNG(s, png);
    if (png.HasAlpha) {
        // The codec keeps 255 minus the alpha.
        s.CreateAlphaPlane();
        s.GetAlphaPlane()->DrawDIB(0, 0, *png.GetAlphaBitmap());
        s.GetAlphaPlane()->Invert8Bit();
    }
    TPixelKey key = NoPixelValue;
    const TPNGColor t = png.GetTransparentColor();
    if (!png.HasAlpha && t != -1) {
        if (s.BitCount <= 8)
            key = t >= PNGIndexFlag ? t - PNGIndexFlag
                                    : GetNearestPaletteIndex(s.ColorTable.data(), 1 << s.BitCount, uint8_t(t),
                                                             uint8_t(t >> 8), uint8_t(t >> 16));
        else
            key = s.RGBToPixel(uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16));
    }
    DocumentOfSurface(Document, s, key);
    if (png.BackgroundColor != -1) {
        const TPNGColor b = png.BackgroundColor;
        if (b >= PNGIndexFlag) {
            const TRGBQuad q = s.ColorTable[size_t((b - PNGIndexFlag) & 0xFF)];
            Document.SetBGColor(TColor(q.rgbRed | q.rgbGreen << 8 | q.rgbBlue << 16));
        } else
            Document.SetBGColor(TColor(b & 0xFFFFFF));
    }
}

bool SameTables(const TColorTable& A, const TColorTable& B, int Count)
{
    for (int i = 0; i < Count; ++i)
        if (A[size_t(i)].rgbRed != B[size_t(i)].rgbRed || A[size_t(i)].rgbGreen != B[size_t(i)].rgbGreen ||
            A[size_t(i)].rgbBlue != B[size_t(i)].rgbBlue)
            return false;
    return true;
}

// Every GIF frame becomes a document frame holding the composed picture: the previous
// frame underneath where its disposal keeps it, then the sub-image at its place.
void LoadGIF(TFrameList& Document, const std::string& FileName)
{
    TGIFImage gif;
    {
        TFileStream in(FileName, TFileMode::fmOpenRead);
        try {
            gif.LoadFromStream(in);
        } catch (const Exception&) {
            // A damaged later frame keeps the frames read before it.
            if (gif.Images.GetCount() == 0)
                throw;
        }
    }
    const int w = gif.GetWidth(), h = gif.GetHeight();
    Document.Clear();
    bool shared = true;
    for (int i = 0; i < gif.Images.GetCount(); ++i) {
        TGIFSubImage& sub = *gif.Images.GetImage(i);
        TDIB* r = sub.RenderedBitmap();
        if (!r)
            continue;
        TFrame* previous = Document.GetCount() > 0 ? Document.GetFrame(Document.GetCount() - 1) : nullptr;
        int fill = gif.BackgroundIndex();
        TPixelKey key = NoPixelValue;
        int delay = 0;
        int disposal = -1;
        if (const TGIFGraphicControlExtension* g = sub.GetGraphicControl()) {
            disposal = g->DisposalMethod();
            delay = g->DelayTime() * 10;
            if (g->TransparentFlag())
                fill = int(key = g->TransparentIndex());
        }
        TDIBSurface c;
        c.SetAllowSwap(false);
        c.SetSize(w, h, 8);
        c.ColorTable = r->ColorTable;
        c.ApplyColorTable();
        if (previous && previous->Disposal <= DisposalLeave)
        {
            if (previous->Layers->Dirty)
                previous->Layers->UpdateComposite();
            c.DrawConverted(0, 0, *previous->Layers->Base->Surface, NoPixelValue);
        }
        else
            c.FillRect(TRect{0, 0, w, h}, uint32_t(fill & 0xFF));
        c.DrawConverted(sub.GetLeft(), sub.GetTop(), *r, key);
        sub.KeepBitmap(false);
        TFrame& f = *Document.AddFrame(false);
        f.Name = Format("Frame%d", Document.GetCount());
        f.Layers->AssignSurface(c);
        f.TransColor = key;
        f.Delay = delay;
        if (disposal >= 0)
            f.SetDisposal(disposal);
        f.Layers->Dirty = true;
        f.Layers->UpdateComposite();
        if (Document.GetCount() > 1 && shared)
            shared = SameTables(Document.GetFrame(0)->Layers->Base->Surface->ColorTable, c.ColorTable, 256);
    }
    if (Document.GetCount() == 0)
        throw EInvalidGraphic("The file holds no image: " + FileName);
    Document.SetSyncPal(shared);
}

}  // namespace

void LoadImageDocument(TFrameList& Document, const std::string& FileName)
{
    const std::string type = SniffType(FileName);
    if (type == "vsk")
        Document.LoadFromFile(FileName);
    else if (type == "gif")
        LoadGIF(Document, FileName);
    else if (type == "png")
        LoadPNG(Document, FileName);
    else if (type == "bmp" || type == "dib")
        LoadSurfaceType(Document, FileName, "bmp");
    else if (type == "jpg" || type == "jpeg")
        LoadSurfaceType(Document, FileName, "jpg");
    else if (type == "tif" || type == "tiff")
        LoadSurfaceType(Document, FileName, "tif");
    else if (type == "tga" || type == "ico" || type == "cur")
        LoadSurfaceType(Document, FileName, type);
    else
        throw EInvalidGraphic("Unknown format");
    if (Document.GetCount() == 0)
        throw EInvalidGraphic("The file holds no image: " + FileName);
}

}  // namespace kv
