// TDIBSurface: colour-depth conversion. Every route builds the result in a surface of its
// own and hands its store over only at the end, so that a failure leaves this surface as
// it was; the alpha plane is a separate surface and is never touched.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"
#include "raster/fastdib.h"
#include "raster/fastquant.h"
#include "raster/logpalette.h"
#include "raster/mediancut.h"
#include "raster/octree.h"
#include "raster/staticerrdef.h"

namespace kv {

namespace {

bool ValidDepth(int Depth) { return Depth == 15 || IsPixelBitCount(Depth); }

// An empty surface of Width x Height at Depth whose store swaps as Like's would.
void StartResult(TDIBSurface& Result, const TDIBSurface& Like, int Depth)
{
    Result.SetAllowSwap(Like.GetAllowSwap());
    Result.SetSize(Like.Width, Like.Height, Depth);
}

// A buffer over the surface's own rows, which stay pinned while it lives; FormatCode as for
// TFastDIB::SetSize. Unless Writable the buffer is only read.
struct TRowView {
    TRowsInUse Pin;
    std::unique_ptr<TFastDIB> Buffer = std::make_unique<TFastDIB>();

    TRowView(const TDIBSurface& S, int FormatCode, bool Writable) : Pin(S)
    {
        std::vector<uint8_t*> rows(size_t(S.Height));
        for (int y = 0; y < S.Height; ++y)
            rows[size_t(y)] = Writable ? const_cast<TDIBSurface&>(S).GetScanLine(y)
                                       : const_cast<uint8_t*>(S.GetScanLineReadOnly(y));
        Buffer->SetView(S.Width, S.Height, FormatCode, S.BitCount, std::move(rows));
    }
};

// The surface's pixels as a 24-bit buffer: palette images through their colour table,
// 15 and 16 bits widened by plain shifts, 32 bits without the fourth byte; a 24-bit surface
// is read where it lies (View holds it).
std::unique_ptr<TFastDIB> ToRGB24(const TDIBSurface& S, std::optional<TRowView>& View)
{
    if (S.BitCount == 24) {
        View.emplace(S, 0, false);
        return std::move(View->Buffer);
    }
    auto out = std::make_unique<TFastDIB>();
    out->SetSize(S.Width, S.Height, 0, 24);
    uint32_t lut[256];
    ColorTableValues(S.ColorTable, lut);
    const TRowFormat from = MakeRowFormat(S.BitCount, S.ImageChannelFormat, lut);
    std::vector<uint32_t> line(size_t(std::max(S.Width, 0)));
    for (int y = 0; y < S.Height; ++y) {
        const uint8_t* src = S.GetScanLineReadOnly(y);
        uint8_t* dst = out->Rows[size_t(y)];
        DecodeRowAt(src, S.Width, from, line.data());
        EncodeRow<24>(dst, S.Width, from, line.data());
    }
    return out;
}

TQuantizedImage RunQuantiser(const TFastDIB& Image, int Method, int NewDepth, bool Dither, const TIndexRows* Into)
{
    if (Method == 1)
        return Dither ? StaticQuantize(Image, Into) : OctreeQuantize(Image, int32_t(1) << NewDepth, Into);
    if (Method == 2)
        return Dither ? MedianCutQuantizeDither(Image, NewDepth, Into) : MedianCutQuantize(Image, NewDepth, Into);
    return Dither ? MedianCutQuantizeVarianceDither(Image, NewDepth, Into)
                  : MedianCutQuantizeVariance(Image, NewDepth, Into);
}

}  // namespace

void TDIBSurface::ConvertDepth(int Method, int NewDepth, int MaxIndex, bool Dither)
{
    if (!ValidDepth(NewDepth))
        throw EInvalidArgument(Format("Invalid colour depth %d", NewDepth));
    if (Method < 0)
        throw EInvalidArgument(Format("Invalid colour reduction method %d", Method));
    if (GetEmpty())
        return;

    const int OldDepth = BitCount;  // 16 for 5-5-5 and 5-6-5 alike
    const int W = Width, H = Height;
    const int NewColors = NewDepth <= 8 ? 1 << NewDepth : 0;
    TDIBSurface Result;

    if (OldDepth <= 8 && NewDepth <= 8 && NewDepth >= OldDepth && (int64_t(1) << OldDepth) <= MaxIndex) {
        // Palette kept: the old entries, black up to the new size, every pixel drawn to its
        // nearest entry (which keeps its colour).
        StartResult(Result, *this, NewDepth);
        Result.ColorTable.fill(TRGBQuad{});
        std::copy_n(ColorTable.begin(), 1 << OldDepth, Result.ColorTable.begin());
        Result.ApplyColorTable();
        detail::ConvertedCopy(Result, TRect{}, 0, 0, *this, TRect{0, 0, W, H}, NoPixelValue);
    } else if (int Count = NewDepth <= 8 ? CountColors() : 0; NewDepth <= 8 && Count <= MaxIndex && Count <= NewColors) {
        // Exact palette: the used colours in order of first appearance, then black.
        std::vector<uint32_t> Used;
        GetUsedColors(Used);
        StartResult(Result, *this, NewDepth);
        Result.ColorTable.fill(TRGBQuad{});
        for (size_t i = 0; i < Used.size() && i < size_t(NewColors); ++i) {
            const uint32_t c = Used[i];
            Result.ColorTable[i] = TRGBQuad{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
        }
        Result.ApplyColorTable();
        detail::ConvertedCopy(Result, TRect{}, 0, 0, *this, TRect{0, 0, W, H}, NoPixelValue);
    } else if (Method != 0 && NewDepth <= 8) {
        // Quantiser: its palette and indexes, kept at the new depth when the palette fits
        // it (octree and median cut always do). The fixed 210-colour palette does not fit
        // below 8 bits: that result is taken at 8 bits and SetBitCount reduces it.
        // At 8 bits the quantiser writes its indexes into the result's rows.
        TQuantizedImage Q;
        if (NewDepth == 8)
            StartResult(Result, *this, 8);
        {
            std::optional<TRowView> source, into;
            if (NewDepth == 8)
                into.emplace(Result, 0, true);
            const std::unique_ptr<TFastDIB> RGB = ToRGB24(*this, source);
            Q = RunQuantiser(*RGB, Method, NewDepth, Dither, into ? &into->Buffer->Rows : nullptr);
        }
        const int Entries = std::min<int>(Q.Palette.palNumEntries, 256);
        const int Depth = Entries <= NewColors ? NewDepth : 8;
        if (NewDepth != 8)
            StartResult(Result, *this, Depth);
        Result.ColorTable.fill(TRGBQuad{});
        for (int i = 0; i < Entries; ++i) {
            const TPaletteEntry& e = Q.Palette.palPalEntry[size_t(i)];
            Result.ColorTable[size_t(i)] = TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0};
        }
        Result.ApplyColorTable();
        if (NewDepth != 8)
            for (int y = 0; y < H; ++y)
                PutIndexRow(Result.GetScanLine(y), W, Depth, Q.Image->Rows[size_t(y)]);
        if (Depth != NewDepth)
            Result.SetBitCount(NewDepth);
    } else {
        // Direct conversion through two plain buffers.
        const int SourceDepth = GetColorDepth();
        const int SourceFormat = SourceDepth == 15 ? 555 : SourceDepth == 16 ? 565 : SourceDepth == 24 ? 0 : 888;
        // The source is read where it lies; at palette depths and 24 bits the converter writes
        // into the result's rows.
        const bool intoResult = NewDepth <= 8 || NewDepth == 24;
        std::optional<TRowView> into;
        if (intoResult) {
            StartResult(Result, *this, NewDepth);
            into.emplace(Result, 0, true);
        }
        std::unique_ptr<TFastDIB> Dest = intoResult ? std::move(into->Buffer) : std::make_unique<TFastDIB>();
        {
            TRowView view(*this, SourceFormat, false);
            std::unique_ptr<TFastDIB> Source = std::move(view.Buffer);
            if (BitCount <= 8)
                std::copy_n(ColorTable.begin(), 1 << BitCount, Source->ColorTable);
            if (NewDepth == 1 && BitCount >= 8) {
                // Deep sources reach one bit through 16 colours.
                auto Temp = std::make_unique<TFastDIB>();
                Temp->SetSize(W, H, 0, 4);
                FastQuantConvert(*Temp, *Source, Dither, 15);
                Source = std::move(Temp);
            }
            if (!intoResult)
                Dest->SetSize(W, H, NewDepth == 15 ? 555 : NewDepth == 16 ? 565 : 0, NewDepth == 15 ? 16 : NewDepth);
            FastQuantConvert(*Dest, *Source, Dither, NewDepth <= 8 ? std::clamp(MaxIndex, 1, NewColors - 1) : MaxIndex);
        }
        if (!intoResult)
            StartResult(Result, *this, NewDepth);
        if (NewDepth <= 8) {
            Result.ColorTable.fill(TRGBQuad{});
            std::copy_n(Dest->ColorTable, NewColors, Result.ColorTable.begin());
            Result.ApplyColorTable();
        }
        if (!intoResult) {
            const size_t RowBytes = size_t(std::min<int64_t>(Dest->RowBytes, Result.WidthBytes));
            for (int y = 0; y < H; ++y) {
                uint8_t* row = Result.GetScanLine(y);
                std::memcpy(row, Dest->Rows[size_t(y)], RowBytes);
                if (NewDepth == 32)
                    for (int x = 0; x < W; ++x)
                        row[4 * x + 3] = 255;
            }
        }
    }

    // Hand the new store over; the alpha plane, ClipRect and everything else stay.
    TDIB::Assign(&Result);
    PaletteModified = true;
}

}  // namespace kv
