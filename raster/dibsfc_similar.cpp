// TDIBSurface: the similar-colour mask of the magic wand and the select-by-colour tool,
// and the one-pixel similarity test it is built on.
//
// The mask is made in one pass of pixel reads over the source with one loop per stored
// bit count. The colour part of the test depends on the pixel value alone, so palette
// depths decide it once per index, 16 bits once per distinct word, and 24 and 32 bits
// reuse the verdict of the previous pixel when the value repeats; with a colour tolerance
// of 0 only raw values are compared.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pascal.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"
#include "raster/hslutils.h"

namespace kv {

namespace {

struct TYIQ {
    double Y = 0, I = 0, Q = 0;
};

TYIQ YIQOfPixel(const TDIBSurface& Source, uint32_t Pixel)
{
    TYIQ C;
    RGBToYIQ(TColor(SwapRedBlue(PixelToRGBValue(Source, Pixel))), C.Y, C.I, C.Q);
    return C;
}

// The similarity test with everything that does not depend on the pixel worked out once.
class TSimilarTest {
public:
    TSimilarTest(const TDIBSurface& ASource, uint32_t ARefPixel, int ARefAlpha, bool AUseAlpha,
                 double AAlphaTolerance, double AColorTolerance)
        : Source(ASource), RefPixel(ARefPixel), RefAlpha(ARefAlpha), UseAlpha(AUseAlpha),
          AlphaTolerance(AAlphaTolerance), ColorTolerance(AColorTolerance)
    {
        if (ColorTolerance != 0)
            Ref = YIQOfPixel(Source, RefPixel);
    }

    bool ExactColour() const { return ColorTolerance == 0; }

    // The colour part: equal raw values, or the square root of the summed absolute YIQ
    // differences below the tolerance.
    bool ColourMatches(uint32_t Pixel) const
    {
        if (ColorTolerance == 0)
            return Pixel == RefPixel;
        const TYIQ C = YIQOfPixel(Source, Pixel);
        const long double Sum = std::fabs((long double)Ref.Y - C.Y) + std::fabs((long double)Ref.I - C.I) +
                                std::fabs((long double)Ref.Q - C.Q);
        return std::sqrt(Sum) < (long double)ColorTolerance;
    }

    // The verdict from the colour part and the pixel's alpha byte.
    bool Verdict(bool Colour, int Alpha) const
    {
        if (UseAlpha && RefAlpha == 0 && Alpha == 0)
            return true;
        if (!UseAlpha || !Colour)
            return Colour;
        if (AlphaTolerance == 0)
            return Alpha == RefAlpha;
        return (long double)std::abs((long double)RefAlpha - Alpha) / 255.0L < (long double)AlphaTolerance;
    }

private:
    const TDIBSurface& Source;
    uint32_t RefPixel;
    int RefAlpha;
    bool UseAlpha;
    double AlphaTolerance;
    double ColorTolerance;
    TYIQ Ref;
};

// Verdicts per alpha byte for a matching and a failing colour part.
struct TAlphaVerdicts {
    std::array<bool, 256> Match{}, Miss{};

