// The chooser of one image in a file that holds several (TIFF pages, icon images). The
// program installs its dialog here; without one (script mode, batch, tests) the first
// image is taken.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kv {

class TDIBSurface;

// One line of the chooser: its text and how to read that image for the preview.
struct TImageChoiceLine {
    std::string Text;
    std::function<void(TDIBSurface& Image)> ReadImage;
};

// Returns the index of the chosen line (whatever way the dialog closes, a line is chosen).
using TImageChooser = std::function<int(const std::vector<TImageChoiceLine>& Lines)>;

// An empty chooser restores the default (the first line).
void SetImageChooser(TImageChooser Chooser);
// Asks the installed chooser; the answer is clamped to the lines. Lines must not be empty.
int ChooseImage(const std::vector<TImageChoiceLine>& Lines);

}  // namespace kv
