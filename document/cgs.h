// The layers of a frame: the abstract layer TCustomLayer, the pixel layer TFastLayer, the
// selection TSelectLayer, the tool-preview overlay TOverLayer and the pattern tile TTileDIB.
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

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shell/kvheader.h"
#include "platform/pascal.h"
#include "raster/dibfont.h"
#include "raster/dibsfc.h"
#include "shell/kvsettings.h"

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
    // True while the image window drags a move, resize, rotate or pan.
    virtual bool IsDragging() const { return false; }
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

    // ---- The virtual operations, in their fixed order ---------------------------------
    // 1. One scanline step of the flood fill (provided with the flood fill).
    virtual void FloodFillSpan(int X, int Y, bool UseAlpha, uint32_t Seed, int SeedAlpha, double ColorTolerance,
                               double AlphaTolerance, const TTileDIB* Tile, int Opacity, int PaintMode,
                               TDIBSurface& Visited, TDIBSurface* Marks, TRect& Rect);
    virtual int GetHeight() const;                       // 2
    virtual int GetWidth() const;                        // 3
    // 4. The surface of the owner's base layer; null without owner.
    virtual TDIBSurface* GetSurface() const;
    virtual TPixelKey GetTransColor() const;             // 5: 0xFFFFFF
    virtual void SetTransColor(TPixelKey Value);         // 6
    virtual int GetAlpha() const;                        // 7: 255
    virtual void SetAlpha(int Value);                    // 8
    virtual int GetScaledHeight() const;                 // 9
    virtual int GetScaledWidth() const;                  // 10
    virtual void SetScaledHeight(int Value);             // 11
    virtual void SetScaledWidth(int Value);              // 12
    // 13. The virtual constructor: a new layer of this class with the given owner.
    virtual std::unique_ptr<TCustomLayer> Create(TLayerOwner* AOwner) const;
    // 14. A point for every pixel of the line, both ends included.
    virtual void PlotLine(void* UserData, const TPointCallback& Callback, int X1, int Y1, int X2, int Y2);
    // 15-17 (provided with the flood fill and colour selection).
    virtual void FloodFill(int X, int Y, const TTileDIB* Tile, double ColorTolerance, double AlphaTolerance,
                           int Opacity, int PaintMode, TRect& Rect);
    virtual void SelectArea(int X, int Y, bool Add);
    virtual void SelectColor(int X, int Y, bool Add);
    virtual void Draw(bool First, TDIBSurface* Target);                          // 18
    virtual void DrawRect(const TRect& R, bool First, TDIBSurface* Target);      // 19
    // 20 (provided with the image file readers).
    virtual bool LoadFromImageFile(const std::string& FileName, TPixelKey& TransColor);
    virtual void SetSize(int AWidth, int AHeight, int Bpp);                      // 21
    // 22. FillRect of the surface with Value and 0xFFFFFF.
    virtual void FillRect(int ALeft, int ATop, int AWidth, int AHeight, uint32_t Value);
    // 23. A filled ellipse inclusive of (X1, Y1)-(X2, Y2), right and bottom exclusive as
    // the platform's ellipse drawing, with Color and 0xFFFFFF.
    virtual void FillEllipse(int X1, int Y1, int X2, int Y2, uint32_t Color);
    // 24-29 (provided with the native file format).
    // The XML forms take the layer's properties from Element and its pixel blocks from
    // DataStream; Header is the header record in force (version, block kind).
    virtual void SaveToXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);
    virtual void SaveToStream(TStream& Stream, const TFrameListHeader& Header);
    virtual void LoadFromXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);
    virtual void LoadFromStream(TStream& Stream, const TFrameListHeader& Header);
    virtual void LoadFromXmlWithPalette(const TMvXmlElement& Element, TStream& DataStream,
                                        const TFrameListHeader& Header, const TColorTable& Palette);
    virtual void LoadFromStreamWithPalette(TStream& Stream, const TFrameListHeader& Header,
                                           const TColorTable& Palette);
    virtual void FlipHorizontal(bool WithAlpha);                                 // 30
    virtual void FlipVertical(bool WithAlpha);                                   // 31
    // 32. Turns the layer's content by Angle degrees; the canvas size stays and the
    // rotated image's bounding box goes to (X, Y).
    virtual void Rotate(bool Antialias, int X, double Angle, int Y, bool UseColor, uint32_t Color);
    // 33. Rotation of the whole image onto a canvas of NewWidth x NewHeight.
    virtual void RotateAndResize(bool Antialias, int NewWidth, double Angle, int NewHeight, const TDIBSurface* Below,
                                 bool UseColor, uint32_t Color);
    // 34. Copies position, name, visibility, lock and whether alpha is in effect.
    virtual void Assign(const TCustomLayer& Source);
    virtual void DrawAlphaTo(TDIBSurface& Target);                               // 35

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
// Source's bits ORed (SRCPAINT) or, inverted, ANDed (clearing where Source is set) into
// Dest at (X, Y), clipped to both.
void OrMask(TDIBSurface& Dest, int X, int Y, const TDIBSurface& Source);
void AndNotMask(TDIBSurface& Dest, int X, int Y, const TDIBSurface& Source);
// Inverts every bit of the pixels in R (clipped to the image) at any depth (DSTINVERT).
void InvertRect(TDIBSurface& Target, const TRect& R);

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
    // Native records (cgs_records.cpp).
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

