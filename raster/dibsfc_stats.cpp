// TDIBSurface: colour statistics (distinct values, used colours and indexes, a free
// palette index) and the counters that share one table across several images.
//
// Pixels are read top row first, left to right; "first appearance" means this order.
// Membership is kept in tables and bit sets, so every routine is linear in the pixels.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"
#include "raster/rows.h"

namespace kv {

namespace {

constexpr size_t RGBSetBytes = 2097152;  // one bit per 24-bit colour

// Addressable rows of a bitmap, read without unsharing its store (RLE data is
// expanded first).
struct TRows {
    explicit TRows(TDIB& Image)
    {
        if (Image.GetEmpty())
            return;
        Image.Expand();
        Top = Image.GetTopLineReadOnly();
        Step = Image.RowStep;
        Width = Image.Width;
        Height = Image.Height;
    }
    const uint8_t* Row(int Y) const { return Top + Y * Step; }
    bool Empty() const { return Top == nullptr || Width <= 0 || Height <= 0; }

    const uint8_t* Top = nullptr;
    int64_t Step = 0;
    int Width = 0;
    int Height = 0;
};

inline uint32_t Rgb24(const uint8_t* P) { return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16); }

// ---- 1 bit ---------------------------------------------------------------------------------

// Which of the two indexes occur: First is listed first (for a width of 8 or more the
// index 1 when the first byte has a set bit, else 0; for narrower images pixel (0, 0)'s
// index); Both tells whether the other one occurs too.
struct TOneBitScan {
    uint32_t First = 0;
    bool Both = false;
};

TOneBitScan ScanOneBit(const TRows& Rows)
{
    TOneBitScan S;
    if (Rows.Empty())
        return S;
    const int WholeBytes = Rows.Width / 8;
    const uint8_t* Row0 = Rows.Row(0);
    S.First = Row0[0] >> 7;
    if (WholeBytes > 0) {
        const uint8_t B0 = Row0[0];
        if (B0 != 0 && B0 != 0xFF) {
            S.First = 1;
            S.Both = true;
            return S;
        }
        for (int Y = 0; Y < Rows.Height; ++Y) {
            const uint8_t* R = Rows.Row(Y);
            for (int X = 0; X < WholeBytes; ++X)
                if (R[X] != B0) {
                    S.Both = true;
                    return S;
                }
        }
    }
    for (int Y = 0; Y < Rows.Height; ++Y) {
        const uint8_t* R = Rows.Row(Y);
        for (int X = WholeBytes * 8; X < Rows.Width; ++X)
            if (TPixelTraits<1>::Get(R, X) != S.First) {
                S.Both = true;
                return S;
            }
    }
    return S;
}

// ---- 4 and 8 bits: indexes in order of first appearance -------------------------------

// Calls Visit(index) for every pixel in scan order (4 bits: whole bytes of every row,
// high nibble first, then the odd last column of every row) until Visit returns false.
template <typename F>
void VisitIndices4(const TRows& Rows, F&& Visit)
{
    if (Rows.Empty())
        return;
    const int WholeBytes = Rows.Width / 2;
    for (int Y = 0; Y < Rows.Height; ++Y) {
        const uint8_t* R = Rows.Row(Y);
        for (int X = 0; X < WholeBytes; ++X) {
            if (!Visit(uint32_t(R[X] >> 4)) || !Visit(uint32_t(R[X] & 0x0F)))
                return;
        }
    }
    if (Rows.Width & 1) {
        for (int Y = 0; Y < Rows.Height; ++Y)
            if (!Visit(uint32_t(Rows.Row(Y)[WholeBytes] >> 4)))
                return;
    }
}

// Calls Visit(index) in scan order for the pixels of every part of the rows that holds an
// index Seen(index) does not know yet, until Visit returns false. Pixels whose indexes are all
// known are passed over: Visit, which marks what it sees, would change nothing there.
//
// With the vector rows and rows of a block or more, blocks of known indexes are passed over
// by testing them against the set of known indexes, and each block that holds a new one is
// visited: a new index comes once per index, so at most 256 blocks are visited (and the ends
// of rows that hold a new one). Otherwise a run's indexes are first marked in a table of its
// own, one store per pixel, and a run whose indexes are all known is passed over.
template <typename K, typename F>
void VisitIndices8(const TRows& Rows, K&& Seen, F&& Visit)
{
    if (Rows.Empty())
        return;
    constexpr size_t Block = 32;
    const auto knownBlocks = kv::Rows().KnownBytesBlocks;
    if (knownBlocks && size_t(Rows.Width) >= Block) {
        uint8_t set[32] = {};  // laid out as the rows read it
        auto add = [&](uint32_t I) { set[(I >> 7) * 16 + (I & 15)] |= uint8_t(1u << ((I >> 4) & 7)); };
        for (uint32_t I = 0; I < 256; ++I)
            if (Seen(I))
                add(I);
        const size_t n = size_t(Rows.Width);
        for (int Y = 0; Y < Rows.Height; ++Y) {
            const uint8_t* R = Rows.Row(Y);
            // The row four ahead is fetched early: the processor's own prefetch stops at
            // page ends, and bottom-up rows run down through memory.
            if (Y + 4 < Rows.Height) {
                const uint8_t* ahead = Rows.Row(Y + 4);
                for (size_t k = 0; k < n; k += 64)
                    __builtin_prefetch(ahead + k);
            }
            size_t x = 0;
            while (x < n) {
                x += knownBlocks(R + x, n - x, set);
                // A row's end shorter than a block is tested as the last block of the row.
                if (x < n && n - x < Block && knownBlocks(R + n - Block, Block, set) == Block)
                    break;
                for (const size_t end = std::min(n, x + Block); x < end; ++x) {
                    if (!Visit(uint32_t(R[x])))
                        return;
                    add(R[x]);
                }
            }
        }
        return;
    }
    constexpr int64_t RunPixels = 8192;
    int first = 0;
    int64_t pixels = 0;
    uint8_t here[256] = {};
    for (int Y = 0; Y < Rows.Height; ++Y) {
        const uint8_t* R = Rows.Row(Y);
        for (int X = 0; X < Rows.Width; ++X)
            here[R[X]] = 1;
        pixels += Rows.Width;
        if (pixels < RunPixels && Y + 1 < Rows.Height)
            continue;
        bool fresh = false;
        for (uint32_t I = 0; I < 256; ++I)
            fresh |= here[I] != 0 && !Seen(I);
        if (fresh)
            for (int V = first; V <= Y; ++V) {
                const uint8_t* Row = Rows.Row(V);
                for (int X = 0; X < Rows.Width; ++X)
                    if (!Visit(uint32_t(Row[X])))
                        return;
            }
        std::fill(std::begin(here), std::end(here), uint8_t(0));
        first = Y + 1;
        pixels = 0;
    }
}

// Distinct indexes of a 4- or 8-bit image in order of first appearance; stops once all
// 2^Bits are seen.
std::vector<uint32_t> DistinctIndices(const TRows& Rows, int Bits)
{
    const uint32_t All = 1u << Bits;
    bool Seen[256] = {};
    std::vector<uint32_t> Order;
    auto Visit = [&](uint32_t I) {
        if (!Seen[I]) {
            Seen[I] = true;
            Order.push_back(I);
        }
        return Order.size() < All;
    };
    if (Bits == 4)
        VisitIndices4(Rows, Visit);
    else
        VisitIndices8(Rows, [&](uint32_t I) { return Seen[I]; }, Visit);
    return Order;
}

// Indexes of a palette image in the order of the lists.
std::vector<uint32_t> UsedIndexList(const TRows& Rows, int BitCount)
{
    std::vector<uint32_t> L;
    if (Rows.Empty())
        return L;
    if (BitCount == 1) {
        const TOneBitScan S = ScanOneBit(Rows);
        L.push_back(S.First);
        if (S.Both)
            L.push_back(S.First ^ 1);
        return L;
    }
    return DistinctIndices(Rows, BitCount);
}

// ---- 16 bits -------------------------------------------------------------------------------

std::vector<uint32_t> DistinctWords(const TRows& Rows)
{
    std::vector<uint64_t> Seen(65536 / 64, 0);
    std::vector<uint32_t> Order;
    if (Rows.Empty())
        return Order;
    for (int Y = 0; Y < Rows.Height; ++Y) {
        const uint8_t* R = Rows.Row(Y);
        for (int X = 0; X < Rows.Width; ++X) {
            const uint32_t V = TPixelTraits<16>::Get(R, X);
            uint64_t& W = Seen[V >> 6];
            const uint64_t M = uint64_t(1) << (V & 63);
            if (!(W & M)) {
                W |= M;
                Order.push_back(V);
            }
        }
    }
    return Order;
}

// ---- 24 and 32 bits ----------------------------------------------------------------------

// Sets the bit of every colour of the image in Set (RGBSetBytes bytes: colour 0xRRGGBB
// at byte value shr 3, bit value and 7).
template <int Bytes>
void MarkColors(const TRows& Rows, uint8_t* Set)
{
    for (int Y = 0; Y < Rows.Height; ++Y) {
        const uint8_t* P = Rows.Row(Y);
        for (int X = 0; X < Rows.Width; ++X, P += Bytes) {
            const uint32_t V = Rgb24(P);
            Set[V >> 3] |= uint8_t(1u << (V & 7));
        }
    }
}

int64_t CountBits(const uint8_t* Set, size_t Bytes)
{
    int64_t N = 0;
    size_t I = 0;
    for (; I + 8 <= Bytes; I += 8) {
        uint64_t W;
        std::memcpy(&W, Set + I, 8);
        N += std::popcount(W);
    }
    for (; I < Bytes; ++I)
        N += std::popcount(unsigned(Set[I]));
    return N;
}

template <int Bytes>
std::vector<uint32_t> DistinctColors(const TRows& Rows)
{
    std::vector<uint32_t> Order;
    if (Rows.Empty())
        return Order;
    std::vector<uint8_t> Set(RGBSetBytes, 0);
    for (int Y = 0; Y < Rows.Height; ++Y) {
        const uint8_t* P = Rows.Row(Y);
        for (int X = 0; X < Rows.Width; ++X, P += Bytes) {
            const uint32_t V = Rgb24(P);
            uint8_t& B = Set[V >> 3];
            const uint8_t M = uint8_t(1u << (V & 7));
            if (!(B & M)) {
                B |= M;
                Order.push_back(V);
            }
        }
    }
    return Order;
}

int CountRGB(const TRows& Rows, int Bytes)
{
    if (Rows.Empty())
        return 0;
    std::vector<uint8_t> Set(RGBSetBytes, 0);
    if (Bytes == 3)
        MarkColors<3>(Rows, Set.data());
    else
        MarkColors<4>(Rows, Set.data());
    return int(CountBits(Set.data(), Set.size()));
}

uint32_t QuadEntry(const TRGBQuad& Q)
{
    return uint32_t(Q.rgbBlue) | (uint32_t(Q.rgbGreen) << 8) | (uint32_t(Q.rgbRed) << 16) |
           (uint32_t(Q.rgbReserved) << 24);
}

// The shared-table counters take one kind of image each.
void RequireBitCount(const TDIB& Image, int Bits)
{
    if (Image.BitCount != Bits)
        throw EInvalidGraphicOperation(Format("image of %d bits where %d bits are counted", Image.BitCount, Bits));
}

void EnsureTable(std::vector<uint8_t>& Table, size_t Bytes)
{
    if (Table.size() < Bytes)
        Table.resize(Bytes, 0);
}

int CountNewIndices(const TRows& Rows, int Bits, std::vector<uint8_t>& Table)
{
    const size_t All = size_t(1) << Bits;
    EnsureTable(Table, All);
    size_t Marked = 0;
    for (size_t I = 0; I < All; ++I)
        Marked += Table[I] != 0;
    int New = 0;
    auto Visit = [&](uint32_t I) {
        if (!Table[I]) {
            Table[I] = 1;
            ++New;
            ++Marked;
        }
        return Marked < All;
    };
    if (Marked < All) {
        if (Bits == 4)
            VisitIndices4(Rows, Visit);
        else
            VisitIndices8(Rows, [&](uint32_t I) { return Table[I] != 0; }, Visit);
    }
    return New;
}

}  // namespace

