// The native records of layers and layer stacks: the binary records, the "Layers" and "Layer"
// elements and the stack's palette as text, with the checks that keep a damaged file from
// reaching outside the bytes and pixels it has.
#include <algorithm>
#include <cstdint>
#include <string>

#include "document/cgs.h"
#include "document/cgs_blocks.h"
#include "document/cgs_native.h"
#include "document/mvxmls.h"

namespace kv {

namespace {

// A binary layer record holds at least its fixed fields, the name length and one block size.
constexpr int64_t MinLayerRecordBytes = 4 + 4 + 1 + 4 + 4 + 4 + 4;

// Raises when the layer has no owner or its owner is not a layer stack, since dynamic_cast gives
// null in both cases. The readers below take size, depth and colour table from the stack, so none
// of them can work on a layer that stands alone.
TFastLayerList& OwnerStack(const TFastLayer& Layer)
{
    auto* stack = dynamic_cast<TFastLayerList*>(Layer.Owner);
    if (!stack)
        throw EInvalidGraphicOperation("A layer is read into a layer stack only");
    return *stack;
}

// Sizes the layer to its stack, reads the image block and, when its size is above 0, the
// alpha block into a new alpha plane; last the layer takes the stack's colour table.
void ReadLayerPixels(TFastLayer& Layer, TStream& Stream, const TFrameListHeader& Header, bool WithAlpha)
{
    TFastLayerList& stack = OwnerStack(Layer);
    TDIBSurface& s = *Layer.Surface;
    // Charged before SetSize, so that a load over its budget stops before the memory is taken.
    ChargeNativeImage(stack.GetWidth(), stack.GetHeight(), stack.GetBpp());
    // The old plane goes first: a record whose alpha block has size 0, or an old one without that
    // field, then leaves the layer with no alpha plane instead of a stale one.
    s.FreeAlphaPlane();
    s.SetSize(stack.GetWidth(), stack.GetHeight(), stack.GetBpp());
    // The block's size is read while the arguments are evaluated, so the stream already stands at
    // the block's first byte when ReadPixelBlock starts.
    Layer.ReadPixelBlock(Stream, Header, false, s, ReadU32(Stream));
    if (WithAlpha) {
        const uint32_t n = ReadU32(Stream);
        if (n > 0) {
            ChargeNativeImage(s.Width, s.Height, 8);
            s.CreateAlphaPlane();
            Layer.ReadPixelBlock(Stream, Header, true, *s.GetAlphaPlane(), n);
        }
    }
    // The base layer must have its final table by now, which is why the stack readers call
    // SetBasePalette before they read layers.
    s.ColorTable = stack.Base->Surface->ColorTable;
    s.ApplyColorTable();
}

// Redraws a palette layer's pixels, taken as indexes into Palette, into the stack's palette.
void MapLayerPalette(TFastLayer& Layer, const TColorTable& Palette)
{
    TDIBSurface& s = *Layer.Surface;
    if (s.BitCount > 8)
        return;
    // The pixels are redrawn from a copy, because the layer is both source and target. The copy
    // keeps the indexes but gets Palette as its table, while the layer keeps the stack's table. If
    // index 5 is red in Palette, the copy shows red there, and the drawing stores the stack's
    // index for that colour.
    TDIBSurface t;
    t.SetAllowSwap(false);
    t.AssignDIB(s);
    t.ColorTable = Palette;
    t.ApplyColorTable();
    s.DrawConverted(0, 0, t, NoPixelValue);
}

}  // namespace

// Writes the fields in the order in which LoadFromStream reads them. AlphaOn, Lock and the alpha
// block are written without a version test, so the result is the layout that the reader expects
// from version 107 on. A field added here needs a version test there.
void TFastLayer::SaveToStream(TStream& Stream, const TFrameListHeader&)
{
    WriteI32(Stream, Left);
    WriteI32(Stream, Top);
    WriteU8(Stream, Visible ? 1 : 0);
    WriteI32(Stream, int32_t(TransColor));
    WriteI32(Stream, Alpha);
    WriteU8(Stream, AlphaOn ? 1 : 0);
    WriteName(Stream, Name);
    WriteU8(Stream, Lock);
    // Image first, alpha second, as ReadLayerPixels takes them.
    WritePixelBlock(Stream, Surface.get());
    WritePixelBlock(Stream, Surface->GetAlphaPlane());
}

void TFastLayer::LoadFromStream(TStream& Stream, const TFrameListHeader& Header)
{
    const int version = RecordVersion(*this, Header);
    // Asked for before the first byte is read, so a layer outside a stack raises with its fields
    // unchanged. The depth is that of the stack's canvas, which must therefore have the record's
    // shape already.
    const int bpp = OwnerStack(*this).GetBpp();
    Left = ReadI32(Stream);
    Top = ReadI32(Stream);
    Visible = ReadU8(Stream) != 0;
    TransColor = StoredTransColor(ReadI32(Stream), bpp);
    // Out-of-range values are pulled to the nearest end: 300 becomes 255 and -1000 becomes -255.
    Alpha = std::clamp(ReadI32(Stream), -255, 255);
    // Records below 101 have no byte for this. Reading one anyway would take the first byte of the
    // name's length and shift everything after it.
    AlphaOn = version >= 101 ? ReadU8(Stream) != 0 : false;
    Name = ReadName(Stream);
    // Below 107 nothing is read and the layer keeps the lock it had.
    if (version >= 107)
        SetLock(ReadU8(Stream));
    ReadLayerPixels(*this, Stream, Header, version >= 100);
}

void TFastLayer::LoadFromStreamWithPalette(TStream& Stream, const TFrameListHeader& Header,
                                           const TColorTable& Palette)
{
    // The indexes must be in place before they can be mapped. At this point they still count in
    // the record's palette, although the layer already carries the stack's table.
    LoadFromStream(Stream, Header);
    MapLayerPalette(*this, Palette);
}

// Splits the layer: its properties go into Element, its two pixel blocks into DataStream. Nothing
// in the element points to the blocks, so only the equal order of elements and blocks ties them
// together.
void TFastLayer::SaveToXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader&)
{
    Element.SetAttributeInt("Left", Left);
    Element.SetAttributeInt("Top", Top);
    Element.SetAttributeBool("Visible", Visible);
    Element.SetAttributeInt("TransColor", int32_t(TransColor));
    Element.SetAttributeInt("Alpha", Alpha);
    Element.SetAttributeBool("AlphaOn", AlphaOn);
    Element.SetAttribute("Name", Name);
    Element.SetAttributeInt("Lock", Lock);
    WritePixelBlock(DataStream, Surface.get());
    WritePixelBlock(DataStream, Surface->GetAlphaPlane());
}