// ---------------------------------------------------------------------------------------

// The text tool's temporary layer (cgs_text.cpp): no pixels of its own; it renders its text
// over the stack's composite at every redraw and is merged into the layer below when the
// floating selection is committed. Its alpha follows the layer below it.
class TTextLayer : public TCustomLayer {
public:
    explicit TTextLayer(TLayerOwner* AOwner = nullptr);

    int GetHeight() const override;
    int GetWidth() const override;
    int GetAlpha() const override;
    void SetAlpha(int Value) override;
    std::unique_ptr<TCustomLayer> Create(TLayerOwner* AOwner) const override;
    void Draw(bool First, TDIBSurface* Target) override;

    // Draws the text into Target (the base surface when null) as the layer shows it and
    // returns the covered rectangle; MeasuredWidth and MeasuredHeight take its size.
    TRect RenderText(TDIBSurface* Target);

    int32_t Pitch = 0;                 // extra character spacing in pixels
    std::string Text;                  // lines separated by line breaks
    TDIBFont Font;
    int32_t MeasuredWidth = 0;         // the text's rectangle at the last draw
    int32_t MeasuredHeight = 0;
    int32_t Opacity = 255;
    uint8_t Align = 0;                 // 0 left, 1 right, 2 centre
    int32_t LineSpace = 0;             // extra space between lines in pixels
};

// ---------------------------------------------------------------------------------------

// A device the selection outline is drawn on: filled bars of the hatch, rectangle
// outlines (right and bottom exclusive) and an XOR line in white.
class TOutlineCanvas {
public:
    virtual ~TOutlineCanvas() = default;
    virtual void FillHatch(const TRect& R, const TDIBSurface& Hatch) = 0;
    virtual void FrameRect(const TRect& R, uint32_t Color) = 0;
    virtual void XorLine(TPoint A, TPoint B) = 0;
};

// The outline canvas on a surface: white and black are 0xFFFFFF and 0 (pixel values of a
// direct-colour view); the XOR line inverts the pixels of the line.
class TSurfaceOutlineCanvas : public TOutlineCanvas {
public:
    explicit TSurfaceOutlineCanvas(TDIBSurface& ATarget) : Target(ATarget) {}
    void FillHatch(const TRect& R, const TDIBSurface& Hatch) override;
    void FrameRect(const TRect& R, uint32_t Color) override;
    void XorLine(TPoint A, TPoint B) override;
    TDIBSurface& Target;
};

class TSelectLayer : public TFastLayer {
public:
    explicit TSelectLayer(TLayerOwner* AOwner = nullptr);
    ~TSelectLayer() override;

    std::unique_ptr<TCustomLayer> Create(TLayerOwner* AOwner) const override;
    void Draw(bool First, TDIBSurface* Target) override;
    void SetSize(int AWidth, int AHeight, int Bpp) override;
    void FlipHorizontal(bool WithAlpha) override;
    void FlipVertical(bool WithAlpha) override;
    void Assign(const TCustomLayer& Source) override;

    void Clear();
    void AddMask(const TDIBSurface& Mask);
    void AddLayerMask(int X, int Y, const TCustomLayer& Layer);
    void SubtractLayerMask(int X, int Y, const TCustomLayer& Layer);
    void SelectRect(const TRect& R);
    void AddRect(const TRect& R);
    void SubtractRect(const TRect& R);
    void AddEllipse(const TRect& R);
    void SubtractEllipse(const TRect& R);
    void SelectPolygon(std::span<const TPoint> Points, bool Add);
    void SelectSpline(const TSpline& Spline, bool Add);
    void Invert();
    void Expand(int N);
    void Shrink(int N);
    // Rebuilds the four run lists (empty on entry) from the mask and computes the bounds.
    void UpdateOutline(TRect& ABounds);
    const TPosSizeList& GetOutline(int Index) const;

    // Marching ants and frame handles on the view image. View coordinates are
    // (canvas - origin) x Zoom div 100.
    void DrawOutline(TDIBSurface& View, int DestWidth, int DestHeight, int OriginX, int OriginY, int SourceWidth,
                     int SourceHeight, int Zoom, bool NoHandles);
    // The same on a canvas of DestWidth x DestHeight, the zoom taken from the sizes.
    void DrawOutlineToCanvas(TOutlineCanvas& Canvas, int DestWidth, int DestHeight, int OriginX, int OriginY,
                             int SourceWidth, int SourceHeight, bool NoHandles);
    // 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right, 5 top, 6 bottom, 7 left,
    // 8 right middle, 9 rotation handle, 10 inside the frame, 0 none.
    int HitTest(int X, int Y, int Zoom) const;
    TPoint GetRotateHandlePos(int Zoom) const;
    double GetRotateHandleOffset(int Zoom) const;

