// The current tool and what choosing one does.
#include "commands/toolcmds.h"

#include "document/cgs.h"

namespace kv {

int ToolCursor(int Tool)
{
    switch (Tool) {
    case ToolMagnifier: return 5;
    case ToolMover: return 6;
    case ToolRectSelection:
    case ToolOvalSelection:
    case ToolRectangle:
    case ToolFilledRectangle:
    case ToolOval:
    case ToolFilledOval: return 7;
    case ToolMagicWand:
    case ToolSelectionByColor: return 8;
    case ToolFloodFill: return 9;
    case ToolLasso:
    case ToolPen:
    case ToolConnectLine:
    case ToolColorReplacer:
    case ToolSplineCurve: return 13;
    case ToolText: return crIBeam;
    default: return 0;
    }
}

void TToolState::SelectTool(int Tool, TToolWindow* Active)
{
    if (Active) {
        // The brush outline of the tool being left goes first.
        if (currentTool_ == ToolPen || currentTool_ == ToolColorReplacer) {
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
