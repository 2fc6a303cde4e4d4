// The loupe's geometry and rendering.
#include "commands/loupecmds.h"

#include <algorithm>

#include "editor/editrender.h"
#include "platform/sysutils.h"

namespace kv {

// Works out which image pixels a magnified view shows and where they land, then draws them with
// hatching, guides and a cursor frame. LoupeGeometry alone decides the mapping, and RenderLoupe
// hands its result to DrawView and DrawLoupeGuides so that pixels and overlays line up. The order
// of drawing matters: hatch and guides go over the pixels, and the cursor frame comes last so that
// nothing covers it. The dash phase lives in the caller's TLoupeDash and must be kept between
// renders for the dashes to move.
TLoupeGeometry LoupeGeometry(int ImageWidth, int ImageHeight, int BoxWidth, int BoxHeight, int Zoom, TPoint Mouse)
{
    const int z = std::max(1, Zoom);
    const int w = ImageWidth, h = ImageHeight;
    TLoupeGeometry g;
    const int boxCols = std::max(0, BoxWidth) / z, boxRows = std::max(0, BoxHeight) / z;
    int c = std::min(w, boxCols);
    int r = std::min(h, boxRows);
    // The cursor pixel in the middle, at most one pixel beyond an edge. An image narrower than
    // the loupe stays whole: it may only move by the margin the loupe has room for.
    auto place = [](int M, int Size, int Count, int Room) {
        // With Size 10 and Room 11 the start may be -1 or 0; from Room 12 on both bounds are -1,
        // so the image stays still, one cell in from the edge.
        if (Room > Size)
            return std::clamp(M - (Room - 1) / 2, -1, std::max(-1, std::min(0, Size + 1 - Room)));
        // With Size 100 and Count 20 the start runs from -1 to 81: M 50 gives 50 - 9 = 41, and M
        // 99 gives 90, cut to 81.
        return std::max(-1, std::min(Size - Count + 1, M - (Count - 1) / 2));
    };
    int left = place(Mouse.X, w, c, boxCols);
    int top = place(Mouse.Y, h, r, boxRows);
    // A start before the image becomes an offset in the loupe: -1 at zoom 16 gives DestLeft 16 and
    // source column 0.
    if (left < 0) {
        g.DestLeft = z * -left;
        left = 0;
    }
    if (top < 0) {
        g.DestTop = z * -top;
        top = 0;
    }
    // Keeps the source inside the image: a start of 81 in 100 pixels leaves 19 of 20 columns, and
    // the last one shows hatch.
    c = std::max(0, std::min(c, w - left));
    r = std::max(0, std::min(r, h - top));
    g.SrcLeft = left;
    g.SrcTop = top;
    g.Cols = c;
    g.Rows = r;
    g.DestWidth = z * c;
    g.DestHeight = z * r;
    return g;
}

bool TLoupeDash::Step(uint32_t Now)
{
    // Unsigned subtraction survives the wrap of the counter: Now 20 with LastStep 0xFFFFFFF0 gives
    // 36.
    if (uint32_t(Now - LastStep) < 100)
        return false;
    // The dash pattern repeats every 8 pixels, so phase 8 would look the same as 0.
    Phase = (Phase + 1) % 8;
    LastStep = Now;
    return true;
}

namespace {

void Frame(TDIBSurface& S, const TRect& R, uint32_t Color)
{
    const TRect clip{0, 0, S.Width, S.Height};
    // Four strips one pixel thick, each clipped by itself, so a frame partly off the surface still
    // shows its visible sides.
    for (const TRect& e : {TRect{R.Left, R.Top, R.Right, R.Top + 1}, TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom},
                           TRect{R.Left, R.Top, R.Left + 1, R.Bottom}, TRect{R.Right - 1, R.Top, R.Right, R.Bottom}}) {
        const TRect r = IntersectRect(e, clip);
        if (!r.IsEmpty())
            S.FillRect(r, Color);
    }
}

TRect Inflate(const TRect& R, int N) { return TRect{R.Left - N, R.Top - N, R.Right + N, R.Bottom + N}; }

// A guide line: the diagonal black-and-white dashes of an 8 x 8 hatch, moved by the phase.
void DashRect(TDIBSurface& S, const TRect& R, int Phase)
{
    const TRect r = IntersectRect(R, TRect{0, 0, S.Width, S.Height});
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            S.SetPixel(x, y, ((x + y + Phase) & 7) < 4 ? 0x000000u : 0xFFFFFFu);
}

}  // namespace

