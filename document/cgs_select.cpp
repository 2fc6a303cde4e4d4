// TSelectLayer: the selection of a frame as a 1-bit mask of the canvas, its outline runs,
// bounds, frame handles and marching ants.
//
// Every change of the mask rebuilds the runs and bounds from the bits, so the outline
// never goes stale.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "document/cgs.h"
#include "raster/rows.h"
#include "raster/scanconv.h"
#include "raster/spline.h"

namespace kv {

namespace {

constexpr uint8_t BitOf(int X) { return uint8_t(0x80u >> (X & 7)); }

bool RowBit(const uint8_t* Row, int X) { return (Row[X >> 3] & BitOf(X)) != 0; }

// The built-in hatch of the outline: 8 x 8 black and white diagonal bands.
const TDIBSurface& DefaultHatch()
{
    static const TDIBSurface* hatch = [] {
        auto* h = new TDIBSurface();
        h->SetAllowSwap(false);
        h->SetSize(8, 8, 24);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                h->SetPixel(x, y, ((x + y) & 7) < 4 ? 0 : 0xFFFFFF);
        return h;
    }();
    return *hatch;
}

// A free-standing 1-bit layer of the given size, every bit Value.
std::unique_ptr<TFastLayer> MaskLayer(int W, int H, bool Value)
{
    auto l = std::make_unique<TFastLayer>(nullptr);
    l->Surface->SetAllowSwap(false);
    MakeMask(*l->Surface, W, H, Value);
    return l;
}

// Whether any pixel of a 1-bit mask is set.
bool AnyBitSet(const TDIBSurface& M)
{
    if (M.GetEmpty() || M.BitCount != 1)
        return false;
    const int full = M.Width / 8, rest = M.Width % 8;
    const uint8_t tail = uint8_t(0xFF00u >> rest);
    for (int y = 0; y < M.Height; ++y) {
        const uint8_t* row = M.GetScanLineReadOnly(y);
        for (int i = 0; i < full; ++i)
            if (row[i])
                return true;
        if (rest && (row[full] & tail))
            return true;
    }
    return false;
}

// Mirrors the bits of R (clipped to the mask) left to right or top to bottom.
void MirrorMaskRect(TDIBSurface& M, TRect R, bool Horizontal)
{
    R = IntersectRect(R, TRect{0, 0, M.Width, M.Height});
    if (R.IsEmpty())
        return;
    if (Horizontal) {
        for (int y = R.Top; y < R.Bottom; ++y) {
            uint8_t* row = M.GetScanLine(y);
            for (int a = R.Left, b = R.Right - 1; a < b; ++a, --b) {
                const bool va = RowBit(row, a), vb = RowBit(row, b);
                if (va == vb)
                    continue;
                row[a >> 3] ^= BitOf(a);
                row[b >> 3] ^= BitOf(b);
            }
        }
        return;
    }
    for (int a = R.Top, b = R.Bottom - 1; a < b; ++a, --b) {
        uint8_t* ra = M.GetScanLine(a);
        uint8_t* rb = M.GetScanLine(b);
        for (int x = R.Left; x < R.Right; ++x) {
            if (RowBit(ra, x) == RowBit(rb, x))
                continue;
            ra[x >> 3] ^= BitOf(x);
            rb[x >> 3] ^= BitOf(x);
        }
    }
}

}  // namespace

// ---- Outline canvas on a surface ---------------------------------------------------------

TRect TSurfaceOutlineCanvas::Clipped(const TRect& R) const { return Clip.IsEmpty() ? R : IntersectRect(R, Clip); }

void TSurfaceOutlineCanvas::FillHatch(const TRect& R, const TDIBSurface& Hatch)
{
    const TRect r = Clipped(R);
    if (!r.IsEmpty())
        TileDIBWithCanvas(Hatch, Target, r);
}

void TSurfaceOutlineCanvas::FrameRect(const TRect& R, uint32_t Color)
{
    if (R.IsEmpty())
        return;
    const uint32_t v = Target.ColorToPixel(TColor(SwapRedBlue(Color)));
    for (const TRect& side : {TRect{R.Left, R.Top, R.Right, R.Top + 1}, TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom},
                              TRect{R.Left, R.Top, R.Left + 1, R.Bottom}, TRect{R.Right - 1, R.Top, R.Right, R.Bottom}})
        if (const TRect r = Clipped(side); !r.IsEmpty())
            Target.FillRect(r, v);
}

