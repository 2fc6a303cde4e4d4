// Drawing a 1,000-character paragraph at a character height of 24 pixels into a 24-bit
// surface, plain and antialiased, beside FreeType rendering the same characters into a plain
// buffer: monochrome at 24 and at 72 pixels (the size antialiased text is rendered at) and
// with FreeType's own grey levels at 24. The FreeType runs load and render every glyph each
// time; the surface runs go through the engine's glyph cache, warm, or cold: each run names
// the face in another letter case, which the engine caches apart (fontconfig finds the same
// file), so every run opens the face and renders every glyph afresh. The cold runs do the
// work the FreeType runs do: they are the fair pairs.
#include <benchmark/benchmark.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

#include "raster/dibfont.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"

using namespace kv;

namespace {

constexpr int TextHeight = 24;
constexpr int CharsPerLine = 62;

// 1,000 characters of running text in lines of at most 62, line breaks not counted.
const std::string& Paragraph()
{
    static const std::string text = [] {
        const char* words[] = {"pixel", "art", "with", "exact", "colours", "layers", "frames", "and", "a",
                               "palette", "of", "256", "entries;", "every", "stroke", "is", "undone", "in",
                               "one", "step.", "Korvelle", "draws", "icons,", "cursors", "animations"};
        std::string out, line;
        size_t count = 0, w = 0;
        while (count < 1000) {
            std::string word = words[w++ % (sizeof(words) / sizeof(words[0]))];
            if (!line.empty())
                word = " " + word;
            if (count + word.size() > 1000)
                word = word.substr(0, 1000 - count);
            if (line.size() + word.size() > CharsPerLine) {
                out += line + "\n";
                line.clear();
                if (word[0] == ' ')
                    word.erase(0, 1);
            }
            line += word;
            count += word.size();
        }
        return out + line;
    }();
    return text;
}

std::vector<uint32_t> ParagraphCodes()
{
    std::vector<uint32_t> codes;
    for (char c : Paragraph())
        if (c != '\n')
            codes.push_back(static_cast<unsigned char>(c));
    return codes;
}

// "DejaVu Sans" in the letter case of the bits of Variant.
std::string FaceVariant(unsigned Variant)
{
    std::string name = "dejavu sans";
    unsigned bit = 0;
    for (char& c : name)
        if (c != ' ' && ((Variant >> bit++) & 1))
            c = char(c - 'a' + 'A');
    return name;
}

void DrawParagraph(benchmark::State& State, bool Antialias, bool Cold = false)
{
    TDIBSurface s;
    s.SetAllowSwap(false);
    s.SetSize(1000, 700, 24);
    TDIBFont f;
    f.Name = "DejaVu Sans";
    f.Height = -TextHeight;
    f.Color = 0x203040;
    f.BorderColor = -1;
    f.Antialias = Antialias;
    const std::vector<std::string>& trueType = TrueTypeFontNames();
    TRect r;
    unsigned variant = 0;
    for (auto _ : State) {
        if (Cold)
            f.Name = FaceVariant(variant++ % 64);  // more names than the engine keeps faces
        s.DrawText(4, 4, f, Paragraph(), 0, nullptr, 255, false, trueType, 0, 0, r);
        benchmark::DoNotOptimize(s.GetBitsReadOnly());
        benchmark::ClobberMemory();
    }
    if (r.Bottom > s.Height || r.Right > s.Width)
        State.SkipWithError("paragraph does not fit the surface");
    State.SetItemsProcessed(int64_t(State.iterations()) * 1000);
}

void BM_TextDrawPlain(benchmark::State& State) { DrawParagraph(State, false); }
void BM_TextDrawAntialiased(benchmark::State& State) { DrawParagraph(State, true); }
void BM_TextDrawPlainCold(benchmark::State& State) { DrawParagraph(State, false, true); }
void BM_TextDrawAntialiasedCold(benchmark::State& State) { DrawParagraph(State, true, true); }

// FreeType alone: each glyph loaded, rendered and its rows copied into a plain 8-bit buffer.
void FreeTypeParagraph(benchmark::State& State, int Pixels, bool Mono)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::string file;
    if (FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"))) {
        FcConfigSubstitute(nullptr, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        FcResult res;
        if (FcPattern* m = FcFontMatch(nullptr, p, &res)) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(m, FC_FILE, 0, &name) == FcResultMatch)
                file = reinterpret_cast<const char*>(name);
            FcPatternDestroy(m);
        }
        FcPatternDestroy(p);
    }
    if (file.empty() || FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, file.c_str(), 0, &face) != 0) {
        State.SkipWithError("no DejaVu Sans face");
        if (lib)
            FT_Done_FreeType(lib);
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(Pixels));
    const std::vector<uint32_t> codes = ParagraphCodes();
    std::vector<uint8_t> buffer(size_t(Pixels) * 2 * size_t(Pixels) * 2);
    const FT_Int32 load = (Mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL) | FT_LOAD_NO_BITMAP;
    const FT_Render_Mode mode = Mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
    for (auto _ : State) {
        for (uint32_t c : codes) {
            if (FT_Load_Char(face, c, load) != 0 || FT_Render_Glyph(face->glyph, mode) != 0)
                continue;
            const FT_Bitmap& bm = face->glyph->bitmap;
            const size_t rowBytes = std::min<size_t>(size_t(bm.pitch < 0 ? -bm.pitch : bm.pitch), size_t(Pixels) * 2);
            for (unsigned y = 0; y < bm.rows && y < unsigned(Pixels) * 2; ++y)
                std::memcpy(buffer.data() + y * size_t(Pixels) * 2, bm.buffer + y * size_t(bm.pitch < 0 ? -bm.pitch : bm.pitch),
                            rowBytes);
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(codes.size()));
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

void BM_TextFreeTypeMono24(benchmark::State& State) { FreeTypeParagraph(State, TextHeight, true); }
void BM_TextFreeTypeMono72(benchmark::State& State) { FreeTypeParagraph(State, 3 * TextHeight, true); }
void BM_TextFreeTypeGrey24(benchmark::State& State) { FreeTypeParagraph(State, TextHeight, false); }

}  // namespace

BENCHMARK(BM_TextDrawPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextDrawAntialiased)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextDrawPlainCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextDrawAntialiasedCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextFreeTypeMono24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextFreeTypeMono72)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextFreeTypeGrey24)->Unit(benchmark::kMicrosecond);