    TPosSizeList LeftEdges;
    TPosSizeList RightEdges;
    TPosSizeList TopEdges;
    TPosSizeList BottomEdges;
    TRect Bounds{};
    TRect OrigBounds{};
    double Angle = 0;
    bool Scrolled = false;

private:
    void ClearOutline();
    void ChangeTail();
    void FlipInside(bool Horizontal);
    void DrawOutlineOn(TOutlineCanvas& Canvas, int ClipWidth, int ClipHeight, int OriginX, int OriginY, int Zoom,
                       bool NoHandles);
    void RotatedHandle(int Zoom, TPoint& Handle, TPoint& TopPoint, double& Offset) const;
};

// ---------------------------------------------------------------------------------------
// The layer stack of a frame, the document of frames and its undo history.

class TFrame;
class TFrameList;
class TCustomUndo;
class TGridDataSet;

// The parameters of the last view drawing with an active selection, kept for redrawing
// the marching ants.
struct TLastView {
    TDIBSurface* View = nullptr;
    int32_t DestWidth = 0;
    int32_t DestHeight = 0;
    int32_t SourceLeft = 0;
    int32_t SourceTop = 0;
    int32_t SourceWidth = 0;
    int32_t SourceHeight = 0;
    int32_t Zoom = 100;
};

// The layers of one frame, bottom first, with the base layer that fixes the canvas and
// holds the composite, the selection and the tool-preview overlay. Temporary layers (the
// floating selection, the text tool's layer) sit in the list directly above the layer
// they belong to; real layers are the others.
class TFastLayerList : public TLayerOwner {
public:
    explicit TFastLayerList(TFrameList* ADocument = nullptr);
    ~TFastLayerList() override;
    TFastLayerList(const TFastLayerList&) = delete;
    TFastLayerList& operator=(const TFastLayerList&) = delete;

    // ---- Life cycle and structure ---------------------------------------------------
    // Frees every layer and empties the list; does not set Dirty.
    void Clear();
    int GetCount() const { return int(Items.size()); }
    // Null outside 0 .. count - 1.
    TCustomLayer* GetLayer(int Index) const override;
    // A layer owned by this stack but not in the list.
    std::unique_ptr<TCustomLayer> CreateLayer(bool Pixel, int AWidth, int AHeight, bool AllowSwap);
    int AddLayer(bool Pixel, bool Fill);
    int InsertLayer(int NewIndex, bool Pixel, bool Fill);
    void DeleteLayer(int Index);
    // Moves the layer at CurIndex to NewIndex (both list indexes); sets Dirty and
    // StructureChanged.
    void MoveLayer(int CurIndex, int NewIndex);
    // Appends a layer made elsewhere; the stack takes it over. Returns its index.
    int AppendLayer(std::unique_ptr<TCustomLayer> Layer);
    // Takes a layer out of the list without freeing it.
    std::unique_ptr<TCustomLayer> ExtractLayer(int Index);
    void SetSize(int AWidth, int AHeight, int Bpp);
    // Copies the canvas and every real layer of Source; Source has at least one.
    void Assign(const TFastLayerList& Source);
    // A stack of one 32-bit-or-less layer holding a copy of Surface (its alpha plane in
    // effect when it has one), the canvas of Surface's size and depth.
    void AssignSurface(const TDIBSurface& Surface);
    void CombineVisible(bool Merge, int NameFrom);

