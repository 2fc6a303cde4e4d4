// One frame of a document written as a single-image file of any type, and the sprite sheet of a
// document's frames.
#include "formats/framefiles.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "formats/filetypes.h"
#include "formats/gifimage.h"
#include "formats/gldpng.h"
#include "formats/icos.h"
#include "formats/jpeg.h"
#include "formats/surfacefile.h"
#include "platform/asciicase.h"
#include "platform/sysutils.h"
#include "raster/dibformat.h"
#include "services/kvsettings.h"

namespace kv {

namespace {

// Writes one frame of a document as a single-image file, with the type looked up from its
// extension, and lays out a whole document as a sprite sheet that goes through the same writer.
// SaveToImageFile branches by type: native, existing icon, GIF and PNG files have a helper here,
// and the other types go to SaveToFileEx. Where alpha can matter, MakeFrameImage first picks
// either the frame's composite or a separate alpha rendering. The JPEG dialog is one shared
// function object, set from outside and asked only when the quality is below 0. A false result
// means a cancelled dialog or a type not written here; failures travel as exceptions.
TJpegOptionsDialog& JpegOptionsDialog()
{
    static TJpegOptionsDialog dialog;
    return dialog;
}

// Both outputs are filled before the dialog runs, so they serve as its starting values and also as
// the answer when no dialog is installed.
bool AskJpegOptions(const TDIBSurface& Image, int& Quality, bool& Progressive)
{
    // A setting outside the range is pulled in: 0 becomes 1 and 250 becomes 100.
    Quality = std::clamp(int(JpgQualty), 1, 100);
    Progressive = false;
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (JpegOptionsDialog())
        return JpegOptionsDialog()(Image, Quality, Progressive);
    return true;
}

// The frame's composite, with the surface it writes and the transparent colour that goes with
// it: with Alpha an image with an alpha plane (the visible layers rendered with their alpha, or
// the composite keyed by the transparent colour) and no transparent colour.
struct TFrameImage {
    // Points at the frame's own composite or at Owned. In the first case the frame must outlive
    // this struct; in the second, moving the struct keeps the pointer valid because the surface
    // stays at its heap address.
    const TDIBSurface* Image = nullptr;
    TPixelKey Transparent = NoPixelValue;
    std::unique_ptr<TDIBSurface> Owned;
};

TFrameImage MakeFrameImage(TFrame& Frame, bool Alpha)
{
    TFrameImage r;
    const TDIBSurface& composite = *Frame.Layers->Base->Surface;
    if (!Alpha) {
        r.Image = &composite;
        r.Transparent = Frame.TransColor;
        return r;
    }
    r.Owned = std::make_unique<TDIBSurface>();
    // Without a transparent colour the alpha has to come from the layers; with one, the composite
    // is copied so that adding the alpha plane leaves the frame's surface alone.
    if (Frame.TransColor < 0) {
        Frame.Layers->RenderWithAlpha(*r.Owned);
    } else {
        r.Owned->AssignDIB(composite);
        r.Owned->AlphaFromTransparent(Frame.TransColor);
    }
    r.Image = r.Owned.get();
    return r;
}

// Whether the text holds nothing but blanks and control characters (what trimming removes).
bool IsBlankText(const std::string& Text)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // blanks, so a comment in a non-Latin script could be dropped.
    return std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) <= ' '; });
}

// Can be null, so callers pass it on as an optional plane.
const TDIBSurface* AlphaOf(const TFrameImage& Image) { return Image.Image->GetAlphaPlane(); }

