// TToolHost: what an image window asks the main window on each mouse event (the current tool,
// the colours, the paint mode and opacity, the pen and the tile, the layer guards, the status
// output), a plain implementation with fixed answers for tests and script-free use, and the
// host the image windows use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "document/cgs_layer.h"
#include "platform/types.h"
#include "shell/statusinfo.h"

namespace kv {

class TFastLayerList;

// Cursor numbers of the main window's cursor list that the tool input chooses.
enum : int {
    crDefault = 0,
    crSizeNWSE = -8,
    crSizeNESW = -6,
    crSizeNS = -7,
    crSizeWE = -9,
    crHourGlass = -11,
    crIBeam = -4,
    crRectSelect = 7,
    crWandSelect = 8,
    crSwap = 11,
    crPick = 12,
    crLassoSelect = 13,
    crAddSelect = 14,
    crSubtractSelect = 15,
    crLassoAdd = 16,
    crLassoSubtract = 17,
    crWandAdd = 18,
    crWandSubtract = 19,
    crRotate = -21,
    crMove = -22,
};

// The main window's tool numbers.
enum : int {
    ToolMagnifier = 0,
    ToolMover = 1,
    ToolRectSelection = 2,
    ToolOvalSelection = 3,
    ToolLasso = 4,
    ToolMagicWand = 5,
    ToolPen = 6,
    ToolConnectLine = 7,
    ToolRectangle = 8,
    ToolFilledRectangle = 9,
    ToolOval = 10,
    ToolFilledOval = 11,
    ToolFloodFill = 12,
    ToolColorReplacer = 13,
    ToolText = 14,
    ToolSelectionByColor = 15,
    ToolSplineCurve = 16,
    ToolCount = 17,
};

// The hot-key kinds of a mouse input handed to ExecuteHotKey.
enum : uint8_t { HotKeyMiddleButton = 2, HotKeyWheelUp = 3, HotKeyWheelDown = 4 };

// Shift-state bits of the mouse and key events the image window hands on.
enum : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4 };

// A method the layer guards call when they refuse, before any message is shown.
using TToolRefuseProc = std::function<void()>;

class TToolHost {
public:
    virtual ~TToolHost() = default;

    // ---- Tool selection ---------------------------------------------------------------
    // The current tool, 0 .. ToolCount - 1.
    virtual int GetCurrentTool() const = 0;
    virtual void SelectTool(int Tool) = 0;
    // The cursor number of the current tool.
    virtual int GetToolCursor() const = 0;
    // The setting "Popup" of section "Keys": 0 Alt is the tools' modifier key, 1 Space.
    virtual int GetPopupSetting() const = 0;

    // ---- Colours and drawing state ----------------------------------------------------
    // A palette index up to 8 bits per pixel, else a pixel value; -1 = none.
    virtual int64_t GetFirstColor() const = 0;
    virtual int64_t GetSecondColor() const = 0;
    virtual void SetFirstColor(int64_t Value) = 0;
    virtual void SetSecondColor(int64_t Value) = 0;
    // PaintNormal, PaintClear or PaintOpacity (cgs_layer.h); Normal on a layer without alpha.
    virtual int GetPaintMode() const = 0;
    // 0 .. 255.
    virtual int GetOpacity() const = 0;
    // The opacity bar takes a picked alpha.
    virtual void SetOpacity(int Value) = 0;
    // The pen: a 1-bit surface cropped to its set pixels; a stamp for point (x, y) covers
    // (x + PenOffset.X, y + PenOffset.Y, PenSize.X x PenSize.Y). Null: no pen.
    virtual const TDIBSurface* GetPenDIB() = 0;
    virtual TPoint GetPenOffset() const = 0;
    virtual TPoint GetPenSize() const = 0;
    // The tile pattern of the two colours for the current layer stack; null when none.
    virtual const TTileDIB* GetTileDIB() = 0;
    // Rebuilds the tile from First and Second when Force is set or it is out of date.
    virtual const TTileDIB* BuildTileDIB(int64_t First, int64_t Second, bool Force) = 0;

    // ---- Guards -----------------------------------------------------------------------
    // True when drawing on the current layer is refused; OnRefuse runs before any message.
    virtual bool CheckLayerLocked(const TToolRefuseProc& OnRefuse) = 0;
    virtual bool CheckLayerInvisible(const TToolRefuseProc& OnRefuse) = 0;

    // ---- Input the main window handles ------------------------------------------------
    // Runs the command bound to a mouse input (HotKeyMiddleButton ...); false when none is.
    virtual bool ExecuteHotKey(uint8_t Kind, unsigned Shift) = 0;
    // A right drag became a temporary rectangle selection: the main window feeds its moves
    // and its release from then on.
    virtual void SetRightDragging(bool Value) = 0;

