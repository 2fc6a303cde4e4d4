// TGLDPNG: the PNG graphic. Holds an image bitmap and an 8-bit alpha bitmap of 255 minus
// alpha (each either its own or one supplied by the caller), the settings of the writer
// and what a load found (alpha, colours, comment, gamma, bit depth).
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "formats/gldpngstream.h"
#include "platform/classes.h"
#include "raster/dib.h"

namespace kv {

class TGLDPNG : public TGraphic {
public:
    TGLDPNG();
    ~TGLDPNG() override;
    TGLDPNG(const TGLDPNG&) = delete;
    TGLDPNG& operator=(const TGLDPNG&) = delete;

    // TPersistent / TGraphic
    void Assign(const TPersistent* Source) override;
    bool GetEmpty() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    HPALETTE GetPalette() override;
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    void SetPalette(HPALETTE Value) override;
    void SetTransparent(bool Value) override;
    void ReadData(TStream& Stream) override;         // always into the internal bitmaps
    void WriteData(TStream& Stream) const override;  // nothing for an empty image
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) const override;
    void LoadFromClipboardFormat(uint16_t Format, HGLOBAL Data, HPALETTE Palette) override;
    void SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette) const override;

    // The bitmaps in use: the caller's when set, else the graphic's own. Setting the
    // alpha bitmap to null or to the image bitmap clears it.
    TDIB* GetImageBitmap() const;
    void SetImageBitmap(TDIB* Value) { externalImage_ = Value; }
    TDIB* GetAlphaBitmap() const;
    void SetAlphaBitmap(TDIB* Value);

    TPNGColor GetTransparentColor() const { return transparentColor_; }
    // -1 switches the image bitmap's transparency off, any other value on (when not empty).
    void SetTransparentColor(TPNGColor Value);

    int IdatSize = 32768;        // checked by a save: 256 to 100000
    int CompressionLevel = -1;   // outside 0..9: zlib's default
    int FilterMode = 1;          // 0 adaptive, 1 None, 2 Sub, 3 Up, 4 Average, 5 Paeth
    bool Interlaced = false;
    bool Grayscale = false;
    bool HasAlpha = false;
    int BitDepth = 0;
    TPNGColor BackgroundColor = -1;
    std::string Comment;
    double Gamma = 0.45455;
    uint32_t SignificantBits = 0;
    TPNGPhysicalSize PhysicalSize;
    bool SkipMacBinary = true;
    bool StampTime = true;
    TPNGTimeStamp TimeStamp;     // the creation time unless set
    TPNGChromaticities Chromaticities{};
    TPNGGifBlock GifBlock{};
    bool HighColorFromSBit = false;
    // RGB files with an alpha channel load as 32-bit images with the alpha in the fourth byte
    // and no alpha bitmap (HasAlpha is still set): one image a pixel in memory, not two.
    bool AlphaInImage = false;
    TPNGPaletteAlpha PaletteAlpha{};
    // Set by a load of a file that ends early: the rows read are kept, the others stay as
    // prepared, and OnWarning (when set) is told "PNG LoadStream: Data ended early".
    bool DataEndedEarly = false;
    std::function<void(const std::string& Text)> OnWarning;
    // The clock of the time stamps (seconds since 1970); tests replace it.
    std::function<std::time_t()> Clock = [] { return std::time(nullptr); };

    // A time stamp (UTC) of a clock value.
    static TPNGTimeStamp TimeStampOf(std::time_t T);

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    void LoadInto(TStream& Stream, TDIB& Image, TDIB& Alpha);
    void SaveFrom(TStream& Stream, const TDIB& Image, const TDIB* Alpha) const;

    std::unique_ptr<TDIB> image_, alpha_;
    TDIB* externalImage_ = nullptr;
    TDIB* externalAlpha_ = nullptr;
    TPNGColor transparentColor_ = -1;
};

}  // namespace kv