    // ---- Native records (cgs_records.cpp) -------------------------------------------
    // The binary layer-stack record with every real layer's record, bottom first.
    void SaveToStream(TStream& Stream, const TFrameListHeader& Header);
    // Replaces the layers by the record's; sizes the canvas to it.
    void LoadFromStream(TStream& Stream, const TFrameListHeader& Header);
    // Appends the record's layers, their pixels mapped from the record's palette to this
    // stack's; the canvas and palette stay.
    void LoadFromStreamWithPalette(TStream& Stream, const TFrameListHeader& Header);
    // The "Layers" element; the pixel blocks go to (come from) DataStream.
    void SaveToXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);
    void LoadFromXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);

    // ---- Queries --------------------------------------------------------------------
    int GetWidth() const;
    int GetHeight() const;
    int GetBpp() const;
    int IndexOfRealLayer(int N) const;
    int IndexOfFloating(int N) const;
    int RealIndexOf(const TCustomLayer* Layer) const;
    TCustomLayer* GetRealLayer(int N) const;
    int GetRealCount() const;
    int IndexOfName(const std::string& AName) const;
    int IndexOfNameNearest(const std::string& AName, int Index) const;
    bool HasTextLayer() const override;
    TCustomLayer* GetTextLayer() const;
    bool HasLockState(int Value) const;
    bool HasFloatingAlpha() const;
    bool HasNewFloating() const;
    TCustomLayer* GetFirstVisibleLayer() const;
    bool GetAntialias() const;
    bool IsDragging() const override;
    TFrame* GetFrame() const;

    // ---- Palette --------------------------------------------------------------------
    // The base colour-table entry as 0x00BBGGRR; 0 above 8 bits.
    TColor GetPaletteColor(int Index) const;
    void SetPaletteColor(int Index, TColor Color);
    void CopyPaletteFrom(const TFastLayerList& Other);
    void SyncLayerPalettes();
    void SetSystemPalette();
    void Grayscale();

    // ---- Compositing and rendering --------------------------------------------------
    // Composites layers 0 .. UpTo (UpTo < 0: all) inside R (empty: the whole canvas).
    void Composite(const TRect& R, int UpTo);
    void CompositeUpTo(int Index) override;
    void UpdateComposite();
    // Target becomes the frame as one picture with real alpha over the background.
    void RenderWithAlpha(TDIBSurface& Target);
    TOverLayer* GetOverLayer();
    TOverLayer* PeekOverLayer() const { return Overlay.get(); }
    void FreeOverLayer();

    // ---- View drawing (cgs_view.cpp) -------------------------------------------------
    // Paints the canvas rectangle (SrcLeft, SrcTop, SrcWidth, SrcHeight) into the
    // destination rectangle of the 24-bit View at Zoom percent: the composite or the
    // overlay, the onion skin, the pixel grid, the grid sets and the selection outline
    // (onion skin and outline not with NoExtras). GridSet may be null.
    void DrawView(TDIBSurface& View, int DestLeft, int DestTop, int DestWidth, int DestHeight, int SrcLeft, int SrcTop,
                  int SrcWidth, int SrcHeight, int GridStep, const TGridDataSet* GridSet, int Zoom, bool NoExtras);
    // Moves the marching ants one step and redraws the outline into View.
    void AnimateOutline(TDIBSurface& View);
    // Over Rect clipped to the canvas, Mask's bytes ANDed with Other's (or their complement);
    // both are 1-bit images of the canvas size.
    void IntersectMask(TDIBSurface& Mask, const TRect& Rect, const TDIBSurface& Other) const;
    void SubtractMask(TDIBSurface& Mask, const TRect& Rect, const TDIBSurface& Other) const;

    // ---- Selection state ------------------------------------------------------------
    // Switches selection mode on or off; every change shows the outline again.
    void SetSelectionActive(bool Value) override;

    // ---- What the layers ask of their stack -----------------------------------------
    void SetDirty() override;
    TDIBSurface* GetBaseSurface() override;
    int GetCanvasWidth() const override { return GetWidth(); }
    int GetCanvasHeight() const override { return GetHeight(); }
    int IndexOf(const TCustomLayer* Layer) const override;
    bool HasDocument() const override { return Document != nullptr; }
    bool GetDocNotFillBG() const override;
    bool GetDocTransparent() const override;
    bool GetDocAntialias() const override { return GetAntialias(); }
    TSelectLayer* GetSelection() const override { return Selection.get(); }
    bool GetFloatingRect(TRect& R) const override;
    bool GetOutlineVisible() const override { return OutlineVisible; }
    const TDIBSurface* GetHatch() const override { return Hatch.get(); }
    void SelectionChanged() override;

    // ---- Floating selection (cgs_float.cpp) -----------------------------------------
    // Lifts the selected pixels of the layer at Index (all eligible layers when Index < 0)
    // into temporary layers above their sources; unless Duplicate the hole is filled with
    // Color (UseColor) or the layer's transparent colour.
    void LiftSelection(int Index, bool UseColor, uint32_t Color, bool Duplicate, bool RecordUndo);
    // Removes the temporary layers and puts a new text layer above the layer at Index.
    TTextLayer* AddTextLayer(int Index);
    // Image (with an optional 1-bit Mask; Key: its pixel value that stays transparent) as a
    // floating layer above the layer at Index, its top-left at (X, Y).
    void PasteImageAsFloating(int Index, int X, int Y, const TDIBSurface& Image, const TDIBSurface* Mask,
                              TPixelKey Key);
    // An image file as a floating layer above the layer at Index; false when the layer
    // cannot read the file (nothing changes then).
    bool PasteFileAsFloating(int Index, const std::string& FileName, int X, int Y);
    // Moves and scales the floating content to R; false when refused (the target is locked
    // or hidden) or when nothing floats.
    bool SetFloatingRect(const TRect& R);
    double GetFloatingAngle() const;
    // Rotates the floating content; false when refused, nothing floats or Angle is not finite.
    bool SetFloatingAngle(double Angle);
    // Merges every floating layer (or the text layer) into the layer below it.
    void CommitFloating();
    // Leaves selection mode dropping the floating content: the lifted area stays cut out
    // and the history keeps the lift's step (Edit > Cut, Delete).
    void CancelFloating();
    // Removes the temporary layers; with Merge their content goes back where it was lifted,
    // unchanged content exactly (colour and alpha), without a step left for it.
    void DropFloating(bool Merge);
    bool IsFloatingUnchanged() const;
    bool IsFloatingTargetLocked(int Value) const;
    bool IsFloatingTargetHidden() const;
    // Frees every temporary layer, top down.
    void RemoveTemporaryLayers();
    // Recomposites R with the temporary layers left out.
    void CompositeWithoutFloating(const TRect& R);
    // Draws a floating layer into Target at D (AWidth x AHeight, the selection's angle),
    // with its alpha when in effect, else skipping Key.
    void MergeFloatingLayer(TFastLayer& Floating, TFastLayer& Target, const TRect& D, int AWidth, int AHeight,
                            TPixelKey Key);

    // ---- Fields ---------------------------------------------------------------------
    std::vector<std::unique_ptr<TCustomLayer>> Items;
    TFrameList* Document = nullptr;
    std::unique_ptr<TFastLayer> Base;
    std::unique_ptr<TSelectLayer> Selection;
    std::unique_ptr<TOverLayer> Overlay;
    bool Dirty = false;
    bool SelectionActive = false;
    std::unique_ptr<TDIBSurface> Hatch;
    TRect FloatOrigRect{};
    std::function<void(TFastLayerList* Sender, bool StructureChanged)> OnChange;
    bool FloatChanged = false;
    bool FloatNew = false;
    bool StructureChanged = false;
    bool LiftedAll = false;
    bool OutlineVisible = true;
    bool FloatMoved = false;
    TLastView LastView;

    // The document's background colour (white without document) as a pixel value of
    // Target: the nearest colour-table entry at 8 bits or less.
    uint32_t BackgroundPixel(const TDIBSurface& Target) const;

