// TDIBSurface: life, size, pixel values and colours, copying and the alpha plane.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"

namespace kv {

namespace {

// Depths 15 and 16 are both stored as 16 bits, so the channel format is what tells them apart. All
// other depths, palettes included, get the 888 format.
TChannelFormat ChannelFormatForDepth(int Depth)
{
    if (Depth == 15)
        return ChannelFormat555();
    if (Depth == 16)
        return ChannelFormat565();
    return ChannelFormat888();
}

// Turns 15 into 16 and passes other depths unchanged, so a caller has to set the channel format as
// well or the difference between 15 and 16 is lost.
int StoredBitCount(int Depth) { return Depth == 15 ? 16 : Depth; }

// The pixels of a bitmap, held by a reference of their own so that they stay valid
// while the surface that reads them is resized or reassigned (the source may be the
// surface itself or its alpha plane). RLE data is expanded first so that every row is
// addressable. Nothing is unshared.
class TKeptSource {
public:
    // An empty source leaves Top null and the sizes 0. CopyRows and WriteRows32 test Top for this;
    // Row does not, so other users must rule out an empty source or loop over no rows.
    explicit TKeptSource(const TDIB& Source)
    {
        if (Source.GetEmpty())
            return;
        Keep.Assign(&Source);
        Keep.Expand();
        // Read after Expand, so that pointer, step and layout describe the expanded pixels. The
        // pointer depends on the store that Keep holds and must not outlive this object.
        Top = Keep.GetTopLineReadOnly();
        Step = Keep.RowStep;
        Width = Keep.Width;
        Height = Keep.Height;
        WidthBytes = Keep.WidthBytes;
        BitCount = Keep.BitCount;
        Format = Keep.ImageChannelFormat;
    }
    // Y is not checked against Height. Step is signed and 64 bits wide, so the product is worked
    // out in 64 bits and rows may run backwards in memory from Top.
    const uint8_t* Row(int Y) const { return Top + Y * Step; }
    const TDIBSharedImage* Store() const { return Keep.GetImage(); }

