// TDIBSurface: the image class of the whole system (layers, tiles, pens, clipboard
// images, previews, temporaries). A TDIB with a colour depth of 1, 4, 8, 15, 16, 24 or
// 32, a clip rectangle and an optional 8-bit alpha plane.
//
// Pixel values are raw values of the surface's depth: a palette index (1, 4, 8), a
// packed 5-5-5 or 5-6-5 word (15, 16), 0x00RRGGBB (24) or the whole stored double word
// (32, fourth byte in bits 24-31).
//
// The class is large; its operations are grouped below by area, each group implemented
// in its own dibsfc_*.cpp file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "raster/dib.h"

namespace kv {

// A pixel value that may be "none": NoPixelValue matches no pixel at any depth,
// 0xFFFFFFFF at 32 bits included.
using TPixelKey = int64_t;
constexpr TPixelKey NoPixelValue = -1;

class TDIBSurface : public TDIB {
public:
    TDIBSurface();
    ~TDIBSurface() override;

    // ---- Life, size, pixel values and colours, copying, alpha plane ---------------
    void Clear() override;
    // Depth 15: 5-5-5 with bit count 16; 16: 5-6-5; any other: 8-8-8.
    void SetSize(int AWidth, int AHeight, int Depth) override;
    int GetColorDepth() const;

    void PixelToRGB(uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B, bool FillLowBits = false) const;
    uint32_t RGBToPixel(uint8_t R, uint8_t G, uint8_t B) const;
    uint32_t ColorToPixel(TColor Color) const;
    void GetPixelChannels(uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B) const;
    void GetPixelChannelsInt(uint32_t Pixel, int& R, int& G, int& B) const;
    uint32_t PixelFromChannels(int R, int G, int B) const;

    void AssignDIB(const TDIB& Bitmap);
    void AssignSurface(const TDIBSurface& Source);
    void AssignFromDIB(const TDIB& Bitmap, int Mode);

    void CreateAlphaPlane();
    void FreeAlphaPlane();
    void LoadAlphaPlane(const TDIB& Bitmap);
    void LoadAlphaPlaneRect(const TDIB& Bitmap, const TRect& R);
    void CopyAlphaPlaneTo(TDIB& Bitmap) const;
    void ClearAlphaPlane();
    void FillAlphaPlane();
    void FillAlphaRect(const TRect& R, uint8_t Value);
    void Invert8Bit();
    void Invert1Bit();
    void SetOpaqueAlphaByte();
    // Without an alpha plane every fourth byte becomes 255.
    void MergeAlphaTo32();
    // LoadAlphaPlane, AssignWithAlpha32 and AlphaFromDIB32 raise EInvalidGraphicOperation
    // for an alpha source of another depth (8 bits, 32 for AlphaFromDIB32) or size.
    void AssignWithAlpha32(const TDIB& ColorSource, const TDIB& AlphaSource);
    void AlphaFromDIB32(const TDIB& Bitmap);
    void AlphaFromTransparent(TPixelKey Value);

    TDIBSurface* GetAlphaPlane() const { return AlphaPlane.get(); }
    bool HasAlphaPlane() const { return AlphaPlane != nullptr; }

    // ---- Colour statistics ---------------------------------------------------------
    // Pixels are read top row first, left to right; lists are in order of first
    // appearance (1 bit: index 1 first when the first byte of a row of 8 or more pixels
    // has a set bit). Only the used colours of 16-, 24- and 32-bit images unshare the store.
    // Distinct stored values: 16 bits the whole word, 32 bits the colour bytes only.
    int CountColors();
    // Used colours as blue | green << 8 | red << 16 | fourth byte << 24: palette images
    // give their colour-table entries as stored, the others a fourth byte of 0. At 16 bits
    // every distinct word is listed, turned into its colour by PixelToRGB. Above 8 bits a
    // shared store is made unique first.
    int GetUsedColors(std::vector<uint32_t>& List);
    // Used palette indexes; above 8 bits 0 with List left as it was.
    int GetUsedIndices(std::vector<uint32_t>& List);
    // The lowest palette index no pixel uses; -1 when all are used or above 8 bits.
    int FindUnusedIndex();

