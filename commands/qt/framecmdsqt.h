// The main window's handlers of the Frame commands on the active image window: add, insert
// and duplicate, delete, cut, copy, the three pastes, reverse, next and previous. They work on
// the frame strip's marked cells and keep the strip in step with the document.
#pragma once

namespace kv {

class TFormMain;
class TMainPanels;

// Installs the handlers, which work on the window the panels show.
void InstallFrameCommands(TFormMain& Form, TMainPanels& Panels);

}  // namespace kv
