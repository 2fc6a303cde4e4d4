// What the document model asks of the layers above it, as two host interfaces installed once:
// the reports of long loads and saves (the main window's status bar and progress bar), and the
// reading of image files of any type by the codecs (formats/openimage.h installs it). The
// defaults report nowhere and read no image file.
#pragma once

#include <string>

#include "raster/dibsfc.h"

namespace kv {

class TFastLayer;
class TFastLayerList;
class TFrameList;

class TDocumentReports {
public:
    virtual ~TDocumentReports() = default;
    // The status text while Document loads or saves; empty when it is done.
    virtual void DocumentStatus(TFrameList* Document, const std::string& Text) { (void)Document, (void)Text; }
    // Percent done of Document's load or save; 0 when it is done.
    virtual void DocumentProgress(TFrameList* Document, int Percent) { (void)Document, (void)Percent; }
    // Percent done of a long layer operation (the pattern fill); 0 when it is done.
    virtual void LayerProgress(int Percent) { (void)Percent; }
};

// The reports in use: the default unless SetDocumentReports gave others.
TDocumentReports& DocumentReports();
// Puts Reports in use (null: the default again); returns the one set before (null for the default).
TDocumentReports* SetDocumentReports(TDocumentReports* Reports);

class TImageFileLoader {
public:
    virtual ~TImageFileLoader() = default;
    // TFastLayer::LoadFromImageFile: the file's image at the layer's depth; TransColor the
    // file's transparent colour as a pixel value (or NoPixelValue). False when it cannot be read.
    virtual bool LoadLayerImageFile(TFastLayer& Layer, const std::string& FileName, TPixelKey& TransColor) = 0;
    // Replaces Stack's layers by one layer holding the file's image, sets its frame's transparent
    // colour from the file and raises the reader's error.
    virtual void LoadStackImageFile(TFastLayerList& Stack, const std::string& FileName) = 0;
};

// The loader in use; null until the codecs install theirs (layers then read no image file and
// pattern files are read as BMP).
TImageFileLoader* GetImageFileLoader();
// Puts Loader in use; returns the one set before.
TImageFileLoader* SetImageFileLoader(TImageFileLoader* Loader);

}  // namespace kv