    // ---- Copy engine ---------------------------------------------------------------
    // X, Y is the destination of the source rectangle's top-left pixel. Every routine
    // clips against the source, the destination and ClipRect (taken inside the image);
    // Opacity is 0..255, where 0 draws nothing.

    // Clips a copy against ClipRect; false when nothing is left.
    bool ClipCopy(int& X, int& Y, TRect& SourceRect) const;
    // Plain copy; a source of another stored format is converted as by DrawConverted.
    void DrawDIBRect(int X, int Y, const TDIB& Source, const TRect& SourceRect);
    void DrawDIB(int X, int Y, const TDIB& Source);
    // Copy skipping source pixels equal to Key (24 bits: its low three bytes).
    void DrawTransparent(int X, int Y, const TDIB& Source, const TRect& SourceRect, TPixelKey Key);
    // Copy with opacity, skipping Key: ordered dither up to 8 bits, a blend above.
    void DrawOpacity(int X, int Y, const TDIBSurface& Source, const TRect& SourceRect, TPixelKey Key, int Opacity);
    // Copy weighted by the source's alpha plane (DrawOpacity without one).
    void DrawAlpha(int X, int Y, const TDIBSurface& Source, const TRect& SourceRect, int Opacity);
    // Copy of the whole source from any depth, converting colours; Key compares raw
    // source values. Clipped to the image, not ClipRect, except for a palette source of
    // this depth with this colour table (a plain or keyed copy). 15- and 16-bit channels
    // are unpacked without low-bit filling (31 gives 248), except in a keyed copy into
    // direct colours, which fills them (31 gives 255).
    void DrawConverted(int X, int Y, const TDIB& Source, TPixelKey Key);
    // Becomes a copy of R of Source (parts of R outside Source are 0), with its alpha
    // plane when WithAlpha and Source has one; otherwise without alpha plane.
    void AssignRect(const TDIBSurface& Source, const TRect& R, bool WithAlpha);
    // Keeps only R of this surface.
    void Crop(const TRect& R);

    // ---- Masked drawing, alpha-plane painting, fills and tiles ---------------------
    // Masks are 1-bit surfaces (bit set = inside) placed by a mask offset: the mask pixel
    // of source pixel (u, v) is (MaskX + u - SourceRect.Left, MaskY + v - SourceRect.Top).
    // A done mask is a 1-bit surface in destination coordinates: pixels whose bit is set
    // were already painted by the current stroke and are skipped, painted ones get it set.
    // Everything clips against ClipRect (the rectangle fills excepted), the image, the
    // source and every mask.

    // A device that receives tile pieces: the piece SourceRect of the tile goes to X, Y
    // with the raster operation RasterOp.
    using TTileBlitProc = std::function<void(int X, int Y, const TRect& SourceRect, uint32_t RasterOp)>;
    static constexpr uint32_t SRCCOPY = 0x00CC0020;

