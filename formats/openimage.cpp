// Image files opened into documents, layer stacks and layers by the type their content shows,
// and the picture classes of the file types.
#include "formats/openimage.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "document/dochost.h"
#include "formats/anidoc.h"
#include "formats/avi.h"
#include "formats/earlypng.h"
#include "formats/filefilters.h"
#include "formats/gifdoc.h"
#include "formats/gldpng.h"
#include "formats/icos.h"
#include "formats/jpeg.h"
#include "formats/surfacefile.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "formats/tsplug.h"
#include "platform/asciicase.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"

namespace kv {

namespace {

// The AVI reader in the document's import mode, or the first frame only (mode 1).
int LoadAvi(TFrameList& Document, const std::string& FileName, const TFrameLoadedEvent& Progress, bool FirstOnly)
{
    // The import mode is a field of the caller's document, so the override for a first-frame read
    // is temporary: the old value goes back on the normal path and also in the catch block, before
    // the exception travels on.
    const uint8_t mode = Document.AviImportMode;
    if (FirstOnly)
        Document.AviImportMode = 1;
    int count = 0;
    try {
        LoadFromAVI(Document, FileName, count, Progress);
    } catch (...) {
        Document.AviImportMode = mode;
        throw;
    }
    Document.AviImportMode = mode;
    return count;
}

// Whether the file's own extension names an icon or a cursor.
bool IsIconExt(const std::string& FileName)
{
    // The name decides here, not the content, so a bitmap called x.ico counts as an icon.
    // FindFileType may give null for an extension it does not know, which counts as no.
    const TFileType* t = FindFileType(ExtractFileExt(FileName));
    return t && (t->Is(TFileTypeId::Ico) || t->Is(TFileTypeId::Cur));
}

// A registered picture class of the extension read from the file, or null.
std::unique_ptr<TGraphic> LoadPicture(const std::string& FileName)
{
    // A null result means that no class is registered, and callers turn it into their own failure.
    // Errors raised while the file is read are not caught here.
    const TGraphicClass* c = FindGraphicClass(ExtractFileExt(FileName));
    if (!c)
        return nullptr;
    std::unique_ptr<TGraphic> g = c->Create();
    g->LoadFromFile(FileName);
    return g;
}

// A picture as a bitmap: a bitmap as it is, any other graphic through the bitmap's assignment.
void PictureToBitmap(const TGraphic& Picture, TDIB& Bitmap)
{
    // The cast picks the overload: a TDIB is passed as such, anything else goes through the
    // general assignment.
    if (const auto* dib = dynamic_cast<const TDIB*>(&Picture))
        Bitmap.Assign(dib);
    else
        Bitmap.Assign(&Picture);
}

// The layer is built for Stack but owned by Holder until LoadImageFile appends it. If reading
// fails on the way, Holder destroys it and the stack never contains a half-loaded layer.
TFastLayer& NewLayer(TFastLayerList& Stack, std::unique_ptr<TFastLayer>& Holder)
{
    Holder = std::make_unique<TFastLayer>(&Stack);
    Holder->Name = "Layer1";
    Holder->Surface->SetAllowSwap(ReadLayerAllowSwap);
    return *Holder;
}

// The layer's alpha plane becomes a copy of Alpha, in effect.
void TakeAlpha(TFastLayer& Layer, const TDIB& Alpha)
{
    TDIBSurface& s = *Layer.Surface;
    // The plane has to exist before GetAlphaPlane can be drawn into.
    s.CreateAlphaPlane();
    s.GetAlphaPlane()->DrawDIB(0, 0, Alpha);
    Layer.SetAlphaOn(true);
}

// A 32-bit bitmap as a 24-bit layer with the fourth bytes as its alpha; others as they are.
void AssignBitmapToLayer(TFastLayer& Layer, const TDIB& Bitmap)
{
    TDIBSurface& s = *Layer.Surface;
    s.AssignDIB(Bitmap);
    if (s.BitCount == 32) {
        // The alpha is taken from Bitmap, which still has its fourth bytes, while the layer's own
        // pixels are then reduced to 24 bits.
        s.AlphaFromDIB32(Bitmap);
        s.SetBitCount(24);
        Layer.SetAlphaOn(true);
    }
}

// The transparent colour of a PNG as a pixel value of Surface.
TPixelKey PngKey(const TDIBSurface& Surface, TPNGColor Color)
{
    if (Color < 0)
        return NoPixelValue;
    // On a palette surface the key is an index. PNGIndexFlag + 5 gives 5 directly; a plain colour
    // is matched to the nearest of the 1 << BitCount entries, 16 of them at 4 bits. Red is the low
    // byte, so 0x102030 means red 0x30, green 0x20, blue 0x10.
    if (Surface.BitCount <= 8) {
        if (Color >= PNGIndexFlag)
            return TPixelKey((Color - PNGIndexFlag) & 0xFF);
        return GetNearestPaletteIndex(Surface.ColorTable.data(), 1 << Surface.BitCount, uint8_t(Color),
                                      uint8_t(Color >> 8), uint8_t(Color >> 16));
    }
    // An index has no meaning as a pixel value on a surface without a palette, so it yields no
    // key.
    if (Color >= PNGIndexFlag)
        return NoPixelValue;
    return TPixelKey(Surface.RGBToPixel(uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)));
}

}  // namespace

