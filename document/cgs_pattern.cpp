// The pattern fill of the selection: the current tile, a pattern image from a file or from
// the clipboard, or clearing, arranged as tiles, bricks, random copies or nine slices.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <unordered_map>

#include "document/cgs.h"
#include "document/dochost.h"
#include "platform/clipboard.h"
#include "raster/rows.h"

namespace kv {

namespace {

// The most copies one random fill places, so that a tiny pattern over a large selection
// still ends in reasonable time.
constexpr int64_t MaxRandomCopies = int64_t(1) << 22;

int ProcessRandom(int N)
{
    static std::mt19937 generator{std::random_device{}()};
    return N <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, N - 1)(generator));
}

// Reports 0 to the progress display when the fill ends, on every path.
struct TProgressEnd {
    ~TProgressEnd() { DocumentReports().LayerProgress(0); }
};

void Progress(int Percent) { DocumentReports().LayerProgress(Percent); }

TRect RectOf(int X, int Y, int W, int H) { return TRect{X, Y, X + W, Y + H}; }
bool Meets(const TRect& A, const TRect& B) { return !IntersectRect(A, B).IsEmpty(); }
bool Inside(const TRect& A, const TRect& Outer)
{
    return A.Left >= Outer.Left && A.Top >= Outer.Top && A.Right <= Outer.Right && A.Bottom <= Outer.Bottom;
}

// Whether the layer pixel at (X, Y) counts as transparent for the preserve step.
bool IsTransparentPixel(const TCustomLayer& Layer, TDIBSurface& S, int X, int Y)
{
    if (Layer.HasAlpha())
        return S.GetAlphaPlane()->GetPixel(X, Y) == 0;
    const TPixelKey t = Layer.GetTransColor();
    return t >= 0 && S.GetPixel(X, Y) == uint32_t(t);
}

