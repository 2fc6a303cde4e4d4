// The layers of a frame: the abstract layer TCustomLayer, the pixel layer TFastLayer, the
// pattern tile TTileDIB, the tool-preview overlay TOverLayer, and the 1-bit mask helpers.
//
// A layer never repaints: a change of pixels or properties marks the owning stack dirty,
// and the stack recomposites before the next display. The stack is reached through the
// TLayerOwner interface, which the layer stack implements; a layer without owner (a
// free-standing scratch layer) touches no stack.
//
// Operations of TCustomLayer are spread over cgs_layer.cpp (properties, geometry, colour
// operations), cgs_draw.cpp (drawing primitives), cgs_fastlayer.cpp (pixel layer, tile,
// overlay), cgs_select.cpp (selection), cgs_fill.cpp (flood fill and colour selection)
// and cgs_text.cpp (the text layer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/pascal.h"
#include "raster/dibfont.h"
#include "raster/dibsfc.h"
#include "services/kvheader.h"
#include "services/kvsettings.h"

namespace kv {

class TCustomLayer;
class TFastLayer;
class TSelectLayer;
class TTileDIB;
class TSpline;
class TMvXmlElement;
class TStream;
struct TFrameListHeader;
// Paint modes of the drawing operations: Normal paints colour; Clear lowers the alpha
// plane by the opacity; Opacity sets it to the opacity. Clear and Opacity act only on
// layers whose alpha is in effect; on others every mode paints colour.
enum : int { PaintNormal = 0, PaintClear = 1, PaintOpacity = 2 };

// Lock states: LockTransparent protects the pixels with alpha 0 (alpha in effect) or
// equal to the transparent colour (no alpha in effect) from every drawing operation.
enum : uint8_t { LockNone = 0, LockAll = 1, LockTransparent = 2 };

// What a layer needs of the stack that owns it. The layer stack implements it; the
// defaults describe a stack without document, selection or floating layers.
class TLayerOwner {
public:
    virtual ~TLayerOwner() = default;
    // Marks the composite out of date.
    virtual void SetDirty() {}
    // The composite (the surface of the base layer); null when there is none.
    virtual TDIBSurface* GetBaseSurface() { return nullptr; }
    virtual int GetCanvasWidth() const { return 0; }
    virtual int GetCanvasHeight() const { return 0; }
    // Position of a layer in the list, temporary layers counted; -1 when absent.
    virtual int IndexOf(const TCustomLayer* Layer) const { (void)Layer; return -1; }
    virtual TCustomLayer* GetLayer(int Index) const { (void)Index; return nullptr; }
    // Recomposites the layers up to and including Index into the base surface.
    virtual void CompositeUpTo(int Index) { (void)Index; }
    // True while a quick render is wanted: no smoothing, no alpha (the document's DraftRender).
    virtual bool GetDraftRender() const { return false; }
    // The document's switches; HasDocument false means the stack belongs to none.
    virtual bool HasDocument() const { return false; }
    virtual bool GetDocNotFillBG() const { return NotFillBG; }
    virtual bool GetDocTransparent() const { return false; }
    virtual bool GetDocAntialias() const { return false; }
    // The stack's selection and its floating state.
    virtual TSelectLayer* GetSelection() const { return nullptr; }
    virtual void SetSelectionActive(bool Value) { (void)Value; }
    // The rectangle of the first floating layer; false when nothing floats.
    virtual bool GetFloatingRect(TRect& R) const { (void)R; return false; }
    virtual bool HasTextLayer() const { return false; }
    virtual bool GetOutlineVisible() const { return true; }
    // The 8 x 8 hatch the outline is drawn with; null: a built-in black and white hatch.
    virtual const TDIBSurface* GetHatch() const { return nullptr; }
    // Fires the document's selection-change event.
    virtual void SelectionChanged() {}
};

// Per-point and per-span callbacks of the line, rectangle and ellipse generators.
using TPointCallback = std::function<void(void* UserData, TCustomLayer& Layer, int X, int Y)>;
using TSpanCallback =
    std::function<void(void* UserData, TCustomLayer& Layer, int XLeft, int YTop, int XRight, int YBottom)>;

// Border widths of a nine-sliced pattern.
struct TSliceBorders {
    int32_t Left = 0;
    int32_t Right = 0;
    int32_t Top = 0;
    int32_t Bottom = 0;
};

// A uniform integer in 0 .. N - 1 (N >= 1). An empty one is the process-wide generator.
using TRandomProc = std::function<int(int N)>;

// ---------------------------------------------------------------------------------------

class TCustomLayer {
public:
    explicit TCustomLayer(TLayerOwner* AOwner = nullptr);
    TCustomLayer(const TCustomLayer&) = delete;
    TCustomLayer& operator=(const TCustomLayer&) = delete;
    virtual ~TCustomLayer();

