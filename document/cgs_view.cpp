// Drawing a frame into the image window's 24-bit view image at a zoom: the composite (or
// the tool-preview overlay) with the onion skin of the neighbouring frames, the pixel grid,
// the grid sets and the selection outline.
#include <algorithm>
#include <cstring>
#include <vector>

#include "document/cgs.h"
#include "document/griddata.h"

namespace kv {

namespace {

// The work surfaces of the document the view drawing uses.
enum : size_t { WorkView = 0, WorkKey = 1, WorkTemp = 2, WorkPreview = 3, WorkOnion0 = 4, WorkOnion1 = 5,
                WorkOnionMask0 = 6, WorkOnionMask1 = 7 };

// A dashed line of view pixels: (x + y) even takes the first colour, odd the second; a
// negative colour is skipped. Colours are 0x00BBGGRR.
class TGridPen {
public:
    TGridPen(TDIBSurface& View, int32_t Color1, int32_t Color2) : view_(View), c1_(Color1), c2_(Color2) {}
    // With both colours negative every pixel would be skipped, so callers can leave out the whole
    // line.
    bool Draws() const { return c1_ >= 0 || c2_ >= 0; }

    void Horizontal(int Y, int X0, int Width)
    {
        if (!Draws() || Y < 0 || Y >= view_.Height)
            return;
        // The line is clipped to the view and a negative Width counts as zero, so callers may pass
        // spans that start outside or have shrunk to nothing.
        const int a = std::max(0, X0), b = std::min(view_.Width, X0 + std::max(0, Width));
        uint8_t* row = view_.GetScanLine(Y);
        // The parity comes from view coordinates and not from the start of the line, so a
        // horizontal and a vertical line agree on the colour of the pixel where they cross.
        for (int x = a; x < b; ++x)
            Put(row + 3 * x, x + Y);
    }
    void Vertical(int X, int Y0, int Height)
    {
        if (!Draws() || X < 0 || X >= view_.Width)
            return;
        const int a = std::max(0, Y0), b = std::min(view_.Height, Y0 + std::max(0, Height));
        for (int y = a; y < b; ++y)
            Put(view_.GetScanLine(y) + 3 * X, X + y);
    }

private:
    void Put(uint8_t* P, int Sum)
    {
        const int32_t c = (Sum & 1) ? c2_ : c1_;
        if (c < 0)
            return;
        // The view stores blue, green, red: 0x00FF8000 is written as the bytes FF, 80, 00.
        P[0] = uint8_t(c >> 16);
        P[1] = uint8_t(c >> 8);
        P[2] = uint8_t(c);
    }
    // Held by reference, so a pen must not outlive the surface it draws on.
    TDIBSurface& view_;
    int32_t c1_, c2_;
};

// One grid record over the part of the view that shows the canvas.
void DrawGridRecord(TDIBSurface& View, const TGridData& G, int DestLeft, int DestTop, int DestWidth, int DestHeight,
                    int SrcLeft, int SrcTop, int Zoom)
{
    // A record without its own colours takes the shared snap colours; either pair can still hold
    // negative values that switch drawing off.
    TGridPen pen(View, G.Color ? G.Color1 : SnapCol1, G.Color ? G.Color2 : SnapCol2);
    if (!pen.Draws())
        return;
    // The view positions of the lines of one direction: canvas Start + k x Step, k >= 0,
    // from the first at or past the view's edge (Src) up to DestStart + DestExtent.
    auto lines = [Zoom](int Start, int Step, int Src, int DestStart, int DestExtent, const auto& Line) {
        // A zero step would divide by zero in the remainder below, and a negative one would never
        // reach the end of the view.
        if (Step <= 0)
            return;
        // h is the canvas distance from the view's edge to the first line. If the grid starts
        // beyond the edge, that is simply the gap between them.
        int64_t h = int64_t(Start) - Src;
        if (Src >= Start) {
            // Otherwise it is the rest of the current step. With Start 2, Step 8 and Src 13, 11 %
            // 8 is 3, so h is 5 and the first line is at canvas 18, which is 2 + 2 x 8. An edge
            // exactly on a line gives h == Step, which becomes 0 so that this line is not lost.
            h = Step - (int64_t(Src) - Start) % Step;
            if (h == Step)
                h = 0;
        }
        // The spacing stays fractional and each position is computed from k, so rounding does not
        // build up across the view. Step 5 at zoom 150 is 7.5 view pixels, giving offsets 0, 7,
        // 15, 22.
        const double f = double(int64_t(Step) * Zoom) / 100.0;
        const double g = double(int64_t(Zoom) * h) / 100.0 + DestStart;
        // Lines one view pixel apart or closer would cover the picture, so they are left out; the
        // test also guarantees that the loop advances.
        if (f > 1)
            for (int64_t k = 0; g + double(k) * f < DestStart + DestExtent; ++k)
                Line(int(Trunc(g + double(k) * f)));
    };
    lines(G.StartY, G.Y, SrcTop, DestTop, DestHeight, [&](int Y) { pen.Horizontal(Y, DestLeft, DestWidth); });
    lines(G.StartX, G.X, SrcLeft, DestLeft, DestWidth, [&](int X) { pen.Vertical(X, DestTop, DestHeight); });
}

// Over R clipped to both, each byte of Mask's rows ANDed with Other's (inverted: its complement).
void AndMaskBytes(TDIBSurface& Mask, const TRect& R, const TDIBSurface& Other, bool Inverted, int CanvasW,
                  int CanvasH)
{
    // The byte-wise AND only makes sense for masks with one bit per pixel; other formats are left
    // untouched.
    if (Mask.BitCount != 1 || Other.BitCount != 1)
        return;
    const int w = std::min({CanvasW, Mask.Width, Other.Width}), h = std::min({CanvasH, Mask.Height, Other.Height});
    const TRect c = IntersectRect(R, TRect{0, 0, w, h});
    if (c.IsEmpty())
        return;
    // Whole bytes are processed, so Left 5 and Right 18 give bytes 0 to 2, which are pixels 0 to
    // 23. Mask bits just outside R in the edge bytes change as well.
    const int b0 = c.Left / 8, b1 = (c.Right + 7) / 8;
    for (int y = c.Top; y < c.Bottom; ++y) {
        uint8_t* d = Mask.GetScanLine(y);
        const uint8_t* o = Other.GetScanLineReadOnly(y);
        for (int b = b0; b < b1; ++b)
            d[b] &= Inverted ? uint8_t(~o[b]) : o[b];
    }
}

}  // namespace

// The smooth zoom-out: every view pixel is the mean of the canvas pixels it covers.
void BoxStretchToDIB(const TDIBSurface& Source, TDIBSurface& View, const TRect& Dest, const TRect& Src)
{
    // The source rectangle as 24-bit colours (pixels outside the canvas stay black).
    const TRect inside = IntersectRect(Src, TRect{0, 0, Source.Width, Source.Height});
    if (inside.IsEmpty() || Dest.IsEmpty())
        return;
    TDIBSurface colours;
    colours.SetAllowSwap(false);
    colours.SetSize(Src.Width(), Src.Height(), 24);
    // The canvas part in the coordinates of the temporary surface: if Src.Left is -10, the canvas
    // begins at column 10 there.
    const TRect at{inside.Left - Src.Left, inside.Top - Src.Top, inside.Right - Src.Left, inside.Bottom - Src.Top};
    Source.StretchToDIB(colours, at, inside);
    const int dw = Dest.Width(), dh = Dest.Height(), sw = Src.Width(), sh = Src.Height();
    // Column dx covers source columns x0[dx] up to x0[dx + 1]. Ten source columns on four view
    // columns give the edges 0, 2, 5, 7, 10, so the boxes join without gaps or overlaps. The extra
    // entry closes the last box.
    std::vector<int> x0(size_t(dw) + 1);
    for (int i = 0; i <= dw; ++i)
        x0[size_t(i)] = int(int64_t(i) * sw / dw);
    std::vector<uint32_t> sums(size_t(dw) * 3);
    for (int dy = 0; dy < dh; ++dy) {
        const int vy = Dest.Top + dy;
        // Rows are split in the same way; the max keeps at least one source row in each box when
        // the height is not reduced.
        const int y0 = int(int64_t(dy) * sh / dh), y1 = std::max(y0 + 1, int(int64_t(dy + 1) * sh / dh));
        // The sums belong to one view row and must be cleared before the next one is gathered.
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = colours.GetScanLineReadOnly(y);
            for (int dx = 0; dx < dw; ++dx) {
                const int a = x0[size_t(dx)], b = std::max(a + 1, x0[size_t(dx) + 1]);
                uint32_t* s = &sums[size_t(dx) * 3];
                for (int x = a; x < b; ++x) {
                    s[0] += row[3 * x];
                    s[1] += row[3 * x + 1];
                    s[2] += row[3 * x + 2];
                }
            }
        }
        if (vy < 0 || vy >= View.Height)
            continue;
        uint8_t* out = View.GetScanLine(vy);
        for (int dx = 0; dx < dw; ++dx) {
            const int vx = Dest.Left + dx;
            if (vx < 0 || vx >= View.Width)
                continue;
            const int a = x0[size_t(dx)], b = std::max(a + 1, x0[size_t(dx) + 1]);
            // Only the pixels that lie on the canvas are averaged; the rest keep the view.
            const int cx0 = std::max(a, at.Left), cx1 = std::min(b, at.Right);
            const int cy0 = std::max(y0, at.Top), cy1 = std::min(y1, at.Bottom);
            // A box with no canvas pixel at all leaves the view pixel as it was.
            if (cx0 >= cx1 || cy0 >= cy1)
                continue;
            const uint32_t n = uint32_t((b - a) * (y1 - y0));
            const uint32_t* s = &sums[size_t(dx) * 3];
            // Adding half of n rounds to the nearest value: a sum of 11 over 4 pixels gives 13 / 4
            // = 3.
            for (int c = 0; c < 3; ++c)
                out[3 * vx + c] = uint8_t((s[c] + n / 2) / n);
        }
    }
}

