// libtiff, loaded by the first TIFF read or write instead of by the start of every process: most
// runs touch no TIFF, and the libraries libtiff pulls in (WebP, LERC, JBIG, libdeflate, the
// OpenMP runtime) are many.
#pragma once

#include <tiffio.h>

namespace kv {

// Every libtiff function the codec calls.
#define KV_TIFF_FUNCTIONS(X)                                                                       \
    X(TIFFClientOpenExt)                                                                           \
    X(TIFFClose)                                                                                   \
    X(TIFFOpenOptionsAlloc)                                                                        \
    X(TIFFOpenOptionsFree)                                                                         \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc)                                                         \
    X(TIFFOpenOptionsSetErrorHandlerExtR)                                                          \
    X(TIFFOpenOptionsSetWarningHandlerExtR)                                                        \
    X(TIFFGetField)                                                                                \
    X(TIFFGetFieldDefaulted)                                                                       \
    X(TIFFSetField)                                                                                \
    X(TIFFNumberOfDirectories)                                                                     \
    X(TIFFSetDirectory)                                                                            \
    X(TIFFWriteDirectory)                                                                          \
    X(TIFFIsTiled)                                                                                 \
    X(TIFFScanlineSize)                                                                            \
    X(TIFFStripSize)                                                                               \
    X(TIFFTileSize)                                                                                \
    X(TIFFComputeStrip)                                                                            \
    X(TIFFDefaultStripSize)                                                                        \
    X(TIFFReadScanline)                                                                            \
    X(TIFFReadEncodedStrip)                                                                        \
    X(TIFFReadTile)                                                                                \
    X(TIFFWriteScanline)                                                                           \
    X(TIFFRGBAImageOK)                                                                             \
    X(TIFFRGBAImageBegin)                                                                          \
    X(TIFFRGBAImageGet)                                                                            \
    X(TIFFRGBAImageEnd)

struct TTiffLibs {
#define KV_TIFF_POINTER(Name) decltype(&::Name) Name = nullptr;
    KV_TIFF_FUNCTIONS(KV_TIFF_POINTER)
#undef KV_TIFF_POINTER
};

// The functions, loaded on the first call (once per process, from any thread); nullptr when the
// library of the version the codec was built for, or one of its functions, is missing.
const TTiffLibs* TiffLibs();
// The library's file name, for the message when it is missing.
const char* TiffLibraryName();

}  // namespace kv
