// Loading of libtiff by the file name of the version the codec was built with, on the first
// TIFF read or write.
#include "formats/tifflibs.h"

#include <dlfcn.h>

namespace kv {

namespace {

const TTiffLibs* Load()
{
    static TTiffLibs libs;
    void* tiff = ::dlopen(KV_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!tiff)
        return nullptr;
    bool complete = true;
#define KV_TIFF_RESOLVE(Name)                                                                      \
    libs.Name = reinterpret_cast<decltype(libs.Name)>(::dlsym(tiff, #Name));                      \
    complete = complete && libs.Name;
    KV_TIFF_FUNCTIONS(KV_TIFF_RESOLVE)
#undef KV_TIFF_RESOLVE
    // The library stays loaded to the end of the process, as a linked one would.
    return complete ? &libs : nullptr;
}

}  // namespace

const TTiffLibs* TiffLibs()
{
    static const TTiffLibs* const libs = Load();
    return libs;
}

const char* TiffLibraryName() { return KV_TIFF_SONAME; }

}  // namespace kv
