// The tools of the image window's tool input, one object per tool: what a press, a drag, a move
// without a button and a release do with that tool, its selection cursors and its modifier
// hints. TToolInput keeps the drag state all of them share and hands each event to the object of
// the current tool (ToolObject); a new tool is one more object in the table of tools.cpp.
#pragma once

#include <string>
#include <vector>

#include "editor/toolinput.h"

namespace kv {

// What a tool is, as far as the shared parts of the tool input ask.
enum class TToolTrait : unsigned {
    None = 0,
    Picks = 1u << 0,             // the modifier key held over the image picks a colour
    Selects = 1u << 1,           // a selection tool: Shift adds, the modifier key subtracts
    Corners = 1u << 2,           // drags corner to corner: pixel corners, grid cells, squares
    Vertices = 1u << 3,          // clicks vertices; Shift and the modifier key bend its last edge
    DrawsWithPen = 1u << 4,      // takes the pen and the tile after a press
    ShowsBrush = 1u << 5,        // shows the brush preview under the cursor
    StraightDrag = 1u << 6,      // Shift keeps a drag vertical or horizontal
    PansOnDrag = 1u << 7,        // a drag scrolls the view
    NoMarginPress = 1u << 8,     // ignores presses in the margin around the image
    ClampsMarginPress = 1u << 9, // a press in the margin moves onto the image's edge
};
constexpr TToolTrait operator|(TToolTrait A, TToolTrait B) { return TToolTrait(unsigned(A) | unsigned(B)); }

// The tool's part of the status hint, in the order the hint lists them.
enum class TToolHint : uint8_t {
    AddSelection,
    InSquare,
    MoveVerticallyOrHorizontally,
    KeepAspectRatio,
    RotateBy45Degrees,
    VerticalOrHorizontalLine,
    StairstepLine,
    CancelLastVertex,
    PickUpColorFromCurrentLayer,
    PickUpColorAsSecondColor,
    SubtractSelection,
};
// The language's text of a hint, else its English text.
std::string ToolHintText(TToolHint Hint);

// One tool. The objects hold no state: what a drag keeps lives in the TToolInput they are
// handed, so one object serves every image window.
class TTool {
public:
    TTool(int ANumber, TToolTrait ATraits) : Number(ANumber), Traits(ATraits) {}
    virtual ~TTool() = default;

    // The main window's tool number (ToolMagnifier ...).
    const int Number;
    const TToolTrait Traits;
    bool Has(TToolTrait Trait) const { return (unsigned(Traits) & unsigned(Trait)) != 0; }

    // ---- Press ---------------------------------------------------------------------------
    // A left press picks a colour instead of using the tool (besides the colour pick mode).
    virtual bool PicksAtPress(TToolInput& In, const TToolPointer& P) const;
    // The left press once DragState is dsTool; Eraser: the tablet's eraser end draws. False
    // ends the press there (refused, or done without the first move).
    virtual bool Press(TToolInput& In, const TToolPointer& P, bool& Eraser) const;
    // The right press: by default a right drag that picks a colour at its release.
    virtual void RightPress(TToolInput& In, const TToolPointer& P) const;

    // ---- Moves -----------------------------------------------------------------------------
    // A move of a drag that the stabiliser swallows.
    virtual bool SkipsMove(const TToolInput& In, const TImagePointFrac& F) const;
    // A move while the tool drags (dsTool), LastPoint constrained; IsLine and Measure give the
    // line measure of the report. False: the move reports nothing.
    virtual bool Drag(TToolInput& In, const TToolPointer& P, bool& IsLine, TRect& Measure) const;
    // A move without a drag and outside the colour pick mode: previews and cursors.
    virtual void Hover(TToolInput& In, const TToolPointer& P, bool& IsLine, TRect& Measure) const;

    // ---- Release ---------------------------------------------------------------------------
    // The release of a drag (dsTool). AsRight: the release goes on as that of a right drag.
    virtual void Release(TToolInput& In, const TToolPointer& P, bool& AsRight) const;
    // The release of a right drag: by default the colour under the press is picked.
    virtual void RightRelease(TToolInput& In, const TToolPointer& P) const;

    // ---- Cursor and hint -------------------------------------------------------------------
    // The cursor of a selection tool: Modifier 0 select, 1 add, 2 subtract.
    virtual int SelectionCursor(uint8_t Modifier) const;
    // Appends the tool's modifier hints for the input's state.
    virtual void Hints(const TToolInput& In, std::vector<std::string>& Parts) const;

protected:
    // The hints of dragging the selection (move, handle, rotation), which every tool shows.
    static void AddDragHints(const TToolInput& In, std::vector<std::string>& Parts);
    // The hint with the modifier key's name in front ("Alt: " or "Space: ").
    static std::string ModifierHint(const TToolInput& In, TToolHint Hint);
};

// The object of a tool number; numbers outside 0 .. ToolCount - 1 get an object that does nothing.
const TTool& ToolObject(int Tool);

}  // namespace kv