void DrawLoupeGuides(TDIBSurface& Surface, const TLoupeGeometry& G, const TLoupeView& View, int Phase)
{
    const TRect& g = View.GuideRect;
    if (g.Left < 0 && g.Top < 0)
        return;
    const int z = std::max(1, View.Zoom);
    const TRect dest = G.Dest();
    // Image x 12 with SrcLeft 10, DestLeft 16 and zoom 8 lands at 16 + 2 * 8 = 32.
    auto x = [&](int ImageX) { return G.DestLeft + (ImageX - G.SrcLeft) * z; };
    auto y = [&](int ImageY) { return G.DestTop + (ImageY - G.SrcTop) * z; };
    if (g.Right < 0 || g.Bottom < 0 || g.IsEmpty()) {
        // A cross-hair at the point.
        if (g.Left >= 0)
            DashRect(Surface, IntersectRect(TRect{x(g.Left), dest.Top, x(g.Left) + 1, dest.Bottom}, dest), Phase);
        // Each line is tested separately, so a guide with one negative coordinate draws just the
        // other line.
        if (g.Top >= 0)
            DashRect(Surface, IntersectRect(TRect{dest.Left, y(g.Top), dest.Right, y(g.Top) + 1}, dest), Phase);
        return;
    }
    const int l = x(g.Left), r = x(g.Right), t = y(g.Top), b = y(g.Bottom);
    // The bands are two pixels thick and lie inside the rectangle; clipping to dest keeps them off
    // the hatch.
    for (const TRect& e : {TRect{l, t, l + 2, b}, TRect{r - 2, t, r, b}, TRect{l, t, r, t + 2}, TRect{l, b - 2, r, b}})
        DashRect(Surface, IntersectRect(e, dest), Phase);
}

TLoupeGeometry RenderLoupe(TFastLayerList& Stack, TDIBSurface& Surface, int BoxWidth, int BoxHeight,
                           const TLoupeView& View, TLoupeDash& Dash, uint32_t Now)
{
    const int z = std::max(1, View.Zoom);
    const TLoupeGeometry g = LoupeGeometry(Stack.GetWidth(), Stack.GetHeight(), BoxWidth, BoxHeight, z, View.Mouse);
    if (BoxWidth <= 0 || BoxHeight <= 0)
        return g;
    if (Surface.Width != BoxWidth || Surface.Height != BoxHeight || Surface.BitCount != 24) {
        Surface.SetAllowSwap(false);
        Surface.SetSize(BoxWidth, BoxHeight, 24);
    }
    // The image window keeps drawing its marching ants with the geometry of its last view.
    const TLastView kept = Stack.LastView;
    if (g.Cols > 0 && g.Rows > 0)
        Stack.DrawView(Surface, g.DestLeft, g.DestTop, g.DestWidth, g.DestHeight, g.SrcLeft, g.SrcTop, g.Cols, g.Rows,
                       View.Grid ? 1 : 0, View.GridSet, z * 100, false);
    Stack.LastView = kept;
    const TRect d = g.Dest();
    // The left and right strips take the full height, the other two only the width between them,
    // so the strips don't overlap.
    HatchRect(Surface, TRect{0, 0, d.Left, BoxHeight});
    HatchRect(Surface, TRect{d.Right, 0, BoxWidth, BoxHeight});
    HatchRect(Surface, TRect{d.Left, 0, d.Right, d.Top});
    HatchRect(Surface, TRect{d.Left, d.Bottom, d.Right, BoxHeight});
    Dash.Step(Now);
    DrawLoupeGuides(Surface, g, View, Dash.Phase);
    // The cursor pixel's cell.
    const TRect cell{(View.Mouse.X - g.SrcLeft) * z + g.DestLeft, (View.Mouse.Y - g.SrcTop) * z + g.DestTop, 0, 0};
    const TRect c{cell.Left, cell.Top, cell.Left + z, cell.Top + z};
    // From zoom 16 on both rings are two pixels thick, white on the cell's edge and inwards, black
    // outside it; smaller cells get one pixel of each so that less of the picture is covered.
    if (z > 15) {
        Frame(Surface, Inflate(c, -1), 0xFFFFFF);
        Frame(Surface, c, 0xFFFFFF);
        Frame(Surface, Inflate(c, 1), 0x000000);
        Frame(Surface, Inflate(c, 2), 0x000000);
    } else {
        Frame(Surface, c, 0xFFFFFF);
        Frame(Surface, Inflate(c, 1), 0x000000);
    }
    return g;
}

std::string LoupePositionText(TPoint Mouse) { return Format("X:%d Y:%d", Mouse.X, Mouse.Y); }

}  // namespace kv
