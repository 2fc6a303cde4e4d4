// Writers of a whole document by file type for "rastertool save" (animations and videos),
// each registered by the command file of its format.
#pragma once

#include <functional>
#include <string>

#include "tests/rastertool/rastertool.h"

namespace kv {
class TFrameList;
}

namespace rastertool {

// Writes Document to Out with the options after OUT; true when the file was written.
using DocumentWriter = std::function<bool(kv::TFrameList& Document, const std::string& Out, const Args& Options)>;

struct DocumentWriterRegistrar {
    // Type: the lower-case extension without its dot.
    DocumentWriterRegistrar(const char* Type, DocumentWriter Writer);
};

// Null when no writer is registered for the lower-case type.
const DocumentWriter* FindDocumentWriter(const std::string& Type);

}  // namespace rastertool
