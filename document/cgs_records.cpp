// The native records of layers and layer stacks: the binary records, the "Layers" and "Layer"
// elements and the pixel blocks (zlib or raw rows, block tables, JPEG), with the checks that
// keep a damaged file from reaching outside the bytes and pixels it has.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "document/mvencodings.h"
#include "document/mvxmls.h"
#include "document/rands.h"
#include "platform/lebytes.h"
#include "platform/utf8.h"
#include "shell/langs.h"

namespace kv {

int64_t NativeLoadPixelBudget = int64_t(1) << 30;

namespace {

// The pixels the load in progress may still create; negative when no load is in progress.
int64_t loadPixelsLeft = -1;
// The inflation buffer of the load in progress, kept from block to block so that its pages
// are touched once per load; freed when the load ends.
std::vector<uint8_t>* loadBuffer = nullptr;

// A binary layer record holds at least its fixed fields, the name length and one block size.
constexpr int64_t MinLayerRecordBytes = 4 + 4 + 1 + 4 + 4 + 4 + 4;

bool IsNativeDepth(int64_t Bpp)
{
    return Bpp == 1 || Bpp == 4 || Bpp == 8 || Bpp == 15 || Bpp == 16 || Bpp == 24 || Bpp == 32;
}

}  // namespace

// ---- Shared helpers ---------------------------------------------------------------------

std::string NativeMessage(const char* Key)
{
    if (LangManager) {
        std::string text = LangManager->GetStrippedText("Message", Key);
        if (!text.empty())
            return text;
    }
    return Key;
}

void RaiseFileBroken() { throw ENativeFileError(NativeMessage("FileBroken")); }

void WriteFrameListHeader(const TFrameListHeader& Header, uint8_t* Bytes)
{
    TLEWriter w(Bytes, FrameListHeaderSize);
    w.I32(Header.Version);
    w.I32(Header.Width);
    w.I32(Header.Height);
    w.I32(Header.Bpp);
    w.I32(Header.Count);
    w.U8(Header.SyncPal);
    w.U8(Header.Randomized);
    w.U8(Header.CompType);
    w.U8(0);
    w.I32(Header.BGColor);
    w.I32(Header.BlockWidth);
    w.I32(Header.BlockHeight);
    w.U8(Header.NotFillBG);
    w.U8(Header.CompLevel);
    w.Zeros(2);
}

TFrameListHeader ReadFrameListHeader(const uint8_t* Bytes, size_t Size)
{
    uint8_t b[FrameListHeaderSize] = {};
    std::memcpy(b, Bytes, std::min<size_t>(Size, FrameListHeaderSize));
    TLEReader r(b, sizeof b);
    TFrameListHeader h;
    h.Version = r.I32();
    h.Width = r.I32();
    h.Height = r.I32();
    h.Bpp = r.I32();
    h.Count = r.I32();
    h.SyncPal = r.U8();
    h.Randomized = r.U8();
    h.CompType = r.U8();
    h.Reserved1 = r.U8();
    h.BGColor = r.I32();
    h.BlockWidth = r.I32();
    h.BlockHeight = r.I32();
    h.NotFillBG = r.U8();
    h.CompLevel = r.U8();
    h.Reserved2[0] = r.U8();
    h.Reserved2[1] = r.U8();
    return h;
}

// A file that ends inside a record is a damaged file.
uint8_t ReadU8(TStream& Stream)
{
    uint8_t b = 0;
    if (Stream.Read(&b, 1) != 1)
        RaiseFileBroken();
    return b;
}

uint32_t ReadU32(TStream& Stream)
{
    uint8_t b[4];
    if (Stream.Read(b, 4) != 4)
        RaiseFileBroken();
    return PeekU32LE(b);
}

void WriteU8(TStream& Stream, uint8_t Value) { Stream.WriteBuffer(&Value, 1); }

void WriteU32(TStream& Stream, uint32_t Value)
{
    uint8_t b[4];
    PokeU32LE(b, Value);
    Stream.WriteBuffer(b, 4);
}

void SkipBytes(TStream& Stream, int64_t Count)
{
    if (Count < 0 || Count > Stream.Remaining())
        RaiseFileBroken();
    Stream.Seek(Count, TSeekOrigin::soCurrent);
}

std::string ReadName(TStream& Stream)
{
    const uint32_t n = ReadU32(Stream);
    if (int64_t(n) > Stream.Remaining())
        RaiseFileBroken();
    std::string s(n, '\0');
    if (n)
        Stream.ReadBuffer(s.data(), n);
    if (!IsValidUtf8(s)) {
        // Older files carry Shift_JIS; bytes that are neither are kept one character each
        // (as Latin-1), so that the name stays whole and can be saved.
        std::string conv;
        if (!TrySjisToUtf8(s, conv)) {
            conv.clear();
            for (unsigned char c : s)
                AppendUtf8Char(conv, c);
        }
        s.swap(conv);
    }
    return s;
}

void WriteName(TStream& Stream, const std::string& Name)
{
    WriteU32(Stream, uint32_t(Name.size()));
    Stream.WriteBuffer(Name.data(), int64_t(Name.size()));
}

void CheckNativeShape(int64_t Width, int64_t Height, int64_t Bpp)
{
    if (!IsNativeDepth(Bpp) || Width < 1 || Height < 1 || Width > MaxImageSide || Height > MaxImageSide)
        RaiseFileBroken();
    CheckReaderPixels(Width, Height);
}

void ChargeNativePixels(int64_t Width, int64_t Height)
{
    if (loadPixelsLeft < 0)
        return;
    const int64_t n = Width * Height;
    if (n > loadPixelsLeft)
        throw ENativeFileError(Format("%s (more than %lld pixels)", NativeMessage("FileBroken").c_str(),
                                      static_cast<long long>(NativeLoadPixelBudget)));
    loadPixelsLeft -= n;
}

TNativeLoadScope::TNativeLoadScope() : outer_(loadPixelsLeft < 0)
{
    if (outer_) {
        loadPixelsLeft = std::max<int64_t>(NativeLoadPixelBudget, 0);
        loadBuffer = new std::vector<uint8_t>();
    }
}

TNativeLoadScope::~TNativeLoadScope()
{
    if (outer_) {
        loadPixelsLeft = -1;
        delete loadBuffer;
        loadBuffer = nullptr;
    }
}

TPixelKey StoredTransColor(int32_t Value, int Bpp)
{
    if (Value == -1 || (Value < 0 && Bpp < 32))
        return NoPixelValue;
    return TPixelKey(uint32_t(Value));
}

// ---- Pixel blocks -------------------------------------------------------------------------

namespace {

// What a block reader needs to know of the layer's place: the document and the frame being
// read, for block-table entries that copy from earlier frames.
struct TBlockPlace {
    TFrameList* Document = nullptr;
    int FrameIndex = -1;
};

TBlockPlace PlaceOf(const TCustomLayer& Layer)
{
    TBlockPlace p;
    if (auto* stack = dynamic_cast<TFastLayerList*>(Layer.Owner))
        if (stack->Document) {
            p.Document = stack->Document;
            p.FrameIndex = stack->Document->IndexOfLayerList(stack);
        }
    return p;
}

// The version whose fields a layer record has: the header's inside a document; a layer read
// outside one reads every field.
int RecordVersion(const TCustomLayer& Layer, const TFrameListHeader& Header)
{
    auto* stack = dynamic_cast<TFastLayerList*>(Layer.Owner);
    return stack && stack->Document ? Header.Version : FrameListHeaderVersion;
}

// Copies Size bytes of the stream into Buffer, the size checked against what is left.
void ReadBlockBytes(TStream& Stream, TMemoryStream& Buffer, uint32_t Size)
{
    if (int64_t(Size) > Stream.Remaining())
        RaiseFileBroken();
    Buffer.SetSize(Size);
    if (Size)
        Stream.ReadBuffer(Buffer.Memory(), Size);
    Buffer.SetPosition(0);
}

// A block of a stream that is already in memory is read where it lies: its first byte, with
// the stream moved past it; nullptr for other streams, which read it into a buffer.
const uint8_t* BlockInPlace(TStream& Stream, uint32_t Size)
{
    auto* m = dynamic_cast<TMemoryStream*>(&Stream);
    if (!m)
        return nullptr;
    if (int64_t(Size) > Stream.Remaining())
        RaiseFileBroken();
    const uint8_t* p = m->Memory() + m->GetPosition();
    m->Seek(Size, TSeekOrigin::soCurrent);
    return p;
}

void Inflate(TMemoryStream& Buffer, int64_t Limit)
{
    try {
        DecompressStream(Buffer, Limit);
    } catch (const EZDecompressionError&) {
        RaiseFileBroken();
    }
}

// Rows of the payload, top row first, each the bitmap row size of Target.
void CopyRowForm(const uint8_t* Data, int64_t Size, TDIBSurface& Target)
{
    const int64_t row = Target.WidthBytes;
    if (Size != row * Target.Height)
        RaiseFileBroken();
    for (int y = 0; y < Target.Height; ++y)
        std::memcpy(Target.GetScanLine(y), Data + row * y, size_t(row));
}

// A byte-aligned rectangle copy of rows (X and W in pixels of Bits each).
void CopyCell(const TDIB& Source, int SX, int SY, TDIBSurface& Target, int X, int Y, int W, int H, int Bits)
{
    W = std::min(W, Source.Width - SX);
    H = std::min(H, Source.Height - SY);
    if (W <= 0 || H <= 0)
        return;
    const size_t bytes = size_t((int64_t(W) * Bits + 7) / 8);
    const size_t sx = size_t(int64_t(SX) * Bits / 8), dx = size_t(int64_t(X) * Bits / 8);
    for (int r = 0; r < H; ++r)
        std::memcpy(Target.GetScanLine(Y + r) + dx, Source.GetScanLineReadOnly(SY + r) + sx, bytes);
}

// A payload with a block table (see the native format): the cells of Target, stored, copied
// from an earlier cell or copied from a layer of an earlier frame.
void ReadBlockTable(const uint8_t* Data, int64_t Size, const TFrameListHeader& Header, bool IsAlpha,
                    TDIBSurface& Target, const TBlockPlace& Place)
{
    const int bits = IsAlpha ? 8 : Target.BitCount;
    const int64_t bw = Header.BlockWidth, bh = Header.BlockHeight;
    if ((bw * bits) % 8 != 0)
        RaiseFileBroken();
    const int64_t cols = (Target.Width + bw - 1) / bw, rows = (Target.Height + bh - 1) / bh;
    const int64_t cells = cols * rows;
    if (cells > Size / 8)
        RaiseFileBroken();
    std::vector<int32_t> table(size_t(cells) * 2);
    TLEReader r(Data, size_t(Size));
    for (auto& v : table)
        v = r.I32();
    if (Header.Randomized) {
        const std::vector<int32_t> stored = table;
        TMvRandom shuffler(FileCode);
        shuffler.Reset(int(cells));
        for (int64_t i = 0; i < cells; ++i) {
            const int e = shuffler.Next();
            table[size_t(e) * 2] = stored[size_t(i) * 2];
            table[size_t(e) * 2 + 1] = stored[size_t(i) * 2 + 1];
        }
    }
    for (int64_t j = 0; j < cells; ++j) {
        const int x = int((j % cols) * bw), y = int((j / cols) * bh);
        const int w = int(std::min<int64_t>(bw, Target.Width - x)), h = int(std::min<int64_t>(bh, Target.Height - y));
        const int32_t a = table[size_t(j) * 2], b = table[size_t(j) * 2 + 1];
        if (a == -1) {
            const size_t bytes = size_t((int64_t(w) * bits + 7) / 8);
            const size_t dx = size_t(int64_t(x) * bits / 8);
            for (int row = 0; row < h; ++row)
                r.Bytes(Target.GetScanLine(y + row) + dx, bytes);
        } else if (a == -2) {
            if (b < 0 || b >= j)
                RaiseFileBroken();
            CopyCell(Target, int((b % cols) * bw), int((b / cols) * bh), Target, x, y, w, h, bits);
        } else {
            // A frame read earlier, one of its real layers, of this image's size and depth.
            if (a < 0 || !Place.Document || a >= Place.FrameIndex)
                RaiseFileBroken();
            const TFrame* frame = Place.Document->PeekFrame(a);
            const auto* layer = frame ? dynamic_cast<const TFastLayer*>(frame->Layers->GetRealLayer(b)) : nullptr;
            const TDIBSurface* s = layer ? layer->Surface.get() : nullptr;
            if (s && IsAlpha)
                s = s->GetAlphaPlane();
            if (!s || s->Width != Target.Width || s->Height != Target.Height || s->BitCount != Target.BitCount)
                RaiseFileBroken();
            CopyCell(*s, x, y, Target, x, y, w, h, bits);
        }
    }
}

void ReadJpeg(const uint8_t* Data, int64_t Size, TDIBSurface& Target);

// Inflates one zlib stream of rows in row form into Target's rows: the stream must hold
// exactly the image's rows and end there. It inflates a band of rows at a time into a small
// buffer that stays in the cache while its rows are copied out (the image's rows run bottom
// up, the stream's top down), and keeps the bands large enough for zlib's fast path.
void InflateRowForm(const uint8_t* Data, int64_t Size, TDIBSurface& Target)
{
    constexpr int64_t BandBytes = 256 * 1024;
    const int64_t row = Target.WidthBytes;
    const int64_t bandRows = std::max<int64_t>(1, BandBytes / std::max<int64_t>(row, 1));
    const size_t need = size_t(std::min<int64_t>(bandRows, Target.Height) * row) + 1;
    std::vector<uint8_t> own;
    std::vector<uint8_t>& buffer = loadBuffer ? *loadBuffer : own;
    if (buffer.size() < need)
        buffer.resize(need);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw EOutOfMemory("Decompression error: cannot start the decompressor");
    z.next_in = const_cast<Bytef*>(Data);
    z.avail_in = uInt(Size);
    int rc = Z_OK;
    bool exact = true;
    for (int y = 0; y < Target.Height && exact;) {
        const int n = int(std::min<int64_t>(bandRows, Target.Height - y));
        z.next_out = buffer.data();
        z.avail_out = uInt(n * row);
        while (z.avail_out > 0 && rc == Z_OK)
            rc = inflate(&z, Z_NO_FLUSH);
        exact = z.avail_out == 0;
        for (int r = 0; exact && r < n; ++r)
            std::memcpy(Target.GetScanLine(y + r), buffer.data() + row * r, size_t(row));
        y += n;
    }
    if (exact && rc == Z_OK) {
        // One byte more than the rows, to see whether anything follows them.
        z.next_out = buffer.data();
        z.avail_out = 1;
        rc = inflate(&z, Z_FINISH);
        exact = z.avail_out == 1;
    }
    exact = exact && rc == Z_STREAM_END;
    inflateEnd(&z);
    if (!exact)
        RaiseFileBroken();
}

}  // namespace

void TFastLayer::ReadRawRows(TStream& Stream, TDIBSurface& Target, uint32_t Size)
{
    if (const uint8_t* p = BlockInPlace(Stream, Size)) {
        InflateRowForm(p, Size, Target);
        return;
    }
    TMemoryStream m;
    ReadBlockBytes(Stream, m, Size);
    InflateRowForm(m.Memory(), m.Size(), Target);
}

void TFastLayer::ReadPixelBlock(TStream& Stream, const TFrameListHeader& Header, bool IsAlpha, TDIBSurface& Target,
                                uint32_t Size)
{
    if (RecordVersion(*this, Header) <= 102) {
        ReadRawRows(Stream, Target, Size);
        return;
    }
    if (Header.CompType > 2)
        throw ENativeFileError("Unknown file-format");
    const bool table = Header.BlockWidth > 0 && Header.BlockHeight > 0 && Header.CompType != 2;
    const int bits = IsAlpha ? 8 : Target.BitCount;
    if (!table && !Header.Randomized && (Header.CompType == 0 || (Header.CompType == 2 && IsAlpha))) {
        ReadRawRows(Stream, Target, Size);
        return;
    }
    TMemoryStream m;
    ReadBlockBytes(Stream, m, Size);
    if (Header.CompType == 0 || (Header.CompType == 2 && IsAlpha)) {
        // The most a payload can hold: every cell stored, with its table entry.
        int64_t limit = Target.WidthBytes * Target.Height;
        if (table) {
            const int64_t cols = (Target.Width + int64_t(Header.BlockWidth) - 1) / Header.BlockWidth;
            const int64_t rows = (Target.Height + int64_t(Header.BlockHeight) - 1) / Header.BlockHeight;
            limit = cols * rows * 8 + ((int64_t(Target.Width) * bits + 7) / 8 + cols) * Target.Height;
        }
        Inflate(m, limit);
    }
    if (Header.CompType == 2 && !IsAlpha) {
        ReadJpeg(m.Memory(), m.Size(), Target);
        return;
    }
    if (table) {
        ReadBlockTable(m.Memory(), m.Size(), Header, IsAlpha, Target, PlaceOf(*this));
        return;
    }
    if (Header.Randomized)
        throw ENativeFileError("Unknown file-format");
    CopyRowForm(m.Memory(), m.Size(), Target);
}

void TFastLayer::WritePixelBlock(TStream& Stream, const TDIBSurface* Source) const
{
    if (!Source || Source->GetEmpty()) {
        WriteU32(Stream, 0);
        return;
    }
    const int64_t row = Source->WidthBytes;
    const size_t used = size_t((int64_t(Source->Width) * Source->BitCount + 7) / 8);
    TMemoryStream m;
    m.SetSize(row * Source->Height);
    uint8_t* p = m.Memory();
    for (int y = 0; y < Source->Height; ++y, p += row) {
        std::memcpy(p, Source->GetScanLineReadOnly(y), used);
        std::memset(p + used, 0, size_t(row) - used);
    }
    CompressStream(m);
    WriteU32(Stream, uint32_t(m.Size()));
    Stream.WriteBuffer(m.Memory(), m.Size());
}

// ---- Layer records ------------------------------------------------------------------------

namespace {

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
    ChargeNativePixels(stack.GetWidth(), stack.GetHeight());
    s.FreeAlphaPlane();
    s.SetSize(stack.GetWidth(), stack.GetHeight(), stack.GetBpp());
    Layer.ReadPixelBlock(Stream, Header, false, s, ReadU32(Stream));
    if (WithAlpha) {
        const uint32_t n = ReadU32(Stream);
        if (n > 0) {
            ChargeNativePixels(s.Width, s.Height);
            s.CreateAlphaPlane();
            Layer.ReadPixelBlock(Stream, Header, true, *s.GetAlphaPlane(), n);
        }
    }
    s.ColorTable = stack.Base->Surface->ColorTable;
    s.ApplyColorTable();
}

// Redraws a palette layer's pixels, taken as indexes into Palette, into the stack's palette.
void MapLayerPalette(TFastLayer& Layer, const TColorTable& Palette)
{
    TDIBSurface& s = *Layer.Surface;
    if (s.BitCount > 8)
        return;
    TDIBSurface t;
    t.SetAllowSwap(false);
    t.AssignDIB(s);
    t.ColorTable = Palette;
    t.ApplyColorTable();
    s.DrawConverted(0, 0, t, NoPixelValue);
}

}  // namespace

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
    WritePixelBlock(Stream, Surface.get());
    WritePixelBlock(Stream, Surface->GetAlphaPlane());
}

