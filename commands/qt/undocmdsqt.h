// The main window's handlers of Undo, Redo, Grouped Undo and Grouped Redo, and the History
// list's clicks that move the active document to a step.
#pragma once

namespace kv {

class TFormMain;

void InstallUndoCommands(TFormMain& Form);

}  // namespace kv