    // ---- The virtual operations ---------------------------------------------------------
    // One scanline step of the flood fill.
    virtual void FloodFillSpan(int X, int Y, bool UseAlpha, uint32_t Seed, int SeedAlpha, double ColorTolerance,
                               double AlphaTolerance, const TTileDIB* Tile, int Opacity, int PaintMode,
                               TDIBSurface& Visited, TDIBSurface* Marks, TRect& Rect);
    virtual int GetHeight() const;
    virtual int GetWidth() const;
    // The surface of the owner's base layer; null without owner.
    virtual TDIBSurface* GetSurface() const;
    virtual TPixelKey GetTransColor() const;  // 0xFFFFFF unless overridden
    virtual void SetTransColor(TPixelKey Value);
    virtual int GetAlpha() const;  // 255 unless overridden
    virtual void SetAlpha(int Value);
    virtual int GetScaledHeight() const;
    virtual int GetScaledWidth() const;
    virtual void SetScaledHeight(int Value);
    virtual void SetScaledWidth(int Value);
    // The virtual constructor: a new layer of this class with the given owner.
    virtual std::unique_ptr<TCustomLayer> Create(TLayerOwner* AOwner) const;
    // A point for every pixel of the line, both ends included.
    virtual void PlotLine(void* UserData, const TPointCallback& Callback, int X1, int Y1, int X2, int Y2);
    // The flood fill and the selection by area and by colour from (X, Y).
    virtual void FloodFill(int X, int Y, const TTileDIB* Tile, double ColorTolerance, double AlphaTolerance,
                           int Opacity, int PaintMode, TRect& Rect);
    virtual void SelectArea(int X, int Y, bool Add);
    virtual void SelectColor(int X, int Y, bool Add);
    virtual void Draw(bool First, TDIBSurface* Target);
    virtual void DrawRect(const TRect& R, bool First, TDIBSurface* Target);
    // Reads the layer from an image file of any type (through the installed TImageFileLoader).
    virtual bool LoadFromImageFile(const std::string& FileName, TPixelKey& TransColor);
    virtual void SetSize(int AWidth, int AHeight, int Bpp);
    // FillRect of the surface with Value and 0xFFFFFF.
    virtual void FillRect(int ALeft, int ATop, int AWidth, int AHeight, uint32_t Value);
    // A filled ellipse inclusive of (X1, Y1)-(X2, Y2), right and bottom exclusive as
    // the platform's ellipse drawing, with Color and 0xFFFFFF.
    virtual void FillEllipse(int X1, int Y1, int X2, int Y2, uint32_t Color);
    // The native file format's forms. The XML forms take the layer's properties from Element
    // and its pixel blocks from DataStream; Header is the header record in force (version,
    // block kind).
    virtual void SaveToXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);
    virtual void SaveToStream(TStream& Stream, const TFrameListHeader& Header);
    virtual void LoadFromXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);
    virtual void LoadFromStream(TStream& Stream, const TFrameListHeader& Header);
    virtual void LoadFromXmlWithPalette(const TMvXmlElement& Element, TStream& DataStream,
                                        const TFrameListHeader& Header, const TColorTable& Palette);
    virtual void LoadFromStreamWithPalette(TStream& Stream, const TFrameListHeader& Header,
                                           const TColorTable& Palette);
    virtual void FlipHorizontal(bool WithAlpha);
    virtual void FlipVertical(bool WithAlpha);
    // Turns the layer's content by Angle degrees; the canvas size stays and the
    // rotated image's bounding box goes to (X, Y).
    virtual void Rotate(bool Antialias, int X, double Angle, int Y, bool UseColor, uint32_t Color);
    // Rotation of the whole image onto a canvas of NewWidth x NewHeight.
    virtual void RotateAndResize(bool Antialias, int NewWidth, double Angle, int NewHeight, const TDIBSurface* Below,
                                 bool UseColor, uint32_t Color);
    // Copies position, name, visibility, lock and whether alpha is in effect.
    virtual void Assign(const TCustomLayer& Source);
    virtual void DrawAlphaTo(TDIBSurface& Target);

    // ---- Properties ---------------------------------------------------------------------
    void SetLeft(int X);
    void SetTop(int Y);
    void SetVisible(bool Value);
    // Switching alpha on also sets the opacity to 255.
    void SetAlphaOn(bool Value);
    int GetIndex() const;
    int GetBpp() const;
    TRect GetBounds() const;
    // The colour of a pixel value with blue in the low byte (a colour-table entry as stored
    // at 8 bits or less).
    uint32_t PixelToColor(uint32_t Value) const;
    bool HasAlpha() const;
    bool IsTranslucent() const;
    void SetDirty() const;

    // The transparent colour turned into a colour 0x00BBGGRR (ToRGB) or back into a pixel
    // value of the current depth (grey level with ToGray at 8 bits or less).
    TPixelKey GetConvertedTransColor(bool ToRGB, bool ToGray) const;
    void ConvertTransColor(bool ToRGB, bool ToGray);

    // New-layer content: the colour the settings give the depth, or an alpha plane of 0.
    void ClearToNewLayerColor();
    void ClearToTransparent();
    // FloatMask becomes a 1-bit black/white surface of the layer's size, bits undefined.
    void CreateMask(bool AllowSwap);

    // Colour negative and greyscale; with Restore the pixels that were transparent (alpha 0
    // when ByAlpha, else equal to Color) are put back afterwards.
    void Negate(bool Restore, bool ByAlpha, TPixelKey Color);
    void Grayscale(bool Restore, bool ByAlpha, TPixelKey Color);

    // ---- Drawing primitives (surface coordinates) ----------------------------------------
    void PlotRectangle(void* UserData, const TPointCallback& Callback, int ALeft, int ATop, int AWidth, int AHeight);
    // The ellipse generator over the ellipse inscribed in R (right and bottom exclusive).
    void TraceEllipse(void* UserData, const TSpanCallback& Callback, const TRect& R);
    void PlotEllipse(void* UserData, const TPointCallback& Callback, const TRect& R);
    // Fills the ellipse inscribed in R on Target with Value, row by row of the generator.
    void FillEllipseSpans(void* UserData, const TRect& R, uint32_t Value, TDIBSurface& Target);
    // Stamps the pen mask with its top-left at (X, Y) through the tile pattern.
    void DrawPen(int X, int Y, const TDIBSurface& PenMask, const TTileDIB& Tile, TDIBSurface& DoneMask, int PaintMode,
                 int Opacity, bool KeepAlpha);
    void FillRectPattern(int X, int Y, int AWidth, int AHeight, const TTileDIB& Tile, const TDIB* TileAlpha,
                         TDIBSurface& DoneMask, int Opacity, int PaintMode, bool KeepAlpha);
    void FillEllipsePattern(int X, int Y, int AWidth, int AHeight, const TTileDIB& Tile, TDIBSurface& DoneMask,
                            int Opacity, int PaintMode);
    // Paints a whole-layer 1-bit mask; protected pixels are the caller's business.
    void FillPattern(const TTileDIB& Tile, const TDIB* TileAlpha, const TDIBSurface& Mask, TDIBSurface& DoneMask,
                     int Opacity, int PaintMode, bool KeepAlpha);
    // Whether a pixel of the surface is protected by lock 2.
    bool IsProtected(int X, int Y) const;

    // ---- Flood fill and colour selection (cgs_fill.cpp) ----------------------------------
    // The similarity test of the fill, the magic wand and the colour selection: two alpha
    // bytes of 0 match (UseAlpha); colours match when equal (ColorTolerance 0) or when the
    // square root of their summed absolute YIQ differences is below ColorTolerance; with
    // UseAlpha the alpha bytes must then be equal (AlphaTolerance 0) or differ by less than
    // AlphaTolerance x 255.
    bool FloodFillMatches(uint32_t Pixel, int PixelAlpha, uint32_t Seed, int SeedAlpha, bool UseAlpha,
                          double ColorTolerance, double AlphaTolerance) const;

    // The text tool's layer.
    bool IsTextLayer() const { return isTextLayer_; }
    // Lock state kept within LockNone .. LockTransparent.
    void SetLock(int Value);

    // ---- Clipboard (cgs_clip.cpp) --------------------------------------------------------
    // The whole layer as the standard bitmap; with ForceAlpha or alpha in effect a 32-bit
    // image whose fourth bytes are the alpha (from the transparent colour without alpha).
    void CopyToClipboard(bool ForceAlpha);
    // Rect of the layer as the standard bitmap, the pixels whose canvas position is not set
    // in SelectionMask replaced by OutsideValue.
    void CopyRectToClipboard(const TRect& Rect, uint32_t OutsideValue, const TDIBSurface& SelectionMask);
    // Reads the clipboard's standard bitmap into the layer, keeping the layer's depth and
    // colour table; false when the clipboard holds none.
    bool LoadFromClipboardDIB();
    // Reads the private layer block (pixels, mask into MaskTarget when given, properties);
    // false when the clipboard holds none. A damaged block raises and leaves the layer as
    // it was.
    bool LoadFromClipboard(TDIBSurface* MaskTarget);

    // ---- Pattern fill (cgs_pattern.cpp) --------------------------------------------------
    void FillSelection(const TDIBSurface& Mask, uint8_t Kind, const TTileDIB* Tile, TDIBSurface& DoneMask,
                       const std::string& FileName, uint8_t Arrange, int SpaceX, int SpaceY, int OffsetX,
                       int OffsetY, double Amount, bool Clip, int Opacity, bool Preserve, uint8_t SnapPos,
                       TPoint SnapSize, bool EmptyOnly, uint8_t SliceTiled, const TSliceBorders& Borders,
                       const TRandomProc& Random = {});

    // ---- Fields -------------------------------------------------------------------------
    TLayerOwner* Owner = nullptr;
    int32_t Left = 0;
    int32_t Top = 0;
    std::unique_ptr<TDIBSurface> FloatMask;
    std::string Name;
    bool Visible = true;
    bool Temporary = false;
    bool AlphaOn = false;
    uint8_t Lock = LockNone;

