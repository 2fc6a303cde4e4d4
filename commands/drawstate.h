// The drawing state every image window reads on each mouse event: the first and the second
// colour (palette indexes up to 8 bits, colours above), the paint mode with an opacity per mode,
// the pen surface and the tile pattern, and the rules of the palette tool window's controls
// (the grid's picks, the two colour shapes, swap, page up and down, the colour tip, the colour
// pages' edits with their palette undo). The palette tool window's widgets only show this state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/cgs_layer.h"
#include "editor/paletbox.h"
#include "platform/types.h"
#include "raster/dibsfc.h"
#include "shell/context.h"
#include "shell/defaultpal.h"

namespace kv {

// A picture of the pen or tile lists: Width x Height pixels 0x00RRGGBB, top row first.
struct TThumbImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t At(int X, int Y) const { return Pixels[size_t(Y) * size_t(Width) + size_t(X)]; }
};

constexpr int PenImageSize = 32;
constexpr int TileImageSize = 16;
constexpr int BuiltInPenCount = 8;
constexpr int BuiltInTileCount = 8;
// The stamped point is this pixel of a pen picture.
constexpr int PenCentre = 15;

// The eight built-in pens (round, white on black, centred on pixel 15, 15) and tiles (light
// pixels take the first colour).
std::vector<TThumbImage> MakeBuiltInPens();
std::vector<TThumbImage> MakeBuiltInTiles();
// Reads the ".bmp" files of Folder (letter case of the extension ignored, in name order):
// pictures of the pen size are appended to Pens, of the tile size to Tiles, others skipped.
// A file that cannot be read raises its error.
void LoadPenFolder(const std::string& Folder, std::vector<TThumbImage>& Pens, std::vector<TThumbImage>& Tiles);

// A colour shape of the palette window: a colour (red in the low byte) or none (hatched).
struct TColorShape {
    bool None = false;
    TColor Color = 0;
    int PenWidth = 1;
};

class TDrawState {
public:
    explicit TDrawState(const TCommandContext& Context);
    ~TDrawState();

    // ---- The state ----
    // The grid: its ItemIndex and SecondIndex are the colours up to 8 bits.
    TPaletBoxGrid PaletBox;
    TColorShape ShapeFirst, ShapeSecond, ShapeBack;
    // The colours the tile list shows.
    TColor TileFirstColor = 0, TileSecondColor = 0xFFFFFF;
    // Which colour the colour pages edit: 0 first, 1 second, 2 background.
    int ColorTarget = 0;
    bool PanelUpdating = false;
    // The grid's entries above 8 bits (the main window's table, loaded from "default.pal");
    // the built-in table until one is given.
    const THighColorTable* HighColorTable = nullptr;
    // The last first and second colour shown, kept across documents above 8 bits.
    TColor FirstColorValue = 0, SecondColorValue = 0xFFFFFF;
    int PaintMode = PaintNormal;
    std::array<int, 3> ModeOpacity{255, 255, 255};
    // The opacity bar's value, 0 .. 255.
    double Opacity = 255;
    int ColorPopupTarget = 0;
    // The pen surface (1 bit, index 1 set) and where it sits around the stamped point.
    TDIBSurface PenDIB;
    bool PenChanged = true;
    TPoint PenOffset{-PenCentre, -PenCentre};
    TPoint PenSize{PenImageSize, PenImageSize};
    TTileDIB Tile;
    bool TileDirty = true;
    std::vector<TThumbImage> Pens, Tiles;
    int PenIndex = 0, TileIndex = 0;

    // ---- Getters the image windows call (with a layer stack) ----
    // -1 for none; up to 8 bits the grid index, above the pixel value of the shape's colour.
    TPixelKey GetFirstColor() const;
    TPixelKey GetSecondColor() const;
    // The chosen mode while an image window is active and its current layer has alpha in
    // effect; else Normal.
    int GetPaintMode() const;
    int GetOpacity() const;
    // Rebuilt first when the pen changed.
    TDIBSurface& GetPenDIB();
    // Null without a layer stack; else the pattern with the two colours.
    TTileDIB* GetTileDIB();
    TTileDIB* BuildTileDIB(TPixelKey First, TPixelKey Second, bool Force);

    // ---- Setters and the controls' rules ----
    // A palette index or pixel value of the current depth; -1 for none.
    void SetFirstColor(TPixelKey Value);
    void SetSecondColor(TPixelKey Value);
    // The grid's index change (codes ciFirst, ciSecond, ciBack, ciAll).
    void ChangeIndex(int Codes);
    // Select first (0), second (1) or background (2): the colour pages edit that colour.
    void SelectTarget(int Target);
    // Fits the grid to the depth and palette of the current layer stack.
    void UpdatePaletteBox(bool Reselect);
    // The grid before any document: the 256 entries of the true-colour table.
    void ShowHighColorTable();
    // A colour page gave a new colour (red low) to the edited colour.
    void PanelChanged(TColor Color);
    // Page up and down step the edited index through the palette.
    void PageUp();
    void PageDown();
    // Exchanges the two colours; the edited one stays the edited one.
    void Swap();
    // The colour shape's menu: Target (0 first, 1 second) becomes none.
    void SetTransparent(int Target);
    // The paint-mode actions (Tag 0 Normal, 1 Clear, 2 Opacity) and their cycle.
    void SetPaintModeAction(int Tag);
    int NextPaintMode(bool Forward) const;
    // The opacity bar moved.
    void OpacityChanged(double Value);
    // A pen or a tile was chosen; the lists were given anew.
    void SetPenIndex(int Index);
    void SetTileIndex(int Index);
    void ReloadPens(const std::string& Folder);

    // ---- Colour tip ----
    // Whether a tip is to be shown (or rebuilt) for Index and Color with the "PalGuide"
    // switch; Text is its two lines joined by CR LF. Remembers the last tip.
    bool PaletteTip(bool Guide, int Index, TColor Color, std::string& Text);
    // The tip went away.
    void ForgetTip() { tipIndex_ = -1; tipShown_ = false; }

    // ---- What the state tells the widgets and the active image window ----
    std::function<void(TColor Color)> OnPanelColor;         // the colour pages show it
    std::function<void()> OnShapesChanged;                   // shapes and tile colours
    std::function<void(int First, int Second)> OnEditColors;  // the active window's indexes
    std::function<void()> OnColorTimer;                      // the window's colour timer
    std::function<void()> OnPaintModeShown;                  // mode button and opacity bar

    // The context the state reads (the main window's).
    const TCommandContext& Context;
    int GetDepth() const;

private:
    TDIBSurface* BaseSurface() const;
    TColor PixelColor(TPixelKey Value) const;
    void SetColor(int Which, TPixelKey Value);
    void Changed();
    THighColorTable builtInTable_;
    TColorTable HighTable() const;
    int tipIndex_ = -1;
    TColor tipColor_ = 0;
    bool tipShown_ = false;
};

}  // namespace kv