void TFastLayer::LoadFromXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header)
{
    const int bpp = OwnerStack(*this).GetBpp();
    // A missing attribute falls back to its default, so no version tests are needed here: such a
    // layer is visible, at 0, 0, with Alpha 255, no transparent colour and no lock.
    Left = Element.GetAttributeInt("Left", 0);
    Top = Element.GetAttributeInt("Top", 0);
    Visible = Element.GetAttributeBool("Visible", true);
    TransColor = StoredTransColor(Element.GetAttributeInt("TransColor", -1), bpp);
    Alpha = std::clamp(Element.GetAttributeInt("Alpha", 255), -255, 255);
    AlphaOn = Element.GetAttributeBool("AlphaOn", false);
    Name = Element.GetAttribute("Name", "");
    SetLock(Element.GetAttributeInt("Lock", 0));
    // Layers of this form carry an alpha block size in each case, so it is read whatever the
    // version.
    ReadLayerPixels(*this, DataStream, Header, true);
}

void TFastLayer::LoadFromXmlWithPalette(const TMvXmlElement& Element, TStream& DataStream,
                                        const TFrameListHeader& Header, const TColorTable& Palette)
{
    LoadFromXml(Element, DataStream, Header);
    MapLayerPalette(*this, Palette);
}

// ---- Layer-stack records ------------------------------------------------------------------

