// The platform's font engine: fontconfig finds the face file for a name and style, FreeType
// renders monochrome glyphs from its outlines (hinted for monochrome output). Missing bold
// and italic faces are synthesized (horizontal emboldening, an oblique shear).
//
// Faces, their sizes and rendered glyphs are cached; one mutex guards the engine.
#include "platform/fontengine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace kv {

namespace {

// Integer a * b / c rounded half away from zero, in 64 bits (c > 0).
int64_t MulDivRound(int64_t A, int64_t B, int64_t C)
{
    // Halves move away from zero on both sides: -5 * 1 / 2 gives p = -5 and -((5 + 1) / 2) = -3,
    // just as 5 gives 3. The product itself must fit in 64 bits.
    const int64_t p = A * B;
    return p >= 0 ? (p + C / 2) / C : -((-p + C / 2) / C);
}

// A rendered glyph: its advance and its set pixels, rows top first, one bit a pixel.
struct TGlyph {
    int Advance = 0;
    int Left = 0, Top = 0;  // bitmap origin from the pen on the baseline (Top upward)
    int Width = 0, Rows = 0;
    // Bytes per row without padding, (Width + 7) / 8. The unused low bits of a row's last byte
    // stay zero, because DrawChar ORs whole bytes into the image.
    int Pitch = 0;
    std::vector<uint8_t> Bits;
};

// One height of a face: the FreeType size object, the cell metrics and a glyph cache.
struct TSizedFace {
    int Height = 0;
    FT_Size Size = nullptr;
    int Ascent = 0, Descent = 0;
    int UnderlineThickness = 1, UnderlineTop = 0;  // rows from the cell's top
    int StrikeThickness = 1, StrikeTop = 0;
    FT_Pos Embolden = 0;  // 26.6 widening of synthesized bold
    // The bitmap bytes held here are counted in the engine's GlyphBytes, so code that drops glyphs
    // must lower that count too.
    std::unordered_map<uint32_t, TGlyph> Glyphs;
};

// An open FreeType face and the styles Render has to imitate for it. Destroying a TFace frees no
// FreeType object; the engine releases the sizes and then the face itself.
struct TFace {
    FT_Face Face = nullptr;
    bool SynthBold = false;
    bool SynthItalic = false;
    std::list<TSizedFace> Sizes;  // most recently used first
};

constexpr size_t MaxSizesPerFace = 8;
constexpr size_t MaxFaces = 32;
constexpr size_t MaxGlyphBytes = size_t(16) << 20;

class TFreeTypeEngine final : public TFontEngine {
public:
    // A failed start leaves Library null. FindFace then finds nothing, so measuring returns false
    // and drawing does nothing, while GetFamilyNames still works because it needs only fontconfig.
    TFreeTypeEngine()
    {
        if (FT_Init_FreeType(&Library) != 0)
            Library = nullptr;
    }

    // Releases from the inside out: sizes belong to their face and faces to the library, so each
    // must go before its owner does.
    ~TFreeTypeEngine() override
    {
        Faces.clear();
        for (auto& f : FaceStore) {
            for (auto& s : f->Sizes)
                FT_Done_Size(s.Size);
            FT_Done_Face(f->Face);
        }
        if (Library)
            FT_Done_FreeType(Library);
        // Fontconfig keeps its configuration until told to free it.
        if (UsedFontconfig)
            FcFini();
    }

    bool GetCharMetrics(const TFontRequest& Font, uint32_t Code, TCharMetrics& Metrics) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        TSizedFace* s = nullptr;
        // The glyph and s point into the caches and hold only until the next lookup, which may
        // evict them; the lock therefore covers the copying below as well.
        const TGlyph* g = Glyph(Font, Code, s);
        if (!g)
            return false;
        Metrics.Advance = g->Advance;
        Metrics.Ascent = s->Ascent;
        Metrics.Descent = s->Descent;
        Metrics.UnderlineThickness = s->UnderlineThickness;
        return true;
    }

