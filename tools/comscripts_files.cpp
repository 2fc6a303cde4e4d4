// Image files of the script language by type: the type is recognised from the file's first
// bytes (else its extension); native documents, GIF, PNG and BMP are read, and a frame is
// written as BMP, DIB, GIF, PNG or a native document. Every file the script names is
// written beside its target and renamed over it when complete.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "formats/gifimage.h"
#include "formats/gldpng.h"
#include "formats/gldpngstream.h"
#include "platform/classes.h"
#include "shell/kvheader.h"
#include "tools/comscripts_private.h"

namespace kv {

namespace {

// Turns image files into frame documents for the script language, and single frames back into
// files. Loading goes through SniffType to one reader per type: the BMP and PNG readers build a
// surface and pass it to DocumentOfSurface, while the GIF reader composes its frames one on top of
// another. Saving gets the frame's picture from FrameImage, with an alpha plane where the format
// and the frame have one, and hands it to the codec. A layer stack marked Dirty has a stale
// composite, so it is updated before its base surface is read.
std::string LowerExt(const std::string& FileName)
{
    const size_t slash = FileName.rfind('/'), dot = FileName.rfind('.');
    // A dot before the last slash belongs to a directory: "a.b/file" has no extension,
    // "a.b/file.PNG" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string e = FileName.substr(dot + 1);
    // The character goes through unsigned char, because tolower is undefined for negative values.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char C) { return char(std::tolower(C)); });
    return e;
}

// The type of a file from its first bytes, else its extension (lower case, no dot).
std::string SniffType(const std::string& FileName)
{
    std::array<uint8_t, 16> head{};
    int64_t n = 0;
    {
        // The inner scope closes the file before a reader opens it again.
        TFileStream in(FileName, TFileMode::fmOpenRead);
        n = in.Read(head.data(), int64_t(head.size()));
    }
    // The length is compared first, so the zeros that fill up head after a short file never count
    // as content.
    auto starts = [&](std::string_view Magic) {
        return n >= int64_t(Magic.size()) && std::memcmp(head.data(), Magic.data(), Magic.size()) == 0;
    };
    if (starts("GIF87a") || starts("GIF89a"))
        return "gif";
    if (starts("\x89PNG\r\n\x1a\n"))
        return "png";
    if (starts(NativeMagic) || starts(NativeOldMagic))
        return "vsk";
    // JPEG is recognised although it has no reader: a JPEG file named "x.bmp" is then refused as
    // unknown and not given to the BMP reader.
    if (starts("\xFF\xD8"))
        return "jpg";
    if (starts("II*") || starts("MM\0*"))
        return "tif";
    if (starts("BM"))
        return "bmp";
    // Only content that matched nothing above is judged by its name, which is also the one way to
    // the type "dib".
    return LowerExt(FileName);
}

// A document of one frame "Frame1" whose one layer is a copy of Surface (its alpha plane in
// effect when it has one).
void DocumentOfSurface(TFrameList& Document, const TDIBSurface& Surface, TPixelKey TransColor)
{
    // The old content goes only here, after the caller has decoded its file, so a BMP or PNG that
    // fails to decode leaves the document as it was.
    Document.Clear();
    TFrame& f = *Document.AddFrame(false);
    f.Name = "Frame1";
    f.Layers->AssignSurface(Surface);
    f.TransColor = TransColor;
    // The new layer is not in the composite yet; marking the stack and updating it at once lets
    // callers read the base surface directly.
    f.Layers->Dirty = true;
    f.Layers->UpdateComposite();
}

void LoadBMP(TFrameList& Document, const std::string& FileName)
{
    TDIB dib;
    dib.SetAllowSwap(false);
    {
        TFileStream in(FileName, TFileMode::fmOpenRead);
        dib.LoadFromStream(in);
    }
    if (dib.GetEmpty())
        throw EInvalidGraphic("The file holds no image: " + FileName);
    TDIBSurface s;
    s.SetAllowSwap(false);
    if (dib.BitCount == 32) {
        // The fourth bytes are the alpha; all of them 0 carry none.
        s.SetSize(dib.Width, dib.Height, 24);
        s.DrawConverted(0, 0, dib, NoPixelValue);
        // The colours went into a 24-bit surface, so the alpha is taken from the 32-bit original.
        s.AlphaFromDIB32(dib);
        TRect visible{};
        s.GetAlphaContentRect(0, visible);
        // Without this, a 32-bit file that leaves its fourth bytes at 0 would load as a wholly
        // transparent picture.
        if (visible.IsEmpty())
            s.FreeAlphaPlane();
    } else
        s.AssignDIB(dib);
    DocumentOfSurface(Document, s, NoPixelValue);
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
    s.AssignDIB(img);
    if (png.HasAlpha) {
        // The codec keeps 255 minus the alpha.
        s.CreateAlphaPlane();
        // The plane is filled first and inverted in place: a stored 0 becomes 255, opaque, and a
        // stored 255 becomes 0.
        s.GetAlphaPlane()->DrawDIB(0, 0, *png.GetAlphaBitmap());
        s.GetAlphaPlane()->Invert8Bit();
    }
    TPixelKey key = NoPixelValue;
    const TPNGColor t = png.GetTransparentColor();
    // An alpha plane takes precedence; the single transparent colour counts only without one, and
    // -1 means there is none.
    if (!png.HasAlpha && t != -1) {
        // From PNGIndexFlag on, the value is a palette index: the flag plus 5 gives key 5. Below
        // it, the value is a colour with red in the low byte, matched to the nearest palette
        // entry, or converted to the surface's own pixel format above 8 bits.
        if (s.BitCount <= 8)
            key = t >= PNGIndexFlag ? t - PNGIndexFlag
                                    : GetNearestPaletteIndex(s.ColorTable.data(), 1 << s.BitCount, uint8_t(t),
                                                             uint8_t(t >> 8), uint8_t(t >> 16));
        else
            key = s.RGBToPixel(uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16));
    }
    DocumentOfSurface(Document, s, key);
    // The background is set after DocumentOfSurface, since that clears the document first.
    if (png.BackgroundColor != -1) {
        const TPNGColor b = png.BackgroundColor;
        if (b >= PNGIndexFlag) {
            // The mask keeps the subscript within 256 entries. An entry of red 0x10, green 0x20
            // and blue 0x30 becomes 0x302010, red in the low byte.
            const TRGBQuad q = s.ColorTable[size_t((b - PNGIndexFlag) & 0xFF)];
            Document.SetBGColor(TColor(q.rgbRed | q.rgbGreen << 8 | q.rgbBlue << 16));
        } else
            Document.SetBGColor(TColor(b & 0xFFFFFF));
    }
}

bool SameTables(const TColorTable& A, const TColorTable& B, int Count)
{
    // The reserved byte is left out, so tables that differ only there count as the same.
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
    // Stays true until one frame's colours differ from those of the first frame, and is never set
    // back.
    bool shared = true;
    for (int i = 0; i < gif.Images.GetCount(); ++i) {
        TGIFSubImage& sub = *gif.Images.GetImage(i);
        TDIB* r = sub.RenderedBitmap();
        // A picture without a bitmap adds no frame. Names follow the document's count: if the
        // second of three is skipped, the third becomes "Frame2".
        if (!r)
            continue;
        // Fetched before AddFrame below, while the last frame in the document is still the one
        // before this picture.
        TFrame* previous = Document.GetCount() > 0 ? Document.GetFrame(Document.GetCount() - 1) : nullptr;
        int fill = gif.BackgroundIndex();
        TPixelKey key = NoPixelValue;
        int delay = 0;
        // -1 stands for a picture without a control extension; its frame then keeps the disposal
        // it was created with.
        int disposal = -1;
        if (const TGIFGraphicControlExtension* g = sub.GetGraphicControl()) {
            disposal = g->DisposalMethod();
            // GIF counts delays in hundredths of a second, so 7 becomes 70 milliseconds.
            delay = g->DelayTime() * 10;
            // With a transparent index the empty canvas is filled with it too, so the area around
            // a smaller sub-image is transparent and not background coloured.
            if (g->TransparentFlag())
                fill = int(key = g->TransparentIndex());
        }
        TDIBSurface c;
        c.SetAllowSwap(false);
        c.SetSize(w, h, 8);
        // The canvas uses this picture's colours, and the previous frame is converted to them.
        // Pixel values of frames with different tables cannot be copied as they are.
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
        // Pixels equal to key are left out, so the canvas underneath shows through them.
        c.DrawConverted(sub.GetLeft(), sub.GetTop(), *r, key);
        // The rendered bitmap is not needed past this point; r must not be used below.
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
    // The frames are declared to share one palette only if their 256 colours agree; a single frame
    // always qualifies.
    Document.SetSyncPal(shared);
}

// The frame's picture: with alpha an image with an alpha plane, else the composite.
void FrameImage(TFrame& Frame, bool Alpha, TDIBSurface& Out)
{
    TFastLayerList& stack = *Frame.Layers;
    if (stack.Dirty)
        stack.UpdateComposite();
    Out.SetAllowSwap(false);
    if (!Alpha) {
        Out.AssignDIB(*stack.Base->Surface);
        return;
    }
    // Without a transparent colour the alpha comes from the layers. With one, it is derived from
    // the composite's pixels of that colour, and the layers' own alpha is not consulted.
    if (Frame.TransColor < 0)
        stack.RenderWithAlpha(Out);
    else {
        Out.AssignDIB(*stack.Base->Surface);
        Out.AlphaFromTransparent(Frame.TransColor);
    }
}

// Whether a visible layer of the frame has its alpha in effect.
bool FrameHasAlpha(const TFrame& Frame)
{
    // Hidden layers are skipped, so alpha on them alone does not make the saved file carry alpha.
    for (const auto& l : Frame.Layers->Items)
        if (l->Visible && l->HasAlpha())
            return true;
    return false;
}

void SaveBMP(TFrame& Frame, const std::string& FileName)
{
    TDIBSurface image;
    // A transparent colour alone does not count as alpha: such a frame is saved as its plain
    // composite, and the colour is not recorded in the BMP.
    const bool alpha = FrameHasAlpha(Frame);
    FrameImage(Frame, alpha, image);
    TDIB out;
    out.SetAllowSwap(false);
    if (alpha) {
        // 32 bits with the alpha in the fourth byte.
        TDIBSurface wide;
        wide.SetAllowSwap(false);
        wide.SetSize(image.Width, image.Height, 32);
        // The order matters: first the colours, then the plane, and last the merge that needs both
        // in the same surface.
        wide.DrawConverted(0, 0, image, NoPixelValue);
        wide.LoadAlphaPlane(*image.GetAlphaPlane());
        wide.MergeAlphaTo32();
        out.Assign(&wide);
    } else
        out.Assign(&image);
    SaveFileSafely(FileName, [&](TStream& S) { out.SaveToStream(S); });
}

void SavePNG(TFrameList& Document, TFrame& Frame, const std::string& FileName)
{
    TDIBSurface image;
    const bool alpha = FrameHasAlpha(Frame);
    FrameImage(Frame, alpha, image);
    TGLDPNG png;
    png.CompressionLevel = -1;
    png.FilterMode = 0;
    png.Interlaced = false;
    png.Grayscale = false;
    png.GetImageBitmap()->Assign(&image);
    // The codec is given the address of mask, so mask is declared outside the branch and still
    // exists when SaveToFile runs.
    TDIB mask;
    if (alpha) {
        // The codec takes 255 minus the alpha.
        TDIBSurface inverted;
        inverted.SetAllowSwap(false);
        // The inversion works on a copy, leaving the plane of image as it was.
        inverted.AssignSurface(*image.GetAlphaPlane());
        inverted.Invert8Bit();
        mask.SetAllowSwap(false);
        mask.Assign(&inverted);
        png.SetAlphaBitmap(&mask);
        png.HasAlpha = true;
    } else if (Frame.TransColor >= 0) {
        // This mirrors LoadPNG: index 5 is written as the flag plus 5. Deeper images give a colour
        // whose red and blue are swapped, so pure red 0xFF0000 becomes 0x0000FF, red in the low
        // byte.
        if (image.BitCount <= 8)
            png.SetTransparentColor(TPNGColor(PNGIndexFlag + (Frame.TransColor & 0xFF)));
        else
            png.SetTransparentColor(TPNGColor(SwapRedBlue(PixelToRGBValue(image, uint32_t(Frame.TransColor)))));
    }
    png.BackgroundColor = TPNGColor(Document.BGColor & 0xFFFFFF);
    png.SaveToFile(FileName);
}

void SaveGIF(TFrame& Frame, const std::string& FileName)
{
    TDIBSurface image;
    // Layer alpha is flattened into the composite here; only the frame's transparent colour
    // reaches the GIF, through the mask.
    FrameImage(Frame, false, image);
    TGIFImage gif;
    if (Frame.TransColor >= 0) {
        TDIBSurface mask;
        mask.SetAllowSwap(false);
        MakeMask(mask, image.Width, image.Height, false);
        MakeColorMask(image, mask, TRect{0, 0, image.Width, image.Height}, true, Frame.TransColor);
        gif.AppendFrame(image, &mask);
    } else
        gif.AppendFrame(image, nullptr);
    // The sub-image has its colours only after AppendFrame, so the global table is copied from it
    // afterwards.
    if (TGIFSubImage* sub = gif.Images.GetImage(0))
        gif.GlobalTable().Assign(&sub->ColorMap);
    SaveFileSafely(FileName, [&](TStream& S) { gif.SaveToStream(S); });
}

}  // namespace

void LoadScriptDocument(TFrameList& Document, const std::string& FileName)
{
    const std::string type = SniffType(FileName);
    if (type == "vsk")
        Document.LoadFromFile(FileName);
    else if (type == "gif")
        LoadGIF(Document, FileName);
    else if (type == "png")
        LoadPNG(Document, FileName);
    else if (type == "bmp" || type == "dib")
        LoadBMP(Document, FileName);
    else
        throw EInvalidGraphic("Unknown format");
    // Needed for native documents, whose loader may return without any frame; the GIF reader makes
    // this check itself.
    if (Document.GetCount() == 0)
        throw EInvalidGraphic("The file holds no image: " + FileName);
}

// Gives false without writing a file when the index has no frame or the type is not handled here.
// Type is compared as it stands, so "PNG" is refused and "png" accepted.
bool SaveScriptFrame(TFrameList& Document, int Index, const std::string& FileName, const std::string& Type)
{
    TFrame* f = Document.GetFrame(Index);
    if (!f)
        return false;
    if (Type == "bmp" || Type == "dib")
        SaveBMP(*f, FileName);
    else if (Type == "png")
        SavePNG(Document, *f, FileName);
    else if (Type == "gif")
        SaveGIF(*f, FileName);
    else
        return false;
    return true;
}

void LoadScriptPalette(const std::string& FileName, TColorTable& Colors, int& Count)
{
    // Palettes come from the images the script can read: their first frame's palette.
    Count = 0;
    // Other types end with Count 0 and no exception, whereas a file of a listed type that cannot
    // be read throws from LoadScriptDocument.
    const std::string type = SniffType(FileName);
    if (type != "vsk" && type != "gif" && type != "png" && type != "bmp" && type != "dib")
        return;
    TFrameList doc;
    LoadScriptDocument(doc, FileName);
    const TDIBSurface& base = *doc.GetFrame(0)->Layers->Base->Surface;
    // Above 8 bits there is no palette: Count stays 0 and Colors is left untouched.
    if (base.BitCount > 8)
        return;
    Colors = base.ColorTable;
    // The count follows from the depth, not from the colours in use: 4 bits give 16, 8 bits give
    // 256.
    Count = 1 << base.BitCount;
}

}  // namespace kv
