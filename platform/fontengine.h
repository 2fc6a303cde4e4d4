// The font engine: measures characters of a named face and draws them into 1-bit images.
// The platform's engine is FreeType with fontconfig; tests may put another in its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// A font's style set in one byte: bold bit 0, italic bit 1, underline bit 2, strike-out bit 3.
enum class TFontStyles : uint8_t {
    None = 0,
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8,
};

constexpr TFontStyles operator|(TFontStyles A, TFontStyles B) { return TFontStyles(uint8_t(A) | uint8_t(B)); }
constexpr TFontStyles operator&(TFontStyles A, TFontStyles B) { return TFontStyles(uint8_t(A) & uint8_t(B)); }
constexpr bool HasStyle(TFontStyles Set, TFontStyles Style) { return (uint8_t(Set) & uint8_t(Style)) != 0; }

// The height a request of height 0 stands for: a cell of 16 pixels.
constexpr int DefaultFontHeight = 16;
// Requests beyond this many pixels of height are refused by the platform's engine.
constexpr int MaxEngineFontHeight = 4096;

// What a character is drawn with. Height follows the platform font rule: negative is the
// character (em) height in pixels, positive the cell height (ascent + descent), 0 the
// default height.
struct TFontRequest {
    std::string Name;
    int Height = 0;
    TFontStyles Style = TFontStyles::None;
};

// One character of a font in pixels.
struct TCharMetrics {
    int Advance = 0;             // pen advance (synthesized bold included)
    int Ascent = 0;              // cell above the baseline
    int Descent = 0;             // cell below the baseline
    int UnderlineThickness = 0;  // at least 1
};

// A 1-bit image to draw into: row y starts at Top + y * Step (Step may be negative), the
// leftmost pixel in the most significant bit of a byte.
struct TMonoImage {
    uint8_t* Top = nullptr;
    int64_t Step = 0;
    int Width = 0;
    int Height = 0;
};

class TFontEngine {
public:
    virtual ~TFontEngine() = default;
    // False when no face can give the character.
    virtual bool GetCharMetrics(const TFontRequest& Font, uint32_t Code, TCharMetrics& Metrics) = 0;
    // Sets the pixels of the character (underline and strike-out included) with the
    // top-left corner of its cell at X, Y; pixels outside Image are dropped.
    virtual void DrawChar(const TFontRequest& Font, uint32_t Code, const TMonoImage& Image, int X, int Y) = 0;
    // The family names of the scalable faces, in the engine's order; names may repeat.
    virtual void GetFamilyNames(std::vector<std::string>& Names) = 0;
};

// The engine in use: the platform's unless SetFontEngine gave another.
TFontEngine& FontEngine();
// Puts Engine in use (null: the platform's again); returns the one set before (null for
// the platform's).
TFontEngine* SetFontEngine(TFontEngine* Engine);
// FreeType with fontconfig. A face name fontconfig does not know gives its default sans
// face, so text always draws while any font is installed.
TFontEngine& PlatformFontEngine();

}  // namespace kv
