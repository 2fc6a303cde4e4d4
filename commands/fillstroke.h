// What Edit > Fill and Edit > Stroke remember between their dialogs while the program runs,
// the pattern files both list (the settings' "FillImage" list), and when their OK may be used.
#pragma once

#include <string>
#include <vector>

namespace kv {

// The stroke dialog's values, stored on OK and shown at the next opening (not saved).
struct TStrokeSettings {
    int Width = 1;           // 1 .. 1000
    int Location = 0;        // 0 inside, 1 centre, 2 outside
    int Contents = 0;        // 0 current colour, 1 pattern file, 2 pattern of the clipboard, 3 clear
    std::string FileName;    // the pattern file
    bool Preserve = false;   // keep transparent pixels
    int Opacity = 255;       // 1 .. 255
};
extern TStrokeSettings StrokeSettings;

// The "FillImage" list's files that exist, most recent first.
std::vector<std::string> ExistingFillImages();
// Name goes to the top of List, moved there when it is listed already (compared without
// regard to ASCII case); a blank name changes nothing.
void MoveFileToTop(std::vector<std::string>& List, const std::string& Name);
// List, its names trimmed and blank ones left out, becomes the "FillImage" list.
void StoreFillImages(const std::vector<std::string>& List);

// A pattern file needs an existing file, the clipboard's pattern a standard bitmap there; the
// other contents are always possible.
bool FillContentsReady(int Contents, const std::string& FileName, bool ClipboardHasBitmap);

}  // namespace kv