private:
    void FillBackground(const TRect& R);
};

// The smooth zoom-out of the view: SourceRect of Source shrunk into DestRect of the 24-bit
// View, each view pixel the mean of the source pixels it covers (pixels off the source
// leave the view alone).
void BoxStretchToDIB(const TDIBSurface& Source, TDIBSurface& View, const TRect& DestRect, const TRect& SourceRect);

// The 8 x 8 one-bit marching-ants hatch: black where (x + y) mod 8 < 4, white elsewhere.
void MakeHatch(TDIBSurface& Hatch);

// ---------------------------------------------------------------------------------------

// Disposal methods of a frame.
enum : uint8_t { DisposalNone = 0, DisposalLeave = 1, DisposalBackground = 2, DisposalPrevious = 3 };

class TFrame {
public:
    TFrame(TFrameList* ADocument, bool Fill);
    ~TFrame();
    TFrame(const TFrame&) = delete;
    TFrame& operator=(const TFrame&) = delete;

    void Assign(const TFrame& Source);
    std::string GetDisplayName() const;
    void RenderTo(TDIBSurface& Surface);
    void ConvertTransColor(bool ToRGB, bool ToGray);
    // Delay is kept at 0 or more, Disposal within 0..3.
    void SetDelay(int64_t Value);
    void SetDisposal(int Value);
    // The index in the document, -1 when the frame belongs to none.
    int GetIndex() const;
    // Native records (cgs_native.cpp): the "Frame" element, the binary frame record, and
    // a binary record's layers merged into this frame.
    void WriteXml(TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);
    void ReadXml(const TMvXmlElement& Element, TStream& DataStream, const TFrameListHeader& Header);
    void WriteBinary(TStream& Stream, const TFrameListHeader& Header);
    void ReadBinary(TStream& Stream, const TFrameListHeader& Header);
    void ReadLayerPixels(TStream& Stream, const TFrameListHeader& Header);

    std::string Name;
    TPixelKey TransColor = NoPixelValue;
    int32_t Delay = 1000;
    uint8_t Disposal = DisposalBackground;
    std::unique_ptr<TFastLayerList> Layers;
    TFrameList* Document = nullptr;
};

// The seven document events.
using TLayerChangeEvent = std::function<void(TFastLayerList* Sender, bool StructureChanged)>;
using TQueryDraggingEvent = std::function<bool(TFrameList* Sender)>;
using TUndoStepEvent = std::function<void(TFrameList* Sender, TCustomUndo* Step)>;
using TUndoPositionEvent = std::function<void(TFrameList* Sender, int Position)>;
using TDocumentEvent = std::function<void(TFrameList* Sender)>;

// The part of the user interface to refresh after a step was undone or redone.
enum class TUndoChange : uint16_t {
    ucPalette = 1,
    ucRebind = 2,
    ucFrameList = 4,
    ucLayerList = 8,
    ucSize = 16,
    ucRedraw = 32,
    ucLayerProps = 64,
    ucFrameProps = 128,
    ucFrameNames = 256,
    ucActiveFrame = 512,
};
using TUndoChanges = uint16_t;
constexpr TUndoChanges operator|(TUndoChange A, TUndoChange B) { return TUndoChanges(uint16_t(A) | uint16_t(B)); }
constexpr TUndoChanges operator|(TUndoChanges A, TUndoChange B) { return TUndoChanges(A | uint16_t(B)); }
constexpr bool HasChange(TUndoChanges Set, TUndoChange C) { return (Set & uint16_t(C)) != 0; }