// Fills Stack with the layers of one image. The sniffed content picks a reader; except for a Vask
// file, which brings its own layers, each reader fills a single new layer, and the common tail
// builds the composite, appends the layer and hands the key and background to the document.
// Unknown or empty files raise EInvalidGraphic, and by then the stack has already been cleared.
void LoadImageFile(TFastLayerList& Stack, const std::string& FileName, TSaveOption& Option, bool Choose)
{
    const std::string type = SniffImageFileType(FileName);
    const TFileType* known = FindFileType(type);
    Stack.Clear();
    if (known && known->Is(TFileTypeId::Vask)) {
        TFrameList doc;
        // The caller's Option stays untouched for this type, because the nested load writes its
        // settings into a local.
        TSaveOption dropped{};
        LoadFromImageFile(doc, FileName, dropped, {}, Choose);
        const TFrame* first = doc.PeekFrame(0);
        if (!first || first->Layers->GetRealCount() == 0)
            throw EInvalidGraphic("Unknown format");
        Stack.Assign(*first->Layers);
        return;
    }
    std::unique_ptr<TFastLayer> holder;
    TFastLayer& layer = NewLayer(Stack, holder);
    TDIBSurface& s = *layer.Surface;
    // The file's transparent colour for the frame, where the reader reports one.
    TPixelKey key = NoPixelValue;
    bool keyed = false;
    TColor background = -1;
    if (known && known->Is(TFileTypeId::Png)) {
        // The read begun at the start for this file, else one now.
        std::unique_ptr<TGLDPNG> read = TakeEarlyPngRead(FileName, s.GetAllowSwap());
        if (!read)
            read = ReadLayerPng(FileName, s.GetAllowSwap());
        TGLDPNG& png = *read;
        Option.PngAlpha = png.HasAlpha;
        // The transparent colour is taken out of the PNG before the pixels are assigned, and
        // turned into a key only afterwards, since PngKey needs the surface's final depth and
        // colour table.
        const TPNGColor transparent = png.GetTransparentColor();
        png.SetTransparentColor(-1);
        AssignFromPNG(s, png);
        if (png.HasAlpha && png.GetAlphaBitmap()) {
            TakeAlpha(layer, *png.GetAlphaBitmap());
            s.GetAlphaPlane()->Invert8Bit();  // the codec keeps 255 minus the alpha
        }
        key = PngKey(s, transparent);
        keyed = true;
        if (png.BackgroundColor >= 0) {
            const TPNGColor b = png.BackgroundColor;
            // An indexed background is looked up in the colour table just loaded, then packed with
            // red in the low byte: red 255, green 128, blue 0 becomes 0x0080FF.
            if (b >= PNGIndexFlag) {
                const TRGBQuad q = s.ColorTable[size_t((b - PNGIndexFlag) & 0xFF)];
                background = TColor(q.rgbRed | q.rgbGreen << 8 | q.rgbBlue << 16);
            } else
                background = TColor(b & 0xFFFFFF);
        }
    } else if (known && known->Is(TFileTypeId::Gif)) {
        // The first frame as the GIF document reader composes it, with its transparent colour.
        TFrameList doc;
        TSaveOption dropped;
        LoadFromGIF(doc, FileName, dropped, {});
        TFrame* first = doc.GetFrame(0);
        // A document without a first frame, or whose first layer is not a TFastLayer, gives null
        // here and is reported as an unknown format.
        const auto* read = first ? dynamic_cast<const TFastLayer*>(first->Layers->GetRealLayer(0)) : nullptr;
        if (!read)
            throw EInvalidGraphic("Unknown format");
        s.AssignSurface(*read->Surface);
        // The frame's key is already a pixel value, so it needs no conversion like the one for
        // PNG.
        key = first->TransColor;
        keyed = true;
    } else if (known && known->SingleImage) {
        TDIBSurface loaded;
        loaded.SetAllowSwap(false);
        const bool icon = IsIconExt(FileName);
        TPixelKey transparent = icon ? TPixelKey(IcoTransColor) : NoPixelValue;
        if (known->Is(TFileTypeId::Tiff)) {
            // The page chooser of a TIFF file holding several.
            TFileStream in(FileName, TFileMode::fmOpenRead);
            ReadTiffFile(loaded, in, Choose, Option);
            // Cancels the IcoTransColor start value, which would otherwise become the key of a
            // TIFF file that carries an icon extension.
            transparent = NoPixelValue;
        } else
            LoadFromFileOfType(loaded, FileName, type, transparent, icon ? IcoTrans == 1 : true, Choose,
                               &Option.IconAlpha, Option);
        // The layer takes the decoded pixels and alpha as they are, without a copy.
        ShareSurface(s, loaded);
        if (loaded.HasAlphaPlane())
            layer.SetAlphaOn(true);
        // A negative value means no key. The variable is passed to the reader, so its final value
        // may differ from the one it started with.
        if (transparent >= 0)
            key = transparent;
        keyed = true;
    } else {
        // Content that matched none of the readers above is looked up by the file's name instead,
        // and goes to a plug-in or a registered picture class.
        const TVaskFileFilter* entry = RegistryEntryOf(FileName);
        if (!entry)
            throw EInvalidGraphic("Unknown format");
        TDIB bitmap;
        if (entry->FromPlugIn) {
            if (SusiePlugIns)
                SusiePlugIns->LoadPicture(FileName, &bitmap);
        } else {
            std::unique_ptr<TGraphic> picture = LoadPicture(FileName);
            if (!picture)
                throw EInvalidGraphic("Unknown format");
            // Only this picture class hands over a key; for other pictures keyed stays false and
            // the frame's transparent colour is not touched.
            if (const auto* vask = dynamic_cast<const TVaskGraphic*>(picture.get())) {
                key = vask->TransColor;
                keyed = true;
            }
            PictureToBitmap(*picture, bitmap);
        }
        AssignBitmapToLayer(layer, bitmap);
    }
    if (s.GetEmpty())
        throw EInvalidGraphic("The file holds no image");
    // The composite starts as the layer's pixels, shared: sizing it then neither allocates nor
    // fills a second image, and compositing replaces or copies it as the layers require.
    Stack.Base->Surface->Assign(&s);
    Stack.SetSize(s.Width, s.Height, GetDIBColorDepth(s));
    // With LoadAlpha set, images of 15 bits or more that came without an alpha plane get a filled
    // one. Palette images are left out by the depth test.
    if (LoadAlpha && GetDIBColorDepth(s) >= 15 && !s.HasAlphaPlane() && !s.GetEmpty()) {
        s.CreateAlphaPlane();
        s.FillAlphaPlane();
        layer.SetAlphaOn(true);
    }
    // Ownership moves to the stack here. The references layer and s are still used below, so they
    // rely on the stack keeping this same object.
    Stack.AppendLayer(std::move(holder));
    if (s.BitCount <= 8) {
        TDIBSurface& base = *Stack.Base->Surface;
        // Copies just the entries the depth can address, 2, 16 or 256 for 1, 4 or 8 bits, so the
        // composite shows its indexes in the layer's colours.
        std::copy_n(s.ColorTable.begin(), size_t(1) << s.BitCount, base.ColorTable.begin());
        base.ApplyColorTable();
    }
    if (Stack.Document) {
        if (TFrame* frame = Stack.GetFrame(); frame && keyed && key >= 0)
            frame->TransColor = key;
        // Black is 0 and counts as a background; only the initial -1 means that the file gave
        // none.
        if (background >= 0)
            Stack.Document->SetBGColor(background);
    }
    Stack.Dirty = true;
    // Compositing comes last because it needs the appended layer and the composite's size and
    // colours.
    Stack.UpdateComposite();
}

