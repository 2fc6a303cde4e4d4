// The selection layer TSelectLayer and the canvases its outline is drawn on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "document/cgs_layer.h"

namespace kv {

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
// direct-colour view); the XOR line inverts the pixels of the line. Only pixels inside Clip
// (empty: the whole surface) are drawn, the same pixels the whole drawing puts there.
class TSurfaceOutlineCanvas : public TOutlineCanvas {
public:
    explicit TSurfaceOutlineCanvas(TDIBSurface& ATarget) : Target(ATarget) {}
    void FillHatch(const TRect& R, const TDIBSurface& Hatch) override;
    void FrameRect(const TRect& R, uint32_t Color) override;
    void XorLine(TPoint A, TPoint B) override;
    TDIBSurface& Target;
    TRect Clip{};

private:
    TRect Clipped(const TRect& R) const;
};

// What a point hits on a selection's frame: nothing, one of the eight handles (the corners,
// then the middles of the top, bottom, left and right edges), the rotation handle, or the
// inside.
enum class TSelectionHit : uint8_t {
    None = 0,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    Top,
    Bottom,
    Left,
    Right,
    Rotate,
    Inside,
};

// How far, in view pixels, a handle's box on the selection's frame reaches beyond the point it
// marks (the box spans that point - 4 to that point + 4, exclusive).
constexpr int SelectionHandleReach = 5;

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
    // (canvas - origin) x Zoom div 100. A handle reaches SelectionHandleReach view pixels
    // beyond the corner or side it marks.
    void DrawOutline(TDIBSurface& View, int DestWidth, int DestHeight, int OriginX, int OriginY, int SourceWidth,
                     int SourceHeight, int Zoom, bool NoHandles);
    // The same drawing (the same origin and zoom), only its pixels inside Part of the view.
    void DrawOutlinePart(TDIBSurface& View, const TRect& Part, int OriginX, int OriginY, int Zoom, bool NoHandles);
    // The same on a canvas of DestWidth x DestHeight, the zoom taken from the sizes.
    void DrawOutlineToCanvas(TOutlineCanvas& Canvas, int DestWidth, int DestHeight, int OriginX, int OriginY,
                             int SourceWidth, int SourceHeight, bool NoHandles);
    // What the window point (X, Y) at Zoom hits on the frame; with a text layer only the inside.
    TSelectionHit HitTest(int X, int Y, int Zoom) const;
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

}  // namespace kv
