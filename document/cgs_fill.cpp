// TCustomLayer: the flood fill, the magic wand and the colour selection, and the similarity
// test the three share.
//
// The fill works from an explicit stack of pending start points instead of nesting one
// call per row run, so a region of any size fills without deep recursion. Each point taken
// from the stack starts a row run (unless the run was filled meanwhile), and the runs above
// and below push one point per stretch of matching, unfilled pixels. The filled pixels are
// those of the nested form: the 4-connected region of matching pixels around the seed,
// each painted once.
#include <cmath>
#include <cstring>
#include <vector>

#include "document/cgs.h"
#include "raster/hslutils.h"
#include "raster/pixeltraits.h"
#include "raster/rows.h"

namespace kv {

namespace {

// The shared similarity rule with the layer's colours, and its verdict per alpha byte for a
// matching and for a failing colour worked out once per operation.
class TFillTest {
public:
    TFillTest(const TCustomLayer& ALayer, bool AUseAlpha, uint32_t ASeed, int ASeedAlpha, double AColorTolerance,
              double AAlphaTolerance)
        : layer_(ALayer),
          rule_(ASeed, AColorTolerance != 0 ? ColourOf(ALayer, ASeed) : TColor(0), ASeedAlpha, AUseAlpha,
                AAlphaTolerance, AColorTolerance)
    {
        for (int a = 0; a < 256; ++a) {
            match_[size_t(a)] = rule_.Verdict(true, a);
            miss_[size_t(a)] = rule_.Verdict(false, a);
        }
    }

    bool Exact() const { return rule_.ExactColour(); }
    uint32_t RefPixel() const { return rule_.GetRefPixel(); }

    bool ColourMatches(uint32_t Pixel) const
    {
        return Exact() ? Pixel == rule_.GetRefPixel() : rule_.NearColour(ColourOf(layer_, Pixel));
    }

    bool Matches(bool Colour, int Alpha) const { return Colour ? match_[size_t(Alpha)] : miss_[size_t(Alpha)]; }

private:
    static TColor ColourOf(const TCustomLayer& Layer, uint32_t Pixel)
    {
        return TColor(RGBQuadToColor(Layer.PixelToColor(Pixel)));
    }

    const TCustomLayer& layer_;
    TColorSimilarity rule_;
    bool match_[256]{}, miss_[256]{};
};

// Colour verdicts remembered per pixel value: a table at 16 bits and below (0 unknown,
// 1 no, 2 yes), the last value at 24 and 32 bits, where neighbours often repeat.
template <int Bits>
class TColourVerdicts {
public:
    explicit TColourVerdicts(const TFillTest& T) : test_(T), known_(size_t(1) << Bits, 0) {}
    bool Get(uint32_t Pixel)
    {
        uint8_t& k = known_[Pixel];
        if (k == 0)
            k = test_.ColourMatches(Pixel) ? 2 : 1;
        return k == 2;
    }

private:
    const TFillTest& test_;
    std::vector<uint8_t> known_;
};

template <int Bits>
    requires(Bits >= 24)
class TColourVerdicts<Bits> {
public:
    explicit TColourVerdicts(const TFillTest& T) : test_(T) {}
    bool Get(uint32_t Pixel)
    {
        if (!hasLast_ || Pixel != last_) {
            last_ = Pixel;
            lastMatch_ = test_.ColourMatches(Pixel);
            hasLast_ = true;
        }
        return lastMatch_;
    }

private:
    const TFillTest& test_;
    bool hasLast_ = false;
    uint32_t last_ = 0;
    bool lastMatch_ = false;
};

// Rows of a bitmap by image row: row y at Top + y * Step.
struct TRows {
    uint8_t* Top = nullptr;
    int64_t Step = 0;
    uint8_t* Row(int Y) const { return Top + Y * Step; }
};

TRows RowsOf(TDIB& D) { return {D.GetTopLine(), D.RowStep}; }

// Sets bits L .. R of a 1-bit row, whole bytes at a time where it can.
void SetBitRun(uint8_t* Row, int L, int R)
{
    while (L <= R && (L & 7) != 0)
        TPixelTraits<1>::Set(Row, L++, 1);
    if (R - L + 1 >= 8) {
        const int bytes = (R - L + 1) / 8;
        std::memset(Row + L / 8, 0xFF, size_t(bytes));
        L += bytes * 8;
    }
    while (L <= R)
        TPixelTraits<1>::Set(Row, L++, 1);
}

int NextBit(const uint8_t* Row, int X, int Limit, bool Set);
int PrevSetBit(const uint8_t* Row, int X, int Floor);

// The rows of a fill's mask of visited pixels: a 1-bit surface's, or a fill mask's, whose rows
// visited whole or not at all answer the scans without reading them.
struct TVisitedRows {
    TRows Dense{};
    TFillMask* Sparse = nullptr;
    const uint8_t* Row(int Y) const { return Sparse ? Sparse->Row(Y) : Dense.Row(Y); }
    void SetRun(int Y, int L, int R)
    {
        if (Sparse)
            Sparse->SetRun(Y, L, R);
        else
            SetBitRun(Dense.Row(Y), L, R);
    }
    // The first pixel in X .. Limit of row Y that is visited (Set) or not, else Limit + 1.
    int Next(int Y, int X, int Limit, bool Set) const
    {
        if (Sparse && (Sparse->RowClear(Y) || Sparse->RowFull(Y)))
            return Sparse->RowFull(Y) == Set ? std::min(X, Limit + 1) : Limit + 1;
        return NextBit(Row(Y), X, Limit, Set);
    }
    // The last visited pixel in Floor .. X of row Y, else Floor - 1.
    int PrevSet(int Y, int X, int Floor) const
    {
        if (Sparse && (Sparse->RowClear(Y) || Sparse->RowFull(Y)))
            return Sparse->RowFull(Y) ? std::max(X, Floor - 1) : Floor - 1;
        return PrevSetBit(Row(Y), X, Floor);
    }
};

bool IsMaskOf(const TDIBSurface* M, const TDIBSurface& S)
{
    return M && M->BitCount == 1 && M->Width == S.Width && M->Height == S.Height;
}

// The tile's pixel values and mask bits, read once for the whole fill.
struct TTilePattern {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Values;
    std::vector<uint8_t> Inside;

