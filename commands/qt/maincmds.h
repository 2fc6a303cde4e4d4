// The one wiring of the program: every handler of the main window's commands and the image
// windows they work on, installed in the order the program starts them, and the display's
// services. The program's main block and the tests of the full window call the same functions.
#pragma once

namespace kv {

class TFormMain;
class TMainDrawState;

// Once the application object exists: the screen's metrics and menu font, the Qt message
// boxes and, unless the program runs without a user, the formats' dialogs (the chooser of one
// image of several, the icon save list, the AVI and JPEG options).
void InstallDisplayServices();

// Gives Form its host (documents open in image windows, panel drags go to the panels), its
// image windows, the commands' handlers, the drawing state and its tool host, the layer and
// frame panels and the undo commands, in that order. Returns the drawing state.
TMainDrawState& InstallMainCommands(TFormMain& Form);

}  // namespace kv