void SaveNative(TFrame& Frame, const std::string& FileName, const TFrameSaveArgs& Args)
{
    // The frame is copied into a temporary document of its own, whose stack gets the size, depth
    // and palette of the source before the content is assigned.
    TFrameList doc;
    TFastLayerList& source = *Frame.Layers;
    TFrame* copy = doc.AddFrame(false);
    copy->Layers->SetSize(source.GetWidth(), source.GetHeight(), source.GetBpp());
    copy->Layers->CopyPaletteFrom(source);
    copy->Layers->SyncLayerPalettes();
    copy->Assign(Frame);
    // Set after Assign, so this name holds whatever the source frame was called.
    copy->Name = "Frame1";
    doc.BGColor = Args.BackgroundColor;
    doc.SaveToFile(FileName, Args.CompType, Args.CompLevel, Args.Code);
}

// Replaces or adds the frame's image in the existing icon file; false when the arrangement
// dialog was cancelled.
bool SaveIntoIconFile(TFrame& Frame, const std::string& FileName, const std::string& Ext,
                      const TFrameSaveArgs& Args, int& ImageIndex)
{
    TIcoList list;
    list.LoadFromFile(FileName);
    const TFrameImage image = MakeFrameImage(Frame, Args.Alpha);
    // The frame is encoded once as an icon and then read back into the list item, so the item
    // holds the image and hot spot as the icon format gives them.
    TMemoryStream encoded;
    SaveIconToStream(*image.Image, encoded, IsCursorExt(Ext), image.Transparent, AlphaOf(image), Args.Alpha,
                     &Args.HotSpot);
    auto readBack = [&](TIcoData& Item) {
        // Encoding leaves the position behind the data, so it has to go back to the start before
        // reading.
        encoded.SetPosition(0);
        TPixelKey transparent = NoPixelValue;
        bool is32 = false;
        Item.Image = std::make_unique<TDIBSurface>();
        LoadIconFromStream(*Item.Image, encoded, 0, transparent, true, &is32, &Item.HotSpot);
        Item.Alpha32 = Args.Alpha;
        Item.RawData.clear();
    };
    // An index outside the list adds an image instead of replacing one: with 3 images, index 3 or
    // -1 takes this branch even in mode Update.
    if (Args.IconSaveMode == IconSaveCustomize || ImageIndex < 0 || ImageIndex >= list.GetCount()) {
        readBack(*list.Add());
        list.MarkedIndex = list.GetCount() - 1;
        // A cancel returns before SaveToFile and before ImageIndex changes, so the file on disk
        // and the caller's index stay as they were.
        if (!list.Execute(Ext))
            return false;
        // Read after the dialog, since the user may have rearranged the list.
        ImageIndex = list.MarkedIndex;
    } else {
        readBack(*list.GetItem(ImageIndex));
    }
    list.SaveToFile(FileName);
    return true;
}

void SaveGif(TFrame& Frame, const std::string& FileName, const TFrameSaveArgs& Args)
{
    TGIFImage gif;
    AssignToGIF(*Frame.Layers->Base->Surface, gif, Frame.TransColor);
    TGIFSubImage* image = gif.Images.GetImage(gif.Images.GetCount() - 1);
    image->SetInterlaceFlag(Args.GifInterlaced);
    gif.GlobalTable().Assign(&image->ColorMap);
    if (!IsBlankText(Args.GifComment)) {
        auto comment = std::make_unique<TGIFCommentExtension>(image);
        comment->Text.push_back(Args.GifComment);
        image->Extensions.Append(std::move(comment));
    }
    gif.SaveToFile(FileName);
}

void SavePng(TFrame& Frame, const std::string& FileName, const TFrameSaveArgs& Args)
{
    const TFrameImage image = MakeFrameImage(Frame, Args.Alpha);
    TGLDPNG png;
    // The PNG takes a palette index at 8 bits or less: the entry nearest the colour.
    const TDIBSurface& s = *image.Image;
    // Deeper images take the colour itself, cut to its low 24 bits.
    const int32_t background =
        s.BitCount <= 8 ? int32_t(s.ColorToPixel(Args.BackgroundColor)) : int32_t(Args.BackgroundColor & 0xFFFFFF);
    // Kept in a local so that the returned bitmap lives until SaveToFile has finished.
    const std::unique_ptr<TDIB> alpha = AssignToPNG(*image.Image, png, image.Transparent, AlphaOf(image), background);
    png.CompressionLevel = -1;
    png.FilterMode = 0;
    png.Interlaced = false;
    png.Grayscale = false;
    png.SaveToFile(FileName);
}

}  // namespace