// Replaces Document with the file's contents. Animated and native types go to their own readers,
// whose exceptions pass through to the caller. Everything else becomes one frame, where only a
// failure to open the file is raised; other errors leave an empty document, so callers must check
// for frames.
void LoadFromImageFile(TFrameList& Document, const std::string& FileName, TSaveOption& Option,
                       const TFrameLoadedEvent& Progress, bool Choose)
{
    InstallImageFileLoaders();
    const TFileType* known = SniffFileType(FileName);
    const TFileTypeId id = known ? known->Id : TFileTypeId::Bmp;  // others: read as one image
    if (id == TFileTypeId::Vask) {
        TFileStream in(FileName, TFileMode::fmOpenRead);
        // The reader reports through int variables, which are then narrowed to the byte fields of
        // Option.
        int compType = 0, compLevel = 0, count = 0;
        Document.LoadFromStream(in, compType, Progress, compLevel, count, false);
        Option.CompType = uint8_t(compType);
        Option.CompLevel = uint8_t(compLevel);
        return;
    }
    if (id == TFileTypeId::Gif) {
        LoadFromGIF(Document, FileName, Option, Progress);
        return;
    }
    if (id == TFileTypeId::Avi) {
        LoadAvi(Document, FileName, Progress, false);
        return;
    }
    if (id == TFileTypeId::Ani) {
        bool alpha = false;
        TPoint hotSpot{0, 0};
        LoadFromANI(Document, FileName, alpha, Progress, hotSpot);
        Option.IconAlpha = alpha;
        Option.HotSpotX = hotSpot.X;
        Option.HotSpotY = hotSpot.Y;
        return;
    }
    Document.Clear();
    Document.LoadDamaged = false;
    try {
        TFrame& frame = *Document.AddFrame(false);
        frame.Name = "Frame1";
        LoadImageFile(*frame.Layers, FileName, Option, Choose);
        // A load that added no layer must not leave a bare frame behind, so the document ends up
        // empty, as it does after an error.
        if (frame.Layers->GetRealCount() == 0)
            Document.Clear();
    } catch (const EFOpenError&) {
        // This handler has to stand before the general one, which would otherwise swallow the open
        // error.
        Document.Clear();
        throw;
    } catch (const std::exception&) {
        Document.Clear();
    }
}

