// What OK of the layer properties dialog records for an existing layer: which properties
// changed, and the step for the layer or for every layer of its name, merged into the newest
// step when that one has the same layers and properties.
#pragma once

#include <string>

#include "raster/dibsfc.h"

namespace kv {

class TCustomLayer;
class TFrameList;

struct TLayerPropValues {
    std::string Name;
    TPixelKey TransColor = NoPixelValue;
    int Alpha = 255;  // the dialog's opacity, 0..255
};

// The values the dialog starts with: the name, the transparent colour and the opacity as its
// magnitude (a switched-off opacity shows positive).
TLayerPropValues LayerPropValuesOf(const TCustomLayer& Layer);
// With SameName every property (name, transparent colour, opacity); otherwise those whose value
// differs from the layer's (the stored opacity: a switched-off one counts as changed).
int LayerPropMask(const TCustomLayer& Layer, const TLayerPropValues& Values, bool SameName);
// Records OK for the real layer Row of frame Frame (a step also when nothing changed); false,
// nothing changed, when the frame or row names nothing or the stack holds a floating layer.
bool ApplyLayerProps(TFrameList& Document, int Frame, int Row, const TLayerPropValues& Values, bool SameName);

}  // namespace kv