    void DrawChar(const TFontRequest& Font, uint32_t Code, const TMonoImage& Image, int X, int Y) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        TSizedFace* s = nullptr;
        const TGlyph* g = Glyph(Font, Code, s);
        if (!g || !Image.Top || Image.Width <= 0 || Image.Height <= 0)
            return;
        const int64_t x0 = int64_t(X) + g->Left;
        // The baseline lies Ascent rows below the cell's top and the bitmap starts Top rows above
        // it: Y = 10, Ascent = 12 and Top = 9 put the first row at 13. The 64-bit sums cannot
        // overflow for extreme X or Y.
        const int64_t y0 = int64_t(Y) + s->Ascent - g->Top;
        for (int r = 0; r < g->Rows; ++r) {
            const int64_t ty = y0 + r;
            if (ty < 0 || ty >= Image.Height)
                continue;
            const uint8_t* src = g->Bits.data() + size_t(r) * size_t(g->Pitch);
            uint8_t* dst = Image.Top + ty * Image.Step;
            if (x0 >= 0 && x0 + g->Width <= Image.Width) {
                // Whole row inside: source bytes shifted into place.
                const int shift = int(x0 & 7);
                uint8_t* d = dst + (x0 >> 3);
                for (int i = 0; i < g->Pitch; ++i) {
                    if (!src[i])
                        continue;
                    // With x0 = 13 the shift is 5 and d starts at byte 1: a source byte 0xFF sets
                    // 0x07 there (pixels 13 to 15) and 0xF8 in the next byte (pixels 16 to 20).
                    d[i] |= uint8_t(src[i] >> shift);
                    // The spill-over byte starts at pixel x0 + i * 8 + 8 - shift. When that is
                    // past the image's width, the remaining bits are padding and the byte may lie
                    // outside the row.
                    if (shift && (x0 + int64_t(i) * 8 + 8 - shift) < Image.Width)
                        d[i + 1] |= uint8_t(src[i] << (8 - shift));
                }
                continue;
            }
            // The row crosses the left or right edge, so each pixel is tested by itself.
            for (int c = 0; c < g->Width; ++c) {
                if (!((src[c >> 3] >> (7 - (c & 7))) & 1))
                    continue;
                const int64_t tx = x0 + c;
                if (tx >= 0 && tx < Image.Width)
                    dst[tx >> 3] |= uint8_t(0x80u >> (tx & 7));
            }
        }
        // The bands run over the pen advance rather than the bitmap's width, so they also appear
        // under blanks and join up between neighbouring characters.
        if (HasStyle(Font.Style, TFontStyles::fsUnderline))
            FillBand(Image, X, int64_t(Y) + s->UnderlineTop, g->Advance, s->UnderlineThickness);
        if (HasStyle(Font.Style, TFontStyles::fsStrikeOut))
            FillBand(Image, X, int64_t(Y) + s->StrikeTop, g->Advance, s->StrikeThickness);
    }

    void GetFamilyNames(std::vector<std::string>& Names) override
    {
        std::lock_guard<std::mutex> guard(Lock);
        Names.clear();
        UsedFontconfig = true;
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (pattern && objects) {
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
                for (int i = 0; i < set->nfont; ++i) {
                    FcChar8* family = nullptr;
                    // The string belongs to the font set, so it is copied into Names before the
                    // set is destroyed. Only the first family name of each font is taken.
                    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                        Names.emplace_back(reinterpret_cast<const char*>(family));
                }
                FcFontSetDestroy(set);
            }
        }
        if (objects)
            FcObjectSetDestroy(objects);
        if (pattern)
            FcPatternDestroy(pattern);
    }