// The most frames that keep their pixels resident at once.
constexpr int MaxResidentFrames = 10;
constexpr int WorkSurfaceCount = 8;

// The 40-byte summary of a native file's header (also the head of the frame clipboard
// block and of the undo files of deleted frames and layers). The byte layout is written and
// read field by field, little-endian, in this order.
struct TFrameListHeader {
    int32_t Version = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Bpp = 0;
    int32_t Count = 0;
    uint8_t SyncPal = 0;
    uint8_t Randomized = 0;
    uint8_t CompType = 0;
    uint8_t Reserved1 = 0;
    int32_t BGColor = 0;
    int32_t BlockWidth = 0;
    int32_t BlockHeight = 0;
    uint8_t NotFillBG = 0;
    uint8_t CompLevel = 0;
    uint8_t Reserved2[2] = {0, 0};
};
constexpr int FrameListHeaderSize = 40;
constexpr int32_t FrameListHeaderVersion = 200;
constexpr int32_t FrameListHeaderOldVersion = 107;

// Called after each frame a native reader has read: (document, index, frame count).
using TFrameLoadedEvent = std::function<void(TFrameList* Sender, int Index, int Count)>;

// A document: frames of one size and depth, the undo history and the document's switches.
class TFrameList {
public:
    TFrameList();
    ~TFrameList();
    TFrameList(const TFrameList&) = delete;
    TFrameList& operator=(const TFrameList&) = delete;

    // ---- Frames ---------------------------------------------------------------------
    // Empties the frame cache and frees every frame; the history stays.
    void Clear();
    int GetCount() const { return int(Items.size()); }
    // Null out of range; a frame returned is touched in the frame cache.
    TFrame* GetFrame(int Index);
    TFrame* PeekFrame(int Index) const;
    void TouchFrame(TFrame* Frame);
    TFrame* AddFrame(bool Fill);
    TFrame* InsertFrame(int Index, bool Fill);
    void DeleteFrame(int Index);
    // Moves a frame to another index; the active index follows the active frame.
    void MoveFrame(int CurIndex, int NewIndex);
    // Inserts a frame made elsewhere at Index (count: appended); it must match frame 0's
    // size and depth. Returns the frame.
    TFrame* InsertExistingFrame(int Index, std::unique_ptr<TFrame> Frame);
    std::unique_ptr<TFrame> ExtractFrame(int Index);
    int IndexOf(const TFrame* Frame) const;
    void SetActiveIndex(int Index);
    int GetActiveIndex() const { return ActiveIndex; }
    // Fills the header record from the document: version 200 (Current) or 107, frame 0's
    // width, height and depth, the frame count, SyncPal, BGColor and NotFillBG, all else 0.
    // Raises EInvalidGraphicOperation for a document without frames.
    void GetHeader(TFrameListHeader& Header, bool Current) const;
    int GetWidth() const;
    int GetHeight() const;
    int GetBpp() const;
    void SetBpp(int Bpp);
    // Resizes every frame's canvas (layers keep their content at the top-left).
    void SetSize(int AWidth, int AHeight, int Bpp);
    void SetSyncPal(bool Value);
    const TColorTable& GetPalette(int Index);
    void CopyPaletteToAll(int Source);
    bool PalettesEqual() const;
    int GetUsedPaletteColors(std::vector<TRGBQuad>& Colors);
    void SetBGColor(TColor Color);
    void SetNotFillBG(bool Value);
    void SetOnionSkin(int Mode);
    // Frame 0 becomes a copy of the clipboard's standard bitmap (a 32-bit one a 24-bit layer
    // with its alpha in effect); false, changing nothing, when the clipboard holds none.
    bool LoadFromClipboard();

    // ---- Frame clipboard (cgs_frameclip.cpp) -----------------------------------------
    // Puts the frames of Indexes (in document order, each once) on the clipboard.
    void CopyFramesToClipboard(const std::vector<int>& Indexes);
    // The number of clipboard frames that can be pasted; with Index >= 0 they are inserted
    // there. Without Resize a depth other than the document's gives 0. A damaged block
    // raises before the document changes.
    int PasteFrames(int Index, TFrameListHeader& Header, bool Resize, bool AdoptProps);
    // The clipboard's frame count when its size and depth are the document's (else 0);
    // with Index >= 0 their layers go on top of the frames from Index on, frames beyond
    // the end are appended. Width, Height and Bpp are the clipboard's.
    int PasteFramesOver(int Index, int& Width, int& Height, int& Bpp);
    void InvalidateAll();
    void PrepareWorkSurfaces();
    int IndexOfLayerList(const TFastLayerList* Stack) const;
    bool HasLockState(int State) const;
    double GetTotalDuration() const;
    void RotateAll(bool AAntialias, bool FillSwitch, double Angle, uint32_t FillValue, bool AllLayers);
    void MergeVisibleLayers(bool DeleteMerged);
    void Assign(const TFrameList& Source, bool WithFrames);

