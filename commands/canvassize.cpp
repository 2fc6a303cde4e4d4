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

void TResampleState::WidthChanged(int Value)
{
    Width = ClampSide(Value);
    if (CurWidth <= 0 || CurHeight <= 0)
        return;
    PercentWidth = ClampPercent(RoundQuotient(int64_t{Width} * 100, CurWidth));
    if (KeepAspect) {
        Height = ClampSide(RoundQuotient(int64_t{Width} * CurHeight, CurWidth));
        PercentHeight = ClampPercent(RoundQuotient(int64_t{Height} * 100, CurHeight));
    }
}

void TResampleState::HeightChanged(int Value)
{
    Height = ClampSide(Value);
    if (CurWidth <= 0 || CurHeight <= 0)
        return;
    PercentHeight = ClampPercent(RoundQuotient(int64_t{Height} * 100, CurHeight));
    if (KeepAspect) {
        Width = ClampSide(RoundQuotient(int64_t{Height} * CurWidth, CurHeight));
        PercentWidth = ClampPercent(RoundQuotient(int64_t{Width} * 100, CurWidth));
    }
}

void TResampleState::PercentWidthChanged(int Value)
{
    PercentWidth = ClampPercent(Value);
    if (CurWidth <= 0 || CurHeight <= 0)
        return;
    Width = ClampSide(RoundQuotient(int64_t{PercentWidth} * CurWidth, 100));
    if (KeepAspect) {
        PercentHeight = PercentWidth;
        Height = ClampSide(RoundQuotient(int64_t{PercentHeight} * CurHeight, 100));
    }
}

void TResampleState::PercentHeightChanged(int Value)
{
    PercentHeight = ClampPercent(Value);
    if (CurWidth <= 0 || CurHeight <= 0)
        return;
    Height = ClampSide(RoundQuotient(int64_t{PercentHeight} * CurHeight, 100));
    if (KeepAspect) {
        PercentWidth = PercentHeight;
        Width = ClampSide(RoundQuotient(int64_t{PercentWidth} * CurWidth, 100));
    }
}

void TResampleState::SetKeepAspect(bool On)
{
    KeepAspect = On;
    if (!On || CurWidth <= 0 || CurHeight <= 0)
        return;
    // The pair that is not edited follows too, so that the size read afterwards is the one shown.
    if (ByPercent) {
        PercentHeight = PercentWidth;
        Height = ClampSide(RoundQuotient(int64_t{PercentHeight} * CurHeight, 100));
    } else {
        Height = ClampSide(RoundQuotient(int64_t{Width} * CurHeight, CurWidth));
        PercentHeight = ClampPercent(RoundQuotient(int64_t{Height} * 100, CurHeight));
    }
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