namespace {

// A frame after the first must have the first frame's size and depth.
void CheckAgainstFirstFrame(const TFastLayerList& Stack, int Width, int Height, int Bpp)
{
    if (!Stack.Document)
        return;
    // An index of 0 is the first frame itself, which sets the shape, and a negative one is a stack
    // that is not among the document's frames. Neither has anything to be compared with.
    const int index = Stack.Document->IndexOfLayerList(&Stack);
    const TFrame* first = Stack.Document->PeekFrame(0);
    if (index <= 0 || !first)
        return;
    const TFastLayerList& f = *first->Layers;
    if (f.GetWidth() != Width || f.GetHeight() != Height || f.GetBpp() != Bpp)
        RaiseFileBroken();
}

// Sizes the canvas (base layer and selection) to the record's shape.
void PrepareCanvas(TFastLayerList& Stack, int Width, int Height, int Bpp)
{
    // Checked before Clear, so a record of the wrong shape raises while the stack still has its
    // layers.
    CheckAgainstFirstFrame(Stack, Width, Height, Bpp);
    Stack.Clear();
    TDIBSurface& b = *Stack.Base->Surface;
    // A canvas that already has the shape is neither charged to the budget nor allocated again.
    if (b.Width != Width || b.Height != Height || GetDIBColorDepth(b) != Bpp) {
        ChargeNativeImage(Width, Height, Bpp);
        b.SetSize(Width, Height, Bpp);
    }
    if (Stack.Selection->Surface->Width != Width || Stack.Selection->Surface->Height != Height) {
        ChargeNativeImage(Width, Height, 1);
        Stack.Selection->SetSize(Width, Height, 1);
    }
}

void SetBasePalette(TFastLayerList& Stack, const TColorTable& Table)
{
    TDIBSurface& b = *Stack.Base->Surface;
    b.ColorTable = Table;
    b.ApplyColorTable();
}

TColorTable ReadPalette(TStream& Stream, int Bpp)
{
    // Entries past the depth's count stay zero: at 4 bits, 16 entries are read and the rest are
    // left as they are here.
    TColorTable t{};
    // The callers pass a depth that CheckNativeShape accepted and that is at most 8, which keeps
    // the shift and the index into the table in range. At 8 bits this makes 256 entries or 1024
    // bytes.
    const int n = 1 << Bpp;
    if (int64_t(n) * 4 > Stream.Remaining())
        RaiseFileBroken();
    uint8_t b[4];
    for (int i = 0; i < n; ++i) {
        Stream.ReadBuffer(b, 4);
        t[size_t(i)] = TRGBQuad{b[0], b[1], b[2], b[3]};
    }
    return t;
}

}  // namespace

// Makes the stack's composite once its layers are read whole.
void FinishStack(TFastLayerList& Stack)
{
    Stack.SyncLayerPalettes();
    Stack.UpdateComposite();
}