void TSurfaceOutlineCanvas::XorLine(TPoint A, TPoint B)
{
    // The line's pixels are those of the whole target; the clip only leaves some out.
    std::vector<TSpan> spans;
    LineSpans(A.X, A.Y, B.X, B.Y, TRect{0, 0, Target.Width, Target.Height}, spans);
    for (const TSpan& s : spans)
        if (const TRect r = Clipped(TRect{s.Left, s.Y, s.Right, s.Y + 1}); !r.IsEmpty())
            InvertRect(Target, r);
}

// ---- Life --------------------------------------------------------------------------------

TSelectLayer::TSelectLayer(TLayerOwner* AOwner) : TFastLayer(AOwner) {}

TSelectLayer::~TSelectLayer() = default;

std::unique_ptr<TCustomLayer> TSelectLayer::Create(TLayerOwner* AOwner) const
{
    return std::make_unique<TSelectLayer>(AOwner);
}

void TSelectLayer::SetSize(int AWidth, int AHeight, int Bpp)
{
    TCustomLayer::SetSize(AWidth, AHeight, Bpp);
    MakeMask(*Surface, Surface->Width, Surface->Height, false);
}

const TPosSizeList& TSelectLayer::GetOutline(int Index) const
{
    switch (Index) {
    case 0: return LeftEdges;
    case 1: return RightEdges;
    case 2: return TopEdges;
    default: return BottomEdges;
    }
}

void TSelectLayer::ClearOutline()
{
    LeftEdges.Clear();
    RightEdges.Clear();
    TopEdges.Clear();
    BottomEdges.Clear();
}

void TSelectLayer::ChangeTail()
{
    if (Owner)
        Owner->SetSelectionActive(true);
    ClearOutline();
    UpdateOutline(Bounds);
    OrigBounds = Bounds;
    SetDirty();
    if (Owner)
        Owner->SelectionChanged();
}

void TSelectLayer::Clear()
{
    if (!Surface->GetEmpty())
        std::memset(Surface->GetBits(), 0, size_t(Surface->Size));
    ClearOutline();
    Bounds = TRect{};
    if (Owner) {
        const int w = Owner->GetCanvasWidth(), h = Owner->GetCanvasHeight();
        if (w > 0 && h > 0 && (Surface->Width != w || Surface->Height != h))
            SetSize(w, h, 1);
    }
    Angle = 0;
    Scrolled = false;
    SetDirty();
}

// ---- Combining ---------------------------------------------------------------------------

void TSelectLayer::AddMask(const TDIBSurface& Mask)
{
    OrMask(*Surface, 0, 0, Mask);
    ChangeTail();
}

void TSelectLayer::AddLayerMask(int X, int Y, const TCustomLayer& Layer)
{
    if (const TDIBSurface* s = Layer.GetSurface())
        OrMask(*Surface, X, Y, *s);
    ChangeTail();
}

void TSelectLayer::SubtractLayerMask(int X, int Y, const TCustomLayer& Layer)
{
    if (const TDIBSurface* s = Layer.GetSurface())
        AndNotMask(*Surface, X, Y, *s);
    // A selection stays on while any pixel is selected, the whole canvas included.
    const bool active = AnyBitSet(*Surface);
    if (Owner)
        Owner->SetSelectionActive(active);
    ClearOutline();
    UpdateOutline(Bounds);
    OrigBounds = active ? Bounds : TRect{};
    SetDirty();
    if (Owner)
        Owner->SelectionChanged();
}

void TSelectLayer::SelectRect(const TRect& R)
{
    // Only the part on the canvas can be selected; the runs describe exactly that part.
    const TRect c = IntersectRect(R, TRect{0, 0, Surface->Width, Surface->Height});
    if (!Surface->GetEmpty())
        std::memset(Surface->GetBits(), 0, size_t(Surface->Size));
    ClearOutline();
    if (c.IsEmpty()) {
        Bounds = OrigBounds = TRect{};
        if (Owner)
            Owner->SetSelectionActive(false);
    } else {
        SetMaskBits(*Surface, c, true);
        if (Owner)
            Owner->SetSelectionActive(true);
        LeftEdges.Add(c.Left, c.Top, 1, c.Height());
        RightEdges.Add(c.Right - 1, c.Top, 1, c.Height());
        TopEdges.Add(c.Left, c.Top, c.Width(), 1);
        BottomEdges.Add(c.Left, c.Bottom - 1, c.Width(), 1);
        Bounds = OrigBounds = c;
    }
    SetDirty();
    if (Owner)
        Owner->SelectionChanged();
}

