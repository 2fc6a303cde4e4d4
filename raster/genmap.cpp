// Cell map: classifying a surface in cells, joining cells into rectangles, rectangle records.
#include "raster/genmap.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/pixeltraits.h"

namespace kv {

// ---------------------------------------------------------------------------
// TGenRectList

namespace {

// Reduces a surface to a coarse grid of cells and joins cells of one class into rectangles, held
// in lists that can be saved as binary records. FillGenMap sizes the map and gives each cell its
// value, Generate reads the grid and rebuilds the opaque and the drawn list, and ScaleToPixels
// multiplies those lists in place. The order matters: the lists do not follow later changes of the
// grid, and a second scaling without a new Generate would multiply pixel values again.
constexpr int64_t RectRecordSize = 16;

[[noreturn]] void RaiseListIndex(int N) { throw EInvalidArgument(Format("List index out of bounds (%d)", N)); }

}  // namespace

int TGenRectList::Add(const TRect& Rect)
{
    items_.push_back(Rect);
    return GetCount() - 1;
}

void TGenRectList::Delete(int N)
{
    if (N < 0 || N >= GetCount())
        RaiseListIndex(N);
    // Later rectangles move down by one index, and references obtained from GetRect may no longer
    // name the same rectangle.
    items_.erase(items_.begin() + N);
}

const TRect& TGenRectList::GetRect(int N) const
{
    if (N < 0 || N >= GetCount())
        RaiseListIndex(N);
    return items_[size_t(N)];
}

void TGenRectList::SetRect(int N, const TRect& Rect)
{
    if (N < 0 || N >= GetCount())
        RaiseListIndex(N);
    items_[size_t(N)] = Rect;
}

void TGenRectList::SaveToStream(TStream& Stream) const
{
    // The whole record is built in memory and written in one call; two rectangles give 4 + 2 * 16
    // = 36 bytes.
    std::vector<uint8_t> Buf(size_t(4 + RectRecordSize * int64_t(items_.size())));
    PokeI32LE(Buf.data(), static_cast<int32_t>(items_.size()));
    uint8_t* P = Buf.data() + 4;
    for (const TRect& R : items_) {
        PokeI32LE(P, R.Left);
        PokeI32LE(P + 4, R.Top);
        PokeI32LE(P + 8, R.Right);
        PokeI32LE(P + 12, R.Bottom);
        P += RectRecordSize;
    }
    Stream.WriteBuffer(Buf.data(), int64_t(Buf.size()));
}

void TGenRectList::LoadFromStream(TStream& Stream)
{
    uint8_t Head[4];
    if (Stream.Read(Head, 4) != 4)
        throw EReadError("Rectangle list: the count is missing");
    const int32_t Count = PeekI32LE(Head);
    if (Count < 0)
        throw EReadError(Format("Rectangle list: negative count (%d)", Count));
    // RectRecordSize is 64-bit, so the product cannot wrap for any int32 count. Comparing it with
    // the remaining data before allocating keeps a corrupt count from asking for a huge buffer.
    const int64_t Bytes = RectRecordSize * Count;
    if (Bytes > Stream.Remaining())
        throw EReadError(Format("Rectangle list: %d rectangles run past the end of the data", Count));
    std::vector<uint8_t> Buf(static_cast<size_t>(Bytes));
    if (Bytes > 0)
        Stream.ReadBuffer(Buf.data(), Bytes);
    std::vector<TRect> Items(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i) {
        const size_t Off = size_t(i) * RectRecordSize;
        TRect& R = Items[size_t(i)];
        R.Left = GetI32LE(Buf.data(), Buf.size(), Off);
        R.Top = GetI32LE(Buf.data(), Buf.size(), Off + 4);
        R.Right = GetI32LE(Buf.data(), Buf.size(), Off + 8);
        R.Bottom = GetI32LE(Buf.data(), Buf.size(), Off + 12);
        // Equal sides pass, so an empty rectangle is valid in a record.
        if (R.Right < R.Left || R.Bottom < R.Top)
            throw EReadError(Format("Rectangle list: rectangle %d has a negative size", i));
    }
    // The new list is moved in after the last check, which is why none of the errors above can
    // leave a half-read list.
    items_ = std::move(Items);
}

// ---------------------------------------------------------------------------
// TGenMap: the grid

uint8_t TGenMap::GetCell(int X, int Y) const
{
    // Both coordinates are checked on their own because a bad X can still give an index inside the
    // grid: in a map 4 cells wide, (4, 0) and (0, 1) both come to index 4.
    if (X < 0 || X >= width_ || Y < 0 || Y >= height_)
        throw EInvalidArgument(Format("Cell (%d, %d) is outside the map", X, Y));
    return cells_[CellIndex(X, Y)];
}

void TGenMap::SetCell(int X, int Y, uint8_t Value)
{
    if (X < 0 || X >= width_ || Y < 0 || Y >= height_)
        throw EInvalidArgument(Format("Cell (%d, %d) is outside the map", X, Y));
    cells_[CellIndex(X, Y)] = Value;
}

void TGenMap::SetSize(int Width, int Height)
{
    // The product is taken in 64 bits before the comparison; 65536 x 32768 is 2^31 and is refused
    // by one cell.
    if (Width < 0 || Height < 0 || int64_t(Width) * Height > std::numeric_limits<int32_t>::max())
        throw EInvalidArgument(Format("Invalid cell map size %d x %d", Width, Height));
    // The new grid is allocated before any member changes, so a failed allocation leaves the map
    // with its old size and cells.
    std::vector<uint8_t> Cells(size_t(Width) * size_t(Height), GenCellEmpty);
    cells_.swap(Cells);
    width_ = Width;
    height_ = Height;
}

// ---------------------------------------------------------------------------
// TGenMap: joining cells into rectangles

namespace {

// Bit v admits cell value v, so this mask is 2 and ClassDrawn is 6; a full cell belongs to both
// classes.
constexpr unsigned ClassOpaque = 1u << GenCellFull;
constexpr unsigned ClassDrawn = (1u << GenCellFull) | (1u << GenCellDrawn);

}  // namespace

bool TGenMap::InClass(int X, int Y, TCellClass Class) const
{
    const uint8_t V = cells_[CellIndex(X, Y)];
    // SetCell stores any byte, and shifting a 32-bit value by 32 or more is undefined, so larger
    // values are ruled out first. For value 2, 6 >> 2 ends in a 1 bit (drawn) while 2 >> 2 is 0
    // (not opaque).
    return V < 32 && ((Class >> V) & 1u) != 0;
}

void TGenMap::GrowRight(TRect& R, const std::vector<uint8_t>& Taken, TCellClass Class) const
{
    // Right is exclusive, so it is also the next column to test. With cells 0, 1, 1, 2 and the
    // opaque class, a start at column 1 takes column 2 and stops at column 3, giving Left 1 and
    // Right 3.
    while (R.Right < width_) {
        for (int Y = R.Top; Y < R.Bottom; ++Y)
            if (Taken[CellIndex(R.Right, Y)] || !InClass(R.Right, Y, Class))
                return;
        ++R.Right;
    }
}

void TGenMap::BuildList(TGenRectList& List, TCellClass Class) const
{
    List.Clear();
    if (width_ == 0 || height_ == 0)
        return;

    // Rows: runs of free cells of the class, left to right, top to bottom.
    struct TEntry {
        TRect R;
        bool Alive;
    };
    std::vector<TEntry> Entries;
    std::vector<uint8_t> Taken(cells_.size(), 0);
    for (int Y = 0; Y < height_; ++Y) {
        int X = 0;
        while (X < width_) {
            if (Taken[CellIndex(X, Y)]) {
                ++X;
                continue;
            }
            if (!InClass(X, Y, Class)) {
                Taken[CellIndex(X, Y)] = 1;
                ++X;
                continue;
            }
            TRect R{X, Y, X + 1, Y + 1};
            GrowRight(R, Taken, Class);
            for (int CY = R.Top; CY < R.Bottom; ++CY)
                for (int CX = R.Left; CX < R.Right; ++CX)
                    Taken[CellIndex(CX, CY)] = 1;
            Entries.push_back({R, true});
            X = R.Right;
        }
    }

    // Vertical merge. The list is the live entries in order; removed partners are marked dead
    // and split-off strips are appended, so walking the entries visits the rectangles exactly
    // in list order. The rectangles never overlap, so a top-left cell names at most one live
    // rectangle: Owner finds a partner without scanning the list.
    constexpr uint32_t NoEntry = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> Owner(cells_.size(), NoEntry);
    auto OwnerAt = [&](int X, int Y) -> uint32_t {
        // Partner searches ask for the row below the last one and for column -1, so positions off
        // the grid have to answer as no entry.
        if (X < 0 || X >= width_ || Y < 0 || Y >= height_)
            return NoEntry;
        return Owner[CellIndex(X, Y)];
    };
    auto Append = [&](const TRect& R) {
        // An index equal to NoEntry would read as a free cell, so the list has to stay shorter
        // than that.
        if (Entries.size() >= NoEntry)
            RaiseOutOfMemory();
        // The index is recorded before the push, while the size still equals the position the new
        // entry will get.
        Owner[CellIndex(R.Left, R.Top)] = static_cast<uint32_t>(Entries.size());
        Entries.push_back({R, true});
    };
    for (size_t i = 0; i < Entries.size(); ++i)
        Owner[CellIndex(Entries[i].R.Left, Entries[i].R.Top)] = static_cast<uint32_t>(i);

    // A rectangle directly below R with the same sides; failing that, for R more than two
    // cells wide, one that reaches at most one cell further out on either side.
    auto FindMergePartner = [&](const TRect& R) -> uint32_t {
        // A rectangle is found by its top-left cell alone, so this finds a partner starting at the
        // same left side; its right side still has to be compared.
        const uint32_t Same = OwnerAt(R.Left, R.Bottom);
        if (Same != NoEntry && Entries[Same].R.Right == R.Right)
            return Same;
        if (R.Right - R.Left <= 2)
            return NoEntry;
        if (Same != NoEntry && Entries[Same].R.Right == R.Right + 1)
            return Same;
        // The partner starts one cell further left; its right side may be level with R's or one
        // cell beyond.
        const uint32_t Wider = OwnerAt(R.Left - 1, R.Bottom);
        if (Wider != NoEntry && (Entries[Wider].R.Right == R.Right || Entries[Wider].R.Right == R.Right + 1))
            return Wider;
        return NoEntry;
    };

    // The size is read again on each pass, so strips appended during the merge are visited too and
    // can absorb rectangles below them.
    for (size_t i = 0; i < Entries.size(); ++i) {
        if (!Entries[i].Alive)
            continue;
        // Each merge moves the bottom of R down, so the loop ends at the latest at the lower edge
        // of the map.
        for (;;) {
            // R and P are copies because Append may reallocate Entries, which would leave
            // references dangling.
            const TRect R = Entries[i].R;
            const uint32_t J = FindMergePartner(R);
            if (J == NoEntry)
                break;
            const TRect P = Entries[J].R;
            Entries[J].Alive = false;
            // The partner's corner is cleared before the strips are added: a left strip starts in
            // that very cell, and clearing later would erase its new owner.
            Owner[CellIndex(P.Left, P.Top)] = NoEntry;
            // R takes the partner's full height, and what sticks out becomes strips one cell wide.
            // R (2,0,6,1) over P (1,1,7,2) gives R (2,0,6,2) and the strips (1,1,2,2) and
            // (6,1,7,2).
            Entries[i].R.Bottom = P.Bottom;
            if (P.Left < R.Left)
                Append(TRect{P.Left, P.Top, R.Left, P.Bottom});
            if (P.Right > R.Right)
                Append(TRect{R.Right, P.Top, P.Right, P.Bottom});
        }
    }

    for (const TEntry& E : Entries)
        if (E.Alive)
            List.Add(E.R);
}

void TGenMap::Generate()
{
    // Full cells count in both classes, so the drawn rectangles cover everything the opaque ones
    // do, though the two lists may be cut up differently.
    BuildList(opaque_, ClassOpaque);
    BuildList(drawn_, ClassDrawn);
}

void TGenMap::ScaleToPixels(int CellWidth, int CellHeight, int ImageHeight, int ImageWidth)
{
    auto Scale = [&](TGenRectList& List) {
        for (int i = 0; i < List.GetCount(); ++i) {
            // R refers to the element that SetRect overwrites, so all four sides are worked out
            // before the call.
            const TRect& R = List.GetRect(i);
            // 64-bit products, cut to the image, so nothing wraps.
            const int64_t L = std::max<int64_t>(int64_t(R.Left) * CellWidth, 0);
            const int64_t T = std::max<int64_t>(int64_t(R.Top) * CellHeight, 0);
            const int64_t Rt = std::min<int64_t>(int64_t(R.Right) * CellWidth, ImageWidth);
            const int64_t B = std::min<int64_t>(int64_t(R.Bottom) * CellHeight, ImageHeight);
            // A rectangle wholly outside the image is replaced by a default one rather than
            // deleted, which keeps the count and the indexes. One that is partly inside is cut:
            // with cells 16 wide and an image 40 wide, columns 2 to 3 become 32 to 40.
            if (L >= Rt || T >= B)
                List.SetRect(i, TRect{});
            else
                List.SetRect(i, TRect{int32_t(L), int32_t(T), int32_t(Rt), int32_t(B)});
        }
    };
    Scale(opaque_);
    Scale(drawn_);
}

// ---------------------------------------------------------------------------
// FillGenMap

namespace {

// Cell values from what a cell holds: Key seen = some pixel is transparent (not full),
// Other seen = some pixel is not (drawn).
constexpr uint8_t CellValue(bool SeenKey, bool SeenOther)
{
    // With no key pixel the cell is full whatever SeenOther says. This relies on each cell holding
    // at least one pixel, which the rounding in CellCount ensures.
    return !SeenKey ? GenCellFull : SeenOther ? GenCellDrawn : GenCellEmpty;
}

template <int Bits>
uint8_t ClassifyKeyCell(const uint8_t* Top, int64_t Step, const TRect& C, int64_t Key)
{
    bool SeenKey = false;
    bool SeenOther = false;
    for (int Y = C.Top; Y < C.Bottom; ++Y) {
        const uint8_t* Row = Top + Y * Step;
        for (int X = C.Left; X < C.Right; ++X) {
            // The pixel value is widened to 64 bits, so it meets the key without any wrap or sign
            // change.
            if (int64_t(TPixelTraits<Bits>::Get(Row, X)) == Key)
                SeenKey = true;
            else
                SeenOther = true;
        }
        // Once both kinds have been seen, further rows cannot change the result.
        if (SeenKey && SeenOther)
            return GenCellDrawn;
    }
    return CellValue(SeenKey, SeenOther);
}

// Alpha 255 counts as opaque, 0 as transparent.
uint8_t ClassifyAlphaCell(const uint8_t* Top, int64_t Step, const TRect& C)
{
    bool NotFull = false;
    bool NotZero = false;
    for (int Y = C.Top; Y < C.Bottom; ++Y) {
        const uint8_t* Row = Top + Y * Step;
        for (int X = C.Left; X < C.Right; ++X) {
            // The flags stand in for SeenKey and SeenOther. A single alpha of 128 sets both and
            // makes the cell drawn; all zeros set just NotFull, giving empty; all 255 set just
            // NotZero, giving full.
            NotFull |= Row[X] != 255;
            NotZero |= Row[X] != 0;
        }
        if (NotFull && NotZero)
            return GenCellDrawn;
    }
    return CellValue(NotFull, NotZero);
}

// Rounds up, so a partial cell at the edge counts: 33 pixels in cells of 16 give 48 / 16 = 3, and
// 0 pixels give 0. The 64-bit sum cannot overflow near the largest int.
int CellCount(int Pixels, int CellSide) { return static_cast<int>((int64_t(Pixels) + CellSide - 1) / CellSide); }

}  // namespace

void FillGenMap(const TDIBSurface& Surface, int CellWidth, int CellHeight, TGenMap& Map, bool UseAlpha,
                TPixelKey TransparentValue)
{
    if (CellWidth < 1 || CellHeight < 1)
        throw EInvalidArgument(Format("Invalid cell size %d x %d", CellWidth, CellHeight));
    const int W = Surface.GetEmpty() ? 0 : Surface.Width;
    const int H = Surface.GetEmpty() ? 0 : Surface.Height;
    const TDIBSurface* Plane = Surface.GetAlphaPlane();
    if (UseAlpha && (!Plane || Plane->BitCount != 8 || Plane->Width != W || Plane->Height != H))
        throw EInvalidGraphicOperation(
            Format("The cell map needs an 8-bit alpha plane of %d x %d pixels", W, H));

    const int MW = CellCount(W, CellWidth);
    const int MH = CellCount(H, CellHeight);
    // The old grid is gone from here on, so an unsupported depth reported further down leaves Map
    // resized and with all cells empty.
    Map.SetSize(MW, MH);
    if (MW == 0 || MH == 0)
        return;

    auto ForEachCell = [&](auto&& Classify) {
        for (int CY = 0; CY < MH; ++CY)
            for (int CX = 0; CX < MW; ++CX) {
                const int64_t L = int64_t(CX) * CellWidth;
                const int64_t T = int64_t(CY) * CellHeight;
                // The last column and row are cut to the surface: for 33 pixels and cells of 16,
                // cell 2 spans 32 to 33.
                const TRect C{int32_t(L), int32_t(T), int32_t(std::min<int64_t>(L + CellWidth, W)),
                              int32_t(std::min<int64_t>(T + CellHeight, H))};
                Map.SetCell(CX, CY, Classify(C));
            }
    };

    if (UseAlpha) {
        const uint8_t* Top = Plane->GetTopLineReadOnly();
        const int64_t Step = Plane->RowStep;
        ForEachCell([&](const TRect& C) { return ClassifyAlphaCell(Top, Step, C); });
        return;
    }
    // Tested before the pixels are looked at, so without a key the surface's depth plays no part.
    if (TransparentValue == NoPixelValue) {
        ForEachCell([](const TRect&) { return GenCellFull; });
        return;
    }
    const uint8_t* Top = Surface.GetTopLineReadOnly();
    const int64_t Step = Surface.RowStep;
    // The depth is chosen once for the whole surface, so the pixel loop runs with Bits as a
    // compile-time constant.
    const bool Known = DispatchBitCount(Surface.BitCount, [&](auto B) {
        constexpr int Bits = decltype(B)::value;
        ForEachCell([&](const TRect& C) { return ClassifyKeyCell<Bits>(Top, Step, C, TransparentValue); });
    });
    if (!Known)
        throw EInvalidGraphicOperation(Format("unsupported bit count (%d)", Surface.BitCount));
}

}  // namespace kv
