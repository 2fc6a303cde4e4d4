// The message boxes and questions of the program as Qt dialogs, put in use by
// InstallQtMessageBoxes. Without a user (KORVELLE_NONINTERACTIVE=1, tests) the boxes still
// answer on stderr with their default, as platform/msgbox.h says.
#pragma once

namespace kv {

void InstallQtMessageBoxes();

}  // namespace kv
