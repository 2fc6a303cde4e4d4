// The main window's handlers of the File and Capture commands: Open, Save, Save As, Save a
// Copy, Save All, Close and the two screen captures. The commands whose dialogs or engines
// are not in this build stay disabled.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "editor/doclife.h"

namespace kv {

class TFormEdit;
class TFormMain;

// The files chosen in the open dialog, in its order (empty: cancelled); the image open dialog
// unless a test puts another in place.
using TOpenFilesDialog = std::function<std::vector<std::string>()>;
TOpenFilesDialog SetOpenFilesDialog(TOpenFilesDialog Dialog);
// Shows the open dialog in use.
std::vector<std::string> RunOpenFilesDialog();

void InstallFileCommands(TFormMain& Form);

// File > New after its dialog: a new image window of Width x Height at Bits, zoomed and fitted;
// a size that cannot be made is refused with a warning before anything is allocated (null).
TFormEdit* NewImageWindow(TFormMain& Form, int Width, int Height, int Bits);

// What the capture hot key runs: the screen (ActiveWindow: the focused window) grabbed into a
// new image window at the screen's depth, at most 24 bits with "DelAlphaOnCapture".
void CaptureScreen(TFormMain& Form, bool ActiveWindow);

// For the sprite extraction: a new image window whose document Proc fills (called with Sender,
// the window's document life and Index), zoomed and fitted.
TFormEdit* NewImageByCallback(TFormMain& Form, int Index, const TDocLife::TFillProc& Proc, void* Sender);
// The folder browser, titled "SelectOutputFolder" and starting in the last folder chosen (when
// it still exists); on OK Folder becomes the chosen folder with a trailing "/" and is
// remembered for the run. False (Folder unchanged) when cancelled.
bool SelectOutputFolder(TFormMain& Form, std::string& Folder);
// The folder browser itself: the chosen folder, or empty when cancelled.
using TFolderBrowser = std::function<std::string(const std::string& Title, const std::string& Start)>;
TFolderBrowser SetFolderBrowser(TFolderBrowser Browser);
// Asks the folder browser in use (empty: cancelled or none).
std::string BrowseForFolder(const std::string& Title, const std::string& Start);

}  // namespace kv