    // ---- Status output ----------------------------------------------------------------
    virtual void SetHintText(const std::string& Text) = 0;
    virtual void ShowCursorInfo(const TCursorInfo& Info) = 0;

    // ---- Texts ------------------------------------------------------------------------
    // The undo caption of a drawing tool (its command title).
    virtual std::string GetToolCaption(int Tool) const = 0;
};

// Fixed answers: black and white (0 and 0xFFFFFF, or indexes 0 and 1 at 8 bits or less are
// the caller's choice: set FirstColor and SecondColor), the Pen, paint mode Normal, opacity
// 255, a 1-pixel pen and a one-colour tile built for the depth of the layer it is asked for.
// The status output and the selected tools are kept for tests to read.
class TDefaultToolHost : public TToolHost {
public:
    TDefaultToolHost();
    ~TDefaultToolHost() override;

    int Tool = ToolPen;
    int Popup = 0;
    int64_t FirstColor = 0;
    int64_t SecondColor = 0xFFFFFF;
    int PaintMode = PaintNormal;
    int Opacity = 255;
    // The depth (and colour table) the tile is built for; set by the image window or tests.
    int TileDepth = 24;
    TColorTable TileColors;
    bool LayerLocked = false;
    bool LayerInvisible = false;
    bool HotKeyBound = false;
    bool RightDragging = false;
    int ToolCursor = 0;
    std::string HintText;
    TCursorInfo LastCursorInfo;
    int CursorInfoCount = 0;
    int HotKeyCount = 0;

    // The pen surface (1 x 1, set); tests may replace it and PenOffset / PenSize.
    TDIBSurface Pen;
    TPoint PenOffset{0, 0};
    TPoint PenSize{1, 1};
    // A 48 x 48 tile of the pattern Pattern (16 x 16 bits, set: first colour); empty: every
    // pixel the first colour.
    std::function<bool(int X, int Y)> Pattern;

    int GetCurrentTool() const override { return Tool; }
    void SelectTool(int ATool) override { Tool = ATool; }
    int GetToolCursor() const override { return ToolCursor; }
    int GetPopupSetting() const override { return Popup; }
    int64_t GetFirstColor() const override { return FirstColor; }
    int64_t GetSecondColor() const override { return SecondColor; }
    void SetFirstColor(int64_t Value) override;
    void SetSecondColor(int64_t Value) override;
    int GetPaintMode() const override { return PaintMode; }
    int GetOpacity() const override { return Opacity; }
    void SetOpacity(int Value) override { Opacity = Value; }
    const TDIBSurface* GetPenDIB() override { return &Pen; }
    TPoint GetPenOffset() const override { return PenOffset; }
    TPoint GetPenSize() const override { return PenSize; }
    const TTileDIB* GetTileDIB() override;
    const TTileDIB* BuildTileDIB(int64_t First, int64_t Second, bool Force) override;
    bool CheckLayerLocked(const TToolRefuseProc& OnRefuse) override;
    bool CheckLayerInvisible(const TToolRefuseProc& OnRefuse) override;
    bool ExecuteHotKey(uint8_t Kind, unsigned Shift) override;
    void SetRightDragging(bool Value) override { RightDragging = Value; }
    void SetHintText(const std::string& Text) override { HintText = Text; }
    void ShowCursorInfo(const TCursorInfo& Info) override;
    std::string GetToolCaption(int ATool) const override;

    // Marks the tile out of date (after a colour, depth or pattern change).
    void InvalidateTile() { tileDirty_ = true; }
    // The tile follows the layers it paints on: their depth and, at 8 bits or less, the colour
    // table of their base layer; it is built again only when either changed.
    void FollowLayers(const TFastLayerList& Layers);

private:
    std::unique_ptr<TTileDIB> tile_;
    bool tileDirty_ = true;
};

// Builds Tile as 3 x 3 repetitions of a 16 x 16 pattern at Depth (with Colors at 8 bits or
// less): pattern bit set takes First, clear takes Second; a value below 0 leaves its pixels
// out of the tile's mask (both below 0: nothing is painted). An empty Pattern is all set.
void BuildToolTile(TTileDIB& Tile, int Depth, const TColorTable& Colors, int64_t First, int64_t Second,
                   const std::function<bool(int X, int Y)>& Pattern);

// The host the image windows ask; a TDefaultToolHost until the main window installs its own.
TToolHost& GetToolHost();
// Installs Host (not owned; null restores the default one).
void SetToolHost(TToolHost* Host);

}  // namespace kv