void PreserveStep(const TCustomLayer& Layer, TDIBSurface& S, TDIBSurface& M)
{
    if (!Layer.HasAlpha() && Layer.GetTransColor() < 0)
        return;
    const int w = std::min(M.Width, S.Width), h = std::min(M.Height, S.Height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (GetMaskBit(M, x, y) && IsTransparentPixel(Layer, S, x, y))
                SetMaskBits(M, RectOf(x, y, 1, 1), false);
}

// The pattern image: T at the layer's depth with its alpha plane A (8 bits); without
// alpha in effect on the layer A holds only 0 and 255. Key is T's transparent value.
struct TTexture {
    TDIBSurface T;
    TPixelKey Key = NoPixelValue;
};

// Steps 2 to 5 of the pattern kinds: false when nothing can be drawn.
bool LoadFillTexture(const TCustomLayer& Target, const TDIBSurface& TargetSurface, uint8_t Kind,
                     const std::string& FileName, TTexture& Tex)
{
    TFastLayer loaded;
    bool haveAlpha = false;
    try {
        LoadPatternLayer(Kind, FileName, loaded, haveAlpha);
    } catch (const Exception&) {
        return false;
    }
    TDIBSurface& src = *loaded.Surface;
    if (src.GetEmpty() || src.Width <= 0 || src.Height <= 0)
        return false;
    const TPixelKey tc = loaded.GetTransColor();
    const bool same = TargetSurface.BitCount > 8 && TargetSurface.GetColorDepth() == src.GetColorDepth();
    Tex.T.SetAllowSwap(false);
    if (same)
        Tex.T.AssignSurface(src);
    else {
        Tex.T.SetSize(src.Width, src.Height, TargetSurface.GetColorDepth());
        Tex.T.ColorTable = TargetSurface.ColorTable;
        Tex.T.ApplyColorTable();
        Tex.T.DrawConverted(0, 0, src, NoPixelValue);
    }
    // A: the pattern's own alpha, else its transparency (the composite rendered with it).
    if (!haveAlpha)
        src.AlphaFromTransparent(tc);
    Tex.T.CreateAlphaPlane();
    Tex.T.GetAlphaPlane()->DrawDIB(0, 0, *src.GetAlphaPlane());
    if (tc >= 0) {
        // The transparent value at T's depth: what its first transparent pixel became.
        for (int y = 0; y < src.Height && Tex.Key < 0; ++y)
            for (int x = 0; x < src.Width; ++x)
                if (src.GetPixel(x, y) == uint32_t(tc)) {
                    Tex.Key = Tex.T.GetPixel(x, y);
                    break;
                }
    }
    if (!Target.HasAlpha()) {
        // One bit of alpha; the pattern's transparent pixels are cleared.
        TDIBSurface& a = *Tex.T.GetAlphaPlane();
        for (int y = 0; y < src.Height; ++y)
            for (int x = 0; x < src.Width; ++x) {
                const bool clear = a.GetPixel(x, y) < 128 || (tc >= 0 && src.GetPixel(x, y) == uint32_t(tc));
                a.SetPixel(x, y, clear ? 0 : 255);
            }
    }
    return true;
}

// ---- 1-bit rows (the top bit first) ----------------------------------------------------------

constexpr uint8_t BitOf(int64_t X) { return uint8_t(0x80u >> (X & 7)); }

// The eight bits of Row from bit X on; the bits past the first N (1 .. 8) read as 0, and no
// byte holding none of the N is read.
inline uint8_t Bits8(const uint8_t* Row, int64_t X, int N)
{
    const int64_t i = X >> 3;
    const int sh = int(X & 7);
    unsigned v = unsigned(Row[i]) << sh;
    if (sh && N > 8 - sh)
        v |= unsigned(Row[i + 1]) >> (8 - sh);
    return uint8_t(v & (0xFF00u >> N));
}

// Whether bits [Left, Right) of Row are all Value.
bool RowBitsAre(const uint8_t* Row, int64_t Left, int64_t Right, bool Value)
{
    const uint8_t all = Value ? 0xFF : 0;
    const uint64_t all64 = Value ? ~uint64_t(0) : 0;
    int64_t x = Left;
    for (; x < Right && (x & 7); ++x)
        if (((Row[x >> 3] & BitOf(x)) != 0) != Value)
            return false;
    for (; x + 64 <= Right; x += 64) {
        uint64_t w;
        std::memcpy(&w, Row + (x >> 3), 8);
        if (w != all64)
            return false;
    }
    for (; x + 8 <= Right; x += 8)
        if (Row[x >> 3] != all)
            return false;
    for (; x < Right; ++x)
        if (((Row[x >> 3] & BitOf(x)) != 0) != Value)
            return false;
    return true;
}

// Whether every bit of R (inside Mask) is Value.
bool MaskBitsAre(const TDIBSurface& Mask, const TRect& R, bool Value)
{
    for (int y = R.Top; y < R.Bottom; ++y)
        if (!RowBitsAre(Mask.GetScanLineReadOnly(y), R.Left, R.Right, Value))
            return false;
    return true;
}

// Whether the fourth bytes of R of a 32-bit picture are all the same.
bool FourthBytesAlike(const TDIBSurface& S, const TRect& R)
{
    const uint8_t first = S.GetScanLineReadOnly(R.Top)[size_t(R.Left) * 4 + 3];
    for (int y = R.Top; y < R.Bottom; ++y) {
        const uint8_t* row = S.GetScanLineReadOnly(y);
        for (int x = R.Left; x < R.Right; ++x)
            if (row[size_t(x) * 4 + 3] != first)
                return false;
    }
    return true;
}

// Whether every byte of R of an 8-bit plane is at least Least.
bool PlaneBytesReach(const TDIBSurface& Plane, const TRect& R, uint8_t Least)
{
    for (int y = R.Top; y < R.Bottom; ++y) {
        const uint8_t* row = Plane.GetScanLineReadOnly(y);
        for (int x = R.Left; x < R.Right; ++x)
            if (row[x] < Least)
                return false;
    }
    return true;
}

// A picture the painter copies from: its pixels, with its alpha plane, and on a layer without
// alpha in effect the 1-bit plane of the pixels it draws (alpha 128 and above); none when it
// draws every pixel. Opaque: it draws every pixel as it stands (on a layer with alpha in
// effect: it has no alpha plane or one of 255 throughout).
struct TPaintSource {
    const TDIBSurface& T;
    std::unique_ptr<TDIBSurface> Drawn;
    bool Opaque = true;

    TPaintSource(const TDIBSurface& Tex, bool OneBit) : T(Tex)
    {
        TDIBSurface* a = const_cast<TDIBSurface&>(T).GetAlphaPlane();
        if (!a)
            return;
        const bool plane = a->BitCount == 8 && a->Width == T.Width && a->Height == T.Height;
        if (!OneBit) {
            Opaque = plane && PlaneBytesReach(*a, TRect{0, 0, T.Width, T.Height}, 255);
            return;
        }
        if (plane && PlaneBytesReach(*a, TRect{0, 0, T.Width, T.Height}, 128))
            return;
        Opaque = false;
        Drawn = std::make_unique<TDIBSurface>();
        Drawn->SetAllowSwap(false);
        MakeMask(*Drawn, T.Width, T.Height, false);
        for (int y = 0; y < T.Height; ++y) {
            const uint8_t* ar = plane ? a->GetScanLineReadOnly(y) : nullptr;
            uint8_t* dr = Drawn->GetScanLine(y);
            for (int x = 0; x < T.Width; ++x)
                if ((ar ? ar[x] : a->GetPixel(x, y)) >= 128)
                    dr[x >> 3] |= BitOf(x);
        }
    }
};

class TPatternPainter {
public:
    TPatternPainter(TCustomLayer& Layer, TDIBSurface& S, const TDIBSurface& M, const TRect& Box, TDIBSurface& Done,
                    int Opacity)
        : s_(S), m_(M), box_(Box), done_(Done), opacity_(Opacity), oneBit_(!Layer.HasAlpha())
    {
    }

    bool OneBit() const { return oneBit_; }

    // Draws SourceRect of Src (with its alpha plane) with its top-left at (X, Y), inside the
    // selection box and the selection: the selection mask is the copy's mask, and-ed with the
    // drawn pixels of Src on a layer without alpha in effect. (The mask has no bit set outside
    // the box, which is its content.)
    void Piece(const TPaintSource& Src, const TRect& SourceRect, int X, int Y)
    {
        const int w = SourceRect.Width(), h = SourceRect.Height();
        if (w <= 0 || h <= 0)
            return;
        const TRect whole = RectOf(X, Y, w, h);
        const TRect visible = IntersectRect(whole, box_);
        if (visible.IsEmpty())
            return;
        // A copy that nothing clips or masks is written as straight rows.
        if (Src.Opaque && visible == whole && SourceRect.Right <= Src.T.Width && SourceRect.Bottom <= Src.T.Height &&
            Writable(Src.T, whole)) {
            Repeat(Src.T, SourceRect, whole);
            return;
        }
        if (!oneBit_) {
            s_.DrawMaskedAlpha(X, Y, Src.T, Src.T.GetAlphaPlane(), SourceRect, m_, done_, X, Y, opacity_, false);
            return;
        }
        if (!Src.Drawn) {
            s_.DrawMaskedRect(X, Y, Src.T, SourceRect, m_, X, Y);
            return;
        }
        TDIBSurface mask;
        mask.SetAllowSwap(false);
        MakeMask(mask, w, h, false);
        // Bit u of mask row v: selection bit (X + u, Y + v) and drawn bit (SourceRect.Left + u,
        // SourceRect.Top + v), for the columns and lines in view.
        const int64_t ul = visible.Left - X, ur = visible.Right - X;
        for (int y = visible.Top; y < visible.Bottom; ++y) {
            const int v = y - Y;
            const uint8_t* sel = m_.GetScanLineReadOnly(y);
            const uint8_t* drawn = Src.Drawn->GetScanLineReadOnly(SourceRect.Top + v);
            uint8_t* out = mask.GetScanLine(v);
            auto bit = [&](int64_t U) {
                if ((sel[(X + U) >> 3] & BitOf(X + U)) && (drawn[(SourceRect.Left + U) >> 3] & BitOf(SourceRect.Left + U)))
                    out[U >> 3] |= BitOf(U);
            };
            int64_t u = ul;
            for (; u < ur && (u & 7); ++u)
                bit(u);
            for (; u + 8 <= ur; u += 8)
                out[u >> 3] = uint8_t(Bits8(sel, X + u, 8) & Bits8(drawn, SourceRect.Left + u, 8));
            for (; u < ur; ++u)
                bit(u);
        }
        s_.DrawMaskedRect(X, Y, Src.T, SourceRect, mask, 0, 0);
    }

    void Copy(const TPaintSource& Src, int X, int Y) { Piece(Src, TRect{0, 0, Src.T.Width, Src.T.Height}, X, Y); }

    // Whether every pixel of Box (inside the layer) takes its pixel from SourceRect of Tex
    // as it stands, and Box may be written row by row: the layer's pixels have whole bytes
    // and Tex's stored format, nothing clips, the selection holds all of Box, and Tex draws
    // every pixel of SourceRect opaquely (on a layer with alpha: opacity 255, alpha 255 and
    // no pixel of Box painted before).
    bool Solid(const TDIBSurface& Tex, const TRect& SourceRect, const TRect& Box) const
    {
        if (!Writable(Tex, Box))
            return false;
        const TDIBSurface* a = Tex.GetAlphaPlane();
        const bool plane = a && !a->GetEmpty();
        if (plane && (a->BitCount != 8 || a->Width < SourceRect.Right || a->Height < SourceRect.Bottom))
            return false;
        return !plane || PlaneBytesReach(*a, SourceRect, oneBit_ ? 128 : 255);
    }

    // What Solid asks of the layer: Box may take Tex's pixels as they stand, row by row.
    bool Writable(const TDIBSurface& Tex, const TRect& Box) const
    {
        if (s_.BitCount < 8 || Tex.BitCount != s_.BitCount || Tex.GetEmpty() || s_.GetEmpty() ||
            (s_.BitCount == 16 && !SameChannelMasks(s_.ImageChannelFormat, Tex.ImageChannelFormat)) ||
            !s_.ClipRect.IsEmpty() || Box.IsEmpty() || Box.Left < 0 || Box.Top < 0 || Box.Right > s_.Width ||
            Box.Bottom > s_.Height || Box.Right > m_.Width || Box.Bottom > m_.Height || !MaskBitsAre(m_, Box, true))
            return false;
        if (oneBit_)
            return true;
        const TDIBSurface* la = s_.GetAlphaPlane();
        return opacity_ == 255 && la && la->BitCount == 8 && la->Width == s_.Width && la->Height == s_.Height &&
               done_.BitCount == 1 && Box.Right <= done_.Width && Box.Bottom <= done_.Height &&
               MaskBitsAre(done_, Box, false);
    }

    // After Box was written as Solid allowed: on a layer with alpha the alpha of Box becomes
    // 255 and its pixels count as painted.
    void SolidDone(const TRect& Box)
    {
        if (oneBit_)
            return;
        TDIBSurface& la = *s_.GetAlphaPlane();
        TRowsInUse hold(la);
        uint8_t* const top = la.GetTopLine() + Box.Left;
        for (int y = Box.Top; y < Box.Bottom; ++y)
            std::memset(top + y * la.RowStep, 255, size_t(Box.Width()));
        SetMaskBits(done_, Box, true);
    }

    // SourceRect of Tex repeated over Box from its top-left, row by row (Solid holds): the
    // first lines lay the source lines side by side, every later line copies the line one
    // source height above it.
    void Repeat(const TDIBSurface& Tex, const TRect& SourceRect, const TRect& Box)
    {
        const size_t bpp = size_t(s_.BitCount / 8);
        const size_t total = size_t(Box.Width()) * bpp, part = size_t(SourceRect.Width()) * bpp;
        const int sh = SourceRect.Height();
        TRowsInUse holdDest(s_), holdSource(Tex);
        // Rows lie RowStep apart from row 0.
        uint8_t* const top = s_.GetTopLine() + size_t(Box.Left) * bpp;
        const uint8_t* const source = Tex.GetTopLineReadOnly() + size_t(SourceRect.Left) * bpp;
        const int64_t step = s_.RowStep, sourceStep = Tex.RowStep;
        for (int y = Box.Top; y < Box.Bottom; ++y) {
            uint8_t* d = top + y * step;
            if (y - Box.Top >= sh) {
                std::memcpy(d, d - sh * step, total);
                continue;
            }
            const uint8_t* src = source + (SourceRect.Top + (y - Box.Top)) * sourceStep;
            if (total == part)
                std::memcpy(d, src, total);
            else
                CopyPattern(d, total, src, part, 0);
        }
        SolidDone(Box);
    }

    // Whether the smooth stretch of SourceRect of Tex to Box can be written straight into the
    // layer, giving what the stretched piece would (with Solid holding): no key, a size the
    // bilinear resampler makes, on a palette layer the pattern in the layer's palette, and on a
    // 32-bit layer one fourth byte over all of SourceRect (the piece's fourth bytes, resampled
    // as a plane of their own, are then that byte).
    bool CanStretch(const TDIBSurface& Tex, TPixelKey Key, const TRect& SourceRect, const TRect& Box) const
    {
        return Key < 0 && (SourceRect.Width() < Box.Width() || SourceRect.Height() < Box.Height()) &&
               (s_.BitCount > 8 || Tex.ColorTable == s_.ColorTable) &&
               (s_.BitCount != 32 || FourthBytesAlike(Tex, SourceRect));
    }

    // The smooth stretch of SourceRect of Tex to Box written straight into the layer (CanStretch
    // and Solid hold). A 24-bit layer takes the resampler's lines as they are, and a 32-bit one
    // too with the slice's fourth byte (the stretched piece's depth change gives its colours
    // the same bytes); at other depths bands of lines are resampled at 24 bits and turned into
    // the layer's pixels as the piece's depth change turns them (nearest palette entries,
    // packed channels).
    void Stretch(const TDIBSurface& Tex, const TRect& SourceRect, const TRect& Box)
    {
        TDIBSurface piece;
        piece.SetAllowSwap(false);
        piece.AssignRect(Tex, SourceRect, false);
        const int w = Box.Width(), h = Box.Height();
        const uint8_t fourth = s_.BitCount == 32 ? piece.GetScanLineReadOnly(0)[3] : 0;
        if ((s_.BitCount == 24 && SameChannelMasks(s_.ImageChannelFormat, ChannelFormat888())) || s_.BitCount == 32) {
            piece.ResampleBilinearAt(s_, Box.Left, Box.Top, w, h, NoPixelValue, fourth);
            SolidDone(Box);
            return;
        }
        // Bands of 16 lines of 4096 pixels stay in the second-level cache.
        TRowsInUse holdDest(s_);
        piece.ResampleBilinearBands(w, h, NoPixelValue, 16, [&](const TDIB& Band, int FirstLine) {
            if (s_.BitCount == 8) {
                // The nearest entries a line at a time, the palette looked up once a line.
                for (int j = 0; j < Band.Height; ++j)
                    NearestIndexRow(s_.ColorTable.data(), 256, Band.GetScanLineReadOnly(j), 3, w,
                                    s_.GetScanLine(Box.Top + FirstLine + j) + Box.Left);
                return;
            }
            s_.DrawConverted(Box.Left, Box.Top + FirstLine, Band, NoPixelValue);
        });
        SolidDone(Box);
    }

    // Whether R is the whole layer.
    bool IsWholeLayer(const TRect& R) const { return R == TRect{0, 0, s_.Width, s_.Height}; }

    // Before parts that write every pixel of the layer straight: the layer's pixels (and on a
    // layer with alpha its alpha plane's) go to a store of their own without being copied from
    // the store they share (the saved copy of a preview or an undo step keeps it).
    void WillWriteEverything()
    {
        s_.DiscardPixels();
        if (!oneBit_)
            s_.GetAlphaPlane()->DiscardPixels();
    }

private:
    TDIBSurface& s_;
    const TDIBSurface& m_;
    TRect box_;
    TDIBSurface& done_;
    int opacity_;
    bool oneBit_;
};

int NormaliseOffset(int Offset, int Step)
{
    int o = Mod(Offset, Step);
    if (o > 0)
        o -= Step;
    return o;
}

void ArrangeTiles(TPatternPainter& P, const TPaintSource& Src, const TRect& S, int SpaceX, int SpaceY, int OffsetX,
                  int OffsetY, bool Clip, bool Brick)
{
    const int tw = Src.T.Width, th = Src.T.Height;
    const int stepX = tw + SpaceX, stepY = th + SpaceY;
    const int ox = NormaliseOffset(OffsetX, Brick ? 2 * stepX : stepX);
    const int oy = NormaliseOffset(OffsetY, Brick ? 2 * stepY : stepY);
    const int brickShift = -((std::max(0, SpaceX) + tw) / 2);
    int row = 0;
    for (int64_t py = int64_t(S.Top) + oy; py < S.Bottom; py += stepY, ++row) {
        const int shift = (Brick && (row & 1)) ? brickShift : 0;
        for (int64_t px = int64_t(S.Left) + ox + shift; px < S.Right; px += stepX) {
            const TRect r = RectOf(int(px), int(py), tw, th);
            if (Meets(r, S) && (Clip || Inside(r, S)))
                P.Copy(Src, int(px), int(py));
        }
    }
}

void ArrangeRandom(TPatternPainter& P, const TPaintSource& Src, const TRect& S, double Amount, bool Clip,
                   const TRandomProc& Random)
{
    const int tw = Src.T.Width, th = Src.T.Height;
    TRect b = S;
    if (Clip) {
        b.Left -= tw / 2;
        b.Right += tw / 2;
        b.Top -= th / 2;
        b.Bottom += th / 2;
    }
    const double area = double(b.Width()) * double(b.Height());
    const double want = Amount / 100.0 * area / (double(tw) * double(th));
    const int64_t n = std::max<int64_t>(1, int64_t(std::min(Round(std::min(want, 1e9)), MaxRandomCopies)));
    const double ratio = double(th) / double(tw);
    const double l = std::sqrt(area / (double(n) * ratio));
    const int sw = int(Round(l)), sh = int(Round(ratio * l));

    // A new copy's spot, (px + tw div 2, py + th div 2, sw, sh), is tested against the spots
    // (qx, qy, sw, sh) of the earlier positions, kept by cell of the spot size: it can only
    // meet those of its own and the eight neighbouring cells.
    std::unordered_map<uint64_t, std::vector<TPoint>> cells;
    auto cellKey = [](int64_t CX, int64_t CY) { return uint64_t(uint32_t(CX)) << 32 | uint32_t(CY); };
    auto floorDiv = [](int64_t A, int64_t B) { return A >= 0 ? A / B : -((-A + B - 1) / B); };
    const bool spaced = sw > 0 && sh > 0;

    std::vector<TPoint> list;
    int64_t done = 0;
    int tries = 0;
    while (done < n) {
        Progress(int(done * 100 / n));
        int px, py;
        if (Clip) {
            px = S.Left + Random(std::max(1, S.Right + tw - S.Left)) - int(Round(tw * 0.5));
            py = S.Top + Random(std::max(1, S.Bottom + th - S.Top)) - int(Round(th * 0.5));
        } else {
            px = S.Left + Random(std::max(1, S.Right - S.Left - tw));
            py = S.Top + Random(std::max(1, S.Bottom - S.Top - th));
        }
        const TRect r = RectOf(px, py, tw, th);
        bool rejected = !Meets(r, S) || (!Clip && !Inside(r, S));
        if (spaced && !rejected) {
            const int64_t cx = floorDiv(px + tw / 2, sw), cy = floorDiv(py + th / 2, sh);
            const TRect spot = RectOf(px + tw / 2, py + th / 2, sw, sh);
            for (int64_t dy = -1; dy <= 1 && !rejected; ++dy)
                for (int64_t dx = -1; dx <= 1 && !rejected; ++dx) {
                    auto it = cells.find(cellKey(cx + dx, cy + dy));
                    if (it == cells.end())
                        continue;
                    for (const TPoint& q : it->second)
                        if (Meets(spot, RectOf(q.X, q.Y, sw, sh))) {
                            rejected = true;
                            break;
                        }
                }
        }
        if (!rejected) {
            list.push_back(TPoint{px, py});
            if (spaced)
                cells[cellKey(floorDiv(px, sw), floorDiv(py, sh))].push_back(TPoint{px, py});
            ++done;
            tries = 0;
        } else if (++tries >= 10) {
            ++done;
            tries = 0;
        }
    }
    for (const TPoint& p : list)
        P.Copy(Src, p.X, p.Y);
}

void ArrangeSnapped(TCustomLayer& Layer, TDIBSurface& Surface, TPatternPainter& P, const TPaintSource& Src,
                    const TRect& S, double Amount, bool Clip, uint8_t SnapPos, TPoint SnapSize, bool EmptyOnly,
                    const TRandomProc& Random)
{
    const int tw = Src.T.Width, th = Src.T.Height;
    const int gw = std::max(2, SnapSize.X), gh = std::max(2, SnapSize.Y);
    const int col = (SnapPos - 1) % 3, row = (SnapPos - 1) / 3;
    std::vector<TPoint> candidates;
    int64_t scanned = 0;
    for (int64_t y0 = S.Top; y0 < S.Bottom; y0 += gh) {
        const bool cutY = y0 + gh > S.Bottom;
        if (cutY && !Clip)
            break;
        for (int64_t x0 = S.Left; x0 < S.Right; x0 += gw) {
            const bool cutX = x0 + gw > S.Right;
            if (cutX && !Clip)
                break;
            const int px = int(x0) + (col == 0 ? 0 : col == 1 ? (gw - tw) / 2 : gw - tw);
            const int py = int(y0) + (row == 0 ? 0 : row == 1 ? (gh - th) / 2 : gh - th);
            ++scanned;
            if (EmptyOnly) {
                const int cw = int(std::min<int64_t>(gw, S.Right - x0)), ch = int(std::min<int64_t>(gh, S.Bottom - y0));
                TRect found{};
                const TRect cell = RectOf(px, py, cw, ch);
                if (Layer.HasAlpha()) {
                    Surface.GetAlphaContentRectIn(0, cell, found);
                    if (!found.IsEmpty())
                        continue;
                } else if (Layer.GetTransColor() >= 0) {
                    const TRect c = IntersectRect(cell, TRect{0, 0, Surface.Width, Surface.Height});
                    if (!c.IsEmpty()) {
                        Surface.GetContentRectIn(Layer.GetTransColor(), c, found);
                        if (!found.IsEmpty())
                            continue;
                    }
                }
            }
            candidates.push_back(TPoint{px, py});
        }
    }
    const int64_t picks = std::max<int64_t>(1, Round(double(scanned) * Amount / 100.0));
    std::vector<TPoint> list;
    for (int64_t i = 0; i < picks && !candidates.empty(); ++i) {
        const int index = std::clamp(Random(int(candidates.size())), 0, int(candidates.size()) - 1);
        list.push_back(candidates[size_t(index)]);
        candidates.erase(candidates.begin() + index);
    }
    for (const TPoint& p : list)
        P.Copy(Src, p.X, p.Y);
}

// How a part of the nine slices is written: nothing (an empty part), straight rows (every
// pixel of its box taken from the pattern as it is: repeated by row copies, or stretched by the
// resampler into the layer), or pieces through the masks (tiled, or one stretched piece).
enum class TSliceWrite { Nothing, Repeat, Stretch, Pieces };

struct TSlicePart {
    TRect Source, Box;
    TSliceWrite Write = TSliceWrite::Nothing;
};

TSlicePart PlanSlicePart(const TPatternPainter& P, const TTexture& Tex, const TRect& Source, const TRect& Box,
                         bool Tiled)
{
    TSlicePart part{Source, Box};
    if (Source.IsEmpty() || Box.IsEmpty())
        return part;
    const bool same = Source.Width() == Box.Width() && Source.Height() == Box.Height();
    if (!P.Solid(Tex.T, Source, Box))
        part.Write = TSliceWrite::Pieces;
    else if (Tiled || same)
        part.Write = TSliceWrite::Repeat;
    else
        part.Write = P.CanStretch(Tex.T, Tex.Key, Source, Box) ? TSliceWrite::Stretch : TSliceWrite::Pieces;
    return part;
}

// One part of the nine slices as planned: Source of T into Box, repeated or stretched.
void SlicePart(TPatternPainter& P, const TTexture& Tex, const TPaintSource& Src, const TSlicePart& Part, bool Tiled)
{
    const TRect& source = Part.Source;
    const TRect& box = Part.Box;
    switch (Part.Write) {
    case TSliceWrite::Nothing: return;
    case TSliceWrite::Repeat: P.Repeat(Tex.T, source, box); return;
    case TSliceWrite::Stretch: P.Stretch(Tex.T, source, box); return;
    case TSliceWrite::Pieces: break;
    }
    if (Tiled) {
        for (int y = box.Top; y < box.Bottom; y += source.Height())
            for (int x = box.Left; x < box.Right; x += source.Width()) {
                const TRect part{source.Left, source.Top, source.Left + std::min(source.Width(), box.Right - x),
                                 source.Top + std::min(source.Height(), box.Bottom - y)};
                P.Piece(Src, part, x, y);
            }
        return;
    }
    TDIBSurface piece;
    piece.SetAllowSwap(false);
    piece.AssignRect(Tex.T, source, true);
    if (source.Width() != box.Width() || source.Height() != box.Height())
        piece.Resize(box.Width(), box.Height(), false, true, Tex.Key);
    P.Copy(TPaintSource(piece, P.OneBit()), box.Left, box.Top);
}

void ArrangeNineSlices(TPatternPainter& P, const TTexture& Tex, const TRect& S, bool Tiled, TSliceBorders B)
{
    const TPaintSource src(Tex.T, P.OneBit());
    const int tw = Tex.T.Width, th = Tex.T.Height;
    // Borders never overlap: left + right stay within the width, top + bottom the height.
    B.Left = std::clamp(B.Left, 0, tw);
    B.Right = std::clamp(B.Right, 0, tw - B.Left);
    B.Top = std::clamp(B.Top, 0, th);
    B.Bottom = std::clamp(B.Bottom, 0, th - B.Top);
    const int sw = S.Width(), sh = S.Height();
    const int L = B.Left, R = B.Right, T = B.Top, Bt = B.Bottom;
    const int wl = std::min(L, sw), wr = std::min(R, sw), ht = std::min(T, sh), hb = std::min(Bt, sh);
    const int midH = sh - T - Bt, midW = sw - L - R;
    // The corners (cut to the box keeping the part next to the box's corner), then the edges
    // and the centre. A corner is its own source laid once.
    const TSlicePart parts[9] = {
        PlanSlicePart(P, Tex, TRect{0, 0, wl, ht}, RectOf(S.Left, S.Top, wl, ht), true),
        PlanSlicePart(P, Tex, TRect{tw - wr, 0, tw, ht}, RectOf(S.Right - wr, S.Top, wr, ht), true),
        PlanSlicePart(P, Tex, TRect{0, th - hb, wl, th}, RectOf(S.Left, S.Bottom - hb, wl, hb), true),
        PlanSlicePart(P, Tex, TRect{tw - wr, th - hb, tw, th}, RectOf(S.Right - wr, S.Bottom - hb, wr, hb), true),
        PlanSlicePart(P, Tex, TRect{0, T, wl, th - Bt}, RectOf(S.Left, S.Top + T, wl, midH), Tiled),
        PlanSlicePart(P, Tex, TRect{tw - wr, T, tw, th - Bt}, RectOf(S.Right - wr, S.Top + T, wr, midH), Tiled),
        PlanSlicePart(P, Tex, TRect{L, 0, tw - R, ht}, RectOf(S.Left + L, S.Top, midW, ht), Tiled),
        PlanSlicePart(P, Tex, TRect{L, th - hb, tw - R, th}, RectOf(S.Left + L, S.Bottom - hb, midW, hb), Tiled),
        PlanSlicePart(P, Tex, TRect{L, T, tw - R, th - Bt}, RectOf(S.Left + L, S.Top + T, midW, midH), Tiled),
    };
    // With the borders inside the box the parts lie apart and cover it, and painting one does
    // not change how another is written; when the box is the whole layer and every part goes
    // in straight rows, no old pixel survives the fill. Parts that overlap are planned as they
    // come, after the ones before them were painted.
    const bool apart = midW >= 0 && midH >= 0;
    bool everything = apart && P.IsWholeLayer(S);
    for (const TSlicePart& part : parts)
        everything = everything && part.Write != TSliceWrite::Pieces;
    if (everything)
        P.WillWriteEverything();
    for (int i = 0; i < 9; ++i) {
        const bool tiled = i < 4 || Tiled;
        SlicePart(P, Tex, src, apart ? parts[i] : PlanSlicePart(P, Tex, parts[i].Source, parts[i].Box, tiled), tiled);
    }
}

}  // namespace

