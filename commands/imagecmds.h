// The image commands and their one pipeline: a command on the current layer (the Image menu)
// or on every frame (the All Frames menu) chooses its target, runs the guards, pushes exactly
// one undo step before any pixel changes and then tells the window what to refresh. Flip,
// rotate by 90 degrees, negative and greyscale are built on it; further image commands add
// a TLayerOperation or a TAllFramesOperation and call the same runners.
#pragma once

#include <functional>

#include "document/cgs_undos.h"

namespace kv {

struct TCommandContext;

// What an image command asks of the window above it. The defaults do nothing, so a test
// host overrides only what it watches.
class TImageCommandHost {
public:
    virtual ~TImageCommandHost() = default;
    // The second colour of the drawing state (a lift leaves it behind with "UseSecondColor").
    virtual uint32_t GetSecondColor() const { return 0; }
    // The active image window draws its view again.
    virtual void RefreshView() {}
    // Every frame changed: frames invalidated, thumbnails, view and preview again; with
    // Palette the palette box, with Resized the scroll box, the caption and the preview size.
    virtual void RefreshAllFrames(bool Palette, bool Resized)
    {
        (void)Palette;
        (void)Resized;
    }
    // The status bar's progress; 0 clears it.
    virtual void SetProgress(int Percent) { (void)Percent; }
    // Runs Select All (Rotate by 90 degrees without a selection).
    virtual void SelectAll() {}
    // Sets the image window's first and second colour values (All Frames Greyscale).
    virtual void SetWindowColors(int64_t First, int64_t Second)
    {
        (void)First;
        (void)Second;
    }
    // Before content is put into a new selection (Paste, Duplicate, Select All): the font
    // dialog closes with its text committed and Rectangular Selection becomes the tool.
    virtual void BeginSelection() {}
    // The paint box's cursor follows the current tool again (after Cut and Delete).
    virtual void ResetToolCursor() {}
    // The guide lines of the selection tools go (a selection was replaced or ended).
    virtual void ClearGuideLines() {}
    // The current tool (editor/toolhost.h's numbers).
    virtual int GetCurrentTool() const { return 2; }
    // Switches the document's antialias as the tool options' Antialias command does.
    virtual void ToggleAntialias() {}
};

// Where a command on the current layer made its change.
enum class TImageTarget {
    None,      // refused or cancelled: nothing changed, no step pushed
    Layer,     // the current layer, after its own undo step
    Floating,  // the floating selection (lifted first when needed), covered by the lift's step
};

// A command on the current layer.
struct TLayerOperation {
    // Changes Target. Params is the layer whose lock, alpha switch and transparent colour
    // apply: Target itself, or for a floating layer the layer it was lifted from.
    std::function<void(TCustomLayer& Target, const TCustomLayer& Params)> Change;
    // Pushes the undo step of a change of the current layer, before Change runs.
    std::function<void(TFrameList& Document, TCustomLayer& Layer)> PushStep;
    // After every floating layer changed (the flips mirror the selection outline here).
    std::function<void(TFastLayerList& Stack)> AfterFloating;
};

// The pattern of the Image menu: the lock and hidden-layer guards (their messages), the lift
// of an unlifted selection (with its move step), then Change on every floating layer (the
// floating-content-changed flag set, no further step) or PushStep and Change on the current
// layer; the view is refreshed.
TImageTarget RunLayerCommand(const TCommandContext& Context, TImageCommandHost& Host, const TLayerOperation& Operation);

// Lifts the selection from the current layer when the stack is in selection mode and nothing
// floats yet ("UseSecondColor", "DupliSelection", with the move step); false when the lift
// was refused.
bool LiftForCommand(const TCommandContext& Context, TImageCommandHost& Host);

// Whether a layer of the document takes part in a command on every frame: not fully locked,
// and visible unless hidden layers are included.
bool TakesPartInAllFrames(const TCustomLayer& Layer, bool IncludeHidden);

// Calls Action for every layer of every frame (frames in order, layers bottom first, locked
// and hidden ones too) and FrameAction (when given) for the frame after its layers; each
// frame's stack is marked for compositing and the progress reported after it.
void ForEveryLayer(TFrameList& Document, TImageCommandHost& Host, const std::function<void(TCustomLayer&)>& Action,
                   const std::function<void(TFrame&)>& FrameAction = {});

// A command on every frame.
struct TAllFramesOperation {
    // Pushes the one step of the whole document, before any layer changes.
    std::function<void(TFrameList& Document, bool IncludeHidden)> PushStep;
    // Changes one layer that takes part.
    std::function<void(TCustomLayer& Layer)> Change;
    // Changes a frame after its layers (its palette). Without Change and ChangeFrame the
    // pushed step makes the change (its Redo).
    std::function<void(TFrame& Frame)> ChangeFrame;
    bool Palette = false;  // the palette box is refreshed afterwards
};

// The pattern of the All Frames menu after its guard: PushStep, Change on every layer that
// takes part (frames in order, layers bottom first) and ChangeFrame with the progress after
// each frame, then the refresh of every frame.
void RunAllFramesCommand(const TCommandContext& Context, TImageCommandHost& Host, const TAllFramesOperation& Operation,
                         bool IncludeHidden);

// ---- The commands ------------------------------------------------------------------------

// Image > Flip Horizontal / Flip Vertical.
TImageTarget FlipLayer(const TCommandContext& Context, TImageCommandHost& Host, bool Horizontal);
// Image > Rotate by 90 degrees: selects all without a selection, lifts, and turns the
// floating selection's angle to the next multiple of 90 degrees.
TImageTarget RotateLayer90(const TCommandContext& Context, TImageCommandHost& Host);
// Image > Negative / Greyscale.
TImageTarget NegateLayer(const TCommandContext& Context, TImageCommandHost& Host);
TImageTarget GrayscaleLayer(const TCommandContext& Context, TImageCommandHost& Host);

// All Frames > Flip Horizontal / Flip Vertical / Negative / Greyscale; false when cancelled.
bool FlipAllFrames(const TCommandContext& Context, TImageCommandHost& Host, bool Horizontal);
bool NegateAllFrames(const TCommandContext& Context, TImageCommandHost& Host);
bool GrayscaleAllFrames(const TCommandContext& Context, TImageCommandHost& Host);

// How many distinct pixel values (palette indexes up to 8 bits, packed values at 15 and 16 bits,
// RGB values above) the current layer, the current frame's composite and the composites of all
// frames use; every value counts once over the whole animation.
struct TColorCounts {
    int Layer = 0;
    int Frame = 0;
    int AllFrames = 0;
    friend bool operator==(const TColorCounts&, const TColorCounts&) = default;
};
// Layer is counted even when hidden; composites that are out of date are composited first.
TColorCounts CountColorsUsed(TFrameList& Document, int FrameIndex, TCustomLayer& Layer);
// Image > Count Colors Used: the three counts in an information box; false without a layer.
bool ShowColorsUsed(const TCommandContext& Context);

}  // namespace kv
