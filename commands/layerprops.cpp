// The layer properties' mask and step.
#include "commands/layerprops.h"

#include <cstdlib>

#include "commands/panelevents.h"
#include "document/cgs.h"
#include "document/cgs_undos.h"

namespace kv {

// Reads a layer's editable properties, works out which of them an edit touches, and passes the new
// values on as one undo step.
TLayerPropValues LayerPropValuesOf(const TCustomLayer& Layer)
{
    return TLayerPropValues{Layer.Name, Layer.GetTransColor(), std::abs(Layer.GetAlpha())};
}

int LayerPropMask(const TCustomLayer& Layer, const TLayerPropValues& Values, bool SameName)
{
    // All three are recorded even if equal to this layer's values, because the other layers of the
    // name may differ from it.
    if (SameName)
        return LayerPropName | LayerPropTransColor | LayerPropAlpha;
    int mask = 0;
    if (Values.Name != Layer.Name)
        mask |= LayerPropName;
    if (Values.TransColor != Layer.GetTransColor())
        mask |= LayerPropTransColor;
    if (Values.Alpha != Layer.GetAlpha())
        mask |= LayerPropAlpha;
    return mask;
}

bool ApplyLayerProps(TFrameList& Document, int Frame, int Row, const TLayerPropValues& Values, bool SameName)
{
    TFrame* f = Document.PeekFrame(Frame);
    const TCustomLayer* layer = f ? f->Layers->GetRealLayer(Row) : nullptr;
    // Refused while a layer is floating; this is tested before a step is made, so the document
    // stays untouched.
    if (!layer || f->Layers->IndexOfFloating(0) >= 0)
        return false;
    std::unique_ptr<TLayerPropUndo> step =
        LayerPropStep(Document, *layer, LayerPropMask(*layer, Values, SameName), SameName);
    // All three values are filled in regardless of the mask, which was given to the step when it
    // was made.
    step->New.Name = Values.Name;
    step->New.TransColor = Values.TransColor;
    step->New.Alpha = Values.Alpha;
    MergeOrPushLayerProp(Document, std::move(step));
    return true;
}

}  // namespace kv
