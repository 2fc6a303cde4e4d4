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
    bool Empty() const { return Width == 0; }
};

// Everything one fill works with.
struct TFillJob {
    TDIBSurface& Surface;
    TDIBSurface* Alpha;  // alpha bytes read for the test; null when they take no part
    TDIBSurface& Visited;
    TDIBSurface* Marks;
    const TFillTest& Test;
    const TTilePattern& Tile;
    bool PaintAlpha;  // the filled layer's alpha is in effect
    int Opacity;
    int PaintMode;
    TRect& Rect;
};

template <int Bits>
void FillRegion(TFillJob& J, int X, int Y)
{
    using Px = TPixelTraits<Bits>;
    using Bit = TPixelTraits<1>;
    TDIBSurface& s = J.Surface;
    const int w = s.Width, h = s.Height;
    s.MakeUnique(false);
    const TRows pix = RowsOf(s);
    const TRows alpha = J.Alpha ? RowsOf(*J.Alpha) : TRows{};
    const TRows visited = RowsOf(J.Visited);
    const TRows marks = J.Marks ? RowsOf(*J.Marks) : TRows{};
    TColourVerdicts<Bits> colours(J.Test);
    const bool exact = J.Test.Exact();

    auto matches = [&](const uint8_t* Row, const uint8_t* AlphaRow, int x) {
        const uint32_t p = Px::Get(Row, x);
        const bool c = exact ? J.Test.ColourMatches(p) : colours.Get(p);
        return J.Test.Matches(c, AlphaRow ? AlphaRow[x] : 0);
    };
    // A pixel that may start a run: not filled yet and similar to the seed.
    auto open = [&](int x, int y) {
        return !Bit::Get(visited.Row(y), x) && matches(pix.Row(y), J.Alpha ? alpha.Row(y) : nullptr, x);
    };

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

    std::vector<TPoint> pending{TPoint{X, Y}};
    while (!pending.empty()) {
        const TPoint p = pending.back();
        pending.pop_back();
        const int y = p.Y;
        uint8_t* vrow = visited.Row(y);
        if (Bit::Get(vrow, p.X))
            continue;
        // The run through the point; filled pixels end it too, so none is painted twice.
        const uint8_t* row = pix.Row(y);
        const uint8_t* arow = J.Alpha ? alpha.Row(y) : nullptr;
        int l = p.X, r = p.X;
        while (l - 1 >= 0 && !Bit::Get(vrow, l - 1) && matches(row, arow, l - 1))
            --l;
        while (r + 1 < w && !Bit::Get(vrow, r + 1) && matches(row, arow, r + 1))
            ++r;
        paint(l, r, y);
        SetBitRun(vrow, l, r);
        if (J.Marks)
            SetBitRun(marks.Row(y), l, r);
        J.Rect.Left = std::min(J.Rect.Left, l);
        J.Rect.Right = std::max(J.Rect.Right, r + 1);
        J.Rect.Top = std::min(J.Rect.Top, y);
        J.Rect.Bottom = std::max(J.Rect.Bottom, y + 1);
        // One pending point per stretch of open pixels in the rows below and above; pushed
        // below first so that the row above is taken first, as the nested form goes.
        for (const int ny : {y + 1, y - 1}) {
            if (ny < 0 || ny >= h)
                continue;
            bool inStretch = false;
            for (int x = l; x <= r; ++x) {
                const bool o = open(x, ny);
                if (o && !inStretch)
                    pending.push_back(TPoint{x, ny});
                inStretch = o;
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

void TCustomLayer::FloodFillSpan(int X, int Y, bool UseAlpha, uint32_t Seed, int SeedAlpha, double ColorTolerance,
                                 double AlphaTolerance, const TTileDIB* Tile, int Opacity, int PaintMode,
                                 TDIBSurface& Visited, TDIBSurface* Marks, TRect& Rect)
{
    TDIBSurface* s = GetSurface();
    if (!Inside(s, X, Y) || !ValidTolerance(ColorTolerance) || !ValidTolerance(AlphaTolerance) ||
        !IsMaskOf(&Visited, *s) || (Marks && !IsMaskOf(Marks, *s)))
        return;
    TDIBSurface* plane = s->GetAlphaPlane();
    const bool alphaUsable = plane && plane->BitCount == 8 && plane->Width == s->Width && plane->Height == s->Height;
    const bool paintAlpha = HasAlpha() && alphaUsable;
    const TFillTest test(*this, UseAlpha && alphaUsable, Seed, std::clamp(SeedAlpha, 0, 255), ColorTolerance,
                         AlphaTolerance);
    const TTilePattern tile(Tile);
    TFillJob job{*s,      UseAlpha && alphaUsable ? plane : nullptr, Visited, Marks, test, tile, paintAlpha,
                 Opacity, PaintMode, Rect};
    DispatchBitCount(s->BitCount, [&](auto B) { FillRegion<decltype(B)::value>(job, X, Y); });
    SetDirty();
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

}  // namespace kv
