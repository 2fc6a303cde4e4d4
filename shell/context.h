// The command context: the image window the user works in, its document, the current frame's
// layer stack, the current frame and layer, and the enable flags every command reads; the
// shared enable rules over it; and the guards that refuse commands on locked or hidden layers.
// The main window keeps one context and refreshes it; nothing here needs the display.
#pragma once

#include <functional>

#include "shell/actions.h"

namespace kv {

class TFrameList;
class TFastLayerList;

// What the context reads of an image window; the image window implements it.
class TEditChild {
public:
    virtual ~TEditChild() = default;
    virtual TFrameList* GetFrames() const = 0;
    // The current frame's layer stack; null when none.
    virtual TFastLayerList* GetCurrentLayers() const = 0;
    // The frame strip's active cell and the layer list's active row; -1 when none.
    virtual int GetCurrentFrameIndex() const = 0;
    virtual int GetCurrentLayerIndex() const = 0;
    virtual int GetFrameCellCount() const = 0;
    virtual bool IsFrameMarked(int Index) const = 0;
    // A spline curve drawing is in progress.
    virtual bool HasSplineVertices() const = 0;
    // The tool's drag state is not idle.
    virtual bool IsDragging() const = 0;
    // Keeps the main window's list state of this window (current frame and layer, list
    // position, marked frames, colours) before another window's lists are shown.
    virtual void SaveMainState() {}
    // Fills the main window's layer list and frame strip from this window.
    virtual void RebuildMainLists() {}
};

struct TCommandContext {
    TEditChild* ActiveEdit = nullptr;
    TFrameList* ActiveFrames = nullptr;
    TFastLayerList* ActiveLayers = nullptr;
    int CurFrameIndex = -1;
    int CurLayerIndex = -1;
    bool FrameDeletable = false;
    bool ImageSelected = false;
    bool NotImageSelected = false;
    bool NotSpline = true;
    bool NotSplineChild = false;
    bool NotText = false;
    // The active window drags: the actions keep their enabled states meanwhile.
    bool Handled = false;
};

// Recomputes the context from the editable active image window (null: none).
void RefreshContext(TCommandContext& Context, TEditChild* Editable);

// Whether a shared rule enables its actions; Own gives false (its command decides).
bool IsEnabledBy(TEnableRule Rule, const TCommandContext& Context);

// A method the guards call on refusal before any message.
using TRefuseProc = std::function<void()>;

// True (refused) when the current layer, or while a selection floats a visible layer right below
// a floating layer, is fully locked. ShowMessage: "Message"/"LayerLocked".
bool CheckLayerLocked(const TCommandContext& Context, bool ShowMessage, const TRefuseProc& OnRefuse = {});
// True when any layer of any frame is fully locked; the same message.
bool CheckFramesLocked(const TCommandContext& Context, bool ShowMessage, const TRefuseProc& OnRefuse = {});
// True when the current layer is hidden and "LayerEditInvisibleLayer" does not allow editing
// it (1 allows; 2 asks when MayAsk; 0, or 2 without MayAsk, refuses with "Message"/"LayerInvisible").
bool CheckLayerInvisible(const TCommandContext& Context, bool ShowMessage, bool MayAsk,
                         const TRefuseProc& OnRefuse = {});
// For commands on every layer: EditHidden := (setting = 1); with setting 2 and a hidden layer,
// Yes edits hidden layers too, No leaves them, Cancel gives false (the command stops).
bool AskEditInvisibleLayers(const TCommandContext& Context, bool& EditHidden);

}  // namespace kv