// Draws a file into an existing layer, which takes the image's size but keeps its own depth and
// palette. Standard exceptions become false. The checks for an empty image come before
// resizeAndDraw, so such a file leaves the layer's pixels as they were. TransColor is set only for
// Vask files.
bool LoadLayerImageFile(TFastLayer& Layer, const std::string& FileName, TPixelKey& TransColor)
{
    TransColor = NoPixelValue;
    TDIBSurface& s = *Layer.Surface;
    const int depth = std::max(GetDIBColorDepth(s), 1);
    // The layer's depth and colour table stay; the image is drawn in converted.
    auto resizeAndDraw = [&](const TDIB& Image) {
        // The table is copied by value before SetSize and put back after it, so DrawConverted maps
        // the image to the layer's old colours whatever the resize does to the table.
        const TColorTable table = s.ColorTable;
        s.SetSize(Image.Width, Image.Height, depth);
        if (s.BitCount <= 8) {
            s.ColorTable = table;
            s.ApplyColorTable();
        }
        s.DrawConverted(0, 0, Image, NoPixelValue);
    };
    try {
        const std::string type = SniffImageFileType(FileName);
        const TFileType* known = FindFileType(type);
        if (known && known->Is(TFileTypeId::Vask)) {
            TVaskGraphic g;
            g.LoadFromFile(FileName);
            if (g.GetEmpty())
                return false;
            TDIBSurface colours;
            colours.SetAllowSwap(false);
            colours.AssignDIB(g);
            resizeAndDraw(colours);
            if (const TDIBSurface* a = g.GetAlphaPlane()) {
                // The plane is created after the resize, so it is made for the new size.
                s.CreateAlphaPlane();
                s.GetAlphaPlane()->DrawDIB(0, 0, *a);
            }
            // The key is a pixel value of g, whose depth and palette can differ from the layer's.
            // It is therefore converted through g first and then through s.
            if (g.TransColor >= 0)
                TransColor = ConvertTransparentColor(&s, ConvertTransparentColor(&g, g.TransColor, true, false),
                                                     false, false);
        } else if (known && known->Is(TFileTypeId::Png)) {
            TGLDPNG png;
            // Set before loading so that it is in force while the file is read.
            png.HighColorFromSBit = true;
            png.LoadFromFile(FileName);
            TDIBSurface image;
            image.SetAllowSwap(false);
            AssignFromPNG(image, png);
            if (image.GetEmpty())
                return false;
            resizeAndDraw(image);
        } else if (known && known->SingleImage) {
            TDIBSurface image;
            image.SetAllowSwap(false);
            TSaveOption dropped;
            TPixelKey transparent = IcoTransColor;
            LoadFromFileOfType(image, FileName, type, transparent, IcoTrans == 1, true, nullptr, dropped);
            if (image.GetEmpty())
                return false;
            resizeAndDraw(image);
        } else {
            std::unique_ptr<TGraphic> picture = LoadPicture(FileName);
            if (!picture)
                return false;
            TDIB bitmap;
            PictureToBitmap(*picture, bitmap);
            if (bitmap.GetEmpty())
                return false;
            resizeAndDraw(bitmap);
        }
    } catch (const std::exception&) {
        return false;
    }
    Layer.SetDirty();
    return true;
}