    void DrawMasked(int X, int Y, const TDIB& Source, const TDIBSurface& Mask);
    // Copies the source pixels whose mask bit is set.
    void DrawMaskedRect(int X, int Y, const TDIB& Source, const TRect& SourceRect, const TDIBSurface& Mask,
                        int MaskX, int MaskY);
    // Paints colour and alpha through a mask with coverage, once per stroke. A SourceAlpha
    // (or a TileAlpha below) with pixels of another depth than 8 raises
    // EInvalidGraphicOperation.
    void DrawMaskedAlpha(int X, int Y, const TDIB& Source, const TDIBSurface* SourceAlpha, const TRect& SourceRect,
                         const TDIBSurface& Mask, TDIBSurface& DoneMask, int MaskX, int MaskY, int Opacity,
                         bool KeepAlpha);
    // Alpha-plane painting over (X, Y, Width, Height); a null Mask means every pixel.
    void EraseAlphaMasked(int X, int Y, int Width, int Height, const TDIBSurface* Mask, TDIBSurface& DoneMask,
                          int MaskX, int MaskY, int Amount);
    void SetAlphaMasked(int X, int Y, int Width, int Height, const TDIBSurface* Mask, int MaskX, int MaskY, int Value);
    void AddAlphaMasked(int X, int Y, int Width, int Height, const TDIBSurface* Mask, int MaskX, int MaskY, int Amount);
    // One pixel with coverage into colour and alpha plane. These three painters do not clip
    // against ClipRect; a position outside the image changes nothing.
    void PaintPixelCoverage(int X, int Y, uint32_t Value, int Coverage);
    void EraseAlphaPixel(int X, int Y, int Amount);
    void SetAlphaPixel(int X, int Y, int Value);
    // Rectangle fills, clipped to the image (not to ClipRect); the opacity fill fills
    // plainly up to 8 bits and blends above.
    void FillRect(const TRect& R, uint32_t Value);
    void FillRectOpacity(const TRect& R, uint32_t Value, int Opacity);
    void GetBoundsRect(TRect& R) const;
    // Repeats Tile over R with tile pixel (PhaseX, PhaseY) at R's top-left corner; a tile
    // of another stored format is converted first.
    void FillTiled(const TRect& R, const TDIB& Tile, int PhaseX, int PhaseY);
    // Repeats this surface over a device: Blit gets each non-empty piece with RasterOp.
    void TileToDC(const TTileBlitProc& Blit, int LimitX, int LimitY, const TRect& R, uint32_t RasterOp, int PhaseX,
                  int PhaseY) const;
    // The tile pattern (from phase 0, 0) through a mask placed at X, Y.
    void DrawTileMasked(int X, int Y, const TDIBSurface& Mask, const TDIB& Tile);
    void DrawTileMaskedAlpha(int X, int Y, const TDIBSurface& Mask, const TDIB& Tile, const TDIB* TileAlpha,
                             TDIBSurface& DoneMask, int Opacity, bool KeepAlpha);
    // Inside the mask placed at X, Y (the whole image for a null Mask) every pixel equal to
    // OldValue becomes NewValue; 1-bit surfaces are left unchanged.
    void ReplaceColor(int X, int Y, const TDIBSurface* Mask, uint32_t OldValue, uint32_t NewValue);
    // Blends SourceRect of this 24-bit surface into the 24-bit Dest at X, Y where Mask
    // (in this surface's coordinates) is set, per byte (Opacity * s + (255 - Opacity) * d)
    // shr 8; Opacity 255 and above copies the source bytes, 0 and below draws nothing.
    void DrawMaskedOpacity24(int X, int Y, TDIBSurface& Dest, const TDIBSurface& Mask, const TRect& SourceRect,
                             int Opacity) const;

    // ---- Masks, content bounds and palette index operations ------------------------
    // On a 1-bit mask: ORs into Target (this mask when null) the squares of side 2N + 1
    // around every set pixel of this mask, over the area the two share; clipped to Target.
    void GrowMask(int N, TDIBSurface* Target = nullptr);
    // On a 1-bit mask: clears in Target (this mask when null), over the area the two
    // share, every pixel within N of an unset pixel of this mask or of the outside of
    // that area, measured with a (2N + 1) square without its four corners.
    void ShrinkMask(int N, TDIBSurface* Target = nullptr);
    // Bounding rectangle of the pixels that differ from Value: within Area clipped to the
    // image; the whole image for NoPixelValue or an Area off the image; (0, 0, 0, 0) when
    // every pixel equals Value.
    void GetContentRectIn(TPixelKey Value, const TRect& Area, TRect& Result);
    void GetContentRect(TPixelKey Value, TRect& Result);
    // Bounding rectangle of the alpha bytes that differ from Value; (0, 0, 0, 0) without
    // an alpha plane, for an Area off the image or when every byte equals Value.
    void GetAlphaContentRectIn(int Value, const TRect& Area, TRect& Result);
    void GetAlphaContentRect(int Value, TRect& Result);
    // Bounding rectangle of the bytes in which the alpha planes of this surface and Other
    // differ, over this plane's size (Other's bytes outside its plane read 0);
    // (0, 0, 0, 0) when they agree or either plane is missing.
    void GetAlphaDifferenceRect(TDIBSurface& Other, TRect& Result);

    // ---- Colour models and similar-colour masks ------------------------------------
    // Makes this surface a 1-bit mask (entry 0 black, entry 1 white) of Source's size,
    // bit 1 where the source pixel is similar to RefPixel and RefAlpha by ColorSimilar
    // (raster/hslutils.h). Alpha bytes come from Source's alpha plane; without one,
    // UseAlpha has no effect. Source may be this surface.
    void SelectSimilar(const TDIBSurface& Source, bool UseAlpha, double AlphaTolerance, double ColorTolerance,
                       int RefAlpha, uint32_t RefPixel);