// Keeps a bit of Mask only where Other has it too, within the canvas size; DrawView uses it to
// limit the onion skin to the neighbour's own pixels.
void TFastLayerList::IntersectMask(TDIBSurface& Mask, const TRect& Rect, const TDIBSurface& Other) const
{
    AndMaskBytes(Mask, Rect, Other, false, GetWidth(), GetHeight());
}

// Clears the bits of Mask that are set in Other, within the canvas size.
void TFastLayerList::SubtractMask(TDIBSurface& Mask, const TRect& Rect, const TDIBSurface& Other) const
{
    AndMaskBytes(Mask, Rect, Other, true, GetWidth(), GetHeight());
}

// Works in layers: picks the picture, blends the neighbours into a work copy of it, scales the
// result into View, then draws the grids and the outline on top. Src is in canvas pixels, Dest in
// view pixels, and Zoom is a percentage that should match their ratio, since grids and outline are
// placed by Zoom alone.
void TFastLayerList::DrawView(TDIBSurface& View, int DestLeft, int DestTop, int DestWidth, int DestHeight,
                              int SrcLeft, int SrcTop, int SrcWidth, int SrcHeight, int GridStep,
                              const TGridDataSet* GridSet, int Zoom, bool NoExtras)
{
    // Must come before Base is read, or the view would show the layers as they were before the
    // last change.
    if (Dirty)
        UpdateComposite();
    if (SrcWidth < 1 || SrcHeight < 1 || DestWidth < 1 || DestHeight < 1 || View.BitCount != 24 || !Base)
        return;
    // Averaging is used only when the picture gets narrower; otherwise the plain stretch below
    // does the work.
    const bool halftone = Halftone && DestWidth < SrcWidth;

    // The neighbouring frames shown through this frame's transparent pixels.
    int prev = -1, next = -1;
    TFrame* frame = GetFrame();
    const int count = Document ? Document->GetCount() : 0;
    // Without a transparent colour there are no pixels for a neighbour to show through, so the
    // onion skin is skipped.
    if (!NoExtras && Document && Document->OnionMode > 0 && frame && frame->TransColor >= 0 && count > 1) {
        const int index = frame->GetIndex();
        // Bit 1 of OnionMode asks for the previous frame and bit 2 for the next. With OnionLoop
        // the ends wrap: frame 0 of 5 has frame 4 before it.
        if (Document->OnionMode & 1) {
            prev = index - 1;
            if (prev < 0)
                prev = OnionLoop ? count - 1 : -1;
        }
        if (Document->OnionMode & 2) {
            next = index + 1;
            if (next >= count)
                next = OnionLoop ? 0 : -1;
            // In a looping document of two frames both neighbours are the same frame; it is
            // dropped once so that it is not blended twice.
            if (next == prev)
                next = -1;
        }
    }

    const TDIBSurface* picture = Overlay ? Overlay->Surface.get() : Base->Surface.get();
    const TRect src{SrcLeft, SrcTop, SrcLeft + SrcWidth, SrcTop + SrcHeight};
    if (prev >= 0 || next >= 0) {
        TFrameList& doc = *Document;
        doc.PrepareWorkSurfaces();
        TDIBSurface& view = *doc.WorkSurfaces[WorkView];
        TDIBSurface& key = *doc.WorkSurfaces[WorkKey];
        TDIBSurface& temp = *doc.WorkSurfaces[WorkTemp];
        const TRect canvas{0, 0, GetWidth(), GetHeight()};
        TDIBSurface& q = const_cast<TDIBSurface&>(*picture);
        // The key mask is kept between draws and only its dirty part is renewed, so pixel changes
        // have to be recorded in DirtyRect to show up here.
        const TRect dirty = IntersectRect(doc.DirtyRect, canvas);
        if (!dirty.IsEmpty())
            MakeColorMask(q, key, dirty, true, frame->TransColor);
        doc.DirtyRect = TRect{};
        const TRect shown = IntersectRect(src, canvas);
        // The picture is copied at its own size, and only where it is shown; the neighbours are
        // blended into this copy so that the composite itself stays unchanged.
        if (!shown.IsEmpty())
            q.StretchToDIB(view, shown, shown);
        // Slot 0 is the previous frame and slot 1 the next; the same index selects the onion
        // surface and its mask.
        const int others[2] = {prev, next};
        // The neighbours' pictures and masks are cached in the work surfaces, and this method
        // rebuilds them only when FullRedraw is set.
        if (doc.FullRedraw) {
            for (int i = 0; i < 2; ++i) {
                TFrame* other = others[i] >= 0 ? doc.GetFrame(others[i]) : nullptr;
                if (!other)
                    continue;
                // A neighbour's composite may be out of date too, so it is brought up to date
                // before being copied.
                if (other->Layers->Dirty)
                    other->Layers->UpdateComposite();
                TDIBSurface& composite = *other->Layers->Base->Surface;
                TDIBSurface& onion = *doc.WorkSurfaces[i == 0 ? WorkOnion0 : WorkOnion1];
                TDIBSurface& mask = *doc.WorkSurfaces[i == 0 ? WorkOnionMask0 : WorkOnionMask1];
                composite.StretchToDIB(onion, canvas, canvas);
                // The mask marks the neighbour's visible pixels; a frame without a transparent
                // colour is visible everywhere, so all bits are set.
                if (other->TransColor >= 0)
                    MakeColorMask(composite, mask, canvas, false, other->TransColor);
                else
                    SetMaskBits(mask, canvas, true);
            }
            doc.FullRedraw = false;
        }
        if (!shown.IsEmpty())
            for (int i = 0; i < 2; ++i) {
                if (others[i] < 0)
                    continue;
                // Starts again from the key mask for each neighbour, because the steps below
                // change temp.
                temp.DrawDIBRect(shown.Left, shown.Top, key, shown);
                IntersectMask(temp, shown, *doc.WorkSurfaces[i == 0 ? WorkOnionMask0 : WorkOnionMask1]);
                // Pixels marked in the preview mask are taken out, so the neighbours do not cover
                // them.
                if (doc.PreviewMaskOn)
                    SubtractMask(temp, shown, *doc.WorkSurfaces[WorkPreview]);
                doc.WorkSurfaces[i == 0 ? WorkOnion0 : WorkOnion1]->DrawMaskedOpacity24(
                    shown.Left, shown.Top, view, temp, shown, std::clamp(Onion, 0, 255));
            }
        // The flag serves one onion-skin draw and has to be set again for the next.
        doc.PreviewMaskOn = false;
        picture = &view;
    }

    const TRect dest{DestLeft, DestTop, DestLeft + DestWidth, DestTop + DestHeight};
    if (halftone)
        BoxStretchToDIB(*picture, View, dest, src);
    else
        picture->StretchToDIB(View, dest, src);

    // Grids only over the part that shows the canvas.
    if (SrcLeft < 0) {
        // Space left of the canvas is cut off. With SrcLeft -10 at zoom 200 the destination starts
        // 20 pixels further right and is 20 narrower. SrcLeft is zeroed last because the lines
        // before it use it.
        SrcWidth += SrcLeft;
        DestWidth += SrcLeft * Zoom / 100;
        DestLeft -= SrcLeft * Zoom / 100;
        SrcLeft = 0;
    }
    if (SrcTop < 0) {
        SrcHeight += SrcTop;
        DestHeight += SrcTop * Zoom / 100;
        DestTop -= SrcTop * Zoom / 100;
        SrcTop = 0;
    }
    const int64_t step = int64_t(GridStep) * Zoom / 100;
    if (step > 1) {
        TGridPen pen(View, GridCol1, GridCol2);
        for (int64_t y = DestTop; y < int64_t(DestTop) + DestHeight; y += step)
            pen.Horizontal(int(y), DestLeft, DestWidth);
        for (int64_t x = DestLeft; x < int64_t(DestLeft) + DestWidth; x += step)
            pen.Vertical(int(x), DestTop, DestHeight);
    }
    if (GridSet) {
        // Visible governs only the main grid; the records in Grids are drawn whatever it says.
        if (GridSet->Visible)
            DrawGridRecord(View, GridSet->Main, DestLeft, DestTop, DestWidth, DestHeight, SrcLeft, SrcTop, Zoom);
        for (const TGridData& g : GridSet->Grids)
            DrawGridRecord(View, g, DestLeft, DestTop, DestWidth, DestHeight, SrcLeft, SrcTop, Zoom);
    }

    if (!NoExtras && SelectionActive && Selection) {
        // A part of the view (a destination away from its top-left corner) shows the outline
        // where the whole view has it, only inside the part: the origin is the whole view's.
        const int originX = DestLeft == 0 ? SrcLeft : int(SrcLeft - int64_t(DestLeft) * 100 / Zoom);
        const int originY = DestTop == 0 ? SrcTop : int(SrcTop - int64_t(DestTop) * 100 / Zoom);
        // Remembered for AnimateOutline, which redraws the outline without being given any
        // geometry.
        LastView = TLastView{&View, DestWidth, DestHeight, originX, originY, SrcWidth, SrcHeight, Zoom};
        Selection->DrawOutlinePart(View, TRect{DestLeft, DestTop, DestLeft + DestWidth, DestTop + DestHeight}, originX,
                                   originY, Zoom, false);
    }
}