namespace {

// Reads Count layer records on top of the stack's layers; WithPalette maps their pixels from
// Palette into the stack's. True when the stack's composite was handed over (see ReadLayers).
bool ReadLayerRecords(TFastLayerList& Stack, TStream& Stream, const TFrameListHeader& Header, int64_t Count,
                      const TColorTable* Palette)
{
    // Refuses a count that the remaining bytes cannot hold before any layer is made. A record
    // takes at least 25 bytes, so 1000 bytes left allow 40 layers at most. Count is 64 bits wide,
    // so even the largest uint32 count does not overflow the product.
    if (Count * MinLayerRecordBytes > Stream.Remaining())
        RaiseFileBroken();
    return ReadLayers(Stack, Count, !Palette, [&](TFastLayer& Layer, int64_t) {
        if (Palette)
            Layer.LoadFromStreamWithPalette(Stream, Header, *Palette);
        else
            Layer.LoadFromStream(Stream, Header);
    });
}

std::string PaletteText(const TDIB& Base, int Bpp)
{
    static const char digits[] = "0123456789ABCDEF";
    const int n = 1 << Bpp;
    std::string s;
    s.reserve(size_t(n) * 6);
    for (int i = 0; i < n; ++i) {
        const TRGBQuad& q = Base.ColorTable[size_t(i)];
        // Red goes into the lowest byte and the digits run from high to low, so the text reads
        // blue, green, red. Red 255, green 128, blue 0 gives 0x0080FF and the text "0080FF". The
        // reserved byte is not stored.
        const uint32_t v = uint32_t(q.rgbRed) | (uint32_t(q.rgbGreen) << 8) | (uint32_t(q.rgbBlue) << 16);
        for (int d = 5; d >= 0; --d)
            s += digits[(v >> (4 * d)) & 15];
    }
    return s;
}

// Takes lower case too, although PaletteText writes upper case. Any other character raises
// EConvertError, not the "FileBroken" text.
int HexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    throw EConvertError(Format("'$%c' is not a valid integer value", C));
}

TColorTable ParsePaletteText(const std::string& Text, const TColorTable& Start, int Bpp)
{
    const size_t n = size_t(1) << Bpp;
    // Too short a text is damage, while characters beyond the needed ones are ignored. At 8 bits
    // 1536 characters are needed.
    if (Text.size() < n * 6)
        RaiseFileBroken();
    // Entries past the depth's count and the reserved bytes keep the values of Start, as the text
    // has neither.
    TColorTable t = Start;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        for (size_t d = 0; d < 6; ++d)
            v = (v << 4) | uint32_t(HexDigit(Text[i * 6 + d]));
        // Undoes the packing of PaletteText: "0080FF" gives red 255, green 128, blue 0.
        t[i].rgbRed = uint8_t(v);
        t[i].rgbGreen = uint8_t(v >> 8);
        t[i].rgbBlue = uint8_t(v >> 16);
    }
    return t;
}

}  // namespace

void TFastLayerList::SaveToStream(TStream& Stream, const TFrameListHeader& Header)
{
    const int bpp = GetBpp();
    // The count must match the records that follow. Temporary layers are skipped in the loop
    // below, so the real count is written and not the size of Items.
    WriteU32(Stream, uint32_t(GetRealCount()));
    WriteI32(Stream, GetWidth());
    WriteI32(Stream, GetHeight());
    WriteI32(Stream, bpp);
    if (bpp <= 8)
        for (int i = 0; i < (1 << bpp); ++i) {
            const TRGBQuad& q = Base->Surface->ColorTable[size_t(i)];
            const uint8_t b[4] = {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved};
            Stream.WriteBuffer(b, 4);
        }
    for (auto& layer : Items)
        if (!layer->Temporary)
            layer->SaveToStream(Stream, Header);
}

void TFastLayerList::LoadFromStream(TStream& Stream, const TFrameListHeader& Header)
{
    const uint32_t count = ReadU32(Stream);
    const int32_t w = ReadI32(Stream), h = ReadI32(Stream), bpp = ReadI32(Stream);
    // Must come before the palette is read, as the depth from the file is used there as a shift
    // count.
    CheckNativeShape(w, h, bpp);
    // The palette is read before PrepareCanvas clears the stack, so a file that ends inside it
    // leaves the old layers alone. Above 8 bits no palette is stored and the base keeps its table.
    const TColorTable table = bpp <= 8 ? ReadPalette(Stream, bpp) : Base->Surface->ColorTable;
    PrepareCanvas(*this, w, h, bpp);
    SetBasePalette(*this, table);
    // When ReadLayers handed the composite over, it must not be made here.
    if (!ReadLayerRecords(*this, Stream, Header, count, nullptr))
        FinishStack(*this);
}

