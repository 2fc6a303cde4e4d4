// Pixel access, bit-count change, greyscale, inversion, progress reporting and the
// palette cache of TDIB, and the nearest-palette-index rule.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "platform/tick.h"
#include "raster/dib.h"
#include "raster/dibshared.h"
#include "raster/pixeltraits.h"
#include "raster/rows.h"

namespace kv {

namespace {

// ---------------------------------------------------------------------------
// Nearest palette entry: smallest squared RGB distance, lowest index on ties.
//
// The colour cube is split into 32 x 32 x 32 cells of 8 x 8 x 8 colours. For each cell
// that is asked about, the entries that can be nearest to some colour of the cell are
// listed once, in index order: an entry whose smallest distance to the cell exceeds the
// smallest largest distance of any entry can never win (nor tie). A lookup then scans
// only that short list, so the result is exact and the same as a scan of all entries.
// Each colour found is remembered in a memo of colours (rows.h), one word a slot, which the
// row functions read eight pixels at a time; a colour whose slot holds another is searched
// again and takes the slot over.

class TNearestTable {
public:
    TNearestTable(const TRGBQuad* Table, int Count)
    {
        count_ = std::clamp(Count, 0, 256);
        for (int i = 0; i < count_; ++i) {
            quads_[size_t(i)] = Table[i];
            rgb_[size_t(i)] = {Table[i].rgbRed, Table[i].rgbGreen, Table[i].rgbBlue};
        }
    }

    // True when Table holds the same colours (the reserved bytes do not count).
    bool Matches(const TRGBQuad* Table, int Count) const
    {
        if (std::clamp(Count, 0, 256) != count_)
            return false;
        if (count_ == 0 || std::memcmp(quads_.data(), Table, size_t(count_) * sizeof(TRGBQuad)) == 0)
            return true;
        for (int i = 0; i < count_; ++i) {
            const TRGBQuad& q = Table[i];
            if (q.rgbRed != rgb_[size_t(i)][0] || q.rgbGreen != rgb_[size_t(i)][1] || q.rgbBlue != rgb_[size_t(i)][2])
                return false;
        }
        return true;
    }

    int Find(uint8_t R, uint8_t G, uint8_t B)
    {
        if (count_ <= 1)
            return 0;
        // A table asked only a few times is scanned whole; the cells pay off later.
        if (scans_ < MaxScans) {
            ++scans_;
            return Scan(R, G, B);
        }
        if (cells_.empty())
            Prepare();
        int misses = 0;
        return Memoised((uint32_t(R) << 16) | (uint32_t(G) << 8) | B, misses);
    }

    // Find of each of N pixels of PixelBytes (3 or 4) bytes, blue first.
    void FindRow(const uint8_t* Pixels, int PixelBytes, int N, uint8_t* Out)
    {
        if (count_ <= 1) {
            std::memset(Out, 0, size_t(N));
            return;
        }
        // A row long enough pays for the cells at once.
        if (cells_.empty() && N >= MaxScans) {
            scans_ = MaxScans;
            Prepare();
        }
        if (cells_.empty()) {
            for (int i = 0; i < N; ++i) {
                const uint32_t c = ColourAt(Pixels, PixelBytes, i);
                Out[i] = uint8_t(Find(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)));
            }
            return;
        }
        // Rows of colours mostly new (a photograph) are searched without the memo for a
        // while: remembering them costs more than it saves.
        const bool memo = memoRest_ == 0;
        if (!memo)
            --memoRest_;
        int done = 0, listed = 0, missed = 0;
        const auto blocks = Rows().NearestMemoBlocks;
        if (memo && blocks) {
            if (misses_.size() < size_t(N))
                misses_.resize(size_t(N));
            done = blocks(Pixels, PixelBytes, N, memo_.data(), Out, misses_.data(), listed);
            // A pixel the memo did not know and the pixels after it that repeat its colour.
            for (int k = 0; k < listed; ++k) {
                const int i = misses_[size_t(k)];
                const uint32_t c = ColourAt(Pixels, PixelBytes, i);
                const uint8_t index = uint8_t(Memoised(c, missed));
                for (int j = i; j < done && ColourAt(Pixels, PixelBytes, j) == c; ++j)
                    Out[j] = index;
            }
        }
        // Neighbours often share a colour: its entry is taken over.
        uint32_t last = 0;
        uint8_t lastIndex = 0;
        for (int i = done; i < N; ++i) {
            const uint32_t c = ColourAt(Pixels, PixelBytes, i);
            if (i == done || c != last) {
                last = c;
                lastIndex = uint8_t(memo ? Memoised(c, missed) : Search(c));
            }
            Out[i] = lastIndex;
        }
        if (memo && missed > N / 4)
            memoRest_ = MemoRestRows;
    }

private:
    static constexpr int CellShift = 3;  // a cell is 2^CellShift colours wide
    static constexpr int CellBits = 8 - CellShift;
    static constexpr uint32_t CellMask = (1u << CellBits) - 1;
    static constexpr uint32_t CellCount = 1u << (3 * CellBits);

