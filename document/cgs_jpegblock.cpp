// The JPEG blocks of the native records, decoded into a layer's surface.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "document/cgs.h"
#include "document/cgs_blocks.h"
#include "document/cgs_native.h"
#include "document/jpegerror.h"

namespace kv {

namespace {

// Decodes into Target (already sized): a colour JPEG into a 24-bit image, a grey one into an
// 8-bit image as indexes; false with Message for damaged data or another size or depth. No
// object with a destructor lives in this frame, as the decoder leaves it by a long jump.
bool DecodeJpeg(const uint8_t* Data, unsigned long Size, TDIBSurface& Target, TJpegError& Error)
{
    jpeg_decompress_struct info;
    InitJpegError(Error, info.err);
    if (setjmp(Error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, Data, Size);
    jpeg_read_header(&info, TRUE);
    const bool grey = info.num_components == 1;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    if (int64_t(info.image_width) != Target.Width || int64_t(info.image_height) != Target.Height ||
        Target.BitCount != (grey ? 8 : 24)) {
        std::snprintf(Error.Message, sizeof Error.Message, "A JPEG block of another size or depth");
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * JDIMENSION(info.output_components), 1);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        uint8_t* d = Target.GetScanLine(y);
        const uint8_t* s = row[0];
        if (grey)
            std::memcpy(d, s, info.output_width);
        else
            for (JDIMENSION x = 0; x < info.output_width; ++x, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

void ReadJpeg(const uint8_t* Data, int64_t Size, TDIBSurface& Target)
{
    TJpegError error{};
    if (!DecodeJpeg(Data, static_cast<unsigned long>(Size), Target, error))
        throw ENativeFileError(Format("%s (%s)", NativeMessage("FileBroken").c_str(), error.Message));
}

}  // namespace kv
