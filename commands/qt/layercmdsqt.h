// The main window's handlers of the Layer commands on the active image window: add,
// duplicate, delete, move up and down, next and previous, reverse visibility and the lock
// families, on the current frame or the marked frames of the frame strip.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "raster/dibsfc.h"

namespace kv {

class TFormEdit;
class TFormMain;
class TMainPanels;

// The values a new layer is made with.
struct TNewLayerValues {
    std::string Name;
    TPixelKey TransColor = NoPixelValue;
    int Alpha = 255;
};

// With two or more marked frames: true at once when "HideAffectSelFrames" is on, else the
// question "AffectSelectedFrames" with its do-not-ask box; true only for OK.
bool ConfirmAffectSelectedFrames();

// What the layer commands work on: the window the panels show when its current frame has
// layers (else null), the frames marked in the strip and the current row of the layer list.
TFormEdit* PanelsLayersEdit(const TMainPanels& Panels);
std::vector<int> PanelsMarkedFrames(const TMainPanels& Panels);
int PanelsCurrentRow(const TMainPanels& Panels);

// What follows a change of the current frame's layers: the marked frames recomposed, ActiveRow
// the current row, the rows, the view and the cells again.
void AfterLayerChange(TMainPanels& Panels, TFormEdit& Edit, int ActiveRow);

// Installs the handlers, which work on the window the panels show.
void InstallLayerCommands(TFormMain& Form, TMainPanels& Panels);

}  // namespace kv