    // ---- Scaled and rotated drawing, layer compositing -----------------------------
    // Scaled copies map destination pixel k of a row, counted from the unclipped DestRect's
    // left, to source column SourceRect.Left + k * source width div destination width in
    // 64 bits (rows likewise): the exact form of the 16.16 step, so integer upscales repeat
    // whole pixels and clipping never shifts the pattern; a flip mirrors the source side
    // (SourceRect.Right - 1 - ..., SourceRect.Bottom - 1 - ...). Pixels
    // whose source falls outside the source image are left alone; an empty or inverted
    // rectangle draws nothing. A source of another stored format is converted first.
    // Opacity 0 draws nothing; 255 and above, or a negative value, copies.

    // Clips a scaled copy against Clip (empty: the image of Width x Height); false when
    // nothing is left. The source rectangle follows what was cut off.
    static bool ClipStretchRect(const TRect& Clip, int Width, int Height, TRect& DestRect, TRect& SourceRect);
    bool ClipStretch(TRect& DestRect, TRect& SourceRect) const;
    // Scaled copy with opacity and mirroring: only 24 bits blend, per byte
    // (Opacity * s + (255 - Opacity) * d) shr 8; at palette depths, 16 and 32 bits the
    // opacity is ignored and whole pixels are copied.
    void StretchDraw(const TRect& DestRect, const TDIB& Source, const TRect& SourceRect, bool FlipHorizontal,
                     bool FlipVertical, int Opacity);
    // Scaled copy skipping Key, limited by a mask (null: none) whose pixel of source pixel
    // (u, v) is (MaskX + u - SourceRect.Left, MaskY + v - SourceRect.Top).
    void StretchDrawMasked(const TRect& DestRect, const TDIB& Source, const TRect& SourceRect, const TDIBSurface* Mask,
                           int MaskX, int MaskY, TPixelKey Key);
    // Scaled copy through the source's alpha plane (StretchDraw without one), with the
    // rules of DrawAlpha at every depth but 24 bits, which blends by the scaled rule.
    void StretchDrawAlpha(const TRect& DestRect, const TDIBSurface& Source, const TRect& SourceRect,
                          bool FlipHorizontal, bool FlipVertical, int Opacity);
    // Nearest-pixel stretch of SourceRect of this surface into DestRect of any bitmap,
    // converting colours to Dest's format; Dest's own ClipRect applies when it is a surface.
    void StretchToDIB(TDIB& Dest, const TRect& DestRect, const TRect& SourceRect) const;
    // Source turned clockwise by Angle degrees about its centre and scaled to ScaledWidth x
    // ScaledHeight, centred in DestRect; every destination pixel maps back into the source
    // at twice its resolution, averaging 2 x 2 cells when Smooth (off at exact right
    // angles). Mask (null: none) is indexed at source pixels. Clipped to the image.
    // Opacity below 255 blends as DrawOpacity; a scaled size of 0 draws nothing; an angle
    // that is not finite raises EInvalidArgument.
    void DrawRotated(const TRect& DestRect, int ScaledWidth, int ScaledHeight, const TDIB& Source,
                     const TDIBSurface* Mask, TPixelKey Key, double Angle, int Opacity, bool Smooth);
    // Composite with alpha planes on both sides (a source without one is opaque), in single
    // precision; the destination's plane takes the result when MergeAlpha. Mask (null: none)
    // is indexed at source coordinates. 32-bit destinations blend their colour bytes as at
    // 24 bits and keep their fourth byte.
    void DrawLayer(int X, int Y, const TDIBSurface& Source, const TRect& SourceRect, const TDIBSurface* Mask,
                   bool MergeAlpha);
    // DrawRotated for a source with an alpha plane, compositing as DrawLayer. Smooth cells
    // outside the source take their colour from Background (null: this surface) at the
    // destination position and alpha 0.
    void DrawRotatedAlpha(const TRect& DestRect, int ScaledWidth, int ScaledHeight, const TDIBSurface& Source,
                          const TDIBSurface* Mask, double Angle, bool Smooth, const TDIBSurface* Background,
                          bool MergeAlpha);

