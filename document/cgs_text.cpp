// TTextLayer: the text tool's temporary layer, drawn over the composite of the layers
// below it at every redraw.
#include "document/cgs.h"
#include "services/kvmodules.h"

namespace kv {

TTextLayer::TTextLayer(TLayerOwner* AOwner) : TCustomLayer(AOwner)
{
    Temporary = true;
    isTextLayer_ = true;
}

int TTextLayer::GetHeight() const { return MeasuredHeight; }
int TTextLayer::GetWidth() const { return MeasuredWidth; }
int TTextLayer::GetAlpha() const { return Opacity; }

void TTextLayer::SetAlpha(int Value)
{
    Opacity = Value;
    SetDirty();
}

std::unique_ptr<TCustomLayer> TTextLayer::Create(TLayerOwner* AOwner) const
{
    return std::make_unique<TTextLayer>(AOwner);
}

namespace {

// An empty text still shows where it goes: one blank, one line high.
const std::string& ShownText(const std::string& Text)
{
    static const std::string blank(" ");
    return Text.empty() ? blank : Text;
}

}  // namespace

TRect TTextLayer::MeasureText() const
{
    const TDIBSurface* t = Owner ? Owner->GetBaseSurface() : nullptr;
    if (!t || t->GetEmpty())
        return TRect{};
    return t->MeasureText(Left, Top, Font, ShownText(Text), Pitch, TrueTypeFontNames(), Align, LineSpace);
}

TRect TTextLayer::RenderText(TDIBSurface* Target)
{
    TDIBSurface* t = Target ? Target : (Owner ? Owner->GetBaseSurface() : nullptr);
    if (!t || t->GetEmpty())
        return TRect{};
    const std::string& text = ShownText(Text);
    // Edges are smoothed and alpha is painted only while the text is not being dragged.
    const bool dragging = Owner && Owner->GetDraftRender();
    TDIBFont font = Font;
    font.Antialias = Font.Antialias && !dragging;
    const bool keepAlpha = HasAlpha() && !dragging;
    TRect r{};
    t->DrawText(Left, Top, font, text, Pitch, t, Opacity, keepAlpha, TrueTypeFontNames(), Align, LineSpace, r);
    MeasuredWidth = r.Width();
    MeasuredHeight = r.Height();
    return r;
}

void TTextLayer::Draw(bool, TDIBSurface* Target)
{
    const TRect r = RenderText(Target);
    TSelectLayer* selection = Owner ? Owner->GetSelection() : nullptr;
    if (selection && !r.IsEmpty())
        selection->Bounds = TRect{r.Left, r.Top, r.Left + MeasuredWidth, r.Top + MeasuredHeight};
}

}  // namespace kv
