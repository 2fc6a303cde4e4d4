// The drawing state and the rules of the palette tool window's controls.
#include "commands/drawstate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands/palettecmds.h"
#include "document/cgs.h"
#include "document/cgs_undos.h"
#include "editor/toolhost.h"
#include "platform/asciicase.h"
#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "services/kvheader.h"

namespace kv {

namespace {

// Holds the drawing colours, pen, tile and paint mode, and keeps the palette grid, the colour
// shapes and the document's palette in step. A pick in the grid reaches ChangeIndex, which copies
// grid colours into the shapes; an edit in the colour pages reaches PanelChanged, which writes the
// colour back to the grid and the palette. The pen and tile surfaces are caches: setters raise
// PenChanged or TileDirty, and GetPenDIB or GetTileDIB rebuilds. After a change of depth or
// palette, UpdatePaletteBox must run so that the grid's indexes fit.
TThumbImage BlankImage(int Size)
{
    TThumbImage t;
    t.Width = t.Height = Size;
    t.Pixels.assign(size_t(Size) * size_t(Size), 0);
    return t;
}

// Light pixels become 1 where a colour picture goes into a black and white one: the nearer
// of black and white, black on a tie.
bool IsLight(uint32_t Rgb)
{
    // The sum of the three bytes is compared with half of 765 without a fraction: grey 127 gives
    // 762 and is dark, grey 128 gives 768 and is light.
    const int sum = int((Rgb >> 16) & 0xFF) + int((Rgb >> 8) & 0xFF) + int(Rgb & 0xFF);
    return 2 * sum > 3 * 255;
}

// A TColor has red in its low byte, while a thumbnail pixel has blue there, so 0x0000FF is red
// here and blue in a TThumbImage.
uint8_t Red(TColor C) { return uint8_t(C); }
uint8_t Green(TColor C) { return uint8_t(C >> 8); }
uint8_t Blue(TColor C) { return uint8_t(C >> 16); }

}  // namespace

std::vector<TThumbImage> MakeBuiltInPens()
{
    // Round pens of these diameters around pixel 15, 15 (even ones reach to 16, 16).
    static constexpr int Diameters[BuiltInPenCount] = {1, 2, 3, 4, 5, 7, 9, 13};
    std::vector<TThumbImage> pens;
    for (int d : Diameters) {
        TThumbImage t = BlankImage(PenImageSize);
        // An even diameter has its centre between two pixels, hence the added half. Diameter 2
        // gives c = 15.5 and r2 = 1, which takes pixels 15 and 16 in both directions; diameter 1
        // gives r2 = 0.25 and takes pixel 15, 15 alone.
        const double c = PenCentre + (d % 2 == 0 ? 0.5 : 0.0), r2 = double(d) * d / 4.0;
        for (int y = 0; y < PenImageSize; ++y)
            for (int x = 0; x < PenImageSize; ++x)
                if ((x - c) * (x - c) + (y - c) * (y - c) <= r2)
                    t.Pixels[size_t(y) * PenImageSize + size_t(x)] = 0xFFFFFF;
        pens.push_back(std::move(t));
    }
    return pens;
}

std::vector<TThumbImage> MakeBuiltInTiles()
{
    // Solid, checks of 1 and 2 pixels, horizontal, vertical and diagonal lines, dots, grid.
    const std::function<bool(int, int)> rules[BuiltInTileCount] = {
        [](int, int) { return true; },
        [](int x, int y) { return (x + y) % 2 == 0; },
        [](int x, int y) { return (x / 2 + y / 2) % 2 == 0; },
        [](int, int y) { return y % 2 == 0; },
        [](int x, int) { return x % 2 == 0; },
        [](int x, int y) { return (x + y) % 4 == 0; },
        [](int x, int y) { return x % 2 == 0 && y % 2 == 0; },
        [](int x, int y) { return x % 4 != 0 && y % 4 != 0; },
    };
    std::vector<TThumbImage> tiles;
    // The order of the rules is the order of the tile indexes. Each pattern repeats after 1, 2 or
    // 4 pixels, which divides the tile size of 16, so neighbouring tiles join without a seam.
    for (const auto& rule : rules) {
        TThumbImage t = BlankImage(TileImageSize);
        for (int y = 0; y < TileImageSize; ++y)
            for (int x = 0; x < TileImageSize; ++x)
                if (rule(x, y))
                    t.Pixels[size_t(y) * TileImageSize + size_t(x)] = 0xFFFFFF;
        tiles.push_back(std::move(t));
    }
    return tiles;
}

void LoadPenFolder(const std::string& Folder, std::vector<TThumbImage>& Pens, std::vector<TThumbImage>& Tiles)
{
    std::vector<std::string> files;
    // The system's own test: a start reads this folder, and the C++ library's file system
    // code would be paged in for it alone.
    struct stat st {};
    if (::stat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    GetFileList(Folder, faAnyFile, true, false, false, false, files, true);
    // Sorting makes the pen and tile indexes independent of the order in which the folder is
    // listed.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        if (!SameTextAscii(ExtractFileExt(f), ".bmp"))
            continue;
        TDIB dib;
        // An error raised here leaves the pictures of earlier files already appended to the two
        // lists.
        dib.LoadFromFile(f);
        const int w = dib.Width, h = dib.Height;
        const bool pen = w == PenImageSize && h == PenImageSize;
        if (!pen && !(w == TileImageSize && h == TileImageSize))
            continue;
        TDIBSurface s;
        s.AssignDIB(dib);
        TThumbImage t = BlankImage(w);
        // Going through the surface's own pixel format lets files of different colour depths end
        // up as the same 0x00RRGGBB values.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                t.Pixels[size_t(y) * size_t(w) + size_t(x)] = PixelToRGBValue(s, s.GetPixel(x, y));
        (pen ? Pens : Tiles).push_back(std::move(t));
    }
}

// ---- The state ----

TDrawState::TDrawState(const TCommandContext& AContext) : Context(AContext), builtInTable_(MakeHighColorTable())
{
    ShapeFirst.Color = 0;
    // Width 2 marks the edited colour and agrees with the initial ColorTarget of 0; SelectTarget
    // keeps this up afterwards.
    ShapeFirst.PenWidth = 2;
    ShapeSecond.Color = 0xFFFFFF;
    ShapeBack.Color = 0xFFFFFF;
    Pens = MakeBuiltInPens();
    Tiles = MakeBuiltInTiles();
    MakeMask(PenDIB, PenImageSize, PenImageSize, false);
    // The grid's picks.
    PaletBox.OnChangeIndex = [this](int Codes) { ChangeIndex(Codes); };
    // The callbacks capture this object's address, so it must stay where it was built for as long
    // as the grid can call them.
    PaletBox.OnSelFirst = [this] { SelectTarget(0); };
    PaletBox.OnSelSecond = [this] { SelectTarget(1); };
    PaletBox.OnSelBack = [this] { SelectTarget(2); };
}

TDrawState::~TDrawState() = default;

// 0 stands for no layer stack, and callers treat a depth of 0 or less as nothing to draw on.
int TDrawState::GetDepth() const { return Context.ActiveLayers ? Context.ActiveLayers->GetBpp() : 0; }

// The pointer is borrowed from the base layer and null without one; fetch it anew for each use, as
// the active stack can change.
TDIBSurface* TDrawState::BaseSurface() const
{
    TFastLayerList* layers = Context.ActiveLayers;
    return layers && layers->Base ? layers->Base->Surface.get() : nullptr;
}

// The base layer does the conversion because a pixel value means something only in its format;
// without a base the result is black.
TColor TDrawState::PixelColor(TPixelKey Value) const
{
    const TFastLayerList* layers = Context.ActiveLayers;
    if (!layers || !layers->Base)
        return 0;
    return TColor(RGBQuadToColor(layers->Base->PixelToColor(uint32_t(Value))));
}

TPixelKey TDrawState::GetFirstColor() const
{
    if (ShapeFirst.None)
        return NoPixelValue;
    // Up to 8 bits the grid's index is itself the pixel value. Above that the shape's colour is
    // converted on each call, so it follows the format of the current base layer.
    const TDIBSurface* base = BaseSurface();
    if (!base || GetDepth() <= 8)
        return PaletBox.GetItemIndex();
    return base->ColorToPixel(ShapeFirst.Color);
}

TPixelKey TDrawState::GetSecondColor() const
{
    if (ShapeSecond.None)
        return NoPixelValue;
    const TDIBSurface* base = BaseSurface();
    if (!base || GetDepth() <= 8)
        return PaletBox.GetSecondIndex();
    return base->ColorToPixel(ShapeSecond.Color);
}

int TDrawState::GetPaintMode() const
{
    if (!Context.ActiveEdit || !Context.ActiveLayers)
        return PaintNormal;
    const TCustomLayer* layer = Context.ActiveLayers->GetLayer(Context.CurLayerIndex);
    // The chosen PaintMode is not altered when the layer has no alpha, so it takes effect again
    // once a layer with alpha becomes current.
    return layer && layer->HasAlpha() ? PaintMode : PaintNormal;
}

// The fraction is dropped before the clamp: 127.9 gives 127.
int TDrawState::GetOpacity() const { return int(std::clamp<int64_t>(Trunc(Opacity), 0, 255)); }

TDIBSurface& TDrawState::GetPenDIB()
{
    if (!PenChanged)
        return PenDIB;
    // The flag is cleared up front, so later calls return the cropped surface until a setter
    // raises it again.
    PenChanged = false;
    MakeMask(PenDIB, PenImageSize, PenImageSize, false);
    // These bounds start inverted; right stays -1 when no pixel is set, which is how an empty pen
    // is recognised below.
    int left = PenImageSize, top = PenImageSize, right = -1, bottom = -1;
    if (PenIndex >= 0 && PenIndex < int(Pens.size())) {
        const TThumbImage& img = Pens[size_t(PenIndex)];
        for (int y = 0; y < std::min(img.Height, PenImageSize); ++y)
            for (int x = 0; x < std::min(img.Width, PenImageSize); ++x)
                if ((img.At(x, y) & 0xFF) != 0) {  // the blue byte
                    PenDIB.SetPixel(x, y, 1);
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
    }
    // A pen without any set pixel keeps the previous placement.
    if (right >= 0) {
        // The offset is relative to the stamped pixel. For the pen of diameter 3, pixels 14 to 16
        // are set, so the offset is -1 and the size is 16 - 15 + 1 + 1 = 3.
        PenOffset = TPoint{left - PenCentre, top - PenCentre};
        PenSize = TPoint{right - PenCentre - PenOffset.X + 1, bottom - PenCentre - PenOffset.Y + 1};
    }
    const int x0 = PenOffset.X + PenCentre, y0 = PenOffset.Y + PenCentre;
    // The crop needs the offset turned back into picture coordinates. Afterwards pixel 0, 0 of
    // PenDIB lies at PenOffset from the stamped point.
    PenDIB.Crop(TRect{x0, y0, x0 + PenSize.X, y0 + PenSize.Y});
    return PenDIB;
}

TTileDIB* TDrawState::GetTileDIB()
{
    if (!Context.ActiveLayers || GetDepth() <= 0)
        return nullptr;
    // Without Force the colours passed here count only when TileDirty is set, so code that changes
    // a colour has to set the flag first.
    return BuildTileDIB(GetFirstColor(), GetSecondColor(), false);
}

TTileDIB* TDrawState::BuildTileDIB(TPixelKey First, TPixelKey Second, bool Force)
{
    const TDIBSurface* base = BaseSurface();
    const int depth = GetDepth();
    // Leaving before the flag is cleared keeps the tile dirty, so it is built once a base layer
    // exists.
    if (!base || depth <= 0)
        return &Tile;
    if (!Force && !TileDirty)
        return &Tile;
    TileDirty = false;
    const TThumbImage* img = TileIndex >= 0 && TileIndex < int(Tiles.size()) ? &Tiles[size_t(TileIndex)] : nullptr;
    // The pattern: set where the tile picture is light (an empty list: all dark).
    auto pattern = [img](int X, int Y) {
        // Pixels beyond the picture count as dark, which lets a picture smaller than the requested
        // pattern be used.
        return img && X < img->Width && Y < img->Height && IsLight(img->At(X, Y));
    };
    BuildToolTile(Tile, depth, base->ColorTable, First, Second, pattern);
    return &Tile;
}

// ---- Setting colours ----

void TDrawState::SetColor(int Which, TPixelKey Value)
{
    TColorShape& shape = Which == 0 ? ShapeFirst : ShapeSecond;
    // A negative value means none. The grid's selection is removed as well, so that ChangeIndex
    // finds no index with which to turn the shape solid again.
    if (Value < 0) {
        if (Which == 0)
            PaletBox.SetItemIndex(-1);
        else
            PaletBox.SetSecondIndex(-1);
        shape.None = true;
        shape.Color = 0;
    } else {
        shape.None = false;
        const int code = Which == 0 ? ciFirst : ciSecond;
        auto select = [&](int Index) {
            if (Which == 0)
                PaletBox.SetItemIndex(Index);
            else
                PaletBox.SetSecondIndex(Index);
            ChangeIndex(code);
        };
        if (GetDepth() > 8) {
            const TColor c = PixelColor(Value);
            // Above 8 bits a colour that is also in the grid's table selects that entry, and
            // ChangeIndex then fills the shape. Any other colour goes straight to the shape and
            // the tile list.
            const int i = PaletBox.IndexOfColor(ColorToRGBQuad(uint32_t(c)));
            if (i >= 0) {
                select(i);
            } else {
                shape.Color = c;
                (Which == 0 ? TileFirstColor : TileSecondColor) = c;
            }
        } else {
            select(int(Value));
        }
    }
    // This comes after the shape has its colour, because SelectTarget copies that colour into
    // FirstColorValue or SecondColorValue and sends it to the colour pages.
    SelectTarget(Which);
    TileDirty = true;
    GetTileDIB();
    Changed();
}

void TDrawState::SetFirstColor(TPixelKey Value) { SetColor(0, Value); }
void TDrawState::SetSecondColor(TPixelKey Value) { SetColor(1, Value); }

// Carries the grid's selection into the shapes named by Codes, then rebuilds the tile and tells
// the active window. ShapeBack is not touched here.
void TDrawState::ChangeIndex(int Codes)
{
    // A colour of none keeps its hatched shape whatever the grid says.
    auto take = [this](int Index, TColorShape& Shape, TColor& TileColor) {
        // With no entry selected the shape stays as it is, including none; a valid entry clears
        // none.
        if (Index < 0)
            return;
        const TColor c = TColor(RGBQuadToColor(PaletBox.GetColor(Index)));
        Shape.None = false;
        Shape.Color = c;
        TileColor = c;
    };
    if (Codes & ciFirst)
        take(PaletBox.GetItemIndex(), ShapeFirst, TileFirstColor);
    if (Codes & ciSecond)
        take(PaletBox.GetSecondIndex(), ShapeSecond, TileSecondColor);
    TileDirty = true;
    GetTileDIB();
    if (Context.ActiveEdit && OnEditColors)
        OnEditColors(PaletBox.GetItemIndex(), PaletBox.GetSecondIndex());
    Changed();
}

void TDrawState::SelectTarget(int Target)
{
    // While the flag is up PanelChanged returns at once, so a colour page that reports the colour
    // it was just given does not start an edit of the palette.
    PanelUpdating = true;
    ColorTarget = std::clamp(Target, 0, 2);
    ShapeFirst.PenWidth = ColorTarget == 0 ? 2 : 1;
    ShapeSecond.PenWidth = ColorTarget == 1 ? 2 : 1;
    ShapeBack.PenWidth = ColorTarget == 2 ? 2 : 1;
    const TColorShape& shape = ColorTarget == 0 ? ShapeFirst : ColorTarget == 1 ? ShapeSecond : ShapeBack;
    if (OnPanelColor)
        OnPanelColor(shape.Color);
    PanelUpdating = false;
    // The remembered colours are what UpdatePaletteBox later looks up or restores for another
    // document. The background has no such value.
    if (ColorTarget == 0)
        FirstColorValue = ShapeFirst.Color;
    else if (ColorTarget == 1)
        SecondColorValue = ShapeSecond.Color;
    Changed();
}

// A table given from outside wins over the built-in one; the result is a copy, so a later change
// of the source needs a new call to show.
TColorTable TDrawState::HighTable() const
{
    const THighColorTable& high = HighColorTable ? *HighColorTable : builtInTable_;
    TColorTable table{};
    std::copy(high.begin(), high.end(), table.begin());
    return table;
}

void TDrawState::ShowHighColorTable()
{
    const TColorTable table = HighTable();
    PaletBox.SetColorCount(256);
    PaletBox.SetColCount(16);
    PaletBox.SetColors(0, 256, table.data());
}

void TDrawState::UpdatePaletteBox(bool Reselect)
{
    const int oldCount = PaletBox.GetColorCount();
    const int target = ColorTarget;  // a reset by the new count selects another one meanwhile
    const int depth = GetDepth();
    if (!Context.ActiveLayers || depth <= 0)
        return;
    TColorTable table{};
    if (depth <= 8) {
        // The current frame's palette comes first, since frames can differ; the base layer's table
        // serves when the frame index is out of range.
        if (Context.ActiveFrames && Context.CurFrameIndex >= 0 && Context.CurFrameIndex < Context.ActiveFrames->GetCount())
            table = Context.ActiveFrames->GetPalette(Context.CurFrameIndex);
        else if (const TDIBSurface* base = BaseSurface())
            table = base->ColorTable;
    } else {
        table = HighTable();
    }
    const int count = depth == 1 ? 2 : depth == 4 ? 16 : 256;
    PaletBox.SetColorCount(count);
    PaletBox.SetColCount(depth == 1 ? 2 : 16);
    PaletBox.SetColors(0, count, table.data());
    // Above 8 bits the shapes get back the remembered colours, whatever entry the grid has
    // selected.
    if (depth > 8) {
        ShapeFirst.Color = TileFirstColor = FirstColorValue;
        ShapeSecond.Color = TileSecondColor = SecondColorValue;
        TileDirty = true;
        GetTileDIB();
    } else {
        // Entries are matched again by colour when the count changes, as an index of 200 has no
        // place among 16 entries. Going from 24 to 8 bits leaves the count at 256, so there only
        // Reselect causes the match.
        if (Reselect || count != oldCount) {
            // The first colour falls back to entry 0 when nothing is found, while the second may
            // become -1.
            PaletBox.SetItemIndex(std::max(0, PaletBox.NearestIndex(FirstColorValue)));
            PaletBox.SetSecondIndex(PaletBox.NearestIndex(SecondColorValue));
            ShapeFirst.None = ShapeSecond.None = false;
        }
        // Kept indexes can now stand for other colours, so both shapes are read again from the new
        // table.
        ChangeIndex(ciAll);
    }
    SelectTarget(target);
}

void TDrawState::PanelChanged(TColor Color)
{
    // Stops calls that arrive while SelectTarget or an earlier PanelChanged is still at work.
    if (PanelUpdating)
        return;
    PanelUpdating = true;
    TileDirty = true;
    const bool palette = Context.ActiveLayers && GetDepth() > 0 && GetDepth() <= 8;
    int entry = -1;
    if (ColorTarget == 0 || ColorTarget == 1) {
        const bool first = ColorTarget == 0;
        (first ? ShapeFirst : ShapeSecond).Color = Color;
        (first ? TileFirstColor : TileSecondColor) = Color;
        if (palette) {
            entry = first ? PaletBox.GetItemIndex() : PaletBox.GetSecondIndex();
            const int other = first ? PaletBox.GetSecondIndex() : PaletBox.GetItemIndex();
            // Both colours may point at the same palette entry, and editing that entry changes
            // them both.
            if (other == entry)
                (first ? ShapeSecond : ShapeFirst).Color = Color;
        }
    } else {
        ShapeBack.Color = Color;
        entry = PaletBox.BackIndex;
        if (palette) {
            if (PaletBox.GetItemIndex() == entry)
                ShapeFirst.Color = Color;
            if (PaletBox.GetSecondIndex() == entry)
                ShapeSecond.Color = Color;
        }
    }
    // An entry of -1, meaning none is selected, has no palette slot to edit, so only the shape has
    // changed.
    if (palette && entry >= 0 && entry < PaletBox.GetColorCount()) {
        PaletBox.SetColor(entry, ColorToRGBQuad(uint32_t(Color)));
        TFrameList* doc = Context.ActiveFrames;
        TFrame* frame = doc ? doc->GetFrame(Context.CurFrameIndex) : nullptr;
        // With a current frame the edit goes through the document's palette command; without one
        // it is written straight to the layer stack.
        if (doc && frame) {
            EditPaletteEntry(*doc, Context.CurFrameIndex, entry, Color);
        } else {
            Context.ActiveLayers->SetPaletteColor(entry, Color);
        }
    }
    if (Context.ActiveLayers && OnColorTimer)
        OnColorTimer();
    PanelUpdating = false;
    Changed();
}

void TDrawState::PageUp()
{
    // Paging works on the first or second colour only; with the background as target it moves the
    // second.
    const bool second = ColorTarget != 0;
    const int n = PaletBox.GetColorCount();
    int i = second ? PaletBox.GetSecondIndex() : PaletBox.GetItemIndex();
    // Wraps at the start: from entry 0, or from none, it goes to the last one, 255 in a grid of
    // 256.
    i = i <= 0 ? n - 1 : i - 1;
    if (second)
        PaletBox.SetSecondIndex(i);
    else
        PaletBox.SetItemIndex(i);
    ChangeIndex(second ? ciSecond : ciFirst);
    if (OnPanelColor)
        OnPanelColor((second ? ShapeSecond : ShapeFirst).Color);
}

void TDrawState::PageDown()
{
    const bool second = ColorTarget != 0;
    const int n = PaletBox.GetColorCount();
    int i = second ? PaletBox.GetSecondIndex() : PaletBox.GetItemIndex();
    // None counts as -1 and steps to entry 0; the last entry, 255 of 256, wraps to 0 as well.
    i = Mod(std::max(i, -1) + 1, n);
    if (second)
        PaletBox.SetSecondIndex(i);
    else
        PaletBox.SetItemIndex(i);
    ChangeIndex(second ? ciSecond : ciFirst);
    if (OnPanelColor)
        OnPanelColor((second ? ShapeSecond : ShapeFirst).Color);
}

void TDrawState::Swap()
{
    if (!Context.ActiveLayers)
        return;
    // Both values are read before either is written, since the first setter already overwrites one
    // of them.
    const TPixelKey a = GetFirstColor(), b = GetSecondColor();
    // Each setter selects the colour it sets, so the order decides which one is edited afterwards:
    // the first when it was the target, else the second.
    if (ColorTarget != 0) {
        SetFirstColor(b);
        SetSecondColor(a);
    } else {
        SetSecondColor(a);
        SetFirstColor(b);
    }
    if (OnColorTimer)
        OnColorTimer();
    PanelUpdating = false;
}

void TDrawState::SetTransparent(int Target)
{
    if (Target == 0)
        SetFirstColor(NoPixelValue);
    else
        SetSecondColor(NoPixelValue);
    // Setting none does not pass through ChangeIndex, so the active window has to be told of the
    // new indexes here.
    if (Context.ActiveEdit && OnEditColors)
        OnEditColors(PaletBox.GetItemIndex(), PaletBox.GetSecondIndex());
}

void TDrawState::SetPaintModeAction(int Tag)
{
    PaintMode = std::clamp(Tag, 0, 2);
    // The opacity comes from the slot of the mode in effect, not of the tag: on a layer without
    // alpha that is the Normal slot, even after Clear or Opacity was chosen.
    Opacity = ModeOpacity[size_t(GetPaintMode())];
    if (OnPaintModeShown)
        OnPaintModeShown();
}

// Adding 2 modulo 3 is one step back without a negative number: from 0 it gives 2, and from 2 it
// gives 1.
int TDrawState::NextPaintMode(bool Forward) const { return Mod(GetPaintMode() + (Forward ? 1 : 2), 3); }

void TDrawState::OpacityChanged(double Value)
{
    Opacity = std::clamp(Value, 0.0, 255.0);
    if (Context.ActiveLayers && OnColorTimer)
        OnColorTimer();
    // The bar keeps its fraction in Opacity, but the slot of the mode in effect stores the whole
    // number.
    ModeOpacity[size_t(GetPaintMode())] = GetOpacity();
}

void TDrawState::SetPenIndex(int Index)
{
    PenIndex = Index;
    PenChanged = true;
    // Rebuilding at once brings PenOffset and PenSize up to date for readers that use them without
    // calling GetPenDIB.
    GetPenDIB();
}

void TDrawState::SetTileIndex(int Index)
{
    TileIndex = Index;
    TileDirty = true;
    // Without a layer stack nothing is built and TileDirty stays set for a later call.
    GetTileDIB();
}

void TDrawState::ReloadPens(const std::string& Folder)
{
    // The built-in pictures go first, so indexes 0 to 7 stay the same whatever the folder holds
    // and index 0 is valid in both lists. The indexes are set last because the setters rebuild
    // from the new lists.
    Pens = MakeBuiltInPens();
    Tiles = MakeBuiltInTiles();
    LoadPenFolder(Folder, Pens, Tiles);
    SetPenIndex(0);
    SetTileIndex(0);
}

bool TDrawState::PaletteTip(bool Guide, int Index, TColor Color, std::string& Text)
{
    const int depth = GetDepth();
    // Up to 8 bits a tip needs a valid entry; above that the colour alone is enough, so any index
    // passes.
    if (!Guide || !((Index >= 0 && Index < PaletBox.GetColorCount()) || depth >= 9))
        return false;
    // An unchanged tip also returns false, which spares a rebuild on every mouse move. The mask
    // leaves the top byte out of the comparison, and ForgetTip lets the same entry show again.
    if (tipShown_ && Index == tipIndex_ && ((Color ^ tipColor_) & 0xFFFFFF) == 0)
        return false;
    tipShown_ = true;
    tipIndex_ = Index;
    tipColor_ = Color;
    char line1[48], line2[48];
    std::snprintf(line2, sizeof(line2), "R:%.3d G:%.3d B:%.3d", Red(Color), Green(Color), Blue(Color));
    const TDIBSurface* base = BaseSurface();
    // Entry 10 reads "Index:010 (0Ah)". Above 8 bits the raw pixel value is shown, with four hex
    // digits up to 16 bits and six beyond.
    if (depth <= 8)
        std::snprintf(line1, sizeof(line1), "Index:%.3d (%.2Xh)", Index, unsigned(Index));
    else
        std::snprintf(line1, sizeof(line1), depth <= 16 ? "Pixel:%.4X" : "Pixel:%.6X",
                      base ? unsigned(base->ColorToPixel(Color)) : 0u);
    Text = std::string(line1) + "\r\n" + line2;
    return true;
}

void TDrawState::Changed()
{
    if (OnShapesChanged)
        OnShapesChanged();
}

}  // namespace kv