protected:
    // The per-layer scratch surface, kept at the width, height and depth of Like.
    TDIBSurface& PrepareScratchSurface(const TDIBSurface& Like);
    // Clears in M (placed with its origin at OX, OY on the surface) the bits of the pixels
    // that lock 2 protects; nothing when the layer is not locked so.
    void ClearProtectedBits(TDIBSurface& M, int OX, int OY) const;
    // Paints a mask M placed at (OX, OY) through the tile in the paint mode.
    void PaintTileMask(int OX, int OY, const TDIBSurface& M, const TTileDIB& Tile, const TDIB* TileAlpha,
                       TDIBSurface& DoneMask, int Opacity, int PaintMode, bool KeepAlpha);
    // Paints a shape through the tile: Shape sets the shape's bits in a mask whose origin
    // (OX, OY) lies on a tile corner and which covers C, the shape's part on the layer.
    void PaintShapeThroughTile(const TRect& C, const TTileDIB& Tile, const TDIB* TileAlpha, TDIBSurface& DoneMask,
                               int Opacity, int PaintMode, bool KeepAlpha,
                               const std::function<void(TDIBSurface& M, int OX, int OY)>& Shape);
    void ColorOperation(bool Restore, bool ByAlpha, TPixelKey Color, bool Grey);
    void Flip(bool WithAlpha, bool Horizontal);

    // Set by the text tool's layer, whose alpha follows the layer below it.
    bool isTextLayer_ = false;

