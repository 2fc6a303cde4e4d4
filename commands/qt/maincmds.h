// Every handler of the main window's commands and the image windows they work on, installed
// in the order the program starts them.
#pragma once

namespace kv {

class TFormMain;

void InstallMainCommands(TFormMain& Form);

}  // namespace kv
