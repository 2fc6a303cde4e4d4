// Image files of every supported type opened into the document's objects: a whole document, the
// one layer of a layer stack, an existing layer; and the picture classes of the file types,
// which their records (formats/filetypes.h) hand to the graphic registry.
//
// These are operations of the document that need the codecs; they live here because the
// document model depends on nothing above it, and take the object first. The file's type is
// always the one SniffImageFileType finds, so content wins over the extension.
#pragma once

#include <functional>
#include <string>

#include "document/cgs.h"
#include "formats/graphicreg.h"
#include "formats/saveoption.h"
#include "raster/dib.h"
#include "raster/dibsfc.h"

namespace kv {

// The one reader of whole documents. The image windows open files through LoadDocumentFile
// (editor/doclife.h: with the chooser and progress in percent) and the script mode through
// LoadImageDocument (formats/imagedocs.h: raising when nothing was read); both call this.
// Replaces Document's frames by the file's content and fills Option from the file: native
// documents, GIF, AVI and ANI as frames, every other type as one frame "Frame1". Choose lets
// the icon and TIFF readers show their chooser. Errors of the native, ANI and AVI readers pass
// to the caller; GIF and the single-image types never raise (but for a file that cannot be
// opened) and leave the document without frames when nothing was read.
void LoadFromImageFile(TFrameList& Document, const std::string& FileName, TSaveOption& Option,
                       const TFrameLoadedEvent& Progress, bool Choose);
// Replaces Stack's layers by one layer "Layer1" holding the file's image: a 32-bit image with
// alpha as 24 bits with its alpha in effect, palettes copied to the canvas. The frame's
// transparent colour (a stack of a document) becomes the file's, and a PNG's background the
// document's. A native file gives its first frame's layers and leaves Option as it was.
// Raises "Unknown format" for a type no registry entry owns; reader errors pass.
void LoadImageFile(TFastLayerList& Stack, const std::string& FileName, TSaveOption& Option, bool Choose);
// TFastLayer::LoadFromImageFile: the file's image drawn into Layer at the layer's depth (sized to
// the image); TransColor becomes the file's transparent colour as a pixel value of the layer
// (native files only), else NoPixelValue. False when the file cannot be read.
bool LoadLayerImageFile(TFastLayer& Layer, const std::string& FileName, TPixelKey& TransColor);

// Installs the codecs as the document model's image file loader (document/dochost.h) (done once when
// this module is linked in, and again by InitFileTypes).
void InstallImageFileLoaders();

// ---- Picture classes -------------------------------------------------------------------------

// The first frame of a native document as a picture with alpha (from the transparent colour
// when the frame has one).
class TVaskGraphic : public TDIBSurface {
public:
    TVaskGraphic();
    void LoadFromStream(TStream& Stream) override;
    int FrameCount = 0;
    TPixelKey TransColor = NoPixelValue;
    int DocumentBpp = 0;
};

class TTgaGraphic : public TDIB {
public:
    TTgaGraphic();
    void LoadFromStream(TStream& Stream) override;
};

// The first image of an icon or cursor file (the preferred transparent colour "IcoTransColor").
class TIcoGraphic : public TDIB {
public:
    TIcoGraphic();
    void LoadFromStream(TStream& Stream) override;
};

class TCurGraphic : public TIcoGraphic {};

class TAniGraphic : public TDIB {
public:
    TAniGraphic();
    void LoadFromStream(TStream& Stream) override;
    int ImageCount = 0;
};

// The first frame of an AVI file (the AVI reader in its first-frame mode).
class TAVIGraphic : public TDIB {
public:
    TAVIGraphic();
    void LoadFromFile(const std::string& FileName) override;
    int FrameCount = 0;
};

class TTiffGraphic : public TDIB {
public:
    TTiffGraphic();
    void LoadFromStream(TStream& Stream) override;
};

// A JPEG as a 24-bit picture.
class TJpegGraphic : public TDIBSurface {
public:
    TJpegGraphic();
    void LoadFromStream(TStream& Stream) override;
};

}  // namespace kv