private:
    std::unique_ptr<TDIBSurface> scratch_;
};

// A transparent colour of Surface turned into a colour 0x00BBGGRR (ToRGB) or a colour turned
// back into a pixel value of Surface's depth (its grey level with ToGray at 8 bits or less);
// negative values stay as they are.
TPixelKey ConvertTransparentColor(const TDIBSurface* Surface, TPixelKey Value, bool ToRGB, bool ToGray);
// The palette index that the greyscale conversion gives a colour (0x00BBGGRR).
int GetGrayLevel(TColor Color);
// Puts back in Surface the pixels that Copy holds as transparent: alpha 0 (ByAlpha, when
// both have alpha planes) or equal to Color (otherwise, Color >= 0).
void RestoreTransparentPixels(TDIBSurface& Surface, TDIBSurface& Copy, bool ByAlpha, TPixelKey Color);

// ---------------------------------------------------------------------------------------
// 1-bit masks (bit set = inside; colour table entry 0 black, entry 1 white).

// Makes Mask a 1-bit surface of Width x Height with the black/white table, every bit Value.
void MakeMask(TDIBSurface& Mask, int AWidth, int AHeight, bool Value);
bool GetMaskBit(const TDIBSurface& Mask, int X, int Y);
void SetMaskBits(TDIBSurface& Mask, const TRect& R, bool Value);
// Source's bits ORed (SRCPAINT), ANDed (clearing where Source is clear) or, inverted, ANDed
// (clearing where Source is set) into Dest at (X, Y), clipped to both.
void OrMask(TDIBSurface& Dest, int X, int Y, const TDIBSurface& Source);
void AndMask(TDIBSurface& Dest, int X, int Y, const TDIBSurface& Source);
void AndNotMask(TDIBSurface& Dest, int X, int Y, const TDIBSurface& Source);
// Inverts every bit of the pixels in R (clipped to the image) at any depth (DSTINVERT).
void InvertRect(TDIBSurface& Target, const TRect& R);
// Clears the bits of the 1-bit mask M (whose origin is tile-aligned) where the tile's own
// mask is clear, the tile's mask laid out cell by cell; nothing when the tile has no mask.
void ApplyTileMask(TDIBSurface& M, const TTileDIB& Tile);