namespace {

// The codecs as the document model's image file loader.
class TCodecFileLoader : public TImageFileLoader {
public:
    bool LoadLayerImageFile(TFastLayer& Layer, const std::string& FileName, TPixelKey& TransColor) override
    {
        // The kv:: prefix is essential: the unqualified name would find this member itself and
        // recurse without end.
        return kv::LoadLayerImageFile(Layer, FileName, TransColor);
    }
    void LoadStackImageFile(TFastLayerList& Stack, const std::string& FileName) override
    {
        TSaveOption dropped;
        LoadImageFile(Stack, FileName, dropped, false);
    }
};

}  // namespace

void InstallImageFileLoaders()
{
    // The loader is built on the first call and lives until the program ends, so the registered
    // pointer stays valid. Further calls register the same object again.
    static TCodecFileLoader loader;
    SetImageFileLoader(&loader);
}

namespace {
// Initialising this constant runs the installation during static initialisation; the comma
// expression only supplies a value to store.
const bool loadersInstalled = (InstallImageFileLoaders(), true);
}  // namespace

// ---- Picture classes -------------------------------------------------------------------------

TVaskGraphic::TVaskGraphic() { SetAllowSwap(false); }

// Reads the stream as a document and keeps just the rendered first frame, along with its key, the
// document's depth and the reported frame count. Without a frame the bitmap is cleared.
void TVaskGraphic::LoadFromStream(TStream& Stream)
{
    TFrameList doc;
    int compType = 0, compLevel = 0, count = 0;
    doc.LoadFromStream(Stream, compType, {}, compLevel, count, true);
    FrameCount = count;
    TFrame* f = doc.GetFrame(0);
    if (!f) {
        Clear();
        return;
    }
    TransColor = f->TransColor;
    DocumentBpp = doc.GetBpp();
    // Brings the composite up to date before the frame is rendered into this bitmap.
    f->Layers->UpdateComposite();
    f->RenderTo(*this);
}