void TSelectLayer::AddRect(const TRect& R)
{
    if (R.IsEmpty())
        return;
    AddLayerMask(R.Left, R.Top, *MaskLayer(R.Width(), R.Height(), true));
}

void TSelectLayer::SubtractRect(const TRect& R)
{
    if (R.IsEmpty())
        return;
    SubtractLayerMask(R.Left, R.Top, *MaskLayer(R.Width(), R.Height(), true));
}

void TSelectLayer::AddEllipse(const TRect& R)
{
    if (R.IsEmpty())
        return;
    auto l = MaskLayer(R.Width(), R.Height(), false);
    l->FillEllipse(0, 0, R.Width(), R.Height(), 0xFFFFFF);
    AddLayerMask(R.Left, R.Top, *l);
}

void TSelectLayer::SubtractEllipse(const TRect& R)
{
    if (R.IsEmpty())
        return;
    auto l = MaskLayer(R.Width(), R.Height(), false);
    l->FillEllipse(0, 0, R.Width(), R.Height(), 0xFFFFFF);
    SubtractLayerMask(R.Left, R.Top, *l);
}

void TSelectLayer::SelectPolygon(std::span<const TPoint> Points, bool Add)
{
    if (Points.size() < 3 || Surface->GetEmpty())
        return;
    auto l = MaskLayer(Surface->Width, Surface->Height, false);
    FillPolygonMask(*l->Surface, Points, true, TFillRule::Winding);
    if (Add)
        AddLayerMask(0, 0, *l);
    else
        SubtractLayerMask(0, 0, *l);
}

void TSelectLayer::SelectSpline(const TSpline& Spline, bool Add)
{
    std::vector<TPoint> points;
    points.reserve(size_t(Spline.GetCount()));
    for (int i = 0; i < Spline.GetCount(); ++i)
        points.push_back(Spline.GetPoint(i));
    SelectPolygon(points, Add);
}

void TSelectLayer::Invert()
{
    Surface->Invert1Bit();
    ChangeTail();
}

void TSelectLayer::Expand(int N)
{
    if (N > 0)
        Surface->GrowMask(N);
    ChangeTail();
}

void TSelectLayer::Shrink(int N)
{
    if (N > 0)
        Surface->ShrinkMask(N);
    ChangeTail();
}

void TSelectLayer::FlipInside(bool Horizontal)
{
    // The selected pixels are mirrored inside the rectangle they were made in, as the
    // outline is, so mask, runs and bounds keep describing the same pixels.
    MirrorMaskRect(*Surface, OrigBounds, Horizontal);
    if (FloatMask)
        Horizontal ? FloatMask->FlipHorizontal() : FloatMask->FlipVertical();
    ClearOutline();
    TRect b;
    UpdateOutline(b);
    SetDirty();
}

void TSelectLayer::FlipHorizontal(bool) { FlipInside(true); }

void TSelectLayer::FlipVertical(bool) { FlipInside(false); }

void TSelectLayer::Assign(const TCustomLayer& Source)
{
    const auto* s = dynamic_cast<const TSelectLayer*>(&Source);
    if (!s) {
        TFastLayer::Assign(Source);
        ClearOutline();
        UpdateOutline(Bounds);
        OrigBounds = Bounds;
        return;
    }
    if (s == this)
        return;
    Bounds = s->OrigBounds;
    OrigBounds = s->OrigBounds;
    Surface->AssignDIB(*s->Surface);
    LeftEdges.Assign(s->LeftEdges);
    RightEdges.Assign(s->RightEdges);
    TopEdges.Assign(s->TopEdges);
    BottomEdges.Assign(s->BottomEdges);
    SetDirty();
}

// ---- Outline runs ------------------------------------------------------------------------

