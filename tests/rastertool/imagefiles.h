// Image files of rastertool by extension: ".png" through the PNG codec; ".jpg", ".jpeg", ".tif",
// ".tiff" and ".tga" through the surface's file entry points; anything else BMP. Alpha of PNG,
// TIFF and TGA files comes and goes as the fourth byte of a 32-bit bitmap.
#pragma once

#include <string>

#include "raster/dib.h"
#include "raster/dibsfc.h"

namespace rastertool {

struct SaveOptions {
    int PngFilter = 1;         // the PNG writer's filter mode
    int JpegQuality = 0;       // 0: the setting's quality
    bool JpegProgressive = false;
    bool TgaRle = false;
};

struct LoadOptions {
    int TiffPage = -1;  // -1: page 0 through the chooser-less load
};

bool IsPngFile(const std::string& FileName);
// Raises on damaged or empty files.
void LoadImageFile(kv::TDIB& Bitmap, const std::string& FileName, const LoadOptions& Options = {});
// The file's image as a surface: uncompressed pixels are taken over as they are (the store is
// shared, not copied), others are expanded as AssignDIB does.
void LoadImageSurface(kv::TDIBSurface& Surface, const std::string& FileName);
void SaveImageFile(const kv::TDIB& Bitmap, const std::string& FileName, const SaveOptions& Options = {});

}  // namespace rastertool