// ---------------------------------------------------------------------------------------

class TFastLayer : public TCustomLayer {
public:
    explicit TFastLayer(TLayerOwner* AOwner = nullptr);
    ~TFastLayer() override;

    TDIBSurface* GetSurface() const override;
    TPixelKey GetTransColor() const override;
    void SetTransColor(TPixelKey Value) override;
    int GetAlpha() const override;
    void SetAlpha(int Value) override;
    int GetScaledHeight() const override;
    int GetScaledWidth() const override;
    void SetScaledHeight(int Value) override;
    void SetScaledWidth(int Value) override;
    std::unique_ptr<TCustomLayer> Create(TLayerOwner* AOwner) const override;
    void Draw(bool First, TDIBSurface* Target) override;
    void DrawRect(const TRect& R, bool First, TDIBSurface* Target) override;
    void Assign(const TCustomLayer& Source) override;
    void DrawAlphaTo(TDIBSurface& Target) override;
    // The file's image at the layer's depth, through the installed TImageFileLoader (dochost.h).
    bool LoadFromImageFile(const std::string& FileName, TPixelKey& TransColor) override;
    // Native records (cgs_layer_records.cpp, the pixel blocks cgs_blocks.cpp).
    void SaveToXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header) override;
    void SaveToStream(TStream& Stream, const TFrameListHeader& Header) override;
    void LoadFromXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header) override;
    void LoadFromStream(TStream& Stream, const TFrameListHeader& Header) override;
    void LoadFromXmlWithPalette(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header,
                                const TColorTable& Palette) override;
    void LoadFromStreamWithPalette(TStream& Stream, const TFrameListHeader& Header,
                                   const TColorTable& Palette) override;
    // One pixel block of Size bytes from Stream into Target (the surface or its alpha plane,
    // already sized); a block of an older version goes through ReadRawRows.
    void ReadPixelBlock(TStream& Stream, const TFrameListHeader& Header, bool IsAlpha, TDIBSurface& Target,
                        uint32_t Size);
    // Size bytes of zlib data holding Target's rows, top row first.
    void ReadRawRows(TStream& Stream, TDIBSurface& Target, uint32_t Size);
    // Writes Source (null: an empty alpha block) as uint32 size and zlib-compressed rows.
    void WritePixelBlock(TStream& Stream, const TDIBSurface* Source) const;

    std::unique_ptr<TDIBSurface> Surface;
    TPixelKey TransColor = NoPixelValue;
    int32_t Alpha = 255;
    int32_t ScaledWidth = 0;
    int32_t ScaledHeight = 0;
};

// The pattern the drawing tools paint with; Mask (same size, 1 bit) clears the pattern
// pixels that are not painted; null paints every pixel.
class TTileDIB : public TDIBSurface {
public:
    ~TTileDIB() override;
    void CreateMask();
    void FreeMask();
    std::unique_ptr<TDIBSurface> Mask;
};

// The tool-preview overlay of a stack: PendingRect is the part that differs from the
// composite and is restored before the next preview.
class TOverLayer : public TFastLayer {
public:
    using TFastLayer::TFastLayer;
    std::unique_ptr<TCustomLayer> Create(TLayerOwner* AOwner) const override;
    void SaveToXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header) override;
    TRect PendingRect{};
};

// The pattern of a pattern fill read into a scratch layer (cgs_pattern.cpp): Kind 1 the file
// FileName by its type, 2 the clipboard's layer block or bitmap. HaveAlpha tells whether the
// layer's alpha plane holds the pattern's alpha. Raises when the pattern cannot be read.
void LoadPatternLayer(uint8_t Kind, const std::string& FileName, TFastLayer& Loaded, bool& HaveAlpha);

}  // namespace kv
