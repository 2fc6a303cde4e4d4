// View > zoom setup: the zoom list editor over the main window, then the zoom drop-down
// rebuilt from the edited list.
#pragma once

namespace kv {

class TFormMain;

void InstallZoomSetup(TFormMain& Form);

}  // namespace kv