    explicit TAlphaVerdicts(const TSimilarTest& T)
    {
        for (int A = 0; A < 256; ++A) {
            Match[A] = T.Verdict(true, A);
            Miss[A] = T.Verdict(false, A);
        }
    }
    bool Get(bool Colour, int Alpha) const { return Colour ? Match[size_t(Alpha)] : Miss[size_t(Alpha)]; }
};

// Colour verdicts remembered per pixel value: a table for palette depths and 16 bits
// (0 unknown, 1 no, 2 yes), the last value for 24 and 32 bits.
template <int Bits>
class TColourCache {
public:
    explicit TColourCache(const TSimilarTest& T) : Test(T), Known(size_t(1) << Bits, 0) {}
    bool Matches(uint32_t Pixel)
    {
        uint8_t& K = Known[Pixel];
        if (K == 0)
            K = Test.ColourMatches(Pixel) ? 2 : 1;
        return K == 2;
    }

private:
    const TSimilarTest& Test;
    std::vector<uint8_t> Known;
};

template <int Bits>
    requires(Bits >= 24)
class TColourCache<Bits> {
public:
    explicit TColourCache(const TSimilarTest& T) : Test(T) {}
    bool Matches(uint32_t Pixel)
    {
        if (!HasLast || Pixel != Last) {
            Last = Pixel;
            LastMatch = Test.ColourMatches(Pixel);
            HasLast = true;
        }
        return LastMatch;
    }

private:
    const TSimilarTest& Test;
    bool HasLast = false;
    uint32_t Last = 0;
    bool LastMatch = false;
};

// Writes every mask row (filler bits 0) from the source rows. Alpha is null when the
// alpha bytes do not take part.
template <int Bits>
void SimilarRows(TDIBSurface& Mask, const TDIBSurface& Source, const TDIBSurface* Alpha, const TSimilarTest& Test)
{
    using Px = TPixelTraits<Bits>;
    const int W = Source.Width, H = Source.Height;
    const size_t MaskBytes = size_t(Mask.WidthBytes);
    const TRowPtr M = WritableRows(Mask);
    const TRowPtr S = ReadRows(Source);
    const TRowPtr A = Alpha ? ReadRows(*Alpha) : TRowPtr{};
    const TAlphaVerdicts Verdicts(Test);
    TColourCache<Bits> Cache(Test);
    const bool Exact = Test.ExactColour();

    for (int Y = 0; Y < H; ++Y) {
        uint8_t* Out = M.Row(Y);
        std::memset(Out, 0, MaskBytes);
        const uint8_t* In = S.Row(Y);
        const uint8_t* InAlpha = Alpha ? A.Row(Y) : nullptr;
        for (int X = 0; X < W; ++X) {
            const uint32_t P = Px::Get(In, X);
            const bool Colour = Exact ? Test.ColourMatches(P) : Cache.Matches(P);
            if (Verdicts.Get(Colour, InAlpha ? InAlpha[X] : 0))
                Out[X >> 3] |= uint8_t(0x80u >> (X & 7));
        }
    }
}

}  // namespace

bool ColorSimilar(uint32_t RefPixel, int RefAlpha, uint32_t Pixel, int Alpha, const TDIBSurface& Source,
                  bool UseAlpha, double AlphaTolerance, double ColorTolerance)
{
    const TSimilarTest Test(Source, RefPixel, RefAlpha, UseAlpha, AlphaTolerance, ColorTolerance);
    return Test.Verdict(Test.ColourMatches(Pixel), Alpha);
}

void TDIBSurface::SelectSimilar(const TDIBSurface& Source, bool UseAlpha, double AlphaTolerance,
                                double ColorTolerance, int RefAlpha, uint32_t RefPixel)
{
    if (&Source == this || Source.GetAlphaPlane() == this) {
        // The mask replaces the pixels it is made from: work from a copy.
        TDIBSurface Copy;
        Copy.SetAllowSwap(false);
        Copy.AssignSurface(Source);
        SelectSimilar(Copy, UseAlpha, AlphaTolerance, ColorTolerance, RefAlpha, RefPixel);
        return;
    }
    const int W = Source.Width, H = Source.Height;
    SetSize(W, H, 1);
    ColorTable[0] = TRGBQuad{0, 0, 0, 0};
    ColorTable[1] = TRGBQuad{255, 255, 255, 0};
    if (GetEmpty() || Source.GetEmpty())
        return;
    ApplyColorTable();

    // Alpha bytes take part only when there is a plane of the source's size to read them
    // from; otherwise the test is on colour alone.
    const TDIBSurface* Plane = Source.GetAlphaPlane();
    const bool PlaneUsable = Plane && Plane->BitCount == 8 && Plane->Width == W && Plane->Height == H;
    const bool AlphaInUse = UseAlpha && PlaneUsable;
    const TSimilarTest Test(Source, RefPixel, RefAlpha, AlphaInUse, AlphaTolerance, ColorTolerance);

    const bool Known = DispatchBitCount(Source.BitCount, [&](auto B) {
        SimilarRows<decltype(B)::value>(*this, Source, AlphaInUse ? Plane : nullptr, Test);
    });
    if (!Known) {
        const TRowPtr M = WritableRows(*this);
        for (int Y = 0; Y < H; ++Y)
            std::memset(M.Row(Y), 0, size_t(WidthBytes));
    }
}

}  // namespace kv
