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

TColor ColourOf(const TDIBSurface& Source, uint32_t Pixel)
{
    return TColor(SwapRedBlue(PixelToRGBValue(Source, Pixel)));
}

// The shared rule with the colours of the source's pixels.
class TSimilarTest {
public:
    TSimilarTest(const TDIBSurface& ASource, uint32_t ARefPixel, int ARefAlpha, bool AUseAlpha,
                 double AAlphaTolerance, double AColorTolerance)
        : Source(ASource),
          Rule(ARefPixel, AColorTolerance != 0 ? ColourOf(ASource, ARefPixel) : TColor(0), ARefAlpha, AUseAlpha,
               AAlphaTolerance, AColorTolerance)
    {
    }

    bool ExactColour() const { return Rule.ExactColour(); }
    uint32_t GetRefPixel() const { return Rule.GetRefPixel(); }
    bool ColourMatches(uint32_t Pixel) const
    {
        return ExactColour() ? Pixel == GetRefPixel() : Rule.NearColour(ColourOf(Source, Pixel));
    }
    bool Verdict(bool Colour, int Alpha) const { return Rule.Verdict(Colour, Alpha); }

private:
    const TDIBSurface& Source;
    TColorSimilarity Rule;
};

// Verdicts per alpha byte for a failing and a matching colour part, as mask bits: one table
// indexed by the colour part and the alpha byte, so the pixel loop does not branch on them.
struct TAlphaVerdicts {
    std::array<uint8_t, 512> Bit{};

    explicit TAlphaVerdicts(const TSimilarTest& T)
    {
        for (int A = 0; A < 256; ++A) {
            Bit[size_t(A)] = T.Verdict(false, A);
            Bit[256 + size_t(A)] = T.Verdict(true, A);
        }
    }
    unsigned Get(bool Colour, int Alpha) const { return Bit[size_t(Colour) * 256 + size_t(Alpha)]; }
};

// Colour verdicts remembered per pixel value: a table for palette depths and 16 bits
// (0 unknown, 1 no, 2 yes), the last value for 24 and 32 bits.
template <int Bits>
class TColourCache {
public:
    explicit TColourCache(const TSimilarTest& T) : Test(T), Known(size_t(1) << Bits, 0) {}
    bool Matches(uint32_t Pixel)
    {
        const uint8_t K = Known[Pixel];
        if (K == 0) [[unlikely]]
            return Learn(Pixel);
        return K == 2;
    }

private:
    const TSimilarTest& Test;
    std::vector<uint8_t> Known;

    // Kept out of line so that the pixel loop stays small.
    [[gnu::noinline]] bool Learn(uint32_t Pixel)
    {
        const bool Match = Test.ColourMatches(Pixel);
        Known[Pixel] = Match ? 2 : 1;
        return Match;
    }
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
// alpha bytes do not take part. Colour(P) is the colour part of the test for pixel value P.
// The bits of eight pixels are gathered in a register and stored as one byte.
template <int Bits, class FColour>
void SimilarRows(TDIBSurface& Mask, const TDIBSurface& Source, const TDIBSurface* Alpha,
                 const TAlphaVerdicts& Verdicts, FColour&& Colour)
{
    using Px = TPixelTraits<Bits>;
    const int W = Source.Width, H = Source.Height;
    const size_t MaskBytes = size_t(Mask.WidthBytes);
    const TRowPtr M = WritableRows(Mask);
    const TRowPtr S = ReadRows(Source);
    const TRowPtr A = Alpha ? ReadRows(*Alpha) : TRowPtr{};

    for (int Y = 0; Y < H; ++Y) {
        uint8_t* Out = M.Row(Y);
        const uint8_t* In = S.Row(Y);
        const uint8_t* InAlpha = Alpha ? A.Row(Y) : nullptr;
        const auto maskBit = [&](int X) { return Verdicts.Get(Colour(Px::Get(In, X)), InAlpha ? InAlpha[X] : 0); };
        int X = 0;
        for (; X + 8 <= W; X += 8) {
            unsigned byte = 0;
            for (int I = 0; I < 8; ++I)
                byte = (byte << 1) | maskBit(X + I);
            Out[X >> 3] = uint8_t(byte);
        }
        size_t done = size_t(X >> 3);
        if (X < W) {
            unsigned byte = 0;
            for (int I = X; I < W; ++I)
                byte = (byte << 1) | maskBit(I);
            Out[done++] = uint8_t(byte << (8 - (W - X)));
        }
        std::memset(Out + done, 0, MaskBytes - done);
    }
}

// The mask at Bits from the test: raw values compared directly with a colour tolerance of
// 0, otherwise verdicts remembered per value.
template <int Bits>
void SimilarRows(TDIBSurface& Mask, const TDIBSurface& Source, const TDIBSurface* Alpha, const TSimilarTest& Test)
{
    const TAlphaVerdicts Verdicts(Test);
    if (Test.ExactColour()) {
        const uint32_t ref = Test.GetRefPixel();
        SimilarRows<Bits>(Mask, Source, Alpha, Verdicts, [ref](uint32_t P) { return P == ref; });
    } else {
        TColourCache<Bits> Cache(Test);
        SimilarRows<Bits>(Mask, Source, Alpha, Verdicts, [&Cache](uint32_t P) { return Cache.Matches(P); });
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
    SetMaskColors(ColorTable);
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
