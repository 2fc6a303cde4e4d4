// TCustomLayer drawing primitives: point generators for lines, rectangles and ellipses,
// pen stamps and the pattern fills, and the 1-bit mask operations they share.
//
// Every painting path clips against the layer's surface: boxes and pens partly or wholly
// outside draw what lies inside, and empty or negative sizes draw nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "document/cgs.h"
#include "raster/pixeltraits.h"
#include "raster/scanconv.h"

namespace kv {

namespace {

// The leftmost pixel of a byte is its top bit: X = 10 gives X & 7 = 2 and so 0x20 in byte 10 >> 3
// = 1.
constexpr uint8_t BitOf(int X) { return uint8_t(0x80u >> (X & 7)); }

bool IsOneBit(const TDIBSurface& S) { return S.BitCount == 1 && !S.GetEmpty(); }

// Largest multiple of Step at or below V (Step > 0).
int FloorTo(int V, int Step)
{
    // Integer division rounds towards zero, so a negative V may land above itself and needs one
    // step down: V = -5, Step = 8 gives q = 0, and as 0 > -5 the result is -8. V = 13 gives 8
    // directly.
    const int q = V / Step;
    return (q * Step > V ? q - 1 : q) * Step;
}

// Rounding up is rounding down mirrored at zero: 13 with Step 8 becomes -13, then -16, then 16. A
// multiple of Step stays as it is.
int CeilTo(int V, int Step) { return -FloorTo(-V, Step); }

}  // namespace

// ---- 1-bit masks ------------------------------------------------------------------------

void MakeMask(TDIBSurface& Mask, int AWidth, int AHeight, bool Value)
{
    Mask.SetSize(AWidth, AHeight, 1);
    SetMaskColors(Mask.ColorTable);
    Mask.ApplyColorTable();
    // An empty size has no bits to write. The fill covers whole bytes, so with Value true the
    // spare bits after the last pixel of a row are set too; code that works byte by byte must stop
    // at Width.
    if (!Mask.GetEmpty())
        std::memset(Mask.GetBits(), Value ? 0xFF : 0, size_t(Mask.Size));
}

bool GetMaskBit(const TDIBSurface& Mask, int X, int Y)
{
    // A position outside the mask, an empty mask or one of another depth reads as clear, so
    // callers may probe without checking bounds first.
    if (!IsOneBit(Mask) || X < 0 || Y < 0 || X >= Mask.Width || Y >= Mask.Height)
        return false;
    return (Mask.GetScanLineReadOnly(Y)[X >> 3] & BitOf(X)) != 0;
}

void SetMaskBits(TDIBSurface& Mask, const TRect& R, bool Value)
{
    if (!IsOneBit(Mask))
        return;
    // From here on c lies inside the mask, so the row arithmetic below needs no further bounds
    // checks.
    const TRect c = IntersectRect(R, TRect{0, 0, Mask.Width, Mask.Height});
    if (c.IsEmpty())
        return;
    // Each row goes in three stages: single bits up to a byte boundary, whole bytes, then the
    // remaining bits. Pixels 5 .. 29 become bits 5 .. 7, bytes 1 and 2 (pixels 8 .. 23), and bits
    // 24 .. 29.
    for (int y = c.Top; y < c.Bottom; ++y) {
        uint8_t* row = Mask.GetScanLine(y);
        int x = c.Left;
        for (; x < c.Right && (x & 7); ++x)
            Value ? row[x >> 3] |= BitOf(x) : row[x >> 3] &= uint8_t(~BitOf(x));
        // When the run ends inside its first byte, fewer than eight pixels are left here and bytes
        // is 0.
        if (const int bytes = (c.Right - x) / 8; bytes > 0) {
            std::memset(row + (x >> 3), Value ? 0xFF : 0, size_t(bytes));
            x += 8 * bytes;
        }
        for (; x < c.Right; ++x)
            Value ? row[x >> 3] |= BitOf(x) : row[x >> 3] &= uint8_t(~BitOf(x));
    }
}

namespace {

// Combines the bits of Source into Dest placed at (X, Y), byte-wise where the two rows
// line up and bit by bit otherwise.
template <typename Op>
void CombineMask(TDIBSurface& Dest, int X, int Y, const TDIBSurface& Source, Op Combine)
{
    if (!IsOneBit(Dest) || !IsOneBit(Source))
        return;
    // Only the overlap of the placed Source with Dest is visited; pixels of Dest outside it keep
    // their value under each of the operations, AndOp included.
    const TRect c = IntersectRect(TRect{X, Y, X + Source.Width, Y + Source.Height}, TRect{0, 0, Dest.Width, Dest.Height});
    if (c.IsEmpty())
        return;
    for (int y = c.Top; y < c.Bottom; ++y) {
        const uint8_t* s = Source.GetScanLineReadOnly(y - Y);
        uint8_t* d = Dest.GetScanLine(y);
        int x = c.Left;
        // Only with X = 0 do a source pixel and its destination share the same bit position and
        // byte index. Any other offset, even a multiple of 8, takes the bit loop below.
        if (X == 0) {
            for (; x < c.Right && (x & 7); ++x)
                Combine(d[x >> 3], BitOf(x), (s[x >> 3] & BitOf(x)) != 0);
            // Stops before a byte that c covers only in part, because Byte would also combine the
            // bits past c.Right. With c.Right = 20 two bytes are combined, and pixels 16 .. 19 are
            // left to the bit loop.
            for (; x + 8 <= c.Right; x += 8) {
                const uint8_t sb = s[x >> 3];
                uint8_t& db = d[x >> 3];
                Combine.Byte(db, sb);
            }
        }
        for (; x < c.Right; ++x) {
            const int sx = x - X;
            Combine(d[x >> 3], BitOf(x), (s[sx >> 3] & BitOf(sx)) != 0);
        }
    }
}

// An operation for CombineMask comes in two forms, one pixel through operator() and eight through
// Byte. Both must give the same result, since the loop switches between them within a row.
struct OrOp {
    void operator()(uint8_t& D, uint8_t Bit, bool S) const
    {
        if (S)
            D |= Bit;
    }
    void Byte(uint8_t& D, uint8_t S) const { D |= S; }
};

struct AndNotOp {
    void operator()(uint8_t& D, uint8_t Bit, bool S) const
    {
        if (S)
            D &= uint8_t(~Bit);
    }
    void Byte(uint8_t& D, uint8_t S) const { D &= uint8_t(~S); }
};

// Here a clear source bit does the work, the reverse of the other two operations: D keeps a bit
// only where S has it too.
struct AndOp {
    void operator()(uint8_t& D, uint8_t Bit, bool S) const
    {
        if (!S)
            D &= uint8_t(~Bit);
    }
    void Byte(uint8_t& D, uint8_t S) const { D &= S; }
};

}  // namespace

void OrMask(TDIBSurface& Dest, int X, int Y, const TDIBSurface& Source) { CombineMask(Dest, X, Y, Source, OrOp{}); }

void AndNotMask(TDIBSurface& Dest, int X, int Y, const TDIBSurface& Source)
{
    CombineMask(Dest, X, Y, Source, AndNotOp{});
}

void AndMask(TDIBSurface& Dest, int X, int Y, const TDIBSurface& Source) { CombineMask(Dest, X, Y, Source, AndOp{}); }

void InvertRect(TDIBSurface& Target, const TRect& R)
{
    if (Target.GetEmpty())
        return;
    const TRect c = IntersectRect(R, TRect{0, 0, Target.Width, Target.Height});
    if (c.IsEmpty())
        return;
    // The depth is turned into a compile-time constant once, outside the pixel loops. Exclusive-or
    // with the same mask is its own inverse, so a second call with the same R restores the pixels.
    DispatchBitCount(Target.BitCount, [&](auto B) {
        using T = TPixelTraits<decltype(B)::value>;
        for (int y = c.Top; y < c.Bottom; ++y) {
            uint8_t* row = Target.GetScanLine(y);
            for (int x = c.Left; x < c.Right; ++x)
                T::Set(row, x, T::Get(row, x) ^ T::ValueMask);
        }
    });
}

// ---- Point generators ----------------------------------------------------------------------

void TCustomLayer::PlotLine(void* UserData, const TPointCallback& Callback, int X1, int Y1, int X2, int Y2)
{
    // Widened before subtracting, as the distance between two int coordinates may not fit in an
    // int.
    const int64_t dx = int64_t(X2) - X1, dy = int64_t(Y2) - Y1;
    const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    // A line of no length is one point. Leaving here also keeps the divisions by adx or ady below
    // from dividing by zero.
    if (dx == 0 && dy == 0) {
        Callback(UserData, *this, X1, Y1);
        return;
    }
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const int64_t mn = std::min(adx, ady), mx = std::max(adx, ady);
    const bool xMajor = adx >= ady;
    // Taken when the mx + 1 points divide evenly among the mn + 1 minor positions. From (0, 0) to
    // (5, 2) that is 6 points over 3 rows, so r = 2 and y runs 0, 0, 1, 1, 2, 2. Horizontal and
    // vertical lines have mn = 0 and go on to the general case.
    if (mn >= 1 && (mx + 1) % (mn + 1) == 0) {
        // Equal steps: the minor coordinate advances after every r points.
        const int64_t r = (mx + 1) / (mn + 1);
        for (int64_t i = 0; i <= mx; ++i) {
            const int64_t major = i, minor = i / r;
            if (xMajor)
                Callback(UserData, *this, int(X1 + major * sx), int(Y1 + minor * sy));
            else
                Callback(UserData, *this, int(X1 + minor * sx), int(Y1 + major * sy));
        }
        return;
    }
    // The minor offset is worked out in hundredths and rounded by adding half a unit in the line's
    // own direction, since the division truncates towards zero. From (0, 0) to (4, 1) the offsets
    // 0, 25, 50, 75, 100 plus 50 give y = 0, 0, 1, 1, 1.
    if (xMajor) {
        for (int64_t i = 0; i <= adx; ++i)
            Callback(UserData, *this, int(X1 + i * sx), int(Y1 + (dy * i * 100 / adx + sy * 50) / 100));
    } else {
        for (int64_t i = 0; i <= ady; ++i)
            Callback(UserData, *this, int(X1 + (dx * i * 100 / ady + sx * 50) / 100), int(Y1 + i * sy));
    }
}

void TCustomLayer::PlotRectangle(void* UserData, const TPointCallback& Callback, int ALeft, int ATop, int AWidth,
                                 int AHeight)
{
    if (AWidth >= 1) {
        for (int64_t x = ALeft; x < int64_t(ALeft) + AWidth; ++x) {
            Callback(UserData, *this, int(x), ATop);
            Callback(UserData, *this, int(x), int(int64_t(ATop) + AHeight - 1));
        }
    }
    // The corners already belong to the top and bottom edges, so the sides run from ATop + 1 to
    // ATop + AHeight - 2. With fewer than three rows nothing lies between the edges.
    if (AHeight >= 3) {
        for (int64_t y = int64_t(ATop) + 1; y <= int64_t(ATop) + AHeight - 2; ++y) {
            Callback(UserData, *this, ALeft, int(y));
            Callback(UserData, *this, int(int64_t(ALeft) + AWidth - 1), int(y));
        }
    }
}

// Walks one quarter of the ellipse inscribed in R with integer steps and hands each point on as
// the inclusive left, top, right and bottom of its four mirror images. Points and rows can repeat,
// for instance on the middle row of an odd height, so callbacks must bear repeats.
void TCustomLayer::TraceEllipse(void* UserData, const TSpanCallback& Callback, const TRect& R)
{
    const int64_t W = int64_t(R.Right) - R.Left, H = int64_t(R.Bottom) - R.Top;
    const int64_t rx = (W - 1) / 2, ry = (H - 1) / 2;
    // A box less than 3 pixels wide or high has a zero radius and yields no points; this also
    // keeps a2 and b2 from being zero divisors.
    if (rx <= 0 || ry <= 0)
        return;
    const int64_t cx = R.Left + rx, cy = R.Top + ry;
    // An even size has no middle pixel, so the right or bottom half moves out by one. Columns 0 ..
    // 9 give rx = 4, cx = 4 and ox = 1, hence 0 .. 9; columns 0 .. 8 give ox = 0 and 0 .. 8.
    const int64_t ox = W % 2 == 0 ? 1 : 0, oy = H % 2 == 0 ? 1 : 0;
    const int64_t a2 = rx * rx, b2 = ry * ry;
    auto span = [&](int64_t x, int64_t y) {
        Callback(UserData, *this, int(cx - x), int(cy - y), int(cx + x + ox), int(cy + y + oy));
    };

    // Steep part.
    int64_t x = rx, y = 0;
    int64_t d = b2 * (1 - 2 * rx) + 2 * a2;
    int64_t limit = x * b2 / a2;
    // y advances at each step and x only when the decision value d is positive; the loop ends
    // where the curve becomes flatter than it is steep. A 5 by 5 box has rx = ry = 2 and reports
    // (2, 0) and (2, 1) here.
    while (y <= limit) {
        span(x, y);
        if (d > 0) {
            d += b2 * (4 - 4 * x) + a2 * (4 * y + 6);
            --x;
            limit = x * b2 / a2;
        } else
            d += a2 * (4 * y + 6);
        ++y;
    }
    // Flat part.
    x = 0;
    // The second walk starts at the top of the curve and goes towards the first with the roles of
    // x and y exchanged. In the 5 by 5 box it adds (0, 2) and (1, 2), which completes the outline.
    y = ry;
    d = 2 * b2 + a2 * (1 - 2 * ry);
    limit = y * a2 / b2;
    while (x <= limit) {
        span(x, y);
        if (d > 0) {
            d += b2 * (4 * x + 6) + a2 * (4 - 4 * y);
            // The limit depends on y alone here, so it needs working out again only when y
            // changes.
            --y;
            limit = y * a2 / b2;
        } else
            d += b2 * (4 * x + 6);
        ++x;
    }
}

void TCustomLayer::PlotEllipse(void* UserData, const TPointCallback& Callback, const TRect& R)
{
    TraceEllipse(UserData,
                 [&Callback](void* Data, TCustomLayer& Layer, int XL, int YT, int XR, int YB) {
                     Callback(Data, Layer, XR, YT);
                     Callback(Data, Layer, XL, YB);
                     Callback(Data, Layer, XR, YB);
                     Callback(Data, Layer, XL, YT);
                 },
                 R);
}

void TCustomLayer::FillEllipseSpans(void* UserData, const TRect& R, uint32_t Value, TDIBSurface& Target)
{
    // Each point pair fills its two rows from XL to XR; the + 1 turns inclusive ends into the
    // exclusive ones of TRect. In the flat part one row may be filled several times with growing
    // width, which does no harm with a constant Value.
    TraceEllipse(UserData,
                 [&Target, Value](void*, TCustomLayer&, int XL, int YT, int XR, int YB) {
                     Target.FillRect(TRect{XL, YB, XR + 1, YB + 1}, Value);
                     Target.FillRect(TRect{XL, YT, XR + 1, YT + 1}, Value);
                 },
                 R);
}

// ---- Lock 2 ------------------------------------------------------------------------------

bool TCustomLayer::IsProtected(int X, int Y) const
{
    TDIBSurface* s = GetSurface();
    if (Lock != LockTransparent || !s || X < 0 || Y < 0 || X >= s->Width || Y >= s->Height)
        return false;
    // An alpha in effect decides alone: a pixel with alpha 0 is protected, and the transparent
    // colour is not asked.
    if (HasAlpha())
        return s->GetAlphaPlane()->GetPixel(X, Y) == 0;
    const TPixelKey t = GetTransColor();
    // A negative key means no transparent colour, and then nothing is protected.
    return t >= 0 && s->GetPixel(X, Y) == uint32_t(t);
}

// Applies the rule of IsProtected to a whole mask whose pixel (0, 0) lies at (OX, OY) on the
// layer. It only clears bits, so it may follow any step that shapes M; bits that lie outside the
// layer stay unchanged.
void TCustomLayer::ClearProtectedBits(TDIBSurface& M, int OX, int OY) const
{
    TDIBSurface* s = GetSurface();
    if (Lock != LockTransparent || !s || s->GetEmpty() || !IsOneBit(M))
        return;
    const bool byAlpha = HasAlpha();
    const TPixelKey t = GetTransColor();
    if (!byAlpha && t < 0)
        return;
    const TRect c = IntersectRect(TRect{OX, OY, OX + M.Width, OY + M.Height}, TRect{0, 0, s->Width, s->Height});
    if (c.IsEmpty())
        return;
    TDIBSurface* a = byAlpha ? s->GetAlphaPlane() : nullptr;
    for (int y = c.Top; y < c.Bottom; ++y) {
        uint8_t* mrow = M.GetScanLine(y - OY);
        const uint8_t* arow = a ? a->GetScanLineReadOnly(y) : nullptr;
        for (int x = c.Left; x < c.Right; ++x) {
            const int mx = x - OX;
            // Pixels not selected anyway are skipped before the layer's pixel is read.
            if (!(mrow[mx >> 3] & BitOf(mx)))
                continue;
            const bool prot = arow ? arow[x] == 0 : s->GetPixel(x, y) == uint32_t(t);
            if (prot)
                mrow[mx >> 3] &= uint8_t(~BitOf(mx));
        }
    }
}

TDIBSurface& TCustomLayer::PrepareScratchSurface(const TDIBSurface& Like)
{
    // The surface is kept in the layer and used again from stamp to stamp. The next call hands out
    // the same object, so a caller must be done with it by then.
    if (!scratch_) {
        scratch_ = std::make_unique<TDIBSurface>();
        scratch_->SetAllowSwap(false);
    }
    const int depth = GetDIBColorDepth(Like);
    // With the size and depth unchanged the old pixels remain, so the caller has to overwrite the
    // whole surface, as DrawPen does.
    if (scratch_->Width != Like.Width || scratch_->Height != Like.Height || GetDIBColorDepth(*scratch_) != depth) {
        scratch_->SetSize(Like.Width, Like.Height, depth);
        scratch_->ColorTable = Like.ColorTable;
        scratch_->ApplyColorTable();
    }
    return *scratch_;
}

// ---- Pen stamps and pattern fills ------------------------------------------------------

void TCustomLayer::DrawPen(int X, int Y, const TDIBSurface& PenMask, const TTileDIB& Tile, TDIBSurface& DoneMask,
                           int PaintMode, int Opacity, bool KeepAlpha)
{
    TDIBSurface* s = GetSurface();
    if (!s || s->GetEmpty() || !IsOneBit(PenMask) || Tile.GetEmpty())
        return;
    const int pw = PenMask.Width, ph = PenMask.Height;
    // A pen wholly outside the layer is dropped before any copying; the sums are 64-bit as X + pw
    // could overflow an int.
    if (int64_t(X) + pw <= 0 || int64_t(Y) + ph <= 0 || X >= s->Width || Y >= s->Height)
        return;
    const bool alpha = HasAlpha();
    const TDIBSurface* pen = &PenMask;
    // The pen is copied only when the lock can protect something here. PenMask itself must keep
    // its shape for the next stamp, so the protected bits are cleared in the scratch copy.
    if (Lock == LockTransparent && (alpha || GetTransColor() >= 0)) {
        TDIBSurface& m = PrepareScratchSurface(PenMask);
        for (int y = 0; y < ph; ++y)
            std::memcpy(m.GetScanLine(y), PenMask.GetScanLineReadOnly(y), size_t(PenMask.WidthBytes));
        ClearProtectedBits(m, X, Y);
        pen = &m;
    }
    // The remainders keep the sign of X and Y, so clipping at the left or top edge lands
    // every canvas pixel on a tile pixel congruent to it modulo 16.
    const TRect tileRect{X % 16, Y % 16, X % 16 + pw, Y % 16 + ph};
    // Without an alpha in effect PaintMode, Opacity and DoneMask play no part and the tile's
    // colours are written through the pen. With one, PaintClear and PaintOpacity leave the tile
    // unused.
    if (!alpha)
        s->DrawMaskedRect(X, Y, Tile, tileRect, *pen, 0, 0);
    else if (PaintMode == PaintClear)
        s->EraseAlphaMasked(X, Y, pw, ph, pen, DoneMask, 0, 0, Opacity);
    else if (PaintMode == PaintOpacity)
        s->SetAlphaMasked(X, Y, pw, ph, pen, 0, 0, Opacity);
    else
        s->DrawMaskedAlpha(X, Y, Tile, nullptr, tileRect, *pen, DoneMask, 0, 0, Opacity, KeepAlpha);
    SetDirty();
}

void TCustomLayer::PaintTileMask(int OX, int OY, const TDIBSurface& M, const TTileDIB& Tile, const TDIB* TileAlpha,
                                 TDIBSurface& DoneMask, int Opacity, int PaintMode, bool KeepAlpha)
{
    TDIBSurface* s = GetSurface();
    if (!s)
        return;
    // The same choice as in DrawPen, for a mask placed at (OX, OY). The lock is not looked at
    // here, so protected bits must be cleared from M beforehand.
    if (!HasAlpha())
        s->DrawTileMasked(OX, OY, M, Tile);
    else if (PaintMode == PaintClear)
        s->EraseAlphaMasked(OX, OY, M.Width, M.Height, &M, DoneMask, 0, 0, Opacity);
    else if (PaintMode == PaintOpacity)
        s->SetAlphaMasked(OX, OY, M.Width, M.Height, &M, 0, 0, Opacity);
    else
        s->DrawTileMaskedAlpha(OX, OY, M, Tile, TileAlpha, DoneMask, Opacity, KeepAlpha);
    SetDirty();
}

void ApplyTileMask(TDIBSurface& M, const TTileDIB& Tile)
{
    // A tile without a 1-bit mask lets every pixel through, so M stays as it is.
    if (!Tile.Mask || !IsOneBit(*Tile.Mask))
        return;
    const TDIBSurface& tm = *Tile.Mask;
    const int tw = Tile.Width, th = Tile.Height;
    for (int y = 0; y < M.Height; ++y) {
        // The tile repeats from M's pixel (0, 0), which therefore has to lie on a tile corner. The
        // tile must not be empty, as its sizes are divisors.
        const int ty = y % th;
        uint8_t* row = M.GetScanLine(y);
        // Tile rows and columns that the tile's mask does not reach count as masked out.
        const uint8_t* trow = ty < tm.Height ? tm.GetScanLineReadOnly(ty) : nullptr;
        for (int x = 0; x < M.Width; ++x) {
            const int tx = x % tw;
            const bool keep = trow && tx < tm.Width && (trow[tx >> 3] & BitOf(tx));
            if (!keep)
                row[x >> 3] &= uint8_t(~BitOf(x));
        }
    }
}

void TCustomLayer::PaintShapeThroughTile(const TRect& C, const TTileDIB& Tile, const TDIB* TileAlpha,
                                         TDIBSurface& DoneMask, int Opacity, int PaintMode, bool KeepAlpha,
                                         const std::function<void(TDIBSurface& M, int OX, int OY)>& Shape)
{
    // The mask starts on a tile corner so that canvas pixel (cx, cy) takes tile pixel
    // (cx mod tw, cy mod th), and covers only the part C of the shape on the layer.
    const int tw = Tile.Width, th = Tile.Height;
    // With tiles 8 wide and C covering columns 13 .. 29, ox is 8 and the right edge rounds up to
    // 32, so the mask is 24 wide.
    const int ox = FloorTo(C.Left, tw), oy = FloorTo(C.Top, th);
    TDIBSurface m;
    m.SetAllowSwap(false);
    MakeMask(m, CeilTo(C.Right, tw) - ox, CeilTo(C.Bottom, th) - oy, false);
    // Shape sets the bits, and the next two steps only take bits away: those outside the tile's
    // mask, then those the lock protects. Painting comes last because it reads the finished mask.
    Shape(m, ox, oy);
    ApplyTileMask(m, Tile);
    ClearProtectedBits(m, ox, oy);
    PaintTileMask(ox, oy, m, Tile, TileAlpha, DoneMask, Opacity, PaintMode, KeepAlpha);
}

void TCustomLayer::FillRectPattern(int X, int Y, int AWidth, int AHeight, const TTileDIB& Tile, const TDIB* TileAlpha,
                                   TDIBSurface& DoneMask, int Opacity, int PaintMode, bool KeepAlpha)
{
    TDIBSurface* s = GetSurface();
    if (!s || s->GetEmpty() || Tile.GetEmpty() || AWidth <= 0 || AHeight <= 0)
        return;
    const TRect box{X, Y, int(std::min<int64_t>(int64_t(X) + AWidth, INT32_MAX)),
                    int(std::min<int64_t>(int64_t(Y) + AHeight, INT32_MAX))};
    const TRect c = IntersectRect(box, TRect{0, 0, s->Width, s->Height});
    if (c.IsEmpty())
        return;
    PaintShapeThroughTile(c, Tile, TileAlpha, DoneMask, Opacity, PaintMode, KeepAlpha,
                          [&c](TDIBSurface& M, int OX, int OY) {
                              // The mask's origin is the tile corner, not c, so the clipped box is
                              // moved into the mask's coordinates.
                              SetMaskBits(M, TRect{c.Left - OX, c.Top - OY, c.Right - OX, c.Bottom - OY}, true);
                          });
}

void TCustomLayer::FillEllipsePattern(int X, int Y, int AWidth, int AHeight, const TTileDIB& Tile,
                                      TDIBSurface& DoneMask, int Opacity, int PaintMode)
{
    TDIBSurface* s = GetSurface();
    if (!s || s->GetEmpty() || Tile.GetEmpty() || AWidth <= 0 || AHeight <= 0)
        return;
    const int64_t right = int64_t(X) + AWidth, bottom = int64_t(Y) + AHeight;
    // The box fixes the radii of the ellipse, so cutting an overflowing edge as FillRectPattern
    // does would change the curve; nothing is drawn instead.
    if (right > INT32_MAX || bottom > INT32_MAX)
        return;
    const TRect c = IntersectRect(TRect{X, Y, int(right), int(bottom)}, TRect{0, 0, s->Width, s->Height});
    if (c.IsEmpty())
        return;
    PaintShapeThroughTile(c, Tile, nullptr, DoneMask, Opacity, PaintMode, false, [&](TDIBSurface& M, int OX, int OY) {
        // The whole box goes in, not the visible part c, so the curve stays the same wherever the
        // layer cuts it. The spans may thus run past M, and FillRect has to clip them.
        FillEllipseSpans(nullptr, TRect{X - OX, Y - OY, int(right - OX), int(bottom - OY)}, 1, M);
    });
}

void TCustomLayer::FillPattern(const TTileDIB& Tile, const TDIB* TileAlpha, const TDIBSurface& Mask,
                               TDIBSurface& DoneMask, int Opacity, int PaintMode, bool KeepAlpha)
{
    TDIBSurface* s = GetSurface();
    if (!s || s->GetEmpty() || Tile.GetEmpty() || !IsOneBit(Mask))
        return;
    // The mask is used as given, with its pixel (0, 0) on the layer's; neither the tile's mask nor
    // the lock is applied to it here.
    PaintTileMask(0, 0, Mask, Tile, TileAlpha, DoneMask, Opacity, PaintMode, KeepAlpha);
}

void TCustomLayer::FillRect(int ALeft, int ATop, int AWidth, int AHeight, uint32_t Value)
{
    TDIBSurface* s = GetSurface();
    if (!s || AWidth <= 0 || AHeight <= 0)
        return;
    // Summed in 64 bits and then capped: 2000000000 + 2000000000 would overflow an int, but
    // becomes INT32_MAX as the right edge.
    const int64_t r = int64_t(ALeft) + AWidth, b = int64_t(ATop) + AHeight;
    s->FillRect(TRect{ALeft, ATop, int(std::min<int64_t>(r, INT32_MAX)), int(std::min<int64_t>(b, INT32_MAX))},
                Value & 0xFFFFFF);
    SetDirty();
}

void TCustomLayer::FillEllipse(int X1, int Y1, int X2, int Y2, uint32_t Color)
{
    TDIBSurface* s = GetSurface();
    if (!s || s->GetEmpty())
        return;
    // The two corners may come in any order: (9, 2) and (1, 7) give the box 1, 2, 9, 7.
    const TRect box{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
    std::vector<TSpan> spans;
    EllipseSpans(box, TRect{0, 0, s->Width, s->Height}, spans);
    FillSpans(*s, spans, Color & 0xFFFFFF);
    SetDirty();
}

}  // namespace kv