// The dot names are tested after the filtering, because removing separators can create them: "./."
// turns into ".." and gives Fallback, while "a/b" simply becomes "ab". Bytes from 0x80 up pass, so
// UTF-8 names survive.
std::string SafeFileNamePart(const std::string& Name, const std::string& Fallback)
{
    std::string out;
    for (char c : Name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c != '/' && c != '\\' && u >= 0x20 && u != 0x7F)
            out += c;
    }
    return out.empty() || out == "." || out == ".." ? Fallback : out;
}

std::string FrameExportName(const TFrame& Frame)
{
    // An index of -1 is raised to 0, so such a frame falls back to "1"; a frame at index 4 falls
    // back to "5".
    return SafeFileNamePart(Frame.GetDisplayName(), std::to_string(std::max(Frame.GetIndex(), 0) + 1));
}

void SetJpegOptionsDialog(TJpegOptionsDialog Dialog) { JpegOptionsDialog() = std::move(Dialog); }

bool SaveToImageFile(TFrame& Frame, const std::string& FileName, const std::string& Type,
                     const TFrameSaveArgs& Args, int& ImageIndex)
{
    const std::string ext = LowerAsciiText(Type);
    const TFileType* type = FindFileType(ext);
    // JPEG goes by "jpg" here, the name the save dialog gives it; "jpeg" is not written.
    if (!type || (type->Is(TFileTypeId::Jpeg) && ext != type->Extensions[0]))
        return false;
    switch (type->Id) {
    case TFileTypeId::Vask:
        SaveNative(Frame, FileName, Args);
        return true;
    case TFileTypeId::Ico:
    case TFileTypeId::Cur: {
        // The error_code overload does not throw; a path that cannot be examined counts as missing
        // and is written as a new file.
        std::error_code exists;
        if (Args.IconSaveMode != IconSaveNew && std::filesystem::exists(FileName, exists))
            return SaveIntoIconFile(Frame, FileName, ext, Args, ImageIndex);
        [[fallthrough]];
    }
    case TFileTypeId::Bmp:
    case TFileTypeId::Dib:
    case TFileTypeId::Tga:
    case TFileTypeId::Tiff: {
        const TFrameImage image = MakeFrameImage(Frame, Args.Alpha);
        SaveToFileEx(*image.Image, FileName, image.Transparent, AlphaOf(image), Args.TgaCompressed, Args.Alpha,
                     &Args.HotSpot);
        // The file just written holds a single image, so its index is 0.
        ImageIndex = 0;
        return true;
    }
    case TFileTypeId::Jpeg: {
        TJpegSaveOptions jpeg{Args.JpegQuality, Args.JpegProgressive};
        // A negative quality is only a request to ask: AskJpegOptions overwrites both the quality
        // and the progressive switch.
        if (Args.JpegQuality < 0 && !AskJpegOptions(*Frame.Layers->Base->Surface, jpeg.Quality, jpeg.Progressive))
            return false;
        SaveToFileEx(*Frame.Layers->Base->Surface, FileName, NoPixelValue, nullptr, false, false, nullptr, jpeg);
        return true;
    }
    case TFileTypeId::Gif:
        SaveGif(Frame, FileName, Args);
        return true;
    case TFileTypeId::Png:
        SavePng(Frame, FileName, Args);
        return true;
    // Whole documents only (formats/anidoc.h, formats/avi.h).
    case TFileTypeId::Ani:
    case TFileTypeId::Avi:
        return false;
    }
    return false;
}