    explicit TTilePattern(const TTileDIB* Tile)
    {
        if (!Tile || Tile->GetEmpty())
            return;
        auto& t = const_cast<TTileDIB&>(*Tile);
        Width = t.Width;
        Height = t.Height;
        const TDIBSurface* m = t.Mask.get();
        const bool masked = m && m->BitCount == 1 && m->Width >= Width && m->Height >= Height;
        Values.resize(size_t(Width) * size_t(Height));
        Inside.resize(Values.size(), 1);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const size_t i = size_t(y) * size_t(Width) + size_t(x);
                Values[i] = t.GetPixel(x, y);
                if (masked)
                    Inside[i] = GetMaskBit(*m, x, y) ? 1 : 0;
            }
    }
    TTilePattern(int AWidth, int AHeight, std::vector<uint32_t> AValues)
        : Width(AWidth), Height(AHeight), Values(std::move(AValues)), Inside(Values.size(), 1)
    {
    }
    bool Empty() const { return Width == 0; }
};

// Everything one fill works with.
struct TFillJob {
    TDIBSurface& Surface;
    TDIBSurface* Alpha;  // alpha bytes read for the test; null when they take no part
    TVisitedRows Visited;
    TDIBSurface* Marks;
    const TFillTest& Test;
    const TTilePattern& Tile;
    bool PaintAlpha;  // the filled layer's alpha is in effect
    int Opacity;
    int PaintMode;
    TRect& Rect;
};

// Bit scans of a 1-bit row (pixel 0 in the top bit of byte 0) between X and a bound, eight or
// sixty-four pixels at a time where they can; Set chooses whether set or clear bits are sought.
bool BitAt(const uint8_t* Row, int X) { return (Row[X >> 3] >> (7 - (X & 7))) & 1; }

uint64_t Word64At(const uint8_t* Row, int X)  // X a multiple of 8: pixels X .. X + 63, X first
{
    uint64_t v;
    std::memcpy(&v, Row + (X >> 3), 8);
    return __builtin_bswap64(v);
}

// The first pixel in X .. Limit whose bit is Set, else Limit + 1.
int NextBit(const uint8_t* Row, int X, int Limit, bool Set)
{
    const uint64_t flip = Set ? 0 : ~uint64_t(0);
    for (; X <= Limit && (X & 7) != 0; ++X)
        if (BitAt(Row, X) == Set)
            return X;
    for (; X + 63 <= Limit; X += 64)
        if (const uint64_t v = Word64At(Row, X) ^ flip)
            return X + __builtin_clzll(v);
    for (; X + 7 <= Limit; X += 8)
        if (const unsigned v = (Row[X >> 3] ^ unsigned(flip)) & 0xFF)
            return X + __builtin_clz(v) - 24;
    for (; X <= Limit; ++X)
        if (BitAt(Row, X) == Set)
            return X;
    return Limit + 1;
}

// The last pixel in Floor .. X whose bit is set, else Floor - 1.
int PrevSetBit(const uint8_t* Row, int X, int Floor)
{
    for (; X >= Floor && ((X + 1) & 7) != 0; --X)
        if (BitAt(Row, X))
            return X;
    for (; X - 63 >= Floor; X -= 64)
        if (const uint64_t v = Word64At(Row, X - 63))
            return X - __builtin_ctzll(v);
    for (; X - 7 >= Floor; X -= 8)
        if (const unsigned v = Row[(X - 7) >> 3])
            return X - __builtin_ctz(v);
    for (; X >= Floor; --X)
        if (BitAt(Row, X))
            return X;
    return Floor - 1;
}

// The similarity test over runs of a row. Runs of pixels equal to the seed's value, where
// that alone decides, are compared at byte-sized depths in blocks of the row functions'
// pattern compare going right, then 24 bytes at a time; every other test goes pixel by pixel.
template <int Bits>
class TRunTest {
    using Px = TPixelTraits<Bits>;
    static constexpr int PixelBytes = Bits / 8;
    static constexpr bool ByteSized = Bits >= 8 && Bits % 8 == 0;
    static constexpr int BlockPixels = ByteSized ? 24 / PixelBytes : 1;
    static constexpr int PatternPixels = ByteSized ? int(PatternBlockBytes) / PixelBytes : 1;

public:
    TRunTest(const TFillJob& J)
        : test_(J.Test), colours_(J.Test), noAlpha_(J.Alpha == nullptr), exact_(J.Test.Exact()),
          // Without alpha bytes every pixel is tested with alpha 0: then only its value counts
          // when a matching value passes and a failing one does not.
          plain_(ByteSized && noAlpha_ && exact_ && J.Test.Matches(true, 0) && !J.Test.Matches(false, 0) &&
                 (J.Test.RefPixel() & ~Px::ValueMask) == 0),
          ref_(J.Test.RefPixel())
    {
        if (plain_) {
            for (int i = 0; i < PatternPixels; ++i)
                Px::Set(pattern_, i, ref_);
            std::memcpy(words_, pattern_, 24);
            patternBlocks_ = Rows().PatternBytesBlocks;
        }
    }

