// TDIBSurface: life, size, pixel values and colours, copying and the alpha plane.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"

namespace kv {

namespace {

TChannelFormat ChannelFormatForDepth(int Depth)
{
    if (Depth == 15)
        return ChannelFormat555();
    if (Depth == 16)
        return ChannelFormat565();
    return ChannelFormat888();
}

int StoredBitCount(int Depth) { return Depth == 15 ? 16 : Depth; }

// The pixels of a bitmap, held by a reference of their own so that they stay valid
// while the surface that reads them is resized or reassigned (the source may be the
// surface itself or its alpha plane). RLE data is expanded first so that every row is
// addressable. Nothing is unshared.
class TKeptSource {
public:
    explicit TKeptSource(const TDIB& Source)
    {
        if (Source.GetEmpty())
            return;
        Keep.Assign(&Source);
        Keep.Expand();
        Top = Keep.GetTopLineReadOnly();
        Step = Keep.RowStep;
        Width = Keep.Width;
        Height = Keep.Height;
        WidthBytes = Keep.WidthBytes;
        BitCount = Keep.BitCount;
        Format = Keep.ImageChannelFormat;
    }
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
    const int Rows = std::min(Dest.Height, Source.Height);
    const size_t Bytes = static_cast<size_t>(std::min(Dest.WidthBytes, Source.WidthBytes));
    uint8_t* Top = Dest.GetTopLine();
    for (int Y = 0; Y < Rows; ++Y)
        std::memcpy(Top + Y * Dest.RowStep, Source.Row(Y), Bytes);
}

// Fills Dest, already 32 bits and of the source's size, with the source's colours and
// a fourth byte from Alpha (8 bits, same size), or 255 without one.
void WriteRows32(TDIB& Dest, const TKeptSource& Color, const TColorTable& Table, const TKeptSource* Alpha)
{
    if (Dest.GetEmpty() || Color.Top == nullptr)
        return;
    if (!IsPixelBitCount(Color.BitCount))
        throw EInvalidGraphicOperation(Format("unsupported bit count (%d)", Color.BitCount));
    uint32_t Lut[256];
    ColorTableValues(Table, Lut);
    const TRowFormat From = MakeRowFormat(Color.BitCount, Color.Format, Lut);
    std::vector<uint32_t> Line(static_cast<size_t>(Color.Width));
    uint8_t* Top = Dest.GetTopLine();
    for (int Y = 0; Y < Dest.Height; ++Y) {
        DecodeRowAt(Color.Row(Y), Dest.Width, From, Line.data());
        uint8_t* D = Top + Y * Dest.RowStep;
        const uint8_t* A = Alpha ? Alpha->Row(Y) : nullptr;
        for (int X = 0; X < Dest.Width; ++X) {
            const uint32_t V = Line[X] | (uint32_t(A ? A[X] : 255) << 24);
            D[4 * X] = uint8_t(V);
            D[4 * X + 1] = uint8_t(V >> 8);
            D[4 * X + 2] = uint8_t(V >> 16);
            D[4 * X + 3] = uint8_t(V >> 24);
        }
    }
}

void RequireAlphaSource(const TDIB& Bitmap, int Width, int Height)
{
    if ((Width <= 0 || Height <= 0) && Bitmap.GetEmpty())
        return;
    if (Bitmap.BitCount != 8 || Bitmap.Width != Width || Bitmap.Height != Height)
        throw EInvalidGraphicOperation(Format("alpha source must be 8 bits and %d x %d pixels", Width, Height));
}

// Per-row comparison of stored pixels with a key; 0 where equal, 255 elsewhere.
template <int Bits>
void KeyRow(const uint8_t* Src, int Width, uint32_t Key, uint8_t* Out)
{
    for (int X = 0; X < Width; ++X)
        Out[X] = TPixelTraits<Bits>::Get(Src, X) == Key ? 0 : 255;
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
    const TChannelFormat Old = ChannelFormat;
    ChannelFormat = ChannelFormatForDepth(Depth);
    try {
        TDIB::SetSize(AWidth, AHeight, StoredBitCount(Depth));
    } catch (...) {
        ChannelFormat = Old;
        throw;
    }
    if (AlphaPlane) {
        // The plane follows the image's size; a plane that cannot follow is dropped
        // rather than left at a size that no longer matches.
        try {
            if (AlphaPlane->Width != Width || AlphaPlane->Height != Height || AlphaPlane->BitCount != 8)
                AlphaPlane->SetSize(Width, Height, 8);
        } catch (...) {
            AlphaPlane.reset();
            throw;
        }
    }
}

int TDIBSurface::GetColorDepth() const { return GetDIBColorDepth(*this); }

void SetBitmapSize(TDIB& Bitmap, int Width, int Height, int Depth)
{
    if (auto* Surface = dynamic_cast<TDIBSurface*>(&Bitmap)) {
        Surface->SetSize(Width, Height, Depth);
        return;
    }
    const TChannelFormat Old = Bitmap.ChannelFormat;
    Bitmap.ChannelFormat = ChannelFormatForDepth(Depth);
    try {
        Bitmap.SetSize(Width, Height, StoredBitCount(Depth));
    } catch (...) {
        Bitmap.ChannelFormat = Old;
        throw;
    }
}

std::unique_ptr<TDIBSurface> TemporaryLike(const TDIB& Like, int W, int H)
{
    auto t = std::make_unique<TDIBSurface>();
    t->SetAllowSwap(false);
    t->SetSize(W, H, GetDIBColorDepth(Like));
    t->ColorTable = Like.ColorTable;
    t->ApplyColorTable();
    return t;
}

// ---- Pixel values and colours ----------------------------------------------------------

void DIBPixelToRGB(const TDIB& Bitmap, uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B, bool FillLowBits)
{
    const int depth = GetDIBColorDepth(Bitmap);
    if (Bitmap.BitCount <= 8 && IsPixelBitCount(Bitmap.BitCount)) {
        const TRGBQuad& Q = Bitmap.ColorTable[Pixel & ((1u << Bitmap.BitCount) - 1)];
        R = Q.rgbRed;
        G = Q.rgbGreen;
        B = Q.rgbBlue;
    } else if (Bitmap.BitCount == 16) {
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
    if (Bitmap.BitCount <= 8 && IsPixelBitCount(Bitmap.BitCount))
        return uint32_t(GetNearestPaletteIndex(Bitmap.ColorTable.data(), 1 << Bitmap.BitCount, R, G, B));
    if (Bitmap.BitCount == 16)
        return Pack16(GetDIBColorDepth(Bitmap) == 16, R, G, B);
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
    const uint32_t C = uint32_t(Color);
    return RGBToPixel(uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16));
}

void TDIBSurface::GetPixelChannels(uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B) const
{
    int IR, IG, IB;
    GetPixelChannelsInt(Pixel, IR, IG, IB);
    R = uint8_t(IR);
    G = uint8_t(IG);
    B = uint8_t(IB);
}

void TDIBSurface::GetPixelChannelsInt(uint32_t Pixel, int& R, int& G, int& B) const
{
    if (!IsPixelBitCount(BitCount)) {
        R = G = B = 0;
    } else if (BitCount <= 8) {
        const TRGBQuad& Q = ColorTable[Pixel & ((1u << BitCount) - 1)];
        R = Q.rgbRed;
        G = Q.rgbGreen;
        B = Q.rgbBlue;
    } else {
        SplitFields(GetColorDepth(), Pixel, R, G, B);
    }
}

uint32_t TDIBSurface::PixelFromChannels(int R, int G, int B) const
{
    if (!IsPixelBitCount(BitCount))
        return 0;
    if (BitCount <= 8)
        return uint32_t(GetNearestPaletteIndex(ColorTable.data(), 1 << BitCount, uint8_t(R), uint8_t(G), uint8_t(B)));
    return JoinFields(GetColorDepth(), R, G, B);
}

uint32_t PixelToRGBValue(const TDIBSurface& Surface, uint32_t Pixel)
{
    uint8_t R, G, B;
    Surface.PixelToRGB(Pixel, R, G, B, true);
    return (uint32_t(R) << 16) | (uint32_t(G) << 8) | B;
}

// ---- Copying ---------------------------------------------------------------------------

void TDIBSurface::AssignDIB(const TDIB& Bitmap)
{
    if (&Bitmap == this)
        return;
    // Everything is read from the source before this surface changes: the source may
    // be this surface's own alpha plane.
    const int W = Bitmap.Width, H = Bitmap.Height, Depth = GetDIBColorDepth(Bitmap);
    const TColorTable Table = Bitmap.ColorTable;
    const auto* SourceSurface = dynamic_cast<const TDIBSurface*>(&Bitmap);
    if (Bitmap.GetEmpty()) {
        Clear();
        return;
    }
    TKeptSource Rows(Bitmap);
    std::optional<TKeptSource> Alpha;
    if (SourceSurface && SourceSurface->AlphaPlane)
        Alpha.emplace(*SourceSurface->AlphaPlane);

    if (W != Width || H != Height || Depth != GetColorDepth())
        SetSize(W, H, Depth);
    ColorTable = Table;
    ApplyColorTable();
    CopyRows(*this, Rows);
    if (Alpha) {
        CreateAlphaPlane();
        CopyRows(*AlphaPlane, *Alpha);
    } else {
        FreeAlphaPlane();
    }
}

void TDIBSurface::AssignSurface(const TDIBSurface& Source)
{
    if (&Source == this)
        return;
    const int W = Source.Width, H = Source.Height, Depth = Source.GetColorDepth();
    const TColorTable Table = Source.ColorTable;
    const TChannelFormat SourceFormat = Source.ChannelFormat;
    if (Source.GetEmpty()) {
        Clear();
        return;
    }
    TKeptSource Rows(Source);
    std::optional<TKeptSource> Alpha;
    if (Source.AlphaPlane)
        Alpha.emplace(*Source.AlphaPlane);

    ChannelFormat = SourceFormat;
    SetSize(W, H, Depth);
    ColorTable = Table;
    ApplyColorTable();
    CopyRows(*this, Rows);
    if (Alpha) {
        CreateAlphaPlane();
        CopyRows(*AlphaPlane, *Alpha);
    } else {
        FreeAlphaPlane();
    }
}

void TDIBSurface::AssignFromDIB(const TDIB& Bitmap, int Mode)
{
    const int W = Bitmap.Width, H = Bitmap.Height, SourceDepth = GetDIBColorDepth(Bitmap);
    const TColorTable Table = Bitmap.ColorTable;
    if (Bitmap.GetEmpty()) {
        Clear();
        return;
    }
    TKeptSource Rows(Bitmap);
    FreeAlphaPlane();

    const int Depth = (SourceDepth == 32 && Mode != 1) ? 24 : SourceDepth;
    if (W != Width || H != Height || Depth != GetColorDepth())
        SetSize(W, H, Depth);
    ColorTable = Table;
    ApplyColorTable();
    if (Depth == SourceDepth) {
        CopyRows(*this, Rows);
        return;
    }
    // 32 to 24 bits: the colour bytes stay, the fourth byte goes (to the plane in Mode 2).
    uint8_t* Top = GetTopLine();
    for (int Y = 0; Y < Height; ++Y) {
        const uint8_t* S = Rows.Row(Y);
        uint8_t* D = Top + Y * RowStep;
        for (int X = 0; X < Width; ++X) {
            D[3 * X] = S[4 * X];
            D[3 * X + 1] = S[4 * X + 1];
            D[3 * X + 2] = S[4 * X + 2];
        }
    }
    if (Mode == 2) {
        CreateAlphaPlane();
        uint8_t* A = AlphaPlane->GetTopLine();
        for (int Y = 0; Y < Height; ++Y) {
            const uint8_t* S = Rows.Row(Y);
            uint8_t* D = A + Y * AlphaPlane->RowStep;
            for (int X = 0; X < Width; ++X)
                D[X] = S[4 * X + 3];
        }
    }
}

// ---- Alpha plane -----------------------------------------------------------------------

void TDIBSurface::CreateAlphaPlane()
{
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
    RequireAlphaSource(Bitmap, Width, Height);
    TKeptSource Rows(Bitmap);
    CreateAlphaPlane();
    CopyRows(*AlphaPlane, Rows);
}

void TDIBSurface::LoadAlphaPlaneRect(const TDIB& Bitmap, const TRect& R)
{
    if (!AlphaPlane)
        return;
    if (Bitmap.BitCount != 8)
        throw EInvalidGraphicOperation("alpha source must be 8 bits");
    // Only the part of the rectangle that lies inside both the bitmap and the plane.
    const TRect Inside = IntersectRect(R, TRect{0, 0, Bitmap.Width, Bitmap.Height});
    if (Inside.IsEmpty())
        return;
    const TRect Target = IntersectRect(Inside, TRect{R.Left, R.Top, R.Left + AlphaPlane->Width, R.Top + AlphaPlane->Height});
    if (Target.IsEmpty())
        return;
    TKeptSource Rows(Bitmap);
    uint8_t* Top = AlphaPlane->GetTopLine();
    for (int Y = Target.Top; Y < Target.Bottom; ++Y)
        std::memcpy(Top + int64_t(Y - R.Top) * AlphaPlane->RowStep + (Target.Left - R.Left), Rows.Row(Y) + Target.Left,
                    size_t(Target.Width()));
}

void TDIBSurface::CopyAlphaPlaneTo(TDIB& Bitmap) const
{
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
    uint8_t* Top = Bitmap.GetTopLine();
    for (int Y = 0; Y < Bitmap.Height; ++Y)
        std::memset(Top + Y * Bitmap.RowStep, 255, size_t(Bitmap.Width));
}

void TDIBSurface::ClearAlphaPlane()
{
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
    const TRect C = IntersectRect(R, TRect{0, 0, AlphaPlane->Width, AlphaPlane->Height});
    if (C.IsEmpty())
        return;
    uint8_t* Top = AlphaPlane->GetTopLine();
    for (int Y = C.Top; Y < C.Bottom; ++Y)
        std::memset(Top + Y * AlphaPlane->RowStep + C.Left, Value, size_t(C.Width()));
}

void TDIBSurface::Invert8Bit()
{
    if (BitCount != 8 || GetEmpty())
        return;
    uint8_t* Top = GetTopLine();
    for (int Y = 0; Y < Height; ++Y) {
        uint8_t* D = Top + Y * RowStep;
        for (int X = 0; X < Width; ++X)
            D[X] = uint8_t(255 - D[X]);
    }
}

void TDIBSurface::Invert1Bit()
{
    if (BitCount != 1 || GetEmpty())
        return;
    uint8_t* Top = GetTopLine();
    for (int Y = 0; Y < Height; ++Y) {
        uint8_t* D = Top + Y * RowStep;
        for (int64_t X = 0; X < WidthBytes; ++X)
            D[X] = uint8_t(~D[X]);
    }
}

void TDIBSurface::SetOpaqueAlphaByte()
{
    if (BitCount != 32 || GetEmpty())
        return;
    uint8_t* Top = GetTopLine();
    for (int Y = 0; Y < Height; ++Y) {
        uint8_t* D = Top + Y * RowStep;
        for (int X = 0; X < Width; ++X)
            D[4 * X + 3] = 255;
    }
}

void TDIBSurface::MergeAlphaTo32()
{
    // The plane is read through its own reference, so the surface can convert in place;
    // without a plane every pixel becomes opaque.
    const TColorTable Table = ColorTable;
    if (GetEmpty())
        return;
    if (AlphaPlane)
        CreateAlphaPlane();  // a plane left at another size by a reload is brought to size
    TKeptSource Rows(*this);
    std::optional<TKeptSource> Alpha;
    if (AlphaPlane)
        Alpha.emplace(*AlphaPlane);
    SetSize(Width, Height, 32);
    WriteRows32(*this, Rows, Table, Alpha ? &*Alpha : nullptr);
}

void TDIBSurface::AssignWithAlpha32(const TDIB& ColorSource, const TDIB& AlphaSource)
{
    RequireAlphaSource(AlphaSource, ColorSource.Width, ColorSource.Height);
    const int W = ColorSource.Width, H = ColorSource.Height;
    const TColorTable Table = ColorSource.ColorTable;
    if (ColorSource.GetEmpty()) {
        SetSize(W, H, 32);
        return;
    }
    TKeptSource Rows(ColorSource);
    TKeptSource Alpha(AlphaSource);
    SetSize(W, H, 32);
    WriteRows32(*this, Rows, Table, &Alpha);
}

void TDIBSurface::AlphaFromDIB32(const TDIB& Bitmap)
{
    if (!(GetEmpty() && Bitmap.GetEmpty()) &&
        (Bitmap.BitCount != 32 || Bitmap.Width != Width || Bitmap.Height != Height))
        throw EInvalidGraphicOperation(Format("alpha source must be 32 bits and %d x %d pixels", Width, Height));
    TKeptSource Rows(Bitmap);
    CreateAlphaPlane();
    if (AlphaPlane->GetEmpty())
        return;
    uint8_t* Top = AlphaPlane->GetTopLine();
    for (int Y = 0; Y < Height; ++Y) {
        const uint8_t* S = Rows.Row(Y);
        uint8_t* D = Top + Y * AlphaPlane->RowStep;
        for (int X = 0; X < Width; ++X)
            D[X] = S[4 * X + 3];
    }
}

void TDIBSurface::AlphaFromTransparent(TPixelKey Value)
{
    CreateAlphaPlane();
    if (AlphaPlane->GetEmpty())
        return;
    // A key outside the stored values (NoPixelValue among them) matches nothing.
    const bool None = Value < 0 || Value > TPixelKey(0xFFFFFFFF);
    // 24 bits compare the low three bytes of the key.
    const uint32_t Key = BitCount == 24 ? uint32_t(Value) & 0xFFFFFF : uint32_t(Value);
    uint8_t* Top = AlphaPlane->GetTopLine();
    if (None || !IsPixelBitCount(BitCount)) {
        for (int Y = 0; Y < Height; ++Y)
            std::memset(Top + Y * AlphaPlane->RowStep, 255, size_t(Width));
        return;
    }
    TKeptSource Rows(*this);
    DispatchBitCount(BitCount, [&](auto bits) {
        for (int Y = 0; Y < Height; ++Y)
            KeyRow<decltype(bits)::value>(Rows.Row(Y), Width, Key, Top + Y * AlphaPlane->RowStep);
    });
}

// ---- Rectangles ------------------------------------------------------------------------


}  // namespace kv