    // ---- Geometric operations and resampling ---------------------------------------
    // Each works in place on this surface; none touches the alpha plane unless it says so.
    // Sizes of 0 or less, or beyond the pixel-store limits, raise EInvalidArgument (or
    // EOutOfMemory) and leave the surface as it was.

    // Mirror every row / exchange rows top for bottom.
    void FlipHorizontal();
    void FlipVertical();
    // ResizeEx with RestoreDepth true and IsAlphaPlane false.
    void Resize(int NewWidth, int NewHeight, bool SpreadColours, bool Smooth, TPixelKey Key);
    // Resamples to the new size, the alpha plane along (always without spreading). Smooth
    // off repeats or drops whole pixels (the 16.16 mapping of the scaled copies); Smooth on
    // area-averages reductions and interpolates enlargements bilinearly on 24-bit colours,
    // keeping Key (a raw pixel value: a palette index means its colour) out of the mixing
    // and, with SpreadColours, first spreading the colours of visible pixels into the
    // invisible ones. RestoreDepth brings the result back to the former depth (palette
    // images to their nearest palette entries; 32 bits with the fourth bytes resampled
    // alike). The work is done on copies: on failure the surface is unchanged.
    void ResizeEx(int NewWidth, int NewHeight, bool SpreadColours, bool Smooth, TPixelKey Key, bool RestoreDepth,
                  bool IsAlphaPlane);
    // New 24-bit images of this surface's colours; Key is a 24-bit colour, negative: none.
    // The area average returns null when anything fails inside; the bilinear one raises.
    std::unique_ptr<TDIB> ResampleAreaAverage(int NewWidth, int NewHeight, TPixelKey Key) const;
    std::unique_ptr<TDIB> ResampleBilinear(int NewWidth, int NewHeight, TPixelKey Key) const;
    // ResampleBilinear into Dest, a 24-bit image of 8-8-8 channels at the new size (anything
    // else raises EInvalidArgument).
    void ResampleBilinearInto(TDIB& Dest, TPixelKey Key) const;
    // The same NewWidth x NewHeight pixels written with their top-left at (X, Y) of Dest, a
    // 24-bit image of 8-8-8 channels or a 32-bit image (its pixels' bytes blue, green, red and
    // Fourth) that holds the whole rectangle (anything else raises EInvalidArgument); the rest
    // of Dest is left as it was.
    void ResampleBilinearAt(TDIB& Dest, int X, int Y, int NewWidth, int NewHeight, TPixelKey Key,
                            uint8_t Fourth = 0) const;
    // The same NewWidth x NewHeight pixels in bands of BandLines lines (the last one may be
    // lower): Take gets each band, a 24-bit image of 8-8-8 channels NewWidth wide, and the
    // resampled line its first row holds. A BandLines below 1 raises EInvalidArgument.
    void ResampleBilinearBands(int NewWidth, int NewHeight, TPixelKey Key, int BandLines,
                               const std::function<void(const TDIB& Band, int FirstLine)>& Take) const;
    // True when any pixel byte is 0 (meant for 8-bit alpha planes).
    bool HasZeroByte() const;
    // On a 24-bit surface: every pixel whose Mask bit (same size, 1 bit) is clear takes the
    // colour of the nearest set pixel within Radius (chessboard distance; among equally
    // near ones the topmost, then the leftmost), or 0 when none is that near.
    void SpreadColours(const TDIBSurface& Mask, int Radius);
    // New canvas with the old pixels placed at Anchor (0..8, row by row from top-left), the
    // new area FillValue; a new alpha-plane area is 0.
    void ResizeCanvas(int NewWidth, int NewHeight, int Anchor, uint32_t FillValue);
    // Moves pixel (x, y) to ((x + DX) mod Width, (y + DY) mod Height).
    void ScrollWrap(int DX, int DY);
    // Skews with wrap-around: row y (or column x when Vertical) moves right (down) by
    // Trunc(o), o starting at 0 and growing by Step per row (column), kept in 0 <= o < Width
    // (Height). A Step that is not finite raises EInvalidArgument.
    void Slope(bool Vertical, double Step);