    bool Match(const uint8_t* Row, const uint8_t* AlphaRow, int X)
    {
        const uint32_t p = Px::Get(Row, X);
        if (plain_)
            return p == ref_;
        const bool c = exact_ ? test_.ColourMatches(p) : colours_.Get(p);
        return test_.Matches(c, AlphaRow ? AlphaRow[X] : 0);
    }

    // The first pixel in X .. Limit that fails, else Limit + 1.
    int NextMiss(const uint8_t* Row, const uint8_t* AlphaRow, int X, int Limit)
    {
        if (plain_) {
            if constexpr (ByteSized)
                if (patternBlocks_ && X <= Limit)
                    X += int(patternBlocks_(Row + size_t(X) * PixelBytes, size_t(Limit - X + 1) * PixelBytes,
                                            pattern_) /
                             PixelBytes);
            for (; X <= Limit && X % BlockPixels != 0; ++X)
                if (Px::Get(Row, X) != ref_)
                    return X;
            for (; X + BlockPixels - 1 <= Limit; X += BlockPixels)
                if (!BlockMatches(Row + size_t(X) * PixelBytes))
                    break;
        }
        for (; X <= Limit; ++X)
            if (!Match(Row, AlphaRow, X))
                return X;
        return Limit + 1;
    }

    // The last pixel in Floor .. X that fails, else Floor - 1.
    int PrevMiss(const uint8_t* Row, const uint8_t* AlphaRow, int X, int Floor)
    {
        if (plain_) {
            for (; X >= Floor && (X + 1) % BlockPixels != 0; --X)
                if (Px::Get(Row, X) != ref_)
                    return X;
            for (; X - BlockPixels + 1 >= Floor; X -= BlockPixels)
                if (!BlockMatches(Row + size_t(X - BlockPixels + 1) * PixelBytes))
                    break;
        }
        for (; X >= Floor; --X)
            if (!Match(Row, AlphaRow, X))
                return X;
        return Floor - 1;
    }

private:
    bool BlockMatches(const uint8_t* P) const
    {
        uint64_t a, b, c;
        std::memcpy(&a, P, 8);
        std::memcpy(&b, P + 8, 8);
        std::memcpy(&c, P + 16, 8);
        return ((a ^ words_[0]) | (b ^ words_[1]) | (c ^ words_[2])) == 0;
    }

    const TFillTest& test_;
    TColourVerdicts<Bits> colours_;
    bool noAlpha_, exact_, plain_;
    uint32_t ref_;
    uint64_t words_[3]{};  // BlockPixels pixels of the seed's value
    uint8_t pattern_[PatternBlockBytes]{};  // PatternPixels pixels of the seed's value
    size_t (*patternBlocks_)(const uint8_t*, size_t, const uint8_t*) = nullptr;
};

// The tile's rows as the target's bytes, each repeated to a few kilobytes, for runs painted as
// plain copies (byte-sized depths, no alpha in effect, no masked tile pixel). Each row goes on
// for 64 bytes past its repeats, as the stores past the cache read it.
struct TTileBytes {
    int Width = 0, Height = 0, PixelBytes = 0;
    size_t RowBytes = 0;  // of one repeated row: a whole number of tile widths
    std::vector<uint8_t> Bytes;
    static constexpr size_t Overhang = 64;