// ---- TDIBSurface -----------------------------------------------------------------------

int TDIBSurface::CountColors()
{
    TRows Rows(*this);
    if (Rows.Empty())
        return 0;
    int Count = 0;
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        if constexpr (B == 1) {
            Count = ScanOneBit(Rows).Both ? 2 : 1;
        } else if constexpr (B <= 8) {
            Count = int(DistinctIndices(Rows, B).size());
        } else if constexpr (B == 16) {
            std::vector<uint64_t> Seen(65536 / 64, 0);
            for (int Y = 0; Y < Rows.Height; ++Y) {
                const uint8_t* R = Rows.Row(Y);
                for (int X = 0; X < Rows.Width; ++X) {
                    const uint32_t V = TPixelTraits<16>::Get(R, X);
                    Seen[V >> 6] |= uint64_t(1) << (V & 63);
                }
            }
            for (uint64_t W : Seen)
                Count += std::popcount(W);
        } else {
            Count = CountRGB(Rows, B / 8);
        }
    });
    return Count;
}

int TDIBSurface::GetUsedColors(std::vector<uint32_t>& List)
{
    List.clear();
    // The lists of direct-colour images read writable rows: a shared store is made
    // unique first. Palette images are read as they are.
    if (BitCount > 8)
        GetTopLine();
    TRows Rows(*this);
    if (Rows.Empty())
        return 0;
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        if constexpr (B <= 8) {
            for (uint32_t I : UsedIndexList(Rows, B))
                List.push_back(QuadEntry(ColorTable[I]));
        } else if constexpr (B == 16) {
            for (uint32_t V : DistinctWords(Rows)) {
                uint8_t R, G, Bl;
                PixelToRGB(V, R, G, Bl);
                List.push_back(uint32_t(Bl) | (uint32_t(G) << 8) | (uint32_t(R) << 16));
            }
        } else {
            List = DistinctColors<B / 8>(Rows);
        }
    });
    return int(List.size());
}