void TFastLayer::LoadFromStream(TStream& Stream, const TFrameListHeader& Header)
{
    const int version = RecordVersion(*this, Header);
    const int bpp = OwnerStack(*this).GetBpp();
    Left = ReadI32(Stream);
    Top = ReadI32(Stream);
    Visible = ReadU8(Stream) != 0;
    TransColor = StoredTransColor(ReadI32(Stream), bpp);
    Alpha = std::clamp(ReadI32(Stream), 0, 255);
    AlphaOn = version >= 101 ? ReadU8(Stream) != 0 : false;
    Name = ReadName(Stream);
    if (version >= 107)
        SetLock(ReadU8(Stream));
    ReadLayerPixels(*this, Stream, Header, version >= 100);
}

void TFastLayer::LoadFromStreamWithPalette(TStream& Stream, const TFrameListHeader& Header,
                                           const TColorTable& Palette)
{
    LoadFromStream(Stream, Header);
    MapLayerPalette(*this, Palette);
}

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
    Left = Element.GetAttributeInt("Left", 0);
    Top = Element.GetAttributeInt("Top", 0);
    Visible = Element.GetAttributeBool("Visible", true);
    TransColor = StoredTransColor(Element.GetAttributeInt("TransColor", -1), bpp);
    Alpha = std::clamp(Element.GetAttributeInt("Alpha", 255), 0, 255);
    AlphaOn = Element.GetAttributeBool("AlphaOn", false);
    Name = Element.GetAttribute("Name", "");
    SetLock(Element.GetAttributeInt("Lock", 0));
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
    CheckAgainstFirstFrame(Stack, Width, Height, Bpp);
    Stack.Clear();
    TDIBSurface& b = *Stack.Base->Surface;
    if (b.Width != Width || b.Height != Height || GetDIBColorDepth(b) != Bpp) {
        ChargeNativePixels(Width, Height);
        b.SetSize(Width, Height, Bpp);
    }
    if (Stack.Selection->Surface->Width != Width || Stack.Selection->Surface->Height != Height)
        Stack.Selection->SetSize(Width, Height, 1);
}

