// The rules of the file-selecting edit and combo controls that need no display: where their
// file dialog starts (folder and name) from the control's text and its folder for relative
// names. Paths follow POSIX rules.
#pragma once

#include <string>

namespace kv {

struct TSelectFileStart {
    std::string Folder;    // empty: the dialog's own default; else ending in "/"
    std::string FileName;  // the name part of the text
};

// Text with one leading and one trailing double quote removed (and, with UseEsc, each doubled
// backslash made one). An absolute text whose folder exists starts there; otherwise the text
// counts from InitDir, dropping its leading folders one by one until the folder exists; a
// folder that does not exist is left to the dialog.
TSelectFileStart SelectFileStart(const std::string& InitDir, const std::string& Text, bool UseEsc = false);

// Doubles every backslash (what the combo does to a chosen name with UseEsc).
std::string EscapeBackslashes(const std::string& Text);

}  // namespace kv