    static constexpr int MaxScans = 64;
    static constexpr int MemoRestRows = 32;

    static uint32_t ColourAt(const uint8_t* Pixels, int PixelBytes, int I)
    {
        const uint8_t* p = Pixels + size_t(I) * size_t(PixelBytes);
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }

    static uint32_t MemoSlot(uint32_t Colour) { return (Colour * NearestMemoHash) >> (32 - NearestMemoBits); }

    // The cells' channel tables and the memo. A word of colour 0 matches no colour outside
    // colour 0's own slot, so the memo starts as zeros with that slot filled.
    void Prepare()
    {
        cells_.assign(CellCount, 0);
        BuildChannelTables();
        memo_.assign(NearestMemoSlots, 0);
        static_assert(((0u * NearestMemoHash) >> (32 - NearestMemoBits)) == 0);
        memo_[0] = uint32_t(Search(0));
    }

    // The entry of Colour (0x00RRGGBB) through the memo, remembered there (cells prepared);
    // Misses counts the colours the memo did not know.
    int Memoised(uint32_t Colour, int& Misses)
    {
        uint32_t& word = memo_[MemoSlot(Colour)];
        if ((word >> 8) == Colour)
            return int(word & 0xFF);
        ++Misses;
        const int i = Search(Colour);
        word = (Colour << 8) | uint32_t(i);
        return i;
    }

    // The entry of Colour from the candidates of its cell.
    int Search(uint32_t Colour)
    {
        const int R = int(Colour >> 16), G = int((Colour >> 8) & 0xFF), B = int(Colour & 0xFF);
        const uint32_t cell = (uint32_t(R >> CellShift) << (2 * CellBits)) | (uint32_t(G >> CellShift) << CellBits) |
                              uint32_t(B >> CellShift);
        uint64_t& slot = cells_[cell];
        if (slot == 0)
            slot = BuildCell(cell);
        const size_t start = size_t(slot >> 16) - 1, n = size_t(slot & 0xFFFF);
        int best = candidates_[start];
        int bestDist = Distance(best, R, G, B);
        for (size_t k = 1; k < n && bestDist != 0; ++k) {
            const int i = candidates_[start + k];
            const int d = Distance(i, R, G, B);
            if (d < bestDist) {
                bestDist = d;
                best = i;
            }
        }
        return best;
    }

    int Scan(int R, int G, int B) const
    {
        int best = 0, bestDist = std::numeric_limits<int>::max();
        for (int i = 0; i < count_ && bestDist != 0; ++i) {
            const int d = Distance(i, R, G, B);
            if (d < bestDist) {
                bestDist = d;
                best = i;
            }
        }
        return best;
    }

    int Distance(int I, int R, int G, int B) const
    {
        const auto& e = rgb_[size_t(I)];
        const int dr = R - e[0], dg = G - e[1], db = B - e[2];
        return dr * dr + dg * dg + db * db;
    }

    // Per channel and cell coordinate, each entry's smallest and largest squared distance
    // along that channel to the cell's range.
    void BuildChannelTables()
    {
        constexpr int side = 1 << CellBits, width = 1 << CellShift;
        near_.assign(size_t(3 * side * 256), 0);
        far_.assign(size_t(3 * side * 256), 0);
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < side; ++k) {
                const int a = k * width, b = a + width - 1;
                int32_t* n = &near_[size_t((c * side + k) * 256)];
                int32_t* f = &far_[size_t((c * side + k) * 256)];
                for (int i = 0; i < count_; ++i) {
                    const int v = rgb_[size_t(i)][size_t(c)];
                    const int d = v < a ? a - v : (v > b ? v - b : 0);
                    const int e = std::max(std::abs(v - a), std::abs(v - b));
                    n[i] = d * d;
                    f[i] = e * e;
                }
            }
    }