namespace {

// The changes of one edge kind along the rows, as they are found: each is a pixel's column in
// its low 16 bits and its row above them (both sides stay below 2^15), in row order and along
// a row in pixel order.
static_assert(MaxImageSide < 0x8000);

struct TEdgeEvents {
    std::unique_ptr<uint32_t[]> Items;  // not cleared: only the first Count are ever read
    size_t Size = 0, Count = 0;
    explicit TEdgeEvents(size_t Guess) : Items(new uint32_t[Guess]), Size(Guess) {}
    // Room for Extra more (and the few the appending writes past its count).
    uint32_t* Room(size_t Extra)
    {
        if (Size < Count + Extra + 4) {
            const size_t size = std::max(Size * 2, Count + Extra + 4);
            std::unique_ptr<uint32_t[]> items(new uint32_t[size]);
            std::copy(Items.get(), Items.get() + Count, items.get());
            Items = std::move(items);
            Size = size;
        }
        return Items.get() + Count;
    }
    // Appends Tags[j] + the pixel of every set bit of Bits[j] (pixel 0 in the top bit; none is
    // 0), in pixel order, for j = 0 .. N - 1. Nearly every word holds one or two: its first and
    // last bit are written whatever it holds, without a branch or a chain from one bit to the
    // next, and only a word of more takes the loop (making room for all its bits first).
    void Append(const uint64_t* Bits, const uint32_t* Tags, size_t N)
    {
        uint32_t* out = Room(2 * N);
        for (size_t j = 0; j < N; ++j) {
            uint64_t bits = Bits[j];
            const uint32_t tag = Tags[j];
            const uint64_t second = bits & (bits - 1);
            if ((second & (second - 1)) != 0) [[unlikely]] {
                Count = size_t(out - Items.get());
                out = Room(2 * (N - j) + 64);
                for (; bits != 0; bits &= ~(uint64_t(0x8000000000000000) >> __builtin_clzll(bits)))
                    *out++ = tag + uint32_t(__builtin_clzll(bits));
                continue;
            }
            out[0] = tag + uint32_t(__builtin_clzll(bits));
            out[1] = tag + uint32_t(63 - __builtin_ctzll(bits));
            // 1 or 2 (a test of the bits would be a branch that half the words take).
            out += 1 + ((second | (0 - second)) >> 63);
        }
        Count = size_t(out - Items.get());
    }
};

// Vertical runs from the changes of an edge down the columns, taken in row order: a change
// opens a run in a column without one and closes the open one. The runs come in the order
// they open (row, then pixel); every run is closed, since the row past the last holds none.
class TVerticalRuns {
public:
    TVerticalRuns(int Width, size_t Guess) : open_(static_cast<size_t>(Width), -1) { runs_.reserve(Guess); }
    // The changes listed as TEdgeEvents::Append takes them. The runs and the columns are
    // reached through locals, so that the stores of the loop do not make the compiler read
    // the vectors' bounds again.
    void Add(const uint64_t* Bits, const uint32_t* Tags, size_t N)
    {
        // Room for two runs a word (a word of more makes room for its own).
        Room(2 * N);
        TPosSize* out = runs_.data();
        int32_t* const col = open_.data();
        size_t n = count_;
        auto change = [&](uint32_t E) {
            const int32_t x = int32_t(E & 0xFFFF), y = int32_t(E >> 16);
            const int32_t o = col[x];
            if (o < 0) {
                col[x] = int32_t(n);
                out[n++] = TPosSize{x, y, 1, 0};
            } else {
                out[o].Height = y - out[o].Y;
                col[x] = -1;
            }
        };
        for (size_t j = 0; j < N; ++j) {
            uint64_t bits = Bits[j];
            const uint32_t tag = Tags[j];
            const uint64_t second = bits & (bits - 1);
            if ((second & (second - 1)) != 0) [[unlikely]] {
                count_ = n;
                Room(2 * (N - j) + 64);
                out = runs_.data();
                for (; bits != 0; bits &= ~(uint64_t(0x8000000000000000) >> __builtin_clzll(bits)))
                    change(tag + uint32_t(__builtin_clzll(bits)));
                continue;
            }
            change(tag + uint32_t(__builtin_clzll(bits)));
            if (second != 0)
                change(tag + uint32_t(63 - __builtin_ctzll(bits)));
        }
        count_ = n;
    }
    std::vector<TPosSize> Runs()
    {
        runs_.resize(count_);
        return std::move(runs_);
    }

private:
    std::vector<TPosSize> runs_;  // the first count_ are runs, the rest room
    size_t count_ = 0;
    // Per column: none (-1), or the open run's index.
    std::vector<int32_t> open_;
    void Room(size_t Extra)
    {
        if (runs_.size() < count_ + Extra)
            runs_.resize(count_ + Extra + 256);
    }
};

// Horizontal runs from the changes of an edge along the rows (Events in row order, in pairs of
// a run's first pixel and the pixel past it), ordered by their first pixel and those of one
// pixel by row: a stable counting sort of the row-ordered runs.
std::vector<TPosSize> HorizontalRuns(const TEdgeEvents& Events, int Width)
{
    const uint32_t* e = Events.Items.get();
    const size_t n = Events.Count / 2;
    std::vector<int32_t> first(static_cast<size_t>(Width) + 1, 0);
    for (size_t i = 0; i < n; ++i)
        ++first[(e[2 * i] & 0xFFFF) + 1];
    for (size_t x = 1; x < first.size(); ++x)
        first[x] += first[x - 1];
    std::vector<TPosSize> runs(n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t x = int32_t(e[2 * i] & 0xFFFF);
        runs[size_t(first[size_t(x)]++)] =
            TPosSize{x, int32_t(e[2 * i] >> 16), int32_t(e[2 * i + 1] & 0xFFFF) - x, 1};
    }
    return runs;
}

}  // namespace

