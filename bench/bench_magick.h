// The peer library ImageMagick in memory: started once on one thread (ours runs on one), and
// the pixels of a 24- or 32-bit surface as an image of the same colours.
#pragma once

// Our headers come first: ImageMagick's headers define macros (GetPixelIndex, ...) that
// would change what follows them.
#include "raster/dibsfc.h"

#include <Magick++.h>

#include <cstring>
#include <vector>

namespace kvbench {

inline void StartMagick()
{
    static const bool started = [] {
        Magick::InitializeMagick(nullptr);
        Magick::ResourceLimits::thread(1);
        return true;
    }();
    (void)started;
}

// S's pixels as an image: BGR from a 24-bit surface; from a 32-bit one BGRA with Alpha, else
// BGR with the fourth byte skipped.
inline Magick::Image MagickImageOf(kv::TDIBSurface& S, bool Alpha = false)
{
    StartMagick();
    const size_t bytes = S.BitCount == 32 ? 4 : 3;
    std::vector<uint8_t> px(size_t(S.Width) * size_t(S.Height) * bytes);
    for (int y = 0; y < S.Height; ++y)
        std::memcpy(&px[size_t(y) * size_t(S.Width) * bytes], S.GetScanLine(y), size_t(S.Width) * bytes);
    return Magick::Image(size_t(S.Width), size_t(S.Height), bytes == 3 ? "BGR" : Alpha ? "BGRA" : "BGRP", Magick::CharPixel, px.data());
}

// The mean squared error per RGB channel of Image against the 24-bit surface S.
inline double MagickMse(const Magick::Image& Image, kv::TDIBSurface& S)
{
    std::vector<uint8_t> px(size_t(S.Width) * size_t(S.Height) * 3);
    Magick::Image reader(Image);  // shares the pixels; writing them out is not a const call
    reader.write(0, 0, size_t(S.Width), size_t(S.Height), "BGR", Magick::CharPixel, px.data());
    double sum = 0;
    for (int y = 0; y < S.Height; ++y) {
        const uint8_t* s = S.GetScanLine(y);
        const uint8_t* m = &px[size_t(y) * size_t(S.Width) * 3];
        for (int i = 0; i < S.Width * 3; ++i) {
            const double d = double(s[i]) - double(m[i]);
            sum += d * d;
        }
    }
    return sum / (3.0 * double(S.Width) * double(S.Height));
}

}  // namespace kvbench