void LoadPatternLayer(uint8_t Kind, const std::string& FileName, TFastLayer& Loaded, bool& HaveAlpha)
{
    TDIBSurface& s = *Loaded.Surface;
    s.SetAllowSwap(false);
    HaveAlpha = false;
    if (TImageFileLoader* loader = GetImageFileLoader(); Kind == 1 && loader) {
        // A document of one frame reads the file by its type; the layer takes the frame's
        // transparent colour.
        TFrameList doc;
        TFrame& frame = *doc.AddFrame(false);
        loader->LoadStackImageFile(*frame.Layers, FileName);
        auto* first = dynamic_cast<TFastLayer*>(frame.Layers->GetRealLayer(0));
        if (!first)
            throw Exception("Cannot load image");
        s.AssignSurface(*first->Surface);
        Loaded.TransColor = frame.TransColor;
        HaveAlpha = first->HasAlpha() && s.HasAlphaPlane();
        if (!HaveAlpha)
            s.FreeAlphaPlane();
        return;
    }
    if (Kind == 1) {
        TMemoryStream stream;
        stream.LoadFromFile(FileName);
        stream.SetPosition(0);
        s.LoadFromStream(stream);
        if (s.BitCount == 32) {
            s.AlphaFromDIB32(s);
            s.SetBitCount(24);
            HaveAlpha = true;
        }
        return;
    }
    if (Clipboard().HasFormat(std::string(ClipNameLayer))) {
        if (!Loaded.LoadFromClipboard(nullptr))
            throw Exception("Cannot load image");
        HaveAlpha = Loaded.HasAlpha() && s.HasAlphaPlane();
    } else if (!Loaded.LoadFromClipboardDIB())
        throw Exception("Cannot load image");
}