void TSelectLayer::UpdateOutline(TRect& ABounds)
{
    const TDIBSurface& m = *Surface;
    const int w = m.Width, h = m.Height;
    ABounds = TRect{w, h, 0, 0};
    if (m.GetEmpty() || m.BitCount != 1)
        return;
    // A left edge is a selected pixel whose left neighbour is not (outside the mask counts as
    // not selected), and so on. The rows are read 64 pixels at a time, each compared with the
    // row before as it is read; the edge words of a pair of rows come from their words, and
    // only near the words where the two differ is anything worked out: the left and right
    // edges join down a column (their change from the row before), the top edges of the lower
    // row and the bottom edges of the upper one along the row (their change from the pixel
    // before). The row functions do a block of rows in one call and list the words where each
    // edge changes; the block's lists become runs down the columns at once, and changes at
    // pixels along the rows, which become runs after the scan.
    const int words = (w + 63) / 64;
    const size_t masks = size_t(words + 63) / 64;
    std::vector<uint64_t> buf((size_t(words) + 6) * 2 + masks, 0);
    TOutlineScan scan{m.GetTopLineReadOnly(), m.RowStep, m.WidthBytes, w, h, buf.data(),
                      buf.data() + (size_t(words) + 6) * 2};
    // The rows whose listed words are taken at once, and each list's room for them.
    const int block = std::clamp(4096 / (words + 1), 1, 64);
    const size_t room = size_t(block) * size_t(words + 1) + 4;
    std::unique_ptr<uint64_t[]> listBits(new uint64_t[room * 4]);
    std::unique_ptr<uint32_t[]> listTags(new uint32_t[room * 4]);
    TOutlineChanges lists{listBits.get(), listTags.get(), {0, room, room * 2, room * 3}};
    // Room for a few changes a row: a mask of large areas needs no more.
    const size_t guess = size_t(h + 1) * 4 + size_t(words) * 64 + 1;
    TVerticalRuns left(w, guess / 2), right(w, guess / 2);
    TEdgeEvents top(guess), bottom(guess);
    const TRowFunctions& rows = Rows();
    while (scan.Y <= h) {
        rows.OutlineRows(scan, std::min(block, h + 1 - scan.Y), lists);
        left.Add(lists.Bits, lists.Tags, lists.At[0]);
        right.Add(lists.Bits + room, lists.Tags + room, lists.At[1] - room);
        top.Append(lists.Bits + room * 2, lists.Tags + room * 2, lists.At[2] - room * 2);
        bottom.Append(lists.Bits + room * 3, lists.Tags + room * 3, lists.At[3] - room * 3);
        for (size_t e = 0; e < 4; ++e)
            lists.At[e] = room * e;
    }
    // The bounds: the first row of a top edge and the last of a bottom edge, the least column
    // of a selected pixel (where the first top edge in column order begins: the topmost pixel
    // of each column is one) and the greatest of a right edge.
    if (top.Count > 0)
        ABounds.Top = int(top.Items[0] >> 16);
    if (bottom.Count > 0)
        ABounds.Bottom = int(bottom.Items[bottom.Count - 1] >> 16) + 1;
    std::vector<TPosSize> tops = HorizontalRuns(top, w);
    if (!tops.empty())
        ABounds.Left = tops.front().X;
    std::vector<TPosSize> rights = right.Runs();
    for (const TPosSize& r : rights)
        ABounds.Right = std::max(ABounds.Right, r.X + 1);
    LeftEdges.SetItems(left.Runs());
    RightEdges.SetItems(std::move(rights));
    TopEdges.SetItems(std::move(tops));
    BottomEdges.SetItems(HorizontalRuns(bottom, w));
}