    // ---- Text rendering ------------------------------------------------------------
    // Font is a kv::TDIBFont (raster/dibfont.h). Text is UTF-8; lines end at CR LF, LF or
    // CR. TrueTypeFonts lists the face names measured as TrueType faces (cell height plus
    // underline thickness). Background is the surface antialiased edges mix with (null, or
    // one of another stored format or colour table: this surface). Rect receives the union
    // of the glyph boxes, empty when none was laid out. A border or a font height beyond
    // 256 pixels raises EInvalidArgument.
    // Align 0 left, 1 right, 2 centre within the widest line; lines advance by
    // max(0, height + LineSpacing); an empty line takes the height of the one before.
    void DrawText(int X, int Y, const struct TDIBFont& Font, const std::string& Text, int CharSpacing,
                  TDIBSurface* Background, int Opacity, bool UseAlpha, const std::vector<std::string>& TrueTypeFonts,
                  int Align, int LineSpacing, TRect& Rect);
    // The rectangle DrawText with the same arguments returns (every pixel it draws lies inside),
    // nothing drawn.
    TRect MeasureText(int X, int Y, const struct TDIBFont& Font, const std::string& Text, int CharSpacing,
                      const std::vector<std::string>& TrueTypeFonts, int Align, int LineSpacing) const;
    // One line: a border pass (Border > 0 and BorderColor not -1), then a body pass
    // (Color not -1). The pen advances by each glyph's width + CharSpacing when positive.
    void DrawTextLine(int X, int Y, const struct TDIBFont& Font, const std::string& Line, int CharSpacing,
                      TDIBSurface* Background, int Opacity, bool UseAlpha,
                      const std::vector<std::string>& TrueTypeFonts, bool MeasureOnly, TRect& Rect);
    // One character (a Unicode code point); Size receives its advance width (X) and height
    // (Y), (1, 1) for a character that cannot be laid out. Hollow keeps only the border ring.
    void RenderGlyph(int X, int Y, const struct TDIBFont& Font, uint32_t CharCode, TPoint& Size, int BorderWidth,
                     bool Hollow, bool IsTrueType, TRect& Rect, TDIBSurface* Background, int Opacity, bool UseAlpha,
                     bool MeasureOnly);
    // On a 1-bit surface: grows the set pixels by Count in all eight directions.
    void Outline(int Count);

    // ---- Tone tables and colour adjustment -----------------------------------------
    // Tables and the saturation record come from raster/fastfx.h. Up to 8 bits the colour
    // table is changed (and applied), not the pixels, except by the masked variant.
    using TToneTable = std::array<uint8_t, 256>;
    // Every colour: 24 bits maps the bytes in place; 15, 16 and 32 bits split the pixel
    // (no low-bit filling) and pack it again, so the fourth byte of 32 bits becomes 0.
    void ApplyChannelTables(const TToneTable& RedTable, const TToneTable& GreenTable, const TToneTable& BlueTable);
    // The pixels of Rect whose pixel in the 1-bit Mask (same coordinates) is set, split and
    // packed above 8 bits; up to 8 bits the pixel becomes the palette entry nearest to its
    // mapped colour. Rect is clipped to the image and the mask; another Mask does nothing.
    void ApplyChannelTablesMasked(const TRect& Rect, const TToneTable& RedTable, const TToneTable& GreenTable,
                                  const TToneTable& BlueTable, const TDIBSurface& Mask);
    // Saturation of every colour, then the channel tables on its red, green and blue.
    void ApplySaturationAndTables(const struct TSaturationTable& Saturation, const TToneTable& RedTable,
                                  const TToneTable& GreenTable, const TToneTable& BlueTable);
    // Saturation alone; at 24 and 32 bits on the bytes in place (the fourth byte is kept).
    void ApplySaturation(const struct TSaturationTable& Saturation);

    // ---- Image effects -------------------------------------------------------------
    // Kernels and the noise generator come from raster/fastfx.h. Parameters that cannot
    // work (a divisor of 0, a block or radius below 1, a negative noise amount) raise
    // EInvalidArgument before anything changes.