int TDIBSurface::GetUsedIndices(std::vector<uint32_t>& List)
{
    if (!IsPixelBitCount(BitCount) || BitCount > 8)
        return 0;
    List.clear();
    TRows Rows(*this);
    List = UsedIndexList(Rows, BitCount);
    return int(List.size());
}

int TDIBSurface::FindUnusedIndex()
{
    if (BitCount != 1 && BitCount != 4 && BitCount != 8)
        return -1;
    TRows Rows(*this);
    if (Rows.Empty())
        return 0;
    if (BitCount == 1) {
        const TOneBitScan S = ScanOneBit(Rows);
        return S.Both ? -1 : int(S.First ^ 1);
    }
    const std::vector<uint32_t> Used = DistinctIndices(Rows, BitCount);
    bool Seen[256] = {};
    for (uint32_t I : Used)
        Seen[I] = true;
    for (int I = 0; I < (1 << BitCount); ++I)
        if (!Seen[I])
            return I;
    return -1;
}

// ---- Shared-table counters -----------------------------------------------------------------

int CountColors4(TDIB& Image, std::vector<uint8_t>& Table)
{
    if (Image.GetEmpty())
        return 0;
    RequireBitCount(Image, 4);
    return CountNewIndices(TRows(Image), 4, Table);
}