    // ---- Native format (cgs_native.cpp, cgs_native_old.cpp) -------------------------
    void SaveToStream(TStream& Stream);
    // Writes a new file beside FileName and renames it over FileName only when it is
    // complete, so a failed save leaves the old file as it was. CompType, CompLevel and
    // Code are accepted for the save options and not used.
    void SaveToFile(const std::string& FileName, int CompType = 0, int CompLevel = 0, uint32_t Code = 0);
    void LoadFromStream(TStream& Stream, int& CompType, const TFrameLoadedEvent& OnFrameLoaded, int& CompLevel,
                        int& Count, bool FirstOnly);
    void LoadFromFile(const std::string& FileName);
    void LoadOldFormat(TStream& Stream, int& CompType, const TFrameLoadedEvent& OnFrameLoaded, int& CompLevel,
                       int& Count, bool FirstOnly);

    // ---- Undo history ---------------------------------------------------------------
    // Pushes a step; the document owns it from then on.
    void AddUndo(std::unique_ptr<TCustomUndo> Step);
    void AddLayerUndo(std::unique_ptr<TCustomUndo> Step, const TCustomLayer& Layer);
    void AddDrawUndo(const TRect& R, const TCustomLayer& Layer, const std::string& Caption);
    // Pushes a whole-document step (TDrawAllUndo, cgs_undos.h); Resized: the canvas changes.
    void AddDrawAllUndo(const std::string& Caption, bool Resized);
    void Undo(TUndoChanges& Changes);
    void Redo(TUndoChanges& Changes);
    void UndoGroup(TUndoChanges& Changes);
    void RedoGroup(TUndoChanges& Changes);
    bool CanUndo() const;
    bool CanRedo() const;
    void DeleteLastUndo();
    void ClearUndo();
    TCustomUndo* GetUndo(int Index) const;
    int GetUndoCount() const { return int(UndoList.size()); }
    TCustomUndo* GetLastUndo() const;
    int IndexOfUndo(const TCustomUndo* Step) const;

    // ---- Fields ---------------------------------------------------------------------
    std::vector<std::unique_ptr<TFrame>> Items;
    bool Antialias = false;
    bool SyncPal = true;
    TLayerChangeEvent OnLayerChange;
    std::vector<std::unique_ptr<TCustomUndo>> UndoList;
    int32_t UndoPosition = 0;
    int32_t ActiveIndex = 0;
    bool Modified = false;
    bool Transparent = true;
    // Not owned; cleared before a frame is freed. Absent while the document is destroyed.
    std::unique_ptr<std::vector<TFrame*>> ResidentFrames;
    TColor BGColor = 0xFFFFFF;
    int32_t OnionMode = -1;
    bool NotFillBG = true;
    TQueryDraggingEvent OnQueryDragging;
    bool HistoryTruncated = false;
    TUndoStepEvent OnUndoAdd;
    TUndoStepEvent OnUndoDelete;
    TUndoPositionEvent OnRedo;
    TUndoPositionEvent OnUndo;
    int32_t ChangeCount = 0;
    TDocumentEvent OnSelectionChange;
    std::array<std::unique_ptr<TDIBSurface>, WorkSurfaceCount> WorkSurfaces;
    TRect DirtyRect{};
    bool FullRedraw = false;
    bool PreviewMaskOn = false;
    uint8_t AviImportMode = 0;
    int32_t AviStartFrame = 0;
    int32_t AviEndFrame = 0;
    float AviFrameStep = 0;
    uint8_t PlayMode = 0;
    int32_t LoopStart = 0;
    int32_t LoopEnd = -1;
    bool PingPongBack = false;
    TPoint PastePos{};
    // Set when a native file was read with a damaged later frame: what was read is kept,
    // and the image window saves under a new name instead of over the damaged file.
    bool LoadDamaged = false;

    // Raises EInvalidGraphicOperation when the document has frames and Stack's size or depth
    // is not theirs.
    void CheckFrameShape(const TFastLayerList& Stack) const;

private:
    void MarkAllDirty();
    // A new frame of frame 0's shape and palette, not yet in the list. Without WithLayer its
    // stack holds no layer (for a record that brings its own), so none is sized and dropped.
    std::unique_ptr<TFrame> MakeFrame(bool Fill, bool WithLayer = true);
    void FreeStep(size_t Index);
    // What follows every single undo or redo: the active frame recomposites, Modified is
    // recomputed.
    void AfterStep();
};

