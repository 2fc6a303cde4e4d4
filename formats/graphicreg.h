// GraphicReg: the picture classes the system knows, by file extension and description,
// with the loader that makes one; the file-type registry looks them up here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"

namespace kv {

struct TGraphicClass {
    std::string Extension;    // upper case, without the dot ("GIF")
    std::string Description;  // "GIF Image"
    std::function<std::unique_ptr<TGraphic>()> Create;
};

// A later registration of the same extension replaces the earlier one.
void RegisterGraphicClass(const TGraphicClass& Class);
void UnregisterGraphicClass(const std::string& Extension);
// The class of an extension (any case, with or without the dot), or null.
const TGraphicClass* FindGraphicClass(const std::string& Extension);
std::vector<TGraphicClass> RegisteredGraphicClasses();
// The registry starts with the picture classes of the built-in file types (each record's
// CreatePicture under each of its extensions, formats/filetypes.h), made on first use.
// Registers the GIF image ("GIF", "GIF Image") again after it was unregistered.
void RegisterGIFGraphic();

}  // namespace kv
