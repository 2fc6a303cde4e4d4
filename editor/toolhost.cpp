// The plain tool host and the host the image windows ask.
#include "editor/toolhost.h"

#include "document/cgs.h"
#include "raster/dibformat.h"
#include "services/langs.h"

namespace kv {

// Gives the image windows the host they ask for tool, colours, pen and tile: the installed one, or
// a default that answers from its public fields. The default host builds its tile lazily: the
// colour setters, FollowLayers and InvalidateTile only mark it out of date, and BuildTileDIB
// rebuilds the one kept surface at the next request. Code that writes the colour, depth or pattern
// fields directly must mark the tile itself.
TDefaultToolHost::TDefaultToolHost()
{
    MakeMask(Pen, 1, 1, true);
    FillGreyRamp(TileColors);
}

TDefaultToolHost::~TDefaultToolHost() = default;

void TDefaultToolHost::SetFirstColor(int64_t Value)
{
    FirstColor = Value < 0 ? -1 : Value;
    tileDirty_ = true;
}

void TDefaultToolHost::SetSecondColor(int64_t Value)
{
    SecondColor = Value < 0 ? -1 : Value;
    tileDirty_ = true;
}

const TTileDIB* TDefaultToolHost::GetTileDIB() { return BuildTileDIB(FirstColor, SecondColor, false); }

void TDefaultToolHost::FollowLayers(const TFastLayerList& Layers)
{
    const int bpp = Layers.GetBpp();
    const TDIBSurface* base = Layers.Base ? Layers.Base->Surface.get() : nullptr;
    // Above 8 bits the tile holds pixel values, so a changed colour table alone does not force a
    // rebuild there.
    if (TileDepth != bpp || (base && bpp <= 8 && TileColors != base->ColorTable)) {
        TileDepth = bpp;
        if (base)
            TileColors = base->ColorTable;
        InvalidateTile();
    }
}

// First and Second are not compared with those of the last build: without Force or a dirty mark
// the kept tile comes back, whatever colours are passed.
const TTileDIB* TDefaultToolHost::BuildTileDIB(int64_t First, int64_t Second, bool Force)
{
    if (TileDepth <= 0)
        return nullptr;
    if (!tile_)
        tile_ = std::make_unique<TTileDIB>();
    if (Force || tileDirty_) {
        // A forced build (the eraser's colours) stays until the next forced build or change.
        tileDirty_ = false;
        BuildToolTile(*tile_, TileDepth, TileColors, First, Second, Pattern);
    }
    return tile_.get();
}

bool TDefaultToolHost::CheckLayerLocked(const TToolRefuseProc& OnRefuse)
{
    if (LayerLocked && OnRefuse)
        OnRefuse();
    return LayerLocked;
}

bool TDefaultToolHost::CheckLayerInvisible(const TToolRefuseProc& OnRefuse)
{
    if (LayerInvisible && OnRefuse)
        OnRefuse();
    return LayerInvisible;
}

bool TDefaultToolHost::ExecuteHotKey(uint8_t, unsigned)
{
    ++HotKeyCount;
    return HotKeyBound;
}

void TDefaultToolHost::ShowCursorInfo(const TCursorInfo& Info)
{
    LastCursorInfo = Info;
    ++CursorInfoCount;
}

std::string TDefaultToolHost::GetToolCaption(int ATool) const
{
    struct TCaption {
        int Tool;
        int Index;
        const char* Text;
    };
    static const TCaption captions[] = {
        {ToolPen, ucToolPen, "Pen(Tool)"},
        {ToolConnectLine, ucToolConnectLine, "Connect Line(Tool)"},
        {ToolRectangle, ucToolRectangle, "Rectangle(Tool)"},
        {ToolFilledRectangle, ucToolFilledRectangle, "Filled Rectangle(Tool)"},
        {ToolOval, ucToolOval, "Oval(Tool)"},
        {ToolFilledOval, ucToolFilledOval, "Filled Oval(Tool)"},
        {ToolFloodFill, ucToolFloodFill, "Flood Fill(Tool)"},
        {ToolColorReplacer, ucToolColorReplacer, "Color Replacer(Tool)"},
        {ToolText, ucToolText, "Text(Tool)"},
        {ToolSplineCurve, ucToolSplineCurve, "Spline Curve(Tool)"},
    };
    // A caption in UndoCaptions wins over the built-in text; a tool without a row, such as the
    // magnifier, gets an empty string.
    for (const TCaption& c : captions)
        if (c.Tool == ATool)
            return UndoCaptions[size_t(c.Index)].empty() ? c.Text : UndoCaptions[size_t(c.Index)];
    return {};
}

void BuildToolTile(TTileDIB& Tile, int Depth, const TColorTable& Colors, int64_t First, int64_t Second,
                   const std::function<bool(int X, int Y)>& Pattern)
{
    // Three repeats of 16 make the tile 48 x 48, and the modulo in bit lets x = 20 read pattern
    // column 4.
    constexpr int cell = 16;
    Tile.SetAllowSwap(false);
    Tile.SetSize(cell * 3, cell * 3, Depth);
    if (Depth <= 8) {
        Tile.ColorTable = Colors;
        Tile.ApplyColorTable();
    }
    auto bit = [&](int X, int Y) { return Pattern ? Pattern(X % cell, Y % cell) : true; };
    const uint32_t first = First < 0 ? 0 : uint32_t(First);
    const uint32_t second = Second < 0 ? 0 : uint32_t(Second);
    for (int y = 0; y < Tile.Height; ++y)
        for (int x = 0; x < Tile.Width; ++x) {
            uint32_t v = bit(x, y) ? first : second;
            if (Depth == 32)
                v |= 0xFF000000u;
            Tile.SetPixel(x, y, v);
        }
    // With both colours given every pixel paints, so no mask is needed and one left from an
    // earlier build is freed.
    if (First >= 0 && Second >= 0) {
        Tile.FreeMask();
        return;
    }
    Tile.CreateMask();
    TDIBSurface& m = *Tile.Mask;
    MakeMask(m, Tile.Width, Tile.Height, false);
    if (First < 0 && Second < 0)
        return;
    // Just one colour is given here. If it is First, the set pattern bits enter the mask; if it is
    // Second, First >= 0 is false and the clear bits do.
    for (int y = 0; y < m.Height; ++y)
        for (int x = 0; x < m.Width; ++x)
            if (bit(x, y) == (First >= 0))
                SetMaskBits(m, TRect{x, y, x + 1, y + 1}, true);
}

namespace {

TToolHost* installedHost = nullptr;

TDefaultToolHost& DefaultHost()
{
    // Built at the first request and kept until the program ends, so SetToolHost(nullptr) returns
    // to the same object with its state intact.
    static TDefaultToolHost host;
    return host;
}

}  // namespace

TToolHost& GetToolHost() { return installedHost ? *installedHost : DefaultHost(); }

void SetToolHost(TToolHost* Host) { installedHost = Host; }

}  // namespace kv