    // Lists the candidates of one cell; returns (start + 1) << 16 | count.
    uint64_t BuildCell(uint32_t Cell)
    {
        constexpr int side = 1 << CellBits;
        const size_t k[3] = {size_t((Cell >> (2 * CellBits)) & CellMask), size_t((Cell >> CellBits) & CellMask),
                             size_t(Cell & CellMask)};
        const int32_t* nr = &near_[(0 * side + k[0]) * 256];
        const int32_t* ng = &near_[(1 * side + k[1]) * 256];
        const int32_t* nb = &near_[(2 * side + k[2]) * 256];
        const int32_t* fr = &far_[(0 * side + k[0]) * 256];
        const int32_t* fg = &far_[(1 * side + k[1]) * 256];
        const int32_t* fb = &far_[(2 * side + k[2]) * 256];
        int32_t dmin[256];
        int32_t bestMax = std::numeric_limits<int32_t>::max();
        for (int i = 0; i < count_; ++i) {
            dmin[i] = nr[i] + ng[i] + nb[i];
            bestMax = std::min(bestMax, fr[i] + fg[i] + fb[i]);
        }
        const uint64_t start = candidates_.size();
        for (int i = 0; i < count_; ++i)
            if (dmin[i] <= bestMax)
                candidates_.push_back(uint8_t(i));
        const uint64_t n = candidates_.size() - start;
        return ((start + 1) << 16) | n;
    }

    int count_ = 0;
    int scans_ = 0;
    std::array<TRGBQuad, 256> quads_{};
    std::array<std::array<uint8_t, 3>, 256> rgb_{};
    std::vector<uint64_t> cells_;  // 0: not listed yet
    std::vector<uint8_t> candidates_;
    std::vector<int32_t> near_, far_;
    std::vector<uint32_t> memo_;  // NearestMemoSlots words (rows.h)
    std::vector<int32_t> misses_;
    int memoRest_ = 0;  // rows still to search without the memo
};

// The few tables looked up most recently, newest first.
struct TNearestCache {
    std::mutex Lock;
    std::vector<std::unique_ptr<TNearestTable>> Tables;
    static constexpr size_t MaxTables = 8;
};

TNearestCache& NearestCache()
{
    static TNearestCache* cache = new TNearestCache;  // outlives every static bitmap
    return *cache;
}

// ---------------------------------------------------------------------------
// Fixed tables of the reduction to a palette.

void BuildColorCube(TColorTable& Table, int RBits, int GBits, int BBits)
{
    const int rm = (1 << RBits) - 1, gm = (1 << GBits) - 1, bm = (1 << BBits) - 1;
    for (int i = 0; i < 256; ++i) {
        TRGBQuad& q = Table[size_t(i)];
        q.rgbBlue = uint8_t((i & bm) * 255 / bm);
        q.rgbGreen = uint8_t(((i >> BBits) & gm) * 255 / gm);
        q.rgbRed = uint8_t(((i >> (GBits + BBits)) & rm) * 255 / rm);
        q.rgbReserved = 0;
    }
}

