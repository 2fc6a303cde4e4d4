// TDIBSurface: text. Every character is drawn by the font engine into a 1-bit glyph surface
// (three times the size when antialiased), grown into a border when asked, and written into
// the surface as pixel values of its depth, optionally painting coverage into the alpha plane.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/fontengine.h"
#include "platform/sysutils.h"
#include "platform/utf8.h"
#include "raster/dibfont.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"
#include "platform/asciicase.h"

namespace kv {

namespace {

// ---------------------------------------------------------------------------
// UTF-8 walked as the multi-byte text functions walk it: a byte that does not start a
// valid sequence is a character of its own, whose code is the byte's value.

std::vector<uint32_t> CodePoints(const std::string& T)
{
    std::vector<uint32_t> codes;
    codes.reserve(T.size());
    for (size_t pos = 0; pos < T.size(); pos += size_t(Utf8CharSize(T, pos)))
        codes.push_back(Utf8CodeAt(T, pos));
    return codes;
}

// Lines end at CR LF, LF or CR; a break at the very end starts no further line.
std::vector<std::string> SplitLines(const std::string& T)
{
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < T.size()) {
        const size_t j = T.find_first_of("\r\n", i);
        if (j == std::string::npos) {
            lines.push_back(T.substr(i));
            break;
        }
        lines.push_back(T.substr(i, j - i));
        i = (T[j] == '\r' && j + 1 < T.size() && T[j + 1] == '\n') ? j + 2 : j + 1;
    }
    return lines;
}

// ---------------------------------------------------------------------------
// Rectangles in 64 bits, stored clamped to 32.

int32_t ClampInt(int64_t V)
{
    return int32_t(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Unites (L, T, R, B) into Rect; empty rectangles take no part.
void UniteRect(TRect& Rect, int64_t L, int64_t T, int64_t R, int64_t B)
{
    if (L >= R || T >= B)
        return;
    const TRect n{ClampInt(L), ClampInt(T), ClampInt(R), ClampInt(B)};
    if (n.IsEmpty())
        return;
    if (Rect.IsEmpty()) {
        Rect = n;
        return;
    }
    Rect.Left = std::min(Rect.Left, n.Left);
    Rect.Top = std::min(Rect.Top, n.Top);
    Rect.Right = std::max(Rect.Right, n.Right);
    Rect.Bottom = std::max(Rect.Bottom, n.Bottom);
}

void UniteRect(TRect& Rect, const TRect& R) { UniteRect(Rect, R.Left, R.Top, R.Right, R.Bottom); }

void CheckFontHeight(const TDIBFont& Font)
{
    if (Font.Height < -MaxTextFontHeight || Font.Height > MaxTextFontHeight)
        throw EInvalidArgument(Format("Font height %d is out of range (%d to %d)", int(Font.Height),
                                      -MaxTextFontHeight, MaxTextFontHeight));
}

void CheckBorderWidth(int64_t Width)
{
    if (Width > MaxTextBorder)
        throw EInvalidArgument(Format("Border width %lld is out of range (at most %d)", static_cast<long long>(Width),
                                      MaxTextBorder));
}

// Glyphs whose pixels would take more are not drawn (only a font with absurd advances
// comes near: the border and the height are bounded).
constexpr int64_t MaxGlyphBytes = int64_t(64) << 20;

bool HasBorderPass(const TDIBFont& Font) { return Font.Border > 0 && Font.BorderColor != -1; }

// The alpha plane when it covers the whole image.
TDIBSurface* UsableAlpha(const TDIBSurface& S)
{
    TDIBSurface* a = S.GetAlphaPlane();
    if (!a || a->BitCount != 8 || a->Size == 0 || a->Width < S.Width || a->Height < S.Height)
        return nullptr;
    return a;
}

// Sets bits A .. B - 1 of a row, leftmost pixel in the most significant bit.
void SetBitRange(uint8_t* Row, int64_t A, int64_t B)
{
    while (A < B && (A & 7)) {
        Row[A >> 3] |= uint8_t(0x80u >> (A & 7));
        ++A;
    }
    if (B - A >= 8) {
        std::memset(Row + (A >> 3), 0xFF, size_t((B - A) >> 3));
        A += (B - A) & ~int64_t(7);
    }
    for (; A < B; ++A)
        Row[A >> 3] |= uint8_t(0x80u >> (A & 7));
}

// ---------------------------------------------------------------------------
// Writing a glyph into the target.

struct TGlyphWrite {
    TDIBSurface* Target = nullptr;
    const TMonoImage* Glyph = nullptr;  // the glyph's 1-bit pixels
    int64_t OX = 0, OY = 0;       // target position of the glyph box's top-left pixel
    int64_t BoxW = 0, BoxH = 0;   // glyph box in target pixels
    uint32_t Color = 0;           // raw value of the target's depth
    TDIBSurface* Alpha = nullptr; // alpha plane to paint into, or null
    int Opacity = 255;
    bool AlphaCoverage = false;   // antialiased: coverage into the alpha plane
    TDIBSurface* Background = nullptr;  // antialiased edges mix with it (the target or a compatible surface)
};

// The target pixels of the box inside the clip rectangle; false when none.
bool ClipBox(const TGlyphWrite& W, TClipBox& B)
{
    const TRect clip = EffectiveClip(W.Target->ClipRect, W.Target->Width, W.Target->Height);
    B = TClipBox{W.OX, W.OY, W.OX + W.BoxW, W.OY + W.BoxH};
    B.Limit(clip.Left, clip.Top, clip.Right, clip.Bottom);
    return !B.Empty();
}

// The alpha rule of a plain glyph pixel painted with opacity: the alpha grows by
// Opacity x (255 - A) div 255 and the colour is mixed in by the share Opacity takes of it.
template <int B>
void PaintAlphaPixel(uint8_t* Row, int X, uint8_t& A, uint32_t Color, int Opacity, const TChannelMasks& M)
{
    using P = TPixelTraits<B>;
    const uint32_t op = uint32_t(Opacity);
    const uint32_t a = op * (255 - A) / 255 + A;
    A = uint8_t(a);
    const uint32_t share = a == 0 ? 255 : op * 255 / a;
    if (share >= 255) {
        P::Set(Row, X, Color);
        return;
    }
    if constexpr (B <= 8) {
        // Palette indexes cannot be mixed: the colour wins where it has the larger share.
        if (share >= 128)
            P::Set(Row, X, Color);
    } else {
        P::Set(Row, X, BlendMasked256(P::Get(Row, X), Color, share, M));
    }
}

template <int B>
void WritePlainGlyph(const TGlyphWrite& W)
{
    using P = TPixelTraits<B>;
    TClipBox box;
    if (!ClipBox(W, box))
        return;
    if (W.Alpha && W.Opacity <= 0)
        return;
    const TChannelMasks masks = MasksOf(W.Target->ImageChannelFormat);
    const uint32_t color = W.Color & P::ValueMask;
    for (int64_t ty = box.T; ty < box.B; ++ty) {
        const uint8_t* g = W.Glyph->Top + (ty - W.OY) * W.Glyph->Step;
        uint8_t* d = W.Target->GetScanLine(int(ty));
        uint8_t* a = W.Alpha ? W.Alpha->GetScanLine(int(ty)) : nullptr;
        for (int64_t tx = box.L; tx < box.R; ++tx) {
            const int64_t gx = tx - W.OX;
            if (!g[gx >> 3]) {
                tx += 7 - (gx & 7);  // the rest of an empty glyph byte
                continue;
            }
            if (!TBit::Get(g, int(gx)))
                continue;
            if (a)
                PaintAlphaPixel<B>(d, int(tx), a[tx], color, W.Opacity, masks);
            else
                P::Set(d, int(tx), color);
        }
    }
}

// Set bits of a 3-bit value.
constexpr uint8_t Bits3[8] = {0, 1, 1, 2, 1, 2, 2, 3};

// Set cells among the 3 x 3 block whose top-left cell is (GX, row 0 of Rows).
inline int BlockCount(const uint8_t* const Rows[3], int64_t GX)
{
    const int64_t byte = GX >> 3;
    const int shift = int(GX & 7);
    const bool spills = shift > 5;  // the block reaches into the next byte
    if (!(Rows[0][byte] | Rows[1][byte] | Rows[2][byte]) &&
        (!spills || !(Rows[0][byte + 1] | Rows[1][byte + 1] | Rows[2][byte + 1])))
        return 0;
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        uint32_t v = uint32_t(Rows[k][byte]) << 8;
        if (spills)
            v |= Rows[k][byte + 1];
        n += Bits3[(v >> (13 - shift)) & 7u];
    }
    return n;
}

template <int B>
void WriteSupersampledGlyph(const TGlyphWrite& W)
{
    using P = TPixelTraits<B>;
    TClipBox box;
    if (!ClipBox(W, box))
        return;
    // Coverage painting writes the colour at every opacity; a composited pixel needs some.
    if (W.Alpha && !W.AlphaCoverage && W.Opacity <= 0)
        return;
    TDIBSurface& T = *W.Target;
    const TChannelMasks masks = MasksOf(T.ImageChannelFormat);
    int fr, fg, fb;
    T.GetPixelChannelsInt(W.Color & P::ValueMask, fr, fg, fb);
    const uint32_t fontPixel = T.PixelFromChannels(fr, fg, fb) & P::ValueMask;
    TDIBSurface* bg = W.Background;
    const bool copyToBackground = bg != &T;
    constexpr int F = TextSupersampling;
    for (int64_t ty = box.T; ty < box.B; ++ty) {
        const int64_t gy = F * (ty - W.OY);
        const uint8_t* rows[3] = {W.Glyph->Top + gy * W.Glyph->Step, W.Glyph->Top + (gy + 1) * W.Glyph->Step,
                                  W.Glyph->Top + (gy + 2) * W.Glyph->Step};
        uint8_t* d = T.GetScanLine(int(ty));
        uint8_t* a = W.Alpha ? W.Alpha->GetScanLine(int(ty)) : nullptr;
        const bool bgRow = copyToBackground && ty < bg->Height;
        uint8_t* bd = bgRow ? bg->GetScanLine(int(ty)) : nullptr;
        for (int64_t tx = box.L; tx < box.R; ++tx) {
            const int n = BlockCount(rows, F * (tx - W.OX));
            if (n == 0)
                continue;
            if (W.AlphaCoverage) {
                const uint32_t coverage = uint32_t(n) * 255 / 9;
                const uint32_t A = a[tx];
                a[tx] = uint8_t(A + uint32_t(W.Opacity) * coverage * (255 - A) / 65025);
                P::Set(d, int(tx), fontPixel);
                continue;
            }
            uint32_t value;
            if (n == 9) {
                value = fontPixel;
            } else {
                int br, bgc, bb;
                const bool inBg = bd && tx < bg->Width;
                const uint32_t under = inBg ? P::Get(bd, int(tx)) : P::Get(d, int(tx));
                (inBg ? *bg : T).GetPixelChannelsInt(under, br, bgc, bb);
                const int m = 9 - n;
                value = T.PixelFromChannels((n * fr + m * br) / 9, (n * fg + m * bgc) / 9, (n * fb + m * bb) / 9) &
                        P::ValueMask;
            }
            if (a) {
                PaintAlphaPixel<B>(d, int(tx), a[tx], value, W.Opacity, masks);
            } else {
                P::Set(d, int(tx), value);
            }
            if (bd && tx < bg->Width)
                P::Set(bd, int(tx), P::Get(d, int(tx)));
        }
    }
}

// Whether Background can stand beside Target: the same stored format.
bool CompatibleBackground(const TDIBSurface& Target, const TDIBSurface* Background)
{
    return Background && Background->Size > 0 && SameStoredFormat(Target, *Background) &&
           (Target.BitCount > 8 || Target.ColorTable == Background->ColorTable);
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// Grows the set pixels of a 1-bit plane (RowBytes bytes a row) by Count in all eight
// directions. Growing by Count rounds of a 3 x 3 square equals growing once by a square of
// side 2 Count + 1 clipped to the plane: a vertical pass, then a horizontal one. Filler bits
// past the last pixel of a row keep what they held.
void OutlineBits(const TMonoImage& Plane, size_t RowBytes, int Count)
{
    if (Count <= 0 || !Plane.Top || Plane.Width <= 0 || Plane.Height <= 0)
        return;
    const int64_t W = Plane.Width, H = Plane.Height;
    const size_t wb = RowBytes;
    auto row = [&](int64_t y) { return Plane.Top + y * Plane.Step; };
    const int64_t n = std::min<int64_t>(Count, H);
    const int64_t k = 2 * n + 1;
    const int64_t L = H + 2 * n;
    std::vector<uint8_t> orig(size_t(H) * wb), g(size_t(L) * wb), h(size_t(L) * wb);
    for (int64_t y = 0; y < H; ++y)
        std::memcpy(orig.data() + size_t(y) * wb, row(y), wb);
    // Image row y is padded row y + n; the n rows on either side are empty.
    auto padded = [&](int64_t p) -> const uint8_t* {
        return (p >= n && p < n + H) ? orig.data() + size_t(p - n) * wb : nullptr;
    };
    // Per block of k padded rows: running OR from the block's start (g) and to its end (h),
    // so that any k consecutive rows OR to h[first] | g[last].
    for (int64_t p = 0; p < L; ++p) {
        uint8_t* gp = g.data() + size_t(p) * wb;
        if (const uint8_t* src = padded(p))
            std::memcpy(gp, src, wb);
        if (p % k != 0) {
            const uint8_t* prev = gp - wb;
            for (size_t i = 0; i < wb; ++i)
                gp[i] |= prev[i];
        }
    }
    for (int64_t p = L - 1; p >= 0; --p) {
        uint8_t* hp = h.data() + size_t(p) * wb;
        if (const uint8_t* src = padded(p))
            std::memcpy(hp, src, wb);
        if (p % k != k - 1 && p != L - 1) {
            const uint8_t* next = hp + wb;
            for (size_t i = 0; i < wb; ++i)
                hp[i] |= next[i];
        }
    }
    const int64_t nh = std::min<int64_t>(Count, W);
    const size_t validBytes = size_t((W + 7) / 8);
    const uint8_t padBits = (W & 7) ? uint8_t(0xFFu >> (W & 7)) : 0;
    std::vector<uint8_t> vert(wb), out(wb);
    for (int64_t y = 0; y < H; ++y) {
        // Rows y - n .. y + n of the image are padded rows y .. y + 2n.
        const uint8_t* hy = h.data() + size_t(y) * wb;
        const uint8_t* gy = g.data() + size_t(y + 2 * n) * wb;
        for (size_t i = 0; i < wb; ++i)
            vert[i] = hy[i] | gy[i];
        std::fill(out.begin(), out.end(), uint8_t(0));
        int64_t covered = 0;  // first pixel not yet set in out
        for (int64_t x = 0; x < W;) {
            if ((x & 7) == 0 && vert[size_t(x >> 3)] == 0) {
                x += 8;
                continue;
            }
            if (!TBit::Get(vert.data(), int(x))) {
                ++x;
                continue;
            }
            const int64_t s = x;
            while (x < W && TBit::Get(vert.data(), int(x)))
                ++x;
            SetBitRange(out.data(), std::max({int64_t(0), s - nh, covered}), std::min(W, x + nh));
            covered = std::max(covered, std::min(W, x + nh));
        }
        const uint8_t* o = orig.data() + size_t(y) * wb;
        if (padBits)
            out[validBytes - 1] = uint8_t((out[validBytes - 1] & ~padBits) | (o[validBytes - 1] & padBits));
        for (size_t i = validBytes; i < wb; ++i)
            out[i] = o[i];
        std::memcpy(row(y), out.data(), wb);
    }
}

}  // namespace

void TDIBSurface::Outline(int Count)
{
    if (Count <= 0 || BitCount != 1 || Size == 0 || Width <= 0 || Height <= 0)
        return;
    OutlineBits(TMonoImage{GetTopLine(), RowStep, Width, Height}, size_t(WidthBytes), Count);
}

namespace {

// One character at a 64-bit position; see TDIBSurface::RenderGlyph.
void RenderGlyphAt(TDIBSurface& S, int64_t X, int64_t Y, const TDIBFont& Font, uint32_t Code, TPoint& Size,
                   int BorderWidth, bool Hollow, bool IsTrueType, TRect& Rect, TDIBSurface* Background, int Opacity,
                   bool UseAlpha, bool MeasureOnly, std::vector<uint8_t>& Scratch)
{
    CheckFontHeight(Font);
    CheckBorderWidth(BorderWidth);
    TFontEngine& engine = FontEngine();
    TFontRequest request{Font.Name, Font.Height == 0 ? DefaultFontHeight : int(Font.Height), Font.Style};
    TCharMetrics m;
    int64_t w = 0, h = 0;
    if (engine.GetCharMetrics(request, Code, m)) {
        w = m.Advance;
        h = int64_t(m.Ascent) + m.Descent + (IsTrueType ? m.UnderlineThickness : 0);
    }
    if (w < 1 || h < 1 || w > 2 * int64_t(S.Width) || h > 2 * int64_t(S.Height)) {
        Size = TPoint{1, 1};
        return;
    }
    Size = TPoint{int32_t(w), int32_t(h)};
    const int64_t b = std::max(BorderWidth, 0);
    UniteRect(Rect, X - b, Y - b, X + 2 * w + b, Y + h + b);
    if (MeasureOnly)
        return;
    const int f = Font.Antialias ? TextSupersampling : 1;
    const int64_t gw = f * (2 * w + 2 * b), gh = f * (h + 2 * b);
    if (gw > MaxImageSide || gh > MaxImageSide || DIBWidthBytes(gw, 1) * gh > MaxGlyphBytes)
        return;
    TGlyphWrite write;
    write.Target = &S;
    write.OX = X - b;
    write.OY = Y - b;
    write.BoxW = 2 * w + 2 * b;
    write.BoxH = h + 2 * b;
    // Nothing of the box lands in the surface: no glyph surface is made.
    TClipBox box;
    if (!ClipBox(write, box))
        return;

    // The glyph's pixels, rows of whole 32-bit words as in a 1-bit surface; 0 black, 1 white.
    const size_t stride = size_t(DIBWidthBytes(gw, 1));
    Scratch.assign(stride * size_t(gh), 0);
    const TMonoImage glyph{Scratch.data(), int64_t(stride), int(gw), int(gh)};
    TFontRequest drawn = request;
    drawn.Height = request.Height * f;
    engine.DrawChar(drawn, Code, glyph, int(f * b), int(f * b));
    if (b > 0) {
        std::vector<uint8_t> body;
        if (Hollow)
            body = Scratch;
        OutlineBits(glyph, stride, int(f * b));
        if (Hollow)
            for (size_t i = 0; i < Scratch.size(); ++i)
                Scratch[i] = uint8_t(Scratch[i] & ~body[i]);
    }

    write.Glyph = &glyph;
    write.Color = uint32_t(Font.Color);
    write.Opacity = std::clamp(Opacity, 0, 255);
    write.Alpha = UseAlpha ? UsableAlpha(S) : nullptr;
    if (Font.Antialias) {
        write.AlphaCoverage = write.Alpha && !Font.BlendEdges;
        write.Background = CompatibleBackground(S, Background) ? Background : &S;
    }
    DispatchBitCount(S.BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        if (Font.Antialias)
            WriteSupersampledGlyph<B>(write);
        else
            WritePlainGlyph<B>(write);
    });
}

void DrawLineAt(TDIBSurface& S, int64_t X, int64_t Y, const TDIBFont& Font, const std::string& Line, int CharSpacing,
                TDIBSurface* Background, int Opacity, bool UseAlpha, const std::vector<std::string>& TrueTypeFonts,
                bool MeasureOnly, TRect& Rect)
{
    Rect = TRect{ClampInt(X), ClampInt(Y), ClampInt(X), ClampInt(Y)};
    CheckFontHeight(Font);
    const bool border = HasBorderPass(Font);
    if (border)
        CheckBorderWidth(Font.Border);
    const bool isTrueType = std::any_of(TrueTypeFonts.begin(), TrueTypeFonts.end(),
                                        [&](const std::string& N) { return SameTextAscii(N, Font.Name); });
    const std::vector<uint32_t> codes = CodePoints(Line);
    std::vector<uint8_t> scratch;
    TDIBFont body = Font;
    TDIBSurface* bodyBackground = Background;
    bool bodyAlpha = UseAlpha;
    auto pass = [&](const TDIBFont& F, int BorderWidth, bool Hollow, TDIBSurface* Bg, bool Alpha) {
        int64_t pen = X;
        for (uint32_t code : codes) {
            TPoint size{};
            RenderGlyphAt(S, pen, Y, F, code, size, BorderWidth, Hollow, isTrueType, Rect, Bg, Opacity, Alpha,
                          MeasureOnly, scratch);
            const int64_t advance = int64_t(size.X) + CharSpacing;
            if (advance > 0)
                pen += advance;
        }
    };
    if (border) {
        TDIBFont edge = Font;
        edge.Color = Font.BorderColor;
        pass(edge, Font.Border, Font.Color == -1, Background, UseAlpha);
        // The body's edges mix with the border just drawn.
        bodyAlpha = false;
        body.BlendEdges = false;
        bodyBackground = &S;
    }
    if (Font.Color != -1)
        pass(body, 0, false, bodyBackground, bodyAlpha);
}

}  // namespace

void TDIBSurface::RenderGlyph(int X, int Y, const TDIBFont& Font, uint32_t CharCode, TPoint& Size, int BorderWidth,
                              bool Hollow, bool IsTrueType, TRect& Rect, TDIBSurface* Background, int Opacity,
                              bool UseAlpha, bool MeasureOnly)
{
    std::vector<uint8_t> scratch;
    RenderGlyphAt(*this, X, Y, Font, CharCode, Size, BorderWidth, Hollow, IsTrueType, Rect, Background, Opacity,
                  UseAlpha, MeasureOnly, scratch);
}

void TDIBSurface::DrawTextLine(int X, int Y, const TDIBFont& Font, const std::string& Line, int CharSpacing,
                               TDIBSurface* Background, int Opacity, bool UseAlpha,
                               const std::vector<std::string>& TrueTypeFonts, bool MeasureOnly, TRect& Rect)
{
    DrawLineAt(*this, X, Y, Font, Line, CharSpacing, Background, Opacity, UseAlpha, TrueTypeFonts, MeasureOnly, Rect);
}

namespace {

// DrawText's lines laid out and drawn, or with MeasureOnly only laid out.
void DrawTextAt(TDIBSurface& S, int X, int Y, const TDIBFont& Font, const std::string& Text, int CharSpacing,
                TDIBSurface* Background, int Opacity, bool UseAlpha, const std::vector<std::string>& TrueTypeFonts,
                int Align, int LineSpacing, bool MeasureOnly, TRect& Rect)
{
    Rect = TRect{};
    CheckFontHeight(Font);
    if (HasBorderPass(Font))
        CheckBorderWidth(Font.Border);
    const std::vector<std::string> lines = SplitLines(Text);
    std::vector<int64_t> widths(lines.size()), heights(lines.size());
    int64_t widest = 0, previous = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        TRect r;
        DrawLineAt(S, 0, 0, Font, lines[i], CharSpacing, Background, Opacity, UseAlpha, TrueTypeFonts, true, r);
        widths[i] = r.IsEmpty() ? 0 : int64_t(r.Right) - r.Left;
        heights[i] = r.IsEmpty() ? 0 : int64_t(r.Bottom) - r.Top;
        if (heights[i] == 0)
            heights[i] = previous;
        previous = heights[i];
        widest = std::max(widest, widths[i]);
    }
    int64_t y = Y;
    for (size_t i = 0; i < lines.size(); ++i) {
        int64_t x = X;
        if (Align == 1)
            x = int64_t(X) + widest - widths[i];
        else if (Align == 2)
            x = int64_t(X) + (widest - widths[i]) / 2;
        TRect r;
        DrawLineAt(S, x, y, Font, lines[i], CharSpacing, Background, Opacity, UseAlpha, TrueTypeFonts, MeasureOnly,
                   r);
        UniteRect(Rect, r);
        y += std::max<int64_t>(0, heights[i] + LineSpacing);
    }
}

}  // namespace

void TDIBSurface::DrawText(int X, int Y, const TDIBFont& Font, const std::string& Text, int CharSpacing,
                           TDIBSurface* Background, int Opacity, bool UseAlpha,
                           const std::vector<std::string>& TrueTypeFonts, int Align, int LineSpacing, TRect& Rect)
{
    DrawTextAt(*this, X, Y, Font, Text, CharSpacing, Background, Opacity, UseAlpha, TrueTypeFonts, Align, LineSpacing,
               false, Rect);
}

TRect TDIBSurface::MeasureText(int X, int Y, const TDIBFont& Font, const std::string& Text, int CharSpacing,
                               const std::vector<std::string>& TrueTypeFonts, int Align, int LineSpacing) const
{
    // Laying out reads only the surface's size.
    TRect r;
    DrawTextAt(const_cast<TDIBSurface&>(*this), X, Y, Font, Text, CharSpacing, nullptr, 255, false, TrueTypeFonts,
               Align, LineSpacing, true, r);
    return r;
}

}  // namespace kv
