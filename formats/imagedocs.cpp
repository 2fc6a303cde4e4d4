// Image files read into whole documents by their type, for callers that take a failure as an
// error: the opening of any image file, with nothing read raised.
#include "formats/imagedocs.h"

#include "document/cgs.h"
#include "formats/filefilters.h"
#include "formats/openimage.h"
#include "formats/saveoption.h"
#include "platform/sysutils.h"

namespace kv {

void LoadImageDocument(TFrameList& Document, const std::string& FileName)
{
    // Built-in types only: a plug-in's type is not opened as a document here.
    if (!SniffFileType(FileName))
        throw EInvalidGraphic("Unknown format");
    TSaveOption option;
    LoadFromImageFile(Document, FileName, option, nullptr, false);
    if (Document.GetCount() == 0)
        throw EInvalidGraphic("The file holds no image: " + FileName);
}

}  // namespace kv