    // 5 x 5 convolution of blue, green and red over a copy whose border replicates the
    // nearest edge pixel. Palette surfaces take the nearest entry of each filtered colour;
    // 15, 16 and 32 bits are packed again (the fourth byte is kept). Progress gets the row
    // index after each row (the last is Height - 1) and 0 at the end, also on failure.
    void ApplyFilter5x5(const struct TFilterKernel& Kernel, const std::function<void(int)>& Progress = nullptr);
    // Every byte of a 24-bit copy, blue, green, red, becomes
    // clamp(v + r - Amount div 2, 0, 255) with r uniform in 0..Amount - 1; the copy is drawn
    // back converted (so 32-bit pixels get a fourth byte of 0). Amount 0 changes nothing.
    // The first form draws from a process-wide generator.
    void AddNoise(int Amount);
    void AddNoise(int Amount, class TNoiseRandom& Random);
    // Blocks from the top-left corner, cut at the image border, each filled with the pixel
    // at (BlockWidth div 2 + BlockWidth mod 2, BlockHeight div 2 + BlockHeight mod 2) from
    // its corner, clamped to the last column and row. Any depth (raw values are copied).
    void Mosaic(int BlockWidth, int BlockHeight);
    // Lights the disc of Radius around X, Y with Color (red in the low byte): at distance d
    // each channel c of Color gives add = Round(c - d * c / Radius); Additive adds it,
    // otherwise (light) add * channel div 256 is added; both saturate at 255. 24 and 32 bits
    // on the bytes (the fourth byte is kept), 15 and 16 split and packed, palette surfaces
    // take the nearest entry.
    void SpotLight(int X, int Y, int Radius, TColor Color, bool Additive);
    // Raised (or Pressed) button edges of BorderWidth (at most half the width and height):
    // left band lighter by Depth + 20, right band darker, top band lighter by
    // 2 * Depth + 40, bottom band darker; Pressed reverses all four.
    void Bevel(int BorderWidth, int Depth, bool Pressed);
    // The same bands of an image of ImageWidth x ImageHeight on this surface taken as that
    // image's part at (Left, Top): the part comes out as the same part of the whole bevel.
    void BevelPart(int BorderWidth, int Depth, bool Pressed, int ImageWidth, int ImageHeight, int Left, int Top);

    // ---- Colour-depth conversion ---------------------------------------------------
    // The one entry of every depth change, in place. Method: 0 direct conversion (box
    // quantiser and serpentine dithering of raster/fastquant.h), 1 octree (with Dither the
    // fixed 210-colour palette), 2 median cut by weighted range, 3 and above by weighted
    // variance. NewDepth: 1, 4, 8, 15, 16, 24 or 32. MaxIndex: the highest palette index
    // the result may use (colours minus one). Routes, first that applies: the palette is
    // kept when a palette grows and MaxIndex >= 2^old depth; an exact palette of the used
    // colours when they number at most MaxIndex and fit the new depth; the quantiser of
    // Method for Method > 0 up to 8 bits; else the direct conversion. Size, ClipRect and the
    // alpha plane stay; nothing changes when a step fails. A NewDepth outside the list or a
    // negative Method raises EInvalidArgument; an empty surface is left alone.
    void ConvertDepth(int Method, int NewDepth, int MaxIndex, bool Dither);

