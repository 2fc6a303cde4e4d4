// TDIBSurface: colour-depth conversion. Every route builds the result in a surface of its
// own and hands its store over only at the end, so that a failure leaves this surface as
// it was; the alpha plane is a separate surface and is never touched.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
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

// A buffer over the rows of Parts (surfaces of one size and depth), one below the other, which
// stay pinned while it lives; FormatCode as for TFastDIB::SetView. Unless Writable the buffer
// is only read.
struct TRowView {
    std::vector<TRowsInUse> Pins;
    std::unique_ptr<TFastDIB> Buffer = std::make_unique<TFastDIB>();

    TRowView(std::span<TDIBSurface* const> Parts, int FormatCode, bool Writable)
    {
        const TDIBSurface& first = *Parts.front();
        std::vector<uint8_t*> rows;
        rows.reserve(size_t(first.Height) * Parts.size());
        Pins.reserve(Parts.size());
        for (TDIBSurface* S : Parts) {
            Pins.emplace_back(*S);
            for (int y = 0; y < S->Height; ++y)
                rows.push_back(Writable ? S->GetScanLine(y) : const_cast<uint8_t*>(S->GetScanLineReadOnly(y)));
        }
        if (rows.size() > size_t(INT32_MAX))
            throw EInvalidArgument("Too many rows to convert together");
        const int32_t height = int32_t(rows.size());
        Buffer->SetView(first.Width, height, FormatCode, first.BitCount, std::move(rows));
    }
};

// The pixels of Parts as one 24-bit buffer, one below the other: palette images through their
// colour table, 15 and 16 bits widened by plain shifts, 32 bits without the fourth byte;
// 24-bit surfaces are read where they lie (View holds them).
std::unique_ptr<TFastDIB> ToRGB24(std::span<TDIBSurface* const> Parts, std::optional<TRowView>& View)
{
    const TDIBSurface& first = *Parts.front();
    if (first.BitCount == 24) {
        View.emplace(Parts, 0, false);
        return std::move(View->Buffer);
    }
    auto out = std::make_unique<TFastDIB>();
    out->SetTallSize(first.Width, int32_t(int64_t(first.Height) * int64_t(Parts.size())), 0, 24);
    std::vector<uint32_t> line(size_t(std::max(first.Width, 0)));
    size_t k = 0;
    for (const TDIBSurface* S : Parts) {
        uint32_t lut[256];
        ColorTableValues(S->ColorTable, lut);
        const TRowFormat from = MakeRowFormat(S->BitCount, S->ImageChannelFormat, lut);
        for (int y = 0; y < S->Height; ++y) {
            DecodeRowAt(S->GetScanLineReadOnly(y), S->Width, from, line.data());
            EncodeRow<24>(out->Rows[k++], S->Width, from, line.data());
        }
    }
    return out;
}

