// The layer clipboard: the standard bitmap out of a layer or a rectangle of it, and the
// standard bitmap and the private layer block back into a layer.
#include "document/cgs_clip.h"

#include "platform/bmprecords.h"
#include "platform/clipboard.h"
#include "platform/lebytes.h"
#include "services/hash.h"

namespace kv {

namespace {

// The bytes of Image as a BMP file (none for an empty image).
int64_t BmpByteSize(const TDIB& Image)
{
    return Image.GetEmpty() ? 0 : int64_t(TBitmapFileHeader::ByteSize) + Image.GetBitmapInfoSize() + Image.Size;
}

// Writes Image as a BMP file of exactly BmpByteSize bytes.
void WriteBmp(TStream& Stream, const TDIB& Image)
{
    // The image may be written in the middle of a stream, so its size is measured from where it
    // starts and not from the stream's beginning.
    const int64_t start = Stream.GetPosition();
    Image.SaveToStream(Stream);
    // WriteLayerClip stores BmpByteSize as the length in front of the image. An image of another
    // size would shift the parts behind it, so a mismatch is an error.
    if (Stream.GetPosition() - start != BmpByteSize(Image))
        throw EWriteError("Stream write error");
}

// The buffer gets its final size first and the stream writes into it without growing it. An empty
// image gives an empty vector.
std::vector<uint8_t> BmpBytes(const TDIB& Image)
{
    std::vector<uint8_t> bytes(size_t(BmpByteSize(Image)));
    TFixedWriteStream stream(bytes.data(), int64_t(bytes.size()));
    WriteBmp(stream, Image);
    return bytes;
}

// Reads one BMP file of exactly Size bytes at Data.
void LoadBmp(const uint8_t* Data, size_t Size, TDIBSurface& Target)
{
    TBytesStream stream(Data, int64_t(Size));
    // The file is read into a local surface, so a read that throws leaves Target as it was.
    TDIBSurface loaded;
    loaded.SetAllowSwap(false);
    loaded.LoadFromStream(stream);
    Target.AssignSurface(loaded);
}

// A copy of the layer's surface for the clipboard: alpha merged into 32 bits when asked.
void PrepareCopy(const TCustomLayer& Layer, const TDIBSurface& Source, TDIBSurface& Copy, bool WithAlpha)
{
    Copy.SetAllowSwap(false);
    Copy.AssignSurface(Source);
    if (!WithAlpha) {
        Copy.FreeAlphaPlane();
        return;
    }
    // The merge needs an alpha plane. A plane the surface already has is kept when the layer uses
    // alpha; otherwise the alpha is built from the layer's transparent color, replacing a plane
    // the layer does not use.
    if (!Layer.HasAlpha() || !Copy.HasAlphaPlane())
        Copy.AlphaFromTransparent(Layer.GetTransColor());
    Copy.MergeAlphaTo32();
}

void PutOnly(const TDIB& Image)
{
    TClipboard& board = Clipboard();
    // Clearing first takes away what an earlier copy left, such as a private layer block, which
    // would otherwise lie beside a bitmap it does not belong to.
    board.Clear();
    PutClipboardDIB(board, Image);
}

}  // namespace

void PutClipboardDIB(TClipboard& Board, const TDIB& Image)
{
    if (!Board.SetSharedData(std::string(ClipNameDIB), TClipData::Take(BmpBytes(Image))))
        throw Exception("Cannot open clipboard");
}

// False means that the format is absent; data that is present but cannot be read raises whatever
// the readers raise.
bool GetClipboardDIB(const TClipboard& Board, TDIB& Image)
{
    const std::string name(ClipNameDIB);
    if (!Board.HasFormat(name))
        return false;
    const std::vector<uint8_t> data = Board.GetData(name);
    TBytesStream stream(data.data(), int64_t(data.size()));
    // Both forms of a bitmap are accepted. A BMP file starts with "BM"; a bare DIB starts with the
    // size of its info header, such as 40, so its first bytes do not look like these two.
    if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M')
        Image.LoadFromStream(stream);
    else
        Image.ReadData(stream);
    return true;
}

void TCustomLayer::CopyToClipboard(bool ForceAlpha)
{
    const TDIBSurface* s = GetSurface();
    if (!s)
        return;
    // With ForceAlpha a layer without alpha is also copied at 32 bits, its transparent color
    // turned into alpha. Otherwise such a layer's surface goes out as it is, with no working copy.
    if (ForceAlpha || HasAlpha()) {
        TDIBSurface copy;
        PrepareCopy(*this, *s, copy, true);
        PutOnly(copy);
    } else
        PutOnly(*s);
}

void TCustomLayer::CopyRectToClipboard(const TRect& Rect, uint32_t OutsideValue, const TDIBSurface& SelectionMask)
{
    const TDIBSurface* s = GetSurface();
    if (!s || Rect.IsEmpty())
        return;
    TDIBSurface copy;
    copy.SetAllowSwap(false);
    copy.AssignSurface(*s);
    copy.Crop(Rect);
    // Merging comes before the mask loop, so OutsideValue is written to pixels in the copy's final
    // format and the merge cannot change it afterwards.
    if (HasAlpha())
        copy.MergeAlphaTo32();
    else
        copy.FreeAlphaPlane();
    // A mask that is not 1 bit deep selects nothing: the whole copy is then filled with
    // OutsideValue.
    const bool maskOk = SelectionMask.BitCount == 1;
    for (int y = 0; y < copy.Height; ++y)
        for (int x = 0; x < copy.Width; ++x) {
            // The copy starts at the rectangle's corner while the mask is in layer coordinates:
            // with Rect.Left at 10, column 3 of the copy tests mask column 13. Places beyond the
            // mask's edges count as outside.
            const int mx = x + Rect.Left, my = y + Rect.Top;
            const bool inside = maskOk && mx >= 0 && my >= 0 && mx < SelectionMask.Width &&
                                my < SelectionMask.Height && GetMaskBit(SelectionMask, mx, my);
            if (!inside)
                copy.SetPixel(x, y, OutsideValue);
        }
    PutOnly(copy);
}

bool TCustomLayer::LoadFromClipboardDIB()
{
    TDIBSurface* s = GetSurface();
    if (!s)
        return false;
    TDIBSurface temp;
    temp.SetAllowSwap(false);
    if (!GetClipboardDIB(Clipboard(), temp))
        return false;
    // The layer takes the clipboard image's size but keeps its own depth and colors: the table is
    // saved before SetSize, put back after it, and applied before the pixels are converted to it.
    // A surface with no depth yet becomes 24 bits.
    const TColorTable table = s->ColorTable;
    const int depth = s->BitCount != 0 ? s->GetColorDepth() : 24;
    s->SetSize(temp.Width, temp.Height, depth);
    s->ColorTable = table;
    s->ApplyColorTable();
    s->DrawConverted(0, 0, temp, NoPixelValue);
    SetDirty();
    return true;
}

// ---- The private block ------------------------------------------------------------

std::vector<uint8_t> MakeLayerClipBlock(const TCustomLayer& Layer, const TDIBSurface* Mask)
{
    // Stands in for the image of a layer without a surface; the image part then has length 0,
    // which ReadLayerClipBlock refuses.
    TDIBSurface empty;
    const TDIBSurface* s = Layer.GetSurface();
    TDIBSurface copy;
    if (s && Layer.HasAlpha())
        PrepareCopy(Layer, *s, copy, true);
    const TDIB& image = !s ? empty : Layer.HasAlpha() ? copy : *s;
    return WriteLayerClip(image, Mask, Layer.GetConvertedTransColor(true, false), Layer.GetAlpha(), Layer.HasAlpha(),
                          Layer.Name)
        .Block.ToVector();
}

// The block is three parts, image, mask and properties, each behind its length in 4 little-endian
// bytes. A missing mask is a length of 0, so the order stays fixed.
TLayerClip WriteLayerClip(const TDIB& Image, const TDIBSurface* Mask, TPixelKey TransColor, int Alpha, bool AlphaOn,
                          const std::string& Name)
{
    THashIniFile ini;
    ini.WriteInteger("Layer", "TransColor", int(TransColor));
    ini.WriteInteger("Layer", "Alpha", Alpha);
    ini.WriteString("Layer", "AlphaOn", AlphaOn ? "1" : "0");
    ini.WriteString("Layer", "Name", Name);
    TMemoryStream text;
    ini.SaveToStream(text);
    ini.SetDirty(false);

    // The three parts are written straight into one buffer of the block's size: the image's
    // pixels are copied once, and the standard bitmap is the image part of the same buffer.
    const int64_t imageSize = BmpByteSize(Image);
    const int64_t maskSize = Mask ? BmpByteSize(*Mask) : 0;
    // The lengths are stored in 32 bits; a larger part would be cut off silently by the cast in
    // the length writer.
    for (const int64_t part : {imageSize, maskSize, text.Size()})
        if (part > int64_t(UINT32_MAX))
            throw EWriteError("The layer is too large for the clipboard");
    // The 12 bytes are the three lengths. With an image of 1078 bytes, no mask and 60 bytes of
    // text the total is 1150: image at 4, mask length at 1082, text length at 1086, text at 1090.
    const int64_t total = 12 + imageSize + maskSize + text.Size();
    std::shared_ptr<uint8_t[]> buffer = TClipData::NewBuffer(size_t(total));
    TFixedWriteStream out(buffer.get(), total);
    auto length = [&](int64_t Size) {
        uint8_t bytes[4];
        PokeU32LE(bytes, uint32_t(Size));
        out.WriteBuffer(bytes, 4);
    };
    length(imageSize);
    WriteBmp(out, Image);
    length(maskSize);
    if (Mask)
        WriteBmp(out, *Mask);
    length(text.Size());
    out.WriteBuffer(text.Memory(), text.Size());
    TLayerClip clip;
    clip.Block = TClipData{std::move(buffer), size_t(total)};
    // The image part begins behind its own 4-byte length.
    clip.Bitmap = clip.Block.Part(4, size_t(imageSize));
    return clip;
}

void ReadLayerClipBlock(const std::vector<uint8_t>& Block, TLayerClipParts& Parts)
{
    TLEReader in(Block);
    // The next length-prefixed part; its size must lie inside the block.
    auto part = [&](const char* What, size_t& At, size_t& Size) {
        if (in.Remaining() < 4)
            throw EReadError(Format("Layer clipboard data is truncated before its %s", What));
        Size = in.U32();
        // Checked before the skip, so At and Size describe bytes inside Block. In a block of 10
        // bytes whose first length says 8, 6 bytes remain and the read fails.
        if (Size > in.Remaining())
            throw EReadError(Format("Layer clipboard data: the %s runs past the end of the data", What));
        At = in.Position();
        in.Skip(Size);
    };
    size_t at = 0, size = 0;
    part("image", at, size);
    if (size == 0)
        throw EReadError("Layer clipboard data holds no image");
    LoadBmp(Block.data() + at, size, Parts.Image);
    part("mask", at, size);
    Parts.HasMask = size != 0;
    if (Parts.HasMask) {
        LoadBmp(Block.data() + at, size, Parts.Mask);
        // A mask is used pixel for pixel with the image, so it must have the same size and 1 bit a
        // pixel.
        if (Parts.Mask.BitCount != 1 || Parts.Mask.Width != Parts.Image.Width ||
            Parts.Mask.Height != Parts.Image.Height)
            throw EReadError("Layer clipboard data: the mask does not fit the image");
    }
    part("properties", at, size);
    // The text has no terminator; its length comes from the prefix and may be 0.
    Parts.Properties.assign(reinterpret_cast<const char*>(Block.data() + at), size);
}

void CopyLayerWithMask(const TCustomLayer& Layer, const TDIBSurface* Mask)
{
    const TDIBSurface* s = Layer.GetSurface();
    if (!s)
        return;
    TClipboard& board = Clipboard();
    // The board is cleared once, before both formats are put: the plain bitmap for other programs
    // and the private block, which also carries alpha, mask and properties.
    board.Clear();
    PutClipboardDIB(board, *s);
    if (!board.SetData(std::string(ClipNameLayer), MakeLayerClipBlock(Layer, Mask)))
        throw Exception("Cannot open clipboard");
}

bool TCustomLayer::LoadFromClipboard(TDIBSurface* MaskTarget)
{
    TDIBSurface* s = GetSurface();
    const std::string name(ClipNameLayer);
    if (!s || !Clipboard().HasFormat(name))
        return false;
    // Everything is read and checked before the layer changes.
    TLayerClipParts parts;
    parts.Image.SetAllowSwap(false);
    ReadLayerClipBlock(Clipboard().GetData(name), parts);
    THashIniFile ini;
    ini.SetText(parts.Properties);

    if (parts.Image.BitCount == 32) {
        // A 32-bit image carries its alpha in the fourth bytes. They are moved to the alpha plane
        // before the change to 24 bits, which has no room for them.
        parts.Image.AlphaFromDIB32(parts.Image);
        parts.Image.SetBitCount(24);
    }
    s->AssignSurface(parts.Image);
    if (MaskTarget) {
        if (parts.HasMask)
            MaskTarget->AssignSurface(parts.Mask);
        else
            MaskTarget->Clear();
    }
    // Here and below, a property missing from the text falls back to the layer's present value.
    const TPixelKey trans = ini.ReadInteger("Layer", "TransColor", int(GetConvertedTransColor(true, false)));
    // A negative number stands for no transparent color; otherwise the low 24 bits are the color,
    // so 0x01FF0000 gives 0xFF0000.
    SetTransColor(trans < 0 ? NoPixelValue : TPixelKey(uint32_t(trans) & 0xFFFFFF));
    ConvertTransColor(false, false);
    SetAlpha(std::clamp(ini.ReadInteger("Layer", "Alpha", GetAlpha()), -255, 255));
    const std::string on = ini.ReadString("Layer", "AlphaOn", HasAlpha() ? "1" : "0");
    // Any text but an empty one or "0" turns alpha on.
    SetAlphaOn(!on.empty() && on != "0");
    Name = ini.ReadString("Layer", "Name", Name);
    SetDirty();
    ini.SetDirty(false);
    return true;
}

}  // namespace kv