void SetFixedTable(TColorTable& Table, int N)
{
    switch (N) {
    case 1:
        SetMaskColors(Table);
        break;
    case 4:
        BuildColorCube(Table, 1, 2, 1);
        break;
    case 8:
        BuildColorCube(Table, 3, 3, 2);
        break;
    default:
        break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// The memoised table of Table's first Count entries; the caller holds the cache's lock.
TNearestTable& CachedNearestTable(TNearestCache& Cache, const TRGBQuad* Table, int Count)
{
    auto& list = Cache.Tables;
    size_t i = 0;
    while (i < list.size() && !list[i]->Matches(Table, Count))
        ++i;
    if (i == list.size()) {
        if (list.size() >= TNearestCache::MaxTables)
            list.pop_back();
        list.insert(list.begin(), std::make_unique<TNearestTable>(Table, Count));
    } else if (i != 0) {
        std::rotate(list.begin(), list.begin() + ptrdiff_t(i), list.begin() + ptrdiff_t(i) + 1);
    }
    return *list.front();
}

}  // namespace

void NearestIndexRow(const TRGBQuad* Table, int Count, const uint32_t* Colors, int Width, uint8_t* Out)
{
    static_assert(std::endian::native == std::endian::little, "a colour's bytes are blue, green, red, fourth");
    NearestIndexRow(Table, Count, reinterpret_cast<const uint8_t*>(Colors), 4, Width, Out);
}

void NearestIndexRow(const TRGBQuad* Table, int Count, const uint8_t* Pixels, int PixelBytes, int Width, uint8_t* Out)
{
    if (Width <= 0)
        return;
    if (Table == nullptr || Count <= 1) {
        std::memset(Out, 0, size_t(Width));
        return;
    }
    TNearestCache& cache = NearestCache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    CachedNearestTable(cache, Table, Count).FindRow(Pixels, PixelBytes, Width, Out);
}

int GetNearestPaletteIndex(const TRGBQuad* Table, int Count, uint8_t R, uint8_t G, uint8_t B)
{
    if (Table == nullptr || Count <= 1)
        return 0;
    TNearestCache& cache = NearestCache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    return CachedNearestTable(cache, Table, Count).Find(R, G, B);
}

// ---------------------------------------------------------------------------
// Pixels.

uint32_t TDIB::GetPixel(int X, int Y)
{
    Expand();
    if (X < 0 || Y < 0 || X >= Width || Y >= Height || Size <= 0)
        return 0;
    const uint8_t* row = GetScanLineReadOnly(Y);
    return row ? GetPixelOf(BitCount, row, X) : 0;
}

void TDIB::SetPixel(int X, int Y, uint32_t Value)
{
    MakeUnique(true);
    if (X < 0 || Y < 0 || X >= Width || Y >= Height || Size <= 0)
        return;
    uint8_t* row = GetScanLine(Y);
    if (row)
        SetPixelOf(BitCount, row, X, Value);
}

uint32_t TDIB::GetPixelFast(int X, int Y)
{
    const TDIBSharedImage* img = Image;
    if (img == nullptr || img->Compressed || img->TopLine == nullptr)
        return GetPixel(X, Y);
    if (X < 0 || Y < 0 || X >= img->Width || Y >= img->Height)
        return 0;
    return GetPixelOf(img->BitCount, img->TopLine + int64_t(Y) * img->RowStep, X);
}

void TDIB::SetPixelFast(int X, int Y, uint32_t Value)
{
    TDIBSharedImage* img = Image;
    if (img == nullptr || img->Compressed || img->TopLine == nullptr) {
        SetPixel(X, Y, Value);
        return;
    }
    if (X < 0 || Y < 0 || X >= img->Width || Y >= img->Height)
        return;
    SetPixelOf(img->BitCount, img->TopLine + int64_t(Y) * img->RowStep, X, Value);
}

// ---------------------------------------------------------------------------
// Bit count and colours.

void TDIB::SetBitCount(int N)
{
    if (N <= 0) {
        Clear();
        return;
    }
    if (GetEmpty()) {
        SetSize(std::max(Width, 1), std::max(Height, 1), N);
        return;
    }

    // The source keeps the current pixels while the new store is filled; a store it makes
    // (expanding RLE data) is a temporary and never goes to swap.
    TDIB source;
    source.AllowSwap = false;
    source.SetImage(Image);
    SetSize(Width, Height, N);
    if (Image == source.Image)
        return;
    source.Expand();

    // N names the depth (15 on a surface); the rows are written by the stored bit count.
    N = BitCount;
    const int S = source.BitCount;
    const int w = std::min(Width, source.Width), h = std::min(Height, source.Height);
    const int64_t rowBytes = WidthBytes;

    uint32_t lut[256];
    ColorTableValues(source.ColorTable, lut);
    const TRowFormat from = MakeRowFormat(S, source.ImageChannelFormat, lut);
    if (N > 8) {
        // To direct colour from any source.
        const TRowFormat to = MakeRowFormat(N, ImageChannelFormat);
        std::vector<uint32_t> colors(size_t(std::max(w, 1)));
        for (int y = 0; y < h; ++y) {
            DecodeRowAt(source.GetScanLineReadOnly(y), w, from, colors.data());
            uint8_t* row = GetScanLine(y);
            std::memset(row, 0, size_t(rowBytes));
            EncodeRowAt(row, w, to, colors.data());
        }
    } else if (S <= 8 && N >= S) {
        // To a larger palette: the indexes stay, the colour table came with SetSize.
        std::vector<uint8_t> indexes(size_t(std::max(w, 1)));
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = source.GetScanLineReadOnly(y);
            DispatchBitCount(S, [&](auto bits) {
                if constexpr (decltype(bits)::value <= 8)
                    GetRawRow<decltype(bits)::value>(src, 0, w, indexes.data());
            });
            uint8_t* row = GetScanLine(y);
            std::memset(row, 0, size_t(rowBytes));
            PutIndexRow(row, w, N, indexes.data());
        }
    } else {
        // To a smaller palette or from direct colour: a fixed table, each colour mapped
        // to its nearest entry.
        SetFixedTable(ColorTable, N);
        ApplyColorTable();
        std::vector<uint32_t> colors(size_t(std::max(w, 1)));
        std::vector<uint8_t> indexes(size_t(std::max(w, 1)));
        for (int y = 0; y < h; ++y) {
            DecodeRowAt(source.GetScanLineReadOnly(y), w, from, colors.data());
            NearestIndexRow(ColorTable.data(), 1 << N, colors.data(), w, indexes.data());
            uint8_t* row = GetScanLine(y);
            std::memset(row, 0, size_t(rowBytes));
            PutIndexRow(row, w, N, indexes.data());
        }
    }
}