void SetBasePalette(TFastLayerList& Stack, const TColorTable& Table)
{
    TDIBSurface& b = *Stack.Base->Surface;
    b.ColorTable = Table;
    b.ApplyColorTable();
}

TColorTable ReadPalette(TStream& Stream, int Bpp)
{
    TColorTable t{};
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

// Reads Count layer records on top of the stack's layers; WithPalette maps their pixels from
// Palette into the stack's.
void ReadLayerRecords(TFastLayerList& Stack, TStream& Stream, const TFrameListHeader& Header, int64_t Count,
                      const TColorTable* Palette)
{
    if (Count * MinLayerRecordBytes > Stream.Remaining())
        RaiseFileBroken();
    for (int64_t i = 0; i < Count; ++i) {
        auto layer = std::make_unique<TFastLayer>(&Stack);
        TFastLayer& l = *layer;
        const int index = Stack.AppendLayer(std::move(layer));
        try {
            if (Palette)
                l.LoadFromStreamWithPalette(Stream, Header, *Palette);
            else
                l.LoadFromStream(Stream, Header);
        } catch (...) {
            Stack.DeleteLayer(index);  // a partly read layer holds no sound pixels
            throw;
        }
    }
}

std::string PaletteText(const TDIB& Base, int Bpp)
{
    static const char digits[] = "0123456789ABCDEF";
    const int n = 1 << Bpp;
    std::string s;
    s.reserve(size_t(n) * 6);
    for (int i = 0; i < n; ++i) {
        const TRGBQuad& q = Base.ColorTable[size_t(i)];
        const uint32_t v = uint32_t(q.rgbRed) | (uint32_t(q.rgbGreen) << 8) | (uint32_t(q.rgbBlue) << 16);
        for (int d = 5; d >= 0; --d)
            s += digits[(v >> (4 * d)) & 15];
    }
    return s;
}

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
    if (Text.size() < n * 6)
        RaiseFileBroken();
    TColorTable t = Start;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        for (size_t d = 0; d < 6; ++d)
            v = (v << 4) | uint32_t(HexDigit(Text[i * 6 + d]));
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
    CheckNativeShape(w, h, bpp);
    const TColorTable table = bpp <= 8 ? ReadPalette(Stream, bpp) : Base->Surface->ColorTable;
    PrepareCanvas(*this, w, h, bpp);
    SetBasePalette(*this, table);
    ReadLayerRecords(*this, Stream, Header, count, nullptr);
    SyncLayerPalettes();
    UpdateComposite();
}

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
        table = ParsePaletteText(rgb ? rgb->Text : std::string(), table, bpp);
    }
    // "Count" consecutive "Layer" children from the first one.
    int first = -1;
    for (int i = 0; i < Element.GetChildCount() && first < 0; ++i)
        if (Element.GetChild(i)->NameIs("Layer"))
            first = i;
    if (count < 0 || (count > 0 && (first < 0 || int64_t(first) + count > Element.GetChildCount())))
        RaiseFileBroken();
    for (int i = 0; i < count; ++i)
        if (!Element.GetChild(first + i)->NameIs("Layer"))
            RaiseFileBroken();
    PrepareCanvas(*this, w, h, bpp);
    SetBasePalette(*this, table);
    for (int i = 0; i < count; ++i) {
        auto layer = std::make_unique<TFastLayer>(this);
        TFastLayer& l = *layer;
        const int index = AppendLayer(std::move(layer));
        try {
            l.LoadFromXml(*Element.GetChild(first + i), DataStream, Header);
        } catch (...) {
            DeleteLayer(index);  // a partly read layer holds no sound pixels
            throw;
        }
    }
    SyncLayerPalettes();
    UpdateComposite();
}

