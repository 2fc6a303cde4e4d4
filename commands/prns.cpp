// The page layout of printing, the composition of a page and the placement rules.
#include "commands/prns.h"

#include <algorithm>

#include "document/cgs.h"
#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/dibformat.h"
#include "services/langs.h"

namespace kv {

TPrintPages PrintPagesOf(const TPrintRange& Range, int FrameWidth, int FrameHeight)
{
    TPrintPages p;
    p.FrameWidth = std::max(FrameWidth, 0);
    p.FrameHeight = std::max(FrameHeight, 0);
    const int count = Range.FrameCount;
    // Pages is still 0 here, which ComposePrintPage takes as a layout without pages.
    if (count <= 0)
        return p;
    // For 10 frames with Start 3 and End 9, First is 2, Last is 8 and n is 7. With 3 columns and 2
    // rows a page holds 6 cells, and Pages is (6 + 6) / 6 = 2.
    const int start = std::clamp(Range.Start, 1, count), end = std::clamp(Range.End, 1, count);
    p.First = start - 1;
    p.Last = std::max(end - 1, p.First);
    const int n = p.Last - p.First + 1;
    p.Columns = std::clamp(Range.Columns, 1, n);
    // The upper bound is the number of rows needed for all n frames, rounded up: 7 frames in 3
    // columns allow at most 3 rows.
    p.Rows = std::clamp(Range.Rows, 1, (n + p.Columns - 1) / p.Columns);
    p.PerPage = p.Columns * p.Rows;
    p.Pages = (p.Last - p.First + p.PerPage) / p.PerPage;
    // The sides are computed in 64 bits and tested before the byte count, so that product is only
    // formed for sides within the limit.
    const int64_t w = int64_t(p.Columns) * p.FrameWidth, h = int64_t(p.Rows) * p.FrameHeight;
    if (w > MaxImageSide || h > MaxImageSide || DIBWidthBytes(w, 24) * h > MaxStoreBytes)
        throw EInvalidArgument(MessageText("PrintPageTooLarge"));
    return p;
}

bool ComposePrintPage(TFrameList& Document, const TPrintPages& Pages, int Page, TDIBSurface& Surface)
{
    if (Page < 0 || Pages.Pages <= 0)
        return false;
    const int first = Pages.PerPage * Page + Pages.First;
    // The document's own count is checked as well as the layout, because the layout is a separate
    // value and may describe more frames than the document now has.
    if (first > Pages.Last || first >= Document.GetCount())
        return false;
    Surface.FreeAlphaPlane();
    Surface.SetSize(Pages.PageWidth(), Pages.PageHeight(), 24);
    // The last page may have fewer frames than cells, and the cells left over stay white.
    Surface.FillRect(Rect(0, 0, Surface.Width, Surface.Height), 0xFFFFFF);
    const int last = std::min({first + Pages.PerPage - 1, Pages.Last, Document.GetCount() - 1});
    int x = 0, y = 0;
    for (int i = first; i <= last; ++i) {
        TFastLayerList& stack = *Document.GetFrame(i)->Layers;
        // The composite is brought up to date before Base's surface is read, else the page could
        // show an older state of the frame.
        stack.UpdateComposite();
        Surface.DrawConverted(x, y, *stack.Base->Surface, NoPixelValue);
        x += Pages.FrameWidth;
        // x reaches the page width after Columns cells, which starts the next row.
        if (x >= Surface.Width) {
            x = 0;
            y += Pages.FrameHeight;
        }
    }
    return true;
}

int InchesToDots(double Inches, int Dpi) { return int(Trunc((long double)Inches * Dpi)); }
// A resolution of 0 or less gives 0 instead of a division by zero, and DotsToMillimetres gets the
// same result through this call.
double DotsToInches(int Dots, int Dpi) { return Dpi > 0 ? double(Dots) / Dpi : 0; }
int MillimetresToDots(double Millimetres, int Dpi) { return InchesToDots(Millimetres * 0.0394, Dpi); }
double DotsToMillimetres(int Dots, int Dpi) { return DotsToInches(Dots, Dpi) * 25.4; }

// Image sides are at least 1 because the coupling of width and height divides by them.
TPrintPlacement::TPrintPlacement(const TPrintPaper& Paper, int ImageWidth, int ImageHeight)
    : paper_(Paper), imageWidth_(std::max(ImageWidth, 1)), imageHeight_(std::max(ImageHeight, 1))
{
}

void TPrintPlacement::FittedSize(int& W, int& H) const
{
    const int pw = paper_.PrintableWidth, ph = paper_.PrintableHeight;
    if (pw <= 0 || ph <= 0) {
        W = H = 0;
        return;
    }
    // The scale is image pixels per dot, and the larger one belongs to the tighter side. An image
    // of 400 x 200 in an area of 1600 x 3000 gives 0.25 and so 1600 x 800.
    const long double s = std::max((long double)imageWidth_ / pw, (long double)imageHeight_ / ph);
    W = int(Trunc(imageWidth_ / s));
    H = int(Trunc(imageHeight_ / s));
}

int TPrintPlacement::WidthLimit() const
{
    if (!KeepAspect)
        return paper_.PrintableWidth;
    int w, h;
    FittedSize(w, h);
    return w;
}

int TPrintPlacement::HeightLimit() const
{
    if (!KeepAspect)
        return paper_.PrintableHeight;
    int w, h;
    FittedSize(w, h);
    return h;
}

// Both limits depend on the current Width and Height, so a size must be set before the place is
// clamped or centred.
int TPrintPlacement::LeftLimit() const { return std::max(paper_.PrintableWidth - Width, 0); }
int TPrintPlacement::TopLimit() const { return std::max(paper_.PrintableHeight - Height, 0); }

void TPrintPlacement::CenterPlace()
{
    Left = LeftLimit() / 2;
    Top = TopLimit() / 2;
}

// Couple is true only for the side the user changed. The other side is then derived and its
// handler called with false, which stops the two from calling each other without end. For a 400 x
// 200 image, a width of 800 gives a height of 400.
void TPrintPlacement::WidthChanged(bool Couple)
{
    Left = Center ? LeftLimit() / 2 : std::clamp(Left, 0, LeftLimit());
    if (Couple && KeepAspect) {
        Height = std::clamp(int(int64_t(Width) * imageHeight_ / imageWidth_), 0, HeightLimit());
        HeightChanged(false);
    }
}

void TPrintPlacement::HeightChanged(bool Couple)
{
    Top = Center ? TopLimit() / 2 : std::clamp(Top, 0, TopLimit());
    if (Couple && KeepAspect) {
        Width = std::clamp(int(int64_t(Height) * imageWidth_ / imageHeight_), 0, WidthLimit());
        WidthChanged(false);
    }
}

void TPrintPlacement::SetWidth(int Dots)
{
    Width = std::clamp(Dots, 0, WidthLimit());
    WidthChanged(true);
}

void TPrintPlacement::SetHeight(int Dots)
{
    Height = std::clamp(Dots, 0, HeightLimit());
    HeightChanged(true);
}

void TPrintPlacement::SetLeft(int Dots) { Left = std::clamp(Dots, 0, LeftLimit()); }
void TPrintPlacement::SetTop(int Dots) { Top = std::clamp(Dots, 0, TopLimit()); }

void TPrintPlacement::SetCenter(bool Value)
{
    Center = Value;
    if (Center)
        CenterPlace();
}

void TPrintPlacement::SetFull(bool Value)
{
    // The limits already respect KeepAspect, so both sizes are set directly and the two handlers
    // below run uncoupled, only to place the image. Turning Full off keeps the size unless it
    // exceeds a limit.
    Full = Value;
    if (Full) {
        Width = WidthLimit();
        Height = HeightLimit();
    } else {
        Width = std::min(Width, WidthLimit());
        Height = std::min(Height, HeightLimit());
    }
    WidthChanged(false);
    HeightChanged(false);
}

void TPrintPlacement::SetKeepAspect(bool Value)
{
    // Set first, because WidthLimit and HeightLimit read it below.
    KeepAspect = Value;
    if (KeepAspect && !Full) {
        // The current size at the image's aspect by the larger scale, fitted when too large.
        const long double s =
            std::max((long double)Width / imageWidth_, (long double)Height / imageHeight_);
        // With a 400 x 200 image and a size of 1000 x 300, the scales are 2.5 and 1.5, so the
        // width stays 1000 and the height grows to 500.
        Width = int(Trunc(imageWidth_ * s));
        Height = int(Trunc(imageHeight_ * s));
        if (Width > WidthLimit() || Height > HeightLimit()) {
            Width = WidthLimit();
            Height = HeightLimit();
        }
    } else if (Full) {
        Width = WidthLimit();
        Height = HeightLimit();
        // Without kept aspect a full image fills the whole area, so centring puts it at 0, 0. With
        // kept aspect and Center off, the old place stays and is only clamped below.
        if (Center || !KeepAspect)
            CenterPlace();
    }
    Left = std::clamp(Left, 0, LeftLimit());
    Top = std::clamp(Top, 0, TopLimit());
    if (Center)
        CenterPlace();
}

void TPrintPlacement::SetImage(int ImageWidth, int ImageHeight)
{
    imageWidth_ = std::max(ImageWidth, 1);
    imageHeight_ = std::max(ImageHeight, 1);
    // Full sizes are taken from the new image first. Passing KeepAspect its own value then
    // reapplies the aspect and place rules without changing the option.
    if (Full)
        SetFull(true);
    SetKeepAspect(KeepAspect);
}

}  // namespace kv
