// The main window's handlers of the View and Window commands on the active image window: zoom
// steps, actual size, zoom swap, AutoZoom, the zoom and snap drop-downs, pixel grid, custom grid,
// snap, onion skin, fit to image, cascade, tiles, arrange icons, close all, duplicate window, and
// the tool windows' and toolbars' switches.
#pragma once

namespace kv {

class TFormMain;

// Installs the handlers on the main window's actions and enables them, and the zoom and snap
// buttons on the main toolbar.
void InstallViewCommands(TFormMain& Form);
// The zoom drop-down: one item per zoom level ("%d%%"), then the zoom-list item.
void BuildZoomMenu(TFormMain& Form);
// The zoom button's glyph: the active window's zoom ("100%" without one).
void UpdateZoomImage(TFormMain& Form);
// The snap drop-down: None, one item per grid set, Input and Setup.
void BuildSnapMenu(TFormMain& Form);

}  // namespace kv