// Adds the record's layers to those the stack has: nothing is cleared, and canvas and palette stay
// the stack's own. Width and height are read to get past them and checked for their limits, but
// the layers are sized to this stack.
void TFastLayerList::LoadFromStreamWithPalette(TStream& Stream, const TFrameListHeader& Header)
{
    const uint32_t count = ReadU32(Stream);
    const int32_t w = ReadI32(Stream), h = ReadI32(Stream), bpp = ReadI32(Stream);
    CheckNativeShape(w, h, bpp);
    // The layers take this stack's size and depth; a record of another depth cannot merge.
    if (bpp != GetBpp())
        RaiseFileBroken();
    (void)w;
    (void)h;
    const TColorTable table = bpp <= 8 ? ReadPalette(Stream, bpp) : Base->Surface->ColorTable;
    // With a palette each layer is redrawn into the stack's colours; without one the pixels hold
    // colours themselves and need no mapping.
    ReadLayerRecords(*this, Stream, Header, count, bpp <= 8 ? &table : nullptr);
    UpdateComposite();
}

void TFastLayerList::SaveToXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header)
{
    const int bpp = GetBpp();
    Element.SetAttributeInt("Count", GetRealCount());
    Element.SetAttributeInt("Width", GetWidth());
    Element.SetAttributeInt("Height", GetHeight());
    Element.SetAttributeInt("Bpp", bpp);
    if (bpp <= 8)
        Element.AddChildText("RGB", PaletteText(*Base->Surface, bpp));
    // Elements and blocks are made in the same pass, which gives them the common order that the
    // reader relies on.
    for (auto& layer : Items)
        if (!layer->Temporary)
            layer->SaveToXml(*Element.AddChild("Layer"), DataStream, Header);
}

void TFastLayerList::LoadFromXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header)
{
    const int count = Element.GetAttributeInt("Count", 0);
    const int w = Element.GetAttributeInt("Width", 100), h = Element.GetAttributeInt("Height", 100);
    const int bpp = Element.GetAttributeInt("Bpp", 8);
    CheckNativeShape(w, h, bpp);
    TColorTable table = Base->Surface->ColorTable;
    if (bpp <= 8) {
        const TMvXmlElement* rgb = Element.FindChild("RGB");
        // A stack of 8 bits or less without an "RGB" child is refused by the length check in
        // ParsePaletteText.
        table = ParsePaletteText(rgb ? rgb->Text : std::string(), table, bpp);
    }
    // "Count" consecutive "Layer" children from the first one.
    int first = -1;
    for (int i = 0; i < Element.GetChildCount() && first < 0; ++i)
        if (Element.GetChild(i)->NameIs("Layer"))
            first = i;
    // With the palette as child 0 and the first layer as child 1, a count of 3 needs at least 4
    // children. The sum is taken in 64 bits because a damaged count near the int limit would
    // overflow it.
    if (count < 0 || (count > 0 && (first < 0 || int64_t(first) + count > Element.GetChildCount())))
        RaiseFileBroken();
    // All the elements are checked before PrepareCanvas, so a bad list raises before the old
    // layers are cleared.
    for (int i = 0; i < count; ++i)
        if (!Element.GetChild(first + i)->NameIs("Layer"))
            RaiseFileBroken();
    PrepareCanvas(*this, w, h, bpp);
    SetBasePalette(*this, table);
    const bool handedOver = ReadLayers(*this, count, true, [&](TFastLayer& Layer, int64_t I) {
        Layer.LoadFromXml(*Element.GetChild(first + int(I)), DataStream, Header);
    });
    if (!handedOver)
        FinishStack(*this);
}

}  // namespace kv
