// The image window's text tool: placing a floating text, re-rendering it from the font window,
// and ending it.
#include <QMdiArea>
#include <QMdiSubWindow>

#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/fontdlg.h"
#include "editor/toolhost.h"

namespace kv {

namespace {

TTextLayer* FloatingText(TFastLayerList* Layers)
{
    return Layers ? dynamic_cast<TTextLayer*>(Layers->GetLayer(Layers->IndexOfFloating(0))) : nullptr;
}

}  // namespace

void TFormEdit::PlaceText(const TPoint& P)
{
    TFastLayerList* layers = GetCurrentLayers();
    if (!layers)
        return;
    layers->AddTextLayer(GetCurrentLayerIndex());
    layers->SetFloatingRect(TRect{P.X, P.Y, P.X + 1, P.Y + 1});
    if (!FontDialog) {
        auto* dlg = new TFormFont(this);
        FontDialog = dlg;
        dlg->OnChange = [this] { ApplyFontSettings(); };
        dlg->OnFinish = [this](bool Accept) { FinishFloating(Accept, true); };
        dlg->OnClosed = [this] { FontDialogClosed(); };
        dlg->OnPresetColors = [this](int32_t First, int32_t Second) {
            TFastLayerList* l = GetCurrentLayers();
            TCustomLayer* layer = l ? l->GetLayer(GetCurrentLayerIndex()) : nullptr;
            if (!layer || !layer->GetSurface())
                return;
            TToolHost& host = (ToolInput ? ToolInput->GetHost() : GetToolHost());
            const TDIBSurface& s = *layer->GetSurface();
            host.SetSecondColor(Second == -1 ? -1 : int64_t(s.ColorToPixel(TColor(Second))));
            host.SetFirstColor(int64_t(s.ColorToPixel(TColor(First))));
        };
        dlg->GetShapeColors = [this](int32_t& First, int32_t& Second) {
            TFastLayerList* l = GetCurrentLayers();
            TCustomLayer* layer = l ? l->GetLayer(GetCurrentLayerIndex()) : nullptr;
            if (!layer)
                return;
            const TDIBSurface* surface = layer->GetSurface();
            if (!surface)
                return;
            // A pixel value as 0x00BBGGRR.
            auto colour = [surface](int64_t Pixel) {
                if (Pixel < 0)
                    return int32_t(-1);
                uint8_t r, g, b;
                surface->PixelToRGB(uint32_t(Pixel), r, g, b);
                return int32_t(r | g << 8 | b << 16);
            };
            const TToolHost& host = (ToolInput ? ToolInput->GetHost() : GetToolHost());
            First = colour(host.GetFirstColor());
            Second = colour(host.GetSecondColor());
        };
        // Hidden while another image window is current, shown again with this one.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()); sub && sub->mdiArea())
            connect(sub->mdiArea(), &QMdiArea::subWindowActivated, dlg, [sub, dlg](QMdiSubWindow* Active) {
                if (Active)
                    dlg->setVisible(Active == sub);
            });
        dlg->show();
    }
    ApplyFontSettings();
    RefreshView();
}

void TFormEdit::ApplyFontSettings()
{
    TFastLayerList* layers = GetCurrentLayers();
    TTextLayer* text = FloatingText(layers);
    if (!FontDialog || !text)
        return;
    TCustomLayer* below = layers->GetLayer(GetCurrentLayerIndex());
    FontDialog->SetMixVisible(below && below->HasAlpha());
    TDIBFont font;
    FontDialog->ReadFont(font);
    const TToolHost& host = (ToolInput ? ToolInput->GetHost() : GetToolHost());
    font.Color = int32_t(host.GetFirstColor());
    font.BorderColor = int32_t(host.GetSecondColor());
    // Where the text lies in the composite as it was drawn last.
    const TRect before = text->MeasureText();
    text->Font = font;
    text->Text = FontDialog->GetText();
    text->Pitch = FontDialog->GetPitch();
    text->Opacity = host.GetOpacity();
    text->LineSpace = FontDialog->GetLineSpace();
    text->Align = uint8_t(FontDialog->GetAlignment());
    RefreshTextArea(*text, before);
}

void TFormEdit::RefreshTextArea(TTextLayer& Text, const TRect& Before)
{
    TFastLayerList& layers = *GetCurrentLayers();
    if (layers.Dirty) {
        RefreshView();
        return;
    }
    // The text draws only inside its rectangle, so composing the rectangle that holds where it
    // was and where it is now gives what composing the whole canvas gives; the handles of its
    // frame reach a few view pixels beyond it.
    const TRect both = IntersectRect(UnionNonEmptyRects(Before, Text.MeasureText()),
                                     TRect{0, 0, layers.GetWidth(), layers.GetHeight()});
    if (both.IsEmpty())
        return;
    layers.Composite(both, -1);
    const int reach = int((int64_t(SelectionHandleReach) * 100 + View.Zoom - 1) / View.Zoom);
    RefreshRect(TRect{both.Left - reach, both.Top - reach, both.Right + reach, both.Bottom + reach}, true);
}

void TFormEdit::TextColorsChanged()
{
    TFastLayerList* layers = GetCurrentLayers();
    if (FontDialog && layers && layers->SelectionActive && layers->HasTextLayer())
        ApplyFontSettings();
}

void TFormEdit::CloseFontDialog(bool Commit)
{
    if (!FontDialog)
        return;
    TFormFont* dlg = FontDialog;
    FontDialog = nullptr;
    if (Commit)
        dlg->CommitHistory();
    dlg->OnClosed = nullptr;
    dlg->OnFinish = nullptr;
    dlg->OnChange = nullptr;
    dlg->hide();
    dlg->deleteLater();
}

void TFormEdit::FontDialogClosed()
{
    // The close box: the text is merged as it stands, the history left alone.
    TFormFont* dlg = FontDialog;
    FontDialog = nullptr;
    if (ToolInput)
        ToolInput->DragState = dsIdle;
    FinishFloating(true, false);
    if (dlg)
        dlg->deleteLater();
}

}  // namespace kv
