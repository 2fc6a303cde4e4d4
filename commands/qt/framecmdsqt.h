// The main window's handlers of the Frame commands on the active image window: add, insert
// and duplicate, delete, cut, copy, the three pastes, reverse, next and previous. They work on
// the frame strip's marked cells and keep the strip in step with the document.
#pragma once

#include <functional>

namespace kv {

class TFormEdit;
class TFormMain;
struct TNewFrameValues;

// The frame properties dialog for a new frame, set by the dialog's library: false (Cancel)
// ends the command. Without it the values are taken as they are, as with "FrameNoDialog".
extern std::function<bool(TFormEdit& Edit, TNewFrameValues& Values)> NewFramePropertiesProc;

// Installs the handlers (the panels must be installed first).
void InstallFrameCommands(TFormMain& Form);

}  // namespace kv
