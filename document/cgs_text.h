// The text tool's temporary layer, TTextLayer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "document/cgs_layer.h"
#include "raster/dibfont.h"

namespace kv {

// The text tool's temporary layer (cgs_text.cpp): no pixels of its own; it renders its text
// over the stack's composite at every redraw and is merged into the layer below when the
// floating selection is committed. Its alpha follows the layer below it.
class TTextLayer : public TCustomLayer {
public:
    explicit TTextLayer(TLayerOwner* AOwner = nullptr);

    int GetHeight() const override;
    int GetWidth() const override;
    int GetAlpha() const override;
    void SetAlpha(int Value) override;
    std::unique_ptr<TCustomLayer> Create(TLayerOwner* AOwner) const override;
    void Draw(bool First, TDIBSurface* Target) override;

    // Draws the text into Target (the base surface when null) as the layer shows it and
    // returns the covered rectangle; MeasuredWidth and MeasuredHeight take its size.
    TRect RenderText(TDIBSurface* Target);
    // The rectangle RenderText(nullptr) covers with the text as it is now, nothing drawn (empty
    // without a base surface).
    TRect MeasureText() const;

    int32_t Pitch = 0;                 // extra character spacing in pixels
    std::string Text;                  // lines separated by line breaks
    TDIBFont Font;
    int32_t MeasuredWidth = 0;         // the text's rectangle at the last draw
    int32_t MeasuredHeight = 0;
    int32_t Opacity = 255;
    uint8_t Align = 0;                 // 0 left, 1 right, 2 centre
    int32_t LineSpace = 0;             // extra space between lines in pixels
};

}  // namespace kv
