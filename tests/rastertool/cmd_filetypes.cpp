// rastertool sniff FILE: the name of the file's type in the file-type registry (from its first
// bytes, else its extension), or "unknown". rastertool plugin FOLDER FILE OUT.bmp: loads the
// image plug-ins of FOLDER ("*.spi") and decodes FILE through the first that accepts and
// decodes it, written as a BMP file; fails with the plug-in host's message.
#include <cstdio>

#include "formats/filefilters.h"
#include "formats/tsplug.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

int Sniff(const Args& A)
{
    if (A.size() != 1)
        throw kv::EInvalidArgument("sniff FILE");
    kv::TVaskFileFilterList list;
    std::printf("%s\n", kv::FileTypeName(list, A[0]).c_str());
    return 0;
}

int Plugin(const Args& A)
{
    if (A.size() != 3)
        throw kv::EInvalidArgument("plugin FOLDER FILE OUT.bmp");
    kv::TSusiePlugIn host;
    host.HelperPath = KORVELLE_PLUGHOST;
    std::string folder = A[0];
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    host.LoadPlugins(folder + "*.spi");
    kv::TDIB bitmap;
    if (!host.LoadPicture(A[1], &bitmap))
        throw kv::EInvalidGraphic(host.GetLastError());
    bitmap.SaveToFile(A[2]);
    return 0;
}

const Registrar regSniff("sniff", "FILE  (the registry's name of the file's type, or unknown)", Sniff);
const Registrar regPlugin("plugin", "FOLDER FILE OUT.bmp  (decode FILE through the plug-ins of FOLDER)", Plugin);

}  // namespace
}  // namespace rastertool
