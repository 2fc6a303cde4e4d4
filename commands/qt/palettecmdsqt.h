// The Palette menu's commands on the main window and the palette grid's double click and drag.
#pragma once

namespace kv {

class TFormMain;
class TMainDrawState;

void InstallPaletteCommands(TFormMain& Form, TMainDrawState& State);

}  // namespace kv