// Set by the main window: the document loaders' status text (empty when done) and their
// progress in percent (0 when done).
extern std::function<void(TFrameList* Document, const std::string& Text)> DocStatusProc;
extern std::function<void(TFrameList* Document, int Percent)> DocProgressProc;
// The default four-character file code of the native format; 0 until a script sets it.
extern uint32_t FileCode;
// The preview speed in percent (100 = as the delays say).
extern int32_t PreviewSpeed;
// A frame's display time at the preview speed, in milliseconds, computed in 64 bits.
int64_t GetPreviewDelay(int32_t Delay);

// ---------------------------------------------------------------------------------------
// Undo steps

// The base of every undo step. Steps name their frame and layer by index only (the layer
// counted over the real layers of the frame's stack).
class TCustomUndo {
public:
    explicit TCustomUndo(TFrameList* ADocument);
    virtual ~TCustomUndo();
    TCustomUndo(const TCustomUndo&) = delete;
    TCustomUndo& operator=(const TCustomUndo&) = delete;

    virtual std::string GetCaption() const;
    virtual void Undo();
    virtual void Redo();
    virtual TUndoChanges GetChanges() const;

    TFrame* GetFrame() const;
    void SetFrame(const TFrame& Frame);
    TCustomLayer* GetLayer() const;
    void SetLayer(const TCustomLayer& Layer);
    // WorkDir + the step's identity in upper-case hexadecimal + ".und"; with Index >= 0,
    // + "_" + Index + ".und".
    std::string GetTempFileName(int Index = -1) const;
    // Writes the step's temporary file (owner-only) through Write, making the work folder
    // when missing: the bytes go to a new file beside it that then takes its name, replacing
    // a file left there (a link is replaced, never followed). The file is deleted by the
    // destructor. Raises when it cannot, naming the file.
    void WriteTempFile(const std::function<void(TStream&)>& Write, int Index = -1);
    std::unique_ptr<TStream> OpenTempFile(int Index = -1) const;

    TFrameList* Document = nullptr;
    int32_t FrameIndex = 0;
    int32_t LayerIndex = 0;
    // The process-unique identity in the temporary file names.
    const uint64_t Identity;

private:
    std::vector<std::string> tempFiles_;
};

// A step that also knows its frame or layer from the start.
template <class Step, class... Args>
std::unique_ptr<Step> CreateUndoForFrame(TFrameList* ADocument, const TFrame& Frame, Args&&... A)
{
    auto s = std::make_unique<Step>(ADocument, std::forward<Args>(A)...);
    s->SetFrame(Frame);
    return s;
}
template <class Step, class... Args>
std::unique_ptr<Step> CreateUndoForLayer(TFrameList* ADocument, const TCustomLayer& Layer, Args&&... A)
{
    auto s = std::make_unique<Step>(ADocument, std::forward<Args>(A)...);
    s->SetLayer(Layer);
    return s;
}

// The pixels (and alpha plane) of a rectangle of one layer; undo and redo swap them.
class TDrawUndo : public TCustomUndo {
public:
    TDrawUndo(TFrameList* ADocument, const TCustomLayer& Layer, const TRect& R, const std::string& ACaption);
    std::string GetCaption() const override { return Caption; }
    void Undo() override;
    void Redo() override { Undo(); }
    // Keeps only R (layer coordinates) of the saved pixels.
    void Crop(const TRect& R);

    std::unique_ptr<TDIBSurface> Saved;
    int32_t SavedLeft = 0;
    int32_t SavedTop = 0;
    std::string Caption;
};

// The alpha plane of one layer (or its absence); undo and redo swap it.
class TAlphaUndo : public TCustomUndo {
public:
    TAlphaUndo(TFrameList* ADocument, const TCustomLayer& Layer, const std::string& ACaption);
    std::string GetCaption() const override { return Caption; }
    void Undo() override;
    void Redo() override { Undo(); }
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucRedraw); }

    std::unique_ptr<TDIB> SavedAlpha;
    std::string Caption;
};

// The move of a floating selection of one layer (cgs_moveundo.cpp): Before holds the lifted
// area as it was (none when nothing was cut), After the area the content was merged into.
class TMoveUndo : public TCustomUndo {
public:
    TMoveUndo(TFrameList* ADocument, const TCustomLayer& Layer, const TRect& R);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucRebind); }
    // Saves R (clipped to the layer) as the area the content is merged into.
    void SetTarget(const TRect& R);

    std::unique_ptr<TDrawUndo> Before;
    std::unique_ptr<TDrawUndo> After;
};

// The move of a floating selection lifted from every layer: one TMoveUndo per real layer
// that is visible or, with LayerEditInvisibleLayer 1, every one.
class TMoveAllUndo : public TCustomUndo {
public:
    TMoveAllUndo(TFrameList* ADocument, const TFrame& Frame, const TRect& R);
    std::string GetCaption() const override;
    void Undo() override;
    void Redo() override;
    TUndoChanges GetChanges() const override { return TUndoChanges(TUndoChange::ucRebind); }
    void SetTarget(const TRect& R);

    std::vector<std::unique_ptr<TMoveUndo>> Steps;
};

}  // namespace kv
