// Image files read into whole documents by their type (recognised from the first bytes, else
// the extension) for callers that take an empty result as an error: the script mode.
#pragma once

#include <string>

namespace kv {

class TFrameList;

// Replaces the document's frames by the file's content; raises "Unknown format" for a type
// that cannot be read and the readers' errors for damaged files. The document has at least
// one frame afterwards.
void LoadImageDocument(TFrameList& Document, const std::string& FileName);

}  // namespace kv
