// Loading of FFmpeg's libraries by their version's names on the first AVI read.
#include "formats/avilibs.h"

#include <dlfcn.h>

#include <string>

namespace kv {

namespace {

#define KV_AV_STRING(X) #X
#define KV_AV_SONAME(Library, Major) "lib" #Library ".so." KV_AV_STRING(Major)

// A library by the name of the major version whose headers the reader was built with, so that
// its structures are the ones the reader knows.
void* OpenLibrary(const char* Library)
{
    const std::string name = Library;
    const char* soname = name == "avutil"     ? KV_AV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR)
                         : name == "avcodec"  ? KV_AV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)
                         : name == "avformat" ? KV_AV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)
                                              : KV_AV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR);
    return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

const TAvLibs* Load()
{
    static TAvLibs libs;
    void* avutil = OpenLibrary("avutil");
    void* avcodec = avutil ? OpenLibrary("avcodec") : nullptr;
    void* avformat = avcodec ? OpenLibrary("avformat") : nullptr;
    void* swscale = avformat ? OpenLibrary("swscale") : nullptr;
    if (!swscale)
        return nullptr;
    bool complete = true;
#define KV_AV_RESOLVE(Library, Name)                                                               \
    libs.Name = reinterpret_cast<decltype(libs.Name)>(::dlsym(Library, #Name));                   \
    complete = complete && libs.Name;
    KV_AV_FUNCTIONS(KV_AV_RESOLVE)
#undef KV_AV_RESOLVE
    // The libraries stay loaded to the end of the process, as linked ones would.
    return complete ? &libs : nullptr;
}

}  // namespace

const TAvLibs* AvLibs()
{
    static const TAvLibs* const libs = Load();
    return libs;
}

}  // namespace kv