// ---- Drawing -----------------------------------------------------------------------------

void TSelectLayer::Draw(bool, TDIBSurface* Target)
{
    TDIBSurface* t = Target ? Target : (Owner ? Owner->GetBaseSurface() : nullptr);
    if (!t)
        return;
    for (int i = 0; i < 4; ++i) {
        const TPosSizeList& list = GetOutline(i);
        for (int k = 0; k < list.Count(); ++k) {
            TPosSize p;
            list.GetItem(k, p);
            InvertRect(*t, TRect{p.X, p.Y, p.X + p.Width, p.Y + p.Height});
        }
    }
}

void TSelectLayer::RotatedHandle(int Zoom, TPoint& Handle, TPoint& TopPoint, double& Offset) const
{
    TRect r = Bounds;
    TRotatedFrame f;
    const int limit = Owner && Owner->GetCanvasWidth() > 0 ? Owner->GetCanvasWidth() : Surface->Width;
    GetRotatedHandles(r, f, Offset, Zoom / 100.0, limit, Angle);
    Handle = f.Handle;
    // The point of the frame the handle line starts from: the middle of the side facing
    // the handle, turned with the frame.
    const double cx = Bounds.Left + Bounds.Width() / 2.0, cy = Bounds.Top + Bounds.Height() / 2.0;
    const double sx = (Offset == 0 ? Bounds.Right : Bounds.Left) - cx, sy = (Bounds.Top + Bounds.Height() / 2) - cy;
    const long double t = Angle * 0.017453292519943295769L;
    TopPoint = TPoint{int(Round(std::cos(t) * sx - std::sin(t) * sy + cx)), int(Round(std::sin(t) * sx + std::cos(t) * sy + cy))};
}

TPoint TSelectLayer::GetRotateHandlePos(int Zoom) const
{
    TPoint h, t;
    double o;
    RotatedHandle(Zoom, h, t, o);
    return h;
}

double TSelectLayer::GetRotateHandleOffset(int Zoom) const
{
    TPoint h, t;
    double o;
    RotatedHandle(Zoom, h, t, o);
    return o;
}

void TSelectLayer::DrawOutlineOn(TOutlineCanvas& Canvas, int ClipWidth, int ClipHeight, int OriginX, int OriginY,
                                 int Zoom, bool NoHandles)
{
    const bool text = Owner && Owner->HasTextLayer();
    if (Bounds.IsEmpty() || Zoom <= 0 || (Owner && !Owner->GetOutlineVisible() && !text))
        return;
    const TRect view{0, 0, ClipWidth, ClipHeight};
    int dx = 0, dy = 0;
    TRect fr;
    if (Owner && Owner->GetFloatingRect(fr)) {
        dx = fr.Left - Bounds.Left;
        dy = fr.Top - Bounds.Top;
    }
    auto vx = [&](int64_t X) { return int(int64_t(Zoom) * (X - OriginX) / 100); };
    auto vy = [&](int64_t Y) { return int(int64_t(Zoom) * (Y - OriginY) / 100); };

    if (!OrigBounds.IsEmpty() && Angle == 0 && Bounds.Width() == OrigBounds.Width() &&
        Bounds.Height() == OrigBounds.Height() && !Scrolled) {
        const TDIBSurface& hatch = Owner && Owner->GetHatch() ? *Owner->GetHatch() : DefaultHatch();
        const int f = std::max(1, Zoom / 100);
        for (int i = 0; i < 4; ++i) {
            const TPosSizeList& list = GetOutline(i);
            for (int k = 0; k < list.Count(); ++k) {
                TPosSize p;
                list.GetItem(k, p);
                const int64_t x = int64_t(p.X) - OrigBounds.Left + Bounds.Left + dx;
                const int64_t y = int64_t(p.Y) - OrigBounds.Top + Bounds.Top + dy;
                const int X0 = vx(x), Y0 = vy(y), X1 = vx(x + p.Width), Y1 = vy(y + p.Height);
                TRect bar;
                switch (i) {
                case 0: bar = TRect{X0, Y0, X0 + 1, Y1}; break;
                case 1: bar = TRect{X0 + f - 1, Y0, X0 + f, Y1}; break;
                case 2: bar = TRect{X0, Y0, X1, Y0 + 1}; break;
                default: bar = TRect{X0, Y0 + f - 1, X1, Y0 + f}; break;
                }
                bar = IntersectRect(bar, view);
                if (!bar.IsEmpty())
                    Canvas.FillHatch(bar, hatch);
            }
        }
    }
    if (NoHandles)
        return;

    auto box = [&](int A, int B) {
        if (!RectsOverlap(TRect{A - 4, B - 4, A + SelectionHandleReach, B + SelectionHandleReach}, view))
            return;
        Canvas.FrameRect(TRect{A - 4, B - 4, A + 4, B + 4}, 0xFFFFFF);
        Canvas.FrameRect(TRect{A - 3, B - 3, A + 3, B + 3}, 0);
    };
    if (!text) {
        TPoint h, t;
        double o;
        RotatedHandle(Zoom, h, t, o);
        const TPoint hv{vx(h.X), vy(h.Y)}, tv{vx(t.X), vy(t.Y)};
        box(hv.X, hv.Y);
        Canvas.XorLine(hv, tv);
    }
    const int L = vx(Bounds.Left), T = vy(Bounds.Top), R = vx(Bounds.Right), B = vy(Bounds.Bottom);
    box(L, T);
    box(R, T);
    box(L, B);
    box(R, B);
    if (!text) {
        const int mx = L + (R - L) / 2, my = T + (B - T) / 2;
        box(mx, T);
        box(mx, B);
        box(L, my);
        box(R, my);
    }
}