// The used colours of Parts together in order of first appearance (part by part), as
// GetUsedColors lists them; false as soon as they are more than Limit.
bool UsedColorsTogether(std::span<TDIBSurface* const> Parts, int Limit, std::vector<uint32_t>& Used)
{
    Used.clear();
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> one;
    for (TDIBSurface* S : Parts) {
        if (S->CountColors() > Limit)
            return false;
        S->GetUsedColors(one);
        for (uint32_t c : one)
            if (seen.insert(c).second) {
                Used.push_back(c);
                if (int(Used.size()) > Limit)
                    return false;
            }
    }
    return true;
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

namespace {

// Converts Parts (surfaces of one size and depth, at 8 bits or less with one colour table) as
// one picture: the routes of ConvertDepth taken once for all of them, so that one palette is
// chosen from all their pixels and every part gets it. The parts are read where they lie,
// one below the other; only the results are new surfaces, handed over at the end.
void ConvertParts(std::span<TDIBSurface* const> Parts, int Method, int NewDepth, int MaxIndex, bool Dither)
{
    if (!ValidDepth(NewDepth))
        throw EInvalidArgument(Format("Invalid colour depth %d", NewDepth));
    if (Method < 0)
        throw EInvalidArgument(Format("Invalid colour reduction method %d", Method));
    if (Parts.empty() || Parts.front()->GetEmpty())
        return;
    const TDIBSurface& First = *Parts.front();
    for (const TDIBSurface* S : Parts)
        if (S->GetEmpty() || S->Width != First.Width || S->Height != First.Height ||
            S->GetColorDepth() != First.GetColorDepth() ||
            (First.BitCount <= 8 && !ColorTablesEqual(*S, First)))
            throw EInvalidArgument("Surfaces converted together differ in size, depth or palette");

    const int OldDepth = First.BitCount;  // 16 for 5-5-5 and 5-6-5 alike
    const int W = First.Width, H = First.Height;
    const size_t N = Parts.size();
    const int NewColors = NewDepth <= 8 ? 1 << NewDepth : 0;
    // Without a palette every pixel converts on its own: each part in turn.
    if (N > 1 && NewDepth > 8) {
        for (TDIBSurface* S : Parts)
            ConvertParts(std::span<TDIBSurface* const>(&S, 1), Method, NewDepth, MaxIndex, Dither);
        return;
    }
    std::vector<TDIBSurface> Results(N);
    auto startAll = [&](int Depth) {
        for (size_t i = 0; i < N; ++i)
            StartResult(Results[i], *Parts[i], Depth);
    };
    // Every result gets Table (the entries after Count black).
    auto setTables = [&](const TColorTable& Table) {
        for (TDIBSurface& R : Results) {
            R.ColorTable = Table;
            R.ApplyColorTable();
        }
    };
    auto copyConverted = [&] {
        for (size_t i = 0; i < N; ++i)
            detail::ConvertedCopy(Results[i], TRect{}, 0, 0, *Parts[i], TRect{0, 0, W, H}, NoPixelValue);
    };
    std::vector<TDIBSurface*> ResultParts(N);
    for (size_t i = 0; i < N; ++i)
        ResultParts[i] = &Results[i];

    std::vector<uint32_t> Used;
    if (OldDepth <= 8 && NewDepth <= 8 && NewDepth >= OldDepth && (int64_t(1) << OldDepth) <= MaxIndex) {
        // Palette kept: the old entries, black up to the new size, every pixel drawn to its
        // nearest entry (which keeps its colour).
        startAll(NewDepth);
        TColorTable table{};
        std::copy_n(First.ColorTable.begin(), 1 << OldDepth, table.begin());
        setTables(table);
        copyConverted();
    } else if (NewDepth <= 8 && UsedColorsTogether(Parts, std::min(MaxIndex, NewColors), Used)) {
        // Exact palette: the used colours in order of first appearance, then black.
        startAll(NewDepth);
        TColorTable table{};
        for (size_t i = 0; i < Used.size() && i < size_t(NewColors); ++i) {
            const uint32_t c = Used[i];
            table[i] = TRGBQuad{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
        }
        setTables(table);
        copyConverted();
    } else if (Method != 0 && NewDepth <= 8) {
        // Quantiser: its palette and indexes, kept at the new depth when the palette fits
        // it (octree and median cut always do). The fixed 210-colour palette does not fit
        // below 8 bits: that result is taken at 8 bits and SetBitCount reduces it.
        // At 8 bits the quantiser writes its indexes into the results' rows.
        TQuantizedImage Q;
        if (NewDepth == 8)
            startAll(8);
        {
            std::optional<TRowView> source, into;
            if (NewDepth == 8)
                into.emplace(ResultParts, 0, true);
            const std::unique_ptr<TFastDIB> RGB = ToRGB24(Parts, source);
            Q = RunQuantiser(*RGB, Method, NewDepth, Dither, into ? &into->Buffer->Rows : nullptr);
        }
        const int Entries = std::min<int>(Q.Palette.palNumEntries, 256);
        const int Depth = Entries <= NewColors ? NewDepth : 8;
        if (NewDepth != 8)
            startAll(Depth);
        TColorTable table{};
        for (int i = 0; i < Entries; ++i) {
            const TPaletteEntry& e = Q.Palette.palPalEntry[size_t(i)];
            table[size_t(i)] = TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0};
        }
        setTables(table);
        if (NewDepth != 8)
            for (size_t i = 0; i < N; ++i)
                for (int y = 0; y < H; ++y)
                    PutIndexRow(Results[i].GetScanLine(y), W, Depth, Q.Image->Rows[i * size_t(H) + size_t(y)]);
        if (Depth != NewDepth)
            for (TDIBSurface& R : Results)
                R.SetBitCount(NewDepth);
    } else {
        // Direct conversion through two plain buffers.
        const int SourceDepth = First.GetColorDepth();
        const int SourceFormat = SourceDepth == 15 ? 555 : SourceDepth == 16 ? 565 : SourceDepth == 24 ? 0 : 888;
        // The sources are read where they lie; at palette depths and 24 bits the converter
        // writes into the results' rows.
        const bool intoResult = NewDepth <= 8 || NewDepth == 24;
        std::optional<TRowView> into;
        if (intoResult) {
            startAll(NewDepth);
            into.emplace(ResultParts, 0, true);
        }
        std::unique_ptr<TFastDIB> Dest = intoResult ? std::move(into->Buffer) : std::make_unique<TFastDIB>();
        {
            TRowView view(Parts, SourceFormat, false);
            std::unique_ptr<TFastDIB> Source = std::move(view.Buffer);
            if (OldDepth <= 8)
                std::copy_n(First.ColorTable.begin(), 1 << OldDepth, Source->ColorTable);
            if (NewDepth == 1 && OldDepth >= 8) {
                // Deep sources reach one bit through 16 colours.
                auto Temp = std::make_unique<TFastDIB>();
                Temp->SetTallSize(W, Source->Height, 0, 4);
                FastQuantConvert(*Temp, *Source, Dither, 15);
                Source = std::move(Temp);
            }
            if (!intoResult)
                Dest->SetSize(W, H, NewDepth == 15 ? 555 : NewDepth == 16 ? 565 : 0, NewDepth == 15 ? 16 : NewDepth);
            FastQuantConvert(*Dest, *Source, Dither, NewDepth <= 8 ? std::clamp(MaxIndex, 1, NewColors - 1) : MaxIndex);
        }
        if (!intoResult)
            startAll(NewDepth);
        if (NewDepth <= 8) {
            TColorTable table{};
            std::copy_n(Dest->ColorTable, NewColors, table.begin());
            setTables(table);
        }
        if (!intoResult) {
            // Only one part comes here (deeper targets convert part by part).
            TDIBSurface& Result = Results.front();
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

    // Hand the new stores over; the alpha planes, ClipRects and everything else stay.
    for (size_t i = 0; i < N; ++i) {
        Parts[i]->TDIB::Assign(&Results[i]);
        Parts[i]->PaletteModified = true;
    }
}

}  // namespace

void TDIBSurface::ConvertDepth(int Method, int NewDepth, int MaxIndex, bool Dither)
{
    TDIBSurface* self = this;
    ConvertParts(std::span<TDIBSurface* const>(&self, 1), Method, NewDepth, MaxIndex, Dither);
}

void ConvertDepthTogether(std::span<TDIBSurface* const> Surfaces, int Method, int NewDepth, int MaxIndex, bool Dither)
{
    ConvertParts(Surfaces, Method, NewDepth, MaxIndex, Dither);
}

}  // namespace kv