int CountColors8(TDIB& Image, std::vector<uint8_t>& Table)
{
    if (Image.GetEmpty())
        return 0;
    RequireBitCount(Image, 8);
    return CountNewIndices(TRows(Image), 8, Table);
}

int CountColors16(TDIB& Image, std::vector<uint8_t>& Table)
{
    if (Image.GetEmpty())
        return 0;
    RequireBitCount(Image, 16);
    EnsureTable(Table, 65536);
    TRows Rows(Image);
    int New = 0;
    for (int Y = 0; Y < Rows.Height; ++Y) {
        const uint8_t* R = Rows.Row(Y);
        for (int X = 0; X < Rows.Width; ++X) {
            uint8_t& T = Table[TPixelTraits<16>::Get(R, X)];
            New += T == 0;
            T = 1;
        }
    }
    return New;
}

static int CountNewColors(TDIB& Image, std::vector<uint8_t>& Table, int Bits)
{
    if (Image.GetEmpty())
        return 0;
    RequireBitCount(Image, Bits);
    EnsureTable(Table, RGBSetBytes);
    TRows Rows(Image);
    const int64_t Before = CountBits(Table.data(), RGBSetBytes);
    if (Bits == 24)
        MarkColors<3>(Rows, Table.data());
    else
        MarkColors<4>(Rows, Table.data());
    return int(CountBits(Table.data(), RGBSetBytes) - Before);
}

int CountColors24(TDIB& Image, std::vector<uint8_t>& Table) { return CountNewColors(Image, Table, 24); }

int CountColors32(TDIB& Image, std::vector<uint8_t>& Table) { return CountNewColors(Image, Table, 32); }

}  // namespace kv
