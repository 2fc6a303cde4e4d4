// Image files of rastertool by extension: ".png" through the PNG codec, anything else BMP.
// PNG alpha comes and goes as the fourth byte of a 32-bit bitmap.
#pragma once

#include <string>

#include "raster/dib.h"

namespace rastertool {

struct SaveOptions {
    int PngFilter = 1;  // the PNG writer's filter mode
};

bool IsPngFile(const std::string& FileName);
// Raises on damaged or empty files.
void LoadImageFile(kv::TDIB& Bitmap, const std::string& FileName);
void SaveImageFile(const kv::TDIB& Bitmap, const std::string& FileName, const SaveOptions& Options = {});

}  // namespace rastertool