    // Empty (Left >= Right or Top >= Bottom) means the whole image.
    TRect ClipRect{};

protected:
    std::unique_ptr<TDIBSurface> AlphaPlane;

private:
    // The bilinear resampler's work that does not depend on where its lines go, then Chunks,
    // which has the lines FirstLine to FirstLine + Lines - 1 written at (X, Y) of Dest as often
    // as it likes: pixels of PixelBytes, 3 (a 24-bit Dest) or 4 (a 32-bit one, whose fourth
    // bytes become Fourth).
    using TBilinearLineWriter = std::function<void(TDIB& Dest, int X, int Y, int FirstLine, int Lines)>;
    void ResampleBilinearLines(int NewWidth, int NewHeight, TPixelKey Key, int PixelBytes, uint8_t Fourth,
                               const std::function<void(const TBilinearLineWriter& Write)>& Chunks) const;
};

// ConvertDepth of several surfaces as one picture, as though they stood one below the other:
// one palette chosen from all their pixels (every surface gets it, and equal colours become
// equal indexes) without a copy of them together. The surfaces are of one size and depth and,
// at 8 bits or less, one colour table; otherwise EInvalidArgument is raised before anything
// changes. Error diffusion runs on from the last row of one surface into the first of the
// next. Deeper targets, which need no palette, convert each surface on its own.
void ConvertDepthTogether(std::span<TDIBSurface* const> Surfaces, int Method, int NewDepth, int MaxIndex, bool Dither);

// ---- Copy engine and tiles: functions on any bitmap ---------------------------------
// Clips a copy at X, Y against Clip (taken inside Surface's image; empty = the image).
bool ClipCopyRect(const TDIBSurface& Surface, const TRect& Clip, int& X, int& Y, TRect& SourceRect);
// Plain copy of a rectangle; a source of another stored format is converted.
void BlitDIBRect(TDIB& Dest, int X, int Y, const TDIB& Source, const TRect& SourceRect);
// Repeats Tile over R of Dest anchored at Dest's origin, converting depths.
void TileDIBWithCanvas(const TDIB& Tile, TDIBSurface& Dest, const TRect& R);
// Repeats Tile over a device: Blit gets each piece at (OffsetX + x, OffsetY + y), pieces
// cut at LimitX and LimitY, with SRCCOPY.
void TileDIBToDC(const TDIB& Tile, const TDIBSurface::TTileBlitProc& Blit, int OffsetX, int OffsetY, int LimitX, int LimitY,
                 const TRect& R);
// ---- end of copy engine and tiles ------------------------------------------------------

// Any bitmap: a surface uses its own SetSize.
void SetBitmapSize(TDIB& Bitmap, int Width, int Height, int Depth);
void DIBPixelToRGB(const TDIB& Bitmap, uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B, bool FillLowBits = false);
uint32_t DIBRGBToPixel(const TDIB& Bitmap, uint8_t R, uint8_t G, uint8_t B);
// The colour of a pixel as 0x00RRGGBB (table entry up to 8 bits, else filled low bits).
uint32_t PixelToRGBValue(const TDIBSurface& Surface, uint32_t Pixel);

// Shared-table colour counters: count values of Image not yet marked in Table, marking them.
// Table grows to the size a depth needs (16, 256, 65536 or 2097152 bytes, the last a bit
// per colour at byte 0xRRGGBB shr 3); an image of another bit count raises.
int CountColors4(TDIB& Image, std::vector<uint8_t>& Table);
int CountColors8(TDIB& Image, std::vector<uint8_t>& Table);
int CountColors16(TDIB& Image, std::vector<uint8_t>& Table);
int CountColors24(TDIB& Image, std::vector<uint8_t>& Table);
int CountColors32(TDIB& Image, std::vector<uint8_t>& Table);

// Target shares Source's pixels (and its alpha plane's, or loses its own when Source has
// none); no pixel is copied until one of them changes. The cheap backup of a surface.
void ShareSurface(TDIBSurface& Target, const TDIBSurface& Source);

// ---- Masks, content bounds and palette index operations ---------------------------
// Masks are 1-bit surfaces, bit 1 inside, colour table entry 0 black and entry 1 white.
// Rectangles are clipped to the images and masks involved; masks that are not 1-bit are
// left alone.

// Writes the mask bits inside Rect (clipped to Source and Mask) from a comparison of each
// pixel with Value: 1 for equal pixels when SetWhereEqual, else 1 for the others.
// NoPixelValue equals no pixel. Value is taken to the depth: at 1 bit any non-zero value
// matches set bits; at 4 and 8 bits its low byte, 16 its low word, 24 its low three bytes.
void MakeColorMask(TDIB& Source, TDIBSurface& Mask, const TRect& Rect, bool SetWhereEqual, TPixelKey Value);
// Makes Mask a 1-bit mask of Source's size, 1 where the pixel differs from Value.
void MakeTransparentMask(TDIB& Source, TDIBSurface& Mask, TPixelKey Value);
// Bounding rectangle over A's size of the pixels in which A and B differ; pixels equal to
// their image's transparent value count as one value, B's pixels outside B read 0.
void GetDifferenceRect(TDIB& A, TDIB& B, TPixelKey TransparentA, TRect& Result, TPixelKey TransparentB);
// Exchanges palette indexes I and J in the pixel data (row filler bytes included);
// nothing above 8 bits, for I = J or for an index the depth cannot hold.
void SwapPaletteIndices(TDIB& Bitmap, int I, int J);
// True above 8 bits; else the first 2^depth entries of both colour tables are equal.
bool ColorTablesEqual(const TDIB& A, const TDIB& B);
// ---- end of masks, content bounds and palette index operations --------------------

}  // namespace kv