namespace kv {

bool TFrameList::LoadFromClipboard()
{
    TDIBSurface image;
    image.SetAllowSwap(false);
    // An absent or empty image is refused before the document is touched.
    if (!GetClipboardDIB(Clipboard(), image) || image.GetEmpty())
        return false;
    SetBGColor(DefBGCol);
    TFrame* frame = GetCount() > 0 ? GetFrame(0) : AddFrame(true);
    TFastLayerList& stack = *frame->Layers;
    // 32-bit images become 24-bit layers, their fourth bytes going to the alpha plane below.
    const int depth = image.BitCount == 32 ? 24 : image.GetColorDepth();
    stack.SetSize(image.Width, image.Height, depth);
    // The colors go to the base first and from there to the layers; this must precede the drawing,
    // which relies on the layer's palette.
    stack.Base->Surface->ColorTable = image.ColorTable;
    stack.Base->Surface->ApplyColorTable();
    stack.SyncLayerPalettes();
    // An existing bottom layer is reused if it is a TFastLayer; otherwise one is added, and
    // AddLayer's result is the index to fetch it by.
    auto* layer = dynamic_cast<TFastLayer*>(stack.GetLayer(0));
    if (!layer)
        layer = static_cast<TFastLayer*>(stack.GetLayer(stack.AddLayer(true, false)));
    TDIBSurface& s = *layer->Surface;
    if (image.BitCount == 32) {
        s.DrawConverted(0, 0, image, NoPixelValue);
        s.AlphaFromDIB32(image);
        layer->SetAlphaOn(true);
        // Fourth bytes that are all 0 carry no alpha: the image is opaque.
        TRect visible{};
        s.GetAlphaContentRect(0, visible);
        // Without the fill, an image whose fourth bytes are unused would come in wholly
        // transparent.
        if (visible.IsEmpty())
            s.FillAlphaPlane();
    } else
        s.DrawDIB(0, 0, image);
    stack.Dirty = true;
    return true;
}

}  // namespace kv
