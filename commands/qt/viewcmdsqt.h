// The main window's handlers of the View and Window commands on the active image window: zoom
// steps, actual size, zoom swap, AutoZoom, pixel grid, fit to image, cascade, tiles, close all.
#pragma once

namespace kv {

class TFormMain;

// Installs the handlers on the main window's actions and enables them.
void InstallViewCommands(TFormMain& Form);

}  // namespace kv
