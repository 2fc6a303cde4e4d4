// Image files read into whole documents by their type, for callers that take a failure as an
// error: the opening of any image file, with nothing read raised.
#include "formats/imagedocs.h"

#include <algorithm>
#include <iterator>

#include "document/cgs.h"
#include "formats/filefilters.h"
#include "formats/openimage.h"
#include "formats/saveoption.h"
#include "platform/sysutils.h"

namespace kv {

void LoadImageDocument(TFrameList& Document, const std::string& FileName)
{
    static const char* const readable[] = {".vsk", ".gif", ".png", ".bmp", ".dib", ".jpg", ".jpeg", ".tif",
                                           ".tiff", ".tga", ".ico", ".cur", ".ani", ".avi"};
    const std::string type = SniffImageFileType(FileName);
    if (std::find(std::begin(readable), std::end(readable), type) == std::end(readable))
        throw EInvalidGraphic("Unknown format");
    TSaveOption option;
    LoadFromImageFile(Document, FileName, option, nullptr, false);
    if (Document.GetCount() == 0)
        throw EInvalidGraphic("The file holds no image: " + FileName);
}

}  // namespace kv
