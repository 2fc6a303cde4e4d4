// The current tool and what choosing one does.
#include "commands/toolcmds.h"

#include "document/cgs.h"

namespace kv {

int ToolCursor(int Tool)
{
    switch (Tool) {
    case tlZoom: return 5;
    case tlMove: return 6;
    case tlSelRect:
    case tlSelCircle:
    case tlRect:
    case tlFillRect:
    case tlCircle:
    case tlFillCircle: return 7;
    case tlMagicWand:
    case tlColorWand: return 8;
    case tlFill: return 9;
    case tlSelPoly:
    case tlPen:
    case tlLine:
    case tlReplace:
    case tlSpline: return 13;
    case tlText: return crIBeam;
    default: return 0;
    }
}

void TToolState::SelectTool(int Tool, TToolWindow* Active)
{
    if (Active) {
        // The brush outline of the tool being left goes first.
        if (currentTool_ == tlPen || currentTool_ == tlReplace) {
            Active->HideBrushPreview();
            Active->RefreshView();
        }
        TFastLayerList* layers = Active->GetToolLayers();
        if (IsDrawingTool(Tool)) {
            // Drawing ends selection mode: a floating selection or text goes into its layer.
            Active->ClearGuideRect();
            if (layers)
                layers->SetSelectionActive(false);
            Active->RefreshView();
            Active->CloseFontDialog();
            if (OnPreviewDirty)
                OnPreviewDirty();
        } else if (!layers || !layers->SelectionActive) {
            // Selection tools keep what floats; only the rubber band goes.
            Active->ClearGuideRect();
            Active->RefreshView();
        }
        Active->ClearVertices();
    }
    currentTool_ = Tool;
    if (OnCursor)
        OnCursor(GetToolCursor());
}

}  // namespace kv