void TDIB::Greyscale(int N)
{
    if (GetEmpty())
        return;

    // The grey of a colour is the sum of its channels' truncated products with the weights
    // (rows.h), worked out by the row functions over 24- or 32-bit pixels.
    const TRowFunctions& rows = Rows();

    // A 24- or 32-bit image greyed at its own depth keeps its store: each row is turned in
    // place, with the same result as the conversion below (a fourth byte of 0, padding 0).
    if ((N == 24 || N == 32) && N == BitCount && SameChannelMasks(ImageChannelFormat, ChannelFormat) &&
        (RowStep > 0) == TopDownRows) {
        const size_t used = size_t(Width) * size_t(N / 8);
        StartProgress("Greyscale");
        try {
            for (int y = 0; y < Height; ++y) {
                uint8_t* p = GetScanLine(y);
                (N == 32 ? rows.Grey32 : rows.Grey24)(p, size_t(Width));
                std::memset(p + used, 0, size_t(WidthBytes) - used);
                UpdateProgress(y);
            }
        } catch (...) {
            EndProgress();
            throw;
        }
        EndProgress();
        return;
    }

    TDIB source;
    source.AllowSwap = false;
    source.SetImage(Image);
    source.Expand();
    SetSize(Width, Height, N);
    N = BitCount;  // 15 on a surface is stored as 16 bits

    if (N >= 1 && N <= 8) {
        ColorTable.fill(TRGBQuad{});
        for (int i = 0; i < (1 << N); ++i) {
            int v = i << (8 - N);
            v |= v >> N;
            ColorTable[size_t(i)] = TRGBQuad{uint8_t(v), uint8_t(v), uint8_t(v), 0};
        }
        ApplyColorTable();
    }

    const int S = source.BitCount;
    const int w = std::min(Width, source.Width), h = std::min(Height, source.Height);
    uint32_t lut[256];
    ColorTableValues(source.ColorTable, lut);
    const TRowFormat from = MakeRowFormat(S, source.ImageChannelFormat, lut), to = MakeRowFormat(N, ImageChannelFormat);
    std::vector<uint32_t> colors(size_t(std::max(w, 1)));
    std::vector<uint8_t> greys(size_t(std::max(w, 1)));

    StartProgress("Greyscale");
    try {
        for (int y = 0; y < h; ++y) {
            DecodeRowAt(source.GetScanLineReadOnly(y), w, from, colors.data());
            // Colours 0x00RRGGBB lie in memory as 32-bit pixels: each becomes grey x 0x010101.
            rows.Grey32(reinterpret_cast<uint8_t*>(colors.data()), size_t(w));
            uint8_t* row = GetScanLine(y);
            std::memset(row, 0, size_t(WidthBytes));
            if (N <= 8) {
                // Greys of 1 and 4 bits keep their top bits (1 bit: above 127).
                for (int x = 0; x < w; ++x) {
                    const uint8_t g = uint8_t(colors[size_t(x)]);
                    greys[size_t(x)] = N == 8 ? g : N == 1 ? uint8_t(g > 127 ? 1 : 0) : uint8_t(g >> 4);
                }
                PutIndexRow(row, w, N, greys.data());
            } else {
                EncodeRowAt(row, w, to, colors.data());
            }
            UpdateProgress(y);
        }
    } catch (...) {
        EndProgress();
        throw;
    }
    EndProgress();
}

