// Image files read into whole documents by their type (recognised from the first bytes, else
// the extension): native documents, GIF (every frame), PNG, BMP, JPEG, TIFF, TGA, ICO and CUR.
#pragma once

#include <string>

namespace kv {

class TFrameList;

// Replaces the document's frames by the file's content; raises "Unknown format" for a type
// that cannot be read and the readers' errors for damaged files. The document has at least
// one frame afterwards.
void LoadImageDocument(TFrameList& Document, const std::string& FileName);

}  // namespace kv
