// The registry of whole-document writers by file type.
#include "tests/rastertool/docwriters.h"

#include <map>

namespace rastertool {

namespace {

// Keeps the registered writers in a function-local map built on first call, so a registrar running
// during static initialisation already finds it; registering a type again replaces its earlier
// writer.
std::map<std::string, DocumentWriter>& Writers()
{
    static std::map<std::string, DocumentWriter> writers;
    return writers;
}

}  // namespace

DocumentWriterRegistrar::DocumentWriterRegistrar(const char* Type, DocumentWriter Writer)
{
    Writers()[Type] = std::move(Writer);
}

const DocumentWriter* FindDocumentWriter(const std::string& Type)
{
    const auto it = Writers().find(Type);
    return it == Writers().end() ? nullptr : &it->second;
}

}  // namespace rastertool