void TDIB::InvertColors()
{
    if (GetEmpty())
        return;
    if (BitCount > 8) {
        uint8_t* p = GetBits();
        if (p == nullptr)
            return;
        // Eight bytes at a time; the count is read once (the bytes could alias it).
        const size_t n = size_t(Size);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            v = ~v;
            std::memcpy(p + i, &v, 8);
        }
        for (; i < n; ++i)
            p[i] = uint8_t(~p[i]);
    } else {
        for (TRGBQuad& q : ColorTable) {
            q.rgbRed = uint8_t(~q.rgbRed);
            q.rgbGreen = uint8_t(~q.rgbGreen);
            q.rgbBlue = uint8_t(~q.rgbBlue);
        }
        ApplyColorTable();
    }
}

// ---------------------------------------------------------------------------
// Progress.

void TDIB::StartProgress(const std::string& Message)
{
    ProgressMessage = Message;
    ProgressOldY = 0;
    ProgressOldTime = GetTickCount();
    ProgressOld = 0;
    ProgressY = 0;
    Progress(TProgressStage::psStarting, 0, false, Rect(0, 0, Width, Height), ProgressMessage);
}

void TDIB::UpdateProgress(int Y)
{
    const int percent = Height > 0 ? int(int64_t(Y) * 100 / Height) : 0;
    const uint32_t now = GetTickCount();
    // A partial redraw after 200 ms and 32 rows; none at all when the first third of
    // the rows passed without one.
    const bool redraw = now - ProgressOldTime > 200 && ProgressY - ProgressOldY > 32 &&
                        (ProgressOldY > 0 || ProgressY < Height / 3);
    if (percent != ProgressOld || redraw) {
        ProgressOld = percent;
        Progress(TProgressStage::psRunning, percent, redraw, Rect(0, ProgressOldY, Width, ProgressY), ProgressMessage);
        if (redraw) {
            ProgressOldY = ProgressY;
            ProgressOldTime = now;
        }
    }
    ++ProgressY;
}

void TDIB::EndProgress()
{
    Progress(TProgressStage::psEnding, 100, true, Rect(0, ProgressOldY, Width, Height), ProgressMessage);
}

// ---------------------------------------------------------------------------
// Palette cache.

struct TPaletteManager::Item {
    int Key = 0;
    HPALETTE Handle = 0;
    int RefCount = 0;
    TColorTable Colors{};
    int Count = 0;
    // The logical palette behind the handle.
    uint16_t Version = 0x300;
    std::vector<TPaletteEntry> Entries;
};

HPALETTE TPaletteManager::Acquire(const TRGBQuad* Colors, int Count)
{
    if (Colors == nullptr || Count <= 0)
        return 0;
    Count = std::min(Count, 256);
    int key = Count;
    for (int i = 0; i < Count; ++i)
        key += Colors[i].rgbBlue + Colors[i].rgbGreen + Colors[i].rgbRed;
    for (Item* it : items_)
        if (it->Key == key && it->Count == Count &&
            std::memcmp(it->Colors.data(), Colors, size_t(Count) * sizeof(TRGBQuad)) == 0) {
            ++it->RefCount;
            return it->Handle;
        }

    // Handles are never reused, so a stale handle cannot name a newer palette.
    static HPALETTE nextHandle = 0;
    auto item = std::make_unique<Item>();
    item->Key = key;
    std::copy(Colors, Colors + Count, item->Colors.begin());
    item->Count = Count;
    item->Entries.resize(size_t(Count));
    QuadsToPaletteEntries(Colors, item->Entries.data(), Count);
    item->Handle = ++nextHandle;
    item->RefCount = 1;
    items_.push_back(item.get());
    return item.release()->Handle;
}

void TPaletteManager::Release(HPALETTE& Handle)
{
    if (Handle == 0)
        return;
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if ((*it)->Handle == Handle) {
            Handle = 0;
            if (--(*it)->RefCount <= 0) {
                delete *it;
                items_.erase(it);
            }
            return;
        }
}

int TPaletteManager::GetEntries(HPALETTE Handle, TPaletteEntry* Entries, int MaxCount) const
{
    if (Handle == 0)
        return 0;
    for (const Item* it : items_)
        if (it->Handle == Handle) {
            if (Entries == nullptr)
                return it->Count;
            const int n = std::clamp(MaxCount, 0, it->Count);
            std::copy(it->Entries.begin(), it->Entries.begin() + n, Entries);
            return n;
        }
    return 0;
}

TPaletteManager::~TPaletteManager()
{
    for (Item* it : items_)
        delete it;
    items_.clear();
}

TPaletteManager& PaletteManager()
{
    // Never destroyed: stores released while the program ends still find their cache.
    static TPaletteManager* manager = new TPaletteManager;
    return *manager;
}

}  // namespace kv