private:
    std::mutex Lock;
    FT_Library Library = nullptr;
    // Requests (name, bold, italic) to faces; several requests may share a face.
    std::map<std::tuple<std::string, bool, bool>, TFace*> Faces;
    // Owns the faces; Faces holds plain pointers into it. The unique_ptr keeps each TFace at its
    // address when the vector grows.
    std::vector<std::unique_ptr<TFace>> FaceStore;
    size_t GlyphBytes = 0;
    // Set before fontconfig is first called, so that the destructor calls FcFini only if it was
    // used.
    bool UsedFontconfig = false;

    static void FillBand(const TMonoImage& Image, int64_t X, int64_t Top, int64_t Width, int64_t Rows)
    {
        // Clipping to the image first leaves an empty range, and so no writes, for a band wholly
        // outside it.
        const int64_t x0 = std::max<int64_t>(X, 0), x1 = std::min<int64_t>(X + Width, Image.Width);
        const int64_t y0 = std::max<int64_t>(Top, 0), y1 = std::min<int64_t>(Top + Rows, Image.Height);
        for (int64_t y = y0; y < y1; ++y) {
            uint8_t* row = Image.Top + y * Image.Step;
            for (int64_t x = x0; x < x1; ++x)
                row[x >> 3] |= uint8_t(0x80u >> (x & 7));
        }
    }

    // The face file fontconfig chooses for the request; a failed load falls back to the
    // default sans face.
    FT_Face OpenMatch(const std::string& Name, bool Bold, bool Italic, bool& IsBold, bool& IsItalic)
    {
        UsedFontconfig = true;
        for (int attempt = 0; attempt < 2; ++attempt) {
            FcPattern* p = FcPatternCreate();
            if (!p)
                return nullptr;
            const std::string family = attempt == 0 ? Name : std::string("sans-serif");
            // An empty name adds no family, which leaves the choice to fontconfig's substitution
            // and defaults.
            if (!family.empty())
                FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
            FcPatternAddInteger(p, FC_WEIGHT, Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(p, FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            // FcFontMatch expects a pattern that has been through both substitutions, the
            // configuration's rules first and then the defaults for whatever is still unset.
            FcConfigSubstitute(nullptr, p, FcMatchPattern);
            FcDefaultSubstitute(p);
            FcResult result = FcResultNoMatch;
            FcPattern* m = FcFontMatch(nullptr, p, &result);
            FcPatternDestroy(p);
            if (!m)
                continue;
            FcChar8* file = nullptr;
            int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FT_Face face = nullptr;
            if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) {
                FcPatternGetInteger(m, FC_INDEX, 0, &index);
                FcPatternGetInteger(m, FC_WEIGHT, 0, &weight);
                FcPatternGetInteger(m, FC_SLANT, 0, &slant);
                // Fontconfig's synthetic rules report the requested weight and slant for a
                // face that lacks them and ask for emboldening or a shear instead.
                FcBool embolden = FcFalse;
                // Counting such a face as regular makes FindFace set SynthBold, so the engine does
                // the emboldening itself; the matrix check below does the same for the slant.
                if (FcPatternGetBool(m, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden)
                    weight = FC_WEIGHT_REGULAR;
                FcMatrix* matrix = nullptr;
                if (FcPatternGetMatrix(m, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix && matrix->xy != 0)
                    slant = FC_SLANT_ROMAN;
                // The file name is owned by the match m, so the face has to be opened before m is
                // destroyed.
                if (FT_New_Face(Library, reinterpret_cast<const char*>(file), index, &face) != 0)
                    face = nullptr;
                else if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
                    FT_Set_Charmap(face, face->charmaps[0]);
            }
            FcPatternDestroy(m);
            if (face) {
                // Demibold counts as bold, so a semibold face found for a bold request is not
                // emboldened again.
                IsBold = weight >= FC_WEIGHT_DEMIBOLD;
                IsItalic = slant != FC_SLANT_ROMAN;
                return face;
            }
        }
        return nullptr;
    }

    TFace* FindFace(const TFontRequest& Font)
    {
        if (!Library)
            return nullptr;
        const bool bold = HasStyle(Font.Style, TFontStyles::fsBold);
        const bool italic = HasStyle(Font.Style, TFontStyles::fsItalic);
        const auto key = std::make_tuple(Font.Name, bold, italic);
        if (auto it = Faces.find(key); it != Faces.end())
            return it->second;
        // Everything goes at once instead of the oldest face. This is possible here because Glyph
        // calls FindFace before it takes any pointer to a size or glyph.
        if (Faces.size() >= MaxFaces)
            DropAllFaces();
        bool isBold = false, isItalic = false;
        FT_Face face = OpenMatch(Font.Name, bold, italic, isBold, isItalic);
        // A failure is not remembered, so the next request for the same font asks fontconfig
        // again.
        if (!face)
            return nullptr;
        auto f = std::make_unique<TFace>();
        f->Face = face;
        // Synthesis is needed only for a style that was asked for and that the opened face lacks.
        f->SynthBold = bold && !isBold;
        f->SynthItalic = italic && !isItalic;
        TFace* raw = f.get();
        FaceStore.push_back(std::move(f));
        Faces[key] = raw;
        return raw;
    }

    void DropAllFaces()
    {
        Faces.clear();
        for (auto& f : FaceStore) {
            for (auto& s : f->Sizes)
                FT_Done_Size(s.Size);
            FT_Done_Face(f->Face);
        }
        FaceStore.clear();
        GlyphBytes = 0;
    }

    // Empties the glyph caches but keeps faces and sizes, so a TSizedFace pointer held by Glyph
    // remains valid.
    void DropGlyphs()
    {
        for (auto& f : FaceStore)
            for (auto& s : f->Sizes)
                s.Glyphs.clear();
        GlyphBytes = 0;
    }

    // The face at the requested height, made the face's active size.
    TSizedFace* FindSize(TFace& F, int Height)
    {
        for (auto it = F.Sizes.begin(); it != F.Sizes.end(); ++it) {
            if (it->Height != Height)
                continue;
            // Moving the list node keeps the list in order of use without changing the entry's
            // address or its cached glyphs.
            if (it != F.Sizes.begin())
                F.Sizes.splice(F.Sizes.begin(), F.Sizes, it);
            // FreeType loads glyphs at the face's active size, and another height may have been
            // active since the last call.
            FT_Activate_Size(F.Sizes.front().Size);
            return &F.Sizes.front();
        }
        if (F.Sizes.size() >= MaxSizesPerFace) {
            // The evicted size's glyph bytes must leave the total before its map is destroyed, or
            // the count would stay too high for good.
            for (auto& g : F.Sizes.back().Glyphs)
                GlyphBytes -= g.second.Bits.size();
            FT_Done_Size(F.Sizes.back().Size);
            F.Sizes.pop_back();
        }
        FT_Size size = nullptr;
        if (FT_New_Size(F.Face, &size) != 0)
            return nullptr;
        // SetCellSize scales whichever size is active, so the new one must be activated before
        // that call.
        FT_Activate_Size(size);
        TSizedFace s;
        s.Height = Height;
        s.Size = size;
        if (!SetCellSize(F, s)) {
            FT_Done_Size(size);
            return nullptr;
        }
        F.Sizes.push_front(std::move(s));
        return &F.Sizes.front();
    }

    // Scales the active size for the height rule and fills the cell metrics. The cell is
    // the Windows one: the OS/2 table's winAscent and winDescent, else the horizontal header.
    static bool SetCellSize(TFace& F, TSizedFace& S)
    {
        FT_Face face = F.Face;
        const int height = S.Height;
        if (!FT_IS_SCALABLE(face)) {
            if (face->num_fixed_sizes <= 0)
                return false;
            // A bitmap face: the strike nearest the wanted height.
            const int want = std::abs(height);
            int best = 0;
            for (int i = 1; i < face->num_fixed_sizes; ++i)
                if (std::abs(face->available_sizes[i].height - want) < std::abs(face->available_sizes[best].height - want))
                    best = i;
            if (FT_Select_Size(face, best) != 0)
                return false;
            // Metrics are in 1/64 pixel and round up so that the cell is not cut short: 833 (13.02
            // pixels) gives (833 + 63) >> 6 = 14.
            S.Ascent = int((face->size->metrics.ascender + 63) >> 6);
            S.Descent = int((-face->size->metrics.descender + 63) >> 6);
            S.UnderlineThickness = 1;
            S.UnderlineTop = S.Ascent + 1;
            S.StrikeThickness = 1;
            S.StrikeTop = S.Ascent - S.Ascent / 3;
            return S.Ascent + S.Descent > 0;
        }
        const int64_t upem = face->units_per_EM;
        if (upem <= 0)
            return false;
        int64_t asc = face->ascender, desc = -int64_t(face->descender);
        int64_t strikeSize = 0, strikePos = 0;
        // FreeType marks a missing OS/2 table with version 0xFFFF; the values from the horizontal
        // header then stay in force.
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
            if (os2->usWinAscent + os2->usWinDescent > 0) {
                asc = os2->usWinAscent;
                desc = os2->usWinDescent;
            }
            strikeSize = os2->yStrikeoutSize;
            strikePos = os2->yStrikeoutPosition;
        }
        // Without usable metrics the em is split 4 to 1, which also keeps asc + desc above zero
        // for the divisions below.
        if (asc + desc <= 0) {
            asc = upem * 4 / 5;
            desc = upem / 5;
        }
        int64_t ppem64;  // em size in 1/64 pixel
        // With 1000 units per em, asc 900 and desc 300, height -16 gives an em of 1024/64 = 16
        // pixels, Ascent 14 (from 14.4) and Descent 5 (from 4.8), a cell of 19 rows.
        if (height < 0) {
            ppem64 = int64_t(-int64_t(height)) * 64;
            S.Ascent = int(MulDivRound(asc, -int64_t(height), upem));
            S.Descent = int(MulDivRound(desc, -int64_t(height), upem));
        } else {
            // The whole cell must fit the height, so the em comes out smaller. With the same font,
            // height 16 gives 1024 * 1000 / 1200 = 853, about 13.3 pixels, with Ascent 12.
            ppem64 = MulDivRound(int64_t(height) * 64, upem, asc + desc);
            S.Ascent = int(MulDivRound(height, asc, asc + desc));
            // Taken as the remainder instead of being rounded separately, so the two always add up
            // to the requested height.
            S.Descent = height - S.Ascent;
        }
        // Keeps the em at one pixel or more. Ascent and Descent are already set and do not follow
        // this limit.
        ppem64 = std::clamp<int64_t>(ppem64, 64, int64_t(MaxEngineFontHeight) * 64 * 4);
        // At 72 dpi a point is a pixel, so the 26.6 size is passed on unchanged.
        if (FT_Set_Char_Size(face, 0, FT_F26Dot6(ppem64), 72, 72) != 0)
            return false;
        // Font units to pixels at this size.
        auto px = [&](int64_t units) { return MulDivRound(units, ppem64, upem * 64); };
        S.UnderlineThickness = int(std::max<int64_t>(1, px(face->underline_thickness)));
        // Font units count upward from the baseline and rows downward, hence the sign. FreeType
        // gives the centre of the line, so half the thickness is taken off to get its top.
        const int64_t underCentre = -px(face->underline_position);  // rows below the baseline
        int64_t top = S.Ascent + underCentre - S.UnderlineThickness / 2;
        S.UnderlineTop = int(std::clamp<int64_t>(top, S.Ascent, int64_t(S.Ascent) + S.Descent));
        S.StrikeThickness = int(std::max<int64_t>(1, strikeSize > 0 ? px(strikeSize) : S.UnderlineThickness));
        // A font without a strike-out position gets a line whose top is three tenths of the ascent
        // plus its own thickness above the baseline.
        const int64_t strikeTop = strikePos > 0 ? px(strikePos) : (int64_t(S.Ascent) * 3 / 10 + S.StrikeThickness);
        S.StrikeTop = int(std::clamp<int64_t>(S.Ascent - strikeTop, 0, int64_t(S.Ascent) + S.Descent));
        // One 24th of the em, rounded to whole pixels and at least one: an em of 16 pixels gives
        // 64 (one pixel), an em of 48 gives 128 (two).
        if (F.SynthBold)
            S.Embolden = std::max<FT_Pos>(64, ((ppem64 / 24) + 32) & ~FT_Pos(63));
        return S.Ascent + S.Descent > 0;
    }

    // The glyph of Code in the request's face and height, rendered and cached.
    const TGlyph* Glyph(const TFontRequest& Font, uint32_t Code, TSizedFace*& Sized)
    {
        int height = Font.Height == 0 ? DefaultFontHeight : Font.Height;
        // Checked before any face is opened; it also keeps later steps, such as taking the
        // absolute height, within int range.
        if (height < -MaxEngineFontHeight || height > MaxEngineFontHeight)
            return nullptr;
        TFace* f = FindFace(Font);
        if (!f)
            return nullptr;
        TSizedFace* s = FindSize(*f, height);
        if (!s)
            return nullptr;
        Sized = s;
        if (auto it = s->Glyphs.find(Code); it != s->Glyphs.end())
            return &it->second;
        TGlyph g;
        if (!Render(*f, *s, Code, g))
            return nullptr;
        // Must come before the new glyph is stored, since DropGlyphs clears this size's map as
        // well. The limit counts bitmap bytes only.
        if (GlyphBytes + g.Bits.size() > MaxGlyphBytes)
            DropGlyphs();
        GlyphBytes += g.Bits.size();
        // Growing the map does not move its elements, so the pointer lasts until the glyphs or
        // their size are dropped.
        return &s->Glyphs.emplace(Code, std::move(g)).first->second;
    }

    static bool Render(TFace& F, TSizedFace& S, uint32_t Code, TGlyph& G)
    {
        FT_Face face = F.Face;
        // A character the face does not map gives index 0, the face's missing-glyph shape, so it
        // is still measured and drawn.
        const FT_UInt index = FT_Get_Char_Index(face, Code);
        FT_Int32 flags = FT_LOAD_TARGET_MONO;
        // Embedded bitmaps are skipped so that scalable faces yield outlines, which the shear and
        // emboldening below require.
        if (FT_IS_SCALABLE(face))
            flags |= FT_LOAD_NO_BITMAP;
        if (FT_Load_Glyph(face, index, flags) != 0)
            return false;
        FT_GlyphSlot slot = face->glyph;
        FT_Pos advance = slot->advance.x;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (F.SynthItalic) {
                // In 16.16 fixed point, x gains 0x366A / 0x10000, about 0.21, of y: points above
                // the baseline lean right and those below it left. The advance is unchanged.
                FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
                FT_Outline_Transform(&slot->outline, &shear);
            }
            if (F.SynthBold && S.Embolden > 0) {
                FT_Outline_EmboldenXY(&slot->outline, S.Embolden, 0);
                // The outline grew wider by this much, so the pen has to move on by the same
                // amount.
                advance += S.Embolden;
            }
        }
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
            return false;
        const FT_Bitmap& bm = slot->bitmap;
        // Rounds 1/64 pixels to the nearest pixel: 600 (9.375) gives 632 >> 6 = 9.
        G.Advance = int((advance + 32) >> 6);
        G.Left = slot->bitmap_left;
        G.Top = slot->bitmap_top;
        G.Width = int(bm.width);
        G.Rows = int(bm.rows);
        G.Pitch = (G.Width + 7) / 8;
        G.Bits.assign(size_t(G.Pitch) * size_t(G.Rows), 0);
        const int pitch = bm.pitch;
        for (int r = 0; r < G.Rows; ++r) {
            // A negative pitch means the buffer starts with the bottom row, so rows are read from
            // its end to store the top one first.
            const uint8_t* src = pitch >= 0 ? bm.buffer + size_t(r) * size_t(pitch)
                                            : bm.buffer + size_t(G.Rows - 1 - r) * size_t(-pitch);
            uint8_t* dst = G.Bits.data() + size_t(r) * size_t(G.Pitch);
            switch (bm.pixel_mode) {
            case FT_PIXEL_MODE_MONO:
                std::copy_n(src, G.Pitch, dst);
                if (G.Width & 7)
                    dst[G.Pitch - 1] &= uint8_t(0xFF00u >> (G.Width & 7));
                break;
            case FT_PIXEL_MODE_GRAY:
                for (int c = 0; c < G.Width; ++c)
                    if (src[c] >= 128)
                        dst[c >> 3] |= uint8_t(0x80u >> (c & 7));
                break;
            case FT_PIXEL_MODE_BGRA:
                for (int c = 0; c < G.Width; ++c)
                    if (src[size_t(c) * 4 + 3] >= 128)
                        dst[c >> 3] |= uint8_t(0x80u >> (c & 7));
                break;
            default:
                break;
            }
        }
        return true;
    }
};

TFontEngine* CurrentEngine = nullptr;
// Guards only the CurrentEngine pointer, not the work done by the engine it points to.
std::mutex CurrentLock;

}  // namespace

TFontEngine& PlatformFontEngine()
{
    // Built on the first call, so a program that uses only its own engine never starts FreeType
    // here.
    static TFreeTypeEngine Engine;
    return Engine;
}

TFontEngine& FontEngine()
{
    {
        std::lock_guard<std::mutex> guard(CurrentLock);
        // The reference outlives the lock, so a replaced engine must stay alive until its callers
        // have finished with it.
        if (CurrentEngine)
            return *CurrentEngine;
    }
    return PlatformFontEngine();
}

TFontEngine* SetFontEngine(TFontEngine* Engine)
{
    std::lock_guard<std::mutex> guard(CurrentLock);
    TFontEngine* previous = CurrentEngine;
    // The engine is not owned; whoever installs it also has to free it.
    CurrentEngine = Engine;
    return previous;
}

}  // namespace kv
