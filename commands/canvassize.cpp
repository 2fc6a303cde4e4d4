// The arithmetic of the Resample and Enlarge Canvas dialogs and of All Frames > Crop.
#include "commands/canvassize.h"

#include <algorithm>

#include "platform/sysutils.h"

namespace kv {

int64_t RoundQuotient(int64_t X, int64_t Y)
{
    if (Y < 0) {
        X = -X;
        Y = -Y;
    }
    int64_t q = X / Y, r = X % Y;
    if (r < 0) {
        --q;
        r += Y;
    }
    // r in 0..Y-1: round up past the half, and at the half to the even neighbour.
    if (2 * r > Y || (2 * r == Y && (q & 1) != 0))
        ++q;
    return q;
}

namespace {

int ClampTo(int64_t Value, int Low, int High)
{
    return static_cast<int>(std::clamp<int64_t>(Value, Low, High));
}

int ClampSide(int64_t Value) { return ClampTo(Value, ResampleMinSide, ResampleMaxSide); }
int ClampPercent(int64_t Value) { return ClampTo(Value, ResampleMinPercent, ResampleMaxPercent); }

}  // namespace

void TResampleState::SetCurrentSize(int AWidth, int AHeight)
{
    CurWidth = AWidth;
    CurHeight = AHeight;
    Width = ClampSide(AWidth);
    Height = ClampSide(AHeight);
}

namespace {

// One side of the dialog: its pixel edit, its percent edit and the current length.
struct TSide {
    int& Pixels;
    int& Percent;
    int Current;
};

// The pixel edit of Side changed to Value: its percent follows, and with KeepAspect the other
// side's pixels (by the current ratio) and percent.
void PixelsChanged(TSide Side, TSide Other, bool KeepAspect, int Value)
{
    Side.Pixels = ClampSide(Value);
    if (Side.Current <= 0 || Other.Current <= 0)
        return;
    Side.Percent = ClampPercent(RoundQuotient(int64_t{Side.Pixels} * 100, Side.Current));
    if (KeepAspect) {
        Other.Pixels = ClampSide(RoundQuotient(int64_t{Side.Pixels} * Other.Current, Side.Current));
        Other.Percent = ClampPercent(RoundQuotient(int64_t{Other.Pixels} * 100, Other.Current));
    }
}

// The percent edit of Side changed to Value: its pixels follow, and with KeepAspect the other
// side takes the same percent and its pixels.
void PercentChanged(TSide Side, TSide Other, bool KeepAspect, int Value)
{
    Side.Percent = ClampPercent(Value);
    if (Side.Current <= 0 || Other.Current <= 0)
        return;
    Side.Pixels = ClampSide(RoundQuotient(int64_t{Side.Percent} * Side.Current, 100));
    if (KeepAspect) {
        Other.Percent = Side.Percent;
        Other.Pixels = ClampSide(RoundQuotient(int64_t{Other.Percent} * Other.Current, 100));
    }
}

}  // namespace

void TResampleState::WidthChanged(int Value)
{
    PixelsChanged({Width, PercentWidth, CurWidth}, {Height, PercentHeight, CurHeight}, KeepAspect, Value);
}

void TResampleState::HeightChanged(int Value)
{
    PixelsChanged({Height, PercentHeight, CurHeight}, {Width, PercentWidth, CurWidth}, KeepAspect, Value);
}

void TResampleState::PercentWidthChanged(int Value)
{
    PercentChanged({Width, PercentWidth, CurWidth}, {Height, PercentHeight, CurHeight}, KeepAspect, Value);
}

void TResampleState::PercentHeightChanged(int Value)
{
    PercentChanged({Height, PercentHeight, CurHeight}, {Width, PercentWidth, CurWidth}, KeepAspect, Value);
}

void TResampleState::SetKeepAspect(bool On)
{
    KeepAspect = On;
    if (!On)
        return;
    // The height follows as though the width's edit of the enabled pair had changed, so that
    // the size read afterwards is the one shown.
    if (ByPercent)
        PercentWidthChanged(PercentWidth);
    else
        WidthChanged(Width);
}

bool TResampleState::CanApply() const { return Width != CurWidth || Height != CurHeight; }

int AnchorButtonImage(int Button, int Anchor)
{
    const int dx = Button % 3 - Anchor % 3, dy = Button / 3 - Anchor / 3;
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1)
        return -1;
    return 3 * (dy + 1) + (dx + 1);
}

TPoint CanvasAnchorOffset(int Anchor, int OldWidth, int OldHeight, int NewWidth, int NewHeight)
{
    if (Anchor < 0 || Anchor > 8)
        throw EInvalidArgument(Format("invalid anchor %d", Anchor));
    const int col = Anchor % 3, row = Anchor / 3;
    const int64_t growX = int64_t{NewWidth} - OldWidth, growY = int64_t{NewHeight} - OldHeight;
    const int64_t x = col == 1 ? growX / 2 : col == 2 ? growX : 0;
    const int64_t y = row == 1 ? growY / 2 : row == 2 ? growY : 0;
    return TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

int ClampCanvasSide(int Value, int Current) { return std::max(std::min(Value, CanvasMaxSide), Current); }

bool CanEnlargeCanvas(int NewWidth, int NewHeight, int CurWidth, int CurHeight)
{
    return NewWidth != CurWidth || NewHeight != CurHeight;
}

TRect CropRectangle(const TRect& Selection, int CanvasWidth, int CanvasHeight)
{
    return IntersectRect(Selection, TRect{0, 0, CanvasWidth, CanvasHeight});
}

bool CanCropToSelection(bool SelectionMode, bool FloatingUnchanged, const TRect& Selection, int CanvasWidth,
                        int CanvasHeight)
{
    if (!SelectionMode || !FloatingUnchanged)
        return false;
    const TRect r = CropRectangle(Selection, CanvasWidth, CanvasHeight);
    return !r.IsEmpty() && r != TRect{0, 0, CanvasWidth, CanvasHeight};
}

}  // namespace kv