// Moves the hatch pattern on by one row and redraws only the outline. It relies on the geometry
// stored by the last DrawView that drew a selection, so that call has to come first.
void TFastLayerList::AnimateOutline(TDIBSurface& View)
{
    if (!SelectionActive || !Selection)
        return;
    if (Hatch && !Hatch->GetEmpty() && Hatch->Height > 1) {
        // The top row moves to the bottom.
        const size_t bytes = size_t(Hatch->WidthBytes);
        // The top row is saved first because the loop overwrites it at once.
        std::vector<uint8_t> top(Hatch->GetScanLineReadOnly(0), Hatch->GetScanLineReadOnly(0) + bytes);
        // Going downwards, each row is read before it is overwritten; the opposite order would
        // spread the last row over the whole pattern.
        for (int y = 0; y + 1 < Hatch->Height; ++y)
            std::memcpy(Hatch->GetScanLine(y), Hatch->GetScanLineReadOnly(y + 1), bytes);
        std::memcpy(Hatch->GetScanLine(Hatch->Height - 1), top.data(), bytes);
    }
    const TLastView& v = LastView;
    Selection->DrawOutline(View, v.DestWidth, v.DestHeight, v.SourceLeft, v.SourceTop, v.SourceWidth, v.SourceHeight,
                           v.Zoom, true);
}

}  // namespace kv
