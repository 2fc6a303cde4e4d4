// The main window's handlers of the Frame commands on the active image window: add, insert
// and duplicate, delete, cut, copy, the three pastes, reverse, next and previous. They work on
// the frame strip's marked cells and keep the strip in step with the document.
#pragma once

namespace kv {

class TFormMain;

// Installs the handlers (the panels must be installed first).
void InstallFrameCommands(TFormMain& Form);

}  // namespace kv