TTgaGraphic::TTgaGraphic() { SetAllowSwap(false); }

void TTgaGraphic::LoadFromStream(TStream& Stream)
{
    // Reading into a local surface means that a failing stream leaves the current picture in
    // place. The key and options found on the way are discarded.
    TDIBSurface s;
    s.SetAllowSwap(false);
    TPixelKey transparent = NoPixelValue;
    TSaveOption dropped;
    ReadTga(s, Stream, transparent, dropped, false);
    Assign(&s);
}

TIcoGraphic::TIcoGraphic() { SetAllowSwap(false); }

void TIcoGraphic::LoadFromStream(TStream& Stream)
{
    TDIBSurface s;
    s.SetAllowSwap(false);
    TPixelKey transparent = IcoTransColor;
    TSaveOption dropped;
    LoadIconFile(s, Stream, false, transparent, false, nullptr, dropped);
    Assign(&s);
}

TAniGraphic::TAniGraphic() { SetAllowSwap(false); }

void TAniGraphic::LoadFromStream(TStream& Stream)
{
    // Reset first, so a list that fails to load leaves a count of 0 and not that of the previous
    // file.
    ImageCount = 0;
    TAniList list;
    list.LoadFromStream(Stream);
    ImageCount = list.GetCount();
    if (ImageCount > 0)
        Assign(list.GetItem(0)->Image.get());
    else
        Clear();
}

TAVIGraphic::TAVIGraphic() { SetAllowSwap(false); }

// Overrides the file method rather than the stream one because LoadAvi works from a file name. The
// first layer of the first frame becomes the picture; if any link in that chain is missing, the
// bitmap is cleared.
void TAVIGraphic::LoadFromFile(const std::string& FileName)
{
    FrameCount = 0;
    TFrameList doc;
    FrameCount = LoadAvi(doc, FileName, {}, true);
    const TFrame* f = doc.PeekFrame(0);
    const TCustomLayer* first = f ? f->Layers->GetRealLayer(0) : nullptr;
    if (const TDIBSurface* s = first ? first->GetSurface() : nullptr)
        Assign(s);
    else
        Clear();
}

TTiffGraphic::TTiffGraphic() { SetAllowSwap(false); }

void TTiffGraphic::LoadFromStream(TStream& Stream)
{
    TDIBSurface s;
    s.SetAllowSwap(false);
    TSaveOption dropped;
    // The page chooser is off, as a picture class reads without asking.
    ReadTiffFile(s, Stream, false, dropped);
    Assign(&s);
}

TJpegGraphic::TJpegGraphic() { SetAllowSwap(false); }

void TJpegGraphic::LoadFromStream(TStream& Stream)
{
    TDIBSurface s;
    s.SetAllowSwap(false);
    ReadJpeg(s, Stream);
    // ReadJpeg is declared to deliver 24 bits, so this conversion only acts on a surface of
    // another depth and skips an empty one.
    if (!s.GetEmpty() && s.BitCount != 24)
        s.ConvertDepth(0, 24, 0, false);
    AssignSurface(s);
}

}  // namespace kv