// ---- JPEG blocks ----------------------------------------------------------------------------

namespace {

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr Info)
{
    auto* e = reinterpret_cast<TJpegError*>(Info->err);
    (*Info->err->format_message)(Info, e->Message);
    std::longjmp(e->Jump, 1);
}

void JpegNoOutput(j_common_ptr) {}

// Decodes into Target (already sized): a colour JPEG into a 24-bit image, a grey one into an
// 8-bit image as indexes; false with Message for damaged data or another size or depth. No
// object with a destructor lives in this frame, as the decoder leaves it by a long jump.
bool DecodeJpeg(const uint8_t* Data, unsigned long Size, TDIBSurface& Target, TJpegError& Error)
{
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&Error.Manager);
    Error.Manager.error_exit = JpegErrorExit;
    Error.Manager.output_message = JpegNoOutput;
    Error.Message[0] = 0;
    if (setjmp(Error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, Data, Size);
    jpeg_read_header(&info, TRUE);
    const bool grey = info.num_components == 1;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    if (int64_t(info.image_width) != Target.Width || int64_t(info.image_height) != Target.Height ||
        Target.BitCount != (grey ? 8 : 24)) {
        std::snprintf(Error.Message, sizeof Error.Message, "A JPEG block of another size or depth");
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * JDIMENSION(info.output_components), 1);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        uint8_t* d = Target.GetScanLine(y);
        const uint8_t* s = row[0];
        if (grey)
            std::memcpy(d, s, info.output_width);
        else
            for (JDIMENSION x = 0; x < info.output_width; ++x, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

void ReadJpeg(const uint8_t* Data, int64_t Size, TDIBSurface& Target)
{
    TJpegError error{};
    if (!DecodeJpeg(Data, static_cast<unsigned long>(Size), Target, error))
        throw ENativeFileError(Format("%s (%s)", NativeMessage("FileBroken").c_str(), error.Message));
}

}  // namespace

}  // namespace kv