bool ExportSpriteSheet(TFrameList& Document, const std::string& FileName, const std::string& Type,
                       const TSpriteSheetArgs& Sheet, const TFrameSaveArgs& Args)
{
    if (Document.GetCount() == 0)
        throw EInvalidArgument("The document has no frames");
    if (Sheet.Columns < 1 || Sheet.Padding < 0)
        throw EInvalidArgument(Format("Invalid sprite sheet layout (%d columns, padding %d)", Sheet.Columns,
                                      Sheet.Padding));
    TFrame& first = *Document.GetFrame(0);
    // Widened to 64 bits before the arithmetic, so a huge padding cannot overflow and slip past
    // the size check below.
    const int64_t cellWidth = int64_t(first.Layers->GetWidth()) + 2 * int64_t(Sheet.Padding);
    const int64_t cellHeight = int64_t(first.Layers->GetHeight()) + 2 * int64_t(Sheet.Padding);
    const int count = Document.GetCount();
    // Five frames in 3 columns give 3 columns and 2 rows; two frames in 8 columns give a sheet
    // only 2 cells wide.
    const int columnsUsed = std::min(Sheet.Columns, count);
    const int64_t rows = (int64_t(count) + Sheet.Columns - 1) / Sheet.Columns;
    const int64_t width = columnsUsed * cellWidth;
    const int64_t height = rows * cellHeight;
    if (width > MaxImageSide || height > MaxImageSide)
        throw EInvalidArgument(Format("The sprite sheet would be %lld x %lld pixels", static_cast<long long>(width),
                                      static_cast<long long>(height)));
    const int bpp = Document.GetBpp();

    TFrame sheet(&Document, false);
    TFastLayerList& stack = *sheet.Layers;
    stack.SetSize(int(width), int(height), bpp);
    auto* layer = dynamic_cast<TFastLayer*>(stack.GetLayer(0));
    if (!layer)
        throw EInvalidGraphicOperation("The sprite sheet has no pixel layer");
    TDIBSurface& target = *layer->Surface;
    if (Args.Alpha) {
        // The plane starts cleared, so padding and empty cells stay transparent and only the
        // frames' own alpha is drawn in.
        target.CreateAlphaPlane();
        target.ClearAlphaPlane();
        layer->AlphaOn = true;
    }
    stack.CopyPaletteFrom(*first.Layers);
    stack.SyncLayerPalettes();
    // Must follow the palette copy, because at palette depths ColorToPixel yields an index into
    // the target's table.
    target.FillRect(TRect{0, 0, int(width), int(height)}, target.ColorToPixel(Document.BGColor));
    for (int i = 0; i < count; ++i) {
        TFrame& frame = *Document.GetFrame(i);
        // With 16 x 16 frames, padding 2 and 3 columns a cell is 20 wide, so frame 4 lands in
        // column 1, row 1, at (22, 22).
        const int x = int(Sheet.Padding + (i % Sheet.Columns) * cellWidth);
        const int y = int(Sheet.Padding + (i / Sheet.Columns) * cellHeight);
        const TFrameImage image = MakeFrameImage(frame, Args.Alpha);
        target.DrawDIB(x, y, *image.Image);
        if (Args.Alpha && image.Image->GetAlphaPlane())
            target.GetAlphaPlane()->DrawDIB(x, y, *image.Image->GetAlphaPlane());
    }
    // With Alpha the plane carries the transparency, so no colour key is set beside it.
    if (!Args.Alpha)
        sheet.TransColor = first.TransColor;
    // Only the pixels are recomposed: the document's change events are not for this frame.
    stack.Composite(TRect{}, -1);

    TFrameSaveArgs args = Args;
    args.HotSpot = TPoint{0, 0};
    // Mode New keeps an existing icon file from being opened and its arrangement dialog from
    // showing.
    args.IconSaveMode = IconSaveNew;
    args.BackgroundColor = Document.BGColor;
    int index = 0;
    return SaveToImageFile(sheet, FileName, Type, args, index);
}

}  // namespace kv