    template <int Bits>
    bool Make(const TTilePattern& Tile)
    {
        if (Bits < 8 || Bits % 8 != 0 || Tile.Empty())
            return false;
        for (const uint8_t in : Tile.Inside)
            if (!in)
                return false;
        Width = Tile.Width;
        Height = Tile.Height;
        PixelBytes = Bits / 8;
        const size_t tileRow = size_t(Width) * size_t(PixelBytes);
        const size_t repeats = std::max<size_t>(1, 4096 / tileRow);
        RowBytes = tileRow * repeats;
        const size_t stride = RowBytes + Overhang;
        Bytes.resize(stride * size_t(Height));
        for (int y = 0; y < Height; ++y) {
            uint8_t* row = Bytes.data() + size_t(y) * stride;
            for (size_t x = 0; x < size_t(Width) * repeats; ++x)
                TPixelTraits<Bits>::Set(row, int(x), Tile.Values[size_t(y) * size_t(Width) + x % size_t(Width)]);
            for (size_t i = RowBytes; i < stride; ++i)
                row[i] = row[i - RowBytes];
        }
        return true;
    }

    // Pixels L .. R of image row Y; with Stream through stores that pass the cache.
    void Paint(uint8_t* Row, int L, int R, int Y, bool Stream = false) const
    {
        const uint8_t* src = Bytes.data() + size_t(Y % Height) * (RowBytes + Overhang);
        uint8_t* dst = Row + size_t(L) * size_t(PixelBytes);
        const size_t bytes = size_t(R - L + 1) * size_t(PixelBytes);
        const size_t phase = size_t(L % Width) * size_t(PixelBytes);
        (Stream ? StreamPattern : CopyPattern)(dst, bytes, src, RowBytes, phase);
    }
};

template <int Bits>
void FillRegion(TFillJob& J, int X, int Y)
{
    using Px = TPixelTraits<Bits>;
    TDIBSurface& s = J.Surface;
    const int w = s.Width, h = s.Height;
    const TRows pix = RowsOf(s);
    const TRows alpha = J.Alpha ? RowsOf(*J.Alpha) : TRows{};
    TVisitedRows& visited = J.Visited;
    const TRows marks = J.Marks ? RowsOf(*J.Marks) : TRows{};
    TRunTest<Bits> test(J);
    TTileBytes tileBytes;
    const bool copyTile = !J.PaintAlpha && tileBytes.Make<Bits>(J.Tile);

    auto paint = [&](int l, int r, int y) {
        if (J.PaintAlpha && J.PaintMode == PaintClear) {
            for (int x = l; x <= r; ++x)
                s.EraseAlphaPixel(x, y, J.Opacity);
            return;
        }
        if (J.PaintAlpha && J.PaintMode == PaintOpacity) {
            for (int x = l; x <= r; ++x)
                s.SetAlphaPixel(x, y, J.Opacity);
            return;
        }
        if (J.Tile.Empty())
            return;
        uint8_t* row = pix.Row(y);
        if (copyTile) {
            tileBytes.Paint(row, l, r, y);
            return;
        }
        const size_t tw = size_t(J.Tile.Width);
        const uint32_t* values = J.Tile.Values.data() + size_t(y % J.Tile.Height) * tw;
        const uint8_t* inside = J.Tile.Inside.data() + size_t(y % J.Tile.Height) * tw;
        for (int x = l, tx = l % J.Tile.Width; x <= r; ++x) {
            if (inside[tx]) {
                if (J.PaintAlpha)
                    s.PaintPixelCoverage(x, y, values[tx], J.Opacity);
                else
                    Px::Set(row, x, values[tx]);
            }
            if (size_t(++tx) == tw)
                tx = 0;
        }
    };

    // A pending start point, and the last pixel of the stretch of matching pixels found from
    // it when it was pushed: those pixels still match as long as they are not filled.
    struct TPending {
        int X, Y, KnownRight;
    };
    std::vector<TPending> pending{TPending{X, Y, X}};
    while (!pending.empty()) {
        const TPending p = pending.back();
        pending.pop_back();
        const int y = p.Y;
        if (BitAt(visited.Row(y), p.X))
            continue;
        // The run through the point; filled pixels end it too, so none is painted twice.
        const uint8_t* row = pix.Row(y);
        const uint8_t* arow = J.Alpha ? alpha.Row(y) : nullptr;
        const int l = std::max(test.PrevMiss(row, arow, p.X - 1, 0), visited.PrevSet(y, p.X - 1, 0)) + 1;
        const int filledRight = visited.Next(y, p.X + 1, w - 1, true);
        const int r = (filledRight <= p.KnownRight ? filledRight
                                                   : std::min(test.NextMiss(row, arow, p.KnownRight + 1, w - 1),
                                                              filledRight)) -
                      1;
        paint(l, r, y);
        visited.SetRun(y, l, r);
        if (J.Marks)
            SetBitRun(marks.Row(y), l, r);
        J.Rect.Left = std::min(J.Rect.Left, l);
        J.Rect.Right = std::max(J.Rect.Right, r + 1);
        J.Rect.Top = std::min(J.Rect.Top, y);
        J.Rect.Bottom = std::max(J.Rect.Bottom, y + 1);
        // One pending point, its first pixel, per stretch of matching, unfilled pixels in the
        // rows below and above; pushed below first so that the row above is taken first, as
        // the nested form goes.
        for (const int ny : {y + 1, y - 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const uint8_t* nrow = pix.Row(ny);
            const uint8_t* narow = J.Alpha ? alpha.Row(ny) : nullptr;
            for (int x = l; x <= r;) {
                x = visited.Next(ny, x, r, false);
                if (x > r)
                    break;
                if (!test.Match(nrow, narow, x)) {
                    ++x;
                    continue;
                }
                const int start = x;
                x = std::min(test.NextMiss(nrow, narow, x + 1, r), visited.Next(ny, x + 1, r, true));
                pending.push_back(TPending{start, ny, x - 1});
            }
        }
    }
}

bool ValidTolerance(double T) { return std::isfinite(T) && T >= 0; }

// A 1-bit black/white surface of the given size, all 0, never swapped.
void MakeWorkMask(TDIBSurface& M, int W, int H)
{
    M.SetAllowSwap(false);
    MakeMask(M, W, H, false);
}

// Tolerances of the magic wand and the colour selection from their setting.
void SelectionTolerances(int Setting, double& ColorTolerance, double& AlphaTolerance)
{
    ColorTolerance = Setting == 0 ? 0 : Setting / 10.0 + 3.5;
    AlphaTolerance = Setting == 0 ? 0 : Setting / 100.0;
}

int AlphaAt(const TDIBSurface& S, int X, int Y)
{
    const TDIBSurface* a = S.GetAlphaPlane();
    if (!a || a->BitCount != 8 || X >= a->Width || Y >= a->Height)
        return 0;
    return a->GetScanLineReadOnly(Y)[X];
}

uint32_t PixelAt(const TDIBSurface& S, int X, int Y)
{
    uint32_t v = 0;
    DispatchBitCount(S.BitCount, [&](auto B) { v = TPixelTraits<decltype(B)::value>::Get(S.GetScanLineReadOnly(Y), X); });
    return v;
}

bool Inside(const TDIBSurface* S, int X, int Y)
{
    return S && !S->GetEmpty() && IsPixelBitCount(S->BitCount) && X >= 0 && Y >= 0 && X < S->Width && Y < S->Height;
}

// Adds the 1-bit Result to the owner's selection or takes it away.
void ApplyToSelection(TSelectLayer& Selection, const TFastLayer& Result, bool Add)
{
    if (Add)
        Selection.AddLayerMask(0, 0, Result);
    else
        Selection.SubtractLayerMask(0, 0, Result);
}

}  // namespace

bool TCustomLayer::FloodFillMatches(uint32_t Pixel, int PixelAlpha, uint32_t Seed, int SeedAlpha, bool UseAlpha,
                                    double ColorTolerance, double AlphaTolerance) const
{
    const TFillTest t(*this, UseAlpha, Seed, SeedAlpha, ColorTolerance, AlphaTolerance);
    return t.Matches(t.ColourMatches(Pixel), std::clamp(PixelAlpha, 0, 255));
}

namespace {

// The fill of FloodFillSpan with the visited pixels in Visited, the size of the layer's surface.
void FillSpan(TCustomLayer& Layer, int X, int Y, bool UseAlpha, uint32_t Seed, int SeedAlpha, double ColorTolerance,
              double AlphaTolerance, const TTileDIB* Tile, int Opacity, int PaintMode, TVisitedRows Visited,
              TDIBSurface* Marks, TRect& Rect)
{
    TDIBSurface& s = *Layer.GetSurface();
    TDIBSurface* plane = s.GetAlphaPlane();
    const bool alphaUsable = plane && plane->BitCount == 8 && plane->Width == s.Width && plane->Height == s.Height;
    const bool paintAlpha = Layer.HasAlpha() && alphaUsable;
    const TFillTest test(Layer, UseAlpha && alphaUsable, Seed, std::clamp(SeedAlpha, 0, 255), ColorTolerance,
                         AlphaTolerance);
    const TTilePattern tile(Tile);
    TFillJob job{s,       UseAlpha && alphaUsable ? plane : nullptr, Visited, Marks, test, tile, paintAlpha,
                 Opacity, PaintMode, Rect};
    DispatchBitCount(s.BitCount, [&](auto B) { FillRegion<decltype(B)::value>(job, X, Y); });
    Layer.SetDirty();
}

}  // namespace

void TCustomLayer::FloodFillSpan(int X, int Y, bool UseAlpha, uint32_t Seed, int SeedAlpha, double ColorTolerance,
                                 double AlphaTolerance, const TTileDIB* Tile, int Opacity, int PaintMode,
                                 TDIBSurface& Visited, TDIBSurface* Marks, TRect& Rect)
{
    TDIBSurface* s = GetSurface();
    if (!Inside(s, X, Y) || !ValidTolerance(ColorTolerance) || !ValidTolerance(AlphaTolerance) ||
        !IsMaskOf(&Visited, *s) || (Marks && !IsMaskOf(Marks, *s)))
        return;
    FillSpan(*this, X, Y, UseAlpha, Seed, SeedAlpha, ColorTolerance, AlphaTolerance, Tile, Opacity, PaintMode,
             TVisitedRows{RowsOf(Visited), nullptr}, Marks, Rect);
}

void TCustomLayer::FloodFill(int X, int Y, const TTileDIB* Tile, double ColorTolerance, double AlphaTolerance,
                             int Opacity, int PaintMode, TRect& Rect)
{
    TDIBSurface* s = GetSurface();
    if (!Inside(s, X, Y) || !ValidTolerance(ColorTolerance) || !ValidTolerance(AlphaTolerance)) {
        Rect = TRect{};
        return;
    }
    Rect = TRect{X, Y, X + 1, Y + 1};
    const bool useAlpha = HasAlpha();
    const uint32_t seed = PixelAt(*s, X, Y);
    const int seedAlpha = useAlpha ? AlphaAt(*s, X, Y) : 0;
    TDIBSurface visited;
    MakeWorkMask(visited, s->Width, s->Height);
    FloodFillSpan(X, Y, useAlpha, seed, seedAlpha, ColorTolerance, AlphaTolerance, Tile, Opacity, PaintMode, visited,
                  nullptr, Rect);
}

void TCustomLayer::SelectArea(int X, int Y, bool Add)
{
    TDIBSurface* s = GetSurface();
    TSelectLayer* selection = Owner ? Owner->GetSelection() : nullptr;
    if (!selection || !Inside(s, X, Y))
        return;
    if (GetMaskBit(*selection->Surface, X, Y) == Add)
        return;
    TFastLayer copy;
    copy.Surface->SetAllowSwap(false);
    copy.Surface->AssignDIB(*s);
    TFastLayer result;
    MakeWorkMask(*result.Surface, s->Width, s->Height);
    TDIBSurface visited;
    MakeWorkMask(visited, s->Width, s->Height);
    TTileDIB zero;
    zero.SetAllowSwap(false);
    zero.SetSize(8, 8, GetDIBColorDepth(*s));
    zero.FillRect(TRect{0, 0, 8, 8}, 0);

    double colorTolerance, alphaTolerance;
    SelectionTolerances(MagicVal, colorTolerance, alphaTolerance);
    const bool useAlpha = HasAlpha();
    const int seedAlpha = useAlpha ? AlphaAt(*copy.Surface, X, Y) : 0;
    const uint32_t seed = PixelAt(*copy.Surface, X, Y);
    TRect r{X, Y, X + 1, Y + 1};
    copy.FloodFillSpan(X, Y, useAlpha, seed, seedAlpha, colorTolerance, alphaTolerance, &zero, 0, PaintNormal,
                       visited, result.Surface.get(), r);
    ApplyToSelection(*selection, result, Add);
}

void TCustomLayer::SelectColor(int X, int Y, bool Add)
{
    TDIBSurface* s = GetSurface();
    TSelectLayer* selection = Owner ? Owner->GetSelection() : nullptr;
    if (!selection || !Inside(s, X, Y))
        return;
    double colorTolerance, alphaTolerance;
    SelectionTolerances(SelColVal, colorTolerance, alphaTolerance);
    const bool useAlpha = HasAlpha();
    const int seedAlpha = useAlpha ? AlphaAt(*s, X, Y) : 0;
    TFastLayer result;
    result.Surface->SetAllowSwap(false);
    result.Surface->SelectSimilar(*s, useAlpha, alphaTolerance, colorTolerance, seedAlpha, PixelAt(*s, X, Y));
    ApplyToSelection(*selection, result, Add);
}

// ---- The undo step of a plain fill ---------------------------------------------------------

namespace {

// Whether the fill of Layer from (X, Y) with Tile is plain: see TFillUndo.
bool PlainFill(const TCustomLayer& Layer, int X, int Y, const TTileDIB* Tile, double ColorTolerance,
               double AlphaTolerance)
{
    const TDIBSurface* s = Layer.GetSurface();
    if (!Inside(s, X, Y) || ColorTolerance != 0 || !ValidTolerance(AlphaTolerance) || s->BitCount % 8 != 0)
        return false;
    const TDIBSurface* plane = s->GetAlphaPlane();
    if (Layer.HasAlpha() && plane && plane->BitCount == 8 && plane->Width == s->Width && plane->Height == s->Height)
        return false;
    const TFillTest test(Layer, false, PixelAt(*s, X, Y), 0, 0, AlphaTolerance);
    if (!test.Matches(true, 0) || test.Matches(false, 0))
        return false;
    const TTilePattern tile(Tile);
    bool plain = false;
    DispatchBitCount(s->BitCount, [&](auto B) { plain = TTileBytes{}.Make<decltype(B)::value>(tile); });
    return plain;
}

// Steps that paint more bytes than this write their rows painted whole past the cache: the
// rows leave the cache before anything reads them again anyway, and such stores do not read
// each line from memory first.
constexpr size_t StreamedPaintBytes = size_t(8) << 20;

// Paints the pixels of S that Mask marks (its pixel (0, 0) at R's top-left) with Pattern.
void PaintMarked(TDIBSurface& S, const TFillMask& Mask, const TRect& R, const TTilePattern& Pattern)
{
    if (R.IsEmpty())
        return;
    if (R.Left < 0 || R.Top < 0 || R.Right > S.Width || R.Bottom > S.Height || Mask.Width != R.Width() ||
        Mask.Height != R.Height())
        throw EInvalidGraphicOperation("The layer of the fill's undo step has changed its size");
    DispatchBitCount(S.BitCount, [&](auto B) {
        TTileBytes bytes;
        if (!bytes.Make<decltype(B)::value>(Pattern))
            throw EInvalidGraphicOperation("The layer of the fill's undo step has changed its depth");
        const TRows pix = RowsOf(S);
        const int last = R.Width() - 1;
        const bool stream = size_t(R.Width()) * size_t(bytes.PixelBytes) * size_t(R.Height()) > StreamedPaintBytes;
        for (int y = R.Top; y < R.Bottom; ++y) {
            const int my = y - R.Top;
            if (Mask.RowClear(my))
                continue;
            if (Mask.RowFull(my)) {
                bytes.Paint(pix.Row(y), R.Left, R.Right - 1, y, stream);
                continue;
            }
            const uint8_t* mrow = Mask.Row(my);
            for (int x = 0; x <= last;) {
                const int a = NextBit(mrow, x, last, true);
                if (a > last)
                    break;
                const int e = NextBit(mrow, a, last, false);
                bytes.Paint(pix.Row(y), R.Left + a, R.Left + e - 1, y);
                x = e;
            }
        }
    });
}

}  // namespace

void TFillMask::Reset(int AWidth, int AHeight)
{
    Width = std::max(AWidth, 0);
    Height = std::max(AHeight, 0);
    rowBytes_ = size_t(DIBWidthBytes(Width, 1));
    rows_.assign(size_t(Height), ClearRow);
    clear_.assign(rowBytes_, 0);
    full_.assign(rowBytes_, 0);
    if (Width > 0)
        SetBitRun(full_.data(), 0, Width - 1);
    blocks_.clear();
    own_ = 0;
    // Blocks of about 64 KiB, fewer rows where the mask has fewer.
    blockShift_ = 0;
    while (blockShift_ < 16 && (size_t(2) << blockShift_) * rowBytes_ <= 65536 && (1 << blockShift_) < Height)
        ++blockShift_;
}

uint8_t* TFillMask::OwnRow(uint32_t Index) const
{
    return blocks_[Index >> blockShift_].get() + (Index & ((uint32_t(1) << blockShift_) - 1)) * rowBytes_;
}

uint32_t TFillMask::NewOwnRow()
{
    if ((own_ >> blockShift_) >= blocks_.size())
        blocks_.push_back(std::make_unique<uint8_t[]>(rowBytes_ << blockShift_));  // zeroed
    return own_++;
}

const uint8_t* TFillMask::Row(int Y) const
{
    const uint32_t k = rows_[size_t(Y)];
    return k == ClearRow ? clear_.data() : k == FullRow ? full_.data() : OwnRow(k - OwnBase);
}

void TFillMask::SetRun(int Y, int L, int R)
{
    uint32_t& k = rows_[size_t(Y)];
    if (L > R || k == FullRow)
        return;
    if (k == ClearRow) {
        if (L == 0 && R == Width - 1) {
            k = FullRow;
            return;
        }
        k = OwnBase + NewOwnRow();
    }
    SetBitRun(OwnRow(k - OwnBase), L, R);
}

void TFillMask::Crop(const TRect& R)
{
    if (R.Left < 0 || R.Top < 0 || R.Right > Width || R.Bottom > Height || R.IsEmpty()) {
        Reset(0, 0);
        return;
    }
    TFillMask kept;
    kept.Reset(R.Width(), R.Height());
    // The rows reached in part that stay so, counted first for one block of their own memory.
    const int last = R.Right - 1;
    auto part = [&](int Y) {
        const uint8_t* from = Row(Y);
        return NextBit(from, R.Left, last, false) <= last && NextBit(from, R.Left, last, true) <= last;
    };
    uint32_t parts = 0;
    for (int y = R.Top; y < R.Bottom; ++y)
        if (!RowClear(y) && !RowFull(y) && part(y))
            ++parts;
    kept.blockShift_ = 0;
    while ((uint32_t(1) << kept.blockShift_) < parts)
        ++kept.blockShift_;
    if (parts > 0)
        kept.blocks_.push_back(std::make_unique<uint8_t[]>(size_t(parts) * kept.rowBytes_));
    for (int y = R.Top; y < R.Bottom; ++y) {
        if (RowClear(y))
            continue;
        const uint8_t* from = Row(y);
        const int to = y - R.Top;
        if (RowFull(y) || NextBit(from, R.Left, last, false) > last) {
            kept.rows_[size_t(to)] = FullRow;
            continue;
        }
        for (int x = R.Left; x <= last;) {
            const int a = NextBit(from, x, last, true);
            if (a > last)
                break;
            const int e = NextBit(from, a, last, false);
            kept.SetRun(to, a - R.Left, e - 1 - R.Left);
            x = e;
        }
    }
    *this = std::move(kept);
}

TFillUndo::TFillUndo(TFrameList* ADocument, const TCustomLayer& Layer, const std::string& ACaption)
    : TCustomUndo(ADocument), Caption(ACaption)
{
    SetLayer(Layer);
}

std::unique_ptr<TFillUndo> CreatePlainFillUndo(TFrameList* ADocument, const TCustomLayer& Layer, int X, int Y,
                                               const TTileDIB* Tile, double ColorTolerance, double AlphaTolerance,
                                               const std::string& Caption)
{
    if (!PlainFill(Layer, X, Y, Tile, ColorTolerance, AlphaTolerance))
        return nullptr;
    auto step = std::make_unique<TFillUndo>(ADocument, Layer, Caption);
    step->Seed = PixelAt(*Layer.GetSurface(), X, Y);
    const TTilePattern tile(Tile);
    step->TileWidth = tile.Width;
    step->TileHeight = tile.Height;
    step->TileValues = tile.Values;
    return step;
}

void TFillUndo::Fill(int X, int Y, const TTileDIB& Tile, double AlphaTolerance, TRect& Rect)
{
    TCustomLayer* layer = GetLayer();
    TDIBSurface* s = layer ? layer->GetSurface() : nullptr;
    if (!s)
        throw EInvalidGraphicOperation("The layer of the fill is missing");
    // The visited pixels of the fill are the filled pixels.
    Filled.Reset(s->Width, s->Height);
    FilledRect = TRect{};
    Rect = TRect{X, Y, X + 1, Y + 1};
    if (Inside(s, X, Y) && ValidTolerance(AlphaTolerance)) {
        const TSharedCompositeRelease inPlace(*layer);
        FillSpan(*layer, X, Y, false, Seed, 0, 0, AlphaTolerance, &Tile, 255, PaintNormal,
                 TVisitedRows{TRows{}, &Filled}, nullptr, Rect);
    }
    FilledRect = Rect;
    // Only the filled rectangle of the mask stays.
    if (Rect != TRect{0, 0, s->Width, s->Height})
        Filled.Crop(Rect);
}

void TFillUndo::Paint(bool WithTile)
{
    TCustomLayer* layer = GetLayer();
    TDIBSurface* s = layer ? layer->GetSurface() : nullptr;
    if (!s)
        throw EInvalidGraphicOperation(
            Format("The layer of the undo step (frame %d, layer %d) is missing", FrameIndex, LayerIndex));
    {
        const TSharedCompositeRelease inPlace(*layer);
        if (WithTile)
            PaintMarked(*s, Filled, FilledRect, TTilePattern(TileWidth, TileHeight, TileValues));
        else
            PaintMarked(*s, Filled, FilledRect, TTilePattern(1, 1, {Seed}));
    }
    layer->SetDirty();
    if (auto* stack = dynamic_cast<TFastLayerList*>(layer->Owner))
        stack->UpdateComposite();
}

void TFillUndo::Undo() { Paint(false); }
void TFillUndo::Redo() { Paint(true); }

}  // namespace kv
