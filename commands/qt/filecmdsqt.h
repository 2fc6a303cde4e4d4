// The main window's handlers of the File and Capture commands: Open, Save, Save As, Save a
// Copy, Save All, Close and the two screen captures. The commands whose dialogs or engines
// are not in this build stay disabled.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kv {

class TFormMain;

// The files chosen in the open dialog, in its order (empty: cancelled). The plain file dialog
// until the program's own takes its place.
using TOpenFilesDialog = std::function<std::vector<std::string>()>;
TOpenFilesDialog SetOpenFilesDialog(TOpenFilesDialog Dialog);

void InstallFileCommands(TFormMain& Form);

}  // namespace kv
