// The image window's view without the display: zoom, layout, mapping, render rectangles.
#include "editor/editview.h"

#include <algorithm>
#include <limits>

#include "platform/pascal.h"

namespace kv {

namespace {

// Saturates at the 32-bit limits, so an oversized 64-bit product ends at the extreme coordinate
// instead of wrapping to the opposite sign.
int32_t ClampInt(int64_t Value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

int64_t RoundRatio(int64_t Numerator, int64_t Denominator)
{
    // Halves go to the even neighbour: 250 / 100 gives 2 and 350 / 100 gives 4.
    return Round(static_cast<long double>(Numerator) / static_cast<long double>(Denominator));
}

int ZoomLevelFor(const std::vector<int>& Levels, int Percent)
{
    if (Levels.empty())
        return 100;
    // Starting at the front covers a Percent below the whole list. The loop keeps the last level
    // that fits, so the list must ascend: 150 in 50, 100, 200 gives 100.
    int level = Levels.front();
    for (int l : Levels)
        if (l <= Percent)
            level = l;
    return level;
}

namespace {

// The index one step from Zoom's (from 0 when Zoom is not listed); -1 outside the list.
int64_t StepIndex(const std::vector<int>& Levels, int Zoom, bool ZoomIn)
{
    const auto it = std::find(Levels.begin(), Levels.end(), Zoom);
    // An unlisted zoom counts as index 0, so stepping in goes to index 1 and stepping out gives
    // -1.
    const int64_t i = (it == Levels.end() ? 0 : it - Levels.begin()) + (ZoomIn ? 1 : -1);
    return i < 0 || i >= static_cast<int64_t>(Levels.size()) ? -1 : i;
}

}  // namespace

int NextZoomLevel(const std::vector<int>& Levels, int Zoom, bool ZoomIn)
{
    const int64_t i = StepIndex(Levels, Zoom, ZoomIn);
    return i < 0 ? Zoom : Levels[static_cast<size_t>(i)];
}

int AutoZoomPercent(int64_t FreeWidth, int64_t FreeHeight, int ImageWidth, int ImageHeight, int MinSetting,
                    int MaxSetting)
{
    if (ImageWidth <= 0 || ImageHeight <= 0)
        return 100;
    // The tighter axis decides: 1000 x 600 free for a 300 x 200 image gives min(333, 300) = 300.
    int64_t z = std::min(FreeWidth * 100 / ImageWidth, FreeHeight * 100 / ImageHeight);
    // Rounding down keeps the image inside the free area: 1730 becomes 1500, 370 becomes 300 and
    // 57 becomes 50. The floor of 10 is the exception, as 7 becomes 10.
    if (z >= 4000)
        z = 4000;
    else if (z >= 1000)
        z = z / 500 * 500;
    else if (z >= 100)
        z = z / 100 * 100;
    else
        z = std::max<int64_t>(z / 10 * 10, 10);
    // The settings are brought to the same steps of 10 and 100 as z: 37 becomes 30 and 250 becomes
    // 200.
    auto bound = [](int Value) {
        int b = Value / 10 * 10;
        if (b >= 100)
            b = b / 100 * 100;
        return b;
    };
    // The minimum is applied last, so it wins if it exceeds the maximum.
    z = std::max<int64_t>(bound(MinSetting), std::min<int64_t>(bound(MaxSetting), z));
    return static_cast<int>(z);
}

void TEditView::SetImageSize(int AWidth, int AHeight)
{
    imageWidth_ = std::max(AWidth, 0);
    imageHeight_ = std::max(AHeight, 0);
}

void TEditView::ApplyZoomUnits()
{
    // A scroll unit is the whole screen pixels of one image pixel, 3 at 300 %, and never less than
    // 1.
    const int unit = std::max(Zoom / 100, 1);
    ScrollBox.SetScrollUnits(unit, unit);
}

TPoint TEditView::ZoomCenter(int Percent) const
{
    // At 400 % e is 3, so a client width of 801 with a visible bar gives (801 + 3) / 2 = 402. Each
    // axis chooses by its own bar.
    const int e = std::max(Percent / 100 - 1, 0);
    const TRect client = ScrollBox.GetClientRect();
    TPoint c;
    c.X = ScrollBox.HorzBar.Visible ? (client.Width() + e) / 2 : PaintBoxBounds.Width() / 2;
    c.Y = ScrollBox.VertBar.Visible ? (client.Height() + e) / 2 : PaintBoxBounds.Height() / 2;
    return c;
}

void TEditView::SetZoom(int Percent)
{
    // The centre must be turned into an image point first, because the mapping uses the old Zoom
    // and scroll position that the next steps replace.
    const TPoint c = ClientToImage(ZoomCenter(Percent));
    Zoom = ZoomLevelFor(*ZoomLevels, Percent);
    ApplyZoomUnits();
    // Negative coordinates lay out without centring. OnFit thus finds the new content size, and
    // the centring waits for the second Relayout, after the fit may have resized the window.
    Relayout(-1, -1);
    // The request is kept, not the level reached: 150 with levels 100 and 200 sets Zoom to 100 but
    // LastZoom to 150. ZoomStep stores the level instead.
    if (Percent != 100)
        LastZoom = Percent;
    if (OnZoomChanged)
        OnZoomChanged();
    if (FitOnZoom && OnFit)
        OnFit();
    Relayout(int64_t(c.X) * Zoom / 100, int64_t(c.Y) * Zoom / 100);
    if (OnRefresh)
        OnRefresh();
}

bool TEditView::ZoomStep(bool ZoomIn, bool Fit, TPoint CursorOffset)
{
    const int64_t i = StepIndex(*ZoomLevels, Zoom, ZoomIn);
    if (i < 0)
        return false;
    // Zooming covers the level change, the first layout and OnFit; it is false again before
    // OnZoomChanged and OnRefresh run.
    Zooming = true;
    Zoom = (*ZoomLevels)[static_cast<size_t>(i)];
    ApplyZoomUnits();
    Relayout(-1, -1);
    if (Fit && OnFit)
        OnFit();
    Zooming = false;
    if (Zoom != 100)
        LastZoom = Zoom;
    if (OnZoomChanged)
        OnZoomChanged();

    // Read after OnFit, so the limits belong to the final window. They are 30 % of each side: a
    // client width of 1000 lets the point lie up to 300 pixels from the centre.
    const TRect client = ScrollBox.GetClientRect();
    const int64_t limitX = RoundRatio(int64_t(client.Width()) * 6, 20);
    const int64_t limitY = RoundRatio(int64_t(client.Height()) * 6, 20);
    // With LastPoint.X 50, Zoom 400 and an offset of 30, the content point to centre on is (20000
    // - 3000) / 100 = 170, which puts the image point 30 pixels right of the centre.
    const int64_t ox = std::clamp<int64_t>(CursorOffset.X, -limitX, limitX);
    const int64_t oy = std::clamp<int64_t>(CursorOffset.Y, -limitY, limitY);
    // LastPoint x Zoom / 100 - o, rounded once.
    Relayout(RoundRatio(int64_t(LastPoint.X) * Zoom - ox * 100, 100),
             RoundRatio(int64_t(LastPoint.Y) * Zoom - oy * 100, 100));
    if (OnRefresh)
        OnRefresh();
    return true;
}

void TEditView::Relayout(int64_t CenterX, int64_t CenterY)
{
    if (imageWidth_ <= 0)
        return;
    Relayouting = true;
    ScrollBox.SetContentSize(int64_t(imageWidth_) * Zoom / 100, int64_t(imageHeight_) * Zoom / 100);
    if (CenterX >= 0 && CenterY >= 0)
        ScrollBox.CenterOn(CenterX, CenterY);

    // Client size and bar visibility are read after the content size is set, so that the placement
    // matches the new zoom.
    const TRect client = ScrollBox.GetClientRect();
    TRect pb;
    if (ScrollBox.HorzBar.Visible) {
        pb.Left = 0;
        pb.Right = client.Width();
    } else {
        // Content without a bar is centred: 300 wide in a client of 500 runs from 100 to 400.
        pb.Left = (client.Width() - ScrollBox.ContentWidth) / 2;
        pb.Right = pb.Left + ScrollBox.ContentWidth;
    }
    if (ScrollBox.VertBar.Visible) {
        pb.Top = 0;
        pb.Bottom = client.Height();
    } else {
        pb.Top = (client.Height() - ScrollBox.ContentHeight) / 2;
        pb.Bottom = pb.Top + ScrollBox.ContentHeight;
    }
    PaintBoxBounds = pb;
    // At 400 % an image pixel covers 4 screen pixels, so 3 extra let one that shows just a single
    // column at the edge be drawn whole.
    const int extra = Zoom >= 200 ? Zoom / 100 - 1 : 0;
    ViewWidth = std::min(pb.Width() + extra, MaxViewExtent);
    ViewHeight = std::min(pb.Height() + extra, MaxViewExtent);
    Relayouting = false;
}

TPoint TEditView::ClientToImage(TPoint P) const
{
    const TRect v = ScrollBox.GetVisibleRect();
    // The division truncates towards zero: at 400 %, content position 7 gives pixel 1, and -3
    // still gives pixel 0.
    return TPoint{ClampInt((int64_t(P.X) + v.Left) * 100 / Zoom), ClampInt((int64_t(P.Y) + v.Top) * 100 / Zoom)};
}

TImagePointFrac TEditView::ClientToImageFrac(TPoint P) const
{
    const TRect v = ScrollBox.GetVisibleRect();
    // At 400 %, content position 10 is 2.5, split into point 2 and fraction 0.5; -10 splits into
    // -2 and -0.5.
    const long double fx = static_cast<long double>((int64_t(P.X) + v.Left) * 100) / Zoom;
    const long double fy = static_cast<long double>((int64_t(P.Y) + v.Top) * 100) / Zoom;
    TImagePointFrac r;
    r.Point = TPoint{ClampInt(Trunc(fx)), ClampInt(Trunc(fy))};
    r.FracX = static_cast<double>(fx - Trunc(fx));
    r.FracY = static_cast<double>(fy - Trunc(fy));
    return r;
}

TPoint TEditView::ClientToImageCorner(TPoint P) const
{
    const TImagePointFrac f = ClientToImageFrac(P);
    // Rounding the fraction alone sends both 2.5 and 3.5 down, to 2 and 3; rounding the sum would
    // turn 3.5 into 4.
    return TPoint{ClampInt(int64_t(f.Point.X) + Round(f.FracX)), ClampInt(int64_t(f.Point.Y) + Round(f.FracY))};
}

TPoint TEditView::ImageToClient(TPoint P) const
{
    const TRect v = ScrollBox.GetVisibleRect();
    return TPoint{ClampInt(int64_t(P.X) * Zoom / 100 - v.Left), ClampInt(int64_t(P.Y) * Zoom / 100 - v.Top)};
}

TRenderRects TEditView::GetRenderRects() const
{
    TRenderRects r;
    if (imageWidth_ <= 0 || ViewWidth <= 0 || ViewHeight <= 0)
        return r;
    const TRect v = ScrollBox.GetVisibleRect();
    const int64_t z = Zoom;
    const int64_t left = RoundRatio(int64_t(v.Left) * 100, z);
    const int64_t top = RoundRatio(int64_t(v.Top) * 100, z);
    // At least one image pixel is kept: 12 visible pixels at 3000 % would otherwise round to a
    // width of 0.
    const int64_t w = std::max<int64_t>(RoundRatio(int64_t(v.Width()) * 100, z), 1);
    const int64_t h = std::max<int64_t>(RoundRatio(int64_t(v.Height()) * 100, z), 1);
    r.Source = Rect(ClampInt(left), ClampInt(top), ClampInt(left + w), ClampInt(top + h));
    // Dest comes from the rounded source size, which keeps the scale exact: 1001 visible pixels at
    // 400 % give 250 image pixels and a width of 1000, capped by the surface.
    r.Dest = Rect(0, 0, ClampInt(std::min<int64_t>(RoundRatio(w * z, 100), ViewWidth)),
                  ClampInt(std::min<int64_t>(RoundRatio(h * z, 100), ViewHeight)));
    return r;
}

TRenderRects TEditView::GetRefreshRects(const TRect& R, bool& FullRender) const
{
    // Set before the first return, so an empty result with FullRender false tells the caller that
    // there is nothing to draw.
    FullRender = Zoom < 100;
    TRenderRects out;
    if (FullRender)
        return out;
    const TRect r = IntersectRect(R, Rect(0, 0, imageWidth_, imageHeight_));
    if (r.IsEmpty() || ViewWidth <= 0 || ViewHeight <= 0)
        return out;
    const TRect v = ScrollBox.GetVisibleRect();
    const int64_t z = Zoom;
    // Zoom is at least 100 here, so u is at least 1 and can be divided by.
    const int64_t u = z / 100;
    auto axis = [&](int32_t Lo, int32_t Hi, int32_t VisibleLo, int32_t ViewExtent, int64_t& Pos, int64_t& Len) {
        Pos = z * Lo / 100 - VisibleLo;
        Len = z * (int64_t(Hi) - Lo) / 100;
        // At 400 %, image pixels 10 to 20 with VisibleLo 50 start at -10 with length 40; cutting
        // the hidden part leaves 0 and 30.
        if (Pos < 0) {
            Len += Pos;
            Pos = 0;
        }
        // The far end is cut to whole image pixels: Pos 90 in an extent of 101 leaves 11, which
        // becomes 8 at 400 %. A start beyond the extent gives a length of 0 or less, rejected
        // below.
        if (Pos + Len > ViewExtent)
            Len = u * ((ViewExtent - Pos) / u);
    };
    int64_t x, w, y, h;
    axis(r.Left, r.Right, v.Left, ViewWidth, x, w);
    axis(r.Top, r.Bottom, v.Top, ViewHeight, y, h);
    if (w <= 0 || h <= 0)
        return out;
    out.Dest = Rect(ClampInt(x), ClampInt(y), ClampInt(x + w), ClampInt(y + h));
    // Source is derived back from the clipped Dest, so both describe the same part of the image.
    out.Source = Rect(ClampInt(RoundRatio((x + v.Left) * 100, z)), ClampInt(RoundRatio((y + v.Top) * 100, z)),
                      ClampInt(RoundRatio((x + w + v.Left) * 100, z)),
                      ClampInt(RoundRatio((y + h + v.Top) * 100, z)));
    return out;
}

void TEditView::AddDirty(const TRect& R)
{
    // An empty rectangle is skipped so that its coordinates cannot stretch the area.
    if (!R.IsEmpty())
        DirtyScreenRect = UnionNonEmptyRects(DirtyScreenRect, R);
}

TRect TEditView::TakeDirty()
{
    const TRect r = DirtyScreenRect;
    DirtyScreenRect = TRect{};
    return r;
}

void TEditView::BuildGuideLines(const TRect& GuideRect, bool Oval, bool GridShown, std::vector<TRect>& Lines,
                                TRect& Ellipse) const
{
    // Both outputs are reset first, so the early returns leave nothing from an earlier call.
    Lines.clear();
    Ellipse = TRect{};
    const int32_t t = Zoom >= 400 && GridShown ? 2 : 1;
    if (GuideRect.Left < 0 && GuideRect.Top < 0 && GuideRect.IsEmpty())
        return;
    const TRect v = ScrollBox.GetVisibleRect();
    const int32_t pbw = PaintBoxBounds.Width();
    const int32_t pbh = PaintBoxBounds.Height();
    // Trunc(side x Zoom / 100 - visible side): the product and the offset in one truncation.
    auto toClient = [&](int32_t Side, int32_t VisibleSide) {
        // The single truncation matters left of the view: side 7 at 250 % with visible side 20
        // gives -2, while truncating the product first gives -3.
        return ClampInt((int64_t(Side) * Zoom - int64_t(VisibleSide) * 100) / 100);
    };
    const int32_t x0 = ClampInt(int64_t(GuideRect.Left) * Zoom / 100 - v.Left);
    const int32_t y0 = ClampInt(int64_t(GuideRect.Top) * Zoom / 100 - v.Top);
    if (y0 >= 0 && y0 < pbh)
        Lines.push_back(Rect(0, y0, pbw, y0 + t));
    if (x0 >= 0 && x0 < pbw)
        Lines.push_back(Rect(x0, 0, x0 + t, pbh));
    if (GuideRect.Right < 0 || GuideRect.Bottom < 0)
        return;
    const int32_t x1 = toClient(GuideRect.Right, v.Left);
    const int32_t y1 = toClient(GuideRect.Bottom, v.Top);
    // A rectangle without height gets just the line at its top; the width test below does the same
    // for the left line.
    if (y1 >= 0 && y1 < pbh && GuideRect.Top != GuideRect.Bottom)
        Lines.push_back(Rect(0, y1, pbw, y1 + t));
    if (x1 >= 0 && x1 < pbw && GuideRect.Left != GuideRect.Right)
        Lines.push_back(Rect(x1, 0, x1 + t, pbh));
    if (Oval)
        Ellipse = Rect(x0, y0, x1, y1);
}

}  // namespace kv