void TCustomLayer::FillSelection(const TDIBSurface& Mask, uint8_t Kind, const TTileDIB* Tile, TDIBSurface& DoneMask,
                                 const std::string& FileName, uint8_t Arrange, int SpaceX, int SpaceY, int OffsetX,
                                 int OffsetY, double Amount, bool Clip, int Opacity, bool Preserve, uint8_t SnapPos,
                                 TPoint SnapSize, bool EmptyOnly, uint8_t SliceTiled, const TSliceBorders& Borders,
                                 const TRandomProc& Random)
{
    TProgressEnd progressEnd;
    TDIBSurface* s = GetSurface();
    if (!s || s->GetEmpty() || Mask.BitCount != 1 || Mask.GetEmpty())
        return;
    Opacity = std::clamp(Opacity, 0, 255);
    TDIBSurface m;
    m.SetAllowSwap(false);
    m.AssignSurface(Mask);

    if (Kind == 0 || Kind == 3) {
        if (!Tile || Tile->GetEmpty() || (Kind == 3 && !HasAlpha()))
            return;
        if (Kind == 0) {
            if (Tile->Mask && !Tile->Mask->GetEmpty())
                for (int y = 0; y < m.Height; ++y)
                    for (int x = 0; x < m.Width; ++x)
                        if (!GetMaskBit(*Tile->Mask, x % Tile->Width, y % Tile->Height))
                            SetMaskBits(m, RectOf(x, y, 1, 1), false);
            if (Preserve)
                PreserveStep(*this, *s, m);
        }
        FillPattern(*Tile, nullptr, m, DoneMask, Opacity, Kind == 0 ? PaintNormal : PaintClear, Preserve);
        SetDirty();
        return;
    }
    if (Kind != 1 && Kind != 2)
        return;

    TRect box{};
    m.GetContentRect(0, box);
    if (box.IsEmpty())
        return;
    if (Kind == 1 && !std::filesystem::is_regular_file(FileName))
        return;
    TTexture tex;
    if (!LoadFillTexture(*this, *s, Kind, FileName, tex))
        return;
    const int tw = tex.T.Width, th = tex.T.Height;
    if (SpaceX < 0)
        SpaceX = std::max(1 - tw, SpaceX);
    if (SpaceY < 0)
        SpaceY = std::max(1 - th, SpaceY);
    if (Preserve)
        PreserveStep(*this, *s, m);
    const TRandomProc random = Random ? Random : TRandomProc(ProcessRandom);

    TPatternPainter painter(*this, *s, m, box, DoneMask, Opacity);
    const TPaintSource src(tex.T, painter.OneBit());
    switch (Arrange) {
    case 0:
    case 1: ArrangeTiles(painter, src, box, SpaceX, SpaceY, OffsetX, OffsetY, Clip, Arrange == 1); break;
    case 2:
        if (SnapPos == 0)
            ArrangeRandom(painter, src, box, Amount, Clip, random);
        else if (SnapPos <= 9)
            ArrangeSnapped(*this, *s, painter, src, box, Amount, Clip, SnapPos, SnapSize, EmptyOnly, random);
        break;
    case 3: ArrangeNineSlices(painter, tex, box, SliceTiled == 1, Borders); break;
    default: break;
    }
    SetDirty();
}

}  // namespace kv
