// The main window's full set of command handlers.
#include "commands/qt/maincmds.h"

#include "commands/qt/drawstateqt.h"
#include "commands/qt/filecmdsqt.h"
#include "commands/qt/framecmdsqt.h"
#include "commands/qt/layercmdsqt.h"
#include "commands/qt/panelevents.h"
#include "commands/qt/undocmdsqt.h"
#include "commands/qt/viewcmdsqt.h"
#include "editor/qt/edits.h"

namespace kv {

void InstallMainCommands(TFormMain& Form)
{
    InstallEditWindows(Form);
    InstallViewCommands(Form);
    InstallFileCommands(Form);
    InstallUndoCommands(Form);
    InstallDrawState(Form);
    InstallPanelEvents(Form);
    InstallFrameCommands(Form);
    InstallLayerCommands(Form);
}

}  // namespace kv