void TSelectLayer::DrawOutline(TDIBSurface& View, int, int, int OriginX, int OriginY, int, int, int Zoom,
                               bool NoHandles)
{
    DrawOutlinePart(View, TRect{}, OriginX, OriginY, Zoom, NoHandles);
}

void TSelectLayer::DrawOutlinePart(TDIBSurface& View, const TRect& Part, int OriginX, int OriginY, int Zoom,
                                   bool NoHandles)
{
    TSurfaceOutlineCanvas canvas(View);
    canvas.Clip = Part;
    DrawOutlineOn(canvas, View.Width, View.Height, OriginX, OriginY, Zoom, NoHandles);
}

void TSelectLayer::DrawOutlineToCanvas(TOutlineCanvas& Canvas, int DestWidth, int DestHeight, int OriginX,
                                       int OriginY, int SourceWidth, int, bool NoHandles)
{
    if (SourceWidth <= 0)
        return;
    DrawOutlineOn(Canvas, DestWidth, DestHeight, OriginX, OriginY, int(int64_t(DestWidth) * 100 / SourceWidth),
                  NoHandles);
}

TSelectionHit TSelectLayer::HitTest(int X, int Y, int Zoom) const
{
    if (Bounds.Width() <= 0)
        return TSelectionHit::None;
    auto s = [Zoom](int V) { return int(int64_t(V) * Zoom / 100); };
    const TRect frame{s(Bounds.Left), s(Bounds.Top), s(Bounds.Right), s(Bounds.Bottom)};
    const bool inside = X >= frame.Left && X < frame.Right && Y >= frame.Top && Y < frame.Bottom;
    if (Owner && Owner->HasTextLayer())
        return inside ? TSelectionHit::Inside : TSelectionHit::None;
    auto near = [X, Y](int A, int B) { return X >= A - 4 && X <= A + 3 && Y >= B - 4 && Y <= B + 3; };
    TPoint h, t;
    double o;
    RotatedHandle(Zoom, h, t, o);
    if (near(s(h.X), s(h.Y)))
        return TSelectionHit::Rotate;
    const int mx = frame.Left + (frame.Right - frame.Left) / 2, my = frame.Top + (frame.Bottom - frame.Top) / 2;
    const TPoint handles[8] = {{frame.Left, frame.Top}, {frame.Right, frame.Top}, {frame.Left, frame.Bottom},
                               {frame.Right, frame.Bottom}, {mx, frame.Top}, {mx, frame.Bottom},
                               {frame.Left, my}, {frame.Right, my}};
    for (int i = 0; i < 8; ++i)
        if (near(handles[i].X, handles[i].Y))
            return TSelectionHit(int(TSelectionHit::TopLeft) + i);
    return inside ? TSelectionHit::Inside : TSelectionHit::None;
}

}  // namespace kv
