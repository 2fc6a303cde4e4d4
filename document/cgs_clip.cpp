// The layer clipboard: the standard bitmap out of a layer or a rectangle of it, and the
// standard bitmap and the private layer block back into a layer.
#include "document/cgs_clip.h"

#include "platform/clipboard.h"
#include "platform/lebytes.h"
#include "services/hash.h"

namespace kv {

namespace {

std::vector<uint8_t> BmpBytes(const TDIB& Image)
{
    TMemoryStream stream;
    Image.SaveToStream(stream);
    return std::move(stream.Bytes());
}

// Reads one BMP file of exactly Size bytes at Data.
void LoadBmp(const uint8_t* Data, size_t Size, TDIBSurface& Target)
{
    TBytesStream stream(Data, int64_t(Size));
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
    if (!Layer.HasAlpha() || !Copy.HasAlphaPlane())
        Copy.AlphaFromTransparent(Layer.GetTransColor());
    Copy.MergeAlphaTo32();
}

void PutOnly(const TDIB& Image)
{
    TClipboard& board = Clipboard();
    board.Clear();
    PutClipboardDIB(board, Image);
}

}  // namespace

void PutClipboardDIB(TClipboard& Board, const TDIB& Image)
{
    if (!Board.SetData(std::string(ClipNameDIB), BmpBytes(Image)))
        throw Exception("Cannot open clipboard");
}

bool GetClipboardDIB(const TClipboard& Board, TDIB& Image)
{
    const std::string name(ClipNameDIB);
    if (!Board.HasFormat(name))
        return false;
    const std::vector<uint8_t> data = Board.GetData(name);
    TBytesStream stream(data.data(), int64_t(data.size()));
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
    if (HasAlpha())
        copy.MergeAlphaTo32();
    else
        copy.FreeAlphaPlane();
    const bool maskOk = SelectionMask.BitCount == 1;
    for (int y = 0; y < copy.Height; ++y)
        for (int x = 0; x < copy.Width; ++x) {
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
    TDIBSurface empty;
    const TDIBSurface* s = Layer.GetSurface();
    TDIBSurface copy;
    if (s && Layer.HasAlpha())
        PrepareCopy(Layer, *s, copy, true);
    const TDIB& image = !s ? empty : Layer.HasAlpha() ? copy : *s;
    return MakeLayerClipBlock(ClipboardBmpBytes(image), Mask, Layer.GetConvertedTransColor(true, false),
                              Layer.GetAlpha(), Layer.HasAlpha(), Layer.Name);
}

std::vector<uint8_t> ClipboardBmpBytes(const TDIB& Image)
{
    return Image.GetEmpty() ? std::vector<uint8_t>{} : BmpBytes(Image);
}

std::vector<uint8_t> MakeLayerClipBlock(const std::vector<uint8_t>& ImageBmp, const TDIBSurface* Mask,
                                        TPixelKey TransColor, int Alpha, bool AlphaOn, const std::string& Name)
{
    std::vector<uint8_t> mask;
    const std::vector<uint8_t>& image = ImageBmp;
    if (Mask)
        mask = BmpBytes(*Mask);
    THashIniFile ini;
    ini.WriteInteger("Layer", "TransColor", int(TransColor));
    ini.WriteInteger("Layer", "Alpha", Alpha);
    ini.WriteString("Layer", "AlphaOn", AlphaOn ? "1" : "0");
    ini.WriteString("Layer", "Name", Name);
    TMemoryStream text;
    ini.SaveToStream(text);
    ini.SetDirty(false);

    std::vector<uint8_t> block;
    block.reserve(image.size() + mask.size() + size_t(text.Size()) + 12);
    TLEAppender out(block);
    const std::vector<uint8_t>* const parts[] = {&image, &mask, &text.Bytes()};
    for (const std::vector<uint8_t>* part : parts) {
        out.U32(uint32_t(part->size()));
        out.Bytes(part->data(), part->size());
    }
    return block;
}

void ReadLayerClipBlock(const std::vector<uint8_t>& Block, TLayerClipParts& Parts)
{
    TLEReader in(Block);
    // The next length-prefixed part; its size must lie inside the block.
    auto part = [&](const char* What, size_t& At, size_t& Size) {
        if (in.Remaining() < 4)
            throw EReadError(Format("Layer clipboard data is truncated before its %s", What));
        Size = in.U32();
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
        if (Parts.Mask.BitCount != 1 || Parts.Mask.Width != Parts.Image.Width ||
            Parts.Mask.Height != Parts.Image.Height)
            throw EReadError("Layer clipboard data: the mask does not fit the image");
    }
    part("properties", at, size);
    Parts.Properties.assign(reinterpret_cast<const char*>(Block.data() + at), size);
}

void CopyLayerWithMask(const TCustomLayer& Layer, const TDIBSurface* Mask)
{
    const TDIBSurface* s = Layer.GetSurface();
    if (!s)
        return;
    TClipboard& board = Clipboard();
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
    const TPixelKey trans = ini.ReadInteger("Layer", "TransColor", int(GetConvertedTransColor(true, false)));
    SetTransColor(trans < 0 ? NoPixelValue : TPixelKey(uint32_t(trans) & 0xFFFFFF));
    ConvertTransColor(false, false);
    SetAlpha(std::clamp(ini.ReadInteger("Layer", "Alpha", GetAlpha()), -255, 255));
    const std::string on = ini.ReadString("Layer", "AlphaOn", HasAlpha() ? "1" : "0");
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
    if (!GetClipboardDIB(Clipboard(), image) || image.GetEmpty())
        return false;
    SetBGColor(DefBGCol);
    TFrame* frame = GetCount() > 0 ? GetFrame(0) : AddFrame(true);
    TFastLayerList& stack = *frame->Layers;
    const int depth = image.BitCount == 32 ? 24 : image.GetColorDepth();
    stack.SetSize(image.Width, image.Height, depth);
    stack.Base->Surface->ColorTable = image.ColorTable;
    stack.Base->Surface->ApplyColorTable();
    stack.SyncLayerPalettes();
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
        if (visible.IsEmpty())
            s.FillAlphaPlane();
    } else
        s.DrawDIB(0, 0, image);
    stack.Dirty = true;
    return true;
}

}  // namespace kv