    TDIB Keep;
    const uint8_t* Top = nullptr;
    int64_t Step = 0;
    int Width = 0;
    int Height = 0;
    int64_t WidthBytes = 0;
    int BitCount = 0;
    TChannelFormat Format;
};

// Copies the overlapping rows of Source into Dest byte for byte (same stored layout)
// through Dest's writable rows, so a store Dest shares (with Source too) becomes its own.
void CopyRows(TDIB& Dest, const TKeptSource& Source)
{
    if (Dest.GetEmpty() || Source.Top == nullptr)
        return;
    const int rows = std::min(Dest.Height, Source.Height);
    // The smaller row size bounds the copy on both sides and counts whole stored rows, padding
    // included. Bit count and channel format are not compared here: the caller makes them agree
    // first.
    const size_t bytes = static_cast<size_t>(std::min(Dest.WidthBytes, Source.WidthBytes));
    uint8_t* top = Dest.GetTopLine();
    for (int y = 0; y < rows; ++y)
        std::memcpy(top + y * Dest.RowStep, Source.Row(y), bytes);
}

// Fills Dest, already 32 bits and of the source's size, with the source's colours and
// a fourth byte from Alpha (8 bits, same size), or 255 without one.
void WriteRows32(TDIB& Dest, const TKeptSource& Color, const TColorTable& Table, const TKeptSource* Alpha)
{
    if (Dest.GetEmpty() || Color.Top == nullptr)
        return;
    if (!IsPixelBitCount(Color.BitCount))
        throw EInvalidGraphicOperation(Format("unsupported bit count (%d)", Color.BitCount));
    uint32_t lut[256];
    // Table comes from the caller, who copied it before resizing Dest: when a surface converts
    // itself, its own ColorTable may have changed by now.
    ColorTableValues(Table, lut);
    const TRowFormat from = MakeRowFormat(Color.BitCount, Color.Format, lut);
    // The buffer has Color.Width entries while the loops below run to Dest.Width and Dest.Height,
    // so Dest must not be larger than the source.
    std::vector<uint32_t> line(static_cast<size_t>(Color.Width));
    uint8_t* top = Dest.GetTopLine();
    for (int y = 0; y < Dest.Height; ++y) {
        DecodeRowAt(Color.Row(y), Dest.Width, from, line.data());
        uint8_t* d = top + y * Dest.RowStep;
        const uint8_t* a = Alpha ? Alpha->Row(y) : nullptr;
        for (int x = 0; x < Dest.Width; ++x) {
            // The decoded colour is 0x00RRGGBB, which leaves the top byte free for alpha. Colour
            // 0x00FF8000 with alpha 64 becomes 0x40FF8000 and is stored as the bytes 00 80 FF 40.
            const uint32_t v = line[x] | (uint32_t(a ? a[x] : 255) << 24);
            d[4 * x] = uint8_t(v);
            d[4 * x + 1] = uint8_t(v >> 8);
            d[4 * x + 2] = uint8_t(v >> 16);
            d[4 * x + 3] = uint8_t(v >> 24);
        }
    }
}

void RequireAlphaSource(const TDIB& Bitmap, int Width, int Height)
{
    // When no pixels are wanted, an empty bitmap passes whatever its bit count; otherwise depth
    // and both sizes must match exactly.
    if ((Width <= 0 || Height <= 0) && Bitmap.GetEmpty())
        return;
    if (Bitmap.BitCount != 8 || Bitmap.Width != Width || Bitmap.Height != Height)
        throw EInvalidGraphicOperation(Format("alpha source must be 8 bits and %d x %d pixels", Width, Height));
}

// Per-row comparison of stored pixels with a key; 0 where equal, 255 elsewhere.
template <int Bits>
void KeyRow(const uint8_t* Src, int Width, uint32_t Key, uint8_t* Out)
{
    // Stored values are compared, not colours: in a palette image two entries of the same colour
    // remain different keys.
    for (int x = 0; x < Width; ++x)
        Out[x] = TPixelTraits<Bits>::Get(Src, x) == Key ? 0 : 255;
}

}  // namespace

// ---- Life and size ---------------------------------------------------------------------

TDIBSurface::TDIBSurface() { UseMemoryImage(); }

TDIBSurface::~TDIBSurface() { AlphaPlane.reset(); }

void TDIBSurface::Clear()
{
    TDIB::Clear();
    AlphaPlane.reset();
}

void TDIBSurface::SetSize(int AWidth, int AHeight, int Depth)
{
    const TChannelFormat old = ChannelFormat;
    // Set before the base call, which receives 16 for both 15 and 16 and cannot tell them apart by
    // the count. If that call throws, the old format is put back.
    ChannelFormat = ChannelFormatForDepth(Depth);
    try {
        TDIB::SetSize(AWidth, AHeight, StoredBitCount(Depth));
    } catch (...) {
        ChannelFormat = old;
        throw;
    }
    if (AlphaPlane) {
        // The plane follows the image's size; a plane that cannot follow is dropped
        // rather than left at a size that no longer matches.
        try {
            // A plane that already fits is left alone, so its values survive a change of depth
            // alone.
            if (AlphaPlane->Width != Width || AlphaPlane->Height != Height || AlphaPlane->BitCount != 8)
                AlphaPlane->SetSize(Width, Height, 8);
        } catch (...) {
            // The image already has its new size at this point; the plane is lost and the caller
            // still gets the exception.
            AlphaPlane.reset();
            throw;
        }
    }
}

int TDIBSurface::GetColorDepth() const { return GetDIBColorDepth(*this); }

void SetBitmapSize(TDIB& Bitmap, int Width, int Height, int Depth)
{
    if (auto* surface = dynamic_cast<TDIBSurface*>(&Bitmap)) {
        // A surface is given Depth itself, not the stored count: 15 turned into 16 here would make
        // its SetSize choose 565 instead of 555.
        surface->SetSize(Width, Height, Depth);
        return;
    }
    const TChannelFormat old = Bitmap.ChannelFormat;
    Bitmap.ChannelFormat = ChannelFormatForDepth(Depth);
    try {
        Bitmap.SetSize(Width, Height, StoredBitCount(Depth));
    } catch (...) {
        Bitmap.ChannelFormat = old;
        throw;
    }
}

// Makes a W x H surface with the depth and colour table of Like, but without its pixels or alpha
// plane. The caller owns the result.
std::unique_ptr<TDIBSurface> TemporaryLike(const TDIB& Like, int W, int H)
{
    auto t = std::make_unique<TDIBSurface>();
    // Comes before SetSize, so that the setting already holds when the store is made.
    t->SetAllowSwap(false);
    t->SetSize(W, H, GetDIBColorDepth(Like));
    // Follows SetSize, which may bring a colour table of its own.
    t->ColorTable = Like.ColorTable;
    t->ApplyColorTable();
    return t;
}

// ---- Pixel values and colours ----------------------------------------------------------

void DIBPixelToRGB(const TDIB& Bitmap, uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B, bool FillLowBits)
{
    const int depth = GetDIBColorDepth(Bitmap);
    if (Bitmap.BitCount <= 8 && IsPixelBitCount(Bitmap.BitCount)) {
        // The mask keeps the index within the entries the bit count can address: at 4 bits a Pixel
        // of 0x23 reads entry 3.
        const TRGBQuad& q = Bitmap.ColorTable[Pixel & ((1u << Bitmap.BitCount) - 1)];
        R = q.rgbRed;
        G = q.rgbGreen;
        B = q.rgbBlue;
    } else if (Bitmap.BitCount == 16) {
        // FillLowBits has an effect in this branch alone. The depth, not the bit count, separates
        // the two 16-bit layouts.
        Unpack16(Pixel, depth == 16, FillLowBits, R, G, B);
    } else if (Bitmap.BitCount == 24 || Bitmap.BitCount == 32) {
        R = uint8_t(Pixel >> 16);
        G = uint8_t(Pixel >> 8);
        B = uint8_t(Pixel);
    } else {
        R = G = B = 0;
    }
}

uint32_t DIBRGBToPixel(const TDIB& Bitmap, uint8_t R, uint8_t G, uint8_t B)
{
    // All 1 << BitCount entries take part, whether the image uses them or not, and ties go to the
    // lowest index. Each call locks the shared cache of nearest tables and looks the table up
    // there, so NearestIndexRow, which does this once a row, suits whole rows better.
    if (Bitmap.BitCount <= 8 && IsPixelBitCount(Bitmap.BitCount))
        return uint32_t(GetNearestPaletteIndex(Bitmap.ColorTable.data(), 1 << Bitmap.BitCount, R, G, B));
    if (Bitmap.BitCount == 16)
        return Pack16(GetDIBColorDepth(Bitmap) == 16, R, G, B);
    // The fourth byte of a 32-bit pixel comes out as 0; a caller that wants it opaque has to set
    // it, for example with SetOpaqueAlphaByte.
    if (Bitmap.BitCount == 24 || Bitmap.BitCount == 32)
        return (uint32_t(R) << 16) | (uint32_t(G) << 8) | B;
    return 0;
}

void TDIBSurface::PixelToRGB(uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B, bool FillLowBits) const
{
    DIBPixelToRGB(*this, Pixel, R, G, B, FillLowBits);
}

uint32_t TDIBSurface::RGBToPixel(uint8_t R, uint8_t G, uint8_t B) const { return DIBRGBToPixel(*this, R, G, B); }

uint32_t TDIBSurface::ColorToPixel(TColor Color) const
{
    // The low byte of Color is red, the reverse of a 24-bit pixel: 0x00102030 gives R 0x30, G 0x20
    // and B 0x10. The top byte is ignored.
    const uint32_t c = uint32_t(Color);
    return RGBToPixel(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
}

void TDIBSurface::GetPixelChannels(uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B) const
{
    int ir, ig, ib;
    GetPixelChannelsInt(Pixel, ir, ig, ib);
    R = uint8_t(ir);
    G = uint8_t(ig);
    B = uint8_t(ib);
}

void TDIBSurface::GetPixelChannelsInt(uint32_t Pixel, int& R, int& G, int& B) const
{
    if (!IsPixelBitCount(BitCount)) {
        R = G = B = 0;
    } else if (BitCount <= 8) {
        const TRGBQuad& q = ColorTable[Pixel & ((1u << BitCount) - 1)];
        R = q.rgbRed;
        G = q.rgbGreen;
        B = q.rgbBlue;
    } else {
        // Split by depth, not by BitCount, because 15 and 16 have different fields within the same
        // 16 stored bits.
        SplitFields(GetColorDepth(), Pixel, R, G, B);
    }
}

uint32_t TDIBSurface::PixelFromChannels(int R, int G, int B) const
{
    if (!IsPixelBitCount(BitCount))
        return 0;
    // The channels are cut to 8 bits for the palette search, so they must lie in 0 to 255: 256
    // would be looked up as 0.
    if (BitCount <= 8)
        return uint32_t(GetNearestPaletteIndex(ColorTable.data(), 1 << BitCount, uint8_t(R), uint8_t(G), uint8_t(B)));
    return JoinFields(GetColorDepth(), R, G, B);
}

uint32_t PixelToRGBValue(const TDIBSurface& Surface, uint32_t Pixel)
{
    uint8_t r, g, b;
    Surface.PixelToRGB(Pixel, r, g, b, true);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// ---- Copying ---------------------------------------------------------------------------

void TDIBSurface::AssignDIB(const TDIB& Bitmap)
{
    if (&Bitmap == this)
        return;
    // Everything is read from the source before this surface changes: the source may
    // be this surface's own alpha plane.
    const int w = Bitmap.Width, h = Bitmap.Height, depth = GetDIBColorDepth(Bitmap);
    const TColorTable table = Bitmap.ColorTable;
    const auto* sourceSurface = dynamic_cast<const TDIBSurface*>(&Bitmap);
    if (Bitmap.GetEmpty()) {
        Clear();
        return;
    }
    TKeptSource rows(Bitmap);
    std::optional<TKeptSource> alpha;
    if (sourceSurface && sourceSurface->AlphaPlane)
        alpha.emplace(*sourceSurface->AlphaPlane);

    // Depths are compared, not bit counts: a 555 image that takes over a 565 one of the same size
    // has 16 bits on both sides, yet needs SetSize, or the bytes copied below would be read with
    // the wrong channels.
    if (w != Width || h != Height || depth != GetColorDepth())
        SetSize(w, h, depth);
    ColorTable = table;
    ApplyColorTable();
    CopyRows(*this, rows);
    if (alpha) {
        // Made once the image has its final size, because CreateAlphaPlane takes Width and Height
        // from it.
        CreateAlphaPlane();
        CopyRows(*AlphaPlane, *alpha);
    } else {
        // If Bitmap is this surface's own plane it is destroyed here, so Bitmap must not be used
        // from this point on.
        FreeAlphaPlane();
    }
}

void TDIBSurface::AssignSurface(const TDIBSurface& Source)
{
    if (&Source == this)
        return;
    const int w = Source.Width, h = Source.Height, depth = Source.GetColorDepth();
    const TColorTable table = Source.ColorTable;
    const TChannelFormat sourceFormat = Source.ChannelFormat;
    if (Source.GetEmpty()) {
        Clear();
        return;
    }
    TKeptSource rows(Source);
    std::optional<TKeptSource> alpha;
    if (Source.AlphaPlane)
        alpha.emplace(*Source.AlphaPlane);

    ChannelFormat = sourceFormat;
    // Called even when size and depth already agree, where AssignDIB would skip it. It also
    // resizes an existing plane, which is why the source's plane was kept beforehand.
    SetSize(w, h, depth);
    ColorTable = table;
    ApplyColorTable();
    CopyRows(*this, rows);
    if (alpha) {
        CreateAlphaPlane();
        CopyRows(*AlphaPlane, *alpha);
    } else {
        FreeAlphaPlane();
    }
}

void TDIBSurface::AssignFromDIB(const TDIB& Bitmap, int Mode)
{
    const int w = Bitmap.Width, h = Bitmap.Height, sourceDepth = GetDIBColorDepth(Bitmap);
    const TColorTable table = Bitmap.ColorTable;
    if (Bitmap.GetEmpty()) {
        Clear();
        return;
    }
    TKeptSource rows(Bitmap);
    // Bitmap may be this very plane, so its rows, sizes and table were taken first; from here on
    // those copies are used and not Bitmap.
    FreeAlphaPlane();

    // Mode matters for 32-bit sources alone: Mode 1 keeps 32 bits, other values give 24. A 16-bit
    // source stays at its depth in every mode.
    const int depth = (sourceDepth == 32 && Mode != 1) ? 24 : sourceDepth;
    if (w != Width || h != Height || depth != GetColorDepth())
        SetSize(w, h, depth);
    ColorTable = table;
    ApplyColorTable();
    if (depth == sourceDepth) {
        CopyRows(*this, rows);
        return;
    }
    // 32 to 24 bits: the colour bytes stay, the fourth byte goes (to the plane in Mode 2).
    uint8_t* top = GetTopLine();
    for (int y = 0; y < Height; ++y) {
        const uint8_t* s = rows.Row(y);
        uint8_t* d = top + y * RowStep;
        for (int x = 0; x < Width; ++x) {
            // The source advances 4 bytes a pixel and the target 3: for x = 2, bytes 8 to 10 go to
            // bytes 6 to 8.
            d[3 * x] = s[4 * x];
            d[3 * x + 1] = s[4 * x + 1];
            d[3 * x + 2] = s[4 * x + 2];
        }
    }
    if (Mode == 2) {
        CreateAlphaPlane();
        uint8_t* a = AlphaPlane->GetTopLine();
        for (int y = 0; y < Height; ++y) {
            const uint8_t* s = rows.Row(y);
            uint8_t* d = a + y * AlphaPlane->RowStep;
            for (int x = 0; x < Width; ++x)
                d[x] = s[4 * x + 3];
        }
    }
}

// ---- Alpha plane -----------------------------------------------------------------------

void TDIBSurface::CreateAlphaPlane()
{
    // A plane that already fits is kept with its values, so calling this again does no harm to
    // them. A new or resized plane is not filled here; that is left to the caller.
    if (!AlphaPlane)
        AlphaPlane = std::make_unique<TDIBSurface>();
    if (AlphaPlane->Width != Width || AlphaPlane->Height != Height || AlphaPlane->BitCount != 8) {
        try {
            AlphaPlane->SetSize(Width, Height, 8);
        } catch (...) {
            AlphaPlane.reset();
            throw;
        }
    }
}

void TDIBSurface::FreeAlphaPlane() { AlphaPlane.reset(); }

void TDIBSurface::LoadAlphaPlane(const TDIB& Bitmap)
{
    // Checked before anything changes, so a source that does not match leaves the present plane as
    // it was.
    RequireAlphaSource(Bitmap, Width, Height);
    TKeptSource rows(Bitmap);
    CreateAlphaPlane();
    CopyRows(*AlphaPlane, rows);
}

// R is given in the bitmap's coordinates, and its top left corner lands on the plane's pixel (0,
// 0). Plane pixels outside the copied part keep their values, and without a plane nothing happens.
void TDIBSurface::LoadAlphaPlaneRect(const TDIB& Bitmap, const TRect& R)
{
    if (!AlphaPlane)
        return;
    if (Bitmap.BitCount != 8)
        throw EInvalidGraphicOperation("alpha source must be 8 bits");
    // Only the part of the rectangle that lies inside both the bitmap and the plane.
    const TRect inside = IntersectRect(R, TRect{0, 0, Bitmap.Width, Bitmap.Height});
    if (inside.IsEmpty())
        return;
    // The plane's area is moved to R's corner so that both limits are in bitmap coordinates. With
    // a 100 x 100 bitmap, a 20 x 20 plane and R = (-5, 10, 30, 40), inside is (0, 10, 30, 40) and
    // target (0, 10, 15, 30): columns 0 to 14 go to plane columns 5 to 19, rows 10 to 29 to rows 0
    // to 19.
    const TRect target = IntersectRect(inside, TRect{R.Left, R.Top, R.Left + AlphaPlane->Width, R.Top + AlphaPlane->Height});
    if (target.IsEmpty())
        return;
    TKeptSource rows(Bitmap);
    uint8_t* top = AlphaPlane->GetTopLine();
    for (int y = target.Top; y < target.Bottom; ++y)
        std::memcpy(top + int64_t(y - R.Top) * AlphaPlane->RowStep + (target.Left - R.Left), rows.Row(y) + target.Left,
                    size_t(target.Width()));
}

void TDIBSurface::CopyAlphaPlaneTo(TDIB& Bitmap) const
{
    // The plane already holds its own values, so there is nothing to copy.
    if (&Bitmap == AlphaPlane.get())
        return;
    if (Bitmap.BitCount != 8 || Bitmap.Width != Width || Bitmap.Height != Height)
        SetBitmapSize(Bitmap, Width, Height, 8);
    if (Bitmap.GetEmpty())
        return;
    if (AlphaPlane) {
        CopyRows(Bitmap, TKeptSource(*AlphaPlane));
        return;
    }
    // A surface without a plane counts as opaque, so the target is filled with 255.
    uint8_t* top = Bitmap.GetTopLine();
    for (int y = 0; y < Bitmap.Height; ++y)
        std::memset(top + y * Bitmap.RowStep, 255, size_t(Bitmap.Width));
}

void TDIBSurface::ClearAlphaPlane()
{
    // The store is filled as one block, so the direction of the rows does not matter; padding
    // bytes are set too.
    if (AlphaPlane && !AlphaPlane->GetEmpty())
        std::memset(AlphaPlane->GetBits(), 0, size_t(AlphaPlane->Size));
}

void TDIBSurface::FillAlphaPlane()
{
    if (AlphaPlane && !AlphaPlane->GetEmpty())
        std::memset(AlphaPlane->GetBits(), 255, size_t(AlphaPlane->Size));
}

void TDIBSurface::FillAlphaRect(const TRect& R, uint8_t Value)
{
    if (!AlphaPlane || AlphaPlane->GetEmpty())
        return;
    // Clipping keeps the writes inside the plane for a rectangle that reaches over its edges: on a
    // plane 20 wide, columns -5 to 8 become 0 to 8.
    const TRect c = IntersectRect(R, TRect{0, 0, AlphaPlane->Width, AlphaPlane->Height});
    if (c.IsEmpty())
        return;
    uint8_t* top = AlphaPlane->GetTopLine();
    for (int y = c.Top; y < c.Bottom; ++y)
        std::memset(top + y * AlphaPlane->RowStep + c.Left, Value, size_t(c.Width()));
}

// Inverts the stored bytes and leaves the colour table alone, so in a palette image the indexes
// change; InvertColors does the opposite at 8 bits.
void TDIBSurface::Invert8Bit()
{
    if (BitCount != 8 || GetEmpty())
        return;
    uint8_t* top = GetTopLine();
    for (int y = 0; y < Height; ++y) {
        uint8_t* d = top + y * RowStep;
        for (int x = 0; x < Width; ++x)
            d[x] = uint8_t(255 - d[x]);
    }
}

void TDIBSurface::Invert1Bit()
{
    if (BitCount != 1 || GetEmpty())
        return;
    uint8_t* top = GetTopLine();
    for (int y = 0; y < Height; ++y) {
        uint8_t* d = top + y * RowStep;
        // Eight pixels are flipped with each byte. The loop covers the whole stored row, so unused
        // bits after the last pixel flip as well.
        for (int64_t x = 0; x < WidthBytes; ++x)
            d[x] = uint8_t(~d[x]);
    }
}

void TDIBSurface::SetOpaqueAlphaByte()
{
    if (BitCount != 32 || GetEmpty())
        return;
    uint8_t* top = GetTopLine();
    for (int y = 0; y < Height; ++y) {
        uint8_t* d = top + y * RowStep;
        for (int x = 0; x < Width; ++x)
            d[4 * x + 3] = 255;
    }
}

void TDIBSurface::MergeAlphaTo32()
{
    // The plane is read through its own reference, so the surface can convert in place;
    // without a plane every pixel becomes opaque.
    const TColorTable table = ColorTable;
    if (GetEmpty())
        return;
    if (AlphaPlane)
        CreateAlphaPlane();  // a plane left at another size by a reload is brought to size
    // Taken before SetSize, which gives this surface a 32-bit layout while the old pixels are
    // still to be read.
    TKeptSource rows(*this);
    std::optional<TKeptSource> alpha;
    if (AlphaPlane)
        alpha.emplace(*AlphaPlane);
    // The plane already has the right size, so SetSize leaves it in place: it is still there after
    // the merge.
    SetSize(Width, Height, 32);
    WriteRows32(*this, rows, table, alpha ? &*alpha : nullptr);
}

void TDIBSurface::AssignWithAlpha32(const TDIB& ColorSource, const TDIB& AlphaSource)
{
    RequireAlphaSource(AlphaSource, ColorSource.Width, ColorSource.Height);
    const int w = ColorSource.Width, h = ColorSource.Height;
    const TColorTable table = ColorSource.ColorTable;
    if (ColorSource.GetEmpty()) {
        SetSize(w, h, 32);
        return;
    }
    // Both sources are held before SetSize, because either may be this surface or its plane.
    TKeptSource rows(ColorSource);
    TKeptSource alpha(AlphaSource);
    // An existing plane of this surface is resized if needed but does not receive AlphaSource;
    // those values go into the fourth byte of the pixels.
    SetSize(w, h, 32);
    WriteRows32(*this, rows, table, &alpha);
}

void TDIBSurface::AlphaFromDIB32(const TDIB& Bitmap)
{
    // Two empty images agree whatever the bit count of Bitmap; otherwise it must be 32 bits and of
    // the same size.
    if (!(GetEmpty() && Bitmap.GetEmpty()) &&
        (Bitmap.BitCount != 32 || Bitmap.Width != Width || Bitmap.Height != Height))
        throw EInvalidGraphicOperation(Format("alpha source must be 32 bits and %d x %d pixels", Width, Height));
    TKeptSource rows(Bitmap);
    CreateAlphaPlane();
    if (AlphaPlane->GetEmpty())
        return;
    uint8_t* top = AlphaPlane->GetTopLine();
    for (int y = 0; y < Height; ++y) {
        const uint8_t* s = rows.Row(y);
        uint8_t* d = top + y * AlphaPlane->RowStep;
        for (int x = 0; x < Width; ++x)
            d[x] = s[4 * x + 3];
    }
}

// Pixels equal to Value become 0 in the plane and the others 255. Value is a stored pixel, so a
// palette image takes an index here.
void TDIBSurface::AlphaFromTransparent(TPixelKey Value)
{
    CreateAlphaPlane();
    if (AlphaPlane->GetEmpty())
        return;
    // A key outside the stored values (NoPixelValue among them) matches nothing.
    const bool none = Value < 0 || Value > TPixelKey(0xFFFFFFFF);
    // 24 bits compare the low three bytes of the key.
    const uint32_t key = BitCount == 24 ? uint32_t(Value) & 0xFFFFFF : uint32_t(Value);
    uint8_t* top = AlphaPlane->GetTopLine();
    // With nothing to match, the whole plane becomes opaque and the pixels are not read.
    if (none || !IsPixelBitCount(BitCount)) {
        for (int y = 0; y < Height; ++y)
            std::memset(top + y * AlphaPlane->RowStep, 255, size_t(Width));
        return;
    }
    // The rows are read through a kept reference, so run-length data is expanded there for the
    // comparison.
    TKeptSource rows(*this);
    DispatchBitCount(BitCount, [&](auto bits) {
        for (int y = 0; y < Height; ++y)
            KeyRow<decltype(bits)::value>(rows.Row(y), Width, key, top + y * AlphaPlane->RowStep);
    });
}

// ---- Rectangles ------------------------------------------------------------------------


void ShareSurface(TDIBSurface& Target, const TDIBSurface& Source)
{
    // Takes over the source through Assign, as TKeptSource does, where AssignSurface copies the
    // rows one by one.
    Target.Assign(&Source);
    if (const TDIBSurface* a = Source.GetAlphaPlane()) {
        // Makes sure Target has a plane to assign to; its values are then replaced by those of the
        // source's plane.
        Target.CreateAlphaPlane();
        Target.GetAlphaPlane()->Assign(a);
    } else {
        Target.FreeAlphaPlane();
    }
}

}  // namespace kv
